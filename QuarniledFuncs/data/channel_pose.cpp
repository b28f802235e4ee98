// The channel nodes of an actor's pose: the frame's block of the clip resource brought in, the
// channel descriptors and channel entries prepared for the frame, each driven channel given a node
// of the transform pool under the actor and posed from the clip's tracks, the channel effect
// bindings, and the clip markers released when the clip changes.
//
// Layout decisions (the records as the other readers of the channel table use them): a channel
// descriptor (20 bytes, the table at BehaviourStateRecord +0x90, count +0x94) holds its channel
// node at +0x00 (the node the pose evaluation, the markers, the scripts' channel actions and the
// hit tests read), its slot record at +0x04, the next descriptor of the chain at +0x98 at +0x08,
// the not-driven byte at +0x10 and the enable byte at +0x11. Channel entry i of the clip
// (BehaviourStateRecord +0x9C, 8 bytes each) stands for track i of the clip's resource: its
// descriptor index (+0x01) is that track's channel number.

#include "clip.h"
#include "resource.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;

using namespace quarniled::data;
using namespace quarniled::data::clip;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t descriptor_size = 20, descriptor_node = 0x00, descriptor_slot = 0x04, descriptor_next = 0x08,
                        descriptor_idle = 0x10;
constexpr std::uint32_t entry_size = 8, entry_descriptor = 0x01, entry_value = 0x03;
constexpr std::uint8_t no_descriptor = 255, no_value = 255;
constexpr std::uint32_t track_size = 16, track_channel = 0x02;

// SceneNode kinds and flag bits.
constexpr std::uint32_t kind_plain = 1, kind_content = 8;
constexpr std::uint32_t own_opacity = 0x08, keeps_opacity = 0x10000, not_mirrored = 0x80000;

// Bindings of a slot record: word +0x00 the 8-byte bindings, halfword +0x04 their count.
constexpr std::uint32_t slot_bindings = 0x00, slot_binding_count = 0x04, binding_size = 8, binding_first_key = 0x02,
                        binding_second_key = 0x04;

std::uint32_t bring_in(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t frame) {
    return d != 0 ? resource::frame_block(rdram, ctx, d, frame) : 0;
}

// The number of channel entries the record holds for clip data `d`.
std::uint32_t entry_count(const std::uint8_t* rdram, std::uint32_t s, std::uint32_t d) {
    if (load_u32(rdram, s + BehaviourStateRecord::channels) == 0) return 0;
    const std::uint32_t n = load_u8(rdram, d + data::channel_count),
                        capacity = load_u16(rdram, s + BehaviourStateRecord::channel_count);
    return n < capacity ? n : capacity;
}

// Makes `node` the last child of `under`.
void append_child(std::uint8_t* rdram, std::uint32_t under, std::uint32_t node) {
    const std::uint32_t last = load_u32(rdram, under + SceneNode::last_child);
    store_u32(rdram, node + SceneNode::parent, under);
    store_u32(rdram, node + SceneNode::next_sibling, 0);
    store_u32(rdram, node + SceneNode::previous_sibling, last);
    if (last != 0)
        store_u32(rdram, last + SceneNode::next_sibling, node);
    else
        store_u32(rdram, under + SceneNode::first_child, node);
    store_u32(rdram, under + SceneNode::last_child, node);
    store_u32(rdram, under + SceneNode::child_count, load_u32(rdram, under + SceneNode::child_count) + 1);
}

// The channel node of descriptor `e`: a node of the transform pool, taken the first time, placed
// last under the actor node and its descriptor put at the head of the record's chain.
std::uint32_t channel_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, std::uint32_t s,
                           std::uint32_t e) {
    std::uint32_t n = load_u32(rdram, e + descriptor_node);
    if (n != 0) return n;
    n = call_game(rdram, ctx, func_80038744);
    store_u32(rdram, e + descriptor_node, n);
    append_child(rdram, scene, n);
    store_u32(rdram, e + descriptor_next, load_u32(rdram, s + BehaviourStateRecord::channel_chain));
    store_u32(rdram, s + BehaviourStateRecord::channel_chain, e);
    return n;
}

