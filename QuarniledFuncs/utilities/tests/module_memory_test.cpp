/*
 * Tests the engine's two memory modules by calling the game's functions on an rdram image and
 * checking heap descriptors, returned blocks, warnings and halts. The first module has five heaps
 * chosen by id, one of which is current and serves plain allocations; the utilities module has two
 * heaps whose blocks can be freed singly. The ModuleMemory constructor registers both, and tests
 * then create a heap, select it and allocate. UtilitiesMemory builds on the same fixture, but
 * there creating a heap also selects it.
 */
#include "engine_fakes.h"

namespace {

using namespace engine_fakes;

constexpr std::uint32_t allocator_module_byte = 0x800C8C00u;
constexpr std::uint32_t current_heap_byte = 0x800C8C01u;
constexpr std::uint32_t utilities_module_byte = 0x800C8BD0u;
constexpr std::uint32_t selected_heap_byte = 0x800F46F8u;
constexpr std::uint32_t allocation_off_byte = 0x800C8BE0u;
constexpr std::uint32_t overlay_memory = 0x80500000u;

// Both engine memory modules registered, as the engine's registration sequence leaves them.
class ModuleMemory : public EngineTest {
protected:
    // Both module bytes must be 0xFF before the registration calls, because a byte that already
    // holds a number keeps it. The order of the two calls decides the numbers: the allocator gets
    // 0 and the utilities 1. The redirect word gives heap 4 its base when it is created.
    ModuleMemory() {
        quarn::store_u8(rdram, allocator_module_byte, 0xFF);
        quarn::store_u8(rdram, utilities_module_byte, 0xFF);
        quarn::store_u32(rdram, redirect_word, overlay_memory);
        call(func_8008AAF0);
        call(func_800891A0);
        allocator = quarn::load_u8(rdram, allocator_module_byte);
        utilities = quarn::load_u8(rdram, utilities_module_byte);
    }

    // Creating a heap here does not make it current; a test calls `select` before it uses
    // `zeroed`.
    void create(std::uint32_t id, std::uint32_t size) { call(func_8008AB44, {.a0 = id, .a1 = size}); }
    void select(std::uint32_t id) { call(func_8008AC54, {.a0 = id}); }
    std::uint32_t zeroed(std::uint32_t size) { return call(func_8008AD94, {.a0 = size}).v0_u32(); }
    std::uint32_t partner(std::uint32_t size) { return call(func_8008ADF4, {.a0 = size}).v0_u32(); }

    // An unused or released heap reads 0xFFFFFFFF here.
    std::uint32_t base(std::uint32_t module, std::uint32_t heap) const {
        return quarn::load_u32(rdram, heaps.descriptor(module, heap) + heap_base);
    }
    // The end is the address of the heap's last byte, so a size is end + 1 - base.
    std::uint32_t end(std::uint32_t module, std::uint32_t heap) const {
        return quarn::load_u32(rdram, heaps.descriptor(module, heap) + heap_end);
    }
    // Address of the last byte in use. The next block starts right after it, in the place of the
    // guard word that follows the latest block.
    std::uint32_t last_used(std::uint32_t module, std::uint32_t heap) const {
        return quarn::load_u32(rdram, heaps.descriptor(module, heap) + heap_last_used);
    }
    bool in_heap(std::uint32_t block, std::uint32_t module, std::uint32_t heap) const {
        return block >= base(module, heap) && block <= end(module, heap);
    }
    // Writes `value` over the bytes of a heap past its first guard word.
    void dirty(std::uint32_t module, std::uint32_t heap, std::uint8_t value) {
        // The guard word fills last_used + 1 to + 4, and overwriting it would halt the next
        // allocation. In a fresh heap 0 of 256 bytes at B, last_used is B + 3 and the end B + 259,
        // so 252 bytes from B + 8 are filled.
        const std::uint32_t from = last_used(module, heap) + 5;
        quarn::fill_rdram(rdram, from, value, end(module, heap) + 1 - from);
    }

