// The walking collision pass (levels, probes, the resolution cases and the depth bound), the
// passes over motion pieces with the piece count, and the contact response of a piece. The contact
// query is scripted per call, so that each level and case sees the contacts a test chooses.

#include "game_functions.h"
#include "collision_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <cmath>
#include <deque>
#include <vector>

namespace {

using namespace collision_test;

using CollisionPass = CollisionFixture;

// In these cases the probe reaches half the larger of the lateral move h and 0.9: h = 0.2 gives
// 0.45, h = 2.0 gives 1.0. With kind bit 0x10 a fall extends only the lower end: velocity -10 over
// 0.1 s drops 1.0, which is beyond 0.45, while the upper end stays at 0.45.
TEST_F(CollisionPass, ProbeHeightsFollowTheStepFactor) {
    struct Case {
        const char* what;
        std::uint32_t kind;
        float h, vz, up, down;
    };
    const std::vector<Case> cases = {
        {"small move probes 0.45 each way", 0, 0.2f, 0, 0.45f, -0.45f},
        {"long move probes g h", 0, 2.0f, 0, 1.0f, -1.0f},
        {"ground-following fall reaches lower", 0x10, 0.2f, -10.0f, 0.45f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls_.clear();
        kind(c.kind);
        set(motion_calls, 0);
        put(prev_t, {0, 0, 0});
        put(velocity, {0, 0, c.vz});
        move_to({c.h, 0, 0});
        pass(0.1f);
        ASSERT_FALSE(calls_.empty());
        // The move of 2.0 is long enough for a sweep to be queried first, so the probe is taken as
        // the last call and not the first.
        const QueryCall& probe = calls_.back();
        expect_vec(probe.start, {c.h, 0, c.up});
        expect_vec(probe.end, {c.h, 0, c.down});
    }
}

// The threshold is strict: a lateral move of exactly 0.9f makes one query, the probe, and leaves
// the sweep_first byte at 0.
TEST_F(CollisionPass, SweepFirstAboveNineTenths) {
    for (const float h : {0.95f, 0.9f}) {
        SCOPED_TRACE(h);
        calls_.clear();
        kind(0);
        set(motion_calls, 0);
        move_to({h, 0, 0});
        // The sweep keeps its steep contact and drops the floor; the probe has room for one less.
        if (h > 0.9f) queue({contact({-1, 0, 0}, {2, 0, 0}), contact({0, 0, 1}, {0, 0, 0})});
        pass();
        EXPECT_EQ(quarn::load_u8(rdram, sweep_first), h > 0.9f ? 1 : 0);
        ASSERT_EQ(calls_.size(), h > 0.9f ? 2u : 1u);
        // The dropped floor still takes up its slot in the contact array, so both sweep records
        // count against the probe's room: 75 - 2 = 73.
        EXPECT_EQ(calls_.back().limit, h > 0.9f ? 73u : 75u);
        // The pass lowers the limit only while the probe runs. It must be back at 75 afterwards,
        // or the next pass would start with less room.
        EXPECT_EQ(word(contact_limit), 75u);
        if (h > 0.9f) {
            // Record 1 is the floor. Dropping it means writing 99 into its word at 0x30, the kind
            // that the contact response skips; the record itself is not removed.
            EXPECT_EQ(word(array + 108 + 0x30), 99u);
        }
    }
}

// A counter of 5 on entry makes this the sixth and last level. It gives up the requested move of
// 0.5: the one query has zero length at the start position, its push-out of 0.5 in z is applied to
// both the previous and the current position, and the velocity is zeroed so that nothing is left
// to carry on.
TEST_F(CollisionPass, SixthLevelPushesOutAndStops) {
    kind(0);
    set(motion_calls, 5);
    move_to({0.5f, 0, 0});
    put(velocity, {3, 3, 3});
    queue({contact({0, 0, 1}, {0, 0, 0}, {0, 0, 0.5f})});
    pass();
    ASSERT_EQ(calls_.size(), 1u);
    expect_vec(calls_[0].start, {0, 0, 0});
    expect_vec(calls_[0].end, {0, 0, 0});
    expect_vec(get(cur_t), {0, 0, 0.5f});
    expect_vec(get(prev_t), {0, 0, 0.5f});
    EXPECT_EQ(get(velocity), (Vec{0, 0, 0}));
    EXPECT_NE(kind() & 0x2000000u, 0u);
    EXPECT_EQ(word(motion_calls), 6u);
}

// The velocity is rebuilt from the distance really covered, not from the one requested. With a
// time of 0.5 that is twice the displacement, so level 0 ends with (0.4, 0, -0.9) and the deeper
// level with zero.
TEST_F(CollisionPass, NothingFoundFallsOrReturns) {
    for (const std::uint32_t level : {0u, 1u}) {
        SCOPED_TRACE(level);
        kind(0x10000);
        set(motion_calls, level);
        move_to({0.2f, 0, -1.0f});
        pass(0.5f);
        // A long fall takes the probe's bottom; a deeper level goes back to the start.
        const Vec want = level == 0 ? Vec{0.2f, 0, -0.45f} : Vec{0, 0, 0};
        expect_vec(get(cur_t), want);
        expect_vec(get(velocity), {want[0] * 2, want[1] * 2, want[2] * 2});
        EXPECT_EQ(kind() & 0x10000u, 0u);
        EXPECT_NE(kind() & 0x2000000u, 0u);
    }
}

// The lateral part (0.3, 0.1) of the move is kept and the drop of 0.2 is discarded. Neither the
// contact point at z = -1 nor the push-out of 0.7 affects the height.
TEST_F(CollisionPass, LateralOnlyOnAnEdgeOfADeeperLevel) {
    kind(0x200000 | 0x40);
    set(motion_calls, 1);
    move_to({0.3f, 0.1f, -0.2f});
    queue({contact({0, 0, 1}, {0, 0, -1}, {0, 0, 0.7f})});
    pass();
    expect_vec(get(cur_t), {0.3f, 0.1f, 0});
}

TEST_F(CollisionPass, SettlesOnAFloorWithoutFriction) {
    kind(0x4000);
    set(extension, 0);
    set(motion_calls, 0);
    move_to({0.2f, 0, 0});
    // The push-out of 0.35 is there to be ignored: settling takes the height of the contact point,
    // -0.1, and not a position moved by the correction.
    queue({contact({0, 0, 1}, {0.2f, 0, -0.1f}, {0, 0, 0.35f})});
    pass();
    expect_vec(get(cur_t), {0.2f, 0, -0.1f});
    EXPECT_NE(kind() & 0x8000u, 0u) << "friction 0.0";
    EXPECT_NE(kind() & 0x800000u, 0u) << "level 1 settled without a steep contact before";
    EXPECT_EQ(governing_.at(0), 0u) << "the floor governs";
}

// The probe's room handed from the pass to the real contact query and gatherer: the lateral sweep
// keeps 60 entries, so the probe may fill the 15 left of the 75-entry buffer and no more, though
// its candidates offer 60.
TEST_F(CollisionPass, TheProbeFillsWhatTheSweepLeftOfTheBuffer) {
    const harness::ScopedSlot real_query{0x8007BFB0u, func_8007BFB0_body};
    // The real query walks these records from the node, so each link must be set: node + 0x04 to
    // data, then through the draw record, draw object and area to the list of candidates.
    constexpr std::uint32_t data = 0x80530000u, base = data + 0x100, state = data + 0x200, draw_record = data + 0x300,
                            draw_object = data + 0x400, area = data + 0x500, list = data + 0x600;
    constexpr std::uint32_t others[] = {0x80540000u, 0x80541000u};
    // A marker for the word at 0x5C of each offered contact. Records that are accepted get it
    // overwritten, so what still holds the marker was offered but not taken.
    constexpr std::uint32_t untouched = 0xEEEEEEEEu;
    constexpr std::uint32_t world = data + 0x700;
    set(node + 0x04, data);
    set(node + 0x24, world);
    set(world, 3);
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, world + 0x10 + 16 * i, 1.0f);
    set(data + 0x04, base);
    set(data + 0x14, state);
    set(data + 0x20, draw_record);
    set(draw_record, draw_object);
    set(draw_object + 4, area);
    set(area, list);
    // List entries are eight bytes, the candidate and then the next entry. The first links to the
    // second, and the zero in the second ends the walk.
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t o = others[i], od = o + 0x100;
        set(list + 8 * i, o);
        set(list + 8 * i + 4, i == 0 ? list + 8 : 0);
        set(o + 0x04, od);
        set(od, od + 0x100);        // behaviour state record, no attached parts
        set(od + 0x04, od + 0x200); // base record
        set(od + 0x14, od + 0x300); // state record
        quarn::store_u8(rdram, od + 0x200 + 0x25, 0x04);
    }
    // Each candidate offers thirty floors under the moved position.
    FakeFunction pair{0x800C46F8u, [](std::uint8_t* r, CpuContext*) {
                          // The fake appends at the current count and never looks at the limit, so
                          // it can write past the room that is left. Keeping to the limit is up to
                          // the code under test.
                          for (int i = 0; i < 30; ++i) {
                              const std::uint32_t n = quarn::load_u32(r, 0x800CA494u);
                              const std::uint32_t at = quarn::load_u32(r, 0x800CA490u) + 108 * n;
                              ContactRecord c = contact({0, 0, 1}, {0.95f, 0, 0});
                              c.write(r, at);
                              quarn::store_u32(r, at + 0x5C, untouched);
                              quarn::store_u32(r, 0x800CA494u, n + 1);
                          }
                      }};
    FakeFunction state_word{0x800321C0u}, own_geometry{0x8002F148u}, other_geometry{0x8002F16Cu}, points{0x8008B9DCu},
        scene_flag{0x800A74ACu}, surface{0x800C6D68u};
    state_word.returns(1);
    other_geometry.returns(0x80550000u);
    points.returns(3);
    scene_flag.returns(1);
    surface.returns(0);
    quarn::store_f32(rdram, 0x800CA514u, 0.5f);
    quarn::store_f32(rdram, 0x800CA518u, 0.0f);

