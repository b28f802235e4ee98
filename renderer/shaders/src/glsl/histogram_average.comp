#version 450
// Turns the 64 luminance bins into the scene's average luminance and moves the adapted value
// toward it: bin 0 (the near-black pixels) is left out of the average. One group of 64 threads.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
} cb;

layout(set = 0, binding = 1) readonly buffer LuminanceHistogram { uint bins[64]; } gHistogram;
layout(set = 0, binding = 2, r32f) uniform image2D LuminanceOutput;

shared float products[64];

void main() {
    uint k = gl_LocalInvocationIndex;
    uint count = gHistogram.bins[k];
    products[k] = float(count) * float(k);
    barrier();
    for (uint half_ = 32u; half_ > 0u; half_ >>= 1u) {
        if (k < half_) {
            products[k] += products[k + half_];
        }
        barrier();
    }
    if (k == 0u) {
        int counted = max(int(cb.pixelCount) - int(count), 1);
        float average = products[0] / float(counted);
        float target = (average - 1.0) / 62.0 * cb.luminanceRange + cb.minLuminance;
        float previous = imageLoad(LuminanceOutput, ivec2(0, 0)).r;
        if (isinf(previous) || isnan(previous)) {
            previous = 1.0;
        }
        float adapted = previous + (target - previous) * (1.0 - exp(-cb.timeDelta * cb.tau));
        imageStore(LuminanceOutput, ivec2(0, 0), vec4(max(adapted, 0.000001)));
    }
}
