// The vertex passes of a workload: which vertices each pass takes, what the sets bind and what
// gets recorded, on the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harness/fake_render_device.h"
#include "lumo/draw_descriptor_sets.h"

namespace {

using namespace Lumo;

// Records the compute calls of the passes; every other call is unexpected here.
class RecordingList final : public ostrel::RenderCommandList {
public:
    // One dispatch together with the pipeline and push constants in force when it was issued. The
    // bytes are copied, so a later push does not change an earlier record.
    struct Dispatch {
        const ostrel::RenderPipeline* pipeline;
        uint32_t groups;
        std::vector<uint8_t> pushConstants;
    };
    std::vector<Dispatch> dispatches;
    // Counts calls to barriers, not the single barriers in them, which is enough to tell whether a
    // step recorded anything.
    uint32_t barrierCalls = 0;

    void barriers(ostrel::RenderBarrierStages, const ostrel::RenderBufferBarrier*, uint32_t,
                  const ostrel::RenderTextureBarrier*, uint32_t) override {
        barrierCalls++;
    }
    // Pipeline and push constants are sticky state, as on a real command list: they stay current
    // until replaced, and each dispatch takes a snapshot of them.
    void setPipeline(const ostrel::RenderPipeline* p) override { pipeline = p; }
    // Sixteen bytes are copied whatever the unnamed arguments say, so a pass must hand over a
    // block with at least that many readable bytes.
    void setComputePushConstants(uint32_t, const void* data, uint32_t, uint32_t) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        push.assign(bytes, bytes + 16);
    }
    // The passes are one-dimensional, so only x carries the amount of work. The pipeline and
    // constants must have been set before this call to appear in the record.
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        EXPECT_EQ(y, 1u);
        EXPECT_EQ(z, 1u);
        dispatches.push_back({pipeline, x, push});
    }
    void setComputePipelineLayout(const ostrel::RenderPipelineLayout*) override {}
    // The set itself is not kept, only its index is checked; what a set binds is read from the
    // fake descriptor sets instead.
    void setComputeDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t setIndex) override { EXPECT_EQ(setIndex, 0u); }

    void begin() override {}
    void end() override {}
    void traceRays(uint32_t, uint32_t, uint32_t, ostrel::RenderBufferReference,
                   const ostrel::RenderShaderBindingGroupsInfo&) override {
        // ADD_FAILURE marks the test as failed without stopping it, so a stray call is reported
        // and the remaining checks still run.
        ADD_FAILURE();
    }
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override { ADD_FAILURE(); }
    void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override { ADD_FAILURE(); }
    void setGraphicsPipelineLayout(const ostrel::RenderPipelineLayout*) override { ADD_FAILURE(); }
    void setGraphicsPushConstants(uint32_t, const void*, uint32_t, uint32_t) override { ADD_FAILURE(); }
    void setGraphicsDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override { ADD_FAILURE(); }
    void setGraphicsRootDescriptor(ostrel::RenderBufferReference, uint32_t) override { ADD_FAILURE(); }
    void setRaytracingPipelineLayout(const ostrel::RenderPipelineLayout*) override { ADD_FAILURE(); }
    void setRaytracingPushConstants(uint32_t, const void*, uint32_t, uint32_t) override { ADD_FAILURE(); }
    void setRaytracingDescriptorSet(ostrel::RenderDescriptorSet*, uint32_t) override { ADD_FAILURE(); }
    void setIndexBuffer(const ostrel::RenderIndexBufferView*) override { ADD_FAILURE(); }
    void setVertexBuffers(uint32_t, const ostrel::RenderVertexBufferView*, uint32_t,
                          const ostrel::RenderInputSlot*) override {
        ADD_FAILURE();
    }
    void setViewports(const ostrel::RenderViewport*, uint32_t) override { ADD_FAILURE(); }
    void setScissors(const ostrel::RenderRect*, uint32_t) override { ADD_FAILURE(); }
    void setFramebuffer(const ostrel::RenderFramebuffer*) override { ADD_FAILURE(); }
    void setDepthBias(float, float, float) override { ADD_FAILURE(); }
    void clearColor(uint32_t, const float[4], const ostrel::RenderRect*, uint32_t) override { ADD_FAILURE(); }
    void clearDepthStencil(bool, bool, float, uint32_t, const ostrel::RenderRect*, uint32_t) override { ADD_FAILURE(); }
    void copyBufferRegion(ostrel::RenderBufferReference, ostrel::RenderBufferReference, uint64_t) override {
        ADD_FAILURE();
    }
    void copyTextureRegion(const ostrel::RenderTextureCopyLocation&, const ostrel::RenderTextureCopyLocation&, uint32_t,
                           uint32_t, uint32_t, const ostrel::RenderBox*) override {
        ADD_FAILURE();
    }
    void copyBuffer(const ostrel::RenderBuffer*, const ostrel::RenderBuffer*) override { ADD_FAILURE(); }
    void copyTexture(const ostrel::RenderTexture*, const ostrel::RenderTexture*) override { ADD_FAILURE(); }
    void resolveTexture(const ostrel::RenderTexture*, const ostrel::RenderTexture*) override { ADD_FAILURE(); }
    void resolveTextureRegion(const ostrel::RenderTexture*, uint32_t, uint32_t, const ostrel::RenderTexture*,
                              const ostrel::RenderRect*, ostrel::RenderResolveMode) override {
        ADD_FAILURE();
    }
    void buildBottomLevelAS(const ostrel::RenderAccelerationStructure*, ostrel::RenderBufferReference,
                            const ostrel::RenderBottomLevelASBuildInfo&) override {
        ADD_FAILURE();
    }
    void buildTopLevelAS(const ostrel::RenderAccelerationStructure*, ostrel::RenderBufferReference,
                         ostrel::RenderBufferReference, const ostrel::RenderTopLevelASBuildInfo&) override {
        ADD_FAILURE();
    }
    void discardTexture(const ostrel::RenderTexture*) override { ADD_FAILURE(); }
    void resetQueryPool(const ostrel::RenderQueryPool*, uint32_t, uint32_t) override { ADD_FAILURE(); }
    void writeTimestamp(const ostrel::RenderQueryPool*, uint32_t) override { ADD_FAILURE(); }

