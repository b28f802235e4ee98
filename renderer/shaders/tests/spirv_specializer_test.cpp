// The SPIR-V reader and specialiser on small modules written in SPIRV-Tools' assembly: folding of
// constant branches and switches, the phi and block bookkeeping after a removal, the patch checks,
// the refusals, and the validator's verdict on every module the specialiser hands out.
#include <gtest/gtest.h>

#include <spirv-tools/libspirv.hpp>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "box_filter_comp.h"
#include "fb_write_color_comp.h"
#include "lumo/raster_shader.h"
#include "lumo/render_params.h"
#include "lumo/shader_library.h"
#include "lumo/spirv_specializer.h"
#include "spirv_fixtures.h"
#include "texture_decode_comp.h"

namespace {

using namespace Lumo;
using fixtures::computeModule;
using fixtures::mixedModule;
using SpecConstant = SpirvSpecializer::SpecConstant;

// Assembly errors become test failures, not exceptions: EXPECT_TRUE records them and whatever the
// assembler left in `binary` is still returned. Preserving numeric ids keeps an id written as %7
// equal to 7; named ids such as %sc0 get their numbers from the assembler.
std::vector<uint32_t> assemble(const std::string& text) {
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    std::string messages;
    // Collected by reference and printed when the check below fails. The line numbers count within
    // the text passed in, so for a fixture they cover the wrapper and the body together.
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t& position, const char* m) {
        messages += std::to_string(position.line) + ": " + m + "\n";
    });
    std::vector<uint32_t> binary;
    EXPECT_TRUE(tools.Assemble(text, &binary, SPV_TEXT_TO_BINARY_OPTION_PRESERVE_NUMERIC_IDS)) << messages;
    return binary;
}

// Returns an empty string for a valid module, so callers compare with "" and see the reason on a
// mismatch. The "invalid: " prefix keeps the result non-empty even if the validator gives no
// message. The rules are those of Vulkan 1.0, stricter than the universal environment the text is
// assembled for.
std::string validate(const std::vector<uint8_t>& bytes) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    std::string messages;
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t&, const char* m) { messages += m; });
    // The validator takes 32-bit words, so the bytes are copied into properly aligned storage. The
    // division rounds down: a tail shorter than one word would not be looked at.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return tools.Validate(words) ? std::string() : "invalid: " + messages;
}

// Called from the messages of failed checks, which gtest evaluates on failure, so passing tests
// don't pay for the text.
std::string disassemble(const std::vector<uint8_t>& bytes) {
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    std::string text;
    tools.Disassemble(words, &text, SPV_BINARY_TO_TEXT_OPTION_NO_HEADER);
    return text;
}

// The instructions of a module as (opcode, words) pairs, read back with the project's reader.
struct Listing {
    // Filled in the constructor body, once `words` is complete. Its instructions hold a wordIndex,
    // a position in `words`, so each lookup needs both members.
    SpirvModule module;
    std::vector<uint32_t> words;

    explicit Listing(const std::vector<uint8_t>& bytes) : words(bytes.size() / 4) {
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        EXPECT_TRUE(module.read(words.data(), words.size() * 4));
    }
    // The first word of a SPIR-V instruction holds its length in words in the upper 16 bits and
    // its opcode in the lower 16: 0x000400FA is opcode 250, OpBranchConditional, four words long.
    // The comparison adds 0 or 1.
    size_t count(uint32_t opcode) const {
        size_t n = 0;
        for (const auto& instruction : module.instructions) {
            n += (words[instruction.wordIndex] & 0xFFFF) == opcode;
        }
        return n;
    }
    // Whether a 32-bit OpConstant with this value is left.
    bool hasConstant(uint32_t value) const {
        for (const auto& instruction : module.instructions) {
            const uint32_t* w = &words[instruction.wordIndex];
            // OpConstant (43) is laid out as header, result type, result id, value. A length of
            // four means one value word, which leaves out 64-bit constants. The type is not looked
            // at, so a float with the same bits would match too.
            if ((w[0] & 0xFFFF) == 43 && (w[0] >> 16) == 4 && w[3] == value) {
                return true;
            }
        }
        return false;
    }
    // The pointer leads into `words`, so it is good for as long as the listing lives. Null means
    // the opcode does not occur; callers assert on that before they read operands.
    const uint32_t* first(uint32_t opcode) const {
        for (const auto& instruction : module.instructions) {
            if ((words[instruction.wordIndex] & 0xFFFF) == opcode) {
                return &words[instruction.wordIndex];
            }
        }
        return nullptr;
    }
};

