/*
 * Runs the rotation routines on emulated memory and compares the numbers they leave there. Inputs
 * go in as floats at fixed addresses, a routine is called by register values, and the result is
 * read back from out, mat or a return register. Angles are counted in units of 8192 to a turn, the
 * length of the signed 16-bit sine table, so a cosine is the entry 2048 places further on. Tests
 * that slerp need that table first: they either call fill_table or write the few entries they rely
 * on. Exact comparisons are deliberate where the order of float operations matters, and tolerances
 * appear where the table or packing rounds.
 */
#include "script_test.h"

#include <bit>
#include <cmath>
#include <random>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::store_f32;
using quarn::store_u32;

constexpr std::uint32_t sine_table = 0x800F06E0u;
constexpr std::uint32_t a_vec = 0x80320000u, b_vec = 0x80320040u, out = 0x80320080u, mat = 0x80320100u;
constexpr std::uint32_t mat_b = 0x80320140u;

// The rotation routines take float arguments in integer registers, so a float must travel as its
// bit pattern; a numeric conversion would turn 0.25f into 0.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The double sine and arc cosine of the game's math library, standing in as the host's.
class RotationMath : public ScriptTest {
protected:
    // The constants go into memory before a test body runs, and gtest builds a new fixture for
    // each test, so no test depends on another having run.
    RotationMath() {
        quarn::store_f64(rdram, 0x800CAFE0u, 32767.0);
        quarn::store_f64(rdram, 0x800CAFE8u, 0.5);
        quarn::store_f64(rdram, 0x800CAFF0u, 32767.0);
        quarn::store_f64(rdram, 0x800CAFF8u, 0.5);
        store_f32(rdram, 0x800C7200u, 0.001f);
    }
    void fill_table() { call(func_80042510); }
    std::int16_t entry(std::uint32_t i) const { return quarn::load_s16(rdram, sine_table + 2 * i); }
    // Writes a single entry by hand, which lets a test choose values that fill_table would not
    // produce.
    void set_entry(std::uint32_t i, std::int16_t v) {
        quarn::store_u16(rdram, sine_table + 2 * i, static_cast<std::uint16_t>(v));
    }
    // Stores the floats 4 bytes apart with no bound check. A 3 by 3 matrix takes 0x24 bytes and so
    // fits in the 0x40 between mat and mat_b.
    void put(std::uint32_t address, std::initializer_list<float> fs) {
        std::uint32_t i = 0;
        for (float f : fs) store_f32(rdram, address + 4 * i++, f);
    }
    std::vector<float> get(std::uint32_t address, std::uint32_t n) const {
        std::vector<float> v(n);
        for (std::uint32_t i = 0; i < n; ++i) v[i] = load_f32(rdram, address + 4 * i);
        return v;
    }
    // The fifth argument, the angle, goes on the stack because a0 to a3 are taken. The angle is
    // supplied by the caller in table units, and the four result floats land at out.
    harness::Result slerp(std::uint32_t q1, std::uint32_t q2, float t, std::uint32_t angle) {
        return call(func_80042FB8, {.a0 = out, .a1 = q1, .a2 = q2, .a3 = bits(t), .stack = {angle}});
    }

