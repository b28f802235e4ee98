// The particle commands that scripts and the per-frame pass start by number, the burst emitters
// they call, and the two small vector routines of the commands.
//
// Where the game gives a burst only by the flags it spawns, the counts, offsets and ranges here
// are this port's own: a burst of n particles at P whose second vectors are Q plus a random
// spread on each axis.

#include "particles.h"

#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::effects::particles;
using namespace quarniled::globals;

namespace {

// Command 50 stores its position here, and command 120 passes this address on to func_800BC344.
inline constexpr std::uint32_t shared_point = 0x800CA4B0u;
// One entry for each cell of the overlay grid, six columns times three rows.
inline constexpr std::uint32_t sprite_count = 18;

float real(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void set_real(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }

float seconds(std::uint8_t* rdram, CpuContext* ctx) {
    func_800BBC44(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}

// The arguments of a command, with P and Q in the caller's frame.
struct Command {
    // Position and second are addresses in game memory, not values. Commands may rewrite the
    // vectors behind them, and emitters called afterwards see the change.
    std::uint32_t number, position, second, model;
    float f;
};

// Packs the seven spawn arguments: four in registers, with the float parameter as bits, and three
// on the stack. The result is the record's address or 0 when refused, so a caller must test it
// before writing to the particle.
std::uint32_t spawn(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t flags, std::uint32_t position,
                    std::uint32_t second, float parameter, float size_x, float size_y, std::uint32_t model) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, flags);
    set_arg(ctx, 1, position);
    set_arg(ctx, 2, second);
    set_float_arg(ctx, 3, parameter);
    frame.set_stack_float_arg(4, size_x);
    frame.set_stack_float_arg(5, size_y);
    frame.set_stack_arg(6, model);
    func_800BBDA0(rdram, ctx);
    return result(ctx);
}

// True when the time in `next_word` has come (0 = now), and then sets the next time.
bool throttle(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t next_word, float interval) {
    const float now = seconds(rdram, ctx);
    set_real(rdram, now_word, now);
    const float next = real(rdram, next_word);
    // The next time moves forward just when a call is accepted. With an interval of 0.1, a start
    // at 12.0 sets 12.1, and a call at 12.05 is refused without delaying the next one.
    if (next != 0.0f && now < next) return false;
    set_real(rdram, next_word, now + interval);
    return true;
}

// n particles at P (each moved by up to `place` per axis) with Q plus up to `spread` per axis.
void burst(std::uint8_t* rdram, CpuContext* ctx, const Command& c, std::uint32_t flags, int n, float spread,
           float parameter, float size, float place = 0.0f) {
    StackFrame frame(rdram, ctx, 0x40);
    // The vectors sit above the first 0x20 bytes of the frame, 12 bytes each, because the spawn
    // routine takes their addresses in game memory.
    const std::uint32_t at = frame.at(0x20), velocity = frame.at(0x2C);
    // P and Q are read once, so each particle starts from the original values and the random
    // offsets don't add up across the burst.
    const Vec3 p = load_vec3(rdram, c.position), q = load_vec3(rdram, c.second);
    for (int k = 0; k < n; ++k) {
        Vec3 a = p, v = q;
        for (int axis = 0; axis < 3; ++axis) {
            if (place != 0.0f) a[axis] += random_between(rdram, ctx, -place, place);
            v[axis] += random_between(rdram, ctx, -spread, spread);
        }
        store_vec3(rdram, at, a);
        store_vec3(rdram, velocity, v);
        spawn(rdram, ctx, flags, at, velocity, parameter, size, size, c.model);
    }
}

// Truncation makes the upper bound rare: 2.0 to 5.0 gives 2, 3 or 4, and 5 just when the draw hits
// the very top.
int random_count(std::uint8_t* rdram, CpuContext* ctx, float lo, float hi) {
    return quarniled::to_s32(random_between(rdram, ctx, lo, hi), quarniled::FloatRounding::toward_zero);
}

// The throttled scheme of commands 28, 67 and 83: one particle at P + 8 Q with a random offset.
void scheme(std::uint8_t* rdram, CpuContext* ctx, const Command& c, std::uint32_t flags, std::uint32_t next_word,
            float interval) {
    // This test comes before the throttle so that a call held back after a reset doesn't use up
    // the interval.
    if (quarn::load_u32(rdram, after_reset) != 0) return;
    if (!throttle(rdram, ctx, next_word, interval)) return;
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t at = frame.at(0x20);
    // With P = (10, 20, 30) and Q = (0, 1, 0), the centre is (10, 28, 30), and each axis then
    // moves by up to 4 either way.
    Vec3 a = load_vec3(rdram, c.position) + 8.0f * load_vec3(rdram, c.second);
    for (int axis = 0; axis < 3; ++axis) a[axis] += random_between(rdram, ctx, -4.0f, 4.0f);
    store_vec3(rdram, at, a);
    // The width follows the command's float, so 2.0 gives 0.4 to 0.5, while the height is drawn
    // independently of it.
    const float sx = random_between(rdram, ctx, 0.2f * c.f, 0.25f * c.f);
    const float sy = random_between(rdram, ctx, 2.5f, 4.5f);
    spawn(rdram, ctx, flags, at, c.second, 0.5f, sx, sy, c.model);
}

// Emitters take the model in a2 and the float in a3, unlike the command entry, which has the model
// in a3 and the float on the stack. This order must match emitter_args.
void call_emitter(std::uint8_t* rdram, CpuContext* ctx, const Command& c, GameFunction emitter) {
    set_arg(ctx, 0, c.position);
    set_arg(ctx, 1, c.second);
    set_arg(ctx, 2, c.model);
    set_float_arg(ctx, 3, c.f);
    emitter(rdram, ctx);
}

// The number is 0 because emitters do not choose by it. The addresses are those the caller passed,
// with no copy made, so a change to the vectors would reach the caller.
Command emitter_args(const CpuContext* ctx) { return {0, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), float_arg(ctx, 3)}; }

