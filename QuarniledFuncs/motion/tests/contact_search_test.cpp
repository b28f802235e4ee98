/*
 * Checks the search for a clear contact point from the bottom up: single segments, tubes made of
 * segments, the test of one point, the table of scored candidates, the query that picks from it,
 * and the phases that start the query by timers and masks. Low-level tests see which nodes reach
 * the scene query, while higher ones replace the routine below with a fake and inspect its
 * arguments and how its result is used. The context, the player's motion block and the tuning
 * words persist through a test, so its steps build on each other and their order matters.
 */
#include "motion_test.h"
#include "quarniled/globals.h"

#include <gmock/gmock.h>

#include <limits>

using namespace quarniled::globals;

namespace {

using namespace motion_test;
using harness::FakeFunction;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Given as exact bits so that a full turn divides into 8 and 16 steps without a rounding step too
// many or too few.
constexpr float quarter_pi = std::bit_cast<float>(0x3F490FDBu), eighth_pi = std::bit_cast<float>(0x3EC90FDBu);
constexpr std::uint32_t step_word = 0x800EFC78u, close_step_word = 0x800EFC7Cu, options_word = 0x800EFCE4u;

// Register values are 64 bits wide. Cutting them to the low half lets an address compare equal
// whatever the upper half holds, sign extension included.
std::uint32_t u32(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

class ContactSearch : public MotionTest {
protected:
    // With both anchors at the origin an offset and a world point are the same numbers. Position
    // and goal lie 5 away, well outside the reach of 0.5, so neither counts as in contact unless a
    // test moves it.
    ContactSearch() {
        set32(player.block[3] + 0x68, support.node);
        set32(player.block[1] + 0x68, support.node);
        fill();
        set_anchors({0, 0, 0}, {0, 0, 0});
        put(context + 0x20, {-5, 0, 0}); // position
        put(context + 0x2C, {0, 5, 0});  // goal
        setf(block() + 0x20, 0.5f);      // reach
        setf(0x800EFC9Cu, 0.1f);         // near radius
        // A tube of one segment is the plain line, so a query here asks about one line per tube
        // and blocked spots are easy to place.
        set16(0x800EFCA8u, 1);           // one segment per tube
        set16(0x800EFCAAu, 1);
        setf(step_word, quarter_pi);
        setf(close_step_word, eighth_pi);
        // The reference distance. Candidates are probed at this length, and an offset of (1, 0, 0)
        // scores 0 because of it.
        setf(reference_block + 0x18, 1.0f);
        set8(0x800C72F2u, 1);
    }
    std::uint32_t count() const { return half(count_word); }
    // Returns 0 when no candidate is usable and 1 or 2 when one was written to out. The mode is a
    // set of bits, so 3 means 1 and 2 together.
    std::uint32_t query(std::uint32_t mode) {
        return u32(call(func_8004B9D4, {.a0 = context, .a1 = out, .a2 = mode}).v0);
    }
    // An entry is 16 bytes: three floats for the point, then the score.
    float entry_score(std::uint32_t i) const { return f(table + 16 * i + 12); }
};

// ---- segment and tube tests ----

TEST_F(ContactSearch, SegmentTestWalksTheDrawNodesInOrder) {
    constexpr std::uint32_t lists = 0x80345000u, x = 0x80345100u, y = 0x80345200u;
    // The support's list holds the player's own node and x; the player's list the support, x and y.
    set32(support.draw_record + 0x28, lists);
    // The two lists overlap on purpose: x is in both, and each names the other actor's node. The
    // expected order is the support, the player, x, y, so every node is tested once despite the
    // repeats.
    set32(support.draw_record + 0x2C, 2);
    set32(lists, player.draw_node);
    set32(lists + 4, x);
    set32(player.draw_record + 0x28, lists + 0x10);
    set32(player.draw_record + 0x2C, 3);
    set32(lists + 0x10, support.draw_node);
    set32(lists + 0x14, x);
    set32(lists + 0x18, y);
    set16(block() + 0x72, 0x10); // no linked-actor tests
    // Equal end points have no length, so the answer is 0 without one scene query.
    put(scratch, {1, 1, 1});
    put(scratch + 12, {1, 1, 1});
    EXPECT_EQ(call(func_8004A350, {.a0 = context, .a1 = scratch, .a2 = scratch + 12}).v0, 0u);
    EXPECT_EQ(scene_query->call_count(), 0u);

    put(scratch + 12, {2.00049f, 1, 1});
    EXPECT_EQ(call(func_8004A350, {.a0 = context, .a1 = scratch, .a2 = scratch + 12}).v0, 0u);
    std::vector<std::uint32_t> tested;
    for (const auto& c : scene_query->calls()) tested.push_back(u32(c.a2));
    EXPECT_THAT(tested, ElementsAre(support.draw_node, player.draw_node, x, y));
    // The vector checked here is the difference from start to end: 1.00049 comes out as 1.000.
    EXPECT_FLOAT_EQ(get(u32(scene_query->calls()[0].a1)).x, 1.0f); // cut to thousandths

    // Without the scene byte only the linked-actor tests run, on the same nodes.
    set8(0x800C72F2u, 0);
    set16(block() + 0x72, 0);
    auto& linked = fake(0x8004A23Cu);
    call(func_8004A350, {.a0 = context, .a1 = scratch, .a2 = scratch + 12});
    // The count is still the 4 from before, which shows that a cleared scene byte stops the direct
    // tests but not the linked ones.
    EXPECT_EQ(scene_query->call_count(), 4u);
    ASSERT_EQ(linked.call_count(), 4u);
    EXPECT_EQ(u32(linked.calls()[3].a2), y);
    EXPECT_EQ(u32(linked.calls()[3].a3), player.node);

    // A hit stops at once.
    linked.returns(1);
    EXPECT_EQ(call(func_8004A350, {.a0 = context, .a1 = scratch, .a2 = scratch + 12}).v0, 1u);
    // One more call than before: the first node reports a hit and the other three are not asked.
    EXPECT_EQ(linked.call_count(), 5u);
}

// Of four linked actors two are tested: the first shares group 5 with the mover, and the second is
// in group 6 but has the base flag 0x2000000. The third has neither, and the fourth shares the
// group but has no geometry.
TEST_F(ContactSearch, LinkedActorTestTakesTheMoversGroupOrLinkedActors) {
    constexpr std::uint32_t cells = 0x80346000u, record = 0x80346100u, x = 0x80346200u;
    Actor others[4];
    for (std::uint32_t i = 0; i < 4; ++i) others[i] = build(0x80347000u + 0x40 * i, 0x80380000u + 0x1000 * i);
    set8(player.state + 0x41, 5);
    set8(others[0].state + 0x41, 5); // same group
    set8(others[1].state + 0x41, 6); // linked by its base flag
    set32(others[1].base + 0x20, 0x2000000u);
    set8(others[2].state + 0x41, 6); // neither
    set8(others[3].state + 0x41, 5); // same group, no geometry
    set32(others[3].node + 0x10, 0);
    // The node leads to a record whose first word heads a chain of cells. Each cell holds an actor
    // and the address of the next cell, and 0 ends the chain.
    set32(x + 4, record);
    set32(record, cells);
    for (std::uint32_t i = 0; i < 4; ++i) {
        set32(cells + 8 * i, others[i].node);
        set32(cells + 8 * i + 4, i < 3 ? cells + 8 * (i + 1) : 0);
    }
    put(scratch, {0, 0, 0});
    put(scratch + 12, {1, 0, 0});
    EXPECT_EQ(call(func_8004A23C, {.a0 = scratch, .a1 = scratch + 12, .a2 = x, .a3 = player.node}).v0, 0u);
    ASSERT_EQ(scene_query->call_count(), 2u);
    EXPECT_EQ(u32(scene_query->calls()[0].a2), others[0].node);
    EXPECT_EQ(u32(scene_query->calls()[1].a2), others[1].node);
    EXPECT_EQ(get(u32(scene_query->calls()[1].a1)).x, 1.0f);

    // This spot is on the line from 0 to 1, so the first actor already answers with a hit. The
    // call count rises by one, from 2 to 3, because the second actor is no longer needed.
    blocked.push_back({{0.5f, 0, 0}, 0.1f});
    EXPECT_EQ(call(func_8004A23C, {.a0 = scratch, .a1 = scratch + 12, .a2 = x, .a3 = player.node}).v0, 1u);
    EXPECT_EQ(scene_query->call_count(), 3u);
}

TEST_F(ContactSearch, TubeTestsARingOfSegments) {
    std::function<std::uint32_t(CpuContext*)> respond = [](CpuContext*) { return 0u; };
    auto& segment = responder(0x8004A350u, respond);
    put(scratch, {0, 0, 0});
    put(scratch + 12, {10, 0, 0});
    // The fourth argument is the radius at the start and the fifth the radius at the end, both as
    // float bits; the sixth is the number of segments.
    auto tube = [&](std::int32_t n) {
        return call(func_8004A760, {.a0 = context,
                                    .a1 = scratch,
                                    .a2 = scratch + 12,
                                    .a3 = bits(1.0f),
                                    .stack = {bits(2.0f), static_cast<std::uint32_t>(n)}})
            .v0;
    };
    // Zero segments means nothing can be blocked, so the tube is clear without a test.
    EXPECT_EQ(tube(0), 0u);
    EXPECT_EQ(segment.call_count(), 0u);
    EXPECT_EQ(tube(1), 0u);
    ASSERT_EQ(segment.call_count(), 1u);
    // With one segment the radii are not used, and the caller's own vectors are passed on by
    // address.
    EXPECT_EQ(u32(segment.calls()[0].a1), scratch); // the plain segment
    EXPECT_EQ(u32(segment.calls()[0].a2), scratch + 12);

    std::vector<V> starts, ends;
    // The vectors are copied during the call, because the addresses may hold the next segment's
    // points by the time the tube returns.
    respond = [&](CpuContext* c) {
        starts.push_back(get(quarn::gpr_u32(c, reg::a1)));
        ends.push_back(get(quarn::gpr_u32(c, reg::a2)));
        return 0u;
    };
    EXPECT_EQ(tube(4), 0u);
    ASSERT_EQ(starts.size(), 4u);
    // The ring lies in the yz plane around a line along x. Segment 0 is at y = -1, segment 1 a
    // quarter turn on at z = -1, segment 2 opposite at y = 1. At the far end the radius is 2,
    // hence y = -2.
    EXPECT_FLOAT_EQ(starts[0].y, -1.0f);
    EXPECT_FLOAT_EQ(ends[0].x, 10.0f);
    EXPECT_FLOAT_EQ(ends[0].y, -2.0f);
    EXPECT_NEAR(starts[1].z, -1.0f, 1e-6);
    EXPECT_NEAR(starts[2].y, 1.0f, 1e-6);

    // The log already has four entries, so the seventh is the third segment of this ring. Stopping
    // at 7 instead of 8 shows that a hit ends the ring early.
    respond = [&](CpuContext*) {
        starts.push_back({});
        return starts.size() == 7 ? 1u : 0u;
    };
    EXPECT_EQ(tube(4), 1u);
    EXPECT_EQ(starts.size(), 7u);
}

TEST_F(ContactSearch, TubeSetsTakeTheirTuningValues) {
    std::vector<std::uint32_t> stacked_words;
    std::function<std::uint32_t(CpuContext*)> respond = [&](CpuContext* c) {
        // The last two arguments are on the stack and have to be read while the call is active,
        // since the recorded registers do not include them.
        stacked_words.push_back(quarn::load_u32(rdram, quarn::gpr_u32(c, reg::sp) + 0x10));
        stacked_words.push_back(quarn::load_u32(rdram, quarn::gpr_u32(c, reg::sp) + 0x14));
        return 0u;
    };
    auto& tube = responder(0x8004A760u, respond);
    setf(0x800EFC68u, 0.1f);
    setf(0x800EFC6Cu, 0.2f);
    setf(0x800EFC70u, 0.3f);
    setf(0x800EFC74u, 0.4f);
    set16(0x800EFCA8u, 3);
    set16(0x800EFCAAu, 5);
    put(scratch, {0, 0, 0});
    put(scratch + 12, {2, 0, 0});
    call(func_8004AAE8, {.a0 = context, .a1 = scratch, .a2 = scratch + 12});
    call(func_8004ACD8, {.a0 = context, .a1 = scratch, .a2 = scratch + 12});
    call(func_8004AB28, {.a0 = context, .a1 = scratch, .a2 = scratch + 12});
    ASSERT_EQ(tube.call_count(), 3u);
    // n is the argument's position, 4 or 5, and each call logged two words. stacked(1, 5) is
    // therefore word 3, the segment count of the second call.
    auto stacked = [&](std::size_t i, int n) { return stacked_words[2 * i + static_cast<std::size_t>(n - 4)]; };
    EXPECT_EQ(u32(tube.calls()[0].a3), bits(0.1f));
    EXPECT_EQ(stacked(0, 4), bits(0.2f));
    EXPECT_EQ(stacked(0, 5), 3u);
    EXPECT_EQ(u32(tube.calls()[1].a3), bits(0.3f));
    EXPECT_EQ(stacked(1, 5), 5u);
    EXPECT_FLOAT_EQ(get(u32(tube.calls()[2].a2)).x, 2.35f); // lengthened by 0.35
}

// ---- point test ----

TEST_F(ContactSearch, PointTestByMode) {
    auto& set_1 = fake(0x8004AAE8u);
    auto& set_2 = fake(0x8004ACD8u);
    auto& lengthened = fake(0x8004AB28u);
    auto test = [&](V p, std::uint32_t mode) {
        put(scratch, p);
        return call(func_8004AD18, {.a0 = context, .a1 = scratch, .a2 = mode}).v0;
    };
    // 0.4 is below the reach of 0.5, so the distance alone decides and no tube is tested, as the
    // next line checks.
    EXPECT_EQ(test({0.4f, 0, 0}, 0), 1u); // within the reach of anchor 1, whatever the mode
    EXPECT_EQ(set_1.call_count() + set_2.call_count() + lengthened.call_count(), 0u);
    EXPECT_EQ(test({2, 0, 0}, 1), 0u);
    EXPECT_EQ(set_2.call_count(), 1u);
    EXPECT_EQ(test({2, 0, 0}, 5), 0u);
    EXPECT_EQ(lengthened.call_count(), 1u);
    lengthened.returns(1);
    // Mode 7 asks for both tubes, but the blocked anchor tube already settles the answer.
    EXPECT_EQ(test({2, 0, 0}, 7), 1u);
    EXPECT_EQ(set_1.call_count(), 0u); // the position tube only when the anchor tube is clear
    EXPECT_EQ(test({2, 0, 0}, 2), 0u);
    ASSERT_EQ(set_1.call_count(), 1u);
    EXPECT_EQ(u32(set_1.calls()[0].a1), context + 0x20);
}

// ---- candidates ----

TEST_F(ContactSearch, CandidateCountPerModeBit) {
    struct Case {
        std::uint32_t mode;
        std::uint16_t options;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 8 * 4}, {3, 0, 8 * 4}, {4, 0, 16 * 5}, {12, 0, 16 * 6}, {12, 0x40, 16 * 4}, {8, 0, 8 * 4},
    };
    for (const Case& k : cases) {
        set16(options_word, k.options);
        call(func_8004B354, {.a0 = context, .a1 = k.mode});
        EXPECT_EQ(count(), k.expected) << k.mode;
    }
}

TEST_F(ContactSearch, CandidatesProbeAFullTurnAndKeepTheModeWord) {
    // Set beforehand, so the check after the call shows that building the table leaves this word
    // as it was.
    set32(player.motion + 0x60, 1);
    // B lies along x like the first probe, so the extra entries are 3 x 0.5 = 1.5 and 3 x 0.33 =
    // 0.99; the third is a rounded factor.
    put(context + 0x38, {3, 0, 0}); // third point: B = 3
    call(func_8004B354, {.a0 = context, .a1 = 12});
    EXPECT_EQ(word(player.motion + 0x60), 1u);
    // Per step: the probe, half and a third of B along it, then pitches 0, pi/4, -pi/4.
    EXPECT_FLOAT_EQ(get(table).x, 1.0f);
    EXPECT_FLOAT_EQ(get(table + 16).x, 1.5f);
    EXPECT_FLOAT_EQ(get(table + 32).x, 0.99f);
    EXPECT_FLOAT_EQ(get(table + 64).z, std::sin(quarter_pi));
    EXPECT_FLOAT_EQ(get(table + 80).z, -std::sin(quarter_pi));
    // Mode 12 has six entries per step, so byte 96 starts the second step. It is turned by pi/8,
    // the finer step of bit 4.
    EXPECT_NEAR(get(table + 96).y, std::sin(eighth_pi), 1e-6); // next step
    EXPECT_EQ(entry_score(0), 0.0f);
    EXPECT_GT(entry_score(4), 0.0f);
}

TEST_F(ContactSearch, AnUnusableStepGivesAnEmptyTableAndTheTableKeepsItsRoom) {
    // Zero and negative steps never complete a turn, the NaN and infinity give no usable angle,
    // and 7.0 is more than a full turn of about 6.28.
    for (const float step :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 7.0f}) {
        // A stale count, so that an expected 0 has to come from the routine clearing it.
        set16(count_word, 99);
        setf(step_word, step);
        EXPECT_EQ(query(3), 0u) << step;
        EXPECT_EQ(count(), 0u) << step;
    }
    // The first word after the table's 384 entries. Its pattern must survive the overfull case
    // below.
    constexpr std::uint32_t past = table + 384 * 16;
    set32(past, 0x5A5A5A5Au);
    // A turn at this step would take far more entries than fit, so only the table's room ends the
    // loop: 384 entries at six per step are 64 steps.
    setf(close_step_word, 1e-30f);
    call(func_8004B354, {.a0 = context, .a1 = 12});
    EXPECT_EQ(count(), 384u);
    EXPECT_EQ(word(past), 0x5A5A5A5Au);
}

