// The restore list: engine code remembers the value of a game variable under a tag and later
// writes remembered values back, a whole group of tags at once. A heap pointer is remembered as
// its heap and offset, so it points at the same data after the heap was set up elsewhere. Entries
// of a stream group also go into the checkpoint byte stream and come back from it.

#include "engine.h"

using namespace quarniled::engine;
using quarniled::geometry::stack_arg;

namespace {

constexpr std::uint32_t module_byte = 0x800C8BC0u;
constexpr std::uint32_t entry_heap_byte = 0x800E5D39u;
constexpr std::uint32_t the_list = 0x800EFEE8u; // first entry, then last entry
constexpr std::uint32_t unused_word = 100000;
constexpr std::uint32_t heap_flags = heap_bump | heap_size_check | heap_guard_check;

constexpr std::uint32_t error_threshold = 8;
constexpr std::uint32_t out_of_memory = 4, contradictory_source = 5, block_size_changed = 6, no_source = 7,
                        live_value_in_group = 9;

// RestoreEntry (24 bytes).
constexpr std::uint32_t entry_size = 24;
constexpr std::uint32_t entry_next = 0x00, entry_target = 0x04, entry_value = 0x08, entry_second = 0x0C,
                        entry_tag = 0x10, entry_heap = 0x12;
constexpr std::uint32_t list_first = 0, list_last = 4;

constexpr std::uint32_t kind_byte = 0x1000, kind_half = 0x2000, kind_word = 0x3000, kind_pair = 0x4000,
                        kind_block = 0x5000, kind_heap_pointer = 0x7000;
constexpr std::uint32_t no_heap = 0xFFFF;

// Tag bits of the stream groups: the remembered value or the variable's current value.
constexpr std::uint32_t remembered_source = 0x40 | 0x100, current_source = 0x80 | 0x200;
constexpr std::uint32_t checkpoint_mask = 0xC0;

std::uint32_t module(const std::uint8_t* rdram) { return quarn::load_u8(rdram, module_byte); }

void report(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    clear_error(rdram, ctx, 0);
    report_error(rdram, ctx, error_threshold, module(rdram), 0, code);
}

std::uint32_t tag_word(const std::uint8_t* rdram, std::uint32_t e) { return quarn::load_u16(rdram, e + entry_tag); }
std::uint32_t kind_of(const std::uint8_t* rdram, std::uint32_t e) { return tag_word(rdram, e) & 0xFC00; }
std::uint32_t next(const std::uint8_t* rdram, std::uint32_t e) { return quarn::load_u32(rdram, e + entry_next); }

// Bytes of the module's selected heap, not zeroed; 0 when it has none left (reported, fatal).
std::uint32_t take(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    select_slot(rdram, ctx, module(rdram), quarn::load_u8(rdram, entry_heap_byte));
    const std::uint32_t block = slot_allocate(rdram, ctx, size);
    if (block == 0) report(rdram, ctx, out_of_memory);
    return block;
}

void byte_copy(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t dest, std::uint32_t src, std::uint32_t count) {
    set_arg(ctx, 0, dest);
    set_arg(ctx, 1, src);
    set_arg(ctx, 2, count);
    func_8000C08C(rdram, ctx);
}

std::uint32_t normalised(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t tag) {
    set_arg(ctx, 0, tag);
    func_800881CC(rdram, ctx);
    return result(ctx) & 0xFFFF;
}

std::uint32_t find(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t list, std::uint32_t target, std::uint32_t t) {
    set_arg(ctx, 0, list);
    set_arg(ctx, 1, target);
    set_arg(ctx, 2, t);
    func_8008829C(rdram, ctx);
    return result(ctx);
}

// The heap that holds p: its handle (0xFFFF for none) and base.
struct HeapPlace {
    std::uint32_t handle, base;
};
HeapPlace heap_holding(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t handle = frame.at(0x10), base = frame.at(0x14);
    quarn::store_u32(rdram, base, 0);
    set_arg(ctx, 0, p);
    set_arg(ctx, 1, handle);
    set_arg(ctx, 2, base);
    func_800A5110(rdram, ctx);
    return {quarn::load_u16(rdram, handle), quarn::load_u32(rdram, base)};
}
// A heap pointer as (handle, offset): null is (none, 0), a pointer no heap holds is (none, p).
struct HeapOffset {
    std::uint32_t handle, offset;
};
HeapOffset heap_offset(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p) {
    if (p == 0) return {no_heap, 0};
    const HeapPlace place = heap_holding(rdram, ctx, p);
    return {place.handle, place.handle == no_heap ? p : p - place.base};
}

// Calls a remembering routine's inner form on the list: (list, target, size, kind, tag).
std::uint32_t remember(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t target, std::uint32_t size,
                       std::uint32_t kind, std::uint32_t tag) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, the_list);
    set_arg(ctx, 1, target);
    set_arg(ctx, 2, size);
    set_arg(ctx, 3, kind);
    frame.set_stack_arg(4, tag);
    func_800883A4(rdram, ctx);
    return result(ctx) & 0xFF;
}

