// The records the renderer's shaders read, packed exactly as the shaders declare them (member names
// are the shaders' own), so that uploads are plain memory copies. The asserts pin every size and
// offset the shaders rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/math_types.h"
#include "lumo/render_params.h"

namespace Lumo {

// One per draw call.
struct RDPParams {
    float4 primColor;
    // The two float2 pairs fill one 16-byte row together (16 to 31), which puts envColor at 32
    // with no padding between.
    float2 primLOD;   // fraction, minimum
    float2 primDepth; // z, dz
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    // A float3 takes 12 bytes here, so keyCenter ends at 92; this float fills bytes 92 to 95 and
    // lets keyScale start on the 16-byte boundary at 96.
    float keyCenterPad = 0.0f;
    float3 keyScale;
    float keyScalePad = 0.0f;
    int32_t convertK[6] = {};
    // Six integers from byte 112 end at 136, and these two bring the record to 144, a multiple of
    // 16. In an array, record 2 then starts at byte 288; another size would shift every record
    // after the first.
    int32_t convertKPad[2] = {};
};

static_assert(sizeof(RDPParams) == 144);
static_assert(offsetof(RDPParams, primLOD) == 16);
static_assert(offsetof(RDPParams, primDepth) == 24);
static_assert(offsetof(RDPParams, envColor) == 32);
static_assert(offsetof(RDPParams, fogColor) == 48);
static_assert(offsetof(RDPParams, blendColor) == 64);
static_assert(offsetof(RDPParams, keyCenter) == 80);
static_assert(offsetof(RDPParams, keyCenterPad) == 92);
static_assert(offsetof(RDPParams, keyScale) == 96);
static_assert(offsetof(RDPParams, convertK) == 112);
static_assert(offsetof(RDPParams, convertKPad) == 136);

// RenderParams, the raster shader description, comes with the raster shaders (lumo/render_params.h).

struct RenderIndices {
    // Five 4-byte fields sit back to back with no tail padding, so consecutive records are 20
    // bytes apart, not 32.
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};

static_assert(sizeof(RenderIndices) == 20);
static_assert(offsetof(RenderIndices, highlightColor) == 16);

// Sixteen 4-byte fields without gaps. Integers and floats are both 4 bytes wide, so exchanging two
// fields keeps the size at 64 but makes a shader read one value's bits as the other; the order has
// to change on both sides together.
struct RDPTile {
    int32_t fmt = 0;
    int32_t siz = 0;
    int32_t stride = 0;
    int32_t address = 0;
    int32_t palette = 0;
    int32_t masks = 0;
    int32_t maskt = 0;
    float shifts = 0.0f;
    float shiftt = 0.0f;
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    int32_t cms = 0;
    int32_t cmt = 0;
    uint32_t nativeSampler = 0;
};

static_assert(sizeof(RDPTile) == 64);
static_assert(offsetof(RDPTile, maskt) == 24);
// Pins where the field type changes: seven integers come first (7 × 4 = 28), then six floats up to
// byte 52, then integers again.
static_assert(offsetof(RDPTile, shifts) == 28);
static_assert(offsetof(RDPTile, lrt) == 48);
static_assert(offsetof(RDPTile, cms) == 52);
static_assert(offsetof(RDPTile, nativeSampler) == 60);

struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint2 texelShift;
    uint2 texelMask;
    float3 textureDimensions;
    // Uses the fourth word of the row that textureDimensions starts at 32 (32 + 12 = 44), so no
    // padding field is needed there.
    uint32_t textureIndex = 0;
    uint32_t flags = 0;
    uint32_t drawSlot = 0;
    // Fills bytes 56 to 63, rounding the record up to 64.
    uint32_t pad[2] = {};
};

static_assert(sizeof(GPUTile) == 64);
static_assert(offsetof(GPUTile, tcScale) == 8);
static_assert(offsetof(GPUTile, texelShift) == 16);
static_assert(offsetof(GPUTile, texelMask) == 24);
static_assert(offsetof(GPUTile, textureDimensions) == 32);
static_assert(offsetof(GPUTile, textureIndex) == 44);
static_assert(offsetof(GPUTile, flags) == 48);
static_assert(offsetof(GPUTile, drawSlot) == 52);

struct RSPViewport {
    float3 scale;
    float scalePad = 0.0f;
    float3 translate;
    float translatePad = 0.0f;
};

static_assert(sizeof(RSPViewport) == 32);
static_assert(offsetof(RSPViewport, translate) == 16);

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};

static_assert(sizeof(RSPFog) == 8);

struct RSPLight {
    float3 posDir;
    // The scalars kc, kl and kq each take the last word of a 16-byte row, doing the job that
    // padding floats do in RSPViewport; moving one would shift the vector after it.
    uint32_t kc = 0;
    float3 col;
    uint32_t kl = 0;
    float3 colc;
    uint32_t kq = 0;
};

static_assert(sizeof(RSPLight) == 48);
static_assert(offsetof(RSPLight, kc) == 12);
static_assert(offsetof(RSPLight, col) == 16);
static_assert(offsetof(RSPLight, kl) == 28);
static_assert(offsetof(RSPLight, colc) == 32);
static_assert(offsetof(RSPLight, kq) == 44);

struct RSPLookAt {
    float3 x;
    float xPad = 0.0f;
    float3 y;
    float yPad = 0.0f;
};

static_assert(sizeof(RSPLookAt) == 32);
static_assert(offsetof(RSPLookAt, y) == 16);

// Constant buffers and push constants, written by the framebuffer renderer.
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 0.0f;
};

static_assert(sizeof(FrameParams) == 12);
static_assert(offsetof(FrameParams, ditherNoiseStrength) == 8);

struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment = 0.0f;
};

static_assert(sizeof(FramebufferParams) == 20);
static_assert(offsetof(FramebufferParams, horizontalMisalignment) == 16);

struct RasterParams {
    uint32_t renderIndex = 0;
    // Three unused words carry the 4-byte index to byte 16, where screenScale begins; the two
    // float2 values then end exactly at 32, so a further field has to replace padding or the range
    // must grow with it.
    uint32_t padding0 = 0;
    uint32_t padding1 = 0;
    uint32_t padding2 = 0;
    float2 screenScale;
    float2 screenOffset;
};

// The raster layout's push-constant range is 32 bytes.
static_assert(sizeof(RasterParams) == 32);
static_assert(offsetof(RasterParams, screenScale) == 16);
static_assert(offsetof(RasterParams, screenOffset) == 24);

} // namespace Lumo