    kind(0);
    set(motion_calls, 0);
    // The move has to exceed 0.9, otherwise no sweep would fill the buffer before the probe.
    move_to({0.95f, 0, 0});
    pass();
    EXPECT_EQ(quarn::load_u8(rdram, sweep_first), 1u);
    ASSERT_FALSE(report_.calls().empty());
    EXPECT_EQ(static_cast<std::uint32_t>(report_.calls().front().a2), 75u) << "60 from the sweep, 15 from the probe";
    // The sweep asks both candidates and stores 2 * 30 = 60 records. The first candidate of the
    // probe brings the offers to 90, past the limit of 75, so the second is not asked again.
    EXPECT_EQ(pair.call_count(), 3u) << "two candidates for the sweep, one filled the probe";
    // The three calls wrote records 0 to 89. The first 75 carry 0.5, and records 75 to 89 must
    // still hold the marker.
    for (std::uint32_t k = 0; k < 90; ++k)
        EXPECT_EQ(word(array + 108 * k + 0x5C), k < 75 ? std::bit_cast<std::uint32_t>(0.5f) : untouched) << k;
    EXPECT_EQ(word(contact_limit), 75u);
}

// c1 is the push-out of the probe, c2 that of the sweep, and c the expected merged push-out. All
// are written with positive x, and the test turns x round. The part of c1 along c2 is not counted
// twice: (0.2, 0.3, 0) and (0.4, 0, 0) give (0, 0.3, 0) + (0.4, 0, 0) = (0.4, 0.3, 0).
struct MergeCase {
    Vec c1, c2, c;
};

