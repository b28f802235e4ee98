/*
 * Matrix arithmetic for 4x4 and 3x3 transforms in row-vector form: translation sits in row 3 and
 * multiply(a, b) applies a before b. To blend two transforms, decomposeMatrix splits each into
 * perspective, translation, rotation, skew and scale, interpolateDecomposed mixes the parts, and
 * composeMatrix multiplies them back together. The split and the rebuild have to agree on the
 * order of the factors and on where each skew term is stored. Other functions build, compare,
 * invert or measure single matrices, and several return a fallback for degenerate input instead of
 * reporting an error.
 */
#include "lumo/matrix.h"

#include <algorithm>
#include <cmath>

namespace Lumo {

namespace {

constexpr float epsilon23 = 1.1920929e-7f; // 2^-23

float4x4 makeIdentity() {
    // Just the diagonal is written, so the result relies on a new float4x4 starting out as zeros.
    float4x4 m;
    for (int i = 0; i < 4; i++) m[i][i] = 1.0f;
    return m;
}

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

struct Vec3 {
    float x, y, z;
};

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 scaledBy(const Vec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

// t is not clamped: values outside 0 to 1 extrapolate past a or b.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
float4 lerp(const float4& a, const float4& b, float t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), lerp(a.w, b.w, t)};
}

// Expands along row 0 and reads the upper-left 3x3 alone; translation and column 3 have no effect.
float determinant3(const float4x4& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Inverse of an affine 4x4 (column 3 = (0, 0, 0, 1)) whose 3x3 determinant is det.
float4x4 inverseAffine(const float4x4& m, float det) {
    float4x4 inv;
    // The caller must have ruled out a zero det. The nine terms below are the transposed cofactors
    // times 1 / det.
    const float d = 1.0f / det;
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * d;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * d;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * d;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * d;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * d;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * d;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * d;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * d;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * d;
    for (int j = 0; j < 3; j++) {
        // The inverse translation is the negated old one sent through the inverted 3x3, so that
        // block must be complete first. With an x scale of 2 and an x translation of 6, inv[0][0]
        // is 0.5 and inv[3][0] is -3.
        inv[3][j] = -(m[3][0] * inv[0][j] + m[3][1] * inv[1][j] + m[3][2] * inv[2][j]);
    }
    inv[3][3] = 1.0f;
    return inv;
}

// The rotation matrix (row vectors) of a unit quaternion.
float4x4 quaternionMatrix(const float4& q) {
    // A non-unit q would add scale to the result. A quarter turn about z, q = (0, 0, 0.707,
    // 0.707), gives row 0 = (0, 1, 0) and row 1 = (-1, 0, 0).
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    float4x4 r = makeIdentity();
    r[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r[0][1] = 2.0f * (x * y + z * w);
    r[0][2] = 2.0f * (x * z - y * w);
    r[1][0] = 2.0f * (x * y - z * w);
    r[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r[1][2] = 2.0f * (y * z + x * w);
    r[2][0] = 2.0f * (x * z + y * w);
    r[2][1] = 2.0f * (y * z - x * w);
    r[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

// The inverse of quaternionMatrix for the orthonormal rows r0, r1, r2.
float4 matrixQuaternion(const Vec3& r0, const Vec3& r1, const Vec3& r2) {
    // c[i][j] is the column-vector form: the transpose of the rows.
    const float c00 = r0.x, c01 = r1.x, c02 = r2.x;
    const float c10 = r0.y, c11 = r1.y, c12 = r2.y;
    const float c20 = r0.z, c21 = r1.z, c22 = r2.z;
    const float trace = c00 + c11 + c22;
    float4 q;
    // Each branch divides by a component known to be well away from zero: w when the trace is
    // positive, otherwise the one belonging to the largest diagonal entry. The identity has trace
    // 3, so s = 0.25 and w = 0.25 / 0.25 = 1.
    if (trace > 0.0f) {
        const float s = 0.5f / std::sqrt(trace + 1.0f);
        q = {(c21 - c12) * s, (c02 - c20) * s, (c10 - c01) * s, 0.25f / s};
    } else if (c00 > c11 && c00 > c22) {
        // A half turn about x has the diagonal (1, -1, -1): s = 2 * sqrt(4) = 4 and x = 1. The max
        // keeps rounding error from putting a negative number under the root.
        const float s = 2.0f * std::sqrt(std::max(1.0f + c00 - c11 - c22, 0.0f));
        q = {0.25f * s, (c01 + c10) / s, (c02 + c20) / s, (c21 - c12) / s};
    } else if (c11 > c22) {
        const float s = 2.0f * std::sqrt(std::max(1.0f + c11 - c00 - c22, 0.0f));
        q = {(c01 + c10) / s, 0.25f * s, (c12 + c21) / s, (c02 - c20) / s};
    } else {
        const float s = 2.0f * std::sqrt(std::max(1.0f + c22 - c00 - c11, 0.0f));
        q = {(c02 + c20) / s, (c12 + c21) / s, 0.25f * s, (c10 - c01) / s};
    }
    return q;
}

float4 normalized(const float4& q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that a NaN length also ends in the identity rotation.
    if (!(len > 0.0f)) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

} // namespace

float4x4 multiply(const float4x4& a, const float4x4& b) {
    // Collected in a separate matrix, so a caller may assign the result to a variable that is also
    // an operand.
    float4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) sum += a[i][k] * b[k][j];
            r[i][j] = sum;
        }
    }
    return r;
}

const float4x4& identityMatrix() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const float4x4 identity = makeIdentity();
    return identity;
}

const float3x3& identityMatrix3x3() {
    static const float3x3 identity = [] {
        float3x3 m;
        for (int i = 0; i < 3; i++) m[i][i] = 1.0f;
        return m;
    }();
    return identity;
}

// Factors m into view * projection, taking the projection's column 3 to be (0, 0, -1, 0). Under
// that form the product's column 3 is the negated view column 2, which gives the view's depth axis
// directly; the other terms are solved from it.
void splitViewProjection(const float4x4& m, float4x4& view, float4x4& projection) {
    // The outputs are overwritten before m is read, so neither of them may be the same object as
    // m.
    view = identityMatrix();
    projection = identityMatrix();
    projection[2][3] = -1.0f;
    projection[3][3] = 0.0f;
    for (int i = 0; i < 4; i++) view[i][2] = -m[i][3];

    // Picks the row with the largest depth-axis entry as the divisor for projection[2][2]. With
    // m's column 3 starting (0, 0.6, -0.8), k ends at 2, which avoids dividing by the zero in row
    // 0.
    int k = 0;
    for (int i = 1; i < 3; i++) {
        if (std::fabs(m[i][3]) > std::fabs(m[k][3])) k = i;
    }
    projection[2][2] = m[k][2] / view[k][2];
    projection[3][2] = m[3][2] - projection[2][2] * view[3][2];

    // The view's first two columns should have unit length over rows 0 to 2, so whatever length
    // m's columns have there is the projection's x and y scale. The translation row is divided by
    // the same factor.
    const float sx = length3(m[0][0], m[1][0], m[2][0]);
    const float sy = length3(m[0][1], m[1][1], m[2][1]);
    projection[0][0] = sx;
    projection[1][1] = sy;
    for (int i = 0; i < 4; i++) {
        view[i][0] = m[i][0] / sx;
        view[i][1] = m[i][1] / sy;
    }

    // A column of zeros gives 0 / 0 above. The fallback puts all of m in the projection beside an
    // identity view, so their product is still m.
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            if (std::isnan(view[i][j]) || std::isnan(projection[i][j])) {
                view = identityMatrix();
                projection = m;
                return;
            }
        }
    }
}

