// The Application's events: the SDL event filter with the inspector's share and the function keys'
// actions, and the ends of the window and of its X display, told once on standard error.
#include "lumo/application.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "kalvane/error_handling.h"
#include "kalvane/vi.h"
#include "platform/threads.h"

namespace Lumo {

bool Application::sdlEventFilter(SDL_Event* event) {
    if (event == nullptr) return false;
    // With developer mode on the inspector takes the events it wants first, except while a file
    // dialog is open. The function keys run their actions either way. Before a game runs the
    // screen is drawn only on request, and the inspector's windows are built over the frames drawn:
    // what the inspector took, or a key's action (the inspector opened or closed), asks for them.
    if (developerMode.load() && !fileDialogOpen.load()) {
        std::lock_guard access(inspectorAccess);
        if (inspectorQueue != nullptr) {
            std::lock_guard lock(inspectorQueue->inspector.mutex);
            InspectorOverlay* overlay = inspectorQueue->inspector.overlay.get();
            if (overlay != nullptr && overlay->handleSdlEvent(*event)) {
                kalvane::request_screen_redraw();
                return true;
            }
        }
    }
    if (const std::optional<uint32_t> action = keyActionForEvent(*event)) {
        runKeyAction(*action);
        kalvane::request_screen_redraw();
        return true;
    }
    return false;
}

namespace {
// The first time `once` is set: `line` on standard error and an SDL_QUIT, as when the window
// system asks the program to quit. False when it was set before.
bool quitOnce(std::atomic<bool>& once, const std::string& line) {
    if (once.exchange(true)) return false;
    std::fputs(line.c_str(), stderr);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return true;
}

// Who ends, for the lines a person reads when the program ends under them: the program's name as
// its window's title gives it (SDL keeps the title, so it is there after the window is gone), else
// "the program".
std::string endingProgram(const ApplicationWindow* window) {
    const char* title =
        window != nullptr && window->sdlWindow() != nullptr ? SDL_GetWindowTitle(window->sdlWindow()) : nullptr;
    return title != nullptr && title[0] != '\0' ? title : "the program";
}
} // namespace

void Application::displayConnectionLost() {
    const std::string program = endingProgram(appWindow.get());
    if (!quitOnce(displayLost, "The window's X display is gone; " + program + " ends.\n")) return;
    const std::chrono::milliseconds grace = services.displayLostGrace;
    if (grace.count() <= 0) return;
    platform::start_thread("Display Lost", [grace, program] {
        std::this_thread::sleep_for(grace);
        const std::string line = "The X display was gone and " + program + " did not end; it ends now.\n";
        kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, line);
    }).detach();
}

void Application::windowDestroyed() {
    quitOnce(windowLost, "The window was closed from outside; " + endingProgram(appWindow.get()) + " ends.\n");
}

void Application::runKeyAction(uint32_t action) {
    if (action == 0) toggleInspector();
    // Actions 1 to 3 flip debugging views of the workload queue, the present queue and the
    // texture cache; none of those views exists yet.
}

} // namespace Lumo
