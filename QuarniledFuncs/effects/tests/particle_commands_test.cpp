// The particle commands through their register contract: the real spawn routine and particle
// table, a scripted clock and random routine, and recording stand-ins for the graphics settings
// the commands change.

#include "../particles.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

namespace pt = quarniled::effects::particles;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Commands here run through the real spawn routine into the real table, so a test checks the
// finished particle record. Only the clock, the random routine and the projection setting are
// replaced.
class ParticleCommandTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t position = 0x80200000u, second = 0x80200010u, model = 0x80250000u;

    ParticleCommandTest() {
        // The time is kept in seconds and turned into the console's count on each call, so a test
        // moves the clock by assigning to seconds.
        clock.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            const auto n = static_cast<std::uint64_t>(seconds * 46875000.0);
            quarn::set_gpr_u32(c, reg::v0, static_cast<std::uint32_t>(n >> 32));
            quarn::set_gpr_u32(c, reg::v1, static_cast<std::uint32_t>(n));
        });
        rand.returns(16383);
        put(position, 1, 2, 3);
        // This vector has length 5, so its unit form is (0.6, 0, 0.8).
        put(second, 3, 0, 4);
    }
    void put(std::uint32_t a, float x, float y, float z) {
        quarn::store_f32(rdram, a, x);
        quarn::store_f32(rdram, a + 4, y);
        quarn::store_f32(rdram, a + 8, z);
    }
    float f(std::int32_t i, std::uint32_t field) const { return quarn::load_f32(rdram, pt::particle(i) + field); }
    std::uint32_t w(std::int32_t i, std::uint32_t field) const {
        return quarn::load_u32(rdram, pt::particle(i) + field);
    }
    std::int32_t live() const { return pt::count(rdram); }
    // The value is the fifth argument and goes on the stack as float bits. Position, second vector
    // and model are sent with every command, whether or not it uses them.
    void command(std::uint32_t n, float value = 0.5f) {
        call(func_800BFD88, {.a0 = n, .a1 = position, .a2 = second, .a3 = model, .stack = {bits(value)}});
    }

    double seconds = 5.0;
    harness::FakeFunction clock{0x8000D0A0u}, rand{0x800165D0u}, projection{0x80095B54u};
};

TEST_F(ParticleCommandTest, SpawnedFlagsAndFields) {
    struct Case {
        std::uint32_t command, flags;
        float parameter, size_x, scale;
        bool with_second;
    };
    for (const Case k :
         {Case{1, 0x10000, 2.0f, 1.5f, 1.0f, false}, Case{2, 0x10000, 3.0f, 1.5f, 1.0f, false},
          Case{7, 0x10003300, 3.0f, 4.0f, 1.0f, true}, Case{19, 0x20002100, 0.5f, 0.5f, 1.0f, true},
          Case{20, 0x20005400, 0.5f, 0.5f, 1.0f, true}, Case{110, 17, 0.0f, 1.0f, 1.0f, true},
          Case{156, 0x10000, 2.0f, 1.5f, 0.3333333f, false}, Case{157, 0x10006000, 2.0f, 0.5f, 1.0f, false},
          Case{999, 0x4010000, 2.0f, 1.0f, 1.0f, false}}) {
        SCOPED_TRACE(k.command);
        // Emptying the table puts every command's particle in slot 0, where the checks look.
        quarn::store_u32(rdram, pt::live_count, 0);
        quarn::store_u32(rdram, 0x800CA4D0u, 0);
        // An odd scale is planted so that the expected 1.0 and 0.3333333 must have been set by the
        // command, not left over.
        quarn::store_f32(rdram, pt::particle_scale, 7.0f);
        put(second, 3, 0, 4);
        command(k.command);
        ASSERT_EQ(live(), 1);
        EXPECT_EQ(w(0, pt::p_flags), k.flags);
        EXPECT_FLOAT_EQ(f(0, pt::p_parameter), k.parameter);
        EXPECT_FLOAT_EQ(f(0, pt::p_size_x), k.size_x);
        EXPECT_FLOAT_EQ(f(0, pt::p_scale), k.scale);
        EXPECT_EQ(w(0, pt::p_model), model);
        EXPECT_EQ(f(0, pt::p_position + 8), 3.0f);
        if (k.command == 19 || k.command == 20) {
            EXPECT_FLOAT_EQ(f(0, pt::p_second), 0.6f); // normalised
            EXPECT_FLOAT_EQ(f(0, pt::p_second + 8), 0.8f);
        }
        if (k.command == 110) {
            // Command 110 puts the script value into alpha and leaves the parameter at 0.
            EXPECT_EQ(f(0, pt::p_alpha), 0.5f);
        }
        if (k.command == 7) {
            EXPECT_EQ(f(0, pt::p_alpha), 3.0f); // the mark's alpha from Q.x
        }
    }
    // A direction too short to normalise spawns nothing, and the caller's vectors stay.
    quarn::store_u32(rdram, pt::live_count, 0);
    put(second, 0.01f, 0, 0);
    command(19);
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(quarn::load_f32(rdram, second), 0.01f);
}

