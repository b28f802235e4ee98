// The sphere contact query through its register contract: objects, transforms and octrees in
// game memory, the real geometric helpers, and a recording contact list.

#include "../contact.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

namespace c = quarniled::effects::contact;

// Builds objects, transforms and octrees as raw words in emulated memory, calls the contact
// routines through registers and stack words, and compares the contacts they report. The put
// helpers lay out the input, and run makes the whole query from a transform before the step to one
// after it. Tests of a single stage write the query record themselves through set_sphere and
// set_edge and call that stage directly. Both ways end in a fake of the list routine, which
// appends to one vector. That vector grows until a test clears it, so tests with several cases
// clear it before the next query.
struct V {
    float x, y, z;
};

// One call of the list routine. In the expected values t is -1 for a resting push-out, a fraction
// of the step for a swept touch, and 1.5 when the sweep touches beyond the edge's end but the
// current sphere overlaps the edge line.
struct Listed {
    V push, point, normal;
    float t;
    std::uint32_t kind, material_a, material_b, owner, tag;
};

// Fixture for both the full query and its single stages. The constructor sets what the tests
// share; the objects and the query record are filled by each test, since their contents decide
// which path is taken.
class ContactTest : public harness::RdramTest {
protected:
    // A transform record written by put_record ends at offset 0x58, so a spacing of 0x100 keeps
    // these four apart.
    static constexpr std::uint32_t identity = 0x80200000u, a_now = 0x80200100u, a_before = 0x80200200u,
                                   b_transform = 0x80200300u;
    // The largest object here, with 200 part boxes, ends at 0xA00 + 24 * 200 = 0x1CC0, well inside
    // the 0x10000 between blocks.
    static constexpr std::uint32_t obj_a = 0x80210000u, obj_b = 0x80220000u, octree = 0x80230000u, stamps = 0x80240000u;
    static constexpr std::uint32_t q = c::query_record;

    ContactTest() {
        put_record(identity, 1, {0, 0, 0});
        // This global holds a pointer to the record, not the record itself, so the identity has to
        // be written at its own address first.
        quarn::store_u32(rdram, 0x800F5BF8u, identity);
        put_record(b_transform, 1, {0, 0, 0});
        quarn::store_u32(rdram, 0x800ECC1Cu, stamps);
        // The three vectors arrive as pointers and are copied while the call runs, so a caller
        // that reuses that memory cannot change a recorded contact. The rest comes from f12 and
        // from the caller's stack words, which are read here in the order of Listed's fields, not
        // in stack order.
        list.set_behaviour([this](std::uint8_t* r, CpuContext* x) {
            const std::uint32_t sp = quarn::gpr_u32(x, reg::sp);
            auto word = [&](std::uint32_t off) { return quarn::load_u32(r, sp + off); };
            contacts.push_back({vec(quarn::gpr_u32(x, reg::a1)), vec(quarn::gpr_u32(x, reg::a2)),
                                vec(quarn::gpr_u32(x, reg::a3)), quarn::fpr_f32(x, 12), word(0x1C), word(0x10),
                                word(0x14), word(0x20), word(0x24)});
        });
    }

