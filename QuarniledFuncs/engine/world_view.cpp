// The world view: one display mode with its viewport block and the world camera, an overlay
// camera, parameter changes of a view, the scene drawing mask, showing and hiding subtrees, and
// one frame of the world view drawn in a fixed order.

#include "actors.h"

#include <bit>
#include <numbers>

#include "quarniled/globals.h"
#include "quarniled/viewport_block.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t view_record = 0x800E5EF0u;
using quarniled::ViewportBlock;
constexpr std::uint32_t world_camera = 0x800E5FC0u, overlay_camera = 0x800E5E78u;
constexpr std::uint32_t camera_kind = 103;
constexpr std::uint32_t bad_view = 40, bad_frame_start = 42;
constexpr std::uint32_t hidden = 0x880;

std::uint32_t mode_of(const std::uint8_t* rdram) {
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(half(rdram, view_mode_half))));
}
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::uint32_t attached_camera(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t view) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    set_word(rdram, out, 0);
    call_game(rdram, ctx, func_8009A388, 0, view, out);
    return word(rdram, out);
}

} // namespace

void func_800410D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, world_camera, 0);
    call_game(rdram, ctx, func_800410FC, 0);
    func_800413CC(rdram, ctx);
}

// a0 = display mode: its viewport from the world view's block, with the world camera. The view
// created gets a mode of its own (the display's free slot), kept in the world view's halfword;
// the view record, the copy back and the camera all go to that view.
void func_800410FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t requested = arg(ctx, 0);
    // The whole frame, all of it drawn, not moved: the block's application derives the rest.
    for (const ParameterWord w : centred_view_words(100))
        set_word(rdram, screen_camera + w.offset, static_cast<std::uint32_t>(w.value));
    if (call_game(rdram, ctx, func_8008E218, requested, screen_camera, view_mode_half) == 0)
        flow_error(rdram, ctx, bad_view);
    const std::uint32_t mode = mode_of(rdram);
    if (call_game(rdram, ctx, func_8008E794, requested, mode, view_record) == 0) flow_error(rdram, ctx, bad_view);
    call_game(rdram, ctx, func_8008E3E8, 0, mode, screen_camera);
    if (word(rdram, world_camera) == 0) func_8004126C(rdram, ctx);
    call_game(rdram, ctx, func_8009989C, 0, mode, word(rdram, world_camera));
    call_game(rdram, ctx, func_8009A31C, 0, mode, word(rdram, world_camera));
}

void func_800413CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80099610, overlay_camera, camera_kind);
    set_camera_width(rdram, ctx, word(rdram, overlay_camera), 1.5f, 0.75f);
    call_game(rdram, ctx, func_8009A31C, 0, 0, word(rdram, overlay_camera));
}

// The default world camera: at (0, 0, 5) looking along the view axis, turned by pi about Z.
void func_8004126C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80099610, world_camera, camera_kind);
    const std::uint32_t camera = word(rdram, world_camera);
    set_camera_width(rdram, ctx, camera, 1.5f, 0.75f);
    call_game(rdram, ctx, func_8009A208, camera, bits(0.1f), bits(1000.0f));
    StackFrame frame(rdram, ctx, 0xD0);
    const std::uint32_t t = frame.at(0x18), turn = frame.at(0x70), v = frame.at(0xC8) - 0x0C;
    call_game(rdram, ctx, func_8009A250, camera, t);
    quarn::store_f32(rdram, v, 0.0f);
    quarn::store_f32(rdram, v + 4, 0.0f);
    quarn::store_f32(rdram, v + 8, 5.0f);
    call_game(rdram, ctx, func_80087D18, t, v);
    quarn::set_fpr_f32(ctx, 12, std::numbers::pi_v<float> / 2);
    call_game(rdram, ctx, func_80087204, t, bits(std::numbers::pi_v<float> / 2));
    call_game(rdram, ctx, func_80085598, turn);
    quarn::set_fpr_f32(ctx, 12, std::numbers::pi_v<float>);
    call_game(rdram, ctx, func_8008729C, turn, bits(std::numbers::pi_v<float>));
    call_game(rdram, ctx, func_80086144, t, t, turn);
    call_game(rdram, ctx, func_80085EBC, t);
    call_game(rdram, ctx, func_8009A29C, camera, t);
}

void func_800413A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8009A31C, 0, 0, word(rdram, overlay_camera));
}

// Rebuilds the projections of view 0 and of the world view's mode with their cameras.
void func_80041060_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (const std::uint32_t view : {0u, mode_of(rdram)}) {
        const std::uint32_t camera = attached_camera(rdram, ctx, view);
        if (camera != 0) call_game(rdram, ctx, func_8009989C, 0, view, camera);
    }
}

