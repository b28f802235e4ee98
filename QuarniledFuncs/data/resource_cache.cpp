// The resource cache of animation resources: set up once per level start from the cartridge's
// resource index (the index tables and the slot memory carved out of one zeroed block, five size
// classes of slots, each a ring ordered by use), the look-up that loads a missing resource into
// the least recently used slot of its class and stamps a resident one, the variant chains and the
// fill of a clip's data from its descriptor record.
//
// The index and the packed resources may come from a mod: every size, count, id and link read
// from them is checked before it sizes a copy or indexes a table, and one that cannot be placed
// is a fatal engine error.

#include "resource.h"

#include <algorithm>

using namespace quarniled::data;
using namespace quarniled::data::resource;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t increments[class_count] = {200, 64, 80, 112, 144};
constexpr std::uint32_t chain_cartridge_bytes = cart_index_entries - cart_chain_table; // 43,184

std::uint32_t align16(std::uint32_t v) { return (v + 15) & ~15u; }

std::uint32_t stored_count(const std::uint8_t* rdram, std::uint32_t c) { return load_u16(rdram, slot_counts + 2 * c); }
std::uint32_t class_kb(const std::uint8_t* rdram, std::uint32_t c) { return load_u16(rdram, slot_sizes + 2 * c); }

// The slot counts of this run: the stored ones, grown on an 8 MB console. They are kept in
// locals, never written back, so that every level start lays the cache out the same way.
void slot_counts_now(const std::uint8_t* rdram, std::uint32_t (&counts)[class_count]) {
    const bool expanded = load_u32(rdram, memory_size) > 0x400000u;
    for (std::uint32_t c = 0; c < class_count; ++c) counts[c] = stored_count(rdram, c) + (expanded ? increments[c] : 0);
}

void dma(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t start, std::uint32_t end, std::uint32_t dest) {
    call_game(rdram, ctx, func_800026D8, start, end, dest, 0);
}

std::uint32_t slot_address(const std::uint8_t* rdram, std::uint32_t s) {
    return load_u32(rdram, slot_table) + slot::size * s;
}
std::uint16_t slot_field(const std::uint8_t* rdram, std::uint32_t s, std::uint32_t field) {
    return load_u16(rdram, slot_address(rdram, s) + field);
}
void set_slot_field(std::uint8_t* rdram, std::uint32_t s, std::uint32_t field, std::uint32_t v) {
    store_u16(rdram, slot_address(rdram, s) + field, static_cast<std::uint16_t>(v));
}
std::int32_t stamp_of(const std::uint8_t* rdram, std::uint32_t s) {
    return static_cast<std::int32_t>(load_u32(rdram, slot_address(rdram, s) + slot::stamp));
}

std::uint32_t entry_address(const std::uint8_t* rdram, std::uint32_t id) {
    return load_u32(rdram, index_entries) + 4 * id;
}

// The id of a call, checked against the number of resources.
std::uint32_t checked_id(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id) {
    id &= 0xFFFF;
    if (id >= load_u32(rdram, resource_count)) cache_fail(rdram, ctx, bad_resource_id);
    return id;
}
std::uint32_t checked_slot(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t s) {
    if (s >= load_u32(rdram, total_slots)) cache_fail(rdram, ctx, bad_resource_id);
    return s;
}

} // namespace

// Builds the cache, then the engine's sine table.
void func_8003DC4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8003AB08);
    call_game(rdram, ctx, func_80042510);
}

// v0 = a0 rounded up to a multiple of 16.
void func_8003AA00_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, align16(arg(ctx, 0))); }

