// The update and drawing of one particle through their register contract: records written
// straight into the particle table, a real sine table, a scripted random routine, and recording
// stand-ins for the drawing level and the effects drawing routines of the graphics code.

#include "../particles.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <vector>

namespace {

namespace pt = quarniled::effects::particles;
using quarniled::geometry::Vec3;

// Floats passed in integer registers travel as raw bit patterns, so tests pass such an argument,
// or compare a recorded one, as a pattern rather than as a converted number.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// What one call of the oriented-quad routine received: the centre through a0, the two axis vectors
// through pointers on the stack, the two extents in a2 and a3.
struct Quad {
    Vec3 centre, first, second;
    float first_extent, second_extent;
};

class ParticleUpdateTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t view = 0x80200100u, model = 0x80250000u;
    // The expected figures below rest on this step: a rate of 260 per second shows up as 26 in one
    // update.
    static constexpr float dt = 0.1f, now = 10.0f;

    ParticleUpdateTest() {
        for (int k = 0; k < 128; ++k) {
            // One full period in 128 floats, so entry 32 holds 1.0.
            quarn::store_f32(rdram, pt::wave_table + 4 * k,
                             static_cast<float>(std::sin(k * 2.0 * std::numbers::pi / 128.0)));
        }
        quarn::store_f32(rdram, pt::now_word, now);
        quarn::store_f32(rdram, pt::dt_word, dt);
        quarn::store_u32(rdram, pt::live_count, 1);
        // Numbers come from rolls in order. Once the queue is empty each call gets 16383, so a
        // test that queues nothing still sees the same result on each run.
        rand.set_behaviour([this](std::uint8_t*, CpuContext* c) {
            std::uint32_t r = 16383;
            if (!rolls.empty()) {
                r = rolls.front();
                rolls.pop_front();
            }
            quarn::set_gpr_u32(c, reg::v0, r);
        });
        // The vectors are copied while the call is running, because the addresses alone would
        // later show whatever the memory holds by then.
        oriented.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
            quads.push_back({quarniled::geometry::load_vec3(r, quarn::gpr_u32(c, reg::a0)),
                             quarniled::geometry::load_vec3(r, quarn::load_u32(r, sp + 0x18)),
                             quarniled::geometry::load_vec3(r, quarn::load_u32(r, sp + 0x1C)),
                             std::bit_cast<float>(quarn::gpr_u32(c, reg::a2)),
                             std::bit_cast<float>(quarn::gpr_u32(c, reg::a3))});
            quarn::set_gpr_u32(c, reg::v0, draw_result);
        });
        // Height and byte are sampled inside the call: the drawing changes both for its duration
        // and puts them back, so a look afterwards would miss it.
        placed_model.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            placed_z.push_back(quarn::load_f32(r, quarn::gpr_u32(c, reg::a0) + 8));
            flag_during.push_back(quarn::load_u8(r, 0x800C8DA1u));
            quarn::set_gpr_u32(c, reg::v0, draw_result);
        });
    }

    std::uint32_t p() const { return pt::particle(0); }
    void put(std::uint32_t a, const Vec3& v) { quarniled::geometry::store_vec3(rdram, a, v); }
    Vec3 vec(std::uint32_t a) const { return quarniled::geometry::load_vec3(rdram, a); }
    float f(std::uint32_t field) const { return quarn::load_f32(rdram, p() + field); }
    std::uint32_t flags() const { return quarn::load_u32(rdram, p() + pt::p_flags); }
    bool dead() const { return (flags() & pt::flag_dead) != 0; }

    // A fresh particle in slot 0.
    void make(std::uint32_t flags, Vec3 position = {0, 0, 5}, Vec3 second = {0, 0, 0}, float parameter = 100.0f,
              std::uint32_t with_model = model) {
        // Base and position start out equal, so a test that needs them apart must write the base
        // after this call. Fields not written here keep what the previous particle in the slot
        // left behind.
        const std::uint32_t a = p();
        quarn::store_u32(rdram, a + pt::p_flags, flags);
        quarn::store_u32(rdram, a + pt::p_frame, 7);
        quarn::store_f32(rdram, a + pt::p_born, now - 1.0f);
        put(a + pt::p_base, position);
        put(a + pt::p_position, position);
        put(a + pt::p_second, second);
        quarn::store_f32(rdram, a + pt::p_size_x, 1.0f);
        quarn::store_f32(rdram, a + pt::p_size_y, 1.0f);
        quarn::store_f32(rdram, a + pt::p_scale, 1.5f);
        quarn::store_f32(rdram, a + pt::p_parameter, parameter);
        quarn::store_u32(rdram, a + pt::p_model, with_model);
        quarn::store_f32(rdram, a + pt::p_alpha, 200.0f);
    }
    void update() { call(func_800BD548, {.a0 = 0, .a1 = view}); }
    void draw() { call(func_800BCBB8, {.a0 = 0, .a1 = view}); }

    std::deque<std::uint32_t> rolls;
    std::vector<Quad> quads;
    std::vector<float> placed_z;
    std::vector<std::uint32_t> flag_during;
    std::uint32_t draw_result = 0;
    harness::FakeFunction rand{0x800165D0u}, level{0x800918BCu}, sprite{0x80094834u};
    harness::FakeFunction placed_model{0x800951C8u}, fixed{0x800955B0u}, oriented{0x800955F4u};
};

