/*
 * Runs the routines that remember variables in a linked list and later put them back, checking
 * list, variables and error log in emulated memory. The fixture registers a module with two heaps;
 * a test then sets a variable, remembers it under a tag, changes or wipes it, and writes it back
 * by a mask matched against tags. New entries go to the front, so walks, write-backs and streams
 * run from newest to oldest. The checkpoint tests put a byte stream in between: reading one fills
 * the entries, and a write-back must follow before the variables change.
 */
#include "engine_fakes.h"

namespace {

using namespace engine_fakes;

constexpr std::uint32_t module_byte = 0x800C8BC0u;
constexpr std::uint32_t list = 0x800EFEE8u;
constexpr std::uint32_t vars = 0x80300000u;   // the remembered variables
constexpr std::uint32_t stream = 0x80310000u; // checkpoint streams

// The module registered with a heap 0 and a heap 1, new entries from heap 0.
class RestoreList : public EngineTest {
protected:
    RestoreList() {
        quarn::store_u8(rdram, module_byte, 0xFF);
        call(func_80087F30);
        call(func_80087F94, {.a0 = 0x2000});
        call(func_80087FE8, {.a0 = 0x2000});
        // Selects heap 0 for new entries; func_8008808C does the same for heap 1.
        call(func_80088080);
        module = quarn::load_u8(rdram, module_byte);
    }
    // The list head is two words, first and last entry, both 0 when empty. An entry has its link
    // at +0, target at +4, value or buffer address at +8, heap id or block size at +0xC, and at
    // +0x10 a halfword with the kind in the top four bits and the tag below.
    std::uint32_t first() const { return quarn::load_u32(rdram, list); }
    std::uint32_t last() const { return quarn::load_u32(rdram, list + 4); }
    std::uint32_t next(std::uint32_t e) const { return quarn::load_u32(rdram, e); }
    std::vector<std::uint32_t> targets() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t e = first(); e != 0; e = next(e)) out.push_back(quarn::load_u32(rdram, e + 4));
        return out;
    }
    std::uint32_t normalise(std::uint32_t tag) { return call(func_800881CC, {.a0 = tag}).v0_u32(); }
    void remember_word(std::uint32_t target, std::uint32_t tag) { call(func_80088848, {.a0 = target, .a1 = tag}); }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    void set_word(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    void write_back(std::uint32_t mask) { call(func_80088A80, {.a0 = mask}); }
    // Creates heap `heap` of module `m` (a table of two heaps made on first use); returns its base.
    std::uint32_t engine_heap(std::uint32_t m, std::uint32_t heap) {
        EXPECT_NE(m, module) << "the restore list's own heaps";
        if (quarn::load_u32(rdram, 0x800E5008u + 4 * m) == 0) call(func_800A5450, {.a0 = m, .a1 = 2});
        const std::uint32_t table = quarn::load_u32(rdram, 0x800E5008u + 4 * m);
        call(func_800A3DB8, {.a0 = heap, .a1 = m, .a2 = table, .a3 = 0x400, .stack = {0, 4, 1}});
        return quarn::load_u32(rdram, table + 16 * heap);
    }
    void drop_engine_heap(std::uint32_t m, std::uint32_t heap) {
        call(func_800A413C, {.a0 = heap, .a1 = m, .a2 = quarn::load_u32(rdram, 0x800E5008u + 4 * m)});
    }
    std::vector<std::uint32_t> stream_bytes(std::uint32_t count) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < count; ++i) out.push_back(quarn::load_u8(rdram, stream + i));
        return out;
    }
    ErrorEntry entry_of(std::uint16_t code) const { return {code, static_cast<std::uint8_t>(module), 0}; }

    std::uint32_t module = 0;
};

// Bits 0x40 and 0x80 add group 0x04, bits 0x100 and 0x200 add group 0x08, and higher bits are cut
// off: 0x180 becomes 0x180 + 0x0C = 0x18C, and 0x1081 becomes 0x85.
TEST_F(RestoreList, TagNormalisation) {
    struct Case {
        std::uint32_t tag, normalised;
        bool warning;
    } cases[] = {
        {0x81, 0x85, false}, {0x180, 0x18C, false}, {0x1081, 0x85, false}, {0x92, 0x96, true},
        {0x01, 0x01, false}, {0x240, 0x24C, false}, {0x220, 0x228, true},  {0x2A0, 0x2AC, true},
    };
    for (const Case& c : cases) {
        clear_errors();
        EXPECT_EQ(normalise(c.tag), c.normalised) << std::hex << c.tag;
        EXPECT_EQ(errors(), c.warning ? std::vector<ErrorEntry>{entry_of(9)} : std::vector<ErrorEntry>{})
            << std::hex << c.tag;
    }
    // 0x1C0 holds both 0x40 and 0x80, 0x300 both 0x100 and 0x200; the bits of a pair exclude each
    // other, so these halt instead of warning.
    for (std::uint32_t both : {0x1C0u, 0x300u}) {
        EXPECT_EQ(expect_halt([&] { normalise(both); }), entry_of(5)) << std::hex << both;
    }
}