// Changes P in place, so it has to run before the burst that reads it.
void shift(std::uint8_t* rdram, CpuContext* ctx, const Command& c) {
    set_arg(ctx, 0, c.position);
    set_arg(ctx, 1, c.second);
    func_800BFCC4(rdram, ctx);
}

// Returns true for each number it owns, even when a throttle or a zero length stops the spawn.
// False means the number belongs to the second stage, so a new case must return true or the
// command runs there as well.
bool first_commands(std::uint8_t* rdram, CpuContext* ctx, Command& c) {
    const float f = c.f;
    switch (c.number) {
    case 1: spawn(rdram, ctx, 0x10000, c.position, 0, 2.0f, f + 1.0f, f + 1.0f, c.model); return true;
    // Like command 1, but the parameter comes from the first component of Q.
    case 2: spawn(rdram, ctx, 0x10000, c.position, 0, real(rdram, c.second), f + 1.0f, f + 1.0f, c.model); return true;
    case 5: call_emitter(rdram, ctx, c, func_800BE454); return true;
    case 7: {
        // The model is stored before the throttle test, so it is updated even on calls that spawn
        // nothing.
        quarn::store_u32(rdram, mark_model, c.model);
        if (!throttle(rdram, ctx, particle_commands, 0.2f)) return true;
        // The first component of Q is both the parameter and, with flags 0x10003300, the starting
        // alpha. A value of 320 becomes 250, while 300 stays as it is; the write goes to the
        // command's own copy of Q.
        if (real(rdram, c.second) > 300.0f) set_real(rdram, c.second, 250.0f);
        const std::uint32_t flags = quarn::load_u8(rdram, particle_reset) != 0 ? 0x10003100u : 0x10003300u;
        const float qz = real(rdram, c.second + 8);
        spawn(rdram, ctx, flags, c.position, c.second, real(rdram, c.second), qz, qz, c.model);
        return true;
    }
    case 8: call_emitter(rdram, ctx, c, func_800BE700); return true;
    case 9:
    case 30: {
        // Both bursts share one random count, so they come out equal in number unless the table
        // fills up.
        const int n = random_count(rdram, ctx, 2.0f, 5.0f);
        burst(rdram, ctx, c, 0x4500, n, 1.0f, 1.0f, 0.3f);
        burst(rdram, ctx, c, 0x3001, n, 1.5f, 1.0f, 0.2f);
        return true;
    }
    case 10:
        if (throttle(rdram, ctx, 0x800CA4ECu, 0.1f)) {
            spawn(rdram, ctx, 0x1605, c.position, c.second, 0.4f, 0.0f, 0.0f, c.model);
        }
        return true;
    case 11: {
        // Q is not a direction here: its first component is the radius and its second the number
        // of particles. A count of 8 gives a step of 0.785 radians.
        const int n = quarniled::to_s32(real(rdram, c.second + 4), quarniled::FloatRounding::toward_zero);
        if (n <= 0) return true;
        const float radius = real(rdram, c.second), step = 6.28f / static_cast<float>(n);
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t at = frame.at(0x20), velocity = frame.at(0x2C);
        const Vec3 p = load_vec3(rdram, c.position);
        // The step still comes from the full n, so a count above the capacity fills just part of
        // the circle.
        for (int k = 0; k < n && k < static_cast<int>(capacity); ++k) {
            const float a = step * static_cast<float>(k);
            store_vec3(rdram, at, p + radius * Vec3{table_cos(rdram, a), table_sin(rdram, a), 0.0f});
            // Braces evaluate from left to right, which keeps the three random draws in x, y, z
            // order.
            store_vec3(rdram, velocity,
                       {random_between(rdram, ctx, -3.0f, 3.0f), random_between(rdram, ctx, -1.2f, 1.2f),
                        random_between(rdram, ctx, 0.0f, 1.53f)});
            spawn(rdram, ctx, 0x3303, at, velocity, 1.0f, 0.3f, 0.3f, c.model);
        }
        return true;
    }
    case 15: call_emitter(rdram, ctx, c, func_800BF044); return true;
    case 16: call_emitter(rdram, ctx, c, func_800BE91C); return true;
    case 19:
    case 20: {
        const Vec3 q = load_vec3(rdram, c.second);
        const float length2 = dot(q, q);
        // A near-zero Q has no usable direction, so the command ends here, still counted as
        // handled. Otherwise Q is scaled to length 1: (3, 4, 0) becomes (0.6, 0.8, 0).
        if (!(length2 > 0.001f)) return true;
        const float length = game_sqrt(rdram, ctx, length2);
        store_vec3(rdram, c.second, {q.x / length, q.y / length, q.z / length});
        spawn(rdram, ctx, c.number == 19 ? 0x20002100u : 0x20005400u, c.position, c.second, f, 0.5f, 0.5f, c.model);
        return true;
    }
    case 21: call_emitter(rdram, ctx, c, func_800BF310); return true;
    case 23:
        shift(rdram, ctx, c);
        burst(rdram, ctx, c, 0xE, random_count(rdram, ctx, 2.0f, 5.0f), 0.5f, 1.0f, 0.3f);
        return true;
    case 26:
    case 27:
        // Each of the two commands has its own next-time word, so neither holds the other back.
        if (throttle(rdram, ctx, c.number == 26 ? 0x800CA4F0u : 0x800CA4F4u, 0.1f)) {
            burst(rdram, ctx, c, c.number == 26 ? 0x40807u : 0x10807u, 2, 1.0f, 1.0f, 0.5f);
        }
        return true;
    case 28: call_emitter(rdram, ctx, c, func_800BF59C); return true;
    case 29: burst(rdram, ctx, c, 0x87007, 3, 1.0f, 0.5f, 0.5f); return true;
    case 31:
        if (throttle(rdram, ctx, 0x800CA4F8u, 0.1f)) burst(rdram, ctx, c, 0x1008, 2, 0.0f, 1.0f, 0.5f);
        return true;
    case 33: burst(rdram, ctx, c, 0x3000, 3, 0.5f, 1.0f, 0.5f); return true;
    case 35: call_emitter(rdram, ctx, c, func_800BEDB4); return true;
    case 39: spawn(rdram, ctx, 0x8001100, c.position, c.second, 1.0f, 1.0f, 1.0f, c.model); return true;
    case 42:
        // This must come before the burst, since each spawn copies the scale into its record. The
        // next command sets it back to 1.
        quarn::store_f32(rdram, particle_scale, 1.8f);
        burst(rdram, ctx, c, 0x103, 3, 1.0f, 1.0f, 0.5f);
        return true;
    case 45: burst(rdram, ctx, c, 0x2501, 3, 1.0f, 1.0f, 0.5f); return true;
    case 46:
        quarn::store_f32(rdram, particle_scale, 1.25f);
        burst(rdram, ctx, c, 0x100, 2, 0.5f, 1.0f, 0.5f);
        burst(rdram, ctx, c, 0x100, 2, 0.5f, 1.0f, 0.8f);
        return true;
    case 47: spawn(rdram, ctx, 0x6400, c.position, c.second, 1.0f, 1.0f, 1.0f, c.model); return true;
    case 48: spawn(rdram, ctx, 0x10000, c.position, c.second, 1.0f, 0.1f, 0.1f, c.model); return true;
    case 49: {
        const std::uint32_t p = spawn(rdram, ctx, 0x5A00, c.position, c.second, 300.0f, 1.0f, 1.0f, c.model);
        if (p != 0) set_real(rdram, p + p_alpha, 255.0f);
        return true;
    }
    case 50: copy_vec3(rdram, shared_point, c.position); return true;
    case 51: spawn(rdram, ctx, 0x50005000, c.position, c.second, 1.0f, 1.0f, 1.0f, c.model); return true;
    case 52: call_emitter(rdram, ctx, c, func_800BEA30); return true;
    case 55: burst(rdram, ctx, c, 0x3003, 3, 1.0f, 1.0f, 0.3f); return true;
    case 60: call_emitter(rdram, ctx, c, func_800BEB90); return true;
    case 62: call_emitter(rdram, ctx, c, func_800BEC94); return true;
    case 65: call_emitter(rdram, ctx, c, func_800BF4DC); return true;
    case 67: call_emitter(rdram, ctx, c, func_800BF798); return true;
    default: return false;
    }
}

