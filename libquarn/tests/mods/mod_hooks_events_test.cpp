/*
 * Checks how hook slots and events call their callbacks and what registers each callback and the
 * caller see. The callbacks append what they saw to the global g_seen and then spoil registers on
 * purpose, so a leak from one callback to the next, or back to the caller, shows up in the
 * comparison. A test installs a HookTables, runs a slot or event by index, then checks the order
 * of calls and the context. The last part covers indexes beyond the tables, once with the fatal
 * exit turned into an exception and once in a real child process.
 */
#include "mod_hooks_events.h"

#include "harness/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quarn::mods::HookTables;

// What the callbacks saw, in call order.
struct Seen {
    std::string who;
    std::uint64_t a0;
    std::uint64_t v0;
    std::uint64_t s0;
};
// Global because the callbacks are plain functions and cannot capture anything. The fixture
// empties it before each test.
std::vector<Seen> g_seen;

void record(const char* who, CpuContext* ctx) {
    // Callbacks call this before they change anything, so the entry holds the registers as they
    // were handed over.
    g_seen.push_back({who, ctx->gpr[reg::a0], ctx->gpr[reg::v0], ctx->gpr[reg::s0]});
}

// Each callback clobbers registers the next one must not see.
void first(std::uint8_t*, CpuContext* ctx) {
    record("first", ctx);
    ctx->gpr[reg::a0] = 99;
    ctx->gpr[reg::s0] = 0xDEAD;
    // The changes reach beyond the argument registers: stack pointer, a float register and hi, so
    // a restore limited to a few registers would be noticed.
    ctx->gpr[reg::sp] = 0;
    ctx->fpr[20].u64 = 0x1234;
    ctx->hi = 7;
}
void second(std::uint8_t*, CpuContext* ctx) {
    record("second", ctx);
    ctx->gpr[reg::v0] = 55;
    ctx->fr_mode = 1;
}
void third(std::uint8_t*, CpuContext* ctx) { record("third", ctx); }

// Runs hook slot 1 from inside a callback: frames nest.
void nests(std::uint8_t* rdram, CpuContext* ctx) {
    record("nests", ctx);
    ctx->gpr[reg::a0] = 1000;
    // a0 is 1000 by now, so callbacks of the inner hook must see 1000 and not the value of the
    // outer caller.
    quarn::mods::run_hook(rdram, ctx, 1);
    record("after nested", ctx);
}

struct HookTablesTest : ::testing::Test {
    HookTablesTest() { g_seen.clear(); }
    // The tables are global, so they are emptied even when a test ends early at an ASSERT.
    ~HookTablesTest() override { quarn::mods::clear_hook_tables(); }

    static void install_entry_hooks(std::vector<std::vector<GameFunction>> slots) {
        HookTables t;
        // The size has to be taken before the next line moves the slots away.
        t.slot_is_return_hook.assign(slots.size(), false);
        t.hook_slots = std::move(slots);
        quarn::mods::install_hook_tables(std::move(t));
    }

    static std::vector<std::string> callers() {
        std::vector<std::string> out;
        for (const Seen& s : g_seen) out.push_back(s.who);
        return out;
    }

    // Gives registers distinct values, for example 0x104 in gpr[4], so a mix-up of two registers
    // is visible. Register 0 is left out because it is always zero on MIPS.
    CpuContext trigger_time_context() {
        CpuContext c;
        for (int i = 1; i < 32; ++i) c.gpr[i] = 0x100 + i;
        for (int i = 0; i < 32; ++i) c.fpr[i].u64 = 0x200 + i;
        c.hi = 1;
        c.lo = 2;
        c.cop0_status = quarn::status_fr_bit;
        return c;
    }