// `ok` is false both when parsing refused the input and when the specialiser did. `inputBytes` is
// the size of the assembled module, kept so that a test can check that the output shrank.
struct Specialised {
    bool ok = false;
    std::vector<uint8_t> bytes;
    size_t inputBytes = 0;
};

// The whole path for one module: assemble, parse, specialise, validate. Each output reported as a
// success is validated here, so tests built on this helper check just what is particular to them.
Specialised specialise(const std::string& text, std::vector<SpecConstant> constants, bool optimize = true) {
    // Static, so the words stay allocated until the process ends. When the outer vector grows it
    // moves the inner ones, and a moved vector keeps its buffer, so pointers into earlier modules
    // stay good.
    static std::vector<std::vector<uint32_t>> keep; // the module points into its words
    keep.push_back(assemble(text));
    SpirvModule module;
    Specialised result;
    result.inputBytes = keep.back().size() * 4;
    // The failure is recorded here and `ok` stays false, so the caller's ASSERT_TRUE(s.ok) ends
    // the test before an empty output is read.
    if (!module.parse(keep.back().data(), result.inputBytes)) {
        ADD_FAILURE() << "parse refused the module";
        return result;
    }
    SpirvSpecializer specializer;
    result.ok = specializer.specialize(module, constants.data(), static_cast<uint32_t>(constants.size()), result.bytes,
                                       optimize);
    if (result.ok) {
        EXPECT_EQ(validate(result.bytes), "") << disassemble(result.bytes);
    }
    return result;
}

// if (sc0 == 1) out = 10; else out = 20; out = 30 in the merge block.
const std::string ifElse = R"(
          %c = OpIEqual %bool %sc0 %uint_1
               OpSelectionMerge %merge None
               OpBranchConditional %c %then %else
       %then = OpLabel
               OpStore %out %uint_10
               OpBranch %merge
       %else = OpLabel
               OpStore %out %uint_20
               OpBranch %merge
      %merge = OpLabel
               OpStore %out %uint_30
)";

// The stored constants act as witnesses: each arm stores its own value, and a constant without
// users is dropped, so finding 10 or 20 tells which arm survived. The value 0xFFFFFFFF shows that
// the comparison with 1 is really evaluated and that "not zero" is not enough to take %then.
TEST(SpirvSpecializer, ConstantBranchKeepsOnlyTheTakenBlock) {
    struct Case {
        uint32_t sc0;
        bool thenKept;
    } cases[] = {{1, true}, {0, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        const Specialised s = specialise(computeModule(ifElse), {{0, {c.sc0}}});
        ASSERT_TRUE(s.ok);
        Listing out(s.bytes);
        // 250 is OpBranchConditional and 247 is OpSelectionMerge. A merge instruction must be
        // followed by a conditional branch or a switch, so the two have to go together.
        EXPECT_EQ(out.count(250), 0u) << c.sc0;
        EXPECT_EQ(out.count(247), 0u) << "the selection merge goes with the branch";
        EXPECT_EQ(out.hasConstant(10), c.thenKept) << c.sc0;
        EXPECT_EQ(out.hasConstant(20), !c.thenKept) << c.sc0;
        EXPECT_TRUE(out.hasConstant(30)) << "the merge block is still reached";
        EXPECT_EQ(out.count(71), 2u) << "the built-in and the SpecId of the constant not given";
        EXPECT_EQ(out.count(5), 0u) << "names are dropped";
        EXPECT_LT(s.bytes.size(), s.inputBytes);
    }
}

// %x is no specialisation constant, so %c cannot be folded even though its other operand is known.
// Both outcomes remain possible and the arm with constant 10 must stay.
TEST(SpirvSpecializer, ConditionOnAnInputKeepsTheBranchWhole) {
    const std::string body = R"(
          %c = OpULessThan %bool %x %sc0
               OpSelectionMerge %merge None
               OpBranchConditional %c %then %merge
       %then = OpLabel
               OpStore %out %uint_10
               OpBranch %merge
      %merge = OpLabel
)";
    const Specialised s = specialise(computeModule(body), {{0, {5}}});
    ASSERT_TRUE(s.ok);
    Listing out(s.bytes);
    EXPECT_EQ(out.count(250), 1u);
    EXPECT_EQ(out.count(247), 1u);
    EXPECT_TRUE(out.hasConstant(10));
    EXPECT_TRUE(out.hasConstant(5)) << "the patched constant";
}