    V vec(std::uint32_t a) const {
        return {quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8)};
    }
    void put_vec(std::uint32_t a, V v) {
        quarn::store_f32(rdram, a, v.x);
        quarn::store_f32(rdram, a + 4, v.y);
        quarn::store_f32(rdram, a + 8, v.z);
    }
    void put_record(std::uint32_t a, std::uint32_t kind, V t) {
        quarn::store_u32(rdram, a, kind);
        put_vec(a + 4, t);
        // Two 3x3 matrices of 36 bytes follow the translation. Both are identity, so a record made
        // here moves points without turning them.
        for (std::uint32_t part : {0x10u, 0x34u}) {
            put_vec(a + part, {1, 0, 0});
            put_vec(a + part + 12, {0, 1, 0});
            put_vec(a + part + 24, {0, 0, 1});
        }
    }

    // Object with points, one element per slot and `parts` part boxes around the origin.
    void put_object(std::uint32_t o, const std::vector<V>& points, const std::vector<std::uint32_t>& types,
                    const std::vector<std::uint32_t>& elements, std::uint32_t parts = 0, V part_min = {-1, -1, -1},
                    V part_max = {1, 1, 1}) {
        // The tests put their element at offset 0x400, between the points and the types. The
        // points may therefore take 0x300 bytes, which is 64 of them; the largest test uses 34.
        const std::uint32_t pts = o + 0x100, tys = o + 0x800, els = o + 0x900, boxes = o + 0xA00;
        for (std::size_t i = 0; i < points.size(); ++i) put_vec(pts + 12 * static_cast<std::uint32_t>(i), points[i]);
        for (std::size_t i = 0; i < types.size(); ++i) {
            quarn::store_u32(rdram, tys + 4 * static_cast<std::uint32_t>(i), types[i]);
            quarn::store_u32(rdram, els + 4 * static_cast<std::uint32_t>(i), elements[i]);
        }
        for (std::uint32_t p = 0; p < parts; ++p) {
            put_vec(boxes + 24 * p, part_min);
            put_vec(boxes + 24 * p + 12, part_max);
        }
        quarn::store_u32(rdram, o + 0x00, pts);
        quarn::store_u32(rdram, o + 0x0C, tys);
        quarn::store_u32(rdram, o + 0x10, els);
        // Clears the octree pointer, so put_octree has to come after the call that lays out B, or
        // its octree is dropped.
        quarn::store_u32(rdram, o + 0x14, 0);
        quarn::store_u32(rdram, o + 0x20, boxes);
        quarn::store_u32(rdram, o + 0x34, static_cast<std::uint32_t>(points.size()));
        quarn::store_u32(rdram, o + 0x38, static_cast<std::uint32_t>(types.size()));
        quarn::store_u32(rdram, o + 0x40, parts);
    }
    // Sphere element at `e`: n spheres of radius r, sphere k centred on point first + k.
    void put_spheres(std::uint32_t e, std::uint32_t n, float r, std::uint32_t first = 0, std::uint32_t part = 0) {
        quarn::store_u32(rdram, e, e + 0x10);
        quarn::store_u32(rdram, e + 4, n);
        quarn::store_u32(rdram, e + 8, part);
        for (std::uint32_t k = 0; k < n; ++k) {
            quarn::store_f32(rdram, e + 0x10 + 12 * k, r);
            // A marker value: the tests expect it back as material_a, which shows that it was read
            // from the sphere's entry.
            quarn::store_u32(rdram, e + 0x14 + 12 * k, 0x55);
            // The entry stores a point index, not a centre, so the object needs at least first + n
            // points.
            quarn::store_u32(rdram, e + 0x18 + 12 * k, first + k);
        }
    }

    // B: the triangle (0,0,0), (10,0,0), (0,10,0) facing +z, as the only slot.
    void put_floor(std::uint32_t parts = 0, V part_min = {-1, -1, -1}, V part_max = {1, 1, 1}) {
        const std::uint32_t e = obj_b + 0x400;
        // The marker expected back as material_b for the floor.
        quarn::store_u32(rdram, e + 0x00, 0x77);
        quarn::store_u32(rdram, e + 0x04, 1);
        quarn::store_u32(rdram, e + 0x0C, e + 0x40);
        quarn::store_u32(rdram, e + 0x14, e + 0x60);
        quarn::store_u32(rdram, e + 0x24, 0);
        for (std::uint32_t k = 0; k < 3; ++k) quarn::store_u32(rdram, e + 0x40 + 4 * k, k);
        // The normal is stored, not worked out from the corners. It has to agree with their order:
        // (10,0,0) x (0,10,0) points along +z.
        put_vec(e + 0x60, {0, 0, 1});
        put_object(obj_b, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {c::triangles_type}, {e}, parts, part_min, part_max);
    }
    // A: one sphere of radius r about its origin, placed by translations.
    void put_ball(float r, V before, V now) {
        put_spheres(obj_a + 0x400, 1, r);
        put_object(obj_a, {{0, 0, 0}}, {c::spheres_type}, {obj_a + 0x400});
        // Both placements are needed: equal ones make a resting sphere, different ones a sweep
        // from before to now.
        put_record(a_before, 2, before);
        put_record(a_now, 2, now);
    }
    // B's octree: a root over everything with eight children, the first `listing` of which list
    // (slot 0, entry 0); the others are empty leaves.
    void put_octree(std::uint32_t listing) {
        const std::uint32_t root = octree + 0x40, children = octree + 0x60, nodes = octree + 0x80,
                            lists = octree + 0x200;
        quarn::store_u32(rdram, octree + c::octree_root, root);
        quarn::store_u32(rdram, octree + c::octree_bases, octree + 0x30);
        // With base 0 for slot 0, the triangle's entry 0 uses the first stamp word, which is the
        // word the stamp test reads.
        quarn::store_u16(rdram, octree + 0x30, 0);
        put_vec(root, {-100, -100, -100});
        put_vec(root + 12, {100, 100, 100});
        quarn::store_u32(rdram, root + 0x18, children);
        // All eight children get the root's own bounds, so a sphere near the origin meets each of
        // them. The number of listing leaves reached is then exactly `listing`.
        for (std::uint32_t k = 0; k < 8; ++k) {
            const std::uint32_t node = nodes + 32 * k, items = lists + 8 * k;
            quarn::store_u32(rdram, children + 4 * k, node);
            put_vec(node, {-100, -100, -100});
            put_vec(node + 12, {100, 100, 100});
            quarn::store_u32(rdram, node + 0x18, 0);
            // A null list marks an empty leaf. The list bytes are written for all eight children,
            // but a child beyond `listing` has no pointer to them.
            quarn::store_u32(rdram, node + 0x1C, k < listing ? items : 0);
            quarn::store_u16(rdram, items, 1);
            quarn::store_u8(rdram, items + 2, 0);
            quarn::store_u8(rdram, items + 3, 0);
        }
        quarn::store_u32(rdram, obj_b + 0x14, octree);
    }

    // The default tag has its top bit set, so a contact also shows how the 16-bit value is
    // widened: 0xFFFE comes back as 0xFFFFFFFE.
    void run(std::uint16_t tag = 0xFFFE) {
        call(func_800C46F8,
             {.a0 = obj_a, .a1 = a_before, .a2 = a_now, .a3 = obj_b, .stack = {b_transform, 0x1234, tag, 0, 0}});
    }

    // The query record as a contact test sees it for one sphere of radius r (real sphere active).
    void set_sphere(V now, V before, float r) {
        quarn::store_u32(rdram, q + c::q_b_transform, b_transform);
        quarn::store_f32(rdram, q + c::q_scale, 1.0f);
        put_vec(q + c::q_centre, now);
        put_vec(q + c::q_before, before);
        // Points from the current centre back to the earlier one, so the sign is before minus now.
        put_vec(q + c::q_back, {before.x - now.x, before.y - now.y, before.z - now.z});
        quarn::store_f32(rdram, q + c::q_radius, r);
        quarn::store_u8(rdram, q + c::q_enclosing, 0);
        quarn::store_u32(rdram, q + c::q_a_entry, obj_a + 0x410);
        // The radius is stored twice: in the record as the active value, and in A's first sphere
        // entry, from which the real radius can be restored once an enclosing sphere has replaced
        // it.
        quarn::store_f32(rdram, obj_a + 0x410, r);
        // Has to follow the writes above, because it may replace centre and radius by those of a
        // sphere around the whole step.
        call(func_800C48B0, {.a0 = q});
    }
    // The edge (0,0,0) -> (10,0,0) with the opposite corner (0,10,0), for the edge test.
    void set_edge() {
        put_floor();
        quarn::store_u32(rdram, q + c::q_b, obj_b);
        // Points start at offset 0x100 with 12 bytes each, so this is point 0, and 0x118 further
        // down is point 2, the corner opposite the edge.
        quarn::store_u32(rdram, q + c::q_edge_start, obj_b + 0x100);
        put_vec(q + c::q_edge_vector, {10, 0, 0});
        quarn::store_u32(rdram, q + c::q_edge_opposite, obj_b + 0x118);
    }

    // Takes the place of the game's list routine for the life of the fixture, so the query's
    // results end in `contacts`.
    harness::FakeFunction list{0x800BB610u};
    std::vector<Listed> contacts;
};

