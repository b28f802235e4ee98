// The song streaming step: on every audio step the game reads the streaming instance's song with
// its reader and hands the player exactly the events that fall inside the step, each with its delay
// in ticks from the start of the step. An event that does not fit is held into the next step. At
// the end of the song the sounding notes are released at once and the next cue's song streams on
// in the same step. The step's globals serve one streaming instance at a time: two instances
// streaming together share them, as the game's do.

#include "sequences.h"
#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::audio::sequences;
using namespace quarniled::globals;

namespace {

// A double in the game's data: the time of one output sample, times the output rate.
constexpr std::uint32_t k_budget = 0x800CD500u;
constexpr std::uint32_t program_change = 0xC0;

float f(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }
float tick_time(const std::uint8_t* rdram) { return f(rdram, reader(rdram) + songs::r_tick_time); }
float ticks_per_time(const std::uint8_t* rdram) { return f(rdram, reader(rdram) + songs::r_ticks_per_time); }
std::uint32_t status(const std::uint8_t* rdram) { return quarn::load_u8(rdram, event_status); }

// The current event to the player `ticks` from the start of the step; program changes are
// consumed but never sent.
void send_current(std::uint8_t* rdram, CpuContext* ctx, float ticks) {
    if ((status(rdram) & 0xF0) == program_change) return;
    player_event(rdram, ctx, songs::truncate_to_word(ticks), status(rdram), quarn::load_u8(rdram, event_d1),
                 quarn::load_u8(rdram, event_d2));
}

// Holds the current event for the next step with the ticks still to wait past the budget.
void hold(std::uint8_t* rdram, float time, float budget) {
    put(rdram, event_ticks, budget < time ? ticks_per_time(rdram) * (time - budget) : 0.0f);
    set(rdram, held_flag, 1);
}

enum class AtEnd { go_on, stop_step };

// The end of the song, due in this step: notes released at once, the next cue's song in its place
// and the callback once. During a switching fade-out the end stays held and comes again next step.
// A song with no next cue ends the instance as a stop does, with no callback.
AtEnd end_of_song_due(std::uint8_t* rdram, CpuContext* ctx) {
    flush_sounding_notes(rdram, ctx);
    const std::uint32_t next = field(rdram, i_next_cue);
    if (next == 0) {
        call_game(rdram, ctx, func_800B24A8, current(rdram));
        return AtEnd::stop_step;
    }
    call_game(rdram, ctx, func_800B0A54, next);
    if (field(rdram, i_switching) != 0) return AtEnd::stop_step;
    const std::uint32_t callback = field(rdram, i_callback);
    if (callback != 0) call_back(rdram, ctx, callback, field(rdram, i_chain_arg));
    return AtEnd::go_on;
}

} // namespace

// The streaming step of the current instance: a0 = the step's sample count.
void func_800B10D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t samples = arg(ctx, 0);
    put(rdram, elapsed_word, 0.0f);
    put(rdram, accumulated, 0.0f);
    put(rdram, tick_offset, 0.0f);
    const double budget_d =
        quarn::load_f64(rdram, k_budget) / static_cast<double>(word(rdram, output_rate)) * static_cast<double>(samples);
    put(rdram, budget_word, static_cast<float>(budget_d));
    const float budget = f(rdram, budget_word);
    for (;;) {
        if (call_game(rdram, ctx, func_800B89B8) != 0) send_channel_settings(rdram, ctx);
        set(rdram, player(rdram) + p_tick_time, songs::truncate_to_word(tick_time(rdram)));
        if (word(rdram, held_flag) != 0) {
            const float time = f(rdram, event_ticks) * tick_time(rdram) + f(rdram, accumulated);
            put(rdram, accumulated, time);
            if (budget < time) {
                put(rdram, event_ticks, ticks_per_time(rdram) * (time - budget));
                return;
            }
            if (status(rdram) == end_of_song) {
                if (end_of_song_due(rdram, ctx) == AtEnd::stop_step) return;
            } else {
                send_current(rdram, ctx, f(rdram, event_ticks));
            }
            set(rdram, held_flag, 0);
            put(rdram, elapsed_word, f(rdram, event_ticks));
        }
        const std::uint32_t delta = next_event(rdram, ctx, event_status);
        const float ticks = static_cast<float>(delta);
        put(rdram, event_ticks, ticks);
        const float time = ticks * tick_time(rdram);
        const float total = f(rdram, accumulated) + time;
        put(rdram, accumulated, total);
        if (status(rdram) == end_of_song || budget < total) return hold(rdram, total, budget);
        send_current(rdram, ctx, f(rdram, elapsed_word) + ticks);
        put(rdram, elapsed_word, f(rdram, elapsed_word) + ticks);
    }
}