TEST_F(CollisionPass, BlockedWithoutFloorMergesPushOuts) {
    const std::vector<MergeCase> cases = {
        {{0.2f, 0, 0}, {0.1f, 0, 0}, {0.2f, 0, 0}},       // d = |c1| is not below |c2|
        {{0.2f, 0, 0}, {0.4f, 0, 0}, {0.4f, 0, 0}},       // (c1 - d n) + c2
        {{0.0005f, 0, 0}, {0.4f, 0, 0}, {0.4005f, 0, 0}}, // a small c1 is added
        {{0.2f, 0.3f, 0}, {0.4f, 0, 0}, {0.4f, 0.3f, 0}},
    };
    for (const MergeCase& m : cases) {
        calls_.clear();
        kind(0);
        set(motion_calls, 0);
        move_to({0.95f, 0, 0});
        Vec c1 = m.c1, c2 = m.c2;
        // The walls have the normal (-1, 0, 0), so a push-out has to point to negative x.
        for (Vec* v : {&c1, &c2}) (*v)[0] = -(*v)[0];
        // Walls that face the mover; the slide of the remaining y part runs one level deeper.
        queue({contact({-1, 0, 0}, {2, 0, 0}, c2)});
        // The order of the queue matters: the sweep runs first and takes c2, then the probe takes
        // c1.
        queue({contact({-1, 0, 0}, {2, 0, 0}, c1)});
        pass();
        if (m.c[1] == 0.0f) {
            ASSERT_EQ(calls_.size(), 2u);
            // No floor was found, so the mover also falls to the bottom of the probe, half of
            // 0.95. The second case ends at x = 0.95 - 0.4 = 0.55.
            expect_vec(get(cur_t), {0.95f - m.c[0], 0, -0.475f});
        } else {
            EXPECT_GT(calls_.size(), 2u) << "the crease slide runs deeper";
        }
        EXPECT_NE(kind() & 0x2000000u, 0u);
    }
}

