// Cameras: creation by kind, the view volume's size and near and far values, the placement,
// the attachment to a view of a display with the projection built for it, the screen-to-world
// mapping, and the two camera shakes.
//
// The projection build is this port's own (quarniled/camera_record.h, quarniled/view_record.h
// hold the layout). For the view rectangle of the block the camera is attached to it writes,
// from one projection:
//   - in the view record: the 4 x 4 projection matrix (float, for the object drawing, and in the
//     console's fixed-point format) and the view's own list: the viewport, the projection
//     matrix, the end;
//   - in the camera: the viewport (the view's centre and half size), the projection's scales, the
//     near and far values used, and the four side planes of the view volume that the visibility
//     tests cull against.
// Kinds 102 and 103 look through a perspective of vertical field of view = the height (+0x68,
// radians) and the view's aspect across; kinds 100 and 101 through an orthographic box of half
// height = the height and half width = height x the view's aspect. In the camera's space (where
// its placement takes world points) it looks along +z with y up; the drawing's model-view space
// turns x and z about, so the matrix maps a point p of that space to p M with w = -z.

#include "graphics.h"

#include "quarniled/camera_record.h"
#include "quarniled/fpu.h"
#include "quarniled/port_hooks.h"
#include "quarniled/transform_record.h"
#include "quarniled/view_record.h"

#include <algorithm>
#include <cmath>

using namespace quarniled::graphics;

namespace {

namespace cam {
using C = quarniled::CameraRecord;
constexpr std::uint32_t size = C::size, kind = C::kind, placement = C::placement, width = C::width, height = C::height,
                        near = C::near, far = C::far, ratio = C::ratio;
} // namespace cam
constexpr std::uint32_t last_camera = 0x800CF2E0;
constexpr float quarter_pi = 0.7853982f;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }

bool finite_all(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The camera routines take a view as the display code does: a0 = the display (0 from every
// caller, handed on), a1 = the display mode that names the view's block.
struct View {
    std::uint32_t display, mode;
};
View view_of(const CpuContext* ctx) {
    const auto s16 = [](std::uint32_t w) { return static_cast<std::uint32_t>(static_cast<std::int16_t>(w)); };
    return {s16(arg(ctx, 0)), s16(arg(ctx, 1))};
}

// The view's block copied into `copy`; false when the mode has none.
bool view_copy(std::uint8_t* rdram, CpuContext* ctx, View view, std::uint32_t copy) {
    return call(rdram, ctx, func_8008E3E8, view.display, view.mode, copy) != 0;
}

// The console's depth range in a viewport: half of the largest depth, as scale and translation.
constexpr std::int16_t viewport_half_depth = 0x1FF;
constexpr std::uint32_t g_movemem_viewport = 0x03800010, g_mtx_projection_load = 0x01030040, g_enddl = 0xB8000000;

std::uint16_t quarter_pixels(float pixels) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(pixels * 4.0f)));
}

