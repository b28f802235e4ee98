// Builders of the interpreter's records: node arrays, string and vector constants, small zeroed
// records and arrays, the variable storage of a script owner, behaviour runners with their work
// blocks, and the two operations that put a runner on a behaviour. All memory comes from the
// interpreter's module; an allocation the stop byte refused (0) is given back as 0 and nothing
// is written through it.

#include "interpreter.h"

using namespace quarniled::script;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t descriptor_size = 16, header_size = 16, storage_size = 12, list_size = 12;

} // namespace

// Initialises node a0: parameter a1, type a2, depth a3, skip count 0.
void func_80045AEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    store_u32(rdram, n, 0);
    store_u32(rdram, n + 4, 0);
    store_u8(rdram, n + node::depth, static_cast<std::uint8_t>(arg(ctx, 3)));
    store_u32(rdram, n + node::parameter, arg(ctx, 1));
    store_u8(rdram, n + node::type, static_cast<std::uint8_t>(arg(ctx, 2)));
    store_u16(rdram, n + node::skip_count, 0);
}

// v0 = a script of a0 (16 bits) blank nodes, 0 for a count of 0.
void func_80045C44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint16_t count = static_cast<std::uint16_t>(arg(ctx, 0));
    if (count == 0) return set_result(ctx, 0);
    const std::uint32_t script = allocate(rdram, ctx, count * node::size);
    if (script != 0) {
        for (std::uint16_t i = 0; i < count; ++i) {
            call_game(rdram, ctx, func_80045AEC, script + node::size * i, 0, 0, 0);
        }
    }
    set_result(ctx, script);
}

// String constant: node a0 takes a copy of the text at a1 (its length plus the terminator).
void func_80046030_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), text = arg(ctx, 1);
    const std::uint32_t length = call_game(rdram, ctx, func_8000C068, text);
    const std::uint32_t copy = allocate(rdram, ctx, length + 1);
    if (copy == 0) return;
    store_u32(rdram, n + node::parameter, copy);
    call_game(rdram, ctx, func_80003414, copy, text);
    store_u8(rdram, n + node::type, node::string_type);
}

// Vector constant: node a0 takes a new vector (0, 0, 0).
void func_80046088_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t vector = allocate(rdram, ctx, 12);
    if (vector == 0) return;
    store_u32(rdram, n + node::parameter, vector);
    for (std::uint32_t i = 0; i < 12; i += 4) store_f32(rdram, vector + i, 0.0f);
    store_u8(rdram, n + node::type, node::vector_type);
}

// Clears a 12-byte record (two words and a byte) and a word.
void func_80045AD4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    store_u32(rdram, r, 0);
    store_u32(rdram, r + 4, 0);
    store_u8(rdram, r + 8, 0);
}
void func_80045AE4_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, arg(ctx, 0), 0); }

// v0 = a0 (32 bits) cleared 12-byte records, 0 for a count of 0.
void func_80045B4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count = arg(ctx, 0);
    if (count == 0) return set_result(ctx, 0);
    const std::uint32_t array = allocate(rdram, ctx, count * 12);
    if (array != 0) {
        for (std::uint32_t i = 0; i < count; ++i) call_game(rdram, ctx, func_80045AD4, array + 12 * i);
    }
    set_result(ctx, array);
}

// v0 = a0 (8 bits) cleared words, 0 for a count of 0.
void func_80045BCC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t count = static_cast<std::uint8_t>(arg(ctx, 0));
    if (count == 0) return set_result(ctx, 0);
    const std::uint32_t array = allocate(rdram, ctx, count * 4u);
    if (array != 0) {
        for (std::uint8_t i = 0; i < count; ++i) call_game(rdram, ctx, func_80045AE4, array + 4u * i);
    }
    set_result(ctx, array);
}

// v0 = a 16-byte record of three zero words and byte +0x0C = 0, or a0 (func_80045D60).
namespace {
void small_record(std::uint8_t* rdram, CpuContext* ctx, std::uint8_t last) {
    const std::uint32_t r = allocate(rdram, ctx, 16);
    if (r != 0) {
        for (std::uint32_t offset = 0; offset < 12; offset += 4) store_u32(rdram, r + offset, 0);
        store_u8(rdram, r + 0x0C, last);
    }
    set_result(ctx, r);
}
} // namespace
void func_80045D20_body(std::uint8_t* rdram, CpuContext* ctx) { small_record(rdram, ctx, 0); }
void func_80045D60_body(std::uint8_t* rdram, CpuContext* ctx) {
    small_record(rdram, ctx, static_cast<std::uint8_t>(arg(ctx, 0)));
}

// v0 = a zeroed block of a0 bytes.
void func_80045F34_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, allocate(rdram, ctx, arg(ctx, 0))); }

// v0 = a storage record: value a0, a free word, and a new block of a1 bytes.
void func_80045F60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t stored = arg(ctx, 0), size = arg(ctx, 1);
    const std::uint32_t r = allocate(rdram, ctx, storage_size);
    if (r == 0) return set_result(ctx, 0);
    store_u32(rdram, r, stored);
    store_u32(rdram, r + 4, 0);
    store_u32(rdram, r + 8, allocate(rdram, ctx, size));
    set_result(ctx, r);
}

