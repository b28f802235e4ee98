#version 450
// Copies a colour target into a depth target as the console would see it: each colour becomes
// its RGBA5551 word, read as a console depth word. SAMPLES builds the multisampled variant, which
// keeps the nearest of the samples' depths. The colour target bound beside the depth gets 0.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
layout(push_constant) uniform RenderTargetCopyCB {
    uint usesHDR;
} cb;
#define FB_OWN_CONSTANTS
#include "framebuffer_common.glsl"

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

float toDepth(vec4 c) { return decodeDepth(encodeRGBA5551(c, 0u, cb.usesHDR)); }

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
#ifdef SAMPLES
    float depth = 1.0;
    for (int i = 0; i < SAMPLES; i++) {
        depth = min(depth, toDepth(texelFetch(gInput, p, i)));
    }
#else
    float depth = toDepth(texelFetch(gInput, p, 0));
#endif
    PSOutput = vec4(0.0);
    gl_FragDepth = depth;
}
