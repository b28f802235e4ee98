// The engine memory system: per-module tables of heap descriptors, block heaps (first fit, an
// address-ordered free list, neighbours merged) and linear heaps (aligned blocks one after
// another), allocation slots that select the heap for the next operation, and the owner table
// that gives each calling thread its own slot.
//
// Block heaps count in units of 8 bytes. Every block starts with its size in units as a 64-bit
// number; a free block adds a 64-bit link to the next free block (the address sign-extended).

#include "memory.h"

#include "quarniled/stops.h"
#include "quarniled/globals.h"

#include <algorithm>
#include <string>

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

// Allocation requests name a slot, the slot entry holds the address of a heap descriptor in game
// memory, and that descriptor decides between the block and the linear allocator. A module's table
// of descriptors comes first, then a heap is created in one of them, then a slot is pointed at it;
// allocating, freeing and resizing work through the slot after that. The descriptor's head field
// doubles as the kind of heap: a free-list address (0 when nothing is free) or the linear marker.
// All state lives in game memory, so the C++ objects here are mere views and nothing is cached
// between calls.
constexpr std::uint32_t slot_table = 0x800EA330u;
constexpr std::uint32_t owner_table = 0x800ECC28u;
constexpr std::uint32_t owners_in_use = 0x800ECC24u; // byte
constexpr std::uint32_t slot_capacity = 0x800ECC25u; // byte: slots and owner entries

constexpr std::uint32_t threshold = 29;
constexpr std::uint32_t code_misaligned = 2, code_no_heap = 24, code_guard = 27, code_linear = 28, code_no_region = 31,
                        code_full = 35;

// Creation flags. flag_linear is tested at creation alone; afterwards the kind is told from the
// descriptor's head field. A linear heap keeps the low byte of the flags in its own header, where
// fill and guard are looked up again on each allocation and reset.
constexpr std::uint32_t flag_linear = 1, flag_fill = 2, flag_guard = 8;
// Goes into the base field of a descriptor that has no heap. linear_marker has the same value but
// goes into the head field, so the two do not clash.
constexpr std::uint32_t unused = 0xFFFFFFFFu;
constexpr std::uint32_t linear_marker = 0xFFFFFFFFu;
constexpr std::uint8_t guard_bytes[4] = {0xE1, 0x23, 0x45, 0x6E};

// The alignment has to be a power of two, since the mask clears the low bits: round_up(13, 8) is
// 20 with its low three bits cleared, 16. Values already aligned stay as they are, and 0 stays 0.
std::uint32_t round_up(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

void report_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    report(rdram, ctx, threshold, quarn::load_u8(rdram, memory_module), code);
}

// ---- descriptors ----

struct Heap {
    // Address of the descriptor in game memory. Every accessor reads or writes through it, so two
    // Heap values with the same address see each other's changes at once.
    std::uint32_t d;
    std::uint32_t base(const std::uint8_t* r) const { return quarn::load_u32(r, d); }
    // The address of the last byte, not one past it: a size is end - base + 1, and an address
    // equal to end still belongs to the heap.
    std::uint32_t end(const std::uint8_t* r) const { return quarn::load_u32(r, d + 4); }
    std::uint32_t head(const std::uint8_t* r) const { return quarn::load_u32(r, d + 8); }
    // In a linear heap, the last byte handed out, so the next block starts at mark + 1. In a block
    // heap, the highest last byte that a block has reached since the heap was created or reset.
    std::uint32_t mark(const std::uint8_t* r) const { return quarn::load_u32(r, d + 12); }
    void set_head(std::uint8_t* r, std::uint32_t v) const { quarn::store_u32(r, d + 8, v); }
    void set_mark(std::uint8_t* r, std::uint32_t v) const { quarn::store_u32(r, d + 12, v); }
    bool linear(const std::uint8_t* r) const { return head(r) == linear_marker; }
    // Moves the mark up and never down, so freeing a block heap's topmost block leaves it where it
    // was; reset_heap is what brings it back.
    void raise_mark(std::uint8_t* r, std::uint32_t last) const { set_mark(r, std::max(mark(r), last)); }
};

