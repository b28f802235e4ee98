#pragma once
// Version numbers of the program and of mods: major.minor.patch with an optional suffix.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    // Empty, or the rest of the text from a leading '-' or '+' on ("-beta", "+build.5").
    std::string suffix;

    // Accepts "major.minor.patch" with each number 0..65535 in plain decimal digits, optionally
    // followed by a suffix that starts with '-' or '+'. On malformed text returns false and leaves
    // `out` as it was.
    static bool from_string(std::string_view text, Version& out);
    // "0.1.23", "1.2.3-beta".
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
};

// The program's own version, as the runtime start stored it (0.0.0 before that). Written into
// mod configuration files and checked against mods' requirements.
Version get_project_version();
void set_project_version(const Version& version);

} // namespace quarn
