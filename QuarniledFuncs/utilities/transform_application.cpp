// Applying a transform record to points and vectors, inverting it, resetting it from the identity
// template and repairing the drift of its rotation. Every out vector or record may be the input
// itself: all inputs are read before anything is written.

#include "transform.h"

using namespace quarniled::geometry;
using namespace quarniled::transform;

namespace {

std::uint32_t template_address(const std::uint8_t* rdram) { return quarn::load_u32(rdram, identity_transform); }

Mat3 rotation_of(const std::uint8_t* rdram, std::uint32_t record) { return load_mat3(rdram, record + rotation); }
Mat3 matrix_of(const std::uint8_t* rdram, std::uint32_t record) { return load_mat3(rdram, record + matrix); }

// out := v·A, or a copy of v when no matrix applies (skipped when out is v).
void transform_vector(std::uint8_t* rdram, std::uint32_t out, std::uint32_t v, const Mat3* a) {
    if (a == nullptr) {
        if (out != v) copy_vec3(rdram, out, v);
        return;
    }
    store_vec3(rdram, out, load_vec3(rdram, v) * *a);
}

// The rigid inverse of `source` into `dest`: the transposed rotation and the translation taken
// back through it. Any scale is ignored.
void rigid_inverse(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t source) {
    const std::uint32_t k = kind(rdram, source);
    if (k == identity_kind) {
        // Inverting an identity in place leaves it as it is.
        if (dest != source) copy_record(rdram, dest, template_address(rdram));
        return;
    }
    const Vec3 t = load_vec3(rdram, source + translation);
    if (k == translation_kind) {
        store_vec3(rdram, dest + translation, -t);
        if (dest != source) {
            copy_words(rdram, dest + rotation, template_address(rdram) + rotation, 9);
            copy_words(rdram, dest + matrix, template_address(rdram) + rotation, 9);
            set_kind(rdram, dest, translation_kind);
        }
        return;
    }
    const Mat3 r = transpose(rotation_of(rdram, source));
    store_mat3(rdram, dest + rotation, r);
    store_mat3(rdram, dest + matrix, r);
    store_vec3(rdram, dest + translation, (-t) * r);
    set_kind(rdram, dest, rigid_kind);
}

// The inverse of a general matrix by its adjugate, in the game's order of operations. A singular
// matrix gives infinities or NaNs, which the game lets through.
Mat3 adjugate_inverse(const Mat3& s) {
    const float m0 = s.at(0, 0), m1 = s.at(0, 1), m2 = s.at(0, 2);
    const float m3 = s.at(1, 0), m4 = s.at(1, 1), m5 = s.at(1, 2);
    const float m6 = s.at(2, 0), m7 = s.at(2, 1), m8 = s.at(2, 2);
    const float c[9] = {
        m4 * m8 - m7 * m5, m2 * m7 - m8 * m1, m5 * m1 - m4 * m2, m6 * m5 - m8 * m3, m8 * m0 - m6 * m2,
        m3 * m2 - m5 * m0, m7 * m3 - m6 * m4, m6 * m1 - m0 * m7, m4 * m0 - m3 * m1,
    };
    const float det = (m0 * c[0] + m1 * c[3]) + m2 * c[6];
    const float r = 1.0f / det;
    Mat3 out;
    for (int i = 0; i < 9; ++i) out.row[i / 3][i % 3] = c[i] * r;
    return out;
}

// |v| by the game's sum (y·y + x·x) + z·z; a zero vector stays zero.
Vec3 normalised(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) {
    const float length = game_sqrt(rdram, ctx, (v.y * v.y + v.x * v.x) + v.z * v.z);
    if (length == 0.0f) return v;
    return (1.0f / length) * v;
}

} // namespace

