/*
 * Builds behaviour scripts, states, behaviour sets, actor models, typed cells and waypoint
 * networks from small hand-written resources and reads the resulting records back from the
 * emulated memory. Each test puts its resources by (group, id), calls start, then calls a builder
 * with its argument registers set. The constructor replaces the game's record makers with small
 * fakes that take memory from a test arena, while temporary blocks live on a heap whose top the
 * tests compare before and after. References to records not built yet read 0 until the target is
 * built and resolve_fixups runs, so the order of those two steps decides what a test sees.
 */
#include "builder_fixture.h"

#include <cstring>

namespace {

using boot_test::BuilderTest;
using boot_test::Bytes;

// Holds the address of the newest pending link. The list grows downwards by 8 bytes a link, and
// the first word of a link is the address of the word to fill, as TypedCells checks.
constexpr std::uint32_t fixup_pointer = 0x8001D0F0u;
// The id that stands for no reference in a resource halfword; a builder that reads it skips the
// lookup, so no pending link appears.
constexpr std::uint32_t none = 0xFFFF;

// The interpreter's record makers, reduced to what the builders rely on.
class Behaviours : public BuilderTest {
protected:
    Behaviours() {
        quarn::store_u32(rdram, 0x801009F0u, 1); // the node handler table is still to be filled
        quarn::store_f32(rdram, 0x800C8D90u, 4.0f);
        // A script takes 8 bytes a node, which is why node i is read at s + 8 * i. A count of 0
        // gives a null script, and ScriptReferences relies on that.
        fake(0x80045C44u, [this](std::uint8_t*, CpuContext* c) {
            quarniled::set_result(c, arg0(c) == 0 ? 0 : take(8 * (arg0(c) & 0xFFFF)));
        });
        // Here only the low byte counts, for the zero test as well, so a0 = 0x100 gives 0 and
        // takes no memory.
        fake(0x80045BCCu, [this](std::uint8_t*, CpuContext* c) {
            quarniled::set_result(c, (arg0(c) & 0xFF) == 0 ? 0 : take(4 * (arg0(c) & 0xFF)));
        });
        fake(0x80045D60u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t r = take(16);
            quarn::store_u8(rdram, r + 0x0C, static_cast<std::uint8_t>(arg0(c)));
            quarniled::set_result(c, r);
        });
        // Fills one node: a1 goes to the word at +0, the type in a2 to byte +7 and the depth in a3
        // to byte +6. The conversions later overwrite only the word, so type and depth can still
        // be checked afterwards.
        fake(0x80045AECu, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t n = arg0(c);
            quarn::store_u32(rdram, n, quarniled::arg(c, 1));
            quarn::store_u8(rdram, n + 7, static_cast<std::uint8_t>(quarniled::arg(c, 2)));
            quarn::store_u8(rdram, n + 6, static_cast<std::uint8_t>(quarniled::arg(c, 3)));
        });
        allocator(0x80045DACu, 24);
        // Gives a model its layout and an actor its first element. The record's first word must
        // already point to the model, because the layout pointer is stored in the model at +8.
        fake(0x80045FBCu, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t record = arg0(c), size = quarniled::arg(c, 1), count = quarniled::arg(c, 2) & 0xFF;
            const std::uint32_t layout_word = word(record) + 8;
            // A layout with no data or no descriptors clears both pointers and takes nothing from
            // the arena; ALayoutWithoutDataSetsNothing depends on these zeros.
            if (size == 0 || count == 0) {
                quarn::store_u32(rdram, layout_word, 0);
                quarn::store_u32(rdram, record + 0x0C, 0);
                return;
            }
            const std::uint32_t layout = take(16);
            quarn::store_u32(rdram, layout, take(size));
            // One table row of 16 bytes per descriptor, so descriptor 2 starts at +32, the offset
            // ListElementStride uses.
            quarn::store_u32(rdram, layout + 4, take(16 * count));
            quarn::store_u32(rdram, layout + 8, size);
            quarn::store_u32(rdram, layout_word, layout);
            const std::uint32_t element = take(12);
            // The element keeps the address of the model's layout word, not the layout itself, so
            // a reader has to follow one more pointer to reach the layout.
            quarn::store_u32(rdram, element, layout_word);
            quarn::store_u32(rdram, record + 0x0C, element);
        });
        // Makes a further element for a layout word that already exists, with a1 bytes of storage
        // of its own at +8.
        fake(0x80045F60u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t element = take(12);
            quarn::store_u32(rdram, element, arg0(c));
            quarn::store_u32(rdram, element + 8, take(quarniled::arg(c, 1)));
            quarniled::set_result(c, element);
        });
        // The text is copied during the call because the string handler frees the text block
        // straight afterwards. The word 0x5757 is only a mark by which a test recognises that this
        // maker wrote the node.
        fake(0x80046030u, [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t node = arg0(c), text = quarniled::arg(c, 1);
            std::string s;
            for (std::uint32_t a = text; byte(a) != 0; ++a) s += static_cast<char>(byte(a));
            strings.push_back(s);
            quarn::store_u32(rdram, node, 0x5757u);
            quarn::store_u8(rdram, node + 7, 20);
        });
        // These end the builders' calls into shapes, descriptors, event tables, model parts,
        // vectors and waypoint links, so the tests need no resources for them and can still count
        // the calls.
        for (const std::uint32_t f : {0x800FF4E8u, 0x8003BEE8u, 0x800FBFA0u, 0x800FA350u, 0x800FA6F0u, 0x80046FA8u})
            fake(f);
    }

    // The count must match the number of 4-byte entries put in resource (82, id). The result is
    // the address of the first node.
    std::uint32_t script(std::uint32_t id, std::uint32_t count) {
        return call(func_800F964C, {.a0 = id, .a1 = count}).v0_u32();
    }
    // A state resource: descriptor, shape, transition list, next, default target, count, shape
    // group, then the four bytes.
    void state(std::uint16_t id, std::initializer_list<std::uint32_t> halves, std::uint8_t b15 = 0,
               std::uint8_t b17 = 0) {
        Bytes b;
        // The seven halves fill bytes 0 to 13 and the padding brings the length to 15, so b15
        // lands at +15, b17 at +17 and the two fixed bytes at +18 and +19. That makes the 20 bytes
        // the state builder loads; it copies these four to +0x1C, +0x1D, +0x1E and +0x1F of the
        // record.
        b.halves(halves).pad(15).u8(b15).u8(0).u8(b17).u8(0x18).u8(0x19);
        put(5, id, b);
    }

    std::vector<std::string> strings;
};

