/*
 * Translates small hand-assembled mods and compares the operations requested of the generator,
 * line by line, with expected text. RecordingGenerator stands in for a real back end, and
 * translate() runs one function through it while capturing both output streams. The table-driven
 * suites cover control flow and refusals, the single tests cover jump tables, relocations and
 * static functions, and the last group calls find_jal_target on a context built by hand. The
 * expected strings contain enum values and exact messages, so a renumbered kind or a reworded
 * message shows up as a failure.
 */
#include "N64Quarn/translate.h"
#include "support/mips.h"
#include "support/mod_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace N64Quarn {
namespace {

namespace m = test::mips;
// Serves as the link address of section 0 and as the start of function 0, so word n of a case sits
// at base + 4 * n.
constexpr std::uint32_t base = 0x80000000u;
constexpr std::uint32_t v0 = 2, a0 = 4, a1 = 5, t9 = 25, ra = 31;

// Records every operation as one line of text; comments apart.
class RecordingGenerator final : public Generator {
public:
    std::vector<std::string> ops;
    std::vector<std::string> comments;

    // Gives an empty string for an instruction without a relocation, and otherwise text with a
    // leading space, so it can be appended to any line. An example is " reloc 6 0 32 local": type
    // 6, section 0, offset 32, not tagged as a reference.
    static std::string reloc(const InstructionContext& ic) {
        if (ic.reloc_type == 0) return "";
        return fmt::format(" reloc {} {} {} {}", ic.reloc_type, ic.reloc_section_index, ic.reloc_target_section_offset,
                           ic.reloc_tag_as_reference ? "ref" : "local");
    }
    void gen_binary_op(const BinaryOpRow& op, const InstructionContext& ic) override {
        // Prints the rd, rs and rt fields whatever they mean for the instruction. For add.s f2,
        // f4, f6 they are 4 (the first source), 16 (the format) and 6 (the second source), so the
        // destination f2 is seen only in the check_fr line before it.
        ops.push_back(fmt::format("binary {} {} {} {}{}", static_cast<int>(op.kind), ic.rd, ic.rs, ic.rt, reloc(ic)));
    }
    void gen_unary_op(const UnaryOpRow& op, const InstructionContext& ic) override {
        ops.push_back(fmt::format("unary {} {}{}", static_cast<int>(op.kind), ic.rt, reloc(ic)));
    }
    void gen_store_op(const StoreOpRow& op, const InstructionContext& ic) override {
        ops.push_back(fmt::format("store {} {}{}", static_cast<int>(op.kind), ic.rt, reloc(ic)));
    }
    void gen_function_start(const std::string& name, std::size_t index) override {
        ops.push_back(fmt::format("start {} {}", name, index));
    }
    void gen_function_end() override { ops.push_back("end"); }
    void gen_call_by_lookup(std::uint32_t target) override { ops.push_back(fmt::format("lookup 0x{:08X}", target)); }
    void gen_call_by_register(std::uint32_t reg) override { ops.push_back(fmt::format("call_reg {}", reg)); }
    void gen_call_reference_symbol(const Context&, std::uint16_t section, std::size_t symbol, std::uint32_t offset) override {
        // Section and symbol are numbers, and the offset is decimal: 0x40 in a relocation reads 64
        // here.
        ops.push_back(fmt::format("call_ref {} {} {}", section, symbol, offset));
    }
    void gen_call_function(const Context&, std::size_t index) override { ops.push_back(fmt::format("call {}", index)); }
    void gen_call_named_function(const std::string& name) override { ops.push_back("call_named " + name); }
    void gen_tail_call_prologue(const Context&) override { ops.push_back("tail"); }
    void gen_goto(const std::string& target) override { ops.push_back("goto " + target); }
    void gen_label(const std::string& name) override { ops.push_back("label " + name); }
    void gen_jump_table_addend(const JumpTable& t, std::uint32_t reg) override {
        ops.push_back(fmt::format("addend 0x{:08X} {}", t.vram, reg));
    }
    void gen_branch_open(const BranchOpRow& op, const InstructionContext& ic) override {
        ops.push_back(fmt::format("branch_open {} {} {}", static_cast<int>(op.comparison), ic.rs, ic.rt));
    }
    void gen_branch_close() override { ops.push_back("branch_close"); }
    void gen_switch_open(const Context&, const JumpTable& t, std::uint32_t reg) override {
        ops.push_back(fmt::format("switch_open 0x{:08X} {}", t.vram, reg));
    }
    void gen_switch_case(std::uint32_t k, const std::string& label) override {
        ops.push_back(fmt::format("case {} {}", k, label));
    }
    void gen_switch_error(std::uint32_t jr, std::uint32_t table) override {
        ops.push_back(fmt::format("switch_error 0x{:08X} 0x{:08X}", jr, table));
    }
    void gen_switch_close() override { ops.push_back("switch_close"); }
    void gen_return(const Context&, std::size_t index) override { ops.push_back(fmt::format("return {}", index)); }
    void gen_check_fr(std::uint32_t fpr) override { ops.push_back(fmt::format("check_fr {}", fpr)); }
    void gen_check_nan(std::uint32_t fpr, bool d) override { ops.push_back(fmt::format("check_nan {} {}", fpr, d)); }
    void gen_cop0_status_read(std::uint32_t r) override { ops.push_back(fmt::format("status_read {}", r)); }
    void gen_cop0_status_write(std::uint32_t r) override { ops.push_back(fmt::format("status_write {}", r)); }
    void gen_read_fp_control(std::uint32_t r) override { ops.push_back(fmt::format("fp_read {}", r)); }
    void gen_write_fp_control(std::uint32_t r) override { ops.push_back(fmt::format("fp_write {}", r)); }
    void gen_mul_div(std::uint32_t id, std::uint32_t rs, std::uint32_t rt) override {
        // Uses the decoder's name instead of the numeric id, so expected lines read "muldiv mult 4
        // 5".
        ops.push_back(fmt::format("muldiv {} {} {}", instruction_name(static_cast<InstrId>(id)), rs, rt));
    }
    void gen_syscall(std::uint32_t vram) override { ops.push_back(fmt::format("syscall 0x{:08X}", vram)); }
    void gen_break(std::uint32_t vram) override { ops.push_back(fmt::format("break 0x{:08X}", vram)); }
    void gen_pause_self() override { ops.push_back("pause_self"); }
    void gen_trigger_event(std::uint32_t index) override { ops.push_back(fmt::format("event {}", index)); }
    // Kept out of ops so that the sequences compare without disassembly text; JumpTableDispatch
    // checks two of these comments.
    void gen_comment(const std::string& text) override { comments.push_back(text); }
};

using Ops = std::vector<std::string>;

struct Translation {
    bool ok;
    Ops ops;
    std::vector<std::string> comments;
    std::string out, err;
};

// Returns a failed translation as well, with the operations recorded up to that point, so the
// caller has to check ok.
Translation translate(const Context& ctx, std::size_t index = 0) {
    RecordingGenerator g;
    std::ostringstream text;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The empty braces pass no static function lists, as the live path does. The context was built
    // before this call, so the stdout capture inside TestMod::build has already ended; two
    // captures of one stream may not overlap.
    const bool ok = translate_function(g, ctx, index, text, {}, true);
    Translation t{ok, g.ops, g.comments, "", ""};
    t.err = ::testing::internal::GetCapturedStderr();
    t.out = ::testing::internal::GetCapturedStdout();
    return t;
}

// Function 0 ("f") at 0x80000000 holds `code`; function 1 ("g") at 0x80000100 is a return.
Context two_functions(const std::vector<std::uint32_t>& code) {
    test::TestMod mod;
    // The section is 0x200 bytes while the functions cover much less. That leaves 0x80000180
    // inside the section but in no function, and 0x80000400 outside it, two targets the cases
    // below rely on.
    mod.section(base, 0, code, 0x200);
    // Written after the code, at byte 0x100, so a case may hold at most 64 words before g
    // overwrites its tail.
    test::put_words(mod.binary, 0x100, {m::jr(ra), m::nop});
    mod.function(0, 0, static_cast<std::uint32_t>(4 * code.size()), "f");
    mod.function(0, 0x100, 8, "g");
    return mod.build();
}

// Has to be defined ahead of the case tables: globals in one source file are initialized in order,
// and the tables copy this string.
const std::string addiu = "binary 0 0 2 2"; // addiu v0, v0, imm: add32 into rt = 2

struct ShapeCase {
    // Becomes part of the GoogleTest name, so it must be unique within its table and use just
    // letters, digits and underscores.
    const char* name;
    std::vector<std::uint32_t> code;
    Ops ops;
    // Left empty, out and err still get compared, so a case that lists no message also checks that
    // nothing was printed.
    std::string out = {};
    std::string err = {};
};

// A nop yields no operation. A delay slot is emitted twice: before the call or jump, or inside the
// taken branch, and again at its own place. In "branch" addiu thus appears three times, two for
// the slot and one for the next word. "branch_likely" uses skip_0 to pass over the slot when the
// branch is not taken, and after a call the goto after_0 passes over the second copy. A target
// where another function starts becomes a tail call: prologue, call, return.
const ShapeCase shape_cases[] = {
    {"branch",
     {m::beq(a0, a1, base, base + 0x10), m::addiu(v0, v0, 1), m::addiu(v0, v0, 2), m::jr(ra), m::nop},
     {"start f 0", "branch_open 22 4 5", addiu, "goto L_80000010", "branch_close", addiu, addiu, "return 0",
      "label L_80000010", "end"}},
    {"branch_likely",
     {m::beql(a0, a1, base, base + 0x10), m::addiu(v0, v0, 1), m::addiu(v0, v0, 2), m::jr(ra), m::nop},
     {"start f 0", "branch_open 22 4 5", addiu, "goto L_80000010", "branch_close", "goto skip_0", addiu,
      "label skip_0", addiu, "return 0", "label L_80000010", "end"}},
    {"jal",
     {m::jal(base + 0x100), m::addiu(v0, v0, 1), m::jr(ra), m::nop},
     {"start f 0", addiu, "call 1", "goto after_0", addiu, "label after_0", "return 0", "end"}},
    {"jalr",
     {m::jalr(ra, t9), m::addiu(v0, v0, 1), m::jr(ra), m::nop},
     {"start f 0", addiu, "call_reg 25", "goto after_0", addiu, "label after_0", "return 0", "end"}},
    {"branch_and_link",
     {m::regimm(a0, 17, base, base + 0x100), m::addiu(v0, v0, 1), m::jr(ra), m::nop},
     {"start f 0", "branch_open 27 4 17", addiu, "call 1", "goto after_0", "branch_close", addiu, "label after_0",
      "return 0", "end"}},
    {"two_calls_number_their_labels",
     {m::jal(base + 0x100), m::nop, m::jal(base + 0x100), m::nop, m::jr(ra), m::nop},
     {"start f 0", "call 1", "goto after_0", "label after_0", "call 1", "goto after_1", "label after_1", "return 0",
      "end"}},
    {"jump_to_itself", {m::j(base), m::addiu(v0, v0, 1)}, {"start f 0", "label L_80000000", "pause_self", addiu, "end"}},
    {"jump_inside", {m::j(base + 8), m::addiu(v0, v0, 1), m::jr(ra), m::nop},
     {"start f 0", addiu, "goto L_80000008", addiu, "label L_80000008", "return 0", "end"}},
    {"tail_call_by_jump", {m::j(base + 0x100), m::addiu(v0, v0, 1)},
     {"start f 0", addiu, "tail", "call 1", "return 0", addiu, "end"}, "[Info] Tail call in f to 0x80000100\n"},
    {"tail_call_by_branch", {m::beq(a0, 0, base, base + 0x100), m::nop, m::jr(ra), m::nop},
     {"start f 0", "branch_open 22 4 0", "tail", "call 1", "return 0", "branch_close", "return 0", "end"},
     "Tail call in f to 0x80000100\n"},
    {"branch_out_to_nothing", {m::bne(a0, 0, base, base + 0x180), m::nop, m::jr(ra), m::nop},
     {"start f 0", "branch_open 23 4 0", "goto L_80000180", "branch_close", "return 0", "end"}, "",
     "[Warn] Function f is branching outside of the function (to 0x80000180)\n"},
    {"indirect_tail_call", {m::jr(t9), m::addiu(v0, v0, 1)},
     {"start f 0", addiu, "tail", "call_reg 25", "return 0", addiu, "end"}, "[Info] Indirect tail call in f\n"},
    {"status_and_fp_control", {m::mfc0(8, 12), m::mtc0(9, 12), m::cfc1(10, 31), m::ctc1(11, 31), m::jr(ra), m::nop},
     {"start f 0", "status_read 8", "status_write 9", "fp_read 10", "fp_write 11", "return 0", "end"}},
    {"mul_div_syscall_break", {0x00850018u, 0x0085001Fu, m::syscall, 0x0000000Du},
     {"start f 0", "muldiv mult 4 5", "muldiv ddivu 4 5", "syscall 0x80000008", "return 0", "break 0x8000000C", "end"}},
    {"float_checks", {0x46062080u /* add.s f2, f4, f6 */, 0x46002005u /* abs.s f0, f4 */, m::jr(ra), m::nop},
     {"start f 0", "check_fr 2", "check_fr 4", "check_fr 6", "check_nan 4 false", "check_nan 6 false", "binary 4 4 16 6",
      "check_fr 0", "check_fr 4", "check_nan 4 false", "unary 11 0", "return 0", "end"}},
    {"store_double_checks_its_register", {0xF4820008u /* sdc1 f2, 8(a0) */, m::jr(ra), m::nop},
     {"start f 0", "check_fr 2", "store 8 2", "return 0", "end"}},
    // A backward branch out of the function and a loop to its start: both labels go on
    // instruction 0, so the loop still reaches the first instruction.
    {"labels_below_the_start_share_instruction_0",
     {m::addiu(v0, v0, 1), m::bne(a0, 0, base + 4, base - 0x10), m::nop, m::bne(a1, 0, base + 12, base), m::nop,
      m::jr(ra), m::nop},
     {"start f 0", "label L_7FFFFFF0", "label L_80000000", addiu, "branch_open 23 4 0", "goto L_7FFFFFF0", "branch_close",
      "branch_open 23 5 0", "goto L_80000000", "branch_close", "return 0", "end"},
     "", "[Warn] Function f is branching outside of the function (to 0x7FFFFFF0)\n"},
};

// Adds nothing to the base class; it exists to give the suite its name and parameter type.
class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, GiveTheOperationSequence) {
    const ShapeCase& c = GetParam();
    // Translates function 0, so g is there purely as a target for calls and jumps.
    const Translation t = translate(two_functions(c.code));
    EXPECT_TRUE(t.ok) << t.err;
    // Compares the whole sequence, so an extra, missing or reordered operation fails the case.
    EXPECT_EQ(t.ops, c.ops);
    EXPECT_EQ(t.out, c.out);
    EXPECT_EQ(t.err, c.err);
}

