// Random cues with a scripted draw: weights, silence, the no-repeat and no-double-silence rules,
// the fall-through to the last entry, and the child link through the real dispatcher.

#include "audio_test.h"

#include "../audio.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using audio_test::AudioTest;
using audio_test::sample_ops;
using quarniled::audio::arg;
using quarniled::audio::set_result;

constexpr std::uint32_t random_cue = 0x80690000u, entries = 0x80690100u, out = 0x80690200u;
constexpr std::uint32_t child_a = 0x80691000u, child_b = 0x80691100u;
constexpr std::uint32_t source = 0x806A0000u;
constexpr std::uint32_t random_ops[6] = {0x800B5E78u, 0x800B5EA0u, 0x800B5D98u, 0x800B5E38u, 0x800B5EF0u, 0x800B5DE8u};
// The handle value of a start that played nothing.
constexpr std::uint32_t no = 0xFFFFFFFFu;

class RandomCue : public audio_test::ChildCueTest {
protected:
    RandomCue() : ChildCueTest(10, random_ops) {
        // Both children are of kind 1. The default cue gives each half of the 65536 range and lets
        // neither repeat.
        quarn::store_u32(rdram, child_a + 4, 1);
        quarn::store_u32(rdram, child_b + 4, 1);
        cue(0, false, {{child_a, 32768, 0}, {child_b, 32768, 0}});
    }
    // The weight is a share of 65536, taken in list order. A repeat of 0 bars the entry from being
    // drawn twice in a row.
    struct Entry {
        std::uint32_t cue;
        std::int32_t weight;
        std::uint32_t repeat;
    };
    void cue(std::int32_t silence, bool no_double_silence, std::vector<Entry> list) {
        quarn::store_u32(rdram, random_cue + 4, 10);
        quarn::store_u32(rdram, random_cue + 0x18, static_cast<std::uint32_t>(silence));
        quarn::store_u32(rdram, random_cue + 0x1C, no_double_silence ? 1 : 0);
        // The last-draw word starts at -2, nothing drawn yet, so calling cue() again also clears
        // the history. Later it holds the entry's index, -1 for a silence, or the entry count
        // after a fall-through.
        quarn::store_u32(rdram, random_cue + 0x20, 0xFFFFFFFEu);
        quarn::store_u32(rdram, random_cue + 0x24, entries);
        quarn::store_u32(rdram, random_cue + 0x28, static_cast<std::uint32_t>(list.size()));
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            quarn::store_u32(rdram, entries + 12 * i, list[i].cue);
            quarn::store_u32(rdram, entries + 12 * i + 4, static_cast<std::uint32_t>(list[i].weight));
            quarn::store_u32(rdram, entries + 12 * i + 8, list[i].repeat);
        }
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::int32_t last() const { return static_cast<std::int32_t>(word(random_cue + 0x20)); }
    // Draws with the given random values; the drawn cues.
    std::vector<std::uint32_t> draws(std::vector<std::uint32_t> values) {
        std::vector<std::uint32_t> got;
        for (std::uint32_t v : values) {
            randoms.push_back(v);
            // A draw returns the address of out and leaves the cue there, 0 for a silence. 0xBAD
            // marks any other return value, so it cannot pass for a cue.
            got.push_back(call(func_800B5B10, {.a0 = out, .a1 = random_cue}).v0_u32() == out ? word(out) : 0xBAD);
        }
        return got;
    }
    std::uint32_t play() {
        return call(func_800B4E10, {.a0 = random_cue, .a1 = source, .a2 = 0x22, .a3 = 0, .stack = {7, 0}}).v0_u32();
    }

    // Declared before random_ and so destroyed after it, which keeps the queue alive as long as
    // the fake that reads it.
    std::deque<std::uint32_t> randoms;
    harness::FakeFunction random_{0x800B2610u, [this](std::uint8_t*, CpuContext* c) {
                                      EXPECT_EQ(arg(c, 0), 0x10000u);
                                      // Taking more random numbers than a test queued fails here;
                                      // the 0 returned only lets the call finish.
                                      EXPECT_FALSE(randoms.empty());
                                      set_result(c, randoms.empty() ? 0 : randoms.front());
                                      if (!randoms.empty()) randoms.pop_front();
                                  }};
};

TEST_F(RandomCue, TwoEntriesThatMayNotRepeatAlternate) {
    // Nothing is excluded at first, so 0x100 falls within the 32768 of child_a. Then child_a is
    // barred and the same draw gives child_b, after which child_b is barred in turn.
    EXPECT_EQ(draws({0x100, 0x100, 0x100}), (std::vector<std::uint32_t>{child_a, child_b, child_a}));
    // With the first entry excluded a low draw still pays its weight and lands on the second; with
    // the last one excluded a high draw falls through to it all the same.
    EXPECT_EQ(draws({0x100, 0x10000}), (std::vector<std::uint32_t>{child_b, child_b}));
    // The index recorded is the entry count, not 1, although child_b was returned. It matches no
    // entry, so the next draw bars none.
    EXPECT_EQ(last(), 2) << "a fall-through";
    EXPECT_EQ(draws({0x100}), (std::vector<std::uint32_t>{child_a})) << "after a fall-through nothing is excluded";
}

