// Script actions on an actor's self-motion: setters of the motion record's state blocks, the
// support actors, the global motion tuning block with its save and restore, the motion frame of
// one actor, the immediate step, and the two placements the contact search uses.

#include "motion.h"

#include "../script/function_calls.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::DynamicsHolder;
using quarniled::DynamicsRecord;
using quarniled::MotionRecord;
using quarniled::SceneNode;

using namespace quarniled::motion;
using quarn::load_u16;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;
namespace calls = quarniled::script::calls;

namespace {

constexpr std::uint32_t tuning_save_area = 0x800E4F0Cu, tuning_save_bytes = 128;
constexpr std::uint32_t weight_correction = 0x800CB220u;
constexpr std::uint32_t companion_vector = 0x10;
constexpr std::uint32_t extension_motion = 0xF8, extension_turn = 0x130;
constexpr std::uint32_t dynamics_started = 0x1000000u, extension_push_1 = 0x114, extension_push_2 = 0x14C;

// The blocks a setter writes: with which = 1 the previous-frame block only, after the snapshot.
struct Blocks {
    std::uint32_t record, initial, current, saved, previous;
};
Blocks blocks_of(const std::uint8_t* rdram, std::uint32_t m) {
    return {m, word(rdram, m + MotionRecord::initial), word(rdram, m + MotionRecord::current),
            word(rdram, m + MotionRecord::saved), word(rdram, m + MotionRecord::previous)};
}

bool snapshot_done(const std::uint8_t* rdram, std::uint32_t m) {
    return (load_u8(rdram, m + MotionRecord::cycle_flags) & quarniled::motion_record::snapshot_done) != 0;
}

// The action's target actor: the pending override when the action's table entry consumes it.
std::uint32_t target_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t next) {
    const std::int32_t index = calls::function_number(rdram, next);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    store_u32(rdram, out, actor);
    const std::uint32_t consume = call_game(rdram, ctx, func_8004C9A0, static_cast<std::uint32_t>(index)) & 0xFF;
    call_game(rdram, ctx, func_80056320, consume, actor, out);
    return word(rdram, out);
}
std::uint32_t motion_of(const std::uint8_t* rdram, std::uint32_t node) {
    return word(rdram, word(rdram, node + SceneNode::linked_data) + ActorData::motion);
}

// An action's operands, evaluated in order into one local value with the current actor.
struct Operands {
    std::uint8_t* rdram;
    CpuContext* ctx;
    std::uint32_t actor, next;
    StackFrame frame;
    std::uint32_t value;
    Operands(std::uint8_t* r, CpuContext* c)
        : rdram(r), ctx(c), actor(arg(c, 0)), next(arg(c, 1)), frame(r, c, 0x28), value(frame.at(0x18)) {}
    std::uint32_t number() {
        next = calls::evaluate(rdram, ctx, actor, next, value);
        return word(rdram, value);
    }
    std::int32_t integer() { return static_cast<std::int32_t>(number()); }
    Vec3 vector() {
        next = calls::evaluate(rdram, ctx, actor, next, value);
        return load_vec3(rdram, value);
    }
    // The action's index, and the MotionRecord of its target.
    std::int32_t index() const { return calls::function_number(rdram, next); }
    std::uint32_t target_motion() { return motion_of(rdram, target_of(rdram, ctx, actor, next)); }
};

// A parameter of the blocks through a setter of the common rule (func_80047B44 for a float,
// func_80047D04 for a vector at the address in `value`).
void set_parameter(std::uint8_t* rdram, CpuContext* ctx, GameFunction setter, std::uint32_t m, std::uint32_t offset,
                   std::int32_t which, std::int32_t mode, std::uint32_t value) {
    const Blocks b = blocks_of(rdram, m);
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, b.previous + offset);
    frame.set_stack_arg(5, static_cast<std::uint32_t>(which));
    frame.set_stack_arg(6, static_cast<std::uint32_t>(mode));
    frame.set_stack_arg(7, value);
    call_game(rdram, ctx, setter, m, b.initial + offset, b.current + offset, b.saved + offset);
}

// The numeric rule of the setters: mode 0 adds to the present value, 1 sets, -1 takes the initial
// block's value, any other mode gives 0.0.
float numeric(std::int32_t mode, float present, float value, float initial) {
    switch (mode) {
    case 0: return present + value;
    case 1: return value;
    case -1: return initial;
    default: return 0.0f;
    }
}

