/*
 * Turns the renderer's descriptions of pipeline layouts, shaders, samplers and compute or graphics
 * pipelines into Vulkan objects, and destroys those objects again. Small helpers convert
 * enumeration values and state blocks; the constructors collect the results in a create-info
 * structure and pass it to Vulkan. Layouts and shaders must exist before a pipeline, whose
 * constructor reads their handles. When a creation call fails, the error is printed and vk is set
 * to null, so the object still exists and its destructor skips the handle. Scratch arrays are
 * thread_local, which keeps their capacity between calls, and are refilled before each use.
 */
#include <cmath>
#include <cstdio>

#include "vulkan_backend.h"

namespace ostrel {

namespace {

// Interface enumerations numbered from 1 that map onto a Vulkan enumeration from 0.
template <typename VkEnum, typename RenderEnum>
VkEnum fromOneBased(RenderEnum value, uint32_t last, VkEnum outside) {
    // Zero and values above last give outside, so an unset field is not mistaken for the first
    // Vulkan value. With last = 8, a comparison function of 3 becomes 2, VK_COMPARE_OP_EQUAL,
    // while 0 and 9 become VK_COMPARE_OP_MAX_ENUM. The subtraction is right only while both
    // enumerations keep the same order; where the order differs, a table is used instead.
    const auto v = static_cast<uint32_t>(value);
    return (v >= 1 && v <= last) ? static_cast<VkEnum>(v - 1) : outside;
}

// The number passed is the highest interface value accepted, which equals the count of core values
// in the Vulkan enumeration. Extending one of these interface enumerations means raising it here
// too.
VkCompareOp toVk(RenderComparisonFunction f) { return fromOneBased(f, 8, VK_COMPARE_OP_MAX_ENUM); }
VkStencilOp toVk(RenderStencilOp op) { return fromOneBased(op, 8, VK_STENCIL_OP_MAX_ENUM); }
VkBlendOp toVk(RenderBlendOperation op) { return fromOneBased(op, 5, VK_BLEND_OP_MAX_ENUM); }

VkBlendFactor toVk(RenderBlend blend) {
    // Indexed by the interface value minus one. Vulkan orders its factors differently, so
    // subtraction alone would pick wrong ones: interface value 5 is entry 4,
    // VK_BLEND_FACTOR_SRC_ALPHA, whose Vulkan number is 6.
    static constexpr VkBlendFactor table[] = {
        VK_BLEND_FACTOR_ZERO,
        VK_BLEND_FACTOR_ONE,
        VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_DST_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
        VK_BLEND_FACTOR_CONSTANT_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
        VK_BLEND_FACTOR_SRC1_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
        VK_BLEND_FACTOR_SRC1_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    };
    const auto v = static_cast<uint32_t>(blend);
    // The bound 17 is the table's length and must change with it, or the lookup would miss new
    // entries or read past the end.
    return (v >= 1 && v <= 17) ? table[v - 1] : VK_BLEND_FACTOR_MAX_ENUM;
}

VkLogicOp toVk(RenderLogicOperation op) {
    // Again the order differs from Vulkan's: interface value 2 selects entry 1, VK_LOGIC_OP_SET,
    // which Vulkan numbers 15.
    static constexpr VkLogicOp table[] = {
        VK_LOGIC_OP_CLEAR,       VK_LOGIC_OP_SET,          VK_LOGIC_OP_COPY,       VK_LOGIC_OP_COPY_INVERTED,
        VK_LOGIC_OP_NO_OP,       VK_LOGIC_OP_INVERT,       VK_LOGIC_OP_AND,        VK_LOGIC_OP_NAND,
        VK_LOGIC_OP_OR,          VK_LOGIC_OP_NOR,          VK_LOGIC_OP_XOR,        VK_LOGIC_OP_EQUIVALENT,
        VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED,
    };
    const auto v = static_cast<uint32_t>(op);
    return (v >= 1 && v <= 16) ? table[v - 1] : VK_LOGIC_OP_MAX_ENUM;
}

VkStencilOpState stencilFace(const RenderStencilFaceDesc& face, const RenderGraphicsPipelineDesc& desc) {
    VkStencilOpState state{};
    state.passOp = toVk(face.passOp);
    state.failOp = toVk(face.failOp);
    state.depthFailOp = toVk(face.depthFailOp);
    state.compareOp = toVk(face.compareFunction);
    // The masks and the reference come from the pipeline description, not from the face, so front
    // and back share them. Stencil reference is not among the dynamic states set up below, so a
    // different reference needs another pipeline.
    state.compareMask = desc.stencilReadMask;
    state.writeMask = desc.stencilWriteMask;
    state.reference = desc.stencilReference;
    return state;
}

VkPipelineLayout layoutHandle(const RenderPipelineLayout* layout) {
    // The cast is unchecked: the layout must have been made by this back end. A null layout gives
    // a null handle.
    return layout != nullptr ? static_cast<const VulkanPipelineLayout*>(layout)->vk : VK_NULL_HANDLE;
}

} // namespace

// Translates bit by bit because the two flag sets are numbered independently. Bits without a line
// here are dropped, and no flags give 0, so a new stage needs its own line.
VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags flags) {
    VkShaderStageFlags out = 0;
    if (flags & RenderShaderStageFlag::VERTEX) out |= VK_SHADER_STAGE_VERTEX_BIT;
    if (flags & RenderShaderStageFlag::GEOMETRY) out |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (flags & RenderShaderStageFlag::PIXEL) out |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (flags & RenderShaderStageFlag::COMPUTE) out |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (flags & RenderShaderStageFlag::RAYGEN) out |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (flags & RenderShaderStageFlag::ANY_HIT) out |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (flags & RenderShaderStageFlag::CLOSEST_HIT) out |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (flags & RenderShaderStageFlag::MISS) out |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (flags & RenderShaderStageFlag::CALLABLE) out |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return out;
}

