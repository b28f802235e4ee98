// Audio memory and audio error reports, through the real engine reporter and the engine heap
// stand-ins.

#include "audio_test.h"

#include "../audio.h"

#include <gtest/gtest.h>

namespace {

using audio_test::AudioTest;
using engine_fakes::ErrorEntry;

constexpr std::uint32_t out_of_memory_text = 0x800CD7E0u;

// Works on the four heaps the base fixture has already made, so every test starts with a
// registered audio module.
class AudioMemory : public AudioTest {
protected:
    // Asks the audio allocator for size bytes from the audio heap numbered heap; the result is the
    // block's address, or 0 if none was given.
    std::uint32_t allocate(std::uint32_t heap, std::uint32_t size) {
        return call(func_800BA26C, {.a0 = heap, .a1 = size}).v0_u32();
    }
};

TEST_F(AudioMemory, SetUpRegistersTheModuleAndMakesItsFourHeapsInOrder) {
    // The fixture plants 0xFF before registering, so a different value shows that a number was
    // really assigned.
    EXPECT_NE(audio_module(), 0xFFu);
    // Heaps 0, 2, 3, 1 were made in that order, each at least as large as asked.
    const std::vector<std::uint32_t> requests = heaps.boot_requests();
    // The audio heaps are the last four requests; at least one more must come before them, and the
    // check also keeps the indexing from the end within range.
    ASSERT_GE(requests.size(), 5u);
    const std::uint32_t sizes[] = {20480, 424960, 51200, 16};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(requests[requests.size() - 4 + i], sizes[i]) << i;
    // The third request from the end is heap 2's, the second one made, and its size must be a
    // multiple of 8.
    EXPECT_EQ(requests[requests.size() - 3] % 8, 0u);
    const std::uint32_t order[] = {0, 2, 3, 1};
    for (std::size_t i = 1; i < 4; ++i) {
        // A descriptor starts with its heap's base address. Bases that rise along 0, 2, 3, 1
        // confirm the order of creation, which the sizes alone would not.
        EXPECT_LT(quarn::load_u32(rdram, heaps.descriptor(audio_module(), order[i - 1])),
                  quarn::load_u32(rdram, heaps.descriptor(audio_module(), order[i])));
    }
    EXPECT_TRUE(errors().empty());
    call(func_800BA028); // a second registration keeps the number
    EXPECT_EQ(audio_module(), quarn::load_u8(rdram, audio_test::audio_module_byte));
}

TEST_F(AudioMemory, AHeapTheEngineCouldNotMakeStopsTheGameWithError1) {
    quarniled::engine::report_error(rdram, &ctx, engine_fakes::memory_threshold, engine_fakes::memory_module, 0, 35);
    // The fixture's constructor has made the heaps once already; it is this second run of the
    // set-up that has to halt.
    const ErrorEntry stop = expect_halt([&] { call(func_800BA0E8); });
    EXPECT_EQ(stop, (ErrorEntry{1, static_cast<std::uint8_t>(audio_module()), 0}));
    EXPECT_EQ(last_report_tail, (std::vector<std::uint32_t>{0xFF, 0xFF, out_of_memory_text}));
}

TEST_F(AudioMemory, SizeZeroYieldsZeroWithoutAReport) {
    EXPECT_EQ(allocate(0, 0), 0u);
    EXPECT_TRUE(audio_errors.empty());
}

TEST_F(AudioMemory, ABlockIsZeroFilledEvenOverOldData) {
    const std::uint32_t first = allocate(0, 64);
    ASSERT_NE(first, 0u);
    // Dirties the block before its release, so that zeros found later must come from the second
    // allocation.
    quarn::fill_rdram(rdram, first, 0x5A, 64);
    call(func_800BA484, {.a0 = 0, .a1 = first});
    const std::uint32_t again = allocate(0, 64);
    // Without the same address the loop below could be looking at memory that never held 0x5A.
    EXPECT_EQ(again, first);
    for (std::uint32_t i = 0; i < 64; ++i) ASSERT_EQ(quarn::load_u8(rdram, again + i), 0) << i;
    EXPECT_TRUE(audio_errors.empty());
}

TEST_F(AudioMemory, AnOversizedRequestReportsError8OnceAndWritesNothing) {
    const std::uint32_t d = heaps.descriptor(audio_module(), 2);
    const std::uint32_t base = quarn::load_u32(rdram, d), end = quarn::load_u32(rdram, d + 4);
    // The descriptor's second word is the last address inside the heap, hence end + 1 - base for
    // the length. The snapshot covers the whole heap, so a stray write to a header or a block
    // would show.
    harness::RdramSnapshot before(rdram, {{base, end + 1 - base}});
    EXPECT_EQ(allocate(2, 424960 + 64), 0u);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(last_report_tail, (std::vector<std::uint32_t>{0xFF, 0xFF, out_of_memory_text}));
    EXPECT_TRUE(errors().empty()) << "neither the engine's key-0 record nor the audio entry is left";
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
}

TEST_F(AudioMemory, EachThreadKeepsItsOwnAllocationSlot) {
    allocate(0, 16);
    allocate(3, 16);
    EXPECT_EQ(slots_by_thread.size(), 1u);
    // Poses as another thread: both allocations above ran as thread 7 and shared slot 1, so this
    // one must get slot 2.
    running_thread_id = 9;
    allocate(2, 16);
    ASSERT_EQ(slots_by_thread.size(), 2u);
    // Slot 1 still selects heap 3 of the audio module, slot 2 heap 2.
    EXPECT_EQ(quarn::load_u8(rdram, engine_fakes::slot_table + 9), 3);
    // A slot entry takes 8 bytes, with the module number first and the heap number second: slot 1
    // has its heap at 9, slot 2 its module at 16 and its heap at 17.
    EXPECT_EQ(quarn::load_u8(rdram, engine_fakes::slot_table + 16), audio_module());
    EXPECT_EQ(quarn::load_u8(rdram, engine_fakes::slot_table + 17), 2);
}

TEST_F(AudioMemory, ReallocationKeepsTheContentsAndSizeZeroReleases) {
    const std::uint32_t block = allocate(0, 16);
    quarn::fill_rdram(rdram, block, 0x33, 16);
    const std::uint32_t moved = call(func_800BA32C, {.a0 = 0, .a1 = block, .a2 = 48}).v0_u32();
    ASSERT_NE(moved, 0u);
    // Just the 16 old bytes are compared; the contents of the 32 added ones are left open.
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(quarn::load_u8(rdram, moved + i), 0x33);
    EXPECT_EQ(call(func_800BA32C, {.a0 = 0, .a1 = moved, .a2 = 0}).v0_u32(), 0u);
    EXPECT_EQ(allocate(0, 48), moved) << "the released block is the first to fit again";
    EXPECT_TRUE(audio_errors.empty());
}

TEST_F(AudioMemory, AFailedReallocationReportsError8AndReturnsTheEnginesAnswer) {
    const std::uint32_t block = allocate(0, 16);
    EXPECT_EQ(call(func_800BA32C, {.a0 = 0, .a1 = block, .a2 = 0x10000}).v0_u32(), 0u);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{8}));
}

