// Drawing geometric objects: the choice of display list, the light commands copied into the
// secondary list, the model-view matrix (and the forced combined matrix) in the console's fixed
// point, prebuilt display lists and screen sprites, the mirrored second pass, and the
// ReverseDrawArea that replays sorted objects last-drawn first.

#include "geometric_object.h"
#include "rectangle.h"

#include <array>
#include <cmath>

#include "quarniled/camera_record.h"
#include "quarniled/globals.h"
#include "quarniled/transform_record.h"

using namespace quarniled::graphics;
namespace ob = quarniled::graphics::object;
namespace lr = quarniled::graphics::light;
namespace rc = quarniled::graphics::rectangle;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

using quarniled::FloatRounding;
using quarniled::to_s32;
using namespace quarniled::globals;

// These three sit at adjacent byte addresses, so they go through u8 and set8; a word-sized write
// to one would overwrite its neighbours.
constexpr std::uint32_t placeholder_written = 0x800C8DA7, moved_count = 0x800C8DA8, sorting_enabled = 0x800C8DA9;
// object_start holds the secondary-list address where the current object's commands begin.
// func_80093C38 later takes everything from there to the write pointer as that object.
constexpr std::uint32_t area_end = 0x800E4FE8, placeholder = 0x800C8E24, object_start = 0x800E740C;
constexpr std::uint32_t sprite_matrix = 0x800C8DE0;
// Callers test only the sign, after a cast to signed, because results travel as unsigned words.
constexpr std::int32_t out_of_range = -7;

constexpr std::uint32_t g_mtx_load = 0x01020040, g_noop = 0xC0000000, g_dl = 0x06000000, segment_1 = 0x01000000;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
std::uint8_t u8(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }
void set8(std::uint8_t* rdram, std::uint32_t a, std::uint8_t v) { quarn::store_u8(rdram, a, v); }
float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }

float scale(const std::uint8_t* rdram) { return f32(rdram, drawing_scale); }
// Fixed point leaves 16 signed bits for the integer part, about 32767. Dividing by the drawing
// scale puts the limit in unscaled units: with scale 0.5 it is 46000, which becomes 23000 once
// scaled.
float range_limit(const std::uint8_t* rdram) { return 23000.0f / scale(rdram); }

using Mat4 = std::array<std::array<float, 4>, 4>;
Mat4 load_mat4(const std::uint8_t* rdram, std::uint32_t a) {
    Mat4 m{};
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint32_t c = 0; c < 4; ++c) m[r][c] = f32(rdram, a + 16 * r + 4 * c);
    return m;
}
void store_mat4(std::uint8_t* rdram, std::uint32_t a, const Mat4& m) {
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint32_t c = 0; c < 4; ++c) quarn::store_f32(rdram, a + 16 * r + 4 * c, m[r][c]);
}
// Rows of a TransformRecord's full matrix (+0x34).
float full(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t r, std::uint32_t c) {
    // Rows here are three floats with no fourth column, so the stride is 12 and not 16: row 2,
    // column 1 is at 0x34 + 24 + 4 = 0x50.
    return f32(rdram, record + 0x34 + 12 * r + 4 * c);
}