// The SceneNode of an actor operand (an ActorData), 0 for none.
std::uint32_t node_of_actor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t data) {
    if (data == 0) return 0;
    return call_game(rdram, ctx, func_800372A0, word(rdram, data + ActorData::base));
}

// A support word (+0x68 or +0x6C) of the blocks chosen by which; returns the value written.
std::uint32_t set_support(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t m, std::uint32_t offset,
                          std::int32_t which, std::int32_t mode, std::uint32_t data) {
    const Blocks b = blocks_of(rdram, m);
    const std::uint32_t value = mode == 1    ? node_of_actor(rdram, ctx, data)
                                : mode == -1 ? word(rdram, b.initial + offset)
                                             : 0;
    if (which == 1) {
        call_game(rdram, ctx, func_8003136C, m);
        store_u32(rdram, word(rdram, m + MotionRecord::previous) + offset, value);
    } else {
        for (const std::uint32_t block_address : {b.current, b.saved, b.previous})
            store_u32(rdram, block_address + offset, value);
    }
    return value;
}

// A flag halfword of the blocks through the shared setter; set -1 (when allowed) takes the
// initial block's bits.
void set_flags(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t m, std::uint32_t offset, std::int32_t which,
               std::int32_t set, std::uint16_t bits, bool from_initial) {
    const Blocks b = blocks_of(rdram, m);
    if (from_initial && set == -1) set = (load_u16(rdram, b.initial + offset) & bits) != 0 ? 1 : 0;
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, static_cast<std::uint32_t>(which));
    frame.set_stack_arg(5, static_cast<std::uint32_t>(set));
    frame.set_stack_arg(6, bits);
    call_game(rdram, ctx, func_80049060, m, b.current + offset, b.saved + offset, b.previous + offset);
}

std::uint16_t bit_of(std::int32_t index, std::int32_t first, std::initializer_list<std::uint16_t> bits) {
    const std::int32_t i = index - first;
    if (i < 0 || i >= static_cast<std::int32_t>(bits.size())) return 0;
    return bits.begin()[i];
}

} // namespace

// ---- setters ----

// a0 = M, a1..a3 = initial, current, saved float addresses, stack 4 = previous-frame address,
// stack 5 = which, stack 6 = mode, stack 7 = value bits.
void func_80047B44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t m = arg(ctx, 0), initial = arg(ctx, 1), current = arg(ctx, 2), saved = arg(ctx, 3);
    const std::uint32_t previous = stack_arg(rdram, ctx, 4);
    const auto which = static_cast<std::int32_t>(stack_arg(rdram, ctx, 5));
    const auto mode = static_cast<std::int32_t>(stack_arg(rdram, ctx, 6));
    const float value = quarniled::stack_float_arg(rdram, ctx, 7);
    if (which == 1) {
        call_game(rdram, ctx, func_8003136C, m);
        store_f32(rdram, previous, numeric(mode, real(rdram, previous), value, real(rdram, initial)));
        return;
    }
    const float present = real(rdram, snapshot_done(rdram, m) ? previous : current);
    const float r = numeric(mode, present, value, real(rdram, initial));
    for (const std::uint32_t a : {current, saved, previous}) store_f32(rdram, a, r);
}

// The same per component: stack 7 = address of the value vector.
void func_80047D04_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t m = arg(ctx, 0), initial = arg(ctx, 1), current = arg(ctx, 2), saved = arg(ctx, 3);
    const std::uint32_t previous = stack_arg(rdram, ctx, 4);
    const auto which = static_cast<std::int32_t>(stack_arg(rdram, ctx, 5));
    const auto mode = static_cast<std::int32_t>(stack_arg(rdram, ctx, 6));
    const Vec3 value = load_vec3(rdram, stack_arg(rdram, ctx, 7));
    if (which == 1) call_game(rdram, ctx, func_8003136C, m);
    const std::uint32_t present = which == 1 || snapshot_done(rdram, m) ? previous : current;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const float r =
            numeric(mode, real(rdram, present + 4 * k), value[static_cast<int>(k)], real(rdram, initial + 4 * k));
        if (which == 1) {
            store_f32(rdram, previous + 4 * k, r);
        } else {
            for (const std::uint32_t a : {current, saved, previous}) store_f32(rdram, a + 4 * k, r);
        }
    }
}

