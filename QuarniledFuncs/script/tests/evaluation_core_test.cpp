/*
 * Small node scripts are built in RDRAM and run through the guest evaluator, then the returned
 * flags, the current node and the order of visited nodes are checked. A node's kind picks a
 * handler from a table, and the handler fills a value record and returns the next node. A whole
 * run evaluates the entries first and the main sequence after them, while entries_pass and
 * main_step drive those halves separately. Pending flags, the latent flag and the target override
 * live at fixed guest addresses, so tests store them before the call that reads them. Handlers
 * record visited nodes in log, which keeps growing until a test clears it.
 */
#include "script_test.h"

#include <algorithm>
#include <set>

namespace {

using namespace script_test;
using harness::FakeFunction;

// These kinds index the handler table, whose slots are four bytes wide: kind 3 finds its handler
// address at handler_table + 12. Scripts below list their nodes as parameter, depth, kind.
constexpr std::uint8_t statement = 1, logged = 2, action = 3, latent = 4, once = 5, end = 8;
constexpr std::uint32_t handler_table = 0x800C7238u;

// Reads argument n from the registers that follow a0, so n must stay within 0 to 3.
std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

class Evaluation : public ScriptTest {
protected:
    Evaluation() {
        // A statement reporting its parameter as flags.
        tables.handler(statement, [](std::uint8_t* r, CpuContext* c) { report(r, c, quarn::load_u32(r, a(c, 1))); });
        // A statement that notes the node it ran.
        tables.handler(logged, [this](std::uint8_t* r, CpuContext* c) {
            log.push_back(a(c, 1));
            report(r, c, 0);
        });
        // Its parameter the first time each node runs, 0 afterwards.
        tables.handler(once, [this](std::uint8_t* r, CpuContext* c) {
            log.push_back(a(c, 1));
            // insert reports true only for a node not seen before. Without that, a node whose
            // parameter is 0x08 would ask for a restart on each visit and the pass would never
            // finish.
            report(r, c, seen.insert(a(c, 1)).second ? quarn::load_u32(r, a(c, 1)) : 0);
        });
        // These two kinds go to the guest's own handlers, so the action and latent tests exercise
        // real code and replace only the functions those handlers call.
        quarn::store_u32(rdram, handler_table + 4 * action, 0x800450D4u);
        quarn::store_u32(rdram, handler_table + 4 * latent, 0x800452E0u);
    }

    // What a handler owes the evaluator: flags in the first word of the value record passed in a2,
    // 20 in the word at +12, and in v0 the next node, 8 bytes after the one passed in a1.
    static void report(std::uint8_t* r, CpuContext* c, std::uint32_t flags) {
        quarn::store_u32(r, a(c, 2), flags);
        quarn::store_u32(r, a(c, 2) + 12, 20);
        quarn::set_gpr_u32(c, reg::v0, a(c, 1) + 8);
    }

    std::uint32_t run(std::uint32_t r) { return call(func_8004585C, {.a0 = actor, .a1 = r}).v0_u32(); }
    std::uint32_t entries_pass(std::uint32_t r) { return call(func_8004562C, {.a0 = actor, .a1 = r}).v0_u32(); }
    std::uint32_t main_step(std::uint32_t r) { return call(func_8004574C, {.a0 = actor, .a1 = r}).v0_u32(); }

