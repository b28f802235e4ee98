#version 450
// The ray-tracing path's last pass: motion blur along the flow, then exposure over the adapted
// luminance and the black and white points.
#extension GL_GOOGLE_include_directive : require
#include "raytracing_params.glsl"

layout(set = 0, binding = 0) uniform RtParamsBlock { RaytracingParams RtParams; };
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

void main() {
    vec2 uv = TEXCOORD0;
    vec2 f = textureLod(sampler2D(gFlow, gSampler), uv, 0.0).rg / RtParams.resolution.xy;
    vec3 color;
    uint n = RtParams.motionBlurSamples;
    if (RtParams.motionBlurStrength > 0.0 && n > 0u && length(f) > 0.000001) {
        color = vec3(0.0);
        float step_ = RtParams.motionBlurStrength / float(n);
        for (uint i = 0u; i < n; i++) {
            vec2 at = clamp(uv - f * RtParams.motionBlurStrength * 0.5 + f * float(i) * step_, 0.0, 1.0);
            color += textureLod(sampler2D(gInput, gSampler), at, 0.0).rgb;
        }
        color /= float(n);
    } else {
        color = textureLod(sampler2D(gInput, gSampler), uv, 0.0).rgb;
    }
    float luminance = textureLod(sampler2D(gLumaAvg, gSampler), vec2(0.0), 0.0).r;
    color = max(color, vec3(0.0)) * (RtParams.tonemapExposure / luminance);
    color = (color - RtParams.tonemapBlack) / (RtParams.tonemapWhite - RtParams.tonemapBlack);
    PSOutput = vec4(clamp(color, 0.0, 1.0), 1.0);
}
