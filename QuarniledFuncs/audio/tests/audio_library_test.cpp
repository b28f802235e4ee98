// The console SDK's audio library as the runtime supplies it, through the routines' slots: list
// links, the library heap, the bank and sequence-file patches, the C library's random numbers,
// the sequence player's states, the synthesizer's voices and client players, and voices played
// through the audio frame and the real audio microcode.

#include "audio_test.h"
#include "road_test.h"

#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "kalvane/rsp.h"
#include "quarn/audio_library.h"
#include "quarniled/audio_microcode.h"
#include "quarniled/game_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using harness::Args;

// Checks the audio library from single list links up to sound in the game's output buffers. The
// fixtures build on one another: the first gives memory access, `Synthesizer` adds a heap,
// microcode data and a started synthesizer, and `Player` a sequence player on top. Waves or MIDI
// bytes are planted in RDRAM, the library writes a command list from them, the microcode runs it,
// and the samples are judged by peak and frequency. `WholeRoad` stands on the frame tests' fixture
// instead and puts the library's routines back in its slots. In each, the heap and configuration
// have to be ready before the synthesizer starts.
std::uint32_t word(const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }

class AudioLibrary : public harness::RdramTest {
protected:
    void put(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    std::uint32_t get(std::uint32_t a) const { return word(rdram, a); }
};

// ---- list links ----

TEST_F(AudioLibrary, LinksInsertAfterAndUnlinkFromTheirNeighbours) {
    // An element's next link is its first word and its previous link the second. The elements lie
    // 0x10 apart, so a write past the two links would show in the comparison at the end, which
    // leaves out just the 0x38 bytes from `a` to the end of d's links.
    constexpr std::uint32_t a = 0x80100000u, b = 0x80100010u, c = 0x80100020u, d = 0x80100030u;
    const harness::RdramSnapshot before(rdram);
    call(func_80004A6C, {.a0 = b, .a1 = a}); // a b
    call(func_80004A6C, {.a0 = c, .a1 = b}); // a b c
    call(func_80004A6C, {.a0 = d, .a1 = a}); // a d b c
    EXPECT_EQ(get(a), d);
    EXPECT_EQ(get(d), b);
    EXPECT_EQ(get(d + 4), a);
    EXPECT_EQ(get(b + 4), d);
    EXPECT_EQ(get(c), 0u);
    EXPECT_EQ(get(c + 4), b);

    call(func_80004A8C, {.a0 = d}); // middle
    EXPECT_EQ(get(a), b);
    EXPECT_EQ(get(b + 4), a);
    EXPECT_EQ(get(d), b) << "the unlinked element keeps its own links";
    EXPECT_EQ(get(d + 4), a);
    call(func_80004A8C, {.a0 = c}); // tail
    EXPECT_EQ(get(b), 0u);
    call(func_80004A8C, {.a0 = a}); // head: its follower loses its back link
    EXPECT_EQ(get(b + 4), 0u);
    EXPECT_EQ(harness::describe(before.diff_outside({{a, 0x38}})), "") << "only the elements' links change";
}

// ---- heap ----

TEST_F(AudioLibrary, HeapRecordRoundsTheBaseUpAndKeepsTheLengthAsGiven) {
    constexpr std::uint32_t heap = 0x80100000u;
    struct Case {
        std::uint32_t area, size, base;
    };
    for (const Case& c : {Case{0x80200000u, 54000, 0x80200000u}, Case{0x80200004u, 100, 0x80200010u},
                          Case{0x8020000Fu, 7, 0x80200010u}}) {
        // The base goes up to a multiple of 16, 0x80200004 to 0x80200010, while the length isn't
        // reduced by the bytes skipped. The four words are base, next free address, length and
        // number of blocks.
        call(func_80004AC0, {.a0 = heap, .a1 = c.area, .a2 = c.size});
        EXPECT_EQ(get(heap), c.base);
        EXPECT_EQ(get(heap + 4), c.base);
        EXPECT_EQ(get(heap + 8), c.size);
        EXPECT_EQ(get(heap + 12), 0u);
    }
    call(func_80004AC0, {.a0 = heap, .a1 = 0x80200000u, .a2 = 64});
    // Without this pattern a block that was never cleared could still read as zero.
    quarn::fill_rdram(rdram, 0x80200000u, 0xAA, 64);
    EXPECT_EQ(quarn::audio_library::heap_allocate(rdram, heap, 20), 0x80200000u);
    EXPECT_EQ(get(0x80200000u), 0u) << "blocks are zero-filled";
    // The first request, for 20 bytes, takes up 32, so the second block begins at 0x20. A refused
    // request isn't counted, which leaves the count at 2.
    EXPECT_EQ(quarn::audio_library::heap_allocate(rdram, heap, 32), 0x80200020u);
    EXPECT_EQ(quarn::audio_library::heap_allocate(rdram, heap, 16), 0u) << "only 16 bytes are left";
    EXPECT_EQ(get(heap + 12), 2u);
}

// ---- file patches ----

TEST_F(AudioLibrary, BankFilePatchTurnsOffsetsIntoAddressesOnce) {
    // `file` and `table` differ so that the checks show which base was added: links inside the
    // file get the file's address, and a wave's sample offset gets the table's.
    constexpr std::uint32_t file = 0x80100000u, table = 0x00D75B00u;
    const auto put16 = [&](std::uint32_t a, std::uint16_t v) { quarn::store_u16(rdram, a, v); };
    put16(file, 0x4231);
    put16(file + 2, 1);
    put(file + 4, 0x10);   // bank
    put16(file + 0x10, 1); // one instrument
    // A zero offset means absent and has to stay zero; adding the base would turn it into an
    // address that looks valid.
    put(file + 0x18, 0);   // no percussion
    put(file + 0x1C, 0x30);
    put16(file + 0x30 + 0xE, 2); // two sounds sharing one wave
    put(file + 0x40, 0x60);
    put(file + 0x44, 0x80);
    // Both sounds point at the wave at 0xC0, so the patch reaches it twice in one pass. A second
    // addition would leave 2 × table + 0x1234 there.
    for (std::uint32_t s : {0x60u, 0x80u}) {
        put(file + s, 0xA0);     // envelope
        put(file + s + 4, 0xB0); // key map
        put(file + s + 8, 0xC0); // wave
    }
    put(file + 0xC0, 0x1234); // sample offset in the wave table
    put(file + 0xC4, 900);
    quarn::store_u8(rdram, file + 0xC8, 0); // compressed
    put(file + 0xCC, 0xE0);                 // loop
    put(file + 0xD0, 0xF0);                 // book

    call(func_80004780, {.a0 = file, .a1 = table});
    call(func_80004780, {.a0 = file, .a1 = table}); // a second patch changes nothing
    EXPECT_EQ(get(file + 4), file + 0x10);
    EXPECT_EQ(get(file + 0x18), 0u);
    EXPECT_EQ(get(file + 0x1C), file + 0x30);
    EXPECT_EQ(get(file + 0x40), file + 0x60);
    EXPECT_EQ(get(file + 0x44), file + 0x80);
    EXPECT_EQ(get(file + 0x68), file + 0xC0);
    EXPECT_EQ(get(file + 0x88), file + 0xC0);
    EXPECT_EQ(get(file + 0x60), file + 0xA0);
    EXPECT_EQ(get(file + 0xC0), table + 0x1234) << "the shared wave is patched once";
    EXPECT_EQ(get(file + 0xC4), 900u);
    EXPECT_EQ(get(file + 0xCC), file + 0xE0);
    EXPECT_EQ(get(file + 0xD0), file + 0xF0);

    constexpr std::uint32_t other = 0x80110000u;
    put16(other, 0x4230);
    put16(other + 2, 1);
    put(other + 4, 0x10);
    // The first halfword differs from the accepted 0x4231, and the bank offset stays as planted.
    call(func_80004780, {.a0 = other, .a1 = table});
    EXPECT_EQ(get(other + 4), 0x10u) << "another revision is left alone";
}

TEST_F(AudioLibrary, SequenceFilePatchAddsTheBaseToEveryOffset) {
    constexpr std::uint32_t file = 0x80100000u;
    // Two entries of 8 bytes follow, each an offset and a length. The base is the second argument,
    // not the file's own address, and the lengths stay as they were.
    quarn::store_u16(rdram, file + 2, 2);
    put(file + 4, 0x20);
    put(file + 8, 111);
    put(file + 12, 0x300);
    put(file + 16, 222);
    put(file + 20, 0x77); // past the count
    call(func_80004740, {.a0 = file, .a1 = 0x00F00000u});
    EXPECT_EQ(get(file + 4), 0x00F00020u);
    EXPECT_EQ(get(file + 8), 111u);
    EXPECT_EQ(get(file + 12), 0x00F00300u);
    EXPECT_EQ(get(file + 16), 222u);
    EXPECT_EQ(get(file + 20), 0x77u);
}

TEST_F(AudioLibrary, RandomNumbersFollowTheSeedWord) {
    constexpr std::uint32_t seed = 0x8001F5C0u;
    put(seed, 0);
    EXPECT_EQ(call(func_800165D0).v0, 0u); // seed 12345
    EXPECT_EQ(get(seed), 12345u);
    // Each call sets the seed to seed × 1103515245 + 12345 modulo 2^32 and returns bits 16 to 30.
    // Here 3554416254 >> 16 = 54236, and without its top bit that is 21468. The first call
    // returned 0 because 12345 has nothing above bit 15.
    EXPECT_EQ(call(func_800165D0).v0, 21468u); // seed 3554416254
    EXPECT_EQ(get(seed), 3554416254u);
    put(seed, 0xFFFFFFFFu);
    const auto r = call(func_800165D0).v0;
    EXPECT_LE(r, 32767u);
}

// ---- the synthesizer, played through the audio frame and the microcode ----

constexpr std::uint32_t synth = 0x800DF198u, config = 0x80610000u, heap = 0x80620000u, heap_area = 0x80630000u;
constexpr std::uint32_t microcode_data = 0x8001BBA0u, task = 0x80600000u, list = 0x80640000u, out = 0x80650000u;
constexpr std::uint32_t waves = 0x80660000u, voices = 0x80670000u, wave_data = 0x80400000u;
constexpr std::uint32_t dma_new = 0x800AF120u, dma_routine = 0x800AEF7Cu, client_handler = 0x800B2794u;
constexpr std::uint32_t rate = 22050, frame_samples = 160;
// One audio frame lasts about 7256 microseconds, the step by which the tests below turn times into
// frame counts.
constexpr double frame_us = 160.0 * 1e6 / rate;

// The microcode data: the command table, the constants, and a linear interpolator between the
// last two taps as the resampler's filter.
void plant_microcode_data(std::uint8_t* rdram) {
    const auto put16 = [&](std::uint32_t a, int v) {
        quarn::store_u16(rdram, microcode_data + a, static_cast<std::uint16_t>(v));
    };
    const std::uint16_t handlers[16] = {0x118, 0x470, 0x1DC, 0xB38, 0x214, 0x87C, 0x254, 0x2D0,
                                        0x2EC, 0x328, 0x40C, 0x294, 0xE24, 0x38C, 0x70C, 0x44C};
    const std::int16_t k[8] = {0, 0, 0, 0, 0x0020, 0x0800, 0x7FFF, 0};
    for (int i = 0; i < 8; ++i) {
        put16(2 * i, k[i]);
        put16(0x40 + 2 * i, 2 * (i + 1));
        put16(0x50 + 2 * i, 1);
        put16(0xB0 + 2 * i, 0x2000 * i);
    }
    put16(0x68, 8);
    put16(0x6A, 2);
    for (int i = 0; i < 16; ++i) put16(0x10 + 2 * i, handlers[i]);
    const int g[4] = {0xF000, 0x0F00, 0x00F0, 0x000F}, h[4] = {1, 16, 256, 4096};
    for (int i = 0; i < 4; ++i) {
        put16(0x30 + 2 * i, g[i]);
        put16(0x38 + 2 * i, h[i]);
    }
    // Each of the 64 rows has four taps of 2 bytes, and the last two are set here. Their weights
    // add up to 32767: row 0 takes the third tap whole, and row 32 gives 16383 and 16384, halfway
    // between the two.
    for (int r = 0; r < 64; ++r) {
        put16(0xC4 + 8 * r, 32767 - r * 512);
        put16(0xC6 + 8 * r, r * 512);
    }
}

class Synthesizer : public AudioLibrary {
protected:
    Synthesizer()
        : dma_new_(dma_new, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, dma_routine); }),
          // The waves lie in RDRAM at their cartridge addresses: the game's DMA cache has tests of its own.
          dma_(dma_routine,
               [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0)); }) {
        // The lookup is global to the microcode runner, so the destructor has to clear it or it
        // would stay set for later tests.
        kalvane::rsp::set_ucode_lookup(audio_microcode_for_task);
        plant_microcode_data(rdram);
        // The heap comes first: the configuration passes its address on, and starting the
        // synthesizer allocates from it.
        call(func_80004AC0, {.a0 = heap, .a1 = heap_area, .a2 = 54000});
        // Four voices, the number the allocation test counts on.
        put(config + 0x04, 4);
        put(config + 0x08, 160);
        put(config + 0x10, dma_new);
        put(config + 0x14, heap);
        put(config + 0x18, rate);
        quarn::store_u8(rdram, config + 0x1C, 6);
        call(func_80004A10, {.a0 = synth, .a1 = config});
    }
    ~Synthesizer() override { kalvane::rsp::set_ucode_lookup(nullptr); }

    // A raw 16-bit wave record over `samples` samples of a sine of `period` samples.
    std::uint32_t raw_sine(std::uint32_t index, std::uint32_t samples, double period, std::uint32_t loop = 0) {
        // Waves lie 0x20000 bytes apart, room for 65536 samples each, so two indices don't overlap
        // up to that length.
        const std::uint32_t at = wave_data + 0x20000 * index;
        for (std::uint32_t i = 0; i < samples; ++i) {
            const double v = 16000.0 * std::sin(2 * M_PI * i / period);
            quarn::store_u16(rdram, at + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
        }
        const std::uint32_t w = waves + 0x40 * index;
        put(w, at & 0x1FFFFFFF);
        put(w + 4, 2 * samples);
        quarn::store_u8(rdram, w + 8, 1);
        put(w + 0xC, loop);
        return w;
    }

    std::uint32_t voice(std::uint32_t i) const { return voices + 0x20 * i; }
    // A record takes 0x20 bytes, with the voice at its start and the voice configuration in its
    // last word.
    bool allocate(std::uint32_t i) {
        return call(func_800070C0, {.a0 = synth, .a1 = voice(i), .a2 = voice(i) + 0x1C}).v0 != 0;
    }
    void start(std::uint32_t i, std::uint32_t wave, float pitch, std::uint32_t level, std::uint32_t pan,
               std::uint32_t time = 0, std::uint32_t effect = 0) {
        // The pitch travels as the bits of a float in an integer register. On the stack the effect
        // comes before the time, the reverse of this helper's parameters.
        call(func_80007320, {.a0 = synth,
                             .a1 = voice(i),
                             .a2 = wave,
                             .a3 = std::bit_cast<std::uint32_t>(pitch),
                             .stack = {level, pan, effect, time}});
    }

    // Writes and runs `frames` audio frames; the interleaved samples they produced.
    std::vector<std::int16_t> render(int frames) {
        std::vector<std::int16_t> samples;
        for (int f = 0; f < frames; ++f) {
            // The routine stores the number of commands in the word before the list and returns
            // the address just past the last one; the two have to agree, at 8 bytes a command.
            const auto r =
                call(func_80006B5C, {.a0 = list, .a1 = list - 4, .a2 = out & 0x1FFFFFFF, .a3 = frame_samples});
            const std::uint32_t count = get(list - 4);
            EXPECT_EQ(r.v0_u32(), list + 8 * count);
            EXPECT_LE(count, 1300u);
            // Clears what the previous frame's task left behind, since the words not set below
            // have to be zero.
            for (std::uint32_t w = 0; w < 16; ++w) put(task + 4 * w, 0);
            put(task, kalvane::task_type_audio);
            put(task + 0x18, microcode_data);
            put(task + 0x30, list);
            put(task + 0x34, 8 * count);
            EXPECT_TRUE(kalvane::rsp::run_task(rdram, quarn::host_pointer(rdram, task)));
            // Both channels are copied out before the next frame, which renders to the same
            // address.
            for (std::uint32_t i = 0; i < 2 * frame_samples; ++i)
                samples.push_back(quarn::load_s16(rdram, out + 2 * i));
        }
        return samples;
    }

    audio_test::GameCodeMap game_code;
    harness::FakeFunction dma_new_;
    harness::FakeFunction dma_;
};

