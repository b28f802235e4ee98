#version 450
// The raster pixel stage: texels 0 and 1 addressed through their tiles, the RDP's colour combiner
// over them and the shade, primitive and environment colours in one or two cycles, or texel 0 as it
// is in copy mode; then the alpha compare; the blend weight goes out as the output's alpha. FLAT_COLOR takes the flat-colour input; TEXTURE_ARRAY builds the variant for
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

// A tile as the RDP addresses it: masks as texel counts (0 for none), shifts as scale factors,
// the corners in quarter texels, and the clamp (bit 1) and mirror (bit 0) modes per axis.
struct RDPTile {
    int fmt;
    int siz;
    int stride;
    int address;
    int palette;
    int masks;
    int maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    int cms;
    int cmt;
    uint nativeSampler;
};

layout(set = 0, binding = 3) readonly buffer RDPTilesBuffer { RDPTile RDPTiles[]; };
layout(set = 0, binding = 4) readonly buffer GPUTilesBuffer { GPUTile GPUTiles[]; };
#ifdef TEXTURE_ARRAY
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 1, binding = 0) uniform texture2D gTextures[];
#else
layout(set = 1, binding = 0) uniform texture2D gTileTexture0;
layout(set = 1, binding = 1) uniform texture2D gTileTexture1;
#endif

layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
#ifdef FLAT_COLOR
layout(location = 2) flat in vec4 vertexFlatColor;
#endif
layout(location = 0) out vec4 pixelColor;

const int TileMirror = 1;
const int TileClamp = 2;

// One axis of a tile in the texels of its texture (a replacement's are finer than the console's).
struct TileAxis {
    float origin;  // the tile's upper-left corner
    float scale;   // texture texels per console texel
    float last;    // the last texel the clamp lets through
    float period;  // the mask's texel count, 0 without a mask
    bool clamped;
    bool mirrored;
};

TileAxis tileAxis(float shift, float ul, float lr, int mask, int mode, float ulScale, float scale) {
    TileAxis axis;
    axis.origin = ul * 0.25 * ulScale;
    axis.scale = shift * scale;
    // The clamp keeps the coordinate within the whole texels from ul to lr.
    axis.last = max((floor(lr * 0.25) - floor(ul * 0.25) + 1.0) * scale - 1.0, 0.0);
    axis.period = float(mask) * scale;
    axis.clamped = (mode & TileClamp) != 0;
    axis.mirrored = (mode & TileMirror) != 0;
    return axis;
}

// The tile-relative coordinate of texture coordinate `st`, clamped where the axis clamps.
float tileCoordinate(TileAxis axis, float st) {
    float c = st * axis.scale - axis.origin;
    return axis.clamped ? clamp(c, 0.0, axis.last) : c;
}

// The texture texel that whole texel `i` of the axis reads: the mask repeats the tile every period
// (every other period reversed when the axis mirrors); the texture's own size bounds the result.
int tileTexel(TileAxis axis, float i, int size) {
    if (axis.period > 0.0) {
        float turn = floor(i / axis.period);
        i -= turn * axis.period;
        if (axis.mirrored && mod(turn, 2.0) != 0.0) {
            i = axis.period - 1.0 - i;
        }
    }
    return clamp(int(i), 0, size - 1);
}

// The texture of the draw's tile `slot` (0 or 1): its size and its texels.
ivec2 tileTextureSize(GPUTile tile, uint slot) {
#ifdef TEXTURE_ARRAY
    return textureSize(gTextures[nonuniformEXT(tile.textureIndex)], 0);
#else
    return slot == 0u ? textureSize(gTileTexture0, 0) : textureSize(gTileTexture1, 0);
#endif
}

vec4 fetchTile(GPUTile tile, uint slot, ivec2 texel) {
#ifdef TEXTURE_ARRAY
    return texelFetch(gTextures[nonuniformEXT(tile.textureIndex)], texel, 0);
#else
    return slot == 0u ? texelFetch(gTileTexture0, texel, 0) : texelFetch(gTileTexture1, texel, 0);
#endif
}

