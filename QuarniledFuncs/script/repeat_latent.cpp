// Repeat loops (the repeat action, the end of a pass, leaving enclosing loops and the block skipper
// they share) and latent actions (the argument binder by the action's signature, the locals in the
// running work block, and the state-switch and wait actions with their steps).
//
// Loop frames live in three global stacks. Their depth is bounded here: a repeat past the last
// frame is a script error instead of a write past the stacks, and leaving loops with none open,
// or by a negative count, leaves nothing.

#include "function_calls.h"

#include <bit>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;
using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t frame_nodes = 0x800E3E5Cu, frame_counts = 0x800E1298u, frame_bodies = 0x800F607Cu;
constexpr std::uint32_t max_loop_depth = 16;
constexpr std::uint32_t loop_stack_full = 14;

constexpr std::uint8_t delimiter_type = 4;
constexpr std::uint32_t open_block = '.', close_block = '/';
// The cached length is a halfword: a block no end is found within is cut there.
constexpr std::uint32_t longest_block = 0xFFFF;

constexpr std::uint32_t integer_mark = 0x800CBE30u, float_mark = 0x800CBE34u, vector_mark = 0x800CBE38u,
                        raw_mark = 0x800CBE3Cu;
constexpr std::uint32_t slot_size = 12, slot_count = 6;
constexpr std::uint32_t going_on = 1, finished = 4;

std::uint32_t frame(std::uint32_t stack, std::uint32_t k) { return stack + 4 * k; }

std::uint32_t skip_block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t start) {
    return call_game(rdram, ctx, func_80060644, start);
}

// The operand at `n` evaluated for `actor`; its first word and the node after it.
struct Evaluated {
    std::uint32_t word, type, w1, w2, next;
};
Evaluated operand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t n) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t v = frame.at(0x18);
    const std::uint32_t next = evaluate(rdram, ctx, actor, n, v);
    return {load_u32(rdram, v + value::word), load_u32(rdram, v + value::type), load_u32(rdram, v + 4),
            load_u32(rdram, v + 8), next};
}

// Local slot `slot` of the actor's running work block, or 0 when the actor has no running block
// (no actor record, no script, no runner) or the slot lies past the scratch area.
std::uint32_t slot_address(const std::uint8_t* rdram, std::uint32_t slot, std::uint32_t actor) {
    slot &= 0xFF;
    if (slot >= slot_count || actor == 0) return 0;
    const std::uint32_t data = load_u32(rdram, actor + SceneNode::linked_data);
    const std::uint32_t script = data == 0 ? 0 : load_u32(rdram, data + ActorData::script);
    const std::uint32_t mind = script == 0 ? 0 : load_u32(rdram, script);
    if (mind == 0) return 0;
    const std::uint32_t r = load_u32(rdram, mind + (load_u8(rdram, mind + 0x10) != 0 ? 0x04 : 0x08));
    const std::uint32_t block = r == 0 ? 0 : load_u32(rdram, r + runner::work_block);
    return block == 0 ? 0 : block + slot_size * slot;
}

std::uint32_t local_word(const std::uint8_t* rdram, std::uint32_t slot, std::uint32_t actor) {
    const std::uint32_t at = slot_address(rdram, slot, actor);
    return at == 0 ? 0 : load_u32(rdram, at);
}

void read_local(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, local_word(rdram, arg(ctx, 0), arg(ctx, 1))); }
void write_local(std::uint8_t* rdram, CpuContext* ctx) {
    if (const std::uint32_t at = slot_address(rdram, arg(ctx, 0), arg(ctx, 1)); at != 0)
        store_u32(rdram, at, arg(ctx, 2));
}

std::uint32_t bind(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t first) {
    return call_game(rdram, ctx, func_80060BB0, actor, first);
}

} // namespace