std::vector<std::int16_t> channel(const std::vector<std::int16_t>& s, int c, std::size_t from = 0) {
    std::vector<std::int16_t> out;
    // `from` counts stereo samples, so it's doubled before the channel's offset is added.
    for (std::size_t i = 2 * from + static_cast<std::size_t>(c); i < s.size(); i += 2) out.push_back(s[i]);
    return out;
}
int peak(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int p = 0;
    // The value is widened before `abs`, since 32768 doesn't fit in 16 bits. An end past the
    // samples is cut to their number.
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
    return p;
}
// Frequency in Hz from the rising zero crossings.
double frequency(const std::vector<std::int16_t>& s) {
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // n crossings span n - 1 periods. Fewer than two give no period, and the result is 0, which
    // also avoids a division by zero.
    return crossings < 2 ? 0 : (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

TEST_F(Synthesizer, StartSettlesOnTheGivenRateAndGivesEveryVoiceItsDmaRoutine) {
    EXPECT_EQ(get(synth + 0x44), rate);
    ASSERT_EQ(dma_new_.call_count(), 4u);
    // Each voice's DMA set-up gets the address of a state word, which has to lie in the heap given
    // in the configuration.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t state_word = static_cast<std::uint32_t>(dma_new_.calls()[i].a0);
        EXPECT_GE(state_word, heap_area);
        EXPECT_LT(state_word, heap_area + 54000);
    }
    EXPECT_NE(call(func_80007740, {.a0 = synth, .a1 = 0, .a2 = 0}).v0, 0u) << "the custom reverb sits on the main bus";
    EXPECT_EQ(call(func_80007740, {.a0 = synth, .a1 = 1, .a2 = 0}).v0, 0u);
}

TEST_F(Synthesizer, VoicesAreAllocatedUntilNoneIsFree) {
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(allocate(i)) << i;
    EXPECT_FALSE(allocate(4));
    // Freeing any one voice is enough for the next request to succeed.
    call(func_80007020, {.a0 = synth, .a1 = voice(2)});
    EXPECT_TRUE(allocate(4));
}

TEST_F(Synthesizer, ClientPlayersAreCalledWhenTheirTimeComes) {
    constexpr std::uint32_t client = 0x800DFED8u;
    // A client record is a link, a word passed to the handler and the handler's address. The
    // client's own address is planted as that word, so the call can be recognised.
    put(client, 0);
    put(client + 4, client);
    put(client + 8, client_handler);
    harness::FakeFunction handler(client_handler);
    // The handler returns the microseconds until its next call; after 64 ms the next is due at 80
    // ms, past the ten frames.
    handler.returns(16000);
    call(func_80006F30, {.a0 = synth, .a1 = client});
    render(10); // 72.6 ms: calls at 0, 16, 32, 48 and 64 ms
    ASSERT_EQ(handler.call_count(), 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(handler.calls()[0].a0), client);
}

TEST_F(Synthesizer, SilenceWithoutVoices) {
    const auto s = render(2);
    EXPECT_EQ(peak(s, 0, s.size()), 0);
}

TEST_F(Synthesizer, AVoicePlaysItsWaveAtItsPitchLevelAndPan) {
    struct Case {
        float pitch;
        std::uint32_t level, pan, effect;
        double hz;
        double left, right; // expected peaks
    };
    // The effect send goes to the effect buffers, which come back into the main ones unprocessed.
    const double full = 16000.0 * std::cos(M_PI / 4) * 32767 / 32768;
    for (const Case& c :
         {Case{1.0f, 0x7FFF, 64, 0, 1000.0, full, full}, Case{1.5f, 0x7FFF, 64, 0, 1500.0, full, full},
          Case{0.5f, 0x4000, 64, 0, 500.0, full / 2, full / 2}, Case{1.0f, 0x7FFF, 0, 0, 1000.0, 16000, 0},
          Case{1.0f, 0x7FFF, 127, 0, 1000.0, 0, 16000}, Case{1.0f, 0x7FFF, 64, 127, 1000.0, full, full}}) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " level " << c.level << " pan " << c.pan << " effect "
                                        << c.effect);
        // Starts the synthesizer again so that voice 0 is free and nothing from the previous case
        // is still sounding.
        call(func_80004A10, {.a0 = synth, .a1 = config});
        ASSERT_TRUE(allocate(0));
        // A period of 22.05 samples at 22050 Hz is 1000 Hz, which the pitch then multiplies.
        start(0, raw_sine(0, 20000, 22.05), c.pitch, c.level, c.pan, 0, c.effect);
        const auto s = render(20);
        const auto left = channel(s, 0, 160), right = channel(s, 1, 160);
        // The fixed 40 is what lets a side expected to be silent pass, as 4 % of zero allows
        // nothing. The first frame is left out of the measurement.
        EXPECT_NEAR(peak(left, 0, left.size()), c.left, c.left * 0.04 + 40);
        EXPECT_NEAR(peak(right, 0, right.size()), c.right, c.right * 0.04 + 40);
        EXPECT_NEAR(frequency(c.left > 0 ? left : right), c.hz, c.hz * 0.01);
    }
}

