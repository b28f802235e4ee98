// The live generator's set-up, finish (binding, code generation, output) and linking, and the
// trampolines.

#include "live/live_internal.h"

#include "kalvane/error_handling.h"

#include <fmt/format.h>

#include <cstring>

namespace N64Quarn {

using namespace live;
using codegen::Alu;
using codegen::Width;

namespace {

// Where every call slot points until the mod system links it: a stop that names the symbol,
// never a jump to an arbitrary address.
[[noreturn]] void unlinked_symbol_called(const char* symbol) {
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::normal, 1,
                        fmt::format("Mod code called {}, which was never linked\n", symbol));
}

std::unique_ptr<char[]> literal(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

LiveGeneratorOutput::LiveGeneratorOutput() = default;
LiveGeneratorOutput::~LiveGeneratorOutput() = default;

LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept { *this = std::move(other); }

LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this == &other) return *this;
    good = other.good;
    string_literals = std::move(other.string_literals);
    jump_tables = std::move(other.jump_tables);
    code = std::move(other.code);
    code_size = other.code_size;
    functions = std::move(other.functions);
    reference_symbol_jumps = std::move(other.reference_symbol_jumps);
    import_jumps = std::move(other.import_jumps);
    executable_offset = other.executable_offset;
    other.reset();
    return *this;
}

void LiveGeneratorOutput::reset() {
    good = false;
    string_literals.clear();
    jump_tables.clear();
    code.reset();
    code_size = 0;
    functions.clear();
    reference_symbol_jumps.clear();
    import_jumps.clear();
    executable_offset = 0;
}

void LiveGeneratorOutput::set_reference_symbol_jump(std::size_t index, TranslatedFunction function) {
    void* slot = reference_symbol_jumps[index].patch_address;
    std::memcpy(slot, &function, sizeof function);
}

void LiveGeneratorOutput::populate_import_symbol_jumps(std::size_t import_index, TranslatedFunction function) {
    auto [first, last] = import_jumps.equal_range(import_index);
    for (auto it = first; it != last; ++it) std::memcpy(it->second, &function, sizeof function);
}

LiveGenerator::LiveGenerator(std::size_t num_funcs, const LiveGeneratorInputs& inputs)
    : compiler(std::make_unique<codegen::Emitter>()), inputs(inputs), context(std::make_unique<State>()) {
    context->function_starts.reserve(num_funcs);
    for (std::size_t i = 0; i < num_funcs; ++i) context->function_starts.push_back(compiler->new_label());
    context->started.assign(num_funcs, false);
}

LiveGenerator::~LiveGenerator() = default;

LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput out;
    if (errored || !compiler) return out;
    State& s = *context;
    codegen::Emitter& e = *compiler;
    for (std::size_t index : s.local_calls) {
        if (!s.started[index]) return LiveGeneratorOutput{};
    }

    for (const State::SwitchError& error : s.switch_errors) {
        e.bind(error.jump);
        out.string_literals.push_back(literal(error.function_name));
        e.mov_imm(Reg::rdi, reinterpret_cast<std::uint64_t>(out.string_literals.back().get()));
        e.mov_imm(Reg::rsi, error.jr_vram);
        e.mov_imm(Reg::rdx, error.table_vram);
        e.call_abs(reinterpret_cast<const void*>(inputs.switch_error));
        emit_epilogue(e, error.frame);
    }
    s.switch_errors.clear();

    // One stop per call slot, naming what the slot was meant to reach.
    struct Stub {
        codegen::Label slot;
        codegen::Label code;
    };
    std::vector<Stub> stubs;
    auto add_stub = [&](codegen::Label slot, const std::string& what) {
        const codegen::Label code = e.new_label();
        e.bind(code);
        out.string_literals.push_back(literal(what));
        e.mov_imm(Reg::rdi, reinterpret_cast<std::uint64_t>(out.string_literals.back().get()));
        e.alu_imm(Alu::and_, Width::b64, Reg::rsp, -16);
        e.call_abs(reinterpret_cast<const void*>(&unlinked_symbol_called));
        stubs.push_back({slot, code});
    };
    for (const State::SlotCall& call : s.reference_symbol_calls) {
        add_stub(call.slot, fmt::format("base-game function at offset 0x{:X} of section {}", call.key >> 32,
                                        static_cast<std::int16_t>(call.key & 0xFFFF)));
    }
    for (const State::SlotCall& call : s.import_calls) add_stub(call.slot, fmt::format("import {}", call.key));

    std::unique_ptr<codegen::CodeBlock> block = e.assemble();
    if (!block) return LiveGeneratorOutput{};
    for (const Stub& stub : stubs) {
        const auto target = reinterpret_cast<std::uint64_t>(e.address_of(stub.code));
        std::memcpy(e.address_of(stub.slot), &target, sizeof target);
    }

    out.good = true;
    out.code_size = block->code_size();
    out.functions.resize(s.function_starts.size());
    for (std::size_t i = 0; i < s.function_starts.size(); ++i) {
        out.functions[i] =
            s.started[i] ? reinterpret_cast<TranslatedFunction>(e.address_of(s.function_starts[i])) : nullptr;
    }
    s.function_starts.clear();
    out.reference_symbol_jumps.reserve(s.reference_symbol_calls.size());
    for (const State::SlotCall& call : s.reference_symbol_calls) {
        out.reference_symbol_jumps.push_back({call.key, e.address_of(call.slot)});
    }
    s.reference_symbol_calls.clear();
    out.import_jumps.reserve(s.import_calls.size());
    for (const State::SlotCall& call : s.import_calls) out.import_jumps.emplace(call.key, e.address_of(call.slot));
    s.import_calls.clear();
    for (State::ResolvedTable& table : s.resolved_jump_tables) {
        for (std::size_t i = 0; i < table.labels.size(); ++i) {
            table.array[i] = reinterpret_cast<std::uint64_t>(e.address_of(table.labels[i]));
        }
        out.jump_tables.push_back(std::move(table.array));
    }
    s.resolved_jump_tables.clear();
    out.code = std::move(block);
    out.executable_offset = 0;
    compiler.reset();
    errored = false;
    return out;
}

bool translate_function_live(LiveGenerator& generator, const Context& context, std::size_t function_index,
                             std::ostream& output, StaticFuncLists static_funcs_out, bool tag_reference_relocs) {
    return translate_function(generator, context, function_index, output, static_funcs_out, tag_reference_relocs);
}

Trampoline::Trampoline() = default;
Trampoline::~Trampoline() = default;
Trampoline::Trampoline(Trampoline&& other) noexcept : code(std::move(other.code)), func(other.func) { other.func = nullptr; }
Trampoline& Trampoline::operator=(Trampoline&& other) noexcept {
    code = std::move(other.code);
    func = other.func;
    other.func = nullptr;
    return *this;
}

void Trampoline::release() {
    code.reset();
    func = nullptr;
}

Trampoline create_trampoline(void (*target)(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t value),
                             std::uint64_t value) {
    Trampoline t;
    codegen::Emitter e;
    const codegen::Label entry = e.new_label();
    e.bind(entry);
    // (rdram, ctx) arrive in the first two argument registers and stay there; the value becomes
    // the third, and the target returns straight to the trampoline's caller.
    e.mov_imm(Reg::rdx, value);
    e.mov_imm(Reg::rax, reinterpret_cast<std::uint64_t>(target));
    e.jmp_reg(Reg::rax);
    t.code = e.assemble();
    if (t.code) t.func = reinterpret_cast<TranslatedFunction>(e.address_of(entry));
    return t;
}

} // namespace N64Quarn
