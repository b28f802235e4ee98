// The stick movement action of a player-steered actor: two analog axes calibrated and normalised,
// the speed smoothed over the frame's sub-steps, the stick turned into a world movement vector
// relative to a reference actor, an optional turn of the actor toward it, and the direction's
// quarter, all written into script variables bound by a set-up action. The set-up actions bind
// the axes and the outputs and set the calibration.
//
// Controller values and the bound words are outside input: an axis is clamped to the signed byte
// range its extremes are kept in, every integer division has a non-zero divisor, and an output
// whose bound word is 0, outside committed RDRAM or unaligned is not written.

#include "actions.h"

#include <algorithm>
#include <cmath>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_f32;
using quarn::load_f64;
using quarn::load_s8;
using quarn::load_u32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// These two words hold the values that action 214 stores and axis() passes to the game. The out_
// words below hold addresses of script variables instead, set by action 215 and followed by the
// out_ helpers.
constexpr std::uint32_t x_axis = 0x800C8780u, y_axis = 0x800C8784u;
constexpr std::uint32_t min_x = 0x800C8788u, max_x = 0x800C8789u, min_y = 0x800C878Au, max_y = 0x800C878Bu;
constexpr std::uint32_t out_vector = 0x800C878Cu, out_x = 0x800C8790u, out_y = 0x800C8794u, out_speed = 0x800C8798u,
                        out_magnitude = 0x800C879Cu, out_angle = 0x800C87A0u, out_class = 0x800C87A4u;
constexpr std::uint32_t up_vector = 0x800CBD6Cu, first_exponent = 0x800CBD78u, second_exponent = 0x800CBD80u;
constexpr std::int8_t default_min = -50, default_max = 50;

// The alignment mask works only for a size that is a power of two. Subtracting the base first
// keeps the sum from wrapping and makes the last byte, not just the first, lie inside committed
// memory.
bool fits(std::uint32_t address, std::uint32_t size) {
    return address != 0 && (address & (size - 1)) == 0 && address >= quarn::rdram_base_address &&
           address - quarn::rdram_base_address <= quarn::rdram_committed_size - size;
}
// The bound address and the offset one are both tested, because a vector bound near the end of
// memory can have its first word inside and a later one outside.
void out_word(std::uint8_t* rdram, std::uint32_t binding, std::uint32_t offset, std::uint32_t w) {
    const std::uint32_t at = load_u32(rdram, binding);
    if (fits(at, 4) && fits(at + offset, 4)) store_u32(rdram, at + offset, w);
}
void out_float(std::uint8_t* rdram, std::uint32_t binding, float f) {
    out_word(rdram, binding, 0, std::bit_cast<std::uint32_t>(f));
}
void out_half(std::uint8_t* rdram, std::uint32_t binding, std::int32_t h) {
    const std::uint32_t at = load_u32(rdram, binding);
    if (fits(at, 2)) store_u16(rdram, at, static_cast<std::uint16_t>(h));
}

// An unbound axis reads as centred. The clamp matters to widen(), which stores the value in one
// signed byte.
std::int32_t axis(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t binding) {
    const std::uint32_t action = load_u32(rdram, binding);
    if (action == 0) return 0;
    const auto v = static_cast<std::int32_t>(call_game(rdram, ctx, func_80082E48, action));
    return std::clamp(v, -128, 127);
}

// The extremes only widen.
void widen(std::uint8_t* rdram, std::int32_t v, std::uint32_t low, std::uint32_t high) {
    const auto s = static_cast<std::int16_t>(v);
    if (load_s8(rdram, high) < s)
        store_u8(rdram, high, static_cast<std::uint8_t>(v));
    else if (s < load_s8(rdram, low))
        store_u8(rdram, low, static_cast<std::uint8_t>(v));
}

// Scales a raw axis to a signed percentage of its own extreme: with a high of 50, 25 gives 2500 /
// 50 = 50, and with a low of -50, -25 gives 2500 / -50 = -50. The negated factor keeps the sign
// when the low extreme is negative.
std::int32_t normalise_axis(const std::uint8_t* rdram, std::int32_t v, std::uint32_t low, std::uint32_t high) {
    if (v > 0) return calls::divide(v * 100, load_s8(rdram, high));
    if (v < 0) return calls::divide(v * -100, load_s8(rdram, low));
    return 0;
}

Vec3 unit(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) { return normalised(rdram, ctx, v); }
Vec3 flat(Vec3 v) { return {v.x, v.y, 0}; }

