/*
 * Exercises the guest heap on two levels: on a plain host buffer through heap_init, heap_alloc and
 * heap_free, then through game addresses in the runtime's RDRAM. The heap lives inside the memory
 * it manages: a 160-byte record, then blocks that tile the rest, each opened by a 16-byte header
 * and linked by offsets from the record. Free blocks are also listed by size class.
 * check_invariants compares the chain, the lists and the record's counters after a change. The
 * runtime tests call init_heap before anything else and expect a mod error for a bad pointer or a
 * damaged header.
 */
#include "quarn/heap.h"
#include "quarn/rdram.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <map>
#include <random>
#include <vector>

namespace {

// Aligned to 16 because heap_init refuses a less aligned start. The tests keep it static, so its
// 64 KiB stay off the stack.
struct alignas(16) Arena {
    std::uint8_t bytes[1 << 16];
};

// Offsets count from the heap record itself. The first block lies past the record, so offset 0
// can't be a block and serves as the end mark of the chain and the lists.
quarn::GuestHeapBlock* block_at(quarn::GuestHeap* heap, std::uint32_t offset) {
    return reinterpret_cast<quarn::GuestHeapBlock*>(reinterpret_cast<std::uint8_t*>(heap) + offset);
}

// Walks the physical chain and the free lists and checks every invariant of the heap.
void check_invariants(quarn::GuestHeap* heap) {
    std::uint32_t offset = quarn::heap_header_size;
    std::uint32_t prev = 0;
    std::uint32_t covered = 0;
    std::uint32_t used_bytes = 0;
    bool prev_free = false;
    std::map<std::uint32_t, std::uint32_t> free_blocks; // offset -> class
    // The walk must end even on a bad chain: size is checked to be at least 32 and next to be
    // offset + size, so the offset keeps growing until next is 0 or an assertion returns.
    while (offset != 0) {
        quarn::GuestHeapBlock* b = block_at(heap, offset);
        ASSERT_EQ(b->prev, prev) << "at " << offset;
        ASSERT_EQ((offset - quarn::heap_header_size) % 32, 0u);
        ASSERT_GE(b->size, 32u);
        ASSERT_EQ(b->size % 32, 0u);
        // Two free neighbours would mean that a release failed to merge them.
        ASSERT_FALSE(prev_free && !b->used) << "adjacent free blocks at " << offset;
        if (b->used) {
            used_bytes += b->size;
        } else {
            // The class is the base-2 logarithm, rounded down, of the size in 32-byte units. 4064
            // bytes are 127 units, bit width 7, class 6; 4096 bytes are 128 units, class 7.
            free_blocks[offset] = static_cast<std::uint32_t>(std::bit_width(b->size / 32) - 1);
        }
        covered += b->size;
        prev_free = !b->used;
        if (b->next != 0) {
            ASSERT_EQ(b->next, offset + b->size);
        }
        prev = offset;
        offset = b->next;
    }
    // Blocks are contiguous, so the sum of their sizes equals the capacity only if no bytes are
    // lost at the end.
    ASSERT_EQ(covered, heap->capacity);
    ASSERT_EQ(used_bytes, heap->allocated);
    std::size_t listed = 0;
    for (std::uint32_t c = 0; c < 32; ++c) {
        // Each mask bit must mirror whether its list has a head, or an allocation guided by the
        // mask would miss a list or enter an empty one.
        ASSERT_EQ((heap->nonempty_mask >> c) & 1, heap->bins[c] != 0 ? 1u : 0u);
        std::uint32_t prev_free_offset = 0;
        for (std::uint32_t f = heap->bins[c]; f != 0; f = block_at(heap, f)->next_free) {
            // Asked with count first, since indexing the map below would insert a missing offset
            // and spoil the final count.
            ASSERT_EQ(free_blocks.count(f), 1u) << "listed block is not free";
            ASSERT_EQ(free_blocks[f], c) << "free block in the wrong class";
            // Checking the back link also stops a looping list: a block reached a second time has
            // a different predecessor than its single prev_free can name.
            ASSERT_EQ(block_at(heap, f)->prev_free, prev_free_offset);
            prev_free_offset = f;
            ++listed;
        }
    }
    // Listed blocks are known to be free, distinct and in their own class, so equal counts mean
    // that no free block is missing from the lists.
    ASSERT_EQ(listed, free_blocks.size());
}

TEST(GuestHeap, InitRefusesBadArguments) {
    static Arena arena;
    EXPECT_EQ(quarn::heap_init(nullptr, 4096), nullptr);
    EXPECT_EQ(quarn::heap_init(arena.bytes + 8, 4096), nullptr);
    // 191 is one byte short of the 160-byte record plus one 32-byte block.
    EXPECT_EQ(quarn::heap_init(arena.bytes, 191), nullptr);
    quarn::GuestHeap* heap = quarn::heap_init(arena.bytes, 192);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->capacity, 32u);
    // The smallest heap holds one 16-byte request.
    EXPECT_NE(quarn::heap_alloc(heap, 16), nullptr);
    // The only block is taken, so this request fails and is counted in the record.
    EXPECT_EQ(quarn::heap_alloc(heap, 16), nullptr);
    EXPECT_EQ(heap->out_of_memory_count, 1u);
    // Capacity rounds down to a multiple of 32.
    EXPECT_EQ(quarn::heap_init(arena.bytes, 160 + 100)->capacity, 96u);
}