// The lambda replaces GoogleTest's numeric suffixes with the case names.
INSTANTIATE_TEST_SUITE_P(Cases, Shapes, ::testing::ValuesIn(shape_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::vector<std::uint32_t> code;
    // Holds the specific message alone; the test adds the closing line that each failure prints.
    std::string err;
    Ops ops;
};

// The same target, 0x80000180, gives a warning for the conditional branch in shape_cases but is an
// error for the unconditional jump here. The 5 in "f5" is the number of the link register given to
// jalr. The div word 0x0085101A has 2 in its rd field and is refused, while the ddivu word with rd
// 0 is accepted above.
const FailureCase failure_cases[] = {
    {"jump_out_to_nothing", {m::j(base + 0x180), m::nop}, "Unhandled branch in f at 0x80000000 to 0x80000180\n",
     {"start f 0"}},
    {"jalr_other_return_register", {m::jalr(a1, t9), m::nop}, "Invalid return address reg for jalr: f5\n",
     {"start f 0"}},
    {"mfc0_other_register", {m::mfc0(8, 13)}, "Unhandled cop0 register in mfc0: 13\n", {"start f 0"}},
    {"mtc0_other_register", {m::mtc0(8, 9)}, "Unhandled cop0 register in mtc0: 9\n", {"start f 0"}},
    {"cfc1_other_register", {m::cfc1(8, 0)}, "Invalid FP control register for cfc1: 0\n", {"start f 0"}},
    {"ctc1_other_register", {m::ctc1(8, 30)}, "Invalid FP control register for ctc1: 30\n", {"start f 0"}},
    {"unhandled_instruction", {0x42000008u /* tlbp */}, "Unhandled instruction: tlbp\n", {"start f 0"}},
    {"second_division_id", {0x0085101Au}, "Unhandled instruction: div\n", {"start f 0"}},
    {"call_to_nothing", {m::jal(base + 0x400), m::nop}, "No function found for jal target: 0x80000400\n",
     {"start f 0"}},
    // A failing delay slot fails the call: no call, no label, no end.
    {"failing_delay_slot", {m::jal(base + 0x100), 0x42000008u, m::jr(ra), m::nop}, "Unhandled instruction: tlbp\n",
     {"start f 0"}},
    // The instruction before the failure is kept; nothing after it.
    {"stops_at_the_failure", {m::addiu(v0, v0, 1), 0x42000008u, m::addiu(v0, v0, 1), m::jr(ra), m::nop},
     "Unhandled instruction: tlbp\n", {"start f 0", addiu}},
};

// A class of its own because its parameter type differs from that of Shapes.
class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, StopTheFunctionWithoutEndingIt) {
    const FailureCase& c = GetParam();
    const Translation t = translate(two_functions(c.code));
    EXPECT_FALSE(t.ok);
    // The closing line names f, so the function under test has to keep that name.
    EXPECT_EQ(t.err, c.err + "Error in quarniling f, clearing output file\n");
    // Each expected list lacks "end", which shows that translation stopped at the bad instruction
    // instead of closing the function.
    EXPECT_EQ(t.ops, c.ops);
}