TEST_F(Synthesizer, VolumeRampsOverItsTimeAndStopSilences) {
    ASSERT_TRUE(allocate(0));
    start(0, raw_sine(0, 20000, 22.05), 1.0f, 0x7FFF, 64, 50000); // rises over 50 ms
    const auto rise = channel(render(10), 0);
    // The rise ends within the seventh frame, so frames 8 and 9 are at the full level and frame 0
    // is still near silence.
    const int start_peak = peak(rise, 0, 160), end_peak = peak(rise, 1280, 1600);
    EXPECT_LT(start_peak, end_peak / 4);
    EXPECT_GT(end_peak, 10000);
    // 0x2000 is a quarter of 0x7FFF. The fall takes under 14 frames, so frames 16 to 19 below are
    // measured at its end.
    call(func_800074B0, {.a0 = synth, .a1 = voice(0), .a2 = 0x2000, .a3 = 100000}); // falls over 100 ms
    const auto fall = channel(render(20), 0);
    int previous = end_peak + 200;
    for (std::size_t f = 0; f < 20; ++f) {
        const int p = peak(fall, 160 * f, 160 * (f + 1));
        // A frame isn't a whole number of periods, so the highest sample found shifts a little
        // from frame to frame; the 200 allows for that.
        EXPECT_LE(p, previous + 200) << "frame " << f;
        previous = p;
    }
    EXPECT_NEAR(peak(fall, 160 * 16, 160 * 20), end_peak / 4, end_peak * 0.05);
    call(func_800072A0, {.a0 = synth, .a1 = voice(0)});
    const auto after = render(1);
    EXPECT_EQ(peak(after, 0, after.size()), 0);
}