// The slot's selected heap. Slot numbers past the table would select through other memory.
std::uint32_t slot_entry(const std::uint8_t* rdram, std::uint32_t slot) {
    const std::uint32_t capacity = quarn::load_u8(rdram, slot_capacity);
    if (slot >= capacity) {
        limit_stop("engine memory",
                   "slot " + std::to_string(slot) + " is past the " + std::to_string(capacity) + " allocation slots");
    }
    // A slot entry has 8 bytes: the module at +0, the heap index at +1 and the descriptor's
    // address at +4, as func_800A5304 writes them.
    return quarn::load_u32(rdram, slot_table) + 8 * slot;
}
// Takes the descriptor address straight from the slot entry. The slot must have been given a heap
// through func_800A5304 before anything is allocated or freed through it.
Heap slot_heap(const std::uint8_t* rdram, std::uint32_t slot) {
    return Heap{quarn::load_u32(rdram, slot_entry(rdram, slot) + 4)};
}

// Run this before indexing heap_tables with a module number; the callers use the number right
// after it without a test of their own.
void check_module(std::uint32_t module) {
    if (module >= module_limit) {
        limit_stop("engine memory", "module " + std::to_string(module) + " is past the " +
                                        std::to_string(module_limit) + " heap tables");
    }
}

// ---- blocks ----

std::uint32_t units(const std::uint8_t* r, std::uint32_t block) {
    // Takes the low 32 bits of the 64-bit size. The count includes the 8 bytes of the size field
    // itself, so a block of n units has n - 1 units of data.
    return static_cast<std::uint32_t>(quarn::load_u64(r, block));
}
void set_units(std::uint8_t* r, std::uint32_t block, std::uint64_t n) { quarn::store_u64(r, block, n); }
// Reads the low half of the 64-bit link, which lies at +12 because game memory is big-endian. A
// link of 0 ends the list.
std::uint32_t link(const std::uint8_t* r, std::uint32_t block) { return quarn::load_u32(r, block + 12); }
void set_link(std::uint8_t* r, std::uint32_t block, std::uint32_t next) {
    quarn::store_u64(r, block + 8, quarn::sign_extend(next));
}
// The address just past the block. Two blocks touch exactly when this equals the start of the
// second one, which is the test used for merging.
std::uint32_t after(const std::uint8_t* r, std::uint32_t block) { return block + 8 * units(r, block); }
// Needs 16 bytes at the block, for size and link. This is why a leftover of one unit cannot become
// a free block and goes to its neighbour or stays with the block in use.
void write_free(std::uint8_t* r, std::uint32_t block, std::uint64_t n, std::uint32_t next) {
    set_units(r, block, n);
    set_link(r, block, next);
}
// A free block absorbs `next` when they touch.
void absorb_if_touching(std::uint8_t* r, std::uint32_t block, std::uint32_t next) {
    if (next != 0 && after(r, block) == next) {
        // The sizes are added whole, so the size and link fields of `next` become plain free
        // space. One block is absorbed per call, which is enough because free blocks further up
        // were already merged with each other.
        set_units(r, block, quarn::load_u64(r, block) + quarn::load_u64(r, next));
        set_link(r, block, link(r, next));
    }
}

// Puts `block` into the list where `at` was: as head when `at` is the head, else after `before`.
void take_place(std::uint8_t* r, const Heap& heap, std::uint32_t at, std::uint32_t before, std::uint32_t block) {
    // `at` is merely compared as an address and its memory is not read. That matters in
    // block_reallocate, where a moved block has overwritten it by this time.
    if (heap.head(r) == at) {
        heap.set_head(r, block);
    } else {
        set_link(r, before, block);
    }
}

std::uint32_t block_allocate(std::uint8_t* r, CpuContext* ctx, const Heap& heap, std::uint32_t size) {
    // Rounds up to whole units and adds one for the size field: 20 bytes give 27 / 8 = 3, plus 1,
    // so 4 units or 32 bytes. As heap_allocate turns away size 0, the result is at least 2, and
    // the block can hold a link once it is freed.
    std::uint32_t need = (size + 7) / 8 + 1;
    std::uint32_t previous = 0;
    std::uint32_t found = heap.head(r);
    while (found != 0 && units(r, found) < need) {
        previous = found;
        found = link(r, found);
    }
    if (found == 0) {
        report_memory(r, ctx, code_full);
        return 0;
    }
    const std::uint32_t rest = units(r, found) - need;
    std::uint32_t replacement;
    // Splits when the leftover can hold a free block. With 10 units free and 4 needed, 6 units
    // stay free at found + 32; with 5 free and 4 needed, the single spare unit goes to the caller
    // and the block is recorded as 5.
    if (rest >= 2) {
        replacement = found + 8 * need;
        write_free(r, replacement, rest, link(r, found));
    } else {
        need = units(r, found);
        replacement = link(r, found);
    }
    // No predecessor means the head itself was taken. The replacement is 0 when the last free
    // block is used up, which leaves an empty list.
    if (previous == 0) {
        heap.set_head(r, replacement);
    } else {
        set_link(r, previous, replacement);
    }
    // Written last, because the leftover and the search both needed the old size. The old link is
    // not cleared and lies in the first 8 bytes of the caller's data.
    set_units(r, found, need);
    heap.raise_mark(r, found + 8 * need - 1);
    return found + 8;
}

