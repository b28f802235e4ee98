/*
 * Starts the runtime in a fixed order; if init_events throws, the timer thread and the later steps
 * never run.
 */
#include "kalvane/init.h"

#include "kalvane/audio.h"
#include "kalvane/events.h"
#include "kalvane/threads.h"
#include "kalvane/timer.h"

namespace kalvane {

void init(std::uint8_t* rdram, const WindowHandle& window) {
    set_main_thread();
    init_events(rdram, window);
    start_timer_thread(rdram);
    osAiSetFrequency(48000);
    init_thread_cleanup();
}

} // namespace kalvane
