// Descriptor writes, framebuffers, queries and device answers, checked through a fake native
// device: which Create...View calls are made, into which slots, and what is refused before any.
#include <gtest/gtest.h>

#include <cstring>

#include "d3d12_backend.h"
#include "fake_device.h"
#include "fake_objects.h"
#include "ostrel/render_builders.h"

namespace {

using namespace ostrel;

// The bases lie far enough apart for a written address to show its heap: the largest heap used
// here, 2048 slots of 8 bytes, spans 0x4000.
constexpr SIZE_T viewBase = 0x10000;
constexpr SIZE_T samplerBase = 0x20000;
constexpr SIZE_T colorBase = 0x30000;
constexpr SIZE_T depthBase = 0x40000;
constexpr uint32_t increment = 8;

// Stands in for a native heap: the start address and increment are filled in by hand, so the
// allocator can hand out slots whose addresses are compared but not dereferenced.
std::unique_ptr<D3D12DescriptorHeapAllocator> heap(uint32_t size, SIZE_T base) {
    auto allocator = std::make_unique<D3D12DescriptorHeapAllocator>(size);
    allocator->cpuDescriptorHandle.ptr = base;
    allocator->descriptorHandleIncrement = increment;
    return allocator;
}

// Puts a fake under a real device object, so the back end's own code does the slot allocation and
// checks while the fake records the writes that result.
class D3D12DeviceTest : public testing::Test {
protected:
    D3D12DeviceTest() {
        // Without DXGI the interface and device come out empty (each says so once); the fake
        // device and headless heaps take their places.
        testing::internal::CaptureStderr();
        renderInterface = std::make_unique<D3D12Interface>();
        device = std::make_unique<D3D12Device>(renderInterface.get(), "");
        testing::internal::GetCapturedStderr();
        device->d3d = &fake;
        device->viewHeapAllocator = heap(2048, viewBase);
        device->samplerHeapAllocator = heap(16, samplerBase);
        device->colorTargetHeapAllocator = heap(16, colorBase);
        device->depthTargetHeapAllocator = heap(16, depthBase);
    }
    // Runs before the members are destroyed, so the device goes while the fake and the interface
    // it points to still exist.
    ~D3D12DeviceTest() override { device.reset(); }

    D3D12Buffer& buffer(FakeResource& resource, uint64_t size, RenderBufferFlags flags = 0) {
        // Each buffer is allocated separately, so references returned earlier stay valid when the
        // vector grows.
        buffers.emplace_back(std::make_unique<D3D12Buffer>());
        D3D12Buffer& b = *buffers.back();
        b.d3d = &resource;
        b.device = device.get();
        b.desc.size = size;
        b.desc.flags = flags;
        return b;
    }

    FakeDevice fake;
    std::unique_ptr<D3D12Interface> renderInterface;
    std::unique_ptr<D3D12Device> device;
    std::vector<std::unique_ptr<D3D12Buffer>> buffers;
};

// The address expected for a slot of the view heap; slot 3 is 0x10000 + 3 * 8 = 0x10018.
SIZE_T viewSlot(uint32_t slot) { return viewBase + slot * increment; }

TEST_F(D3D12DeviceTest, SetWritesLandInTheirRunsAndOthersAreRefused) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    // Descriptors are numbered through the whole set in the order added: constant buffers 0 and 1,
    // textures 2 to 4, the sampler 5 and the read-write texture 6. Views and samplers live in
    // separate heaps, hence runs of 6 and 1.
    builder.addConstantBuffer(0, 2);
    builder.addTexture(1, 3);
    builder.addSampler(2, 1);
    builder.addReadWriteTexture(3, 1);
    auto set = device->createDescriptorSet(builder.end());
    const auto& d3dSet = static_cast<const D3D12DescriptorSet&>(*set);
    EXPECT_EQ(d3dSet.viewAllocation.count, 6u);
    EXPECT_EQ(d3dSet.samplerAllocation.count, 1u);
    FakeResource constants(0x5000);
    D3D12Sampler sampler(device.get(), RenderSamplerDesc{});