TEST_F(Behaviours, NodeParametersByType) {
    struct Case {
        std::uint8_t type;
        std::uint16_t parameter;
        std::uint32_t expected;
    } cases[] = {
        {0, 0xFFFF, 65535}, // no sign extension
        {1, 0x1234, 0x1234},  {27, 7, 7}, {6, 5, 0},
        {21, 9, 0},           {33, 1, 0}, {12, 7, 0xAABBCCDDu}, // the word of resource (99, p)
        {13, 2, 0x01020304u},                                   // (100, p)
        {37, 3, 0x11223344u},                                   // (104, p)
        {16, 9, 0},                                             // the word stays as it was cleared
    };
    Bytes entries;
    // An entry is type, depth and a big-endian parameter, 4 bytes in all. The depth is 3
    // throughout so that the check of byte +6 cannot pass on cleared memory.
    for (const Case& c : cases) entries.u8(c.type).u8(3).u16(c.parameter);
    put(82, 1, entries);
    put(99, 7, Bytes().u32(0xAABBCCDDu));
    put(100, 2, Bytes().u32(0x01020304u));
    put(104, 3, Bytes().u32(0x11223344u));
    start();
    // Nodes come from the arena, so an unchanged heap top after the call means the script resource
    // and every 4-byte value block were freed.
    const std::uint32_t before = top();
    const std::uint32_t s = script(1, std::size(cases));
    EXPECT_EQ(top(), before);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::uint32_t node = s + 8 * static_cast<std::uint32_t>(i);
        EXPECT_EQ(word(node), cases[i].expected) << "type " << int(cases[i].type);
        EXPECT_EQ(byte(node + 7), cases[i].type);
        EXPECT_EQ(byte(node + 6), 3);
    }
    // The last node made is the end mark: it follows the final entry at s + 8 * count and has type
    // 8.
    const auto& end = last_call(0x80045AECu);
    EXPECT_EQ(static_cast<std::uint32_t>(end.a0), s + 8 * std::size(cases));
    EXPECT_EQ(end.a2, 8u);
    // The handler table has one word per node type, indexed by type, and is filled during the
    // first script build. Type 39 has its handler, the end type 8 has none, and the flag word is
    // cleared once the table is ready.
    EXPECT_EQ(word(0x801012ECu + 4 * 39), 0x800F9C38u);
    EXPECT_EQ(word(0x801012ECu + 4 * 8), 0u);
    EXPECT_EQ(word(0x801009F0u), 0u);
}

