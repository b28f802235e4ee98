#pragma once
// Native stand-ins, in their slots, for the routines of other game areas that the engine services
// call: the boot code's engine heaps, boot region and debug halt, the engine's float maximum and
// the audio code's 64-bit arithmetic. They keep their state in RDRAM as the game's own routines
// do, and report through the real error reporter.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace engine_fakes {

// Thrown by the debug halt: the game stopped for good.
struct GameHalted {
    std::uint32_t a0;
};

inline constexpr std::uint32_t memory_module_byte = quarniled::globals::memory_module;
inline constexpr std::uint32_t memory_module = 9;
inline constexpr std::uint32_t memory_threshold = 29;
inline constexpr std::uint32_t slot_table_word = 0x800EA330u;
inline constexpr std::uint32_t slot_table = 0x80380000u;
inline constexpr std::uint32_t boot_region = 0x80400000u;
inline constexpr std::uint32_t boot_region_size = 0x200000u;
using quarniled::globals::region_redirect;
inline constexpr std::uint32_t redirect_word = 0x8001A144u;
inline constexpr std::uint32_t guard_word = 0xE123456Eu;

// EngineHeap descriptor fields.
inline constexpr std::uint32_t heap_base = 0x0, heap_end = 0x4, heap_free_list = 0x8, heap_last_used = 0xC;

// The engine heaps of the boot code: heap tables, allocation slots, bump heaps with their guard
// words and free-list heaps (8-byte headers, first fit), over a boot region of their own.
class EngineHeaps {
public:
    explicit EngineHeaps(std::uint8_t* rdram);
    ~EngineHeaps();
    EngineHeaps(const EngineHeaps&) = delete;
    EngineHeaps& operator=(const EngineHeaps&) = delete;

    // Descriptor address of heap `heap` of `module`.
    std::uint32_t descriptor(std::uint32_t module, std::uint32_t heap) const;
    // Bytes a heap still has after its last block (bump heaps).
    std::uint32_t bytes_left(std::uint32_t module, std::uint32_t heap) const;
    // The sizes handed to the boot region, in order.
    std::vector<std::uint32_t> boot_requests() const;
    const harness::FakeFunction& boot_release() const { return *fakes_.at(1); }

private:
    std::uint8_t* rdram_;
    std::uint32_t boot_next_ = boot_region;
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes_;
};

// The other areas' routines: float maximum (f0 = f12 > f14 ? f12 : f14) and 64-bit addition and
// subtraction in place on low-word-first values.
class OtherAreas {
public:
    OtherAreas();

private:
    harness::FakeFunction float_max_;
    harness::FakeFunction add64_;
    harness::FakeFunction subtract64_;
};

struct ErrorEntry {
    std::uint16_t code;
    std::uint8_t module;
    std::uint32_t key;
    bool operator==(const ErrorEntry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ErrorEntry& e);

// A test of engine services: the stand-ins in place, the memory module registered under its
// number, and access to the error table.
class EngineTest : public harness::RdramTest {
protected:
    EngineTest();

    static constexpr std::uint32_t error_table = 0x800F5BB0u;
    ErrorEntry error(std::uint32_t i) const;
    // The entries in use, in table order.
    std::vector<ErrorEntry> errors() const;
    void clear_errors();
    // Registers the engine's allocator and makes a heap 0 of `size` bytes its current heap.
    void set_up_allocator(std::uint32_t size);

    // Runs `body` and expects the game to halt; returns the error entry of key 0.
    template <typename Body>
    ErrorEntry expect_halt(Body&& body) {
        EXPECT_THROW(body(), GameHalted);
        for (const ErrorEntry& e : errors()) {
            if (e.key == 0) return e;
        }
        return {};
    }

    EngineHeaps heaps{rdram};
    OtherAreas others;
};

} // namespace engine_fakes
