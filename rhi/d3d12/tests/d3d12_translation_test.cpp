/*
 * Checks the translation from the renderer's own enums and descriptions to native D3D12 and DXGI
 * values. Most tests are tables: each row gives an input and the native number expected for it,
 * often including an out-of-range input and its fallback. States and flags are written as raw
 * numbers, so a wrong mapping cannot hide behind a shared constant. The remaining tests cover
 * small calculations, such as view clamping, copy footprints, present parameters and timestamp
 * conversion.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "d3d12_backend.h"

namespace {

using namespace ostrel;

TEST(D3D12Formats, EveryRenderFormatHasItsDxgiNumber) {
    // The DXGI numbers in RenderFormat order, run by run.
    struct Run {
        uint32_t firstFormat, lastFormat, firstDxgi;
    };
    // Within a run both numberings rise together: in {25, 30, 33}, format 27 maps to 33 + (27 -
    // 25) = 35. A new run starts wherever the DXGI numbers jump.
    const Run runs[] = {{0, 18, 0},   {19, 19, 27}, {20, 20, 28}, {21, 23, 30}, {24, 24, 87},
                        {25, 30, 33}, {31, 31, 39}, {32, 32, 40}, {33, 33, 19}, {34, 36, 41},
                        {37, 41, 48}, {42, 48, 53}, {49, 53, 60}, {54, 68, 70}, {69, 74, 94}};
    uint32_t covered = 0;
    for (const Run& run : runs) {
        for (uint32_t f = run.firstFormat; f <= run.lastFormat; f++) {
            SCOPED_TRACE(f);
            EXPECT_EQ(uint32_t(toNativeFormat(RenderFormat(f))), run.firstDxgi + (f - run.firstFormat));
            covered++;
        }
    }
    // The runs hold 75 formats, 0 to 74. A format added to the enum without a run here makes this
    // fail.
    EXPECT_EQ(covered, RenderFormatCount);
    // The first value past the enum gives the all-ones number instead of a plausible format.
    EXPECT_EQ(uint32_t(toNativeFormat(RenderFormat(75))), 0xFFFFFFFFu);
}

TEST(D3D12Formats, TypelessDepthStencilReadsAndWritesThroughItsViews) {
    const DXGI_FORMAT d32s8 = toNativeFormat(RenderFormat::D32_FLOAT_S8_UINT);
    // The resource itself is typeless, because one typed format could not serve both the shader
    // view and the depth view.
    EXPECT_EQ(d32s8, DXGI_FORMAT_R32G8X24_TYPELESS);
    EXPECT_EQ(shaderViewFormat(d32s8), DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
    EXPECT_EQ(depthViewFormat(d32s8), DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    // The same translation also accepts a typed depth format, while a colour format passes through
    // unchanged.
    EXPECT_EQ(shaderViewFormat(DXGI_FORMAT_D32_FLOAT), DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(depthViewFormat(DXGI_FORMAT_D32_FLOAT), DXGI_FORMAT_D32_FLOAT);
    EXPECT_EQ(shaderViewFormat(DXGI_FORMAT_R8G8B8A8_UNORM), DXGI_FORMAT_R8G8B8A8_UNORM);
}

TEST(D3D12DeviceRemoval, ReasonsHaveTheirNames) {
    const struct {
        uint32_t code;
        const char* name;
    } cases[] = {{0x8007000E, "E_OUTOFMEMORY"},
                 {0x887A0001, "DXGI_ERROR_INVALID_CALL"},
                 {0x887A0005, "DXGI_ERROR_DEVICE_REMOVED"},
                 {0x887A0006, "DXGI_ERROR_DEVICE_HUNG"},
                 {0x887A0007, "DXGI_ERROR_DEVICE_RESET"},
                 {0x887A0020, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
                 {0x80004005, "unknown"},
                 {0, "unknown"}};
    // Compares the text, not the pointers. Both a failure code that has no entry and plain success
    // give "unknown".
    for (const auto& c : cases) EXPECT_STREQ(deviceRemovedReasonName(HRESULT(c.code)), c.name) << std::hex << c.code;
}

TEST(D3D12Barriers, BufferTargetStates) {
    using S = RenderBarrierStage;
    using A = RenderBufferAccess;
    using F = RenderBufferFlag;
    // The numbers are D3D12 resource states: 0x400000 acceleration structure, 0x400 and 0x800 copy
    // destination and source, 0x8 unordered access, 0x40 and 0x80 non-pixel and pixel shader
    // reads, 0x1 vertex or constant buffer, 0x2 index buffer, 0 common. The first two rows show
    // precedence: an acceleration structure wins over unordered access, and so does a copy write.
    // A constant buffer read by graphics and compute gets 0x40 | 0x80 = 0xC0, but by graphics
    // alone 0x1.
    const struct {
        RenderBarrierStages stages;
        RenderBufferAccessBits access;
        RenderBufferFlags flags;
        uint32_t state;
    } cases[] = {
        {S::COMPUTE, A::WRITE, F::ACCELERATION_STRUCTURE | F::UNORDERED_ACCESS, 0x400000},
        {S::COPY, A::WRITE, F::UNORDERED_ACCESS, 0x400},
        {S::COPY, A::READ, F::NONE, 0x800},
        {S::COPY, A::READ | A::WRITE, F::NONE, 0x0}, // neither copy rule: both bits
        {S::COMPUTE, A::WRITE, F::UNORDERED_ACCESS, 0x8},
        {S::GRAPHICS | S::COMPUTE, A::READ, F::CONSTANT, 0xC0},
        {S::GRAPHICS, A::READ, F::VERTEX, 0x1},
        {S::GRAPHICS, A::READ, F::CONSTANT, 0x1},
        {S::GRAPHICS, A::READ, F::INDEX, 0x2},
        {S::GRAPHICS, A::READ, F::STORAGE, 0x80},
        {S::COMPUTE, A::READ, F::STORAGE, 0x0},
        {S::GRAPHICS, A::WRITE, F::VERTEX, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stages << " " << c.access << " " << c.flags);
        EXPECT_EQ(uint32_t(bufferBarrierState(c.stages, c.access, c.flags)), c.state);
    }
}

TEST(D3D12Barriers, TextureTargetStates) {
    using L = RenderTextureLayout;
    using S = RenderBarrierStage;
    // The general layout becomes unordered access (0x8) only if the texture carries that flag.
    // Shader reads follow the stages: 0x80 for graphics, 0x40 for compute, both for all. Read-only
    // depth stays readable in shaders, hence 0x20 | 0x40 | 0x80 = 0xE0. Present, unknown and
    // undefined layouts share 0, the common state.
    const struct {
        L layout;
        RenderBarrierStages stages;
        RenderTextureFlags flags;
        uint32_t state;
    } cases[] = {
        {L::GENERAL, S::COMPUTE, RenderTextureFlag::UNORDERED_ACCESS, 0x8},
        {L::GENERAL, S::COMPUTE, RenderTextureFlag::NONE, 0x0},
        {L::SHADER_READ, S::GRAPHICS, 0, 0x80},
        {L::SHADER_READ, S::COMPUTE, 0, 0x40},
        {L::SHADER_READ, S::ALL, 0, 0xC0},
        {L::COLOR_WRITE, S::GRAPHICS, 0, 0x4},
        {L::DEPTH_WRITE, S::GRAPHICS, 0, 0x10},
        {L::DEPTH_READ, S::GRAPHICS, 0, 0xE0},
        {L::COPY_SOURCE, S::COPY, 0, 0x800},
        {L::COPY_DEST, S::COPY, 0, 0x400},
        {L::RESOLVE_SOURCE, S::GRAPHICS, 0, 0x2000},
        {L::RESOLVE_DEST, S::GRAPHICS, 0, 0x1000},
        {L::PRESENT, S::GRAPHICS, 0, 0x0},
        {L::UNKNOWN, S::GRAPHICS, 0, 0x0},
        {L(99), S::GRAPHICS, 0, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(uint32_t(c.layout));
        EXPECT_EQ(uint32_t(textureBarrierState(c.layout, c.stages, c.flags)), c.state);
    }
}

TEST(D3D12Resources, BufferDescriptionsAndInitialStates) {
    // Constant buffers are widened to a multiple of 256, so 100 becomes 256, while a vertex buffer
    // keeps its 100 bytes. D3D12 fixes the starting state of upload heaps (0xAC3, generic read)
    // and readback heaps (0x400, copy destination). Acceleration structures must be created in
    // their own state, but their scratch buffers start in the common one. Resource flag 4 allows
    // unordered access.
    const struct {
        uint64_t size;
        RenderHeapType heap;
        RenderBufferFlags flags;
        uint64_t width;
        uint32_t resourceFlags;
        uint32_t state;
    } cases[] = {
        {100, RenderHeapType::DEFAULT, RenderBufferFlag::CONSTANT, 256, 0, 0x0},
        {100, RenderHeapType::DEFAULT, RenderBufferFlag::VERTEX, 100, 0, 0x0},
        {100, RenderHeapType::UPLOAD, RenderBufferFlag::NONE, 100, 0, 0xAC3},
        {100, RenderHeapType::READBACK, RenderBufferFlag::NONE, 100, 0, 0x400},
        {512, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE, 512, 4, 0x400000},
        {512, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH, 512, 4, 0x0},
        {512, RenderHeapType::DEFAULT, RenderBufferFlag::UNORDERED_ACCESS, 512, 4, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        RenderBufferDesc desc;
        desc.size = c.size;
        desc.heapType = c.heap;
        desc.flags = c.flags;
        const D3D12_RESOURCE_DESC resource = bufferResourceDesc(desc);
        EXPECT_EQ(resource.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
        EXPECT_EQ(resource.Width, c.width);
        // D3D12 accepts no other layout for buffers.
        EXPECT_EQ(resource.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
        EXPECT_EQ(uint32_t(resource.Flags), c.resourceFlags);
        EXPECT_EQ(uint32_t(bufferInitialState(desc)), c.state);
    }
}

TEST(D3D12Resources, HeapTypesAndPoolHeaps) {
    EXPECT_EQ(toD3D12(RenderHeapType::UPLOAD), D3D12_HEAP_TYPE_UPLOAD);
    EXPECT_EQ(toD3D12(RenderHeapType::READBACK), D3D12_HEAP_TYPE_READBACK);
    EXPECT_EQ(uint32_t(toD3D12(RenderHeapType::GPU_UPLOAD)), 5u);
    // An unknown heap type falls back to the default heap.
    EXPECT_EQ(toD3D12(RenderHeapType::UNKNOWN), D3D12_HEAP_TYPE_DEFAULT);
    RenderPoolDesc desc;
    desc.heapType = RenderHeapType::GPU_UPLOAD;
    desc.useLinearAlgorithm = true;
    desc.allowOnlyBuffers = true;
    desc.minBlockCount = 2;
    // The second argument separates the two outcomes: with false the pool keeps the GPU upload
    // heap type, with true it becomes a custom heap.
    const D3D12MA::POOL_DESC discrete = poolDescFor(desc, false);
    EXPECT_EQ(uint32_t(discrete.HeapProperties.Type), 5u);
    EXPECT_EQ(discrete.Flags, D3D12MA::POOL_FLAG_ALGORITHM_LINEAR);
    // 0xC0 denies both kinds of texture (0x40 | 0x80), which leaves buffers.
    EXPECT_EQ(uint32_t(discrete.HeapFlags), 0xC0u);
    EXPECT_EQ(discrete.MinBlockCount, 2u);
    EXPECT_EQ(poolDescFor(desc, true).HeapProperties.Type, D3D12_HEAP_TYPE_CUSTOM);
}

TEST(D3D12Resources, TextureDescriptionByDimension) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_3D;
    desc.width = 64;
    desc.height = 32;
    desc.depth = 8;
    desc.arraySize = 3;
    desc.mipLevels = 4;
    desc.format = RenderFormat::D32_FLOAT_S8_UINT;
    desc.flags = RenderTextureFlag::DEPTH_TARGET | RenderTextureFlag::UNORDERED_ACCESS;
    D3D12_RESOURCE_DESC resource = textureResourceDesc(desc);
    EXPECT_EQ(resource.Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE3D);
    // Depth and array size share one native field. The 3D texture fills it with its depth of 8 and
    // ignores the 3; the 2D texture below does the reverse.
    EXPECT_EQ(resource.DepthOrArraySize, 8);
    EXPECT_EQ(resource.Format, DXGI_FORMAT_R32G8X24_TYPELESS);
    // Depth stencil (2) and unordered access (4).
    EXPECT_EQ(uint32_t(resource.Flags), 6u);
    EXPECT_EQ(resource.Layout, D3D12_TEXTURE_LAYOUT_UNKNOWN);
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.textureArrangement = RenderTextureArrangement::ROW_MAJOR;
    resource = textureResourceDesc(desc);
    EXPECT_EQ(resource.DepthOrArraySize, 3);
    EXPECT_EQ(resource.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
}

TEST(D3D12Resources, TextureViewsClampToTheTexture) {
    D3D12Texture texture;
    texture.desc.dimension = RenderTextureDimension::TEXTURE_2D;
    texture.desc.mipLevels = 5;
    texture.desc.arraySize = 6;
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::D32_FLOAT;
    viewDesc.mipSlice = 2;
    // Asks for more than there is: from mip 2 of 5 there are 5 - 2 = 3 left, and from layer 4 of 6
    // there are 2, however large the request.
    viewDesc.mipLevels = 10;
    viewDesc.arrayIndex = 4;
    viewDesc.arraySize = 0xFFFFFFFF;
    D3D12TextureView view(&texture, viewDesc);
    EXPECT_EQ(view.mipLevels, 3u);
    EXPECT_EQ(view.arraySize, 2u);
    // The view is for shaders, so the depth format turns into its readable colour counterpart.
    EXPECT_EQ(view.format, DXGI_FORMAT_R32_FLOAT);
    // The identity mapping: channels 0, 1, 2 and 3 in three bits each, plus the marker bit 0x1000,
    // so 8 + 128 + 1536 + 4096 = 0x1688.
    EXPECT_EQ(view.shader4ComponentMapping, 0x1688u);
    EXPECT_TRUE(view.coversTexture());
    viewDesc.mipSlice = 5; // past the last mip: covers nothing, no wrap-round
    EXPECT_FALSE(D3D12TextureView(&texture, viewDesc).coversTexture());
}

TEST(D3D12Resources, ComponentMappings) {
    using W = RenderSwizzle;
    EXPECT_EQ(shader4ComponentMapping({}), 0x1688u);
    EXPECT_EQ(shader4ComponentMapping({W::A, W::B, W::G, W::R}), D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(3, 2, 1, 0));
    // Constants zero and one are 4 and 5. Identity, and likewise a value outside the enum, keep
    // the channel of their own position, here 2 and 3.
    EXPECT_EQ(shader4ComponentMapping({W::ZERO, W::ONE, W::IDENTITY, W(42)}),
              D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(4, 5, 2, 3));
}

TEST(D3D12Samplers, FiltersAddressesComparisonAndBorder) {
    RenderSamplerDesc desc;
    desc.minFilter = RenderFilter::LINEAR;
    desc.magFilter = RenderFilter::NEAREST;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    desc.comparisonEnabled = true;
    desc.comparisonFunc = RenderComparisonFunction::GREATER;
    desc.addressU = RenderTextureAddressMode::MIRROR_ONCE;
    // Not a valid mode; it must fall back to wrap.
    desc.addressV = RenderTextureAddressMode(9);
    desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    D3D12_SAMPLER_DESC sampler = samplerDescFor(desc);
    // Built from bits: linear mip 0x1, nearest mag 0, linear min 0x10, comparison 0x80.
    EXPECT_EQ(uint32_t(sampler.Filter), 0x91u);
    EXPECT_EQ(sampler.ComparisonFunc, D3D12_COMPARISON_FUNC_GREATER);
    EXPECT_EQ(sampler.AddressU, D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE);
    EXPECT_EQ(sampler.AddressV, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    // Stays at 1 as long as anisotropy is off.
    EXPECT_EQ(sampler.MaxAnisotropy, 1u);
    EXPECT_EQ(sampler.BorderColor[0], 1.0f);
    EXPECT_EQ(sampler.BorderColor[3], 1.0f);
    desc.anisotropyEnabled = true;
    desc.maxAnisotropy = 8;
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    sampler = samplerDescFor(desc);
    // Anisotropic filtering (0x55) replaces the separate min, mag and mip choices; the comparison
    // bit 0x80 is still added.
    EXPECT_EQ(uint32_t(sampler.Filter), 0xD5u);
    EXPECT_EQ(sampler.MaxAnisotropy, 8u);
    EXPECT_EQ(sampler.BorderColor[0], 0.0f);
    EXPECT_EQ(sampler.BorderColor[3], 1.0f);
    desc.comparisonEnabled = false;
    // The description still says GREATER, but the function counts only while comparison is
    // enabled.
    EXPECT_EQ(samplerDescFor(desc).ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
}

TEST(D3D12Pipelines, BlendFactorsAndStripCuts) {
    EXPECT_EQ(toD3D12(RenderBlend::ZERO), D3D12_BLEND_ZERO);
    EXPECT_EQ(toD3D12(RenderBlend::SRC_ALPHA_SAT), D3D12_BLEND_SRC_ALPHA_SAT);
    EXPECT_EQ(toD3D12(RenderBlend::BLEND_FACTOR), D3D12_BLEND_BLEND_FACTOR);
    EXPECT_EQ(toD3D12(RenderBlend::INV_SRC1_ALPHA), D3D12_BLEND_INV_SRC1_ALPHA);
    // Outside the enum, so the factor falls back to zero.
    EXPECT_EQ(toD3D12(RenderBlend(40)), D3D12_BLEND_ZERO);

    RenderGraphicsPipelineDesc desc;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT_S8_UINT;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
    const RenderInputSlot slots[] = {{0, 12, RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {1, 16, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    // An element names its slot in the fifth field, and its input class comes from that slot.
    // COLOR uses slot 1 and so advances once per instance.
    const RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
                                           {"COLOR", 0, 1, RenderFormat::R32G32B32A32_FLOAT, 1, 0}};
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    D3D12_GRAPHICS_PIPELINE_STATE_DESC state{};
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputs;
    ASSERT_TRUE(graphicsPipelineStateFor(desc, state, inputs));
    // A strip can be cut by the index 0xFFFF. For the triangle list further down this must be off,
    // or that index could not name a vertex.
    EXPECT_EQ(state.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF);
    EXPECT_EQ(state.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
    EXPECT_EQ(state.DSVFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(state.RTVFormats[0], DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(state.SampleMask, 0xFFFFFFFFu);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
    EXPECT_EQ(inputs[1].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA);
    EXPECT_EQ(inputs[1].InstanceDataStepRate, 1u);
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    ASSERT_TRUE(graphicsPipelineStateFor(desc, state, inputs));
    EXPECT_EQ(state.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED);
    // No cull mode has the value 0, so the translation reports failure instead of filling in a
    // guess.
    desc.cullMode = RenderCullMode(0);
    EXPECT_FALSE(graphicsPipelineStateFor(desc, state, inputs));
}

TEST(D3D12CommandLists, PushConstantsAndFootprints) {
    EXPECT_EQ(pushConstantWrite(64, 0, 6).valueCount, 2u);
    // Offsets count in 32-bit values and round up, so byte 5 becomes value 2.
    EXPECT_EQ(pushConstantWrite(64, 5, 6).destinationOffset, 2u);
    // A size of 0 stands for the whole range: 20 bytes are 5 values.
    EXPECT_EQ(pushConstantWrite(20, 0, 0).valueCount, 5u);

    RenderTextureCopyLocation location;
    location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    // BC1 stores 4 by 4 blocks of 8 bytes each. A width of 13 touches four blocks, so the
    // footprint grows to 16 and a row takes 4 * 8 = 32 bytes.
    location.placedFootprint.format = RenderFormat::BC1_UNORM;
    location.placedFootprint.width = 13;
    location.placedFootprint.height = 13;
    location.placedFootprint.depth = 1;
    location.placedFootprint.rowWidth = 13;
    location.placedFootprint.offset = 512;
    D3D12_TEXTURE_COPY_LOCATION copy = textureCopyLocation(location);
    EXPECT_EQ(copy.Type, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT);
    EXPECT_EQ(copy.pResource, nullptr); // no buffer: the copy records nothing
    EXPECT_EQ(copy.PlacedFootprint.Footprint.Width, 16u);
    EXPECT_EQ(copy.PlacedFootprint.Footprint.Height, 16u);
    EXPECT_EQ(copy.PlacedFootprint.Footprint.RowPitch, 4u * 8);
    EXPECT_EQ(copy.PlacedFootprint.Offset, 512u);
    location.placedFootprint.format = RenderFormat::R8G8B8A8_UNORM;
    location.placedFootprint.rowWidth = 64;
    copy = textureCopyLocation(location);
    // Uncompressed texels need no rounding, so the width stays 13. The pitch comes from the row
    // width instead: 64 * 4 = 256.
    EXPECT_EQ(copy.PlacedFootprint.Footprint.Width, 13u);
    EXPECT_EQ(copy.PlacedFootprint.Footprint.RowPitch, 256u);

    D3D12Texture texture;
    texture.desc.mipLevels = 4;
    RenderTextureCopyLocation subresource;
    subresource.type = RenderTextureCopyType::SUBRESOURCE;
    subresource.texture = &texture;
    subresource.subresource.mipLevel = 1;
    subresource.subresource.arrayIndex = 2;
    // Mips vary fastest: mip 1 of layer 2 with 4 mips per layer is 1 + 2 * 4 = 9.
    EXPECT_EQ(textureCopyLocation(subresource).SubresourceIndex, 9u);
}

TEST(D3D12SwapChains, PresentIntervalAndFlags) {
    // Tearing can be requested at present time only on a swap chain created with this flag, and
    // DXGI accepts it only with interval 0.
    const UINT tearing = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT | DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    // Vsync alone gives interval 1. With present wait as well the interval drops to 0, but tearing
    // stays off because vsync was asked for. Without vsync, tearing depends on the swap chain's
    // flag.
    const struct {
        bool vsync, presentWait;
        UINT flags;
        UINT interval, presentFlags;
    } cases[] = {
        {false, false, tearing, 0, DXGI_PRESENT_ALLOW_TEARING},
        {true, false, tearing, 1, 0},
        {true, true, tearing, 0, 0},
        {false, false, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT, 0, 0},
    };
    for (const auto& c : cases) {
        const PresentParameters p = presentParameters(c.vsync, c.presentWait, c.flags);
        EXPECT_EQ(p.syncInterval, c.interval);
        EXPECT_EQ(p.flags, c.presentFlags);
    }
}

TEST(D3D12Queries, TicksBecomeNanoseconds) {
    // At ten million ticks a second one tick lasts 100 ns, so 12345 ticks are 1234500 ns.
    EXPECT_EQ(ticksToNanoseconds(12345, 10000000), 1234500u);
    EXPECT_EQ(ticksToNanoseconds(3, 3), 1000000000u);
    // A frequency of zero gives 0 instead of a division by zero.
    EXPECT_EQ(ticksToNanoseconds(1, 0), 0u);
}

} // namespace