INSTANTIATE_TEST_SUITE_P(Cases, Failures, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Translate, JumpTableDispatch) {
    test::TestMod mod;
    // sltiu/beq bounds checks left out: the analysis does not need them.
    const std::vector<std::uint32_t> code = {
        m::lui(v0, 0x8000), m::addiu(v0, v0, 0x100), m::addu(v0, v0, a0), m::lw(v0, 0, v0), m::jr(v0), m::nop,
        m::addiu(v0, v0, 1), m::jr(ra), m::nop};
    mod.section(base, 0, code, 0x200);
    // The table address is what lui and addiu form: 0x80000000 + 0x100. Its entries point at word
    // 6 (0x18 / 4) and word 7 (0x1C / 4) of the function, and the zero after them is no address in
    // it, so two cases are expected.
    test::put_words(mod.binary, 0x100, {base + 0x18, base + 0x1C, 0});
    // 36 bytes are the nine words above; the size must change with the code, or the last words
    // fall outside the function.
    mod.function(0, 0, 36, "f");
    const Translation t = translate(mod.build());
    ASSERT_TRUE(t.ok) << t.err;
    // The addend line comes just before the addu and names register 4, the index in a0. The addu
    // and the lw then overwrite v0, so the index has to be noted while it is still separate from
    // the table address. The switch_error line carries the address of the jr, word 4 at
    // 0x80000010, and that of the table.
    const Ops expected = {"start f 0",
                          "unary 5 2",
                          "binary 0 0 2 2",
                          "addend 0x80000100 4",
                          "binary 0 2 2 4",
                          "binary 0 0 2 2", // the lw of the entry, dispatched through addiu's row
                          "switch_open 0x80000100 2",
                          "case 0 L_80000018",
                          "case 1 L_8000001C",
                          "switch_error 0x80000010 0x80000100",
                          "switch_close",
                          "label L_80000018",
                          "binary 0 0 2 2",
                          "label L_8000001C",
                          "return 0",
                          "end"};
    EXPECT_EQ(t.ops, expected);
    // There is one comment for each instruction up to here, so index 3 belongs to word 3, at
    // 0x8000000C.
    EXPECT_EQ(t.comments[3], "0x8000000C: lw $v0, 0($v0)");
    EXPECT_EQ(t.comments[4], "0x80000010: jr $v0");
}

