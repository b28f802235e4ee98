// A line shown briefly over the window (what a key did not do, for one), in a context of its own
// that takes neither input nor the mouse: the menus and the game go on under it.
#pragma once

#include "quarnui/ui_context.h"

#include <chrono>
#include <string>

namespace quarnui {

inline constexpr std::chrono::milliseconds notice_duration{4000};

// Any thread: the line is shown at the next frame the UI draws, until notice_duration from now;
// a later one replaces it and shows for the whole duration again.
void show_notice(const std::string& text);

// The draw hook's part (renderer thread, without the UI mutex): builds the notice's context once,
// shows the pending line, and hides it once its time is over.
void apply_notice();
// The shown line's context, kNoContext while none was built (tests).
ContextId get_notice_context();
// The UI's teardown destroyed every context: the next notice builds its own again.
void forget_notice_context();

} // namespace quarnui
