// Switch cues through the real dispatcher over recording sample children: the default key, the
// control value of the parameter params and its change under the re-check flag, nested switches,
// a switch that matches nothing, the end of a child, the end routine and the conversions.

#include "audio_test.h"

#include "../audio.h"

#include <gtest/gtest.h>

namespace {

using audio_test::sample_ops;
using quarniled::audio::arg;
using quarniled::audio::set_result;

// Every address here lies in the synthetic memory the fixture fills: two switch cues, a case array
// for each, and the word at out that the resolvers write their answer to.
constexpr std::uint32_t switch_cue = 0x80690000u, cases = 0x80690100u, inner_cue = 0x80690400u,
                        inner_cases = 0x80690500u, out = 0x80690800u;
constexpr std::uint32_t child_a = 0x80691000u, child_b = 0x80691100u, child_c = 0x80691200u;
constexpr std::uint32_t params = 0x806A0000u;
constexpr std::uint32_t end_routine = 0x80025C50u, end_argument = 0x5151u;
constexpr std::uint32_t switch_ops[6] = {0x800B74D8u, 0x800B7500u, 0x800B7318u, 0x800B7474u, 0x800B7530u, 0x800B7410u};
// All ones is the answer of a start that yields no handle, and also that of a query the child does
// not answer.
constexpr std::uint32_t no = 0xFFFFFFFFu;

// One case as the cue stores it, eight bytes long: the child's address first, its key four bytes
// later.
struct Case {
    std::uint32_t cue;
    std::int32_t key;
};

// Plays and resolves a switch cue of kind 8 whose children are kind 1 cues, so that what reaches a
// child shows up in the recorded sample operations. The controls start out not live, and a test
// that wants the control value consulted calls live_control first.
class SwitchCue : public audio_test::ChildCueTest {
protected:
    SwitchCue() : ChildCueTest(8, switch_ops) {
        for (std::uint32_t c : {child_a, child_b, child_c}) quarn::store_u32(rdram, c + 4, 1);
        quarn::store_u32(rdram, params + 0x24, 0);
        cue(switch_cue, cases, 2, false, {{child_a, 1}, {child_b, 2}});
    }
    // Writes a switch cue and its case array. With {A, 1}, {B, 2}, A goes to array + 0 with key 1
    // at + 4, and B to array + 8 with key 2 at + 12. The word at +0x24 does two jobs: it is the
    // default key and it also picks the control pair in the params. A shorter list leaves old
    // entries behind the new ones, so the count at +0x18 is what bounds the search.
    void cue(std::uint32_t at, std::uint32_t array, std::int32_t control, bool recheck, std::vector<Case> list) {
        quarn::store_u32(rdram, at + 4, 8);
        quarn::store_u32(rdram, at + 0x14, array);
        quarn::store_u32(rdram, at + 0x18, static_cast<std::uint32_t>(list.size()));
        quarn::store_u32(rdram, at + 0x24, static_cast<std::uint32_t>(control));
        quarn::store_u32(rdram, at + 0x28, recheck ? 1 : 0);
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            quarn::store_u32(rdram, array + 8 * i, list[i].cue);
            quarn::store_u32(rdram, array + 8 * i + 4, static_cast<std::uint32_t>(list[i].key));
        }
    }
    // The params's control pair 2 (the cue's control index) and the flag that makes it live.
    void live_control(std::int32_t value) {
        // The pairs start at +0x30 and are eight bytes each, so pair 2 is 16 bytes in. The values
        // 0x77 and 0x88 are the ones the faked control lookup insists on, which proves that the
        // right pair was read.
        quarn::store_u32(rdram, params + 0x20, 0x20);
        quarn::store_u32(rdram, params + 0x30 + 16, 0x77);
        quarn::store_u32(rdram, params + 0x34 + 16, 0x88);
        control = value;
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::uint32_t play() {
        return call(func_800B4E10,
                    {.a0 = switch_cue, .a1 = params, .a2 = 0x22, .a3 = end_routine, .stack = {end_argument, 0}})
            .v0_u32();
    }
    // Resolves without starting anything; the answer is 0 when no case fits.
    std::uint32_t resolved(std::uint32_t c = switch_cue) {
        call(func_800B7110, {.a0 = out, .a1 = c, .a2 = params});
        return word(out);
    }

    std::int32_t control = 0;
    // Reads control at the time of the call, so a test can change the value between two updates of
    // a playing cue.
    harness::FakeFunction control_{0x800AE448u, [this](std::uint8_t*, CpuContext* c) {
                                       EXPECT_EQ(arg(c, 0), 0x77u);
                                       EXPECT_EQ(arg(c, 1), 0x88u);
                                       set_result(c, static_cast<std::uint32_t>(control));
                                   }};
    // The child's answer to a poll: 1 while it still plays, 0 once it has ended.
    std::uint32_t child_on = 1;
    harness::FakeFunction sample_poll_{sample_ops[5],
                                       [this](std::uint8_t*, CpuContext* c) { set_result(c, child_on); }};
    harness::FakeFunction end_{end_routine};
};

TEST_F(SwitchCue, TheControlValueOrTheDefaultKeyChoosesTheCase) {
    EXPECT_EQ(resolved(), child_b) << "no live controls: the default key";
    EXPECT_EQ(control_.call_count(), 0u);
    struct Row {
        std::int32_t value, fallback;
        std::uint32_t expected;
    };
    // Value 1 matches A although the default is 2. Value 7 matches no key, so the default key 2
    // gives B, and with the default -1, which is no case's key either, the result is 0.
    for (const Row& row : {Row{1, 2, child_a}, Row{2, 2, child_b}, Row{7, 2, child_b}, Row{7, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << "value " << row.value << " default " << row.fallback);
        cue(switch_cue, cases, row.fallback, false, {{child_a, 1}, {child_b, 2}});
        // The default key is also the control index: keep pair 2 live for every row.
        quarn::store_u32(rdram, params + 0x30 + 8 * static_cast<std::uint32_t>(row.fallback), 0x77);
        // For the fallback -1 the unsigned product wraps to -8, so the pair lands at +0x28 and
        // +0x2C, between the flag words and pair 0.
        quarn::store_u32(rdram, params + 0x34 + 8 * static_cast<std::uint32_t>(row.fallback), 0x88);
        live_control(row.value);
        EXPECT_EQ(resolved(), row.expected);
    }
    // A case whose child is itself a switch resolves through to a playable cue.
    quarn::store_u32(rdram, params + 0x20, 0);
    // With the live flag cleared both levels use their default keys: the outer key 2 leads to the
    // inner cue, whose key 5 leads to C.
    cue(inner_cue, inner_cases, 5, false, {{child_a, 4}, {child_c, 5}});
    cue(switch_cue, cases, 2, false, {{child_a, 1}, {inner_cue, 2}});
    EXPECT_EQ(resolved(), child_c);
    // The test for a switch cue answers 1 for kind 8, and 0 for a kind 1 cue and for a null cue.
    EXPECT_EQ(call(func_800B7760, {.a0 = inner_cue}).v0_u32(), 1u);
    EXPECT_EQ(call(func_800B7760, {.a0 = child_c}).v0_u32(), 0u);
    EXPECT_EQ(call(func_800B7760, {.a0 = 0}).v0_u32(), 0u);
    call(func_800B58C0, {.a0 = out, .a1 = switch_cue, .a2 = params, .a3 = 0});
    EXPECT_EQ(word(out), child_c) << "the cue layer's resolver goes through the switch";
}

TEST_F(SwitchCue, AChangedValueWithReCheckSwapsTheChildAtTheNextUpdate) {
    cue(switch_cue, cases, 2, true, {{child_a, 1}, {child_b, 2}});
    live_control(1);
    const std::uint32_t h = play();
    ASSERT_NE(h, no);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].cue, child_a);
    EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = params}).v0_u32(), 1u);
    EXPECT_EQ(updates.size(), 1u) << "same value: the update goes to A";
    // The next update sees 2 where 1 was recorded, stops A and starts B. That same update is not
    // passed on to B, so the count of updates stays at 1.
    control = 2;
    EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = params}).v0_u32(), 1u);
    EXPECT_EQ(sample_stop_.call_count(), 1u);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].cue, child_b);
    EXPECT_EQ(updates.size(), 1u);

    // Without the re-check flag the recorded child stays whatever the value says.
    quarn::store_u32(rdram, switch_cue + 0x28, 0);
    // The value 1 asks for A again, but the flag is read from the cue at the update and is now 0,
    // so B stays. The end routine has not run either, since a swap is not an end.
    control = 1;
    EXPECT_EQ(call(func_800B4FDC, {.a0 = h, .a1 = params}).v0_u32(), 1u);
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(end_.call_count(), 0u);
}