// a0 = view, a1 = parameter group; the group's values in a2, a3 and the stack words from sp+16.
void func_80040EA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t view = arg(ctx, 0), kind = arg(ctx, 1), p2 = arg(ctx, 2), p3 = arg(ctx, 3);
    std::uint32_t more[6];
    for (int i = 0; i < 6; ++i) more[i] = stack_arg(rdram, ctx, 4 + i);
    const std::uint32_t mode = view == 1 ? 0 : mode_of(rdram);
    const std::uint32_t camera = attached_camera(rdram, ctx, mode);
    if (camera == 0) return;
    StackFrame frame(rdram, ctx, 0x88);
    const std::uint32_t copy = frame.at(0x18);
    call_game(rdram, ctx, func_8008E3E8, 0, mode, copy);
    switch (kind) {
    case 1:
        set_word(rdram, copy + ViewportBlock::size_x, p2);
        set_word(rdram, copy + ViewportBlock::size_y, p3);
        break;
    case 2:
        set_word(rdram, copy + ViewportBlock::part_left, more[0]);
        set_word(rdram, copy + ViewportBlock::part_right, more[2]);
        set_word(rdram, copy + ViewportBlock::part_top, more[1]);
        set_word(rdram, copy + ViewportBlock::part_bottom, more[3]);
        break;
    case 3:
        set_word(rdram, copy + ViewportBlock::offset_x, more[4]);
        set_word(rdram, copy + ViewportBlock::offset_y, more[5]);
        break;
    case 4: {
        const auto scaled = [&](std::uint32_t offset, std::uint32_t factor) {
            const auto product = static_cast<std::int32_t>(word(rdram, copy + offset) * factor);
            return static_cast<std::uint32_t>(product / 1000);
        };
        set_word(rdram, copy + ViewportBlock::offset_x, scaled(ViewportBlock::frame_width, more[4]));
        set_word(rdram, copy + ViewportBlock::offset_y, scaled(ViewportBlock::frame_height, more[5]));
        break;
    }
    default: break;
    }
    call_game(rdram, ctx, func_8008E6B0, 0, mode, copy);
    call_game(rdram, ctx, func_8009989C, 0, mode, camera);
}

void func_80040D3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80040D68, draw_mask, arg(ctx, 0), arg(ctx, 1));
}

// a0 = mask word, a1 = kind, a2 = on (a byte).
void func_80040D68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0), kind = arg(ctx, 1), on = arg(ctx, 2) & 0xFF;
    std::uint32_t mask = word(rdram, address);
    const auto set_when_on = [&](std::uint32_t bit) { mask = on == 1 ? mask | bit : mask & ~bit; };
    const auto clear_when_on = [&](std::uint32_t bit) { mask = on != 0 ? mask & ~bit : mask | bit; };
    switch (kind) {
    case 0: mask = on == 1 ? 0xFFFFFFFFu : 0; break;
    case 1: set_when_on(0x2); break;
    case 2: set_when_on(0x1); break;
    case 3: clear_when_on(0x8000); break;
    case 4: set_when_on(0x1000); break;
    case 5: clear_when_on(0x4); break;
    case 6: clear_when_on(0x400000); break;
    default: return;
    }
    set_word(rdram, address, mask);
}

// Shows (a1 = 1) or hides (a1 = 0) a subtree, children before their parent.
void func_80040C70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), show = arg(ctx, 1);
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling))
        call_game(rdram, ctx, func_80040C70, c, show);
    const std::uint32_t type = word(rdram, n + SceneNode::kind);
    if ((type & 6) == 0 || show > 1) return;
    const auto apply = [&](std::uint32_t address) {
        const std::uint32_t flags = word(rdram, address);
        set_word(rdram, address, show == 1 ? flags & ~hidden : flags | hidden);
    };
    apply(n + SceneNode::draw_flags);
    if (type == quarniled::scene_node::actor_kind)
        apply(record_of(rdram, actor_of(rdram, n)) + BehaviourStateRecord::draw_flags);
}

// One frame of the world view.
void func_8003DC70_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_80091B10(rdram, ctx);
    {
        StackFrame frame(rdram, ctx, 0x40);
        if (call_game(rdram, ctx, func_8008E46C, 0, mode_of(rdram), screen_camera, frame.at(0x18)) == 0)
            flow_error(rdram, ctx, bad_frame_start);
    }
    call_game(rdram, ctx, func_80089810, screen_camera, 0);
    call_game(rdram, ctx, func_80094D88, overlay_context);
    set_byte(rdram, debug_drawing, 1);
    call_game(rdram, ctx, func_800A8DDC, screen_camera, word(rdram, draw_mask));
    set_byte(rdram, debug_drawing, 0);
    call_game(rdram, ctx, func_800BC53C, overlay_context);
    if (call_game(rdram, ctx, func_8009F5FC, 0) == 0) call_game(rdram, ctx, func_800959D8, overlay_context);
    call_game(rdram, ctx, func_80094FD8, overlay_context);
    set_byte(rdram, debug_drawing, 1);
    call_game(rdram, ctx, func_80091B18, screen_camera);
    set_byte(rdram, debug_drawing, 0);
}

// Run at every level start: sets the world drawing's word 0x800C9560 to 1; v0 = 1.
void func_800A59B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, 0x800C9560u, 1);
    set_result(ctx, 1);
}
