// Unpacking of an animation resource from its packed form (a 36-byte header and its sections
// front to back) into the resident form in its slot: a 52-byte header and eleven sections placed
// through twelve index arenas, with cross-references rebased, tracks and steps widened, keys
// expanded with their positions, lengths and the angles to the next key, and a per-frame table of
// the key in force on each track.
//
// The resident form is worked out from the packed header before anything is written: one that
// would not fit its slot, or counts that disagree with the packed data, stop the game with an
// engine error instead of spilling into the next slots.

#include "resource.h"

#include <algorithm>

using namespace quarniled::data;
using namespace quarniled::data::resource;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::store_u16;
using quarn::store_u32;

namespace {

// Both words live in game memory because the section functions run as separate game calls and
// share no C++ state. func_8003D968_body sets the cursor, func_8003C6D0_body sets the header
// address, and the later sections depend on both.
constexpr std::uint32_t source_cursor = 0x800CE050u, header_address = 0x800CE080u;
constexpr std::uint32_t s1_start_now = 0x800CE16Cu, s2_start_now = 0x800CE16Eu, s3_start_now = 0x800CE170u;
// Work areas of func_8003CE10_body. The previous_* rotations must outlive one pass of its key
// loop, since a key's angles can be worked out only once the next key is unpacked.
constexpr std::uint32_t matrix_1 = 0x800CE0B4u, matrix_2 = 0x800CE0D8u, scratch = 0x800CE0FCu;
constexpr std::uint32_t previous_q1 = 0x800CE120u, previous_q2 = 0x800CE130u;
constexpr std::uint32_t current_q1 = 0x800CE140u, current_q2 = 0x800CE150u, scratch_vector = 0x800CE160u;

// Bytes per packed element, which differ from the resident sizes: S5 shrinks from 12 to 10, tracks
// grow from 8 to 16, keys from 14 to 36 and steps from 8 to 12. The packed sizes move the source
// cursor, the resident ones the output address.
constexpr std::uint32_t packed_s5 = 12, packed_track = 8, packed_key = 14, packed_step = 8;

enum UnpackError : std::uint32_t { bad_resource_data = 24 };

std::uint32_t h(const std::uint8_t* rdram) { return load_u32(rdram, header_address); }
std::uint32_t field(const std::uint8_t* rdram, std::uint32_t f) { return load_u16(rdram, h(rdram) + f); }
// Only the low 16 bits of v are kept, as header fields are halfwords.
void set_field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t v) {
    store_u16(rdram, h(rdram) + f, static_cast<std::uint16_t>(v));
}
// Reads, adds and writes back, so a rebase through it must run once per unpack; a second run would
// add the section start twice.
void add_to_field(std::uint8_t* rdram, std::uint32_t f, std::uint32_t v) { set_field(rdram, f, field(rdram, f) + v); }
std::uint32_t base(const std::uint8_t* rdram, int section) { return load_u32(rdram, section_globals[section]); }

// Returns the index from before the arena moved on: with the next index at 40, taking 5 returns 40
// and leaves 45. It is an element index, which callers scale by the resident element size.
std::uint32_t take(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t arena, std::uint32_t n) {
    return call_game(rdram, ctx, func_8003DC10, arena, n);
}

// The source cursor: reads advance it.
std::uint32_t source(const std::uint8_t* rdram) { return load_u32(rdram, source_cursor); }
void advance(std::uint8_t* rdram, std::uint32_t bytes) { store_u32(rdram, source_cursor, source(rdram) + bytes); }
// Rounds the absolute address, whereas packed_extent rounds an offset from the resource's start.
// The two agree when the packed resource starts on a multiple of 4.
void align_source(std::uint8_t* rdram) { store_u32(rdram, source_cursor, align4(source(rdram))); }
// Leaves the cursor where it is. The loops read an element's halfwords at fixed offsets and then
// advance once by its packed size, which also skips packed bytes that have no resident place.
std::uint32_t read_u16(std::uint8_t* rdram, std::uint32_t offset = 0) {
    return load_u16(rdram, source(rdram) + offset);
}

