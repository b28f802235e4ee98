// The particle-effects base through its register contract: the particle table in game memory,
// a scripted random routine and clock, and recording stand-ins for the particle update, the
// particle commands and the overlay and label resets.

#include "../particles.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

namespace pt = quarniled::effects::particles;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The clock and the random routine are under the test's control, so ages, time steps and random
// offsets come out as exact numbers. Particles are made by the real spawn routine and stored in
// the real table layout; the update and command routines are replaced, which keeps a pass from
// drawing or spawning more.
class ParticleBaseTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t position = 0x80200000u, second = 0x80200010u, view = 0x80200100u;

    ParticleBaseTest() {
        // Rolls are used up in order from the front. Once the script is empty, every further roll
        // is 16383, close to the middle of the 0 to 32767 range.
        rand.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            std::uint32_t r = 16383;
            if (!rolls.empty()) {
                r = rolls.front();
                rolls.pop_front();
            }
            quarn::set_gpr_u32(c, reg::v0, r);
        });
        // The 64-bit count comes back in a register pair, with the high half in v0 and the low
        // half in v1.
        clock.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, static_cast<std::uint32_t>(count >> 32));
            quarn::set_gpr_u32(c, reg::v1, static_cast<std::uint32_t>(count));
        });
        // What gets recorded is the first word of the particle's record, its flags, rather than
        // its index. Indices shift when particles are removed, so the flags identify a particle
        // better.
        update.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            updated.push_back(quarn::load_u32(r, pt::particle(static_cast<std::int32_t>(quarn::gpr_u32(c, reg::a0)))));
        });
        put(position, 1, 2, 3);
        put(second, 10, 20, 30);
    }
    void put(std::uint32_t a, float x, float y, float z) {
        quarn::store_f32(rdram, a, x);
        quarn::store_f32(rdram, a + 4, y);
        quarn::store_f32(rdram, a + 8, z);
    }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
    std::uint32_t w(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // Counts of seconds s for the fake clock: 46,875,000 per second.
    static std::uint64_t at_seconds(double s) { return static_cast<std::uint64_t>(s * 46875000.0); }

    // The last three arguments go on the stack: the two sizes and the model address. The result is
    // the address of the new record, or 0 when the spawn is refused.
    std::uint32_t spawn(std::uint32_t flags, std::uint32_t a2 = 0, float parameter = 0.5f) {
        return call(func_800BBDA0, {.a0 = flags,
                                    .a1 = position,
                                    .a2 = a2,
                                    .a3 = bits(parameter),
                                    .stack = {bits(2.0f), bits(3.0f), 0x80250000u}})
            .v0_u32();
    }
    // The time is absolute and not a step, so calls in one test have to use rising values.
    void pass(double s) {
        count = at_seconds(s);
        call(func_800BC844, {.a0 = view});
    }
    void reset() { call(func_800BBBC8); }

    std::deque<std::uint32_t> rolls;
    std::uint64_t count = 0;
    std::vector<std::uint32_t> updated;
    harness::FakeFunction rand{0x800165D0u}, clock{0x8000D0A0u};
    harness::FakeFunction update{0x800BD548u}, command{0x800BFD88u}, block{0x800977D0u};
    harness::FakeFunction overlay1{0x800BC2ECu}, overlay2{0x800BC320u}, labels{0x800C24C0u}, basis{0x800C2098u};
};

// A roll of 0 gives the first bound and 32767 gives the second exactly. The bounds may be in
// falling order: from 4 to 1, the highest roll gives 1.
TEST_F(ParticleBaseTest, RandomSpansBothEnds) {
    struct Case {
        std::uint32_t roll;
        float lo, hi, expected;
    };
    for (const Case k :
         {Case{0, -3.5f, 3.5f, -3.5f}, Case{32767, -3.5f, 3.5f, 3.5f}, Case{0, 4, 1, 4}, Case{32767, 4, 1, 1}}) {
        rolls = {k.roll};
        EXPECT_FLOAT_EQ(call(func_800BBB50, {.f12 = k.lo, .f14 = k.hi}).f0, k.expected);
    }
}

