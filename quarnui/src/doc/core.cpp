// Process-wide state: installed interfaces, contexts, plugins, the parser registry.
#include "internal.h"
#include "render.h"
#include "text.h"

#include <quarndoc/core.h>
#include <quarndoc/debugger.h>

#include <chrono>
#include <cstdio>

namespace quarndoc {

// As a function-local static, the library is built on the first call, so static initialisers
// elsewhere can use it in any order.
Library& Lib() {
    static Library library;
    return library;
}

double SystemInterface::GetElapsedTime() {
    // The clock starts at the first call, so that call returns about zero and later ones return
    // the seconds since it.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SystemInterface::LogMessage(LogType type, const String& message) {
    static const char* const names[] = {"error", "warning", "info", "debug"};
    std::fprintf(stderr, "[quarndoc %s] %s\n", names[size_t(type)], message.c_str());
    return true;
}

void Log(LogType type, const String& message) {
    // The fallback keeps logging usable while no system interface is installed.
    static SystemInterface fallback;
    SystemInterface* system = Lib().system ? Lib().system : &fallback;
    system->LogMessage(type, message);
}

void SetSystemInterface(SystemInterface* system_interface) { Lib().system = system_interface; }
SystemInterface* GetSystemInterface() { return Lib().system; }
void SetRenderInterface(RenderInterface* render_interface) { Lib().render = render_interface; }
RenderInterface* GetRenderInterface() { return Lib().render; }

bool Initialise() {
    // A repeated call leaves the registered parsers alone; once Shutdown has emptied the list,
    // they are registered again.
    if (Lib().parsers.empty()) RegisterDefaultParsers();
    return true;
}

void Shutdown() {
    // The debugger drops its context pointer before the contexts are destroyed. Elements go before
    // the instancers because ElementDeleter hands an element back to its instancer.
    Library& lib = Lib();
    Debugger::Shutdown();
    lib.contexts.clear();
    FlushDeferredDeletions();
    ResetTextures();
    lib.plugins.clear();
    lib.instancers.clear();
    lib.listener_instancer = nullptr;
    lib.parsers.clear();
    ResetFonts();
}

Context* CreateContext(const String& name, Vector2i dimensions) {
    if (GetContext(name)) {
        Log(LogType::Warning, "a context named '" + name + "' exists already");
        return nullptr;
    }
    Lib().contexts.push_back(std::make_unique<Context>(name, dimensions));
    // The library keeps ownership; the pointer holds until RemoveContext or Shutdown.
    return Lib().contexts.back().get();
}

Context* GetContext(const String& name) {
    for (auto& c : Lib().contexts)
        if (c->GetName() == name) return c.get();
    return nullptr;
}

bool RemoveContext(const String& name) {
    auto& contexts = Lib().contexts;
    for (auto it = contexts.begin(); it != contexts.end(); ++it) {
        if ((*it)->GetName() == name) {
            contexts.erase(it);
            return true;
        }
    }
    return false;
}

void RegisterPlugin(Plugin* plugin) {
    if (plugin) Lib().plugins.push_back(plugin);
}

// RegisterPlugin accepts duplicates, and std::erase drops every copy of the pointer in one call.
void UnregisterPlugin(Plugin* plugin) { std::erase(Lib().plugins, plugin); }

} // namespace quarndoc