void later_commands(std::uint8_t* rdram, CpuContext* ctx, Command& c) {
    const float f = c.f;
    switch (c.number) {
    case 68: burst(rdram, ctx, c, 0x4010000, 2, 0.12f, 1.0f, 0.5f); break;
    case 69:
        shift(rdram, ctx, c);
        burst(rdram, ctx, c, 0x50006000, 3, 1.5f, 1.0f, 1.0f);
        break;
    case 71:
        shift(rdram, ctx, c);
        burst(rdram, ctx, c, 0x6000, 3, 0.5f, 500.0f, 0.5f);
        break;
    case 72: call_emitter(rdram, ctx, c, func_800BE924); break;
    case 83: call_emitter(rdram, ctx, c, func_800BF9B0); break;
    case 99: burst(rdram, ctx, c, 0x4500, random_count(rdram, ctx, 4.0f, 6.0f), 0.35f, 1.0f, 0.35f); break;
    // The same byte is cleared by the reset in func_800BBBC8, so the setting doesn't outlast a
    // reset.
    case 100:
    case 101: quarn::store_u8(rdram, 0x800C8DADu, c.number == 100 ? 1 : 0); break;
    case 102:
    case 103:
        set_arg(ctx, 0, c.number == 102 ? 1u : 0u);
        func_80095B54(rdram, ctx);
        break;
    case 104: call_emitter(rdram, ctx, c, func_800BFBAC); break;
    case 105:
    case 155: {
        const int n = random_count(rdram, ctx, 1.0f, 4.0f);
        for (int k = 0; k < n; ++k) spawn(rdram, ctx, 0x10000, c.position, 0, 1.0f, 1.0f, 1.0f, c.model);
        break;
    }
    case 110: {
        const std::uint32_t p = spawn(rdram, ctx, 17, c.position, c.second, 0.0f, 1.0f, 1.0f, c.model);
        // Spawning gives this particle the default alpha of 255, so the command's float has to be
        // written afterwards.
        if (p != 0) set_real(rdram, p + p_alpha, f);
        break;
    }
    case 120: {
        StackFrame frame(rdram, ctx, 0x18);
        set_arg(ctx, 0, c.position);
        set_arg(ctx, 1, c.second);
        set_float_arg(ctx, 2, f);
        set_arg(ctx, 3, shared_point);
        frame.set_stack_arg(4, c.model);
        func_800BC344(rdram, ctx);
        break;
    }
    case 125:
        set_arg(ctx, 0, c.position);
        set_arg(ctx, 1, c.second);
        set_float_arg(ctx, 2, f);
        set_arg(ctx, 3, c.model);
        func_800BC3DC(rdram, ctx);
        break;
    case 132:
        // One particle for each flag value, each with its own size: a float of 1.0 gives between
        // 0.6 and 0.8.
        for (const std::uint32_t flags : {0x20000000u, 0x20004000u}) {
            const float size = random_between(rdram, ctx, 0.6f * f, 0.8f * f);
            burst(rdram, ctx, c, flags, 1, 0.5f, 1.0f, size);
        }
        break;
    case 151: {
        const float size = random_between(rdram, ctx, 0.1f, 0.5f);
        const std::uint32_t p = spawn(rdram, ctx, 0x1A003, c.position, c.second, 1.0f, size, size, c.model);
        // Starts just above zero, because the per-frame pass removes a particle whose alpha is 0
        // or less.
        if (p != 0) set_real(rdram, p + p_alpha, 0.01f);
        break;
    }
    case 156:
        // Same spawn as command 1, but at a third of the scale.
        quarn::store_f32(rdram, particle_scale, 0.3333333f);
        spawn(rdram, ctx, 0x10000, c.position, 0, 2.0f, f + 1.0f, f + 1.0f, c.model);
        break;
    case 157: spawn(rdram, ctx, 0x10006000, c.position, 0, 2.0f, f, f, c.model); break;
    case 158: call_emitter(rdram, ctx, c, func_800BF1A4); break;
    case 163: {
        // A match spawns a particle at the very position being compared, and that one would match
        // too. Fixing n beforehand keeps the loop to the particles that were alive at the start,
        // and the second test covers a table that shrinks.
        const int n = count(rdram);
        for (int i = 0; i < n && i < count(rdram); ++i) {
            set_arg(ctx, 0, particle(i) + p_position);
            set_arg(ctx, 1, c.position);
            func_800BFC80(rdram, ctx);
            if (result(ctx) != 0) spawn(rdram, ctx, 0x60000000, c.position, c.second, 1.0f, 1.0f, 1.0f, c.model);
        }
        break;
    }
    // The threshold is exclusive, so 0.01 itself clears the byte. Command 7 chooses its flags by
    // this byte.
    case 167: quarn::store_u8(rdram, particle_reset, f > 0.01f ? 1 : 0); break;
    case 170:
        // The float goes first and the model second, in the order func_800C2250 reads them.
        set_float_arg(ctx, 0, f);
        set_arg(ctx, 1, c.model);
        func_800C2250(rdram, ctx);
        break;
    case 171:
        set_float_arg(ctx, 0, f);
        func_800C2270(rdram, ctx);
        break;
    case 175: {
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t direction = frame.at(0x20), target = frame.at(0x2C);
        // Q is an end point here, so the direction is Q minus P. Equal points give length 0 and
        // are turned away before the division.
        const Vec3 p = load_vec3(rdram, c.position), d = load_vec3(rdram, c.second) - p;
        const float length = std::sqrt(dot(d, d));
        if (!(length > 0.0f)) break;
        store_vec3(rdram, direction, {d.x / length, d.y / length, d.z / length});
        const Basis pair = perpendicular_pair(rdram, ctx, direction);
        // Twelve particles start at P, each with its own target. For a length of 100 the target
        // lies 5 to 30 units along the line and up to 8 units off it on each of two perpendicular
        // axes. Kind 18 then turns each into a step of a ninth of the way.
        for (int k = 0; k < 12; ++k) {
            const float along = random_between(rdram, ctx, 0.05f, 0.3f) * length;
            const float a = random_between(rdram, ctx, -8.0f, 8.0f), b = random_between(rdram, ctx, -8.0f, 8.0f);
            store_vec3(rdram, target, p + along * load_vec3(rdram, direction) + a * pair.first + b * pair.second);
            spawn(rdram, ctx, 18, c.position, target, 0.0f, 0.3f, 0.3f, c.model);
        }
        break;
    }
    case 260: func_80094CE8(rdram, ctx); break;
    case 261:
        set_arg(ctx, 0, static_cast<std::uint32_t>(quarniled::to_s32(f, quarniled::FloatRounding::toward_zero)));
        func_80094D10(rdram, ctx);
        break;
    case 300: func_80095BA4(rdram, ctx); break;
    // Listed so that this number does nothing instead of falling to the default spawn.
    case 500: break;
    default: spawn(rdram, ctx, 0x4010000, c.position, 0, 2.0f, 1.0f, 1.0f, c.model); break;
    }
}

