/*
 * Checks how descriptor sets, root signatures, ray tracing tables and framebuffer views are laid
 * out, using plain descriptions and no device. Builders produce a set or pipeline layout, and the
 * planning functions turn it into slots, root parameters or byte records that are compared with
 * hand-worked numbers. Slot numbering and root table offsets are tested separately but have to
 * agree, since a descriptor written to a slot is read through its table offset.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "d3d12_backend.h"
#include "ostrel/render_builders.h"

namespace {

using namespace ostrel;
using SlotRun = DescriptorSetSlots::Run;

struct Slot {
    SlotRun run;
    uint32_t slot;
};

// Folds a failed lookup into NONE, so that a case needs one comparison. The slot number means
// something only when the run is not NONE.
Slot slotOf(const DescriptorSetSlots& slots, uint32_t index) {
    Slot s{SlotRun::NONE, 0};
    RenderDescriptorRangeType type{};
    if (!slots.slotOf(index, &s.run, &s.slot, &type)) s.run = SlotRun::NONE;
    return s;
}

TEST(D3D12DescriptorSets, FlatIndicesFollowTheRangesAsOnVulkan) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    // Each add returns the flat index of the range's first descriptor: 0, then 0 + 2 = 2, then 2 +
    // 3 = 5.
    EXPECT_EQ(builder.addConstantBuffer(0, 2), 0u);
    EXPECT_EQ(builder.addTexture(1, 3), 2u);
    EXPECT_EQ(builder.addSampler(2, 1), 5u);
    const DescriptorSetSlots slots(builder.end());
    // Views and samplers are counted apart, because they live in separate heaps. Flat index 5 is
    // therefore slot 0 of the sampler run, not slot 5.
    EXPECT_EQ(slots.viewCount, 5u);
    EXPECT_EQ(slots.samplerCount, 1u);
    const struct {
        uint32_t index;
        SlotRun run;
        uint32_t slot;
    } cases[] = {{0, SlotRun::VIEW, 0},
                 {4, SlotRun::VIEW, 4},
                 {5, SlotRun::SAMPLER, 0},
                 {6, SlotRun::NONE, 0},
                 {1000, SlotRun::NONE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const Slot s = slotOf(slots, c.index);
        EXPECT_EQ(s.run, c.run);
        if (c.run != SlotRun::NONE) {
            EXPECT_EQ(s.slot, c.slot);
        }
    }
}

TEST(D3D12DescriptorSets, BoundlessLastRangeContinuesToItsSize) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addConstantBuffer(0, 4);
    builder.addTexture(1, 1);
    // The boundless size replaces the last range's own count of 1: 4 constant buffers + 1000
    // textures = 1004 views, with 1003 as the last valid index.
    const DescriptorSetSlots slots(builder.end(true, 1000));
    EXPECT_EQ(slots.viewCount, 1004u);
    EXPECT_EQ(slotOf(slots, 500).slot, 500u);
    EXPECT_EQ(slotOf(slots, 1003).run, SlotRun::VIEW);
    EXPECT_EQ(slotOf(slots, 1004).run, SlotRun::NONE); // past the boundless range's size
}

TEST(D3D12DescriptorSets, ImmutableSamplersCountInTheIndexButOwnNoSlot) {
    RenderSamplerDesc samplerDesc;
    // Built with a null device; the sampler's description is what these tests rely on.
    D3D12Sampler sampler(nullptr, samplerDesc);
    const RenderSampler* samplers[] = {&sampler};
    RenderDescriptorSetBuilder builder;
    builder.begin();
    EXPECT_EQ(builder.addConstantBuffer(0), 0u);
    EXPECT_EQ(builder.addImmutableSampler(1, samplers), 1u);
    // The immutable sampler used up index 1, so the texture gets index 2 although it is the second
    // view.
    EXPECT_EQ(builder.addTexture(2), 2u);
    const DescriptorSetSlots slots(builder.end());
    EXPECT_EQ(slots.viewCount, 2u);
    EXPECT_EQ(slots.samplerCount, 0u);
    EXPECT_EQ(slotOf(slots, 1).run, SlotRun::NONE);
    // The texture's slot equals its table offset: one view before it.
    EXPECT_EQ(slotOf(slots, 2).slot, 1u);
}

TEST(D3D12DescriptorSets, BufferViewsStayInsideTheirBuffer) {
    const RenderBufferStructuredView structured{16, 4}; // starts at byte 64
    // A view size of 0 means the rest of the buffer: 300 without a view, 256 - 64 = 192 with the
    // structured one. One byte more, 301 or 193, is refused, and so is a buffer of 32 bytes, which
    // ends before the view's start at 64.
    const struct {
        uint64_t bufferSize, viewSize;
        const RenderBufferStructuredView* view;
        bool fits;
        uint64_t size;
    } cases[] = {
        {300, 0, nullptr, true, 300},     {300, 200, nullptr, true, 200},     {300, 301, nullptr, false, 0},
        {256, 0, &structured, true, 192}, {256, 192, &structured, true, 192}, {256, 193, &structured, false, 0},
        {32, 0, &structured, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bufferSize << " " << c.viewSize);
        uint64_t size = 0;
        EXPECT_EQ(bufferViewSize(c.bufferSize, c.viewSize, c.view, &size), c.fits);
        // On refusal the output size is not part of the check.
        if (c.fits) {
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(D3D12DescriptorSets, EmptySetHasNoSlots) {
    const DescriptorSetSlots slots(RenderDescriptorSetDesc{});
    EXPECT_EQ(slots.viewCount + slots.samplerCount, 0u);
    EXPECT_EQ(slotOf(slots, 0).run, SlotRun::NONE);
}

// Expected root parameters: 0 and 1 push constants, 2 and 3 the views and samplers of set 0, 4 the
// views of set 1, 5 the root descriptor.
TEST(D3D12RootSignatures, PushConstantsThenSetTablesThenRootDescriptors) {
    RenderDescriptorSetBuilder set0;
    set0.begin();
    set0.addConstantBuffer(0);
    set0.addTexture(1, 2);
    set0.addSampler(3);
    set0.end();
    RenderDescriptorSetBuilder set1;
    set1.begin();
    set1.addTexture(0, 1);
    // The second set ends in a boundless range with a size of 256, which the plan must turn into
    // an unbounded one.
    set1.end(true, 256);
    RenderPipelineLayoutBuilder layout;
    layout.begin(false, true);
    layout.addPushConstant(0, 0, 6, RenderShaderStageFlag::VERTEX);
    layout.addPushConstant(1, 0, 16, RenderShaderStageFlag::PIXEL);
    layout.addDescriptorSet(set0.getDesc());
    layout.addDescriptorSet(set1.getDesc());
    layout.addRootDescriptor(4, 2, RenderRootDescriptorType::SHADER_RESOURCE);
    RootSignaturePlan plan;
    planRootSignature(layout.end(), plan);

    ASSERT_EQ(plan.parameters.size(), 6u);
    EXPECT_EQ(plan.parameters[0].ParameterType, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
    // Six bytes do not fill two 32-bit values but need both, so the count rounds up.
    EXPECT_EQ(plan.parameters[0].Constants.Num32BitValues, 2u);
    EXPECT_EQ(plan.parameters[1].Constants.ShaderRegister, 1u);
    EXPECT_EQ(plan.setViewRootIndices, (std::vector<uint32_t>{2, 4}));
    // Set 1 has no samplers, so its entry of 5 names no table of its own: it is the index the next
    // parameter gets, here the root descriptor.
    EXPECT_EQ(plan.setSamplerRootIndices, (std::vector<uint32_t>{3, 5}));
    ASSERT_EQ(plan.rootDescriptors.size(), 1u);
    EXPECT_EQ(plan.rootDescriptors[0].rootIndex, 5u);
    EXPECT_EQ(plan.parameters[5].ParameterType, D3D12_ROOT_PARAMETER_TYPE_SRV);
    EXPECT_EQ(plan.parameters[5].Descriptor.ShaderRegister, 4u);
    EXPECT_EQ(plan.parameters[5].Descriptor.RegisterSpace, 2u);
    EXPECT_EQ(uint32_t(plan.flags), uint32_t(D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT));

    const D3D12_ROOT_DESCRIPTOR_TABLE& views0 = plan.parameters[2].DescriptorTable;
    ASSERT_EQ(views0.NumDescriptorRanges, 2u);
    EXPECT_EQ(views0.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_CBV);
    EXPECT_EQ(views0.pDescriptorRanges[1].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    // The two textures follow the single constant buffer inside the table, as their slots do in
    // the view heap.
    EXPECT_EQ(views0.pDescriptorRanges[1].OffsetInDescriptorsFromTableStart, 1u);
    EXPECT_EQ(views0.pDescriptorRanges[1].NumDescriptors, 2u);
    // D3D12 does not allow samplers in a table with other views, so the set's sampler range gets
    // its own table.
    const D3D12_ROOT_DESCRIPTOR_TABLE& samplers0 = plan.parameters[3].DescriptorTable;
    ASSERT_EQ(samplers0.NumDescriptorRanges, 1u);
    EXPECT_EQ(samplers0.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    const D3D12_ROOT_DESCRIPTOR_TABLE& views1 = plan.parameters[4].DescriptorTable;
    ASSERT_EQ(views1.NumDescriptorRanges, 1u);
    // The all-ones count is how D3D12 marks an unbounded range; the 256 passed to the builder does
    // not appear here.
    EXPECT_EQ(views1.pDescriptorRanges[0].NumDescriptors, 0xFFFFFFFFu);
    // The register space follows the set's position in the layout, so set 1 lands in space 1.
    EXPECT_EQ(views1.pDescriptorRanges[0].RegisterSpace, 1u);
}

TEST(D3D12RootSignatures, ImmutableSamplersBecomeStaticSamplers) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    samplerDesc.shaderVisibility = RenderShaderVisibility::PIXEL;
    D3D12Sampler sampler(nullptr, samplerDesc);
    const RenderSampler* samplers[] = {&sampler, &sampler};
    RenderDescriptorSetBuilder set;
    set.begin();
    set.addConstantBuffer(0);
    // Two samplers from register 4 on, so the second static sampler is expected at register 5.
    set.addImmutableSampler(4, samplers, 2);
    set.addTexture(1);
    set.end();
    RenderPipelineLayoutBuilder layout;
    layout.begin(true);
    layout.addDescriptorSet(set.getDesc());
    RootSignaturePlan plan;
    planRootSignature(layout.end(), plan);
    ASSERT_EQ(plan.staticSamplers.size(), 2u);
    EXPECT_EQ(plan.staticSamplers[1].ShaderRegister, 5u);
    EXPECT_EQ(plan.staticSamplers[0].BorderColor, D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE);
    EXPECT_EQ(plan.staticSamplers[0].ShaderVisibility, D3D12_SHADER_VISIBILITY_PIXEL);
    ASSERT_EQ(plan.parameters.size(), 1u); // the view table only
    // The texture follows the constant buffer directly: static samplers take no place in the
    // table, which matches their having no slot in DescriptorSetSlots.
    EXPECT_EQ(plan.parameters[0].DescriptorTable.pDescriptorRanges[1].OffsetInDescriptorsFromTableStart, 1u);
    // Equal to the parameter count, so it points past the end: this set has no sampler table, and
    // the index must not be used as one.
    EXPECT_EQ(plan.setSamplerRootIndices[0], 1u);
    // The first argument of begin asked for a local root signature; the input assembler flag is
    // absent.
    EXPECT_EQ(uint32_t(plan.flags), uint32_t(D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE));
}

TEST(D3D12Raytracing, ProgramsAreNamedAndNumberedAsOnVulkan) {
    const RenderRaytracingPipelineLibrarySymbol symbols[] = {
        {"RG", RenderRaytracingPipelineLibrarySymbolType::RAYGEN},
        {"MS", RenderRaytracingPipelineLibrarySymbolType::MISS},
        {"CH", RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT},
    };
    RenderRaytracingPipelineLibrary library;
    library.symbols = symbols;
    library.symbolsCount = 3;
    // Both groups are in the array, but the count decides how many are seen. HG2 names AH, which
    // the library does not export.
    RenderRaytracingPipelineHitGroup hitGroups[] = {{"HG", "CH", nullptr, nullptr}, {"HG2", "CH", "AH", nullptr}};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 1;
    RaytracingProgramPlan plan = planRaytracingPrograms(desc);
    // Ray generation and miss programs are numbered first, then the hit groups: RG 0, MS 1, HG 2.
    // CH gets no number because it is reached through its hit group.
    EXPECT_EQ(plan.programNames, (std::vector<std::string>{"RG", "MS", "HG"}));
    EXPECT_EQ(plan.nameProgramMap.at("HG"), 2u);
    EXPECT_EQ(plan.nameProgramMap.count("CH"), 0u);
    EXPECT_TRUE(plan.unknownNames.empty());
    desc.hitGroupsCount = 2;
    plan = planRaytracingPrograms(desc);
    EXPECT_EQ(plan.unknownNames, (std::vector<std::string>{"AH"}));
    // The unresolved name is reported, yet the group keeps its number, so the numbering does not
    // shift.
    EXPECT_EQ(plan.nameProgramMap.at("HG2"), 3u);
}

TEST(D3D12Raytracing, ShaderBindingTableRecordsAndRegions) {
    uint8_t identifiers[3][shaderIdentifierSize];
    // Each identifier is filled with its own byte, 0x10 to 0x12, so one byte of the table tells
    // which program a record holds.
    for (int i = 0; i < 3; i++) std::memset(identifiers[i], 0x10 + i, shaderIdentifierSize);
    const std::vector<const void*> ids = {identifiers[0], identifiers[1], identifiers[2]};
    // The values are program numbers that index ids; repeats are allowed and give one record each.
    const uint32_t rayGen[] = {0}, miss[] = {1, 1}, hit[] = {2, 2, 2};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 2};
    groups.hitGroup = {hit, 3};
    RenderShaderBindingTableInfo table;
    const std::vector<uint64_t> arguments = {0xAAAA, 0xBBBB, 0xCCCC};
    // A record is a 32-byte identifier plus three 8-byte arguments, 56 bytes, rounded up to 64.
    // Regions follow one another: one record at 0, two at 64, three at 192.
    ASSERT_TRUE(layoutShaderBindingTable(table, groups, ids, 3, arguments));
    EXPECT_EQ(table.groups.rayGen.offset, 0u);
    EXPECT_EQ(table.groups.rayGen.size, 64u);
    EXPECT_EQ(table.groups.miss.offset, 64u);
    EXPECT_EQ(table.groups.miss.size, 128u);
    EXPECT_EQ(table.groups.hitGroup.offset, 192u);
    EXPECT_EQ(table.groups.hitGroup.size, 192u);
    EXPECT_EQ(table.groups.hitGroup.stride, 64u);
    EXPECT_EQ(table.groups.callable.size, 0u);
    ASSERT_EQ(table.tableBufferData.size(), 512u);
    // First byte of the second hit record, which must come from identifier 2.
    EXPECT_EQ(table.tableBufferData[192 + 64], 0x12);
    uint64_t argument = 0;
    // First miss record at 64, past its identifier and the first argument: this is the second
    // argument.
    std::memcpy(&argument, table.tableBufferData.data() + 64 + shaderIdentifierSize + 8, sizeof(argument));
    EXPECT_EQ(argument, 0xBBBBu);

    // Five arguments make 32 + 40 = 72 bytes, which no longer fit in 64, so the stride becomes
    // 128.
    ASSERT_TRUE(layoutShaderBindingTable(table, groups, ids, 5, std::vector<uint64_t>(5, 0)));
    EXPECT_EQ(table.groups.miss.stride, 128u);
    // Three identifiers are numbered 0 to 2, so program 3 must be refused rather than read past
    // the list.
    const uint32_t bad[] = {3};
    groups.miss = {bad, 1};
    EXPECT_FALSE(layoutShaderBindingTable(table, groups, ids, 3, arguments));
}

TEST(D3D12Raytracing, BuildRecords) {
    RenderBottomLevelASMesh mesh;
    mesh.isOpaque = true;
    mesh.indexFormat = RenderFormat::R16_UINT;
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.indexCount = 36;
    mesh.vertexCount = 24;
    mesh.vertexStride = 12;
    std::vector<uint8_t> data;
    writeBottomLevelGeometries(&mesh, 1, data);
    // The size of one native geometry record.
    ASSERT_EQ(data.size(), 56u);
    D3D12_RAYTRACING_GEOMETRY_DESC geometry;
    // Copied out, because a byte vector's contents cannot simply be read as a struct.
    std::memcpy(&geometry, data.data(), sizeof(geometry));
    // Opaque (1) together with no duplicate any-hit invocation (2).
    EXPECT_EQ(uint32_t(geometry.Flags), 3u);
    EXPECT_EQ(geometry.Triangles.IndexFormat, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(geometry.Triangles.VertexBuffer.StrideInBytes, 12u);
    EXPECT_EQ(geometry.Triangles.IndexBuffer, 0u); // no buffer

    RenderTopLevelASInstance instances[3];
    // The native record keeps 24 bits of the ID and 8 of the mask, so the surplus high bits set
    // here must drop off without spilling into neighbouring fields.
    instances[1].instanceID = 0x1234567;
    instances[1].instanceMask = 0x1FF;
    instances[1].flags = 1;
    instances[1].transform[0][3] = 2.5f;
    writeTopLevelInstances(instances, 3, data);
    // Three records take 3 * 64 = 192 bytes; the buffer is longer than that. The vector is reused
    // from above, so its earlier 56 bytes must not add to the size.
    ASSERT_EQ(data.size(), 256u);
    D3D12_RAYTRACING_INSTANCE_DESC record;
    // The second record starts at byte 64. The first and third keep their defaults.
    std::memcpy(&record, data.data() + 64, sizeof(record));
    EXPECT_EQ(record.InstanceID, 0x234567u);
    EXPECT_EQ(record.InstanceMask, 0xFFu);
    EXPECT_EQ(record.Flags, 1u);
    EXPECT_EQ(record.Transform[0][3], 2.5f);
}

TEST(D3D12Framebuffers, TargetViewsByTextureAndView) {
    D3D12Texture depth;
    depth.desc.dimension = RenderTextureDimension::TEXTURE_2D;
    depth.desc.format = RenderFormat::D32_FLOAT_S8_UINT;
    depth.desc.arraySize = 1;
    depth.desc.mipLevels = 1;
    // A null view stands for the whole texture; the last argument asks for read-only depth.
    D3D12_DEPTH_STENCIL_VIEW_DESC dsv = depthStencilViewDesc(depth, nullptr, true);
    EXPECT_EQ(dsv.Format, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(dsv.ViewDimension, D3D12_DSV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(dsv.Flags, D3D12_DSV_FLAG_READ_ONLY_DEPTH);
    // The sample count alone switches the view dimension to the multisampled kind.
    depth.desc.multisampling.sampleCount = 4;
    EXPECT_EQ(depthStencilViewDesc(depth, nullptr, false).ViewDimension, D3D12_DSV_DIMENSION_TEXTURE2DMS);

    D3D12Texture color;
    color.desc.dimension = RenderTextureDimension::TEXTURE_2D;
    color.desc.format = RenderFormat::R16G16B16A16_FLOAT;
    color.desc.arraySize = 6;
    color.desc.mipLevels = 3;
    D3D12_RENDER_TARGET_VIEW_DESC rtv = renderTargetViewDesc(color, nullptr);
    EXPECT_EQ(rtv.ViewDimension, D3D12_RTV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(rtv.Texture2DArray.ArraySize, 6u);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R16G16B16A16_FLOAT;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipSlice = 1;
    viewDesc.mipLevels = 1;
    viewDesc.arrayIndex = 2;
    viewDesc.arraySize = 1;
    // One layer of an array texture: the view asks for plain 2D, but the target view stays an
    // array view, because that is the form that can name layer 2.
    const D3D12TextureView view(&color, viewDesc);
    rtv = renderTargetViewDesc(color, &view);
    EXPECT_EQ(rtv.ViewDimension, D3D12_RTV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(rtv.Texture2DArray.MipSlice, 1u);
    EXPECT_EQ(rtv.Texture2DArray.FirstArraySlice, 2u);
    EXPECT_EQ(rtv.Texture2DArray.ArraySize, 1u);
}

} // namespace
