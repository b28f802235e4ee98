/*
 * Tests the interpreter's helpers for typed values, vectors, angles and scene nodes, calling each
 * directly on small records written into RDRAM. A typed value keeps its word at +0 and its type
 * code at +12, and the code decides how the word is read: 6 an integer, 8 a float, 9 an object
 * address, 36 a string handle. Fakes take the place of the string lookup, the waypoint position
 * and the motion step, and show which arguments arrive there, or that no call was made.
 */
#include "script_test.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_f32;
using quarn::store_u32;

constexpr std::uint32_t value_a = 0x80320000u, value_b = 0x80320010u;
constexpr std::uint32_t vec = 0x80320100u, out = 0x80320200u;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
// Reads the nth argument register, so that a fake can see what the game code passed to it.
std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

class Values : public ScriptTest {
protected:
    void put_value(std::uint32_t v, std::uint32_t word, std::uint32_t type) {
        store_u32(rdram, v, word);
        store_u32(rdram, v + 12, type);
    }
    void put_vec(std::uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    // A scene node whose global transform is a translation to t with the given rotation rows.
    void put_node(std::uint32_t node, std::uint32_t transform, float tx, float ty, float tz,
                  const float (&rows)[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}) {
        store_u32(rdram, node + 0x24, transform);
        store_u32(rdram, node + 0x34, 0);
        put_vec(transform + 4, tx, ty, tz);
        for (std::uint32_t i = 0; i < 9; ++i) store_f32(rdram, transform + 0x10 + 4 * i, rows[i]);
    }
};

// Out-of-range floats stop at plus or minus 0x7FFFFFFF, so even -2^31, which a 32-bit integer can
// hold, becomes 0x80000001; NaN ends up there too. Other values are cut toward zero, and
// 2147483520, the largest float below 2^31, converts exactly.
TEST_F(Values, FloatToIntegerSaturatesSymmetrically) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float f;
        std::uint32_t expected;
    } cases[] = {
        {2147483648.0f, 0x7FFFFFFFu}, {-2147483648.0f, 0x80000001u}, {nan, 0x80000001u},
        {inf, 0x7FFFFFFFu},           {-inf, 0x80000001u},           {1.9f, 1},
        {-1.9f, 0xFFFFFFFFu},         {2147483520.0f, 2147483520u},
    };
    for (const auto& c : cases) {
        put_value(value_a, bits(c.f), 8);
        EXPECT_EQ(call(func_800476B0, {.a0 = value_a}).v0, 1u);
        EXPECT_EQ(word(value_a), c.expected) << c.f;
        EXPECT_EQ(word(value_a + 12), 6u);
    }
    put_value(value_a, 0x12345678u, 6);
    // A value that is already an integer returns 0 and keeps its word.
    EXPECT_EQ(call(func_800476B0, {.a0 = value_a}).v0, 0u);
    EXPECT_EQ(word(value_a), 0x12345678u);
}

TEST_F(Values, MixedComparisonConvertsOnlyTheIntegerSide) {
    put_value(value_a, 3, 6);
    put_value(value_b, bits(0.5f), 8);
    // The result 1 says that both words now hold floats, and 0 that both are integers.
    EXPECT_EQ(call(func_80047754, {.a0 = value_a, .a1 = value_b}).v0, 1u);
    EXPECT_EQ(load_f32(rdram, value_a), 3.0f);
    // The word now holds the bits of 3.0f under an integer type code, so the code no longer
    // describes it after this call.
    EXPECT_EQ(word(value_a + 12), 6u); // the type code stays

    put_value(value_a, bits(2.0f), 8);
    EXPECT_EQ(call(func_80047754, {.a0 = value_a, .a1 = value_b}).v0, 1u);
    EXPECT_EQ(load_f32(rdram, value_a), 2.0f);
    EXPECT_EQ(load_f32(rdram, value_b), 0.5f);

    put_value(value_a, 7, 6);
    put_value(value_b, static_cast<std::uint32_t>(-2), 6);
    EXPECT_EQ(call(func_80047754, {.a0 = value_a, .a1 = value_b}).v0, 0u);
    EXPECT_EQ(word(value_a), 7u);
}

TEST_F(Values, ObjectHandlesAndStringText) {
    FakeFunction strings(0x8003F2C4u,
                         [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80500000u + a(c, 0)); });
    put_value(value_a, 0x80401234u, 9);
    EXPECT_EQ(call(func_800470A0, {.a0 = value_a}).v0_u32(), 0x80401234u);
    put_value(value_a, 5, 36);
    EXPECT_EQ(call(func_800470A0, {.a0 = value_a}).v0_u32(), 0x80500005u);
    put_value(value_a, 0xFFFFFFFFu, 36);
    EXPECT_EQ(call(func_800470A0, {.a0 = value_a}).v0_u32(), 0u);
    EXPECT_EQ(strings.call_count(), 1u); // the -1 handle never reaches the cache
    put_value(value_a, 0x80401234u, 6);
    EXPECT_EQ(call(func_800470A0, {.a0 = value_a}).v0_u32(), 0u);
}

