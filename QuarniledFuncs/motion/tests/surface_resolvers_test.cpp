// The support-following and wall-attached moves (cancels, the call budget, the weak lone support,
// push-outs, the drop check, the blocking search and the slide), the rotation from a wall normal,
// the frame-aligned probe and the support-plane projection.

#include "collision_test.h"

#include <cmath>

namespace {

using namespace collision_test;

// Drives the moves that keep a record on a support or a wall. A test places the record with
// move_to(), queues the contacts that the next collision query returns, calls one resolver and
// checks the position, rows, velocity and kind bits it leaves. The probes sent to the query are
// kept in calls_, so their end points can be checked too. The count in motion_calls is shared
// state that changes the outcome of a resolver, so tests set it before such calls.
constexpr std::uint32_t ground = 0x80510030u, wall_element = 0x80510040u, ground_surface = 0x80510200u;
constexpr std::uint32_t rows = record + 0xE0;

// The element's surface carries 0x20 at +2 for the ground and 0x40 for the wall, which is how the
// contacts built below differ in what they touch.
class Resolvers : public CollisionFixture {
protected:
    Resolvers() : rescale_(0x8008147Cu) {
        quarn::store_u32(rdram, ground + 0x0C, ground_surface);
        quarn::store_u16(rdram, ground_surface + 2, 0x0020);
        quarn::store_u32(rdram, wall_element + 0x0C, ground_surface + 0x10);
        quarn::store_u16(rdram, ground_surface + 0x12, 0x0040);
        // An upright current transform; the previous one is turned, so that a whole revert shows.
        put(rows, {1, 0, 0});
        put(rows + 12, {0, 1, 0});
        put(rows + 24, {0, 0, 1});
        put(record + 0x88, {0, 1, 0});
        put(record + 0x94, {-1, 0, 0});
        put(record + 0xA0, {0, 0, 1});
        // The previous step's down-facing support: a ceiling at height 1.
        put(extension + 0xD4, {0, 0, -1});
        put(extension + 0xE0, {0, 0, 1});
        set(extension + 0x00, 0x5);
        set(extension + 0x04, 0x9);
    }
    void resolve(GameFunction f, float time = 0.5f) {
        call(f, {.a0 = record, .a1 = node, .a2 = std::bit_cast<std::uint32_t>(time)});
    }
    // A contact facing down on the ground element at height 1, matching the support the fixture
    // stored from the previous step. Tests vary its kind and its correction.
    static ContactRecord ceiling(std::uint32_t k = 1, Vec correction = {0, 0, 0}) {
        ContactRecord c = contact({0, 0, -1}, {0.5f, 0, 1}, correction);
        c.touched = ground;
        c.kind = k;
        c.flags = 0;
        return c;
    }
    FakeFunction rescale_;
};

TEST_F(Resolvers, SupportCancelRevertsTheWholeTransform) {
    // With no contact queued the support is lost, so the move is cancelled. Kind bit 0x10 keeps
    // the cancel from setting the 0x10000 mark.
    for (const std::uint32_t k : {0x4000u, 0x4010u}) {
        SCOPED_TRACE(k);
        kind(k);
        set(motion_calls, 0);
        put(rows, {1, 0, 0});
        move_to({0.5f, 0, 0});
        put(velocity, {1, 1, 1});
        resolve(func_8007742C);
        EXPECT_EQ(get(rows), (Vec{0, 1, 0})) << "rotation reverted";
        EXPECT_EQ(get(cur_t), (Vec{0, 0, 0}));
        EXPECT_EQ(get(velocity), (Vec{0, 0, 0}));
        EXPECT_EQ(kind() & 0x10000u, k == 0x4000u ? 0x10000u : 0u);
        // The word at extension + 0x04 falls back to the value at + 0x00, so it is put to 9 again
        // before the next pass.
        EXPECT_EQ(word(extension + 0x04), 0x5u);
        set(extension + 0x04, 0x9);
    }
}

TEST_F(Resolvers, SixthCallSnapsBack) {
    kind(0x4000);
    set(motion_calls, 5);
    move_to({0.5f, 0, 0});
    put(velocity, {1, 1, 1});
    resolve(func_8007742C);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(get(cur_t), (Vec{0, 0, 0}));
    EXPECT_EQ(get(rows), (Vec{1, 0, 0})) << "translation only";
    EXPECT_EQ(get(velocity), (Vec{0, 0, 0}));
    EXPECT_EQ(kind(), 0x4000u);
}

TEST_F(Resolvers, SupportProbeAndPlacement) {
    kind(0x4000);
    set(motion_calls, 0);
    move_to({0.5f, 0, 0});
    queue({ceiling(1, {0, 0, 0.2f})});
    resolve(func_8007742C);
    ASSERT_EQ(calls_.size(), 1u);
    expect_vec(calls_[0].start, {0.5f, 0, -0.45f}); // raised along u = (0, 0, -1)
    expect_vec(calls_[0].end, {0.5f, 0, 0.45f});
    // The position goes to the probe's end at z = 0.45 and then takes the correction 0.2, giving
    // 0.65. The velocity follows from the new displacement: (0.5, 0, 0.65) / 0.5 = (1, 0, 1.3).
    expect_vec(get(cur_t), {0.5f, 0, 0.65f});
    expect_vec(get(velocity), {1.0f, 0, 1.3f});
}

TEST_F(Resolvers, WeakLoneSupportGivesUpUnlessShared) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        kind(0x4000);
        set(motion_calls, 0);
        move_to({0.5f, 0, 0});
        // A support of kind 7 holds only when another support contact comes with it. Alone it
        // gives up the move: the position goes back, the rows stay and the mark is set.
        std::vector<ContactRecord> list{ceiling(7, {0, 0, 0.2f})};
        if (shared) list.push_back(ceiling(8));
        queue(list);
        resolve(func_8007742C);
        if (shared) {
            expect_vec(get(cur_t), {0.5f, 0, 0.65f});
        } else {
            expect_vec(get(cur_t), {0, 0, 0});
            EXPECT_EQ(get(rows), (Vec{1, 0, 0}));
            EXPECT_NE(kind() & 0x10000u, 0u);
        }
    }
}

