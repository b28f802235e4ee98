// Boot memory in two layers: the region table of large RDRAM blocks, and inside the top region
// the boot LIFO heap, whose saved tops form a mark stack growing down from the heap's base.
// Exhausted space and frees out of order stop the game.

#include "boot.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

// Region table: 40 entries of {first, last (inclusive), u16 kind, u16 in use}.
constexpr std::uint32_t regions = 0x8001A120u;
constexpr std::uint32_t region_size = 12;
constexpr std::uint32_t region_capacity = 40;
constexpr std::uint32_t region_count = 0x8001A300u;
constexpr std::uint32_t redirect_block = 0x8001A144u;  // entry 3's first address
constexpr std::uint32_t boot_data_start = 0x8001A138u; // entry 2's first address

constexpr std::uint32_t top_region_first = 0x80021930u; // also the boot heap's floor
constexpr std::uint32_t heap_limit_base = 0x80021E90u;

constexpr std::uint32_t mark_pointer = 0x80021EA0u;
constexpr std::uint32_t lowest_mark = 0x80021E48u;
constexpr std::uint32_t highest_top = 0x80021E9Cu;

constexpr std::uint16_t kind_after_overlay = 5, kind_top = 3, kind_frame_buffers = 2, kind_handed_out = 6;

struct Region {
    std::uint32_t first, last;
    std::uint16_t kind, in_use;
};

std::uint32_t region_address(std::uint32_t index) { return regions + region_size * index; }

Region load_region(const std::uint8_t* rdram, std::uint32_t index) {
    const std::uint32_t a = region_address(index);
    return {quarn::load_u32(rdram, a), quarn::load_u32(rdram, a + 4), quarn::load_u16(rdram, a + 8),
            quarn::load_u16(rdram, a + 10)};
}

void store_region(std::uint8_t* rdram, std::uint32_t index, const Region& r) {
    const std::uint32_t a = region_address(index);
    quarn::store_u32(rdram, a, r.first);
    quarn::store_u32(rdram, a + 4, r.last);
    quarn::store_u16(rdram, a + 8, r.kind);
    quarn::store_u16(rdram, a + 10, r.in_use);
}

std::uint32_t count(const std::uint8_t* rdram) { return quarn::load_u32(rdram, region_count); }
void set_count(std::uint8_t* rdram, std::uint32_t n) { quarn::store_u32(rdram, region_count, n); }

// Moves the entries from `from` to the end down by one place and clears the vacated last one.
void close_gap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t from) {
    const std::uint32_t n = count(rdram);
    if (from < n) {
        call_game(rdram, ctx, func_800161B4, region_address(from - 1), region_address(from), (n - from) * region_size);
    }
    store_region(rdram, n - 1, Region{});
    set_count(rdram, n - 1);
}

void fill_debug(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t first, std::uint32_t end) {
    call_game(rdram, ctx, func_80016220, first, 0xCC, end - first);
}

} // namespace

// Builds the region table (entries 4 to 6 after the boot data's entries 0 to 3) and fills the
// free memory with the debug pattern 0xCC.
void func_80002B60_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80016220, region_address(4), 0, region_size * (region_capacity - 4) + 4);
    const bool large = quarn::load_u32(rdram, memory_size) > 0x400000u;

    const Region after_overlay{0x801013C0u, 0x801014DFu, kind_after_overlay, 1};
    store_region(rdram, 4, after_overlay);

    const Region top{(large ? 0x807BF680u : 0x803D9300u) & ~63u, large ? 0x807FFFFFu : 0x803FFFFFu, kind_top, 1};
    store_region(rdram, 5, top);
    quarn::store_u32(rdram, heap_limit_base, top.first + 0x6000);
    quarn::store_u32(rdram, top_region_first, top.first);
    fill_debug(rdram, ctx, top.first, top.last);

    const std::uint32_t frames_first = (after_overlay.last + 1 + 63) & ~63u;
    const Region frames{frames_first, frames_first + (large ? 0x75300u : 0x41A00u) - 1, kind_frame_buffers, 1};
    store_region(rdram, 6, frames);
    fill_debug(rdram, ctx, frames.first, frames.last);
    quarn::store_u32(rdram, frame_base, frames.first);

    fill_debug(rdram, ctx, quarn::load_u32(rdram, boot_data_start), 0x803FFFFFu);
    if (large) fill_debug(rdram, ctx, 0x80400000u, 0x807FFFFFu);
    set_count(rdram, 7);
}

// Places the boot heap 0x800 bytes into the top region: the mark stack grows down from there.
void func_800025D8_body(std::uint8_t* rdram, CpuContext*) {
    const std::uint32_t base = quarn::load_u32(rdram, top_region_first) + 0x800;
    quarn::store_u32(rdram, heap_top, base);
    quarn::store_u32(rdram, mark_pointer, base);
    quarn::store_u32(rdram, lowest_mark, base);
}