float4x4 translationMatrix(const float3& t) {
    float4x4 m = identityMatrix();
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    return m;
}

// The signs here and in rotationMatrixX are the transpose of what quaternionMatrix gives for the
// same axis and angle, so combining the two kinds needs one of them transposed or its angle
// negated.
float3x3 rotationMatrixY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    float3x3 m;
    m[0][0] = c, m[0][2] = s;
    m[1][1] = 1.0f;
    m[2][0] = -s, m[2][2] = c;
    return m;
}

float3x3 rotationMatrixX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    float3x3 m;
    m[0][0] = 1.0f;
    m[1][1] = c, m[1][2] = -s;
    m[2][1] = s, m[2][2] = c;
    return m;
}

float3x3 upperLeft3x3(const float4x4& m) {
    float3x3 r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) r[i][j] = m[i][j];
    }
    return r;
}

float3x3 normalizeRows3x3(const float3x3& m) {
    float3x3 r = m;
    for (int i = 0; i < 3; i++) {
        const float len = length3(m[i][0], m[i][1], m[i][2]);
        // A zero row has no direction and is left as it is, which avoids a division by zero.
        if (len > 0.0f) {
            for (int j = 0; j < 3; j++) r[i][j] = m[i][j] / len;
        }
    }
    return r;
}

