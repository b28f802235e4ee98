/*
 * Checks how script variables are sized, read, written, copied and registered for restoring, by
 * calling the game functions on memory laid out by hand. One fixture declares ten variables in a
 * 112-byte block at `current`; reads and writes pass through the 16-byte record at `value`, which
 * holds the data in front and a type code at +12. A read translates the stored type into that
 * code, and a write converts the record back to the stored form. Where the functions under test
 * call out to others, fakes stand in for the callees and must exist before the call is made.
 */
#include "variables_test.h"

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

// Variable numbers of the fixture's layout.
enum : std::uint32_t {
    // The order is that of the pairs given to declare(), since a variable is looked up by its
    // position there.
    s8_var,
    u16_var,
    int_var,
    float_var,
    vector_var,
    list_var,
    vector_array,
    actor_var,
    handle_var,
    int_array
};

class Variables : public VariablesTest {
protected:
    Variables() {
        // Each pair is an offset and a stored type, and the offsets must leave room for the sizes:
        // the list at 24 takes 4 + 4 × 4 = 20 bytes up to 44, the vector array 8 + 12 × 3 = 44
        // bytes up to 88, and the integer array 8 + 4 × 2 = 16 bytes up to 112.
        declare({{0, 0}, {2, 4}, {4, 6}, {8, 7}, {12, 11}, {24, 10}, {44, 19}, {88, 12}, {92, 17}, {96, 18}}, 112);
        store_u8(rdram, current + 25, 4); // list capacity
        // An array begins with an 8-byte header: the element type as a word, then the element
        // count as a byte.
        store_u32(rdram, current + 44, 11);
        store_u8(rdram, current + 48, 3);
        store_u32(rdram, current + 96, 6);
        store_u8(rdram, current + 100, 2);
    }
};

TEST_F(Variables, SizesFollowTheTypeTable) {
    // The count n matters for the list, 4 + 4n bytes, and for the two array types, 8 + 4n and 8 +
    // 12n. Its low byte alone is used, so 0x103 gives the same 44 bytes as 3.
    const struct {
        std::uint32_t type, n, size;
    } cases[] = {{0, 0, 1},   {2, 9, 1},   {3, 0, 2},    {4, 0, 2},   {5, 0, 4},      {9, 0, 4},
                 {10, 5, 24}, {11, 0, 12}, {12, 0, 4},   {17, 0, 4},  {18, 3, 20},    {19, 3, 44},
                 {23, 0, 8},  {24, 0, 0},  {24, 200, 0}, {100, 1, 0}, {19, 0x103, 44}};
    for (const auto& c : cases)
        EXPECT_EQ(call(func_800441B0, {.a0 = c.type, .a1 = c.n}).v0, c.size) << c.type << ", " << c.n;
}

TEST_F(Variables, ReadsGiveTheValueTypeCodeAndAnswer) {
    // The fake answers 0 for a null word and for 0xCDCDCDCD, otherwise 1. The answer of the read
    // is the reverse: 1 for 0xCDCDCDCD and 0 for 0x80400000.
    FakeFunction handles(0x8009E0F0u, [](std::uint8_t*, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, a(c, 0) != 0 && a(c, 0) != 0xCDCDCDCDu ? 1 : 0);
    });
    store_u8(rdram, current + 0, 0xFE);
    store_u16(rdram, current + 2, 0xFFFE);
    store_u32(rdram, current + 4, 0xFFFFFFF9u);
    store_f32(rdram, current + 8, 2.5f);
    store_f32(rdram, current + 12, 1);
    store_f32(rdram, current + 16, 2);
    store_f32(rdram, current + 20, 3);
    store_u32(rdram, current + 92, 0xCDCDCDCDu);
    // The byte 0xFE is widened with its sign to 0xFFFFFFFE, the halfword 0xFFFE with zeros. A list
    // is given by its address, and an empty actor variable answers 0 yet still sets its type code.
    const struct {
        std::uint32_t number, word, type, answer;
    } cases[] = {
        {s8_var, 0xFFFFFFFEu, 6, 1},
        {u16_var, 0xFFFEu, 6, 1},
        {int_var, 0xFFFFFFF9u, 6, 1},
        {float_var, float_bits(2.5f), 8, 1},
        {vector_var, float_bits(1), 21, 1},
        {list_var, current + 24, 12, 1},
        {actor_var, 0, 11, 0},
        {handle_var, 0xCDCDCDCDu, 38, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.number), c.answer) << c.number;
        EXPECT_EQ(word(value), c.word) << c.number;
        EXPECT_EQ(word(value + 12), c.type) << c.number;
    }
    // The third component from the vector read is still there, because the reads after it set one
    // data word and the type code.
    EXPECT_EQ(load_f32(rdram, value + 8), 3.0f);
    store_u32(rdram, current + 92, 0x80400000u);
    EXPECT_EQ(read(handle_var), 0u);
}

