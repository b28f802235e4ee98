// The function translation driver: decode, analyse, collect labels, then hand each instruction
// to translate_instruction with the labels that keep delay slots from running twice.

#include "N64Quarn/translate.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>

namespace N64Quarn {

namespace {

// Reverses the four bytes: 0x11223344 becomes 0x44332211. The function's words are stored in the
// opposite byte order to the one decode is given.
std::uint32_t byteswap32(std::uint32_t w) {
    return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

} // namespace

bool translate_function(Generator& generator, const Context& context, std::size_t function_index, std::ostream& output,
                        StaticFuncLists static_funcs_out, bool tag_reference_relocs) {
    const CodeFunction& function = context.functions[function_index];
    generator.gen_function_start(function.name, function_index);

    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    std::set<std::uint32_t> branch_labels;
    // The whole function is decoded before anything is translated, because labels are needed for
    // targets further on and a transfer also translates the instruction after it.
    for (std::size_t i = 0; i < function.words.size(); ++i) {
        const Instruction instr = decode(byteswap32(function.words[i]), function.vram + 4 * static_cast<std::uint32_t>(i));
        if (instr.is_branch() || instr.id == InstrId::j) branch_labels.insert(instr.target());
        instructions.push_back(instr);
    }

    std::vector<JumpTable> jump_tables;
    if (!analyze_function(context, function, instructions, jump_tables)) {
        std::fputs(fmt::format("Failed to analyze {}\n", function.name).c_str(), stderr);
        output.clear();
        return false;
    }
    std::unordered_set<std::uint32_t> jump_table_loads;
    for (const JumpTable& table : jump_tables) {
        // The load is recorded so that translation turns it into an address computation; each
        // table entry becomes a label for the switch to jump to.
        jump_table_loads.insert(table.lw_vram);
        branch_labels.insert(table.entries.begin(), table.entries.end());
    }

    const TranslateState state{jump_tables, jump_table_loads, instructions, static_funcs_out, tag_reference_relocs};
    const std::vector<Relocation>& relocs = context.sections[function.section_index].relocs;
    std::uint32_t vram = function.vram;
    // This cursor only moves forward, so the relocations must be in ascending address order.
    std::size_t reloc_index = 0;
    bool needs_link_branch = false;
    bool is_branch_likely = false;
    bool in_likely_delay_slot = false;
    std::uint32_t num_likely_branches = 0;
    std::uint32_t num_link_branches = 0;
    auto label = branch_labels.begin();

    for (std::size_t i = 0; i < instructions.size(); ++i) {
        // The flag left by the previous instruction is saved here because the call below clears
        // it. After the first linking call, the next pass emits its instruction followed by
        // after_0, and only then does num_link_branches become 1.
        const bool had_link_branch = needs_link_branch;
        is_branch_likely = false;
        // Falling through from an untaken likely branch jumps over the delay slot. The goto comes
        // before the labels so that a jump straight to the slot's address still runs it.
        if (in_likely_delay_slot) generator.gen_goto(fmt::format("skip_{}", num_likely_branches));
        // Every label at or below this address goes here: labels below the function's start
        // (backward branches out of it) then share instruction 0 with the start's own label
        // instead of pushing it onto a later instruction.
        while (label != branch_labels.end() && *label <= vram) {
            generator.gen_label(fmt::format("L_{:08X}", *label));
            ++label;
        }
        while (!relocs.empty() && reloc_index < relocs.size() - 1 && relocs[reloc_index].vram < vram) ++reloc_index;

        // needs_link_branch goes in twice: by value, asking for the label a preceding call needs,
        // and by reference, to report whether this instruction is itself such a call.
        if (!translate_instruction(generator, context, function, function_index, state, i, output, needs_link_branch,
                                   num_link_branches, reloc_index, needs_link_branch, is_branch_likely)) {
            std::fputs(fmt::format("Error in quarniling {}, clearing output file\n", function.name).c_str(), stderr);
            output.clear();
            return false;
        }
        if (in_likely_delay_slot) {
            output << "    ";
            generator.gen_label(fmt::format("skip_{}", num_likely_branches));
            ++num_likely_branches;
        }
        vram += 4;
        if (had_link_branch) ++num_link_branches;
        in_likely_delay_slot = is_branch_likely;
    }
    generator.gen_function_end();
    return true;
}

} // namespace N64Quarn