// The same slanted wall keeps answering the queries, and the move runs into it: (0.5, 0.3) against
// the normal (-0.8, 0.6) gives -0.22. Without the bound on the counter, slides could keep starting
// new levels. The test fixes only the upper bound and a finite result, not the exact depth.
TEST_F(CollisionPass, DepthIsBoundedBySixCalls) {
    kind(0);
    set(motion_calls, 0);
    move_to({0.5f, 0.3f, 0});
    repeat_ = std::vector<ContactRecord>{contact({-0.8f, 0.6f, 0}, {2, 0, 0}, {-0.1f, 0.05f, 0})};
    pass();
    EXPECT_LE(word(motion_calls), 6u);
    std::uint32_t deepest = 0;
    for (const QueryCall& q : calls_) deepest = std::max(deepest, q.counter);
    EXPECT_LE(deepest, 6u);
    EXPECT_TRUE(std::isfinite(get(cur_t)[0]));
}

// With a floor and a blocking wall in the same probe the whole move is given up. The single query
// shows that no deeper level tries a slide.
TEST_F(CollisionPass, FloorAndWallStayAtTheStart) {
    kind(0);
    set(motion_calls, 0);
    move_to({0.2f, 0, 0});
    queue({contact({0, 0, 1}, {0.2f, 0, -0.1f}), contact({-1, 0, 0}, {0.3f, 0, 0.2f})});
    pass();
    expect_vec(get(cur_t), {0, 0, 0});
    EXPECT_EQ(governing_.at(0), 1u) << "the wall came last";
    EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(CollisionPass, PushedByAMovingActor) {
    constexpr std::uint32_t pusher_node = 0x80530000u;
    // Returns its argument, so the pusher's node counts as its own owner.
    FakeFunction owner(
        0x800824F0u, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0)); });
    base_.returns(0x4000000u);
    kind(0);
    set(motion_calls, 0);
    move_to({0.2f, 0, 0});
    ContactRecord pusher = contact({-1, 0, 0}, {0.3f, 0, 0.2f});
    pusher.flags = 3;
    pusher.node = pusher_node;
    queue({contact({0, 0, 1}, {0.2f, 0, -0.1f}), pusher});
    ContactRecord shove = pusher;
    // The floor normal is z, so only the part of this correction along the floor may move the
    // start: (-0.3, 0, 0.4) becomes (-0.3, 0, 0).
    shove.correction = {-0.3f, 0, 0.4f};
    queue({shove});
    pass();
    // The flagged contact's correction along the floor moves the start, and the pass goes deeper.
    expect_vec(get(prev_t), {-0.3f, 0, 0});
    ASSERT_GE(calls_.size(), 3u);
    EXPECT_EQ(calls_[2].counter, 2u) << "the next level";
}

