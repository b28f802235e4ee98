// Lowering of the data operations: table-driven arithmetic, memory, floating point and
// conversions, the status and FP control registers, and multiply/divide into HI and LO.
//
// Every guest address is truncated to 32 bits and turned into a 32-bit offset from the RDRAM base
// (guest 0x80000000 at offset 0), so whatever a mod puts in a register, a load or store stays
// inside the 4 GiB that the runtime reserves for RDRAM.

#include "live/live_internal.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace N64Quarn {

using namespace live;
using codegen::Alu;
using codegen::at;
using codegen::at_index;
using codegen::Cond;
using codegen::Extend;
using codegen::FpOp;
using codegen::Precision;
using codegen::Shift;
using codegen::Width;
using B = BinaryOpKind;
using U = UnaryOpKind;
using O = OperandKind;

namespace live {

// On a hit the held value is used as it is; on a miss the first free slot is taken, or else the
// one with the smallest `used`. n must not be 0, because 0 marks a free slot and would match one.
// With `load` false the host register holds stale bits until the caller writes all 64, so such a
// call has to come with `dirty` and a full write.
Reg RegisterCache::acquire(codegen::Emitter& e, std::uint32_t n, bool load, bool dirty) {
    Slot* slot = nullptr;
    for (Slot& s : slots) {
        if (s.guest == n) slot = &s;
    }
    if (slot == nullptr) {
        slot = &slots[0];
        for (Slot& s : slots) {
            if (s.guest == 0) {
                slot = &s;
                break;
            }
            if (s.used < slot->used) slot = &s;
        }
        const Reg host = hosts[slot - slots];
        // The victim is stored before its slot is reused, since after that nothing records which
        // guest register the host register belonged to. A clean victim needs no store: the context
        // already has its value.
        if (slot->guest != 0 && slot->dirty) e.store(at(context_reg, gpr_offset(slot->guest)), host, Width::b64);
        slot->guest = n;
        slot->dirty = false;
        if (load) e.load(host, at(context_reg, gpr_offset(n)), Width::b64, Extend::zero);
    }
    // Dirtiness is sticky: a later read of a register that was written must not cancel its
    // write-back. The clock is incremented before use, so a slot in use has a stamp of at least 1
    // and the latest acquire has the highest.
    slot->dirty = slot->dirty || dirty;
    slot->used = ++clock;
    return hosts[slot - slots];
}

// The slots keep their guest registers and become clean, so later reads still hit without a load.
// The stores here are the ones emitted at this point of the code; a path that jumps around them
// would not have written the registers back.
void RegisterCache::flush(codegen::Emitter& e) {
    for (Slot& s : slots) {
        if (s.guest != 0 && s.dirty) e.store(at(context_reg, gpr_offset(s.guest)), hosts[&s - slots], Width::b64);
        s.dirty = false;
    }
}

// Drops the slots without storing anything, so a dirty value not flushed first is lost.
void RegisterCache::forget() {
    for (Slot& s : slots) s = Slot{};
}

// Resolving may itself emit code: a load or write-back from the cache, or the load of the
// odd-register pointer. Callers therefore resolve at the point where that code may stand, and keep
// `pointer` untouched until the operand has been used.
std::optional<Loc> resolve(codegen::Emitter& e, RegisterCache& cache, OperandKind kind, const InstructionContext& ic,
                           Reg pointer, Access access) {
    Loc loc;
    auto constant = [&](std::uint64_t v) {
        loc.kind = Loc::Kind::constant;
        loc.value = v;
        return loc;
    };
    auto memory = [&](codegen::Mem m) {
        loc.kind = Loc::Kind::mem;
        loc.mem = m;
        return loc;
    };
    auto host = [&](Reg r) {
        loc.kind = Loc::Kind::reg;
        loc.reg = r;
        return loc;
    };
    auto gpr = [&](std::uint32_t n) {
        // Register 0 becomes a constant, so reading it gives 0 without a load, and write() drops a
        // value sent to it because it handles registers and memory alone.
        if (n == 0) return constant(0);
        host(cache.acquire(e, n, access != Access::write, access != Access::read));
        loc.guest = true;
        return loc;
    };
    auto word_view = [&](std::uint32_t n) {
        if ((n & 1) == 0) return memory(at(context_reg, fpr_offset(n)));
        // An odd register is reached through the pointer held in the context, at 8 * (n - 1) from
        // it: n = 5 gives displacement 32. The pointer is loaded at run time, so what it points to
        // can change between executions of the same code.
        e.load(pointer, at(context_reg, odd_float_pointer_offset), Width::b64, Extend::zero);
        return memory(at(pointer, static_cast<std::int32_t>(8 * n - 8)));
    };
    switch (kind) {
    case O::gpr_rd: return gpr(ic.rd);
    case O::gpr_rs: return gpr(ic.rs);
    case O::gpr_rt: return gpr(ic.rt);
    case O::fpr_fd_single: case O::fpr_fd_double: case O::fpr_fd_dword: return memory(at(context_reg, fpr_offset(ic.fd)));
    case O::fpr_fs_single: case O::fpr_fs_double: case O::fpr_fs_dword: return memory(at(context_reg, fpr_offset(ic.fs)));
    case O::fpr_ft_single: case O::fpr_ft_double: case O::fpr_ft_dword: return memory(at(context_reg, fpr_offset(ic.ft)));
    case O::fpr_fd_word: return word_view(ic.fd);
    case O::fpr_fs_word: return word_view(ic.fs);
    case O::fpr_ft_word: return word_view(ic.ft);
    case O::imm_unsigned16: return constant(ic.imm16);
    // The three casts sign-extend to 64 bits: 0xFFFC becomes 0xFFFFFFFFFFFFFFFC, which fits_imm32
    // then sees as -4.
    case O::imm_signed16: return constant(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(ic.imm16))));
    case O::shift_amount: return constant(ic.sa);
    case O::shift_amount_plus_32: return constant(ic.sa + 32);
    case O::fp_condition: return host(fp_condition_reg);
    case O::hi_register: return host(hi_reg);
    case O::lo_register: return host(lo_reg);
    case O::zero_value: return constant(0);
    default: return std::nullopt;
    }
}

// `width` and `extend` apply to memory and to held guest registers. A constant or another host
// register, such as HI or LO, arrives whole, so a caller that needs its low word extended must do
// that itself.
void read(codegen::Emitter& e, const Loc& loc, Reg dst, Width width, Extend extend) {
    switch (loc.kind) {
    case Loc::Kind::constant: e.mov_imm(dst, loc.value); break;
    case Loc::Kind::reg:
        // This case must emit a move even when source and destination are the same register, as
        // the move does the extension. A 32-bit move clears the upper half on x86-64, which gives
        // the zero extension.
        if (loc.guest && width == Width::b32) {
            if (extend == Extend::sign) e.movsxd(dst, loc.reg);
            else e.mov(Width::b32, dst, loc.reg);
        } else if (loc.reg != dst) {
            e.mov(Width::b64, dst, loc.reg);
        }
        break;
    case Loc::Kind::mem: e.load(dst, loc.mem, width, extend); break;
    }
}

// A register destination takes all 64 bits of src whatever `width` says, so src must already be
// extended as the guest expects. `width` limits memory stores, where a 32-bit write leaves the
// neighbouring bytes alone.
void write(codegen::Emitter& e, const Loc& loc, Reg src, Width width) {
    if (loc.kind == Loc::Kind::reg) e.mov(Width::b64, loc.reg, src);
    else if (loc.kind == Loc::Kind::mem) e.store(loc.mem, src, width);
}

void read_gpr(codegen::Emitter& e, RegisterCache& cache, Reg dst, std::uint32_t n) {
    if (n == 0) e.mov_imm(dst, 0);
    else e.mov(Width::b64, dst, cache.acquire(e, n, true, false));
}

// Bypasses the cache, so it sees a register's current value only when no dirty copy is held. After
// a spill that holds, and the argument registers can be filled without disturbing any slot.
void read_gpr_from_context(codegen::Emitter& e, Reg dst, std::uint32_t n, Width width) {
    if (n == 0) e.mov_imm(dst, 0);
    else e.load(dst, at(context_reg, gpr_offset(n)), width, Extend::zero);
}

