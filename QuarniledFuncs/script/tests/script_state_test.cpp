/*
 * Checks how a script mind's variables are sized, reset, restored and copied, along with its
 * runners and their work blocks. The fixture declares four variables with different levels, puts
 * known values in the initial block and spoils the current block, so that a reset shows up as a
 * known value replacing a 9. Tests add runners or a reference block when they need them; with a
 * reference block in use, resets and copies take their values from it and not from the initial
 * block.
 */
#include "variables_test.h"

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

class State : public VariablesTest {
protected:
    static constexpr std::uint32_t first_list = 0x80343000u, second_list = 0x80343020u;
    static constexpr std::uint32_t first_runner = 0x80343100u, second_runner = 0x80343200u;
    static constexpr std::uint32_t block = 0x80344000u, cursor = 0x80343F00u;

    // Variables: a word (level 3), a list of capacity 2 (level 0), a halfword (level 1) and an
    // array of three words (level 2), 40 bytes in all.
    State() {
        // Each entry gives offset, type, tag and level. The level decides which resets reach a
        // variable, and the nonzero tag 5 makes the array the only one that is restored by tag.
        declare({{0, 6, 0, 3}, {4, 10, 0, 0}, {16, 4, 0, 1}, {20, 18, 5, 2}}, 40);
        // The array's header, element type 6 and count 3, goes into both blocks; scramble() leaves
        // it intact and overwrites only the elements, which start 8 bytes in.
        for (const std::uint32_t b : {initial, current}) {
            store_u32(rdram, b + 20, 6);
            store_u8(rdram, b + 24, 3);
        }
        store_u32(rdram, initial, 111);
        store_u8(rdram, initial + 5, 2);
        quarn::store_u16(rdram, initial + 16, 222);
        for (std::uint32_t i = 0; i < 3; ++i) store_u32(rdram, initial + 28 + 4 * i, 300 + i);
        scramble();
    }
    // Gives the list a count of 3 and a capacity of 9, unlike the initial capacity of 2, so that a
    // test can tell whether each byte was reset.
    void scramble() {
        store_u32(rdram, current, 9);
        store_u8(rdram, current + 4, 3);
        store_u8(rdram, current + 5, 9);
        quarn::store_u16(rdram, current + 16, 9);
        for (std::uint32_t i = 0; i < 3; ++i) store_u32(rdram, current + 28 + 4 * i, 9);
    }
    // The model's first two words name the lists and the mind's words at +4 and +8 the runners.
    // Only the first list has the byte at +12 set, which gives its runner a work block. The record
    // at +0x14 of a runner is the one a copy starts on.
    void with_runners() {
        store_u32(rdram, model, first_list);
        store_u32(rdram, model + 4, second_list);
        store_u32(rdram, first_list + 4, 1);
        store_u32(rdram, first_list + 8, 0x80349000u);
        store_u8(rdram, first_list + 12, 1);
        store_u32(rdram, second_list + 4, 1);
        store_u32(rdram, second_list + 8, 0x8034A000u);
        store_u32(rdram, mind + 4, first_runner);
        store_u32(rdram, mind + 8, second_runner);
        store_u32(rdram, first_runner + 0x14, 0x8034B000u);
        store_u32(rdram, second_runner + 0x14, 0x8034C000u);
    }
    std::uint32_t size() { return call(func_80044144, {.a0 = mind}).v0_u32(); }
};

TEST_F(State, CopySizes) {
    EXPECT_EQ(call(func_80044144, {.a0 = 0}).v0, 0u);
    // Without runners: 20 bytes for the mind, 12 for the variable holder and 40 for the values, 72
    // in all.
    EXPECT_EQ(size(), 20u + 12 + 40);
    with_runners();
    // Each runner adds 184 bytes, with or without a work block: 72 + 2 × 184 = 440. A reference
    // block adds another 40.
    EXPECT_EQ(size(), 440u);
    use_reference_block();
    EXPECT_EQ(size(), 480u);
    store_u32(rdram, model + 8, 0);
    // With no variables in the model, the holder and both value blocks drop out: 480 - 12 - 40 -
    // 40 = 388.
    EXPECT_EQ(size(), 20u + 184 + 184);
}