std::uint32_t bits_set(std::uint32_t word, std::uint32_t mask, bool set) { return set ? word | mask : word & ~mask; }

} // namespace

// a0 = clip data, a1 = frame: brings the resource block that covers the frame into the resource
// cache and makes it current (its section pointers set). v0 = its header, 0 when the clip has no
// resource (id 0xFFFF).
void func_8003BFE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, bring_in(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}

// a0 = node, a1 = clip data, a2 = frame: prepares the channel descriptors for the frame. A record
// without a descriptor table gets one of +0x94 entries (func_80041520, which enables each).
// Channel entry i takes track i's channel number as its descriptor index (255 for a track without
// channel, one beyond the table, or no track) and no value byte of its own (255: the channel
// shows the actor's opacity).
void func_800389D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0), d = arg(ctx, 1), frame = arg(ctx, 2);
    const std::uint32_t s = state_of(rdram, scene);
    if (d == 0) return;
    const std::uint32_t count = load_u32(rdram, s + BehaviourStateRecord::descriptor_count);
    if (load_u32(rdram, s + BehaviourStateRecord::channel_table) == 0 && count != 0)
        call_game(rdram, ctx, func_80041520, s + BehaviourStateRecord::channel_table, count);

    const std::uint32_t entries = entry_count(rdram, s, d);
    if (entries == 0) return;
    const std::uint32_t h = bring_in(rdram, ctx, d, frame);
    const std::uint32_t tracks = h != 0 ? load_u16(rdram, h + resource::header::tracks) : 0;
    const std::uint32_t first_track = h != 0 ? load_u32(rdram, resource::section_globals[6]) +
                                                   track_size * load_u16(rdram, h + resource::header::s6_start)
                                             : 0;
    const bool table = load_u32(rdram, s + BehaviourStateRecord::channel_table) != 0;
    const std::uint32_t array = load_u32(rdram, s + BehaviourStateRecord::channels);
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint32_t index = no_descriptor;
        if (i < tracks) {
            const std::uint32_t channel = load_u16(rdram, first_track + track_size * i + track_channel);
            if (table && channel < count && channel < no_descriptor) index = channel;
        }
        store_u8(rdram, array + entry_size * i + entry_descriptor, static_cast<std::uint8_t>(index));
        store_u8(rdram, array + entry_size * i + entry_value, no_value);
    }
}