TEST_F(ContactTest, RestingSphereGetsOnePushOutAndARaisedOneNothing) {
    struct Case {
        float height;
        std::size_t contacts;
    };
    // The push is radius minus height: 0.75 at height 0.25 and 0.5 at height 0.5. At height 1 the
    // sphere just touches the plane, and that already counts as no contact.
    for (const Case k : {Case{0.25f, 1}, Case{0.5f, 1}, Case{1.0f, 0}, Case{1.5f, 0}}) {
        SCOPED_TRACE(k.height);
        contacts.clear();
        put_floor();
        put_ball(1.0f, {2, 2, k.height}, {2, 2, k.height});
        run();
        ASSERT_EQ(contacts.size(), k.contacts);
        // The raised cases have no entry to look at, so the checks below must be skipped for them.
        if (k.contacts == 0) continue;
        const Listed& l = contacts[0];
        EXPECT_EQ(l.t, -1.0f);
        EXPECT_EQ(l.kind, c::kind_face);
        EXPECT_FLOAT_EQ(l.push.z, 1.0f - k.height);
        EXPECT_EQ(l.push.x, 0.0f);
        EXPECT_FLOAT_EQ(l.point.x, 2.0f);
        EXPECT_FLOAT_EQ(l.point.z, 0.0f);
        EXPECT_EQ(l.normal.z, 1.0f);
        EXPECT_EQ(l.material_a, 0x55u);
        EXPECT_EQ(l.material_b, 0x77u);
        EXPECT_EQ(l.owner, 0x1234u);
        EXPECT_EQ(l.tag, 0xFFFFFFFEu); // sign-extended
    }
}

