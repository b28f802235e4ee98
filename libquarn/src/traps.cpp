/*
 * Turns two kinds of runtime trap into a printed message and a process exit. Both handlers format
 * into a fixed stack buffer and hand the text to stop, which does not return, so neither handler
 * returns to its caller.
 */
#include "quarn/traps.h"

#include "kalvane/error_handling.h"

#include <cstdio>
#include <string>

namespace {
[[noreturn]] void stop(const std::string& message) {
    kalvane::fatal_exit(kalvane::FatalStream::standard_output, kalvane::ExitKind::normal, 1, message);
}
} // namespace

void switch_error(const char* function, std::uint32_t jump_address, std::uint32_t table_address) {
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n",
                          function, jump_address, table_address);
    // snprintf reports the length the full text needs, so n can be 600 for this 512-byte buffer.
    // The length is held to 511, the characters stored before the terminator.
    stop(std::string(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1)));
}

void do_break(std::uint32_t address) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "Encountered break at original vram 0x%08X\n", address);
    stop(std::string(buffer, static_cast<std::size_t>(n)));
}
