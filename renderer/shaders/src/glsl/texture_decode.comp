#version 450
// Decodes a tile of the console's texture memory (one byte per texel of TMEM) into RGBA8, one
// thread per output texel.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
} cb;

layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D RGBA32;

uint tmemAt(uint a) { return texelFetch(TMEM, int(a & 4095u), 0).r; }

// The byte at texel offset o of row y: odd rows swap the 32-bit words of each 64-bit pair.
uint tmemByte(uint o, uint y, uint halfOffset, uint mask) {
    uint a;
    if ((y & 1u) == 0u) {
        a = o + cb.address;
    } else {
        uint rowStart = cb.stride != 0u ? (o / cb.stride) * cb.stride : 0u;
        a = rowStart + cb.address + (((o - rowStart) / 4u) ^ 1u) * 4u + (o & 3u);
    }
    return tmemAt((a & mask) | halfOffset);
}

vec4 from8(uvec4 c) { return vec4(c) / 255.0; }
uint expand5(uint c) { return (c << 3) | (c >> 2); }
vec4 rgba5551(uint v) {
    return from8(uvec4(expand5((v >> 11) & 31u), expand5((v >> 6) & 31u), expand5((v >> 1) & 31u), (v & 1u) * 255u));
}
vec4 ia16(uint v) { uint i = v >> 8; return from8(uvec4(i, i, i, v & 255u)); }
const vec4 none = vec4(0.0, 0.0, 0.0, 1.0);

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= cb.Resolution.x || p.y >= cb.Resolution.y) {
        return;
    }
    bool split = cb.fmt == 0u && cb.siz == 3u;
    uint mask = (split || cb.tlut != 0u) ? 2047u : 4095u;
    uint s = split ? 2u : cb.siz;
    uint o = p.y * cb.stride + ((p.x << s) >> 1);
    uint b0 = tmemByte(o, p.y, 0u, mask);
    uint b1 = tmemByte(o + 1u, p.y, 0u, mask);
    bool oddX = (p.x & 1u) != 0u;
    uint n = oddX ? (b0 & 15u) : (b0 >> 4);
    vec4 c = none;
    if (cb.tlut != 0u) {
        uint a = cb.siz == 0u ? 2048u + (cb.palette << 7) + (n << 3) : 2048u + (b0 << 3);
        uint entry = (tmemAt(a) << 8) | tmemAt(a + 1u);
        if (cb.tlut == 0x8000u) c = rgba5551(entry);
        else if (cb.tlut == 0xC000u) c = ia16(entry);
    } else {
        uint b2 = split ? tmemByte(o, p.y, 2048u, mask) : tmemByte(o + 2u, p.y, 0u, mask);
        uint b3 = split ? tmemByte(o + 1u, p.y, 2048u, mask) : tmemByte(o + 3u, p.y, 0u, mask);
        if (cb.siz == 3u) {
            if (cb.fmt == 0u) c = from8(uvec4(b0, b1, b2, b3));
            else if (cb.fmt >= 2u && cb.fmt <= 4u) c = oddX ? from8(uvec4(b0, b1, b0, b1)) : from8(uvec4(b2, b3, b2, b3));
        } else if (cb.siz == 2u) {
            uint v = (b0 << 8) | b1;
            if (cb.fmt == 0u) c = rgba5551(v);
            else if (cb.fmt == 3u) c = ia16(v);
            else if (cb.fmt == 2u || cb.fmt == 4u) c = from8(uvec4(b0, b1, b0, b1));
        } else if (cb.siz == 1u) {
            if (cb.fmt == 3u) {
                uint i = b0 >> 4, al = b0 & 15u;
                c = from8(uvec4((i << 4) | i, (i << 4) | i, (i << 4) | i, (al << 4) | al));
            } else if (cb.fmt == 0u || cb.fmt == 2u || cb.fmt == 4u) {
                c = from8(uvec4(b0));
            }
        } else if (cb.siz == 0u) {
            if (cb.fmt == 0u || cb.fmt == 4u) {
                c = from8(uvec4((n << 4) | n));
            } else if (cb.fmt == 3u) {
                uint i3 = n & 14u, i = (i3 << 4) | (i3 << 1) | (i3 >> 2);
                c = from8(uvec4(i, i, i, (n & 1u) * 255u));
            } else if (cb.fmt == 2u) {
                c = from8(uvec4(min((cb.palette << 4) | n, 255u)));
            }
        }
    }
    imageStore(RGBA32, ivec2(p), c);
}
