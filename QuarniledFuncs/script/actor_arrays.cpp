// Actor arrays: a count byte, a capacity byte and the entries (actor nodes) from +0x04. Append,
// membership, read and removal, the two filters, the refills from the engine's actor searches and
// the partial sort by a key that a script expression computes.
//
// The filters and the sort gather into temporary lists. The capacity byte allows 255 entries, so
// these lists are sized for 255 (host locals) rather than the 30 the game's stack frame held: a
// larger array is filtered and sorted whole instead of overflowing the frame.

#include "function_calls.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

#include <array>
#include <bit>

using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t count_byte = 0x00, capacity_byte = 0x01, entries = 0x04;
constexpr std::uint32_t last_index = 255;
constexpr std::uint32_t array_full = 14, bad_index = 16;
constexpr std::uint32_t search_results = 0x800F6184u;
constexpr std::uint32_t largest_bound = 0x800CBEC0u, smallest_bound = 0x800CBEC4u;

using Gathered = std::array<std::uint32_t, 255>;

std::uint32_t count_of(const std::uint8_t* rdram, std::uint32_t array) { return load_u8(rdram, array + count_byte); }
std::uint32_t entry_at(const std::uint8_t*, std::uint32_t array, std::uint32_t i) { return array + entries + 4 * i; }

void append(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t array, std::uint32_t word) {
    call_game(rdram, ctx, func_80061340, array, word);
}

// The word at index (255: the last), or 0 past the end.
std::uint32_t read_index(const std::uint8_t* rdram, std::uint32_t array, std::uint32_t index) {
    const std::uint32_t count = count_of(rdram, array);
    if (count == 0) return 0;
    if (index == last_index) return load_u32(rdram, entry_at(rdram, array, count - 1));
    return index < count ? load_u32(rdram, entry_at(rdram, array, index)) : 0;
}

// Empties the array and appends the gathered words in order.
std::uint32_t refill(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t array, const Gathered& kept, std::uint32_t n) {
    store_u8(rdram, array + count_byte, 0);
    for (std::uint32_t i = 0; i < n; ++i) append(rdram, ctx, array, kept[i]);
    return n;
}

// A word read through a record pointer chain that stops at a missing record.
std::uint32_t through(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t offset) {
    return record == 0 ? 0 : load_u32(rdram, record + offset);
}

// Empties the array, lets `search` fill the result table with at most capacity actors, appends them.
void search_refill(std::uint8_t* rdram, CpuContext* ctx, GameFunction search, bool with_sixth, std::uint32_t sixth) {
    const std::uint32_t array = arg(ctx, 0), record = arg(ctx, 1), b2 = arg(ctx, 2) & 0xFF, b3 = arg(ctx, 3) & 0xFF;
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t n_address = frame.at(0x20);
    store_u16(rdram, n_address, static_cast<std::uint16_t>(load_u8(rdram, array + capacity_byte)));
    store_u8(rdram, array + count_byte, 0);
    frame.set_stack_arg(4, n_address);
    if (with_sixth) frame.set_stack_arg(5, sixth);
    call_game(rdram, ctx, search, record, b2, b3, search_results);
    const std::uint32_t n = load_u16(rdram, n_address);
    for (std::uint32_t i = 0; i < n; ++i) append(rdram, ctx, array, load_u32(rdram, search_results + 4 * i));
}

} // namespace

void func_80061340_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), word = arg(ctx, 1);
    const std::uint32_t count = count_of(rdram, array);
    if (count >= load_u8(rdram, array + capacity_byte)) {
        call_game(rdram, ctx, func_80045920, array_full, 0);
        return;
    }
    store_u32(rdram, entry_at(rdram, array, count), word);
    store_u8(rdram, array + count_byte, static_cast<std::uint8_t>(count + 1));
}

void func_8006138C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), word = arg(ctx, 1);
    const std::uint32_t count = count_of(rdram, array);
    for (std::uint32_t i = 0; i < count; ++i)
        if (load_u32(rdram, entry_at(rdram, array, i)) == word) return set_result(ctx, 1);
    set_result(ctx, 0);
}

