#pragma once
// Script node runs for the tests of script functions: nodes written at a fixed address with their
// parameter, cached-length halfword, depth and type, and operand nodes that carry the value a fake
// node evaluator hands back for them. The evaluator takes the slot of the interpreter's node
// evaluator (func_80045440) and answers each operand from the builder's side table.

#include "harness/fakes.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace harness {

// A ScriptValue as the evaluator writes it: three value words and the type word.
struct OperandValue {
    std::uint32_t words[3] = {0, 0, 0};
    std::uint32_t type = 0;

    static OperandValue integer(std::int32_t i);
    static OperandValue real(float f);
    static OperandValue vector(float x, float y, float z);
};

class ScriptNodes {
public:
    static constexpr std::uint32_t node_size = 8;
    static constexpr std::uint8_t operand_type = 2, delimiter_type = 4, end_type = 8;

    ScriptNodes(std::uint8_t* rdram, std::uint32_t start);

    // Appends one node; returns its address.
    std::uint32_t node(std::uint8_t type, std::uint32_t parameter, std::uint8_t depth = 0);
    // The calling node of a script function (its parameter is the function number) and its first
    // operand's address, which is the a1 the function is called with.
    std::uint32_t call(std::int32_t number, std::uint8_t depth = 0);
    // An operand of `span` nodes (the first at `depth`, the rest one deeper, as a subtree); the
    // evaluator answers `v` for it and goes on after the subtree.
    std::uint32_t operand(const OperandValue& v, std::uint8_t depth = 1, std::uint32_t span = 1);
    std::uint32_t integer(std::int32_t i, std::uint8_t depth = 1) { return operand(OperandValue::integer(i), depth); }
    std::uint32_t real(float f, std::uint8_t depth = 1) { return operand(OperandValue::real(f), depth); }
    std::uint32_t vector(float x, float y, float z, std::uint8_t depth = 1) {
        return operand(OperandValue::vector(x, y, z), depth);
    }
    // Block delimiters: '.' opens a block and '/' closes it.
    std::uint32_t open(std::uint8_t depth = 0) { return node(delimiter_type, '.', depth); }
    std::uint32_t close(std::uint8_t depth = 0) { return node(delimiter_type, '/', depth); }
    std::uint32_t end() { return node(end_type, 0, 0); }

    std::uint32_t start() const { return start_; }
    std::uint32_t next() const { return next_; } // where the next node goes
    std::uint32_t at(int i) const { return start_ + node_size * static_cast<std::uint32_t>(i); }

    // The value and extent of the operand that starts at `node`, or nullptr.
    struct Operand {
        OperandValue value;
        std::uint32_t span;
    };
    const Operand* operand_at(std::uint32_t node) const;
    // Answers `v` for the operand at `node` when it is evaluated for `actor` (a per-actor key).
    void set_value_for(std::uint32_t node, std::uint32_t actor, const OperandValue& v);
    const OperandValue* value_for(std::uint32_t node, std::uint32_t actor) const;

private:
    std::uint8_t* rdram_;
    std::uint32_t start_, next_;
    std::map<std::uint32_t, Operand> operands_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, OperandValue> per_actor_;
};

// The node evaluator over a ScriptNodes side table: a0 the actor, a1 the node, a2 the value to
// fill; v0 = the node after the operand. A node that is not an operand gives type 0 and the next
// node. Every evaluation is logged as (actor, node).
class FakeEvaluator {
public:
    explicit FakeEvaluator(const ScriptNodes& nodes);

    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& evaluations() const { return evaluations_; }
    std::size_t count() const { return evaluations_.size(); }

private:
    const ScriptNodes& nodes_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> evaluations_;
    FakeFunction fake_;
};

} // namespace harness
