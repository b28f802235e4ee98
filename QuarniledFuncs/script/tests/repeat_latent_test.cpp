/*
 * Tests the script interpreter's loops and its latent actions, those that start once and are then
 * polled until they finish. Scripts are built as rows of 8-byte nodes in emulated memory; a
 * handler receives a node's address and returns the address where execution continues. Loop
 * handlers share a global depth and per-depth tables, so repeat, end of pass and leave must run in
 * script order. Latent handlers store converted arguments in six slots of the running runner's
 * work block, and the matching poll functions read them back, returning 1 while the action is
 * still going and 4 once it is over.
 */
#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"
#include "harness/script_nodes.h"
#include "quarniled/globals.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <vector>

using namespace quarniled::globals;

namespace {

using harness::FakeFunction;
using harness::OperandValue;
using harness::ScriptNodes;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::store_u32;
using quarn::store_u8;

class Loops : public harness::RdramTest {
protected:
    static constexpr std::uint32_t actor = 0x80300000u;

    Loops() { store_u8(rdram, 0x800C7230u, 7); }
    std::uint32_t run(GameFunction f, std::uint32_t a1) { return call(f, {.a0 = actor, .a1 = a1}).v0_u32(); }
    std::uint32_t depth() const { return load_u32(rdram, loop_depth); }

