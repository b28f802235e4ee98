#include "kalvane/callbacks.h"

#include "kalvane/error_handling.h"

namespace kalvane {

namespace {

// Written once by set_callbacks before the OS layer's threads exist; thread creation orders
// that write before every later read.
struct Callbacks {
    RspCallbacks rsp;
    RendererCallbacks renderer;
    AudioCallbacks audio;
    InputCallbacks input;
    EventsCallbacks events;
    ThreadCallbacks threads;
};

Callbacks& stored() {
    static Callbacks callbacks;
    return callbacks;
}

} // namespace

void set_callbacks(const RspCallbacks& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
                   const InputCallbacks& input, const GfxCallbacks& /*gfx: used by the runtime start only*/,
                   const EventsCallbacks& events, const ErrorCallbacks& error, const ThreadCallbacks& threads) {
    Callbacks& c = stored();
    c.rsp = rsp;
    c.renderer = renderer;
    c.audio = audio;
    c.input = input;
    c.events = events;
    c.threads = threads;
    if (error.show_message) {
        set_error_callback(error.show_message);
    } else {
        set_error_callback(nullptr);
    }
}

const RspCallbacks& rsp_callbacks() { return stored().rsp; }
const RendererCallbacks& renderer_callbacks() { return stored().renderer; }
const AudioCallbacks& audio_callbacks() { return stored().audio; }
const InputCallbacks& input_callbacks() { return stored().input; }
const EventsCallbacks& events_callbacks() { return stored().events; }
const ThreadCallbacks& thread_callbacks() { return stored().threads; }

} // namespace kalvane
