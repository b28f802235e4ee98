/*
 * Runs the script calls that report an actor's motion state against a small motion record built by
 * hand in emulated RDRAM. The fixture links actor, data record, motion record and four blocks, and
 * gives the blocks different floats so that a result shows which block it came from. Engine
 * routines are replaced by fakes at their addresses; they log their names and write known values,
 * which lets a test check the order of the phases as well as the answer. A test patches a few
 * fields, runs a node list, then reads the result slot and its type word.
 */
#include "function_calls_test.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using namespace script_test;
using harness::FakeFunction;
using ::testing::ElementsAre;

constexpr std::uint32_t data = 0x80301000u, mr = 0x80302000u, blocks = 0x80303000u, transform = 0x80304000u,
                        support = 0x80305000u;

// The fakes capture the fixture and write to its log and memory, so the fixture owns them for the
// whole test. Routines that a test does not want in the log need a fake of their own without a log
// entry, as the context fill has.
class MotionQueries : public FunctionCallTest {
protected:
    MotionQueries() {
        quarn::store_u32(rdram, actor + 0x04, data);
        quarn::store_u32(rdram, actor + 0x24, transform);
        quarn::store_u32(rdram, data + 0x10, mr);
        // Block i holds i at +0x5C and 10 + i as the second float of the vector at +0x0C. Block 2
        // therefore reads as 2 through a scalar query and as 12 through the y of a vector query.
        for (std::uint32_t i = 0; i < 4; ++i) {
            quarn::store_u32(rdram, mr + 4 * i, block(i));
            quarn::store_f32(rdram, block(i) + 0x5C, static_cast<float>(i));
            quarn::store_f32(rdram, block(i) + 0x0C + 4, 10.0f + static_cast<float>(i));
        }
        // This is the position the queries fall back to; a result of 1, 2, 3 means that no follow
        // point was used.
        put(transform + 4, 1, 2, 3);
        // The context fill: the records' blocks, the current one as the working block.
        fake(0x80049C3Cu, [](std::uint8_t* r, CpuContext* c) {
            // The fill gets the context in a1, while the phases below get it in a0.
            const std::uint32_t cx = quarn::gpr_u32(c, reg::a1);
            quarn::store_u32(r, cx + 0x08, mr);
            // The words at +0x0C and +0x04 of the record point to blocks 3 and 1, so the working
            // block in the context is block 3 here.
            quarn::store_u32(r, cx + 0x0C, quarn::load_u32(r, mr + 0x0C));
            quarn::store_u32(r, cx + 0x10, quarn::load_u32(r, mr + 0x04));
        });
        fake(0x8003136Cu, [this](std::uint8_t*, CpuContext*) { log.emplace_back("copy"); });
        for (auto [address, name] : {std::pair{0x800626D8u, "anchors"}, std::pair{0x80062808u, "follow"},
                                     std::pair{0x80062E44u, "predict"}, std::pair{0x800636E8u, "finish"}})
            fake(address, [this, name](std::uint8_t* r, CpuContext* c) {
                log.emplace_back(name);
                const std::uint32_t cx = quarn::gpr_u32(c, reg::a0);
                // The flags have to be read during the phase, because the routine under test puts
                // the old value back before it returns. A later phase overwrites the value of an
                // earlier one.
                seen_controls = quarn::load_u16(r, quarn::load_u32(r, cx + 0x0C) + 0x72);
                put(cx + 0xA0, 4, 5, 6);
            });
    }
    static std::uint32_t block(std::uint32_t i) { return blocks + 0x80 * i; }
    void put(std::uint32_t a, float x, float y, float z) {
        quarn::store_f32(rdram, a, x);
        quarn::store_f32(rdram, a + 4, y);
        quarn::store_f32(rdram, a + 8, z);
    }
    // The vector stores pointers, so the returned reference stays valid when more fakes are added.
    FakeFunction& fake(std::uint32_t address, FakeFunction::Behaviour b) {
        fakes.push_back(std::make_unique<FakeFunction>(address, std::move(b)));
        return *fakes.back();
    }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
    std::vector<std::unique_ptr<FakeFunction>> fakes;
    std::vector<std::string> log;
    std::uint16_t seen_controls = 0;
};

TEST_F(MotionQueries, BlockSelectionByModeAndFlags) {
    struct Case {
        std::int32_t mode;
        std::uint8_t cycle, stash;
        std::uint32_t block; // 0 initial, 1 current, 2 saved, 3 previous-frame
    };
    // Mode -1 gives block 0 with the flags set or clear. The two mode 1 rows differ only in cycle:
    // 0 gives block 1, 1 gives block 3. Modes 0 and 7 go by stash instead: block 2 when it is set,
    // block 1 when it is 0.
    const Case cases[] = {
        {-1, 0x01, 0x02, 0}, {-1, 0, 0, 0},   {1, 0, 0x02, 1},    {1, 0x01, 0x02, 3},
        {0, 0x01, 0, 1},     {0, 0, 0x02, 2}, {7, 0x01, 0x02, 2}, {7, 0x01, 0, 1},
    };
    for (const Case& k : cases) {
        quarn::store_u8(rdram, mr + 0x74, k.cycle);
        quarn::store_u8(rdram, mr + 0x75, k.stash);
        // Call 170 returns the float at +0x5C, which equals the block's index, with type 8; call
        // 166 returns the vector at +0x0C with type 21.
        run(func_80065160, {calling(170), integer(k.mode), end()});
        EXPECT_EQ(result_float(), static_cast<float>(k.block)) << k.mode << " " << int(k.cycle) << int(k.stash);
        EXPECT_EQ(result_type(), 8u);
        EXPECT_EQ(run(func_80064FDC, {calling(166), integer(k.mode), end()}), node_at(2));
        EXPECT_EQ(f(value + 4), 10.0f + static_cast<float>(k.block));
        EXPECT_EQ(result_type(), 21u);
    }
}