// The node after the block that starts at a0 ('.' opens, '/' closes), its length cached in the
// start node's halfword.
void func_80060644_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t start = arg(ctx, 0);
    if (const std::uint32_t cached = load_u16(rdram, start + node::skip_count); cached != 0)
        return set_result(ctx, start + node::size * cached);
    std::uint32_t x = start;
    std::int32_t depth = 0;
    for (std::uint32_t walked = 0; walked < longest_block; ++walked, x += node::size) {
        const std::uint8_t t = node_type(rdram, x);
        if (t == node::end_type) break;
        if (t != delimiter_type) continue;
        const std::uint32_t p = load_u32(rdram, x + node::parameter);
        if (p == open_block) {
            ++depth;
        } else if (p == close_block) {
            if (depth == 1 || depth - 1 < 0) {
                x += node::size;
                break;
            }
            --depth;
        }
    }
    store_u16(rdram, start + node::skip_count, static_cast<std::uint16_t>((x - start) / node::size));
    set_result(ctx, x);
}

// Repeat: the count (its word as it stands, not converted) opens a frame when it is not 0.
void func_800606DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::uint32_t d = load_u32(rdram, loop_depth);
    if (d >= max_loop_depth) {
        call_game(rdram, ctx, func_80045920, loop_stack_full, 0);
        return set_result(ctx, skip_block(rdram, ctx, a1 - node::size));
    }
    store_u32(rdram, frame(frame_nodes, d), a1 - node::size);
    const Evaluated count = operand(rdram, ctx, actor, a1);
    store_u32(rdram, frame(frame_counts, d), count.word);
    if (count.word == 0) return set_result(ctx, skip_block(rdram, ctx, a1 - node::size));
    store_u32(rdram, frame(frame_bodies, d), count.next);
    store_u32(rdram, loop_depth, d + 1);
    set_result(ctx, count.next);
}

// End of a pass: back to the body while passes remain, else the frame is closed.
void func_80060764_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a1 = arg(ctx, 1);
    const std::uint32_t d = load_u32(rdram, loop_depth);
    if (d == 0) return set_result(ctx, a1);
    const std::uint32_t k = (d > max_loop_depth ? max_loop_depth : d) - 1;
    const auto left = static_cast<std::int32_t>(load_u32(rdram, frame(frame_counts, k))) - 1;
    store_u32(rdram, frame(frame_counts, k), static_cast<std::uint32_t>(left));
    if (left > 0) return set_result(ctx, load_u32(rdram, frame(frame_bodies, k)));
    store_u32(rdram, loop_depth, d - 1);
    set_result(ctx, a1);
}

// Leaves n + 1 enclosing loops (n clamped to the open ones) and goes on after the outermost one's
// block. With no loop open it does nothing and goes on after its operand.
void func_800607C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Evaluated n_operand = operand(rdram, ctx, arg(ctx, 0), arg(ctx, 1));
    std::uint32_t d = load_u32(rdram, loop_depth);
    if (d == 0) return set_result(ctx, n_operand.next);
    if (d > max_loop_depth) d = max_loop_depth;
    auto n = static_cast<std::int32_t>(n_operand.word);
    const auto top = static_cast<std::int32_t>(d) - 1;
    if (top < n) n = top;
    if (n < 0) n = 0;
    const std::uint32_t k = d - static_cast<std::uint32_t>(n) - 1;
    const std::uint32_t r = skip_block(rdram, ctx, load_u32(rdram, frame(frame_nodes, k)));
    store_u32(rdram, loop_depth, k);
    set_result(ctx, r);
}

void func_80060830_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 1)); }