    // Both fakes take a double in register 12 and return one in register 0, and they record their
    // calls, which is how the table test can inspect the argument for a given entry.
    FakeFunction sine{0x80016830u, [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::sin(c->fpr[12].d); }};
    FakeFunction arc_cosine{0x80015958u, [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
};

TEST_F(RotationMath, TheSineTableComesFromTheGamesDoubles) {
    fill_table();
    // One sine call per table entry: no part of the table is mirrored from another.
    EXPECT_EQ(sine.call_count(), 8192u);
    // The expected angle is multiplied and divided in float and widened to double only at the end.
    // Doing the arithmetic in double would give a slightly different argument and fail the exact
    // comparison.
    EXPECT_EQ(sine.calls()[2048].registers.fpr[12].d,
              static_cast<double>(2048.0f * std::bit_cast<float>(0x40C90FDBu) / 8192.0f));
    const struct {
        std::uint32_t i;
        // Entry 1 is 32767 * sin(2 pi / 8192), about 25.13, stored as 25. Entries 2048 and 6144
        // are the peak and the trough, and 4097, one step past the half turn, gives -25.
        std::int16_t expected;
    } cases[] = {{0, 0}, {1, 25}, {2048, 32767}, {4095, 25}, {4097, -25}, {6144, -32767}, {8191, -25}};
    for (const auto& c : cases) EXPECT_EQ(entry(c.i), c.expected) << c.i;
}

TEST_F(RotationMath, AnglesBetweenVectorsInTableUnits) {
    const struct {
        float b[3];
        // The last case is 60 degrees: 8192 / 6 is 1365.33, which comes back as 1365.
        std::uint32_t expected;
    } cases[] = {{{1, 0, 0}, 0}, {{0, 1, 0}, 2048}, {{-1, 0, 0}, 4096}, {{0.5f, 0.8660254f, 0}, 1365}};
    put(a_vec, {1, 0, 0});
    for (const auto& c : cases) {
        put(b_vec, {c.b[0], c.b[1], c.b[2]});
        EXPECT_EQ(call(func_800426D8, {.a0 = a_vec, .a1 = b_vec}).v0, c.expected) << c.expected;
    }
    // The four-component version works on quaternions with w last. These two have a dot product of
    // 0, hence a quarter turn of 2048; the angle is that between the four-component vectors, not
    // doubled into a rotation angle.
    put(a_vec, {0, 0, 0, 1});
    put(b_vec, {0, 0, 1, 0});
    EXPECT_EQ(call(func_80042780, {.a0 = a_vec, .a1 = b_vec}).v0, 2048u);
}

TEST_F(RotationMath, AQuarterTurnSnapsItsCosineToZero) {
    constexpr std::uint32_t identity = 0x80321000u, record = 0x80321100u;
    store_u32(rdram, identity, 1);
    // The record holds two 3 by 3 matrices, at 0x10 and 0x34. Diagonal elements are four floats
    // apart, hence the step of 16, and the last one ends at 0x58, which is the 88 bytes copied
    // below.
    for (std::uint32_t i = 0; i < 3; ++i) {
        store_f32(rdram, identity + 0x10 + 16 * i, 1);
        store_f32(rdram, identity + 0x34 + 16 * i, 1);
    }
    store_u32(rdram, 0x800F5BF8u, identity);
    quarn::copy_within_rdram(rdram, record, identity, 88);
    // The float nearest a quarter turn has a cosine of about -4e-8 rather than 0, so the exact
    // comparison below passes only if the routine snaps it. Negative zero would still compare
    // equal.
    call(func_80042190, {.a0 = record, .a1 = bits(std::bit_cast<float>(0x3FC90FDBu))});
    EXPECT_EQ(get(record + 0x10, 9), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, -1, 0}));

    // The rotation changed the record in place, so it is reset before the next axis; otherwise the
    // turns would combine.
    quarn::copy_within_rdram(rdram, record, identity, 88);
    call(func_800423E4, {.a0 = record, .a1 = bits(std::bit_cast<float>(0x3FC90FDBu))});
    EXPECT_EQ(get(record + 0x10, 9), (std::vector<float>{0, 1, 0, -1, 0, 0, 0, 0, 1}));
    quarn::copy_within_rdram(rdram, record, identity, 88);
    call(func_800422BC, {.a0 = record, .a1 = bits(std::bit_cast<float>(0x3FC90FDBu))});
    EXPECT_EQ(get(record + 0x10, 9), (std::vector<float>{0, 0, -1, 0, 1, 0, 1, 0, 0}));
}