// The texel of the draw's tile `slot` as the RDP addresses the tile: the draw's texture coordinates are the RDP's, placed so
// that a pixel centre carries the coordinate the console computes for that pixel; the tile's shift,
// origin, clamp, mask and mirror are applied here by texel arithmetic, so every tile samples
// correctly whatever sampler its slot holds. Point sampling (copy mode, or the point filter of
// other mode high bits 12-13) takes the texel the coordinate lies in; the bilinear filter weighs
// the four texels around it, with texel centres on whole coordinates.
vec4 sampleTile(RenderParams rp, RenderIndices indices, uint slot) {
    GPUTile gpu = GPUTiles[indices.rdpTileIndex + slot];
    RDPTile tile = RDPTiles[indices.rdpTileIndex + slot];
    ivec2 size = max(tileTextureSize(gpu, slot), ivec2(1));
    TileAxis s = tileAxis(tile.shifts, tile.uls, tile.lrs, tile.masks, tile.cms, gpu.ulScale.x, gpu.tcScale.x);
    TileAxis t = tileAxis(tile.shiftt, tile.ult, tile.lrt, tile.maskt, tile.cmt, gpu.ulScale.y, gpu.tcScale.y);
    // The RDP's coordinates have five fraction bits; rounding to them keeps a coordinate that lands
    // on a whole texel (every pixel of a 1:1 rectangle) from falling a rounding error short of it.
    vec2 st = round(vertexUV * 32.0) / 32.0;
    vec2 c = vec2(tileCoordinate(s, st.x), tileCoordinate(t, st.y));
    vec2 base = floor(c);
    ivec2 t0 = ivec2(tileTexel(s, base.x, size.x), tileTexel(t, base.y, size.y));
    bool point = ((rp.omH >> 20) & 3u) == 2u || ((rp.omH >> 12) & 3u) == 0u;
    if (point) {
        return fetchTile(gpu, slot, t0);
    }
    ivec2 t1 = ivec2(tileTexel(s, base.x + 1.0, size.x), tileTexel(t, base.y + 1.0, size.y));
    vec2 f = c - base;
    vec4 top = mix(fetchTile(gpu, slot, t0), fetchTile(gpu, slot, ivec2(t1.x, t0.y)), f.x);
    vec4 bottom = mix(fetchTile(gpu, slot, ivec2(t0.x, t1.y)), fetchTile(gpu, slot, t1), f.x);
    return mix(top, bottom, f.y);
}

struct Inputs {
    vec4 combined;
    vec4 texel0;
    vec4 texel1;
    vec4 shade;
    vec4 prim;
    vec4 env;
};

vec3 colorA(uint s, Inputs i) {
    switch (s) {
    case 0u: return i.combined.rgb;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel1.rgb;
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
    case 2u: return i.texel1.rgb;
    case 3u: return i.prim.rgb;
    case 4u: return i.shade.rgb;
    case 5u: return i.env.rgb;
    case 7u: return vec3(i.combined.a);
    case 8u: return vec3(i.texel0.a);
    case 9u: return vec3(i.texel1.a);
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
    case 2u: return i.texel1.rgb;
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
    case 2u: return i.texel1.a;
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

// The blender inputs of one cycle (cycle 0 the first, at the top of other mode low): P, A, M, B.
uvec4 blenderCycle(uint omL, uint cycle) {
    uint shift = cycle == 0u ? 18u : 16u;
    return uvec4((omL >> (shift + 12u)) & 3u, (omL >> (shift + 8u)) & 3u, (omL >> (shift + 4u)) & 3u,
                 (omL >> shift) & 3u);
}

// Whether a blender cycle mixes in the framebuffer colour: as P or as M, with a weight that is not zero.
bool readsFramebuffer(uvec4 c) { return (c.x == 1u && c.y != 3u) || (c.z == 1u && c.w != 3u); }

// Whether the draw blends with what the framebuffer holds, by the rule that also sets the blend
// state of its specialised pipeline: never in copy or fill mode; in one and two cycles as the blender
// inputs say, and without force blend only where a P input takes the framebuffer colour.
bool blendsWithFramebuffer(RenderParams rp) {
    uint cycleType = (rp.omH >> 20) & 3u;
    bool force = (rp.omL & (1u << 14)) != 0u;
    uvec4 first = blenderCycle(rp.omL, 0u);
    uvec4 second = blenderCycle(rp.omL, 1u);
    if (cycleType == 0u) {
        return force ? readsFramebuffer(first) : first.x == 1u;
    }
    if (cycleType == 1u) {
        return readsFramebuffer(first) || (force ? readsFramebuffer(second) : second.x == 1u);
    }
    return false;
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
    inputs.texel0 = sampleTile(rp, indices, 0u);
    // Texel 1 is the next tile's; a draw of one tile reads its one texel for both.
    inputs.texel1 = indices.rdpTileCount > 1u ? sampleTile(rp, indices, 1u) : inputs.texel0;
    inputs.shade = (rp.flags & RenderFlagNoFlatColor) != 0u ? vertexSmoothColor : flatColor;
    inputs.prim = rdp.primColor;
    inputs.env = rdp.envColor;
    inputs.combined = vec4(0.0);
    uint cycleType = (rp.omH >> 20) & 3u;
    bool alphaCompare = (rp.omL & 1u) != 0u;
    vec4 result;
    if (cycleType == 2u) {
        // Copy mode writes the texel as it is; its alpha compare only drops texels of alpha 0.
        result = inputs.texel0;
        if (alphaCompare && result.a < 0.5 / 255.0) {
            discard;
        }
    } else if (cycleType == 3u) {
        // Pair recording draws fill mode as fills of the fill colour; a fill-mode draw that reaches
        // this stage has no colour of its own to write.
        result = rdp.primColor;
    } else {
        result = combine(rp, 0u, inputs);
        if (cycleType == 1u) {
            inputs.combined = result;
            result = combine(rp, 1u, inputs);
        }
        // Alpha compare against the blend colour's alpha (threshold mode).
        if ((rp.omL & 3u) == 1u && result.a < rdp.blendColor.a) {
            discard;
        }
    }
    // The output's alpha is the blend weight: the ubershader always blends, so a draw whose blender
    // leaves the framebuffer out weighs its own colour fully.
    pixelColor = vec4(result.rgb, blendsWithFramebuffer(rp) ? result.a : 1.0);
}
