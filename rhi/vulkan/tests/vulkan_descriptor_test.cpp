/*
 * Checks how a list of descriptor ranges becomes Vulkan bindings, pool sizes and descriptor
 * writes. The first two tests look only at computed values and need no device; the others run
 * against a real device with some of Vulkan's function pointers swapped for the hook functions
 * defined here. Those hooks are plain functions without a user pointer, so they leave what they
 * saw in namespace-level variables, which the tests clear before the calls they check. The saved
 * real entry points must be filled in before a hook forwards to them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vulkan_test_support.h"

// Vulkan's structures live in the global namespace; the comparison must too for std::vector's.
static bool operator==(const VkDescriptorPoolSize& a, const VkDescriptorPoolSize& b) {
    return a.type == b.type && a.descriptorCount == b.descriptorCount;
}

namespace {

using namespace ostrel;
using vktest::ScopedHook;

// The layout gets a null device, so what is checked is the mapping kept in the object and not a
// Vulkan handle.
TEST(DescriptorSetLayoutMap, FlatIndicesNameBindingAndElement) {
    // Flat indices count descriptors through the ranges in order, whatever the binding numbers
    // are: 0 is binding 0, 1 to 3 are binding 1, and 4 to 5 are binding 5. The gap between
    // bindings 1 and 5 uses up no indices.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 3, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 5, nullptr},
    };
    const RenderDescriptorSetDesc desc{ranges, 3, false, 0};
    const VulkanDescriptorSetLayout layout(nullptr, desc);
    ASSERT_EQ(layout.setBindings.size(), 3u);
    EXPECT_EQ(layout.setBindings[2].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_ALL));
    struct Case {
        uint32_t index, binding, element;
        VkDescriptorType type;
    } cases[] = {
        {0, 0, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER}, {1, 1, 0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
        {3, 1, 2, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},  {4, 5, 0, VK_DESCRIPTOR_TYPE_SAMPLER},
        {5, 5, 1, VK_DESCRIPTOR_TYPE_SAMPLER},
    };
    // Index 3, for example, lies past the one descriptor of the first range, so 3 - 1 = 2 is its
    // element in binding 1. Index 4 lies past 1 + 3 descriptors and starts binding 5 at element 0.
    for (const Case& c : cases) {
        const DescriptorSlot slot = layout.slotOf(c.index);
        EXPECT_EQ(slot.binding, c.binding) << c.index;
        EXPECT_EQ(slot.arrayElement, c.element) << c.index;
        EXPECT_EQ(slot.type, c.type) << c.index;
    }

    std::vector<VkDescriptorPoolSize> sizes;
    // Starts at a value the call cannot mean, so the check for 0 proves that the output is written
    // even when nothing is boundless.
    uint32_t variable = 99;
    planDescriptorPoolSizes(desc, sizes, &variable);
    EXPECT_EQ(variable, 0u);
    // The comparison depends on order. The sizes come out by ascending VkDescriptorType value
    // (sampler 0, sampled image 2, uniform buffer 6), not in the order of the ranges.
    EXPECT_EQ(sizes, (std::vector<VkDescriptorPoolSize>{{VK_DESCRIPTOR_TYPE_SAMPLER, 2},
                                                        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 3},
                                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}));
}

// The structured and the read-write byte address range both become storage buffers, so their
// counts merge into one entry of 2 + 3 = 5.
TEST(DescriptorPoolSizes, SameTypesAddUpAndBoundlessUsesItsSize) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 2, 0, nullptr},
        {RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, 3, 1, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 8192, 2, nullptr},
    };
    // Without boundless the last range counts in full, 8192, and the variable count is 0. With
    // boundless the requested size takes the place of the 8192, and a requested size of 0 is
    // raised to 1.
    struct Case {
        bool boundless;
        uint32_t boundlessSize;
        uint32_t variable;
        uint32_t images;
    } cases[] = {{false, 0, 0, 8192}, {true, 0, 1, 1}, {true, 5000, 5000, 5000}};
    for (const Case& c : cases) {
        std::vector<VkDescriptorPoolSize> sizes;
        uint32_t variable = 0;
        planDescriptorPoolSizes({ranges, 3, c.boundless, c.boundlessSize}, sizes, &variable);
        EXPECT_EQ(variable, c.variable);
        EXPECT_EQ(sizes, (std::vector<VkDescriptorPoolSize>{{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, c.images},
                                                            {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5}}));
    }
    EXPECT_EQ(toVk(RenderDescriptorRangeType(12)), VK_DESCRIPTOR_TYPE_MAX_ENUM);
    EXPECT_EQ(toVk(RenderDescriptorRangeType::ACCELERATION_STRUCTURE), VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
}

// ---- writes, seen through a hook ----

struct RecordedWrite {
    // The copied struct still holds the caller's pointers, which need to be valid only during the
    // call. Their targets are therefore copied into the fields below, and checks must read those.
    VkWriteDescriptorSet write{};
    VkDescriptorBufferInfo buffer{};
    VkDescriptorImageInfo image{};
    VkBufferView texelView = VK_NULL_HANDLE;
};
std::vector<RecordedWrite> recordedWrites;
// Must be set before the hook sees its first call, as recordUpdate calls through it without a null
// check.
PFN_vkUpdateDescriptorSets realUpdate = nullptr;

// Records each write and then passes the whole call on, so the set really is updated. Copies are
// forwarded but not recorded.
VKAPI_ATTR void VKAPI_CALL recordUpdate(VkDevice device, uint32_t writeCount, const VkWriteDescriptorSet* writes,
                                        uint32_t copyCount, const VkCopyDescriptorSet* copies) {
    for (uint32_t i = 0; i < writeCount; i++) {
        RecordedWrite r;
        r.write = writes[i];
        // Only the first element behind each pointer is kept, which is enough for writes of one
        // descriptor. The three tests are independent because a write may carry more than one
        // pointer, as the formatted buffer's does.
        if (writes[i].pBufferInfo) r.buffer = writes[i].pBufferInfo[0];
        if (writes[i].pImageInfo) r.image = writes[i].pImageInfo[0];
        if (writes[i].pTexelBufferView) r.texelView = writes[i].pTexelBufferView[0];
        recordedWrites.push_back(r);
    }
    realUpdate(device, writeCount, writes, copyCount, copies);
}

class VulkanDescriptorTest : public vktest::VulkanDeviceSuite {};

TEST_F(VulkanDescriptorTest, WritesLandOnTheirBindingAndElement) {
    RenderSamplerDesc samplerDesc;
    auto sampler = device()->createSampler(samplerDesc);
    // One entry for each of the two descriptors in the range at binding 8. The sampler is declared
    // before the set, so it is destroyed after it.
    const RenderSampler* immutable[] = {sampler.get(), sampler.get()};
    // Flat indices here: 0 constant buffer, 1 to 3 textures, 4 to 5 samplers, 6 formatted buffer,
    // 7 structured buffer, 8 to 9 immutable samplers. From index 1 to 5 they differ from the
    // binding or element numbers, which the calls below rely on to catch a mix-up.
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 3, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 5, nullptr},
        {RenderDescriptorRangeType::FORMATTED_BUFFER, 1, 6, nullptr},
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 7, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 8, immutable},
    };
    auto set = device()->createDescriptorSet({ranges, 6, false, 0});
    auto* vulkanSet = static_cast<VulkanDescriptorSet*>(set.get());
    ASSERT_NE(vulkanSet->vk, VK_NULL_HANDLE);

    auto constants = vktest::makeBuffer(*device(), 256, RenderHeapType::UPLOAD, RenderBufferFlag::CONSTANT);
    auto formatted = vktest::makeBuffer(*device(), 256, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED);
    auto structured = vktest::makeBuffer(*device(), 1024, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto view = formatted->createBufferFormattedView(RenderFormat::R32_FLOAT);
    auto texture = vktest::makeTexture2D(*device(), 8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::NONE);
    // Installed only once the set and its resources exist, so that the recording holds nothing but
    // the setter calls that follow.
    ScopedHook hook(vkUpdateDescriptorSets, &recordUpdate);
    realUpdate = hook.original();
    recordedWrites.clear();

    set->setBuffer(0, constants.get(), 64, nullptr, nullptr);
    // Index 3 is the third texture: binding 1, element 2.
    set->setTexture(3, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set->setSampler(4, sampler.get());
    set->setBuffer(6, formatted.get(), 0, nullptr, view.get());
    RenderBufferStructuredView structuredView{16, 4};
    set->setBuffer(7, structured.get(), 0, &structuredView, nullptr);
    // The null calls come last and reuse indices written above. Since they add no record, entries
    // 0 to 4 still line up with the five calls before them.
    set->setBuffer(0, nullptr, 0, nullptr, nullptr);
    set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    set->setSampler(4, nullptr);
    set->setAccelerationStructure(0, nullptr);

    // Has to stop the test on a mismatch, as the lines below index the vector up to 4.
    ASSERT_EQ(recordedWrites.size(), 5u) << "null resources write nothing";
    EXPECT_EQ(recordedWrites[0].write.dstBinding, 0u);
    EXPECT_EQ(recordedWrites[0].buffer.range, 64u);
    EXPECT_EQ(recordedWrites[1].write.dstBinding, 1u);
    EXPECT_EQ(recordedWrites[1].write.dstArrayElement, 2u);
    EXPECT_EQ(recordedWrites[1].image.imageView, static_cast<VulkanTexture*>(texture.get())->imageView)
        << "no view: the texture's default view";
    EXPECT_EQ(recordedWrites[1].image.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(recordedWrites[2].write.dstBinding, 5u);
    EXPECT_EQ(recordedWrites[2].write.dstArrayElement, 0u);
    EXPECT_EQ(recordedWrites[2].write.descriptorType, VK_DESCRIPTOR_TYPE_SAMPLER);
    // For a texel buffer Vulkan reads the buffer view and ignores the buffer info. The write
    // carries both, and both are checked.
    EXPECT_EQ(recordedWrites[3].write.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
    EXPECT_EQ(recordedWrites[3].texelView, static_cast<VulkanBufferFormattedView*>(view.get())->vk);
    EXPECT_EQ(recordedWrites[3].buffer.offset, 0u);
    EXPECT_EQ(recordedWrites[3].buffer.range, 256u) << "0 means the whole buffer";
    EXPECT_EQ(recordedWrites[4].write.dstBinding, 7u);
    EXPECT_EQ(recordedWrites[4].buffer.offset, 64u) << "stride 16 x first element 4";
}

// lavapipe has no descriptor indexing, so a boundless set cannot be made there; the hooks below
// take the three creation calls, record what they were given and hand back stand-in handles.
struct BoundlessCalls {
    // One entry per binding, in the order of the layout's bindings. It stays empty if nothing is
    // chained to the create info.
    std::vector<VkDescriptorBindingFlags> bindingFlags;
    VkDescriptorSetLayoutCreateFlags layoutFlags = 0;
    // The descriptorCount of the last binding, not the number of bindings.
    uint32_t lastBindingCount = 0;
    VkDescriptorPoolCreateFlags poolFlags = 0;
    std::vector<VkDescriptorPoolSize> poolSizes;
    uint32_t maxSets = 0;
    // Means something only if variableCountChained is true; otherwise it keeps its 0.
    uint32_t variableCount = 0;
    bool variableCountChained = false;
};
BoundlessCalls boundlessCalls;
// Distinct non-null values that are only compared and must not reach the driver. The layout and
// the pool have destroy hooks that recognise them. The set has none, because Vulkan releases sets
// along with their pool.
const auto fakeLayout = reinterpret_cast<VkDescriptorSetLayout>(uintptr_t(0x1000));
const auto fakePool = reinterpret_cast<VkDescriptorPool>(uintptr_t(0x2000));
const auto fakeSet = reinterpret_cast<VkDescriptorSet>(uintptr_t(0x3000));
PFN_vkDestroyDescriptorSetLayout realDestroyLayout = nullptr;
PFN_vkDestroyDescriptorPool realDestroyPool = nullptr;

// Copies the arrays, since the create info is valid only during the call. The head of the pNext
// chain is taken to be the binding flags struct without looking at sType, so chaining another
// struct in front of it would make this read the wrong type.
VKAPI_ATTR VkResult VKAPI_CALL takeLayout(VkDevice, const VkDescriptorSetLayoutCreateInfo* info,
                                          const VkAllocationCallbacks*, VkDescriptorSetLayout* layout) {
    const auto* flags = static_cast<const VkDescriptorSetLayoutBindingFlagsCreateInfo*>(info->pNext);
    if (flags != nullptr) {
        boundlessCalls.bindingFlags.assign(flags->pBindingFlags, flags->pBindingFlags + flags->bindingCount);
    }
    boundlessCalls.layoutFlags = info->flags;
    // Needs at least one binding: with a count of 0 the unsigned index would wrap around.
    boundlessCalls.lastBindingCount = info->pBindings[info->bindingCount - 1].descriptorCount;
    *layout = fakeLayout;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL takePool(VkDevice, const VkDescriptorPoolCreateInfo* info, const VkAllocationCallbacks*,
                                        VkDescriptorPool* pool) {
    boundlessCalls.poolFlags = info->flags;
    boundlessCalls.poolSizes.assign(info->pPoolSizes, info->pPoolSizes + info->poolSizeCount);
    boundlessCalls.maxSets = info->maxSets;
    *pool = fakePool;
    return VK_SUCCESS;
}

// Reads one count and writes one handle, so it fits allocations of a single set only.
VKAPI_ATTR VkResult VKAPI_CALL takeAllocation(VkDevice, const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* set) {
    const auto* count = static_cast<const VkDescriptorSetVariableDescriptorCountAllocateInfo*>(info->pNext);
    boundlessCalls.variableCountChained = count != nullptr;
    if (count != nullptr) {
        boundlessCalls.variableCount = count->pDescriptorCounts[0];
    }
    *set = fakeSet;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL dropLayout(VkDevice device, VkDescriptorSetLayout layout,
                                      const VkAllocationCallbacks* allocator) {
    if (layout != fakeLayout) realDestroyLayout(device, layout, allocator);
}

VKAPI_ATTR void VKAPI_CALL dropPool(VkDevice device, VkDescriptorPool pool, const VkAllocationCallbacks* allocator) {
    if (pool != fakePool) realDestroyPool(device, pool, allocator);
}

TEST_F(VulkanDescriptorTest, BoundlessSetAsksForItsVariableCount) {
    // Declared before any set, so the hooks outlive the sets made below. If a destroy hook went
    // first, the driver would be handed a made-up handle.
    ScopedHook layoutHook(vkCreateDescriptorSetLayout, &takeLayout);
    ScopedHook poolHook(vkCreateDescriptorPool, &takePool);
    ScopedHook allocationHook(vkAllocateDescriptorSets, &takeAllocation);
    ScopedHook destroyLayoutHook(vkDestroyDescriptorSetLayout, &dropLayout);
    ScopedHook destroyPoolHook(vkDestroyDescriptorPool, &dropPool);
    realDestroyLayout = destroyLayoutHook.original();
    realDestroyPool = destroyPoolHook.original();
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 8192, 1, nullptr},
    };
    struct Case {
        uint32_t boundlessSize, variableCount;
    } cases[] = {{0, 1}, {5000, 5000}};
    for (const Case& c : cases) {
        // Without this reset, values from the previous set could satisfy the checks for this one.
        boundlessCalls = {};
        auto set = device()->createDescriptorSet({ranges, 2, true, c.boundlessSize});
        EXPECT_EQ(static_cast<VulkanDescriptorSet*>(set.get())->vk, fakeSet);
        // The variable count flag sits on the last binding only, as Vulkan allows it just for the
        // highest binding number; the constant buffer gets no flags.
        EXPECT_EQ(boundlessCalls.bindingFlags,
                  (std::vector<VkDescriptorBindingFlags>{0, VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT |
                                                                VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                                                                VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT}));
        // Vulkan asks for this layout flag and for the matching pool flag below as soon as one
        // binding may be updated after binding.
        EXPECT_EQ(boundlessCalls.layoutFlags,
                  VkDescriptorSetLayoutCreateFlags(VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT));
        EXPECT_EQ(boundlessCalls.lastBindingCount, 8192u) << "the range's count bounds the binding";
        EXPECT_EQ(boundlessCalls.poolFlags,
                  VkDescriptorPoolCreateFlags(VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT));
        EXPECT_EQ(boundlessCalls.maxSets, 1u);
        // The pool reserves the variable count and not the layout's bound: for a size of 5000 the
        // binding allows 8192 images while the pool holds 5000.
        EXPECT_EQ(boundlessCalls.poolSizes,
                  (std::vector<VkDescriptorPoolSize>{{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, c.variableCount},
                                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}));
        EXPECT_TRUE(boundlessCalls.variableCountChained);
        EXPECT_EQ(boundlessCalls.variableCount, c.variableCount);
    }
    // A set without a boundless range chains neither.
    boundlessCalls = {};
    // Same ranges and still hooked, so any difference from the loop comes from the boundless
    // argument alone.
    auto plain = device()->createDescriptorSet({ranges, 2, false, 0});
    EXPECT_TRUE(boundlessCalls.bindingFlags.empty());
    EXPECT_FALSE(boundlessCalls.variableCountChained);
    EXPECT_EQ(boundlessCalls.poolFlags, 0u);
}

} // namespace
