// The transform record's accessors, applying a record, inverting it and repairing its rotation.

#include "transform_test.h"

#include <limits>

namespace {

using namespace transform_test;

// A record is 88 bytes: the kind at 0, the translation at 4, the rotation rows R at 0x10 and the
// matrix rows M at 0x34, each row 12 bytes. Kinds 1 to 4 are identity, translation, rigid and
// general. Routines choose their path by the kind word, so a record whose kind and contents
// disagree is handled as its kind says.
class Transforms : public TransformTest {};

// ---- accessors ----

TEST_F(Transforms, SettingTheTranslationRaisesOnlyAnIdentity) {
    // The kind goes up only from 1 to 2. Higher kinds already allow for a translation, and 0 stays
    // 0.
    struct Case {
        std::uint32_t kind_before, kind_after;
    } cases[] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}, {0, 0}};
    for (const Case& c : cases) {
        // Samples are asked for with kinds 1 to 4 alone, so the kind 0 case borrows the identity's
        // contents and then has its kind overwritten.
        Record rec = sample(c.kind_before == 0 ? 1 : c.kind_before);
        rec.kind = c.kind_before;
        put(rec_a, rec);
        put_row(vec_in, {0, 0, 0});
        // A NaN payload and the sign of -0.0 are bits that arithmetic could lose, so finding them
        // unchanged in the record shows a plain copy of words.
        const float nan = std::bit_cast<float>(0x7FC01234u);
        put_row(vec_in, {nan, -0.0f, 9});
        call(func_80087D18, {.a0 = rec_a, .a1 = vec_in});
        EXPECT_EQ(get(rec_a).kind, c.kind_after) << c.kind_before;
        EXPECT_EQ(quarn::load_u32(rdram, rec_a + 4), 0x7FC01234u) << "words are copied";
        EXPECT_EQ(quarn::load_u32(rdram, rec_a + 8), 0x80000000u);
    }
    // A zero translation still makes an identity a translation record.
    put(rec_a, identity_record());
    put_row(vec_in, {0, 0, 0});
    call(func_80087D18, {.a0 = rec_a, .a1 = vec_in});
    EXPECT_EQ(get(rec_a).kind, 2u);
}

TEST_F(Transforms, RowAccessorsCopyWords) {
    const Record rec = sample(4);
    put(rec_a, rec);
    const std::uint32_t out[3] = {0x80310400u, 0x80310410u, 0x80310420u};
    // The first getter hands out the rows of R and the next one the rows of M. A general sample is
    // used so that M is a matrix in its own right and not merely a repeat of R.
    call(func_80087614, {.a0 = rec_a, .a1 = out[0], .a2 = out[1], .a3 = out[2]});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_row(out[i]), rec.r[i]);
    call(func_80087C78, {.a0 = rec_a, .a1 = out[0], .a2 = out[1], .a3 = out[2]});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_row(out[i]), rec.m[i]);
    // The single-row getter returns the last row of R.
    call(func_800875F8, {.a0 = rec_a, .a1 = vec_out});
    EXPECT_EQ(get_row(vec_out), rec.r[2]);
    call(func_80087D4C, {.a0 = rec_a, .a1 = vec_out});
    EXPECT_EQ(get_row(vec_out), rec.t);
    // Addresses, not floats.
    call(func_80087660, {.a0 = rec_a, .a1 = out[0], .a2 = out[1], .a3 = out[2]});
    // R begins at 0x10 and its rows are 12 bytes apart, so the third address is rec_a + 0x28.
    // Writing through such an address changes the record itself.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(quarn::load_u32(rdram, out[i]), rec_a + 0x10 + 12 * i);
}

TEST_F(Transforms, SettingTheMatrixRowsMakesAGeneralRecord) {
    // Starting from a rigid record shows that the kind becomes 4 without a look at the new rows,
    // even when they are the unit matrix. R is left as it was, so from here on R and M can
    // disagree.
    const Record rec = sample(3);
    put(rec_a, rec);
    const std::uint32_t rows[3] = {0x80310400u, 0x80310410u, 0x80310420u};
    for (int i = 0; i < 3; ++i) put_row(rows[i], unit[i]);
    call(func_80087CC4, {.a0 = rec_a, .a1 = rows[0], .a2 = rows[1], .a3 = rows[2]});
    const Record after = get(rec_a);
    EXPECT_EQ(after.kind, 4u);
    EXPECT_EQ(after.m, unit);
    EXPECT_EQ(after.r, rec.r);
}