void relocated_address(codegen::Emitter& e, const LiveGeneratorInputs& inputs, const InstructionContext& ic, Reg dst) {
    const std::int32_t* table = ic.reloc_tag_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    // The address of the table entry is built into the code as a constant while the entry is read
    // on each execution. A section address changed later is thus picked up, but the table must
    // stay at the same place as long as the code can run.
    e.mov_imm(dst, reinterpret_cast<std::uint64_t>(table + ic.reloc_section_index));
    e.load(dst, at(dst), Width::b32, Extend::sign);
    if (ic.reloc_target_section_offset != 0) {
        // The offset goes through rdx because a 64-bit add takes only a sign-extended 32-bit
        // immediate. With section address 0x80100000 and offset 0x28234 the low word of the result
        // is 0x80128234.
        e.mov_imm(Reg::rdx, ic.reloc_target_section_offset);
        e.alu(Alu::add, Width::b64, dst, Reg::rdx);
    }
}

void rdram_base_into(codegen::Emitter& e, Reg dst) { e.mov(Width::b64, dst, rdram_reg); }

namespace {
bool saves(const Frame& frame, Reg r) { return (frame.saved >> static_cast<std::uint32_t>(r) & 1) != 0; }
} // namespace

Frame frame_for(std::uint32_t registers_used, bool makes_calls) {
    Frame frame;
    int count = 0;
    for (Reg r : saved_registers) {
        const std::uint32_t bit = 1u << static_cast<std::uint32_t>(r);
        if ((registers_used & bit) == 0) continue;
        frame.saved |= bit;
        ++count;
    }
    // The return address and an odd number of pushes make 16 bytes.
    frame.pad = makes_calls && count % 2 == 0;
    return frame;
}

// The pushes come before the copies, since rbx and rbp still hold the caller's values on entry.
// The RDRAM base arrives in rdi and the context in rsi, the first two argument registers, and each
// is copied only if the body names its saved register. An instruction added here counts against
// prologue_room.
void emit_prologue(codegen::Emitter& e, const Frame& frame) {
    for (Reg r : saved_registers) {
        if (saves(frame, r)) e.push(r);
    }
    if (frame.pad) e.alu_imm(Alu::sub, Width::b64, Reg::rsp, 8);
    if (saves(frame, rdram_reg)) e.mov(Width::b64, rdram_reg, Reg::rdi);
    if (saves(frame, context_reg)) e.mov(Width::b64, context_reg, Reg::rsi);
}

// Mirrors emit_prologue: the pad is on top of the saved registers, so it goes first, and the pops
// run in reverse push order. Both must be given the same frame, or registers get each other's
// values and ret takes a wrong address.
void emit_epilogue(codegen::Emitter& e, const Frame& frame) {
    if (frame.pad) e.alu_imm(Alu::add, Width::b64, Reg::rsp, 8);
    for (auto it = std::rbegin(saved_registers); it != std::rend(saved_registers); ++it) {
        if (saves(frame, *it)) e.pop(*it);
    }
    e.ret();
}

} // namespace live