// The update alone: the drawing is a recording stand-in.
class ParticleMotionTest : public ParticleUpdateTest {
protected:
    // Takes the place of the routine that draw calls, so an update ends here and its motion can be
    // checked without any effect of the drawing.
    harness::FakeFunction drawing{0x800BCBB8u};
};

TEST_F(ParticleMotionTest, GravityAndMovementPerKind) {
    struct Case {
        std::uint32_t kind;
        float vz; // vertical speed after one update, from 2.0
    };
    // The speeds lost in one step of 0.1 correspond to 3.5, 7 and 46.24 per second. Kinds 3 and 0
    // lose none, and kind 0 does not move at all.
    for (const Case k : {Case{3, 2.0f}, Case{5, 2.0f - 0.35f}, Case{1, 2.0f - 0.7f}, Case{4, 2.0f - 0.7f},
                         Case{16, 2.0f - 4.624f}, Case{0, 2.0f}}) {
        SCOPED_TRACE(k.kind);
        make(k.kind, {1, 2, 5}, {1, 0, 2.0f});
        update();
        EXPECT_NEAR(f(pt::p_second + 8), k.vz, 1e-5f);
        const bool moves = k.kind != 0;
        EXPECT_NEAR(f(pt::p_position), moves ? 1.1f : 1.0f, 1e-6f);
        // The new speed moves the particle, not the old one: kind 5 slows from 2.0 to 1.65 and so
        // reaches 5.165, where the old speed would give 5.2.
        EXPECT_NEAR(f(pt::p_position + 8), moves ? 5.0f + k.vz * dt : 5.0f, 1e-5f);
        EXPECT_FALSE(dead());
    }
    // One drawing per update for the six cases, the kind that stays in place included.
    EXPECT_EQ(drawing.call_count(), 6u);
    EXPECT_EQ(static_cast<std::uint32_t>(drawing.calls().back().a1), view);
}

TEST_F(ParticleMotionTest, ApproachDiesOnArrivalOfAnyAxis) {
    make(10, {0, 0, 0}, {10, 10, 10});
    update();
    EXPECT_FALSE(dead());
    EXPECT_NEAR(f(pt::p_position), 1.5f, 1e-5f); // 10 * 1.5 * 0.1
    EXPECT_EQ(f(pt::p_base), 0.0f);              // the old position
    make(10, {0, 0, 0}, {10, 0, 10});            // equal on y: arrived at once
    update();
    EXPECT_TRUE(dead());
    make(14, {0, 0, 0}, {1, 1, 1}); // a step longer than the distance snaps to the target
    // make does not write the time step, so the longer one holds for the rest of this test.
    quarn::store_f32(rdram, pt::dt_word, 0.2f);
    update();
    EXPECT_TRUE(dead());
    EXPECT_EQ(vec(p() + pt::p_position).x, 1.0f); // snapped to the target
}

