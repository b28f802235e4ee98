// The synthesizer: physical voices that play a wave (compressed or raw 16-bit, with its loop) at
// a pitch, level, pan and effect send; client players called on the synthesizer's timeline; and
// the audio frame, which writes the audio microcode's command list for 160 stereo samples.
//
// A frame's list: segment 0; the four mix buffers cleared; per playing voice two halves of 80
// outputs, each its input gathered (loaded, or decoded frame by frame, across the loop point),
// resampled to the pitch and put into the dry and effect buffers by the envelope mixer; the
// effect buffers added to the dry ones (no effect processing runs on them); left and right
// interleaved and saved to the output address.

#include "quarn/audio_library.h"

#include "audio_library_state.h"
#include "quarn/overlays.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn::audio_library {

using detail::arg;
using detail::PhysicalVoice;
using detail::set_result;
using detail::Synthesizer;

namespace detail {
// Recursive because game routines are called with the lock held, in synth_start_quarn and from the
// voice lists, and may come back into the library on the same thread.
std::recursive_mutex& lock() {
    static std::recursive_mutex m;
    return m;
}
Synthesizer& synthesizer() {
    static Synthesizer s;
    return s;
}
} // namespace detail

namespace {

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }

// The microcode's opcodes, as the game's command table maps them.
enum Op : std::uint32_t {
    op_adpcm = 1,
    op_clear = 2,
    op_envelope = 3,
    op_load = 4,
    op_resample = 5,
    op_save = 6,
    op_segment = 7,
    op_buffers = 8,
    op_volume = 9,
    op_move = 10,
    op_book = 11,
    op_mix = 12,
    op_interleave = 13,
    op_loop = 15,
};
constexpr std::uint32_t flag_init = 0x01, flag_loop = 0x02, flag_aux = 0x08;

// Sample-area offsets of the lists.
constexpr std::uint32_t output = 0x000, resampled = 0x000, decoded = 0x0B0, raw_input = 0x0D0, scratch = 0x240,
                        compressed = 0x940;
// The four buffers lie back to back, 0x140 bytes each from 0x440 to 0x940, so that the frame can
// clear them with a single command. Moving one breaks that.
constexpr std::uint32_t main_left = 0x440, main_right = 0x580, wet_left = 0x6C0, wet_right = 0x800;
constexpr std::uint32_t mix_bytes = 0x140, half = 80; // a frame's buffer; outputs per half
constexpr std::uint32_t list_limit = 1300, voice_commands_most = 40;

// Per-voice state blocks: decoder 32 bytes, resampler 32, envelope 80, the DMA state word.
constexpr std::uint32_t state_block = 160, at_resampler = 32, at_envelope = 64, at_dma_state = 144;

// Keeps the low 24 bits: 0x80123456 becomes 0x123456. The list sets segment 0 to base 0, so these
// offsets serve as full addresses.
std::uint32_t physical(std::uint32_t address) { return address & 0xFFFFFF; }

struct Writer {
    std::uint8_t* rdram;
    std::uint32_t at;
    std::uint32_t count = 0;
    void put(std::uint32_t w0, std::uint32_t w1) {
        quarn::store_u32(rdram, at, w0);
        quarn::store_u32(rdram, at + 4, w1);
        at += 8;
        ++count;
    }
    // Opcode in the top byte, flags in the next, 16 bits below. buffers(0xD0, 0, 0xA0) becomes the
    // words 0x080000D0 and 0x000000A0.
    void cmd(Op op, std::uint32_t flags, std::uint32_t low, std::uint32_t w1) {
        put(op << 24 | (flags & 0xFF) << 16 | (low & 0xFFFF), w1);
    }
    // Sets input, output and byte count for the commands that follow, so it has to come right
    // before the command it is meant for.
    void buffers(std::uint32_t in, std::uint32_t out, std::uint32_t bytes) {
        cmd(op_buffers, 0, in, out << 16 | (bytes & 0xFFFF));
    }
};

// Runs a game function on the caller's own context and overwrites its argument and result
// registers. Callers must read their own arguments before the first call.
std::uint32_t call_game(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t a0,
                        std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
    quarn::set_gpr_u32(ctx, reg::a0, a0);
    quarn::set_gpr_u32(ctx, reg::a1, a1);
    quarn::set_gpr_u32(ctx, reg::a2, a2);
    get_function(address)(rdram, ctx);
    return quarn::gpr_u32(ctx, reg::v0);
}

