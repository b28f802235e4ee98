// Sequence instances: the small fixed set of records that play sequence cues, each over one of the
// SDK's compact sequence players sharing the music bank and one player configuration; the set-up
// at audio start, the per-step run of every instance's state routine, the reset, the volume rule
// (loud music made louder through the note velocities once the player's volume is at its top), and
// the small operations of the kind-2 entry of the cue layer's table. Every routine runs under the
// audio lock and works through the current-instance word.

#include "sequences.h"

using namespace quarniled::audio;
using namespace quarniled::audio::sequences;

namespace {

// The music bank in the cartridge, with its wave table right behind it.
constexpr std::uint32_t bank_start = 0xD0B40u, bank_end = 0xD75B0u, bank_size = bank_end - bank_start;
// Doubles in the game's data: the player volume per unit of effective volume, and the velocity
// scale per unit above the player's range.
constexpr std::uint32_t k_player_volume = 0x800CD4E0u, k_velocity_scale = 0x800CD4C8u;
constexpr std::uint32_t loudest_for_player = 25800, player_volume_top = 0x7FFF, unit_velocity_scale = 0x80;
constexpr std::uint32_t source_flags = 0x20, source_volume_valid = 0x04, source_volume = 0x04;
constexpr std::uint32_t set_up_ok = 3, set_up_failed = 2;

void reset_current(std::uint8_t* rdram) {
    for (std::uint32_t f :
         {i_taken, i_active, i_stopping, i_cleared, i_state, i_reset_word, i_next_state, i_cue, i_callback,
          i_finish_arg, i_fade_step, i_full, i_fade, i_buffer, i_length, i_switching, i_switch_wait, i_reader}) {
        set_field(rdram, f, 0);
    }
    set_byte_field(rdram, i_level, 0);
    set_byte_field(rdram, i_control, 0);
    quarn::store_u16(rdram, current(rdram) + i_effective, 0xFFFF);
}

bool source_volume_applies(const std::uint8_t* rdram, std::uint32_t block) {
    return (word(rdram, block + source_flags) & source_volume_valid) != 0 &&
           (field(rdram, i_flags) & flag_control_volume) != 0;
}

void apply_volume(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t v) {
    call_game(rdram, ctx, func_800B07F0, current(rdram), v);
}

std::uint32_t update(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t instance, std::uint32_t block) {
    make_current(rdram, instance);
    if (field(rdram, i_active) == 0) return 0;
    if (block != 0 && midi(rdram)) call_game(rdram, ctx, func_800B1634, block);
    return 1;
}

} // namespace

// Set-up at audio start: v0 = 3, or 2 when the synthesizer or an allocation failed (the per-step
// routine then stays 0 and no state routine ever runs).
void func_800B16BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800B8EB4);
    if (call_game(rdram, ctx, func_800B8720) == 0) return set_result(ctx, set_up_failed);
    set(rdram, set_up_word, 1);
    const std::uint32_t n = count(rdram);
    const std::uint32_t array = allocate(rdram, ctx, heap_long_lived, instance_size * n);
    set(rdram, instances_word, array);
    if (array == 0) return set_result(ctx, set_up_failed);
    for (std::uint32_t i = 0; i < n; ++i) {
        make_current(rdram, instance_at(rdram, i));
        call_game(rdram, ctx, func_800B0924);
        set_field(rdram, i_player, 0);
    }
    const std::uint32_t config = allocate(rdram, ctx, heap_long_lived, config_size);
    set(rdram, config_word, config);
    if (config == 0) return set_result(ctx, set_up_failed);
    const std::uint32_t bank = allocate(rdram, ctx, heap_long_lived, bank_size);
    set(rdram, bank_word, bank);
    if (bank == 0) return set_result(ctx, set_up_failed);
    call_game(rdram, ctx, func_800B071C, bank_start, bank_end, bank);
    call_game(rdram, ctx, func_80004780, bank, bank_end);
    set(rdram, config + 0x00, word(rdram, config_voices_word));
    set(rdram, config + 0x04, word(rdram, config_events_word));
    quarn::store_u8(rdram, config + p_channels, static_cast<std::uint8_t>(word(rdram, config_channels_word)));
    set(rdram, config + 0x0C, word(rdram, library_heap));
    for (std::uint32_t f : {0x10u, 0x14u, 0x18u}) set(rdram, config + f, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t instance = instance_at(rdram, i);
        const std::uint32_t p = allocate(rdram, ctx, heap_long_lived, player_size);
        set(rdram, instance + i_player, p);
        if (p == 0) return set_result(ctx, set_up_failed);
        call_game(rdram, ctx, func_80004E50, p, config);
        call_game(rdram, ctx, func_80004C20, p, word(rdram, bank + 0x04));
    }
    set(rdram, step_routine, per_step);
    set_result(ctx, set_up_ok);
}

