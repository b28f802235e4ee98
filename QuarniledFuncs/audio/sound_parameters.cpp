// Sound parameters: the block of pitch, volume, pan, owner words and listener slots that drives
// a playing sound, built from the group's callbacks and levels and the description's mappings;
// and the per-frame update over every playing sound.

#include "sound_manager.h"

using namespace quarniled::audio;
using namespace quarniled::audio::sound;

namespace {

// SoundParams fields.
constexpr std::uint32_t p_pitch = 0x00, p_volume = 0x04, p_pan = 0x05, p_spare = 0x06, p_owner_byte = 0x07,
                        p_owner_words = 0x08, p_flags = 0x20, p_listeners = 0x24, p_slots = 0x28;
// flag_volume says that the byte at p_volume came from a control, a level or a mapping; without it
// the byte holds only the default of 127. flag_pair says that the group and owner words follow the
// slots.
constexpr std::uint32_t flag_pan = 0x01, flag_plain = 0x02, flag_volume = 0x04, flag_emitter = 0x10, flag_pair = 0x20;
constexpr std::uint32_t centre = 64;

// Valid only once the count at +0x24 is written, since the places of the trailing words and the
// block's size come from it.
std::uint32_t slots(const std::uint8_t* rdram, std::uint32_t b) { return word(rdram, b + p_listeners); }
// Eight bytes per listener slot from +0x28, then two words for the emitter test, then group and
// owner. With 2 listeners the slots end at +0x38, the group is at +0x40, the owner at +0x44, and
// the size is 0x48.
std::uint32_t block_size(const std::uint8_t* rdram, std::uint32_t b) { return 0x38 + 8 * slots(rdram, b); }
// Only adds bits; func_800ACDF4 zeroes the word when it starts a block.
void set_flags(std::uint8_t* rdram, std::uint32_t b, std::uint32_t f) {
    set(rdram, b + p_flags, word(rdram, b + p_flags) | f);
}
std::uint32_t fixed_multiply(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t x, std::uint32_t y) {
    return call_game(rdram, ctx, func_800B5960, x, y);
}

// The group's query with one output: the 16.16 value it wrote.
std::uint32_t query(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t owner, std::uint32_t g, std::uint32_t d,
                    int output) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t out = frame.at(0x20);
    set(rdram, out, 0);
    // Output 0 goes in the third argument, 1 in the fourth and 2 on the stack. The two outputs not
    // asked for are passed as address 0. The word was zeroed first, so a query that writes nothing
    // reads as 0.
    frame.set_stack_arg(4, output == 2 ? out : 0);
    call_address(rdram, ctx, word(rdram, group(rdram, g) + group_query), owner, d, output == 0 ? out : 0,
                 output == 1 ? out : 0);
    return word(rdram, out);
}

// Slope and offset of a mapping: kind `direct` reads them from the words at +0x0C/+0x10; kind 10
// unpacks them from `packed` (0 = no mapping).
struct Mapping {
    bool present;
    std::uint32_t slope, offset;
};
// `direct` is the kind that maps a single parameter: 6 pitch, 7 volume, 8 pan. A kind 10
// description can map all three, each from its own packed word at +0x0C, +0x10 or +0x14.
Mapping mapping(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t direct, std::uint32_t packed_at) {
    const std::uint32_t k = word(rdram, d + 0x04);
    if (k == direct) return {true, word(rdram, d + 0x0C), word(rdram, d + 0x10)};
    if (k != 10) return {false, 0, 0};
    const std::uint32_t packed = word(rdram, d + packed_at);
    if (packed == 0) return {false, 0, 0};
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t whole = frame.at(0x10), fraction = frame.at(0x14);
    call_game(rdram, ctx, func_800B5AE4, packed, whole, fraction);
    // The order is slope, then offset: the second word unpacked is the slope and the first the
    // offset.
    return {true, word(rdram, fraction), word(rdram, whole)};
}

std::int32_t mapped(std::uint8_t* rdram, CpuContext* ctx, const Mapping& m, std::uint32_t x) {
    return static_cast<std::int32_t>(m.offset + fixed_multiply(rdram, ctx, x, m.slope));
}

