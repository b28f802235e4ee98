// The process-wide slots through which the UI reaches the renderer's device: it is told when a
// device is made, replaced (after a loss) and destroyed, and draws itself from the present thread.
// The UI registers its hooks once, before the renderer starts; each slot holds one hook or none.
#pragma once

#include "ostrel/render_interface.h"

namespace Lumo {

using InitHook = void (*)(ostrel::RenderInterface* renderInterface, ostrel::RenderDevice* device);
// Called by the present thread with the list it records into and the swap-chain framebuffer.
using DrawHook = void (*)(ostrel::RenderCommandList* commandList, ostrel::RenderFramebuffer* framebuffer);
using DeinitHook = void (*)();
// Both null when the device goes away during a rebuild.
using DeviceChangeHook = void (*)(ostrel::RenderInterface* renderInterface, ostrel::RenderDevice* device);

void setRenderHooks(InitHook init, DrawHook draw, DeinitHook deinit);
void setDeviceChangeHook(DeviceChangeHook hook);
InitHook getInitHook();
DrawHook getDrawHook();
DeinitHook getDeinitHook();
DeviceChangeHook getDeviceChangeHook();

} // namespace Lumo
