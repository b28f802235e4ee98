// Building transform records: composition, rotation by a quaternion of an axis and angle,
// rotations about the x and z axes, replacing the rotation rows, reading and replacing the scale
// and shear rows, and uniform scaling. Temporaries the game keeps in its stack frame are the
// routines' own locals here; what reaches another routine by address lives in the frame.

#include "record_lanes.h"
#include "transform.h"

#include "quarniled/word_runs.h"

#include <bit>
#include <cmath>

using namespace quarniled::geometry;
using namespace quarniled::transform;

namespace {

float sine(std::uint8_t* rdram, CpuContext* ctx, float angle) {
    quarn::set_fpr_f32(ctx, 12, angle);
    func_80003A90(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}
float cosine(std::uint8_t* rdram, CpuContext* ctx, float angle) {
    quarn::set_fpr_f32(ctx, 12, angle);
    func_800035C0(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}
// −s by flipping the sign bit, as the game forms it.
float flipped(float s) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(s) ^ 0x80000000u); }

// The scale-and-shear rows of `record` through the game's routine, into the frame's rows.
Mat3 scale_rows(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record) {
    StackFrame frame(rdram, ctx, 0x40);
    set_arg(ctx, 0, record);
    for (int i = 0; i < 3; ++i) set_arg(ctx, 1 + i, frame.at(0x18 + row_size * static_cast<std::uint32_t>(i)));
    func_800879B8(rdram, ctx);
    return load_mat3(rdram, frame.at(0x18));
}

// Rotates record T by the quaternion of an axis and an angle; `turn_translation` also turns t.
void rotate_about_axis(std::uint8_t* rdram, CpuContext* ctx, bool turn_translation) {
    const std::uint32_t record = arg(ctx, 0);
    const Vec3 axis = load_vec3(rdram, arg(ctx, 1));
    const float half = float_arg(ctx, 2) * 0.5f;
    const float s = sine(rdram, ctx, half);
    const float c = cosine(rdram, ctx, half);

    Mat3 q;
    {
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t out = frame.at(0x18);
        set_arg(ctx, 0, out);
        set_float_arg(ctx, 1, axis.x * s);
        set_float_arg(ctx, 2, axis.y * s);
        set_float_arg(ctx, 3, axis.z * s);
        frame.set_stack_float_arg(4, c);
        func_80087E44(rdram, ctx);
        q = load_mat3(rdram, out);
    }

    const std::uint32_t k = kind(rdram, record);
    if (k < rigid_kind) {
        store_mat3(rdram, record + rotation, q);
    } else {
        store_mat3(rdram, record + rotation, q * load_mat3(rdram, record + rotation));
    }
    if (k < general_kind) {
        matrix_from_rotation(rdram, record);
    } else {
        store_mat3(rdram, record + matrix, q * load_mat3(rdram, record + matrix));
    }
    if (turn_translation) store_vec3(rdram, record + translation, load_vec3(rdram, record + translation) * q);
    set_kind(rdram, record, larger_kind(rdram, ctx, k, rigid_kind));
}

// Replaces the rotation of record T with the rows given, through the game's routine.
void set_rotation_rows(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, const Mat3& rows) {
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t at = frame.at(0x18);
    store_mat3(rdram, at, rows);
    set_arg(ctx, 0, record);
    for (int i = 0; i < 3; ++i) set_arg(ctx, 1 + i, at + row_size * static_cast<std::uint32_t>(i));
    func_80087334(rdram, ctx);
}

Mat3 load_rows(const std::uint8_t* rdram, const CpuContext* ctx) {
    return {{load_vec3(rdram, arg(ctx, 1)), load_vec3(rdram, arg(ctx, 2)), load_vec3(rdram, arg(ctx, 3))}};
}

// The 21 words of a record after its kind: translation, rotation rows, matrix rows.
struct Fields {
    float w[21];
};
constexpr std::uint32_t rotation_word = (rotation - translation) / 4, matrix_word = (matrix - translation) / 4;

// Word `first` + 3i + j of `out` := (x·y)(i, j) over rows of three, summed as Mat3's product
// sums; `rows` keeps the products when given.
template <typename Out>
[[gnu::always_inline]] inline void rows_product(const Out& out, std::uint32_t first, const float* x, const float* y,
                                                float* rows = nullptr) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            const float v = (x[3 * i] * y[j] + x[3 * i + 1] * y[3 + j]) + x[3 * i + 2] * y[6 + j];
            out.put(first + static_cast<std::uint32_t>(3 * i + j), v);
            if (rows != nullptr) rows[3 * i + j] = v;
        }
}