// Target and tag together identify an entry. The second call with tag 0x01 overwrites the value in
// place, while tag 0x02 for the same address makes a new entry.
TEST_F(RestoreList, RememberingAgainRefreshesTheEntryOfThatTag) {
    set_word(vars, 1);
    remember_word(vars, 0x01);
    set_word(vars, 2);
    remember_word(vars, 0x01);
    EXPECT_EQ(targets(), std::vector<std::uint32_t>{vars});
    EXPECT_EQ(word(first() + 8), 2u);
    EXPECT_EQ(quarn::load_u16(rdram, first() + 0x10), 0x3001u);
    remember_word(vars, 0x02);
    EXPECT_EQ(targets(), (std::vector<std::uint32_t>{vars, vars}));
    EXPECT_EQ(last(), next(first()));
    EXPECT_EQ(quarn::load_u8(rdram, first() + 0x12), 0u);
}

// The filler between the variables is the same 0x55 used to wipe them, so comparing the whole
// region catches both a missing write and one that is too wide.
TEST_F(RestoreList, EveryKindIsWrittenBackByMask) {
    const std::uint32_t byte_var = vars, half_var = vars + 0x10, word_var = vars + 0x20, pair_var = vars + 0x30,
                        block_var = vars + 0x40, vector_var = vars + 0x60, pointer_var = vars + 0x70;
    const std::uint32_t heap = engine_heap(3, 1);
    quarn::fill_rdram(rdram, vars, 0x55, 0x80); // what lies between the variables
    quarn::store_u8(rdram, byte_var, 0x12);
    quarn::store_u16(rdram, half_var, 0x3456);
    set_word(word_var, 0x789ABCDE);
    set_word(pair_var, 0x11111111);
    set_word(pair_var + 4, 0x22222222);
    for (std::uint32_t i = 0; i < 20; ++i) quarn::store_u8(rdram, block_var + i, static_cast<std::uint8_t>(i + 1));
    for (std::uint32_t i = 0; i < 12; ++i) quarn::store_u8(rdram, vector_var + i, static_cast<std::uint8_t>(0xA0 + i));
    set_word(pointer_var, heap + 0x40);
    call(func_800887D0, {.a0 = byte_var, .a1 = 0x02});
    call(func_8008880C, {.a0 = half_var, .a1 = 0x02});
    call(func_80088884, {.a0 = word_var, .a1 = 0x02});
    // With this second entry for the pair's first word, mask 0x02 must rebuild both words from the
    // eight-byte entry, and mask 0x20 restores one word alone.
    call(func_800888FC, {.a0 = pair_var, .a1 = 0x20}); // a word too, under another group
    call(func_80088A40, {.a0 = block_var, .a1 = 20, .a2 = 0x02});
    call(func_8008891C, {.a0 = vector_var, .a1 = 0x02});
    EXPECT_EQ(call(func_800888C0, {.a0 = pointer_var, .a1 = 0x02}).v0, 1u);
    {
        // Two words through the inner routine.
        harness::Args args{.a0 = list, .a1 = pair_var, .a2 = 8, .a3 = 0x4000, .stack = {0x02}};
        call(func_800883A4, args);
    }
    harness::RdramSnapshot saved(rdram, {{vars, 0x100}});
    quarn::fill_rdram(rdram, vars, 0x55, 0x80);
    write_back(0x02);
    EXPECT_TRUE(saved.diff().empty()) << harness::describe(saved.diff());

    // Mask 0 writes back every entry, the group-0x20 word as well (it holds the pair's first word).
    quarn::fill_rdram(rdram, vars, 0x55, 0x80);
    write_back(0);
    EXPECT_TRUE(saved.diff().empty()) << harness::describe(saved.diff());
    // Group 0x20 alone: the word entry of the pair's first word.
    quarn::fill_rdram(rdram, vars, 0x55, 0x80);
    write_back(0x20);
    EXPECT_EQ(word(pair_var), 0x11111111u);
    EXPECT_EQ(word(pair_var + 4), 0x55555555u);
    EXPECT_EQ(word(word_var), 0x55555555u);
}