// Moves the mark up past the new block. Single blocks are never given back; space returns when the
// whole heap is reset.
std::uint32_t linear_allocate(std::uint8_t* r, CpuContext* ctx, const Heap& heap, std::uint32_t size) {
    const std::uint32_t base = heap.base(r);
    // Rounding the size to the alignment in header byte 1 keeps mark + 1 aligned for the next
    // block. With alignment 16, a request for 20 bytes takes 32.
    size = round_up(size, quarn::load_u8(r, base + 1));
    const std::uint32_t flags = quarn::load_u8(r, base + 2);
    const std::uint32_t last = heap.mark(r);
    // Both are addresses of last bytes, so the difference is the exact number of free bytes, 0
    // when the heap is full.
    const std::uint32_t free_bytes = heap.end(r) - last;
    if (size > free_bytes) {
        report_memory(r, ctx, code_full);
        return 0;
    }
    // The guard word was written just above the previous block, so a mismatch means something
    // wrote past that block's end. It is reported and the allocation still goes on. With fewer
    // than 4 bytes left no guard was written, hence the size test.
    if ((flags & flag_guard) != 0 && free_bytes >= 4) {
        if (call_game(r, ctx, func_800A3D5C, last + 1) == 0) report_memory(r, ctx, code_guard);
    }
    if ((flags & flag_fill) != 0) {
        // Puts the fill value back over the old guard word, so the new block begins like the rest
        // of the filled heap. This has to come before the new guard is written: in a block shorter
        // than 4 bytes the loop reaches past its end and would overwrite that guard.
        for (std::uint32_t a = last + 1; a <= last + 4 && a <= heap.end(r); ++a) quarn::store_u8(r, a, 0xAA);
    }
    heap.set_mark(r, last + size);
    // The guard is written here whatever the flags say; flag_guard decides whether the next
    // allocation checks it. The mark must already be moved, since the guard goes right above the
    // new block.
    if (heap.end(r) - heap.mark(r) >= 4) call_game(r, ctx, func_800A3D18, heap.mark(r) + 1);
    return last + 1;
}

std::uint32_t heap_allocate(std::uint8_t* r, CpuContext* ctx, const Heap& heap, std::uint32_t size) {
    // Returns 0 without a report, so a caller sees the same result as for a full heap but no error
    // code is raised.
    if (size == 0) return 0;
    return heap.linear(r) ? linear_allocate(r, ctx, heap, size) : block_allocate(r, ctx, heap, size);
}

// Walks the address-ordered list to the gap where the block belongs, links it in and merges it
// with a free neighbour on either side. The pointer must come from this heap and be still
// allocated; the size is taken from the 8 bytes before it.
void block_free(std::uint8_t* r, const Heap& heap, std::uint32_t pointer) {
    const std::uint32_t block = pointer - 8;
    std::uint32_t previous = heap.head(r);
    std::uint32_t next = previous;
    while (next != 0 && pointer > next) {
        previous = next;
        next = link(r, next);
    }
    // No step was taken: either the list is empty (both are 0) or the block lies below the head.
    // It becomes the new head and can merge upwards only.
    if (previous == next) {
        set_link(r, block, next);
        absorb_if_touching(r, block, next);
        heap.set_head(r, block);
        return;
    }
    set_link(r, block, link(r, previous));
    // Merge upwards first, so that the size and link passed on to `previous` already cover `next`.
    // With 4 units at 0x1000, a freed block of 3 at 0x1020 and 5 free units at 0x1038, the block
    // grows to 8 and the lower one then to 12.
    absorb_if_touching(r, block, next);
    if (after(r, previous) == block) {
        set_units(r, previous, quarn::load_u64(r, previous) + quarn::load_u64(r, block));
        set_link(r, previous, link(r, block));
    } else {
        set_link(r, previous, block);
    }
}