TEST_F(Synthesizer, ALoopPlaysOnAndAWaveWithoutOneEnds) {
    ASSERT_TRUE(allocate(0));
    ASSERT_TRUE(allocate(1));
    // 441 samples: twenty periods of the sine, so the loop joins without a seam.
    constexpr std::uint32_t loop = waves + 0x400;
    put(loop, 0);
    put(loop + 4, 441);
    // All ones repeats the loop without end. The two words before it are its first sample and its
    // end.
    put(loop + 8, 0xFFFFFFFFu);
    start(0, raw_sine(0, 441, 22.05, loop), 1.0f, 0x7FFF, 0);
    // The voices are panned to opposite sides, so a single rendering shows each on a channel of
    // its own.
    start(1, raw_sine(1, 441, 22.05), 1.0f, 0x7FFF, 127);
    const auto s = render(30);
    const auto left = channel(s, 0), right = channel(s, 1);
    EXPECT_GT(peak(left, 160 * 25, 160 * 30), 15000);
    EXPECT_NEAR(frequency(std::vector<std::int16_t>(left.begin() + 160, left.end())), 1000.0, 10.0);
    EXPECT_GT(peak(right, 0, 400), 15000);
    // The 441 samples run out in the third frame, and from sample 480, the start of the fourth,
    // nothing may be left.
    EXPECT_EQ(peak(right, 480, right.size()), 0);
}

