#pragma once
// A test of the table-called script functions: integer, float and list-end nodes served by the
// real constant handlers, a result value and a local scratch area.

#include "script_test.h"

#include <bit>
#include <cstdint>

namespace script_test {

inline constexpr std::uint8_t int_node = 2, float_node = 3, end_node = 8;

inline Node integer(std::int32_t i, std::uint8_t depth = 1) { return {static_cast<std::uint32_t>(i), depth, int_node}; }
inline Node real(float f, std::uint8_t depth = 1) { return {std::bit_cast<std::uint32_t>(f), depth, float_node}; }
// The calling node: its parameter is the function number.
inline Node calling(std::int32_t n) { return {static_cast<std::uint32_t>(n), 0, 0}; }
inline Node end() { return {0, 0, end_node}; }

class FunctionCallTest : public ScriptTest {
protected:
    static constexpr std::uint32_t caller = 0x80310000u, first = caller + 8, value = 0x80342000u;
    static constexpr std::uint32_t handler_table = 0x800C7238u;

    FunctionCallTest() {
        quarn::store_u32(rdram, handler_table + 4 * int_node, 0x80044BE8u);
        quarn::store_u32(rdram, handler_table + 4 * float_node, 0x80044C78u);
    }

    // Lays out the calling node and its operands and calls `f` on them; v0 = the next node.
    std::uint32_t run(GameFunction f, std::initializer_list<Node> nodes) {
        script(caller, nodes);
        return call(f, {.a0 = actor, .a1 = first, .a2 = value}).v0_u32();
    }
    float result_float() const { return quarn::load_f32(rdram, value); }
    std::int32_t result_int() const { return static_cast<std::int32_t>(word(value)); }
    std::uint32_t result_type() const { return word(value + 12); }
    std::uint32_t node_at(int i) const { return caller + 8 * static_cast<std::uint32_t>(i); }
};

} // namespace script_test
