// Display actions: the video mode and its filter, the stored screen position, the scene drawing
// parameters, an actor's visual record and draw node, a byte of a graphics record, and the
// placement of an actor as a screen-space drawing root.

#include "query_calls.h"
#include "quarniled/globals.h"
#include "quarniled/viewport_block.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using quarn::load_u32;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

// The world view's width in the 640 x 480 frame, which its block's application derives.
constexpr std::uint32_t screen_scale = screen_camera + quarniled::ViewportBlock::frame_width;
constexpr std::uint32_t second_flag_bit = 0x20000;

// The camera attached to the world view: the one its view record names (0 while it has none).
std::uint32_t world_view_camera(const std::uint8_t* rdram) {
    const std::uint32_t record = load_u32(rdram, screen_camera + quarniled::ViewportBlock::view_record);
    return record != 0 ? load_u32(rdram, record + quarniled::ViewRecord::camera) : 0;
}

void set_node_flag(std::uint8_t* rdram, std::uint32_t node, bool on) {
    const std::uint32_t f = load_u32(rdram, node + SceneNode::flags);
    store_u32(rdram, node + SceneNode::flags, on ? (f | second_flag_bit) : (f & ~second_flag_bit));
}

// Places the acting actor at a screen position (249) or at a point as a scaled screen element (250).
// The screen position is mapped through the world view's camera: the block at `screen_camera`
// is the world view's viewport block, not a camera, so its camera is the one its view record
// names. Without one the point is the origin, as the mapping gives for a camera never projected.
void place_on_screen(LocalCall& c, std::uint32_t a) {
    std::uint8_t* rdram = c.rdram;
    CpuContext* ctx = c.ctx;
    const std::uint32_t holder = actor_word(rdram, a, ActorData::dynamics);
    call_game(rdram, ctx, func_800A9FCC, a);
    call_game(rdram, ctx, func_800366D0, a);
    const std::uint32_t t = load_u32(rdram, a + 0x24);
    const std::uint32_t x = c.word_operand(0), y = c.word_operand(1), z = c.word_operand(2);
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t q = frame.at(0x18);
    if (c.n == 249) {
        auto thousandth = [](std::uint32_t w) {
            return std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<std::int32_t>(w)) / 1000.0f);
        };
        if (const std::uint32_t camera = world_view_camera(rdram); camera != 0) {
            frame.set_stack_arg(4, thousandth(z));
            call_game(rdram, ctx, func_8009A004, camera, q, thousandth(x), thousandth(y));
        } else {
            quarniled::geometry::store_vec3(rdram, q, {0, 0, 0});
        }
    } else {
        store_u32(rdram, q, x);
        store_u32(rdram, q + 4, y);
        store_u32(rdram, q + 8, z);
    }
    call_game(rdram, ctx, func_80087D18, t, q);
    if (c.n == 250) {
        store_u32(rdram, t, 4);
        const float f =
            static_cast<float>(load_u32(rdram, screen_scale)) / static_cast<float>(quarniled::ViewportBlock::frame_x);
        quarn::store_f32(rdram, t + 0x34, f);
        quarn::store_f32(rdram, t + 0x54, f);
    }
    if (holder != 0) call_game(rdram, ctx, func_80074F30, call_game(rdram, ctx, func_80032F44, holder), a, q);
    call_game(rdram, ctx, func_800AA748, a);
}

} // namespace

// Operand on: the 400 x 300 video mode, or 300 x 224.
void func_8005DEF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    call_game(rdram, ctx, c.word_operand(0) != 0 ? func_80040854 : func_80040884);
    c.finish();
}

void func_8005DF3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    call_game(rdram, ctx, func_80090FB0, c.word_operand(0));
    c.finish();
}

// Operand on: the video filter, in the 300-wide mode only.
void func_8005E0E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const bool on = c.word_operand(0) != 0;
    if (load_u32(rdram, frame_width) == 300) {
        quarn::store_u8(rdram, picture_filter, on ? 1 : 0);
        call_game(rdram, ctx, func_800962BC);
    }
    c.finish();
}

void func_8005E148_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 1);
    call_game(rdram, ctx, func_80095C2C);
    set_result(ctx, first);
}

// 238, operands h, d, s: the visual's draw node detached (d) or moved under the object's draw
// object, with the second flag s.
void func_8005E8E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    if (c.n != 238) return c.finish();
    const std::uint32_t x = c.node_operand(0);
    const std::uint32_t d = c.word_operand(1) & 0xFF, s = c.word_operand(2) & 0xFF;
    const std::uint32_t v = actor_word(rdram, x, ActorData::visual);
    if (x == 0 || v == 0) return c.finish();
    std::uint32_t detached = 1;
    if (d == 0) {
        const std::uint32_t draw = call_game(rdram, ctx, func_80036730, x);
        set_node_flag(rdram, x, s != 0);
        if (draw != 0) {
            const std::uint32_t node = call_game(rdram, ctx, func_80033700, v);
            call_game(rdram, ctx, func_800A6B3C, node);
            call_game(rdram, ctx, func_800A6BBC, draw, node);
        }
        detached = 0;
    } else {
        call_game(rdram, ctx, func_800A6B3C, call_game(rdram, ctx, func_80033700, v));
        set_node_flag(rdram, x, s != 0);
    }
    call_game(rdram, ctx, func_80033904, v, detached);
    call_game(rdram, ctx, func_80033914, v, s);
    c.finish();
}

// 239, operands p, c: the byte at p becomes c, for an address inside RDRAM only.
void func_8005EA50_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t p = c.word_operand(0);
    if (c.n != 239) return c.finish();
    const std::uint32_t b = c.word_operand(1) & 0xFF;
    if (committed(p)) call_game(rdram, ctx, func_80091060, p, b);
    c.finish();
}

// 240 to 242: the mode and parameters of the acting actor's visual record; others reset them.
void func_8005EBA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t a = c.action_target();
    const std::uint32_t v = actor_word(rdram, a, ActorData::visual);
    std::uint32_t p[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    switch (c.n) {
    case 240: p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 0; break;
    case 241: p[0] = 1, p[1] = c.word_operand(0) & 0xFF, p[2] = 0, p[3] = 0; break;
    case 242:
        p[0] = 2;
        for (int i = 0; i < 3; ++i) p[1 + i] = c.word_operand(i) & 0xFF;
        break;
    default: break;
    }
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_arg(4, p[3]);
    call_game(rdram, ctx, func_800344C0, v, p[0], p[1], p[2]);
    c.finish();
}

// 249 to 252: the acting actor as a screen-space drawing root.
void func_8005EDC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t a = c.action_target();
    switch (c.n) {
    case 249:
    case 250: place_on_screen(c, a); break;
    case 251: {
        call_game(rdram, ctx, func_800AA014, a);
        const std::uint32_t player = call_game(rdram, ctx, func_800297F8, call_game(rdram, ctx, func_80029800));
        const std::uint32_t draw = call_game(rdram, ctx, func_80036720, actor_word(rdram, player, ActorData::draw));
        call_game(rdram, ctx, func_80036728, actor_word(rdram, a, ActorData::draw), draw);
        call_game(rdram, ctx, func_80036590, draw, a);
        break;
    }
    case 252: call_game(rdram, ctx, func_800AA0A8, c.word_operand(0) != 0 ? 1 : 0); break;
    default: unserved(rdram, ctx); break;
    }
    c.finish();
}

// 274 saves the scene drawing parameters; others restore them.
void func_8005FB64_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 1);
    call_game(rdram, ctx, function_number(rdram, first) == 274 ? func_80099514 : func_80099590);
    set_result(ctx, first);
}