TEST_F(Synthesizer, ACompressedWaveIsDecodedFrameByFrameAcrossItsLoop) {
    // Frames of scale 12 over a book of zeros decode to code x 4096: eight codes of +4 and eight
    // of -4 make a square wave of sixteen samples. 30 frames, looped from frame 10 on.
    constexpr std::uint32_t data = wave_data, book = waves + 0x200, loop = waves + 0x300, w = waves;
    for (std::uint32_t f = 0; f < 30; ++f) {
        quarn::store_u8(rdram, data + 9 * f, 0xC0);
        // A frame has one header byte and eight bytes of two 4-bit codes: 0x44 is +4 twice and
        // 0xCC is -4 twice, so the output swings between 16384 and -16384.
        for (std::uint32_t b = 1; b <= 8; ++b) quarn::store_u8(rdram, data + 9 * f + b, b <= 4 ? 0x44 : 0xCC);
    }
    put(book, 2);
    put(book + 4, 1);
    // Loop positions count samples, 16 to a frame: 160 is the start of frame 10 and 480 the end of
    // frame 29.
    put(loop, 160);
    put(loop + 4, 480);
    put(loop + 8, 0xFFFFFFFFu);
    put(w, data & 0x1FFFFFFF);
    put(w + 4, 9 * 30);
    quarn::store_u8(rdram, w + 8, 0);
    put(w + 0xC, loop);
    put(w + 0x10, book);
    ASSERT_TRUE(allocate(0));
    start(0, w, 0.75f, 0x7FFF, 0);
    const auto left = channel(render(40), 0, 160);
    // At pitch 0.75, forty frames use 4800 samples of a wave that has 480, so a peak in the last
    // frames means the loop was taken many times.
    EXPECT_GT(peak(left, 160 * 35, left.size()), 15000);
    EXPECT_NEAR(frequency(left), 22050.0 / 16 * 0.75, 15.0);
}

