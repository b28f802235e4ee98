// Positional mixing over the game's fixed-point routines, checked against a double-precision
// reference of the same formulas within their rounding: attenuation curves, pan and behind
// amounts, the Doppler ratio, one and several listeners, and the non-positional paths.

#include "audio_test.h"

#include "../audio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using audio_test::AudioTest;

constexpr std::uint32_t source = 0x80690000u, mix = 0x80690100u, pair = 0x80690200u;
constexpr std::uint32_t listener_a = 0x806A0000u, listener_b = 0x806A0100u, listener_c = 0x806A0200u;
// 1.0 in 16.16 fixed point, the scale of pitch, velocities and the listener's axes.
constexpr std::int32_t unit = 0x10000;

// Keeps the two's complement bits, so a negative coordinate can be stored as a word: -1 becomes
// 0xFFFFFFFF.
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

class Positional : public AudioTest {
protected:
    Positional() {
        set(0x800CA304u, 100);  // near
        set(0x800CA308u, 1000); // far
        set(0x800CA30Cu, 800);  // switch
        // The level held for distances past the switch, up to and including far.
        quarn::store_u8(rdram, 0x800CA310u, 30);
        set(0x800CA300u, 0);
        listener(listener_a, 0, 0);
        set(0x800E0D40u, 1);
        set(0x800E0D44u, listener_a);
        set(source, u(unit));
        // Volume, pan, effect and a byte passed through, all different so that a test can tell
        // which of them reached the mix.
        quarn::store_u8(rdram, source + 4, 64);
        quarn::store_u8(rdram, source + 5, 11);
        quarn::store_u8(rdram, source + 6, 22);
        quarn::store_u8(rdram, source + 7, 0x5A);
        links({listener_a});
    }
    void set(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    void vec(std::uint32_t a, std::int32_t x, std::int32_t y, std::int32_t z) {
        set(a, u(x));
        set(a + 4, u(y));
        set(a + 8, u(z));
    }
    // A listener at (x, 0, z), still, facing +z with its side axis +x.
    void listener(std::uint32_t l, std::int32_t x, std::int32_t z, std::uint32_t next = 0) {
        vec(l, x, 0, z);
        vec(l + 0x0C, 0, 0, 0);
        // The facing axis decides the behind amount and the side axis the pan. With these two, a
        // source at +x is to the right and one at -z is behind.
        vec(l + 0x18, 0, 0, unit);
        vec(l + 0x24, unit, 0, 0);
        set(l + 0x30, 0);
        set(l + 0x38, next);
    }
    void links(std::vector<std::uint32_t> heard, std::uint32_t flags = 0) {
        set(source + 0x20, flags);
        set(source + 0x24, static_cast<std::uint32_t>(heard.size()));
        // Each link takes 8 bytes, the listener and then an enabled word, so the second one lies
        // at +0x30 and +0x34.
        for (std::uint32_t i = 0; i < heard.size(); ++i) {
            set(source + 0x28 + 8 * i, heard[i]);
            set(source + 0x2C + 8 * i, 1);
        }
    }
    void at(std::int32_t x, std::int32_t y, std::int32_t z) { vec(source + 8, x, y, z); }
    struct Mix {
        std::uint32_t pitch, volume, pan, effect, passed;
    };
    // Returns the mix by value, so a result stays valid after the next run overwrites the record
    // at mix.
    Mix run() {
        call(func_800B78E0, {.a0 = source, .a1 = mix});
        return {word(mix), quarn::load_u8(rdram, mix + 4), quarn::load_u8(rdram, mix + 5),
                quarn::load_u8(rdram, mix + 6), quarn::load_u8(rdram, mix + 7)};
    }
};

TEST_F(Positional, AListenerAtTheSourceHearsItFullCentredAndUnshifted) {
    set(0x800CA300u, 300 * unit);
    // At distance 0 there is no direction to project, so pan and behind keep their middle values
    // of 64 and 63, and the ratio is exactly 1.0 although Doppler is on.
    at(0, 0, 0);
    const Mix m = run();
    EXPECT_EQ(m.volume, 127u);
    EXPECT_EQ(m.pan, 64u);
    EXPECT_EQ(m.effect, 63u);
    EXPECT_EQ(m.pitch, u(unit));
    EXPECT_EQ(m.passed, 0x5Au);
}

TEST_F(Positional, SideAndBehindAtTheirLimits) {
    set(0x800CA308u, 0x7FFFFFFF);
    set(0x800CA30Cu, 0x7FFFFFFF);
    // With the usual far of 1000 this distance would be silent, hence the raised limits. The pan
    // is 64 + 256 x 127 / 512 = 64 + 63 = 127.
    at(65536, 0, 0);
    Mix m = run();
    EXPECT_EQ(m.pan, 127u);
    EXPECT_EQ(m.effect, 63u);
    at(0, 0, -65536);
    m = run();
    EXPECT_EQ(m.pan, 64u);
    EXPECT_EQ(m.effect, 127u) << "straight behind, one listener";
    at(-65536, 0, 0);
    EXPECT_EQ(run().pan, 0u);
    // Between the limits against the reference: 64 + (p / 256) x 127 / (d / 128).
    at(30000, 0, 40000);
    // The distance is an estimate, the larger component plus half the smaller: 55000 here, where
    // the true length is 50000.
    const std::int32_t d = 40000 + 30000 / 2;
    const std::int32_t p = 30000;
    // The divisions have to come in this order to lose the same bits: 117 x 127 / 429 = 34, so the
    // pan is 98.
    EXPECT_EQ(run().pan, static_cast<std::uint32_t>(64 + (p / 256) * 127 / (d / 128)));
}

TEST_F(Positional, TheOwnPairFallsToZeroAtEightTimesNearAndHoldsBeyondFar) {
    struct Case {
        std::int32_t distance;
        std::uint32_t level;
    };
    for (const Case& c : {Case{99, 127}, Case{300, 90}, Case{450, 72}, Case{900, 72}}) {
        // Written again for every case because the call may change the pair, as the far word
        // checked below shows. With near 100 the level is 127 x (800 - d) / 700, so 300 gives 90;
        // 450 and 900 are held at far 400 and give 72.
        vec(pair, 100, 400, 0);
        EXPECT_EQ(call(func_800B6CFC, {.a0 = u(c.distance), .a1 = pair}).v0_u32(), c.level) << c.distance;
    }
    vec(pair, 100, 50, 0);
    EXPECT_EQ(call(func_800B6CFC, {.a0 = 900, .a1 = pair}).v0_u32(), 0u) << "far below near means no far limit";
    EXPECT_EQ(word(pair + 4), 0x7FFFFFFFu);
    // Works on the far word replaced by the call before, so nothing holds the level: 127 x 100 /
    // 700 = 18.
    EXPECT_EQ(call(func_800B6CFC, {.a0 = 700, .a1 = pair}).v0_u32(), 18u);
    EXPECT_EQ(call(func_800B6CFC, {.a0 = 50, .a1 = 0}).v0_u32(), 127u) << "no pair: the default curve";
}

TEST_F(Positional, TheDefaultCurveFollowsTheReferenceAndTheSwitchLevel) {
    // The distances sit on both sides of near, and 800 is the last one still on the curve, at
    // about 28. One further on the held level of 30 applies.
    for (std::int32_t d : {0, 99, 100, 101, 250, 555, 799, 800}) {
        const double reference = d < 100 ? 127.0 : 127.0 * (1000.0 - d) / 900.0;
        EXPECT_NEAR(static_cast<double>(call(func_800B6C6C, {.a0 = u(d)}).v0_u32()), reference, 1.0) << d;
    }
    EXPECT_EQ(call(func_800B6C6C, {.a0 = 801}).v0_u32(), 30u);
    EXPECT_EQ(call(func_800B6C6C, {.a0 = 1000}).v0_u32(), 30u);
    EXPECT_EQ(call(func_800B6C6C, {.a0 = 1001}).v0_u32(), 0u);
}

TEST_F(Positional, TheDopplerRatioFollowsTheReference) {
    // The call stores 300 times its argument, which is the speed s = r x 300 uses below.
    call(func_800B6E98, {.a0 = u(unit)});
    EXPECT_EQ(word(0x800CA300u), u(300 * unit));
    // Positions are divided by 256 before use: 102400 becomes 400.
    vec(source + 8, 0, 0, 25600 * 4);        // r = (0, 0, 400)
    vec(source + 0x14, 0, 0, -40 * unit);    // coming closer
    vec(listener_a + 0x0C, 0, 0, 10 * unit); // going towards it
    const double r = 400, s = r * 300;
    // With s = 120000 this is 136000 / 116000, about 1.172, or 76835 in 16.16.
    const double reference = (s - (-40.0 * r)) / (s - 10.0 * r) * 65536.0;
    const std::uint32_t ratio =
        call(func_800B6DB4, {.a0 = source + 8, .a1 = source + 0x14, .a2 = listener_a, .a3 = listener_a + 0x0C})
            .v0_u32();
    EXPECT_NEAR(static_cast<double>(ratio), reference, 4.0);
    EXPECT_GT(ratio, u(unit)) << "approaching raises the pitch";
    // Both velocities are still set, so the distance alone removes the shift.
    vec(source + 8, 0, 0, 0x7FFFFF00);
    EXPECT_EQ(call(func_800B6DB4, {.a0 = source + 8, .a1 = source + 0x14, .a2 = listener_a, .a3 = listener_a + 0x0C})
                  .v0_u32(),
              u(unit))
        << "beyond 0x400000 no shift";
    call(func_800B6E98, {.a0 = 0});
    EXPECT_EQ(word(0x800CA300u), 0u);
}

// Several listeners are averaged over every record of the list, heard or not.
TEST_F(Positional, SeveralListenersAverageTheirSumsOverEveryRecord) {
    at(300, 0, 400); // 400 + 150 = 550 from the origin
    // Rewritten to chain listener_b behind it. Both stand at one place and hear the same, so
    // averaging their sums should give the mix of either.
    listener(listener_a, 0, 0, listener_b);
    listener(listener_b, 0, 0);
    links({listener_a, listener_b});
    const Mix two = run();
    EXPECT_EQ(two.pitch, u(unit));
    // g is 63, pan 95 and behind 32. From these wet is 15, right 34 and left 11, so the volume is
    // 60, the pan 34 x 127 / 45 = 95 and the effect 42.
    const std::int32_t g = 127 * (1000 - 550) / 900;
    const std::int32_t pan = 64 + (300 / 256) * 127 / (550 / 128), behind = 63 - (400 / 256) * 127 / (550 / 128);
    const std::int32_t wet = (behind * g) >> 7, right = (((pan * g) >> 7) * (127 - behind)) >> 7,
                       left = ((((127 - pan) * g) >> 7) * (127 - behind)) >> 7;
    EXPECT_NEAR(two.volume, left + right + wet, 1);
    EXPECT_EQ(two.pan, static_cast<std::uint32_t>(right * 127 / (left + right)));
    EXPECT_EQ(two.effect, static_cast<std::uint32_t>(wet * 127 / (left + right)));

    listener(listener_b, 0, 0, listener_c);
    listener(listener_c, 0, 0);
    set(listener_c + 0x30, 1); // inactive, still counted
    const Mix three = run();
    // Two listeners add 60 each but the sum is divided by the three records, which gives 40.
    EXPECT_NEAR(three.volume, (2 * (left + right + wet)) / 3, 2);
}

TEST_F(Positional, TheSourceVolumeFlagScalesAndTheOtherPathsTakeTheSourcesValues) {
    at(0, 0, 0);
    links({listener_a}, 0x04);
    EXPECT_EQ(run().volume, 63u) << "127 x 64 >> 7";
    links({listener_a}, 0x01 | 0x04);
    set(source, 0x18000);
    // Flag 0x01 skips the positional work and takes pan and effect from the source. Its volume of
    // 64 counts only with 0x04; without it the volume is 127.
    Mix m = run();
    EXPECT_EQ((std::vector<std::uint32_t>{m.pitch, m.volume, m.pan, m.effect, m.passed}),
              (std::vector<std::uint32_t>{0x18000, 64, 11, 22, 0x5A}));
    links({listener_a}, 0x01);
    EXPECT_EQ(run().volume, 127u);
    // No live listener: the game's resting mix, its pitch the source's pitch squared.
    links({listener_a}, 0);
    set(0x800E0D40u, 0);
    set(0x800CA1A0u, 0x12345678u);
    set(0x800CA1A4u, 0x50403020u);
    // Volume, pan and effect come from the first three bytes of the resting mix. Its pitch word
    // and last byte are not used: the pitch is 1.5 x 1.5 = 2.25 and the passed byte is the
    // source's own.
    m = run();
    EXPECT_EQ(m.pitch, 0x24000u);
    EXPECT_EQ((std::vector<std::uint32_t>{m.volume, m.pan, m.effect, m.passed}),
              (std::vector<std::uint32_t>{0x50, 0x40, 0x30, 0x5A}));
}

TEST_F(Positional, ADisabledLinkIsNotHeard) {
    // The source sits on the listener, where it would be at full volume, so the silence can come
    // only from the disabled link.
    at(0, 0, 0);
    set(source + 0x2C, 0);
    const Mix m = run();
    EXPECT_EQ(m.volume, 0u);
    EXPECT_EQ(m.pan, 64u);
    EXPECT_EQ(m.effect, 0u);
}

} // namespace
