#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <memory>
#include <vector>

namespace {

using engine_test::EngineTest;

constexpr std::uint32_t engine_state = 0x800E5D40u;

class LevelSequences : public EngineTest {
protected:
    // Recording fakes of `functions`, in call order.
    void fake_all(std::initializer_list<std::uint32_t> functions) {
        for (const std::uint32_t f : functions)
            fakes.push_back(std::make_unique<harness::FakeFunction>(f, [this, f](std::uint8_t*, CpuContext* c) {
                order.push_back(f);
                quarn::set_gpr_u32(c, reg::v0, answers.contains(f) ? answers.at(f) : 0);
            }));
    }
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes;
    std::vector<std::uint32_t> order;
    std::map<std::uint32_t, std::uint32_t> answers;
};

TEST_F(LevelSequences, StartUpAssignsTheModuleAndRunsTheModulesInOrder) {
    fake_all({0x80082960u, 0x800414D8u, 0x8008AAF0u, 0x80084D90u, 0x800A54FCu, 0x80087F30u, 0x800891A0u, 0x800854B0u,
              0x8004346Cu, 0x8002F520u, 0x80040A6Cu, 0x800FBF30u, 0x800FBF3Cu, 0x800FA760u, 0x80041450u, 0x80085500u,
              0x8009E3B0u, 0x8009E404u});
    answers[0x80082960u] = 7;
    quarn::store_u8(rdram, 0x800C6F00u, 0xFF);
    call(func_80029230);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C6F00u), 7u);
    EXPECT_EQ(quarn::load_u32(rdram, engine_state), 1u);
    const std::vector<std::uint32_t> expected = {0x80082960u, 0x800414D8u, 0x8008AAF0u, 0x80084D90u, 0x800A54FCu,
                                                 0x80087F30u, 0x800891A0u, 0x800854B0u, 0x8004346Cu, 0x8002F520u,
                                                 0x80040A6Cu, 0x800FBF30u, 0x800FBF3Cu, 0x800FA760u, 0x80041450u,
                                                 0x80085500u, 0x8009E3B0u, 0x8009E404u};
    EXPECT_EQ(order, expected);

    order.clear();
    call(func_80029230); // an assigned module keeps its number
    EXPECT_EQ(order.front(), 0x800414D8u);
}

TEST_F(LevelSequences, LevelStartRestoresTheCheckpointOnlyOnARestartThatHasOne) {
    fake_all({0x80040D3Cu, 0x8006D530u, 0x80040B8Cu, 0x80040B98u, 0x800FADC8u, 0x8003F71Cu, 0x800403E8u, 0x8002A7A8u,
              0x8002D5B0u, 0x80088A80u, 0x80028D9Cu, 0x8003E2D0u, 0x8003E294u, 0x8002A818u, 0x800FA03Cu, 0x8002AA18u});
    answers[0x80040B8Cu] = 0x800E5D44u;
    answers[0x80040B98u] = 0x00020001u;
    struct Case {
        std::uint32_t state, checkpoint;
        std::size_t restores, write_backs;
    };
    for (const Case k : {Case{9, 1, 0, 1}, Case{5, 0, 0, 1}, Case{5, 1, 1, 2}}) {
        order.clear();
        answers[0x8003E294u] = k.checkpoint;
        quarn::store_u32(rdram, engine_state, k.state);
        const std::size_t restores = fakes[13]->call_count(), write_backs = fakes[9]->call_count();
        call(func_80028CA8);
        EXPECT_EQ(fakes[13]->call_count() - restores, k.restores) << k.state << k.checkpoint;
        EXPECT_EQ(fakes[9]->call_count() - write_backs, k.write_backs) << k.state << k.checkpoint;
        EXPECT_EQ(order.back(), 0x8002AA18u);
    }
    const auto& load = fakes[4]->calls().back();
    EXPECT_EQ(static_cast<std::uint32_t>(load.a0), 0x800E5D44u);
    EXPECT_EQ(static_cast<std::uint32_t>(load.a1), 0x00020001u);
    EXPECT_EQ(fakes[9]->calls().back().a0, 4u);
}

TEST_F(LevelSequences, SentinelsAndTheEndOfAFrameStopOnAFault) {
    for (std::uint32_t i = 0; i < 6; ++i) quarn::store_u32(rdram, 0x800C6EE8u + 4 * i, i + 1);
    call(func_80029180);
    EXPECT_TRUE(reports.empty());
    quarn::store_u32(rdram, 0x800C6EE8u + 12, 9);
    EXPECT_TRUE(stops_with(21, [&] { call(func_80029180); }));

    fake_all({0x80091B18u, 0x8003DC70u, 0x8002D8A4u, 0x8008E5B8u});
    answers[0x8008E5B8u] = 1;
    call(func_80027B98);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x80091B18u, 0x8003DC70u, 0x8002D8A4u, 0x8008E5B8u}));
    answers[0x8008E5B8u] = 0;
    EXPECT_TRUE(stops_with(43, [&] { call(func_80027B98); }));
}

TEST_F(LevelSequences, RemovingATagLeavesTheOthersLinked) {
    constexpr std::uint32_t header = 0x800E5BCCu;
    constexpr std::uint32_t elements = 0x80280000u;
    call(func_8002B080);
    const std::uint8_t tags[] = {3, 4, 3};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t e = elements + 0x20 * i;
        quarn::store_u32(rdram, e, i < 2 ? e + 0x20 : 0);
        quarn::store_u32(rdram, e + 4, i > 0 ? e - 0x20 : 0);
        quarn::store_u32(rdram, e + 8, header);
        quarn::store_u32(rdram, e + 12, 0x100 + i);
        quarn::store_u8(rdram, e + 0x10, tags[i]);
    }
    quarn::store_u32(rdram, header, elements);
    quarn::store_u32(rdram, header + 4, elements + 0x40);
    quarn::store_u32(rdram, header + 8, 3);
    EXPECT_EQ(call(func_8002B150, {.a0 = 2}).v0_u32(), 0x102u);

    call(func_8002B18C, {.a0 = 0x103}); // the low byte is the tag
    const std::uint32_t four = elements + 0x20;
    EXPECT_EQ(quarn::load_u32(rdram, header), four);
    EXPECT_EQ(quarn::load_u32(rdram, header + 4), four);
    EXPECT_EQ(quarn::load_u32(rdram, header + 8), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, four), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, four + 4), 0u);
    EXPECT_EQ(call(func_8002B150, {.a0 = 0}).v0_u32(), 0x101u);
    EXPECT_EQ(call(func_8002B150, {.a0 = 1}).v0_u32(), 0u);
}

TEST_F(LevelSequences, SmallServices) {
    call(func_8002883C, {.a0 = 0x800E3F28u});
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E3F28u), 0x800721B8u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E3F2Cu), 0x80073400u);

    fake_all({0x80082E5Cu});
    quarn::store_u32(rdram, 0x800E5DA0u, 1);
    call(func_80029658);
    EXPECT_TRUE(order.empty());
    quarn::store_u32(rdram, 0x800E5DA0u, 0);
    call(func_80029658);
    EXPECT_EQ(order.size(), 1u);

    call(func_80030680);
    EXPECT_EQ(std::bit_cast<float>(quarn::load_u32(rdram, 0x800EFC68u)), 0.35f);
    EXPECT_EQ(std::bit_cast<float>(quarn::load_u32(rdram, 0x800EFC98u)), 0.19634954f);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800EFCB2u), 60u);
    EXPECT_EQ(std::bit_cast<float>(quarn::load_u32(rdram, 0x800EFCE0u)), 1.0f);
}

} // namespace