void func_800617B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, read_index(rdram, arg(ctx, 0), arg(ctx, 1) & 0xFF));
}

void func_800613EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0);
    std::uint32_t index = arg(ctx, 1) & 0xFF;
    if (index == last_index) index = (count_of(rdram, array) - 1) & 0xFF;
    if (index >= count_of(rdram, array)) {
        call_game(rdram, ctx, func_80045920, bad_index, 0);
        return;
    }
    for (std::uint32_t i = index + 1; i < count_of(rdram, array); ++i)
        store_u32(rdram, entry_at(rdram, array, i - 1), load_u32(rdram, entry_at(rdram, array, i)));
    store_u8(rdram, array + count_byte, static_cast<std::uint8_t>(count_of(rdram, array) - 1));
}

// Keeps the actors whose behaviour state key equals a1. An entry without an actor record or state
// record does not pass (it has no key to compare).
void func_800614A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), key = arg(ctx, 1);
    Gathered kept{};
    std::uint32_t n = 0;
    const std::uint32_t count = count_of(rdram, array);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t node = load_u32(rdram, entry_at(rdram, array, i));
        const std::uint32_t state =
            through(rdram, through(rdram, node, SceneNode::linked_data), ActorData::behaviour_state);
        if (state != 0 && load_u32(rdram, state + BehaviourStateRecord::model) == key) kept[n++] = node;
    }
    set_result(ctx, refill(rdram, ctx, array, kept, n));
}

// Keeps the actors with a script of model a1, walking until the first 0 entry.
void func_80061580_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), model = arg(ctx, 1);
    Gathered kept{};
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < 255; ++i) {
        const std::uint32_t node = read_index(rdram, array, i);
        if (node == 0) break;
        const std::uint32_t script = through(rdram, through(rdram, node, SceneNode::linked_data), ActorData::script);
        const std::uint32_t mind = through(rdram, script, 0x00);
        if (script != 0 && mind != 0 && load_u32(rdram, mind) == model) kept[n++] = node;
    }
    set_result(ctx, refill(rdram, ctx, array, kept, n));
}

void func_80061678_body(std::uint8_t* rdram, CpuContext* ctx) { search_refill(rdram, ctx, func_8002F094, false, 0); }

void func_80061714_body(std::uint8_t* rdram, CpuContext* ctx) {
    search_refill(rdram, ctx, func_8002DE80, true, quarniled::stack_arg(rdram, ctx, 4) & 0xFFFF);
}

// Selection sort of the best `limit` entries to the front, by a key evaluated per entry; the
// array is then cut to the limit. Ties keep the earlier entry.
void func_80061810_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), limit = arg(ctx, 1) & 0xFF, key_node = arg(ctx, 3);
    const bool largest_first = (arg(ctx, 2) & 0xFF) == 0;
    std::array<float, 255> keys{};
    std::uint32_t next = key_node;
    {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t v = frame.at(0x18);
        for (std::uint32_t i = 0; i < count_of(rdram, array); ++i) {
            next = evaluate(rdram, ctx, load_u32(rdram, entry_at(rdram, array, i)), key_node, v);
            keys[i] = as_float(rdram, v);
        }
    }
    const float bound = load_f32(rdram, largest_first ? largest_bound : smallest_bound);
    const std::uint32_t count = count_of(rdram, array);
    if (count >= 2 && limit != 0) {
        for (std::uint32_t p = 0; p < count - 1 && p < limit; ++p) {
            float best = bound;
            std::uint32_t at = p;
            for (std::uint32_t j = p; j < count; ++j) {
                if (largest_first ? keys[j] > best : keys[j] < best) {
                    best = keys[j];
                    at = j;
                }
            }
            const std::uint32_t a = entry_at(rdram, array, p), b = entry_at(rdram, array, at);
            const std::uint32_t held = load_u32(rdram, a);
            store_u32(rdram, a, load_u32(rdram, b));
            store_u32(rdram, b, held);
            keys[at] = keys[p];
        }
    }
    store_u8(rdram, array + count_byte, static_cast<std::uint8_t>(count < limit ? count : limit));
    set_result(ctx, next);
}
