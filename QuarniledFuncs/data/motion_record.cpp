// The motion record of an actor: four motion state blocks (initial, current, saved, previous
// frame) with their copies, the blocks' setters and getters, the two eight-entry vector histories
// with one weight per entry and their weighted averages, and three reference axes.

#include "records.h"

#include <bit>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorData;
using quarniled::MotionRecord;
using quarniled::MotionStateBlock;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::data;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using quarniled::geometry::copy_vec3;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;
using namespace quarniled::globals;

namespace {

// The histories and the MotionRecord flag bits.
constexpr std::uint32_t entries = 8, history_bytes = entries * 12;
// Kept as a bit pattern because func_80031808 writes it with store_u32. Eight seeded entries
// together weigh about 0.24, so an average asked for with a higher limit takes in the whole seeded
// history.
constexpr std::uint32_t seed_weight = 0x3CF5C28Fu; // 0.03

// `which` is the offset of a pointer field in the record, and the result is the block's own
// address: a write through it changes the block, not a copy.
std::uint32_t block(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t which) {
    return load_u32(rdram, record + which);
}
// Blocks are always copied whole.
void copy_block(std::uint8_t* rdram, std::uint32_t record, std::uint32_t from, std::uint32_t to) {
    // The contents are copied and the record's pointers stay as they are, so an address of a block
    // obtained earlier still names the same block afterwards.
    const std::uint32_t source = block(rdram, record, from), dest = block(rdram, record, to);
    // The step is a word, so the block size has to stay a multiple of 4 or the last store would
    // run past the block.
    for (std::uint32_t i = 0; i < MotionStateBlock::size; i += 4)
        store_u32(rdram, dest + i, load_u32(rdram, source + i));
}

// Reads the pointer without the check that checked_record makes, so a zero comes back as zero.
// func_80031614 relies on this to pass over actors that have no motion record.
std::uint32_t motion_of(const std::uint8_t* rdram, std::uint32_t actor_data) {
    return load_u32(rdram, actor_data + ActorData::motion);
}

// Drops entry 0 of an eight-entry array and writes `entry_bytes` from `source` into entry 7.
void push(std::uint8_t* rdram, std::uint32_t array, std::uint32_t entry_bytes, std::uint32_t source) {
    // Source and destination overlap, one entry apart, so the copy must run upwards: each word is
    // read before it is overwritten. With 12-byte entries, bytes 12 to 95 move down to 0 to 83.
    // Running downwards would spread entry 7 over the whole array.
    for (std::uint32_t i = 0; i < 7 * entry_bytes; i += 4)
        store_u32(rdram, array + i, load_u32(rdram, array + entry_bytes + i));
    // `source` is read after the shift, so an address inside the array would give the shifted
    // values. It should point outside the array.
    for (std::uint32_t i = 0; i < entry_bytes; i += 4)
        store_u32(rdram, array + 7 * entry_bytes + i, load_u32(rdram, source + i));
}

// Weighted average of a history, oldest entry first, until the weights reach the limit.
void average(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t history) {
    // The arguments are taken out of `ctx` before the call below, because the argument registers
    // are not preserved across a call.
    const std::uint32_t record = arg(ctx, 0), out = arg(ctx, 2);
    const float limit = std::bit_cast<float>(arg(ctx, 1));
    // Makes sure there is something to average: if all the weights are zero, this fills the
    // histories with seed values first. Its result does not matter here, since the loop reads the
    // weights again.
    call_game(rdram, ctx, func_80031808, record);
    Vec3 sum_vector{0.0f, 0.0f, 0.0f};
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const float weight = load_f32(rdram, record + MotionRecord::weights + 4 * i);
        const Vec3 entry = load_vec3(rdram, record + history + 12 * i);
        // A zero entry is left out together with its weight, so it does not pull the average
        // towards zero: entries (0, 0, 0) and (10, 0, 0) of equal weight give (10, 0, 0), not (5,
        // 0, 0).
        if (weight == 0.0f || (entry.x == 0.0f && entry.y == 0.0f && entry.z == 0.0f)) continue;
        sum_vector = sum_vector + weight * entry;
        sum = sum + weight;
        // The limit is tested after the entry is added, so the entry that reaches it counts in
        // full: with weights of 0.03 and a limit of 0.05, two entries are used and the divisor is
        // 0.06. A limit of zero stops at the first usable entry if its weight is positive.
        if (sum >= limit) break;
    }
    // The sum stays zero when every entry was skipped. The division is then left out and the zero
    // vector goes to the caller. One reciprocal is multiplied in, which can differ in the last bit
    // from dividing each component.
    if (sum != 0.0f) {
        const float inverse = 1.0f / sum;
        sum_vector = inverse * sum_vector;
    }
    store_vec3(rdram, out, sum_vector);
}

} // namespace