// The per-step hook: a0 = the step's sample count, handed to the routine set up, if any.
void func_800B2184_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t routine = word(rdram, step_routine);
    if (routine != 0) call_game(rdram, ctx, get_function(routine), arg(ctx, 0));
}

// Every instance's state routine, in array order, with the sample count.
void func_800B14DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t samples = arg(ctx, 0);
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        make_current(rdram, instance_at(rdram, i));
        const std::uint32_t routine = field(rdram, i_state);
        if (routine != 0) call_game(rdram, ctx, get_function(routine), samples);
    }
}

void func_800B0924_body(std::uint8_t* rdram, CpuContext*) { reset_current(rdram); }

void func_800B19F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t buffer = field(rdram, i_buffer);
    if (buffer != 0) release(rdram, ctx, heap_songs, buffer);
    set_field(rdram, i_buffer, 0);
}

// The player's state (0 stopped, 1 playing, 2 stopping) of an instance playing a MIDI file, else 0.
void func_800B0998_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, midi(rdram) ? call_game(rdram, ctx, func_80004B50, player(rdram)) : 0);
}

// Volume: a0 = instance, a1 = effective volume (taken as unsigned, so a negative one is loud).
void func_800B07F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t instance = arg(ctx, 0), v = arg(ctx, 1);
    make_current(rdram, instance);
    const double x = static_cast<double>(v);
    if (v <= loudest_for_player) {
        call_game(rdram, ctx, func_800B9458, reader(rdram), unit_velocity_scale);
        call_game(rdram, ctx, func_80004DF0, player(rdram),
                  songs::truncate_to_word(quarn::load_f64(rdram, k_player_volume) * x));
    } else {
        call_game(rdram, ctx, func_800B9458, reader(rdram),
                  songs::truncate_to_word(quarn::load_f64(rdram, k_velocity_scale) * x) & 0xFF);
        call_game(rdram, ctx, func_80004DF0, player(rdram), player_volume_top);
    }
}

// A SpatialSource block: the control volume taken, the effective volume computed and applied.
void func_800B159C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = arg(ctx, 0);
    const std::uint32_t control = quarn::load_u8(rdram, block + source_volume);
    const std::int32_t level = signed_byte_field(rdram, i_level);
    const std::int32_t v =
        source_volume_applies(rdram, block) ? 2 * static_cast<std::int32_t>(control) * level : level * 255;
    quarn::store_u16(rdram, current(rdram) + i_effective, static_cast<std::uint16_t>(v));
    set_byte_field(rdram, i_control, control);
    apply_volume(rdram, ctx, static_cast<std::uint32_t>(static_cast<std::int16_t>(v)));
}
// The update form: only a changed effective volume is applied; the control volume is always kept.
void func_800B1634_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = arg(ctx, 0);
    const std::uint32_t control = quarn::load_u8(rdram, block + source_volume);
    if (source_volume_applies(rdram, block)) {
        const auto v =
            static_cast<std::int16_t>(2 * static_cast<std::int32_t>(control) * signed_byte_field(rdram, i_level));
        if (v != static_cast<std::int16_t>(quarn::load_u16(rdram, current(rdram) + i_effective))) {
            quarn::store_u16(rdram, current(rdram) + i_effective, static_cast<std::uint16_t>(v));
            apply_volume(rdram, ctx, static_cast<std::uint32_t>(v));
        }
    }
    set_byte_field(rdram, i_control, control);
}

// Update: a0 = instance, a1 = SpatialSource block or 0; 0 when the instance is not active, else 1.
void func_800B1950_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, update(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}
void func_800B246C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, update(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}

// 1 when a0 is one of the instances and it is active.
void func_800B1998_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t instance = arg(ctx, 0), first = word(rdram, instances_word);
    const std::uint64_t end = first + std::uint64_t{instance_size} * count(rdram);
    make_current(rdram, instance);
    const bool in_array = instance >= first && instance < end;
    set_result(ctx, in_array && word(rdram, instance + i_active) != 0 ? 1 : 0);
}

// The cue that follows: the switch target while a switching fade-out runs, else the next cue.
void func_800B2488_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    set_field(rdram, field(rdram, i_switching) != 0 ? i_switch_cue : i_next_cue, arg(ctx, 1));
    set_result(ctx, 1);
}

void func_800B1F4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    set_field(rdram, i_callback, 0);
    set_field(rdram, i_finish_arg, 0);
}

void func_800B21AC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, failed); }
void func_800B21B4_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, failed); }

// A sequence cue is neither paused nor resumed.
void func_800B1F3C_body(std::uint8_t*, CpuContext*) {}
void func_800B1F44_body(std::uint8_t*, CpuContext*) {}
void func_800B24F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    func_800B1F3C(rdram, ctx);
}
void func_800B2514_body(std::uint8_t* rdram, CpuContext* ctx) {
    make_current(rdram, arg(ctx, 0));
    func_800B1F44(rdram, ctx);
}
void func_800B2608_body(std::uint8_t*, CpuContext*) {}
