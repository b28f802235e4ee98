/*
 * Checks accessor functions that take an actor and the address of a 16-byte value, then either
 * fill the value from the actor's records or copy its first word back into them. The fixture links
 * those records by address in emulated memory; the tests write source fields, call an accessor and
 * inspect the value. Its payload starts at +0 and the word at +12 is its type: 8 after a float, 21
 * after a position, 34 after a runner's word.
 */
#include "function_calls_test.h"

namespace {

using namespace script_test;

constexpr std::uint32_t data = 0x80301000u, state = 0x80302000u, transform = 0x80303000u, holder = 0x80304000u,
                        record = 0x80304100u, v = 0x80305000u;

class PropertyAccessors : public FunctionCallTest {
protected:
    PropertyAccessors() {
        quarn::store_u32(rdram, actor + 0x04, data);
        quarn::store_u32(rdram, actor + 0x24, transform);
        quarn::store_u32(rdram, data + 0x00, state);
        quarn::store_u32(rdram, transform, 3);
        // With 12-byte rows starting at +0x10, stepping one row and one column is 12 + 4 = 16
        // bytes, so these three ones form an identity diagonal.
        quarn::store_f32(rdram, transform + 0x10, 1);
        quarn::store_f32(rdram, transform + 0x20, 1);
        quarn::store_f32(rdram, transform + 0x30, 1);
    }
    std::uint32_t access(GameFunction f) { return call(f, {.a0 = actor, .a1 = v}).v0_u32(); }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
};

TEST_F(PropertyAccessors, StateFloatsReadAndWrite) {
    quarn::store_f32(rdram, state + 0xC4, 2.5f);
    EXPECT_EQ(access(func_80067618), 1u);
    EXPECT_EQ(f(v), 2.5f);
    EXPECT_EQ(word(v + 12), 8u);
    // A bit pattern instead of a float shows that the write is a plain word copy; the neighbours
    // at +0xC4 and +0xCC must keep their contents.
    quarn::store_u32(rdram, v, 0x12345678u);
    quarn::store_u32(rdram, v + 12, 99); // the type is not examined
    EXPECT_EQ(access(func_80067670), 1u);
    EXPECT_EQ(word(state + 0xC8), 0x12345678u);
    EXPECT_EQ(f(state + 0xC4), 2.5f);
    EXPECT_EQ(word(state + 0xCC), 0u);
    EXPECT_EQ(access(func_800675C0), 0u);
    EXPECT_EQ(access(func_800676BC), 0u);
}

TEST_F(PropertyAccessors, RunnerWords) {
    const std::uint32_t script = 0x80306000u, mind = 0x80306100u, first = 0x80306200u, second = 0x80306300u;
    EXPECT_EQ(access(func_800675C8), 0u); // no script
    quarn::store_u32(rdram, data + 0x0C, script);
    quarn::store_u32(rdram, script, mind);
    quarn::store_u32(rdram, mind + 4, first);
    quarn::store_u32(rdram, mind + 8, second);
    quarn::store_u32(rdram, first + 0x0C, 11);
    quarn::store_u32(rdram, second + 0x0C, 22);
    EXPECT_EQ(access(func_800675C8), 1u);
    EXPECT_EQ(word(v), 11u);
    EXPECT_EQ(word(v + 12), 34u);
    access(func_800675F0);
    EXPECT_EQ(word(v), 22u);
}

TEST_F(PropertyAccessors, PositionDownAndFirstRow) {
    quarn::store_f32(rdram, transform + 4, 5);
    access(func_80067688);
    EXPECT_EQ(f(v), 5.0f);
    EXPECT_EQ(word(v + 12), 21u);
    EXPECT_EQ(access(func_800676C4), 1u);
    EXPECT_EQ(f(v), 0.0f);
    EXPECT_EQ(f(v + 4), -1.0f);
    EXPECT_EQ(f(v + 8), 0.0f);
    for (GameFunction row : {func_80067900, func_80067958, func_800679B0}) {
        access(row);
        EXPECT_EQ(f(v), 1.0f);
        EXPECT_EQ(f(v + 4), 0.0f);
    }
}

TEST_F(PropertyAccessors, DynamicsVectorAndLength) {
    // The 7 is a leftover that must be overwritten: without a holder the vector reads as zero and
    // the call still returns 1.
    quarn::store_u32(rdram, v, 7);
    EXPECT_EQ(access(func_800677F0), 1u);
    EXPECT_EQ(word(v), 0u);
    EXPECT_EQ(access(func_8006786C), 1u);
    EXPECT_EQ(f(v), 0.0f);
    quarn::store_u32(rdram, data + 0x08, holder);
    quarn::store_u32(rdram, holder, record);
    quarn::store_f32(rdram, record + 0x3C, 3);
    quarn::store_f32(rdram, record + 0x40, 4);
    access(func_800677F0);
    EXPECT_EQ(f(v + 4), 4.0f);
    access(func_8006786C);
    // Length of (3, 4, 0): the root of 9 + 16 is 5.
    EXPECT_EQ(f(v), 5.0f);
    EXPECT_EQ(word(v + 12), 8u);
}

} // namespace
