/*
 * Builds small scenes in queue slots and checks the frame record made from them. The set tests
 * call InterpolationFrame::set directly and read back its groups, or the lights it leaves in the
 * workload. The match tests pass slot 0 and then slot 1 through FrameMatcher::take, since a match
 * needs an earlier frame to compare with. Results per workload are read from workloadMatches by
 * queue slot, and the first world transform or camera a scene adds has its record at index 1. Some
 * results land in the workloads themselves, so the queue is inspected too.
 */
#include "lumo/interpolation_frame.h"

#include <gtest/gtest.h>

#include "harness/fake_buffer_uploader.h"
#include "scene_builder.h"

namespace {

using namespace interpolation_test;

TEST(InterpolationFrameSetTest, GroupsProjectionsByFramebuffersAndMatrices) {
    Queue queue;
    SceneBuilder b(queue[0]);
    const uint32_t a = b.addCamera(identityMatrix(), perspective());
    const uint32_t same = b.addCamera(identityMatrix(), perspective());
    const uint32_t other = b.addCamera(translation(1, 0, 0), perspective());
    b.addPair(0x100000, 320);
    b.addProjection(a);
    b.addProjection(other);
    b.addProjection(same, Projection::Orthographic);
    // Shares camera a and the pair, yet it must neither show up in the perspective groups nor open
    // a second orthographic group.
    b.addProjection(a, Projection::Rectangles);
    b.addDraw(0, 0);
    b.addPair(0x100000, 320); // the same colour image: joins the groups
    b.addProjection(same);
    b.addDraw(0, 0);
    b.addPair(0x200000, 640); // another image: a group of its own
    b.addProjection(a);
    b.addDraw(0, 0);

    InterpolationFrame frame;
    const uint32_t slot = 0;
    frame.set(queue.slots(), &slot, 1);
    ASSERT_EQ(frame.perspectiveGroups.size(), 3u);
    // An entry reads workload, pair, projection. The second one, {0, 1, 0}, comes from `same`,
    // added by a separate addCamera call with equal matrices, so equal matrices are enough to
    // join.
    EXPECT_EQ(frame.perspectiveGroups[0], (ProjectionGroup{{0, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(frame.perspectiveGroups[1], (ProjectionGroup{{0, 0, 1}}));
    EXPECT_EQ(frame.perspectiveGroups[2], (ProjectionGroup{{0, 2, 0}}));
    ASSERT_EQ(frame.orthographicGroups.size(), 1u);
    // set only collects the groups; valid becomes 1 in the tests that take a second frame and
    // match it.
    EXPECT_EQ(frame.valid, 0);
    EXPECT_EQ(frame.workloads, std::vector<uint32_t>{0});
    // Larger than the one workload set, because the list is indexed by queue slot and not by
    // position in `workloads`.
    ASSERT_EQ(frame.workloadMatches.size(), 4u);
}

TEST(InterpolationFrameSetTest, PairsThatBothUseDepthNeedTheSameDepthImage) {
    Queue queue;
    SceneBuilder b(queue[0]);
    const uint32_t camera = b.addCamera(identityMatrix(), perspective());
    for (uint32_t depth : {0x300000u, 0x380000u}) {
        b.addPair();
        b.pair().depthAddress = depth;
        // Both pairs use depth at first, so their different depth addresses keep them in separate
        // groups although the camera is shared.
        b.pair().depthWrite = 1;
        b.addProjection(camera);
        b.addDraw(0, 0);
    }
    InterpolationFrame frame;
    const uint32_t slot = 0;
    frame.set(queue.slots(), &slot, 1);
    EXPECT_EQ(frame.perspectiveGroups.size(), 2u);
    queue[0].fbPairs[1].depthWrite = 0; // the second pair no longer uses depth
    // Setting the same record again starts its groups afresh, so the count drops from 2 to 1
    // instead of growing.
    frame.set(queue.slots(), &slot, 1);
    EXPECT_EQ(frame.perspectiveGroups.size(), 1u);
}

TEST(InterpolationFrameSetTest, ExtraLightsReachPerspectiveProjectionsOncePerRecording) {
    Queue queue;
    SceneBuilder b(queue[0]);
    const uint32_t camera = b.addCamera(identityMatrix(), perspective());
    b.addProjection(camera);
    b.addProjection(camera, Projection::Orthographic);
    b.addDraw(0, 0);
    SceneLight light;
    light.pointRadius = 7.0f;
    queue[0].extraList = {light, light};
    InterpolationFrame frame;
    const uint32_t slot = 0;
    // A repeated workload is set again on every repeat: its lights must not pile up.
    for (int repeat = 0; repeat < 3; repeat++) frame.set(queue.slots(), &slot, 1);
    const FramebufferPair& pair = queue[0].fbPairs[0];
    // Two lights after three sets; appending on each set would have given six.
    EXPECT_EQ(pair.projections[0].lightCount, 2u);
    EXPECT_FLOAT_EQ(pair.projections[0].lights[1].pointRadius, 7.0f);
    // The orthographic projection uses the same camera but receives none of the extra lights.
    EXPECT_EQ(pair.projections[1].lightCount, 0u);
}

TEST(InterpolationFrameSetTest, FrameWithoutProjectionsStillMatchesIdGroupedTransforms) {
    Queue queue;
    FrameMatcher matcher;
    harness::FakeBufferUploader uploader;
    for (uint32_t slot = 0; slot < 2; slot++) {
        SceneBuilder b(queue[slot]);
        TransformGroup g = group(42);
        g.ordering = 0;
        const uint32_t gi = b.addGroup(g);
        b.addWorld(translation(slot * 1.0f, 0, 0), gi);
        b.addWorld(translation(slot * 5.0f, 0, 0), gi); // the same id again: never matched by id
    }
    matcher.take(queue, 0, uploader);
    matcher.take(queue, 1, uploader);
    const InterpolationFrame& frame = matcher.current();
    EXPECT_EQ(frame.perspectiveGroups.size(), 0u);
    // There is no projection or draw to match through, so the group id alone has to produce the
    // match.
    EXPECT_EQ(frame.valid, 1);
    const WorkloadMatch& m = frame.workloadMatches[1];
    EXPECT_EQ(m.worldRecords[1].matched, 1);
    EXPECT_EQ(m.worldRecords[1].previousIndex, 1u);
    EXPECT_EQ(m.worldRecords[2].matched, 0);
    // Pairs of id and transform index. Only the first transform with id 42 is listed, which is why
    // transform 2 stays unmatched above.
    EXPECT_EQ(queue[1].groupIdTransforms, (std::vector<std::pair<uint32_t, uint32_t>>{{42, 1}}));
}

TEST(InterpolationFrameMatchTest, AnIdZeroTransformStaysFresh) {
    Queue queue;
    FrameMatcher matcher;
    harness::FakeBufferUploader uploader;
    for (uint32_t slot = 0; slot < 2; slot++) {
        SceneBuilder b(queue[slot]);
        TransformGroup never = group(0);
        never.ordering = 1;
        const uint32_t gi = b.addGroup(never);
        const uint32_t camera = b.addCamera(identityMatrix(), perspective());
        b.addWorld(translation(slot * 1.0f, 0, 0), gi);
        b.addProjection(camera);
        b.addDraw(1, 1);
    }
    matcher.take(queue, 0, uploader);
    matcher.take(queue, 1, uploader);
    const WorkloadMatch& m = matcher.current().workloadMatches[1];
    // The camera still matches, so the unmatched world transform below is due to its id and not to
    // a frame that failed to match.
    EXPECT_EQ(m.viewProjRecords[1].matched, 1);
    EXPECT_EQ(m.worldRecords[1].matched, 0);
    EXPECT_EQ(m.worldRecords[1].decompose, 1);
    // The list holds the transform's index, 1, and not its id, 0.
    EXPECT_EQ(queue[1].neverInterpolatedTransforms, std::vector<uint32_t>{1});
}

TEST(InterpolationFrameMatchTest, VelocitiesAreUploadedForTheWorkloadsThatWroteThem) {
    Queue queue;
    FrameMatcher matcher;
    harness::FakeBufferUploader uploader;
    uploader.prepareDestinations = false;
    for (uint32_t slot = 0; slot < 2; slot++) {
        SceneBuilder b(queue[slot]);
        TransformGroup g = group(5);
        g.ordering = 0;
        g.vertices = 1;
        const uint32_t gi = b.addGroup(g);
        // Vertex 0 stands still and vertex 1 moves from y = 0 to y = 1. Explicit vertex velocities
        // are written only when some position changed, so one vertex has to move.
        b.addWorld(identityMatrix(), gi, {{0, 0, 0}, {1, slot * 1.0f, 0}});
    }
    matcher.take(queue, 0, uploader);
    // The first frame has nothing before it to match, so no velocities exist to upload.
    EXPECT_FALSE(matcher.uploadsSubmitted);
    matcher.take(queue, 1, uploader);
    EXPECT_TRUE(matcher.uploadsSubmitted);
    ASSERT_EQ(uploader.submissions.size(), 1u);
    const std::vector<BufferUpload>& list = uploader.submissions[0];
    ASSERT_EQ(list.size(), 1u);
    // The upload points into the workload's own vector, so that vector must not reallocate before
    // the data has been read.
    EXPECT_EQ(list[0].data, queue[1].drawData.velFloats.data());
    // Counted in floats, not bytes: 2 vertices of 3 components make 6, each 4 bytes wide.
    EXPECT_EQ(list[0].end, 6u);
    EXPECT_EQ(list[0].stride, 4u);
    EXPECT_EQ(list[0].flags, uint32_t(ostrel::RenderBufferFlag::FORMATTED));
    EXPECT_EQ(list[0].formats, std::vector<ostrel::RenderFormat>{ostrel::RenderFormat::R32_FLOAT});
    EXPECT_EQ(list[0].destination, &queue[1].uploadDestinations[VelFloatsSlot]);
    // Element 4 is vertex 1's y component (1 * 3 + 1), which moved by 1.
    EXPECT_FLOAT_EQ(queue[1].drawData.velFloats[4], 1.0f);
}

TEST(InterpolationFrameMatchTest, ARepeatedWorkloadReusesItsRecordAndKeepsTheHistory) {
    Queue queue;
    FrameMatcher matcher;
    harness::FakeBufferUploader uploader;
    for (uint32_t slot = 0; slot < 2; slot++) {
        SceneBuilder b(queue[slot]);
        const uint32_t camera = b.addCamera(translation(slot * 0.1f, 0, 0), perspective());
        b.addWorld(identityMatrix());
        b.addProjection(camera);
        b.addDraw(1, 1);
    }
    matcher.take(queue, 0, uploader);
    matcher.take(queue, 1, uploader);
    const uint32_t record = matcher.currentIndex;
    // Kept as an address, to show that the repeat leaves the same record in place as the previous
    // one.
    const InterpolationFrame* previous = &matcher.previous();
    // The last argument marks a repeat. Swapping here would make slot 1's own record the previous
    // one, and the movement since slot 0 would be lost.
    matcher.take(queue, 1, uploader, true);
    EXPECT_EQ(matcher.currentIndex, record);
    EXPECT_EQ(&matcher.previous(), previous);
    EXPECT_EQ(matcher.previous().workloads, std::vector<uint32_t>{0});
    EXPECT_EQ(matcher.current().workloadMatches[1].viewProjRecords[1].matched, 1);
    EXPECT_EQ(matcher.current().workloadMatches[1].previousWorkload, 0u);
    // A workload marked as a repeat that the record was not built from swaps as usual.
    matcher.take(queue, 0, uploader, true);
    EXPECT_NE(matcher.currentIndex, record);
}

TEST(InterpolationFrameTest, AnyWorkloadFlagged) {
    Queue queue;
    InterpolationFrame frame;
    EXPECT_FALSE(frame.anyWorkloadFlagged(queue.slots()));
    // Two slots, with the flag later raised on the second, so a check that stopped at the first
    // would miss it.
    const uint32_t slots[] = {1, 2};
    frame.set(queue.slots(), slots, 2);
    EXPECT_FALSE(frame.anyWorkloadFlagged(queue.slots()));
    queue[2].submittedFlag = 1;
    EXPECT_TRUE(frame.anyWorkloadFlagged(queue.slots()));
}

TEST(InterpolationFrameTest, SlotsOutsideTheQueueAreSkipped) {
    Queue queue;
    InterpolationFrame frames[2];
    harness::FakeBufferUploader uploader;
    const uint32_t slots[] = {7};
    frames[0].set(queue.slots(), slots, 1);
    frames[1].set(queue.slots(), slots, 1);
    // All three start as true, so the test passes only if match writes false to each, even with no
    // workload to process.
    bool uploaded = true, tiles = true, lookAts = true;
    frames[1].match(nullptr, queue.slots(), frames[0], uploader, uploaded, tiles, lookAts);
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(tiles);
    EXPECT_FALSE(lookAts);
}

} // namespace