TEST_F(ParticleBaseTest, TimeInSecondsFromTheConsoleCount) {
    struct Case {
        std::uint64_t count;
        float seconds;
    };
    // The last case has only the high word set: 4294967296 / 46875000 = 91.625969. It would come
    // out as 0 if the high half were ignored.
    for (const Case k :
         {Case{0, 0.0f}, Case{46875000, 1.0f}, Case{46875, 0.001f}, Case{0x0000000100000000ull, 91.625969f}}) {
        count = k.count;
        EXPECT_FLOAT_EQ(call(func_800BBC44).f0, k.seconds);
    }
}

TEST_F(ParticleBaseTest, ResetAndTheFirstPassOnlyRecordTheTime) {
    // Left-over values are planted first, so the zeros below can only come from the reset.
    quarn::store_u32(rdram, pt::live_count, 4);
    quarn::store_u32(rdram, pt::limited_count, 2);
    quarn::store_u8(rdram, pt::keep_on_mode_change, 1);
    reset();
    EXPECT_EQ(w(pt::live_count), 0u);
    EXPECT_EQ(w(pt::limited_count), 0u);
    EXPECT_EQ(w(pt::after_reset), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, pt::keep_on_mode_change), 0u);
    EXPECT_EQ(overlay1.call_count() + overlay2.call_count() + labels.call_count(), 3u);

    spawn(1);
    // After a reset there is no earlier time to measure from. The first pass therefore stores the
    // time, leaves the step at 0 and updates nothing, although a particle is waiting.
    pass(2.0);
    EXPECT_TRUE(updated.empty());
    EXPECT_FLOAT_EQ(f(pt::previous_word), 2.0f);
    EXPECT_EQ(f(pt::dt_word), 0.0f);
    EXPECT_EQ(w(pt::after_reset), 1u);
    // The second pass has a time to compare with: 2.5 - 2.0 = 0.5. Only now are particles updated
    // and the after-reset mark cleared.
    pass(2.5);
    EXPECT_EQ(updated.size(), 1u);
    EXPECT_FLOAT_EQ(f(pt::dt_word), 0.5f);
    EXPECT_EQ(w(pt::after_reset), 0u);
}

TEST_F(ParticleBaseTest, SpawnFillsTheRecord) {
    reset();
    quarn::store_u32(rdram, pt::frame_stamp, 77);
    quarn::store_f32(rdram, pt::particle_scale, 1.25f);
    const std::uint32_t p0 = pt::particle(0);
    // A recognisable word is put where the second vector would go, to show that a spawn without
    // one does not touch it.
    quarn::store_u32(rdram, p0 + pt::p_second, 0xABCD);
    count = at_seconds(3.0);
    // After a reset the first spawn takes slot 0.
    EXPECT_EQ(spawn(0x100), p0);
    EXPECT_EQ(w(p0 + pt::p_flags), 0x100u);
    EXPECT_EQ(f(p0 + pt::p_position + 8), 3.0f);
    EXPECT_EQ(f(p0 + pt::p_base), 1.0f);
    EXPECT_EQ(w(p0 + pt::p_second), 0xABCDu); // kept without a second vector
    EXPECT_FLOAT_EQ(f(p0 + pt::p_born), 3.0f);
    // Spawning reads the clock itself and updates the shared current time, so it does not depend
    // on a pass having run.
    EXPECT_FLOAT_EQ(f(pt::now_word), 3.0f);
    EXPECT_EQ(f(p0 + pt::p_size_x), 2.0f);
    EXPECT_EQ(f(p0 + pt::p_size_y), 3.0f);
    EXPECT_EQ(f(p0 + pt::p_parameter), 0.5f);
    EXPECT_EQ(w(p0 + pt::p_model), 0x80250000u);
    EXPECT_EQ(w(p0 + pt::p_frame), 77u);
    EXPECT_EQ(f(p0 + pt::p_scale), 1.25f);
    EXPECT_EQ(f(p0 + pt::p_alpha), 255.0f);

    struct Case {
        std::uint32_t flags;
        std::uint32_t a2;
        float alpha;
    };
    // The starting alpha depends on the flags: the first case takes it from the x of the second
    // vector, which is 10, and the others use fixed values in place of the usual 255.
    for (const Case k : {Case{0x10003300u, second, 10.0f}, Case{0x7001, 0, 5.0f}, Case{0x8, 0, 200.0f}}) {
        // The script is refilled for every case so that rolls left unused by one kind do not leak
        // into the next.
        rolls = {0, 0, 0};
        const std::uint32_t p = spawn(k.flags, k.a2);
        EXPECT_EQ(f(p + pt::p_alpha), k.alpha) << std::hex << k.flags;
    }
    // Kind 6: three rolls at 0 give -3.5 each; kind 18: a ninth of the way to the second vector.
    rolls = {0, 32767, 0};
    const std::uint32_t p6 = spawn(6);
    EXPECT_EQ(f(p6 + pt::p_base), -3.5f);
    // The second roll is 32767, which puts y at the upper end of the -3.5 to 3.5 span.
    EXPECT_EQ(f(p6 + pt::p_base + 4), 3.5f);
    const std::uint32_t p18 = spawn(18, second);
    // With these vectors a ninth of the difference is (10 - 1) / 9 = 1 in x and (30 - 3) / 9 = 3
    // in z.
    EXPECT_FLOAT_EQ(f(p18 + pt::p_base), 1.0f);
    EXPECT_FLOAT_EQ(f(p18 + pt::p_base + 8), 3.0f);
    // This kind starts its parameter at 0 whatever the caller passed; the helper sent 0.5.
    EXPECT_EQ(f(p18 + pt::p_parameter), 0.0f);
    // Kind 7 with and without the limited flag.
    rolls = {32767, 32767};
    const std::uint32_t p7 = spawn(7 | pt::flag_limited);
    // Both rolls are at the top. Against the position (1, 2, 3) the base is 0.5 further in x, the
    // same in y and 1 further in z.
    EXPECT_EQ(f(p7 + pt::p_base), 1.5f);
    EXPECT_EQ(f(p7 + pt::p_base + 4), 2.0f);
    EXPECT_EQ(f(p7 + pt::p_base + 8), 4.0f);
}