TEST_F(ContactTest, ApproachingSphereGetsASweptContactWithNoPush) {
    put_floor();
    put_ball(1.0f, {2, 2, 3}, {2, 2, 0.5f});
    run();
    ASSERT_EQ(contacts.size(), 1u);
    // The centre falls from z = 3 to 0.5 and the sphere touches when it is at z = 1, so t = (3 -
    // 1) / (3 - 0.5) = 0.8.
    EXPECT_NEAR(contacts[0].t, 0.8f, 1e-5f);
    EXPECT_EQ(contacts[0].kind, c::kind_face);
    // A swept contact reports when the touch happens, not a correction, so its push is zero
    // although the end position overlaps the floor.
    EXPECT_EQ(contacts[0].push.x, 0.0f);
    EXPECT_EQ(contacts[0].push.z, 0.0f);
    EXPECT_NEAR(contacts[0].point.z, 0.0f, 1e-5f);
    EXPECT_NEAR(contacts[0].point.x, 2.0f, 1e-5f);
}

// Without an octree the three edges are tested whatever the face gave. With one, a resting
// push-out from the face makes the edge tests unnecessary, while a swept face contact still lets
// them run.
TEST_F(ContactTest, EdgesFollowTheFaceOnlyOnTheOctreePath) {
    struct Case {
        bool octree;
        float before_z;
        std::size_t edge_tests, contacts;
    };
    // Resting gives a face push-out; falling from 3 a swept contact (face result 0).
    for (const Case k :
         {Case{false, 0.5f, 3, 1}, Case{true, 0.5f, 0, 1}, Case{true, 3.0f, 3, 1}, Case{false, 3.0f, 3, 1}}) {
        SCOPED_TRACE(testing::Message() << k.octree << " " << k.before_z);
        contacts.clear();
        // Replaces the edge test with a counter that lists nothing, so the single expected contact
        // is the face's. Being made anew in the loop, it counts from zero for each case.
        harness::FakeFunction edge(0x800C64B0u);
        put_floor();
        put_ball(1.0f, {2, 2, k.before_z}, {2, 2, 0.5f});
        // Comes after put_floor, which resets B's octree pointer. Two leaves list the same
        // triangle, yet three edge tests are expected and not six, so the second listing must be
        // skipped.
        if (k.octree) put_octree(2); // the triangle is listed in two leaves
        // Stamps left by an earlier case could make the triangle look already tested, so they are
        // cleared before each query.
        for (std::uint32_t i = 0; i < 8; ++i) quarn::store_u32(rdram, stamps + 4 * i, 0);
        run();
        EXPECT_EQ(edge.call_count(), k.edge_tests);
        EXPECT_EQ(contacts.size(), k.contacts);
    }
}

TEST_F(ContactTest, OctreeStampGrowsPerSphereAndMarksTheEntry) {
    put_floor();
    put_ball(1.0f, {2, 2, 0.5f}, {2, 2, 0.5f});
    put_octree(3);
    // Starting the counter at 41 makes the result recognisable: one sphere raises it to 42, and
    // the triangle's stamp takes that same value.
    quarn::store_u32(rdram, 0x800E53ACu, 41);
    run();
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E53ACu), 42u);
    EXPECT_EQ(quarn::load_u32(rdram, stamps), 42u);
    // Three leaves are collected but one contact comes out, because the stamp stops the second and
    // third listing from testing the triangle again.
    EXPECT_EQ(contacts.size(), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, q + c::q_leaf_count), 3u);
}

