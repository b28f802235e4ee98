#pragma once
// The generator that emits native x86-64 code in memory for the translated functions of one
// context, and its output: the code, one entry address per function, and the call slots the mod
// system links to base-game functions and imports.

#include "N64Quarn/translate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

struct CpuContext;

namespace N64Quarn {

namespace codegen {
class CodeBlock;
class Emitter;
} // namespace codegen

using TranslatedFunction = void (*)(std::uint8_t* rdram, CpuContext* ctx);

struct LiveGeneratorInputs {
    std::uint32_t base_event_index = 0;
    void (*cop0_status_write)(CpuContext* ctx, std::uint32_t value) = nullptr;
    std::uint64_t (*cop0_status_read)(CpuContext* ctx) = nullptr;
    void (*switch_error)(const char* func, std::uint32_t vram, std::uint32_t jtbl) = nullptr;
    void (*do_break)(std::uint32_t vram) = nullptr;
    TranslatedFunction (*get_function)(std::uint32_t vram) = nullptr;
    // Null in the mod system: a syscall then fails the translation.
    void (*syscall_func)(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t instruction_vram) = nullptr;
    void (*pause_self)(std::uint8_t* rdram) = nullptr;
    void (*trigger_event)(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t event_index) = nullptr;
    const std::int32_t* reference_section_addresses = nullptr;
    const std::int32_t* local_section_addresses = nullptr;
    void (*run_hook)(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t hook_slot) = nullptr;
    std::unordered_map<std::uint64_t, std::uint64_t> entry_func_hooks;
    std::unordered_map<std::uint64_t, std::uint64_t> return_func_hooks;
    std::vector<std::uint64_t> section_index_map;
};

struct ReferenceSymbolJump {
    std::uint64_t key; // section index in bits 0-15, function offset in bits 32-63
    void* patch_address; // the 8-byte call slot
};

class LiveGeneratorOutput {
public:
    LiveGeneratorOutput();
    ~LiveGeneratorOutput();
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;