// The count is tested first so that slot 0 is not read on an object without slots.
bool first_is_sprite(const std::uint8_t* rdram, std::uint32_t obj) {
    return ob::slot_count(rdram, obj) != 0 && ob::slot_type(rdram, obj, 0) == ob::kind_single_point;
}
// Tests x, y and z one by one, not the length of the translation; a value equal to the limit still
// passes.
bool row3_in_range(const std::uint8_t* rdram, const Mat4& m) {
    const float limit = range_limit(rdram);
    for (std::uint32_t c = 0; c < 3; ++c)
        if (std::fabs(m[3][c]) > limit) return false;
    return true;
}
float column_length(std::uint8_t* rdram, CpuContext* ctx, const Mat4& m, std::uint32_t c) {
    return quarniled::geometry::game_sqrt(rdram, ctx, m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
}
// Replaces the two diagonal terms by the lengths of their columns, so a sprite keeps its size but
// loses its turn. The other entries stay as they were; func_80092768 reads only these two and row
// 3.
void sprite_diagonal(std::uint8_t* rdram, CpuContext* ctx, Mat4& m) {
    const float l0 = column_length(rdram, ctx, m, 0), l1 = column_length(rdram, ctx, m, 1);
    m[0][0] = l0;
    m[1][1] = l1;
}

// The console's fixed-point matrix: integer halves of the sixteen values first, then fractions.
void store_fixed(std::uint8_t* rdram, std::uint32_t out, const std::array<std::int32_t, 16>& v) {
    // Values go in pairs, since each 32-bit word carries two 16-bit halves. For 1.5 (0x00018000)
    // and -0.25 (0xFFFFC000) the integer word is 0x0001FFFF and the fraction word, 0x20 bytes
    // further on, is 0x8000C000.
    for (std::uint32_t i = 0; i < 16; i += 2) {
        // Unsigned copies make b >> 16 a logical shift; a negative b would otherwise fill the
        // upper half with ones and spoil a's integer part.
        const std::uint32_t a = static_cast<std::uint32_t>(v[i]), b = static_cast<std::uint32_t>(v[i + 1]);
        put(rdram, out + 2 * i, (a & 0xFFFF0000) | (b >> 16));
        put(rdram, out + 0x20 + 2 * i, (a << 16) | (b & 0xFFFF));
    }
}
std::int32_t fixed(float v) { return to_s32(v * 65536.0f, FloatRounding::toward_zero); }

// Asks func_8008EEA4 whether both lists, the matrices and the vertices still have room. The list
// being written is ahead of its global pointer until the draw returns, so the local write pointer
// stands in for that one. A selector above 1 counts as no room.
bool room_with(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t list, std::uint32_t selector) {
    if (selector > 1) return false;
    return call(rdram, ctx, func_8008EEA4, selector == 0 ? list : u32(rdram, main_pointer),
                selector == 1 ? list : u32(rdram, secondary_pointer), u32(rdram, matrix_pointer),
                u32(rdram, vertex_pointer)) != 0;
}

void write_command(std::uint8_t* rdram, std::uint32_t at, std::uint32_t w0, std::uint32_t w1) {
    put(rdram, at, w0);
    put(rdram, at + 4, w1);
}
// Pipe sync, segment 1's list, pipe sync, written downwards below the area's lowest command.
void prepend_separator(std::uint8_t* rdram) {
    std::uint32_t low = u32(rdram, secondary_backward);
    // The words go in from the highest address down, so the list plays them in reverse; the
    // sequence reads the same both ways. From low = 0x1000 the commands land at 0xFF8, 0xFF0 and
    // 0xFE8, and 0xFE8 becomes the new lowest command.
    const std::uint32_t words[3][2] = {{gdl_pipesync, 0}, {g_dl, segment_1}, {gdl_pipesync, 0}};
    for (const auto& w : words) {
        low -= 8;
        write_command(rdram, low, w[0], w[1]);
    }
    put(rdram, secondary_backward, low);
}

// Prefers the image at +0x1C; failing that, follows +0x20 through two pointers to a first entry.
// Each pointer is tested before it is followed, and 0 means no image, which the sprite code
// handles as its default kind.
std::uint32_t texture_image_of(const std::uint8_t* rdram, std::uint32_t material) {
    const std::uint32_t image = u32(rdram, material + 0x1C);
    if (image != 0) return image;
    const std::uint32_t anim = u32(rdram, material + 0x20);
    if (anim == 0 || u32(rdram, anim) == 0) return 0;
    return u32(rdram, u32(rdram, anim));
}

// The elements of one pass.
std::uint32_t draw_elements(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t list, std::uint32_t obj,
                            std::uint32_t view, std::uint32_t flags, std::uint32_t matrix, std::uint32_t anchor,
                            std::uint32_t selector) {
    // Each element's function returns the next free position, which is handed to the following
    // element; the caller must store the last one.
    const std::uint32_t count = ob::slot_count(rdram, obj);
    const std::uint32_t object_flags = quarn::load_u16(rdram, obj + 0x32);
    for (std::uint32_t i = 0; i < count; ++i) {
        // An element without room is left out whole, so the list never ends in a half-written
        // element.
        if (!room_with(rdram, ctx, list, selector)) continue;
        const std::uint32_t type = ob::slot_type(rdram, obj, i), record = ob::element(rdram, obj, i);
        if (type == 0 || record == 0) continue;
        StackFrame frame(rdram, ctx, 0x28);
        if (type == ob::kind_single_point) {
            // Stack argument n lies at 4 * n from the callee's stack pointer, the first four being
            // in registers: index 4 is the +0x10 named above the callee.
            frame.set_stack_arg(4, matrix);
            frame.set_stack_arg(5, anchor);
            frame.set_stack_arg(6, selector);
            list = call(rdram, ctx, func_80092768, list, record, view, flags);
        } else if (type == 0x80) {
            // func_800926A0 turns both pointers into physical addresses without testing them, so
            // an element lacking either is dropped here.
            if (u32(rdram, record + 4) == 0 || u32(rdram, record + 8) == 0) continue;
            frame.set_stack_arg(4, flags);
            // The second-pass option is on unless the draw flags carry 0x80000.
            frame.set_stack_arg(5, (flags & 0x80000) == 0 ? 1 : 0);
            frame.set_stack_arg(6, object_flags);
            frame.set_stack_arg(7, selector);
            list = call(rdram, ctx, func_800926A0, list, vertex_pointer, record, view);
        }
    }
    return list;
}

} // namespace

// ---- matrices ----

// a0 = float matrix, a1 = fixed-point matrix out: each value x 65536, truncated.
void func_8000C150_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Mat4 m = load_mat4(rdram, arg(ctx, 0));
    std::array<std::int32_t, 16> v{};
    // There is no clamping here: a value whose integer part does not fit in 16 signed bits cannot
    // be represented, so range checks belong to the caller.
    for (std::uint32_t i = 0; i < 16; ++i) v[i] = fixed(m[i / 4][i % 4]);
    store_fixed(rdram, arg(ctx, 1), v);
}

// a0 = model matrix, a1 = fixed-point out, a2 = scale k (bits): rows 0-2 x k, row 3 x the
// drawing scale, column 3 fixed at (0, 0, 0, 1).
void func_80091CE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The input's column 3 is ignored. With k = 2 and a drawing scale of 0.5, a row 0 value of
    // 0.25 becomes 0.5 (0x8000) and a translation of 100 becomes 50 (0x320000).
    const Mat4 m = load_mat4(rdram, arg(ctx, 0));
    const float k = float_arg(ctx, 2), s = scale(rdram);
    std::array<std::int32_t, 16> v{};
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 3; ++c) v[4 * r + c] = fixed(m[r][c] * (r < 3 ? k : s));
        v[4 * r + 3] = r == 3 ? 0x10000 : 0;
    }
    store_fixed(rdram, arg(ctx, 1), v);
}

