#version 450
// Transforms the frame's vertices to world space for frame interpolation: position, normal and
// the velocity against the previous frame's matrices, one thread per vertex.
#extension GL_GOOGLE_include_directive : require
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#include "rsp_records.glsl"

layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} cb;

layout(set = 0, binding = 1) uniform samplerBuffer srcPos;
layout(set = 0, binding = 2) uniform samplerBuffer srcVel;
layout(set = 0, binding = 3) uniform isamplerBuffer srcNorm;
layout(set = 0, binding = 4) uniform usamplerBuffer srcIndices;
layout(set = 0, binding = 5) readonly buffer WorldMats { mat4 worldMats[]; };
layout(set = 0, binding = 6) readonly buffer InvTWorldMats { mat4 invTWorldMats[]; };
layout(set = 0, binding = 7) readonly buffer PrevWorldMats { mat4 prevWorldMats[]; };
layout(set = 0, binding = 8) buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 9) buffer DstNorm { vec4 dstNorm[]; };
layout(set = 0, binding = 10) buffer DstVel { vec4 dstVel[]; };

void main() {
    if (gl_GlobalInvocationID.x >= cb.vertexCount) return;
    int v = int(cb.vertexStart + gl_GlobalInvocationID.x);
    uint m = texelFetch(srcIndices, v).r;
    vec3 p = vec3(texelFetch(srcPos, 3 * v).r, texelFetch(srcPos, 3 * v + 1).r, texelFetch(srcPos, 3 * v + 2).r);
    vec3 u = vec3(texelFetch(srcVel, 3 * v).r, texelFetch(srcVel, 3 * v + 1).r, texelFetch(srcVel, 3 * v + 2).r);
    vec3 n = vec3(texelFetch(srcNorm, 4 * v).r, texelFetch(srcNorm, 4 * v + 1).r, texelFetch(srcNorm, 4 * v + 2).r);
    vec4 position = rowTimes(vec4(p - u * (1.0 - cb.curFrameWeight), 1.0), worldMats[m]);
    dstPos[v] = position;
    dstNorm[v] = n == vec3(0.0) ? vec4(0.0, 0.0, 0.0, 1.0)
                                : vec4(normalize(rowTimes(vec4(n, 0.0), invTWorldMats[m]).xyz), 1.0);
    dstVel[v] = position - rowTimes(vec4(p - u * (1.0 - cb.prevFrameWeight), 1.0), prevWorldMats[m]);
}
