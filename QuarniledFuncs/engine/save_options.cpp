// The three save slots (their names and pak file numbers), the services that save, load and
// delete a slot's game on the controller pak, the option settings that travel in every save file's header (language,
// sound output, music and effects volume, video mode, picture filter, screen position), the volume settings, and the
// 192-byte checkpoint buffer of the packed game state.

#include "game_functions.h"
#include "quarniled/calls.h"
#include "quarniled/globals.h"

#include <cstdint>
#include <cstdio>

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t music_volume = 0x800EA3A0u, effects_volume = 0x800EA39Cu, kept_option = 0x800EA394u;
constexpr std::uint32_t checkpoint_flag = 0x800C70B0u, checkpoint = 0x800C70B1u, checkpoint_size = 192;
constexpr std::uint8_t checkpoint_valid = 0, checkpoint_empty = 255;
constexpr float effects_scale = 1.27f;

std::uint8_t byte(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }

// Save slots. The pak screen numbers them 0-2, the save, load and delete services 1-3.
constexpr std::uint32_t slot_names = 0x800EA36Cu, slot_names_copy = 0x800C87ACu, slot_name_size = 10;
constexpr std::uint32_t slot_files = 0x800EA390u, selected_slot = 0x800EA393u;
constexpr std::uint32_t save_extension = 0x800CAE50u;
constexpr std::uint8_t no_file = 0xFF;
constexpr std::uint32_t name_length = 9;
constexpr std::uint32_t screen_retry = 1; // the pak screen's argument inside a slot service
constexpr std::uint32_t write_retry_1 = 1, write_retry_2 = 2, read_bad_file = 6;

std::uint32_t name_of(std::uint32_t slot) { return slot_names + slot_name_size * (slot - 1); }
std::uint32_t file_of(std::uint32_t slot) { return slot_files + (slot - 1); }
bool have_pak(const std::uint8_t* rdram) { return byte(rdram, pak_in_use) != 0; }
std::uint32_t low_half(std::uint32_t v) { return v & 0xFFFFu; }

void clear_name(std::uint8_t* rdram, std::uint32_t name) {
    for (std::uint32_t i = 0; i < name_length; ++i) quarn::store_u8(rdram, name + i, ' ');
    quarn::store_u8(rdram, name + name_length, 0);
}
// Empties the three names and file numbers and selects slot 0 (the slot in play stays).
void clear_slots(std::uint8_t* rdram) {
    for (std::uint32_t s = 1; s <= 3; ++s) {
        clear_name(rdram, name_of(s));
        quarn::store_u8(rdram, file_of(s), no_file);
    }
    quarn::store_u8(rdram, selected_slot, 0);
}
// Shows the pak screen; false (with the slots cleared) when the pak went away meanwhile.
bool pak_screen(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800A1534, screen_retry);
    if (have_pak(rdram)) return true;
    clear_slots(rdram);
    return false;
}
bool slot_has_file(const std::uint8_t* rdram, std::uint32_t slot) {
    return have_pak(rdram) && byte(rdram, file_of(slot)) != no_file;
}
std::uint32_t delete_file(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t file) {
    return low_half(call_game(rdram, ctx, func_800A08B4, 0, file));
}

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
        static_cast<std::uint8_t>(quarn::load_u32(rdram, frame_width) != 300 ? 1 : 0),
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
    if (quarn::load_u32(rdram, frame_width) == 400) {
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

// a0 = name, a1 = pak file number, a2 = slot (0-2): names the slot in both name tables.
void func_8003DE7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t name = arg(ctx, 0), file = arg(ctx, 1);
    const auto slot = static_cast<std::int8_t>(arg(ctx, 2));
    for (const std::uint32_t table : {slot_names, slot_names_copy}) {
        const std::uint32_t to = table + slot_name_size * static_cast<std::uint32_t>(slot);
        bool ended = false;
        for (std::uint32_t i = 0; i < name_length; ++i) {
            const std::uint8_t c = ended ? 0 : byte(rdram, name + i);
            ended = ended || c == 0;
            quarn::store_u8(rdram, to + i, c);
        }
        quarn::store_u8(rdram, to + name_length, 0);
    }
    quarn::store_u8(rdram, slot_files + static_cast<std::uint32_t>(slot), static_cast<std::uint8_t>(file));
}

void func_8003DF20_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, selected_slot, static_cast<std::uint8_t>(arg(ctx, 0)));
}

// v0 = the next selected slot.
void func_8003DF2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto next = static_cast<std::uint8_t>(byte(rdram, selected_slot) + 1);
    quarn::store_u8(rdram, selected_slot, next);
    set_result(ctx, next);
}