// ---- passes over pieces ----

class Pieces : public CollisionPass {
protected:
    // Time and scale travel as float bits in the integer registers a2 and a3, so they are cast by
    // bits and not by value. The count comes back as a float, which is exact for numbers this
    // small.
    float piece_count(float scale, float time, bool bit31) {
        base_.returns(bit31 ? 0x80000000u : 0u);
        return static_cast<float>(call(func_80073070, {.a0 = record,
                                                       .a1 = node,
                                                       .a2 = std::bit_cast<std::uint32_t>(time),
                                                       .a3 = std::bit_cast<std::uint32_t>(scale)})
                                      .v0_u32());
    }
};

// The global holds the sub-step length of 1/60. Without bit 31 a split needs both conditions: a
// time of five sub-steps and a move longer than 0.5. A length of exactly 0.5 or a time of four
// sub-steps leaves one piece.
TEST_F(Pieces, PieceCount) {
    quarn::store_f32(rdram, 0x800E5E04u, 1.0f / 60);
    struct Case {
        const char* what;
        bool bit31;
        float scale, d, time;
        std::uint32_t n;
    };
    const std::vector<Case> cases = {
        {"bit 31, 1.8 long", true, 1.0f, 1.8f, 0.1f, 3},
        {"bit 31, short", true, 1.0f, 0.1f, 0.1f, 1},
        {"bit 31, negative scale still one piece", true, -5.0f, 1.8f, 0.1f, 1},
        {"five sub-steps and long", false, 1.0f, 0.6f, 5.0f / 60, 2},
        {"five sub-steps but 0.5", false, 1.0f, 0.5f, 5.0f / 60, 1},
        {"four sub-steps", false, 1.0f, 0.6f, 4.0f / 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        move_to({c.d, 0, 0});
        EXPECT_EQ(static_cast<std::uint32_t>(piece_count(c.scale, c.time, c.bit31)), c.n);
    }
}

// A move of 1.8 is cut into three pieces of 0.6, each starting where the one before ended.
// Afterwards the previous position must be the start of the whole move again, not of the last
// piece, and the velocity 1.8 / 0.1 = 18 must survive the cutting.
TEST_F(Pieces, CutSweepAndJoin) {
    std::vector<std::pair<Vec, Vec>> seen;
    FakeFunction contact_pass(0x800772E0u, [&](std::uint8_t*, CpuContext*) {
        seen.push_back({get(prev_t), get(cur_t)});
    });
    base_.returns(0x80000000u);
    quarn::store_f32(rdram, 0x800C8974u, 1.0f);
    kind(0);
    move_to({1.8f, 0, 0});
    put(velocity, {18, 0, 0});
    call(func_800731E8, {.a0 = record, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(0.1f)});
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        expect_vec(seen[i].first, {0.6f * static_cast<float>(i), 0, 0});
        expect_vec(seen[i].second, {0.6f * static_cast<float>(i + 1), 0, 0});
    }
    expect_vec(get(prev_t), {0, 0, 0});
    expect_vec(get(cur_t), {1.8f, 0, 0});
    expect_vec(get(velocity), {18, 0, 0}, 1e-4f);

    // Bit 31 and the long move still hold here, yet each run makes one piece: first because of
    // kind bit 0x4000000 with the scale at 1, then because of a scale of zero, for which -0.0 must
    // count too.
    for (const std::uint32_t k : {0x4000000u, 0u}) {
        seen.clear();
        kind(k);
        quarn::store_f32(rdram, 0x800C8974u, k != 0 ? 1.0f : -0.0f);
        call(func_800731E8, {.a0 = record, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(0.1f)});
        EXPECT_EQ(seen.size(), 1u);
    }
}

