#version 450
// Smooth normals: each corner of a triangle gets the normalised sum of the face normals of every
// corner in the draw that lies within distance 1 of it and has the same colour word.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
} cb;

layout(set = 0, binding = 1) readonly buffer SrcWorldPos { vec4 srcWorldPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcCol { uint srcCol[]; };
layout(set = 0, binding = 3) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 4) buffer DstWorldNorm { vec4 dstWorldNorm[]; };

vec3 smoothNormal(uint vertex) {
    vec3 P = srcWorldPos[vertex].xyz;
    uint Q = srcCol[vertex];
    vec3 sum = vec3(0.0);
    for (uint j = 0u; j < cb.indexCount / 3u; j++) {
        uint base = cb.indexStart + 3u * j;
        uint a = srcFaceIndices[base], b = srcFaceIndices[base + 1u], c = srcFaceIndices[base + 2u];
        vec3 p0 = srcWorldPos[a].xyz, p1 = srcWorldPos[b].xyz, p2 = srcWorldPos[c].xyz;
        vec3 face = normalize(cross(p1 - p0, p2 - p0));
        uint corners[3] = uint[3](a, b, c);
        for (int k = 0; k < 3; k++) {
            vec3 d = srcWorldPos[corners[k]].xyz - P;
            if (dot(d, d) <= 1.0 && srcCol[corners[k]] == Q) {
                sum += face;
            }
        }
    }
    return normalize(sum);
}

void main() {
    uint t = gl_GlobalInvocationID.x;
    bool inRange = 3u * t < cb.indexCount;
    uint corners[3] = uint[3](0u, 0u, 0u);
    vec3 normals[3] = vec3[3](vec3(0.0), vec3(0.0), vec3(0.0));
    if (inRange) {
        for (int k = 0; k < 3; k++) {
            corners[k] = srcFaceIndices[cb.indexStart + 3u * t + uint(k)];
            normals[k] = smoothNormal(corners[k]);
        }
    }
    barrier();
    if (inRange) {
        for (int k = 0; k < 3; k++) {
            dstWorldNorm[corners[k]] = vec4(normals[k], 1.0);
        }
    }
}
