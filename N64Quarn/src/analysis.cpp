/*
 * Finds the jump tables of one function by following register contents through its instructions in
 * list order, then reads the entries of each table from the image. analyze_function owns the
 * register and stack states and passes them to track_instruction, which appends a JumpTable when a
 * jr goes through a value loaded from a tracked address. After that walk the tables are sorted by
 * address, so that each is bounded by the next, and grown word by word until an entry falls
 * outside the function.
 */
#include "N64Quarn/analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace N64Quarn {

namespace {

constexpr std::uint32_t stack_pointer = 29;
constexpr std::uint32_t return_address = 31;

// Register 0 reads as zero, so adding or or-ing it is a copy and rd takes over the other operand's
// state. With two nonzero register numbers the sum is unknown and the state is dropped.
void copy_or_clear(RegState (&regs)[32], std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    if (rs == 0) regs[rd] = regs[rt];
    else if (rt == 0) regs[rd] = regs[rs];
    else regs[rd] = RegState{};
}

// A stack offset the pass can follow: a non-negative multiple of 4. Prints the reason otherwise.
bool stack_slot(std::int16_t imm, const char* op, const char* direction, std::size_t& slot) {
    if (imm % 4 != 0) {
        std::fputs(fmt::format("Invalid alignment on offset for {} {} stack: {}\n", op, direction, imm).c_str(), stderr);
        return false;
    }
    // The remainder keeps the sign of imm, so -6 was already refused above as misaligned; only
    // values such as -8 get here.
    if (imm < 0) {
        std::fputs(fmt::format("Negative offset for {} {} stack: {}\n", op, direction, imm).c_str(), stderr);
        return false;
    }
    slot = static_cast<std::size_t>(imm / 4);
    return true;
}

} // namespace

// Follows a sequence such as lui $at, 0x8001; addu $at, $at, $t0; lw $t0, 0x20($at); jr $t0, which
// records a table at 0x80010020 with addend register 8. False comes only from a stack offset that
// stack_slot refuses.
bool track_instruction(const Instruction& instr, std::vector<JumpTable>& tables, RegState (&regs)[32],
                       std::vector<RegState>& stack_states) {
    const std::uint32_t rs = instr.rs(), rt = instr.rt(), rd = instr.rd();
    const auto imm = static_cast<std::int16_t>(instr.imm16());
    switch (instr.id) {
    case InstrId::lui:
        regs[rt] = RegState{};
        regs[rt].upper = static_cast<std::uint32_t>(instr.imm16()) << 16;
        regs[rt].has_upper = true;
        break;
    case InstrId::addiu:
        regs[rt] = regs[rs];
        // Only one low half is tracked. A second addiu on the same value would need a running sum,
        // so the state is given up instead.
        if (regs[rt].has_low) {
            regs[rt] = RegState{};
        } else {
            regs[rt].low = imm;
            regs[rt].has_low = true;
        }
        break;
    case InstrId::addu: {
        const bool upper_s = regs[rs].has_upper, upper_t = regs[rt].has_upper;
        // Exactly one operand with an upper half means that one is the table base and the other
        // the index. The base's own register keeps its state unless it is also rd.
        if (upper_s != upper_t) {
            const std::uint32_t from = upper_s ? rs : rt;
            const std::uint32_t other = upper_s ? rt : rs;
            RegState state = regs[from];
            state.addu_vram = instr.vram;
            state.addend_reg = static_cast<std::uint8_t>(other);
            state.has_addend = true;
            regs[rd] = state;
        } else {
            copy_or_clear(regs, rd, rs, rt);
        }
        break;
    }
    case InstrId::or_:
    case InstrId::daddu:
        copy_or_clear(regs, rd, rs, rt);
        break;
    case InstrId::lw:
        if (rs == stack_pointer) {
            std::size_t slot = 0;
            if (!stack_slot(imm, "lw", "from", slot)) return false;
            // Growing on a load as well makes a slot that was never stored read as an empty state.
            if (stack_states.size() < slot + 1) stack_states.resize(slot + 1);
            regs[rt] = stack_states[slot];
        } else if (regs[rs].has_upper && regs[rs].has_addend) {
            // The low half may sit in an earlier addiu or in the load's offset, but not in both.
            if (imm != 0 && regs[rs].has_low) {
                regs[rt] = RegState{};
            } else {
                // A copy, because rt may be the same register as rs and is cleared before the base
                // fields are used.
                const RegState base = regs[rs];
                // The offset is sign-extended and the sum wraps: upper 0x80020000 with offset
                // -0x7FF0 gives 0x80018010.
                const std::uint32_t start = imm == 0 ? base.upper + static_cast<std::uint32_t>(base.has_low ? base.low : 0)
                                                     : base.upper + static_cast<std::uint32_t>(static_cast<std::int32_t>(imm));
                regs[rt] = RegState{};
                regs[rt].table_address = start;
                regs[rt].load_vram = instr.vram;
                regs[rt].load_addu_vram = base.addu_vram;
                regs[rt].load_addend_reg = base.addend_reg;
                regs[rt].has_table_load = true;
            }
        } else {
            regs[rt] = RegState{};
        }
        break;
    case InstrId::sw:
        if (rs == stack_pointer) {
            std::size_t slot = 0;
            if (!stack_slot(imm, "sw", "to", slot)) return false;
            if (stack_states.size() < slot + 1) stack_states.resize(slot + 1);
            stack_states[slot] = regs[rt];
        }
        break;
    case InstrId::jr:
        // A jr through $ra is a return. One through a register with no tracked load is passed over
        // without an error.
        if (rs != return_address && regs[rs].has_table_load) {
            JumpTable table;
            table.vram = regs[rs].table_address;
            table.addend_reg = regs[rs].load_addend_reg;
            table.lw_vram = regs[rs].load_vram;
            table.addu_vram = regs[rs].load_addu_vram;
            table.jr_vram = instr.vram;
            tables.push_back(std::move(table));
        }
        break;
    default:
        // Whatever else overwrites a register must wipe its state, or a later jr could match a
        // stale table load.
        if (instr.writes_rd()) regs[rd] = RegState{};
        if (instr.writes_rt()) regs[rt] = RegState{};
        break;
    }
    return true;
}

