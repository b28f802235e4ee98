// View slots: the two views whose cameras follow an actor. The actors' motion states name the
// view they drive and the camera width they want; once per frame each driving actor's
// orientation and position become its camera's view transform.

#include "actors.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t slot_table_word = 0x800E5FC4u;
constexpr std::uint32_t slot_size = 16;
constexpr std::uint32_t camera_kind = 103;
constexpr float camera_width = 1.5f, camera_ratio = 0.75f;

std::uint32_t slot_record(const std::uint8_t* rdram, std::uint32_t slot) {
    return slot == 1 || slot == 2 ? word(rdram, slot_table_word) + slot_size * (slot - 1) : 0;
}

std::uint32_t motion_of(const std::uint8_t* rdram, std::uint32_t n) {
    return word(rdram, actor_of(rdram, n) + ActorData::motion);
}

// The block the per-frame check reads: the previous frame's once this cycle's snapshot is taken.
std::uint32_t checked_block(const std::uint8_t* rdram, std::uint32_t motion) {
    return word(rdram,
                motion + ((byte(rdram, motion + MotionRecord::cycle_flags) & quarniled::motion_record::snapshot_done)
                              ? MotionRecord::previous
                              : MotionRecord::current));
}

} // namespace

namespace quarniled::actors {
// Width and ratio of a camera, as float bits in a1 and a2.
void set_camera_width(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t camera, float width, float ratio) {
    call_game(rdram, ctx, func_8009A2E8, camera, std::bit_cast<std::uint32_t>(width),
              std::bit_cast<std::uint32_t>(ratio));
}
} // namespace quarniled::actors

namespace {
void set_width(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t camera, float width, float ratio) {
    set_camera_width(rdram, ctx, camera, width, ratio);
}

} // namespace

void func_8002D4A0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, slot_record(rdram, arg(ctx, 0))); }

void func_8002D4D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, word(rdram, call_game(rdram, ctx, func_8002D4A0, arg(ctx, 0))));
}

void func_8002D4F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 1);
    const std::uint32_t s = call_game(rdram, ctx, func_8002D4A0, arg(ctx, 0));
    set_word(rdram, s, n);
    set_byte(rdram, s + 0x0C, 1);
}

// Resets both slots and gives each to the last active actor that names it.
void func_8002D524_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t slot = 1; slot <= 2; ++slot) {
        const std::uint32_t s = slot_record(rdram, slot);
        set_word(rdram, s + 4, 0);
        set_byte(rdram, s + 0x0C, 0);
    }
    for (std::uint32_t link = word(rdram, active_actors); link != 0; link = word(rdram, link + 4)) {
        const std::uint32_t n = word(rdram, link);
        const std::uint32_t initial = word(rdram, motion_of(rdram, n) + MotionRecord::initial);
        const std::uint32_t view = word(rdram, initial + MotionStateBlock::view_slot);
        if (byte(rdram, initial + MotionStateBlock::view_flag) != 0 && view != 0)
            call_game(rdram, ctx, func_8002D4F4, view, n);
    }
}

void func_8002D5B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, slot_table_word, call_game(rdram, ctx, func_8002F578, 2 * slot_size));
    func_8002D524(rdram, ctx);
    for (std::uint32_t slot = 1; slot <= 2; ++slot) {
        const std::uint32_t s = slot_record(rdram, slot);
        call_game(rdram, ctx, func_80099610, s + 8, camera_kind);
        set_width(rdram, ctx, word(rdram, s + 8), camera_width, camera_ratio);
    }
    func_80030680(rdram, ctx);
}

void func_8002D62C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    set_result(ctx, is_actor(rdram, n) && word(rdram, actor_of(rdram, n) + ActorData::motion) != 0 ? 1 : 0);
}

// The slot's camera from its driving actor's world transform.
void func_8002D650_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = call_game(rdram, ctx, func_8002D4A0, arg(ctx, 0));
    const std::uint32_t n = word(rdram, s), camera = word(rdram, s + 8);
    // A slot that no actor drives keeps its camera (the level exit steps update slot 1 whether
    // or not a level gave it a driver).
    if (n == 0) return;
    const std::uint32_t world = word(rdram, n + SceneNode::world_transform);
    StackFrame frame(rdram, ctx, 0xA8);
    const std::uint32_t rows = frame.at(0x18), copy = frame.at(0x40), width_ratio = frame.at(0x98);
    call_game(rdram, ctx, func_80087614, world, rows, rows + 12, rows + 24);
    copy_block(rdram, copy, world, TransformRecord::size);
    for (std::uint32_t k = 0; k < 12; k += 4)
        quarn::store_f32(rdram, rows + 12 + k, -quarn::load_f32(rdram, rows + 12 + k));
    call_game(rdram, ctx, func_80087334, copy, rows, rows + 24, rows + 12);
    call_game(rdram, ctx, func_800858F0, copy, copy);
    call_game(rdram, ctx, func_8009A29C, camera, copy);
    call_game(rdram, ctx, func_8009A308, camera, width_ratio, width_ratio + 4);
    const float width = quarn::load_f32(rdram, width_ratio), ratio = quarn::load_f32(rdram, width_ratio + 4);
    const std::uint32_t motion = motion_of(rdram, n);
    float wanted =
        quarn::load_f32(rdram, word(rdram, motion + MotionRecord::previous) + MotionStateBlock::camera_width);
    if (wanted == 0.0f)
        wanted = quarn::load_f32(rdram, word(rdram, motion + MotionRecord::current) + MotionStateBlock::camera_width);
    if (wanted != width) {
        set_width(rdram, ctx, camera, wanted, ratio);
        call_game(rdram, ctx, func_8009A31C, 0, 0, camera);
        call_game(rdram, ctx, func_8009989C, 0, 0, camera);
    } else {
        call_game(rdram, ctx, func_8009A31C, 0, 0, camera);
    }
}

// Per-frame pass: the whole-tree walk from each actor that names a view, then slot 2 and slot 1.
void func_8002D7DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t link = word(rdram, active_actors); link != 0; link = word(rdram, link + 4)) {
        const std::uint32_t n = word(rdram, link);
        const std::uint32_t block = checked_block(rdram, motion_of(rdram, n));
        const std::uint32_t view = word(rdram, block + MotionStateBlock::view_slot);
        if (byte(rdram, block + MotionStateBlock::view_flag) != 0 || view != 0)
            call_game(rdram, ctx, func_80027450, n, view != 0 ? 1 : 0);
    }
    for (std::uint32_t slot = 2; slot >= 1; --slot)
        if (byte(rdram, slot_record(rdram, slot) + 0x0C) != 0) call_game(rdram, ctx, func_8002D650, slot);
}

void func_8002D8A4_body(std::uint8_t*, CpuContext*) {}
