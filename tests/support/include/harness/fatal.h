#pragma once
// Turns the runtime's fatal exits into exceptions, so a stop is an ordinary assertion.

#include "kalvane/error_handling.h"

#include <stdexcept>
#include <string>

namespace harness {

struct FatalError : std::runtime_error {
    FatalError(kalvane::FatalStream stream, kalvane::ExitKind kind, int status, std::string message)
        : std::runtime_error(message), stream(stream), kind(kind), status(status), message(std::move(message)) {}
    kalvane::FatalStream stream;
    kalvane::ExitKind kind;
    int status;
    std::string message;
};

// While alive, every fatal exit throws FatalError instead of ending the process.
class ThrowOnFatal {
public:
    ThrowOnFatal();
    ~ThrowOnFatal();
    ThrowOnFatal(const ThrowOnFatal&) = delete;
    ThrowOnFatal& operator=(const ThrowOnFatal&) = delete;

private:
    kalvane::FatalHandler previous_;
};

// Runs `body` and returns the FatalError it raised; fails the test when it raised none.
template <typename Body>
FatalError expect_fatal(Body&& body) {
    ThrowOnFatal guard;
    try {
        body();
    } catch (const FatalError& e) {
        return e;
    }
    throw std::logic_error("expected a fatal exit, but the call returned");
}

} // namespace harness