// The pointer leads into the voice vector: use it only under the lock, and not across a
// synthesizer start, which replaces the vector.
PhysicalVoice* voice_of(std::uint32_t voice) {
    Synthesizer& s = detail::synthesizer();
    const auto it = s.voice_of.find(voice);
    return it == s.voice_of.end() ? nullptr : &s.voices[it->second];
}

// Turns the float's bits into 1.15 fixed point: 1.0 gives 0x8000 and 0.5 gives 0x4000. Ratios of 2
// and above stop at 65535; zero, negative values and NaN give 0.
std::uint16_t pitch_of(std::uint32_t bits) {
    const float ratio = std::bit_cast<float>(bits);
    if (!(ratio > 0)) return 0;
    return static_cast<std::uint16_t>(std::min(65535.0, static_cast<double>(ratio) * 32768.0));
}

void set_level(PhysicalVoice& v, double target, std::uint32_t time_us) {
    const double frames = std::round(static_cast<double>(time_us) * detail::synthesizer().rate / 1e6 / 160.0);
    v.target = target;
    v.ramp_frames = static_cast<std::uint32_t>(frames);
    if (v.ramp_frames == 0) v.level = target;
    v.mix_changed = true;
}

// ---- one voice's list ----

class VoiceWriter {
public:
    VoiceWriter(std::uint8_t* rdram, CpuContext* ctx, Writer& w, PhysicalVoice& v) : r_(rdram), c_(ctx), w_(w), v_(v) {}

    void write() {
        const double from = v_.level;
        double to = v_.target;
        if (v_.ramp_frames > 0) {
            // Dividing by the frames still left gives a straight line that lands on the target:
            // from 0 to 100 in 4 frames the level goes 25, 50, 75, 100.
            to = v_.level + (v_.target - v_.level) / v_.ramp_frames;
            --v_.ramp_frames;
        }
        // With a steady level the mixer carries on from its state block, and no volumes are sent.
        const bool envelope_init = v_.mix_changed || from != to;
        if (v_.type == 0 && v_.book != 0) load_book();
        for (std::uint32_t k = 0; k < 2; ++k) {
            // The doubled 1.15 pitch is a 16.16 step. The high half of the sum is the number of
            // new input samples, the low half the fraction kept for the next call. Pitch 0x6000
            // from phase 0 gives 160 * 0x6000 = 60 << 16, so 60 samples. The highest pitch needs
            // 160.
            const std::uint32_t sum = v_.phase + half * 2u * v_.pitch;
            const std::uint32_t in = gather(sum >> 16);
            w_.buffers(in, resampled, half * 2);
            w_.cmd(op_resample, v_.first_resample ? flag_init : 0, v_.pitch, physical(v_.resampler_state));
            v_.first_resample = false;
            v_.phase = static_cast<std::uint16_t>(sum);
            // Sent for the first half only: the second half goes on with the ramp from the state
            // the first one saved.
            if (k == 0 && envelope_init) set_volumes(from, to);
            w_.buffers(resampled, main_left + k * half * 2, half * 2);
            w_.cmd(op_buffers, flag_aux, main_right + k * half * 2,
                   (wet_left + k * half * 2) << 16 | (wet_right + k * half * 2));
            w_.cmd(op_envelope, flag_aux | (k == 0 && envelope_init ? flag_init : 0), 0, physical(v_.envelope_state));
        }
        v_.level = to;
        v_.mix_changed = false;
        // The frame in which the wave runs out is still written, with its silent tail. From then
        // on audio_frame_quarn passes the voice over until it is started again.
        if (v_.ended) ++v_.silent_frames;
    }

private:
    // The five envelope parameters of an init call: left and right volumes now, where they go by
    // the end of the frame (the factor per eight samples), and the dry and effect gains.
    void set_volumes(double from, double to) {
        // Constant power: the squares of both gains add up to 1. Pan 0 is fully left, 127 fully
        // right, and 64 gives about 0.70 and 0.71.
        const double angle = static_cast<double>(std::min<std::uint32_t>(v_.pan, 127)) / 127.0 * (M_PI / 2);
        const double left = std::cos(angle), right = std::sin(angle);
        const auto volume = [](double x) { return static_cast<std::int32_t>(std::clamp(x, 0.0, 32767.0)); };
        const auto rate = [](std::int32_t start, std::int32_t end) {
            // 160 samples hold 20 groups of eight, so the factor is the 20th root of end over
            // start in 16.16. From 1000 to 2000 it is 1.0353, or 67847. Both ends are raised to at
            // least 1, because no factor leads away from 0 and a ratio to 0 has no root to use.
            if (start == end) return 0x10000u;
            const double s = std::max(start, 1), e = std::max(end, 1);
            const double factor = std::pow(e / s, 1.0 / 20.0) * 65536.0;
            return static_cast<std::uint32_t>(std::clamp(factor, 0.0, 2147483647.0));
        };
        const std::int32_t l0 = volume(from * left), r0 = volume(from * right);
        const std::int32_t l1 = volume(to * left), r1 = volume(to * right);
        // Scales 0 to 127 onto 0 to 0x7FFF and leaves the rest to the dry side: effect 64 gives
        // 16512 wet and 16255 dry.
        const std::uint32_t wet = std::min<std::uint32_t>(v_.effect, 127) * 0x7FFF / 127;
        const std::uint32_t dry = 0x7FFF - wet;
        w_.cmd(op_volume, 0x06, static_cast<std::uint32_t>(std::max(l0, 1)), 0);
        w_.cmd(op_volume, 0x04, static_cast<std::uint32_t>(std::max(r0, 1)), 0);
        w_.cmd(op_volume, 0x02, static_cast<std::uint32_t>(l1), rate(l0, l1));
        w_.cmd(op_volume, 0x00, static_cast<std::uint32_t>(r1), rate(r0, r1));
        w_.cmd(op_volume, flag_aux, dry, wet);
    }

