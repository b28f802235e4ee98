#include "geometry_test.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

using namespace geometry_test;

V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V unit_normal(V a, V b, V c) {
    V n = cross(sub(b, a), sub(c, a));
    float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / len, n.y / len, n.z / len};
}

// A triangle and a box overlap exactly when no separating axis exists among the box's three
// face normals, the triangle's normal and the nine cross products of their edges.
bool sat_overlap(const std::array<V, 3>& tri, V bmin, V bmax, double grow) {
    struct D {
        double x, y, z;
    };
    auto d = [](V v) { return D{v.x, v.y, v.z}; };
    auto dsub = [](D a, D b) { return D{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dcross = [](D a, D b) { return D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    auto ddot = [](D a, D b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const D centre{(double(bmin.x) + bmax.x) / 2, (double(bmin.y) + bmax.y) / 2, (double(bmin.z) + bmax.z) / 2};
    const D half{(double(bmax.x) - bmin.x) / 2 + grow, (double(bmax.y) - bmin.y) / 2 + grow,
                 (double(bmax.z) - bmin.z) / 2 + grow};
    const D v[3] = {dsub(d(tri[0]), centre), dsub(d(tri[1]), centre), dsub(d(tri[2]), centre)};
    const D edges[3] = {dsub(v[1], v[0]), dsub(v[2], v[1]), dsub(v[0], v[2])};
    const D box_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::vector<D> axes(box_axes, box_axes + 3);
    axes.push_back(dcross(edges[0], edges[1]));
    for (const D& b : box_axes) {
        for (const D& e : edges) axes.push_back(dcross(b, e));
    }
    for (const D& axis : axes) {
        if (ddot(axis, axis) < 1e-18) continue;
        const double p0 = ddot(v[0], axis), p1 = ddot(v[1], axis), p2 = ddot(v[2], axis);
        const double r = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r) return false;
    }
    return true;
}

class TriangleBox : public GeometryTest {
protected:
    TriangleBox() {
        min = put({0, 0, 0});
        max = put({1, 1, 1});
    }
    // The triangle's normal follows its winding.
    harness::Result overlap(V a, V b, V c, std::uint32_t contact = out_point) {
        return overlap_with_normal(a, b, c, unit_normal(a, b, c), contact);
    }
    harness::Result overlap_with_normal(V a, V b, V c, V n, std::uint32_t contact = out_point) {
        const std::uint32_t pa = put(a), pb = put(b), pc = put(c), pn = put(n);
        return call(func_80069F24, {.a0 = pa, .a1 = pb, .a2 = pc, .a3 = pn, .stack = {min, max, contact}});
    }

    std::uint32_t min = 0, max = 0;
};

TEST_F(TriangleBox, CornerInTheBoxWritesNoContact) {
    struct Case {
        V a, b, c;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 7}},
        {{1, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 7}}, // on the surface
        {{5, 5, 5}, {0.5f, 0.5f, 0.5f}, {5, 6, 7}},
        {{5, 5, 5}, {6, 6, 5}, {0, 0, 0}}, // the last corner, on the minimum corner
    };
    harness::FakeFunction bevel(0x80068094u);
    for (const Case& c : cases) {
        EXPECT_EQ(overlap(c.a, c.b, c.c).v0, 1u) << c.a << c.b << c.c;
        EXPECT_TRUE(untouched(out_point, 3));
    }
    EXPECT_EQ(bevel.call_count(), 0u);
}

TEST_F(TriangleBox, RejectedBeyondAFaceOrBevelPlane) {
    harness::FakeFunction edges(0x800682F4u);
    harness::FakeFunction inside_test(0x800692D8u);
    // All beyond x = max.
    EXPECT_EQ(overlap({1.5f, 0, 0}, {2, 3, 0}, {1.1f, -4, 9}).v0, 0u);
    // Beyond no single face, but all beyond the bevel plane x + y = 2 through the (x max, y max)
    // edge.
    EXPECT_EQ(overlap({2.1f, 0.5f, 0.5f}, {0.5f, 2.1f, 0.5f}, {1.6f, 1.6f, 0.9f}).v0, 0u);
    // The same beyond the (y min, z max) edge: -y + z > 1.
    EXPECT_EQ(overlap({0.5f, -1.2f, 0.5f}, {0.5f, 0.5f, 2.2f}, {0.2f, -0.6f, 1.6f}).v0, 0u);
    EXPECT_EQ(edges.call_count(), 0u);
    EXPECT_EQ(inside_test.call_count(), 0u);
    EXPECT_TRUE(untouched(out_point, 3));
}

TEST_F(TriangleBox, BevelOutcodeBits) {
    // A box [0,2]x[0,4]x[0,6] with the weights the triangle test passes: s and -s.
    const std::uint32_t bmin = put({0, 0, 0}), bmax = put({2, 4, 6}), wp = put({2, 4, 6}), wm = put({-2, -4, -6});
    struct Case {
        V p;
        std::uint32_t bits;
    } cases[] = {
        {{1, 2, 3}, 0x000},
        {{2.5f, 4.5f, 3}, 0x001},  // x·2 + y·4 > 2·2 + 4·4
        {{2.5f, -0.5f, 3}, 0x002}, // x plus, y minus: 2x - 4y > 4 - 0
        {{-0.5f, 4.5f, 3}, 0x004},
        {{-0.5f, -0.5f, 3}, 0x008},
        {{2.5f, 2, 6.5f}, 0x010},
        {{-0.5f, 2, -0.5f}, 0x080},
        {{1, 4.5f, 6.2f}, 0x100},
        {{1, -0.5f, -0.2f}, 0x800},
        {{2, 4, 3}, 0x000}, // on the edge itself: strict comparisons
        {{3, 5, 7}, 0x001 | 0x010 | 0x100},
        {{-1, -1, -1}, 0x008 | 0x080 | 0x800},
        {{qnan, 2, 3}, 0x000},
    };
    for (const Case& c : cases) {
        const std::uint32_t p = put(c.p);
        EXPECT_EQ(call(func_80068094, {.a0 = p, .a1 = bmin, .a2 = bmax, .a3 = wp, .stack = {wm}}).v0, c.bits) << c.p;
    }
    // Weights are what the caller passes: with w- = +s the minus side reads -(x·sx) as +.
    const std::uint32_t p = put({-0.5f, -0.5f, 3});
    EXPECT_EQ(call(func_80068094, {.a0 = p, .a1 = bmin, .a2 = bmax, .a3 = wp, .stack = {wp}}).v0 & 0x008u, 0u);
}

TEST_F(TriangleBox, EdgeCrossingAFace) {
    // Corners outside; the edge V0→V1 pierces x = min inside the face.
    const V a{-1, 0.5f, 0.25f}, b{2, 0.5f, 0.25f}, c{0.5f, 5, 0.25f};
    EXPECT_EQ(overlap(a, b, c).v0, 1u);
    EXPECT_EQ(vec(out_point), (V{0, 0.5f, 0.25f}));
}

TEST_F(TriangleBox, EdgeStepNamesTheFacesOfBothEnds) {
    struct EdgeCall {
        V dir;
        std::uint32_t faces, contact;
    };
    std::vector<EdgeCall> seen;
    harness::FakeFunction edges(0x800682F4u, [&](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
        seen.push_back({vec(quarn::gpr_u32(c, reg::a2)), quarn::load_u32(r, sp + 0x14), quarn::load_u32(r, sp + 0x18)});
    });
    edges.returns(0);
    harness::FakeFunction inside_test(0x800692D8u);
    inside_test.returns(0);
    // Corner outcodes 0x01, 0x02 and 0x09: V0 and V2 share x = min, so that edge is skipped.
    EXPECT_EQ(overlap({-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {-0.6f, 2.5f, 0.5f}).v0, 0u);
    ASSERT_EQ(seen.size(), 2u);
    // V0→V1, then V1→V2, each with the union of both ends' extended outcodes.
    EXPECT_EQ(seen[0].dir, (V{3, 0, 0}));
    EXPECT_EQ(seen[0].faces, 0x03u | (0xCCu << 8) | (0x33u << 8));
    EXPECT_EQ(seen[1].dir, (V{-0.6f - 2.0f, 2.5f - 0.5f, 0}));
    EXPECT_EQ(seen[1].faces, 0x0Bu | (0x33u << 8) | (0x3C4u << 8));
    EXPECT_EQ(seen[0].contact, out_point);
    EXPECT_EQ(edges.calls()[0].a3, quarn::sign_extend(min));
    EXPECT_EQ(quarn::gpr_u32(&ctx, reg::sp), harness::test_stack_pointer);
}

TEST_F(TriangleBox, TriangleCuttingThroughIsFoundByADiagonal) {
    // A large triangle in the plane z = 0.5 whose corners and edges all lie outside the box.
    EXPECT_EQ(overlap({-5, -5, 0.5f}, {5, -5, 0.5f}, {0, 5, 0.5f}).v0, 1u);
    // The first diagonal (0,0,0) + t·(1,1,1) meets the plane at t = 0.5.
    EXPECT_EQ(vec(out_point), (V{0.5f, 0.5f, 0.5f}));
}

TEST_F(TriangleBox, DiagonalParallelToThePlaneIsSkippedWithoutDividing) {
    // The plane x = y contains the first diagonal; the second finds the section.
    const V a{-5, -5, -5}, b{10, 10, -5}, c{-5, -5, 10};
    const V n{0.70710677f, -0.70710677f, 0};
    int raised = fp_exceptions_of([&] { EXPECT_EQ(overlap_with_normal(a, b, c, n).v0, 1u); });
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(vec(out_point), (V{0.5f, 0.5f, 0.5f}));
}

TEST_F(TriangleBox, MissLeavesTheLastCrossingTried) {
    // In the plane z = 0.5, beyond the line x + 2y = 3.5 (no face or bevel plane separates it).
    // Edge V0→V1 is tried against three faces, then all four diagonals cross the plane at the
    // box's centre, outside the triangle.
    EXPECT_EQ(overlap({3.4f, 0.05f, 0.5f}, {-0.5f, 2.0f, 0.5f}, {3, 3, 0.5f}).v0, 0u);
    EXPECT_EQ(vec(out_point), (V{0.5f, 0.5f, 0.5f}));
    EXPECT_FALSE(sat_overlap({V{3.4f, 0.05f, 0.5f}, V{-0.5f, 2.0f, 0.5f}, V{3, 3, 0.5f}}, {0, 0, 0}, {1, 1, 1}, 0));
}

TEST_F(TriangleBox, MissBeyondACornerPlaneTriesNothing) {
    // Beyond x + y + z = 3 near the maximum corner: each edge lies beyond a bevel plane and each
    // diagonal meets the plane outside [0, 1], so no contact is written.
    EXPECT_EQ(overlap({3.3f, 0, 0}, {0, 3.3f, 0}, {0, 0, 3.3f}).v0, 0u);
    EXPECT_TRUE(untouched(out_point, 3));
}

TEST_F(TriangleBox, NullContactUsesItsOwnSlot) {
    struct Case {
        V a, b, c;
        std::uint32_t overlap;
    } cases[] = {
        {{-1, 0.5f, 0.25f}, {2, 0.5f, 0.25f}, {0.5f, 5, 0.25f}, 1},
        {{-5, -5, 0.5f}, {5, -5, 0.5f}, {0, 5, 0.5f}, 1},
        {{3.3f, 0, 0}, {0, 3.3f, 0}, {0, 0, 3.3f}, 0},
    };
    for (const Case& c : cases) {
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(overlap(c.a, c.b, c.c, 0).v0, c.overlap);
        EXPECT_EQ(harness::describe(stray(before, {{input_base, 0x1000}})), "");
    }
}

TEST_F(TriangleBox, EdgeAgainstFaces) {
    struct Case {
        V a, d;
        std::uint32_t faces;
        std::uint32_t crosses;
        V point; // the last crossing tried
    } cases[] = {
        {{-1, 0.5f, 0.5f}, {2, 0, 0}, 0x01, 1, {0, 0.5f, 0.5f}},
        {{2, 0.5f, 0.5f}, {-2, 0, 0}, 0x02, 1, {1, 0.5f, 0.5f}},
        {{0.5f, -1, 0.25f}, {0, 4, 0}, 0x04, 1, {0.5f, 0, 0.25f}},
        {{0.5f, 2, 0.25f}, {0, -2, 0}, 0x08, 1, {0.5f, 1, 0.25f}},
        {{0.25f, 0.75f, -1}, {0, 0, 2}, 0x10, 1, {0.25f, 0.75f, 0}},
        {{0.25f, 0.75f, 3}, {0, 0, -4}, 0x20, 1, {0.25f, 0.75f, 1}},
        {{-1, 0, 0.5f}, {2, 2, 0}, 0x01, 1, {0, 1, 0.5f}},         // on the face's edge
        {{-1, 2, 0.5f}, {4, -1.6f, 0}, 0x09, 0, {1.5f, 1, 0.5f}},  // both faces miss
        {{-1, 0.5f, 0.5f}, {2, 0, 0}, 0x3FC0, 0, {9, 9, 9}},       // no face bits: nothing tried
        {{-1, 0.5f, 0.5f}, {2, 0, 0}, 0xFF01, 1, {0, 0.5f, 0.5f}}, // higher bits ignored
    };
    for (const Case& c : cases) {
        put_at(out_point, {9, 9, 9});
        const std::uint32_t a = put(c.a), d = put(c.d);
        EXPECT_EQ(call(func_800682F4, {.a0 = a, .a1 = 0, .a2 = d, .a3 = min, .stack = {max, c.faces, out_point}}).v0,
                  c.crosses)
            << c.a << c.d;
        EXPECT_EQ(vec(out_point), c.point) << c.a << c.d;
    }
}

TEST_F(TriangleBox, AgreesWithSeparatingAxesOnRandomTriangles) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> corner(-1.5f, 1.5f), size(0.1f, 2.0f), spread(-2.5f, 2.5f);
    int overlaps = 0, separate = 0, unclear = 0;
    for (int i = 0; i < 4000; ++i) {
        reset_inputs();
        const V bmin{corner(rng), corner(rng), corner(rng)};
        const V bmax{bmin.x + size(rng), bmin.y + size(rng), bmin.z + size(rng)};
        const V centre{(bmin.x + bmax.x) / 2, (bmin.y + bmax.y) / 2, (bmin.z + bmax.z) / 2};
        // Mostly large triangles around the box, some small ones anywhere near it.
        const float scale = i % 4 == 0 ? 0.4f : 1.5f;
        std::array<V, 3> tri;
        const V anchor{centre.x + 0.5f * spread(rng), centre.y + 0.5f * spread(rng), centre.z + 0.5f * spread(rng)};
        for (V& v : tri)
            v = {anchor.x + scale * spread(rng), anchor.y + scale * spread(rng), anchor.z + scale * spread(rng)};
        const V n = unit_normal(tri[0], tri[1], tri[2]);
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) continue;

        // Only cases whose answer does not change when the box grows or shrinks a little.
        const bool grown = sat_overlap(tri, bmin, bmax, 1e-3), shrunk = sat_overlap(tri, bmin, bmax, -1e-3);
        if (grown != shrunk) {
            ++unclear;
            continue;
        }
        min = put(bmin);
        max = put(bmax);
        const std::uint32_t got = overlap_with_normal(tri[0], tri[1], tri[2], n).v0_u32();
        ASSERT_EQ(got, grown ? 1u : 0u) << "case " << i << ": " << tri[0] << tri[1] << tri[2] << " box " << bmin
                                        << bmax;
        (grown ? overlaps : separate)++;
    }
    // Both outcomes well represented, so neither path is tested by accident only.
    EXPECT_GT(overlaps, 800);
    EXPECT_GT(separate, 800);
    EXPECT_LT(unclear, 400);
}

} // namespace