// a0 = M, a1 = which, a2 = byte: the registration byte of the blocks chosen by which; v0 = 1.
void func_80047C48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t m = arg(ctx, 0);
    const auto which = static_cast<std::int32_t>(arg(ctx, 1));
    const auto value = static_cast<std::uint8_t>(arg(ctx, 2));
    if (which == 1) call_game(rdram, ctx, func_8003136C, m);
    const Blocks b = blocks_of(rdram, m);
    const std::uint32_t chosen = which == 1 || snapshot_done(rdram, m) ? b.previous : b.current;
    auto write = [&](std::uint32_t block_address) {
        store_u8(rdram, block_address + MotionStateBlock::view_flag, value);
        if (value == 0) store_u32(rdram, block_address + MotionStateBlock::view_slot, 0);
    };
    if (load_u8(rdram, chosen + MotionStateBlock::view_flag) != value) {
        write(chosen);
        if (which != 1) {
            write(b.saved);
            write(b.previous);
        }
    }
    set_result(ctx, 1);
}

// a0 = M, a1..a3 = current, saved, previous-frame halfword addresses, stack 4 = which, stack 5 =
// set, stack 6 = bits.
void func_80049060_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t m = arg(ctx, 0), current = arg(ctx, 1), saved = arg(ctx, 2), previous = arg(ctx, 3);
    const auto which = static_cast<std::int32_t>(stack_arg(rdram, ctx, 4));
    const bool set = stack_arg(rdram, ctx, 5) != 0;
    const auto bits = static_cast<std::uint16_t>(stack_arg(rdram, ctx, 6));
    auto change = [&](std::uint32_t a) {
        const std::uint16_t h = load_u16(rdram, a);
        store_u16(rdram, a, set ? static_cast<std::uint16_t>(h | bits) : static_cast<std::uint16_t>(h & ~bits));
    };
    if (which == 1) {
        call_game(rdram, ctx, func_8003136C, m);
        change(previous);
        return;
    }
    for (const std::uint32_t a : {current, saved, previous}) change(a);
}

// a0 = destination, a1 = source, a2 = count: a copy by words, then bytes.
void func_80049010_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t dest = arg(ctx, 0), source = arg(ctx, 1), count = arg(ctx, 2);
    for (; count >= 4; count -= 4, dest += 4, source += 4) store_u32(rdram, dest, word(rdram, source));
    for (; count > 0; --count, ++dest, ++source) store_u8(rdram, dest, load_u8(rdram, source));
}

// ---- actions: a0 = the current actor's node, a1 = the node after the action node ----

// The motion frame of the current actor.
void func_800479A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), next = arg(ctx, 1);
    const std::uint32_t m = motion_of(rdram, actor);
    call_game(rdram, ctx, func_8003136C, m);
    StackFrame frame(rdram, ctx, 0x100);
    const std::uint32_t c = frame.at(0x18);
    call_game(rdram, ctx, func_80049C3C, actor, c);
    const std::uint32_t support = word(rdram, word(rdram, m + MotionRecord::previous) + MotionStateBlock::support);
    const std::uint32_t remembered = word(rdram, last_support);
    if (remembered != 0 && remembered != support) call_game(rdram, ctx, func_80030EEC, m);
    call_game(rdram, ctx, func_8007561C, support);
    const std::uint32_t d = dynamics_of(rdram, support);
    if (d != 0) {
        if (load_u8(rdram, m + MotionRecord::start_flag) == 0 &&
            (word(rdram, d + DynamicsRecord::kind) & dynamics_started))
            store_u8(rdram, m + MotionRecord::start_flag, 1);
        const std::uint32_t ext = word(rdram, d + DynamicsRecord::extension);
        bool moving = false;
        for (std::uint32_t i = 0; ext != 0 && i < 3; ++i) moving |= (word(rdram, ext + 4 * i) & 0x7FFFFFFFu) != 0;
        if (moving) {
            call_game(rdram, ctx, func_800318B4, m, ext + extension_push_1);
            call_game(rdram, ctx, func_80031918, m, ext + extension_push_2);
            const std::uint32_t raw = word(rdram, frame_time_word);
            double t = static_cast<double>(static_cast<std::int32_t>(raw));
            if (static_cast<std::int32_t>(raw) < 0) t += quarn::load_f64(rdram, weight_correction);
            const float weight = static_cast<float>(t) / 1000.0f;
            call_game(rdram, ctx, func_8003197C, m, std::bit_cast<std::uint32_t>(weight));
        }
    }
    call_game(rdram, ctx, func_80064890, c);
    call_game(rdram, ctx, func_80049E04, c);
    store_u32(rdram, last_support, word(rdram, word(rdram, m + MotionRecord::previous) + MotionStateBlock::support));
    store_u8(rdram, m + MotionRecord::cycle_flags, 0);
    set_result(ctx, next);
}

