// The ActorData of an actor and its base record: creation with the defaults, the snapshot and its
// restores, the release, reset and copy handlers that the engine reaches through pointers in its
// data, and the getters and setters the rest of the game calls.

#include "records.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;

using namespace quarniled::data;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// ActorBaseRecord flag and field bits.
constexpr std::uint32_t restore_bytes_first = 0x80000000u; // flag word: state bytes enter the restore list
constexpr std::uint8_t field_bits = 0x07, no_snapshot = 0x08;
constexpr std::uint32_t restore_tag = 0x80;

std::uint32_t base_of(const std::uint8_t* rdram, std::uint32_t actor_data) {
    return load_u32(rdram, actor_data + ActorData::base);
}
std::uint32_t base_of_node(const std::uint8_t* rdram, std::uint32_t scene) {
    return base_of(rdram, actor_data_of(rdram, scene));
}

// Recreates the actor's drawing at the translation of its global transform.
void redraw(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor_data, std::uint32_t base) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t position = frame.at(0x18);
    const std::uint32_t state = load_u32(rdram, actor_data + ActorData::behaviour_state);
    call_game(rdram, ctx, func_80087D4C, load_u32(rdram, state + BehaviourStateRecord::world_transform), position);
    call_game(rdram, ctx, func_800364E4, load_u32(rdram, base + ActorBaseRecord::scene_node), position);
}

} // namespace

// v0 = 48, the size of an ActorBaseRecord.
void func_80036BD0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, ActorBaseRecord::size); }

// Creates the base record of ActorData a0 and takes its first snapshot.
void func_80036BD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t base = create_component(rdram, ctx, actor_data, ActorData::base, func_80036C8C);
    call_game(rdram, ctx, func_80037190, base);
}

// v0 = a new base record with its initial values (the allocator's zero fill covers the rest).
void func_80036C8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = allocate(rdram, ctx, ActorBaseRecord::size);
    for (std::uint32_t word : {ActorBaseRecord::identifier, ActorBaseRecord::descriptor, ActorBaseRecord::scene_node,
                               ActorBaseRecord::reset_mode, ActorBaseRecord::activity, ActorBaseRecord::frame_stamp,
                               ActorBaseRecord::builder_value}) {
        store_u32(rdram, base + word, 0);
    }
    for (std::uint32_t byte :
         {ActorBaseRecord::draw_link, ActorBaseRecord::value, ActorBaseRecord::maximum, ActorBaseRecord::value_snapshot,
          ActorBaseRecord::maximum_snapshot, ActorBaseRecord::field_snapshot, ActorBaseRecord::drawing_mode}) {
        store_u8(rdram, base + byte, 0);
    }
    store_u32(rdram, base + ActorBaseRecord::flag_word, 0x200000);
    store_u32(rdram, base + ActorBaseRecord::flag_snapshot, 0);
    store_u8(rdram, base + ActorBaseRecord::flag_byte,
             static_cast<std::uint8_t>((load_u8(rdram, base + ActorBaseRecord::flag_byte) & 0xFC) | 2));
    store_u8(rdram, base + ActorBaseRecord::fade_start, 70);
    store_u8(rdram, base + ActorBaseRecord::fade_end, 80);
    store_u8(rdram, base + ActorBaseRecord::activation_range, 70);
    set_result(ctx, base);
}

// Snapshot of base record a0: the first two state bytes, the three-bit field and the flag word.
void func_80037190_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = arg(ctx, 0);
    store_u8(rdram, base + ActorBaseRecord::value_snapshot, load_u8(rdram, base + ActorBaseRecord::value));
    store_u8(rdram, base + ActorBaseRecord::maximum_snapshot, load_u8(rdram, base + ActorBaseRecord::maximum));
    store_u8(rdram, base + ActorBaseRecord::field_snapshot,
             load_u8(rdram, base + ActorBaseRecord::flag_byte) & field_bits);
    store_u32(rdram, base + ActorBaseRecord::flag_snapshot, load_u32(rdram, base + ActorBaseRecord::flag_word));
}

