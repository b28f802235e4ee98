// The markers an actor's light shows where it sits: a small geometric object built around the
// light's offset, a sphere for a point light and a two-point segment for a directional one.
// Each gets a material of its own, created through the game's material hook.
//
// Argument order: the light record's reset passes the point as the words x, y, z in a0, a1, a2
// and the size (float bits) as the stack argument at sp + 0x10, with a3 left unset; both builders
// read them so.

#include "records.h"

#include <bit>

using namespace quarniled::data;
using quarniled::stack_arg;

namespace {

constexpr std::uint32_t marker_material_flags = 2042;
constexpr float segment_length = 0.1f;

struct Marker {
    std::uint32_t object = 0, slot = 0;
};

// The object (`points` points, one element slot) with point 0 at the point of the arguments,
// stored in the frame's words; the frame's scratch vector holds the point.
struct MarkerFrame {
    MarkerFrame(std::uint8_t* rdram, CpuContext* ctx)
        : frame(rdram, ctx, 0x40), object_word(frame.at(0x18)), slot_word(frame.at(0x1C)),
          material_word(frame.at(0x20)), point(frame.at(0x24)) {}
    StackFrame frame;
    std::uint32_t object_word, slot_word, material_word, point;
};

std::uint32_t new_marker_object(std::uint8_t* rdram, CpuContext* ctx, const MarkerFrame& f, std::uint32_t points,
                                std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    call_game(rdram, ctx, func_8008B984, f.object_word, points, 1);
    const std::uint32_t object = quarn::load_u32(rdram, f.object_word);
    quarn::store_u32(rdram, f.point, x);
    quarn::store_u32(rdram, f.point + 4, y);
    quarn::store_u32(rdram, f.point + 8, z);
    call_game(rdram, ctx, func_8008B9E4, object, f.point, 0);
    return object;
}

// A new material with the marker flags behind the handle the material hook gives, linked into
// entry 0 of the element through `link_handle` and `link_material`.
void give_material(std::uint8_t* rdram, CpuContext* ctx, const MarkerFrame& f, const Marker& m,
                   GameFunction link_handle, GameFunction link_material) {
    const std::uint32_t handle = call_game(rdram, ctx, func_8009E0C0);
    call_game(rdram, ctx, func_80091B80, f.material_word);
    const std::uint32_t material = quarn::load_u32(rdram, f.material_word);
    call_game(rdram, ctx, func_8009E114, handle, material);
    call_game(rdram, ctx, func_80091C64, material, marker_material_flags);
    call_game(rdram, ctx, link_handle, m.object, m.slot, 0, handle);
    call_game(rdram, ctx, link_material, m.object, m.slot, 0, material);
}

} // namespace

// Sphere marker: x, y, z (float bits) in a0-a2, radius (float bits) at sp + 0x10; v0 = the
// finished GeometricObject with one point and a spheres element of one entry centred on it.
void func_800341F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t x = arg(ctx, 0), y = arg(ctx, 1), z = arg(ctx, 2), radius = stack_arg(rdram, ctx, 4);
    const MarkerFrame f(rdram, ctx);
    Marker m;
    m.object = new_marker_object(rdram, ctx, f, 1, x, y, z);
    call_game(rdram, ctx, func_8008A558, m.object, f.slot_word, 1, 0); // the creator reads no fourth word
    m.slot = quarn::load_u32(rdram, f.slot_word);
    call_game(rdram, ctx, func_8008A638, m.object, m.slot, 0, 0);
    call_game(rdram, ctx, func_8008A690, m.object, m.slot, 0, radius);
    give_material(rdram, ctx, f, m, func_8008A72C, func_8008A6E8);
    call_game(rdram, ctx, func_8008C318, m.object);
    set_result(ctx, m.object);
}

// Segment marker: as the sphere marker, with a second point 0.1 below the first in x and a
// type-9 element of one entry from point 1 to point 0 whose size is the stack argument.
void func_80034308_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t x = arg(ctx, 0), y = arg(ctx, 1), z = arg(ctx, 2), size = stack_arg(rdram, ctx, 4);
    const MarkerFrame f(rdram, ctx);
    Marker m;
    m.object = new_marker_object(rdram, ctx, f, 2, x, y, z);
    quarn::store_f32(rdram, f.point, std::bit_cast<float>(x) - segment_length);
    call_game(rdram, ctx, func_8008B9E4, m.object, f.point, 1);
    call_game(rdram, ctx, func_8008A910, m.object, f.slot_word, 1, 0); // the creator reads no fourth word
    m.slot = quarn::load_u32(rdram, f.slot_word);
    {
        StackFrame call_frame(rdram, ctx, 0x18);
        call_frame.set_stack_arg(4, 0);
        call_game(rdram, ctx, func_8008AA00, m.object, m.slot, 0, 1);
    }
    call_game(rdram, ctx, func_8008AA40, m.object, m.slot, 0, size);
    give_material(rdram, ctx, f, m, func_8008AAA0, func_8008AA64);
    call_game(rdram, ctx, func_8008C318, m.object);
    set_result(ctx, m.object);
}