// Returns true with an empty list when no table is found. On false, tables_out may hold tables
// whose entries are not filled in.
bool analyze_function(const Context& context, const CodeFunction& function, const std::vector<Instruction>& instructions,
                      std::vector<JumpTable>& tables_out) {
    RegState regs[32]{};
    std::vector<RegState> stack_states;
    tables_out.clear();
    for (const Instruction& instr : instructions) {
        if (!track_instruction(instr, tables_out, regs, stack_states)) return false;
    }
    std::stable_sort(tables_out.begin(), tables_out.end(),
                     [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });

    const std::uint64_t function_end = static_cast<std::uint64_t>(function.vram) + 4ull * function.words.size();
    for (std::size_t t = 0; t < tables_out.size(); ++t) {
        JumpTable& table = tables_out[t];
        const std::uint64_t end_bound = t + 1 < tables_out.size() ? tables_out[t + 1].vram : 0xFFFFFFFFull;
        table.section_index = function.section_index;
        // Unsigned wraparound is intended: file offset 0x1000 and vram 0x80000400 give 0x80000C00,
        // and adding a vram of 0x80000400 wraps back to 0x1000.
        std::uint32_t delta = function.file_offset - function.vram;
        if (function.section_index < context.sections.size()) {
            const CodeSection& own = context.sections[function.section_index];
            const std::uint64_t own_end = static_cast<std::uint64_t>(own.vram) + own.byte_size;
            auto holds = [&](const CodeSection& s) {
                return table.vram >= s.vram && table.vram < static_cast<std::uint64_t>(s.vram) + s.byte_size;
            };
            // The function's own section wins. Otherwise the first section that holds the address
            // and does not overlap the function's section is taken; if there is none, the own
            // section and delta stay.
            if (!holds(own)) {
                for (std::size_t i = 0; i < context.sections.size(); ++i) {
                    const CodeSection& s = context.sections[i];
                    const std::uint64_t s_end = static_cast<std::uint64_t>(s.vram) + s.byte_size;
                    const bool apart = s.vram >= own_end || s_end <= own.vram;
                    if (apart && holds(s)) {
                        table.section_index = static_cast<std::uint16_t>(i);
                        delta = s.file_offset - s.vram;
                        break;
                    }
                }
            }
        }
        table.file_offset = table.vram + delta;
        for (std::uint64_t a = table.vram; a < end_bound; a += 4) {
            // 64-bit offsets: an address near the top of the space must not wrap into the buffer.
            const std::uint64_t o = static_cast<std::uint32_t>(static_cast<std::uint32_t>(a) + delta);
            if (o + 4 > context.image_bytes.size()) break;
            const std::uint8_t* p = context.image_bytes.data() + o;
            const std::uint32_t entry = (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            // The first word that is not an address inside the function ends the table. With vram
            // 0x80001000 and 0x40 words, entries from 0x80001000 up to 0x800010FF are accepted.
            if (entry < function.vram || entry >= function_end) break;
            table.entries.push_back(entry);
        }
        if (table.entries.empty()) {
            std::printf("Failed to determine size of jump table at 0x%08X for instruction at 0x%08X\n", table.vram,
                        table.jr_vram);
            return false;
        }
    }
    return true;
}

} // namespace N64Quarn