// Full reset of motion record a0: working values and flags cleared, start flag set, histories
// re-seeded, the initial block copied into the current one.
void func_80030E3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    store_u32(rdram, record + MotionRecord::mode, 0);
    // Clears by layout: every word from `reference` up to, but not including, `mode` is zeroed,
    // which is why `mode` has its own store above. A field added between the two is wiped by each
    // reset as well.
    for (std::uint32_t offset = MotionRecord::reference; offset < MotionRecord::mode; offset += 4)
        store_u32(rdram, record + offset, 0);
    // The upper bound is included here, so still_time is cleared too.
    for (std::uint32_t offset = MotionRecord::research_timer; offset <= MotionRecord::still_time; offset += 4)
        store_f32(rdram, record + offset, 0.0f);
    // Must come before the call to func_80031308 below, which sets initial_copied in this byte.
    // Clearing it also drops snapshot_done, so the next func_8003136C copies again.
    store_u8(rdram, record + MotionRecord::cycle_flags, 0);
    // Forgets that a stash was made but leaves the saved block's contents alone. The next
    // func_800313D8 overwrites them.
    store_u8(rdram, record + MotionRecord::stash_flags, 0);
    store_u8(rdram, record + MotionRecord::turn_side, 0);
    store_u8(rdram, record + MotionRecord::start_flag, 1);
    // The re-seed looks at the previous-frame block, which this reset does not write. While that
    // block has no support node, the histories, weights and axes keep their old contents.
    call_game(rdram, ctx, func_80030EEC, record);
    // A global, not a field of the record, so resetting one record clears it for the others too.
    store_u32(rdram, last_support, 0);
    call_game(rdram, ctx, func_80031308, record);
}

// Re-seed of motion record a0 when its previous-frame block has a support node: histories and
// weights emptied, reference axes set to -y, -x, -z.
void func_80030EEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if (load_u32(rdram, block(rdram, record, MotionRecord::previous) + MotionStateBlock::support) == 0) return;
    quarn::fill_rdram(rdram, record + MotionRecord::history_1, 0, history_bytes);
    quarn::fill_rdram(rdram, record + MotionRecord::history_2, 0, history_bytes);
    // Empty weights are the signal for the real seeding: the next average calls func_80031808,
    // which finds them all zero and fills in the weights and both histories.
    quarn::fill_rdram(rdram, record + MotionRecord::weights, 0, 4 * entries);
    StackFrame frame(rdram, ctx, 0x40);
    // The axis setters take the address of a vector in game memory, so the three vectors are built
    // in a stack frame. They occupy 0x18 to 0x3B of its 0x40 bytes.
    const std::uint32_t axes = frame.at(0x18);
    store_vec3(rdram, axes, {0.0f, -1.0f, 0.0f});
    store_vec3(rdram, axes + 12, {-1.0f, 0.0f, 0.0f});
    store_vec3(rdram, axes + 24, {0.0f, 0.0f, -1.0f});
    call_game(rdram, ctx, func_800316D4, record, axes);
    call_game(rdram, ctx, func_800316F8, record, axes + 12);
    call_game(rdram, ctx, func_8003171C, record, axes + 24);
}

// Reset by mode: a0 = ActorData, a1 = mode. v0 = 1 for mode 0 (nothing done), 0 for modes above
// 5; modes 1 to 5 take the player's support and reset fully, mode 1 first lists the actor's node
// among the moving actors.
void func_80030FA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0), mode = arg(ctx, 1);
    // The check comes before the mode is looked at, so an actor it rejects fails even with mode 0.
    const std::uint32_t record = checked_record(rdram, ctx, actor_data, ActorData::motion);
    if (mode == 0) return set_result(ctx, 1);
    // The mode is unsigned, so a negative value passed by a caller arrives as a large number and
    // also ends here.
    if (mode > 5) return set_result(ctx, 0);
    if (mode == 1) {
        const std::uint32_t scene = call_game(rdram, ctx, func_800372A0, load_u32(rdram, actor_data + ActorData::base));
        if (scene == 0) fail(rdram, ctx, no_scene_node);
        // func_80031508 does not look for an existing link, so running mode 1 twice for one actor
        // lists its node twice.
        call_game(rdram, ctx, func_80031508, scene);
    }
    const std::uint32_t player = call_game(rdram, ctx, func_80029800);
    const std::uint32_t support = call_game(rdram, ctx, func_800297F8, player);
    // Has to be stored before the reset, which copies the initial block over the current one.
    // Stored afterwards, the new support would be missing from the current block.
    store_u32(rdram, block(rdram, record, MotionRecord::initial) + MotionStateBlock::support, support);
    call_game(rdram, ctx, func_80030E3C, record);
    set_result(ctx, 0);
}

