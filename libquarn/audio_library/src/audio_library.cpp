// The audio library's small routines: list links, the library heap, the bank and sequence-file
// patches, the main bus's effect handle, and the C library's random generator.

#include "quarn/audio_library.h"

#include "audio_library_state.h"

namespace quarn::audio_library {

using detail::arg;
using detail::set_result;

namespace {

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void set(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

constexpr std::uint32_t heap_base = 0x0, heap_current = 0x4, heap_length = 0x8, heap_count = 0xC;

// An offset of the file made an address; 0 stays 0 (no record), and a word that already holds an
// address (at or above the file, as every game address of it is) is not patched again.
void patch_offset(std::uint8_t* rdram, std::uint32_t at, std::uint32_t file) {
    const std::uint32_t offset = word(rdram, at);
    if (offset != 0 && offset < file) set(rdram, at, offset + file);
}

} // namespace

void link_after_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = arg(ctx, 0), after = arg(ctx, 1);
    const std::uint32_t following = word(rdram, after);
    set(rdram, e, following);
    set(rdram, e + 4, after);
    if (following != 0) set(rdram, following + 4, e);
    set(rdram, after, e);
}

void unlink_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = arg(ctx, 0);
    const std::uint32_t next = word(rdram, e), previous = word(rdram, e + 4);
    if (next != 0) set(rdram, next + 4, previous);
    if (previous != 0) set(rdram, previous, next);
}

void heap_init_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t heap = arg(ctx, 0), area = arg(ctx, 1), size = arg(ctx, 2);
    const std::uint32_t base = (area + 15) & ~15u;
    set(rdram, heap + heap_base, base);
    set(rdram, heap + heap_current, base);
    set(rdram, heap + heap_length, size);
    set(rdram, heap + heap_count, 0);
}

std::uint32_t heap_allocate(std::uint8_t* rdram, std::uint32_t heap, std::uint32_t size) {
    const std::uint32_t base = word(rdram, heap + heap_base), at = word(rdram, heap + heap_current);
    const std::uint32_t rounded = (size + 15) & ~15u;
    const std::uint64_t end = static_cast<std::uint64_t>(at) + rounded;
    if (end > static_cast<std::uint64_t>(base) + word(rdram, heap + heap_length)) return 0;
    quarn::fill_rdram(rdram, at, 0, rounded);
    set(rdram, heap + heap_current, static_cast<std::uint32_t>(end));
    set(rdram, heap + heap_count, word(rdram, heap + heap_count) + 1);
    return at;
}

// The bank file: s16 revision 0x4231 at +0, s16 bank count at +2, bank offsets from +4. A bank:
// s16 instrument count, byte +2 patched flag, +8 percussion instrument, instruments from +0xC.
// An instrument: s16 sound count at +0xE, sounds from +0x10. A sound: +0 envelope, +4 key map,
// +8 wave record, byte +0xE patched flag. A wave record: +0 sample base in the wave table,
// +4 byte length, byte +8 type (0 compressed), byte +9 patched flag, +0xC loop, +0x10 book of a
// compressed wave. Shared records are patched once, through their flags.
void bank_file_patch_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t file = arg(ctx, 0), table = arg(ctx, 1);
    if (quarn::load_u16(rdram, file) != 0x4231) return;
    const auto patch_wave = [&](std::uint32_t w) {
        if (quarn::load_u8(rdram, w + 9) != 0) return;
        quarn::store_u8(rdram, w + 9, 1);
        set(rdram, w, word(rdram, w) + table);
        patch_offset(rdram, w + 0xC, file);
        if (quarn::load_u8(rdram, w + 8) == 0) patch_offset(rdram, w + 0x10, file);
    };
    const auto patch_sound = [&](std::uint32_t s) {
        if (quarn::load_u8(rdram, s + 0xE) != 0) return;
        quarn::store_u8(rdram, s + 0xE, 1);
        for (std::uint32_t f : {0x0u, 0x4u, 0x8u}) patch_offset(rdram, s + f, file);
        if (const std::uint32_t w = word(rdram, s + 8); w != 0) patch_wave(w);
    };
    const auto patch_instrument = [&](std::uint32_t i) {
        const auto sounds = quarn::load_s16(rdram, i + 0xE);
        for (std::int32_t k = 0; k < sounds; ++k) {
            const std::uint32_t at = i + 0x10 + 4 * static_cast<std::uint32_t>(k);
            patch_offset(rdram, at, file);
            if (const std::uint32_t s = word(rdram, at); s != 0) patch_sound(s);
        }
    };
    const auto banks = quarn::load_s16(rdram, file + 2);
    for (std::int32_t b = 0; b < banks; ++b) {
        const std::uint32_t at = file + 4 + 4 * static_cast<std::uint32_t>(b);
        patch_offset(rdram, at, file);
        const std::uint32_t bank = word(rdram, at);
        if (bank == 0 || quarn::load_u8(rdram, bank + 2) != 0) continue;
        quarn::store_u8(rdram, bank + 2, 1);
        patch_offset(rdram, bank + 8, file);
        if (const std::uint32_t p = word(rdram, bank + 8); p != 0) patch_instrument(p);
        const auto instruments = quarn::load_s16(rdram, bank);
        for (std::int32_t k = 0; k < instruments; ++k) {
            const std::uint32_t slot = bank + 0xC + 4 * static_cast<std::uint32_t>(k);
            patch_offset(rdram, slot, file);
            if (const std::uint32_t i = word(rdram, slot); i != 0) patch_instrument(i);
        }
    }
}

void sequence_file_patch_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t file = arg(ctx, 0), base = arg(ctx, 1);
    const auto count = quarn::load_s16(rdram, file + 2);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t at = file + 4 + 8 * static_cast<std::uint32_t>(i);
        set(rdram, at, word(rdram, at) + base);
    }
}

void synth_find_effect_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    const detail::Synthesizer& s = detail::synthesizer();
    const bool main_bus = arg(ctx, 1) == 0 && arg(ctx, 2) == 0;
    set_result(ctx, main_bus && s.record == arg(ctx, 0) ? s.effect : 0);
}

void synth_set_effect_param_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    detail::Synthesizer& s = detail::synthesizer();
    if (s.effect != 0 && arg(ctx, 1) == s.effect) {
        const auto id = static_cast<std::int16_t>(arg(ctx, 2));
        s.effect_parameters[id] = word(rdram, arg(ctx, 3));
    }
    set_result(ctx, 0);
}

} // namespace quarn::audio_library

namespace quarn {

void rand_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    constexpr std::uint32_t seed_word = 0x8001F5C0u;
    const std::uint32_t seed = quarn::load_u32(rdram, seed_word) * 1103515245u + 12345u;
    quarn::store_u32(rdram, seed_word, seed);
    quarn::set_gpr_u32(ctx, reg::v0, ((seed + 1) >> 16) & 0x7FFF);
}

} // namespace quarn