TEST_F(ParticleBaseTest, FullTableAndTheLimitRefuseSpawns) {
    reset();
    // Particles with the limited flag have their own ceiling of 35 within the table of 150, so the
    // next one is refused while 115 slots are still free.
    for (int i = 0; i < 35; ++i) ASSERT_NE(spawn(pt::flag_limited | 1), 0u);
    EXPECT_EQ(spawn(pt::flag_limited | 1), 0u);
    EXPECT_EQ(w(pt::live_count), 35u);
    // Particles without the flag are not held to that ceiling and can fill the rest of the table.
    for (int i = 35; i < 150; ++i) ASSERT_NE(spawn(1), 0u);
    EXPECT_EQ(spawn(1), 0u);
    EXPECT_EQ(w(pt::live_count), 150u);
    // Removal keeps the order and lowers the limited count.
    quarn::store_u32(rdram, pt::particle(1) + pt::p_model, 0x111);
    quarn::store_u32(rdram, pt::particle(2) + pt::p_model, 0x222);
    // Removing slot 0 moves the later particles down by one, so the models planted in slots 1 and
    // 2 turn up in 0 and 1. The result is the new live count. Any record address held from before
    // now refers to a different particle.
    EXPECT_EQ(call(func_800BC218, {.a0 = 0}).v0_u32(), 149u);
    EXPECT_EQ(w(pt::limited_count), 34u);
    EXPECT_EQ(w(pt::particle(0) + pt::p_model), 0x111u);
    EXPECT_EQ(w(pt::particle(1) + pt::p_model), 0x222u);
    // With 149 live the last valid index is 148; 149 is one past it, so the count comes back
    // unchanged.
    EXPECT_EQ(call(func_800BC218, {.a0 = 149}).v0_u32(), 149u); // beyond the live ones: nothing
    // The removal freed both a table slot and a place under the limit, and this spawn needs both.
    EXPECT_NE(spawn(pt::flag_limited | 1), 0u);
    EXPECT_EQ(w(pt::limited_count), 35u);
}

