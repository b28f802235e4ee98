/*
 * Maps a whole regular file read-only and holds its descriptor open beside the view until close.
 * The members are set only after every step succeeded, so a failed open leaves nothing mapped, the
 * earlier file included.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::filesystem::path& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "open for %s failed with error %d.\n", path.c_str(), errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        std::fprintf(stderr, "fstat failed with error %d.\n", errno);
        ::close(fd);
        return false;
    }
    // Directories and empty files end here, so the size cast to unsigned below is above zero.
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        // mmap refuses a length of 0 with EINVAL; say so the same way for every unmappable file.
        std::fprintf(stderr, "mmap failed with error %d.\n", EINVAL);
        ::close(fd);
        return false;
    }
    void* view = ::mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        std::fprintf(stderr, "mmap failed with error %d.\n", errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    data_ = static_cast<const uint8_t*>(view);
    size_ = uint64_t(status.st_size);
    return true;
}

// View and descriptor are each checked and reset, so closing twice, as when the destructor follows
// a call, does nothing more.
void MappedFile::close() {
    if (data_ != nullptr) {
        ::munmap(const_cast<uint8_t*>(data_), size_t(size_));
        data_ = nullptr;
        size_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace platform
