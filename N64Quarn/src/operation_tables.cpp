// The four operation tables. They are direct tables indexed by instruction id, built as constants
// at compile time, so lookups need no lock and no start-up work.

#include "N64Quarn/operation_tables.h"

#include <array>
#include <optional>

namespace N64Quarn {

namespace {

using I = InstrId;
using O = OperandKind;
using U = UnaryOpKind;
using B = BinaryOpKind;
using S = StoreOpKind;

constexpr std::size_t id_count = static_cast<std::size_t>(I::count);

// A slot is optional so that an id with no operation of this shape differs from a row whose fields
// all happen to be zero.
template <typename Row>
using Table = std::array<std::optional<Row>, id_count>;

constexpr std::size_t at(I id) { return static_cast<std::size_t>(id); }

// Builds the one-input operations. Each row gives the conversion, the operand written and the
// operand read, then two flags: fr makes table_operation emit gen_check_fr for the floating-point
// operands, and nan makes it emit gen_check_nan for a single or double input. A second row for the
// same id would silently replace the first.
constexpr Table<UnaryOpRow> make_unary() {
    Table<UnaryOpRow> t{};
    auto row = [&](I id, U kind, O out, O in, bool fr, bool nan) { t[at(id)] = UnaryOpRow{kind, out, in, fr, nan}; };
    row(I::lui, U::load_upper_imm, O::gpr_rt, O::imm_unsigned16, false, false);
    row(I::mthi, U::copy, O::hi_register, O::gpr_rs, false, false);
    row(I::mtlo, U::copy, O::lo_register, O::gpr_rs, false, false);
    row(I::mfhi, U::copy, O::gpr_rd, O::hi_register, false, false);
    row(I::mflo, U::copy, O::gpr_rd, O::lo_register, false, false);
    row(I::mtc1, U::copy, O::fpr_fs_word, O::gpr_rt, false, false);
    // The word leaving a floating-point register is sign-extended to fill the 64-bit general
    // register, so 0x80000000 arrives as 0xFFFFFFFF80000000.
    row(I::mfc1, U::word_sign_extend, O::gpr_rt, O::fpr_fs_word, false, false);
    row(I::dmtc1, U::copy, O::fpr_fs_dword, O::gpr_rt, false, false);
    row(I::dmfc1, U::copy, O::gpr_rt, O::fpr_fs_dword, false, false);
    row(I::mov_s, U::copy, O::fpr_fd_single, O::fpr_fs_single, true, false);
    row(I::mov_d, U::copy, O::fpr_fd_double, O::fpr_fs_double, true, false);
    row(I::neg_s, U::negate_single, O::fpr_fd_single, O::fpr_fs_single, true, true);
    row(I::neg_d, U::negate_double, O::fpr_fd_double, O::fpr_fs_double, true, true);
    row(I::abs_s, U::abs_single, O::fpr_fd_single, O::fpr_fs_single, true, true);
    row(I::abs_d, U::abs_double, O::fpr_fd_double, O::fpr_fs_double, true, true);
    row(I::sqrt_s, U::sqrt_single, O::fpr_fd_single, O::fpr_fs_single, true, true);
    row(I::sqrt_d, U::sqrt_double, O::fpr_fd_double, O::fpr_fs_double, true, true);
    row(I::cvt_s_w, U::single_from_word, O::fpr_fd_single, O::fpr_fs_word, true, false);
    row(I::cvt_w_s, U::word_from_single, O::fpr_fd_word, O::fpr_fs_single, true, false);
    row(I::cvt_d_w, U::double_from_word, O::fpr_fd_double, O::fpr_fs_word, true, false);
    row(I::cvt_w_d, U::word_from_double, O::fpr_fd_word, O::fpr_fs_double, true, false);
    row(I::cvt_d_s, U::double_from_single, O::fpr_fd_double, O::fpr_fs_single, true, true);
    row(I::cvt_s_d, U::single_from_double, O::fpr_fd_single, O::fpr_fs_double, true, true);
    row(I::cvt_d_l, U::double_from_dword, O::fpr_fd_double, O::fpr_fs_dword, true, false);
    row(I::cvt_l_d, U::dword_from_double, O::fpr_fd_dword, O::fpr_fs_double, true, true);
    row(I::cvt_s_l, U::single_from_dword, O::fpr_fd_single, O::fpr_fs_dword, true, false);
    row(I::cvt_l_s, U::dword_from_single, O::fpr_fd_dword, O::fpr_fs_single, true, true);
    // These eight rows carry their rounding in the kind, whereas cvt_w_s and cvt_w_d name none.
    // For 2.5, trunc and floor give 2 and ceil gives 3; for -2.5, trunc and ceil give -2 and floor
    // gives -3.
    row(I::trunc_w_s, U::word_from_single_trunc, O::fpr_fd_word, O::fpr_fs_single, true, false);
    row(I::trunc_w_d, U::word_from_double_trunc, O::fpr_fd_word, O::fpr_fs_double, true, false);
    row(I::round_w_s, U::word_from_single_round, O::fpr_fd_word, O::fpr_fs_single, true, false);
    row(I::round_w_d, U::word_from_double_round, O::fpr_fd_word, O::fpr_fs_double, true, false);
    row(I::ceil_w_s, U::word_from_single_ceil, O::fpr_fd_word, O::fpr_fs_single, true, false);
    row(I::ceil_w_d, U::word_from_double_ceil, O::fpr_fd_word, O::fpr_fs_double, true, false);
    row(I::floor_w_s, U::word_from_single_floor, O::fpr_fd_word, O::fpr_fs_single, true, false);
    row(I::floor_w_d, U::word_from_double_floor, O::fpr_fd_word, O::fpr_fs_double, true, false);
    return t;
}

// Builds the two-input operations, loads included, since a load also takes two inputs: a base
// register and an offset. t0 and t1 are conversions applied to the inputs before the operation,
// and U::copy asks for none.
constexpr Table<BinaryOpRow> make_binary() {
    Table<BinaryOpRow> t{};
    auto row = [&](I id, B kind, O out, U t0, O in0, U t1, O in1, bool fr, bool nan) {
        t[at(id)] = BinaryOpRow{kind, out, {t0, t1}, {in0, in1}, fr, nan};
    };
    // Computes rd = rs op rt, with rs as the first input. The order matters for subtraction: negu
    // is subu with the zero register as rs, so rt = 5 gives 0 - 5 = -5.
    auto gpr3 = [&](I id, B kind) { row(id, kind, O::gpr_rd, U::copy, O::gpr_rs, U::copy, O::gpr_rt, false, false); };
    // Here rt is the destination, not a source as in gpr3. The caller picks how the 16-bit field
    // is widened: 0xFFFF is -1 as imm_signed16 but 65535 as imm_unsigned16, which the bitwise rows
    // use.
    auto imm = [&](I id, B kind, O in1) { row(id, kind, O::gpr_rt, U::copy, O::gpr_rs, U::copy, in1, false, false); };
    // The value comes from rt and the amount from rs, the reverse of gpr3, because MIPS defines
    // these shifts as rd, rt, rs.
    auto shiftv = [&](I id, B kind, U t0, U t1) { row(id, kind, O::gpr_rd, t0, O::gpr_rt, t1, O::gpr_rs, false, false); };
    auto shift = [&](I id, B kind, U t0, O amount) {
        row(id, kind, O::gpr_rd, t0, O::gpr_rt, U::copy, amount, false, false);
    };
    // dbl must agree with the kind, because nothing ties the two together: a double kind passed
    // with false would be paired with single operands.
    auto fp3 = [&](I id, B kind, bool dbl) {
        if (dbl) row(id, kind, O::fpr_fd_double, U::copy, O::fpr_fs_double, U::copy, O::fpr_ft_double, true, true);
        else row(id, kind, O::fpr_fd_single, U::copy, O::fpr_fs_single, U::copy, O::fpr_ft_single, true, true);
    };
    // Gives each id in the list its own row with the same operation. The result goes to
    // fp_condition, which the bc1 branches test later; the NaN flag stays off, so no gen_check_nan
    // is emitted for a compare.
    auto cmp = [&](std::initializer_list<I> ids, B kind, bool dbl) {
        for (I id : ids) {
            if (dbl) row(id, kind, O::fp_condition, U::copy, O::fpr_fs_double, U::copy, O::fpr_ft_double, true, false);
            else row(id, kind, O::fp_condition, U::copy, O::fpr_fs_single, U::copy, O::fpr_ft_single, true, false);
        }
    };
    gpr3(I::addu, B::add32);
    gpr3(I::add, B::add32);
    gpr3(I::negu, B::sub32);
    gpr3(I::subu, B::sub32);
    gpr3(I::sub, B::sub32);
    gpr3(I::daddu, B::add64);
    gpr3(I::dadd, B::add64);
    gpr3(I::dsubu, B::sub64);
    gpr3(I::dsub, B::sub64);
    imm(I::addi, B::add32, O::imm_signed16);
    imm(I::addiu, B::add32, O::imm_signed16);
    imm(I::daddi, B::add64, O::imm_signed16);
    imm(I::daddiu, B::add64, O::imm_signed16);
    gpr3(I::and_, B::bit_and);
    gpr3(I::or_, B::bit_or);
    gpr3(I::nor, B::bit_nor);
    gpr3(I::xor_, B::bit_xor);
    imm(I::andi, B::bit_and, O::imm_unsigned16);
    imm(I::ori, B::bit_or, O::imm_unsigned16);
    imm(I::xori, B::bit_xor, O::imm_unsigned16);
    // A 32-bit shift uses only the low five bits of the amount register and a 64-bit shift the low
    // six: an amount of 33 makes sllv shift by 1 but dsllv by 33.
    shiftv(I::sllv, B::shift_left32, U::copy, U::low5_bits);
    shiftv(I::dsllv, B::shift_left64, U::copy, U::low6_bits);
    // A logical right shift of a word must clear the register's upper half first. With
    // 0xFFFFFFFF80000000 and amount 4 the result is 0x08000000; without zero_extend_low32, ones
    // from bits 32 to 35 would move into the low word.
    shiftv(I::srlv, B::shift_right_logical32, U::zero_extend_low32, U::low5_bits);
    shiftv(I::dsrlv, B::shift_right_logical64, U::as_unsigned64, U::low6_bits);
    shiftv(I::srav, B::shift_right_arith32, U::as_signed64, U::low5_bits);
    shiftv(I::dsrav, B::shift_right_arith64, U::as_signed64, U::low6_bits);
    shift(I::sll, B::shift_left32, U::copy, O::shift_amount);
    shift(I::dsll, B::shift_left64, U::copy, O::shift_amount);
    // The amount field has five bits, so the forms ending in 32 reach shifts of 32 to 63 by adding
    // 32: a field of 5 means a shift by 37.
    shift(I::dsll32, B::shift_left64, U::copy, O::shift_amount_plus_32);
    shift(I::srl, B::shift_right_logical32, U::zero_extend_low32, O::shift_amount);
    shift(I::dsrl, B::shift_right_logical64, U::as_unsigned64, O::shift_amount);
    shift(I::dsrl32, B::shift_right_logical64, U::as_unsigned64, O::shift_amount_plus_32);
    shift(I::sra, B::shift_right_arith32, U::as_signed64, O::shift_amount);
    shift(I::dsra, B::shift_right_arith64, U::as_signed64, O::shift_amount);
    shift(I::dsra32, B::shift_right_arith64, U::as_signed64, O::shift_amount_plus_32);
    // Signedness lives in the input conversions, as slt and sltu share cmp_less. With rs all ones
    // and rt = 1, slt sees -1 < 1 and gives 1, while sltu sees the largest 64-bit value and gives
    // 0.
    row(I::slt, B::cmp_less, O::gpr_rd, U::as_signed64, O::gpr_rs, U::as_signed64, O::gpr_rt, false, false);
    row(I::sltu, B::cmp_less, O::gpr_rd, U::as_unsigned64, O::gpr_rs, U::as_unsigned64, O::gpr_rt, false, false);
    row(I::slti, B::cmp_less, O::gpr_rt, U::as_signed64, O::gpr_rs, U::copy, O::imm_signed16, false, false);
    // The immediate is sign-extended even for the unsigned compare, as MIPS defines it: 0xFFFF
    // stands for 0xFFFFFFFFFFFFFFFF, not 65535.
    row(I::sltiu, B::cmp_less, O::gpr_rt, U::as_unsigned64, O::gpr_rs, U::copy, O::imm_signed16, false, false);
    fp3(I::add_s, B::add_single, false);
    fp3(I::add_d, B::add_double, true);
    fp3(I::sub_s, B::subtract_single, false);
    fp3(I::sub_d, B::subtract_double, true);
    fp3(I::mul_s, B::mul_single, false);
    fp3(I::mul_d, B::mul_double, true);
    fp3(I::div_s, B::div_single, false);
    fp3(I::div_d, B::div_double, true);
    cmp({I::c_f_s, I::c_sf_s, I::c_un_s, I::c_ngle_s}, B::const_false, false);
    cmp({I::c_eq_s, I::c_seq_s, I::c_ueq_s, I::c_ngl_s}, B::cmp_equal_single, false);
    cmp({I::c_olt_s, I::c_lt_s, I::c_ult_s, I::c_nge_s}, B::cmp_less_single, false);
    cmp({I::c_ole_s, I::c_le_s, I::c_ule_s, I::c_ngt_s}, B::cmp_less_equal_single, false);
    cmp({I::c_f_d, I::c_sf_d, I::c_un_d, I::c_ngle_d}, B::const_false, true);
    cmp({I::c_eq_d, I::c_seq_d, I::c_ueq_d, I::c_ngl_d}, B::cmp_equal_double, true);
    cmp({I::c_olt_d, I::c_lt_d, I::c_ult_d, I::c_nge_d}, B::cmp_less_double, true);
    cmp({I::c_ole_d, I::c_le_d, I::c_ule_d, I::c_ngt_d}, B::cmp_less_equal_double, true);
    // The base in rs and the signed offset are the two inputs of a load: lw with rs = 0x80001000
    // and offset 0xFFFC reads from 0x80000FFC.
    imm(I::ld, B::load_dword, O::imm_signed16);
    imm(I::lw, B::load_word, O::imm_signed16);
    imm(I::lwu, B::load_word_unsigned, O::imm_signed16);
    imm(I::lh, B::load_half, O::imm_signed16);
    imm(I::lhu, B::load_half_unsigned, O::imm_signed16);
    imm(I::lb, B::load_byte, O::imm_signed16);
    imm(I::lbu, B::load_byte_unsigned, O::imm_signed16);
    imm(I::ldl, B::load_dword_left, O::imm_signed16);
    imm(I::ldr, B::load_dword_right, O::imm_signed16);
    imm(I::lwl, B::load_word_left, O::imm_signed16);
    imm(I::lwr, B::load_word_right, O::imm_signed16);
    row(I::lwc1, B::load_word, O::fpr_ft_word, U::copy, O::gpr_rs, U::copy, O::imm_signed16, false, false);
    row(I::ldc1, B::load_dword, O::fpr_ft_dword, U::copy, O::gpr_rs, U::copy, O::imm_signed16, true, false);
    return t;
}

// Builds the conditional branches. A row holds the comparison and its two converted inputs; link
// makes table_operation emit a call instead of a goto, and likely reports that the delay slot must
// be skipped when the branch is not taken.
constexpr Table<BranchOpRow> make_branch() {
    Table<BranchOpRow> t{};
    auto two = [&](I id, B cmp, bool likely) {
        t[at(id)] = BranchOpRow{cmp, {U::copy, U::copy}, {O::gpr_rs, O::gpr_rt}, false, likely};
    };
    // rs is read as signed because the test is against zero: read as unsigned, bltz could never be
    // taken and bgez would always be.
    auto zero = [&](I id, B cmp, bool link, bool likely) {
        t[at(id)] = BranchOpRow{cmp, {U::as_signed64, U::copy}, {O::gpr_rs, O::zero_value}, link, likely};
    };
    auto fp = [&](I id, B cmp, bool likely) {
        t[at(id)] = BranchOpRow{cmp, {U::copy, U::copy}, {O::fp_condition, O::zero_value}, false, likely};
    };
    two(I::beq, B::cmp_equal, false);
    two(I::beql, B::cmp_equal, true);
    two(I::bne, B::cmp_not_equal, false);
    two(I::bnel, B::cmp_not_equal, true);
    zero(I::bgez, B::cmp_greater_equal, false, false);
    zero(I::bgezl, B::cmp_greater_equal, false, true);
    zero(I::bgtz, B::cmp_greater, false, false);
    zero(I::bgtzl, B::cmp_greater, false, true);
    zero(I::blez, B::cmp_less_equal, false, false);
    zero(I::blezl, B::cmp_less_equal, false, true);
    zero(I::bltz, B::cmp_less, false, false);
    zero(I::bltzl, B::cmp_less, false, true);
    zero(I::bgezal, B::cmp_greater_equal, true, false);
    zero(I::bgezall, B::cmp_greater_equal, true, true);
    zero(I::bltzal, B::cmp_less, true, false);
    zero(I::bltzall, B::cmp_less, true, true);
    // bc1f is taken when the condition equals zero and bc1t when it does not.
    fp(I::bc1f, B::cmp_equal, false);
    fp(I::bc1fl, B::cmp_equal, true);
    fp(I::bc1t, B::cmp_not_equal, false);
    fp(I::bc1tl, B::cmp_not_equal, true);
    return t;
}

// A store row names only the kind and the value stored; base and offset reach gen_store_op through
// the InstructionContext. There is no fr flag either, so table_operation makes that check for
// store_fpr_dword by looking at the kind.
constexpr Table<StoreOpRow> make_store() {
    Table<StoreOpRow> t{};
    auto row = [&](I id, S kind, O value) { t[at(id)] = StoreOpRow{kind, value}; };
    row(I::sd, S::store_dword, O::gpr_rt);
    row(I::sdl, S::store_dword_left, O::gpr_rt);
    row(I::sdr, S::store_dword_right, O::gpr_rt);
    row(I::sw, S::store_word, O::gpr_rt);
    row(I::swl, S::store_word_left, O::gpr_rt);
    row(I::swr, S::store_word_right, O::gpr_rt);
    row(I::sh, S::store_half, O::gpr_rt);
    row(I::sb, S::store_byte, O::gpr_rt);
    row(I::sdc1, S::store_fpr_dword, O::fpr_ft_dword);
    row(I::swc1, S::store_fpr_word, O::fpr_ft_word);
    return t;
}

constexpr Table<UnaryOpRow> unary_op_table = make_unary();
constexpr Table<BinaryOpRow> binary_op_table = make_binary();
constexpr Table<BranchOpRow> branch_op_table = make_branch();
constexpr Table<StoreOpRow> store_op_table = make_store();

// Returns null both for an id past the table and for an id with no row, so callers can probe one
// table after another. A returned pointer refers to constant storage that lives as long as the
// program and must not be freed.
template <typename Row>
const Row* find(const Table<Row>& table, I id) {
    const std::size_t index = at(id);
    if (index >= table.size() || !table[index]) return nullptr;
    return &*table[index];
}

} // namespace

const UnaryOpRow* find_unary_op(InstrId id) { return find(unary_op_table, id); }
const BinaryOpRow* find_binary_op(InstrId id) { return find(binary_op_table, id); }
const BranchOpRow* find_branch_op(InstrId id) { return find(branch_op_table, id); }
const StoreOpRow* find_store_op(InstrId id) { return find(store_op_table, id); }

} // namespace N64Quarn