// Runs an inner routine on the list: the engine routine's arguments follow the list's address,
// and v0 is the low byte of the inner result.
void on_the_list(std::uint8_t* rdram, CpuContext* ctx, GameFunction inner, std::initializer_list<std::uint32_t> rest) {
    set_arg(ctx, 0, the_list);
    int n = 1;
    for (std::uint32_t a : rest) set_arg(ctx, n++, a);
    inner(rdram, ctx);
    set_result(ctx, result(ctx) & 0xFF);
}

// Stream bytes: through the byte routines, which advance the cursor variable.
void to_stream(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t source, std::uint32_t count, std::uint32_t cursor) {
    set_arg(ctx, 0, source);
    set_arg(ctx, 1, count);
    set_arg(ctx, 2, 1);
    set_arg(ctx, 3, cursor);
    func_80088E68(rdram, ctx);
}
void from_stream(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t dest, std::uint32_t count, std::uint32_t cursor) {
    set_arg(ctx, 0, dest);
    set_arg(ctx, 1, count);
    set_arg(ctx, 2, 1);
    set_arg(ctx, 3, cursor);
    func_80089150(rdram, ctx);
}

std::uint32_t plain_size(std::uint32_t kind) {
    switch (kind) {
    case kind_byte: return 1;
    case kind_half: return 2;
    case kind_word: return 4;
    case kind_pair: return 8;
    default: return 0;
    }
}

// Heap byte of the stream: module in bits 3 to 7, heap index in bits 0 to 2; 0xFF for none.
std::uint32_t pack_handle(std::uint32_t handle) {
    return handle == no_heap ? 0xFF : ((handle & 7) | ((handle >> 8) << 3)) & 0xFF;
}
std::uint32_t unpack_handle(std::uint32_t b) { return b == 0xFF ? no_heap : (b >> 3) * 256 + (b & 7); }

// Walks a stream's selected entries with a cursor that starts at `stream`; returns the bytes done.
template <typename Each>
std::uint32_t walk_stream(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t list, std::uint32_t stream,
                          std::uint32_t mask, Each&& each) {
    StackFrame frame(rdram, ctx, 0x18);
    const std::uint32_t cursor = frame.at(0x10);
    quarn::store_u32(rdram, cursor, stream);
    for (std::uint32_t e = quarn::load_u32(rdram, list + list_first); e != 0; e = next(rdram, e)) {
        if ((tag_word(rdram, e) & mask) == 0) continue;
        set_arg(ctx, 0, e);
        set_arg(ctx, 1, cursor);
        each(rdram, ctx);
    }
    return quarn::load_u32(rdram, cursor) - stream;
}

} // namespace

// ---- the module ----

// Registers the module, creates its table of two heaps and empties the list.
void func_80087F30_body(std::uint8_t* rdram, CpuContext* ctx) {
    register_module(rdram, ctx, module_byte);
    create_heap_table(rdram, ctx, module(rdram), 2, unused_word);
    quarn::store_u32(rdram, the_list + list_first, 0);
    quarn::store_u32(rdram, the_list + list_last, 0);
}

// Create heap 0 (the game's) or heap 1 (the level's) of a0 bytes.
void func_80087F94_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_heap(rdram, ctx, 0, module(rdram), arg(ctx, 0), unused_word, 4, heap_flags);
}
void func_80087FE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_heap(rdram, ctx, 1, module(rdram), arg(ctx, 0), unused_word, 4, heap_flags);
}