// Copies P and Q into the frame and runs `body` on the command.
template <typename Body>
void execute(std::uint8_t* rdram, CpuContext* ctx, Body body) {
    // All arguments are read before the frame is opened, because the float is found relative to
    // the caller's stack pointer.
    const std::uint32_t number = arg(ctx, 0), position = arg(ctx, 1), second = arg(ctx, 2), model = arg(ctx, 3);
    const float f = stack_float_arg(rdram, ctx, 4);
    StackFrame frame(rdram, ctx, 0x40);
    Command c{number, frame.at(0x20), frame.at(0x2C), model, f};
    // Commands shift, clamp and normalise P and Q, so they work on copies and the caller's vectors
    // stay unchanged. Both addresses are read whatever the number, so a command that ignores Q
    // still needs a readable one.
    copy_vec3(rdram, c.position, position);
    copy_vec3(rdram, c.second, second);
    // Clears a scale left by an earlier command; those that want another value set it in their own
    // case.
    quarn::store_f32(rdram, particle_scale, 1.0f);
    body(c);
}

} // namespace

// Particle command a0 with position a1, vector a2, model a3 and the float at sp + 0x10.
void func_800BFD88_body(std::uint8_t* rdram, CpuContext* ctx) {
    execute(rdram, ctx, [&](Command& c) {
        // Numbers the first stage does not own are passed on as a fresh game call. It runs execute
        // again, so the vectors are copied a second time and the scale is set to 1 once more.
        if (first_commands(rdram, ctx, c)) return;
        StackFrame frame(rdram, ctx, 0x18);
        set_arg(ctx, 0, c.number);
        set_arg(ctx, 1, c.position);
        set_arg(ctx, 2, c.second);
        set_arg(ctx, 3, c.model);
        frame.set_stack_float_arg(4, c.f);
        func_800C11D4(rdram, ctx);
    });
}