    void load_book() {
        const std::uint32_t order = word(r_, v_.book), predictors = word(r_, v_.book + 4);
        // Each predictor has `order` rows of eight 16-bit values behind the two header words:
        // order 2 with 4 predictors makes 128 bytes.
        const std::uint32_t bytes = std::min<std::uint32_t>(order * predictors * 16, 256);
        w_.cmd(op_book, 0, bytes, physical(v_.book + 8));
    }

    // Asks the game's routine for wave bytes and returns the address it answers with, or 0 if the
    // voice has no routine. It runs with the lock held.
    std::uint32_t dma(std::uint32_t cartridge, std::uint32_t bytes) {
        if (v_.dma_routine == 0) return 0;
        return call_game(r_, c_, v_.dma_routine, cartridge, bytes, word(r_, v_.dma_state));
    }

    // Input for `n` new samples, contiguous in DMEM; returns where the first lies.
    std::uint32_t gather(std::uint32_t n) {
        // Equals `decoded` + 32, where freshly decoded samples begin, so both kinds of wave start
        // at the same place.
        std::uint32_t in = raw_input, filled = 0;
        bool first = true;
        // At most eight rounds, a jump back to the loop start counting as one. A loop of very few
        // samples would otherwise fill the list; what is still lacking becomes silence.
        for (int segment = 0; filled < n && segment < 8; ++segment) {
            // Once the counted loops are used up the limit moves from the loop end to the end of
            // the wave, so the tail plays.
            const bool looping = v_.loops_left != 0 && v_.loop_end > v_.loop_start;
            const std::uint32_t limit = looping ? v_.loop_end : v_.samples;
            if (v_.position >= limit) {
                if (!looping) {
                    v_.ended = true;
                    break;
                }
                v_.position = v_.loop_start;
                // Decoding can only begin at a whole frame: loop start 100 goes back to frame 6,
                // and decode() skips the 4 samples before it.
                v_.next_frame = v_.loop_start / 16;
                v_.restart_from_loop = true;
                if (v_.loops_left > 0) --v_.loops_left;
                continue;
            }
            const std::uint32_t take = std::min(n - filled, limit - v_.position);
            const std::uint32_t at =
                v_.type == 0 ? decode(first ? decoded : scratch, take) : load(first ? raw_input : scratch + 32, take);
            if (first) {
                in = at;
            } else {
                // Later pieces are made in the scratch area and then moved up behind the earlier
                // ones, since the resampler reads one unbroken run.
                w_.cmd(op_move, 0, at, (in + 2 * filled) << 16 | (2 * take));
            }
            filled += take;
            first = false;
        }
        if (filled < n) w_.cmd(op_clear, 0, in + 2 * filled, 2 * (n - filled));
        return in;
    }

