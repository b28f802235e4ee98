/*
 * Drives the script actions that move scene nodes, flip their flags and change their parents, each
 * through run with an action number and operands. A test checks three things: where the script
 * continues, what changed in emulated memory, and which arguments reached the fake engine
 * functions. Handles lead to a node through a base record, and the fixture builds that chain once
 * for all tests. Nodes with dynamics take a different route from plain ones, so several tests
 * repeat an action after linking a holder. The call counts of the fakes build up within a test, so
 * the order of its steps matters.
 */
#include "actions_test.h"

#include <vector>

namespace {

using namespace actions_test;

class SceneLinks : public ActionTest {
protected:
    static constexpr std::uint32_t handle = 0x80304000u, other_base = 0x80304100u, other_data = 0x80304200u;
    static constexpr std::uint32_t geometry = 0x80305000u, points = 0x80305100u, element_types = 0x80305200u;
    static constexpr std::uint32_t shape = 0x80305300u, array = 0x80305400u;

    // Builds the chain the actions follow: handle + 4 to the base record, its + 8 to the node, and
    // from the node + 4 to its data and + 0x24 to its world matrix. The geometry gets its point
    // array at + 0 and its element types at + 0x0C.
    SceneLinks() {
        quarn::store_u32(rdram, handle + 4, other_base);
        quarn::store_u32(rdram, other_base + 8, other);
        quarn::store_u32(rdram, other + 4, other_data);
        quarn::store_u32(rdram, other + 0x24, other_world);
        identity(other_world);
        quarn::store_u32(rdram, geometry, points);
        quarn::store_u32(rdram, geometry + 0x0C, element_types);
        quarn::store_u32(rdram, dynamics + 0x04, shape);
    }
    std::int32_t h() const { return static_cast<std::int32_t>(handle); }
    static std::uint32_t u(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

    // Read by the fake below at the time of the call, so a test can set it to 0 midway to make the
    // lookup find nothing.
    std::uint32_t geometric_object = geometry;
    FakeFunction object_table{
        0x8002DDECu, [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, geometric_object); }};
    // Reports points 1 and 2 as the box corners. The second index goes through a pointer passed as
    // fifth argument, found at sp + 0x10.
    FakeFunction box_corners{0x8008A894u, [](std::uint8_t* r, CpuContext* c) {
                                 quarn::store_u32(r, quarn::gpr_u32(c, reg::a3), 1);
                                 quarn::store_u32(r, quarn::load_u32(r, quarn::gpr_u32(c, reg::sp) + 0x10), 2);
                             }};
    // Points are 12 bytes apart, in the array whose address is the first word of the object in a0.
    // put_point is the same copy in the other direction.
    FakeFunction get_point{0x8008BA14u, [](std::uint8_t* r, CpuContext* c) {
                               const std::uint32_t from =
                                   quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)) + 12 * quarn::gpr_u32(c, reg::a2);
                               for (std::uint32_t k = 0; k < 12; k += 4)
                                   quarn::store_u32(r, quarn::gpr_u32(c, reg::a1) + k, quarn::load_u32(r, from + k));
                           }};
    FakeFunction put_point{0x8008B9E4u, [](std::uint8_t* r, CpuContext* c) {
                               const std::uint32_t to =
                                   quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)) + 12 * quarn::gpr_u32(c, reg::a2);
                               for (std::uint32_t k = 0; k < 12; k += 4)
                                   quarn::store_u32(r, to + k, quarn::load_u32(r, quarn::gpr_u32(c, reg::a1) + k));
                           }};
    FakeFunction derived_data{0x8008C34Cu};
    FakeFunction place_dynamics{0x80074F30u};
    // Returns the first word of whatever it is given, so a test picks a kind by writing that word.
    FakeFunction kind_of{0x80073010u, [](std::uint8_t* r, CpuContext* c) {
                             quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
                         }};
    std::uint32_t first_child_byte = 0;
    FakeFunction insert_first{
        0x800372F4u, [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, first_child_byte); }};
    FakeFunction relink{0x800AA7A4u};
    FakeFunction attach{0x8007FB70u};
    FakeFunction release{0x8007FBA4u};
    FakeFunction default_parent{0x80027A04u};
};

