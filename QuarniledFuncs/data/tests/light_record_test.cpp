// The light an actor carries: its per-frame spin and pulse, the heading, the marker switch, the
// copy and the tint accessors, with the LightRecord services faked.

#include "records_test.h"

#include "harness/fakes.h"

#include <bit>
#include <cmath>

namespace {

using namespace records_test;
using harness::FakeFunction;

// The three areas lie 0x100 bytes apart, which leaves room for the highest offsets used in them:
// 0x3C in the record, 0x70 in the light, and 0x58 bytes of local transform (one word and 21
// floats).
constexpr std::uint32_t record = 0x80200800u, light = 0x80200900u, local = 0x80200A00u;

// Fixture that wires one actor to a record, a light and a local transform, and keeps fakes for the
// light services alive for the length of a test. The fakes are members, so a test can count and
// inspect calls without installing them again.
class Light : public RecordsTest {
protected:
    Light() {
        // The code under test walks these pointers itself: actor_data + 0x1C gives the record and
        // record + 0x2C gives the light. Byte 0 of the light is the switch that the `on` fake
        // reads back, so it has to be 1 for an update to do anything.
        quarn::store_u32(rdram, actor_data + 0x1C, record);
        quarn::store_u32(rdram, record + 0x2C, light);
        quarn::store_u8(rdram, light, 1);
        quarn::store_u32(rdram, node + 0x20, local);
        {
            // The inner scope limits this fake to func_80085500, which is handed 0x80240000 as its
            // memory. The tests themselves run without it.
            FakeFunction heap{0x8008AD94u};
            heap.returns(0x80240000u);
            call(func_80085500);
        }
        set_first_row(1, 0);
        // The rotation is nine floats from 0x10, three to a row, so 0x10, 0x20 and 0x30 are
        // elements 0, 4 and 8, the diagonal. Both transforms therefore start as the identity
        // rotation.
        for (std::uint32_t t : {transform, local}) {
            quarn::store_f32(rdram, t + 0x10, 1);
            quarn::store_f32(rdram, t + 0x20, 1);
            quarn::store_f32(rdram, t + 0x30, 1);
        }
    }
    // Writes just the x and y of the first row, the two numbers the heading tests vary; the row's
    // third float stays as it was.
    void set_first_row(float x, float y) {
        quarn::store_f32(rdram, local + 0x10, x);
        quarn::store_f32(rdram, local + 0x14, y);
    }
    float f(std::uint32_t address) const { return quarn::load_f32(rdram, address); }
    // Takes the node, not the record, so a test can break any link on the way from node to light
    // and see how the update reacts.
    void update() { call(func_80033C34, {.a0 = node}); }

    // Answers through the pointer in a1 rather than in v0, widening the byte at a0 to a word.
    FakeFunction on{0x80091068u, [](std::uint8_t* r, CpuContext* ctx) {
                        quarn::store_u32(r, quarn::gpr_u32(ctx, reg::a1),
                                         quarn::load_u8(r, quarn::gpr_u32(ctx, reg::a0)));
                    }};
    // Reads light + 0x20 whatever light it is asked about, and writes the raw float bits through
    // a2. A test sets the current value by storing to that address.
    FakeFunction value{0x80091240u, [](std::uint8_t* r, CpuContext* ctx) {
                           quarn::store_u32(r, quarn::gpr_u32(ctx, reg::a2), quarn::load_u32(r, light + 0x20));
                       }};
    // The recording fakes store nothing. After an update light + 0x20 still holds what the test
    // put there, and the new value is visible only in the arguments of set_value.
    FakeFunction set_value{0x80091234u};
    FakeFunction direction{0x80091104u};
    FakeFunction draw{0x80092510u};
    FakeFunction move_point{0x8008B9E4u};
};

TEST_F(Light, SpinResetsPastTwoPi) {
    // Byte 2 of the record turns the spin on; the step is at 0x1C and the running angle at 0x28.
    quarn::store_u8(rdram, record + 2, 1);
    quarn::store_f32(rdram, record + 0x1C, 0.1f);
    quarn::store_f32(rdram, record + 0x28, 6.2f);
    // 6.2 + 0.1 = 6.3 passes two pi (about 6.283), and the angle becomes exactly 0, not the
    // remainder of about 0.017. The next update then counts from 0 to 0.1.
    update();
    EXPECT_EQ(f(record + 0x28), 0.0f);
    update();
    EXPECT_FLOAT_EQ(f(record + 0x28), 0.1f);
    // The update that resets the angle still sends a direction, so two updates give two calls.
    EXPECT_EQ(direction.call_count(), 2u);
    EXPECT_EQ(u32(direction.calls()[0].a0), light);
}

// The step is reversed before it is applied, so the value does not overshoot. With the bound at
// 1.0, 0.9 + 0.2 would be 1.1, so the step becomes -0.2 and the value 0.7. At the low end 0.1 -
// 0.2 would be negative, so the step becomes 0.2 and the value 0.3. In the middle, 0.5 moves to
// 0.7 with its step unchanged.
TEST_F(Light, PulseTurnsAtTheBounds) {
    struct Case {
        float value, step, want_value, want_step;
    } cases[] = {{0.9f, 0.2f, 0.7f, -0.2f}, {0.1f, -0.2f, 0.3f, 0.2f}, {0.5f, 0.2f, 0.7f, 0.2f}};
    quarn::store_u8(rdram, record + 3, 1);
    quarn::store_f32(rdram, record + 0x24, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        quarn::store_f32(rdram, light + 0x20, c.value);
        quarn::store_f32(rdram, record + 0x20, c.step);
        update();
        EXPECT_FLOAT_EQ(f(record + 0x20), c.want_step);
        // Calls pile up over the cases, so the newest one belongs to this case. The float travels
        // in the integer register a2 and has to be turned back from its bits.
        const auto& last = set_value.calls().back();
        EXPECT_EQ(u32(last.a0), light);
        EXPECT_EQ(u32(last.a1), 0u);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(u32(last.a2)), c.want_value);
    }
}

