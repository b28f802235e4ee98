/*
 * Keeps the process-wide render and device change hooks in atomics, so one thread can set them
 * while another reads them; each is null until set, and callers must check for that.
 */
#include "lumo/render_hooks.h"

#include <atomic>

namespace Lumo {
namespace {

std::atomic<InitHook> initHook{nullptr};
std::atomic<DrawHook> drawHook{nullptr};
std::atomic<DeinitHook> deinitHook{nullptr};
std::atomic<DeviceChangeHook> deviceChangeHook{nullptr};

} // namespace

void setRenderHooks(InitHook init, DrawHook draw, DeinitHook deinit) {
    initHook = init;
    drawHook = draw;
    deinitHook = deinit;
}

void setDeviceChangeHook(DeviceChangeHook hook) { deviceChangeHook = hook; }
InitHook getInitHook() { return initHook; }
DrawHook getDrawHook() { return drawHook; }
DeinitHook getDeinitHook() { return deinitHook; }
DeviceChangeHook getDeviceChangeHook() { return deviceChangeHook; }

} // namespace Lumo