private:
    // A borrowed pointer, null until the first setPipeline. Tests compare it by identity with the
    // pipelines of the shader library.
    const ostrel::RenderPipeline* pipeline = nullptr;
    std::vector<uint8_t> push;
};

using FakeInterface = harness::FakeRenderInterface;

class DrawDescriptorSetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        library.setupCommonShaders(renderInterface, device);
        ostrel::RenderBufferDesc desc;
        // At sixteen bytes a vertex, 4096 bytes hold 256 vertices, well above the 130 that the
        // longest test reaches.
        desc.size = 4096;
        for (UploadDestination& destination : workload.uploadDestinations) {
            destination.buffer = device.createBuffer(desc);
            destination.allocatedSize = 4096;
        }
        // The order of these two views matters: the first, unsigned, is expected in the colour
        // slot and the second, signed, in the normal slot. Colour bytes run from 0 to 255 while
        // normals need a sign.
        workload.uploadDestinations[4].views.push_back(
            workload.uploadDestinations[4].buffer->createBufferFormattedView(ostrel::RenderFormat::R8_UINT));
        workload.uploadDestinations[4].views.push_back(
            workload.uploadDestinations[4].buffer->createBufferFormattedView(ostrel::RenderFormat::R8_SINT));
        // The three outputs are bound as dstPos, dstTc and dstCol, in that order. Their markers
        // start untouched, so a first pass begins at vertex 0.
        for (uint32_t i = 0; i < 3; i++) {
            workload.outputBuffers[i].buffer = device.createBuffer(desc);
            workload.outputBuffers[i].size = 4096;
        }
    }
    // Only the world index list grows, because its length is what the passes take as the number of
    // vertices. The added entries are zero, and their values do not matter on a device that runs
    // no shader.
    void addVertices(uint32_t count) {
        workload.drawData.worldIndices.resize(workload.drawData.worldIndices.size() + count);
    }
    // Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
    // trouble. The dispatch must have been recorded after a push, or there are no bytes to read.
    RSPProcessCB pushedProcess(const RecordingList::Dispatch& dispatch) const {
        RSPProcessCB cb;
        std::memcpy(&cb, dispatch.pushConstants.data(), sizeof(cb));
        return cb;
    }

    // Members are destroyed in reverse order, so the workload releases its buffers before the
    // device that created them goes away.
    harness::FakeRenderDevice device;
    FakeInterface renderInterface;
    ShaderLibrary library{false, false};
    Workload workload;
};