TEST_F(Behaviours, ANodeTypeWithoutAConversionStopsWithTheType) {
    // The first entry has a valid type, so the stop comes from the second one, and the message
    // must name both the type and the resource.
    put(82, 4, Bytes().u8(0).u8(0).u16(1).u8(10).u8(0).u16(2));
    start();
    const auto error = harness::expect_fatal([&] { script(4, 2); });
    EXPECT_NE(error.message.find("script node type 10 in resource (82, 4)"), std::string::npos) << error.message;
}

TEST_F(Behaviours, StringNodeFreesBothTemporaryBlocks) {
    put(82, 2, Bytes().u8(20).u8(0).u16(6));
    // The halves 5 and 2 lead to the text in resource (157, 2); the handler holds this reference
    // and the text at the same time and frees both.
    put(102, 6, Bytes().halves({5, 2}));
    put(157, 2, Bytes{{'h', 'e', 'l', 'l', 'o', 0}});
    start();
    const std::uint32_t before = top();
    const std::uint32_t s = script(2, 1);
    EXPECT_EQ(top(), before);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0], "hello");
    EXPECT_EQ(word(s), 0x5757u);
}

TEST_F(Behaviours, StateReferencesAreFilledWhenTheLoaderResolvesItsFixUps) {
    // Both entries refer to states. A script only looks a state up, passing 0 as the record, so
    // nothing is built here even though resources (5, 5) and (5, 6) exist.
    put(82, 3, Bytes().u8(24).u8(0).u16(5).u8(24).u8(0).u16(6));
    state(5, {none, none, none, none, none, 0, 0});
    state(6, {none, none, none, none, none, 0, 0});
    start();
    const std::uint32_t s = script(3, 2);
    EXPECT_EQ(word(s), 0u);
    EXPECT_EQ(word(s + 8), 0u);
    // A state record is 32 bytes; the last one written is the byte at +0x1F. The caller owns the
    // memory and the builder returns the same address.
    const std::uint32_t record = take(32);
    EXPECT_EQ(call(func_800FA430, {.a0 = 5, .a1 = record}).v0_u32(), record);
    resolve_fixups();
    EXPECT_EQ(word(s), record);
    EXPECT_EQ(word(s + 8), 0u); // never built
}

TEST_F(Behaviours, ScriptReferences) {
    // The first half is the script id in group 82 and the second its node count.
    put(80, 1, Bytes().halves({3, 0})); // no nodes
    put(80, 2, Bytes().halves({3, 1}));
    put(82, 3, Bytes().u8(1).u8(0).u16(42));
    start();
    const std::uint32_t empty = call(func_800F95D4, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(empty), 0u);

    const std::uint32_t reference = call(func_800F91E0, {.a0 = 2}).v0_u32();
    // The reference does not point to the script directly: its words at +0 and +4 point to two
    // cells, and both cells hold the address of the same nodes.
    const std::uint32_t s = word(word(reference));
    EXPECT_EQ(word(s), 42u);
    EXPECT_EQ(word(word(reference + 4)), s); // the copy cell
    EXPECT_EQ(resident(80, 2), reference);
    // A second request returns the same record and reads nothing.
    const std::uint32_t heap = top(), arena_used = next_block;
    const std::size_t scripts = calls(0x80045C44u);
    EXPECT_EQ(call(func_800F91E0, {.a0 = 2}).v0_u32(), reference);
    EXPECT_EQ(next_block, arena_used);
    EXPECT_EQ(top(), heap);
    EXPECT_EQ(calls(0x80045C44u), scripts);
}

