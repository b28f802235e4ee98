// The synthesizer start over the real audio road: the configuration it builds, the reverb preset
// it asks for, and a failed start that is never retried.

#include "road_test.h"

#include "../audio.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

using namespace quarniled::globals;

namespace {

using audio_test::AudioRoadTest;

// Words holding the addresses of the synthesizer's memory area and of its configuration block.
// They are read after a start to find what it built.
constexpr std::uint32_t area_word = 0x800CA320u, config_word = 0x800CA328u;
// The heap word; the name library_heap is the fixture's fake of the heap set-up routine.
constexpr auto heap_word = library_heap;
// The start's state across calls: running and failed decide whether a later call does any work,
// and calls_word counts the calls whatever their outcome.
constexpr std::uint32_t running = 0x800CA32Cu, failed = 0x800CA330u, calls_word = 0x800CA334u;

class SynthesizerStart : public AudioRoadTest {
protected:
    // Address 0x80000300 is libultra's television type word, where 1 means NTSC. The pointer
    // stored at 0x800CA440 is the one expected at 0x20 of the configuration when the custom reverb
    // is used.
    SynthesizerStart() {
        quarn::store_u32(rdram, 0x800CA440u, 0x80670000u);
        quarn::store_u32(rdram, 0x80000300u, 1);
        quarn::store_u32(rdram, 0x800C9690u, 1);
    }
    // Yields 1 when the synthesizer runs, also if it was running before, and 0 after a failure.
    std::uint32_t start_synthesizer() { return call(func_800B8720).v0_u32(); }
    harness::FakeFunction library_heap{0x80004AC0u};
    harness::FakeFunction reading_queue{0x800B0650u};
};

TEST_F(SynthesizerStart, TheDefaultsStartTheCustomReverbWithPreset2) {
    EXPECT_EQ(start_synthesizer(), 1u);
    EXPECT_EQ(word(0x800E4FE0u), 16u) << "22050 / 1000 truncated to 22, down to a multiple of 8";
    ASSERT_EQ(library_heap.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(library_heap.calls()[0].a0), word(heap_word));
    // The heap routine receives the same area address that the start stored, together with the
    // size 54000.
    EXPECT_EQ(static_cast<std::uint32_t>(library_heap.calls()[0].a1), word(area_word));
    EXPECT_EQ(static_cast<std::uint32_t>(library_heap.calls()[0].a2), 54000u);
    const std::uint32_t config = word(config_word);
    EXPECT_EQ(word(config + 0x04), 48u);
    EXPECT_EQ(word(config + 0x08), 160u);
    EXPECT_EQ(word(config + 0x14), word(heap_word));
    // Effect type 6 is the custom reverb, the one that brings the parameter pointer in the next
    // word with it.
    EXPECT_EQ(quarn::load_u8(rdram, config + 0x1C), 6u);
    EXPECT_EQ(word(config + 0x20), 0x80670000u);
    // The audio system start put its callback and the settled rate in.
    EXPECT_EQ(word(config + 0x10), 0x800AF120u);
    EXPECT_EQ(word(config + 0x18), 22050u);
    EXPECT_EQ(reading_queue.call_count(), 1u);
    EXPECT_EQ(word(0x800CA114u), 2u);
    // This word is set when a preset has been asked for, and 0x800CA114 then holds its number, 2.
    EXPECT_EQ(word(0x800CA120u), 1u);
    EXPECT_EQ(word(running), 1u);
    EXPECT_TRUE(audio_errors.empty());

    // A second start must be harmless: apart from the call counter and the 0x1000 bytes of stack
    // below the test's stack pointer, no byte of RDRAM may change.
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(start_synthesizer(), 1u);
    const auto changes = before.diff_outside({{calls_word, 4}, {harness::test_stack_pointer - 0x1000, 0x1000}});
    EXPECT_TRUE(changes.empty()) << harness::describe(changes);
    EXPECT_EQ(word(calls_word), 2u);
}

TEST_F(SynthesizerStart, AnotherEffectTypeAsksForNoPreset) {
    // The defaults are filled in first, and the store after it replaces one of them. The other way
    // round, the default would overwrite the 3.
    call(func_800AF440);
    quarn::store_u32(rdram, 0x800E5CBCu, 3);
    EXPECT_EQ(start_synthesizer(), 1u);
    // Other effect types need no custom parameters, so the pointer stays 0 although the fixture
    // has planted one.
    EXPECT_EQ(word(word(config_word) + 0x20), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, word(config_word) + 0x1C), 3u);
    EXPECT_EQ(word(0x800CA120u), 0u);
}

TEST_F(SynthesizerStart, AFailedStartIsRememberedAndNeverRetried) {
    call(func_800AF440);
    quarn::store_u32(rdram, 0x800E5C8Cu, 500000); // more than audio heap 2 holds
    EXPECT_EQ(start_synthesizer(), 0u);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{8, 8})) << "the allocator's, then the start's";
    EXPECT_EQ(last_report_tail.at(2), 0x800CD6E0u);
    EXPECT_EQ(word(failed), 1u);
    // The failure comes at the allocation, before the heap routine is reached.
    EXPECT_EQ(library_heap.call_count(), 0u);
    // A marker, so that the clearing done by the second call can be seen.
    quarn::store_u32(rdram, area_word, 0x1234);
    EXPECT_EQ(start_synthesizer(), 0u);
    EXPECT_EQ(word(area_word), 0u) << "the block words are cleared again";
    // Still the two errors of the first attempt: the second call returned 0 without trying the
    // allocation again.
    EXPECT_EQ(audio_errors.size(), 2u);
    EXPECT_EQ(word(calls_word), 2u);
}

} // namespace
