#version 450
// Writes its two specialisation constants, so a read-back shows which values the pipeline got.
layout(local_size_x = 1) in;
layout(constant_id = 3) const uint first = 1;
layout(constant_id = 7) const uint second = 2;
layout(set = 0, binding = 0) buffer Out { uint values[]; } result;

void main() {
    result.values[0] = first;
    result.values[1] = second;
}