TEST_F(RotationMath, PackedQuaternionsAndVectors) {
    constexpr std::uint32_t packed = 0x80322000u;
    // Full scale is 32767, so the first two give exactly 1 and -1, while 16384 / 32767 is about
    // 0.500015, just over a half.
    const std::int16_t halves[] = {32767, -32767, 0, 16384};
    for (std::uint32_t i = 0; i < 4; ++i)
        quarn::store_u16(rdram, packed + 2 * i, static_cast<std::uint16_t>(halves[i]));
    call(func_80042644, {.a0 = out, .a1 = packed});
    const std::vector<float> q = get(out, 4);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1], -1.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_NEAR(q[3], 0.50002f, 1e-5f);

    // A plain copy of four floats, from a1 to a0.
    call(func_800426B4, {.a0 = a_vec, .a1 = out});
    EXPECT_EQ(get(a_vec, 4), q);

    put(a_vec, {3, 0, 4});
    EXPECT_EQ(call(func_80042838, {.a0 = a_vec}).f0, 5.0f);
    call(func_80042888, {.a0 = a_vec});
    // The routine scales by the reciprocal of the length, so the expected values are written as 3
    // * (1 / 5) and not 3 / 5, which can round differently.
    EXPECT_EQ(get(a_vec, 3), (std::vector<float>{3 * (1 / 5.0f), 0, 4 * (1 / 5.0f)}));
    // A length of 0.0005 is below the 0.001 stored by the constructor, and the vector becomes zero
    // instead of being stretched to unit length.
    put(a_vec, {0.0005f, 0, 0});
    call(func_80042888, {.a0 = a_vec});
    EXPECT_EQ(get(a_vec, 3), (std::vector<float>{0, 0, 0}));
}

