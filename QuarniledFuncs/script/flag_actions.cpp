// Flag and global value actions: one bit of a bit-array script variable, the flag words of a keyed
// list with group semantics, entries of the two ten-entry global tables, a gauge with a maximum,
// a global script byte, and the back-links of a list chain.

#include "actions.h"
#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// Passed to func_80045920 when the bit statement runs under a function number other than 217.
constexpr std::uint32_t unserved_index = 40;
constexpr std::uint32_t table_entries = 10;
constexpr std::uint32_t script_byte = 0x800C87A8u;
constexpr std::uint32_t key_offset = 0x0C, flags_offset = 0x10;

// Entry min(i, 9); a negative index lies before the table and writes nothing.
void table_entry(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t table) {
    const std::uint32_t current = arg(ctx, 0);
    const Operand index = operand(rdram, ctx, current, arg(ctx, 1));
    const Operand w = operand(rdram, ctx, current, index.next);
    // The index is read as signed, so 0xFFFFFFFF is -1 and skips the store, while 12 is cut to 9
    // and lands at byte offset 36. Both operands are evaluated before this test, so the script
    // moves past them even when nothing is written.
    const auto i = static_cast<std::int32_t>(index.w[0]);
    if (i >= 0)
        store_u32(rdram, table + 4 * std::min<std::uint32_t>(static_cast<std::uint32_t>(i), table_entries - 1), w.w[0]);
    set_result(ctx, w.next);
}

// Follows node to data to script and returns the script's first word. A zero data or script
// pointer ends the walk with 0, which the caller takes as nothing to write to.
std::uint32_t mind_of(const std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t data = data_of(rdram, node);
    const std::uint32_t script = data == 0 ? 0 : load_u32(rdram, data + ActorData::script);
    return script == 0 ? 0 : load_u32(rdram, script);
}

} // namespace

// 217: bit b (1-based) of variable x, on or off.
void func_8005DD28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    std::uint32_t owner = current, variable_node = a1;
    // A type-2 node names another owner for the variable. The call returns the variable's node and
    // leaves the owner in the stack slot, which has to be read before the frame goes out of scope.
    if (node_type(rdram, a1) == 2) {
        StackFrame frame(rdram, ctx, 0x20);
        variable_node = call_game(rdram, ctx, func_80055650, current, a1 + node::size, frame.at(0x18));
        owner = load_u32(rdram, frame.at(0x18));
    }
    const std::uint32_t variable = load_u32(rdram, variable_node + node::parameter) & 0xFF;
    // Both operands are evaluated for the current actor even when a prefix chose another owner;
    // the prefix only decides whose variable changes.
    const Operand b = operand(rdram, ctx, current, variable_node + node::size);
    const Operand on = operand(rdram, ctx, current, b.next);
    if (number != 217) {
        call_game(rdram, ctx, func_80045920, unserved_index, 0);
        return set_result(ctx, on.next);
    }
    // Each element holds 32 bits: b = 34 gives k = 33, so element 1 and mask 2. The element number
    // is cut to a byte, so b = 8193 comes back to element 0.
    const std::uint32_t k = b.w[0] - 1, element = (k >> 5) & 0xFF, bit = 1u << (k & 31);
    const std::uint32_t mind = mind_of(rdram, owner);
    if (mind != 0) {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t v = frame.at(0x18);
        // The whole word is read, changed and written back under the same variable, element and
        // mind, which keeps the other 31 bits. A read whose low byte is not 1 writes nothing.
        if ((call_game(rdram, ctx, func_800444F0, variable, element, mind, v) & 0xFF) == 1) {
            const std::uint32_t w = load_u32(rdram, v + value::word);
            calls::store_result(rdram, v, on.w[0] != 0 ? (w | bit) : (w & ~bit), calls::type::integer);
            call_game(rdram, ctx, func_800448C4, variable, element, mind, v);
        }
    }
    set_result(ctx, on.next);
}

