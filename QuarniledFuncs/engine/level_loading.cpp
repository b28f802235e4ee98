// Level loading: a level name to a built scene. The level table names the level's group
// directory and header; the header names the parts, common actors, music and memory set-up; the
// requested part names its scene tree, start points and placed actors.

#include "level_resources.h"

#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include "kalvane/message_queue.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

#include <bit>

using namespace quarniled;
using namespace quarniled::actors;
using quarniled::level::Block;
using quarniled::level::none;
using namespace quarniled::globals;

namespace {

// A level name is looked up in the level table, its number opens the header, and the header drives
// everything else: tables, scene roots, light, part, actors and sizes. func_800FADC8 is the way in
// and runs func_800FB15C, which hands the header to build_level for the main work. Records are
// read through Block objects and refer to each other by id, with `none` for an absent one. The
// transform tables must be in place before actors are placed, and the scene roots must exist
// before the part's tree is hung under them. The memory configuration routines further down set up
// the heaps and pools, and the last ones turn table entries into transforms, rows and vectors.
constexpr std::uint32_t level_table_group = 43, header_group = 44, part_group = 45, id_list_group = 46,
                        placement_group = 47, actor_list_group = 48;
constexpr std::uint32_t all_levels = 0x8000;
// The last field read from the header is the halfword at 54, so the 56 bytes are needed in full.
constexpr std::uint32_t header_size = 56;
constexpr std::uint32_t music = 0x800EFC5Cu;
constexpr std::uint32_t near_factor = 0x800C8D50u, far_factor = 0x800C8D54u;
// Both are addresses of words that hold the tables' addresses, so each lookup goes through one
// more read and follows the tables when they are replaced.
constexpr std::uint32_t vectors = 0x80021E38u, entries = 0x80021E4Cu;
constexpr std::uint32_t zero_vector = 0x801012E0u, identity_matrix = 0x801013ACu;
constexpr std::uint32_t memory_set = 0x80101390u, memory_set_copy = 0x801013AAu;

// The end address is included, so this clears nine words.
void clear_player_words(std::uint8_t* rdram) {
    for (std::uint32_t a = 0x800E5FC8u; a <= 0x800E5FE8u; a += 4) set_word(rdram, a, 0);
}

// The comparison is strict: a machine with exactly 4 MB counts as having no extra memory.
bool more_memory(const std::uint8_t* rdram) { return word(rdram, memory_size) > 0x400000u; }

std::uint32_t new_node(std::uint8_t* rdram, CpuContext* ctx) { return call_game(rdram, ctx, func_800AA36C); }
void make_group_node(std::uint8_t* rdram, std::uint32_t n) {
    set_word(rdram, n + SceneNode::kind, 1);
    set_word(rdram, n + SceneNode::linked_data, 0);
}
// Detaches first, so that the child is not left in its former parent's list. The child then
// becomes the parent's last child, which build_level relies on to find the part's tree.
void append(std::uint8_t* rdram, std::uint32_t parent, std::uint32_t child) {
    scene_node::detach(rdram, child);
    link_node(rdram, parent, child, Place::last);
}

// The transform entry k of the level tables: three halfword indexes.
std::uint32_t entry_field(const std::uint8_t* rdram, std::uint32_t k, std::uint32_t field) {
    // An entry is 6 bytes long, so field 2 of entry 5 lies 34 bytes into the table. The same
    // layout serves transforms (three optional parts) and bases (three vector indexes).
    return half(rdram, word(rdram, entries) + 6 * k + 2 * field);
}
// Vectors are three words each and have no count here, so the index must come from the level's own
// entries.
std::uint32_t vector_at(const std::uint8_t* rdram, std::uint32_t index) { return word(rdram, vectors) + 12 * index; }

// Fills `t` from transform entry k: rotation, scale-and-shear rows and translation, each optional.
void build_transform(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, std::uint32_t k) {
    call_game(rdram, ctx, func_80085598, t);
    const std::uint32_t rotation = entry_field(rdram, k, 0), shear = entry_field(rdram, k, 1),
                        translation = entry_field(rdram, k, 2);
    // The rows live on the game's stack, as the game routines take addresses in game memory. b0,
    // b1 and b2 are 12 bytes apart and form 36 bytes in one piece.
    StackFrame frame(rdram, ctx, 0x48);
    const std::uint32_t b0 = frame.at(0x18), b1 = frame.at(0x24), b2 = frame.at(0x30);
    if (rotation != none) {
        call_game(rdram, ctx, func_800FD4AC, rotation, b0, b1, b2);
        call_game(rdram, ctx, func_80087334, t, b0, b1, b2);
    }
    // Reuses the three rows that held the rotation; by now they have been passed on to the
    // transform.
    if (shear != none) {
        call_game(rdram, ctx, func_800FD4AC, shear, b0, b1, b2);
        call_game(rdram, ctx, func_8008767C, t, b0, b1, b2);
    }
    if (translation != none) call_game(rdram, ctx, func_80087D18, t, vector_at(rdram, translation));
}

void set_light(std::uint8_t* rdram, CpuContext* ctx) {
    // Comes first because the word at level_light is read back at the end of this function and
    // passed on with the finished transform.
    call_game(rdram, ctx, func_80091018, level_light, 1);
    StackFrame frame(rdram, ctx, 0x80);
    const std::uint32_t t = frame.at(0x18), v = frame.at(0x70);
    call_game(rdram, ctx, func_80085598, t);
    quarn::store_f32(rdram, v, 0.0f);
    quarn::store_f32(rdram, v + 4, 0.0f);
    quarn::store_f32(rdram, v + 8, 1.0f);
    call_game(rdram, ctx, func_80087D18, t, v);
    call_game(rdram, ctx, func_80042190, t, 0x40490FDBu);
    call_game(rdram, ctx, func_80091104, word(rdram, level_light), t);
}

// Places one actor of the part under the active root.
void place_actor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id, std::uint32_t part, std::uint32_t point,
                 std::uint32_t active) {
    const Block q(rdram, ctx, placement_group, id, 12);
    // The placement record: actor id at 0, transform entry at 2, flags at 4, opacity at 6 and the
    // node's flag word at 8.
    const std::uint32_t actor_id = q.u16(0), flags = q.u16(4);
    const std::uint32_t d = call_game(rdram, ctx, func_800FBAA8, actor_id);
    const std::uint32_t n = call_game(rdram, ctx, func_800372A0, word(rdram, d + ActorData::base));
    std::uint32_t e = q.u16(2);
    // With this flag the place comes from the part's list of start points instead of the record:
    // point 2 reads the halfword at offset 4. build_level has already brought the point into the
    // range of that list.
    if (flags & 0x01) {
        {
            const Block starts(rdram, ctx, id_list_group, half(rdram, part + 4), half(rdram, part + 8) * 2);
            e = starts.u16(2 * point);
        }
        call_game(rdram, ctx, func_800296D4, n);
    }
    if (flags & 0x20) set_word(rdram, second_actor, n);
    if (flags & 0x02) call_game(rdram, ctx, func_800367F0, n);
    if (flags & 0x04) call_game(rdram, ctx, func_8003F550, n);
    // Replaces the whole flag word, whatever it held before. Bit 0x20 is dropped from the stored
    // value, and the top bit of the actor id becomes bit 0x08.
    set_word(rdram, n + SceneNode::flags, (q.u32(8) & ~0x20u) | ((actor_id & 0x8000) ? 0x08u : 0u));
    quarn::store_f32(rdram, n + SceneNode::opacity, static_cast<float>(q.u8(6)));
    append(rdram, active, n);
    const std::uint32_t local = word(rdram, d) + 0x18;
    set_word(rdram, n + SceneNode::local_transform, local);
    // Without an entry the actor keeps the transform already in its data. Otherwise the entry is
    // built in a temporary block and copied, because the node points at the transform inside the
    // actor data and not at that block.
    if (e != none) {
        const Block t(rdram, ctx, call_game(rdram, ctx, func_800FD67C, e));
        copy_block(rdram, local, t.address(), TransformRecord::size);
    }
}

} // namespace