TEST(Translate, RelocationsFollowIntoTheDelaySlot) {
    test::TestMod mod;
    mod.section(base, 0, {m::jr(ra), m::nop}, 0x200);
    // The words carry zero as target and immediates, so the 32 and 68 in the expected lines can
    // come from nothing but the relocations.
    test::put_words(mod.binary, 0x100, {m::jal(0), m::addiu(a0, a0, 0), m::lui(a1, 0), m::jr(ra), m::nop});
    mod.function(0, 0, 8, "callee");
    mod.function(0, 0x100, 20, "f");
    // The arguments are the place within the section, the type, the offset within the target and
    // the target section's address.
    mod.reloc(0, 0x100, 4, 0, 0x80000000u);  // the jal reaches function 0
    mod.reloc(0, 0x104, 6, 0x20, 0x80000000u); // its delay slot takes section 0 + 0x20
    mod.reloc(0, 0x108, 5, 0x44, 0x00001000u); // a base-game section's address, tagged as a reference
    // The map ties address 0x00001000 to base-game section 7, which is why the lui line ends in "7
    // 68 ref" (0x44 is 68). The final 1 selects f, since callee was added first and is function 0.
    const Translation t = translate(mod.build({{0x00001000u, 7}}), 1);
    ASSERT_TRUE(t.ok) << t.err;
    // Both copies of the delay slot carry the relocation. A copy without it would add the bare
    // immediate 0 and give a wrong address on one of the two paths.
    const Ops expected = {"start f 1",       "binary 0 0 4 4 reloc 6 0 32 local", "call 0", "goto after_0",
                          "binary 0 0 4 4 reloc 6 0 32 local", "label after_0", "unary 5 5 reloc 5 7 68 ref",
                          "return 1",        "end"};
    EXPECT_EQ(t.ops, expected);
}