// a0 = object, a1 = model matrix out: from the ViewTransformStack top. v0 = 1, or -7 for a
// translation out of the fixed-point range (the matrix then keeps all but nothing new).
void func_80091E90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), out = arg(ctx, 1);
    const std::uint32_t t = call(rdram, ctx, func_800A83A0);
    Mat4 m{};
    // Negating columns 0 and 2 here and in the rows below is a half turn about y, so handedness is
    // kept: a translation (10, 20, 30) becomes (-10, 20, -30).
    m[3] = {-f32(rdram, t + 4), f32(rdram, t + 8), -f32(rdram, t + 12), 1.0f};
    // Checked before anything is stored, so a failure leaves the caller's matrix untouched.
    if (!row3_in_range(rdram, m)) return set_result(ctx, static_cast<std::uint32_t>(out_of_range));
    for (std::uint32_t r = 0; r < 3; ++r)
        m[r] = {-full(rdram, t, r, 0), full(rdram, t, r, 1), -full(rdram, t, r, 2), 0};
    if (first_is_sprite(rdram, obj)) sprite_diagonal(rdram, ctx, m);
    store_mat4(rdram, out, m);
    set_result(ctx, 1);
}

// a2 = model matrix: v0 = 1 when its translation is in range, else -7.
void func_80092064_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, row3_in_range(rdram, load_mat4(rdram, arg(ctx, 2))) ? 1 : static_cast<std::uint32_t>(out_of_range));
}

// a0 = object, a1 = view record, a2 = model matrix out, a3 = three floats out: from the
// WorldMatrixStack top and the camera. v0 = 0 for a sprite object, 1 otherwise, -7 out of range.
void func_800920C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), view_record = arg(ctx, 1), out = arg(ctx, 2), vec = arg(ctx, 3);
    const std::uint32_t w = u32(rdram, world_top_record),
                        k = u32(rdram, view_record + ViewRecord::camera) + quarniled::CameraRecord::placement;
    const Vec3 wt = load_vec3(rdram, w + 4), kt = load_vec3(rdram, k + 4);
    // Written before any range check, so the three floats are filled in even when the result is
    // -7.
    store_vec3(rdram, vec, -wt);
    Vec3 p{};
    // Row-vector convention: the world position is turned by the camera's rows and then moved by
    // the camera's translation.
    for (std::uint32_t c = 0; c < 3; ++c)
        p[static_cast<int>(c)] = wt.x * full(rdram, k, 0, c) + wt.y * full(rdram, k, 1, c) +
                                 wt.z * full(rdram, k, 2, c) + kt[static_cast<int>(c)];
    // Starts from what the caller's matrix already holds, because the non-sprite path stores it
    // back with only row 3 replaced before the rotation is known.
    Mat4 m = load_mat4(rdram, out);
    m[3] = {-p.x, p.y, -p.z, 1.0f};
    const bool sprite = first_is_sprite(rdram, obj);
    if (sprite) {
        if (!row3_in_range(rdram, m)) return set_result(ctx, static_cast<std::uint32_t>(out_of_range));
    } else {
        store_mat4(rdram, out, m);
        // The check reads the matrix from memory through a2, so it has to be stored first. After a
        // failure here row 3 has therefore already changed, while the sprite path leaves the
        // matrix alone.
        if (static_cast<std::int32_t>(call(rdram, ctx, func_80092064, 0, 0, out)) < 0)
            return set_result(ctx, static_cast<std::uint32_t>(out_of_range));
    }
    for (std::uint32_t r = 0; r < 3; ++r) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            // The world rows times the camera rows, with columns 0 and 2 negated as in
            // func_80091E90, so both ways of building the matrix end in the same axes.
            const float v = full(rdram, w, r, 0) * full(rdram, k, 0, c) + full(rdram, w, r, 1) * full(rdram, k, 1, c) +
                            full(rdram, w, r, 2) * full(rdram, k, 2, c);
            m[r][c] = c == 1 ? v : -v;
        }
        m[r][3] = 0;
    }
    m[3][3] = 1.0f;
    if (sprite) sprite_diagonal(rdram, ctx, m);
    store_mat4(rdram, out, m);
    if (!row3_in_range(rdram, m)) return set_result(ctx, static_cast<std::uint32_t>(out_of_range));
    set_result(ctx, sprite ? 0 : 1);
}

// a0 = out vector, a1 = direction: turned by the linear part of the ViewTransformStack top.
void func_80092FA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), direction = arg(ctx, 1);
    const std::uint32_t top = call(rdram, ctx, func_800A83A0);
    call(rdram, ctx, func_8008573C, out, top, direction);
}

// a0 = T, a1 = Q: T turned about its third axis toward Q's position.
void func_80092FE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Builds a new basis around the third axis u: w is perpendicular to u and to the direction d,
    // and w x u is the part of d at right angles to u. With u = (0, 0, 1) and d = (1, 0, 0), w is
    // (0, 1, 0) and the first axis is (1, 0, 0), facing Q.
    const std::uint32_t t = arg(ctx, 0), q = arg(ctx, 1);
    Vec3 d = load_vec3(rdram, q + 4) - load_vec3(rdram, t + 4);
    const float length = quarniled::geometry::game_sqrt(rdram, ctx, quarniled::geometry::dot(d, d));
    // When both positions coincide d stays zero, which makes w zero, and the test further down
    // returns with T unchanged.
    if (length != 0.0f) d = (1.0f / length) * d;
    StackFrame frame(rdram, ctx, 0x48);
    const std::uint32_t rows = frame.at(0x18);
    call(rdram, ctx, func_800875F8, t, rows + 24);
    const Vec3 u = load_vec3(rdram, rows + 24);
    auto cross = [](const Vec3& a, const Vec3& b) {
        return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    Vec3 w = cross(u, d);
    const float wl = quarniled::geometry::game_sqrt(rdram, ctx, quarniled::geometry::dot(w, w));
    // Q lying along the third axis gives no direction to turn to, so T is left as it is. Written
    // as a negated comparison, the test also stops a NaN length.
    if (!(wl > 0.0f)) return;
    w = (1.0f / wl) * w;
    store_vec3(rdram, rows, cross(w, u));
    store_vec3(rdram, rows + 12, w);
    call(rdram, ctx, func_80087334, t, rows, rows + 12, rows + 24);
}

