// The motion step of the actor the engine moves itself: the 208-byte motion context filled from the
// actor's records, the per-frame step, the publication of the step into the actor's dynamics
// record, and the vector and angle helpers the phases share.

#include "motion.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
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

namespace {

constexpr std::uint32_t weight_limit = 0x800EFC84u, significant_length = 0x800EFC8Cu, lean_threshold = 0x800EFC90u;
constexpr std::uint32_t first_blend = 0x800EFCDCu, second_blend = 0x800EFCE0u;
constexpr std::uint32_t extension_lean = 0x120, extension_flags = 0x04, extension_vector = 0x34;
constexpr std::uint32_t channel_entry = 20;
constexpr std::uint32_t ridden_now = 0x2E0, ridden_before = 0x78;

bool is_zero(float f) { return (std::bit_cast<std::uint32_t>(f) & 0x7FFFFFFFu) == 0; }

Vec3 translation_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t transform) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x10);
    call_game(rdram, ctx, func_80087D4C, transform, out);
    return load_vec3(rdram, out);
}

// The support phases and the finishing step of the step, in their order.
void run_phases(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c) {
    call_game(rdram, ctx, func_800626D8, c);
    call_game(rdram, ctx, func_80062808, c);
    call_game(rdram, ctx, func_80062E44, c);
    call_game(rdram, ctx, func_800636E8, c);
}

} // namespace

namespace quarniled::motion {

// Marks the scene tests enabled and publishes two option bits of the step's state block.
void publish_options(std::uint8_t* rdram, std::uint32_t block_address) {
    store_u8(rdram, scene_tests_enabled, 1);
    const std::uint16_t options = load_u16(rdram, block_address + MotionStateBlock::controls);
    store_u8(rdram, own_vectors_mode, (options >> 14) & 1);
    store_u8(rdram, reanchor_disabled, (options >> 5) & 1);
}

// The four phases of the step on context c, then the contact search and placement when the
// current block names a support node.
bool run_step(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c) {
    publish_options(rdram, state_block(rdram, c));
    run_phases(rdram, ctx, c);
    if (word(rdram, word(rdram, c + MotionContext::current) + MotionStateBlock::support) == 0) return false;
    call_game(rdram, ctx, func_8004BB8C, c);
    call_game(rdram, ctx, func_8004BC38, c);
    return true;
}

} // namespace quarniled::motion

// a0 = the actor's SceneNode: the per-frame step on a context of this frame.
void func_8004A150_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0);
    StackFrame frame(rdram, ctx, 0x100);
    const std::uint32_t c = frame.at(0x18);
    call_game(rdram, ctx, func_8003136C, word(rdram, word(rdram, node + SceneNode::linked_data) + ActorData::motion));
    call_game(rdram, ctx, func_80049C3C, node, c);
    run_step(rdram, ctx, c);
}

// a0 = node, a1 = context: the context of the node's step, the support's displacement included.
void func_80049C3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), c = arg(ctx, 1);
    for (std::uint32_t i = 0; i < MotionContext::size; i += 4) store_u32(rdram, c + i, 0);
    const std::uint32_t data = word(rdram, node + SceneNode::linked_data);
    const std::uint32_t dyn = word(rdram, word(rdram, data + ActorData::dynamics));
    store_u32(rdram, c + MotionContext::dynamics, dyn);
    store_u32(rdram, c + MotionContext::extension, dyn != 0 ? word(rdram, dyn + DynamicsRecord::extension) : 0);
    const std::uint32_t m = word(rdram, data + ActorData::motion);
    store_u32(rdram, c + MotionContext::record, m);
    store_u32(rdram, c + MotionContext::block, word(rdram, m + MotionRecord::previous));
    store_u32(rdram, c + MotionContext::current, word(rdram, m + MotionRecord::current));
    store_u32(rdram, c + MotionContext::initial, word(rdram, m + MotionRecord::initial));
    store_u32(rdram, c + MotionContext::saved, word(rdram, m + MotionRecord::saved));
    store_u32(rdram, c + MotionContext::node, node);
    store_vec3(rdram, c + MotionContext::position,
               translation_of(rdram, ctx, word(rdram, node + SceneNode::world_transform)));

    const std::uint32_t support = word(rdram, word(rdram, c + MotionContext::block) + MotionStateBlock::support);
    if (support == 0) return;
    const std::uint32_t own_moving = call_game(rdram, ctx, func_800492AC, c, c + MotionContext::own_displacement);
    store_u8(rdram, c + MotionContext::own_moving, static_cast<std::uint8_t>(own_moving));
    if (call_game(rdram, ctx, func_80049478, support) != 0) {
        const std::uint32_t ridden = dynamics_of(rdram, support);
        const Vec3 d =
            translation_of(rdram, ctx, ridden + ridden_now) - translation_of(rdram, ctx, ridden + ridden_before);
        store_vec3(rdram, c + MotionContext::support_displacement, d);
        store_u8(rdram, c + MotionContext::support_moving, length(d) > real(rdram, significant_length) ? 1 : 0);
    } else {
        store_u8(rdram, c + MotionContext::support_moving, static_cast<std::uint8_t>(own_moving));
        quarniled::geometry::copy_vec3(rdram, c + MotionContext::support_displacement,
                                       c + MotionContext::own_displacement);
    }
}

