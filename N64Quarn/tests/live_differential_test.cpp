// Generated code against a reference interpreter: thousands of random MIPS III functions, with
// straight-line runs, unaligned word pairs, forward branches (likely and not), jumps, a counted
// loop and calls through a register, run both ways from the same registers and memory. Any register, HI/LO (read back
// into registers at the end) or memory byte that differs fails with the function's words.

#include "support/live_fixture.h"
#include "support/mips.h"

#include "quarn/rdram.h"

#include <array>
#include <bit>
#include <random>

namespace N64Quarn {
namespace {

namespace m = test::mips;

// A generated function needs at most 48 words (0xC0 bytes), well inside the 0x200-byte section and
// clear of the data at 0x1000.
constexpr std::uint32_t code_base = 0x80000000u;
constexpr std::uint32_t data_base = 0x80001000u; // the only memory the random code touches
constexpr std::uint32_t data_size = 0x200;
constexpr std::uint32_t base_reg = 16, counter_reg = 17, t9 = 25, ra = 31;
// Word-aligned, with its four bytes inside the 0x200-byte block, so the memory comparison at the
// end covers them.
constexpr std::uint32_t callee_store = 0x1F0; // where the callee writes a word

// Keeps the low 32 bits and copies bit 31 upwards, the form in which MIPS III registers hold
// 32-bit results: 0x80000000 becomes 0xFFFFFFFF80000000.
std::uint64_t sext32(std::uint64_t v) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
}
std::uint64_t simm(std::uint32_t w) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(w & 0xFFFF)));
}

