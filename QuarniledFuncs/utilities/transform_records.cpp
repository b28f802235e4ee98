// Accessors of the transform record: translation, rotation rows, matrix rows and the largest
// scale. The copying accessors move words, so float bit patterns pass unchanged.

#include "transform.h"

using namespace quarniled::geometry;
using namespace quarniled::transform;

// Sets the translation of record a0 from vector a1; an identity record becomes a translation.
void func_80087D18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    copy_vec3(rdram, record + translation, arg(ctx, 1));
    if (kind(rdram, record) == identity_kind) set_kind(rdram, record, translation_kind);
}

// Translation of record a0 into vector a1.
void func_80087D4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vec3(rdram, arg(ctx, 1), arg(ctx, 0) + translation);
}

// Rotation rows 0, 1, 2 of record a0 into vectors a1, a2, a3.
void func_80087614_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    for (int i = 0; i < 3; ++i) copy_vec3(rdram, arg(ctx, 1 + i), row_address(record, rotation, i));
}

// Rotation row 2 of record a0 into vector a1.
void func_800875F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_vec3(rdram, arg(ctx, 1), row_address(arg(ctx, 0), rotation, 2));
}

// The game addresses of record a0's rotation rows, written to the words at a1, a2, a3.
void func_80087660_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    for (int i = 0; i < 3; ++i) {
        quarn::store_u32(rdram, arg(ctx, 1 + i), row_address(record, rotation, i));
    }
}

// Matrix rows 0, 1, 2 of record a0 into vectors a1, a2, a3.
void func_80087C78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    for (int i = 0; i < 3; ++i) copy_vec3(rdram, arg(ctx, 1 + i), row_address(record, matrix, i));
}

// Matrix rows of record a0 from vectors a1, a2, a3; the record becomes general even for unit
// rows, and its rotation is not touched.
void func_80087CC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    for (int i = 0; i < 3; ++i) copy_vec3(rdram, row_address(record, matrix, i), arg(ctx, 1 + i));
    set_kind(rdram, record, general_kind);
}

// f0 = the largest scale of record a0: 1.0 below the general kind, otherwise the length of the
// longest matrix row.
void func_80087D68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if (kind(rdram, record) < general_kind) return quarn::set_fpr_f32(ctx, 0, 1.0f);
    const Mat3 m = load_mat3(rdram, record + matrix);
    float squared[3];
    for (int i = 0; i < 3; ++i)
        squared[i] = (m.at(i, 0) * m.at(i, 0) + m.at(i, 1) * m.at(i, 1)) + m.at(i, 2) * m.at(i, 2);
    float largest = squared[0] < squared[1] ? squared[1] : squared[0];
    largest = largest < squared[2] ? squared[2] : largest;
    quarn::set_fpr_f32(ctx, 0, game_sqrt(rdram, ctx, largest));
}