// Rebuilds the whole block, owner callbacks included, from what the record keeps. `block` needs
// room for the current listener count.
void refresh(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r, std::uint32_t block) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, word(rdram, r + play_pitch));
    call_game(rdram, ctx, func_800AD368, word(rdram, r + play_owner), word(rdram, r + play_group),
              word(rdram, r + play_description), block);
}

} // namespace

// Owner part: a0 owner, a1 group, a2 block (listener count at +0x24 set).
void func_800ACDF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), b = arg(ctx, 2);
    const std::uint32_t n = slots(rdram, b), gr = group(rdram, g);
    set(rdram, b + p_flags, 0);
    // Defaults for a block that no pan mapping changes; flag_pan stays clear unless the sound has
    // no owner or func_800ACFFC maps the pan.
    quarn::store_u8(rdram, b + p_pan, centre);
    quarn::store_u8(rdram, b + p_spare, 0);
    if (owner == no_owner) {
        quarn::store_u8(rdram, b + p_owner_byte, 0);
        set_flags(rdram, b, flag_pan | flag_plain);
    } else {
        // The group record opens with six callback addresses, +0x00 to +0x14, one for each owner
        // word. The seventh, at +0x18, gives the owner byte, and only its low 8 bits are kept.
        for (std::uint32_t i = 0; i < 6; ++i)
            set(rdram, b + p_owner_words + 4 * i, call_address(rdram, ctx, word(rdram, gr + 4 * i), owner));
        quarn::store_u8(
            rdram, b + p_owner_byte,
            static_cast<std::uint8_t>(call_address(rdram, ctx, word(rdram, group(rdram, g) + 0x18), owner)));
        if (word(rdram, output_mode) == 0) set_flags(rdram, b, flag_plain);
    }
    std::uint32_t i = 0;
    // Stops at the block's own count even if the list is longer, because a further slot would run
    // into the emitter and pair words. Each slot is the listener's handle and the callback's
    // answer, or 1 with no owner.
    for (std::uint32_t l = listener_list.head(rdram); l != 0 && i < n; l = listener_list.after(rdram, l), ++i) {
        set(rdram, b + p_slots + 8 * i, word(rdram, l + listener_handle));
        set(rdram, b + p_slots + 8 * i + 4,
            owner == no_owner
                ? 1
                : call_address(rdram, ctx, word(rdram, group(rdram, g) + group_listener_callback), owner, l));
    }
    call_game(rdram, ctx, func_800ACD44, owner, g, b);
    call_game(rdram, ctx, func_800ACDC4, owner, g, b);
}

// Emitter test: a0 owner, a1 group, a2 block.
void func_800ACD44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), b = arg(ctx, 2);
    set(rdram, b + p_flags, word(rdram, b + p_flags) & ~flag_emitter);
    // The flag was cleared above, so a group with no test, or a test answering 0, leaves it clear.
    // The test also gets the address just past the last slot, +0x38 with 2 listeners, as its place
    // for output.
    const std::uint32_t test = word(rdram, group(rdram, g) + group_emitter_test);
    if (test != 0 && call_address(rdram, ctx, test, owner, b + p_slots + 8 * slots(rdram, b)) != 0)
        set_flags(rdram, b, flag_emitter);
}

// Appends owner and group: a0 owner, a1 group, a2 block.
void func_800ACDC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), b = arg(ctx, 2);
    set_flags(rdram, b, flag_pair);
    set(rdram, b + 0x30 + 8 * slots(rdram, b), g);
    set(rdram, b + 0x34 + 8 * slots(rdram, b), owner);
}

