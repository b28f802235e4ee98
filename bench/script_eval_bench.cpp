// Nanoseconds per evaluated node of a synthetic 10,000-node script (constants, additions,
// conditionals) through the interpreter's dispatcher, which finds every handler through the table
// in RDRAM and the runtime's lookup, beside the same nodes evaluated by a host switch.

#include "game_functions.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// The same generated node list is evaluated in two ways. The Interpreter copies it into RDRAM and
// installs four handlers, which recurse through operand() and the game's dispatcher; host_eval
// recurses over the vector directly. Both return or advance to the node after the evaluated
// subtree, which is how the outer loops step from statement to statement until the end node. Both
// also count into g_evaluated, from which the time per node is worked out.
constexpr std::uint32_t handler_table = 0x800C7238u, script_base = 0x80400000u, value_area = 0x80500000u;
constexpr std::uint32_t stack_top = 0x807FFC00u;
// The values index the handler table, and the first four must stay consecutive from 1 because the
// Interpreter installs handlers[type - 1]. The end type has no handler and only stops the loops.
enum Type : std::uint8_t { constant = 1, add = 2, choose = 3, statement = 4, end = 8 };

// Host form of the 8-byte RDRAM node, in which the parameter is the word at +0, the depth the byte
// at +6 and the type the byte at +7.
struct HostNode {
    std::uint32_t parameter;
    std::uint8_t depth, type;
};

// Nine nodes per statement: statement( add( constant, choose( constant, add( constant, constant ),
// constant ) ) ); eight of them are evaluated, the unchosen operand is skipped.
std::vector<HostNode> make_script() {
    std::vector<HostNode> nodes;
    // Stops at 1,111 statements, or 9,999 nodes, so the end node makes exactly 10,000.
    for (std::uint32_t i = 0; nodes.size() + 9 < 10000; ++i) {
        nodes.push_back({0, 0, statement});
        nodes.push_back({0, 1, add});
        nodes.push_back({i, 2, constant});
        nodes.push_back({0, 2, choose});
        // The condition alternates. An odd i picks add(3, 4) and evaluates 8 nodes; an even i
        // picks the constant 7 and evaluates 6. Both give i + 7, and one pass evaluates 556 * 6 +
        // 555 * 8 = 7,776 nodes.
        nodes.push_back({i & 1, 3, constant});
        nodes.push_back({0, 3, add});
        nodes.push_back({3, 4, constant});
        nodes.push_back({4, 4, constant});
        nodes.push_back({7, 3, constant});
    }
    nodes.push_back({0, 0, end});
    return nodes;
}

// Shared by both benchmarks, so each sets it to zero before its timed loop.
std::uint64_t g_evaluated = 0;

// Reads argument register n. Handlers copy their arguments into locals before evaluating operands,
// since operand() overwrites a0 to a2.
std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

// Evaluates the operand at `node` into a value below the caller's values; returns the next node.
std::uint32_t operand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t node,
                      std::uint32_t value) {
    quarn::set_gpr_u32(ctx, reg::a0, actor);
    quarn::set_gpr_u32(ctx, reg::a1, node);
    quarn::set_gpr_u32(ctx, reg::a2, value);
    func_80045440(rdram, ctx);
    return quarn::gpr_u32(ctx, reg::v0);
}

// Common end of every handler: the result word goes to +0 and its type to +12 of a 16-byte value,
// and v0 tells the caller where to go on.
void finish(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t value, std::uint32_t word, std::uint32_t type,
            std::uint32_t next) {
    quarn::store_u32(rdram, value, word);
    quarn::store_u32(rdram, value + 12, type);
    quarn::set_gpr_u32(ctx, reg::v0, next);
    ++g_evaluated;
}

void constant_handler(std::uint8_t* rdram, CpuContext* ctx) {
    finish(rdram, ctx, a(ctx, 2), quarn::load_u32(rdram, a(ctx, 1)), 6, a(ctx, 1) + 8);
}
void add_handler(std::uint8_t* rdram, CpuContext* ctx) {
    // Operands go into the 16-byte slot just below this handler's own result. Nested handlers step
    // down further, so from 0x80500100 the deepest constants of this script land at 0x805000C0.
    const std::uint32_t actor = a(ctx, 0), node = a(ctx, 1), value = a(ctx, 2), mine = value - 16;
    std::uint32_t next = operand(rdram, ctx, actor, node + 8, mine);
    // The left result must be loaded now, because the second operand is written to the same slot.
    const std::uint32_t left = quarn::load_u32(rdram, mine);
    next = operand(rdram, ctx, actor, next, mine);
    finish(rdram, ctx, value, left + quarn::load_u32(rdram, mine), 6, next);
}
void choose_handler(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = a(ctx, 0), node = a(ctx, 1), value = a(ctx, 2), mine = value - 16;
    std::uint32_t next = operand(rdram, ctx, actor, node + 8, mine);
    const bool first = quarn::load_u32(rdram, mine) != 0;
    // Exactly one alternative is skipped, before the evaluation if the condition is zero and after
    // it otherwise. Either way next ends up behind both, where the following node starts.
    if (!first) {
        quarn::set_gpr_u32(ctx, reg::a0, next);
        func_800451E4(rdram, ctx);
        next = quarn::gpr_u32(ctx, reg::v0);
    }
    next = operand(rdram, ctx, actor, next, mine);
    const std::uint32_t chosen = quarn::load_u32(rdram, mine);
    if (first) {
        quarn::set_gpr_u32(ctx, reg::a0, next);
        func_800451E4(rdram, ctx);
        next = quarn::gpr_u32(ctx, reg::v0);
    }
    finish(rdram, ctx, value, chosen, 6, next);
}
// Evaluates its operand for the cost alone: the result in the slot below is dropped and the
// statement itself yields 0.
void statement_handler(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = a(ctx, 0), node = a(ctx, 1), value = a(ctx, 2);
    const std::uint32_t next = operand(rdram, ctx, actor, node + 8, value - 16);
    finish(rdram, ctx, value, 0, 20, next);
}