// 278, 279: which, mode, vector: the first or second vector of the blocks.
void func_80047EB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::int32_t index = o.index();
    const std::uint32_t m = o.target_motion();
    const std::int32_t which = o.integer(), mode = o.integer();
    const Vec3 v = o.vector();
    const std::uint32_t offset = index == 278   ? MotionStateBlock::follow_offset
                                 : index == 279 ? MotionStateBlock::anchor_offset
                                                : 0xFFFFFFFFu;
    if (offset != 0xFFFFFFFFu) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t value = frame.at(0x10);
        store_vec3(rdram, value, v);
        set_parameter(rdram, ctx, func_80047D04, m, offset, which, mode, value);
    }
    set_result(ctx, o.next);
}

// 280 to 298: which, mode, float: a float parameter of the blocks.
void func_80047FD4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::int32_t index = o.index();
    const std::uint32_t m = o.target_motion();
    const std::int32_t which = o.integer(), mode = o.integer();
    const std::uint32_t value = o.number();
    using B = MotionStateBlock;
    static constexpr std::uint32_t offsets[] = {
        B::min_distance,        B::max_distance,    B::clearance,          B::yaw_base,           B::yaw_range,
        B::pitch_base,          B::pitch_range,     B::fixed_target_speed, B::target_divisor,     B::target_approach,
        B::fixed_angular_speed, B::angular_divisor, B::angular_approach,   B::fixed_follow_speed, B::follow_divisor,
        B::follow_approach,     B::camera_width,    B::min_height,         B::max_height};
    if (index >= 280 && index <= 298)
        set_parameter(rdram, ctx, func_80047B44, m, offsets[index - 280], which, mode, value);
    set_result(ctx, o.next);
}

// which, mode, actor: the first support actor; a change from last frame's support re-seeds M.
void func_800483A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::uint32_t m = o.target_motion();
    const std::int32_t which = o.integer(), mode = o.integer();
    const std::uint32_t data = o.number();
    const std::uint32_t value = set_support(rdram, ctx, m, MotionStateBlock::support, which, mode, data);
    const std::uint32_t remembered = word(rdram, last_support);
    if (remembered != 0 && remembered != value) call_game(rdram, ctx, func_80030EEC, m);
    set_result(ctx, o.next);
}

// which, mode, actor, float: puts stashed parameters back, sets the second support actor and the
// blend factor.
void func_800484E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::uint32_t m = o.target_motion();
    const std::int32_t which = o.integer(), mode = o.integer();
    const std::uint32_t data = o.number();
    const std::uint32_t blend = o.number();
    if (load_u8(rdram, m + MotionRecord::stash_flags) & quarniled::motion_record::stashed) {
        call_game(rdram, ctx, func_80031450, m);
        if (snapshot_done(rdram, m)) call_game(rdram, ctx, func_800314B4, m);
    }
    set_support(rdram, ctx, m, MotionStateBlock::second_support, which, mode, data);
    store_u32(rdram, m + MotionRecord::blend, blend);
    set_result(ctx, o.next);
}

// 301 to 306: which, set: bits of the flag halfword +0x72.
void func_80048664_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::int32_t index = o.index();
    const std::uint32_t m = o.target_motion();
    const std::int32_t which = o.integer(), set = o.integer();
    set_flags(rdram, ctx, m, MotionStateBlock::controls, which, set,
              bit_of(index, 301, {0x01, 0x02, 0x04, 0x08, 0x20, 0x80}), true);
    set_result(ctx, o.next);
}

