// The music playlist (cue kind 11): an ordered list of entries, each naming a sequence cue, with
// loop marks and a restart point, played one at a time on the single music record. The sequence
// streams the current entry's song and chains to the queued one at its end; its end callback moves
// the walker on and queues the entry after. Starting another playlist while one plays switches at
// the end of the current entry, or with a fade-out, as the playing entry asks.
//
// The walker keeps the entry queued on the sequence as its current entry: the start plays the first
// entry and queues the one after it, and every song end moves one entry on and queues it.
//
// Playlists come from the cartridge or a mod: an empty playlist does not start, and a restart index
// outside the list restarts at the first entry; both report audio error 32.

#include "cue_layer.h"

using namespace quarniled::audio;
using namespace quarniled::audio::cues;

namespace {

constexpr std::uint32_t record = 0x800CF8A0u, busy_word = 0x800C95D0u;
constexpr std::uint32_t m_active = 0x00, m_pending = 0x08, m_cue = 0x0C, m_loop_entry = 0x10, m_loop_index = 0x14,
                        m_loops = 0x18, m_finished_entry = 0x1C, m_finished_index = 0x20, m_handle = 0x24,
                        m_entry = 0x28, m_index = 0x2C, m_waiting = 0x34, m_callback = 0x3C, m_play_id = 0x40,
                        m_started_word = 0x44, m_params = 0x48, m_params_size = 0x4C;
// The playlist cue, converted, and its entries.
constexpr std::uint32_t p_restart = 0x14, p_count_copy = 0x1C, p_entries = 0x2C, p_count = 0x30;
constexpr std::uint32_t entry_size = 24, e_cue = 0x00, e_loop_start = 0x04, e_loop_back = 0x08, e_loops = 0x0C,
                        e_hand_over = 0x10;
constexpr std::uint32_t none = 0xFFFFFFFFu;
constexpr std::uint32_t end_callback = 0x800ABAACu;
// SoundParams: the volume byte, the flags (0x04 the volume applies) and the listener count.
constexpr std::uint32_t s_volume = 0x04, s_flags = 0x20, s_listeners = 0x24, s_volume_set = 0x04;
constexpr std::uint32_t error_bad_playlist = 32;

std::uint32_t m(const std::uint8_t* rdram, std::uint32_t f) { return word(rdram, record + f); }
void set_m(std::uint8_t* rdram, std::uint32_t f, std::uint32_t v) { set(rdram, record + f, v); }

std::uint32_t entry_count(const std::uint8_t* rdram, std::uint32_t cue) { return word(rdram, cue + p_count); }
std::uint32_t entry_at(const std::uint8_t* rdram, std::uint32_t cue, std::uint32_t i) {
    return word(rdram, cue + p_entries) + entry_size * i;
}
std::uint32_t params_size(const std::uint8_t* rdram, std::uint32_t block) {
    return 0x38 + 8 * word(rdram, block + s_listeners);
}

void record_loop_start(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t index) {
    set_m(rdram, m_loop_entry, entry);
    set_m(rdram, m_loop_index, index);
    set_m(rdram, m_loops, word(rdram, entry + e_loops));
}
void clear_loop_start(std::uint8_t* rdram) {
    set_m(rdram, m_loop_entry, 0);
    set_m(rdram, m_loop_index, none);
    set_m(rdram, m_loops, none);
}

// The walker on the cue's first entry.
void reset_walker(std::uint8_t* rdram, std::uint32_t cue) {
    const std::uint32_t first = entry_at(rdram, cue, 0);
    set_m(rdram, m_entry, first);
    set_m(rdram, m_index, 0);
    clear_loop_start(rdram);
    if (word(rdram, first + e_loop_start) != 0) record_loop_start(rdram, first, 0);
}

// The restart index of the cue, or 0 (audio error 32) when it lies outside the list.
std::uint32_t restart_index(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cue) {
    const std::uint32_t r = word(rdram, cue + p_restart);
    if (r < entry_count(rdram, cue)) return r;
    report(rdram, ctx, error_bad_playlist, text_cue_layer);
    return 0;
}

// The playing entry is taken as finished and the walker moves one entry on.
void step_walker(std::uint8_t* rdram, CpuContext* ctx) {
    set_m(rdram, m_finished_entry, m(rdram, m_entry));
    set_m(rdram, m_finished_index, m(rdram, m_index));
    call_game(rdram, ctx, func_800AB860);
}

// The cue the walker's current entry plays, resolved through the selecting kinds with the block.
std::uint32_t current_cue(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block, std::uint32_t parameter) {
    StackFrame frame(rdram, ctx, 0x18);
    const std::uint32_t out = frame.at(0x10);
    call_game(rdram, ctx, func_800B58C0, out, word(rdram, m(rdram, m_entry) + e_cue), block, parameter);
    return word(rdram, out);
}

// A copy of the block on the game stack with its volume scaled by the cue's and marked set; `use`
// runs with the copy's address.
template <typename Use>
std::uint32_t with_scaled_copy(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block, std::uint32_t cue, Use use) {
    if (block == 0) return use(0u);
    const std::uint32_t size = params_size(rdram, block);
    StackFrame frame(rdram, ctx, 0x20 + ((size + 7) & ~7u));
    const std::uint32_t copy = frame.at(0x20);
    for (std::uint32_t i = 0; i < size; ++i) quarn::store_u8(rdram, copy + i, quarn::load_u8(rdram, block + i));
    const std::uint32_t volume =
        (quarn::load_u8(rdram, copy + s_volume) * quarn::load_u8(rdram, cue + cue_volume)) >> 7;
    quarn::store_u8(rdram, copy + s_volume, static_cast<std::uint8_t>(volume));
    set(rdram, copy + s_flags, word(rdram, copy + s_flags) | s_volume_set);
    return use(copy);
}

std::uint32_t start_music(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t first, std::uint32_t next,
                          std::uint32_t block) {
    if (first == 0) return no_instance;
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, block);
    return call_game(rdram, ctx, func_800B5458, first, next, end_callback, record);
}

} // namespace