// Allocates and fills the identity template and keeps its address. The allocation is not
// checked: the engine's initialisation runs with room in the current heap.
void func_80085500_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_arg(ctx, 0, record_size);
    func_8008AD94(rdram, ctx);
    const std::uint32_t t = result(ctx);
    set_kind(rdram, t, identity_kind);
    store_vec3(rdram, t + translation, {0, 0, 0});
    store_mat3(rdram, t + rotation, unit_rows());
    store_mat3(rdram, t + matrix, unit_rows());
    quarn::store_u32(rdram, identity_transform, t);
}

void func_8008558C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, template_address(rdram)); }

// Resets record a0 to the identity template.
void func_80085598_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_words(rdram, arg(ctx, 0), template_address(rdram), record_size / 4);
}

// Point a2 through record a1 into a0: p·M + t (the rotation alone for a rigid record).
void func_800855E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), record = arg(ctx, 1), p = arg(ctx, 2);
    const std::uint32_t k = kind(rdram, record);
    if (k <= identity_kind) return transform_vector(rdram, out, p, nullptr);
    const Vec3 t = load_vec3(rdram, record + translation);
    if (k == translation_kind) {
        transform_vector(rdram, out, p, nullptr);
    } else {
        const Mat3 a = k == rigid_kind ? rotation_of(rdram, record) : matrix_of(rdram, record);
        transform_vector(rdram, out, p, &a);
    }
    store_vec3(rdram, out, load_vec3(rdram, out) + t);
}

// Direction a2 through record a1 into a0: v·M, no translation.
void func_8008573C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), record = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t k = kind(rdram, record);
    if (k < rigid_kind) return transform_vector(rdram, out, v, nullptr);
    const Mat3 a = k == rigid_kind ? rotation_of(rdram, record) : matrix_of(rdram, record);
    transform_vector(rdram, out, v, &a);
}

// Vector a2 rotated by record a1 into a0: v·R, ignoring scale and translation.
void func_80085820_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), record = arg(ctx, 1), v = arg(ctx, 2);
    if (kind(rdram, record) < rigid_kind) return transform_vector(rdram, out, v, nullptr);
    const Mat3 r = rotation_of(rdram, record);
    transform_vector(rdram, out, v, &r);
}

// Rigid inverse of record a1 into a0. A general record is inverted as if rigid (kind 3 result).
void func_800858F0_body(std::uint8_t* rdram, CpuContext* ctx) { rigid_inverse(rdram, arg(ctx, 0), arg(ctx, 1)); }

// Inverse of record a1 into a0: rigid below the general kind, otherwise by the matrix's adjugate,
// with the rotation transposed beside it.
void func_80085B84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0), source = arg(ctx, 1);
    if (kind(rdram, source) < general_kind) return rigid_inverse(rdram, dest, source);
    const Vec3 t = load_vec3(rdram, source + translation);
    const Mat3 r = transpose(rotation_of(rdram, source));
    const Mat3 m = adjugate_inverse(matrix_of(rdram, source));
    store_mat3(rdram, dest + rotation, r);
    store_mat3(rdram, dest + matrix, m);
    store_vec3(rdram, dest + translation, (-t) * m);
    set_kind(rdram, dest, general_kind);
}

// Re-orthonormalises the rotation of record a0: the second row is rebuilt from the third and the
// first, both normalised, and the third rebuilt from them. The record becomes rigid (M := R):
// any scale is dropped. Nothing happens below the rigid kind.
void func_80085EBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if (kind(rdram, record) < rigid_kind) return;
    Mat3 r = rotation_of(rdram, record);
    Vec3 u = r.row[0];
    const Vec3 w = r.row[2];
    Vec3 v{u.z * w.y - u.y * w.z, u.x * w.z - u.z * w.x, u.y * w.x - u.x * w.y};
    u = normalised(rdram, ctx, u);
    v = normalised(rdram, ctx, v);
    r.row[0] = u;
    r.row[1] = v;
    r.row[2] = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    store_mat3(rdram, record + rotation, r);
    store_mat3(rdram, record + matrix, r);
    set_kind(rdram, record, rigid_kind);
}
