/*
 * Lays script nodes one after another in emulated memory and answers the game's evaluation of them
 * from tables kept on the host. ScriptNodes records each operand under the address of its node;
 * FakeEvaluator, standing at 0x80045440, looks the value up by that address and by the actor
 * asking, so operands and per-actor values must be set before the game code evaluates them.
 */
#include "harness/script_nodes.h"

#include "quarn/rdram.h"

#include <bit>

namespace harness {

namespace {
constexpr std::uint32_t integer_code = 6, float_code = 8, vector_code = 21;
}

OperandValue OperandValue::integer(std::int32_t i) { return {{static_cast<std::uint32_t>(i), 0, 0}, integer_code}; }
OperandValue OperandValue::real(float f) { return {{std::bit_cast<std::uint32_t>(f), 0, 0}, float_code}; }
OperandValue OperandValue::vector(float x, float y, float z) {
    return {{std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z)},
            vector_code};
}

ScriptNodes::ScriptNodes(std::uint8_t* rdram, std::uint32_t start) : rdram_(rdram), start_(start), next_(start) {}

std::uint32_t ScriptNodes::node(std::uint8_t type, std::uint32_t parameter, std::uint8_t depth) {
    const std::uint32_t at = next_;
    quarn::store_u32(rdram_, at, parameter);
    quarn::store_u16(rdram_, at + 4, 0);
    quarn::store_u8(rdram_, at + 6, depth);
    quarn::store_u8(rdram_, at + 7, type);
    next_ += node_size;
    return at;
}

std::uint32_t ScriptNodes::call(std::int32_t number, std::uint8_t depth) {
    node(0, static_cast<std::uint32_t>(number), depth);
    // This is the address just after the call's node, where its first operand will go, not that of
    // the node itself.
    return next_;
}

std::uint32_t ScriptNodes::operand(const OperandValue& v, std::uint8_t depth, std::uint32_t span) {
    const std::uint32_t at = node(operand_type, v.words[0], depth);
    // A span of 3 gives the operand's node and two filler nodes one level deeper. The fillers are
    // not recorded, so operand_at finds nothing for them.
    for (std::uint32_t i = 1; i < span; ++i) node(operand_type, 0, static_cast<std::uint8_t>(depth + 1));
    operands_[at] = {v, span == 0 ? 1 : span};
    return at;
}

const ScriptNodes::Operand* ScriptNodes::operand_at(std::uint32_t node) const {
    const auto it = operands_.find(node);
    return it == operands_.end() ? nullptr : &it->second;
}

void ScriptNodes::set_value_for(std::uint32_t node, std::uint32_t actor, const OperandValue& v) {
    per_actor_[{node, actor}] = v;
}

const OperandValue* ScriptNodes::value_for(std::uint32_t node, std::uint32_t actor) const {
    // A value set for this actor wins over the one the operand was built with.
    if (const auto it = per_actor_.find({node, actor}); it != per_actor_.end()) return &it->second;
    const Operand* o = operand_at(node);
    return o == nullptr ? nullptr : &o->value;
}

FakeEvaluator::FakeEvaluator(const ScriptNodes& nodes)
    : nodes_(nodes), fake_(0x80045440u, [this](std::uint8_t* rdram, CpuContext* ctx) {
          const auto actor = quarn::gpr_u32(ctx, reg::a0);
          const auto n = quarn::gpr_u32(ctx, reg::a1);
          const auto v = quarn::gpr_u32(ctx, reg::a2);
          evaluations_.emplace_back(actor, n);
          const OperandValue* value = nodes_.value_for(n, actor);
          const ScriptNodes::Operand* o = nodes_.operand_at(n);
          const OperandValue none{};
          const OperandValue& out = value != nullptr ? *value : none;
          for (int i = 0; i < 3; ++i) quarn::store_u32(rdram, v + 4 * static_cast<std::uint32_t>(i), out.words[i]);
          quarn::store_u32(rdram, v + 12, out.type);
          // The result is the address of the next node to read: a span of 3 skips three nodes, and
          // an unrecorded node counts as one.
          quarn::set_gpr_u32(ctx, reg::v0, n + ScriptNodes::node_size * (o == nullptr ? 1 : o->span));
      }) {}

} // namespace harness