// The byte count includes the size field. The ranges overlap when the free block below is smaller
// than the moved one, so the game routine called here has to cope with a lower, overlapping
// target.
void move_block(std::uint8_t* r, CpuContext* ctx, std::uint32_t to, std::uint32_t from, std::uint32_t bytes) {
    call_game(r, ctx, func_800161B4, to, from, bytes);
}

// Allocates anew elsewhere, copies `copy_bytes` and frees the old block; 0 when nothing fits.
std::uint32_t relocate(std::uint8_t* r, CpuContext* ctx, const Heap& heap, std::uint32_t pointer, std::uint32_t size,
                       std::uint32_t copy_bytes) {
    // Allocating before freeing means that a failure leaves the old block whole and its pointer
    // still good.
    const std::uint32_t moved = block_allocate(r, ctx, heap, size);
    if (moved == 0) return 0;
    // The copy has to come before block_free, which writes the list link into the first 8 bytes of
    // the old data.
    quarn::copy_within_rdram(r, moved, pointer, copy_bytes);
    block_free(r, heap, pointer);
    heap.raise_mark(r, after(r, moved - 8) - 1);
    return moved;
}

std::uint32_t block_reallocate(std::uint8_t* r, CpuContext* ctx, const Heap& heap, std::uint32_t pointer,
                               std::uint32_t size) {
    // Resizes in three stages: move to a large enough free block below, else use the free
    // neighbours, else relocate. A request that keeps or shrinks the size can still return a
    // different pointer, so callers must use the result.
    const std::uint32_t b = pointer - 8;
    const std::uint32_t old_units = units(r, b);
    const std::uint32_t data_units = (size + 7) / 8;
    const std::uint32_t need = data_units + 1;

    // 1. Any free block below that is large enough: the block moves down into it.
    for (std::uint32_t f = heap.head(r); f != 0 && f < b; f = link(r, f)) {
        if (units(r, f) >= need) {
            // block_allocate searches from the head with the same need, so it settles on this very
            // block. The copy takes the smaller of the two data sizes: shrinking from 5 data units
            // to 3 copies 24 bytes.
            return relocate(r, ctx, heap, pointer, data_units * 8, std::min(data_units, old_units - 1) * 8);
        }
    }

    // 2. The free neighbours: prev, the last free block below (the head when none is below), next
    // its successor (the head when none is below), pred the one before prev.
    std::uint32_t prev = heap.head(r), pred = prev, next = prev;
    // Leaves prev equal to next when no free block lies below, which the later branches use as the
    // sign that the head must be replaced. While prev is the head, pred equals it too.
    if (prev != 0 && prev < b) {
        while (link(r, prev) != 0 && link(r, prev) < b) {
            pred = prev;
            prev = link(r, prev);
        }
        next = link(r, prev);
    }
    const bool prev_adjacent = prev != 0 && prev < b && after(r, prev) == b;
    const bool next_adjacent = next != 0 && b + 8 * old_units == next;
    // Sizes and links around the block are read before anything moves, since moving the block down
    // overwrites the size and link of prev.
    const std::uint32_t prev_units = prev != 0 ? units(r, prev) : 0;
    const std::uint32_t next_units = next != 0 ? units(r, next) : 0;
    // Signed, so growth shows as a negative number. From 6 units, 20 bytes need 4 and leave 2
    // spare; 60 bytes need 9 and give -3.
    const auto spare = static_cast<std::int64_t>(old_units) - need;

    std::uint32_t block = b;
    std::uint64_t block_units = need;
    if (spare == 0) {
        // Even at an unchanged size the block slides down into a touching free block, which lets
        // the free space gather above it.
        if (!prev_adjacent) return pointer;
        move_block(r, ctx, prev, b, old_units * 8);
        block = prev;
        // The free space changes sides: with 2 free units at 0x1000 and a block of 5 at 0x1010,
        // the block moves to 0x1000 and the free units start at 0x1028. That address can lie
        // inside the old block, so the move must be done before write_free.
        const std::uint32_t rest = prev + 8 * old_units;
        write_free(r, rest, prev_units, next);
        absorb_if_touching(r, rest, next);
        take_place(r, heap, prev, pred, rest);
    } else if (spare > 0) {
        const auto shrink = static_cast<std::uint32_t>(spare);
        if (prev_adjacent) {
            // Moves just the units that are kept. With prev 2, old size 6 and need 4, the block
            // takes 4 units from prev on and 2 + 2 units are free above it.
            move_block(r, ctx, prev, b, need * 8);
            block = prev;
            const std::uint32_t rest = prev + 8 * need;
            write_free(r, rest, std::uint64_t{prev_units} + shrink, next);
            absorb_if_touching(r, rest, next);
            take_place(r, heap, prev, pred, rest);
        } else if (next_adjacent) {
            const std::uint32_t rest = b + 8 * need;
            // The surplus joins the free block above, so even one spare unit can be given back
            // here. The link of next is read before write_free runs, which for a surplus of one
            // unit overwrites that block's size and link.
            write_free(r, rest, std::uint64_t{shrink} + next_units, link(r, next));
            if (prev == next) {
                heap.set_head(r, rest);
            } else {
                set_link(r, prev, rest);
            }
        } else if (shrink == 1) {
            return pointer;
        } else {
            const std::uint32_t rest = b + 8 * need;
            write_free(r, rest, shrink, next);
            if (prev == next) {
                heap.set_head(r, rest);
            } else {
                set_link(r, prev, rest);
            }
        }
    } else {
        const auto grow = static_cast<std::uint32_t>(-spare);
        // The free block below covers the growth. With prev 4, old size 5 and need 8, growth is 3
        // and one unit remains; it is too small to stay free, so the block gets 9 units and next
        // takes the place of prev in the list.
        if (prev_adjacent && prev_units >= grow) {
            move_block(r, ctx, prev, b, old_units * 8);
            block = prev;
            const std::uint32_t rest_units = prev_units - grow;
            if (rest_units >= 2) {
                const std::uint32_t rest = prev + 8 * need;
                write_free(r, rest, rest_units, next);
                absorb_if_touching(r, rest, next);
                take_place(r, heap, prev, pred, rest);
            } else {
                block_units += rest_units;
                take_place(r, heap, prev, pred, next);
            }
        } else if (prev_adjacent && next_adjacent && std::uint64_t{prev_units} + next_units >= grow) {
            move_block(r, ctx, prev, b, old_units * 8);
            block = prev;
            const std::uint32_t rest_units = prev_units + next_units - grow;
            // next lies above both the old and the new place of the block, so its link is still
            // intact after the move. No merge is needed for the remainder, as next would already
            // have been merged with a touching successor.
            const std::uint32_t beyond = link(r, next);
            if (rest_units >= 2) {
                const std::uint32_t rest = prev + 8 * need;
                write_free(r, rest, rest_units, beyond);
                take_place(r, heap, prev, pred, rest);
            } else {
                block_units += rest_units;
                take_place(r, heap, prev, pred, beyond);
            }
        } else if (next_adjacent && next_units >= grow) {
            const std::uint32_t rest_units = next_units - grow;
            // Read before the new free block is written: with a growth of one unit, the new size
            // field lands on the old link.
            const std::uint32_t beyond = link(r, next);
            std::uint32_t replacement = beyond;
            if (rest_units >= 2) {
                replacement = next + 8 * grow;
                write_free(r, replacement, rest_units, beyond);
            } else {
                block_units += rest_units;
            }
            if (prev == next) {
                heap.set_head(r, replacement);
            } else {
                set_link(r, prev, replacement);
            }
        } else {
            // Nothing usable below or beside, so the whole old data is copied to a new block. On
            // failure the result is 0 and the old block remains allocated.
            return relocate(r, ctx, heap, pointer, data_units * 8, (old_units - 1) * 8);
        }
    }
    // Common end of the branches that changed the block. A moved block brought its old size along,
    // so the size has to be written after the move.
    set_units(r, block, block_units);
    heap.raise_mark(r, block + 8 * static_cast<std::uint32_t>(block_units) - 1);
    return block + 8;
}