// A mark 0.1 s after the last one is dropped, and one 0.25 s after it is accepted.
TEST_F(ParticleCommandTest, LandingMarksAreThrottled) {
    put(second, 400, 0, 2);
    command(7);
    EXPECT_EQ(quarn::load_u32(rdram, pt::mark_model), model);
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(f(0, pt::p_parameter), 250.0f); // Q.x above 300 becomes 250
    // The 250 applies to the particle only; the caller's vector still holds 400.
    EXPECT_EQ(quarn::load_f32(rdram, second), 400.0f);
    seconds = 5.1;
    command(7);
    EXPECT_EQ(live(), 1);
    seconds = 5.25;
    quarn::store_u8(rdram, 0x800CA4B6u, 1); // effects running: the plain mark
    command(7);
    ASSERT_EQ(live(), 2);
    // With the effects byte set the flags are 0x10003100 in place of the 0x10003300 seen in the
    // table above.
    EXPECT_EQ(w(1, pt::p_flags), 0x10003100u);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, pt::now_word), 5.25f);
}

TEST_F(ParticleCommandTest, SettingsCommands) {
    command(100);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DADu), 1u);
    command(101);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DADu), 0u);
    command(102);
    command(103);
    ASSERT_EQ(projection.call_count(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(projection.calls()[0].a0), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(projection.calls()[1].a0), 0u);
    // The value acts as a switch: 0.5 turns the byte on, while 0.005 is small enough to count as
    // off.
    command(167, 0.5f);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800CA4B6u), 1u);
    command(167, 0.005f);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800CA4B6u), 0u);
    // The value is cut down to a whole index, so 4.9 selects sprite 4, whose word lies 4 x 4 = 16
    // bytes into the table.
    command(170, 4.9f);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E5CC8u + 16), model);
    // The snapshot covers the 18 words, 72 bytes, plus 64 bytes on each side, so a write just
    // before or after the table would show up as well.
    const harness::RdramSnapshot around(rdram, {{0x800E5CC8u - 64, 72 + 128}});
    command(170, 18.0f); // beyond the 18 sprites: ignored
    command(170, -1.0f);
    EXPECT_TRUE(around.diff().empty()) << harness::describe(around.diff());
    command(171, 0.75f);
    EXPECT_EQ(quarn::load_f32(rdram, pt::grid_level), 0.75f);
    // Command 171 also sets the rectangle the overlay grid is laid out in; these are its first and
    // last values.
    EXPECT_EQ(quarn::load_f32(rdram, 0x800EFF10u), 15.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800EFF1Cu), 60.0f);
    command(50);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800CA4B0u + 8), 3.0f);
    // This number spawns nothing, unlike 999 above, and the empty table also shows that none of
    // the settings commands made a particle.
    command(500);
    EXPECT_EQ(live(), 0);
}

TEST_F(ParticleCommandTest, BurstsSpawnTheirFlags) {
    struct Case {
        std::uint32_t command, flags;
    };
    for (const Case k : {Case{33, 0x3000}, Case{45, 0x2501}, Case{55, 0x3003}, Case{29, 0x87007}, Case{68, 0x4010000},
                         Case{5, 0x1103}, Case{35, 0x4000000A}}) {
        SCOPED_TRACE(k.command);
        quarn::store_u32(rdram, pt::live_count, 0);
        // The limited count is cleared as well, since particles counted in one case would
        // otherwise use up the limit of 35 for the next.
        quarn::store_u32(rdram, pt::limited_count, 0);
        command(k.command);
        ASSERT_GT(live(), 0);
        for (std::int32_t i = 0; i < live(); ++i) EXPECT_EQ(w(i, pt::p_flags), k.flags);
    }
    // A ring with a count from the script far beyond the table fills it and stops.
    quarn::store_u32(rdram, pt::live_count, 0);
    // The 1.0e9 in y asks for far more particles than the 150 slots, so the loop has to end when
    // the table is full.
    put(second, 2.0f, 1.0e9f, 0);
    command(11);
    EXPECT_EQ(live(), 150);
}

TEST_F(ParticleCommandTest, VectorHelpers) {
    put(0x80200020u, 1, 2, 3);
    // The comparison gives 1 for two vectors with equal coordinates, even at different addresses,
    // and 0 for differing ones.
    EXPECT_EQ(call(func_800BFC80, {.a0 = 0x80200020u, .a1 = position}).v0_u32(), 1u);
    EXPECT_EQ(call(func_800BFC80, {.a0 = 0x80200020u, .a1 = second}).v0_u32(), 0u);
    put(0x80200020u, 0, 0, 0);
    put(0x80200030u, 10, 20, 30);
    // The result is written over the vector at a0, which is why that one starts from zero.
    call(func_800BFCC4, {.a0 = 0x80200020u, .a1 = 0x80200030u});
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, 0x80200020u), 7.3f);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, 0x80200024u), -0.4f);
    EXPECT_FLOAT_EQ(quarn::load_f32(rdram, 0x80200028u), 3.2f);
}

} // namespace