// Check of ActorData a0: errors 14 and 15.
void func_800310EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    checked_record(rdram, ctx, arg(ctx, 0), ActorData::motion);
}

// The initial block of ActorData a1 over that of ActorData a0.
void func_8003118C_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Only the initial block of a0's record changes. Its current block takes up the new values
    // when func_80031308 next runs, for example in a full reset.
    const std::uint32_t dest = block(rdram, motion_of(rdram, arg(ctx, 0)), MotionRecord::initial);
    const std::uint32_t source = block(rdram, motion_of(rdram, arg(ctx, 1)), MotionRecord::initial);
    for (std::uint32_t i = 0; i < MotionStateBlock::size; i += 4)
        store_u32(rdram, dest + i, load_u32(rdram, source + i));
}

// Appends SceneNode a0 to the list of moving actors.
void func_80031508_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    // Each call makes a new link, laid out like those of list_links.h: value, next, previous, list
    // header.
    const std::uint32_t link = allocate(rdram, ctx, 16);
    // Goes into the new link's previous word without a test, so an empty list must have zero in
    // both ends of its header, not just in the first.
    const std::uint32_t last = load_u32(rdram, active_actors + 4);
    store_u32(rdram, link + 0x0, scene);
    store_u32(rdram, link + 0x4, 0);
    store_u32(rdram, link + 0x8, last);
    store_u32(rdram, link + 0xC, active_actors);
    if (load_u32(rdram, active_actors) != 0) {
        store_u32(rdram, last + 4, link);
    } else {
        store_u32(rdram, active_actors, link);
    }
    store_u32(rdram, active_actors + 4, link);
    store_u32(rdram, active_actors + 8, load_u32(rdram, active_actors + 8) + 1);
}

// v0 = the first registered actor of the subtree of SceneNode a0, children before the node itself.
void func_80031614_body(std::uint8_t* rdram, CpuContext* ctx) {
    // A depth-first walk that calls itself through call_game. If a node and two of its children
    // all qualify, the earlier child is the result, and the node itself is returned only when
    // nothing below it was found.
    const std::uint32_t scene = arg(ctx, 0);
    for (std::uint32_t child = load_u32(rdram, scene + SceneNode::first_child); child != 0;
         child = load_u32(rdram, child + SceneNode::next_sibling)) {
        const std::uint32_t found = call_game(rdram, ctx, func_80031614, child);
        if (found != 0) return set_result(ctx, found);
    }
    // The kind is tested first, so actor_data_of is asked about actor nodes only. An actor without
    // data or without a motion record counts as not registered and does not stop the search.
    if (load_u32(rdram, scene + SceneNode::kind) == quarniled::scene_node::actor_kind) {
        const std::uint32_t actor_data = actor_data_of(rdram, scene);
        const std::uint32_t record = actor_data != 0 ? motion_of(rdram, actor_data) : 0;
        if (record != 0) {
            // Registered means that view_flag and view_slot are both non-zero in the initial
            // block. Values set only in the current block have no effect here.
            const std::uint32_t initial = block(rdram, record, MotionRecord::initial);
            if (load_u8(rdram, initial + MotionStateBlock::view_flag) != 0 &&
                load_u32(rdram, initial + MotionStateBlock::view_slot) != 0) {
                return set_result(ctx, scene);
            }
        }
    }
    set_result(ctx, 0);
}

// ---- block copies of motion record a0 ----