// The routine every call through t9 reaches: reads and writes argument registers and memory, so
// generated code must have written its registers back before the call and reread them after.
void callee_effect(std::uint64_t* gpr, std::uint8_t* write_word_at_be, bool big_endian_bytes, std::uint8_t* rdram) {
    // Order matters in these three steps: the word uses gpr[2] before it is overwritten, and the
    // new gpr[2] uses gpr[4] before the xor changes it.
    const std::uint32_t word = static_cast<std::uint32_t>(gpr[7] ^ gpr[2]);
    gpr[2] = gpr[4] * 3 + gpr[5];
    gpr[4] ^= gpr[6];
    // The reference passes a byte pointer into its own array, which is in big-endian order;
    // generated code has rdram, where store_u32 takes care of the layout. The pointer for the
    // other form is null.
    if (big_endian_bytes) {
        for (int i = 0; i < 4; ++i) write_word_at_be[i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
    } else {
        quarn::store_u32(rdram, data_base + callee_store, word);
    }
}
void diff_callee(std::uint8_t* rdram, CpuContext* ctx) { callee_effect(ctx->gpr, nullptr, false, rdram); }
// Ignores the address, so whatever t9 holds leads to the same callee.
TranslatedFunction diff_lookup(std::uint32_t) { return &diff_callee; }

// A MIPS III interpreter for the instructions the generator below produces, with the
// translator's documented choices where the architecture leaves a result open (division by
// zero, 32-bit operations on values that are not sign-extended).
struct Reference {
    std::array<std::uint64_t, 32> gpr{};
    std::array<FloatRegister, 8> fpr{}; // f0 to f7 in FR = 0 mode: the random code uses the even ones
    std::uint64_t hi = 0, lo = 0;
    std::array<std::uint8_t, data_size> mem{};

    // mem[0] stands for data_base. at() throws for an address outside the block, also for one
    // below it, since the subtraction wraps to a large number.
    std::uint8_t* byte(std::uint32_t address) { return &mem.at(address - data_base); }
    // Builds the value from the most significant byte down, so bytes 12 34 give 0x1234. The result
    // is zero-extended; signed loads cast it afterwards.
    std::uint64_t load(std::uint32_t address, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | *byte(address + i);
        return v;
    }
    void store(std::uint32_t address, int bytes, std::uint64_t v) {
        for (int i = 0; i < bytes; ++i) *byte(address + i) = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
    }
    // Integer register writes in step go through here, which keeps register 0 at zero.
    void set(std::uint32_t n, std::uint64_t v) {
        if (n != 0) gpr[n] = v;
    }

    // Runs one non-branch instruction.
    void step(std::uint32_t w) {
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31,
                            sa = (w >> 6) & 31, funct = w & 63;
        // Both sources are copied before anything is written, so an instruction may use the same
        // register as source and destination.
        const std::uint64_t s = gpr[rs], t = gpr[rt];
        // Only the low 32 bits form the address: a base of 0xFFFFFFFF80001000 plus 4 gives
        // 0x80001004.
        const std::uint32_t address = static_cast<std::uint32_t>(s + simm(w));
        switch (op) {
        case 17: { // add, sub or mul in single (fmt 16) or double (fmt 17) precision
            const std::uint32_t fmt = rs, ft = rt, fs = rd, fd = sa;
            auto arith = [&](auto x, auto y) { return funct == 0 ? x + y : funct == 1 ? x - y : x * y; };
            if (fmt == 16)
                fpr.at(fd).fl = arith(fpr.at(fs).fl, fpr.at(ft).fl);
            else
                fpr.at(fd).d = arith(fpr.at(fs).d, fpr.at(ft).d);
            return;
        }
        case 0:
            switch (funct) {
            case 0x00: set(rd, sext32(static_cast<std::uint32_t>(t) << sa)); return;
            case 0x02: set(rd, sext32(static_cast<std::uint32_t>(t) >> sa)); return;
            // Shifts the full 64-bit value and then keeps 32 bits, so bits of the upper half can
            // move in: 0x100000000 shifted by 4 gives 0x10000000, where a 32-bit shift would give
            // 0.
            case 0x03: set(rd, sext32(static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> sa))); return;
            case 0x04: set(rd, sext32(static_cast<std::uint32_t>(t) << (s & 31))); return;
            case 0x06: set(rd, sext32(static_cast<std::uint32_t>(t) >> (s & 31))); return;
            case 0x07: set(rd, sext32(static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> (s & 31)))); return;
            case 0x10: set(rd, hi); return;
            case 0x11: hi = s; return;
            case 0x12: set(rd, lo); return;
            case 0x13: lo = s; return;
            case 0x14: set(rd, t << (s & 63)); return;
            case 0x16: set(rd, t >> (s & 63)); return;
            case 0x17: set(rd, static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> (s & 63))); return;
            case 0x18: {
                // The two halves are sign-extended separately: -1 * 2 is -2, so LO becomes
                // 0xFFFFFFFFFFFFFFFE and HI all ones.
                const std::int64_t p =
                    static_cast<std::int64_t>(static_cast<std::int32_t>(s)) * static_cast<std::int32_t>(t);
                lo = sext32(static_cast<std::uint64_t>(p));
                hi = sext32(static_cast<std::uint64_t>(p) >> 32);
                return;
            }
            case 0x19: {
                const std::uint64_t p =
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(s)) * static_cast<std::uint32_t>(t);
                // The product is unsigned, yet its halves are still sign-extended: 0xFFFFFFFF * 2
                // is 0x1FFFFFFFE, so LO becomes 0xFFFFFFFFFFFFFFFE and HI 1.
                lo = sext32(p);
                hi = sext32(p >> 32);
                return;
            }
            case 0x1A: {
                // Widening to 64 bits avoids the C++ overflow of INT32_MIN / -1: the quotient
                // 0x80000000 fits and is then sign-extended, with remainder 0.
                const std::int64_t a = static_cast<std::int32_t>(s), b = static_cast<std::int32_t>(t);
                if (b == 0) {
                    // Division by zero leaves the dividend in HI; LO is 1 for a negative dividend
                    // and all ones otherwise.
                    hi = static_cast<std::uint64_t>(a);
                    lo = a < 0 ? 1 : ~0ull;
                } else {
                    lo = sext32(static_cast<std::uint64_t>(a / b));
                    hi = sext32(static_cast<std::uint64_t>(a % b));
                }
                return;
            }
            case 0x1B: {
                const std::uint32_t a = static_cast<std::uint32_t>(s), b = static_cast<std::uint32_t>(t);
                if (b == 0) {
                    hi = sext32(a);
                    lo = ~0ull;
                } else {
                    lo = sext32(a / b);
                    hi = sext32(a % b);
                }
                return;
            }
            case 0x1C: {
                // The 128-bit type holds the whole 64 by 64 bit product, so HI is exact.
                const __int128 p = static_cast<__int128>(static_cast<std::int64_t>(s)) * static_cast<std::int64_t>(t);
                lo = static_cast<std::uint64_t>(p);
                hi = static_cast<std::uint64_t>(p >> 64);
                return;
            }
            case 0x1D: {
                const unsigned __int128 p = static_cast<unsigned __int128>(s) * t;
                lo = static_cast<std::uint64_t>(p);
                hi = static_cast<std::uint64_t>(p >> 64);
                return;
            }
            case 0x1E: {
                const auto a = static_cast<std::int64_t>(s), b = static_cast<std::int64_t>(t);
                if (b == 0) {
                    hi = s;
                    lo = a < 0 ? 1 : ~0ull;
                } else if (a == INT64_MIN && b == -1) {
                    // This quotient, 2 to the 63rd, does not fit in a signed 64-bit number and the
                    // division would be undefined in C++, so the wrapped result is set directly.
                    lo = s;
                    hi = 0;
                } else {
                    lo = static_cast<std::uint64_t>(a / b);
                    hi = static_cast<std::uint64_t>(a % b);
                }
                return;
            }
            case 0x1F:
                if (t == 0) {
                    hi = s;
                    lo = ~0ull;
                } else {
                    lo = s / t;
                    hi = s % t;
                }
                return;
            case 0x21: set(rd, sext32(s + t)); return;
            case 0x23: set(rd, sext32(s - t)); return;
            case 0x24: set(rd, s & t); return;
            case 0x25: set(rd, s | t); return;
            case 0x26: set(rd, s ^ t); return;
            case 0x27: set(rd, ~(s | t)); return;
            case 0x2A: set(rd, static_cast<std::int64_t>(s) < static_cast<std::int64_t>(t)); return;
            case 0x2B: set(rd, s < t); return;
            case 0x2D: set(rd, s + t); return;
            case 0x2F: set(rd, s - t); return;
            case 0x38: set(rd, t << sa); return;
            case 0x3A: set(rd, t >> sa); return;
            case 0x3B: set(rd, static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> sa)); return;
            // The field holds 0 to 31 and these forms add 32, so the count stays below 64.
            case 0x3C: set(rd, t << (sa + 32)); return;
            case 0x3E: set(rd, t >> (sa + 32)); return;
            case 0x3F: set(rd, static_cast<std::uint64_t>(static_cast<std::int64_t>(t) >> (sa + 32))); return;
            }
            break;
        case 9: set(rt, sext32(s + simm(w))); return;
        case 10: set(rt, static_cast<std::int64_t>(s) < static_cast<std::int64_t>(simm(w))); return;
        // The immediate is sign-extended before the unsigned comparison: 0xFFFF becomes the
        // largest 64-bit value, not 65535.
        case 11: set(rt, s < simm(w)); return;
        // The logical immediates are zero-extended, unlike the arithmetic ones above.
        case 12: set(rt, s & (w & 0xFFFF)); return;
        case 13: set(rt, s | (w & 0xFFFF)); return;
        case 14: set(rt, s ^ (w & 0xFFFF)); return;
        case 15: set(rt, sext32((w & 0xFFFF) << 16)); return;
        case 25: set(rt, s + simm(w)); return;
        case 26:
        case 27: { // ldl, ldr
            const std::uint64_t dw = load(address & ~7u, 8);
            const std::uint32_t k = address & 7;
            if (op == 26) {
                // With k = 3 the shift is 24: bytes 3 to 7 of the doubleword move to the top and
                // the low three bytes of rt stay.
                const std::uint32_t sh = 8 * k;
                set(rt, (dw << sh) | (sh == 0 ? 0 : t & ((1ull << sh) - 1)));
            } else {
                // With k = 3 the shift is 32: bytes 0 to 3 arrive in the low half and the upper
                // half of rt stays.
                const std::uint32_t sh = 8 * (7 - k);
                set(rt, (dw >> sh) | (sh == 0 ? 0 : t & ~(~0ull >> sh)));
            }
            return;
        }
        case 32: set(rt, static_cast<std::uint64_t>(static_cast<std::int8_t>(load(address, 1)))); return;
        case 33: set(rt, static_cast<std::uint64_t>(static_cast<std::int16_t>(load(address, 2)))); return;
        case 34:
        case 38: { // lwl, lwr
            const std::uint32_t word = static_cast<std::uint32_t>(load(address & ~3u, 4));
            const std::uint32_t k = address & 3;
            if (op == 34) {
                const std::uint32_t sh = 8 * k;
                set(rt, sext32((word << sh) | (static_cast<std::uint32_t>(t) & ((1u << sh) - 1))));
            } else {
                const std::uint32_t sh = 8 * (3 - k);
                // An lwr sign-extends only when it takes the whole word (k = 3). A partial one
                // keeps the upper bits of rt, including bits 32 to 63: k = 1 replaces just the low
                // 16.
                if (sh == 0)
                    set(rt, sext32(word));
                else
                    set(rt, (t & ~static_cast<std::uint64_t>(0xFFFFFFFFu >> sh)) | (word >> sh));
            }
            return;
        }
        case 35: set(rt, sext32(load(address, 4))); return;
        case 36: set(rt, load(address, 1)); return;
        case 37: set(rt, load(address, 2)); return;
        case 39: set(rt, load(address, 4)); return;
        case 40: store(address, 1, t); return;
        case 41: store(address, 2, t); return;
        case 42:
        case 46: { // swl, swr
            // Reads, merges and writes back the aligned word. With k = 1, swl keeps byte 0 and
            // puts the top three bytes of the value after it; swr puts the low two bytes of the
            // value into bytes 0 and 1.
            std::uint32_t word = static_cast<std::uint32_t>(load(address & ~3u, 4));
            const std::uint32_t k = address & 3, value = static_cast<std::uint32_t>(t);
            if (op == 42) {
                const std::uint32_t sh = 8 * k;
                word = (word & ~(0xFFFFFFFFu >> sh)) | (value >> sh);
            } else {
                const std::uint32_t sh = 8 * (3 - k);
                word = (word & ~(0xFFFFFFFFu << sh)) | (value << sh);
            }
            store(address & ~3u, 4, word);
            return;
        }
        case 43: store(address, 4, t); return;
        case 44:
        case 45: { // sdl, sdr
            // The same merge on eight bytes: with k = 3, sdl keeps bytes 0 to 2 and sdr keeps
            // bytes 4 to 7.
            std::uint64_t dw = load(address & ~7u, 8);
            const std::uint32_t k = address & 7;
            if (op == 44) {
                const std::uint32_t sh = 8 * k;
                dw = (dw & ~(~0ull >> sh)) | (t >> sh);
            } else {
                const std::uint32_t sh = 8 * (7 - k);
                dw = (dw & ~(~0ull << sh)) | (t << sh);
            }
            store(address & ~7u, 8, dw);
            return;
        }
        case 55: set(rt, load(address, 8)); return;
        case 63: store(address, 8, t); return;
        }
        // Reached for an opcode or function code without a case. GoogleTest allows FAIL only in
        // functions that return void.
        FAIL() << fmt::format("the reference cannot run 0x{:08X}", w);
    }

    // Whether the branch or jump at `w` is taken; `likely` is set for the likely forms.
    bool taken(std::uint32_t w, bool& likely) const {
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        const auto s = static_cast<std::int64_t>(gpr[rs]);
        likely = op >= 20 && op <= 23;
        switch (op) {
        // The rt field picks the form: bit 0 chooses >= 0 over < 0, and 2 or 3 make it likely.
        // Comparisons use all 64 bits of a register.
        case 1: likely = rt >= 2; return (rt & 1) ? s >= 0 : s < 0;
        case 2: return true;
        case 4:
        case 20: return gpr[rs] == gpr[rt];
        case 5:
        case 21: return gpr[rs] != gpr[rt];
        case 6:
        case 22: return s <= 0;
        default: return s > 0; // 7, 23
        }
    }

    void run(const std::vector<std::uint32_t>& code) {
        std::size_t pc = 0;
        // The limit turns a function that never returns into a test failure instead of a hang.
        for (std::size_t steps = 0; steps < 100000; ++steps) {
            const std::uint32_t w = code.at(pc);
            const std::uint32_t op = w >> 26;
            // The return and the call are recognised before the other words, because step has no
            // case for jr or jalr.
            if (w == m::jr(ra)) {
                step(code.at(pc + 1));
                return;
            }
            if (w == m::jalr(ra, t9)) {
                step(code.at(pc + 1));
                // The delay slot has already run, so the callee sees its results. ra is not
                // written here, which is why the test does not compare register 31.
                callee_effect(gpr.data(), byte(data_base + callee_store), true, nullptr);
                pc += 2;
                continue;
            }
            if (op == 1 || op == 2 || (op >= 4 && op <= 7) || (op >= 20 && op <= 23)) {
                bool likely = false;
                // Decided before the delay slot runs, since the slot may overwrite a compared
                // register.
                const bool take = taken(w, likely);
                const std::uint32_t vram = code_base + 4 * static_cast<std::uint32_t>(pc);
                // Branch offsets count words from the delay slot: at index 2 (0x80000008) an
                // offset of 3 leads to 0x80000018, index 6.
                const std::uint32_t target = op == 2 ? (vram & 0xF0000000u) | ((w & 0x03FFFFFF) << 2)
                                                     : vram + 4 + static_cast<std::uint32_t>(simm(w) << 2);
                // A likely branch that is not taken cancels its slot. Whether or not the slot ran,
                // the fall-through continues two words on.
                if (take || !likely) step(code.at(pc + 1));
                pc = take ? (target - code_base) / 4 : pc + 2;
                continue;
            }
            step(w);
            ++pc;
        }
        FAIL() << "the reference did not reach the return";
    }
};

