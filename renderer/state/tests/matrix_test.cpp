/*
 * Feeds hand-built matrices to the matrix helpers and checks the results against values worked out
 * by hand or by a round trip. Vectors are rows here, so in a product the left factor acts first
 * and a translation sits in row 3. The split and decomposition tests take a product apart,
 * multiply the parts back together and compare element by element. Degenerate input, such as NaN,
 * a zero row or a vanishing w, has its own cases that pin down the fallback. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumo/matrix.h"

namespace {

using namespace Lumo;

void expectNear(const float4x4& a, const float4x4& b, float tolerance, const char* what) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << what << " [" << i << "][" << j << "]";
    }
}

float4x4 from3x3(const float3x3& r) {
    float4x4 m = identityMatrix();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m[i][j] = r[i][j];
    }
    return m;
}

// A rigid view: rotation about Y then X, then a translation.
float4x4 viewMatrix() {
    const float4x4 rotation = multiply(from3x3(rotationMatrixY(0.7f)), from3x3(rotationMatrixX(-0.3f)));
    return multiply(rotation, translationMatrix({12.0f, -3.5f, -40.0f}));
}

// A right-handed perspective for row vectors: w = -z.
float4x4 perspectiveMatrix(float fovY, float aspect, float nearZ, float farZ) {
    const float sy = 1.0f / std::tan(fovY / 2.0f);
    float4x4 p;
    p[0][0] = sy / aspect;
    p[1][1] = sy;
    // Depth runs from -1 at the near plane to 1 at the far one. With near 1 and far 500 this entry
    // is about -1.004 and p[3][2] about -2.004, so a point at z = -1 gets 1.004 - 2.004 = -1 over
    // w = 1. The entries not set here rely on a default-made float4x4 being zero.
    p[2][2] = (farZ + nearZ) / (nearZ - farZ);
    p[2][3] = -1.0f;
    p[3][2] = 2.0f * farZ * nearZ / (nearZ - farZ);
    return p;
}

TEST(MatrixSplit, ViewTimesPerspectiveSplitsBackIntoItsFactors) {
    const float4x4 view = viewMatrix();
    const float4x4 projection = perspectiveMatrix(1.0f, 4.0f / 3.0f, 1.0f, 500.0f);
    const float4x4 combined = multiply(view, projection);
    float4x4 v, p;
    splitViewProjection(combined, v, p);
    expectNear(multiply(v, p), combined, 1e-5f * 500.0f, "V x P");
    expectNear(v, view, 1e-5f, "V");
    EXPECT_NEAR(p[1][1], projection[1][1], 1e-5f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][3], 0.0f);
}

TEST(MatrixSplit, NaNFallsBackToIdentityViewAndTheMatrixItself) {
    float4x4 combined = multiply(viewMatrix(), perspectiveMatrix(1.0f, 1.0f, 1.0f, 100.0f));
    // With column 0 zero there is no x axis left to recover, so the split gives the identity as
    // the view and its input as the projection, which keeps V x P equal to the input.
    for (int i = 0; i < 4; i++) combined[i][0] = 0.0f;
    float4x4 v, p;
    splitViewProjection(combined, v, p);
    EXPECT_EQ(v, identityMatrix());
    EXPECT_EQ(p, combined);

    float4x4 nanMatrix = identityMatrix();
    nanMatrix[3][2] = std::numeric_limits<float>::quiet_NaN();
    splitViewProjection(nanMatrix, v, p);
    EXPECT_EQ(v, identityMatrix());
    // NaN is unequal to itself, so the matrix can't be compared whole as above; the one poisoned
    // element is looked at instead.
    EXPECT_TRUE(std::isnan(p[3][2]));
}

TEST(MatrixTests, CombinedViewProjectionTable) {
    struct Case {
        float w;
        bool combined;
    } cases[] = {{0.0f, false}, {1.0f, false}, {1e-7f, false}, {1.0f - 1e-7f, false}, {0.5f, true}, {-2.0f, true}};
    // Only w changes from case to case. 1 - 1e-7 is still a float distinct from 1, so the check
    // needs a tolerance around both 0 and 1: an exact comparison would call the two near misses
    // combined.
    for (const Case& c : cases) {
        float4x4 m = identityMatrix();
        m[3][3] = c.w;
        EXPECT_EQ(isCombinedViewProjection(m), c.combined) << c.w;
    }
}

TEST(MatrixTests, AffineAndIdentityAreExact) {
    float4x4 m = identityMatrix();
    EXPECT_TRUE(isIdentityMatrix(m));
    EXPECT_TRUE(isAffineMatrix(m));
    m[3][0] = 5.0f;
    EXPECT_FALSE(isIdentityMatrix(m));
    EXPECT_TRUE(isAffineMatrix(m));
    // The test on the last column is exact: even 1e-30 there makes the matrix non-affine, while
    // the 5 in row 3 did not.
    m[1][3] = 1e-30f;
    EXPECT_FALSE(isAffineMatrix(m));
    m[1][3] = 0.0f;
    m[3][3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(isAffineMatrix(m));
}

TEST(MatrixTests, SmallHelpers) {
    const float3x3 rows = upperLeft3x3(translationMatrix({1, 2, 3}));
    EXPECT_EQ(rows, identityMatrix3x3());
    EXPECT_EQ(trace3x3(rows), 3.0f);

    float3x3 scaled;
    scaled[0][0] = 3.0f, scaled[0][1] = 4.0f;
    scaled[1][2] = -2.0f;
    const float3x3 normalRows = normalizeRows3x3(scaled);
    EXPECT_FLOAT_EQ(normalRows[0][0], 0.6f);
    EXPECT_FLOAT_EQ(normalRows[0][1], 0.8f);
    EXPECT_EQ(normalRows[1][2], -1.0f);
    EXPECT_EQ(normalRows[2][0], 0.0f); // the zero row stays zero, not NaN
    EXPECT_EQ(normalRows[0][3], 0.0f);

    const float3x3 y = rotationMatrixY(0.5f);
    EXPECT_FLOAT_EQ(y[0][2], std::sin(0.5f));
    EXPECT_FLOAT_EQ(y[2][0], -std::sin(0.5f));
    const float3x3 x = rotationMatrixX(0.5f);
    EXPECT_FLOAT_EQ(x[1][2], -std::sin(0.5f));
    EXPECT_FLOAT_EQ(x[2][1], std::sin(0.5f));

    float4x4 a = identityMatrix(), b = identityMatrix();
    b[0][1] = 2.0f, b[3][3] = -1.0f;
    // Absolute differences are summed: |0 - 2| + |1 - (-1)| = 4. The blend goes from the first
    // matrix to the second, so 0.25 gives 1 + 0.25 * (-2) = 0.5 in the corner.
    EXPECT_EQ(matrixDifference(a, b), 4.0f);
    EXPECT_EQ(lerpMatrix(a, b, 0.25f)[0][1], 0.5f);
    EXPECT_EQ(lerpMatrix(a, b, 0.25f)[3][3], 0.5f);
}

TEST(MatrixTests, InterpolateRowsBlendsOnlyTheChosenParts) {
    float4x4 previous, current;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) previous[i][j] = 0.0f, current[i][j] = 8.0f;
    }
    struct Case {
        bool translation, linear, perspective;
    } cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    for (const Case& c : cases) {
        float4x4 out;
        interpolateMatrixRows(out, previous, current, c.translation, c.linear, c.perspective, 0.25f);
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                // Column 3 is tested first, so [3][3] belongs to the perspective part and
                // translation covers just the first three entries of row 3. A blended entry is 0 +
                // 0.25 * 8 = 2; one that is switched off takes the current 8, not the previous 0.
                const bool blended = (j == 3) ? c.perspective : (i == 3 ? c.translation : c.linear);
                EXPECT_EQ(out[i][j], blended ? 2.0f : 8.0f) << i << "," << j;
            }
        }
    }
}

TEST(MatrixTests, CameraValuesKeepTheirFloors) {
    const float4x4 p = perspectiveMatrix(1.2f, 1.0f, 2.0f, 300.0f);
    EXPECT_NEAR(projectionFieldOfView(p), 1.2f, 1e-5f);
    EXPECT_GT(projectionNearPlane(p), 1e-5f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    float4x4 zero;
    float4x4 poisoned = p;
    poisoned[2][2] = nan, poisoned[1][1] = nan;
    float4x4 inverted = p;
    inverted[2][3] = 5.0f; // a field of view below zero
    // The comparisons rule out NaN results too, since NaN >= x is false: a floor that let NaN
    // through would fail on the poisoned matrix.
    for (const float4x4* m : {&zero, &poisoned, &inverted}) {
        EXPECT_GE(projectionNearPlane(*m), 1e-5f);
        EXPECT_GE(projectionFarPlane(*m), 1e-4f);
        EXPECT_GE(projectionFieldOfView(*m), 0.01f);
    }
}

TEST(MatrixTests, RandomSequenceFromZero) {
    uint32_t state = 0;
    const float first = nextRandomFloat(state);
    EXPECT_EQ(state, 1013904223u);
    // The value is the low 24 bits of the new state over 2^24. Those bits fit a float exactly, so
    // the largest result is 16777215 / 16777216 and 1.0 is never reached.
    EXPECT_EQ(first, static_cast<float>(1013904223u & 0xFFFFFF) / 16777216.0f);
    for (int i = 0; i < 1000; i++) {
        const float value = nextRandomFloat(state);
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
    }
}

TEST(MatrixTests, LineIntersection) {
    const float2 hit = lineIntersection2D({0, 0}, {2, 2}, {0, 2}, {2, 0});
    EXPECT_FLOAT_EQ(hit.x, 1.0f);
    EXPECT_FLOAT_EQ(hit.y, 1.0f);
    const float2 parallel = lineIntersection2D({0, 0}, {1, 0}, {0, 1}, {1, 1});
    EXPECT_EQ(parallel, (float2{0, 0}));
}

float4x4 trsMatrix(float3 scale, float angleY, float angleX, float3 translation) {
    float4x4 s = identityMatrix();
    s[0][0] = scale.x, s[1][1] = scale.y, s[2][2] = scale.z;
    const float4x4 r = multiply(from3x3(rotationMatrixY(angleY)), from3x3(rotationMatrixX(angleX)));
    // Scale comes first and translation last, so row 3 holds the translation unscaled and
    // unrotated.
    return multiply(multiply(s, r), translationMatrix(translation));
}

TEST(MatrixDecomposition, TrsRoundTrips) {
    const float4x4 cases[] = {
        trsMatrix({2.0f, 0.5f, 3.0f}, 0.8f, -0.4f, {10.0f, -20.0f, 5.0f}),
        trsMatrix({1.0f, 1.0f, 1.0f}, 3.0f, 0.0f, {0.0f, 0.0f, 0.0f}),  // a rotation near pi: trace below 0
        trsMatrix({-1.5f, 2.0f, 2.0f}, 0.3f, 1.2f, {1.0f, 2.0f, 3.0f}), // mirrored
    };
    for (const float4x4& m : cases) {
        const DecomposedTransform parts(m);
        ASSERT_TRUE(parts.valid);
        EXPECT_EQ(parts.perspective, (float4{0, 0, 0, 1}));
        EXPECT_FLOAT_EQ(parts.translation.x, m[3][0]);
        expectNear(composeMatrix(parts), m, 1e-5f, "compose(decompose(M))");
    }
    EXPECT_TRUE(DecomposedTransform(cases[2]).flipped);
    EXPECT_FALSE(DecomposedTransform(cases[0]).flipped);
    EXPECT_NEAR(DecomposedTransform(cases[0]).scale.z, 3.0f, 1e-5f);
}

TEST(MatrixDecomposition, SkewAndPerspectiveRoundTrip) {
    float4x4 m = trsMatrix({2.0f, 1.0f, 1.5f}, 0.5f, 0.2f, {3.0f, 4.0f, 5.0f});
    m[1][0] += 0.3f; // shear
    m[0][3] = 0.01f, m[2][3] = -0.02f, m[3][3] = 2.0f;
    DecomposedTransform parts;
    ASSERT_TRUE(decomposeMatrix(m, parts));
    float4x4 normalisedM = m;
    for (int i = 0; i < 4; i++) {
        // Decomposing divides by [3][3], so the round trip returns M / 2: the translation 3 comes
        // back as 1.5 and the 0.01 in column 3 as 0.005.
        for (int j = 0; j < 4; j++) normalisedM[i][j] /= 2.0f;
    }
    expectNear(composeMatrix(parts), normalisedM, 1e-5f, "with skew and perspective");
}

TEST(MatrixDecomposition, DegenerateMatricesFail) {
    float4x4 noW = identityMatrix();
    noW[3][3] = 1e-8f;
    float4x4 singular = identityMatrix();
    singular[2][2] = 0.0f;
    float4x4 nan = identityMatrix();
    nan[0][0] = std::numeric_limits<float>::quiet_NaN();
    // The three fail for different reasons: a w too small to divide by, a zero scale that leaves
    // no inverse, and a NaN. The bool result and the constructor's valid flag must agree.
    for (const float4x4* m : {&noW, &singular, &nan}) {
        DecomposedTransform parts;
        EXPECT_FALSE(decomposeMatrix(*m, parts));
        EXPECT_FALSE(DecomposedTransform(*m).valid);
    }
}

TEST(MatrixDecomposition, InterpolationTakesTheShorterWayAndHonoursSwitches) {
    const DecomposedTransform a(trsMatrix({1, 1, 1}, 0.0f, 0.0f, {0, 0, 0}));
    const DecomposedTransform b(trsMatrix({3, 3, 3}, 1.0f, 0.0f, {8, 0, 0}));
    for (bool slerp : {false, true}) {
        const DecomposedTransform half = interpolateDecomposed(a, b, 0.5f, true, true, false, false, false, slerp);
        EXPECT_TRUE(half.valid);
        EXPECT_FLOAT_EQ(half.translation.x, 4.0f);
        EXPECT_FLOAT_EQ(half.scale.x, 3.0f); // scale switch off: current's
        const DecomposedTransform expected(trsMatrix({1, 1, 1}, 0.5f, 0.0f, {0, 0, 0}));
        // Halfway from 0 to 1 radian is 0.5. A quaternion and its negation are the same rotation,
        // so signs are dropped before comparing.
        EXPECT_NEAR(std::fabs(half.rotation.y), std::fabs(expected.rotation.y), slerp ? 1e-5f : 1e-2f);
    }
    // The same rotation with a negated quaternion is no rotation at all.
    DecomposedTransform negated = a;
    negated.rotation = {-a.rotation.x, -a.rotation.y, -a.rotation.z, -a.rotation.w};
    const DecomposedTransform mid = interpolateDecomposed(a, negated, 0.5f, false, true, false, false, false, true);
    // Blending w = 1 with w = -1 directly at one half would give 0; flipping one sign first keeps
    // it at 1.
    EXPECT_NEAR(std::fabs(mid.rotation.w), 1.0f, 1e-6f);
}

} // namespace
