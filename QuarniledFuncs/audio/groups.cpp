// The sound manager's registries: sound groups with their callbacks and levels, per-owner levels
// inside a group, at most two listeners, the listener callbacks and the shared volume controls;
// and the audio initialisation that game init calls once.

#include "sound_manager.h"

using namespace quarniled::audio;
using namespace quarniled::audio::sound;

namespace {

constexpr std::uint32_t listener_limit = 2;
constexpr std::uint32_t error_listeners = 29;
constexpr std::uint32_t zero_callback = 0x800AD4B4u, unit_callback = 0x800AD4BCu, spare_callback = 0x800AD4C4u;

bool valid_group(const std::uint8_t* rdram, std::uint32_t g) { return g < word(rdram, group_count); }

// The owner's first level record in the group, or 0.
std::uint32_t owner_record(const std::uint8_t* rdram, std::uint32_t owner, std::uint32_t g) {
    const List list = owner_levels(rdram, g);
    for (std::uint32_t r = list.head(rdram); r != 0; r = list.after(rdram, r)) {
        if (word(rdram, r + owner_of_level) == owner) return r;
    }
    return 0;
}

} // namespace

// ---- neutral callbacks ----

void func_800AD464_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800AD46C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800AD4A4_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800AD4B4_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800AD4AC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 1); }
void func_800AD4BC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0x10000); }
void func_800AD4C4_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
// The neutral query: 1.0 to each output that is asked for (a1, a2, a3).
void func_800AD474_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (int n = 1; n <= 3; ++n) {
        if (arg(ctx, n) != 0) set(rdram, arg(ctx, n), 0x10000);
    }
    set_result(ctx, 0x10000);
}

// ---- initialisation ----

// The first group from the default table.
void func_800AD570_body(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, group_count, 0);
    call_game(rdram, ctx, func_800AE1EC, default_callbacks, 0);
}

// A default listener at the origin, vector A (0, 0, 1), vector B (1, 0, 0); no listeners.
void func_800AD4CC_body(std::uint8_t* rdram, CpuContext*) {
    for (std::uint32_t i = 0; i < 13; ++i) {
        const std::uint32_t f = i == 12 ? spare_callback : (i == 8 || i == 9) ? unit_callback : zero_callback;
        set(rdram, listener_callbacks + 4 * i, f);
    }
    listener_list.reset(rdram);
    set(rdram, listener_count, 0);
}

// No sound plays.
void func_800AD59C_body(std::uint8_t* rdram, CpuContext*) { playing_list.reset(rdram); }

// Audio initialisation: a0 = the cue layer's settings word; v0 = the cue layer's answer.
void func_800AD5B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t settings = arg(ctx, 0);
    func_800BA028(rdram, ctx);
    func_800BA0E8(rdram, ctx);
    func_800B2650(rdram, ctx);
    call_game(rdram, ctx, func_800AFB90, settings);
    func_800AD570(rdram, ctx);
    func_800AD4CC(rdram, ctx);
    func_800AD59C(rdram, ctx);
    const std::uint32_t r = call_game(rdram, ctx, func_800B4D80, settings);
    call_game(rdram, ctx, func_800AFBF8, 0);
    unlock(rdram, ctx);
    set(rdram, audio_ready, 1);
    set_result(ctx, r);
}

// ---- groups ----

// The ten callback words of group a1 from the defaults, replaced by the non-zero words of a0.
void func_800AE118_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t callbacks = arg(ctx, 0), g = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 10; ++i) {
        const std::uint32_t mine = word(rdram, callbacks + 4 * i);
        set(rdram, g + 4 * i, mine != 0 ? mine : word(rdram, default_callbacks + 4 * i));
    }
}

// Adds a group: a0 ten callback words, a1 volume control or 0; v0 its index. The array moves.
void func_800AE1EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t callbacks = arg(ctx, 0), control = arg(ctx, 1);
    lock(rdram, ctx);
    const std::uint32_t n = word(rdram, group_count);
    const std::uint32_t array =
        n == 0 ? allocate(rdram, ctx, heap_records, group_size)
               : call_game(rdram, ctx, func_800BA32C, heap_records, word(rdram, groups_word), (n + 1) * group_size);
    set(rdram, groups_word, array);
    const std::uint32_t g = group(rdram, n);
    quarn::fill_rdram(rdram, g, 0, group_size);
    set(rdram, g + group_level, full_level);
    set(rdram, g + group_volume_control, control);
    call_game(rdram, ctx, func_800AE118, callbacks, g);
    set(rdram, group_count, n + 1);
    unlock(rdram, ctx);
    set_result(ctx, n);
}

// Emitter test of group a0 = a1.
void func_800AE324_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t g = arg(ctx, 0), test = arg(ctx, 1);
    lock(rdram, ctx);
    if (valid_group(rdram, g)) set(rdram, group(rdram, g) + group_emitter_test, test);
    unlock(rdram, ctx);
}

// The group's kept word: set (a0, a1) and read (a0).
void func_800AC080_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (valid_group(rdram, arg(ctx, 0))) set(rdram, group(rdram, arg(ctx, 0)) + group_kept, arg(ctx, 1));
}
void func_800AC0C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, valid_group(rdram, arg(ctx, 0)) ? word(rdram, group(rdram, arg(ctx, 0)) + group_kept) : 0);
}

