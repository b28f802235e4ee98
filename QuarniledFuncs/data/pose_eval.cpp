// Pose evaluation from a clip resource: for a frame, the key in force on every track and the
// factor towards the next key, and one channel's local transform built from the two keys
// (rotation by spherical interpolation, uniform or per-axis scale, corrected translation).

#include "resource.h"

#include "../script/rotation_values.h"
#include "../utilities/record_lanes.h"
#include "quarniled/native_callees.h"
#include "quarniled/word_runs.h"
#include "quarniled/scene_node.h"

#include <bit>
#include <cmath>

using quarniled::SceneNode;
using namespace quarniled::data;
using namespace quarniled::data::resource;
using quarn::load_f32;
using quarn::load_f64;
using quarn::load_s16;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u8;
using quarniled::stack_arg;

namespace {

constexpr std::uint32_t track_size = 16, track_channel = 0x02, track_vector = 0x04, track_first_key = 0x08;
constexpr std::uint32_t key_size = 36, key_position = 0x00, key_length = 0x0C, key_frame = 0x10, key_flags = 0x12,
                        key_rotation = 0x14, key_scale_rotation = 0x16, key_scale = 0x18, key_offset = 0x1A,
                        key_angle = 0x1C, key_scale_angle = 0x1E, key_easing = 0x22;
constexpr std::uint32_t channel_size = 20, channel_idle = 0x10;
constexpr std::uint32_t header_wrap_span = 0x0E;
constexpr std::uint32_t evaluated = 0x12;

enum KeyFlag : std::uint32_t {
    own_rotation = 0x01,
    own_scale_rotation = 0x02,
    no_scale_a = 0x04,
    own_translation = 0x08,
    no_rotation = 0x10,
    no_scale_rotation = 0x20,
    no_scale_b = 0x40,
    last_key = 0x80,
    wraps = 0x200,
};

constexpr std::uint32_t quaternion_a = 0x800CDFC0u, quaternion_b = 0x800CDFD0u, quaternion_t = 0x800CDFE0u,
                        scale_matrix = 0x800CDFF0u, composed = 0x800CE014u, scale_vector = 0x800CE038u;
constexpr std::uint32_t uniform_own = 0x800CAD80u, uniform_matrix = 0x800CAD88u, uniform_blend = 0x800CAD90u;

std::uint32_t section(const std::uint8_t* rdram, int k) { return load_u32(rdram, section_globals[k]); }
std::uint32_t vector_at(const std::uint8_t* rdram, std::uint32_t index) { return section(rdram, 1) + 12 * index; }
std::uint32_t rotation_at(const std::uint8_t* rdram, std::uint32_t index) { return section(rdram, 2) + 8 * index; }
std::uint32_t key_at(const std::uint8_t* rdram, std::uint32_t table_index) {
    return section(rdram, 9) + key_size * load_u16(rdram, section(rdram, 8) + 2 * (table_index & 0xFFFF));
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The rotation matrix at `out` of packed rotation `index`, or of the slerp from `index` to `to`
// by t over `angle`.
void rotation_matrix(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t out, std::uint32_t index) {
    call_game(rdram, ctx, func_80042644, quaternion_a, rotation_at(rdram, index));
    call_game(rdram, ctx, func_80042E14, out, quaternion_a);
}
void blended_matrix(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t out, std::uint32_t from, std::uint32_t to,
                    float t, std::uint32_t angle) {
    call_game(rdram, ctx, func_80042644, quaternion_a, rotation_at(rdram, from));
    call_game(rdram, ctx, func_80042644, quaternion_b, rotation_at(rdram, to));
    {
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, angle);
        call_game(rdram, ctx, func_80042FB8, quaternion_t, quaternion_a, quaternion_b, bits(t));
    }
    call_game(rdram, ctx, func_80042E14, out, quaternion_t);
}

void set_identity(std::uint8_t* rdram, std::uint32_t m) {
    for (std::uint32_t i = 0; i < 9; ++i) store_f32(rdram, m + 4 * i, (i % 4) == 0 ? 1.0f : 0.0f);
}
void copy_matrix(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from) {
    for (std::uint32_t i = 0; i < 9; ++i) store_f32(rdram, to + 4 * i, load_f32(rdram, from + 4 * i));
}

// Whether scale (x, y, z) is the same on all three axes within the double at `threshold`.
bool uniform(const std::uint8_t* rdram, float x, float y, float z, std::uint32_t threshold) {
    const double limit = load_f64(rdram, threshold);
    return static_cast<double>(std::fabs(x - y)) < limit && static_cast<double>(std::fabs(x - z)) < limit;
}
bool uniform(const std::uint8_t* rdram, std::uint32_t s, std::uint32_t threshold) {
    return uniform(rdram, load_f32(rdram, s), load_f32(rdram, s + 4), load_f32(rdram, s + 8), threshold);
}

// ---- the direct path ----
//
// While every routine the channel's calls would reach holds its own body, the channel is
// computed in registers and each word those routines would leave in memory is written once, with
// the value the last of them leaves there: the frame's locals, the outgoing stacked angle, the
// quaternion, matrix and vector scratch words in the game's globals, and the record. A word written
// twice on the way needs only its last value because nothing reads it in between: every reader
// is one of the skipped bodies, and no other thread reads these scratch words while a pose is
// evaluated. The clip's tables, the keys and the record are taken to lie apart from the scratch
// words and the stack frame, as the game places them. The record reset is called through its slot
// as always; the direct path starts after it.

using quarniled::NativeCallees;
namespace rot = quarniled::rotation;

const NativeCallees& channel_callees() {
    static const NativeCallees callees{
        {0x80042644u, func_80042644_body}, {0x80042E14u, func_80042E14_body}, {0x80042FB8u, func_80042FB8_body},
        {0x80087334u, func_80087334_body}, {0x80042F64u, func_80042F64_body}, {0x80087BF8u, func_80087BF8_body},
        {0x80087C78u, func_80087C78_body}, {0x80042A2Cu, func_80042A2C_body}, {0x80042C5Cu, func_80042C5C_body},
        {0x800429B0u, func_800429B0_body}, {0x80042AA8u, func_80042AA8_body}, {0x80087CC4u, func_80087CC4_body},
        {0x8004291Cu, func_8004291C_body}, {0x80087D18u, func_80087D18_body},
    };
    return callees;
}

constexpr std::uint32_t record_kind = 0x00, record_translation = 0x04, record_rotation = 0x10, record_matrix = 0x34;
constexpr std::uint32_t identity_kind = 1, translation_kind = 2, rigid_kind = 3, general_kind = 4;

namespace lanes = quarniled::lanes;
namespace record_lanes = quarniled::record_lanes;
using lanes::F4;
using lanes::Rows3;
using lanes::splat;

// t·(b − a) + a, as the vector blend forms it.
[[gnu::always_inline]] inline F4 lerp(F4 a, F4 b, float t) { return splat(t) * (b - a) + a; }

// Row i of a·b: (ai0·b0 + ai1·b1) + ai2·b2, the order of the game's products.
[[gnu::always_inline]] inline F4 row_times(F4 a, const Rows3& b) {
    return (lanes::splat<0>(a) * b.row[0] + lanes::splat<1>(a) * b.row[1]) + lanes::splat<2>(a) * b.row[2];
}

// The matrix of q; `last` when no later matrix replaces the products in the game's globals.
[[gnu::always_inline]] inline Rows3 matrix_of(std::uint8_t* rdram, F4 q, bool last) {
    const rot::QuatMatrix m = rot::quaternion_matrix(q);
    if (last) lanes::store_rows(rdram, rot::quaternion_products, m.products);
    return m.rows;
}
// The matrix of the packed rotation at `in`, its quaternion left in the globals when `last`.
[[gnu::always_inline]] inline Rows3 rotation_rows(std::uint8_t* rdram, std::uint32_t in, bool last) {
    const F4 a = rot::packed_quaternion(rdram, in);
    if (last) lanes::store4(rdram, quaternion_a, a);
    return matrix_of(rdram, a, last);
}
// The matrix of the blend from the packed rotation at `from` to the one at `to`: `last_unpacked`
// when no later rotation replaces the first quaternion and the products, `last_blend` when no
// later blend replaces the second, the stacked angle, the end quaternion and the blend.
[[gnu::always_inline]] inline Rows3 blended_rows(std::uint8_t* rdram, std::uint32_t from, std::uint32_t to, float t,
                                                 std::uint32_t angle, std::uint32_t stacked_at, bool last_unpacked,
                                                 bool last_blend) {
    const F4 a = rot::packed_quaternion(rdram, from), b = rot::packed_quaternion(rdram, to);
    const rot::Slerp s = rot::slerp(rdram, a, b, t, static_cast<std::int16_t>(angle));
    if (last_unpacked) lanes::store4(rdram, quaternion_a, a);
    if (last_blend) {
        lanes::store4(rdram, quaternion_b, b);
        quarn::store_u32(rdram, stacked_at, angle);
        lanes::store4(rdram, rot::scratch_quaternion, s.scratch);
        lanes::store4(rdram, quaternion_t, s.out);
    }
    return matrix_of(rdram, s.out, last_unpacked);
}

// The channel from keys k and n after the record reset, or false (nothing written) when a callee
// was replaced or the reset left a record kind the direct path does not cover. Which routines the
// calls would reach follows from the flags and t alone, so each word is written as soon as its
// last value is known; the record's words go last, all together, in the pieces the composition
// reads them in (record_lanes.h). The keys' fields, the table addresses and the vectors are read
// before the first write, so no write through RDRAM makes the compiler read them again.
bool direct_channel(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t k, std::uint32_t n, std::uint32_t track,
                    std::uint32_t x, float t, std::uint32_t frame_sp) {
    if (!channel_callees().hold()) return false;
    std::uint32_t kind = load_u32(rdram, x + record_kind);
    if (kind < identity_kind || kind > rigid_kind) return false;

    const std::uint32_t flags = load_u16(rdram, k + key_flags);
    const bool at_key = t == 0.0f;
    const std::uint32_t r_at = frame_sp + 0x20, s_at = frame_sp + 0x48, v_at = frame_sp + 0x6C,
                        corrected_at = frame_sp + 0x10;
    const std::uint32_t stacked_angle = frame_sp - 0x18 + 0x10;
    const std::uint32_t t_bits = bits(t);

    const bool blend_rotation = !at_key && (flags & own_rotation) == 0;
    const bool rotated = blend_rotation || (flags & no_rotation) == 0;
    const bool no_scale =
        (flags & (no_scale_a | no_scale_b)) == (no_scale_a | no_scale_b) || (at_key && (flags & no_scale_b) != 0);
    const bool blend_scale = !no_scale && !at_key && (flags & own_scale_rotation) == 0;
    const bool scale_rotated = blend_scale || (!no_scale && (flags & no_scale_rotation) == 0);
    const bool own_offset = at_key || (flags & own_translation) != 0;

    // The clip's words, before anything is written.
    const std::uint32_t vectors = section(rdram, 1), rotations = section(rdram, 2);
    const auto rotation_of = [&](std::uint32_t key, std::uint32_t field) {
        return rotations + 8 * std::uint32_t{load_u16(rdram, key + field)};
    };
    const auto vector_of = [&](std::uint32_t key, std::uint32_t field) {
        return vectors + 12 * std::uint32_t{load_u16(rdram, key + field)};
    };
    const std::uint32_t k_rotation = rotation_of(k, key_rotation), n_rotation = rotation_of(n, key_rotation);
    const std::uint32_t k_scale_rotation = rotation_of(k, key_scale_rotation),
                        n_scale_rotation = rotation_of(n, key_scale_rotation);
    const std::uint32_t rotation_angle = load_u16(rdram, k + key_angle),
                        scale_angle = load_u16(rdram, k + key_scale_angle);
    // Only the words the calls would read: an index the flags leave unused may point anywhere.
    const std::uint32_t to_scale = vector_of(n, key_scale);
    F4 from_scale_vector = _mm_setzero_ps(), to_scale_vector = _mm_setzero_ps();
    if (!no_scale) {
        from_scale_vector = lanes::load3(rdram, vector_of(k, key_scale));
        to_scale_vector = lanes::load3(rdram, to_scale);
    }
    F4 offset = _mm_setzero_ps(), position = offset, from_position = offset, to_position = offset;
    float length = 0.0f;
    if (own_offset) {
        length = load_f32(rdram, k + key_length);
        offset = lanes::load3(rdram, vector_of(k, key_offset));
    } else {
        position = lanes::load3(rdram, vector_of(track, track_vector));
        from_position = lanes::load3(rdram, k + key_position);
        to_position = lanes::load3(rdram, n + key_position);
    }

    // a2 and a3 as the last calls leave them: copied whole, as what a call left there is no
    // argument of this routine (under the call check it is a clobbered register).
    std::uint64_t a2 = ctx->gpr[reg::a2], a3 = ctx->gpr[reg::a3];

    Rows3 r = lanes::identity_rows();
    if (blend_rotation) {
        r = blended_rows(rdram, k_rotation, n_rotation, t, rotation_angle, stacked_angle, !scale_rotated, !blend_scale);
    } else if (rotated) {
        r = rotation_rows(rdram, k_rotation, !scale_rotated);
    }
    lanes::store_rows(rdram, r_at, r);
    if (rotated) {
        kind = rigid_kind;
        a2 = quarn::sign_extend(r_at + 12), a3 = quarn::sign_extend(r_at + 24);
    }

    Rows3 s = r;
    if (!no_scale) {
        const F4 sv = lerp(from_scale_vector, to_scale_vector, t);
        const float sv0 = lanes::lane<0>(sv), sv1 = lanes::lane<1>(sv), sv2 = lanes::lane<2>(sv);
        lanes::store3(rdram, scale_vector, sv);
        a2 = quarn::sign_extend(to_scale), a3 = quarn::sign_extend(t_bits);
        Rows3 sm{};
        std::uint32_t threshold = uniform_own;
        if (blend_scale) {
            sm = blended_rows(rdram, k_scale_rotation, n_scale_rotation, t, scale_angle, stacked_angle, true, true);
            a2 = quarn::sign_extend(quaternion_b), a3 = quarn::sign_extend(t_bits);
            threshold = uniform_blend;
        } else if (scale_rotated) {
            sm = rotation_rows(rdram, k_scale_rotation, true);
            threshold = uniform_matrix;
        }
        if (scale_rotated) lanes::store_rows(rdram, scale_matrix, sm);
        const bool is_uniform = uniform(rdram, sv0, sv1, sv2, threshold);
        if (is_uniform) {
            const Rows3 base = rotated ? r : lanes::load_rows_words(rdram, x + record_rotation);
            const F4 f = lanes::splat<0>(sv);
            for (int i = 0; i < 3; ++i) s.row[i] = base.row[i] * f;
        } else if (!scale_rotated) {
            s.row[0] = lanes::splat<0>(sv) * r.row[0];
            s.row[1] = lanes::splat<1>(sv) * r.row[1];
            s.row[2] = lanes::splat<2>(sv) * r.row[2];
        } else {
            // sm·diag(sv)·smᵀ: symmetric, the last diagonal element from the trace.
            Rows3 scratch;
            for (int i = 0; i < 3; ++i) scratch.row[i] = sv * sm.row[i];
            const Rows3 columns = lanes::transposed(sm);
            const auto dots = [&](F4 row) {
                return (lanes::splat<1>(row) * columns.row[1] + lanes::splat<0>(row) * columns.row[0]) +
                       lanes::splat<2>(row) * columns.row[2];
            };
            const F4 c0 = dots(scratch.row[0]), c1 = dots(scratch.row[1]);
            const float last = (((sv0 + sv1) + sv2) - lanes::lane<0>(c0)) - lanes::lane<1>(c1);
            const Rows3 c{{c0, lanes::with_lane0(c1, lanes::splat<1>(c0)),
                           lanes::pick<0, 2, 0, 0>(lanes::pick<2, 2, 2, 2>(c0, c1), splat(last))}};
            lanes::store_rows(rdram, rot::scratch_matrix, scratch);
            lanes::store_rows(rdram, composed, c);
            for (int i = 0; i < 3; ++i) s.row[i] = row_times(r.row[i], c);
        }
        kind = general_kind;
        a2 = quarn::sign_extend(s_at + 12), a3 = quarn::sign_extend(s_at + 24);
    }
    lanes::store_rows(rdram, s_at, s);

    F4 v;
    if (own_offset) {
        v = splat(length) * offset;
    } else {
        const F4 corrected = (lanes::splat<1>(position) * s.row[1] + lanes::splat<0>(position) * s.row[0]) +
                             lanes::splat<2>(position) * s.row[2];
        lanes::store3(rdram, corrected_at, corrected);
        v = lerp(from_position, to_position, t) - corrected;
        a2 = quarn::sign_extend(n + key_position), a3 = quarn::sign_extend(t_bits);
    }
    if (kind == identity_kind) kind = translation_kind;
    lanes::store3(rdram, v_at, v);
    if (rotated && record_lanes::whole(x)) {
        record_lanes::store(rdram, x, kind, v, r, s); // s is r without a scale
    } else {
        if (rotated) lanes::store_rows(rdram, x + record_rotation, r);
        if (rotated || !no_scale) lanes::store_rows(rdram, x + record_matrix, s); // r without a scale
        lanes::store3(rdram, x + record_translation, v);
        quarn::store_u32(rdram, x + record_kind, kind);
    }
    set_arg(ctx, 0, x);
    set_arg(ctx, 1, v_at);
    ctx->gpr[reg::a2] = a2;
    ctx->gpr[reg::a3] = a3;
    return true;
}

} // namespace