TEST_F(Resolvers, SupportRecordWithoutExtensionProbesStraightUp) {
    // Without kind bit 0x4000 the stored ceiling normal is not used, and the probe runs from above
    // to below.
    kind(0);
    set(motion_calls, 0);
    move_to({0.5f, 0, 0});
    resolve(func_8007742C);
    ASSERT_EQ(calls_.size(), 1u);
    expect_vec(calls_[0].start, {0.5f, 0, 0.45f});
    expect_vec(calls_[0].end, {0.5f, 0, -0.45f});
}

TEST_F(Resolvers, PushOutFromTheThirdCall) {
    // One counted call makes this the second, which goes back to the start; two make it the third,
    // which accepts the pushed-out place.
    for (const std::uint32_t before : {1u, 2u}) {
        SCOPED_TRACE(before);
        kind(0x4000);
        set(motion_calls, before);
        put(prev_t, {0, 0, 0});
        move_to({0.5f, 0, 0});
        ContactRecord blocker = contact({-1, 0, 0}, {0.6f, 0, 0.5f}, {-0.2f, 0, 0}, -0.1f);
        queue({ceiling(), blocker});
        resolve(func_8007742C);
        // The blocker's correction gives x = 0.5 - 0.2 = 0.3, and z = 0.45 is the probe's end.
        // This place is written to both positions, so no displacement is left over.
        const Vec start = before == 2 ? Vec{0.3f, 0, 0.45f} : Vec{0, 0, 0};
        expect_vec(get(prev_t), start);
        expect_vec(get(cur_t), start);
    }
}

// ---- wall-attached ----

class Wall : public Resolvers {
protected:
    Wall() : wall_filter_(0x80081BC4u) {
        put(record + 0x1CC, {-1, 0, 0});
        set(extension + 0x00, 0x1);
    }
    static ContactRecord wall(Vec point = {0, 0, 0}, Vec correction = {0, 0, 0}) {
        ContactRecord c = contact({-1, 0, 0}, point, correction);
        c.touched = wall_element;
        c.flags = 0;
        return c;
    }
    FakeFunction wall_filter_;
};