// ---- elements ----

// a0 = write pointer, a2 = prebuilt-list element, a3 = view; stack +0x10 draw flags,
// +0x14 second-pass option, +0x18 object draw flags, +0x1C list selector.
void func_800926A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Emits the material's commands first, then the segment base, then the call of the prebuilt
    // list, so the called list runs with both already set. Both of the element's pointers must be
    // non-zero; draw_elements checks that.
    const std::uint32_t element = arg(ctx, 2), view = arg(ctx, 3);
    const std::uint32_t flags = stack_arg(rdram, ctx, 4), second = stack_arg(rdram, ctx, 5),
                        object_flags = stack_arg(rdram, ctx, 6), selector = stack_arg(rdram, ctx, 7);
    std::uint32_t p;
    {
        StackFrame frame(rdram, ctx, 0x28);
        frame.set_stack_arg(4, second);
        frame.set_stack_arg(5, object_flags);
        frame.set_stack_arg(6, selector);
        frame.set_stack_arg(7, u8(rdram, debug_drawing));
        p = call(rdram, ctx, func_8009CEDC, arg(ctx, 0), u32(rdram, element), view, flags);
    }
    ListWriter out{rdram, p};
    // The segment number goes in as a byte offset, four per segment, from bit 8 up, hence the
    // shift by 10: segment 1 gives 0xBC000406.
    out(0xBC000006 | (quarn::load_u16(rdram, vertex_segment) & 0x3FFF) << 10, physical(u32(rdram, element + 4)));
    out(g_dl, physical(u32(rdram, element + 8)));
    set_result(ctx, out.p);
}