TEST(Translate, CallsThroughRelocations) {
    test::TestMod mod;
    mod.builder.dependencies = {mod.builder.name("dep")};
    // The 0 is an index into dependencies, which is why one is added first.
    mod.builder.imports = {{mod.builder.name("a"), 0}, {mod.builder.name("b"), 0}};
    mod.builder.events = {mod.builder.name("e0"), mod.builder.name("e1")};
    mod.section(base, 0, {m::jal(0), m::nop, m::jal(0), m::nop, m::jal(0), m::nop, m::jr(ra), m::nop});
    // Eight words: three calls with their slots, and the return.
    mod.function(0, 0, 32, "f");
    mod.reloc(0, 0x0, 4, 1, 0xFFFFFFFEu);     // import 1
    mod.reloc(0, 0x8, 4, 1, 0xFFFFFFFDu);     // event 1
    mod.reloc(0, 0x10, 4, 0x40, 0x00001000u); // base-game section 7, offset 0x40
    const Translation t = translate(mod.build({{0x00001000u, 7}}));
    ASSERT_TRUE(t.ok) << t.err;
    // The field of an import or event relocation selects the entry, so 1 means the second of each.
    // The import comes out as a reference call to section 65533, symbol 1, offset 0; the event
    // becomes a trigger with no call. With a nop in each slot, the goto is followed at once by its
    // label.
    const Ops expected = {"start f 0",     "call_ref 65533 1 0", "goto after_0", "label after_0",
                          "event 1",       "goto after_1",       "label after_1", "call_ref 7 0 64",
                          "goto after_2",  "label after_2",      "return 0",      "end"};
    EXPECT_EQ(t.ops, expected);
}

