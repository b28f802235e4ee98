#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarn/rdram.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t light = 0x80450000u, colour = 0x80450100u;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct Stopped {};

class FogRanges : public harness::RdramTest {
protected:
    FogRanges() {
        const float c[4] = {1.0f, 0.5f, 0.0f, 1.0f};
        for (std::uint32_t i = 0; i < 4; ++i) quarn::store_f32(rdram, colour + 4 * i, c[i]);
        for (int r = 20; r <= 26; r += 2) quarn::set_fpr_f32(&ctx, r, 100.0f + static_cast<float>(r));
    }
    harness::Result fog(float inner, float outer, float far = 50000.0f) {
        return call(func_8009138C, {.a0 = light,
                                    .a2 = 0x12345678u,
                                    .a3 = bits(outer),
                                    .f12 = 3.0f,
                                    .f14 = inner,
                                    .stack = {bits(far), colour}});
    }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(quarn::load_u16(rdram, a)); }
    harness::FakeFunction stop{0x8008F86Cu, [](std::uint8_t*, CpuContext*) { throw Stopped{}; }};
};

// Distances on the 0..1000 fog positions (1000 x d / 50000), then the microcode's factor:
// scale 128000 / (hi - lo), offset (500 - lo) x 256 / (hi - lo).
TEST_F(FogRanges, SetsTheFogFactorAndColourFromTheLight) {
    struct Case {
        float inner, outer;
        std::int16_t scale, offset;
    };
    const Case cases[] = {
        {49750.0f, 50000.0f, 25600, -25344}, // positions 995..1000: the frame's default 0x6400, 0x9D00
        {0.0f, 50000.0f, 128, 128},          // 0..1000
        {10000.0f, 35000.0f, 256, 153},      // 200..700: 128000 / 500, 300 x 256 / 500 = 153.6
        {-500.0f, 100000.0f, 128, 128},      // limited to 0..far
        {49999.0f, 49999.5f, 32767, -32768}, // positions 999.98..999.99: limited to 16 bits
    };
    for (const Case& c : cases) {
        fog(c.inner, c.outer);
        EXPECT_EQ(s16(fog_scale), c.scale) << c.inner << ".." << c.outer;
        EXPECT_EQ(s16(fog_offset), c.offset) << c.inner << ".." << c.outer;
    }
    EXPECT_EQ(quarn::load_u32(rdram, fog_colour_word), 0xFF7F00FFu) << "red 1.0, green 0.5, blue 0, alpha 255";
    EXPECT_EQ(stop.call_count(), 0u);
}

// The program's mend, as it mends an empty range: to [lo, lo + 1].
void mend(std::uint8_t*, CpuContext* c) {
    for (const int lo : {20, 24}) {
        if (!(quarn::fpr_f32(c, lo) < quarn::fpr_f32(c, lo + 2))) quarn::set_fpr_f32(c, lo + 2, quarn::fpr_f32(c, lo) + 1.0f);
    }
}

// An empty range (inner radius not below the outer) goes to the program's mend before the
// check, so the game goes on: positions 200..201 give scale 128000, limited to 32767. With no
// program attached the routine's own check stops.
TEST_F(FogRanges, EmptyRangesAreMendedNotStopped) {
    EXPECT_THROW(fog(10000.0f, 5000.0f), Stopped);
    const std::size_t stops = stop.call_count();
    const quarniled::ScopedPortHooks hooks({.fix_degenerate_ranges = &mend});
    for (const float outer : {10000.0f, 5000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        harness::RdramSnapshot before(rdram, {{0x80000000u, 0x7F0000u}});
        fog(10000.0f, outer);
        EXPECT_EQ(stop.call_count(), stops) << outer;
        EXPECT_EQ(s16(fog_scale), 32767) << outer;
        EXPECT_EQ(s16(fog_offset), 32767) << outer; // 300 x 256, limited
        EXPECT_TRUE(before.diff_outside({{fog_colour_word, 4}, {fog_scale, 2}, {fog_offset, 2}}).empty())
            << harness::describe(before.diff());
    }
}

// f20..f26 are the caller's saved registers: they come back unchanged.
TEST_F(FogRanges, KeepsTheCallersSavedRegisters) {
    fog(1000.0f, 2000.0f);
    for (int r = 20; r <= 26; r += 2) EXPECT_EQ(quarn::fpr_f32(&ctx, r), 100.0f + static_cast<float>(r)) << "f" << r;
}

} // namespace
