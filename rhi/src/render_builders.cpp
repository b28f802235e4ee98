/*
 * Collects descriptor ranges, push constants and root descriptors in vectors and hands them out as
 * plain descs made of pointers and counts. Both builders follow the same order: begin() empties
 * the state, the add calls append to it, and end() fills in the desc. The desc points into the
 * builder's own storage, so it is usable only while the builder lives and is not begun again or
 * added to. Immutable sampler arrays are copied, so the caller's arrays need not outlive the add
 * call.
 */
#include "ostrel/render_builders.h"

#include <stdexcept>

namespace ostrel {

namespace {

// Copies count pointers, not the samplers they point to, so the sampler objects still belong to
// the caller. Ranges keep the data pointer of the stored vector, which must therefore not be
// resized afterwards.
template <typename List>
std::vector<const RenderSampler*>& appendSamplerCopy(List& list, const RenderSampler* const* samplers, uint32_t count) {
    if (list.size() >= list.max_size()) {
        throw std::length_error("list too long");
    }
    list.emplace_back(samplers, samplers + count);
    return list.back();
}

} // namespace

// Clearing the sampler copies frees the arrays that ranges from an earlier end() point to, so a
// desc from before this call must no longer be read.
void RenderDescriptorSetBuilder::begin() {
    descriptorRanges.clear();
    samplerPointerVectorList.clear();
    descriptorSetDesc = {};
    descriptorCount = 0;
    open = true;
}

// Returns the index of the range's first descriptor, which is the total before the range is added,
// not the number of the range. Adding counts of 4, 2 and 1 returns 0, 4 and 6 and leaves the total
// at 7.
uint32_t RenderDescriptorSetBuilder::addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
    RenderDescriptorRange range;
    range.type = type;
    range.count = count;
    range.binding = binding;
    descriptorRanges.push_back(range);
    const uint32_t first = descriptorCount;
    descriptorCount += count;
    return first;
}

// This and the wrappers below differ only in the range type; b is passed on as the binding and c
// as the count.
uint32_t RenderDescriptorSetBuilder::addConstantBuffer(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::CONSTANT_BUFFER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addFormattedBuffer(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::FORMATTED_BUFFER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addReadWriteFormattedBuffer(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addTexture(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::TEXTURE, b, c);
}
uint32_t RenderDescriptorSetBuilder::addReadWriteTexture(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, b, c);
}
uint32_t RenderDescriptorSetBuilder::addSampler(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::SAMPLER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addStructuredBuffer(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addReadWriteStructuredBuffer(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addByteAddressBuffer(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addReadWriteByteAddressBuffer(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, b, c);
}
uint32_t RenderDescriptorSetBuilder::addAccelerationStructure(uint32_t b, uint32_t c) {
    return addRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, b, c);
}

uint32_t RenderDescriptorSetBuilder::addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers,
                                                         uint32_t count) {
    auto& copy = appendSamplerCopy(samplerPointerVectorList, samplers, count);
    const uint32_t first = addRange(RenderDescriptorRangeType::SAMPLER, binding, count);
    // addRange has just pushed this range, so back() is the right one. It gets the address of the
    // copy rather than of the caller's array.
    descriptorRanges.back().immutableSampler = copy.data();
    return first;
}

// The returned reference is to a member, so a second call overwrites what the first returned. The
// range pointer is taken here, after the adds, because a growing vector may move its elements.
const RenderDescriptorSetDesc& RenderDescriptorSetBuilder::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    // Starting from a fresh desc keeps the boundless settings of an earlier end() from carrying
    // over.
    descriptorSetDesc = {};
    descriptorSetDesc.descriptorRanges = descriptorRanges.empty() ? nullptr : descriptorRanges.data();
    descriptorSetDesc.descriptorRangesCount = static_cast<uint32_t>(descriptorRanges.size());
    if (lastRangeIsBoundless) {
        descriptorSetDesc.lastRangeIsBoundless = true;
        descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
    }
    open = false;
    return descriptorSetDesc;
}

RenderPipelineLayoutBuilder::~RenderPipelineLayoutBuilder() = default;

// The local and input layout flags are only stored here; end() copies them into the desc.
void RenderPipelineLayoutBuilder::begin(bool local, bool inputLayout) {
    pushConstantRanges.clear();
    descriptorSetDescs.clear();
    descriptorRanges.clear();
    descriptorRangeIndexPerSet.clear();
    samplerPointerVectorList.clear();
    rootDescriptorDescs.clear();
    setCount = 0;
    isLocal = local;
    allowInputLayout = inputLayout;
    layoutDesc = {};
    open = true;
}

void RenderPipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size,
                                                  RenderShaderStageFlags stageFlags, uint32_t offset) {
    RenderPushConstantRange range;
    range.binding = binding;
    range.set = set;
    range.offset = offset;
    range.size = size;
    range.stageFlags = stageFlags;
    pushConstantRanges.push_back(range);
}

// Appends the set's ranges to one vector shared by all sets and returns the set's index. Only the
// start position is recorded, since an address could go stale while the vector grows: sets with 2
// and 3 ranges record starts 0 and 2.
uint32_t RenderPipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetDesc& desc) {
    descriptorRangeIndexPerSet.push_back(static_cast<uint32_t>(descriptorRanges.size()));
    // This copy still holds the caller's range pointer; end() replaces it.
    descriptorSetDescs.push_back(desc);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        // The range is taken by value, so swapping its sampler pointer below leaves the caller's
        // range unchanged.
        RenderDescriptorRange range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            // range.count is also the length of the sampler array, so that many pointers must be
            // readable.
            auto& copy = appendSamplerCopy(samplerPointerVectorList, range.immutableSampler, range.count);
            range.immutableSampler = copy.data();
        }
        descriptorRanges.push_back(range);
    }
    return setCount++;
}

void RenderPipelineLayoutBuilder::addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace,
                                                    RenderRootDescriptorType type) {
    RenderRootDescriptorDesc desc;
    desc.shaderRegister = shaderRegister;
    desc.registerSpace = registerSpace;
    desc.type = type;
    rootDescriptorDescs.push_back(desc);
}

// Must run before the layout is used, because until then the stored sets point at the callers'
// ranges. Like the other builder's end(), it returns a reference to a member that the next begin()
// resets.
const RenderPipelineLayoutDesc& RenderPipelineLayoutBuilder::end() {
    // The shared range vector has stopped growing, so the set copies can point into it now.
    for (uint32_t i = 0; i < setCount; i++) {
        const uint32_t start = descriptorRangeIndexPerSet[i];
        descriptorSetDescs[i].descriptorRanges =
            descriptorSetDescs[i].descriptorRangesCount > 0 ? descriptorRanges.data() + start : nullptr;
    }
    layoutDesc = {};
    layoutDesc.pushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    layoutDesc.pushConstantRangesCount = static_cast<uint32_t>(pushConstantRanges.size());
    layoutDesc.descriptorSetDescs = descriptorSetDescs.empty() ? nullptr : descriptorSetDescs.data();
    // Each addDescriptorSet call pushes one desc and raises setCount by one, so the count matches
    // the vector's size.
    layoutDesc.descriptorSetDescsCount = setCount;
    layoutDesc.rootDescriptorDescs = rootDescriptorDescs.empty() ? nullptr : rootDescriptorDescs.data();
    layoutDesc.rootDescriptorDescsCount = static_cast<uint32_t>(rootDescriptorDescs.size());
    layoutDesc.isLocal = isLocal;
    layoutDesc.allowInputLayout = allowInputLayout;
    open = false;
    return layoutDesc;
}

} // namespace ostrel