TEST_F(Variables, ActorVariablesHoldSceneNodes) {
    // The variable holds the node while the script's value holds the data address. A write goes
    // from data to the base at data + 4 and then, through the fake, to the node at base + 8; a
    // read takes the data address back from node + 4 if the node's first word is 2.
    constexpr std::uint32_t node = 0x80350000u, data = 0x80350100u, base = 0x80350200u;
    FakeFunction node_of(
        0x800372A0u, [](std::uint8_t* r, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, load_u32(r, a(c, 0) + 8)); });
    store_u32(rdram, node, 2);
    store_u32(rdram, node + 4, data);
    store_u32(rdram, data + 4, base);
    store_u32(rdram, base + 8, node);

    EXPECT_EQ(write(actor_var, data, 11), 1u);
    EXPECT_EQ(word(current + 88), node);
    EXPECT_EQ(read(actor_var), 1u);
    EXPECT_EQ(word(value), data);
    EXPECT_EQ(word(value + 12), 11u);

    store_u32(rdram, node, 5); // a node of another kind: no actor, but the variable is set
    EXPECT_EQ(read(actor_var), 1u);
    EXPECT_EQ(word(value), 0u);
    EXPECT_EQ(word(value + 12), 11u);

    // Null is stored without asking for a node, so the call count stays at the one from the first
    // write.
    EXPECT_EQ(write(actor_var, 0, 11), 1u);
    EXPECT_EQ(word(current + 88), 0u);
    EXPECT_EQ(node_of.call_count(), 1u);
}

TEST_F(Variables, WritesConvertToTheStoredForm) {
    EXPECT_EQ(write(float_var, 3, 6), 1u);
    EXPECT_EQ(load_f32(rdram, current + 8), 3.0f);
    EXPECT_EQ(write(float_var, 0x7FC00001u, 8), 1u); // a float is stored bit for bit
    EXPECT_EQ(word(current + 8), 0x7FC00001u);

    EXPECT_EQ(write(s8_var, float_bits(1e10f), 8), 1u);
    EXPECT_EQ(load_u8(rdram, current), 0xFFu); // saturated to 0x7FFFFFFF first
    EXPECT_EQ(word(value + 12), 6u);           // the value was converted in place
    // The halfword keeps the low 16 bits of 0x12345. The float written next loses its fraction
    // toward zero, so -7.75 becomes -7 and not -8.
    EXPECT_EQ(write(u16_var, 0x12345, 6), 1u);
    EXPECT_EQ(load_u16(rdram, current + 2), 0x2345u);
    EXPECT_EQ(write(int_var, float_bits(-7.75f), 8), 1u);
    EXPECT_EQ(word(current + 4), static_cast<std::uint32_t>(-7));

    store_f32(rdram, value, 4);
    store_f32(rdram, value + 4, 5);
    store_f32(rdram, value + 8, 6);
    store_u32(rdram, value + 12, 21);
    call(func_800448C4, {.a0 = vector_var, .a1 = 0, .a2 = mind, .a3 = value});
    EXPECT_EQ(load_f32(rdram, current + 20), 6.0f);
}

TEST_F(Variables, WordWritesAnswerByTheirRule) {
    // The word is stored in each case and the answer alone differs: some accessors answer 1
    // whatever was written, others answer 0 for a zero word.
    const struct {
        std::uint32_t accessor, w, answer;
    } cases[] = {
        {0x800445B0u, 0, 1}, {0x800445F0u, 5, 1}, {0x800445C0u, 0, 0}, {0x800445C0u, 9, 1}, {0x80044834u, 0, 0}};
    for (const auto& c : cases) {
        put_value(value, c.w, 6);
        EXPECT_EQ(call(get_function(c.accessor), {.a0 = current + 4, .a1 = 0, .a2 = value}).v0, c.answer)
            << std::hex << c.accessor;
        EXPECT_EQ(word(current + 4), c.w);
    }
}