TEST_F(ContactTest, EdgePushOutStaysInsideTheEdgeAndAMissedSweepTouchIsKindEight) {
    set_edge();
    // Resting beside the start corner: u = -0.05 is kept at 0.002.
    set_sphere({-0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, 1.0f);
    // The second argument is the address of the floor's normal: the element lies at 0x400 and its
    // normal 0x60 further on.
    call(func_800C64B0, {.a0 = q, .a1 = obj_b + 0x460});
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].t, -1.0f);
    // Along the edge the centre lies at -0.5 / 10 = -0.05. The parameter is raised to 0.002, and
    // 0.002 * 10 gives x = 0.02, just inside the start corner.
    EXPECT_FLOAT_EQ(contacts[0].point.x, 0.02f);
    EXPECT_EQ(contacts[0].kind, c::kind_edge_above);
    EXPECT_FLOAT_EQ(contacts[0].push.z, 0.5f); // r - v·N
    EXPECT_EQ(quarn::load_u8(rdram, q + c::q_enclosing), 0);

    // Coming down onto the corner: the sweep against the edge touches beyond its end, and the
    // current sphere touches the edge line.
    contacts.clear();
    // The path meets the edge line when z = 1, at t = 2 / 2.5 = 0.8. There x = -3 + 0.8 * 2.5 =
    // -1, so u = -0.1 lies off the edge and the sweep gives no normal hit. The end position is 0.5
    // from the line, less than the radius, and is reported with t = 1.5.
    set_sphere({-0.5f, 0, 0.5f}, {-3, 0, 3}, 1.0f);
    call(func_800C64B0, {.a0 = q, .a1 = obj_b + 0x460});
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].t, 1.5f);
    EXPECT_EQ(contacts[0].kind, c::kind_edge_below);
    // Unlike the resting case, the foot on the line is not pulled back inside the edge, so x stays
    // at -0.5.
    EXPECT_FLOAT_EQ(contacts[0].point.x, -0.5f);
    EXPECT_FLOAT_EQ(contacts[0].push.z, 0.5f); // r·w - v with w = +z
}

TEST_F(ContactTest, ZeroSeparationUsesAFallbackNormalInsteadOfNaN) {
    // On the edge line itself: the face normal.
    set_edge();
    // The centre ends on the line through the edge, so the separation is zero and has no direction
    // to normalise. The floor's +z is used, and the push is then the full radius.
    set_sphere({-0.5f, 0, 0}, {-3, 0, 3}, 1.0f);
    call(func_800C64B0, {.a0 = q, .a1 = obj_b + 0x460});
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].t, 1.5f);
    EXPECT_EQ(contacts[0].push.z, 1.0f);
    EXPECT_EQ(contacts[0].push.x, 0.0f);

    // Centre exactly on B's sphere centre: +z with the full separation.
    contacts.clear();
    // Overwrites the floor's element at the same address, so B is rebuilt as a sphere object and
    // the record pointed at the new entry at 0x410.
    put_spheres(obj_b + 0x400, 1, 2.0f);
    put_object(obj_b, {{0, 0, 0}}, {c::spheres_type}, {obj_b + 0x400});
    quarn::store_u32(rdram, q + c::q_b, obj_b);
    quarn::store_u32(rdram, q + c::q_b_entry, obj_b + 0x410);
    set_sphere({0, 0, 0}, {0, 0, 0}, 1.0f);
    call(func_800C54E0, {.a0 = q});
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].kind, c::kind_sphere);
    // Both radii plus a margin of 0.001: 1 + 2 + 0.001. With equal centres nothing is subtracted
    // for the distance already there.
    EXPECT_FLOAT_EQ(contacts[0].push.z, 3.001f);
    EXPECT_EQ(contacts[0].normal.z, 1.0f);
    EXPECT_FLOAT_EQ(contacts[0].point.z, 2.0f);
}