// ---- pipeline layouts ----

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* owner, const RenderPipelineLayoutDesc& desc) : device(owner) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        // Offset and size are in bytes and pass through unchanged; only the stage flags need
        // translating. The ranges are stored in a member and remain readable after construction.
        pushConstantRanges.push_back({toVkShaderStages(range.stageFlags), range.offset, range.size});
    }
    // Holds the raw handles side by side, as Vulkan wants a contiguous array, while the member
    // vector owns the objects. It must be cleared because it still contains the handles of the
    // previous layout built on this thread.
    thread_local std::vector<VkDescriptorSetLayout> setLayouts;
    setLayouts.clear();
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        // The position in the description becomes the set number in the shaders: entry 0 is set 0,
        // entry 1 is set 1. Reordering the entries would rebind every shader resource.
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        setLayouts.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
    info.pSetLayouts = setLayouts.data();
    info.pushConstantRangeCount = static_cast<uint32_t>(pushConstantRanges.size());
    info.pPushConstantRanges = pushConstantRanges.data();
    const VkResult res = vkCreatePipelineLayout(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreatePipelineLayout", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
    // The set layouts are released after the pipeline layout built from them, while device is
    // still at hand for their own destructors.
    descriptorSetLayouts.clear();
}

// ---- shaders ----