// a0 = level name, a1 = start word (part in the high half, start point in the low half).
void func_800FADC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t name = arg(ctx, 0), start = arg(ctx, 1);
    set_byte(rdram, 0x800C8D64u, 0);
    func_80001EC0(rdram, ctx);
    func_80099178(rdram, ctx);
    func_800BBBC8(rdram, ctx);

    std::uint32_t level = 0;
    {
        const std::uint32_t n = half(rdram, archive_level_count);
        const Block table(rdram, ctx, level_table_group, all_levels, n * 64);
        // The first entry is the default, so a name that is not in the table loads the first level
        // in it.
        level = table.u16(0);
        // The scan goes on past a match: the last entry of the name wins.
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t entry = table.address() + 64 * i;
            if (call_game(rdram, ctx, func_80016CA0, entry + 2, name) == 0) level = half(rdram, entry);
        }
    }
    // The top bit is dropped for this call alone; the header below is opened with the full number.
    call_game(rdram, ctx, func_80001A70, level & 0x7FFF);

    // Two frames lie one after the other at 2 bytes a pixel, and xor 1 picks the one that is not
    // shown. With index 1, back is the base itself and front lies 2 x pixels further on.
    const std::uint32_t base = word(rdram, frame_base), pixels = word(rdram, frame_pixels),
                        shown = half(rdram, build_index);
    const std::uint32_t back = base + 2 * (shown ^ 1) * pixels, front = base + 2 * shown * pixels;
    // Has to come before the next call, which is given this frame.
    quarniled::port::wait_for_framebuffer(rdram, back);
    call_game(rdram, ctx, func_800261D0, back, 2, 0);
    set_byte(rdram, picture_player_state, 1);
    set_word(rdram, picture_mask, back);
    set_word(rdram, picture_target, front);

    std::uint32_t vector_id, entry_id, vector_count, entry_count;
    {
        // The four values are copied out so that this block is gone before func_800FB15C opens the
        // same header again.
        const Block h(rdram, ctx, header_group, level, header_size);
        vector_id = h.u16(46);
        entry_id = h.u16(48);
        vector_count = h.u16(50);
        entry_count = h.u16(52);
    }
    // These two calls stay ahead of func_800FB15C: placing the actors there reads vectors and
    // transform entries of this level.
    call_game(rdram, ctx, func_8000223C, vector_id, vector_count);
    call_game(rdram, ctx, func_8000227C, entry_id, entry_count);

    call_game(rdram, ctx, func_800FB15C, level, start);

    // zone_root is set while the level is built, so this cannot move above func_800FB15C.
    call_game(rdram, ctx, func_800A6C90, word(rdram, zone_root));
    func_8006D54C(rdram, ctx);
    func_800A8F44(rdram, ctx);
    call_game(rdram, ctx, func_80040D3C, 4, 0);
    call_game(rdram, ctx, func_80040D3C, 3, 1);
    func_8002F7F8(rdram, ctx);
    func_80036BC8(rdram, ctx);
    func_80002300(rdram, ctx);
    func_800022BC(rdram, ctx);
    func_80002388(rdram, ctx);
    func_800A76EC(rdram, ctx);
    call_game(rdram, ctx, func_8008E7DC, 0, 0);
    func_800953D4(rdram, ctx);
    func_80094CE8(rdram, ctx);
    while (call_game(rdram, ctx, func_8008EF6C) != 0) kalvane::wait_for_external_message(rdram);
    // Reached when func_8008EF6C has returned 0; until then the loop above keeps waiting for
    // messages.
    set_byte(rdram, frame_empty_flag, 0);
}

