// The renderer's small vector and matrix records. A 4x4 matrix is four 16-byte aligned rows of four
// floats, element [i][j] being row i, column j; vectors multiply from the left, so row 3 holds the
// translation and column 3 the projective terms. A 3x3 matrix keeps each row padded to four floats
// (the fourth is 0), so its rows line up with a 4x4's.
#pragma once

#include <cstdint>

namespace Lumo {

struct float2 {
    float x = 0.0f, y = 0.0f;
    friend bool operator==(const float2&, const float2&) = default;
};

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    friend bool operator==(const float3&, const float3&) = default;
};

struct float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    friend bool operator==(const float4&, const float4&) = default;
};

struct uint2 {
    uint32_t x = 0, y = 0;
    friend bool operator==(const uint2&, const uint2&) = default;
};

struct float4x4 {
    alignas(16) float m[4][4] = {};

    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }
    friend bool operator==(const float4x4&, const float4x4&) = default;
};

struct float3x3 {
    alignas(16) float m[3][4] = {};

    float* operator[](int row) { return m[row]; }
    const float* operator[](int row) const { return m[row]; }
    friend bool operator==(const float3x3&, const float3x3&) = default;
};

static_assert(sizeof(float4x4) == 64);
static_assert(sizeof(float3x3) == 48);

} // namespace Lumo
