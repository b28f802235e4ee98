// The drawing of one particle: where and how its model is placed (screen sprite, positioned
// model, fixed or oriented quad, streak), handed to the effects drawing routines of the graphics
// code, with the particle's alpha as the drawing level.

#include "particles.h"

#include <algorithm>
#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::effects::particles;
using namespace quarniled::globals;

namespace {

// Draws one particle by turning its stored fields into arguments for a graphics routine. The body
// at the end takes a snapshot of the flags, model and stamp, sets the drawing globals and the
// alpha level, then picks a placement helper from the top four flag bits. Each helper passes its
// arguments through the CPU context, and a nonzero result marks the particle dead. Some routines
// receive the address of the position rather than a copy, so temporary offsets are written into
// particle memory and subtracted after the draw.
float real(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void set_real(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Values read once per draw. `p` is the particle's address, so helpers can still reach the live
// fields, while later changes to the flags in memory do not alter the choices made here.
struct Particle {
    std::uint32_t p, view, flags, model, stamp;
};

// The oriented quad centred at `centre` with the two axes; v0 of the drawing routine.
std::uint32_t quad(std::uint8_t* rdram, CpuContext* ctx, const Particle& q, const Vec3& centre, const Vec3& first,
                   float first_extent, const Vec3& second, float second_extent) {
    StackFrame frame(rdram, ctx, 0x58);
    // Three vectors of 12 bytes each lie back to back: 0x28, 0x34 and 0x40, ending at 0x4C inside
    // the 0x58-byte frame. The routine receives their addresses, so they must stay in place until
    // it returns.
    const std::uint32_t c = frame.at(0x28), a1 = frame.at(0x34), a2 = frame.at(0x40);
    store_vec3(rdram, c, centre);
    store_vec3(rdram, a1, first);
    store_vec3(rdram, a2, second);
    set_arg(ctx, 0, c);
    set_arg(ctx, 1, q.model);
    set_float_arg(ctx, 2, first_extent);
    set_float_arg(ctx, 3, second_extent);
    frame.set_stack_arg(4, q.view);
    frame.set_stack_arg(5, q.stamp);
    frame.set_stack_arg(6, a1);
    frame.set_stack_arg(7, a2);
    frame.set_stack_arg(8, 0);
    func_800955F4(rdram, ctx);
    return result(ctx);
}

// The positioned model or fixed quad at the particle's position.
std::uint32_t placed(std::uint8_t* rdram, CpuContext* ctx, const Particle& q, GameFunction routine) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, q.p + p_position);
    set_arg(ctx, 1, q.model);
    // The sizes travel as raw float bits in integer arguments, with no numeric conversion; `quad`
    // passes its extents as float arguments instead.
    set_arg(ctx, 2, quarn::load_u32(rdram, q.p + p_size_x));
    set_arg(ctx, 3, quarn::load_u32(rdram, q.p + p_size_y));
    frame.set_stack_arg(4, q.view);
    frame.set_stack_arg(5, q.stamp);
    routine(rdram, ctx);
    return result(ctx);
}

std::uint32_t model_at(std::uint8_t* rdram, CpuContext* ctx, const Particle& q) {
    const float sy = real(rdram, q.p + p_size_y);
    const bool raised = (q.flags & 0x08000000u) != 0;
    const std::uint32_t z = q.p + p_position + 8;
    // `placed` hands over the address of the position, so the lift by the vertical size has to be
    // written to memory before the call and undone after it.
    if (raised) set_real(rdram, z, real(rdram, z) + sy);
    // All four bits must be set, and three of them lie in the kind byte. Kind 11 (binary 1011)
    // passes when 0x80000 is also set, and so does 15, but 7 (0111) does not.
    const bool marked = (q.flags & 0x8000Bu) == 0x8000Bu;
    const std::uint8_t kept = quarn::load_u8(rdram, exact_mode);
    if (marked) quarn::store_u8(rdram, exact_mode, 3);
    const std::uint32_t r = placed(rdram, ctx, q, func_800951C8);
    // The global goes back to its earlier value, so mode 3 holds for this one call.
    if (marked) quarn::store_u8(rdram, exact_mode, kept);
    if (raised) set_real(rdram, z, real(rdram, z) - sy);
    return r;
}

std::uint32_t oriented(std::uint8_t* rdram, CpuContext* ctx, const Particle& q) {
    const Basis pair = perpendicular_pair(rdram, ctx, q.p + p_second);
    Vec3 first = pair.first, second = pair.second;
    // With this flag the axis with the larger signed z becomes the second one. The extents are not
    // swapped, so the y size then runs along the more upward axis.
    if ((q.flags & 0x02000000u) != 0 && first.z > second.z) std::swap(first, second);
    return quad(rdram, ctx, q, load_vec3(rdram, q.p + p_position), first, real(rdram, q.p + p_size_x), second,
                real(rdram, q.p + p_size_y));
}

// Mode 3: flat along the horizontal motion; a particle with no horizontal speed dies instead.
std::uint32_t flat(std::uint8_t* rdram, CpuContext* ctx, const Particle& q) {
    const Vec3 v = load_vec3(rdram, q.p + p_second);
    const float e = std::sqrt(v.x * v.x + v.y * v.y);
    // The limit also protects the divisions below. Zero is returned because the particle is
    // already marked here.
    if (e < 0.01f) {
        mark_dead(rdram, q.p);
        return 0;
    }
    // For a velocity of (3, 4, 9), e is 5: the first axis is (-0.8, 0.6, 0) and the second (-0.6,
    // -0.8, 0), straight back along the heading. The vertical speed has no effect.
    return quad(rdram, ctx, q, load_vec3(rdram, q.p + p_position), {-v.y / e, v.x / e, 0.0f},
                real(rdram, q.p + p_size_x), {-v.x / e, -v.y / e, 0.0f}, real(rdram, q.p + p_size_y));
}

// Modes 4-6: a streak from the base to the position. Mode 5 draws two quads and never ends the
// particle.
std::uint32_t streak(std::uint8_t* rdram, CpuContext* ctx, const Particle& q, std::uint32_t mode) {
    const Vec3 b = load_vec3(rdram, q.p + p_base);
    Vec3 d = load_vec3(rdram, q.p + p_position) - b;
    // Flattening comes before the centre is computed, so a mode 6 streak lies level at the height
    // of its base.
    if (mode == 6) d.z = 0.0f;
    const Vec3 centre = b + 0.5f * d;
    Vec3 n = mode == 6 ? Vec3{-d.y, d.x, 0.0f} : Vec3{-d.y, d.z, 0.0f};
    const float horizontal2 = d.x * d.x + d.y * d.y;
    // This compares a squared length, so streaks covering less than about 0.22 horizontally are
    // skipped for this frame without ending the particle, however tall they are. It also keeps
    // both divisors below above zero.
    if (horizontal2 < 0.05f) return 0;
    const float length = std::sqrt(dot(d, d));
    const float sx = length / 2.0f;
    // Half the length, measured from the midpoint: d = (3, 4, 0) gives 2.5. It replaces the stored
    // x size, even when mode 6 then draws nothing.
    set_real(rdram, q.p + p_size_x, sx);
    const Vec3 u{d.x / length, d.y / length, d.z / length};
    const float horizontal = std::sqrt(horizontal2);
    n = {n.x / horizontal, n.y / horizontal, n.z / horizontal};
    if (mode == 6) {
        if (quarn::load_u8(rdram, no_background) != 0) return 0;
        return quad(rdram, ctx, q, centre, n, 0.4f, u, sx);
    }
    if (mode == 5) {
        // Both quads share the long axis u and differ in their width axis. Their results are
        // dropped.
        quad(rdram, ctx, q, centre, n, 0.3f, u, sx);
        quad(rdram, ctx, q, centre, cross(u, n), 0.3f, u, sx);
        return 0;
    }
    // Mode 4 draws one of the two planes that mode 5 draws together, chosen by the parity word.
    const Vec3 first = quarn::load_u32(rdram, frame_parity) != 0 ? n : cross(u, n);
    return quad(rdram, ctx, q, centre, first, 0.1f, u, sx);
}

// The drawing offset of the swirling kinds, present only while they are drawn.
Vec3 swirl(const std::uint8_t* rdram, std::uint32_t p, std::uint32_t kind, float age) {
    const float r = real(rdram, p + p_base);
    if (kind == 7 || kind == 11) {
        // The angle depends on age alone, so the offset is recomputed from scratch each time and
        // nothing accumulates.
        const float a = age * real(rdram, p + p_base + 8);
        const float ox = r * table_cos(rdram, a), oy = r * table_sin(rdram, a);
        return {ox, oy, ox + oy};
    }
    if (kind == 8) {
        // Here the z of `p_second` is a starting phase. The radii r and h are the two `p_base`
        // values that `spiral_growth` rescales on each update.
        const float a = age * real(rdram, p + p_base + 8) + real(rdram, p + p_second + 8);
        const float h = real(rdram, p + p_base + 4);
        return {h * table_sin(rdram, a) + r * table_cos(rdram, a), r * table_sin(rdram, a), h * table_cos(rdram, a)};
    }
    return {0.0f, 0.0f, 0.0f};
}

} // namespace

