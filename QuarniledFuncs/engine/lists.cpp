// Small containers of the actor code: key-sorted lists (effect ids to running effects), the one
// link list of scene nodes that the camera and sound code visit, and the per-state entry arrays
// of behaviour state records. The lists share one design: a 12-byte header {first, last, count}
// and nodes that point back at their header.

#include "memory.h"
#include "quarniled/globals.h"
#include "quarniled/list_links.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

// List header and link layouts, as every list of the game keeps them.
using links::count;
using links::first;
using links::last;
using Links = links::Layout;
constexpr Links keyed = links::leading;
constexpr Links link_node = links::link;
constexpr std::uint32_t keyed_key = 12, keyed_value = 16, keyed_node_size = 20;

constexpr std::uint32_t state_entry_size = 20;

std::uint32_t word(const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }
void set(std::uint8_t* r, std::uint32_t a, std::uint32_t v) { quarn::store_u32(r, a, v); }

void insert_before(std::uint8_t* r, const Links& l, std::uint32_t header, std::uint32_t before, std::uint32_t node) {
    const std::uint32_t previous = word(r, before + l.previous);
    set(r, node + l.previous, previous);
    set(r, node + l.next, before);
    set(r, previous != 0 ? previous + l.next : header + first, node);
    set(r, before + l.previous, node);
    set(r, node + l.list, header);
    set(r, header + count, word(r, header + count) + 1);
}

std::uint32_t utility_block(std::uint8_t* r, CpuContext* ctx, std::uint32_t size) {
    return call_game(r, ctx, func_80089308, size);
}

// Frees a block of the utilities heap. The freeing routine clears the word it is given: it gets
// a copy on the stack, so the caller's own words keep their values.
void utility_free(std::uint8_t* r, CpuContext* ctx, std::uint32_t block) {
    StackFrame frame(r, ctx, 0x20);
    const std::uint32_t copy = frame.at(0x18);
    set(r, copy, block);
    call_game(r, ctx, func_800893B8, copy);
}

// The node of `key`, or the first with a larger key (0 when none): `found` tells which.
std::uint32_t find_key(const std::uint8_t* r, std::uint32_t header, std::uint16_t key, bool& found) {
    for (std::uint32_t node = word(r, header + first); node != 0; node = word(r, node + keyed.next)) {
        const std::uint16_t k = quarn::load_u16(r, node + keyed_key);
        if (k >= key) {
            found = k == key;
            return node;
        }
    }
    found = false;
    return 0;
}

std::uint32_t base_record(const std::uint8_t* r, std::uint32_t scene_node) {
    return word(r, word(r, scene_node + SceneNode::linked_data) + ActorData::base);
}
constexpr std::uint8_t listed_bit = 0x40;

// The behaviour state record's entry array: each entry touched (key 0xFFFF = all) gets `apply`.
template <typename Apply>
void for_entries(std::uint8_t* r, std::uint32_t record, std::uint32_t key, Apply&& apply) {
    const std::uint32_t entries = word(r, record + BehaviourStateRecord::channel_table);
    if (entries == 0) return;
    if (key == 0xFFFF) {
        const std::uint32_t n = word(r, record + BehaviourStateRecord::descriptor_count);
        for (std::uint32_t i = 0; i < n; ++i) apply(entries + state_entry_size * i);
    } else {
        apply(entries + state_entry_size * key);
    }
}

} // namespace

// a0 = slot word: a new empty list header in it, when it holds none.
void func_80041758_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t slot = arg(ctx, 0);
    if (word(rdram, slot) != 0) return;
    const std::uint32_t header = utility_block(rdram, ctx, 12);
    set(rdram, header + first, 0);
    set(rdram, header + last, 0);
    set(rdram, header + count, 0);
    set(rdram, slot, header);
}

// a0 = header, a1 = key (16 bits), a2 = value: the key's value, kept in key order.
void func_8004187C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0);
    const auto key = static_cast<std::uint16_t>(arg(ctx, 1));
    const std::uint32_t value = arg(ctx, 2);
    if (header == 0) return;
    bool found = false;
    const std::uint32_t at = find_key(rdram, header, key, found);
    if (found) return set(rdram, at + keyed_value, value);
    func_80041710(rdram, ctx);
    const std::uint32_t node = result(ctx);
    quarn::store_u16(rdram, node + keyed_key, key);
    set(rdram, node + keyed_value, value);
    if (at != 0) {
        insert_before(rdram, keyed, header, at, node);
    } else {
        links::insert(rdram, header, node, links::End::tail, keyed);
    }
}

// a0 = header, a1 = key: removes and frees the key's node.
void func_80041AC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0);
    if (header == 0 || word(rdram, header + count) == 0) return;
    bool found = false;
    const std::uint32_t node = find_key(rdram, header, static_cast<std::uint16_t>(arg(ctx, 1)), found);
    if (!found) return;
    links::unlink(rdram, node, keyed);
    call_game(rdram, ctx, func_80041738, node);
}