TEST(Translate, ImportOrEventOnAnImmediateIsRefused) {
    test::TestMod mod;
    mod.builder.dependencies = {mod.builder.name("dep")};
    mod.builder.imports = {{mod.builder.name("a"), 0}};
    mod.section(base, 0, {m::lui(a0, 0), m::jr(ra), m::nop});
    mod.function(0, 0, 12, "f");
    // The target 0xFFFFFFFE marks an import, as in the test above, but here it sits on a lui,
    // which needs an address value and not a callee.
    mod.reloc(0, 0x0, 5, 0, 0xFFFFFFFEu);
    const Translation t = translate(mod.build());
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.err,
              "Unsupported reloc of an import or event on the immediate of lui in f at 0x80000000\n"
              "Error in quarniling f, clearing output file\n");
}

TEST(Translate, CallWithAnImportRelocationOfTheWrongKind) {
    test::TestMod mod;
    mod.builder.dependencies = {mod.builder.name("dep")};
    mod.builder.imports = {{mod.builder.name("a"), 0}};
    mod.section(base, 0, {m::jal(0), m::nop, m::jr(ra), m::nop});
    mod.function(0, 0, 16, "f");
    // Same import target as a valid call, but type 6 where a call takes type 4. The message speaks
    // of an immediate although the instruction is a jal.
    mod.reloc(0, 0x0, 6, 0, 0xFFFFFFFEu);
    Translation t = translate(mod.build());
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.err, "Unsupported reloc of an import or event on the immediate of jal in f at 0x80000000\n"
                     "Error in quarniling f, clearing output file\n");
}

