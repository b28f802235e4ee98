/*
 * Checks how virtual command queues bind to the device's real VkQueues, how they share one from
 * several threads, and what happens once the device is lost. The first two tests use the suite's
 * shared device, so whatever they change in its queue records must be put back. The loss test
 * builds its own interface and device and swaps Vulkan entry points for stubs, then counts the
 * messages on stderr and the fence resets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using vktest::ScopedHook;

class VulkanQueueTest : public vktest::VulkanDeviceSuite {};

// lavapipe's one family has one queue; a second record on the same VkQueue stands in for a
// family with two, which is all the binding rule looks at.
TEST_F(VulkanQueueTest, VirtualQueuesBindToTheLeastLoadedQueue) {
    // A reference into the device's own queue list, not a copy: the record added here is seen by
    // createCommandQueue and has to be removed again before the test ends.
    auto& queues = device()->queueFamilies[device()->queueFamilyIndices[0]].queues;
    ASSERT_EQ(queues.size(), 1u);
    queues.emplace_back();
    queues[1].vk = queues[0].vk;
    {
        // The enclosing block destroys the virtual queues before the extra record is popped. A
        // queue outliving it would hold queueIndex 1 with no such record left.
        std::vector<std::unique_ptr<RenderCommandQueue>> created;
        for (int i = 0; i < 4; i++) {
            created.push_back(device()->createCommandQueue(RenderCommandListType::DIRECT));
        }
        std::vector<uint32_t> indices;
        for (const auto& q : created) {
            indices.push_back(static_cast<VulkanCommandQueue*>(q.get())->queueIndex);
        }
        // Loads before each binding are 0/0, 1/0, 1/1 and 2/1, which gives indices 0, 1, 0, 1. A
        // tie goes to the lower index.
        EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 0, 1}));
        EXPECT_EQ(queues[0].virtualQueues.size(), 2u);
        ASSERT_NE(queues[1].mutex, nullptr) << "made when the first queue bound";
        // Destroying the first queue lowers the loads from 2/2 to 1/2, so the next one must go to
        // index 0. With a tie left at 2/2, index 0 would prove nothing about the release.
        created.front().reset();
        auto again = device()->createCommandQueue(RenderCommandListType::DIRECT);
        EXPECT_EQ(static_cast<VulkanCommandQueue*>(again.get())->queueIndex, 0u) << "the freed place";
    }
    EXPECT_TRUE(queues[1].virtualQueues.empty());
    queues.pop_back();
}

// Four threads, four virtual queues, one real queue: the queue's mutex serialises them and
// the validation layers see no unsynchronised use.
TEST_F(VulkanQueueTest, ConcurrentSubmissionsShareTheQueueCleanly) {
    constexpr int threads = 4;
    constexpr int rounds = 25;
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    std::vector<std::unique_ptr<RenderCommandList>> lists;
    std::vector<std::unique_ptr<RenderCommandFence>> fences;
    std::vector<std::unique_ptr<RenderTexture>> textures;
    for (int i = 0; i < threads; i++) {
        queues.push_back(device()->createCommandQueue(RenderCommandListType::DIRECT));
        lists.push_back(queues.back()->createCommandList());
        fences.push_back(device()->createCommandFence());
        textures.push_back(vktest::makeTexture2D(*device(), 16, 16, RenderFormat::R8G8B8A8_UNORM, 0));
    }
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; i++) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The vectors are captured by reference and no longer grow, so each worker stays on
        // its own list, fence and texture.
        workers.emplace_back([&, i] {
            for (int r = 0; r < rounds; r++) {
                RenderCommandList& list = *lists[i];
                list.begin();
                // Even rounds go to COPY_DEST and odd ones to SHADER_READ, so each round asks for
                // a layout other than the one the round before left.
                RenderTextureBarrier barrier{textures[i].get(), r % 2 == 0 ? RenderTextureLayout::COPY_DEST
                                                                           : RenderTextureLayout::SHADER_READ};
                list.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
                list.end();
                const RenderCommandList* submit[] = {&list};
                queues[i]->executeCommandLists(submit, 1, nullptr, 0, nullptr, 0, fences[i].get());
                // The list is begun again and the fence reused in the next round, and Vulkan
                // allows neither while the submission is still pending.
                queues[i]->waitForCommandFence(fences[i].get());
            }
            done++;
        });
    }
    for (auto& w : workers) {
        // Joining comes before the counter is read and before the vectors the workers refer to are
        // destroyed.
        w.join();
    }
    EXPECT_EQ(done.load(), threads);
    EXPECT_FALSE(device()->isLost());
}

// ---- a lost device ----

VKAPI_ATTR VkResult VKAPI_CALL lostSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
    return VK_ERROR_DEVICE_LOST;
}
VKAPI_ATTR VkResult VKAPI_CALL lostWait(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) {
    return VK_ERROR_DEVICE_LOST;
}
// At namespace scope because the stub is a plain function pointer and cannot capture. A test that
// uses it has to zero it first.
std::atomic<int> resets{0};
VKAPI_ATTR VkResult VKAPI_CALL countReset(VkDevice, uint32_t, const VkFence*) {
    resets++;
    return VK_SUCCESS;
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        n++;
    }
    return n;
}

// A private device: the lost flag cannot be taken back.
TEST(VulkanQueueLoss, ALostDeviceIsReportedOnceAndWaitsDoNotHang) {
    auto renderInterface = vktest::makeValidatedInterface();
    ASSERT_NE(renderInterface, nullptr);
    auto device = vktest::makeDevice(*renderInterface);
    ASSERT_NE(device, nullptr);
    {
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto fence = device->createCommandFence();
        ::testing::internal::CaptureStderr();
        {
            // The hooks live in this inner block, so they end before the captured text is checked
            // and before the fence, queue and device are destroyed.
            ScopedHook submitHook(vkQueueSubmit, &lostSubmit);
            ScopedHook waitHook(vkWaitForFences, &lostWait);
            ScopedHook resetHook(vkResetFences, &countReset);
            resets = 0;
            for (int i = 0; i < 3; i++) {
                // No command lists are passed: the submission carries just the fence, which is
                // enough to reach vkQueueSubmit and then the wait.
                queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
                queue->waitForCommandFence(fence.get());
            }
        }
        const std::string text = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(text, "the device was lost"), 1u) << text;
        EXPECT_EQ(countOf(text, "(VK_ERROR_DEVICE_LOST from vkQueueSubmit)"), 1u) << "the first call names it";
        // VK_ERROR_DEVICE_LOST is -4, printed as an unsigned 32-bit value: 0xFFFFFFFC. Each of the
        // three rounds reports its own failed submit and wait, while the loss itself is announced
        // once.
        EXPECT_EQ(countOf(text, "vkQueueSubmit failed with error code 0xFFFFFFFC."), 3u) << text;
        EXPECT_EQ(countOf(text, "vkWaitForFences failed with error code 0xFFFFFFFC."), 3u) << text;
        EXPECT_EQ(resets.load(), 0) << "a failed wait leaves the fence alone";
        EXPECT_TRUE(device->isLost());
    }
    // The queue and fence went with the block above, so the device is destroyed after the objects
    // made from it.
    device.reset();
}

} // namespace
