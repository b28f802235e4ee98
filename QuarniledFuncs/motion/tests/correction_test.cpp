// The push-out merger's passes and cases, the crease slide with its first-call full speed and
// head-on fade, and the step velocity.

#include "game_functions.h"
#include "dynamics_test.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace quarniled::globals;

namespace {

using dynamics_test::Vec;

constexpr std::uint32_t record = 0x80440000u, contacts = 0x80441000u, out_at = 0x80442000u, v_at = 0x80442010u,
                        na_at = 0x80442020u, nb_at = 0x80442030u;
constexpr std::uint32_t soft_element = 0x80443000u, plain_element = 0x80443010u, surfaces = 0x80443100u;

struct Push {
    std::uint32_t flags;
    Vec correction;
    float t = 0.5f;
    bool soft = false;
    Vec normal = {0, 0, 1};
    std::uint32_t kind = 1;
};

class Correction : public dynamics_test::MotionTest {
protected:
    Correction() {
        quarn::store_u32(rdram, soft_element + 0x0C, surfaces);
        quarn::store_u16(rdram, surfaces + 2, 0x4000);
        quarn::store_u32(rdram, plain_element + 0x0C, surfaces + 0x10);
    }
    std::uint32_t merge(const std::vector<Push>& pushes, std::int32_t limit = 10) {
        for (std::uint32_t i = 0; i < pushes.size(); ++i) {
            const Push& p = pushes[i];
            const std::uint32_t e = contacts + 108 * i;
            quarn::fill_rdram(rdram, e, 0, 108);
            quarn::store_f32(rdram, e, p.t);
            put(e + 4, p.normal);
            const std::uint32_t element = p.soft ? soft_element : plain_element;
            quarn::store_u32(rdram, e + 0x1C, element);
            quarn::store_u32(rdram, e + 0x20, element);
            quarn::store_u32(rdram, e + 0x28, p.flags);
            quarn::store_u32(rdram, e + 0x30, p.kind);
            put(e + 0x34, p.correction);
        }
        return call(func_8007D23C, {.a0 = out_at,
                                    .a1 = record,
                                    .a2 = static_cast<std::uint32_t>(pushes.size()),
                                    .a3 = contacts,
                                    .stack = {static_cast<std::uint32_t>(limit)}})
            .v0_u32();
    }
    void slide(const Vec& v, const Vec& na, const Vec& nb, bool keep_length) {
        put(v_at, v);
        put(na_at, na);
        put(nb_at, nb);
        call(func_80076B40, {.a0 = out_at,
                             .a1 = record,
                             .a2 = v_at,
                             .a3 = na_at,
                             .stack = {nb_at, 0x3C888889u, keep_length ? 0x00000101u : 0x00000100u}});
    }
};

void expect_near(const Vec& got, const Vec& want, float tolerance = 1e-6f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

struct MergeCase {
    const char* what;
    std::vector<Push> pushes;
    Vec out;
    std::uint32_t result;
};

TEST_F(Correction, ThePushOutMergerCases) {
    const MergeCase cases[] = {
        {"no contact in the passes", {{0x4, {5, 5, 5}}}, {0, 0, 0}, 1},
        {"an opposed contact", {{1, {1, 0, 0}}, {1, {-1, 0, 0}}}, {1, 0, 0}, 0},
        {"a longer push replaces", {{1, {1, 0, 0}}, {1, {2, 0, 0}}}, {2, 0, 0}, 1},
        {"an orthogonal push adds", {{1, {1, 0, 0}}, {1, {0.5f, 1, 0}}}, {1, 1, 0}, 1},
        {"opposed in pass 2 changes nothing", {{2, {1, 0, 0}}, {2, {-1, 1, 0}}}, {1, 0, 0}, 0},
        {"flags 3 count in both passes", {{3, {1, 0, 0}}}, {1, 0, 0}, 1},
        {"discarded contacts are skipped", {{1, {1, 0, 0}, 0.5f, false, {0, 0, 1}, 99}}, {0, 0, 0}, 1},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merge(c.pushes), c.result);
        expect_near(get(out_at), c.out);
    }
}

TEST_F(Correction, TheLimitAndTheSpecialContact) {
    // Past the limit only contacts overlapping at the start count (the second, square to the
    // first, has d = 0: it adds but counts as opposed).
    EXPECT_EQ(merge({{1, {1, 0, 0}, -0.1f}, {1, {0, 2, 0}, -0.2f}, {1, {0, 0, 3}, 0.0f}}, 0), 0u);
    expect_near(get(out_at), {1, 2, 0});
    // A special contact leaves exactly 0.01 along its normal, then adds its own correction.
    EXPECT_EQ(merge({{1, {0, 0, 3}}, {0, {0.5f, 0, 0}, 0.5f, true, {0, 0, 2}}}), 1u);
    expect_near(get(out_at), {0.5f, 0, 0.01f});
}

TEST_F(Correction, TheCreaseSlide) {
    quarn::store_u32(rdram, motion_calls, 2);
    put(record + 0xD4, {10, 20, 30});
    slide({1, 1, 0}, {0, 0, 1}, {0, 0, 1}, true);
    EXPECT_EQ(get(out_at), (Vec{0, 0, 0})) << "parallel normals";
    EXPECT_EQ(get(record + 0xD4), (Vec{10, 20, 30}));
    // The crease of the floor and a wall facing -x runs along y: the slide keeps v's y part.
    slide({1, 2, 0}, {0, 0, 1}, {-1, 0, 0}, true);
    expect_near(get(out_at), {-0.02f, 2, 0});
    expect_near(get(record + 0xD4), {9.98f, 22, 30}, 1e-5f);
    // The first call of the step runs at the full speed of the move.
    quarn::store_u32(rdram, motion_calls, 1);
    slide({1, 2, 0}, {0, 0, 1}, {-1, 0, 0}, true);
    const float full = std::sqrt(5.0f);
    expect_near(get(out_at), {-0.01f * full, full, 0}, 1e-5f);
    // Head-on into the second surface: no slide at all.
    slide({1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, true);
    EXPECT_EQ(get(out_at), (Vec{0, 0, 0}));
    slide({0.0005f, 0, 0}, {0, 0, 1}, {-1, 0, 0}, true);
    EXPECT_EQ(get(out_at), (Vec{0, 0, 0})) << "no displacement";
}

TEST_F(Correction, TheStepVelocity) {
    put(record + 0x7C, {1, 2, 3});
    put(record + 0xD4, {2, 4, 3});
    call(func_80080EC8, {.a0 = record, .a1 = 0x3F000000u}); // 0.5 s
    EXPECT_EQ(get(record + 0x3C), (Vec{2, 4, 0}));
}

} // namespace
