/*
 * Drives the interpreter's memory functions over fake engine heaps: module registration, two heaps
 * chosen by a selector byte, and the ways an allocation can be refused or stop the engine. The
 * fixture performs the required order once, registering the module before creating its heaps,
 * because heap descriptors are looked up by module number. The tests then observe returned blocks,
 * descriptor words and recorded stops.
 */
#include "script_test.h"

#include "../../utilities/tests/engine_fakes.h"

namespace {

using namespace script_test;

constexpr std::uint32_t text_module_byte = 0x800C7210u, stop_byte = 0x800C7220u, selector = 0x800EFEA0u;

// The interpreter module registered and both of its heaps created over the boot code's heap fakes.
class InterpreterMemory : public ScriptTest {
protected:
    InterpreterMemory() {
        quarn::fill_rdram(rdram, 0x800F5BB0u, 0, 24);
        // 0xFF stands for a module without a number. Registration replaces it but leaves any
        // assigned number alone, so both bytes must be reset before registering.
        quarn::store_u8(rdram, module_byte, 0xFF);
        quarn::store_u8(rdram, text_module_byte, 0xFF);
        call(func_8004346C);
        interpreter = byte(module_byte);
        call(func_800434B8, {.a0 = 0x400});
        call(func_8004350C, {.a0 = 0x400});
    }
    std::uint32_t allocate(std::uint32_t size) { return call(func_800435E4, {.a0 = size}).v0_u32(); }
    // The descriptor's first two words are taken as the heap's lowest and highest address, both
    // inclusive. A block of 0 from a refused allocation falls outside.
    bool in_heap(std::uint32_t block, std::uint32_t heap) const {
        const std::uint32_t d = heaps.descriptor(interpreter, heap);
        return block >= word(d) && block <= word(d + 4);
    }

    // Members are constructed before the fixture's constructor body runs, so the heap fakes are in
    // place when the module registers and creates its heaps.
    engine_fakes::EngineHeaps heaps{rdram};
    std::uint32_t interpreter = 0;
};

TEST_F(InterpreterMemory, RegistrationKeepsAnAssignedNumber) {
    EXPECT_NE(interpreter, 0xFFu);
    EXPECT_EQ(byte(0x800E3F3Au + interpreter), 2u);
    call(func_8004346C);
    EXPECT_EQ(byte(module_byte), interpreter);
}

TEST_F(InterpreterMemory, TheSelectorPicksTheHeap) {
    // Selects heap 1 and returns the selected number; func_800435C8 below selects heap 0.
    EXPECT_EQ(call(func_800435D4).v0_u32(), 1u);
    const std::uint32_t one = allocate(16);
    EXPECT_TRUE(in_heap(one, 1));
    call(func_800435C8);
    EXPECT_EQ(byte(selector), 0u);
    const std::uint32_t zero = allocate(16);
    EXPECT_TRUE(in_heap(zero, 0));
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(byte(zero + i), 0u) << "blocks are zero-filled";

    // Heap 1 emptied, then released until it is created again.
    call(func_800435D4);
    // Empties heap 1 but keeps it usable. The check relies on `one` having been the first block
    // taken from it.
    call(func_80043560);
    EXPECT_EQ(allocate(16), one) << "an emptied heap hands out its first block again";
    // Releasing goes further than emptying: the descriptor's first word becomes 0xFFFFFFFF.
    call(func_80043594);
    EXPECT_EQ(word(heaps.descriptor(interpreter, 1)), 0xFFFFFFFFu);
}

TEST_F(InterpreterMemory, TheStopByteRefusesWithoutTouchingMemory) {
    quarn::store_u8(rdram, stop_byte, 1);
    // Taken after the stop byte is set, so that write does not count as a change.
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(allocate(16), 0u);
    // Only the allocation slot (pointed at the heap first) and the caller's stack changed.
    EXPECT_EQ(before.diff_outside({{engine_fakes::slot_table, 8}, {harness::test_stack_pointer - 0x1000, 0x1000}}),
              std::vector<harness::RdramSnapshot::Change>{});
}

TEST_F(InterpreterMemory, AnAllocationFailureIsScriptError12) {
    const std::uint32_t mind = call(func_80043428).v0_u32();
    ASSERT_NE(mind, 0u);
    // More than the heap holds: the heap records its error 35, the check turns it into error 12.
    const harness::EngineStop stop = harness::expect_stop([&] {
        call(func_80043428);
        // The loop count is generous: 100 requests of 0x100 come to 0x6400, against 0x400 for a
        // heap, so the stop arrives long before the loop ends.
        for (int i = 0; i < 100; ++i) call(func_80045F34, {.a0 = 0x100});
    });
    EXPECT_EQ(stop.code, 12u);
    EXPECT_EQ(stop.module, interpreter);
    EXPECT_EQ(stop.threshold, 66u);
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(stops.warnings().empty());
    EXPECT_EQ(stops.warnings().back().code, 35u);
}

TEST_F(InterpreterMemory, TextModuleAllocatesAndStopsWhenFull) {
    call(func_80043380, {.a0 = 0x100});
    const std::uint32_t text = byte(text_module_byte);
    EXPECT_NE(text, interpreter);
    EXPECT_EQ(word(0x800CE1E0u), 0x100u);
    const std::uint32_t block = call(func_800432A0, {.a0 = 0x100, .a1 = 32}).v0_u32();
    EXPECT_NE(block, 0u);
    // 0x1000 cannot fit in a text heap created with 0x100, so this module stops with its own error
    // 5 instead of returning 0.
    const harness::EngineStop stop = harness::expect_stop([&] { call(func_800432A0, {.a0 = 0, .a1 = 0x1000}); });
    EXPECT_EQ(stop.code, 5u);
    EXPECT_EQ(stop.threshold, 9u);
    EXPECT_EQ(stop.module, text);
    EXPECT_TRUE(stop.cleared_key_first);
}

TEST_F(InterpreterMemory, TheEngineLoopResetsThePendingBytes) {
    quarn::store_u8(rdram, pending_flags, 3);
    quarn::store_u8(rdram, pass_once, 0);
    // The flags are overwritten, not merged: 3 becomes 0x20, where setting a bit would have given
    // 0x23.
    EXPECT_EQ(call(func_80043658).v0_u32(), 1u);
    EXPECT_EQ(byte(pending_flags), 0x20u);
    EXPECT_EQ(byte(pass_once), 1u);
}

} // namespace