TEST_F(Wall, ProbeLengths) {
    struct Case {
        std::uint32_t kind;
        Vec move;
        float half;
    };
    const float t60 = std::sin(1.0471976f) / std::cos(1.0471976f);
    // Kind 0x10 uses 0.75 whatever the move, a record at rest gets 0.45, and a moving one gets its
    // distance times tan 60 degrees, here 1 x 1.732. The probe starts on the side the normal
    // points to.
    const std::vector<Case> cases = {{0x10, {0, 2, 0}, 0.75f}, {0, {0, 0, 0}, 0.45f}, {0, {0, 1, 0}, t60}};
    for (const Case& c : cases) {
        calls_.clear();
        kind(c.kind);
        set(motion_calls, 0);
        put(record + 0x1CC, {-1, 0, 0});
        move_to(c.move);
        resolve(func_80078138);
        ASSERT_EQ(calls_.size(), 1u);
        expect_vec(calls_[0].start, {-c.half, c.move[1], 0}, 1e-4f);
        expect_vec(calls_[0].end, {c.half, c.move[1], 0}, 1e-4f);
        EXPECT_NE(kind() & 0x10000u, 0u) << "a wall cancel always marks";
    }
}

TEST_F(Wall, StaysOnTheWall) {
    kind(0x4000);
    set(motion_calls, 0);
    move_to({0, 0.5f, 0});
    queue({wall({0.1f, 0.5f, 0}, {-0.05f, 0, 0})});
    resolve(func_80078138);
    const float t60 = std::sin(1.0471976f) / std::cos(1.0471976f);
    // The probe's end is 0.5 x 1.732 = 0.866 into the wall, and the correction -0.05 brings x to
    // 0.816.
    expect_vec(get(cur_t), {0.5f * t60 - 0.05f, 0.5f, 0}, 1e-4f);
    expect_vec(get(record + 0x1CC), {-1, 0, 0});
    EXPECT_EQ(rescale_.call_count(), 1u) << "re-oriented to the wall";
    // The second row becomes the wall normal.
    expect_vec(get(rows + 12), {-1, 0, 0});
}

TEST_F(Wall, DropOntoAFloorGivesUp) {
    kind(0x4000);
    set(extension + 0x00, 0);
    set(motion_calls, 0);
    move_to({0, 0.5f, -0.5f});
    // The wall alone would hold the record, but a floor contact during a downward move ends the
    // attachment.
    queue({wall({0.1f, 0.5f, 0}), contact({0, 0, 1}, {0, 0.5f, -1})});
    resolve(func_80078138);
    expect_vec(get(cur_t), {0, 0, 0});
    EXPECT_NE(kind() & 0x10000u, 0u);
    EXPECT_EQ(get(rows), (Vec{1, 0, 0})) << "translation only";
}

TEST_F(Wall, WallAfterABlockerEndsTheSearch) {
    FakeFunction slide(0x80076B40u);
    kind(0x4000);
    set(motion_calls, 0);
    move_to({0, 0.5f, 0});
    ContactRecord blocking_wall = contact({0, -1, 0}, {-0.5f, 2, 0});
    blocking_wall.touched = wall_element;
    // Order matters here: the wall contact comes after a blocker, which ends the search for a
    // second blocker, so the slide is not called and the placement on the wall stands.
    queue({wall({0, 0.5f, 0}, {0.1f, 0, 0}), contact({0, -1, 0}, {-0.5f, 1, 0}), blocking_wall});
    resolve(func_80078138);
    EXPECT_EQ(slide.call_count(), 0u) << "b is none";
    const float t60 = std::sin(1.0471976f) / std::cos(1.0471976f);
    expect_vec(get(cur_t), {0.5f * t60 + 0.1f, 0.5f, 0}, 1e-4f);
}

TEST_F(Wall, SlideTurningBackIsDropped) {
    struct Case {
        Vec out;
        std::size_t queries;
    };
    // The move is (0, 0.5, 0). A slide of (0, -0.2, 0) points against it and is dropped after one
    // query; (0, 0, 0.2) is at right angles, so it is kept and probed with a second query.
    for (const Case& c : std::vector<Case>{{{0, -0.2f, 0}, 1}, {{0, 0, 0.2f}, 2}}) {
        calls_.clear();
        // Created anew on each pass, so the call count checked below starts from zero.
        FakeFunction slide(0x80076B40u,
                           [&](std::uint8_t*, CpuContext* ctx) { put(quarn::gpr_u32(ctx, reg::a0), c.out); });
        kind(0x4000);
        set(motion_calls, 0);
        move_to({0, 0.5f, 0});
        queue({wall({0, 0.5f, 0}), contact({0, -1, 0}, {-0.5f, 1, 0})});
        resolve(func_80078138);
        EXPECT_EQ(calls_.size(), c.queries);
        ASSERT_EQ(slide.call_count(), 1u);
        // The seventh argument: the first four have slots below sp + 0x10, and the fifth starts
        // there.
        EXPECT_EQ(quarn::load_u32(rdram, static_cast<std::uint32_t>(slide.calls()[0].sp) + 0x18), 1u);
        if (c.queries == 1) expect_vec(get(cur_t), {0, 0, 0});
        expect_vec(get(0x800E3E4Cu), {0, 0.5f, 0});
    }
}

