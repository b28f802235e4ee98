// Actor element banks: four banks of up to 16 collision elements per actor, each element on, off
// or following the default list of the actor's current behaviour state; element lookups, the
// default-list selection, the material search and the merge of a bank into a shared object.

#include "elements.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::actors;
using quarniled::elements::state_record;

namespace {

// These are the addresses of words that hold the object pointers, not the objects themselves;
// func_8002F364 has to run before the merges read them.
constexpr std::uint32_t shared_objects[2] = {0x800E5BD8u, 0x800EFEFCu};
constexpr std::uint32_t merge_limit = 10;
// Stands for a position past the end of a list. It is above the indexes being walked, so it
// neither matches one nor moves the list position on.
constexpr std::uint32_t no_index = 0xFFFF;

// The callers take 1 as on and 0 as following the default list; other values, such as the 3 given
// without a state record, count as off. The node comes before the index here, while element_word
// has them the other way round.
std::uint32_t state_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t bank, std::uint32_t n, std::uint32_t index) {
    return call_game(rdram, ctx, func_8002F488, bank, n, index);
}
std::uint32_t element_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t bank, std::uint32_t index,
                           std::uint32_t n) {
    return call_game(rdram, ctx, func_8002DDEC, bank, index, n);
}

// A default list: an ascending array of halfword indexes and their count.
struct DefaultList {
    std::uint32_t array = 0, count = 0;
    std::uint32_t at(const std::uint8_t* rdram, std::uint32_t i) const {
        return array != 0 && i < count ? half(rdram, array + 2 * i) : no_index;
    }
};
// A missing list becomes an empty one, so callers can loop over it or call at() without a test of
// their own.
DefaultList default_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t bank, std::uint32_t n) {
    const std::uint32_t list = call_game(rdram, ctx, func_8002DC74, bank, n);
    return list ? DefaultList{word(rdram, list), word(rdram, list + 4)} : DefaultList{};
}

} // namespace

namespace quarniled::elements {

// Returns element addresses in index order. Elements beyond the limit are dropped without a sign
// to the caller, and null table entries are left out without using up room.
std::vector<std::uint32_t> active_elements(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t bank, std::uint32_t n,
                                           std::size_t limit) {
    std::vector<std::uint32_t> out;
    if (state_record(rdram, n) == 0) return out;
    const DefaultList list = default_list(rdram, ctx, bank, n);
    const auto add = [&](std::uint32_t index) {
        const std::uint32_t e = element_word(rdram, ctx, bank, index, n);
        if (e != 0 && out.size() < limit) out.push_back(e);
    };
    // A nonzero answer means the bank has no individual states to consult, so the default list
    // alone decides.
    if (call_game(rdram, ctx, func_8002F4C0, bank, n) != 0) {
        for (std::uint32_t i = 0; i < list.count; ++i) add(list.at(rdram, i));
        return out;
    }
    // The list is read in step with the indexes, and never past its count.
    const std::uint32_t count = call_game(rdram, ctx, func_8002F4F0, bank, n);
    // With list {1, 4}, six elements, element 1 off and element 3 on, the walk passes 1, adds 3 by
    // its own state and adds 4 from the list. The position moves on even when a listed element is
    // off. It moves at most one place per index, so the list must not repeat an index: with {1, 1,
    // 2} it would lag and miss element 2.
    std::uint32_t position = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t state = state_of(rdram, ctx, bank, n, i);
        if (state == 1 || (state == 0 && i == list.at(rdram, position))) add(i);
        if (list.array != 0 && list.at(rdram, position) < i + 1) ++position;
    }
    return out;
}

// The record of a part node hangs at offset 4 of its linked data; a missing link on the way gives
// 0 instead of a call.
std::uint32_t part_element(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t part_node, std::uint32_t k) {
    const std::uint32_t data = word(rdram, part_node + SceneNode::linked_data);
    const std::uint32_t record = data ? word(rdram, data + 4) : 0;
    return record ? call_game(rdram, ctx, func_80085424, k, record) : 0;
}

// For entries (A, B) and (C, D), part_node_at_start gives A, D and the other choice gives B, D. A
// replacement of 0 falls back to the part node.
std::vector<std::uint32_t> part_chain(const std::uint8_t* rdram, std::uint32_t n, ChainChoice choice) {
    std::vector<std::uint32_t> out;
    const std::uint32_t r = record_of(rdram, actor_of(rdram, n));
    if (r == 0) return out;
    bool take_part_node = choice == ChainChoice::part_node_at_start;
    for (std::uint32_t e = word(rdram, r + BehaviourStateRecord::channel_chain); e != 0; e = word(rdram, e + 8)) {
        const std::uint32_t part = word(rdram, e), replacement = word(rdram, e + 4);
        const std::uint32_t chosen = take_part_node || replacement == 0 ? part : replacement;
        out.push_back(chosen);
        // The preference for the part node lasts until a nonzero node has been chosen. The zero is
        // still in the result, so users of the list must expect empty entries.
        if (choice == ChainChoice::part_node_at_start) take_part_node = chosen == 0;
    }
    return out;
}

} // namespace quarniled::elements

