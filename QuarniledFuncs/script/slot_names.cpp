// The save and load screens' functions over the names of the three save slots: the head and the
// tail of a name, a character of a text past its control sequences, whether a slot has a name,
// and the slot chosen on the controller-pak screen.
//
// The names come from save files on the controller pak, which a user can edit: every copy out of
// a name is bounded by its 10-byte entry and terminated. Slots are numbered 1 to 3, the layout the
// save services keep (the names from 0x800EA36C, the slot in play right after the third); other
// slot numbers change nothing.

#include "function_calls.h"
#include "quarniled/globals.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t name_size = 10; // slot s at + 10 s, s = 1..3
constexpr std::uint32_t text_buffer = 0x800E4DA8u;
constexpr std::uint32_t reference_tail = 0x800CB5CCu, replacement = 0x800CB5D4u;

bool valid_slot(std::int32_t s) { return s >= 1 && s <= 3; }
std::uint32_t name_of(std::int32_t s) { return save_slot_names + name_size * static_cast<std::uint32_t>(s); }

void bounded_copy(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t to, std::uint32_t from, std::uint32_t count) {
    call_game(rdram, ctx, func_800033B8, to, from, count);
}

// Where the printable part of a text starts: past control sequences, each from '/' to ':'.
std::uint32_t printable_start(const std::uint8_t* rdram, std::uint32_t t) {
    if (load_u8(rdram, t) != '/') return 0;
    std::uint32_t j = 1;
    for (;;) {
        while (load_u8(rdram, t + j) != ':') {
            if (load_u8(rdram, t + j) == 0) return j; // an unclosed sequence: nothing printable
            ++j;
        }
        if (load_u8(rdram, t + j + 1) != '/') return j + 1;
        j += 2;
    }
}

} // namespace

// 135: the operand's value; 136: the first three characters of a slot's name; 137: its tail;
// 138: a character of a text by index (0 when out of range).
void func_800509CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), second = arg(ctx, 1), v = arg(ctx, 2);
    const std::int32_t n = function_number(rdram, second);
    if (n < 135 || n > 138) return set_result(ctx, second);
    if (n == 135) return set_result(ctx, evaluate(rdram, ctx, actor, second, v));
    if (n == 138) {
        std::uint32_t next = evaluate(rdram, ctx, actor, second, v);
        const std::uint32_t t = call_game(rdram, ctx, func_800470A0, v);
        next = evaluate(rdram, ctx, actor, next, v);
        const std::uint32_t i = load_u32(rdram, v + value::word) & 0xFFFFu;
        const auto p = static_cast<std::int16_t>(printable_start(rdram, t) + i);
        const auto length = static_cast<std::int16_t>(call_game(rdram, ctx, func_8000C068, t));
        const std::int32_t c =
            p < 0 || p >= length ? 0 : static_cast<std::int8_t>(load_u8(rdram, t + static_cast<std::uint32_t>(p)));
        store_int(rdram, v, c);
        return set_result(ctx, next);
    }

    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t local = frame.at(0x18);
    const std::uint32_t next = evaluate(rdram, ctx, actor, second, local);
    const std::int32_t s = as_int(rdram, local);
    if (!valid_slot(s)) return set_result(ctx, next);
    const std::uint32_t name = name_of(s);
    if (n == 136) {
        bounded_copy(rdram, ctx, text_buffer, name, 3);
        store_u8(rdram, text_buffer + 3, 0);
    } else {
        // At most the five characters from the name's fifth on, so the copy stays in its entry.
        bounded_copy(rdram, ctx, text_buffer, name + 4, 5);
        if (call_game(rdram, ctx, func_80016CA0, text_buffer, reference_tail) != 0) {
            bounded_copy(rdram, ctx, text_buffer, name + 5, 4);
            store_u8(rdram, text_buffer + 4, 0);
        } else {
            for (std::uint32_t k = 0; k < 4; ++k) store_u8(rdram, text_buffer + k, load_u8(rdram, replacement + k));
        }
        store_u8(rdram, text_buffer + 5, 0);
    }
    store_result(rdram, v, text_buffer, type::text);
    set_result(ctx, next);
}

// Whether the slot named by the operand (1 to 3) has a name.
void func_800525B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), second = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t next = evaluate(rdram, ctx, actor, second, v);
    const auto s = static_cast<std::int16_t>(load_u32(rdram, v + value::word));
    const bool named = valid_slot(s) && call_game(rdram, ctx, func_80040BF0, static_cast<std::uint32_t>(s)) != 0;
    store_int(rdram, v, named ? 1 : 0);
    set_result(ctx, next);
}

// The slot chosen on the controller-pak screen; the operand is evaluated and not used.
void func_80052688_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), second = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t next = evaluate(rdram, ctx, actor, second, v);
    store_int(rdram, v, static_cast<std::int32_t>(call_game(rdram, ctx, func_8003E048)));
    set_result(ctx, next);
}
