/*
 * Reads a whole file into a string or a byte vector. The functions taking a path open a
 * descriptor, run a shared read loop on it and close it; read_open_file runs the same loop on the
 * caller's descriptor, from its current position, and leaves it open. Failure gives nullopt and,
 * if error is not null, an errno value in it; success leaves *error as it was.
 */
#include "platform/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Reads to the end of the file: /proc's files say a size of 0 and are read until a read returns
// nothing. A regular file's room is its size and one byte, for the read that finds the end.
template <typename Bytes>
std::optional<Bytes> read_rest(int fd, int* error) noexcept {
    std::optional<Bytes> bytes;
    try {
        bytes.emplace();
        struct stat status {};
        // The size is only a hint. For 100 bytes the room is 101: the first read gets 100, the
        // second asks for 1, gets 0 and ends the loop without another allocation.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
            bytes->reserve(static_cast<std::size_t>(status.st_size) + 1);
        constexpr std::size_t chunk = 64 * 1024;
        for (;;) {
            const std::size_t start = bytes->size();
            const std::size_t room = bytes->capacity() > start ? bytes->capacity() - start : chunk;
            bytes->resize(start + room);
            const ssize_t got = ::read(fd, bytes->data() + start, room);
            if (got < 0 && errno == EINTR) {
                // Drops the unfilled room, or the retry would start after bytes that were never
                // read.
                bytes->resize(start);
                continue;
            }
            if (got < 0) {
                if (error != nullptr) *error = errno;
                bytes.reset();
                break;
            }
            bytes->resize(start + static_cast<std::size_t>(got));
            if (got == 0) break;
        }
    } catch (const std::bad_alloc&) {
        if (error != nullptr) *error = ENOMEM;
        bytes.reset();
    } catch (const std::length_error&) {
        // resize throws this beyond the container's largest size; uncaught, it would terminate the
        // program, as the function is noexcept.
        if (error != nullptr) *error = ENOMEM;
        bytes.reset();
    }
    return bytes;
}

template <typename Bytes>
std::optional<Bytes> read_whole(const std::filesystem::path& path, int* error) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) *error = errno;
        return std::nullopt;
    }
    // errno is copied in there, before close can change it.
    std::optional<Bytes> bytes = read_rest<Bytes>(fd, error);
    ::close(fd);
    return bytes;
}

} // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& path, int* error) noexcept {
    return read_whole<std::string>(path, error);
}

std::optional<std::vector<std::uint8_t>> read_binary_file(const std::filesystem::path& path, int* error) noexcept {
    return read_whole<std::vector<std::uint8_t>>(path, error);
}

std::optional<std::vector<std::uint8_t>> read_open_file(int fd, int* error) noexcept {
    return read_rest<std::vector<std::uint8_t>>(fd, error);
}

} // namespace platform
