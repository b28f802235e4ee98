// Pose evaluation from a clip resource: for a frame, the key in force on every track and the
// factor towards the next key, and one channel's local transform built from the two keys
// (rotation by spherical interpolation, uniform or per-axis scale, corrected translation).

#include "resource.h"

#include <bit>
#include <cmath>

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

// Whether scale vector s is the same on all three axes within the double at `threshold`.
bool uniform(const std::uint8_t* rdram, std::uint32_t s, std::uint32_t threshold) {
    const double limit = load_f64(rdram, threshold);
    const float x = load_f32(rdram, s), y = load_f32(rdram, s + 4), z = load_f32(rdram, s + 8);
    return static_cast<double>(std::fabs(x - y)) < limit && static_cast<double>(std::fabs(x - z)) < limit;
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
        call_game(rdram, ctx, func_8003B430, k, n, track, load_u32(rdram, node + 0x20));
    }
}