void reset_heap(std::uint8_t* r, CpuContext* ctx, const Heap& heap) {
    const std::uint32_t base = heap.base(r);
    if (heap.linear(r)) {
        // Header byte 0 holds the distance from the base to the first block, so the three header
        // bytes survive a reset. With alignment 16 it is 16 and the mark goes to base + 15.
        heap.set_mark(r, base + quarn::load_u8(r, base) - 1);
        const std::uint32_t flags = quarn::load_u8(r, base + 2);
        if ((flags & flag_fill) != 0) {
            for (std::uint32_t a = heap.mark(r) + 1; a <= heap.end(r); ++a) quarn::store_u8(r, a, 0xAA);
        }
        // Follows the fill, which would otherwise wipe the guard word out.
        if ((flags & flag_guard) != 0 && heap.end(r) - heap.mark(r) >= 4) {
            call_game(r, ctx, func_800A3D18, heap.mark(r) + 1);
        }
        return;
    }
    // One free block over the whole area replaces the list. Pointers handed out before the reset
    // must no longer be used or freed.
    write_free(r, base, (heap.end(r) - base + 1) / 8, 0);
    heap.set_head(r, base);
    heap.set_mark(r, base);
}

Heap descriptor(const CpuContext* ctx) { return Heap{arg(ctx, 2) + descriptor_size * (arg(ctx, 0) & 0xFF)}; }

} // namespace