TEST(Translate, StaticFunctionsAreRecordedWhereListsExist) {
    test::TestMod mod;
    // 0x80000040 lies inside section 0 but no function starts there.
    mod.section(base, 0, {m::jal(base + 0x40), m::nop, m::jr(ra), m::nop}, 0x80);
    mod.function(0, 0, 16, "f");
    const Context ctx = mod.build();
    RecordingGenerator g;
    std::ostringstream text;
    // One list per section, and this mod has one section.
    std::vector<std::vector<std::uint32_t>> lists(1);
    ASSERT_TRUE(translate_function(g, ctx, 0, text, lists, true));
    // ops[0] is the start line, so the call is next. The name is made from the section index and
    // the target address in hex, here 0 and 80000040.
    EXPECT_EQ(g.ops[1], "call_named static_0_80000040");
    // The list receives the target's full address, not its offset within the section.
    EXPECT_EQ(lists[0], std::vector<std::uint32_t>{base + 0x40});
    // The live path passes no lists: the record is skipped.
    RecordingGenerator g2;
    // The same call target must still translate with no list to write to; indexing an empty set of
    // lists would be out of bounds.
    EXPECT_TRUE(translate_function(g2, ctx, 0, text, {}, true));
}

// --- find_jal_target -------------------------------------------------------------------------

Context search_context() {
    Context ctx;
    ctx.sections.resize(4);
    for (std::size_t i = 0; i < 4; ++i) {
        ctx.sections[i].vram = 0x80000000u + 0x1000u * static_cast<std::uint32_t>(i);
        // The four sections are adjacent and together cover 0x80000000 to 0x80003FFF, so
        // 0x80005000 and above lie outside all of them.
        ctx.sections[i].byte_size = 0x1000;
        ctx.sections[i].relocatable = i < 2; // sections 2 and 3 are placed at fixed addresses
    }
    auto add = [&](std::uint32_t vram, std::uint16_t section, std::size_t words) {
        CodeFunction f;
        f.vram = vram;
        f.section_index = section;
        // The words stay zero; what the cases depend on is whether there are any.
        f.words.resize(words);
        // Takes the index before the function is appended, when size() equals the position it is
        // about to get. Swapping the two lines would make each entry one too high.
        ctx.functions_by_vram[vram].push_back(ctx.functions.size());
        ctx.functions.push_back(f);
    };
    add(0x80005000u, 2, 1); // 0: outside every section, in a fixed one
    add(0x80005000u, 3, 1); // 1: the same address in another fixed section
    add(0x80005000u, 1, 1); // 2: ... and in a relocatable one
    add(0x80006000u, 3, 1); // 3: a single fixed candidate
    add(0x80000100u, 2, 1); // 4: inside section 0, listed for section 2
    add(0x80000100u, 0, 1); // 5: the searched section's own function, last in the list
    add(0x80007000u, 3, 0); // 6: no words
    add(0x8F000000u, 3, 0); // 7: no words, but an 0x8F address
    add(0x80000200u, 2, 1); // 8: inside section 0, only another section's
    return ctx;
}