// New entries come from heap 0 or from heap 1.
void func_80088080_body(std::uint8_t* rdram, CpuContext*) { quarn::store_u8(rdram, entry_heap_byte, 0); }
void func_8008808C_body(std::uint8_t* rdram, CpuContext*) { quarn::store_u8(rdram, entry_heap_byte, 1); }

// Drops the entries of heap a1 (low byte) from list a0 and resets that heap.
void func_80088144_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), heap = arg(ctx, 1) & 0xFF;
    std::uint32_t kept = 0;
    for (std::uint32_t e = quarn::load_u32(rdram, list + list_first); e != 0;) {
        const std::uint32_t after = next(rdram, e);
        if (quarn::load_u8(rdram, e + entry_heap) == heap) {
            quarn::store_u32(rdram, kept != 0 ? kept + entry_next : list + list_first, after);
            if (after == 0) quarn::store_u32(rdram, list + list_last, kept);
        } else {
            kept = e;
        }
        e = after;
    }
    reset_heap(rdram, ctx, heap, module(rdram));
}

// The level teardown: heap 1's entries dropped, then the heap released.
void func_8008803C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_arg(ctx, 0, the_list);
    set_arg(ctx, 1, 1);
    func_80088144(rdram, ctx);
    release_heap(rdram, ctx, 1, module(rdram));
}

// v0 = a new zeroed entry of the selected heap; none left is error 4, fatal.
void func_800880A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = take(rdram, ctx, entry_size);
    if (e == 0) return set_result(ctx, 0);
    zero_bytes(rdram, ctx, e, entry_size);
    quarn::store_u8(rdram, e + entry_heap, quarn::load_u8(rdram, entry_heap_byte));
    set_result(ctx, e);
}

// v0 = tag a0 normalised: its low 10 bits, with 0x04 added for a checkpoint bit and 0x08 for a
// bit of the second stream group. Both sources of one group are error 5 (fatal); a current-value
// bit with group 0x02, 0x10 or 0x20 is warning 9.
void func_800881CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t x = arg(ctx, 0);
    std::uint32_t t = x & 0x3FF;
    if ((x & 0xC0) == 0xC0 || (x & 0x300) == 0x300) report(rdram, ctx, contradictory_source);
    if (t & 0xC0) t |= 0x04;
    if (t & 0x300) t |= 0x08;
    if ((t & 0x280) != 0 && (t & 0x32) != 0) report(rdram, ctx, live_value_in_group);
    set_result(ctx, t);
}

// v0 = the first entry of list a0 with target a1 and normalised tag a2, or 0.
void func_8008829C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), target = arg(ctx, 1), t = arg(ctx, 2) & 0xFFFF;
    for (std::uint32_t e = quarn::load_u32(rdram, list + list_first); e != 0; e = next(rdram, e)) {
        if (quarn::load_u32(rdram, e + entry_target) == target && (tag_word(rdram, e) & 0x3FF) == t) {
            return set_result(ctx, e);
        }
    }
    set_result(ctx, 0);
}