TEST_F(Variables, AListCopyStopsAtTheCapacity) {
    constexpr std::uint32_t source = 0x80350000u;
    // The source claims nine words, but the capacity byte of the destination allows four. The copy
    // must set the count to 4 and leave the capacity as it was.
    store_u8(rdram, source, 9);
    for (std::uint32_t i = 0; i < 9; ++i) store_u32(rdram, source + 4 + 4 * i, 100 + i);
    EXPECT_EQ(write(list_var, source, 12), 1u);
    EXPECT_EQ(load_u8(rdram, current + 24), 4u);
    EXPECT_EQ(load_u8(rdram, current + 25), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(word(current + 28 + 4 * i), 100 + i);
    EXPECT_EQ(word(current + 44), 11u); // the next variable is untouched
}

TEST_F(Variables, ArrayElementsUseTheirElementStride) {
    store_f32(rdram, value, 7);
    store_f32(rdram, value + 4, 8);
    store_f32(rdram, value + 8, 9);
    EXPECT_EQ(call(func_800448C4, {.a0 = vector_array, .a1 = 2, .a2 = mind, .a3 = value}).v0, 1u);
    EXPECT_EQ(load_f32(rdram, current + 44 + 32), 7.0f); // array + 8 + 12 × 2
    EXPECT_EQ(load_f32(rdram, current + 44 + 40), 9.0f);
    EXPECT_EQ(read(vector_array, 2), 1u);
    EXPECT_EQ(load_f32(rdram, value + 4), 8.0f);
    EXPECT_EQ(word(value + 12), 21u);

    EXPECT_EQ(write(int_array, 77, 6, 1), 1u);
    EXPECT_EQ(word(current + 96 + 12), 77u); // array + 8 + 4 × 1
    EXPECT_EQ(read(int_array, 1), 1u);
    EXPECT_EQ(word(value), 77u);
}

TEST_F(Variables, RestoreEntriesFollowTheType) {
    // The values index savers[], so both must keep the same order. `none` is 5, past the end: it
    // matches no fake in the loop and must be skipped before savers[c.saver] is used.
    enum Saver { byte_saver, half_saver, word_saver, pointer_saver, copy_saver, none };
    FakeFunction savers[] = {FakeFunction(0x800887D0u), FakeFunction(0x8008880Cu), FakeFunction(0x80088848u),
                             FakeFunction(0x800888C0u), FakeFunction(0x80088A40u)};
    const struct {
        std::uint32_t type;
        Saver saver;
        std::uint32_t size;
    } cases[] = {{0, byte_saver, 0},     {2, byte_saver, 0},     {3, half_saver, 0},    {4, half_saver, 0},
                 {5, word_saver, 0},     {8, pointer_saver, 0},  {9, pointer_saver, 0}, {12, pointer_saver, 0},
                 {13, pointer_saver, 0}, {15, pointer_saver, 0}, {14, word_saver, 0},   {17, word_saver, 0},
                 {11, copy_saver, 12},   {30, copy_saver, 0},    {10, none, 0},         {18, none, 0},
                 {23, none, 0}};
    for (const auto& c : cases) {
        // The fakes count over the whole test, so each case compares against the counts taken just
        // before its call.
        std::size_t before[5];
        for (int i = 0; i < 5; ++i) before[i] = savers[i].call_count();
        // The tag 0x10005 is wider than 16 bits on purpose: the savers must receive 5. The copying
        // saver gets a size in a1 and the tag in a2, the others get the tag in a1.
        call(func_80043A14, {.a0 = current, .a1 = c.type, .a2 = 0x10005});
        for (int i = 0; i < 5; ++i) EXPECT_EQ(savers[i].call_count() - before[i], i == c.saver ? 1u : 0u) << c.type;
        if (c.saver == none) continue;
        const harness::RecordedCall& rc = savers[c.saver].calls().back();
        EXPECT_EQ(u32(rc.a0), current);
        if (c.saver == copy_saver) {
            EXPECT_EQ(u32(rc.a1), c.size) << c.type;
            EXPECT_EQ(u32(rc.a2), 5u);
        } else {
            EXPECT_EQ(u32(rc.a1), 5u) << c.type; // the tag, 16 bits
        }
    }
}

} // namespace