TEST_F(AudioMemory, AReleaseWithoutAHeapFindsTheAudioHeapThatHoldsTheBlock) {
    const std::uint32_t block = allocate(0, 32);
    call(func_800BA3E8, {.a0 = block});
    EXPECT_TRUE(audio_errors.empty());
    // Getting the same address back shows that the block really went back to heap 0, though the
    // release named no heap.
    EXPECT_EQ(allocate(0, 32), block);
    // A block of no audio heap is kept and reported, not handed to the engine.
    call(func_800BA3E8, {.a0 = 0x80600000u});
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{8}));
}

// Heap 2 is linear (creation flags 13): the engine's free would stop the game with its error 28,
// so its blocks stay where they are; the next block follows them, the free-list heaps reuse theirs.
TEST_F(AudioMemory, AReleaseIntoTheLinearHeapKeepsTheBlockAndReportsNothing) {
    const std::uint32_t d = heaps.descriptor(audio_module(), 2);
    ASSERT_EQ(quarn::load_u32(rdram, d + 8), 0xFFFFFFFFu) << "heap 2 is a linear heap";
    const std::uint32_t block = allocate(2, 64);
    ASSERT_NE(block, 0u);
    call(func_800BA484, {.a0 = 2, .a1 = block});
    // Tries the other release path on the same block, the one that has to find the heap itself. A
    // second release is possible because the first one left the block in place.
    call(func_800BA3E8, {.a0 = block});
    EXPECT_TRUE(audio_errors.empty());
    EXPECT_GT(allocate(2, 64), block) << "nothing was given back";
}

struct ReportCase {
    std::uint32_t code; // as passed
    std::uint32_t recorded;
    // Expected in both detail words, 5 and 6, of the reporter's stack arguments.
    std::uint32_t detail_byte;
    GameFunction report;
};

TEST_F(AudioMemory, AReportRecordsUnderThePriorityAndLeavesNoEntry) {
    // The last case passes 0x1001D and expects 29, so just the low 16 bits of the code may reach
    // the record.
    const ReportCase cases[] = {{8, 8, 0xFF, func_800B9F90},
                                {16, 16, 0xFF, func_800B9F90},
                                {17, 17, 0, func_800B9F90},
                                {0x10000 + 29, 29, 0, func_800BA00C}};
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.code);
        audio_errors.clear();
        harness::FakeFunction watch(0x80082C8Cu, [&](std::uint8_t* r, CpuContext* x) {
            EXPECT_EQ(quarn::gpr_u32(x, reg::a0), 7u);
            EXPECT_EQ(quarn::gpr_u32(x, reg::a2), running_thread_priority);
            EXPECT_EQ(quarn::gpr_u32(x, reg::a3), c.recorded);
            // Arguments 0 to 3 travel in registers, so the stack words start at index 4.
            EXPECT_EQ(quarniled::audio::stack_arg(r, x, 4), 0xFFFFFFFFu);
            EXPECT_EQ(quarniled::audio::stack_arg(r, x, 5), c.detail_byte);
            EXPECT_EQ(quarniled::audio::stack_arg(r, x, 6), c.detail_byte);
            EXPECT_EQ(quarniled::audio::stack_arg(r, x, 7), 0x800CD123u);
            func_80082C8C_body(r, x);
        });
        call(c.report, {.a0 = c.code, .a1 = 0x800CD123u});
        // The checks inside the watcher prove nothing if it is never reached, so the call itself
        // is counted.
        EXPECT_EQ(watch.call_count(), 1u);
        EXPECT_TRUE(errors().empty());
    }
}

} // namespace