// v0 = a0 (8 bits) variable descriptors with the default type's halfword and the seeding type's word.
void func_80045E20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint8_t count = static_cast<std::uint8_t>(arg(ctx, 0));
    const std::uint32_t array = allocate(rdram, ctx, count * descriptor_size);
    if (array != 0) {
        for (std::uint8_t i = 0; i < count; ++i) {
            const std::uint32_t d = array + descriptor_size * i;
            store_u32(rdram, d, 0);
            store_u32(rdram, d + 4, 24);
            const std::uint32_t default_type = call_game(rdram, ctx, func_8004CA24);
            store_u16(rdram, d + 8, static_cast<std::uint16_t>(call_game(rdram, ctx, func_8004CA2C, default_type)));
            const std::uint32_t seed_type = call_game(rdram, ctx, func_8004CA44);
            store_u32(rdram, d + 0x0C, call_game(rdram, ctx, func_8004CA4C, seed_type));
        }
    }
    set_result(ctx, array);
}

// v0 = a variable storage header: a value block of a0 bytes and a1 (8 bits) descriptors.
void func_80045ECC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    const std::uint8_t count = static_cast<std::uint8_t>(arg(ctx, 1));
    const std::uint32_t header = allocate(rdram, ctx, header_size);
    if (header == 0) return set_result(ctx, 0);
    store_u32(rdram, header, allocate(rdram, ctx, size));
    store_u32(rdram, header + 4, call_game(rdram, ctx, func_80045E20, count));
    store_u32(rdram, header + 8, size);
    store_u8(rdram, header + 0x0C, count);
    set_result(ctx, header);
}

// Variable storage of ScriptMind a0: a1 bytes, a2 (8 bits) descriptors. With both non-zero the
// model record's word +0x08 takes the header and the owner's word +0x0C a storage record pointing
// at that word; otherwise both words become 0.
void func_80045FBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), size = arg(ctx, 1);
    const std::uint8_t count = static_cast<std::uint8_t>(arg(ctx, 2));
    const std::uint32_t storage_word = load_u32(rdram, owner) + 8;
    if (size == 0 || count == 0) {
        store_u32(rdram, storage_word, 0);
        store_u32(rdram, owner + 0x0C, 0);
        return;
    }
    store_u32(rdram, storage_word, call_game(rdram, ctx, func_80045ECC, size, count));
    store_u32(rdram, owner + 0x0C, call_game(rdram, ctx, func_80045F60, storage_word, size));
}

// v0 = a new ScriptWorkBlock holding the current pass-once and pending bytes when a0 (8 bits) is
// non-zero, else 0.
void func_80045CC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    if ((arg(ctx, 0) & 0xFF) == 0) return set_result(ctx, 0);
    const std::uint32_t block = allocate(rdram, ctx, work::size);
    if (block != 0) {
        store_u8(rdram, block + work::saved_pass_once, load_u8(rdram, pass_once));
        store_u8(rdram, block + work::saved_pending, load_u8(rdram, pending_flags));
    }
    set_result(ctx, block);
}

// v0 = a runner for the behaviour list whose descriptor the word at a0 points to, with a work block
// when a1 (8 bits) asks for one; 0 when the list has no behaviours.
void func_80045DAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t descriptor_word = arg(ctx, 0), wants_block = arg(ctx, 1) & 0xFF;
    const std::uint32_t descriptor = load_u32(rdram, descriptor_word);
    if (descriptor == 0 || load_u32(rdram, descriptor + 4) == 0) return set_result(ctx, 0);
    const std::uint32_t r = allocate(rdram, ctx, runner::size);
    if (r == 0) return set_result(ctx, 0);
    store_u32(rdram, r + runner::descriptor_word, descriptor_word);
    store_u32(rdram, r + runner::initial, load_u32(rdram, descriptor + 8));
    store_u32(rdram, r + runner::work_block, call_game(rdram, ctx, func_80045CC8, wants_block));
    set_result(ctx, r);
}

// Puts runner a0 on its initial behaviour.
void func_800459A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    call_game(rdram, ctx, func_800459D8, r, load_u32(rdram, r + runner::initial));
    store_u32(rdram, r + runner::previous, load_u32(rdram, r + runner::behaviour));
}

// Puts runner a0 on behaviour a1: its work block reset, its current node the first node of the
// behaviour's main sequence (0 without one). v0 = 1.
void func_800459D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), next = arg(ctx, 1);
    store_u32(rdram, r + runner::previous, load_u32(rdram, r + runner::behaviour));
    store_u32(rdram, r + runner::behaviour, next);
    call_game(rdram, ctx, func_800610D8, r);
    const std::uint32_t main = load_u32(rdram, next + behaviour::main_script);
    store_u32(rdram, r + runner::current_node, main != 0 ? load_u32(rdram, main) : 0);
    set_result(ctx, 1);
}

// v0 = a cleared 12-byte list header from the utilities heap, 0 when that heap has no room.
void func_800460E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = call_game(rdram, ctx, func_80089308, list_size);
    if (header != 0) {
        for (std::uint32_t offset = 0; offset < list_size; offset += 4) store_u32(rdram, header + offset, 0);
    }
    set_result(ctx, header);
}

// v0 (byte) = the nodes one level deeper than the node before a0, counted from a0 to the end of
// that node's body (or the end node).
void func_80045A34_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 0);
    const std::uint32_t parent = node_depth(rdram, first - node::size);
    std::uint32_t count = 0;
    for (std::uint32_t n = first; node_type(rdram, n) != node::end_type && node_depth(rdram, n) > parent;
         n += node::size) {
        if (node_depth(rdram, n) == parent + 1) ++count;
    }
    set_result(ctx, count & 0xFF);
}

// v0 (16 bits) = the nodes of the script that the word at a0 points to, its end node included;
// 0 when the word is 0.
void func_80045A8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t script = load_u32(rdram, arg(ctx, 0));
    if (script == 0) return set_result(ctx, 0);
    std::uint32_t count = 1;
    for (std::uint32_t n = script; node_type(rdram, n) != node::end_type; n += node::size) ++count;
    set_result(ctx, count & 0xFFFF);
}
