/*
 * Checks how a Workload turns its CPU-side lists into upload ranges, submissions and output
 * buffers, and how LightEstimate reduces many lights to one scene light. A fake device and a fake
 * uploader record what they are asked for, so the tests compare sizes, flags and pointers without
 * a GPU. The upload tests keep one order: fill the lists, set the range ends, submit, then mark
 * the ranges clean, so that the next submission begins where the last one ended. The output tests
 * depend on the vertex and index counts instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "harness/fake_buffer_uploader.h"
#include "harness/fake_render_device.h"
#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;
using Format = ostrel::RenderFormat;

// A workload with two vertices, one triangle, one draw and a vertex-modify command.
void fill(Workload& workload) {
    // Reset is not just a clearing: it leaves default entries such as an identity world transform
    // and a neutral viewport. The transform pushed at the end is therefore the second one, and the
    // expected counts below include the defaults.
    workload.reset();
    DrawData& d = workload.drawData;
    d.posFloats = {1, 2, 3, 4, 5, 6};
    d.velFloats = {0, 0, 0, 0, 0, 0};
    d.tcFloats = {0, 1, 2, 3};
    d.tcVelFloats = {0, 0, 0, 0};
    d.normColBytes = {1, 2, 3, 4, 5, 6, 7, 8};
    d.viewProjIndices = {0, 0};
    d.worldIndices = {0, 0};
    d.fogIndices = {0, 0};
    d.lightIndices = {0, 0};
    d.lightCounts = {0, 0};
    d.lookAtIndices = {0, 0};
    d.faceIndices = {0, 1, 1};
    d.modifyPos = {{3, 99}};
    // From here on only the element counts matter to the tests, so the entries keep their default
    // contents.
    d.rdpParams.resize(1);
    d.renderParams.resize(1);
    d.rdpTiles.resize(2);
    d.fogs.resize(1);
    d.lights.resize(3);
    d.lookAts.resize(1);
    d.rawPosFloats.resize(12);
    d.rawTcFloats.resize(6);
    d.rawColFloats.resize(12);
    d.worldTransforms.push_back(identityMatrix());
}

// An end counts strides, not vertices or bytes: two vertices give 6 position floats and 8 normal
// and colour bytes.
TEST(WorkloadUploads, RangeEndsCountElementsInStrideUnits) {
    Workload workload;
    fill(workload);
    workload.setUploadRangeEnds();
    EXPECT_EQ(workload.uploadRanges[PosFloatsSlot].end, 6u);
    EXPECT_EQ(workload.uploadRanges[NormColBytesSlot].end, 8u);
    EXPECT_EQ(workload.uploadRanges[FaceIndicesSlot].end, 3u);
    EXPECT_EQ(workload.uploadRanges[ModifyPosSlot].end, 2u); // two words per command
    // One identity from the reset and one pushed by fill.
    EXPECT_EQ(workload.uploadRanges[WorldTransformsSlot].end, 2u);
    EXPECT_EQ(workload.uploadRanges[ViewportsSlot].end, 1u); // the neutral viewport
    EXPECT_EQ(workload.uploadRanges[RawColFloatsSlot].end, 12u);
    // Marking clean moves each begin up to its end. An empty range then means that nothing waits
    // to be uploaded.
    workload.markUploadRangesClean();
    for (const UploadRange& range : workload.uploadRanges) EXPECT_EQ(range.begin, range.end);
}

// Pins the order, layout and target of the main upload list. Ray tracing may change one thing
// only, the flags of the face indices: 70 instead of 6, which is the extra bit 64.
TEST(WorkloadUploads, MainListHasTheTwentyThreeEntries) {
    for (bool rayTracing : {false, true}) {
        harness::FakeRenderDevice device;
        device.capabilities.raytracing = rayTracing;
        harness::FakeBufferUploader uploader;
        // The list itself is under test here, so the uploader is told not to prepare the
        // destination buffers.
        uploader.prepareDestinations = false;
        Workload workload;
        fill(workload);
        workload.setUploadRangeEnds();
        workload.submitUploads(&device, uploader);
        ASSERT_EQ(uploader.submissions.size(), 1u);
        const std::vector<BufferUpload>& list = uploader.submissions[0];
        // The loop below indexes 23 entries, so a shorter list has to end the test before it.
        ASSERT_EQ(list.size(), 23u);

        // The destination is an index into uploadDestinations and not the place in the list. The
        // two agree up to entry 13, then part: entry 14 goes to destination 16, because 14 and 15
        // are not in this list. Neither are 18 and 23 to 26.
        struct Expected {
            const void* data;
            uint64_t stride;
            uint32_t flags;
            std::vector<Format> formats;
            uint32_t destination;
            uint64_t end;
        };
        // Submissions hold pointers into these vectors rather than copies. The lists must not grow
        // between the submission and this comparison, or a reallocation would change the
        // addresses.
        const DrawData& d = workload.drawData;
        const std::vector<Format> r32f{Format::R32_FLOAT}, r16u{Format::R16_UINT};
        const Expected expected[23] = {
            {d.posFloats.data(), 4, 16, r32f, 0, 6},
            {d.velFloats.data(), 4, 16, r32f, 1, 6},
            {d.tcFloats.data(), 4, 16, r32f, 2, 4},
            {d.tcVelFloats.data(), 4, 16, r32f, 3, 4},
            {d.normColBytes.data(), 1, 20, {Format::R8_UINT, Format::R8_SINT}, 4, 8},
            {d.viewProjIndices.data(), 2, 20, r16u, 5, 2},
            {d.worldIndices.data(), 2, 20, r16u, 6, 2},
            {d.fogIndices.data(), 2, 20, r16u, 7, 2},
            {d.lightIndices.data(), 2, 20, r16u, 8, 2},
            {d.lightCounts.data(), 1, 20, {Format::R8_UINT}, 9, 2},
            {d.lookAtIndices.data(), 2, 20, r16u, 10, 2},
            {d.faceIndices.data(), 4, rayTracing ? 70u : 6u, {}, 11, 3},
            {d.modifyPos.data(), 4, 16, {Format::R32_UINT}, 12, 2},
            {d.rdpParams.data(), 144, 4, {}, 13, 1},
            {d.renderParams.data(), 20, 4, {}, 16, 1},
            {d.rdpTiles.data(), 64, 4, {}, 17, 2},
            {d.viewports.data(), 32, 4, {}, 19, 1},
            {d.fogs.data(), 8, 4, {}, 20, 1},
            {d.lights.data(), 48, 4, {}, 21, 3},
            {d.lookAts.data(), 32, 4, {}, 22, 1},
            {d.rawPosFloats.data(), 4, 1, {}, 27, 12},
            {d.rawTcFloats.data(), 4, 1, {}, 28, 6},
            {d.rawColFloats.data(), 4, 1, {}, 29, 12},
        };
        for (uint32_t i = 0; i < 23; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i].data, expected[i].data);
            EXPECT_EQ(list[i].stride, expected[i].stride);
            EXPECT_EQ(list[i].flags, expected[i].flags);
            EXPECT_EQ(list[i].formats, expected[i].formats);
            EXPECT_EQ(list[i].destination, &workload.uploadDestinations[expected[i].destination]);
            // Nothing was uploaded since the reset, so each range still begins at zero.
            EXPECT_EQ(list[i].begin, 0u);
            EXPECT_EQ(list[i].end, expected[i].end);
        }
    }
}

// Follows the position list through two submissions. The first covers elements 0 to 6; after three
// more floats are appended, the second must cover 6 to 9 and reuse the buffers it already has.
TEST(WorkloadUploads, ASecondSubmissionUploadsOnlyWhatWasAppended) {
    harness::FakeRenderDevice device;
    harness::FakeBufferUploader uploader;
    Workload workload;
    fill(workload);
    workload.setUploadRangeEnds();
    workload.submitUploads(&device, uploader);
    const size_t created = device.bufferCreations.size();
    EXPECT_EQ(created, 2u * 23u); // every destination once: upload and default buffers
    // Without this step the begin would stay at 0 and the second submission would send all nine
    // floats again.
    workload.markUploadRangesClean();

    workload.drawData.posFloats.insert(workload.drawData.posFloats.end(), {7, 8, 9});
    // The append does not move the range by itself; the end goes from 6 to 9 here. Submitting
    // again also picks up the vector's new address if the insert reallocated it.
    workload.setUploadRangeEnds();
    workload.submitUploads(&device, uploader);
    const BufferUpload& positions = uploader.submissions[1][0];
    EXPECT_EQ(positions.begin, 6u);
    EXPECT_EQ(positions.end, 9u);
    EXPECT_EQ(device.bufferCreations.size(), created); // 36 bytes still fit in 256
    auto* upload = static_cast<harness::FakeBuffer*>(workload.uploadDestinations[0].uploadBuffer.get());
    // Elements 0 to 5 come from the first submission and 6 to 8 from the second. Checking both the
    // first and the last value shows that the partial upload landed behind the old data without
    // disturbing it.
    float copied[9];
    std::memcpy(copied, upload->memory.data(), sizeof(copied));
    EXPECT_EQ(copied[8], 9.0f);
    EXPECT_EQ(copied[0], 1.0f);
    // The formatted views of each destination.
    EXPECT_EQ(static_cast<harness::FakeBuffer*>(workload.uploadDestinations[4].buffer.get())->viewFormats,
              (std::vector<Format>{Format::R8_UINT, Format::R8_SINT}));
}

// The transforms travel in a submission of their own, view-projection first although its
// destination, 24, is the higher one. The null device will do because the uploader prepares no
// buffers here.
TEST(WorkloadUploads, TransformListGoesToItsOwnDestinations) {
    harness::FakeBufferUploader uploader;
    uploader.prepareDestinations = false;
    Workload workload;
    fill(workload);
    workload.setUploadRangeEnds();
    workload.submitTransformUploads(nullptr, uploader);
    ASSERT_EQ(uploader.submissions.at(0).size(), 2u);
    const BufferUpload& viewProj = uploader.submissions[0][0];
    const BufferUpload& world = uploader.submissions[0][1];
    EXPECT_EQ(viewProj.destination, &workload.uploadDestinations[24]);
    EXPECT_EQ(world.destination, &workload.uploadDestinations[23]);
    // Sixteen floats of four bytes, one 4x4 matrix per element.
    EXPECT_EQ(viewProj.stride, 64u);
    EXPECT_EQ(world.flags, 4u);
    EXPECT_EQ(world.end, 2u);
    EXPECT_EQ(world.data, workload.drawData.worldTransforms.data());
}

// With no vertices and no indices the buffers must still exist, so that they can be bound. The
// rounding shown in the next test would give 0 bytes for an empty count (0 + 255 rounded down to a
// multiple of 256), so 256 is a lower bound of its own.
TEST(WorkloadOutputs, BuffersExistEvenWithoutVerticesOrIndices) {
    harness::FakeRenderDevice device;
    Workload workload;
    workload.reset();
    workload.ensureOutputBuffers(&device);
    for (uint32_t i = 0; i < Workload::OutputBufferCount; i++) {
        ASSERT_NE(workload.outputBuffers[i].buffer, nullptr) << i;
        EXPECT_EQ(workload.outputBuffers[i].size, 256u);
    }
    // Indexed by creation order, which is the order of the output buffers. These are the flags
    // without ray tracing.
    const uint32_t flags[] = {0x205, 0x205, 0x205, 0x204, 0x204, 0x204, 0x206};
    for (uint32_t i = 0; i < 7; i++) {
        EXPECT_EQ(device.bufferCreations[i].flags, flags[i]) << i;
        EXPECT_EQ(device.bufferCreations[i].heapType, ostrel::RenderHeapType::DEFAULT);
    }
    // Nothing grows until a count needs it.
    workload.ensureOutputBuffers(&device);
    EXPECT_EQ(device.bufferCreations.size(), 7u);
}

// The vertex count is taken from the size of worldIndices and the index count from indexCount, so
// these two alone drive the growth.
TEST(WorkloadOutputs, GrowWithTheVertexAndIndexCounts) {
    harness::FakeRenderDevice device;
    device.capabilities.raytracing = true;
    Workload workload;
    workload.reset();
    workload.drawData.worldIndices.resize(100);
    workload.indexCount = 300;
    // A nonzero marker on a buffer that is about to be replaced: it has to fall back to 0, since
    // the new buffer holds none of the old contents.
    workload.outputBuffers[Workload::ScreenTc].marker = 40;
    workload.ensureOutputBuffers(&device);
    // 100 vertices × 16 bytes × 1.5 = 2400, +255 rounded down: 2560.
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenPos].size, 2560u);
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenTc].size, 1280u); // 8-byte elements: 1200 + 255 -> 1280
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenTc].marker, 0u);
    EXPECT_EQ(workload.outputBuffers[Workload::Index].size, 2048u); // 1200 × 1.5 + 255 = 2055 -> 2048
    // Ray tracing adds the same bit, 0x40, that it adds to the face indices in the upload list.
    EXPECT_EQ(device.bufferCreations[Workload::WorldPos].flags, 0x244u);

    workload.clearWorldOutputMarkers();
    // Set between two calls of the world clear to show that it leaves the screen markers alone;
    // the screen clear then takes this one to 0.
    workload.outputBuffers[Workload::ScreenPos].marker = 16;
    workload.clearWorldOutputMarkers();
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenPos].marker, 16u);
    workload.clearScreenOutputMarkers();
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenPos].marker, 0u);
}

// Directions are signed bytes, with 127 as the full length along an axis. A nonzero point value
// marks a light that addDirectionalLight must skip.
RSPLightSource light(uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t point = 0) {
    RSPLightSource source;
    source.pointLight = point;
    source.r = r, source.g = g, source.b = b;
    source.x = x, source.y = y, source.z = z;
    return source;
}

// A black light still opens a sum, but one of weight zero, which must not win. The scene light
// then falls back to a fixed direction and colour.
TEST(LightEstimate, SceneLightDefaultsWithoutADirectionalSum) {
    LightEstimate estimate;
    estimate.addDirectionalLight(light(0, 0, 0, 127, 0, 0), false);         // zero weight
    estimate.addDirectionalLight(light(255, 255, 255, 0, 127, 0, 1), true); // a point light, skipped
    EXPECT_EQ(estimate.directionalSums.size(), 1u);
    const SceneLight scene = estimate.buildSceneLight(2.0f, 1000.0f);
    EXPECT_EQ(scene.direction, (float3{0.5f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(scene.diffuseColor.x, 1.6f);
    EXPECT_FLOAT_EQ(scene.diffuseColor.y, 1.4f);
    EXPECT_FLOAT_EQ(scene.diffuseColor.z, 1.2f);
    EXPECT_FLOAT_EQ(scene.specularColor.x, 0.8f);
    // The direction is stored unnormalised, while the position is the normalised direction times
    // the distance: (0.5, 1, 0) has length sqrt(1.25), so y is 1000 / 1.118, about 894.4.
    EXPECT_NEAR(scene.position.y, 1000.0f / std::sqrt(1.25f), 1e-3f);
    // The float nearest to 1e11, written out so that the comparison can be exact.
    EXPECT_EQ(scene.attenuationRadius, 99999997952.0f);
    EXPECT_FLOAT_EQ(scene.pointRadius, 10.0f);
    EXPECT_EQ(scene.factors[0], 1.0f);
    EXPECT_EQ(scene.values[1], 1.0f);
    EXPECT_EQ(scene.words[0], 0u);
    EXPECT_EQ(scene.words[1], 1u);
}

// Two full red lights along y add up to weight 2 in one sum and beat the single blue one along x.
// The colour comes from the winner alone: blue stays 0, and red is 1.0 rather than 2.0.
TEST(LightEstimate, HeaviestSumWinsAndEqualDirectionsShareOne) {
    LightEstimate estimate;
    estimate.addDirectionalLight(light(255, 0, 0, 0, 127, 0), false);
    estimate.addDirectionalLight(light(0, 0, 255, 127, 0, 0), false);
    estimate.addDirectionalLight(light(255, 0, 0, 0, 127, 0), false); // same direction: same sum
    ASSERT_EQ(estimate.directionalSums.size(), 2u);
    EXPECT_FLOAT_EQ(estimate.directionalSums[0].weight, 2.0f);
    const SceneLight scene = estimate.buildSceneLight(1.0f, 10.0f);
    EXPECT_EQ(scene.direction, (float3{0.0f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(scene.diffuseColor.x, 1.0f);
    EXPECT_FLOAT_EQ(scene.diffuseColor.z, 0.0f);
    EXPECT_FLOAT_EQ(scene.position.y, 10.0f);

    estimate.addAmbientLight(light(51, 102, 255, 0, 0, 0));
    EXPECT_EQ(estimate.ambientCount, 1u);
    // Colour bytes are scaled by 1/255, so 102 becomes 0.4.
    EXPECT_FLOAT_EQ(estimate.ambientSum.y, 0.4f);
    estimate.clear();
    EXPECT_TRUE(estimate.directionalSums.empty());
    EXPECT_EQ(estimate.ambientCount, 0u);
}

} // namespace