// When two entries for one address match the mask, the older is stored last and stays. Mask 0x01
// matches tags 0x03 and 0x01, storing 2 and then 1; mask 0x02 matches 0x03 alone and leaves 2.
TEST_F(RestoreList, TheOlderEntryOfAVariableWins) {
    set_word(vars, 1);
    remember_word(vars, 0x01);
    set_word(vars, 2);
    remember_word(vars, 0x03);
    set_word(vars, 3);
    write_back(0x01);
    EXPECT_EQ(word(vars), 1u);
    write_back(0x02);
    EXPECT_EQ(word(vars), 2u);
}

// A pointer into a heap is remembered as module, heap and offset, and rebuilt from the heap's
// current base at write-back. A null pointer and an address outside the heaps come back unchanged.
TEST_F(RestoreList, HeapPointersSurviveARelocatedHeap) {
    const std::uint32_t old_base = engine_heap(3, 1);
    set_word(vars, old_base + 0x40);
    set_word(vars + 4, 0);
    set_word(vars + 8, 0x80123456u); // no heap holds it
    for (std::uint32_t i = 0; i < 3; ++i) call(func_800888C0, {.a0 = vars + 4 * i, .a1 = 0x01});
    const std::uint32_t e = call(func_80088970, {.a0 = vars, .a1 = 0x01}).v0_u32();
    // The lookup returns the address of the entry's value, so +4 from here is the entry's +0xC.
    // There 0x0301 packs module 3 in the high byte and heap 1 in the low one.
    EXPECT_EQ(word(e), 0x40u);
    EXPECT_EQ(quarn::load_u16(rdram, e + 4), 0x0301u);
    drop_engine_heap(3, 1);
    const std::uint32_t new_base = engine_heap(3, 1);
    // With an equal base, a plainly saved address would pass too and the test would prove nothing.
    ASSERT_NE(new_base, old_base);
    quarn::fill_rdram(rdram, vars, 0x77, 12);
    write_back(0x01);
    EXPECT_EQ(word(vars), new_base + 0x40);
    EXPECT_EQ(word(vars + 4), 0u);
    EXPECT_EQ(word(vars + 8), 0x80123456u);
}

// Removal needs both target and tag to match. The order takes the tail, then the head, then the
// sole entry, which are the cases where the list's first or last word must change as well.
TEST_F(RestoreList, ForgettingEntries) {
    for (std::uint32_t i = 0; i < 3; ++i) remember_word(vars + 4 * i, 0x01);
    // Newest first: vars + 8, vars + 4, vars.
    harness::RdramSnapshot before(rdram, {{0x80400000u, 0x200000u}, {list, 8}});
    EXPECT_EQ(call(func_80088940, {.a0 = vars + 0x100, .a1 = 0x01}).v0, 0u);
    EXPECT_EQ(call(func_80088940, {.a0 = vars, .a1 = 0x02}).v0, 0u);
    EXPECT_TRUE(before.diff().empty());
    const std::uint32_t middle = next(first());
    EXPECT_EQ(call(func_80088940, {.a0 = vars, .a1 = 0x01}).v0, 1u);
    EXPECT_EQ(targets(), (std::vector<std::uint32_t>{vars + 8, vars + 4}));
    EXPECT_EQ(last(), middle);
    EXPECT_EQ(call(func_80088940, {.a0 = vars + 8, .a1 = 0x01}).v0, 1u);
    EXPECT_EQ(first(), middle);
    EXPECT_EQ(call(func_80088940, {.a0 = vars + 4, .a1 = 0x01}).v0, 1u);
    EXPECT_EQ(first(), 0u);
    EXPECT_EQ(last(), 0u);
}

// A word's value sits in the entry at +8; for a block, +8 holds the address of a separate buffer,
// and the lookup returns that address instead.
TEST_F(RestoreList, WhereTheValueIsKept) {
    remember_word(vars, 0x01);
    call(func_80088A40, {.a0 = vars + 0x10, .a1 = 8, .a2 = 0x01});
    const std::uint32_t block_entry = first(), word_entry = next(first());
    EXPECT_EQ(call(func_80088970, {.a0 = vars, .a1 = 0x01}).v0_u32(), word_entry + 8);
    EXPECT_EQ(call(func_80088970, {.a0 = vars + 0x10, .a1 = 0x01}).v0_u32(), word(block_entry + 8));
    EXPECT_EQ(call(func_80088970, {.a0 = vars + 0x20, .a1 = 0x01}).v0_u32(), 0u);
}