// The heading is the angle of (x, y), and its range depends on the case. With x at zero, y = -1
// gives minus half pi, a negative angle. With x nonzero the result is brought into the positive
// turn: (1, -1) gives 5.497787, which is two pi minus a quarter pi.
TEST_F(Light, HeadingFromTheFirstRow) {
    struct Case {
        float x, y, want;
    } cases[] = {{0, -1, -std::bit_cast<float>(0x3FC90FDBu)},
                 {0, 1, std::bit_cast<float>(0x3FC90FDBu)},
                 {-1, 0, std::bit_cast<float>(0x40490FDBu)},
                 {0.7071f, 0.7071f, 0.785398f},
                 {1, -1, 5.497787f}};
    for (const Case& c : cases) {
        set_first_row(c.x, c.y);
        EXPECT_NEAR(call(func_80033B04, {.a0 = node}).f0, c.want, 1e-5) << c.x << ", " << c.y;
    }
}

TEST_F(Light, MarkerOnlyWithTheSwitch) {
    quarn::store_u32(rdram, record + 0x30, 0x80200C00u);
    quarn::store_u32(rdram, 0x800E5D14u, 0x80230000u);
    // Marker and level light are both set, yet nothing is drawn or moved while the switch byte at
    // 0x800C6F80 is still 0. This also makes call 0 below belong to the second update.
    update();
    EXPECT_EQ(draw.call_count(), 0u);
    EXPECT_EQ(move_point.call_count(), 0u);
    quarn::store_u8(rdram, 0x800C6F80u, 1);
    update();
    ASSERT_EQ(draw.call_count(), 1u);
    // The drawing routine's contract: a0 view, a1 draw flags, a2 light, a3 object.
    const auto& drawn = draw.calls()[0];
    EXPECT_EQ(u32(drawn.a0), 0x800E5E08u) << "the overlay view";
    // -65 is 0xFFFFFFBF, all bits set except bit 6.
    EXPECT_EQ(u32(drawn.a1), static_cast<std::uint32_t>(-65)) << "the draw flags";
    EXPECT_EQ(u32(drawn.a2), 0x80230000u) << "the level's light";
    EXPECT_EQ(u32(drawn.a3), 0x80200C00u) << "the marker";
    EXPECT_EQ(u32(move_point.calls()[0].a2), 1u);
}

// The three states build on each other: the light switched off, then on again but with no record,
// then the node's first word changed to 3 while the record is still absent. One count at the end
// covers all three updates.
TEST_F(Light, OffOrMissingLightDoesNothing) {
    quarn::store_u8(rdram, light, 0);
    update();
    quarn::store_u8(rdram, light, 1);
    quarn::store_u32(rdram, actor_data + 0x1C, 0);
    update();
    quarn::store_u32(rdram, node, 3);
    update();
    EXPECT_EQ(direction.call_count(), 0u);
}