TEST_F(Transforms, LargestScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The result is the length of M's longest row: (0, 4, 3) gives √25 = 5. The kind 5 case shows
    // that M is read for kinds above 4 as well, while kinds up to 3 return 1 without reading it.
    struct Case {
        std::uint32_t kind;
        Rows m;
        float scale;
    } cases[] = {
        {3, {{{nan, nan, nan}, {nan, 0, 0}, {0, 0, 0}}}, 1.0f}, // M is not read below the general kind
        {1, {{{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}}, 1.0f},
        {0, {{{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}}, 1.0f},
        {4, {{{2, 0, 0}, {0, 3, 0}, {0, 0, 1}}}, 3.0f}, // squared lengths 4, 9, 1
        {4, {{{0, 0, 1}, {0, 0, 0}, {0, 4, 3}}}, 5.0f},
        {5, {{{0, 0, 2}, {0, 0, 0}, {0, 0, 0}}}, 2.0f},
        {4, {{{1, 1, 1}, {0, 0, 0}, {0, 0, 0}}}, std::sqrt(3.0f)},
    };
    for (const Case& c : cases) {
        put(rec_a, {c.kind, {0, 0, 0}, unit, c.m});
        EXPECT_EQ(call(func_80087D68, {.a0 = rec_a}).f0, c.scale) << "kind " << c.kind;
    }
}

// ---- identity template ----

TEST_F(Transforms, TheIdentityTemplate) {
    EXPECT_EQ(call(func_8008558C).v0_u32(), identity_template);
    EXPECT_EQ(identity_template, quarn::load_u32(rdram, heaps.descriptor(0, 0)) + 4); // first block of heap 0
    const Record t = get(identity_template);
    EXPECT_EQ(t.kind, 1u);
    EXPECT_EQ(t.t, (Row{0, 0, 0}));
    EXPECT_EQ(t.r, unit);
    EXPECT_EQ(t.m, unit);
    put(rec_a, sample(4));
    // The record starts as a general one, so a word the copy missed would keep its old value and
    // spoil the comparison of the whole record.
    call(func_80085598, {.a0 = rec_a});
    EXPECT_EQ(words(rec_a), words(identity_template));
}

// ---- applying ----

TEST_F(Transforms, PointsDirectionsAndRotationsByKind) {
    const Row p{0.5f, -2, 3};
    for (std::uint32_t kind = 1; kind <= 4; ++kind) {
        const Record rec = sample(kind);
        put(rec_a, rec);
        const Affine full = Affine::of(rec);
        // The rotation routine is expected to ignore both the translation and M, so its reference
        // is a rigid record with no translation and with R in both places.
        const Affine rotation_only = Affine::of({3, {0, 0, 0}, rec.r, rec.r});
        struct Routine {
            GameFunction fn;
            const char* what;
            std::array<double, 3> expected;
        } routines[] = {
            {func_800855E8, "point", full.point(p)},
            {func_8008573C, "direction", full.direction(p)},
            {func_80085820, "rotation", rotation_only.direction(p)},
        };
        for (const Routine& r : routines) {
            // With out equal to the input address, a routine that stored x before it had read y
            // and z for the other sums would work on its own results.
            for (bool in_place : {false, true}) {
                put_row(vec_in, p);
                const std::uint32_t out = in_place ? vec_in : vec_out;
                harness::RdramSnapshot before(rdram, {{0x80310000u, 0x400}});
                call(r.fn, {.a0 = out, .a1 = rec_a, .a2 = vec_in});
                const Row got = get_row(out);
                for (int j = 0; j < 3; ++j) {
                    EXPECT_NEAR(got[j], r.expected[j], 1e-5) << r.what << " kind " << kind << " in place " << in_place;
                }
                // Just the 12 bytes of the result may differ; the record, and the input when it is
                // separate, must be as before.
                EXPECT_EQ(harness::describe(before.diff_outside({{out, 12}})), "") << r.what;
            }
        }
    }
}

TEST_F(Transforms, ScaleReachesDirectionsButNotRotations) {
    const Rows r = rotation({0, 0, 1}, 1.5707963267948966);
    put(rec_a, general_record({1, 2, 3}, r, scaled(unit, 2)));
    // Vectors are rows multiplied from the left, so (1, 0, 0) picks out the matrix's first row:
    // r[0] from the rotation and 2·r[0] from M.
    put_row(vec_in, {1, 0, 0});
    call(func_80085820, {.a0 = vec_out, .a1 = rec_a, .a2 = vec_in});
    const Row rotated = get_row(vec_out);
    call(func_8008573C, {.a0 = vec_out, .a1 = rec_a, .a2 = vec_in});
    const Row direction = get_row(vec_out);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(rotated[j], r[0][j], 1e-6);
        EXPECT_NEAR(direction[j], 2 * r[0][j], 1e-6);
    }
    // A translation record moves points only.
    put(rec_a, translation_record({1, 2, 3}));
    put_row(vec_in, {10, 20, 30});
    call(func_800855E8, {.a0 = vec_out, .a1 = rec_a, .a2 = vec_in});
    EXPECT_EQ(get_row(vec_out), (Row{11, 22, 33}));
    call(func_8008573C, {.a0 = vec_out, .a1 = rec_a, .a2 = vec_in});
    EXPECT_EQ(get_row(vec_out), (Row{10, 20, 30}));
}

// ---- inversion ----

TEST_F(Transforms, InversesRoundTripAndMayWorkInPlace) {
    for (std::uint32_t kind = 1; kind <= 4; ++kind) {
        const Record rec = sample(kind);
        for (GameFunction inverse : {func_800858F0, func_80085B84}) {
            const bool general = inverse == func_80085B84;
            put(rec_a, rec);
            // Filling the destination with a general record makes a word that the inverse failed
            // to write show up as a difference from the in-place result.
            put(rec_d, sample(4)); // whatever the destination held
            call(inverse, {.a0 = rec_d, .a1 = rec_a});
            const Record inv = get(rec_d);
            // Runs after the separate inversion, because it destroys the source that the first
            // call needs.
            call(inverse, {.a0 = rec_a, .a1 = rec_a});
            EXPECT_EQ(words(rec_a), words(rec_d)) << "in place, kind " << kind << " general " << general;

            // The rigid inverse turns a general record into a rigid one and so loses its scale;
            // the general inverse keeps kind 4. Kinds 1 to 3 keep their kind in both.
            const std::uint32_t expected_kind = kind == 4 ? (general ? 4 : 3) : kind;
            EXPECT_EQ(inv.kind, expected_kind) << "kind " << kind;
            // The rigid inverse of a scaled record inverts its rotation alone.
            const Record inverted = kind == 4 && !general ? rigid_record(rec.t, rec.r) : rec;
            // The reference is inverted from the sample itself, not from memory, where rec_a has
            // been overwritten by now.
            EXPECT_LT(max_difference(Affine::of(inv), Affine::of(inverted).inverse()), 1e-5)
                << "kind " << kind << " general " << general;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) EXPECT_EQ(inv.r[i][j], rec.r[j][i]) << "transposed rotation";
            }
        }
    }
}

