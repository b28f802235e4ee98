/*
 * Checks the instruction decoder against a table of expected fields and against the mnemonics and
 * targets that binutils' objdump prints for 934 generated words. Alias forms such as move for or
 * depend on the global decoder_options(), so the decoder tests set it first and put the old value
 * back afterwards. The objdump test writes its words to a temporary file, runs the tool as a child
 * process and decodes each listed word again to compare. A further test checks the tables that map
 * instruction ids to operations.
 */
#include "N64Quarn/decoder.h"
#include "N64Quarn/operation_tables.h"
#include "support/mips.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

extern char** environ;

namespace N64Quarn {
namespace {

namespace m = test::mips;
using I = InstrId;

// The translator's decoder configuration, restored after each test.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before init_decoder(), which changes the same global options. TearDown() also runs
        // after a failed ASSERT, so later tests still see the old values.
        saved_ = decoder_options();
        init_decoder();
    }
    void TearDown() override { decoder_options() = saved_; }
    DecoderOptions saved_;
};

struct GoldenCase {
    std::uint32_t word;
    InstrId id;
    // Raw bit fields, filled in whether or not the instruction uses them: in 0x27BDFFE8 the
    // immediate 0xFFE8 covers the rd and sa bits, so both read 31.
    std::uint32_t rs, rt, rd, sa;
    std::uint16_t imm;
    bool branch;
    // Compared only for branches, j and jal. A branch lands at pc + 4 + 4 * imm with imm signed,
    // so 0xFFFE (-2) gives pc - 4.
    std::uint32_t target; // decoded at 0x80001000
    const char* name;
};

constexpr std::uint32_t pc = 0x80001000u;

// The rd and sa bits separate div from div_other, though both are named div: 0x0085001A has them
// zero, 0x0085101A has rd = 2. j and jal have targets but do not count as branches.
const GoldenCase golden[] = {
    {0x00000000u, I::nop, 0, 0, 0, 0, 0, false, 0, "nop"},
    {0x27BDFFE8u, I::addiu, 29, 29, 31, 31, 0xFFE8, false, 0, "addiu"},
    {m::or_(2, 4, 0), I::or_, 4, 0, 2, 0, 0x1025, false, 0, "or"},             // not move
    {m::addu(2, 4, 0), I::addu, 4, 0, 2, 0, 0x1021, false, 0, "addu"},          // not move
    {m::r(4, 0, 2, 0, 0x27), I::nor, 4, 0, 2, 0, 0x1027, false, 0, "nor"},      // not not
    {m::subu(5, 0, 9), I::negu, 0, 9, 5, 0, 0x2823, false, 0, "negu"},          // subu rd, $0, rt
    {m::subu(5, 1, 9), I::subu, 1, 9, 5, 0, 0x2823, false, 0, "subu"},
    {m::beq(0, 0, pc, pc + 8), I::b, 0, 0, 0, 0, 1, true, pc + 8, "b"},         // both registers 0
    {m::beq(4, 0, pc, pc - 4), I::beq, 4, 0, 31, 31, 0xFFFE, true, pc - 4, "beq"}, // not beqz
    {m::bne(4, 0, pc, pc + 12), I::bne, 4, 0, 0, 0, 2, true, pc + 12, "bne"},   // not bnez
    {m::regimm(0, 17, pc, pc + 16), I::bgezal, 0, 17, 0, 0, 3, true, pc + 16, "bgezal"}, // not bal
    {m::beql(1, 2, pc, pc + 8), I::beql, 1, 2, 0, 0, 1, true, pc + 8, "beql"},
    {m::j(0x80001000u), I::j, 0, 0, 0, 16, 0x0400, false, 0x80001000u, "j"},
    {m::jal(0x80123450u), I::jal, 0, 4, 17, 20, 0x8D14, false, 0x80123450u, "jal"},
    {m::jr(31), I::jr, 31, 0, 0, 0, 8, false, 0, "jr"},
    {m::jalr(31, 25), I::jalr, 25, 0, 31, 0, 0xF809, false, 0, "jalr"},
    {m::lui(4, 0x8000), I::lui, 0, 4, 16, 0, 0x8000, false, 0, "lui"},
    {m::sll(0, 0, 1), I::sll, 0, 0, 0, 1, 0x40, false, 0, "sll"},
    {0x0085001Au, I::div, 4, 5, 0, 0, 0x001A, false, 0, "div"},
    {0x0085101Au, I::div_other, 4, 5, 2, 0, 0x101A, false, 0, "div"},
    {0x0085001Bu, I::divu, 4, 5, 0, 0, 0x001B, false, 0, "divu"},
    {0x0085005Bu, I::divu_other, 4, 5, 0, 1, 0x005B, false, 0, "divu"},
    {0x46062080u, I::add_s, 0x10, 6, 4, 2, 0x2080, false, 0, "add.s"},
    {0x46262080u, I::add_d, 0x11, 6, 4, 2, 0x2080, false, 0, "add.d"},
    {0x46000125u, I::cvt_l_s, 0x10, 0, 0, 4, 0x0125, false, 0, "cvt.l.s"},
    {0x4600010Cu, I::round_w_s, 0x10, 0, 0, 4, 0x010C, false, 0, "round.w.s"},
    {0x4600010Bu, I::floor_l_s, 0x10, 0, 0, 4, 0x010B, false, 0, "floor.l.s"},
    {0x46020032u, I::c_eq_s, 0x10, 2, 0, 0, 0x0032, false, 0, "c.eq.s"},
    {0x4622003Bu, I::c_ngl_d, 0x11, 2, 0, 0, 0x003B, false, 0, "c.ngl.d"},
    {0x45010003u, I::bc1t, 8, 1, 0, 0, 3, true, pc + 16, "bc1t"},
    {0x45020003u, I::bc1fl, 8, 2, 0, 0, 3, true, pc + 16, "bc1fl"},
    {m::mfc0(8, 12), I::mfc0, 0, 8, 12, 0, 0x6000, false, 0, "mfc0"},
    {m::cfc1(8, 31), I::cfc1, 2, 8, 31, 0, 0xF800, false, 0, "cfc1"},
    {0x0000000Du, I::break_, 0, 0, 0, 0, 0x000D, false, 0, "break"},
    {0x7C000000u, I::invalid, 0, 0, 0, 0, 0, false, 0, "invalid"},
};

