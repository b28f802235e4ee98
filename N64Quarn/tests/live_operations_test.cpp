/*
 * Turns short hand-encoded MIPS sequences into runnable code, runs them on a guest context and
 * RDRAM, and compares the registers and memory left behind with values worked out by hand or by a
 * small model. A table of cases covers ordinary instructions, and separate parameterised tests
 * cover float-to-integer rounding and unaligned loads and stores. Each test compiles first, then
 * fills ctx and rdram, then runs, so the generated code cannot depend on the input values. The
 * host's floating-point rounding mode is shared by all tests in the process, so a test that
 * changes it must leave it at nearest.
 */
#include "support/live_fixture.h"
#include "support/mips.h"

#include "quarn/rdram.h"

#include <cfenv>
#include <cmath>
#include <functional>

namespace N64Quarn {
namespace {

namespace m = test::mips;
// Link-time address of the section built in the relocation test, which is later placed elsewhere
// through local_addresses.
constexpr std::uint32_t base = 0x80000000u;
constexpr std::uint32_t v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, ra = 31;
constexpr std::uint32_t data = 0x80001000u; // a scratch area of guest memory

// Takes the destination first, as assembly does, and reorders it into the field order of m::r. In
// shifts rt is the value and rs the variable count: special(v0, a1, a0, 0, 4) is sllv v0, a0, a1.
constexpr std::uint32_t special(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt, std::uint32_t sa, std::uint32_t f) {
    return m::r(rs, rt, rd, sa, f);
}
// The target register comes before the base, so op(32, v0, a0, 0) reads as lb v0, 0(a0). For
// stores rt is the source.
constexpr std::uint32_t op(std::uint32_t code, std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) { return m::i(code, rs, rt, imm); }
constexpr std::uint32_t mfhi(std::uint32_t rd) { return special(rd, 0, 0, 0, 16); }
constexpr std::uint32_t mflo(std::uint32_t rd) { return special(rd, 0, 0, 0, 18); }
// The operands are fixed as a0 and a1 and the result goes to HI and LO, so a case needs mfhi or
// mflo to make it visible.
constexpr std::uint32_t muldiv(std::uint32_t funct) { return special(0, a0, a1, 0, funct); }
// Note the order ft, fs, fd: fp(S, 4, 2, 8, 3) is div.s f8, f2, f4, which divides f2 by f4.
// One-operand instructions pass 0 for ft.
constexpr std::uint32_t fp(std::uint32_t fmt, std::uint32_t ft, std::uint32_t fs, std::uint32_t fd, std::uint32_t funct) {
    return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
// Format field values for fp: single, double and 32-bit integer source operands.
constexpr std::uint32_t S = 16, D = 17, W = 20;
// The field at bit 21 is 4 for a move to the FPU and 0 for a move from it; the general register
// sits at bit 16 both ways.
constexpr std::uint32_t mtc1(std::uint32_t rt, std::uint32_t fs) { return (17u << 26) | (4u << 21) | (rt << 16) | (fs << 11); }
constexpr std::uint32_t mfc1(std::uint32_t rt, std::uint32_t fs) { return (17u << 26) | (rt << 16) | (fs << 11); }

// Gives the 64-bit register form of a 32-bit value: 0x80001000 becomes 0xFFFFFFFF80001000.
std::uint64_t sx(std::uint32_t v) { return quarn::sign_extend(v); }
std::uint64_t s64(std::int64_t v) { return static_cast<std::uint64_t>(v); }

float single(const CpuContext& c, int n) { return c.fpr[n].fl; }
void set_single(CpuContext& c, int n, float v) { c.fpr[n].fl = v; }

// One row of the operation table. The code is compiled before setup runs, and check sees the state
// after the code has returned.
struct OpCase {
    const char* name;
    // Instructions run in order on shared registers, so one that overwrites an operand, such as a
    // write to a1, has to follow the last instruction that reads it.
    std::vector<std::uint32_t> code; // a return follows
    // May be null when the code needs no input; check has no such test and must be set.
    std::function<void(CpuContext&, std::uint8_t*)> setup;
    std::function<void(const CpuContext&, const std::uint8_t*)> check;
};

// Reads a variable named c, so the check lambda must give its context that name. The cast widens
// signed values with their sign, so a negative int matches a sign-extended register.
#define EXPECT_GPR(n, value) EXPECT_EQ(c.gpr[n], static_cast<std::uint64_t>(value))

// Registers and memory that a setup doesn't write are expected to start at zero; some checks rely
// on this to show that an instruction was skipped or wrote nothing.
const OpCase op_cases[] = {
    {"addu_overflow_sign_extends", {m::addu(v0, a0, a1), m::daddu(v1, a0, a1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x7FFFFFFF; c.gpr[a1] = 1; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 0xFFFFFFFF80000000ull); EXPECT_GPR(v1, 0x80000000ull); }},
    {"addu_from_register_0", {m::addu(v0, 0, a0)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x1234567880000001ull; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 0xFFFFFFFF80000001ull); }},
    {"subu_and_negu", {m::subu(v0, a0, a1), m::subu(v1, 0, a1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 5; c.gpr[a1] = 7; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, s64(-2)); EXPECT_GPR(v1, s64(-7)); }},
    {"shifts_of_the_low_word", {special(v0, 0, a0, 31, 3), special(v1, 0, a0, 1, 2), special(a2, 0, a1, 0, 3), special(a1, 0, a1, 0, 2)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0xFFFFFFFF80000000ull; c.gpr[a1] = 0x0000000080000000ull; },
     [](const CpuContext& c, auto) {
         EXPECT_GPR(v0, s64(-1));          // sra by 31
         EXPECT_GPR(v1, 0x40000000u);      // srl by 1
         EXPECT_GPR(a2, 0xFFFFFFFF80000000ull); // sra by 0 of 0x00000000_80000000
         EXPECT_GPR(a1, 0xFFFFFFFF80000000ull); // srl by 0 sign-extends the 32-bit result
     }},
    {"variable_shift_counts_use_5_or_6_bits", {special(v0, a1, a0, 0, 4), special(v1, a1, a0, 0, 6), special(a2, a1, a0, 0, 20)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x40000001; c.gpr[a1] = 33; },
     [](const CpuContext& c, auto) {
         // The count 33 is 100001 in binary. The word shifts keep five bits and shift by 1, while
         // the doubleword shift keeps six and shifts by 33.
         EXPECT_GPR(v0, 0xFFFFFFFF80000002ull); // sllv by 1
         EXPECT_GPR(v1, 0x20000000u);           // srlv by 1
         EXPECT_GPR(a2, 0x0000000080000002ull << 32); // dsllv by 33
     }},
    {"doubleword_shifts", {special(v0, 0, a0, 4, 56), special(v1, 0, a0, 4, 63), special(a2, 0, a0, 0, 62)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x8000000000000010ull; },
     [](const CpuContext& c, auto) {
         // The set top bit is shifted out and 0x10 becomes 0x100.
         EXPECT_GPR(v0, 0x0000000000000100ull);  // dsll 4
         // The 32 forms add 32 to the count, so this is an arithmetic shift by 36: bit 63 lands on
         // bit 27 and copies of it fill everything above.
         EXPECT_GPR(v1, 0xFFFFFFFFF8000000ull);  // dsra32 4
         // A logical shift by 32 leaves bit 31 set without sign extension, unlike the word shifts.
         EXPECT_GPR(a2, 0x80000000ull);          // dsrl32 0
     }},
    {"signed_and_unsigned_compares", {special(v0, a0, a1, 0, 42), special(v1, a0, a1, 0, 43), op(11, a2, a1, 0xFFFF)},
     [](CpuContext& c, auto) { c.gpr[a0] = s64(-1); c.gpr[a1] = 1; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 1); EXPECT_GPR(v1, 0); EXPECT_GPR(a2, 1); }},
    {"immediates", {m::lui(v0, 0x8000), op(12, v1, a0, 0x8000), m::addiu(a2, a0, 0x8000), op(14, a1, a0, 0xFFFF)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0xFFFFFFFFFFFFFFFFull; },
     [](const CpuContext& c, auto) {
         EXPECT_GPR(v0, 0xFFFFFFFF80000000ull);
         // andi zero-extends its immediate, so the upper bits of a0 are masked off. addiu
         // sign-extends the same 0x8000 and adds -32768.
         EXPECT_GPR(v1, 0x8000);
         EXPECT_GPR(a2, s64(-1 - 0x8000));
         // The immediate is zero-extended here too, so just the low 16 bits flip.
         EXPECT_GPR(a1, 0xFFFFFFFFFFFF0000ull); // xori
     }},
    {"logic", {special(v0, a0, a1, 0, 36), special(v1, a0, a1, 0, 37), special(a2, a0, a1, 0, 39)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0xF0F0; c.gpr[a1] = 0x0FF0; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 0x00F0); EXPECT_GPR(v1, 0xFFF0); EXPECT_GPR(a2, ~0xFFF0ull); }},
    {"byte_and_halfword_offsets", {op(32, v0, a0, 0), op(36, v1, a0, 1), op(33, a2, a0, 2), op(37, a1, a0, 0), op(33, a3, a0, 0)},
     [](CpuContext& c, std::uint8_t* r) {
         c.gpr[a0] = sx(data);
         // Guest memory is big-endian: offsets 0 to 3 hold 80, FF, 12 and 34.
         quarn::store_u32(r, data, 0x80FF1234u);
     },
     [](const CpuContext& c, auto) {
         EXPECT_GPR(v0, s64(-128));  // lb of the most significant byte
         EXPECT_GPR(v1, 0xFF);       // lbu
         EXPECT_GPR(a2, 0x1234);     // lh of the low half
         EXPECT_GPR(a1, 0x80FF);     // lhu of the high half
         EXPECT_GPR(a3, 0xFFFFFFFFFFFF80FFull); // lh of the high half, negative: sign-extended
     }},
    {"doubleword_word_order", {op(55, v0, a0, 0), op(63, v0, a0, 8), op(39, v1, a0, 0)},
     [](CpuContext& c, std::uint8_t* r) {
         c.gpr[a0] = sx(data);
         quarn::store_u32(r, data, 0x81111111u);
         quarn::store_u32(r, data + 4, 0x22222222u);
     },
     [](const CpuContext& c, const std::uint8_t* r) {
         // The word at the lower address is the upper half of the register; the two words stored
         // back must come out in the same order.
         EXPECT_GPR(v0, 0x8111111122222222ull);
         EXPECT_EQ(quarn::load_u32(r, data + 8), 0x81111111u);
         EXPECT_EQ(quarn::load_u32(r, data + 12), 0x22222222u);
         EXPECT_GPR(v1, 0x81111111u); // lwu zero-extends
     }},
    {"stores_of_every_width", {op(40, a1, a0, 3), op(41, a1, a0, 4), op(43, a1, a0, 8), op(63, a1, a0, 16)},
     [](CpuContext& c, auto) { c.gpr[a0] = sx(data); c.gpr[a1] = 0x0102030405060708ull; },
     [](const CpuContext&, const std::uint8_t* r) {
         // Stores take the low bits of the register: sb writes 08, sh 0708 and sw 05060708. The
         // neighbouring byte shows that sb does not spill over.
         EXPECT_EQ(quarn::load_u8(r, data + 3), 0x08);
         EXPECT_EQ(quarn::load_u8(r, data + 2), 0x00);
         EXPECT_EQ(quarn::load_u16(r, data + 4), 0x0708);
         EXPECT_EQ(quarn::load_u32(r, data + 8), 0x05060708u);
         EXPECT_EQ(quarn::load_u64(r, data + 16), 0x0102030405060708ull);
     }},
    // A 64-bit garbage base still lands inside RDRAM: the address is its low 32 bits.
    {"address_is_truncated_to_32_bits", {m::lw(v0, 0x10, a0), m::sw(a1, 0x14, a0)},
     [](CpuContext& c, std::uint8_t* r) {
         c.gpr[a0] = 0xDEADBEEF00000000ull | data;
         c.gpr[a1] = 77;
         quarn::store_u32(r, data + 0x10, 0xCAFE0001u);
     },
     [](const CpuContext& c, const std::uint8_t* r) {
         EXPECT_GPR(v0, 0xFFFFFFFFCAFE0001ull);
         EXPECT_EQ(quarn::load_u32(r, data + 0x14), 77u);
     }},
    {"writes_to_register_0_do_nothing", {m::addiu(0, a0, 5), m::lw(0, 0, a1), mflo(0), m::lui(0, 1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 1; c.gpr[a1] = 0x40000000; /* an uncommitted page */ },
     [](const CpuContext& c, auto) { EXPECT_GPR(0, 0); }},
    {"mult_and_multu", {muldiv(24), mfhi(v0), mflo(v1), muldiv(25), mfhi(a2), mflo(a1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0xFFFFFFFF; c.gpr[a1] = 0xFFFFFFFF; },
     [](const CpuContext& c, auto) {
         EXPECT_GPR(v0, 0); EXPECT_GPR(v1, 1);                      // (-1) * (-1)
         // 0xFFFFFFFF squared is 0xFFFFFFFE00000001, so HI is 0xFFFFFFFE before extension and LO
         // is 1. The last mflo overwrites the operand a1, which is fine only after the second
         // multiply.
         EXPECT_GPR(a2, 0xFFFFFFFFFFFFFFFEull); EXPECT_GPR(a1, 1);  // multu: HI sign-extended
     }},
    {"dmult_is_128_bits", {muldiv(28), mfhi(v0), mflo(v1), muldiv(29), mfhi(a2)},
     [](CpuContext& c, auto) { c.gpr[a0] = s64(-3); c.gpr[a1] = 0x4000000000000001ull; },
     [](const CpuContext& c, auto) {
         // Signed, HI is -1 and LO 0x3FFFFFFFFFFFFFFD. Unsigned, the same bits give a HI of
         // 0x4000000000000000, so mixing up the two forms shows in HI.
         const __int128 p = static_cast<__int128>(-3) * static_cast<__int128>(0x4000000000000001ll);
         EXPECT_GPR(v0, static_cast<std::uint64_t>(p >> 64));
         EXPECT_GPR(v1, static_cast<std::uint64_t>(p));
         const unsigned __int128 q = static_cast<unsigned __int128>(s64(-3)) * 0x4000000000000001ull;
         EXPECT_GPR(a2, static_cast<std::uint64_t>(q >> 64));
     }},
    {"div_rounds_toward_zero", {muldiv(26), mflo(v0), mfhi(v1)},
     [](CpuContext& c, auto) { c.gpr[a0] = s64(-7); c.gpr[a1] = 2; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, s64(-3)); EXPECT_GPR(v1, s64(-1)); }},
    {"div_by_zero", {muldiv(26), mflo(v0), mfhi(v1), m::addiu(a0, 0, 0xFFFB), muldiv(26), mflo(a2), mfhi(a1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 5; c.gpr[a1] = 0; },
     [](const CpuContext& c, auto) {
         // Division by zero must not trap on the host. LO becomes -1 for a dividend that is not
         // negative and 1 for a negative one, and HI keeps the dividend. The immediate 0xFFFB
         // loads -5 for the second half.
         EXPECT_GPR(v0, s64(-1)); EXPECT_GPR(v1, 5);
         EXPECT_GPR(a2, 1); EXPECT_GPR(a1, s64(-5));
     }},
    {"div_of_int_min_by_minus_1", {muldiv(26), mflo(v0), mfhi(v1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0xFFFFFFFF80000000ull; c.gpr[a1] = s64(-1); },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 0xFFFFFFFF80000000ull); EXPECT_GPR(v1, 0); }},
    {"divu_and_its_zero", {muldiv(27), mflo(v0), mfhi(v1), m::or_(a1, 0, 0), muldiv(27), mflo(a2)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0xFFFFFFFF; c.gpr[a1] = 0x10; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 0x0FFFFFFF); EXPECT_GPR(v1, 0xF); EXPECT_GPR(a2, s64(-1)); }},
    {"ddiv_of_int64_min_by_minus_1", {muldiv(30), mflo(v0), mfhi(v1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x8000000000000000ull; c.gpr[a1] = s64(-1); },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 0x8000000000000000ull); EXPECT_GPR(v1, 0); }},
    {"ddivu_by_zero", {muldiv(31), mflo(v0), mfhi(v1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x123456789ull; c.gpr[a1] = 0; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, s64(-1)); EXPECT_GPR(v1, 0x123456789ull); }},
    {"hi_and_lo_moves", {special(0, a0, 0, 0, 17), special(0, a1, 0, 0, 19), mfhi(v0), mflo(v1)},
     [](CpuContext& c, auto) { c.gpr[a0] = 11; c.gpr[a1] = 22; },
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 11); EXPECT_GPR(v1, 22); }},
    {"single_arithmetic", {fp(S, 4, 2, 0, 0), fp(S, 4, 2, 6, 2), fp(S, 4, 2, 8, 3), fp(S, 0, 2, 10, 4), fp(S, 0, 2, 12, 7)},
     [](CpuContext& c, auto) { set_single(c, 2, 9.0f); set_single(c, 4, 0.5f); },
     [](const CpuContext& c, auto) {
         // Inputs and results are exactly representable, so exact equality is valid: 9 + 0.5, 9 *
         // 0.5, 9 / 0.5, the square root of 9, and -9.
         EXPECT_EQ(single(c, 0), 9.5f);
         EXPECT_EQ(single(c, 6), 4.5f);
         EXPECT_EQ(single(c, 8), 18.0f);
         EXPECT_EQ(single(c, 10), 3.0f);
         EXPECT_EQ(single(c, 12), -9.0f);
     }},
    {"double_arithmetic", {fp(D, 4, 2, 0, 0), fp(D, 4, 2, 6, 1), fp(D, 0, 2, 8, 5), fp(D, 0, 2, 10, 7)},
     [](CpuContext& c, auto) { c.fpr[2].d = -1.25; c.fpr[4].d = 2.0; },
     [](const CpuContext& c, auto) {
         EXPECT_EQ(c.fpr[0].d, 0.75);
         EXPECT_EQ(c.fpr[6].d, -3.25);
         EXPECT_EQ(c.fpr[8].d, 1.25);
         EXPECT_EQ(c.fpr[10].d, 1.25);
     }},
    {"conversions", {fp(W, 0, 2, 0, 32), fp(S, 0, 4, 6, 33), fp(D, 0, 8, 10, 32), fp(S, 0, 4, 12, 13)},
     [](CpuContext& c, auto) { c.fpr[2].u32l = static_cast<std::uint32_t>(-7); set_single(c, 4, -2.75f); c.fpr[8].d = 0.5; },
     [](const CpuContext& c, auto) {
         EXPECT_EQ(single(c, 0), -7.0f);
         EXPECT_EQ(c.fpr[6].d, -2.75);
         EXPECT_EQ(single(c, 10), 0.5f);
         // An integer result is left as raw bits in the low word of the register, so it is read as
         // u32l and not as a float.
         EXPECT_EQ(static_cast<std::int32_t>(c.fpr[12].u32l), -2); // trunc.w.s
     }},
    {"compare_and_branch_on_the_condition",
     {fp(S, 4, 2, 0, 60) /* c.lt.s f2, f4 */, 0x45010002u /* bc1t +2 */, m::nop, m::addiu(v0, 0, 1), m::addiu(v1, 0, 1),
      fp(S, 4, 2, 0, 49) /* c.un.s */, 0x45010002u, m::nop, m::addiu(a2, 0, 1), m::nop},
     [](CpuContext& c, auto) { set_single(c, 2, 1.0f); set_single(c, 4, 2.0f); },
     [](const CpuContext& c, auto) {
         // A branch offset counts from the delay slot: +2 from the nop reaches the addiu to v1 and
         // passes over the one to v0.
         EXPECT_GPR(v0, 0); // skipped: 1 < 2
         EXPECT_GPR(v1, 1);
         // The first compare left the condition true. If the second did not clear it, the branch
         // would be taken and a2 would stay 0. The closing nop is the branch's landing place.
         EXPECT_GPR(a2, 1); // c.un.s never sets the condition
     }},
    {"moves_to_and_from_fprs", {mtc1(a0, 2), mfc1(v0, 2), (17u << 26) | (5u << 21) | (a1 << 16) | (4u << 11), (17u << 26) | (1u << 21) | (v1 << 16) | (4u << 11)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x00000000FFFFFFF0ull; c.gpr[a1] = 0x1122334455667788ull; },
     [](const CpuContext& c, auto) {
         EXPECT_GPR(v0, 0xFFFFFFFFFFFFFFF0ull); // mfc1 sign-extends
         // The 64-bit moves carry the whole register, without the cut to 32 bits and sign
         // extension of mtc1 and mfc1.
         EXPECT_EQ(c.fpr[4].u64, 0x1122334455667788ull);
         EXPECT_GPR(v1, 0x1122334455667788ull);
     }},
    {"odd_register_in_32_bit_mode", {mtc1(a0, 1), op(49, 3, a1, 0)},
     [](CpuContext& c, std::uint8_t* r) {
         c.gpr[a0] = 0xAAAA0001u;
         c.gpr[a1] = sx(data);
         c.fpr[0].words.lo = 0x3F800000u;
         quarn::store_u32(r, data, 0xBBBB0002u);
     },
     [](const CpuContext& c, auto) {
         // With the FR bit clear, an odd single is the upper word of the even register below it:
         // f1 lives in fpr[0] and f3 in fpr[2]. The slot fpr[1] itself must stay untouched, as
         // checked below.
         EXPECT_EQ(c.fpr[0].words.hi, 0xAAAA0001u);
         EXPECT_EQ(c.fpr[0].words.lo, 0x3F800000u); // f0's single untouched
         EXPECT_EQ(c.fpr[2].words.hi, 0xBBBB0002u); // lwc1 f3
         EXPECT_EQ(c.fpr[1].u64, 0u);
     }},
    {"odd_register_in_64_bit_mode", {op(49, 1, a1, 0)},
     [](CpuContext& c, std::uint8_t* r) {
         // FR is set after the code was generated, so the place of an odd register has to be
         // decided at run time. Here f1 has its own slot and f0 must not change.
         quarn::cop0_status_write(&c, quarn::status_fr_bit);
         c.gpr[a1] = sx(data);
         quarn::store_u32(r, data, 0xBBBB0002u);
     },
     [](const CpuContext& c, auto) {
         EXPECT_EQ(c.fpr[1].words.lo, 0xBBBB0002u);
         EXPECT_EQ(c.fpr[0].u64, 0u);
     }},
    {"fpr_loads_and_stores", {op(53, 2, a0, 0), op(61, 2, a0, 8), op(57, 2, a0, 16)},
     [](CpuContext& c, std::uint8_t* r) {
         c.gpr[a0] = sx(data);
         quarn::store_f64(r, data, 1.5);
     },
     [](const CpuContext& c, const std::uint8_t* r) {
         EXPECT_EQ(c.fpr[2].d, 1.5);
         EXPECT_EQ(quarn::load_f64(r, data + 8), 1.5);
         EXPECT_EQ(quarn::load_u32(r, data + 16), c.fpr[2].words.lo);
     }},
    {"status_register", {m::mtc0(a0, 12), m::mfc0(v0, 12), m::mfc0(0, 12), m::mtc0(0, 12), m::mfc0(v1, 12)},
     [](CpuContext& c, auto) { c.gpr[a0] = 0x84000001u; },
     [](const CpuContext& c, auto) {
         // mfc0 sign-extends the 32-bit status value, so bit 31 fills the upper half.
         EXPECT_GPR(v0, 0xFFFFFFFF84000001ull);
         EXPECT_GPR(0, 0);
         EXPECT_GPR(v1, 0); // mtc0 from register 0 writes 0
     }},
    {"rounding_mode_round_trip", {m::addiu(a0, 0, 3), m::ctc1(a0, 31), m::cfc1(v0, 31), m::ctc1(0, 31), m::cfc1(v1, 31)},
     nullptr,
     [](const CpuContext& c, auto) { EXPECT_GPR(v0, 3); EXPECT_GPR(v1, 0); }},
};

