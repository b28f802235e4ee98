/*
 * Passes the game's sound output on to the host's audio callbacks. The _quarn entry points take
 * arguments from the CPU context's registers, call the plain function and put a result in v0. The
 * sample rate is shared state: osAiSetFrequency stores it and osAiGetLength turns it into the part
 * of the queue to hide from the game. reset_audio_interface puts back the default rate and lets a
 * dropped buffer be reported again.
 */
#include "kalvane/audio.h"

#include "kalvane/callbacks.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <atomic>
#include <cstdio>

namespace kalvane {

namespace {

constexpr std::uint32_t default_sample_rate = 48000;
constexpr std::uint32_t physical_mask = 0x1FFFFFFFu;

std::atomic<std::uint32_t> g_sample_rate{default_sample_rate};
std::atomic<bool> g_dropped_buffer_reported{false};

} // namespace

std::uint32_t ai_sample_rate() { return g_sample_rate.load(std::memory_order_relaxed); }

void osAiSetFrequency(std::uint32_t frequency) {
    if (const auto set_sample_rate = audio_callbacks().set_sample_rate) set_sample_rate(frequency);
    g_sample_rate.store(frequency, std::memory_order_relaxed);
}

void osAiSetNextBuffer(std::uint8_t* rdram, std::uint32_t buffer, std::uint32_t size) {
    // The cached (0x80000000) and uncached (0xA0000000) windows both reach physical memory; the
    // whole buffer must lie inside the console's 8 MiB.
    const std::uint32_t physical = buffer & physical_mask;
    // The physical <= size test comes first because the subtraction after it is unsigned and would
    // wrap. 0xA0001000, for example, masks to physical 0x1000.
    const bool playable = buffer >= 0x80000000u && buffer <= 0xBFFFFFFFu && physical <= quarn::console_rdram_size &&
                          size <= quarn::console_rdram_size - physical;
    if (!playable) {
        // exchange returns the old value, so one message appears until reset_audio_interface
        // clears the flag.
        if (!g_dropped_buffer_reported.exchange(true)) {
            std::fprintf(stderr, "kalvane: a sound buffer outside RDRAM (0x%08X, %u bytes) isn't played\n", buffer,
                         size);
        }
        return;
    }
    const std::uint32_t count = size / 2;
    const auto push = audio_callbacks().push_audio_samples;
    if (count > 0 && push) {
        push(reinterpret_cast<const std::int16_t*>(rdram + physical), count);
    }
}

std::uint32_t osAiGetLength() {
    const auto queued_frames = audio_callbacks().get_queued_frames;
    // Four bytes per stereo frame. At 48000 Hz the retrace share is 800 bytes, so 1000 queued
    // frames give 4000 - 800 = 3200.
    const std::uint32_t queued = queued_frames ? 4u * queued_frames() : 100u;
    // One retrace's worth of stereo samples at two bytes, halved: the console's DMA has taken
    // about that much already.
    const std::uint32_t retrace = static_cast<std::uint32_t>(static_cast<float>(ai_sample_rate() / 60) * 2.0f * 0.5f);
    return queued > retrace ? queued - retrace : 0;
}

void reset_audio_interface() {
    g_sample_rate.store(default_sample_rate, std::memory_order_relaxed);
    g_dropped_buffer_reported.store(false);
}

void osAiSetFrequency_quarn(std::uint8_t*, CpuContext* ctx) {
    const std::uint32_t frequency = quarn::gpr_u32(ctx, reg::a0);
    osAiSetFrequency(frequency);
    // Unsigned result: zero-extended.
    ctx->gpr[reg::v0] = frequency;
}

void osAiSetNextBuffer_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    osAiSetNextBuffer(rdram, quarn::gpr_u32(ctx, reg::a0), quarn::gpr_u32(ctx, reg::a1));
    ctx->gpr[reg::v0] = 0;
}

void osAiGetLength_quarn(std::uint8_t*, CpuContext* ctx) { ctx->gpr[reg::v0] = osAiGetLength(); }

} // namespace kalvane
