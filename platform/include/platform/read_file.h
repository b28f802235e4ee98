#pragma once
// A whole file read at once, or nothing when it cannot be opened or read; it never throws. For
// files that can fail between the open and the read: a process's /proc entry, which goes when the
// process ends, and a path a person names, which may be a folder. `error`, when given, receives the
// errno of the open or read that failed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

std::optional<std::string> read_text_file(const std::filesystem::path& path, int* error = nullptr) noexcept;
std::optional<std::vector<std::uint8_t>> read_binary_file(const std::filesystem::path& path,
                                                          int* error = nullptr) noexcept;
// The rest of a file already open (by a reader that checked what it opened); `fd` stays open.
std::optional<std::vector<std::uint8_t>> read_open_file(int fd, int* error = nullptr) noexcept;

} // namespace platform