// The index is passed by reference and moves past the node and all its operands, as v0 does for
// the handlers.
std::uint32_t host_eval(const std::vector<HostNode>& nodes, std::size_t& i) {
    const HostNode& n = nodes[i++];
    ++g_evaluated;
    switch (n.type) {
    case constant: return n.parameter;
    case add: {
        // Kept as a separate statement because C++ does not fix the order in which the operands of
        // + are evaluated, and both calls advance i.
        const std::uint32_t left = host_eval(nodes, i);
        return left + host_eval(nodes, i);
    }
    case choose: {
        const bool first = host_eval(nodes, i) != 0;
        // Passes over one subtree: the node itself and all following nodes that lie deeper.
        // Skipping the inner add at depth 3 also passes 3 and 4 at depth 4, and stops at the 7 at
        // depth 3.
        auto skip = [&] {
            const std::uint8_t d = nodes[i].depth;
            ++i;
            while (nodes[i].type != end && nodes[i].depth > d) ++i;
        };
        if (!first) skip();
        const std::uint32_t chosen = host_eval(nodes, i);
        if (first) skip();
        return chosen;
    }
    case statement: host_eval(nodes, i); return 0;
    default: return 0;
    }
}

struct Interpreter {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    std::vector<HostNode> nodes = make_script();

    Interpreter() {
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        // Four listed functions without bodies stand for the handlers.
        const GameFunction handlers[] = {constant_handler, add_handler, choose_handler, statement_handler};
        const auto all = quarn::game_code::function_addresses();
        // The scan runs down from the end of the list, and next carries over between types, so
        // each handler gets an address of its own. It relies on the list holding at least four
        // placeholders.
        std::size_t next = all.size();
        for (std::uint32_t type = constant; type <= statement; ++type) {
            while (!quarn::game_code::is_placeholder(all[--next])) {
            }
            // Two steps link a node type to its handler: the function map ties the address to the
            // host function, and the table in RDRAM ties the type to the address.
            ov::add_loaded_function(all[next], handlers[type - 1]);
            quarn::store_u32(rdram, handler_table + 4 * type, all[next]);
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::uint32_t at = script_base + 8 * static_cast<std::uint32_t>(i);
            quarn::store_u32(rdram, at, nodes[i].parameter);
            quarn::store_u16(rdram, at + 4, 0);
            quarn::store_u8(rdram, at + 6, nodes[i].depth);
            quarn::store_u8(rdram, at + 7, nodes[i].type);
        }
    }
    // The function map is global and would otherwise keep the handlers after this object is gone.
    ~Interpreter() { quarn::overlays::reset_function_map(); }
};

void BM_ScriptDispatcher(benchmark::State& state) {
    Interpreter interpreter;
    CpuContext ctx{};
    quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
    g_evaluated = 0;
    for (auto _ : state) {
        // Each pass evaluates one whole statement, and the returned address is the next one. The
        // value starts 0x100 bytes into its area to leave 16 slots for nested operands below it.
        for (std::uint32_t node = script_base; quarn::load_u8(interpreter.rdram, node + 7) != end;) {
            node = operand(interpreter.rdram, &ctx, 0, node, value_area + 0x100);
        }
        benchmark::ClobberMemory();
    }
    // The inverted rate is elapsed time divided by the count, so it covers evaluated nodes only
    // and not the skipped ones.
    state.counters["time_per_node"] =
        benchmark::Counter(static_cast<double>(g_evaluated), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptDispatcher)->Unit(benchmark::kMicrosecond);

void BM_HostSwitch(benchmark::State& state) {
    const std::vector<HostNode> nodes = make_script();
    g_evaluated = 0;
    std::uint32_t sum = 0;
    for (auto _ : state) {
        // The loop has no increment of its own, as host_eval moves i to the next statement.
        for (std::size_t i = 0; nodes[i].type != end;) sum += host_eval(nodes, i);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["time_per_node"] =
        benchmark::Counter(static_cast<double>(g_evaluated), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostSwitch)->Unit(benchmark::kMicrosecond);

} // namespace