// Bits 1, 2 and 4 choose x, y and z. A single axis gives its signed component, so 2 yields -4;
// several give the length over them, so 3 yields the root of 9 + 16, which is 5. Higher bits are
// ignored: 0x107 acts as 7, and 8 as no axis at all.
TEST_F(Values, AxisSetMeasures) {
    put_vec(vec, 3, -4, 0);
    const struct {
        std::uint32_t axes;
        float expected;
    } cases[] = {{1, 3}, {2, -4}, {4, 0}, {3, 5}, {5, 3}, {6, 4}, {7, 5}, {0, 0}, {8, 0}, {0x107, 5}};
    for (const auto& c : cases) EXPECT_EQ(call(func_8004727C, {.a0 = vec, .a1 = c.axes}).f0, c.expected) << c.axes;
}

TEST_F(Values, HeadingsAndAngleDifferences) {
    // Spelling the constants out as bit patterns lets the results be compared exactly, with no
    // tolerance.
    const float pi = from_bits(0x40490FDBu), half_pi = from_bits(0x3FC90FDBu), two_pi = from_bits(0x40C90FDBu);
    const struct {
        float x, y, expected;
    } headings[] = {{0, 1, pi}, {1, 0, half_pi}, {0, -1, two_pi}, {-1, 0, pi + half_pi}, {-0.0f, 1, pi}};
    // Headings run from above 0 up to a full turn in these cases: straight down -y gives two pi,
    // not 0. A negative zero in x must not change the result.
    for (const auto& h : headings) {
        store_f32(rdram, vec, h.x);
        store_f32(rdram, vec + 4, h.y);
        EXPECT_EQ(call(func_8004743C, {.a0 = vec}).f0, h.expected) << h.x << ", " << h.y;
    }
    // The difference is the second angle minus the first, taken the short way round: 3 pi / 2
    // exceeds pi, so a full turn comes off and - pi / 2 remains.
    EXPECT_EQ(call(func_8004755C, {.f12 = 0.0f, .f14 = 3 * pi / 2}).f0, 3 * pi / 2 - two_pi);
    EXPECT_EQ(call(func_8004755C, {.f12 = 1.0f, .f14 = 2.0f}).f0, 1.0f);
    EXPECT_EQ(call(func_8004755C, {.f12 = 3 * pi / 2, .f14 = 0.0f}).f0, -3 * pi / 2 + two_pi);
}

// Values are brought into the range from low up to, but not including, low + range: 25 becomes 5,
// -3 becomes 7, and 5 in the range from -5 to 5 becomes -5. A range that is zero, negative or NaN
// returns x as it is. So does 1e30 with a range of 1, where taking 1 away leaves the float
// unchanged and repeated subtraction would never finish.
TEST_F(Values, WrapsIntoARangeAndNeverLoopsForever) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float low, range, x, expected;
    } cases[] = {
        {0, 10, 25, 5},  {0, 10, -3, 7},    {-5, 10, 5, -5},     {0, 10, 0, 0},        {0, 0, 25, 25},
        {0, -1, 25, 25}, {0, 10, inf, inf}, {0, 10, -inf, -inf}, {0, 1, 1e30f, 1e30f}, {0, nan, 3, 3},
    };
    for (const auto& c : cases) {
        // The calling convention has two float argument registers, so the third float travels in
        // a2 as raw bits.
        EXPECT_EQ(call(func_80047658, {.a2 = bits(c.x), .f12 = c.low, .f14 = c.range}).f0, c.expected)
            << c.low << " " << c.range << " " << c.x;
    }
    EXPECT_TRUE(std::isnan(call(func_80047658, {.a2 = bits(nan), .f12 = 0.0f, .f14 = 1.0f}).f0));
}

// Each call converts four bytes: 50 is multiplied by the float nearest 0.01, and anything above
// 100 is capped at 1, as 200 shows.
TEST_F(Values, PercentageBytesBecomeFractions) {
    const std::uint8_t bytes[] = {0, 50, 100, 200};
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u8(rdram, vec + i, bytes[i]);
    call(func_80047814, {.a0 = vec, .a1 = out});
    EXPECT_EQ(load_f32(rdram, out), 0.0f);
    EXPECT_EQ(load_f32(rdram, out + 4), 50.0f * from_bits(0x3C23D70Au));
    EXPECT_EQ(load_f32(rdram, out + 8), 1.0f);
    EXPECT_EQ(load_f32(rdram, out + 12), 1.0f);
}

