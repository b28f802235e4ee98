/*
 * Tests that the two builders number their entries correctly, copy immutable sampler arrays and
 * start empty after a second begin(). Each test fills a builder, calls end() and reads the
 * returned desc through its pointers. Some then change the input arrays first, to show that the
 * desc no longer depends on them. The builder stays alive throughout, since the desc points into
 * it.
 */
#include <gtest/gtest.h>

#include "ostrel/render_builders.h"

namespace {

using namespace ostrel;

// Makes distinct addresses, non-null for n above 0, that are only compared and must never be
// dereferenced.
const RenderSampler* fakeSampler(uintptr_t n) { return reinterpret_cast<const RenderSampler*>(n * 16); }

TEST(RenderDescriptorSetBuilder, RangesReturnFirstIndicesAndSamplersAreCopied) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    const RenderSampler* samplers[2] = {fakeSampler(1), fakeSampler(2)};
    // The expected values are running totals of descriptors: 4 textures and 2 samplers put the
    // constant buffer at 6, and its default count of 1 brings the total to 7.
    EXPECT_EQ(builder.addTexture(1, 4), 0u);
    EXPECT_EQ(builder.addImmutableSampler(2, samplers, 2), 4u);
    EXPECT_EQ(builder.addConstantBuffer(3), 6u);
    const RenderDescriptorSetDesc& desc = builder.end();

    // The caller's array may change or die after the call.
    samplers[0] = fakeSampler(7);
    // The changes come after end(), so a desc that still pointed at this array would show them in
    // the checks below.
    samplers[1] = nullptr;

    ASSERT_EQ(desc.descriptorRangesCount, 3u);
    EXPECT_EQ(desc.descriptorRanges[0].type, RenderDescriptorRangeType::TEXTURE);
    EXPECT_EQ(desc.descriptorRanges[0].count, 4u);
    EXPECT_EQ(desc.descriptorRanges[0].immutableSampler, nullptr);
    const RenderDescriptorRange& samplerRange = desc.descriptorRanges[1];
    EXPECT_EQ(samplerRange.type, RenderDescriptorRangeType::SAMPLER);
    EXPECT_EQ(samplerRange.binding, 2u);
    ASSERT_NE(samplerRange.immutableSampler, nullptr);
    // A different address shows that the array was copied; the next two checks show that its
    // contents were kept.
    EXPECT_NE(samplerRange.immutableSampler, samplers);
    EXPECT_EQ(samplerRange.immutableSampler[0], fakeSampler(1));
    EXPECT_EQ(samplerRange.immutableSampler[1], fakeSampler(2));
    EXPECT_FALSE(desc.lastRangeIsBoundless);
    EXPECT_EQ(builder.getDescriptorCount(), 7u);
}

TEST(RenderDescriptorSetBuilder, BoundlessLastRangeAndBeginAfterEnd) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addSampler(0);
    builder.addTexture(1, 1);
    const RenderDescriptorSetDesc& desc = builder.end(true, 512);
    EXPECT_TRUE(desc.lastRangeIsBoundless);
    EXPECT_EQ(desc.boundlessRangeSize, 512u);
    EXPECT_FALSE(builder.isOpen());

    builder.begin();
    EXPECT_TRUE(builder.isOpen());
    // This refers to the same member as desc above, which is why the boundless checks on desc come
    // before the second begin().
    const RenderDescriptorSetDesc& empty = builder.end();
    EXPECT_EQ(empty.descriptorRangesCount, 0u);
    EXPECT_EQ(empty.descriptorRanges, nullptr);
    EXPECT_FALSE(empty.lastRangeIsBoundless);
    // Adding still works after end(). The first round left a total of 2, so a result of 0 shows
    // that the total was cleared.
    EXPECT_EQ(builder.addTexture(0), 0u) << "begin resets the running total";
}

TEST(RenderPipelineLayoutBuilder, SetsShareOneRangeVectorAndOwnTheirSamplers) {
    const RenderSampler* samplers[1] = {fakeSampler(3)};

    RenderDescriptorRange first[2];
    first[0].type = RenderDescriptorRangeType::CONSTANT_BUFFER;
    first[0].count = 1;
    first[1].type = RenderDescriptorRangeType::TEXTURE;
    first[1].count = 8;
    RenderDescriptorSetDesc firstSet;
    firstSet.descriptorRanges = first;
    firstSet.descriptorRangesCount = 2;

    // The sampler range sits in the middle, so the test also covers a copy made between two ranges
    // that have no samplers.
    RenderDescriptorRange second[3];
    second[0].type = RenderDescriptorRangeType::TEXTURE;
    second[1].type = RenderDescriptorRangeType::SAMPLER;
    second[1].count = 1;
    second[1].immutableSampler = samplers;
    second[2].type = RenderDescriptorRangeType::STRUCTURED_BUFFER;
    RenderDescriptorSetDesc secondSet;
    secondSet.descriptorRanges = second;
    secondSet.descriptorRangesCount = 3;

    RenderPipelineLayoutBuilder builder;
    builder.begin(false, true);
    builder.addPushConstant(0, 0, 16, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    EXPECT_EQ(builder.addDescriptorSet(firstSet), 0u);
    EXPECT_EQ(builder.addDescriptorSet(secondSet), 1u);
    builder.addRootDescriptor(0, 1, RenderRootDescriptorType::SHADER_RESOURCE);
    const RenderPipelineLayoutDesc& layout = builder.end();

    samplers[0] = nullptr;
    // The builder copied the range by value when the set was added, so this count must not show up
    // in the layout.
    second[1].count = 99;

    EXPECT_EQ(builder.getRangeStart(0), 0u);
    // The first set put 2 ranges into the shared vector, so the second set starts at 2 and the
    // vector ends with 5.
    EXPECT_EQ(builder.getRangeStart(1), 2u);
    ASSERT_EQ(builder.getRanges().size(), 5u);
    ASSERT_EQ(layout.descriptorSetDescsCount, 2u);
    const RenderDescriptorSetDesc& set1 = layout.descriptorSetDescs[1];
    // end() must have replaced the pointer to the local array second with one into the shared
    // vector.
    EXPECT_EQ(set1.descriptorRanges, builder.getRanges().data() + 2);
    EXPECT_EQ(set1.descriptorRanges[1].count, 1u);
    ASSERT_NE(set1.descriptorRanges[1].immutableSampler, nullptr);
    EXPECT_NE(set1.descriptorRanges[1].immutableSampler, samplers);
    // The caller's entry is null by now, so the original value can only come from the copy.
    EXPECT_EQ(set1.descriptorRanges[1].immutableSampler[0], fakeSampler(3));
    EXPECT_EQ(layout.pushConstantRangesCount, 1u);
    EXPECT_EQ(layout.pushConstantRanges[0].size, 16u);
    EXPECT_EQ(layout.rootDescriptorDescsCount, 1u);
    EXPECT_FALSE(layout.isLocal);
    EXPECT_TRUE(layout.allowInputLayout);

    // Reusing the builder overwrites the desc that layout refers to, so the checks on layout have
    // to come first.
    builder.begin();
    const RenderPipelineLayoutDesc& empty = builder.end();
    EXPECT_EQ(empty.descriptorSetDescsCount, 0u);
    EXPECT_EQ(empty.pushConstantRangesCount, 0u);
    // The first round passed true for this flag, so false shows that begin() without arguments
    // does not keep the old value.
    EXPECT_FALSE(empty.allowInputLayout);
}

} // namespace
