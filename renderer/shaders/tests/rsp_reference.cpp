/*
 * Computes on the CPU, one vertex at a time, the screen positions, texture coordinates and colours
 * that follow from the RSP records. rspProcessReference picks a vertex's matrices, fog, lights and
 * look-at axes by index, works in clip space, and ends with the perspective divide and the
 * viewport. rspModifyReference patches components of screen positions that already exist. Both
 * write by vertex index into vectors the caller has already sized.
 */
#include "rsp_reference.h"

#include <algorithm>
#include <cmath>

namespace lumo_test {

namespace {

struct V3 {
    float x = 0, y = 0, z = 0;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(V3 a) { return std::sqrt(dot(a, a)); }
V3 normalize(V3 a) { return a * (1.0f / length(a)); }
V3 xyz(const Vec4& v) { return {v[0], v[1], v[2]}; }
V3 fromArray(const float (&a)[3]) { return {a[0], a[1], a[2]}; }

// v.x * M[0] + v.y * M[1] + v.z * M[2] + v.w * M[3]
Vec4 rowTimes(const Vec4& v, const Mat4& m) {
    Vec4 r{};
    for (int c = 0; c < 4; c++) {
        for (int i = 0; i < 4; i++) r[c] += v[i] * m[i][c];
    }
    return r;
}

// (dot(v, M[0]), ..., dot(v, M[3]))
Vec4 timesColumn(const Mat4& m, const Vec4& v) {
    Vec4 r{};
    for (int i = 0; i < 4; i++) {
        for (int c = 0; c < 4; c++) r[i] += v[c] * m[i][c];
    }
    return r;
}

// The w of 1 lets rowTimes add the matrix's fourth row, its translation; the 0 in direction leaves
// the fourth component out.
Vec4 point(V3 p) { return {p.x, p.y, p.z, 1.0f}; }
Vec4 direction(V3 d) { return {d.x, d.y, d.z, 0.0f}; }

} // namespace

void rspProcessReference(const RspProcessInput& in, const Lumo::RSPProcessCB& cb, RspProcessOutput& out) {
    for (uint32_t i = 0; i < cb.vertexCount; i++) {
        const uint32_t v = cb.vertexStart + i;
        const uint32_t vp = in.viewProjIndices[v];
        const Mat4& W = in.world[in.worldIndices[v]];
        const Mat4& VP = in.viewProj[vp];
        const V3 n = V3{float(in.norm[4 * v]), float(in.norm[4 * v + 1]), float(in.norm[4 * v + 2])} * (1.0f / 127.0f);
        const V3 p{in.pos[3 * v], in.pos[3 * v + 1], in.pos[3 * v + 2]};
        const V3 u{in.vel[3 * v], in.vel[3 * v + 1], in.vel[3 * v + 2]};
        // A weight of 1 keeps the current position; 0.25 moves the vertex back by 0.75 of its
        // velocity.
        const float behind = 1.0f - cb.curFrameWeight;
        Vec4 clip = rowTimes(rowTimes(point(p - u * behind), W), VP);

        float alpha;
        // Fog indices are one-based, since 0 keeps the vertex's own alpha.
        if (const uint32_t f = in.fogIndices[v]; f > 0) {
            const Fog& fog = in.fogs[f - 1];
            alpha = std::clamp((std::max(clip[2], 0.0f) / clip[3] * fog.mul + fog.offset) / 255.0f, 0.0f, 1.0f);
        } else {
            alpha = float(in.col[4 * v + 3]) / 255.0f;
        }

        float t[2] = {in.tc[2 * v], in.tc[2 * v + 1]};
        const uint32_t k = in.lookAtIndices[v];
        // Bit 0 turns texture generation on, bit 1 picks the acos mapping and the rest is the
        // record index: 7 means record 1 with acos.
        if ((k & 1) == 0) {
            t[0] -= in.tcVel[2 * v] * behind;
            t[1] -= in.tcVel[2 * v + 1] * behind;
        } else {
            const LookAt& L = in.lookAts[k >> 2];
            // timesColumn applies W's transpose, which undoes a rotation, so the axes meet the
            // untransformed normal.
            V3 axes[2] = {xyz(timesColumn(W, direction(fromArray(L.x)))),
                          xyz(timesColumn(W, direction(fromArray(L.y))))};
            for (int a = 0; a < 2; a++) {
                // A zero axis stays zero, as normalising it would give NaN.
                if (length(axes[a]) > 0) axes[a] = normalize(axes[a]);
                const float d = std::clamp(dot(n, axes[a]), -1.0f, 1.0f);
                // Both mappings run from 0 at d = -1 to about 1024 at d = 1. The clamp keeps acos
                // in its domain.
                const float g = (k & 2) != 0 ? std::acos(-d) * 325.949f : (d + 1.0f) * 512.0f;
                t[a] = t[a] / 65536.0f * g;
            }
        }

        V3 color;
        const uint32_t c = in.lightCounts[v];
        if (c == 0) {
            color = V3{float(in.col[4 * v]), float(in.col[4 * v + 1]), float(in.col[4 * v + 2])} * (1.0f / 255.0f);
        } else {
            const uint32_t s = in.lightIndices[v];
            // The last light of the range is the base colour, added without a direction: with s =
            // 4 and c = 3, light 6 is the base and lights 4 and 5 are summed onto it.
            color = fromArray(in.lights[s + c - 1].col);
            for (uint32_t l = 0; l + 1 < c; l++) {
                const Light& light = in.lights[s + l];
                const V3 col = fromArray(light.col);
                if (light.kc == 0) {
                    const V3 d = normalize(xyz(timesColumn(W, direction(fromArray(light.posDir)))));
                    color = color + col * std::max(dot(n, d), 0.0f);
                } else {
                    V3 e = fromArray(light.posDir) - xyz(rowTimes(point(p), W));
                    const float len = std::sqrt(e.x * e.x + e.y * e.y + 2.0f * e.z * e.z);
                    if (len > 0) e = e * (1.0f / len);
                    const float intensity = std::clamp(dot(n, xyz(timesColumn(W, direction(e)))) * 4.0f, 0.0f, 1.0f);
                    const float den = float(light.kc) / 16.0f + 0.5f + float(light.kl) / 32768.0f * len +
                                      float(light.kq) / 524288.0f * len * len;
                    color = color + col * (intensity * std::fmod(1.0f / den, 1.0f));
                }
            }
            color = {std::min(color.x, 1.0f), std::min(color.y, 1.0f), std::min(color.z, 1.0f)};
        }

        // Must precede the divides below; the replaced w is also the one stored.
        if (clip[3] == 0.0f) clip[3] = 0.000001f;
        const Viewport& V = in.viewports[vp];
        const float ndc[3] = {clip[0] / clip[3], clip[1] / -clip[3], clip[2] / clip[3]};
        for (int a = 0; a < 3; a++) out.pos[v][a] = ndc[a] * V.scale[a] + V.translate[a];
        out.pos[v][3] = clip[3];
        out.tc[v] = {t[0], t[1]};
        out.col[v] = {color.x, color.y, color.z, alpha};
    }
}

void rspModifyReference(const std::vector<uint32_t>& modifyPos, uint32_t modifyCount, std::vector<Vec4>& screenPos) {
    for (uint32_t i = 0; i < modifyCount; i++) {
        const uint32_t w0 = modifyPos[2 * i], w1 = modifyPos[2 * i + 1];
        Vec4& s = screenPos[w0 >> 1];
        // Bit 0 selects depth, the other bits the vertex: 7 sets z of vertex 3, and 0x8000 becomes
        // 0.5.
        if ((w0 & 1) != 0) {
            s[2] = float(w1) / 65536.0f;
        } else {
            // The halves are signed quarter units: 0x0190FFFC gives x = 100 and y = -1.
            s[0] = float(int16_t(w1 >> 16)) * 0.25f;
            s[1] = float(int16_t(w1 & 0xFFFF)) * 0.25f;
        }
    }
}

} // namespace lumo_test