TEST_F(SwitchCue, AChildThatEndsEndsTheSwitchWithItsEndRoutine) {
    const std::uint32_t h = play();
    ASSERT_NE(h, no);
    EXPECT_EQ(call(func_800B5048, {.a0 = h}).v0_u32(), 1u);
    child_on = 0;
    EXPECT_EQ(call(func_800B5048, {.a0 = h}).v0_u32(), 0u);
    ASSERT_EQ(end_.call_count(), 1u);
    EXPECT_EQ(end_.calls()[0].a0, end_argument);
    EXPECT_EQ(word(h + 8), 1u) << "the switch's handle is freed";

    // A re-check that finds no case ends the cue at that update.
    child_on = 1;
    // A default of -1 removes the fallback and also moves the control index to -1, which is why
    // the pair is written again below at eight bytes before pair 0.
    cue(switch_cue, cases, -1, true, {{child_a, 1}, {child_b, 2}});
    live_control(1);
    quarn::store_u32(rdram, params + 0x30 - 8, 0x77);
    quarn::store_u32(rdram, params + 0x34 - 8, 0x88);
    const std::uint32_t again = play();
    ASSERT_NE(again, no);
    control = 9;
    EXPECT_EQ(call(func_800B4FDC, {.a0 = again, .a1 = params}).v0_u32(), 0u);
    // The single stop belongs to the second child; the first one ended by itself and was never
    // stopped.
    EXPECT_EQ(sample_stop_.call_count(), 1u);
    EXPECT_EQ(end_.call_count(), 2u);
}

