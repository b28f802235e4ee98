/*
 * Checks buffers, textures, views and pools in two stages. Pure planning functions come first:
 * they turn descriptions into Vulkan flags, ranges and create infos, and are compared with tables
 * of expected values without a device. The later tests create real objects on the suite's device
 * and look at handles, memory placement and messages. A refused creation still returns an object,
 * so failure is read from its null handle and from stderr, not from the returned pointer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using vktest::VulkanDeviceSuite;

TEST(BufferAllocationPlan, UsageAndHeapMapping) {
    constexpr VkBufferUsageFlags SRC = VK_BUFFER_USAGE_TRANSFER_SRC_BIT, DST = VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                 SDA = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    // Sequential write suits memory the CPU only fills, so the upload heaps ask for it. Readback
    // asks for random access, because CPU reads from write-combined memory can be very slow.
    constexpr uint32_t SEQ = vkmem::ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
                       RND = vkmem::ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT,
                       DEDICATED = vkmem::ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    constexpr VkMemoryPropertyFlags LOCAL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                    VISIBLE = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // One row: the description and the address support that go in, then the usage and allocation
    // flags that must come out exactly. An extra bit fails as surely as a lost one.
    struct Case {
        const char* what;
        RenderHeapType heap;
        RenderBufferFlags flags;
        bool committed;
        bool address;
        VkBufferUsageFlags usage;
        uint32_t allocationFlags;
        VkMemoryPropertyFlags required, preferred;
    };
    // The heap decides the transfer bits: UPLOAD gives SRC, READBACK gives DST, DEFAULT and
    // GPU_UPLOAD give both, UNKNOWN neither. The device-address bit needs both support and a
    // buffer kind that uses it, so the vertex rows lack it although addresses are available.
    // DEFAULT merely prefers device-local memory and can fall back, while GPU_UPLOAD requires
    // memory that is local and host-visible.
    const Case cases[] = {
        {"upload constant with addresses", RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT, false, true,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | SDA | SRC, SEQ, 0, 0},
        {"upload constant without addresses", RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT, false, false,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | SRC, SEQ, 0, 0},
        {"formatted storage", RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED, false,
         true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | SRC | DST,
         0, 0, LOCAL},
        {"vertex and index on default", RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX | RenderBufferFlag::INDEX,
         false, true, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | SRC | DST, 0, 0, LOCAL},
        {"readback", RenderHeapType::READBACK, RenderBufferFlag::STORAGE, false, true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | DST, RND, 0, 0},
        {"gpu upload", RenderHeapType::GPU_UPLOAD, RenderBufferFlag::VERTEX, false, true,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | SRC | DST, SEQ, LOCAL | VISIBLE, 0},
        {"committed default", RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, true, true, SRC | DST,
         DEDICATED, 0, LOCAL},
        {"scratch is storage with an address", RenderHeapType::DEFAULT,
         RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH, false, true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | SDA | SRC | DST, 0, 0, LOCAL},
        {"binding table", RenderHeapType::UPLOAD, RenderBufferFlag::SHADER_BINDING_TABLE, false, true,
         VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | SDA | SRC, SEQ, 0, 0},
        {"unknown heap adds nothing", RenderHeapType::UNKNOWN, RenderBufferFlag::VERTEX, false, true,
         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, which would otherwise point at the same line
        // for every row.
        SCOPED_TRACE(c.what);
        RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = c.heap;
        desc.flags = c.flags;
        desc.committed = c.committed;
        const BufferAllocationPlan plan = planBufferAllocation(desc, c.address);
        EXPECT_EQ(plan.usage, c.usage);
        EXPECT_EQ(plan.allocation.flags, c.allocationFlags);
        EXPECT_EQ(plan.allocation.requiredFlags, c.required);
        EXPECT_EQ(plan.allocation.preferredFlags, c.preferred);
        // Holds for every row: the heap is expressed through the flags, and the allocator picks
        // the memory type itself.
        EXPECT_EQ(plan.allocation.usage, vkmem::MEMORY_USAGE_AUTO);
    }
}

// A square RGBA8 texture of depth 1 as a base. Tests that need a depth format, a volume or several
// samples change the fields afterwards.
RenderTextureDesc texture2D(uint32_t size, uint32_t mips, uint32_t layers, RenderTextureFlags flags = 0) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = desc.height = size;
    desc.depth = 1;
    desc.mipLevels = mips;
    desc.arraySize = layers;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    desc.flags = flags;
    return desc;
}

// Passes its numbers on unchecked, so tests can also describe ranges that do not exist. The format
// is RGBA8 whatever texture the view is used on.
RenderTextureViewDesc view(RenderTextureViewDimension dimension, uint32_t mipSlice, uint32_t mips, uint32_t index,
                           uint32_t layers) {
    RenderTextureViewDesc desc;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    desc.dimension = dimension;
    desc.mipSlice = mipSlice;
    desc.mipLevels = mips;
    desc.arrayIndex = index;
    desc.arraySize = layers;
    return desc;
}

TEST(TextureViewPlan, TypesAndRanges) {
    // 16x16 with the full chain of five mips (16, 8, 4, 2, 1) and 12 layers, which makes two cubes
    // of six faces.
    const RenderTextureDesc cube = texture2D(16, 5, 12, RenderTextureFlag::CUBE);
    struct Case {
        const char* what;
        RenderTextureViewDesc viewDesc;
        VkImageViewType type;
        uint32_t baseMip, mips, baseLayer, layers;
    };
    // Asks for everything from the base onwards; the plan must replace it with a real count.
    const uint32_t rest = 0xFFFFFFFF;
    // The layer count picks between the plain and the array type: 1 or 6 for 2D, 6 or 12 for
    // cubes. Counts are cut to what is left after the base: mip 2 of 5 leaves 3, layer 6 of 12
    // leaves 6, and asking for 8 mips from mip 4 leaves 1.
    const Case cases[] = {
        {"one face", view(RenderTextureViewDimension::TEXTURE_2D, 0, 1, 3, 1), VK_IMAGE_VIEW_TYPE_2D, 0, 1, 3, 1},
        {"faces as an array", view(RenderTextureViewDimension::TEXTURE_2D, 0, rest, 0, 6), VK_IMAGE_VIEW_TYPE_2D_ARRAY,
         0, 5, 0, 6},
        {"one cube", view(RenderTextureViewDimension::TEXTURE_CUBE, 0, rest, 0, 6), VK_IMAGE_VIEW_TYPE_CUBE, 0, 5, 0,
         6},
        {"second cube", view(RenderTextureViewDimension::TEXTURE_CUBE, 0, rest, 6, rest), VK_IMAGE_VIEW_TYPE_CUBE, 0, 5,
         6, 6},
        {"cube array of 12", view(RenderTextureViewDimension::TEXTURE_CUBE, 0, rest, 0, 12),
         VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 0, 5, 0, 12},
        {"rest of mips", view(RenderTextureViewDimension::TEXTURE_2D, 2, rest, 0, 1), VK_IMAGE_VIEW_TYPE_2D, 2, 3, 0,
         1},
        {"last mip", view(RenderTextureViewDimension::TEXTURE_2D, 4, 8, 0, 1), VK_IMAGE_VIEW_TYPE_2D, 4, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureViewPlan plan;
        // The plan is meaningful only after success, so the checks below must not run when this
        // fails.
        ASSERT_TRUE(planTextureView(cube, c.viewDesc, &plan));
        EXPECT_EQ(plan.viewType, c.type);
        EXPECT_EQ(plan.range.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
        EXPECT_EQ(plan.range.baseMipLevel, c.baseMip);
        EXPECT_EQ(plan.range.levelCount, c.mips);
        EXPECT_EQ(plan.range.baseArrayLayer, c.baseLayer);
        EXPECT_EQ(plan.range.layerCount, c.layers);
    }
    // Out of range: these would wrap to huge counts.
    TextureViewPlan plan;
    // Mips run from 0 to 4 and layers from 0 to 11, so 5 and 12 are the first values past the end.
    // The last call starts inside the texture but asks for zero mips, an empty range that Vulkan
    // does not allow.
    EXPECT_FALSE(planTextureView(cube, view(RenderTextureViewDimension::TEXTURE_2D, 5, rest, 0, 1), &plan));
    EXPECT_FALSE(planTextureView(cube, view(RenderTextureViewDimension::TEXTURE_2D, 0, 1, 12, 1), &plan));
    EXPECT_FALSE(planTextureView(cube, view(RenderTextureViewDimension::TEXTURE_2D, 0, 0, 0, 1), &plan));
}

TEST(TextureViewPlan, SwizzlesAndDepthAspect) {
    RenderTextureDesc depth = texture2D(8, 1, 1, RenderTextureFlag::DEPTH_TARGET);
    depth.format = RenderFormat::D32_FLOAT;
    RenderTextureViewDesc v = view(RenderTextureViewDimension::TEXTURE_2D, 0, 1, 0, 1);
    // The last entry is a cast number, to see what becomes of a swizzle the mapping does not know.
    // It must end as IDENTITY, which leaves alpha as it is.
    v.componentMapping = {RenderSwizzle::R, RenderSwizzle::ZERO, RenderSwizzle::ONE, static_cast<RenderSwizzle>(9)};
    TextureViewPlan plan;
    ASSERT_TRUE(planTextureView(depth, v, &plan));
    // The view still names the RGBA8 colour format, so the depth aspect can only have come from
    // the texture's description.
    EXPECT_EQ(plan.range.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(plan.components.r, VK_COMPONENT_SWIZZLE_R);
    EXPECT_EQ(plan.components.g, VK_COMPONENT_SWIZZLE_ZERO);
    EXPECT_EQ(plan.components.b, VK_COMPONENT_SWIZZLE_ONE);
    EXPECT_EQ(plan.components.a, VK_COMPONENT_SWIZZLE_IDENTITY);
}

TEST(ImageCreateInfo, FlagsTilingAndDefaultViews) {
    const VkImageCreateInfo cube = imageCreateInfoFor(texture2D(16, 1, 6, RenderTextureFlag::CUBE), false);
    // Vulkan allows cube views only on images created with this flag, so it has to be set from the
    // texture's flags before any view is asked for.
    EXPECT_EQ(cube.flags, VkImageCreateFlags(VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT));
    EXPECT_EQ(cube.arrayLayers, 6u);
    // The function sees just the dimension and the layer count, so a six-layer cube texture gets a
    // 2D array as its default view. A cube view has to be requested explicitly.
    EXPECT_EQ(defaultImageViewType(RenderTextureDimension::TEXTURE_2D, 6), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
    EXPECT_EQ(defaultImageViewType(RenderTextureDimension::TEXTURE_1D, 1), VK_IMAGE_VIEW_TYPE_1D);
    EXPECT_EQ(defaultImageViewType(RenderTextureDimension::TEXTURE_1D, 2), VK_IMAGE_VIEW_TYPE_1D_ARRAY);
    EXPECT_EQ(defaultImageViewType(RenderTextureDimension::TEXTURE_3D, 1), VK_IMAGE_VIEW_TYPE_3D);

    RenderTextureDesc target = texture2D(8, 1, 1, RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::STORAGE);
    target.textureArrangement = RenderTextureArrangement::ROW_MAJOR;
    const VkImageCreateInfo rt = imageCreateInfoFor(target, false);
    EXPECT_EQ(rt.tiling, VK_IMAGE_TILING_LINEAR);
    // The transfer and sampled bits are there although the description asks only for render target
    // and storage.
    EXPECT_EQ(rt.usage, VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));

    // Built with 4 layers on purpose. Vulkan requires arrayLayers to be 1 for 3D images, so the 4
    // must be dropped and the depth of 3 used instead.
    RenderTextureDesc volume = texture2D(8, 1, 4);
    volume.dimension = RenderTextureDimension::TEXTURE_3D;
    volume.depth = 3;
    const VkImageCreateInfo v = imageCreateInfoFor(volume, false);
    EXPECT_EQ(v.extent.depth, 3u);
    EXPECT_EQ(v.arrayLayers, 1u) << "array size is not read for 3D textures";

    RenderTextureDesc msaaDepth = texture2D(8, 1, 1, RenderTextureFlag::DEPTH_TARGET);
    msaaDepth.multisampling.sampleCount = 4;
    msaaDepth.multisampling.sampleLocationsEnabled = true;
    // The flag needs two things at once: sample locations enabled in the description and the
    // second argument, which stands for the extension. Either argument value keeps the sample
    // count itself untouched.
    EXPECT_EQ(imageCreateInfoFor(msaaDepth, true).flags,
              VkImageCreateFlags(VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT));
    EXPECT_EQ(imageCreateInfoFor(msaaDepth, false).flags, 0u) << "only with the extension enabled";
    EXPECT_EQ(imageCreateInfoFor(msaaDepth, true).samples, VK_SAMPLE_COUNT_4_BIT);
}

// ---- on the device ----

class VulkanResourceTest : public VulkanDeviceSuite {};

TEST_F(VulkanResourceTest, UploadBufferIsWrittenAndReadBack) {
    RenderBufferDesc desc;
    desc.size = 1024;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlag::CONSTANT;
    auto buffer = device()->createBuffer(desc);
    auto* vkBuffer = static_cast<VulkanBuffer*>(buffer.get());
    ASSERT_NE(vkBuffer->vk, VK_NULL_HANDLE);
    // CONSTANT is one of the kinds that get a device address. The readback buffer below is plain
    // STORAGE, which does not, and so reports address 0.
    EXPECT_NE(vkBuffer->usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, 0u);
    EXPECT_NE(buffer->getDeviceAddress(), 0u);

    auto* data = static_cast<uint32_t*>(buffer->map());
    ASSERT_NE(data, nullptr);
    // 256 values of 4 bytes fill the 1024 bytes exactly. The product wraps modulo 2^32, which is
    // defined for unsigned types: index 2 gives 1013904226. The odd factor keeps the values
    // distinct, so a shifted or repeated read would show.
    for (uint32_t i = 0; i < 256; i++) {
        data[i] = i * 2654435761u;
    }
    buffer->unmap();
    // A readback buffer shares nothing with the upload one; write it through its own mapping.
    RenderBufferDesc readbackDesc = desc;
    readbackDesc.heapType = RenderHeapType::READBACK;
    readbackDesc.flags = RenderBufferFlag::STORAGE;
    auto readback = device()->createBuffer(readbackDesc);
    auto* out = static_cast<uint32_t*>(readback->map());
    ASSERT_NE(out, nullptr);
    std::memset(out, 0, 1024);
    readback->unmap();

    // Mapped a second time after the unmap: the earlier writes must still be there. The readback
    // buffer was cleared in between, so memory shared by the two would show up as zeros.
    const auto* again = static_cast<const uint32_t*>(buffer->map());
    ASSERT_NE(again, nullptr);
    for (uint32_t i = 0; i < 256; i++) {
        ASSERT_EQ(again[i], i * 2654435761u) << i;
    }
    buffer->unmap();
    EXPECT_EQ(readback->getDeviceAddress(), 0u) << "a buffer without the address usage has none";
}

TEST_F(VulkanResourceTest, CommittedAndLargeBuffersGetDedicatedMemory) {
    RenderBufferDesc desc;
    desc.size = 4096;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = RenderBufferFlag::STORAGE;
    desc.committed = true;
    auto committed = device()->createBuffer(desc);
    desc.committed = false;
    auto small = device()->createBuffer(desc);
    // 200 MiB with committed now false: size alone has to earn this buffer its own memory. The
    // 4096-byte one differs from the first in the committed flag alone and must share a block.
    desc.size = 200ull << 20;
    auto large = device()->createBuffer(desc);
    EXPECT_TRUE(vkmem::isDedicated(static_cast<VulkanBuffer*>(committed.get())->allocation));
    EXPECT_FALSE(vkmem::isDedicated(static_cast<VulkanBuffer*>(small.get())->allocation));
    EXPECT_TRUE(vkmem::isDedicated(static_cast<VulkanBuffer*>(large.get())->allocation));
}

TEST_F(VulkanResourceTest, RefusedBuffersKeepNullHandles) {
    RenderBufferDesc desc;
    // Vulkan does not allow a buffer of size 0, which makes this a creation that is sure to be
    // refused.
    desc.size = 0;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = RenderBufferFlag::VERTEX;
    ::testing::internal::CaptureStderr();
    auto empty = device()->createBuffer(desc);
    ASSERT_NE(empty, nullptr) << "creation returns the object even when it failed";
    EXPECT_EQ(static_cast<VulkanBuffer*>(empty.get())->vk, VK_NULL_HANDLE);
    // Mapping the refused buffer has to return null and report it. This call comes before the
    // capture ends because its message is checked as well.
    EXPECT_EQ(empty->map(), nullptr);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("vmaCreateBuffer failed with error code 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("vmaMapMemory failed"), std::string::npos) << text;
}

TEST_F(VulkanResourceTest, CubeTextureAndItsViews) {
    auto texture = device()->createTexture(texture2D(16, 5, 12, RenderTextureFlag::CUBE));
    auto* vkTexture = static_cast<VulkanTexture*>(texture.get());
    ASSERT_NE(vkTexture->vk, VK_NULL_HANDLE);
    EXPECT_NE(vkTexture->imageView, VK_NULL_HANDLE);
    EXPECT_TRUE(vkTexture->ownership);
    // No barrier has been recorded yet, so the tracked layout is still the one a new image starts
    // with.
    EXPECT_EQ(vkTexture->textureLayout, RenderTextureLayout::UNKNOWN);
    // The stored range covers the whole texture, both cubes and all five mips, not just what one
    // view would show.
    EXPECT_EQ(vkTexture->imageSubresourceRange.layerCount, 12u);
    EXPECT_EQ(vkTexture->imageSubresourceRange.levelCount, 5u);

    const uint32_t rest = 0xFFFFFFFF;
    // One request for each kind of view: a face array, the second cube, a cube array, and a single
    // face from mip 2 down. Each must be accepted by the driver and not merely planned.
    const RenderTextureViewDesc views[] = {
        view(RenderTextureViewDimension::TEXTURE_2D, 0, rest, 0, 6),
        view(RenderTextureViewDimension::TEXTURE_CUBE, 0, rest, 6, 6),
        view(RenderTextureViewDimension::TEXTURE_CUBE, 0, rest, 0, 12),
        view(RenderTextureViewDimension::TEXTURE_2D, 2, rest, 1, 1),
    };
    for (const auto& v : views) {
        auto created = texture->createTextureView(v);
        EXPECT_NE(static_cast<VulkanTextureView*>(created.get())->vk, VK_NULL_HANDLE);
    }
    ::testing::internal::CaptureStderr();
    // The texture has mips 0 to 4, so 7 does not exist. The caller still gets a view object, with
    // a null handle and a message on stderr.
    auto outOfRange = texture->createTextureView(view(RenderTextureViewDimension::TEXTURE_2D, 7, rest, 0, 1));
    const std::string text = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(outOfRange, nullptr);
    EXPECT_EQ(static_cast<VulkanTextureView*>(outOfRange.get())->vk, VK_NULL_HANDLE);
    EXPECT_NE(text.find("texture view refused"), std::string::npos) << text;
}

TEST_F(VulkanResourceTest, DepthAndVolumeTexturesCreate) {
    RenderTextureDesc depth = texture2D(32, 1, 1, RenderTextureFlag::DEPTH_TARGET);
    depth.format = RenderFormat::D32_FLOAT_S8_UINT;
    RenderClearValue clear;
    clear.format = depth.format;
    clear.depth = 1.0f;
    depth.optimizedClearValue = &clear;
    auto depthTexture = device()->createTexture(depth);
    auto* vkDepth = static_cast<VulkanTexture*>(depthTexture.get());
    EXPECT_NE(vkDepth->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vkDepth->imageFormat, VK_FORMAT_D32_SFLOAT_S8_UINT);
    // The description came in with a pointer to a local of the caller. The texture keeps its own
    // copy and points its stored description at that, otherwise the pointer would dangle once the
    // caller's value is gone.
    EXPECT_EQ(vkDepth->desc.optimizedClearValue, &vkDepth->clearValue) << "the clear value is copied";
    EXPECT_EQ(vkDepth->clearValue.depth, 1.0f);

    // An array size of 0 is accepted here because 3D textures do not read it. The volume is 8x8x4,
    // and the view below takes mip 1, which is 4x4x2.
    RenderTextureDesc volume = texture2D(8, 2, 0);
    volume.dimension = RenderTextureDimension::TEXTURE_3D;
    volume.depth = 4;
    auto volumeTexture = device()->createTexture(volume);
    EXPECT_NE(static_cast<VulkanTexture*>(volumeTexture.get())->vk, VK_NULL_HANDLE);
    auto volumeView = volumeTexture->createTextureView(view(RenderTextureViewDimension::TEXTURE_3D, 1, 1, 0, 1));
    EXPECT_NE(static_cast<VulkanTextureView*>(volumeView.get())->vk, VK_NULL_HANDLE);
}

TEST_F(VulkanResourceTest, TextureOfAnUnknownFormatIsRefusedWithTheAllocationError) {
    RenderTextureDesc desc = texture2D(8, 1, 1);
    // A value the format conversion has no entry for. It becomes VK_FORMAT_UNDEFINED, creation
    // then fails with a message, and neither an image nor a default view is left behind.
    desc.format = static_cast<RenderFormat>(75);
    ::testing::internal::CaptureStderr();
    auto texture = device()->createTexture(desc);
    const std::string text = ::testing::internal::GetCapturedStderr();
    auto* vkTexture = static_cast<VulkanTexture*>(texture.get());
    EXPECT_EQ(vkTexture->imageFormat, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(vkTexture->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vkTexture->imageView, VK_NULL_HANDLE);
    EXPECT_NE(text.find("vmaCreateImage failed with error code 0x"), std::string::npos) << text;
    // Asking a texture without an image for a view must also give an object with a null handle and
    // not crash.
    auto viewOfNothing = texture->createTextureView(view(RenderTextureViewDimension::TEXTURE_2D, 0, 1, 0, 1));
    EXPECT_EQ(static_cast<VulkanTextureView*>(viewOfNothing.get())->vk, VK_NULL_HANDLE);
}

TEST_F(VulkanResourceTest, FormattedViewsOfBuffers) {
    RenderBufferDesc desc;
    desc.size = 1024;
    desc.heapType = RenderHeapType::DEFAULT;
    // FORMATTED is what adds the texel buffer usages, and Vulkan demands one of them before a
    // VkBufferView can be made.
    desc.flags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED;
    auto buffer = device()->createBuffer(desc);
    auto formatted = buffer->createBufferFormattedView(RenderFormat::R32_FLOAT);
    EXPECT_NE(static_cast<VulkanBufferFormattedView*>(formatted.get())->vk, VK_NULL_HANDLE);

    // Same size and heap, but without FORMATTED: the buffer itself is fine, and only the view made
    // from it is refused.
    desc.flags = RenderBufferFlag::VERTEX;
    auto plain = device()->createBuffer(desc);
    ::testing::internal::CaptureStderr();
    auto refused = plain->createBufferFormattedView(RenderFormat::R32_FLOAT);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("vkCreateBufferView failed"), std::string::npos);
    EXPECT_EQ(static_cast<VulkanBufferFormattedView*>(refused.get())->vk, VK_NULL_HANDLE);
}

TEST_F(VulkanResourceTest, PoolBuffersAndTexturesLiveInThePool) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::UPLOAD;
    // One block at least and one at most: the pool cannot grow, so what is placed in it has to
    // share a single piece of device memory.
    poolDesc.minBlockCount = 1;
    poolDesc.maxBlockCount = 1;
    poolDesc.useLinearAlgorithm = true;
    // Declared before the buffers and the texture. Locals are destroyed in reverse order, so
    // everything placed in the pool is gone before the pool itself.
    auto pool = device()->createPool(poolDesc);
    auto* vkPool = static_cast<VulkanPool*>(pool.get());
    ASSERT_NE(vkPool->vk, nullptr);

    RenderBufferDesc desc;
    desc.size = 4096;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlag::VERTEX;
    auto first = pool->createBuffer(desc);
    auto second = pool->createBuffer(desc);
    auto* a = static_cast<VulkanBuffer*>(first.get());
    auto* b = static_cast<VulkanBuffer*>(second.get());
    EXPECT_EQ(a->pool, vkPool);
    // The same VkDeviceMemory with rising offsets shows that both buffers sit in the one block, in
    // the order they were created.
    EXPECT_EQ(a->allocationInfo.deviceMemory, b->allocationInfo.deviceMemory);
    EXPECT_LT(a->allocationInfo.offset, b->allocationInfo.offset) << "linear placement";
    vkmem::Statistics stats = vkmem::getPoolStatistics(device()->allocator, vkPool->vk);
    EXPECT_EQ(stats.blockCount, 1u);
    EXPECT_EQ(stats.allocationCount, 3u - 1u) << "both buffers are the pool's";

    auto texture = pool->createTexture(texture2D(16, 1, 1));
    EXPECT_NE(static_cast<VulkanTexture*>(texture.get())->vk, VK_NULL_HANDLE);
    // The texture goes through the same pool and raises its count from two to three.
    EXPECT_EQ(vkmem::getPoolStatistics(device()->allocator, vkPool->vk).allocationCount, 3u);

    auto* mapped = static_cast<uint8_t*>(first->map());
    ASSERT_NE(mapped, nullptr);
    // The last byte of the 4096: writing it shows that the mapping reaches the end of the buffer.
    mapped[4095] = 0xEE;
    first->unmap();
}

} // namespace