// Everything starts at zero, so an exit that fills only some fields still writes zeros over old
// values in the other bound variables.
struct Outputs {
    std::int32_t x = 0, y = 0;
    Vec3 d{};
    float v = 0, m = 0, a = 0;
    std::int32_t cls = 0;
};

void write(std::uint8_t* rdram, const Outputs& o) {
    out_half(rdram, out_x, o.x);
    out_half(rdram, out_y, o.y);
    out_word(rdram, out_vector, 0, std::bit_cast<std::uint32_t>(o.d.x));
    out_word(rdram, out_vector, 4, std::bit_cast<std::uint32_t>(o.d.y));
    out_word(rdram, out_vector, 8, std::bit_cast<std::uint32_t>(o.d.z));
    out_float(rdram, out_speed, o.v);
    out_float(rdram, out_magnitude, o.m);
    out_float(rdram, out_angle, o.a);
    out_half(rdram, out_class, o.cls);
}

// Weighs how well two axes line up. The magnitude goes through the power call, is raised by half
// and capped at 1, then gets its sign back: a call result of 0.5 gives 0.75, and 0.8 gives 1
// rather than 1.2.
float signed_weight(std::uint8_t* rdram, CpuContext* ctx, float c, double exponent) {
    if (c == 0.0f) return 0.0f;
    const auto p =
        static_cast<float>(double_call(rdram, ctx, func_800162F0, std::fabs(static_cast<double>(c)), exponent));
    const float w = std::min(1.0f, 1.5f * p);
    return std::signbit(c) ? -w : w;
}

// Splits the stick plane along its diagonals: (0, -100) gives 1, (100, 0) gives 2, (0, 100) gives
// 3 and (-100, 0) gives 4. Ties go to the <= side, so (50, 50) gives 3.
std::int32_t stick_class(std::int32_t x, std::int32_t y) {
    if (x <= y) return x <= -y ? 4 : 3;
    return x <= -y ? 1 : 2;
}
// Sorts degrees from the actor's heading: 1 ahead up to 45 either way, 3 behind from 135, 4 on the
// positive side and 2 on the negative, so 90 gives 4 and -90 gives 2.
std::int32_t angle_class(float a) {
    const float magnitude = std::fabs(a);
    if (magnitude <= 45) return 1;
    if (magnitude >= 135) return 3;
    return a > 0 ? 4 : 2;
}

} // namespace

