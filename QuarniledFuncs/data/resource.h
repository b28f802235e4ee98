#pragma once
// What the resource cache and the unpacker share: the cache's globals, the resident layout of an
// animation resource (a 52-byte header and eleven sections) and the fatal reports of data that
// cannot be placed.

#include "records.h"

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::data::resource {

using namespace quarniled::globals;

// ---- cache globals ----
inline constexpr std::uint32_t slot_counts = 0x800C6FB4u, slot_sizes = 0x800C6FC0u, header_buffer = 0x800C6FB0u;
inline constexpr std::uint32_t index_base = 0x800C6FCCu;
inline constexpr std::uint32_t total_slots = 0x800E5B10u, block_start = 0x800E5004u;
inline constexpr std::uint32_t resource_count = 0x800EA334u, largest_unpacked = 0x800E7298u,
                               largest_packed = 0x800E538Cu;
inline constexpr std::uint32_t packed_staging = 0x800F4700u, slot_table = 0x800EFE80u, offset_table = 0x800F606Cu,
                               unpacked_staging = 0x800F6490u, index_entries = 0x800F5BE4u, variant_map = 0x800E3E00u,
                               chain_table = 0x800E73E4u, slot_memory = 0x800E7410u;
inline constexpr std::uint32_t ring_heads = 0x800E1106u, class_by_size = 0x800F6054u;
inline constexpr std::uint32_t current_header = 0x800F5C48u;

inline constexpr std::uint32_t class_count = 5;
// The class-by-size table ends where the offset table's pointer begins.
inline constexpr std::uint32_t class_by_size_entries = (offset_table - class_by_size) / 2;

// Cartridge tables that do not move with the index.
inline constexpr std::uint32_t cart_index_entries = 0x1A41C00u, cart_chain_table = 0x1A37350u;
inline constexpr std::uint32_t cart_descriptors = 0x1A28630u;

inline constexpr std::uint16_t none = 0xFFFF;
inline constexpr std::uint32_t stamp_built = 0xFFFFF000u;

// ResourceSlot (12 bytes).
namespace slot {
inline constexpr std::uint32_t size = 12;
inline constexpr std::uint32_t stamp = 0, resource = 4, memory_kb = 6, previous = 8, next = 10;
} // namespace slot
// ResourceIndexEntry (4 bytes) and ResourceChainEntry (12 bytes).
inline constexpr std::uint32_t entry_slot = 0, entry_class = 2;
inline constexpr std::uint32_t chain_size = 12, chain_threshold = 2, chain_next = 6;

// Fatal engine errors of data the cache cannot place (the codes stop the game).
enum CacheError : std::uint32_t {
    bad_resource_size = 20,  // a stored size that no size class holds
    resource_too_large = 21, // a resident form larger than its slot, or a read past a staging buffer
    bad_resource_id = 22,    // an id, slot, class or chain link outside its table
    bad_cache_layout = 23,   // a count or size class the set-up cannot lay out
};

[[noreturn]] inline void cache_fail(std::uint8_t* rdram, CpuContext* ctx, CacheError code) {
    fail(rdram, ctx, static_cast<EngineError>(code));
}

// ---- the resident form ----

// Header fields (halfwords).
namespace header {
inline constexpr std::uint32_t packed_size = 36, resident_size = 52;
inline constexpr std::uint32_t vectors = 0x02, rotations = 0x04, s3_count = 0x06, s4_count = 0x08, s7_per_track = 0x0A,
                               tracks = 0x0C, keys = 0x10, steps = 0x12, directions = 0x14, first_frame = 0x16,
                               end_frame = 0x18, s1_index = 0x1E, s2_index = 0x20, s11_count = 0x22, s1_start = 0x24,
                               s2_start = 0x26, s3_start = 0x28, s4_start = 0x2A, s5_start = 0x2C, s6_start = 0x2E,
                               s10_start = 0x30, s11_start = 0x32;
} // namespace header

inline constexpr std::uint32_t arenas = 0x800C6FD0u, arena_count = 12;
inline constexpr std::uint32_t arena_last = 0x0, arena_next = 0x4, arena_first = 0xC;

// Section pointers (element 0 of each section).
inline constexpr std::uint32_t section_globals[12] = {0,           0x800F6068u, 0x800E3DFCu, 0x800EFCE8u,
                                                      0x800F634Cu, 0x800E3E48u, 0x800EF6A8u, 0x800F5C00u,
                                                      0x800F46E0u, 0x800F4B98u, 0x800E3DF8u, 0x800E73C0u};
inline constexpr std::uint32_t element_sizes[12] = {52, 12, 8, 4, 4, 10, 16, 2, 2, 36, 12, 8};

// Where each section of a resource lies, worked out from its header's counts and starts.
struct Layout {
    std::uint32_t base[12];  // element 0 of each section (base[0] = the resource's memory)
    std::uint32_t start[12]; // the resource's first index in each
    std::uint32_t end;       // the first byte past the resource
    std::int32_t frames;     // end frame − first frame
};

inline std::uint32_t align4(std::uint32_t a) { return (a + 3) & ~3u; }

// The layout of the resource whose header (at `h`, packed or resident: the counts are the same)
// starts at index `header_index` in memory `dest`. The S7, S8 and S9 starts are those the arenas
// hand out after a reset (their first indexes); the others are given.
inline Layout layout(const std::uint8_t* rdram, std::uint32_t dest, std::uint32_t h,
                     const std::uint32_t (&starts)[12]) {
    using quarn::load_u16;
    Layout l{};
    for (int k = 0; k < 12; ++k) l.start[k] = starts[k];
    l.frames = static_cast<std::int32_t>(load_u16(rdram, h + header::end_frame)) -
               static_cast<std::int32_t>(load_u16(rdram, h + header::first_frame));
    const std::uint32_t frames = l.frames > 0 ? static_cast<std::uint32_t>(l.frames) : 0;
    const std::uint32_t tracks = load_u16(rdram, h + header::tracks);
    const std::uint32_t counts[12] = {1,
                                      load_u16(rdram, h + header::vectors),
                                      load_u16(rdram, h + header::rotations),
                                      load_u16(rdram, h + header::s3_count),
                                      load_u16(rdram, h + header::s4_count),
                                      frames,
                                      tracks,
                                      load_u16(rdram, h + header::s7_per_track) * tracks,
                                      frames * tracks,
                                      load_u16(rdram, h + header::keys),
                                      load_u16(rdram, h + header::steps),
                                      load_u16(rdram, h + header::s11_count)};
    l.base[0] = dest;
    std::uint32_t at = dest + 0x34;
    for (int k = 1; k < 12; ++k) {
        if (k == 6 || k == 10 || k == 11) at = align4(at);
        if (k == 9 && (at & 3) != 0) at += 2;
        l.base[k] = at;
        at += element_sizes[k] * (l.start[k] + counts[k]);
    }
    const std::uint32_t header_end = dest + element_sizes[0] * (l.start[0] + 1);
    l.end = at > header_end ? at : header_end;
    return l;
}

// The first index of each arena, as the game's data sets it.
inline void arena_firsts(const std::uint8_t* rdram, std::uint32_t (&out)[12]) {
    for (std::uint32_t k = 0; k < arena_count; ++k) out[k] = quarn::load_u32(rdram, arenas + 16 * k + arena_first);
}

// The starts a resident header records, with the arena firsts for the sections it does not.
inline void resident_starts(const std::uint8_t* rdram, std::uint32_t h, std::uint32_t (&out)[12]) {
    arena_firsts(rdram, out);
    const std::uint32_t fields[12] = {0,
                                      header::s1_start,
                                      header::s2_start,
                                      header::s3_start,
                                      header::s4_start,
                                      header::s5_start,
                                      header::s6_start,
                                      0,
                                      0,
                                      0,
                                      header::s10_start,
                                      header::s11_start};
    for (int k = 1; k < 12; ++k)
        if (fields[k] != 0) out[k] = quarn::load_u16(rdram, h + fields[k]);
}

// The header of the resource block of clip data `d` that covers `frame`, made resident and
// current (func_8003BC8C then func_8003B078); 0 for clip data without a resource (id 0xFFFF). A
// frame beyond the end of the variant chain takes the variant the map already holds.
inline std::uint32_t frame_block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t frame) {
    constexpr std::uint32_t clip_resource = 0x18;
    const std::uint32_t id = quarn::load_u16(rdram, d + clip_resource);
    if (id == none) return 0;
    std::uint32_t variant = call_game(rdram, ctx, func_8003BC8C, id, frame & 0xFFFF);
    if (variant == none) variant = quarn::load_u16(rdram, quarn::load_u32(rdram, variant_map) + 2 * id);
    return call_game(rdram, ctx, func_8003B078, variant);
}

// Poses the channel nodes of channel table `channels` (20-byte entries: +0x00 the channel's
// SceneNode, +0x10 non-zero = not driven) for `frame` of clip data `d`: each track of the resource
// in force at that frame builds its channel node's local transform from the key in force and the
// next one. A track whose channel number is not below `table_size` is skipped (callers that know
// the table's size pass it).
void pose_tracks(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t frame, std::uint32_t channels,
                 std::uint32_t table_size = 0xFFFF);

inline void publish(std::uint8_t* rdram, const Layout& l) {
    quarn::store_u32(rdram, current_header, l.base[0]);
    for (int k = 1; k < 12; ++k) quarn::store_u32(rdram, section_globals[k], l.base[k]);
}

} // namespace quarniled::data::resource