using quarniled::lanes::F4;
using quarniled::lanes::Rows3;
namespace record_lanes = quarniled::record_lanes;

template <int w>
[[gnu::always_inline]] inline F4 word(const record_lanes::Pieces& p) {
    return record_lanes::splat_word<w>(p);
}
// A row of the product: the three record words from `first` on as the left row, times `rows`.
template <int first>
[[gnu::always_inline]] inline F4 row_of(const record_lanes::Pieces& p, const Rows3& rows) {
    return (word<first>(p) * rows.row[0] + word<first + 1>(p) * rows.row[1]) + word<first + 2>(p) * rows.row[2];
}

} // namespace

// D (a0) := A (a1) after B (a2): D maps p to A(B(p)). D may be A or B. An identity on either side
// copies the other record as it is, kind included.
void func_80086144_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0), a = arg(ctx, 1), b = arg(ctx, 2);
    if (kind(rdram, a) == identity_kind) return copy_record(rdram, dest, b);
    if (kind(rdram, b) == identity_kind) return copy_record(rdram, dest, a);

    const std::uint32_t k = larger_kind(rdram, ctx, kind(rdram, a), kind(rdram, b));
    if (record_lanes::whole(a) && record_lanes::whole(b) && record_lanes::whole(dest)) {
        // Both records whole before D is written, as D may be either; row i of a product is
        // (Bi0·A0 + Bi1·A1) + Bi2·A2, lane by lane, as rows_product sums each element.
        const record_lanes::Pieces pa = record_lanes::load(rdram, a), pb = record_lanes::load(rdram, b);
        const Rows3 ar = record_lanes::rotation(pa), am = record_lanes::matrix(pa);
        const F4 t = ((word<1>(pb) * am.row[0] + word<2>(pb) * am.row[1]) + word<3>(pb) * am.row[2]) +
                     record_lanes::translation(pa);
        const Rows3 r{{row_of<4>(pb, ar), row_of<7>(pb, ar), row_of<10>(pb, ar)}};
        const Rows3 m = k > rigid_kind ? Rows3{{row_of<13>(pb, am), row_of<16>(pb, am), row_of<19>(pb, am)}} : r;
        record_lanes::store(rdram, dest, k, t, r, m);
        return;
    }
    // Both records whole before D is written, as D may be either.
    Fields fa, fb;
    quarniled::load_floats(rdram, a + translation, fa.w);
    quarniled::load_floats(rdram, b + translation, fb.w);
    const quarniled::WordWriter d(rdram, dest + translation, 21);
    const float* am = fa.w + matrix_word;
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
        d.put(static_cast<std::uint32_t>(j), ((fb.w[0] * am[j] + fb.w[1] * am[3 + j]) + fb.w[2] * am[6 + j]) + fa.w[j]);
    if (k > rigid_kind) {
        rows_product(d, rotation_word, fb.w + rotation_word, fa.w + rotation_word);
        rows_product(d, matrix_word, fb.w + matrix_word, am);
    } else {
        float r[9];
        rows_product(d, rotation_word, fb.w + rotation_word, fa.w + rotation_word, r);
#pragma GCC unroll 9
        for (std::uint32_t i = 0; i < 9; ++i) d.put(matrix_word + i, r[i]);
    }
    set_kind(rdram, dest, k);
}

// The matrix of the quaternion (a1, a2, a3, fifth argument) = (x, y, z, w), as float bits, into
// the nine floats at a0. The quaternion is not normalised.
void func_80087E44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float x = float_arg(ctx, 1), y = float_arg(ctx, 2), z = float_arg(ctx, 3);
    const float w = stack_float_arg(rdram, ctx, 4);
    const float X = 2 * x, Y = 2 * y, Z = 2 * z;
    const Mat3 q{{
        {1 - (z * Z + y * Y), x * Y - w * Z, x * Z + w * Y},
        {x * Y + w * Z, 1 - (z * Z + x * X), y * Z - w * X},
        {x * Z - w * Y, y * Z + w * X, 1 - (x * X + y * Y)},
    }};
    store_mat3(rdram, arg(ctx, 0), q);
}