// Runs one frame of steering and returns the script position after its operands. All seven
// operands are evaluated before the first exit, each starting where the one before ended, so every
// exit can return the same position.
static std::uint32_t stick_step(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::uint32_t reference = acting_actor(rdram, ctx, calls::function_number(rdram, a1), actor);
    const Operand t_op = operand(rdram, ctx, actor, a1);
    const Operand a_op = operand(rdram, ctx, actor, t_op.next);
    const Operand k_op = operand(rdram, ctx, actor, a_op.next);
    const Operand s_op = operand(rdram, ctx, actor, k_op.next);
    const Operand m_op = operand(rdram, ctx, actor, s_op.next);
    const Operand f_op = operand(rdram, ctx, actor, m_op.next);
    const Operand q_op = operand(rdram, ctx, actor, f_op.next);
    const std::uint32_t next = q_op.next;
    const float dead_zone = t_op.real(), min_turn = a_op.angle(), smoothing = s_op.real();
    float gain = k_op.real();
    const std::int32_t mode = m_op.integer();
    std::uint32_t turn_flag = f_op.w[0];
    const std::uint32_t seed = q_op.w[0];

    Outputs o;
    // Mode 0 zeroes the bound outputs without reading the axes or widening the calibration.
    if (mode == 0) {
        write(rdram, o);
        return next;
    }

    // The number of engine periods in this frame, rounded to nearest by adding a half and
    // truncating. With a frame time of 33 and a period of 1/60, 33 / 16.67 + 0.5 = 2.48 gives 2
    // steps.
    const auto ms = static_cast<float>(static_cast<std::int32_t>(load_u32(rdram, frame_time_word)));
    const std::int32_t sub_steps =
        quarniled::to_s32(ms / (load_f32(rdram, frame_period) * 1000.0f) + 0.5f, quarniled::FloatRounding::toward_zero);
    std::int32_t x = axis(rdram, ctx, x_axis), y = axis(rdram, ctx, y_axis);
    if (mode == 2) gain = 0, turn_flag = 0;
    // Widening has to come before normalising: a raw 60 against a high of 50 first moves the high
    // to 60 and then reads as 100, not 120.
    widen(rdram, y, min_y, max_y);
    widen(rdram, x, min_x, max_x);
    x = normalise_axis(rdram, x, min_x, max_x);
    y = normalise_axis(rdram, y, min_y, max_y);
    // 8100 is 90 squared. A push longer than 90 is rescaled to length 100, so diagonals are no
    // stronger than straight pushes: (100, 100) has length 141.4 and becomes (70, 70) after
    // truncation.
    if (x * x + y * y > 8100) {
        const float l = quarniled::geometry::game_sqrt(rdram, ctx, static_cast<float>(x * x + y * y));
        x = quarniled::to_s32(static_cast<float>(x * 100) / l, quarniled::FloatRounding::toward_zero);
        y = quarniled::to_s32(static_cast<float>(y * 100) / l, quarniled::FloatRounding::toward_zero);
    }
    o.x = x;
    o.y = y;
    // Mode 2 puts the stick's y on z, since it later moves along rows 0 and 2 of the actor's
    // transform; the other modes keep it on y for the turn into world axes below.
    Vec3 d = mode == 2 ? Vec3{static_cast<float>(-x), 0, static_cast<float>(-y)}
                       : Vec3{static_cast<float>(-x), static_cast<float>(y), 0};
    float m = quarniled::geometry::game_sqrt(rdram, ctx, dot(d, d));
    // The smoothing state lives in the script's own speed variable, so it must be read before
    // write() replaces it. With no usable binding, each call smooths from 0.
    const std::uint32_t speed_at = load_u32(rdram, out_speed);
    const float previous = fits(speed_at, 4) ? load_f32(rdram, speed_at) : 0.0f;
    if (m <= dead_zone) m = 0, turn_flag = 0, d = {};
    float v = m;
    if (smoothing > 0) {
        // The smoothing factor is the share of the old speed kept per sub-step, so it is raised to
        // the number of steps, with the fourth power for any count other than 1 to 3. From 100
        // towards 0 at 0.8 over two steps, f is 0.64 and v is 64.
        const float f = sub_steps == 1   ? smoothing
                        : sub_steps == 2 ? smoothing * smoothing
                        : sub_steps == 3 ? smoothing * smoothing * smoothing
                                         : smoothing * smoothing * smoothing * smoothing;
        v = (previous - m) * f + m;
        // While the speed is still well above what the stick asks for, the direction and the turn
        // are dropped but v keeps falling smoothly.
        if (v - m > dead_zone) d = {}, turn_flag = 0;
    }
    o.v = v;
    o.m = m;
    // Too slow to move, yet v and m are still written so the next call can build on them. From
    // rest with m 100, smoothing 0.8 and one step per frame, v goes 20, then 36, and passes a dead
    // zone of 30 on the second call.
    if (v < dead_zone) {
        o.x = o.y = 0;
        {
            write(rdram, o);
            return next;
        }
    }

    const std::uint32_t own = load_u32(rdram, actor + SceneNode::world_transform),
                        ref = load_u32(rdram, reference + SceneNode::world_transform);
    if (mode == 2) {
        if (!is_zero(d)) d = v * unit(rdram, ctx, d);
        const Vec3 p0 = row(rdram, own, 0), p2 = row(rdram, own, 2);
        // The dot products compare the actor's rows 0 and 2 with the reference's. A row pointing
        // the opposite way gets a negative weight, so that part of the movement runs backwards
        // along the actor's row and still follows the reference.
        const float w0 = signed_weight(rdram, ctx, dot(p0, row(rdram, ref, 0)), load_f64(rdram, first_exponent));
        const float w2 = signed_weight(rdram, ctx, dot(p2, row(rdram, ref, 2)), load_f64(rdram, second_exponent));
        o.d = (w0 * d.x) * p0 + (w2 * d.z) * p2;
        o.cls = seed != 0 ? stick_class(x, y) : 0;
        {
            write(rdram, o);
            return next;
        }
    }

    // The early ways out keep the values so far and hand the class seed back.
    const auto early = [&](const Vec3& now) {
        o.d = now;
        o.cls = static_cast<std::int32_t>(seed);
        write(rdram, o);
    };
    const Vec3 up = quarniled::geometry::load_vec3(rdram, up_vector);
    Vec3 g = translation(rdram, ctx, ref) - translation(rdram, ctx, own);
    const bool same_place = is_zero(g);
    if (!same_place) g = unit(rdram, ctx, g);
    // g becomes the horizontal direction for stick y. It normally runs from the actor to the
    // reference; with the stick pulled back, or both at one place, the reference's own row 1 is
    // used instead.
    bool steep = y < 0 || same_place;
    if (!steep) {
        // Past 0.8 the unit line is more than about 53 degrees off the horizontal, leaving a short
        // flat part, so this case also takes the reference's row.
        if (std::fabs(g.z) > 0.8f) {
            steep = true;
        } else {
            g.z = 0;
            if (g.x == 0.0f && g.y == 0.0f) {
                g = flat(row(rdram, ref, 2));
                if (g.x == 0.0f && g.y == 0.0f) {
                    early(d);
                    return next;
                }
            }
        }
    }
    if (steep) {
        g = flat(row(rdram, ref, 1));
        // A vertical row 1 has no flat part; row 2 then supplies the direction.
        if (g.x == 0.0f && g.y == 0.0f) g = flat(row(rdram, ref, 2));
    }
    // Dropping z shortened g, so it is brought back to unit length before the stick is projected
    // on it.
    g = unit(rdram, ctx, g);
    const Vec3 side = cross(g, up);
    // Turns the stick vector into world axes. With g (0, 1, 0) and up (0, 0, 1), side is (1, 0,
    // 0), and a stick of (100, 0), held as d.x = -100, becomes (-100, 0, 0). A direction cleared
    // earlier stays zero and leaves just below.
    d = d.x * side + d.y * g + d.z * up;
    if (is_zero(d)) {
        early(d);
        return next;
    }
    d = unit(rdram, ctx, d);
    const Vec3 p1 = row(rdram, own, 1);
    // The heading is the negative of the actor's row 1, flattened. If that row is vertical there
    // is no heading to measure an angle from.
    Vec3 h{-p1.x, -p1.y, 0};
    if (h.x == 0.0f && h.y == 0.0f) {
        early(d);
        return next;
    }
    h = unit(rdram, ctx, h);
    // Rounding can take the dot product of two unit vectors slightly past 1, where no angle
    // exists, hence the clamp.
    const double c = std::clamp(static_cast<double>(dot(h, d)), -1.0, 1.0);
    float a = static_cast<float>(double_call(rdram, ctx, func_80015958, c));
    // The cosine gives no side, so the z part of the cross product supplies the sign: heading (0,
    // 1) and direction (1, 0) give -1, making the angle negative.
    if (h.x * d.y - h.y * d.x < 0) a = -a;
    d = v * d;

    if (gain != 0 && turn_flag != 0) {
        // The turn grows with speed, angle, gain and frame time: v 100, a 1 radian, gain 2 and 33
        // ms give 0.66 radians. The limit below stops a larger step at the angle itself, so the
        // actor does not swing past the direction.
        float step = v * a * gain * (ms * 0.0001f);
        if (std::fabs(step) > std::fabs(a)) step = a;
        // Steps no larger than min_turn are skipped, and the transform changes only for a flag of
        // exactly 1 with the stick outside its dead zone.
        if (std::fabs(step) > min_turn && m != 0 && turn_flag == 1 && own != 0) {
            const std::uint32_t holder = holder_of(rdram, actor);
            const float co = float_call(rdram, ctx, func_800035C0, step),
                        si = float_call(rdram, ctx, func_80003A90, step);
            Vec3 r[3];
            for (int i = 0; i < 3; ++i) {
                const Vec3 old = row(rdram, own, i);
                // Rotates each row about z, in the same sense as the sign of a, leaving z as it
                // was.
                r[i] = {old.x * co - old.y * si, old.x * si + old.y * co, old.z};
            }
            set_rotation(rdram, ctx, own, r[0], r[1], r[2]);
            // These calls follow set_rotation so that they work from the turned transform; the
            // dynamics record is updated only for an actor with a holder.
            call_game(rdram, ctx, func_800AA748, actor);
            if (holder != 0) call_game(rdram, ctx, func_80074A98, dynamics_of(rdram, ctx, holder), own);
        }
    }
    // This is the angle measured before any turn above, not what remains after it. A zero seed
    // switches the class off.
    o.a = a * calls::radians_to_degrees;
    o.d = d;
    o.cls = seed != 0 ? angle_class(o.a) : 0;
    write(rdram, o);
    return next;
}

