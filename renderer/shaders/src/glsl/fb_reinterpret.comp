#version 450
// Reads a colour image as another format, one thread per output pixel; OUTPUT_FORMAT is the
// render targets' colour format (rgba8 or rgba16).
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat; // the palette mode + 1, 0 without a palette
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
} cb;

#define FB_OWN_CONSTANTS
#include "framebuffer_common.glsl"

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT; // one byte of texture memory per element
layout(set = 0, binding = 3, OUTPUT_FORMAT) uniform writeonly image2D gOutput;

vec4 expandIA8(uint v) {
    uint i = v >> 4, a = v & 15u;
    return vec4(vec3(float((i << 4) | i)), float((a << 4) | a)) / 255.0;
}

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, cb.resolution))) return;
    uvec2 s = uvec2(uint(floor(float(xy.x) * cb.sampleScale)), xy.y);
    vec4 c = texelFetch(gInputColor, ivec2(s), 0);
    vec4 result = c;
    if (cb.srcFmt == 0u && cb.srcSiz == 2u && cb.dstSiz == 1u && cb.tlutFormat > 0u) {
        uvec2 p = s + cb.ditherOffset;
        uint dither = ditherValue(p, p.y * cb.resolution.x + p.x, cb.ditherPattern, cb.ditherRandomSeed);
        uint word = encodeRGBA5551(c, dither, cb.usesHDR);
        uint index = (xy.x & 1u) == 0u ? word >> 8 : word & 0xFFu;
        int at = int(2048u + index * 8u);
        uint entry = (texelFetch(gInputTLUT, at, 0).r << 8) | texelFetch(gInputTLUT, at + 1, 0).r;
        uint mode = cb.tlutFormat - 1u;
        if (mode == 0x8000u) {
            result = decodeRGBA5551(entry);
        } else if (mode == 0xC000u) {
            result = vec4(vec3(float(entry >> 8)), float(entry & 0xFFu)) / 255.0;
        } else {
            result = vec4(0.0, 0.0, 0.0, 1.0);
        }
    } else if (cb.srcSiz == 1u && (cb.dstFmt == 2u || cb.dstFmt == 4u) && cb.dstSiz == 1u) {
        result = vec4(float(to8((s.x & 1u) == 0u ? c.r : c.g)) / 255.0);
    } else if (cb.srcSiz == 1u && cb.dstFmt == 3u && cb.dstSiz == 1u) {
        result = expandIA8(to8((s.x & 1u) == 0u ? c.r : c.g));
    } else if (cb.srcFmt == 0u && cb.srcSiz == 2u && cb.dstFmt == 3u && cb.dstSiz == 2u) {
        uvec4 q = uvec4(roundEven(clamp(c * 1023.0, 0.0, 1023.0)));
        uint w = (q.r << 22) | (q.g << 12) | (q.b << 2) | (q.a > 0u ? 3u : 0u);
        result = vec4(vec3(float(w >> 16)), float(w & 0xFFFFu)) / 65535.0;
    }
    imageStore(gOutput, ivec2(xy), result);
}