TEST_F(ParticleMotionTest, KindEighteenDiesAfterEightFramesAndOrbitShrinks) {
    make(18, {0, 0, 0}, {}, 0.0f);
    // The base serves as a step per frame here, not per second: eight updates add 1 each and give
    // 8.0, where scaling by the time step would give 0.8. It has to follow make, which sets the
    // base to the position.
    put(p() + pt::p_base, {1, 0, 0});
    // Checked before each update, so the particle must survive seven of them and die on exactly
    // the eighth.
    for (int n = 1; n <= 8; ++n) {
        EXPECT_FALSE(dead()) << n;
        update();
    }
    EXPECT_TRUE(dead());
    EXPECT_FLOAT_EQ(f(pt::p_position), 8.0f);

    // This kind reuses fields: the parameter is the radius, the second vector the axis, and the
    // scale and frame fields hold floats. make stored the frame as an integer, hence the rewrite
    // below.
    make(12, {0, 0, 0}, {0, 0, 1}, 2.0f);
    quarn::store_f32(rdram, p() + pt::p_scale, 0.0f); // angle
    quarn::store_f32(rdram, p() + pt::p_frame, 1.0f); // speed factor
    update();
    EXPECT_NEAR(f(pt::p_parameter), 1.9f, 1e-6f);
    EXPECT_NEAR(f(pt::p_scale), 0.65f, 1e-6f);
    EXPECT_NEAR(f(pt::p_frame), 1.02f, 1e-6f);
    const Vec3 at = vec(p() + pt::p_position);
    EXPECT_NEAR(std::hypot(at.x, at.y), 1.9f, 1e-3f); // on the circle around the axis
    EXPECT_NEAR(at.z, 0.0f, 1e-6f);
    // The radius loses 0.1 per update, as from 2.0 to 1.9 above, so this one reaches zero and the
    // particle ends.
    quarn::store_f32(rdram, p() + pt::p_parameter, 0.1f);
    update();
    EXPECT_TRUE(dead());
}

TEST_F(ParticleMotionTest, LandingTurnsIntoAMark) {
    quarn::store_u32(rdram, pt::mark_model, 0x80260000u);
    // The parameter is the floor height. Gravity takes the speed from -1 to -1.7, the step of 0.17
    // leads from 0.5 to 0.33, and being below 0.4 the particle is put on the floor and becomes a
    // mark.
    make(1 | pt::flag_burst_on_death, {0, 0, 0.5f}, {0, 0, -1}, 0.4f);
    update();
    EXPECT_EQ(flags(), 0x10003100u);
    EXPECT_FLOAT_EQ(f(pt::p_position + 8), 0.4f);
    EXPECT_EQ(quarn::load_u32(rdram, p() + pt::p_model), 0x80260000u);
    EXPECT_NEAR(f(pt::p_size_x), 0.1f + 1.3f * dt, 1e-6f); // the mark grows in the same update
    EXPECT_FLOAT_EQ(f(pt::p_born), now);
    EXPECT_NEAR(f(pt::p_alpha), 250.0f - 26.0f, 1e-4f);

    // Two reasons not to leave a mark, one per pass: the limited flag with a mark model present,
    // then no mark model with the flag clear. The kind in the low byte stays 1, while a mark has 0
    // there.
    for (const std::uint32_t extra : {pt::flag_limited, 0u}) {
        quarn::store_u32(rdram, pt::mark_model, extra == 0 ? 0 : 0x80260000u);
        make(1 | pt::flag_burst_on_death | extra, {0, 0, 0.5f}, {0, 0, -1}, 0.4f);
        update();
        EXPECT_EQ(flags() & 0xFF, 1u);
    }
}

