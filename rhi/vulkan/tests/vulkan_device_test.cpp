/*
 * Exercises the interface and device from creation through queues and fences to loss and teardown,
 * expecting lavapipe as the driver. The fixture tests work on the device the shared suite hands
 * out, while the others build their own interface and mostly their own device, so they can
 * destroy, lose or misuse it without touching the rest. Error paths are checked through captured
 * stderr text. Two tests steer the loader or the library through environment variables, which
 * belong to the whole process and would otherwise reach later tests. Where the validation error
 * count must be zero, it is read after the devices are gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using vktest::VulkanDeviceSuite;

// Counts occurrences, overlapping ones included, because the search resumes one character after
// each hit: "aa" is found twice in "aaa". An empty search text matches at each position and at the
// end, giving size + 1.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

class VulkanDeviceTest : public VulkanDeviceSuite {};

TEST_F(VulkanDeviceTest, LavapipeIsChosenWithItsCapabilities) {
    const RenderDeviceDescription& description = device()->getDescription();
    EXPECT_EQ(description.type, RenderDeviceType::CPU);
    EXPECT_EQ(description.vendorId, 0x10005u);
    // Matched by a part of the name, as the driver adds version details around it.
    EXPECT_NE(description.name.find("llvmpipe"), std::string::npos) << description.name;
    EXPECT_GT(description.dedicatedVideoMemory, 0u);

    const RenderDeviceCapabilities& caps = device()->getCapabilities();
    EXPECT_FALSE(caps.descriptorIndexing) << "never on a Mesa device";
    EXPECT_FALSE(caps.raytracing);
    EXPECT_TRUE(caps.timestampQueries);
    EXPECT_TRUE(caps.specializedShaderCompilation);
    EXPECT_TRUE(caps.resolveModes);
    EXPECT_TRUE(caps.triangleFan);
    EXPECT_TRUE(caps.queryPools);
    EXPECT_EQ(caps.preferredSwapChainFormat, RenderFormat::B8G8R8A8_UNORM);
    // The limit is passed on unchanged from the Vulkan properties.
    EXPECT_EQ(caps.maxTextureSize, device()->physicalDeviceProperties.limits.maxImageDimension2D);
    // The threshold is 512 x 1024 x 1024 and the comparison is strict, so exactly that amount does
    // not count as enough.
    EXPECT_EQ(caps.preferHDR, description.dedicatedVideoMemory > 0x20000000u);
    EXPECT_FALSE(caps.uma) << "a CPU device is not an integrated GPU";
    EXPECT_EQ(vulkanInterface()->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    // Stops the test here if the list is empty, since the next line reads its first entry.
    ASSERT_FALSE(vulkanInterface()->getDeviceNames().empty());
    EXPECT_EQ(vulkanInterface()->getDeviceNames()[0], description.name);
}

TEST_F(VulkanDeviceTest, OptionalExtensionsAreEnabledWhenOffered) {
    // lavapipe offers null descriptors, so no placeholder vertex buffer is made.
    EXPECT_TRUE(device()->nullDescriptorSupported);
    EXPECT_EQ(device()->nullBuffer, nullptr);
    EXPECT_TRUE(device()->indexTypeUint8Supported);
    EXPECT_TRUE(device()->getCapabilities().bufferDeviceAddress);
    EXPECT_TRUE(device()->getCapabilities().samplerMirrorClampToEdge);
    const auto& enabled = device()->enabledExtensions;
    ASSERT_FALSE(enabled.empty());
    EXPECT_EQ(enabled[0], VK_KHR_SWAPCHAIN_EXTENSION_NAME) << "required extensions come first";
}

// Depth formats must report the depth limit and colour formats the colour limit. Mixing them up
// could offer a sample count that the attachment does not support.
TEST_F(VulkanDeviceTest, SampleCountsFollowTheFormatKind) {
    const auto& limits = device()->physicalDeviceProperties.limits;
    EXPECT_EQ(device()->getSampleCountsSupported(RenderFormat::D32_FLOAT), limits.framebufferDepthSampleCounts);
    EXPECT_EQ(device()->getSampleCountsSupported(RenderFormat::D16_UNORM), limits.framebufferDepthSampleCounts);
    EXPECT_EQ(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM), limits.framebufferColorSampleCounts);
    // Vulkan requires 4 samples for colour framebuffers on every device, so this holds beyond
    // lavapipe.
    EXPECT_NE(device()->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & RenderSampleCount::COUNT_4, 0u);
}

TEST_F(VulkanDeviceTest, VirtualQueuesSpreadOverTheRealQueues) {
    auto direct = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto compute = device()->createCommandQueue(RenderCommandListType::COMPUTE);
    auto copy = device()->createCommandQueue(RenderCommandListType::COPY);
    auto* d = static_cast<VulkanCommandQueue*>(direct.get());
    auto* c = static_cast<VulkanCommandQueue*>(compute.get());
    auto* k = static_cast<VulkanCommandQueue*>(copy.get());
    // The family table is indexed by kind of list: 0 for direct, 1 for compute, 2 for copy.
    EXPECT_EQ(d->familyIndex, device()->queueFamilyIndices[0]);
    EXPECT_EQ(c->familyIndex, device()->queueFamilyIndices[1]);
    EXPECT_EQ(k->familyIndex, device()->queueFamilyIndices[2]);
    // These must stop the test on null, because the lines after them go through the pointers.
    ASSERT_NE(d->queue, nullptr);
    EXPECT_NE(d->queue->vk, VK_NULL_HANDLE);
    ASSERT_NE(d->queue->mutex, nullptr);
    // lavapipe has one family with one queue: all three share it.
    EXPECT_EQ(d->queue->virtualQueues.size(), 3u);
    // Destroying a command queue takes it out of the set on the shared real queue. From here on k
    // is only a key to look up, while d stays valid because its owner is still alive.
    copy.reset();
    EXPECT_EQ(d->queue->virtualQueues.count(k), 0u);
    EXPECT_EQ(d->queue->virtualQueues.size(), 2u);
}

// Takes one fence through two full rounds of submit, signal, wait and reset, with a semaphore
// linking the two submissions.
TEST_F(VulkanDeviceTest, FencesSignalThroughAnEmptySubmission) {
    auto queue = device()->createCommandQueue(RenderCommandListType::DIRECT);
    auto fence = device()->createCommandFence();
    auto wait = device()->createCommandSemaphore();
    auto* vkFence = static_cast<VulkanCommandFence*>(fence.get());
    ASSERT_NE(vkFence->vk, VK_NULL_HANDLE);
    ASSERT_NE(static_cast<VulkanCommandSemaphore*>(wait.get())->vk, VK_NULL_HANDLE);
    EXPECT_EQ(vkGetFenceStatus(device()->vk, vkFence->vk), VK_NOT_READY) << "created unsignalled";

    RenderCommandSemaphore* signal[] = {wait.get()};
    // The arguments are lists, semaphores to wait for, semaphores to signal, and the fence, each
    // array followed by its count.
    queue->executeCommandLists(nullptr, 0, nullptr, 0, signal, 1, fence.get());
    // The timeout is in nanoseconds, so 5 seconds: a signal that does not come fails the test
    // instead of hanging it. This raw wait leaves the fence signalled, so waitForCommandFence
    // below returns at once and then does the reset.
    ASSERT_EQ(vkWaitForFences(device()->vk, 1, &vkFence->vk, VK_TRUE, 5'000'000'000ull), VK_SUCCESS)
        << "a submission without command lists still signals";
    queue->waitForCommandFence(fence.get());
    EXPECT_EQ(vkGetFenceStatus(device()->vk, vkFence->vk), VK_NOT_READY) << "reset after the wait";

    // The semaphore signalled above is consumed by a second submission.
    RenderCommandSemaphore* waits[] = {wait.get()};
    // Vulkan accepts only an unsignalled fence at submission, so reusing this one depends on the
    // reset checked above.
    queue->executeCommandLists(nullptr, 0, waits, 1, nullptr, 0, fence.get());
    // Also needed for cleanup: the fence and semaphore die at the end of the test and must not be
    // in use by then.
    queue->waitForCommandFence(fence.get());
    EXPECT_FALSE(device()->isLost());
}

TEST_F(VulkanDeviceTest, SizesOfRayTracingBuildsNeedRayTracing) {
    ::testing::internal::CaptureStderr();
    RenderBottomLevelASBuildInfo blas;
    device()->setBottomLevelASBuildInfo(blas, nullptr, 0, false, false);
    RenderTopLevelASBuildInfo tlas;
    device()->setTopLevelASBuildInfo(tlas, nullptr, 0, false, false);
    // Both calls share one capture, which ends here before the checks so that their failure output
    // is not swallowed.
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("setBottomLevelASBuildInfo needs ray tracing"), std::string::npos) << text;
    EXPECT_NE(text.find("setTopLevelASBuildInfo needs ray tracing"), std::string::npos) << text;
    // The refused calls leave the sizes at 0, which a caller can tell from a real result.
    EXPECT_EQ(blas.scratchSize, 0u);
    EXPECT_EQ(tlas.accelerationStructureSize, 0u);
}

// Device creation and teardown under validation: a device of its own, with one of each object.
TEST(VulkanDeviceLifetime, TearsDownCleanWithNothingLeaked) {
    auto vulkan = vktest::makeValidatedInterface();
    ASSERT_NE(vulkan, nullptr);
    {
        // The device lives in an inner scope so that it is destroyed before the error count is
        // read, while the interface that holds the count survives.
        auto device = vktest::makeDevice(*vulkan);
        ASSERT_NE(device, nullptr);
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto fence = device->createCommandFence();
        auto semaphore = device->createCommandSemaphore();
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::DEFAULT;
        // The texture comes from this pool and the buffer straight from the device, so both ways
        // of allocating are torn down.
        auto pool = device->createPool(poolDesc);
        RenderBufferDesc bufferDesc;
        bufferDesc.size = 4096;
        bufferDesc.heapType = RenderHeapType::UPLOAD;
        // FORMATTED is included because a formatted view of this buffer is created next.
        bufferDesc.flags = RenderBufferFlag::CONSTANT | RenderBufferFlag::FORMATTED;
        auto buffer = device->createBuffer(bufferDesc);
        auto view = buffer->createBufferFormattedView(RenderFormat::R32_UINT);
        RenderTextureDesc textureDesc;
        textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
        textureDesc.width = textureDesc.height = 16;
        textureDesc.mipLevels = 1;
        textureDesc.arraySize = 1;
        textureDesc.format = RenderFormat::R8G8B8A8_UNORM;
        auto texture = pool->createTexture(textureDesc);
        RenderTextureViewDesc viewDesc;
        viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
        viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
        viewDesc.mipLevels = viewDesc.arraySize = 1;
        auto textureView = texture->createTextureView(viewDesc);
        EXPECT_NE(static_cast<VulkanTextureView*>(textureView.get())->vk, VK_NULL_HANDLE);
        EXPECT_NE(static_cast<VulkanBufferFormattedView*>(view.get())->vk, VK_NULL_HANDLE);
        // The documented order: views, sync objects, resources before their pools, queues, device.
        textureView.reset();
        // The resets are explicit because objects left to the end of the scope would still hold
        // memory when the statistics below are read.
        view.reset();
        fence.reset();
        semaphore.reset();
        buffer.reset();
        texture.reset();
        pool.reset();
        queue.reset();
        // Read while the device is alive, since the allocator belongs to it. A resource that kept
        // its memory would show up as a count above 0.
        EXPECT_EQ(vkmem::getStatistics(device->allocator).allocationCount, 0u);
        EXPECT_EQ(vkmem::getStatistics(device->allocator).blockCount, 1u) << "one cached empty block";
    }
    // Objects left alive at vkDestroyDevice are reported by the layers as errors.
    EXPECT_EQ(vulkan->validationErrorCount.load(), 0u);
}

TEST(VulkanInterfaceFailures, MissingLoaderGivesOneMessageAndNull) {
    VulkanInterfaceOptions options;
    options.loaderLibrary = "libvulkan-not-here.so.1";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CreateVulkanInterface(options), nullptr);
    // The code is a VkResult printed as unsigned hex: 0xFFFFFFFD is -3,
    // VK_ERROR_INITIALIZATION_FAILED, which volk returns if it cannot load the library. Comparing
    // the whole text also rules out a second message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "volkInitialize failed with error code 0xFFFFFFFD.\n");
}

TEST(VulkanInterfaceFailures, MissingRequiredExtensionIsNamed) {
    VulkanInterfaceOptions options;
    // The first extension is offered here and the second exists only on Windows, so the message
    // must name the second alone.
    options.requiredExtensions = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_win32_surface"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CreateVulkanInterface(options), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Missing required extension: VK_KHR_win32_surface.\n"
              "Unable to create instance. Required extensions are missing.\n");
}

TEST(VulkanInterfaceFailures, NoDeviceGivesAClearErrorNotACrash) {
    // A driver list naming no real driver: the loader then reports no physical devices.
    const char* saved = std::getenv("VK_DRIVER_FILES");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards saved is only
    // tested for null, which tells a variable that was unset from one that was empty.
    const std::string savedValue = saved ? saved : "";
    // Two variables are set because loaders differ in which name they read. Both must be in place
    // before the interface is created, as that is when the loader looks for drivers.
    setenv("VK_DRIVER_FILES", "/nonexistent/ostrel_no_driver.json", 1);
    setenv("VK_ICD_FILENAMES", "/nonexistent/ostrel_no_driver.json", 1);
    ::testing::internal::CaptureStderr();
    auto vulkan = CreateVulkanInterface(VulkanInterfaceOptions{});
    // Stays null if there is no interface, so the null check further down covers both outcomes.
    std::unique_ptr<RenderDevice> device;
    if (vulkan) {
        EXPECT_TRUE(vulkan->getDeviceNames().empty());
        device = vulkan->createDevice("");
    }
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (saved) {
        setenv("VK_DRIVER_FILES", savedValue.c_str(), 1);
    } else {
        unsetenv("VK_DRIVER_FILES");
    }
    unsetenv("VK_ICD_FILENAMES");
    EXPECT_EQ(device, nullptr);
    // Depending on the loader, the instance itself cannot be made without a driver, or it has no
    // devices.
    if (vulkan) {
        EXPECT_NE(text.find("Unable to find devices that support Vulkan.\n"), std::string::npos) << text;
    } else {
        // Without a driver the loader offers no surface extensions either.
        EXPECT_TRUE(text.find("Unable to create instance. Required extensions are missing.\n") != std::string::npos ||
                    text.find("vkCreateInstance failed with error code 0x") != std::string::npos)
            << text;
    }
}

// The simulation arms on the first isLost, and map fails from then on with one message.
TEST(VulkanDeviceLoss, MapFailsAfterTheDeadlineAndSaysSoOnce) {
    // Which devices were armed is remembered beyond the life of a single device, so the state is
    // cleared both before and after this test.
    testing_hooks::resetLoseDeviceSimulation();
    // A delay of 0 makes the very first isLost call arm the simulation and already report the
    // loss.
    setenv("OSTREL_LOSE_DEVICE_AFTER", "0", 1);
    auto vulkan = vktest::makeValidatedInterface();
    ASSERT_NE(vulkan, nullptr);
    {
        auto device = vktest::makeDevice(*vulkan);
        ASSERT_NE(device, nullptr);
        RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = RenderBufferFlag::CONSTANT;
        auto buffer = device->createBuffer(desc);
        // Has to run before isLost is called for the first time, or it would fail too.
        void* before = buffer->map();
        EXPECT_NE(before, nullptr) << "nothing is armed before the first isLost";
        buffer->unmap();

        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(device->isLost());
        // Repeats the failing calls so that the count below can show the message is not printed
        // once per call.
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(buffer->map(), nullptr);
            EXPECT_TRUE(device->isLost());
        }
        const std::string text = ::testing::internal::GetCapturedStderr();
        // One message for four isLost calls and three map calls.
        EXPECT_EQ(countOf(text, "ostrel: the device is lost, as OSTREL_LOSE_DEVICE_AFTER asks.\n"), 1u) << text;

        // With the default limit only the first device is armed: a recreated device is healthy.
        auto second = vktest::makeDevice(*vulkan);
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(second->isLost());
        // Uses the same description as the lost device's buffer, so the different result comes
        // from the device and not from the request.
        auto other = second->createBuffer(desc);
        void* mapped = other->map();
        EXPECT_NE(mapped, nullptr);
        other->unmap();
    }
    unsetenv("OSTREL_LOSE_DEVICE_AFTER");
    testing_hooks::resetLoseDeviceSimulation();
    // Also shows that losing a device only in simulation leaves its objects properly destroyed:
    // both devices are gone by now.
    EXPECT_EQ(vulkan->validationErrorCount.load(), 0u);
}

} // namespace

namespace {

// The counting messenger itself: a deliberate misuse must be counted, or the zero counts the
// other tests check would prove nothing.
TEST(VulkanValidation, MisuseIsCounted) {
    auto vulkan = ostrel::vktest::makeValidatedInterface();
    ASSERT_NE(vulkan, nullptr);
    auto device = ostrel::vktest::makeDevice(*vulkan);
    ASSERT_NE(device, nullptr);
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = 0; // invalid: a buffer must have a size
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    ::testing::internal::CaptureStderr();
    // Calls Vulkan directly so that the bad size reaches the layers as it is. Stderr is captured
    // because the report is expected and should not look like a failure in the log.
    const VkResult res = vkCreateBuffer(device->vk, &info, nullptr, &buffer);
    const std::string text = ::testing::internal::GetCapturedStderr();
    // The layers report the misuse but may still let the call through, in which case the buffer
    // exists and would otherwise leak.
    if (res == VK_SUCCESS && buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device->vk, buffer, nullptr);
    }
    // At least one, since a single mistake can break several rules and be reported more than once.
    EXPECT_GE(vulkan->validationErrorCount.load(), 1u);
    EXPECT_NE(text.find("Vulkan validation error"), std::string::npos);
    // Puts the count back so that the deliberate error is not held against this interface by
    // anything that reads it later.
    vulkan->validationErrorCount = 0;
}

} // namespace
