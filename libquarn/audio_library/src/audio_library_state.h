#pragma once
// The audio library's host state, shared by the synthesizer and the sequence player: one
// synthesizer per process (begun afresh by the synthesizer start), its physical voices, client
// players and sequence players, and the lock that guards them. The game's threads post to the
// players and voices while the graphics scheduler's thread writes audio frames.

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace quarn::audio_library::detail {

inline std::uint32_t arg(const CpuContext* ctx, int n) { return quarn::gpr_u32(ctx, reg::a0 + n); }
inline std::uint32_t stack_arg(const std::uint8_t* rdram, const CpuContext* ctx, int n) {
    return quarn::load_u32(rdram, quarn::gpr_u32(ctx, reg::sp) + 0x10 + 4 * static_cast<std::uint32_t>(n - 4));
}
inline void set_result(CpuContext* ctx, std::uint32_t v) { quarn::set_gpr_u32(ctx, reg::v0, v); }

// One physical voice of the synthesizer and the stream it plays.
struct PhysicalVoice {
    std::uint32_t owner = 0; // the game's voice record, 0 when free
    bool playing = false;
    // The wave: cartridge base, byte length, 0 compressed (9-byte frames of 16 samples) or raw
    // 16-bit, the loop record and the prediction book (game addresses, 0 for none).
    std::uint32_t base = 0, length = 0, type = 0, loop = 0, book = 0;
    std::uint32_t samples = 0; // samples in the wave
    std::uint32_t loop_start = 0, loop_end = 0;
    std::int32_t loops_left = 0;    // -1: for ever
    std::uint32_t position = 0;     // next sample handed to the resampler
    std::uint32_t next_frame = 0;   // next compressed frame to decode
    bool restart_from_loop = false; // the decoder starts from the loop state next
    bool first_decode = true, first_resample = true;
    bool ended = false; // the wave ran out without a loop: silence follows
    std::uint32_t silent_frames = 0;
    std::uint16_t phase = 0;      // the resampler's fraction, as the microcode keeps it
    std::uint16_t pitch = 0x8000; // input per output sample, 1.15
    // Level: where the envelope stands and where it goes, in audio frames.
    double level = 0, target = 0;
    std::uint32_t ramp_frames = 0;
    std::uint32_t pan = 64, effect = 0;
    bool mix_changed = true; // the envelope mixer starts again from the current level
    // State blocks in game memory (physical addresses): decoder, resampler, envelope.
    std::uint32_t decoder_state = 0, resampler_state = 0, envelope_state = 0;
    // The DMA routine the game's DMA-new callback gave this voice and its state word.
    std::uint32_t dma_routine = 0, dma_state = 0;
};

struct ClientPlayer {
    std::uint32_t record = 0; // game record: +4 client data, +8 handler
    double due = 0;           // synthesizer time of the next call, microseconds
};

// A posted event of a sequence player.
struct PlayerEvent {
    enum Kind { play, stop, sequence, loop, bank, volume, midi, channel_byte } kind;
    double due;
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
};

struct SequencePlayer {
    std::uint32_t state = 0; // 0 stopped, 1 playing, 2 stopping
    std::deque<PlayerEvent> events;
    double end = std::numeric_limits<double>::infinity(); // when its own sequence runs out
    std::uint32_t loop_start = 0, loop_end = 0;
    std::int32_t loop_count = 0;
};

struct Synthesizer {
    std::uint32_t record = 0;
    std::uint32_t heap = 0;
    std::uint32_t rate = 22050;
    std::uint32_t effect_type = 0, effect = 0;
    std::map<std::int32_t, std::uint32_t> effect_parameters;
    double time = 0; // microseconds rendered so far
    std::vector<PhysicalVoice> voices;
    std::map<std::uint32_t, std::size_t> voice_of; // game voice -> physical voice
    std::vector<ClientPlayer> clients;
    std::map<std::uint32_t, SequencePlayer> players;
};

std::recursive_mutex& lock();
Synthesizer& synthesizer();

// Advances the sequence players over one frame ending at synthesizer time `end`.
void run_players(std::uint8_t* rdram, Synthesizer& s, double end);

} // namespace quarn::audio_library::detail