TEST_F(ParticleMotionTest, SizeAndAlphaTransitions) {
    // Bits 8 to 11 of the flags select the size transition and bits 12 to 15 the alpha transition.
    // The update itself advances them, here from 0xA00 through 0xB00 to 0xD00 and then to death.
    make(0xA00);
    quarn::store_f32(rdram, p() + pt::p_size_x, 4.5f);
    quarn::store_f32(rdram, p() + pt::p_size_y, 5.0f);
    update();
    EXPECT_EQ(flags() & 0xF00, 0xB00u);
    // The bound keeps a transition that never comes from looping forever; the expectation after it
    // then fails instead.
    for (int n = 0; n < 10 && (flags() & 0xF00) == 0xB00; ++n) update();
    EXPECT_EQ(flags() & 0xF00, 0xD00u);
    EXPECT_EQ(f(pt::p_size_x), 2.0f);
    for (int n = 0; n < 20 && !dead(); ++n) update();
    EXPECT_TRUE(dead());
    EXPECT_GE(f(pt::p_size_y), 10.0f);

    // Fade in, hold, fade out. Reaching 255 restarts the birth time, and the parameter is the hold
    // time: no time has passed at the second update, but 0.2 is more than 0.15 at the third.
    make(0x7000, {0, 0, 5}, {}, 0.15f);
    quarn::store_f32(rdram, p() + pt::p_alpha, 240.0f);
    update();
    EXPECT_EQ(flags() & 0xF000, 0x8000u);
    EXPECT_EQ(f(pt::p_alpha), 255.0f);
    EXPECT_FLOAT_EQ(f(pt::p_born), now);
    update();
    EXPECT_EQ(flags() & 0xF000, 0x8000u);
    quarn::store_f32(rdram, pt::now_word, now + 0.2f);
    update();
    EXPECT_EQ(flags() & 0xF000, 0x3000u);
    // The update that switches to fading leaves alpha alone; the loss of 26 begins with the next
    // one.
    update();
    EXPECT_NEAR(f(pt::p_alpha), 255.0f - 26.0f, 1e-4f);

    make(0x7000);
    quarn::store_f32(rdram, p() + pt::p_alpha, -100.0f); // fading in from below zero stays alive
    update();
    EXPECT_FALSE(dead());
    make(0x6000);
    update();
    EXPECT_TRUE(dead());
    EXPECT_EQ(f(pt::p_alpha), 0.0f);
    // This transition passes 255 without a stop, unlike 0x7000. The drawing limits the level
    // later, as DrawingScaleAndLevel shows.
    make(0xA000);
    quarn::store_f32(rdram, p() + pt::p_alpha, 255.0f);
    update();
    EXPECT_FLOAT_EQ(f(pt::p_alpha), 265.0f);
}

TEST_F(ParticleMotionTest, SizeAtOrBelowZeroLeavesAHundredth) {
    // The width goes from 0.3 to -0.05, which is stored as 0.01 and ends the particle, while the
    // height only drops from 1.0 to 0.65.
    make(0x700); // -3.5 per second
    quarn::store_f32(rdram, p() + pt::p_size_x, 0.3f);
    update();
    EXPECT_TRUE(dead());
    EXPECT_EQ(f(pt::p_size_x), 0.01f);
    EXPECT_NEAR(f(pt::p_size_y), 0.65f, 1e-6f);

    // Just one number is queued, so a second request in the same update would get 16383.
    rolls = {0};
    make(0xF00);
    update();
    EXPECT_FLOAT_EQ(f(pt::p_size_x), 0.2f);
    EXPECT_FLOAT_EQ(f(pt::p_size_y), 0.2f);
}

