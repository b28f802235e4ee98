/*
 * Ends the process with status 1 over unusable game data or an exceeded limit, through one shared
 * formatter.
 */
#include "quarniled/stops.h"

#include "kalvane/error_handling.h"

#include <string>

namespace quarniled {
namespace {

// Adds the final period and newline itself, so `what` comes without them: "Game limit exceeded
// (leaves): over 100."
[[noreturn]] void stop(std::string_view heading, std::string_view source, std::string_view what) {
    std::string message(heading);
    message += " (";
    message += source;
    message += "): ";
    message += what;
    message += ".\n";
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, message);
}

} // namespace

void data_stop(std::string_view source, std::string_view what) { stop("The game data cannot be used", source, what); }
void limit_stop(std::string_view source, std::string_view what) { stop("Game limit exceeded", source, what); }

} // namespace quarniled
