#version 450
// Copies a rectangle of a texture: the texel at TEXCOORD0 * uvScale + uvScroll. SAMPLES builds
// the variant that averages the samples of a multisampled texture.
#extension GL_EXT_samplerless_texture_functions : require
layout(push_constant) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} cb;

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

void main() {
    ivec2 p = ivec2(TEXCOORD0 * cb.uvScale + cb.uvScroll);
#ifdef SAMPLES
    vec4 sum = vec4(0.0);
    for (int i = 0; i < SAMPLES; i++) {
        sum += texelFetch(gInput, p, i);
    }
    PSOutput = sum * (1.0 / float(SAMPLES));
#else
    PSOutput = texelFetch(gInput, p, 0);
#endif
}
