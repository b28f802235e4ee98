// Reverb presets. A switch applies preset 0 at once, waits for the old reverb's delay line to run
// out, and only then applies the requested preset; requests are served on the audio step.

#include "audio.h"
#include "quarniled/globals.h"

using namespace quarniled::audio;
using quarn::load_u32;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t presets = 0x800C96C0u, preset_size = 264, preset_count = 10;
constexpr std::uint32_t deferred_step = 0x800CA110u;
constexpr std::uint32_t requested = 0x800CA114u;
constexpr std::uint32_t waiting = 0x800CA118u;
constexpr std::uint32_t countdown = 0x800CA11Cu;
constexpr std::uint32_t request_flag = 0x800CA120u;
constexpr std::uint32_t section_counter = 0x800CA124u;
constexpr std::uint32_t kept_synthesizer = 0x800DFE50u;
constexpr std::uint32_t kept_effect = 0x800DFE54u;
constexpr std::uint32_t k1 = 0x800CD430u, k2 = 0x800CD438u, k3 = 0x800CD440u;
constexpr std::uint32_t countdown_routine = 0x800AF98Cu;
// Array layout: section count, delay length, then eight parameter words per section.
constexpr std::uint32_t sections = 0x0, delay_length = 0x4, first_section = 0x8, section_size = 32;

std::int32_t section_count(const std::uint8_t* rdram) {
    return static_cast<std::int32_t>(word(rdram, word(rdram, effect_parameters) + sections));
}

} // namespace

// Request: a0 = preset number; numbers past 9 are ignored.
void func_800AFB28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t number = arg(ctx, 0);
    if (number >= preset_count) return;
    store_u32(rdram, requested, number);
    store_u32(rdram, request_flag, 1);
}

// The audio step's hook: serve a request, then run the deferred step.
void func_800AFB4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (word(rdram, request_flag) != 0) func_800AFA64(rdram, ctx);
    const std::uint32_t step = word(rdram, deferred_step);
    if (step != 0) get_function(step)(rdram, ctx);
}

// Serve the request: preset 0 now, the requested one once the delay line has run out.
void func_800AFA64_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, countdown, 0);
    store_u32(rdram, waiting, presets);
    func_800AF98C(rdram, ctx);
    const std::uint32_t number = word(rdram, requested);
    if (number == 0) return;
    const double length =
        static_cast<double>(static_cast<std::int32_t>(word(rdram, word(rdram, effect_parameters) + delay_length)));
    const double steps = quarn::load_f64(rdram, k1) * length / quarn::load_f64(rdram, k2) / quarn::load_f64(rdram, k3);
    const std::int32_t frames = static_cast<std::int32_t>(steps) + 1;
    store_u32(rdram, request_flag, 0);
    store_u32(rdram, waiting, presets + preset_size * number);
    store_u32(rdram, deferred_step, countdown_routine);
    store_u32(rdram, countdown, static_cast<std::uint32_t>(frames));
}

// The deferred step: count down, then copy the waiting preset's sections and apply them.
void func_800AF98C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t left = word(rdram, countdown);
    if (left != 0) {
        store_u32(rdram, countdown, left - 1);
        return;
    }
    const std::uint32_t live = word(rdram, effect_parameters), from = word(rdram, waiting);
    for (std::int32_t i = 0; i < section_count(rdram); ++i) {
        store_u32(rdram, section_counter, static_cast<std::uint32_t>(i));
        const std::uint32_t offset = first_section + section_size * static_cast<std::uint32_t>(i);
        for (std::uint32_t p = 0; p < 8; ++p)
            store_u32(rdram, live + offset + 4 * p, word(rdram, from + offset + 4 * p));
    }
    func_800AF710(rdram, ctx);
    store_u32(rdram, deferred_step, 0);
}

// Hands every parameter of the live array to the synthesizer's effect (bus 0, effect 0).
void func_800AF710_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t synthesizer = call_game(rdram, ctx, func_800AE4F0);
    store_u32(rdram, kept_synthesizer, synthesizer);
    const std::uint32_t effect = call_game(rdram, ctx, func_80007740, synthesizer, 0, 0);
    store_u32(rdram, kept_effect, effect);
    for (std::int32_t i = 0; i < section_count(rdram); ++i) {
        store_u32(rdram, section_counter, static_cast<std::uint32_t>(i));
        for (std::uint32_t p = 0; p < 8; ++p) {
            const std::uint32_t id = 8 * static_cast<std::uint32_t>(i) + p + 2;
            const std::uint32_t value_at =
                word(rdram, effect_parameters) + first_section + section_size * static_cast<std::uint32_t>(i) + 4 * p;
            call_game(rdram, ctx, func_800077B0, word(rdram, kept_synthesizer), word(rdram, kept_effect), id, value_at);
        }
    }
}

// Called by the audio initialisation; nothing to do.
void func_800AFB90_body(std::uint8_t*, CpuContext*) {}
