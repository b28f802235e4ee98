// Instruction translation: table-driven operations through the operation tables; jumps, calls,
// returns, switches, coprocessor moves, multiply/divide, syscall, break and nop by their own
// rules. Delay slots are translated ahead of the transfer that owns them.

#include "N64Quarn/translate.h"

#include <fmt/format.h>

#include <cstdio>

namespace N64Quarn {

namespace {

using I = InstrId;

void print_err(const std::string& text) { std::fputs(text.c_str(), stderr); }
void print_out(const std::string& text) { std::fputs(text.c_str(), stdout); }

// Section numbers from here up are not indexes into context.sections. A hi16 or lo16 relocation to
// one is refused, and emit_call does not search one for a function.
constexpr std::uint16_t first_reserved_section = 0xFFDC;

// The register a floating-point operand kind names, from the instruction's fields.
std::uint32_t fpr_number(OperandKind kind, const InstructionContext& ic) {
    switch (kind) {
    case OperandKind::fpr_fd_single: case OperandKind::fpr_fd_double: case OperandKind::fpr_fd_word:
    case OperandKind::fpr_fd_reserved: case OperandKind::fpr_fd_dword:
        return ic.fd;
    case OperandKind::fpr_fs_single: case OperandKind::fpr_fs_double: case OperandKind::fpr_fs_word:
    case OperandKind::fpr_fs_reserved: case OperandKind::fpr_fs_dword:
        return ic.fs;
    // Any other kind, even a general-register one, ends up here, so callers must first test
    // is_fpr_kind.
    default:
        return ic.ft;
    }
}

// Tells whether the operand is one that can hold a NaN. Word and dword kinds hold integers and
// give false, leaving is_double untouched.
bool is_single_or_double(OperandKind k, bool& is_double) {
    if (k == OperandKind::fpr_fd_single || k == OperandKind::fpr_fs_single || k == OperandKind::fpr_ft_single) {
        is_double = false;
        return true;
    }
    if (k == OperandKind::fpr_fd_double || k == OperandKind::fpr_fs_double || k == OperandKind::fpr_ft_double) {
        is_double = true;
        return true;
    }
    return false;
}

// Everything one translate_instruction call works with.
class InstructionTranslator {
public:
    InstructionTranslator(Generator& g, const Context& context, const CodeFunction& function, std::size_t function_index,
                          const TranslateState& state, std::size_t i, std::ostream& out, std::uint32_t link_index,
                          std::size_t reloc_index, bool& needs_link_branch, bool& is_branch_likely)
        : g(g), context(context), function(function), function_index(function_index), state(state), i(i), out(out),
          link_index(link_index), reloc_index(reloc_index), needs_link_branch(needs_link_branch),
          is_branch_likely(is_branch_likely), instr(state.instructions[i]), vram(instr.vram) {}

    bool run(bool emit_link_branch);

private:
    bool resolve_relocation();
    // The return value says whether translation may go on; handled says whether the instruction
    // was dealt with. With handled false, run moves on to the tables, while a false return
    // abandons the function.
    bool special_case(bool& handled);
    bool table_operation(bool& handled);
    bool translate_delay_slot();
    bool emit_call(std::uint32_t target, bool is_tail_call);
    bool emit_branch(std::uint32_t target);
    void emit_link_goto();
    bool emit_register_call(std::uint32_t reg);
    bool inside(std::uint32_t address) const {
        return address >= function.vram && static_cast<std::uint64_t>(address) < function_end();
    }
    // Computed in 64 bits so that a function ending at the top of the address space does not wrap:
    // 0xFFFFFFF0 plus four words is 0x100000000, not 0.
    std::uint64_t function_end() const { return static_cast<std::uint64_t>(function.vram) + 4ull * function.words.size(); }