// Clears all slots, the slot in play too.
void func_8003DF44_body(std::uint8_t* rdram, CpuContext*) {
    clear_slots(rdram);
    quarn::store_u32(rdram, slot_in_play, 0);
}

// a0 = slot (1-3): v0 = 1 when it has a name.
void func_80040BF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto slot = static_cast<std::int16_t>(arg(ctx, 0));
    const std::uint32_t name = slot_names + slot_name_size * static_cast<std::uint32_t>(slot - 1);
    if (call_game(rdram, ctx, func_8000C068, name) == 0 || byte(rdram, name) == ' ') return set_result(ctx, 0);
    set_result(ctx, 1);
}

// The slots at the first set-up: cleared, then named by the pak screen (or the pak message
// screen is set up when there is no pak).
void func_8003DFEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8003DF44);
    call_game(rdram, ctx, func_80082E5C);
    call_game(rdram, ctx, func_80082E5C);
    if (have_pak(rdram)) {
        call_game(rdram, ctx, func_800A1534, 0);
    } else {
        call_game(rdram, ctx, func_800A0E50);
    }
    set_result(ctx, 1);
}

// The player's slot choice on the pak screen: v0 = the selected slot, 0 without a pak.
void func_8003E048_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (!have_pak(rdram) || !pak_screen(rdram, ctx)) return set_result(ctx, 0);
    set_result(ctx, static_cast<std::uint32_t>(
                        static_cast<std::int32_t>(static_cast<std::int8_t>(byte(rdram, selected_slot)))));
}

// a0 = slot (1-3): v0 = 1 when it has a save file on the pak in use.
void func_8003E8B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, slot_has_file(rdram, arg(ctx, 0)) ? 1 : 0);
}

// a0 = slot (1-3): saves the checkpoint buffer into it, the old file deleted first. v0 = 1 when
// saved. The pak screen runs again after a failing delete and after writer results 1 and 2.
void func_8003E69C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t slot = arg(ctx, 0);
    if (!have_pak(rdram)) return set_result(ctx, 0);
    bool deleted = false;
    for (;;) {
        if (!pak_screen(rdram, ctx)) return set_result(ctx, 0);
        const std::uint8_t file = byte(rdram, file_of(slot));
        if (file != no_file) {
            if (delete_file(rdram, ctx, file) != 0) continue;
            deleted = true;
        }
        std::uint32_t result;
        {
            StackFrame frame(rdram, ctx, 0x20);
            frame.set_stack_arg(4, checkpoint_size);
            frame.set_stack_arg(5, file_of(slot));
            result = low_half(call_game(rdram, ctx, func_800A04E4, 0, name_of(slot), save_extension, checkpoint));
        }
        if (result == 0) return set_result(ctx, 1);
        if (deleted) {
            // The game's order deletes before it writes: the slot's previous save is gone now.
            std::fprintf(stderr,
                         "[save] writing slot %u failed (pak code %u) after its previous save was deleted; "
                         "the slot holds no save now\n",
                         slot, result);
            std::fflush(stderr);
        }
        if (result != write_retry_1 && result != write_retry_2) return set_result(ctx, 0);
    }
}

// a0 = slot (1-3): loads its save into the checkpoint buffer (and its options). v0 = 1 when
// loaded; a bad or missing file gives 0, other reader results run the pak screen again.
void func_8003E8E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t slot = arg(ctx, 0);
    if (!slot_has_file(rdram, slot)) return set_result(ctx, 0);
    for (;;) {
        if (!pak_screen(rdram, ctx)) return set_result(ctx, 0);
        std::uint32_t result;
        {
            StackFrame frame(rdram, ctx, 0x20);
            frame.set_stack_arg(4, checkpoint_size);
            result = low_half(call_game(rdram, ctx, func_800A0060, 0, byte(rdram, file_of(slot)), checkpoint, 0));
        }
        if (result == 0) {
            quarn::store_u8(rdram, checkpoint_save, 0);
            quarn::store_u8(rdram, checkpoint_flag, checkpoint_valid);
            return set_result(ctx, 1);
        }
        if (result == read_bad_file) return set_result(ctx, 0);
    }
}

// a0 = slot (1-3): deletes its save. v0 = 1 when deleted.
void func_8003E518_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t slot = arg(ctx, 0);
    if (!slot_has_file(rdram, slot)) return set_result(ctx, 0);
    do {
        if (!pak_screen(rdram, ctx)) return set_result(ctx, 0);
    } while (delete_file(rdram, ctx, byte(rdram, file_of(slot))) != 0);
    quarn::store_u8(rdram, file_of(slot), no_file);
    clear_name(rdram, name_of(slot));
    set_result(ctx, 1);
}

// The same as func_8003E518, the result as a byte.
void func_8003EA28_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_8003E518, arg(ctx, 0)) & 0xFFu);
}