TEST_F(SwitchCue, StopPauseQueryAndAStartThatFindsNothing) {
    const std::uint32_t h = play();
    ASSERT_NE(h, no);
    harness::FakeFunction pause{sample_ops[0]};
    call(func_800B5114, {.a0 = h});
    EXPECT_EQ(pause.call_count(), 1u);
    EXPECT_EQ(call(func_800B5780, {.a0 = h}).v0_u32(), no) << "kind 1 answers no query";
    call(func_800B50B4, {.a0 = h});
    EXPECT_EQ(sample_stop_.call_count(), 1u);
    EXPECT_EQ(end_.call_count(), 1u);

    // The controls are not live here, so the key looked up is the default -1, and the only case
    // has key 1.
    cue(switch_cue, cases, -1, false, {{child_a, 1}});
    EXPECT_EQ(play(), no) << "no case and no default";
    cue(switch_cue, cases, 2, false, {{child_a, 1}, {child_b, 2}});
    refuse = true;
    EXPECT_EQ(play(), no) << "the child does not start";
    // The one call comes from the stop above: neither failed start runs the end routine.
    EXPECT_EQ(end_.call_count(), 1u);
    EXPECT_TRUE(audio_errors.empty());
}

// Both conversions must give the same runtime cue, with kind 8 written even when the stored kind
// is 5. The stored array offset 0x40 becomes the address base + 0x40, and the filler values 9 and
// 0xEE must not turn up in the result.
TEST_F(SwitchCue, BothStoredKindsConvertToKindEight) {
    constexpr std::uint32_t stored = 0x806B0000u, runtime = 0x806B0100u, base = 0x806C0000u;
    harness::FakeFunction resolve{0x800AFE6Cu, [](std::uint8_t*, CpuContext* c) { set_result(c, arg(c, 0) + 0x1000); }};
    for (std::uint32_t kind : {8u, 5u}) {
        SCOPED_TRACE(kind);
        const std::uint32_t words[14] = {0xA, kind, 0xB, 0, 0x40, 0x7F000000u, 9, 9, 2, 0x66, 3, 1, 0xEE, 0xEE};
        for (std::uint32_t i = 0; i < 14; ++i) quarn::store_u32(rdram, stored + 4 * i, words[i]);
        // The conversion replaces the child numbers inside the array itself, 3 becoming 0x1003
        // through the fake, so both have to be written afresh for each kind.
        quarn::store_u32(rdram, base + 0x40, 3);
        quarn::store_u32(rdram, base + 0x48, 4);
        const auto convert = kind == 8 ? func_800B75D4 : func_800B7664;
        EXPECT_EQ(call(convert, {.a0 = stored, .a1 = runtime, .a2 = base}).v0_u32(), 1u);
        const std::uint32_t expected[11] = {0xA, 8, 0xB, 0x7F000000u, 1, base + 0x40, 2, 2, 0x66, 3, 1};
        for (std::uint32_t i = 0; i < 11; ++i) EXPECT_EQ(word(runtime + 4 * i), expected[i]) << "word " << i;
        EXPECT_EQ(word(base + 0x40), 0x1003u);
        EXPECT_EQ(word(base + 0x48), 0x1004u);
        EXPECT_EQ(word(stored + 4), kind) << "the stored form is left as it was";
    }
}

} // namespace
