#pragma once
// The audio interface. The game hands finished sample buffers to the port's audio output and
// asks how much is still queued; the pacing comes from the AI event message the VI Thread posts
// once per retrace. Everything goes through the audio callbacks (callbacks.h).

#include <cstdint>

struct CpuContext;

namespace kalvane {

// The rate the game last set; 48000 until then.
std::uint32_t ai_sample_rate();

// Calls the set-frequency callback when registered, then stores the rate.
void osAiSetFrequency(std::uint32_t frequency);
// Queues `size` bytes of interleaved 16-bit stereo samples at game address `buffer`. A buffer
// that does not lie wholly in the console's 8 MiB (through the cached or uncached window) is
// dropped, with one line on standard error the first time in the run.
void osAiSetNextBuffer(std::uint8_t* rdram, std::uint32_t buffer, std::uint32_t size);
// Bytes still queued beyond about one retrace's worth of samples: 4 x the queued frames (100
// without a callback) less rate / 60, never below 0.
std::uint32_t osAiGetLength();

// Back to the state of a fresh process: 48000 Hz, the dropped-buffer line not yet printed.
void reset_audio_interface();

// Entry points for translated code: the console routines' register contract.
void osAiSetFrequency_quarn(std::uint8_t* rdram, CpuContext* ctx);  // a0 frequency -> v0 the same, zero-extended
void osAiSetNextBuffer_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 buffer, a1 size -> v0 0
void osAiGetLength_quarn(std::uint8_t* rdram, CpuContext* ctx);     // -> v0 bytes, zero-extended

} // namespace kalvane
