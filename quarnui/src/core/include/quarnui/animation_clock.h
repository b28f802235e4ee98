// The clock the UI animates by and the activity that keeps its animations running. It sits in the
// core because the draw hook decides from it whether another frame is wanted; the widgets read
// the same clock for their pulses and slides.
#pragma once

#include <cstdint>

namespace quarnui {

// The time the widgets animate by, in nanoseconds since the start. Default: the runtime's clock
// since start; tests put a fake one here. Null restores the default.
using WidgetClock = uint64_t (*)();
void set_widget_clock(WidgetClock clock);
uint64_t widget_time_ns();

// The widgets' animations (the focus pulse and what follows it) run while the menus are in use
// and rest once no input came for `animation_rest_ns`: a menu left alone then asks for no frames,
// and the next input wakes them. Any thread.
inline constexpr uint64_t animation_rest_ns = 4'000'000'000;
// Input arrived, or what is shown changed: the animations run from now on.
void note_ui_activity();
bool animations_awake();

} // namespace quarnui