    testing::internal::CaptureStderr();
    set->setBuffer(1, &buffer(constants, 300), 0, nullptr, nullptr);
    // A null texture in a read slot still writes a descriptor, whereas the null in the read-write
    // slot below writes none. With the two refusals, three of the six calls reach the device.
    set->setTexture(4, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(6, nullptr, RenderTextureLayout::GENERAL, nullptr); // read-write: nothing
    set->setSampler(5, &sampler);
    set->setSampler(2, &sampler);                                    // a view slot: refused
    set->setBuffer(7, &buffer(constants, 300), 0, nullptr, nullptr); // past the set: refused
    const std::string messages = testing::internal::GetCapturedStderr();

    ASSERT_EQ(fake.writes.size(), 3u);
    EXPECT_EQ(fake.writes[0].kind, "CBV");
    EXPECT_EQ(fake.writes[0].handle, viewSlot(d3dSet.viewAllocation.offset + 1));
    // A size of 0 takes the whole buffer, and constant buffer views come in multiples of 256
    // bytes, so 300 becomes 512.
    EXPECT_EQ(fake.writes[0].value, 512u);
    EXPECT_EQ(fake.writes[1].kind, "SRV");
    EXPECT_EQ(fake.writes[1].value, uint32_t(DXGI_FORMAT_R32_FLOAT)); // the null descriptor reads zeros
    EXPECT_EQ(fake.writes[1].resource, nullptr);
    EXPECT_EQ(fake.writes[2].kind, "Sampler");
    // Descriptor 5 of the set is the first of its sampler run, so no index is added to the offset.
    EXPECT_EQ(fake.writes[2].handle, samplerBase + d3dSet.samplerAllocation.offset * increment);
    EXPECT_NE(messages.find("descriptor 2 has no sampler slot"), std::string::npos);
    EXPECT_NE(messages.find("descriptor 7 has no view slot"), std::string::npos);

    // Destroying the set must return both runs; a leak in either would leave its heap below its
    // full size.
    set.reset();
    EXPECT_EQ(device->viewHeapAllocator->freeSize, 2048u);
    EXPECT_EQ(device->samplerHeapAllocator->freeSize, 16u);
}

TEST_F(D3D12DeviceTest, BoundlessRangesAndBufferViews) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addFormattedBuffer(0);
    builder.addStructuredBuffer(1);
    builder.addReadWriteByteAddressBuffer(2);
    builder.addTexture(3, 1);
    // The last range becomes boundless with room for 1000 textures in place of its 1. It starts at
    // descriptor 3, so 1002 is the last valid index.
    auto set = device->createDescriptorSet(builder.end(true, 1000));
    const uint32_t base = static_cast<const D3D12DescriptorSet&>(*set).viewAllocation.offset;
    FakeResource memory(0x8000);
    D3D12Buffer& data = buffer(memory, 400);
    D3D12Texture texture;
    FakeResource image;
    texture.d3d = &image;
    const D3D12BufferFormattedView formatted(&data, RenderFormat::R32_FLOAT);
    // A stride of 16 bytes and a first element of 4, so the view starts at byte 64 and (400 - 64)
    // / 16 = 21 elements remain.
    const RenderBufferStructuredView structured{16, 4};
    const RenderBufferStructuredView pastTheEnd{16, 30};

    testing::internal::CaptureStderr();
    set->setBuffer(0, &data, 0, nullptr, &formatted);
    set->setBuffer(1, &data, 0, &structured, nullptr);
    set->setBuffer(1, &data, 0, &pastTheEnd, nullptr); // starts at byte 480 of 400: refused
    set->setBuffer(1, &data, 0, nullptr, nullptr);     // no structured view: refused
    set->setBuffer(2, &data, 0, nullptr, nullptr);
    set->setTexture(503, &texture, RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(1002, &texture, RenderTextureLayout::SHADER_READ, nullptr);
    set->setTexture(1003, &texture, RenderTextureLayout::SHADER_READ, nullptr); // past the boundless size
    testing::internal::GetCapturedStderr();

    // Three of the eight calls are refused. The accepted ones are the formatted, structured and
    // raw buffer views, then the two textures at indices 3 and 4.
    ASSERT_EQ(fake.writes.size(), 5u);
    // The two texture views pass no description, so the formatted and structured buffers account
    // for both entries.
    ASSERT_EQ(fake.srvDescs.size(), 2u);
    // 400 bytes of a 4-byte format.
    EXPECT_EQ(fake.srvDescs[0].Buffer.NumElements, 100u);
    EXPECT_EQ(fake.srvDescs[1].Buffer.FirstElement, 4u);
    EXPECT_EQ(fake.srvDescs[1].Buffer.NumElements, (400u - 64) / 16);
    EXPECT_EQ(fake.srvDescs[1].Buffer.StructureByteStride, 16u);
    ASSERT_EQ(fake.uavDescs.size(), 1u);
    // D3D12 requires this format together with the RAW flag for byte address views, and counts
    // their elements in 4-byte units: 400 / 4 = 100.
    EXPECT_EQ(fake.uavDescs[0].Format, DXGI_FORMAT_R32_TYPELESS);
    EXPECT_EQ(fake.uavDescs[0].Buffer.NumElements, 100u);
    EXPECT_EQ(fake.uavDescs[0].Buffer.Flags, D3D12_BUFFER_UAV_FLAG_RAW);
    EXPECT_EQ(fake.writes[3].handle, viewSlot(base + 503));
    EXPECT_EQ(fake.writes[3].value, FakeDevice::noDesc); // the resource's own default view
    EXPECT_EQ(fake.writes[4].handle, viewSlot(base + 1002));
}

TEST_F(D3D12DeviceTest, FramebuffersTakeTargetSlotsAndGiveThemBack) {
    D3D12Texture color[2], depth;
    FakeResource images[3];
    for (int i = 0; i < 2; i++) {
        color[i].d3d = &images[i];
        color[i].desc.dimension = RenderTextureDimension::TEXTURE_2D;
        color[i].desc.width = 640;
        color[i].desc.height = 480;
        color[i].desc.arraySize = 1;
        color[i].desc.format = RenderFormat::R8G8B8A8_UNORM;
    }
    depth.d3d = &images[2];
    depth.desc.dimension = RenderTextureDimension::TEXTURE_2D;
    // Smaller than the colour targets, so the width checked later tells which attachment gave the
    // framebuffer its size.
    depth.desc.width = 320;
    depth.desc.height = 240;
    depth.desc.arraySize = 1;
    depth.desc.format = RenderFormat::D32_FLOAT_S8_UINT;
    const RenderTexture* colors[] = {&color[0], &color[1]};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 2;
    desc.depthAttachment = &depth;
    auto framebuffer = device->createFramebuffer(desc);
    // Two of 16 colour slots and one of 16 depth slots are taken, and resetting the framebuffer
    // has to bring both counts back to 16.
    EXPECT_EQ(device->colorTargetHeapAllocator->freeSize, 14u);
    EXPECT_EQ(device->depthTargetHeapAllocator->freeSize, 15u);
    EXPECT_EQ(framebuffer->getWidth(), 640u);
    ASSERT_EQ(fake.writes.size(), 3u);
    EXPECT_EQ(fake.writes[0].kind, "RTV");
    // The second colour target sits one increment after the first, in the order of the
    // attachments.
    EXPECT_EQ(fake.writes[1].handle, colorBase + increment);
    EXPECT_EQ(fake.writes[2].kind, "DSV");
    EXPECT_EQ(fake.writes[2].value, uint32_t(DXGI_FORMAT_D32_FLOAT_S8X24_UINT));
    framebuffer.reset();
    EXPECT_EQ(device->colorTargetHeapAllocator->freeSize, 16u);
    EXPECT_EQ(device->depthTargetHeapAllocator->freeSize, 16u);

    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = &depth;
    // Without colour attachments the size comes from the depth target.
    EXPECT_EQ(device->createFramebuffer(depthOnly)->getHeight(), 240u);
}

TEST_F(D3D12DeviceTest, SampleCountsAreTheSupportedBits) {
    // Each supported count is its own bit: 1 + 2 + 4 + 8 = 15. With the maximum lowered to 1, only
    // the lowest bit is left.
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), 15u);
    fake.maxSampleCount = 1;
    EXPECT_EQ(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), 1u);
}