// Random functions over a few registers (so values stay in use across an instruction run) with
// the memory base, loop counter, t9 and ra kept out of the random destinations.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng(seed) {}

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    std::uint32_t dest() {
        static constexpr std::uint32_t regs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24};
        return regs[below(std::size(regs))];
    }
    std::uint32_t src() {
        // dest() never returns these two, so this is how random instructions get to read them
        // without being able to change them.
        if (below(12) == 0) return below(2) ? base_reg : counter_reg;
        return dest();
    }

    std::uint64_t value() {
        // Mixes small numbers, signed 16-bit and 32-bit values, the two extremes behind the
        // INT64_MIN / -1 case, and raw 64-bit values that need not be sign-extended.
        switch (below(5)) {
        case 0: return below(8);
        case 1: return sext32(below(0x10000) - 0x8000);
        case 2: return sext32(static_cast<std::uint32_t>(rng()));
        case 3: return below(2) ? 0x8000000000000000ull : ~0ull;
        default: return rng();
        }
    }

    // One instruction that is neither a branch nor a call.
    std::uint32_t simple() {
        // Function codes that step handles, without the trapping add and sub or any jump. A code
        // added here needs a case there too.
        static constexpr std::uint32_t functs[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13,
                                                   0x14, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
                                                   0x1F, 0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x2D,
                                                   0x2F, 0x38, 0x3A, 0x3B, 0x3C, 0x3E, 0x3F};
        static constexpr std::uint32_t imm_ops[] = {9, 10, 11, 12, 13, 14, 15, 25};
        // Weights out of 11: four for register operations, two each for immediates, aligned
        // accesses and unaligned halves, and one for floating point.
        switch (below(11)) {
        case 10: { // floating-point arithmetic on f0, f2, f4 and f6, so results feed each other
            const std::uint32_t fmt = below(2) ? 16 : 17;
            auto f = [&] { return 2 * below(4); };
            const std::uint32_t ft = f(), fs = f(), fd = f();
            return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | below(3);
        }
        case 0:
        case 1:
        case 2:
        case 3: {
            // Fields an instruction does not use stay 0, as the decoder requires.
            const std::uint32_t f = functs[below(std::size(functs))];
            const bool by_amount = f <= 0x03 || f >= 0x38;
            if (by_amount) return m::r(0, src(), dest(), below(32), f);
            if (f == 0x10 || f == 0x12) return m::r(0, 0, dest(), 0, f);
            if (f == 0x11 || f == 0x13) return m::r(src(), 0, 0, 0, f);
            if (f >= 0x18 && f <= 0x1F) return m::r(src(), src(), 0, 0, f);
            return m::r(src(), src(), dest(), 0, f);
        }
        case 4:
        case 5: {
            const std::uint32_t op = imm_ops[below(std::size(imm_ops))];
            return m::i(op, op == 15 ? 0 : src(), dest(), static_cast<std::uint32_t>(rng()));
        }
        case 6:
        case 7: { // aligned loads and stores
            static constexpr std::uint32_t ops[] = {32, 33, 35, 36, 37, 39, 55, 40, 41, 43, 63};
            // Access sizes, matching ops entry by entry. The offset is a multiple of the size, so
            // a doubleword reaches at most 0x1F8 to 0x1FF.
            static constexpr std::uint32_t sizes[] = {1, 2, 4, 1, 2, 4, 8, 1, 2, 4, 8};
            const std::uint32_t k = below(std::size(ops));
            const std::uint32_t offset = below(data_size / sizes[k]) * sizes[k];
            const bool store = ops[k] >= 40 && ops[k] != 55;
            return m::i(ops[k], base_reg, store ? src() : dest(), offset);
        }
        default: { // unaligned halves
            static constexpr std::uint32_t ops[] = {34, 38, 42, 46, 26, 27, 44, 45};
            const std::uint32_t op = ops[below(std::size(ops))];
            const std::uint32_t span = (op == 26 || op == 27 || op == 44 || op == 45) ? 8 : 4;
            const bool store = op >= 42;
            // Any alignment is allowed. The access stays in the aligned word or doubleword around
            // its address, so even the largest doubleword offset, 0x1F8, remains inside the block.
            return m::i(op, base_reg, store ? src() : dest(), below(data_size - span + 1));
        }
        }
    }

    std::uint32_t branch(std::uint32_t from, std::uint32_t to) {
        const std::uint32_t a = from * 4 + code_base, b = to * 4 + code_base;
        switch (below(7)) {
        case 0: return m::branch(below(2) ? 4 : 20, src(), src(), a, b);
        case 1: return m::branch(below(2) ? 5 : 21, src(), src(), a, b);
        // Gives opcode 6 or 7 (blez, bgtz) or, with 16 added, 22 or 23, their likely forms.
        case 2: return m::branch(6 + below(2) + 16 * below(2), src(), 0, a, b);
        case 3: return m::regimm(src(), below(4), a, b);
        case 4: return m::j(b);
        default: return m::branch(below(2) ? 4 : 5, src(), 0, a, b);
        }
    }

    // A run of `n` instructions from index `first` with forward branches, jumps and calls whose
    // targets lie in [first + 2, last]; delay slots hold simple instructions and are never targets.
    void body(std::vector<std::uint32_t>& code, std::size_t first, std::size_t n, std::size_t last,
              std::vector<std::pair<std::size_t, std::size_t>>& pending, std::vector<bool>& not_target) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = first + i;
            // Requiring i + 1 < n makes both words of a pair fit in the run, so the layout
            // computed in function() holds.
            if (i + 1 < n && below(8) == 0) {
                // The compiler's unaligned word access: LWL/LWR or SWL/SWR at offsets off and off + 3.
                const bool store = below(2) == 0;
                // Offsets go up to 0x1FC, so the second half at offset + 3 reaches at most the
                // last byte, 0x1FF.
                const std::uint32_t rt = store ? src() : dest(), offset = below(data_size - 3);
                code.push_back(m::i(store ? 42 : 34, base_reg, rt, offset));
                code.push_back(m::i(store ? 46 : 38, base_reg, rt, offset + 3));
                ++i;
            } else if (i + 1 < n && below(6) == 0) {
                if (below(3) == 0) {
                    code.push_back(m::jalr(ra, t9));
                } else {
                    code.push_back(0); // the branch, encoded once its target is known
                    // The target cannot be chosen yet, because the delay slots further on are not
                    // known. function() draws it once all code is laid out.
                    pending.emplace_back(at, last);
                }
                code.push_back(below(4) == 0 ? m::nop : simple()); // an empty slot: the branch is one jump
                not_target[at + 1] = true;
                ++i;
            } else {
                code.push_back(simple());
            }
        }
    }

    std::vector<std::uint32_t> function() {
        std::vector<std::uint32_t> code;
        std::vector<std::pair<std::size_t, std::size_t>> pending; // branch index, last allowed target
        std::vector<bool> not_target(256, false);
        code.push_back(m::r(src(), src(), 0, 0, 0x18)); // mult: HI and LO hold known values
        const bool loop = below(3) == 0;
        const std::size_t n1 = 1 + below(24), n2 = below(16);
        // Layout: [mult] [counter init] loop body [decrement, bne, slot] tail [mfhi, mflo] jr ra, nop.
        const std::size_t body_start = code.size() + (loop ? 1 : 0);
        // With a loop, n1 = 10 and n2 = 5, the body starts at 2, the tail at 15, and end is 22,
        // which is the index of jr ra and the last allowed target.
        const std::size_t tail_start = body_start + n1 + (loop ? 3 : 0);
        const std::size_t end = tail_start + n2 + 2;
        // One to four passes. The counter is never a random destination and the loop's bne is the
        // sole backward branch, so the function terminates.
        if (loop) code.push_back(m::addiu(counter_reg, 0, 1 + below(4)));
        body(code, body_start, n1, end, pending, not_target);
        if (loop) {
            code.push_back(m::addiu(counter_reg, counter_reg, 0xFFFF));
            not_target[code.size()] = true; // a jump onto the loop's branch would skip the decrement
            code.push_back(m::bne(counter_reg, 0, code_base + 4 * static_cast<std::uint32_t>(code.size()),
                                  code_base + 4 * static_cast<std::uint32_t>(body_start)));
            code.push_back(simple());
            not_target[code.size() - 1] = true;
        }
        body(code, tail_start, n2, end, pending, not_target);
        code.push_back(m::r(0, 0, dest(), 0, 0x10)); // mfhi
        code.push_back(m::r(0, 0, dest(), 0, 0x12)); // mflo
        code.push_back(m::jr(ra));
        // The return's slot is random too, so its result must still reach the context or memory
        // before the function ends.
        code.push_back(simple());
        for (const auto& [at, last] : pending) {
            // Draws from at + 2 to last. Moving past marked words cannot run beyond last, since
            // the jr there is never marked.
            std::size_t target = at + 2 + below(static_cast<std::uint32_t>(last - at - 1));
            while (not_target[target]) ++target;
            code[at] = branch(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(target));
        }
        return code;
    }

    std::mt19937_64 rng;
};

