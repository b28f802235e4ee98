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

// An animation asks for the frame that shows its next step, at `due_ns` on the widget clock. A
// frame is drawn only where the picture changes: the draw hook asks the renderer for a frame at
// the earliest time its animations asked for, at the rate each needs, and for none when none
// asked (an element that only watches for changes looks again at the next frame that comes).
// Any thread; the draw hook takes them.
void request_animation_frame(uint64_t due_ns);
// The earliest due time asked for since the last take, if any was.
bool take_animation_frame_request(uint64_t& due_ns);

} // namespace quarnui
