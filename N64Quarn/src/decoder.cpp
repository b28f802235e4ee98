// The R4300 decoder. Words are taken in big-endian order (opcode in bits 26-31); aliases are
// chosen after the base instruction is known, under the options of decoder_options().

#include "N64Quarn/decoder.h"

#include <fmt/format.h>

#include <array>

namespace N64Quarn {

namespace {

// instruction_name indexes this by id, so the list's order has to be the order of InstrId.
constexpr std::array<std::string_view, static_cast<std::size_t>(InstrId::count)> names = {
#define N64QUARN_NAME(id, name) name,
    N64QUARN_INSTRUCTIONS(N64QUARN_NAME)
#undef N64QUARN_NAME
};

// One copy shared by every decode. A change affects words decoded afterwards; an Instruction
// already made keeps the id stored in it.
DecoderOptions options;

using I = InstrId;

// Indexed by bits 0-5 of words with opcode 0, eight to a row: function 33 is row 4, column 1,
// addu. Unassigned functions hold invalid.
constexpr I special_ids[64] = {
    I::sll,     I::invalid, I::srl,    I::sra,     I::sllv,   I::invalid, I::srlv,   I::srav,
    I::jr,      I::jalr,    I::invalid, I::invalid, I::syscall, I::break_, I::invalid, I::sync,
    I::mfhi,    I::mthi,    I::mflo,   I::mtlo,    I::dsllv,  I::invalid, I::dsrlv,  I::dsrav,
    I::mult,    I::multu,   I::div,    I::divu,    I::dmult,  I::dmultu,  I::ddiv,   I::ddivu,
    I::add,     I::addu,    I::sub,    I::subu,    I::and_,   I::or_,     I::xor_,   I::nor,
    I::invalid, I::invalid, I::slt,    I::sltu,    I::dadd,   I::daddu,   I::dsub,   I::dsubu,
    I::tge,     I::tgeu,    I::tlt,    I::tltu,    I::teq,    I::invalid, I::tne,    I::invalid,
    I::dsll,    I::invalid, I::dsrl,   I::dsra,    I::dsll32, I::invalid, I::dsrl32, I::dsra32,
};

// Indexed by the rt field of words with opcode 1, where rt selects the operation instead of naming
// a register: 17 is bgezal.
constexpr I regimm_ids[32] = {
    I::bltz,   I::bgez,   I::bltzl,   I::bgezl,   I::invalid, I::invalid, I::invalid, I::invalid,
    I::tgei,   I::tgeiu,  I::tlti,    I::tltiu,   I::teqi,    I::invalid, I::tnei,    I::invalid,
    I::bltzal, I::bgezal, I::bltzall, I::bgezall, I::invalid, I::invalid, I::invalid, I::invalid,
    I::invalid, I::invalid, I::invalid, I::invalid, I::invalid, I::invalid, I::invalid, I::invalid,
};

// Indexed by the opcode: 35 is row 4, column 3, lw. Opcodes 0, 1, 16 and 17 are invalid here
// because decode_checked sends them to decoders of their own before it reaches this table.
constexpr I primary_ids[64] = {
    I::invalid, I::invalid, I::j,       I::jal,     I::beq,     I::bne,     I::blez,    I::bgtz,
    I::addi,    I::addiu,   I::slti,    I::sltiu,   I::andi,    I::ori,     I::xori,    I::lui,
    I::invalid, I::invalid, I::invalid, I::invalid, I::beql,    I::bnel,    I::blezl,   I::bgtzl,
    I::daddi,   I::daddiu,  I::ldl,     I::ldr,     I::invalid, I::invalid, I::invalid, I::invalid,
    I::lb,      I::lh,      I::lwl,     I::lw,      I::lbu,     I::lhu,     I::lwr,     I::lwu,
    I::sb,      I::sh,      I::swl,     I::sw,      I::sdl,     I::sdr,     I::swr,     I::cache,
    I::ll,      I::lwc1,    I::invalid, I::invalid, I::lld,     I::ldc1,    I::invalid, I::ld,
    I::sc,      I::swc1,    I::invalid, I::invalid, I::scd,     I::sdc1,    I::invalid, I::sd,
};

// Functions 0-63 of the single and double formats: the id of the single form; the double form
// is the next id.
constexpr I fp_single_ids[64] = {
    I::add_s,     I::sub_s,     I::mul_s,     I::div_s,     I::sqrt_s,    I::abs_s,     I::mov_s,     I::neg_s,
    I::round_l_s, I::trunc_l_s, I::ceil_l_s,  I::floor_l_s, I::round_w_s, I::trunc_w_s, I::ceil_w_s,  I::floor_w_s,
    I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,
    I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,
    I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,
    I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,   I::invalid,
    I::c_f_s,     I::c_un_s,    I::c_eq_s,    I::c_ueq_s,   I::c_olt_s,   I::c_ult_s,   I::c_ole_s,   I::c_ule_s,
    I::c_sf_s,    I::c_ngle_s,  I::c_seq_s,   I::c_ngl_s,   I::c_lt_s,    I::c_nge_s,   I::c_le_s,    I::c_ngt_s,
};

// Depends on InstrId listing each double form right after its single form. Putting an id between
// the two would make double instructions decode as something else.
I next(I id) { return static_cast<I>(static_cast<std::uint32_t>(id) + 1); }

I decode_fp(std::uint32_t word) {
    const std::uint32_t fmt = (word >> 21) & 31;
    const std::uint32_t funct = word & 63;
    switch (fmt) {
    case 16: // single
    case 17: { // double
        const bool dbl = fmt == 17;
        // The conversions are settled before the table because they do not all come in pairs: a
        // value cannot be converted to its own format, so function 32 exists only for double and
        // 33 only for single.
        if (funct == 32) return dbl ? I::cvt_s_d : I::invalid;
        if (funct == 33) return dbl ? I::invalid : I::cvt_d_s;
        if (funct == 36) return dbl ? I::cvt_w_d : I::cvt_w_s;
        if (funct == 37) return dbl ? I::cvt_l_d : I::cvt_l_s;
        const I single = fp_single_ids[funct];
        if (single == I::invalid) return I::invalid;
        return dbl ? next(single) : single;
    }
    case 20: // word
        // The integer formats support nothing but conversion to single or double.
        if (funct == 32) return I::cvt_s_w;
        if (funct == 33) return I::cvt_d_w;
        return I::invalid;
    case 21: // doubleword
        if (funct == 32) return I::cvt_s_l;
        if (funct == 33) return I::cvt_d_l;
        return I::invalid;
    default:
        return I::invalid;
    }
}

// Bits 21-25 select a register move, a branch or, for the remaining values, a number format. For
// 8, the rt field picks the condition and the likely form: 0x45010003 has 8 and 1 there, which is
// bc1t.
I decode_cop1(std::uint32_t word) {
    switch ((word >> 21) & 31) {
    case 0: return I::mfc1;
    case 1: return I::dmfc1;
    case 2: return I::cfc1;
    case 4: return I::mtc1;
    case 5: return I::dmtc1;
    case 6: return I::ctc1;
    case 8:
        switch ((word >> 16) & 31) {
        case 0: return I::bc1f;
        case 1: return I::bc1t;
        case 2: return I::bc1fl;
        case 3: return I::bc1tl;
        default: return I::invalid;
        }
    default: return decode_fp(word);
    }
}

I decode_cop0(std::uint32_t word) {
    switch ((word >> 21) & 31) {
    case 0: return I::mfc0;
    case 1: return I::dmfc0;
    case 4: return I::mtc0;
    case 5: return I::dmtc0;
    // With 16 in bits 21-25 the low six bits name the operation: 0x42000018 has function 24, eret.
    // reserved_bits later insists that bits 6-24 are zero.
    case 16:
        switch (word & 63) {
        case 1: return I::tlbr;
        case 2: return I::tlbwi;
        case 6: return I::tlbwr;
        case 8: return I::tlbp;
        case 24: return I::eret;
        default: return I::invalid;
        }
    default: return I::invalid;
    }
}

// Fields an encoding must leave zero. A word with any of them set is not that instruction.
constexpr std::uint32_t rs_bits = 0x03E00000u, rt_bits = 0x001F0000u, rd_bits = 0x0000F800u, sa_bits = 0x000007C0u;

// Receives the id after aliases were chosen, so negu, move and not_ must be listed beside their
// base instructions or their sa field would go unchecked. An id with no such fields gives 0, which
// lets every word pass.
std::uint32_t reserved_bits(I id) {
    switch (id) {
    case I::sll: case I::srl: case I::sra: case I::dsll: case I::dsrl: case I::dsra: case I::dsll32: case I::dsrl32:
    case I::dsra32:
        return rs_bits;
    case I::sllv: case I::srlv: case I::srav: case I::dsllv: case I::dsrlv: case I::dsrav: case I::add: case I::addu:
    case I::sub: case I::subu: case I::and_: case I::or_: case I::xor_: case I::nor: case I::slt: case I::sltu:
    case I::dadd: case I::daddu: case I::dsub: case I::dsubu: case I::negu: case I::move: case I::not_:
        return sa_bits;
    case I::jr: return rt_bits | rd_bits | sa_bits;
    case I::jalr: return rt_bits | sa_bits;
    case I::mfhi: case I::mflo: return rs_bits | rt_bits | sa_bits;
    case I::mthi: case I::mtlo: return rt_bits | rd_bits | sa_bits;
    case I::mult: case I::multu: case I::div: case I::divu: case I::dmult: case I::dmultu: case I::ddiv: case I::ddivu:
        return rd_bits | sa_bits;
    case I::sync: return rs_bits | rt_bits | rd_bits | sa_bits;
    case I::blez: case I::bgtz: case I::blezl: case I::bgtzl: return rt_bits;
    case I::lui: return rs_bits;
    case I::mfc0: case I::dmfc0: case I::mtc0: case I::dmtc0: case I::mfc1: case I::dmfc1: case I::cfc1: case I::mtc1:
    case I::dmtc1: case I::ctc1:
        // Bits 0-10, everything below the rd field.
        return 0x7FFu;
    case I::tlbr: case I::tlbwi: case I::tlbwr: case I::tlbp: case I::eret: return 0x01FFFFC0u;
    default:
        break;
    }
    // Both range tests rely on the order of InstrId. Add, subtract, multiply and divide lie
    // outside them, as they use all three register fields.
    if (id >= I::sqrt_s && id <= I::cvt_l_d) return rt_bits; // one-operand FP: ft is zero
    if (id >= I::c_f_s && id <= I::c_ngt_d) return sa_bits;    // compares: fd is zero
    return 0;
}

I decode_checked(std::uint32_t word);

// Decodes first and checks the unused fields second. 0x00200008 is jr $at; 0x00200808 has a bit
// set in rd, which jr must leave zero, so it becomes invalid.
I decode_id(std::uint32_t word) {
    const I id = decode_checked(word);
    if ((word & reserved_bits(id)) == 0) return id;
    // Divisions with the reserved fields set keep an id of their own (same names), which no
    // table holds, so they are refused by name rather than as unknown words.
    if (id == I::div) return I::div_other;
    if (id == I::divu) return I::divu_other;
    return I::invalid;
}

I decode_checked(std::uint32_t word) {
    // The zero word would otherwise decode as sll with $zero for both registers and a shift of 0.
    if (word == 0) return I::nop;
    const std::uint32_t op = word >> 26;
    const std::uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    switch (op) {
    case 0: {
        I id = special_ids[word & 63];
        switch (id) {
        case I::subu:
            // Independent of the options, unlike move and not_ below.
            return rs == 0 ? I::negu : id;
        case I::or_:
        case I::addu:
        case I::daddu:
            // Only a zero rt makes the alias. With rs zero instead, the base id stays, because
            // disassemble prints rs as the source of a move.
            return (options.move && rt == 0) ? I::move : id;
        case I::nor:
            return (options.not_ && rt == 0) ? I::not_ : id;
        default:
            (void)rd;
            return id;
        }
    }
    case 1: {
        const I id = regimm_ids[rt];
        // Register 0 is always >= 0, so this branch is always taken.
        if (id == I::bgezal && rs == 0 && options.bal) return I::bal;
        return id;
    }
    case 4:
        // Comparing $zero with itself always branches, so this is b whatever the options say. It
        // must be tested before beqz, which would match the same word.
        if (rs == 0 && rt == 0) return I::b;
        return (options.beqz && rt == 0) ? I::beqz : I::beq;
    case 5:
        return (options.bnez && rt == 0) ? I::bnez : I::bne;
    case 16: return decode_cop0(word);
    case 17: return decode_cop1(word);
    default: return primary_ids[op];
    }
}

constexpr const char* gpr_names[32] = {"$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3",
                                       "$t0",   "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7",
                                       "$s0",   "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7",
                                       "$t8",   "$t9", "$k0", "$k1", "$gp", "$sp", "$fp", "$ra"};

std::string fpr(std::uint32_t n) { return fmt::format("$f{}", n); }

} // namespace

// An id beyond the table reads as "invalid" rather than running off its end.
std::string_view instruction_name(InstrId id) {
    const auto index = static_cast<std::size_t>(id);
    return index < names.size() ? names[index] : "invalid";
}

DecoderOptions& decoder_options() { return options; }

// With these off, a register copy keeps the id or_, addu or daddu, which are the ids
// track_instruction matches. The aliases nop, b and negu have no option and remain.
void init_decoder() {
    options.move = false;
    options.not_ = false;
    options.beqz = false;
    options.bnez = false;
    options.bal = false;
}

// Does not fail: a word that is not recognised gets the id invalid and keeps its bits and address.
Instruction decode(std::uint32_t word, std::uint32_t vram) { return Instruction{word, vram, decode_id(word)}; }

// Covers the branches relative to their own address; j, jal and jr are left out. A new branch or
// alias has to be added here, or target() returns 0 for it.
bool Instruction::is_branch() const {
    switch (id) {
    case I::beq: case I::bne: case I::blez: case I::bgtz: case I::beql: case I::bnel: case I::blezl:
    case I::bgtzl: case I::bltz: case I::bgez: case I::bltzl: case I::bgezl: case I::bltzal: case I::bgezal:
    case I::bltzall: case I::bgezall: case I::bc1f: case I::bc1t: case I::bc1fl: case I::bc1tl: case I::b:
    case I::beqz: case I::bnez: case I::bal:
        return true;
    default:
        return false;
    }
}

std::uint32_t Instruction::target() const {
    // The upper four bits come from the delay slot's address, the rest from the word: jal
    // 0x0C000400 at 0x80001000 goes to 0x400 * 4 within the same 256 MiB region, 0x80001000.
    if (id == I::j || id == I::jal) return ((vram + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
    if (is_branch()) {
        // The offset counts instructions from the delay slot and is signed: 0xFFFF becomes -4, so
        // the target is vram + 4 - 4, the branch itself.
        const auto offset = static_cast<std::int32_t>(static_cast<std::int16_t>(imm16())) * 4;
        return vram + 4 + static_cast<std::uint32_t>(offset);
    }
    // Also the answer for jr and jalr, whose destination is in a register.
    return 0;
}

// track_instruction uses this and writes_rt() to forget what it knew of a register. An id missing
// here would leave an outdated value behind. A destination of $zero still counts as written.
bool Instruction::writes_rd() const {
    switch (id) {
    case I::sll: case I::srl: case I::sra: case I::sllv: case I::srlv: case I::srav: case I::jalr: case I::mfhi:
    case I::mflo: case I::dsllv: case I::dsrlv: case I::dsrav: case I::add: case I::addu: case I::sub: case I::subu:
    case I::and_: case I::or_: case I::xor_: case I::nor: case I::slt: case I::sltu: case I::dadd: case I::daddu:
    case I::dsub: case I::dsubu: case I::dsll: case I::dsrl: case I::dsra: case I::dsll32: case I::dsrl32:
    case I::dsra32: case I::negu: case I::move: case I::not_:
        return true;
    default:
        return false;
    }
}

// sc and scd belong here because they put their success flag in rt. Plain stores and moves to a
// coprocessor only read rt, and lwc1 and ldc1 load a floating-point register, so they are absent.
bool Instruction::writes_rt() const {
    switch (id) {
    case I::addi: case I::addiu: case I::slti: case I::sltiu: case I::andi: case I::ori: case I::xori: case I::lui:
    case I::daddi: case I::daddiu: case I::ldl: case I::ldr: case I::lb: case I::lh: case I::lwl: case I::lw:
    case I::lbu: case I::lhu: case I::lwr: case I::lwu: case I::ll: case I::lld: case I::ld: case I::sc:
    case I::scd: case I::mfc0: case I::dmfc0: case I::mfc1: case I::dmfc1: case I::cfc1:
        return true;
    default:
        return false;
    }
}

// A non-empty immediate_override replaces the whole immediate or target text: "%lo(x)" turns an lw
// into "lw $t0, %lo(x)($at)". It has no effect on shift amounts or on instructions without an
// immediate or target.
std::string Instruction::disassemble(std::string_view immediate_override) const {
    const std::string_view n = name();
    const char* s = gpr_names[rs()];
    const char* t = gpr_names[rt()];
    const char* d = gpr_names[rd()];
    const auto simm = static_cast<std::int16_t>(imm16());
    // The same bits print in two ways: 0xFFE0 is -32 for arithmetic and memory offsets, but 0xFFE0
    // for lui and the logical operations, which do not sign-extend.
    auto imm_text = [&](bool is_signed) {
        if (!immediate_override.empty()) return std::string(immediate_override);
        return is_signed ? fmt::format("{}", simm) : fmt::format("0x{:X}", imm16());
    };
    auto target_text = [&] {
        if (!immediate_override.empty()) return std::string(immediate_override);
        return fmt::format("0x{:08X}", target());
    };
    switch (id) {
    case I::nop: case I::syscall: case I::break_: case I::sync: case I::tlbr: case I::tlbwi: case I::tlbwr:
    case I::tlbp: case I::eret: case I::invalid:
        return std::string(n);
    case I::sll: case I::srl: case I::sra: case I::dsll: case I::dsrl: case I::dsra: case I::dsll32:
    case I::dsrl32: case I::dsra32:
        return fmt::format("{} {}, {}, {}", n, d, t, sa());
    case I::sllv: case I::srlv: case I::srav: case I::dsllv: case I::dsrlv: case I::dsrav:
        // The value to shift is in rt and the count in rs, so t is printed before s.
        return fmt::format("{} {}, {}, {}", n, d, t, s);
    case I::jr: case I::mthi: case I::mtlo:
        return fmt::format("{} {}", n, s);
    case I::jalr:
        return fmt::format("{} {}, {}", n, d, s);
    case I::mfhi: case I::mflo:
        return fmt::format("{} {}", n, d);
    case I::mult: case I::multu: case I::div: case I::divu: case I::dmult: case I::dmultu: case I::ddiv:
    case I::ddivu: case I::div_other: case I::divu_other: case I::tge: case I::tgeu: case I::tlt: case I::tltu:
    case I::teq: case I::tne:
        return fmt::format("{} {}, {}", n, s, t);
    case I::move:
        return fmt::format("{} {}, {}", n, d, s);
    case I::negu: case I::not_:
        // negu is a subtraction from $zero and has its source in rt; not_ is a nor with $zero in
        // rt and has its source in rs.
        return fmt::format("{} {}, {}", n, d, id == I::negu ? t : s);
    case I::j: case I::jal: case I::b: case I::bal: case I::bc1f: case I::bc1t: case I::bc1fl: case I::bc1tl:
        return fmt::format("{} {}", n, target_text());
    case I::beq: case I::bne: case I::beql: case I::bnel:
        return fmt::format("{} {}, {}, {}", n, s, t, target_text());
    case I::blez: case I::bgtz: case I::blezl: case I::bgtzl: case I::bltz: case I::bgez: case I::bltzl:
    case I::bgezl: case I::bltzal: case I::bgezal: case I::bltzall: case I::bgezall: case I::beqz: case I::bnez:
        return fmt::format("{} {}, {}", n, s, target_text());
    case I::tgei: case I::tgeiu: case I::tlti: case I::tltiu: case I::teqi: case I::tnei:
        return fmt::format("{} {}, {}", n, s, imm_text(true));
    case I::lui:
        return fmt::format("{} {}, {}", n, t, imm_text(false));
    case I::andi: case I::ori: case I::xori:
        return fmt::format("{} {}, {}, {}", n, t, s, imm_text(false));
    case I::addi: case I::addiu: case I::slti: case I::sltiu: case I::daddi: case I::daddiu:
        return fmt::format("{} {}, {}, {}", n, t, s, imm_text(true));
    case I::lwc1: case I::ldc1: case I::swc1: case I::sdc1:
        return fmt::format("{} {}, {}({})", n, fpr(ft()), imm_text(true), s);
    case I::cache:
        // The rt field of cache is an operation number, not a register, so it is printed as hex.
        return fmt::format("{} 0x{:X}, {}({})", n, rt(), imm_text(true), s);
    case I::mfc0: case I::dmfc0: case I::mtc0: case I::dmtc0:
        return fmt::format("{} {}, ${}", n, t, rd());
    case I::mfc1: case I::dmfc1: case I::mtc1: case I::dmtc1:
        return fmt::format("{} {}, {}", n, t, fpr(fs()));
    case I::cfc1: case I::ctc1:
        return fmt::format("{} {}, ${}", n, t, fs());
    default:
        break;
    }
    if (id >= I::add_s && id <= I::c_ngt_d) {
        // The tests follow the order of InstrId: compares are at the end and name two sources, ids
        // up to div_d take three registers, and those in between have one source and one
        // destination.
        if (id >= I::c_f_s) return fmt::format("{} {}, {}", n, fpr(fs()), fpr(ft()));
        if (id <= I::div_d) return fmt::format("{} {}, {}, {}", n, fpr(fd()), fpr(fs()), fpr(ft()));
        return fmt::format("{} {}, {}", n, fpr(fd()), fpr(fs()));
    }
    // Selected by position in InstrId, so any id placed between ldl and sd prints in this form
    // unless a case above handles it first.
    if (id >= I::ldl && id <= I::sd) return fmt::format("{} {}, {}({})", n, t, imm_text(true), s);
    if (id == I::add || id == I::addu || id == I::sub || id == I::subu || id == I::and_ || id == I::or_ ||
        id == I::xor_ || id == I::nor || id == I::slt || id == I::sltu || id == I::dadd || id == I::daddu ||
        id == I::dsub || id == I::dsubu) {
        return fmt::format("{} {}, {}, {}", n, d, s, t);
    }
    // An id with no format of its own prints as its bare name.
    return std::string(n);
}

} // namespace N64Quarn