// Binds the arguments of the latent action numbered by the node before a1 into the actor's locals,
// one per signature character. Arguments past the six slots are evaluated and not stored.
void func_80060BB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    std::uint32_t n = arg(ctx, 1);
    const std::uint32_t sig = call_game(rdram, ctx, func_8004C8C0, function_number(rdram, n));
    const std::uint32_t length = call_game(rdram, ctx, func_8000C068, sig);
    for (std::uint32_t i = 0; i < length; ++i) {
        const Evaluated v = operand(rdram, ctx, actor, n);
        n = v.next;
        const std::uint32_t c = call_game(rdram, ctx, func_80016DE0, quarn::load_u8(rdram, sig + i)) & 0xFF;
        const bool real = v.type == type::real;
        if (c == load_u8(rdram, integer_mark)) {
            const std::uint32_t w = real ? static_cast<std::uint32_t>(quarniled::to_s32(
                                               std::bit_cast<float>(v.word), quarniled::FloatRounding::toward_zero))
                                         : v.word;
            call_game(rdram, ctx, func_80060D9C, i, actor, w);
        } else if (c == load_u8(rdram, float_mark)) {
            const float f = real ? std::bit_cast<float>(v.word) : static_cast<float>(static_cast<std::int32_t>(v.word));
            call_game(rdram, ctx, func_80060D50, i, actor, std::bit_cast<std::uint32_t>(f));
        } else if (c == load_u8(rdram, vector_mark)) {
            StackFrame frame(rdram, ctx, 0x20);
            const std::uint32_t words = frame.at(0x10);
            store_u32(rdram, words, v.word);
            store_u32(rdram, words + 4, v.w1);
            store_u32(rdram, words + 8, v.w2);
            call_game(rdram, ctx, func_80060EAC, i, actor, words);
        } else if (c == load_u8(rdram, raw_mark)) {
            call_game(rdram, ctx, func_80060E24, i, actor, v.word);
        }
    }
    set_result(ctx, n);
}

void func_80060E68_body(std::uint8_t* rdram, CpuContext* ctx) { read_local(rdram, ctx); }
void func_80060DE0_body(std::uint8_t* rdram, CpuContext* ctx) { read_local(rdram, ctx); }
void func_80060D9C_body(std::uint8_t* rdram, CpuContext* ctx) { write_local(rdram, ctx); }
void func_80060D50_body(std::uint8_t* rdram, CpuContext* ctx) { write_local(rdram, ctx); }
void func_80060E24_body(std::uint8_t* rdram, CpuContext* ctx) { write_local(rdram, ctx); }
void func_80060EAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t at = slot_address(rdram, arg(ctx, 0), arg(ctx, 1)), words = arg(ctx, 2);
    if (at == 0) return;
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, at + i, load_u32(rdram, words + i));
}

// Switch behaviour state: slot 0 the request, then slot 0 whether it was taken and slot 1 the state.
void func_80061FA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t next = bind(rdram, ctx, actor, arg(ctx, 1));
    const std::uint32_t s = local_word(rdram, 0, actor);
    const std::uint32_t data = load_u32(rdram, actor + SceneNode::linked_data);
    const std::uint32_t state = data == 0 ? 0 : load_u32(rdram, data + ActorData::behaviour_state);
    if (state != 0) store_u32(rdram, state + BehaviourStateRecord::request, 0);
    const std::uint32_t taken = call_game(rdram, ctx, func_80039480, actor, s, 0, 0) & 0xFF;
    call_game(rdram, ctx, func_80060D9C, 0, actor, taken);
    call_game(rdram, ctx, func_80060D9C, 1, actor, s);
    set_result(ctx, next);
}

void func_8006202C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    if (local_word(rdram, 0, actor) != 0 &&
        call_game(rdram, ctx, func_80039AA8, actor, local_word(rdram, 1, actor)) != 0)
        return set_result(ctx, call_game(rdram, ctx, func_80039F40, actor) != 0 ? finished : going_on);
    set_result(ctx, finished);
}

void func_800620A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_80039F40, arg(ctx, 0)) != 0 ? finished : going_on);
}
void func_800620D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_80039F6C, arg(ctx, 0)) != 0 ? finished : going_on);
}

// Wait: slot 0 the number of clock ticks, turned into the clock value to wait for.
void func_80062100_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t next = bind(rdram, ctx, actor, arg(ctx, 1));
    call_game(rdram, ctx, func_80060D9C, 0, actor, load_u32(rdram, game_clock) + local_word(rdram, 0, actor));
    set_result(ctx, next);
}

void func_80062158_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, game_clock) < local_word(rdram, 0, arg(ctx, 0)) ? going_on : finished);
}
