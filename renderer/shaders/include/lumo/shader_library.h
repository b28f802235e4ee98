// The renderer's shader library: its two sets of immutable samplers, one per filter, each with the
// nine combinations of the U and V address modes, and the fixed pipelines, whose shaders are
// compiled ahead of time and carried inside the program: the conversions between texture memory,
// RDRAM framebuffers and render targets, the RSP's vertex work, the video-interface output and
// the image filters. Graphics pipelines draw one full-screen triangle from the vertex index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "ostrel/render_interface.h"

namespace Lumo {

struct SamplerSet {
    // U mode first, then V: wrap, mirror, clamp.
    std::unique_ptr<ostrel::RenderSampler> wrapWrap, wrapMirror, wrapClamp;
    std::unique_ptr<ostrel::RenderSampler> mirrorWrap, mirrorMirror, mirrorClamp;
    std::unique_ptr<ostrel::RenderSampler> clampWrap, clampMirror, clampClamp;
    // Clamp to an opaque black border on both axes (the video-interface output).
    std::unique_ptr<ostrel::RenderSampler> borderBorder;

    // Creates the ten samplers with `filter` for minification, magnification and mip selection.
    void create(ostrel::RenderDevice& device, ostrel::RenderFilter filter);
    // The nine wrap, mirror and clamp pairs in member order (the raster set's immutable samplers).
    std::array<const ostrel::RenderSampler*, 9> all() const;
};

// A fixed pipeline and its own layout; both null when never created or when the device failed.
// The layout is released before the pipeline.
struct ShaderRecord {
    std::unique_ptr<ostrel::RenderPipeline> pipeline;
    std::unique_ptr<ostrel::RenderPipelineLayout> pipelineLayout;
};

// One compiled shader in both forms; the DXIL slot stays empty where no DXIL compiler exists.
struct ShaderBlob {
    const void* spirv = nullptr;
    uint64_t spirvSize = 0;
    const void* dxil = nullptr;
    uint64_t dxilSize = 0;

    // The form for `format` (SPIR-V or DXIL), or a null blob of size 0 for any other format.
    std::pair<const void*, uint64_t> select(ostrel::RenderShaderFormat format) const;
};

struct ShaderLibrary {
    bool usesHDR = false;
    bool usesHardwareResolve = false;
    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
        : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}
    void setupSamplers(ostrel::RenderDevice& device);

    // Creates both sampler sets and the common pipelines, with the shaders of the interface's
    // shader format.
    void setupCommonShaders(const ostrel::RenderInterface& renderInterface, ostrel::RenderDevice& device);
    // Creates (or replaces) the pipelines that depend on the multisampling: the MSAA variants
    // exist only for 2, 4 and 8 samples and are left null for any other count.
    void setupMultisamplingShaders(const ostrel::RenderInterface& renderInterface, ostrel::RenderDevice& device,
                                   const ostrel::RenderMultisampling& multisampling);

    // The format of every colour render target.
    ostrel::RenderFormat colorFormat() const {
        return usesHDR ? ostrel::RenderFormat::R16G16B16A16_UNORM : ostrel::RenderFormat::R8G8B8A8_UNORM;
    }

    ShaderRecord idle;          // empty shader and layout; 1x1x1
    ShaderRecord textureDecode; // TextureDecodeCB (32 bytes); 8x8x1
    // RDRAM write-back; FbCommonCB (36 bytes); 8x8x1; set 0 the output words, set 1 the target.
    ShaderRecord fbWriteColor;
    ShaderRecord fbWriteDepth;
    ShaderRecord fbWriteDepthMS; // reads sample 0 of a multisampled depth target
    // Render-target downsampling; BoxFilterCB (24 bytes); 8x8x1; writes the colour format.
    ShaderRecord boxFilter;
    // Texture filtering by fixed neighbour weights; TextureCB (16 bytes); 8x8x1; writes RGBA8.
    ShaderRecord textureFilter;
    // Rescaling by four nearest taps; BicubicCB (16 bytes); 8x8x1; writes RGBA8.
    ShaderRecord bicubicScaling;
    // The luminance histogram: 64 bins of u32 in a storage buffer, the adapted luminance in a
    // 1 x 1 R32_FLOAT storage image. Clear, count (LuminanceHistogramCB, 16 bytes), average and
    // adapt (HistogramAverageCB, 20 bytes; one group), and set (HistogramSetCB, 4 bytes).
    ShaderRecord histogramClear;
    ShaderRecord luminanceHistogram;
    ShaderRecord histogramAverage;
    ShaderRecord histogramSet;

    // RDRAM images into render targets: clearing the changed-pixel counter (1x1x1), the compare
    // that writes only changed pixels into the change textures and the write-all decode
    // (FbCommonCB; 8x8x1; set 0 the words and counter, set 1 the change textures).
    ShaderRecord fbChangesClear;
    ShaderRecord fbChangesDetect;
    ShaderRecord fbChangesDecode;
    // A colour image read as another format; FbReinterpretCB (52 bytes); 8x8x1.
    ShaderRecord fbReinterpret;
    // The RSP's vertex work, 64x1x1: modifications (RSPModifyCB), processing (RSPProcessCB), the
    // world transform (RSPWorldCB) and smooth normals (RSPSmoothNormalCB).
    ShaderRecord rspModify;
    ShaderRecord rspProcess;
    ShaderRecord rspWorld;
    ShaderRecord rspSmoothNormal;
    // Graphics: a texture rectangle into a colour target (TextureCopyCB); the video-interface
    // output into the swap chain's format (VideoInterfaceCB) with the nearest or linear border
    // sampler or the anti-aliased pixel scaling; the ray-tracing composition into
    // R32G32B32A32_FLOAT.
    ShaderRecord textureCopy;
    ShaderRecord videoInterfaceNearest;
    ShaderRecord videoInterfaceLinear;
    ShaderRecord videoInterfacePixelScaling;
    ShaderRecord compose;

