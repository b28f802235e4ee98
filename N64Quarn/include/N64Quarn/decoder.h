#pragma once
// A decoder for the R4300's instruction set: one identifier per instruction (and per alias form
// the translator cares about), the bit fields, whether the instruction is a branch and where it
// goes, what it writes, its name and its assembly text.

#include <cstdint>
#include <string>
#include <string_view>

namespace N64Quarn {

#define N64QUARN_INSTRUCTIONS(X)                                                                                      \
    X(invalid, "invalid") X(nop, "nop") X(sll, "sll") X(srl, "srl") X(sra, "sra") X(sllv, "sllv") X(srlv, "srlv")   \
    X(srav, "srav") X(jr, "jr") X(jalr, "jalr") X(syscall, "syscall") X(break_, "break") X(sync, "sync")            \
    X(mfhi, "mfhi") X(mthi, "mthi") X(mflo, "mflo") X(mtlo, "mtlo") X(dsllv, "dsllv") X(dsrlv, "dsrlv")             \
    X(dsrav, "dsrav") X(mult, "mult") X(multu, "multu") X(div, "div") X(divu, "divu") X(dmult, "dmult")             \
    X(dmultu, "dmultu") X(ddiv, "ddiv") X(ddivu, "ddivu") X(add, "add") X(addu, "addu") X(sub, "sub")               \
    X(subu, "subu") X(and_, "and") X(or_, "or") X(xor_, "xor") X(nor, "nor") X(slt, "slt") X(sltu, "sltu")          \
    X(dadd, "dadd") X(daddu, "daddu") X(dsub, "dsub") X(dsubu, "dsubu") X(tge, "tge") X(tgeu, "tgeu")               \
    X(tlt, "tlt") X(tltu, "tltu") X(teq, "teq") X(tne, "tne") X(dsll, "dsll") X(dsrl, "dsrl") X(dsra, "dsra")       \
    X(dsll32, "dsll32") X(dsrl32, "dsrl32") X(dsra32, "dsra32") X(bltz, "bltz") X(bgez, "bgez") X(bltzl, "bltzl")   \
    X(bgezl, "bgezl") X(tgei, "tgei") X(tgeiu, "tgeiu") X(tlti, "tlti") X(tltiu, "tltiu") X(teqi, "teqi")           \
    X(tnei, "tnei") X(bltzal, "bltzal") X(bgezal, "bgezal") X(bltzall, "bltzall") X(bgezall, "bgezall")             \
    X(j, "j") X(jal, "jal") X(beq, "beq") X(bne, "bne") X(blez, "blez") X(bgtz, "bgtz") X(addi, "addi")             \
    X(addiu, "addiu") X(slti, "slti") X(sltiu, "sltiu") X(andi, "andi") X(ori, "ori") X(xori, "xori")               \
    X(lui, "lui") X(beql, "beql") X(bnel, "bnel") X(blezl, "blezl") X(bgtzl, "bgtzl") X(daddi, "daddi")             \
    X(daddiu, "daddiu") X(ldl, "ldl") X(ldr, "ldr") X(lb, "lb") X(lh, "lh") X(lwl, "lwl") X(lw, "lw") X(lbu, "lbu") \
    X(lhu, "lhu") X(lwr, "lwr") X(lwu, "lwu") X(sb, "sb") X(sh, "sh") X(swl, "swl") X(sw, "sw") X(sdl, "sdl")       \
    X(sdr, "sdr") X(swr, "swr") X(cache, "cache") X(ll, "ll") X(lwc1, "lwc1") X(lld, "lld") X(ldc1, "ldc1")         \
    X(ld, "ld") X(sc, "sc") X(swc1, "swc1") X(scd, "scd") X(sdc1, "sdc1") X(sd, "sd") X(mfc0, "mfc0")               \
    X(dmfc0, "dmfc0") X(mtc0, "mtc0") X(dmtc0, "dmtc0") X(tlbr, "tlbr") X(tlbwi, "tlbwi") X(tlbwr, "tlbwr")         \
    X(tlbp, "tlbp") X(eret, "eret") X(mfc1, "mfc1") X(dmfc1, "dmfc1") X(cfc1, "cfc1") X(mtc1, "mtc1")               \
    X(dmtc1, "dmtc1") X(ctc1, "ctc1") X(bc1f, "bc1f") X(bc1t, "bc1t") X(bc1fl, "bc1fl") X(bc1tl, "bc1tl")           \
    N64QUARN_FP_INSTRUCTIONS(X)                                                                                        \
    X(b, "b") X(negu, "negu") X(move, "move") X(not_, "not") X(beqz, "beqz") X(bnez, "bnez") X(bal, "bal")           \
    X(div_other, "div") X(divu_other, "divu")

#define N64QUARN_FP_FORMAT(X, op, text) X(op##_s, text ".s") X(op##_d, text ".d")

#define N64QUARN_FP_INSTRUCTIONS(X)                                                                                   \
    X(add_s, "add.s") X(add_d, "add.d") X(sub_s, "sub.s") X(sub_d, "sub.d") X(mul_s, "mul.s") X(mul_d, "mul.d")     \
    X(div_s, "div.s") X(div_d, "div.d") X(sqrt_s, "sqrt.s") X(sqrt_d, "sqrt.d") X(abs_s, "abs.s") X(abs_d, "abs.d") \
    X(mov_s, "mov.s") X(mov_d, "mov.d") X(neg_s, "neg.s") X(neg_d, "neg.d") X(round_l_s, "round.l.s")               \
    X(round_l_d, "round.l.d") X(trunc_l_s, "trunc.l.s") X(trunc_l_d, "trunc.l.d") X(ceil_l_s, "ceil.l.s")           \
    X(ceil_l_d, "ceil.l.d") X(floor_l_s, "floor.l.s") X(floor_l_d, "floor.l.d") X(round_w_s, "round.w.s")           \
    X(round_w_d, "round.w.d") X(trunc_w_s, "trunc.w.s") X(trunc_w_d, "trunc.w.d") X(ceil_w_s, "ceil.w.s")           \
    X(ceil_w_d, "ceil.w.d") X(floor_w_s, "floor.w.s") X(floor_w_d, "floor.w.d") X(cvt_s_d, "cvt.s.d")               \
    X(cvt_s_w, "cvt.s.w") X(cvt_s_l, "cvt.s.l") X(cvt_d_s, "cvt.d.s") X(cvt_d_w, "cvt.d.w") X(cvt_d_l, "cvt.d.l")   \
    X(cvt_w_s, "cvt.w.s") X(cvt_w_d, "cvt.w.d") X(cvt_l_s, "cvt.l.s") X(cvt_l_d, "cvt.l.d")                         \
    N64QUARN_FP_FORMAT(X, c_f, "c.f") N64QUARN_FP_FORMAT(X, c_un, "c.un") N64QUARN_FP_FORMAT(X, c_eq, "c.eq") N64QUARN_FP_FORMAT(X, c_ueq, "c.ueq")  \
    N64QUARN_FP_FORMAT(X, c_olt, "c.olt") N64QUARN_FP_FORMAT(X, c_ult, "c.ult") N64QUARN_FP_FORMAT(X, c_ole, "c.ole")                           \
    N64QUARN_FP_FORMAT(X, c_ule, "c.ule") N64QUARN_FP_FORMAT(X, c_sf, "c.sf") N64QUARN_FP_FORMAT(X, c_ngle, "c.ngle")                           \
    N64QUARN_FP_FORMAT(X, c_seq, "c.seq") N64QUARN_FP_FORMAT(X, c_ngl, "c.ngl") N64QUARN_FP_FORMAT(X, c_lt, "c.lt")                            \
    N64QUARN_FP_FORMAT(X, c_nge, "c.nge") N64QUARN_FP_FORMAT(X, c_le, "c.le") N64QUARN_FP_FORMAT(X, c_ngt, "c.ngt")

enum class InstrId : std::uint32_t {
#define N64QUARN_ID(id, name) id,
    N64QUARN_INSTRUCTIONS(N64QUARN_ID)
#undef N64QUARN_ID
        count
};

// The opcode name of an id ("c.eq.s", "break"); the two second division ids share their twins'
// names.
std::string_view instruction_name(InstrId id);

// Alias forms that can be turned off, so that such words decode as their base instructions.
struct DecoderOptions {
    bool move = true;   // or/addu/daddu rd, rs, $0 -> or/addu/daddu
    bool not_ = true;   // nor rd, rs, $0 -> nor
    bool beqz = true;   // beq rs, $0 -> beq
    bool bnez = true;   // bne rs, $0 -> bne
    bool bal = true;    // bgezal $0 -> bgezal
};

// Turns off the move, not, beqz, bnez and bal forms for every later decode. Called once at
// start-up, before any mod is translated; b, negu and nop stay on.
void init_decoder();
DecoderOptions& decoder_options();

struct Instruction {
    std::uint32_t word = 0; // big-endian order: the opcode in bits 26-31
    std::uint32_t vram = 0;
    InstrId id = InstrId::invalid;

    std::uint32_t rs() const { return (word >> 21) & 31; }
    std::uint32_t rt() const { return (word >> 16) & 31; }
    std::uint32_t rd() const { return (word >> 11) & 31; }
    std::uint32_t sa() const { return (word >> 6) & 31; }
    std::uint32_t fd() const { return (word >> 6) & 31; }
    std::uint32_t fs() const { return (word >> 11) & 31; }
    std::uint32_t ft() const { return (word >> 16) & 31; }
    std::uint16_t imm16() const { return static_cast<std::uint16_t>(word); }

    // Conditional branches, b and bal; j and jal are jumps, not branches.
    bool is_branch() const;
    // The branch or jump target (0 for other instructions).
    std::uint32_t target() const;
    bool writes_rd() const;
    bool writes_rt() const;
    std::string_view name() const { return instruction_name(id); }
    // Assembly text; `immediate_override`, when not empty, stands in place of the immediate or
    // target operand.
    std::string disassemble(std::string_view immediate_override = {}) const;
};

Instruction decode(std::uint32_t word, std::uint32_t vram);

} // namespace N64Quarn
