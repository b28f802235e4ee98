#version 450
// Keeps the GPU awake while the renderer idles: one group of one thread that does nothing.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
void main() {}
