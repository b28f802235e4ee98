// The save files' options and the checkpoint buffer; the sound players, the resource loader,
// the text sets and the video requests are fakes.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t music_player = 0x81u, effects_player = 0x82u;

class SaveOptions : public harness::RdramTest {
protected:
    SaveOptions() {
        quarn::store_u32(rdram, 0x800E7408u, music_player);
        quarn::store_u32(rdram, 0x800F6344u, effects_player);
        quarn::store_u16(rdram, 0x800E4FF4u, 3); // the common set and two languages
        quarn::store_u32(rdram, 0x80000318u, 0x800000u);
        player_volume.set_behaviour([this](std::uint8_t*, CpuContext* ctx) {
            quarn::set_gpr_u32(ctx, reg::v0, quarn::gpr_u32(ctx, reg::a0) == music_player ? music : effects);
        });
    }
    std::vector<std::uint8_t> stored() {
        call(func_8003E2D8, {.a0 = 0x80400000u});
        std::vector<std::uint8_t> b(11);
        quarn::copy_from_rdram(b.data(), rdram, 0x80400000u, 11);
        return b;
    }
    void apply(const std::vector<std::uint8_t>& b) {
        quarn::copy_to_rdram(rdram, 0x80400100u, b.data(), b.size());
        call(func_8003E3E8, {.a0 = 0x80400100u});
    }
    std::uint32_t last_volume(std::uint32_t player) const {
        for (auto it = set_volume.calls().rbegin(); it != set_volume.calls().rend(); ++it) {
            if (static_cast<std::uint32_t>(it->a0) == player) return static_cast<std::uint32_t>(it->a1);
        }
        return 0xFFFFFFFFu;
    }

    std::uint32_t music = 0, effects = 0;
    harness::FakeFunction set_volume{0x800AE374u};
    harness::FakeFunction player_volume{0x800AE360u};
    harness::FakeFunction output{0x800AE410u};
    harness::FakeFunction set_output{0x800AE404u};
    harness::FakeFunction loader_start{0x80001EC0u};
    harness::FakeFunction directory{0x80001A70u};
    harness::FakeFunction text_set{0x8003EE60u};
    harness::FakeFunction loader_stop{0x80002388u};
    harness::FakeFunction wide{0x80040854u};
    harness::FakeFunction narrow{0x80040884u};
    harness::FakeFunction filter{0x800962BCu};
};

TEST_F(SaveOptions, VolumeClamps) {
    struct Case {
        GameFunction f;
        std::uint32_t given, kept_at, kept, player, player_gets;
    };
    for (const Case& c : {Case{func_8003E160, 200, 0x800EA3A0u, 127, music_player, 127},
                          Case{func_8003E160, 0xFFFFFFFFu, 0x800EA3A0u, 127, music_player, 127},
                          Case{func_8003E160, 64, 0x800EA3A0u, 64, music_player, 64},
                          Case{func_8003E1A0, 127, 0x800EA39Cu, 127, effects_player, 100},
                          Case{func_8003E1A0, 1, 0x800EA39Cu, 1, effects_player, 0},
                          Case{func_8003E1A0, 300, 0x800EA39Cu, 127, effects_player, 100}}) {
        SCOPED_TRACE(c.given);
        call(c.f, {.a0 = c.given});
        EXPECT_EQ(quarn::load_u32(rdram, c.kept_at), c.kept);
        EXPECT_EQ(last_volume(c.player), c.player_gets);
    }
}

TEST_F(SaveOptions, StoredEffectsByteIsThePlayerVolumeTimes127Hundredths) {
    for (const auto& [player, byte] : {std::pair{100u, 127u}, {50u, 63u}, {0u, 0u}}) {
        effects = player;
        EXPECT_EQ(stored()[3], byte) << player;
    }
}

TEST_F(SaveOptions, StoreThenApplyRoundTrips) {
    quarn::store_u8(rdram, 0x800E6A20u, 1);
    output.returns(2);
    music = 90;
    effects = 50;
    quarn::store_u32(rdram, 0x8001A110u, 400);
    quarn::store_u8(rdram, 0x800C8DBAu, 1);
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u8(rdram, 0x800C8DBCu + i, static_cast<std::uint8_t>(10 + i));
    quarn::store_u8(rdram, 0x800E6A1Cu, 7);
    const auto b = stored();
    EXPECT_EQ(b, (std::vector<std::uint8_t>{1, 2, 90, 63, 1, 1, 10, 11, 12, 13, 7}));

    quarn::fill_rdram(rdram, 0x800C8DBAu, 0, 6);
    quarn::store_u8(rdram, 0x800E6A20u, 0);
    apply(b);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A20u), 1);
    EXPECT_EQ(text_set.calls().at(0).a0, 1u);
    EXPECT_EQ(set_output.calls().at(0).a0, 2u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800EA3A0u), 90u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800EA39Cu), 63u);
    EXPECT_EQ(wide.call_count(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DBAu), 1);
    EXPECT_EQ(filter.call_count(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DBFu), 13);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A1Du), 99);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A1Cu), 7);
}

// A damaged or foreign save naming a text set that does not exist keeps the current language.
TEST_F(SaveOptions, LanguagePastTheTextSetsIsIgnored) {
    quarn::store_u8(rdram, 0x800E6A20u, 1);
    for (std::uint8_t bad : {2, 200, 255}) {
        apply({bad, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A20u), 1) << int{bad};
        EXPECT_EQ(text_set.calls().back().a0, 1u);
    }
    // No wide mode in 4 MiB, and the filter only at width 400.
    quarn::store_u32(rdram, 0x80000318u, 0x400000u);
    apply({0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(wide.call_count(), 0u);
    EXPECT_EQ(narrow.call_count(), 4u);
    EXPECT_EQ(filter.call_count(), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A20u), 0);
}

TEST_F(SaveOptions, CheckpointBuffer) {
    harness::FakeFunction pack(0x80088AA8u);
    harness::FakeFunction unpack(0x80088AD4u);
    std::vector<std::uint8_t> body(192);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    quarn::copy_to_rdram(rdram, 0x80401001u, body.data(), body.size()); // byte-aligned copies
    quarn::store_u8(rdram, 0x800C70B0u, 255);
    EXPECT_EQ(call(func_8003E294).v0_u32(), 0u) << "empty";
    EXPECT_EQ(unpack.call_count(), 0u);
    call(func_8003EAEC, {.a0 = 0x80401001u});
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C70B0u), 0);
    call(func_8003EA48, {.a0 = 0x80402003u});
    std::vector<std::uint8_t> out(192);
    quarn::copy_from_rdram(out.data(), rdram, 0x80402003u, out.size());
    EXPECT_EQ(out, body);
    unpack.returns(2);
    EXPECT_EQ(call(func_8003E294).v0_u32(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(unpack.calls()[0].a0), 0x800C70B1u);
    call(func_8003EB94);
    pack.returns(0);
    EXPECT_EQ(call(func_8003E250).v0_u32(), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C70B0u), 255);
    pack.returns(1);
    EXPECT_EQ(call(func_8003E250).v0_u32(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C70B0u), 0);
}

} // namespace
