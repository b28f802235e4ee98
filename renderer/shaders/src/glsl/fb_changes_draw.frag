#version 450
// Draws a framebuffer's change textures over a render target: pixels whose change flag is 0 are
// discarded. DEPTH writes the changed depth (and colour 0) instead of the colour.
#extension GL_EXT_samplerless_texture_functions : require
layout(push_constant) uniform FbChangesDrawCommonCB {
    uvec2 Resolution;
} cb;

layout(set = 0, binding = 1) uniform texture2D gColor;
layout(set = 0, binding = 2) uniform texture2D gDepth;
layout(set = 0, binding = 3) uniform utexture2D gBoolean;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

void main() {
    ivec2 p = ivec2(TEXCOORD0 * vec2(cb.Resolution));
    if (texelFetch(gBoolean, p, 0).r == 0u) {
        discard;
    }
#ifdef DEPTH
    PSOutput = vec4(0.0);
    gl_FragDepth = texelFetch(gDepth, p, 0).r;
#else
    PSOutput = texelFetch(gColor, p, 0);
#endif
}