// a0 = key, a1 = following key, a2 = track, a3 = local TransformRecord, sixth argument the factor
// t (float bits): the channel's local transform from the two keys.
void func_8003B430_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t k = arg(ctx, 0), n = arg(ctx, 1), track = arg(ctx, 2), x = arg(ctx, 3);
    const float t = std::bit_cast<float>(stack_arg(rdram, ctx, 5));
    const std::uint32_t flags = load_u16(rdram, k + key_flags);
    const bool at_key = t == 0.0f;

    StackFrame frame(rdram, ctx, 0x78);
    const std::uint32_t r = frame.at(0x20), s = frame.at(0x48), v = frame.at(0x6C);
    call_game(rdram, ctx, func_80085598, x);
    if (direct_channel(rdram, ctx, k, n, track, x, t, frame.at(0))) return;
    set_identity(rdram, r);
    set_identity(rdram, s);

    // Rotation.
    bool rotated = false;
    if (at_key || (flags & own_rotation) != 0) {
        if ((flags & no_rotation) == 0) {
            rotation_matrix(rdram, ctx, r, load_u16(rdram, k + key_rotation));
            rotated = true;
        }
    } else {
        blended_matrix(rdram, ctx, r, load_u16(rdram, k + key_rotation), load_u16(rdram, n + key_rotation), t,
                       load_u16(rdram, k + key_angle));
        rotated = true;
    }
    if (rotated) call_game(rdram, ctx, func_80087334, x, r, r + 12, r + 24);

    // Scale.
    const bool no_scale =
        (flags & (no_scale_a | no_scale_b)) == (no_scale_a | no_scale_b) || (at_key && (flags & no_scale_b) != 0);
    if (no_scale) {
        copy_matrix(rdram, s, r);
    } else {
        call_game(rdram, ctx, func_80042F64, scale_vector, vector_at(rdram, load_u16(rdram, k + key_scale)),
                  vector_at(rdram, load_u16(rdram, n + key_scale)), bits(t));
        bool is_uniform = false, per_row = false;
        if (at_key || (flags & own_scale_rotation) != 0) {
            if ((flags & no_scale_rotation) == 0) {
                rotation_matrix(rdram, ctx, scale_matrix, load_u16(rdram, k + key_scale_rotation));
                is_uniform = uniform(rdram, scale_vector, uniform_matrix);
            } else {
                is_uniform = uniform(rdram, scale_vector, uniform_own);
                per_row = !is_uniform;
            }
        } else {
            blended_matrix(rdram, ctx, scale_matrix, load_u16(rdram, k + key_scale_rotation),
                           load_u16(rdram, n + key_scale_rotation), t, load_u16(rdram, k + key_scale_angle));
            is_uniform = uniform(rdram, scale_vector, uniform_blend);
        }
        if (is_uniform) {
            call_game(rdram, ctx, func_80087BF8, x, load_u32(rdram, scale_vector));
            call_game(rdram, ctx, func_80087C78, x, s, s + 12, s + 24);
        } else {
            if (per_row) {
                call_game(rdram, ctx, func_80042A2C, s, r, scale_vector);
            } else {
                call_game(rdram, ctx, func_80042C5C, composed, scale_matrix, scale_vector);
                call_game(rdram, ctx, func_80042AA8, s, composed, r);
            }
            call_game(rdram, ctx, func_80087CC4, x, s, s + 12, s + 24);
        }
    }

    // Translation.
    if (at_key || (flags & own_translation) != 0) {
        const float length = load_f32(rdram, k + key_length);
        const std::uint32_t offset = vector_at(rdram, load_u16(rdram, k + key_offset));
        for (std::uint32_t i = 0; i < 3; ++i) store_f32(rdram, v + 4 * i, length * load_f32(rdram, offset + 4 * i));
    } else {
        const std::uint32_t corrected = frame.at(0x10);
        call_game(rdram, ctx, func_8004291C, corrected, s, vector_at(rdram, load_u16(rdram, track + track_vector)));
        call_game(rdram, ctx, func_80042F64, v, k + key_position, n + key_position, bits(t));
        for (std::uint32_t i = 0; i < 3; ++i)
            store_f32(rdram, v + 4 * i, load_f32(rdram, v + 4 * i) - load_f32(rdram, corrected + 4 * i));
    }
    call_game(rdram, ctx, func_80087D18, x, v);
}

