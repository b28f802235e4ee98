#pragma once
// The port's own stops in game code: where the game would run on with data it never checked (a
// damaged archive, a table index past its end), the program ends with a message that says what
// was wrong instead of corrupting memory.

#include <string_view>

namespace quarniled {

// Ends the program: "The game data cannot be used (<source>): <what>."
[[noreturn]] void data_stop(std::string_view source, std::string_view what);

// Ends the program: "Game limit exceeded (<source>): <what>."
[[noreturn]] void limit_stop(std::string_view source, std::string_view what);

} // namespace quarniled