namespace {
void build_level(std::uint8_t* rdram, CpuContext* ctx, const Block& h, std::uint32_t start);
} // namespace

// a0 = level number, a1 = start word: the scene roots, the light, the part's actors and the
// level's common actors.
void func_800FB15C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t level = arg(ctx, 0), start = arg(ctx, 1);
    set_byte(rdram, no_background, 0);
    {
        // The header stays open for the whole of build_level, which reads it from the first line
        // to the last, and goes out of scope before func_8003B3B0 runs.
        const Block h(rdram, ctx, header_group, level, header_size);
        build_level(rdram, ctx, h, start);
    }
    func_8003B3B0(rdram, ctx);
}

namespace {

void build_level(std::uint8_t* rdram, CpuContext* ctx, const Block& h, std::uint32_t start) {
    // Must not be 0, since its inverse is stored right after.
    const float s = static_cast<float>(h.u16(54));
    quarn::store_f32(rdram, drawing_scale, s);
    quarn::store_f32(rdram, inverse_scale, 1.0f / s);
    // Both ids are optional. The first one can set the music and switch sound on or off, so it has
    // to run before the part's own music is considered below.
    if (h.u16(6) != none) call_game(rdram, ctx, func_800FBB10, h.u16(6));
    if (h.u16(8) != none) call_game(rdram, ctx, func_800FBBDC, h.u16(8));
    // Bit 0 picks the larger pair of factors and bit 1 the wide view: a value of 3 gives 2.0,
    // 1024.0 and 1.
    const std::uint32_t flags = h.u16(10);
    quarn::store_f32(rdram, near_factor, (flags & 1) ? 2.0f : 1.0f);
    quarn::store_f32(rdram, far_factor, (flags & 1) ? 1024.0f : 256.0f);
    set_byte(rdram, wide_view, (flags >> 1) & 1);

    const std::uint32_t active = new_node(rdram, ctx);
    set_light(rdram, ctx);
    const std::uint32_t root = new_node(rdram, ctx);
    make_group_node(rdram, root);
    // The root, active and parked nodes all point at this one transform, so a change to it would
    // show in all three.
    const std::uint32_t t = call_game(rdram, ctx, func_800A8EE0);
    call_game(rdram, ctx, func_80085598, t);
    set_word(rdram, root + SceneNode::local_transform, t);
    make_group_node(rdram, active);
    set_word(rdram, active + SceneNode::local_transform, t);
    set_word(rdram, scene_root, root);
    set_word(rdram, active_root, active);
    // The order of children is active, parked and then the part's tree, which func_800FB05C adds
    // further down.
    append(rdram, root, active);
    const std::uint32_t parked = new_node(rdram, ctx);
    make_group_node(rdram, parked);
    set_word(rdram, parked + SceneNode::local_transform, t);
    set_word(rdram, parked_root, parked);
    append(rdram, root, parked);
    set_word(rdram, current_zone, 0);
    set_word(rdram, 0x800E4F8Cu, 0);

    // 0x00020001 means part 2, start point 1. A part of 0 asks for the default, and then the start
    // point is dropped as well.
    std::uint32_t part = start >> 16, point = start & 0xFFFF;
    if (part == 0) {
        part = 1;
        point = 0;
    }
    std::uint32_t record = h.u16(0);
    // Parts count from 1, so part 2 reads offset 2 of the list. A number past the list falls back
    // to the record in the header's first halfword.
    if (part <= h.u16(12)) {
        const Block parts(rdram, ctx, id_list_group, h.u16(2), h.u16(12) * 2);
        record = parts.u16(2 * (part - 1));
    }
    const Block pr(rdram, ctx, part_group, record, 12);
    // The part's music replaces what the header chose. With none here, the earlier choice and the
    // sound switch stay as they are.
    if (pr.u16(10) != none) {
        set_word(rdram, music, call_game(rdram, ctx, func_800AFD84, pr.u16(10)));
        set_byte(rdram, sound_enabled, 1);
    }
    // A start point past the part's count becomes 0, before place_actor uses it as an index.
    if (point >= pr.u16(8)) point = 0;
    call_game(rdram, ctx, func_800FB05C, pr.u16(2));
    // The tree was appended last by the call above, so it is the root's last child. Nothing may be
    // added to the root between these two lines.
    set_word(rdram, zone_root, word(rdram, root + SceneNode::last_child));

    {
        const std::uint32_t count = pr.u16(6);
        const Block list(rdram, ctx, actor_list_group, pr.u16(0), count * 2);
        clear_player_words(rdram);
        func_80001560(rdram, ctx);
        // A pass of its own over the whole list: actors that are already resident are handled
        // before the next loop creates the first new node.
        for (std::uint32_t i = 0; i < count; ++i) {
            const Block q(rdram, ctx, placement_group, list.u16(2 * i), 12);
            const std::uint32_t d = level::resident(rdram, ctx, 1, q.u16(0));
            if (d != 0) call_game(rdram, ctx, func_800372B4, word(rdram, d + ActorData::base), 0);
        }
        // Same list and same order as the pass above. All of these actors go under the active
        // root, not under the part's tree.
        for (std::uint32_t i = 0; i < count; ++i) place_actor(rdram, ctx, list.u16(2 * i), pr.address(), point, active);

        if (byte(rdram, attract_flag) == 1) {
            const std::uint32_t n = player_node(rdram);
            call_game(rdram, ctx, func_8009FDC0, record_of(rdram, actor_of(rdram, n)) + 0x1C);
        }

        // The level's common actors use placement records too, but just the actor id is read; they
        // get no place in the scene here.
        const std::uint32_t commons = h.u16(14);
        const Block common(rdram, ctx, actor_list_group, h.u16(4), commons * 2);
        for (std::uint32_t i = 0; i < commons; ++i) {
            const Block q(rdram, ctx, placement_group, common.u16(2 * i), 12);
            call_game(rdram, ctx, func_8003F918, call_game(rdram, ctx, func_800FABC0, q.u16(0)));
        }
        func_80001650(rdram, ctx);
    }
    // The header's sizes for the graphics, effect and display set-up of the engine loop.
    const std::uint32_t sizes[] = {0x800F6074u, 0x800E3E44u, 0x800E1104u, 0x800F4B9Cu, 0x800E3F38u};
    // Reads the five halfwords at 36 to 44. With the next two loops this passes on the header's
    // fields from 16 to 45, right up to the vector id at 46.
    for (std::uint32_t i = 0; i < 5; ++i) set_half(rdram, sizes[i], h.u16(36 + 2 * i));
    const std::uint32_t pools[] = {0x800E7280u, 0x800E1140u, 0x800F6494u, 0x800E1294u};
    for (std::uint32_t i = 0; i < 4; ++i) set_half(rdram, pools[i], h.u16(28 + 2 * i));
    for (std::uint32_t i = 0; i < 6; ++i) set_half(rdram, 0x800E703Au + 2 * i, h.u16(16 + 2 * i));
}

} // namespace