TEST_F(RotationMath, AKnownQuaternionGivesItsMatrix) {
    put(a_vec, {0.5f, 0.5f, 0.5f, 0.5f}); // a third of a turn about (1, 1, 1)
    call(func_80042E14, {.a0 = mat, .a1 = a_vec});
    // With all components 0.5 the doubled products are all 0.5, so an element is either 1 - (0.5 +
    // 0.5) = 0, a difference 0, or a sum 1.
    EXPECT_EQ(get(mat, 9), (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
    // The nine products also stay behind in a fixed memory area, and that side effect is part of
    // what is tested.
    EXPECT_EQ(get(0x800CE1A4u, 9), std::vector<float>(9, 0.5f));

    put(a_vec, {0, 0, 0, 1});
    call(func_80042E14, {.a0 = mat, .a1 = a_vec});
    EXPECT_EQ(get(mat, 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(RotationMath, MatrixAndVectorProducts) {
    put(mat, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    put(a_vec, {1, 10, 100});
    call(func_8004291C, {.a0 = out, .a1 = mat, .a2 = a_vec});
    // The vector weights the rows: 1*1 + 4*10 + 7*100 = 741. Multiplying the matrix by a column
    // vector would start with 1 + 20 + 300 = 321.
    EXPECT_EQ(get(out, 3), (std::vector<float>{741, 852, 963}));

    // With the vector in a1 the columns are scaled by 1, 10 and 100; the next routine, with the
    // matrix in a1, scales the rows.
    call(func_800429B0, {.a0 = out, .a1 = a_vec, .a2 = mat});
    EXPECT_EQ(get(out, 9), (std::vector<float>{1, 20, 300, 4, 50, 600, 7, 80, 900}));
    call(func_80042A2C, {.a0 = out, .a1 = mat, .a2 = a_vec});
    EXPECT_EQ(get(out, 9), (std::vector<float>{1, 2, 3, 40, 50, 60, 700, 800, 900}));

    put(mat_b, {2, 0, 0, 0, 3, 0, 0, 0, 4});
    // The operand in a2 is the left factor: mat times the diagonal matrix scales the columns by 2,
    // 3 and 4. The opposite order would scale the rows and begin 2, 4, 6.
    call(func_80042AA8, {.a0 = out, .a1 = mat_b, .a2 = mat});
    EXPECT_EQ(get(out, 9), (std::vector<float>{2, 6, 12, 8, 15, 24, 14, 24, 36}));

    // The result is M * diag(v) * transpose(M). This M moves axes around, so the diagonal 1, 2, 3
    // comes out as 2, 3, 1; transposing the wrong factor would give 3, 1, 2.
    put(mat_b, {0, 1, 0, 0, 0, 1, 1, 0, 0});
    put(a_vec, {1, 2, 3});
    call(func_80042C5C, {.a0 = out, .a1 = mat_b, .a2 = a_vec});
    EXPECT_EQ(get(out, 9), (std::vector<float>{2, 0, 0, 0, 3, 0, 0, 0, 1}));

    put(a_vec, {1, 2, 3});
    put(b_vec, {3, 2, -1});
    // Linear blend a + t * (b - a): 1 + 0.25 * 2 = 1.5 and 3 + 0.25 * (-4) = 2.
    call(func_80042F64, {.a0 = out, .a1 = a_vec, .a2 = b_vec, .a3 = bits(0.25f)});
    EXPECT_EQ(get(out, 3), (std::vector<float>{1.5f, 2, 2}));
}

// Comparing bit patterns tells -0.0 from 0.0, which float equality does not.
std::vector<std::uint32_t> bit_patterns(const std::vector<float>& fs) {
    std::vector<std::uint32_t> out;
    for (float f : fs) out.push_back(bits(f));
    return out;
}

// Bit for bit the game's scalar order over random quaternions: the nine products and the rows of
// the matrix, and the blend of the slerp on both hemispheres.
TEST_F(RotationMath, RandomQuaternionsRoundAsTheScalarOrder) {
    fill_table();
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distributions may give other values with another one.
    std::mt19937 rng{42644};
    // The quaternions are not normalized. The formulas below hold for any components, and uneven
    // values exercise the rounding more.
    std::uniform_real_distribution<float> value(-1.5f, 1.5f), factor(0.0f, 1.0f);
    std::uniform_int_distribution<std::uint32_t> angle(0, 8191);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const float x = value(rng), y = value(rng), z = value(rng), w = value(rng);
        put(a_vec, {x, y, z, w});
        call(func_80042E14, {.a0 = mat, .a1 = a_vec});
        const float X = x + x, Y = y + y, Z = z + z;
        const float wx = X * w, wy = Y * w, wz = Z * w, xx = X * x, xy = Y * x, xz = Z * x, yy = Y * y, yz = Z * y,
                    zz = Z * z;
        EXPECT_EQ(bit_patterns(get(0x800CE1A4u, 9)), bit_patterns({wx, wy, wz, xx, xy, xz, yy, yz, zz}));
        // The grouping is significant: 1 - (zz + yy) can differ in the last bit from (1 - zz) -
        // yy.
        EXPECT_EQ(bit_patterns(get(mat, 9)),
                  bit_patterns({1.0f - (zz + yy), xy - wz, xz + wy, xy + wz, 1.0f - (zz + xx), yz - wx, xz - wy,
                                yz + wx, 1.0f - (yy + xx)}));

        float s[4] = {value(rng), value(rng), value(rng), value(rng)};
        put(b_vec, {s[0], s[1], s[2], s[3]});
        const float t = factor(rng);
        std::int32_t a = static_cast<std::int32_t>(angle(rng));
        slerp(a_vec, b_vec, t, static_cast<std::uint32_t>(a));
        // Adding 2048 reads the cosine, and the mask wraps the index, so 8191 + 2048 becomes 2047.
        // On a negative cosine the second quaternion is negated and the angle becomes 4096 - a,
        // which may be negative; the masks below still give a valid index.
        if (entry(static_cast<std::uint32_t>(a + 2048) & 0x1FFF) < 0) {
            for (float& c : s) c = -c;
            a = 4096 - a;
        }
        const std::int32_t n = entry(static_cast<std::uint32_t>(a) & 0x1FFF);
        float u = 1.0f - t, v = t;
        // A zero sine cannot be divided by, so the weights then stay at the linear 1 - t and t.
        if (n != 0) {
            const float r = 1.0f / static_cast<float>(n);
            // The partial angle is cut to a whole table step. With a = 1024 and t = 0.25, mid is
            // 256 and the weights are the entries 768 and 256 over entry 1024.
            const auto mid = static_cast<std::int32_t>(static_cast<float>(a) * t);
            u = static_cast<float>(entry(static_cast<std::uint32_t>(a - mid) & 0x1FFF)) * r;
            v = static_cast<float>(entry(static_cast<std::uint32_t>(mid) & 0x1FFF)) * r;
        }
        EXPECT_EQ(bit_patterns(get(out, 4)),
                  bit_patterns({v * s[0] + u * x, v * s[1] + u * y, v * s[2] + u * z, v * s[3] + u * w}));
        // The second quaternion is also left in a fixed memory area, after any negation.
        EXPECT_EQ(bit_patterns(get(0x800CE1C8u, 4)), bit_patterns({s[0], s[1], s[2], s[3]}));
    }
}

TEST_F(RotationMath, SlerpWithAngleZeroIsLinear) {
    fill_table();
    put(a_vec, {1, 0, 0, 0});
    put(b_vec, {0, 1, 0, 0});
    // Angle 0 has sine 0 and a positive cosine, so the linear weights 0.75 and 0.25 apply without
    // negation.
    slerp(a_vec, b_vec, 0.25f, 0);
    EXPECT_EQ(get(out, 4), (std::vector<float>{0.75f, 0.25f, 0, 0}));
}

TEST_F(RotationMath, SlerpWithANegativeCosineGoesTowardTheNegatedEnd) {
    fill_table();
    put(a_vec, {0, 0, 0, 1});
    put(b_vec, {0, 0, -0.38268343f, -0.9238795f}); // minus an eighth of a turn about z
    // The dot product is about -0.92388, an angle of 157.5 degrees or 3584 units. After negation
    // it is 4096 - 3584 = 512, and half of that is 256 units, 11.25 degrees, whose sine and cosine
    // are the values expected below.
    const std::uint32_t angle = call(func_80042780, {.a0 = a_vec, .a1 = b_vec}).v0_u32();
    EXPECT_NEAR(static_cast<double>(angle), 3584.0, 1.0);
    slerp(a_vec, b_vec, 0.5f, angle);
    const std::vector<float> q = get(out, 4);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_NEAR(q[2], 0.19509f, 1e-3f);
    EXPECT_NEAR(q[3], 0.98079f, 1e-3f);
    EXPECT_EQ(get(0x800CE1C8u, 4), (std::vector<float>{-0.0f, -0.0f, 0.38268343f, 0.9238795f}));
}

TEST_F(RotationMath, SlerpAtTheMostNegativeCosineTakesThePerpendicularPath) {
    // The table is not filled here. At angle 0 the cosine is entry 2048, and -32768 is one below
    // the -32767 trough of the filled table, so it has to be written by hand to reach this path.
    set_entry(2048, -32768);
    set_entry(1536, 3);
    set_entry(512, 2);
    put(a_vec, {1, 2, 3, 4});
    put(b_vec, {5, 6, 7, 8});
    slerp(a_vec, b_vec, 0.25f, 0);
    // The weights are entries (1 - t) * 2048 = 1536 and t * 2048 = 512, so 3 and 2. The
    // perpendicular of b_vec is (6, -5, 8, -7), giving 3*1 + 2*6 = 15, 3*2 - 2*5 = -4 and 3*3 +
    // 2*8 = 25. The fourth component is the perpendicular's own -7, unblended.
    EXPECT_EQ(get(out, 4), (std::vector<float>{15, -4, 25, -7}));
}

} // namespace