// ---- the sequence player ----

class Player : public Synthesizer {
protected:
    static constexpr std::uint32_t player = 0x80680000u, sequence = 0x80681000u, marker = 0x80681100u,
                                   loop_start = 0x80681200u, loop_end = 0x80681300u, midi = 0x80682000u;
    // Runs after the synthesizer's own constructor, so the configuration is already filled in.
    Player() { call(func_80004E50, {.a0 = player, .a1 = config}); }
    // The tests meet three values: 0 when stopped, 1 when playing and 2 on the way from playing to
    // stopped.
    std::uint32_t state() { return call(func_80004B50, {.a0 = player}).v0_u32(); }

    // A format-0 file: 96 ticks a quarter note, tempo 500,000 us, notes spanning `ticks`.
    void plant_midi(std::uint32_t ticks) {
        std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 60, 100};
        std::vector<std::uint8_t> delta;
        // Writes the delta time as MIDI's variable-length number, lowest seven bits first and each
        // later group put in front with its top bit set. 192 = 1 × 128 + 64 becomes 0x81 0x40.
        // `first` makes sure that a zero still gets its one byte.
        for (std::uint32_t v = ticks, first = 1; first || v; v >>= 7, first = 0)
            delta.insert(delta.begin(), static_cast<std::uint8_t>((v & 0x7F) | (delta.empty() ? 0 : 0x80)));
        track.insert(track.end(), delta.begin(), delta.end());
        for (std::uint8_t b : {0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
        // The track length fills just the last of its four bytes, so the track has to stay under
        // 256 bytes.
        std::vector<std::uint8_t> file = {
            'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
            1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
        file.insert(file.end(), track.begin(), track.end());
        for (std::size_t i = 0; i < file.size(); ++i)
            quarn::store_u8(rdram, midi + static_cast<std::uint32_t>(i), file[i]);
        call(func_80010C70, {.a0 = sequence, .a1 = midi, .a2 = static_cast<std::uint32_t>(file.size())});
        // A marker at tick 0 is made and the sequence set to it before the player gets the
        // sequence, so playing begins at the first event.
        call(func_80011020, {.a0 = sequence, .a1 = marker, .a2 = 0});
        call(func_8001113C, {.a0 = sequence, .a1 = marker});
        call(func_80004DC0, {.a0 = player, .a1 = sequence});
    }
};

TEST_F(Player, PlayAndStopTakeEffectWhenThePlayerNextRuns) {
    EXPECT_EQ(state(), 0u);
    call(func_80004BA0, {.a0 = player});
    EXPECT_EQ(state(), 0u) << "posted, not yet handled";
    // Posted events are handled as an audio frame is written, so the state can't change before a
    // render.
    render(1);
    EXPECT_EQ(state(), 1u);
    render(5);
    EXPECT_EQ(state(), 1u) << "without a sequence of its own the player plays until stopped";
    call(func_80004BD0, {.a0 = player, .a1 = 10, .a2 = 0x90, .a3 = 60, .stack = {100}});
    call(func_80004E20, {.a0 = player});
    EXPECT_EQ(state(), 1u);
    // A stop takes two frames: the first moves the player to state 2, the second to 0.
    render(1);
    EXPECT_EQ(state(), 2u);
    render(1);
    EXPECT_EQ(state(), 0u);
}

TEST_F(Player, APlayerWithItsOwnSequenceStopsWhenTheSequenceAndItsLoopsEnd) {
    struct Case {
        std::uint32_t loops; // 0: no loop
        double seconds;      // infinity: plays on
    };
    // Two quarter notes at 500,000 us each: one second; the loop is the first quarter note.
    for (const Case& c : {Case{0, 1.0}, Case{1, 1.5}, Case{3, 2.5}, Case{0xFFFFFFFFu, INFINITY}}) {
        SCOPED_TRACE(testing::Message() << "loops " << c.loops);
        // Sets the player up anew, so that a loop from the previous case doesn't carry over.
        call(func_80004E50, {.a0 = player, .a1 = config});
        plant_midi(192);
        if (c.loops != 0) {
            call(func_80011020, {.a0 = sequence, .a1 = loop_start, .a2 = 0});
            call(func_80011020, {.a0 = sequence, .a1 = loop_end, .a2 = 96});
            // The loop covers ticks 0 to 96, half a second, and each repeat adds that much: three
            // repeats make 1 + 3 × 0.5 = 2.5 seconds.
            call(func_80004B60, {.a0 = player, .a1 = loop_start, .a2 = loop_end, .a3 = c.loops});
        }
        call(func_80004BA0, {.a0 = player});
        // One second is 137.8 frames, rounded up to 138. The player has to be playing after 136
        // and stopped after 139. The endless loop gets 400 frames, about 2.9 seconds, longer than
        // any case that ends.
        const int frames = std::isinf(c.seconds) ? 400 : static_cast<int>(std::ceil(c.seconds * 1e6 / frame_us));
        render(frames - 2);
        EXPECT_EQ(state(), 1u);
        render(3);
        EXPECT_EQ(state(), std::isinf(c.seconds) ? 1u : 0u);
    }
}

TEST_F(Player, AFileThatIsNotMidiEndsAtOnce) {
    // No byte matches the "MThd" a MIDI file begins with, so there is nothing to play, and the
    // first frame handles both the start and the end.
    for (std::uint32_t i = 0; i < 32; ++i) quarn::store_u8(rdram, midi + i, 0x55);
    call(func_80010C70, {.a0 = sequence, .a1 = midi, .a2 = 32});
    call(func_80004DC0, {.a0 = player, .a1 = sequence});
    call(func_80004BA0, {.a0 = player});
    render(1);
    EXPECT_EQ(state(), 0u);
}

// ---- the whole road: the game's voice code, audio frames and scheduler steps over the library ----

class WholeRoad : public audio_test::AudioRoadTest {
protected:
    static constexpr std::uint32_t v = 0x80700000u, block = 0x80710000u, sdk_voice = 0x80720000u,
                                   parameters = 0x80720100u, wave = 0x80720200u, loop = 0x80720300u;
    static constexpr std::uint32_t free_list = 0x800EF6ACu, playing_list = 0x800F5BA4u;

    WholeRoad() {
        // Prepares memory without starting the synthesizer; the test's call to `start` does that
        // and so finds these settings in place.
        plant_microcode_data(rdram);
        call(func_80004AC0, {.a0 = heap, .a1 = heap_area, .a2 = 54000});
        quarn::store_u32(rdram, config + 0x04, 48);
        quarn::store_u32(rdram, config + 0x08, 160);
        quarn::store_u32(rdram, config + 0x14, heap);
        quarn::store_u8(rdram, config + 0x1C, 6);
        // A looping sine of twenty periods in the cartridge, read through the game's DMA cache.
        for (std::uint32_t i = 0; i < 441; ++i) {
            const auto x = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * i / 22.05)));
            // Samples go into the cartridge high byte first, the console's byte order.
            cartridge.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(x) >> 8));
            cartridge.push_back(static_cast<std::uint8_t>(x));
        }
        quarn::store_u32(rdram, wave, cartridge_base);
        quarn::store_u32(rdram, wave + 4, 882);
        quarn::store_u8(rdram, wave + 8, 1);
        quarn::store_u32(rdram, wave + 0xC, loop);
        quarn::store_u32(rdram, loop + 4, 441);
        quarn::store_u32(rdram, loop + 8, 0xFFFFFFFFu);
    }

    // Does one retrace's work in order: the step, then whatever lists have come due. Lists built
    // by this step wait for the next call.
    void retrace() {
        call(func_800AEEF8);
        while (call(func_800AE9A0).v0 == 1) {
            call(func_800AEB04);
            end_task();
        }
    }

    audio_test::GameCodeMap game_code;
    // The library's own routines back in the slots the road's fixture gave to stand-ins.
    harness::ScopedSlot link_back_{0x80004A6Cu, quarn::audio_library::link_after_quarn};
    harness::ScopedSlot unlink_back_{0x80004A8Cu, quarn::audio_library::unlink_quarn};
    harness::ScopedSlot start_back_{0x80004A10u, quarn::audio_library::synth_start_quarn};
    harness::ScopedSlot frame_back_{0x80006B5Cu, quarn::audio_library::audio_frame_quarn};
};

