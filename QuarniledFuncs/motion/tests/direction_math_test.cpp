// The direction routines with the console library's arc cosine standing in as the host's: moving
// onto a plane, the rotation between two unit vectors and Rodrigues' formula, heading and
// elevation about an axis, and the look-at frame with its fallbacks.

#include "game_functions.h"
#include "harness/fakes.h"
#include "dynamics_test.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using dynamics_test::Vec;

// Guest addresses of the operands and results. A vector takes 12 bytes and has a 16-byte slot; the
// rotation at r_at fills all 16 bytes, the angle first and the axis behind it.
constexpr std::uint32_t a_at = 0x80420000u, b_at = 0x80420010u, n_at = 0x80420020u, out_at = 0x80420030u,
                        r_at = 0x80420040u, p_at = 0x80420060u, t_at = 0x80420070u, x_at = 0x80420080u,
                        f_at = 0x80420090u, u_at = 0x804200A0u;
constexpr std::uint32_t node = 0x80421000u, transform = 0x80421100u;
// The float nearest to pi, which is also what the double acos(-1) becomes when narrowed. The
// half-turn checks compare with it exactly, so a differently rounded constant would fail them.
constexpr float pi = 3.14159274f;

class DirectionMath : public dynamics_test::MotionTest {
protected:
    float angle() const { return quarn::load_f32(rdram, r_at); }
    Vec axis() const { return get(r_at + 4); }
    // Writes both operands first, so no test depends on what an earlier call left there, and
    // checks that the routine returns its output pointer. The result is then read through angle()
    // and axis().
    void rotation(const Vec& a, const Vec& b) {
        put(a_at, a);
        put(b_at, b);
        EXPECT_EQ(call(func_80072AC4, {.a0 = r_at, .a1 = a_at, .a2 = b_at}).v0_u32(), r_at);
    }
    // Passes all three vectors by guest address; the angle from a to b comes back as a float in
    // f0, signed by the turn about n.
    float heading(const Vec& a, const Vec& b, const Vec& n) {
        put(a_at, a);
        put(b_at, b);
        put(n_at, n);
        return call(func_8006ED00, {.a0 = a_at, .a1 = b_at, .a2 = n_at}).f0;
    }
    float pitch(const Vec& a, const Vec& b, const Vec& n) {
        put(a_at, a);
        put(b_at, b);
        put(n_at, n);
        return call(func_8006F088, {.a0 = a_at, .a1 = b_at, .a2 = n_at}).f0;
    }
    // A node whose global rotation rows are the given ones.
    void node_rows(const Vec& r0, const Vec& r1, const Vec& r2) {
        quarn::store_u32(rdram, node + 0x24, transform);
        put(transform + 0x10, r0);
        put(transform + 0x1C, r1);
        put(transform + 0x28, r2);
    }
    // The last three pointers go on the stack because only four arguments fit in registers. u_at
    // is both input and output: the call replaces the up reference with the frame's U, so it has
    // to be written again before every call.
    void look_at(const Vec& p, const Vec& t, const Vec& up) {
        put(p_at, p);
        put(t_at, t);
        put(u_at, up);
        call(func_80071BB8, {.a0 = 0, .a1 = node, .a2 = p_at, .a3 = t_at, .stack = {x_at, f_at, u_at}});
    }

