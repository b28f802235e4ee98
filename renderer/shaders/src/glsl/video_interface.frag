#version 450
// Draws the console's output image into the swap chain: the video area of gInput scaled over the
// target, edge-clamped above and left of upperLeft, black right of and below the video area, and
// raised to the gamma. PIXEL_SCALING first snaps the coordinate to anti-aliased source pixels.
layout(push_constant) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    vec2 upperLeft;
    float gamma;
} cb;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

void main() {
    vec2 half_ = 0.5 / cb.textureResolution;
    vec2 limit = cb.videoResolution / cb.textureResolution;
#ifdef PIXEL_SCALING
    vec2 q = TEXCOORD0 * cb.videoResolution;
    vec2 centre = floor(q + 0.5);
    q = clamp((q - centre) / fwidth(q) + centre, centre - 0.5, centre + 0.5);
    vec2 scaled = q / cb.textureResolution;
#else
    vec2 scaled = TEXCOORD0 * cb.videoResolution / cb.textureResolution;
#endif
    vec2 c = max(scaled, cb.upperLeft + half_);
    vec4 color = textureLod(sampler2D(gInput, gSampler), clamp(c, half_, limit - half_), 0.0);
    color = pow(color, vec4(cb.gamma));
    float factor = 1.0;
    if (c.x >= limit.x) factor -= 1.0;
    if (c.y >= limit.y) factor -= 1.0;
    PSOutput = vec4(color.rgb * max(factor, 0.0), 1.0);
}