    std::uint32_t allocator = 0, utilities = 0;
};

TEST_F(ModuleMemory, RegistrationTakesANumberOnceAndMakesFiveUnusedHeaps) {
    EXPECT_EQ(allocator, 0u);
    EXPECT_EQ(utilities, 1u);
    for (std::uint32_t heap = 0; heap < 5; ++heap) EXPECT_EQ(base(allocator, heap), 0xFFFFFFFFu);
    // These bytes, indexed by module number, hold the number of heaps of each module: five and
    // two.
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E3F3Au + allocator), 5u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E3F3Au + utilities), 2u);

    // An assigned module byte keeps its number; the flag byte is cleared again.
    quarn::store_u8(rdram, 0x800E5D38u, 7);
    call(func_8008AAF0);
    EXPECT_EQ(quarn::load_u8(rdram, allocator_module_byte), allocator);
    // Still 2 after three registration calls: the repeated one took no further number.
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C89A1u), 2u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E5D38u), 0u);
}

// A heap spans its size rounded up to the alignment, plus one alignment unit for the header: 1001
// bytes make 1004 + 4 = 1008 at alignment 4 and 1008 + 8 = 1016 at alignment 8. Heap 4 ignores the
// size it is given.
TEST_F(ModuleMemory, HeapsTakeTheirAlignmentAndHeapFourAlwaysSpansTheOverlay) {
    struct Case {
        std::uint32_t id, size;
        std::uint32_t alignment, span; // span: bytes of the heap, header unit included
        std::uint32_t expected_base;
    } cases[] = {
        {0, 1000, 4, 1004, 0},
        {1, 1001, 4, 1008, 0},
        {2, 1001, 8, 1016, 0},
        {3, 64, 8, 72, 0},
        {4, 12345, 4, 44832, overlay_memory}, // 44,828 bytes plus the header
    };
    for (const Case& c : cases) {
        create(c.id, c.size);
        EXPECT_EQ(end(allocator, c.id) + 1 - base(allocator, c.id), c.span) << "heap " << c.id;
        // An expected base of 0 means that the case does not fix the address.
        if (c.expected_base != 0) {
            EXPECT_EQ(base(allocator, c.id), c.expected_base) << "heap " << c.id;
        }
        const std::uint32_t header = base(allocator, c.id);
        EXPECT_EQ(quarn::load_u8(rdram, header + 1), c.alignment) << "heap " << c.id;
        EXPECT_EQ(quarn::load_u8(rdram, header + 2), 13u) << "heap " << c.id; // bump, size and guard checks
    }
    // Creating heap 4 must not leave the redirection on, or later heaps would be placed by it as
    // well.
    EXPECT_EQ(quarn::load_u8(rdram, region_redirect), 0u);
}

TEST_F(ModuleMemory, PartnerBlocksOfHeapTwoAre8BytesApart) {
    create(0, 256);
    create(2, 256);
    select(0);
    // The header takes 8 bytes and each request is rounded up to 8, so sizes 1, 5 and 4 land at
    // base + 8, + 16 and + 24.
    const std::uint32_t first = partner(1);
    EXPECT_EQ(first, base(allocator, 2) + 8);
    EXPECT_EQ(partner(5), first + 8);
    EXPECT_EQ(partner(4), first + 16);
    EXPECT_EQ(zeroed(4), base(allocator, 0) + 4); // the current heap itself is untouched by them
}

TEST_F(ModuleMemory, OnlyTheRequestedBytesAreZeroed) {
    create(0, 256);
    select(0);
    // Without this fill, bytes that were zero from the start could pass for zeroed ones.
    dirty(allocator, 0, 0xEE);
    const std::uint32_t block = zeroed(5);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(quarn::load_u8(rdram, block + i), 0u) << i;
    // A request for 5 bytes takes 8 at alignment 4; the three bytes of padding keep the fill.
    for (std::uint32_t i = 5; i < 8; ++i) EXPECT_EQ(quarn::load_u8(rdram, block + i), 0xEEu) << i;
}

TEST_F(ModuleMemory, SizeZeroGivesZeroAndLeavesTheHeap) {
    create(0, 256);
    select(0);
    const std::uint32_t slot_entry = slot_table;
    // Taken after the creation and selection, so that only the two zero-size requests count. The
    // slot entry and the stack area may change; last_used, guard and error state may not.
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(zeroed(0), 0u);
    EXPECT_EQ(call(func_8008AD70, {.a0 = 0}).v0, 0u);
    EXPECT_EQ(harness::describe(before.diff_outside({{slot_entry, 8}, {harness::test_stack_pointer - 0x1000, 0x1040}})),
              "");
}