// Rotates record a0 about the axis at a1 (not normalised) by the angle a2 (bits), translation
// included; the record becomes at least rigid.
void func_80086704_body(std::uint8_t* rdram, CpuContext* ctx) { rotate_about_axis(rdram, ctx, true); }

// The same rotation with the translation left where it is.
void func_80086CC4_body(std::uint8_t* rdram, CpuContext* ctx) { rotate_about_axis(rdram, ctx, false); }

// Replaces the rotation of record a0 by the rotation about the x axis by a1 (bits).
void func_80087204_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const float angle = float_arg(ctx, 1);
    const float s = sine(rdram, ctx, angle), c = cosine(rdram, ctx, angle);
    set_rotation_rows(rdram, ctx, record, {{{1, 0, 0}, {0, c, s}, {0, flipped(s), c}}});
}

// Replaces the rotation of record a0 by the rotation about the z axis by a1 (bits).
void func_8008729C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const float angle = float_arg(ctx, 1);
    const float s = sine(rdram, ctx, angle), c = cosine(rdram, ctx, angle);
    set_rotation_rows(rdram, ctx, record, {{{c, s, 0}, {flipped(s), c, 0}, {0, 0, 1}}});
}

// Replaces the rotation of record a0 with rows a1, a2, a3 (neither normalised nor made
// orthogonal). A general record keeps its scale and shear: M := S·R with the new R. A row may be
// the record's own rotation row of the same index.
void func_80087334_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const Mat3 rows = load_rows(rdram, ctx);
    const std::uint32_t k = kind(rdram, record);
    if (k >= identity_kind && k <= rigid_kind) {
        store_mat3(rdram, record + rotation, rows);
        matrix_from_rotation(rdram, record);
        set_kind(rdram, record, rigid_kind);
        return;
    }
    const Mat3 s = scale_rows(rdram, ctx, record);
    store_mat3(rdram, record + rotation, rows);
    store_mat3(rdram, record + matrix, s * rows);
}

// The scale-and-shear rows S = M·Rᵀ of record a0 into a1, a2, a3: unit rows below the general
// kind. The out rows are written before the record is read, so they must not overlap it.
void func_800879B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const Mat3 unit = unit_rows();
    for (int i = 0; i < 3; ++i) store_vec3(rdram, arg(ctx, 1 + i), unit.row[i]);
    if (kind(rdram, record) < general_kind) return;
    const Mat3 m = load_mat3(rdram, record + matrix);
    const Mat3 rt = transpose(load_mat3(rdram, record + rotation));
    const Mat3 s = m * rt;
    for (int i = 0; i < 3; ++i) store_vec3(rdram, arg(ctx, 1 + i), s.row[i]);
}

// Replaces the scale and shear of record a0 with rows a1, a2, a3. When every diagonal element is
// within the game's tolerance of 1 the record becomes rigid and the off-diagonal elements are
// dropped; otherwise it becomes general.
void func_8008767C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const Mat3 rows = load_rows(rdram, ctx);
    const double tolerance = quarn::load_f64(rdram, 0x800CC640u);
    bool unit = true;
    for (int i = 0; i < 3; ++i) {
        const float d = std::fabs(rows.at(i, i) - 1.0f);
        unit = unit && tolerance > static_cast<double>(d);
    }
    if (unit) {
        matrix_from_rotation(rdram, record);
        set_kind(rdram, record, rigid_kind);
        return;
    }
    const std::uint32_t k = kind(rdram, record);
    if (k == identity_kind || k == translation_kind) {
        store_mat3(rdram, record + matrix, rows);
    } else {
        store_mat3(rdram, record + matrix, rows * load_mat3(rdram, record + rotation));
    }
    set_kind(rdram, record, general_kind);
}

// M := R scaled by a1 (bits); the record becomes general, also for the factor 1.
void func_80087BF8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const float factor = float_arg(ctx, 1);
    const Mat3 r = load_mat3(rdram, record + rotation);
    Mat3 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.row[i][j] = r.at(i, j) * factor;
    }
    store_mat3(rdram, record + matrix, m);
    set_kind(rdram, record, general_kind);
}
