// The developer overlay as the renderer application sees it: the present thread draws it into the
// swap-chain image after the game's picture, and the window listener offers it window events
// first. The overlay itself (Dear ImGui over the device) lives in the inspector's target above.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "lumo/lock_order.h"

union SDL_Event;

namespace ostrel {
class RenderCommandList;
class RenderFramebuffer;
} // namespace ostrel

namespace Lumo {

class InspectorOverlay {
public:
    virtual ~InspectorOverlay() = default;
    // A GUI frame, on the display-list thread: windows draw between the two calls.
    virtual void newFrame() = 0;
    virtual void endFrame() = 0;
    // Records the last finished GUI frame into `list`, whose target is the swap-chain image.
    virtual void draw(ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer& framebuffer) = 0;
    // True when the GUI consumes the event.
    virtual bool handleSdlEvent(const SDL_Event& event) = 0;
    // Just opened, its windows still lay themselves out (a window and its tab bar take a frame
    // each): the next frames show them whole.
    virtual bool settling() const { return false; }
};

// The present queue's inspector slot: at most one overlay. The mutex guards its existence and is
// held by the F1 toggle, the event routing, the GUI frame and the present thread's draw up to the
// moment the GPU finished with what the draw recorded (lock order: this mutex, then the overlay's
// own frame mutex, then the shared resources' configuration mutex).
struct InspectorSlot {
    InspectorSlotMutex mutex;
    std::unique_ptr<InspectorOverlay> overlay;
};

// Set while one of the renderer's modal file dialogs is shown: no window event reaches the GUI
// meanwhile (the function keys still act).
inline std::atomic<bool> fileDialogOpen{false};

} // namespace Lumo