// For a pure rotation this equals 1 + 2 * cos(angle), so 3 means no rotation and -1 a half turn.
float trace3x3(const float3x3& m) { return m[0][0] + m[1][1] + m[2][2]; }

// Sums the absolute differences of the 16 elements. One NaN element makes the sum NaN, and then
// any threshold comparison with < or > is false.
float matrixDifference(const float4x4& a, const float4x4& b) {
    float sum = 0.0f;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) sum += std::fabs(a[i][j] - b[i][j]);
    }
    return sum;
}

bool isAffineMatrix(const float4x4& m) {
    // The comparisons are exact: a product whose column 3 is off by rounding does not count as
    // affine.
    return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
}

bool isIdentityMatrix(const float4x4& m) { return m == identityMatrix(); }

bool isCombinedViewProjection(const float4x4& m) {
    // An affine matrix has 1 in this corner and a plain perspective projection has 0. A product of
    // the two usually has another value: a view translated by -5 in z, times a projection with -1
    // at [2][3], gives 5.
    return std::fabs(m[3][3]) >= 1e-6f && std::fabs(1.0f - m[3][3]) >= 1e-6f;
}

float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t) {
    float4x4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) r[i][j] = lerp(a[i][j], b[i][j], t);
    }
    return r;
}

void interpolateMatrixRows(float4x4& out, const float4x4& previous, const float4x4& current, bool translation,
                           bool linear, bool perspective, float t) {
    // Elements outside the selected groups keep current's values. The three groups, 9 + 3 + 4
    // elements, cover the matrix without overlap. Since out is written first, it must not be the
    // same object as previous.
    out = current;
    if (linear) {
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) out[i][j] = lerp(previous[i][j], current[i][j], t);
        }
    }
    if (translation) {
        for (int j = 0; j < 3; j++) out[3][j] = lerp(previous[3][j], current[3][j], t);
    }
    if (perspective) {
        for (int i = 0; i < 4; i++) out[i][3] = lerp(previous[i][3], current[i][3], t);
    }
}

// Solves clip z = -w for the distance, as projectionFarPlane does for z = w. With p[2][2] = -2,
// p[3][2] = -3, p[2][3] = -1 and p[3][3] = 0, near is -3 / -3 = 1 and far is -3 / -1 = 3. fmax
// also replaces a NaN from 0 / 0 by the lower bound.
float projectionNearPlane(const float4x4& p) { return std::fmax((p[3][2] + p[3][3]) / (p[2][2] + p[2][3]), 1e-5f); }

float projectionFarPlane(const float4x4& p) { return std::fmax((p[3][2] - p[3][3]) / (p[2][2] - p[2][3]), 1e-4f); }

// The full vertical angle in radians: p[1][1] = 1 with p[2][3] = -1 gives 2 * atan(1), a right
// angle.
float projectionFieldOfView(const float4x4& p) { return std::fmax(2.0f * std::atan(-p[2][3] / p[1][1]), 0.01f); }

