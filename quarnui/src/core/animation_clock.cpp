// The UI's animation clock and its activity mark.
#include "quarnui/animation_clock.h"

#include "kalvane/timer.h"

#include <atomic>

namespace quarnui {

namespace {

uint64_t runtime_clock() { return kalvane::time_since_start(); }
std::atomic<WidgetClock> g_clock{&runtime_clock};
std::atomic<uint64_t> g_last_activity_ns{0};
kalvane::EarliestTime g_animation_frame;

} // namespace

void set_widget_clock(WidgetClock clock) { g_clock.store(clock != nullptr ? clock : &runtime_clock); }
uint64_t widget_time_ns() { return g_clock.load()(); }

void note_ui_activity() { g_last_activity_ns.store(widget_time_ns(), std::memory_order_relaxed); }

bool animations_awake() {
    const uint64_t now = widget_time_ns();
    const uint64_t last = g_last_activity_ns.load(std::memory_order_relaxed);
    // A clock that went back (a test's, or a new one) counts as activity just now.
    return now < last || now - last < animation_rest_ns;
}

void request_animation_frame(uint64_t due_ns) { g_animation_frame.ask(due_ns); }

bool take_animation_frame_request(uint64_t& due_ns) { return g_animation_frame.take(due_ns); }

} // namespace quarnui
