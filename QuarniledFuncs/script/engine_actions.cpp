// Engine control actions: the engine table and its two bounds, re-applying the controller states,
// starting the attract sequence, and an action that only evaluates its operand.

#include "query_calls.h"
#include "quarniled/globals.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using quarn::load_u32;
using namespace quarniled::globals;

namespace {} // namespace

// Operands a, b, c (float words): the engine table filled with a, its bounds b and c.
void func_8005DE78_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t a = c.word_operand(0), b = c.word_operand(1), bound = c.word_operand(2);
    quarn::set_fpr_f32(ctx, 12, std::bit_cast<float>(a));
    quarn::set_fpr_f32(ctx, 14, std::bit_cast<float>(b));
    set_arg(ctx, 2, bound);
    func_8002B520(rdram, ctx);
    c.finish();
}

// 256: the controllers in states 3 and 4 off, those in state 1 on again.
void func_8005F6BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 1);
    if (function_number(rdram, first) == 256) {
        call_game(rdram, ctx, func_80085094);
        call_game(rdram, ctx, func_80085120);
    } else {
        unserved(rdram, ctx);
    }
    set_result(ctx, first);
}

// Four operands, evaluated only: the attract sequence starts.
void func_8005F998_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    for (int i = 0; i < 4; ++i) c.operand(0);
    call_game(rdram, ctx, func_80003414, leave_to_title_on_stop, current_level_name);
    call_game(rdram, ctx, func_8009FEFC);
    call_game(rdram, ctx, func_800408A0);
    c.finish();
}

void func_8005DF70_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    c.operand(0);
    c.finish();
}
