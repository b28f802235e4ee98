#pragma once
// A modal error message for the user. Without a display (or when the window system refuses) it
// shows nothing and says so in its result; the caller has printed the text already.

#include <string>

struct SDL_Window;

namespace platform {

// Shows `text` in an error box titled `title`; false when no box could be shown. Over `parent`
// (the program's window, when it has one) the box is SDL's own, transient for it, so that a window
// manager keeps it above the window; should that box fail (SDL draws it with the display's core
// fonts), the box is shown without a parent. Each box is a process of its own, a copy of this one
// or the program SDL runs in it (zenity, for a box without a parent where SDL's own fails); the
// text is fitted to the display before that process is made, which runs only async-signal-safe
// calls of this program's before SDL's code.
bool show_error_message_box(const std::string& title, const std::string& text, SDL_Window* parent = nullptr);

// Raises the box shown over `parent` (a mapped window transient for it) to the top and gives it the
// keyboard focus, as a window manager would; false while there is no such box. On the thread that
// pumps `parent`'s events.
bool focus_message_box(SDL_Window* parent);

// Ends the boxes this process shows now: each one's wait returns as when its button was pressed.
// Safe in a signal handler (it allocates nothing and takes no lock): a crash handler calls it.
void close_message_boxes();

// `text` with its lines broken so that none is wider than `width` as `measure` gives a line's width
// (in pixels): at the last space that keeps a line within it (the space becomes the break), else,
// in a word longer than the width, after its last '/' that does, else between two characters. A
// line that fits, and every break the text holds, are kept. SDL's box lays its text out a line
// per line of the text, however wide: the box's text is broken so before it is shown.
std::string break_lines_to_width(const std::string& text, int width, int (*measure)(const std::string&, void*),
                                 void* context);

} // namespace platform