TEST(SpirvSpecializer, SwitchFoldsToTheMatchingCaseOrToItsDefault) {
    const std::string body = R"(
               OpSelectionMerge %merge None
               OpSwitch %sc0 %default 1 %case1 2 %case2
      %case1 = OpLabel
               OpStore %out %uint_10
               OpBranch %merge
      %case2 = OpLabel
               OpStore %out %uint_20
               OpBranch %merge
    %default = OpLabel
               OpStore %out %uint_40
               OpBranch %merge
      %merge = OpLabel
               OpStore %out %uint_30
)";
    // 1 and 2 match a literal of the switch; 7 matches none and falls to the default. Each target
    // stores a different constant, so exactly one of 10, 20 and 40 may be left.
    struct Case {
        uint32_t sc0;
        uint32_t keptConstant;
    } cases[] = {{1, 10}, {2, 20}, {7, 40}};
    for (const Case& c : cases) {
        const Specialised s = specialise(computeModule(body), {{0, {c.sc0}}});
        ASSERT_TRUE(s.ok);
        Listing out(s.bytes);
        // Unlike a conditional branch, the switch (251) stays in the output after folding, reduced
        // to a single target. The selection merge before it therefore keeps a valid partner.
        const uint32_t* sw = out.first(251);
        ASSERT_NE(sw, nullptr);
        // Three words are the header, the selector and the default label. Each 32-bit case would
        // add a literal and a label, so the switch in the source text is seven words long.
        EXPECT_EQ(sw[0] >> 16, 3u) << "a switch with only its default";
        for (uint32_t value : {10u, 20u, 40u}) {
            EXPECT_EQ(out.hasConstant(value), value == c.keptConstant) << c.sc0 << " " << value;
        }
        EXPECT_TRUE(out.hasConstant(30));
    }
}

TEST(SpirvSpecializer, PhiLosesThePairOfTheRemovedPredecessor) {
    const std::string body = R"(
          %c = OpIEqual %bool %sc0 %uint_1
               OpSelectionMerge %merge None
               OpBranchConditional %c %then %else
       %then = OpLabel
         %a = OpIAdd %uint %x %uint_10
               OpBranch %merge
       %else = OpLabel
         %b = OpIAdd %uint %x %uint_20
               OpBranch %merge
      %merge = OpLabel
         %p = OpPhi %uint %a %then %b %else
               OpStore %out %p
)";
    // With sc0 = 1 the %else block goes, and with it the pair (%b, %else); %a, which adds 10, is
    // what remains. With 0 it is the other way round. A pair naming a removed block would make the
    // phi invalid, as its parents must be exactly the block's predecessors.
    for (uint32_t sc0 : {1u, 0u}) {
        const Specialised s = specialise(computeModule(body), {{0, {sc0}}});
        ASSERT_TRUE(s.ok);
        Listing out(s.bytes);
        const uint32_t* phi = out.first(245);
        ASSERT_NE(phi, nullptr);
        // The header, the result type and the result id take three words and each pair two more: 3
        // + 2 * 2 = 7 before, 3 + 2 = 5 after.
        EXPECT_EQ(phi[0] >> 16, 5u) << "one (value, parent) pair left";
        EXPECT_EQ(out.count(128), 1u) << "the dropped value lost its last user";
        EXPECT_EQ(out.hasConstant(10), sc0 == 1);
        EXPECT_EQ(out.hasConstant(20), sc0 != 1);
    }
}

TEST(SpirvSpecializer, BlockReachedByASecondEdgeSurvives) {
    // The merge block is the false target and also follows %then: whichever edge goes, one stays.
    const std::string body = R"(
          %c = OpIEqual %bool %sc0 %uint_1
               OpSelectionMerge %merge None
               OpBranchConditional %c %then %merge
       %then = OpLabel
               OpStore %out %uint_10
               OpBranch %merge
      %merge = OpLabel
               OpStore %out %uint_30
)";
    // For 1 the entry, %then and the merge block remain, three labels. For 0 the entry goes
    // straight to the merge block, two labels. Removing %then takes away one of the merge block's
    // incoming edges, not the block itself.
    for (uint32_t sc0 : {1u, 0u}) {
        const Specialised s = specialise(computeModule(body), {{0, {sc0}}});
        ASSERT_TRUE(s.ok);
        Listing out(s.bytes);
        EXPECT_TRUE(out.hasConstant(30)) << sc0;
        EXPECT_EQ(out.hasConstant(10), sc0 == 1);
        EXPECT_EQ(out.count(248), sc0 == 1 ? 3u : 2u) << "labels left";
    }
}

