#version 450
// The geometry stage of the RSP for the frame's new vertices: transform, fog, texture
// coordinates (with texture generation), lighting and the viewport, one thread per vertex.
#extension GL_GOOGLE_include_directive : require
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#include "rsp_records.glsl"

layout(push_constant) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} cb;

layout(set = 0, binding = 1) uniform samplerBuffer srcPos;
layout(set = 0, binding = 2) uniform samplerBuffer srcVel;
layout(set = 0, binding = 3) uniform samplerBuffer srcTc;
layout(set = 0, binding = 4) uniform samplerBuffer srcTcVel;
layout(set = 0, binding = 5) uniform usamplerBuffer srcCol;
layout(set = 0, binding = 6) uniform isamplerBuffer srcNorm;
layout(set = 0, binding = 7) uniform usamplerBuffer srcViewProjIndices;
layout(set = 0, binding = 8) uniform usamplerBuffer srcWorldIndices;
layout(set = 0, binding = 9) uniform usamplerBuffer srcFogIndices;
layout(set = 0, binding = 10) uniform usamplerBuffer srcLightIndices;
layout(set = 0, binding = 11) uniform usamplerBuffer srcLightCounts;
layout(set = 0, binding = 12) uniform usamplerBuffer srcLookAtIndices;
layout(set = 0, binding = 13) readonly buffer Viewports { RSPViewport rspViewportVector[]; };
layout(set = 0, binding = 14) readonly buffer Fogs { RSPFog rspFogVector[]; };
layout(set = 0, binding = 15) readonly buffer Lights { RSPLight rspLightVector[]; };
layout(set = 0, binding = 16) readonly buffer LookAts { RSPLookAt rspLookAtVector[]; };
layout(set = 0, binding = 17) readonly buffer ViewProj { mat4 viewProjTransforms[]; };
layout(set = 0, binding = 18) readonly buffer World { mat4 worldTransforms[]; };
layout(set = 0, binding = 19) buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 20) buffer DstTc { vec2 dstTc[]; };
layout(set = 0, binding = 21) buffer DstCol { vec4 dstCol[]; };

vec3 fetch3(samplerBuffer b, int v) {
    return vec3(texelFetch(b, 3 * v).r, texelFetch(b, 3 * v + 1).r, texelFetch(b, 3 * v + 2).r);
}

vec3 normalizedOrZero(vec3 v) { return length(v) > 0.0 ? normalize(v) : v; }

void main() {
    if (gl_GlobalInvocationID.x >= cb.vertexCount) return;
    int v = int(cb.vertexStart + gl_GlobalInvocationID.x);
    uint vp = texelFetch(srcViewProjIndices, v).r;
    mat4 W = worldTransforms[texelFetch(srcWorldIndices, v).r];
    mat4 VP = viewProjTransforms[vp];
    vec3 n = vec3(texelFetch(srcNorm, 4 * v).r, texelFetch(srcNorm, 4 * v + 1).r, texelFetch(srcNorm, 4 * v + 2).r) / 127.0;
    vec3 p = fetch3(srcPos, v);
    vec3 u = fetch3(srcVel, v);
    float behind = 1.0 - cb.curFrameWeight;
    vec4 clip = rowTimes(rowTimes(vec4(p - u * behind, 1.0), W), VP);

    float alpha;
    uint f = texelFetch(srcFogIndices, v).r;
    if (f > 0u) {
        RSPFog fog = rspFogVector[f - 1u];
        alpha = clamp((max(clip.z, 0.0) / clip.w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    } else {
        alpha = float(texelFetch(srcCol, 4 * v + 3).r) / 255.0;
    }

    vec2 t = vec2(texelFetch(srcTc, 2 * v).r, texelFetch(srcTc, 2 * v + 1).r);
    uint k = texelFetch(srcLookAtIndices, v).r;
    if ((k & 1u) == 0u) {
        t -= vec2(texelFetch(srcTcVel, 2 * v).r, texelFetch(srcTcVel, 2 * v + 1).r) * behind;
    } else {
        RSPLookAt L = rspLookAtVector[k >> 2];
        vec3 dx = normalizedOrZero(timesColumn(W, vec4(L.x, 0.0)).xyz);
        vec3 dy = normalizedOrZero(timesColumn(W, vec4(L.y, 0.0)).xyz);
        vec2 d = clamp(vec2(dot(n, dx), dot(n, dy)), -1.0, 1.0);
        vec2 g = (k & 2u) != 0u ? acos(-d) * 325.949 : (d + 1.0) * 512.0;
        t = t / 65536.0 * g;
    }

    vec3 color;
    uint c = texelFetch(srcLightCounts, v).r;
    if (c == 0u) {
        color = vec3(texelFetch(srcCol, 4 * v).r, texelFetch(srcCol, 4 * v + 1).r, texelFetch(srcCol, 4 * v + 2).r) / 255.0;
    } else {
        uint s = texelFetch(srcLightIndices, v).r;
        color = rspLightVector[s + c - 1u].col;
        for (uint i = 0u; i + 1u < c; i++) {
            RSPLight light = rspLightVector[s + i];
            if (light.kc == 0u) {
                color += light.col * max(dot(n, normalize(timesColumn(W, vec4(light.posDir, 0.0)).xyz)), 0.0);
            } else {
                vec3 e = light.posDir - rowTimes(vec4(p, 1.0), W).xyz;
                float len = sqrt(e.x * e.x + e.y * e.y + 2.0 * e.z * e.z);
                if (len > 0.0) e /= len;
                float intensity = clamp(dot(n, timesColumn(W, vec4(e, 0.0)).xyz) * 4.0, 0.0, 1.0);
                float den = float(light.kc) / 16.0 + 0.5 + float(light.kl) / 32768.0 * len +
                            float(light.kq) / 524288.0 * len * len;
                float reciprocal = 1.0 / den;
                color += light.col * intensity * (reciprocal - trunc(reciprocal));
            }
        }
        color = min(color, vec3(1.0));
    }

    if (clip.w == 0.0) clip.w = 0.000001;
    RSPViewport V = rspViewportVector[vp];
    vec3 screen = vec3(clip.x / clip.w, clip.y / -clip.w, clip.z / clip.w) * V.scale + V.translate;
    dstPos[v] = vec4(screen, clip.w);
    dstTc[v] = t;
    dstCol[v] = vec4(color, alpha);
}
