// The smallest geometric tests: the quadratic solver, box, sphere and point overlaps, the box
// outcode and the point-distance test. They read game memory only and keep no state.

#include "geometry.h"

using namespace quarniled::geometry;

namespace {

// Within the box on the listed axes, bounds included. A NaN coordinate is neither below nor
// above a bound, so it passes.
std::uint32_t within_box(std::uint8_t* rdram, CpuContext* ctx, std::initializer_list<int> axes) {
    const Vec3 p = load_vec3(rdram, arg(ctx, 0));
    const Vec3 min = load_vec3(rdram, arg(ctx, 1));
    const Vec3 max = load_vec3(rdram, arg(ctx, 2));
    for (int k : axes) {
        if (p[k] < min[k] || p[k] > max[k]) return 0;
    }
    return 1;
}

} // namespace

// Solves a·t² + b·t + c = 0: f12 = a, f14 = b, a2 = c (bits), a3 = first root's address, fifth
// argument = second root's address; v0 = number of roots written. The two roots are not ordered
// (for a > 0 the first is the larger); a double root writes only the first output.
void func_80067A10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float a = quarn::fpr_f32(ctx, 12);
    const float b = quarn::fpr_f32(ctx, 14);
    const float c = float_arg(ctx, 2);
    const std::uint32_t first = arg(ctx, 3);
    const std::uint32_t second = stack_arg(rdram, ctx, 4);

    if (a != 0.0f) {
        const float d = b * b - (c * a) * 4.0f;
        if (d > 0.0f) {
            const float s = game_sqrt(rdram, ctx, d);
            const float k = 1.0f / (2.0f * a);
            quarn::store_f32(rdram, first, (-b + s) * k);
            quarn::store_f32(rdram, second, (-b - s) * k);
            set_result(ctx, 2);
        } else if (d == 0.0f) {
            quarn::store_f32(rdram, first, -(b / (2.0f * a)));
            set_result(ctx, 1);
        } else {
            set_result(ctx, 0); // negative or NaN discriminant
        }
        return;
    }
    if (b != 0.0f) {
        quarn::store_f32(rdram, first, -(c / b));
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}

// Box overlap: a0/a1 = min/max of box 1, a2/a3 = min/max of box 2. Boxes that only touch overlap.
void func_80067B98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 min1 = load_vec3(rdram, arg(ctx, 0));
    const Vec3 max1 = load_vec3(rdram, arg(ctx, 1));
    const Vec3 min2 = load_vec3(rdram, arg(ctx, 2));
    const Vec3 max2 = load_vec3(rdram, arg(ctx, 3));
    for (int k = 0; k < 3; ++k) {
        const float lo = min1[k] > min2[k] ? min1[k] : min2[k];
        const float hi = max1[k] < max2[k] ? max1[k] : max2[k];
        if (lo > hi) {
            set_result(ctx, 0);
            return;
        }
    }
    set_result(ctx, 1);
}

// Sphere against box: a0 = centre, a1 = radius (bits), a2/a3 = box min/max. Strict: a sphere that
// only touches the box does not overlap it.
void func_80067CC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 p = load_vec3(rdram, arg(ctx, 0));
    const float r = float_arg(ctx, 1);
    const Vec3 min = load_vec3(rdram, arg(ctx, 2));
    const Vec3 max = load_vec3(rdram, arg(ctx, 3));
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (p[k] < min[k]) {
            const float e = p[k] - min[k];
            sum += e * e;
        } else if (p[k] > max[k]) {
            const float e = p[k] - max[k];
            sum += e * e;
        }
    }
    set_result(ctx, sum < r * r ? 1 : 0);
}

// Sphere against sphere: a0 = centre 1, a1 = radius 1 (bits), a2 = centre 2, a3 = radius 2
// (bits). Touching spheres overlap.
void func_80067DAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 c1 = load_vec3(rdram, arg(ctx, 0));
    const float r1 = float_arg(ctx, 1);
    const Vec3 c2 = load_vec3(rdram, arg(ctx, 2));
    const float r2 = float_arg(ctx, 3);
    const Vec3 d = c1 - c2;
    const float reach = r2 + r1;
    set_result(ctx, reach * reach >= dot(d, d) ? 1 : 0);
}

// Outcode of a point against a box: a0 = point, a1 = min, a2 = max.
void func_80067E14_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx,
               outcode(load_vec3(rdram, arg(ctx, 0)), load_vec3(rdram, arg(ctx, 1)), load_vec3(rdram, arg(ctx, 2))));
}

// Point within a box on some axes: a0 = point, a1 = min, a2 = max.
void func_80067EC8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, within_box(rdram, ctx, {0, 1})); }
void func_80067F30_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, within_box(rdram, ctx, {1, 2})); }
void func_80067F98_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, within_box(rdram, ctx, {0, 2})); }
void func_80068000_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, within_box(rdram, ctx, {0, 1, 2})); }

// Points p (a0) and q (a1) within distance r (a2, bits) of each other, inclusive.
void func_8006A720_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 d = load_vec3(rdram, arg(ctx, 0)) - load_vec3(rdram, arg(ctx, 1));
    const float r = float_arg(ctx, 2);
    set_result(ctx, dot(d, d) <= r * r ? 1 : 0);
}
