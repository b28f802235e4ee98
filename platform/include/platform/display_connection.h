#pragma once
// The connection to the X server. Xlib ends the whole process with exit() when that connection
// breaks (the server went away or the socket failed), from inside whichever X call noticed it. A
// watched display instead reports the break once and goes on: the call that noticed it returns
// an error, and every later call on that display returns at once. The program can then stop the
// way it stops for any other reason.
//
// Xlib's default handler of protocol errors exits too. A window manager or another client may
// destroy the program's window, and the next request naming it fails with BadWindow: for a
// watched display that error reports the window lost once, and later errors naming it are
// ignored (SDL still names it while it shuts down); other protocol errors on a watched display
// are said on standard error and ignored.

namespace platform {

// Runs on the thread whose X call noticed the break, inside Xlib with the display locked: it may
// set flags, post events and start threads, but must make no X call itself.
using DisplayLostHandler = void (*)(void* context);

// Puts the process's X error handlers in place (watching a display does it too). A library that
// keeps the handler it found and puts it back when it closes its display (SDL's video) leaves
// these in force only if they came first: call it before such a library opens its display.
void install_x_error_handlers();

// Watches `display` (an Xlib `Display*`): when its connection breaks, `handler` runs once with
// `context`. Watching a display again replaces its handler. Displays nobody watches keep Xlib's
// own behaviour (a message, then exit). Call it while the connection stands.
void watch_display_connection(void* display, DisplayLostHandler handler, void* context);

// Reports the loss of `window` (an X window id on the watched `display`) to `handler`, once, when
// a request naming it fails because it no longer exists. Replaces an earlier window watch of the
// display; ends with the display's watch.
void watch_window_destruction(void* display, unsigned long window, DisplayLostHandler handler, void* context);

// Stops the watch that `context` set on `display` (a later watch by someone else stays); the
// display gets Xlib's behaviour back. Call it before the display is closed.
void unwatch_display_connection(void* display, void* context);

// True once the connection of a watched display broke. From then on nothing may call into the
// display: Xlib does not refuse every call on a broken connection, and some (the cursor's, the
// mouse mode's) fault inside it. Any thread may ask.
bool display_connection_broken();

// From here on a broken connection to any display ends the process at once with status 1, its
// exit handlers and static destructors left alone: for a copy of the process made by fork (a
// message box), whose statics hold the parent's threads and their waits.
void exit_at_once_on_display_loss();

} // namespace platform
