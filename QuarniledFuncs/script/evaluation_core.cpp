// The core of the script interpreter: the node dispatcher through the handler table in the game's
// data, statement sequences with their flags and the pending-flags filter, the entries pass and the
// main-sequence step of a behaviour, the action and latent (multi-frame) statements, the node
// walkers, the target-actor override and the interpreter's error reports.

#include "interpreter.h"

#include "quarn/overlays.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::SceneNode;
using namespace quarniled::script;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t script_threshold = 66;

// Evaluation through the runtime's lookup: a table word that names no function ends the program
// there, never falls back.
std::uint32_t call_by_address(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t function, std::uint32_t a0,
                              std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
    return call_game(rdram, ctx, get_function(function), a0, a1, a2);
}

std::uint32_t runner_now(const std::uint8_t* rdram) { return load_u32(rdram, current_runner); }
std::uint32_t level_now(const std::uint8_t* rdram) { return load_u8(rdram, current_level); }

// The node a level starts at: the work block's resume node while a latent statement of this level
// is active (the saved pending bytes come back with it), else `otherwise`.
std::uint32_t start_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r, std::uint32_t level,
                         std::uint32_t otherwise) {
    if (call_game(rdram, ctx, func_80060F20, r, level) == 0) return call_game(rdram, ctx, func_80061104, r);
    return otherwise;
}

// Runs a statement sequence into a local value of its own frame and returns its flags.
std::uint32_t run_sequence(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t first,
                           std::uint32_t* next) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t local = frame.at(0x18);
    *next = call_game(rdram, ctx, func_80045528, actor, first, local);
    return load_u32(rdram, local + value::word) & 0xFF;
}

} // namespace

// Evaluates node a1 for actor a0 into value a2: the handler of the node's type; v0 = the node at
// which evaluation goes on.
void func_80045440_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t handler = load_u32(rdram, handler_table + 4 * node_type(rdram, n));
    call_by_address(rdram, ctx, handler, actor, n, v);
}

// v0 = 1 when the depth of node a0 equals the low byte of a1.
void func_80045470_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, node_depth(rdram, arg(ctx, 0)) == (arg(ctx, 1) & 0xFF) ? 1 : 0);
}

// The pending-flags filter: a0 = the statement's value, a1 = the next node, a2 = the statement's
// depth; v0 = the flags to act on. Posted flags pass one statement unchanged and ride on the next.
void func_80045484_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0), next = arg(ctx, 1), depth = arg(ctx, 2) & 0xFF;
    std::uint32_t flags = load_u32(rdram, v + value::word);
    const std::uint8_t pending = load_u8(rdram, pending_flags);
    if (pending & nothing_pending) return set_result(ctx, flags & 0xFF);
    if (load_u8(rdram, pass_once) != 0) {
        store_u8(rdram, pass_once, 0);
        return set_result(ctx, flags & 0xFF);
    }
    if (!((flags & flag_release) && node_depth(rdram, next) == depth)) flags = (flags & 0x1C) | pending;
    store_u8(rdram, pending_flags, nothing_pending);
    store_u8(rdram, pass_once, 1);
    set_result(ctx, flags & 0xFF);
}

// Runs the statements from node a1 for actor a0 until one ends the sequence; value a2 gets the
// flags, v0 = the node after the last statement run.
void func_80045528_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t n = arg(ctx, 1), next = 0, flags = 0;
    for (;;) {
        const std::uint32_t depth = node_depth(rdram, n);
        next = call_game(rdram, ctx, func_80045440, actor, n, v);
        flags = call_game(rdram, ctx, func_80045484, v, next, depth) & 0xFF;
        if (flags & (flag_restart | flag_next)) break;
        const std::uint32_t r = runner_now(rdram);
        if (flags & flag_release) call_game(rdram, ctx, func_8006101C, r);
        if (flags & flag_stop) {
            call_game(rdram, ctx, func_8006104C, r, level_now(rdram));
            break;
        }
        if (node_type(rdram, next) == node::end_type) {
            flags = flag_next;
            break;
        }
        if (flags & flag_break) break;
        if (load_u8(rdram, in_main_sequence) != 0) store_u32(rdram, r + runner::current_node, next);
        n = next;
    }
    store_statement(rdram, v, flags);
    set_result(ctx, next);
}

// The entries pass of runner a1 for actor a0: v0 = 1 when an entry stopped the run.
void func_8004562C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), r = arg(ctx, 1);
    store_u32(rdram, current_runner, r);
    store_u8(rdram, in_main_sequence, 0);
    std::uint32_t record = load_u32(rdram, r + runner::behaviour);
    std::uint32_t count = load_u8(rdram, record + behaviour::entry_count);
    for (std::uint32_t i = 0; i < count;) {
        const std::uint32_t level = i + 1;
        store_u8(rdram, current_level, static_cast<std::uint8_t>(level));
        const std::uint32_t entry = load_u32(rdram, load_u32(rdram, record + behaviour::entries) + 4 * i);
        std::uint32_t next = 0;
        const std::uint32_t flags = run_sequence(rdram, ctx, actor, start_node(rdram, ctx, r, level, entry), &next);
        if (flags & flag_stop) return set_result(ctx, 1);
        if (flags & flag_restart) {
            store_u8(rdram, latent_flag, 0);
            record = load_u32(rdram, r + runner::behaviour);
            count = load_u8(rdram, record + behaviour::entry_count);
            i = 0;
            continue;
        }
        if (!(flags & flag_next)) break;
        ++i;
    }
    set_result(ctx, 0);
}