// ---- conversion ----

// Convert: a0 = stored cue, a1 = cue, a2 = the resource's data base; v0 = 1.
void func_800ABBA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t stored = arg(ctx, 0), cue = arg(ctx, 1), base = arg(ctx, 2);
    place_children(rdram, ctx, stored, cue, base, 0x24, p_entries, p_count, entry_size);
    call_game(rdram, ctx, func_800ABB68, stored, cue);
    set_result(ctx, 1);
}
void func_800ABB68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t stored = arg(ctx, 0), cue = arg(ctx, 1);
    for (std::uint32_t f : {0x00u, 0x04u, 0x08u}) set(rdram, cue + f, word(rdram, stored + f));
    quarn::store_u8(rdram, cue + cue_volume, quarn::load_u8(rdram, stored + 0x14));
    set(rdram, cue + 0x10, 1);
    set(rdram, cue + p_restart, word(rdram, stored + 0x18));
    set(rdram, cue + p_count_copy, word(rdram, stored + 0x24));
}
void func_800ABC34_body(std::uint8_t*, CpuContext*) {}

// ---- the walker ----

// Advance after a sequence ended: v0 = 1.
void func_800AB860_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (m(rdram, m_pending) != 0) {
        set_m(rdram, m_cue, m(rdram, m_waiting));
        set_m(rdram, m_pending, 0);
    }
    const std::uint32_t cue = m(rdram, m_cue), finished = m(rdram, m_finished_entry);
    const auto loops = static_cast<std::int32_t>(m(rdram, m_loops));
    if (word(rdram, finished + e_loop_back) != 0 && loops > 0) {
        set_m(rdram, m_loops, static_cast<std::uint32_t>(loops - 1));
        if (m(rdram, m_loop_entry) != 0) {
            set_m(rdram, m_entry, m(rdram, m_loop_entry));
            set_m(rdram, m_index, m(rdram, m_loop_index));
        } else {
            set_m(rdram, m_entry, entry_at(rdram, cue, 0));
            set_m(rdram, m_index, 0);
        }
    } else {
        std::uint32_t index = m(rdram, m_finished_index) + 1;
        if (index >= entry_count(rdram, cue)) {
            index = restart_index(rdram, ctx, cue);
            clear_loop_start(rdram);
            for (std::uint32_t i = index + 1; i-- > 0;) {
                const std::uint32_t e = entry_at(rdram, cue, i);
                if (word(rdram, e + e_loop_start) != 0) {
                    record_loop_start(rdram, e, i);
                    break;
                }
            }
        }
        set_m(rdram, m_entry, entry_at(rdram, cue, index));
        set_m(rdram, m_index, index);
    }
    const std::uint32_t arrived = m(rdram, m_entry);
    if (word(rdram, arrived + e_loop_start) != 0 && m(rdram, m_loop_index) == none) {
        record_loop_start(rdram, arrived, m(rdram, m_index));
    }
    set_result(ctx, 1);
}

// Reset the walker on a0's first entry.
void func_800ABA1C_body(std::uint8_t* rdram, CpuContext* ctx) { reset_walker(rdram, arg(ctx, 0)); }

// Queue a switch to the playlist a0: it takes over at the end of the playing entry, or at once
// with a fade-out when the playing entry's hand-over mode is 0. a1 = SoundParams, a2 = parameter.
void func_800AB9B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), block = arg(ctx, 1), parameter = arg(ctx, 2);
    const std::uint32_t mode = word(rdram, m(rdram, m_finished_entry) + e_hand_over);
    set_m(rdram, m_pending, 1);
    set_m(rdram, m_waiting, cue);
    reset_walker(rdram, cue);
    const std::uint32_t next = current_cue(rdram, ctx, block, parameter);
    call_game(rdram, ctx, mode == 0 ? func_800B5600 : func_800B5598, m(rdram, m_handle), next);
}

// End callback of the sequence (a0 = the record): the walker moves on and the entry after is
// queued. Nothing happens while a start or stop runs.
void func_800ABAAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (word(rdram, busy_word) != 0) return;
    step_walker(rdram, ctx);
    const std::uint32_t next = current_cue(rdram, ctx, m(rdram, m_params), 0);
    call_game(rdram, ctx, func_800B5598, m(rdram, m_handle), next);
}

