/*
 * Packs register numbers, immediates and addresses into 32-bit instruction words at compile time.
 * Three layouts do most of the work: r for register forms, i for immediate forms and jump for
 * absolute targets, with branch turning a pair of addresses into the offset that i stores. The
 * named encoders take operands in assembly order and rearrange them into field order.
 */
#pragma once
// Encoders for the MIPS words that tests hand-assemble.

#include <cstdint>

namespace N64Quarn::test::mips {

// Fields are not masked, so each register number and shift amount must stay below 32 or it spills
// into its neighbour. With rs = 31 and funct = 8 the result is 0x03E00008, jr ra.
constexpr std::uint32_t r(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd, std::uint32_t sa, std::uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask keeps a negative immediate, passed as a wrapped unsigned value, from overwriting the
// register and opcode fields.
constexpr std::uint32_t i(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// A branch at `from` to `to`.
constexpr std::uint32_t branch(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t from, std::uint32_t to) {
    // The offset counts words from the delay slot, hence the extra 4. From 0x80000000 to
    // 0x80000010 it is (0x10 - 4) >> 2 = 3. Going back from 0x80000004 to 0x7FFFFFF0 the
    // difference wraps to 0xFFFFFFE8 and the mask leaves 0xFFFA, which is -6.
    return i(op, rs, rt, ((to - from - 4) >> 2) & 0xFFFF);
}
// Opcode 1 keeps its condition in the rt field; 17 there is bgezal.
constexpr std::uint32_t regimm(std::uint32_t rs, std::uint32_t kind, std::uint32_t from, std::uint32_t to) {
    return branch(1, rs, kind, from, to);
}
// Drops the top four address bits, which the CPU takes from the delay slot's address: 0x80000100
// is stored as 0x40.
constexpr std::uint32_t jump(std::uint32_t op, std::uint32_t to) { return (op << 26) | ((to >> 2) & 0x03FFFFFF); }

constexpr std::uint32_t nop = 0;
constexpr std::uint32_t addu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return r(rs, rt, rd, 0, 0x21); }
constexpr std::uint32_t subu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return r(rs, rt, rd, 0, 0x23); }
constexpr std::uint32_t or_(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return r(rs, rt, rd, 0, 0x25); }
constexpr std::uint32_t daddu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) { return r(rs, rt, rd, 0, 0x2D); }
constexpr std::uint32_t sll(std::uint32_t rd, std::uint32_t rt, std::uint32_t sa) { return r(0, rt, rd, sa, 0); }
constexpr std::uint32_t jr(std::uint32_t rs) { return r(rs, 0, 0, 0, 8); }
constexpr std::uint32_t jalr(std::uint32_t rd, std::uint32_t rs) { return r(rs, 0, rd, 0, 9); }
constexpr std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) { return i(9, rs, rt, imm); }
constexpr std::uint32_t ori(std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) { return i(13, rs, rt, imm); }
constexpr std::uint32_t lui(std::uint32_t rt, std::uint32_t imm) { return i(15, 0, rt, imm); }
// The base register comes last, as in lw rt, imm(rs).
constexpr std::uint32_t lw(std::uint32_t rt, std::uint32_t imm, std::uint32_t rs) { return i(35, rs, rt, imm); }
constexpr std::uint32_t sw(std::uint32_t rt, std::uint32_t imm, std::uint32_t rs) { return i(43, rs, rt, imm); }
constexpr std::uint32_t beq(std::uint32_t rs, std::uint32_t rt, std::uint32_t from, std::uint32_t to) { return branch(4, rs, rt, from, to); }
constexpr std::uint32_t bne(std::uint32_t rs, std::uint32_t rt, std::uint32_t from, std::uint32_t to) { return branch(5, rs, rt, from, to); }
constexpr std::uint32_t beql(std::uint32_t rs, std::uint32_t rt, std::uint32_t from, std::uint32_t to) { return branch(20, rs, rt, from, to); }
constexpr std::uint32_t j(std::uint32_t to) { return jump(2, to); }
constexpr std::uint32_t jal(std::uint32_t to) { return jump(3, to); }
// For both coprocessors the rs field picks the direction: 0 reads and 4 writes here, while 2 and 6
// do so for the FP control registers below.
constexpr std::uint32_t mfc0(std::uint32_t rt, std::uint32_t rd) { return (16u << 26) | (rt << 16) | (rd << 11); }
constexpr std::uint32_t mtc0(std::uint32_t rt, std::uint32_t rd) { return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr std::uint32_t cfc1(std::uint32_t rt, std::uint32_t cs) { return (17u << 26) | (2u << 21) | (rt << 16) | (cs << 11); }
constexpr std::uint32_t ctc1(std::uint32_t rt, std::uint32_t cs) { return (17u << 26) | (6u << 21) | (rt << 16) | (cs << 11); }
constexpr std::uint32_t syscall = 0x0000000C;

} // namespace N64Quarn::test::mips