// The main-sequence step of runner a1 for actor a0: v0 = the sequence's flags (0x10 without a main
// sequence). A sequence at its end node starts again at its first node.
void func_8004574C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), r = arg(ctx, 1);
    store_u32(rdram, current_runner, r);
    store_u8(rdram, in_main_sequence, 1);
    const std::uint32_t current = load_u32(rdram, r + runner::current_node);
    if (current == 0) return set_result(ctx, flag_next);
    store_u8(rdram, current_level, 0);
    std::uint32_t start = start_node(rdram, ctx, r, 0, current);
    if (node_type(rdram, start) == node::end_type) {
        const std::uint32_t record = load_u32(rdram, r + runner::behaviour);
        start = load_u32(rdram, load_u32(rdram, record + behaviour::main_script));
    }
    std::uint32_t next = 0;
    const std::uint32_t flags = run_sequence(rdram, ctx, actor, start, &next);
    if (!(flags & (flag_break | flag_restart))) store_u32(rdram, r + runner::current_node, next);
    set_result(ctx, flags);
}

// Settles a latent statement of the main sequence of runner a0 after the entries ended the run:
// the sequence goes back to that statement and its block stops.
void func_80045814_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (call_game(rdram, ctx, func_80060F20, r, 0) != 0) return;
    store_u32(rdram, r + runner::current_node, call_game(rdram, ctx, func_80061104, r));
    call_game(rdram, ctx, func_80061094, r);
}

// One behaviour run of runner a1 for actor a0: entries, then the main sequence unless an entry
// stopped or a latent statement ran; repeated while a pass asks for a restart without a stop.
// v0 = 1 when a latent statement was started or polled in any pass.
void func_8004585C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), r = arg(ctx, 1);
    std::uint32_t latent = 0, pass = 0;
    do {
        store_u8(rdram, latent_flag, 0);
        const std::uint32_t stopped = call_game(rdram, ctx, func_8004562C, actor, r);
        if (stopped == 1) {
            call_game(rdram, ctx, func_80045814, r);
            pass = 1;
        } else if (load_u8(rdram, latent_flag) != 0) {
            call_game(rdram, ctx, func_80045814, r);
            pass = 0;
        } else {
            pass = call_game(rdram, ctx, func_8004574C, actor, r);
        }
        latent |= load_u8(rdram, latent_flag);
    } while ((pass & (flag_stop | flag_restart)) == flag_restart);
    set_result(ctx, latent);
}

namespace {
// Runs one runner of the actor's ScriptMind (ActorData +0x0C, its word +0x00), marking which.
void run_mind_runner(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t which, std::uint8_t first) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t script_record =
        load_u32(rdram, load_u32(rdram, actor + SceneNode::linked_data) + ActorData::script);
    const std::uint32_t mind = load_u32(rdram, script_record);
    store_u8(rdram, mind + 0x10, first);
    const std::uint32_t r = load_u32(rdram, mind + which);
    set_result(ctx, r != 0 ? call_game(rdram, ctx, func_8004585C, actor, r) : 0);
}
} // namespace

// Runs the first runner (+0x04) or the second (+0x08) of actor a0; v0 = the run's latent result.
void func_80043674_body(std::uint8_t* rdram, CpuContext* ctx) { run_mind_runner(rdram, ctx, 0x04, 1); }
void func_800436B8_body(std::uint8_t* rdram, CpuContext* ctx) { run_mind_runner(rdram, ctx, 0x08, 0); }

// ---- node walkers: each stops at the first node that meets its depth test or at an end node ----

namespace {
template <typename Stop>
std::uint32_t walk(const std::uint8_t* rdram, std::uint32_t n, Stop stop) {
    while (node_type(rdram, n) != node::end_type && !stop(node_depth(rdram, n))) n += node::size;
    return n;
}
} // namespace

// v0 = the end of the block that encloses node a0: the first later node shallower than it.
void func_80045150_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint8_t depth = node_depth(rdram, n);
    set_result(ctx, walk(rdram, n + node::size, [depth](std::uint8_t d) { return d < depth; }));
}

// v0 = the end of the body that node a0 belongs to, measured from the node before it (a0 must not
// be the first node of a script): a0 itself when it is not deeper than that node.
void func_8004519C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint8_t parent = node_depth(rdram, n - node::size);
    if (parent >= node_depth(rdram, n)) return set_result(ctx, n);
    set_result(ctx, walk(rdram, n, [parent](std::uint8_t d) { return d <= parent; }));
}