void func_80031308_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    // Overwrites the whole current block, so changes made to it since the last copy are lost. The
    // flag set below records the copy but does not prevent another.
    copy_block(rdram, record, MotionRecord::initial, MotionRecord::current);
    store_u8(rdram, record + MotionRecord::cycle_flags,
             load_u8(rdram, record + MotionRecord::cycle_flags) | quarniled::motion_record::initial_copied);
}
// Once per cycle: the first snapshot of the cycle stands.
void func_8003136C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const std::uint8_t flags = load_u8(rdram, record + MotionRecord::cycle_flags);
    // Later calls return here until snapshot_done is cleared, as func_80030E3C does. The previous
    // block thus keeps the state at the first call, even if the current block has changed since.
    if (flags & quarniled::motion_record::snapshot_done) return;
    store_u8(rdram, record + MotionRecord::cycle_flags, flags | quarniled::motion_record::snapshot_done);
    copy_block(rdram, record, MotionRecord::current, MotionRecord::previous);
}
// The first stash stands until it is put back.
void func_800313D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    // Keeps a second stash from replacing the first: stash state A, change to B, stash again, and
    // func_80031450 still brings back A.
    if (load_u8(rdram, record + MotionRecord::stash_flags) & quarniled::motion_record::stashed) return;
    copy_block(rdram, record, MotionRecord::current, MotionRecord::saved);
    store_u8(rdram, record + MotionRecord::stash_flags,
             load_u8(rdram, record + MotionRecord::stash_flags) | quarniled::motion_record::stashed);
}
// Puts the saved block back into the current one and clears `stashed`, so that a new stash can be
// made. The flag is not tested, so the saved block must already have been filled.
void func_80031450_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    copy_block(rdram, record, MotionRecord::saved, MotionRecord::current);
    store_u8(rdram, record + MotionRecord::stash_flags,
             load_u8(rdram, record + MotionRecord::stash_flags) & ~quarniled::motion_record::stashed);
}
// Makes the saved state count as the previous frame's. The current block and the stash flag are
// untouched, so the stash can still be put back afterwards.
void func_800314B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_block(rdram, arg(ctx, 0), MotionRecord::saved, MotionRecord::previous);
}

// ---- setters of a MotionStateBlock: a0 = block, a1 = value ----

namespace {
// The word is stored unconverted, so a float value is passed as its bits: 1.0 arrives as
// 0x3F800000.
void set_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    store_u32(rdram, arg(ctx, 0) + offset, arg(ctx, 1));
}
// Keeps the low 16 bits only: 0x12345 is stored as 0x2345.
void set_half(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    store_u16(rdram, arg(ctx, 0) + offset, static_cast<std::uint16_t>(arg(ctx, 1)));
}
// Keeps the low 8 bits only, so 0x100 is stored as 0 and a flag set that way reads as clear.
void set_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    store_u8(rdram, arg(ctx, 0) + offset, static_cast<std::uint8_t>(arg(ctx, 1)));
}
} // namespace

// Here and in the next setter a1 is the address of a three-float vector, not the value itself.
void func_800311E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vec3(rdram, arg(ctx, 0) + MotionStateBlock::follow_offset, arg(ctx, 1));
}
void func_80031204_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vec3(rdram, arg(ctx, 0) + MotionStateBlock::anchor_offset, arg(ctx, 1));
}
// The setters change only the block they are given. A value put in the current block lasts until
// another block is copied over it, while one put in the initial block reaches the current one
// through func_80031308.
void func_80031220_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::min_distance); }
void func_80031228_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::max_distance); }
void func_80031230_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::clearance); }
void func_80031238_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::unread_24); }
void func_80031240_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::yaw_base); }
void func_80031248_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::yaw_range); }
void func_80031250_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::pitch_base); }
void func_80031258_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::pitch_range); }
void func_80031260_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::fixed_target_speed);
}
void func_80031268_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::target_divisor);
}
void func_80031270_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::target_approach);
}
void func_80031278_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::fixed_angular_speed);
}
void func_80031280_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::angular_divisor);
}
void func_80031288_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::angular_approach);
}
void func_80031290_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::fixed_follow_speed);
}
void func_80031298_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::follow_divisor);
}
void func_800312A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, ctx, MotionStateBlock::follow_approach);
}
void func_800312A8_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::camera_width); }
void func_800312B0_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::min_height); }
void func_800312B8_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::max_height); }
void func_800312C8_body(std::uint8_t* rdram, CpuContext* ctx) { set_half(rdram, ctx, MotionStateBlock::options); }
void func_800312D0_body(std::uint8_t* rdram, CpuContext* ctx) { set_half(rdram, ctx, MotionStateBlock::controls); }
void func_800312E0_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, MotionStateBlock::view_slot); }
void func_800312F0_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, MotionStateBlock::channel); }
void func_80031300_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, MotionStateBlock::view_flag); }

// ---- getters of a MotionStateBlock: a0 = block ----

void func_800312C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Zero means that there is no support node, the case in which func_80030EEC leaves the record
    // alone.
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + MotionStateBlock::support));
}
void func_800312D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + MotionStateBlock::view_slot));
}
// The channel, sign-extended: 255 reads as -1.
void func_800312E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, static_cast<std::uint32_t>(
                        static_cast<std::int32_t>(quarn::load_s8(rdram, arg(ctx, 0) + MotionStateBlock::channel))));
}
// Zero-extended, unlike the channel above: 255 reads as 255.
void func_800312F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, arg(ctx, 0) + MotionStateBlock::view_flag));
}

