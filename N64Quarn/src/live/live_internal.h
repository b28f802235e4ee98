#pragma once
// What the three parts of the live generator share: the register conventions of generated code,
// the per-context record of labels, calls and tables, and operand resolution.

#include "N64Quarn/live_generator.h"
#include "codegen/emitter.h"

#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace N64Quarn {

namespace live {

using codegen::Reg;

// Saved registers: they survive every call generated code makes.
// The RDRAM base: guest address A (its low 32 bits) is at rdram_reg + (A xor 0x80000000), an
// offset one 32-bit lea makes from a register and A's other addend plus 0x80000000.
inline constexpr Reg rdram_reg = Reg::rbx;
inline constexpr Reg context_reg = Reg::rbp; // the CpuContext
inline constexpr Reg fp_condition_reg = Reg::r12;
inline constexpr Reg hi_reg = Reg::r13;
inline constexpr Reg lo_reg = Reg::r14;

// Fixed positions in CpuContext that generated code addresses directly.
inline constexpr std::int32_t gpr_offset(std::uint32_t n) { return static_cast<std::int32_t>(8 * n); }
inline constexpr std::int32_t fpr_offset(std::uint32_t n) { return static_cast<std::int32_t>(256 + 8 * n); }
inline constexpr std::int32_t odd_float_pointer_offset = 528;

// Guest general registers held in host registers within a basic block. A held register is loaded
// from CpuContext when first read and written back when evicted; every write-back is a plain
// store, so one can sit between a compare and its jump. Whatever code leaves the block (a jump,
// a label, a return) or reaches host code (a call of anything) first calls flush (the context
// is then current) or spill (flush, then forget: the host registers are caller-saved).
class RegisterCache {
public:
    // Never used as scratch by an operation.
    static constexpr Reg hosts[] = {Reg::r8, Reg::r9, Reg::r10, Reg::r11};
    static constexpr std::size_t size = std::size(hosts);

    // The host register holding guest register n (not 0), loaded first unless `load` is false;
    // `dirty` marks it to be written back. Evicts the least recently used, so the three
    // registers one instruction names never evict each other.
    Reg acquire(codegen::Emitter& e, std::uint32_t n, bool load, bool dirty);
    void flush(codegen::Emitter& e);
    void spill(codegen::Emitter& e) {
        flush(e);
        forget();
    }
    void forget();
    bool any_dirty() const {
        for (const Slot& s : slots) {
            if (s.guest != 0 && s.dirty) return true;
        }
        return false;
    }

private:
    struct Slot {
        std::uint32_t guest = 0; // 0: free
        bool dirty = false;
        std::uint64_t used = 0;
    };
    Slot slots[size];
    std::uint64_t clock = 0;
};

// Where an operand lives in generated code. `guest` marks a host register holding a guest
// general register: it reads with the width and extension a load from the context would have.
struct Loc {
    enum class Kind { constant, reg, mem } kind = Kind::constant;
    std::uint64_t value = 0;
    Reg reg = Reg::rax;
    codegen::Mem mem{Reg::rax};
    bool guest = false;
};

// How an instruction uses an operand: a general register written whole is not loaded first.
enum class Access { read, write, read_write };

// Resolves an operand kind; an odd word view loads the odd-register pointer into `pointer`.
// Returns nothing for a reserved kind.
std::optional<Loc> resolve(codegen::Emitter& e, RegisterCache& cache, OperandKind kind, const InstructionContext& ic,
                           Reg pointer, Access access = Access::read);
void read(codegen::Emitter& e, const Loc& loc, Reg dst, codegen::Width width, codegen::Extend extend);
// General registers are always written whole (64 bits).
void write(codegen::Emitter& e, const Loc& loc, Reg src, codegen::Width width);
// dst := general register n (0 reads as 0), all 64 bits.
void read_gpr(codegen::Emitter& e, RegisterCache& cache, Reg dst, std::uint32_t n);
// dst := general register n straight from the context: for arguments after a spill.
void read_gpr_from_context(codegen::Emitter& e, Reg dst, std::uint32_t n, codegen::Width width = codegen::Width::b64);
// dst := the relocated address of a LO16/HI16 immediate, read from the section table at run
// time; uses rdx, so dst is rax or rcx.
void relocated_address(codegen::Emitter& e, const LiveGeneratorInputs& inputs, const InstructionContext& ic, Reg dst);
void rdram_base_into(codegen::Emitter& e, Reg dst);

// The saved registers a function's body names, pushed by its prologue and popped by each
// epilogue; `pad` keeps the stack 16-byte aligned at the body's calls when the count is even.
// Both are written once the body is done, into room left for them: the prologue ends where the
// body starts, and the function's entry is where the prologue begins.
struct Frame {
    std::uint32_t saved = 0; // one bit per Reg
    bool pad = false;
};
inline constexpr Reg saved_registers[] = {rdram_reg, context_reg, fp_condition_reg, hi_reg, lo_reg};
inline constexpr std::size_t prologue_room = 18;
inline constexpr std::size_t epilogue_room = 13;
Frame frame_for(std::uint32_t registers_used, bool makes_calls);
void emit_prologue(codegen::Emitter& e, const Frame& frame);
void emit_epilogue(codegen::Emitter& e, const Frame& frame);

} // namespace live