// 307 to 315: which, set: bits of the flag halfword +0x70.
void func_800487FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::int32_t index = o.index();
    const std::uint32_t m = o.target_motion();
    const std::int32_t which = o.integer(), set = o.integer();
    set_flags(rdram, ctx, m, MotionStateBlock::options, which, set,
              bit_of(index, 307, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x80, 0x40, 0x100}), true);
    set_result(ctx, o.next);
}

// 319, 320, 321: which, set, vector (321: two): an option bit, and with set 1 the vectors in M.
void func_80048C38_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::int32_t index = o.index();
    const std::uint32_t m = o.target_motion();
    const std::int32_t which = o.integer(), set = o.integer();
    const Vec3 first = o.vector();
    const Vec3 second = index == 321 ? o.vector() : Vec3{};
    set_flags(rdram, ctx, m, MotionStateBlock::controls, which, set, bit_of(index, 319, {0x1000, 0x2000, 0x4000}),
              false);
    if (set == 1) {
        if (index == 319) store_vec3(rdram, m + MotionRecord::fixed_follow, first);
        if (index == 320) store_vec3(rdram, m + MotionRecord::fixed_target, first);
        if (index == 321) {
            store_vec3(rdram, m + MotionRecord::own_direction, first);
            store_vec3(rdram, m + MotionRecord::own_up, second);
        }
    }
    set_result(ctx, o.next);
}

// selector, value: one entry of the motion tuning block.
void func_800489E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, o.actor, o.next);
    const std::int32_t selector = o.integer();
    const std::uint32_t bits = o.number();
    const float value = std::bit_cast<float>(bits);
    const auto whole = static_cast<std::uint16_t>(quarniled::to_s32(value, quarniled::FloatRounding::toward_zero));
    const auto s = static_cast<std::uint32_t>(selector);
    if (selector >= 0 && selector <= 16) {
        store_u32(rdram, glyph_table + 4 * s, bits);
    } else if (selector >= 17 && selector <= 22) {
        store_u16(rdram, tuning_halfwords + 2 * (s - 17), whole);
    } else if (selector >= 30 && selector <= 38) {
        store_u32(rdram, target_gain + 4 * (s - 30), bits);
    } else if (selector == 39 || selector == 40) {
        const std::uint16_t options = load_u16(rdram, tuning_options);
        if (selector == 40 || (whole & 0x02)) {
            store_u16(rdram, tuning_options, static_cast<std::uint16_t>(options & ~whole));
            if (selector == 39) {
                const std::uint32_t m = motion_of(rdram, target);
                store_u8(rdram, m + MotionRecord::cycle_flags,
                         load_u8(rdram, m + MotionRecord::cycle_flags) & ~quarniled::motion_record::snapshot_done);
            }
        } else {
            store_u16(rdram, tuning_options, static_cast<std::uint16_t>(options | whole));
        }
    } else if (selector >= 41 && selector <= 43) {
        store_u32(rdram, yaw_step + 4 * (s - 41), bits);
    } else if (selector == 44) {
        store_u8(rdram, motion_of(rdram, target) + MotionRecord::start_flag, value != 0.0f ? 1 : 0);
    }
    set_result(ctx, o.next);
}

// 317 saves the tuning block from selector 1 on, 318 restores it.
void func_80048BC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t next = arg(ctx, 1);
    const std::int32_t index = calls::function_number(rdram, next);
    if (index == 317) call_game(rdram, ctx, func_80049010, tuning_save_area, tuning_saved_from, tuning_save_bytes);
    if (index == 318) call_game(rdram, ctx, func_80049010, tuning_saved_from, tuning_save_area, tuning_save_bytes);
    set_result(ctx, next);
}