// The particle commands from 68 on, and the default for every number not handled elsewhere.
void func_800C11D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    execute(rdram, ctx, [&](Command& c) { later_commands(rdram, ctx, c); });
}

// v0 = 1 when the vectors a0 and a1 are equal in all three components.
void func_800BFC80_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The comparison is exact, with no tolerance, so it suits finding a particle at a position
    // that was copied and not recomputed.
    const Vec3 a = load_vec3(rdram, arg(ctx, 0)), b = load_vec3(rdram, arg(ctx, 1));
    set_result(ctx, a.x == b.x && a.y == b.y && a.z == b.z ? 1 : 0);
}

// Moves the vector a0 by a skewed copy of the vector a1.
void func_800BFCC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    const Vec3 o = load_vec3(rdram, out), in = load_vec3(rdram, arg(ctx, 1));
    // The first two components are turned as well as scaled, and the third gains a fixed 0.2. From
    // the origin, an input of (1, 0, 0) gives (0.13, -0.3, 0.2).
    store_vec3(rdram, out,
               {o.x + (0.13f * in.x + 0.3f * in.y), o.y + (0.13f * in.y - 0.3f * in.x), o.z + (0.1f * in.z + 0.2f)});
}

// Sprite a1 into entry (integer of f12) of the overlay grid's sprite table; other entries are
// ignored.
void func_800C2250_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Truncation goes toward zero, so 5.9 selects entry 5 and -0.5 selects entry 0; the range
    // check then turns away -1 and below, and 18 and above.
    const std::int32_t i = quarniled::to_s32(float_arg(ctx, 0), quarniled::FloatRounding::toward_zero);
    if (i < 0 || i >= static_cast<std::int32_t>(sprite_count)) return;
    quarn::store_u32(rdram, sprite_table + 4 * static_cast<std::uint32_t>(i), arg(ctx, 1));
}

