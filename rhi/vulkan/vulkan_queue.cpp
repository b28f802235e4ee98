/*
 * Wraps fences, semaphores and command queues. Several VulkanCommandQueue objects can share one
 * real Vulkan queue: the constructor registers the object with a real queue, the destructor
 * removes it, and submissions lock the mutex of that real queue. A fence given to
 * executeCommandLists is later waited on, and reset, by waitForCommandFence.
 */
#include <cstdio>
#include <limits>

#include "vulkan_backend.h"

namespace ostrel {

// ---- fences and semaphores ----

VulkanCommandFence::VulkanCommandFence(VulkanDevice* owner) : device(owner) {
    // No flags are set, so the fence starts unsignalled and a wait blocks until a submission
    // signals it.
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    const VkResult res = vkCreateFence(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateFence", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* owner) : device(owner) {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    const VkResult res = vkCreateSemaphore(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateSemaphore", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

// ---- command queues ----

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* owner, RenderCommandListType listType)
    : device(owner), type(listType) {
    // The device's index table is ordered graphics, compute, copy; types other than COPY and
    // COMPUTE use the first entry.
    switch (type) {
    case RenderCommandListType::COPY: familyIndex = device->queueFamilyIndices[2]; break;
    case RenderCommandListType::COMPUTE: familyIndex = device->queueFamilyIndices[1]; break;
    default: familyIndex = device->queueFamilyIndices[0]; break;
    }
    // Bind to the least loaded real queue of the family; the lowest index wins ties.
    auto& queues = device->queueFamilies[familyIndex].queues;
    size_t best = 0;
    for (size_t i = 1; i < queues.size(); i++) {
        // The strict comparison keeps the earlier queue on a tie: with 2, 1 and 1 users, index 1
        // is chosen. The family must have at least one queue, as queues[best] is used
        // unconditionally.
        if (queues[i].virtualQueues.size() < queues[best].virtualQueues.size()) {
            best = i;
        }
    }
    VulkanQueue& real = queues[best];
    // The first user of a real queue creates its mutex; later ones find and share it.
    if (!real.mutex) {
        real.mutex = std::make_unique<std::mutex>();
    }
    // This points into the device's vector, so that vector must not be resized while command
    // queues exist.
    queue = &real;
    queueIndex = static_cast<uint32_t>(best);
    real.virtualQueues.insert(this);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    if (queue != nullptr) {
        queue->virtualQueues.erase(this);
    }
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

void VulkanCommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore* const* signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    thread_local std::vector<VkCommandBuffer> buffers;
    thread_local std::vector<VkSemaphore> waits;
    thread_local std::vector<VkPipelineStageFlags> waitStages;
    thread_local std::vector<VkSemaphore> signals;
    buffers.clear();
    waits.clear();
    waitStages.clear();
    signals.clear();
    for (uint32_t i = 0; i < commandListCount; i++) {
        buffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // Only colour output and later stages wait for the semaphore; earlier work such as vertex
        // processing may start before it is signalled. Vulkan needs one stage entry per semaphore,
        // so both vectors grow together.
        waitStages.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = static_cast<uint32_t>(buffers.size());
    submit.pCommandBuffers = buffers.data();
    if (!waits.empty()) {
        submit.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
        submit.pWaitSemaphores = waits.data();
        submit.pWaitDstStageMask = waitStages.data();
    }
    if (!signals.empty()) {
        submit.signalSemaphoreCount = static_cast<uint32_t>(signals.size());
        submit.pSignalSemaphores = signals.data();
    }
    VkFence fence = signalFence != nullptr ? static_cast<VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;
    VkResult res;
    {
        // Vulkan requires that a queue is not submitted to from two threads at once. The mutex
        // belongs to the real queue, so it also covers other command queues bound to the same one.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        res = vkQueueSubmit(queue->vk, 1, &submit, fence);
    }
    if (res != VK_SUCCESS) {
        // A lost device is recorded on the device as well as printed; other errors are only
        // printed.
        if (res == VK_ERROR_DEVICE_LOST) {
            device->markDeviceLost("vkQueueSubmit");
        }
        printVulkanError("vkQueueSubmit", res);
    }
}

void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    VkFence handle = static_cast<VulkanCommandFence*>(fence)->vk;
    // There is no time limit, so the fence must belong to a submission already made, or this call
    // never returns.
    const VkResult res = vkWaitForFences(device->vk, 1, &handle, VK_TRUE, std::numeric_limits<uint64_t>::max());
    if (res == VK_SUCCESS) {
        // Resetting makes the fence ready for the next submission, so one completed submission
        // allows one wait. After a failed wait the fence is left as it was.
        vkResetFences(device->vk, 1, &handle);
        return;
    }
    if (res == VK_ERROR_DEVICE_LOST) {
        device->markDeviceLost("vkWaitForFences");
    }
    printVulkanError("vkWaitForFences", res);
}

} // namespace ostrel
