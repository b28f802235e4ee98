/*
 * Runs the script's node handlers directly and checks the value they store and the node they
 * return. A handler gets the actor, a node and a value address in a0 to a2, and its usual answer
 * is the next node, eight bytes on. Handlers fills the handler table so that nested nodes can be
 * evaluated too. SubScript adds a runner and a call node, and follows one call through its
 * possible ends: finished, restarted, broken off or waiting on a latent statement.
 */
#include "variables_test.h"

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

// Node types, which also index handler_table at four bytes per entry.
constexpr std::uint8_t statement = 1, int_constant = 2, float_constant = 3, latent = 4, call_type = 5, end = 8;
constexpr std::uint32_t handler_table = 0x800C7238u, call_node = 0x800C7234u, call_depth = 0x800C7232u;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

class Handlers : public VariablesTest {
protected:
    static constexpr std::uint32_t node = 0x80310000u;

    Handlers() {
        // A statement reporting its parameter as flags.
        tables.handler(statement, [](std::uint8_t* r, CpuContext* c) {
            // The parameter becomes the flags word, type 20: {0x08, 0, statement} reports 0x08.
            store_u32(r, a(c, 2), load_u32(r, a(c, 1)));
            store_u32(r, a(c, 2) + 12, 20);
            quarn::set_gpr_u32(c, reg::v0, a(c, 1) + 8);
        });
        // These are the game's own handlers by address, so operands and calls inside a script
        // reach the code under test.
        store_u32(rdram, handler_table + 4 * int_constant, 0x80044BE8u);
        store_u32(rdram, handler_table + 4 * float_constant, 0x80044C78u);
        store_u32(rdram, handler_table + 4 * latent, 0x800452E0u);
        store_u32(rdram, handler_table + 4 * call_type, 0x80044960u);
    }

    harness::Result handle(GameFunction f, std::uint32_t n = node) {
        return call(f, {.a0 = actor, .a1 = n, .a2 = value});
    }
};

TEST_F(Handlers, ConstantsStoreTheirParameterWithTheirType) {
    const struct {
        std::uint32_t function, type;
    } cases[] = {
        {0x80044BE8u, 6},  {0x80044C78u, 8},  {0x80044E04u, 9},  {0x80044DA4u, 10}, {0x80044C48u, 11},
        {0x80044DBCu, 22}, {0x80044DD4u, 23}, {0x80044C60u, 24}, {0x80044C00u, 25}, {0x80044E1Cu, 28},
        {0x80044C30u, 29}, {0x80044C18u, 30}, {0x80044E4Cu, 32}, {0x80044E34u, 33}, {0x80044EA4u, 34},
        {0x80044EBCu, 36}, {0x80044ED4u, 37}, {0x80044EECu, 38}, {0x80044B2Cu, 39}, {0x80044B44u, 40},
        {0x80044F04u, 42}, {0x80044F1Cu, 43}, {0x80044F34u, 44},
    };
    script(node, {{0xDEADBEEFu, 0, 0}});
    for (const auto& c : cases) {
        EXPECT_EQ(handle(get_function(c.function)).v0_u32(), node + 8) << std::hex << c.function;
        EXPECT_EQ(word(value), 0xDEADBEEFu);
        EXPECT_EQ(word(value + 12), c.type) << std::hex << c.function;
    }
    // This one keeps just the low half of 0xDEADBEEF.
    EXPECT_EQ(handle(func_80044DEC).v0_u32(), node + 8);
    EXPECT_EQ(word(value), 0xBEEFu);
    EXPECT_EQ(word(value + 12), 26u);

    constexpr std::uint32_t vector = 0x80312000u;
    for (std::uint32_t i = 0; i < 3; ++i) store_u32(rdram, vector + 4 * i, 0x11111111u * (i + 1));
    // Here the parameter is an address, and the three words found there are copied.
    script(node, {{vector, 0, 0}});
    EXPECT_EQ(handle(func_80044D70).v0_u32(), node + 8);
    EXPECT_EQ(word(value + 8), 0x33333333u);
    EXPECT_EQ(word(value + 12), 21u);
}

TEST_F(Handlers, AVectorOfThreeOperands) {
    script(node, {{0, 0, 0},
                  {2, 0, int_constant},
                  {std::bit_cast<std::uint32_t>(0.5f), 0, float_constant},
                  {static_cast<std::uint32_t>(-1), 0, int_constant},
                  {0, 0, end}});
    // The handler's own node and three operands take four times eight bytes, so the answer is the
    // end node. The integers 2 and -1 are stored as floats.
    EXPECT_EQ(handle(func_80044C90).v0_u32(), node + 32);
    EXPECT_EQ(load_f32(rdram, value), 2.0f);
    EXPECT_EQ(load_f32(rdram, value + 4), 0.5f);
    EXPECT_EQ(load_f32(rdram, value + 8), -1.0f);
    EXPECT_EQ(word(value + 12), 21u);
}