TEST_F(Transforms, AnIdentityInvertsToTheTemplate) {
    put(rec_a, {1, {7, 7, 7}, unit, unit}); // an ill-kept identity: copied over, not inverted
    harness::RdramSnapshot before(rdram, {{rec_a, 88}});
    call(func_800858F0, {.a0 = rec_a, .a1 = rec_a});
    // With source and destination the same, nothing is written: the translation stays (7, 7, 7),
    // where a copy of the template would have zeroed it and an inversion would have given -7.
    EXPECT_EQ(harness::describe(before.diff()), "");
    call(func_800858F0, {.a0 = rec_d, .a1 = rec_a});
    EXPECT_EQ(words(rec_d), words(identity_template));
}

TEST_F(Transforms, ATranslationInvertedInPlaceKeepsItsRows) {
    Record odd = translation_record({1, -2, 3});
    odd.r[0][1] = 0.5f; // rows that are not the template's stay when inverting in place
    put(rec_a, odd);
    call(func_800858F0, {.a0 = rec_a, .a1 = rec_a});
    EXPECT_EQ(get(rec_a).t, (Row{-1, 2, -3}));
    EXPECT_EQ(get(rec_a).r, odd.r);
    // rec_a still carries the odd 0.5 in its rows, so unit rows in rec_d show that a separate
    // destination does not take them from the source.
    call(func_800858F0, {.a0 = rec_d, .a1 = rec_a});
    EXPECT_EQ(get(rec_d).r, unit);
    EXPECT_EQ(get(rec_d).m, unit);
    EXPECT_EQ(get(rec_d).kind, 2u);
}