TEST_F(ModuleMemory, AnExhaustedHeapWarnsAndASmallerRequestStillFits) {
    create(0, 64);
    select(0);
    ASSERT_NE(zeroed(40), 0u);
    const std::uint32_t last = last_used(allocator, 0);
    EXPECT_EQ(zeroed(100), 0u);
    EXPECT_EQ(errors(), (std::vector<ErrorEntry>{{35, memory_module, 0}}));
    // A failed request must not move the end of the used part. 40 of the 64 bytes are taken, so 8
    // more still fit directly behind them.
    EXPECT_EQ(last_used(allocator, 0), last);
    EXPECT_EQ(zeroed(8), last + 1);
}

TEST_F(ModuleMemory, HeapFourFirstFallsBackToAZeroedBlockOfTheCurrentHeap) {
    create(0, 256);
    create(4, 0);
    select(0);
    dirty(allocator, 4, 0x77);
    dirty(allocator, 0, 0x77);
    // With room, heap 4 gives its block as it is.
    const std::uint32_t own = call(func_8009A704, {.a0 = 16}).v0_u32();
    EXPECT_TRUE(in_heap(own, allocator, 4));
    // Byte 8 is looked at because the first word of the block held the guard, which `dirty` leaves
    // out.
    EXPECT_EQ(quarn::load_u8(rdram, own + 8), 0x77u);
    // Full: the warning of the failed attempt is dropped and the current heap serves, zeroed.
    ASSERT_NE(call(func_8009A704, {.a0 = heaps.bytes_left(allocator, 4)}).v0, 0u);
    const std::uint32_t fallback = call(func_8009A704, {.a0 = 16}).v0_u32();
    EXPECT_TRUE(in_heap(fallback, allocator, 0));
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(quarn::load_u8(rdram, fallback + i), 0u) << i;
    EXPECT_TRUE(errors().empty());
    // A warning of the fallback itself stays.
    EXPECT_EQ(call(func_8009A704, {.a0 = 4096}).v0, 0u);
    EXPECT_EQ(errors(), (std::vector<ErrorEntry>{{35, memory_module, 0}}));
}

// The partner is the current id plus 2 in eight bits: 0xFF + 2 wraps to 1. So a partner block can
// be had even with no current heap, where a plain allocation halts.
TEST_F(ModuleMemory, ThePartnerHeapIsTwoAbove) {
    for (std::uint32_t id = 0; id < 4; ++id) create(id, 256);
    struct Case {
        std::uint32_t current, partner;
    } cases[] = {{0, 2}, {1, 3}, {0xFF, 1}};
    for (const Case& c : cases) {
        select(c.current);
        const std::uint32_t block = partner(8);
        EXPECT_TRUE(in_heap(block, allocator, c.partner)) << "current " << c.current;
        // The slot table records the module in byte 0 and the heap in byte 1, which shows the heap
        // used apart from the block's address.
        EXPECT_EQ(quarn::load_u8(rdram, slot_table + 1), c.partner) << "current " << c.current;
        EXPECT_EQ(quarn::load_u8(rdram, slot_table), allocator);
    }
}

