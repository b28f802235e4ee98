// Sample voice operations over a recording synthesizer: the voice lists, the deferred start and
// its list, stop and release, the parameter calls, the lifetime count, the two searches and the
// random value.

#include "audio_test.h"

#include "../audio.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <bit>

using namespace quarniled::globals;

namespace {

using audio_test::AudioTest;
using quarniled::audio::arg;
using quarniled::audio::set_result;
using quarniled::audio::stack_arg;

constexpr std::uint32_t voices = 0x80700000u, blocks = 0x80710000u;
// Each list is three words: head, tail and count.
constexpr std::uint32_t free_list = 0x800EF6ACu, kept_list = 0x800E1288u, playing_list = 0x800F5BA4u,
                        entered_list = 0x800F06D4u;
constexpr std::uint32_t deferred_count = 0x800DFECCu;
constexpr std::uint32_t synthesizer = 0x800CA1B4u, synth = 0x80720000u;
constexpr std::uint32_t callback = 0x800AD464u;

// Voices are 84 (0x54) bytes apart, so the three link words at +0x48 to +0x50 close each one.
std::uint32_t voice(std::uint32_t i) { return voices + 84 * i; }
// Recorded registers are 64 bits wide; the low half is what compares with a 32-bit address or
// value.
std::uint32_t lo(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

// Six idle voices on the free list, each with its own synthesizer block, and a deferred list with
// room for eight calls. The synthesizer's entry points are fakes, so a start is visible only after
// the test runs the client handler.
class Voices : public AudioTest {
protected:
    Voices() {
        quarn::store_u32(rdram, synthesizer, synth);
        for (std::uint32_t i = 0; i < 6; ++i) {
            // The block's first three words are the SDK voice, the allocation parameters and the
            // wave table. They step by 0x100 per voice, so a recorded argument tells whose block
            // it came from.
            const std::uint32_t v = voice(i), b = blocks + 56 * i;
            quarn::store_u32(rdram, v + 0x20, b);
            quarn::store_u32(rdram, b, 0x80730000u + 0x100 * i); // SDK voice
            quarn::store_u32(rdram, b + 4, 0x80740000u + 0x100 * i);
            quarn::store_u32(rdram, b + 8, 0x80750000u + 0x100 * i);
            // State 0x10 has neither the voice bit nor the entered bit, so this call only writes
            // the state and moves nothing; the voice is linked by hand on the next line.
            call(func_800B2D44, {.a0 = v, .a1 = 0x10});
            append(free_list, v);
        }
        call(func_800B26E0, {.a0 = 8});
    }
    audio_test::GameCodeMap game_code;

    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // Links a voice at the tail. For an empty list the head word is written, otherwise the old
    // tail's next word. The owner at +0x50 must be right, because a later move unlinks the voice
    // from the list named there.
    void append(std::uint32_t list, std::uint32_t v) {
        const std::uint32_t last = word(list + 4);
        quarn::store_u32(rdram, v + 0x48, 0);
        quarn::store_u32(rdram, v + 0x4C, last);
        quarn::store_u32(rdram, v + 0x50, list);
        quarn::store_u32(rdram, last == 0 ? list : last + 0x48, v);
        quarn::store_u32(rdram, list + 4, v);
        quarn::store_u32(rdram, list + 8, word(list + 8) + 1);
    }
    // Walks the list from its head and checks the stored count against it. The limit of 10, above
    // the six voices there are, ends the walk if the links form a loop.
    std::vector<std::uint32_t> on(std::uint32_t list) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t v = word(list); v != 0 && out.size() < 10; v = word(v + 0x48)) out.push_back(v);
        EXPECT_EQ(word(list + 8), out.size());
        return out;
    }
    void set_level(std::uint32_t v, std::int16_t level) {
        quarn::store_u16(rdram, v + 0x3E, static_cast<std::uint16_t>(level));
    }