    // The multisampling records. Change textures drawn over a colour or depth target
    // (FbChangesDrawCommonCB); the copies between colour and depth targets (RenderTargetCopyCB)
    // and their MSAA variants; the texture copy out of a multisampled texture; the ray-tracing
    // post-process and debug view; the vertex depth test against a plain or multisampled depth.
    ShaderRecord fbChangesDrawColor;
    ShaderRecord fbChangesDrawDepth;
    ShaderRecord rtCopyDepthToColor;
    ShaderRecord rtCopyDepthToColorMS;
    ShaderRecord rtCopyColorToDepth;
    ShaderRecord rtCopyColorToDepthMS;
    ShaderRecord textureCopyMS;
    ShaderRecord postProcess;
    ShaderRecord debug;
    ShaderRecord rspVertexTestZ;
    ShaderRecord rspVertexTestZMS;
};

// The push constants of fbReinterpret.
struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale; // source texels per output pixel, horizontally
    uint32_t srcSiz;
    uint32_t srcFmt;
    uint32_t dstSiz;
    uint32_t dstFmt;
    uint32_t tlutFormat; // the palette mode + 1; 0 without a palette
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};
static_assert(sizeof(FbReinterpretCB) == 52);

// The push constants of fbChangesDrawColor and fbChangesDrawDepth: the change textures' size.
struct FbChangesDrawCommonCB {
    uint32_t Resolution[2];
};
static_assert(sizeof(FbChangesDrawCommonCB) == 8);

// The push constants of the render-target copies.
struct RenderTargetCopyCB {
    uint32_t usesHDR;
};
static_assert(sizeof(RenderTargetCopyCB) == 4);

// The push constants of textureCopy: the texel read is TEXCOORD0 * uvScale + uvScroll.
struct TextureCopyCB {
    float uvScroll[2];
    float uvScale[2];
};
static_assert(sizeof(TextureCopyCB) == 16);

// The push constants of the video-interface output.
struct VideoInterfaceCB {
    float videoResolution[2];
    float textureResolution[2];
    float upperLeft[2]; // in texture coordinates
    float gamma;
};
static_assert(sizeof(VideoInterfaceCB) == 28);

struct RSPModifyCB {
    uint32_t modifyCount;
};
static_assert(sizeof(RSPModifyCB) == 4);

struct RSPProcessCB {
    uint32_t vertexStart;
    uint32_t vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
static_assert(sizeof(RSPProcessCB) == 16);

// The world transform takes the same vertex range and weights.
using RSPWorldCB = RSPProcessCB;

struct RSPSmoothNormalCB {
    uint32_t indexStart;
    uint32_t indexCount;
};
static_assert(sizeof(RSPSmoothNormalCB) == 8);

struct RSPVertexTestZCB {
    float resolutionScale[2];
    uint32_t vertexIndex;
    uint32_t srcIndexStart;
    uint32_t dstIndexStart;
    uint32_t indexCount;
};
static_assert(sizeof(RSPVertexTestZCB) == 24);

// The ray-tracing constants the post-process and the debug view read (a constant buffer).
struct RaytracingParams {
    float resolution[4]; // width, height, 1 / width, 1 / height
    float motionBlurStrength;
    uint32_t motionBlurSamples;
    float tonemapExposure;
    float tonemapBlack;
    float tonemapWhite;
    uint32_t visualizationMode; // debug view: 0 background colour, 1 background depth, 2 first texture
    uint32_t pad[2];
};
static_assert(sizeof(RaytracingParams) == 48);

// The push constants of boxFilter.
struct BoxFilterCB {
    int32_t Resolution[2]; // of the input
    int32_t ResolutionScale[2];
    int32_t Misalignment[2];
};
static_assert(sizeof(BoxFilterCB) == 24);

// The push constants of textureFilter.
struct TextureCB {
    int32_t TextureSize[2];
    float TexelSize[2]; // 1 / TextureSize
};
static_assert(sizeof(TextureCB) == 16);

// The push constants of bicubicScaling.
struct BicubicCB {
    int32_t InputResolution[2];
    int32_t OutputResolution[2];
};
static_assert(sizeof(BicubicCB) == 16);

struct LuminanceHistogramCB {
    uint32_t inputWidth;
    uint32_t inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};
static_assert(sizeof(LuminanceHistogramCB) == 16);

struct HistogramAverageCB {
    uint32_t pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta; // seconds since the last adaptation
    float tau;       // adaptation rate
};
static_assert(sizeof(HistogramAverageCB) == 20);

struct HistogramSetCB {
    float luminanceValue;
};
static_assert(sizeof(HistogramSetCB) == 4);

// The push constants of the framebuffer shaders, as they declare them.
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t ditherPattern; // 0 magic square, 1 Bayer, 2 noise, 3 none
    uint32_t ditherRandomSeed;
    uint32_t usesHDR;
    uint32_t padding = 0;
    // The write-back passes: render-target texels a console pixel spans; 0 reads the pixel itself.
    float sourceScale[2] = {0.0f, 0.0f};
};
static_assert(sizeof(FbCommonCB) == 48);

// The push constants of textureDecode, as the shader declares them.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt;
    uint32_t siz;
    uint32_t address; // TMEM bytes
    uint32_t stride;  // bytes per TMEM row
    uint32_t tlut;    // 0, 0x8000 (RGBA16 palette) or 0xC000 (IA16 palette)
    uint32_t palette;
};
static_assert(sizeof(TextureDecodeCB) == 32);

} // namespace Lumo
