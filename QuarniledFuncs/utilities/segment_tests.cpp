// Segments against axis-aligned boxes. A segment is a start s and a direction d, its points
// s + t·d for t from 0 to 1. The outcodes of both ends reject segments beyond one face plane
// and choose the faces worth trying; faces are numbered as the outcode bits.

#include "geometry.h"

using namespace quarniled::geometry;

namespace {

// The game's face normals, one vector per face in face order.
constexpr std::uint32_t face_normals = 0x800C88C0u;
// The face steps' assertion message and source file name, in the game's data.
constexpr std::uint32_t assert_message = 0x800CC0B0u;
constexpr std::uint32_t assert_file = 0x800CC0D0u;
// Source lines of the two direction checks of each face, and of an unknown axis letter.
constexpr std::uint32_t face_assert_lines[6] = {1447, 1462, 1477, 1492, 1507, 1522};
constexpr std::uint32_t bad_axis_line = 1233;

constexpr std::uint8_t axis_letters[3] = {'X', 'Y', 'Z'};

void game_assert(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t line) {
    set_arg(ctx, 0, assert_message);
    set_arg(ctx, 1, assert_file);
    set_arg(ctx, 2, line);
    func_80004700(rdram, ctx);
}

// Calls the face classification of the line s + t·d against the box on the two axes other than
// `axis`.
std::uint32_t classify_face(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t s, std::uint32_t d, std::uint32_t min,
                            std::uint32_t max, float t, int axis) {
    StackFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 0, s);
    set_arg(ctx, 1, d);
    set_arg(ctx, 2, min);
    set_arg(ctx, 3, max);
    frame.set_stack_float_arg(4, t);
    frame.set_stack_arg(5, axis_letters[axis]);
    func_80068A08(rdram, ctx);
    return result(ctx);
}

} // namespace

// Whether a segment meets a box: a0 = s, a1 = d, a2 = min, a3 = max, fifth argument = address
// that receives t, or 0. A start in the box gives t = 0; an end in the box gives t = 1 (the end,
// not the point of entry); otherwise t is the parameter of entry.
void func_80068C7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s_addr = arg(ctx, 0), d_addr = arg(ctx, 1), min_addr = arg(ctx, 2), max_addr = arg(ctx, 3);
    const std::uint32_t t_addr = stack_arg(rdram, ctx, 4);
    const Vec3 s = load_vec3(rdram, s_addr);
    const Vec3 d = load_vec3(rdram, d_addr);
    const Vec3 min = load_vec3(rdram, min_addr);
    const Vec3 max = load_vec3(rdram, max_addr);
    auto write_t = [&](float t) {
        if (t_addr != 0) quarn::store_f32(rdram, t_addr, t);
    };

    const std::uint32_t os = outcode(s, min, max);
    if (os == 0) {
        write_t(0.0f);
        set_result(ctx, 1);
        return;
    }
    const std::uint32_t oe = outcode(s + d, min, max);
    if (oe == 0) {
        write_t(1.0f);
        set_result(ctx, 1);
        return;
    }
    if ((os & oe) != 0) {
        set_result(ctx, 0); // both ends beyond the same face plane
        return;
    }

    // Ends beyond the planes of one axis only: the segment crosses that axis's slab inside the
    // two others, so it meets the box on the face on the start's side.
    const std::uint32_t m = os | oe;
    int single_axis = -1;
    if ((m & 0x0F) == 0) {
        single_axis = 2;
    } else if ((m & 0x33) == 0) {
        single_axis = 1;
    } else if ((m & 0x3C) == 0) {
        single_axis = 0;
    }
    if (single_axis >= 0) {
        if (t_addr != 0) {
            const int k = single_axis;
            const float plane = (os & (1u << (2 * k))) != 0 ? min[k] : max[k];
            quarn::store_f32(rdram, t_addr, (plane - s[k]) / d[k]);
        }
        set_result(ctx, 1);
        return;
    }

    for (int face = 0; face < 6; ++face) {
        if ((os & (1u << face)) == 0) continue;
        const int k = face_axis(face);
        const bool at_min = face_is_min(face);
        const float num = (at_min ? min[k] : max[k]) - s[k];
        write_t(num);
        // Both hold after the shared-bit rejection: the start lies beyond this face and the end
        // does not.
        if (at_min ? !(d[k] > 0.0f) : !(d[k] < 0.0f)) game_assert(rdram, ctx, face_assert_lines[face]);
        if (at_min ? !(num > 0.0f) : !(num < 0.0f)) game_assert(rdram, ctx, face_assert_lines[face] + 1);
        const float t = num / d[k];
        write_t(t);
        const std::uint32_t r = classify_face(rdram, ctx, s_addr, d_addr, min_addr, max_addr, t, k);
        if (r == 1) {
            set_result(ctx, 1);
            return;
        }
        if (r == 0) {
            set_result(ctx, 0); // the line has already left the box on another axis
            return;
        }
    }
    set_result(ctx, 0);
}