void func_8005C340_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t next = stick_step(rdram, ctx);
    set_result(ctx, next);
}

namespace {

// The address of variable `number` of `owner`'s script, or 0 when the owner has none.
std::uint32_t variable_address(const std::uint8_t* rdram, std::uint32_t owner, std::uint32_t number) {
    // Walks from the actor's data to its variable holder and descriptor table, giving 0 at any
    // missing link, which leaves the output unbound. The result is the first word of the 16-byte
    // descriptor plus the holder's block address: number 3 reads table + 48, and an offset of 0x10
    // lands 0x10 into the block.
    const std::uint32_t data = data_of(rdram, owner);
    const std::uint32_t script = data == 0 ? 0 : load_u32(rdram, data + ActorData::script);
    const std::uint32_t mind = script == 0 ? 0 : load_u32(rdram, script);
    const std::uint32_t values = mind == 0 ? 0 : load_u32(rdram, mind + 0x0C);
    if (values == 0) return 0;
    const std::uint32_t first = load_u32(rdram, values);
    const std::uint32_t model = first == 0 ? 0 : load_u32(rdram, first);
    const std::uint32_t table = model == 0 ? 0 : load_u32(rdram, model + 4);
    if (table == 0) return 0;
    return load_u32(rdram, table + 16 * number) + load_u32(rdram, values + 8);
}

} // namespace

