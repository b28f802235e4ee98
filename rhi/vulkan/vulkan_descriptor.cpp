/*
 * Turns the range description of a descriptor set into a Vulkan layout, a pool sized for one set
 * and the set itself, then fills that set one descriptor at a time. Callers address descriptors by
 * a flat index that runs across the ranges in order; the layout keeps two parallel maps that lead
 * from it to a binding and an array element. The setters build the Vulkan info for their kind of
 * resource and go through write, which looks up the slot and issues the update. Layout and pool
 * must agree on whether the last range is boundless, so both take it from the same description.
 */
#include <algorithm>
#include <cstdio>

#include "vulkan_backend.h"

namespace ostrel {

// Several engine types fold into one Vulkan type: structured and byte address buffers, read-only
// or writable, become storage buffers, and pool planning then merges their counts. A value outside
// the cases gives VK_DESCRIPTOR_TYPE_MAX_ENUM, which is not a real descriptor type.
VkDescriptorType toVk(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE: return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default: return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

// ---- set layouts ----

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* owner, const RenderDescriptorSetDesc& desc)
    : device(owner) {
    // Every immutable sampler first, so that the vector no longer grows once pointers into it
    // are taken.
    thread_local std::vector<VkSampler> samplers;
    // The scratch vector outlives this call and is shared by the layouts built on this thread, so
    // the entries of the previous one must go first.
    samplers.clear();
    for (uint32_t j = 0; j < desc.descriptorRangesCount; j++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[j];
        if (range.immutableSampler != nullptr) {
            for (uint32_t k = 0; k < range.count; k++) {
                const auto* sampler = static_cast<const VulkanSampler*>(range.immutableSampler[k]);
                // A null entry still takes a place, which keeps one element per descriptor and so
                // keeps samplerStart in step in the second loop.
                samplers.push_back(sampler != nullptr ? sampler->vk : VK_NULL_HANDLE);
            }
        }
    }
    setBindings.reserve(desc.descriptorRangesCount);
    uint32_t samplerStart = 0;
    uint32_t flatIndex = 0;
    for (uint32_t j = 0; j < desc.descriptorRangesCount; j++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[j];
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = range.binding;
        binding.descriptorType = toVk(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSampler != nullptr) {
            // Samplers of consecutive immutable ranges lie back to back. With immutable ranges of
            // 2 and 1 samplers, the first points at element 0 and the second at element 2; ranges
            // without immutable samplers do not move the start.
            binding.pImmutableSamplers = samplers.data() + samplerStart;
            samplerStart += range.count;
        }
        setBindings.push_back(binding);
        // Both maps get one entry per descriptor. Ranges of 1 and 3 descriptors give the bases {0,
        // 1, 1, 1} and the binding positions {0, 1, 1, 1}. The position is that of the range in
        // setBindings, not its Vulkan binding number, which may differ.
        for (uint32_t k = 0; k < range.count; k++) {
            descriptorIndexBases.push_back(flatIndex);
            descriptorBindingIndices.push_back(j);
        }
        flatIndex += range.count;
    }
    // Without a device the index maps are already complete, so slotOf works although no Vulkan
    // object exists.
    if (device == nullptr) {
        return;
    }

    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<uint32_t>(setBindings.size());
    info.pBindings = setBindings.data();
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    if (desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0) {
        // Vulkan matches the flags to the bindings by position, so there must be one entry per
        // binding; the ranges before the last keep zero.
        bindingFlags.assign(setBindings.size(), 0);
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT |
                              VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT;
        flagsInfo.bindingCount = static_cast<uint32_t>(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        info.pNext = &flagsInfo;
        // Vulkan requires this flag on a layout that has update-after-bind bindings, and a set
        // with such a layout must come from a pool created with the matching flag.
        // VulkanDescriptorSet asks for that pool under the same condition.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    const VkResult res = vkCreateDescriptorSetLayout(device->vk, &info, nullptr, &vk);
    // The sampler pointers are only valid during creation.
    for (VkDescriptorSetLayoutBinding& binding : setBindings) {
        binding.pImmutableSamplers = nullptr;
    }
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorSetLayout", res);
        // The null handle makes the destructor skip the layout and the set's constructor stop
        // before allocating.
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
    }
}

// Maps a flat index to its binding and array element. With ranges of 1 and 3 descriptors, index 3
// has base 1 and becomes element 2 of the second range. The index is not checked here; write does
// that before calling.
DescriptorSlot VulkanDescriptorSetLayout::slotOf(uint32_t descriptorIndex) const {
    const VkDescriptorSetLayoutBinding& binding = setBindings[descriptorBindingIndices[descriptorIndex]];
    DescriptorSlot slot;
    slot.binding = binding.binding;
    slot.arrayElement = descriptorIndex - descriptorIndexBases[descriptorIndex];
    slot.type = binding.descriptorType;
    return slot;
}

// ---- pools ----

void planDescriptorPoolSizes(const RenderDescriptorSetDesc& desc, std::vector<VkDescriptorPoolSize>& sizes,
                             uint32_t* variableCount) {
    // Collects one pool entry per Vulkan type, sorted by type. Two constant buffers, one
    // structured buffer and three writable structured buffers give 2 uniform buffers and 4 storage
    // buffers. The caller's vector is reused, hence the clear.
    sizes.clear();
    auto add = [&](VkDescriptorType type, uint32_t count) {
        // The binary search works because insertion happens at the position it finds, which keeps
        // the vector sorted and free of duplicate types.
        auto it = std::lower_bound(sizes.begin(), sizes.end(), type,
                                   [](const VkDescriptorPoolSize& s, VkDescriptorType t) { return s.type < t; });
        if (it != sizes.end() && it->type == type) {
            it->descriptorCount += count;
        } else {
            sizes.insert(it, VkDescriptorPoolSize{type, count});
        }
    };
    uint32_t rangeCount = desc.descriptorRangesCount;
    *variableCount = 0;
    // The boundless range is counted by the requested size instead of its declared count, with 1
    // standing in for a size of 0. It is then dropped from rangeCount so that the loop below does
    // not count it twice.
    if (desc.lastRangeIsBoundless && rangeCount > 0) {
        *variableCount = desc.boundlessRangeSize != 0 ? desc.boundlessRangeSize : 1;
        add(toVk(desc.descriptorRanges[rangeCount - 1].type), *variableCount);
        rangeCount--;
    }
    for (uint32_t j = 0; j < rangeCount; j++) {
        add(toVk(desc.descriptorRanges[j].type), desc.descriptorRanges[j].count);
    }
}

VkDescriptorPool VulkanDescriptorSet::createDescriptorPool(VulkanDevice* device,
                                                           const std::vector<VkDescriptorPoolSize>& sizes,
                                                           bool updateAfterBind) {
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.flags = updateAfterBind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    // Each pool serves a single set, so the sizes are the needs of that one set and destroying the
    // pool also frees it.
    info.maxSets = 1;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult res = vkCreateDescriptorPool(device->vk, &info, nullptr, &pool);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateDescriptorPool", res);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// ---- sets ----

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* owner, const RenderDescriptorSetDesc& desc) : device(owner) {
    thread_local std::vector<VkDescriptorPoolSize> sizes;
    uint32_t variableCount = 0;
    planDescriptorPoolSizes(desc, sizes, &variableCount);
    // The same test decides the layout flags, the pool flag and the variable count, which have to
    // agree for the allocation to be valid.
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    descriptorPool = createDescriptorPool(device, sizes, boundless);
    // Whichever of the two was created is still released by the destructor.
    if (descriptorPool == VK_NULL_HANDLE || setLayout->vk == VK_NULL_HANDLE) {
        return;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &setLayout->vk;
    VkDescriptorSetVariableDescriptorCountAllocateInfo countInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    // The variable count applies to the last binding of the layout. Both countInfo and
    // variableCount are locals that must stay alive until the allocation call returns.
    if (boundless) {
        countInfo.descriptorSetCount = 1;
        countInfo.pDescriptorCounts = &variableCount;
        info.pNext = &countInfo;
    }
    const VkResult res = vkAllocateDescriptorSets(device->vk, &info, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkAllocateDescriptorSets", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        // This frees the set along with its pool, so vk needs no release of its own.
        vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    }
    setLayout.reset();
}

void VulkanDescriptorSet::write(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                                const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelView,
                                const void* next) {
    // A set whose creation failed, or an index past its descriptors, has nothing to write to;
    // the driver would be handed a null set or a binding read from past the index map.
    if (vk == VK_NULL_HANDLE || descriptorIndex >= setLayout->descriptorBindingIndices.size()) {
        std::fprintf(stderr, "ostrel: descriptor %u cannot be written: the set has %zu descriptors%s.\n",
                     descriptorIndex, setLayout->descriptorBindingIndices.size(),
                     vk == VK_NULL_HANDLE ? " and no Vulkan set" : "");
        return;
    }
    const DescriptorSlot slot = setLayout->slotOf(descriptorIndex);
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.pNext = next;
    write.dstSet = vk;
    write.dstBinding = slot.binding;
    write.dstArrayElement = slot.arrayElement;
    // One flat index means one descriptor per update. The type tells Vulkan which of the three
    // info pointers it reads; acceleration structures arrive through pNext instead.
    write.descriptorCount = 1;
    write.descriptorType = slot.type;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelView;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* structuredView,
                                    const RenderBufferFormattedView* formattedView) {
    // A null resource leaves the descriptor with whatever it held before; the other setters do the
    // same.
    if (buffer == nullptr) {
        return;
    }
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo info{};
    info.buffer = vulkanBuffer->vk;
    info.offset = 0;
    // The offset is in bytes: a stride of 16 with first element 4 starts at byte 64, and a
    // 256-byte buffer then leaves a range of 192. The std::min below stops the unsigned
    // subtraction from wrapping when the offset exceeds the size.
    if (structuredView != nullptr && formattedView == nullptr) {
        info.offset = uint64_t(structuredView->structureByteStride) * structuredView->firstElement;
    }
    // "The whole buffer" is what lies past the offset: the whole size from a structured view's
    // offset would reach past the buffer's end.
    info.range =
        bufferSize != 0 ? bufferSize : vulkanBuffer->desc.size - std::min(info.offset, vulkanBuffer->desc.size);
    if (formattedView != nullptr) {
        // The handle is copied to a local because the update takes a pointer to it. Texel buffer
        // descriptors are read from this view, not from the buffer info.
        const VkBufferView view = static_cast<const VulkanBufferFormattedView*>(formattedView)->vk;
        write(descriptorIndex, &info, nullptr, &view, nullptr);
    } else {
        write(descriptorIndex, &info, nullptr, nullptr, nullptr);
    }
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo info{};
    // Without an explicit view the texture's own image view is bound.
    info.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                            : static_cast<const VulkanTexture*>(texture)->imageView;
    info.imageLayout = toVk(textureLayout);
    write(descriptorIndex, nullptr, &info, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo info{};
    info.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    // Vulkan ignores the layout and the image view for a plain sampler descriptor.
    info.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    write(descriptorIndex, nullptr, &info, nullptr, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    const VkAccelerationStructureKHR handle =
        static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    VkWriteDescriptorSetAccelerationStructureKHR info{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    // This count must equal the descriptorCount of the write that the structure is chained to,
    // which is 1.
    info.accelerationStructureCount = 1;
    info.pAccelerationStructures = &handle;
    write(descriptorIndex, nullptr, nullptr, nullptr, &info);
}

} // namespace ostrel
