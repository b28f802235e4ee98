// The descriptor-set definitions of the renderer's fixed shaders: each says once which descriptors
// its shader binds at which binding, and keeps the descriptor index at which each binding's first
// descriptor lands (the number of descriptors added before it, immutable samplers included).
// Built without a device a definition is only a description, for a pipeline layout; built with one
// it also owns a descriptor set, into which its holder writes at the stored indices. A device that
// cannot create the set leaves it null. Index members carry the shaders' resource names.
#pragma once

#include <cstdint>
#include <memory>

#include "lumo/shader_library.h"
#include "ostrel/render_builders.h"
#include "ostrel/render_interface.h"

namespace Lumo {

struct DescriptorSetDefinition {
    ostrel::RenderDescriptorSetBuilder builder;
    std::unique_ptr<ostrel::RenderDescriptorSet> descriptorSet;

    const ostrel::RenderDescriptorSetDesc& getDesc() const { return builder.getDesc(); }
    ostrel::RenderDescriptorSet* get() const { return descriptorSet.get(); }

protected:
    DescriptorSetDefinition() = default;
    // Closes the builder and, with a device, creates the set.
    void finish(ostrel::RenderDevice* device, bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
};

struct BicubicScalingDescriptorSet : DescriptorSetDefinition {
    uint32_t gInput, gOutput, gSampler;
    explicit BicubicScalingDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device = nullptr);
};

struct BoxFilterDescriptorSet : DescriptorSetDefinition {
    uint32_t gInput, gOutput;
    explicit BoxFilterDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct ComposeDescriptorSet : DescriptorSetDefinition {
    // Binding 1 is declared but not read by the shader.
    uint32_t gSampler, gUnused, gDiffuse, gDirectLight, gIndirectLight, gReflection, gRefraction, gTransparent;
    explicit ComposeDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device = nullptr);
};

struct FramebufferClearChangesDescriptorSet : DescriptorSetDefinition {
    uint32_t gOutputCount;
    explicit FramebufferClearChangesDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct FramebufferChangesInputDescriptorSet : DescriptorSetDefinition {
    uint32_t gNewInput, gCurInput, gOutputCount;
    explicit FramebufferChangesInputDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct FramebufferChangesOutputDescriptorSet : DescriptorSetDefinition {
    uint32_t gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean;
    explicit FramebufferChangesOutputDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct FramebufferReinterpretDescriptorSet : DescriptorSetDefinition {
    uint32_t gInputColor, gInputTLUT, gOutput;
    explicit FramebufferReinterpretDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct FramebufferWriteOutputDescriptorSet : DescriptorSetDefinition {
    uint32_t gOutput;
    explicit FramebufferWriteOutputDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct FramebufferWriteInputDescriptorSet : DescriptorSetDefinition {
    uint32_t gInput;
    explicit FramebufferWriteInputDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct TextureFilterDescriptorSet : DescriptorSetDefinition {
    uint32_t gInput, gOutput, gSampler;
    explicit TextureFilterDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device = nullptr);
};

struct HistogramAverageDescriptorSet : DescriptorSetDefinition {
    uint32_t LuminanceHistogram, LuminanceOutput;
    explicit HistogramAverageDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct HistogramClearDescriptorSet : DescriptorSetDefinition {
    uint32_t LuminanceHistogram;
    explicit HistogramClearDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct HistogramSetDescriptorSet : DescriptorSetDefinition {
    uint32_t LuminanceOutput;
    explicit HistogramSetDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct LuminanceHistogramDescriptorSet : DescriptorSetDefinition {
    uint32_t HDRTexture, LuminanceHistogram;
    explicit LuminanceHistogramDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct RSPModifyDescriptorSet : DescriptorSetDefinition {
    uint32_t srcModifyPos, screenPos;
    explicit RSPModifyDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct RSPProcessDescriptorSet : DescriptorSetDefinition {
    uint32_t srcPos, srcVel, srcTc, srcTcVel, srcCol, srcNorm, srcViewProjIndices, srcWorldIndices, srcFogIndices,
        srcLightIndices, srcLightCounts, srcLookAtIndices;
    uint32_t rspViewportVector, rspFogVector, rspLightVector, rspLookAtVector, viewProjTransforms, worldTransforms;
    uint32_t dstPos, dstTc, dstCol;
    explicit RSPProcessDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct RSPSmoothNormalDescriptorSet : DescriptorSetDefinition {
    uint32_t srcWorldPos, srcCol, srcFaceIndices, dstWorldNorm;
    explicit RSPSmoothNormalDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct RSPWorldDescriptorSet : DescriptorSetDefinition {
    uint32_t srcPos, srcVel, srcNorm, srcIndices;
    uint32_t worldMats, invTWorldMats, prevWorldMats;
    uint32_t dstPos, dstNorm, dstVel;
    explicit RSPWorldDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct TextureDecodeDescriptorSet : DescriptorSetDefinition {
    uint32_t TMEM, RGBA32;
    explicit TextureDecodeDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct TextureCopyDescriptorSet : DescriptorSetDefinition {
    uint32_t gInput;
    explicit TextureCopyDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct VideoInterfaceDescriptorSet : DescriptorSetDefinition {
    uint32_t gInput, gSampler;
    VideoInterfaceDescriptorSet(const ostrel::RenderSampler* sampler, ostrel::RenderDevice* device = nullptr);
};

struct FramebufferChangesDrawDescriptorSet : DescriptorSetDefinition {
    uint32_t gColor, gDepth, gBoolean;
    explicit FramebufferChangesDrawDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct RenderTargetCopyDescriptorSet : DescriptorSetDefinition {
    uint32_t gInput;
    explicit RenderTargetCopyDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

struct PostProcessDescriptorSet : DescriptorSetDefinition {
    uint32_t RtParams, gInput, gFlow, gLumaAvg, gSampler;
    explicit PostProcessDescriptorSet(const ShaderLibrary& library, ostrel::RenderDevice* device = nullptr);
};

struct RSPVertexTestZDescriptorSet : DescriptorSetDefinition {
    uint32_t screenPos, srcFaceIndices, dstFaceIndices;
    explicit RSPVertexTestZDescriptorSet(ostrel::RenderDevice* device = nullptr);
};

// Set 3 of the raster pipelines, set 1 of the vertex depth tests.
struct FramebufferRendererDescriptorFramebufferSet : DescriptorSetDefinition {
    uint32_t FbParams, gBackgroundColor, gBackgroundDepth;
    explicit FramebufferRendererDescriptorFramebufferSet(ostrel::RenderDevice* device = nullptr);
};

// The draw's tile textures and their samplers, where the device has no descriptor indexing.
struct FramebufferRendererDescriptorTileSet : DescriptorSetDefinition {
    uint32_t gTileTextures[8];
    uint32_t gTileSamplers[8];
    explicit FramebufferRendererDescriptorTileSet(ostrel::RenderDevice* device = nullptr);
};

struct FramebufferRendererDescriptorTMEMSet : DescriptorSetDefinition {
    uint32_t gTMEMPool;
    explicit FramebufferRendererDescriptorTMEMSet(ostrel::RenderDevice* device = nullptr);
};

// Every cached texture in one unbounded array (descriptor indexing), `textureCount` of them bound.
struct FramebufferRendererDescriptorTextureSet : DescriptorSetDefinition {
    static constexpr uint32_t TextureArraySize = 8192;
    uint32_t gTextures;
    FramebufferRendererDescriptorTextureSet(ostrel::RenderDevice* device, uint32_t textureCount);
};

// Set 0 of the raster pipelines. Binding 0 is not used; the acceleration structure at binding 26
// exists only with ray tracing, so the indices of bindings 27 and up are one lower without it.
struct FramebufferRendererDescriptorCommonSet : DescriptorSetDefinition {
    uint32_t FrParams;
    uint32_t instanceRDPParams, RDPTiles, GPUTiles, instanceRenderIndices, DynamicRenderParams;
    uint32_t gLinearSamplers[9];  // gLinearWrapWrapSampler ... gLinearClampClampSampler, bindings 7 to 15
    uint32_t gNearestSamplers[9]; // gNearestWrapWrapSampler ... gNearestClampClampSampler, bindings 16 to 24
    uint32_t RtParams;
    uint32_t gBVH = 0;
    uint32_t byteAddressBuffers[9];        // bindings 27 to 35
    uint32_t structuredBuffers[5];         // bindings 36 to 40
    uint32_t readWriteFormattedBuffers[4]; // bindings 41 to 44
    uint32_t readWriteTextures[22];        // bindings 45 to 66
    uint32_t texture67;
    // Named members of readWriteTextures.
    uint32_t gShadingPosition, gShadingNormal, gShadingSpecular, gDiffuse, gInstanceId, gDirectLightAccum,
        gIndirectLightAccum, gReflection, gRefraction, gTransparent, gFlow, gReactiveMask, gLockMask, gDepth,
        gFilteredDirectLight, gFilteredIndirectLight;

    FramebufferRendererDescriptorCommonSet(const ShaderLibrary& library, bool rayTracing,
                                           ostrel::RenderDevice* device = nullptr);
};

// Appends the raster layout's texture sets: with descriptor indexing the texture set twice (the
// textures, then the TMEM view of the same set), otherwise the tile set and the TMEM set.
void addTextureDescriptorSets(ostrel::RenderPipelineLayoutBuilder& layoutBuilder,
                              const ostrel::RenderDeviceCapabilities& capabilities);

} // namespace Lumo