    std::vector<std::uint32_t> log;
    // Nodes that have already given their parameter. Tests that rebuild scripts at the same
    // addresses must clear this, or the new node counts as already run.
    std::set<std::uint32_t> seen;
};

TEST_F(Evaluation, TheDispatcherCallsTheHandlerNamedByTheTable) {
    const std::uint32_t s = script(0x80310000u, {{0x12, 0, statement}});
    constexpr std::uint32_t value = 0x80320000u;
    const harness::Result r = call(func_80045440, {.a0 = actor, .a1 = s, .a2 = value});
    EXPECT_EQ(r.v0_u32(), s + 8);
    EXPECT_EQ(word(value), 0x12u);

    // Slot 9 holds an address where no function begins, and the node at s is rewritten to kind 9,
    // so the lookup has to fail with a message naming the address.
    quarn::store_u32(rdram, handler_table + 4 * 9, 0x80000404u); // inside a function, not at its start
    script(s, {{0, 0, 9}});
    const harness::FatalError e =
        harness::expect_fatal([&] { call(func_80045440, {.a0 = actor, .a1 = s, .a2 = value}); });
    EXPECT_NE(e.message.find("Failed to find function at 0x80000404"), std::string::npos) << e.message;
}

TEST_F(Evaluation, EntryFlagsDecideHowThePassGoesOn) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t result;
        std::size_t entry_0_runs, entry_1_runs;
    } cases[] = {
        {0x01, 1, 1, 0}, // stop
        {0x08, 0, 2, 1}, // restart at entry 0 (the statement reports it once)
        {0x10, 0, 1, 1}, // next entry
        {0x00, 0, 1, 1}, // the end node reports next
        {0x02, 0, 1, 0}, // break ends the pass (a break right before the end node would read as next)
    };
    // The cases reuse the same addresses, hence the clearing of log and seen. With 0x08, entry 0
    // asks for a restart, runs again reporting 0, reaches its end node, and only then does entry 1
    // run: two visits and one.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        log.clear();
        seen.clear();
        const std::uint32_t e0 = script(0x80310000u, {{c.flags, 0, once}, {0, 0, logged}, {0, 0, end}});
        const std::uint32_t e1 = script(0x80310100u, {{0, 0, logged}, {0, 0, end}});
        const std::uint32_t r = runner(0x80330000u, behaviour(0x80340000u, {e0, e1}, 0), false);
        // Set beforehand so that the clearing done by a restart can be observed.
        quarn::store_u8(rdram, latent_flag, 1);
        EXPECT_EQ(entries_pass(r), c.result);
        EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), e0)), c.entry_0_runs);
        EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), e1)), c.entry_1_runs);
        EXPECT_EQ(byte(0x800C7231u), 0u);
        if (c.flags == 0x08) {
            EXPECT_EQ(byte(latent_flag), 0u) << "a restart clears the latent flag";
        }
    }
}

TEST_F(Evaluation, WithoutEntriesOnlyTheMainSequenceRuns) {
    const std::uint32_t main = script(0x80310000u, {{0, 0, logged}, {0, 0, logged}, {0, 0, end}});
    const std::uint32_t r = runner(0x80330000u, behaviour(0x80340000u, {}, main), false);
    EXPECT_EQ(run(r), 0u);
    EXPECT_EQ(log, (std::vector<std::uint32_t>{main, main + 8}));
    EXPECT_EQ(word(r + 4), main + 16) << "the main sequence rests on its end node";
    // This byte is 0 after an entries pass and 1 here, once the main sequence has run.
    EXPECT_EQ(byte(0x800C7231u), 1u);

    // A main sequence at its end node starts again at its first node in the same step.
    log.clear();
    EXPECT_EQ(main_step(r), 0x10u);
    EXPECT_EQ(log, (std::vector<std::uint32_t>{main, main + 8}));

    const std::uint32_t none = runner(0x80350000u, behaviour(0x80360000u, {}, 0), false);
    EXPECT_EQ(main_step(none), 0x10u) << "no main sequence: nothing is evaluated";
}

TEST_F(Evaluation, ARestartFromTheMainSequenceRepeatsTheWholeRun) {
    const std::uint32_t entry = script(0x80310100u, {{0, 0, logged}, {0, 0, end}});
    // The first node reports 0x08 once. The run then begins again with the entry, and on the
    // second visit the node reports 0, which lets the node after it run.
    const std::uint32_t main = script(0x80310000u, {{0x08, 0, once}, {0, 0, logged}, {0, 0, end}});
    const std::uint32_t r = runner(0x80330000u, behaviour(0x80340000u, {entry}, main), false);
    run(r);
    EXPECT_EQ(std::count(log.begin(), log.end(), entry), 2);
    // The restart left the current node where it was: the second run starts at the first node.
    EXPECT_EQ(log, (std::vector<std::uint32_t>{entry, main, entry, main, main + 8}));
}