// A section copied as it is: `count` elements of `size` bytes at its start.
void copy_section(std::uint8_t* rdram, CpuContext* ctx, int section, std::uint32_t count, std::uint32_t size,
                  std::uint32_t start_field) {
    const std::uint32_t start = take(rdram, ctx, static_cast<std::uint32_t>(section), count);
    set_field(rdram, start_field, start);
    // The start index becomes a byte offset here: 3 elements of 12 bytes at start 100 land 1200
    // bytes past the section base and take 36 bytes.
    quarn::copy_within_rdram(rdram, base(rdram, section) + size * start, source(rdram), size * count);
    advance(rdram, size * count);
}

// The marker for "no reference" has to survive the rebase. With start 100, index 3 becomes 103,
// but 0xFFFF + 100 stored as a halfword would be 99, which looks like a real index.
std::uint32_t rebased(std::uint32_t index, std::uint32_t start) { return index == none ? none : index + start; }

// The end frame is exclusive: frames 10 to 34 make 24. The subtraction is signed so that a header
// whose end precedes its first frame gives a negative count that can be rejected. It works on the
// packed and the resident header alike, since the packed bytes are copied to the front of the
// resident one.
std::int32_t frame_count(const std::uint8_t* rdram, std::uint32_t header) {
    return static_cast<std::int32_t>(load_u16(rdram, header + header::end_frame)) -
           static_cast<std::int32_t>(load_u16(rdram, header + header::first_frame));
}

// The packed bytes a resource takes, and its keys over all tracks, from its packed header at `p`.
struct PackedExtent {
    // 64 bits wide because the S7 term alone, twice the product of two 16-bit counts, can pass 32
    // bits, and a wrapped sum could slip under the size limit.
    std::uint64_t bytes;
    // Fits 32 bits: at most 65535 tracks of 65535 keys each sum to 4294836225.
    std::uint32_t keys;
};
PackedExtent packed_extent(const std::uint8_t* rdram, std::uint32_t p) {
    // A negative count is taken as 0 so that the walk still gives a defined offset;
    // func_8003D968_body rejects such a header afterwards.
    const std::uint32_t frames = static_cast<std::uint32_t>(std::max(frame_count(rdram, p), 0));
    const std::uint32_t tracks = load_u16(rdram, p + header::tracks);
    // Offset from p of the first packed track, past the header and S1 to S5. The tracks have to be
    // located first because the key total is found by adding up their own counts.
    std::uint64_t at = header::packed_size + 12ull * load_u16(rdram, p + header::vectors) +
                       8ull * load_u16(rdram, p + header::rotations) + 4ull * load_u16(rdram, p + header::s3_count) +
                       4ull * load_u16(rdram, p + header::s4_count) + std::uint64_t{packed_s5} * frames;
    std::uint32_t keys = 0;
    for (std::uint32_t t = 0; t < tracks; ++t)
        keys += load_u16(rdram, p + static_cast<std::uint32_t>(at) + packed_track * t);
    // S7 takes one halfword per entry. S8 adds nothing, because the frame table is built during
    // unpacking and has no packed bytes.
    at += std::uint64_t{packed_track} * tracks + 2ull * load_u16(rdram, p + header::s7_per_track) * tracks +
          std::uint64_t{packed_key} * keys;
    // Follows the alignment in func_8003D85C_body: S7 entries and 14-byte keys can end two bytes
    // off a multiple of 4, so an offset of 1234 becomes 1236.
    at = (at + 3) & ~3ull;
    at += std::uint64_t{packed_step} * load_u16(rdram, p + header::steps);
    // Matches the alignment in func_8003D794_body. Steps are 8 bytes each, so an offset aligned
    // before them is still aligned here.
    at = (at + 3) & ~3ull;
    at += 8ull * load_u16(rdram, p + header::s11_count);
    return {at, keys};
}

