// Actor record slots and scene passes: the slot table's two dispatchers, the passes over the
// scene tree at the big transitions of a level, the teardown walk, and the script and motion
// records of slots 3 and 4.

#include "actors.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

// Calls guest functions found in a table for the filled slots of an actor, where a slot is a word
// of the ActorData and zero means empty. The scene passes walk down from a root node, handle
// children before their parent, and pick one of the two dispatchers from the actor's activity and
// latch bit. They then go on to the templates, which are reached through func_8003FB28. The script
// and motion functions manage the records behind two slots: creation needs an empty slot, and
// release zeroes it again. The play bits of the base record are shared state; the initialised bit
// there separates a first run from a repeat.
constexpr std::uint32_t slot_count = 11;
constexpr std::uint32_t script_record_size = 12;
// Stands for "not set" in the second word of a script record. It is not zero, so a test against
// zero does not detect the unset state.
constexpr std::uint32_t unset_pattern = 0xCDCDCDCDu;

// The values are byte offsets into a slot table entry, not ordinals: dispatch adds them to the
// entry's address. Renumbering them would make it call a different word of the table.
enum class Handler : std::uint32_t { mode = 0, second = 4 };

// Slots run in rising order, 0 to 10, so a handler can rely on what lower slots did in the same
// call. The slot word is read just before its turn, which means that a handler that fills or
// clears a higher slot changes what runs next.
void dispatch(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t mode, Handler which) {
    if (word(rdram, actor + ActorData::behaviour_state) == 0 || word(rdram, actor + ActorData::base) == 0)
        flow_error(rdram, ctx, incomplete_actor);
    if (word(rdram, base_of(rdram, actor) + ActorBaseRecord::identifier) == 0xFFFFFFFFu) flow_warning(rdram, ctx, 71);
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        if (word(rdram, actor + 4 * i) == 0) continue;
        // With slot 3 and Handler::second, for example, the address is read from slot_table + 3 *
        // slot_entry_size + 4.
        const std::uint32_t handler = word(rdram, slot_table + slot_entry_size * i + static_cast<std::uint32_t>(which));
        call_address(rdram, ctx, handler, actor, mode);
    }
}

// Unlike run_seconds, this path ends in func_8002A0B8, which also sets the initialised bit when
// the mode is 1.
void run_modes(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t mode) {
    call_game(rdram, ctx, func_8002A0B8, actor, mode);
}
void run_seconds(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t mode) {
    call_game(rdram, ctx, func_8002A1E8, actor, mode);
}

void push(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) { call_game(rdram, ctx, func_800AA664, n); }
void pop(std::uint8_t* rdram, CpuContext* ctx) { func_800AA6F4(rdram, ctx); }

bool is_template(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor) {
    return call_game(rdram, ctx, func_8003FB74, actor) != 0;
}

// Validation of slot `slot`: a null ActorData stops with 14; `must` says whether the slot must be
// set (15 when empty) or empty (13 when set).
enum class Slot { must_be_set, must_be_empty };
void validate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t slot, Slot must) {
    if (actor == 0) return flow_error(rdram, ctx, no_actor);
    const bool set = word(rdram, actor + slot) != 0;
    if (must == Slot::must_be_set && !set) flow_error(rdram, ctx, slot_empty);
    if (must == Slot::must_be_empty && set) flow_error(rdram, ctx, slot_set);
}

// The order is fixed: func_800A8F44 comes before the walk, which starts pushing and popping at
// once, and the templates come after both scene roots.
void pass_with_matrix_reset(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t mode) {
    func_800A8F44(rdram, ctx);
    call_game(rdram, ctx, func_8002A7DC, mode);
    call_game(rdram, ctx, func_8003FB28, mode);
}

void set_float_word(std::uint8_t* rdram, std::uint32_t address, float value) {
    quarn::store_f32(rdram, address, value);
}

} // namespace

void func_8002A0B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), mode = arg(ctx, 1);
    dispatch(rdram, ctx, actor, mode, Handler::mode);
    // Set after the dispatch, so handlers running in mode 1 can still see from the bit whether the
    // actor was initialised before.
    if (mode == 1) set_play_bits(rdram, base_of(rdram, actor), base::initialised);
}

