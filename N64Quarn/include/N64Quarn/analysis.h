#pragma once
// Finds the jump tables a function dispatches through, by following what each register holds in
// one straight pass, and sizes each table from the mod's bytes.

#include "N64Quarn/context.h"
#include "N64Quarn/decoder.h"

#include <cstdint>
#include <vector>

namespace N64Quarn {

struct RegState {
    std::uint32_t upper = 0;
    std::int32_t low = 0;
    std::uint32_t addu_vram = 0;
    std::uint8_t addend_reg = 0;
    bool has_upper = false;
    bool has_low = false;
    bool has_addend = false;
    std::uint32_t load_vram = 0;
    std::uint32_t load_addu_vram = 0;
    std::uint32_t table_address = 0;
    std::uint8_t load_addend_reg = 0;
    bool has_table_load = false;
};

struct JumpTable {
    std::uint32_t vram = 0;
    std::uint32_t addend_reg = 0;
    std::uint32_t file_offset = 0;
    std::uint32_t lw_vram = 0;
    std::uint32_t addu_vram = 0;
    std::uint32_t jr_vram = 0;
    std::uint16_t section_index = 0;
    std::vector<std::uint32_t> entries;
};

// False only for a stack access the pass cannot follow.
bool track_instruction(const Instruction& instr, std::vector<JumpTable>& tables, RegState (&regs)[32],
                       std::vector<RegState>& stack_states);

// True with the tables sorted by vram and sized; false after a message.
bool analyze_function(const Context& context, const CodeFunction& function, const std::vector<Instruction>& instructions,
                      std::vector<JumpTable>& tables_out);

} // namespace N64Quarn
