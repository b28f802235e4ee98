// The option settings that travel in every save file's header (language, sound output, music
// and effects volume, video mode, picture filter, screen position), the volume settings, and
// the 192-byte checkpoint buffer of the packed game state.

#include "game_functions.h"
#include "quarniled/calls.h"

#include <cstdint>

using namespace quarniled;

namespace {

constexpr std::uint32_t language = 0x800E6A20u;       // byte
constexpr std::uint32_t text_set_count = 0x800E4FF4u; // halfword: descriptors of the text sets
constexpr std::uint32_t music_player = 0x800E7408u, effects_player = 0x800F6344u;
constexpr std::uint32_t music_volume = 0x800EA3A0u, effects_volume = 0x800EA39Cu, kept_option = 0x800EA394u;
constexpr std::uint32_t screen_width = 0x8001A110u;
constexpr std::uint32_t memory_size = 0x80000318u;
constexpr std::uint32_t picture_filter = 0x800C8DBAu;
constexpr std::uint32_t screen_position = 0x800C8DBCu; // four bytes
constexpr std::uint32_t option_10 = 0x800E6A1Cu, option_10_mark = 0x800E6A1Du;
constexpr std::uint32_t checkpoint_flag = 0x800C70B0u, checkpoint = 0x800C70B1u, checkpoint_size = 192;
constexpr std::uint8_t checkpoint_valid = 0, checkpoint_empty = 255;
constexpr float effects_scale = 1.27f;

std::uint8_t byte(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }
std::uint32_t clamp_volume(std::uint32_t v) { return v >= 128 ? 127 : v; }

} // namespace

// a0 = music volume (0-127, more gives 127).
void func_8003E160_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = clamp_volume(arg(ctx, 0));
    quarn::store_u32(rdram, music_volume, v);
    call_game(rdram, ctx, func_800AE374, quarn::load_u32(rdram, music_player), v);
}

// a0 = effects volume (0-127, more gives 127); the effects player takes it as 0-100.
void func_8003E1A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = clamp_volume(arg(ctx, 0));
    quarn::store_u32(rdram, effects_volume, v);
    const auto scaled = static_cast<std::uint32_t>(static_cast<float>(v) / effects_scale);
    call_game(rdram, ctx, func_800AE374, quarn::load_u32(rdram, effects_player), scaled);
}

void func_8003E154_body(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u32(rdram, kept_option, arg(ctx, 0)); }

// Re-applies the kept settings.
void func_8003E118_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8003E154, quarn::load_u32(rdram, kept_option));
    call_game(rdram, ctx, func_8003E160, quarn::load_u32(rdram, music_volume));
    call_game(rdram, ctx, func_8003E1A0, quarn::load_u32(rdram, effects_volume));
}

// a0 = 11 bytes: the options as a save file stores them.
void func_8003E2D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const std::uint32_t output = call_game(rdram, ctx, func_800AE410);
    const std::uint32_t music = call_game(rdram, ctx, func_800AE360, quarn::load_u32(rdram, music_player));
    const std::uint32_t effects = call_game(rdram, ctx, func_800AE360, quarn::load_u32(rdram, effects_player));
    const std::uint8_t bytes[11] = {
        byte(rdram, language),
        static_cast<std::uint8_t>(output),
        static_cast<std::uint8_t>(music),
        static_cast<std::uint8_t>(
            static_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(effects)) * effects_scale)),
        static_cast<std::uint8_t>(quarn::load_u32(rdram, screen_width) != 300 ? 1 : 0),
        byte(rdram, picture_filter),
        byte(rdram, screen_position),
        byte(rdram, screen_position + 1),
        byte(rdram, screen_position + 2),
        byte(rdram, screen_position + 3),
        byte(rdram, option_10),
    };
    quarn::copy_to_rdram(rdram, record, bytes, sizeof bytes);
}

// a0 = 11 option bytes from a save file: applies them. A language past the text sets (a damaged
// or foreign save names it) is not taken: the current language stays and is loaded again.
void func_8003E3E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    std::uint8_t b[11];
    quarn::copy_from_rdram(b, rdram, record, sizeof b);
    if (b[0] + 1u < quarn::load_u16(rdram, text_set_count)) quarn::store_u8(rdram, language, b[0]);
    call_game(rdram, ctx, func_80001EC0);
    call_game(rdram, ctx, func_80001A70, 0xFFFFFFFFu);
    call_game(rdram, ctx, func_8003EE60, byte(rdram, language));
    call_game(rdram, ctx, func_80002388);

    call_game(rdram, ctx, func_800AE404, b[1]);
    call_game(rdram, ctx, func_8003E160, b[2]);
    call_game(rdram, ctx, func_8003E1A0, b[3]);
    if (b[4] == 1 && quarn::load_u32(rdram, memory_size) > 0x400000u) {
        call_game(rdram, ctx, func_80040854);
    } else {
        call_game(rdram, ctx, func_80040884);
    }
    if (quarn::load_u32(rdram, screen_width) == 400) {
        quarn::store_u8(rdram, picture_filter, b[5] != 0 ? 1 : 0);
        call_game(rdram, ctx, func_800962BC);
    }
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u8(rdram, screen_position + i, b[6 + i]);
    quarn::store_u8(rdram, option_10_mark, 99);
    quarn::store_u8(rdram, option_10, b[10]);
}

// Packs the restore-list values into the checkpoint buffer; v0 = 1 when it was packed.
void func_8003E250_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (call_game(rdram, ctx, func_80088AA8, checkpoint) != 1) return set_result(ctx, 0);
    quarn::store_u8(rdram, checkpoint_flag, checkpoint_valid);
    set_result(ctx, 1);
}

// Unpacks a valid checkpoint buffer into the restore list; v0 = 1 when it was unpacked.
void func_8003E294_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (byte(rdram, checkpoint_flag) == checkpoint_empty) return set_result(ctx, 0);
    set_result(ctx, call_game(rdram, ctx, func_80088AD4, checkpoint) != 0 ? 1 : 0);
}

// a0 = 192 bytes: the new checkpoint, now valid.
void func_8003EAEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::copy_within_rdram(rdram, checkpoint, arg(ctx, 0), checkpoint_size);
    quarn::store_u8(rdram, checkpoint_flag, checkpoint_valid);
}

// a0 = 192 bytes: receives the checkpoint.
void func_8003EA48_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::copy_within_rdram(rdram, arg(ctx, 0), checkpoint, checkpoint_size);
}

void func_8003EB94_body(std::uint8_t* rdram, CpuContext*) { quarn::store_u8(rdram, checkpoint_flag, checkpoint_empty); }

// Saving the checkpoint is allowed.
void func_8003E28C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 1); }

// The level start skips its restore of tag 8.
void func_8003E2D0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
