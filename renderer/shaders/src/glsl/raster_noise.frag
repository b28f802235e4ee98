#version 450
// Dither noise drawn over a rectangle after it: a per-pixel value from the pixel position and the
// frame counter, scaled by the frame's noise strength. The pipelines add it, subtract it, or (the
// NEGATIVE variant) subtract its inverse.
#extension GL_GOOGLE_include_directive : require
#include "raster_common.glsl"

layout(location = 0) in vec2 vertexUV;
layout(location = 1) in vec4 vertexSmoothColor;
layout(location = 0) out vec4 pixelColor;

void main() {
    uvec2 p = uvec2(gl_FragCoord.xy);
    uint h = p.x * 1973u + p.y * 9277u + FrParams.frameCount * 26699u + RasterParams.renderIndex;
    h = (h ^ (h >> 13)) * 0x5BD1E995u;
    h ^= h >> 15;
    float noise = float(h & 7u) / 255.0 * FrParams.ditherNoiseStrength;
#ifdef NEGATIVE
    noise = (7.0 / 255.0) * FrParams.ditherNoiseStrength - noise;
#endif
    pixelColor = vec4(vec3(noise), 0.0);
}
