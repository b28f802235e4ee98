/*
 * Checks the descriptor layouts that the shader library's set definitions build: the order, type,
 * binding and count of their ranges, and the descriptor index each tested member holds. An index
 * is a position in descriptorRanges, not a shader binding, and much of the checking is about
 * keeping those two numberings in step. Most definitions are built without a device, so only their
 * description exists; one test passes the fake device to see real creation and a failed one. The
 * fixture fills the library's samplers before each test, because several definitions take sampler
 * pointers from it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "harness/fake_render_device.h"
#include "lumo/descriptor_sets.h"

namespace {

using namespace Lumo;
using Type = ostrel::RenderDescriptorRangeType;

// One expected descriptor range. The default count lets a table row give just type and binding, as
// in {Type::TEXTURE, 1}; only an array range such as {Type::TEXTURE, 0, 8192} spells out the third
// value.
struct Range {
    Type type;
    uint32_t binding;
    uint32_t count = 1;
};

// Compares by position, so the expected rows must stand in descriptor order. The count check is an
// ASSERT because the loop would otherwise read past the end of a shorter description; it leaves
// only this helper, and the calling test carries on.
void expectRanges(const ostrel::RenderDescriptorSetDesc& desc, const std::vector<Range>& expected) {
    ASSERT_EQ(desc.descriptorRangesCount, expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(desc.descriptorRanges[i].type, expected[i].type) << "range " << i;
        EXPECT_EQ(desc.descriptorRanges[i].binding, expected[i].binding) << "range " << i;
        EXPECT_EQ(desc.descriptorRanges[i].count, expected[i].count) << "range " << i;
    }
}

class DescriptorSets : public ::testing::Test {
protected:
    // Has to run before a definition takes a sampler from the library, since the pointers compared
    // in the tests come from the samplers created here. Each test gets its own fixture, so the
    // fake device's counters and logs also start afresh.
    void SetUp() override { library.setupSamplers(device); }

    // Declared before the library so that it is destroyed after it: members go in reverse order,
    // and the library holds samplers this device created.
    harness::FakeRenderDevice device;
    ShaderLibrary library{false, false};
};

TEST_F(DescriptorSets, SmallDefinitionsIndexTheirBindingsInOrder) {
    const TextureDecodeDescriptorSet decode;
    // Index 0 goes with binding 1 here, because the definition's bindings start at 1.
    // PostProcessDescriptorSet below starts at binding 0, so there index and binding agree:
    // gSampler is 4 in both.
    EXPECT_EQ(decode.TMEM, 0u);
    EXPECT_EQ(decode.RGBA32, 1u);
    expectRanges(decode.getDesc(), {{Type::TEXTURE, 1}, {Type::READ_WRITE_TEXTURE, 2}});
    EXPECT_EQ(decode.get(), nullptr); // no device, no set

    const ComposeDescriptorSet compose(library);
    EXPECT_EQ(compose.gSampler, 0u);
    EXPECT_EQ(compose.gDiffuse, 2u);
    EXPECT_EQ(compose.gTransparent, 7u);
    ASSERT_EQ(compose.getDesc().descriptorRangesCount, 8u);
    EXPECT_EQ(compose.getDesc().descriptorRanges[0].type, Type::SAMPLER);
    // Compares pointers, not sampler settings: the range must refer to the very sampler object the
    // library owns.
    EXPECT_EQ(compose.getDesc().descriptorRanges[0].immutableSampler[0], library.linearSamplers.clampClamp.get());

    const BicubicScalingDescriptorSet bicubic(library);
    EXPECT_EQ(bicubic.gSampler, 2u);
    EXPECT_EQ(bicubic.getDesc().descriptorRanges[2].immutableSampler[0], library.nearestSamplers.clampClamp.get());

    const PostProcessDescriptorSet post(library);
    expectRanges(
        post.getDesc(),
        {{Type::CONSTANT_BUFFER, 0}, {Type::TEXTURE, 1}, {Type::TEXTURE, 2}, {Type::TEXTURE, 3}, {Type::SAMPLER, 4}});
    EXPECT_EQ(post.gSampler, 4u);

    const FramebufferChangesInputDescriptorSet changes;
    expectRanges(changes.getDesc(),
                 {{Type::FORMATTED_BUFFER, 1}, {Type::FORMATTED_BUFFER, 2}, {Type::READ_WRITE_STRUCTURED_BUFFER, 3}});
    const LuminanceHistogramDescriptorSet histogram;
    expectRanges(histogram.getDesc(), {{Type::TEXTURE, 1}, {Type::READ_WRITE_BYTE_ADDRESS_BUFFER, 2}});
    EXPECT_EQ(histogram.LuminanceHistogram, 1u);

    const FramebufferRendererDescriptorFramebufferSet framebuffer;
    EXPECT_EQ(framebuffer.gBackgroundDepth, 2u);
    // This definition is handed a sampler directly instead of the library, so the caller picks the
    // filter and address mode.
    const VideoInterfaceDescriptorSet vi(library.nearestSamplers.wrapWrap.get());
    EXPECT_EQ(vi.gSampler, 1u);
    EXPECT_EQ(vi.getDesc().descriptorRanges[1].immutableSampler[0], library.nearestSamplers.wrapWrap.get());
}

TEST_F(DescriptorSets, RspProcessCoversItsTwentyOneBindings) {
    const RSPProcessDescriptorSet process;
    // Listed in the expected descriptor order, so a member's place in this array is the index it
    // must hold. Moving a member in the definition means moving it here too.
    const uint32_t indices[] = {process.srcPos,
                                process.srcVel,
                                process.srcTc,
                                process.srcTcVel,
                                process.srcCol,
                                process.srcNorm,
                                process.srcViewProjIndices,
                                process.srcWorldIndices,
                                process.srcFogIndices,
                                process.srcLightIndices,
                                process.srcLightCounts,
                                process.srcLookAtIndices,
                                process.rspViewportVector,
                                process.rspFogVector,
                                process.rspLightVector,
                                process.rspLookAtVector,
                                process.viewProjTransforms,
                                process.worldTransforms,
                                process.dstPos,
                                process.dstTc,
                                process.dstCol};
    const ostrel::RenderDescriptorSetDesc& desc = process.getDesc();
    ASSERT_EQ(desc.descriptorRangesCount, 21u);
    for (uint32_t i = 0; i < 21; i++) {
        EXPECT_EQ(indices[i], i);
        EXPECT_EQ(desc.descriptorRanges[i].binding, i + 1);
        // Three runs of types: indices 0 to 11 are formatted buffers, 12 to 17 structured buffers
        // and 18 to 20 writable ones. For example, rspViewportVector is index 12, binding 13, and
        // opens the second run.
        const Type type =
            i < 12 ? Type::FORMATTED_BUFFER : (i < 18 ? Type::STRUCTURED_BUFFER : Type::READ_WRITE_STRUCTURED_BUFFER);
        EXPECT_EQ(desc.descriptorRanges[i].type, type) << i;
    }

    const RSPWorldDescriptorSet world;
    EXPECT_EQ(world.srcIndices, 3u);
    EXPECT_EQ(world.prevWorldMats, 6u);
    EXPECT_EQ(world.dstVel, 9u);
    EXPECT_EQ(world.getDesc().descriptorRanges[9].binding, 10u);
}

TEST_F(DescriptorSets, CommonSetWithAndWithoutRayTracing) {
    const FramebufferRendererDescriptorCommonSet traced(library, true);
    const FramebufferRendererDescriptorCommonSet plain(library, false);
    EXPECT_EQ(traced.FrParams, 0u);
    EXPECT_EQ(traced.DynamicRenderParams, 5u);
    EXPECT_EQ(traced.gLinearSamplers[0], 6u);
    EXPECT_EQ(traced.gNearestSamplers[8], 23u);
    EXPECT_EQ(traced.RtParams, 24u);
    EXPECT_EQ(traced.gBVH, 25u);
    // Without ray tracing gBVH stays 0, which is also a valid index (FrParams has it in the traced
    // set), so the value alone cannot tell whether the range exists.
    EXPECT_EQ(plain.gBVH, 0u);
    EXPECT_EQ(plain.RtParams, 24u);

    // The acceleration structure is the one extra range. This must hold before the loop below,
    // which reads the traced ranges one position further on than the plain ones.
    ASSERT_EQ(traced.getDesc().descriptorRangesCount, plain.getDesc().descriptorRangesCount + 1);
    EXPECT_EQ(traced.getDesc().descriptorRanges[25].type, Type::ACCELERATION_STRUCTURE);
    EXPECT_EQ(traced.getDesc().descriptorRanges[25].binding, 26u);
    // From binding 27 on: the same bindings, descriptor indices one lower without ray tracing.
    const std::pair<uint32_t, uint32_t> pairs[] = {
        {traced.byteAddressBuffers[0], plain.byteAddressBuffers[0]},
        {traced.structuredBuffers[4], plain.structuredBuffers[4]},
        {traced.readWriteFormattedBuffers[3], plain.readWriteFormattedBuffers[3]},
        {traced.gShadingPosition, plain.gShadingPosition},
        {traced.gDepth, plain.gDepth},
        {traced.gFilteredIndirectLight, plain.gFilteredIndirectLight},
        {traced.texture67, plain.texture67},
    };
    for (const auto& [withTracing, without] : pairs) EXPECT_EQ(without + 1, withTracing);
    EXPECT_EQ(traced.byteAddressBuffers[0], 26u);
    // The sum is 65. Index 25 holds binding 27 in the plain set, a gap of two: one because
    // bindings start at 1, one because binding 26 is left out. The same gap puts index 65 at
    // binding 67.
    EXPECT_EQ(plain.texture67, 25u + 9 + 5 + 4 + 22);
    for (uint32_t i = 0; i < plain.getDesc().descriptorRangesCount - 25; i++) {
        EXPECT_EQ(plain.getDesc().descriptorRanges[25 + i].binding, traced.getDesc().descriptorRanges[26 + i].binding);
    }
    EXPECT_EQ(plain.getDesc().descriptorRanges[25].binding, 27u);
    EXPECT_EQ(plain.getDesc().descriptorRanges[plain.getDesc().descriptorRangesCount - 1].binding, 67u);

    // The immutable samplers follow the sampler sets' member order.
    const auto linear = library.linearSamplers.all();
    const auto nearest = library.nearestSamplers.all();
    for (uint32_t i = 0; i < 9; i++) {
        // Linear samplers take indices 6 to 14 and nearest ones 15 to 23, so i = 8 reads ranges 14
        // and 23, the latter being gNearestSamplers[8].
        EXPECT_EQ(plain.getDesc().descriptorRanges[6 + i].immutableSampler[0], linear[i]);
        EXPECT_EQ(plain.getDesc().descriptorRanges[6 + i].binding, 7 + i);
        EXPECT_EQ(plain.getDesc().descriptorRanges[15 + i].immutableSampler[0], nearest[i]);
    }
}

TEST_F(DescriptorSets, TileAndTextureSets) {
    const FramebufferRendererDescriptorTileSet tiles;
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(tiles.gTileTextures[i], i);
        EXPECT_EQ(tiles.gTileSamplers[i], 8 + i);
        EXPECT_EQ(tiles.getDesc().descriptorRanges[8 + i].type, Type::SAMPLER);
        // A null pointer means the sampler is not fixed in the layout, unlike those of the common
        // set, so it has to be supplied through the set.
        EXPECT_EQ(tiles.getDesc().descriptorRanges[8 + i].immutableSampler, nullptr);
    }
    const FramebufferRendererDescriptorTextureSet textures(nullptr, 300);
    EXPECT_EQ(textures.gTextures, 0u);
    // The range declares the upper bound of 8192 whatever size is asked for; the requested 300
    // travels separately in boundlessRangeSize.
    expectRanges(textures.getDesc(), {{Type::TEXTURE, 0, 8192}});
    EXPECT_TRUE(textures.getDesc().lastRangeIsBoundless);
    EXPECT_EQ(textures.getDesc().boundlessRangeSize, 300u);
    EXPECT_FALSE(tiles.getDesc().lastRangeIsBoundless);
}

TEST_F(DescriptorSets, RasterTextureSetsFollowDescriptorIndexing) {
    for (bool indexing : {false, true}) {
        ostrel::RenderDeviceCapabilities capabilities;
        capabilities.descriptorIndexing = indexing;
        // A new builder for each pass keeps the count of two sets from including those of the
        // previous pass.
        ostrel::RenderPipelineLayoutBuilder layout;
        layout.begin(false, true);
        addTextureDescriptorSets(layout, capabilities);
        const ostrel::RenderPipelineLayoutDesc& desc = layout.end();
        ASSERT_EQ(desc.descriptorSetDescsCount, 2u);
        if (indexing) {
            for (uint32_t set = 0; set < 2; set++) {
                EXPECT_TRUE(desc.descriptorSetDescs[set].lastRangeIsBoundless);
                EXPECT_EQ(desc.descriptorSetDescs[set].descriptorRanges[0].count, 8192u);
            }
        } else {
            // Without descriptor indexing the first set has 16 separate ranges, the same number as
            // the tile set's eight textures and eight samplers, in place of one large array.
            EXPECT_EQ(desc.descriptorSetDescs[0].descriptorRangesCount, 16u);
            EXPECT_EQ(desc.descriptorSetDescs[1].descriptorRangesCount, 1u);
            EXPECT_EQ(desc.descriptorSetDescs[1].descriptorRanges[0].type, Type::BYTE_ADDRESS_BUFFER);
        }
    }
}

// Would fail if building one definition left anything behind that shifted the next one's ranges or
// indices.
TEST_F(DescriptorSets, RebuildingGivesTheSameRanges) {
    const FramebufferRendererDescriptorCommonSet first(library, false);
    const FramebufferRendererDescriptorCommonSet second(library, false);
    ASSERT_EQ(first.getDesc().descriptorRangesCount, second.getDesc().descriptorRangesCount);
    for (uint32_t i = 0; i < first.getDesc().descriptorRangesCount; i++) {
        EXPECT_EQ(first.getDesc().descriptorRanges[i].type, second.getDesc().descriptorRanges[i].type);
        EXPECT_EQ(first.getDesc().descriptorRanges[i].binding, second.getDesc().descriptorRanges[i].binding);
    }
    EXPECT_EQ(first.texture67, second.texture67);
}

TEST_F(DescriptorSets, WithADeviceEachDefinitionCreatesItsSet) {
    const uint32_t before = device.descriptorSetCreations;
    {
        const FramebufferChangesDrawDescriptorSet draw(&device);
        ASSERT_NE(draw.get(), nullptr);
        // The downcast holds because the fake device made this set; its recorded ranges show what
        // actually reached the device.
        const auto& fake = static_cast<const harness::FakeDescriptorSet&>(*draw.get());
        ASSERT_EQ(fake.ranges.size(), 3u);
        EXPECT_EQ(fake.ranges[2].binding, 3u);
        EXPECT_EQ(device.descriptorSetCreations, before + 1);
        const FramebufferRendererDescriptorCommonSet common(library, false, &device);
        EXPECT_EQ(static_cast<const harness::FakeDescriptorSet&>(*common.get()).ranges.size(),
                  common.getDesc().descriptorRangesCount);
    }
    // The counter records creations, not live sets, so it stays at two more than before although
    // both sets have gone out of scope.
    EXPECT_EQ(device.descriptorSetCreations, before + 2);

    device.failCreations = true;
    const BoxFilterDescriptorSet failed(&device);
    EXPECT_EQ(failed.get(), nullptr);
    // Indices are assigned even when the device returns no set, so callers must test get() rather
    // than an index to detect failure.
    EXPECT_EQ(failed.gOutput, 1u);
}

TEST_F(DescriptorSets, LibrarySamplersCoverEveryAddressPair) {
    // Ten per set: the nine wrap, mirror and clamp pairs, then the opaque black border.
    ASSERT_EQ(device.samplerCreations.size(), 20u);
    using Mode = ostrel::RenderTextureAddressMode;
    // Within a set the U mode changes slowest: index 5 is 1 * 3 + 2, so mirror for U and clamp for
    // V. The linear set is created first, which puts the nearest one at 10 to 19 and the borders
    // at 9 and 19.
    const ostrel::RenderSamplerDesc& mirrorClamp = device.samplerCreations[5];
    EXPECT_EQ(mirrorClamp.addressU, Mode::MIRROR);
    EXPECT_EQ(mirrorClamp.addressV, Mode::CLAMP);
    EXPECT_EQ(mirrorClamp.minFilter, ostrel::RenderFilter::LINEAR);
    for (size_t border : {9u, 19u}) {
        const ostrel::RenderSamplerDesc& desc = device.samplerCreations[border];
        EXPECT_EQ(desc.addressU, Mode::BORDER);
        EXPECT_EQ(desc.addressV, Mode::BORDER);
        EXPECT_EQ(desc.borderColor, ostrel::RenderBorderColor::OPAQUE_BLACK);
    }
    EXPECT_EQ(device.samplerCreations[10].minFilter, ostrel::RenderFilter::NEAREST);
    // Checks the named member as well as the creation log: the first word of clampWrap is the U
    // mode.
    EXPECT_EQ(static_cast<const harness::FakeSampler*>(library.nearestSamplers.clampWrap.get())->desc.addressU,
              Mode::CLAMP);
}

} // namespace
