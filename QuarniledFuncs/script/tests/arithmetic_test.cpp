/*
 * Runs the script's number and vector functions on small node lists and checks what they leave
 * behind. A list starts with calling(n), which picks the operation, followed by its operands and
 * end(). run returns the node where evaluation stopped, which shows how many operands were
 * consumed or skipped, while the result and its type (6 integer, 8 float, 21 vector) are read from
 * shared result memory. The next run reuses that memory, so the checks must come before it.
 */
#include "function_calls_test.h"

#include "harness/fakes.h"

#include <cmath>
#include <limits>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::store_f32;
using quarn::store_u32;

constexpr std::uint8_t vector_node = 12;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// A vector operand: the parameter points at three floats.
class Arithmetic : public FunctionCallTest {
protected:
    static constexpr std::uint32_t vectors = 0x80343000u;

    // Sends nodes of type 12 to the routine at 0x80044D70, so that operands built by vec can be
    // evaluated through the handler table.
    Arithmetic() { store_u32(rdram, handler_table + 4 * vector_node, 0x80044D70u); }

    // The node holds only the address of the floats, and slots lie 16 bytes apart. Calling vec
    // again with the same slot therefore changes what an earlier node of that slot refers to, so
    // operands used together need different slots.
    Node vec(std::uint32_t slot, float x, float y, float z, std::uint8_t depth = 1) {
        const std::uint32_t at = vectors + 16 * slot;
        store_f32(rdram, at, x);
        store_f32(rdram, at + 4, y);
        store_f32(rdram, at + 8, z);
        return {at, depth, vector_node};
    }
    void expect_vector(float x, float y, float z, std::uint32_t type = 21) {
        EXPECT_FLOAT_EQ(load_f32(rdram, value), x);
        EXPECT_FLOAT_EQ(load_f32(rdram, value + 4), y);
        EXPECT_FLOAT_EQ(load_f32(rdram, value + 8), z);
        EXPECT_EQ(result_type(), type);
    }
};

TEST_F(Arithmetic, TwoOperandArithmetic) {
    // Two integers give an integer and a float operand gives a float: 2 + 0.5 = 2.5. Integer
    // division truncates towards zero, so -7 / 2 is -3. Dividing by zero gives an integer 0 even
    // for float operands, and a denormal divisor such as 1e-39 counts as zero. The lowest integer
    // divided by -1 stays the lowest integer, as its negation does not fit in 32 bits.
    const struct {
        std::int32_t k;
        Node a, b;
        std::uint32_t word, type;
    } cases[] = {
        {0, integer(2), integer(3), 5, 6},
        {0, integer(2), real(0.5f), std::bit_cast<std::uint32_t>(2.5f), 8},
        {1, real(1.0f), integer(3), std::bit_cast<std::uint32_t>(-2.0f), 8},
        {2, integer(-4), integer(3), static_cast<std::uint32_t>(-12), 6},
        {3, integer(7), integer(2), 3, 6},
        {3, integer(-7), integer(2), static_cast<std::uint32_t>(-3), 6},
        {3, integer(7), integer(0), 0, 6},
        {3, real(7.0f), real(1e-39f), 0, 6},
        {3, real(7.0f), real(-1e-39f), 0, 6},
        {3, real(1.0f), real(4.0f), std::bit_cast<std::uint32_t>(0.25f), 8},
        {3, integer(int_min), integer(-1), static_cast<std::uint32_t>(int_min), 6},
        {5, integer(1), integer(1), 0, 6},
    };
    for (const auto& c : cases) {
        // Node 0 is the call and nodes 1 and 2 are the operands, so node 3 is the end marker.
        EXPECT_EQ(run(func_80055140, {calling(c.k), c.a, c.b, end()}), node_at(3)) << c.k;
        EXPECT_EQ(word(value), c.word) << c.k;
        EXPECT_EQ(result_type(), c.type) << c.k;
    }
    // 4 negates its only operand; 2 and 3 with a zero first operand never evaluate the second.
    EXPECT_EQ(run(func_80055140, {calling(4), integer(9), end()}), node_at(2));
    EXPECT_EQ(result_int(), -9);
    EXPECT_EQ(run(func_80055140, {calling(4), real(1.5f), end()}), node_at(2));
    EXPECT_EQ(result_float(), -1.5f);
    tables.handler(9, [](std::uint8_t*, CpuContext*) { FAIL() << "the skipped operand was evaluated"; });
    for (const std::int32_t k : {2, 3}) {
        for (const Node zero : {integer(0), real(-0.0f)}) {
            // The skipped operand is node 2 with a child, node 3, one level deeper. Skipping must
            // pass both, so the call ends at node 4.
            EXPECT_EQ(run(func_80055140, {calling(k), zero, {0, 1, 9}, {0, 2, 9}, integer(0, 0), end()}), node_at(4));
            // The zero result keeps the type of the first operand, so -0.0 gives a float.
            EXPECT_EQ(result_type(), zero.type == int_node ? 6u : 8u);
        }
    }
}

