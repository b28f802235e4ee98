// Script functions that read an actor's motion state: fields of one of the four state blocks of
// its motion record, a block's fixed-target flag, the follow point and the pending motion
// correction from the motion phases run on a scratch context, and its dynamics companion's vector.

#include "query_calls.h"
#include "quarniled/globals.h"
#include "quarniled/actor_records.h"
#include "quarniled/motion_context.h"

#include <utility>

using quarniled::ActorData;
using quarniled::MotionContext;
using quarniled::MotionRecord;
using quarniled::MotionStateBlock;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using namespace quarniled::globals;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using quarniled::stack_arg;

namespace {

// Picks one of four choices by the block-selection rule of record mr and mode m.
std::uint32_t select(const std::uint8_t* rdram, std::uint32_t mr, const std::uint32_t choice[4], std::int32_t m) {
    if (m == -1) return choice[0];
    if (m == 1)
        return (load_u8(rdram, mr + MotionRecord::cycle_flags) & quarniled::motion_record::snapshot_done) ? choice[2]
                                                                                                          : choice[1];
    return (load_u8(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::stashed) ? choice[3] : choice[1];
}

// The choices for one field offset: initial, current, previous-frame and saved block.
void field_choices(const std::uint8_t* rdram, std::uint32_t mr, std::uint32_t offset, std::uint32_t out[4]) {
    out[0] = load_u32(rdram, mr + MotionRecord::initial) + offset;
    out[1] = load_u32(rdram, mr + MotionRecord::current) + offset;
    out[2] = load_u32(rdram, mr + MotionRecord::previous) + offset;
    out[3] = load_u32(rdram, mr + MotionRecord::saved) + offset;
}

// Calls a chooser with the five choices and the mode on the stack.
std::uint32_t choose(std::uint8_t* rdram, CpuContext* ctx, GameFunction chooser, std::uint32_t mr,
                     const std::uint32_t choice[4], std::int32_t m) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, choice[3]);
    frame.set_stack_arg(5, static_cast<std::uint32_t>(m));
    return call_game(rdram, ctx, chooser, mr, choice[0], choice[1], choice[2]);
}

// The motion record of an actor, 0 without ActorData or record.
std::uint32_t motion_record(const std::uint8_t* rdram, std::uint32_t node) {
    return actor_word(rdram, node, ActorData::motion);
}

// Fills a scratch context for the target after the once-per-cycle block copy.
void fill_context(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t target, std::uint32_t mr, std::uint32_t c) {
    call_game(rdram, ctx, func_8003136C, mr);
    call_game(rdram, ctx, func_80049C3C, target, c);
}

bool has_support(const std::uint8_t* rdram, std::uint32_t c) {
    return load_u32(rdram, load_u32(rdram, c + MotionContext::current) + MotionStateBlock::support) != 0;
}

// The target's motion record and the mode operand, which is evaluated into the caller's value.
std::pair<std::uint32_t, std::int32_t> record_and_mode(Call& c) {
    const std::uint32_t target = target_of(c.rdram, c.ctx, c.n, c.actor);
    c.operand();
    return {motion_record(c.rdram, target), static_cast<std::int32_t>(load_u32(c.rdram, c.v))};
}

} // namespace

// a0 = record, a1..a3 = initial, current and previous-frame choices, stack 4 = saved choice,
// stack 5 = mode: v0 = the chosen one.
void func_80064F80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t choice[4] = {arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), stack_arg(rdram, ctx, 4)};
    set_result(ctx, select(rdram, arg(ctx, 0), choice, static_cast<std::int32_t>(stack_arg(rdram, ctx, 5))));
}

// As func_80064F80 with addresses: f0 = the float at the chosen one.
void func_80064F20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t choice[4] = {arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), stack_arg(rdram, ctx, 4)};
    const std::uint32_t at = select(rdram, arg(ctx, 0), choice, static_cast<std::int32_t>(stack_arg(rdram, ctx, 5)));
    quarn::set_fpr_f32(ctx, 0, quarn::load_f32(rdram, at));
}

// Condition 73, operand mode: the fixed-target bit of the selected block.
void func_80064E10_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 73) {
        refuse_condition(rdram, ctx);
        return set_result(ctx, c.next);
    }
    const std::uint32_t target = condition_target(rdram, ctx, static_cast<std::uint32_t>(c.n), c.actor);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t v = frame.at(0x10), truth = c.v;
    c.next = evaluate(rdram, ctx, c.actor, c.next, v);
    const std::uint32_t mr = motion_record(rdram, target);
    if (mr != 0) {
        std::uint32_t choice[4];
        field_choices(rdram, mr, MotionStateBlock::controls, choice);
        const std::uint32_t at = select(rdram, mr, choice, static_cast<std::int32_t>(load_u32(rdram, v)));
        store_u32(rdram, truth, load_u16(rdram, at) & quarniled::motion_state_block::fixed_target);
    }
    set_result(ctx, c.next);
}

