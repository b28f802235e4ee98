#version 450
// The raster pixel stage: the RDP's colour combiner over texel 0, the shade, primitive and
// environment colours, in one or two cycles, then the alpha compare; the blend alpha goes out as
// the output's alpha. FLAT_COLOR takes the flat-colour input; TEXTURE_ARRAY builds the variant for
// the unbounded texture array; MULTISAMPLED the one for multisampled targets.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "raster_common.glsl"

struct GPUTile {
    vec2 ulScale;
    vec2 tcScale;
    uvec2 texelShift;
    uvec2 texelMask;
    vec3 textureDimensions;
    uint textureIndex;
    uint flags;
    uint drawSlot;
    uint pad0;
    uint pad1;
};

layout(set = 0, binding = 4) readonly buffer GPUTilesBuffer { GPUTile GPUTiles[]; };
layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
#ifdef TEXTURE_ARRAY
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 1, binding = 0) uniform texture2D gTextures[];
#else
layout(set = 1, binding = 0) uniform texture2D gTileTexture0;
#endif

layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
#ifdef FLAT_COLOR
layout(location = 2) flat in vec4 vertexFlatColor;
#endif
layout(location = 0) out vec4 pixelColor;

// The draw's texture coordinates are the RDP's, placed so that a pixel centre carries the
// coordinate the console computes for that pixel. Point sampling (copy mode, or the point filter
// of other mode high bits 12-13) takes the texel the coordinate lies in; the bilinear filter
// weighs texels whose centres lie on whole coordinates, half a texel from the GPU's.
vec4 sampleTile0(RenderParams rp, RenderIndices indices) {
    GPUTile tile = GPUTiles[indices.rdpTileIndex];
    vec2 dimensions = max(tile.textureDimensions.xy, vec2(1.0));
    bool point = ((rp.omH >> 20) & 3u) == 2u || ((rp.omH >> 12) & 3u) == 0u;
    vec2 texels = point ? floor(vertexUV * tile.tcScale) + vec2(0.5) : (vertexUV + vec2(0.5)) * tile.tcScale;
    vec2 uv = texels / dimensions;
#ifdef TEXTURE_ARRAY
    return texture(sampler2D(gTextures[nonuniformEXT(tile.textureIndex)], gLinearWrapWrapSampler), uv);
#else
    return texture(sampler2D(gTileTexture0, gLinearWrapWrapSampler), uv);
#endif
}

struct Inputs {
    vec4 combined;
    vec4 texel0;
    vec4 shade;
    vec4 prim;
    vec4 env;
};

vec3 colorA(uint s, Inputs i) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel0.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 6u: return vec3(1.0);
    default: return vec3(0.0);
    }
}

vec3 colorC(uint s, Inputs i) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel0.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 7u: return vec3(i.combined.a);
    case 8u: return vec3(i.texel0.a);
    case 9u: return vec3(i.texel0.a);
    case 10u: return vec3(i.prim.a);
    case 11u: return vec3(i.shade.a);
    case 12u: return vec3(i.env.a);
    default: return vec3(0.0);
    }
}

vec3 colorD(uint s, Inputs i) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel0.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 6u: return vec3(1.0);
    default: return vec3(0.0);
    }
}

// The alpha inputs A, B and D; C reads 0 for selector 0 (the level of detail is not modelled).
float alphaABD(uint s, Inputs i) {
    switch (s) {
    case 0u: return i.combined.a;
    case 1u: return i.texel0.a;
    case 2u: return i.texel0.a;
    case 3u: return i.prim.a;
    case 4u: return i.shade.a;
    case 5u: return i.env.a;
    case 6u: return 1.0;
    default: return 0.0;
    }
}

float alphaC(uint s, Inputs i) { return s == 0u || s == 6u ? 0.0 : alphaABD(s, i); }

// One combiner cycle, (A - B) * C + D for colour and alpha; `cycle` 0 or 1.
vec4 combine(RenderParams rp, uint cycle, Inputs i) {
    uint a = cycle == 0u ? (rp.ccH >> 20) & 15u : (rp.ccH >> 5) & 15u;
    uint c = cycle == 0u ? (rp.ccH >> 15) & 31u : rp.ccH & 31u;
    uint aa = cycle == 0u ? (rp.ccH >> 12) & 7u : (rp.ccL >> 21) & 7u;
    uint ac = cycle == 0u ? (rp.ccH >> 9) & 7u : (rp.ccL >> 18) & 7u;
    uint b = cycle == 0u ? (rp.ccL >> 28) & 15u : (rp.ccL >> 24) & 15u;
    uint d = cycle == 0u ? (rp.ccL >> 15) & 7u : (rp.ccL >> 6) & 7u;
    uint ab = cycle == 0u ? (rp.ccL >> 12) & 7u : (rp.ccL >> 3) & 7u;
    uint ad = cycle == 0u ? (rp.ccL >> 9) & 7u : rp.ccL & 7u;
    vec3 rgb = (colorA(a, i) - colorA(b, i)) * colorC(c, i) + colorD(d, i);
    float alpha = (alphaABD(aa, i) - alphaABD(ab, i)) * alphaC(ac, i) + alphaABD(ad, i);
    return clamp(vec4(rgb, alpha), 0.0, 1.0);
}

void main() {
    RenderParams rp = getRenderParams();
    RenderIndices indices = instanceRenderIndices[RasterParams.renderIndex];
    RDPParams rdp = instanceRDPParams[indices.instanceIndex];
#ifdef FLAT_COLOR
    vec4 flatColor = vertexFlatColor;
#else
    vec4 flatColor = vertexSmoothColor;
#endif
    Inputs inputs;
    inputs.texel0 = sampleTile0(rp, indices);
    inputs.shade = (rp.flags & RenderFlagNoFlatColor) != 0u ? vertexSmoothColor : flatColor;
    inputs.prim = rdp.primColor;
    inputs.env = rdp.envColor;
    inputs.combined = vec4(0.0);
    uint cycleType = (rp.omH >> 20) & 3u;
    vec4 result;
    if (cycleType == 2u) {
        result = inputs.texel0;
    } else if (cycleType == 3u) {
        result = rdp.primColor;
    } else {
        result = combine(rp, 0u, inputs);
        if (cycleType == 1u) {
            inputs.combined = result;
            result = combine(rp, 1u, inputs);
        }
    }
    // Alpha compare against the blend colour's alpha (threshold mode).
    if ((rp.omL & 3u) == 1u && result.a < rdp.blendColor.a) {
        discard;
    }
    pixelColor = result;
}