TEST_F(DecoderTest, GoldenWords) {
    for (const GoldenCase& c : golden) {
        const Instruction instr = decode(c.word, pc);
        SCOPED_TRACE(::testing::Message() << std::hex << c.word << " " << c.name);
        EXPECT_EQ(instr.id, c.id);
        EXPECT_EQ(instr.rs(), c.rs);
        EXPECT_EQ(instr.rt(), c.rt);
        EXPECT_EQ(instr.rd(), c.rd);
        EXPECT_EQ(instr.sa(), c.sa);
        EXPECT_EQ(instr.imm16(), c.imm);
        EXPECT_EQ(instr.is_branch(), c.branch);
        if (c.branch || c.id == I::j || c.id == I::jal) {
            EXPECT_EQ(instr.target(), c.target);
        }
        EXPECT_EQ(instr.name(), c.name);
    }
}

// Uses no fixture because it starts from the default options and not those of init_decoder(), so
// it saves and restores them itself. The EXPECT checks do not return early, which lets the last
// line run after a failed check.
TEST(Decoder, AliasFormsAreOnUntilTheDecoderIsInitialised) {
    const DecoderOptions saved = decoder_options();
    decoder_options() = DecoderOptions{};
    EXPECT_EQ(decode(m::or_(2, 4, 0), 0).id, I::move);
    EXPECT_EQ(decode(m::r(4, 0, 2, 0, 0x27), 0).id, I::not_);
    EXPECT_EQ(decode(m::beq(4, 0, 0, 8), 0).id, I::beqz);
    EXPECT_EQ(decode(m::bne(4, 0, 0, 8), 0).id, I::bnez);
    EXPECT_EQ(decode(m::regimm(0, 17, 0, 8), 0).id, I::bal);
    init_decoder();
    EXPECT_EQ(decode(m::or_(2, 4, 0), 0).id, I::or_);
    EXPECT_EQ(decode(m::regimm(0, 17, 0, 8), 0).id, I::bgezal);
    decoder_options() = saved;
}