// a0 = write pointer, a1 = sprite element, a2 = view, a3 = draw flags; stack +0x10 model matrix,
// +0x14 anchor offset (0 allowed), +0x18 list selector.
void func_80092768_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Turns a sprite into one screen-aligned rectangle: two opposite corners are projected, mapped
    // to quarter pixels and given a single depth. Loading commands already added stay in the list
    // when the rectangle itself is rejected.
    std::uint32_t list = arg(ctx, 0);
    const std::uint32_t element = arg(ctx, 1), view = arg(ctx, 2), flags = arg(ctx, 3);
    const std::uint32_t matrix = stack_arg(rdram, ctx, 4), anchor = stack_arg(rdram, ctx, 5),
                        selector = stack_arg(rdram, ctx, 6);
    const std::uint32_t material = u32(rdram, element);
    const Mat4 m = load_mat4(rdram, matrix);
    // Only the diagonal and the translation are used, so the sprite stays parallel to the screen
    // whatever else the model matrix contains.
    Mat4 s{};
    s[0][0] = f32(rdram, element + 4) * m[0][0];
    s[1][1] = f32(rdram, element + 8) * m[1][1];
    s[2][2] = 1.0f;
    s[3] = {m[3][0], m[3][1], m[3][2], 1.0f};
    store_mat4(rdram, sprite_matrix, s);

    StackFrame frame(rdram, ctx, 0x60);
    if (u8(rdram, skip_sprite_load) == 0) {
        frame.set_stack_arg(4, 0);
        frame.set_stack_arg(5, 0);
        frame.set_stack_arg(6, selector);
        frame.set_stack_arg(7, 1);
        list = call(rdram, ctx, func_8009CEDC, list, material, view, flags);
    }
    // Captures list by reference, so each exit returns the position reached so far, including the
    // loading commands.
    auto finish = [&] { set_result(ctx, list); };

    const Vec3 offset = anchor != 0 ? load_vec3(rdram, anchor) : Vec3{0, 0, 0};
    const std::uint32_t projection = u32(rdram, view + ViewportBlock::view_record) + ViewRecord::projection;
    const Mat4 proj = load_mat4(rdram, projection);
    // Takes a corner of the square from -1 to 1 through the sprite matrix, the anchor and the
    // projection, without dividing by w. With s[0][0] = 2 and a translation of 10, x = -1 gives 8
    // and x = 1 gives 12 before the anchor.
    auto corner = [&](float x, float y) {
        std::array<float, 4> v{};
        for (std::uint32_t c = 0; c < 4; ++c) v[c] = x * s[0][c] + y * s[1][c] + s[3][c];
        if (anchor != 0) {
            // The anchor is subtracted in x and z but added in y, because the model matrix has x
            // and z negated: in those axes this is a plain addition.
            v[0] -= offset.x;
            v[1] += offset.y;
            v[2] -= offset.z;
        }
        std::array<float, 4> o{};
        for (std::uint32_t c = 0; c < 4; ++c)
            o[c] = v[0] * proj[0][c] + v[1] * proj[1][c] + v[2] * proj[2][c] + v[3] * proj[3][c];
        return o;
    };
    std::array<float, 4> a = corner(-1, -1), b = corner(1, 1);
    // Rejects sprites behind or very near the eye before the division by w; a NaN fails the
    // comparison too.
    if (!(a[3] > 1.0f)) return finish();
    // One w serves both corners. They differ only in x and y, so a projection whose w depends on
    // depth alone gives them the same value.
    const float w = a[3];
    for (auto* v : {&a, &b}) {
        (*v)[0] /= w;
        (*v)[1] /= w;
    }

    const float view_height = static_cast<float>(u32(rdram, view + ViewportBlock::bottom));
    // The factor 4 gives quarter pixels. With centre 160, half width 160 and x = 0.25 the pixel is
    // 200 and the result 800.
    auto screen_x = [&](float x) {
        return to_s32((f32(rdram, sprite_mapping::centre_x) + f32(rdram, sprite_mapping::half_width) * x) * 4.0f,
                      FloatRounding::toward_zero);
    };
    // Projected y grows upwards and screen rows grow downwards, hence the subtraction from the
    // view height. y_offset is added after the factor 4, so it must already be in quarter pixels.
    auto screen_y = [&](float y) {
        return to_s32((view_height -
                       (f32(rdram, sprite_mapping::centre_from_bottom) + f32(rdram, sprite_mapping::half_height) * y)) *
                              4.0f +
                          static_cast<float>(load_s32(rdram, sprite_mapping::y_offset)),
                      FloatRounding::toward_zero);
    };
    // The lower left corner supplies x0 and y1, the upper right x1 and y0, so that y0 is the top
    // edge.
    const std::int32_t x0 = screen_x(a[0]), y1 = screen_y(a[1]), x1 = screen_x(b[0]), y0 = screen_y(b[1]);
    const std::int32_t s0 = (quarn::load_u16(rdram, 0x800F5BCA) + 1) * 8, t0 = quarn::load_u16(rdram, 0x800F4B7C) * 8;
    const float s_extent = static_cast<float>(quarn::load_u16(rdram, 0x800F648E) * 8 - s0);
    const float t_extent = static_cast<float>(t0 - quarn::load_u16(rdram, 0x800EF6A4) * 8);
    float dsdx = 0, dtdy = 0;
    // The step is per whole pixel, so the width is divided by 4 first. A width of 3 quarter pixels
    // gives 0, and the step stays 0 instead of dividing by zero; the height is handled alike.
    if ((x1 - x0) / 4 != 0) dsdx = s_extent / static_cast<float>((x1 - x0) / 4);
    if ((y1 - y0) / 4 != 0) dtdy = t_extent / static_cast<float>((y1 - y0) / 4);
    if (u32(rdram, 0x800E72B4) == 1) dsdx *= 2;
    if (u32(rdram, 0x800EA3F8) == 1) dtdy *= 2;

    const float d = scale(rdram) * (m[3][2] - offset.z);
    // Maps a depth ratio from -1 to 1 onto 0 to 32704: a ratio of 0 gives 511 * 32 = 16352.
    const float z = ((f32(rdram, sprite_mapping::depth_a) + f32(rdram, sprite_mapping::depth_b) * d) /
                         (f32(rdram, sprite_mapping::depth_c) * d) * 511.0f +
                     511.0f) *
                    32.0f;
    // Both bounds are exclusive, and an infinite or NaN depth, as from d = 0, fails here as well.
    if (!(z > 0.0f && z < 32767.0f)) return finish();

    const std::uint32_t record = frame.at(0x28);
    // The t step is negated because t_extent was taken as start minus end; the two signs cancel,
    // and t runs from t0 towards the other edge.
    const std::int32_t words[] = {x0,
                                  y0,
                                  x1,
                                  y1,
                                  0,
                                  s0,
                                  t0,
                                  to_s32(dsdx * 32.0f, FloatRounding::toward_zero),
                                  to_s32(dtdy * -32.0f, FloatRounding::toward_zero)};
    for (std::uint32_t i = 0; i < 9; ++i) put(rdram, record + 4 * i, static_cast<std::uint32_t>(words[i]));
    quarn::store_f32(rdram, record + rc::z, z);

    ListWriter out{rdram, list};
    // These two mode settings are changed for the rectangle only; the pair after the draw gives
    // them other values so that later commands do not inherit these.
    out(0xBA000402, 0x30);
    out(0xBA000602, 0xC0);
    const std::uint32_t image = texture_image_of(rdram, material);
    // With no image the format is 0, which selects the default kind and also keeps the reads at
    // +0x12 and +0x14 from using a null address.
    const std::uint32_t format = image != 0 ? quarn::load_u16(rdram, image + 0x12) & 0x0F00 : 0;
    std::uint32_t kind = 2;
    switch (format) {
    case 0x100: kind = 3; break;
    case 0x200: kind = 5; break;
    case 0x300: kind = 9; break;
    case 0x400: kind = 4; break;
    case 0x500: kind = 8; break;
    default: break;
    }
    kind |= rc::draw_texture_loaded;
    if (u8(rdram, debug_drawing) == 0) kind |= rc::draw_prim_depth;
    const std::uint16_t saved_level = quarn::load_u16(rdram, drawing_level);
    if (format == 0x500) {
        // The image's own level scales the global one for this draw only: saved level 200 and
        // image level 128 give 25600 / 255 = 100. The saved value must go back after the call, or
        // later draws would be scaled too.
        quarn::store_u16(rdram, drawing_level,
                         static_cast<std::uint16_t>(quarn::load_u16(rdram, image + 0x14) * saved_level / 255));
    }
    frame.set_stack_arg(4, kind);
    frame.set_stack_arg(5, 0);
    out.p = call(rdram, ctx, func_800976E0, out.p, record, material, view);
    if (format == 0x500) quarn::store_u16(rdram, drawing_level, saved_level);
    out(0xBA000402, 0);
    out(0xBA000602, 0x40);
    list = out.p;
    finish();
}

// ---- objects ----