// Lays the tables out from the block start (0 in the sizing pass), each at the previous end
// rounded up to 16; the end of the last is the slot memory.
void func_8003AA24_body(std::uint8_t* rdram, CpuContext*) {
    const std::uint32_t n = load_u32(rdram, resource_count);
    const struct {
        std::uint32_t global, size;
    } tables[] = {
        {slot_table, load_u32(rdram, total_slots) * slot::size},
        {offset_table, 4 + 4 * n},
        {unpacked_staging, load_u32(rdram, largest_unpacked)},
        {index_entries, 4 * n},
        {variant_map, 2 * n},
        {chain_table, chain_size * n},
    };
    std::uint32_t at = load_u32(rdram, block_start);
    for (const auto& t : tables) {
        at = align16(at);
        store_u32(rdram, t.global, at);
        at += t.size;
    }
    store_u32(rdram, slot_memory, at);
}

// The whole set-up at a level start.
void func_8003AB08_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t counts[class_count];
    slot_counts_now(rdram, counts);

    // Class by size: entry k names the smallest class whose slots hold k + 1 KB.
    std::uint32_t largest_kb = 0;
    for (std::uint32_t c = 0; c < class_count; ++c) largest_kb = std::max(largest_kb, class_kb(rdram, c));
    if (largest_kb > class_by_size_entries) cache_fail(rdram, ctx, bad_cache_layout);
    std::uint32_t previous_kb = 0;
    for (std::uint32_t c = 0; c < class_count; ++c) {
        const std::uint32_t kb = class_kb(rdram, c);
        for (std::uint32_t k = previous_kb; k < kb; ++k)
            store_u16(rdram, class_by_size + 2 * k, static_cast<std::uint16_t>(c));
        previous_kb = std::max(previous_kb, kb);
    }
    std::uint32_t total = 0;
    for (std::uint32_t c : counts) total += c;
    if (total > 0xFFFF) cache_fail(rdram, ctx, bad_cache_layout);
    store_u32(rdram, total_slots, total);

    // The index header, through a temporary block on the boot heap.
    const std::uint32_t buffer_size = load_u16(rdram, header_buffer) * 4 + 4;
    if (buffer_size < 12) cache_fail(rdram, ctx, bad_cache_layout);
    const std::uint32_t temporary = call_game(rdram, ctx, func_80002414, buffer_size, 16);
    store_u32(rdram, block_start, temporary);
    const std::uint32_t aligned = call_game(rdram, ctx, func_8003AA00, temporary);
    store_u32(rdram, offset_table, aligned);
    const std::uint32_t base = load_u32(rdram, index_base);
    dma(rdram, ctx, base, base + 12, aligned);
    const std::uint32_t n = load_u32(rdram, aligned);
    // Ids are halfwords and 0xFFFF marks "none": no more resources than that can be named.
    if (n >= none) cache_fail(rdram, ctx, bad_cache_layout);
    store_u32(rdram, resource_count, n);
    store_u32(rdram, largest_unpacked, load_u32(rdram, aligned + 4));
    store_u32(rdram, largest_packed, load_u32(rdram, aligned + 8));
    call_game(rdram, ctx, func_80002578, temporary);

    const std::uint32_t packed = call_game(rdram, ctx, func_8008AD94, load_u32(rdram, largest_packed) + 16);
    store_u32(rdram, packed_staging, align16(packed));

    store_u32(rdram, block_start, 0);
    call_game(rdram, ctx, func_8003AA24);
    std::uint64_t slot_bytes = 0;
    for (std::uint32_t c = 0; c < class_count; ++c) slot_bytes += std::uint64_t{counts[c]} * class_kb(rdram, c) * 1024;
    const std::uint64_t block_size = std::uint64_t{load_u32(rdram, slot_memory)} + slot_bytes + 16;
    if (block_size > 0xFFFFFFFFull) cache_fail(rdram, ctx, bad_cache_layout);
    store_u32(rdram, block_start, call_game(rdram, ctx, func_8008AD94, static_cast<std::uint32_t>(block_size)));
    call_game(rdram, ctx, func_8003AA24);

    for (std::uint32_t id = 0; id < n; ++id)
        store_u16(rdram, load_u32(rdram, variant_map) + 2 * id, static_cast<std::uint16_t>(id));

    // Slots: each class a ring in index order; a class without slots gets no ring.
    std::uint32_t i = 0, kb_offset = 0;
    for (std::uint32_t c = 0; c < class_count; ++c) {
        const std::uint32_t first = i;
        store_u16(rdram, ring_heads + 2 * c, counts[c] != 0 ? static_cast<std::uint16_t>(i) : none);
        for (std::uint32_t k = 0; k < counts[c]; ++k, ++i) {
            if (kb_offset > 0xFFFF) cache_fail(rdram, ctx, bad_cache_layout);
            store_u32(rdram, slot_address(rdram, i) + slot::stamp, stamp_built);
            set_slot_field(rdram, i, slot::resource, none);
            set_slot_field(rdram, i, slot::memory_kb, kb_offset);
            set_slot_field(rdram, i, slot::previous, i - 1);
            set_slot_field(rdram, i, slot::next, i + 1);
            kb_offset += class_kb(rdram, c);
        }
        if (counts[c] == 0) continue;
        set_slot_field(rdram, first, slot::previous, i - 1);
        set_slot_field(rdram, i - 1, slot::next, first);
    }

    dma(rdram, ctx, base + 0x10, base + 0x14 + 4 * n, load_u32(rdram, offset_table));

    const std::uint32_t entries = load_u32(rdram, index_entries);
    dma(rdram, ctx, cart_index_entries, cart_index_entries + 4 * n, entries);
    for (std::uint32_t id = 0; id < n; ++id) {
        const std::uint32_t size = load_u16(rdram, entries + 4 * id + entry_class);
        const std::uint32_t kb = (size & 0x3FF) == 0 ? (size >> 10) - 1 : size >> 10;
        // A size of 0 or beyond the largest class has no class-by-size entry.
        if (size == 0 || kb >= largest_kb) cache_fail(rdram, ctx, bad_resource_size);
        store_u16(rdram, entries + 4 * id + entry_class, load_u16(rdram, class_by_size + 2 * kb));
    }

    // The chain table's cartridge range is fixed; its room is 12 bytes per resource.
    dma(rdram, ctx, cart_chain_table, cart_chain_table + std::min(chain_cartridge_bytes, chain_size * n),
        load_u32(rdram, chain_table));
}

