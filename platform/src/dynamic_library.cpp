/*
 * Owns at most one dlopen handle: opening, move assignment and destruction all release the held
 * one through close, so a failed open still gives up the library loaded before.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include <utility>

namespace platform {

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool DynamicLibrary::open(const std::filesystem::path& path, std::string& error) {
    close();
    // Local binding: one mod's symbols never satisfy another's; every symbol bound at once, so a
    // missing one fails here rather than in the middle of a game.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message as it returns it, so it is called once and the text kept.
        const char* text = dlerror();
        error = text ? text : "the library could not be opened";
        return false;
    }
    return true;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

void* DynamicLibrary::symbol(const std::string& name) const { return handle_ ? dlsym(handle_, name.c_str()) : nullptr; }

// dlsym on a handle searches the library's dependencies too. The address counts only when the file
// dladdr finds it in has the same name as the handle's own link map entry; a symbol that comes
// from a dependency gives null.
void* DynamicLibrary::own_symbol(const std::string& name) const {
    void* address = symbol(name);
    if (address == nullptr) return nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || dladdr(address, &info) == 0 ||
        info.dli_fname == nullptr || std::strcmp(info.dli_fname, map->l_name) != 0)
        return nullptr;
    return address;
}

} // namespace platform