    std::uint32_t load(std::uint32_t to, std::uint32_t take) {
        const std::uint32_t bytes = 2 * take;
        const std::uint32_t p = dma(v_.base + 2 * v_.position, bytes);
        // Advanced even when no data came, so the voice stays in time and plays silence instead.
        v_.position += take;
        if (p == 0) {
            w_.cmd(op_clear, 0, to, bytes);
            return to;
        }
        w_.buffers(to - (p & 7), 0, bytes + (p & 7));
        w_.cmd(op_load, 0, 0, physical(p));
        return to;
    }

    // Decodes the frames that hold `take` samples from the position; `out` receives the
    // decoder's history, the samples follow it.
    std::uint32_t decode(std::uint32_t out, std::uint32_t take) {
        const bool restart = v_.restart_from_loop;
        std::uint32_t frames = 0, first;
        if (restart) {
            // After a jump to loop start 100, `next_frame` is 6 and `skip` is 4. For 30 samples
            // that takes (4 + 30 + 15) / 16 = 3 frames, and the first wanted sample lies 8 bytes
            // into the new output.
            const std::uint32_t skip = v_.position - v_.next_frame * 16;
            frames = (skip + take + 15) / 16;
            first = out + 32 + 2 * skip;
        } else {
            // The unused samples are the tail of the history in front of the new output. At
            // position 20 with `next_frame` 2, 12 are left; 50 samples then need (38 + 15) / 16 =
            // 3 frames and start 24 bytes before the new ones. With 0 frames the decoder command
            // still goes out, to bring the history in.
            const std::uint32_t left = v_.next_frame * 16 - v_.position; // decoded before, not yet used
            frames = take > left ? (take - left + 15) / 16 : 0;
            first = out + 32 - 2 * left;
        }
        std::uint32_t in = compressed;
        if (frames > 0) {
            const std::uint32_t bytes = 9 * frames;
            const std::uint32_t p = dma(v_.base + 9 * v_.next_frame, bytes);
            if (p != 0) {
                // Nine-byte frames seldom begin on an eight-byte boundary. The load covers the p &
                // 7 bytes in front too, and the decoder's input moves on by as many.
                w_.buffers(compressed, 0, bytes + (p & 7));
                w_.cmd(op_load, 0, 0, physical(p));
                in = compressed + (p & 7);
            }
        }
        w_.buffers(in, out, frames * 32);
        // The decoder state for the loop start follows the start, end and count words of the loop
        // record. It has to be named before the decoder command that carries flag_loop.
        if (restart) w_.cmd(op_loop, 0, 0, physical(v_.loop + 0xC));
        const std::uint32_t flags = restart ? flag_loop : (v_.first_decode ? flag_init : 0);
        w_.cmd(op_adpcm, flags, 0, physical(v_.decoder_state));
        v_.first_decode = false;
        v_.restart_from_loop = false;
        v_.next_frame += frames;
        v_.position += take;
        return first;
    }

    std::uint8_t* r_;
    CpuContext* c_;
    Writer& w_;
    PhysicalVoice& v_;
};

// Calls every client whose time falls before `end`, in order of their times. The lock is not held
// while a handler runs: its calls reach the voices through the same lock, and a game thread that
// holds the game's own audio lock may be waiting for this one.
void run_clients(std::uint8_t* rdram, CpuContext* ctx, double end) {
    // The cap keeps a client that asks for very short intervals from holding up the frame for
    // ever.
    for (int calls = 0; calls < 256; ++calls) {
        std::uint32_t record = 0;
        {
            std::lock_guard guard(detail::lock());
            const detail::ClientPlayer* next = nullptr;
            for (const auto& c : detail::synthesizer().clients) {
                // Strictly earlier, so of two clients due at the same time the one added first
                // goes first.
                if (c.due < end && (next == nullptr || c.due < next->due)) next = &c;
            }
            if (next == nullptr) return;
            record = next->record;
        }
        const auto delta =
            static_cast<std::int32_t>(call_game(rdram, ctx, word(rdram, record + 8), word(rdram, record + 4)));
        std::lock_guard guard(detail::lock());
        // Looked up again by record, because the handler may have added clients and moved the
        // vector. The answer counts from the old due time, so no drift builds up: due 1000 and
        // answer 2000 give 3000. An answer of 0 or less puts the client off to the next frame.
        for (auto& c : detail::synthesizer().clients) {
            if (c.record == record) c.due += delta > 0 ? delta : end - c.due;
        }
    }
}

} // namespace

