#version 450
// Empties the 64 luminance bins; one group of 64 threads, one bin each.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) buffer LuminanceHistogram { uint bins[64]; } gHistogram;

void main() {
    gHistogram.bins[gl_LocalInvocationIndex] = 0u;
}