// a0 = first, a1 = state, a2 = clip data, a3 = frame, fifth the channel table, sixth force (byte):
// poses every driven channel for the frame. v0 = 1 when the state was already evaluated and force
// is 0, else 0.
void func_8003C2C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 1), d = arg(ctx, 2), frame = arg(ctx, 3) & 0xFFFF;
    const std::uint32_t channels = stack_arg(rdram, ctx, 4);
    const bool force = (stack_arg(rdram, ctx, 5) & 0xFF) != 0;
    // The frame's block comes in first, by the working copy's own contract (clip data, frame), the
    // one the channel evaluation calls it with; the first argument is not needed here.
    call_game(rdram, ctx, func_8003BFE4, d, frame);
    if (!force && load_u8(rdram, state + evaluated) != 0) return set_result(ctx, 1);
    store_u8(rdram, state + evaluated, 1);
    pose_tracks(rdram, ctx, d, frame, channels);
    set_result(ctx, 0);
}

void quarniled::data::resource::pose_tracks(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t frame,
                                            std::uint32_t channels, std::uint32_t table_size) {
    frame &= 0xFFFF;
    const std::uint32_t h = frame_block(rdram, ctx, d, frame);
    if (h == 0) return;
    const std::uint32_t o = (frame - load_u16(rdram, h + header::first_frame)) & 0xFFFF;
    const std::uint32_t tracks = load_u16(rdram, h + header::tracks);
    const std::uint32_t first_track = section(rdram, 6) + track_size * load_u16(rdram, h + header::s6_start);

    StackFrame call_frame(rdram, ctx, 0x20);
    for (std::uint32_t i = 0; i < tracks; ++i) {
        const std::uint32_t track = first_track + track_size * i;
        const std::uint32_t channel = load_u16(rdram, track + track_channel);
        if (channel == none || channel >= table_size) continue;
        const std::uint32_t entry = channels + channel_size * channel;
        if (load_u8(rdram, entry + channel_idle) != 0) continue;
        const std::uint32_t key_index = load_u16(rdram, track + track_first_key);
        const std::uint32_t k = key_at(rdram, key_index + o);
        const std::uint32_t flags = load_u16(rdram, k + key_flags);
        const std::int32_t k_frame = load_u16(rdram, k + key_frame);
        std::uint32_t n = k;
        float t = 0.0f;
        if ((flags & last_key) != 0) {
            if ((flags & wraps) != 0) {
                n = key_at(rdram, key_index);
                const std::int32_t span = static_cast<std::int32_t>(load_u16(rdram, h + header_wrap_span)) - k_frame +
                                          load_u16(rdram, n + key_frame);
                t = static_cast<float>(static_cast<std::int32_t>(frame) - k_frame) / static_cast<float>(span);
            }
        } else {
            n = k + key_size;
            const std::int32_t n_frame = load_u16(rdram, n + key_frame);
            if (n_frame != k_frame)
                t = static_cast<float>(static_cast<std::int32_t>(frame) - k_frame) /
                    static_cast<float>(n_frame - k_frame);
        }
        if (load_s16(rdram, k + key_easing) != 0 && t != 0.0f) {
            const float e = static_cast<float>(load_s16(rdram, n + key_easing)) * 0.00012207031f;
            t = t * (t * e + 1.0f - e);
        }
        const std::uint32_t node = load_u32(rdram, entry);
        if (node == 0) continue;
        call_frame.set_stack_arg(4, 0);
        call_frame.set_stack_arg(5, bits(t));
        call_game(rdram, ctx, func_8003B430, k, n, track, load_u32(rdram, node + SceneNode::local_transform));
    }
}