TEST_F(Transforms, ASingularMatrixInvertsToNonFiniteValues) {
    // The second row is twice the first, so the determinant is 0 and the division by it gives
    // infinities or NaNs. The caller gets no sign of this: the kind is 4 as usual.
    put(rec_a, {4, {1, 1, 1}, unit, {{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}}});
    call(func_80085B84, {.a0 = rec_d, .a1 = rec_a});
    const Record inv = get(rec_d);
    EXPECT_EQ(inv.kind, 4u);
    EXPECT_FALSE(std::isfinite(inv.m[0][0]));
}

// ---- re-orthonormalisation ----

TEST_F(Transforms, ReOrthonormalisationDropsScaleAndRepairsDrift) {
    const Rows r = rotation({1, -1, 2}, 0.4);
    // The first case has a sound R and a scaled M, the second an R whose rows are no longer unit
    // or perpendicular. Both must come out rigid with M equal to R.
    struct Case {
        const char* what;
        Record rec;
    } cases[] = {
        {"scale 3 on every row", general_record({1, 2, 3}, r, scaled(unit, 3))},
        {"drifted rotation",
         rigid_record({0, 0, 0},
                      {{{r[0][0] * 1.01f, r[0][1], r[0][2] + 0.02f}, r[1], {r[2][0], r[2][1] - 0.03f, r[2][2]}}})},
    };
    for (const Case& c : cases) {
        put(rec_a, c.rec);
        call(func_80085EBC, {.a0 = rec_a});
        const Record after = get(rec_a);
        EXPECT_EQ(after.kind, 3u) << c.what;
        EXPECT_EQ(after.m, after.r) << c.what;
        EXPECT_EQ(after.t, c.rec.t) << c.what;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double dot = 0;
                // Accumulated in double so that the test's own rounding stays well below the 1e-6
                // tolerance.
                for (int k = 0; k < 3; ++k) dot += double{after.r[i][k]} * after.r[j][k];
                EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-6) << c.what << " rows " << i << ", " << j;
            }
        }
        // The first row keeps its direction.
        double along = 0, length = 0;
        // The new first row is a unit vector, so its dot product with the old row equals the old
        // row's length exactly when both point the same way. For an old length of 1.01 the product
        // must be 1.01.
        for (int k = 0; k < 3; ++k) {
            along += double{after.r[0][k]} * c.rec.r[0][k];
            length += double{c.rec.r[0][k]} * c.rec.r[0][k];
        }
        EXPECT_NEAR(along, std::sqrt(length), 1e-6) << c.what;
    }
}

TEST_F(Transforms, ReOrthonormalisationEdgeCases) {
    // A zero first row cannot be normalised. The outcome is an all-zero R and M rather than NaNs,
    // and the two sound rows below it are lost as well.
    put(rec_a, {3, {0, 0, 0}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, unit});
    call(func_80085EBC, {.a0 = rec_a});
    EXPECT_EQ(get(rec_a).r, (Rows{}));
    EXPECT_EQ(get(rec_a).m, (Rows{}));
    // Nothing below the rigid kind.
    Record low = translation_record({1, 2, 3});
    // The 5 makes R plainly not a rotation, so an untouched record proves that the kind decides
    // and the rows are not examined.
    low.r[0][0] = 5;
    put(rec_a, low);
    harness::RdramSnapshot before(rdram, {{rec_a, 88}});
    call(func_80085EBC, {.a0 = rec_a});
    EXPECT_EQ(harness::describe(before.diff()), "");
}

} // namespace
