/*
 * Reserves address space first and makes parts of it usable later, over mmap, mprotect and munmap.
 * Reserved pages fault on access until commit_memory or protect_memory opens them. Reservation
 * owns one such range and unmaps it when it is destroyed, reset or assigned over.
 */
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {
int to_prot(Protection protection) {
    switch (protection) {
    case Protection::none: return PROT_NONE;
    case Protection::read: return PROT_READ;
    case Protection::read_write: return PROT_READ | PROT_WRITE;
    case Protection::read_execute: return PROT_READ | PROT_EXEC;
    }
    return PROT_NONE;
}
} // namespace

void* reserve_memory(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// The address must lie on a page boundary, while the length is rounded up: with 4096-byte pages, a
// size of 1 opens 4096 bytes.
bool commit_memory(void* address, std::size_t size) { return mprotect(address, size, PROT_READ | PROT_WRITE) == 0; }

bool protect_memory(void* address, std::size_t size, Protection protection) {
    return mprotect(address, size, to_prot(protection)) == 0;
}

bool release_memory(void* address, std::size_t size) { return munmap(address, size) == 0; }

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// size_ reads base_, so base_ must be declared first in the class. A failed reservation holds null
// and 0.
Reservation::Reservation(std::size_t size)
    : base_(static_cast<std::uint8_t*>(reserve_memory(size))), size_(base_ ? size : 0) {}

Reservation::~Reservation() { reset(); }

Reservation::Reservation(Reservation&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Reservation& Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // Unmaps the old range before its address is overwritten; on self-assignment this would
        // unmap the range being kept.
        reset();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

// Also true when nothing was held. The members are cleared even if unmapping fails, so a later
// call or the destructor does not try again.
bool Reservation::reset() {
    bool released = true;
    if (base_) {
        released = release_memory(base_, size_);
        base_ = nullptr;
        size_ = 0;
    }
    return released;
}

} // namespace platform