TEST_F(ParticleUpdateTest, PerpendicularPairIsOrthonormal) {
    // All are unit vectors. The first has no horizontal part, so a construction that divides by
    // the horizontal length needs a case of its own for it.
    for (const Vec3 d : {Vec3{0, 0, 1}, Vec3{1, 0, 0}, Vec3{0.6f, 0.8f, 0}, Vec3{0.48f, 0.6f, 0.64f}}) {
        put(0x80200000u, d);
        call(func_800C2098, {.a0 = 0x80200000u, .a1 = 0x80200010u, .a2 = 0x80200020u});
        const Vec3 e1 = vec(0x80200010u), u = vec(0x80200020u);
        EXPECT_NEAR(quarniled::geometry::dot(u, u), 1.0f, 1e-5f);
        EXPECT_NEAR(quarniled::geometry::dot(e1, e1), 1.0f, 1e-5f);
        EXPECT_NEAR(quarniled::geometry::dot(u, d), 0.0f, 1e-5f);
        EXPECT_NEAR(quarniled::geometry::dot(e1, u), 0.0f, 1e-5f);
    }
    put(0x80200000u, {0, 0, 0}); // no direction: a fixed axis, never NaN
    call(func_800C2098, {.a0 = 0x80200000u, .a1 = 0x80200010u, .a2 = 0x80200020u});
    EXPECT_EQ(vec(0x80200020u).x, 1.0f);
    EXPECT_EQ(vec(0x80200010u).x, 0.0f);

    put(0x80200000u, {1, 2, 3});
    put(0x80200010u, {1, 1, 1});
    // Adds a scaled vector in place: 3 + 1 * 0.5 gives 3.5 on z.
    call(func_800BD510, {.a0 = 0x80200000u, .a1 = 0x80200010u, .a2 = bits(0.5f)});
    EXPECT_EQ(vec(0x80200000u).z, 3.5f);
}

TEST_F(ParticleUpdateTest, DrawingScaleAndLevel) {
    // Kind 12 keeps its angle in the scale field, and the drawing scale comes out as 1.0 although
    // make wrote 1.5 there. Kind 3 below does use the 1.5.
    make(12 | 0x10000000u);
    quarn::store_f32(rdram, p() + pt::p_alpha, 300.0f);
    draw();
    EXPECT_EQ(quarn::load_f32(rdram, pt::particle_scale), 1.0f);
    ASSERT_EQ(level.call_count(), 1u);
    EXPECT_EQ(level.calls()[0].f12, 255.0f);
    EXPECT_EQ(fixed.call_count(), 1u);
    make(3 | 0x04000000u);
    draw();
    EXPECT_EQ(quarn::load_f32(rdram, pt::particle_scale), 1.5f);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800CA4C9u), 1u);
    EXPECT_EQ(level.calls()[1].f12, 200.0f);
    ASSERT_EQ(placed_model.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(placed_model.calls()[0].a1), model);
}

TEST_F(ParticleUpdateTest, ModelRaisedAndMarkedDuringTheCall) {
    quarn::store_u8(rdram, 0x800C8DA1u, 9);
    // Kind 11 with two high flags. The model is drawn higher by the vertical size, 5 + 2 = 7,
    // while the stored position and the byte end up as they were.
    make(0x0808000Bu, {0, 0, 5});
    quarn::store_f32(rdram, p() + pt::p_size_y, 2.0f);
    draw();
    EXPECT_EQ(placed_z.at(0), 7.0f);
    EXPECT_EQ(flag_during.at(0), 3u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DA1u), 9u);
    EXPECT_EQ(f(pt::p_position + 8), 5.0f);
    EXPECT_FALSE(dead());
    draw_result = 1; // a full list ends the particle
    draw();
    EXPECT_TRUE(dead());
}

