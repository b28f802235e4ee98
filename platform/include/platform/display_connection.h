#pragma once
// The connection to the X server. Xlib ends the whole process with exit() when that connection
// breaks (the server went away or the socket failed), from inside whichever X call noticed it. A
// watched display instead reports the break once and goes on: the call that noticed it returns
// an error, and every later call on that display returns at once. The program can then stop the
// way it stops for any other reason.

namespace platform {

// Runs on the thread whose X call noticed the break, inside Xlib with the display locked: it may
// set flags, post events and start threads, but must make no X call itself.
using DisplayLostHandler = void (*)(void* context);

// Watches `display` (an Xlib `Display*`): when its connection breaks, `handler` runs once with
// `context`. Watching a display again replaces its handler. Displays nobody watches keep Xlib's
// own behaviour (a message, then exit). Call it while the connection stands.
void watch_display_connection(void* display, DisplayLostHandler handler, void* context);

// Stops the watch that `context` set on `display` (a later watch by someone else stays); the
// display gets Xlib's behaviour back. Call it before the display is closed.
void unwatch_display_connection(void* display, void* context);

} // namespace platform