// Marks every resource not resident, from the cartridge's resource count.
void func_8003B3B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t temporary = call_game(rdram, ctx, func_80002414, 4, 16);
    const std::uint32_t base = load_u32(rdram, index_base);
    dma(rdram, ctx, base, base + 4, temporary);
    const std::uint32_t n = load_u32(rdram, temporary);
    call_game(rdram, ctx, func_80002578, temporary);
    if (n > load_u32(rdram, resource_count)) cache_fail(rdram, ctx, bad_resource_id);
    for (std::uint32_t id = 0; id < n; ++id) store_u16(rdram, entry_address(rdram, id) + entry_slot, none);
}

// Reads resource a0 into the unpacked staging buffer (through the packed one and the Yay0
// decoder when packed); v0 = the unpacked staging buffer.
void func_8003A900_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = checked_id(rdram, ctx, arg(ctx, 0));
    const std::uint32_t table = load_u32(rdram, offset_table), base = load_u32(rdram, index_base);
    const std::uint32_t first = load_u32(rdram, table + 4 * id), next = load_u32(rdram, table + 4 * id + 4);
    const std::uint32_t start = first & 0x7FFFFFFFu, end = next & 0x7FFFFFFFu;
    const std::uint32_t unpacked = load_u32(rdram, unpacked_staging);
    const bool is_packed = (first & 0x80000000u) != 0;
    if (end < start || end - start > load_u32(rdram, is_packed ? largest_packed : largest_unpacked))
        cache_fail(rdram, ctx, resource_too_large);
    if (!is_packed) {
        dma(rdram, ctx, base + start, base + end, unpacked);
        return set_result(ctx, unpacked);
    }
    const std::uint32_t staging = load_u32(rdram, packed_staging);
    dma(rdram, ctx, base + start, base + end, staging);
    if (end - start < 16 || load_u32(rdram, staging + 4) > load_u32(rdram, largest_unpacked))
        cache_fail(rdram, ctx, resource_too_large);
    call_game(rdram, ctx, func_80003500, staging, unpacked);
    set_result(ctx, unpacked);
}