TEST_F(Arithmetic, MathFunctionsOfOneNumber) {
    // The result is a float even for an integer operand. Numbers 17, 27 and 99 hand the operand
    // back, 20 squares it and 21 takes the square root. Number 18 works in degrees, as 90 gives 1;
    // 25 turns degrees into radians and 26 does the reverse. Number 29 gives the sign, with 0 for
    // a negative zero.
    const struct {
        std::int32_t n;
        Node x;
        float expected;
    } cases[] = {
        {17, real(-2.5f), -2.5f},    {27, integer(4), 4.0f},   {99, integer(4), 4.0f},  {18, integer(90), 1.0f},
        {19, integer(0), 1.0f},      {20, real(-3.0f), 9.0f},  {21, integer(16), 4.0f}, {25, integer(180), 3.1415927f},
        {26, real(1.0f), 57.29578f}, {29, real(-0.1f), -1.0f}, {29, integer(3), 1.0f},  {29, real(-0.0f), 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(func_80053294, {calling(c.n), c.x, end()}), node_at(2)) << c.n;
        EXPECT_FLOAT_EQ(result_float(), c.expected) << c.n;
        EXPECT_EQ(result_type(), 8u);
    }
    run(func_80053294, {calling(21), integer(-1), end()});
    // NaN is unequal to itself, so an equality check could not confirm this result.
    EXPECT_TRUE(std::isnan(result_float()));
    run(func_8005321C, {calling(0), integer(-3), end()});
    EXPECT_EQ(result_float(), 3.0f);
}

TEST_F(Arithmetic, MinimumMaximumLimitAndWrap) {
    // 23 takes the smaller number, 24 the larger, 28 limits x to lo..hi and 30 wraps it into that
    // range. With a range of 0 to 360, 370 becomes 10 and -10 becomes 350; 720 becomes 0, so hi
    // itself is outside the range. The rows for 23 and 24 do not use hi.
    const struct {
        std::int32_t n;
        float x, lo, hi, expected;
    } cases[] = {
        {23, 2.0f, 1.0f, 0, 1.0f},
        {23, 2.0f, 3.0f, 0, 2.0f},
        {24, 2.0f, 3.0f, 0, 3.0f},
        {24, 2.0f, 1.0f, 0, 2.0f},
        {28, 5.0f, 0.0f, 4.0f, 4.0f},
        {28, 3.0f, 0.0f, 4.0f, 3.0f},
        {30, 370.0f, 0.0f, 360.0f, 10.0f},
        {30, -10.0f, 0.0f, 360.0f, 350.0f},
        {30, 720.0f, 0.0f, 360.0f, 0.0f},
        // A range that is not positive or an x that is not finite leaves x as it is.
        {30, 370.0f, 360.0f, 360.0f, 370.0f},
        {30, 370.0f, 360.0f, 0.0f, 370.0f},
        {30, inf, 0.0f, 360.0f, inf},
        {30, 3e30f, 0.0f, 360.0f, 3e30f},
    };
    for (const auto& c : cases) {
        // Numbers 28 and 30 take two operands after x, so they end one node later than 23 and 24.
        const bool two = c.n == 28 || c.n == 30;
        const std::uint32_t next = two ? run(func_80053294, {calling(c.n), real(c.x), real(c.lo), real(c.hi), end()})
                                       : run(func_80053294, {calling(c.n), real(c.x), real(c.lo), end()});
        EXPECT_EQ(next, node_at(two ? 4 : 3)) << c.n << " " << c.x;
        EXPECT_EQ(result_float(), c.expected) << c.n << " " << c.x;
    }
    // Number 28 with lo above x: the hi operand is skipped unevaluated.
    tables.handler(9, [](std::uint8_t*, CpuContext*) { FAIL() << "hi was evaluated"; });
    EXPECT_EQ(run(func_80053294, {calling(28), real(-1.0f), real(0.5f), {0, 1, 9}, {0, 2, 9}, integer(0, 0), end()}),
              node_at(5));
    EXPECT_EQ(result_float(), 0.5f);
}