// The target's motion step at once when its start flag is set; otherwise its position is kept
// and the step is marked to skip its heading for this frame.
void func_80048E04_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), next = arg(ctx, 1);
    const std::uint32_t target = target_of(rdram, ctx, actor, next);
    const std::uint32_t m = motion_of(rdram, target);
    if (load_u8(rdram, m + MotionRecord::start_flag) != 0) {
        call_game(rdram, ctx, func_8003136C, m);
        StackFrame frame(rdram, ctx, 0x100);
        const std::uint32_t c = frame.at(0x18);
        call_game(rdram, ctx, func_80049C3C, target, c);
        if (run_step(rdram, ctx, c)) {
            const std::uint32_t previous = word(rdram, m + MotionRecord::previous);
            store_u16(rdram, previous + MotionStateBlock::options,
                      load_u16(rdram, previous + MotionStateBlock::options) | 0x05);
            store_u8(rdram, m + MotionRecord::start_flag, 0);
        }
    } else {
        {
            StackFrame frame(rdram, ctx, 0x20);
            call_game(rdram, ctx, func_80087D4C, word(rdram, target + SceneNode::world_transform),
                      m + MotionRecord::fixed_target);
        }
        const Blocks b = blocks_of(rdram, m);
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, 1);
        frame.set_stack_arg(5, 1);
        frame.set_stack_arg(6, 0x2000);
        call_game(rdram, ctx, func_80049060, m, b.current + MotionStateBlock::controls,
                  b.saved + MotionStateBlock::controls, b.previous + MotionStateBlock::controls);
    }
    set_result(ctx, next);
}

// Puts the target's stashed parameters back and leaves contact mode.
void func_80048F64_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), next = arg(ctx, 1);
    const std::uint32_t m = motion_of(rdram, target_of(rdram, ctx, actor, next));
    if (load_u8(rdram, m + MotionRecord::stash_flags) & quarniled::motion_record::stashed)
        call_game(rdram, ctx, func_80031450, m);
    store_u32(rdram, m + MotionRecord::mode, 0);
    store_u8(rdram, m + MotionRecord::stash_flags,
             load_u8(rdram, m + MotionRecord::stash_flags) & ~quarniled::motion_record::phase_entry);
    set_result(ctx, next);
}

// One operand: its low byte into the motion flag byte.
void func_80048FE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o(rdram, ctx);
    store_u8(rdram, skip_visual, static_cast<std::uint8_t>(o.number()));
    set_result(ctx, o.next);
}

// ---- placements: a0 = actor node ----

// a1 = position: moves the node there, stops the extension's motion and re-creates its drawing.
void func_8004911C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), position = arg(ctx, 1);
    call_game(rdram, ctx, func_80087D18, word(rdram, node + SceneNode::world_transform), position);
    call_game(rdram, ctx, func_80087D18, word(rdram, node + SceneNode::local_transform), position);
    const std::uint32_t ext = call_game(rdram, ctx, func_80047614, node);
    if (ext != 0) {
        store_u32(rdram, ext + extension_motion, 0);
        store_f32(rdram, ext + extension_motion + 4, 0.0f);
        store_f32(rdram, ext + extension_motion + 8, 0.0f);
    }
    call_game(rdram, ctx, func_800364E4, node, position);
}

// a1 = the point to face (the follow point), a2 = the up reference: orients the node by the
// look-at frame from its global translation. The up reference is copied into the frame's up row,
// which the look-at frame reads and corrects, so the caller's vector is not written.
void func_8004918C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), vector = arg(ctx, 1), up = arg(ctx, 2);
    const std::uint32_t data = word(rdram, node + SceneNode::linked_data);
    const std::uint32_t holder = word(rdram, data + ActorData::dynamics);
    const std::uint32_t d = holder != 0 ? word(rdram, holder) : 0;
    StackFrame frame(rdram, ctx, 0x68);
    const std::uint32_t point = frame.at(0x20), axes = frame.at(0x2C);
    call_game(rdram, ctx, func_80087D4C, word(rdram, node + SceneNode::world_transform), point);
    quarniled::geometry::copy_vec3(rdram, axes + 24, up);
    frame.set_stack_arg(4, axes);
    frame.set_stack_arg(5, axes + 12);
    frame.set_stack_arg(6, axes + 24);
    call_game(rdram, ctx, func_80071BB8, d, node, point, vector);
    for (const std::uint32_t t : {SceneNode::world_transform, SceneNode::local_transform})
        call_game(rdram, ctx, func_80087334, word(rdram, node + t), axes, axes + 12, axes + 24);
    if (holder != 0 && word(rdram, holder + DynamicsHolder::companion) != 0)
        quarniled::geometry::copy_vec3(rdram, word(rdram, holder + DynamicsHolder::companion) + companion_vector,
                                       vector);
    const std::uint32_t ext = d != 0 ? word(rdram, d + DynamicsRecord::extension) : 0;
    if (ext != 0) store_vec3(rdram, ext + extension_turn, {});
}