// a0 = slot count: the slot table and the owner table from the boot region, no heap tables.
void func_800A53BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0) & 0xFF;
    quarn::store_u32(rdram, slot_table, call_game(rdram, ctx, func_80002EDC, 8 * n));
    quarn::store_u32(rdram, owner_table, call_game(rdram, ctx, func_80002EDC, 8 * n));
    quarn::store_u8(rdram, slot_capacity, static_cast<std::uint8_t>(n));
    // Starts at 1, so entry 0 is never given to a caller by func_800A5238 and slot 0 stays outside
    // that scheme.
    quarn::store_u8(rdram, owners_in_use, 1);
    // A table address of 0 means that the module has no heaps; the search by address skips such
    // modules.
    for (std::uint32_t m = 0; m < module_limit; ++m) quarn::store_u32(rdram, heap_tables + 4 * m, 0);
}

// a0 = module, a1 = descriptor count: the module's heap table, every descriptor unused.
void func_800A5450_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t module = arg(ctx, 0) & 0xFF;
    const std::uint32_t count = arg(ctx, 1) & 0xFF;
    if (count == 0) return;
    check_module(module);
    const std::uint32_t table = call_game(rdram, ctx, func_80002EDC, descriptor_size * count);
    quarn::store_u32(rdram, heap_tables + 4 * module, table);
    // Marks each descriptor before the count is published, so a search by address does not take
    // leftover memory for a heap.
    for (std::uint32_t i = 0; i < count; ++i) quarn::store_u32(rdram, table + descriptor_size * i, unused);
    quarn::store_u8(rdram, heap_counts + module, static_cast<std::uint8_t>(count));
}