// A value is reset when its level is at least the one asked for, whereas a list is emptied
// whatever its level. Hence 200 resets no value yet still empties the list, and 0 resets
// everything.
TEST_F(State, ResetByLevelEmptiesListsAndKeepsTheirCapacity) {
    call(func_800436F8, {.a0 = mind, .a1 = 2});
    EXPECT_EQ(word(current), 111u);                      // level 3 ≥ 2
    EXPECT_EQ(byte(current + 4), 0u);                    // the list lost its elements
    EXPECT_EQ(byte(current + 5), 2u);                    // and took the reference capacity
    EXPECT_EQ(quarn::load_u16(rdram, current + 16), 9u); // level 1 < 2
    EXPECT_EQ(word(current + 28 + 8), 302u);             // the array: 4 × 3 + 8 bytes

    // Spoiling the block again keeps the result of the previous reset from passing for the result
    // of the next.
    scramble();
    call(func_800436F8, {.a0 = mind, .a1 = 200});
    EXPECT_EQ(word(current), 9u);
    EXPECT_EQ(byte(current + 4), 0u);
    EXPECT_EQ(byte(current + 5), 2u);

    scramble();
    call(func_800436F8, {.a0 = mind, .a1 = 0});
    EXPECT_EQ(word(current), 111u);
    EXPECT_EQ(quarn::load_u16(rdram, current + 16), 222u);
    EXPECT_EQ(byte(current + 5), 2u);
}

TEST_F(State, ResetsOfTaggedLevelsAndOfTheWholeBlock) {
    use_reference_block();
    quarn::copy_within_rdram(rdram, reference, initial, 40);
    // 555 differs from the initial 111, so it shows which block the value came from.
    store_u32(rdram, reference, 555);
    call(func_800438CC, {.a0 = mind});
    EXPECT_EQ(word(current), 555u);   // from the reference block
    EXPECT_EQ(byte(current + 4), 3u); // a list of level 0 is left alone
    EXPECT_EQ(word(current + 36), 302u);

    scramble();
    call(func_80043874, {.a0 = mind});
    // The whole-block reset copies all 40 bytes, the list's count and capacity included, without
    // regard to level.
    EXPECT_EQ(bytes(current, 40), bytes(reference, 40));
    call(func_80043874, {.a0 = 0});
    // A null mind has to be accepted by all three resets; returning is all that is asked of them.
    call(func_800438CC, {.a0 = 0});
    call(func_800436F8, {.a0 = 0, .a1 = 0});
}

TEST_F(State, RestoreEntriesByTagAndArrayElement) {
    FakeFunction enter(0x80043A14u);
    call(func_80043B00, {.a0 = mind});
    ASSERT_EQ(enter.call_count(), 3u); // only the array has a tag
    // One call per element, past the 8-byte header: current + 28, + 32 and + 36, each with the
    // element type 6 and the tag 5.
    for (std::uint32_t e = 0; e < 3; ++e) {
        EXPECT_EQ(u32(enter.calls()[e].a0), current + 20 + 8 + 4 * e);
        EXPECT_EQ(u32(enter.calls()[e].a1), 6u);
        EXPECT_EQ(u32(enter.calls()[e].a2), 5u);
    }
    // Without its variable holder the mind has nothing to restore, so the count stays at 3.
    store_u32(rdram, mind + 0x0C, 0);
    call(func_80043B00, {.a0 = mind});
    EXPECT_EQ(enter.call_count(), 3u);
}

// Each of the three resets hands both runners, in order, to the initial behaviour call, hence 3 ×
// 2 = 6 calls. The null minds at the end must add none.
TEST_F(State, ResetsPutRunnersOnTheirInitialBehaviour) {
    FakeFunction initial_behaviour(0x800459A8u);
    store_u32(rdram, target_override, other_actor);
    with_runners();
    call(func_80043D54, {.a0 = mind, .a1 = 200});
    EXPECT_EQ(word(target_override), 0u);
    ASSERT_EQ(initial_behaviour.call_count(), 2u);
    EXPECT_EQ(u32(initial_behaviour.calls()[0].a0), first_runner);
    EXPECT_EQ(u32(initial_behaviour.calls()[1].a0), second_runner);
    EXPECT_EQ(word(current), 9u); // level 200 resets no value

    call(func_80043CD0, {.a0 = mind});
    EXPECT_EQ(word(current), 111u);
    scramble();
    call(func_80043D04, {.a0 = mind});
    EXPECT_EQ(bytes(current, 40), bytes(initial, 40));
    EXPECT_EQ(initial_behaviour.call_count(), 6u);
    for (GameFunction f : {func_80043CD0, func_80043D04}) call(f, {.a0 = 0});
    call(func_80043D54, {.a0 = 0, .a1 = 1});
    EXPECT_EQ(initial_behaviour.call_count(), 6u);
}