// The projection of `camera` for the view of pixels `r`, into the view record and the camera
// (layout at the head of this file). false, with nothing stored, where none can be built.
bool build_projection(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t camera, std::uint32_t record,
                      const ViewPixels& r) {
    using quarniled::CameraRecord;
    using quarniled::ViewRecord;
    const float half_w = 0.5f * (static_cast<float>(r.right) - static_cast<float>(r.left)),
                half_h = 0.5f * (static_cast<float>(r.bottom) - static_cast<float>(r.top));
    const float centre_x = static_cast<float>(r.left) + half_w, centre_y = static_cast<float>(r.top) + half_h;
    const std::uint32_t kind = u32(rdram, camera + CameraRecord::kind);
    const float near = quarn::load_f32(rdram, camera + CameraRecord::near),
                far = quarn::load_f32(rdram, camera + CameraRecord::far);
    const float height = quarn::load_f32(rdram, camera + CameraRecord::height);
    if (half_w <= 0.0f || half_h <= 0.0f || near == far || kind < 100 || kind > 103) return false;
    const float aspect = half_w / half_h;
    float m[4][4] = {};
    // The side planes, as (normal x, y, z, distance): right, left, top, bottom. A point of the
    // camera's space is inside each when x, y stay within the volume's half extents at its depth.
    float planes[4][4];
    std::uint32_t projection;
    if (kind >= 102) {
        const float half_angle = 0.5f * height;
        const float f = std::cos(half_angle) / std::sin(half_angle);
        m[0][0] = f / aspect;
        m[1][1] = f;
        m[2][2] = (near + far) / (near - far);
        m[2][3] = -1.0f;
        m[3][2] = 2.0f * near * far / (near - far);
        projection = 1;
        // |x| <= z tx and |y| <= z ty: the normals (+-1, 0, -tx) and (0, +-1, -ty), normalised,
        // through the eye.
        const float tx = aspect / f, ty = 1.0f / f;
        const float lx = std::sqrt(1.0f + tx * tx), ly = std::sqrt(1.0f + ty * ty);
        const float p[4][4] = {{1.0f / lx, 0, -tx / lx, 0},
                               {-1.0f / lx, 0, -tx / lx, 0},
                               {0, 1.0f / ly, -ty / ly, 0},
                               {0, -1.0f / ly, -ty / ly, 0}};
        std::copy(&p[0][0], &p[0][0] + 16, &planes[0][0]);
    } else {
        m[0][0] = 1.0f / (height * aspect);
        m[1][1] = 1.0f / height;
        m[2][2] = 2.0f / (near - far);
        m[3][2] = (near + far) / (near - far);
        m[3][3] = 1.0f;
        projection = 2;
        const float hw = height * aspect, hh = height;
        const float p[4][4] = {{1, 0, 0, hw}, {-1, 0, 0, hw}, {0, 1, 0, hh}, {0, -1, 0, hh}};
        std::copy(&p[0][0], &p[0][0] + 16, &planes[0][0]);
    }
    for (const auto& row : m) {
        if (!finite_all({row[0], row[1], row[2], row[3]})) return false;
    }
    for (const auto& plane : planes) {
        if (!finite_all({plane[0], plane[1], plane[2], plane[3]})) return false;
    }

    for (std::uint32_t i = 0; i < 4; ++i) {
        for (std::uint32_t j = 0; j < 4; ++j)
            quarn::store_f32(rdram, record + ViewRecord::projection + 16 * i + 4 * j, m[i][j]);
    }
    call(rdram, ctx, func_8000C150, record + ViewRecord::projection, record + ViewRecord::fixed_projection);

    quarn::store_u32(rdram, camera + CameraRecord::projection_kind, projection);
    const std::uint16_t vp[8] = {quarter_pixels(half_w),   quarter_pixels(half_h),   viewport_half_depth, 0,
                                 quarter_pixels(centre_x), quarter_pixels(centre_y), viewport_half_depth, 0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        quarn::store_u16(rdram, camera + CameraRecord::viewport_scale + 2 * i, vp[i]);
        quarn::store_u16(rdram, camera + CameraRecord::viewport_translation + 2 * i, vp[4 + i]);
    }
    quarn::store_f32(rdram, camera + CameraRecord::scale_x, m[0][0]);
    quarn::store_f32(rdram, camera + CameraRecord::scale_y, m[1][1]);
    quarn::store_f32(rdram, camera + CameraRecord::near_used, near);
    quarn::store_f32(rdram, camera + CameraRecord::far_used, far);
    // Planes 1 and 2 (the horizontal pair, normals at +0xA8 and +0x98) share their distance, so
    // their crosswise reading and the port's run of four floats from each normal agree.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const CameraRecord::SidePlane& at = CameraRecord::side_planes[i];
        quarniled::geometry::store_vec3(rdram, camera + at.normal, {planes[i][0], planes[i][1], planes[i][2]});
        quarn::store_f32(rdram, camera + at.distance, planes[i][3]);
    }
    return true;
}

// The view's own list: with the projection, the viewport and the projection matrix, then the
// end. The port may put its camera-cut marker where the end was placed; the end's second word
// goes where the end then starts.
void place_view_list(std::uint8_t* rdram, std::uint32_t camera, std::uint32_t record, bool with_projection) {
    using quarniled::CameraRecord;
    using quarniled::ViewRecord;
    std::uint32_t p = record + ViewRecord::display_list;
    const auto command = [&](std::uint32_t w0, std::uint32_t w1) {
        quarn::store_u32(rdram, p, w0);
        quarn::store_u32(rdram, p + 4, w1);
        p += 8;
    };
    if (with_projection) {
        command(g_movemem_viewport, physical(camera + CameraRecord::viewport));
        command(g_mtx_projection_load, physical(record + ViewRecord::fixed_projection));
    }
    quarn::store_u32(rdram, p, g_enddl);
    p = quarniled::port::update_matrix_cache(rdram, record, p);
    quarn::store_u32(rdram, p + 4, 0);
}

} // namespace