TEST_F(Values, ReferencePointsFollowTheGlobalTransform) {
    constexpr std::uint32_t node = 0x80330000u, transform = 0x80330100u, offset = 0x80330200u;
    put_node(node, transform, 10, 20, 30, {0, 1, 0, -1, 0, 0, 0, 0, 1}); // a quarter turn about z
    call(func_800470EC, {.a0 = node, .a1 = out});
    EXPECT_EQ(load_f32(rdram, out), 10.0f);
    EXPECT_EQ(load_f32(rdram, out + 8), 30.0f);

    // The offset is turned by the rows before the translation is added: 2 × (0, 1, 0) + 1 × (0, 0,
    // 1) = (0, 2, 1), which moves (10, 20, 30) to (10, 22, 31). Without an offset the translation
    // alone is the point.
    put_vec(offset, 2, 0, 1);
    store_u32(rdram, node + 0x34, offset);
    call(func_800470EC, {.a0 = node, .a1 = out});
    EXPECT_EQ(load_f32(rdram, out), 10.0f);
    EXPECT_EQ(load_f32(rdram, out + 4), 22.0f);
    EXPECT_EQ(load_f32(rdram, out + 8), 31.0f);
}

TEST_F(Values, DistancesBetweenNodesAndToWaypoints) {
    constexpr std::uint32_t node_a = 0x80330000u, node_b = 0x80330400u, record = 0x80330800u;
    put_node(node_a, 0x80330100u, 3, 4, 12);
    put_node(node_b, 0x80330500u, 0, 0, 0);
    FakeFunction waypoint(0x80061F28u, [](std::uint8_t* r, CpuContext* c) {
        quarn::store_f32(r, a(c, 1), 0);
        quarn::store_f32(r, a(c, 1) + 4, 0);
        quarn::store_f32(r, a(c, 1) + 8, 0);
    });
    // The waypoint is faked at the origin, so the distance is the length of (3, 4, 12), the root
    // of 9 + 16 + 144.
    EXPECT_EQ(call(func_800471E0, {.a0 = node_a, .a1 = record}).f0, 13.0f);
    EXPECT_EQ(u32(waypoint.calls().at(0).a0), record);

    EXPECT_EQ(call(func_80047364, {.a0 = node_a, .a1 = node_b, .a2 = 7}).f0, 13.0f);
    EXPECT_EQ(call(func_80047364, {.a0 = node_a, .a1 = node_b, .a2 = 0x83}).f0, 5.0f);
    // In B's own axes: B turned a quarter about z sees A's x offset on its −y axis.
    put_node(node_b, 0x80330500u, 0, 0, 0, {0, 1, 0, -1, 0, 0, 0, 0, 1});
    quarn::store_u32(rdram, 0x80330500u, 3);
    // Repeats the nine rotation floats at +0x34 of the transform. put_node() writes only the set
    // at +0x10, so a new rotation for B needs this step again.
    for (std::uint32_t i = 0; i < 9; ++i)
        store_u32(rdram, 0x80330500u + 0x34 + 4 * i, word(0x80330500u + 0x10 + 4 * i));
    // The offset (3, 4, 12) is measured along B's rows: along (0, 1, 0) it is 4, and along (-1, 0,
    // 0) it is -3.
    EXPECT_EQ(call(func_80047364, {.a0 = node_a, .a1 = node_b, .a2 = 1}).f0, 4.0f);
    EXPECT_EQ(call(func_80047364, {.a0 = node_a, .a1 = node_b, .a2 = 2}).f0, -3.0f);
}

// The extension is reached link by link: node +4, data +8, the holder's first word, then the
// record's +0x150. The test fills the chain in stages, and a link that is still 0 must give 0
// instead of being followed.
TEST_F(Values, DynamicsExtensionAndMotionStep) {
    constexpr std::uint32_t node = 0x80330000u, data = 0x80330100u, holder = 0x80330200u, record = 0x80330300u;
    FakeFunction step(0x800751D8u);
    store_u32(rdram, node + 4, data);
    EXPECT_EQ(call(func_80047614, {.a0 = node}).v0, 0u);
    EXPECT_EQ(call(func_800477BC, {.a0 = node, .a1 = 9}).v0, 0u);
    store_u32(rdram, data + 8, holder);
    EXPECT_EQ(call(func_80047614, {.a0 = node}).v0, 0u);
    store_u32(rdram, holder, record);
    store_u32(rdram, record + 0x150, 0x80340000u);
    EXPECT_EQ(call(func_80047614, {.a0 = node}).v0_u32(), 0x80340000u);
    EXPECT_EQ(call(func_800477BC, {.a0 = node, .a1 = 9}).v0, 1u);
    // One call in total shows that the earlier attempt, made with the chain incomplete, never
    // reached the motion step. The step receives the record, not the extension.
    ASSERT_EQ(step.call_count(), 1u);
    EXPECT_EQ(u32(step.calls()[0].a0), record);
    EXPECT_EQ(u32(step.calls()[0].a1), 9u);
}

} // namespace