// An instruction may name a register field without writing it: addu and sw read rt, while lw and
// mfc0 write it. jalr counts as writing rd, where it leaves the return address.
TEST_F(DecoderTest, WritesRdAndRt) {
    EXPECT_TRUE(decode(m::addu(2, 4, 5), 0).writes_rd());
    EXPECT_FALSE(decode(m::addu(2, 4, 5), 0).writes_rt());
    EXPECT_TRUE(decode(m::lw(2, 0, 4), 0).writes_rt());
    EXPECT_FALSE(decode(m::sw(2, 0, 4), 0).writes_rt());
    EXPECT_FALSE(decode(0xC4820000u, 0).writes_rt()); // lwc1 writes an FPR, not rt
    EXPECT_TRUE(decode(m::mfc0(8, 12), 0).writes_rt());
    EXPECT_TRUE(decode(m::jalr(31, 25), 0).writes_rd());
}

TEST_F(DecoderTest, AssemblyTextCanShowALabelForTheTarget) {
    const Instruction b = decode(m::beq(4, 5, pc, pc + 8), pc);
    // Without a label the absolute target address is printed. Load offsets are shown signed, so
    // 0xFFF0 below becomes -16.
    EXPECT_EQ(b.disassemble(), "beq $a0, $a1, 0x80001008");
    EXPECT_EQ(b.disassemble("L_80001008"), "beq $a0, $a1, L_80001008");
    EXPECT_EQ(decode(m::lw(2, 0xFFF0, 29), pc).disassemble(), "lw $v0, -16($sp)");
}

// Rows are keyed by ids: no id in two tables, and the ids without rows are in none.
TEST(OperationTables, EveryIdHasAtMostOneRowAndTheCountsMatch) {
    int unary = 0, binary = 0, branch = 0, store = 0;
    // Relies on the ids running from 0 up to count. Each comparison yields 0 or 1, so rows is the
    // number of tables that know the id.
    for (std::uint32_t v = 0; v < static_cast<std::uint32_t>(I::count); ++v) {
        const auto id = static_cast<I>(v);
        const int rows = (find_unary_op(id) != nullptr) + (find_binary_op(id) != nullptr) +
                         (find_branch_op(id) != nullptr) + (find_store_op(id) != nullptr);
        EXPECT_LE(rows, 1) << instruction_name(id);
        unary += find_unary_op(id) != nullptr;
        binary += find_binary_op(id) != nullptr;
        branch += find_branch_op(id) != nullptr;
        store += find_store_op(id) != nullptr;
    }
    EXPECT_EQ(unary, 35);
    EXPECT_EQ(binary, 92);
    EXPECT_EQ(branch, 20);
    EXPECT_EQ(store, 10);
    for (I id : {I::round_l_s, I::trunc_l_d, I::ceil_l_s, I::floor_l_d, I::cfc1, I::ctc1, I::mult, I::jr, I::div_other,
                 I::divu_other}) {
        EXPECT_EQ(find_unary_op(id), nullptr) << instruction_name(id);
        EXPECT_EQ(find_binary_op(id), nullptr) << instruction_name(id);
        EXPECT_EQ(find_branch_op(id), nullptr) << instruction_name(id);
        EXPECT_EQ(find_store_op(id), nullptr) << instruction_name(id);
    }
    // negu shares subu's row; sltiu compares unsigned after sign-extending its immediate.
    EXPECT_EQ(find_binary_op(I::negu)->kind, find_binary_op(I::subu)->kind);
    // An immediate of 0xFFFF becomes 0xFFFFFFFFFFFFFFFF and is then compared as a very large
    // unsigned value, not as 65535.
    EXPECT_EQ(find_binary_op(I::sltiu)->input[1], OperandKind::imm_signed16);
    EXPECT_EQ(find_binary_op(I::sltiu)->input_transform[0], UnaryOpKind::as_unsigned64);
    EXPECT_EQ(find_binary_op(I::c_un_s)->kind, BinaryOpKind::const_false);
    EXPECT_TRUE(find_branch_op(I::bgezall)->link && find_branch_op(I::bgezall)->likely);
}