// Each fold-table entry decides a branch: `result` is computed from the two constants and compared
// with the expected value (or, for comparisons, used as the condition itself).
TEST(SpirvSpecializer, FoldTableDecidesBranches) {
    struct Case {
        const char* op;
        // `a` and `b` are given to SpecIds 0 and 1 and arrive as %sc0 and %sc1. `expected` is the
        // 32-bit result, after wrapping: 0xFFFFFFFF + 2 gives 1, and 0x10000 * 0x10001 keeps the
        // low word 0x10000. A shift by 33 counts as a shift by 1.
        uint32_t a, b, expected;
        // Marks rows whose result type is bool; `expected` is then 1 for true and 0 for false. The
        // signed and unsigned comparisons use the same bits: 0xFFFFFFFF is above 1 unsigned and,
        // as -1, below it signed.
        bool boolean;
    } cases[] = {
        {"OpIAdd %uint", 0xFFFFFFFF, 2, 1, false},
        {"OpISub %uint", 1, 2, 0xFFFFFFFF, false},
        {"OpIMul %uint", 0x10000, 0x10001, 0x10000, false},
        {"OpUDiv %uint", 7, 2, 3, false},
        {"OpShiftLeftLogical %uint", 1, 33, 2, false},
        {"OpShiftRightLogical %uint", 0x80000000, 31, 1, false},
        {"OpShiftRightArithmetic %uint", 0x80000000, 31, 0xFFFFFFFF, false},
        {"OpBitwiseOr %uint", 0xF0, 0x0F, 0xFF, false},
        {"OpBitwiseXor %uint", 0xFF, 0x0F, 0xF0, false},
        {"OpBitwiseAnd %uint", 0xFF, 0x0F, 0x0F, false},
        {"OpIEqual %bool", 3, 3, 1, true},
        {"OpINotEqual %bool", 3, 3, 0, true},
        {"OpUGreaterThan %bool", 0xFFFFFFFF, 1, 1, true},
        {"OpSGreaterThan %bool", 0xFFFFFFFF, 1, 0, true},
        {"OpUGreaterThanEqual %bool", 1, 1, 1, true},
        {"OpSGreaterThanEqual %bool", 0x80000000, 0, 0, true},
        {"OpULessThan %bool", 1, 0xFFFFFFFF, 1, true},
        {"OpSLessThan %bool", 1, 0xFFFFFFFF, 0, true},
        {"OpULessThanEqual %bool", 2, 1, 0, true},
        {"OpSLessThanEqual %bool", 0xFFFFFFFF, 0, 1, true},
    };
    for (const Case& c : cases) {
        std::string body = std::string("          %r = ") + c.op + " %sc0 %sc1\n";
        std::string extra;
        // A comparison row feeds its own result through OpLogicalEqual with true, which returns it
        // unchanged, so a row expecting 0 takes %else. An arithmetic row compares with the
        // expected number, so a right fold takes %then and a wrong one %else.
        if (c.boolean) {
            body += "          %c = OpLogicalEqual %bool %r %true\n";
            extra = "       %true = OpConstantTrue %bool\n";
        } else {
            body += "          %c = OpIEqual %bool %r %expected\n";
            extra = "   %expected = OpConstant %uint " + std::to_string(c.expected) + "\n";
        }
        body += R"(
               OpSelectionMerge %merge None
               OpBranchConditional %c %then %else
       %then = OpLabel
               OpStore %out %uint_10
               OpBranch %merge
       %else = OpLabel
               OpStore %out %uint_20
               OpBranch %merge
      %merge = OpLabel
)";
        const Specialised s = specialise(computeModule(body, extra), {{0, {c.a}}, {1, {c.b}}});
        ASSERT_TRUE(s.ok) << c.op;
        Listing out(s.bytes);
        EXPECT_EQ(out.count(250), 0u) << c.op;
        // The count of 250 above shows that the branch was decided at all; the constants below
        // show that it was decided the right way.
        const bool taken = c.boolean ? c.expected != 0 : true;
        EXPECT_EQ(out.hasConstant(10), taken) << c.op;
        EXPECT_EQ(out.hasConstant(20), !taken) << c.op;
    }
}