namespace {

// x86 arithmetic immediates and displacements are 32 bits and sign-extended, so the test reads the
// value as signed: 0xFFFFFFFFFFFFFFFC fits as -4, while 0x80000000 does not and has to go through
// a register.
bool fits_imm32(const Loc& loc) {
    const auto v = static_cast<std::int64_t>(loc.value);
    return loc.kind == Loc::Kind::constant && v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

// Any kind other than rd and rs yields rt, so the answer means something only after is_gpr_kind
// has said yes.
std::uint32_t gpr_field(OperandKind k, const InstructionContext& ic) {
    return k == O::gpr_rd ? ic.rd : k == O::gpr_rs ? ic.rs : ic.rt;
}

bool writes_register_zero(OperandKind output, const InstructionContext& ic) {
    return is_gpr_kind(output) && gpr_field(output, ic) == 0;
}

// The displacement that takes a guest address addend to an RDRAM offset addend.
std::int32_t offset_disp(std::uint64_t addend) {
    // Xor with the top bit equals adding 0x80000000 modulo 2^32, because the carry out of bit 31
    // is lost. For rs = 0x80001000 and an addend of -4 the displacement is 0x7FFFFFFC, and the
    // 32-bit sum is 0x00000FFC, the offset of guest address 0x80000FFC.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(addend) ^ 0x80000000u);
}

// rax := the RDRAM offset of the guest address in rax: the address always lands in RDRAM.
void truncate_address(codegen::Emitter& e) { e.alu_imm(Alu::xor_, Width::b32, Reg::rax, offset_disp(0)); }

// Where an RDRAM offset in `offset` points.
codegen::Mem guest(Reg offset) { return at_index(rdram_reg, offset); }

// rax := the RDRAM offset of the guest address rs + offset.
void guest_address(codegen::Emitter& e, RegisterCache& cache, std::uint32_t rs, std::int32_t offset) {
    // With rs = 0 the whole offset is known now. The cast to 32 unsigned bits matters: offset 0x10
    // gives 0x80000010, and sign-extending that would index below the RDRAM base instead of above
    // it.
    if (rs == 0) e.mov_imm(Reg::rax, static_cast<std::uint32_t>(offset_disp(static_cast<std::uint32_t>(offset))));
    else e.lea32(Reg::rax, at(cache.acquire(e, rs, true, false), offset_disp(static_cast<std::uint32_t>(offset))));
}

using PairStart = LiveGenerator::State::PairStart;

// When the instruction completes the recorded LWL or SWL (same registers, offset + 3, nothing
// emitted or bound since), rewinds over the first half's code and register state; the caller then
// emits the pair as one access.
bool take_pair(codegen::Emitter& e, RegisterCache& cache, PairStart& pair, bool store, const InstructionContext& ic) {
    // An equal position shows that no code came between the halves, and an equal bind count that
    // no label did: a jump landing between them would need the second half on its own. The sum is
    // taken in 32 bits, so an offset of 32766 asks for 32769, which no 16-bit immediate can match.
    if (!(pair.valid && pair.store == store && ic.rt == pair.rt && ic.rs == pair.rs &&
          static_cast<std::int16_t>(ic.imm16) == pair.offset + 3 && e.position() == pair.end &&
          e.binds() == pair.binds)) {
        return false;
    }
    // Code and cache go back together. The first half may have loaded or evicted registers, and
    // with that code gone the cache would describe host registers that were never filled. Clearing
    // `valid` keeps the record from being used twice; its offset stays readable for the caller.
    e.rewind(pair.start);
    cache = pair.cache;
    pair.valid = false;
    return true;
}

// The record of an LWL or SWL about to be emitted; its end is set once it is.
PairStart pair_start_here(const codegen::Emitter& e, const RegisterCache& cache, bool store, const InstructionContext& ic) {
    // Has to run before any operand of the instruction is resolved: resolving can emit code and
    // change the cache, and a rewind must return to the state before both.
    return PairStart{true, store, ic.rt, ic.rs, static_cast<std::int16_t>(ic.imm16), e.position(), 0, e.binds(), cache};
}

// LWL rt, off(rs) then LWR rt, off+3(rs) with rt != rs: rt := the sign-extended big-endian word
// at A = rs + off, aligned or not, from the word holding A and the word holding A + 3.
void unaligned_word_load(codegen::Emitter& e, RegisterCache& cache, const InstructionContext& ic, std::int32_t offset) {
    // Trace with A & 3 = 1, first word 0x11223344 and second 0x55667788: joined they are
    // 0x1122334455667788, shifted left by 8 bits 0x2233445566778800, and the arithmetic shift by
    // 32 leaves 0x22334455, sign-extended. For an aligned A both loads read the same word and the
    // count is 0, so that word comes out.
    guest_address(e, cache, ic.rs, offset);
    e.mov(Width::b32, Reg::rcx, Reg::rax);
    e.alu_imm(Alu::and_, Width::b32, Reg::rcx, 3);
    e.shift_imm(Shift::shl, Width::b32, Reg::rcx, 3);
    // The offset of A + 3 is that of A plus 3, in 32 bits.
    e.lea32(Reg::rdx, at(Reg::rax, 3));
    // The low two bits of an RDRAM offset equal those of the guest address, since only bit 31
    // differs. They can therefore be taken from the offset, and clearing them gives the aligned
    // word.
    e.alu_imm(Alu::and_, Width::b32, Reg::rdx, -4);
    e.alu_imm(Alu::and_, Width::b32, Reg::rax, -4);
    e.load(Reg::rax, guest(Reg::rax), Width::b32, Extend::zero);
    e.shift_imm(Shift::shl, Width::b64, Reg::rax, 32);
    e.load(Reg::rdx, guest(Reg::rdx), Width::b32, Extend::zero);
    e.alu(Alu::or_, Width::b64, Reg::rax, Reg::rdx);
    e.shift_cl(Shift::shl, Width::b64, Reg::rax);
    e.shift_imm(Shift::sar, Width::b64, Reg::rax, 32);
    // rt is acquired after rs has been used, and without a load because it is replaced whole. An
    // eviction made here emits just a store and leaves rax alone.
    write(e, *resolve(e, cache, O::gpr_rt, ic, Reg::rsi, Access::write), Reg::rax, Width::b64);
}

// SWL rt, off(rs) then SWR rt, off+3(rs): the low word of rt, big-endian, into the four bytes
// from A = rs + off, one byte at a time, each at the address its own store would use: the offset
// of A + i, xor 3.
void unaligned_word_store(codegen::Emitter& e, RegisterCache& cache, const InstructionContext& ic, std::int32_t offset) {
    Reg base = Reg::rax;
    // The base has to survive four rounds, so it is the held register itself, or rax set to 0.
    // Reading rt next cannot evict it, because rs was the last register acquired and the cache has
    // four slots.
    if (ic.rs == 0) e.mov_imm(Reg::rax, 0);
    else base = cache.acquire(e, ic.rs, true, false);
    read_gpr(e, cache, Reg::rdx, ic.rt);
    // Goes from the lowest byte up, shifting the next one into place. With rt = 0x11223344 it
    // stores 44 at A + 3, 33 at A + 2, 22 at A + 1 and 11 at A. The address is recomputed each
    // time so that an A near the end of the 32-bit range wraps per byte.
    for (std::int32_t i = 3; i >= 0; --i) {
        e.lea32(Reg::rcx, at(base, offset_disp(static_cast<std::uint32_t>(offset + i))));
        e.alu_imm(Alu::xor_, Width::b32, Reg::rcx, 3);
        e.store(guest(Reg::rcx), Reg::rdx, Width::b8);
        if (i != 0) e.shift_imm(Shift::shr, Width::b32, Reg::rdx, 8);
    }
}

template <typename Int, typename Float>
Int to_int(Float v) {
    // NaN and values out of range give the x86 integer-indefinite value, as the native
    // conversions do, without undefined behaviour.
    constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
    // The upper bound is written as minus the minimum because that is a power of two, exact in
    // both float and double; the maximum is not, as 2147483647 becomes 2147483648 in a float.
    // Hence the strict comparison: 2147483648.0 is rejected, and a NaN fails both tests.
    constexpr Float hi = -static_cast<Float>(std::numeric_limits<Int>::min());
    if (!(v >= lo && v < hi)) return std::numeric_limits<Int>::min();
    return static_cast<Int>(v);
}

// Finds the host function for a conversion that is not done inline. `dword` tells the caller to
// store 64 bits of the result instead of 32, `dbl` to pass a double instead of a float. For an
// unlisted kind the result is null and both flags keep their values, which gen_unary_op turns into
// an error.
void* conversion_routine(UnaryOpKind kind, bool& dword, bool& dbl) {
    struct Entry {
        UnaryOpKind kind;
        void* fn;
        bool dword, dbl;
    };
    static const Entry entries[] = {
        {U::word_from_single, reinterpret_cast<void*>(&rint_single_to_word), false, false},
        {U::word_from_double, reinterpret_cast<void*>(&rint_double_to_word), false, true},
        {U::dword_from_single, reinterpret_cast<void*>(&rint_single_to_dword), true, false},
        {U::dword_from_double, reinterpret_cast<void*>(&rint_double_to_dword), true, true},
        {U::word_from_single_round, reinterpret_cast<void*>(&round_single_to_word), false, false},
        {U::word_from_double_round, reinterpret_cast<void*>(&round_double_to_word), false, true},
        {U::dword_from_single_round, reinterpret_cast<void*>(&round_single_to_dword), true, false},
        {U::dword_from_double_round, reinterpret_cast<void*>(&round_double_to_dword), true, true},
        {U::word_from_single_ceil, reinterpret_cast<void*>(&ceil_single_to_word), false, false},
        {U::word_from_double_ceil, reinterpret_cast<void*>(&ceil_double_to_word), false, true},
        {U::dword_from_single_ceil, reinterpret_cast<void*>(&ceil_single_to_dword), true, false},
        {U::dword_from_double_ceil, reinterpret_cast<void*>(&ceil_double_to_dword), true, true},
        {U::word_from_single_floor, reinterpret_cast<void*>(&floor_single_to_word), false, false},
        {U::word_from_double_floor, reinterpret_cast<void*>(&floor_double_to_word), false, true},
        {U::dword_from_single_floor, reinterpret_cast<void*>(&floor_single_to_dword), true, false},
        {U::dword_from_double_floor, reinterpret_cast<void*>(&floor_double_to_dword), true, true},
    };
    for (const Entry& entry : entries) {
        if (entry.kind == kind) {
            dword = entry.dword;
            dbl = entry.dbl;
            return entry.fn;
        }
    }
    return nullptr;
}

} // namespace

// The rint family rounds by the thread's current floating-point mode, the one set_fp_rounding_mode
// changes: 2.5 gives 2 under round-to-nearest and 3 under round-upward.
std::int32_t rint_single_to_word(float x) { return static_cast<std::int32_t>(std::lrintf(x)); }
std::int32_t rint_double_to_word(double x) { return static_cast<std::int32_t>(std::lrint(x)); }
std::int64_t rint_single_to_dword(float x) { return std::llrintf(x); }
std::int64_t rint_double_to_dword(double x) { return std::llrint(x); }
std::int32_t round_single_to_word(float x) { return static_cast<std::int32_t>(std::lroundf(x)); }
std::int32_t round_double_to_word(double x) { return static_cast<std::int32_t>(std::lround(x)); }
std::int64_t round_single_to_dword(float x) { return std::llroundf(x); }
std::int64_t round_double_to_dword(double x) { return std::llround(x); }
// ceil and floor leave an integral value in floating point, so the cast inside to_int has no
// fraction to drop and the current rounding mode plays no part: ceil takes 2.1 to 3, floor takes
// -2.1 to -3.
std::int32_t ceil_single_to_word(float x) { return to_int<std::int32_t>(std::ceil(x)); }
std::int32_t ceil_double_to_word(double x) { return to_int<std::int32_t>(std::ceil(x)); }
std::int64_t ceil_single_to_dword(float x) { return to_int<std::int64_t>(std::ceil(x)); }
std::int64_t ceil_double_to_dword(double x) { return to_int<std::int64_t>(std::ceil(x)); }
std::int32_t floor_single_to_word(float x) { return to_int<std::int32_t>(std::floor(x)); }
std::int32_t floor_double_to_word(double x) { return to_int<std::int32_t>(std::floor(x)); }
std::int64_t floor_single_to_dword(float x) { return to_int<std::int64_t>(std::floor(x)); }
std::int64_t floor_double_to_dword(double x) { return to_int<std::int64_t>(std::floor(x)); }

// The numbers 0 to 3 are the indexes of the table in set_fp_rounding_mode; the two must stay
// inverse, or a guest that reads the mode and writes it back changes it. A host mode outside the
// four reads as 0.
std::uint32_t get_fp_rounding_mode() {
    switch (std::fegetround()) {
    case FE_TONEAREST: return 0;
    case FE_TOWARDZERO: return 1;
    case FE_UPWARD: return 2;
    case FE_DOWNWARD: return 3;
    default: return 0;
    }
}

void set_fp_rounding_mode(std::uint32_t mode) {
    static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    // The mask drops the other bits of the guest's control value and keeps the index within the
    // table: 0x01000002 selects entry 2, upward. The mode belongs to the thread, so it outlives
    // the call and also governs later arithmetic in generated code.
    std::fesetround(modes[mode & 3]);
}

// Lowers one table row: it settles the cases that need no code or are unsupported, tries the
// LWL/LWR pair, resolves the inputs, then picks the instructions by kind. rax carries the result,
// rcx the second operand or a shift count, and rdx and rsi are scratch. An unsupported combination
// sets `errored`, which turns the later lowering calls into no-ops.
void LiveGenerator::gen_binary_op(const BinaryOpRow& op, const InstructionContext& ic) {
    if (errored) return;
    if (compiler) context->emit_pending(*compiler);
    // An instruction whose result goes to register 0 emits nothing, loads included, and leaves
    // before the operand checks below.
    if (writes_register_zero(op.output, ic)) return;
    if (is_word_view(op.input[0]) || is_word_view(op.input[1]) || (is_word_view(op.output) && op.kind != B::load_word)) {
        errored = true;
        return;
    }
    codegen::Emitter& e = *compiler;
    RegisterCache& cache = context->cache;
    State::PairStart& pair = context->pair;
    // rt must differ from rs: an LWL that overwrote its own base would make the LWR address a
    // different word, so the two could not be merged.
    const bool pair_candidate = ic.reloc_type == 0 && op.output == O::gpr_rt && op.input[0] == O::gpr_rs &&
                                op.input[1] == O::imm_signed16 && ic.rt != ic.rs;
    // Must stay ahead of the resolves below. They can emit code, and then the current position
    // would no longer equal the recorded end of the LWL.
    if (op.kind == B::load_word_right && pair_candidate && take_pair(e, cache, pair, false, ic)) {
        unaligned_word_load(e, cache, ic, pair.offset);
        return;
    }
    std::optional<State::PairStart> pair_start;
    if (op.kind == B::load_word_left && pair_candidate) pair_start = pair_start_here(e, cache, false, ic);
    std::optional<Loc> a = resolve(e, cache, op.input[0], ic, Reg::rsi);
    std::optional<Loc> b = resolve(e, cache, op.input[1], ic, Reg::rsi);
    if (!a || !b || op.output == O::fpr_fd_reserved || op.output == O::fpr_fs_reserved || op.output == O::fpr_ft_reserved) {
        errored = true;
        return;
    }
    // A range test, so it depends on the load kinds being consecutive in BinaryOpKind, with
    // load_dword first and load_word_right last.
    const bool is_load = op.kind >= B::load_dword && op.kind <= B::load_word_right;
    if (ic.reloc_type != 0) {
        if (ic.reloc_type != reloc_mips_lo16 || b->kind != Loc::Kind::constant ||
            !(op.kind == B::add32 || op.kind == B::add64 || is_load)) {
            errored = true;
            return;
        }
        // The instruction's own immediate is replaced by the sign-extended low half of the
        // relocated address, held in rcx. From here until b is used, rcx must not be overwritten;
        // rdx is used up by the address computation.
        relocated_address(e, inputs, ic, Reg::rcx);
        e.movsx16(Reg::rcx, Reg::rcx);
        b = Loc{Loc::Kind::reg, 0, Reg::rcx, {}};
    }
    const UnaryOpKind t0 = op.input_transform[0], t1 = op.input_transform[1];
    // The transforms are checked here but emit nothing of their own. The width of each operation,
    // its count mask and the signedness of its condition have the same effect, so a transform
    // outside these sets has nothing that would carry it out.
    if (!(t0 == U::copy || t0 == U::zero_extend_low32 || t0 == U::as_signed64 || t0 == U::as_unsigned64) ||
        !(t1 == U::copy || t1 == U::as_signed64 || t1 == U::as_unsigned64 || t1 == U::low5_bits || t1 == U::low6_bits)) {
        errored = true;
        return;
    }
    const bool is_signed = t0 == U::as_signed64;

    // The output is resolved only once its value is ready. Acquiring it for writing marks it dirty
    // without loading, so doing this before the inputs are read could pair a dirty mark with an
    // old value.
    auto output = [&](Reg src, Width width) {
        std::optional<Loc> out = resolve(e, cache, op.output, ic, Reg::rsi, Access::write);
        write(e, *out, src, width);
    };
    auto fp_inputs = [&](Precision p) {
        if (a->kind != Loc::Kind::mem || b->kind != Loc::Kind::mem) return false;
        e.fload(p, 0, a->mem);
        e.fload(p, 1, b->mem);
        return true;
    };
    auto fp_arith = [&](FpOp fop, Precision p) {
        if (a->kind != Loc::Kind::mem || b->kind != Loc::Kind::mem) {
            errored = true;
            return;
        }
        State::Xmm0Slot& held = context->xmm0;
        // Skips reloading the first operand when xmm0 still holds it: after c = a + b, a following
        // d = c * e multiplies xmm0 directly. Position and bind count prove that nothing ran and
        // nobody can jump in between. Only the first operand is tried, since subtraction and
        // division depend on the order.
        const bool in_xmm0 = held.valid && held.precision == p && a->mem.base == context_reg && !a->mem.has_index &&
                             a->mem.disp == held.disp && e.position() == held.end && e.binds() == held.binds;
        if (!in_xmm0) e.fload(p, 0, a->mem);
        e.fop_mem(fop, p, 0, b->mem);
        std::optional<Loc> out = resolve(e, cache, op.output, ic, Reg::rsi, Access::write);
        e.fstore(p, out->mem, 0);
        // The end is taken after the store, so the next arithmetic matches only if it starts right
        // there. A result stored through the odd-register pointer is recorded as invalid, as its
        // displacement is not relative to the context.
        held = {out->mem.base == context_reg && !out->mem.has_index, p, out->mem.disp, e.position(), e.binds()};
    };
    auto fp_compare = [&](Precision p, B kind) {
        if (!fp_inputs(p)) {
            errored = true;
            return;
        }
        // An unordered compare sets both the zero and the parity flag, so equality alone would
        // hold for NaN. The two results are 1 and 0 for NaN, and their AND is 0. Both are read
        // from one compare, so no flag-changing instruction may come between them.
        if (kind == B::cmp_equal_single || kind == B::cmp_equal_double) {
            e.fcompare(p, 0, 1);
            e.set_cond(Cond::eq, Reg::rax);
            e.set_cond(Cond::not_parity, Reg::rcx);
            e.alu(Alu::and_, Width::b64, Reg::rax, Reg::rcx);
        } else {
            // a < b as b > a, a <= b as b >= a: both false for unordered inputs.
            e.fcompare(p, 1, 0);
            const bool less = kind == B::cmp_less_single || kind == B::cmp_less_double;
            e.set_cond(less ? Cond::above : Cond::above_eq, Reg::rax);
        }
        output(Reg::rax, Width::b64);
    };
    auto integer_inputs = [&] {
        read(e, *a, Reg::rax, Width::b64, Extend::zero);
        read(e, *b, Reg::rcx, Width::b64, Extend::zero);
    };
    // rax := a, then rax op= b, taking b as an immediate or from the register holding it.
    auto alu_inputs = [&](Alu alu, Width width) {
        if (alu == Alu::add && a->kind == Loc::Kind::reg && fits_imm32(*b)) {
            // The low 32 bits are the same for a 32-bit add, which is sign-extended after.
            e.lea(Reg::rax, at(a->reg, static_cast<std::int32_t>(b->value)));
            return;
        }
        read(e, *a, Reg::rax, Width::b64, Extend::zero);
        // A small constant becomes an immediate and a register is used in place; what remains,
        // such as memory, goes through rcx. For cmp this leaves the answer in the flags, which the
        // caller must read before emitting anything that alters them.
        if (fits_imm32(*b)) {
            e.alu_imm(alu, width, Reg::rax, static_cast<std::int32_t>(b->value));
        } else if (b->kind == Loc::Kind::reg) {
            e.alu(alu, width, Reg::rax, b->reg);
        } else {
            read(e, *b, Reg::rcx, Width::b64, Extend::zero);
            e.alu(alu, width, Reg::rax, Reg::rcx);
        }
    };
    // rax := a shifted by b; a constant count is masked as the hardware masks cl.
    auto shift_inputs = [&](Shift shift, Width width, std::uint8_t mask) {
        if (b->kind == Loc::Kind::constant) {
            read(e, *a, Reg::rax, Width::b64, Extend::zero);
            e.shift_imm(shift, width, Reg::rax, static_cast<std::uint8_t>(b->value & mask));
        } else {
            integer_inputs();
            // The hardware masks cl with 31 for 32-bit shifts and with 63 for 64-bit ones.
            // shift_right_arith32 is emitted as a 64-bit shift, so its count needs this mask: a
            // count of 33 has to shift by 1.
            if (mask == 31 && width == Width::b64) e.alu_imm(Alu::and_, Width::b32, Reg::rcx, 31);
            e.shift_cl(shift, width, Reg::rax);
        }
    };
    // A register plus a constant folds into one 32-bit lea. Otherwise, as with a relocated offset
    // in rcx or rs = 0, the sum is made in 64 bits and cut down after; the 32-bit xor also clears
    // the upper half of rax, which the indexed access needs.
    auto address = [&] {
        if (a->kind == Loc::Kind::reg && b->kind == Loc::Kind::constant) {
            e.lea32(Reg::rax, at(a->reg, offset_disp(b->value)));
            return;
        }
        alu_inputs(Alu::add, Width::b64);
        truncate_address(e);
    };
    // The output := the sign-extended low word of rax.
    auto output_sext32 = [&] {
        std::optional<Loc> out = resolve(e, cache, op.output, ic, Reg::rsi, Access::write);
        if (out->kind == Loc::Kind::reg && out->guest) {
            e.movsxd(out->reg, Reg::rax);
        } else {
            e.movsxd(Reg::rax, Reg::rax);
            write(e, *out, Reg::rax, Width::b64);
        }
    };
    // The output := the value at guest(rax), loaded straight into a held register.
    auto output_load = [&](Width width, Extend extend) {
        if (is_word_view(op.output)) {
            e.load(Reg::rax, guest(Reg::rax), width, extend);
            output(Reg::rax, Width::b32);
            return;
        }
        std::optional<Loc> out = resolve(e, cache, op.output, ic, Reg::rsi, Access::write);
        // Loading straight into the output is fine even when rt is also the base register, because
        // the address was already computed into rax.
        if (out->kind == Loc::Kind::reg && out->guest) {
            e.load(out->reg, guest(Reg::rax), width, extend);
        } else {
            e.load(Reg::rax, guest(Reg::rax), width, extend);
            write(e, *out, Reg::rax, Width::b64);
        }
    };

    switch (op.kind) {
    case B::add32:
    case B::sub32:
        // For 0x7FFFFFFF + 1 the low word is 0x80000000, which the sign extension turns into
        // 0xFFFFFFFF80000000. Overflow wraps and raises nothing.
        alu_inputs(op.kind == B::add32 ? Alu::add : Alu::sub, Width::b32);
        output_sext32();
        break;
    case B::add64:
    case B::sub64:
    case B::bit_and:
    case B::bit_or:
    case B::bit_xor: {
        const Alu alu = op.kind == B::add64 ? Alu::add : op.kind == B::sub64 ? Alu::sub : op.kind == B::bit_and ? Alu::and_
                        : op.kind == B::bit_or ? Alu::or_ : Alu::xor_;
        alu_inputs(alu, Width::b64);
        output(Reg::rax, Width::b64);
        break;
    }
    case B::bit_nor:
        alu_inputs(Alu::or_, Width::b64);
        e.not_(Width::b64, Reg::rax);
        output(Reg::rax, Width::b64);
        break;
    case B::add_single: fp_arith(FpOp::add, Precision::single); break;
    case B::add_double: fp_arith(FpOp::add, Precision::double_); break;
    case B::subtract_single: fp_arith(FpOp::sub, Precision::single); break;
    case B::subtract_double: fp_arith(FpOp::sub, Precision::double_); break;
    case B::mul_single: fp_arith(FpOp::mul, Precision::single); break;
    case B::mul_double: fp_arith(FpOp::mul, Precision::double_); break;
    case B::div_single: fp_arith(FpOp::div, Precision::single); break;
    case B::div_double: fp_arith(FpOp::div, Precision::double_); break;
    case B::shift_left32:
    case B::shift_right_logical32:
        shift_inputs(op.kind == B::shift_left32 ? Shift::shl : Shift::shr, Width::b32, 31);
        output_sext32();
        break;
    case B::shift_right_arith32:
        // The whole 64-bit register is shifted, then the low word is sign-extended, so bits of the
        // upper half can move into the result: 0x100000000 shifted by 4 gives 0x10000000. A 32-bit
        // shift would give 0 there.
        shift_inputs(Shift::sar, Width::b64, 31);
        output_sext32();
        break;
    case B::shift_left64:
    case B::shift_right_logical64:
    case B::shift_right_arith64:
        shift_inputs(op.kind == B::shift_left64 ? Shift::shl : op.kind == B::shift_right_logical64 ? Shift::shr : Shift::sar,
                     Width::b64, 63);
        output(Reg::rax, Width::b64);
        break;
    case B::cmp_equal:
    case B::cmp_not_equal:
    case B::cmp_less:
    case B::cmp_less_equal:
    case B::cmp_greater:
    case B::cmp_greater_equal: {
        // The flags come from the full 64-bit values. With a = -1 and b = 1 the signed condition
        // for less holds while the unsigned one does not, as -1 is then the largest value.
        alu_inputs(Alu::cmp, Width::b64);
        Cond c = Cond::eq;
        switch (op.kind) {
        case B::cmp_equal: c = Cond::eq; break;
        case B::cmp_not_equal: c = Cond::ne; break;
        case B::cmp_less: c = is_signed ? Cond::lt : Cond::below; break;
        case B::cmp_less_equal: c = is_signed ? Cond::le : Cond::below_eq; break;
        case B::cmp_greater: c = is_signed ? Cond::gt : Cond::above; break;
        default: c = is_signed ? Cond::ge : Cond::above_eq; break;
        }
        e.set_cond(c, Reg::rax);
        output(Reg::rax, Width::b64);
        break;
    }
    case B::cmp_equal_single:
    case B::cmp_less_single:
    case B::cmp_less_equal_single: fp_compare(Precision::single, op.kind); break;
    case B::cmp_equal_double:
    case B::cmp_less_double:
    case B::cmp_less_equal_double: fp_compare(Precision::double_, op.kind); break;
    case B::load_word:
    case B::load_word_unsigned:
        address();
        output_load(Width::b32, op.kind == B::load_word ? Extend::sign : Extend::zero);
        break;
    case B::load_half:
    case B::load_half_unsigned:
        address();
        // RDRAM keeps each 32-bit word in host byte order, so the halves of a word are swapped.
        // For the word 0x11223344 at offset 0x10, the guest's first half 0x1122 is at 0x12.
        e.alu_imm(Alu::xor_, Width::b64, Reg::rax, 2);
        output_load(Width::b16, op.kind == B::load_half ? Extend::sign : Extend::zero);
        break;
    case B::load_byte:
    case B::load_byte_unsigned:
        address();
        // Bytes are mirrored within their word for the same reason: for the word 0x11223344 at
        // offset 0x10 the guest's first byte, 0x11, is at 0x13.
        e.alu_imm(Alu::xor_, Width::b64, Reg::rax, 3);
        output_load(Width::b8, op.kind == B::load_byte ? Extend::sign : Extend::zero);
        break;
    case B::load_dword:
        address();
        e.load(Reg::rax, guest(Reg::rax), Width::b64, Extend::zero);
        // The word at the lower address is the high half for the guest, but a host load puts it
        // low. Words 0x11223344 and 0x55667788 load as 0x5566778811223344, and the rotation gives
        // 0x1122334455667788.
        e.shift_imm(Shift::rol, Width::b64, Reg::rax, 32);
        output(Reg::rax, Width::b64);
        break;
    case B::load_word_left:
    case B::load_word_right:
    case B::load_dword_left:
    case B::load_dword_right: {
        const bool dword = op.kind == B::load_dword_left || op.kind == B::load_dword_right;
        const bool left = op.kind == B::load_word_left || op.kind == B::load_dword_left;
        const std::int32_t m = dword ? 7 : 3;
        // With k the address within its word, the left form shifts by 8k and the right form by 8(3
        // - k). For k = 1, memory 0x11223344 and rt 0xAABBCCDD, LWL gives 0x223344DD and LWR
        // 0xAABB1122. rdx is the mask of the result bits that come from memory; the doubleword
        // forms do the same with 7.
        address();
        e.mov(Width::b64, Reg::rcx, Reg::rax);
        e.alu_imm(Alu::and_, Width::b64, Reg::rcx, m);
        e.alu_imm(Alu::and_, Width::b64, Reg::rax, ~m);
        if (dword) {
            e.load(Reg::rax, guest(Reg::rax), Width::b64, Extend::zero);
            e.shift_imm(Shift::rol, Width::b64, Reg::rax, 32);
        } else {
            e.load(Reg::rax, guest(Reg::rax), Width::b32, Extend::sign);
        }
        if (!left) e.alu_imm(Alu::xor_, Width::b64, Reg::rcx, m); // m - k, as k <= m = 2^n - 1
        e.shift_imm(Shift::shl, Width::b64, Reg::rcx, 3);
        const Shift dir = left ? Shift::shl : Shift::shr;
        if (dword) {
            e.mov_imm(Reg::rdx, ~0ull);
            e.shift_cl(dir, Width::b64, Reg::rdx);
        } else {
            // The mask is shifted as a 32-bit value and then sign-extended. Its upper half is
            // therefore ones exactly when bit 31 comes from memory, so the result is sign-extended
            // then, and the register's old upper half is kept otherwise.
            e.mov_imm(Reg::rdx, 0xFFFFFFFFu);
            e.shift_cl(dir, Width::b32, Reg::rdx);
            e.movsxd(Reg::rdx, Reg::rdx);
        }
        e.shift_cl(dir, Width::b64, Reg::rax);
        // The 64-bit left shift pushed word bits above bit 31; sign-extending again replaces them
        // with copies of the new bit 31.
        if (op.kind == B::load_word_left) e.movsxd(Reg::rax, Reg::rax);
        e.alu(Alu::and_, Width::b64, Reg::rax, Reg::rdx);
        e.not_(Width::b64, Reg::rdx);
        // Uses read_write because the bytes outside the mask come from the old register, so it
        // must be loaded if it is not held.
        std::optional<Loc> out = resolve(e, cache, op.output, ic, Reg::rsi, Access::read_write);
        if (out->kind == Loc::Kind::reg) {
            e.alu(Alu::and_, Width::b64, Reg::rdx, out->reg);
        } else {
            read(e, *out, Reg::rsi, Width::b64, Extend::zero);
            e.alu(Alu::and_, Width::b64, Reg::rdx, Reg::rsi);
        }
        e.alu(Alu::or_, Width::b64, Reg::rdx, Reg::rax);
        write(e, *out, Reg::rdx, Width::b64);
        if (pair_start) {
            // Recorded last, after the write of the result, so that `end` covers the whole first
            // half and the following LWR can find itself right behind it.
            pair = *pair_start;
            pair.end = e.position();
        }
        break;
    }
    case B::const_false:
        e.mov_imm(Reg::rax, 0);
        output(Reg::rax, Width::b64);
        break;
    default:
        errored = true;
        break;
    }
}

// Works like gen_binary_op with one input: the value passes through rax or xmm0, and the output is
// written last. Most kinds are lowered inline; the rounding conversions in the default case call a
// host routine.
void LiveGenerator::gen_unary_op(const UnaryOpRow& op, const InstructionContext& ic) {
    if (errored) return;
    if (compiler) context->emit_pending(*compiler);
    if (writes_register_zero(op.output, ic)) return;
    if (is_word_view(op.output) && is_word_view(op.input)) {
        errored = true;
        return;
    }
    codegen::Emitter& e = *compiler;
    RegisterCache& cache = context->cache;
    std::optional<Loc> in = resolve(e, cache, op.input, ic, Reg::rsi);
    if (!in || op.output == O::fpr_fd_reserved || op.output == O::fpr_fs_reserved || op.output == O::fpr_ft_reserved) {
        errored = true;
        return;
    }
    // The output is resolved after the value is computed: an odd word view's pointer would not
    // survive a call of a host routine.
    auto output = [&](Reg src, Width width) {
        write(e, *resolve(e, cache, op.output, ic, Reg::rsi, Access::write), src, width);
    };
    auto output_fp = [&](Precision p) { e.fstore(p, resolve(e, cache, op.output, ic, Reg::rsi, Access::write)->mem, 0); };
    auto input_fp = [&](Precision p) {
        if (in->kind != Loc::Kind::mem) return false;
        e.fload(p, 0, in->mem);
        return true;
    };

    if (ic.reloc_type != 0) {
        if (ic.reloc_type != reloc_mips_hi16 || op.kind != U::load_upper_imm || op.input != O::imm_unsigned16) {
            errored = true;
            return;
        }
        // The high half must undo the sign extension of the matching LO16. For 0x80128234 the low
        // half 0x8234 counts as -0x7DCC, so subtracting it gives 0x80130000, and adding the low
        // half later gives the address back.
        relocated_address(e, inputs, ic, Reg::rax);
        e.movsx16(Reg::rcx, Reg::rax);
        e.alu(Alu::sub, Width::b64, Reg::rax, Reg::rcx);
        output(Reg::rax, Width::b64);
        return;
    }

    switch (op.kind) {
    case U::copy: {
        const Width w = is_word_view(op.output) ? Width::b32 : Width::b64;
        read(e, *in, Reg::rax, w, Extend::zero);
        output(Reg::rax, w);
        break;
    }
    case U::sign_extend_low32:
    case U::word_sign_extend:
        read(e, *in, Reg::rax, Width::b32, Extend::sign);
        // Needed because read() copies a constant or a register such as HI or LO whole. For memory
        // and held guest registers the value is already extended, and repeating it changes
        // nothing.
        e.movsxd(Reg::rax, Reg::rax);
        output(Reg::rax, Width::b64);
        break;
    case U::load_upper_imm:
        if (in->kind != Loc::Kind::constant) {
            errored = true;
            return;
        }
        // The shift is done in 64 bits and cut to a signed word, so 0x8012 gives
        // 0xFFFFFFFF80120000.
        e.mov_imm(Reg::rax, static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(in->value << 16))));
        output(Reg::rax, Width::b64);
        break;
    case U::negate_single:
    case U::abs_single:
        // Sign changes work on the bits in an integer register, so they neither round nor alter a
        // NaN's other bits: 0.0 becomes 0x80000000, which is -0.0.
        read(e, *in, Reg::rax, Width::b32, Extend::zero);
        if (op.kind == U::negate_single) e.alu_imm(Alu::xor_, Width::b32, Reg::rax, static_cast<std::int32_t>(0x80000000u));
        else e.alu_imm(Alu::and_, Width::b32, Reg::rax, 0x7FFFFFFF);
        output(Reg::rax, Width::b32);
        break;
    case U::negate_double:
    case U::abs_double:
        read(e, *in, Reg::rax, Width::b64, Extend::zero);
        // These masks do not fit a sign-extended 32-bit immediate, so they go through rcx.
        e.mov_imm(Reg::rcx, op.kind == U::negate_double ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
        e.alu(op.kind == U::negate_double ? Alu::xor_ : Alu::and_, Width::b64, Reg::rax, Reg::rcx);
        output(Reg::rax, Width::b64);
        break;
    case U::sqrt_single:
    case U::sqrt_double: {
        const Precision p = op.kind == U::sqrt_single ? Precision::single : Precision::double_;
        if (!input_fp(p)) {
            errored = true;
            return;
        }
        e.fop(FpOp::sqrt, p, 0, 0);
        output_fp(p);
        break;
    }
    case U::single_from_word:
    case U::double_from_word:
    case U::single_from_dword:
    case U::double_from_dword: {
        const bool from_dword = op.kind == U::single_from_dword || op.kind == U::double_from_dword;
        const Precision p = (op.kind == U::single_from_word || op.kind == U::single_from_dword) ? Precision::single
                                                                                                 : Precision::double_;
        read(e, *in, Reg::rax, from_dword ? Width::b64 : Width::b32, Extend::zero);
        e.cvt_int_to_fp(p, 0, Reg::rax, from_dword ? Width::b64 : Width::b32);
        output_fp(p);
        break;
    }
    case U::double_from_single:
    case U::single_from_double: {
        const Precision from = op.kind == U::double_from_single ? Precision::single : Precision::double_;
        const Precision to = from == Precision::single ? Precision::double_ : Precision::single;
        if (!input_fp(from)) {
            errored = true;
            return;
        }
        e.cvt_fp_to_fp(to, 0, 0);
        output_fp(to);
        break;
    }
    case U::word_from_single_trunc:
    case U::word_from_double_trunc:
    case U::dword_from_single_trunc:
    case U::dword_from_double_trunc: {
        const bool dword = op.kind == U::dword_from_single_trunc || op.kind == U::dword_from_double_trunc;
        const Precision p = (op.kind == U::word_from_single_trunc || op.kind == U::dword_from_single_trunc)
                                ? Precision::single : Precision::double_;
        if (!input_fp(p)) {
            errored = true;
            return;
        }
        // Truncation does not depend on the rounding mode, so it needs no host routine: 2.9 gives
        // 2 and -2.9 gives -2.
        e.cvt_fp_to_int_trunc(dword ? Width::b64 : Width::b32, Reg::rax, p, 0);
        output(Reg::rax, dword ? Width::b64 : Width::b32);
        break;
    }
    default: {
        bool dword = false, dbl = false;
        void* routine = conversion_routine(op.kind, dword, dbl);
        if (routine == nullptr || !input_fp(dbl ? Precision::double_ : Precision::single)) {
            errored = true;
            return;
        }
        // The argument is already in xmm0, and the spill stores only general registers, so it
        // survives until the call. The spill must come before the call, which may overwrite r8 to
        // r11, and the output is acquired after it into a cache that starts empty.
        cache.spill(e);
        e.call_abs(routine);
        output(Reg::rax, dword ? Width::b64 : Width::b32);
        break;
    }
    }
}

