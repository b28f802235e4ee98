// The command list's recording, checked through a fake native list: which calls it makes, in
// which order, and what it tracks on the resources.
#include <gtest/gtest.h>

#include "d3d12_backend.h"
#include "fake_command_list.h"

namespace {

using namespace ostrel;
using Calls = std::vector<std::string>;

// Resources are only compared by address: no call reaches them.
ID3D12Resource* fakeResource(uintptr_t id) { return reinterpret_cast<ID3D12Resource*>(id * 0x100); }

// Lists under test record into a fake native list, and their queue has no device. It is therefore
// constructed as UNKNOWN and given its type afterwards, which suffices because a list looks at the
// queue's type when barriers are recorded.
class D3D12CommandListTest : public testing::Test {
protected:
    D3D12CommandListTest() : queue(nullptr, RenderCommandListType::UNKNOWN) {
        queue.type = RenderCommandListType::DIRECT;
    }

    // What begin() records is cleared, so a test's expected calls start with its own first one.
    // The barrierCalls are not cleared.
    std::unique_ptr<D3D12CommandList> makeList() {
        auto list = std::make_unique<D3D12CommandList>(&queue, &fake);
        list->begin();
        fake.calls.clear();
        return list;
    }

    // Gives each resource a distinct address, so a barrier can be matched to its resource. The
    // depth target gets four custom sample positions: (-2,2), (-1,1), (0,0) and (1,-1).
    void trackResources() {
        buffer.d3d = fakeResource(1);
        uavBuffer.d3d = fakeResource(2);
        uavBuffer.desc.flags = RenderBufferFlag::UNORDERED_ACCESS;
        for (int i = 0; i < 2; i++) {
            color[i].d3d = fakeResource(10 + i);
            color[i].desc.flags = RenderTextureFlag::RENDER_TARGET;
        }
        depth.d3d = fakeResource(20);
        depth.desc.flags = RenderTextureFlag::DEPTH_TARGET;
        depth.desc.multisampling.sampleCount = 4;
        depth.desc.multisampling.sampleLocationsEnabled = true;
        for (int i = 0; i < 4; i++) depth.desc.multisampling.sampleLocations[i] = {int8_t(i - 2), int8_t(2 - i)};
    }