// Switching heaps between calls interleaves their entries. func_8008803C must unlink vars + 16,
// vars + 12 and vars + 4, at the head and in the middle, or the remaining links would lead into a
// released heap.
TEST_F(RestoreList, DroppingTheLevelsEntries) {
    remember_word(vars, 0x01);
    call(func_8008808C);
    remember_word(vars + 4, 0x01);
    call(func_80088080);
    remember_word(vars + 8, 0x01);
    call(func_8008808C);
    remember_word(vars + 12, 0x01);
    call(func_80088A40, {.a0 = vars + 16, .a1 = 8, .a2 = 0x01});
    EXPECT_EQ(targets(), (std::vector<std::uint32_t>{vars + 16, vars + 12, vars + 8, vars + 4, vars}));
    const std::uint32_t heap1 = heaps.descriptor(module, 1);
    call(func_8008803C);
    EXPECT_EQ(targets(), (std::vector<std::uint32_t>{vars + 8, vars}));
    EXPECT_EQ(quarn::load_u32(rdram, last() + 4), vars);
    EXPECT_EQ(quarn::load_u32(rdram, heap1), 0xFFFFFFFFu); // released
    // Only heap 0's entries remain, and writing back touches only their variables.
    quarn::fill_rdram(rdram, vars, 0x55, 24);
    write_back(0x01);
    EXPECT_EQ(word(vars), 0u);
    EXPECT_EQ(word(vars + 4), 0x55555555u);
}

// The first call fixes a block's size for its target and tag, so 12 bytes over 8 halts. The later
// 0x4000 bytes exceed the 0x2000 given for either heap at setup.
TEST_F(RestoreList, BlockFaults) {
    call(func_80088A40, {.a0 = vars, .a1 = 8, .a2 = 0x01});
    EXPECT_EQ(expect_halt([&] { call(func_80088A40, {.a0 = vars, .a1 = 12, .a2 = 0x01}); }), entry_of(6));
    clear_errors();
    EXPECT_EQ(expect_halt([&] { call(func_80088A40, {.a0 = vars + 0x100, .a1 = 0x4000, .a2 = 0x01}); }), entry_of(4));
}

// A block remembered under the target and tag of a word entry gets a buffer of its own: the old
// word is a value, not an address to copy into.
TEST_F(RestoreList, ABlockOverAnEntryOfAnotherKindGetsItsOwnBuffer) {
    // The remembered word is itself a usable address, so a routine that took it for a buffer would
    // change the marker at vars + 0x80.
    set_word(vars, vars + 0x80);
    remember_word(vars, 0x01);
    set_word(vars + 0x80, 0xABCDABCDu);
    for (std::uint32_t i = 0; i < 8; ++i) quarn::store_u8(rdram, vars + i, static_cast<std::uint8_t>(i));
    call(func_80088A40, {.a0 = vars, .a1 = 8, .a2 = 0x01});
    EXPECT_EQ(word(vars + 0x80), 0xABCDABCDu);
    const std::uint32_t buffer = call(func_80088970, {.a0 = vars, .a1 = 0x01}).v0_u32();
    EXPECT_NE(buffer, vars + 0x80);
    EXPECT_EQ(word(buffer + 4), 0x04050607u);
}

// ---- checkpoint stream ----

class Checkpoint : public RestoreList {
protected:
    // The calls pass no mask. Entries tagged 0x01 stay out of the stream, while those remembered
    // with 0x40 or 0x80, which normalisation puts in group 0x04, take part.
    std::uint32_t write_stream() { return call(func_80088AA8, {.a0 = stream}).v0_u32(); }
    std::uint32_t read_stream() { return call(func_80088AD4, {.a0 = stream}).v0_u32(); }
};