TEST_F(Handlers, VariableReadAndTypedOperation) {
    constexpr std::uint32_t data = 0x80350100u, record = 0x80350200u;
    declare({{0, 6}, {4, 7}}, 8);
    store_u32(rdram, actor + 4, data);
    store_u32(rdram, data + 0x0C, record);
    store_u32(rdram, record, mind);
    store_f32(rdram, current + 4, 1.25f);
    // 0x301 reads as variable 1, declared as {4, 7}, so its value is the 1.25 stored at current +
    // 4, and it comes out as type 8.
    script(node, {{0x301, 0, 0}}); // only the low byte numbers the variable
    EXPECT_EQ(handle(func_80044BA8).v0_u32(), node + 8);
    EXPECT_EQ(load_f32(rdram, value), 1.25f);
    EXPECT_EQ(word(value + 12), 8u);

    FakeFunction operation(0x80061294u);
    operation.returns(1);
    EXPECT_EQ(handle(func_80044B5C).v0_u32(), node + 8);
    // Unlike the read above, the operation gets the whole 0x301.
    EXPECT_EQ(u32(operation.calls()[0].a0), 0x301u);
    EXPECT_EQ(u32(operation.calls()[0].a1), actor);
    EXPECT_EQ(u32(operation.calls()[0].a2), value);
    operation.returns(0x100); // the byte answer is 0
    const harness::EngineStop stop = harness::expect_stop([&] { handle(func_80044B5C); });
    EXPECT_EQ(stop.code, 10u);
    EXPECT_EQ(stop.threshold, 66u);
}

TEST_F(Handlers, StatementsThatEndOrDoNothing) {
    put_value(value, 0x55, 7);
    EXPECT_EQ(handle(func_80044F4C).v0_u32(), node + 8);
    EXPECT_EQ(word(value), 0x55u); // not written
    // Returns its own node with flag 16, which the next test shows holding a runner in place.
    EXPECT_EQ(handle(func_80044E64).v0_u32(), node);
    EXPECT_EQ(word(value), 16u);
    EXPECT_EQ(word(value + 12), 20u);
    for (GameFunction f : {func_80044E7C, func_80044E90}) {
        put_value(value, 0x55, 7);
        EXPECT_EQ(handle(f).v0_u32(), node + 8);
        EXPECT_EQ(word(value), 0u);
        EXPECT_EQ(word(value + 12), 20u);
    }
}

TEST_F(Handlers, EndInAMainSequenceHoldsTheRunnerThere) {
    constexpr std::uint8_t ender = 9;
    store_u32(rdram, handler_table + 4 * ender, 0x80044E64u);
    const std::uint32_t s = script(0x80313000u, {{0, 0, statement}, {0, 0, ender}, {0, 0, statement}, {0, 0, end}});
    const std::uint32_t r = runner(0x80316000u, behaviour(0x80315000u, {}, s), true);
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes stop at the second node, s + 8, so the statement after it isn't reached.
        EXPECT_EQ(call(func_8004574C, {.a0 = actor, .a1 = r}).v0, 16u);
        EXPECT_EQ(word(r + 4), s + 8);
    }
}

TEST_F(Handlers, TableCallersReachTheirTables) {
    // Each entry address uses index 3, the node's parameter; the second table's entries are eight
    // bytes apart, the others four.
    const struct {
        GameFunction handler;
        std::uint32_t entry;
    } cases[] = {{func_80044F54, 0x800C7B00u + 4 * 3},
                 {func_80045014, 0x800C7590u + 8 * 3},
                 {func_80045068, 0x800C7B50u + 4 * 3}};
    script(node, {{3, 0, 0}});
    for (const auto& c : cases) {
        const std::uint32_t f = tables.unused_function();
        FakeFunction fake(f);
        fake.returns(0x80319990u);
        store_u32(rdram, c.entry, f);
        EXPECT_EQ(handle(c.handler).v0_u32(), 0x80319990u);
        ASSERT_EQ(fake.call_count(), 1u);
        EXPECT_EQ(u32(fake.calls()[0].a0), actor);
        // The called function starts at the operands after the node, and its answer becomes the
        // handler's.
        EXPECT_EQ(u32(fake.calls()[0].a1), node + 8);
        EXPECT_EQ(u32(fake.calls()[0].a2), value);
    }

    const std::uint32_t f = tables.unused_function();
    std::uint32_t answer = 0;
    FakeFunction condition(f, [&answer](std::uint8_t* r, CpuContext* c) {
        EXPECT_EQ(load_u32(r, a(c, 2)), 0u); // cleared before the call
        store_u32(r, a(c, 2), answer);
        quarn::set_gpr_u32(c, reg::v0, a(c, 1) + 8);
    });
    store_u32(rdram, 0x800C7340u + 8 * 3, f);
    // 0x100 has a zero low byte, so getting 1 for it shows that the whole word is tested. The
    // answer is reduced to 0 or 1 as an integer, type 6.
    for (std::uint32_t given : {0u, 0x100u}) {
        answer = given;
        put_value(value, 0x55, 7);
        // Eight bytes for the handler's node and eight for the one operand the condition takes.
        EXPECT_EQ(handle(func_80044FA8).v0_u32(), node + 16);
        EXPECT_EQ(word(value), given != 0 ? 1u : 0u);
        EXPECT_EQ(word(value + 12), 6u);
    }
}

