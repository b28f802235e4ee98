// Root motion of the current clip: each frame's translation and rotation from the resident frame
// tables, and their accumulation over the frames an actor's clip covered since a given frame.

#include "clip.h"
#include "resource.h"
#include "quarniled/actor_records.h"

using quarniled::BehaviourStateRecord;

using namespace quarniled::data;
using namespace quarniled::data::clip;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::store_f32;

namespace {

constexpr std::uint32_t frame_entries = 0x800E3E48u, rotations = 0x800E3DFCu, translations = 0x800F6068u;
constexpr std::uint32_t entry_size = 10, entry_rotation = 0x00, entry_translation = 0x02;
constexpr std::uint32_t average_translation = 0x800CDB80u, composed_rotation = 0x800CDB8Cu;
constexpr std::uint32_t block_first_frame = 0x16, block_first_entry = 0x2C;

// The frame entry of frame f of clip data d, or 0 past the clip's end or for a clip without a
// resource. A frame beyond the end of the variant chain takes the variant the map already holds
// for the resource.
std::uint32_t frame_entry(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t f) {
    if (f >= load_u16(rdram, d + data::frame_count)) return 0;
    const std::uint32_t h = resource::frame_block(rdram, ctx, d, f);
    if (h == 0) return 0;
    const std::uint32_t index =
        (load_u16(rdram, h + block_first_entry) + (f - load_u16(rdram, h + block_first_frame))) & 0xFFFF;
    return load_u32(rdram, frame_entries) + entry_size * index;
}

std::uint32_t translation_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t f) {
    return call_game(rdram, ctx, func_8003C554, d, f & 0xFFFF);
}

// The current clip's clip data and current frame of a SceneNode's record.
struct Playing {
    std::uint32_t s, d, frame;
};
Playing playing(const std::uint8_t* rdram, std::uint32_t scene) {
    const std::uint32_t s = state_of(rdram, scene);
    return {s, clip_data_of(rdram, load_u32(rdram, s + BehaviourStateRecord::current)),
            load_u16(rdram, s + BehaviourStateRecord::frame)};
}

} // namespace

// a0 = clip data, a1 = frame: v0 = the frame's translation vector, or 0.
void func_8003C554_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t entry = frame_entry(rdram, ctx, arg(ctx, 0), arg(ctx, 1) & 0xFFFF);
    const std::uint32_t t = entry != 0 ? load_u16(rdram, entry + entry_translation) : resource::none;
    set_result(ctx, t != resource::none ? load_u32(rdram, translations) + 12 * t : 0);
}

// a0 = clip data, a1 = frame, a2 = 3x3 matrix: v0 = the matrix filled with the frame's rotation,
// or 0 with the matrix untouched.
void func_8003C600_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 2);
    const std::uint32_t entry = frame_entry(rdram, ctx, arg(ctx, 0), arg(ctx, 1) & 0xFFFF);
    const std::uint32_t r = entry != 0 ? load_u16(rdram, entry + entry_rotation) : resource::none;
    if (r == resource::none) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t quaternion = frame.at(0x10);
    call_game(rdram, ctx, func_80042644, quaternion, load_u32(rdram, rotations) + 8 * r);
    call_game(rdram, ctx, func_80042E14, out, quaternion);
    set_result(ctx, out);
}

// a0 = node, a1 = first frame F (signed halfword): v0 = the mean translation per frame over the
// frames F + 1 to the current one, per second, at 0x800CDB80; 0 without clip data.
void func_80039AC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t first = static_cast<std::int16_t>(arg(ctx, 1));
    const Playing p = playing(rdram, arg(ctx, 0));
    if (p.d == 0) return set_result(ctx, 0);
    float sum[3] = {0, 0, 0};
    auto add = [&](std::uint32_t v) {
        if (v == 0) return;
        for (std::uint32_t i = 0; i < 3; ++i) sum[i] += load_f32(rdram, v + 4 * i);
    };
    add(translation_of(rdram, ctx, p.d, p.frame));
    float divisor = 1.0f;
    for (std::int32_t g = first + 1; g < static_cast<std::int32_t>(p.frame); ++g) {
        divisor += 1.0f;
        add(translation_of(rdram, ctx, p.d, static_cast<std::uint32_t>(g)));
    }
    const float rate = static_cast<float>(quarn::load_u8(rdram, p.s + BehaviourStateRecord::rate));
    for (std::uint32_t i = 0; i < 3; ++i)
        store_f32(rdram, average_translation + 4 * i, sum[i] * (1.0f / divisor) * rate);
    set_result(ctx, average_translation);
}

// a0 = node, a1 = first frame F (signed halfword): v0 = 0x800CDB8C holding the product of the
// rotations of frames F + 1 to the current one (later frames on the left), or 0 when none of them
// has a rotation.
void func_80039C78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t first = static_cast<std::int16_t>(arg(ctx, 1));
    const Playing p = playing(rdram, arg(ctx, 0));
    if (p.d == 0) return set_result(ctx, 0);
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool found = false;
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t local = frame.at(0x10);
    for (std::int32_t g = first + 1; g <= static_cast<std::int32_t>(p.frame); ++g) {
        if (call_game(rdram, ctx, func_8003C600, p.d, static_cast<std::uint32_t>(g) & 0xFFFF, local) == 0) continue;
        float product[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float v = 0;
                for (int k = 0; k < 3; ++k)
                    v += load_f32(rdram, local + 4 * static_cast<std::uint32_t>(3 * i + k)) * m[3 * k + j];
                product[3 * i + j] = v;
            }
        for (int i = 0; i < 9; ++i) m[i] = product[i];
        found = true;
    }
    for (std::uint32_t i = 0; i < 9; ++i) store_f32(rdram, composed_rotation + 4 * i, m[i]);
    set_result(ctx, found ? composed_rotation : 0);
}