using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

// The comparison is exact, with w in the fourth float. A rotation that is merely close to
// identity, or has w = -1, counts as not identity and takes the general matrix route in
// func_8003CE10_body.
bool is_identity(const std::uint8_t* rdram, std::uint32_t q) {
    return load_f32(rdram, q) == 0.0f && load_f32(rdram, q + 4) == 0.0f && load_f32(rdram, q + 8) == 0.0f &&
           load_f32(rdram, q + 12) == 1.0f;
}

// Key fields.
constexpr std::uint32_t key_length = 0x0C, key_frame = 0x10, key_flags = 0x12, key_q1 = 0x14, key_q2 = 0x16,
                        key_v1 = 0x18, key_v2 = 0x1A, key_angle_1 = 0x1C, key_angle_2 = 0x1E, key_extra = 0x22;
// Track fields.
constexpr std::uint32_t track_keys = 0x00, track_vector = 0x04, track_s7 = 0x06, track_s8 = 0x08,
                        track_first_key = 0x0C;

// Expands an 8-byte S2 entry into four floats at `out`. The index must already be rebased, as it
// counts from the section base and not from this resource's start.
void unpack_rotation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t out, std::uint32_t index) {
    call_game(rdram, ctx, func_80042644, out, base(rdram, 2) + 8 * index);
}

// The angles from key `from` to the rotations at q1 and q2, unless its flags say there are none.
void set_angles(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t from, std::uint32_t from_q1, std::uint32_t from_q2,
                std::uint32_t q1, std::uint32_t q2) {
    // Bit 0 suppresses the first angle and bit 1 the second, each independently: flags of 2 store
    // a computed first angle and a second angle of 0. The flags are those of the key being left,
    // not of the one being reached.
    const std::uint32_t flags = load_u16(rdram, from + key_flags);
    store_u16(rdram, from + key_angle_1,
              static_cast<std::uint16_t>((flags & 1) ? 0 : call_game(rdram, ctx, func_80042780, from_q1, q1)));
    store_u16(rdram, from + key_angle_2,
              static_cast<std::uint16_t>((flags & 2) ? 0 : call_game(rdram, ctx, func_80042780, from_q2, q2)));
}

} // namespace

// Takes a1 (16 bits) indexes from arena a0; v0 = the first of them.
void func_8003DC10_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Arena descriptors are 16 bytes apart. Both arguments are cut to 16 bits, so a single take
    // covers at most 65535 indexes.
    const std::uint32_t arena = arenas + 16 * (arg(ctx, 0) & 0xFFFF), n = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t first = load_u32(rdram, arena + arena_next);
    store_u32(rdram, arena + arena_next, first + n);
    // Keeps the start of the latest take, while the next index already points past it.
    store_u32(rdram, arena + arena_last, first);
    set_result(ctx, first);
}

