/*
 * Checks a pseudo-random number module against fixed results. The fixture brings the module up
 * from seed 1; the tests then take stream numbers and draw integers or floats through them. The
 * streams share one table of 256 entries, and each keeps its own position in it. A draw scales the
 * entry at that position to the asked range and moves the position on by one.
 */
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using engine_test::EngineTest;

constexpr std::uint32_t random_module = 0x800C9550u;
constexpr std::uint32_t table = 0x800EFDC4u;
constexpr std::uint32_t value_count = 0x800EFDBCu;
constexpr std::uint32_t positions = 0x800EFCF0u;

class Random : public EngineTest {
protected:
    // The module byte starts at 0xFF and has to read 6 afterwards, the number module_numbers
    // returns. That fake is a member, so it is already in place when this body runs.
    Random() {
        quarn::store_u8(rdram, random_module, 0xFF);
        call(func_800A54FC);
        call(func_800A5558);
        call(func_800A54F0, {.a0 = 1});
        call(func_800A566C);
    }
    std::uint32_t entry(std::uint32_t i) const { return quarn::load_u32(rdram, quarn::load_u32(rdram, table) + 4 * i); }
    std::uint32_t stream() { return call(func_800A55F4).v0_u32(); }
    // The result is a raw 32-bit word, so a negative draw is compared in wrapped form: -4 is
    // 0xFFFFFFFC.
    std::uint32_t draw(std::uint32_t s, std::int32_t lo, std::int32_t hi) {
        return call(func_800A581C,
                    {.a0 = s, .a1 = static_cast<std::uint32_t>(lo), .a2 = static_cast<std::uint32_t>(hi)})
            .v0_u32();
    }
    float draw(std::uint32_t s, float lo, float hi) {
        return call(func_800A591C,
                    {.a0 = s, .a1 = std::bit_cast<std::uint32_t>(lo), .a2 = std::bit_cast<std::uint32_t>(hi)})
            .f0;
    }

    harness::FakeFunction module_numbers{0x80082960u,
                                         [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 6); }};
};

TEST_F(Random, SeedOneGivesTheGoldenTable) {
    EXPECT_EQ(quarn::load_u8(rdram, random_module), 6u);
    const std::uint32_t golden[] = {16170, 5090, 9445, 16847, 30383, 4959, 22342, 6751};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(entry(i), golden[i]) << i;
    EXPECT_EQ(quarn::load_u32(rdram, value_count), 31767u);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800EFDC0u), 1.0f / 31767.0f);
    std::uint64_t sum = 0;
    std::uint32_t smallest = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < 256; ++i) sum += entry(i), smallest = std::min(smallest, entry(i));
    EXPECT_EQ(sum, 3995789u);
    EXPECT_EQ(smallest, 0u);
}

TEST_F(Random, IntegerDrawsScaleAndAdvance) {
    const std::uint32_t s = stream();
    EXPECT_EQ(draw(s, 7, 7), 7u); // lo = hi still moves on
    EXPECT_EQ(quarn::load_u32(rdram, positions + 4 * s), 1u);
    EXPECT_EQ(draw(s, 0, 99), (100u * 5090u) / 31768u);
    EXPECT_EQ(draw(s, -10, 10), static_cast<std::uint32_t>(-10 + static_cast<std::int32_t>((21u * 9445u) / 31768u)));
    EXPECT_EQ(call(func_800A589C, {.a0 = s, .a1 = 0, .a2 = 999}).v0_u32(), (1000u * 16847u) / 31768u);

    // After 256 draws a stream repeats.
    const std::uint32_t t = stream();
    std::vector<std::uint32_t> first, second;
    for (int i = 0; i < 256; ++i) first.push_back(draw(t, 0, 1000));
    for (int i = 0; i < 256; ++i) second.push_back(draw(t, 0, 1000));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], (1001u * 16170u) / 31768u);
}

TEST_F(Random, FloatDrawsStayBelowHi) {
    std::uint32_t largest_at = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        if (entry(i) > entry(largest_at)) largest_at = i;
    }
    const std::uint32_t s = stream();
    // Moves the stream up to the table's largest entry, 31766, so the next draw is the highest one
    // possible.
    for (std::uint32_t i = 0; i < largest_at; ++i) draw(s, 0.0f, 1.0f);
    const float top = draw(s, 2.0f, 3.0f);
    EXPECT_LT(top, 3.0f);
    EXPECT_EQ(top, 2.0f + (1.0f * 31766.0f) * (1.0f / 31767.0f));
    for (int i = 0; i < 300; ++i) {
        const float f = draw(s, -1.0f, 1.0f);
        EXPECT_GE(f, -1.0f);
        EXPECT_LT(f, 1.0f);
    }
}

TEST_F(Random, RebuildPutsStreamsBackAndTheFiftyFirstStreamStops) {
    const std::uint32_t s = stream();
    draw(s, 0, 10);
    call(func_800A566C);
    EXPECT_EQ(quarn::load_u32(rdram, positions + 4 * s), 0u);
    // The rebuild resets positions but not the count of streams handed out, so numbering goes on
    // from 1. Numbers 0 to 49 are the whole supply.
    for (std::uint32_t i = 1; i < 50; ++i) EXPECT_EQ(stream(), i);
    EXPECT_TRUE(stops_with(5, [&] { stream(); }));
    EXPECT_EQ(reports.back().threshold, 7u);
    EXPECT_EQ(reports.back().module, 6u);
    // A stream number that was never handed out is refused.
    harness::expect_fatal([&] { draw(50, 0, 1); });
}

} // namespace