TEST(SpirvSpecializer, DivisionByAConstantZeroIsNotFolded) {
    // sc0 / sc1 unsigned and INT_MIN / sc1 signed: with sc1 = 0 or -1 the quotient stays a run-time
    // value and its branch stays whole; with sc1 = 2 both fold.
    const std::string extra = "    %int_min = OpConstant %int -2147483648\n";
    // The OR joins both quotients, so one that cannot be folded is enough to keep the branch.
    // Divisor 2 gives 7 / 2 = 3 and 0xC0000000, together 0xC0000003, not zero, so the branch
    // folds. With 0xFFFFFFFF the unsigned quotient is 0, but INT_MIN / -1 overflows. With 0
    // neither division is defined.
    const std::string body = R"(
        %sc1i = OpBitcast %int %sc1
          %q = OpUDiv %uint %sc0 %sc1
          %s = OpSDiv %int %int_min %sc1i
         %su = OpBitcast %uint %s
         %qs = OpBitwiseOr %uint %q %su
          %c = OpIEqual %bool %qs %uint_0
               OpSelectionMerge %merge None
               OpBranchConditional %c %then %merge
       %then = OpLabel
               OpStore %out %uint_10
               OpBranch %merge
      %merge = OpLabel
)";
    struct Case {
        uint32_t divisor;
        bool folded;
    } cases[] = {{0, false}, {0xFFFFFFFF, false}, {2, true}};
    for (const Case& c : cases) {
        const Specialised s = specialise(computeModule(body, extra), {{0, {7}}, {1, {c.divisor}}});
        ASSERT_TRUE(s.ok) << c.divisor;
        Listing out(s.bytes);
        EXPECT_EQ(out.count(250), c.folded ? 0u : 1u) << c.divisor;
    }
}

// Without optimisation the untaken %else block stays, and so does its constant 20. The value given
// for SpecId 0 turns that one OpSpecConstant (50) into a plain constant and removes its SpecId
// decoration; the two OpName (5) instructions remain.
TEST(SpirvSpecializer, WithoutOptimisationOnlyPatchesAndKeepsNames) {
    const Specialised s = specialise(computeModule(ifElse), {{0, {1}}}, false);
    ASSERT_TRUE(s.ok);
    Listing out(s.bytes);
    EXPECT_EQ(out.count(250), 1u);
    EXPECT_EQ(out.count(5), 2u);
    EXPECT_EQ(out.count(50), 1u) << "SpecId 1 was not given";
    EXPECT_EQ(out.count(71), 2u) << "the patched constant's SpecId is gone";
    EXPECT_TRUE(out.hasConstant(20));
}

