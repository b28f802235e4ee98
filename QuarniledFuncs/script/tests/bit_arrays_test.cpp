// Flags of a variable array: the variable read is a fake over two words; the actor prefix's
// operand routine is a fake that names the other actor.

#include "function_calls_test.h"

#include "harness/fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::store_u32;

constexpr std::uint8_t variable_type = 0x30, prefix_type = 2;
constexpr std::uint32_t mind = 0x80303000u, other_mind = 0x80313000u;

// Gives the current and the other actor different minds, so that the address passed to the faked
// variable read shows whose variable was asked for.
class BitArrays : public FunctionCallTest {
protected:
    BitArrays() {
        plant_mind(actor, 0x80301000u, mind);
        plant_mind(other_actor, 0x80311000u, other_mind);
    }
    // Builds the pointer chain from an actor node to its mind: the node's word at 4, then the word
    // at 0x0C, then the first word there.
    void plant_mind(std::uint32_t node, std::uint32_t data, std::uint32_t m) {
        store_u32(rdram, node + 4, data);
        store_u32(rdram, data + 0x0C, data + 0x100);
        store_u32(rdram, data + 0x100, m);
    }
    // The number sits in the low byte. The 0xAB above it must be dropped before the read, since
    // the fake answers only to exactly 5.
    Node variable(std::uint8_t number) { return {0xAB00u | number, 1, variable_type}; }

    // Words 0 and 1 of variable 5 can be read: 0x80000001 and 7.
    std::vector<std::uint32_t> minds_read;
    FakeFunction read{0x800444F0u, [this](std::uint8_t* r, CpuContext* c) {
                          const std::uint32_t var = quarn::gpr_u32(c, reg::a0), index = quarn::gpr_u32(c, reg::a1);
                          minds_read.push_back(quarn::gpr_u32(c, reg::a2));
                          const bool ok = var == 5 && index < 2;
                          if (ok) store_u32(r, quarn::gpr_u32(c, reg::a3), index == 0 ? 0x80000001u : 7u);
                          // A refused read returns 0 and leaves the output word unwritten, so the
                          // caller must go by v0.
                          quarn::set_gpr_u32(c, reg::v0, ok ? 1 : 0);
                      }};
};

TEST_F(BitArrays, TestOneFlag) {
    struct Case {
        std::int32_t flag, set;
    };
    // Flags count from 1, with 32 to a word: flag 32 is the top bit of word 0 and flag 33 the
    // lowest bit of word 1. The word 7 sets flags 33 to 35. Flag 65 needs word 2, which cannot be
    // read, and so counts as clear.
    for (const Case& c : {Case{1, 1}, Case{2, 0}, Case{32, 1}, Case{33, 1}, Case{35, 1}, Case{36, 0}, Case{65, 0}}) {
        SCOPED_TRACE(c.flag);
        EXPECT_EQ(run(func_800522D0, {calling(144), variable(5), integer(c.flag), end()}), node_at(3));
        EXPECT_EQ(result_int(), c.set);
        EXPECT_EQ(result_type(), 6u);
    }
    // Another variable cannot be read: no flag.
    run(func_800522D0, {calling(144), variable(6), integer(1), end()});
    EXPECT_EQ(result_int(), 0);
}

TEST_F(BitArrays, CountFlagsInARange) {
    struct Case {
        std::int32_t first, last, count;
    };
    // The set flags are 1, 32, 33, 34 and 35, and both ends are included, so 30 to 35 holds four.
    // A reversed range counts nothing, and the unreadable word 2 adds nothing to 33 to 96.
    for (const Case& c : {Case{30, 35, 4}, Case{1, 64, 5}, Case{1, 1, 1}, Case{2, 31, 0}, Case{35, 30, 0},
                          Case{60, 70, 0}, Case{33, 96, 3}}) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(run(func_800522D0, {calling(145), variable(5), integer(c.first), integer(c.last), end()}),
                  node_at(4));
        EXPECT_EQ(result_int(), c.count);
        EXPECT_EQ(result_type(), 6u);
    }
}

TEST_F(BitArrays, AnActorPrefixReadsTheOtherActorsVariable) {
    FakeFunction prefix(0x80055650u, [](std::uint8_t* r, CpuContext* c) {
        store_u32(r, quarn::gpr_u32(c, reg::a2), other_actor);
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a1) + 8); // past the actor operand
    });
    // The prefix and its actor operand take nodes 1 and 2, which moves the variable to node 3, the
    // flag to node 4 and the end to node 5.
    EXPECT_EQ(run(func_800522D0, {calling(144), {0, 1, prefix_type}, integer(0), variable(5), integer(33), end()}),
              node_at(5));
    EXPECT_EQ(result_int(), 1);
    ASSERT_EQ(prefix.call_count(), 1u);
    EXPECT_EQ(u32(prefix.calls()[0].a0), actor); // the prefix is evaluated with the current actor
    EXPECT_EQ(minds_read, (std::vector<std::uint32_t>{other_mind}));
}

TEST_F(BitArrays, OtherNumbersStopAfterTheFlagNumber) {
    // 146 is neither the test (144) nor the count (145), so the call must end in an engine stop
    // with code 39.
    const harness::EngineStop stop = harness::expect_stop([&] {
        run(func_800522D0, {calling(146), variable(5), integer(1), end()});
    });
    EXPECT_EQ(stop.code, 39u);
}

} // namespace
