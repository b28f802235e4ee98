// Lowering of control flow: function start and end with the entry hooks, the five kinds of
// call, labels and gotos, conditional branches, jump-table switches, returns with the return
// hooks, syscall, break, a jump to itself and event triggers.

#include "live/live_internal.h"

#include <fmt/format.h>

#include <cstdio>

namespace N64Quarn {

using namespace live;
using codegen::Alu;
using codegen::at;
using codegen::at_index;
using codegen::Cond;
using codegen::Extend;
using codegen::Shift;
using codegen::Width;

namespace {

// (rdram, ctx) in the first two argument registers, as every translated function takes them.
void translated_call_arguments(codegen::Emitter& e) {
    rdram_base_into(e, Reg::rdi);
    e.mov(Width::b64, Reg::rsi, context_reg);
}

void run_hook_call(codegen::Emitter& e, RegisterCache& cache, const LiveGeneratorInputs& inputs, std::uint64_t slot) {
    cache.spill(e);
    translated_call_arguments(e);
    e.mov_imm(Reg::rdx, slot);
    e.call_abs(reinterpret_cast<const void*>(inputs.run_hook));
}

Cond inverse(Cond c) {
    switch (c) {
    case Cond::eq: return Cond::ne;
    case Cond::ne: return Cond::eq;
    case Cond::lt: return Cond::ge;
    case Cond::ge: return Cond::lt;
    case Cond::le: return Cond::gt;
    case Cond::gt: return Cond::le;
    case Cond::below: return Cond::above_eq;
    case Cond::above_eq: return Cond::below;
    case Cond::below_eq: return Cond::above;
    case Cond::above: return Cond::below_eq;
    case Cond::parity: return Cond::not_parity;
    default: return Cond::parity;
    }
}

} // namespace

void LiveGenerator::State::emit_pending(codegen::Emitter& e) {
    using K = PendingJump::Kind;
    if (pending.kind == K::jmp) e.jmp(pending.target);
    if (pending.kind == K::branch || pending.kind == K::branch_goto) e.jcc(pending.cond, pending.after);
    if (pending.kind == K::branch_goto) e.jmp(pending.target);
    pending.kind = K::none;
}

codegen::Emitter* LiveGenerator::begin_host_call(bool callee_present) {
    if (errored) return nullptr;
    if (compiler) context->emit_pending(*compiler);
    if (!callee_present) {
        errored = true;
        return nullptr;
    }
    context->cache.spill(*compiler);
    return compiler.get();
}

void LiveGenerator::gen_function_start(const std::string& function_name, std::size_t func_index) {
    if (compiler) context->emit_pending(*compiler);
    State& s = *context;
    if (errored) return;
    if (func_index >= s.function_starts.size() || s.started[func_index]) {
        errored = true;
        return;
    }
    codegen::Emitter& e = *compiler;
    s.function_name = function_name;
    s.in_function = true;
    s.started[func_index] = true;
    s.cache.forget();
    s.current_function = func_index;
    s.prologue_at = e.position();
    s.epilogues.clear();
    s.calls_before = e.calls();
    s.first_switch_error = s.switch_errors.size();
    e.fill(prologue_room);
    e.take_registers_used();
    if (auto it = inputs.entry_func_hooks.find(func_index); it != inputs.entry_func_hooks.end()) {
        if (inputs.run_hook == nullptr) {
            errored = true;
            return;
        }
        run_hook_call(e, context->cache, inputs, it->second);
    }
}

void LiveGenerator::gen_function_end() {
    if (compiler) context->emit_pending(*compiler);
    State& s = *context;
    if (!s.unresolved_gotos.empty() || s.open_branch) errored = true;
    if (!errored && compiler && s.in_function) write_frame();
    for (std::size_t t = 0; t < s.pending_jump_tables.size(); ++t) {
        State::ResolvedTable resolved;
        for (const std::string& name : s.pending_jump_tables[t]) {
            auto it = s.labels.find(name);
            if (it == s.labels.end()) {
                errored = true;
                break;
            }
            resolved.labels.push_back(it->second);
        }
        if (t < s.jump_table_arrays.size()) resolved.array = std::move(s.jump_table_arrays[t]);
        s.resolved_jump_tables.push_back(std::move(resolved));
    }
    s.pending_jump_tables.clear();
    s.jump_table_arrays.clear();
    s.labels.clear();
    s.open_branch.reset();
    s.cache.forget();
    s.in_function = false;
}

// With the body done, the registers it names are known: the prologue goes at the end of its room,
// where the function's entry is bound, and each return's epilogue at the start of its own.
void LiveGenerator::write_frame() {
    State& s = *context;
    codegen::Emitter& e = *compiler;
    const std::size_t end = e.position();
    const bool calls = e.calls() != s.calls_before || s.switch_errors.size() != s.first_switch_error;
    const Frame frame = frame_for(e.take_registers_used(), calls);
    for (std::size_t i = s.first_switch_error; i < s.switch_errors.size(); ++i) s.switch_errors[i].frame = frame;
    for (std::size_t at : s.epilogues) {
        e.rewind(at);
        emit_epilogue(e, frame);
        if (e.position() > at + epilogue_room) errored = true;
    }
    e.rewind(s.prologue_at);
    emit_prologue(e, frame);
    const std::size_t size = e.position() - s.prologue_at;
    if (size > prologue_room) errored = true;
    else {
        e.rewind(s.prologue_at + prologue_room - size);
        e.bind(s.function_starts[s.current_function]);
        emit_prologue(e, frame);
    }
    e.rewind(end);
    e.take_registers_used();
}

void LiveGenerator::gen_call_by_lookup(std::uint32_t target_vram) {
    codegen::Emitter* call = begin_host_call(inputs.get_function != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    e.mov_imm(Reg::rdi, target_vram);
    e.call_abs(reinterpret_cast<const void*>(inputs.get_function));
    translated_call_arguments(e);
    e.call_reg(Reg::rax);
}

void LiveGenerator::gen_call_by_register(std::uint32_t reg) {
    codegen::Emitter* call = begin_host_call(inputs.get_function != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    read_gpr_from_context(e, Reg::rdi, reg, Width::b32);
    e.call_abs(reinterpret_cast<const void*>(inputs.get_function));
    translated_call_arguments(e);
    e.call_reg(Reg::rax);
}

void LiveGenerator::gen_call_reference_symbol(const Context&, std::uint16_t section_index, std::size_t symbol_index,
                                              std::uint32_t target_section_offset) {
    codegen::Emitter* call = begin_host_call();
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    // Every such call goes through its own data slot, so linking writes data and never code.
    const codegen::Label slot = e.new_data_slot();
    translated_call_arguments(e);
    e.call_slot(slot);
    if (section_index == import_section) {
        context->import_calls.push_back({symbol_index, slot});
    } else {
        const std::uint64_t key = section_index | (static_cast<std::uint64_t>(target_section_offset) << 32);
        context->reference_symbol_calls.push_back({key, slot});
    }
}

void LiveGenerator::gen_call_function(const Context&, std::size_t function_index) {
    State& s = *context;
    codegen::Emitter* call = begin_host_call(function_index < s.function_starts.size());
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    translated_call_arguments(e);
    e.call_label(s.function_starts[function_index]);
    s.local_calls.push_back(function_index);
}

void LiveGenerator::gen_call_named_function(const std::string&) { errored = true; }

void LiveGenerator::gen_tail_call_prologue(const Context&) {}

void LiveGenerator::gen_goto(const std::string& target) {
    if (errored) return;
    State& s = *context;
    codegen::Emitter& e = *compiler;
    using K = State::PendingJump::Kind;
    // An open branch with nothing emitted since stays pending, unless write-backs come first.
    if (s.pending.kind != K::branch || s.cache.any_dirty()) s.emit_pending(e);
    s.cache.spill(e);
    codegen::Label label;
    if (auto it = s.labels.find(target); it != s.labels.end()) {
        label = it->second;
    } else {
        auto [u, inserted] = s.unresolved_gotos.try_emplace(target);
        if (inserted) u->second = e.new_label();
        label = u->second;
    }
    s.pending.target = label;
    s.pending.kind = s.pending.kind == K::branch ? K::branch_goto : K::jmp;
}

void LiveGenerator::gen_label(const std::string& label_name) {
    if (errored) return;
    State& s = *context;
    codegen::Emitter& e = *compiler;
    if (s.labels.contains(label_name)) return; // the first label of a name stays
    codegen::Label label;
    if (auto it = s.unresolved_gotos.find(label_name); it != s.unresolved_gotos.end()) {
        label = it->second;
        s.unresolved_gotos.erase(it);
    } else {
        label = e.new_label();
    }
    // A jump to right here is dropped.
    if (s.pending.kind == State::PendingJump::Kind::jmp && s.pending.target.id == label.id) {
        s.pending.kind = State::PendingJump::Kind::none;
    }
    s.emit_pending(e);
    // Code arrives here from elsewhere with every register in the context.
    s.cache.spill(e);
    e.bind(label);
    s.labels.emplace(label_name, label);
}

void LiveGenerator::gen_jump_table_addend(const JumpTable&, std::uint32_t) {}

void LiveGenerator::gen_branch_open(const BranchOpRow& op, const InstructionContext& ic) {
    if (errored) return;
    if (compiler) context->emit_pending(*compiler);
    State& s = *context;
    if (s.open_branch) {
        errored = true;
        return;
    }
    const UnaryOpKind t0 = op.input_transform[0], t1 = op.input_transform[1];
    if (!(t0 == UnaryOpKind::copy || t0 == UnaryOpKind::as_signed64) || t1 != UnaryOpKind::copy ||
        is_word_view(op.input[0]) || is_word_view(op.input[1]) || ic.reloc_type != 0) {
        errored = true;
        return;
    }
    codegen::Emitter& e = *compiler;
    std::optional<Loc> a = resolve(e, s.cache, op.input[0], ic, Reg::rsi);
    std::optional<Loc> b = resolve(e, s.cache, op.input[1], ic, Reg::rsi);
    if (!a || !b) {
        errored = true;
        return;
    }
    const bool is_signed = t0 == UnaryOpKind::as_signed64;
    Cond skip;
    switch (op.comparison) {
    case BinaryOpKind::cmp_equal: skip = Cond::ne; break;
    case BinaryOpKind::cmp_not_equal: skip = Cond::eq; break;
    case BinaryOpKind::cmp_less: skip = is_signed ? Cond::ge : Cond::above_eq; break;
    case BinaryOpKind::cmp_less_equal: skip = is_signed ? Cond::gt : Cond::above; break;
    case BinaryOpKind::cmp_greater: skip = is_signed ? Cond::le : Cond::below_eq; break;
    case BinaryOpKind::cmp_greater_equal: skip = is_signed ? Cond::lt : Cond::below; break;
    default:
        errored = true;
        return;
    }
    // Both paths start with the context current and the held registers still valid.
    s.cache.flush(e);
    Reg left = Reg::rax;
    if (a->kind == Loc::Kind::reg) left = a->reg;
    else read(e, *a, Reg::rax, Width::b64, Extend::zero);
    const auto imm = static_cast<std::int64_t>(b->value);
    if (b->kind == Loc::Kind::constant && imm >= INT32_MIN && imm <= INT32_MAX) {
        e.alu_imm(Alu::cmp, Width::b64, left, static_cast<std::int32_t>(imm));
    } else if (b->kind == Loc::Kind::reg) {
        e.alu(Alu::cmp, Width::b64, left, b->reg);
    } else {
        read(e, *b, Reg::rcx, Width::b64, Extend::zero);
        e.alu(Alu::cmp, Width::b64, left, Reg::rcx);
    }
    const codegen::Label after = e.new_label();
    s.pending = {State::PendingJump::Kind::branch, skip, {}, after};
    s.open_branch = after;
}

void LiveGenerator::gen_branch_close() {
    if (errored) return;
    State& s = *context;
    if (!s.open_branch) {
        errored = true;
        return;
    }
    using K = State::PendingJump::Kind;
    if (s.pending.kind == K::branch_goto && s.pending.after.id == s.open_branch->id) {
        // The taken path is only the goto: one jump there when the skip condition fails.
        compiler->jcc(inverse(s.pending.cond), s.pending.target);
        s.pending.kind = K::none;
    }
    s.emit_pending(*compiler);
    s.cache.spill(*compiler);
    compiler->bind(*s.open_branch);
    s.open_branch.reset();
}

void LiveGenerator::gen_switch_open(const Context& ctx, const JumpTable& jtbl, std::uint32_t reg) {
    if (errored) return;
    if (compiler) context->emit_pending(*compiler);
    State& s = *context;
    if (inputs.switch_error == nullptr || jtbl.entries.empty() || jtbl.section_index >= ctx.sections.size()) {
        errored = true;
        return;
    }
    codegen::Emitter& e = *compiler;
    std::vector<std::string> names;
    names.reserve(jtbl.entries.size());
    for (std::uint32_t entry : jtbl.entries) names.push_back(fmt::format("L_{:08X}", entry));
    s.pending_jump_tables.push_back(std::move(names));
    const std::size_t n = jtbl.entries.size();
    auto array = std::make_unique<std::uint64_t[]>(n);
    const std::uint64_t array_address = reinterpret_cast<std::uint64_t>(array.get());
    s.jump_table_arrays.push_back(std::move(array));

    read_gpr(e, s.cache, Reg::rax, reg);
    s.cache.spill(e);
    const CodeSection& section = ctx.sections[jtbl.section_index];
    if (section.relocatable) {
        std::size_t index = jtbl.section_index;
        if (!inputs.section_index_map.empty()) {
            if (index >= inputs.section_index_map.size()) {
                errored = true;
                return;
            }
            index = static_cast<std::uint16_t>(inputs.section_index_map[index]);
        }
        e.mov_imm(Reg::rcx, reinterpret_cast<std::uint64_t>(inputs.local_section_addresses + index));
        e.load(Reg::rcx, at(Reg::rcx), Width::b32, Extend::sign);
        if (jtbl.vram != section.vram) {
            e.mov_imm(Reg::rdx, static_cast<std::uint32_t>(jtbl.vram - section.vram));
            e.alu(Alu::add, Width::b64, Reg::rcx, Reg::rdx);
        }
    } else {
        e.mov_imm(Reg::rcx, static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(jtbl.vram))));
    }
    e.alu(Alu::sub, Width::b64, Reg::rax, Reg::rcx);
    const codegen::Label out_of_range = e.new_label();
    e.mov_imm(Reg::rcx, 4 * n);
    e.alu(Alu::cmp, Width::b64, Reg::rax, Reg::rcx);
    e.jcc(Cond::above_eq, out_of_range);
    // An entry address between two entries would read half of two native addresses.
    e.alu_imm(Alu::test, Width::b32, Reg::rax, 3);
    e.jcc(Cond::ne, out_of_range);
    s.switch_errors.push_back({jtbl.jr_vram, jtbl.vram, s.function_name, out_of_range});
    e.alu(Alu::add, Width::b64, Reg::rax, Reg::rax);
    e.mov_imm(Reg::rcx, array_address);
    e.load(Reg::rax, at_index(Reg::rcx, Reg::rax), Width::b64, Extend::zero);
    e.jmp_reg(Reg::rax);
}

void LiveGenerator::gen_switch_case(std::uint32_t, const std::string&) {}
void LiveGenerator::gen_switch_error(std::uint32_t, std::uint32_t) {}
void LiveGenerator::gen_switch_close() {}

void LiveGenerator::gen_return(const Context&, std::size_t func_index) {
    if (errored) return;
    if (compiler) context->emit_pending(*compiler);
    codegen::Emitter& e = *compiler;
    if (auto it = inputs.return_func_hooks.find(func_index); it != inputs.return_func_hooks.end()) {
        if (inputs.run_hook == nullptr) {
            errored = true;
            return;
        }
        run_hook_call(e, context->cache, inputs, it->second);
    }
    context->cache.flush(e);
    context->epilogues.push_back(e.position());
    e.fill(epilogue_room);
}

void LiveGenerator::gen_syscall(std::uint32_t instr_vram) {
    if (!errored && inputs.syscall_func == nullptr) {
        // Mod code has no system to call: refuse the code rather than call a null routine.
        std::fputs(fmt::format("syscall at 0x{:08X} in {} is not supported in mod code\n", instr_vram,
                               context->function_name)
                       .c_str(),
                   stderr);
    }
    codegen::Emitter* call = begin_host_call(inputs.syscall_func != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    translated_call_arguments(e);
    e.mov_imm(Reg::rdx, instr_vram);
    e.call_abs(reinterpret_cast<const void*>(inputs.syscall_func));
}

void LiveGenerator::gen_break(std::uint32_t instr_vram) {
    codegen::Emitter* call = begin_host_call(inputs.do_break != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    e.mov_imm(Reg::rdi, instr_vram);
    e.call_abs(reinterpret_cast<const void*>(inputs.do_break));
}

void LiveGenerator::gen_pause_self() {
    codegen::Emitter* call = begin_host_call(inputs.pause_self != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    rdram_base_into(e, Reg::rdi);
    e.call_abs(reinterpret_cast<const void*>(inputs.pause_self));
}

void LiveGenerator::gen_trigger_event(std::uint32_t event_index) {
    codegen::Emitter* call = begin_host_call(inputs.trigger_event != nullptr);
    if (call == nullptr) return;
    codegen::Emitter& e = *call;
    translated_call_arguments(e);
    e.mov_imm(Reg::rdx, static_cast<std::uint32_t>(event_index + inputs.base_event_index));
    e.call_abs(reinterpret_cast<const void*>(inputs.trigger_event));
}

void LiveGenerator::gen_comment(const std::string&) {}

} // namespace N64Quarn
