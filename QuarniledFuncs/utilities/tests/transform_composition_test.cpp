// Composition, quaternion and axis rotations, rotation replacement, scale and shear.

#include "transform_test.h"

#include "../transform.h"
#include "quarniled/word_runs.h"

#include <algorithm>
#include <numbers>
#include <random>
#include <string>

namespace {

using namespace transform_test;

// Helpers for calls that take a record plus either an axis or three rows in guest memory.
class Composition : public TransformTest {
protected:
    // Computes A after B into d: a point goes through B first and then through A. d may be the
    // address of a or b.
    void compose(std::uint32_t d, std::uint32_t a, std::uint32_t b) {
        call(func_80086144, {.a0 = d, .a1 = a, .a2 = b});
    }
    // The axis goes through vec_in, so a call overwrites whatever vector was there.
    void rotate(GameFunction fn, std::uint32_t record, Row axis, float angle) {
        put_row(vec_in, axis);
        call(fn, {.a0 = record, .a1 = vec_in, .a2 = bits(angle)});
    }
    static constexpr std::uint32_t rows_at = 0x80310400u; // three rows, 16 bytes apart
    void put_rows(const Rows& rows) {
        for (std::uint32_t i = 0; i < 3; ++i) put_row(rows_at + 16 * i, rows[i]);
    }
    Rows get_rows() const { return {get_row(rows_at), get_row(rows_at + 16), get_row(rows_at + 32)}; }
    // Serves setters and getters alike. Before a setter put_rows supplies the rows; after a getter
    // get_rows fetches what was stored at the same three addresses.
    harness::Args row_args(std::uint32_t record) const {
        return {.a0 = record, .a1 = rows_at, .a2 = rows_at + 16, .a3 = rows_at + 32};
    }
};

void expect_rows_near(const Rows& got, const Rows& want, double tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got[i][j], want[i][j], tolerance) << what << " (" << i << ", " << j << ")";
    }
}

TEST_F(Composition, EveryPairOfKindsMatchesTheReference) {
    for (std::uint32_t ka = 1; ka <= 4; ++ka) {
        for (std::uint32_t kb = 1; kb <= 4; ++kb) {
            const Record a = sample(ka);
            Record b = sample(kb);
            if (kb == 3) b = rigid_record({-3, 1, 2}, rotation({0, 1, 0}, 2.1)); // not A's rotation
            put(rec_a, a);
            put(rec_b, b);
            compose(rec_d, rec_a, rec_b);
            const Record d = get(rec_d);
            const std::string what = "A kind " + std::to_string(ka) + ", B kind " + std::to_string(kb);
            // The kinds are ordered by generality, so the result takes the larger of the two: a
            // translation with a rigid record gives 3.
            EXPECT_EQ(d.kind, std::max(ka, kb)) << what;
            EXPECT_LT(max_difference(Affine::of(d), Affine::of(a).after(Affine::of(b))), 1e-5) << what;
            // An identity on either side copies the other record, kind included.
            if (ka == 1) {
                EXPECT_EQ(words(rec_d), words(rec_b)) << what;
            } else if (kb == 1) {
                EXPECT_EQ(words(rec_d), words(rec_a)) << what;
            }
            if (d.kind <= 3) {
                // Up to the rigid kind M repeats R word for word, and composition has to keep it
                // so.
                EXPECT_EQ(d.m, d.r) << what;
            }

            // Into A, into B and with itself into itself, as into a separate record.
            compose(rec_a, rec_a, rec_b);
            EXPECT_EQ(words(rec_a), words(rec_d)) << what << " into A";
            put(rec_a, a);
            compose(rec_b, rec_a, rec_b);
            EXPECT_EQ(words(rec_b), words(rec_d)) << what << " into B";
        }
    }
    for (std::uint32_t k = 1; k <= 4; ++k) {
        put(rec_a, sample(k));
        // The separate result comes first because the in-place call replaces its own two inputs.
        compose(rec_d, rec_a, rec_a);
        compose(rec_a, rec_a, rec_a);
        EXPECT_EQ(words(rec_a), words(rec_d)) << "kind " << k << " with itself";
    }
}