// a0 = scene tree id: the part's tree as the last child of the scene root.
void func_800FB05C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t tree = call_game(rdram, ctx, func_80100438, arg(ctx, 0));
    const std::uint32_t root = word(rdram, scene_root);
    // Sets the kind alone and leaves linked_data as it is, unlike make_group_node, which would
    // clear it.
    set_word(rdram, tree + SceneNode::kind, 1);
    append(rdram, root, tree);
    make_group_node(rdram, root);
}

// The first of two steps: this record holds nothing but the id of the record that func_800FBB60
// reads. With none there, music, sound switch and scene list count all keep their values.
void func_800FBB10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Block m(rdram, ctx, 144, arg(ctx, 0), 2);
    if (m.u16(0) != none) call_game(rdram, ctx, func_800FBB60, m.u16(0));
}

void func_800FBB60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Block r(rdram, ctx, 142, arg(ctx, 0), 4);
    if (r.u16(0) != none) {
        set_word(rdram, music, call_game(rdram, ctx, func_800AFD84, r.u16(0)));
        set_byte(rdram, sound_enabled, 1);
    } else {
        // Sound goes off when the level names no music; a part with its own music switches it on
        // again later in build_level.
        set_byte(rdram, sound_enabled, 0);
    }
    set_word(rdram, scene_list_count, r.u16(2));
}