// Forgets the entry of target a1 and tag a2 in list a0: v0 = 1 when one was unlinked. Its memory
// stays in the heap.
void func_800882DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), target = arg(ctx, 1);
    const std::uint32_t t = normalised(rdram, ctx, arg(ctx, 2));
    std::uint32_t previous = 0;
    for (std::uint32_t e = quarn::load_u32(rdram, list + list_first); e != 0; previous = e, e = next(rdram, e)) {
        if (quarn::load_u32(rdram, e + entry_target) != target || (tag_word(rdram, e) & 0x3FF) != t) continue;
        const std::uint32_t after = next(rdram, e);
        quarn::store_u32(rdram, previous != 0 ? previous + entry_next : list + list_first, after);
        if (after == 0) quarn::store_u32(rdram, list + list_last, previous);
        return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// Remembers the variable at a1 in list a0: a2 = size (blocks), a3 = kind, fifth argument = tag.
// An entry of the same target and tag is refreshed in place; v0 = 1.
void func_800883A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), target = arg(ctx, 1), size = arg(ctx, 2), kind = arg(ctx, 3) & 0xFFFF;
    const std::uint32_t t = normalised(rdram, ctx, stack_arg(rdram, ctx, 4) & 0xFFFF);
    std::uint32_t e = find(rdram, ctx, list, target, t);
    if (e == 0) {
        func_800880A0(rdram, ctx);
        e = result(ctx);
        if (e == 0) return set_result(ctx, 0);
        quarn::store_u32(rdram, e + entry_next, quarn::load_u32(rdram, list + list_first));
        quarn::store_u32(rdram, list + list_first, e);
        if (quarn::load_u32(rdram, list + list_last) == 0) quarn::store_u32(rdram, list + list_last, e);
    } else if (kind == kind_block && kind_of(rdram, e) != kind_block) {
        // What another kind left at +0x08 is a value, not a buffer to copy the block into.
        quarn::store_u32(rdram, e + entry_value, 0);
        quarn::store_u32(rdram, e + entry_second, 0);
    }
    quarn::store_u32(rdram, e + entry_target, target);
    quarn::store_u16(rdram, e + entry_tag, static_cast<std::uint16_t>(t | kind));

    switch (kind) {
    case kind_byte: quarn::store_u8(rdram, e + entry_value, quarn::load_u8(rdram, target)); break;
    case kind_half: quarn::store_u16(rdram, e + entry_value, quarn::load_u16(rdram, target)); break;
    case kind_word: quarn::store_u32(rdram, e + entry_value, quarn::load_u32(rdram, target)); break;
    case kind_pair:
        quarn::store_u32(rdram, e + entry_value, quarn::load_u32(rdram, target));
        quarn::store_u32(rdram, e + entry_second, quarn::load_u32(rdram, target + 4));
        break;
    case kind_block:
        if (quarn::load_u32(rdram, e + entry_value) == 0) {
            const std::uint32_t buffer = take(rdram, ctx, size);
            if (buffer == 0) return set_result(ctx, 1);
            quarn::store_u32(rdram, e + entry_value, buffer);
            quarn::store_u32(rdram, e + entry_second, size);
        }
        if (quarn::load_u32(rdram, e + entry_second) == size) {
            byte_copy(rdram, ctx, quarn::load_u32(rdram, e + entry_value), target, size);
        } else {
            report(rdram, ctx, block_size_changed);
        }
        break;
    case kind_heap_pointer: {
        const HeapOffset place = heap_offset(rdram, ctx, quarn::load_u32(rdram, target));
        quarn::store_u32(rdram, e + entry_value, place.offset);
        quarn::store_u16(rdram, e + entry_second, static_cast<std::uint16_t>(place.handle));
        break;
    }
    default: break;
    }
    set_result(ctx, 1);
}

// Writes entry a0's remembered value back into its variable; v0 = 1.
void func_80088644_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = arg(ctx, 0);
    const std::uint32_t target = quarn::load_u32(rdram, e + entry_target);
    switch (kind_of(rdram, e)) {
    case kind_byte: quarn::store_u8(rdram, target, quarn::load_u8(rdram, e + entry_value)); break;
    case kind_half: quarn::store_u16(rdram, target, quarn::load_u16(rdram, e + entry_value)); break;
    case kind_word: quarn::store_u32(rdram, target, quarn::load_u32(rdram, e + entry_value)); break;
    case kind_pair:
        quarn::store_u32(rdram, target, quarn::load_u32(rdram, e + entry_value));
        quarn::store_u32(rdram, target + 4, quarn::load_u32(rdram, e + entry_second));
        break;
    case kind_block:
        byte_copy(rdram, ctx, target, quarn::load_u32(rdram, e + entry_value),
                  quarn::load_u32(rdram, e + entry_second));
        break;
    case kind_heap_pointer: {
        const std::uint32_t handle = quarn::load_u16(rdram, e + entry_second);
        std::uint32_t base = 0;
        if (handle != no_heap) {
            set_arg(ctx, 0, handle);
            func_800A5210(rdram, ctx);
            base = result(ctx);
        }
        quarn::store_u32(rdram, target, base + quarn::load_u32(rdram, e + entry_value));
        break;
    }
    default: break;
    }
    set_result(ctx, 1);
}