// a0 = write pointer, a1 = object, a2 = view, a3 = draw flags, stack +0x10 = 0 main / 1 secondary.
void func_800931EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t list = arg(ctx, 0);
    const std::uint32_t obj = arg(ctx, 1), view = arg(ctx, 2), selector = stack_arg(rdram, ctx, 4);
    // Set first, so the early return hands the write pointer back unchanged.
    set_result(ctx, list);
    if (obj == 0 || ob::slot_count(rdram, obj) == 0) return;
    const std::uint32_t object_flags = quarn::load_u16(rdram, obj + 0x32);
    // Bit 0 of the object decides draw flag 0x1000, whatever the caller passed: 0x1008 with the
    // bit clear becomes 0x0008.
    const std::uint32_t flags = (arg(ctx, 3) & ~0x1000u) | ((object_flags & 1) != 0 ? 0x1000u : 0u);
    const std::uint32_t view_record = u32(rdram, view + ViewportBlock::view_record);

    StackFrame frame(rdram, ctx, 0xB0);
    const std::uint32_t matrix = frame.at(0x20), vec = frame.at(0x60), anchor = frame.at(0x70);
    // Clearing to_reverse keeps func_80093D18 from moving an object that was not drawn.
    auto fail = [&] {
        set8(rdram, to_reverse, 0);
        set_result(ctx, list);
    };
    // A sorted request builds the matrix from the world record and the camera; otherwise the top
    // of the view stack already holds the combined transform.
    const std::uint32_t built = u8(rdram, sorted_request) != 0
                                    ? call(rdram, ctx, func_800920C8, obj, view_record, matrix, vec)
                                    : call(rdram, ctx, func_80091E90, obj, matrix);
    if (static_cast<std::int32_t>(built) < 0) return fail();
    if (!room_with(rdram, ctx, list, selector)) return fail();
    // The object's value at +0x28 is divided out of rows 0-2, while the translation gets the plain
    // drawing scale. With scale 0.5 and a value of 4, k is 0.125. The value must not be zero.
    const float k = scale(rdram) / f32(rdram, obj + 0x28);

    const std::int32_t orientation = load_s32(rdram, obj + 0x24);
    // Orientation 1 discards the rotation: the object's first axis points along -z, its second
    // along x and its third along y, the last two with the old column lengths. Row 3 keeps its
    // position.
    if (orientation == 1) {
        Mat4 m = load_mat4(rdram, matrix);
        const float l0 = column_length(rdram, ctx, m, 0), l1 = column_length(rdram, ctx, m, 1);
        const float rows[3][3] = {{0, 0, -1}, {l0, 0, 0}, {0, l1, 0}};
        for (std::uint32_t r = 0; r < 3; ++r)
            for (std::uint32_t c = 0; c < 3; ++c) m[r][c] = rows[r][c];
        store_mat4(rdram, matrix, m);
    } else if (orientation == 2) {
        // Orientation 2 turns the object about its own third axis only. The camera's transform is
        // taken out, func_80092FE0 does the turn, and the camera goes back in.
        const std::uint32_t top = call(rdram, ctx, func_800A83A0);
        // The saved top and the two work records live in the frame beside the matrix.
        StackFrame work(rdram, ctx, 0x110);
        const std::uint32_t copy = work.at(0x10), t = work.at(0x68), inverse = work.at(0xC0);
        copy_bytes(rdram, copy, top, quarniled::TransformRecord::size);
        const std::uint32_t camera_transform =
            u32(rdram, view_record + ViewRecord::camera) + quarniled::CameraRecord::placement;
        call(rdram, ctx, func_800858F0, inverse, camera_transform);
        call(rdram, ctx, func_80086144, t, inverse, top);
        call(rdram, ctx, func_80092FE0, t, inverse);
        call(rdram, ctx, func_80086144, top, camera_transform, t);
        // func_80091E90 takes its input from the stack top, which is why the turned transform is
        // put there for this call and the saved copy restored straight after, before anything else
        // reads the stack.
        call(rdram, ctx, func_80091E90, obj, matrix);
        copy_bytes(rdram, top, copy, quarniled::TransformRecord::size);
    }

    // Zero tells func_80092768 that there is no anchor; otherwise it receives the first point,
    // turned by the view stack's top.
    std::uint32_t anchor_offset = 0;
    if (first_is_sprite(rdram, obj)) {
        call(rdram, ctx, func_80092FA0, anchor, ob::point_address(rdram, obj, 0));
        anchor_offset = anchor;
    }

    // The next free matrix slot; each fixed-point matrix takes 64 bytes.
    const std::uint32_t n = u32(rdram, matrix_pointer);
    ListWriter out{rdram, list};
    const Mat4 m = load_mat4(rdram, matrix);
    // With bit 0 clear, model and projection are multiplied here in floats and scaled before the
    // conversion, instead of multiplying two matrices already cut to fixed point.
    if ((object_flags & 1) == 0) {
        const Mat4 proj = load_mat4(rdram, view_record + ViewRecord::projection);
        const float s = scale(rdram), inv = f32(rdram, inverse_scale);
        Mat4 p{};
        for (std::uint32_t c = 0; c < 4; ++c) {
            for (std::uint32_t r = 0; r < 3; ++r)
                p[r][c] = k * (m[r][0] * proj[0][c] + m[r][1] * proj[1][c] + m[r][2] * proj[2][c]);
            // proj[3] is multiplied by inv inside the bracket and by s outside, so it enters
            // unscaled when inverse_scale is the reciprocal of the drawing scale.
            p[3][c] = s * (m[3][0] * proj[0][c] + m[3][1] * proj[1][c] + m[3][2] * proj[2][c] + inv * proj[3][c]);
        }
        const std::uint32_t forced = frame.at(0x60);
        store_mat4(rdram, forced, p);
        call(rdram, ctx, func_8000C150, forced, n);
        // Rows 0-2 use a scale of 1, since k is already in the forced matrix that places the
        // vertices.
        call(rdram, ctx, func_80091CE0, matrix, n + 64, std::bit_cast<std::uint32_t>(1.0f));
        // The load must come before the forced quarters: loading a matrix makes the combined one
        // be computed anew, which would undo them.
        out(g_mtx_load, n + 64);
        // The forced matrix, a quarter at a time.
        constexpr std::uint32_t quarters[4] = {0x039E0010, 0x03980010, 0x039A0010, 0x039C0010};
        for (std::uint32_t i = 0; i < 4; ++i) out(quarters[i], n + 16 * i);
        put(rdram, matrix_pointer, n + 128);
    } else {
        call(rdram, ctx, func_80091CE0, matrix, n, std::bit_cast<std::uint32_t>(k));
        out(g_mtx_load, n);
        put(rdram, matrix_pointer, n + 64);
    }
    list = draw_elements(rdram, ctx, out.p, obj, view, flags, matrix, anchor_offset, selector);

    const std::uint32_t mirror = quarn::load_u16(rdram, obj + 0x30);
    // 0xFFFF means no mirrored pass; otherwise the low two bits pick the row to negate, so a value
    // of 1 flips the object's second axis.
    if (mirror != 0xFFFF) {
        Mat4 mm = load_mat4(rdram, matrix);
        const std::uint32_t r = mirror & 3;
        for (std::uint32_t c = 0; c < 3; ++c) mm[r][c] = -mm[r][c];
        store_mat4(rdram, matrix, mm);
        const std::uint32_t at = u32(rdram, matrix_pointer);
        // Rows are scaled by k here whichever branch ran above, because this pass has no forced
        // matrix of its own and relies on the loaded one.
        call(rdram, ctx, func_80091CE0, matrix, at, std::bit_cast<std::uint32_t>(k));
        ListWriter again{rdram, list};
        // Adding 0x80000000 wraps around in 32 bits and strips the top bit, giving a physical
        // address: 0x80123458 becomes 0x00123458.
        again(g_dl, view_record + 8 + 0x80000000u);
        again(g_mtx_load, at);
        put(rdram, matrix_pointer, at + 64);
        list = draw_elements(rdram, ctx, again.p, obj, view, flags, matrix, anchor_offset, selector);
    }
    set_result(ctx, list);
}