// Keeps a copy of the SoundParams a0 (heap 0), resized when its size changes; 0 frees it.
void func_800ABC3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = arg(ctx, 0);
    std::uint32_t kept = m(rdram, m_params);
    if (block == 0) {
        if (kept != 0) release(rdram, ctx, heap_records, kept);
        set_m(rdram, m_params, 0);
        set_m(rdram, m_params_size, 0);
        return;
    }
    const std::uint32_t size = params_size(rdram, block);
    if (kept == 0 || size != m(rdram, m_params_size)) {
        kept = kept == 0 ? allocate(rdram, ctx, heap_records, size)
                         : call_game(rdram, ctx, func_800BA32C, heap_records, kept, size);
        set_m(rdram, m_params, kept);
        set_m(rdram, m_params_size, kept == 0 ? 0 : size);
    }
    for (std::uint32_t i = 0; kept != 0 && i < size; ++i) {
        quarn::store_u8(rdram, kept + i, quarn::load_u8(rdram, block + i));
    }
}

// ---- the operations of kind 11 ----

// Start: a0 = -1, a1 = cue, a2 = SoundParams, a3 = parameter, sp+0x10 = completion callback,
// sp+0x14 = play id, sp+0x18 = the caller's started word. v0 = the record, or -1.
void func_800ABCFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 1), block = arg(ctx, 2), parameter = arg(ctx, 3);
    const std::uint32_t callback = stack_arg(rdram, ctx, 4), id = stack_arg(rdram, ctx, 5),
                        started = stack_arg(rdram, ctx, 6);
    call_game(rdram, ctx, func_800ABC3C, block);
    const bool active = m(rdram, m_active) != 0;
    if (active && m(rdram, m_cue) == cue && m(rdram, m_pending) == 0) return set_result(ctx, record);
    if (entry_count(rdram, cue) == 0) {
        report(rdram, ctx, error_bad_playlist, text_cue_layer);
        return set_result(ctx, active ? record : no_instance);
    }
    set(rdram, busy_word, 1);
    with_scaled_copy(rdram, ctx, block, cue, [&](std::uint32_t copy) {
        if (active) {
            call_game(rdram, ctx, func_800AB9B4, cue, copy, parameter);
            return 0u;
        }
        set_m(rdram, m_cue, cue);
        reset_walker(rdram, cue);
        set_m(rdram, m_started_word, started);
        set_m(rdram, m_callback, callback);
        set_m(rdram, m_play_id, id);
        const std::uint32_t first = current_cue(rdram, ctx, copy, parameter);
        step_walker(rdram, ctx);
        const std::uint32_t next = current_cue(rdram, ctx, copy, parameter);
        const std::uint32_t h = start_music(rdram, ctx, first, next, copy);
        set_m(rdram, m_handle, h);
        if (started != 0) set(rdram, started, h == no_instance ? 0 : 1);
        if (h != no_instance) set_m(rdram, m_active, 1);
        return 0u;
    });
    set(rdram, busy_word, 0);
    set_result(ctx, m(rdram, m_active) != 0 ? record : no_instance);
}

// Update: a0 = record, a1 = SoundParams; v0 = the active word.
void func_800ABF1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t block = arg(ctx, 1);
    call_game(rdram, ctx, func_800ABC3C, block);
    with_scaled_copy(rdram, ctx, block, m(rdram, m_cue), [&](std::uint32_t copy) {
        return call_game(rdram, ctx, func_800B5524, m(rdram, m_handle), copy);
    });
    set_result(ctx, m(rdram, m_active));
}

// Stop: the sequence stopped, then the completion callback with the play id.
void func_800ABFB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, busy_word, 1);
    if (m(rdram, m_active) != 0) call_game(rdram, ctx, func_800B5688, m(rdram, m_handle));
    const std::uint32_t callback = m(rdram, m_callback);
    if (callback != 0) call_game(rdram, ctx, get_function(callback), m(rdram, m_play_id));
    set_m(rdram, m_active, 0);
    set(rdram, busy_word, 0);
}

void func_800ABF9C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, m(rdram, m_active)); }
void func_800ABFA4_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, m(rdram, m_active)); }
void func_800AC020_body(std::uint8_t*, CpuContext*) {}
void func_800AC028_body(std::uint8_t*, CpuContext*) {}
void func_800AC05C_body(std::uint8_t*, CpuContext*) {}
void func_800AC064_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, no_instance); }
void func_800AC06C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, no_instance); }

// Fade the music out when a playlist plays.
void func_800AC030_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (m(rdram, m_active) != 0) call_game(rdram, ctx, func_800B5668, m(rdram, m_handle));
}

// At audio start: no kept block, nothing active.
void func_800ABB4C_body(std::uint8_t* rdram, CpuContext*) {
    set_m(rdram, m_params, 0);
    set_m(rdram, m_params_size, 0);
    set_m(rdram, m_active, 0);
}