struct LiveGenerator::State {
    std::string function_name;
    bool in_function = false;
    // The current function: where its prologue's room starts, where each return's epilogue
    // goes, the calls emitted before it and its first switch error.
    std::size_t current_function = 0;
    std::size_t prologue_at = 0;
    std::vector<std::size_t> epilogues;
    std::uint64_t calls_before = 0;
    std::size_t first_switch_error = 0;
    std::unordered_map<std::string, codegen::Label> labels;
    std::unordered_map<std::string, codegen::Label> unresolved_gotos;
    std::vector<codegen::Label> function_starts;
    std::vector<bool> started;
    std::vector<std::size_t> local_calls;
    std::vector<std::vector<std::string>> pending_jump_tables;
    struct ResolvedTable {
        std::vector<codegen::Label> labels;
        std::unique_ptr<std::uint64_t[]> array;
    };
    std::vector<ResolvedTable> resolved_jump_tables;
    std::vector<std::unique_ptr<std::uint64_t[]>> jump_table_arrays;
    struct SlotCall {
        std::uint64_t key;
        codegen::Label slot;
    };
    std::vector<SlotCall> reference_symbol_calls;
    std::vector<SlotCall> import_calls;
    struct SwitchError {
        std::uint32_t jr_vram;
        std::uint32_t table_vram;
        std::string function_name;
        codegen::Label jump;
        live::Frame frame;
    };
    std::vector<SwitchError> switch_errors;
    std::optional<codegen::Label> open_branch;
    live::RegisterCache cache;
    // A jump not yet emitted, so that a jump to the very next position disappears and a branch
    // whose taken path is only a goto becomes one conditional jump: `branch` is an open branch's
    // skip to `after` (cond), `branch_goto` that with the goto to `target` behind it.
    struct PendingJump {
        enum class Kind { none, jmp, branch, branch_goto } kind = Kind::none;
        codegen::Cond cond = codegen::Cond::eq;
        codegen::Label target, after;
    } pending;
    // The floating-point slot the last arithmetic stored from xmm0, and where its code ended:
    // arithmetic emitted straight after that reads the slot takes xmm0 as it is.
    struct Xmm0Slot {
        bool valid = false;
        codegen::Precision precision = codegen::Precision::single;
        std::int32_t disp = 0;
        std::size_t end = 0;
        std::uint64_t binds = 0;
    } xmm0;
    // Emits the pending jump; every lowering that emits code calls this first.
    void emit_pending(codegen::Emitter& e);
    // The last LWL or SWL, kept so that the LWR or SWR completing it (same registers, offset + 3,
    // emitted straight after) replaces both with one unaligned word access.
    struct PairStart {
        bool valid = false;
        bool store = false;
        std::uint32_t rt = 0, rs = 0;
        std::int32_t offset = 0;
        std::size_t start = 0, end = 0; // the first instruction's code
        std::uint64_t binds = 0;
        live::RegisterCache cache; // as it was before the first instruction
    } pair;
};

} // namespace N64Quarn