// Reads descriptor record a0 (16 bits) into the unpacked staging buffer; v0 = the buffer.
void func_8003A9B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0) & 0xFFFF, buffer = load_u32(rdram, unpacked_staging);
    dma(rdram, ctx, cart_descriptors + 32 * k, cart_descriptors + 32 * k + 32, buffer);
    set_result(ctx, buffer);
}

// Marks resident resource a0 used with stamp a1 and moves its slot up its class ring past every
// older stamp; it stops behind the first more recent slot whose stamp is not older.
void func_8003AF2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = checked_id(rdram, ctx, arg(ctx, 0));
    const std::int32_t stamp = static_cast<std::int32_t>(arg(ctx, 1));
    const std::uint32_t entry = entry_address(rdram, id);
    const std::uint32_t s = checked_slot(rdram, ctx, load_u16(rdram, entry + entry_slot));
    const std::uint32_t c = load_u16(rdram, entry + entry_class);
    if (c >= class_count) cache_fail(rdram, ctx, bad_resource_id);
    store_u32(rdram, slot_address(rdram, s) + slot::stamp, static_cast<std::uint32_t>(stamp));
    const std::uint32_t head = load_u16(rdram, ring_heads + 2 * c);
    if (s == head) return;

    const auto link = [&](std::uint32_t from, std::uint32_t field) {
        return checked_slot(rdram, ctx, slot_field(rdram, from, field));
    };
    const std::uint32_t limit = load_u32(rdram, total_slots);
    if (stamp_of(rdram, link(s, slot::previous)) < stamp) {
        for (std::uint32_t steps = 0; link(s, slot::next) != head; ++steps) {
            if (steps > limit) cache_fail(rdram, ctx, bad_resource_id); // the ring links are broken
            const std::uint32_t p = link(s, slot::previous), pp = link(p, slot::previous), n = link(s, slot::next);
            set_slot_field(rdram, pp, slot::next, s);
            set_slot_field(rdram, s, slot::previous, pp);
            set_slot_field(rdram, s, slot::next, p);
            set_slot_field(rdram, p, slot::previous, s);
            set_slot_field(rdram, p, slot::next, n);
            set_slot_field(rdram, n, slot::previous, p);
            if (!(stamp_of(rdram, pp) < stamp)) break;
        }
    }
    if (link(s, slot::next) == head) store_u16(rdram, ring_heads + 2 * c, static_cast<std::uint16_t>(s));
}