TEST_F(SceneLinks, MoveAnObject) {
    // A node without dynamics has its position written straight into the world matrix, at + 4,
    // after which the local matrix is derived from it.
    expect_next(run(func_8005AA24, 129, {i(h()), v(1, 2, 3)}), [&] { return after(2); });
    EXPECT_TRUE(near(vec(other_world + 4), {1, 2, 3}));
    ASSERT_EQ(local_from_world.call_count(), 1u);
    EXPECT_EQ(u(local_from_world.calls()[0].a0), other);

    // With a holder linked, the move is handed to the dynamics routine instead. The matrix keeps
    // 1, 2, 3 because the fake moves nothing, which shows that the action itself does not write
    // it.
    quarn::store_u32(rdram, other_data + 0x08, holder);
    run(func_8005AA24, 129, {i(h()), v(4, 5, 6)});
    ASSERT_EQ(place_dynamics.call_count(), 1u);
    EXPECT_EQ(u(place_dynamics.calls()[0].a0), dynamics);
    EXPECT_EQ(u(place_dynamics.calls()[0].a1), other);
    EXPECT_TRUE(near(vec(u(place_dynamics.calls()[0].a2)), {4, 5, 6}));
    EXPECT_TRUE(near(vec(other_world + 4), {1, 2, 3}));

    // An action number this handler does not serve stops with code 40.
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005AA24, 128, {i(h()), v(4, 5, 6)}); }).code, 40u);
}

TEST_F(SceneLinks, AHandleWithoutANodeChangesNothing) {
    quarn::store_u32(rdram, handle + 4, 0x80304800u); // a base record whose node word is 0
    // The snapshot spans the handle, the nodes and the geometry, so a stray write to any of them
    // would appear in the diff. Both a missing node and a handle of 0 must still continue after
    // the operands.
    const harness::RdramSnapshot before(rdram, {{0x80300000u, 0x8000}});
    expect_next(run(func_8005AA24, 129, {i(h()), v(1, 2, 3)}), [&] { return after(2); });
    expect_next(run(func_8005AA24, 129, {i(0), v(1, 2, 3)}), [&] { return after(2); });
    expect_next(run(func_8005AAFC, 186, {i(h()), i(1), v(1, 2, 3)}), [&] { return after(3); });
    EXPECT_TRUE(before.diff().empty());
    EXPECT_EQ(object_table.call_count(), 0u);
}

TEST_F(SceneLinks, MoveAGeometricObject) {
    // Type 8 is moved as a box: corner 1 goes to the requested position and corner 2 shifts by the
    // same amount, (2, 2, 2) + (5, 0, 0) = (7, 2, 2).
    quarn::store_u32(rdram, element_types, 8);
    set_vec(points + 12, {0, 0, 0});
    set_vec(points + 24, {2, 2, 2});
    run(func_8005AAFC, 186, {i(h()), i(1), v(5, 0, 0)});
    EXPECT_TRUE(near(vec(points + 12), {5, 0, 0}));
    EXPECT_TRUE(near(vec(points + 24), {7, 2, 2}));
    EXPECT_EQ(u(object_table.calls()[0].a0), 1u);
    EXPECT_EQ(u(object_table.calls()[0].a1), 0u);
    EXPECT_EQ(u(object_table.calls()[0].a2), other);
    EXPECT_EQ(derived_data.call_count(), 1u);

    // Type 7 has a single point to place, point 0. The operand is reduced by one and kept to 16
    // bits for the lookup, so 1 gave 0 above and 0 gives 0xFFFF here.
    quarn::store_u32(rdram, element_types, 7);
    run(func_8005AAFC, 186, {i(h()), i(0), v(9, 9, 9)});
    EXPECT_EQ(u(object_table.calls()[1].a1), 0xFFFFu);
    EXPECT_TRUE(near(vec(points), {9, 9, 9}));

    // Neither a type that is not moved nor a failed lookup may recompute the derived data, so the
    // count stays at 2.
    quarn::store_u32(rdram, element_types, 3);
    run(func_8005AAFC, 186, {i(h()), i(1), v(1, 1, 1)});
    EXPECT_EQ(derived_data.call_count(), 2u);
    geometric_object = 0;
    run(func_8005AAFC, 186, {i(h()), i(1), v(1, 1, 1)});
    EXPECT_EQ(derived_data.call_count(), 2u);
    EXPECT_EQ(harness::expect_stop([&] { run(func_8005AAFC, 185, {i(h()), i(1), v(1, 1, 1)}); }).code, 40u);
}

TEST_F(SceneLinks, NodeFlagBits) {
    // The bit number wraps at 32: 33 selects bit 1, value 0x2, which the next call clears as bit
    // 1.
    run(func_8005B914, 0, {i(static_cast<std::int32_t>(other)), i(33), i(1)});
    EXPECT_EQ(word(other + 0x30), 0x2u);
    run(func_8005B914, 0, {i(static_cast<std::int32_t>(other)), i(1), i(0)});
    EXPECT_EQ(word(other + 0x30), 0x0u);
    // The first address is outside the 0x80000000 segment, the second is not word aligned and the
    // third is past the segment. The action has to skip them and still continue after its three
    // operands.
    for (const std::uint32_t bad : {0x00001000u, 0x80000002u, 0xA0000000u}) {
        expect_next(run(func_8005B914, 0, {i(static_cast<std::int32_t>(bad)), i(3), i(1)}), [&] { return after(3); });
    }
    // This variant takes no node and works on the actor itself; bit 4 is 0x10.
    run(func_8005B99C, 0, {i(4), i(1)});
    EXPECT_EQ(word(actor + 0x30), 0x10u);
}