// Unpacks the packed resource at a1 into slot memory a0 of a2 bytes and makes it current.
void func_8003D968_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0), src = arg(ctx, 1), room = arg(ctx, 2);
    // Rewinds the arenas before the starts are read and before any section takes from them, so
    // indexes are handed out again from each arena's first one.
    for (std::uint32_t k = 0; k < arena_count; ++k) {
        const std::uint32_t arena = arenas + 16 * k, first = load_u32(rdram, arena + arena_first);
        store_u32(rdram, arena + arena_last, first);
        store_u32(rdram, arena + arena_next, first);
    }
    const PackedExtent extent = packed_extent(rdram, src);
    // The header's key count is an upper limit: tracks with 5 and 7 keys need it to be at least
    // 12, and a larger count passes. The negative test matters because later steps convert the
    // frame count to unsigned, where -1 would become 4294967295 frames.
    if (frame_count(rdram, src) < 0 || extent.keys > load_u16(rdram, src + header::keys))
        cache_fail(rdram, ctx, static_cast<CacheError>(bad_resource_data));
    if (extent.bytes > load_u32(rdram, largest_unpacked)) cache_fail(rdram, ctx, resource_too_large);
    std::uint32_t starts[12];
    arena_firsts(rdram, starts);
    const Layout l = layout(rdram, dest, src, starts);
    // The subtraction is done in 64 bits, so an end below dest wraps to a huge value and is
    // refused as well. A layout that fills the room exactly is accepted.
    if (std::uint64_t{l.end} - dest > room) cache_fail(rdram, ctx, resource_too_large);
    publish(rdram, l);

    store_u32(rdram, source_cursor, src);
    // The order is that of the packed data, since each step leaves the cursor where the next
    // begins. It also meets the dependencies: the header comes first, S1 to S4 set the starts used
    // for rebasing, the tracks exist before S7 and S8 ranges are written into them, and the keys
    // need those ranges.
    for (GameFunction section :
         {func_8003C6D0, func_8003C74C, func_8003C834, func_8003C8F8, func_8003C9A0, func_8003CA3C, func_8003CBA4,
          func_8003CC8C, func_8003CE10, func_8003D85C, func_8003D794})
        call_game(rdram, ctx, section);
}

// The header: 36 bytes at the header arena's index.
void func_8003C6D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t index = take(rdram, ctx, 0, 1);
    const std::uint32_t header = load_u32(rdram, current_header) + header::resident_size * index;
    // Must be stored before any other section runs, as h() and the field helpers find the header
    // through this word.
    store_u32(rdram, header_address, header);
    // Fills 36 of the 52 resident bytes. The section steps then write their start indexes into the
    // header, except for S7, S8 and S9, whose starts are kept in each track.
    quarn::copy_within_rdram(rdram, header, source(rdram), header::packed_size);
    advance(rdram, header::packed_size);
}

// S1 vectors: the header's two S1 indexes are rebased.
void func_8003C74C_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_section(rdram, ctx, 1, field(rdram, header::vectors), 12, header::s1_start);
    const std::uint32_t start = field(rdram, header::s1_start);
    store_u16(rdram, s1_start_now, static_cast<std::uint16_t>(start));
    // Rebased without a test for 0xFFFF. With 50 vectors, a packed value of 40 and a start of 100,
    // this becomes 140, and the closing loop of func_8003CE10_body covers vectors 140 to 149.
    add_to_field(rdram, header::directions, start);
    add_to_field(rdram, header::s1_index, start);
}

// S2 packed rotations: the header's S2 index is rebased.
void func_8003C834_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_section(rdram, ctx, 2, field(rdram, header::rotations), 8, header::s2_start);
    const std::uint32_t start = field(rdram, header::s2_start);
    store_u16(rdram, s2_start_now, static_cast<std::uint16_t>(start));
    add_to_field(rdram, header::s2_index, start);
}

// S3 words are copied unchanged; their start is what func_8003CA3C_body later adds to the S3 index
// of each frame.
void func_8003C8F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_section(rdram, ctx, 3, field(rdram, header::s3_count), 4, header::s3_start);
    store_u16(rdram, s3_start_now, static_cast<std::uint16_t>(field(rdram, header::s3_start)));
}

// S4 words are copied unchanged; func_8003CC8C_body needs their start to rebase the S7 entries.
void func_8003C9A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_section(rdram, ctx, 4, field(rdram, header::s4_count), 4, header::s4_start);
}