// a0 = view, a1 = object (0 allowed), a2 = draw flags: the object into the main list (opaque
// draws) or the secondary list, sorted objects on into the ReverseDrawArea.
void func_80093D18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), obj = arg(ctx, 1), flags = arg(ctx, 2);
    // Reads the list's global pointer, draws, and stores the returned position back, so the global
    // is current before func_80093C38 looks at it.
    auto draw_into = [&](std::uint32_t pointer, std::uint32_t selector) {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, selector);
        put(rdram, pointer, call(rdram, ctx, func_800931EC, u32(rdram, pointer), obj, view, flags));
    };
    if (has_room(rdram, ctx)) {
        if (u8(rdram, sorted_request) != 0) set8(rdram, to_reverse, 1);
        put(rdram, object_start, u32(rdram, secondary_pointer));
        if (u8(rdram, debug_drawing) != 0) {
            set8(rdram, to_reverse, 0);
        } else if (u8(rdram, placeholder_written) == 0) {
            // Reserves one no-op ahead of the objects that follow. func_80093B30 later turns it
            // into a call, so the moved objects play at this point of the list. The flag keeps it
            // to one until it is cleared.
            const std::uint32_t at = u32(rdram, secondary_pointer);
            write_command(rdram, at, g_noop, 0);
            put(rdram, placeholder, at);
            put(rdram, secondary_pointer, at + 8);
            set8(rdram, placeholder_written, 1);
            // The object now starts after the placeholder; otherwise func_80093C38 would move the
            // placeholder along with it and rewind the list over it.
            put(rdram, object_start, at + 8);
        }
        if (u8(rdram, sorting_enabled) == 0) set8(rdram, to_reverse, 0);
        if (obj != 0 && (quarn::load_u16(rdram, obj + 0x32) & 1) == 0) set8(rdram, to_reverse, 0);

        // Draw flag 0x8 sends an object to the main list unless its own flag 0x4000 holds it back:
        // 0x8 with object flags 0x4001 goes to the secondary list, with 0x0001 to the main one.
        const bool secondary = (flags & 0x8) == 0 || (obj != 0 && (quarn::load_u16(rdram, obj + 0x32) & 0x4000) != 0);
        if (secondary) {
            set8(rdram, list_selector, 1);
            if (u8(rdram, sorted_request) != 0) set8(rdram, to_reverse, 1);
            const std::uint32_t begin = u32(rdram, lr::emitted_begin);
            if (u8(rdram, to_reverse) != 0) {
                // A moved object is drawn unlit: the light commands stay in the secondary list,
                // behind the placeholder from which the area is played.
                set8(rdram, no_lighting, 1);
            } else if (u8(rdram, lights_copied) != 0) {
                if (begin == 0) set8(rdram, no_lighting, 1);
            } else if (begin != 0) {
                // The light commands are copied in front of the first object that needs them, and
                // the pointer moves past them before the draw. lights_copied then lets later
                // objects rely on the same copy.
                const std::uint32_t size = u32(rdram, lr::emitted_end) - begin, at = u32(rdram, secondary_pointer);
                call(rdram, ctx, func_8000C08C, at, begin, size);
                put(rdram, secondary_pointer, at + size);
                set8(rdram, lights_copied, 1);
                set8(rdram, no_lighting, 0);
            } else {
                set8(rdram, no_lighting, 1);
            }
            draw_into(secondary_pointer, 1);
            set8(rdram, list_selector, 0);
        } else if (u8(rdram, debug_drawing) != 0) {
            set8(rdram, no_lighting, 1);
            set8(rdram, list_selector, 1);
            draw_into(secondary_pointer, 1);
            set8(rdram, list_selector, 0);
        } else {
            set8(rdram, to_reverse, 0);
            set8(rdram, list_selector, 0);
            set8(rdram, no_lighting, 0);
            draw_into(main_pointer, 0);
        }
        // Tested again after the draw, because func_800931EC clears the flag when it fails.
        if (u8(rdram, to_reverse) != 0) func_80093C38(rdram, ctx);
    }
    // Both flags apply to one object. They are cleared even when there was no room, so that a
    // request does not pass to the next object.
    set8(rdram, sorted_request, 0);
    set8(rdram, to_reverse, 0);
}