// v0 = the next sibling of node a0: the first later node not deeper than it.
void func_800451E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint8_t depth = node_depth(rdram, n);
    set_result(ctx, walk(rdram, n + node::size, [depth](std::uint8_t d) { return d <= depth; }));
}

// ---- statements ----

// The action statement: node a1's parameter indexes the action table; the action reports its flags
// through the action status (never 0x04). Value a2 gets them; v0 = the action's next node.
void func_800450D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t action = call_game(rdram, ctx, func_8004C9B4, load_u32(rdram, n + node::parameter));
    call_game(rdram, ctx, func_800450BC, 0);
    const std::uint32_t next = call_by_address(rdram, ctx, action, actor, n + node::size);
    store_statement(rdram, v, load_u8(rdram, action_status) & ~flag_release);
    set_result(ctx, next);
}

// The latent statement: node a1's parameter indexes the latent table. A statement already running
// at this level is polled and skips its body; otherwise it starts on the runner's work block.
void func_800452E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t index = load_u32(rdram, n + node::parameter);
    const std::uint32_t key = load_u8(rdram, call_depth) != 0 ? load_u32(rdram, call_node) : n;
    const std::uint32_t r = runner_now(rdram), level = level_now(rdram);

    if (call_game(rdram, ctx, func_80060F50, r, level, key) == 0) {
        const std::uint16_t known = load_u16(rdram, n + node::skip_count);
        const std::uint32_t end =
            known != 0 ? n + node::size * known : call_game(rdram, ctx, func_8004519C, n + node::size);
        store_u16(rdram, n + node::skip_count, static_cast<std::uint16_t>((end - n) / node::size));
        const std::uint32_t polled = call_game(rdram, ctx, func_80045230, actor, index);
        store_statement(rdram, v, polled);
        store_u8(rdram, latent_flag, 1);
        return set_result(ctx, end);
    }

    call_game(rdram, ctx, func_8006104C, r, level);
    if (call_game(rdram, ctx, func_80060F8C, r) == 1) {
        script_error(rdram, ctx, latent_without_block);
        store_statement(rdram, v, 0);
        return set_result(ctx, 0);
    }
    call_game(rdram, ctx, func_80060FF0, r, level, n);
    store_u8(rdram, latent_flag, 1);
    call_game(rdram, ctx, func_80045264, actor, n + node::size, index, v);
}

// Polls latent entry a1 for actor a0; v0 = the polled byte.
void func_80045230_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), index = arg(ctx, 1);
    const std::uint32_t poll = call_game(rdram, ctx, func_8004C8E8, index);
    set_result(ctx, call_by_address(rdram, ctx, poll, actor) & 0xFF);
}

// Starts latent entry a2 for actor a0 with the node a1 after the statement, then polls it into
// value a3; v0 = what the start function returned.
void func_80045264_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), next = arg(ctx, 1), index = arg(ctx, 2), v = arg(ctx, 3);
    const std::uint32_t start = call_game(rdram, ctx, func_8004C8D4, index);
    const std::uint32_t resumed_at = call_by_address(rdram, ctx, start, actor, next);
    const std::uint32_t polled = call_game(rdram, ctx, func_80045230, actor, index);
    store_statement(rdram, v, polled);
    set_result(ctx, resumed_at);
}

// The action status: set from a0's low byte; v0 = it.
void func_800450BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, action_status, static_cast<std::uint8_t>(arg(ctx, 0)));
}
void func_800450C8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, load_u8(rdram, action_status)); }

// ---- the target-actor override ----

// a0 = current actor, a1 = target: the next consuming statement acts on the target; naming the
// current actor clears the override.
void func_800562FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), target = arg(ctx, 1);
    store_u32(rdram, target_override, target == actor ? 0 : target);
}

// a0 = consume byte, a1 = default actor, a2 = address of the result word. A consuming call takes a
// pending override and clears it; a call that does not consume leaves it pending and acts on the
// default actor, so the word always names an actor.
void func_80056320_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t consume = arg(ctx, 0) & 0xFF, actor = arg(ctx, 1), out = arg(ctx, 2);
    const std::uint32_t pending = load_u32(rdram, target_override);
    if (pending != 0 && consume != 0) {
        store_u32(rdram, out, pending);
        store_u32(rdram, target_override, 0);
        return;
    }
    store_u32(rdram, out, actor);
}

// ---- errors ----

// Script error a0 (16 bits) with extra word a1: every script error stops the game.
void func_80045920_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t code = arg(ctx, 0) & 0xFFFF, extra = arg(ctx, 1);
    report_fatal(rdram, ctx, script_threshold, load_u8(rdram, module_byte), code, extra);
}

// Turns an allocation failure that the memory manager recorded under key 0 into script error 12.
void func_80045964_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t code = call_game(rdram, ctx, func_800829BC, load_u8(rdram, memory_module), 0) & 0xFFFF;
    if (code == 0) return;
    quarniled::engine::clear_error(rdram, ctx, 0);
    script_error(rdram, ctx, allocation_failed);
}
