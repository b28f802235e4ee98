#pragma once
// A whole file mapped read-only into memory, for readers that index into large archives without
// copying them. Failures print one line naming the call and errno on standard error.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole file; an empty file fails at the mapping step (there is nothing to map).
    // Closes what was open before.
    bool open(const std::filesystem::path& path);
    void close();

    const uint8_t* data() const { return data_; }
    uint64_t size() const { return size_; }
    bool isOpen() const { return data_ != nullptr; }

private:
    int fd_ = -1;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

} // namespace platform