// a0 = heap index, a2 = heap table, a3 = size; sp+20 = alignment, sp+24 = creation flags.
void func_800A3DB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Heap heap = descriptor(ctx);
    const std::uint32_t size = arg(ctx, 3);
    const std::uint32_t flags = stack_arg(rdram, ctx, 6);
    const bool linear = (flags & flag_linear) != 0;
    const std::uint32_t alignment = linear ? (stack_arg(rdram, ctx, 5) & 0xFF) : 8;
    // The extra 3 bytes are for the linear header, rounded up with the rest. For 100 bytes at
    // alignment 16 this is 112, then 115 rounded to 128: 16 for header and padding, 112 for
    // blocks.
    const std::uint32_t amount = linear ? round_up(round_up(size, alignment) + 3, alignment) : round_up(size, 8);
    const std::uint32_t memory = call_game(rdram, ctx, func_80002EDC, amount);
    // Reported but not fatal: the heap is still created at that address. A result of 0 passes this
    // test and is caught by the next one, which leaves the descriptor untouched.
    if (memory % alignment != 0) report_memory(rdram, ctx, code_misaligned);
    if (memory == 0) return report_memory(rdram, ctx, code_no_region);
    quarn::store_u32(rdram, heap.d, memory);
    quarn::store_u32(rdram, heap.d + 4, memory + amount - 1);
    if (!linear) {
        heap.set_head(rdram, memory);
        heap.set_mark(rdram, memory);
        write_free(rdram, memory, amount / 8, 0);
        if ((flags & flag_fill) != 0) {
            // Starts past the 16 bytes that hold the free block's size and link, since filling
            // those would break the list just made.
            for (std::uint32_t a = memory + 16; a + 8 <= memory + amount; a += 8) {
                quarn::store_u32(rdram, a, 0);
                quarn::store_u32(rdram, a + 4, 0xAAAAAAAAu);
            }
        }
        return;
    }
    // Space for the three header bytes, rounded so that the first block is aligned: 16 at
    // alignment 16, 4 at alignment 4.
    const std::uint32_t first = round_up(3, alignment);
    heap.set_mark(rdram, memory + first - 1);
    heap.set_head(rdram, linear_marker);
    if ((flags & flag_fill) != 0) {
        for (std::uint32_t a = heap.mark(rdram) + 1; a <= heap.end(rdram); ++a) quarn::store_u8(rdram, a, 0xAA);
    }
    // These three bytes are what linear_allocate and reset_heap later read: first block offset,
    // alignment, flags. Each must fit into a byte.
    quarn::store_u8(rdram, memory, static_cast<std::uint8_t>(first));
    quarn::store_u8(rdram, memory + 1, static_cast<std::uint8_t>(alignment));
    quarn::store_u8(rdram, memory + 2, static_cast<std::uint8_t>(flags));
    if (heap.end(rdram) - heap.mark(rdram) >= 4) call_game(rdram, ctx, func_800A3D18, heap.mark(rdram) + 1);
}

// a0 = heap index, a2 = heap table: empties the heap.
void func_800A404C_body(std::uint8_t* rdram, CpuContext* ctx) { reset_heap(rdram, ctx, descriptor(ctx)); }

// a0 = heap index, a2 = heap table: the heap's memory goes back to the boot region.
void func_800A413C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Heap heap = descriptor(ctx);
    call_game(rdram, ctx, func_80002DA4, heap.base(rdram));
    // Marking the base is enough to take the heap out of the search by address. Slots that still
    // point at this descriptor have to be given another heap before their next use.
    quarn::store_u32(rdram, heap.d, unused);
}

// a0 = module, a1 = heap index (255 = none), a2 = slot.
void func_800A5304_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t module = arg(ctx, 0) & 0xFF;
    const std::uint32_t index = arg(ctx, 1) & 0xFF;
    const std::uint32_t entry = slot_entry(rdram, arg(ctx, 2) & 0xFF);
    quarn::store_u8(rdram, entry + 1, static_cast<std::uint8_t>(index));
    quarn::store_u8(rdram, entry, static_cast<std::uint8_t>(module));
    // Handled before check_module, because choosing no heap looks nothing up in the module's
    // table.
    if (index == no_heap) {
        quarn::store_u32(rdram, entry + 4, 0);
        return report_memory(rdram, ctx, code_no_heap);
    }
    check_module(module);
    // The slot keeps the descriptor's address, not the table's, so later operations need no
    // lookup. The index must be below the module's descriptor count.
    quarn::store_u32(rdram, entry + 4, heap_table(rdram, module) + descriptor_size * index);
}

// a0 = size, a1 = slot: v0 = the block, or 0 (nothing asked, or nothing fits: code 35).
void func_800A4174_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = arg(ctx, 0);
    set_result(ctx, heap_allocate(rdram, ctx, slot_heap(rdram, arg(ctx, 1) & 0xFF), size));
}

// a0 = pointer, a1 = slot: frees a block of a block heap (a linear heap: code 28).
void func_800A451C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t pointer = arg(ctx, 0);
    const Heap heap = slot_heap(rdram, arg(ctx, 1) & 0xFF);
    // A linear heap has no per-block sizes and no free list, so one block cannot be given back.
    if (heap.linear(rdram)) return report_memory(rdram, ctx, code_linear);
    block_free(rdram, heap, pointer);
}

// a0 = pointer, a1 = new size, a2 = slot: v0 = the block (moved down whenever it can), or 0.
void func_800A46F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t pointer = arg(ctx, 0);
    const std::uint32_t size = arg(ctx, 1);
    const Heap heap = slot_heap(rdram, arg(ctx, 2) & 0xFF);
    if (heap.linear(rdram)) {
        report_memory(rdram, ctx, code_linear);
        return set_result(ctx, 0);
    }
    // Size 0 acts as a free, and the 0 returned is then no sign of failure.
    if (size == 0) {
        block_free(rdram, heap, pointer);
        return set_result(ctx, 0);
    }
    set_result(ctx, block_reallocate(rdram, ctx, heap, pointer, size));
}

