// Whether a shape can be seen by the camera of the view being drawn, and how far it is faded near
// the end of the visibility distance. Each test returns 0 for a shape outside, otherwise a flags
// word naming the bounds the shape lies entirely inside (bit 0x40 is always set, so a visible
// result is never 0); a caller hands the flags of an enclosing shape to the tests of the shapes
// inside it, and the bounds already settled are skipped.

#include "transform.h"
#include "quarniled/camera_record.h"
#include "quarniled/globals.h"
#include "quarniled/viewport_block.h"

using namespace quarniled::geometry;
using namespace quarniled::transform;
using namespace quarniled::globals;

namespace {

using quarniled::CameraRecord;

constexpr std::uint32_t visibility_distance = 0x800C8BF0u; // D; 0 = no limit
constexpr std::uint32_t fade_length = 0x800C8BF4u;         // L
constexpr std::uint32_t fade_reciprocal = 0x800C8BF8u;     // 1 / L
constexpr std::uint32_t world_normals = 0x800CE200u;       // four vectors, one per side plane
constexpr std::uint32_t view_direction = 0x800CE230u;
constexpr std::uint32_t eye_position = 0x800CE23Cu;

constexpr std::uint32_t near_passed = 0x10, distance_passed = 0x20, tested = 0x40;

// CameraRecord fields.
constexpr std::uint32_t camera_transform = CameraRecord::placement;
constexpr std::uint32_t near_distance = CameraRecord::near;

// The side planes in the order they are tested. The first two take their distances crosswise.
using SidePlane = CameraRecord::SidePlane;
constexpr const auto& side_planes = CameraRecord::side_planes;

std::uint32_t camera_of(const std::uint8_t* rdram, std::uint32_t viewport) {
    using quarniled::ViewportBlock;
    using quarniled::ViewRecord;
    return quarn::load_u32(rdram, quarn::load_u32(rdram, viewport + ViewportBlock::view_record) + ViewRecord::camera);
}

float global(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_f32(rdram, address); }
void set_fade(std::uint8_t* rdram, float factor) { quarn::store_f32(rdram, fade_factor, factor); }

// The smallest and largest of N·q over the box with corners a and b (relative to the eye).
struct Extent {
    float min, max;
};
Extent extent(const Vec3& n, const Vec3& a, const Vec3& b) {
    Extent e{0, 0};
    for (int k = 0; k < 3; ++k) {
        const float p = n[k] * a[k], q = n[k] * b[k];
        e.min += p < q ? p : q;
        e.max += p < q ? q : p;
    }
    return e;
}

} // namespace

// Prepares the world-space view of the camera of viewport a0 for the box test: view direction,
// eye position and side-plane normals, through the camera's rigid inverse (a scale in the camera's
// transform is ignored). a1 (bits) becomes the visibility distance.
void func_80089810_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t viewport = arg(ctx, 0);
    const std::uint32_t distance = arg(ctx, 1);
    const std::uint32_t camera = camera_of(rdram, viewport);

    StackFrame frame(rdram, ctx, 0x78);
    const std::uint32_t inverse = frame.at(0x18);
    set_arg(ctx, 0, inverse);
    set_arg(ctx, 1, camera + camera_transform);
    func_800858F0(rdram, ctx);
    const Mat3 m = load_mat3(rdram, inverse + matrix);

    // The eye position's slot holds the viewing axis for a moment.
    store_vec3(rdram, eye_position, {0, 0, -1});
    store_vec3(rdram, view_direction, load_vec3(rdram, eye_position) * m);
    copy_vec3(rdram, eye_position, inverse + translation);
    for (std::uint32_t i = 0; i < 4; ++i) {
        store_vec3(rdram, world_normals + row_size * i, load_vec3(rdram, camera + side_planes[i].normal) * m);
    }
    quarn::store_u32(rdram, visibility_distance, distance);
}