// The number of values must match the width of the constant: %sc2 is 64 bits wide and needs two
// words, %sc0 needs one. %uint_1 gets a SpecId although it is an ordinary OpConstant, opcode 43,
// which must be refused and not overwritten.
TEST(SpirvSpecializer, PatchChecksTheConstantsShape) {
    const std::string extra = R"(
      %ulong = OpTypeInt 64 0
        %sc2 = OpSpecConstant %ulong 0
)";
    // Capabilities come first in a SPIR-V module, so this one is put before the whole fixture
    // text. Without it the 64-bit integer type would not be allowed.
    const std::string text = "OpCapability Int64\n" + computeModule("", extra);
    std::string withDecoration = text;
    // Decorations must stand before the types and constants they refer to, hence the insertion
    // next to an existing one. Were the marker not found, insert would throw std::out_of_range.
    withDecoration.insert(withDecoration.find("OpDecorate %sc0"),
                          "OpDecorate %sc2 SpecId 2\nOpDecorate %uint_1 SpecId 3\n");
    struct Case {
        std::vector<SpecConstant> constants;
        bool ok;
        const char* message;
    } cases[] = {
        {{{2, {1, 2}}}, true, ""},
        {{{2, {1}}}, false, "Value count for specialization constant 2 differs"},
        {{{0, {1, 2}}}, false, "Value count for specialization constant 0 differs"},
        {{{3, {1}}}, false, "Can't patch opCode 43"},
        {{{9, {1}}, {0, {4}}}, true, ""}, // SpecId 9 names no constant: ignored
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = assemble(withDecoration);
        SpirvModule module;
        ASSERT_TRUE(module.parse(words.data(), words.size() * 4));
        SpirvSpecializer specializer;
        std::vector<uint8_t> out;
        // Refusals are explained on stderr. gtest allows one capture at a time, so each has to be
        // closed by GetCapturedStderr before the next round starts.
        testing::internal::CaptureStderr();
        const bool ok =
            specializer.specialize(module, c.constants.data(), static_cast<uint32_t>(c.constants.size()), out, true);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Built by hand, since the assembler would not accept a constant without its value. After the five
// header words come a decoration, an integer type and a three-word OpSpecConstant that ends at its
// result id.
TEST(SpirvSpecializer, PatchRefusesASpecConstantWithoutValueWords) {
    // OpDecorate %1 SpecId 0; %2 = OpTypeInt 32 0; %1 = OpSpecConstant %2 (no value word).
    const std::vector<uint32_t> words = {0x07230203, 0x10000,         0, 3,  0, (4u << 16) | 71, 1, 1,
                                         0,          (4u << 16) | 21, 2, 32, 0, (3u << 16) | 50, 2, 1};
    // Parsing accepts the module; the short instruction is noticed when the specialiser comes to
    // patch it.
    SpirvModule module;
    ASSERT_TRUE(module.parse(words.data(), words.size() * 4));
    SpirvSpecializer specializer;
    std::vector<uint8_t> out;
    const SpecConstant constant{0, {}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(specializer.specialize(module, &constant, 1, out, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("less words than expected"), std::string::npos);
}

TEST(SpirvModule, RefusesWhatTheSpecialiserCannotHandle) {
    // %i takes %next along the back edge, and %next is %i + 1. Each needs the other first, so no
    // order of evaluation exists and the parser reports a cycle. The loop itself is ordinary
    // SPIR-V.
    const std::string loop = R"(
               OpBranch %header
     %header = OpLabel
          %i = OpPhi %uint %uint_0 %entry %next %header
               OpLoopMerge %exit %header None
       %next = OpIAdd %uint %i %uint_1
          %c = OpULessThan %bool %next %uint_10
               OpBranchConditional %c %header %exit
       %exit = OpLabel
)";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {computeModule("", "%flag = OpSpecConstantTrue %bool\n"), "OpSpecConstantTrue is not supported yet."},
        {computeModule("", "%op = OpSpecConstantOp %uint IAdd %sc0 %sc1\n"), "OpSpecConstantOp is not supported yet."},
        {computeModule("%f = OpConvertUToF %float %x\n%n = OpIsNan %bool %f\n", "%float = OpTypeFloat 32\n"),
         "OpIsNan is not supported yet."},
        {computeModule(loop), "cyclic dependency"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = assemble(c.text);
        SpirvModule module;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(module.parse(words.data(), words.size() * 4));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Each row overwrites a single word of a module that is otherwise good, so the message can be
// traced to that word alone.
TEST(SpirvModule, RefusesDamagedWords) {
    const std::vector<uint32_t> good = assemble(computeModule(ifElse));
    struct Case {
        const char* what;
        // Words 0, 1 and 3 belong to the five-word header: magic number, version and id bound.
        // Word 5 begins the first instruction. An id bound of 4 makes the larger ids of the module
        // invalid; a word count of 0 would leave the reader standing still.
        size_t word;
        uint32_t value;
        size_t bytes; // 0 = all
        const char* message;
    } cases[] = {
        {"short", 0, 0x07230203, 16, "Not enough words"},
        {"magic", 0, 0x03022307, 0, "Magic Number"},
        {"version", 1, 0x10700, 0, "Version is too new"},
        {"zero word count", 5, 0x00000011, 0, "Invalid word count 0"},
        {"past the end", 5, 0xFFFF0011, 0, "Invalid word count 65535"},
        {"result id", 3, 4, 0, "Invalid Result ID"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = good;
        words[c.word] = c.value;
        SpirvModule module;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(module.parse(words.data(), c.bytes ? c.bytes : words.size() * 4)) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
}

// Five header words and an id bound of 1, meaning no ids at all. The constant pointer may be null
// here because the count is 0.
TEST(SpirvSpecializer, HeaderOnlyModuleCompactsToTwentyBytes) {
    const std::vector<uint32_t> words = {0x07230203, 0x10000, 0, 1, 0};
    SpirvModule module;
    ASSERT_TRUE(module.parse(words.data(), 20));
    SpirvSpecializer specializer;
    std::vector<uint8_t> out;
    EXPECT_TRUE(specializer.specialize(module, nullptr, 0, out, true));
    EXPECT_EQ(out.size(), 20u);
}

TEST(SpirvSpecializer, StorageIsReusedAcrossModulesAndCalls) {
    // One specialiser, alternating modules: nothing of one call leaks into the next.
    const std::vector<uint32_t> a = assemble(computeModule(ifElse));
    const std::vector<uint32_t> b = assemble(computeModule(""));
    SpirvModule moduleA, moduleB;
    ASSERT_TRUE(moduleA.parse(a.data(), a.size() * 4));
    ASSERT_TRUE(moduleB.parse(b.data(), b.size() * 4));
    SpirvSpecializer specializer;
    std::vector<uint8_t> first, again, other;
    const SpecConstant one{0, {1}};
    ASSERT_TRUE(specializer.specialize(moduleA, &one, 1, first, true));
    ASSERT_TRUE(specializer.specialize(moduleB, &one, 1, other, true));
    // Same input as the first call, with another module in between. Byte equality would fail if
    // use counts, removed blocks or patched values survived from either earlier call.
    ASSERT_TRUE(specializer.specialize(moduleA, &one, 1, again, true));
    EXPECT_EQ(first, again);
    EXPECT_EQ(validate(other), "");
}

// The push-constant blocks of the embedded modules, read with the reader, against the C++ records.
TEST(SpirvModule, PushConstantOffsetsMatchTheRecords) {
    struct Case {
        const uint32_t* words;
        size_t bytes;
        const char* block;
        // The position in the list is the member's number in the SPIR-V struct, so the offsets
        // must be written in member order without gaps.
        std::vector<size_t> offsets;
    } cases[] = {
        {texture_decode_comp,
         sizeof(texture_decode_comp),
         "TextureDecodeCB",
         {offsetof(TextureDecodeCB, Resolution), offsetof(TextureDecodeCB, fmt), offsetof(TextureDecodeCB, siz),
          offsetof(TextureDecodeCB, address), offsetof(TextureDecodeCB, stride), offsetof(TextureDecodeCB, tlut),
          offsetof(TextureDecodeCB, palette)}},
        {fb_write_color_comp,
         sizeof(fb_write_color_comp),
         "FbCommonCB",
         {offsetof(FbCommonCB, offset), offsetof(FbCommonCB, resolution), offsetof(FbCommonCB, fmt),
          offsetof(FbCommonCB, siz), offsetof(FbCommonCB, ditherPattern), offsetof(FbCommonCB, ditherRandomSeed),
          offsetof(FbCommonCB, usesHDR), offsetof(FbCommonCB, sourceScale)}},
        {box_filter_comp,
         sizeof(box_filter_comp),
         "BoxFilterCB",
         {offsetof(BoxFilterCB, Resolution), offsetof(BoxFilterCB, ResolutionScale),
          offsetof(BoxFilterCB, Misalignment)}},
    };
    for (const Case& c : cases) {
        SpirvModule module;
        // The listing of instructions and decorations is enough here, so read is used instead of
        // the fuller parse.
        ASSERT_TRUE(module.read(c.words, c.bytes)) << c.block;
        // The struct's id from its OpName, then its members' Offset decorations.
        uint32_t structId = SpirvNone;
        for (const auto& instruction : module.instructions) {
            const uint32_t* w = c.words + instruction.wordIndex;
            // OpName (5) holds the target id in word 1 and a zero-terminated string from word 2
            // on, which is why strcmp can be used on the words directly.
            if ((w[0] & 0xFFFF) == 5 && std::strcmp(reinterpret_cast<const char*>(w + 2), c.block) == 0) {
                structId = w[1];
            }
        }
        ASSERT_NE(structId, SpirvNone) << c.block;
        // SIZE_MAX stands for a member without an Offset decoration. It equals no real offset, so
        // a member absent from the shader shows up in the comparison.
        std::vector<size_t> offsets(c.offsets.size(), SIZE_MAX);
        for (uint32_t decoration : module.decorations) {
            const uint32_t* w = c.words + module.instructions[decoration].wordIndex;
            constexpr uint32_t Offset = 35;
            // OpMemberDecorate (72) carries the struct id, the member number, the decoration and
            // its operand, in this order. The check on w[2] that follows guards the write into
            // `offsets`.
            if ((w[0] & 0xFFFF) == 72 && w[1] == structId && w[3] == Offset) {
                ASSERT_LT(w[2], offsets.size()) << c.block << ": more members than the record";
                offsets[w[2]] = w[4];
            }
        }
        EXPECT_EQ(offsets, c.offsets) << c.block;
    }
}

} // namespace

namespace {

// Constants from the game's display lists can hold any value: every pair gives a valid module.
TEST(SpirvSpecializer, AnyConstantsGiveValidModules) {
    const std::vector<uint32_t> words = assemble(mixedModule());
    SpirvModule module;
    ASSERT_TRUE(module.parse(words.data(), words.size() * 4));
    SpirvSpecializer specializer;
    std::vector<uint8_t> out;
    // A fixed seed makes each run try the same values; the unsigned arithmetic of the generator
    // wraps by definition.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    const uint32_t edges[] = {0, 1, 2, 31, 32, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // The first 64 rounds pair each edge value with each other one: i = 10 gives a = edges[2] = 2
    // and b = edges[1] = 1. The edges sit around the shift width and the sign bit. The other 236
    // rounds use generated values.
    for (int i = 0; i < 300; ++i) {
        const uint32_t a = i < 64 ? edges[i % 8] : next();
        const uint32_t b = i < 64 ? edges[i / 8] : next();
        const SpecConstant constants[] = {{0, {a}}, {1, {b}}};
        ASSERT_TRUE(specializer.specialize(module, constants, 2, out, true)) << a << " " << b;
        ASSERT_EQ(validate(out), "") << a << " " << b << "\n" << disassemble(out);
    }
}

} // namespace

namespace {

// The ubershader modules, both builds, specialised with descriptions from the game's display
// lists (any value): every output is valid SPIR-V, and smaller wherever the module reads the description.
TEST(UberShaderModules, ParseAndSpecialiseToValidSmallerModules) {
    for (bool indexing : {false, true}) {
        ostrel::RenderDeviceCapabilities capabilities;
        capabilities.descriptorIndexing = indexing;
        SpirvModuleSlots modules;
        ASSERT_TRUE(parseUberShaderModules(modules, capabilities)) << indexing;
        for (uint32_t empty : {4u, 5u, 6u, 7u}) EXPECT_TRUE(modules[empty].empty());
        // The two builds start from different seeds and so see different descriptions, each
        // repeatable.
        uint32_t state = 40u + (indexing ? 1u : 0u);
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return state;
        };
        SpirvSpecializer specializer;
        std::vector<uint8_t> out;
        for (int i = 0; i < 24; i++) {
            // The first cases walk the cycle types; the rest are arbitrary words.
            const uint32_t omH = i < 4 ? uint32_t(i) << 20 : next();
            // One word per SpecId, 0 to 4. `omH` is the second; in the first four rounds it is 0,
            // 0x100000, 0x200000 and 0x300000. The last word has the Dynamic bits cleared in each
            // round.
            const uint32_t values[5] = {next(), omH, next(), next(), next() & ~RenderFlag::Dynamic};
            std::vector<SpecConstant> constants;
            for (uint32_t id = 0; id < 5; id++) constants.push_back({id, {values[id]}});
            for (uint32_t slot : {0u, 1u, 2u, 3u, 8u, 9u}) {
                // The parsed modules serve all 24 rounds, so specialising must leave them
                // unchanged. The specialiser and the output vector are reused as well.
                ASSERT_TRUE(specializer.specialize(modules[slot], constants.data(), 5, out, true)) << slot;
                ASSERT_EQ(validate(out), "") << "slot " << slot << " case " << i;
                // The pixel modules branch on the description; the vertex module without the flat
                // colour reads none of it and comes back whole.
                if (slot >= 1) {
                    EXPECT_LT(out.size(), modules[slot].wordCount * 4) << "slot " << slot << " case " << i;
                } else {
                    EXPECT_LE(out.size(), modules[slot].wordCount * 4) << "case " << i;
                }
            }
        }
    }
}

} // namespace