// The address ends up in rax and the value in rcx, in rsi for the partial stores, or stays in its
// held register. The partial stores read the aligned word or doubleword, merge the register into
// it and write the whole back.
void LiveGenerator::gen_store_op(const StoreOpRow& op, const InstructionContext& ic) {
    if (errored) return;
    if (compiler) context->emit_pending(*compiler);
    codegen::Emitter& e = *compiler;
    RegisterCache& cache = context->cache;
    State::PairStart& pair = context->pair;
    // Unlike the load pair, rt may equal rs here, since a store changes no register and both
    // halves see the same base.
    const bool pair_candidate = ic.reloc_type == 0 && op.value == O::gpr_rt;
    if (op.kind == StoreOpKind::store_word_right && pair_candidate && take_pair(e, cache, pair, true, ic)) {
        unaligned_word_store(e, cache, ic, pair.offset);
        return;
    }
    std::optional<State::PairStart> pair_start;
    if (op.kind == StoreOpKind::store_word_left && pair_candidate) pair_start = pair_start_here(e, cache, true, ic);
    std::optional<Loc> value = resolve(e, cache, op.value, ic, Reg::rsi);
    if (!value) {
        errored = true;
        return;
    }
    if (ic.reloc_type != 0 && ic.reloc_type != reloc_mips_lo16) {
        errored = true;
        return;
    }
    if (ic.reloc_type == reloc_mips_lo16) {
        // rs is copied to rax first because the relocated address takes rcx and rdx.
        read_gpr(e, cache, Reg::rax, ic.rs);
        relocated_address(e, inputs, ic, Reg::rcx);
        e.movsx16(Reg::rcx, Reg::rcx);
        e.alu(Alu::add, Width::b64, Reg::rax, Reg::rcx);
        truncate_address(e);
    } else {
        guest_address(e, cache, ic.rs, static_cast<std::int16_t>(ic.imm16));
    }
    const bool word_value = is_word_view(op.value);
    const bool partial = op.kind == StoreOpKind::store_word_left || op.kind == StoreOpKind::store_word_right ||
                         op.kind == StoreOpKind::store_dword_left || op.kind == StoreOpKind::store_dword_right;
    const bool whole_dword = op.kind == StoreOpKind::store_dword || op.kind == StoreOpKind::store_fpr_dword;
    // A held register is stored from where it is, unless the store changes the value first.
    Reg v = partial ? Reg::rsi : Reg::rcx;
    // Partial and doubleword stores shift or rotate the value, which in a held register would
    // corrupt the guest's copy, so they work on one of their own. The partial ones use rsi, as rcx
    // has to hold the shift count.
    if (value->kind == Loc::Kind::reg && value->guest && !partial && !whole_dword) v = value->reg;
    else read(e, *value, v, word_value ? Width::b32 : Width::b64, Extend::zero);

    switch (op.kind) {
    case StoreOpKind::store_dword:
    case StoreOpKind::store_fpr_dword:
        e.shift_imm(Shift::rol, Width::b64, Reg::rcx, 32);
        e.store(guest(Reg::rax), Reg::rcx, Width::b64);
        break;
    case StoreOpKind::store_word:
    case StoreOpKind::store_fpr_word:
        e.store(guest(Reg::rax), v, Width::b32);
        break;
    case StoreOpKind::store_half:
        e.alu_imm(Alu::xor_, Width::b64, Reg::rax, 2);
        e.store(guest(Reg::rax), v, Width::b16);
        break;
    case StoreOpKind::store_byte:
        e.alu_imm(Alu::xor_, Width::b64, Reg::rax, 3);
        e.store(guest(Reg::rax), v, Width::b8);
        break;
    case StoreOpKind::store_word_left:
    case StoreOpKind::store_word_right:
    case StoreOpKind::store_dword_left:
    case StoreOpKind::store_dword_right: {
        const bool dword = op.kind == StoreOpKind::store_dword_left || op.kind == StoreOpKind::store_dword_right;
        const bool left = op.kind == StoreOpKind::store_word_left || op.kind == StoreOpKind::store_dword_left;
        const std::int32_t m = dword ? 7 : 3;
        // Shifts run opposite to the loads. For k = 1, register 0x11223344 and memory 0xAABBCCDD,
        // SWL shifts right by 8 and gives 0xAA112233; SWR shifts left by 16 and gives 0x3344CCDD.
        // rdi masks the bytes taken from the register; it is free because the prologue has moved
        // the RDRAM base to rbx.
        e.mov(Width::b64, Reg::rcx, Reg::rax);
        e.alu_imm(Alu::and_, Width::b64, Reg::rcx, m);
        e.alu_imm(Alu::and_, Width::b64, Reg::rax, ~m);
        if (dword) {
            e.load(Reg::rdx, guest(Reg::rax), Width::b64, Extend::zero);
            e.shift_imm(Shift::rol, Width::b64, Reg::rdx, 32);
        } else {
            e.load(Reg::rdx, guest(Reg::rax), Width::b32, Extend::sign);
        }
        if (!left) e.alu_imm(Alu::xor_, Width::b64, Reg::rcx, m); // m - k, as k <= m = 2^n - 1
        e.shift_imm(Shift::shl, Width::b64, Reg::rcx, 3);
        const Shift dir = left ? Shift::shr : Shift::shl;
        e.shift_cl(dir, Width::b64, Reg::rsi);
        if (dword) {
            e.mov_imm(Reg::rdi, ~0ull);
            e.shift_cl(dir, Width::b64, Reg::rdi);
        } else {
            e.mov_imm(Reg::rdi, 0xFFFFFFFFu);
            e.shift_cl(dir, Width::b32, Reg::rdi);
        }
        // The 64-bit shift of a word store can bring bits of the register's upper half into the
        // low word; the mask removes them before the merge.
        e.alu(Alu::and_, Width::b64, Reg::rsi, Reg::rdi);
        e.not_(Width::b64, Reg::rdi);
        e.alu(Alu::and_, Width::b64, Reg::rdx, Reg::rdi);
        e.alu(Alu::or_, Width::b64, Reg::rsi, Reg::rdx);
        if (dword) {
            // The memory doubleword was rotated to guest order for the merge, so the result is
            // rotated back before it is stored.
            e.shift_imm(Shift::rol, Width::b64, Reg::rsi, 32);
            e.store(guest(Reg::rax), Reg::rsi, Width::b64);
        } else {
            e.store(guest(Reg::rax), Reg::rsi, Width::b32);
        }
        break;
    }
    }
    if (pair_start) {
        pair = *pair_start;
        pair.end = e.position();
    }
}