// A request in bytes and the block size it must get, the 16-byte header included.
struct SizeCase {
    std::uint32_t request;
    std::uint32_t block;
};

class HeapSizeClasses : public ::testing::TestWithParam<SizeCase> {};

// The block is request + 16 rounded up to a power of two, at least 32. A request of 48 gives 64
// exactly, while 49 gives 65 and so takes 128. The arena is shared by all the cases, so each one
// starts with a new heap_init.
TEST_P(HeapSizeClasses, RequestsRoundUpToAPowerOfTwo) {
    static Arena arena;
    quarn::GuestHeap* heap = quarn::heap_init(arena.bytes, 160 + 8192);
    void* p = quarn::heap_alloc(heap, GetParam().request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(block_at(heap, quarn::heap_header_size)->size, GetParam().block);
    EXPECT_EQ(heap->allocated, GetParam().block);
    check_invariants(heap);
}

INSTANTIATE_TEST_SUITE_P(Edges, HeapSizeClasses,
                         ::testing::Values(SizeCase{1, 32}, SizeCase{16, 32}, SizeCase{17, 64}, SizeCase{48, 64},
                                           SizeCase{49, 128}, SizeCase{100, 128}, SizeCase{112, 128},
                                           SizeCase{113, 256}, SizeCase{1000, 1024}, SizeCase{1008, 1024},
                                           SizeCase{1009, 2048}));

TEST(GuestHeap, SplitAndMergeBack) {
    static Arena arena;
    quarn::GuestHeap* heap = quarn::heap_init(arena.bytes, 160 + 4096);
    void* p = quarn::heap_alloc(heap, 1);
    ASSERT_NE(p, nullptr);
    quarn::GuestHeapBlock* first = block_at(heap, 160);
    EXPECT_EQ(first->size, 32u);
    quarn::GuestHeapBlock* rest = block_at(heap, 192);
    EXPECT_EQ(rest->size, 4064u);
    // The one-byte request took 32 bytes at offset 160 and left 4096 - 32 = 4064 at offset 192.
    // That is not a power of two, so the remainder is filed under class 6, rounded down.
    EXPECT_EQ(heap->bins[6], 192u);
    EXPECT_EQ(heap->nonempty_mask, 1u << 6);
    quarn::heap_free(heap, p);
    EXPECT_EQ(first->size, 4096u);
    EXPECT_EQ(heap->nonempty_mask, 1u << 7);
    EXPECT_EQ(heap->allocated, 0u);
    // The peaks outlive the release. peak_allocated counts whole blocks, 32 here, while
    // peak_request keeps the size as asked, 1.
    EXPECT_EQ(heap->peak_allocated, 32u);
    EXPECT_EQ(heap->peak_request, 1u);
    check_invariants(heap);
}

TEST(GuestHeap, FreeingTheMiddleOfThreeFreeNeighboursMergesAll) {
    static Arena arena;
    // Room for exactly four 32-byte blocks, at offsets 160, 192, 224 and 256, with no free
    // remainder that could join a merge.
    quarn::GuestHeap* heap = quarn::heap_init(arena.bytes, 160 + 128);
    void* a = quarn::heap_alloc(heap, 16);
    void* b = quarn::heap_alloc(heap, 16);
    void* c = quarn::heap_alloc(heap, 16);
    void* d = quarn::heap_alloc(heap, 16);
    ASSERT_TRUE(a && b && c && d);
    quarn::heap_free(heap, a);
    quarn::heap_free(heap, c);
    check_invariants(heap);
    // a and c are free but apart. Releasing b must join it on both sides, giving 3 * 32 = 96 bytes
    // at a's offset.
    quarn::heap_free(heap, b);
    check_invariants(heap);
    EXPECT_EQ(block_at(heap, 160)->size, 96u);
    quarn::heap_free(heap, d);
    EXPECT_EQ(block_at(heap, 160)->size, 128u);
    check_invariants(heap);
}

TEST(GuestHeap, ZeroSizeAndCapacityEdges) {
    static Arena arena;
    quarn::GuestHeap* heap = quarn::heap_init(arena.bytes, 160 + 4096);
    quarn::GuestHeap before = *heap;
    EXPECT_EQ(quarn::heap_alloc(heap, 0), nullptr);
    // A zero-size request leaves the whole record untouched; it doesn't even count as an
    // out-of-memory failure.
    EXPECT_EQ(std::memcmp(&before, heap, sizeof before), 0);

    // 4081 + 16 is one byte more than the capacity. The failed request still raises peak_request,
    // while 4080 fills the heap exactly.
    EXPECT_EQ(quarn::heap_alloc(heap, 4096 - 16 + 1), nullptr);
    EXPECT_EQ(heap->out_of_memory_count, 1u);
    EXPECT_EQ(heap->peak_request, 4081u);
    EXPECT_NE(quarn::heap_alloc(heap, 4096 - 16), nullptr);
    EXPECT_EQ(heap->allocated, 4096u);
}

// A random run of allocations and releases, checked after every step against a model of which
// ranges are live: no two live blocks overlap, and every invariant holds.
TEST(GuestHeap, RandomRunKeepsInvariants) {
    static Arena arena;
    quarn::GuestHeap* heap = quarn::heap_init(arena.bytes, sizeof arena.bytes);
    // The fixed seed lets a failing run be repeated with the same build.
    std::mt19937 rng(77);
    std::map<std::uint8_t*, std::uint32_t> live; // pointer -> requested size
    for (int step = 0; step < 4000; ++step) {
        // Three steps in five allocate, so the heap tends to fill up; a null result is then
        // allowed and the step changes nothing in the model.
        if (live.empty() || rng() % 5 < 3) {
            std::uint32_t size = 1 + rng() % ((rng() % 8 == 0) ? 6000 : 300);
            auto* p = static_cast<std::uint8_t*>(quarn::heap_alloc(heap, size));
            if (p) {
                // The live ranges are already disjoint and sorted by address, so only the nearest
                // one above and the nearest one below can overlap the new range.
                auto next = live.lower_bound(p);
                if (next != live.end()) {
                    ASSERT_LE(p + size, next->first);
                }
                if (next != live.begin()) {
                    auto prev = std::prev(next);
                    ASSERT_LE(prev->first + prev->second, p);
                }
                EXPECT_TRUE(quarn::heap_is_allocated_block(heap, p));
                live[p] = size;
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            quarn::heap_free(heap, it->first);
            // The map entry is erased only after this check, because its key is the pointer still
            // being asked about.
            EXPECT_FALSE(quarn::heap_is_allocated_block(heap, it->first));
            live.erase(it);
        }
        check_invariants(heap);
        // A fatal assertion inside check_invariants returns only from that function, so the loop
        // has to stop itself.
        if (HasFatalFailure()) return;
    }
}

// The heap under test is found through guest_heap(), which takes no argument, so each test sets it
// up with its own init_heap call.
class RuntimeHeap : public harness::RdramTest {};

TEST_F(RuntimeHeap, ExportsConvertGameAddresses) {
    testing::internal::CaptureStdout();
    // The start is rounded up to a multiple of 16, from offset 0x01000008 to 0x01000010, and the
    // heap reaches to offset 0x20000000: 0x20000000 - 0x01000010 = 0x1EFFFFF0.
    quarn::init_heap(rdram, 0x81000008u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initializing quarn heap at offset 0x01000010 with size 0x1EFFFFF0\n");

    CpuContext c;
    quarn::reset_context(c);
    c.gpr[reg::a0] = 100;
    quarn::quarn_alloc(rdram, &c);
    const std::uint32_t address = static_cast<std::uint32_t>(c.gpr[reg::v0]);
    // The first block's data follows the record and one block header, at 0x810000C0. The register
    // holds it sign-extended, as the game's 32-bit addresses are kept.
    EXPECT_EQ(c.gpr[reg::v0], quarn::sign_extend(0x81000010u + 160 + 16));
    quarn::store_u32(rdram, address, 0x11223344u);

    c.gpr[reg::a0] = 0;
    quarn::quarn_free(rdram, &c); // ignored
    c.gpr[reg::a0] = quarn::sign_extend(address);
    quarn::quarn_free(rdram, &c);
    EXPECT_EQ(quarn::guest_heap()->allocated, 0u);
}

TEST_F(RuntimeHeap, FreeOfAForeignPointerIsAModError) {
    quarn::init_heap(rdram, 0x81000000u);
    const std::uint32_t a = quarn::alloc(rdram, 64);
    ASSERT_NE(a, 0u);
    // Three kinds of wrong pointer: inside a live block, below the heap, and far into its free
    // space. The refusals must leave a itself live, as the release after the loop shows.
    for (std::uint32_t bad : {a + 16, 0x80001000u, a + 0x100000}) {
        testing::internal::CaptureStderr();
        harness::FatalError e = harness::expect_fatal([&] { quarn::free(rdram, bad); });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Fatal error in mod - "), std::string::npos) << err;
        EXPECT_EQ(e.status, 1);
    }
    quarn::free(rdram, a);
    // A second release of the same block is refused as well.
    testing::internal::CaptureStderr();
    EXPECT_THROW(quarn::free(rdram, a), harness::FatalError);
    testing::internal::GetCapturedStderr();
}

// The heap's game address of a block header, from the address quarn_alloc returned.
constexpr std::uint32_t header_of(std::uint32_t address) { return address - quarn::heap_block_header_size; }

// Runs `body` as a mod's call and returns what it printed on standard error before the stop.
template <typename Body>
std::string mod_error_of(Body&& body) {
    testing::internal::CaptureStderr();
    // Starts with status 0, so the status check below also fails if the body returns without a
    // fatal stop.
    harness::FatalError e{kalvane::FatalStream::standard_error, kalvane::ExitKind::normal, 0, ""};
    bool stopped = false;
    try {
        // The guard lives only inside the try block, so it is gone before the captured text is
        // read.
        harness::ThrowOnFatal guard;
        body();
    } catch (const harness::FatalError& error) {
        e = error;
        stopped = true;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stopped) << "the call went on: " << err;
    EXPECT_EQ(e.status, 1);
    return err;
}

TEST_F(RuntimeHeap, ABlockOfAnEarlierHeapIsRefused) {
    testing::internal::CaptureStdout();
    quarn::init_heap(rdram, 0x81000000u);
    quarn::alloc(rdram, 64);
    const std::uint32_t old_block = quarn::alloc(rdram, 200);
    quarn::init_heap(rdram, 0x81000000u);
    testing::internal::GetCapturedStdout();
    // 1000 bytes take a 1024-byte block at offset 160, up to 1184. The old block's header, at 160
    // + 128 = 288, now lies inside it, so accepting that release would hand out memory that is in
    // use.
    const std::uint32_t live = quarn::alloc(rdram, 1000);
    ASSERT_NE(live, 0u);
    // The earlier heap's header is still in place, and still linked from its old neighbour.
    EXPECT_NE(mod_error_of([&] { quarn::free(rdram, old_block); }).find("not an allocated heap block"),
              std::string::npos);
    // Nothing was taken back: the next block does not overlap the live one.
    const std::uint32_t next = quarn::alloc(rdram, 1000);
    EXPECT_TRUE(next >= live + 1000 || next + 1000 <= live) << std::hex << next << " inside " << live;
}

// A mod may damage its own heap; whatever it wrote, the heap touches nothing outside its area
// and stops with the mod error.
TEST_F(RuntimeHeap, ForgedOrDamagedHeadersStopWithTheModError) {
    // One kind of damage, the call that should run into it, and the message expected. The damage
    // is written through game addresses, as a mod would do it.
    struct Case {
        const char* name;
        // Damages the heap around the blocks a, b (adjacent, both live) and c (free, after b).
        std::function<void(std::uint8_t* rdram, std::uint32_t a, std::uint32_t b)> damage;
        enum { free_b, free_forged, allocate } then; // what the mod does next
        const char* error;
    };
    const Case cases[] = {
        {"a header forged inside a live block",
         [](std::uint8_t* r, std::uint32_t a, std::uint32_t) {
             // The forged header looks plausible by itself, but the chain doesn't contain it: a's
             // next leads to b.
             quarn::store_u32(r, a + 32 + 4, header_of(a) - 0x81000000u); // prev: a's block
             quarn::store_u32(r, a + 32 + 8, 32);                         // size
             quarn::store_u8(r, a + 32 + 12 + 3, 1);                      // used
         },
         Case::free_forged, "not an allocated heap block"},
        {"the next free block's size cleared",
         [](std::uint8_t* r, std::uint32_t, std::uint32_t b) { quarn::store_u32(r, header_of(b) + 256 + 8, 0); },
         Case::free_b, "the quarn heap is damaged"},
        {"the next free block's list link pointing past RDRAM",
         [](std::uint8_t* r, std::uint32_t, std::uint32_t b) {
             // Offset 16 is just past the header: a free block keeps its list link where a live
             // block has its data.
             quarn::store_u32(r, header_of(b) + 256 + 16, 0xFFFFFFE0u);
         },
         Case::free_b, "the quarn heap is damaged"},
        {"the freed block's prev pointing past RDRAM",
         [](std::uint8_t* r, std::uint32_t, std::uint32_t b) { quarn::store_u32(r, header_of(b) + 4, 0xFFFFFFE0u); },
         Case::free_b, "the quarn heap is damaged"},
        {"a free list head pointing past RDRAM",
         [](std::uint8_t* r, std::uint32_t, std::uint32_t) {
             // The list heads are the first 32 words of the record. All are overwritten, so the
             // request meets a bad one whichever class it searches.
             for (std::uint32_t c = 0; c < 32; ++c) quarn::store_u32(r, 0x81000000u + 4 * c, 0xFFFFFFE0u);
         },
         Case::allocate, "the quarn heap is damaged"},
        {"the record's capacity rewritten",
         [](std::uint8_t* r, std::uint32_t, std::uint32_t) { quarn::store_u32(r, 0x81000000u + 132, 0xFFFFFFFFu); },
         Case::allocate, "the quarn heap is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        // A new heap for each case, so that earlier damage doesn't reach the next one.
        quarn::init_heap(rdram, 0x81000000u);
        testing::internal::GetCapturedStdout();
        const std::uint32_t a = quarn::alloc(rdram, 200); // 256-byte blocks
        const std::uint32_t b = quarn::alloc(rdram, 200);
        // The damage functions find the free remainder by counting from b, so they depend on this
        // layout.
        ASSERT_EQ(b, a + 256);
        c.damage(rdram, a, b);
        const std::string err = mod_error_of([&] {
            switch (c.then) {
            case Case::free_b: quarn::free(rdram, b); break;
            case Case::free_forged: quarn::free(rdram, a + 32 + 16); break;
            case Case::allocate: quarn::alloc(rdram, 5000); break;
            }
        });
        EXPECT_NE(err.find("Fatal error in mod - "), std::string::npos) << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
}

TEST_F(RuntimeHeap, NoRoomForAHeapIsReportedAndAllocationsFail) {
    testing::internal::CaptureStderr();
    // Only 16 bytes remain before offset 0x20000000, far less than the 192 a heap needs.
    quarn::init_heap(rdram, 0x9FFFFFF0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot create the quarn heap"), std::string::npos);
    EXPECT_EQ(quarn::guest_heap(), nullptr);
    EXPECT_EQ(quarn::alloc(rdram, 16), 0u);
    quarn::free(rdram, 0); // still ignored
    // Without a heap, only a null release is ignored; any other address still stops the mod.
    EXPECT_NE(mod_error_of([&] { quarn::free(rdram, 0x9FFFFFF0u); }).find("no heap"), std::string::npos);
}

} // namespace
