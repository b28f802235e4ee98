/*
 * Drives four upload sets over a small hand-built scene and checks both the arrays they compute
 * and the uploads they hand over. Scene builds two workloads and a frame, processing() wraps them
 * in a request, and Sets runs fill and then upload with that request. Results are read from two
 * places: the draw data of workload 1 and the submissions recorded by the fake uploaders. A test
 * has to change the workload or the match records before the run, because the sets read them
 * during it.
 */
#include "lumo/upload_sets.h"

#include <gtest/gtest.h>

#include "harness/fake_buffer_uploader.h"
#include "scene_builder.h"

namespace {

using namespace interpolation_test;

// The array position is the number the tests use: 0 tiles, 1 look-ats, 2 world transforms, 3
// view-projections. Both arrays run in parallel, so a new order here also changes the indices in
// the assertions.
struct Sets {
    UploadSet sets[4] = {UploadSet(UploadSet::Tiles), UploadSet(UploadSet::LookAts),
                         UploadSet(UploadSet::WorldTransforms), UploadSet(UploadSet::ViewProjTransforms)};
    harness::FakeBufferUploader* uploaders[4] = {};

    Sets() {
        for (int i = 0; i < 4; i++) {
            auto uploader = std::make_unique<harness::FakeBufferUploader>();
            uploader->prepareDestinations = false;
            // The raw pointer has to be taken before the move, which leaves the local unique_ptr
            // null. Ownership goes to the set, so these pointers serve for inspection and must not
            // be deleted here.
            uploaders[i] = uploader.get();
            sets[i].setUp(std::move(uploader));
        }
    }
    void run(const WorkloadProcessing& p) {
        for (UploadSet& set : sets) {
            // fill computes arrays such as interpWorldTransforms, and upload submits pointers into
            // them, so fill has to come first.
            set.fill(p);
            set.upload(p);
        }
    }
};

// Workload 1 after workload 0: one camera (view-projection 1) and one world transform (2).
struct Scene {
    Queue queue;
    InterpolationFrame frame;
    // Workload 1 is the one processed; workload 0 serves as the previous one that the match
    // records refer to.
    uint32_t list[1] = {1};

    Scene() {
        for (uint32_t slot = 0; slot < 2; slot++) {
            SceneBuilder b(queue[slot]);
            const uint32_t camera = b.addCamera(identityMatrix(), perspective());
            b.addWorld(identityMatrix());
            // Slot 0 stands at x = 0 and slot 1 at x = 4, so blending with weight w is expected to
            // give x = 4w.
            b.addWorld(translation(slot * 4.0f, 0, 0));
            b.addPair();
            b.pair().drawArea = FixedRect(0, 0, 1280, 960);
            b.addProjection(camera);
            b.pair().projections[0].scissorRect = FixedRect(0, 0, 1280, 960);
            b.addDraw(2, 2);
            RDPTile tile;
            tile.uls = 8.0f;
            tile.shifts = 1.0f;
            b.addTile(tile);
            RSPLookAt lookAt;
            lookAt.x = {1, 0, 0};
            lookAt.y = {0, 1, 0};
            queue[slot].drawData.lookAts.push_back(lookAt);
        }
        // Both slots are complete before the frame is set from them. A test that later changes a
        // projection's type sets the frame again.
        frame.set(queue.slots(), list, 1);
    }

    // The result points at this scene's frame, so it must not outlive the scene. The previous
    // weight of 0 puts the previous pose exactly on workload 0. An aspectScale of 2 is why a
    // corrected projection shows an x factor of 1 / 2 = 0.5.
    WorkloadProcessing processing(bool interpolate, float weight = 1.0f) {
        WorkloadProcessing p;
        p.workloads = queue.slots();
        p.current = &frame;
        p.workloadList = list;
        p.interpolationEnabled = interpolate;
        p.currentWeight = weight;
        p.previousWeight = 0.0f;
        p.aspectScale = 2.0f;
        return p;
    }