// The steps share one workload and one set object, so each builds on the vertices already
// processed. After 64 vertices, adding 65 gives a pass that starts at 64 and needs two groups,
// since 65 is one more than a group holds. The last step starts at 129 and takes one group for a
// single vertex.
TEST_F(DrawDescriptorSetsTest, EachPassTakesOnlyTheNewVerticesInGroupsOf64) {
    DrawDescriptorSets sets(device);
    struct Step {
        uint32_t added;
        uint32_t expectedStart, expectedGroups; // groups 0: no pass
    } steps[] = {{64, 0, 1}, {65, 64, 2}, {0, 129, 0}, {1, 129, 1}};
    for (const Step& step : steps) {
        addVertices(step.added);
        sets.update(workload, 0.25f, 0.75f);
        // A new list for each step keeps the dispatches of earlier steps out of the count.
        RecordingList list;
        sets.recordPasses(list, library, workload);
        // A step without new vertices must leave the list untouched, barriers included, and not
        // record a dispatch of zero groups.
        if (step.expectedGroups == 0) {
            EXPECT_TRUE(list.dispatches.empty()) << "nothing new, no pass";
            EXPECT_EQ(list.barrierCalls, 0u);
            continue;
        }
        ASSERT_EQ(list.dispatches.size(), 1u);
        EXPECT_EQ(list.dispatches[0].pipeline, library.rspProcess.pipeline.get());
        EXPECT_EQ(list.dispatches[0].groups, step.expectedGroups);
        const RSPProcessCB cb = pushedProcess(list.dispatches[0]);
        EXPECT_EQ(cb.vertexStart, step.expectedStart);
        EXPECT_EQ(cb.vertexCount, step.added);
        // The two weights given to update reach the shader unchanged through the push constants.
        EXPECT_FLOAT_EQ(cb.prevFrameWeight, 0.25f);
        EXPECT_FLOAT_EQ(cb.curFrameWeight, 0.75f);
    }
    // Markers count bytes, not vertices: 130 vertices give 2080 bytes of positions and of colours,
    // but 1040 of texture coordinates at eight bytes each.
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenPos].marker, 130u * 16);
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenTc].marker, 130u * 8);
    EXPECT_EQ(workload.outputBuffers[Workload::ScreenCol].marker, 130u * 16);
}

TEST_F(DrawDescriptorSetsTest, AMarkerPastTheVerticesProcessesNothing) {
    DrawDescriptorSets sets(device);
    addVertices(3);
    // The marker claims ten processed vertices where three exist. An unsigned 3 - 10 would wrap to
    // 4294967289, so the difference has to be held at zero.
    workload.outputBuffers[Workload::ScreenPos].marker = 10 * 16;
    sets.update(workload, 0, 1);
    RecordingList list;
    sets.recordPasses(list, library, workload);
    EXPECT_TRUE(list.dispatches.empty());
}

TEST_F(DrawDescriptorSetsTest, ModificationsGetTheirOwnPassAfterTheProcessing) {
    DrawDescriptorSets sets(device);
    // Modifications are counted apart from vertices, so they need a pass even when nothing is to
    // be processed. 65 entries again round up to two groups.
    workload.drawData.modifyPos.resize(65);
    sets.update(workload, 0, 1);
    RecordingList list;
    sets.recordPasses(list, library, workload);
    ASSERT_EQ(list.dispatches.size(), 1u) << "no vertices: only the modify pass";
    EXPECT_EQ(list.dispatches[0].pipeline, library.rspModify.pipeline.get());
    EXPECT_EQ(list.dispatches[0].groups, 2u);
    uint32_t count = 0;
    // The count is the first word of the modify constants; the bytes after it are not looked at.
    std::memcpy(&count, list.dispatches[0].pushConstants.data(), 4);
    EXPECT_EQ(count, 65u);
}

