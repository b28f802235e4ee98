// The transform services of a dynamics record: the guard on an uninitialised record, target frames
// and positions, the turns by matrix, angle and direction, placing, the take-over of the node's
// transform, the height above the support and the yaw from the extension's direction.

#include "game_functions.h"
#include "harness/fakes.h"
#include "dynamics_test.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using dynamics_test::Vec;
using harness::FakeFunction;

// Each block has its own widely spaced guest address, so the 824-byte record, the 88-byte
// transforms and the argument vectors cannot overlap.
constexpr std::uint32_t record = 0x80480000u, node = 0x80490000u, global = 0x80491000u, extension = 0x804A0000u,
                        args = 0x804B0000u, identity = 0x804C0000u, support = 0x804D0000u, support_global = 0x804D1000u;
// The record holds two adjacent 88-byte transforms, the previous one at +0x78 and the current one
// at +0xD0. In either, the translation starts at +4 and the rotation rows at +0x10.
constexpr std::uint32_t cur = record + 0xD0, prev = record + 0x78, rows = cur + 0x10;
constexpr float quarter = 1.57079637f;

// Fixture with a record, its node and an identity transform. Helper routines outside the services
// are replaced by fakes whose call counts show which follow-up work a service started.
class Services : public dynamics_test::MotionTest {
protected:
    Services() : rescale_(0x8008147Cu), untilt_(0x8007E854u), local_(0x800AA748u), holder_(0x80032F6Cu) {
        holder_.returns(record);
        set(node + 0x24, global);
        // The record's transforms and the node's differ in position, so a test can tell which of
        // them a service read and in which direction it copied.
        rigid(cur, {1, 2, 3});
        rigid(prev, {1, 2, 3});
        rigid(global, {7, 8, 9});
        set(identity, 1);
        // rigid() stores 3 in the transform's first word, so the 1 has to be written again after
        // it.
        rigid(identity, {0, 0, 0});
        set(identity, 1);
        set(0x800F5BF8u, identity);
        set(record + 0x150, extension);
    }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    // Fills all 88 bytes of a transform: the kind 3, the translation at +4, and identity rows
    // twice, at +0x10 and at +0x34.
    void rigid(std::uint32_t t, const Vec& at) {
        set(t, 3);
        put(t + 4, at);
        const Vec r[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            put(t + 0x10 + 12 * i, r[i]);
            put(t + 0x34 + 12 * i, r[i]);
        }
    }
    // Takes a snapshot for comparing whole blocks, which also catches writes to fields that a test
    // does not name.
    std::vector<std::uint8_t> bytes(std::uint32_t a, std::uint32_t n) const {
        std::vector<std::uint8_t> out(n);
        for (std::uint32_t i = 0; i < n; ++i) out[i] = quarn::load_u8(rdram, a + i);
        return out;
    }
    static void near(const Vec& a, const Vec& b) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
    }
    FakeFunction rescale_, untilt_, local_, holder_;
    FakeFunction arc_cosine_{0x80015958u, [](std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }};
    // The boot library's float maximum, which the transform composition uses for kinds.
    FakeFunction float_max_{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                                // Two leading float arguments arrive in f12 and f14 under the
                                // console's calling convention, and the result is returned in f0.
                                const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                                quarn::set_fpr_f32(c, 0, a > b ? a : b);
                            }};
};