class LiveDifferentialTest : public test::LiveTest {};

TEST_F(LiveDifferentialTest, RandomFunctionsMatchTheReferenceInterpreter) {
    inputs.get_function = &diff_lookup;
    // A fixed seed gives the same functions in each run of the same build, so a reported function
    // number can be reproduced.
    Generator gen(0x5EED'2027);
    constexpr int functions = 3000;
    for (int f = 0; f < functions; ++f) {
        const std::vector<std::uint32_t> code = gen.function();
        Reference ref;
        quarn::reset_context(ctx);
        for (std::uint32_t n = 1; n < 32; ++n) ref.gpr[n] = gen.value();
        ref.gpr[base_reg] = sext32(data_base);
        ref.gpr[t9] = sext32(0x80200000u);
        for (std::uint32_t i = 0; i < data_size; ++i) {
            // The same byte goes to both memories. The accessor takes a guest address, so the test
            // need not know rdram's byte layout.
            ref.mem[i] = static_cast<std::uint8_t>(gen.rng());
            quarn::store_u8(rdram, data_base + i, ref.mem[i]);
        }
        for (std::uint32_t n = 0; n < 32; ++n) ctx.gpr[n] = ref.gpr[n];
        for (std::uint32_t n = 0; n < ref.fpr.size(); ++n) {
            // Even registers get multiples of 1/8 from -125 to 125, which float and double both
            // represent exactly.
            if (n % 2 == 0)
                ref.fpr[n].d = static_cast<double>(static_cast<std::int32_t>(gen.rng() % 2001) - 1000) / 8;
            else
                ref.fpr[n].words = {0, 0};
            // The low 32 bits of these doubles are 0, so f0 and f4 start as 0.0 in single
            // precision. f2 and f6 get the value as a float there, which gives single operations
            // nonzero input.
            if (n % 4 == 2) ref.fpr[n].words.lo = std::bit_cast<std::uint32_t>(static_cast<float>(ref.fpr[n].d));
            ctx.fpr[n] = ref.fpr[n];
        }

        test::TestMod mod;
        mod.section(code_base, 0, code, 0x200);
        mod.function(0, 0, static_cast<std::uint32_t>(4 * code.size()), "f");
        std::string err;
        const LiveGeneratorOutput out = compile(mod.build(), &err);
        ASSERT_TRUE(out.good) << "function " << f << ": " << err;
        run(out);
        ref.run(code);

        std::string words;
        for (std::uint32_t w : code) words += fmt::format(" {:08X}", w);
        bool same = true;
        for (std::uint32_t n = 1; n < 31; ++n) {
            EXPECT_EQ(ctx.gpr[n], ref.gpr[n]) << "register " << n;
            // Collects the result while EXPECT reports each difference, so the ASSERT after the
            // loops prints the words once and stops at the first function that differs.
            same = same && ctx.gpr[n] == ref.gpr[n];
        }
        for (std::uint32_t n = 0; n < ref.fpr.size(); ++n) {
            // Compares bits, not numbers, so 0.0 and -0.0 differ and a NaN can equal itself.
            EXPECT_EQ(ctx.fpr[n].u64, ref.fpr[n].u64) << "floating-point register " << n;
            same = same && ctx.fpr[n].u64 == ref.fpr[n].u64;
        }
        for (std::uint32_t i = 0; i < data_size; ++i) {
            EXPECT_EQ(quarn::load_u8(rdram, data_base + i), ref.mem[i]) << fmt::format("byte 0x{:08X}", data_base + i);
            same = same && quarn::load_u8(rdram, data_base + i) == ref.mem[i];
        }
        ASSERT_TRUE(same) << "function " << f << ":" << words;
    }
}

} // namespace
} // namespace N64Quarn