    // Hand-made match records, as matching leaves them.
    void matchEverything() {
        WorkloadMatch& m = frame.workloadMatches[1];
        m.valid = 1;
        m.previousWorkload = 0;
        // The scene adds two world transforms but the array ends up with three entries, so the
        // moving one has index 2 and the records need three places.
        m.worldRecords.resize(3);
        m.worldRecords[2].matched = 1;
        m.worldRecords[2].previousIndex = 2;
        m.worldRecords[2].translation = 1;
        m.worldRecords[2].decompose = 0;
        // Cameras begin with fresh records; the camera blending test turns record 1 into a matched
        // one.
        m.viewProjRecords.assign(2, TransformInterpolation::freshCamera());
        m.tileRecords.resize(1);
        m.tileRecords[0].matched = 1;
        // At weight 0.25 the tile coordinate becomes 4 + (8 - 4) × 0.25 = 5.
        m.tileRecords[0].start[0] = 4.0f;
        m.tileRecords[0].end[0] = 8.0f;
        m.tileRecords[0].shiftFactors[0] = 0.5f;
        m.lookAtRecords.resize(1);
        m.lookAtRecords[0].matched = 1;
        // The delta counts for the part of the way still to go: at weight 0.25 the x axis becomes
        // 1 - 0.75 × 0.5 = 0.625.
        m.lookAtRecords[0].xDelta = {0.5f, 0, 0, 0};
    }
};

TEST(UploadSetsTest, WithoutInterpolationOnlyTheTransformSetsSubmit) {
    Scene scene;
    scene.matchEverything(); // matches are ignored while interpolation is off
    Sets sets;
    sets.run(scene.processing(false));
    EXPECT_TRUE(sets.uploaders[0]->submissions.empty());
    EXPECT_TRUE(sets.uploaders[1]->submissions.empty());
    ASSERT_EQ(sets.uploaders[2]->submissions.size(), 1u);
    ASSERT_EQ(sets.uploaders[3]->submissions.size(), 1u);

    Workload& w = scene.queue[1];
    const std::vector<BufferUpload>& world = sets.uploaders[2]->submissions[0];
    ASSERT_EQ(world.size(), 3u);
    // With interpolation off there is no separate previous pose, so the current array is submitted
    // twice, to two destinations. With it on, the same two uploads carry interpWorldTransforms and
    // prevWorldTransforms.
    EXPECT_EQ(world[0].data, w.drawData.worldTransforms.data());
    EXPECT_EQ(world[1].data, w.drawData.worldTransforms.data());
    EXPECT_EQ(world[2].data, w.drawData.invTWorldTransforms.data());
    EXPECT_EQ(world[0].destination, &w.uploadDestinations[23]);
    EXPECT_EQ(world[1].destination, &w.uploadDestinations[25]);
    EXPECT_EQ(world[2].destination, &w.uploadDestinations[26]);
    for (const BufferUpload& u : world) {
        EXPECT_EQ(u.end, 3u);
        EXPECT_EQ(u.stride, 64u);
        EXPECT_EQ(u.flags, uint32_t(ostrel::RenderBufferFlag::STORAGE));
    }
    ASSERT_EQ(w.drawData.invTWorldTransforms.size(), 3u);
    EXPECT_FLOAT_EQ(w.drawData.invTWorldTransforms[2][0][3], -4.0f); // inverse translation, transposed

    const std::vector<BufferUpload>& viewProj = sets.uploaders[3]->submissions[0];
    ASSERT_EQ(viewProj.size(), 1u);
    EXPECT_EQ(viewProj[0].data, w.drawData.finalViewProjTransforms.data());
    EXPECT_EQ(viewProj[0].destination, &w.uploadDestinations[24]);
    EXPECT_EQ(viewProj[0].end, 2u);
}

TEST(UploadSetsTest, AnEmptyWorkloadListStillSubmitsTheTransformSets) {
    Scene scene;
    Sets sets;
    WorkloadProcessing p = scene.processing(true);
    // Interpolation is on here, so the missing tile and look-at submissions come from the empty
    // list. The transform sets still submit one batch, with no uploads in it.
    p.workloadList = {};
    sets.run(p);
    EXPECT_TRUE(sets.uploaders[0]->submissions.empty());
    EXPECT_TRUE(sets.uploaders[1]->submissions.empty());
    ASSERT_EQ(sets.uploaders[2]->submissions.size(), 1u);
    EXPECT_TRUE(sets.uploaders[2]->submissions[0].empty());
    ASSERT_EQ(sets.uploaders[3]->submissions.size(), 1u);
    EXPECT_TRUE(sets.uploaders[3]->submissions[0].empty());
}

TEST(UploadSetsTest, InterpolationBlendsTilesLookAtsAndWorldTransforms) {
    Scene scene;
    scene.matchEverything();
    Sets sets;
    sets.run(scene.processing(true, 0.25f));
    const DrawData& d = scene.queue[1].drawData;
    ASSERT_EQ(d.interpRdpTiles.size(), 1u);
    EXPECT_FLOAT_EQ(d.interpRdpTiles[0].uls, 5.0f);
    EXPECT_FLOAT_EQ(d.interpRdpTiles[0].shifts, 0.625f); // × (1 - 0.5) × 0.25 + 0.5
    ASSERT_EQ(d.interpLookAts.size(), 1u);
    EXPECT_FLOAT_EQ(d.interpLookAts[0].x.x, 1.0f - 0.75f * 0.5f);
    EXPECT_FLOAT_EQ(d.interpLookAts[0].y.y, 1.0f);
    ASSERT_EQ(d.interpWorldTransforms.size(), 3u);
    // Weight 0.25 between x = 0 and x = 4 gives 1, and the previous weight of 0 gives 0.
    EXPECT_FLOAT_EQ(d.interpWorldTransforms[2][3][0], 1.0f);
    EXPECT_FLOAT_EQ(d.prevWorldTransforms[2][3][0], 0.0f);
    // The inverse has to follow the blended transform at x = 1; taken from the unblended one at x
    // = 4 it would hold -4.
    EXPECT_FLOAT_EQ(d.invTWorldTransforms[2][0][3], -1.0f);

    const std::vector<BufferUpload>& tiles = sets.uploaders[0]->submissions.at(0);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].data, d.interpRdpTiles.data());
    EXPECT_EQ(tiles[0].stride, 64u);
    EXPECT_EQ(tiles[0].destination, &scene.queue[1].uploadDestinations[17]);
    const std::vector<BufferUpload>& lookAts = sets.uploaders[1]->submissions.at(0);
    EXPECT_EQ(lookAts.at(0).stride, 32u);
    EXPECT_EQ(lookAts[0].destination, &scene.queue[1].uploadDestinations[22]);
    EXPECT_EQ(sets.uploaders[2]->submissions.at(0).at(0).data, d.interpWorldTransforms.data());
    EXPECT_EQ(sets.uploaders[2]->submissions[0][1].data, d.prevWorldTransforms.data());
}

