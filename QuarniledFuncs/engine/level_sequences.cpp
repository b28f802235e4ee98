// The fixed sequences of the engine's big moments: the engine start-up and the level start, and
// the loop's small services: the sentinel check, the end of a frame, the input-action update, the
// collision step pair, the three tagged node lists and the motion parameter block. The order of
// each sequence matters: later calls read what earlier ones set.

#include "actors.h"
#include "memory.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <bit>
#include <cstdint>
#include <numbers>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t sentinels = 0x800C6EE8u;
constexpr std::uint32_t input_suspended = 0x800E5DA0u;
constexpr std::uint32_t tagged_lists[] = {0x800E5BB4u, 0x800E5BC0u, 0x800E5BCCu};
using actors::respawn_transforms;
constexpr std::uint32_t threshold = 48;
constexpr std::uint32_t bad_sentinel = 21;
constexpr std::uint32_t frame_not_finished = 43;

void report(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    engine::clear_report(rdram, ctx);
    engine::report(rdram, ctx, threshold, quarn::load_u8(rdram, engine_module), code);
}

void write_back(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t tag) { call_game(rdram, ctx, func_80088A80, tag); }

std::uint32_t player_node(const std::uint8_t* rdram) {
    const std::uint32_t entry = quarn::load_u32(rdram, player_record);
    return entry == 0 ? 0 : quarn::load_u32(rdram, entry + 4);
}

void store_f32(std::uint8_t* rdram, std::uint32_t address, float value) {
    quarn::store_u32(rdram, address, std::bit_cast<std::uint32_t>(value));
}

} // namespace

// Engine start-up, once from the game initialisation: the order fixes the module numbers.
void func_80029230_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, engine_module) == 0xFF)
        quarn::store_u8(rdram, engine_module, static_cast<std::uint8_t>(call_game(rdram, ctx, func_80082960)));
    func_800414D8(rdram, ctx);
    quarn::store_u32(rdram, engine_state, 1);
    for (const GameFunction f : {func_8008AAF0, func_80084D90, func_800A54FC, func_80087F30, func_800891A0,
                                 func_800854B0, func_8004346C, func_8002F520, func_80040A6C})
        f(rdram, ctx);
    call_game(rdram, ctx, func_800FBF30, 1);
    call_game(rdram, ctx, func_800FBF3C, 1);
    for (const GameFunction f : {func_800FA760, func_80041450, func_80085500, func_8009E3B0, func_8009E404})
        f(rdram, ctx);
}

// Level start: the load, the set-up passes and, on a restart, the checkpoint restore.
void func_80028CA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80040D3C, 0, 1);
    func_8006D530(rdram, ctx);
    const std::uint32_t name = call_game(rdram, ctx, func_80040B8C);
    const std::uint32_t number = call_game(rdram, ctx, func_80040B98);
    call_game(rdram, ctx, func_800FADC8, name, number);
    func_8003F71C(rdram, ctx);
    func_800403E8(rdram, ctx);
    func_8002A7A8(rdram, ctx);
    func_8002D5B0(rdram, ctx);
    write_back(rdram, ctx, 2);
    func_80028D9C(rdram, ctx);
    if (quarn::load_u32(rdram, engine_state) == 5) {
        bool restored = false;
        if (call_game(rdram, ctx, func_8003E2D0) != 0) {
            write_back(rdram, ctx, 8);
            restored = true;
        }
        if (call_game(rdram, ctx, func_8003E294) != 0) {
            write_back(rdram, ctx, 4);
            func_8002A818(rdram, ctx);
        } else if (restored) {
            func_8002A818(rdram, ctx);
        }
    }
    func_800FA03C(rdram, ctx);
    func_8002AA18(rdram, ctx);
}

