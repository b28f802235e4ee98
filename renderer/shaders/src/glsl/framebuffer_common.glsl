// Shared by the framebuffer shaders: their push constants, the byte order of RDRAM words, the
// console's depth and RGBA5551 encodings and the dither values. Shaders with constants of their
// own (reinterpretation, the render-target copies) define FB_OWN_CONSTANTS and get only the
// conversions.

#ifndef FB_OWN_CONSTANTS
layout(push_constant) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
    // The write-back passes: render-target texels a console pixel spans (0: one, at the pixel).
    vec2 sourceScale;
} cb;

// The render-target texel a write-back pass reads for console pixel p: the one under the pixel's
// centre on a target drawn at a higher resolution.
ivec2 sourceTexel(uvec2 p, ivec2 size) {
    if (cb.sourceScale.x <= 0.0 || cb.sourceScale.y <= 0.0) return ivec2(p);
    return clamp(ivec2((vec2(p) + 0.5) * cb.sourceScale), ivec2(0), size - 1);
}
#endif

// The pixel's RDRAM bytes as the host loaded them: 32-bit words reversed, 16-bit ones swapped.
// The swap is its own inverse.
uint rdramByteOrder(uint v, uint siz) {
    if (siz == 3u) {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
    if (siz == 2u) {
        return (v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
    }
    return v;
}

float from5(uint c) { return float((c << 3) | (c >> 2)) / 255.0; }

vec4 decodeRGBA5551(uint v) {
    return vec4(from5((v >> 11) & 31u), from5((v >> 6) & 31u), from5((v >> 1) & 31u), float(v & 1u));
}

// Exponent in bits 15-13, 11-bit mantissa in bits 12-2, dz in bits 1-0.
float decodeDepth(uint word) {
    uint e = (word >> 13) & 7u;
    uint m = (word >> 2) & 0x7FFu;
    uint z18 = (m << (6u - min(e, 6u))) + (262144u - (262144u >> e));
    return float(z18) * (1.0 / 262143.0);
}

uint to8(float c) { return uint(roundEven(clamp(c, 0.0, 1.0) * 255.0)); }

// dz is always 0.
uint encodeDepth(float d) {
    uint z18 = uint(roundEven(clamp(d, 0.0, 1.0) * 262143.0));
    uint e = 0u;
    while (e < 7u && (z18 & (0x20000u >> e)) != 0u) {
        e++;
    }
    uint m = (z18 >> (6u - min(e, 6u))) & 0x7FFu;
    return (e << 13) | (m << 2);
}

// Bit 2 of the alpha at the targets' precision.
uint alphaBit(float a, uint usesHDR) {
    float scale = usesHDR != 0u ? 65535.0 : 255.0;
    return ((uint(roundEven(clamp(a, 0.0, 1.0) * scale)) & 7u) >> 2) & 1u;
}

// The first word of 16 rounds of the Tiny Encryption Algorithm over (index, seed).
uint teaNoise(uint v0, uint v1) {
    uint sum = 0u;
    for (int i = 0; i < 16; i++) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

const uint DitherPatternMagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint DitherPatternBayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

// Pattern 0 magic square, 1 Bayer, 2 noise, 3 none.
uint ditherValue(uvec2 p, uint index, uint pattern, uint seed) {
    uint cell = (p.y & 3u) * 4u + (p.x & 3u);
    if (pattern == 0u) return DitherPatternMagicSquare[cell];
    if (pattern == 1u) return DitherPatternBayer[cell];
    if (pattern == 2u) return teaNoise(index, seed) & 7u;
    return 0u;
}

uint encodeRGBA5551(vec4 c, uint dither, uint usesHDR) {
    uint r = min(to8(c.r) + dither, 255u) >> 3;
    uint g = min(to8(c.g) + dither, 255u) >> 3;
    uint b = min(to8(c.b) + dither, 255u) >> 3;
    return (r << 11) | (g << 6) | (b << 1) | alphaBit(c.a, usesHDR);
}

#ifndef FB_OWN_CONSTANTS
uint encodeColor(vec4 c, uvec2 p, uint index) {
    if (cb.siz == 3u && cb.fmt == 0u) {
        return (to8(c.r) << 24) | (to8(c.g) << 16) | (to8(c.b) << 8) | to8(c.a);
    }
    if (cb.siz == 2u && cb.fmt == 0u) {
        return encodeRGBA5551(c, ditherValue(p, index, cb.ditherPattern, cb.ditherRandomSeed), cb.usesHDR);
    }
    if (cb.siz == 1u && (cb.fmt == 2u || cb.fmt == 4u)) {
        return to8((p.x & 1u) == 0u ? c.r : c.g);
    }
    return 0u;
}

// An RDRAM word (already in console order) as colour; fmt 5 words are depth, handled apart.
vec4 decodeColor(uint v) {
    if (cb.siz == 3u && cb.fmt == 0u) {
        return vec4((v >> 24) & 0xFFu, (v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu) / 255.0;
    }
    if (cb.siz == 2u && cb.fmt == 0u) {
        return decodeRGBA5551(v);
    }
    if (cb.siz == 1u) {
        return vec4(float(v & 0xFFu) / 255.0);
    }
    return vec4(0.0);
}
#endif