float nextRandomFloat(uint32_t& state) {
    // A linear congruential step that relies on unsigned wraparound at 2^32. The caller owns the
    // state, and equal states replay equal sequences.
    state = state * 1664525u + 1013904223u;
    // 24 bits fit a float exactly, so the result lies in [0, 1) and cannot round up to 1. From
    // state 0 the new state is 1013904223, its low 24 bits are 7271263, and the result is about
    // 0.433.
    return static_cast<float>(state & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

float2 lineIntersection2D(const float2& a, const float2& b, const float2& c, const float2& d) {
    const float rx = b.x - a.x, ry = b.y - a.y;
    const float sx = d.x - c.x, sy = d.y - c.y;
    const float denominator = rx * sy - ry * sx;
    // Parallel lines, or a segment of zero length, have no single crossing point; a is returned in
    // its place.
    if (denominator == 0.0f || !std::isfinite(denominator)) {
        return a;
    }
    // u is not limited to 0..1, so the crossing may lie beyond either segment. For a = (0, 0), b =
    // (2, 0), c = (1, -1), d = (1, 1) the denominator is 4, u = 2 / 4 and the result is (1, 0).
    const float u = ((c.x - a.x) * sy - (c.y - a.y) * sx) / denominator;
    return {a.x + rx * u, a.y + ry * u};
}

// decomposeMatrix does not set valid itself; code that calls it directly has to use the returned
// bool.
DecomposedTransform::DecomposedTransform(const float4x4& m) { valid = decomposeMatrix(m, *this); }

bool decomposeMatrix(const float4x4& source, DecomposedTransform& out) {
    // This check and the determinant check both come before any write to out, so a failed call
    // leaves out untouched. The negated form rejects NaN as well.
    if (!(std::fabs(source[3][3]) >= epsilon23)) {
        return false;
    }
    float4x4 m = source;
    const float w = m[3][3];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) m[i][j] /= w;
    }

    float4x4 affine = m;
    for (int i = 0; i < 3; i++) affine[i][3] = 0.0f;
    affine[3][3] = 1.0f;
    const float det = determinant3(affine);
    // Rejects matrices that flatten space, so the row lengths divided by below are not zero. The
    // limit applies to the product of the scales: a uniform scale of 0.004 gives 6.4e-8 and fails,
    // 0.005 gives 1.25e-7 and passes.
    if (!(std::fabs(det) >= epsilon23)) {
        return false;
    }

    if (std::fabs(m[0][3]) >= epsilon23 || std::fabs(m[1][3]) >= epsilon23 || std::fabs(m[2][3]) >= epsilon23) {
        // m's column 3 = affine × p, so p = affine⁻¹ × column 3.
        const float4x4 inv = inverseAffine(affine, det);
        const float rhs[4] = {m[0][3], m[1][3], m[2][3], m[3][3]};
        float p[4];
        for (int i = 0; i < 4; i++) {
            p[i] = inv[i][0] * rhs[0] + inv[i][1] * rhs[1] + inv[i][2] * rhs[2] + inv[i][3] * rhs[3];
        }
        out.perspective = {p[0], p[1], p[2], p[3]};
    } else {
        out.perspective = {0.0f, 0.0f, 0.0f, 1.0f};
    }

    out.translation = {m[3][0], m[3][1], m[3][2], 0.0f};

    Vec3 row0{m[0][0], m[0][1], m[0][2]};
    Vec3 row1{m[1][0], m[1][1], m[1][2]};
    Vec3 row2{m[2][0], m[2][1], m[2][2]};

    // Gram-Schmidt: each row loses its part along the earlier rows, and that part becomes the
    // skew. Rows (2, 0, 0) and (3, 4, 0) give sx = 2, skewXY = 3, sy = 4. Dividing the skew by sy
    // leaves 0.75, because composeMatrix applies scale outside skew: 4 * (0.75 * row0 + row1) is
    // (3, 4, 0) again.
    float sx = length(row0);
    row0 = scaledBy(row0, 1.0f / sx);
    float skewXY = dot(row0, row1);
    row1 = minus(row1, scaledBy(row0, skewXY));
    float sy = length(row1);
    row1 = scaledBy(row1, 1.0f / sy);
    skewXY /= sy;
    float skewXZ = dot(row0, row2);
    row2 = minus(row2, scaledBy(row0, skewXZ));
    float skewYZ = dot(row1, row2);
    row2 = minus(row2, scaledBy(row1, skewYZ));
    float sz = length(row2);
    row2 = scaledBy(row2, 1.0f / sz);
    skewXZ /= sz;
    skewYZ /= sz;

    // A quaternion cannot hold a mirror. Negating all three axes turns a left-handed set into a
    // right-handed one, and the negated scales cancel that out; the skews stay correct because
    // both rows they link change sign. A mirror in x alone becomes scale (-1, -1, -1) with a half
    // turn about x.
    out.flipped = dot(row0, cross(row1, row2)) < 0.0f;
    if (out.flipped) {
        sx = -sx, sy = -sy, sz = -sz;
        row0 = scaledBy(row0, -1.0f);
        row1 = scaledBy(row1, -1.0f);
        row2 = scaledBy(row2, -1.0f);
    }
    out.scale = {sx, sy, sz, 0.0f};
    // Stored in the order yz, xz, xy, which composeMatrix relies on when it puts z at [1][0], y at
    // [2][0] and x at [2][1].
    out.skew = {skewYZ, skewXZ, skewXY, 0.0f};
    out.rotation = normalized(matrixQuaternion(row0, row1, row2));
    return true;
}