// Where the point s + t·d of a face plane lies against the box on the two other axes:
// a0 = s, a1 = d, a2 = min, a3 = max, fifth argument = t (float), sixth = the face's axis letter
// (low byte). v0 = 0 when the line is already past the box, 1 inside the face, 2 not yet there.
void func_80068A08_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 s = load_vec3(rdram, arg(ctx, 0));
    const Vec3 d = load_vec3(rdram, arg(ctx, 1));
    const Vec3 min = load_vec3(rdram, arg(ctx, 2));
    const Vec3 max = load_vec3(rdram, arg(ctx, 3));
    const float t = stack_float_arg(rdram, ctx, 4);
    const auto letter = static_cast<std::uint8_t>(stack_arg(rdram, ctx, 5));

    int axes[2];
    switch (letter) {
    case 'X': axes[0] = 1, axes[1] = 2; break;
    case 'Y': axes[0] = 0, axes[1] = 2; break;
    case 'Z': axes[0] = 0, axes[1] = 1; break;
    default:
        // No caller passes another letter; with no axes to test, report a miss.
        game_assert(rdram, ctx, bad_axis_line);
        set_result(ctx, 0);
        return;
    }
    for (int k : axes) {
        const float q = s[k] + t * d[k];
        if (d[k] > 0.0f) {
            if (q > max[k]) return set_result(ctx, 0);
            if (q < min[k]) return set_result(ctx, 2);
        } else {
            if (q < min[k]) return set_result(ctx, 0);
            if (q > max[k]) return set_result(ctx, 2);
        }
    }
    set_result(ctx, 1);
}

// Where a segment enters a box: a0 = s, a1 = end e, a2 = d (e − s), a3 = min, fifth argument =
// max, sixth = address of t, seventh = address of the entry point, eighth = address of the face
// normal. A start inside the box is no entry. Every face tried overwrites t and the point.
void func_800685BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s_addr = arg(ctx, 0), e_addr = arg(ctx, 1), d_addr = arg(ctx, 2), min_addr = arg(ctx, 3);
    const std::uint32_t max_addr = stack_arg(rdram, ctx, 4);
    const std::uint32_t t_addr = stack_arg(rdram, ctx, 5);
    const std::uint32_t point_addr = stack_arg(rdram, ctx, 6);
    const std::uint32_t normal_addr = stack_arg(rdram, ctx, 7);
    const Vec3 s = load_vec3(rdram, s_addr);
    const Vec3 d = load_vec3(rdram, d_addr);
    const Vec3 min = load_vec3(rdram, min_addr);
    const Vec3 max = load_vec3(rdram, max_addr);

    const std::uint32_t os = outcode(s, min, max);
    if (os == 0) return set_result(ctx, 0);
    const std::uint32_t oe = outcode(load_vec3(rdram, e_addr), min, max);
    if ((os & oe) != 0) return set_result(ctx, 0);

    // A face bit set in os and clear in oe implies d_k != 0, so no division by zero occurs.
    for (int face = 0; face < 6; ++face) {
        if ((os & (1u << face)) == 0) continue;
        const int k = face_axis(face);
        const float plane = face_is_min(face) ? min[k] : max[k];
        const float t = (plane - s[k]) / d[k];
        quarn::store_f32(rdram, t_addr, t);
        Vec3 point;
        for (int j = 0; j < 3; ++j) point[j] = j == k ? plane : s[j] + t * d[j];
        store_vec3(rdram, point_addr, point);
        if (point_on_face_within_box(rdram, ctx, face, point_addr, min_addr, max_addr)) {
            copy_vec3(rdram, normal_addr, face_normals + 12 * static_cast<std::uint32_t>(face));
            return set_result(ctx, 1);
        }
    }
    set_result(ctx, 0);
}