// a0 = context: the step's results into the actor's DynamicsRecord.
void func_80049E04_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t node = word(rdram, c + MotionContext::node);
    const std::uint32_t d = dynamics_of(rdram, node);
    if (d == 0) return;
    const std::uint32_t b = state_block(rdram, c), m = motion_record(rdram, c);
    store_u32(rdram, d + 0x26C, word(rdram, first_blend));
    store_u32(rdram, d + 0x27C, word(rdram, second_blend));

    auto copy = [&](std::uint32_t to, std::uint32_t from) { store_u32(rdram, d + to, word(rdram, from)); };
    // A block float that is exactly zero becomes 0.001 in the block before it is published.
    auto copy_nonzero = [&](std::uint32_t to, std::uint32_t offset) {
        if (is_zero(real(rdram, b + offset))) store_f32(rdram, b + offset, 0.001f);
        copy(to, b + offset);
    };
    copy(0x208, b + MotionStateBlock::pitch_base);
    // The follow point and the target offset, six words.
    for (std::uint32_t i = 0; i < 6; ++i) copy(0x20C + 4 * i, c + MotionContext::follow + 4 * i);
    copy(0x240, c + MotionContext::target_speed);
    copy_nonzero(0x244, MotionStateBlock::target_divisor);
    copy(0x248, b + MotionStateBlock::target_approach);
    copy(0x250, c + MotionContext::angular_speed);
    copy_nonzero(0x254, MotionStateBlock::angular_divisor);
    copy(0x258, b + MotionStateBlock::angular_approach);
    copy(0x224, c + MotionContext::follow_speed);
    copy_nonzero(0x228, MotionStateBlock::follow_divisor);
    copy(0x22C, b + MotionStateBlock::follow_approach);
    for (std::uint32_t i = 0; i < 3; ++i) copy(0x260 + 4 * i, c + MotionContext::smoothed_anchor + 4 * i);
    for (std::uint32_t i = 0; i < 3; ++i) copy(0x270 + 4 * i, c + MotionContext::up + 4 * i);

    auto clear_anchor = [&] {
        for (std::uint32_t i = 0; i < 3; ++i) store_u32(rdram, d + 0x260 + 4 * i, 0);
    };
    std::uint16_t h = load_u16(rdram, b + MotionStateBlock::options);
    if (load_u8(rdram, m + MotionRecord::cycle_flags) & quarniled::motion_record::initial_copied)
        h |= 0x01 | 0x04 | 0x10;
    const std::uint32_t support = word(rdram, b + MotionStateBlock::support);
    if (support == 0) clear_anchor();
    if (load_u16(rdram, b + MotionStateBlock::controls) & quarniled::motion_state_block::fixed_target) {
        h |= 0x04;
        clear_anchor();
    }
    if (h & 0x80) h |= 0x10;
    if (h & 0x01) {
        h |= 0x02;
        store_f32(rdram, d + 0x26C, 1.0f);
    }
    if (h & 0x04) {
        h |= 0x08;
        store_f32(rdram, d + 0x26C, 1.0f);
    }
    if (h & 0x10) {
        h |= 0x20;
        store_f32(rdram, d + 0x27C, 1.0f);
    }
    store_u16(rdram, b + MotionStateBlock::options, h);
    store_u16(rdram, d + 0x25E, h);
    if (support != 0 && (h & 0x40)) {
        const std::uint32_t own_draw = word(rdram, word(rdram, node + SceneNode::linked_data) + ActorData::draw);
        const std::uint32_t support_draw = word(rdram, word(rdram, support + SceneNode::linked_data) + ActorData::draw);
        const std::uint32_t first = call_game(rdram, ctx, func_80036720, support_draw);
        call_game(rdram, ctx, func_80036728, own_draw, first);
    }
    if (load_u8(rdram, c + MotionContext::own_moving) == 0) {
        store_f32(rdram, d + 0x27C, 1.0f);
        store_f32(rdram, d + 0x26C, 1.0f);
    }
}

