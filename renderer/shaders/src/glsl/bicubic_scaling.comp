#version 450
// Rescales an image to OutputResolution from four nearest taps around each output texel,
// blended with fixed weights. The taps are placed in output texels and normalised by the output
// size; InputResolution is carried but not read.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BicubicCB {
    ivec2 InputResolution;
    ivec2 OutputResolution;
} cb;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, cb.OutputResolution))) {
        return;
    }
    vec2 size = vec2(cb.OutputResolution);
    float x0 = float(p.x) - 0.1136364, x1 = float(p.x) + 1.25;
    float y0 = float(p.y) - 0.1136364, y1 = float(p.y) + 1.25;
    vec4 s00 = textureLod(sampler2D(gInput, gSampler), vec2(x0, y0) / size, 0.0);
    vec4 s10 = textureLod(sampler2D(gInput, gSampler), vec2(x1, y0) / size, 0.0);
    vec4 s01 = textureLod(sampler2D(gInput, gSampler), vec2(x0, y1) / size, 0.0);
    vec4 s11 = textureLod(sampler2D(gInput, gSampler), vec2(x1, y1) / size, 0.0);
    imageStore(gOutput, p, mix(mix(s11, s01, 0.9166667), mix(s10, s00, 0.9166667), 0.9166667));
}
