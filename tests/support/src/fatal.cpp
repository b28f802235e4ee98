/*
 * Makes fatal errors throw FatalError while a ThrowOnFatal lives, then restores the previous
 * handler; nested ones must end in reverse order.
 */
#include "harness/fatal.h"

namespace harness {

namespace {
void throw_fatal(kalvane::FatalStream stream, kalvane::ExitKind kind, int status, std::string_view message) {
    throw FatalError(stream, kind, status, std::string(message));
}
} // namespace

ThrowOnFatal::ThrowOnFatal() : previous_(kalvane::set_fatal_handler(throw_fatal)) {}
ThrowOnFatal::~ThrowOnFatal() { kalvane::set_fatal_handler(previous_); }

} // namespace harness
