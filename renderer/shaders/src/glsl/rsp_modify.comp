#version 450
// Applies the display list's vertex modifications to the processed screen positions: one thread
// per (vertex word, value word) pair; bit 0 of the vertex word selects depth, else x and y.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPModifyCB {
    uint modifyCount;
} cb;

layout(set = 0, binding = 1) uniform usamplerBuffer srcModifyPos;
layout(set = 0, binding = 2) buffer ScreenPos { vec4 screenPos[]; };

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= cb.modifyCount) return;
    uint w0 = texelFetch(srcModifyPos, int(2u * i)).r;
    uint w1 = texelFetch(srcModifyPos, int(2u * i + 1u)).r;
    uint v = w0 >> 1;
    if ((w0 & 1u) != 0u) {
        screenPos[v].z = float(w1) / 65536.0;
    } else {
        screenPos[v].x = float(int(w1) >> 16) * 0.25;
        screenPos[v].y = float((int(w1) << 16) >> 16) * 0.25;
    }
}