// 214 binds the axes, 215 the seven outputs, 216 sets the calibration.
void func_8005D8E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    switch (calls::function_number(rdram, a1)) {
    case 214: {
        const Operand first = operand(rdram, ctx, current, a1);
        const Operand second = operand(rdram, ctx, current, first.next);
        store_u32(rdram, x_axis, first.w[0]);
        store_u32(rdram, y_axis, second.w[0]);
        return set_result(ctx, second.next);
    }
    case 215: {
        // The order is the script's operand order: vector, x, y, speed, magnitude, angle, class.
        // out_speed - 8 and out_speed - 4 are out_x and out_y.
        constexpr std::uint32_t outputs[] = {out_vector,    out_speed - 8, out_speed - 4, out_speed,
                                             out_magnitude, out_angle,     out_class};
        std::uint32_t n = a1;
        for (const std::uint32_t binding : outputs) {
            std::uint32_t owner = current, variable = n;
            // A type 2 node names a variable of another owner: the call returns the variable's
            // node and leaves the owner in the frame slot. Otherwise the variable belongs to the
            // current actor.
            if (node_type(rdram, n) == 2) {
                StackFrame frame(rdram, ctx, 0x20);
                variable = call_game(rdram, ctx, func_80055650, current, n + node::size, frame.at(0x18));
                owner = load_u32(rdram, frame.at(0x18));
            }
            // The address is worked out once here, and stick_step writes through it on later calls
            // without looking it up again.
            store_u32(rdram, binding, variable_address(rdram, owner, load_u32(rdram, variable) & 0xFF));
            n = variable + node::size;
        }
        return set_result(ctx, n);
    }
    case 216: {
        const Operand first = operand(rdram, ctx, current, a1);
        const Operand second = operand(rdram, ctx, current, first.next);
        // One word packs four signed bytes, lowest first: min x, max x, min y, max y. A zero byte
        // takes its default, which keeps the divisors non-zero: 0x3CC400C4 gives -60, 50, -60 and
        // 60.
        const std::uint32_t w = second.w[0];
        const auto field = [&](std::uint32_t shift, std::int8_t fallback) {
            const auto b = static_cast<std::uint8_t>(w >> shift);
            return b != 0 ? b : static_cast<std::uint8_t>(fallback);
        };
        store_u8(rdram, min_x, field(0, default_min));
        store_u8(rdram, max_x, field(8, default_max));
        store_u8(rdram, min_y, field(16, default_min));
        store_u8(rdram, max_y, field(24, default_max));
        return set_result(ctx, second.next);
    }
    default: return set_result(ctx, a1);
    }
}

// Puts the calibration back to its defaults, undoing any widening, and leaves the bindings alone.
void func_8005DCFC_body(std::uint8_t* rdram, CpuContext*) {
    store_u8(rdram, min_x, static_cast<std::uint8_t>(default_min));
    store_u8(rdram, max_x, static_cast<std::uint8_t>(default_max));
    store_u8(rdram, min_y, static_cast<std::uint8_t>(default_min));
    store_u8(rdram, max_y, static_cast<std::uint8_t>(default_max));
}