// Group level: set (a0, a1) and read (a0).
void func_800AC1E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, group(rdram, arg(ctx, 0)) + group_level, arg(ctx, 1));
}
void func_800AC3AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, word(rdram, group(rdram, arg(ctx, 0)) + group_level));
}

// Removes owner a0's first level record in group a1.
void func_800AC108_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1);
    lock(rdram, ctx);
    const std::uint32_t r = owner_record(rdram, owner, g);
    if (r != 0) {
        owner_levels(rdram, g).unlink(rdram, r);
        release(rdram, ctx, heap_records, r);
    }
    unlock(rdram, ctx);
}

// Owner a0's level in group a1 = a2; full level removes the record.
void func_800AC208_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), level = arg(ctx, 2);
    if (level == full_level) {
        call_game(rdram, ctx, func_800AC108, owner, g);
        return;
    }
    lock(rdram, ctx);
    std::uint32_t r = owner_record(rdram, owner, g);
    if (r == 0) {
        r = allocate(rdram, ctx, heap_records, owner_level_size);
        if (r != 0) {
            set(rdram, r + owner_of_level, owner);
            owner_levels(rdram, g).append(rdram, r);
        }
    }
    if (r != 0) set(rdram, r + owner_level, level);
    unlock(rdram, ctx);
}

// Owner a0's level in group a1, full without a record.
void func_800AC3CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = owner_record(rdram, arg(ctx, 0), arg(ctx, 1));
    set_result(ctx, r == 0 ? full_level : word(rdram, r + owner_level));
}

// ---- listeners ----

// Adds a listener: v0 its record, -1 when two exist (error 29).
void func_800ADD1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    lock(rdram, ctx);
    std::uint32_t r = 0xFFFFFFFFu;
    if (word(rdram, listener_count) >= listener_limit) {
        report(rdram, ctx, error_listeners, text_sound_manager);
    } else {
        r = allocate(rdram, ctx, heap_records, listener_size);
        if (r == 0) {
            r = 0xFFFFFFFFu;
        } else {
            set(rdram, listener_count, word(rdram, listener_count) + 1);
            listener_list.append(rdram, r);
            set(rdram, r + listener_handle, call_game(rdram, ctx, func_800B5404, 0));
        }
    }
    unlock(rdram, ctx);
    set_result(ctx, r);
}

// Removes listener a0.
void func_800ADE78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    lock(rdram, ctx);
    listener_list.unlink(rdram, r);
    set(rdram, listener_count, word(rdram, listener_count) - 1);
    call_game(rdram, ctx, func_800B5420, word(rdram, r + listener_handle));
    release(rdram, ctx, heap_records, r);
    unlock(rdram, ctx);
}

// The listener callbacks from the 13 words at a0.
void func_800ADF44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t from = arg(ctx, 0);
    lock(rdram, ctx);
    for (std::uint32_t i = 0; i < 13; ++i) set(rdram, listener_callbacks + 4 * i, word(rdram, from + 4 * i));
    unlock(rdram, ctx);
}

// Listener a0's geometry into the 12 words at a1; a vector of zeros gets a unit axis.
void func_800AC41C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), out = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 12; ++i)
        set(rdram, out + 4 * i, call_address(rdram, ctx, word(rdram, listener_callbacks + 4 * i), r));
    if ((word(rdram, out + 24) | word(rdram, out + 28) | word(rdram, out + 32)) == 0) set(rdram, out + 24, 0x10000);
    if ((word(rdram, out + 36) | word(rdram, out + 40) | word(rdram, out + 44)) == 0) set(rdram, out + 40, 0x10000);
}

// ---- volume controls ----

// A new control at full level.
void func_800ADFB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    lock(rdram, ctx);
    if (word(rdram, controls_made) == 0) control_list.reset(rdram);
    const std::uint32_t c = allocate(rdram, ctx, heap_records, control_size);
    if (c != 0) {
        set(rdram, c, full_level);
        control_list.append(rdram, c);
        set(rdram, controls_made, word(rdram, controls_made) + 1);
    }
    unlock(rdram, ctx);
    set_result(ctx, c);
}

// Control a0's level, full for 0.
void func_800AE360_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, arg(ctx, 0) == 0 ? full_level : word(rdram, arg(ctx, 0)));
}

// Control a0's level = a1; the sounds of its groups are refreshed.
void func_800AE374_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    if (c == 0) return;
    set(rdram, c, arg(ctx, 1));
    call_game(rdram, ctx, func_800AD670, c);
}

// ---- other words ----

void func_800AD638_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t flag = arg(ctx, 0);
    lock(rdram, ctx);
    set(rdram, output_mode, flag != 0 ? 1 : 0);
    call_game(rdram, ctx, func_800B4DE4, flag);
    unlock(rdram, ctx);
}
void func_800AE404_body(std::uint8_t* rdram, CpuContext* ctx) { set(rdram, stereo_word, arg(ctx, 0)); }
// The kept word and the music-active word, as the cue layer reads them back.
void func_800AE410_body(std::uint8_t* rdram, CpuContext* ctx) { func_800B53C0(rdram, ctx); }
void func_800AE42C_body(std::uint8_t* rdram, CpuContext* ctx) { func_800B53CC(rdram, ctx); }
// Group a0's callback 8 with (a1, word +0x20 of a2).
void func_800AE448_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t g = arg(ctx, 0), first = arg(ctx, 1), second = word(rdram, arg(ctx, 2) + 0x20);
    set_result(ctx, call_address(rdram, ctx, word(rdram, group(rdram, g) + group_callback8), first, second));
}
