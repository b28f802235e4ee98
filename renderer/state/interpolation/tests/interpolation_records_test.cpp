#include "lumo/interpolation_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "lumo/gpu_records.h"
#include "scene_builder.h"

namespace {

using namespace interpolation_test;

void expectNear(const float4x4& a, const float4x4& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << "element " << i << "," << j;
}

struct TranslationCase {
    const char* name;
    float4 storedVelocity;
    float4 change;
    uint8_t mode;
    bool translation;
    bool teleported;
};

TEST(TransformInterpolationTest, TranslationModesAndTeleportDetection) {
    const TranslationCase cases[] = {
        {"steady motion within the ratio", {1, 0, 0, 0}, {1.2f, 0, 0, 0}, ModeAutomatic, true, false},
        {"sideways jump", {1, 0, 0, 0}, {0, 0, 100, 0}, ModeAutomatic, false, true},
        {"no history treats movement as a jump", {0, 0, 0, 0}, {1e-5f, 0, 0, 0}, ModeAutomatic, false, true},
        {"no history and no movement", {0, 0, 0, 0}, {0, 0, 0, 0}, ModeAutomatic, true, false},
        {"ten times the stored speed", {1, 0, 0, 0}, {10, 0, 0, 0}, ModeAutomatic, false, true},
        {"always on", {1, 0, 0, 0}, {0, 0, 100, 0}, ModeOn, true, false},
        {"off", {1, 0, 0, 0}, {1, 0, 0, 0}, ModeOff, false, false},
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TransformInterpolation record;
        record.velocity = c.storedVelocity;
        record.updateTranslation(identityMatrix(), translation(c.change.x, c.change.y, c.change.z), c.mode);
        EXPECT_EQ(record.translation, c.translation);
        EXPECT_EQ(record.teleported, c.teleported);
        if (c.mode == ModeAutomatic) {
            EXPECT_EQ(record.velocity, c.change);
        } else {
            EXPECT_EQ(record.velocity, float4{});
        }
    }
}

TEST(TransformInterpolationTest, AutomaticRotationScaleAndSkewFollowTheTeleport) {
    TransformInterpolation record;
    record.velocity = {1, 0, 0, 0};
    const float4x4 current = rotationY(30.0f, 0, 0, 100);
    record.updateTranslation(identityMatrix(), current, ModeAutomatic);
    record.updateRotation(identityMatrix(), current, ModeAutomatic, ModeAutomatic, ModeAutomatic);
    EXPECT_TRUE(record.teleported);
    EXPECT_EQ(record.rotation, 0);
    EXPECT_EQ(record.scale, 0);
    EXPECT_EQ(record.skew, 0);
    EXPECT_NEAR(record.angle, 30.0f * 3.14159265f / 180.0f, 1e-4f);

    TransformInterpolation smooth;
    smooth.updateTranslation(identityMatrix(), rotationY(30.0f), ModeAutomatic);
    smooth.updateRotation(identityMatrix(), rotationY(30.0f), ModeAutomatic, ModeOn, ModeOff);
    EXPECT_EQ(smooth.rotation, 1);
    EXPECT_EQ(smooth.scale, 1);
    EXPECT_EQ(smooth.skew, 0);
}

TEST(TransformInterpolationTest, DecomposedBlendReachesBothFrames) {
    TransformInterpolation record;
    record.translation = record.rotation = record.scale = record.skew = 1;
    const float4x4 previous = rotationY(10.0f, 1, 2, 3);
    const float4x4 current = rotationY(50.0f, 5, 2, 3);
    record.pushDecomposition(previous, 1);
    record.pushDecomposition(current, 1);
    float4x4 out;
    expectNear(record.interpolate(out, 0.0f, previous, current, true), previous);
    expectNear(record.interpolate(out, 1.0f, previous, current, true), current);
    expectNear(record.interpolate(out, 0.5f, previous, current, true), rotationY(30.0f, 3, 2, 3));
}

TEST(TransformInterpolationTest, OppositeHandednessIsSignCorrectedBeforeBlending) {
    TransformInterpolation record;
    record.translation = record.rotation = record.scale = record.skew = 1;
    // A mirror in z, then the identity: blended directly, the rotations are half a turn apart and
    // the midpoint collapses; sign-corrected only the mirrored axis shrinks.
    const float4x4 previous = scaled(1, 1, -1);
    const float4x4 current = identityMatrix();
    record.pushDecomposition(previous, 1);
    record.pushDecomposition(current, 1);
    ASSERT_NE(record.slots[0].flipped, record.slots[1].flipped);
    float4x4 out;
    expectNear(record.interpolate(out, 0.5f, previous, current, true), scaled(1, 1, 0));
    expectNear(record.interpolate(out, 0.0f, previous, current, true), previous);

    // The same with a rotation on top, for every axis of the correction.
    for (float angle : {20.0f, 100.0f}) {
        const float4x4 turned = multiply(scaled(-1, 1, 1), rotationY(angle, 1, 0, 0));
        TransformInterpolation r = record;
        r.pushDecomposition(turned, 1);
        r.pushDecomposition(rotationY(angle + 10.0f, 1, 0, 0), 1);
        expectNear(r.interpolate(out, 0.0f, turned, rotationY(angle + 10.0f, 1, 0, 0), true), turned);
        expectNear(r.interpolate(out, 1.0f, turned, rotationY(angle + 10.0f, 1, 0, 0), true),
                   rotationY(angle + 10.0f, 1, 0, 0));
    }
}

TEST(TransformInterpolationTest, UndecomposedRecordsBlendRowsByTheirSwitches) {
    TransformInterpolation record;
    record.translation = 1;
    record.rotation = 0;
    record.pushDecomposition(identityMatrix(), 0);
    float4x4 out;
    const float4x4 previous = translation(0, 0, 0);
    const float4x4 current = rotationY(90.0f, 4, 0, 0);
    record.interpolate(out, 0.25f, previous, current, false);
    EXPECT_FLOAT_EQ(out[3][0], 1.0f);
    EXPECT_FLOAT_EQ(out[0][0], current[0][0]); // rotation taken from the current frame
}

// World transform 1 in two workloads with `n` vertices each.
struct VertexPair {
    Queue queue;
    WorkloadMatch match;
    uint8_t flags[2] = {};

