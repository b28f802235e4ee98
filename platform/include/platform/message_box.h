#pragma once
// A modal error message for the user. Without a display (or when the window system refuses) it
// shows nothing and says so in its result; the caller has printed the text already.

#include <string>

namespace platform {

// Shows `text` in an error box titled `title`; false when no box could be shown.
bool show_error_message_box(const std::string& title, const std::string& text);

} // namespace platform
