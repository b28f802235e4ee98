// The renderer's float matrix helpers: builders, tests, the split of a projection that carries a
// view transform (the RSP's projection loads), blending and decomposition of transforms between two
// frames (frame interpolation) and camera values of a projection (the inspector). All are pure.
#pragma once

#include <cstdint>

#include "lumo/math_types.h"

namespace Lumo {

// a × b with row vectors (v × a × b applies a first).
float4x4 multiply(const float4x4& a, const float4x4& b);

const float4x4& identityMatrix();
const float3x3& identityMatrix3x3();

// M is a loaded projection that already includes a rigid view transform: V gets the view (its third
// column from M's projective column, the first two normalised), P the perspective. When the split
// gives any NaN, V is the identity and P is M.
void splitViewProjection(const float4x4& m, float4x4& view, float4x4& projection);

float4x4 translationMatrix(const float3& translation);
float3x3 rotationMatrixY(float angle);
float3x3 rotationMatrixX(float angle);
float3x3 upperLeft3x3(const float4x4& m);
// Each row divided by its length; a zero-length row is left as it is.
float3x3 normalizeRows3x3(const float3x3& m);
float trace3x3(const float3x3& m);
// The sum over the sixteen elements of |a - b|.
float matrixDifference(const float4x4& a, const float4x4& b);
// Exact comparisons; NaN fails.
bool isAffineMatrix(const float4x4& m);
bool isIdentityMatrix(const float4x4& m);
// [3][3] is neither 0 nor 1 (within 1e-6): a projection with a view transform folded in.
bool isCombinedViewProjection(const float4x4& m);
// The full 4x4 inverse; a singular matrix gives the identity.
float4x4 inverseMatrix(const float4x4& m);
float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t);

// Starts from `current`; `linear` blends the first three elements of rows 0 to 2, `translation` the
// first three of row 3, `perspective` column 3 of every row, each as previous + (current - previous)
// × t.
void interpolateMatrixRows(float4x4& out, const float4x4& previous, const float4x4& current, bool translation,
                           bool linear, bool perspective, float t);

// Camera values, each with a floor so that a degenerate or non-finite projection never gives a
// near plane below 1e-5, a far plane below 1e-4 or a field of view below 0.01 radians.
float projectionNearPlane(const float4x4& projection);
float projectionFarPlane(const float4x4& projection);
float projectionFieldOfView(const float4x4& projection);

// The renderer's linear congruential generator: state = state × 1664525 + 1013904223, returning the
// low 24 bits as a float in [0, 1).
float nextRandomFloat(uint32_t& state);

// The meeting point of the line through a and b with the line through c and d; parallel or
// degenerate lines give a.
float2 lineIntersection2D(const float2& a, const float2& b, const float2& c, const float2& d);

// A 4x4 split into translation, scale, skew (xy, xz, yz shears as z, y, x), perspective column and
// rotation quaternion (x, y, z, w). `flipped` marks a negative determinant, carried as negated
// scales.
struct DecomposedTransform {
    float4 translation;
    float4 scale;
    float4 skew;
    float4 perspective;
    float4 rotation;
    bool flipped = false;
    bool valid = false;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const float4x4& m);
};

// False when [3][3] is within 2^-23 of 0 or the upper-left 3x3 (without the perspective part) is
// singular; the parts are then unspecified.
bool decomposeMatrix(const float4x4& m, DecomposedTransform& out);
// The inverse of decomposeMatrix (of its result divided by [3][3]): S × K × R × T × P with row
// vectors, P carrying the perspective column.
float4x4 composeMatrix(const DecomposedTransform& parts);

// Per part, previous + (current - previous) × t when its switch is set, else current's. The
// rotation takes the shorter way (current negated when the dot product is not positive), spherical
// when `slerp`, else linear, and is normalised. The result is valid and not flipped.
DecomposedTransform interpolateDecomposed(const DecomposedTransform& previous, const DecomposedTransform& current,
                                          float t, bool translation, bool rotation, bool scale, bool skew,
                                          bool perspective, bool slerp);

} // namespace Lumo