    VertexPair(const std::vector<float3>& previous, const std::vector<float3>& current, const TransformGroup& g,
               const std::vector<float2>& previousTc = {}, const std::vector<float2>& currentTc = {}) {
        SceneBuilder p(queue[0]);
        p.addWorld(identityMatrix(), p.addGroup(g), previous, previousTc);
        SceneBuilder c(queue[1]);
        c.addWorld(identityMatrix(), c.addGroup(g), current, currentTc);
        match.worldRecords.resize(2);
        match.previousWorldUsed.assign(2, false);
    }
    void run() { matchWorldTransform(queue[1], queue[0], match, nullptr, 1, 1, flags); }
    const std::vector<float>& velocities() { return queue[1].drawData.velFloats; }
};

std::vector<float3> line(uint32_t n) {
    std::vector<float3> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = {i * 10.0f, 0, 0};
    return v;
}

TEST(MatchWorldTransformTest, AutomaticVerticesStopOnlyWhenEnoughSamplesLookReordered) {
    struct Case {
        uint32_t vertices;
        uint32_t closer;
        bool written;
    };
    // 128 vertices: step 2, 64 samples; 50 vertices: step 1, 50 samples.
    const Case cases[] = {{128, 3, true}, {128, 4, false}, {50, 3, false}, {50, 2, true}, {50, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertices << " vertices, " << c.closer << " closer samples");
        const std::vector<float3> previous = line(c.vertices);
        std::vector<float3> current = previous;
        for (float3& v : current) v.y += 1.0f;
        const uint32_t step = c.vertices / 64 + (c.vertices < 64 ? 1 : 0);
        // A sampled vertex that now sits on another previous vertex counts as closer.
        for (uint32_t k = 0; k < c.closer; k++) current[k * step] = previous[k * step + 1];
        VertexPair pair(previous, current, group(-1));
        pair.run();
        EXPECT_EQ(pair.flags[0], c.written ? 1 : 0);
        EXPECT_EQ(pair.match.worldRecords[1].matched, 1);
        EXPECT_EQ(pair.match.previousWorldUsed[1], true);
        if (c.written) {
            EXPECT_FLOAT_EQ(pair.velocities()[c.vertices * 3 - 2], 1.0f);
        }
    }
}

// Every sample against every previous vertex, as the reordering test is defined.
bool pairwiseLooksReordered(const std::vector<float3>& current, const std::vector<float3>& previous) {
    const auto squared = [](const float3& a, const float3& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    };
    const uint32_t n = static_cast<uint32_t>(current.size());
    const uint32_t step = n / 64 + (n < 64 ? 1 : 0);
    uint32_t samples = 0, closer = 0;
    for (uint32_t i = 0; i < n; i += step) {
        samples++;
        const float limit = squared(current[i], previous[i]) * 0.0625f;
        for (const float3& p : previous) {
            if (squared(current[i], p) < limit) {
                closer++;
                break;
            }
        }
    }
    return closer > 2 && closer * 20 >= samples;
}

// Ranges built to sit on the decision: as many closer samples as it takes, or one fewer, each of
// them placed just inside the bound of some other previous vertex along an axis or a diagonal, the
// other samples moved a little or far. Over clouds, lines and sheets at small, unit and large
// scales, ranges of up to 400 vertices (whose samples skip vertices past 127), and samples past the
// previous vertices' bounds on every side.
TEST(ReorderingTest, AgreesWithThePairwiseLoopOnTheDecision) {
    uint32_t seed = 7;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const auto squared = [](const float3& a, const float3& b) {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    };
    const float scales[] = {1e-12f, 1.0f, 3e12f};
    uint32_t reordered = 0, cases = 0;
    for (uint32_t round = 0; round < 1500; round++) {
        const uint32_t n = 3 + static_cast<uint32_t>(next() * (round % 3 == 0 ? 397.0f : 125.0f));
        const float size = scales[round % 3];
        std::vector<float3> previous(n), current(n);
        for (uint32_t v = 0; v < n; v++) {
            const float a = static_cast<float>(v) / static_cast<float>(n);
            const uint32_t shape = (round / 3) % 3;
            if (shape == 0) previous[v] = {next() * size, next() * size, next() * size};
            if (shape == 1) previous[v] = {a * size * 0.5f, a * size, size};
            if (shape == 2) previous[v] = {next() * size, 2.0f * size, next() * size * 0.25f};
        }
        const uint32_t step = n / 64 + (n < 64 ? 1 : 0);
        const uint32_t samples = (n + step - 1) / step;
        const uint32_t needed = std::max(3u, (samples + 19) / 20);
        // The other samples: a small move, or one far past the bounds (every third round).
        const bool far = round % 3 == 2;
        for (uint32_t v = 0; v < n; v++) {
            const float move = far ? size * (4.0f + next()) : size * 1e-3f * next();
            const float sign = next() < 0.5f ? -1.0f : 1.0f;
            current[v] = previous[v];
            (v % 3 == 0 ? current[v].x : v % 3 == 1 ? current[v].y : current[v].z) += sign * move;
        }
        const uint32_t closer = std::min(samples, needed - (round % 2));
        for (uint32_t k = 0; k < closer; k++) {
            const uint32_t i = (k * 7919u + round) % samples * step;
            const float3& q = previous[(i + 1 + static_cast<uint32_t>(next() * (n - 1))) % n];
            const uint32_t direction = static_cast<uint32_t>(next() * 7.0f);
            const float sign = next() < 0.5f ? -1.0f : 1.0f;
            const float3 u = {direction == 0 || direction >= 3 ? sign : 0.0f,
                              direction == 1 || direction >= 4 ? sign : 0.0f,
                              direction == 2 || direction >= 5 ? -sign : 0.0f};
            // The largest offset along u that keeps q nearer than the bound.
            const auto at = [&](float r) { return float3{q.x + r * u.x, q.y + r * u.y, q.z + r * u.z}; };
            const auto inside = [&](float r) { return squared(at(r), q) < squared(at(r), previous[i]) * 0.0625f; };
            float lowR = 0.0f, highR = size * 4.0f;
            for (int it = 0; it < 80; it++) {
                const float mid = 0.5f * (lowR + highR);
                (inside(mid) ? lowR : highR) = mid;
            }
            if (inside(lowR)) current[i] = at(lowR);
        }
        const bool expected = pairwiseLooksReordered(current, previous);
        EXPECT_EQ(verticesLookReordered(&current[0].x, &previous[0].x, n), expected) << "round " << round;
        reordered += expected ? 1 : 0;
        cases++;
    }
    EXPECT_GT(reordered, cases / 5);
    EXPECT_LT(reordered, cases - cases / 5);
}

// Ranges whose length is no multiple of four: the samples of the last vertices are counted once
// each, and the last previous vertices are found. Previous vertices lie on a line, those past the
// last multiple of four far from it; every current vertex moves by 5 (no previous vertex near it),
// and the chosen samples sit next to a previous vertex instead: one of those last ones (which only
// they can be near), or one of the line.
TEST(ReorderingTest, TheLastVerticesOfARangeCountOnce) {
    struct Case {
        uint32_t vertices;
        bool nearTheLast;
        std::vector<uint32_t> chosen; // samples counted from the last one back
        bool reordered;
    };
    // 130 and 131 vertices: step 2, 65 and 66 samples, 4 needed; 50, 51 and 53: step 1, 3 needed.
    const Case cases[] = {
        {130, true, {20, 21, 22, 23}, true}, {131, true, {30, 31, 32, 33}, true}, {130, true, {20, 21, 22}, false},
        {50, true, {10, 11, 12}, true},      {53, true, {7, 8, 9}, true},         {50, false, {0, 1, 5}, true},
        {50, false, {2, 3}, false},          {51, false, {0, 1, 2}, true},        {51, false, {3, 4}, false},
        {53, false, {0, 1, 2}, true},        {53, false, {1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertices << " vertices, " << c.chosen.size() << " chosen"
                                        << (c.nearTheLast ? " near the last ones" : " near the line"));
        const uint32_t n = c.vertices;
        const uint32_t whole = n & ~3u;
        const uint32_t step = n / 64 + (n < 64 ? 1 : 0);
        const uint32_t samples = (n + step - 1) / step;
        std::vector<float3> previous(n), current(n);
        for (uint32_t v = 0; v < n; v++) {
            previous[v] = v < whole ? float3{static_cast<float>(v), 0.0f, 0.0f}
                                    : float3{0.0f, 0.0f, 1000.0f + 10.0f * static_cast<float>(v)};
            current[v] = {previous[v].x, previous[v].y + 5.0f, previous[v].z};
        }
        for (uint32_t k = 0; k < c.chosen.size(); k++) {
            const uint32_t i = (samples - 1 - c.chosen[k]) * step;
            const float3& q = c.nearTheLast ? previous[whole + k % (n - whole)] : previous[(i + 20) % whole];
            current[i] = {q.x + 0.01f, q.y + 0.01f, q.z};
        }
        ASSERT_EQ(pairwiseLooksReordered(current, previous), c.reordered);
        EXPECT_EQ(verticesLookReordered(&current[0].x, &previous[0].x, n), c.reordered);
    }
}

TEST(MatchWorldTransformTest, AutomaticVerticesNeedAMovementWithinTheExtent) {
    const std::vector<float3> previous = line(8);
    std::vector<float3> far = previous;
    for (float3& v : far) v.y += 1000.0f; // further than the box of the positions is wide
    VertexPair jumped(previous, far, group(-1));
    jumped.run();
    EXPECT_EQ(jumped.flags[0], 0);

    VertexPair still(previous, previous, group(-1));
    still.run();
    EXPECT_EQ(still.flags[0], 0);
}

TEST(MatchWorldTransformTest, ExplicitVertexVelocitiesOnlyWhenPositionsChanged) {
    TransformGroup g = group(7);
    g.vertices = 1;
    g.texcoords = 2;
    const std::vector<float3> positions = line(4);
    const std::vector<float2> tcPrevious = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const std::vector<float2> tcCurrent = {{0.5f, 0}, {1.5f, 1}, {2.5f, 2}, {3.5f, 3}};
    VertexPair same(positions, positions, g, tcPrevious, tcCurrent);
    same.run();
    EXPECT_EQ(same.flags[0], 0);
    EXPECT_EQ(same.flags[1], 1);
    EXPECT_FLOAT_EQ(same.queue[1].drawData.tcVelFloats[2], 0.5f); // unchanged positions: TC 2 writes

    std::vector<float3> moved = positions;
    moved[2].z = 3.0f;
    VertexPair changed(positions, moved, g, tcPrevious, tcCurrent);
    changed.run();
    EXPECT_EQ(changed.flags[0], 1);
    EXPECT_FLOAT_EQ(changed.velocities()[2 * 3 + 2], 3.0f);
    EXPECT_FLOAT_EQ(changed.queue[1].drawData.tcVelFloats[2], 0.0f); // TC 2 skips moved positions
}

TEST(MatchWorldTransformTest, TextureCoordinateVelocitiesWrapByThePeriod) {
    TransformGroup g = group(3);
    g.texcoords = 1;
    struct Case {
        float period;
        float from;
        float to;
        float velocity;
    };
    const Case cases[] = {{1.0f, 0.1f, 0.95f, -0.15f},
                          {1.0f, 0.9f, 0.05f, 0.15f},
                          {1.0f, 0.2f, 0.4f, 0.2f},
                          {0.0f, 0.1f, 0.95f, 0.85f},
                          {32.0f, 1.0f, 62.0f, -3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " from " << c.from << " to " << c.to);
        VertexPair pair(line(1), line(1), g, {{c.from, 0}}, {{c.to, 0}});
        const float period[2] = {c.period, c.period};
        std::memcpy(pair.queue[1].submittedBlock, period, sizeof(period));
        pair.run();
        EXPECT_EQ(pair.flags[1], 1);
        EXPECT_NEAR(pair.queue[1].drawData.tcVelFloats[0], c.velocity, 1e-5f);
    }
}

TEST(MatchWorldTransformTest, CopiesTheHistoryOfThePreviousRecord) {
    VertexPair pair(line(1), line(1), group(-1));
    WorkloadMatch previousMatch;
    previousMatch.worldRecords.resize(2);
    previousMatch.worldRecords[1].velocity = {1, 0, 0, 0};
    pair.queue[1].drawData.worldTransforms[1] = translation(1.2f, 0, 0);
    matchWorldTransform(pair.queue[1], pair.queue[0], pair.match, &previousMatch, 1, 1, pair.flags);
    const TransformInterpolation& r = pair.match.worldRecords[1];
    EXPECT_EQ(r.translation, 1);
    EXPECT_EQ(r.teleported, 0);
    EXPECT_EQ(r.previousIndex, 1u);
}

TEST(ScrollTest, ConsistentScrollTable) {
    struct Case {
        float a, b, c, d;
        bool result;
    };
    const Case cases[] = {
        {2, 2, 2, 2, true},  {2, 2, 0, 0, true},    {0, 0, 2, 2, true},  {0, 0, 0, 0, false},   {2, -2, 2, 2, false},
        {1, 3, 1, 1, false}, {1, 2.5f, 1, 1, true}, {2, 2, 1, 0, false}, {2, 0.8f, 2, 2, true}, {2, 0.7f, 2, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isConsistentScroll(c.a, c.b, c.c, c.d), c.result) << c.a << " " << c.b << " " << c.c << " " << c.d;
}

RDPTile wrappingTile(float uls) {
    RDPTile tile;
    tile.masks = 5;
    tile.maskt = 5;
    tile.uls = uls;
    tile.lrs = uls + 31.0f;
    tile.ult = 0.0f;
    tile.lrt = 31.0f;
    return tile;
}

TEST(TileInterpolationTest, ScrollDetectorAdoptsAfterFourSamples) {
    // An uneven scroll (3, 1, 3, 1 units): the raw deltas are not consistent, so only the detector
    // blends from behind the current position.
    TileInterpolation record;
    float uls = 0.0f;
    RDPTile previous = wrappingTile(uls);
    const float steps[] = {3, 1, 3, 1};
    for (int sample = 0; sample < 4; sample++) {
        uls += steps[sample];
        const RDPTile current = wrappingTile(uls);
        TileInterpolation next;
        EXPECT_TRUE(updateTileInterpolation(next, &record, current, previous));
        record = next;
        previous = current;
        if (sample < 3) {
            EXPECT_FLOAT_EQ(record.start[0], uls) << "sample " << sample + 1;
        }
    }
    EXPECT_EQ(record.counts[0], 4);
    EXPECT_FLOAT_EQ(record.sums[0], 8.0f);
    EXPECT_FLOAT_EQ(record.start[0], uls - 1.0f);
    EXPECT_FLOAT_EQ(record.end[0], uls);
    EXPECT_FLOAT_EQ(record.start[2], uls + 31.0f - 1.0f);
    EXPECT_EQ(record.matched, 1);
    // The T axis stood still.
    EXPECT_FLOAT_EQ(record.start[1], 0.0f);
    EXPECT_EQ(record.counts[1], 4);
    EXPECT_EQ(record.moves[1], 0);
}

TEST(TileInterpolationTest, ALargeChangeResetsTheDetector) {
    TileInterpolation record;
    record.counts[0] = 6;
    record.sums[0] = -12.0f;
    record.maxima[0] = 2.0f;
    record.moves[0] = 0x3F;
    TileInterpolation next;
    updateTileInterpolation(next, &record, wrappingTile(7.0f), wrappingTile(0.0f));
    EXPECT_EQ(next.counts[0], 0);
    EXPECT_EQ(next.sums[0], 0.0f);
    EXPECT_EQ(next.moves[0], 0);
    // A wrap around the period counts as the short way round.
    TileInterpolation wrapped;
    updateTileInterpolation(wrapped, &record, wrappingTile(19.0f), wrappingTile(0.0f));
    EXPECT_EQ(wrapped.counts[0], 7);
    EXPECT_FLOAT_EQ(wrapped.sums[0], -13.0f);
}

// The prediction (the previous position plus the kept delta) hits when it rounds, halves away from
// zero, to the current position's integer modulo four masks (20 here); a hit keeps the delta, a
// miss adopts the raw change.
TEST(TileInterpolationTest, PredictionsRoundHalvesAwayFromZeroAndWrap) {
    struct Case {
        float previous, delta, current;
        bool hit;
    };
    const Case cases[] = {
        {1.5f, 1.0f, 3.2f, true},      // 2.5 rounds to 3
        {1.5f, 1.0f, 2.2f, false},     // not to 2
        {-1.5f, -1.0f, -3.4f, true},   // -2.5 rounds to -3
        {-1.5f, -1.0f, -2.2f, false},  // not to -2
        {0.25f, 0.2f, 0.4f, true},     // 0.45 rounds to 0
        {5.5f, 15.0f, 1.2f, true},     // 20.5 rounds to 21, a period past 1
        {5.5f, 15.0f, 0.2f, false},    // not to 20
        {-5.5f, -15.0f, -1.2f, true},  // -20.5 rounds to -21, a period below -1
        {-5.5f, -15.0f, -0.2f, false}, // not to -20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " + " << c.delta << " against " << c.current);
        TileInterpolation record;
        record.deltas[0] = c.delta;
        TileInterpolation next;
        updateTileInterpolation(next, &record, wrappingTile(c.current), wrappingTile(c.previous));
        EXPECT_FLOAT_EQ(next.deltas[0], c.hit ? c.delta : c.current - c.previous);
    }
}

TEST(TileInterpolationTest, StaticTileIsUnchanged) {
    TileInterpolation record;
    EXPECT_FALSE(updateTileInterpolation(record, nullptr, wrappingTile(4.0f), wrappingTile(4.0f)));
    EXPECT_FLOAT_EQ(record.start[0], 4.0f);
    EXPECT_FLOAT_EQ(record.end[0], 4.0f);
}

} // namespace
