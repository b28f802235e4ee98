#pragma once
// The abstract code generator the translator drives. The translator decides which operation each
// instruction needs; the generator owns the output form. Operations return nothing: a generator
// that cannot carry one out remembers the failure and reports it when its output is taken.

#include "N64Quarn/analysis.h"
#include "N64Quarn/context.h"
#include "N64Quarn/operation_tables.h"

#include <cstdint>
#include <string>

namespace N64Quarn {

// The decoded fields and the resolved relocation of one instruction.
struct InstructionContext {
    std::uint32_t rd = 0;
    std::uint32_t rs = 0;
    std::uint32_t rt = 0;
    std::uint32_t sa = 0;
    std::uint32_t fd = 0;
    std::uint32_t fs = 0;
    std::uint32_t ft = 0;
    std::uint32_t cop1_cs = 0;
    std::uint16_t imm16 = 0;
    bool reloc_tag_as_reference = false; // the relocation names a base-game section
    std::uint8_t reloc_type = 0;         // 0 when none
    std::uint32_t reloc_section_index = 0;
    std::uint32_t reloc_target_section_offset = 0;
};

class Generator {
public:
    virtual void gen_binary_op(const BinaryOpRow& op, const InstructionContext& ctx) = 0;
    virtual void gen_unary_op(const UnaryOpRow& op, const InstructionContext& ctx) = 0;
    virtual void gen_store_op(const StoreOpRow& op, const InstructionContext& ctx) = 0;
    virtual void gen_function_start(const std::string& function_name, std::size_t func_index) = 0;
    virtual void gen_function_end() = 0;
    virtual void gen_call_by_lookup(std::uint32_t target_vram) = 0;
    virtual void gen_call_by_register(std::uint32_t reg) = 0;
    virtual void gen_call_reference_symbol(const Context& context, std::uint16_t section_index, std::size_t symbol_index,
                                           std::uint32_t target_section_offset) = 0;
    virtual void gen_call_function(const Context& context, std::size_t function_index) = 0;
    virtual void gen_call_named_function(const std::string& name) = 0;
    virtual void gen_tail_call_prologue(const Context& context) = 0;
    virtual void gen_goto(const std::string& target) = 0;
    virtual void gen_label(const std::string& label_name) = 0;
    virtual void gen_jump_table_addend(const JumpTable& jtbl, std::uint32_t reg) = 0;
    virtual void gen_branch_open(const BranchOpRow& op, const InstructionContext& ctx) = 0;
    virtual void gen_branch_close() = 0;
    virtual void gen_switch_open(const Context& context, const JumpTable& jtbl, std::uint32_t reg) = 0;
    virtual void gen_switch_case(std::uint32_t case_index, const std::string& target_label) = 0;
    virtual void gen_switch_error(std::uint32_t switch_vram, std::uint32_t jtbl_vram) = 0;
    virtual void gen_switch_close() = 0;
    virtual void gen_return(const Context& context, std::size_t func_index) = 0;
    virtual void gen_check_fr(std::uint32_t fpr) = 0;
    virtual void gen_check_nan(std::uint32_t fpr, bool is_double) = 0;
    virtual void gen_cop0_status_read(std::uint32_t reg) = 0;
    virtual void gen_cop0_status_write(std::uint32_t reg) = 0;
    virtual void gen_read_fp_control(std::uint32_t reg) = 0;
    virtual void gen_write_fp_control(std::uint32_t reg) = 0;
    virtual void gen_mul_div(std::uint32_t instr_id, std::uint32_t reg1, std::uint32_t reg2) = 0;
    virtual void gen_syscall(std::uint32_t instr_vram) = 0;
    virtual void gen_break(std::uint32_t instr_vram) = 0;
    virtual void gen_pause_self() = 0;
    virtual void gen_trigger_event(std::uint32_t event_index) = 0;
    virtual void gen_comment(const std::string& comment) = 0;

protected:
    // Owners create and destroy concrete generators directly, never through this base.
    ~Generator() = default;
};

} // namespace N64Quarn