struct JalCase {
    const char* name;
    std::size_t section;
    std::uint32_t target;
    JalTargetResult result;
    // Compared when the result is found; for the other results the 0 is a placeholder.
    std::size_t index;
};

// From section 0, address 0x80000100 has candidates 4 and 5, and 5 wins because it belongs to the
// searched section. At 0x80000200 the sole candidate is from section 2, so the target counts as a
// static function of section 0. Outside the section, one fixed candidate is found and two are
// ambiguous. Section 99 does not exist, yet the search still finds the fixed candidate 3.
const JalCase jal_cases[] = {
    {"own_section_wins_wherever_listed", 0, 0x80000100u, JalTargetResult::found, 5},
    {"inside_without_own_function", 0, 0x80000200u, JalTargetResult::static_function, 0},
    {"two_fixed_candidates", 0, 0x80005000u, JalTargetResult::ambiguous, 0},
    {"one_fixed_candidate", 0, 0x80006000u, JalTargetResult::found, 3},
    {"nothing_there", 0, 0x80009000u, JalTargetResult::not_found, 0},
    {"no_words", 0, 0x80007000u, JalTargetResult::not_found, 0},
    {"no_words_at_0x8F", 0, 0x8F000000u, JalTargetResult::found, 7},
    {"section_out_of_range_searches_nothing", 99, 0x80006000u, JalTargetResult::found, 3},
};

class JalTarget : public ::testing::TestWithParam<JalCase> {};

TEST_P(JalTarget, Resolves) {
    const JalCase& c = GetParam();
    const Context ctx = search_context();
    // A value no case expects, so the final check can tell that index was left untouched when
    // nothing was found.
    std::size_t index = 12345;
    EXPECT_EQ(find_jal_target(ctx, c.section, c.target, index), c.result);
    if (c.result == JalTargetResult::found) EXPECT_EQ(index, c.index);
    else EXPECT_EQ(index, 12345u);
}

INSTANTIATE_TEST_SUITE_P(Cases, JalTarget, ::testing::ValuesIn(jal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JalTarget, RunTimeResolutionSkipsTheSearch) {
    Context ctx = search_context();
    ctx.resolve_calls_at_run_time = true;
    std::size_t index = 0;
    // Without the flag this same call finds function 5, as own_section_wins_wherever_listed shows.
    // The ambiguous result is what sends a call to run-time lookup.
    EXPECT_EQ(find_jal_target(ctx, 0, 0x80000100u, index), JalTargetResult::ambiguous);
}

TEST(Translate, AmbiguousCallFallsBackToLookup) {
    test::TestMod mod;
    mod.section(base, 0, {m::jal(0x80005000u), m::nop, m::jr(ra), m::nop});
    mod.function(0, 0, 16, "f");
    // Two sections at one address, each with a four-byte function at its start, give the jal two
    // candidates. Both read the same file bytes at 0x10, just past the 16 bytes of code.
    mod.builder.sections.push_back({1, 0x10, 0x80005000u, 4, 0, {{0, 4}}, {}});
    mod.builder.sections.push_back({1, 0x10, 0x80005000u, 4, 0, {{0, 4}}, {}});
    // Extends the image past 0x14, where the bytes of the two added sections end.
    mod.binary.resize(0x20);
    mod.builder.sections[1].flags = 3;
    mod.builder.sections[2].flags = 3;
    Context ctx = mod.build();
    // Cleared after the build, on the parsed context. With both sections fixed, the target has two
    // fixed candidates, like 0x80005000 in search_context.
    ctx.sections[1].relocatable = false; // as the mod system marks the base-game patch sections
    ctx.sections[2].relocatable = false;
    const Translation t = translate(ctx);
    ASSERT_TRUE(t.ok);
    // The call is still translated, as a lookup by address at run time, and ops[0] is again the
    // start line.
    EXPECT_EQ(t.ops[1], "lookup 0x80005000");
    // This message goes to stderr although it is marked as information; the tail call messages in
    // shape_cases go to stdout.
    EXPECT_EQ(t.err, "[Info] Ambiguous jal target 0x80005000 in function f, falling back to function lookup\n");
}

} // namespace
} // namespace N64Quarn