    // Set to 0, it makes the synthesizer refuse a voice to the deferred start.
    std::uint32_t allocate_answer = 1;
    // The eight arguments of each start, four from registers and four from the caller's stack.
    std::vector<std::vector<std::uint32_t>> starts;
    harness::FakeFunction allocate_{0x800070C0u,
                                    [this](std::uint8_t*, CpuContext* c) { set_result(c, allocate_answer); }};
    harness::FakeFunction start_{0x80007320u, [this](std::uint8_t* r, CpuContext* c) {
                                     starts.push_back({arg(c, 0), arg(c, 1), arg(c, 2), arg(c, 3), stack_arg(r, c, 4),
                                                       stack_arg(r, c, 5), stack_arg(r, c, 6), stack_arg(r, c, 7)});
                                 }};
    harness::FakeFunction stop_{0x800072A0u};
    harness::FakeFunction free_{0x80007020u};
    harness::FakeFunction level_{0x800074B0u};
    harness::FakeFunction pan_{0x80007600u};
    harness::FakeFunction pitch_{0x80007420u};
    harness::FakeFunction effect_{0x80007570u};
    harness::FakeFunction callback_{callback};
};

TEST_F(Voices, AStartPastAFullDeferredListIsCountedButNeverReachesTheSynthesizer) {
    // Makes a new list with room for one call. The start of a fills it; that of b finds the count
    // 1 at the capacity 1 and is not added, though b is still engaged and on the playing list.
    call(func_800B26E0, {.a0 = 1});
    const std::uint32_t a = voice(0), b = voice(1);
    quarn::store_u32(rdram, a + 0x38, std::bit_cast<std::uint32_t>(1.5f));
    set_level(a, 0x1234);
    quarn::store_u8(rdram, a + 0x40, 0x40);
    quarn::store_u8(rdram, a + 0x41, 9);
    quarn::store_u32(rdram, a + 0x30, 5000);
    call(func_800B2D44, {.a0 = a, .a1 = 1});
    call(func_800B2D44, {.a0 = b, .a1 = 1});
    EXPECT_EQ(word(voices_engaged), 2u);
    EXPECT_EQ(on(playing_list), (std::vector<std::uint32_t>{a, b}));
    EXPECT_EQ(word(deferred_count), 1u);
    // The handler runs the pending call, empties the list and answers with the interval until its
    // next call.
    EXPECT_EQ(call(func_800B2794, {.a0 = 0x800DFED8u}).v0_u32(), 16000u);
    EXPECT_EQ(word(deferred_count), 0u);
    ASSERT_EQ(starts.size(), 1u);
    // The order is synthesizer, SDK voice, wave table, pitch, level, pan, effect send and time.
    // Everything after the synthesizer is read from the voice and its block when the deferred call
    // runs, not when the voice is entered.
    EXPECT_EQ(starts[0], (std::vector<std::uint32_t>{synth, 0x80730000u, 0x80750000u,
                                                     std::bit_cast<std::uint32_t>(1.5f), 0x1234, 0x40, 9, 5000}));
    EXPECT_EQ(lo(allocate_.calls().at(0).a2), 0x80740000u);
}

TEST_F(Voices, AVoiceEnteredWithBothBitsEndsOnTheEnteredListWithItsStartPending) {
    // With bits 1 and 2 both set, the voice first joins the playing list and has its start
    // deferred, then moves on to the entered list. The deferred call stays behind.
    call(func_800B2D44, {.a0 = voice(2), .a1 = 3});
    EXPECT_EQ(on(entered_list), (std::vector<std::uint32_t>{voice(2)}));
    EXPECT_TRUE(on(playing_list).empty());
    EXPECT_EQ(word(deferred_count), 1u);
    EXPECT_EQ(on(free_list).size(), 5u);
}