TEST_F(Arithmetic, RandomFloatFromStreamZero) {
    // The fake leaves its result in f0, the register in which a float is returned.
    FakeFunction random(0x800A591Cu, [](std::uint8_t*, CpuContext* c) { quarn::set_fpr_f32(c, 0, 0.75f); });
    EXPECT_EQ(run(func_80053294, {calling(22), real(1.0f), integer(3), end()}), node_at(3));
    EXPECT_EQ(result_float(), 0.75f);
    ASSERT_EQ(random.call_count(), 1u);
    // The stream number goes in a0, so the two floats follow as raw bits in a1 and a2. The integer
    // operand 3 must arrive converted to 3.0f. The masks keep the low 32 bits of the wider
    // registers.
    EXPECT_EQ(random.calls()[0].a0 & 0xFFFFFFFFu, 0u);
    EXPECT_EQ(random.calls()[0].a1 & 0xFFFFFFFFu, std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(random.calls()[0].a2 & 0xFFFFFFFFu, std::bit_cast<std::uint32_t>(3.0f));
}

TEST_F(Arithmetic, VectorArithmetic) {
    const Node a = vec(0, 1.0f, -2.0f, 3.0f), b = vec(1, 0.5f, 0.5f, 0.5f);
    run(func_80055400, {calling(16), a, b, end()});
    expect_vector(1.5f, -1.5f, 3.5f);
    run(func_80055400, {calling(17), a, b, end()});
    expect_vector(0.5f, -2.5f, 2.5f);
    run(func_80055400, {calling(18), a, integer(2), end()});
    expect_vector(2.0f, -4.0f, 6.0f);
    run(func_80055400, {calling(19), a, real(4.0f), end()});
    expect_vector(0.25f, -0.5f, 0.75f);
    // A denormal divisor counts as zero here too, and the result is a zero vector instead of
    // infinities.
    run(func_80055400, {calling(19), a, real(1e-39f), end()});
    expect_vector(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(run(func_80055400, {calling(20), a, end()}), node_at(2));
    expect_vector(-1.0f, 2.0f, -3.0f);
    // Number 21 gives a zero vector but still consumes its second operand, hence node 3.
    EXPECT_EQ(run(func_80055400, {calling(21), a, integer(1), end()}), node_at(3));
    expect_vector(0.0f, 0.0f, 0.0f);
}

TEST_F(Arithmetic, VectorGeometry) {
    const Node a = vec(0, 3.0f, 4.0f, 0.0f);
    run(func_800538C8, {calling(111), a, end()});
    EXPECT_EQ(result_float(), 5.0f);
    EXPECT_EQ(result_type(), 8u);
    // Projects a onto the second vector: the dot product 6 over the squared length 4 is 1.5, and
    // 1.5 * (2, 0, 0) = (3, 0, 0).
    run(func_800538C8, {calling(107), a, vec(1, 2.0f, 0.0f, 0.0f), end()});
    expect_vector(3.0f, 0.0f, 0.0f);
    // A zero vector, even one with negative zeros, has no direction to project on, so a comes back
    // unchanged.
    run(func_800538C8, {calling(107), a, vec(1, -0.0f, 0.0f, -0.0f), end()});
    expect_vector(3.0f, 4.0f, 0.0f);
    // The factor weights the first vector: 0.25 * 3 + 0.75 * 1 = 1.5 for x and 0.25 * 4 = 1 for y.
    run(func_800538C8, {calling(108), a, real(0.25f), vec(1, 1.0f, 0.0f, 0.0f), end()});
    expect_vector(1.5f, 1.0f, 0.0f);
    run(func_800538C8, {calling(110), a, integer(-1), end()});
    expect_vector(-3.0f, -4.0f, 0.0f);
    EXPECT_EQ(run(func_800538C8, {calling(113), a, end()}), node_at(2));
    expect_vector(3.0f, 4.0f, 0.0f);

    // 112: a quarter turn about y; an angle of 0 skips the axis.
    EXPECT_EQ(
        run(func_800538C8, {calling(112), vec(3, 1.0f, 0.0f, 0.0f), integer(90), vec(1, 0.0f, 1.0f, 0.0f), end()}),
        node_at(4));
    EXPECT_NEAR(load_f32(rdram, value), 0.0f, 1e-6f);
    // Only the size of z is checked, so a turn in either direction passes.
    EXPECT_NEAR(std::fabs(load_f32(rdram, value + 8)), 1.0f, 1e-6f);
    // The axis is node 3 with a nested node 4, and both must be skipped to end at node 5.
    EXPECT_EQ(run(func_800538C8,
                  {calling(112), a, integer(0), vec(1, 0.0f, 1.0f, 0.0f), vec(2, 0, 0, 0, 2), integer(0, 0), end()}),
              node_at(5));
    expect_vector(3.0f, 4.0f, 0.0f);
}

TEST_F(Arithmetic, BlendsRaiseTToTheFrameCount) {
    quarn::store_f32(rdram, 0x800E5E04u, 0.02f); // 20 units a nominal frame
    // p is the elapsed count over 20, rounded: 29 / 20 = 1.45 gives 1 and 30 / 20 = 1.5 gives 2. A
    // count of 180 would give 9 but is held to 6, and counts that round to zero, such as 0 and 5,
    // give 6 as well.
    const struct {
        std::uint32_t elapsed;
        int p;
    } frames[] = {{20, 1}, {29, 1}, {30, 2}, {100, 5}, {180, 6}, {0, 6}, {5, 6}};
    for (const auto& f : frames) {
        store_u32(rdram, 0x800E5DFCu, f.elapsed);
        run(func_80053F34, {calling(0), real(10.0f), real(0.5f), real(2.0f), end()});
        // The distance to the target shrinks by t once per frame: with 30 elapsed, (10 - 2) *
        // 0.5^2 + 2 = 4. The vector blend below must follow the same curve.
        EXPECT_FLOAT_EQ(result_float(), 8.0f * std::pow(0.5f, static_cast<float>(f.p)) + 2.0f) << f.elapsed;
        run(func_800538C8, {calling(109), vec(0, 10.0f, 0.0f, 0.0f), real(0.5f), vec(1, 2.0f, 0.0f, 0.0f), end()});
        EXPECT_FLOAT_EQ(load_f32(rdram, value), 8.0f * std::pow(0.5f, static_cast<float>(f.p)) + 2.0f) << f.elapsed;
    }
}

TEST_F(Arithmetic, VectorComponentsAsNumbers) {
    for (std::int32_t k = 13; k <= 15; ++k) {
        // Numbers 13, 14 and 15 pick x, y and z, whose values 1, 2 and 3 equal k - 12.
        run(func_8005589C, {calling(k), vec(0, 1.0f, 2.0f, 3.0f), end()});
        EXPECT_EQ(result_float(), static_cast<float>(k - 12));
        EXPECT_EQ(result_type(), 8u);
    }
    // An operand that is already a number passes through with its integer type.
    run(func_8005589C, {calling(13), integer(7), end()});
    EXPECT_EQ(result_int(), 7);
    EXPECT_EQ(result_type(), 6u);
}

} // namespace
