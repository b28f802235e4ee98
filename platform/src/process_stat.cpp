#include "platform/process_stat.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The decimal number at `at` (a leading '-' allowed), then one space or the end; false when there
// is none.
bool take_number(const char*& at, const char* end, unsigned long long& value, bool& negative) noexcept {
    negative = at < end && *at == '-';
    if (negative) ++at;
    if (at >= end || *at < '0' || *at > '9') return false;
    value = 0;
    while (at < end && *at >= '0' && *at <= '9') value = value * 10 + static_cast<unsigned>(*at++ - '0');
    if (at < end && *at == ' ') ++at;
    return true;
}

} // namespace

bool parse_process_stat(const char* text, std::size_t size, ProcessStat& stat) noexcept {
    const char* end = text + size;
    const char* close = nullptr;
    for (const char* c = text; c < end; ++c)
        if (*c == ')') close = c;
    // ") S 1 ...": the state is field 3, then the numbers from field 4 on.
    if (close == nullptr || end - close < 4 || close[1] != ' ' || close[3] != ' ') return false;
    stat.state = close[2];
    const char* at = close + 4;
    for (int field = 4; field <= 15; ++field) {
        unsigned long long value = 0;
        bool negative = false;
        if (!take_number(at, end, value, negative)) return false;
        if (field == 4) stat.parent = static_cast<pid_t>(value);
        if (field == 5) stat.group = static_cast<pid_t>(value);
        if (field == 14) stat.user_ticks = value;
        if (field == 15) stat.system_ticks = value;
    }
    return true;
}

bool read_process_stat(pid_t pid, ProcessStat& stat) noexcept {
    // "/proc/<pid>/stat" written by hand: the formatting functions are not for a signal handler.
    if (pid <= 0) return false;
    char path[32] = "/proc/";
    char digits[16];
    int count = 0;
    for (auto value = static_cast<unsigned long>(pid); value > 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    std::size_t length = 6;
    while (count > 0) path[length++] = digits[--count];
    for (const char* c = "/stat"; *c != '\0'; ++c) path[length++] = *c;
    path[length] = '\0';

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The line up to the CPU times fits: a 16-byte name, then numbers of at most 20 digits.
    char text[1024];
    std::size_t size = 0;
    while (size < sizeof text) {
        const ssize_t got = ::read(fd, text + size, sizeof text - size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return parse_process_stat(text, size, stat);
}

} // namespace platform
