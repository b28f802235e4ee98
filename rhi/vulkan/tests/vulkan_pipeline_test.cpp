/*
 * Tests how pipelines, framebuffers, samplers, shaders and timestamp queries are turned into
 * Vulkan objects. Two hook functions stand in for driver entry points, copy the create info they
 * receive into globals and pass the call on, so a test can inspect the exact request and still get
 * a working object. The globals outlive a single test, so tests clear a record before the calls
 * they measure and store the real function pointer before anything can reach the hook. Other tests
 * run work on the GPU and read the results back, and the plain ones check conversions that need no
 * device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "color_frag.h"
#include "passthrough_geom.h"
#include "spec_fill_comp.h"
#include "triangle_vert.h"
#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using vktest::ScopedHook;

// ---- what graphics-pipeline creation hands to the driver ----

struct RecordedPipeline {
    // The lists are copies, because the arrays behind a create info need only stay valid for the
    // duration of the driver call, and the tests look at them afterwards.
    std::vector<VkShaderStageFlagBits> stages;
    bool primitiveRestart = false;
    bool depthBias = false;
    float depthBiasConstant = 0, depthBiasClamp = 0, depthBiasSlope = 0;
    uint32_t viewportCount = 0, scissorCount = 0;
    std::vector<VkDynamicState> dynamicStates;
    uint32_t blendAttachments = 0;
};
// The hook has to be a plain function that matches the driver's signature and so cannot capture
// anything. Its result and the function it forwards to therefore live at namespace scope.
RecordedPipeline recordedPipeline;
PFN_vkCreateGraphicsPipelines realCreateGraphicsPipelines = nullptr;

// Records the first create info and then forwards the whole batch unchanged. The input assembly,
// rasterization, viewport, dynamic and colour blend states are read without null checks, so a
// pipeline created under this hook must supply them all, even when it has no colour targets.
VKAPI_ATTR VkResult VKAPI_CALL recordGraphicsPipeline(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                      const VkGraphicsPipelineCreateInfo* infos,
                                                      const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
    const VkGraphicsPipelineCreateInfo& info = infos[0];
    RecordedPipeline r;
    for (uint32_t i = 0; i < info.stageCount; i++) {
        r.stages.push_back(info.pStages[i].stage);
    }
    r.primitiveRestart = info.pInputAssemblyState->primitiveRestartEnable;
    r.depthBias = info.pRasterizationState->depthBiasEnable;
    r.depthBiasConstant = info.pRasterizationState->depthBiasConstantFactor;
    r.depthBiasClamp = info.pRasterizationState->depthBiasClamp;
    r.depthBiasSlope = info.pRasterizationState->depthBiasSlopeFactor;
    r.viewportCount = info.pViewportState->viewportCount;
    r.scissorCount = info.pViewportState->scissorCount;
    r.dynamicStates.assign(info.pDynamicState->pDynamicStates,
                           info.pDynamicState->pDynamicStates + info.pDynamicState->dynamicStateCount);
    r.blendAttachments = info.pColorBlendState->attachmentCount;
    // Stored in one step and before the driver call, so the record describes the request even if
    // creation fails.
    recordedPipeline = r;
    return realCreateGraphicsPipelines(device, cache, count, infos, allocator, pipelines);
}

// Keeps the attachments and the depth reference of one render pass. The depth layout stays
// UNDEFINED when the pass has no depth reference.
struct RecordedRenderPass {
    std::vector<VkAttachmentDescription> attachments;
    bool hasDepthReference = false;
    VkImageLayout depthLayout = VK_IMAGE_LAYOUT_UNDEFINED;
};
// Passes are appended rather than overwritten, so a test can also check how many were created. It
// must clear the list first.
std::vector<RecordedRenderPass> recordedPasses;
PFN_vkCreateRenderPass realCreateRenderPass = nullptr;

// Looks at the first subpass only. Its depth pointer is null for a pass without depth, so the
// layout is read only after that check.
VKAPI_ATTR VkResult VKAPI_CALL recordRenderPass(VkDevice device, const VkRenderPassCreateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkRenderPass* pass) {
    RecordedRenderPass r;
    r.attachments.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
    r.hasDepthReference = info->pSubpasses[0].pDepthStencilAttachment != nullptr;
    if (r.hasDepthReference) {
        r.depthLayout = info->pSubpasses[0].pDepthStencilAttachment->layout;
    }
    recordedPasses.push_back(r);
    return realCreateRenderPass(device, info, allocator, pass);
}

// Supplies one vertex, one geometry and one pixel shader, plus a layout with a single descriptor
// set and a push constant range for the pixel stage. The objects come from the suite's device and
// are released before the base teardown.
class VulkanPipelineTest : public vktest::VulkanDeviceSuite {
protected:
    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        vertex = vktest::makeShader(*device(), triangle_vert);
        geometry = vktest::makeShader(*device(), passthrough_geom);
        pixel = vktest::makeShader(*device(), color_frag);
        RenderPushConstantRange push{0, 0, 0, 16, RenderShaderStageFlag::PIXEL};
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangesCount = 1;
        layoutDesc.descriptorSetDescs = &setDesc;
        layoutDesc.descriptorSetDescsCount = 1;
        layout = device()->createPipelineLayout(layoutDesc);
    }
    void TearDown() override {
        vertex.reset();
        geometry.reset();
        pixel.reset();
        layout.reset();
        VulkanDeviceSuite::TearDown();
    }

    // The description holds raw pointers to the fixture's shaders and layout, so it must not be
    // used after TearDown. Each call returns a fresh copy that a test can change freely.
    RenderGraphicsPipelineDesc baseDesc() {
        return vktest::trianglePipelineDesc(layout.get(), vertex.get(), pixel.get());
    }

    // setDesc stores the address of range, so both are members and stay valid for as long as the
    // fixture does.
    RenderDescriptorRange range{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc{&range, 1, false, 0};
    std::unique_ptr<RenderShader> vertex, geometry, pixel;
    std::unique_ptr<RenderPipelineLayout> layout;
};

TEST_F(VulkanPipelineTest, GraphicsPipelineStatesFollowTheDescription) {
    ScopedHook hook(vkCreateGraphicsPipelines, &recordGraphicsPipeline);
    // Must be set before a pipeline is created, or the hook would call through a null pointer.
    realCreateGraphicsPipelines = hook.original();
    // NaN compares unequal to everything, including zero. A test of the form `clamp != 0`
    // therefore counts it as a bias, while `clamp > 0` would not, and the NaN case below expects
    // bias to be on.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr VkShaderStageFlagBits V = VK_SHADER_STAGE_VERTEX_BIT, G = VK_SHADER_STAGE_GEOMETRY_BIT,
                                    F = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The fields up to targets describe the pipeline, and those from stages on are what the driver
    // should receive. Stages are compared as a list, so order matters: geometry has to come
    // between vertex and fragment. Restart is expected for the two strip topologies and not for
    // the list ones, and bias is expected when the constant, the clamp, the slope or the dynamic
    // flag asks for it.
    struct Case {
        const char* name;
        bool withGeometry;
        RenderPrimitiveTopology topology;
        int32_t bias;
        float clamp, slope;
        bool dynamicBias;
        uint32_t targets;
        std::vector<VkShaderStageFlagBits> stages;
        bool restart;
        bool biasEnabled;
    } cases[] = {
        {"vertex and pixel", false, RenderPrimitiveTopology::TRIANGLE_LIST, 0, 0, 0, false, 1, {V, F}, false, false},
        {"geometry between", true, RenderPrimitiveTopology::TRIANGLE_LIST, 0, 0, 0, false, 1, {V, G, F}, false, false},
        {"triangle strip restarts",
         false,
         RenderPrimitiveTopology::TRIANGLE_STRIP,
         0,
         0,
         0,
         false,
         1,
         {V, F},
         true,
         false},
        {"line strip restarts", false, RenderPrimitiveTopology::LINE_STRIP, 0, 0, 0, false, 1, {V, F}, true, false},
        {"line list does not", false, RenderPrimitiveTopology::LINE_LIST, 0, 0, 0, false, 1, {V, F}, false, false},
        {"slope bias", false, RenderPrimitiveTopology::TRIANGLE_LIST, 0, 0, 1.5f, false, 1, {V, F}, false, true},
        {"constant bias", false, RenderPrimitiveTopology::TRIANGLE_LIST, 2, 0, 0, false, 1, {V, F}, false, true},
        {"NaN clamp counts", false, RenderPrimitiveTopology::TRIANGLE_LIST, 0, nan, 0, false, 1, {V, F}, false, true},
        {"dynamic bias", false, RenderPrimitiveTopology::TRIANGLE_LIST, 0, 0, 0, true, 1, {V, F}, false, true},
        {"two targets, one viewport",
         false,
         RenderPrimitiveTopology::TRIANGLE_LIST,
         0,
         0,
         0,
         false,
         2,
         {V, F},
         false,
         false},
    };
    for (const Case& c : cases) {
        RenderGraphicsPipelineDesc desc = baseDesc();
        desc.geometryShader = c.withGeometry ? geometry.get() : nullptr;
        desc.primitiveTopology = c.topology;
        desc.depthBias = c.bias;
        desc.depthBiasClamp = c.clamp;
        desc.slopeScaledDepthBias = c.slope;
        desc.dynamicDepthBiasEnabled = c.dynamicBias;
        desc.renderTargetCount = c.targets;
        // Set in every case, but it takes effect only where renderTargetCount is 2.
        desc.renderTargetFormat[1] = RenderFormat::R8G8B8A8_UNORM;
        // Without the reset, a creation that never reached the hook would be judged on the
        // previous case's record.
        recordedPipeline = {};
        auto pipeline = device()->createGraphicsPipeline(desc);
        EXPECT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE) << c.name;
        EXPECT_EQ(recordedPipeline.stages, c.stages) << c.name;
        EXPECT_EQ(recordedPipeline.primitiveRestart, c.restart) << c.name;
        EXPECT_EQ(recordedPipeline.depthBias, c.biasEnabled) << c.name;
        // Stays at one viewport and one scissor even with two targets, while the blend attachments
        // below follow the target count.
        EXPECT_EQ(recordedPipeline.viewportCount, 1u) << c.name;
        EXPECT_EQ(recordedPipeline.scissorCount, 1u) << c.name;
        EXPECT_EQ(recordedPipeline.blendAttachments, c.targets) << c.name;
        const bool dynamicBiasState =
            std::find(recordedPipeline.dynamicStates.begin(), recordedPipeline.dynamicStates.end(),
                      VK_DYNAMIC_STATE_DEPTH_BIAS) != recordedPipeline.dynamicStates.end();
        EXPECT_EQ(dynamicBiasState, c.dynamicBias) << c.name;
        // With VK_DYNAMIC_STATE_DEPTH_BIAS, Vulkan ignores the factors in the create info and
        // takes them from the command buffer, so they are compared with the description only for
        // static bias.
        if (!c.dynamicBias) {
            EXPECT_EQ(recordedPipeline.depthBiasConstant, float(c.bias)) << c.name;
            EXPECT_EQ(recordedPipeline.depthBiasSlope, c.slope) << c.name;
        } else {
            EXPECT_EQ(recordedPipeline.depthBiasSlope, 0.0f) << "set later by setDepthBias";
        }
        // A Vulkan pipeline has no program to look up by name, so the answer is 0.
        EXPECT_EQ(static_cast<VulkanPipeline*>(pipeline.get())->getProgram("anything"), 0u);
    }
}

// The IDs 3 and 7 are deliberately apart from the positions 0 and 1, which shows that offsets
// follow position: constant i sits at byte 4 * i. Two constants thus give offsets 0 and 4 and 8
// bytes of data.
TEST(SpecializationInfo, EntriesAtFourBytesEach) {
    const RenderSpecConstant constants[] = {{3, 10}, {7, 20}};
    // VkSpecializationInfo holds raw pointers, so the caller provides the vectors behind them.
    // Both must outlive info and must not be resized while it is in use.
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    const VkSpecializationInfo info = specializationInfoFor(constants, 2, entries, data);
    ASSERT_EQ(info.mapEntryCount, 2u);
    EXPECT_EQ(info.pMapEntries[0].constantID, 3u);
    EXPECT_EQ(info.pMapEntries[0].offset, 0u);
    EXPECT_EQ(info.pMapEntries[0].size, 4u);
    EXPECT_EQ(info.pMapEntries[1].constantID, 7u);
    EXPECT_EQ(info.pMapEntries[1].offset, 4u);
    EXPECT_EQ(info.pMapEntries[1].size, 4u);
    EXPECT_EQ(info.dataSize, 8u);
    EXPECT_EQ(data, (std::vector<uint32_t>{10, 20}));
}

TEST_F(VulkanPipelineTest, ComputePipelineRunsWithItsSpecialisationConstants) {
    RenderDescriptorRange storage{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc storageSet{&storage, 1, false, 0};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &storageSet;
    layoutDesc.descriptorSetDescsCount = 1;
    auto computeLayout = device()->createPipelineLayout(layoutDesc);
    auto shader = vktest::makeShader(*device(), spec_fill_comp);
    // The same pairs as in the packing test above, this time followed into a running shader: the
    // value for ID 3 should come back as the first word and the value for ID 7 as the second.
    const RenderSpecConstant constants[] = {{3, 10}, {7, 20}};
    RenderComputePipelineDesc desc{computeLayout.get(), shader.get(), constants, 2};
    auto pipeline = device()->createComputePipeline(desc);
    ASSERT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(static_cast<VulkanPipeline*>(pipeline.get())->type, VulkanPipelineType::COMPUTE);

    // Two 32-bit words. The shader writes to a DEFAULT heap buffer, and the result is copied to a
    // READBACK one for the CPU to map.
    auto output = vktest::makeBuffer(*device(), 8, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto readback = vktest::makeBuffer(*device(), 8, RenderHeapType::READBACK, 0);
    auto set = device()->createDescriptorSet(storageSet);
    set->setBuffer(0, output.get(), 0, nullptr, nullptr);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    // Announces the shader write before the dispatch. The second barrier then makes that write
    // finish and become visible to the copy, which could otherwise read the buffer too early.
    RenderBufferBarrier toCompute{output.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::COMPUTE, &toCompute, 1, nullptr, 0);
    list->setPipeline(pipeline.get());
    list->setComputePipelineLayout(computeLayout.get());
    list->setComputeDescriptorSet(set.get(), 0);
    list->dispatch(1, 1, 1);
    RenderBufferBarrier toCopy{output.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    list->copyBuffer(readback.get(), output.get());
    list->end();
    // The map below is meaningful only after the GPU has finished, so this wait has to come first.
    vktest::submitAndWait(*device(), *queue, *list);
    const auto* values = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(values, nullptr);
    // Words 10 and 20 can only match if both constants reached the shader under the right IDs.
    EXPECT_EQ(values[0], 10u);
    EXPECT_EQ(values[1], 20u);
    readback->unmap();
}

TEST_F(VulkanPipelineTest, DepthOnlyPipelineDrawsIntoItsDepthTarget) {
    // Both driver calls are watched, because creating a graphics pipeline here also creates a
    // render pass for it.
    ScopedHook passHook(vkCreateRenderPass, &recordRenderPass);
    realCreateRenderPass = passHook.original();
    ScopedHook pipelineHook(vkCreateGraphicsPipelines, &recordGraphicsPipeline);
    realCreateGraphicsPipelines = pipelineHook.original();
    // An empty layout replaces the fixture's, whose push constants are meant for the pixel stage
    // that this pipeline does not have.
    RenderPipelineLayoutDesc emptyLayout;
    auto depthLayout = device()->createPipelineLayout(emptyLayout);
    RenderGraphicsPipelineDesc desc = baseDesc();
    desc.pipelineLayout = depthLayout.get();
    desc.pixelShader = nullptr;
    // No pixel shader and no colour targets: the depth attachment is the pipeline's only output.
    desc.renderTargetCount = 0;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::LESS;
    desc.depthClipEnabled = true;
    // Drops passes left by earlier tests, so the count of one below belongs to this pipeline. The
    // count is checked before createFramebuffer, which makes a render pass of its own.
    recordedPasses.clear();
    auto pipeline = device()->createGraphicsPipeline(desc);
    ASSERT_NE(static_cast<VulkanPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(recordedPipeline.viewportCount, 1u);
    ASSERT_EQ(recordedPasses.size(), 1u);
    ASSERT_EQ(recordedPasses[0].attachments.size(), 1u) << "only the depth attachment";
    EXPECT_EQ(recordedPasses[0].attachments[0].format, VK_FORMAT_D32_SFLOAT);
    EXPECT_TRUE(recordedPasses[0].hasDepthReference);

    constexpr uint32_t size = 64;
    auto depth = vktest::makeTexture2D(*device(), size, size, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    RenderFramebufferDesc fbDesc;
    fbDesc.depthAttachment = depth.get();
    auto framebuffer = device()->createFramebuffer(fbDesc);
    EXPECT_EQ(framebuffer->getWidth(), size);
    // The upper-left half of the target at depth 0.25.
    const float triangle[] = {-1, -1, 0.25f, 1, -1, 0.25f, -1, 1, 0.25f};
    auto vertices = vktest::makeFilledBuffer(*device(), triangle, sizeof(triangle), RenderBufferFlag::VERTEX);
    // D32_FLOAT takes 4 bytes per texel, so 64 * 64 * 4 = 16384 bytes hold the target with no row
    // padding.
    auto readback = vktest::makeBuffer(*device(), size * size * 4, RenderHeapType::READBACK, 0);

    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    // The image has to be in a depth-writable layout before the clear and the draw touch it.
    RenderTextureBarrier toDepth{depth.get(), RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDepth, 1);
    list->setFramebuffer(framebuffer.get());
    RenderViewport viewport{0, 0, float(size), float(size), 0, 1};
    list->setViewports(&viewport, 1);
    RenderRect scissor{0, 0, int32_t(size), int32_t(size)};
    list->setScissors(&scissor, 1);
    // Clears to the far value 1.0, so under LESS the triangle's 0.25 passes wherever it covers. It
    // comes after setFramebuffer, which chooses the target to clear, and before the draw, which it
    // would otherwise erase.
    list->clearDepthStencil(true, false, 1.0f, 0, nullptr, 0);
    list->setPipeline(pipeline.get());
    list->setGraphicsPipelineLayout(depthLayout.get());
    RenderVertexBufferView view{{vertices.get(), 0}, sizeof(triangle)};
    list->setVertexBuffers(0, &view, 1, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    vktest::recordReadback(*list, depth.get(), readback.get(), RenderFormat::D32_FLOAT, size, size);
    list->end();
    vktest::submitAndWait(*device(), *queue, *list);
    const auto* values = static_cast<const float*>(readback->map());
    ASSERT_NE(values, nullptr);
    // Row 4, column 4 is index 4 * 64 + 4 = 260, near the triangle's corner. Its centre lies at
    // about -0.86 on both axes.
    EXPECT_FLOAT_EQ(values[4 * size + 4], 0.25f) << "inside the triangle";
    // Row 60, column 60 is index 3900, with its centre at about 0.89 on both axes. That is beyond
    // the diagonal edge, so the cleared value must survive.
    EXPECT_FLOAT_EQ(values[(size - 4) * size + size - 4], 1.0f) << "cleared, outside it";
    readback->unmap();
}

// Coordinates run from -8 to 7, which is 15 steps, and the ends land exactly on the given minimum
// and maximum. The expected values fit min + (c + 8) / 15 * (max - min): coordinate 0 over [0, 15]
// gives 8 / 15 * 15 = 8.
TEST(SampleLocations, SixteenthsSpreadOverTheDeviceRange) {
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(-8, 0.0f, 0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(7, 0.0f, 0.9375f), 0.9375f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(-8, 0.25f, 0.75f), 0.25f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(7, 0.25f, 0.75f), 0.75f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(0, 0.0f, 15.0f), 8.0f);
}

// ---- framebuffers ----

TEST_F(VulkanPipelineTest, FramebufferSizesAndAttachments) {
    ScopedHook hook(vkCreateRenderPass, &recordRenderPass);
    realCreateRenderPass = hook.original();
    auto a =
        vktest::makeTexture2D(*device(), 1280, 720, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    auto b =
        vktest::makeTexture2D(*device(), 1280, 720, RenderFormat::R16G16B16A16_FLOAT, RenderTextureFlag::RENDER_TARGET);
    auto depth = vktest::makeTexture2D(*device(), 1280, 720, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    // Its size differs from the other textures, so the 200 x 100 expected later can come from
    // nowhere else.
    auto depthStencil =
        vktest::makeTexture2D(*device(), 200, 100, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET);

    recordedPasses.clear();
    const RenderTexture* colors[] = {a.get(), b.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 2;
    desc.depthAttachment = depth.get();
    auto full = device()->createFramebuffer(desc);
    EXPECT_EQ(full->getWidth(), 1280u);
    EXPECT_EQ(full->getHeight(), 720u);
    ASSERT_EQ(recordedPasses.size(), 1u);
    // Two colours in the order given, then depth, so depth is at index 2.
    ASSERT_EQ(recordedPasses[0].attachments.size(), 3u);
    EXPECT_EQ(recordedPasses[0].attachments[1].format, VK_FORMAT_R16G16B16A16_SFLOAT);
    EXPECT_EQ(recordedPasses[0].attachments[2].format, VK_FORMAT_D32_SFLOAT) << "depth last";
    // A depth-only format such as D32_FLOAT needs no separate view, unlike the combined
    // depth-stencil format below.
    EXPECT_EQ(static_cast<VulkanFramebuffer*>(full.get())->depthAttachmentView, nullptr);

    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = depthStencil.get();
    depthOnly.depthAttachmentReadOnly = true;
    // Cleared again so that the count and index 0 refer to the read-only framebuffer alone.
    recordedPasses.clear();
    auto owned = device()->createFramebuffer(depthOnly);
    EXPECT_EQ(owned->getWidth(), 200u) << "size from the depth texture";
    EXPECT_EQ(owned->getHeight(), 100u);
    auto* vulkanOwned = static_cast<VulkanFramebuffer*>(owned.get());
    ASSERT_NE(vulkanOwned->depthAttachmentView, nullptr) << "a D32S8 attachment gets a view of its own";
    EXPECT_NE(vulkanOwned->depthAttachmentView->vk, VK_NULL_HANDLE);
    EXPECT_NE(vulkanOwned->vk, VK_NULL_HANDLE);
    ASSERT_EQ(recordedPasses.size(), 1u);
    EXPECT_EQ(recordedPasses[0].depthLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    // A read-only attachment must keep its contents. LOAD_OP_NONE does so without accessing them
    // but depends on an extension, so LOAD is expected where the device lacks it. The stencil part
    // follows the same rule.
    const VkAttachmentLoadOp expectedLoad =
        device()->loadStoreOpNoneSupported ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD;
    EXPECT_EQ(recordedPasses[0].attachments[0].loadOp, expectedLoad);
    EXPECT_EQ(recordedPasses[0].attachments[0].stencilLoadOp, expectedLoad);
}

// ---- samplers, layouts, shaders ----

TEST(SamplerCreateInfo, TranslatesEveryField) {
    RenderSamplerDesc desc;
    // The min and mag filters differ, as do the three address modes, so a mix-up between fields
    // would show.
    desc.minFilter = RenderFilter::NEAREST;
    desc.magFilter = RenderFilter::LINEAR;
    desc.mipmapMode = RenderMipmapMode::NEAREST;
    desc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    desc.addressV = RenderTextureAddressMode::BORDER;
    // A value with no named mode. It has to become MAX_ENUM below rather than pass for one of the
    // valid modes.
    desc.addressW = RenderTextureAddressMode(9);
    desc.maxAnisotropy = 16;
    desc.comparisonFunc = RenderComparisonFunction::GREATER_EQUAL;
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    desc.mipLODBias = -0.5f;
    const VkSamplerCreateInfo info = samplerCreateInfoFor(desc);
    EXPECT_EQ(info.minFilter, VK_FILTER_NEAREST);
    EXPECT_EQ(info.magFilter, VK_FILTER_LINEAR);
    EXPECT_EQ(info.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
    EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
    EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_MAX_ENUM);
    EXPECT_EQ(info.maxAnisotropy, 16.0f);
    EXPECT_EQ(info.compareOp, VK_COMPARE_OP_GREATER_OR_EQUAL);
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE);
    EXPECT_EQ(info.mipLodBias, -0.5f);
    EXPECT_FALSE(info.unnormalizedCoordinates);
}

// The input is a bit mask, so combined stages must translate to combined Vulkan bits. What the
// interface calls PIXEL is Vulkan's fragment stage.
TEST(ShaderStages, InterfaceBitsTranslate) {
    EXPECT_EQ(toVkShaderStages(RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL),
              VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_EQ(toVkShaderStages(RenderShaderStageFlag::COMPUTE), VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT));
    EXPECT_EQ(toVkShaderStages(RenderShaderStageFlag::CALLABLE | RenderShaderStageFlag::MISS),
              VkShaderStageFlags(VK_SHADER_STAGE_CALLABLE_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR));
    // Passing the bits through unchanged would give 0x500, so the expected zero shows that each
    // known bit is mapped by name.
    EXPECT_EQ(toVkShaderStages(0x100 | 0x400), 0u) << "unnamed bits give nothing";
}

TEST_F(VulkanPipelineTest, SmallObjectsCreateFromDescriptions) {
    RenderPipelineLayoutDesc empty;
    auto emptyLayout = device()->createPipelineLayout(empty);
    EXPECT_NE(static_cast<VulkanPipelineLayout*>(emptyLayout.get())->vk, VK_NULL_HANDLE);
    // The fixture's layout has one push range and one set. PIXEL in its description must show up
    // as the fragment stage here.
    auto* withSets = static_cast<VulkanPipelineLayout*>(layout.get());
    ASSERT_EQ(withSets->pushConstantRanges.size(), 1u);
    EXPECT_EQ(withSets->pushConstantRanges[0].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_EQ(withSets->descriptorSetLayouts.size(), 1u);

    // A null entry point name has to end up as an empty string, and the shader module must be
    // created all the same.
    auto unnamed = device()->createShader(triangle_vert, sizeof(triangle_vert), nullptr, RenderShaderFormat::SPIRV);
    EXPECT_TRUE(static_cast<VulkanShader*>(unnamed.get())->entryPointName.empty());
    EXPECT_NE(static_cast<VulkanShader*>(unnamed.get())->vk, VK_NULL_HANDLE);

    RenderSamplerDesc samplerDesc;
    samplerDesc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    // MIRROR_ONCE maps to a Vulkan address mode that needs device support, so the sampler is
    // created only where the capability is reported.
    if (device()->capabilities.samplerMirrorClampToEdge) {
        auto sampler = device()->createSampler(samplerDesc);
        EXPECT_NE(static_cast<VulkanSampler*>(sampler.get())->vk, VK_NULL_HANDLE);
    }
    // CLAMP needs no optional feature, so this part checks sampler creation on every device.
    samplerDesc.addressU = RenderTextureAddressMode::CLAMP;
    auto sampler = device()->createSampler(samplerDesc);
    EXPECT_NE(static_cast<VulkanSampler*>(sampler.get())->vk, VK_NULL_HANDLE);
}

// ---- timestamp queries ----

TEST(TimestampConversion, SixteenSixteenMultiplier) {
    // The period is applied as 16.16 fixed point. 52.08f becomes 3413115 / 65536, so 1000 ticks
    // give 3413115000 / 65536, which truncates to 52080. At period 1.0 the factor is 65536, and
    // 2^48 - 1 ticks is the largest count whose product still fits in 64 bits. The 2^50 check
    // after the loop goes beyond that.
    struct Case {
        uint64_t ticks;
        float period;
        uint64_t nanoseconds;
    } cases[] = {
        {1000, 1.0f, 1000},
        {0xFFFFFFFFFFFFull, 1.0f, 0xFFFFFFFFFFFFull},
        {1000, 52.08f, 52080},
        {0, 52.08f, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(timestampToNanoseconds(cases[i].ticks, cases[i].period), cases[i].nanoseconds) << i;
    }
    // A product past 64 bits keeps its high part: 2^50 ticks of 10 ns are 10 x 2^50 ns.
    EXPECT_EQ(timestampToNanoseconds(1ull << 50, 10.0f), 10ull << 50);
}

TEST_F(VulkanPipelineTest, OnlyWrittenTimestampsAreReported) {
    auto pool = device()->createQueryPool(2);
    ASSERT_EQ(pool->getCount(), 2u);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    // Vulkan requires a query to be reset before it is written. The reset covers both queries but
    // a timestamp is written only to the first, so the second stays unavailable.
    list->resetQueryPool(pool.get(), 0, 2);
    list->writeTimestamp(pool.get(), 0);
    list->end();
    vktest::submitAndWait(*device(), *queue, *list);
    // Results are fetched after the submission has finished, so query 0 is ready by now.
    pool->queryResults();
    EXPECT_NE(pool->getResults()[0], 0u);
    EXPECT_EQ(pool->getResults()[1], 0u) << "reset but never written: not ready, not converted";

    // Vulkan does not allow a query pool with zero queries, so an empty one needs handling of its
    // own. Fetching its results must simply return.
    auto empty = device()->createQueryPool(0);
    EXPECT_EQ(empty->getCount(), 0u);
    empty->queryResults();
}

} // namespace