TEST_F(Behaviours, BehaviourListsAndSets) {
    // The halves are the id of the set list in group 78, the default set, the number of sets and a
    // value kept at +0x0C of the list record.
    put(77, 1, Bytes().halves({1, none, 2, 1}));
    put(78, 1, Bytes().halves({8, 9}));
    put(2, 8, Bytes().halves({none, 1, 1}));
    put(79, 1, Bytes().halves({4}));
    put(80, 4, Bytes().halves({3, 0}));
    put(2, 9, Bytes().halves({none, none, 0}));
    put(77, 2, Bytes().halves({none, none, 0, 0})); // no sets
    put(77, 3, Bytes().halves({1, 9, 2, 0}));
    put(2, 77, Bytes().halves({none, none, 0}));
    start();
    const std::uint32_t list = call(func_800F9280, {.a0 = 1}).v0_u32();
    const std::uint32_t sets = word(list);
    EXPECT_EQ(word(list + 4), 2u);
    EXPECT_EQ(word(list + 8), sets); // default: the first set
    EXPECT_EQ(byte(list + 0x0C), 1);
    EXPECT_EQ(resident(2, 8), sets);
    // Sets stand in one array of 12 bytes each, in the order of (78, 1), so set 9 follows set 8 at
    // +12.
    EXPECT_EQ(resident(2, 9), sets + 12);
    EXPECT_EQ(byte(sets + 8), 1);
    EXPECT_NE(word(sets), 0u);
    // A list resource without sets gives 0 instead of an empty record, so callers have to expect
    // null.
    EXPECT_EQ(call(func_800F9280, {.a0 = 2}).v0_u32(), 0u);
    // With the sets resident, a named default is the resident set.
    const std::uint32_t other = call(func_800F9280, {.a0 = 3}).v0_u32();
    EXPECT_EQ(word(other + 8), sets + 12);
    // A lookup of a set that was never built gives 0 and builds nothing.
    EXPECT_EQ(call(func_800F9404, {.a0 = 77, .a1 = 0}).v0_u32(), 0u);
}

TEST_F(Behaviours, ADefaultSetThatIsNotResidentStops) {
    // The list holds only set 9 while its default is 30. A default is looked up and never built or
    // left pending, so the build stops although resource (2, 30) exists.
    put(77, 1, Bytes().halves({1, 30, 1, 0}));
    put(78, 1, Bytes().halves({9}));
    put(2, 9, Bytes().halves({none, none, 0}));
    put(2, 30, Bytes().halves({none, none, 0}));
    start();
    EXPECT_TRUE(stops([&] { call(func_800F9280, {.a0 = 1}); }));
}

// An actor script names behaviour set A while its model has no list A: there is no script
// record to take the set, so nothing is written and no fix-up waits for it.
TEST_F(Behaviours, ASetForAMissingListIsSkipped) {
    // The first half names the model in group 3 and the second the behaviour set. Model 3 has no
    // list at all, while model 4 names list 1 in its second half.
    put(66, 1, Bytes().halves({3, 5, none, none}));
    put(3, 3, Bytes().halves({none, none, none}).pad(16));
    put(66, 2, Bytes().halves({4, 5, none, none}));
    put(3, 4, Bytes().halves({none, 1, none}).pad(16));
    put(77, 1, Bytes().halves({1, none, 1, 0}));
    put(78, 1, Bytes().halves({9}));
    put(2, 9, Bytes().halves({none, none, 0}));
    put(2, 5, Bytes().halves({none, none, 0}));
    start();
    const std::uint32_t fixups = word(fixup_pointer);
    const std::uint32_t bare = call(func_800F8B70, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(bare + 4), 0u);
    // The pointer would have moved down by 8 if a link had been left for set 5.
    EXPECT_EQ(word(fixup_pointer), fixups);

    // With list A the set is linked once it is built.
    const std::uint32_t record = call(func_800F8B70, {.a0 = 2}).v0_u32();
    const std::uint32_t runner = word(record + 4);
    ASSERT_NE(runner, 0u);
    EXPECT_EQ(word(runner + 0x14), 0u);
    // Passing a record makes the builder fill it and register set 5; passing 0 would only look it
    // up. The runner's word changes when the fix-ups are resolved, not when the set is built.
    const std::uint32_t set = take(12);
    call(func_800F9404, {.a0 = 5, .a1 = set});
    resolve_fixups();
    EXPECT_EQ(word(runner + 0x14), set);
}