float4x4 composeMatrix(const DecomposedTransform& parts) {
    // Works from the last factor to the first: each multiply puts its factor on the left, so a
    // point meets scale, skew, rotation, translation and then perspective. For parts from
    // decomposeMatrix this rebuilds the source divided by its [3][3].
    float4x4 m = identityMatrix();
    m[0][3] = parts.perspective.x;
    m[1][3] = parts.perspective.y;
    m[2][3] = parts.perspective.z;
    m[3][3] = parts.perspective.w;

    m = multiply(translationMatrix({parts.translation.x, parts.translation.y, parts.translation.z}), m);
    m = multiply(quaternionMatrix(parts.rotation), m);

    float4x4 skew = identityMatrix();
    skew[1][0] = parts.skew.z;
    skew[2][0] = parts.skew.y;
    skew[2][1] = parts.skew.x;
    m = multiply(skew, m);

    float4x4 scale = identityMatrix();
    scale[0][0] = parts.scale.x;
    scale[1][1] = parts.scale.y;
    scale[2][2] = parts.scale.z;
    return multiply(scale, m);
}

DecomposedTransform interpolateDecomposed(const DecomposedTransform& previous, const DecomposedTransform& current,
                                          float t, bool translation, bool rotation, bool scale, bool skew,
                                          bool perspective, bool slerp) {
    DecomposedTransform out;
    // A part whose flag is off jumps to current's value and does not stay at previous's.
    out.translation = translation ? lerp(previous.translation, current.translation, t) : current.translation;
    out.scale = scale ? lerp(previous.scale, current.scale, t) : current.scale;
    out.skew = skew ? lerp(previous.skew, current.skew, t) : current.skew;
    out.perspective = perspective ? lerp(previous.perspective, current.perspective, t) : current.perspective;

    if (rotation) {
        const float4& a = previous.rotation;
        float4 b = current.rotation;
        float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        // q and -q are the same rotation. Flipping one when the dot product is not positive makes
        // the blend follow the shorter arc.
        if (!(cosine > 0.0f)) {
            b = {-b.x, -b.y, -b.z, -b.w};
            cosine = -cosine;
        }
        float wa = 1.0f - t, wb = t;
        // Below about 0.03 radians the sine is too close to zero to divide by, and linear weights
        // are nearly the same there. For perpendicular quaternions at t = 0.5 both weights are sin
        // 45° / sin 90° = 0.707.
        if (slerp && cosine < 0.9995f) {
            const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
            const float sine = std::sin(angle);
            wa = std::sin((1.0f - t) * angle) / sine;
            wb = std::sin(t * angle) / sine;
        }
        out.rotation = normalized({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
    } else {
        out.rotation = current.rotation;
    }
    out.flipped = false;
    // Set without looking at the inputs' own valid flags, so the caller has to check those first.
    out.valid = true;
    return out;
}

// Gauss-Jordan with partial pivoting.
float4x4 inverseMatrix(const float4x4& m) {
    // Holds m on the left and the identity on the right; the row steps that turn the left half
    // into the identity turn the right half into the inverse.
    float a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r][c];
            a[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        // A singular matrix yields the identity, which the caller cannot tell from a real inverse
        // of the identity.
        if (std::fabs(a[pivot][c]) < 1e-12f) return identityMatrix();
        if (pivot != c) {
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        }
        const float scale = 1.0f / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            // Copied first because the loop below overwrites a[r][c] itself.
            const float f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    float4x4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[r][c] = a[r][c + 4];
    }
    return out;
}

} // namespace Lumo
