#pragma once

#include <cstdint>

namespace quarn::game_code {
// Ends the program with "game function 0x%08X is not built", once the port's hook has told the
// person (quarniled::PortHooks::report_unbuilt_function).
[[noreturn]] void not_built(std::uint32_t address);
} // namespace quarn::game_code
