/*
 * Parses and prints versions of the form major.minor.patch with an optional suffix, and keeps one
 * process-wide project version. Parsing splits the text at its first two dots and sends each
 * number through one bounded digit parser. The shared version is read and replaced under a mutex.
 */
#include "quarn/version.h"

#include <mutex>

namespace quarn {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A non-empty run of decimal digits whose value is at most 65535.
bool parse_component(std::string_view digits, std::int32_t& out) {
    if (digits.empty()) {
        return false;
    }
    std::int32_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
        // Checking after each digit keeps the sum from overflowing however long the run is: the
        // largest value reached is 65535 * 10 + 9 = 655359.
        if (value > 0xFFFF) {
            return false;
        }
    }
    out = value;
    return true;
}

// Guards project_version, whose string suffix must not be copied while another thread assigns it.
std::mutex project_version_mutex;
Version project_version;

} // namespace

bool Version::from_string(std::string_view text, Version& out) {
    const std::size_t first_dot = text.find('.');
    if (first_dot == std::string_view::npos) {
        return false;
    }
    const std::size_t second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || second_dot + 1 >= text.size()) {
        return false;
    }

    // Parsed into a local, so out keeps its old value when any part is refused.
    Version parsed;
    if (!parse_component(text.substr(0, first_dot), parsed.major) ||
        !parse_component(text.substr(first_dot + 1, second_dot - first_dot - 1), parsed.minor)) {
        return false;
    }

    const std::string_view rest = text.substr(second_dot + 1);
    std::size_t patch_end = 0;
    while (patch_end < rest.size() && is_digit(rest[patch_end])) {
        ++patch_end;
    }
    if (!parse_component(rest.substr(0, patch_end), parsed.patch)) {
        return false;
    }
    if (patch_end < rest.size()) {
        if (rest[patch_end] != '-' && rest[patch_end] != '+') {
            return false;
        }
        parsed.suffix = std::string(rest.substr(patch_end));
    }

    out = std::move(parsed);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

Version get_project_version() {
    std::lock_guard lock(project_version_mutex);
    return project_version;
}

void set_project_version(const Version& version) {
    std::lock_guard lock(project_version_mutex);
    project_version = version;
}

} // namespace quarn