TEST_F(Evaluation, ThePendingFilterPassesOnceThenRidesOnTheNextStatement) {
    // A pending value of 0x20 means nothing is posted. While pass is 1 the statement's flags go
    // through untouched and only pass drops to 0; the following call uses the posted flags, then
    // restores 0x20 and 1. For flags 0x0B with 0x01 pending, stop and break are removed, leaving
    // 0x08, and the posted 0x01 is added, giving 0x09.
    struct Case {
        std::uint8_t pending, pass;
        std::uint32_t flags;
        std::uint8_t next_depth;
        std::uint32_t expect;
        std::uint8_t expect_pending, expect_pass;
    } cases[] = {
        {0x20, 0, 0x03, 1, 0x03, 0x20, 0}, // nothing pending
        {0x02, 1, 0x00, 1, 0x00, 0x02, 0}, // the posting statement passes once
        {0x02, 0, 0x00, 1, 0x02, 0x20, 1}, // the next one carries the posted flags
        {0x01, 0, 0x04, 1, 0x04, 0x20, 1}, // release with the next node at the same depth is kept
        {0x01, 0, 0x04, 2, 0x05, 0x20, 1}, // otherwise the pending flags join the kept bits
        {0x01, 0, 0x0B, 1, 0x09, 0x20, 1}, // stop and break of the statement are dropped
    };
    constexpr std::uint32_t value = 0x80320000u, next = 0x80320100u;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pending " << int{c.pending} << " flags " << c.flags);
        quarn::store_u8(rdram, pending_flags, c.pending);
        quarn::store_u8(rdram, pass_once, c.pass);
        quarn::store_u32(rdram, value, c.flags);
        // The byte at +6 is the node's depth, compared with the depth passed in a2, which is 1
        // here. It decides between the two release cases, 0x04 and 0x05.
        quarn::store_u8(rdram, next + 6, c.next_depth);
        EXPECT_EQ(call(func_80045484, {.a0 = value, .a1 = next, .a2 = 1}).v0_u32(), c.expect);
        EXPECT_EQ(byte(pending_flags), c.expect_pending);
        EXPECT_EQ(byte(pass_once), c.expect_pass);
    }
}

TEST_F(Evaluation, APostedFlagIsAttachedToTheNextStatement) {
    // The first statement posts a break, as the flag-posting action does; the one after it ends the sequence.
    tables.handler(6, [](std::uint8_t* r, CpuContext* c) {
        quarn::store_u8(r, pending_flags, 0x02);
        // Lets the posting statement's own result through, so the break falls on the statement
        // after it.
        quarn::store_u8(r, pass_once, 1);
        report(r, c, 0);
    });
    const std::uint32_t s = script(0x80310000u, {{0, 0, 6}, {0, 0, logged}, {0, 0, logged}, {0, 0, end}});
    constexpr std::uint32_t value = 0x80320000u;
    const std::uint32_t r = runner(0x80330000u, behaviour(0x80340000u, {}, s), false);
    // The sequence is entered directly instead of through run, so the test stores the current
    // runner itself.
    quarn::store_u32(rdram, current_runner, r);
    // The node at s passes with flags 0. The node at s + 8 runs and receives the posted 0x02,
    // which ends the sequence with s + 16 as the next node, so the third statement stays out of
    // the log.
    const std::uint32_t next = call(func_80045528, {.a0 = actor, .a1 = s, .a2 = value}).v0_u32();
    EXPECT_EQ(word(value), 0x02u);
    EXPECT_EQ(word(value + 12), 20u);
    EXPECT_EQ(next, s + 16);
    EXPECT_EQ(log, (std::vector<std::uint32_t>{s + 8}));
}