// Only the low byte of the id counts: 0x107 is judged as 7 and halts, 0x100 as 0 and is accepted.
// Releasing a heap that was never created is no error, as the release for id 0 comes before its
// first creation.
TEST_F(ModuleMemory, IdsThatNameNoHeapStopTheGame) {
    // Selection accepts 255 (no heap); creation and release take only the five heaps of the table.
    struct Case {
        std::uint32_t id;
        bool select_fatal, release_fatal;
    } cases[] = {{0, false, false}, {4, false, false},  {5, true, true},     {6, true, true},      {7, true, true},
                 {254, true, true}, {255, false, true}, {0x107, true, true}, {0x100, false, false}};
    for (const Case& c : cases) {
        for (const auto& [fn, fatal] : {std::pair<GameFunction, bool>{func_8008AC54, c.select_fatal},
                                        std::pair<GameFunction, bool>{func_8008ACD8, c.release_fatal},
                                        std::pair<GameFunction, bool>{func_8008AB44, c.release_fatal}}) {
            clear_errors();
            // A planted value shows whether a halting call had already stored the id.
            quarn::store_u8(rdram, current_heap_byte, 0x42);
            if (fatal) {
                harness::RdramSnapshot before(rdram, {{heaps.descriptor(allocator, 0), 0x1000}});
                EXPECT_EQ(expect_halt([&] { call(fn, {.a0 = c.id, .a1 = 64}); }),
                          (ErrorEntry{2, static_cast<std::uint8_t>(allocator), 0}))
                    << "id " << c.id;
                EXPECT_EQ(quarn::load_u8(rdram, current_heap_byte), 0x42u);
                EXPECT_EQ(harness::describe(before.diff()), "") << "id " << c.id;
            } else {
                EXPECT_NO_THROW(call(fn, {.a0 = c.id, .a1 = 64})) << "id " << c.id;
                EXPECT_TRUE(errors().empty()) << "id " << c.id;
            }
        }
        if (!c.select_fatal) {
            // Selected once more, because 0x42 was planted again before the release and the
            // creation.
            select(c.id);
            EXPECT_EQ(quarn::load_u8(rdram, current_heap_byte), c.id & 0xFF) << "id " << c.id;
        }
    }
}

TEST_F(ModuleMemory, NoCurrentHeapStopsTheNextZeroedAllocation) {
    create(0, 256);
    // Selecting no heap is accepted silently; the halt comes only with the allocation that needs
    // one.
    select(0xFF);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(expect_halt([&] { zeroed(8); }), (ErrorEntry{24, memory_module, 0}));
}

TEST_F(ModuleMemory, ReleaseGivesTheMemoryBack) {
    create(1, 256);
    // Read before the release, which resets the descriptor and with it the only record of the
    // address.
    const std::uint32_t memory = base(allocator, 1);
    call(func_8008ACD8, {.a0 = 1});
    EXPECT_EQ(base(allocator, 1), 0xFFFFFFFFu);
    ASSERT_EQ(heaps.boot_release().call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(heaps.boot_release().calls()[0].a0), memory);
}

// The store itself goes unnoticed. The next allocation compares the guard behind the latest block
// and halts before handing out more memory.
TEST_F(ModuleMemory, AWriteBeyondTheLatestBlockIsFoundAtTheNextAllocation) {
    create(0, 256);
    select(0);
    const std::uint32_t block = zeroed(8);
    quarn::store_u32(rdram, block + 8, 0); // one word past the block: the guard
    EXPECT_EQ(expect_halt([&] { zeroed(8); }), (ErrorEntry{27, memory_module, 0}));
}

// ---- the utilities module ----

class UtilitiesMemory : public ModuleMemory {
protected:
    std::uint32_t allocate(std::uint32_t size) { return call(func_80089308, {.a0 = size}).v0_u32(); }
    // Takes the address of a variable that holds the block, not the block itself, so that the
    // variable can be cleared as well.
    void free(std::uint32_t variable) { call(func_800893B8, {.a0 = variable}); }
    static constexpr std::uint32_t variable = 0x80300000u;
};