TEST_F(Services, UninitialisedRecordIsLeftAlone) {
    put(args, {0.5f, 0, 0});
    put(args + 12, {0, 0.5f, 0});
    put(args + 24, {0, 0, 0.5f});
    struct Case {
        const char* name;
        GameFunction f;
        std::uint32_t a1, a2, a3;
    };
    // Each service gets arguments that would change an initialised record. The angle is passed as
    // the bits of a float, because after a pointer argument a float travels in an integer
    // register.
    const Case cases[] = {
        {"target frame", func_80074A98, global, 0, 0},
        {"target rows", func_80074B70, args, args + 12, args + 24},
        {"target position", func_80074EAC, args, 0, 0},
        {"turn by matrix", func_80074BDC, args, 0, 0},
        {"turn by angle", func_800751D8, std::bit_cast<std::uint32_t>(quarter), 0, 0},
        {"face along", func_800753A8, args, 0, 0},
    };
    // Bit 0x0080 marks a record that is not initialised. It must stop the services both alone and
    // next to another kind bit.
    for (const std::uint32_t k : {0x0080u, 0x0084u}) {
        set(record + 0x0C, k);
        // A nonzero velocity makes a stray reset visible; with zeros there, clearing it would go
        // unnoticed.
        put(record + 0x3C, {1, 1, 1});
        const auto before = bytes(record, 824);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            call(c.f, {.a0 = record, .a1 = c.a1, .a2 = c.a2, .a3 = c.a3});
            EXPECT_EQ(bytes(record, 824), before);
        }
    }
    EXPECT_EQ(rescale_.call_count(), 0u);
    EXPECT_EQ(untilt_.call_count(), 0u);
}

TEST_F(Services, TargetFrameAndPosition) {
    set(record + 0x0C, 0x0004);
    set(global + 0x10, 0);
    put(global + 0x10, {0, 1, 0});
    // The rows go to +0x128 onwards, and the offset still to be covered goes to +0x6C: the node at
    // (7, 8, 9) less the record at (1, 2, 3) is (6, 6, 6).
    call(func_80074A98, {.a0 = record, .a1 = global});
    EXPECT_EQ(word(record + 0x08), 0x20000000u);
    EXPECT_EQ(get(record + 0x128), (Vec{0, 1, 0}));
    EXPECT_EQ(get(record + 0x140), (Vec{0, 0, 1}));
    EXPECT_EQ(get(record + 0x6C), (Vec{6, 6, 6}));
    EXPECT_EQ(untilt_.call_count(), 1u);

    put(record + 0x3C, {1, 2, 3});
    put(args, {1, 1, 1});
    // The offset is again target less current, (1, 1, 1) - (1, 2, 3) = (0, -1, -2). The position
    // bit 0x80000000 joins the frame bit from the first call instead of replacing it, and the
    // velocity is cleared.
    call(func_80074EAC, {.a0 = record, .a1 = args});
    EXPECT_EQ(word(record + 0x08), 0xA0000000u);
    EXPECT_EQ(get(record + 0x6C), (Vec{0, -1, -2}));
    EXPECT_EQ(get(record + 0x3C), (Vec{0, 0, 0}));
}

TEST_F(Services, TurnByMatrixUsesTheOldRows) {
    put(rows, {0, 1, 0});
    put(rows + 12, {-1, 0, 0});
    put(args, {0, 1, 0});
    put(args + 12, {1, 0, 0});
    put(args + 24, {1, 0, 1});
    // Each new row is a sum of old rows weighted by one matrix row. The second is old row 0, (0,
    // 1, 0); had the new first row already been stored, it would come out as (-1, 0, 0). The third
    // is old row 0 plus old row 2, (0, 1, 1).
    call(func_80074BDC, {.a0 = record, .a1 = args});
    EXPECT_EQ(get(rows), (Vec{-1, 0, 0}));
    EXPECT_EQ(get(rows + 12), (Vec{0, 1, 0}));
    EXPECT_EQ(get(rows + 24), (Vec{0, 1, 1}));
    ASSERT_EQ(rescale_.call_count(), 1u);
    EXPECT_EQ(untilt_.call_count(), 0u);
}