    Generator& g;
    const Context& context;
    const CodeFunction& function;
    std::size_t function_index;
    const TranslateState& state;
    std::size_t i;
    std::ostream& out;
    std::uint32_t link_index;
    std::size_t reloc_index;
    bool& needs_link_branch;
    bool& is_branch_likely;
    // Must stay declared before vram, whose initialiser reads through it, as members are
    // initialised in declaration order. It refers into state.instructions, so that vector must
    // stay unchanged while the translator exists.
    const Instruction& instr;
    std::uint32_t vram;

    InstrId dispatch_id = I::invalid;
    bool has_reloc = false;
    const Relocation* reloc = nullptr;
    bool has_reference_symbol = false;
    std::uint32_t reference_symbol = 0;
    InstructionContext ic;
};

// Translates one instruction in a fixed order: comment, fields, relocation, special cases, then
// tables. The relocation must be settled before the last two, which hand ic to the generator or
// use it to resolve a callee. An instruction that neither accepts is an error that fails the whole
// function.
bool InstructionTranslator::run(bool emit_link_branch) {
    // Cleared before any work so that the caller does not see flags from an earlier instruction;
    // emit_link_branch was copied beforehand and keeps its value.
    needs_link_branch = false;
    is_branch_likely = false;
    out << "    ";
    std::string text;
    if (instr.id == I::j || instr.is_branch()) text = instr.disassemble(fmt::format("L_{:08X}", instr.target()));
    else text = instr.disassemble();
    g.gen_comment(fmt::format("0x{:08X}: {}", vram, text));

    // The load from a jump table is emitted as an add, leaving the address of the table entry in
    // rt instead of the entry's contents. With rs = 0x80010008 and offset 0x20 the register gets
    // 0x80010028.
    dispatch_id = state.jump_table_loads.contains(vram) ? I::addiu : instr.id;
    ic.rd = instr.rd();
    ic.rs = instr.rs();
    ic.rt = instr.rt();
    ic.sa = instr.sa();
    ic.fd = instr.fd();
    ic.fs = instr.fs();
    ic.ft = instr.ft();
    ic.cop1_cs = instr.fs();
    ic.imm16 = instr.imm16();
    if (!resolve_relocation()) return false;

    bool handled = false;
    if (!special_case(handled)) return false;
    if (!handled && !table_operation(handled)) return false;
    if (!handled) {
        print_err(fmt::format("Unhandled instruction: {}\n", instr.name()));
        return false;
    }
    // The label follows the in-place copy of the delay slot: the call has already run the slot
    // ahead of itself, and its goto lands here, past the second copy.
    if (emit_link_branch) {
        out << "    ";
        g.gen_label(fmt::format("after_{}", link_index));
    }
    return true;
}

bool InstructionTranslator::resolve_relocation() {
    const std::vector<Relocation>& relocs = context.sections[function.section_index].relocs;
    has_reloc = !relocs.empty() && reloc_index < relocs.size() && relocs[reloc_index].vram == vram;
    if (!has_reloc) return true;
    const Relocation& r = relocs[reloc_index];
    reloc = &r;
    if (r.outside_mod) {
        ic.reloc_type = r.kind;
        ic.reloc_target_section_offset = r.target_offset;
        ic.reloc_section_index = r.target_section;
        if (r.kind == reloc_mips_26 || r.kind == reloc_mips_hi16 || r.kind == reloc_mips_lo16) {
            has_reference_symbol = true;
            reference_symbol = r.symbol_index;
        }
    } else if (r.target_section < context.sections.size() && context.sections[r.target_section].relocatable) {
        ic.reloc_type = r.kind;
        ic.reloc_target_section_offset = r.target_offset;
        ic.reloc_section_index = r.target_section;
    } else {
        // Reached when the target's section is not relocatable or its index is out of range. The
        // type is zeroed, but the section index is kept, since emit_call uses it to recognise
        // events and to choose the section to search.
        ic.reloc_type = 0;
        ic.reloc_target_section_offset = 0;
        ic.reloc_section_index = r.target_section;
    }
    ic.reloc_tag_as_reference = has_reference_symbol && state.tag_reference_relocs;
    // An import or event has no address an immediate could hold: the generated code would
    // index the section tables with a reserved section number.
    if ((ic.reloc_type == reloc_mips_hi16 || ic.reloc_type == reloc_mips_lo16) &&
        ic.reloc_section_index >= first_reserved_section) {
        print_err(fmt::format("Unsupported reloc of an import or event on the immediate of {} in {} at 0x{:08X}\n",
                              instr.name(), function.name, vram));
        return false;
    }
    return true;
}

bool InstructionTranslator::special_case(bool& handled) {
    handled = true;
    switch (dispatch_id) {
    case I::mult: case I::multu: case I::dmult: case I::dmultu: case I::div: case I::divu: case I::ddiv:
    case I::ddivu:
        out << "    ";
        g.gen_mul_div(static_cast<std::uint32_t>(dispatch_id), ic.rs, ic.rt);
        return true;
    case I::j:
    case I::b: {
        const std::uint32_t target = instr.target();
        // A jump to itself becomes a pause instead of an endless goto. Its delay slot is not
        // copied here; the driver's next pass emits it in place.
        if (target == vram) {
            out << "    ";
            g.gen_pause_self();
            return true;
        }
        if (inside(target)) {
            if (!translate_delay_slot()) return false;
            out << "    ";
            g.gen_goto(fmt::format("L_{:08X}", target));
            return true;
        }
        // A jump out to the start of a known function is a tail call: call it, then return, since
        // control would go back to this function's own caller.
        if (context.functions_by_vram.contains(target)) {
            print_out(fmt::format("[Info] Tail call in {} to 0x{:08X}\n", function.name, target));
            if (!emit_call(target, true)) return false;
            out << "    ";
            g.gen_return(context, function_index);
            return true;
        }
        print_err(fmt::format("Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", function.name, vram, target));
        return false;
    }
    case I::jal:
        return emit_call(instr.target(), false);
    case I::jr: {
        // Register 31 holds the return address by MIPS convention, so this is a return. The slot
        // is emitted first because it still runs before control leaves.
        if (ic.rs == 31) {
            if (!translate_delay_slot()) return false;
            out << "    ";
            g.gen_return(context, function_index);
            return true;
        }
        // A jump through a known table becomes a switch with one case per entry, numbered from 0.
        // The address in jr_vram ties the jump to its table; without a match the jump is taken for
        // an indirect tail call.
        for (const JumpTable& table : state.jump_tables) {
            if (table.jr_vram != vram) continue;
            if (!translate_delay_slot()) return false;
            out << "    ";
            g.gen_switch_open(context, table, ic.rs);
            for (std::size_t k = 0; k < table.entries.size(); ++k) {
                out << "        ";
                g.gen_switch_case(static_cast<std::uint32_t>(k), fmt::format("L_{:08X}", table.entries[k]));
            }
            out << "        ";
            g.gen_switch_error(vram, table.vram);
            out << "    ";
            g.gen_switch_close();
            return true;
        }
        print_out(fmt::format("[Info] Indirect tail call in {}\n", function.name));
        if (!emit_register_call(ic.rs)) return false;
        out << "    ";
        g.gen_return(context, function_index);
        return true;
    }
    case I::jalr:
        if (ic.rd != 31) {
            print_err(fmt::format("Invalid return address reg for jalr: f{}\n", ic.rd));
            return false;
        }
        // Set before emit_link_goto, which tests it. The slot writes its own flags, so translating
        // it in between does not disturb this one.
        needs_link_branch = true;
        if (!translate_delay_slot()) return false;
        out << "    ";
        g.gen_call_by_register(ic.rs);
        emit_link_goto();
        return true;
    case I::syscall:
        out << "    ";
        g.gen_syscall(vram);
        // The function returns straight after the syscall, so the instructions that follow are
        // reached only through a label.
        out << "    ";
        g.gen_return(context, function_index);
        return true;
    case I::break_:
        out << "    ";
        g.gen_break(vram);
        return true;
    case I::nop:
        out << "\n";
        return true;
    case I::mfc0:
    case I::mtc0: {
        const std::uint32_t cop0_reg = ic.rd;
        if (cop0_reg != 12) {
            print_err(fmt::format("Unhandled cop0 register in {}: {}\n", instr.name(), cop0_reg));
            return false;
        }
        out << "    ";
        if (dispatch_id == I::mfc0) g.gen_cop0_status_read(ic.rt);
        else g.gen_cop0_status_write(ic.rt);
        return true;
    }
    case I::cfc1:
    case I::ctc1:
        // 31 is the MIPS floating-point control and status register; other control registers are
        // refused.
        if (ic.cop1_cs != 31) {
            print_err(fmt::format("Invalid FP control register for {}: {}\n", instr.name(), ic.cop1_cs));
            return false;
        }
        out << "    ";
        if (dispatch_id == I::cfc1) g.gen_read_fp_control(ic.rt);
        else g.gen_write_fp_control(ic.rt);
        return true;
    case I::add:
    case I::addu:
        // When this add belongs to a jump table, code for the addend register goes out before it;
        // leaving handled false then lets the tables emit the add itself. The order matters if the
        // add overwrites that register.
        for (const JumpTable& table : state.jump_tables) {
            if (table.addu_vram == vram) {
                out << "    ";
                g.gen_jump_table_addend(table, table.addend_reg);
                break;
            }
        }
        handled = false;
        return true;
    default:
        handled = false;
        return true;
    }
}

// Tries the four tables in turn. No id has a row in two of them, so the order does not affect the
// result.
bool InstructionTranslator::table_operation(bool& handled) {
    handled = true;
    // The fr checks cover output and inputs, the NaN checks inputs only, and both come before the
    // operation. Operands of other kinds are skipped, so ldc1 gives one fr check, on ft, while
    // cvt_d_s gives two fr checks and one NaN check, as single.
    auto checks = [&](std::initializer_list<OperandKind> fr_operands, std::initializer_list<OperandKind> nan_inputs,
                      bool check_fr, bool check_nan) {
        if (check_fr) {
            for (OperandKind k : fr_operands) {
                if (is_fpr_kind(k)) g.gen_check_fr(fpr_number(k, ic));
            }
        }
        if (check_nan) {
            for (OperandKind k : nan_inputs) {
                bool is_double = false;
                if (is_single_or_double(k, is_double)) g.gen_check_nan(fpr_number(k, ic), is_double);
            }
            out << "\n    ";
        }
    };
    if (const BinaryOpRow* b = find_binary_op(dispatch_id)) {
        out << "    ";
        checks({b->output, b->input[0], b->input[1]}, {b->input[0], b->input[1]}, b->check_fr, b->check_nan);
        g.gen_binary_op(*b, ic);
        return true;
    }
    if (const UnaryOpRow* u = find_unary_op(dispatch_id)) {
        out << "    ";
        checks({u->output, u->input}, {u->input}, u->check_fr, u->check_nan);
        g.gen_unary_op(*u, ic);
        return true;
    }
    if (const BranchOpRow* c = find_branch_op(dispatch_id)) {
        out << "    ";
        // The condition is opened before the delay slot is copied, since the slot may change a
        // register being compared. The copy goes inside the taken body; the untaken path uses the
        // copy in place, or skips it when the branch is likely.
        g.gen_branch_open(*c, ic);
        out << "    ";
        const bool ok = c->link ? emit_call(instr.target(), false) : emit_branch(instr.target());
        if (!ok) return false;
        out << "    ";
        g.gen_branch_close();
        is_branch_likely = c->likely;
        return true;
    }
    if (const StoreOpRow* s = find_store_op(dispatch_id)) {
        out << "    ";
        if (s->kind == StoreOpKind::store_fpr_dword && is_fpr_kind(s->value)) g.gen_check_fr(fpr_number(s->value, ic));
        g.gen_store_op(*s, ic);
        return true;
    }
    handled = false;
    return true;
}

// Emits the instruction after this one as part of the transfer. It gets its own flag variables, so
// it cannot overwrite the transfer's, and passes false for the link label, which must appear only
// once, after the in-place copy. With no following instruction it emits nothing and succeeds.
bool InstructionTranslator::translate_delay_slot() {
    if (i + 1 >= state.instructions.size()) return true;
    const std::vector<Relocation>& relocs = context.sections[function.section_index].relocs;
    std::size_t slot_reloc = reloc_index;
    // Moves to the slot's relocation when the current one lies before it. For a jal at 0x80001000
    // with its own relocation, the slot at 0x80001004 needs the next entry; for a jump without
    // one, the index may already point at the slot's.
    if (reloc_index + 1 < relocs.size() && relocs[reloc_index].vram < vram + 4) ++slot_reloc;
    bool slot_link = false;
    bool slot_likely = false;
    return translate_instruction(g, context, function, function_index, state, i + 1, out, false, link_index, slot_reloc,
                                 slot_link, slot_likely);
}

// Resolves the callee before emitting anything, so a bad target fails early, then puts out the
// delay slot, the call and, for a linking call, the goto past the slot. A tail call gets no goto,
// as the code that asked for it adds a return.
bool InstructionTranslator::emit_call(std::uint32_t target, bool is_tail_call) {
    if (ic.reloc_section_index == event_section) {
        // Only a jump relocation carries an event index.
        if (!has_reference_symbol) {
            print_err(fmt::format("Unsupported reloc type {} on event call in {}\n", ic.reloc_type, function.name));
            return false;
        }
        needs_link_branch = !is_tail_call;
        if (!translate_delay_slot()) return false;
        out << "    ";
        g.gen_trigger_event(reference_symbol);
        emit_link_goto();
        return true;
    }

    enum class Callee { reference, lookup, named, index } callee = Callee::index;
    std::size_t callee_index = 0;
    std::string static_name;
    if (has_reference_symbol) {
        if (ic.reloc_type != reloc_mips_26) {
            print_err(fmt::format("Unsupported reloc type {} on jal instruction in {}\n", ic.reloc_type, function.name));
            return false;
        }
        callee = Callee::reference;
    } else {
        std::size_t section = function.section_index;
        // A relocation that names a base-game section (an outside relocation of another kind)
        // gives no section of this context to search: fall back to the caller's.
        if (has_reloc && ic.reloc_section_index < first_reserved_section &&
            ic.reloc_section_index < context.sections.size()) {
            section = ic.reloc_section_index;
        }
        switch (find_jal_target(context, section, target, callee_index)) {
        case JalTargetResult::not_found:
            print_err(fmt::format("No function found for jal target: 0x{:08X}\n", target));
            return false;
        case JalTargetResult::found:
            callee = Callee::index;
            break;
        case JalTargetResult::static_function:
            callee = Callee::named;
            static_name = fmt::format("static_{}_{:08X}", function.section_index, target);
            // The live path passes no lists: the record is skipped, never written outside the view.
            if (function.section_index < state.static_funcs_out.size()) {
                state.static_funcs_out[function.section_index].push_back(target);
            }
            break;
        case JalTargetResult::ambiguous:
            // With run-time resolution each target comes back as ambiguous by design, so the
            // message is kept for the other case.
            if (!context.resolve_calls_at_run_time) {
                print_err(fmt::format(
                    "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n", target,
                    function.name));
            }
            callee = Callee::lookup;
            break;
        }
    }
    needs_link_branch = !is_tail_call;
    if (!translate_delay_slot()) return false;
    out << "    ";
    if (is_tail_call) g.gen_tail_call_prologue(context);
    switch (callee) {
    case Callee::reference:
        g.gen_call_reference_symbol(context, static_cast<std::uint16_t>(ic.reloc_section_index), reference_symbol,
                                    ic.reloc_target_section_offset);
        break;
    case Callee::lookup:
        g.gen_call_by_lookup(target);
        break;
    case Callee::named:
        g.gen_call_named_function(static_name);
        break;
    case Callee::index:
        g.gen_call_function(context, callee_index);
        break;
    }
    emit_link_goto();
    return true;
}

// Emits the taken body of a branch that does not link. Leaving for the start of a known function
// becomes a tail call; any other outside target gets a warning but still a goto, unlike j, where
// it is an error.
bool InstructionTranslator::emit_branch(std::uint32_t target) {
    if (!inside(target)) {
        if (context.functions_by_vram.contains(target)) {
            print_out(fmt::format("Tail call in {} to 0x{:08X}\n", function.name, target));
            if (!emit_call(target, true)) return false;
            out << "    ";
            g.gen_return(context, function_index);
            return true;
        }
        print_err(fmt::format("[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", function.name,
                              target));
    }
    if (!translate_delay_slot()) return false;
    out << "        ";
    g.gen_goto(fmt::format("L_{:08X}", target));
    return true;
}

void InstructionTranslator::emit_link_goto() {
    if (needs_link_branch) {
        out << "    ";
        g.gen_goto(fmt::format("after_{}", link_index));
    }
}

// Needs no goto past the slot, because special_case emits a return right after it.
bool InstructionTranslator::emit_register_call(std::uint32_t reg) {
    if (!translate_delay_slot()) return false;
    out << "    ";
    g.gen_tail_call_prologue(context);
    g.gen_call_by_register(reg);
    return true;
}

// Scratch list for find_jal_target, kept to reuse its memory between calls. There is one per
// thread, so translations on different threads do not share it, and it must be cleared before each
// use.
thread_local std::vector<std::size_t> jal_candidates;

} // namespace

bool translate_instruction(Generator& generator, const Context& context, const CodeFunction& function,
                           std::size_t function_index, const TranslateState& state, std::size_t instr_index,
                           std::ostream& output, bool emit_link_branch, std::uint32_t link_branch_index,
                           std::size_t reloc_index, bool& needs_link_branch, bool& is_branch_likely) {
    InstructionTranslator t(generator, context, function, function_index, state, instr_index, output, link_branch_index,
                            reloc_index, needs_link_branch, is_branch_likely);
    return t.run(emit_link_branch);
}

// A function in the given section wins at once. Otherwise a target within that section's bounds is
// a static function, even when another section has a function at the address; only after that do
// functions in other sections count. function_index_out is written only when the result is found.
JalTargetResult find_jal_target(const Context& context, std::size_t section_index, std::uint32_t target,
                                std::size_t& function_index_out) {
    if (context.resolve_calls_at_run_time) return JalTargetResult::ambiguous;
    bool inside = false;
    if (section_index < context.sections.size()) {
        const CodeSection& section = context.sections[section_index];
        inside = target >= section.vram && static_cast<std::uint64_t>(target) < static_cast<std::uint64_t>(section.vram) + section.byte_size;
    }
    jal_candidates.clear();
    if (auto it = context.functions_by_vram.find(target); it != context.functions_by_vram.end()) {
        for (std::size_t k : it->second) {
            const CodeFunction& f = context.functions[k];
            if (f.words.empty() && (f.vram >> 24) != 0x8F) continue;
            if (f.section_index == section_index) {
                function_index_out = k;
                return JalTargetResult::found;
            }
            // A relocatable section may end up at another address, so a match on its vram does not
            // prove that it holds the target.
            if (!context.sections[f.section_index].relocatable) jal_candidates.push_back(k);
        }
    }
    if (inside) return JalTargetResult::static_function;
    if (jal_candidates.empty()) return JalTargetResult::not_found;
    if (jal_candidates.size() == 1) {
        function_index_out = jal_candidates.front();
        return JalTargetResult::found;
    }
    return JalTargetResult::ambiguous;
}

} // namespace N64Quarn