void func_8002DC74_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t bank = arg(ctx, 0), sr = state_record(rdram, arg(ctx, 1));
    set_result(ctx, sr ? call_game(rdram, ctx, func_800324D0, bank, sr) : 0);
}

void func_8002DDE4_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, half(rdram, arg(ctx, 0))); }

// The bank's table holds the address of the element array and, at offset 4, its count. Neither the
// table nor the index is checked here, so the bank must exist and the index must be below what
// func_8002F4F0 returns.
void func_8002DDEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t bank = arg(ctx, 0), index = arg(ctx, 1) & 0xFFFF, n = arg(ctx, 2);
    const std::uint32_t table = call_game(rdram, ctx, func_800321C0, bank, n);
    set_result(ctx, word(rdram, word(rdram, table) + 4 * index));
}

// Answers 1 when only the default list applies, which includes a node without a state record.
void func_8002F4C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t bank = arg(ctx, 0), sr = state_record(rdram, arg(ctx, 1));
    set_result(ctx, sr == 0 || call_game(rdram, ctx, func_80032534, bank, sr) == 0 ? 1 : 0);
}

void func_8002F4F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t table = call_game(rdram, ctx, func_800321C0, arg(ctx, 0), arg(ctx, 1));
    set_result(ctx, table ? word(rdram, table + 4) : 0);
}

// The 3 for a missing state record is neither on nor following the list, so callers treat the
// element as inactive.
void func_8002F488_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t bank = arg(ctx, 0), sr = state_record(rdram, arg(ctx, 1)), index = arg(ctx, 2);
    set_result(ctx, sr ? call_game(rdram, ctx, func_800326A0, bank, sr, index) : 3);
}

// a0 = actor node, a1 = bank, a2 = index: the element when it is active.
void func_8002D8B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), bank = arg(ctx, 1), index = arg(ctx, 2) & 0xFFFF;
    const std::uint32_t state = state_of(rdram, ctx, bank, n, index);
    bool active = state == 1;
    if (state == 0) {
        const DefaultList list = default_list(rdram, ctx, bank, n);
        // The ascending order lets the scan stop at the first entry not below the index. With {2,
        // 5, 9}, index 5 is found at the second entry, and index 4 stops there too and is
        // inactive.
        for (std::uint32_t i = 0; i < list.count; ++i) {
            const std::uint32_t listed = list.at(rdram, i);
            if (listed >= index) {
                active = listed == index;
                break;
            }
        }
    }
    set_result(ctx, active ? element_word(rdram, ctx, bank, index, n) : 0);
}

// a0 = actor node, a1 = element k, a2 = mode, a3 = number n, stack word = transform word.
void func_8002E6AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), k = arg(ctx, 1), mode = arg(ctx, 2), number = arg(ctx, 3);
    const std::uint32_t transform = stack_arg(rdram, ctx, 4);
    if (mode == 0) {
        // In this mode k is the bank and numbers start at 1, so number 1 looks up index 0.
        const std::uint32_t e = call_game(rdram, ctx, func_8002D8B0, n, k, (number - 1) & 0xFFFF);
        if (e != 0 && transform != 0) set_word(rdram, transform, word(rdram, n + SceneNode::world_transform));
        return set_result(ctx, e);
    }
    const std::uint32_t r = record_of(rdram, actor_of(rdram, n));
    // Here the number is a part index that starts at 0, cut to a byte, and k selects the element
    // within the part. The check against the descriptor count keeps the 20-byte entry inside the
    // channel table.
    const std::uint32_t part = number & 0xFF;
    if (r == 0 || word(rdram, r + BehaviourStateRecord::channel_table) == 0 ||
        part >= word(rdram, r + BehaviourStateRecord::descriptor_count))
        return set_result(ctx, 0);
    const std::uint32_t entry = word(rdram, r + BehaviourStateRecord::channel_table) + 20 * part;
    std::uint32_t carrier = word(rdram, entry);
    if (carrier == 0) return set_result(ctx, 0);
    // A part node without elements resolves to the entry's replacement node, as the hit
    // collector does, never to an entry beyond the array.
    if (!elements::carries_elements(rdram, carrier)) carrier = word(rdram, entry + 4);
    if (!elements::carries_elements(rdram, carrier)) return set_result(ctx, 0);
    const std::uint32_t e = elements::part_element(rdram, ctx, carrier, k);
    // The world transform comes from the node that supplied the element, which may be the
    // replacement. The output word is written only when an element was found.
    if (e != 0 && transform != 0) set_word(rdram, transform, word(rdram, carrier + SceneNode::world_transform));
    set_result(ctx, e);
}

