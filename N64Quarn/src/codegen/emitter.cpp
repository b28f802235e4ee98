/*
 * Turns calls on Emitter into x86-64 instructions through an asmjit assembler and puts the result
 * in executable memory. Operands pass through the helpers of Impl, which translate them and note
 * the general registers they name. Encoding errors are not reported by the emitting call: they set
 * a flag that ok() and assemble() read. Code grows in the text section and call slots in a data
 * section, and assemble() lays out both, relocates them to a fresh mapping, copies them and only
 * then makes the code pages executable. Label addresses can be asked for after that.
 */
#include "codegen/emitter.h"

#include "platform/virtual_memory.h"

#include <asmjit/x86.h>

#include <unordered_map>
#include <utility>

namespace N64Quarn::codegen {

namespace x86 = asmjit::x86;

namespace {

// asmjit calls this for a failed instruction and emission carries on. The flag is never reset, so
// one failure spoils the whole Emitter.
class RecordingErrorHandler final : public asmjit::ErrorHandler {
public:
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
    bool failed = false;
};

// Relies on the order of Width, whose values are the base-2 logarithms of the sizes: b8 is 0 and
// gives 1, b64 is 3 and gives 8.
std::uint32_t bytes(Width w) { return 1u << static_cast<std::uint32_t>(w); }
// lt to ge test the signed flags, below to above_eq the unsigned ones. ucomiss and ucomisd set
// flags like an unsigned compare, so floating-point results need the second group, with parity for
// unordered operands.
x86::CondCode cc(Cond c) {
    switch (c) {
    case Cond::eq: return x86::CondCode::kE;
    case Cond::ne: return x86::CondCode::kNE;
    case Cond::lt: return x86::CondCode::kL;
    case Cond::le: return x86::CondCode::kLE;
    case Cond::gt: return x86::CondCode::kG;
    case Cond::ge: return x86::CondCode::kGE;
    case Cond::below: return x86::CondCode::kB;
    case Cond::below_eq: return x86::CondCode::kBE;
    case Cond::above: return x86::CondCode::kA;
    case Cond::above_eq: return x86::CondCode::kAE;
    case Cond::parity: return x86::CondCode::kP;
    default: return x86::CondCode::kNP;
    }
}

// d := d op s (or sqrt s), s a register or memory.
template <typename Operand>
void fp_arith(x86::Assembler& a, FpOp op, bool single, const x86::Xmm& d, const Operand& s) {
    switch (op) {
    case FpOp::add: single ? a.addss(d, s) : a.addsd(d, s); break;
    case FpOp::sub: single ? a.subss(d, s) : a.subsd(d, s); break;
    case FpOp::mul: single ? a.mulss(d, s) : a.mulsd(d, s); break;
    case FpOp::div: single ? a.divss(d, s) : a.divsd(d, s); break;
    case FpOp::sqrt: single ? a.sqrtss(d, s) : a.sqrtsd(d, s); break;
    }
}

} // namespace

struct Emitter::Impl {
    Impl() {
        code.init(asmjit::Environment::host());
        code.setErrorHandler(&errors);
        code.attach(&a);
        // The 4096-byte alignment keeps the slots off the last 4 KiB page of code, which
        // assemble() depends on when it protects the code pages. The returned error is folded into
        // the same flag as encoding errors.
        if (code.newSection(&data, ".data", SIZE_MAX, asmjit::SectionFlags::kNone, 4096, 1) != asmjit::kErrorOk) {
            errors.failed = true;
        }
    }
    // Operands of emitted instructions; every register named is recorded in `used`.
    x86::Gp gp64(Reg r) {
        // Reg follows the hardware numbering, so its value serves both as the asmjit register id
        // and as the bit number in the mask.
        used |= 1u << static_cast<std::uint32_t>(r);
        return x86::gpq(static_cast<std::uint32_t>(r));
    }
    x86::Gp gp(Reg r, Width w) {
        used |= 1u << static_cast<std::uint32_t>(r);
        const auto id = static_cast<std::uint32_t>(r);
        switch (w) {
        case Width::b8: return x86::gpb(id);
        case Width::b16: return x86::gpw(id);
        case Width::b32: return x86::gpd(id);
        default: return x86::gpq(id);
        }
    }
    x86::Mem mem(const Mem& m, Width w) {
        // The operand size matters for movzx and movsx, where the destination does not tell
        // whether one or two bytes are read. Base and index are recorded as used even when the
        // instruction writes memory.
        if (m.has_index) return x86::ptr(gp64(m.base), gp64(m.index), m.scale, m.disp, bytes(w));
        return x86::ptr(gp64(m.base), m.disp, bytes(w));
    }
    asmjit::Label label(Label l) const { return asmjit::Label(l.id); }
    // An 8-byte slot holding `value` on the read-write data pages.
    Label data_slot(std::uint64_t value) {
        asmjit::Section* text = code.textSection();
        // Coming back to a section puts the cursor at its end, which is past the cursor after a
        // rewind: the cursor is put back where it was.
        const std::size_t at = a.offset();
        const asmjit::Label slot = a.newLabel();
        a.section(data);
        a.bind(slot);
        // Slots count in binds() too, so a caller comparing counts around a stretch of code also
        // notices a slot made there.
        ++bound;
        a.embedUInt64(value);
        a.section(text);
        a.setOffset(at);
        return Label{slot.id()};
    }