TEST_F(MotionQueries, FixedTargetCondition) {
    // With stash at 0, mode 0 reads block 1 and finds the bit; mode -1 reads block 0, where it is
    // not set.
    quarn::store_u16(rdram, block(1) + 0x72, 0x2000);
    run(func_80064E10, {calling(73), integer(0), end()});
    EXPECT_NE(word(value), 0u);
    run(func_80064E10, {calling(73), integer(-1), end()});
    EXPECT_EQ(word(value), 0u);
    const harness::EngineStop stop = harness::expect_stop([&] {
        // Number 72 is not one this routine answers, so it stops the engine with code 43.
        run(func_80064E10, {calling(72), integer(0), end()});
    });
    EXPECT_EQ(stop.code, 43u);
}

TEST_F(MotionQueries, FollowPointRunsTheAnchorPhasesWithTheFlagsSwapped) {
    quarn::store_u32(rdram, block(1) + 0x68, support);
    // The working block starts with 0x1000, the phases see 0x0001, and 0x1000 is back afterwards.
    // The result 4 is the x that the fake phases left at +0xA0 of the context.
    quarn::store_u16(rdram, block(3) + 0x72, 0x1000);
    run(func_80065308, {calling(171), end()});
    EXPECT_THAT(log, ElementsAre("copy", "anchors", "follow"));
    EXPECT_EQ(seen_controls, 0x0001u);
    EXPECT_EQ(quarn::load_u16(rdram, block(3) + 0x72), 0x1000u);
    EXPECT_EQ(f(value), 4.0f);
    EXPECT_EQ(result_type(), 21u);
    // Without a support the result is the actor's position.
    quarn::store_u32(rdram, block(1) + 0x68, 0);
    run(func_80065308, {calling(171), end()});
    EXPECT_EQ(f(value + 8), 3.0f);
}

TEST_F(MotionQueries, PendingCorrectionInModeTwoAgainstModeThree) {
    quarn::store_u32(rdram, block(1) + 0x68, support);
    put(mr + 0x1C, 7, 8, 9);
    // The fake reads this variable by reference at call time, so changing it between runs changes
    // the mode the query leaves at +0x60.
    std::uint32_t mode_after_query = 2;
    fake(0x8004BB8Cu, [&](std::uint8_t* r, CpuContext*) { quarn::store_u32(r, mr + 0x60, mode_after_query); });

    run(func_800654A0, {calling(172), end()}); // nothing pending: the position
    EXPECT_EQ(f(value), 1.0f);
    EXPECT_TRUE(log.empty());

    // The byte at +0x17C marks a correction as pending. In mode 2 all five phases run, the result
    // comes from the vector at +0x1C (y is 8), and the pending byte is cleared.
    quarn::store_u8(rdram, mr + 0x17C, 1);
    quarn::store_u16(rdram, block(3) + 0x72, 0x4020);
    run(func_800654A0, {calling(172), end()});
    EXPECT_THAT(log, ElementsAre("copy", "anchors", "follow", "predict", "finish"));
    EXPECT_EQ(byte(0x800F648Cu), 1u);
    EXPECT_EQ(byte(0x800EFDC8u), 1u);
    EXPECT_EQ(f(value + 4), 8.0f);
    EXPECT_EQ(byte(mr + 0x17C), 0u);
    EXPECT_EQ(word(mr + 0x60), 0u);

    quarn::store_u8(rdram, mr + 0x17C, 1);
    // In mode 3 the result is a zero vector and the correction stays pending. The mode word
    // returns to 0 in both modes.
    mode_after_query = 3;
    run(func_800654A0, {calling(172), end()});
    EXPECT_EQ(f(value + 4), 0.0f);
    EXPECT_EQ(result_type(), 21u);
    EXPECT_EQ(byte(mr + 0x17C), 1u);
    EXPECT_EQ(word(mr + 0x60), 0u);
}

TEST_F(MotionQueries, CompanionVectorAndMissingRecords) {
    const std::uint32_t holder = 0x80306000u, companion = 0x80306100u;
    // The type word is seeded with 99 so that an untouched result slot can be told from a written
    // one.
    quarn::store_u32(rdram, value + 12, 99);
    run(func_80065404, {calling(173), end()});
    EXPECT_EQ(result_type(), 99u); // no holder: nothing written
    quarn::store_u32(rdram, data + 0x08, holder);
    quarn::store_u32(rdram, holder + 4, companion);
    put(companion + 0x10, 1, 2, 5);
    run(func_80065404, {calling(173), end()});
    EXPECT_EQ(f(value + 8), 5.0f);
    EXPECT_EQ(result_type(), 21u);
    // An actor without a motion record reads zero.
    quarn::store_u32(rdram, data + 0x10, 0);
    run(func_80065160, {calling(167), integer(0), end()});
    EXPECT_EQ(result_float(), 0.0f);
}

} // namespace