// ---- reference axes of motion record a0 ----

void func_800316CC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + MotionRecord::axis_1); }
// Returns an address inside the record, not a copy, so writing through it changes the axis itself.
void func_800316F0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + MotionRecord::axis_2); }
void func_80031714_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + MotionRecord::axis_3); }
// The vector is taken as given, with no scaling to unit length and no check against the other two
// axes.
void func_800316D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vec3(rdram, arg(ctx, 0) + MotionRecord::axis_1, arg(ctx, 1));
}
void func_800316F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vec3(rdram, arg(ctx, 0) + MotionRecord::axis_2, arg(ctx, 1));
}
void func_8003171C_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vec3(rdram, arg(ctx, 0) + MotionRecord::axis_3, arg(ctx, 1));
}
// a1, a2, a3 receive axes 1, 2 and 3.
void func_80031738_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Hands out copies, so the caller can change the results without touching the record, unlike
    // with the three address getters.
    const std::uint32_t record = arg(ctx, 0);
    copy_vec3(rdram, arg(ctx, 1), record + MotionRecord::axis_1);
    copy_vec3(rdram, arg(ctx, 2), record + MotionRecord::axis_2);
    copy_vec3(rdram, arg(ctx, 3), record + MotionRecord::axis_3);
}

// ---- histories of motion record a0 ----

void func_800318B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Entry i of each history is paired with weight i, but the three arrays are pushed separately.
    // A caller adding a sample must push to both histories and the weights the same number of
    // times, or vectors are averaged with the weights of other samples.
    push(rdram, arg(ctx, 0) + MotionRecord::history_1, 12, arg(ctx, 1));
}
void func_80031918_body(std::uint8_t* rdram, CpuContext* ctx) {
    push(rdram, arg(ctx, 0) + MotionRecord::history_2, 12, arg(ctx, 1));
}
// a1 = the weight's bits.
void func_8003197C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0) + MotionRecord::weights;
    // The same upward shift as in `push`, done here because the new weight comes in a register and
    // not from memory.
    for (std::uint32_t i = 0; i < 7; ++i) store_u32(rdram, array + 4 * i, load_u32(rdram, array + 4 * (i + 1)));
    store_u32(rdram, array + 28, arg(ctx, 1));
}

// v0 = 1 when any weight is non-zero (-0.0 counts as zero). Otherwise every entry is seeded: weight
// 0.03, history 1 zero, history 2 the translation of the support node's world transform; v0 = 0.
void func_80031808_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Masking off the sign bit makes 0x80000000, which is -0.0, count as zero. A single
        // non-zero weight is enough to leave everything as it is, so seeds are not renewed but
        // drop out one by one as weights are pushed.
        if ((load_u32(rdram, record + MotionRecord::weights + 4 * i) & 0x7FFFFFFFu) != 0) return set_result(ctx, 1);
    }
    // The seeding path needs a support node with a world transform in the previous-frame block,
    // since both pointers are followed without a test.
    const std::uint32_t support =
        load_u32(rdram, block(rdram, record, MotionRecord::previous) + MotionStateBlock::support);
    const std::uint32_t translation =
        load_u32(rdram, support + SceneNode::world_transform) + TransformRecord::translation;
    for (std::uint32_t i = 0; i < entries; ++i) {
        store_u32(rdram, record + MotionRecord::weights + 4 * i, seed_weight);
        store_vec3(rdram, record + MotionRecord::history_1 + 12 * i, {0.0f, 0.0f, 0.0f});
        copy_vec3(rdram, record + MotionRecord::history_2 + 12 * i, translation);
    }
    set_result(ctx, 0);
}

// Weighted averages: a0 = record, a1 = weight limit (float bits), a2 = out vector.
void func_800319BC_body(std::uint8_t* rdram, CpuContext* ctx) { average(rdram, ctx, MotionRecord::history_1); }
// Example after seeding with the support at (100, 0, 0) and one push of weight 0.03 and (108, 0,
// 0) here: a limit of 1 uses all eight entries and gives x = 101, while a limit of 0.1 stops after
// four seeds and gives 100. In history 1 the seeds are zero vectors and are skipped, so one pushed
// vector is returned alone, apart from rounding.
void func_80031B24_body(std::uint8_t* rdram, CpuContext* ctx) { average(rdram, ctx, MotionRecord::history_2); }
