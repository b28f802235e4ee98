/*
 * Checks which game buffers reach the host's audio callback, how the remaining length is worked
 * out and what the entry points leave in v0. The fixture registers callbacks that capture nothing
 * and so record into globals, which the tests read after calling the osAi functions. Those globals
 * and the library's own audio state outlive a test, so the fixture resets both before a test and
 * empties the callbacks after it.
 */
#include "kalvane/audio.h"
#include "kalvane/callbacks.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kalvane;

// Keeps the pointer and not the samples, so a test can check that the callback got an address
// inside rdram. The count is in 16-bit samples: 0x800 bytes make 0x400.
struct Pushed {
    const std::int16_t* samples;
    std::size_t count;
};
std::vector<Pushed> g_pushed;
std::vector<std::uint32_t> g_rates;
// Read when the callback runs, so a test may change it after registering. A frame is 4 bytes: 1000
// frames count as 4000 bytes.
std::uint32_t g_queued_frames = 0;

class AudioInterface : public harness::RdramTest {
protected:
    AudioInterface() {
        g_pushed.clear();
        g_rates.clear();
        g_queued_frames = 0;
        // The last test relies on this: it expects 48000 before it has set a frequency.
        reset_audio_interface();
    }
    ~AudioInterface() override {
        set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
        reset_audio_interface();
    }
    // Without the queued-frames callback osAiGetLength has to assume a fill level, which the
    // length test covers with its `false` rows.
    void register_audio(bool with_queued_frames) {
        AudioCallbacks audio;
        audio.push_audio_samples = [](const std::int16_t* samples, std::size_t count) {
            g_pushed.push_back({samples, count});
        };
        audio.set_sample_rate = [](std::uint32_t rate) { g_rates.push_back(rate); };
        if (with_queued_frames) audio.get_queued_frames = [] { return g_queued_frames; };
        set_callbacks({}, {}, audio, {}, {}, {}, {}, {});
    }
};

TEST_F(AudioInterface, BuffersInsideTheConsolesMemoryArePlayedFromTheirPhysicalAddress) {
    register_audio(true);
    struct Case {
        std::uint32_t buffer, size;
        std::optional<std::uint32_t> physical; // none: dropped
        std::size_t count;
    };
    // A count of 0 stands both for a dropped buffer and for one too short to hold a sample. The
    // loop sees no push in either case; the next test tells them apart by what is printed.
    const Case cases[] = {
        {0x80100000u, 0x800, 0x100000u, 0x400},  {0xA0100000u, 0x800, 0x100000u, 0x400}, // the uncached window
        {0x807FF000u, 0x1000, 0x7FF000u, 0x800}, // ends exactly at the top of the 8 MiB
        {0x807FF000u, 0x1001, std::nullopt, 0},  // one byte past it
        {0x80000000u, 0x800000, 0u, 0x400000},   // all of it
        {0x00100000u, 0x800, std::nullopt, 0},   // not a window address
        {0xC0000000u, 0x800, std::nullopt, 0},   // mapped segment
        {0x80100000u, 1, 0x100000u, 0},          // one byte: nothing to queue
        {0x80800000u, 0, 0x800000u, 0},          // empty, at the very end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.buffer << " size " << c.size);
        g_pushed.clear();
        osAiSetNextBuffer(rdram, c.buffer, c.size);
        // The rows without a physical address have count 0, so leaving here also keeps
        // `*c.physical` below from reading an empty optional.
        if (c.count == 0) {
            EXPECT_TRUE(g_pushed.empty());
            continue;
        }
        ASSERT_EQ(g_pushed.size(), 1u);
        // The samples are handed over in place: buffer 0x80100000 must arrive as rdram + 0x100000.
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(g_pushed[0].samples), rdram + *c.physical);
        EXPECT_EQ(g_pushed[0].count, c.count);
    }
}

// Two buffers are dropped but one line is expected, for the first. The test before this one drops
// buffers too, so when both run in one process the message depends on the fixture's reset.
TEST_F(AudioInterface, ADroppedBufferIsReportedOnceARun) {
    register_audio(true);
    testing::internal::CaptureStderr();
    osAiSetNextBuffer(rdram, 0x807FF000u, 0x1001);
    osAiSetNextBuffer(rdram, 0xC0000000u, 16);
    osAiSetNextBuffer(rdram, 0x80100000u, 1); // not dropped: prints nothing either
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kalvane: a sound buffer outside RDRAM (0x807FF000, 4097 bytes) isn't played\n");
    EXPECT_TRUE(g_pushed.empty());
}

// The length is 4 x frames minus rate / 60, and stops at 0 instead of wrapping. With no callback
// 100 bytes are assumed: 6000 / 60 = 100 leaves 0, while 5999 / 60 truncates to 99 and leaves 1.
TEST_F(AudioInterface, LengthIsQueuedBytesLessOneRetraceOfSamples) {
    struct Case {
        bool callback;
        std::uint32_t frames, rate, expected;
    };
    const Case cases[] = {
        {true, 1000, 48000, 4000 - 800},
        {true, 1000, 22050, 4000 - 367}, // 22050 / 60 truncates to 367
        {true, 200, 48000, 0},           // 800 bytes queued: exactly one retrace
        {true, 0, 48000, 0},
        {false, 0, 48000, 0}, // 100 bytes assumed, less than a retrace
        {false, 0, 6000, 0},
        {false, 0, 5999, 100 - 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.frames << " rate " << c.rate << " callback " << c.callback);
        register_audio(c.callback);
        g_queued_frames = c.frames;
        osAiSetFrequency(c.rate);
        EXPECT_EQ(osAiGetLength(), c.expected);
    }
}

TEST_F(AudioInterface, EntryPointsKeepTheRequestedFrequencyAndZeroExtend) {
    register_audio(true);
    EXPECT_EQ(ai_sample_rate(), 48000u);
    // v0 is compared at full width, so a sign-extended 0x80000001 would show up as
    // 0xFFFFFFFF80000001 and fail.
    harness::Result r = call(osAiSetFrequency_quarn, {.a0 = 22050});
    EXPECT_EQ(r.v0, 22050u);
    EXPECT_EQ(g_rates, std::vector<std::uint32_t>{22050});
    EXPECT_EQ(ai_sample_rate(), 22050u);
    // A frequency with the top bit set stays unsigned in v0.
    EXPECT_EQ(call(osAiSetFrequency_quarn, {.a0 = 0x80000001u}).v0, 0x80000001ull);

    // Back to 48000, so that one retrace is 800 again in the lengths below.
    osAiSetFrequency(48000);
    g_queued_frames = 0x40000000u; // 4 x frames wraps to 0 in 32 bits: nothing queued
    EXPECT_EQ(call(osAiGetLength_quarn).v0, 0u);
    g_queued_frames = 0x30000000u; // 0xC0000000 bytes: large, unsigned
    EXPECT_EQ(call(osAiGetLength_quarn).v0, 0xC0000000ull - 800);

    // A stale value, so that the 0 expected next can't be a leftover.
    ctx.gpr[reg::v0] = 77;
    EXPECT_EQ(call(osAiSetNextBuffer_quarn, {.a0 = 0x80100000u, .a1 = 8}).v0, 0u);
    ASSERT_EQ(g_pushed.size(), 1u);
    // 8 bytes are four 16-bit samples.
    EXPECT_EQ(g_pushed[0].count, 4u);
}

} // namespace