    std::size_t num_reference_symbol_jumps() const { return reference_symbol_jumps.size(); }
    std::uint64_t get_reference_symbol(std::size_t index) const { return reference_symbol_jumps[index].key; }
    void set_reference_symbol_jump(std::size_t index, TranslatedFunction function);
    void populate_import_symbol_jumps(std::size_t import_index, TranslatedFunction function);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> string_literals;
    std::vector<std::unique_ptr<std::uint64_t[]>> jump_tables;
    std::unique_ptr<codegen::CodeBlock> code;
    std::uint64_t code_size = 0;
    std::vector<TranslatedFunction> functions;
    std::vector<ReferenceSymbolJump> reference_symbol_jumps;
    std::unordered_multimap<std::uint64_t, void*> import_jumps;
    // Call targets are written into data slots, not into code, so no offset between a writable
    // and an executable view exists; kept for callers that hand it back.
    std::int64_t executable_offset = 0;

private:
    void reset();
};

class LiveGenerator final : public Generator {
public:
    LiveGenerator(std::size_t num_funcs, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    // Called once, after the last function.
    LiveGeneratorOutput finish();
    bool is_errored() const { return errored; }

    void gen_binary_op(const BinaryOpRow& op, const InstructionContext& ctx) override;
    void gen_unary_op(const UnaryOpRow& op, const InstructionContext& ctx) override;
    void gen_store_op(const StoreOpRow& op, const InstructionContext& ctx) override;
    void gen_function_start(const std::string& function_name, std::size_t func_index) override;
    void gen_function_end() override;
    void gen_call_by_lookup(std::uint32_t target_vram) override;
    void gen_call_by_register(std::uint32_t reg) override;
    void gen_call_reference_symbol(const Context& context, std::uint16_t section_index, std::size_t symbol_index,
                                   std::uint32_t target_section_offset) override;
    void gen_call_function(const Context& context, std::size_t function_index) override;
    void gen_call_named_function(const std::string& name) override;
    void gen_tail_call_prologue(const Context& context) override;
    void gen_goto(const std::string& target) override;
    void gen_label(const std::string& label_name) override;
    void gen_jump_table_addend(const JumpTable& jtbl, std::uint32_t reg) override;
    void gen_branch_open(const BranchOpRow& op, const InstructionContext& ctx) override;
    void gen_branch_close() override;
    void gen_switch_open(const Context& context, const JumpTable& jtbl, std::uint32_t reg) override;
    void gen_switch_case(std::uint32_t case_index, const std::string& target_label) override;
    void gen_switch_error(std::uint32_t switch_vram, std::uint32_t jtbl_vram) override;
    void gen_switch_close() override;
    void gen_return(const Context& context, std::size_t func_index) override;
    void gen_check_fr(std::uint32_t fpr) override;
    void gen_check_nan(std::uint32_t fpr, bool is_double) override;
    void gen_cop0_status_read(std::uint32_t reg) override;
    void gen_cop0_status_write(std::uint32_t reg) override;
    void gen_read_fp_control(std::uint32_t reg) override;
    void gen_write_fp_control(std::uint32_t reg) override;
    void gen_mul_div(std::uint32_t instr_id, std::uint32_t reg1, std::uint32_t reg2) override;
    void gen_syscall(std::uint32_t instr_vram) override;
    void gen_break(std::uint32_t instr_vram) override;
    void gen_pause_self() override;
    void gen_trigger_event(std::uint32_t event_index) override;
    void gen_comment(const std::string& comment) override;

    struct State; // the per-context record of labels, calls and tables

private:
    void write_frame();
    // The start of every lowering that calls host code. Nothing more is emitted once the function
    // has failed; otherwise the pending jump goes first, a call of a routine the inputs lack
    // (`callee_present` false) fails the function, and the held registers are spilled, since the
    // callee reads the context and clobbers them. Null when the lowering ends there.
    codegen::Emitter* begin_host_call(bool callee_present = true);

    std::unique_ptr<codegen::Emitter> compiler;
    LiveGeneratorInputs inputs;
    std::unique_ptr<State> context;
    bool errored = false;
};

bool translate_function_live(LiveGenerator& generator, const Context& context, std::size_t function_index,
                             std::ostream& output, StaticFuncLists static_funcs_out, bool tag_reference_relocs);

// A native function with the translated-function signature that calls `target` with the same
// (rdram, ctx) and `value` as a fixed third argument.
struct Trampoline {
    std::unique_ptr<codegen::CodeBlock> code;
    TranslatedFunction func = nullptr;
    Trampoline();
    ~Trampoline();
    Trampoline(Trampoline&&) noexcept;
    Trampoline& operator=(Trampoline&&) noexcept;
    void release();
};
Trampoline create_trampoline(void (*target)(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t value),
                             std::uint64_t value);

// Host routines generated code calls for conversions with a rounding rule and the rounding mode.
std::int32_t rint_single_to_word(float x);
std::int32_t rint_double_to_word(double x);
std::int64_t rint_single_to_dword(float x);
std::int64_t rint_double_to_dword(double x);
std::int32_t round_single_to_word(float x);
std::int32_t round_double_to_word(double x);
std::int64_t round_single_to_dword(float x);
std::int64_t round_double_to_dword(double x);
std::int32_t ceil_single_to_word(float x);
std::int32_t ceil_double_to_word(double x);
std::int64_t ceil_single_to_dword(float x);
std::int64_t ceil_double_to_dword(double x);
std::int32_t floor_single_to_word(float x);
std::int32_t floor_double_to_word(double x);
std::int64_t floor_single_to_dword(float x);
std::int64_t floor_double_to_dword(double x);
std::uint32_t get_fp_rounding_mode();
void set_fp_rounding_mode(std::uint32_t mode);

} // namespace N64Quarn