VulkanShader::VulkanShader(VulkanDevice* owner, const void* data, uint64_t size, const char* entryPoint,
                           RenderShaderFormat shaderFormat)
    : entryPointName(entryPoint != nullptr ? entryPoint : ""), device(owner), format(shaderFormat) {
    // The size is in bytes and must be a multiple of 4, and the data must be aligned for uint32_t,
    // because Vulkan reads the code as 32-bit words. A null entry point was turned into an empty
    // name above, since a string can't be built from a null pointer.
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = size;
    info.pCode = static_cast<const uint32_t*>(data);
    const VkResult res = vkCreateShaderModule(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateShaderModule", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

// ---- samplers ----

VkSamplerCreateInfo samplerCreateInfoFor(const RenderSamplerDesc& desc) {
    // Kept apart from the VulkanSampler constructor, so the translation needs no device and
    // creates nothing. Filters, mipmap mode and address modes use the numbered-from-1 rule: a
    // minFilter of 2 becomes 1, VK_FILTER_LINEAR.
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.minFilter = fromOneBased(desc.minFilter, 2, VK_FILTER_MAX_ENUM);
    info.magFilter = fromOneBased(desc.magFilter, 2, VK_FILTER_MAX_ENUM);
    info.mipmapMode = fromOneBased(desc.mipmapMode, 2, VK_SAMPLER_MIPMAP_MODE_MAX_ENUM);
    info.addressModeU = fromOneBased(desc.addressU, 5, VK_SAMPLER_ADDRESS_MODE_MAX_ENUM);
    info.addressModeV = fromOneBased(desc.addressV, 5, VK_SAMPLER_ADDRESS_MODE_MAX_ENUM);
    info.addressModeW = fromOneBased(desc.addressW, 5, VK_SAMPLER_ADDRESS_MODE_MAX_ENUM);
    info.mipLodBias = desc.mipLODBias;
    info.maxAnisotropy = static_cast<float>(desc.maxAnisotropy);
    info.anisotropyEnable = desc.anisotropyEnabled;
    // Translated even when comparison is off; Vulkan ignores compareOp unless compareEnable is
    // set. The same holds for maxAnisotropy and anisotropyEnable.
    info.compareOp = toVk(desc.comparisonFunc);
    info.compareEnable = desc.comparisonEnabled;
    // Vulkan uses the border colour only with a clamp-to-border address mode. The floating-point
    // variants are chosen here; there is no path to the integer ones.
    switch (desc.borderColor) {
    case RenderBorderColor::TRANSPARENT_BLACK: info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK; break;
    case RenderBorderColor::OPAQUE_BLACK: info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK; break;
    case RenderBorderColor::OPAQUE_WHITE: info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE; break;
    default: info.borderColor = VK_BORDER_COLOR_MAX_ENUM; break;
    }
    info.minLod = desc.minLOD;
    info.maxLod = desc.maxLOD;
    // Coordinates run from 0 to 1 across the texture, not in texels.
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

VulkanSampler::VulkanSampler(VulkanDevice* owner, const RenderSamplerDesc& desc) : device(owner) {
    const VkSamplerCreateInfo info = samplerCreateInfoFor(desc);
    const VkResult res = vkCreateSampler(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateSampler", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySampler(device->vk, vk, nullptr);
    }
}

// ---- pipelines ----

VulkanPipeline::~VulkanPipeline() {
    // Frees the handle of a compute pipeline. For a graphics pipeline the derived destructor has
    // run first and set vk to null, so nothing is destroyed twice.
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

VkSpecializationInfo specializationInfoFor(const RenderSpecConstant* constants, uint32_t count,
                                           std::vector<VkSpecializationMapEntry>& entries,
                                           std::vector<uint32_t>& data) {
    // The returned structure points into the caller's two vectors. They must stay alive and
    // unchanged until the pipeline has been created, because growing either one could move its
    // storage.
    entries.clear();
    data.clear();
    for (uint32_t i = 0; i < count; i++) {
        // Each constant is one 32-bit word, packed in order. The third constant (i = 2) gets
        // offset 8 and size 4 and reads data[2]; index is the constant's ID in the shader, which
        // need not follow the array order.
        entries.push_back({constants[i].index, 4 * i, 4});
        data.push_back(constants[i].value);
    }
    VkSpecializationInfo info{};
    info.mapEntryCount = static_cast<uint32_t>(entries.size());
    info.pMapEntries = entries.data();
    info.dataSize = data.size() * sizeof(uint32_t);
    info.pData = data.data();
    return info;
}

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* owner, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(owner, VulkanPipelineType::COMPUTE) {
    thread_local std::vector<VkSpecializationMapEntry> entries;
    thread_local std::vector<uint32_t> data;
    const VkSpecializationInfo specialization =
        specializationInfoFor(desc.specConstants, desc.specConstantsCount, entries, data);
    const auto* shader = static_cast<const VulkanShader*>(desc.computeShader);
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    // The shader object must outlive this constructor's creation call, as pName points into its
    // stored entry point name.
    info.stage.module = shader != nullptr ? shader->vk : VK_NULL_HANDLE;
    info.stage.pName = shader != nullptr ? shader->entryPointName.c_str() : "";
    // With no constants the pointer is null, so the shader keeps the defaults compiled into it.
    info.stage.pSpecializationInfo = desc.specConstantsCount > 0 ? &specialization : nullptr;
    info.layout = layoutHandle(desc.pipelineLayout);
    const VkResult res = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateComputePipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

float sampleLocationCoordinate(int8_t value, float minRange, float maxRange) {
    // Maps the 16 steps from -8 to 7 linearly onto the device's range, ends included: -8 gives 0 /
    // 15, so minRange, and 7 gives 15 / 15, so maxRange. With a range of 0 to 0.9375, a value of 0
    // gives 8 * 0.9375 / 15 = 0.5, the pixel centre.
    return float(value + 8) * (maxRange - minRange) / 15.0f + minRange;
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* owner, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(owner, VulkanPipelineType::GRAPHICS) {
    // The create-info structures below store pointers into these vectors, so none may be refilled
    // between setting its pointer and the vkCreateGraphicsPipelines call at the end.
    thread_local std::vector<VkSpecializationMapEntry> entries;
    thread_local std::vector<uint32_t> data;
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    thread_local std::vector<VkVertexInputBindingDescription> bindings;
    thread_local std::vector<VkVertexInputAttributeDescription> attributes;
    thread_local std::vector<VkSampleLocationEXT> locations;
    thread_local std::vector<VkPipelineColorBlendAttachmentState> blends;
    thread_local std::vector<VkDynamicState> dynamicStates;
    thread_local std::vector<VkFormat> colorFormats;

    const VkSpecializationInfo specialization =
        specializationInfoFor(desc.specConstants, desc.specConstantsCount, entries, data);
    stages.clear();
    const std::pair<const RenderShader*, VkShaderStageFlagBits> shaders[] = {
        {desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT},
        {desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT},
        {desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT},
    };
    for (const auto& [shader, stage] : shaders) {
        // Absent stages are left out altogether, so a depth-only pipeline can go without a pixel
        // shader.
        if (shader == nullptr) {
            continue;
        }
        const auto* vulkanShader = static_cast<const VulkanShader*>(shader);
        VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage = stage;
        info.module = vulkanShader->vk;
        info.pName = vulkanShader->entryPointName.c_str();
        // All stages receive the same constants. Vulkan ignores map entries whose ID a shader does
        // not use, so no sorting by stage is needed.
        info.pSpecializationInfo = desc.specConstantsCount > 0 ? &specialization : nullptr;
        stages.push_back(info);
    }

    bindings.clear();
    for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        // Elements find their buffer through slot.index, not through the position in this array.
        // Classification 1 becomes per-vertex stepping and 2 per-instance stepping.
        bindings.push_back(
            {slot.index, slot.stride, fromOneBased(slot.classification, 2, VK_VERTEX_INPUT_RATE_MAX_ENUM)});
    }
    attributes.clear();
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        attributes.push_back(
            {element.location, element.slotIndex, ostrel::toVk(element.format), element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = fromOneBased(desc.primitiveTopology, 6, VK_PRIMITIVE_TOPOLOGY_MAX_ENUM);
    // Restart lets a special index value cut a strip and begin a new one. It is switched on for
    // the two strip topologies only; lists have no strip to cut.
    inputAssembly.primitiveRestartEnable = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                                           desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;

    // One viewport and scissor: callers set one, and more than one needs multiViewport. Both
    // are dynamic.
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Vulkan's switch is the inverse of the interface's: with clipping off, depths outside the
    // viewport range are clamped to it instead of the geometry being cut away.
    raster.depthClampEnable = !desc.depthClipEnabled;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // The result is a flag bit, yet the subtraction still fits: 1 becomes 0 (no culling), 2
    // becomes 1 (front) and 3 becomes 2 (back).
    raster.cullMode = fromOneBased(desc.cullMode, 3, VK_CULL_MODE_FLAG_BITS_MAX_ENUM);
    // Any value other than COUNTER_CLOCKWISE is treated as clockwise.
    raster.frontFace = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                            : VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    // In the dynamic case the three factors stay 0, because Vulkan then takes them from the
    // command buffer. The enable itself remains fixed in the pipeline, so it has to be on.
    if (desc.dynamicDepthBiasEnabled) {
        raster.depthBiasEnable = VK_TRUE;
    } else {
        // A NaN compares unequal to 0 and so enables the bias, as a non-zero value does.
        raster.depthBiasEnable =
            desc.depthBias != 0 || !(desc.depthBiasClamp == 0.0f) || !(desc.slopeScaledDepthBias == 0.0f);
        raster.depthBiasConstantFactor = static_cast<float>(desc.depthBias);
        raster.depthBiasClamp = desc.depthBiasClamp;
        raster.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // Vulkan's sample count bits have the value of the count itself, 4 samples being the bit 4, so
    // a cast is enough for powers of two.
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Declared outside the branch because multisample.pNext may point at it until the pipeline is
    // created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocations{
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    if (desc.multisampling.sampleLocationsEnabled) {
        const float* range = device->sampleLocationProperties.sampleLocationCoordinateRange;
        locations.clear();
        // At most 16 locations are read from the description.
        const uint32_t count = std::min<uint32_t>(desc.multisampling.sampleCount, 16);
        for (uint32_t i = 0; i < count; i++) {
            const RenderMultisamplingLocation& l = desc.multisampling.sampleLocations[i];
            locations.push_back(
                {sampleLocationCoordinate(l.x, range[0], range[1]), sampleLocationCoordinate(l.y, range[0], range[1])});
        }
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        sampleLocations.sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocations.sampleLocationsInfo.sampleLocationsPerPixel = multisample.rasterizationSamples;
        // A grid of one pixel repeats the same pattern in every pixel, so the number of locations
        // needed is just the number of samples.
        sampleLocations.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocations.sampleLocationsInfo.sampleLocationsCount = static_cast<uint32_t>(locations.size());
        sampleLocations.sampleLocationsInfo.pSampleLocations = locations.data();
        multisample.pNext = &sampleLocations;
    }

    VkPipelineDepthStencilStateCreateInfo depthStencil{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVk(desc.depthFunction);
    // Depth bounds testing is never used, so the two limits below have no effect.
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    depthStencil.front = stencilFace(desc.stencilFrontFace, desc);
    depthStencil.back = stencilFace(desc.stencilBackFace, desc);

    // Caps the targets at 8, so a count of 10 yields 8. The render pass is created with this same
    // number, which keeps the blend states, the colour formats and the subpass attachments in
    // step.
    const uint32_t targetCount = std::min<uint32_t>(desc.renderTargetCount, 8);
    blends.clear();
    colorFormats.clear();
    for (uint32_t i = 0; i < targetCount; i++) {
        const RenderBlendDesc& b = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState state{};
        state.blendEnable = b.blendEnabled;
        state.srcColorBlendFactor = toVk(b.srcBlend);
        state.dstColorBlendFactor = toVk(b.dstBlend);
        state.colorBlendOp = toVk(b.blendOp);
        state.srcAlphaBlendFactor = toVk(b.srcBlendAlpha);
        state.dstAlphaBlendFactor = toVk(b.dstBlendAlpha);
        state.alphaBlendOp = toVk(b.blendOpAlpha);
        // The mask is passed on untranslated, so its bits must follow Vulkan's: red 1, green 2,
        // blue 4, alpha 8.
        state.colorWriteMask = b.renderTargetWriteMask;
        blends.push_back(state);
        colorFormats.push_back(ostrel::toVk(desc.renderTargetFormat[i]));
    }
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    // When this is on, Vulkan applies the logic operation in place of blending for all targets;
    // when off, it ignores logicOp.
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = toVk(desc.logicOp);
    colorBlend.attachmentCount = static_cast<uint32_t>(blends.size());
    colorBlend.pAttachments = blends.data();

    // assign replaces whatever the previous pipeline on this thread left behind. The command
    // buffer must set each state listed here before drawing, which includes the depth bias when
    // that is added.
    dynamicStates.assign({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR});
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = static_cast<uint32_t>(dynamicStates.size());
    dynamic.pDynamicStates = dynamicStates.data();

    // Vulkan accepts the pipeline inside any render pass compatible with this one, so the target
    // formats, depth format and sample count must match those of the pass it is drawn in.
    renderPass =
        VulkanFramebuffer::createRenderPass(device, colorFormats.data(), targetCount,
                                            ostrel::toVk(desc.depthTargetFormat), multisample.rasterizationSamples);
    // Without a render pass there is nothing to build against, so the pipeline call is skipped.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamic;
    info.layout = layoutHandle(desc.pipelineLayout);
    info.renderPass = renderPass;
    info.subpass = 0;
    const VkResult res = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateGraphicsPipelines", res);
        // The render pass is kept even on failure; the destructor checks it separately and frees
        // it.
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
        // The base destructor runs next and destroys any non-null vk, so clearing it here prevents
        // a second destruction.
        vk = VK_NULL_HANDLE;
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
}

} // namespace ostrel