// a0 = header, a1 = key: v0 = its value, or -1.
void func_80041BA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0);
    bool found = false;
    const std::uint32_t node =
        header != 0 ? find_key(rdram, header, static_cast<std::uint16_t>(arg(ctx, 1)), found) : 0;
    set_result(ctx, found ? word(rdram, node + keyed_value) : 0xFFFFFFFFu);
}

// a0 = header, a1 = key: v0 = the parameter block of the key's effect, or 0.
void func_80041BF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0);
    bool found = false;
    const std::uint32_t node =
        header != 0 ? find_key(rdram, header, static_cast<std::uint16_t>(arg(ctx, 1)), found) : 0;
    if (!found) return set_result(ctx, 0);
    call_game(rdram, ctx, func_800BB364, word(rdram, node + keyed_value));
}

// a0 = slot word: frees the list in it, nodes first, and clears the word.
void func_800417A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t slot = arg(ctx, 0);
    const std::uint32_t header = word(rdram, slot);
    if (header == 0) return;
    while (static_cast<std::int32_t>(word(rdram, header + count)) > 0) {
        const std::uint32_t node = word(rdram, header + first);
        links::unlink(rdram, node, keyed);
        call_game(rdram, ctx, func_80041738, node);
    }
    utility_free(rdram, ctx, header);
    set(rdram, slot, 0);
}

void func_80041710_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, utility_block(rdram, ctx, keyed_node_size));
}
void func_80041738_body(std::uint8_t* rdram, CpuContext* ctx) { utility_free(rdram, ctx, arg(ctx, 0)); }

// a0 = scene node: appended to the visit list and marked as listed.
void func_8003F550_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene_node = arg(ctx, 0);
    const std::uint32_t node = call_game(rdram, ctx, func_8002F578, 16);
    set(rdram, node, scene_node);
    links::insert(rdram, always_list, node, links::End::tail, link_node);
    const std::uint32_t flags = base_record(rdram, scene_node) + ActorBaseRecord::flag_byte;
    quarn::store_u8(rdram, flags, quarn::load_u8(rdram, flags) | listed_bit);
}

void func_8003F540_body(std::uint8_t* rdram, CpuContext* ctx) { set(rdram, arg(ctx, 0), arg(ctx, 1)); }
void func_8003F548_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, arg(ctx, 0))); }
void func_8003F69C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, always_list + first)); }
void func_8003F6A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, word(rdram, arg(ctx, 0) + link_node.next));
}

// a0 = scene node: v0 = its listed bit (0x40 or 0).
void func_8003F684_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u8(rdram, base_record(rdram, arg(ctx, 0)) + ActorBaseRecord::flag_byte) & listed_bit);
}

// a0 = slot word, a1 = count: a zeroed array of 20-byte entries, every one enabled.
void func_80041520_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t slot = arg(ctx, 0);
    const std::uint32_t n = arg(ctx, 1);
    const std::uint32_t entries = utility_block(rdram, ctx, n * state_entry_size);
    set(rdram, slot, entries);
    for (std::uint32_t i = 0; i < n; ++i) quarn::store_u8(rdram, entries + state_entry_size * i + 17, 1);
}

// a0 = slot word: frees its array; the word keeps its value.
void func_8004158C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t entries = word(rdram, arg(ctx, 0));
    if (entries != 0) utility_free(rdram, ctx, entries);
}

// a0 = ActorData, a1 = entry (0xFFFF = all), a2 = byte: the value byte of the entries.
void func_800415B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto value = static_cast<std::uint8_t>(arg(ctx, 2));
    for_entries(rdram, word(rdram, arg(ctx, 0)), arg(ctx, 1) & 0xFFFF,
                [&](std::uint32_t entry) { quarn::store_u8(rdram, entry + 16, value); });
}

// a0 = scene node, a1 = entry (0xFFFF = all), a2 = enable byte: enables or disables the entries
// and their records.
void func_80041648_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto value = static_cast<std::uint8_t>(arg(ctx, 2));
    const std::uint32_t record =
        word(rdram, word(rdram, arg(ctx, 0) + SceneNode::linked_data) + ActorData::behaviour_state);
    for_entries(rdram, record, arg(ctx, 1) & 0xFFFF, [&](std::uint32_t entry) {
        quarn::store_u8(rdram, entry + 17, value);
        call_game(rdram, ctx, func_8004161C, word(rdram, entry + 4), value);
    });
}

// a0 = record, a1 = flag byte: bits 0x83 of its word +0x30 set for 0, cleared otherwise.
void func_8004161C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if (record == 0) return;
    const std::uint32_t flags = word(rdram, record + 0x30);
    set(rdram, record + 0x30, (arg(ctx, 1) & 0xFF) == 0 ? flags | 0x83u : flags & ~0x83u);
}
