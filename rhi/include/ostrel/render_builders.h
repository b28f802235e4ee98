// Builders for the pointer-laden descriptions of descriptor sets and pipeline layouts. Each owns
// copies of everything its finished description points to, so the description stays valid for
// as long as the builder lives, whatever happens to the caller's arrays.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "ostrel/render_records.h"

namespace ostrel {

class RenderDescriptorSetBuilder {
public:
    void begin();
    // Each add returns the flat index of the range's first descriptor.
    uint32_t addRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count = 1);
    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addSampler(uint32_t binding, uint32_t count = 1);
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1);
    // Copies the sampler pointers; throws std::length_error("list too long") at the list's limit.
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers, uint32_t count = 1);
    // The last range is boundless when boundlessRangeSize is not 0.
    const RenderDescriptorSetDesc& end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);

    const RenderDescriptorSetDesc& getDesc() const { return descriptorSetDesc; }
    uint32_t getDescriptorCount() const { return descriptorCount; }
    bool isOpen() const { return open; }

private:
    std::list<std::vector<const RenderSampler*>> samplerPointerVectorList;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    uint32_t descriptorCount = 0;
    bool open = false;
};

class RenderPipelineLayoutBuilder {
public:
    RenderPipelineLayoutBuilder() = default;
    ~RenderPipelineLayoutBuilder();
    RenderPipelineLayoutBuilder(const RenderPipelineLayoutBuilder&) = delete;
    RenderPipelineLayoutBuilder& operator=(const RenderPipelineLayoutBuilder&) = delete;

    void begin(bool isLocal = false, bool allowInputLayout = false);
    void addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags,
                         uint32_t offset = 0);
    // Returns the new set's index; throws std::length_error("list too long") at the sampler
    // list's limit.
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc& desc);
    void addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace, RenderRootDescriptorType type);
    const RenderPipelineLayoutDesc& end();

    const RenderPipelineLayoutDesc& getDesc() const { return layoutDesc; }
    uint32_t getSetCount() const { return setCount; }
    // Where set i's ranges begin in the shared range vector.
    uint32_t getRangeStart(uint32_t setIndex) const { return descriptorRangeIndexPerSet[setIndex]; }
    const std::vector<RenderDescriptorRange>& getRanges() const { return descriptorRanges; }
    bool isOpen() const { return open; }

private:
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<uint32_t> descriptorRangeIndexPerSet;
    std::list<std::vector<const RenderSampler*>> samplerPointerVectorList;
    uint32_t setCount = 0;
    std::vector<RenderRootDescriptorDesc> rootDescriptorDescs;
    bool isLocal = false;
    bool allowInputLayout = false;
    RenderPipelineLayoutDesc layoutDesc;
    bool open = false;
};

} // namespace ostrel