TEST_F(D3D12DeviceTest, ARemovedDeviceSaysWhyOnce) {
    EXPECT_FALSE(device->isLost());
    fake.removedReason = DXGI_ERROR_DEVICE_HUNG;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(device->isLost());
    // The second query still answers true but prints nothing more. The swap chain relies on this,
    // as its wait() and present() may ask repeatedly.
    EXPECT_TRUE(device->isLost());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "D3D12: the device was removed: DXGI_ERROR_DEVICE_HUNG (0x887A0006).\n");
}

TEST_F(D3D12DeviceTest, FailedCreationsPrintTheCallAndLeaveEmptyObjects) {
    testing::internal::CaptureStderr();
    auto queue = device->createCommandQueue(RenderCommandListType::COMPUTE);
    // An UNKNOWN queue is refused before any native call, so it adds no line to the expected
    // output.
    auto unknown = device->createCommandQueue(RenderCommandListType::UNKNOWN);
    auto fence = device->createCommandFence();
    auto queries = device->createQueryPool(4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateCommandQueue failed with error code 0x80004005.\n"
                                                      "CreateFence failed with error code 0x80004005.\n"
                                                      "CreateQueryHeap failed with error code 0x80004005.\n");
    EXPECT_EQ(static_cast<D3D12CommandQueue&>(*queue).d3d, nullptr);
    EXPECT_EQ(static_cast<D3D12CommandFence&>(*fence).fenceValue, 0u);
    // The pool has no native heap here, so reading back must leave its results at zero while the
    // count stays as requested.
    queries->queryResults();
    EXPECT_EQ(queries->getCount(), 4u);
    EXPECT_EQ(queries->getResults()[3], 0u);
}

TEST_F(D3D12DeviceTest, QueryResultsAreReadBackInNanoseconds) {
    // At 10 MHz a tick lasts 100 ns, so 12345 ticks are 1234500 ns and 20000000 ticks are two
    // seconds.
    device->timestampFrequency = 10000000;
    testing::internal::CaptureStderr();
    // The fake refuses the query heap, so the pool comes out without native objects and is given a
    // readback buffer by hand below. The 16 bytes of that buffer hold two 64-bit ticks.
    D3D12QueryPool pool(device.get(), 2);
    testing::internal::GetCapturedStderr();
    FakeResource readback(0, 16);
    const uint64_t ticks[2] = {12345, 20000000};
    std::memcpy(readback.memory.data(), ticks, sizeof(ticks));
    pool.readbackBuffer = std::make_unique<D3D12Buffer>();
    pool.readbackBuffer->d3d = &readback;
    pool.readbackBuffer->device = device.get();
    pool.queryResults();
    EXPECT_EQ(pool.getResults()[0], 1234500u);
    EXPECT_EQ(pool.getResults()[1], 2000000000u);
    // Each map of the readback buffer has been matched by an unmap.
    EXPECT_EQ(readback.mapped, 0);
}

} // namespace