// Draws particle a0 in view a1.
void func_800BCBB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = particle(static_cast<std::int32_t>(arg(ctx, 0)));
    const Particle q{p, arg(ctx, 1), quarn::load_u32(rdram, p + p_flags), quarn::load_u32(rdram, p + p_model),
                     quarn::load_u32(rdram, p + p_frame)};
    const std::uint32_t kind = q.flags & 0xFF;
    const bool swirling = kind == 7 || kind == 8 || kind == 11;
    const Vec3 offset = swirl(rdram, p, kind, real(rdram, now_word) - real(rdram, p + p_born));
    if (swirling) store_vec3(rdram, p + p_position, load_vec3(rdram, p + p_position) + offset);

    quarn::store_u8(rdram, solid_particles, (q.flags & 0x04000000u) != 0 ? 1 : 0);
    // Kind 12 keeps its orbit angle in `p_scale`, so that field cannot serve as a scale for it.
    set_real(rdram, particle_scale, kind == 12 ? 1.0f : real(rdram, p + p_scale));
    // The cap applies to the passed level and leaves the stored alpha alone, which a rising alpha
    // behaviour can push past 255.
    quarn::set_fpr_f32(ctx, 12, std::min(real(rdram, p + p_alpha), 255.0f));
    func_800918BC(rdram, ctx);
    if (q.model == 0) return; // the offset stays in the position

    if (kind == 17) {
        set_arg(ctx, 0, p + p_position);
        set_arg(ctx, 1, p + p_second);
        set_arg(ctx, 2, quarn::load_u32(rdram, p + p_alpha));
        set_arg(ctx, 3, q.view);
        func_80094834(rdram, ctx);
        // Kind 17 ends after a single draw, whatever the routine returns.
        mark_dead(rdram, p);
        return;
    }
    // The mode is separate from the kind in the low byte: 0x10003100, the flags set on landing,
    // gives mode 1 and kind 0.
    const std::uint32_t mode = q.flags >> 28;
    std::uint32_t failed = 0;
    switch (mode) {
    case 1: failed = placed(rdram, ctx, q, func_800955B0); break;
    case 2: failed = oriented(rdram, ctx, q); break;
    case 3: failed = flat(rdram, ctx, q); break;
    case 4:
    case 5:
    case 6: failed = streak(rdram, ctx, q, mode); break;
    default: failed = model_at(rdram, ctx, q); break;
    }
    if (failed != 0) mark_dead(rdram, p);
    // The same offset is subtracted, since kinds 7 and 11 go on integrating their velocity from
    // this position.
    if (swirling) store_vec3(rdram, p + p_position, load_vec3(rdram, p + p_position) - offset);
}