TEST_F(ParticleUpdateTest, StreaksAndFlatQuads) {
    make(0x50000000u, {3, 4, 0}); // mode 5
    // From the origin to (3, 4, 0) the length is 5, so the centre is at x 1.5, the half length 2.5
    // is written to the size field, and the direction is (0.6, 0.8, 0).
    put(p() + pt::p_base, {0, 0, 0});
    draw_result = 1; // ignored in mode 5
    draw();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_FALSE(dead());
    EXPECT_FLOAT_EQ(f(pt::p_size_x), 2.5f);
    EXPECT_FLOAT_EQ(quads[0].centre.x, 1.5f);
    EXPECT_EQ(quads[0].first_extent, 0.3f);
    EXPECT_EQ(quads[1].first_extent, 0.3f);
    EXPECT_FLOAT_EQ(quads[0].second_extent, 2.5f);
    EXPECT_FLOAT_EQ(quads[0].second.x, 0.6f);
    EXPECT_FLOAT_EQ(quads[0].first.x, -0.8f); // n = (-D.y, D.z, 0) / horizontal length

    quads.clear();
    draw_result = 0;
    make(0x60000000u, {3, 4, 9}); // mode 6 lies flat
    put(p() + pt::p_base, {0, 0, 0});
    draw();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].second.z, 0.0f);
    EXPECT_EQ(quads[0].first_extent, 0.4f);
    EXPECT_EQ(f(pt::p_position + 8), 9.0f);

    quads.clear();
    // The horizontal length is about 0.14, and the height of 9 does not count towards it. Mode 4
    // merely skips the drawing here, where mode 3 below ends the particle.
    make(0x40000000u, {0.1f, 0.1f, 9}); // too short horizontally: skipped
    put(p() + pt::p_base, {0, 0, 0});
    draw();
    EXPECT_TRUE(quads.empty());
    EXPECT_FALSE(dead());

    make(0x30000000u, {0, 0, 0}, {0.001f, 0, 5}); // mode 3 without horizontal speed dies
    draw();
    EXPECT_TRUE(quads.empty());
    EXPECT_TRUE(dead());
    // Mode 3 takes its direction from the speed and ignores the vertical part: (0, 2, 5) gives the
    // axis (0, -1), opposite to the movement.
    make(0x30000000u, {0, 0, 0}, {0, 2, 5});
    draw();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].first.x, -1.0f);
    EXPECT_FLOAT_EQ(quads[0].second.y, -1.0f);
}

TEST_F(ParticleUpdateTest, SwirlOffsetOnlyWhileDrawn) {
    make(7, {1, 1, 1});
    // With a model the offset is taken back after the call, so the model is placed at z 1.5 and
    // the stored position returns to 1.0.
    put(p() + pt::p_base, {0.5f, 0, 0}); // radius 0.5; angular rate 0: the offset is (0.5, 0, 0.5)
    draw();
    EXPECT_EQ(placed_z.at(0), 1.5f);
    EXPECT_EQ(vec(p() + pt::p_position).x, 1.0f);
    EXPECT_EQ(vec(p() + pt::p_position).z, 1.0f);
    make(7, {1, 1, 1}, {}, 100.0f, 0); // no model: the offset stays
    put(p() + pt::p_base, {0.5f, 0, 0});
    draw();
    EXPECT_EQ(vec(p() + pt::p_position).x, 1.5f);
    EXPECT_EQ(placed_z.size(), 1u);
}

TEST_F(ParticleUpdateTest, ScreenSpriteLivesOneFrame) {
    // The sprite routine gets the address of the position, the alpha as a bit pattern and the
    // view, and a single drawing ends the particle.
    make(17);
    draw();
    ASSERT_EQ(sprite.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(sprite.calls()[0].a0), p() + pt::p_position);
    EXPECT_EQ(static_cast<std::uint32_t>(sprite.calls()[0].a2), bits(200.0f));
    EXPECT_EQ(static_cast<std::uint32_t>(sprite.calls()[0].a3), view);
    EXPECT_TRUE(dead());
}

} // namespace