// Bit 0x80 sends the variable's value at the time of writing, bit 0x40 the one kept in the entry:
// vars goes out as 11, not 10, and vars + 4 as 20, not 21. The ninth byte keeps 0xEE because no
// terminator follows.
TEST_F(Checkpoint, CurrentOrRememberedValues) {
    set_word(vars, 10);
    remember_word(vars, 0x85); // the variable's current value
    set_word(vars + 4, 20);
    remember_word(vars + 4, 0x45); // the remembered value
    set_word(vars, 11);
    set_word(vars + 4, 21);
    quarn::fill_rdram(rdram, stream, 0xEE, 16);
    EXPECT_EQ(write_stream(), 1u);
    EXPECT_EQ(stream_bytes(9), (std::vector<std::uint32_t>{0, 0, 0, 20, 0, 0, 0, 11, 0xEE}));

    // Reading changes only the entries' remembered values; a write-back of the group stores them.
    quarn::store_u8(rdram, stream + 3, 30);
    quarn::store_u8(rdram, stream + 7, 31);
    EXPECT_EQ(read_stream(), 1u);
    EXPECT_EQ(word(vars), 11u);
    EXPECT_EQ(word(vars + 4), 21u);
    write_back(0x04);
    EXPECT_EQ(word(vars), 31u);
    EXPECT_EQ(word(vars + 4), 30u);
}

// Tags 0x41 and 0x81 both gain 0x04, which the final write-back uses as its mask.
TEST_F(Checkpoint, RoundTripOfEveryKind) {
    const std::uint32_t heap = engine_heap(3, 1);
    quarn::fill_rdram(rdram, vars, 0x66, 0x70);
    quarn::store_u8(rdram, vars, 0x12);
    quarn::store_u16(rdram, vars + 0x10, 0x3456);
    set_word(vars + 0x20, 0x789ABCDE);
    set_word(vars + 0x30, 0x11111111);
    set_word(vars + 0x34, 0x22222222);
    for (std::uint32_t i = 0; i < 20; ++i) quarn::store_u8(rdram, vars + 0x40 + i, static_cast<std::uint8_t>(i + 1));
    set_word(vars + 0x60, heap + 0x40);
    set_word(vars + 0x64, 0);
    set_word(vars + 0x68, 0x5A5A5A5A); // not in the checkpoint group
    call(func_800887D0, {.a0 = vars, .a1 = 0x41});
    call(func_8008880C, {.a0 = vars + 0x10, .a1 = 0x81});
    call(func_80088848, {.a0 = vars + 0x20, .a1 = 0x41});
    call(func_800883A4, {.a0 = list, .a1 = vars + 0x30, .a2 = 8, .a3 = 0x4000, .stack = {0x81}});
    call(func_80088A40, {.a0 = vars + 0x40, .a1 = 20, .a2 = 0x41});
    call(func_800888C0, {.a0 = vars + 0x60, .a1 = 0x41});
    call(func_800888C0, {.a0 = vars + 0x64, .a1 = 0x81});
    remember_word(vars + 0x68, 0x01);
    harness::RdramSnapshot saved(rdram, {{vars, 0x70}});

    // A pointer takes four stream bytes, one for module and heap and three for the offset: 0x19 is
    // 3 * 8 + 1 for module 3, heap 1. The newest entry, vars + 0x68, is outside the group and
    // absent.
    ASSERT_EQ(write_stream(), 1u);
    // Newest first: the null pointer, the pointer, the block, ...
    EXPECT_EQ(stream_bytes(8), (std::vector<std::uint32_t>{0xFF, 0, 0, 0, 0x19, 0, 0, 0x40}));
    EXPECT_EQ(quarn::load_u8(rdram, stream + 8), 20u);
    // Another game's values in the entries and the variables; the stream brings the saved ones back.
    for (std::uint32_t e = first(); e != 0; e = next(e)) {
        // Kind 0x5000 is passed over because its +8 is a buffer address, which the read still
        // needs as the place to copy to.
        if ((quarn::load_u16(rdram, e + 0x10) & 0xF000) != 0x5000) set_word(e + 8, 0x33333333);
    }
    quarn::fill_rdram(rdram, vars, 0x66, 0x70);
    EXPECT_EQ(read_stream(), 1u);
    write_back(0x04);
    // Tag 0x01 does not match mask 0x04, so the filler is still here; setting the value by hand
    // lets the whole region be compared.
    set_word(vars + 0x68, 0x5A5A5A5A);
    EXPECT_TRUE(saved.diff().empty()) << harness::describe(saved.diff());
    // The null pointer came back as no heap and offset 0.
    const std::uint32_t null_entry = next(first());
    EXPECT_EQ(quarn::load_u16(rdram, null_entry + 0xC), 0xFFFFu);
    EXPECT_EQ(word(null_entry + 8), 0u);
}

