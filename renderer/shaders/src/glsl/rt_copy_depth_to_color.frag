#version 450
// Copies a depth target into a colour target as the console would see it: each depth becomes a
// console depth word, shown as the RGBA5551 pixel with the same bits. SAMPLES builds the
// multisampled variant, which takes the nearest depth of the pixel's samples.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#define FB_OWN_CONSTANTS
#include "framebuffer_common.glsl"

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
#ifdef SAMPLES
    float depth = 1.0;
    for (int i = 0; i < SAMPLES; i++) {
        depth = min(depth, texelFetch(gInput, p, i).r);
    }
#else
    float depth = texelFetch(gInput, p, 0).r;
#endif
    PSOutput = decodeRGBA5551(encodeDepth(depth));
}