// a0 = size: a region block (or, while the redirect byte is 1, entry 3's block whatever the size).
void func_80002EDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, region_redirect) == 1) return set_result(ctx, quarn::load_u32(rdram, redirect_block));
    func_80002E0C(rdram, ctx);
}

// a0 = size: appends a block after the last entry; released space inside the table is not
// handed out again. A full table, or too little room below the top region, stops the game.
void func_80002E0C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = (arg(ctx, 0) + 7) & ~7u;
    const std::uint32_t n = count(rdram);
    if (n >= region_capacity) return boot::game_stop(rdram, ctx);
    const std::uint32_t end = (load_region(rdram, n - 1).last + 1) & ~7u;
    const auto room = static_cast<std::int32_t>(quarn::load_u32(rdram, top_region_first) - end - 9);
    if (room < static_cast<std::int32_t>(size)) return boot::game_stop(rdram, ctx);
    const std::uint32_t start = end + 8;
    store_region(rdram, n, Region{start, start + size - 1, kind_handed_out, 1});
    set_count(rdram, n + 1);
    set_result(ctx, start);
}

// a0 = first address of a block: frees the entry that starts there and merges it with free
// neighbours; v0 = 1 when found, 0 otherwise.
void func_80002DA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    for (std::uint32_t i = count(rdram); i-- > 0;) {
        if (quarn::load_u32(rdram, region_address(i)) != address) continue;
        quarn::store_u16(rdram, region_address(i) + 10, 0);
        call_game(rdram, ctx, func_80002F18, i);
        return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// a0 = index of a freed entry: the last entry goes (with a free one before it); an inner one
// absorbs a free next entry and is absorbed by a free previous one.
void func_80002F18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t i = arg(ctx, 0);
    if (i + 1 == count(rdram)) {
        store_region(rdram, i, Region{});
        set_count(rdram, i);
        if (i > 0 && load_region(rdram, i - 1).in_use == 0) {
            store_region(rdram, i - 1, Region{});
            set_count(rdram, i - 1);
        }
        return;
    }
    Region self = load_region(rdram, i);
    if (const Region next = load_region(rdram, i + 1); next.in_use == 0) {
        self.last = next.last;
        store_region(rdram, i, self);
        close_gap(rdram, ctx, i + 2);
    }
    if (i > 0) {
        if (Region previous = load_region(rdram, i - 1); previous.in_use == 0) {
            previous.last = self.last;
            store_region(rdram, i - 1, previous);
            close_gap(rdram, ctx, i + 1);
        }
    }
}

// a0 = size, a1 = alignment (a power of two): a boot-heap block. The mark stack running into the
// heap's floor, or the top passing its limit, stops the game.
void func_80002414_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    const std::uint32_t alignment = arg(ctx, 1);
    const std::uint32_t mark = quarn::load_u32(rdram, mark_pointer) - 4;
    quarn::store_u32(rdram, mark_pointer, mark);
    if (mark < quarn::load_u32(rdram, lowest_mark)) quarn::store_u32(rdram, lowest_mark, mark);
    if (quarn::load_u32(rdram, lowest_mark) < quarn::load_u32(rdram, top_region_first)) {
        return boot::game_stop(rdram, ctx);
    }
    const std::uint32_t top = quarn::load_u32(rdram, heap_top);
    quarn::store_u32(rdram, mark, top);
    const std::uint32_t block = (top + alignment - 1) & ~(alignment - 1);
    const std::uint32_t new_top = block + size;
    quarn::store_u32(rdram, heap_top, new_top);
    if (new_top > quarn::load_u32(rdram, highest_top)) quarn::store_u32(rdram, highest_top, new_top);
    const std::uint32_t limit = quarn::load_u32(rdram, heap_limit_base) +
                                2 * quarn::load_u32(rdram, frame_width) * quarn::load_u32(rdram, frame_height);
    if (new_top > limit) return boot::game_stop(rdram, ctx);
    set_result(ctx, block);
}

// a0 = block: frees the most recent boot-heap block. Anything but that block (or an address in
// its alignment slack, up to 15 bytes past the saved top) stops the game.
void func_80002578_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = arg(ctx, 0);
    const std::uint32_t mark = quarn::load_u32(rdram, mark_pointer);
    const std::uint32_t saved = quarn::load_u32(rdram, mark);
    if (block < saved || block > saved + 15) return boot::game_stop(rdram, ctx);
    quarn::store_u32(rdram, mark_pointer, mark + 4);
    quarn::store_u32(rdram, heap_top, saved);
}

// a0 = value, a1 = alignment (a power of two): v0 = the value rounded up to it.
void func_80002400_body(std::uint8_t*, CpuContext* ctx) {
    const std::uint32_t alignment = arg(ctx, 1);
    set_result(ctx, (arg(ctx, 0) + alignment - 1) & ~(alignment - 1));
}