void synth_start_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    const std::uint32_t record = arg(ctx, 0), config = arg(ctx, 1);
    Synthesizer& s = detail::synthesizer();
    // Drops voices, clients, sequence players and the time alike, so players have to be created
    // after this call.
    s = Synthesizer{};
    s.record = record;
    s.heap = word(rdram, config + 0x14);
    s.rate = word(rdram, config + 0x18);
    if (s.rate == 0) s.rate = 22050;
    s.effect_type = quarn::load_u8(rdram, config + 0x1C);
    // The rate the synthesizer settled on: the one it was given.
    quarn::store_u32(rdram, record + 0x44, s.rate);
    const std::uint32_t dma_new = word(rdram, config + 0x10);
    const std::uint32_t count = word(rdram, config + 0x04);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t block = heap_allocate(rdram, s.heap, state_block);
        // When the heap runs out the synthesizer simply goes on with fewer voices.
        if (block == 0) break;
        PhysicalVoice v;
        v.decoder_state = block;
        v.resampler_state = block + at_resampler;
        v.envelope_state = block + at_envelope;
        v.dma_state = block + at_dma_state;
        // The game gets the address of the voice's state word and answers with the routine that
        // dma() will call.
        if (dma_new != 0) v.dma_routine = call_game(rdram, ctx, dma_new, v.dma_state);
        s.voices.push_back(v);
    }
    if (s.effect_type != 0) s.effect = heap_allocate(rdram, s.heap, 16);
}

void synth_add_player_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    Synthesizer& s = detail::synthesizer();
    // Due at the present time, so the next frame already calls it.
    s.clients.push_back({arg(ctx, 1), s.time});
}

void synth_allocate_voice_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    Synthesizer& s = detail::synthesizer();
    const std::uint32_t voice = arg(ctx, 1);
    // Asking again for a voice that has one succeeds and leaves it untouched. Playing voices are
    // never taken over: with none free the result is 0.
    if (s.voice_of.contains(voice)) return set_result(ctx, 1);
    for (std::size_t i = 0; i < s.voices.size(); ++i) {
        if (s.voices[i].owner != 0) continue;
        s.voices[i].owner = voice;
        s.voices[i].playing = false;
        s.voice_of[voice] = i;
        return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

void synth_free_voice_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    Synthesizer& s = detail::synthesizer();
    const auto it = s.voice_of.find(arg(ctx, 1));
    if (it == s.voice_of.end()) return;
    // The owner field and the `voice_of` entry mirror each other and have to be cleared together.
    s.voices[it->second].owner = 0;
    s.voices[it->second].playing = false;
    s.voice_of.erase(it);
}

void synth_start_voice_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    PhysicalVoice* found = voice_of(arg(ctx, 1));
    if (found == nullptr) return;
    PhysicalVoice& v = *found;
    const std::uint32_t wave = arg(ctx, 2);
    v.base = word(rdram, wave);
    v.length = word(rdram, wave + 4);
    v.type = quarn::load_u8(rdram, wave + 8);
    v.loop = word(rdram, wave + 0xC);
    v.book = v.type == 0 ? word(rdram, wave + 0x10) : 0;
    // Nine bytes hold 16 samples, and an incomplete last frame is dropped: 905 bytes give 100
    // frames, so 1600 samples.
    v.samples = v.type == 0 ? v.length / 9 * 16 : v.length / 2;
    v.loops_left = 0;
    if (v.loop != 0) {
        v.loop_start = word(rdram, v.loop);
        // Cut to the wave's length, so a loop end beyond it cannot lead gather() past the last
        // sample.
        v.loop_end = std::min(word(rdram, v.loop + 4), v.samples);
        v.loops_left = static_cast<std::int32_t>(word(rdram, v.loop + 8));
    }
    v.position = v.next_frame = 0;
    v.restart_from_loop = v.ended = false;
    v.first_decode = v.first_resample = true;
    v.silent_frames = 0;
    v.phase = 0;
    v.pitch = pitch_of(arg(ctx, 3));
    // A new wave rises from silence to its volume over the given time, or starts at full volume if
    // that rounds to 0 frames.
    v.level = 0;
    set_level(v, static_cast<std::int16_t>(detail::stack_arg(rdram, ctx, 4)), detail::stack_arg(rdram, ctx, 7));
    v.pan = detail::stack_arg(rdram, ctx, 5) & 0xFF;
    v.effect = detail::stack_arg(rdram, ctx, 6) & 0xFF;
    v.playing = true;
}

