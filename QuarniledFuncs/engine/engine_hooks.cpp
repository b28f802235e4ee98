// The program's hooks into the engine code.

#include "quarniled/engine_hooks.h"

#include <atomic>

namespace quarniled::engine {

namespace {
std::atomic<FramebufferWaitHook> framebuffer_wait{nullptr};
std::atomic<ViewModeHook> view_mode_hook{nullptr};
} // namespace

void set_framebuffer_wait_hook(FramebufferWaitHook hook) { framebuffer_wait.store(hook); }
void wait_for_framebuffer(std::uint8_t* rdram, std::uint32_t frame_buffer) {
    // One load into a local, so the pointer tested is the pointer called even if another thread
    // clears the hook in between.
    if (const FramebufferWaitHook hook = framebuffer_wait.load()) hook(rdram, frame_buffer);
}

void set_view_mode_hook(ViewModeHook hook) { view_mode_hook.store(hook); }
std::uint32_t view_mode(std::uint32_t mode) {
    // Without a hook the mode comes back unchanged.
    const ViewModeHook hook = view_mode_hook.load();
    return hook ? hook(mode) : mode;
}

} // namespace quarniled::engine