// a0 = address of a word, a1 = kind: a new camera at *a0 (0 when the allocation fails).
void func_80099610_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), kind = arg(ctx, 1);
    const std::uint32_t c = call(rdram, ctx, func_8008AD94, cam::size);
    quarn::store_u32(rdram, out, c);
    if (c == 0) return;
    quarn::store_u32(rdram, c + cam::kind, kind);
    call(rdram, ctx, func_80085598, c + cam::placement);
    const float size = kind == 100 || kind == 101 ? 1.0f : kind == 102 || kind == 103 ? quarter_pi : 0.0f;
    if (size != 0.0f) {
        quarn::store_f32(rdram, c + cam::width, size);
        quarn::store_f32(rdram, c + cam::height, size);
    }
    quarn::store_f32(rdram, c + cam::near, 1.0f);
    quarn::store_f32(rdram, c + cam::far, 256.0f);
    quarn::store_f32(rdram, c + cam::ratio,
                     quarn::load_f32(rdram, c + cam::height) / quarn::load_f32(rdram, c + cam::width));
}

// a0 = camera, a2 = far (float bits; +-0 means 100000); near becomes 0.25.
void func_8009A208_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const float far = float_arg(ctx, 2);
    quarn::store_f32(rdram, c + cam::near, 0.25f);
    quarn::store_f32(rdram, c + cam::far, far == 0.0f ? 100000.0f : far);
}

// a0 = camera, a1 = width, a2 = ratio (float bits): height = width x ratio.
void func_8009A2E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const float width = float_arg(ctx, 1), ratio = float_arg(ctx, 2);
    quarn::store_f32(rdram, c + cam::width, width);
    quarn::store_f32(rdram, c + cam::ratio, ratio);
    quarn::store_f32(rdram, c + cam::height, width * ratio);
}

void func_8009A308_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    quarn::store_u32(rdram, arg(ctx, 1), u32(rdram, c + cam::width));
    quarn::store_u32(rdram, arg(ctx, 2), u32(rdram, c + cam::ratio));
}

void func_8009A250_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_bytes(rdram, arg(ctx, 1), arg(ctx, 0) + cam::placement, quarniled::TransformRecord::size);
}
void func_8009A29C_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_bytes(rdram, arg(ctx, 0) + cam::placement, arg(ctx, 1), quarniled::TransformRecord::size);
}

// a0 = display, a1 = display mode (the view), a2 = camera: the view record names the camera and
// the camera's projection is built for the view. Nothing when the display has no such view.
void func_8009A31C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const View view = view_of(ctx);
    const std::uint32_t camera = arg(ctx, 2);
    StackFrame frame(rdram, ctx, 0x90);
    const std::uint32_t copy = frame.at(0x18);
    if (!view_copy(rdram, ctx, view, copy)) return;
    const std::uint32_t view_record = u32(rdram, copy + ViewportBlock::view_record);
    if (view_record == 0) return;
    quarn::store_u32(rdram, view_record + ViewRecord::camera, camera);
    call(rdram, ctx, func_8009989C, view.display, view.mode, camera);
}

// a0 = display, a1 = display mode (the view), a2 = address: *a2 = the camera attached to the view.
void func_8009A388_body(std::uint8_t* rdram, CpuContext* ctx) {
    const View view = view_of(ctx);
    const std::uint32_t out = arg(ctx, 2);
    StackFrame frame(rdram, ctx, 0x90);
    const std::uint32_t copy = frame.at(0x18);
    if (!view_copy(rdram, ctx, view, copy)) return;
    const std::uint32_t view_record = u32(rdram, copy + ViewportBlock::view_record);
    if (view_record == 0) return;
    quarn::store_u32(rdram, out, u32(rdram, view_record + ViewRecord::camera));
}

// a0 = display, a1 = display mode (the view), a2 = camera or 0 for the last one: the projection
// of the camera for the view's rectangle (layout above), its side planes widened by the port, and
// the view's list placed, the port's camera-cut marker before its end. A camera of another kind,
// a view of no size, or near equal to far leave the projection as it was (no non-finite value is
// stored) and the view's list only ends, so the view start's call of it returns at once.
void func_8009989C_body(std::uint8_t* rdram, CpuContext* ctx) {
    using quarniled::CameraRecord;
    using quarniled::ViewRecord;
    const View view = view_of(ctx);
    std::uint32_t camera = arg(ctx, 2);
    quarn::store_u32(rdram, 0x800C8E54, 0);
    if (camera != 0) {
        quarn::store_u32(rdram, last_camera, camera);
    } else {
        camera = u32(rdram, last_camera);
    }
    StackFrame frame(rdram, ctx, 0x90);
    const std::uint32_t copy = frame.at(0x18);
    if (camera == 0 || display_of_mode(rdram, static_cast<std::int32_t>(view.mode)) == 0 ||
        !view_copy(rdram, ctx, view, copy)) {
        return;
    }
    const std::uint32_t record = u32(rdram, copy + ViewportBlock::view_record);
    if (record == 0) return;
    if (build_projection(rdram, ctx, camera, record, view_pixels(rdram, copy))) {
        quarniled::port::widen_side_planes(rdram, camera);
        place_view_list(rdram, camera, record, true);
    } else {
        place_view_list(rdram, camera, record, false);
    }
}