TEST_F(ContactTest, SpherePairsSweepAndPushOut) {
    put_spheres(obj_b + 0x400, 1, 1.0f);
    put_object(obj_b, {{0, 0, 0}}, {c::spheres_type}, {obj_b + 0x400});
    // Resting overlap along x: push out to 2.001 from B's centre.
    put_ball(1.0f, {1.5f, 0, 0}, {1.5f, 0, 0});
    run();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].t, -1.0f);
    // The spheres should end 1 + 1 + 0.001 apart and are 1.5 apart now, which leaves 0.501 to
    // push.
    EXPECT_FLOAT_EQ(contacts[0].push.x, 0.501f);
    EXPECT_FLOAT_EQ(contacts[0].point.x, 1.0f);
    // Approach from x = 6 to 1.5: touch at distance 2, t = 4/4.5.
    contacts.clear();
    put_ball(1.0f, {6, 0, 0}, {1.5f, 0, 0});
    run();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_NEAR(contacts[0].t, 4.0f / 4.5f, 1e-5f);
    EXPECT_NEAR(contacts[0].point.x, 1.0f, 1e-5f);
    EXPECT_EQ(contacts[0].push.x, 0.0f);
}

TEST_F(ContactTest, EnclosingSphereHoldsBothStepsAndSwitchesBack) {
    // Unmoved (|d|² below 0.001): the sphere stays as it is, the byte 0.
    set_sphere({1, 2, 3}, {1, 2, 3.01f}, 1.0f);
    EXPECT_EQ(quarn::load_u8(rdram, q + c::q_enclosing), 0);
    EXPECT_EQ(quarn::load_f32(rdram, q + c::q_radius), 1.0f);
    EXPECT_EQ(quarn::load_f32(rdram, q + c::q_centre + 8), 3.0f);

    set_sphere({0, 0, 0}, {0, 0, 4}, 1.0f);
    EXPECT_EQ(quarn::load_u8(rdram, q + c::q_enclosing), 1);
    // Half the step plus the real radius: 4 / 2 + 1 = 3, about the midpoint z = 2. Such a sphere
    // covers both end positions and the path between them.
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, q + c::q_radius), 3.0f);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, q + c::q_centre + 8), 2.0f);
    // Brings back the real sphere for the exact tests, and the later call to func_800C4A40 makes
    // the enclosing one active again. Radius, centre and the byte have to change together.
    call(func_800C49D0, {.a0 = q});
    EXPECT_EQ(quarn::load_u8(rdram, q + c::q_enclosing), 0);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, q + c::q_radius), 1.0f);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, q + c::q_centre + 8), 0.0f);
    call(func_800C4A40, {.a0 = q});
    EXPECT_EQ(quarn::load_u8(rdram, q + c::q_enclosing), 1);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, q + c::q_radius), 3.0f);
}

TEST_F(ContactTest, PartFilterSharesBitsBeyondThirtyTwoSpheres) {
    // 34 spheres far away except sphere 33 at the origin; one part box about the origin.
    std::vector<V> points(34, V{50, 50, 50});
    // Sphere 33 is the one near the part box. The others sit at 50 on each axis with radius 0.5
    // and cannot reach it.
    points[33] = {0, 0, 0};
    put_spheres(obj_a + 0x400, 34, 0.5f);
    put_object(obj_a, points, {c::spheres_type}, {obj_a + 0x400});
    put_floor(1);
    quarn::store_u32(rdram, q + c::q_a, obj_a);
    quarn::store_u32(rdram, q + c::q_b, obj_b);
    quarn::store_u32(rdram, q + c::q_a_spheres, obj_a + 0x400);
    quarn::store_f32(rdram, q + c::q_scale, 1.0f);
    // The filter is called directly here, so the transform from A to B, which it needs to compare
    // spheres with B's boxes, is written by hand.
    put_record(q + c::q_a_to_b_now, 1, {0, 0, 0});
    const std::uint32_t out = 0x80250000u;
    // Filled with ones beforehand, so bits the filter fails to clear would show up in the
    // comparison.
    quarn::store_u32(rdram, out, 0xFFFFFFFFu);
    EXPECT_EQ(call(func_800C6200, {.a0 = q, .a1 = out, .a2 = 0}).v0_u32(), 1u);
    // Sphere 33 has no bit of its own in a 32-bit word and shares bit 33 - 32 = 1 with sphere 1. A
    // set bit therefore means that at least one of the spheres sharing it is near.
    EXPECT_EQ(quarn::load_u32(rdram, out), 1u << 1);
}