void synth_stop_voice_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    // The physical voice stays with its owner until it is freed.
    if (PhysicalVoice* v = voice_of(arg(ctx, 1))) v->playing = false;
}

void synth_set_volume_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    if (PhysicalVoice* v = voice_of(arg(ctx, 1))) set_level(*v, static_cast<std::int16_t>(arg(ctx, 2)), arg(ctx, 3));
}

void synth_set_pan_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    if (PhysicalVoice* v = voice_of(arg(ctx, 1))) {
        v->pan = arg(ctx, 2) & 0xFF;
        // The pan reaches the mixer only through set_volumes(), which runs only when the envelope
        // is begun anew.
        v->mix_changed = true;
    }
}

void synth_set_pitch_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    // Needs no restart of the mix, since every resample command carries the pitch itself.
    if (PhysicalVoice* v = voice_of(arg(ctx, 1))) v->pitch = pitch_of(arg(ctx, 2));
}

void synth_set_effect_mix_quarn(std::uint8_t*, CpuContext* ctx) {
    std::lock_guard guard(detail::lock());
    if (PhysicalVoice* v = voice_of(arg(ctx, 1))) {
        v->effect = arg(ctx, 2) & 0xFF;
        v->mix_changed = true;
    }
}

void audio_frame_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), count_word = arg(ctx, 1), out = arg(ctx, 2);
    double end = 0;
    {
        std::lock_guard guard(detail::lock());
        const Synthesizer& s = detail::synthesizer();
        // One frame lasts 160 samples, about 7256 microseconds at 22050 Hz.
        end = s.time + 160.0 * 1e6 / s.rate;
    }
    // Clients run before the sequence players and the voice lists. The time still stands at the
    // frame's start, so what a handler posts without delay takes effect in this same frame.
    run_clients(rdram, ctx, end);
    std::lock_guard guard(detail::lock());
    Synthesizer& s = detail::synthesizer();
    detail::run_players(rdram, s, end);

    Writer w{rdram, list};
    w.cmd(op_segment, 0, 0, 0);
    w.cmd(op_clear, 0, main_left, 4 * mix_bytes);
    for (PhysicalVoice& v : s.voices) {
        if (!v.playing || v.silent_frames > 0) continue;
        // Reckons with 40 commands for a voice and keeps 8 for the closing part, so a voice is
        // begun only while the count is at most 1252. Voices behind that point are left out and do
        // not advance.
        if (w.count + voice_commands_most > list_limit - 8) break;
        VoiceWriter(rdram, ctx, w, v).write();
    }
    w.buffers(0, 0, mix_bytes);
    // Adds the wet buffer to the dry one at a gain of 0x7FFF, just under 1.
    w.cmd(op_mix, 0, 0x7FFF, wet_left << 16 | main_left);
    w.cmd(op_mix, 0, 0x7FFF, wet_right << 16 | main_right);
    w.buffers(0, output, mix_bytes);
    w.cmd(op_interleave, 0, 0, main_left << 16 | main_right);
    // 640 bytes: 160 samples, two channels, 16 bits each.
    w.buffers(0, output, 2 * mix_bytes);
    w.cmd(op_save, 0, 0, physical(out));
    quarn::store_u32(rdram, count_word, w.count);
    s.time = end;
    // Returns the address just behind the last command, which together with the stored count tells
    // the game how long the list is.
    set_result(ctx, w.at);
}

} // namespace quarn::audio_library