// Level exit steps: the state-7 entry and the end of every level load.
void func_80028D9C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, game_frame_counter, 0);
    quarn::store_u8(rdram, world_frozen, 0);
    quarn::store_u8(rdram, skip_visual, 0);
    func_80041CCC(rdram, ctx);
    call_game(rdram, ctx, func_80029134, quarn::load_u32(rdram, zone_root));
    call_game(rdram, ctx, func_8002D650, 1);
    const std::uint32_t state = quarn::load_u32(rdram, engine_state);
    const std::uint32_t player = player_node(rdram);
    if (state != 3 && state != 5) {
        write_back(rdram, ctx, 32);
        // A level left with a player runs the exit pass over the scene; one without a player
        // starts over as a restart does.
        if (player != 0) {
            func_8002AD8C(rdram, ctx);
            func_80085014(rdram, ctx);
        } else {
            func_80028FF4(rdram, ctx);
        }
        // A respawn placement has now been used by the exit pass: the saved copies take back
        // what they held before it, kept meanwhile in the respawn transforms, so the placement
        // moves the actors once and a later restore finds their own saved places.
        if (quarn::load_u8(rdram, respawn_set) != 0) {
            const std::uint32_t placed[] = {player_node(rdram), quarn::load_u32(rdram, second_actor)};
            for (std::size_t i = 0; i < 2; ++i) {
                const std::uint32_t saved = actors::saved_local_transform(rdram, ctx, placed[i]);
                if (saved != 0)
                    actors::copy_block(rdram, saved, respawn_transforms[i], quarniled::TransformRecord::size);
            }
        }
        quarn::store_u8(rdram, respawn_set, 0);
        quarn::store_u32(rdram, current_zone, 0);
        quarn::store_u8(rdram, fog_light_byte, 0);
        func_800984A0(rdram, ctx);
    }
    if (player != 0) call_game(rdram, ctx, func_80027A04, player);
    if (state == 7 && quarn::load_u8(rdram, sound_enabled) != 0) {
        const std::uint32_t music = call_game(rdram, ctx, func_8002A008, 0);
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, 0);
        call_game(rdram, ctx, func_800AD8D0, 0xFFFFFFFFu, quarn::load_u32(rdram, silent_group_b), music, 0);
    }
}

// Level restart: the player back at the level's start, sounds and effects stopped, the actors
// reset.
void func_80028FF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8008E7DC, 0, 0);
    func_80041CCC(rdram, ctx);
    call_game(rdram, ctx, func_800ADC08, quarn::load_u32(rdram, actor_sounds));
    for (const std::uint32_t t : respawn_transforms) call_game(rdram, ctx, func_80085598, t);
    quarn::store_u8(rdram, respawn_set, 0);
    func_8004028C(rdram, ctx);
    func_80027AF4(rdram, ctx);
    write_back(rdram, ctx, 16);
    func_8002AA18(rdram, ctx);
    quarn::store_u8(rdram, 0x800C8D64u, 0);
    if (quarn::load_u8(rdram, attract_flag) == 1) {
        if (const std::uint32_t player = player_node(rdram); player != 0) {
            call_game(rdram, ctx, func_8009FDC0,
                      quarn::load_u32(rdram, player + SceneNode::world_transform) + TransformRecord::translation);
            call_game(rdram, ctx, func_800AA748, player);
            call_game(rdram, ctx, func_80075058, player);
        }
        call_game(rdram, ctx, func_8004A150, quarn::load_u32(rdram, second_actor));
    }
    call_game(rdram, ctx, func_80029134, quarn::load_u32(rdram, zone_root));
    call_game(rdram, ctx, func_8002D650, 1);
    func_800984A0(rdram, ctx);
    if (quarn::load_u8(rdram, sound_enabled) != 0)
        call_game(rdram, ctx, func_80029FF4, quarn::load_u32(rdram, 0x800EFC5Cu), 0);
    func_800BB210(rdram, ctx);
    quarn::store_u8(rdram, fog_light_byte, 0);
    func_800A9F3C(rdram, ctx);
    quarn::store_u32(rdram, current_zone, 0);
    quarn::store_u32(rdram, loop_depth, 0);
    func_80085014(rdram, ctx);
    func_8002D0C4(rdram, ctx);
    func_800BBBC8(rdram, ctx);
}

// The six sentinel words must hold 1 to 6; the first that does not stops the game.
void func_80029180_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < 6; ++i) {
        if (quarn::load_u32(rdram, sentinels + 4 * i) != i + 1) return report(rdram, ctx, bad_sentinel);
    }
}

// The end of a frame in a level.
void func_80027B98_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80091B18, overlay_context);
    func_8003DC70(rdram, ctx);
    func_8002D8A4(rdram, ctx);
    if (call_game(rdram, ctx, func_8008E5B8, 0, 0) == 0) report(rdram, ctx, frame_not_finished);
}