// S5 frames: S2 and S1 indexes rebased unless 0xFFFF, the S3 index always.
void func_8003CA3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t frames = static_cast<std::uint32_t>(frame_count(rdram, h(rdram)));
    const std::uint32_t start = take(rdram, ctx, 5, frames);
    set_field(rdram, header::s5_start, start);
    const std::uint32_t s1 = field(rdram, header::s1_start), s2 = field(rdram, header::s2_start),
                        s3 = field(rdram, header::s3_start);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint32_t out = base(rdram, 5) + 10 * (start + f);
        store_u16(rdram, out + 0, static_cast<std::uint16_t>(rebased(read_u16(rdram, 0), s2)));
        store_u16(rdram, out + 2, static_cast<std::uint16_t>(rebased(read_u16(rdram, 2), s1)));
        store_u16(rdram, out + 4, static_cast<std::uint16_t>(read_u16(rdram, 4)));
        store_u16(rdram, out + 6, static_cast<std::uint16_t>(read_u16(rdram, 6) + s3));
        store_u16(rdram, out + 8, static_cast<std::uint16_t>(read_u16(rdram, 8)));
        // Steps over all 12 packed bytes although five halfwords were used; the sixth has no place
        // in the 10-byte resident frame.
        advance(rdram, packed_s5);
    }
}

// S6 tracks, widened to 16 bytes with the track vector's S1 index rebased.
void func_8003CBA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t tracks = field(rdram, header::tracks);
    const std::uint32_t start = take(rdram, ctx, 6, tracks);
    set_field(rdram, header::s6_start, start);
    const std::uint32_t s1 = field(rdram, header::s1_start);
    for (std::uint32_t t = 0; t < tracks; ++t) {
        const std::uint32_t out = base(rdram, 6) + 16 * (start + t);
        // The first halfword is the track's key count, which func_8003CE10_body reads back from
        // the resident track to size its take from the key arena.
        store_u16(rdram, out + 0, static_cast<std::uint16_t>(read_u16(rdram, 0)));
        store_u16(rdram, out + 2, static_cast<std::uint16_t>(read_u16(rdram, 2)));
        store_u16(rdram, out + track_vector, static_cast<std::uint16_t>(read_u16(rdram, 4) + s1));
        advance(rdram, packed_track);
    }
}

// S7 per track (S4 indexes rebased unless 0xFFFF), and each track's range of the S8 table.
void func_8003CC8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t tracks = field(rdram, header::tracks), per = field(rdram, header::s7_per_track);
    const std::uint32_t frames = static_cast<std::uint32_t>(frame_count(rdram, h(rdram)));
    const std::uint32_t s4 = field(rdram, header::s4_start);
    for (std::uint32_t t = 0; t < tracks; ++t) {
        const std::uint32_t track = base(rdram, 6) + 16 * (field(rdram, header::s6_start) + t);
        const std::uint32_t start = take(rdram, ctx, 7, per);
        store_u16(rdram, track + track_s7, static_cast<std::uint16_t>(start));
        for (std::uint32_t j = 0; j < per; ++j) {
            store_u16(rdram, base(rdram, 7) + 2 * (start + j),
                      static_cast<std::uint16_t>(rebased(read_u16(rdram), s4)));
            advance(rdram, 2);
        }
        // Reserves one halfword per frame, to be filled by func_8003CE10_body. The start is kept
        // as a full word because the table grows with tracks times frames: 300 tracks of 300
        // frames need 90000 entries, beyond a 16-bit index.
        store_u32(rdram, track + track_s8, take(rdram, ctx, 8, frames));
    }
}