// Writes back every entry of list a0 whose tag word holds all bits of mask a1 (0 selects all),
// newest first: of two entries of one variable, the older one's value is left.
void func_8008876C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), mask = arg(ctx, 1) & 0xFFFF;
    for (std::uint32_t e = quarn::load_u32(rdram, list + list_first); e != 0; e = next(rdram, e)) {
        if ((tag_word(rdram, e) & mask) != mask) continue;
        set_arg(ctx, 0, e);
        func_80088644(rdram, ctx);
    }
    set_result(ctx, 1);
}

// ---- the engine's routines: a0 = target, then the tag (and a block's size) ----

void func_800887D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, remember(rdram, ctx, arg(ctx, 0), 1, kind_byte, arg(ctx, 1)));
}
void func_8008880C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, remember(rdram, ctx, arg(ctx, 0), 2, kind_half, arg(ctx, 1)));
}
void func_80088848_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, remember(rdram, ctx, arg(ctx, 0), 4, kind_word, arg(ctx, 1)));
}
void func_80088884_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, remember(rdram, ctx, arg(ctx, 0), 4, kind_word, arg(ctx, 1)));
}
void func_800888FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_80088884(rdram, ctx);
    set_result(ctx, result(ctx) & 0xFF);
}
void func_800888C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, remember(rdram, ctx, arg(ctx, 0), 4, kind_heap_pointer, arg(ctx, 1)));
}
void func_80088A40_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, remember(rdram, ctx, arg(ctx, 0), arg(ctx, 1), kind_block, arg(ctx, 2)));
}
// A vector: a block of 12 bytes.
void func_8008891C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t tag = arg(ctx, 1);
    set_arg(ctx, 1, 12);
    set_arg(ctx, 2, tag);
    func_80088A40(rdram, ctx);
    set_result(ctx, result(ctx) & 0xFF);
}
// Forgets the entry of target a0 and tag a1.
void func_80088940_body(std::uint8_t* rdram, CpuContext* ctx) {
    on_the_list(rdram, ctx, func_800882DC, {arg(ctx, 0), arg(ctx, 1)});
}
// v0 = where the entry of target a0 and tag a1 keeps its value (a block: its copy), or 0.
void func_80088970_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t target = arg(ctx, 0);
    const std::uint32_t e = find(rdram, ctx, the_list, target, normalised(rdram, ctx, arg(ctx, 1)));
    if (e == 0) return set_result(ctx, 0);
    set_result(ctx, kind_of(rdram, e) == kind_block ? quarn::load_u32(rdram, e + entry_value) : e + entry_value);
}
// Writes back the groups of mask a0.
void func_80088A80_body(std::uint8_t* rdram, CpuContext* ctx) { on_the_list(rdram, ctx, func_8008876C, {arg(ctx, 0)}); }

// ---- checkpoint stream ----

// Writes (reads) the checkpoint group's entries into (from) the stream at a0.
void func_80088AA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    on_the_list(rdram, ctx, func_80088B00, {arg(ctx, 0), checkpoint_mask});
}
void func_80088AD4_body(std::uint8_t* rdram, CpuContext* ctx) {
    on_the_list(rdram, ctx, func_80088EB0, {arg(ctx, 0), checkpoint_mask});
}

// Writes every entry of list a0 that shares a bit with mask a2 into the stream at a1; v0 = 1.
void func_80088B00_body(std::uint8_t* rdram, CpuContext* ctx) {
    walk_stream(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), func_80088B5C);
    set_result(ctx, 1);
}

// Reads them back; v0 = 0 when exactly one byte was read in all, else 1.
void func_80088EB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t read = walk_stream(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), func_80088F24);
    set_result(ctx, read == 1 ? 0 : 1);
}