TEST_F(UtilitiesMemory, HeapsAreFreeListHeapsAndCreationSelectsThem) {
    std::vector<std::uint32_t> stack_words;
    // Stands in for the boot code's heap creation. Arguments five to seven lie on the stack from
    // sp + 0x10 and must be read during the call, since the stack is reused afterwards.
    harness::FakeFunction create_heap(0x800A3DB8u, [&](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t sp = quarn::gpr_u32(c, reg::sp);
        for (std::uint32_t n = 0; n < 3; ++n) stack_words.push_back(quarn::load_u32(r, sp + 0x10 + 4 * n));
    });
    call(func_80089200, {.a0 = 500});
    EXPECT_EQ(quarn::load_u8(rdram, selected_heap_byte), 0u);
    EXPECT_EQ(call(func_80089258, {.a0 = 700}).v0, 1u);
    EXPECT_EQ(quarn::load_u8(rdram, selected_heap_byte), 1u);
    ASSERT_EQ(create_heap.call_count(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const harness::RecordedCall& rec = create_heap.calls()[i];
        EXPECT_EQ(static_cast<std::uint32_t>(rec.a0), i);
        EXPECT_EQ(static_cast<std::uint32_t>(rec.a1), utilities);
        // Both calls pass the start of the module's descriptors; the heap number in a0 tells them
        // apart.
        EXPECT_EQ(static_cast<std::uint32_t>(rec.a2), heaps.descriptor(utilities, 0));
        EXPECT_EQ(static_cast<std::uint32_t>(rec.a3), i == 0 ? 500u : 700u);
    }
    // Unused word, alignment 1, no flags: a free-list heap.
    EXPECT_EQ(stack_words, (std::vector<std::uint32_t>{100000, 1, 0, 100000, 1, 0}));
}

TEST_F(UtilitiesMemory, BlocksAreZeroedEvenWhereFreedMemoryHeldData) {
    call(func_80089200, {.a0 = 1024});
    const std::uint32_t block = allocate(32);
    ASSERT_NE(block, 0u);
    // Filled before the free, so the zero check below means something: `again` must equal `block`,
    // which puts it on these very bytes.
    quarn::fill_rdram(rdram, block, 0xFF, 32);
    quarn::store_u32(rdram, variable, block);
    free(variable);
    EXPECT_EQ(quarn::load_u32(rdram, variable), 0u);
    const std::uint32_t again = allocate(32);
    EXPECT_EQ(again, block);
    for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(quarn::load_u8(rdram, again + i), 0u) << i;
    EXPECT_TRUE(errors().empty());
}

TEST_F(UtilitiesMemory, FreeingThroughAnEmptyVariableWarnsAndDropsTheWarning) {
    call(func_80089200, {.a0 = 1024});
    quarn::store_u32(rdram, variable, allocate(16));
    free(variable);
    // The fakes are set up after the first free, so they see only the second one, through a
    // variable that is already 0. It must report without ever reaching the heap's own free.
    harness::FakeFunction report(0x80082C8Cu);
    harness::FakeFunction heap_free(0x800A451Cu);
    harness::RdramSnapshot before(rdram);
    free(variable);
    ASSERT_EQ(report.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(report.calls()[0].a3), 9u);
    EXPECT_EQ(static_cast<std::uint32_t>(report.calls()[0].a0), 5u);
    EXPECT_EQ(heap_free.call_count(), 0u);
    EXPECT_EQ(harness::describe(before.diff_outside({{harness::test_stack_pointer - 0x1000, 0x1040}})), "");
}

TEST_F(UtilitiesMemory, FailuresLeaveWarningSixUnderKeyZero) {
    call(func_80089200, {.a0 = 64});
    struct Case {
        const char* what;
        // The heap of 64 bytes has room for 8, so in the first case only the switch can make the
        // allocation fail.
        std::uint8_t switched_off;
        std::uint32_t size;
    } cases[] = {{"switched off with room", 1, 8}, {"heap full", 0, 4096}};
    for (const Case& c : cases) {
        clear_errors();
        quarn::store_u8(rdram, allocation_off_byte, c.switched_off);
        EXPECT_EQ(allocate(c.size), 0u) << c.what;
        // The heap's own warning 35, where there was one, is replaced.
        EXPECT_EQ(errors(), (std::vector<ErrorEntry>{{6, static_cast<std::uint8_t>(utilities), 0}})) << c.what;
    }
}

TEST_F(UtilitiesMemory, ALevelsHeapIsReleasedAndMadeAnew) {
    call(func_80089200, {.a0 = 256});
    call(func_80089258, {.a0 = 256});
    const std::uint32_t old_block = allocate(16);
    call(func_800892B4);
    EXPECT_EQ(base(utilities, 1), 0xFFFFFFFFu);
    // The release leaves heap 1 selected though it has no memory; the next creation fills the same
    // heap number again.
    EXPECT_EQ(quarn::load_u8(rdram, selected_heap_byte), 1u);
    call(func_80089258, {.a0 = 2048});
    const std::uint32_t block = allocate(1024);
    EXPECT_TRUE(in_heap(block, utilities, 1));
    EXPECT_FALSE(block <= old_block && old_block < block + 1024) << "the old heap's memory";
}

} // namespace
