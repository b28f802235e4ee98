/*
 * Tests command list recording on a real device, along with the pure helpers behind it: stage
 * masks, clipping, copy regions and index types. Several tests replace a Vulkan function pointer
 * with a recorder that appends its arguments to a global vector, then compare that vector with the
 * expected calls. Some recorders pass the call on to the saved original, so the list can still be
 * submitted; the index and vertex binding recorders do not. The global vectors are shared between
 * tests, so logs that grow are cleared before use. The last test counts allocations while a frame
 * is recorded a second time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using vktest::ScopedHook;

using vktest::TriangleScene;
constexpr uint32_t width = TriangleScene::width;
constexpr uint32_t height = TriangleScene::height;

class VulkanCommandListTest : public vktest::VulkanDeviceSuite {};

TEST_F(VulkanCommandListTest, ClearDrawAndReadBackGiveTheExpectedPixels) {
    // Green comes only from this uniform-buffer bias and red only from the push constant, so the
    // centre pixel shows whether both reached the shader.
    const float biasValue[4] = {0.0f, 0.5f, 0.0f, 0.0f};
    TriangleScene scene(*device(), biasValue);
    // Looks at the Vulkan handle inside the object, since a non-null wrapper alone does not show
    // that a pipeline was created.
    ASSERT_NE(static_cast<VulkanGraphicsPipeline*>(scene.pipeline.get())->vk, VK_NULL_HANDLE);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto readback = vktest::makeBuffer(*device(), width * height * 4, RenderHeapType::READBACK, 0);

    list->begin();
    // A new texture starts in an undefined layout, so it has to become a colour target before the
    // clear and the draw.
    RenderTextureBarrier toTarget{scene.target.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toTarget, 1);
    scene.setTarget(*list);
    // Blue, which the triangle's colour does not contain. A zero blue channel at the centre
    // therefore means the triangle covered the clear.
    const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    list->clearColor(0, clear, nullptr, 0);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    scene.draw(*list, red);
    vktest::recordReadback(*list, scene.target.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height);
    list->end();
    vktest::submitAndWait(*device(), *queue, *list);
    // Checked before mapping, because the buffer's contents mean nothing if the device was lost.
    ASSERT_FALSE(device()->isLost());

    const auto* pixels = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(pixels, nullptr);
    auto pixel = [&](uint32_t x, uint32_t y) {
        // Four bytes per pixel and no gap between rows, as recordReadback lays them out. Pixel (5,
        // 5) starts at byte (5 x 640 + 5) x 4 = 12,820.
        const uint8_t* p = pixels + (size_t(y) * width + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(5, 5), (std::vector<int>{0, 0, 255, 255})) << "cleared corner";
    EXPECT_EQ(pixel(width - 3, height - 3), (std::vector<int>{0, 0, 255, 255}));
    // On this row the triangle's edges are at clip x -0.25 and 0.25, which are pixels 240 and 400.
    // The centre at 320 is well inside, and the later sample at 220 is 20 pixels outside.
    const std::vector<int> centre = pixel(width / 2, height / 2);
    EXPECT_EQ(centre[0], 255) << "push-constant colour";
    // 0.5 x 255 is 127.5, so rounding may give 127 or 128; hence the tolerance.
    EXPECT_NEAR(centre[1], 128, 1) << "uniform-buffer bias";
    EXPECT_EQ(centre[2], 0);
    EXPECT_EQ(centre[3], 255);
    // Just outside the triangle's left edge at the centre row.
    EXPECT_EQ(pixel(width / 2 - 100, height / 2), (std::vector<int>{0, 0, 255, 255}));
    // Comes after the last use of pixel(), which reads the mapped memory directly.
    readback->unmap();
}

// ---- barriers, recorded through a hook ----

struct RecordedBarrier {
    VkPipelineStageFlags source = 0, destination = 0;
    // Copies, because the arrays given to vkCmdPipelineBarrier need to live only until the call
    // returns.
    std::vector<VkImageMemoryBarrier> images;
    std::vector<VkBufferMemoryBarrier> buffers;
};
// Global because a Vulkan entry point is a plain function pointer and has no place for test state.
std::vector<RecordedBarrier> recordedBarriers;
PFN_vkCmdPipelineBarrier realPipelineBarrier = nullptr;

VKAPI_ATTR void VKAPI_CALL recordBarrier(VkCommandBuffer buffer, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                         VkDependencyFlags flags, uint32_t memoryCount, const VkMemoryBarrier* memory,
                                         uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
                                         uint32_t imageCount, const VkImageMemoryBarrier* images) {
    recordedBarriers.push_back({src, dst, {images, images + imageCount}, {buffers, buffers + bufferCount}});
    // Forwarded so that the layout changes really happen; the test submits this list. Global
    // memory barriers are passed on too but not recorded.
    realPipelineBarrier(buffer, src, dst, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
}

TEST_F(VulkanCommandListTest, BarriersDeriveTheirSourceFromTheLastBarrier) {
    auto color =
        vktest::makeTexture2D(*device(), 64, 64, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    auto depthStencil =
        vktest::makeTexture2D(*device(), 64, 64, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET);
    auto depth = vktest::makeTexture2D(*device(), 64, 64, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    auto buffer = vktest::makeBuffer(*device(), 256, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    recordedBarriers.clear();
    ScopedHook hook(vkCmdPipelineBarrier, &recordBarrier);
    // Must be set before the first barrier is recorded, since recordBarrier calls through this
    // pointer.
    realPipelineBarrier = hook.original();

    const bool geometry = device()->capabilities.geometryShader;
    // Written as numbers instead of calling barrierStageMask, so the function is not checked
    // against itself. With geometry shaders the mask is 0x78E + 0x40 = 0x7CE, as the mask test
    // below also expects.
    const VkPipelineStageFlags graphics = 0x78E | (geometry ? 0x40 : 0);
    const VkPipelineStageFlags copy = 0x5000;
    list->begin();
    // One texture for each kind of aspect mask: colour, depth with stencil, and depth alone.
    RenderTextureBarrier first[] = {{color.get(), RenderTextureLayout::COLOR_WRITE},
                                    {depthStencil.get(), RenderTextureLayout::DEPTH_WRITE},
                                    {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
    RenderBufferBarrier bufferBarrier{buffer.get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, &bufferBarrier, 1, first, 3);
    RenderTextureBarrier second{color.get(), RenderTextureLayout::COPY_SOURCE};
    // The same buffer barrier again, now for COPY, so its source stages have to come from the
    // GRAPHICS barrier before it.
    list->barriers(RenderBarrierStage::COPY, &bufferBarrier, 1, &second, 1);
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, nullptr, 0);
    list->end();
    vktest::submitAndWait(*device(), *queue, *list);

    ASSERT_EQ(recordedBarriers.size(), 2u) << "an empty barrier records nothing";
    const RecordedBarrier& a = recordedBarriers[0];
    EXPECT_EQ(a.source, VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT)) << "new resources: top of pipe only";
    EXPECT_EQ(a.destination, graphics | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    ASSERT_EQ(a.images.size(), 3u);
    EXPECT_EQ(a.images[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(a.images[0].newLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(a.images[0].subresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
    // Vulkan wants a barrier on a combined depth-stencil image to name both aspects unless
    // separate layouts are enabled; the plain depth image below has no stencil aspect to name.
    EXPECT_EQ(a.images[1].subresourceRange.aspectMask,
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    EXPECT_EQ(a.images[2].subresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(a.images[0].srcAccessMask, VkAccessFlags(0x18000));
    ASSERT_EQ(a.buffers.size(), 1u);
    // The buffer barrier covers the whole 256 bytes, though the caller gave no range.
    EXPECT_EQ(a.buffers[0].size, 256u);

    const RecordedBarrier& b = recordedBarriers[1];
    EXPECT_EQ(b.source, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | graphics) << "the first barrier's stages";
    EXPECT_EQ(b.destination, copy | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    ASSERT_EQ(b.images.size(), 1u);
    // Both barriers were recorded before anything was submitted, so the old layout is tracked
    // while recording, not when the GPU runs.
    EXPECT_EQ(b.images[0].oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) << "the first barrier's layout";
    EXPECT_EQ(b.images[0].newLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // The tracked state sits on the texture and the buffer, not on the list. It must hold the
    // latest barrier's values, because the next barrier takes its source from there.
    EXPECT_EQ(static_cast<VulkanTexture*>(color.get())->textureLayout, RenderTextureLayout::COPY_SOURCE);
    EXPECT_EQ(static_cast<VulkanBuffer*>(buffer.get())->barrierStages, RenderBarrierStages(RenderBarrierStage::COPY));
}

TEST(BarrierStageMasks, GroupsFollowTheDeviceFeatures) {
    // The first flag adds 0x40 to GRAPHICS, the second adds 0x2200000 to COMPUTE. COPY keeps its
    // plain mask with both set, and NONE stays empty.
    EXPECT_EQ(barrierStageMask(RenderBarrierStage::GRAPHICS, false, false), 0x78Eu);
    EXPECT_EQ(barrierStageMask(RenderBarrierStage::GRAPHICS, true, false), 0x7CEu);
    EXPECT_EQ(barrierStageMask(RenderBarrierStage::COMPUTE, false, false), 0x800u);
    EXPECT_EQ(barrierStageMask(RenderBarrierStage::COMPUTE, false, true), 0x2200800u);
    EXPECT_EQ(barrierStageMask(RenderBarrierStage::COPY, true, true), 0x5000u);
    EXPECT_EQ(barrierStageMask(RenderBarrierStage::NONE, true, true), 0u);
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(toVk(RenderTextureLayout(11)), VK_IMAGE_LAYOUT_UNDEFINED);
}

// ---- render passes open and close by themselves ----

struct PassEvent {
    bool begin;
    // Null in end events, because vkCmdEndRenderPass is not told which framebuffer it closes.
    VkFramebuffer framebuffer;
    // Lets a whole sequence of events be compared as one vector.
    bool operator==(const PassEvent&) const = default;
};
// Begins and ends share one vector, which keeps their order relative to each other.
std::vector<PassEvent> passEvents;
PFN_vkCmdBeginRenderPass realBeginPass = nullptr;
PFN_vkCmdEndRenderPass realEndPass = nullptr;

VKAPI_ATTR void VKAPI_CALL recordBeginPass(VkCommandBuffer buffer, const VkRenderPassBeginInfo* info,
                                           VkSubpassContents contents) {
    passEvents.push_back({true, info->framebuffer});
    realBeginPass(buffer, info, contents);
}

VKAPI_ATTR void VKAPI_CALL recordEndPass(VkCommandBuffer buffer) {
    passEvents.push_back({false, VK_NULL_HANDLE});
    realEndPass(buffer);
}

TEST_F(VulkanCommandListTest, EmptyBarriersKeepThePassAndANewFramebufferClosesIt) {
    const float noBias[4] = {};
    TriangleScene a(*device(), noBias);
    TriangleScene b(*device(), noBias);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    passEvents.clear();
    ScopedHook beginHook(vkCmdBeginRenderPass, &recordBeginPass);
    ScopedHook endHook(vkCmdEndRenderPass, &recordEndPass);
    // Both originals must be stored before the first draw opens a pass, as the recorders call
    // through them.
    realBeginPass = beginHook.original();
    realEndPass = endHook.original();
    const VkFramebuffer fbA = static_cast<VulkanFramebuffer*>(a.framebuffer.get())->vk;
    const VkFramebuffer fbB = static_cast<VulkanFramebuffer*>(b.framebuffer.get())->vk;

    const float color[4] = {1, 1, 1, 1};
    list->begin();
    RenderTextureBarrier targets[] = {{a.target.get(), RenderTextureLayout::COLOR_WRITE},
                                      {b.target.get(), RenderTextureLayout::COLOR_WRITE}};
    // Both targets change layout here, before any pass is open. No real barrier is then needed
    // between the two scenes, so only the change of framebuffer can close the first pass.
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, targets, 2);
    a.setTarget(*list);
    a.draw(*list, color);
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0);
    a.draw(*list, color);
    // Two draws but a single begin: the second draw continued in the pass that the first one had
    // opened.
    EXPECT_EQ(passEvents, (std::vector<PassEvent>{{true, fbA}})) << "the empty barrier left A open";
    b.setTarget(*list);
    // The two events are the begin and end of A. Setting B's framebuffer opens nothing yet; its
    // pass begins with the draw that follows.
    EXPECT_EQ(passEvents.size(), 2u) << "setFramebuffer closed A";
    b.draw(*list, color);
    list->end();
    vktest::submitAndWait(*device(), *queue, *list);
    // The last event comes from end(), which has to close a pass still open.
    EXPECT_EQ(passEvents,
              (std::vector<PassEvent>{{true, fbA}, {false, VK_NULL_HANDLE}, {true, fbB}, {false, VK_NULL_HANDLE}}));
    auto* vulkanList = static_cast<VulkanCommandList*>(list.get());
    // A list that is begun again therefore starts without a target and must be given its
    // framebuffer and bindings anew.
    EXPECT_EQ(vulkanList->targetFramebuffer, nullptr) << "end forgets the target";
    EXPECT_EQ(vulkanList->activeGraphicsPipelineLayout, nullptr);
}

// ---- scissors and clear rectangles ----

TEST(ClipRect, ClipsToTheFramebuffer) {
    // Input is left, top, right, bottom; output is offset and extent. {100, 50, 200, 80} becomes
    // 100 x 30 at (100, 50). A rectangle to the right of the framebuffer keeps its offset of 700
    // and gets width 0. For {50, 50, 40, 40} the right edge lies before the left one, and the
    // extent must be 0, not a negative number wrapped to a huge unsigned one.
    struct Case {
        RenderRect rect;
        bool withFramebuffer;
        VkRect2D expected;
    } cases[] = {
        {{-10, -10, 5000, 5000}, true, {{0, 0}, {640, 480}}}, {{100, 50, 200, 80}, true, {{100, 50}, {100, 30}}},
        {{700, 10, 800, 20}, true, {{700, 10}, {0, 10}}},     {{10, 500, 20, 600}, true, {{10, 500}, {10, 0}}},
        {{50, 50, 40, 40}, true, {{50, 50}, {0, 0}}},         {{-10, -10, 5000, 5000}, false, {{0, 0}, {5000, 5000}}},
    };
    for (const Case& c : cases) {
        // Without a framebuffer there is no upper limit, but negative edges still move to 0, since
        // Vulkan does not allow negative scissor offsets.
        const VkRect2D r =
            c.withFramebuffer ? clipRect(c.rect, 640, 480) : clipRect(c.rect, unboundedClip, unboundedClip);
        EXPECT_EQ(r.offset.x, c.expected.offset.x) << c.rect.left;
        EXPECT_EQ(r.offset.y, c.expected.offset.y) << c.rect.top;
        EXPECT_EQ(r.extent.width, c.expected.extent.width) << c.rect.right;
        EXPECT_EQ(r.extent.height, c.expected.extent.height) << c.rect.bottom;
    }
}

// One inner vector for each vkCmdClearAttachments call, so the number of calls and the rectangles
// in each can be checked separately.
std::vector<std::vector<VkClearRect>> recordedClears;
PFN_vkCmdClearAttachments realClearAttachments = nullptr;

VKAPI_ATTR void VKAPI_CALL recordClear(VkCommandBuffer buffer, uint32_t attachmentCount,
                                       const VkClearAttachment* attachments, uint32_t rectCount,
                                       const VkClearRect* rects) {
    recordedClears.emplace_back(rects, rects + rectCount);
    realClearAttachments(buffer, attachmentCount, attachments, rectCount, rects);
}

TEST_F(VulkanCommandListTest, ClearRectanglesAreClippedAndEmptyOnesDropped) {
    const float noBias[4] = {};
    TriangleScene scene(*device(), noBias);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    ScopedHook hook(vkCmdClearAttachments, &recordClear);
    realClearAttachments = hook.original();
    // In the mixed case, {-5, -5, 10, 10} shrinks to 10 x 10 at the origin, the rectangle starting
    // at x = 1000 disappears, and {600, 400, 900, 900} is cut to 640 - 600 = 40 by 480 - 400 = 80.
    struct Case {
        const char* name;
        std::vector<RenderRect> rects;
        std::vector<VkRect2D> expected; // empty: nothing recorded
    } cases[] = {
        {"no rectangles: the whole framebuffer", {}, {{{0, 0}, {width, height}}}},
        {"only rectangles outside", {{700, 0, 800, 10}, {0, 500, 10, 600}}, {}},
        {"clipped and dropped",
         {{-5, -5, 10, 10}, {1000, 0, 1100, 10}, {600, 400, 900, 900}},
         {{{0, 0}, {10, 10}}, {{600, 400}, {40, 80}}}},
    };
    const float color[4] = {0, 0, 0, 1};
    for (const Case& c : cases) {
        recordedClears.clear();
        list->begin();
        RenderTextureBarrier toTarget{scene.target.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toTarget, 1);
        scene.setTarget(*list);
        // For the first case the count is 0, which asks for the whole framebuffer.
        list->clearColor(0, color, c.rects.data(), static_cast<uint32_t>(c.rects.size()));
        list->end();
        // The same list is begun again in the next round, so the GPU must have finished with it
        // first.
        vktest::submitAndWait(*device(), *queue, *list);
        // When each given rectangle is clipped away, no clear may be recorded at all. Vulkan
        // requires at least one rectangle per call, and falling back to the zero-count meaning
        // would wipe the whole framebuffer.
        if (c.expected.empty()) {
            EXPECT_TRUE(recordedClears.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(recordedClears.size(), 1u) << c.name;
        ASSERT_EQ(recordedClears[0].size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); i++) {
            const VkClearRect& got = recordedClears[0][i];
            EXPECT_EQ(got.rect.offset.x, c.expected[i].offset.x) << c.name;
            EXPECT_EQ(got.rect.offset.y, c.expected[i].offset.y) << c.name;
            EXPECT_EQ(got.rect.extent.width, c.expected[i].extent.width) << c.name;
            EXPECT_EQ(got.rect.extent.height, c.expected[i].extent.height) << c.name;
            EXPECT_EQ(got.baseArrayLayer, 0u);
            EXPECT_EQ(got.layerCount, 1u);
        }
    }
}

// ---- copy regions ----

TEST(CopyRegions, BlockCompressedRowsRoundUpToWholeBlocks) {
    RenderTextureDesc bc1;
    bc1.format = RenderFormat::BC1_UNORM;
    RenderTextureDesc rgba = bc1;
    rgba.format = RenderFormat::R8G8B8A8_UNORM;
    RenderTextureCopyLocation footprint;
    footprint.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    // BC1 stores blocks of 4 x 4 texels, and Vulkan counts the buffer's row length and image
    // height in texels. Rounded up to whole blocks, 10 becomes 12 and 6 becomes 8. The last
    // number, 512, is the byte offset in the buffer.
    footprint.placedFootprint = {RenderFormat::BC1_UNORM, 10, 6, 1, 10, 512};
    const VkBufferImageCopy compressed = bufferImageCopyFor(footprint, bc1, 2, 3, {4, 8, 0});
    EXPECT_EQ(compressed.bufferRowLength, 12u);
    EXPECT_EQ(compressed.bufferImageHeight, 8u);
    EXPECT_EQ(compressed.bufferOffset, 512u);
    EXPECT_EQ(compressed.imageExtent.width, 10u) << "the extent itself is not rounded";
    EXPECT_EQ(compressed.imageSubresource.mipLevel, 2u);
    EXPECT_EQ(compressed.imageSubresource.baseArrayLayer, 3u);
    EXPECT_EQ(compressed.imageOffset.y, 8);
    // The footprint still says BC1, yet nothing is rounded: the block size comes from the
    // texture's description, not from the footprint's format.
    const VkBufferImageCopy plain = bufferImageCopyFor(footprint, rgba, 0, 0, {0, 0, 0});
    EXPECT_EQ(plain.bufferRowLength, 10u);
    EXPECT_EQ(plain.bufferImageHeight, 6u);
}

TEST(CopyRegions, WholeTextureCopiesEveryMip) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = 256;
    desc.height = 128;
    // Nine levels take 256 down to 1. The height reaches 1 a level earlier, and at level 8 the
    // shift 128 >> 8 would give 0, so it has to be held at 1.
    desc.mipLevels = 9;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    std::vector<VkImageCopy> regions;
    wholeTextureCopyRegions(desc, regions);
    ASSERT_EQ(regions.size(), 9u);
    EXPECT_EQ(regions[0].extent.width, 256u);
    EXPECT_EQ(regions[1].extent.height, 64u);
    EXPECT_EQ(regions[8].extent.width, 1u);
    EXPECT_EQ(regions[8].extent.height, 1u) << "never below 1";
    EXPECT_EQ(regions[8].srcSubresource.mipLevel, 8u);
    EXPECT_EQ(regions[8].dstSubresource.mipLevel, 8u);
    EXPECT_EQ(regions[8].extent.depth, 1u);
}

TEST_F(VulkanCommandListTest, CopyTextureOfNineMipsRunsClean) {
    const auto flags = RenderTextureFlag::NONE;
    // 256 down to 1 is exactly nine levels, the full chain for this size.
    auto src = vktest::makeTexture2D(*device(), 256, 256, RenderFormat::R8G8B8A8_UNORM, flags, 9);
    auto dst = vktest::makeTexture2D(*device(), 256, 256, RenderFormat::R8G8B8A8_UNORM, flags, 9);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    RenderTextureBarrier barriers[] = {{src.get(), RenderTextureLayout::COPY_SOURCE},
                                       {dst.get(), RenderTextureLayout::COPY_DEST}};
    // One barrier per texture and one copyTexture call have to cover all nine levels, as no mip is
    // named anywhere.
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
    list->copyTexture(dst.get(), src.get());
    list->end();
    vktest::submitAndWait(*device(), *queue, *list);
    // The copied pixels are not compared; the test only asks that the device survives the copy.
    EXPECT_FALSE(device()->isLost());
}

// ---- index and vertex buffers ----

struct IndexBinding {
    VkBuffer buffer;
    VkDeviceSize offset;
    VkIndexType type;
};
std::vector<IndexBinding> indexBindings;
VKAPI_ATTR void VKAPI_CALL recordIndexBinding(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset, VkIndexType type) {
    // Does not call the driver, which is why the test can use a list on which begin was never
    // called.
    indexBindings.push_back({buffer, offset, type});
}

std::vector<VkBuffer> vertexBindings;
VKAPI_ATTR void VKAPI_CALL recordVertexBinding(VkCommandBuffer, uint32_t, uint32_t count, const VkBuffer* buffers,
                                               const VkDeviceSize*) {
    // Replaces the previous content, so only the latest call is kept, and only its buffers, not
    // the offsets.
    vertexBindings.assign(buffers, buffers + count);
}

TEST_F(VulkanCommandListTest, IndexFormatsBindOnlyWhatTheDeviceTakes) {
    auto buffer = vktest::makeBuffer(*device(), 64, RenderHeapType::DEFAULT, RenderBufferFlag::INDEX);
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    // Nothing reaches the driver: the hook records and drops.
    ScopedHook hook(vkCmdBindIndexBuffer, &recordIndexBinding);
    const VkBuffer handle = static_cast<VulkanBuffer*>(buffer.get())->vk;
    // R8_UINT is an optional index type, so the expected outcome for it depends on the device the
    // test runs on.
    const bool uint8 = device()->indexTypeUint8Supported;
    struct Case {
        RenderFormat format;
        bool binds;
        VkIndexType type;
    } cases[] = {
        {RenderFormat::R16_UINT, true, VK_INDEX_TYPE_UINT16},
        {RenderFormat::R32_UINT, true, VK_INDEX_TYPE_UINT32},
        {RenderFormat::R8_UINT, uint8, VK_INDEX_TYPE_UINT8_EXT},
        {RenderFormat::R32_FLOAT, false, VK_INDEX_TYPE_MAX_ENUM},
    };
    for (const Case& c : cases) {
        indexBindings.clear();
        // The view starts 8 bytes into the buffer; the recorder must see that offset unchanged.
        RenderIndexBufferView view{{buffer.get(), 8}, 32, c.format};
        ::testing::internal::CaptureStderr();
        list->setIndexBuffer(&view);
        const std::string text = ::testing::internal::GetCapturedStderr();
        // A refused format must leave the earlier binding alone, with no Vulkan call, and say so
        // on stderr.
        if (!c.binds) {
            EXPECT_TRUE(indexBindings.empty()) << static_cast<int>(c.format);
            EXPECT_NE(text.find("not supported"), std::string::npos) << text;
            continue;
        }
        ASSERT_EQ(indexBindings.size(), 1u);
        EXPECT_EQ(indexBindings[0].buffer, handle);
        EXPECT_EQ(indexBindings[0].offset, 8u);
        EXPECT_EQ(indexBindings[0].type, c.type);
    }
    indexBindings.clear();
    list->setIndexBuffer(nullptr);
    EXPECT_TRUE(indexBindings.empty()) << "a null view records nothing";
    // Asks the helper directly, because the device above may support 8-bit indices and would then
    // never take this branch. VK_INDEX_TYPE_MAX_ENUM stands for no usable type.
    EXPECT_EQ(indexTypeFor(RenderFormat::R8_UINT, false), VK_INDEX_TYPE_MAX_ENUM);
}

TEST_F(VulkanCommandListTest, AVertexViewWithoutABufferBindsNullOrThePlaceholder) {
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    ScopedHook hook(vkCmdBindVertexBuffers, &recordVertexBinding);
    // Value-initialised, so both views have a null buffer.
    RenderVertexBufferView views[2] = {};
    list->setVertexBuffers(0, views, 2, nullptr);
    ASSERT_EQ(vertexBindings.size(), 2u);
    // Vulkan accepts a null vertex buffer only with the nullDescriptor feature. On other devices
    // the list has to bind the device's own placeholder buffer instead.
    const VkBuffer expected =
        device()->nullDescriptorSupported ? VK_NULL_HANDLE : static_cast<VulkanBuffer*>(device()->nullBuffer.get())->vk;
    EXPECT_EQ(vertexBindings[0], expected);
    EXPECT_EQ(vertexBindings[1], expected);
    vertexBindings.clear();
    // A null array is not the same as an array of empty views: here nothing is bound, even though
    // the count is 2.
    list->setVertexBuffers(0, nullptr, 2, nullptr);
    EXPECT_TRUE(vertexBindings.empty());
}

// ---- steady-state allocations ----

TEST(VulkanRecordingAllocations, NoneAfterTheFirstFrame) {
    // Without the replaced operator new the count would stay 0 and the final check would prove
    // nothing.
    if (!vktest::allocationCountingAvailable()) {
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    }
    auto plain = vktest::makePlainInterface();
    ASSERT_NE(plain, nullptr);
    auto device = vktest::makeDevice(*plain);
    ASSERT_NE(device, nullptr);
    {
        const float noBias[4] = {};
        TriangleScene scene(*device, noBias);
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        // One frame, recorded twice with identical content, so the second run needs no more room
        // than the first already did.
        auto record = [&] {
            list->begin();
            RenderTextureBarrier toTarget{scene.target.get(), RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toTarget, 1);
            scene.setTarget(*list);
            const float clear[4] = {0, 0, 0, 1};
            RenderRect rects[2] = {{0, 0, 10, 10}, {20, 20, 30, 30}};
            list->clearColor(0, clear, rects, 2);
            // Each draw binds everything and pushes a new colour, so an allocation made per draw
            // would show up 200 times.
            for (int i = 0; i < 200; i++) {
                const float color[4] = {float(i) / 200.0f, 0, 0, 1};
                scene.draw(*list, color);
            }
            // Leaves the target in another layout, so the barrier at the start of the next frame
            // is again a real transition.
            RenderTextureBarrier toRead{scene.target.get(), RenderTextureLayout::SHADER_READ};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
            list->end();
        };
        // The first frame may allocate, as containers grow to the size a frame needs. It is
        // submitted and waited for so that the list can be begun again.
        record();
        vktest::submitAndWait(*device, *queue, *list);
        // Made before counting starts, because creating a fence allocates. For the same reason the
        // measured frame cannot use submitAndWait, which makes its own.
        auto fence = device->createCommandFence();
        const RenderCommandList* lists[] = {list.get()};
        vktest::startCountingAllocations();
        // A deliberate allocation that proves the counter works; otherwise a result of 0 below
        // could just mean that counting is broken.
        auto probe = std::make_unique<int>(1);
        ASSERT_EQ(vktest::stopCountingAllocations(), 1u) << "the counter must see allocations";
        vktest::startCountingAllocations();
        record();
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // Read before the wait, so only recording and submitting on this thread are measured.
        const uint64_t allocations = vktest::stopCountingAllocations();
        // The scene, list and fence are destroyed at the end of this block, so the GPU has to be
        // done with them by then.
        queue->waitForCommandFence(fence.get());
        EXPECT_EQ(allocations, 0u) << "recording and submitting allocated";
    }
}

} // namespace
