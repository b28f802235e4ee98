/*
 * Builds working replacements for routines the engine services call, so tests can run those
 * services on emulated RDRAM. Heap creation takes memory from the boot region through its routine,
 * fills a 16-byte descriptor in the module's table and empties the heap; a slot entry then points
 * at that descriptor, and allocation and free go through the slot. Errors go to the real reporter
 * with threshold 29: lower codes halt the game by throwing, while 31 and 35 are recorded and the
 * routine returns. EngineTest holds these fakes and reads the reporter's three-entry table.
 */
#include "engine_fakes.h"

#include "../engine.h"
#include "quarniled/globals.h"

#include <ostream>

namespace engine_fakes {

using namespace quarniled::globals;

namespace {

using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;
using quarniled::engine::arg;
using quarniled::engine::set_result;

constexpr std::uint32_t table_counts = 0x800E3F3Au;
constexpr std::uint32_t free_list_header = 8;
constexpr std::uint32_t allocated_marker = 0xA110CA7Eu;

// Rounds up to a multiple, not only for powers of two: 13 with alignment 8 gives 20 / 8 · 8 = 16.
// The alignment must not be 0, as it divides.
std::uint32_t round_up(std::uint32_t v, std::uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

void report(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    quarniled::engine::report_error(rdram, ctx, memory_threshold, load_u8(rdram, memory_module_byte), 0, code);
}

// Header bytes at a heap's base: header size, alignment, flags.
std::uint32_t alignment_of(const std::uint8_t* rdram, std::uint32_t d) {
    return load_u8(rdram, load_u32(rdram, d) + 1);
}
std::uint32_t flags_of(const std::uint8_t* rdram, std::uint32_t d) { return load_u8(rdram, load_u32(rdram, d) + 2); }
bool is_bump(const std::uint8_t* rdram, std::uint32_t d) { return (flags_of(rdram, d) & 1) != 0; }

// Puts a heap back to its empty state: a bump heap's last block before its first, a free-list
// heap's bytes one free block.
void empty_heap(std::uint8_t* rdram, std::uint32_t d) {
    const std::uint32_t base = load_u32(rdram, d + heap_base), end = load_u32(rdram, d + heap_end);
    const std::uint32_t alignment = alignment_of(rdram, d);
    // The header takes one whole alignment unit, so the first block starts aligned whenever the
    // base is.
    const std::uint32_t first = base + alignment;
    if (flags_of(rdram, d) & 2) {
        for (std::uint32_t a = first; a <= end; ++a) store_u8(rdram, a, 0xAA);
    }
    if (is_bump(rdram, d)) {
        store_u32(rdram, d + heap_free_list, 0xFFFFFFFFu);
        // One byte before the first block, because the next block starts at this value plus 1.
        store_u32(rdram, d + heap_last_used, first - 1);
        if (end - (first - 1) >= 4) store_u32(rdram, first, guard_word);
    } else {
        // The end is inclusive, hence the + 1; the size includes the block's own 8-byte header.
        store_u32(rdram, first, end + 1 - first); // free block: size, next
        store_u32(rdram, first + 4, 0);
        store_u32(rdram, d + heap_free_list, first);
        store_u32(rdram, d + heap_last_used, first - 1);
    }
}

std::uint32_t slot_descriptor(const std::uint8_t* rdram, std::uint32_t slot) {
    // A slot entry is 8 bytes: module and heap number in the first two, the descriptor address in
    // the word at 4, which is 0 for a slot set up without a heap.
    return load_u32(rdram, load_u32(rdram, slot_table_word) + 8 * slot + 4);
}

std::uint32_t bump_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t size) {
    const std::uint32_t alignment = alignment_of(rdram, d), flags = flags_of(rdram, d);
    const std::uint32_t rounded = round_up(size, alignment);
    if ((flags & 4) && rounded % alignment != 0) return report(rdram, ctx, 26), 0;
    const std::uint32_t last = load_u32(rdram, d + heap_last_used), end = load_u32(rdram, d + heap_end);
    // Both addresses are inclusive, so the difference is exactly the free byte count: last
    // 0x8040000F and end 0x8040007F leave 0x70.
    const std::uint32_t left = end - last;
    if (left < rounded) return report(rdram, ctx, 35), 0;
    // Flag 8 asks for the guard check. The guard is written only where at least 4 bytes remain, so
    // the check needs the same condition or it would read past the heap. Code 27 halts.
    if ((flags & 8) && left > 3 && load_u32(rdram, last + 1) != guard_word) return report(rdram, ctx, 27), 0;
    const std::uint32_t block = last + 1;
    store_u32(rdram, d + heap_last_used, last + rounded);
    // The new guard sits where the next block will begin. With alignment 16, a request of 20 takes
    // 32 bytes and the guard lands at last + 33.
    if (end - (last + rounded) >= 4) store_u32(rdram, last + rounded + 1, guard_word);
    return block;
}

std::uint32_t list_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t size) {
    const std::uint32_t need = round_up(size, 8) + free_list_header;
    // Holds the address of the word that points at the current block, so the list head and a
    // block's next field are updated in the same way.
    std::uint32_t link = d + heap_free_list;
    for (std::uint32_t block = load_u32(rdram, link); block != 0; link = block + 4, block = load_u32(rdram, link)) {
        const std::uint32_t have = load_u32(rdram, block);
        if (have < need) continue;
        // The rest must hold a header and 8 bytes. With need 32, a block of 64 leaves a free block
        // of 32; a block of 40 is given out whole and keeps its size of 40.
        if (have - need >= 16) { // split: the rest stays free
            store_u32(rdram, block + need, have - need);
            store_u32(rdram, block + need + 4, load_u32(rdram, block + 4));
            store_u32(rdram, link, block + need);
            store_u32(rdram, block, need);
        } else {
            store_u32(rdram, link, load_u32(rdram, block + 4));
        }
        // Overwrites the next link, so it must follow the unlinking above, which still reads it.
        store_u32(rdram, block + 4, allocated_marker);
        return block + free_list_header;
    }
    return report(rdram, ctx, 35), 0;
}

} // namespace