TEST_F(Light, CopyKeepsItsOwnLightAndDrawNode) {
    constexpr std::uint32_t source = 0x80210800u, source_light = 0x80210900u;
    FakeFunction copy_light{0x80091878u};
    quarn::store_u32(rdram, other_actor_data + 0x1C, source);
    quarn::store_u32(rdram, source + 0x2C, source_light);
    quarn::store_u32(rdram, source + 0x30, 0x80210C00u);
    quarn::store_u32(rdram, source + 0x34, 0x80210D00u);
    quarn::store_f32(rdram, source + 0x1C, 0.25f);
    // The destination gets its own draw node first, and a value unlike the source's, so an
    // overwrite by the copy would show.
    quarn::store_u32(rdram, record + 0x34, 0x80200D00u);
    call(func_80033644, {.a0 = actor_data, .a1 = other_actor_data});
    EXPECT_EQ(word(record + 0x2C), light);
    EXPECT_EQ(word(record + 0x34), 0x80200D00u);
    EXPECT_EQ(word(record + 0x30), 0x80210C00u) << "the marker is shared";
    EXPECT_EQ(f(record + 0x1C), 0.25f);
    // The light pointer stays and the contents are handed to the copy service, destination in a0
    // and source in a1. Two actors therefore never end up sharing one light through this copy,
    // although they do share the marker.
    ASSERT_EQ(copy_light.call_count(), 1u);
    EXPECT_EQ(u32(copy_light.calls()[0].a0), light);
    EXPECT_EQ(u32(copy_light.calls()[0].a1), source_light);
}

TEST_F(Light, TintAndPercentage) {
    constexpr std::uint32_t out = 0x80220000u;
    quarn::store_u32(rdram, out, 0xAAAAAAAAu);
    // A null record returns 0 and leaves the outputs alone, so a caller must test the result
    // before reading them.
    EXPECT_EQ(call(func_80034450, {.a0 = 0, .a1 = out, .a2 = out + 4, .a3 = out + 8}).v0_u32(), 0u);
    EXPECT_EQ(word(out), 0xAAAAAAAAu);
    quarn::store_u8(rdram, record + 0x38, 9);
    quarn::store_u8(rdram, record + 0x39, 8);
    quarn::store_u8(rdram, record + 0x3A, 7);
    quarn::store_f32(rdram, record + 0x3C, 150.0f);
    // The first tint byte comes back in v0 and the other two through a1 and a2. The percentage is
    // scaled by a hundredth on the way out: 150 becomes 1.5.
    EXPECT_EQ(call(func_80034450, {.a0 = record, .a1 = out, .a2 = out + 4, .a3 = out + 8}).v0_u32(), 9u);
    EXPECT_EQ(byte(out), 8u);
    EXPECT_EQ(byte(out + 4), 7u);
    EXPECT_FLOAT_EQ(f(out + 8), 1.5f);
}

