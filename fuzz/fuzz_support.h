#pragma once
// What every fuzz target shares: reading its input as a sequence of fields, and the runtime's
// fatal stops turned into an exception that ends the current input (a stop with its message is
// the runtime's intended answer to bad input, not a finding).

#include "kalvane/error_handling.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

struct Stopped {};

inline void throw_on_fatal(kalvane::FatalStream, kalvane::ExitKind, int, std::string_view) { throw Stopped{}; }

// Installs the throwing fatal handler for the lifetime of the program.
inline void stop_by_exception() { kalvane::set_fatal_handler(throw_on_fatal); }

// Readers print an error line for every broken input, which would bury the fuzzer's own report:
// standard error points at /dev/null while one of these lives.
class QuietStandardError {
public:
    QuietStandardError() {
        static const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved = ::dup(STDERR_FILENO);
        if (nullFd >= 0) ::dup2(nullFd, STDERR_FILENO);
    }
    ~QuietStandardError() {
        if (saved >= 0) {
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved = -1;
};

// Reads fixed-size fields from the front of the input; past its end every field reads as zero.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }

    template <typename T>
    T take() {
        T value{};
        const std::size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }

    // Up to `limit` bytes, as a string.
    std::string take_bytes(std::size_t limit) {
        const std::size_t n = size_ < limit ? size_ : limit;
        std::string out(reinterpret_cast<const char*>(data_), n);
        data_ += n;
        size_ -= n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A finding: a property that must hold did not.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

} // namespace fuzz
