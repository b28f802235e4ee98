/*
 * Builds objects made of points and typed element slots in simulated game memory, then checks them
 * by reading raw words back. An object starts with make(), which takes the point count and the
 * slot count; an adder then claims a slot and answers its index, and the accessors find an entry
 * from the object, that slot index and an entry index. The allocation log is shared by everything
 * a test creates, so sizes are compared in the order the allocations were made.
 */
#include "objects_test.h"

namespace {

using namespace objects_test;

class Objects : public ObjectTest {};

TEST_F(Objects, CreationAllocatesInOrderAndSetsTheDefaults) {
    const std::uint32_t obj = make(4, 3);
    // For 4 points and 3 slots: the 68-byte object, two arrays of one word per slot (3 x 4 = 12),
    // then two arrays of three floats per point (4 x 12 = 48).
    EXPECT_EQ(allocations, (std::vector<std::uint32_t>{68, 12, 12, 48, 48}));
    EXPECT_EQ(word(obj + ob::point_count_word), 4u);
    EXPECT_EQ(word(obj + ob::slot_count_word), 3u);
    EXPECT_NE(word(obj + ob::points_array), 0u);
    EXPECT_EQ(quarn::load_f32(rdram, obj + 0x28), 1.0f);
    EXPECT_EQ(quarn::load_f32(rdram, obj + 0x2C), 16384.0f);
    for (std::uint32_t off : {0x08u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x24u, 0x3Cu, 0x40u})
        EXPECT_EQ(word(obj + off), 0u) << off;

    const std::uint32_t empty = make(0, 1);
    EXPECT_EQ(word(empty + ob::points_array), 0u); // the allocator answers 0 for size 0
    EXPECT_EQ(word(empty + ob::normals_array), 0u);
}

TEST_F(Objects, AddersTakeSlotsInOrderAndFillTheirRecords) {
    const std::uint32_t obj = make(10, 5);
    EXPECT_EQ(add(func_8008A300, obj, 2, 0), 0u);
    EXPECT_EQ(add(func_8008A468, obj, 3), 1u);
    EXPECT_EQ(add(func_8008A558, obj, 4), 2u);
    EXPECT_EQ(add(func_8008A79C, obj, 5), 3u);
    EXPECT_EQ(add(func_8008A910, obj, 6), 4u);
    EXPECT_EQ(ob::slot_type(rdram, obj, 0), 1u);
    EXPECT_EQ(ob::slot_type(rdram, obj, 1), 5u);
    EXPECT_EQ(ob::slot_type(rdram, obj, 4), 9u);

    // Every kind of element keeps its count and part number at its own offsets, so the checks
    // below use a different offset for each slot.
    const std::uint32_t tri = element(obj, 0);
    EXPECT_EQ(word(tri + ob::tri::count), 2u);
    EXPECT_EQ(word(tri + ob::tri::texcoord_count), 1u); // 0 texture coordinates become 1
    EXPECT_EQ(static_cast<std::int32_t>(word(tri + ob::tri::part)), -1);
    EXPECT_EQ(word(element(obj, 1) + 0x0C), 3u);
    EXPECT_EQ(static_cast<std::int32_t>(word(element(obj, 1) + 0x10)), -1);
    EXPECT_EQ(word(element(obj, 4) + 0x04), 6u);

    // A sixth adder on five slots changes nothing and answers -1 in the slot-index word.
    harness::RdramSnapshot before(rdram, {{0x80500000u, 0x10000}});
    // All five slots are taken, so the search finds no type word of 0 and the adder must fail
    // before it stores anything.
    EXPECT_EQ(add(func_8008A558, obj, 1), 0xFFFFFFFFu);
    EXPECT_TRUE(before.diff().empty());

    // A slot freed by a caller is taken again first.
    quarn::store_u32(rdram, word(obj + ob::types_array), 0);
    // A type word of 0 is what marks a slot free. The search starts at slot 0, so the answer is 0
    // although the old element pointer is still in place.
    EXPECT_EQ(add(func_8008A910, obj, 1), 0u);
}

TEST_F(Objects, TriangleRecordSizes) {
    const std::uint32_t obj = make(3, 1);
    // make() has already logged its own five allocations; without the clear they would come before
    // the triangle sizes.
    allocations.clear();
    add(func_8008A300, obj, 5, 7);
    // Five triangles and seven texture coordinates: the 40-byte record, three arrays of 12 bytes
    // per triangle (5 x 12 = 60) and one of 8 bytes per texture coordinate (7 x 8 = 56).
    EXPECT_EQ(allocations, (std::vector<std::uint32_t>{40, 60, 60, 60, 56}));
    EXPECT_EQ(word(element(obj, 0) + ob::tri::texcoord_count), 7u);
}

TEST_F(Objects, PartNumbersByKind) {
    const std::uint32_t obj = make(2, 10);
    // Slot 0's type and element pointer are written directly, which allows type values that no
    // adder produces.
    const std::uint32_t types = word(obj + ob::types_array), elements = word(obj + ob::elements_array);
    const std::uint32_t record = 0x80460000u;
    struct Case {
        std::uint32_t type;
        std::int32_t part;
    } cases[] = {{0, -1},    {1, 0x124}, {2, -1},    {3, 0x10C}, {4, -1},  {5, 0x110},
                 {6, 0x114}, {7, 0x108}, {8, 0x108}, {9, 0x108}, {10, -1}, {0xFFFFFFFF, -1}};
    for (const Case& c : cases) {
        // Each word holds 0x100 plus its own offset, so the answer tells which word was read:
        // 0x124 for type 1 means offset 0x24. The refill also removes the 42 stored by the case
        // before.
        for (std::uint32_t i = 0; i < 0x30; i += 4) quarn::store_u32(rdram, record + i, 0x100 + i);
        quarn::store_u32(rdram, types, c.type);
        quarn::store_u32(rdram, elements, record);
        EXPECT_EQ(call(func_8008CCA4, {.a0 = obj, .a1 = 0}).v0_s32(), c.part) << c.type;
        harness::RdramSnapshot before(rdram, {{record, 0x30}});
        call(func_8008CD5C, {.a0 = obj, .a1 = 0, .a2 = 42});
        // Kinds without a part number read as -1, and setting one must leave the record untouched.
        EXPECT_EQ(before.diff().empty(), c.part == -1) << c.type;
        if (c.part != -1) {
            EXPECT_EQ(call(func_8008CCA4, {.a0 = obj, .a1 = 0}).v0_s32(), 42) << c.type;
        }
    }
}

TEST_F(Objects, AccessorsOfPointsAndEntries) {
    const std::uint32_t obj = make(3, 4);
    EXPECT_EQ(call(func_8008B9DC, {.a0 = obj}).v0, 3u);
    EXPECT_EQ(call(func_8008C034, {.a0 = obj}).v0, 4u);
    quarn::store_f32(rdram, scratch, 1.5f);
    quarn::store_f32(rdram, scratch + 4, -2.0f);
    quarn::store_f32(rdram, scratch + 8, 3.0f);
    call(func_8008B9E4, {.a0 = obj, .a1 = scratch, .a2 = 2});
    EXPECT_EQ(vec(ob::point_address(rdram, obj, 2)), (V{1.5f, -2.0f, 3.0f}));
    call(func_8008BA14, {.a0 = obj, .a1 = scratch + 0x10, .a2 = 2});
    EXPECT_EQ(vec(scratch + 0x10), (V{1.5f, -2.0f, 3.0f}));

    const std::uint32_t spheres = add(func_8008A558, obj, 2);
    // The float follows integer arguments, so the calling convention passes its bits in an integer
    // register.
    call(func_8008A690, {.a0 = obj, .a1 = spheres, .a2 = 1, .a3 = bits(0.75f)});
    call(func_8008A638, {.a0 = obj, .a1 = spheres, .a2 = 1, .a3 = 2});
    call(func_8008A72C, {.a0 = obj, .a1 = spheres, .a2 = 1, .a3 = 0x80461000u});
    EXPECT_EQ(call(func_8008A6BC, {.a0 = obj, .a1 = spheres, .a2 = 1}).f0, 0.75f);
    EXPECT_EQ(call(func_8008A664, {.a0 = obj, .a1 = spheres, .a2 = 1}).v0, 2u);
    EXPECT_EQ(call(func_8008A770, {.a0 = obj, .a1 = spheres, .a2 = 1}).v0_u32(), 0x80461000u);
    EXPECT_EQ(call(func_8008A758, {.a0 = obj, .a1 = spheres}).v0, 2u);
    // The generic word-0 accessor answers the entry array of a sphere element.
    call(func_8008A44C, {.a0 = obj, .a1 = spheres, .a2 = scratch + 0x20});
    EXPECT_EQ(word(scratch + 0x20), word(element(obj, spheres)));
    EXPECT_EQ(call(func_8008C020, {.a0 = obj, .a1 = spheres}).v0, 7u);

    const std::uint32_t boxes = add(func_8008A79C, obj, 1);
    quarn::store_u32(rdram, word(element(obj, boxes)), 4);
    quarn::store_u32(rdram, word(element(obj, boxes)) + 4, 5);
    // Only four arguments fit in registers; the second output address is the fifth and goes on the
    // stack.
    call(func_8008A894, {.a0 = obj, .a1 = boxes, .a2 = 0, .a3 = scratch + 0x30, .stack = {scratch + 0x34}});
    EXPECT_EQ(word(scratch + 0x30), 4u);
    EXPECT_EQ(word(scratch + 0x34), 5u);

    const std::uint32_t capsules = add(func_8008A910, obj, 1);
    call(func_8008AA00, {.a0 = obj, .a1 = capsules, .a2 = 0, .a3 = 1, .stack = {2}});
    call(func_8008AA40, {.a0 = obj, .a1 = capsules, .a2 = 0, .a3 = bits(0.5f)});
    call(func_8008AAA0, {.a0 = obj, .a1 = capsules, .a2 = 0, .a3 = 0x80462000u});
    const std::uint32_t entry = word(element(obj, capsules));
    EXPECT_EQ(word(entry), 1u);
    EXPECT_EQ(word(entry + 4), 2u);
    EXPECT_EQ(quarn::load_f32(rdram, entry + 8), 0.5f);
    EXPECT_EQ(call(func_8008AAC4, {.a0 = obj, .a1 = capsules, .a2 = 0}).v0_u32(), 0x80462000u);

    // Materials go through the word the handle names.
    harness::FakeFunction store_material(0x8009E114u);
    call(func_8008AA64, {.a0 = obj, .a1 = capsules, .a2 = 0, .a3 = 0x80463000u});
    call(func_8008A6E8, {.a0 = obj, .a1 = spheres, .a2 = 1, .a3 = 0x80464000u});
    ASSERT_EQ(store_material.call_count(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(store_material.calls()[0].a0), 0x80462000u);
    EXPECT_EQ(static_cast<std::uint32_t>(store_material.calls()[0].a1), 0x80463000u);
    EXPECT_EQ(static_cast<std::uint32_t>(store_material.calls()[1].a0), 0x80461000u);
}

} // namespace
