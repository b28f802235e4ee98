#pragma once
// A counting global operator new for a benchmark program, so that a benchmark can report its
// allocations per iteration. Include it in exactly one source file of the program (the operators
// it defines replace the library's for the whole program).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_support {
inline std::atomic<std::uint64_t> allocations{0};
// Allocations since the program started.
inline std::uint64_t allocation_count() { return allocations.load(std::memory_order_relaxed); }
} // namespace bench_support

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    bench_support::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
