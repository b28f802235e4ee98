// Script variables used as arrays of numbered flags: a test of one flag and a count of the flags
// set in a range, on the current actor or on an actor named in front of the variable. Flag b is
// bit (b - 1) mod 32 of word (b - 1) / 32.

#include "function_calls.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

#include <bit>

using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;

namespace {

constexpr std::uint8_t actor_prefix_type = 2;

// Word `index` of the variable; false when the variable does not deliver it.
bool read_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t variable, std::uint32_t index, std::uint32_t record,
               std::uint32_t& word) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    if (call_game(rdram, ctx, func_800444F0, variable, index, record, out) != 1) return false;
    word = load_u32(rdram, out);
    return true;
}

// The bits first..last (inclusive) of a word that are set.
std::uint32_t set_bits(std::uint32_t word, std::uint32_t first, std::uint32_t last) {
    const std::uint32_t high = last == 31 ? 0xFFFFFFFFu : (2u << last) - 1;
    return static_cast<std::uint32_t>(std::popcount(word & high & ~((1u << first) - 1)));
}

} // namespace

// 144: whether flag b of a variable is set; 145: how many of the flags b to e are set.
void func_800522D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), second = arg(ctx, 1), v = arg(ctx, 2);
    const std::int32_t n = function_number(rdram, second);
    std::uint32_t target = actor, variable_node = second;
    if (node_type(rdram, second) == actor_prefix_type) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t local = frame.at(0x18);
        quarn::store_u32(rdram, local, actor);
        variable_node = call_game(rdram, ctx, func_80055650, actor, second + node::size, local);
        target = load_u32(rdram, local);
    }
    const std::uint32_t variable = load_u32(rdram, variable_node + node::parameter) & 0xFF;
    const std::uint32_t record =
        load_u32(rdram, load_u32(rdram, load_u32(rdram, target + SceneNode::linked_data) + ActorData::script));
    std::uint32_t next = evaluate(rdram, ctx, actor, variable_node + node::size, v);
    const std::uint32_t b = load_u32(rdram, v + value::word) - 1;
    std::uint32_t word = 0;
    if (n == 144) {
        const bool on = read_word(rdram, ctx, variable, b / 32, record, word) && ((word >> (b % 32)) & 1) != 0;
        store_int(rdram, v, on ? 1 : 0);
    } else if (n == 145) {
        next = evaluate(rdram, ctx, actor, next, v);
        const std::uint32_t e = load_u32(rdram, v + value::word) - 1;
        const std::uint32_t w1 = b / 32, w2 = e / 32;
        std::uint32_t count = 0;
        for (std::uint32_t i = w1; i <= w2; ++i) {
            if (!read_word(rdram, ctx, variable, i, record, word)) continue;
            count += set_bits(word, i == w1 ? b % 32 : 0, i == w2 ? e % 32 : 31);
        }
        store_int(rdram, v, static_cast<std::int32_t>(count));
    } else {
        unserved(rdram, ctx);
    }
    set_result(ctx, next);
}