// --- Cross-check against binutils' disassembler --------------------------------------------

std::string run_objdump(const std::vector<std::uint32_t>& words) {
    // mkstemp() replaces the X's in place, so this has to be a writable array; afterwards it holds
    // the real file name for objdump and unlink().
    char bin_path[] = "/tmp/n64quarn_words_XXXXXX";
    const int bin_fd = mkstemp(bin_path);
    std::string bytes;
    for (std::uint32_t w : words) {
        // Most significant byte first, to match -EB: 0x27BDFFE8 is written as 27 BD FF E8.
        for (int b = 3; b >= 0; --b) bytes.push_back(static_cast<char>(w >> (8 * b)));
    }
    if (write(bin_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    close(bin_fd);
    char out_path[] = "/tmp/n64quarn_objdump_XXXXXX";
    const int out_fd = mkstemp(out_path);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects only the child's standard output. As it goes to a file and not a pipe, the parent
    // can wait for the child to exit before reading, with no full pipe to block it.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    // -D with -b binary disassembles raw bytes, and --adjust-vma lists word i at 0x80000000 + 4 *
    // i. The caller decodes at that listed address, so that branch and jump targets can be
    // compared.
    std::vector<std::string> args = {"mips-linux-gnu-objdump", "-D", "-b", "binary", "-m", "mips:4300", "-EB",
                                     "-M", "gpr-names=numeric", "--adjust-vma=0x80000000", bin_path};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn. The list
    // has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(bin_path);
    unlink(out_path);
    // A program that cannot be started or exits with a nonzero status gives an empty string, which
    // the caller tests for.
    return (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? text.str() : std::string{};
}

// objdump's spellings of forms our decoder names by the base instruction (or marks invalid).
std::string our_spelling_of(const std::string& objdump_mnemonic, const Instruction& ours) {
    // A non-empty value replaces objdump's name, so neg is expected as sub. An empty value accepts
    // whatever name our decoder gives, and a mnemonic not listed must match as it stands.
    static const std::map<std::string, std::string> aliases = {
        {"move", ""},   {"li", ""},    {"neg", "sub"},  {"dneg", "dsub"}, {"dnegu", "dsubu"}, {"beqz", "beq"},
        {"bnez", "bne"}, {"beqzl", "beql"}, {"bnezl", "bnel"}, {"bal", "bgezal"}, {"ssnop", "sll"}, {"not", "nor"},
        {"negu", "negu"}, {"dli", ""}, {"b", "b"}, {".word", "invalid"}, {"dmove", ""}, {"c0", "invalid"},
        {"c1", "invalid"}, {"c2", "invalid"}, {"c3", "invalid"}, {"jalx", "invalid"}, {"lwc2", "invalid"},
        {"swc2", "invalid"}, {"ldc2", "invalid"}, {"sdc2", "invalid"}, {"cfc0", "invalid"}, {"ctc0", "invalid"},
    };
    auto it = aliases.find(objdump_mnemonic);
    if (it == aliases.end()) return objdump_mnemonic;
    // binutils refuses divisions with reserved fields set; our decoder gives them their second ids.
    if (objdump_mnemonic == ".word" && (ours.id == InstrId::div_other || ours.id == InstrId::divu_other)) {
        return std::string(ours.name());
    }
    if (!it->second.empty()) return it->second;
    return std::string(ours.name()); // move/li: any of the base forms it may stand for
}

TEST_F(DecoderTest, AgreesWithBinutilsOnEveryOpcodeClass) {
    // A one-word probe tells an unavailable tool from a real mismatch, so the test is skipped and
    // not failed.
    if (run_objdump({0}).empty()) GTEST_SKIP() << "mips-linux-gnu-objdump is not installed";
    // The fixed seed gives the same words on every run, so a mismatch can be reproduced.
    std::mt19937 rng(4300);
    std::vector<std::uint32_t> words;
    auto fields = [&] { return rng() & 0x03FFFFFFu; };
    for (std::uint32_t op = 0; op < 64; ++op) {
        for (int k = 0; k < 4; ++k) words.push_back((op << 26) | fields());
    }
    for (std::uint32_t funct = 0; funct < 64; ++funct) {
        for (int k = 0; k < 4; ++k) words.push_back((fields() & ~63u) | funct);
        words.push_back((fields() & 0x03FF0000u) | funct); // rd/sa zero: canonical divisions, mult
    }
    // Opcode 1 selects its instruction by bits 16 to 20, so the mask clears them before kind goes
    // in.
    for (std::uint32_t kind = 0; kind < 32; ++kind) words.push_back((1u << 26) | (fields() & 0x03E0FFFFu) | (kind << 16));
    for (std::uint32_t rs = 0; rs < 32; ++rs) {
        words.push_back((16u << 26) | (rs << 21) | (fields() & 0x001FF800u));
        words.push_back((17u << 26) | (rs << 21) | (fields() & 0x001FFFFFu));
    }
    // The operand formats single, double, word and long, each with all 64 function codes.
    for (std::uint32_t fmt : {16u, 17u, 20u, 21u}) {
        for (std::uint32_t funct = 0; funct < 64; ++funct) {
            words.push_back((17u << 26) | (fmt << 21) | (fields() & 0x001FFFC0u) | funct);
        }
    }
    // An rs field of 8 marks the coprocessor 1 branches; cond 0 to 3 gives bc1f, bc1t, bc1fl and
    // bc1tl.
    for (std::uint32_t cond = 0; cond < 4; ++cond) words.push_back((17u << 26) | (8u << 21) | (cond << 16) | (rng() & 0xFFFF));
    words.push_back(0);
    words.push_back(m::beq(0, 0, 0, 8));

    // Our decoder with every alias form on, the way binutils prints.
    decoder_options() = DecoderOptions{};
    const std::string text = run_objdump(words);
    ASSERT_FALSE(text.empty());
    std::istringstream lines(text);
    std::string line;
    int compared = 0;
    std::vector<std::string> mismatches;
    while (std::getline(lines, line)) {
        unsigned long long address = 0;
        unsigned word = 0;
        char mnemonic[64] = {0};
        char operands[256] = {0};
        // A line such as "80000000: 00000000 nop" fills three fields, since nop has no operands;
        // heading lines fill fewer and are skipped. The widths 63 and 255 leave room for the
        // terminating zero.
        const int n = std::sscanf(line.c_str(), " %llx: %x %63s %255[^\n]", &address, &word, mnemonic, operands);
        if (n < 3) continue;
        const auto vram = static_cast<std::uint32_t>(address);
        const Instruction ours = decode(word, vram);
        const std::string expected = our_spelling_of(mnemonic, ours);
        ++compared;
        if (std::string(ours.name()) != expected) {
            mismatches.push_back(fmt::format("{:08X}: objdump {} {}, ours {}", word, mnemonic, operands, ours.name()));
            continue;
        }
        if (ours.is_branch() || ours.id == I::j || ours.id == I::jal) {
            const std::string ops = operands;
            // The target is the last operand, so the last 0x starts it. Without one the target
            // counts as 0, which shows up as a mismatch unless ours is 0 too.
            const auto hex = ops.rfind("0x");
            const std::uint64_t target = hex == std::string::npos ? 0 : std::stoull(ops.substr(hex), nullptr, 16);
            if (static_cast<std::uint32_t>(target) != ours.target()) {
                mismatches.push_back(fmt::format("{:08X}: objdump target {}, ours {:08X}", word, ops, ours.target()));
            }
        }
    }
    // Each generated word must have been listed and parsed: 256 + 320 + 32 + 64 + 256 + 4 + 2 =
    // 934. Without this, a listing in another format could pass with nothing compared.
    EXPECT_EQ(compared, static_cast<int>(words.size()));
    std::string listing;
    for (const std::string& mismatch : mismatches) listing += mismatch + "\n";
    EXPECT_TRUE(mismatches.empty()) << listing;
}

} // namespace
} // namespace N64Quarn