    static void expect_same(const CpuContext& a, const CpuContext& b) {
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(a.gpr[i], b.gpr[i]) << "gpr " << i;
            // Floats are compared as raw 64-bit patterns, so any bit counts and NaN patterns
            // compare normally.
            EXPECT_EQ(a.fpr[i].u64, b.fpr[i].u64) << "fpr " << i;
        }
        EXPECT_EQ(a.hi, b.hi);
        EXPECT_EQ(a.lo, b.lo);
        EXPECT_EQ(a.cop0_status, b.cop0_status);
        EXPECT_EQ(a.fr_mode, b.fr_mode);
    }

    std::uint8_t* rdram = nullptr; // the callbacks here touch no memory
};

// Slot 1 holds the three callbacks and slot 0 is empty, so the index must pick the right slot.
TEST_F(HookTablesTest, EveryCallbackOfASlotSeesTheCallersContextAndTheCallerGetsItBack) {
    install_entry_hooks({{}, {first, second, third}});
    CpuContext ctx = trigger_time_context();
    const CpuContext before = ctx;
    quarn::mods::run_hook(rdram, &ctx, 1);

    EXPECT_EQ(callers(), (std::vector<std::string>{"first", "second", "third"}));
    for (const Seen& s : g_seen) {
        EXPECT_EQ(s.a0, before.gpr[reg::a0]) << s.who;
        EXPECT_EQ(s.s0, before.gpr[reg::s0]) << s.who;
        EXPECT_EQ(s.v0, before.gpr[reg::v0]) << s.who;
    }
    expect_same(ctx, before);
    // The context holds a pointer to its own float registers. Copying a saved context back byte
    // for byte could leave it pointing into the saved copy.
    EXPECT_EQ(ctx.odd_float_base, ctx.odd_float_position()) << "the restored context points into itself";

    // An empty slot calls nothing and leaves the context alone.
    quarn::mods::run_hook(rdram, &ctx, 0);
    EXPECT_EQ(g_seen.size(), 3u);
    expect_same(ctx, before);
}

// Slot 0 runs "nests", which runs all of slot 1 before it goes on, and then "third". Each level
// must restore its own caller's registers.
TEST_F(HookTablesTest, AHookRunFromACallbackRestoresItsOwnCallersContext) {
    install_entry_hooks({{nests, third}, {first, second}});
    CpuContext ctx = trigger_time_context();
    const CpuContext before = ctx;
    quarn::mods::run_hook(rdram, &ctx, 0);

    // ASSERT, because the lines below index into g_seen and need five entries.
    ASSERT_EQ(callers(), (std::vector<std::string>{"nests", "first", "second", "after nested", "third"}));
    EXPECT_EQ(g_seen[1].a0, 1000u) << "the nested hook sees the callback's registers";
    EXPECT_EQ(g_seen[2].a0, 1000u);
    EXPECT_EQ(g_seen[3].a0, 1000u) << "the nested hook restores the callback's registers";
    // "third" belongs to the outer slot, so it sees the original a0 and not the 1000 set by the
    // callback before it.
    EXPECT_EQ(g_seen[4].a0, before.gpr[reg::a0]);
    expect_same(ctx, before);
}

TEST_F(HookTablesTest, EventsReachTheirCallbacksInTableOrderWithTheTriggerTimeRegisters) {
    HookTables t;
    // Event 2 lists its callbacks in another order than the first test does, so the order must
    // come from the table. Event 1 has none and must call nothing.
    t.event_callbacks = {{third}, {}, {second, first, third}};
    quarn::mods::install_hook_tables(std::move(t));

    CpuContext ctx = trigger_time_context();
    const CpuContext before = ctx;
    quarn_trigger_event(rdram, &ctx, 2);
    EXPECT_EQ(callers(), (std::vector<std::string>{"second", "first", "third"}));
    for (const Seen& s : g_seen) {
        EXPECT_EQ(s.a0, before.gpr[reg::a0]) << s.who;
        EXPECT_EQ(s.v0, before.gpr[reg::v0]) << s.who;
    }
    expect_same(ctx, before);

    quarn_trigger_event(rdram, &ctx, 1);
    EXPECT_EQ(g_seen.size(), 3u);
}