// Sphere test: a0 = viewport, a1 = centre, a2 = radius (bits), a3 = the record that takes the
// centre into the camera's view space (depth along +z), sixth argument = flags. v0 = flags or 0;
// the fade factor is written unless the sphere is culled before the distance test.
void func_800894AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t camera = camera_of(rdram, arg(ctx, 0));
    const std::uint32_t centre = arg(ctx, 1);
    float r = float_arg(ctx, 2);
    const std::uint32_t record = arg(ctx, 3);
    const std::uint32_t flags = stack_arg(rdram, ctx, 5);
    std::uint32_t out = flags | tested;

    StackFrame frame(rdram, ctx, 0x28);
    if (kind(rdram, record) >= general_kind) {
        set_arg(ctx, 0, record);
        func_80087D68(rdram, ctx);
        r = r * quarn::fpr_f32(ctx, 0);
    }
    const std::uint32_t view_centre = frame.at(0x18);
    set_arg(ctx, 0, view_centre);
    set_arg(ctx, 1, record);
    set_arg(ctx, 2, centre);
    func_800855E8(rdram, ctx);
    const Vec3 c = load_vec3(rdram, view_centre);
    const float nearest = c.z - r;

    if ((flags & near_passed) == 0) {
        const float near = quarn::load_f32(rdram, camera + near_distance);
        if (c.z + r < near) return set_result(ctx, 0);
        if (near < nearest) out |= near_passed;
    }

    bool faded = false;
    if ((out & distance_passed) == 0) {
        const float d = global(rdram, visibility_distance);
        const float l = global(rdram, fade_length);
        if (d == 0.0f) {
            out |= distance_passed;
        } else if (nearest > d) {
            set_fade(rdram, 0.0f);
            return set_result(ctx, 0);
        } else if (nearest > d - l) {
            set_fade(rdram, 1.0f - ((((c.z - r) - d) + l) * global(rdram, fade_reciprocal)));
            faded = true;
        } else {
            out |= distance_passed;
        }
    }
    if (!faded) set_fade(rdram, 1.0f);

    for (const SidePlane& plane : side_planes) {
        if ((out & plane.flag) != 0) continue;
        const Vec3 n = load_vec3(rdram, camera + plane.normal);
        const float d = quarn::load_f32(rdram, camera + plane.distance);
        const float distance = (c.x * n.x + c.y * n.y) + c.z * n.z;
        if (distance > r + d) return set_result(ctx, 0);
        if (distance < d - r) out |= plane.flag;
    }
    set_result(ctx, out);
}

// Sphere test under the record the scene drawing currently draws with: a0 to a2 as the sphere
// test, a3 handed on as its unused fifth argument, fifth argument = flags.
void func_80089B54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t viewport = arg(ctx, 0), centre = arg(ctx, 1), radius = arg(ctx, 2), spare = arg(ctx, 3);
    const std::uint32_t flags = stack_arg(rdram, ctx, 4);
    func_800A83A0(rdram, ctx);
    const std::uint32_t record = result(ctx);

    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, viewport);
    set_arg(ctx, 1, centre);
    set_arg(ctx, 2, radius);
    set_arg(ctx, 3, record);
    frame.set_stack_arg(4, spare);
    frame.set_stack_arg(5, flags);
    func_800894AC(rdram, ctx);
}

// Box test: a0 = viewport, a1 and a2 = the box's minimum and maximum corners in world space,
// a3 = flags. Uses the view prepared by the latest view preparation. v0 = flags or 0; a box culled
// by distance leaves the fade factor as it was.
void func_80089BC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t camera = camera_of(rdram, arg(ctx, 0));
    const Vec3 eye = load_vec3(rdram, eye_position);
    const Vec3 a = load_vec3(rdram, arg(ctx, 1)) - eye;
    const Vec3 b = load_vec3(rdram, arg(ctx, 2)) - eye;
    const std::uint32_t flags = arg(ctx, 3);
    std::uint32_t out = flags | tested;

    // Depths along the view are −V·(q − E): the box spans −max to −min.
    const Extent depth = extent(load_vec3(rdram, view_direction), a, b);
    if ((flags & near_passed) == 0) {
        const float near = quarn::load_f32(rdram, camera + near_distance);
        if (depth.min > -near) return set_result(ctx, 0);
        if (depth.max < -near) out |= near_passed;
    }

    if ((out & distance_passed) == 0) {
        const float d = global(rdram, visibility_distance);
        const float l = global(rdram, fade_length);
        const float nearest = -depth.max;
        if (d == 0.0f) {
            out |= distance_passed;
            set_fade(rdram, 1.0f);
        } else if (nearest > d) {
            return set_result(ctx, 0);
        } else if (nearest > d - l) {
            set_fade(rdram, 1.0f - ((nearest - (d - l)) * global(rdram, fade_reciprocal)));
        } else {
            out |= distance_passed;
            set_fade(rdram, 1.0f);
        }
    }
    if ((flags & distance_passed) != 0) set_fade(rdram, 1.0f);

    for (std::uint32_t i = 0; i < 4; ++i) {
        const SidePlane& plane = side_planes[i];
        if ((out & plane.flag) != 0) continue;
        const Extent e = extent(load_vec3(rdram, world_normals + row_size * i), a, b);
        const float d = quarn::load_f32(rdram, camera + plane.distance);
        if (e.min > d) return set_result(ctx, 0);
        if (e.max < d) out |= plane.flag;
    }
    set_result(ctx, out);
}

void func_80089440_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, global(rdram, visibility_distance));
}
void func_8008944C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_f32(rdram, visibility_distance, quarn::fpr_f32(ctx, 12));
}
void func_80089458_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, global(rdram, fade_length));
}

// Sets the fade length from f12. Its reciprocal follows unless the length is 0 (a NaN is not 0),
// so a zero length keeps the old reciprocal.
void func_80089464_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float length = quarn::fpr_f32(ctx, 12);
    quarn::store_f32(rdram, fade_length, length);
    if (length != 0.0f) quarn::store_f32(rdram, fade_reciprocal, 1.0f / length);
}

void func_800894A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, global(rdram, fade_factor));
}