// The flag words of a keyed list: modes 2 and 3 clear the whole group first, so the keyed
// element ends up the only one with the bits.
void func_8005F0C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0);
    const Operand list = operand(rdram, ctx, current, arg(ctx, 1));
    const Operand key = operand(rdram, ctx, current, list.next);
    const Operand mask = operand(rdram, ctx, current, key.next);
    const Operand mode_operand = operand(rdram, ctx, current, mask.next);
    // Set ahead of the early returns, so the script continues after the four operands even with a
    // bad list address or an unmatched key.
    set_result(ctx, mode_operand.next);
    const std::uint32_t mode = mode_operand.byte(), bits = mask.w[0];
    if (!word_address_ok(list.w[0])) return;
    std::uint32_t found = 0;
    // The list operand is the address of the word holding the first element, and each element's
    // first word links to the next.
    for (std::uint32_t e = load_u32(rdram, list.w[0]); word_address_ok(e) && word_address_ok(e + flags_offset);
         e = load_u32(rdram, e)) {
        // The first match wins, but the walk goes on because modes 2 and 3 must reach every
        // element. They clear the group even when no key matches.
        if (found == 0 && load_u32(rdram, e + key_offset) == key.w[0]) found = e;
        if (mode == 2) store_u32(rdram, e + flags_offset, load_u32(rdram, e + flags_offset) & ~bits);
        if (mode == 3) store_u32(rdram, e + flags_offset, 0);
    }
    if (found == 0) return;
    // Read after the walk, so mode 2 sees its bits already cleared: with bits 4, a keyed word of 6
    // drops to 2 and returns to 6, while the others just lose the 4.
    const std::uint32_t w = load_u32(rdram, found + flags_offset);
    switch (mode) {
    case 0:
    case 2: store_u32(rdram, found + flags_offset, w | bits); break;
    case 1:
    case 3: store_u32(rdram, found + flags_offset, bits); break;
    case 4: store_u32(rdram, found + flags_offset, w & ~bits); break;
    case 5: store_u32(rdram, found + flags_offset, 0); break;
    default: break;
    }
}

void func_8005E4A0_body(std::uint8_t* rdram, CpuContext* ctx) { table_entry(rdram, ctx, integer_table); }
// The operand's word is stored as it stands, with no integer to float conversion on the way.
void func_8005E50C_body(std::uint8_t* rdram, CpuContext* ctx) { table_entry(rdram, ctx, float_table); }

// 234 and 236 set the gauge, 235 its maximum, 237 add to it within 0..maximum.
void func_8005E804_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const Operand x = operand(rdram, ctx, arg(ctx, 0), a1);
    switch (number) {
    case 234:
    // Stored without a check against the maximum; only 237 clamps.
    case 236: store_u32(rdram, gauge, x.w[0]); break;
    case 235: store_u32(rdram, gauge_limit, x.w[0]); break;
    case 237: {
        float g = load_f32(rdram, gauge) + std::bit_cast<float>(x.w[0]);
        const float maximum = load_f32(rdram, gauge_limit);
        // With a maximum of 100, 90 plus 20 ends at 100, and 30 plus -50 ends at 0. The zero test
        // comes last, so a negative maximum still gives 0.
        if (g > maximum) g = maximum;
        if (g < 0.0f) g = 0.0f;
        store_f32(rdram, gauge, g);
        break;
    }
    default: break;
    }
    set_result(ctx, x.next);
}

void func_8005E170_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Operand v = operand(rdram, ctx, arg(ctx, 0), arg(ctx, 1));
    store_u8(rdram, script_byte, static_cast<std::uint8_t>(v.byte()));
    set_result(ctx, v.next);
}

void func_8005EB70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Operand chain = operand(rdram, ctx, arg(ctx, 0), arg(ctx, 1));
    call_game(rdram, ctx, func_8004650C, chain.w[0]);
    set_result(ctx, chain.next);
}