// After clearing, even index 0 is out of range and must end as a fatal error, with the old
// callback not called.
TEST_F(HookTablesTest, ClearedTablesHoldNoSlotOrEvent) {
    HookTables t;
    t.hook_slots = {{first}};
    t.slot_is_return_hook = {true};
    t.event_callbacks = {{first}};
    quarn::mods::install_hook_tables(std::move(t));
    quarn::mods::clear_hook_tables();
    CpuContext ctx;
    // Turns the fatal exit into a FatalError exception as long as it is in scope; otherwise the
    // test process would end here.
    harness::ThrowOnFatal guard;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(quarn::mods::run_hook(rdram, &ctx, 0), harness::FatalError);
    EXPECT_THROW(quarn_trigger_event(rdram, &ctx, 0), harness::FatalError);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(g_seen.empty());
}

// One call with an index beyond its table. "line" is expected on standard output, "report" on
// standard error.
struct OutOfBounds {
    const char* name;
    void (*call)(CpuContext*);
    const char* line;
    const char* report;
};

// Index 2 of 2 slots and index 3 of 3 events are the first invalid ones. 0x100000000 would become
// the valid slot 0 if cut to 32 bits, so it must be compared and printed in full as 4294967296.
const OutOfBounds out_of_bounds_cases[] = {
    {"hook slot", [](CpuContext* c) { quarn::mods::run_hook(nullptr, c, 2); },
     "Hook slot 2 triggered, but only 2 hook slots have been registered!\n",
     "Encountered an error with loaded mods: hook slot out of bounds\n"},
    {"huge hook slot", [](CpuContext* c) { quarn::mods::run_hook(nullptr, c, 0x100000000ull); },
     "Hook slot 4294967296 triggered, but only 2 hook slots have been registered!\n",
     "Encountered an error with loaded mods: hook slot out of bounds\n"},
    {"event", [](CpuContext* c) { quarn_trigger_event(nullptr, c, 3); },
     "Event 3 triggered, but only 3 events have been registered!\n",
     "Encountered an error with loaded mods: event index out of bounds\n"},
};

// The two tables differ in size, so a check against the wrong one would show in the printed count.
void install_two_slots_three_events() {
    HookTables t;
    t.hook_slots = {{first}, {second}};
    t.slot_is_return_hook = {false, true};
    t.event_callbacks = {{first}, {second}, {third}};
    quarn::mods::install_hook_tables(std::move(t));
}

TEST_F(HookTablesTest, AnIndexPastTheTableStopsWithTheModErrorAndCallsNothing) {
    install_two_slots_three_events();
    for (const OutOfBounds& c : out_of_bounds_cases) {
        SCOPED_TRACE(c.name);
        CpuContext ctx;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Starts with a status and an exit kind that the checks below reject, so a call that
        // returns without a fatal error fails the test.
        harness::FatalError e{kalvane::FatalStream::standard_error, kalvane::ExitKind::normal, 0, ""};
        try {
            // The guard lives only inside the try block, so fatal errors are turned into
            // exceptions for this call alone.
            harness::ThrowOnFatal guard;
            c.call(&ctx);
        } catch (const harness::FatalError& error) {
            e = error;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(err, c.report);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.kind, kalvane::ExitKind::quick);
        EXPECT_TRUE(g_seen.empty());
    }
}

using HookTablesDeathTest = HookTablesTest;

// The same cases without ThrowOnFatal, so the process really ends and its exit code can be
// checked.
TEST_F(HookTablesDeathTest, AnIndexPastTheTableEndsTheProcess) {
    // In this style the child process starts the test program anew instead of continuing from a
    // fork. The tables are therefore installed inside the statement that runs in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const OutOfBounds& c : out_of_bounds_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                install_two_slots_three_events();
                CpuContext ctx;
                c.call(&ctx);
            },
            ::testing::ExitedWithCode(1), std::string(c.report).substr(0, std::string(c.report).size() - 1));
    }
}

} // namespace
