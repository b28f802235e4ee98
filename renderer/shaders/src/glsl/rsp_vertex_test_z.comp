#version 450
// The vertex depth test of a framebuffer pair: when the background depth under the vertex is at
// or in front of it, the triangles collapse onto the vertex, else their indices are copied.
// MULTISAMPLED reads sample 0 of a multisampled background depth.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} cb;

layout(set = 0, binding = 1) readonly buffer ScreenPos { vec4 screenPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 3) buffer DstFaceIndices { uint dstFaceIndices[]; };
#ifdef MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
    vec4 s = screenPos[cb.vertexIndex];
    float background = texelFetch(gBackgroundDepth, ivec2(s.xy * cb.resolutionScale), 0).r;
    bool collapse = background <= s.z;
    for (uint i = 0u; i < cb.indexCount; i++) {
        dstFaceIndices[cb.dstIndexStart + i] = collapse ? cb.vertexIndex : srcFaceIndices[cb.srcIndexStart + i];
    }
}