// a0 = clip data, a1 = frame, a2 = actor node: poses the channel nodes for the frame. The frame's
// block is brought in; every channel entry with a descriptor gives that descriptor a node (taken
// from the pool the first time): kind 8 showing the effect content the record's effect list holds
// under the descriptor's index (func_80041BF4), else kind 1; unless the channel is not driven, its
// local transform starts as the identity with +0x34 cleared; its opacity word +0x38 follows the
// actor's (with its own flag bit 3) unless its +0x30 has bit 0x10000, or takes the entry's value
// byte when the actor's bit 3 is set and the byte is not 255. Then the clip's tracks pose the
// driven nodes, and a pose that mirrors (a negative product of the three scales) clears bit
// 0x80000 of the node's +0x2C.
void func_80037498_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), frame = arg(ctx, 1) & 0xFFFF, scene = arg(ctx, 2);
    call_game(rdram, ctx, func_8003BFE4, d, frame);
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t table = load_u32(rdram, s + BehaviourStateRecord::channel_table);
    const std::uint32_t count = load_u32(rdram, s + BehaviourStateRecord::descriptor_count);
    if (d == 0 || table == 0) return;
    const std::uint32_t entries = entry_count(rdram, s, d), array = load_u32(rdram, s + BehaviourStateRecord::channels);
    const std::uint32_t actor_flags = load_u32(rdram, scene + SceneNode::draw_flags);
    const std::uint32_t actor_opacity = load_u32(rdram, scene + SceneNode::opacity);

    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t index = load_u8(rdram, array + entry_size * i + entry_descriptor);
        if (index == no_descriptor || index >= count) continue;
        const std::uint32_t e = table + descriptor_size * index;
        const std::uint32_t n = channel_node(rdram, ctx, scene, s, e);
        const std::uint32_t content =
            call_game(rdram, ctx, func_80041BF4, load_u32(rdram, s + BehaviourStateRecord::effects), index);
        store_u32(rdram, n + SceneNode::kind, content != 0 ? kind_content : kind_plain);
        if (content != 0) store_u32(rdram, n + SceneNode::linked_data, content);
        if (load_u8(rdram, e + descriptor_idle) == 0) {
            call_game(rdram, ctx, func_80085598, load_u32(rdram, n + SceneNode::local_transform));
            store_f32(rdram, n + SceneNode::bounds, 0.0f);
        }
        if ((load_u32(rdram, n + SceneNode::flags) & keeps_opacity) != 0) continue;
        const std::uint32_t value = load_u8(rdram, array + entry_size * i + entry_value);
        const std::uint32_t flags = load_u32(rdram, n + SceneNode::draw_flags);
        if ((actor_flags & own_opacity) == 0) {
            store_u32(rdram, n + SceneNode::opacity, actor_opacity);
        } else if (value == no_value) {
            store_u32(rdram, n + SceneNode::opacity, actor_opacity);
            store_u32(rdram, n + SceneNode::draw_flags, flags | own_opacity);
        } else {
            store_f32(rdram, n + SceneNode::opacity, static_cast<float>(value));
            store_u32(rdram, n + SceneNode::draw_flags, flags & ~own_opacity);
        }
    }

    if (load_u16(rdram, d + data::resource) == resource::none) return;
    resource::pose_tracks(rdram, ctx, d, frame, table, count);

    StackFrame rows(rdram, ctx, 0x48);
    const std::uint32_t r = rows.at(0x18);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t e = table + descriptor_size * i, n = load_u32(rdram, e + descriptor_node);
        if (n == 0 || load_u8(rdram, e + descriptor_idle) != 0) continue;
        call_game(rdram, ctx, func_800879B8, load_u32(rdram, n + SceneNode::local_transform), r, r + 12, r + 24);
        const float product =
            quarn::load_f32(rdram, r) * quarn::load_f32(rdram, r + 16) * quarn::load_f32(rdram, r + 32);
        if (product < 0.0f)
            store_u32(rdram, n + SceneNode::draw_flags,
                      bits_set(load_u32(rdram, n + SceneNode::draw_flags), not_mirrored, false));
    }
}

// a0 = channel slot record, a1 = first key, a2 = second key: v0 = the first of the slot's 8-byte
// effect bindings whose halfwords +0x02 and +0x04 equal the keys (low 16 bits each), 0 when none
// or when there is no slot record. The slot record lists its bindings as the engine's array
// headers do: word +0x00 the array, halfword +0x04 the count.
void func_80037360_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t slot = arg(ctx, 0), first = arg(ctx, 1) & 0xFFFF, second = arg(ctx, 2) & 0xFFFF;
    if (slot == 0) return set_result(ctx, 0);
    const std::uint32_t bindings = load_u32(rdram, slot + slot_bindings),
                        n = load_u16(rdram, slot + slot_binding_count);
    for (std::uint32_t i = 0; bindings != 0 && i < n; ++i) {
        const std::uint32_t b = bindings + binding_size * i;
        if (load_u16(rdram, b + binding_first_key) == first && load_u16(rdram, b + binding_second_key) == second)
            return set_result(ctx, b);
    }
    set_result(ctx, 0);
}

// a0 = node, a1 = clip, a2 = mode: the markers of the current clip end. Mode 1 carries them over
// to clip a1, the target of a switch; mode 0 with clip 0 clears them. In both the countdown bytes
// of the current clip are released (func_800893B8): the switch that follows a carry-over builds the
// new clip's own from its marker list (func_80039F80), which would otherwise leave the old bytes
// behind at every switch. Clearing also puts the cursor before the first marker (0xFF).
void func_8003A0C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0), mode = arg(ctx, 2) & 0xFF;
    const std::uint32_t s = state_of(rdram, scene);
    if (s == 0) return;
    if (load_u32(rdram, s + BehaviourStateRecord::countdowns) != 0)
        call_game(rdram, ctx, func_800893B8, s + BehaviourStateRecord::countdowns);
    if (mode == 0) store_u8(rdram, s + BehaviourStateRecord::cursor, 0xFF);
}