// a0 = context, a1 = out vector or 0: v0 = 1 with the averaged displacement when it is significant.
void func_800492AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), out = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t average = frame.at(0x10);
    call_game(rdram, ctx, func_800319BC, motion_record(rdram, c), word(rdram, weight_limit), average);
    const Vec3 v = load_vec3(rdram, average);
    const bool significant = length(v) > real(rdram, significant_length);
    if (out != 0) store_vec3(rdram, out, significant ? v : Vec3{0.0f, 0.0f, 0.0f});
    set_result(ctx, significant ? 1 : 0);
}

// a0 = node, a1 = float address or 0: v0 = 1 with the extension's lean when it is above the threshold.
void func_8004937C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), out = arg(ctx, 1);
    if (out != 0) store_f32(rdram, out, 0.0f);
    const std::uint32_t d = dynamics_of(rdram, node);
    const std::uint32_t ext = d != 0 ? word(rdram, d + DynamicsRecord::extension) : 0;
    if (ext != 0 && real(rdram, ext + extension_lean) > real(rdram, lean_threshold)) {
        if (out != 0) store_u32(rdram, out, word(rdram, ext + extension_lean));
        return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// a0 = node, a1 = out vector: v0 = 1 with the extension's vector when its flag bit 0 is set.
void func_800493FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), out = arg(ctx, 1);
    const std::uint32_t d = dynamics_of(rdram, node);
    const std::uint32_t ext = d != 0 ? word(rdram, d + DynamicsRecord::extension) : 0;
    if (ext == 0 || (word(rdram, ext + extension_flags) & 1) == 0) return set_result(ctx, 0);
    quarniled::geometry::copy_vec3(rdram, out, ext + extension_vector);
    set_result(ctx, 1);
}

// a0 = node or 0: v0 = the node its dynamics record rides on, or 0.
void func_80049478_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = dynamics_of(rdram, arg(ctx, 0));
    set_result(ctx,
               d != 0 && (word(rdram, d + DynamicsRecord::kind) & 0x4) ? word(rdram, d + DynamicsRecord::support) : 0);
}

// a0 = out, a1 = a, a2 = unit n: a without its part along n.
void func_800494D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    const Vec3 a = load_vec3(rdram, arg(ctx, 1)), n = load_vec3(rdram, arg(ctx, 2));
    const float along = quarniled::geometry::dot(a, n);
    store_vec3(rdram, out, along == 0.0f ? a : a - along * n);
}