EngineHeaps::EngineHeaps(std::uint8_t* rdram) : rdram_(rdram) {
    store_u8(rdram, memory_module_byte, memory_module);
    store_u32(rdram, slot_table_word, slot_table);
    // The order of the calls below matters: boot_requests and boot_release find their fakes at
    // positions 0 and 1, the first two added.
    auto fake = [this](std::uint32_t address, harness::FakeFunction::Behaviour behaviour) {
        fakes_.push_back(std::make_unique<harness::FakeFunction>(address, std::move(behaviour)));
    };
    // Boot region: a0 = size, v0 = memory (the redirected address while the redirect byte is 1).
    fake(0x80002EDCu, [this](std::uint8_t* r, CpuContext* c) {
        if (load_u8(r, region_redirect) == 1) return set_result(c, load_u32(r, redirect_word));
        const std::uint32_t size = round_up(arg(c, 0), 16);
        // Running out answers 0 and leaves boot_next_ alone, so a smaller request can still
        // succeed.
        if (boot_next_ + size > boot_region + boot_region_size) return set_result(c, 0);
        set_result(c, boot_next_);
        boot_next_ += size;
    });
    fake(0x80002DA4u, {}); // gives memory back to the boot region: nothing to do here
    fake(0x80002B40u, [](std::uint8_t*, CpuContext* c) { throw GameHalted{arg(c, 0)}; });
    // Heap table: a0 = module, a1 = count (byte).
    fake(0x800A5450u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t module = arg(c, 0) & 0xFF, count = arg(c, 1) & 0xFF;
        if (count == 0) return;
        quarniled::engine::set_arg(c, 0, count * 16);
        func_80002EDC(r, c);
        const std::uint32_t table = quarniled::engine::result(c);
        store_u32(r, heap_tables + 4 * module, table);
        store_u8(r, table_counts + module, static_cast<std::uint8_t>(count));
        // This base marks a descriptor as unused; the address search skips it and heap deletion
        // writes it back.
        for (std::uint32_t i = 0; i < count; ++i) store_u32(r, table + 16 * i + heap_base, 0xFFFFFFFFu);
    });
    // Heap creation: a0 = heap, a1 = module, a2 = table, a3 = size, alignment and flags on the stack.
    fake(0x800A3DB8u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t heap = arg(c, 0) & 0xFF, table = arg(c, 2), size = arg(c, 3);
        const std::uint32_t flags = quarniled::geometry::stack_arg(r, c, 6);
        const bool bump = flags & 1;
        const std::uint32_t alignment = bump ? quarniled::geometry::stack_arg(r, c, 5) & 0xFF : 8;
        // The extra unit holds the header: size 100 with alignment 16 becomes 112 + 16 = 128.
        const std::uint32_t rounded = round_up(size, alignment) + alignment;
        quarniled::engine::set_arg(c, 0, rounded);
        func_80002EDC(r, c);
        const std::uint32_t base = quarniled::engine::result(c);
        if (base == 0) return report(r, c, 31);
        // Blocks from the boot region start on multiples of 16, so a larger alignment can fail
        // here and halt: 32 on base 0x80400010 leaves 16.
        if (base % alignment != 0) return report(r, c, 2);
        const std::uint32_t d = table + 16 * heap;
        store_u32(r, d + heap_base, base);
        store_u32(r, d + heap_end, base + rounded - 1);
        store_u8(r, base, static_cast<std::uint8_t>(alignment));
        store_u8(r, base + 1, static_cast<std::uint8_t>(alignment));
        store_u8(r, base + 2, static_cast<std::uint8_t>(flags));
        // Needs the base, end and header bytes stored above, since it reads the alignment and
        // flags back from them.
        empty_heap(r, d);
    });
    fake(0x800A404C, [](std::uint8_t* r, CpuContext* c) { empty_heap(r, arg(c, 2) + 16 * (arg(c, 0) & 0xFF)); });
    fake(0x800A413Cu, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t d = arg(c, 2) + 16 * (arg(c, 0) & 0xFF);
        quarniled::engine::set_arg(c, 0, load_u32(r, d + heap_base));
        func_80002DA4(r, c);
        store_u32(r, d + heap_base, 0xFFFFFFFFu);
    });
    // Allocation slot: a0 = module, a1 = heap (255 = none, fatal error 24), a2 = slot.
    fake(0x800A5304u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t module = arg(c, 0) & 0xFF, heap = arg(c, 1) & 0xFF;
        const std::uint32_t entry = load_u32(r, slot_table_word) + 8 * arg(c, 2);
        store_u8(r, entry, static_cast<std::uint8_t>(module));
        store_u8(r, entry + 1, static_cast<std::uint8_t>(heap));
        store_u32(r, entry + 4, heap == 0xFF ? 0 : load_u32(r, heap_tables + 4 * module) + 16 * heap);
        // Reported last because code 24 throws; the entry with descriptor 0 is already in place,
        // and later allocations through it answer 0.
        if (heap == 0xFF) report(r, c, 24);
    });
    // Allocation through a slot: a0 = size, a1 = slot; v0 = block or 0.
    fake(0x800A4174u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t size = arg(c, 0), d = slot_descriptor(r, arg(c, 1));
        if (size == 0 || d == 0) return set_result(c, 0);
        set_result(c, is_bump(r, d) ? bump_allocate(r, c, d, size) : list_allocate(r, c, d, size));
    });
    // The heap holding address a0: its handle (module × 256 + heap) to the halfword at a1 and its
    // base to the word at a2; 0xFFFF and the word untouched when no heap in use holds it.
    fake(0x800A5110u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t address = arg(c, 0);
        for (std::uint32_t module = 0; module < 32; ++module) {
            const std::uint32_t table = load_u32(r, heap_tables + 4 * module);
            if (table == 0) continue;
            for (std::uint32_t heap = 0; heap < load_u8(r, table_counts + module); ++heap) {
                const std::uint32_t d = table + 16 * heap, base = load_u32(r, d + heap_base);
                if (base == 0xFFFFFFFFu || address < base || address > load_u32(r, d + heap_end)) continue;
                // Module 9, heap 2 gives 9 · 256 + 2 = 2306, or 0x0902; the base lookup below
                // takes it apart again.
                quarn::store_u16(r, arg(c, 1), static_cast<std::uint16_t>(module * 256 + heap));
                store_u32(r, arg(c, 2), base);
                return;
            }
        }
        quarn::store_u16(r, arg(c, 1), 0xFFFF);
    });
    // Base of the heap of handle a0.
    fake(0x800A5210u, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t handle = arg(c, 0) & 0xFFFF;
        set_result(c, load_u32(r, load_u32(r, heap_tables + 4 * (handle >> 8)) + 16 * (handle & 0xFF) + heap_base));
    });
    // Free through a slot: a0 = block, a1 = slot. Fatal error 28 on a bump heap.
    fake(0x800A451Cu, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t block = arg(c, 0), d = slot_descriptor(r, arg(c, 1));
        if (is_bump(r, d)) return report(r, c, 28);
        // The size word in the header is still that of the allocation, so only the link is
        // rewritten. The block goes to the head of the list and is not merged with its neighbours.
        const std::uint32_t header = block - free_list_header;
        store_u32(r, header + 4, load_u32(r, d + heap_free_list));
        store_u32(r, d + heap_free_list, header);
    });
}