// The fake leaves the counter at 3, as a pass that went deeper would. If it were not reset, the
// second piece would begin at level 3 and have fewer of its six levels left.
TEST_F(Pieces, WalkingPassResetsTheCounterBetweenPieces) {
    std::vector<std::uint32_t> counters;
    FakeFunction walking(0x80079550u, [&](std::uint8_t*, CpuContext*) {
        counters.push_back(word(motion_calls));
        set(motion_calls, 3);
    });
    base_.returns(0x80000000u);
    quarn::store_f32(rdram, 0x800C8978u, 1.0f);
    kind(0);
    set(motion_calls, 0);
    move_to({1.8f, 0, 0});
    call(func_800732F0, {.a0 = record, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(0.1f)});
    EXPECT_EQ(counters, (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(Pieces, ContactPassHandsContactsToTheResponse) {
    FakeFunction edge(0x8007D8A0u), response(0x800757F0u);
    kind(0x10000);
    move_to({1, 0, 0});
    call(func_800772E0, {.a0 = record, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(0.1f)});
    EXPECT_EQ(kind() & 0x10000u, 0u);
    EXPECT_EQ(response.call_count(), 0u);
    // With contacts present kind bit 0x10000 stays set, while the empty query above cleared it and
    // skipped the response.
    queue({contact({0, 0, 1}, {0, 0, 0}), contact({0, 0, 1}, {1, 0, 0})});
    kind(0x10000);
    call(func_800772E0, {.a0 = record, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(0.1f)});
    EXPECT_EQ(kind() & 0x10000u, 0x10000u);
    ASSERT_EQ(response.call_count(), 1u);
    EXPECT_EQ(response.calls()[0].a2, 2u);
    // The time is the fifth argument. In the MIPS o32 convention it lies on the stack at sp +
    // 0x10, behind the 16 bytes reserved for a0 to a3.
    EXPECT_EQ(quarn::load_u32(rdram, static_cast<std::uint32_t>(response.calls()[0].sp) + 0x10),
              std::bit_cast<std::uint32_t>(0.1f));
    EXPECT_EQ(edge.call_count(), 1u);
}

// ---- contact response ----

class Response : public CollisionPass {
protected:
    void respond(const std::vector<ContactRecord>& list, float time = 0.5f) {
        for (std::uint32_t i = 0; i < list.size(); ++i) list[i].write(rdram, array + 108 * i);
        call(func_800757F0, {.a0 = record,
                             .a1 = node,
                             .a2 = static_cast<std::uint32_t>(list.size()),
                             .a3 = array,
                             .stack = {std::bit_cast<std::uint32_t>(time)}});
    }
    // Friction 1 keeps the tangential part of a move whole and bounce 0 removes the normal part,
    // so a move of (1, 0, -1) goes on as (1, 0, 0).
    static ContactRecord rough_floor(float t) {
        ContactRecord c = contact({0, 0, 1}, {0, 0, 0}, {0, 0, 0}, t);
        c.touched = rough; // friction 1, bounce 0
        c.reach = 100;
        return c;
    }
};

TEST_F(Response, AllDiscardedLeavesTheRecord) {
    kind(0);
    move_to({1, 2, 3});
    put(velocity, {4, 5, 6});
    ContactRecord gone = rough_floor(0.5f);
    // Kind 99 marks a discarded contact. When no other contact remains, the response must return
    // before it writes positions or velocity.
    gone.kind = 99;
    respond({gone, gone});
    EXPECT_EQ(get(cur_t), (Vec{1, 2, 3}));
    EXPECT_EQ(get(prev_t), (Vec{0, 0, 0}));
    EXPECT_EQ(get(velocity), (Vec{4, 5, 6}));
}

TEST_F(Response, RemainingMotionByTheContactTime) {
    struct Case {
        float t;
        Vec cur;
    };
    // The tangential part (1, 0, 0) of the move (1, 0, -1), times what is left after t.
    const std::vector<Case> cases = {{1.0f, {1, 0, -1}}, {-0.2f, {1, 0, -1}}, {0.5f, {1.5f, 0, -1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        kind(0);
        put(prev_t, {0, 0, 0});
        move_to({1, 0, -1});
        respond({rough_floor(c.t)});
        expect_vec(get(cur_t), c.cur);
        // The previous position is set back by the whole tangential part, not by the leftover
        // share, and the velocity is that same part over the time: 1 / 0.5 = 2.
        expect_vec(get(prev_t), {c.cur[0] - 1, 0, c.cur[2]});
        expect_vec(get(velocity), {2, 0, 0});
    }
}

// The move rises by 1, but the result must have the starting height of 0; the slide along the wall
// goes into y only.
TEST_F(Response, CeilingKeepsTheHeight) {
    kind(0x100000);
    quarn::store_f32(rdram, 0x800C8994u, 1.0f);
    put(prev_t, {0, 0, 0});
    move_to({1, 1, 1});
    ContactRecord wall = contact({-1, 0, 0}, {1, 1, 1});
    wall.touched = bouncy;
    wall.reach = 100;
    quarn::store_u32(rdram, record + 0x08, 0x80);
    quarn::store_f32(rdram, record + 0x1C, 1.0f);
    quarn::store_f32(rdram, record + 0x20, 0.0f);
    respond({wall});
    expect_vec(get(cur_t), {1, 1 + std::sqrt(0.5f), 0});
}

// The numbers fit r = bounce * (-1, 0.5, 1), the move mirrored at the wall, and k = 1 / r.z, where
// 1 is the height of the move. Bounce -2 gives r = (2, -1, -2) and k = -0.5, so r becomes (-1,
// 0.5, 1). Bounce 0.5 gives r = (-0.5, 0.25, 0.5) and k = 2; here only the height is raised to 1
// and the lateral part is not doubled.
TEST_F(Response, WallSlideRanges) {
    struct Case {
        float bounce;
        Vec r;
    };
    const std::vector<Case> cases = {
        {-1.0f, {1, -0.5f, -1}},   // k = -1: unchanged
        {-2.0f, {-1, 0.5f, 1}},    // k = -0.5: scaled by k
        {0.5f, {-0.5f, 0.25f, 1}}, // k = 2: rebuilt on the crease
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounce);
        kind(0);
        quarn::store_u32(rdram, record + 0x08, 0x100 | 0x80);
        quarn::store_f32(rdram, record + 0x1C, 0.0f);
        quarn::store_f32(rdram, record + 0x20, c.bounce);
        put(prev_t, {0, 0, 0});
        move_to({1, 0.5f, 1});
        respond({contact({-1, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1.0f)});
        // The contact time of 1 leaves no motion to add, so the resulting move is read from the
        // difference of the two positions.
        const Vec cur = get(cur_t), prev = get(prev_t);
        expect_vec({cur[0] - prev[0], cur[1] - prev[1], cur[2] - prev[2]}, c.r);
    }
}

TEST_F(Response, FloorWithAlternativePassHandsOver) {
    FakeFunction walking(0x80079550u);
    kind(0x100000);
    set(0x800E6A2Cu, 0);
    move_to({1, 0, 0});
    respond({rough_floor(0.5f)});
    EXPECT_EQ(walking.call_count(), 1u);
    // The ordinary response would add the leftover half of the move and end at x = 1.5. An
    // unchanged position shows that the walking pass took over instead.
    expect_vec(get(cur_t), {1, 0, 0});
}

} // namespace