// v0 = the address of resource a0 in memory, now the current resource: a missing one is read and
// unpacked into the least recently used slot of its class, a resident one is stamped.
void func_8003B078_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = checked_id(rdram, ctx, arg(ctx, 0));
    const std::uint32_t entry = entry_address(rdram, id);
    const std::uint32_t stamp = load_u32(rdram, game_frame_counter);
    const std::uint32_t c = load_u16(rdram, entry + entry_class);
    if (c >= class_count || load_u16(rdram, ring_heads + 2 * c) == none) cache_fail(rdram, ctx, bad_resource_id);
    const std::uint32_t memory_base = load_u32(rdram, slot_memory);

    if (load_u16(rdram, entry + entry_slot) == none) {
        const std::uint32_t head = checked_slot(rdram, ctx, load_u16(rdram, ring_heads + 2 * c));
        const std::uint32_t victim = checked_slot(rdram, ctx, slot_field(rdram, head, slot::previous));
        const std::uint32_t held = slot_field(rdram, victim, slot::resource);
        if (held != none) store_u16(rdram, entry_address(rdram, checked_id(rdram, ctx, held)) + entry_slot, none);
        store_u16(rdram, entry + entry_slot, static_cast<std::uint16_t>(victim));
        set_slot_field(rdram, victim, slot::resource, id);
        store_u32(rdram, slot_address(rdram, victim) + slot::stamp, stamp);
        store_u16(rdram, ring_heads + 2 * c, static_cast<std::uint16_t>(victim));
        const std::uint32_t data = call_game(rdram, ctx, func_8003A900, id);
        const std::uint32_t memory = memory_base + 1024 * slot_field(rdram, victim, slot::memory_kb);
        call_game(rdram, ctx, func_8003D968, memory, data, class_kb(rdram, c) * 1024);
    } else {
        call_game(rdram, ctx, func_8003AF2C, id, stamp);
        const std::uint32_t s = checked_slot(rdram, ctx, load_u16(rdram, entry + entry_slot));
        const std::uint32_t memory = memory_base + 1024 * slot_field(rdram, s, slot::memory_kb);
        std::uint32_t starts[12];
        arena_firsts(rdram, starts);
        const std::uint32_t h = memory + header::resident_size * starts[0];
        resident_starts(rdram, h, starts);
        publish(rdram, layout(rdram, memory, h, starts));
    }
    set_result(ctx, load_u32(rdram, current_header));
}

// v0 = the variant of resource a0 for value a1 (16 bits): the first entry of its chain whose
// threshold is above the value, recorded in the variant map; 0xFFFF when the chain ends first,
// leaving the map as it was.
void func_8003BC8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = checked_id(rdram, ctx, arg(ctx, 0)), value = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t chains = load_u32(rdram, chain_table), n = load_u32(rdram, resource_count);
    std::uint32_t e = id;
    for (std::uint32_t steps = 0; load_u16(rdram, chains + chain_size * e + chain_threshold) <= value; ++steps) {
        e = load_u16(rdram, chains + chain_size * e + chain_next);
        if (e == none) return set_result(ctx, none);
        if (e >= n || steps >= n) cache_fail(rdram, ctx, bad_resource_id); // a link outside the table, or a cycle
    }
    store_u16(rdram, load_u32(rdram, variant_map) + 2 * id, static_cast<std::uint16_t>(e));
    set_result(ctx, e);
}

// Fills clip data a0 from its descriptor record (index at +0x18).
void func_8003BEE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t clip = arg(ctx, 0);
    const std::uint32_t record = call_game(rdram, ctx, func_8003A9B4, load_u16(rdram, clip + 0x18));
    store_u16(rdram, clip + 0x00, load_u16(rdram, record + 0x00));
    store_u8(rdram, clip + 0x02, static_cast<std::uint8_t>(load_u16(rdram, record + 0x02)));
    store_u8(rdram, clip + 0x03, static_cast<std::uint8_t>(load_u16(rdram, record + 0x04)));
    const std::uint8_t markers = static_cast<std::uint8_t>(load_u16(rdram, record + 0x06));
    store_u8(rdram, clip + 0x1A, markers);
    bool zero = true;
    for (std::uint32_t i = 0; i < 3; ++i) zero = zero && load_f32(rdram, record + 0x0C + 4 * i) == 0.0f;
    for (std::uint32_t i = 0; i < 12; i += 4)
        store_u32(rdram, clip + 0x08 + i, zero ? 0 : load_u32(rdram, record + 0x0C + i));
    store_u32(rdram, clip + 0x04, markers == 0 ? 0 : 0xCCCCCCCCu);
    store_u32(rdram, clip + 0x14, load_u16(rdram, record + 0x08) == 0 ? 0 : 0xCCCCCCCCu);
}
