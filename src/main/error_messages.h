#pragma once
// How the program tells a person that it stops or what went wrong: the error message box, the
// port's own fatal stop, and how much it prints ("--verbose").

#include <SDL.h>

#include <string>

namespace t2 {

// The port's own fatal stop, with status 1, once the reason was printed: its last line gives the
// status and its source location ("src\main\main", line 73, function exit_error).
[[noreturn]] void exit_error();

// "--verbose": device details and driver errors are printed too.
void set_verbose(bool on);
bool verbose();

// The error message box (titled with the program title) over the game's window, after
// "[ERROR] %s\n" on standard output; the runtime's error callback.
void message_box(const std::string& text);

// The UI's reports (a fault of its own or of a mod's UI), shown in the error box by a thread that
// shows them one after the other. The caller waits until its box closed (a stop after a report
// shows the report first), except in the UI's draw hook on the renderer's present thread: frames
// never wait for a person, and a close request or SIGTERM still ends the program. A caller on the
// window's pump thread runs the pump while it waits, so that its box is reachable.
void report_ui_message(const std::string& text);

// Shows `text` in the error box (over the game's window once there is one) from the UI reports'
// thread, as the stop's box is shown, while the calling thread pumps the events until it closed:
// a close request, and so SIGINT and SIGTERM (SDL's quit event), ends the box as it ends the stop's.
// True when such a request came while it showed. Prints nothing. For the main thread before any
// other pumps.
bool show_box_until_closed(const std::string& text);

// A box a person must be able to reach: from the moment it is about to show until it closed,
// the window's pump (on the main thread) lets the pointer go (no grab, no relative mouse mode,
// the cursor shown), puts the box above the window with the keyboard's focus, and keeps input
// from the game and the menus. Opening waits until the pump let the pointer go (at most a
// second: a pump that is not running cannot answer).
class BoxShowing {
public:
    BoxShowing();
    ~BoxShowing();
    BoxShowing(const BoxShowing&) = delete;
    BoxShowing& operator=(const BoxShowing&) = delete;
};

// The game stops: its world holds still (kalvane::begin_stop) and, until the process ends, the
// pump keeps the pointer free and the input away, as while a box shows. A close request on the
// game window from here on ends the box shown, so that the stop goes on as when its button was
// pressed.
void begin_stop();

// The pump's part while a box shows or the game stops: the events are taken here (input dropped,
// a close request ends the box) and the call waits a little for the window system. False when no
// box shows: the caller pumps as usual.
bool pump_while_box_shown(SDL_Window* window);

// Ends a stop begun: the world moves and the pump takes the input again; for tests.
void reset_stop();

} // namespace t2