    // Takes and returns a double in the floating-point registers, as the guest routine's callers
    // expect. Being a fixture member, it is in place before any test body runs.
    harness::FakeFunction arc_cosine_{0x80015958u,
                                      [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
};

void expect_near(const Vec& got, const Vec& want, float tolerance = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST_F(DirectionMath, MovingOntoAPlane) {
    put(a_at, {1, 2, 3});
    put(n_at, {0, 0, 1});
    // The direction of travel equals the normal here, so the point drops straight onto the plane:
    // (1, 2, 3) loses its 3 along z.
    call(func_80072990, {.a0 = out_at, .a1 = a_at, .a2 = n_at, .a3 = n_at});
    EXPECT_EQ(get(out_at), (Vec{1, 2, 0})) << "the orthogonal projection";
    put(b_at, {1, 0, 1});
    // The travel distance is (a . n) / (u . n) = 3 / 1, so the result is (1, 2, 3) - 3 * (1, 0, 1)
    // = (-2, 2, 0). Source and destination are the same address, so the components must be read
    // before they are overwritten.
    call(func_80072990, {.a0 = a_at, .a1 = a_at, .a2 = n_at, .a3 = b_at});
    EXPECT_EQ(get(a_at), (Vec{-2, 2, 0})) << "along u, in place";
    put(out_at, {9, 9, 9});
    put(b_at, {1, 0, 0});
    // With u . n = 0 the travel distance would be a division by zero. The nines show that the
    // destination is left as it was, not filled with infinities or zeros.
    call(func_80072990, {.a0 = out_at, .a1 = a_at, .a2 = n_at, .a3 = b_at});
    EXPECT_EQ(get(out_at), (Vec{9, 9, 9})) << "u parallel to the plane: nothing written";
}

TEST_F(DirectionMath, RotationsBetweenUnitVectors) {
    rotation({1, 0, 0}, {1, 0, 0});
    EXPECT_EQ(angle(), 0.0f);
    EXPECT_EQ(axis(), (Vec{0, 0, 0}));
    // Only the angle is checked: the cross product of opposite vectors is zero and so names no
    // axis.
    rotation({1, 0, 0}, {-1, 0, 0});
    EXPECT_EQ(angle(), pi);
    rotation({1, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(angle(), pi / 2, 1e-6f);
    EXPECT_EQ(axis(), (Vec{0, 0, 1}));
    // Not tiny across, but a . b rounds to 1.0: all zero.
    const float s = 1e-3f, c = std::sqrt(1.0f - s * s);
    // c is about 0.9999995, so the first component, and with it a . b, is about 1.0001. That lies
    // just outside the arc cosine's domain, while the cross product still has a length of 0.001.
    // The result must be a clean zero rotation, not NaN.
    rotation({1, 0, 0}, {c + 1e-4f, s, 0});
    EXPECT_EQ(angle(), 0.0f);
    EXPECT_EQ(axis(), (Vec{0, 0, 0}));
}

TEST_F(DirectionMath, RodriguesRotationInPlace) {
    quarn::store_f32(rdram, r_at, 0.0f);
    put(r_at + 4, {0, 0, 1});
    put(a_at, {1, 2, 3});
    EXPECT_EQ(call(func_80072DE0, {.a0 = r_at, .a1 = a_at, .a2 = a_at}).v0_u32(), a_at);
    EXPECT_EQ(get(a_at), (Vec{1, 2, 3})) << "angle 0";
    quarn::store_f32(rdram, r_at, pi);
    // The input is still (1, 2, 3) from the angle 0 call. With k along z the formula gives (0, 0,
    // 6) - (1, 2, 3) = (-1, -2, 3); the wider tolerance covers the float pi, whose sine is not
    // exactly zero.
    call(func_80072DE0, {.a0 = r_at, .a1 = a_at, .a2 = a_at});
    expect_near(get(a_at), {-1, -2, 3}, 1e-5f); // 2 k (k . v) - v
    quarn::store_f32(rdram, r_at, pi / 2);
    put(a_at, {1, 0, 0});
    // A separate destination this time. Turning x by a quarter about z must give +y, which fixes
    // the sense of rotation as counter-clockwise seen from the tip of the axis.
    call(func_80072DE0, {.a0 = r_at, .a1 = a_at, .a2 = out_at});
    expect_near(get(out_at), {0, 1, 0});
}

TEST_F(DirectionMath, HeadingsAboutAnAxis) {
    const Vec up{0, 0, 1};
    // The sign follows A x B along N: x cross y is +z, so this turn is positive, and swapping the
    // operands in the next line makes it negative.
    EXPECT_NEAR(heading({1, 0, 0}, {0, 1, 0}, up), pi / 2, 1e-6f);
    EXPECT_NEAR(heading({0, 1, 0}, {1, 0, 0}, up), -pi / 2, 1e-6f);
    EXPECT_EQ(heading({1, 0, 0}, {1, 0, 0}, up), 0.0f);
    EXPECT_EQ(heading({1, 0, 0}, {-1, 0, 0}, up), pi) << "opposite: zero cross product passes the sign test";
    // A vector along N has no part in the plane, and neither has a zero vector, so there is no
    // heading to measure and the answer is 0.
    EXPECT_EQ(heading({0, 0, 1}, {1, 0, 0}, up), 0.0f) << "A along N";
    EXPECT_EQ(heading({1, 0, 0}, {0, 0, 0}, up), 0.0f) << "B zero";
}

TEST_F(DirectionMath, ElevationsTestTheTwoDirectionsDifferently) {
    const Vec up{0, 0, 1};
    // The result is the elevation of B minus that of A: A stands 45 degrees above the plane and B
    // lies in it, so 0 - pi/4.
    EXPECT_NEAR(pitch({1, 0, 1}, {1, 0, 0}, up), -pi / 4, 1e-6f);
    EXPECT_NEAR(pitch({1, 0, 0}, {1, 0, -1}, up), -pi / 4, 1e-6f) << "below the plane";
    EXPECT_EQ(pitch({0, 0, 1}, {0, 0, -1}, up), 0.0f) << "along N counts as 0";
    // A small component along N: 0 for A, measured for B.
    EXPECT_EQ(pitch({1, 0, 0.0005f}, {1, 0, 0}, up), 0.0f);
    // The elevation is about atan(0.0005). The cosine of such an angle is roughly 1 - 1.25e-7, two
    // float steps below 1, so an angle recovered through an arc cosine is coarse and the tolerance
    // is 1e-4.
    const float small = pitch({1, 0, 0}, {1, 0, 0.0005f}, up);
    EXPECT_GT(small, 0.0f);
    EXPECT_NEAR(small, 0.0005f, 1e-4f);
}

TEST_F(DirectionMath, ALookAtFrameIsOrthonormalAndRightHanded) {
    node_rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // F runs from the aim point back to the viewpoint: (0, 0, 0) - (0, 5, 0), normalised, is (0,
    // -1, 0). The up reference is already perpendicular to F but about 1.044 long, so it also has
    // to be normalised.
    look_at({0, 0, 0}, {0, 5, 0}, {0.3f, 0, 1});
    const Vec x = get(x_at), f = get(f_at), u = get(u_at);
    expect_near(f, {0, -1, 0});
    const auto dot = [](const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    for (const Vec* v : {&x, &f, &u}) EXPECT_NEAR(dot(*v, *v), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(x, f), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(u, f), 0.0f, 1e-6f) << "the up reference comes back perpendicular to F";
    EXPECT_NEAR(dot(x, u), 0.0f, 1e-6f);
    // X x F = U: right-handed in the order X, F, U.
    expect_near({x[1] * f[2] - x[2] * f[1], x[2] * f[0] - x[0] * f[2], x[0] * f[1] - x[1] * f[0]}, u);
}

TEST_F(DirectionMath, ALookAtFrameFallsBackToTheCurrentUpRow) {
    // The aim point straight above: the node's third row is the up reference.
    node_rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    // F becomes (0, 0, -1), parallel to the given up, which leaves no perpendicular part to use.
    // The third row (0, -1, 0) is already perpendicular to F and so comes back unchanged, and X =
    // F x U is (-1, 0, 0).
    look_at({0, 0, 0}, {0, 0, 5}, {0, 0, 1});
    expect_near(get(f_at), {0, 0, -1});
    expect_near(get(u_at), {0, -1, 0});
    expect_near(get(x_at), {-1, 0, 0});
    // An up reference exactly along F also takes the third row.
    look_at({0, 0, 0}, {0, 0, 5}, {0, 0, -3});
    expect_near(get(u_at), {0, -1, 0});
}

TEST_F(DirectionMath, ADegenerateLookAtKeepsTheCurrentRotation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A quarter turn, not the identity, so a routine that returned a default frame would not pass.
    node_rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    // An aim point equal to the viewpoint gives a zero-length direction, and a NaN coordinate
    // gives one that fails ordinary comparisons. Both must end in the same fallback.
    for (const Vec& aim : {Vec{2, 3, 4}, Vec{nan, 0, 0}}) {
        look_at({2, 3, 4}, aim, {0, 0, 1});
        // Compared exactly, because X, F and U are the node's first, second and third rows taken
        // over without any arithmetic.
        EXPECT_EQ(get(x_at), (Vec{0, 1, 0}));
        EXPECT_EQ(get(f_at), (Vec{-1, 0, 0}));
        EXPECT_EQ(get(u_at), (Vec{0, 0, 1}));
    }
}

} // namespace