// Writes entry a0's record at the cursor whose address is a1, from the remembered value or the
// variable's current one as its tag says; v0 = 1, or 0 for a kind without records.
void func_80088B5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = arg(ctx, 0), cursor = arg(ctx, 1);
    const std::uint32_t kind = kind_of(rdram, e), tag = tag_word(rdram, e);
    if (plain_size(kind) == 0 && kind != kind_block && kind != kind_heap_pointer) return set_result(ctx, 0);
    const bool remembered = (tag & remembered_source) != 0;
    if (!remembered && (tag & current_source) == 0) {
        report(rdram, ctx, no_source);
        return set_result(ctx, 0);
    }
    const std::uint32_t target = quarn::load_u32(rdram, e + entry_target);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t scratch = frame.at(0x18);

    if (const std::uint32_t n = plain_size(kind); n != 0) {
        to_stream(rdram, ctx, remembered ? e + entry_value : target, n, cursor);
    } else if (kind == kind_block) {
        const std::uint32_t n = quarn::load_u32(rdram, e + entry_second);
        // The record's size is one byte: a larger block stops the game.
        if (n >= 256) {
            func_8008F86C(rdram, ctx);
            return set_result(ctx, 0);
        }
        quarn::store_u8(rdram, scratch, static_cast<std::uint8_t>(n));
        to_stream(rdram, ctx, scratch, 1, cursor);
        to_stream(rdram, ctx, remembered ? quarn::load_u32(rdram, e + entry_value) : target, n, cursor);
    } else {
        const HeapOffset place =
            remembered ? HeapOffset{quarn::load_u16(rdram, e + entry_second), quarn::load_u32(rdram, e + entry_value)}
                       : heap_offset(rdram, ctx, quarn::load_u32(rdram, target));
        // Only 24 bits of the offset travel in the stream.
        quarn::store_u32(rdram, scratch, place.offset & 0xFFFFFF);
        quarn::store_u8(rdram, scratch, static_cast<std::uint8_t>(pack_handle(place.handle)));
        to_stream(rdram, ctx, scratch, 4, cursor);
    }
    set_result(ctx, 1);
}

// Reads entry a0's record from the cursor whose address is a1 into its remembered value; v0 = 1,
// or 0 for a kind without records.
void func_80088F24_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = arg(ctx, 0), cursor = arg(ctx, 1);
    const std::uint32_t kind = kind_of(rdram, e);
    if (const std::uint32_t n = plain_size(kind); n != 0) {
        from_stream(rdram, ctx, e + entry_value, n, cursor);
    } else if (kind == kind_block) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t size_byte = frame.at(0x18);
        from_stream(rdram, ctx, size_byte, 1, cursor);
        const std::uint32_t n = quarn::load_u8(rdram, size_byte);
        if (quarn::load_u32(rdram, e + entry_value) == 0) {
            const std::uint32_t buffer = take(rdram, ctx, n);
            if (buffer == 0) return set_result(ctx, 1);
            quarn::store_u32(rdram, e + entry_value, buffer);
            quarn::store_u32(rdram, e + entry_second, n);
        }
        if (quarn::load_u32(rdram, e + entry_second) == n) {
            from_stream(rdram, ctx, quarn::load_u32(rdram, e + entry_value), n, cursor);
        } else {
            report(rdram, ctx, block_size_changed);
        }
    } else if (kind == kind_heap_pointer) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t packed = frame.at(0x18);
        from_stream(rdram, ctx, packed, 1, cursor);
        quarn::store_u16(rdram, e + entry_second,
                         static_cast<std::uint16_t>(unpack_handle(quarn::load_u8(rdram, packed))));
        quarn::store_u32(rdram, e + entry_value, 0);
        from_stream(rdram, ctx, e + entry_value + 1, 3, cursor);
    } else {
        return set_result(ctx, 0);
    }
    set_result(ctx, 1);
}

// count × size bytes from a0 to the stream at the cursor whose address is a3, advancing it.
void func_80088E68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t source = arg(ctx, 0), cursor = arg(ctx, 3);
    const std::int32_t n = static_cast<std::int32_t>(arg(ctx, 1) * arg(ctx, 2));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t at = quarn::load_u32(rdram, cursor);
        quarn::store_u8(rdram, at, quarn::load_u8(rdram, source + static_cast<std::uint32_t>(i)));
        quarn::store_u32(rdram, cursor, at + 1);
    }
}

// count × size bytes from the stream at the cursor whose address is a3 to a0, advancing it.
void func_80089150_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0), cursor = arg(ctx, 3);
    const std::int32_t n = static_cast<std::int32_t>(arg(ctx, 1) * arg(ctx, 2));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t at = quarn::load_u32(rdram, cursor);
        quarn::store_u8(rdram, dest + static_cast<std::uint32_t>(i), quarn::load_u8(rdram, at));
        quarn::store_u32(rdram, cursor, at + 1);
    }
}