// A group without entries leaves the stream area untouched and both calls return 1. A lone byte
// variable makes a one-byte stream, for which the read returns 0.
TEST_F(Checkpoint, EmptyAndOneByteStreams) {
    remember_word(vars, 0x01);
    quarn::fill_rdram(rdram, stream, 0xEE, 4);
    EXPECT_EQ(write_stream(), 1u);
    EXPECT_EQ(stream_bytes(1), std::vector<std::uint32_t>{0xEE});
    EXPECT_EQ(read_stream(), 1u);
    call(func_800887D0, {.a0 = vars + 8, .a1 = 0x81});
    write_stream();
    EXPECT_EQ(read_stream(), 0u);
}

// A block's length goes first, in a single byte, which sets the limit of 255. The last data byte,
// 254, therefore lands at stream + 255.
TEST_F(Checkpoint, BlocksUpTo255Bytes) {
    for (std::uint32_t i = 0; i < 255; ++i) quarn::store_u8(rdram, vars + i, static_cast<std::uint8_t>(i));
    call(func_80088A40, {.a0 = vars, .a1 = 255, .a2 = 0x41});
    quarn::fill_rdram(rdram, stream, 0xEE, 300);
    write_stream();
    EXPECT_EQ(quarn::load_u8(rdram, stream), 255u);
    EXPECT_EQ(quarn::load_u8(rdram, stream + 255), 254u);
    EXPECT_EQ(quarn::load_u8(rdram, stream + 256), 0xEEu);

    // Reading into an entry that has no buffer yet gives it one of the stream's size.
    const std::uint32_t e = first();
    // Clearing the address and the size leaves an entry without a buffer, so the read has to take
    // the size, 10, from the stream.
    set_word(e + 8, 0);
    set_word(e + 0xC, 0);
    quarn::store_u8(rdram, stream, 10);
    read_stream();
    EXPECT_EQ(word(e + 0xC), 10u);
    ASSERT_NE(word(e + 8), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, word(e + 8) + 9), 9u);
    // A stream block of another size than the entry's is fatal.
    quarn::store_u8(rdram, stream, 11);
    EXPECT_EQ(expect_halt([&] { read_stream(); }), entry_of(6));
}

TEST_F(Checkpoint, A256ByteBlockStopsTheGame) {
    call(func_80088A40, {.a0 = vars, .a1 = 256, .a2 = 0x41});
    struct Stopped {};
    // Remembering 256 bytes succeeds; the write is what fails, as 256 does not fit the length
    // byte. Throwing leaves the routine at the stop instead of returning into it.
    harness::FakeFunction fatal_stop(0x8008F86Cu, [](std::uint8_t*, CpuContext*) { throw Stopped{}; });
    EXPECT_THROW(write_stream(), Stopped);
}

// The inner routine is called with mask 0x01 to reach an entry that write_stream passes over. With
// neither 0x40 nor 0x80 set, nothing tells whether variable or entry supplies the value.
TEST_F(Checkpoint, AnEntryWithoutSourceBitCannotBeWritten) {
    remember_word(vars, 0x01);
    EXPECT_EQ(expect_halt([&] { call(func_80088B00, {.a0 = list, .a1 = stream, .a2 = 0x01}); }), entry_of(7));
}

// Two arguments multiply to the byte count, 3 * 2 = 6, and a3 points to a cursor word that moves
// on by as much, so copies can follow one another. The count is signed: 0xFFFFFFFF is -1 and
// copies nothing.
TEST_F(Checkpoint, StreamByteCopiesAdvanceTheCursor) {
    const std::uint32_t cursor = vars + 0x100;
    for (std::uint32_t i = 0; i < 6; ++i) quarn::store_u8(rdram, vars + i, static_cast<std::uint8_t>(i + 1));
    set_word(cursor, stream);
    call(func_80088E68, {.a0 = vars, .a1 = 3, .a2 = 2, .a3 = cursor});
    EXPECT_EQ(word(cursor), stream + 6);
    EXPECT_EQ(stream_bytes(6), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
    call(func_80088E68, {.a0 = vars, .a1 = 0xFFFFFFFFu, .a2 = 2, .a3 = cursor}); // not above 0
    EXPECT_EQ(word(cursor), stream + 6);
    set_word(cursor, stream + 2);
    call(func_80089150, {.a0 = vars + 0x20, .a1 = 2, .a2 = 1, .a3 = cursor});
    EXPECT_EQ(word(cursor), stream + 4);
    EXPECT_EQ(quarn::load_u16(rdram, vars + 0x20), 0x0304u);
}

} // namespace
