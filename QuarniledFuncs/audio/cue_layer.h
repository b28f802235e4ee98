#pragma once
// What the cue layer's files share: the sound handle pool, the cue kinds, the per-kind operation
// table and the cue layer's error report.

#include "audio.h"

#include <cstdint>

#include "quarniled/globals.h"

namespace quarniled::audio::cues {

using namespace quarniled::globals;

// SoundHandle: 64 records of 32 bytes.
inline constexpr std::uint32_t handle_pool = 0x800DFEF0u, handle_count = 64, handle_size = 32;
inline constexpr std::uint32_t handle_instance = 0x00, handle_cue = 0x04, handle_free = 0x08, handle_starting = 0x0C,
                               handle_music = 0x10, handle_valid = 0x14, handle_busy = 0x18, handle_stamp = 0x1C;
// What a start routine returns when it started nothing (and the handle calls' failure value).
inline constexpr std::uint32_t no_instance = 0xFFFFFFFFu;
inline constexpr std::uint32_t ended_query = 0xFFFFFFFEu;

// SoundCue: kind at +0x04, volume byte at +0x0C.
inline constexpr std::uint32_t cue_kind_word = 0x04, cue_volume = 0x0C;
inline constexpr std::uint32_t kind_sample = 1, kind_sequence = 2, kind_list = 4, kind_stored_switch = 5,
                               kind_layered = 6, kind_switch = 8, kind_random = 10, kind_music = 11;

// SoundKindOps: six game-function addresses per kind, in the game's initialised data.
inline constexpr std::uint32_t kind_ops = 0x800CA1D0u, kind_ops_size = 24;
inline constexpr std::uint32_t op_pause = 0, op_resume = 1, op_update = 2, op_stop = 3, op_query = 4, op_poll = 5;

inline constexpr std::uint32_t error_bad_kind = 21;

// The header that the composite kinds copy from a stored cue: +0x00, +0x04, +0x08, the volume
// byte from the stored +0x14, +0x10 = 1, +0x14 and +0x18 from the stored +0x18 and +0x1C.
inline void copy_composite_header(std::uint8_t* rdram, std::uint32_t stored, std::uint32_t cue) {
    for (std::uint32_t f : {0x00u, 0x04u, 0x08u}) set(rdram, cue + f, word(rdram, stored + f));
    quarn::store_u8(rdram, cue + cue_volume, quarn::load_u8(rdram, stored + 0x14));
    set(rdram, cue + 0x10, 1);
    set(rdram, cue + 0x14, word(rdram, stored + 0x18));
    set(rdram, cue + 0x18, word(rdram, stored + 0x1C));
}

// The stored cue ids of `count` children, `stride` bytes apart from `first`, replaced by their
// cues' addresses (0 for an id that does not resolve).
inline void resolve_children(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t first, std::uint32_t stride,
                             std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at = first + stride * i;
        set(rdram, at, call_game(rdram, ctx, func_800AFE6C, word(rdram, at)));
    }
}

// A list cue's conversion: the list lies at stored +0x10 from the resource's data base, its count in
// the stored word `count_at`; both go to the cue's `list_field` and `count_field`, and the children's
// ids (the first word of each `stride`-byte element) are resolved in place.
inline void place_children(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t stored, std::uint32_t cue,
                           std::uint32_t base, std::uint32_t count_at, std::uint32_t list_field,
                           std::uint32_t count_field, std::uint32_t stride) {
    const std::uint32_t list = word(rdram, stored + 0x10) + base, count = word(rdram, stored + count_at);
    set(rdram, cue + list_field, list);
    set(rdram, cue + count_field, count);
    resolve_children(rdram, ctx, list, stride, count);
}

// A composite cue's child through the start dispatcher: the handle, or -1.
inline std::uint32_t play_child(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cue, std::uint32_t source,
                                std::uint32_t a2, std::uint32_t a3, std::uint32_t id, std::uint32_t busy) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, id);
    frame.set_stack_arg(5, busy);
    return call_game(rdram, ctx, func_800B4E10, cue, source, a2, a3);
}

} // namespace quarniled::audio::cues