// Lower is better. Angles count in whole hundredths, so pi/2 becomes 157. That gives 1.57 as yaw
// and 15.7 as pitch, while one unit of distance costs only 0.1.
TEST_F(ContactSearch, ScoreWeighsPitchAboveYawAboveDistance) {
    auto score = [&](V o) {
        put(scratch, o);
        return call(func_8004AED0, {.a0 = context, .a1 = scratch}).f0;
    };
    EXPECT_EQ(score({1, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(score({2, 0, 0}), 0.01f * 100 * 0.1f); // distance 1
    EXPECT_FLOAT_EQ(score({0, 1, 0}), 0.01f * 157);        // yaw pi/2
    // A turn to the right is measured as 3pi/2 and folded back, so left and right cost the same.
    EXPECT_FLOAT_EQ(score({0, -1, 0}), 0.01f * 157);       // yaw 3pi/2 folds to pi/2
    EXPECT_FLOAT_EQ(score({0, 0, 1}), 0.1f * 157);         // pitch pi/2
    EXPECT_EQ(word(context + 0x0C), player.block[3]);      // the state block is put back
}

// The blocked spots add up over the three queries: first none, then the straight candidate, then
// the anchor itself.
TEST_F(ContactSearch, QueryTakesTheBestClearCandidate) {
    EXPECT_EQ(query(3), 1u);
    EXPECT_FLOAT_EQ(get(out).x, 1.0f);

    blocked.push_back({{1, 0, 0}, 0.2f}); // the straight candidate is blocked
    EXPECT_EQ(query(3), 2u);
    // Yaw pi/4 and 7pi/4 score alike: the earlier one is taken.
    EXPECT_NEAR(get(out).x, std::cos(quarter_pi), 1e-6);
    EXPECT_NEAR(get(out).y, std::sin(quarter_pi), 1e-6);

    blocked.push_back({{0, 0, 0}, 0.3f}); // every line from anchor 1 is blocked
    EXPECT_EQ(query(3), 0u);
    // A failed query writes zeros to out; the point found just before does not remain there.
    EXPECT_EQ(get(out).x, 0.0f);
}

// The arguments are an offset, its score, the best score so far and the mode. Bit 8 demands a
// score at least 0.05 lower than the base, bit 4 lifts the distance checks against goal and
// position.
TEST_F(ContactSearch, PreTestScoreMarginAndDistances) {
    auto pre = [&](V offset, float s, float base, std::uint32_t mode) {
        put(scratch, offset);
        return call(func_8004B184, {.a0 = context, .a1 = scratch, .a2 = bits(s), .a3 = bits(base), .stack = {mode}}).v0;
    };
    EXPECT_EQ(pre({1, 0, 0}, 0.0f, 0.05f, 8), 1u); // exactly 0.05 better
    EXPECT_EQ(pre({1, 0, 0}, 0.0f, 0.049f, 8), 0u);
    EXPECT_EQ(pre({1, 0, 0}, 0.0f, 0.0f, 8), 0u);
    EXPECT_EQ(pre({0.4f, 0, 0}, 0.0f, 0.0f, 0), 0u); // shorter than the reach
    EXPECT_EQ(pre({0, 5, 0}, 0.0f, 0.0f, 0), 0u);    // at the goal
    EXPECT_EQ(pre({0, 5, 0}, 0.0f, 0.0f, 4), 1u);
    EXPECT_EQ(pre({-5, 0, 0}, 0.0f, 0.0f, 0), 0u); // at the position
    EXPECT_EQ(pre({-5, 0, 0}, 0.0f, 0.0f, 4), 1u);
    // The score is better by 1.0, so the margin is met and the refusal comes from the position.
    // Adding bit 8 brings back a check that bit 4 alone had lifted.
    EXPECT_EQ(pre({-5, 0, 0}, 0.0f, 1.0f, 12), 0u);
}

// The limit applies only with mode word 1 and flag 0x08 set, and only until the time limit. When
// active it refuses x = 1.4 and allows 1.6.
TEST_F(ContactSearch, DisplacementLimit) {
    const std::uint32_t m = player.motion;
    put(m + 0x10, {0, 0, 0});
    put(m + 0x1C, {1, 0, 0});
    quarn::store_f64(rdram, 0x800CB310u, 0.5);
    // Counted in thousands against the timer, so the 5000 stored below just reaches it.
    set16(0x800EFCB0u, 5);
    auto allowed = [&](float x) {
        put(scratch, {x, 0, 0});
        return call(func_8004C590, {.a0 = context, .a1 = scratch}).v0;
    };
    EXPECT_EQ(allowed(1.0f), 1u); // mode word 0
    set32(m + 0x60, 1);
    EXPECT_EQ(allowed(1.0f), 1u); // not entered by a phase search
    set8(m + 0x75, 0x08);
    EXPECT_EQ(allowed(1.4f), 0u);
    EXPECT_EQ(allowed(1.6f), 1u);
    setf(m + 0x70, 5000.0f); // the time limit is reached
    EXPECT_EQ(allowed(1.4f), 1u);
}

// ---- phases ----

TEST_F(ContactSearch, PhasesAreGatedByTheirMasks) {
    auto& q = fake(0x8004B9D4u);
    auto& fallback = fake(0x8004BB8Cu);
    set8(player.extension + 0x168, 3);
    // Position and goal are both inside the reach of 0.5, so they count as in contact by distance
    // alone and no tube result is needed.
    put(context + 0x20, {0.2f, 0, 0}); // near anchor 1
    put(context + 0x2C, {0.1f, 0, 0}); // goal in contact
    struct Case {
        GameFunction phase;
        std::uint16_t options;
        bool runs;
    };
    // Option 0x1000 stops both phases and 0x2000 is shown stopping the first. Option 0x0008 lets
    // them run but drops bit 1 from the mode, so the query gets 2 instead of 3.
    const Case cases[] = {
        {func_8004BCBC, 0x1000, false}, {func_8004BCBC, 0x2000, false}, {func_8004BCBC, 0x0008, true},
        {func_8004C2B4, 0x1000, false}, {func_8004C2B4, 0x0008, true},  {func_8004C2B4, 0x0000, true},
    };
    for (const Case& k : cases) {
        set16(block() + 0x72, k.options);
        // The fake counts over all cases, so the difference is what belongs to this one.
        const std::size_t before = q.call_count();
        call(k.phase, {.a0 = context});
        ASSERT_EQ(q.call_count() - before, k.runs ? 1u : 0u) << std::hex << k.options;
        if (k.runs) {
            EXPECT_EQ(u32(q.calls().back().a2), (k.options & 8) ? 2u : 3u);
        }
    }
    EXPECT_EQ(fallback.call_count(), 3u); // every failed search falls back

    set16(block() + 0x72, 0);
    // Two further gates, tried one at a time: mode word 2 stops the second phase, and flag 0x02 at
    // +0x74 stops the first. The mode word is reset in between so that it cannot be what stops the
    // other.
    set32(player.motion + 0x60, 2);
    call(func_8004C2B4, {.a0 = context});
    set32(player.motion + 0x60, 0);
    set8(player.motion + 0x74, 0x02);
    call(func_8004BCBC, {.a0 = context});
    EXPECT_EQ(q.call_count(), 3u);

    // The main phase's own mask.
    set8(player.motion + 0x74, 0);
    for (const std::uint16_t o : {0x2000, 0x0008}) {
        set16(block() + 0x72, o);
        call(func_8004BE3C, {.a0 = context});
        // The timer did not advance, so a masked main phase leaves before it adds the elapsed
        // time.
        EXPECT_EQ(f(player.motion + 0x68), 0.0f);
    }
}

TEST_F(ContactSearch, MainPhaseTimers) {
    auto& tube = fake(0x8004ACD8u);
    auto& fallback = fake(0x8004BB8Cu);
    auto& q = fake(0x8004B9D4u);
    const std::uint32_t m = player.motion;
    // The time each call adds. The first call reaches 600, short of the 1000 interval; the second
    // reaches 1200, runs the tube test and sets the timer back to 0.
    set32(0x800E5DFCu, 600);
    set16(0x800EFCACu, 1); // interval 1000
    set16(0x800EFCB2u, 1); // blocked limit 1000
    call(func_8004BE3C, {.a0 = context});
    EXPECT_EQ(f(m + 0x68), 600.0f);
    EXPECT_EQ(tube.call_count(), 0u);
    call(func_8004BE3C, {.a0 = context});
    EXPECT_EQ(f(m + 0x68), 0.0f);
    EXPECT_EQ(tube.call_count(), 1u);
    EXPECT_EQ(f(m + 0x6C), 0.0f); // clear tube

    // A blocked line: the goal, tested through the same blocked tube, is in contact.
    tube.returns(1);
    // Puts the timer at the interval, so that the next single call is due.
    setf(m + 0x68, 1000.0f);
    setf(m + 0x64, 7.0f);
    call(func_8004BE3C, {.a0 = context});
    ASSERT_EQ(q.call_count(), 1u);
    EXPECT_EQ(u32(q.calls()[0].a2), 3u);
    EXPECT_EQ(f(m + 0x64), 0.0f);
    EXPECT_EQ(f(m + 0x6C), 0.0f);
    EXPECT_EQ(fallback.call_count(), 1u); // the search found nothing
    // The entry flag is only set after a successful search, and here the fake query returned 0.
    EXPECT_EQ(byte(m + 0x75) & 0x08, 0u);

    // Blocked past the limit: the fallback search at once.
    setf(m + 0x68, 1000.0f);
    // The 500 already gathered plus this call's time passes the limit of 1000. The phase then goes
    // to the fallback without asking the normal query, whose count stays at 1.
    setf(m + 0x6C, 500.0f);
    call(func_8004BE3C, {.a0 = context});
    EXPECT_EQ(f(m + 0x6C), 0.0f);
    EXPECT_EQ(fallback.call_count(), 2u);
    EXPECT_EQ(q.call_count(), 1u);

    // A successful search enters contact mode and marks the entry.
    q.returns(1);
    // Replaced so that contact mode is not really entered. Flag 0x08 checked below is therefore
    // set by the main phase itself.
    auto& enter = fake(0x8004C49Cu);
    setf(m + 0x68, 1000.0f);
    call(func_8004BE3C, {.a0 = context});
    EXPECT_EQ(q.call_count(), 2u);
    EXPECT_EQ(enter.call_count(), 1u);
    EXPECT_EQ(fallback.call_count(), 2u);
    EXPECT_EQ(byte(m + 0x75) & 0x08, 0x08u);
}

// Two separate causes clear the scene byte: a long contact time, and movement parallel to the line
// between anchor and position. The byte has to be set to 1 again before each further check, since
// the phase does not restore it within these calls.
TEST_F(ContactSearch, MainPhaseTurnsSceneTestsOffForALongContact) {
    fake(0x8004ACD8u);
    setf(player.motion + 0x70, 20000.0f);
    call(func_8004BE3C, {.a0 = context});
    EXPECT_EQ(byte(0x800C72F2u), 0u);

    // Moving along the line from anchor 1 also turns them off.
    set8(0x800C72F2u, 1);
    setf(player.motion + 0x70, 0.0f);
    // The position is at x = -5 from the anchor, so (-2, 0, 0) runs along the line, while (0, 2,
    // 0) further down is at right angles to it and leaves the byte at 1.
    put(player.extension + 0xF8, {-2, 0, 0});
    call(func_8004BE3C, {.a0 = context});
    EXPECT_EQ(byte(0x800C72F2u), 0u);
    set8(0x800C72F2u, 1);
    put(player.extension + 0xF8, {0, 2, 0});
    call(func_8004BE3C, {.a0 = context});
    EXPECT_EQ(byte(0x800C72F2u), 1u);
}

// Entering saves the current block before overwriting it, and leaving copies the saved values back
// into both the current and the state block. The two calls must come in this order, since leaving
// relies on what entering stored.
TEST_F(ContactSearch, EnterAndLeaveRestoreTheStash) {
    const std::uint32_t m = player.motion, current = player.block[1], saved = player.block[2];
    setf(current + 0x28, 0.3f);
    setf(current + 0x40, 4.0f);
    set32(current + 0x68, support.node);
    put(scratch, {0, 2, 0});
    call(func_8004C49C, {.a0 = context, .a1 = scratch});
    EXPECT_EQ(word(m + 0x60), 1u);
    EXPECT_EQ(byte(m + 0x75), 0x06u); // stashed, contact changed
    EXPECT_EQ(f(saved + 0x28), 0.3f);
    // The point (0, 2, 0) is seen from the anchor at the origin, so the heading is pi/2 and the
    // distance 2.
    EXPECT_NEAR(f(current + 0x28), std::atan2(2.0f, 0.0f), 1e-6); // heading towards the point
    EXPECT_EQ(f(current + 0x18), 2.0f);
    EXPECT_EQ(f(block() + 0x28), f(current + 0x28));
    EXPECT_EQ(f(block() + 0x1C), 2.0f);
    // The motion block keeps where the move began, the position at x = -5, and where it goes, the
    // contact point.
    EXPECT_EQ(get(m + 0x10).x, -5.0f);
    EXPECT_EQ(get(m + 0x1C).y, 2.0f);
    EXPECT_THAT(log, ElementsAre("heading"));

    // Flags are now 0x0E. Leaving clears 0x02 and 0x08 and keeps 0x04, since the contact has
    // changed once more.
    set8(m + 0x75, byte(m + 0x75) | 0x08);
    call(func_8004C724, {.a0 = context});
    EXPECT_EQ(word(m + 0x60), 0u);
    EXPECT_EQ(f(current + 0x28), 0.3f);
    EXPECT_EQ(f(player.block[3] + 0x28), 0.3f);
    EXPECT_EQ(f(player.block[3] + 0x40), 4.0f);
    EXPECT_EQ(byte(m + 0x75), 0x04u);
    EXPECT_THAT(log, ElementsAre("heading", "finishing"));
}

TEST_F(ContactSearch, ContactModePhaseResearches) {
    auto& q = fake(0x8004B9D4u);
    auto& enter = fake(0x8004C49Cu);
    auto& leave = fake(0x8004C724u);
    const std::uint32_t m = player.motion;
    set32(0x800E5DFCu, 0x80000000u);
    // This is 2 to the power 32, added when a converted counter comes out negative: 0x80000000
    // reads as -2147483648, and the sum is 2147483648.
    quarn::store_f64(rdram, 0x800CB318u, 4294967296.0);
    set16(0x800EFCAEu, 1);
    call(func_8004C784, {.a0 = context});
    EXPECT_EQ(f(m + 0x64), 2147483648.0f); // the counter read unsigned
    EXPECT_EQ(q.call_count(), 0u);         // no start flag

    // The start flag requests a search. It remains set while option 0x20 holds the search back, so
    // the same request is still there when the option is cleared.
    set8(m + 0x17C, 1);
    set16(options_word, 0x20);
    call(func_8004C784, {.a0 = context});
    EXPECT_EQ(q.call_count(), 0u);
    set16(options_word, 0);

    // The query's result steers the phase: 1 leaves contact mode, 2 enters it again at the new
    // point, and 0 changes nothing. The first two use up the start flag.
    q.returns(1);
    call(func_8004C784, {.a0 = context});
    EXPECT_EQ(u32(q.calls()[0].a2), 11u);
    EXPECT_EQ(leave.call_count(), 1u);
    EXPECT_EQ(byte(m + 0x17C), 0u);

    set8(m + 0x17C, 1);
    // Set so that entering again can be seen to clear it.
    set8(m + 0x75, 0x08);
    q.returns(2);
    call(func_8004C784, {.a0 = context});
    EXPECT_EQ(enter.call_count(), 1u);
    EXPECT_EQ(byte(0x800C87E0u), 1u);
    EXPECT_EQ(byte(m + 0x75), 0u);

    set8(m + 0x17C, 1);
    // Nothing found: the start flag stays, so a later call tries again, but the timer starts over
    // from 0.
    q.returns(0);
    call(func_8004C784, {.a0 = context});
    EXPECT_EQ(byte(m + 0x17C), 1u);
    EXPECT_EQ(f(m + 0x64), 0.0f);
}

// The fallback only searches and stores its result, while a second routine carries out the
// placement. Mode word 2 connects them: it means a point is waiting at +0x1C of the motion block.
TEST_F(ContactSearch, FallbackSearchAndPlacement) {
    const std::uint32_t m = player.motion;
    std::function<std::uint32_t(CpuContext*)> respond = [](CpuContext*) { return 0u; };
    auto& q = responder(0x8004B9D4u, respond);
    call(func_8004BB8C, {.a0 = context});
    EXPECT_EQ(u32(q.calls()[0].a2), 5u);
    EXPECT_EQ(word(m + 0x60), 0u);
    // Adds bit 8 to the fallback's mode, 5 + 8 = 13.
    set16(options_word, 0x04);
    // Stands in for a successful query by writing the point through the second argument, as the
    // real one does with out.
    respond = [this](CpuContext* c) {
        put(quarn::gpr_u32(c, reg::a1), {4, 5, 6});
        return 2u;
    };
    call(func_8004BB8C, {.a0 = context});
    EXPECT_EQ(u32(q.calls()[1].a2), 13u);
    EXPECT_EQ(word(m + 0x60), 2u);
    EXPECT_EQ(get(m + 0x1C).y, 5.0f);

    auto& move = fake(0x8004911Cu);
    auto& orient = fake(0x8004918Cu);
    auto& enter = fake(0x8004C49Cu);
    call(func_8004BC38, {.a0 = context});
    ASSERT_EQ(move.call_count(), 1u);
    EXPECT_EQ(get(u32(move.calls()[0].a1)).z, 6.0f);
    EXPECT_EQ(u32(orient.calls()[0].a1), context + 0xA0);
    EXPECT_EQ(u32(orient.calls()[0].a2), context + 0xB8);
    // The context's position follows the move, so code running later in the step starts from the
    // new point.
    EXPECT_EQ(get(context + 0x20).x, 4.0f);
    EXPECT_EQ(enter.call_count(), 1u);

    // Entering is faked, so the mode word is still 2 and has to be changed by hand. With 1 no
    // placement is waiting and the move count stays at one.
    set32(m + 0x60, 1);
    call(func_8004BC38, {.a0 = context});
    EXPECT_EQ(move.call_count(), 1u);
}

} // namespace