TEST_F(Evaluation, ALatentStatementRunsOverSeveralRuns) {
    // main: latent (body of two deeper nodes), then a logged node at the latent's depth.
    const std::uint32_t main =
        script(0x80310000u, {{0, 0, latent}, {0, 1, logged}, {0, 1, logged}, {0, 0, logged}, {0, 0, end}});
    // Node 3, the first one back at the latent statement's depth.
    const std::uint32_t after = main + 24;
    // One answer for each of the three runs: break, break, release. A fourth poll would make at()
    // throw.
    std::vector<std::uint32_t> polls = {0x02, 0x02, 0x04};
    std::size_t poll_index = 0;
    auto [start, poll] = tables.latent(
        0, [after](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, after); },
        [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x100 | polls.at(poll_index++)); });
    const std::uint32_t r = runner(0x80330000u, behaviour(0x80340000u, {}, main), true);
    // The work block starts 24 bytes into the runner. Its word at +0x48 names the latent node and
    // its byte at +0x4C is 1 while the statement is active.
    const std::uint32_t block = r + 24;

    // Run 1: the statement starts on the work block and breaks the sequence.
    EXPECT_EQ(run(r), 1u);
    EXPECT_EQ(start->call_count(), 1u);
    // The start function receives the address just past the latent node, not the node itself.
    EXPECT_EQ(u32(start->calls()[0].a1), main + 8);
    EXPECT_EQ(byte(block + 0x4C), 1u);
    EXPECT_EQ(word(block + 0x48), main);
    EXPECT_EQ(word(r + 4), main) << "a break keeps the current node";
    EXPECT_TRUE(log.empty());

    // Run 2: resumed at the latent node, its skip count found and stored.
    EXPECT_EQ(run(r), 1u);
    EXPECT_EQ(start->call_count(), 1u);
    // The count is in nodes: from main to main + 24 is 24 / 8 = 3. It is kept in the halfword at
    // +4 of the latent node itself.
    EXPECT_EQ(quarn::load_u16(rdram, main + 4), 3u);
    EXPECT_TRUE(log.empty());

    // Run 3: the stored count is used (a changed body depth does not move the end) and 0x04 cancels.
    quarn::store_u8(rdram, main + 16 + 6, 0);
    EXPECT_EQ(run(r), 1u);
    EXPECT_EQ(poll->call_count(), 3u);
    EXPECT_EQ(byte(block + 0x4C), 0u) << "the release cancelled the block";
    EXPECT_EQ(log, (std::vector<std::uint32_t>{after}));
}

TEST_F(Evaluation, AStoppingEntryRewindsTheMainSequenceToItsLatentStatement) {
    std::uint32_t entry_flags = 0;
    // entry_flags is captured by reference, so the second run can change what the entry reports
    // without rebuilding the script.
    tables.handler(7, [&](std::uint8_t* r, CpuContext* c) { report(r, c, entry_flags); });
    const std::uint32_t entry = script(0x80310100u, {{0, 0, 7}, {0, 0, end}});
    const std::uint32_t main = script(0x80310000u, {{0, 0, logged}, {0, 0, latent}, {0, 1, logged}, {0, 0, end}});
    tables.latent(
        0, [main](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, main + 16); },
        [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x02); });
    const std::uint32_t r = runner(0x80330000u, behaviour(0x80340000u, {entry}, main), true);
    run(r);
    EXPECT_EQ(word(r + 4), main + 8);
    // Without this move the current node would still be main + 8 from the first run, and the check
    // after the stop would prove nothing.
    quarn::store_u32(rdram, r + 4, main + 24); // as if the sequence had moved on meanwhile

    entry_flags = 0x01;
    EXPECT_EQ(run(r), 0u);
    EXPECT_EQ(word(r + 4), main + 8) << "back at the latent statement";
    EXPECT_EQ(byte(r + 24 + 0x4C), 0u) << "and its block stopped";
}

TEST_F(Evaluation, ALatentStatementWithoutWorkBlockIsScriptError24) {
    const std::uint32_t main = script(0x80310000u, {{0, 0, latent}, {0, 0, end}});
    tables.latent(0, {}, {});
    // The false argument gives a runner without a work block, leaving the latent statement nowhere
    // to record its node and active byte.
    const std::uint32_t r = runner(0x80330000u, behaviour(0x80340000u, {}, main), false);
    const harness::EngineStop stop = harness::expect_stop([&] { run(r); });
    EXPECT_EQ(stop.code, 24u);
    EXPECT_EQ(stop.threshold, 66u);
    EXPECT_EQ(stop.module, module);
    EXPECT_EQ(stop.key, 0u);
}