void func_8002A1E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    dispatch(rdram, ctx, arg(ctx, 0), arg(ctx, 1), Handler::second);
}

// Recursive scene pass of `mode` over the subtree of a1.
void func_8002ADB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The node is pushed before its children are visited and popped after them, so the top record
    // belongs to this node while the subtree below it is handled. The node's own handlers run
    // last, after the pop.
    const std::uint32_t mode = arg(ctx, 0), n = arg(ctx, 1);
    push(rdram, ctx, n);
    // Stores the top record in the node itself, because the pop below discards the stack's
    // version.
    copy_block(rdram, word(rdram, n + SceneNode::world_transform), word(rdram, world_top_record),
               TransformRecord::size);
    call_game(rdram, ctx, func_800AA5B4, n);
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling))
        call_game(rdram, ctx, func_8002ADB8, mode, c);
    pop(rdram, ctx);

    const std::uint32_t type = word(rdram, n + SceneNode::kind);
    const std::uint32_t actor = word(rdram, n + SceneNode::linked_data);
    // A node without linked data is accepted if its kind has bit 0x100 or bit 0x001. Other kinds
    // raise an error, since the code below would follow a null actor.
    if (actor == 0 && (type & 0x101) == 0) flow_error(rdram, ctx, no_linked_data);
    if (type != quarniled::scene_node::actor_kind) return;
    if (mode < 1 || mode > 5) return flow_error(rdram, ctx, bad_mode);

    const std::uint32_t b = base_of(rdram, actor);
    const std::uint32_t kind = word(rdram, b + ActorBaseRecord::activity);
    const bool latch = (play_bits(rdram, b) & base::latch) != 0;
    if (mode == 2) {
        // Mode 2 goes to the mode handlers whatever the activity or latch says.
        run_modes(rdram, ctx, actor, 2);
    } else if (mode == 1 || mode == 3) {
        // For modes 1 and 3, activity 5 depends on the latch and anything above 5 takes the second
        // handlers. Activity 4 in mode 3 is downgraded: its mode handlers are given 2 instead of
        // 3, while in mode 1 they get 1.
        if (kind > 5 || (kind == 5 && latch)) {
            run_seconds(rdram, ctx, actor, mode);
        } else {
            run_modes(rdram, ctx, actor, mode == 3 && kind == 4 ? 2 : mode);
        }
        // Looked up after the handlers have run, so a model word they replaced is the one whose
        // bounds reach the node.
        const std::uint32_t owner =
            word(rdram, word(rdram, actor + ActorData::behaviour_state) + BehaviourStateRecord::model);
        set_word(rdram, n + SceneNode::bounds, word(rdram, owner + 0x24));
    } else if (kind <= 2) {
        run_modes(rdram, ctx, actor, mode);
    } else if (kind == 3 || kind == 5) {
        (latch ? run_seconds : run_modes)(rdram, ctx, actor, mode);
    } else {
        // Reached in modes 4 and 5 by activity 4 and by values above 5. Activity 4 therefore uses
        // the mode handlers in modes 1 to 3 but the second handlers here.
        run_seconds(rdram, ctx, actor, mode);
    }
    push(rdram, ctx, n);
    pop(rdram, ctx);
    // Receives the mode of the pass, even where the slot handlers were given 2 in place of 3.
    if (word(rdram, actor + ActorData::dynamics) != 0) call_game(rdram, ctx, func_80032C48, actor, mode);
}

void func_8002A7DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mode = arg(ctx, 0);
    call_game(rdram, ctx, func_8002ADB8, mode, word(rdram, active_root));
    call_game(rdram, ctx, func_8002ADB8, mode, word(rdram, parked_root));
}

void func_8002A7A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800A8F44(rdram, ctx);
    // Walks the active root and leaves the parked one out, unlike func_8002A7DC, which visits
    // both.
    call_game(rdram, ctx, func_8002ADB8, 1, word(rdram, active_root));
    call_game(rdram, ctx, func_8003FB28, 1);
}