// S9 keys: positions and lengths, the angles from each key to the next (the last to the first),
// and the frame-to-key table. The frame position and the key in force carry over between tracks.
void func_8003CE10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = h(rdram);
    const std::uint32_t tracks = field(rdram, header::tracks);
    const std::int32_t frames = frame_count(rdram, header);
    const std::int32_t first = field(rdram, header::first_frame), end = field(rdram, header::end_frame);
    const std::uint32_t s1 = field(rdram, header::s1_start), s2 = field(rdram, header::s2_start);
    const std::uint32_t s1_base = base(rdram, 1);
    quarniled::engine::StackFrame frame(rdram, ctx, 0x48);
    // Game functions take addresses, so these values sit in a game stack frame: a 12-byte vector
    // at 0x18 and two 16-byte rotations at 0x24 and 0x34, ending at 0x44 within the 0x48 reserved.
    const std::uint32_t t_vector = frame.at(0x18), first_q1 = frame.at(0x24), first_q2 = frame.at(0x34);

    std::int32_t p = 0;
    std::uint32_t k = 0;
    // Writes the key in force into the track's frame table, within the track's own range.
    const auto fill = [&](std::uint32_t track, std::int32_t from, std::int32_t to) {
        const std::uint32_t table = base(rdram, 8) + 2 * load_u32(rdram, track + track_s8);
        // The clamp keeps writes inside the track's `frames` entries even when a key lies before
        // the first frame and gives a negative position. An empty or reversed range writes
        // nothing.
        for (std::int32_t f = std::max(from, 0); f < std::min(to, frames); ++f)
            store_u16(rdram, table + 2 * static_cast<std::uint32_t>(f), static_cast<std::uint16_t>(k));
    };

    for (std::uint32_t t = 0; t < tracks; ++t) {
        const std::uint32_t track = base(rdram, 6) + 16 * (field(rdram, header::s6_start) + t);
        const std::uint32_t n = load_u16(rdram, track + track_keys);
        const std::uint32_t start = take(rdram, ctx, 9, n);
        store_u16(rdram, track + track_first_key, static_cast<std::uint16_t>(start));
        const std::uint32_t vector_address = s1_base + 12 * load_u16(rdram, track + track_vector);
        const Vec3 tv = load_vec3(rdram, vector_address);
        // A zero track vector stays zero under any scaling or rotation, so the matrix work can be
        // skipped and the position is the key's second vector alone.
        const bool moves = tv.x != 0.0f || tv.y != 0.0f || tv.z != 0.0f;
        std::uint32_t previous = 0;

        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t key = base(rdram, 9) + 36 * (start + i);
            store_u16(rdram, key + key_frame, static_cast<std::uint16_t>(read_u16(rdram, 0)));
            store_u16(rdram, key + key_flags, static_cast<std::uint16_t>(read_u16(rdram, 2)));
            // Rotation and vector indexes of a key are rebased without a 0xFFFF test, so each must
            // be a real index.
            store_u16(rdram, key + key_q1, static_cast<std::uint16_t>(read_u16(rdram, 4) + s2));
            store_u16(rdram, key + key_q2, static_cast<std::uint16_t>(read_u16(rdram, 6) + s2));
            store_u16(rdram, key + key_v1, static_cast<std::uint16_t>(read_u16(rdram, 8) + s1));
            store_u16(rdram, key + key_v2, static_cast<std::uint16_t>(read_u16(rdram, 10) + s1));
            store_u16(rdram, key + key_extra, static_cast<std::uint16_t>(read_u16(rdram, 12)));
            advance(rdram, packed_key);

            unpack_rotation(rdram, ctx, current_q1, load_u16(rdram, key + key_q1));
            unpack_rotation(rdram, ctx, current_q2, load_u16(rdram, key + key_q2));
            const std::uint32_t v1 = s1_base + 12 * load_u16(rdram, key + key_v1);
            const std::uint32_t v2 = s1_base + 12 * load_u16(rdram, key + key_v2);
            Vec3 position{0, 0, 0};
            if (moves) {
                call_game(rdram, ctx, func_80042E14, matrix_1, current_q1);
                // With no second rotation the scaling reduces to a product per component: (2, 1,
                // 1) and a track vector of (3, 4, 5) give (6, 4, 5). Otherwise the second
                // rotation's matrix is combined with the first vector before being applied to the
                // track vector.
                if (is_identity(rdram, current_q2)) {
                    const Vec3 a = load_vec3(rdram, v1);
                    store_vec3(rdram, t_vector, {a.x * tv.x, a.y * tv.y, a.z * tv.z});
                } else {
                    call_game(rdram, ctx, func_80042E14, matrix_2, current_q2);
                    call_game(rdram, ctx, func_80042C5C, scratch, matrix_2, v1);
                    call_game(rdram, ctx, func_8004291C, t_vector, scratch, vector_address);
                }
                // The first rotation acts on the already scaled vector, and the key's second
                // vector is added afterwards; changing that order would move the key.
                call_game(rdram, ctx, func_8004291C, scratch_vector, matrix_1, t_vector);
                position = load_vec3(rdram, scratch_vector);
            }
            position = position + load_vec3(rdram, v2);
            store_vec3(rdram, key, position);
            // The length comes back in floating-point register 0 rather than as call_game's
            // integer result, hence the read after the call. The key's address serves as the
            // vector because its position occupies the first 12 bytes.
            quarn::set_fpr_f32(ctx, 0, 0.0f);
            call_game(rdram, ctx, func_80042838, key);
            quarn::store_f32(rdram, key + key_length, quarn::fpr_f32(ctx, 0));

            // The first key has no predecessor in the track, so its rotations are set aside for
            // the closing angle of the last key. Each later key completes the angles of the one
            // before it.
            if (i == 0) {
                call_game(rdram, ctx, func_800426B4, first_q1, current_q1);
                call_game(rdram, ctx, func_800426B4, first_q2, current_q2);
            } else {
                set_angles(rdram, ctx, previous, previous_q1, previous_q2, current_q1, current_q2);
            }
            // Turns the key's frame into a table position, capped at the end frame. With first
            // frame 10, end 20 and keys at 10 and 14, the positions are 0 and 4: entries 0 to 3
            // get the first key and 4 to 9 the second.
            const std::int32_t e = std::min<std::int32_t>(load_u16(rdram, key + key_frame), end) - first;
            // Runs before k changes, because the frames leading up to this key still belong to the
            // key before it.
            fill(track, p, e);
            p = e;
            k = start + i;
            previous = key;
            call_game(rdram, ctx, func_800426B4, previous_q1, current_q1);
            call_game(rdram, ctx, func_800426B4, previous_q2, current_q2);
        }
        // Closes the loop from last key to first. A track without keys has no key address in
        // `previous`, so it must be skipped; a single key is measured against itself.
        if (n != 0) set_angles(rdram, ctx, previous, previous_q1, previous_q2, first_q1, first_q2);
        fill(track, p, frames);
    }

    const std::uint32_t last = field(rdram, header::s1_start) + field(rdram, header::vectors);
    // Both bounds are rebased S1 indexes. This pass follows the track loop, so key positions are
    // computed before func_80042888 is called on these vectors.
    for (std::uint32_t v = field(rdram, header::directions); v < last; ++v)
        call_game(rdram, ctx, func_80042888, s1_base + 12 * v);
}