TEST_F(Wall, RowsFromANormalAreNotNormalised) {
    put(0x80540000u, {0.6f, 0, 0.8f});
    call(func_8007718C, {.a0 = record, .a1 = 0x80540000u});
    // The first row is the normal crossed with world up, (0, -0.6, 0), and the third is the first
    // crossed with the normal, (-0.48, 0, 0.36). Both keep length 0.6.
    expect_vec(get(rows), {0, -0.6f, 0});
    expect_vec(get(rows + 12), {0.6f, 0, 0.8f});
    expect_vec(get(rows + 24), {-0.48f, 0, 0.36f});
    ASSERT_EQ(rescale_.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(rescale_.calls()[0].a1), record + 0xD0);
}

// ---- frame-aligned probe and support plane ----

TEST_F(Resolvers, FrameProbeIsCentredOnTheMovedPosition) {
    kind(0);
    move_to({2, 0, 0});
    put(prev_t, {2, 0, 0});
    resolve(func_8007BAE4);
    ASSERT_EQ(calls_.size(), 1u);
    // The probe reaches 0.5 to each side along the upright third row, and not the 0.45 used for
    // supports.
    expect_vec(calls_[0].start, {2, 0, 0.5f});
    expect_vec(calls_[0].end, {2, 0, -0.5f});
}

TEST_F(Resolvers, FrameProbeAligns) {
    struct Case {
        const char* what;
        Vec normal;
        std::uint32_t kind;
        Vec row2;
    };
    const std::vector<Case> cases = {
        {"upright on a floor stays", {0, 0, 1}, 1, {0, 0, 1}},
        {"a tilted floor turns the third row", {0, 0.6f, 0.8f}, 1, {0, 0.6f, 0.8f}},
        {"all discarded keeps the rotation", {0, 0.6f, 0.8f}, 99, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(rows, {1, 0, 0});
        put(rows + 12, {0, 1, 0});
        put(rows + 24, {0, 0, 1});
        put(prev_t, {0, 0, 0});
        move_to({0, 0, 0});
        ContactRecord e = contact(c.normal, {0, 0, -0.5f}, {0, 0, 0.1f});
        e.kind = c.kind;
        queue({e});
        resolve(func_8007BAE4);
        expect_vec(get(rows + 24), c.row2);
        expect_vec(get(rows), {1, 0, 0});
        // The position goes to the probe's end at -0.5. An accepted contact adds its correction
        // 0.1; a discarded one adds nothing, but the position is not taken back.
        expect_vec(get(cur_t), {0, 0, c.kind == 99 ? -0.5f : -0.4f}); // the push stands
    }
}

TEST_F(Resolvers, SupportPlaneProjection) {
    put(prev_t, {0, 0, 0});
    move_to({1, 0, 1});
    put(record + 0x1C0, {0, 0, 2});
    call(func_8007B90C, {.a0 = record, .a1 = std::bit_cast<std::uint32_t>(0.5f)});
    // The component along the unit direction is 1, and it is multiplied by the stored vector of
    // length 2, so z = 1 - 2 = -1. The velocity is the new displacement over 0.5.
    expect_vec(get(cur_t), {1, 0, -1}); // a length-2 normal removes twice the component
    expect_vec(get(velocity), {2, 0, -2});

    move_to({1, 0, 1});
    put(velocity, {7, 7, 7});
    // A normal of zero length means no support plane, and a negative zero counts as zero too.
    // Position and velocity both stay untouched.
    put(record + 0x1C0, {-0.0f, 0, 0});
    call(func_8007B90C, {.a0 = record, .a1 = std::bit_cast<std::uint32_t>(0.5f)});
    EXPECT_EQ(get(cur_t), (Vec{1, 0, 1}));
    EXPECT_EQ(get(velocity), (Vec{7, 7, 7}));
}

} // namespace
