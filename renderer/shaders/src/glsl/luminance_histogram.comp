#version 450
// Counts an HDR image's pixels into 64 luminance bins: bin 0 holds the pixels darker than
// 0.000001, bins 1 to 63 split [minLuminance, minLuminance + range] evenly. Each group counts
// into shared bins first and adds them to the global ones once.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
} cb;

layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2) buffer LuminanceHistogram { uint bins[64]; } gHistogram;

shared uint groupBins[64];

void main() {
    uint k = gl_LocalInvocationIndex;
    groupBins[k] = 0u;
    barrier();
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x < cb.inputWidth && p.y < cb.inputHeight) {
        vec3 rgb = texelFetch(HDRTexture, ivec2(p), 0).rgb;
        float luminance = dot(rgb, vec3(0.2127, 0.7152, 0.0722));
        uint bin = 0u;
        if (luminance >= 0.000001) {
            bin = 1u + uint(floor(clamp((luminance - cb.minLuminance) * cb.oneOverLuminanceRange, 0.0, 1.0) * 62.0));
        }
        atomicAdd(groupBins[bin], 1u);
    }
    barrier();
    atomicAdd(gHistogram.bins[k], groupBins[k]);
}