// a0 = camera, a1 = out point, a2, a3 = screen x, y in the units of the 640 x 480 frame every
// view rectangle is given in (float bits), sp+0x10 = depth (float bits): the world point under
// that place of the screen at that distance in front of the camera, through the viewport and
// projection last built. (0, 0, 0) before any.
void func_8009A004_body(std::uint8_t* rdram, CpuContext* ctx) {
    using quarniled::CameraRecord;
    const std::uint32_t camera = arg(ctx, 0), out = arg(ctx, 1);
    const float depth = quarniled::stack_float_arg(rdram, ctx, 4);
    // The frame's units in pixels of the current screen, as the view's own edges are derived.
    const float sx = float_arg(ctx, 2) * static_cast<float>(load_s32(rdram, frame_width)) /
                     static_cast<float>(ViewportBlock::frame_x),
                sy = float_arg(ctx, 3) * static_cast<float>(load_s32(rdram, frame_height)) /
                     static_cast<float>(ViewportBlock::frame_y);
    const std::uint32_t projection = u32(rdram, camera + CameraRecord::projection_kind);
    quarniled::geometry::store_vec3(rdram, out, {0, 0, 0});
    if (projection != 1 && projection != 2) return;
    const auto vp = [&](std::uint32_t offset) {
        return static_cast<float>(static_cast<std::int16_t>(quarn::load_u16(rdram, camera + offset))) / 4.0f;
    };
    const float ndc_x = (sx - vp(CameraRecord::viewport_translation)) / vp(CameraRecord::viewport_scale);
    const float ndc_y = (vp(CameraRecord::viewport_translation + 2) - sy) / vp(CameraRecord::viewport_scale + 2);
    const float scale_x = quarn::load_f32(rdram, camera + CameraRecord::scale_x),
                scale_y = quarn::load_f32(rdram, camera + CameraRecord::scale_y);
    // A perspective widens with the depth; an orthographic box does not.
    const float spread = projection == 1 ? depth : 1.0f;
    // The model-view point (x, y, -depth) in the camera's own space, whose x and z are turned about.
    const quarniled::geometry::Vec3 in_camera{-ndc_x * spread / scale_x, ndc_y * spread / scale_y, depth};
    if (!finite_all({in_camera.x, in_camera.y, in_camera.z})) return;
    StackFrame frame(rdram, ctx, 0xD0);
    const std::uint32_t placement = frame.at(0x18), inverse = frame.at(0x70), point = frame.at(0xC8 - 12);
    call(rdram, ctx, func_8009A250, camera, placement);
    call(rdram, ctx, func_80085B84, inverse, placement);
    quarniled::geometry::store_vec3(rdram, point, in_camera);
    call(rdram, ctx, func_800855E8, out, inverse, point);
}

// The steady shake: a0, a1 = floats moved by the wave table at the current shake time.
void func_800996EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float t = quarn::load_f32(rdram, 0x800CA4B8);
    const std::int32_t i = quarniled::to_s32(t * 2.0f * 20.371832f, quarniled::FloatRounding::toward_zero);
    const float s = quarn::load_f32(rdram, wave_table + 4 * static_cast<std::uint32_t>(i & 127));
    quarn::store_f32(rdram, arg(ctx, 0), quarn::load_f32(rdram, arg(ctx, 0)) + -1.9f * s);
    quarn::store_f32(rdram, arg(ctx, 1), quarn::load_f32(rdram, arg(ctx, 1)) + 0.1f * s);
}

// The random shake: the same table at a jittered time.
void func_800997A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const double r = static_cast<std::int32_t>(call(rdram, ctx, func_800165D0));
    const double t = r / quarn::load_f64(rdram, 0x800CCF30) + quarn::load_f32(rdram, 0x800CA4B8);
    const std::int32_t i = quarniled::to_s32(t * 35.0 * 20.371832, quarniled::FloatRounding::toward_zero);
    auto entry = [&](std::int32_t k) {
        return quarn::load_f32(rdram, wave_table + 4 * static_cast<std::uint32_t>(k & 127));
    };
    quarn::store_f32(rdram, a, quarn::load_f32(rdram, a) + -0.1f * entry(i + 32));
    quarn::store_f32(rdram, b, quarn::load_f32(rdram, b) + 0.006f * entry(i));
}