// Final block: a0 owner, a1 group, a2 description, a3 block, stack: pitch factor, owner block.
void func_800ACFFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), d = arg(ctx, 2), b = arg(ctx, 3);
    const std::uint32_t pitch = stack_arg(rdram, ctx, 4), q = stack_arg(rdram, ctx, 5);
    // The size comes from q because b's listener count need not be set yet. q is only read in this
    // function, so one owner block can serve several sounds.
    call_game(rdram, ctx, func_800B4080, b, q, block_size(rdram, q));
    const std::uint32_t control = word(rdram, group(rdram, g) + group_volume_control);
    if (control == 0) {
        quarn::store_u8(rdram, b + p_volume, full_level);
    } else {
        // The control's first word is its volume, cut to a byte.
        quarn::store_u8(rdram, b + p_volume, static_cast<std::uint8_t>(word(rdram, control)));
        set_flags(rdram, b, flag_volume);
    }
    const std::uint32_t level = word(rdram, group(rdram, g) + group_level);
    const std::uint32_t owner_level_now = call_game(rdram, ctx, func_800AC3CC, owner, g);
    // Two full levels skip the scaling, since the shift by 14 divides by 128 * 128 and not 127 *
    // 127: a volume of 127 would drop to 125. Otherwise volume 100 with levels 64 and 127 gives
    // 812800 >> 14 = 49.
    if (level != full_level || owner_level_now != full_level) {
        quarn::store_u8(
            rdram, b + p_volume,
            static_cast<std::uint8_t>((quarn::load_u8(rdram, b + p_volume) * level * owner_level_now) >> 14));
        set_flags(rdram, b, flag_volume);
    }
    set(rdram, b + p_pitch, pitch);

    // The mapped value multiplies the caller's pitch factor stored just above, so that store must
    // come first.
    if (const Mapping m = mapping(rdram, ctx, d, 6, 0x0C); m.present) {
        const std::uint32_t v = static_cast<std::uint32_t>(mapped(rdram, ctx, m, query(rdram, ctx, owner, g, d, 0)));
        set(rdram, b + p_pitch, fixed_multiply(rdram, ctx, v, word(rdram, b + p_pitch)));
    }
    if (const Mapping m = mapping(rdram, ctx, d, 7, 0x10); m.present) {
        // Drops the 16 fraction bits and keeps the sign: 0x00408000 gives 64, and a negative value
        // stays below 0 for the test below.
        const std::int32_t u = mapped(rdram, ctx, m, query(rdram, ctx, owner, g, d, 2)) >> 16;
        // Read before the flag is set below: it decides whether the mapping scales an earlier
        // volume or replaces the default.
        const bool set_before = (word(rdram, b + p_flags) & flag_volume) != 0;
        const std::uint32_t volume = quarn::load_u8(rdram, b + p_volume);
        if (u < 0) {
            quarn::store_u8(rdram, b + p_volume, 0);
        } else if (u < 128) {
            // With u = 64, an earlier volume of 100 becomes 6400 >> 7 = 50; with none, the volume
            // is 64 itself. From 128 up, an earlier volume stays as it is.
            quarn::store_u8(rdram, b + p_volume,
                            static_cast<std::uint8_t>(set_before ? (volume * static_cast<std::uint32_t>(u)) >> 7 : u));
        } else if (!set_before) {
            quarn::store_u8(rdram, b + p_volume, 127);
        }
        set_flags(rdram, b, flag_volume);
    }
    if (const Mapping m = mapping(rdram, ctx, d, 8, 0x14); m.present) {
        std::int32_t u = mapped(rdram, ctx, m, query(rdram, ctx, owner, g, d, 1)) >> 16;
        // Unlike the volume, the pan replaces what was there, held to 0..127 with 64 as the
        // centre.
        u = u < 0 ? 0 : u > 127 ? 127 : u;
        quarn::store_u8(rdram, b + p_pan, static_cast<std::uint8_t>(u));
        set_flags(rdram, b, flag_pan);
    }
}

// Both steps: a0 owner, a1 group, a2 description, a3 block, stack: pitch factor.
void func_800AD368_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), g = arg(ctx, 1), d = arg(ctx, 2), b = arg(ctx, 3);
    const std::uint32_t pitch = stack_arg(rdram, ctx, 4);
    const std::uint32_t n = word(rdram, listener_count);
    // The owner block lives on the game's stack above 0x20 bytes left for outgoing arguments; 2
    // listeners make the frame 0x68 bytes.
    StackFrame frame(rdram, ctx, 0x20 + ((0x38 + 8 * n + 7) & ~7u));
    const std::uint32_t q = frame.at(0x20);
    set(rdram, q + p_listeners, n);
    // Needs the count stored in q just above, as it places the slots and trailing words by it.
    call_game(rdram, ctx, func_800ACDF4, owner, g, q);
    frame.set_stack_arg(4, pitch);
    frame.set_stack_arg(5, q);
    call_game(rdram, ctx, func_800ACFFC, owner, g, d, b);
}