// Bit for bit the record arithmetic's own products (quarniled::transform::Mat3), over random
// records of every pair of kinds from the translation kind up, into a third record, into A and
// into B.
TEST_F(Composition, RandomRecordsGiveTheRowArithmeticsWordsExactly) {
    namespace tf = quarniled::transform;
    // The fixed seed gives the same records on every run, so the round number in the trace is
    // enough to find a failing case again.
    std::mt19937 rng{8614};
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    for (int round = 0; round < 60; ++round) {
        // Nine rounds go through the nine pairs of kinds 2 to 4, and 60 rounds meet each pair at
        // least six times. Round 5, for example, has ka = 4 and kb = 3.
        const std::uint32_t ka = 2 + round % 3, kb = 2 + (round / 3) % 3;
        // Starts at 4 to skip the kind word and fills the other 21 words, so R is no rotation and
        // M does not repeat it. That exposes which of the two matrices a product really uses.
        for (std::uint32_t i = 4; i < tf::record_size; i += 4) {
            quarn::store_f32(rdram, rec_a + i, value(rng));
            quarn::store_f32(rdram, rec_b + i, value(rng));
        }
        quarn::store_u32(rdram, rec_a, ka);
        quarn::store_u32(rdram, rec_b, kb);
        const auto a = words(rec_a);

        const tf::Mat3 am = tf::load_mat3(rdram, rec_a + tf::matrix);
        // B's translation goes through A's M, not its R, for every pair of kinds here. With real
        // rigid records the two are equal and the choice could not be seen.
        const tf::Vec3 t =
            quarniled::geometry::load_vec3(rdram, rec_b + tf::translation) * am +
            quarniled::geometry::load_vec3(rdram, rec_a + tf::translation);
        const tf::Mat3 r = tf::load_mat3(rdram, rec_b + tf::rotation) * tf::load_mat3(rdram, rec_a + tf::rotation);
        const std::uint32_t k = std::max(ka, kb);
        // M is a product of its own only when one record is general. Otherwise it is R's product
        // again, whatever the inputs held in M.
        const tf::Mat3 m = k > tf::rigid_kind ? tf::load_mat3(rdram, rec_b + tf::matrix) * am : r;
        // The expected record is built in guest memory too, so both sides are read by words and
        // compared as bit patterns.
        constexpr std::uint32_t want_at = 0x80310300u;
        quarn::store_u32(rdram, want_at, k);
        quarniled::geometry::store_vec3(rdram, want_at + tf::translation, t);
        tf::store_mat3(rdram, want_at + tf::rotation, r);
        tf::store_mat3(rdram, want_at + tf::matrix, m);
        const auto want = words(want_at);
        SCOPED_TRACE(round);

        compose(rec_d, rec_a, rec_b);
        EXPECT_EQ(words(rec_d), want);
        compose(rec_a, rec_a, rec_b);
        EXPECT_EQ(words(rec_a), want) << "into A";
        // Composing into A has replaced it, so its 22 words are restored from the copy before it
        // serves as input again.
        for (std::uint32_t i = 0; i < 22; ++i) quarn::store_u32(rdram, rec_a + 4 * i, a[i]);
        compose(rec_b, rec_a, rec_b);
        EXPECT_EQ(words(rec_b), want) << "into B";
        EXPECT_EQ(words(rec_a), a) << "A is only read";
    }
}

// A run is one block of host memory unless it crosses the top of the 32-bit space, where the
// accessors wrap to the bottom: the last word below 0x80000000 is the last at the block's end.
TEST(WordRuns, ARunCrossingTheTopOfTheAddressSpaceIsNotContiguous) {
    struct Case {
        std::uint32_t address, count;
        bool contiguous;
    };
    // A run of 22 words is 88 bytes, 0x58. From 0x7FFFFFA8 it ends just at 0x80000000 and is still
    // one block; from 0x7FFFFFAC its last word lies beyond and it is not.
    for (const Case c : {Case{0x80000000u, 22, true}, Case{0x807FFFA8u, 22, true}, Case{0x7FFFFFFCu, 1, true},
                         Case{0x7FFFFFFCu, 2, false}, Case{0x7FFFFFA8u, 22, true}, Case{0x7FFFFFACu, 22, false}})
        EXPECT_EQ(quarniled::contiguous_words(c.address, c.count), c.contiguous) << std::hex << c.address;
}

TEST_F(Composition, TwoTranslationsAddUp) {
    // Small whole numbers add without rounding, so the sum can be compared exactly.
    put(rec_a, translation_record({1, 2, 3}));
    put(rec_b, translation_record({10, 20, 30}));
    compose(rec_d, rec_a, rec_b);
    const Record d = get(rec_d);
    EXPECT_EQ(d.kind, 2u);
    EXPECT_EQ(d.t, (Row{11, 22, 33}));
    EXPECT_EQ(d.r, unit);
    EXPECT_EQ(d.m, unit);
}

