/*
 * Checks the bookkeeping a Workload does on the CPU: its reset, its framebuffer pairs with their
 * projections and draw calls, the RAM snapshots taken for pairs, and the key derived from a
 * recorded draw call. Draw calls go into the last projection of a pair, and the pair keeps running
 * summaries that later decide whether it may be displayed. Much of the storage outlives a reset,
 * so counts and not vector sizes tell what is valid, and a reused slot has to be cleared when it
 * is taken again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;

// Fields are first given values unlike their defaults, so that each check after the reset shows a
// real change and not a value left from construction.
TEST(Workload, ResetLeavesValidDefaults) {
    Workload workload;
    workload.drawData.posFloats = {1, 2, 3};
    workload.drawData.worldTransforms.push_back(identityMatrix());
    workload.warnings.push_back({WorkloadWarning::TextureTile, "tile", 3, 0.0});
    workload.fbPairCount = 3;
    workload.indexCount = 9;
    workload.ditherNoiseStrength = 0.25f;
    // A range left at {1, 3} would make the next upload skip element 0, so both ends must return
    // to zero.
    workload.uploadRanges[PosFloatsSlot] = {1, 3};
    workload.outputBuffers[Workload::ScreenPos].marker = 64;
    workload.outputBuffers[Workload::Index].marker = 64;
    workload.fbAddressSetA.insert(5);
    workload.frameState.counter = 4;

    workload.resetForReuse(77);
    EXPECT_EQ(workload.frameToken, 77u);
    EXPECT_EQ(workload.fbPairCount, 0u);
    EXPECT_EQ(workload.indexCount, 0u);
    EXPECT_EQ(workload.ditherNoiseStrength, 1.0f);
    EXPECT_EQ(workload.frameState.counter, 0u);
    EXPECT_TRUE(workload.warnings.empty());
    EXPECT_TRUE(workload.fbAddressSetA.empty());
    EXPECT_EQ(workload.uploadRanges[PosFloatsSlot], (UploadRange{0, 0}));
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenPos].marker, 0u);
    EXPECT_EQ(workload.outputBuffers[Workload::Index].marker, 64u); // only the six per-vertex markers
    // One pair is kept ready although the count is 0, so the current index, which is 0 at that
    // point, refers to an existing entry.
    ASSERT_EQ(workload.fbPairs.size(), 1u);
    EXPECT_EQ(workload.fbPairs[0].onlyFillRects, 1);

    const DrawData& d = workload.drawData;
    EXPECT_TRUE(d.posFloats.empty());
    // The pushed transform is gone and a single identity is back in slot 0, so index 0 is valid
    // before anything is recorded.
    ASSERT_EQ(d.worldTransforms.size(), 1u);
    EXPECT_TRUE(isIdentityMatrix(d.worldTransforms[0]));
    EXPECT_TRUE(isIdentityMatrix(d.viewProjTransforms[0]));
    EXPECT_TRUE(isIdentityMatrix(d.viewTransforms[0]));
    EXPECT_TRUE(isIdentityMatrix(d.projTransforms[0]));
    EXPECT_EQ(d.viewportClipRatios.at(0), (std::array<int16_t, 4>{1, 1, -1, -1}));
    EXPECT_EQ(d.viewports.at(0).scale, (float3{1, 1, 1}));
    EXPECT_EQ(d.viewports.at(0).translate, (float3{0, 0, 0}));
    EXPECT_EQ(d.viewportOrigins, std::vector<uint16_t>{0});
    ASSERT_EQ(d.transformGroups.size(), 1u);
    const TransformGroup& group = d.transformGroups[0];
    EXPECT_EQ(group.groupId, -1);
    // The thirteen settings are gathered into bytes so that one memcmp covers them all. The order
    // here must match the expected array, and a setting added to one has to be added to the other.
    const uint8_t settings[] = {group.flag,        group.position, group.rotation,  group.scale, group.skew,
                                group.perspective, group.vertices, group.texcoords, group.tiles, group.lookAt,
                                group.ordering,    group.aspect,   group.editing};
    const uint8_t expected[] = {1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0};
    EXPECT_EQ(std::memcmp(settings, expected, sizeof(expected)), 0);
    // These lists start with a single zero each, in step with the one default transform.
    for (const auto* values : {&d.worldTransformGroups, &d.viewProjTransformGroups, &d.worldTransformSegmentedAddresses,
                               &d.worldTransformPhysicalAddresses, &d.worldTransformVertexStarts}) {
        EXPECT_EQ(*values, std::vector<uint32_t>{0});
    }
}

// The return value tells whether a new pair was opened. False means that the last pair was still
// empty and had its images replaced in place, so the count does not change.
TEST(Workload, FramebufferPairsReuseAnEmptyLastPair) {
    Workload workload;
    workload.reset();
    // The index of the last pair is the count minus one, but it stays at 0 when there are no pairs
    // yet.
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0);
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.fbPairCount, 1u);

    // No draw calls and no operations: the pair is reused with the new images.
    EXPECT_FALSE(workload.addFramebufferPair(0x300000, 0, 3, 640, 0x400000));
    EXPECT_EQ(workload.fbPairCount, 1u);
    EXPECT_EQ(workload.fbPairs[0].colorAddress, 0x300000u);
    EXPECT_EQ(workload.fbPairs[0].colorSiz, 3);
    EXPECT_EQ(workload.fbPairs[0].colorWidth, 640);
    EXPECT_EQ(workload.fbPairs[0].depthAddress, 0x400000u);

    // An operation alone makes it non-empty.
    workload.fbPairs[0].startOperations.push_back({});
    EXPECT_TRUE(workload.addFramebufferPair(0x500000, 0, 2, 320, 0));
    EXPECT_EQ(workload.fbPairCount, 2u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1);
    // The operation belongs to the first pair; the new one must start without any.
    EXPECT_TRUE(workload.fbPairs[1].startOperations.empty());
}

// Coordinates are in quarter pixels, so a colour width of 320 limits x to the range 0 to 1280. The
// height is not known here, and y passes through unchanged.
TEST(FramebufferPair, ExtendDrawAreaClampsHorizontally) {
    FramebufferPair pair;
    pair.reset();
    pair.colorWidth = 320;
    pair.extendDrawArea(FixedRect(-8, 0, 5000, 40));
    EXPECT_EQ(pair.drawArea, FixedRect(0, 0, 1280, 40));
    // Both x values lie beyond 1280, so nothing is left of the rectangle. It must be dropped
    // whole: the bottom edge stays at 40 instead of growing to 100.
    pair.extendDrawArea(FixedRect(2000, 0, 3000, 100)); // inverted once clamped
    EXPECT_EQ(pair.drawArea, FixedRect(0, 0, 1280, 40));
    pair.extendDrawArea(FixedRect(4, -20, 8, 60)); // no clamp in y
    EXPECT_EQ(pair.drawArea, FixedRect(0, -20, 1280, 60));
}

// Sets just the two mode words the summaries are read from. Nothing in the call says that it is a
// rectangle; that comes from the type of the projection it is added to, so the helper also serves
// for perspective ones.
DrawCall rectangleDraw(uint32_t otherModeH, uint32_t otherModeL) {
    DrawCall drawCall;
    drawCall.otherModeH = otherModeH;
    drawCall.otherModeL = otherModeL;
    return drawCall;
}

// Draws are added one at a time, and the pair's summaries are checked after each. A pair without
// projections matches nothing, and a match needs both the same index and the same type.
TEST(FramebufferPair, ProjectionsAndDrawCallSummaries) {
    FramebufferPair pair;
    pair.reset();
    EXPECT_FALSE(pair.lastProjectionMatches(0, Projection::Rectangles));
    EXPECT_EQ(pair.addProjection(0, Projection::Rectangles), 0u);
    EXPECT_TRUE(pair.lastProjectionMatches(0, Projection::Rectangles));
    EXPECT_FALSE(pair.lastProjectionMatches(1, Projection::Rectangles));

    // Bits 20 and 21 hold the cycle type, here 3 for fill. Bits 6 and 7 select the dither mode and
    // are 0, yet the draw is counted under 3: fill and copy cycles do not use the selected mode.
    DrawCall fill = rectangleDraw(0x300000, 0);
    fill.scissor = FixedRect(0, 0, 100, 100);
    pair.addDrawCall(fill);
    EXPECT_EQ(pair.onlyFillRects, 1);
    EXPECT_EQ(pair.ditherCounts[3], 1);
    // The copy cycle, type 2, ends the fill-only state. The low word 0x30 sets the depth compare
    // and depth update bits, which raise depthRead and depthWrite.
    DrawCall copy = rectangleDraw(0x200000, 0x30);
    copy.scissor = FixedRect(50, 50, 10, 10); // null: not merged
    pair.addDrawCall(copy);
    EXPECT_EQ(pair.onlyFillRects, 0);
    EXPECT_EQ(pair.depthRead, 1);
    EXPECT_EQ(pair.depthWrite, 1);
    EXPECT_EQ(pair.ditherCounts[3], 2);
    EXPECT_EQ(pair.projections[0].scissorRect, FixedRect(0, 0, 100, 100));

    EXPECT_EQ(pair.addProjection(2, Projection::Perspective), 1u);
    // A one-cycle draw, so the dither bits count this time: 2 in bits 6 and 7 goes to slot 2.
    pair.addDrawCall(rectangleDraw(2u << 6, 0));
    EXPECT_EQ(pair.ditherCounts[2], 1);
    // The pair counts the draws of all its projections, while each projection counts its own.
    EXPECT_EQ(pair.drawCallCount, 3);
    EXPECT_EQ(pair.projections[1].drawCallCount, 1u);
    EXPECT_TRUE(pair.projections[1].usesRSPMatrices());
    EXPECT_FALSE(pair.projections[0].usesRSPMatrices());

    // Reset keeps the projection storage but not the count.
    pair.reset();
    EXPECT_EQ(pair.projectionCount, 0u);
    ASSERT_GE(pair.projections.size(), 2u);
    // Takes slot 0 again, which held two draws and a 100 by 100 scissor. Both must be cleared on
    // the way in, or the old values would leak into the new projection.
    EXPECT_EQ(pair.addProjection(5, Projection::Triangles), 0u);
    EXPECT_EQ(pair.projections[0].drawCallCount, 0u);
    EXPECT_EQ(pair.projections[0].scissorRect, FixedRect());
}

// A draw call needs a projection to live in, so the pair opens one itself when none has been
// added.
TEST(FramebufferPair, ADrawCallWithoutAProjectionOpensOne) {
    FramebufferPair pair;
    pair.reset();
    pair.addDrawCall(DrawCall{});
    EXPECT_EQ(pair.projectionCount, 1u);
    EXPECT_EQ(pair.drawCallCount, 1);
}

// A pair whose single draw is a rectangle blended over memory is no display candidate. The second
// pattern, 0x03210000, is the first one shifted right by two bits, where the blender keeps its
// second cycle. In these rows the first pattern rules out a two-cycle draw even without the
// force-blend bit 0x4000, but a one-cycle draw only with it; the second pattern needs the bit as
// well.
TEST(FramebufferPair, DisplayCandidateTable) {
    struct Case {
        const char* name;
        uint32_t otherModeH, otherModeL;
        bool candidate;
    } cases[] = {
        {"2-cycle blending over memory", 0x100000, 0x0C840000 | 0x4000, false},
        {"2-cycle without force blend", 0x100000, 0x0C840000, false},
        {"1-cycle without force blend", 0x000000, 0x0C840000, true},
        {"1-cycle with force blend", 0x000000, 0x0C840000 | 0x4000, false},
        {"2-cycle second pattern only, no force blend", 0x100000, 0x03210000, true},
        {"2-cycle second pattern only, force blend", 0x100000, 0x03210000 | 0x4000, false},
        {"fill cycle", 0x300000, 0x0C840000 | 0x4000, true},
        {"no blend pattern", 0x100000, 0x4000, true},
    };
    for (const Case& c : cases) {
        FramebufferPair pair;
        pair.reset();
        pair.addProjection(0, Projection::Rectangles);
        pair.addDrawCall(rectangleDraw(c.otherModeH, c.otherModeL));
        EXPECT_EQ(pair.isDisplayCandidate(), c.candidate) << c.name;
    }

    // The rejection needs exactly one draw in a rectangle projection. An empty pair, the same
    // blending draw under a perspective projection, and two such rectangles all remain candidates.
    FramebufferPair empty;
    empty.reset();
    EXPECT_TRUE(empty.isDisplayCandidate());
    FramebufferPair triangles;
    triangles.reset();
    triangles.addProjection(0, Projection::Perspective);
    triangles.addDrawCall(rectangleDraw(0x100000, 0x0C840000 | 0x4000));
    EXPECT_TRUE(triangles.isDisplayCandidate());
    FramebufferPair two;
    two.reset();
    two.addProjection(0, Projection::Rectangles);
    two.addDrawCall(rectangleDraw(0x100000, 0x0C840000 | 0x4000));
    two.addDrawCall(rectangleDraw(0x100000, 0x0C840000 | 0x4000));
    EXPECT_TRUE(two.isDisplayCandidate());
}

// The count and the vector are separate: after a reset the next light overwrites slot 0 while the
// vector keeps two entries. Loops over the lights have to stop at lightCount and not at the size.
TEST(Projection, LightsGrowToTheirCount) {
    Projection projection;
    SceneLight light;
    light.pointRadius = 3.0f;
    projection.addLight(light);
    light.pointRadius = 4.0f;
    projection.addLight(light);
    EXPECT_EQ(projection.lightCount, 2u);
    EXPECT_GE(projection.lights.capacity(), 2u);
    EXPECT_EQ(projection.lights[1].pointRadius, 4.0f);
    projection.reset();
    EXPECT_EQ(projection.lightCount, 0u);
    projection.addLight(light);
    EXPECT_EQ(projection.lights.size(), 2u); // storage kept
}

// A step of 1024 is one unit, and its sign does not matter, so mirrored rectangles count too. Both
// axes must have it: a half step or a zero on either one is enough to fail.
TEST(DrawCall, UnitTexRectScale) {
    struct Case {
        int16_t dsdx, dtdy;
        bool unit;
    } cases[] = {{1024, 1024, true}, {-1024, 1024, true}, {1024, -1024, true}, {512, 1024, false}, {1024, 0, false}};
    for (const Case& c : cases) {
        DrawCall drawCall;
        drawCall.dsdx = c.dsdx;
        drawCall.dtdy = c.dtdy;
        EXPECT_EQ(drawCall.hasUnitTexRectScale(), c.unit) << c.dsdx << " " << c.dtdy;
    }
}

// Snapshots are keyed by pair index and address, and the lookup returns the one with the highest
// pair index that does not exceed the pair asked for. The entries are added here in the pair order
// 0, 2, 1.
TEST(RamSnapshots, FindTakesTheLatestAtOrBeforeThePair) {
    RamSnapshots snapshots;
    const uint8_t first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8}, other[2] = {9, 9};
    ASSERT_TRUE(snapshots.add(0, 0x1000, first, 4));
    ASSERT_TRUE(snapshots.add(2, 0x1000, second, 4));
    ASSERT_TRUE(snapshots.add(1, 0x2000, other, 2));
    // The bytes of all snapshots share one buffer: 4 + 4 + 2 = 10. The buffer may be larger, so
    // byteCount is what tells how much of it is in use.
    EXPECT_EQ(snapshots.byteCount, 10u);
    EXPECT_GE(snapshots.bytes.size(), 10u);

    // The snapshot for pair 2 has the same address but is later than pair 1, so the one from pair
    // 0 must be found.
    const RamSnapshots::Entry* atOne = snapshots.find(1, 0x1000);
    ASSERT_NE(atOne, nullptr);
    EXPECT_EQ(std::memcmp(snapshots.data(*atOne), first, 4), 0);
    const RamSnapshots::Entry* atThree = snapshots.find(3, 0x1000);
    ASSERT_NE(atThree, nullptr);
    EXPECT_EQ(std::memcmp(snapshots.data(*atThree), second, 4), 0);
    EXPECT_EQ(snapshots.find(0, 0x2000), nullptr); // only taken for a later pair
    EXPECT_EQ(snapshots.find(5, 0x3000), nullptr);

    snapshots.reset();
    EXPECT_EQ(snapshots.byteCount, 0u);
    EXPECT_EQ(snapshots.find(5, 0x1000), nullptr);
    EXPECT_GE(snapshots.bytes.size(), 10u); // storage kept
    ASSERT_TRUE(snapshots.add(0, 0x1000, second, 4));
    // New data is written from the start of the kept storage again, which is why entries from
    // before a reset must no longer be found.
    EXPECT_EQ(snapshots.find(0, 0x1000)->offset, 0u);
}

// Tiles 4 to 7 fill hash slots 0 to 3 by position. The tile copy in slot 1 and the zero hash in
// slot 2 leave zeros there, and 0xC stays in slot 3 instead of moving up.
TEST(DrawCallKey, FromRecordedCall) {
    std::vector<DrawTile> tiles(12);
    tiles[4].hash = 0xA;
    tiles[5].hash = 0xB;
    tiles[5].fromTileCopy = 1; // a tile copy's id is no TMEM hash
    tiles[6].hash = 0;
    tiles[7].hash = 0xC;
    DrawCall call;
    call.combine = 0x1111111122222222ull;
    call.otherModeL = 3;
    call.otherModeH = 4;
    call.geometryMode = 5;
    call.tileIndex = 4;
    call.tileCount = 4;
    const DrawCallKey key = drawCallKey(call, tiles);
    // The 64-bit combine word is split into its low and high halves.
    EXPECT_EQ(key.combineL, 0x22222222u);
    EXPECT_EQ(key.combineH, 0x11111111u);
    EXPECT_EQ(key.otherModeL, 3u);
    EXPECT_EQ(key.otherModeH, 4u);
    EXPECT_EQ(key.geometryMode, 5u);
    // The expected key is built from a default one, so the comparison also proves that the slots
    // not set here are zero.
    EXPECT_EQ(key, ([] {
                  DrawCallKey k;
                  k.tmemHashes[0] = 0xA, k.tmemHashes[3] = 0xC;
                  k.combineL = 0x22222222u, k.combineH = 0x11111111u, k.otherModeL = 3, k.otherModeH = 4;
                  k.geometryMode = 5;
                  return k;
              }()));

    // Indices from a damaged call never read past the tile list.
    call.tileIndex = 10;
    // Added in 32 bits, 10 + 0xFFFFFFFF wraps round to 9, so a plain check of the sum against the
    // list size would pass. The count has to be cut to the two tiles that remain after index 10.
    call.tileCount = 0xFFFFFFFFu;
    tiles[10].hash = 0xD;
    tiles[11].hash = 0xE;
    const DrawCallKey clamped = drawCallKey(call, tiles);
    EXPECT_EQ(clamped.tmemHashes[0], 0xDu);
    EXPECT_EQ(clamped.tmemHashes[1], 0xEu);
    EXPECT_EQ(clamped.tmemHashes[2], 0u);
    // With the start itself past the end there are no tiles to read, and the hash stays zero.
    call.tileIndex = 0xFFFFFFFFu;
    EXPECT_EQ(drawCallKey(call, tiles).tmemHashes[0], 0u);
    // The two keys are built separately, so equal hashes show that the hash depends on the
    // contents and not on the object.
    EXPECT_EQ(hashDrawCallKey(drawCallKey(call, tiles)), hashDrawCallKey(drawCallKey(call, tiles)));
}

} // namespace