TEST_F(Services, TurnAboutTheVerticalKeepsThePosition) {
    // Both ways make a quarter turn about the vertical and keep the translation.
    for (const std::uint32_t bits : {0u, 0x0008u}) {
        SCOPED_TRACE(bits);
        rigid(cur, {1, 2, 3});
        set(record + 0x08, bits);
        call(func_800751D8, {.a0 = record, .a1 = std::bit_cast<std::uint32_t>(quarter)});
        EXPECT_EQ(get(cur + 4), (Vec{1, 2, 3}));
        const Vec r0 = get(rows), r1 = get(rows + 12);
        // Absolute values accept either sense of the quarter turn; what is fixed is that the two
        // horizontal axes change places.
        EXPECT_NEAR(std::fabs(r0[1]), 1.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(r1[0]), 1.0f, 1e-6f);
        near(get(rows + 24), {0, 0, 1});
    }
    // Negative zero has the bits 0x80000000, so a test of the integer register against 0 would
    // miss it. Both zeros must leave the record byte for byte as it was.
    for (const float zero : {0.0f, -0.0f}) {
        const auto before = bytes(record, 824);
        call(func_800751D8, {.a0 = record, .a1 = std::bit_cast<std::uint32_t>(zero)});
        EXPECT_EQ(bytes(record, 824), before);
    }
}

TEST_F(Services, FaceAlongADirection) {
    put(args, {0, 0, 0});
    const auto before = bytes(record, 824);
    // A zero vector has no direction, and normalising it would divide by zero, so the record must
    // not change at all.
    call(func_800753A8, {.a0 = record, .a1 = args});
    EXPECT_EQ(bytes(record, 824), before) << "zero vector";
    set(record + 0x0C, 0x0004);
    put(args, {2, 0, 0});
    // The length 2 does not matter. The second row becomes the reversed direction, (-1, 0, 0), the
    // third stays vertical, and the first completes a right-handed frame as (0, 1, 0).
    call(func_800753A8, {.a0 = record, .a1 = args});
    near(get(rows), {0, 1, 0});
    near(get(rows + 12), {-1, 0, 0});
    EXPECT_EQ(get(rows + 24), (Vec{0, 0, 1}));
    EXPECT_EQ(rescale_.call_count(), 1u);
    EXPECT_EQ(untilt_.call_count(), 1u);
}

TEST_F(Services, PlacingAKind7RecordMovesAllFourTransforms) {
    set(record + 0x0C, 0x0004);
    // Besides the current and previous transforms the 824-byte record holds two more, at +0x288
    // and +0x2E0, the last ending exactly at the record's end. They start elsewhere, so each must
    // be moved in its own right.
    rigid(record + 0x288, {5, 5, 5});
    rigid(record + 0x2E0, {5, 5, 5});
    put(record + 0x3C, {1, 1, 1});
    put(record + 0x6C, {1, 1, 1});
    put(record + 0x1B4, {1, 1, 1});
    put(args, {4, 5, 6});
    // Placing must move the previous transform together with the current one, since a gap between
    // them would count as motion. For the same reason the velocity and the pending offset are
    // cleared.
    call(func_80074F30, {.a0 = record, .a1 = node, .a2 = args});
    for (const std::uint32_t t : {cur, prev, record + 0x288u, record + 0x2E0u, global}) {
        EXPECT_EQ(get(t + 4), (Vec{4, 5, 6})) << std::hex << t;
    }
    EXPECT_EQ(bytes(global, 88), bytes(cur, 88));
    for (const std::uint32_t a : {0x3Cu, 0x6Cu, 0x1B4u}) EXPECT_EQ(get(record + a), (Vec{0, 0, 0})) << a;
    EXPECT_EQ(local_.call_count(), 1u);
}

