/*
 * Ends the process on fatal errors and reports the others as text. error_exit formats a message
 * and passes it to fatal_exit, which hands it to an installed handler or else writes, flushes and
 * exits; report_error prints and then calls the registered callback. The handler and the stop flag
 * are atomics, while the callback, a std::function, needs its mutex.
 */
#include "kalvane/error_handling.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kalvane {

namespace {
std::atomic<FatalHandler> g_fatal_handler{nullptr};
std::atomic<bool> g_stopping{false};

std::mutex& error_callback_mutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& error_callback() {
    static std::function<void(const std::string&)> callback;
    return callback;
}
} // namespace

void fatal_exit(FatalStream stream, ExitKind kind, int status, std::string_view message) {
    if (FatalHandler handler = g_fatal_handler.load()) {
        handler(stream, kind, status, message);
        std::abort(); // a handler must not return
    }
    FILE* out = stream == FatalStream::standard_output ? stdout : stderr;
    if (!message.empty()) std::fwrite(message.data(), 1, message.size(), out); // an empty view may hold no pointer
    // quick_exit skips static destructors and atexit functions, so both streams are flushed by
    // hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    if (kind == ExitKind::quick) {
        std::quick_exit(status);
    }
    std::exit(status);
}

FatalHandler set_fatal_handler(FatalHandler handler) { return g_fatal_handler.exchange(handler); }

void report_error(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard lock(error_callback_mutex());
        // Copied under the lock but called without it, so the callback may itself call
        // report_error or set_error_callback without a deadlock.
        callback = error_callback();
    }
    if (callback) {
        callback(text);
    }
}

void set_error_callback(std::function<void(const std::string&)> callback) {
    std::lock_guard lock(error_callback_mutex());
    error_callback() = std::move(callback);
}

void begin_stop() { g_stopping.store(true); }
bool is_stopping() { return g_stopping.load(); }
void reset_stop() { g_stopping.store(false); }

void error_exit(const char* source_path, int line, const char* function, int status) {
    char buffer[1024];
    int n = std::snprintf(buffer, sizeof buffer, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status,
                          function, source_path, line);
    // snprintf returns the full length even when it cuts the text: n = 1500 gives a view of 1023
    // characters, and a negative n gives an empty one.
    std::string_view message(buffer, n < 0 ? 0 : (static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1));
    fatal_exit(FatalStream::standard_error, ExitKind::quick, status, message);
}

} // namespace kalvane