void func_8002AA18_body(std::uint8_t* rdram, CpuContext* ctx) {
    pass_with_matrix_reset(rdram, ctx, 2);
    func_8002D524(rdram, ctx);
}
void func_8002A818_body(std::uint8_t* rdram, CpuContext* ctx) { pass_with_matrix_reset(rdram, ctx, 3); }
void func_8002AD8C_body(std::uint8_t* rdram, CpuContext* ctx) { pass_with_matrix_reset(rdram, ctx, 4); }
void func_8002A7A0_body(std::uint8_t*, CpuContext*) {}

// Teardown walk: children first, then the node leaves its parent.
void func_8002A020_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;) {
        // Read before the call, because the child leaves its parent's list during it and its
        // sibling link can no longer be relied on.
        const std::uint32_t next = word(rdram, c + SceneNode::next_sibling);
        call_game(rdram, ctx, func_8002A020, c);
        c = next;
    }
    call_game(rdram, ctx, func_800AA268, n);
    if (word(rdram, n + SceneNode::kind) != quarniled::scene_node::actor_kind) return;
    const std::uint32_t actor = word(rdram, n + SceneNode::linked_data);
    // Templates are left out here; func_8003FA40 runs the second handlers for those on the
    // template list.
    if (!is_template(rdram, ctx, actor)) run_seconds(rdram, ctx, actor, 1);
}

// ---- slot 3: ScriptRecord ----

void func_80030270_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, script_record_size); }

void func_80030278_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    // Refusing a filled slot keeps the existing record from being overwritten and its address
    // lost.
    validate(rdram, ctx, actor, ActorData::script, Slot::must_be_empty);
    set_word(rdram, actor + ActorData::script, call_game(rdram, ctx, func_80030324));
}

void func_80030324_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The size is asked for through func_80030270, so that function and the offsets used in
    // func_80030428 must agree: the last field is the byte at offset 8.
    const std::uint32_t r = call_game(rdram, ctx, func_8002F578, call_game(rdram, ctx, func_80030270));
    call_game(rdram, ctx, func_80030428, r);
    set_result(ctx, r);
}

void func_80030428_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    set_word(rdram, r, call_game(rdram, ctx, func_80043428));
    set_word(rdram, r + 4, unset_pattern);
    set_byte(rdram, r + 8, 0);
}

void func_80030460_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), mode = arg(ctx, 1);
    validate(rdram, ctx, actor, ActorData::script, Slot::must_be_set);
    const std::uint32_t r = word(rdram, actor + ActorData::script);
    // These two fields return to their creation state on each run, before the mode is looked at.
    // With mode 5 or higher nothing else happens and the storage is left alone.
    set_word(rdram, r + 4, unset_pattern);
    set_byte(rdram, r + 8, 0);
    const std::uint32_t storage = word(rdram, r);
    if (mode >= 2 && mode <= 4) {
        call_game(rdram, ctx, func_80043D54, storage, mode);
    } else if (mode <= 1) {
        const std::uint32_t b = base_of(rdram, actor);
        // On the first run in mode 0 or 1 the bit is clear, so func_80043D04 is called and the bit
        // set. A later run finds it set and takes func_80043CD0 instead. Both paths finish with
        // func_80043B00.
        if (play_bits(rdram, b) & base::initialised) {
            call_game(rdram, ctx, func_80043CD0, storage);
        } else {
            call_game(rdram, ctx, func_80043D04, storage);
            set_play_bits(rdram, b, base::initialised);
        }
        call_game(rdram, ctx, func_80043B00, storage);
    }
}

void func_800305AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    validate(rdram, ctx, arg(ctx, 0), ActorData::script, Slot::must_be_set);
}

void func_8003035C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    validate(rdram, ctx, actor, ActorData::script, Slot::must_be_set);
    func_8002F570(rdram, ctx);
    call_game(rdram, ctx, func_8002F6A4, word(rdram, actor + ActorData::script));
    // Zero marks the slot empty, so the dispatchers skip it and func_80030278 accepts the actor
    // again.
    set_word(rdram, actor + ActorData::script, 0);
}