    // The order of these three members matters: destruction runs backwards, so the assembler goes
    // before the CodeHolder it is attached to, and the holder before the handler it points to.
    RecordingErrorHandler errors;
    asmjit::CodeHolder code;
    x86::Assembler a;
    asmjit::Section* data = nullptr;
    // Null until assemble() succeeds. The memory belongs to the returned CodeBlock, not to the
    // Emitter.
    std::uint8_t* base = nullptr;
    std::uint64_t bound = 0;
    std::uint32_t used = 0;
    std::uint64_t calls = 0;
    // Maps a routine's address to the label id of the slot that holds it.
    std::unordered_map<const void*, std::uint32_t> routine_slots;
};

// Takes over the mapping: the destructor releases all mapped_size bytes, slot pages included.
CodeBlock::CodeBlock(std::uint8_t* base, std::size_t mapped_size, std::size_t code_size)
    : base_(base), mapped_size_(mapped_size), code_size_(code_size) {}

CodeBlock::~CodeBlock() {
    if (base_ != nullptr) platform::release_memory(base_, mapped_size_);
}

Emitter::Emitter() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Emitter::~Emitter() = default;

bool Emitter::ok() const { return !impl_->errors.failed; }

Label Emitter::new_label() { return Label{impl_->a.newLabel().id()}; }
void Emitter::bind(Label label) {
    impl_->a.bind(impl_->label(label));
    ++impl_->bound;
}

std::size_t Emitter::position() const { return impl_->a.offset(); }
std::uint64_t Emitter::binds() const { return impl_->bound; }
// Moves only the cursor. Bytes after it stay until overwritten, and the counts of binds and calls
// and the register mask are not rolled back.
void Emitter::rewind(std::size_t position) { impl_->a.setOffset(position); }
void Emitter::fill(std::size_t count) {
    // int3 is a single byte, so one instruction per byte gives the exact count.
    for (std::size_t i = 0; i < count; ++i) impl_->a.int3();
}
std::uint32_t Emitter::take_registers_used() { return std::exchange(impl_->used, 0u); }
std::uint64_t Emitter::calls() const { return impl_->calls; }

Label Emitter::new_data_slot() { return impl_->data_slot(0); }

void Emitter::mov(Width w, Reg dst, Reg src) { impl_->a.mov(impl_->gp(dst, w), impl_->gp(src, w)); }
void Emitter::mov_imm(Reg dst, std::uint64_t value) {
    // Writing a 32-bit register clears its upper half, so 0x80000000 can take the 32-bit form,
    // while 0xFFFFFFFF80000000 needs the 64-bit register.
    if (value <= 0xFFFFFFFFu) impl_->a.mov(impl_->gp(dst, Width::b32), asmjit::Imm(value));
    else impl_->a.mov(impl_->gp64(dst), asmjit::Imm(value));
}
void Emitter::lea(Reg dst, Mem src) { impl_->a.lea(impl_->gp64(dst), impl_->mem(src, Width::b64)); }
void Emitter::lea32(Reg dst, Mem src) { impl_->a.lea(impl_->gp(dst, Width::b32), impl_->mem(src, Width::b64)); }

void Emitter::load(Reg dst, Mem src, Width w, Extend e) {
    auto& a = impl_->a;
    switch (w) {
    case Width::b8:
    case Width::b16:
        // Sign extension has to name the 64-bit register. Zero extension can name the 32-bit one,
        // since the processor clears the rest.
        if (e == Extend::sign) a.movsx(impl_->gp64(dst), impl_->mem(src, w));
        else a.movzx(impl_->gp(dst, Width::b32), impl_->mem(src, w));
        break;
    case Width::b32:
        if (e == Extend::sign) a.movsxd(impl_->gp64(dst), impl_->mem(src, w));
        else a.mov(impl_->gp(dst, Width::b32), impl_->mem(src, w));
        break;
    case Width::b64:
        a.mov(impl_->gp64(dst), impl_->mem(src, w));
        break;
    }
}
void Emitter::store(Mem dst, Reg src, Width w) { impl_->a.mov(impl_->mem(dst, w), impl_->gp(src, w)); }

// cmp and test leave dst unchanged and set only the flags, yet both registers still enter the used
// mask.
void Emitter::alu(Alu op, Width w, Reg dst, Reg src) {
    auto& a = impl_->a;
    const x86::Gp d = impl_->gp(dst, w), s = impl_->gp(src, w);
    switch (op) {
    case Alu::add: a.add(d, s); break;
    case Alu::sub: a.sub(d, s); break;
    case Alu::and_: a.and_(d, s); break;
    case Alu::or_: a.or_(d, s); break;
    case Alu::xor_: a.xor_(d, s); break;
    case Alu::cmp: a.cmp(d, s); break;
    case Alu::test: a.test(d, s); break;
    }
}
// At b64 the processor sign-extends the immediate: and_ with -16 clears the low four bits and
// keeps the upper 32.
void Emitter::alu_imm(Alu op, Width w, Reg dst, std::int32_t imm) {
    auto& a = impl_->a;
    const x86::Gp d = impl_->gp(dst, w);
    const asmjit::Imm i(imm);
    switch (op) {
    case Alu::add: a.add(d, i); break;
    case Alu::sub: a.sub(d, i); break;
    case Alu::and_: a.and_(d, i); break;
    case Alu::or_: a.or_(d, i); break;
    case Alu::xor_: a.xor_(d, i); break;
    case Alu::cmp: a.cmp(d, i); break;
    case Alu::test: a.test(d, i); break;
    }
}
// The processor masks the count to five bits, or six at b64, so a b32 shift by 32 leaves the value
// as it was.
void Emitter::shift_imm(Shift op, Width w, Reg reg, std::uint8_t count) {
    auto& a = impl_->a;
    const x86::Gp r = impl_->gp(reg, w);
    const asmjit::Imm i(count);
    switch (op) {
    case Shift::shl: a.shl(r, i); break;
    case Shift::shr: a.shr(r, i); break;
    case Shift::sar: a.sar(r, i); break;
    case Shift::rol: a.rol(r, i); break;
    }
}
void Emitter::shift_cl(Shift op, Width w, Reg reg) {
    auto& a = impl_->a;
    // x86::cl is named directly and bypasses gp(), so rcx must be recorded by hand.
    impl_->used |= 1u << static_cast<std::uint32_t>(Reg::rcx);
    const x86::Gp r = impl_->gp(reg, w);
    switch (op) {
    case Shift::shl: a.shl(r, x86::cl); break;
    case Shift::shr: a.shr(r, x86::cl); break;
    case Shift::sar: a.sar(r, x86::cl); break;
    case Shift::rol: a.rol(r, x86::cl); break;
    }
}
void Emitter::movsxd(Reg dst, Reg src) { impl_->a.movsxd(impl_->gp64(dst), impl_->gp(src, Width::b32)); }
void Emitter::movsx16(Reg dst, Reg src) { impl_->a.movsx(impl_->gp64(dst), impl_->gp(src, Width::b16)); }
void Emitter::not_(Width w, Reg reg) { impl_->a.not_(impl_->gp(reg, w)); }
void Emitter::set_cond(Cond c, Reg dst) {
    // setcc writes only the low byte, hence the widening afterwards. Neither instruction touches
    // the flags, so one compare can feed several set_cond or jcc calls; zeroing dst with xor in
    // between would destroy them.
    impl_->a.set(cc(c), impl_->gp(dst, Width::b8));
    impl_->a.movzx(impl_->gp(dst, Width::b32), impl_->gp(dst, Width::b8));
}
void Emitter::imul(Width w, Reg dst, Reg src) { impl_->a.imul(impl_->gp(dst, w), impl_->gp(src, w)); }
void Emitter::mul_wide(Extend s, Reg src) {
    impl_->used |= 1u << static_cast<std::uint32_t>(Reg::rax) | 1u << static_cast<std::uint32_t>(Reg::rdx);
    if (s == Extend::sign) impl_->a.imul(x86::rdx, x86::rax, impl_->gp64(src));
    else impl_->a.mul(x86::rdx, x86::rax, impl_->gp64(src));
}
// The upper half of the dividend must be set beforehand: zero for unsigned, the sign of the lower
// half for signed. The quotient lands in rax and the remainder in rdx. The processor faults on a
// zero divisor and on a quotient that does not fit, such as the smallest integer divided by -1.
// Every width but b32 is treated as 64 bits.
void Emitter::div(Extend s, Width w, Reg src) {
    auto& a = impl_->a;
    impl_->used |= 1u << static_cast<std::uint32_t>(Reg::rax) | 1u << static_cast<std::uint32_t>(Reg::rdx);
    if (w == Width::b32) {
        if (s == Extend::sign) a.idiv(x86::edx, x86::eax, impl_->gp(src, w));
        else a.div(x86::edx, x86::eax, impl_->gp(src, w));
    } else {
        if (s == Extend::sign) a.idiv(x86::rdx, x86::rax, impl_->gp64(src));
        else a.div(x86::rdx, x86::rax, impl_->gp64(src));
    }
}
void Emitter::sign_extend_rax_into_rdx() {
    impl_->used |= 1u << static_cast<std::uint32_t>(Reg::rdx);
    impl_->a.cqo(x86::rdx, x86::rax);
}

// Only the address registers reach the used mask; xmm numbers are not recorded by any of the
// floating-point methods.
void Emitter::fload(Precision p, int xmm, Mem src) {
    if (p == Precision::single) impl_->a.movss(x86::xmm(xmm), impl_->mem(src, Width::b32));
    else impl_->a.movsd(x86::xmm(xmm), impl_->mem(src, Width::b64));
}
void Emitter::fstore(Precision p, Mem dst, int xmm) {
    if (p == Precision::single) impl_->a.movss(impl_->mem(dst, Width::b32), x86::xmm(xmm));
    else impl_->a.movsd(impl_->mem(dst, Width::b64), x86::xmm(xmm));
}
void Emitter::fop(FpOp op, Precision p, int dst, int src) {
    fp_arith(impl_->a, op, p == Precision::single, x86::xmm(dst), x86::xmm(src));
}
void Emitter::fop_mem(FpOp op, Precision p, int dst, Mem src) {
    const bool single = p == Precision::single;
    fp_arith(impl_->a, op, single, x86::xmm(dst), impl_->mem(src, single ? Width::b32 : Width::b64));
}
void Emitter::fcompare(Precision p, int a_, int b) {
    // If either operand is NaN, the zero, parity and carry flags are all set, so eq alone also
    // holds for unordered operands and must be paired with a parity test.
    if (p == Precision::single) impl_->a.ucomiss(x86::xmm(a_), x86::xmm(b));
    else impl_->a.ucomisd(x86::xmm(a_), x86::xmm(b));
}
void Emitter::cvt_int_to_fp(Precision p, int dst, Reg src, Width w) {
    auto& a = impl_->a;
    // The conversion writes only the low lane. Clearing first removes the dependency on the
    // register's old contents and leaves the rest zero.
    a.xorps(x86::xmm(dst), x86::xmm(dst));
    if (p == Precision::single) a.cvtsi2ss(x86::xmm(dst), impl_->gp(src, w));
    else a.cvtsi2sd(x86::xmm(dst), impl_->gp(src, w));
}
void Emitter::cvt_fp_to_int_trunc(Width w, Reg dst, Precision p, int src) {
    // NaN and values out of range yield the most negative integer, 0x80000000 at b32, rather than
    // a saturated result.
    if (p == Precision::single) impl_->a.cvttss2si(impl_->gp(dst, w), x86::xmm(src));
    else impl_->a.cvttsd2si(impl_->gp(dst, w), x86::xmm(src));
}
// The source is taken to be of the other precision than `to`.
void Emitter::cvt_fp_to_fp(Precision to, int dst, int src) {
    if (to == Precision::double_) impl_->a.cvtss2sd(x86::xmm(dst), x86::xmm(src));
    else impl_->a.cvtsd2ss(x86::xmm(dst), x86::xmm(src));
}

void Emitter::jmp(Label t) { impl_->a.jmp(impl_->label(t)); }
void Emitter::jcc(Cond c, Label t) { impl_->a.j(cc(c), impl_->label(t)); }
void Emitter::jmp_reg(Reg t) { impl_->a.jmp(impl_->gp64(t)); }
void Emitter::call_reg(Reg t) {
    ++impl_->calls;
    impl_->a.call(impl_->gp64(t));
}
void Emitter::call_label(Label t) {
    ++impl_->calls;
    impl_->a.call(impl_->label(t));
}
void Emitter::call_slot(Label slot) {
    ++impl_->calls;
    // The target is read from the slot each time the call runs. A slot from new_data_slot() starts
    // as 0, so it must be filled before this code is executed.
    impl_->a.call(x86::ptr(impl_->label(slot), 0, 8));
}
void Emitter::call_abs(const void* function) {
    // One read-write slot per routine, filled when it is made: one instruction per call.
    auto [it, inserted] = impl_->routine_slots.try_emplace(function);
    // data_slot does not touch the map, so `it` stays valid. Later calls to the same routine reuse
    // the slot, even after a rewind, because rewinding moves only within the text section.
    if (inserted) it->second = impl_->data_slot(reinterpret_cast<std::uint64_t>(function)).id;
    ++impl_->calls;
    impl_->a.call(x86::ptr(asmjit::Label(it->second), 0, 8));
}
void Emitter::push(Reg r) { impl_->a.push(impl_->gp64(r)); }
void Emitter::pop(Reg r) { impl_->a.pop(impl_->gp64(r)); }
void Emitter::ret() { impl_->a.ret(); }

std::unique_ptr<CodeBlock> Emitter::assemble() {
    Impl& i = *impl_;
    if (i.errors.failed) return nullptr;
    // Code refers to slots in another section, and those distances are known only once flatten has
    // given each section its offset. A label that was used but never bound is still unresolved
    // afterwards and gives null.
    if (i.code.flatten() != asmjit::kErrorOk || i.code.resolveUnresolvedLinks() != asmjit::kErrorOk) return nullptr;
    if (i.code.hasUnresolvedLinks()) return nullptr;
    const std::size_t page = platform::page_size();
    const std::size_t total = i.code.codeSize();
    const std::size_t code_size = i.code.textSection()->realSize();
    // Rounds up to whole pages: 5000 bytes with 4096-byte pages map 8192. The minimum of 1 keeps
    // an empty program from asking for zero bytes.
    const std::size_t mapped = (std::max<std::size_t>(total, 1) + page - 1) / page * page;
    auto* base = static_cast<std::uint8_t*>(platform::reserve_memory(mapped));
    if (base == nullptr) return nullptr;
    // Ownership passes to the block before anything else can fail, so each later return of null
    // releases the reservation.
    auto block = std::make_unique<CodeBlock>(base, mapped, code_size);
    if (!platform::commit_memory(base, mapped)) return nullptr;
    if (i.code.relocateToBase(reinterpret_cast<std::uint64_t>(base)) != asmjit::kErrorOk) return nullptr;
    if (i.code.copyFlattenedData(base, mapped, asmjit::CopySectionFlags::kPadSectionBuffer) != asmjit::kErrorOk) {
        return nullptr;
    }
    // The text section comes first; the data section starts on a page boundary after it.
    const std::size_t code_pages = (code_size + page - 1) / page * page;
    // Has to come after the copy, which needs writable pages. With no code there are no pages to
    // protect and the call is skipped.
    if (code_pages != 0 && !platform::protect_memory(base, code_pages, platform::Protection::read_execute)) {
        return nullptr;
    }
    i.base = base;
    return block;
}

std::uint8_t* Emitter::address_of(Label label) const {
    return impl_->base + impl_->code.labelOffsetFromBase(label.id);
}

} // namespace N64Quarn::codegen
