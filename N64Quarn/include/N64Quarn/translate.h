#pragma once
// The function translation driver and the instruction translation: one mod function becomes a
// stream of generator operations.

#include "N64Quarn/analysis.h"
#include "N64Quarn/context.h"
#include "N64Quarn/decoder.h"
#include "N64Quarn/generator.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <unordered_set>
#include <vector>

namespace N64Quarn {

// One list of static-function addresses per section; the live path passes an empty view.
using StaticFuncLists = std::span<std::vector<std::uint32_t>>;

bool translate_function(Generator& generator, const Context& context, std::size_t function_index, std::ostream& output,
                        StaticFuncLists static_funcs_out, bool tag_reference_relocs);

struct TranslateState {
    const std::vector<JumpTable>& jump_tables;
    const std::unordered_set<std::uint32_t>& jump_table_loads;
    const std::vector<Instruction>& instructions;
    StaticFuncLists static_funcs_out;
    bool tag_reference_relocs;
};

bool translate_instruction(Generator& generator, const Context& context, const CodeFunction& function,
                           std::size_t function_index, const TranslateState& state, std::size_t instr_index,
                           std::ostream& output, bool emit_link_branch, std::uint32_t link_branch_index,
                           std::size_t reloc_index, bool& needs_link_branch, bool& is_branch_likely);

enum class JalTargetResult { not_found = 0, found = 1, static_function = 2, ambiguous = 3 };

JalTargetResult find_jal_target(const Context& context, std::size_t section_index, std::uint32_t target,
                                std::size_t& function_index_out);

} // namespace N64Quarn