TEST_F(Services, PlacingAnUninitialisedRecordMovesOnlyTheNode) {
    set(record + 0x0C, 0x0080);
    put(record + 0x3C, {1, 1, 1});
    put(args, {4, 5, 6});
    // The node goes to its new place while the record's transform stays at (1, 2, 3). The velocity
    // is cleared all the same, and the local_ routine still runs for the moved node.
    call(func_80074F30, {.a0 = record, .a1 = node, .a2 = args});
    EXPECT_EQ(get(global + 4), (Vec{4, 5, 6}));
    EXPECT_EQ(get(cur + 4), (Vec{1, 2, 3}));
    EXPECT_EQ(get(record + 0x3C), (Vec{0, 0, 0}));
    EXPECT_EQ(local_.call_count(), 1u);
}

TEST_F(Services, TakeOverWorksOnAnUninitialisedRecord) {
    set(record + 0x0C, 0x0084);
    put(record + 0x3C, {1, 1, 1});
    // Only the node is passed; the record comes from the faked holder_ lookup. Unlike the guarded
    // services, this one runs with 0x0080 set and leaves that bit in place, adding only 0x1000000.
    call(func_80075058, {.a0 = node});
    for (const std::uint32_t t : {cur, prev, record + 0x288u, record + 0x2E0u}) {
        EXPECT_EQ(bytes(t, 88), bytes(global, 88)) << std::hex << t;
    }
    EXPECT_EQ(word(record + 0x0C), 0x1000084u);
    EXPECT_EQ(get(record + 0x3C), (Vec{0, 0, 0}));

    holder_.returns(0);
    // Moves the node so that another copy would show. The record still has (7, 8, 9) from the
    // first call, which proves that a holder of 0 ends the call before any write.
    rigid(global, {0, 0, 0});
    call(func_80075058, {.a0 = node});
    EXPECT_EQ(get(cur + 4), (Vec{7, 8, 9})) << "no holder: nothing";
}

TEST_F(Services, HeightRelativeToTheSupport) {
    set(record + 0x0C, 0x0084);
    // Without a support pointer at +0x284 the height is stored as given.
    call(func_800755F0, {.a0 = record, .a1 = std::bit_cast<std::uint32_t>(5.0f)});
    EXPECT_EQ(quarn::load_f32(rdram, record + 0x1EC), 5.0f);
    set(record + 0x284, support);
    set(support + 0x24, support_global);
    put(support_global + 4, {0, 0, 2});
    // The support's height is read through its transform pointer at +0x24, and its z of 2 is
    // subtracted: 5 - 2 = 3.
    call(func_800755F0, {.a0 = record, .a1 = std::bit_cast<std::uint32_t>(5.0f)});
    EXPECT_EQ(quarn::load_f32(rdram, record + 0x1EC), 3.0f);
}

TEST_F(Services, YawFromTheExtensionDirection) {
    struct Case {
        std::uint32_t kind;
        Vec n;
        float angle;
    };
    // The angle is measured from +y and is positive towards +x. The last two rows each lack a
    // needed bit, 0x4000 in one and 0x0004 in the other, so the 9.0 stored beforehand must
    // survive.
    const Case cases[] = {
        {0x4004, {0, 1, 0}, -0.0f}, {0x4004, {1, 0, 0}, quarter}, {0x4004, {-1, 0, 0}, -quarter},
        {0x0004, {1, 0, 0}, 9.0f},  {0x4002, {1, 0, 0}, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        set(record + 0x0C, c.kind);
        quarn::store_f32(rdram, extension + 0x120, 9.0f);
        put(extension + 0x124, c.n);
        call(func_8007561C, {.a0 = node});
        const float a = quarn::load_f32(rdram, extension + 0x120);
        EXPECT_NEAR(a, c.angle, 1e-6f);
        // EXPECT_NEAR cannot tell -0.0 from 0.0, so the sign is compared separately; the first
        // case expects the negative zero.
        EXPECT_EQ(std::signbit(a), std::signbit(c.angle));
        // A direction that has been used is reset to (0, 0, 1), while one that was skipped stays
        // for a later call.
        EXPECT_EQ(get(extension + 0x124), c.angle == 9.0f ? c.n : (Vec{0, 0, 1}));
    }
}

} // namespace
