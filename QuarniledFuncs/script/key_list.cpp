// The keyed value list: a doubly linked list of 32-byte elements on the utilities heap, each with a
// key, a flag word (value B) and value A, both with the copy last set. Lookups take the first
// element whose key matches; key 0 is never looked up.

#include "interpreter.h"

#include "quarniled/list_links.h"

using namespace quarniled::script;
using quarn::load_u32;
using quarn::store_u32;

namespace {

// ScriptKeyList header.
constexpr std::uint32_t header_size = 12, first = 0x00, last = 0x04, count = 0x08;
// ScriptKeyEntry.
constexpr std::uint32_t entry_size = 32, next = 0x00, previous = 0x04, owner = 0x08, key = 0x0C, flags = 0x10,
                        flags_set = 0x14, value_a = 0x18, value_a_set = 0x1C;
constexpr std::uint32_t not_found = 0xFFFFFFFFu;

// Walks the next links from the header's first element until one matches or the chain ends at 0.
// The header is not checked here, so callers must rule out 0 first.
std::uint32_t find(const std::uint8_t* rdram, std::uint32_t header, std::uint32_t k) {
    for (std::uint32_t e = load_u32(rdram, header + first); e != 0; e = load_u32(rdram, e + next))
        if (load_u32(rdram, e + key) == k) return e;
    return 0;
}

// A lookup's element: 0 for a missing header, key 0 or no match.
std::uint32_t lookup(const std::uint8_t* rdram, std::uint32_t header, std::uint32_t k) {
    return header == 0 || k == 0 ? 0 : find(rdram, header, k);
}

void unlink(std::uint8_t* rdram, std::uint32_t e) { quarniled::links::unlink(rdram, e, quarniled::links::leading); }
void append(std::uint8_t* rdram, std::uint32_t header, std::uint32_t e) {
    quarniled::links::insert(rdram, header, e, quarniled::links::End::tail, quarniled::links::leading);
}

// Frees a block through a local word holding it, as the utilities heap's free takes it.
void free_block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    StackFrame frame(rdram, ctx, 0x20);
    store_u32(rdram, frame.at(0x18), block);
    call_game(rdram, ctx, func_800893B8, frame.at(0x18));
}

// Shared by the two getters: header, key and the address of an output word come in as arguments.
// The value goes out through memory and the result is only a status, so a stored 0xFFFFFFFF can't
// be mistaken for a miss. On a miss the output word keeps its old contents.
void copy_out(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    const std::uint32_t e = lookup(rdram, arg(ctx, 0), arg(ctx, 1));
    if (e == 0) return set_result(ctx, not_found);
    store_u32(rdram, arg(ctx, 2), load_u32(rdram, e + offset));
    set_result(ctx, 0);
}

} // namespace

void func_80061AF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = call_game(rdram, ctx, func_80089308, header_size);
    if (header != 0) {
        store_u32(rdram, header + first, 0);
        store_u32(rdram, header + last, 0);
        store_u32(rdram, header + count, 0);
    }
    set_result(ctx, header);
}

void func_80061E44_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Read before the allocation, whose own argument goes through the same context.
    const std::uint32_t k = arg(ctx, 0), a = arg(ctx, 1), b = arg(ctx, 2);
    const std::uint32_t e = call_game(rdram, ctx, func_80089308, entry_size);
    if (e != 0) {
        // Zero links and owner mark an element that is in no list yet; func_80061BE8 does the
        // linking.
        store_u32(rdram, e + next, 0);
        store_u32(rdram, e + previous, 0);
        store_u32(rdram, e + owner, 0);
        store_u32(rdram, e + key, k);
        store_u32(rdram, e + flags, b);
        store_u32(rdram, e + flags_set, b);
        store_u32(rdram, e + value_a, a);
        store_u32(rdram, e + value_a_set, a);
    }
    set_result(ctx, e);
}

void func_80061BE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0), k = arg(ctx, 1), a = arg(ctx, 2), b = arg(ctx, 3);
    if (header == 0) return;
    // An existing element is updated in place and keeps its position. This calls find directly, so
    // key 0 is accepted here, although the getters and the flag change below treat it as a miss.
    if (const std::uint32_t e = find(rdram, header, k); e != 0) {
        store_u32(rdram, e + flags, b);
        store_u32(rdram, e + flags_set, b);
        store_u32(rdram, e + value_a, a);
        store_u32(rdram, e + value_a_set, a);
        return;
    }
    const std::uint32_t e = call_game(rdram, ctx, func_80061E44, k, a, b);
    // When the allocation fails the list stays as it was, and no result is set to tell the caller.
    if (e == 0) return;
    unlink(rdram, e);
    append(rdram, header, e);
}

void func_80061D2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = lookup(rdram, arg(ctx, 0), arg(ctx, 1)), bits = arg(ctx, 2), operation = arg(ctx, 3);
    if (e == 0) return set_result(ctx, not_found);
    const std::uint32_t word = load_u32(rdram, e + flags);
    // With word 0x5 and bits 0x3, operations 0 and 2 give 0x7, 1 and 3 give 0x3, 4 gives 0x4 and 5
    // gives 0. The second copy is left alone, so it still holds the flags from the last add or
    // update.
    switch (operation) {
    case 0:
    case 2: store_u32(rdram, e + flags, word | bits); break;
    case 1:
    case 3: store_u32(rdram, e + flags, bits); break;
    case 4: store_u32(rdram, e + flags, word & ~bits); break;
    case 5: store_u32(rdram, e + flags, 0); break;
    // An unknown operation leaves the word unchanged but still reports 0, as for success.
    default: break;
    }
    set_result(ctx, 0);
}

// Reads the working flag word, so changes made by func_80061D2C show up here.
void func_80061DCC_body(std::uint8_t* rdram, CpuContext* ctx) { copy_out(rdram, ctx, flags); }
void func_80061E08_body(std::uint8_t* rdram, CpuContext* ctx) { copy_out(rdram, ctx, value_a); }

// Every element is unlinked before its block is freed; the header goes last.
void func_80061B20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = arg(ctx, 0);
    if (header == 0) return;
    for (std::uint32_t e = load_u32(rdram, header + first); e != 0;) {
        // Saved first, because the element's next link can't be relied on once it is unlinked and
        // its block freed.
        const std::uint32_t following = load_u32(rdram, e + next);
        unlink(rdram, e);
        call_game(rdram, ctx, func_80061EAC, e);
        e = following;
    }
    free_block(rdram, ctx, header);
}

void func_80061EAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (arg(ctx, 0) != 0) free_block(rdram, ctx, arg(ctx, 0));
}