TEST_F(Evaluation, ActionStatementsReportTheirStatusWithoutRelease) {
    std::uint32_t status = 0;
    FakeFunction& act = tables.action(5, [&](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t operands = a(c, 1);
        // 0xFFFF is this test's own marker for an action that reports no status at all.
        if (status != 0xFFFF) {
            quarn::set_gpr_u32(c, reg::a0, status);
            func_800450BC(r, c);
        }
        // v0 is set last because the nested guest call shares this register context and may
        // overwrite it.
        quarn::set_gpr_u32(c, reg::v0, operands + 8);
    });
    const std::uint32_t s = script(0x80310000u, {{5, 0, action}, {0, 1, logged}, {0, 0, end}});
    constexpr std::uint32_t value = 0x80320000u;
    struct Case {
        // Only the release bit 0x04 is masked out: 0x0F becomes 0x0B, and 0x04 alone becomes 0. In
        // the last row nothing is reported, so a stale 0xFF would show up as nonzero flags.
        std::uint32_t status, flags;
    } cases[] = {{0x01, 0x01}, {0x0B, 0x0B}, {0x04, 0x00}, {0x0F, 0x0B}, {0xFFFF, 0x00}};
    for (const Case& c : cases) {
        status = c.status;
        quarn::store_u8(rdram, 0x800C72DCu, 0xFF); // the statement clears the status before the call
        EXPECT_EQ(call(func_800450D4, {.a0 = actor, .a1 = s, .a2 = value}).v0_u32(), s + 16);
        EXPECT_EQ(word(value), c.flags) << "status " << c.status;
        EXPECT_EQ(word(value + 12), 20u);
    }
    EXPECT_EQ(u32(act.calls()[0].a0), actor);
    EXPECT_EQ(u32(act.calls()[0].a1), s + 8);
}

TEST_F(Evaluation, TheTargetOverrideIsTakenByTheNextConsumingStatement) {
    constexpr std::uint32_t out = 0x80320000u;
    quarn::store_u32(rdram, target_override, other_actor);
    call(func_800562FC, {.a0 = actor, .a1 = actor});
    EXPECT_EQ(word(target_override), 0u) << "naming the current actor clears the override";

    // Two actions: index 1 does not consume the override, index 2 does; each reads its own
    // consume byte through the table reader with its own number.
    std::vector<std::uint32_t> targets;
    auto target_action = [&](std::uint8_t* r, CpuContext* c) {
        // Both arguments are copied first, since the nested calls below reuse a0 to a2.
        const std::uint32_t self = a(c, 0), operands = a(c, 1);
        // The operands begin 8 bytes after the statement node, so stepping back reaches its first
        // word, the action number.
        const std::uint32_t index = quarn::load_u32(r, operands - 8);
        quarn::set_gpr_u32(c, reg::a0, index);
        func_8004C9A0(r, c);
        const std::uint32_t consume = quarn::gpr_u32(c, reg::v0);
        quarn::set_gpr_u32(c, reg::a0, consume);
        quarn::set_gpr_u32(c, reg::a1, self);
        quarn::set_gpr_u32(c, reg::a2, out);
        func_80056320(r, c);
        targets.push_back(quarn::load_u32(r, out));
        quarn::set_gpr_u32(c, reg::v0, operands);
    };
    // The last argument is the consume byte that func_8004C9A0 returns for that action number.
    tables.action(1, target_action, 0);
    tables.action(2, target_action, 1);
    const std::uint32_t keep = script(0x80310000u, {{1, 0, action}, {0, 0, end}});
    const std::uint32_t take = script(0x80310100u, {{2, 0, action}, {0, 0, end}});
    constexpr std::uint32_t value = 0x80320100u;

    call(func_800562FC, {.a0 = actor, .a1 = other_actor});
    call(func_800450D4, {.a0 = actor, .a1 = keep, .a2 = value});
    EXPECT_EQ(word(target_override), other_actor) << "a statement that does not consume leaves it pending";
    call(func_800450D4, {.a0 = actor, .a1 = take, .a2 = value});
    // The second run separates using the override from keeping it: the first run gets other_actor
    // and zeroes the word, so this one falls back to actor.
    call(func_800450D4, {.a0 = actor, .a1 = take, .a2 = value});
    // The non-consuming statement acts on the current actor rather than on an unwritten word.
    EXPECT_EQ(targets, (std::vector<std::uint32_t>{actor, other_actor, actor}));
    EXPECT_EQ(word(target_override), 0u);
}