EngineHeaps::~EngineHeaps() = default;

std::uint32_t EngineHeaps::descriptor(std::uint32_t module, std::uint32_t heap) const {
    return load_u32(rdram_, heap_tables + 4 * module) + 16 * heap;
}

std::uint32_t EngineHeaps::bytes_left(std::uint32_t module, std::uint32_t heap) const {
    const std::uint32_t d = descriptor(module, heap);
    return load_u32(rdram_, d + heap_end) - load_u32(rdram_, d + heap_last_used);
}

std::vector<std::uint32_t> EngineHeaps::boot_requests() const {
    std::vector<std::uint32_t> out;
    for (const harness::RecordedCall& call : fakes_.at(0)->calls()) out.push_back(static_cast<std::uint32_t>(call.a0));
    return out;
}

OtherAreas::OtherAreas()
    : float_max_(0x800032A0u,
                 [](std::uint8_t*, CpuContext* c) {
                     const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                     // When either input is NaN the comparison is false and the second one is
                     // returned.
                     quarn::set_fpr_f32(c, 0, a > b ? a : b);
                 }),
      add64_(0x800AAD20u,
             [](std::uint8_t* r, CpuContext* c) {
                 const std::uint32_t a = arg(c, 0), b = arg(c, 1);
                 const std::uint64_t sum = ((std::uint64_t{load_u32(r, a + 4)} << 32) | load_u32(r, a)) +
                                           ((std::uint64_t{load_u32(r, b + 4)} << 32) | load_u32(r, b));
                 store_u32(r, a, static_cast<std::uint32_t>(sum));
                 store_u32(r, a + 4, static_cast<std::uint32_t>(sum >> 32));
             }),
      subtract64_(0x800AAD5Cu, [](std::uint8_t* r, CpuContext* c) {
          const std::uint32_t a = arg(c, 0), b = arg(c, 1);
          const std::uint32_t high_a = load_u32(r, a + 4), high_b = load_u32(r, b + 4);
          const std::uint32_t low_a = load_u32(r, a), low_b = load_u32(r, b);
          // Equal high words give a high word of 0 without comparing the low words; the borrow
          // applies only on the path below.
          if (high_a == high_b) {
              store_u32(r, a + 4, 0);
              store_u32(r, a, low_a - low_b);
              return;
          }
          // For 0x100000100 − 0xFFFFFF00 the low words borrow, giving low 0x200 and high 1 − 0 − 1
          // = 0.
          const std::uint32_t borrow = low_a < low_b ? 1 : 0;
          store_u32(r, a, low_a - low_b);
          store_u32(r, a + 4, high_a - high_b - borrow);
      }) {}