TEST_F(Light, ResetBuildsTheMarkerOfTheLightsKind) {
    // The light record's kind query as the graphics code answers it, leaving the argument
    // registers changed as any call may.
    FakeFunction kind{0x800912A4u, [](std::uint8_t* r, CpuContext* c) {
                          quarn::set_gpr_u32(c, reg::v0, quarn::load_u8(r, quarn::gpr_u32(c, reg::a0) + 2));
                          harness::overwrite_arguments(c);
                      }};
    FakeFunction segment{0x80034308u}, point{0x800341F0u};
    segment.returns(0x80201000u);
    point.returns(0x80202000u);
    // Three distinct words at record + 4, + 8 and + 12, so a mix-up of the builder's arguments
    // would show in a0 or a2.
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_u32(rdram, record + 4 + 4 * i, 0x100 + i);
    struct Case {
        std::uint8_t kind;
        FakeFunction* builder;
        float size;
        std::uint32_t marker;
    } cases[] = {{3, &segment, 1.0f, 0x80201000u}, {1, &point, 0.2f, 0x80202000u}, {6, &point, 0.2f, 0x80202000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        quarn::store_u8(rdram, light + 2, c.kind);
        // Kinds 1 and 6 share the point builder, whose count carries over between cases, so the
        // check is for one more call than before.
        const std::size_t before = c.builder->call_count();
        call(func_800331AC, {.a0 = actor_data, .a1 = 0});
        ASSERT_EQ(c.builder->call_count(), before + 1);
        const harness::RecordedCall& built = c.builder->calls().back();
        EXPECT_EQ(u32(kind.calls().back().a0), light);
        EXPECT_EQ(u32(built.a0), 0x100u);
        EXPECT_EQ(u32(built.a2), 0x102u);
        // The size is the fifth argument. The calling convention keeps 16 bytes of the stack for
        // a0 to a3, which puts it at sp + 0x10.
        EXPECT_EQ(quarn::load_f32(rdram, u32(built.sp) + 0x10), c.size);
        EXPECT_EQ(word(record + 0x30), c.marker);
    }
}

// The reset turns the light by the inverse of its node's local transform: the real rigid inverse
// and re-orthonormalisation run, so the light receives the inverse of the node's transform and the
// node's own transform is left as it was (handing the two records over the other way round would
// invert stack bytes into the node).
TEST_F(Light, ResetTurnsTheLightByTheInverseOfTheLocalTransform) {
    constexpr std::uint32_t base = 0x80203000u;
    // The reset reaches the node through actor_data + 4 and then base + 8, a path the other tests
    // of this fixture do not set up.
    quarn::store_u32(rdram, actor_data + 0x04, base);
    quarn::store_u32(rdram, base + 0x08, node);
    // A quarter turn about z, then a move by (1, 2, 3).
    const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    quarn::store_u32(rdram, local, 3);
    // After the leading word come the translation at 4, the rotation at 0x10 and a second copy of
    // it at 0x34. That makes 21 floats in a row, the order in which they are captured below.
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, local + 4 + 4 * i, static_cast<float>(i + 1));
    for (std::uint32_t i = 0; i < 9; ++i) {
        quarn::store_f32(rdram, local + 0x10 + 4 * i, rows[i]);
        quarn::store_f32(rdram, local + 0x34 + 4 * i, rows[i]);
    }
    // Taken after the setup, so the comparison at the end reports just what the reset wrote.
    harness::RdramSnapshot before(rdram);
    std::vector<float> seen;
    std::uint32_t kind_seen = 0;
    // This fake takes over the address already faked by the fixture. It copies the transform out
    // during the call, because the argument lies in the caller's stack frame and may be
    // overwritten once the call returns.
    FakeFunction direction_from{0x80091104u, [&](std::uint8_t* r, CpuContext* c) {
                                    const std::uint32_t t = quarn::gpr_u32(c, reg::a1);
                                    kind_seen = quarn::load_u32(r, t);
                                    for (std::uint32_t i = 0; i < 21; ++i)
                                        seen.push_back(quarn::load_f32(r, t + 4 + 4 * i));
                                }};
    call(func_800331AC, {.a0 = actor_data, .a1 = 2});
    ASSERT_EQ(direction_from.call_count(), 1u);
    EXPECT_EQ(u32(direction_from.calls()[0].a0), light);
    EXPECT_EQ(kind_seen, 3u);
    // Translation -(t . R transposed), then the transposed rotation as R and as M.
    const float want[21] = {-2, 1, -3, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(seen.size(), 21u);
    for (std::size_t i = 0; i < 21; ++i) EXPECT_NEAR(seen[i], want[i], 1e-6) << "float " << i;
    EXPECT_EQ(before.diff_outside({stack_area}), std::vector<harness::RdramSnapshot::Change>{})
        << "only the caller's scratch is written";
}

// With no record the engine stops with code 15, and memory outside the stack is unchanged at that
// point.
TEST_F(Light, ResetWithoutRecordStopsBeforeTheMode) {
    quarn::store_u32(rdram, actor_data + 0x1C, 0);
    harness::RdramSnapshot before(rdram);
    const harness::EngineStop stop = harness::expect_stop([&] { call(func_800331AC, {.a0 = actor_data, .a1 = 0}); });
    EXPECT_EQ(stop.code, 15u);
    EXPECT_EQ(before.diff_outside({stack_area}), std::vector<harness::RdramSnapshot::Change>{});
}

} // namespace

namespace {

TEST_F(Light, RestoreListEntriesAndTheirRemovalMatch) {
    FakeFunction light_hook{0x8009185Cu}, light_unhook{0x80091864u};
    FakeFunction vector{0x8008891Cu}, byte_entry{0x800887D0u}, word_entry{0x800888FCu}, block{0x80088A40u};
    FakeFunction forget{0x80088940u};
    call(func_80033378, {.a0 = record});
    EXPECT_EQ(u32(light_hook.calls().at(0).a0), light);
    // The counts add up to the removals checked below: 2 vectors, 4 bytes, 6 words and 4 blocks
    // make 16 entries. A field added on one side needs its partner on the other.
    EXPECT_EQ(vector.call_count(), 2u);
    EXPECT_EQ(byte_entry.call_count(), 4u);
    EXPECT_EQ(word_entry.call_count(), 6u);
    ASSERT_EQ(block.call_count(), 4u);
    // The blocks are entered out of address order but do not overlap: 12 bytes each from 0x2C,
    // 0x38, 0x44 and 0x50 fill the light from 0x2C up to 0x5C.
    const std::uint32_t blocks[] = {0x2C, 0x44, 0x38, 0x50};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(u32(block.calls()[i].a0), light + blocks[i]);
        EXPECT_EQ(u32(block.calls()[i].a1), 12u);
        EXPECT_EQ(u32(block.calls()[i].a2), 50u);
    }
    call(func_80033494, {.a0 = record});
    EXPECT_EQ(light_unhook.call_count(), 1u);
    ASSERT_EQ(forget.call_count(), 16u);
    EXPECT_EQ(u32(forget.calls()[0].a0), record + 4);
    EXPECT_EQ(u32(forget.calls()[15].a0), light + 0x70);
    // The removals pass the same 50 that the blocks were entered with.
    for (const auto& c : forget.calls()) EXPECT_EQ(u32(c.a1), 50u);
}

} // namespace