TEST_F(Behaviours, ModelsAreSharedAndGiveEachActorItsVariables) {
    put(3, 3, Bytes().halves({6, none, none}).pad(16));
    // The layout has 16 bytes of data and one descriptor, and takes two entries of three halves
    // from (76, 1).
    put(64, 6, Bytes().halves({16, 1, none, none, 1, 2, 0, 0}));
    // The first entry gives descriptor 0 type 3, value 0x2A and cell offset 4. The second lies
    // past the single descriptor, so its last half is a descriptor number: it sets descriptor 0 to
    // type 14 and value 0xFFFE. That value is sign-extended to 0xFFFFFFFE and written at offset 4,
    // over the first one.
    put(76, 1, Bytes().halves({3, 0x2A, 4}).halves({14, 0xFFFE, 0}));
    start();
    const std::uint32_t first = take(20), second = take(20);
    const std::uint32_t model = call(func_800F8D38, {.a0 = 3, .a1 = first}).v0_u32();
    EXPECT_EQ(word(first), model);
    const std::uint32_t layout = word(model + 8);
    ASSERT_NE(layout, 0u);
    const std::uint32_t table = word(layout + 4);
    EXPECT_EQ(word(table), 4u);      // descriptor 0's cell offset
    EXPECT_EQ(word(table + 4), 14u); // the entry past the descriptor count sets descriptor 0 again
    EXPECT_EQ(word(word(layout) + 4), 0xFFFFFFFEu);
    EXPECT_EQ(call(func_800F8D38, {.a0 = 3, .a1 = second}).v0_u32(), model);
    EXPECT_EQ(word(second), model);
    EXPECT_NE(word(second + 0x0C), 0u);
    // Even a resident model cannot be asked for without an actor record, since the call also has
    // to give the actor its variables.
    EXPECT_TRUE(stops([&] { call(func_800F8D38, {.a0 = 3, .a1 = 0}); }));
}