    harness::EngineStops stops;
    ScriptNodes nodes{rdram, 0x80330000u};
    harness::FakeEvaluator evaluator{nodes};
};

TEST_F(Loops, BlockSkipperStopsAfterTheClosingDelimiterAndCachesTheLength) {
    const std::uint32_t s = nodes.node(0, 0);
    nodes.open();
    nodes.open(1);
    nodes.close(1);
    nodes.node(0, 0, 1);
    const std::uint32_t outer_close = nodes.close();
    const std::uint32_t plain_close = nodes.close();
    nodes.node(0, 0);
    nodes.end();
    EXPECT_EQ(call(func_80060644, {.a0 = s}).v0_u32(), outer_close + 8);
    // The halfword at +4 caches the distance in nodes: s is node 0, the outer closing delimiter is
    // node 5, and execution resumes at node 6. The nested pair in between does not end the scan.
    EXPECT_EQ(load_u16(rdram, s + 4), 6u);
    EXPECT_EQ(call(func_80060644, {.a0 = outer_close}).v0_u32(), outer_close + 8); // no '.' before it
    // A second call uses the cached length, whatever the nodes say now.
    store_u32(rdram, outer_close, 'x');
    EXPECT_EQ(call(func_80060644, {.a0 = s}).v0_u32(), outer_close + 8);
    // An end node is not stepped over as a closing delimiter is, so the distance cached here is 1.
    EXPECT_EQ(call(func_80060644, {.a0 = plain_close + 8}).v0_u32(), plain_close + 16); // stops at the end node
    EXPECT_EQ(load_u16(rdram, plain_close + 8 + 4), 1u);
}

// [repeat][count][.][body][end of pass][/][after]
struct LoopScript {
    std::uint32_t repeat, body, end_of_pass, after;
};
// Builds the row shown above and returns the addresses the tests compare with; the caller still
// has to add the end node.
LoopScript loop_script(ScriptNodes& nodes, const OperandValue& count) {
    LoopScript l{};
    l.repeat = nodes.call(60);
    nodes.operand(count);
    nodes.open();
    l.body = nodes.node(0, 0, 1);
    l.end_of_pass = nodes.call(61, 1);
    nodes.close();
    l.after = nodes.node(0, 0);
    return l;
}

TEST_F(Loops, RepeatRunsTheBodyCountTimes) {
    const LoopScript l = loop_script(nodes, OperandValue::integer(3));
    nodes.end();
    // A pass resumes at the node right after the repeat node, which is the count and not l.body.
    EXPECT_EQ(run(func_800606DC, l.repeat), l.repeat + 8);
    EXPECT_EQ(depth(), 1u);
    // Opening the loop already starts the first pass, so counting begins at 1. With a count of 3
    // the end of pass jumps back twice, and the third time it closes the frame and ends the while.
    int passes = 1;
    while (run(func_80060764, l.end_of_pass) == l.repeat + 8) ++passes;
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(run(func_80060764, l.end_of_pass), l.end_of_pass); // no loop open
}

TEST_F(Loops, CountZeroSkipsTheBlockAndOpensNoFrame) {
    const LoopScript l = loop_script(nodes, OperandValue::integer(0));
    nodes.end();
    EXPECT_EQ(run(func_800606DC, l.repeat), l.after);
    EXPECT_EQ(depth(), 0u);
}

// The count is the value's word as it stands: a float count is its bit pattern.
TEST_F(Loops, AFloatCountIsReadWithoutConversion) {
    const LoopScript l = loop_script(nodes, OperandValue::real(2.0f));
    nodes.end();
    run(func_800606DC, l.repeat);
    // Read as an integer, 2.0f is 0x40000000, so the loop would be set for 1073741824 passes and
    // not 2.
    EXPECT_EQ(load_u32(rdram, 0x800E1298u), std::bit_cast<std::uint32_t>(2.0f));
}

TEST_F(Loops, RepeatDepthIsBounded) {
    const LoopScript l = loop_script(nodes, OperandValue::integer(2));
    nodes.end();
    // Depth 16 is already full. The stop has to come before the frame is stored, which is why
    // entry 16 of the table checked below must still be zero.
    store_u32(rdram, loop_depth, 16);
    EXPECT_EQ(harness::expect_stop([&] { run(func_800606DC, l.repeat); }).code, 14u);
    EXPECT_EQ(load_u32(rdram, 0x800E3E5Cu + 4 * 16), 0u);
}

TEST_F(Loops, LeaveIsClampedToTheOpenLoopsAndGuardedAtDepthZero) {
    // outer: [repeat][count][.][inner loop][leave][n][/][after]
    const std::uint32_t outer = nodes.call(60);
    nodes.integer(2);
    nodes.open();
    const LoopScript inner = loop_script(nodes, OperandValue::integer(2));
    const std::uint32_t leave = nodes.call(62, 1);
    const std::uint32_t n_node = nodes.integer(5, 2);
    nodes.close();
    const std::uint32_t after = nodes.node(0, 0);
    nodes.end();

    run(func_800606DC, outer);
    run(func_800606DC, inner.repeat);
    ASSERT_EQ(depth(), 2u);
    EXPECT_EQ(run(func_800607C0, leave), after); // 5 clamped to the outermost
    EXPECT_EQ(depth(), 0u);

    // Leaving closed both frames, so they are opened again to test a negative number with two
    // loops to choose from.
    run(func_800606DC, outer);
    run(func_800606DC, inner.repeat);
    nodes.set_value_for(n_node, actor, OperandValue::integer(-4)); // negative: the innermost
    EXPECT_EQ(run(func_800607C0, leave), inner.after);
    EXPECT_EQ(depth(), 1u);
    nodes.set_value_for(n_node, actor, OperandValue::integer(0));
    // One loop is still open here, and 0 leaves it just as a negative number would.
    EXPECT_EQ(run(func_800607C0, leave), after);
    EXPECT_EQ(depth(), 0u);

    // With no loop open, leave acts as a plain action and continues after its operand.
    EXPECT_EQ(run(func_800607C0, leave), n_node + 8); // nothing open: nothing left
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(run(func_80060830, leave), leave);
}

// An actor whose running runner (the mind's second word, its byte +0x10 being 0) has a work block.
class Latent : public Loops {
protected:
    static constexpr std::uint32_t data = 0x80301000u, script = 0x80301100u, mind = 0x80301200u, runner = 0x80301300u,
                                   block = 0x80301400u, state = 0x80301500u;
    // Action records are 16 bytes apart with the signature text at +8, which leaves room for seven
    // characters and the terminator before the next record.
    static constexpr std::uint32_t number = 3, signature = 0x800C7300u + 16 * number + 8;

