/*
 * Checks projection matching from its single decisions up to whole frames. Some tests call the
 * camera cut test, the pair scoring, the draw-call keys, the range collection or the greedy pass
 * directly on small hand-made input. The others build two frames with SceneBuilder in queue slots
 * 0 and 1, pass them to one FrameMatcher in that order, since the second is matched against the
 * first, and read the records of slot 1. Record index 0 belongs to an entry the tests don't add,
 * so the first camera or world added has index 1. Where a result must agree exactly with a plainer
 * computation, floats are compared by their bits.
 */
#include "lumo/projection_matching.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "harness/fake_buffer_uploader.h"
#include "scene_builder.h"

namespace {

using namespace interpolation_test;

// How large a turn may be depends on the motion of the frame before. 50 degrees cuts even without
// history (-1), while 25 degrees cuts after a standstill (0) and passes after a motion of 1. 15
// degrees passes even after a standstill, so the smaller limit lies between 15 and 25.
TEST(CameraCutTest, TurnsAndMotionAgainstThePreviousFrame) {
    struct Case {
        float degrees;
        float previousMotion;
        bool cut;
    };
    const Case cases[] = {
        {50.0f, -1.0f, true},  // beyond 45 degrees
        {40.0f, -1.0f, false}, // no history
        {25.0f, 0.0f, true},   // after a standstill
        {25.0f, 1.0f, false},  // after a moving frame
        {15.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees after motion " << c.previousMotion);
        TransformInterpolation record = TransformInterpolation::freshCamera();
        EXPECT_EQ(isCameraCut(record, identityMatrix(), rotationY(c.degrees), perspective(), c.previousMotion), c.cut);
        // The turn is about the origin and moves the camera nowhere, so the motion written to the
        // record is 0 whether or not the turn is a cut.
        EXPECT_FLOAT_EQ(record.cameraMotion, 0.0f);
    }
}

// The same step of 10 gives both answers, so it is judged against the previous motion and not by
// its length alone: ten times as far is a cut, 3.3 times is not.
TEST(CameraCutTest, MotionIsMeasuredInNearPlanes) {
    TransformInterpolation record;
    // Near plane 1; the camera moves by 10 after moving by 1: a cut. After moving by 3, not.
    EXPECT_TRUE(isCameraCut(record, identityMatrix(), translation(10, 0, 0), perspective(), 1.0f));
    // The motion is stored even when the answer is a cut; the caller gets both.
    EXPECT_FLOAT_EQ(record.cameraMotion, 10.0f);
    EXPECT_FALSE(isCameraCut(record, identityMatrix(), translation(10, 0, 0), perspective(), 3.0f));
}

// Each call turns the camera by 90 degrees, twice what cuts on its own, so an answer of false can
// only come from the matrices being refused. Input that can't be measured counts as no cut.
TEST(CameraCutTest, DegenerateMatricesAreNeverCuts) {
    TransformInterpolation record;
    float4x4 flat = perspective();
    flat[3][2] = 0.0f; // near plane 0
    EXPECT_FALSE(isCameraCut(record, identityMatrix(), rotationY(90.0f), flat, -1.0f));
    // A near plane of 0 leaves no unit to measure motion in, so the record reads -1, the value
    // that stands for no history in the turn cases above.
    EXPECT_FLOAT_EQ(record.cameraMotion, -1.0f);
    EXPECT_FALSE(isCameraCut(record, float4x4{}, rotationY(90.0f), perspective(), -1.0f));
    float4x4 broken = rotationY(90.0f);
    broken[0][0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(isCameraCut(record, identityMatrix(), broken, perspective(), -1.0f));
}

// What counts is whether the two sides differ in handedness. Negating one axis turns the
// determinant negative, so one mirrored side makes the pair invalid whichever side it is, while
// two mirrored sides pair like any others.
TEST(ScoreTransformPairTest, MirroredTransformsNeverPair) {
    const float4x4 vp = identityMatrix();
    EXPECT_EQ(scoreTransformPair(scaled(-1, 1, 1), vp, identityMatrix(), vp, nullptr).valid, 0);
    EXPECT_EQ(scoreTransformPair(identityMatrix(), vp, scaled(1, 1, -1), vp, nullptr).valid, 0);
    const TransformMatchScore both = scoreTransformPair(scaled(-1, 1, 1), vp, scaled(-1, 1, 1), vp, nullptr);
    EXPECT_EQ(both.valid, 1);
    EXPECT_FLOAT_EQ(both.translationDistance, 0.0f);
}

// The current transform is scaled by 2 and stands at x 2; the scale comes first in the product, so
// it leaves the translation alone. The previous one stands at x 1 and its velocity of 1 predicts x
// 2, hence a translation distance of 0. The scale difference adds ln 2 for each of the three axes,
// about 2.08 in all.
TEST(ScoreTransformPairTest, DistancesAndThePredictedTranslation) {
    const float4x4 vp = identityMatrix();
    TransformInterpolation record;
    record.velocity = {1, 0, 0, 0};
    const TransformMatchScore s =
        scoreTransformPair(multiply(scaled(2, 2, 2), translation(2, 0, 0)), vp, translation(1, 0, 0), vp, &record);
    EXPECT_FLOAT_EQ(s.translationDistance, 0.0f); // moved exactly as predicted
    EXPECT_NEAR(s.scaleDifference, 3.0f * std::log(2.0f), 1e-5f);
    EXPECT_NEAR(s.rotationDifference, 0.0f, 1e-6f);
    // The prediction doesn't enter here: on screen the distance is between x 2 and x 1 as they
    // are, which is 1 under identity cameras.
    EXPECT_FLOAT_EQ(s.screenDistance, 1.0f);
}

// The pair loop's own scoring against the sum of scoreTransformPair's parts, bit for bit: turned,
// scaled, mirrored and moving transforms under cameras that divide by w and one whose w is about 0,
// with rows of length 0, NaN and infinite entries, values whose squares overflow, and velocities.
TEST(ScoreTransformPairTest, ThePairLoopSumsTheScoresParts) {
    // A fixed seed makes each run see the same matrices, so a round number in a failure message is
    // enough to find the case again.
    uint32_t seed = 11;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low 8 bits of such a generator repeat after short periods and are dropped. The 24
        // bits kept fit a float exactly, so the result stays below 1 and the index casts below
        // stay in range.
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Kinds 1 to 5 each spoil the matrix in one way; 0 and 6 leave it as an ordinary turned,
    // scaled and moved transform. Row 3 holds the translation.
    const auto transform = [&](uint32_t kind) {
        float4x4 m = multiply(scaled(0.5f + next(), 0.5f + next() * 2.0f, 1.0f), rotationY(next() * 360.0f));
        for (int j = 0; j < 3; j++) m[3][j] = (next() - 0.5f) * 20.0f;
        if (kind == 1) m = multiply(scaled(-1.0f, 1.0f, 1.0f), m);
        if (kind == 2)
            for (int j = 0; j < 3; j++) m[1][j] = 0.0f;
        // Rows 0 to 2 only, but all four columns, so the broken entry may also land in the column
        // that is 0 in an ordinary transform.
        if (kind == 3) m[static_cast<int>(next() * 3.0f)][static_cast<int>(next() * 4.0f)] = next() < 0.5f ? nan : inf;
        // Still finite, just below the largest float of about 3.4e38, but its square is infinite.
        if (kind == 4) m[3][static_cast<int>(next() * 3.0f)] = 3e38f;
        if (kind == 5) m[2][2] *= 1e30f;
        return m;
    };
    float4x4 flat = multiply(translation(0.0f, 0.0f, -5.0f), perspective());
    // Column 3 makes w from a row vector. With only its last entry set, a point with w 1 gets 1e-7
    // wherever it stands.
    for (int i = 0; i < 4; i++) flat[i][3] = i == 3 ? 1e-7f : 0.0f; // w about 0 everywhere
    const float4x4 cameras[3] = {multiply(translation(0.0f, 0.0f, -30.0f), perspective()),
                                 multiply(rotationY(20.0f, 1.0f, 0.0f, -25.0f), perspective()), flat};
    uint32_t valid = 0;
    // The kinds repeat after 49 rounds, the camera pairs after 9 and the missing history after 4.
    // These share no factor, so 1764 rounds meet each combination and 3000 are enough.
    for (uint32_t round = 0; round < 3000; round++) {
        const float4x4 cw = transform(round % 7), pw = transform(round / 7 % 7);
        const float4x4& cvp = cameras[round % 3];
        const float4x4& pvp = cameras[round / 3 % 3];
        TransformInterpolation record;
        record.velocity = {(next() - 0.5f) * 4.0f, next(), round % 11 == 0 ? nan : 0.0f, next()};
        // Without a history there is no velocity to predict from, a path of its own that every
        // fourth round takes.
        const TransformInterpolation* history = round % 4 == 0 ? nullptr : &record;
        const TransformMatchScore score = scoreTransformPair(cw, cvp, pw, pvp, history);
        float expected = 0.0f;
        // A part that is Unset stays out of the sum, and so does NaN, for which the comparison is
        // false. The order of the four parts matters: float addition rounds after each step, so
        // another order could change the last bit.
        for (float part :
             {score.translationDistance, score.rotationDifference, score.screenDistance, score.scaleDifference})
            if (part < TransformMatchScore::Unset) expected += part;
        float total = -1.0f;
        const bool scored = transformPairTotal(cw, cvp, pw, pvp, history, total);
        // Both functions must also agree on which pairs are refused. The test stops if they don't,
        // as the total of a refused pair has no meaning.
        ASSERT_EQ(scored, score.valid == 1) << "round " << round;
        if (!scored) continue;
        // Comparing floats directly would accept 0 against -0 and reject NaN against NaN; the bits
        // do neither.
        uint32_t bits = 0, expectedBits = 0;
        std::memcpy(&bits, &total, 4);
        std::memcpy(&expectedBits, &expected, 4);
        EXPECT_EQ(bits, expectedBits) << "round " << round << ": " << total << " against " << expected;
        valid++;
    }
    // Refused pairs skip the comparison of totals, so at least half the rounds must get that far
    // for the test to say anything.
    EXPECT_GT(valid, 1500u);
}

// Two consecutive frames of one camera drawing one transform.
struct TwoFrames {
    // The matcher carries the earlier frame over to the later one, so a test needs a new TwoFrames
    // for each pair of frames.
    Queue queue;
    FrameMatcher matcher;
    harness::FakeBufferUploader uploader;

    // Fills one slot and matches nothing yet; a test may still edit the slot until it passes it to
    // take. The world of interest gets index 2 and the only camera index 1.
    void build(uint32_t slot, const float4x4& view, const float4x4& world, int32_t id = -1) {
        SceneBuilder b(queue[slot]);
        const uint32_t g = b.addGroup(group(id));
        const uint32_t camera = b.addCamera(view, perspective());
        b.addWorld(identityMatrix()); // the draw's transforms start at 2
        b.addWorld(world, g);
        b.addProjection(camera);
        b.addDraw(2, 2);
    }
    // Meaningful only after take has run for that slot.
    const WorkloadMatch& match(uint32_t slot) { return matcher.current().workloadMatches[slot]; }
};

// The view stands still and the world moves by 0.5, the plain case that must match. The tests
// below change one thing each against it, so their missing matches have a single cause.
TEST(MatchProjectionGroupPairTest, EqualCamerasMatchTheirCameraAndTheDrawByOrder) {
    TwoFrames f;
    f.build(0, identityMatrix(), translation(0, 0, 0));
    f.build(1, identityMatrix(), translation(0.5f, 0, 0));
    f.matcher.take(f.queue, 0, f.uploader);
    f.matcher.take(f.queue, 1, f.uploader);
    const WorkloadMatch& m = f.match(1);
    ASSERT_EQ(m.valid, 1);
    EXPECT_EQ(m.previousWorkload, 0u);
    const TransformInterpolation& camera = m.viewProjRecords[1];
    EXPECT_EQ(camera.matched, 1);
    EXPECT_EQ(camera.previousIndex, 1u);
    EXPECT_EQ(camera.translation, 1);
    EXPECT_EQ(camera.rotation, 1);
    EXPECT_EQ(camera.decompose, 0);
    EXPECT_FLOAT_EQ(camera.cameraMotion, 0.0f);
    EXPECT_EQ(m.worldRecords[2].matched, 1);
    EXPECT_EQ(m.worldRecords[2].previousIndex, 2u);
    EXPECT_EQ(m.worldRecords[1].matched, 0); // drawn by nothing
}

// A matched transform's rotation angle is the record's own measure of the two matrices, also where
// a row has no length (left as it is), a NaN entry or lengths far apart.
TEST(MatchProjectionGroupPairTest, TheRotationAngleIsTheRecordsMeasureOfTheTwoMatrices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Takes the matrix by value, so the caller's matrix keeps its entry.
    const auto with = [](float4x4 m, int i, int j, float v) {
        m[i][j] = v;
        return m;
    };
    // Each entry is previous, then current. In the last one the squares of 1e-30 and 1e30 leave
    // the float range, to 0 and to infinity, so a length taken from squares breaks down at both
    // ends.
    const std::pair<float4x4, float4x4> cases[] = {
        {rotationY(10.0f), rotationY(25.0f, 0.1f)},
        {multiply(scaled(0.0f, 1.0f, 1.0f), rotationY(10.0f)), rotationY(25.0f, 0.1f)},
        {rotationY(10.0f), multiply(scaled(2.0f, 0.0f, 3.0f), rotationY(40.0f, 0.1f))},
        {scaled(0.0f, 0.0f, 0.0f), scaled(0.0f, 0.0f, 0.0f)},
        {with(rotationY(10.0f), 1, 1, nan), rotationY(25.0f, 0.1f)},
        {multiply(scaled(1e-30f, 1.0f, 1e30f), rotationY(10.0f)), rotationY(25.0f, 0.1f)},
    };
    for (const auto& [previous, current] : cases) {
        TwoFrames f;
        f.build(0, identityMatrix(), previous);
        f.build(1, identityMatrix(), current);
        f.matcher.take(f.queue, 0, f.uploader);
        f.matcher.take(f.queue, 1, f.uploader);
        const TransformInterpolation& record = f.match(1).worldRecords[2];
        // A determinant of 0 or NaN is not a mirrored one, so all these pairs must still match;
        // without a match there would be no angle to compare.
        ASSERT_EQ(record.matched, 1);
        TransformInterpolation expected;
        // The reference is a new record that works out the angle from the two matrices alone, with
        // nothing carried over from the matcher.
        expected.updateRotation(previous, current, ModeAutomatic, ModeAutomatic, ModeAutomatic);
        uint32_t bits = 0, expectedBits = 0;
        // A NaN entry can lead to a NaN angle, which would never compare equal as a float.
        std::memcpy(&bits, &record.angle, 4);
        std::memcpy(&expectedBits, &expected.angle, 4);
        EXPECT_EQ(bits, expectedBits) << record.angle << " against " << expected.angle;
    }
}

// A turn of 50 degrees cuts without any history. The world moves by the same 0.5 that matches
// under a still camera, so it stays unmatched only because its camera does.
TEST(MatchProjectionGroupPairTest, ACameraCutLeavesTheCameraAndItsDrawsUnmatched) {
    TwoFrames f;
    f.build(0, identityMatrix(), translation(0, 0, 0));
    f.build(1, rotationY(50.0f), translation(0.5f, 0, 0));
    f.matcher.take(f.queue, 0, f.uploader);
    f.matcher.take(f.queue, 1, f.uploader);
    const WorkloadMatch& m = f.match(1);
    EXPECT_EQ(m.viewProjRecords[1].matched, 0);
    // The cut test measures 0 for a turn on the spot, but the record of a cut camera ends up at
    // -1, the value for no history.
    EXPECT_FLOAT_EQ(m.viewProjRecords[1].cameraMotion, -1.0f);
    EXPECT_EQ(m.worldRecords[2].matched, 0);
}

TEST(MatchProjectionGroupPairTest, MirroredWorldTransformsStayUnmatched) {
    TwoFrames f;
    f.build(0, identityMatrix(), scaled(-1, 1, 1));
    f.build(1, identityMatrix(), identityMatrix());
    f.matcher.take(f.queue, 0, f.uploader);
    f.matcher.take(f.queue, 1, f.uploader);
    // The camera must match, or the world would be unmatched for that reason and the mirroring
    // would go untested.
    EXPECT_EQ(f.match(1).viewProjRecords[1].matched, 1);
    EXPECT_EQ(f.match(1).worldRecords[2].matched, 0);
}

TEST(MatchProjectionGroupPairTest, DrawsWithDifferentStateDoNotMatch) {
    TwoFrames f;
    f.build(0, identityMatrix(), translation(0, 0, 0));
    f.build(1, identityMatrix(), translation(0.5f, 0, 0));
    // Has to come before take, which reads the draw calls of the slot. Apart from this field the
    // two frames are those of the plain matching case.
    f.queue[1].fbPairs[0].projections[0].drawCalls[0].otherModeL = 0x20;
    f.matcher.take(f.queue, 0, f.uploader);
    f.matcher.take(f.queue, 1, f.uploader);
    EXPECT_EQ(f.match(1).worldRecords[2].matched, 0);
}

TEST(MatchProjectionGroupPairTest, TilesPairByPositionAndHashOnlyWhenBothSidesAsk) {
    struct Case {
        uint8_t previousTileMode;
        uint8_t currentTileMode;
        bool sameHash;
        bool matched;
    };
    // The hash decides only when both sides have mode 2: different hashes then prevent the pair
    // and equal ones allow it. With mode 1 on either side the tiles pair by position in spite of
    // different hashes, and mode 0 on one side is enough to prevent a pair.
    const Case cases[] = {
        {2, 2, false, false}, {2, 2, true, true}, {1, 2, false, true}, {2, 1, false, true}, {0, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.previousTileMode) << " " << int(c.currentTileMode) << " "
                                        << c.sameHash);
        Queue queue;
        FrameMatcher matcher;
        harness::FakeBufferUploader uploader;
        for (uint32_t slot = 0; slot < 2; slot++) {
            SceneBuilder b(queue[slot]);
            TransformGroup g = group(-1);
            g.tiles = slot == 0 ? c.previousTileMode : c.currentTileMode;
            const uint32_t gi = b.addGroup(g);
            const uint32_t camera = b.addCamera(identityMatrix(), perspective());
            b.addWorld(identityMatrix(), gi);
            RDPTile tile;
            // The tile goes from 0 to 2 between the frames, so a pair made here joins two tiles
            // that differ.
            tile.uls = slot * 2.0f;
            // The previous frame has hash 0xAA in every case; only the current one switches.
            const uint32_t t = b.addTile(tile, slot == 0 || c.sameHash ? 0xAAu : 0xBBu);
            b.addProjection(camera);
            DrawCall& draw = b.addDraw(1, 1);
            draw.tileIndex = t;
            draw.tileCount = 1;
        }
        // The key hashes the group ids only, so the two draws' keys agree whatever the tile modes.
        matcher.take(queue, 0, uploader);
        matcher.take(queue, 1, uploader);
        const WorkloadMatch& m = matcher.current().workloadMatches[1];
        EXPECT_EQ(m.tileRecords[0].matched, c.matched);
        EXPECT_EQ(matcher.tilesChanged, c.matched);
    }
}

TEST(MatchProjectionGroupPairTest, EqualKeysTryEveryRangeAndPairTheClosestTransforms) {
    // Three draws of one state now, two before: every current transform is scored against every
    // previous one and the closest pairs win, whatever the draw order.
    Queue queue;
    FrameMatcher matcher;
    harness::FakeBufferUploader uploader;
    // Pairing by draw order would join x 0 with 10.5 and x 10 with 0.5. By distance both find a
    // partner 0.5 away, and x 20, whose nearest is 9.5 away, comes too late for it.
    const std::vector<float> positions[2] = {{10.5f, 0.5f}, {0.0f, 10.0f, 20.0f}};
    for (uint32_t slot = 0; slot < 2; slot++) {
        SceneBuilder b(queue[slot]);
        const uint32_t camera = b.addCamera(identityMatrix(), perspective());
        b.addProjection(camera);
        for (float x : positions[slot]) {
            const uint32_t world = b.addWorld(translation(x, 0, 0));
            b.addDraw(world, world);
        }
    }
    matcher.take(queue, 0, uploader);
    matcher.take(queue, 1, uploader);
    const WorkloadMatch& m = matcher.current().workloadMatches[1];
    EXPECT_EQ(m.worldRecords[1].matched, 1);
    EXPECT_EQ(m.worldRecords[1].previousIndex, 2u); // x 0 after x 0.5
    EXPECT_EQ(m.worldRecords[2].matched, 1);
    EXPECT_EQ(m.worldRecords[2].previousIndex, 1u); // x 10 after x 10.5
    EXPECT_EQ(m.worldRecords[3].matched, 0);        // nothing left for x 20
    // Entry 0 is the identity that no draw uses, so it stays unused.
    EXPECT_EQ(m.previousWorldUsed, (std::vector<bool>{false, true, true}));
}

// A location holds the projection's number in its low ten bits and the draw call's number from bit
// 10 up: draw 1 of projection 5 gives 1024 + 5 = 1029. Draw 0, whose transform is in the group,
// also has the two top bits and a flag set; the draw without transforms has none of these.
TEST(AppendDrawCallKeysTest, LocationBitsAndTheGroupHash) {
    Queue queue;
    SceneBuilder b(queue[0]);
    TransformGroup ordered = group(9);
    ordered.tiles = 2;
    const uint32_t g = b.addGroup(ordered);
    const uint32_t camera = b.addCamera(identityMatrix(), perspective());
    b.addWorld(identityMatrix(), g);
    b.addProjection(camera);
    b.addDraw(1, 1);
    // A first index above the last is how a draw says that its range is empty.
    b.addDraw(1, 0); // no transforms
    std::vector<DrawCallKeyEntry> keys;
    const Projection& projection = b.pair().projections[0];
    appendDrawCallKeys(5, queue[0], projection, keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].location, (1u << 31) | (1u << 30) | 5u);
    EXPECT_EQ(keys[0].flags, 1u);
    EXPECT_EQ(keys[1].location, (1u << 10) | 5u);
    EXPECT_EQ(keys[1].flags, 0u);
    EXPECT_NE(keys[0].key, keys[1].key);

    // Past the location bits nothing is keyed.
    keys.clear();
    // The limit itself is already out of range, so nothing may be added for it.
    appendDrawCallKeys(MaxKeyedProjectionsPerGroup, queue[0], projection, keys);
    EXPECT_TRUE(keys.empty());
}

// The ranges a run of keys names: each world range once, in order; a tile range only for a key
// that keys tiles, with its hash check; entries past the group or its draw calls skipped.
TEST(CollectDrawCallRangesTest, WorldAndTileRangesOfTheKeysDrawCalls) {
    Queue queue;
    SceneBuilder b(queue[0]);
    TransformGroup hashed = group(9);
    hashed.tiles = 2;
    const uint32_t g = b.addGroup(hashed);
    const uint32_t camera = b.addCamera(identityMatrix(), perspective());
    b.addWorld(identityMatrix());
    b.addWorld(identityMatrix(), g);
    b.addWorld(identityMatrix());
    b.addProjection(camera);
    // Draws 0 and 2 name the same world range and draw 1 a wider one that starts earlier. This
    // shows both the sorting and the removal of repeats: {1, 3} comes out before {2, 2}, and {2,
    // 2} only once.
    DrawCall& tiled = b.addDraw(2, 2);
    tiled.tileIndex = 4;
    tiled.tileCount = 2;
    b.addDraw(1, 3);
    b.addDraw(2, 2);
    std::vector<DrawCallKeyEntry> keys;
    appendDrawCallKeys(0, queue[0], b.pair().projections[0], keys);
    ASSERT_EQ(keys.size(), 3u);
    // The made-up entries borrow a real key, so only their location can get them skipped: draw
    // call 7 where there are three, then projection 3 in a group of one.
    keys.push_back({keys[1].key, (7u << 10) | (1u << 30), 0}); // no such draw call
    keys.push_back({keys[1].key, 3u | (1u << 30), 0});         // no such projection in the group
    const ProjectionGroup projections = {{0, 0, 0}};
    std::vector<DrawCallWorldRange> worlds;
    std::vector<DrawCallTileRange> tiles;
    // Starts with a stale value, so the empty list expected at the end shows that the function
    // clears its output and doesn't just append to it.
    std::vector<uint32_t> lookAts = {99};
    collectDrawCallRanges(queue.slots(), projections, keys.data(), keys.data() + keys.size(), worlds, tiles, lookAts);
    EXPECT_EQ(worlds, (std::vector<DrawCallWorldRange>{{0, 1, 3}, {0, 2, 2}}));
    ASSERT_EQ(tiles.size(), 1u);
    // Tiles 4 and 5 of workload 0, from the one draw given tiles; the hash check is on because its
    // group has tile mode 2.
    EXPECT_EQ(std::tie(tiles[0].workload, tiles[0].firstTile, tiles[0].tileCount, tiles[0].hashCheck),
              std::make_tuple(0u, 4u, 2u, uint8_t{1}));
    EXPECT_TRUE(lookAts.empty());
}

// The finite camera comes first and the one with an infinite entry second. The two worlds are
// identical and would pair under equal cameras, so the failed camera pair is what keeps them
// apart.
TEST(MatchProjectionGroupsTest, NonFiniteGroupsPairOnlyWithNonFiniteGroups) {
    Queue queue;
    FrameMatcher matcher;
    harness::FakeBufferUploader uploader;
    float4x4 broken = identityMatrix();
    broken[1][1] = std::numeric_limits<float>::infinity();
    for (uint32_t slot = 0; slot < 2; slot++) {
        SceneBuilder b(queue[slot]);
        const uint32_t camera = b.addCamera(slot == 0 ? identityMatrix() : broken, perspective());
        b.addWorld(identityMatrix());
        b.addProjection(camera);
        b.addDraw(1, 1);
    }
    matcher.take(queue, 0, uploader);
    matcher.take(queue, 1, uploader);
    EXPECT_EQ(matcher.current().workloadMatches[1].viewProjRecords[1].matched, 0);
    EXPECT_EQ(matcher.current().workloadMatches[1].worldRecords[1].matched, 0);
}

// The greedy pass as the plain walk: every candidate in order of (score key, current, previous).
std::vector<WorldCandidate> walkBestFirst(std::vector<WorldCandidate> candidates, std::vector<uint8_t>& currentTaken,
                                          std::vector<uint8_t>& previousTaken) {
    // The smallest key is the best. With all three fields in the comparison only exact repeats
    // tie, so the order has one possible outcome.
    std::stable_sort(candidates.begin(), candidates.end(), [](const WorldCandidate& a, const WorldCandidate& b) {
        return std::tie(a.scoreKey, a.current, a.previous) < std::tie(b.scoreKey, b.current, b.previous);
    });
    std::vector<WorldCandidate> taken;
    for (const WorldCandidate& c : candidates) {
        // A side, once taken, stays taken, so each current and each previous transform appears at
        // most once in the result. This also drops the repeat of a candidate already taken.
        if (currentTaken[c.current] != 0 || previousTaken[c.previous] != 0) continue;
        currentTaken[c.current] = previousTaken[c.previous] = 1;
        taken.push_back(c);
    }
    return taken;
}

TEST(TakeBestFirstTest, TakesWhatThePlainWalkTakesInItsOrder) {
    uint32_t state = 12345;
    // The bound must not be 0, as it is a divisor; the callers add 1 or check for an empty list
    // where that could happen.
    const auto next = [&](uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    // Kept across all seeds on purpose: a small graph often follows a larger one, and nothing left
    // in the scratch or the result may show up in the next answer.
    BestFirstScratch scratch;
    std::vector<WorldCandidate> taken;
    // Random graphs with few distinct scores (ties), repeated candidates and sides taken before;
    // then chains whose scores fall along the chain, which one round at a time would take to their
    // end (the walk over what is left takes over).
    for (uint32_t seed = 0; seed < 300; seed++) {
        const bool chain = seed >= 250;
        const uint32_t currents = 1 + next(chain ? 200 : 300), previouses = 1 + next(300);
        std::vector<WorldCandidate> candidates;
        if (chain) {
            const uint32_t length = std::min(currents, previouses);
            for (uint32_t i = 0; i < length; i++) {
                // For length 3 the keys are (0,0) 4000, (1,0) 3998, (1,1) 3996, (2,1) 3994 and
                // (2,2) 3992. Each candidate shares a side with a better one except the last, so
                // at first only (2,2) can be taken; that removes (2,1) and frees (1,1), and so on
                // back to the start. The length is at most 200, so the keys stay above 3200 and
                // never wrap.
                candidates.push_back({i, i, 4000 - 4 * i});
                if (i + 1 < length) candidates.push_back({i + 1, i, 4000 - 4 * i - 2});
            }
        } else {
            const uint32_t count = next(2000);
            // Every third seed has at most four different scores, so that the indices decide most
            // of the order.
            const uint32_t scores = 1 + next(seed % 3 == 0 ? 4 : 5000);
            for (uint32_t i = 0; i < count; i++) {
                // About one candidate in eight repeats an earlier one exactly.
                if (!candidates.empty() && next(8) == 0) {
                    candidates.push_back(candidates[next(static_cast<uint32_t>(candidates.size()))]);
                    continue;
                }
                // The factor writes the score into both the upper and the lower 16 bits, so keys
                // differ in both halves. Scores stay below 5000, which keeps the product within 32
                // bits.
                candidates.push_back({next(currents), next(previouses), next(scores) * 0x10001u});
            }
        }
        std::vector<uint8_t> currentTaken(currents), previousTaken(previouses);
        // About a tenth of each side is taken before the pass starts, and candidates that touch
        // those must be left out.
        for (uint8_t& t : currentTaken) t = next(10) == 0;
        for (uint8_t& t : previousTaken) t = next(10) == 0;
        // Both passes mark the flags in place, so each needs its own copy of the starting state.
        // The walk also copies the candidates, which leaves the list as built for takeBestFirst.
        std::vector<uint8_t> expectedCurrent = currentTaken, expectedPrevious = previousTaken;
        const std::vector<WorldCandidate> expected = walkBestFirst(candidates, expectedCurrent, expectedPrevious);
        takeBestFirst(candidates, currentTaken, previousTaken, taken, scratch);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Stops here on different lengths, since the loop below indexes both lists.
        ASSERT_EQ(taken.size(), expected.size());
        for (size_t i = 0; i < taken.size(); i++) {
            EXPECT_EQ(taken[i].current, expected[i].current) << i;
            EXPECT_EQ(taken[i].previous, expected[i].previous) << i;
            EXPECT_EQ(taken[i].scoreKey, expected[i].scoreKey) << i;
        }
        // The flags are a result too: they must show the sides taken before as well as those of
        // the new pairs.
        EXPECT_EQ(currentTaken, expectedCurrent);
        EXPECT_EQ(previousTaken, expectedPrevious);
    }
}

} // namespace
