#pragma once
// The translator's own code-generator layer: a small x86-64 vocabulary over asmjit. No asmjit
// type appears here. Code is assembled into a buffer and copied into memory that is mapped
// read-write, filled, and then turned read-execute; 8-byte data slots live on pages of their own
// that stay read-write, so call targets are changed by writing data, never code.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace N64Quarn::codegen {

enum class Reg : std::uint8_t { rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15 };
enum class Width : std::uint8_t { b8, b16, b32, b64 };
enum class Cond : std::uint8_t { eq, ne, lt, le, gt, ge, below, below_eq, above, above_eq, parity, not_parity };
enum class Alu : std::uint8_t { add, sub, and_, or_, xor_, cmp, test };
enum class Shift : std::uint8_t { shl, shr, sar, rol };
enum class FpOp : std::uint8_t { add, sub, mul, div, sqrt };
enum class Precision : std::uint8_t { single, double_ };
enum class Extend : std::uint8_t { zero, sign };

// [base + index * (1 << scale) + disp]
struct Mem {
    Reg base;
    std::int32_t disp = 0;
    bool has_index = false;
    Reg index = Reg::rax;
    std::uint8_t scale = 0;
};
inline Mem at(Reg base, std::int32_t disp = 0) { return Mem{base, disp}; }
inline Mem at_index(Reg base, Reg index, std::int32_t disp = 0) { return Mem{base, disp, true, index, 0}; }

struct Label {
    std::uint32_t id = 0xFFFFFFFFu;
    bool valid() const { return id != 0xFFFFFFFFu; }
};

// Executable code and its data slots, owned. Code pages are read-execute, slot pages read-write.
class CodeBlock {
public:
    CodeBlock(std::uint8_t* base, std::size_t mapped_size, std::size_t code_size);
    ~CodeBlock();
    CodeBlock(const CodeBlock&) = delete;
    CodeBlock& operator=(const CodeBlock&) = delete;

    std::uint8_t* base() const { return base_; }
    std::size_t code_size() const { return code_size_; }

private:
    std::uint8_t* base_;
    std::size_t mapped_size_;
    std::size_t code_size_;
};

class Emitter {
public:
    Emitter();
    ~Emitter();
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // False once any instruction could not be encoded.
    bool ok() const;

    Label new_label();
    void bind(Label label);
    // An 8-byte slot on the read-write data pages, initially 0.
    Label new_data_slot();

    void mov(Width width, Reg dst, Reg src); // 32-bit moves zero the upper half
    void mov_imm(Reg dst, std::uint64_t value);
    void lea(Reg dst, Mem src);
    void lea32(Reg dst, Mem src); // the low 32 bits of the address, zero-extended
    void load(Reg dst, Mem src, Width width, Extend extend); // into all 64 bits of dst
    void store(Mem dst, Reg src, Width width);
    void alu(Alu op, Width width, Reg dst, Reg src);
    void alu_imm(Alu op, Width width, Reg dst, std::int32_t imm);
    void shift_imm(Shift op, Width width, Reg reg, std::uint8_t count);
    void shift_cl(Shift op, Width width, Reg reg); // count in cl
    void movsxd(Reg dst, Reg src);                 // low 32 bits of src, sign-extended
    void movsx16(Reg dst, Reg src);                // low 16 bits of src, sign-extended to 64
    void not_(Width width, Reg reg);
    void set_cond(Cond cond, Reg dst); // dst := cond ? 1 : 0 (64 bits)
    void imul(Width width, Reg dst, Reg src);
    void mul_wide(Extend signedness, Reg src); // rdx:rax := rax * src (64 x 64 -> 128)
    void div(Extend signedness, Width width, Reg src); // rdx:rax / src; 32 or 64 bits
    void sign_extend_rax_into_rdx(); // cqo

    void fload(Precision p, int xmm, Mem src);
    void fstore(Precision p, Mem dst, int xmm);
    void fop(FpOp op, Precision p, int dst, int src);
    void fop_mem(FpOp op, Precision p, int dst, Mem src); // add, sub, mul or div with a memory operand
    void fcompare(Precision p, int a, int b); // ucomis
    void cvt_int_to_fp(Precision p, int dst, Reg src, Width width);
    void cvt_fp_to_int_trunc(Width width, Reg dst, Precision p, int src);
    void cvt_fp_to_fp(Precision to, int dst, int src);

    void jmp(Label target);
    void jcc(Cond cond, Label target);
    void jmp_reg(Reg target);
    void call_reg(Reg target);
    void call_label(Label target);
    void call_slot(Label slot); // call [rip + slot]
    void call_abs(const void* function); // call [rip + a data slot holding the address]
    void push(Reg reg);
    void pop(Reg reg);
    void ret();

    // Where the next instruction goes, how many labels have been bound so far, and a move to
    // another position written before: back only over code that neither binds nor refers to a
    // label, forward at most to the furthest position written.
    std::size_t position() const;
    std::uint64_t binds() const;
    void rewind(std::size_t position);
    // `count` bytes that trap if run: room for code written later.
    void fill(std::size_t count);
    // Every register named by an instruction emitted since the last take, one bit per Reg, and
    // the record cleared; how many calls have been emitted so far.
    std::uint32_t take_registers_used();
    std::uint64_t calls() const;

    // Assembles everything emitted so far into fresh memory. Null on failure.
    std::unique_ptr<CodeBlock> assemble();
    // Valid after assemble: where a label (code or slot) landed.
    std::uint8_t* address_of(Label label) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace N64Quarn::codegen