    Latent() {
        // Handlers find the block by following actor, data, script, mind, runner and block, so
        // each link must be in place.
        store_u32(rdram, actor + 4, data);
        store_u32(rdram, data, state);
        store_u32(rdram, data + 0x0C, script);
        store_u32(rdram, script, mind);
        store_u32(rdram, mind + 8, runner);
        store_u32(rdram, runner + 0x10, block);
        // Guard word: six slots of 12 bytes take 72 = 0x48 bytes, so a write to a seventh slot
        // would land exactly here.
        store_u32(rdram, block + 0x48, 0x80399990u);
        // The letters a signature character is matched against, one every four bytes. They are
        // upper case while the tests sign in lower case, so matching depends on the upper fake
        // below.
        const char marks[] = {'I', 'F', 'V', 'R'};
        for (std::uint32_t i = 0; i < 4; ++i) store_u8(rdram, 0x800CBE30u + 4 * i, static_cast<std::uint8_t>(marks[i]));
    }
    // The loop runs through strlen itself so that the terminator is copied too.
    void sign(const char* text) {
        for (std::size_t i = 0; i <= std::strlen(text); ++i)
            store_u8(rdram, signature + i, static_cast<std::uint8_t>(text[i]));
    }
    // Reads word w of slot i; a slot has three words so that it can hold a vector.
    std::uint32_t slot(std::uint32_t i, std::uint32_t w = 0) const { return load_u32(rdram, block + 12 * i + 4 * w); }

