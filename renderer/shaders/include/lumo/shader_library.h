// The renderer's shader library: its two sets of immutable samplers, one per filter, each with the
// nine combinations of the U and V address modes, and the fixed pipelines, whose shaders are
// compiled ahead of time and carried inside the program. So far the pipelines are the idle
// dispatch, the texture-memory decoder, the RDRAM write-back, the box filter, the
// texture filter, the bicubic scaling and the luminance histogram.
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

    // Creates the nine samplers with `filter` for minification, magnification and mip selection.
    void create(ostrel::RenderDevice& device, ostrel::RenderFilter filter);
    // The nine in member order.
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
};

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
};
static_assert(sizeof(FbCommonCB) == 36);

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