TEST(UploadSetsTest, AspectSettings) {
    struct Case {
        const char* name;
        uint8_t aspect;
        uint16_t origin;
        FixedRect scissor;
        float factor;
    };
    const FixedRect full(0, 0, 1280, 960);
    // In the automatic rows the factor 0.5 needs both the origin 2048 and a scissor of full width;
    // missing either leaves 1. The settings 1 and 2 ignore both: "never" keeps 1 under full
    // conditions, and "always" gives 0.5 where automatic would not.
    const Case cases[] = {
        {"automatic, full width", 0, 2048, full, 0.5f},
        {"automatic, extended origin", 0, 512, full, 1.0f},
        {"automatic, part of the width", 0, 2048, FixedRect(0, 0, 640, 960), 1.0f},
        {"automatic, portrait", 0, 2048, FixedRect(0, 0, 1280, 1400), 0.5f}, // clipped by the viewport
        {"automatic, empty", 0, 2048, FixedRect(), 1.0f},
        {"never", 1, 2048, full, 1.0f},
        {"always", 2, 512, FixedRect(0, 0, 640, 960), 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Workload& w = scene.queue[1];
        TransformGroup g;
        g.aspect = c.aspect;
        w.drawData.transformGroups.push_back(g);
        // The index is taken from the size after the push, so it stays right whether or not the
        // scene already had groups.
        w.drawData.viewProjTransformGroups[1] = static_cast<uint32_t>(w.drawData.transformGroups.size() - 1);
        w.drawData.viewportOrigins[1] = c.origin;
        w.fbPairs[0].projections[0].scissorRect = c.scissor;
        Sets sets;
        sets.run(scene.processing(false));
        // The factor can be compared directly because the unscaled element is 1, as the "never"
        // row shows. The y element stays 1 since the correction is horizontal.
        EXPECT_FLOAT_EQ(w.drawData.finalProjTransforms[1][0][0], c.factor);
        EXPECT_FLOAT_EQ(w.drawData.finalViewProjTransforms[1][0][0], c.factor);
        EXPECT_FLOAT_EQ(w.drawData.finalProjTransforms[1][1][1], 1.0f);
        EXPECT_FLOAT_EQ(w.drawData.finalViewProjTransforms[0][0][0], 1.0f); // in no projection list
    }
}

TEST(UploadSetsTest, TheFreeCameraReplacesOnlyAPerspectiveProjection) {
    for (uint32_t type : {uint32_t(Projection::Perspective), uint32_t(Projection::Orthographic)}) {
        SCOPED_TRACE(type);
        Scene scene;
        Workload& w = scene.queue[1];
        w.fbPairs[0].projections[0].type = type;
        // The scene's constructor set the frame while the projection still had its old type, so it
        // is set again after the change.
        scene.frame.set(scene.queue.slots(), scene.list, 1);
        w.freeCamera.enabled = true;
        w.freeCamera.transformIndex = 1;
        w.freeCamera.view = translation(0, 0, -5);
        w.freeCamera.projection = perspective();
        Sets sets;
        sets.run(scene.processing(true));
        // The free camera stands at z = -5 and replaces the current and the previous view alike,
        // so it brings no blending of its own. An orthographic projection keeps the scene's
        // identity view, hence 0.
        const float expected = type == Projection::Perspective ? -5.0f : 0.0f;
        EXPECT_FLOAT_EQ(w.drawData.finalViewTransforms[1][3][2], expected);
        EXPECT_FLOAT_EQ(w.drawData.prevFinalViewTransforms[1][3][2], expected);
    }
}

TEST(UploadSetsTest, MatchedCamerasBlendTheirViews) {
    Scene scene;
    scene.matchEverything();
    scene.queue[0].drawData.viewTransforms[1] = translation(0, 0, 0);
    scene.queue[1].drawData.viewTransforms[1] = translation(0, 0, 8);
    TransformInterpolation& camera = scene.frame.workloadMatches[1].viewProjRecords[1];
    camera.matched = 1;
    camera.previousIndex = 1;
    camera.translation = 1;
    camera.decompose = 0;
    Sets sets;
    sets.run(scene.processing(true, 0.5f));
    const DrawData& d = scene.queue[1].drawData;
    EXPECT_FLOAT_EQ(d.finalViewTransforms[1][3][2], 4.0f);
    EXPECT_FLOAT_EQ(d.prevFinalViewTransforms[1][3][2], 0.0f);
    // The combined matrix has to be the product of the blended view (z = 4, halfway from 0 to 8)
    // and the final projection, compared exactly. Blending the two workloads' products separately
    // could differ in rounding.
    EXPECT_EQ(d.finalViewProjTransforms[1], multiply(d.finalViewTransforms[1], d.finalProjTransforms[1]));
}

} // namespace