TEST_F(Composition, ARecordAfterItsInverseIsTheIdentity) {
    for (std::uint32_t k = 2; k <= 4; ++k) {
        put(rec_a, sample(k));
        // The general inverse is needed here, since the rigid one would drop the scale of the kind
        // 4 sample.
        call(func_80085B84, {.a0 = rec_b, .a1 = rec_a});
        compose(rec_d, rec_a, rec_b);
        const Record d = get(rec_d);
        // The kind is not lowered even though the product is the identity within rounding: it
        // follows from the inputs' kinds, not from the values.
        EXPECT_EQ(d.kind, k) << "kind " << k;
        EXPECT_LT(max_difference(Affine::of(d), Affine::identity()), 1e-5) << "kind " << k;
    }
}

TEST_F(Composition, QuaternionMatrix) {
    // A unit quaternion gives the rotation about its axis; the matrix follows the table's formulas.
    const double half = 0.35;
    // The axis (1, 2, 3) / √14 has length 1, and a quaternion holds the half angle, so 0.35 stands
    // for a turn of 0.7.
    const std::array<double, 3> axis{1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)};
    const float x = static_cast<float>(axis[0] * std::sin(half)), y = static_cast<float>(axis[1] * std::sin(half)),
                z = static_cast<float>(axis[2] * std::sin(half)), w = static_cast<float>(std::cos(half));
    call(func_80087E44, {.a0 = rows_at, .a1 = bits(x), .a2 = bits(y), .a3 = bits(z), .stack = {bits(w)}});
    Rows q{};
    // The routine stores nine floats in one packed run, unlike the rows 16 bytes apart used by the
    // other helpers, so get_rows would read the wrong words here.
    for (std::uint32_t i = 0; i < 9; ++i) q[i / 3][i % 3] = quarn::load_f32(rdram, rows_at + 4 * i);
    // Row-vector convention of the engine: the quaternion's matrix is the transpose of the
    // column-vector rotation, that is the rotation by the opposite angle in row form.
    expect_rows_near(q, rotation(axis, -2 * half), 1e-6, "unit quaternion");
    // Grouped as x·(2y), not 2·(x·y) or a sum in another order, because the comparison is exact
    // and float rounding depends on the order.
    EXPECT_EQ(q[0][1], x * (2 * y) - w * (2 * z));
    EXPECT_EQ(q[2][2], 1 - (x * (2 * x) + y * (2 * y)));
    // Not normalised: a longer quaternion is no rotation.
    call(func_80087E44, {.a0 = rows_at, .a1 = bits(0), .a2 = bits(0), .a3 = bits(0), .stack = {bits(2)}});
    // The corner is 1 minus products of x, y and z, which are 0 here, so w = 2 does not show. A
    // formula built on w² would have given 4.
    EXPECT_EQ(quarn::load_f32(rdram, rows_at), 1.0f);
    EXPECT_EQ(quarn::load_f32(rdram, rows_at + 4), 0.0f);
}

