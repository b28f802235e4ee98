#version 450
// Writes uploaded RDRAM words into a render target's change textures, one thread per pixel.
// DETECT compares with the previous upload first and writes only the pixels that differ,
// counting them; without it every pixel is written.
#extension GL_GOOGLE_include_directive : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "framebuffer_common.glsl"

layout(set = 0, binding = 1) uniform usamplerBuffer gNewInput;
layout(set = 0, binding = 2) uniform usamplerBuffer gCurInput;
layout(set = 0, binding = 3) buffer OutputCount { uint gOutputCount[]; };
// Written without a format: the change textures are colour-format or R32_FLOAT textures (the
// texture pool binds one texture at both of the first two bindings) and an R8_UINT mask.
layout(set = 1, binding = 0) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2) uniform writeonly uimage2D gOutputChangeBoolean;

void main() {
    if (any(greaterThanEqual(gl_GlobalInvocationID.xy, cb.resolution))) return;
    int index = int(gl_GlobalInvocationID.y * cb.resolution.x + gl_GlobalInvocationID.x);
    ivec2 p = ivec2(cb.offset + gl_GlobalInvocationID.xy);
    uint word = texelFetch(gNewInput, index).r;
#ifdef DETECT
    if (word == texelFetch(gCurInput, index).r) {
        imageStore(gOutputChangeBoolean, p, uvec4(0u));
        return;
    }
#endif
    word = rdramByteOrder(word, cb.siz);
    if (cb.fmt == 5u) {
        imageStore(gOutputChangeDepth, p, vec4(decodeDepth(word)));
    } else {
        imageStore(gOutputChangeColor, p, decodeColor(word));
    }
    imageStore(gOutputChangeBoolean, p, uvec4(1u));
#ifdef DETECT
    atomicAdd(gOutputCount[0], 1u);
#endif
}