TEST_F(Voices, StoppingAVoiceWithoutASynthesizerVoiceReleasesItAndRunsTheCallback) {
    const std::uint32_t v = voice(3);
    // State 2 lacks the voice bit, so the stop makes no synthesizer call and goes straight to the
    // release.
    call(func_800B2D44, {.a0 = v, .a1 = 2});
    quarn::store_u32(rdram, v + 0x14, callback);
    quarn::store_u32(rdram, v + 0x18, 0x77);
    quarn::store_u32(rdram, v + 0x04, 12);
    set_level(v, 100);
    call(func_800B2C90, {.a0 = v});
    EXPECT_EQ(word(v), 0x10u);
    EXPECT_EQ(on(free_list).back(), v);
    ASSERT_EQ(callback_.call_count(), 1u);
    EXPECT_EQ(lo(callback_.calls()[0].a0), 0x77u);
    // Or-ing the four fields gives 0 only if each was cleared: callback, its argument, lifetime
    // and level.
    EXPECT_EQ(word(v + 0x14) | word(v + 0x18) | word(v + 0x04) | quarn::load_u16(rdram, v + 0x3E), 0u);
    EXPECT_EQ(word(v + 0x34), std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_TRUE(stop_.calls().empty());
}

TEST_F(Voices, StoppingAKeptVoiceFreesItsSynthesizerVoiceAndKeepsIt) {
    const std::uint32_t v = voice(1);
    // 0x0D is voice (1), keep when stopped (4) and marked (8). The stop clears 1 and 8, which
    // leaves 4, and the voice goes to the kept list instead of being released.
    call(func_800B2D44, {.a0 = v, .a1 = 0x0D});
    call(func_800B2C90, {.a0 = v});
    EXPECT_EQ(word(v), 0x04u);
    EXPECT_EQ(word(voices_engaged), 0u);
    EXPECT_EQ(lo(stop_.calls().at(0).a1), 0x80730100u);
    EXPECT_EQ(free_.call_count(), 1u);
    EXPECT_EQ(on(kept_list), (std::vector<std::uint32_t>{v}));
    EXPECT_TRUE(on(playing_list).empty());
}

TEST_F(Voices, ADeferredStartWithNoSynthesizerVoiceGivesTheVoiceBack) {
    allocate_answer = 0;
    call(func_800B2D44, {.a0 = voice(0), .a1 = 1});
    // The handler calls the deferred start, which gets 0 from the allocation, takes back the
    // engaged count and releases the voice to the free list.
    call(func_800B2794);
    EXPECT_EQ(word(voices_engaged), 0u);
    EXPECT_EQ(word(voice(0)), 0x10u);
    EXPECT_EQ(on(free_list).size(), 6u);
    EXPECT_TRUE(starts.empty());
}

TEST_F(Voices, ParameterCallsReachOnlyAVoiceWithASynthesizerVoice) {
    const std::uint32_t v = voice(0);
    for (GameFunction f : {func_800B2804, func_800B2848, func_800B2888, func_800B28C8}) call(f, {.a0 = v});
    EXPECT_EQ(level_.call_count() + pan_.call_count() + pitch_.call_count() + effect_.call_count(), 0u);
    // Writing the state word directly gives the voice its bit without moving it or deferring a
    // start.
    quarn::store_u32(rdram, v, 1);
    set_level(v, -3);
    quarn::store_u32(rdram, v + 0x30, 40);
    quarn::store_u8(rdram, v + 0x40, 0x7F);
    for (GameFunction f : {func_800B2804, func_800B2848, func_800B2888, func_800B28C8}) call(f, {.a0 = v});
    // The level is a signed 16-bit field: 0xFFFD must arrive sign-extended, as -3 in 32 bits.
    EXPECT_EQ(lo(level_.calls().at(0).a2), 0xFFFFFFFDu);
    EXPECT_EQ(lo(level_.calls().at(0).a3), 40u);
    EXPECT_EQ(lo(pan_.calls().at(0).a2), 0x7Fu);
    EXPECT_EQ(pitch_.call_count() + effect_.call_count(), 2u);
}

TEST_F(Voices, TheLifetimeCountRunsOutBelowZeroAnd32000IsForever) {
    const std::uint32_t v = voice(0);
    // The answer follows the count before the decrement, so 0 still gives 1 and leaves -1, and the
    // next call gives 0. A count of n therefore lasts n + 1 calls.
    quarn::store_u32(rdram, v + 4, 0);
    EXPECT_EQ(call(func_800B3100, {.a0 = v}).v0_u32(), 1u);
    EXPECT_EQ(word(v + 4), 0xFFFFFFFFu);
    EXPECT_EQ(call(func_800B3100, {.a0 = v}).v0_u32(), 0u);
    quarn::store_u32(rdram, v + 4, 32000);
    EXPECT_EQ(call(func_800B3100, {.a0 = v}).v0_u32(), 1u);
    EXPECT_EQ(word(v + 4), 32000u);
}

TEST_F(Voices, TheSearchesTakeTheFirstOfEqualLevels) {
    EXPECT_EQ(call(func_800B312C).v0_u32(), 0u);
    EXPECT_EQ(call(func_800B317C).v0_u32(), 0u);
    // The kept search wants a level strictly above its best, starting from 0. Voice 0 can never
    // win, and voice 2 with an equal 50 does not displace voice 1.
    const std::int16_t kept_levels[] = {0, 50, 50, 20};
    for (std::uint32_t i = 0; i < 4; ++i) {
        call(func_800B2B40, {.a0 = voice(i)});
        set_level(voice(i), kept_levels[i]);
    }
    EXPECT_EQ(call(func_800B312C).v0_u32(), voice(1));
    // This search runs the other way, for the smallest level below 0x7FFF, so voice 0 is out again
    // and the first 10 wins.
    const std::int16_t playing_levels[] = {0x7FFF, 10, 10};
    for (std::uint32_t i = 0; i < 3; ++i) {
        call(func_800B2D44, {.a0 = voice(i), .a1 = 1});
        set_level(voice(i), playing_levels[i]);
    }
    EXPECT_EQ(call(func_800B317C).v0_u32(), voice(1));
    call(func_800B2D34, {.a0 = voice(1)});
    EXPECT_EQ(call(func_800B317C).v0_u32(), voice(2)) << "a marked voice is skipped";
}

TEST_F(Voices, TheRandomValueScalesTheGeneratorsDraw) {
    std::uint32_t draw = 0;
    harness::FakeFunction generator{0x800165D0u, [&draw](std::uint8_t*, CpuContext* c) { set_result(c, draw); }};
    struct Case {
        std::uint32_t draw, x, expected;
    };
    // A draw of 32767 is the fraction 1.0 and returns x itself. A draw of 16384 gives 32769 of
    // 65536, a little over one half, so 2.0 comes out as 65538 rather than 65536; hence the
    // tolerance of 4.
    for (const Case& c :
         {Case{32767, 0, 0}, Case{32767, 0x50000, 0x50000}, Case{0, 0x50000, 0}, Case{16384, 0x20000, 0x10000}}) {
        draw = c.draw;
        const std::uint32_t v = call(func_800B2610, {.a0 = c.x}).v0_u32();
        EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.expected), 4.0) << c.draw << " " << c.x;
    }
}

TEST_F(Voices, TheHookUpAddsTheClientPlayerWithTenCallsPerVoice) {
    // With 25 voices configured the deferred list gets 10 * 25 = 250 places.
    quarn::store_u32(rdram, 0x800E5C94u, 25);
    harness::FakeFunction add_client{0x80006F30u};
    EXPECT_EQ(call(func_800B3044).v0_u32(), 1u);
    EXPECT_EQ(word(0x800DFED0u), 250u);
    // The client record at 0x800DFED8 holds its own address in its second word and the handler's
    // address in its third.
    EXPECT_EQ(word(0x800DFEDCu), 0x800DFED8u);
    EXPECT_EQ(word(0x800DFEE0u), 0x800B2794u);
    EXPECT_EQ(lo(add_client.calls().at(0).a1), 0x800DFED8u);
    // The hook-up replaces the synthesizer address that the fixture stored.
    EXPECT_EQ(word(synthesizer), call(func_800AE4F0).v0_u32());
}

} // namespace