TEST_F(Composition, RotationByAxisAndAngle) {
    const float quarter = std::numbers::pi_v<float> / 2;
    const Rows turned{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    put(rec_a, translation_record({1, 0, 0}));
    // The translation is rotated along with the rows: (1, 0, 0) times the turned matrix is its
    // first row, (0, -1, 0).
    rotate(func_80086704, rec_a, {0, 0, 1}, quarter);
    Record r = get(rec_a);
    EXPECT_EQ(r.kind, 3u);
    expect_rows_near(r.r, turned, 1e-6, "R");
    EXPECT_EQ(r.m, r.r);
    EXPECT_NEAR(r.t[0], 0, 1e-6);
    EXPECT_NEAR(r.t[1], -1, 1e-6);

    put(rec_a, translation_record({1, 0, 0}));
    // The second routine makes the same R but leaves the translation alone, which is the
    // difference between the two to keep in mind when choosing one.
    rotate(func_80086CC4, rec_a, {0, 0, 1}, quarter);
    r = get(rec_a);
    EXPECT_EQ(r.kind, 3u);
    expect_rows_near(r.r, turned, 1e-6, "R without translation");
    EXPECT_EQ(r.t, (Row{1, 0, 0}));

    // The rotation goes on the left of both matrices of a general record; the kind stays.
    const Record g = sample(4);
    // The sample has different R and M, so a routine that multiplied one and copied it to the
    // other would fail one of the two checks below.
    put(rec_a, g);
    rotate(func_80086CC4, rec_a, {0, 0, 1}, quarter);
    r = get(rec_a);
    EXPECT_EQ(r.kind, 4u);
    expect_rows_near(r.r, product(turned, g.r), 1e-5, "general R");
    expect_rows_near(r.m, product(turned, g.m), 1e-5, "general M");
}

TEST_F(Composition, AZeroAngleStillRaisesTheKind) {
    for (std::uint32_t k : {1u, 2u}) {
        put(rec_a, sample(k));
        rotate(func_80086704, rec_a, {0, 1, 0}, 0);
        // The matrix is the unit matrix, yet the record now counts as rigid and takes the longer
        // path in later calls.
        EXPECT_EQ(get(rec_a).kind, 3u);
        EXPECT_EQ(get(rec_a).r, unit);
    }
    // An axis that is not a unit vector gives a matrix that is no rotation, still called rigid.
    put(rec_a, identity_record());
    rotate(func_80086704, rec_a, {0, 0, 2}, 1.0f);
    const Record r = get(rec_a);
    EXPECT_EQ(r.kind, 3u);
    // A rotation's row has length 1, so its squares would add up to 1. The axis is used without
    // normalising, and its length of 2 throws the sum off by more than 0.1.
    EXPECT_GT(std::fabs(r.r[0][0] * r.r[0][0] + r.r[0][1] * r.r[0][1] - 1), 0.1f);
}

TEST_F(Composition, AxisRotationsReplaceTheRotationAndKeepTheScale) {
    const float angle = 0.6f, s = std::sin(angle), c = std::cos(angle);
    const Rows about_x{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
    const Rows about_z{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    struct Case {
        GameFunction fn;
        const Rows& rows;
        const char* what;
    } cases[] = {{func_80087204, about_x, "x"}, {func_8008729C, about_z, "z"}};
    for (const Case& cs : cases) {
        // The old rotation is about another axis, so one that was multiplied rather than replaced
        // would be visible in the result. M starts as 2·R and has to become 2 times the new rows.
        put(rec_a, general_record({1, 2, 3}, rotation({1, 1, 0}, 0.3), scaled(unit, 2)));
        call(cs.fn, {.a0 = rec_a, .a1 = bits(angle)});
        Record r = get(rec_a);
        EXPECT_EQ(r.kind, 4u) << cs.what;
        expect_rows_near(r.r, cs.rows, 1e-6, cs.what);
        expect_rows_near(r.m, scaled(cs.rows, 2), 1e-5, cs.what);

        put(rec_a, translation_record({1, 2, 3}));
        call(cs.fn, {.a0 = rec_a, .a1 = bits(angle)});
        r = get(rec_a);
        // Below the general kind there is no scale to carry over, so the record turns rigid and M
        // simply repeats the new R.
        EXPECT_EQ(r.kind, 3u) << cs.what;
        EXPECT_EQ(r.m, r.r) << cs.what;
        expect_rows_near(r.r, cs.rows, 1e-6, cs.what);
    }
}

TEST_F(Composition, ReplacingTheRotationMayReadTheRecordsOwnRows) {
    const Rows fresh = rotation({0, 1, 1}, 1.1);
    for (std::uint32_t k = 1; k <= 4; ++k) {
        put(rec_a, sample(k));
        put_rows(fresh);
        call(func_80087334, row_args(rec_a));
        const Record separate = get(rec_a);
        // Only a general record keeps its kind, because it alone has a scale and shear to
        // preserve; kinds 1 to 3 become rigid.
        EXPECT_EQ(separate.kind, k == 4 ? 4u : 3u);
        EXPECT_EQ(separate.r, fresh);

        // The record's own rows, as the row-address accessor hands them out.
        put(rec_b, separate);
        // The three addresses are stored as single words 4 bytes apart, over the rows put there
        // earlier, which are no longer needed.
        call(func_80087660, {.a0 = rec_b, .a1 = rows_at, .a2 = rows_at + 4, .a3 = rows_at + 8});
        call(func_80087334, {.a0 = rec_b,
                             .a1 = quarn::load_u32(rdram, rows_at),
                             .a2 = quarn::load_u32(rdram, rows_at + 4),
                             .a3 = quarn::load_u32(rdram, rows_at + 8)});
        // Sources and destination are the same memory now. Writing a row before the rows still
        // needed had been read would change the outcome, while replacing R by itself must leave it
        // as it was.
        EXPECT_EQ(get(rec_b).r, separate.r) << "kind " << k;
    }
    // A general record keeps its scale and shear.
    const Rows shear{{{2, 0.5f, 0}, {0, 3, 0}, {0.25f, 0, 0.5f}}};
    put(rec_a, general_record({0, 0, 0}, rotation({1, 2, 3}, 0.7), shear));
    put_rows(fresh);
    call(func_80087334, row_args(rec_a));
    expect_rows_near(get(rec_a).m, product(shear, fresh), 1e-5, "M = S·R");
}

TEST_F(Composition, ScaleAndShearRows) {
    const Rows shear{{{2, 0.5f, 0}, {0, 3, 0}, {0.25f, 0, 0.5f}}};
    put(rec_a, general_record({0, 0, 0}, rotation({1, 2, 3}, 0.7), shear));
    call(func_800879B8, row_args(rec_a));
    // M is S·R and R·Rᵀ is the unit matrix for a rotation, so M·Rᵀ gives back S.
    expect_rows_near(get_rows(), shear, 1e-5, "S = M·Rᵀ");
    for (std::uint32_t k = 1; k <= 3; ++k) {
        put(rec_a, sample(k));
        // The shear is left in the output rows first, so unit rows afterwards must have been
        // written by the call and are not leftovers.
        put_rows(shear);
        call(func_800879B8, row_args(rec_a));
        EXPECT_EQ(get_rows(), unit) << "kind " << k;
    }
}

TEST_F(Composition, ReplacingScaleAndShear) {
    // The routine compares against a double held at this address in guest memory, so the value has
    // to be in place before the calls.
    quarn::store_f64(rdram, 0x800CC640u, 1e-4); // the game's tolerance
    const Rows r = rotation({1, 2, 3}, 0.7);
    // The diagonal alone decides. If its three entries are within 1e-4 of 1, as 1.00005 and
    // 0.99995 are, the record becomes rigid with M = R, and even an off-diagonal 5 is thrown away.
    // Otherwise the kind is 4 and M is the given rows times R, which for an identity or a
    // translation is the rows themselves.
    struct Case {
        const char* what;
        Record before;
        Rows rows;
        std::uint32_t kind;
        Rows m;
    } cases[] = {
        {"shear dropped when the diagonal is unit",
         general_record({}, r, scaled(unit, 2)),
         {{{1, 5, 0}, {0, 1, 0}, {0, 0, 1}}},
         3,
         r},
        {"within the tolerance", rigid_record({}, r), {{{1.00005f, 0, 0}, {0, 1, 0}, {0, 0, 0.99995f}}}, 3, r},
        {"an identity becomes rigid", identity_record(), unit, 3, unit},
        {"uniform 2 on a rigid record", rigid_record({}, r), scaled(unit, 2), 4, scaled(r, 2)},
        {"uniform 2 on an identity takes the rows", identity_record(), scaled(unit, 2), 4, scaled(unit, 2)},
        {"translation record takes the rows",
         translation_record({1, 1, 1}),
         {{{1, 0, 0}, {0, 3, 0}, {0, 0, 1}}},
         4,
         {{{1, 0, 0}, {0, 3, 0}, {0, 0, 1}}}},
    };
    for (const Case& c : cases) {
        put(rec_a, c.before);
        put_rows(c.rows);
        call(func_8008767C, row_args(rec_a));
        const Record after = get(rec_a);
        EXPECT_EQ(after.kind, c.kind) << c.what;
        expect_rows_near(after.m, c.m, 1e-6, c.what);
    }
}

TEST_F(Composition, UniformScale) {
    const Record rec = sample(3);
    put(rec_a, rec);
    call(func_80087BF8, {.a0 = rec_a, .a1 = bits(1.0f)});
    // A factor of 1 still makes the record general, unlike unit rows given to the scale and shear
    // setter, which make it rigid.
    EXPECT_EQ(get(rec_a).kind, 4u);
    EXPECT_EQ(get(rec_a).m, rec.r);
    call(func_80087BF8, {.a0 = rec_a, .a1 = bits(-3.0f)});
    // M becomes -3·R. Negative factors are accepted as they are, and R stays a rotation because
    // the factor goes into M alone.
    EXPECT_EQ(get(rec_a).m, scaled(rec.r, -3));
    EXPECT_EQ(get(rec_a).r, rec.r);
}

} // namespace