    // Lists keep the addresses of the fake and the queue. They are locals of the tests, so they
    // are gone before these members are destroyed.
    FakeGraphicsCommandList fake;
    D3D12CommandQueue queue;
    D3D12Buffer buffer, uavBuffer;
    D3D12Texture color[2], depth;
};

TEST_F(D3D12CommandListTest, BuffersTransitionOnceAndUnorderedAccessBuffersGetUavBarriers) {
    trackResources();
    auto list = makeList();
    const RenderBufferBarrier barriers[] = {{&buffer, RenderBufferAccess::WRITE},
                                            {&uavBuffer, RenderBufferAccess::WRITE}};
    // The count of 1 passes the first entry alone; barriers + 1 further down picks the second. A
    // write at the copy stage means the COPY_DEST state.
    list->barriers(RenderBarrierStage::COPY, barriers, 1, nullptr, 0);
    ASSERT_EQ(fake.barrierCalls.size(), 1u);
    EXPECT_EQ(fake.barrierCalls[0][0].Transition.StateAfter, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(buffer.resourceStates, D3D12_RESOURCE_STATE_COPY_DEST);
    list->barriers(RenderBarrierStage::COPY, barriers, 1, nullptr, 0); // unchanged: nothing
    EXPECT_EQ(fake.barrierCalls.size(), 1u);
    list->barriers(RenderBarrierStage::COMPUTE, barriers + 1, 1, nullptr, 0);
    // The first of the two calls moves the buffer into the unordered access state. This one finds
    // the state unchanged, yet the two writes still need ordering, so a UAV barrier is recorded
    // instead of nothing.
    list->barriers(RenderBarrierStage::COMPUTE, barriers + 1, 1, nullptr, 0);
    // One barrier call from the copy stage, then the transition and the UAV barrier, at indices 1
    // and 2.
    ASSERT_EQ(fake.barrierCalls.size(), 3u);
    EXPECT_EQ(fake.barrierCalls[1][0].Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
    EXPECT_EQ(fake.barrierCalls[2][0].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    EXPECT_EQ(fake.barrierCalls[2][0].UAV.pResource, uavBuffer.d3d);
}

TEST_F(D3D12CommandListTest, CopyQueueListsOnlyTrackStates) {
    trackResources();
    queue.type = RenderCommandListType::COPY;
    auto list = makeList();
    const RenderTextureBarrier toCopy[] = {{&color[0], RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 1);
    // Nothing reaches the native list, but the state and layout on the texture move on as if it
    // had.
    EXPECT_TRUE(fake.barrierCalls.empty());
    EXPECT_EQ(color[0].resourceStates, D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_EQ(color[0].layout, RenderTextureLayout::COPY_DEST);

    // The list reads its queue's type at each call, so the same list now behaves as a direct one.
    queue.type = RenderCommandListType::DIRECT;
    const RenderTextureBarrier toRead[] = {{&color[0], RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStage::ALL, nullptr, 0, toRead, 1);
    ASSERT_EQ(fake.barrierCalls.size(), 1u);
    // The state before comes from what was tracked on the copy queue; had that been skipped, this
    // transition would start from the wrong state.
    EXPECT_EQ(fake.barrierCalls[0][0].Transition.StateBefore, D3D12_RESOURCE_STATE_COPY_DEST);
    // The pixel (0x80) and non-pixel (0x40) shader resource states together, since the stage is
    // ALL.
    EXPECT_EQ(uint32_t(fake.barrierCalls[0][0].Transition.StateAfter), 0xC0u);
}

// D3D12 needs a depth target's custom sample positions to be set while it is transitioned, because
// the contents may be resolved or decompressed by them.
TEST_F(D3D12CommandListTest, CustomSampleDepthTransitionsFirstUnderItsPositions) {
    trackResources();
    auto list = makeList();
    const RenderTextureBarrier barriers[] = {{&color[0], RenderTextureLayout::COLOR_WRITE},
                                             {&depth, RenderTextureLayout::DEPTH_WRITE},
                                             {&color[1], RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 3);
    // The depth target is second in the array but goes first, alone, between setting its four
    // positions and resetting them with 0. Both colour targets then share one call under default
    // positions.
    EXPECT_EQ(fake.calls,
              (Calls{"SetSamplePositions(4)", "ResourceBarrier(1)", "SetSamplePositions(0)", "ResourceBarrier(2)"}));
    EXPECT_EQ(fake.barrierCalls[0][0].Transition.pResource, depth.d3d);
    EXPECT_EQ(fake.barrierCalls[1][0].Transition.pResource, color[0].d3d);
    EXPECT_EQ(fake.barrierCalls[1][1].Transition.pResource, color[1].d3d);
    EXPECT_FALSE(list->activeSamplePositionsSet);
}

TEST_F(D3D12CommandListTest, TopologyIsRecordedOnlyWhenItChanges) {
    auto list = makeList();
    RenderGraphicsPipelineDesc desc;
    desc.cullMode = RenderCullMode(0); // refused before any device call: a pipeline without native state
    D3D12GraphicsPipeline pipeline(nullptr, desc);
    EXPECT_EQ(pipeline.topology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The topology is left for the first draw to record, so the call list below starts there.
    list->setPipeline(&pipeline); // no native pipeline state: nothing recorded
    list->drawInstanced(3, 1, 0, 0);
    list->drawInstanced(3, 1, 0, 0);
    // 4 is the value of the triangle list topology. The second draw finds it already active and
    // adds only itself.
    EXPECT_EQ(fake.calls, (Calls{"IASetPrimitiveTopology(4)", "DrawInstanced", "DrawInstanced"}));
    list->end();
    // The tracking must not outlive the recording: a native list that is reset forgets its
    // topology, and a remembered value would suppress the call it needs.
    EXPECT_EQ(list->activeTopology, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
    EXPECT_EQ(list->activeGraphicsPipeline, nullptr);
}

TEST_F(D3D12CommandListTest, PushConstantsWriteWholeValuesFromTheirRange) {
    auto list = makeList();
    // Serialisation is unavailable here, so the layout is made without any device call.
    testing::internal::CaptureStderr();
    D3D12PipelineLayout layout(nullptr, RenderPipelineLayoutDesc{});
    testing::internal::GetCapturedStderr();
    // A range of 16 bytes, which is four 32-bit values.
    layout.pushConstantRanges.push_back({0, 0, 0, 16, RenderShaderStageFlag::VERTEX});
    // Set directly instead of through the list's own method, so that only the constant writes
    // appear in the calls.
    list->activeGraphicsPipelineLayout = &layout;
    const uint32_t data[4] = {};
    // Root constants are written in whole 32-bit values, so both numbers round up: offset 5
    // becomes value 2 and size 6 becomes 2 values, which ends exactly at the range's 16 bytes. The
    // next call's size of 0 means the whole range, 4 values from 0.
    list->setGraphicsPushConstants(0, data, 5, 6);
    list->setGraphicsPushConstants(0, data, 0, 0);
    list->setGraphicsPushConstants(1, data, 0, 4); // no such range: refused
    EXPECT_EQ(fake.calls, (Calls{"SetGraphicsRoot32BitConstants(0,2,2)", "SetGraphicsRoot32BitConstants(0,4,0)"}));
}

TEST_F(D3D12CommandListTest, VertexBuffersTakeTheStrideOfTheirSlot) {
    auto list = makeList();
    // Listed in reverse on purpose: slot 3 has stride 32 and slot 2 has stride 12. The views start
    // at slot 2, so the first must get 12, which a lookup by array position would get wrong.
    const RenderInputSlot slots[] = {{3, 32}, {2, 12}};
    RenderVertexBufferView views[2];
    views[0].size = 120;
    views[1].size = 64;
    list->setVertexBuffers(2, views, 2, slots);
    EXPECT_EQ(fake.calls, (Calls{"IASetVertexBuffers(2,2)"}));
    ASSERT_EQ(fake.vertexBufferViews.size(), 2u);
    EXPECT_EQ(fake.vertexBufferViews[0].StrideInBytes, 12u);
    EXPECT_EQ(fake.vertexBufferViews[1].StrideInBytes, 32u);
    EXPECT_EQ(fake.vertexBufferViews[0].BufferLocation, 0u); // no buffer
}

TEST_F(D3D12CommandListTest, CopiesOfMissingResourcesRecordNothing) {
    trackResources();
    auto list = makeList();
    RenderTextureCopyLocation dst, src;
    dst.type = RenderTextureCopyType::SUBRESOURCE;
    dst.texture = &color[0];
    src.type = RenderTextureCopyType::PLACED_FOOTPRINT; // no buffer
    list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
    list->copyTexture(&color[0], nullptr);
    EXPECT_TRUE(fake.calls.empty());
    // With both textures present the copy is recorded, which shows that the empty list above came
    // from the missing resources.
    list->copyTexture(&color[0], &color[1]);
    EXPECT_EQ(fake.calls, (Calls{"CopyResource"}));
}

} // namespace