// a0 = u, a1 = v, a2 = axis or 0: f0 = the angle between u and v; the axis is v x u, made unit.
void func_8004958C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 u = load_vec3(rdram, arg(ctx, 0)), v = load_vec3(rdram, arg(ctx, 1));
    const std::uint32_t axis = arg(ctx, 2);
    auto empty = [](const Vec3& a) { return is_zero(a.x) && is_zero(a.y) && is_zero(a.z); };
    if (empty(u) || empty(v)) return quarn::set_fpr_f32(ctx, 0, 0.0f);
    float c =
        quarniled::geometry::dot(u, v) / std::sqrt(quarniled::geometry::dot(u, u) * quarniled::geometry::dot(v, v));
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    ctx->fpr[12].d = static_cast<double>(c);
    func_80015958(rdram, ctx);
    const float angle = static_cast<float>(ctx->fpr[0].d);
    if (axis != 0) {
        const Vec3 n = cross(v, u);
        store_vec3(rdram, axis, unit(n));
    }
    quarn::set_fpr_f32(ctx, 0, angle);
}

// a0 = p, a1 = q, a2 = radius bits: v0 = 1 when p lies within the radius of q.
void func_80049854_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 d = load_vec3(rdram, arg(ctx, 0)) - load_vec3(rdram, arg(ctx, 1));
    const float r = float_arg(ctx, 2);
    set_result(ctx, quarniled::geometry::dot(d, d) <= r * r ? 1 : 0);
}

namespace quarniled::motion {
float wrap_half_turn(float a) {
    if (a > pi) return a - two_pi;
    if (a <= -pi) return a + two_pi;
    return a;
}
float wrap_turn(float a) {
    if (a < 0.0f) return a + two_pi;
    if (a >= two_pi) return a - two_pi;
    return a;
}
} // namespace quarniled::motion

// f12 = angle: f0 = the angle moved by one turn into (-pi, pi].
void func_80049A54_body(std::uint8_t*, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, wrap_half_turn(quarn::fpr_f32(ctx, 12)));
}
// f12 = angle: f0 = the angle moved by one turn into [0, 2 pi).
void func_80049AD8_body(std::uint8_t*, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, wrap_turn(quarn::fpr_f32(ctx, 12)));
}

// a1 = yaw address, a2 = pitch address: a pitch past the vertical folds back; both wrap into a turn.
void func_800498C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t yaw = arg(ctx, 1), pitch = arg(ctx, 2);
    float p = real(rdram, pitch);
    if (std::fabs(p) > half_pi) p = (p > 0.0f ? pi : -pi) - p;
    store_f32(rdram, pitch, wrap_turn(p));
    store_f32(rdram, yaw, wrap_turn(real(rdram, yaw)));
}

// a0 passed on, a1 = a, a2 = b, a3 = yaw address, stack 4 = pitch address, stack 5 = frame vector.
void func_800499C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t passed = arg(ctx, 0), a = arg(ctx, 1), b = arg(ctx, 2), yaw = arg(ctx, 3);
    const std::uint32_t pitch = stack_arg(rdram, ctx, 4), frame_vector = stack_arg(rdram, ctx, 5);
    call_game(rdram, ctx, func_8006ED00, a, b, frame_vector);
    store_f32(rdram, yaw, float_result(ctx));
    call_game(rdram, ctx, func_8006F088, a, b, frame_vector);
    store_f32(rdram, pitch, float_result(ctx));
    call_game(rdram, ctx, func_800498C4, passed, yaw, pitch);
}

// a0 = context, a1 = out down vector, a2 = out forward vector or 0: the support's frame.
void func_80049B38_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), down = arg(ctx, 1), forward = arg(ctx, 2);
    const std::uint32_t b = state_block(rdram, c);
    std::uint32_t node = word(rdram, b + MotionStateBlock::support);
    const std::uint8_t channel = load_u8(rdram, b + MotionStateBlock::channel);
    if (channel != 0xFF) {
        const std::uint32_t state =
            word(rdram, word(rdram, node + SceneNode::linked_data) + ActorData::behaviour_state);
        node = word(rdram, word(rdram, state + BehaviourStateRecord::channel_table) + channel_entry * channel);
    }
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t rows = frame.at(0x10);
    call_game(rdram, ctx, func_80087614, word(rdram, node + SceneNode::world_transform), rows, rows + 12, rows + 24);
    store_vec3(rdram, down, -load_vec3(rdram, rows + 12));
    if (forward != 0) quarniled::geometry::copy_vec3(rdram, forward, rows + 24);
}