// Refreshes every sound whose group uses volume control a0.
void func_800AD670_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    lock(rdram, ctx);
    const std::uint32_t n = word(rdram, listener_count);
    StackFrame frame(rdram, ctx, 0x20 + ((0x38 + 8 * n + 7) & ~7u));
    const std::uint32_t block = frame.at(0x20);
    for (std::uint32_t r = playing_list.head(rdram); r != 0;) {
        // Read before the record can be handed to func_800AC5D8: unlinking a record zeroes its
        // next link, which would end the walk early.
        const std::uint32_t following = playing_list.after(rdram, r);
        // Inactive records are cleared out here whichever control their group uses.
        if (word(rdram, r + play_active) == 0) {
            call_game(rdram, ctx, func_800AC5D8, r);
        } else if (word(rdram, group(rdram, word(rdram, r + play_group)) + group_volume_control) == c) {
            set(rdram, block + p_listeners, n);
            refresh(rdram, ctx, r, block);
            // An answer of 0 means the sound did not go on, and its record is dropped at once.
            if (call_game(rdram, ctx, func_800B4FDC, word(rdram, r + play_handle), block) == 0)
                call_game(rdram, ctx, func_800AC5D8, r);
        }
        r = following;
    }
    unlock(rdram, ctx);
}

// The per-frame update: listeners' geometry to the voice layer, then every playing sound polled
// or refreshed, the owner callbacks once per (owner, group) pair.
void func_800AD74C_body(std::uint8_t* rdram, CpuContext* ctx) {
    lock(rdram, ctx);
    const std::uint32_t n = word(rdram, listener_count);
    const std::uint32_t block_bytes = (0x38 + 8 * n + 7) & ~7u;
    StackFrame frame(rdram, ctx, 0x50 + 2 * block_bytes);
    // The owner block is kept across sounds, while `block` is rebuilt for each sound that is
    // refreshed.
    const std::uint32_t geometry = frame.at(0x20), owner_block = frame.at(0x50), block = frame.at(0x50 + block_bytes);
    for (std::uint32_t l = listener_list.head(rdram); l != 0; l = listener_list.after(rdram, l)) {
        call_game(rdram, ctx, func_800AC41C, l, geometry);
        call_game(rdram, ctx, func_800B543C, word(rdram, l + listener_handle), geometry);
    }
    // Needed beside the two values below, because group 0 is a valid index and the starting zeros
    // could match a real pair.
    bool have_pair = false;
    std::uint32_t last_owner = 0, last_group = 0;
    for (std::uint32_t r = playing_list.head(rdram); r != 0;) {
        const std::uint32_t following = playing_list.after(rdram, r);
        const std::uint32_t handle = word(rdram, r + play_handle);
        bool keep = true;
        if (word(rdram, r + play_active) == 0) {
            // A zero word at +0x1C of the description means the sound is only polled: no callbacks
            // run and no block is built for it.
            keep = false;
        } else if (word(rdram, word(rdram, r + play_description) + 0x1C) == 0) {
            keep = call_game(rdram, ctx, func_800B5048, handle) != 0;
        } else {
            const std::uint32_t owner = word(rdram, r + play_owner), g = word(rdram, r + play_group);
            // Only the last pair is remembered, so the owner block is reused for neighbours in the
            // list: pairs A, A, B, A build it three times.
            if (!have_pair || owner != last_owner || g != last_group) {
                set(rdram, owner_block + p_listeners, n);
                call_game(rdram, ctx, func_800ACDF4, owner, g, owner_block);
                have_pair = true;
                last_owner = owner;
                last_group = g;
            }
            {
                StackFrame args(rdram, ctx, 0x20);
                args.set_stack_arg(4, word(rdram, r + play_pitch));
                args.set_stack_arg(5, owner_block);
                call_game(rdram, ctx, func_800ACFFC, owner, g, word(rdram, r + play_description), block);
            }
            keep = call_game(rdram, ctx, func_800B4FDC, handle, block) != 0;
        }
        if (!keep) call_game(rdram, ctx, func_800AC5D8, r);
        r = following;
    }
    // Runs once per update, even with no sound playing, after the whole list is handled and while
    // the lock is still held.
    func_800B589C(rdram, ctx);
    unlock(rdram, ctx);
}
