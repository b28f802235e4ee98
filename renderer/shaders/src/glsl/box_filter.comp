#version 450
// Downsamples a render target: each output pixel is the average of its ResolutionScale block of
// input texels, shifted by Misalignment and clamped to the input. OUTPUT_FORMAT is the render
// targets' colour format (rgba8 or rgba16).
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BoxFilterCB {
    ivec2 Resolution; // of the input
    ivec2 ResolutionScale;
    ivec2 Misalignment;
} cb;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, OUTPUT_FORMAT) uniform writeonly image2D gOutput;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    // The edge groups reach past the output; those threads must not write.
    if (any(greaterThanEqual(p, imageSize(gOutput)))) {
        return;
    }
    vec4 sum = vec4(0.0);
    for (int j = 0; j < cb.ResolutionScale.y; j++) {
        for (int i = 0; i < cb.ResolutionScale.x; i++) {
            ivec2 q = clamp(p * cb.ResolutionScale + ivec2(i, j) + cb.Misalignment, ivec2(0), cb.Resolution - 1);
            sum += texelFetch(gInput, q, 0);
        }
    }
    int count = max(cb.ResolutionScale.x * cb.ResolutionScale.y, 1);
    imageStore(gOutput, p, sum / float(count));
}
