// Sound actions: the audio setting word, a music-group value into the engine's table, the level of
// an actor's sounds or of every owner in a sound group, pausing and resuming every voice, and
// stopping a group.

#include "query_calls.h"
#include "quarniled/globals.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using quarn::load_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t every_owner = 0xFFFFFFFFu, new_group_level = 127, unserved_operand_action = 40;

} // namespace

void func_8005DF8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    call_game(rdram, ctx, func_800AE404, c.word_operand(0) & 0xFF);
    c.finish();
}

// 229 records the first group's value in the engine table; 230 nothing; others script error 40.
void func_8005E068_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    c.operand(0);
    if (c.n == 229) {
        const std::uint32_t group = call_game(rdram, ctx, func_800AC0C0, load_u32(rdram, silent_group_b));
        call_game(rdram, ctx, func_80029FF4, group, 0);
    } else if (c.n != 230) {
        call_game(rdram, ctx, func_80045920, unserved_operand_action, 0);
    }
    c.finish();
}

// 258 to 260, operand level: the acting actor's level in the second group, or every owner's in
// the first or second group.
void func_8005F7F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    std::uint32_t owner = every_owner, group = 0;
    switch (c.n) {
    case 258: owner = c.action_target(), group = actor_sounds; break;
    case 259: group = silent_group_b; break;
    case 260: group = actor_sounds; break;
    default: unserved(rdram, ctx); return c.finish();
    }
    const std::uint32_t level = c.word_operand(0);
    call_game(rdram, ctx, func_800AE488, owner, load_u32(rdram, group), level);
    c.finish();
}

// 261 pauses every voice, 262 resumes them, 263 stops the group whose index the game keeps.
void func_8005F90C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 1);
    switch (function_number(rdram, first)) {
    case 261: call_game(rdram, ctx, func_800AE394); break;
    case 262: call_game(rdram, ctx, func_800AE3CC); break;
    // The stopped group keeps the level of a new group.
    case 263: call_game(rdram, ctx, func_800ADC08, load_u32(rdram, silent_group_a), new_group_level); break;
    default: break;
    }
    set_result(ctx, first);
}