void LiveGenerator::gen_check_fr(std::uint32_t) {}
void LiveGenerator::gen_check_nan(std::uint32_t, bool) {}

void LiveGenerator::gen_cop0_status_read(std::uint32_t reg) {
    // Reading into register 0 leaves before the call is emitted, so the host function is not run
    // at all.
    if (reg == 0) return;
    codegen::Emitter* call = begin_host_call(inputs.cop0_status_read != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    e.mov(Width::b64, Reg::rdi, context_reg);
    e.call_abs(reinterpret_cast<const void*>(inputs.cop0_status_read));
    // Stored straight to the context, which is right only while the cache holds no copy of this
    // register: a held one would hide the new value from later reads.
    e.store(at(context_reg, gpr_offset(reg)), Reg::rax, Width::b64);
}

void LiveGenerator::gen_cop0_status_write(std::uint32_t reg) {
    codegen::Emitter* call = begin_host_call(inputs.cop0_status_write != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    e.mov(Width::b64, Reg::rdi, context_reg);
    // The value comes from the context and not from the cache, so it must have been written back
    // by this point. Register 0 passes 0, and the call is still made.
    read_gpr_from_context(e, Reg::rsi, reg);
    e.call_abs(reinterpret_cast<const void*>(inputs.cop0_status_write));
}

void LiveGenerator::gen_read_fp_control(std::uint32_t reg) {
    if (reg == 0) return;
    codegen::Emitter* call = begin_host_call();
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    e.call_abs(reinterpret_cast<const void*>(&get_fp_rounding_mode));
    // The routine returns 32 bits and the upper half of rax is unspecified after the call. Its
    // result lies between 0 and 3, so sign extension gives the same as zero extension.
    e.movsxd(Reg::rax, Reg::rax);
    e.store(at(context_reg, gpr_offset(reg)), Reg::rax, Width::b64);
}

void LiveGenerator::gen_write_fp_control(std::uint32_t reg) {
    codegen::Emitter* call = begin_host_call();
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    read_gpr_from_context(e, Reg::rdi, reg);
    e.call_abs(reinterpret_cast<const void*>(&set_fp_rounding_mode));
}

// Leaves the product or quotient in LO and the remainder or high part in HI, both host registers
// outside the cache. The operands are copied into rax and rcx, so the guest registers stay intact;
// rdx is scratch. An id that is none of the eight handled here emits nothing.
void LiveGenerator::gen_mul_div(std::uint32_t instr_id, std::uint32_t rs, std::uint32_t rt) {
    if (errored) return;
    if (compiler) context->emit_pending(*compiler);
    codegen::Emitter& e = *compiler;
    const auto id = static_cast<InstrId>(instr_id);
    auto operands = [&](Extend ext32, bool whole) {
        read_gpr(e, context->cache, Reg::rax, rs);
        read_gpr(e, context->cache, Reg::rcx, rt);
        if (whole) return;
        if (ext32 == Extend::sign) {
            e.movsxd(Reg::rax, Reg::rax);
            e.movsxd(Reg::rcx, Reg::rcx);
        } else {
            e.mov(Width::b32, Reg::rax, Reg::rax);
            e.mov(Width::b32, Reg::rcx, Reg::rcx);
        }
    };
    switch (id) {
    case InstrId::mult:
    case InstrId::multu:
        operands(id == InstrId::mult ? Extend::sign : Extend::zero, false);
        // One 64-bit multiply serves both forms, as the product of two extended words fits in 64
        // bits. For multu, 0xFFFFFFFF * 2 is 0x1FFFFFFFE, so HI is 1 and LO is 0xFFFFFFFFFFFFFFFE:
        // both halves are kept sign-extended.
        e.imul(Width::b64, Reg::rax, Reg::rcx);
        e.mov(Width::b64, hi_reg, Reg::rax);
        e.shift_imm(Shift::sar, Width::b64, hi_reg, 32);
        e.movsxd(lo_reg, Reg::rax);
        return;
    case InstrId::dmult:
    case InstrId::dmultu:
        operands(Extend::zero, true);
        e.mul_wide(id == InstrId::dmult ? Extend::sign : Extend::zero, Reg::rcx);
        e.mov(Width::b64, hi_reg, Reg::rdx);
        e.mov(Width::b64, lo_reg, Reg::rax);
        return;
    case InstrId::div:
    case InstrId::divu:
    case InstrId::ddiv:
    case InstrId::ddivu:
        break;
    default:
        return;
    }
    const bool is_signed = id == InstrId::div || id == InstrId::ddiv;
    const bool word = id == InstrId::div || id == InstrId::divu;
    operands(is_signed ? Extend::sign : Extend::zero, !word);
    // The host traps on a zero divisor, so that case gets its own path. Both operands were read
    // before the first branch and no guest register is acquired after it, so the cache is the same
    // on each path and these labels need no flush. An acquire added between them would break that.
    const codegen::Label by_zero = e.new_label();
    const codegen::Label done = e.new_label();
    e.alu(Alu::test, Width::b64, Reg::rcx, Reg::rcx);
    e.jcc(Cond::eq, by_zero);
    if (id == InstrId::ddiv) {
        // INT64_MIN / -1 would trap on the host: divide by 1 instead (quotient INT64_MIN, remainder 0).
        const codegen::Label fine = e.new_label();
        e.alu_imm(Alu::cmp, Width::b64, Reg::rcx, -1);
        e.jcc(Cond::ne, fine);
        e.mov_imm(Reg::rdx, 0x8000000000000000ull);
        e.alu(Alu::cmp, Width::b64, Reg::rax, Reg::rdx);
        e.jcc(Cond::ne, fine);
        e.mov_imm(Reg::rcx, 1);
        e.bind(fine);
    }
    if (is_signed) {
        // 32-bit operands are sign-extended, so a 64-bit division never overflows.
        e.sign_extend_rax_into_rdx();
        e.div(Extend::sign, Width::b64, Reg::rcx);
    } else {
        // Unsigned division takes rdx:rax as the dividend, so a leftover rdx would change the
        // quotient or make it overflow and trap.
        e.mov_imm(Reg::rdx, 0);
        e.div(Extend::zero, word ? Width::b32 : Width::b64, Reg::rcx);
    }
    if (word) {
        // For div, -2147483648 / -1 is 2147483648 in 64 bits; taking its low word sign-extended
        // gives 0xFFFFFFFF80000000 in LO, with 0 in HI.
        e.movsxd(lo_reg, Reg::rax);
        e.movsxd(hi_reg, Reg::rdx);
    } else {
        e.mov(Width::b64, lo_reg, Reg::rax);
        e.mov(Width::b64, hi_reg, Reg::rdx);
    }
    e.jmp(done);
    e.bind(by_zero);
    // Division by zero leaves the dividend in HI. For divu it was zero-extended, so it has to be
    // sign-extended here to keep HI in the form the normal path gives.
    if (word) e.movsxd(hi_reg, Reg::rax);
    else e.mov(Width::b64, hi_reg, Reg::rax);
    if (is_signed) {
        // LO becomes -1 for a dividend of zero or more and 1 for a negative one. For 7 the
        // complement is negative, the shift gives -1 and the or keeps it; for -7 the complement is
        // 6, the shift gives 0 and the or makes it 1.
        e.mov(Width::b64, lo_reg, Reg::rax);
        e.not_(Width::b64, lo_reg);
        e.shift_imm(Shift::sar, Width::b64, lo_reg, 63);
        e.alu_imm(Alu::or_, Width::b64, lo_reg, 1);
    } else {
        e.mov_imm(lo_reg, ~0ull);
    }
    e.bind(done);
}

} // namespace N64Quarn