    FakeFunction upper{0x80016DE0u, [](std::uint8_t*, CpuContext* c) {
                           quarn::set_gpr_u32(
                               c, reg::v0,
                               static_cast<std::uint32_t>(std::toupper(static_cast<int>(quarn::gpr_u32(c, reg::a0)))));
                       }};
};

TEST_F(Latent, BindsArgumentsBySignatureAfterUpperCasing) {
    sign("ifvrxi");
    const std::uint32_t first = nodes.call(number);
    nodes.real(2.9f);
    nodes.integer(-3);
    nodes.vector(1, 2, 3);
    nodes.real(0.5f);
    nodes.integer(77);
    nodes.integer(8);
    const std::uint32_t after = nodes.node(0, 0);
    nodes.end();
    EXPECT_EQ(run(func_80060BB0, first), after);
    EXPECT_EQ(evaluator.count(), 6u);
    // Conversion follows the signature, not the operand's own type: 'i' truncates 2.9 to 2, 'f'
    // turns -3 into -3.0, 'v' fills all three words and 'r' keeps the raw bits. The unknown 'x'
    // still uses up slot 4, so the final 8 lands in slot 5.
    EXPECT_EQ(slot(0), 2u);
    EXPECT_EQ(load_f32(rdram, block + 12), -3.0f);
    EXPECT_EQ(load_f32(rdram, block + 24), 1.0f);
    EXPECT_EQ(load_f32(rdram, block + 28), 2.0f);
    EXPECT_EQ(load_f32(rdram, block + 32), 3.0f);
    EXPECT_EQ(slot(3), std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(slot(4), 0u); // unknown character: evaluated, not stored
    EXPECT_EQ(slot(5), 8u);
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(call(func_80060E68, {.a0 = i, .a1 = actor}).v0_u32(), slot(i));
}

TEST_F(Latent, ArgumentsPastTheSixSlotsAreNotStored) {
    sign("iiiiiii");
    const std::uint32_t first = nodes.call(number);
    for (int i = 0; i < 7; ++i) nodes.integer(i + 1);
    nodes.end();
    run(func_80060BB0, first);
    // The seventh operand is still evaluated, so its side effects happen, but no slot receives it.
    EXPECT_EQ(evaluator.count(), 7u);
    EXPECT_EQ(slot(5), 6u);
    EXPECT_EQ(load_u32(rdram, block + 0x48), 0x80399990u);
    call(func_80060E24, {.a0 = 0x106, .a1 = actor, .a2 = 1}); // slot 6 through the byte index
    EXPECT_EQ(slot(0), 1u);
    call(func_80060D9C, {.a0 = 6, .a1 = actor, .a2 = 1});
    EXPECT_EQ(load_u32(rdram, block + 0x48), 0x80399990u);
    // Reading index 6 must give 0 and not the guard word that lies there.
    EXPECT_EQ(call(func_80060DE0, {.a0 = 6, .a1 = actor}).v0_u32(), 0u);
}

TEST_F(Latent, AnActorWithoutAScriptHasNoLocals) {
    store_u32(rdram, data + 0x0C, 0);
    // The block still exists, but the path to it breaks at the script link, so the write is
    // dropped and the read gives 0.
    call(func_80060D50, {.a0 = 0, .a1 = actor, .a2 = 5});
    EXPECT_EQ(call(func_80060E68, {.a0 = 0, .a1 = actor}).v0_u32(), 0u);
    EXPECT_EQ(slot(0), 0u);
}

TEST_F(Latent, WaitEndsWhenTheClockReachesTheTarget) {
    sign("i");
    const std::uint32_t first = nodes.call(number);
    const std::uint32_t ticks = nodes.integer(0);
    const std::uint32_t after = nodes.node(0, 0);
    nodes.end();
    store_u32(rdram, game_clock, 100);
    // Zero ticks put the target at the current clock, so the first poll already reports the end.
    EXPECT_EQ(run(func_80062100, first), after);
    EXPECT_EQ(call(func_80062158, {.a0 = actor}).v0_u32(), 4u);

    nodes.set_value_for(ticks, actor, OperandValue::integer(5));
    run(func_80062100, first);
    // The slot holds an absolute time, 100 + 5 = 105, fixed at the start; polls at 100 and 104 are
    // too early, and reaching 105 exactly is enough.
    EXPECT_EQ(slot(0), 105u);
    for (std::uint32_t t : {100u, 104u}) {
        store_u32(rdram, game_clock, t);
        EXPECT_EQ(call(func_80062158, {.a0 = actor}).v0_u32(), 1u) << t;
    }
    store_u32(rdram, game_clock, 105);
    EXPECT_EQ(call(func_80062158, {.a0 = actor}).v0_u32(), 4u);
}

TEST_F(Latent, StateSwitch) {
    sign("i");
    const std::uint32_t first = nodes.call(number);
    nodes.integer(12);
    nodes.end();
    store_u32(rdram, state + 8, 99);
    // The fakes capture these by reference, so changing a variable between calls changes what the
    // engine appears to answer.
    std::uint32_t taken = 1, requested = 1, ended = 0;
    FakeFunction request(0x80039480u, [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, taken); });
    FakeFunction is_requested(0x80039AA8u,
                              [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, requested); });
    FakeFunction has_ended(0x80039F40u, [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, ended); });
    FakeFunction other(0x80039F6Cu, [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, ended); });

    run(func_80061FA0, first);
    EXPECT_EQ(load_u32(rdram, state + 8), 0u);
    EXPECT_EQ(request.calls()[0].a1, 12u);
    // Slot 0 records whether the request was taken and slot 1 which state was asked for; the poll
    // passes the latter on.
    EXPECT_EQ(slot(0), 1u);
    EXPECT_EQ(slot(1), 12u);
    EXPECT_EQ(call(func_8006202C, {.a0 = actor}).v0_u32(), 1u);
    EXPECT_EQ(is_requested.calls().back().a1, 12u);
    EXPECT_EQ(call(func_800620A8, {.a0 = actor}).v0_u32(), 1u);
    EXPECT_EQ(call(func_800620D4, {.a0 = actor}).v0_u32(), 1u);
    ended = 1;
    EXPECT_EQ(call(func_8006202C, {.a0 = actor}).v0_u32(), 4u);
    EXPECT_EQ(call(func_800620A8, {.a0 = actor}).v0_u32(), 4u);
    EXPECT_EQ(call(func_800620D4, {.a0 = actor}).v0_u32(), 4u);
    ended = 0;
    // The wait also ends when the state is no longer requested, even though it has not been
    // reported as ended.
    requested = 0;
    EXPECT_EQ(call(func_8006202C, {.a0 = actor}).v0_u32(), 4u);
    taken = 0x100; // the low byte: not taken
    requested = 1;
    run(func_80061FA0, first);
    EXPECT_EQ(slot(0), 0u);
    // The other two answers would keep the action waiting, so the 4 comes from the zero in slot 0:
    // a refused request is over at once.
    EXPECT_EQ(call(func_8006202C, {.a0 = actor}).v0_u32(), 4u);
}

} // namespace
