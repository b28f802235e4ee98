/*
 * Compiles short hand-encoded MIPS functions into host code, runs them on a CPU context and checks
 * the registers and a shared log that host callbacks append to. Words or a small mod go through
 * compile to an output, run calls the generated function with ctx, and recorded() then shows which
 * callbacks were reached and in what order. Two parameterised suites call the generator's steps
 * directly instead and look at what finish() returns. Calls to imports and base-game functions
 * need one more step between compile and run: their slots in the output must be filled.
 */
#include "support/live_fixture.h"
#include "support/mips.h"

#include <fstream>

namespace N64Quarn {
namespace {

namespace m = test::mips;
using test::recorded;
constexpr std::uint32_t base = 0x80000000u;
constexpr std::uint32_t v0 = 2, v1 = 3, a0 = 4, a1 = 5, t9 = 25, ra = 31;

using LiveControl = test::LiveTest;
using Recorded = std::vector<std::string>;

TEST_F(LiveControl, GeneratedFunctionRunsOnTheContext) {
    // The addition sits in the delay slot of jr, so 42 (37 + 5) shows that the slot runs before
    // the function returns.
    const LiveGeneratorOutput out = compile_words({m::jr(ra), m::addiu(v0, a0, 5)});
    ctx.gpr[a0] = 37;
    run(out);
    EXPECT_EQ(ctx.gpr[v0], 42u);
    EXPECT_GT(out.code_size, 0u);
}

TEST_F(LiveControl, LoopsWithGotosForwardAndBack) {
    const LiveGeneratorOutput out = compile_words({
        m::addiu(v0, 0, 0),                // 00
        m::beq(a0, 0, base + 4, base + 0x18), // 04: exit when a0 is 0
        m::nop,                            // 08
        m::addiu(v0, v0, 3),               // 0C
        m::j(base + 4),                    // 10
        m::addiu(a0, a0, 0xFFFF),          // 14: delay slot, runs with the jump
        m::jr(ra),                         // 18
        m::nop,
    });
    // Four passes add 3 each, giving 12. The decrement is in the slot of the backward jump (0xFFFF
    // is -1 as a signed immediate), so a0 is already 0 when the fourth jump arrives at the exit
    // test.
    ctx.gpr[a0] = 4;
    run(out);
    EXPECT_EQ(ctx.gpr[v0], 12u);
    EXPECT_EQ(ctx.gpr[a0], 0u);
}

TEST_F(LiveControl, BranchLikelySkipsItsDelaySlotWhenNotTaken) {
    // The target at 0xC is the jr, past the v1 addition, so v0 counts runs of the slot and v1 runs
    // of the fall-through.
    const LiveGeneratorOutput out = compile_words({
        m::beql(a0, 0, base, base + 0xC), m::addiu(v0, v0, 1), m::addiu(v1, v1, 1), m::jr(ra), m::nop,
    });
    ctx.gpr[a0] = 1; // not taken: neither the delay slot nor... the fall-through runs v1
    run(out);
    EXPECT_EQ(ctx.gpr[v0], 0u);
    EXPECT_EQ(ctx.gpr[v1], 1u);
    ctx.gpr[a0] = 0; // taken: the delay slot runs, then the target skips v1
    ctx.gpr[v1] = 0;
    run(out);
    EXPECT_EQ(ctx.gpr[v0], 1u);
    EXPECT_EQ(ctx.gpr[v1], 0u);
}

TEST_F(LiveControl, CallsRunTheirDelaySlotOnce) {
    test::TestMod mod;
    // The jal slot raises a0 from 1 to 2 before the callee adds 100. A slot that ran twice would
    // give 103, and one that ran after the callee 101. The caller's last slot adds 0, which keeps
    // the callee's v0.
    mod.section(base, 0, {m::jal(base + 0x100), m::addiu(a0, a0, 1), m::jr(ra), m::addiu(v0, v0, 0)}, 0x200);
    test::put_words(mod.binary, 0x100, {m::jr(ra), m::addiu(v0, a0, 100)});
    mod.function(0, 0, 16, "caller");
    mod.function(0, 0x100, 8, "callee");
    const LiveGeneratorOutput out = compile(mod.build());
    ctx.gpr[a0] = 1;
    run(out);
    EXPECT_EQ(ctx.gpr[a0], 2u);
    EXPECT_EQ(ctx.gpr[v0], 102u);
}

// --- Output not good ---------------------------------------------------------------------------

struct GeneratorCase {
    // Also becomes the test's name, so it must be unique within its table and use only letters,
    // digits and underscores.
    const char* name;
    void (*emit)(LiveGenerator& g, const Context& ctx);
};

const InstructionContext no_fields{};
const BranchOpRow* beq_row() { return find_branch_op(InstrId::beq); }

// The emit functions return nothing, so a broken rule has to surface later, in the output of
// finish().
const GeneratorCase not_good_cases[] = {
    {"goto_never_placed",
     [](LiveGenerator& g, const Context& c) {
         g.gen_function_start("f", 0);
         g.gen_goto("L_80000010");
         g.gen_return(c, 0);
         g.gen_function_end();
     }},
    {"jump_table_label_never_placed",
     [](LiveGenerator& g, const Context& c) {
         JumpTable t;
         t.vram = base + 0x100;
         t.entries = {base + 4};
         g.gen_function_start("f", 0);
         g.gen_switch_open(c, t, 2);
         g.gen_function_end();
     }},
    {"nested_branch",
     [](LiveGenerator& g, const Context& c) {
         g.gen_function_start("f", 0);
         g.gen_branch_open(*beq_row(), no_fields);
         // Opens and closes balance here; what is wrong is the second open arriving before the
         // first close.
         g.gen_branch_open(*beq_row(), no_fields);
         g.gen_branch_close();
         g.gen_branch_close();
         g.gen_return(c, 0);
         g.gen_function_end();
     }},
    {"close_without_open",
     [](LiveGenerator& g, const Context& c) {
         g.gen_function_start("f", 0);
         g.gen_branch_close();
         g.gen_return(c, 0);
         g.gen_function_end();
     }},
    {"call_of_a_function_never_started",
     [](LiveGenerator& g, const Context& c) {
         g.gen_function_start("f", 0);
         // Index 1 is within the generator's two functions, but nothing starts it, so the call has
         // no code to reach.
         g.gen_call_function(c, 1);
         g.gen_return(c, 0);
         g.gen_function_end();
     }},
    {"start_index_out_of_range",
     [](LiveGenerator& g, const Context& c) {
         g.gen_function_start("f", 7);
         g.gen_return(c, 7);
         g.gen_function_end();
     }},
    {"static_function_by_name",
     [](LiveGenerator& g, const Context& c) {
         g.gen_function_start("f", 0);
         g.gen_call_named_function("static_0_80000040");
         g.gen_return(c, 0);
         g.gen_function_end();
     }},
    {"reserved_operand_kind",
     [](LiveGenerator& g, const Context& c) {
         const UnaryOpRow row{UnaryOpKind::copy, OperandKind::fpr_fd_reserved, OperandKind::gpr_rs, false, false};
         g.gen_function_start("f", 0);
         g.gen_unary_op(row, no_fields);
         g.gen_return(c, 0);
         g.gen_function_end();
     }},
};

class NotGood : public test::LiveTest, public ::testing::WithParamInterface<GeneratorCase> {};

TEST_P(NotGood, OutputHoldsNoCode) {
    // One section spanning 0x80000000 to 0x800001FF, so addresses used by the cases, such as the
    // table at base + 0x100, fall inside it.
    Context c;
    c.sections.resize(1);
    c.sections[0].vram = base;
    c.sections[0].byte_size = 0x200;
    LiveGenerator g(2, inputs);
    GetParam().emit(g, c);
    const LiveGeneratorOutput out = g.finish();
    EXPECT_FALSE(out.good);
    // A refused translation must hand out nothing callable or linkable, so that a caller who
    // overlooks good finds no half-built code or slots.
    EXPECT_EQ(out.code, nullptr);
    EXPECT_EQ(out.code_size, 0u);
    EXPECT_TRUE(out.functions.empty());
    EXPECT_TRUE(out.reference_symbol_jumps.empty());
    EXPECT_TRUE(out.import_jumps.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NotGood, ::testing::ValuesIn(not_good_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every lowering that calls a host routine: the same call is good with the routine and fails the
// translation without it.
struct MissingRoutineCase {
    const char* name;
    void (*clear)(LiveGeneratorInputs& inputs);
    void (*emit)(LiveGenerator& g);
};

const MissingRoutineCase missing_routine_cases[] = {
    {"lookup", [](LiveGeneratorInputs& i) { i.get_function = nullptr; },
     [](LiveGenerator& g) { g.gen_call_by_lookup(base + 0x40); }},
    {"register_call", [](LiveGeneratorInputs& i) { i.get_function = nullptr; },
     [](LiveGenerator& g) { g.gen_call_by_register(25); }},
    {"break", [](LiveGeneratorInputs& i) { i.do_break = nullptr; }, [](LiveGenerator& g) { g.gen_break(base); }},
    {"pause_self", [](LiveGeneratorInputs& i) { i.pause_self = nullptr; },
     [](LiveGenerator& g) { g.gen_pause_self(); }},
    {"trigger_event", [](LiveGeneratorInputs& i) { i.trigger_event = nullptr; },
     [](LiveGenerator& g) { g.gen_trigger_event(0); }},
    {"cop0_status_read", [](LiveGeneratorInputs& i) { i.cop0_status_read = nullptr; },
     [](LiveGenerator& g) { g.gen_cop0_status_read(2); }},
    {"cop0_status_write", [](LiveGeneratorInputs& i) { i.cop0_status_write = nullptr; },
     [](LiveGenerator& g) { g.gen_cop0_status_write(2); }},
};

class MissingRoutine : public test::LiveTest, public ::testing::WithParamInterface<MissingRoutineCase> {
protected:
    bool good_with(const LiveGeneratorInputs& with) {
        Context c;
        LiveGenerator g(1, with);
        g.gen_function_start("f", 0);
        GetParam().emit(g);
        g.gen_return(c, 0);
        g.gen_function_end();
        return g.finish().good;
    }
};

TEST_P(MissingRoutine, FailsTheTranslation) {
    // The full set is tried first: without this check, a call that failed for another reason would
    // still pass the test below.
    EXPECT_TRUE(good_with(inputs));
    LiveGeneratorInputs lacking = inputs;
    GetParam().clear(lacking);
    EXPECT_FALSE(good_with(lacking));
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingRoutine, ::testing::ValuesIn(missing_routine_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveControl, SyscallFailsTheTranslation) {
    std::string err;
    const LiveGeneratorOutput out = [&] {
        test::TestMod mod;
        mod.section(base, 0, {m::syscall, m::nop});
        mod.function(0, 0, 8, "f");
        return compile(mod.build(), &err);
    }();
    EXPECT_FALSE(out.good);
    EXPECT_EQ(err, "syscall at 0x80000000 in f is not supported in mod code\n");
}

TEST_F(LiveControl, OutputWithoutTablesOrCalls) {
    Context c;
    // Room for three functions, of which 0 and 2 are emitted. The gap is accepted because nothing
    // calls it, and its entry in functions stays null; the not_good case that calls index 1 shows
    // the other side.
    LiveGenerator g(3, inputs);
    g.gen_function_start("a", 0);
    g.gen_return(c, 0);
    g.gen_function_end();
    g.gen_function_start("c", 2);
    g.gen_return(c, 2);
    g.gen_function_end();
    const LiveGeneratorOutput out = g.finish();
    ASSERT_TRUE(out.good);
    EXPECT_TRUE(out.jump_tables.empty());
    EXPECT_TRUE(out.reference_symbol_jumps.empty());
    EXPECT_TRUE(out.import_jumps.empty());
    EXPECT_TRUE(out.string_literals.empty());
    ASSERT_EQ(out.functions.size(), 3u);
    EXPECT_NE(out.functions[0], nullptr);
    EXPECT_EQ(out.functions[1], nullptr);
    EXPECT_NE(out.functions[2], nullptr);
}

// --- Switches ------------------------------------------------------------------------------------

// f: v0 := address of entry a0 of a 5-entry table at section 0 + 0x100 (relocated), then jr.
// Case k sets v1 := k.
test::TestMod switch_mod() {
    test::TestMod mod;
    // Six instructions come before the cases, with the jr at 0x10. Case k therefore starts at 0x18
    // + 8 * k: 0x18 for k = 0 and 0x38 for k = 4.
    std::vector<std::uint32_t> code = {m::lui(v0, 0x8000), m::addiu(v0, v0, 0x100), m::addu(v0, v0, a0),
                                       m::lw(v0, 0, v0), m::jr(v0), m::nop};
    std::vector<std::uint32_t> table;
    for (std::uint32_t k = 0; k < 5; ++k) {
        table.push_back(base + 4 * static_cast<std::uint32_t>(code.size()));
        code.push_back(m::jr(ra));
        code.push_back(m::addiu(v1, 0, k));
    }
    // Zero is not an address inside the function, which ends the table after five entries.
    table.push_back(0);
    mod.section(base, 0, code, 0x200);
    test::put_words(mod.binary, 0x100, table);
    mod.function(0, 0, static_cast<std::uint32_t>(4 * code.size()), "f");
    // Types 5 and 6 are the MIPS HI16 and LO16 relocations. They mark the lui and addiu as one
    // address, section offset 0x100, which moves with the section.
    mod.reloc(0, 0x0, 5, 0x100, 0x80000000u);
    mod.reloc(0, 0x4, 6, 0x100, 0x80000000u);
    return mod;
}

TEST_F(LiveControl, SwitchReachesItsCasesAndRefusesOutOfRangeEntries) {
    local_addresses[0] = 0; // not placed yet when the code is generated
    const LiveGeneratorOutput out = compile(switch_mod().build());
    ASSERT_TRUE(out.good);
    EXPECT_EQ(out.jump_tables.size(), 1u);
    local_addresses[0] = static_cast<std::int32_t>(0x80200000u); // placed after generation

    for (std::uint32_t k = 0; k < 5; ++k) {
        ctx.gpr[a0] = 4 * k;
        ctx.gpr[v1] = 99;
        run(out);
        EXPECT_EQ(ctx.gpr[v1], k);
    }
    EXPECT_TRUE(recorded().empty());
    // The table covers byte offsets 0 to 16. 20 is one entry past it, ~3 is -4 and so one entry
    // before it, and 2 splits an entry.
    for (std::uint64_t bad : {20ull, ~3ull /* below the table */, 2ull /* between entries */}) {
        ctx.gpr[a0] = bad;
        ctx.gpr[v1] = 99;
        run(out);
        EXPECT_EQ(ctx.gpr[v1], 99u);
    }
    // Both addresses are the ones the mod was linked at, the jr at 0x10 and the table at 0x100,
    // not their places after the move to 0x80200000.
    const std::string error = "switch_error f 0x80000010 0x80000100";
    EXPECT_EQ(recorded(), (Recorded{error, error, error}));
    ASSERT_EQ(out.string_literals.size(), 1u);
}

TEST_F(LiveControl, SwitchInAFixedSectionUsesTheTableAddress) {
    test::TestMod mod = switch_mod();
    // Without relocations the lui and addiu produce 0x80000100 as written. Offset 12 then selects
    // entry 3.
    mod.builder.sections[0].relocs.clear();
    Context c = mod.build();
    c.sections[0].relocatable = false;
    local_addresses[0] = 0; // never read
    const LiveGeneratorOutput out = compile(c);
    ctx.gpr[a0] = 12;
    run(out);
    EXPECT_EQ(ctx.gpr[v1], 3u);
}

// --- Hooks, events, calls through registers -------------------------------------------------

TEST_F(LiveControl, EntryAndReturnHooksRunWithTheirSlots) {
    inputs.entry_func_hooks = {{0, 7}};
    inputs.return_func_hooks = {{0, 9}};
    // Two return paths: a0 = 0 branches to the return at 0x10 with v0 = 2, and any other value
    // falls through to the one at 0x08 with v0 = 1. The return hook has to run on both.
    const LiveGeneratorOutput out = compile_words({m::beq(a0, 0, base, base + 0x10), m::nop, m::jr(ra),
                                                   m::addiu(v0, 0, 1), m::jr(ra), m::addiu(v0, 0, 2)});
    run(out);
    EXPECT_EQ(recorded(), (Recorded{"hook 7", "hook 9"}));
    EXPECT_EQ(ctx.gpr[v0], 2u);
    recorded().clear();
    ctx.gpr[a0] = 1;
    run(out);
    EXPECT_EQ(recorded(), (Recorded{"hook 7", "hook 9"}));
    EXPECT_EQ(ctx.gpr[v0], 1u);

    inputs.entry_func_hooks.clear();
    inputs.return_func_hooks.clear();
    recorded().clear();
    run(compile_words({m::jr(ra), m::nop}));
    EXPECT_TRUE(recorded().empty());
}

TEST_F(LiveControl, EventIndexIsOffsetByTheModsFirstEvent) {
    inputs.base_event_index = 10;
    test::TestMod mod;
    mod.builder.events = {mod.builder.name("a"), mod.builder.name("b"), mod.builder.name("c")};
    mod.section(base, 0, {m::jal(0), m::nop, m::jr(ra), m::nop});
    mod.function(0, 0, 16, "f");
    // Type 4 is the MIPS 26-bit jump relocation, here on the jal and carrying event index 2. With
    // the base index of 10 the callback receives 12.
    mod.reloc(0, 0, 4, 2, 0xFFFFFFFDu);
    run(compile(mod.build()));
    EXPECT_EQ(recorded(), (Recorded{"event 12"}));
}

TEST_F(LiveControl, CallThroughARegisterUsesItsLow32Bits) {
    const LiveGeneratorOutput out = compile_words({m::jalr(ra, t9), m::addiu(a0, 0, 5), m::jr(ra), m::nop});
    // The upper half is not a sign extension of the lower, so the lookup of 0x80000100 proves that
    // it is dropped. The slot sets a0 to 5 before the callee sees it.
    ctx.gpr[t9] = 0x1234567880000100ull;
    run(out);
    EXPECT_EQ(recorded(), (Recorded{"lookup 0x80000100", "callee a0=5"}));
}

TEST_F(LiveControl, JumpToItselfIdles) {
    // The jump's target is its own address, which would spin forever if translated literally. It
    // must call the pause routine; checking just the first record leaves open what follows.
    run(compile_words({m::j(base), m::nop, m::jr(ra), m::nop}));
    EXPECT_EQ(recorded().front(), "pause");
}

TEST_F(LiveControl, BreakReportsItsAddress) {
    // 0x0000000D is the MIPS break instruction with a zero code field. As the second word it lies
    // at base + 4.
    run(compile_words({m::nop, 0x0000000Du, m::jr(ra), m::nop}));
    EXPECT_EQ(recorded(), (Recorded{"break 0x80000004"}));
}

// --- Linking ----------------------------------------------------------------------------------

test::TestMod linked_mod() {
    test::TestMod mod;
    mod.builder.dependencies = {mod.builder.name("dep")};
    mod.builder.imports = {{mod.builder.name("imp"), 0}};
    mod.section(base, 0,
                {m::jal(0), m::addiu(a0, 0, 1), m::jal(0), m::addiu(a0, 0, 2), m::jal(0), m::addiu(a0, 0, 3),
                 m::jal(0), m::addiu(a0, 0, 4), m::jr(ra), m::nop});
    mod.function(0, 0, 40, "f");
    // The calls at 0, 8 and 16 share import 0; the one at 24 goes to offset 0x40 of the base-game
    // section at 0x1000.
    for (std::uint32_t at : {0u, 8u, 16u}) mod.reloc(0, at, 4, 0, 0xFFFFFFFEu);
    mod.reloc(0, 24, 4, 0x40, 0x00001000u);
    return mod;
}

TEST_F(LiveControl, ImportAndBaseGameCallsAreLinkedThroughTheirSlots) {
    LiveGeneratorOutput out = compile(linked_mod().build({{0x00001000u, 7}}));
    ASSERT_TRUE(out.good);
    EXPECT_EQ(out.import_jumps.count(0), 3u);
    ASSERT_EQ(out.num_reference_symbol_jumps(), 1u);
    // The key holds the section index in its low 16 bits, as a signed number, and the offset
    // within the section in its upper 32. Here that is 7, given to build for 0x1000, and 0x40.
    const std::uint64_t key = out.get_reference_symbol(0);
    EXPECT_EQ(static_cast<std::int16_t>(key & 0xFFFF), 7);
    EXPECT_EQ(key >> 32, 0x40u);
    // One call fills the slots of all three calls to import 0. Linking must come before run, since
    // reaching an unfilled slot stops the program.
    out.populate_import_symbol_jumps(0, &test::record_callee);
    out.populate_import_symbol_jumps(5, &test::record_other_callee); // no calls: nothing changes
    out.set_reference_symbol_jump(0, &test::record_other_callee);
    run(out);
    EXPECT_EQ(recorded(), (Recorded{"callee a0=1", "callee a0=2", "callee a0=3", "other a0=4"}));
}

using LiveControlDeathTest = test::LiveTest;

TEST_F(LiveControlDeathTest, AnUnlinkedCallStopsNamingTheSymbol) {
    // The threadsafe style starts the test again from its beginning in a new process, so the code
    // is compiled there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LiveGeneratorOutput out = compile(linked_mod().build({{0x00001000u, 7}}));
    ASSERT_TRUE(out.good);
    // Clears a handler that could intercept the failure, leaving the exit with code 1 that the
    // death test waits for.
    kalvane::set_fatal_handler(nullptr);
    EXPECT_EXIT(out.functions[0](rdram, &ctx), ::testing::ExitedWithCode(1), "Mod code called import 0, which was never linked");
}

TEST_F(LiveControl, ReferenceKeyOfSectionMinusTwo) {
    Context c;
    LiveGenerator g(1, inputs);
    g.gen_function_start("f", 0);
    // 0xFFFE is -2 as a signed 16-bit section index. Its sign must not spill into the upper half
    // of the key, which would turn the offset 0x1234 into 0xFFFFFFFF.
    g.gen_call_reference_symbol(c, 0xFFFE, 0, 0x1234);
    g.gen_return(c, 0);
    g.gen_function_end();
    const LiveGeneratorOutput out = g.finish();
    ASSERT_EQ(out.num_reference_symbol_jumps(), 1u);
    EXPECT_EQ(static_cast<std::int16_t>(out.get_reference_symbol(0) & 0xFFFF), -2);
    EXPECT_EQ(out.get_reference_symbol(0) >> 32, 0x1234u);
}

// Code pages are never writable; the slots that linking writes are never executable.
TEST_F(LiveControl, CodeIsExecuteOnlyAndSlotsAreDataOnly) {
    const LiveGeneratorOutput out = compile(linked_mod().build({{0x00001000u, 7}}));
    ASSERT_TRUE(out.good);
    // Finds the mapping that contains the address in Linux's /proc/self/maps. Lines there start
    // with a half-open range and four permission letters; an unmapped address gives "none", which
    // fails both checks below.
    auto permissions = [](const void* address) {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        const auto a = reinterpret_cast<std::uintptr_t>(address);
        while (std::getline(maps, line)) {
            std::uintptr_t lo = 0, hi = 0;
            char perms[5] = {0};
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) return std::string(perms);
        }
        return std::string("none");
    };
    // Linking redirects a call by changing the slot's data, so the code pages can stay r-x. The
    // trailing p means a private mapping.
    EXPECT_EQ(permissions(reinterpret_cast<const void*>(out.functions[0])), "r-xp");
    EXPECT_EQ(permissions(out.reference_symbol_jumps[0].patch_address), "rw-p");
}

TEST_F(LiveControl, MovedOutputIsEmptyAndFreesOnce) {
    LiveGeneratorOutput a = compile(switch_mod().build());
    ASSERT_TRUE(a.good);
    LiveGeneratorOutput b = std::move(a);
    // Reading a after the move is the point: it must own nothing, or both destructors would free
    // the same memory when the test ends.
    EXPECT_FALSE(a.good);
    EXPECT_EQ(a.code, nullptr);
    EXPECT_EQ(a.code_size, 0u);
    EXPECT_TRUE(a.functions.empty());
    EXPECT_TRUE(a.jump_tables.empty());
    EXPECT_TRUE(a.string_literals.empty());
    ASSERT_TRUE(b.good);
    ctx.gpr[a0] = 8;
    run(b);
    EXPECT_EQ(ctx.gpr[v1], 2u);
}

void record_trampoline(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t value) {
    // gpr[4] is a0. A wrong rdram pointer adds " ?" to the record, so comparing the log catches
    // that too.
    recorded().push_back(fmt::format("trampoline 0x{:X} a0={}{}", value, ctx->gpr[4], rdram == test::expected_rdram() ? "" : " ?"));
}

TEST_F(LiveControl, TrampolinePassesA64BitValue) {
    Trampoline t = create_trampoline(&record_trampoline, 0x123456789ABCDEF0ull);
    ASSERT_NE(t.func, nullptr);
    ctx.gpr[a0] = 3;
    t.func(rdram, &ctx);
    EXPECT_EQ(recorded(), (Recorded{"trampoline 0x123456789ABCDEF0 a0=3"}));
    t.release();
    EXPECT_EQ(t.func, nullptr);
    EXPECT_EQ(t.code, nullptr);
}

} // namespace
} // namespace N64Quarn