// a0 = memory configuration id: the sizes of the engine's, interpreter's and utilities' memory
// for memory set 0 (kind 146) or set 1 (kind 147).
void func_800FBBDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Block m(rdram, ctx, 143, arg(ctx, 0), 4);
    // The kind is also the group number of the size record. A kind other than 146 and 147 changes
    // nothing.
    const std::uint32_t kind = m.u16(2);
    const std::uint32_t module = byte(rdram, engine_module);
    const bool more = more_memory(rdram);
    if (kind == 146) {
        {
            // Eight words, each used once below though not in stored order; the other set has six.
            const Block sizes(rdram, ctx, 146, m.u16(0), 32);
            const auto size = [&](std::uint32_t i) { return sizes.u32(4 * i); };
            engine::create_heap(rdram, ctx, 0, module, size(5), 4, 13);
            func_8002F554(rdram, ctx);
            call_game(rdram, ctx, func_80089200, size(4));
            call_game(rdram, ctx, func_800434B8, size(0));
            func_800435C8(rdram, ctx);
            // Machines with more than 4 MB get 3,100,000 bytes on top here: a stored 100,000
            // becomes 3,200,000. The other set adds 640,000 and 131,072 bytes in two places.
            call_game(rdram, ctx, func_8008AB44, 0, size(1) + (more ? 0x2F4D60u : 0));
            call_game(rdram, ctx, func_8008AC54, 0);
            call_game(rdram, ctx, func_8008AB44, 2, size(2));
            call_game(rdram, ctx, func_80084DE4, size(7));
            call_game(rdram, ctx, func_80043380, size(6));
            call_game(rdram, ctx, func_80087F94, size(3));
            func_80088080(rdram, ctx);
        }
        // Shared constants, made with the first memory set alone. Their addresses are stored after
        // the values have been written.
        const std::uint32_t v = call_game(rdram, ctx, func_8002F578, 12);
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, v + 4 * i, 0.0f);
        set_word(rdram, zero_vector, v);
        const std::uint32_t matrix = call_game(rdram, ctx, func_8002F578, 36);
        // The nine values run row by row, so indexes 0, 4 and 8 are the diagonal.
        for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(rdram, matrix + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        set_word(rdram, identity_matrix, matrix);
    } else if (kind == 147) {
        const Block sizes(rdram, ctx, 147, m.u16(0), 24);
        const auto size = [&](std::uint32_t i) { return sizes.u32(4 * i); };
        call_game(rdram, ctx, func_8004350C, size(0));
        func_800435D4(rdram, ctx);
        call_game(rdram, ctx, func_8008AB44, 1, size(1) + (more ? 0x9C400u : 0));
        call_game(rdram, ctx, func_8008AC54, 1);
        call_game(rdram, ctx, func_8008AB44, 3, size(2) + (more ? 0x20000u : 0));
        call_game(rdram, ctx, func_80087FE8, size(3));
        func_8008808C(rdram, ctx);
        // Here the heap is created after the pools, while set 0 creates its own before them. Both
        // belong to the same module, as heaps 0 and 1.
        engine::create_heap(rdram, ctx, 1, module, size(5), 4, 13);
        func_8002F560(rdram, ctx);
        call_game(rdram, ctx, func_80089258, size(4));
    }
}