// ---- the sub-script call ----

class SubScript : public Handlers {
protected:
    static constexpr std::uint32_t rec = 0x80317000u, first_word = 0x80317010u, current_word = 0x80317014u;
    static constexpr std::uint32_t call_at = 0x80318000u, outer = 0x80318800u;

    SubScript() {
        // The record holds the addresses of two words, not of nodes: one word gives the
        // sub-script's first node, the other where it currently stands.
        store_u32(rdram, rec, first_word);
        store_u32(rdram, rec + 4, current_word);
        script(call_at, {{rec, 0, call_type}, {0, 0, end}});
        r = runner(0x80316000u, behaviour(0x80315000u, {}, call_at), true);
        // The globals are set as if this runner were already inside another call, so a test can
        // see whether outer is put back.
        store_u32(rdram, script_test::current_runner, r);
        store_u8(rdram, script_test::current_level, 0);
        store_u32(rdram, call_node, outer);
    }
    void sub_script(std::initializer_list<Node> nodes) {
        sub = script(0x80319000u, nodes);
        store_u32(rdram, first_word, sub);
    }
    std::uint32_t run_call() { return handle(func_80044960, call_at).v0_u32(); }
    // In the runner's block the byte at + 0x4C is 1 while a latent statement is pending, and the
    // word at + 0x48 is then the node to resume at.
    std::uint32_t block() const { return word(r + 0x10); }

    std::uint32_t r = 0, sub = 0;
};

TEST_F(SubScript, ReachingTheEndRewinds) {
    sub_script({{0, 0, statement}, {0, 0, end}});
    // A leftover position that a fresh call must ignore, since nothing is scripted there.
    store_u32(rdram, current_word, 0x80319FF0u);
    EXPECT_EQ(run_call(), call_at + 8);
    EXPECT_EQ(word(current_word), sub);
    EXPECT_EQ(word(value), 0u);
    EXPECT_EQ(word(value + 12), 20u);
    EXPECT_EQ(word(call_node), outer);
    EXPECT_EQ(byte(call_depth), 0u);
}

TEST_F(SubScript, ARestartRewindsButKeepsItsFlags) {
    sub_script({{0x08, 0, statement}, {0, 0, end}});
    EXPECT_EQ(run_call(), call_at + 8);
    EXPECT_EQ(word(current_word), sub);
    // The flag 0x08 is handed to the caller, where a normal end gives 0.
    EXPECT_EQ(word(value), 0x08u);
    EXPECT_EQ(word(call_node), outer);
}

TEST_F(SubScript, ABreakWithNothingPendingReturnsTheCallNode) {
    sub_script({{0, 0, statement}, {0x02, 0, statement}, {0, 0, statement}, {0, 0, end}});
    // Unlike a finished call, this one returns the call node itself and doesn't put outer back.
    EXPECT_EQ(run_call(), call_at);
    EXPECT_EQ(word(current_word), sub); // as a fresh call left it
    EXPECT_EQ(word(call_node), call_at);
    EXPECT_EQ(word(value), 0x02u);
    EXPECT_EQ(byte(block() + 0x4C), 0u);
}

TEST_F(SubScript, ALatentStatementInsideReKeysTheBlockToTheCall) {
    // 0x02 keeps the statement pending; 0 further down lets it finish.
    std::uint32_t polled = 0x02;
    const auto [start, poll] = tables.latent(
        0, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, a(c, 1)); },
        [&polled](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, polled); });
    sub_script({{0, 0, statement}, {0, 0, latent}, {0, 1, statement}, {0, 0, statement}, {0, 0, end}});
    const std::uint32_t latent_node = sub + 8;

    EXPECT_EQ(run_call(), call_at);
    // Two positions are kept: current_word stays at the latent node inside, while the block
    // resumes at the call, which then continues from current_word.
    EXPECT_EQ(word(current_word), latent_node);
    EXPECT_EQ(byte(block() + 0x4C), 1u);
    EXPECT_EQ(word(block() + 0x48), call_at); // resumes at the call, not inside
    EXPECT_EQ(word(call_node), outer);
    EXPECT_EQ(start->call_count(), 1u);

    // The next pass resumes the sub-script at the latent statement, which is polled, not restarted.
    polled = 0;
    EXPECT_EQ(run_call(), call_at + 8);
    EXPECT_EQ(start->call_count(), 1u);
    // One poll came right after the start and one on resuming.
    EXPECT_EQ(poll->call_count(), 2u);
    EXPECT_EQ(word(current_word), sub);
    EXPECT_EQ(word(call_node), outer);
}

} // namespace
