#pragma once
// The semantic rows of every table-driven instruction: which operation it performs, where each
// input comes from, how each input is transformed and where the result goes.

#include "N64Quarn/decoder.h"

#include <cstdint>

namespace N64Quarn {

enum class OperandKind : std::uint32_t {
    gpr_rd, gpr_rs, gpr_rt,
    fpr_fd_single, fpr_fs_single, fpr_ft_single,
    fpr_fd_double, fpr_fs_double, fpr_ft_double,
    fpr_fd_word, fpr_fs_word, fpr_ft_word,
    fpr_fd_reserved, fpr_fs_reserved, fpr_ft_reserved,
    fpr_fd_dword, fpr_fs_dword, fpr_ft_dword,
    imm_unsigned16, imm_signed16, shift_amount, shift_amount_plus_32,
    fp_condition, hi_register, lo_register, zero_value,
};

enum class UnaryOpKind : std::uint32_t {
    copy, sign_extend_low32, zero_extend_low32, as_signed64, as_unsigned64, load_upper_imm, low5_bits, low6_bits,
    word_sign_extend, negate_single, negate_double, abs_single, abs_double, sqrt_single, sqrt_double,
    single_from_word, word_from_single, double_from_word, word_from_double, double_from_single, single_from_double,
    double_from_dword, dword_from_double, single_from_dword, dword_from_single,
    word_from_single_trunc, word_from_double_trunc, dword_from_single_trunc, dword_from_double_trunc,
    word_from_single_round, word_from_double_round, dword_from_single_round, dword_from_double_round,
    word_from_single_ceil, word_from_double_ceil, dword_from_single_ceil, dword_from_double_ceil,
    word_from_single_floor, word_from_double_floor, dword_from_single_floor, dword_from_double_floor,
};

enum class BinaryOpKind : std::uint32_t {
    add32, sub32, add64, sub64, add_single, add_double, subtract_single, subtract_double, mul_single, mul_double,
    div_single, div_double, bit_and, bit_or, bit_nor, bit_xor, shift_left32, shift_left64, shift_right_logical32,
    shift_right_logical64, shift_right_arith32, shift_right_arith64, cmp_equal, cmp_not_equal, cmp_less,
    cmp_less_equal, cmp_greater, cmp_greater_equal, cmp_equal_single, cmp_less_single, cmp_less_equal_single,
    cmp_equal_double, cmp_less_double, cmp_less_equal_double, load_dword, load_word, load_word_unsigned, load_half,
    load_half_unsigned, load_byte, load_byte_unsigned, load_dword_left, load_dword_right, load_word_left,
    load_word_right, reserved, const_false,
};

enum class StoreOpKind : std::uint32_t {
    store_dword, store_dword_left, store_dword_right, store_word, store_word_left, store_word_right, store_half,
    store_byte, store_fpr_dword, store_fpr_word,
};

struct UnaryOpRow {
    UnaryOpKind kind;
    OperandKind output;
    OperandKind input;
    bool check_fr;
    bool check_nan;
};

struct BinaryOpRow {
    BinaryOpKind kind;
    OperandKind output;
    UnaryOpKind input_transform[2];
    OperandKind input[2];
    bool check_fr;
    bool check_nan;
};

struct BranchOpRow {
    BinaryOpKind comparison;
    UnaryOpKind input_transform[2];
    OperandKind input[2];
    bool link;
    bool likely;
};

struct StoreOpRow {
    StoreOpKind kind;
    OperandKind value;
};

// Constant-time lookups by instruction id; null when the id has no row in that table.
const UnaryOpRow* find_unary_op(InstrId id);
const BinaryOpRow* find_binary_op(InstrId id);
const BranchOpRow* find_branch_op(InstrId id);
const StoreOpRow* find_store_op(InstrId id);

// Operand-kind classes the translator and the generator share.
inline bool is_fpr_kind(OperandKind k) { return k >= OperandKind::fpr_fd_single && k <= OperandKind::fpr_ft_dword; }
inline bool is_word_view(OperandKind k) { return k >= OperandKind::fpr_fd_word && k <= OperandKind::fpr_ft_word; }
inline bool is_gpr_kind(OperandKind k) { return k <= OperandKind::gpr_rt; }

} // namespace N64Quarn