// a0 = view, a1 = draw flags, a2 = light, a3 = object: the object lit by that light alone and a
// faint ambient light.
void func_80092510_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), flags = arg(ctx, 1), light = arg(ctx, 2), obj = arg(ctx, 3);
    StackFrame frame(rdram, ctx, 0xA0);
    // The ambient record lives in this frame, so it must not be used after the return;
    // func_8009135C runs again after the draw for that reason.
    const std::uint32_t ambient = frame.at(0x18);
    for (std::uint32_t o = 0; o < lr::size; o += 4) put(rdram, ambient + o, 0);
    set8(rdram, ambient + lr::enabled, 1);
    set8(rdram, ambient + lr::kind, lr::ambient);
    // Only the third colour component is set; the zero fill above leaves the rest at 0.
    quarn::store_f32(rdram, ambient + lr::colour + 8, 0.02f);
    call(rdram, ctx, func_8009135C);
    call(rdram, ctx, func_800912AC, 0, light);
    call(rdram, ctx, func_800912AC, 0, ambient);
    call(rdram, ctx, func_80093D18, view, obj, flags);
    call(rdram, ctx, func_8009135C);
}

void func_800925B0_body(std::uint8_t*, CpuContext*) {}

// ---- the ReverseDrawArea ----

// a0 = end of the secondary-list buffer: an empty area for the frame.
void func_80093A98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t end = arg(ctx, 0);
    // The area grows downwards from its end command, so it is terminated from the start. From the
    // lowest address it reads sync, segment call, sync, end.
    put(rdram, area_end, end - 8);
    write_command(rdram, end - 8, gdl_enddl, 0);
    write_command(rdram, end - 16, gdl_pipesync, 0);
    write_command(rdram, end - 24, g_dl, segment_1);
    write_command(rdram, end - 32, gdl_pipesync, 0);
    put(rdram, secondary_backward, end - 32);
    put(rdram, placeholder, 0);
    set8(rdram, placeholder_written, 0);
    set8(rdram, moved_count, 0);
}

// a0 = destination, a1 = source, a2 = bytes: a2 / 4 words, the last first.
void func_80093A60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0), src = arg(ctx, 1);
    // Copying from the last word down keeps the data intact when the destination overlaps the
    // source from above, as it can when the area comes close to the list. Bytes beyond a multiple
    // of 4 are dropped, and a size of 0 copies nothing.
    for (std::uint32_t i = arg(ctx, 2) / 4; i-- > 0;) put(rdram, dest + 4 * i, u32(rdram, src + 4 * i));
}

// The current object's commands out of the secondary list into the area.
void func_80093C38_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Putting each object below the previous one makes the last drawn play first. With start
    // 0x1000, write pointer 0x1040 and lowest command 0x3000, the commands go to 0x2FC0, the
    // separator lowers the area to 0x2FA8, and the write pointer returns to 0x1000.
    const std::uint32_t pointer = u32(rdram, secondary_pointer), start = u32(rdram, object_start);
    // An object that wrote nothing adds neither a separator nor a count.
    if (pointer == start) return;
    // Commands are 8 bytes, so the size is held to whole commands.
    const std::uint32_t size = (pointer - start) & ~7u;
    const std::uint32_t low = u32(rdram, secondary_backward) - size;
    put(rdram, secondary_backward, low);
    call(rdram, ctx, func_80093A60, low, start, size);
    prepend_separator(rdram);
    set8(rdram, moved_count, static_cast<std::uint8_t>(u8(rdram, moved_count) + 1));
    put(rdram, secondary_pointer, start);
}

// The placeholder becomes a call of the area when objects were moved and the list has room;
// v0 = the area's start, 0 when nothing was done.
void func_80093B30_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t played = 0;
    const std::uint32_t at = u32(rdram, placeholder);
    if (u8(rdram, debug_drawing) == 0 && at != 0 && u8(rdram, placeholder_written) != 0) {
        // The list must end more than 400 bytes below the area, which leaves space for the
        // separator added next.
        if (u32(rdram, secondary_pointer) < u32(rdram, secondary_backward) - 400 && u8(rdram, moved_count) != 0) {
            prepend_separator(rdram);
            // This is a call that returns, so after the area's end command the secondary list goes
            // on just past the placeholder.
            write_command(rdram, at, g_dl, u32(rdram, secondary_backward));
            played = u32(rdram, secondary_backward);
        } else {
            write_command(rdram, at, g_noop, 0);
            // Back at the lone end command, the area no longer includes the moved objects, and
            // they are not played.
            put(rdram, secondary_backward, u32(rdram, area_end));
        }
    }
    put(rdram, placeholder, 0);
    set8(rdram, placeholder_written, 0);
    set_result(ctx, played);
}

// Closes the secondary list and calls it from the main list.
void func_80091B18_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The end command goes in first so that the room test in func_80093B30 counts it.
    append_command(rdram, secondary_pointer, gdl_enddl, 0);
    func_80093B30(rdram, ctx);
    append_command(rdram, main_pointer, g_dl, u32(rdram, view_state_block));
}