TEST_F(ContactTest, PartCountsDecideWhetherTheFilterRuns) {
    struct Case {
        std::uint32_t parts;
        std::size_t contacts;
    };
    // The part boxes lie far from the ball: the filter drops it, unless there are more parts
    // than the filter holds, when every element is tested.
    for (const Case k : {Case{1, 0}, Case{50, 0}, Case{51, 1}, Case{200, 1}}) {
        SCOPED_TRACE(k.parts);
        contacts.clear();
        put_floor(k.parts, {90, 90, 90}, {91, 91, 91});
        put_ball(1.0f, {2, 2, 0.5f}, {2, 2, 0.5f});
        run();
        EXPECT_EQ(contacts.size(), k.contacts);
    }
}

TEST_F(ContactTest, EmptyObjectsAndObjectsWithoutSpheresRunNoPass) {
    put_floor();
    put_ball(1.0f, {2, 2, 0.5f}, {2, 2, 0.5f});
    // Sets A's point count to zero after put_ball, which would otherwise write it back. The query
    // then leaves before it narrows the mask.
    quarn::store_u32(rdram, obj_a + 0x34, 0);
    run();
    EXPECT_TRUE(contacts.empty());
    EXPECT_EQ(quarn::load_u32(rdram, q + c::q_mask), c::mask_all);

    put_ball(1.0f, {2, 2, 0.5f}, {2, 2, 0.5f});
    // Changes the type of A's only slot. Unlike the empty object, this one is examined, so the
    // mask loses its passes and the flags for A are updated.
    quarn::store_u32(rdram, obj_a + 0x800, 9); // a slot kind the query does not take
    run();
    EXPECT_TRUE(contacts.empty());
    EXPECT_EQ(quarn::load_u32(rdram, q + c::q_mask), c::mask_all & c::mask_no_passes);
    EXPECT_EQ(quarn::load_u8(rdram, q + c::q_a_has_spheres), 0);
    EXPECT_EQ(quarn::load_u8(rdram, q + c::q_a_solid_free), 1);
}

TEST_F(ContactTest, BoundingPreTestOfSpheresAndBoxes) {
    const std::uint32_t s1 = 0x80260000u, s2 = 0x80260020u, t2 = 0x80260100u;
    put_vec(s1, {0, 0, 0});
    quarn::store_f32(rdram, s1 + 0xC, 1.0f);
    // Moves the second shape by 3 along x, so a case's own x has to be read with 3 added.
    put_record(t2, 2, {3, 0, 0});
    struct Case {
        bool box;
        bool translated;
        V a, b; // sphere centre and radius in x / box min, max
        std::uint32_t expected;
    };
    // Spheres count as meeting at equality, since 2 apart with radii 1 + 1 gives 1, while a box
    // face that just reaches the sphere gives 0.
    const Case cases[] = {
        {false, true, {0, 0, 0}, {1.0f, 0, 0}, 0},   // centres 3 apart, radii 1 + 1
        {false, true, {-1, 0, 0}, {1.0f, 0, 0}, 1},  // 2 apart: touching counts
        {false, false, {-1, 0, 0}, {1.0f, 0, 0}, 1}, // the same through the record
        {false, true, {-2, 0, 0}, {0.5f, 0, 0}, 1},
        {true, true, {-3.5f, -1, -1}, {-2.5f, 1, 1}, 1}, // box -0.5..0.5 after the shift
        {true, true, {-2, -1, -1}, {-1, 1, 1}, 0},       // box 1..2 only touches the sphere's bounds
    };
    for (const Case& k : cases) {
        if (k.box) {
            put_vec(s2, k.a);
            put_vec(s2 + 0xC, k.b);
        } else {
            put_vec(s2, k.a);
            // The fourth float is the radius of a sphere but the box's maximum x otherwise, so the
            // flag passed below must match the layout written here.
            quarn::store_f32(rdram, s2 + 0xC, k.b.x);
        }
        EXPECT_EQ(
            call(func_800C4190,
                 {.a0 = s1, .a1 = identity, .a2 = s2, .a3 = t2, .stack = {k.translated ? 1u : 0u, 0, k.box ? 1u : 0u}})
                .v0_u32(),
            k.expected);
    }
    // A null first shape is expected to return 0 and to call the report routine once, with 235 as
    // its third argument.
    harness::FakeFunction report(0x80004700u);
    EXPECT_EQ(call(func_800C4190, {.a0 = 0, .a1 = identity, .a2 = s2, .a3 = t2}).v0_u32(), 0u);
    ASSERT_EQ(report.call_count(), 1u);
    EXPECT_EQ(report.calls()[0].a2, 235u);
}

} // namespace