// Sets the overlay grid's level to the float in a0 and its layout to the standard one.
void func_800C2270_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The level is copied as raw bits, with no conversion needed.
    quarn::store_u32(rdram, grid_level, arg(ctx, 0));
    // The order is left, top, right, bottom, as the grid drawing reads them. It makes cells of 70
    // / 6, about 11.67, by 40 / 3, about 13.33.
    const float layout[] = {15.0f, 20.0f, 85.0f, 60.0f};
    for (std::uint32_t k = 0; k < 4; ++k) set_real(rdram, 0x800EFF10u + 4 * k, layout[k]);
}

// The burst emitters.
void func_800BE454_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Command c = emitter_args(ctx);
    quarn::store_f32(rdram, particle_scale, 1.0f);
    // Four fixed points around P, all raised by 0.3 on the third axis; each gets one particle with
    // Q unchanged.
    const Vec3 offsets[] = {{0.8f, -0.53f, 0.3f}, {-0.98f, 0.23f, 0.3f}, {0.13f, 1.5f, 0.3f}, {-0.53f, -0.98f, 0.3f}};
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t at = frame.at(0x20);
    for (const Vec3& o : offsets) {
        store_vec3(rdram, at, load_vec3(rdram, c.position) + o);
        spawn(rdram, ctx, 0x1103, at, c.second, 1.0f, 0.5f, 0.5f, c.model);
    }
}
void func_800BE700_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Command c = emitter_args(ctx);
    quarn::store_f32(rdram, particle_scale, 1.0f);
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t p = spawn(rdram, ctx, 0x30005100, c.position, c.second, 1.0f, 0.5f, 0.5f, c.model);
        // Replaces the 255 given at spawn, and is skipped when the spawn was refused.
        if (p != 0) set_real(rdram, p + p_alpha, 200.0f);
    }
}
// Command 16 arrives here, so it counts as handled and spawns nothing.
void func_800BE91C_body(std::uint8_t*, CpuContext*) {}