// a0 = key, a1 = tag: v0 = the caller's slot, a new entry when the key is not there yet.
void func_800A5238_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t key = arg(ctx, 0);
    const auto tag = static_cast<std::uint8_t>(arg(ctx, 1));
    const std::uint32_t table = quarn::load_u32(rdram, owner_table);
    const std::uint32_t in_use = quarn::load_u8(rdram, owners_in_use);
    std::uint32_t i = 1;
    // Stops at the first entry whose tag is not 0, and that entry is taken over below without
    // raising the count. A call with a tag of its own never matches a key, so it claims an entry
    // even when the key is present.
    for (; i < in_use && quarn::load_u8(rdram, table + 8 * i + 4) == 0; ++i) {
        if (quarn::load_u32(rdram, table + 8 * i) == key && tag == 0) return set_result(ctx, i);
    }
    const std::uint32_t capacity = quarn::load_u8(rdram, slot_capacity);
    // Entry 0 is left out, so a capacity of 4 serves three entries. The bound also keeps the count
    // within its byte.
    if (i >= capacity) {
        limit_stop("engine memory", "a slot for caller " + std::to_string(key) + " is past the " +
                                        std::to_string(capacity) + " allocation slots");
    }
    quarn::store_u32(rdram, table + 8 * i, key);
    quarn::store_u8(rdram, table + 8 * i + 4, tag);
    if (i == in_use) quarn::store_u8(rdram, owners_in_use, static_cast<std::uint8_t>(in_use + 1));
    set_result(ctx, i);
}

// a0 = address, a1 = halfword for the heap's handle (0xFFFF when none), a2 = word for its base.
void func_800A5110_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    // Set first, so an address outside every heap leaves 0xFFFF here; the word for the base is not
    // touched in that case.
    quarn::store_u16(rdram, arg(ctx, 1), 0xFFFF);
    const std::uint32_t modules = std::min<std::uint32_t>(quarn::load_u8(rdram, reporter_modules), module_limit);
    for (std::uint32_t m = 0; m < modules; ++m) {
        const std::uint32_t table = heap_table(rdram, m);
        const std::uint32_t count = quarn::load_u8(rdram, heap_counts + m);
        if (table == 0) continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            const Heap heap{table + descriptor_size * i};
            if (heap.base(rdram) == unused || address < heap.base(rdram) || address > heap.end(rdram)) continue;
            // Module 2, heap 3 gives 515, or 0x0203, which func_800A5210 splits again. The first
            // heap that contains the address wins.
            quarn::store_u16(rdram, arg(ctx, 1), static_cast<std::uint16_t>(m * 256 + i));
            quarn::store_u32(rdram, arg(ctx, 2), heap.base(rdram));
            return;
        }
    }
}

// a0 = heap handle (module x 256 + index): v0 = the heap's base.
void func_800A5210_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t handle = arg(ctx, 0) & 0xFFFF;
    // The handle is split without a range test, so it should be one that func_800A5110 returned
    // for a heap and not its 0xFFFF.
    set_result(ctx, quarn::load_u32(rdram, heap_table(rdram, handle >> 8) + descriptor_size * (handle & 0xFF)));
}

// a0 = address: writes the guard word there, byte by byte (any alignment).
void func_800A3D18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    // Writes 4 bytes whatever follows, so the linear heap code first makes sure that at least 4
    // are left above the mark.
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u8(rdram, address + i, guard_bytes[i]);
}

// a0 = address: v0 = 1 when the guard word is intact there.
void func_800A3D5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    bool intact = true;
    // Reading stops at the first byte that differs. linear_allocate turns a result of 0 into code
    // 27.
    for (std::uint32_t i = 0; i < 4; ++i) intact = intact && quarn::load_u8(rdram, address + i) == guard_bytes[i];
    set_result(ctx, intact ? 1 : 0);
}

void func_800A5100_body(std::uint8_t*, CpuContext*) {}
void func_800A5108_body(std::uint8_t*, CpuContext*) {}