// Also used by plain TEST_F tests below, which have no parameter and so must not call GetParam.
class Operations : public test::LiveTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(Operations, ComputeMipsResults) {
    const OpCase& c = GetParam();
    std::vector<std::uint32_t> code = c.code;
    // The nop fills the delay slot of the return, which MIPS executes before the jump takes
    // effect.
    code.push_back(m::jr(ra));
    code.push_back(m::nop);
    const LiveGeneratorOutput out = compile_words(code);
    // Stops the test here, since output that failed to generate must not be run.
    ASSERT_TRUE(out.good);
    if (c.setup) c.setup(ctx, rdram);
    run(out);
    // Code with ctc1 can change the rounding mode, which outlives the test. It is put back before
    // check does any floating-point work and before the next test starts.
    std::fesetround(FE_TONEAREST);
    c.check(ctx, rdram);
}

// The row name becomes the test's suffix, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Operations, ::testing::ValuesIn(op_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// round/trunc/ceil/floor and the rounding-mode conversion of ±2.5, single and double.
struct RoundingCase {
    // The same number serves the single and the double form, as the format is a separate field.
    std::uint32_t funct; // of the .w conversions
    const char* name;
    // Expected integers for +2.5 and -2.5: floor, for example, gives 2 and -3.
    std::int32_t plus, minus;
};