TEST_F(Evaluation, NodeWalkersStopAtTheirDepthOrTheEndNode) {
    // depths: 0 1 2 2 1 0 end
    const std::uint32_t s = script(
        0x80310000u,
        {{0, 0, logged}, {0, 1, logged}, {0, 2, logged}, {0, 2, logged}, {0, 1, logged}, {0, 0, logged}, {0, 0, end}});
    auto at = [s](std::uint32_t i) { return s + 8 * i; };
    // The first walker finds the next node shallower than its start: 2 goes to 4. The second also
    // accepts equal depth: 2 goes to 3. The third fits a start just past a statement, measured
    // against the depth of the node before it: from 2 that depth is 1, giving 4, and from 3 it is
    // 2, so node 3 itself qualifies.
    struct Case {
        GameFunction walker;
        std::uint32_t from, to;
    } cases[] = {
        {func_80045150, 2, 4}, {func_80045150, 1, 5}, {func_80045150, 0, 6}, {func_800451E4, 1, 4},
        {func_800451E4, 2, 3}, {func_800451E4, 5, 6}, {func_8004519C, 1, 5}, {func_8004519C, 2, 4},
        {func_8004519C, 3, 3}, {func_8004519C, 5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.walker, {.a0 = at(c.from)}).v0_u32(), at(c.to)) << "from node " << c.from;
    }
    // Compares the node's depth with the low byte of a1: 0x102 matches depth 2, and 1 does not.
    EXPECT_EQ(call(func_80045470, {.a0 = at(2), .a1 = 0x102}).v0_u32(), 1u);
    EXPECT_EQ(call(func_80045470, {.a0 = at(2), .a1 = 1}).v0_u32(), 0u);
}

TEST_F(Evaluation, TheScriptMindRunsItsRunnersAndMarksWhichOne) {
    constexpr std::uint32_t data = 0x80370000u, script_record = 0x80370100u, mind = 0x80370200u;
    // The mind is reached through three links: actor + 4, then data + 0x0C, then the first word of
    // the script record. The first runner hangs at mind + 4.
    quarn::store_u32(rdram, actor + 4, data);
    quarn::store_u32(rdram, data + 0x0C, script_record);
    quarn::store_u32(rdram, script_record, mind);
    const std::uint32_t main = script(0x80310000u, {{0, 0, logged}, {0, 0, end}});
    quarn::store_u32(rdram, mind + 4, runner(0x80330000u, behaviour(0x80340000u, {}, main), false));
    EXPECT_EQ(call(func_80043674, {.a0 = actor}).v0_u32(), 0u);
    // The byte at +0x10 tells which runner was last chosen, 1 for the first and 0 for the second,
    // and it changes even when there is no second runner to run.
    EXPECT_EQ(byte(mind + 0x10), 1u);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(call(func_800436B8, {.a0 = actor}).v0_u32(), 0u) << "no second runner";
    EXPECT_EQ(byte(mind + 0x10), 0u);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Evaluation, AFailedAllocationBecomesScriptError12) {
    FakeFunction recorded(0x800829BCu);
    // A nonzero result from this function is what turns into the stop; with 0, at the end of the
    // test, the call simply returns.
    recorded.returns(35);
    const harness::EngineStop stop = harness::expect_stop([&] { call(func_80045964); });
    EXPECT_EQ(stop.code, 12u);
    EXPECT_EQ(stop.module, module);
    EXPECT_EQ(stops.cleared_keys(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(u32(recorded.calls()[0].a0), byte(0x800C9540u));

    recorded.returns(0);
    call(func_80045964);
}

TEST_F(Evaluation, ScriptErrorsCarryTheirExtraWordOnTheStack) {
    // The code comes from the low bits of a0: 0x10027 loses its upper half, and 0x27 is 39. The
    // word in a1 arrives as the stop's message.
    const harness::EngineStop stop = harness::expect_stop([&] { call(func_80045920, {.a0 = 0x10027, .a1 = 0xABCD}); });
    EXPECT_EQ(stop.code, 39u);
    EXPECT_EQ(stop.threshold, 66u);
    EXPECT_EQ(stop.message, 0xABCDu);
}

} // namespace