TEST_F(RandomCue, ADrawAtTheFullRangeTakesTheLastEntryThroughItsWeight) {
    cue(0, false, {{child_a, 32768, 1}, {child_b, 32768, 1}});
    // 65536 less the first weight leaves 32768, which the second weight just covers. The
    // comparison includes equality, and the last index of 1 shows a real hit instead of a
    // fall-through.
    EXPECT_EQ(draws({0x10000}), (std::vector<std::uint32_t>{child_b}));
    EXPECT_EQ(last(), 1);
    // 0x8000 equals the first weight and so still belongs to child_a.
    EXPECT_EQ(draws({0x8000, 0x8000}), (std::vector<std::uint32_t>{child_a, child_a})) << "repeats allowed";
}

TEST_F(RandomCue, FullSilenceUnlessTheNoDoubleSilenceRuleForcesAnEntry) {
    cue(65536, false, {{child_a, 65536, 1}});
    EXPECT_EQ(draws({0, 0x8000, 0xFF00}), (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(last(), -1);
    randoms.push_back(0);
    EXPECT_EQ(play(), no) << "a drawn silence starts nothing";
    cue(65536, true, {{child_a, 65536, 1}});
    // Setting the cue again cleared the history, so the first draw may be silent. The second
    // follows a silence and must give an entry, although its value lies in the silence range.
    EXPECT_EQ(draws({0, 0}), (std::vector<std::uint32_t>{0, child_a}));
    cue(0, false, {});
    // An empty list counts as a silence even with a silence share of 0.
    EXPECT_EQ(draws({0x100}), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(last(), -1);
}

TEST_F(RandomCue, TheChildLinkForwardsToTheChildHandle) {
    randoms.push_back(0x100);
    const std::uint32_t h = play();
    ASSERT_NE(h, no);
    const std::uint32_t link = word(h);
    // The random cue's handle points to a link, and the link's first word is the handle of the
    // child started for it.
    const std::uint32_t child = word(link);
    EXPECT_EQ(word(child + 4), child_a);
    EXPECT_EQ(word(link + 4), 1u);
    EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = source}).v0_u32(), 1u);
    EXPECT_EQ(call(func_800B5780, {.a0 = h}).v0_u32(), no) << "kind 1 has no query value";
    // Stopping the outer handle reaches the child's sample once and marks both handles as given
    // back at +8.
    call(func_800B50B4, {.a0 = h});
    EXPECT_EQ(sample_stop_.call_count(), 1u);
    EXPECT_EQ(word(child + 8), 1u);
    EXPECT_EQ(word(h + 8), 1u);

    // Makes the child's start fail; the failure has to come back as the result of the random cue's
    // own start.
    refuse = true;
    randoms.push_back(0x100);
    EXPECT_EQ(play(), no);
}

TEST_F(RandomCue, TheResolverDrawsOrTakesTheCurrentEntry) {
    // child_a as the fallback differs from the child_b drawn later, so the checks can tell the two
    // sources apart.
    quarn::store_u32(rdram, 0x800CA2F0u, child_a);
    call(func_800B58C0, {.a0 = out, .a1 = random_cue, .a2 = 0, .a3 = 0});
    EXPECT_EQ(word(out), child_a) << "no draw yet: the game's fallback cue";
    // 0x9000 is 36864, and 4096 is left after child_a's weight, so child_b is drawn. The calls
    // with a3 of 0 get no queued value: a draw there would fail in the fake.
    randoms.push_back(0x9000);
    call(func_800B58C0, {.a0 = out, .a1 = random_cue, .a2 = 0, .a3 = 1});
    EXPECT_EQ(word(out), child_b);
    call(func_800B58C0, {.a0 = out, .a1 = random_cue, .a2 = 0, .a3 = 0});
    EXPECT_EQ(word(out), child_b);
}

TEST_F(RandomCue, TheConversionResolvesEntriesAndStartsBeforeTheFirstDraw) {
    constexpr std::uint32_t stored = 0x806B0000u, runtime = 0x806B0100u, base = 0x806C0000u;
    harness::FakeFunction resolve{0x800AFE6Cu, [](std::uint8_t*, CpuContext* c) { set_result(c, arg(c, 0) + 0x1000); }};
    // The words that matter below are the entry offset 0x40 at +0x10, the count 2 at +0x18 and the
    // silence share 0x4000 at +0x1C.
    const std::uint32_t words[8] = {0xA, 10, 0xB, 0, 0x40, 0, 2, 0x4000};
    for (std::uint32_t i = 0; i < 8; ++i) quarn::store_u32(rdram, stored + 4 * i, words[i]);
    quarn::store_u32(rdram, base + 0x40, 3);
    quarn::store_u32(rdram, base + 0x4C, 4);
    EXPECT_EQ(call(func_800B5F8C, {.a0 = stored, .a1 = runtime, .a2 = base}).v0_u32(), 1u);
    EXPECT_EQ(word(runtime + 0x24), base + 0x40);
    EXPECT_EQ(word(runtime + 0x28), 2u);
    // Entries are resolved in place, 12 bytes apart: id 3 becomes 0x1003 and id 4 becomes 0x1004.
    EXPECT_EQ(word(base + 0x40), 0x1003u);
    EXPECT_EQ(word(base + 0x4C), 0x1004u);
    EXPECT_EQ(word(runtime + 0x20), 0xFFFFFFFEu);
    EXPECT_EQ(word(runtime + 0x18), 0x4000u);
}

} // namespace