// Release handler of ActorData a0. The player's actor first drops its restore-list entries.
void func_80036CE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t base = checked_record(rdram, ctx, actor_data, ActorData::base);
    call_game(rdram, ctx, func_80037204, base);
    const std::uint32_t player = load_u32(rdram, player_record);
    const std::uint32_t player_scene = player != 0 ? load_u32(rdram, player + 4) : 0;
    if (player_scene != 0 && actor_data_of(rdram, player_scene) == actor_data) {
        call_game(rdram, ctx, func_8003720C, base);
    }
    release(rdram, ctx, base);
    store_u32(rdram, actor_data + ActorData::base, 0);
}

// Reset handler: a0 = ActorData, a1 = reset mode (0 to 5; larger modes only clear +0x14 and take
// the restores that depend on the mode).
void func_80036DE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t mode = arg(ctx, 1);
    const std::uint32_t base = checked_record(rdram, ctx, actor_data, ActorData::base);
    store_u32(rdram, base + ActorBaseRecord::frame_stamp, 0);
    call_game(rdram, ctx, func_8003FB74, actor_data);

    auto flags = [&] { return load_u8(rdram, base + ActorBaseRecord::flag_byte); };
    auto set_flags = [&](std::uint32_t value) {
        store_u8(rdram, base + ActorBaseRecord::flag_byte, static_cast<std::uint8_t>(value));
    };
    auto in_scene_list = [&] { return call_game(rdram, ctx, func_8003FB88, actor_data) != 0; };
    auto snapshot_unless_kept = [&] {
        if ((flags() & no_snapshot) == 0) call_game(rdram, ctx, func_80037190, base);
    };

    bool restore_flags = mode == 2 || mode == 4;
    if (mode == 1) restore_flags = call_game(rdram, ctx, func_80036208, actor_data) != 0;
    if (restore_flags)
        store_u32(rdram, base + ActorBaseRecord::flag_word, load_u32(rdram, base + ActorBaseRecord::flag_snapshot));

    switch (mode) {
    case 0: snapshot_unless_kept(); break;
    case 1:
        call_game(rdram, ctx, func_800371B8, base);
        set_flags(flags() | 2);
        if (load_u32(rdram, base + ActorBaseRecord::flag_word) & restore_bytes_first)
            call_game(rdram, ctx, func_800371C0, base);
        snapshot_unless_kept();
        break;
    case 2:
        if (in_scene_list()) break;
        set_flags((flags() & ~1u) | 2);
        redraw(rdram, ctx, actor_data, base);
        break;
    case 3:
        if (in_scene_list()) break;
        if (load_u32(rdram, base + ActorBaseRecord::activity) == 5)
            set_flags((flags() & 1) ? (flags() & ~2u) : (flags() | 2));
        redraw(rdram, ctx, actor_data, base);
        break;
    case 4:
        if (in_scene_list()) break;
        if ((flags() & 3) == 1) break;
        set_flags((flags() & ~1u) | 2);
        redraw(rdram, ctx, actor_data, base);
        break;
    case 5:
        if (in_scene_list()) break;
        set_flags(flags() | 2);
        redraw(rdram, ctx, actor_data, base);
        break;
    default: break;
    }

    const bool restores_listed = (load_u32(rdram, base + ActorBaseRecord::flag_word) & restore_bytes_first) != 0;
    if (mode == 0 || (!restores_listed && (mode == 2 || mode == 4))) {
        store_u8(rdram, base + ActorBaseRecord::value, load_u8(rdram, base + ActorBaseRecord::value_snapshot));
    }
    if (mode == 1 || mode == 2) {
        set_flags((flags() & 0xF8) | load_u8(rdram, base + ActorBaseRecord::field_snapshot));
    }
}

