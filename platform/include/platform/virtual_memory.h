#pragma once
// Address-space reservation for large guest memory blocks. The block is reserved without
// access, then parts of it are committed read/write; touching an uncommitted page faults.

#include <cstddef>
#include <cstdint>

namespace platform {

enum class Protection { none, read, read_write, read_execute };

// Reserves `size` bytes of address space without access. Returns null on failure. After any
// failure here, errno tells why; the caller, who knows what the memory was for, reports it.
void* reserve_memory(std::size_t size);
// Makes [address, address + size) readable and writable; pages read as zero until written.
bool commit_memory(void* address, std::size_t size);
bool protect_memory(void* address, std::size_t size, Protection protection);
// Releases a whole reservation made by reserve_memory.
bool release_memory(void* address, std::size_t size);
std::size_t page_size();

// Owner of one reservation; releases it when destroyed.
class Reservation {
public:
    Reservation() = default;
    // Empty when the reservation fails, with errno telling why.
    explicit Reservation(std::size_t size);
    ~Reservation();
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    std::uint8_t* data() const { return base_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return base_ != nullptr; }
    // Releases the reservation now; false when the release failed (the owner is empty either way).
    bool reset();

private:
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace platform