TEST_F(State, AWorkBlockFlagOfZeroTakesNoBytes) {
    store_u32(rdram, cursor, block);
    // Only the low byte of the flag counts: 0x100 is nonzero as a word, but its low byte is 0, so
    // no block is taken and the cursor stays put.
    EXPECT_EQ(call(func_80043E50, {.a0 = cursor, .a1 = 0x100}).v0, 0u);
    EXPECT_EQ(word(cursor), block);

    store_u8(rdram, pass_once, 0x5A);
    store_u8(rdram, pending_flags, 0x21);
    quarn::fill_rdram(rdram, block, 0xEE, 96);
    // A block takes 80 bytes: 0x4E cleared ones, then a copy of each of the two global bytes. The
    // 0xEE fill reveals bytes left uncleared and writes past the end.
    EXPECT_EQ(call(func_80043E50, {.a0 = cursor, .a1 = 1}).v0_u32(), block);
    EXPECT_EQ(word(cursor), block + 80);
    EXPECT_EQ(byte(block + 0x4E), 0x5Au);
    EXPECT_EQ(byte(block + 0x4F), 0x21u);
    EXPECT_EQ(bytes(block, 0x4E), std::vector<std::uint8_t>(0x4E, 0));
    EXPECT_EQ(byte(block + 80), 0xEEu);
}

TEST_F(State, ACopyStartsFromReferenceValues) {
    with_runners();
    use_reference_block();
    quarn::copy_within_rdram(rdram, reference, initial, 40);
    store_u32(rdram, reference, 777);
    quarn::fill_rdram(rdram, block, 0xEE, 500);
    call(func_80043F68, {.a0 = mind, .a1 = block});

    // The parts lie end to end, with a work block directly after its runner: the offsets are 20,
    // 44, 124, 148, 160 and 200, ending at 240. That is well within the 480 bytes the size
    // function asks for.
    const std::uint32_t r1 = block + 20, w1 = r1 + 24, r2 = w1 + 80, h = r2 + 24, cur = h + 12, ref = cur + 40;
    EXPECT_EQ(word(block), model);
    EXPECT_EQ(word(block + 4), r1);
    EXPECT_EQ(word(block + 8), r2);
    EXPECT_EQ(word(block + 12), h);
    // A runner points at the model word that names its list, not at the list itself; the holder
    // does the same with the word at +8.
    EXPECT_EQ(word(r1), model);
    EXPECT_EQ(word(r1 + 0x04), 0u);
    EXPECT_EQ(word(r1 + 0x10), w1);
    for (std::uint32_t f : {0x08u, 0x0Cu, 0x14u}) EXPECT_EQ(word(r1 + f), 0x8034B000u) << f;
    EXPECT_EQ(word(r2), model + 4);
    EXPECT_EQ(word(r2 + 0x10), 0u); // the second list has no work block
    EXPECT_EQ(word(r2 + 0x08), 0x8034C000u);
    EXPECT_EQ(word(h), model + 8);
    EXPECT_EQ(word(h + 4), ref);
    EXPECT_EQ(word(h + 8), cur);
    EXPECT_EQ(word(cur), 777u); // the reference value, not the source's current 9
    EXPECT_EQ(bytes(cur, 40), bytes(reference, 40));
    EXPECT_EQ(bytes(ref, 40), bytes(reference, 40));
    EXPECT_EQ(byte(ref + 40), 0xEEu); // nothing past the parts
    EXPECT_LE(ref + 40 - block, size());
}

TEST_F(State, ACopyOfAModelWithoutVariables) {
    with_runners();
    store_u32(rdram, model + 8, 0);
    store_u32(rdram, model + 4, 0);
    quarn::fill_rdram(rdram, block, 0xEE, 300);
    call(func_80043F68, {.a0 = mind, .a1 = block});
    // The source mind still has its second runner, but the model no longer names a second list,
    // and the model decides.
    EXPECT_EQ(word(block + 8), 0u);
    EXPECT_EQ(word(block + 12), 0u);
    EXPECT_EQ(byte(block + 20 + 24 + 80), 0xEEu); // nothing taken after the first runner
    // A null source or a null destination must simply return.
    call(func_80043F68, {.a0 = 0, .a1 = block});
    call(func_80043F68, {.a0 = mind, .a1 = 0});
}

} // namespace