// S10 steps, widened to 12 bytes; the bound record pointer starts as 0.
void func_8003D85C_body(std::uint8_t* rdram, CpuContext* ctx) {
    align_source(rdram);
    const std::uint32_t steps = field(rdram, header::steps);
    const std::uint32_t start = take(rdram, ctx, 10, steps);
    set_field(rdram, header::s10_start, start);
    for (std::uint32_t s = 0; s < steps; ++s) {
        const std::uint32_t out = base(rdram, 10) + 12 * (start + s);
        // The cleared word pushes the three packed halfwords to offsets 4, 6 and 8. The fourth
        // packed halfword is passed over by the 8-byte advance.
        store_u32(rdram, out, 0);
        store_u16(rdram, out + 4, static_cast<std::uint16_t>(read_u16(rdram, 0)));
        store_u16(rdram, out + 6, static_cast<std::uint16_t>(read_u16(rdram, 2)));
        store_u16(rdram, out + 8, static_cast<std::uint16_t>(read_u16(rdram, 4)));
        advance(rdram, packed_step);
    }
}

// The last section, copied unchanged. Its alignment step has to stay in line with the final
// rounding in packed_extent, or the measured size and the bytes consumed would differ.
void func_8003D794_body(std::uint8_t* rdram, CpuContext* ctx) {
    align_source(rdram);
    copy_section(rdram, ctx, 11, field(rdram, header::s11_count), 8, header::s11_start);
}