// Functions 165 and 166, operand mode: the follow or the anchor offset of the selected block.
void func_80064FDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const auto [mr, m] = record_and_mode(c);
    Vec3 r{0.0f, 0.0f, 0.0f};
    if (mr != 0 && (c.n == 165 || c.n == 166)) {
        const std::uint32_t base = c.n == 165 ? MotionStateBlock::follow_offset : MotionStateBlock::anchor_offset;
        float* parts[3] = {&r.x, &r.y, &r.z};
        for (std::uint32_t i = 0; i < 3; ++i) {
            std::uint32_t choice[4];
            field_choices(rdram, mr, base + 4 * i, choice);
            *parts[i] = quarn::load_f32(rdram, choose(rdram, ctx, func_80064F80, mr, choice, m));
        }
    }
    store_vector(rdram, c.v, r);
    set_result(ctx, c.next);
}

// Functions 167 to 170, operand mode: the minimum or maximum distance, the pitch base or the camera
// width of the selected block.
void func_80065160_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const auto [mr, m] = record_and_mode(c);
    static constexpr std::uint32_t fields[] = {MotionStateBlock::min_distance, MotionStateBlock::max_distance,
                                               MotionStateBlock::pitch_base, MotionStateBlock::camera_width};
    float r = 0.0f;
    if (mr != 0 && c.n >= 167 && c.n <= 170) {
        std::uint32_t choice[4];
        field_choices(rdram, mr, fields[c.n - 167], choice);
        choose(rdram, ctx, func_80064F20, mr, choice, m);
        r = quarn::fpr_f32(ctx, 0);
    }
    store_float(rdram, c.v, r);
    set_result(ctx, c.next);
}

// The follow point of the target's current block, from its support anchors.
void func_80065308_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, c.n, c.actor);
    const std::uint32_t mr = motion_record(rdram, target);
    set_result(ctx, c.next);
    // Without a record or a support there is no follow point: the target's own position.
    if (mr == 0) return store_vector(rdram, c.v, node_position(rdram, target));
    StackFrame frame(rdram, ctx, 0x10 + MotionContext::size);
    const std::uint32_t context = frame.at(0x10);
    fill_context(rdram, ctx, target, mr, context);
    if (!has_support(rdram, context)) return store_vector(rdram, c.v, node_position(rdram, target));
    const std::uint32_t blk = load_u32(rdram, context + MotionContext::block);
    const std::uint16_t kept = load_u16(rdram, blk + MotionStateBlock::controls);
    store_u16(rdram, blk + MotionStateBlock::controls,
              static_cast<std::uint16_t>((kept | 0x0001) & ~quarniled::motion_state_block::follow_from_record));
    call_game(rdram, ctx, func_800626D8, context);
    call_game(rdram, ctx, func_80062808, context);
    store_u16(rdram, blk + MotionStateBlock::controls, kept);
    store_vector(rdram, c.v, quarniled::geometry::load_vec3(rdram, context + MotionContext::follow));
    set_result(ctx, c.next);
}

// The vector +0x10 of the target's dynamics companion block; nothing without one.
void func_80065404_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, c.n, c.actor);
    const std::uint32_t holder = actor_word(rdram, target, ActorData::dynamics);
    const std::uint32_t companion = holder != 0 ? call_game(rdram, ctx, func_80032F54, holder) : 0;
    if (companion != 0) store_vector(rdram, c.v, quarniled::geometry::load_vec3(rdram, companion + 0x10));
    set_result(ctx, c.next);
}

// The pending motion correction of the target, or its position when none is pending.
void func_800654A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, c.n, c.actor);
    const std::uint32_t mr = motion_record(rdram, target);
    set_result(ctx, c.next);
    if (mr == 0 || load_u8(rdram, mr + MotionRecord::start_flag) == 0)
        return store_vector(rdram, c.v, node_position(rdram, target));
    StackFrame frame(rdram, ctx, 0x10 + MotionContext::size);
    const std::uint32_t context = frame.at(0x10);
    fill_context(rdram, ctx, target, mr, context);
    const std::uint16_t options =
        load_u16(rdram, load_u32(rdram, context + MotionContext::block) + MotionStateBlock::controls);
    store_u8(rdram, 0x800C72F2u, 1);
    store_u8(rdram, own_vectors_mode, (options >> 14) & 1);
    store_u8(rdram, reanchor_disabled, (options >> 5) & 1);
    call_game(rdram, ctx, func_800626D8, context);
    call_game(rdram, ctx, func_80062808, context);
    call_game(rdram, ctx, func_80062E44, context);
    call_game(rdram, ctx, func_800636E8, context);
    // Without a support no correction is computed: the target's own position.
    if (!has_support(rdram, context)) return store_vector(rdram, c.v, node_position(rdram, target));
    call_game(rdram, ctx, func_8004BB8C, context);
    Vec3 r{0.0f, 0.0f, 0.0f};
    if (load_u32(rdram, mr + MotionRecord::mode) == 2) {
        r = quarniled::geometry::load_vec3(rdram, mr + MotionRecord::contact_point);
        store_u8(rdram, mr + MotionRecord::start_flag, 0);
    }
    store_u32(rdram, mr + MotionRecord::mode, 0);
    store_vector(rdram, c.v, r);
}