TEST_F(DrawDescriptorSetsTest, TheSetsBindTheWorkloadsBuffersInTheirSlots) {
    DrawDescriptorSets sets(device);
    addVertices(2);
    sets.update(workload, 0, 1);
    // The cast is unchecked and holds because the fake device made the set. lastWrite then gives
    // the most recent binding of a slot, or null for a slot never written.
    const auto* process = static_cast<const harness::FakeDescriptorSet*>(sets.processSet.get());
    const UploadDestination* d = workload.uploadDestinations;
    // The twelve formatted inputs; the colour and normal bytes share one buffer with two views.
    const struct {
        uint32_t index;
        uint32_t destination;
    } formatted[] = {{sets.processSet.srcPos, 0},
                     {sets.processSet.srcVel, 1},
                     {sets.processSet.srcTc, 2},
                     {sets.processSet.srcTcVel, 3},
                     {sets.processSet.srcCol, 4},
                     {sets.processSet.srcNorm, 4},
                     {sets.processSet.srcViewProjIndices, 5},
                     {sets.processSet.srcWorldIndices, 6},
                     {sets.processSet.srcFogIndices, 7},
                     {sets.processSet.srcLightIndices, 8},
                     {sets.processSet.srcLightCounts, 9},
                     {sets.processSet.srcLookAtIndices, 10}};
    for (const auto& f : formatted) {
        const harness::DescriptorWrite* write = process->lastWrite(f.index);
        // Stops the test on an unwritten slot, since the next line would dereference a null
        // pointer.
        ASSERT_NE(write, nullptr) << f.index;
        EXPECT_EQ(write->object, d[f.destination].buffer.get()) << f.index;
    }
    // Both slots bind the same buffer, so the loop above cannot tell them apart. Only the view
    // shows whether colour and normal were swapped.
    EXPECT_EQ(process->lastWrite(sets.processSet.srcCol)->formattedView, d[4].views[0].get());
    EXPECT_EQ(process->lastWrite(sets.processSet.srcNorm)->formattedView, d[4].views[1].get());
    const struct {
        uint32_t index;
        const ostrel::RenderBuffer* buffer;
        // Bytes from one element to the next, which must match what the shader reads: a 4x4 matrix
        // of floats takes 64. The two matrix rows of this table cross over, view-projection using
        // destination 24 and world 23.
        uint32_t stride;
    } structured[] = {{sets.processSet.rspViewportVector, d[19].buffer.get(), 32},
                      {sets.processSet.rspFogVector, d[20].buffer.get(), 8},
                      {sets.processSet.rspLightVector, d[21].buffer.get(), 48},
                      {sets.processSet.rspLookAtVector, d[22].buffer.get(), 32},
                      {sets.processSet.viewProjTransforms, d[24].buffer.get(), 64},
                      {sets.processSet.worldTransforms, d[23].buffer.get(), 64},
                      {sets.processSet.dstPos, workload.outputBuffers[0].buffer.get(), 16},
                      {sets.processSet.dstTc, workload.outputBuffers[1].buffer.get(), 8},
                      {sets.processSet.dstCol, workload.outputBuffers[2].buffer.get(), 16}};
    for (const auto& s : structured) {
        const harness::DescriptorWrite* write = process->lastWrite(s.index);
        ASSERT_NE(write, nullptr) << s.index;
        EXPECT_EQ(write->object, s.buffer) << s.index;
        ASSERT_TRUE(write->structuredView.has_value());
        EXPECT_EQ(write->structuredView->structureByteStride, s.stride) << s.index;
    }
    // The modify set writes to the very buffer that the process set binds as dstPos, so a
    // modification overwrites a position the earlier pass produced. Recorded the other way round,
    // processing would overwrite the modification.
    const auto* modify = static_cast<const harness::FakeDescriptorSet*>(sets.modifySet.get());
    EXPECT_EQ(modify->lastWrite(sets.modifySet.srcModifyPos)->object, d[12].buffer.get());
    EXPECT_EQ(modify->lastWrite(sets.modifySet.screenPos)->object, workload.outputBuffers[0].buffer.get());
}

} // namespace
