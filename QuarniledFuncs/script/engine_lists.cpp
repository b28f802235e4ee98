// Small engine routines: the sweep of the engine's global list by heap, the accessors of a record
// with a table of array headers, the 8-byte array header with its 16-byte entries, and two hooks
// that do nothing.

#include "interpreter.h"

#include "quarniled/list_links.h"
#include "quarniled/globals.h"

using namespace quarniled::script;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t global_list = 0x800E5FD4u;
// Entries start with their links (next, previous, list); the heap byte is at +0x2C.
constexpr std::uint32_t entry_next = 0x00, entry_heap = 0x2C;
constexpr std::uint32_t list_first = 0x00;
constexpr std::uint32_t array_entries = 0x00, array_count = 0x04, array_flags = 0x06, array_entry_size = 16;
constexpr std::uint32_t record_word_18 = 0x18, record_table = 0x1C, record_table_set = 0x20, record_word_24 = 0x24;

std::uint32_t engine_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8002F578, size);
}

} // namespace

// Unlinks from the global list every entry allocated from the current engine heap.
void func_80041F70_body(std::uint8_t* rdram, CpuContext*) {
    const std::uint32_t heap = load_u8(rdram, engine_heap_selector);
    for (std::uint32_t e = load_u32(rdram, global_list + list_first); e != 0;) {
        const std::uint32_t next = load_u32(rdram, e + entry_next);
        if (load_u8(rdram, e + entry_heap) == heap) quarniled::links::unlink(rdram, e, quarniled::links::leading);
        e = next;
    }
}

void func_80042030_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + record_word_24));
}
void func_80042038_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 0) + record_word_24, arg(ctx, 1));
}
void func_80042040_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + record_word_18));
}
void func_80042048_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 0) + record_word_18, arg(ctx, 1));
}

// a0 = record, a1 = table of array headers.
void func_80042090_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 0) + record_table_set, 1);
    store_u32(rdram, arg(ctx, 0) + record_table, arg(ctx, 1));
}

// a0 = record, a1 = index: v0 = that array header of its table.
void func_80042050_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + record_table) + 8 * arg(ctx, 1));
}

// v0 = a new, empty array header.
void func_80042060_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = engine_allocate(rdram, ctx, 8);
    store_u32(rdram, header + array_entries, 0);
    store_u16(rdram, header + array_count, 0);
    store_u16(rdram, header + array_flags, 0);
    set_result(ctx, header);
}

// a0 = array header, a1 = count: the entries allocated, each marked empty.
void func_8004210C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0), count = arg(ctx, 1) & 0xFFFFu;
    store_u16(rdram, header + array_count, static_cast<std::uint16_t>(count));
    const std::uint32_t entries = engine_allocate(rdram, ctx, count * array_entry_size);
    store_u32(rdram, header + array_entries, entries);
    for (std::uint32_t i = 0; i < count; ++i) store_u16(rdram, entries + array_entry_size * i + 0x0C, 0xFFFF);
}

void func_800420F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0);
    set_result(ctx, header == 0 ? 0 : load_u16(rdram, header + array_count));
}

void func_80042174_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, (load_u16(rdram, arg(ctx, 0) + array_flags) >> 1) & 1);
}

// a0 = destination header, a1 = source header, a2 = destination index, a3 = source index: the
// source entry copied over the destination entry; v0 = the source entry, 1 when a header is 0.
void func_800420A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t to = arg(ctx, 0), from = arg(ctx, 1);
    const std::uint32_t to_index = arg(ctx, 2) & 0xFFFFu, from_index = arg(ctx, 3) & 0xFFFFu;
    if (to == 0 || from == 0) return set_result(ctx, 1);
    const std::uint32_t source = load_u32(rdram, from + array_entries) + array_entry_size * from_index;
    quarn::copy_within_rdram(rdram, load_u32(rdram, to + array_entries) + array_entry_size * to_index, source,
                             array_entry_size);
    set_result(ctx, source);
}

void func_80041F60_body(std::uint8_t*, CpuContext*) {}
void func_80042088_body(std::uint8_t*, CpuContext*) {}