TEST_F(WholeRoad, ASampleVoiceEnteredByTheGameIsHeardInTheBuffersHandedToTheAudioInterface) {
    start();
    ASSERT_EQ(call(func_800B3044).v0, 1u) << "the sample player's client joins the synthesizer";
    // The game's record reaches the library through a block of three addresses: the library's
    // voice, the parameters and the wave.
    quarn::store_u32(rdram, v + 0x20, block);
    quarn::store_u32(rdram, block, sdk_voice);
    quarn::store_u32(rdram, block + 4, parameters);
    quarn::store_u32(rdram, block + 8, wave);
    quarn::store_f32(rdram, v + 0x38, 1.0f);
    quarn::store_u16(rdram, v + 0x3E, 0x7FFF);
    quarn::store_u8(rdram, v + 0x40, 0x40);
    quarn::store_u32(rdram, v + 0x50, free_list);
    // Makes a free list of one, with the record as both head and tail and a count of 1, so that
    // the call below has something to move to the playing list.
    quarn::store_u32(rdram, free_list, v);
    quarn::store_u32(rdram, free_list + 4, v);
    quarn::store_u32(rdram, free_list + 8, 1);
    call(func_800B2D44, {.a0 = v, .a1 = 1});
    ASSERT_EQ(quarn::load_u32(rdram, playing_list), v);

    // What the audio interface is handed, read when it is handed: the left channel.
    std::vector<std::int16_t> left;
    ai_next_buffer_.set_behaviour([&](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t address = quarn::gpr_u32(c, reg::a0), bytes = quarn::gpr_u32(c, reg::a1);
        handed.push_back({address, bytes});
        // A stereo sample takes 4 bytes with the left half first. It is read now because the
        // buffer will be filled again later.
        for (std::uint32_t i = 0; i < bytes / 4; ++i) left.push_back(quarn::load_s16(r, address + 4 * i));
        quarn::set_gpr_u32(c, reg::v0, 0);
    });
    for (int i = 0; i < 10; ++i) retrace();
    // `handed` keeps its ten entries, so the total checked below is 40, one hand-over a retrace.
    left.clear(); // the buffers before the voice's first frames
    for (int i = 0; i < 30; ++i) retrace();
    ASSERT_EQ(handed.size(), 40u);
    // Centred, at full level, doubled when the buffer's last list retires.
    EXPECT_NEAR(peak(left, 0, left.size()), 2 * 16000.0 * std::cos(M_PI / 4), 1000.0);
    EXPECT_NEAR(frequency(left), 1000.0, 10.0);
}

} // namespace