TEST_F(ParticleBaseTest, SceneModeChangeDropsParticlesUnlessKept) {
    reset();
    // This uses up the first pass after the reset, which does no more than record the time.
    pass(1.0);
    spawn(pt::flag_limited | 1);
    quarn::store_u8(rdram, pt::no_background, 5);
    quarn::store_u8(rdram, pt::keep_on_mode_change, 1);
    pass(1.1);
    EXPECT_EQ(w(pt::live_count), 1u);
    // The seen mode is not updated while particles are being kept, so the change stays pending.
    // That is why clearing the keep byte is enough to drop them on the next pass, without another
    // mode change.
    EXPECT_EQ(w(pt::seen_mode), 0u);
    quarn::store_u8(rdram, pt::keep_on_mode_change, 0);
    pass(1.2);
    EXPECT_EQ(w(pt::live_count), 0u);
    EXPECT_EQ(w(pt::limited_count), 0u);
    // The mode byte is 5 but 1 is remembered, so what gets compared is whether it is set and not
    // its exact value.
    EXPECT_EQ(w(pt::seen_mode), 1u);
}

TEST_F(ParticleBaseTest, CleanUpRemovesExpiredAndDeadParticles) {
    reset();
    pass(1.0);
    count = at_seconds(1.0);
    struct Case {
        std::uint32_t flags;
        float parameter, alpha, z;
        bool stays;
    };
    // Each removal rule has a particle that breaks it; the time and height rules also have one
    // that stays within the limit. All are born at 1.0 and checked at 2.0.
    const Case cases[] = {
        {1, 0, 255, 0, true},
        {pt::flag_timed | 1, 0.5f, 255, 0, false}, // 1.0 s old > 0.5
        {pt::flag_timed | 1, 5.0f, 255, 0, true},
        {pt::flag_height_limit | 1, 2.0f, 255, 3, false}, // above its height
        {pt::flag_height_limit | 1, 4.0f, 255, 3, true},
        {1, 0, 0, 0, false}, // alpha 0
        {pt::flag_dead | 1, 0, 255, 0, false},
        {pt::flag_dead | pt::flag_burst_on_death | pt::flag_limited | 1, 0, 255, 0, false},
    };
    std::vector<std::uint32_t> kept;
    for (const Case& k : cases) {
        const std::uint32_t p = spawn(k.flags, 0, k.parameter);
        // Alpha and height are written after the spawn because the spawn fills in both fields
        // itself.
        quarn::store_f32(rdram, p + pt::p_alpha, k.alpha);
        quarn::store_f32(rdram, p + pt::p_position + 8, k.z);
        if (k.stays) kept.push_back(k.flags);
    }
    rolls = {32767}; // the burst roll: 1.0 > 0
    pass(2.0);
    // Comparing whole lists shows that removed particles are not updated in the same pass and that
    // the survivors keep their order.
    EXPECT_EQ(updated, kept);
    EXPECT_EQ(w(pt::live_count), kept.size());
    EXPECT_EQ(w(pt::limited_count), 0u);
    // Only the last case carries the burst flag, so the other dead particle must go without
    // issuing a command.
    ASSERT_EQ(command.call_count(), 1u);
    EXPECT_EQ(command.calls()[0].a0, 68u);
}

TEST_F(ParticleBaseTest, AllExpiringEmptiesTheTableAndDrawsNothing) {
    reset();
    pass(1.0);
    count = at_seconds(1.0);
    // Every slot expires in the same pass. Removal moves the next particle into the freed slot, so
    // a walk that simply stepped forward would skip every second one and leave some alive.
    for (int i = 0; i < 150; ++i) spawn(pt::flag_timed | 1, 0, 0.1f);
    pass(2.0);
    EXPECT_EQ(w(pt::live_count), 0u);
    EXPECT_TRUE(updated.empty());
}

TEST_F(ParticleBaseTest, WhiteFogFlashCountsToThree) {
    reset();
    pass(1.0);
    // The counter goes from 1 to 2 on the first pass, and on the next, where it would reach 3, it
    // returns to 0.
    quarn::store_u8(rdram, pt::fog_flash, 1);
    pass(1.1);
    EXPECT_EQ(quarn::load_u8(rdram, pt::fog_flash), 2u);
    pass(1.2);
    EXPECT_EQ(quarn::load_u8(rdram, pt::fog_flash), 0u);
}

} // namespace