// The memory configuration named by the start record.
void func_800FBE90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Block start(rdram, ctx, 0, 0x8000, 36);
    call_game(rdram, ctx, func_800FBBDC, start.u16(10));
}
void func_800FBF48_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Acts for a value of exactly 1, so func_800FBF30 has to store the choice before this runs.
    if (byte(rdram, memory_set) == 1) func_800FBE90(rdram, ctx);
}
void func_800FA760_body(std::uint8_t* rdram, CpuContext* ctx) { func_800FBF48(rdram, ctx); }
void func_800FBF30_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, memory_set, arg(ctx, 0)); }
void func_800FBF3C_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, memory_set_copy, arg(ctx, 0)); }

// Transforms from the level's tables: on the boot heap, or as an engine transform.
void func_800FD67C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0);
    // The transform is a fresh block for each call, and the caller has to take care of it;
    // place_actor wraps it in a Block and copies from it.
    const std::uint32_t t = call_game(rdram, ctx, func_80002414, TransformRecord::size, 4);
    build_transform(rdram, ctx, t, k);
    set_result(ctx, t);
}
void func_800FD558_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0);
    // Differs from func_800FD67C just in where the memory comes from: the same call that supplies
    // the transform of the scene roots.
    const std::uint32_t t = call_game(rdram, ctx, func_800A8EE0);
    build_transform(rdram, ctx, t, k);
    set_result(ctx, t);
}

// a0 = basis entry: row 0 is its first vector as stored, row 1 its second turned by one place
// (z, x, y), row 2 its third turned by two (y, z, x).
void func_800FD4AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0);
    const std::uint32_t rows[3] = {arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)};
    for (std::uint32_t r = 0; r < 3; ++r) {
        const std::uint32_t v = vector_at(rdram, entry_field(rdram, k, r));
        // The turn puts each vector's first component on the diagonal: a stored (5, 6, 7) becomes
        // (7, 5, 6) in row 1 and (6, 7, 5) in row 2, and an entry naming (1, 0, 0) three times
        // gives the identity. Adding 3 keeps the unsigned index from wrapping below 0. Words are
        // copied, so the values are not converted.
        for (std::uint32_t c = 0; c < 3; ++c) set_word(rdram, rows[r] + 4 * c, word(rdram, v + 4 * ((c + 3 - r) % 3)));
    }
}

void func_800FD438_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t index = arg(ctx, 0);
    const std::uint32_t block = call_game(rdram, ctx, func_80002414, 12, 4);
    // The caller gets a copy, so changing it leaves the level's vector table alone.
    copy_block(rdram, block, vector_at(rdram, index), 12);
    set_result(ctx, block);
}

void func_800FD0A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, level::allocate_into(rdram, ctx, arg(ctx, 0), 24));
}