// Post-reset handler: a0 = ActorData, a1 = reset mode; modes 1 to 5 clear bit 1 of +0x25.
void func_800370C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mode = arg(ctx, 1);
    const std::uint32_t base = checked_record(rdram, ctx, arg(ctx, 0), ActorData::base);
    if (mode >= 1 && mode <= 5)
        store_u8(rdram, base + ActorBaseRecord::flag_byte, load_u8(rdram, base + ActorBaseRecord::flag_byte) & ~2u);
}

// Copy handler: the 48 bytes of the base record of ActorData a1 over that of ActorData a0.
void func_80037260_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = base_of(rdram, arg(ctx, 0)), source = base_of(rdram, arg(ctx, 1));
    copy_bytes(rdram, ctx, dest, source, ActorBaseRecord::size);
}

// v0 = word +0x08 of record a0 (the actor's SceneNode on a base record), 0 for a null record.
void func_800372A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    set_result(ctx, record != 0 ? load_u32(rdram, record + ActorBaseRecord::scene_node) : 0);
}

// Links base record a0 to SceneNode a1 (0 unlinks); a linked node also gives its behaviour state
// record the node's global transform.
void func_800372B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = arg(ctx, 0), scene = arg(ctx, 1);
    store_u32(rdram, base + ActorBaseRecord::scene_node, scene);
    if (scene == 0) return;
    const std::uint32_t state = load_u32(rdram, actor_data_of(rdram, scene) + ActorData::behaviour_state);
    store_u32(rdram, state + BehaviourStateRecord::world_transform,
              load_u32(rdram, scene + SceneNode::world_transform));
}

// Flag word of the base record of SceneNode a0 (v0), and its setter (a1).
void func_800372D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, base_of_node(rdram, arg(ctx, 0)) + ActorBaseRecord::flag_word));
}
void func_800372E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, base_of_node(rdram, arg(ctx, 0)) + ActorBaseRecord::flag_word, arg(ctx, 1));
}

// v0 = 1 when the drawing mode of SceneNode a0 is 1.
void func_800372F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, base_of_node(rdram, arg(ctx, 0)) + ActorBaseRecord::drawing_mode) == 1 ? 1 : 0);
}

// Bytes +0x26 and +0x27 of SceneNode a0, or their defaults 70 and 80 without a base record.
void func_8003730C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = base_of_node(rdram, arg(ctx, 0));
    set_result(ctx, base != 0 ? load_u8(rdram, base + ActorBaseRecord::fade_start) : 70);
}
void func_80037328_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = base_of_node(rdram, arg(ctx, 0));
    set_result(ctx, base != 0 ? load_u8(rdram, base + ActorBaseRecord::fade_end) : 80);
}

// v0 = 1 when the actor of SceneNode a0 has a base record.
void func_80037344_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, base_of_node(rdram, arg(ctx, 0)) != 0 ? 1 : 0);
}

// Puts the first state byte of ActorData a0 back from its snapshot.
void func_80037250_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = base_of(rdram, arg(ctx, 0));
    store_u8(rdram, base + ActorBaseRecord::value, load_u8(rdram, base + ActorBaseRecord::value_snapshot));
}

// The three state bytes of base record a0 in the restore list under tag 0x80, and their removal.
void func_800371C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = arg(ctx, 0);
    for (std::uint32_t byte : {ActorBaseRecord::value, ActorBaseRecord::maximum, ActorBaseRecord::upper_bound})
        restore_byte(rdram, ctx, base + byte, restore_tag);
}
void func_8003720C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = arg(ctx, 0);
    for (std::uint32_t byte : {ActorBaseRecord::value, ActorBaseRecord::maximum, ActorBaseRecord::upper_bound})
        drop_restore(rdram, ctx, base + byte, restore_tag);
}

// Empty hooks of the release and of reset mode 1.
void func_80037204_body(std::uint8_t*, CpuContext*) {}
void func_800371B8_body(std::uint8_t*, CpuContext*) {}