std::ostream& operator<<(std::ostream& os, const ErrorEntry& e) {
    // The module is widened to int because a stream prints an 8-bit value as a character.
    return os << "{code " << e.code << ", module " << int{e.module} << ", key " << e.key << "}";
}

EngineTest::EngineTest() { clear_errors(); }

ErrorEntry EngineTest::error(std::uint32_t i) const {
    const std::uint32_t e = error_table + 8 * i;
    return {quarn::load_u16(rdram, e), load_u8(rdram, e + 2), load_u32(rdram, e + 4)};
}

std::vector<ErrorEntry> EngineTest::errors() const {
    std::vector<ErrorEntry> out;
    // Stops at the first code 0, so it relies on the entries in use lying together at the front of
    // the table.
    for (std::uint32_t i = 0; i < 3 && error(i).code != 0; ++i) out.push_back(error(i));
    return out;
}

void EngineTest::clear_errors() { quarn::fill_rdram(rdram, error_table, 0, 24); }

void EngineTest::set_up_allocator(std::uint32_t size) {
    quarn::store_u8(rdram, 0x800C8C00u, 0xFF);
    call(func_8008AAF0);
    call(func_8008AB44, {.a0 = 0, .a1 = size});
    call(func_8008AC54, {.a0 = 0});
}

} // namespace engine_fakes
