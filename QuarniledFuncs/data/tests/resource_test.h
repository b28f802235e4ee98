#pragma once
// A test of the resource cache: a synthetic big-endian cartridge image (resource index, offset
// table, index entries, chain table, descriptor records, raw and Yay0-packed resources), the
// cartridge DMA as a fake that copies from it and counts its calls, the Yay0 decoder as a fake
// over the harness's reference decoder, the boot heap and the component memory as bump heaps,
// and the size classes planted in game data.

#include "records_test.h"

#include "harness/fakes.h"
#include "quarniled/globals.h"

#include <cstdint>
#include <vector>

namespace resource_test {

using records_test::u32;

inline constexpr std::uint32_t index_base = 0x01000000u;
inline constexpr std::uint32_t cart_entries = 0x1A41C00u, cart_chains = 0x1A37350u, cart_descriptors = 0x1A28630u;

// Cache globals the tests read.
inline constexpr std::uint32_t total_slots = 0x800E5B10u, block_start = 0x800E5004u, resource_count = 0x800EA334u;
inline constexpr std::uint32_t slot_table = 0x800EFE80u, offset_table = 0x800F606Cu, unpacked_staging = 0x800F6490u,
                               index_entries = 0x800F5BE4u, variant_map = 0x800E3E00u, chain_table = 0x800E73E4u,
                               slot_memory = 0x800E7410u, packed_staging = 0x800F4700u;
using quarniled::globals::game_frame_counter;
inline constexpr std::uint32_t ring_heads = 0x800E1106u, class_by_size = 0x800F6054u;
inline constexpr std::uint32_t current_header = 0x800F5C48u;

struct Chain {
    std::uint16_t threshold, next;
};

struct CartResource {
    std::vector<std::uint8_t> data; // the unpacked form
    bool packed = false;
    std::uint16_t stored_size = 0; // 0: the size of the data
    Chain chain{0xFFFF, 0xFFFF};
};

// A packed animation resource with no sections: its header only, tagged in its first halfword.
std::vector<std::uint8_t> header_only(std::uint16_t tag);

class Cartridge {
public:
    explicit Cartridge(std::uint8_t* rdram);
    Cartridge(const Cartridge&) = delete;
    Cartridge& operator=(const Cartridge&) = delete;

    // Writes the index and every table for these resources.
    void build(const std::vector<CartResource>& resources);
    void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    void put_u16(std::uint32_t address, std::uint16_t v);
    void put_u32(std::uint32_t address, std::uint32_t v);

    // DMA calls whose cartridge range starts at `start`.
    std::size_t reads_at(std::uint32_t start) const;
    std::uint32_t resource_start(std::uint32_t id) const { return index_base + offsets_.at(id); }

    harness::FakeFunction dma;
    harness::FakeFunction decoder;

private:
    std::uint8_t* rdram_;
    std::vector<std::uint8_t> rom_;
    std::vector<std::uint32_t> offsets_;
};

// The boot LIFO heap and the component's zeroed memory as bump heaps.
class Heaps {
public:
    static constexpr std::uint32_t boot_base = 0x80700000u, component_base = 0x81000000u;
    explicit Heaps(std::uint8_t* rdram);

    std::vector<std::uint32_t> component_sizes;
    std::vector<std::uint32_t> component_blocks;
    std::vector<std::uint32_t> boot_frees;

private:
    std::uint32_t boot_next_ = boot_base, component_next_ = component_base;
    harness::FakeFunction boot_allocate_, boot_free_, component_allocate_;
};

class CacheTest : public records_test::RecordsTest {
protected:
    CacheTest();

    // Slot counts and sizes (KB) of the five classes, and the console's memory size.
    void classes(std::initializer_list<std::uint16_t> counts, std::initializer_list<std::uint16_t> kb);
    void memory_mb(std::uint32_t mb) { quarn::store_u32(rdram, 0x80000318u, mb * 0x100000u); }
    void set_up() { call(func_8003AB08); }
    void not_resident() { call(func_8003B3B0); }
    std::uint32_t look_up(std::uint32_t id) { return call(func_8003B078, {.a0 = id}).v0_u32(); }

    std::uint16_t half(std::uint32_t address) const { return quarn::load_u16(rdram, address); }
    std::uint32_t slot(std::uint32_t s) const { return word(slot_table) + 12 * s; }
    std::uint16_t slot_of(std::uint32_t id) const { return half(word(index_entries) + 4 * id); }
    std::uint16_t class_of(std::uint32_t id) const { return half(word(index_entries) + 4 * id + 2); }
    // The ring of class c from its head, following the next links.
    std::vector<std::uint32_t> ring(std::uint32_t c) const;

    Heaps memory{rdram};
    Cartridge cart{rdram};
};

} // namespace resource_test