void func_80029658_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u32(rdram, input_suspended) != 0) return;
    func_80082E5C(rdram, ctx);
    func_80029650(rdram, ctx);
}

void func_80029650_body(std::uint8_t*, CpuContext*) {}

// a0 = collision step table: shape kinds 0 and 1 step through these two routines.
void func_8002883C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t table = arg(ctx, 0);
    quarn::store_u32(rdram, table, 0x800721B8u);
    quarn::store_u32(rdram, table + 4, 0x80073400u);
}

void func_8002B080_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t i = 0; i < 36; i += 4) quarn::store_u32(rdram, tagged_lists[0] + i, 0);
}

// a0 = tag: unlinks every element with that tag from the three lists (the elements stay).
void func_8002B18C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t tag = arg(ctx, 0) & 0xFF;
    for (const std::uint32_t header : tagged_lists) {
        for (std::uint32_t e = quarn::load_u32(rdram, header); e != 0;) {
            const std::uint32_t next = quarn::load_u32(rdram, e);
            if (quarn::load_u8(rdram, e + 0x10) == tag) {
                const std::uint32_t previous = quarn::load_u32(rdram, e + 4);
                quarn::store_u32(rdram, previous != 0 ? previous : header, next);
                quarn::store_u32(rdram, next != 0 ? next + 4 : header + 4, previous);
                quarn::store_u32(rdram, header + 8, quarn::load_u32(rdram, header + 8) - 1);
            }
            e = next;
        }
    }
}

// a0 = index: the payload of that element of the third list, or 0.
void func_8002B150_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t e = quarn::load_u32(rdram, tagged_lists[2]);
    for (std::uint32_t i = arg(ctx, 0); e != 0 && i > 0; --i) e = quarn::load_u32(rdram, e);
    set_result(ctx, e != 0 ? quarn::load_u32(rdram, e + 0x0C) : 0);
}

// Resets the motion parameter block.
void func_80030680_body(std::uint8_t* rdram, CpuContext*) {
    constexpr float quarter = std::numbers::pi_v<float> / 4;
    const struct {
        std::uint32_t address;
        float value;
    } floats[] = {{0x800EFC68u, 0.35f},
                  {0x800EFC6Cu, 0.35f},
                  {0x800EFC70u, 0.1f},
                  {0x800EFC74u, 0.1f},
                  {0x800EFC78u, quarter},
                  {0x800EFC7Cu, quarter},
                  {0x800EFC80u, 0.4f},
                  {0x800EFC84u, 0.4f},
                  {0x800EFC88u, 0.005f},
                  {0x800EFC8Cu, 0.01f},
                  {0x800EFC90u, 0.01f},
                  {0x800EFC94u, quarter},
                  {0x800EFC98u, std::numbers::pi_v<float> / 16},
                  {0x800EFC9Cu, 0.5f},
                  {0x800EFCA0u, 0.05f},
                  {0x800EFCA4u, 5.0f},
                  {0x800EFCB4u, 3.0f},
                  {0x800EFCB8u, 10.0f},
                  {0x800EFCBCu, 1.5f},
                  {0x800EFCC0u, 3.0f},
                  {0x800EFCC4u, 3.0f},
                  {0x800EFCCCu, 4.0f},
                  {0x800EFCD0u, 10.0f},
                  {0x800EFCD4u, 1.0f},
                  {0x800EFCD8u, std::numbers::pi_v<float> / 8},
                  {0x800EFCDCu, 1.0f},
                  {0x800EFCE0u, 1.0f}};
    for (const auto& f : floats) store_f32(rdram, f.address, f.value);
    const struct {
        std::uint32_t address;
        std::uint16_t value;
    } halves[] = {{0x800EFCA8u, 3},  {0x800EFCAAu, 1},  {0x800EFCACu, 4}, {0x800EFCAEu, 20},
                  {0x800EFCB0u, 60}, {0x800EFCB2u, 60}, {0x800EFCE4u, 0}};
    for (const auto& h : halves) quarn::store_u16(rdram, h.address, h.value);
    quarn::store_u32(rdram, 0x800EFCC8u, 0);
}