const RoundingCase rounding_cases[] = {
    {12, "round", 3, -3}, {13, "trunc", 2, -2}, {14, "ceil", 3, -2}, {15, "floor", 2, -3}, {36, "cvt_nearest_even", 2, -2},
};

class Rounding : public test::LiveTest, public ::testing::WithParamInterface<RoundingCase> {};

// Converts +2.5 and -2.5 as singles and -2.5 as a double in one run. Nothing here sets a rounding
// mode, so the funct 36 row relies on nearest being in force at the start.
TEST_P(Rounding, OfPlusAndMinusTwoAndAHalf) {
    const RoundingCase& r = GetParam();
    const LiveGeneratorOutput out =
        compile_words({fp(S, 0, 2, 4, r.funct), fp(S, 0, 6, 8, r.funct), fp(D, 0, 10, 12, r.funct), m::jr(ra), m::nop});
    set_single(ctx, 2, 2.5f);
    set_single(ctx, 6, -2.5f);
    ctx.fpr[10].d = -2.5;
    run(out);
    EXPECT_EQ(static_cast<std::int32_t>(ctx.fpr[4].u32l), r.plus);
    EXPECT_EQ(static_cast<std::int32_t>(ctx.fpr[8].u32l), r.minus);
    EXPECT_EQ(static_cast<std::int32_t>(ctx.fpr[12].u32l), r.minus);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rounding, ::testing::ValuesIn(rounding_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// 2.25 tells the modes apart: nearest gives 2, upward gives 3. The conversion has to sit between
// the two ctc1 instructions, since the second one restores nearest before the return.
TEST_F(Operations, CvtFollowsTheRoundingModeSetByCtc1) {
    const LiveGeneratorOutput out =
        compile_words({m::addiu(a0, 0, 2), m::ctc1(a0, 31), fp(S, 0, 2, 4, 36), m::ctc1(0, 31), m::jr(ra), m::nop});
    set_single(ctx, 2, 2.25f);
    run(out);
    EXPECT_EQ(static_cast<std::int32_t>(ctx.fpr[4].u32l), 3); // toward +infinity
    // The host's own mode must be back as well, or later floating-point work in the process would
    // round upward.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(Operations, WritesToRegister0EmitNoCode) {
    const LiveGeneratorOutput plain = compile_words({m::jr(ra), m::nop});
    const LiveGeneratorOutput with_writes = compile_words({m::addiu(0, a0, 5), m::lw(0, 0, a1), mflo(0), m::jr(ra), m::nop});
    // A bare return is the baseline, so equal sizes mean the three discarded writes added nothing.
    // For the load this also means that no memory is read.
    EXPECT_EQ(with_writes.code_size, plain.code_size);
}

// HI16 on lui and LO16 on addiu give the section's run-time address plus the offset, also when
// bit 15 of the sum is set.
TEST_F(Operations, RelocatedHighAndLowHalvesCarry) {
    test::TestMod mod;
    mod.section(base, 0, {m::lui(a0, 0x8000), m::addiu(a0, a0, 0x20), m::lui(a1, 0), m::lw(v0, 0, a1), m::sw(v0, 4, a1), m::jr(ra), m::nop});
    // The function covers seven instructions of 4 bytes, 28 in all, including the delay slot.
    mod.function(0, 0, 28, "f");
    // Types 5 and 6 are the ELF HI16 and LO16 relocations. Arguments are section, place in it,
    // type, target offset and target section; 0x80000000 stands for the local section and
    // 0x00001000 for the reference one.
    mod.reloc(0, 0x0, 5, 0x20, 0x80000000u);
    mod.reloc(0, 0x4, 6, 0x20, 0x80000000u);
    mod.reloc(0, 0x8, 5, 0x10, 0x00001000u);
    mod.reloc(0, 0xC, 6, 0x10, 0x00001000u);
    mod.reloc(0, 0x10, 6, 0x14, 0x00001000u); // the relocated low half replaces the store's offset
    // The pair ties section 0x00001000 to slot 3 of reference_addresses, filled in below.
    const LiveGeneratorOutput out = compile(mod.build({{0x00001000u, 3}}));
    // Plus 0x20 this is 0x80408010. The low half 0x8010 counts as negative when added, so the high
    // half must be 0x8041: 0x80410000 - 0x7FF0 = 0x80408010. Without the carry the result would be
    // 0x10000 too low.
    local_addresses[0] = static_cast<std::int32_t>(0x80407FF0u);   // set after generation
    reference_addresses[3] = static_cast<std::int32_t>(0x80018FF8u); // + 0x10 = 0x80019008
    quarn::store_u32(rdram, 0x80019008u, 0x600DF00Du);
    run(out);
    EXPECT_EQ(ctx.gpr[a0], 0xFFFFFFFF80408010ull);
    EXPECT_EQ(ctx.gpr[v0], sx(0x600DF00Du));
    // The store goes to 0x80018FF8 + 0x14. It shares the lui with the load, which works because
    // both addresses round to the same high half, 0x8002.
    EXPECT_EQ(quarn::load_u32(rdram, 0x8001900Cu), 0x600DF00Du);
}

// --- Unaligned accesses against a model of big-endian memory --------------------------------

enum class Unaligned { lwl, lwr, ldl, ldr, swl, swr, sdl, sdr };

struct UnalignedCase {
    Unaligned kind;
    std::uint32_t offset;
};

std::uint32_t unaligned_word(Unaligned k, std::uint32_t rt, std::uint32_t rs, std::uint32_t imm) {
    // Indexed by the enum value, so the order must follow the declaration of Unaligned.
    static constexpr std::uint32_t opcodes[] = {34, 38, 26, 27, 42, 46, 44, 45};
    return op(opcodes[static_cast<int>(k)], rt, rs, imm);
}

// The architecture's definition, on guest bytes M[0..15] at `data`.
void model(Unaligned kind, std::uint32_t offset, std::uint8_t (&mem)[16], std::uint64_t& reg) {
    // Access width in bytes; the rest of the model is written in terms of w to cover both widths.
    const std::uint32_t w = kind == Unaligned::lwl || kind == Unaligned::lwr || kind == Unaligned::swl || kind == Unaligned::swr ? 4 : 8;
    const std::uint32_t aligned = offset & ~(w - 1);
    // Position within the aligned unit: for a word access at offset 6, aligned is 4 and k is 2.
    const std::uint32_t k = offset & (w - 1);
    std::uint64_t unit = 0;
    // Builds the unit with the lowest address in the most significant byte.
    for (std::uint32_t i = 0; i < w; ++i) unit = (unit << 8) | mem[aligned + i];
    const std::uint64_t reg_unit = w == 4 ? (reg & 0xFFFFFFFFu) : reg;
    const std::uint64_t ones = w == 4 ? 0xFFFFFFFFull : ~0ull;
    switch (kind) {
    case Unaligned::lwl:
    case Unaligned::ldl: {
        // Memory from the addressed byte to the end of the unit fills the register from the top,
        // and the lowest k bytes stay. With bytes 80 91 A2 B3, k = 1 and a low word of 05060708
        // the result is 91A2B308, sign-extended.
        const std::uint64_t merged = ((unit << (8 * k)) | (reg_unit & ((1ull << (8 * k)) - 1))) & ones;
        reg = w == 4 ? sx(static_cast<std::uint32_t>(merged)) : merged;
        break;
    }
    case Unaligned::lwr:
    case Unaligned::ldr: {
        const std::uint32_t shift = 8 * (w - 1 - k);
        const std::uint64_t mask = ones >> shift;
        // At k = 3 the whole word is loaded and sign-extended. For smaller k the upper 32 bits of
        // the register survive: k = 1 turns 0102030405060708 into 0102030405068091.
        if (w == 4 && k == 3) reg = sx(static_cast<std::uint32_t>(unit));
        else reg = (reg & ~mask) | (unit >> shift);
        break;
    }
    case Unaligned::swl:
    case Unaligned::sdl:
        // Writes the top bytes of the register from the address up to the end of the unit: k = 1
        // stores 05 06 07 at bytes 1 to 3 and leaves byte 0.
        for (std::uint32_t i = 0; i + k < w; ++i) mem[aligned + k + i] = static_cast<std::uint8_t>(reg_unit >> (8 * (w - 1 - i)));
        break;
    case Unaligned::swr:
    case Unaligned::sdr:
        // Writes the low bytes downward from the address to the start of the unit: k = 1 stores 08
        // at byte 1 and 07 at byte 0. Together, swl at X and swr at X + 3 store one unaligned
        // word.
        for (std::uint32_t i = 0; i <= k; ++i) mem[aligned + k - i] = static_cast<std::uint8_t>(reg_unit >> (8 * i));
        break;
    }
}

class UnalignedAccess : public test::LiveTest, public ::testing::WithParamInterface<UnalignedCase> {};

TEST_P(UnalignedAccess, MatchesTheArchitecture) {
    const UnalignedCase& c = GetParam();
    const LiveGeneratorOutput out = compile_words({unaligned_word(c.kind, v0, a0, c.offset), m::jr(ra), m::nop});
    std::uint8_t mem[16];
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Sixteen distinct values, cut to 8 bits from index 8 on, so a misplaced byte is noticed.
        // Bytes 0 to 7 have the top bit set, which exposes wrong sign extension.
        mem[i] = static_cast<std::uint8_t>(0x80 + 0x11 * i);
        quarn::store_u8(rdram, data + i, mem[i]);
    }
    std::uint64_t reg = 0x0102030405060708ull;
    ctx.gpr[v0] = reg;
    ctx.gpr[a0] = sx(data);
    // Turns mem and reg into the expected state in place. It works on local copies, so the
    // generated code still sees the starting values.
    model(c.kind, c.offset, mem, reg);
    run(out);
    EXPECT_EQ(ctx.gpr[v0], reg);
    // Every byte is compared, also after loads. Bytes 8 to 15 lie beyond the units accessed and
    // catch stores that run too far.
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(quarn::load_u8(rdram, data + i), mem[i]) << "byte " << i;
}

std::vector<UnalignedCase> unaligned_cases() {
    std::vector<UnalignedCase> cases;
    for (Unaligned k : {Unaligned::lwl, Unaligned::lwr, Unaligned::swl, Unaligned::swr}) {
        // Eight offsets cover two aligned words, so a wrong rounding of the address shows too; for
        // the doubleword kinds they cover one unit.
        for (std::uint32_t o = 0; o < 8; ++o) cases.push_back({k, o});
    }
    for (Unaligned k : {Unaligned::ldl, Unaligned::ldr, Unaligned::sdl, Unaligned::sdr}) {
        for (std::uint32_t o = 0; o < 8; ++o) cases.push_back({k, o});
    }
    return cases;
}

std::string unaligned_name(const ::testing::TestParamInfo<UnalignedCase>& info) {
    // Same order as the enum, which indexes it; a test name then reads like lwl_3.
    static const char* names[] = {"lwl", "lwr", "ldl", "ldr", "swl", "swr", "sdl", "sdr"};
    return std::string(names[static_cast<int>(info.param.kind)]) + "_" + std::to_string(info.param.offset);
}

INSTANTIATE_TEST_SUITE_P(AllOffsets, UnalignedAccess, ::testing::ValuesIn(unaligned_cases()), unaligned_name);

} // namespace
} // namespace N64Quarn
