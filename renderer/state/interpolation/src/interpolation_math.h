// Small vector and 3x3 helpers shared by the interpolation sources.
#pragma once

#include <cmath>
#include <memory>

#include "lumo/math_types.h"

namespace Lumo {

// Per-thread scratch kept on the heap, made on a thread's first use. A large thread_local object
// would be part of every thread's static TLS block, and a thread started with a small stack (SDL
// starts its audio thread with 64 KiB) then fails to start at all.
template <class T> T& threadScratch() {
    thread_local std::unique_ptr<T> scratch;
    if (!scratch) scratch = std::make_unique<T>();
    return *scratch;
}

inline float length3(const float4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline float dot4(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Of a float3x3, or of the upper-left 3x3 of a float4x4.
template <class Matrix>
inline float determinant3x3(const Matrix& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Adjugate over determinant; a singular matrix gives non-finite elements.
inline float3x3 inverse3x3(const float3x3& m) {
    const float det = determinant3x3(m);
    const float inv = 1.0f / det;
    float3x3 r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    return r;
}

inline float3x3 multiply3x3(const float3x3& a, const float3x3& b) {
    float3x3 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

inline bool allFinite(const float4x4& m) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (!std::isfinite(m[i][j])) return false;
    return true;
}

} // namespace Lumo