void func_80030658_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0), src = arg(ctx, 1);
    // The argument order turns round: this function takes destination then source, while
    // func_80043F68 is given the source storage first. Both actors need a script record, as
    // neither slot is tested here.
    call_game(rdram, ctx, func_80043F68, word(rdram, word(rdram, src + ActorData::script)),
              word(rdram, word(rdram, dest + ActorData::script)));
}

// ---- slot 4: MotionRecord ----

void func_8003088C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, MotionRecord::size); }
void func_80030894_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, MotionStateBlock::size); }
void func_80030B3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_8002F578, call_game(rdram, ctx, func_8003088C)));
}
void func_80030B60_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_8002F578, call_game(rdram, ctx, func_80030894)));
}

void func_8003089C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    validate(rdram, ctx, actor, ActorData::motion, Slot::must_be_empty);
    const std::uint32_t m = call_game(rdram, ctx, func_80030B3C);
    // The record is attached to the actor before its blocks exist, so code called while they are
    // being made can already reach it.
    set_word(rdram, actor + ActorData::motion, m);
    // The four blocks, made in the order of their words.
    for (const std::uint32_t block :
         {MotionRecord::initial, MotionRecord::current, MotionRecord::saved, MotionRecord::previous})
        set_word(rdram, m + block, call_game(rdram, ctx, func_80030B60));
    // Default values go into the initial block; the other three are allocated here but not filled.
    const std::uint32_t b0 = word(rdram, m + MotionRecord::initial);
    // The follow and the anchor offsets: two zero vectors.
    clear_block(rdram, b0 + MotionStateBlock::follow_offset, 24);
    struct Value {
        std::uint32_t offset;
        float value;
    };
    using B = MotionStateBlock;
    for (const Value v : {Value{B::min_distance, 6.0f},
                          {B::max_distance, 6.0f},
                          {B::clearance, 2.0f},
                          {B::unread_24, 10.0f},
                          {B::yaw_base, 0.0f},
                          {B::yaw_range, 0.0f},
                          {B::pitch_base, 0.0f},
                          {B::pitch_range, 0.0f},
                          {B::fixed_target_speed, 200.0f},
                          {B::target_divisor, 1.0f},
                          {B::target_approach, 0.0f},
                          {B::fixed_angular_speed, 3.14f},
                          {B::angular_divisor, 1.0f},
                          {B::angular_approach, 0.0f},
                          {B::fixed_follow_speed, 200.0f},
                          {B::follow_divisor, 1.0f},
                          {B::follow_approach, 0.0f},
                          {B::camera_width, 1.5f}})
        set_float_word(rdram, b0 + v.offset, v.value);
    // The two heights are copied as raw words from globals, so they take whatever those hold when
    // the record is created, with no float conversion.
    set_word(rdram, b0 + B::min_height, word(rdram, 0x800CAAA0u));
    set_word(rdram, b0 + B::max_height, word(rdram, 0x800CAAA4u));
    set_word(rdram, b0 + B::support, 0);
    set_word(rdram, b0 + B::second_support, 0);
    set_half(rdram, b0 + B::options, 0);
    set_half(rdram, b0 + B::controls, 0);
    set_word(rdram, b0 + B::view_slot, 0);
    set_byte(rdram, b0 + B::channel, quarniled::motion_state_block::no_channel);
    set_byte(rdram, b0 + B::view_flag, 0);
}

void func_80030B84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    validate(rdram, ctx, actor, ActorData::motion, Slot::must_be_set);
    const std::uint32_t m = word(rdram, actor + ActorData::motion);
    // The blocks go before the record, since their addresses are stored in its first four words
    // and could not be read once it is released.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t block = word(rdram, m + 4 * i);
        if (block == 0) flow_error(rdram, ctx, slot_empty);
        func_8002F570(rdram, ctx);
        call_game(rdram, ctx, func_8002F6A4, block);
    }
    func_8002F570(rdram, ctx);
    call_game(rdram, ctx, func_8002F6A4, m);
    set_word(rdram, actor + ActorData::motion, 0);
}