TEST_F(SceneLinks, AttachAndDetach) {
    // For handle 0 the actor goes under parent, and the value returned by insert_first is passed
    // on as the third argument of relink.
    first_child_byte = 1;
    run(func_8005BA3C, 180, {i(0)});
    ASSERT_EQ(relink.call_count(), 1u);
    EXPECT_EQ(u(relink.calls()[0].a0), actor);
    EXPECT_EQ(u(relink.calls()[0].a1), parent);
    EXPECT_EQ(u(relink.calls()[0].a2), 1u);

    run(func_8005BA3C, 180, {i(h())});
    EXPECT_EQ(u(relink.calls()[1].a1), other);
    // An explicit parent gets 0 here although insert_first would still return 1.
    EXPECT_EQ(u(relink.calls()[1].a2), 0u);
    expect_next(run(func_8005BA3C, 181, {}), [&] { return first_operand; });
    EXPECT_EQ(u(default_parent.calls()[0].a0), actor);

    with_holder();
    // Now the actor has dynamics, so attaching and detaching go to attach and release. The
    // unchanged counts of relink and default_parent at the end prove that the plain route is not
    // taken as well.
    quarn::store_u32(rdram, shape, 1);
    run(func_8005BA3C, 180, {i(h())});
    ASSERT_EQ(attach.call_count(), 1u);
    EXPECT_EQ(u(attach.calls()[0].a0), dynamics);
    EXPECT_EQ(u(attach.calls()[0].a2), other);
    run(func_8005BA3C, 181, {});
    EXPECT_EQ(release.call_count(), 1u);
    EXPECT_EQ(relink.call_count(), 2u);
    EXPECT_EQ(default_parent.call_count(), 1u);
}

TEST_F(SceneLinks, CollectChildActorsUpToTheCapacity) {
    std::vector<std::uint32_t> children;
    for (std::uint32_t k = 0; k < 7; ++k) children.push_back(0x80306000u + 0x40 * k);
    for (std::uint32_t k = 0; k < 7; ++k) {
        // Children 1 and 3 have kind 5 and are to be skipped; the other five have kind 2. The
        // siblings are chained through + 0x14, with 0 at the end.
        quarn::store_u32(rdram, children[k], k == 1 || k == 3 ? 5 : 2);
        quarn::store_u32(rdram, children[k] + 0x14, k + 1 < 7 ? children[k + 1] : 0);
    }
    quarn::store_u32(rdram, actor + 0x08, children[0]);
    // Byte 0 of the array is the count, byte 1 the capacity, and the entries start at + 4. The
    // stale 9 shows that the count is written afresh, not added to.
    quarn::store_u8(rdram, array, 9);
    quarn::store_u8(rdram, array + 1, 3);
    expect_next(run(func_8005BA3C, 182, {i(static_cast<std::int32_t>(array))}), [&] { return after(1); });
    // Children 0, 2 and 4 fill the three places; 5 and 6 would qualify too but no longer fit.
    EXPECT_EQ(quarn::load_u8(rdram, array), 3u);
    EXPECT_EQ(word(array + 4), children[0]);
    EXPECT_EQ(word(array + 8), children[2]);
    EXPECT_EQ(word(array + 12), children[4]);

    quarn::store_u8(rdram, array + 1, 0);
    run(func_8005BA3C, 182, {i(static_cast<std::int32_t>(array))});
    EXPECT_EQ(quarn::load_u8(rdram, array), 0u);
    // Action 183 continues at its first operand, so it consumes nothing.
    expect_next(run(func_8005BA3C, 183, {i(1)}), [&] { return first_operand; });
}

TEST_F(SceneLinks, BaseFlag) {
    // Bit 0 is set beforehand to show that switching 0x100 on and off leaves the neighbouring
    // flags alone.
    quarn::store_u32(rdram, base + 0x20, 0x1);
    run(func_8005BE60, 192, {i(1)});
    EXPECT_EQ(word(base + 0x20), 0x101u);
    run(func_8005BE60, 192, {i(0)});
    EXPECT_EQ(word(base + 0x20), 0x1u);
    expect_next(run(func_8005BE60, 193, {i(1)}), [&] { return first_operand; });
    EXPECT_EQ(word(base + 0x20), 0x1u);
}

} // namespace