// Selects the default lists of the actor's current state definition, banks 0, 2, 3, 1.
void func_8002DCA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t sr = state_record(rdram, n);
    if (sr == 0) return;
    const std::uint32_t r = record_of(rdram, actor_of(rdram, n));
    const std::uint32_t model = word(rdram, r + BehaviourStateRecord::model);
    // State definitions are 32 bytes each, so a current state 0x60 bytes past the start of the
    // model's array is index 3. The current state must point into that array.
    const auto index = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(word(rdram, r + BehaviourStateRecord::current) - word(rdram, model + 0x10)) / 32);
    for (const std::uint32_t bank : {0u, 2u, 3u, 1u}) {
        const std::uint32_t table = call_game(rdram, ctx, func_80032238, bank, n);
        // A bank without a table still passes 0 on, so the call is made for all four banks.
        const std::uint32_t list = table ? word(rdram, word(rdram, table) + 4 * index) : 0;
        call_game(rdram, ctx, func_8003247C, bank, sr, list);
    }
}

// a0 = object, a1 = material mask: the first material of its elements that passes the mask.
void func_8002D9EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t object = arg(ctx, 0), mask = arg(ctx, 1) & 0xFFFF;
    const auto passes = [&](std::uint32_t material) {
        return call_game(rdram, ctx, func_8009E18C, material, mask) != 0;
    };
    const std::uint32_t slots = call_game(rdram, ctx, func_8008C034, object);
    // The search goes slot by slot and entry by entry and stops at the first match, so the order
    // of the slots decides which material wins. Slot types other than 1, 5 and 7 to 9 are passed
    // over.
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const std::uint32_t type = call_game(rdram, ctx, func_8008C020, object, slot);
        if (type == 1) {
            // The called function returns the material through an address, so the output word has
            // to lie in game memory, not in a host variable. It is zeroed first to give it a known
            // value.
            StackFrame frame(rdram, ctx, 0x20);
            const std::uint32_t out = frame.at(0x18);
            set_word(rdram, out, 0);
            call_game(rdram, ctx, func_8008A44C, object, slot, out);
            const std::uint32_t material = word(rdram, out);
            if (passes(material)) return set_result(ctx, material);
        } else if (type == 5) {
            const std::uint32_t material = call_game(rdram, ctx, func_8008A540, object, slot);
            if (passes(material)) return set_result(ctx, material);
        } else if (type >= 7 && type <= 9) {
            // Both tables are indexed by type - 7 and must keep the same order: type 8 uses
            // func_8008A87C for the count and func_8008A8E4 for the materials.
            const GameFunction count_of[3] = {func_8008A758, func_8008A87C, func_8008A9E8};
            const GameFunction material_of[3] = {func_8008A770, func_8008A8E4, func_8008AAC4};
            const std::uint32_t entries = call_game(rdram, ctx, count_of[type - 7], object, slot);
            for (std::uint32_t i = 0; i < entries; ++i) {
                const std::uint32_t material = call_game(rdram, ctx, material_of[type - 7], object, slot, i);
                if (passes(material)) return set_result(ctx, material);
            }
        }
    }
    set_result(ctx, 0);
}

// a0 = bank, a1 = actor node, a2 = target: at most ten active elements merged into the target.
void func_8002F190_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t bank = arg(ctx, 0), n = arg(ctx, 1), target = arg(ctx, 2);
    // The limit also bounds the word array below: ten words take 0x28 bytes from offset 0x10 and
    // end at 0x38 in the 0x40-byte frame. Raising merge_limit means checking the frame size.
    const auto list = elements::active_elements(rdram, ctx, bank, n, merge_limit);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t words = frame.at(0x10);
    for (std::size_t i = 0; i < list.size(); ++i) set_word(rdram, words + 4 * static_cast<std::uint32_t>(i), list[i]);
    // An empty bank still makes this call, with a count of 0.
    call_game(rdram, ctx, func_8008C3F4, target, words, static_cast<std::uint32_t>(list.size()));
    set_result(ctx, target);
}

void func_8002F148_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_8002F190, arg(ctx, 0), arg(ctx, 1), word(rdram, shared_objects[0])));
}
void func_8002F16C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_8002F190, arg(ctx, 0), arg(ctx, 1), word(rdram, shared_objects[1])));
}

// The two shared objects that merged banks go into.
void func_8002F364_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (const std::uint32_t holder : shared_objects) {
        call_game(rdram, ctx, func_8008B984, holder, 30, 4);
        // The object is read only after the call above, which is given the holder's address rather
        // than an object.
        const std::uint32_t object = word(rdram, holder);
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t slot = frame.at(0x18);
        // The fourth word goes on to the element's creator, which reads none: 0, not what the
        // last call left in a3.
        for (const GameFunction add : {func_8008A558, func_8008A79C, func_8008A910, func_8008A468})
            call_game(rdram, ctx, add, object, slot, 10, 0);
        call_game(rdram, ctx, func_8008C318, object);
        call_game(rdram, ctx, func_8008C03C, object);
        call_game(rdram, ctx, func_8008C078, object);
    }
}