namespace {
// The shared body of the plain emitters: a burst at P with no random placement, whose particle
// size is the caller's float when positive and 0.5 otherwise. The scale is set here too, so a
// direct call does not inherit an older one.
void simple_emitter(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t flags, int n, float spread, float parameter) {
    const Command c = emitter_args(ctx);
    quarn::store_f32(rdram, particle_scale, 1.0f);
    burst(rdram, ctx, c, flags, n, spread, parameter, c.f > 0.0f ? c.f : 0.5f);
}
} // namespace

void func_800BE924_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0x5400, 3, 1.0f, 1.0f); }
void func_800BEA30_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0x90003, 3, 1.0f, 1.0f); }
void func_800BEB90_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0x21001, 3, 1.0f, 0.0f); }
void func_800BEC94_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0x10003, 3, 1.0f, 1.0f); }
void func_800BF044_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0x3009, 3, 1.0f, 1.0f); }
void func_800BF1A4_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0x2103, 3, 1.0f, 1.0f); }
void func_800BF310_body(std::uint8_t* rdram, CpuContext* ctx) {
    simple_emitter(rdram, ctx, 0x10000, 2, 6.123456f, 400.0f);
}
// Flags 0xC select kind 12, so each particle's randomly spread copy of Q becomes the axis it
// circles, with the parameter 1.0 as the radius.
void func_800BF4DC_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0xC, 3, 1.0f, 1.0f); }
void func_800BFBAC_body(std::uint8_t* rdram, CpuContext* ctx) { simple_emitter(rdram, ctx, 0x10001, 3, 1.0f, 1.0f); }

// Particles on a circle around P, perpendicular to Q.
void func_800BEDB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Command c = emitter_args(ctx);
    quarn::store_f32(rdram, particle_scale, 1.0f);
    const Vec3 q = load_vec3(rdram, c.second);
    // A zero Q has no perpendicular plane, so nothing is spawned.
    if (!(dot(q, q) > 0.0f)) return;
    const Basis pair = perpendicular_pair(rdram, ctx, c.second);
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t at = frame.at(0x20);
    const float radius = c.f > 0.0f ? c.f : 1.0f;
    // Steps of 0.785 radians are an eighth of a turn, so the particles are evenly spaced and share
    // the same Q.
    for (float a = 0.0f; a < 6.28f; a += 0.785f) {
        store_vec3(rdram, at,
                   load_vec3(rdram, c.position) + (radius * table_cos(rdram, a)) * pair.first +
                       (radius * table_sin(rdram, a)) * pair.second);
        spawn(rdram, ctx, 0x4000000A, at, c.second, 1.0f, 0.4f, 0.4f, c.model);
    }
}

void func_800BF59C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_f32(rdram, particle_scale, 1.0f);
    // The interval allows up to about 20 particles a second. Flags 0x8700B make them kind 11 with
    // a starting alpha of 5.
    scheme(rdram, ctx, emitter_args(ctx), 0x8700B, 0x800CA4E0u, 0.05f);
}
void func_800BF798_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_f32(rdram, particle_scale, 1.0f);
    // The three throttled emitters differ in flags and interval, and each has its own next-time
    // word, so they can run side by side.
    scheme(rdram, ctx, emitter_args(ctx), 0xA700B, 0x800CA4E4u, 0.1f);
}
void func_800BF9B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_f32(rdram, particle_scale, 1.0f);
    // With this interval, one particle is let through at most every five seconds.
    scheme(rdram, ctx, emitter_args(ctx), 0x87007, 0x800CA4E8u, 5.0f);
}
