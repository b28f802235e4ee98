#version 450
// Writes a render target back as RDRAM words, one thread per pixel of the written rows.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "framebuffer_common.glsl"

layout(set = 0, binding = 1, r32ui) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
    if (any(greaterThanEqual(gl_GlobalInvocationID.xy, cb.resolution))) return;
    uvec2 p = cb.offset + gl_GlobalInvocationID.xy;
    uint index = p.y * cb.resolution.x + p.x;
    vec4 c = texelFetch(gInput, sourceTexel(p, textureSize(gInput, 0)), 0);
    imageStore(gOutput, int(index), uvec4(rdramByteOrder(encodeColor(c, p, index), cb.siz)));
}