TEST_F(Behaviours, TypedCells) {
    put(103, 1, Bytes().u32(0x10203040u));
    put(106, 2, Bytes().u32(1).u32(2).u32(3));
    state(40, {none, none, none, none, none, 0, 0});
    start();
    // The context word serves the types with bit 0x8000: type 0x8005 takes the whole word, and
    // their parameters, 7 and 9 here, name no resource in this test.
    quarn::store_u32(rdram, 0x801012D0u, 0x00AB0002u);
    const std::uint32_t cell = 0x80600000u;
    struct Case {
        std::uint32_t type, parameter;
        std::vector<std::uint32_t> words; // from the cell
    } cases[] = {
        {0, 0x1FF, {0xFF000000u}},
        {3, 0xBEEF, {0xBEEF0000u}},
        {14, 0xFFFE, {0xFFFFFFFEu}},
        {10, 0x34, {0x00340000u}},
        {5, 1, {0x10203040u}},
        {11, 2, {1, 2, 3}},
        {18, 2, {9, 0x02000000u, 0, 0}},
        {19, 1, {11, 0x01000000u, 0, 0, 0}},
        {23, 2, {14, 0x02000000u, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        {0x8005, 7, {0x00AB0002u}},
        {0x800B, 9, {1, 2, 3}}, // the context halfword names resource (106, 2)
        {8, 0xFFFF, {0}},
        {12, 0xFFFF, {0}},
    };
    // Memory is big-endian, so a byte at the cell's start shows in the top bits: parameter 0x1FF
    // of type 0 is cut to 0xFF and reads as 0xFF000000. The list types 18, 19 and 23 write the
    // element type, a count byte at +4 and then the elements from +8.
    for (const Case& c : cases) {
        // Clearing the cell before each case keeps words of a longer value, such as a list of
        // five, from showing up in the next one.
        quarn::fill_rdram(rdram, cell, 0, 32);
        call(func_800F7D80, {.a0 = cell, .a1 = c.type, .a2 = c.parameter});
        for (std::size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(word(cell + 4 * static_cast<std::uint32_t>(i)), c.words[i]) << "type " << c.type << " word " << i;
    }
    // A state not built yet: 0 and a pending link.
    const std::uint32_t fixups = word(fixup_pointer);
    call(func_800F7D80, {.a0 = cell, .a1 = 13, .a2 = 40});
    EXPECT_EQ(word(cell), 0u);
    EXPECT_EQ(word(fixup_pointer), fixups - 8);
    EXPECT_EQ(word(fixups - 8), cell);
}

// A flagged value type places its value in one element of a list cell; lists of element type
// 11 have 12-byte elements, all others 4-byte ones.
TEST_F(Behaviours, ListElementStride) {
    // The word 9 becomes the context word, which then names the value in (106, 9). The two halves
    // select descriptor 2 and element 2.
    put(158, 7, Bytes().u32(0x00000009u).u16(2).u16(2));
    put(106, 9, Bytes().u32(0xA).u32(0xB).u32(0xC));
    start();
    // Elements start 8 bytes into the list cell, so element 2 is at 8 + 2 * 12 = 32 for type 11
    // and at 8 + 2 * 4 = 16 for type 7.
    for (const auto& [element_type, offset] : {std::pair{11u, 8u + 24u}, std::pair{7u, 8u + 8u}}) {
        const std::uint32_t record = take(20), element = take(12), layout = take(16), data = take(64), table = take(64),
                            layout_word = take(4);
        // Builds by hand the chain the fake layout maker produces: record, element, layout word,
        // layout, table. The cell data hangs on the element at +4.
        quarn::store_u32(rdram, record + 0x0C, element);
        quarn::store_u32(rdram, element, layout_word);
        quarn::store_u32(rdram, layout_word, layout);
        quarn::store_u32(rdram, layout + 4, table);
        quarn::store_u32(rdram, element + 4, data);
        quarn::store_u32(rdram, table + 32, 0x10); // descriptor 2's cell offset
        quarn::store_u32(rdram, data + 0x10, element_type);
        call(func_800F8334, {.a0 = record, .a1 = 0, .a2 = 0x800B, .a3 = 7});
        EXPECT_EQ(word(data + 0x10 + offset), 0xAu) << element_type;
        // All three words of the value are copied even when the stride is 4, so the third is 8
        // bytes past the element's start in both cases.
        EXPECT_EQ(word(data + 0x10 + offset + 8), 0xCu) << element_type;
        EXPECT_EQ(word(0x801012D0u), 9u);
    }
}

TEST_F(Behaviours, WaypointNodesNeedAPosition) {
    // The network lists three waypoints through (91, 1): 1, 2 and an empty id. Waypoint 1 names 2
    // as its neighbour through (91, 2).
    put(13, 1, Bytes().halves({1, 3}));
    put(91, 1, Bytes().halves({1, 2, none}));
    put(14, 1, Bytes().halves({1, 2, none, none, 1, none}));
    put(91, 2, Bytes().halves({2}));
    put(14, 2, Bytes().halves({2, none, none, none, 0, none}));
    put(12, 1, Bytes().halves({8, 4, 8, 12, none}));
    put(12, 2, Bytes().halves({8, 0, 0, 0, none}));
    fake(0x80061F20u);
    fake(0x80040B98u).returns(1); // a level whose positions are tested against its zones
    fake(0x800A65F8u).returns(0x1234);
    int placements = 0;
    // The first position tested gets 0 and is kept; each later one gets 1 and is refused, which
    // leaves waypoint 2 without a position.
    fake(0x800A74B8u, [&](std::uint8_t*, CpuContext* c) { quarniled::set_result(c, placements++ == 0 ? 0 : 1); });
    start();
    const std::uint32_t network = call(func_800F88D0, {.a0 = 1}).v0_u32();
    // Of the three listed ids only waypoint 1 counts, since the refused and the empty one take no
    // place in the network.
    EXPECT_EQ(word(network + 8), 1u);
    const std::uint32_t node = word(network);
    EXPECT_EQ(word(network + 4), node);
    EXPECT_EQ(resident(14, 1), node);
    EXPECT_EQ(resident(14, 2), 0u);
    EXPECT_EQ(resident(12, 2), 0u);
    EXPECT_EQ(calls(0x80046FA8u), 0u); // the neighbour without a position is not linked
    const std::uint32_t position = word(node + 0x0C);
    // The coordinates and the value at +0x0C are the halves divided by 4: 4 gives 1.0, 12 gives
    // 3.0 and 8 gives 2.0.
    EXPECT_EQ(f32(position), 1.0f);
    EXPECT_EQ(f32(position + 8), 3.0f);
    EXPECT_EQ(f32(position + 0x0C), 2.0f);
    EXPECT_EQ(word(node + 8), network);
    EXPECT_EQ(last_call(0x800A65F8u).a0, word(0x800E5C80u));
}

TEST_F(Behaviours, StatesLinkEachOther) {
    state(1, {none, none, none, 1, none, 0, 0}, 0x15, 0x05);
    // State 2 has descriptor 4, transition list 1 with two entries, and state 3 as its default
    // target.
    state(2, {4, none, 1, none, 3, 2, 0}, 0x25, 0x01);
    // Each transition is two state ids and a half whose low byte alone is kept: 0x0107 gives 7.
    put(65, 1, Bytes().halves({3, 2, 0x0107}).halves({2, 9, 0x0203}));
    put(8, 4, Bytes().halves({0, 0, 0, none}));
    state(3, {none, none, none, none, none, 0, 0});
    state(9, {none, none, none, none, none, 0, 0});
    start();
    // A state naming itself as next gets its own address at once.
    const std::uint32_t one = take(32);
    call(func_800FA430, {.a0 = 1, .a1 = one});
    // This works because the record is registered as state 1 before the builder looks up the next
    // state.
    EXPECT_EQ(word(one + 0x14), one);
    EXPECT_EQ(byte(one + 0x1C), 0x15);
    EXPECT_EQ(byte(one + 0x1D), 0x05);
    EXPECT_EQ(byte(one + 0x1E), 0x18);

    const std::uint32_t two = take(32);
    call(func_800FA430, {.a0 = 2, .a1 = two});
    const std::uint32_t descriptor = word(two);
    ASSERT_NE(descriptor, 0u);
    EXPECT_EQ(byte(two + 0x1D), byte(descriptor + 2)); // 1 or less takes the descriptor's byte
    const std::uint32_t transitions = word(two + 4);
    EXPECT_EQ(word(two + 8), 2u);
    EXPECT_EQ(word(transitions), 0u); // state 3 is not built yet
    // The second id of the first transition is state 2 itself, so it is filled at once while its
    // neighbour waits for state 3.
    EXPECT_EQ(word(transitions + 4), two);
    EXPECT_EQ(byte(transitions + 8), 7);
    EXPECT_EQ(word(two + 0x10), 1u);
    const std::uint32_t target = word(two + 0x0C);
    // State 3 is built only now, so both the first transition and the default target of state 2
    // must be filled from pending links.
    const std::uint32_t three = take(32);
    call(func_800FA430, {.a0 = 3, .a1 = three});
    resolve_fixups();
    EXPECT_EQ(word(transitions), three);
    EXPECT_EQ(word(target), three);
    EXPECT_EQ(word(transitions + 12 + 4), 0u); // state 9 never built
    // A lookup never builds.
    EXPECT_EQ(call(func_800FA430, {.a0 = 2, .a1 = 0}).v0_u32(), two);
}

TEST_F(Behaviours, ModelRecordsAreShared) {
    // The halves are the parts 7, the event table 8, no vector and a value kept at +0x28.
    put(4, 1, Bytes().halves({7, 8, none, 0x55}));
    fake(0x800FBFA0u).returns(0x80601000u);
    start();
    const std::uint32_t model = call(func_800FA240, {.a0 = 1}).v0_u32();
    EXPECT_EQ(word(model + 0x18), 0x80601000u);
    EXPECT_EQ(word(model + 0x24), 0u);
    EXPECT_EQ(word(model + 0x28), 0x55u);
    EXPECT_EQ(static_cast<std::uint32_t>(last_call(0x800FA350u).a1), model);
    EXPECT_EQ(call(func_800FA240, {.a0 = 1}).v0_u32(), model);
    // The parts builder ran once for two requests, so the second came from the resident record.
    EXPECT_EQ(calls(0x800FA350u), 1u);
}

} // namespace

namespace {

// A layout of no data has no descriptor table: its descriptors and settings are skipped, and an
// initialisation list of such an actor sets nothing.
TEST_F(Behaviours, ALayoutWithoutDataSetsNothing) {
    put(66, 1, Bytes().halves({3, none, none, 2}));
    put(3, 3, Bytes().halves({6, none, none}).pad(16));
    // The data size is 0, yet the layout still names one descriptor and one setting, so the
    // builder has entries to skip.
    put(64, 6, Bytes().halves({0, 1, none, none, 1, 1, 0, 0}));
    put(76, 1, Bytes().halves({3, 0x2A, 4}));
    // The actor's initialisation list 2 leads through (113, 1) to the setting in (112, 5), which
    // has no cell to go to.
    put(111, 2, Bytes().halves({1, 1}));
    put(113, 1, Bytes().halves({5}));
    put(112, 5, Bytes().u8(0).u8(0).halves({3, 9}));
    start();
    const std::uint32_t before = top();
    const std::uint32_t record = call(func_800F8B70, {.a0 = 1}).v0_u32();
    // The temporary blocks must be freed on the path that skips the settings too.
    EXPECT_EQ(top(), before);
    EXPECT_EQ(word(record + 0x0C), 0u);
    EXPECT_EQ(word(word(record) + 8), 0u);
}

} // namespace
