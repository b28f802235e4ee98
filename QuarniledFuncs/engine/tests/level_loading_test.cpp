/*
 * Drives the level loader, the level builder, the memory set-up, actor creation and the start-up
 * parts against synthetic resources, with the functions they call replaced by recording fakes. A
 * fixture constructor installs the fakes and archives a small consistent set of resources whose
 * ids point at one another; a test then changes an entry or a global word, calls the guest
 * function and compares recorded arguments, call order and guest memory. Resource values are
 * mostly distinct numbers, so an expected value shows which field it came from. Many tests finish
 * by checking that the boot heap stack is empty and was released in order.
 */
#include "level_fixture.h"

#include <gtest/gtest.h>

#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"

#include <algorithm>

using namespace quarniled::globals;

namespace {

using actor_test::Bytes;
using actor_test::LevelTest;

// ---- the level load and the level build ----

class LevelLoad : public LevelTest {
protected:
    // The faked functions include 0x800FB15C, the level build, so these tests end where the build
    // would begin and read the chosen level from its first argument.
    LevelLoad() {
        fake({0x80001EC0u, 0x80099178u, 0x800BBBC8u, 0x80001A70u, 0x800261D0u, 0x8000223Cu, 0x8000227Cu, 0x800FB15Cu,
              0x800A6C90u, 0x8006D54Cu, 0x800A8F44u, 0x80040D3Cu, 0x8002F7F8u, 0x80036BC8u, 0x80002300u, 0x800022BCu,
              0x80002388u, 0x800A76ECu, 0x8008E7DCu, 0x800953D4u, 0x80094CE8u, 0x8008EF6Cu});
        fakes.at(0x8008EF6Cu)->returns(0);
        set(0x8001F5D4u, 0x80100000u);
        set(0x8001A0C0u, 0x1000);
        quarn::store_u16(rdram, 0x800C8C24u, 0);
        Bytes table;
        // An entry is a 16-bit level number and a 62-byte name, 64 bytes in all. The first and
        // last names differ in case alone, which makes them duplicates for a lookup that ignores
        // case.
        for (const auto& [level, name] :
             std::vector<std::pair<std::uint32_t, std::string>>{{3, "ALPHA"}, {0x8005, "beta"}, {7, "Alpha"}})
            table.u16(level).text(name, 62);
        put(43, 0x8000, table);
        // Equals the number of entries in the table above; the two must be changed together.
        quarn::store_u16(rdram, 0x80021E50u, 3);
        // The 46 zeros put 127 at offset 46, 128 at 48, 5 at 50 and 6 at 52. The drawing test
        // expects 127, 5 and 6 back as call arguments, so moving a field here breaks it.
        put(44, 7, Bytes{}.zeros(46).u16(127).u16(128).u16(5).u16(6));
        put(44, 3, Bytes{}.zeros(56));
    }
    // Copies the name into guest memory, runs the load and returns the level number handed to the
    // build. Names have to fit the 32-byte allocation together with their terminator.
    std::uint32_t load_level(const std::string& name) {
        const std::uint32_t text = alloc(32);
        for (std::size_t i = 0; i < name.size(); ++i) set_b(text + static_cast<std::uint32_t>(i), name[i]);
        call(func_800FADC8, {.a0 = text, .a1 = 0x00010000});
        return static_cast<std::uint32_t>(calls(0x800FB15Cu).back().a0);
    }
};

// "alpha" matches entries 3 and 7 and gives 7, so the search goes on after a match. "zeta" matches
// nothing and gives 3, the number in the first entry.
TEST_F(LevelLoad, TheLastOfTwoSameNameEntriesWinsAndAnUnknownNameLoadsEntryZero) {
    EXPECT_EQ(load_level("alpha"), 7u);
    EXPECT_EQ(load_level("zeta"), 3u);
    EXPECT_EQ(load_level("BETA"), 0x8005u);
    // The third value is 5 although the build gets 0x8005: this call receives the level number
    // without its top bit.
    EXPECT_EQ(a0s(0x80001A70u), (std::vector<std::uint32_t>{7, 3, 5}));
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800FB15Cu).back().a1), 0x00010000u);
}

// Lives at namespace scope because the hook below is a lambda without captures and has no other
// place to leave its result.
std::uint32_t waited_for = 0;

TEST_F(LevelLoad, TheLoadDrawsIntoTheBackBufferAndFreesEveryBlock) {
    {
        // The inner braces end the hook's lifetime before the checks, so it covers this one load.
        const quarniled::ScopedPortHooks wait(
            {.wait_for_framebuffer = [](std::uint8_t*, std::uint32_t fb) { waited_for = fb; }});
        load_level("alpha");
    }
    // The constructor's 0x80100000 plus 2 * 0x1000 gives 0x80102000. The same address must reach
    // the wait, the draw call and the word at 0x80100A10.
    EXPECT_EQ(waited_for, 0x80102000u);
    EXPECT_TRUE(stack.empty());
    EXPECT_FALSE(out_of_order);
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800261D0u)[0].a0), 0x80102000u);
    EXPECT_EQ(w(0x80100A10u), 0x80102000u);
    EXPECT_EQ(w(0x80100A14u), 0x80100000u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8000223Cu)[0].a0), 127u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8000223Cu)[0].a1), 5u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8000227Cu)[0].a1), 6u);
    // The loader starts first and stops after the level tables are released.
    const auto at = [&](std::uint32_t f) { return std::find(order.begin(), order.end(), f) - order.begin(); };
    // `at` gives the position of a function's first call, or the length of the order when it was
    // not called, so an uncalled function sorts last.
    EXPECT_LT(at(0x80001EC0u), at(0x800FB15Cu));
    EXPECT_LT(at(0x800022BCu), at(0x80002388u));
    EXPECT_LT(at(0x80002388u), at(0x80094CE8u));
}

// Calls the build directly, with its scene, actor and transform helpers faked, and archives a
// level of three parts plus a default one. The ids form a chain: header to part list 20, to a part
// record in group 45, to that part's start points and actor list.
class LevelBuild : public LevelTest {
protected:
    LevelBuild() {
        fake({0x800AA36Cu, 0x80091018u, 0x80085598u, 0x80087D18u, 0x80042190u, 0x80091104u, 0x800A8EE0u, 0x800AFD84u,
              0x80100438u, 0x80001560u, 0x80001650u, 0x800372B4u, 0x800FBAA8u, 0x800888C0u, 0x800367F0u, 0x8003F550u,
              0x800FD67Cu, 0x8009FDC0u, 0x800FABC0u, 0x8003F918u, 0x8003B3B0u, 0x800FBB10u, 0x800FBBDCu});
        // Nodes, trees and actors are created in guest memory rather than returned as constants,
        // because the builder links them and the tests walk those links afterwards.
        behaviours[0x800AA36Cu] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, make_node(1));
        };
        behaviours[0x80100438u] = [this](std::uint8_t*, CpuContext* c) {
            tree = make_node(5);
            quarn::set_gpr_u32(c, reg::v0, tree);
        };
        behaviours[0x800A8EE0u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(88)); };
        // This function hands its result back through the pointer in a0, not in v0.
        behaviours[0x80091018u] = [this](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, quarn::gpr_u32(c, reg::a0), alloc(0x20));
        };
        // A fresh actor replaces the member at each call, so `actor` describes the last one
        // created.
        behaviours[0x800FBAA8u] = [this](std::uint8_t*, CpuContext* c) {
            actor = make_actor();
            quarn::set_gpr_u32(c, reg::v0, actor.data);
        };
        behaviours[0x800FABC0u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80650000u); };
        // The transform comes from the boot heap stack, so a builder that failed to free it would
        // leave the stack non-empty.
        behaviours[0x800FD67Cu] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, push_block(0xFFFF, 0, 88));
        };
        header(0x0001);
        // Part numbers count from 1 in this list: part 1 is record 11 and part 3 is record 13.
        // Record 10 is absent here and is reached through the header's first word.
        put(46, 20, Bytes{}.u16(11).u16(12).u16(13));
        // The third word names the start point list, 60 + p, and the fifth is the number of start
        // points: 3 for record 13 and 1 for the others.
        for (const std::uint32_t p : {10u, 11u, 12u, 13u})
            put(45, p, Bytes{}.u16(40).u16(50).u16(60 + p).u16(1).u16(p == 13 ? 3 : 1).u16(0xFFFF));
        // Start point n of record p has the value 100 * (n + 1) + p, so one number identifies
        // both: 313 is start point 2 of record 13.
        for (const std::uint32_t p : {10u, 11u, 12u, 13u})
            put(46, 60 + p, Bytes{}.u16(100 + p).u16(200 + p).u16(300 + p));
        put(48, 40, Bytes{}.u16(200));
        // The 3 comes back as the node's scale 3.0 and 0x27 as its flag word, after the changes
        // traced in the scene test.
        put(47, 200, Bytes{}.u16(0x8005).u16(0xFFFF).u16(0x0001).u8(3).u8(0).u32(0x27));
        put(48, 30, Bytes{}.u16(201));
        put(47, 201, Bytes{}.u16(9).u16(0xFFFF).u16(0).u16(0).u32(0));
    }
    // Writes a 56-byte header: eight words with the flags at offset 10 and the part count 3 at
    // offset 12, then runs of 6, 4 and 5 words, eight zero bytes and the word 4 at offset 54. The
    // runs start at 0x100, 0x200 and 0x300 so that a copied word reveals its run and index.
    void header(std::uint32_t flags) {
        Bytes h;
        h.u16(10).u16(20).u16(30).u16(0xFFFF).u16(0xFFFF).u16(flags).u16(3).u16(1);
        for (std::uint32_t i = 0; i < 6; ++i) h.u16(0x100 + i);
        for (std::uint32_t i = 0; i < 4; ++i) h.u16(0x200 + i);
        for (std::uint32_t i = 0; i < 5; ++i) h.u16(0x300 + i);
        h.zeros(8).u16(4);
        put(44, 2, h);
    }
    // The upper half of `start` is the part number and the lower half the start point. Level 2
    // matches the id under which header() archives its bytes.
    void build(std::uint32_t start) { call(func_800FB15C, {.a0 = 2, .a1 = start}); }
    // Finds the first group 45 load since `loads` was last cleared; 0 means that no part record
    // was read.
    std::uint32_t part_record() const {
        for (const auto& k : loads)
            if (k.first == 45) return k.second;
        return 0;
    }
    Actor actor{};
    std::uint32_t tree = 0;
};

TEST_F(LevelBuild, TheStartWordChoosesThePartAndItsStartPoint) {
    struct Case {
        std::uint32_t start, part_record, entry;
    };
    // The last case falls back twice: part 4 exceeds the count of 3, which selects record 10, and
    // start point 1 exceeds that record's single entry, which selects entry 0 and so 110.
    const Case cases[] = {
        {0x00000005u, 11, 111}, // part 0: part 1, start point 0
        {0x00030002u, 13, 313}, // part 3, start point 2
        {0x00010002u, 11, 111}, // a start point beyond the part's count: 0
        {0x00040001u, 10, 110}, // a part beyond the count: the default part record
    };
    for (const Case& k : cases) {
        // part_record() returns the first match, so without this it would report the part of an
        // earlier case.
        loads.clear();
        build(k.start);
        EXPECT_EQ(part_record(), k.part_record) << std::hex << k.start;
        EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800FD67Cu).back().a0), k.entry) << std::hex << k.start;
        EXPECT_TRUE(stack.empty()) << std::hex << k.start;
        EXPECT_FALSE(out_of_order);
    }
}

TEST_F(LevelBuild, TheScenePlacesThePartsActorsUnderTheActiveRoot) {
    build(0x00010000);
    const std::uint32_t root = w(0x800E1114u), active = w(active_root), parked = w(parked_root);
    EXPECT_EQ(children(root), (std::vector<std::uint32_t>{active, parked, tree}));
    EXPECT_EQ(w(0x800E5C80u), tree);
    EXPECT_EQ(w(tree), 1u);
    // The root and the active root must hold the same word at offset 0x20.
    EXPECT_EQ(w(root + 0x20), w(active + 0x20));
    EXPECT_EQ(children(active), (std::vector<std::uint32_t>{actor.node}));
    // 0x27 is binary 100111; clearing bit 5 gives 0x07 and setting bit 3 gives 0x0F.
    EXPECT_EQ(w(actor.node + 0x30), 0x0Fu); // bit 5 cleared, bit 3 for an actor of the main directory
    EXPECT_EQ(quarn::load_f32(rdram, actor.node + 0x38), 3.0f);
    EXPECT_EQ(w(actor.node + 0x20), actor.record + 0x18);
    EXPECT_EQ(w(w(player_record) + 4), actor.node);
    EXPECT_EQ(a0s(0x8003F918u), (std::vector<std::uint32_t>{0x80650000u}));
    // 0x800E703A and 0x800E7044 are ten bytes apart, the distance between the first and sixth
    // words of the header's first run, so both ends of that copy are checked. The next two lines
    // check the last words of the other runs.
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E703Au), 0x100);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E7044u), 0x105);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E1294u), 0x203);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800E3F38u), 0x304);
    // The header's final word 4 is stored as a float, followed by its reciprocal 0.25.
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D90u), 4.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D94u), 0.25f);
    EXPECT_TRUE(stack.empty());
    EXPECT_FALSE(out_of_order);
    EXPECT_EQ(order.back(), 0x8003B3B0u); // the resource index comes after the header is freed
}

TEST_F(LevelBuild, HeaderFlagsChooseTheProjectionFactors) {
    struct Case {
        std::uint32_t flags;
        float near, far;
        std::uint32_t view;
    };
    // Bit 0 selects the pair 2 and 1024. Bit 1 leaves the pair at 1 and 256 and sets the view
    // byte, which must be 0 again when the bit is clear.
    for (const Case k :
         {Case{0x0001, 2.0f, 1024.0f, 0}, Case{0x0000, 1.0f, 256.0f, 0}, Case{0x0002, 1.0f, 256.0f, 1}}) {
        // Archiving under the same id replaces the earlier header, so the next build reads the new
        // flags.
        header(k.flags);
        build(0x00010000);
        EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D50u), k.near) << k.flags;
        EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D54u), k.far) << k.flags;
        EXPECT_EQ(b(0x800C6DD0u), k.view) << k.flags;
    }
}

class MemoryConfiguration : public LevelTest {
protected:
    MemoryConfiguration() {
        fake({0x800A3DB8u, 0x8002F554u, 0x80089200u, 0x800434B8u, 0x800435C8u, 0x8008AB44u, 0x8008AC54u, 0x80084DE4u,
              0x80043380u, 0x80087F94u, 0x80088080u, 0x8004350Cu, 0x800435D4u, 0x80087FE8u, 0x8008808Cu, 0x8002F560u,
              0x80089258u});
        // The second word of a set's record names the group to read next, and the first is the id
        // in it. Sets 1 and 2 lead to the archived groups 146 and 147; set 3 names group 99, for
        // which no mode calls are expected.
        put(143, 1, Bytes{}.u16(4).u16(146));
        put(143, 2, Bytes{}.u16(4).u16(147));
        put(143, 3, Bytes{}.u16(4).u16(99));
        Bytes eight, six;
        // Word i is 0x1000 * (i + 1) here and 0x100 * (i + 1) in the shorter table, so 0x6000 in a
        // check means word 5 of the long table.
        for (std::uint32_t i = 0; i < 8; ++i) eight.u32(0x1000 * (i + 1));
        for (std::uint32_t i = 0; i < 6; ++i) six.u32(0x100 * (i + 1));
        put(146, 4, eight);
        put(147, 4, six);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> modes() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& c : calls(0x8008AB44u))
            out.push_back({static_cast<std::uint32_t>(c.a0), static_cast<std::uint32_t>(c.a1)});
        return out;
    }
};

TEST_F(MemoryConfiguration, ExpansionMemoryEnlargesTheModeBlocks) {
    using Modes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        std::uint32_t id, memory;
        Modes expected;
    };
    // In set 1 the first mode takes word 1, 0x2000, and the second takes word 2, 0x3000. With
    // 0x800000 bytes of memory set 1 adds to its first block alone, while set 2 adds a different
    // amount to both.
    const Case cases[] = {
        {1, 0x800000, Modes{{0, 0x2000 + 0x2F4D60}, {2, 0x3000}}},
        {1, 0x400000, Modes{{0, 0x2000}, {2, 0x3000}}},
        {2, 0x800000, Modes{{1, 0x200 + 0x9C400}, {3, 0x300 + 0x20000}}},
        {2, 0x400000, Modes{{1, 0x200}, {3, 0x300}}},
        {3, 0x800000, Modes{}},
    };
    for (const Case& k : cases) {
        // The old fake is destroyed before another is registered at the same address. The new one
        // has an empty call record, so modes() sees this case alone.
        fakes.at(0x8008AB44u) = nullptr;
        fakes.erase(0x8008AB44u);
        fake({0x8008AB44u});
        set(0x80000318u, k.memory);
        call(func_800FBBDC, {.a0 = k.id});
        EXPECT_EQ(modes(), k.expected) << k.id << " " << k.memory;
        EXPECT_TRUE(stack.empty());
    }
}

TEST_F(MemoryConfiguration, SetZeroCreatesTheEngineHeapAndTheIdentityBlocks) {
    set(0x80000318u, 0x800000);
    call(func_800FBBDC, {.a0 = 1});
    const auto& heap = calls(0x800A3DB8u).at(0);
    EXPECT_EQ(static_cast<std::uint32_t>(heap.a0), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(heap.a1), 4u);
    EXPECT_EQ(static_cast<std::uint32_t>(heap.a3), 0x6000u);
    // 0x7000 is word 6 of the long table, the one after the heap's 0x6000.
    EXPECT_EQ(a0s(0x80043380u), (std::vector<std::uint32_t>{0x7000}));
    const std::uint32_t matrix = w(0x801013ACu);
    // Indices 0, 4 and 8 are the diagonal of a 3 by 3 matrix stored in a row.
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(quarn::load_f32(rdram, matrix + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(quarn::load_f32(rdram, w(0x801012E0u) + 8), 0.0f);
}

TEST_F(MemoryConfiguration, TransformsFromTheLevelTables) {
    // Vectors 0..2 and the entries {0, 1, 2} (a basis) and {0xFFFF, 0xFFFF, 1}.
    const std::uint32_t vectors = alloc(36), entries = alloc(12);
    // The three vectors become 1 2 3, 4 5 6 and 7 8 9, so a component can be recognised by its
    // value.
    for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(rdram, vectors + 4 * i, static_cast<float>(i + 1));
    set(0x80021E38u, vectors);
    set(0x80021E4Cu, entries);
    std::uint32_t at = 0;
    for (const std::uint32_t v : {0u, 1u, 2u, 0xFFFFu, 0xFFFFu, 1u}) {
        quarn::store_u16(rdram, entries + at, static_cast<std::uint16_t>(v));
        at += 2;
    }
    const std::uint32_t rows = alloc(36);
    call(func_800FD4AC, {.a0 = 0, .a1 = rows, .a2 = rows + 12, .a3 = rows + 24});
    // The first vector is copied as it is, while the others are rotated: 4 5 6 is written as 6 4
    // 5, and 7 8 9 as 8 9 7.
    const float expected[9] = {1, 2, 3, 6, 4, 5, 8, 9, 7};
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(quarn::load_f32(rdram, rows + 4 * i), expected[i]) << i;
    fake({0x80085598u, 0x80087334u, 0x8008767Cu, 0x80087D18u});
    // Entry 1 has 0xFFFF for both basis indices, so the basis call at 0x80087334 must be skipped;
    // its third index, 1, selects the vector 12 bytes in. The result is still the top block of the
    // stack, which leaves its release to the caller.
    const std::uint32_t t = call(func_800FD67C, {.a0 = 1}).v0_u32();
    EXPECT_EQ(stack.back(), t);
    EXPECT_TRUE(calls(0x80087334u).empty());
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x80087D18u).at(0).a1), vectors + 12);
}

// ---- actor creation ----

class ActorCreation : public LevelTest {
protected:
    // Archives one complete actor: descriptor 0x21 names behaviour 3 and base resource 4, and its
    // other ids are 0xFFFF for none. The faked makers return distinct constants, so a stored
    // pointer tells which of them supplied it.
    ActorCreation() {
        fake({0x80036C8Cu, 0x800FA240u, 0x80085598u, 0x800FA430u, 0x80042040u, 0x80042090u, 0x80036058u, 0x800AA36Cu,
              0x800372B4u});
        // The two mode fields start as 0x77, a value that the flag cases below do not produce, so
        // a field left unwritten can be told from one set to 0.
        behaviours[0x80036C8Cu] = [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t base = alloc(0x30);
            set(base + 0x0C, 0x77);
            set(base + 0x10, 0x77);
            quarn::set_gpr_u32(c, reg::v0, base);
        };
        behaviours[0x800FA240u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80660000u); };
        behaviours[0x80042040u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0x80670000u); };
        behaviours[0x800AA36Cu] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, make_node(1));
        };
        Bytes desc;
        desc.u16(3)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u16(4)
            .u16(0xFFFF)
            .u16(0xFFFF)
            .u8(255)
            .u8(0);
        put(1, 0x21, desc);
        // The fields are checked one by one after creation: the colour word at 0xD4, 3.0 at 0xC8,
        // the byte 4 at 0xEA, and the byte 1, which makes the actor appear at 0x800C8E50.
        put(9, 3, Bytes{}.u32(0x00FF00FF).f32(2.0f).f32(3.0f).u16(0xFFFF).u16(0xFFFF).u8(4).u8(1).u16(0));
        base_resource(4, 0x0003);
    }
    // Builds a 24-byte record with the flags at offset 16. The remaining bytes are distinct, so
    // the final 23 can be checked at the end of the base block.
    void base_resource(std::uint32_t id, std::uint32_t flags) {
        put(71, id,
            Bytes{}
                .u32(0x1234)
                .u32(0x5678)
                .u16(6)
                .u8(0)
                .u8(11)
                .u8(0)
                .u8(13)
                .u8(0)
                .u8(15)
                .u16(flags)
                .u16(0)
                .u8(20)
                .u8(21)
                .u8(22)
                .u8(23));
    }
};

TEST_F(ActorCreation, TheSameActorIdTwiceGivesTheSameActorDataAndReadsTheDescriptorOnce) {
    const std::uint32_t d = call(func_800FABC0, {.a0 = 0x21}).v0_u32();
    // The second request finds the resident tag for the descriptor, which is the actor data
    // itself, and so returns the same address without another load.
    EXPECT_EQ(call(func_800FABC0, {.a0 = 0x21}).v0_u32(), d);
    EXPECT_EQ(std::count(loads.begin(), loads.end(), std::pair<std::uint32_t, std::uint32_t>{1, 0x21}), 1);
    EXPECT_EQ(tags.at({1, 0x21}), d);
    EXPECT_TRUE(stack.empty());
    EXPECT_FALSE(out_of_order);
    const std::uint32_t s = w(d), base = w(d + 4);
    EXPECT_EQ(w(s + 0x14), 0x80660000u);
    EXPECT_EQ(w(s + 0x0C), 0x80670000u); // no event table: the model's default
    EXPECT_EQ(w(s + 0xD4), 0x00FF00FFu);
    EXPECT_EQ(quarn::load_f32(rdram, s + 0xC8), 3.0f);
    EXPECT_EQ(b(s + 0xEA), 4u);
    EXPECT_EQ(w(0x800C8E50u), d); // the behaviour's flag byte is 1
    EXPECT_EQ(w(base + 4), 0x21u);
    EXPECT_EQ(w(base + 0x18), 0x5678u);
    EXPECT_EQ(b(base + 0x2F), 23u);
    EXPECT_EQ(a0s(0x80036058u), (std::vector<std::uint32_t>{d}));
    // A node is made once.
    call(func_800FBAA8, {.a0 = 0x21});
    // One node in total across the three requests for this id.
    EXPECT_EQ(calls(0x800AA36Cu).size(), 1u);
}

TEST_F(ActorCreation, BaseFlagsGiveTheirModes) {
    struct Case {
        std::uint32_t flags, kind, activity;
    };
    // The low two bits decide the kind: 3 gives 5, while 2 alone gives 0. The higher combinations
    // set the activity instead, and flags of 0 leave both fields at 0x77.
    for (const Case k : {Case{0x0003, 5, 0x77}, Case{0x0002, 0, 0x77}, Case{0x0088, 0x77, 0}, Case{0x00C0, 0x77, 3},
                         Case{0x0004, 0x77, 5}, Case{0x0020, 0x77, 2}, Case{0x0000, 0x77, 0x77}}) {
        base_resource(8, k.flags);
        const std::uint32_t model = alloc(4);
        const std::uint32_t b = call(func_800FCDC0, {.a0 = 8, .a1 = 0x40, .a3 = model}).v0_u32();
        EXPECT_EQ(w(b + 0x0C), k.kind) << std::hex << k.flags;
        EXPECT_EQ(w(b + 0x10), k.activity) << std::hex << k.flags;
        // The model pointer is returned through the address passed in a3.
        EXPECT_EQ(w(model), 0x80660000u);
    }
}

// The resource's last two bytes are the kind and its parameter. Kind 1 is passed on with its own
// 7, whereas kind 5 becomes kind 2 with 1 in place of the 7.
TEST_F(ActorCreation, DynamicsKindFiveGivesKindTwoWithParameterOne) {
    fake({0x80032880u, 0x800328C4u, 0x80032F20u, 0x80032F44u});
    const std::uint32_t d = alloc(0x180);
    set(d + 0x0C, 2);
    behaviours[0x80032F44u] = [d](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, d); };
    for (const std::uint32_t kind : {1u, 5u}) {
        put(155, 1, Bytes{}.f32(1.5f).f32(2.5f).f32(3.5f).u16(0).u8(kind).u8(7));
        call(func_800FC980, {.a0 = 1});
        const auto& c = calls(0x800328C4u).back();
        EXPECT_EQ(static_cast<std::uint32_t>(c.a1), kind == 5 ? 2u : 1u);
        EXPECT_EQ(static_cast<std::uint32_t>(c.a2), kind == 5 ? 1u : 7u);
        EXPECT_EQ(quarn::load_f32(rdram, d + 0x16C), 2.5f);
    }
}

TEST_F(ActorCreation, EachComponentBuilderReadsItsOwnResourceAfterItsAllocation) {
    fake({0x80032880u, 0x800328C4u, 0x80032F20u, 0x80032F44u, 0x8003305Cu, 0x80035274u, 0x8003460Cu, 0x800B6C50u});
    // The visual record's setters forward into a light record of the graphics code, not linked here.
    fake({0x80033710u, 0x8003376Cu, 0x800337FCu, 0x80033844u, 0x800338BCu, 0x80033924u, 0x80033950u, 0x80033980u,
          0x80033AD8u, 0x800339B0u, 0x800339E8u, 0x80033A20u, 0x80033A58u, 0x80033A90u});
    // What a placement read from the wrong resource would go on to build.
    fake({0x800FD4ACu, 0x80087334u, 0x800FD438u, 0x80087D18u});
    // The builders write into what their allocator returns, so it has to be guest memory large
    // enough for the fields used here, such as the one at 0x16C.
    for (const std::uint32_t allocator : {0x80032880u, 0x80032F44u, 0x8003305Cu, 0x80035274u, 0x8003460Cu})
        behaviours[allocator] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(0x180)); };
    struct Case {
        const char* what;
        GameFunction builder;
        std::uint32_t group;
        Bytes resource;
    };
    const Case cases[] = {
        {"dynamics", func_800FC980, 155, Bytes{}.zeros(16)},
        {"visual", func_800FCA80, 69, Bytes{}.zeros(140)},
        {"placement", func_800FCC40, 70, Bytes{}.u16(0xFFFF).u16(0xFFFF).u16(0)},
        {"audio", func_800FCD40, 74, Bytes{}.u32(5).u32(6)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Id 7 is archived in the builder's own group, so a read from a group not yet archived
        // lands in `missing`. Groups of earlier cases stay archived, which is why the load of this
        // group is checked as well.
        put(k.group, 7, k.resource);
        loads.clear();
        missing.clear();
        call(k.builder, {.a0 = 7});
        EXPECT_NE(std::find(loads.begin(), loads.end(), Key{k.group, 7}), loads.end());
        EXPECT_TRUE(missing.empty());
        EXPECT_TRUE(stack.empty());
    }
}

TEST_F(ActorCreation, OneZeroAudioWordGivesTheDefaults) {
    fake({0x8003460Cu, 0x800B6C50u});
    behaviours[0x8003460Cu] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(8)); };
    struct Case {
        std::uint32_t first, second;
        bool defaults;
    };
    // One zero word, in either place, is enough to call the default function at 0x800B6C50. With 5
    // and 6 no such call is made and the second word is kept at offset 4.
    for (const Case k : {Case{5, 0, true}, Case{0, 5, true}, Case{5, 6, false}}) {
        put(74, 1, Bytes{}.u32(k.first).u32(k.second));
        // Fakes keep their calls from case to case, so the check uses the difference.
        const std::size_t before = calls(0x800B6C50u).size();
        const std::uint32_t p = call(func_800FCD40, {.a0 = 1}).v0_u32();
        EXPECT_EQ(calls(0x800B6C50u).size() - before, k.defaults ? 1u : 0u);
        if (!k.defaults) {
            EXPECT_EQ(w(p + 4), 6u);
        }
    }
}

TEST_F(ActorCreation, AStateTableEntryWithoutAListStoresNothingOfTheEntryBefore) {
    fake({0x8002DE64u, 0x8002DE48u});
    behaviours[0x8002DE64u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(8)); };
    behaviours[0x8002DE48u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(8)); };
    const std::uint32_t states = alloc(32 * 4);
    // State ids start at 100 and a state record is 32 bytes: id 102 gives index 2, and the code
    // under test has to recover that index from the pointer.
    behaviours[0x800FA430u] = [states](std::uint8_t*, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, states + 32 * (quarn::gpr_u32(c, reg::a0) - 100));
    };
    const Actor a = make_actor();
    const std::uint32_t model = alloc(0x20);
    set(a.record + 0x14, model);
    set(model + 0x10, states);
    set(model + 0x14, 4);
    // Entry 0: list 7 for state 102; entry 1: no list, for state 101; entry 2: list 7, no state.
    put(10, 1, Bytes{}.u16(2).u16(3));
    // The entry without a list sits between two entries with list 7, so a list pointer carried
    // over from entry 0 would show up at index 1.
    put(88, 2, Bytes{}.u16(7).u16(102).u16(0xFFFF).u16(101).u16(7).u16(0xFFFF));
    // Two values are to be read from resource 9 of group 89, which ends in 0xBB.
    put(11, 7, Bytes{}.u16(9).u16(2));
    put(89, 9, Bytes{}.u16(0xAA).u16(0xBB));
    const std::uint32_t x = call(func_800FC390, {.a0 = 1, .a1 = a.data}).v0_u32();
    const std::uint32_t lists = w(x);
    const std::uint32_t list7 = tags.at({11, 7});
    // The result holds the list array and its length, which is the model's state count of 4 and
    // not the table's three entries.
    EXPECT_EQ(w(x + 4), 4u);
    EXPECT_EQ(w(lists + 8), list7);
    EXPECT_EQ(w(lists + 4), 0u);
    EXPECT_EQ(w(lists + 0), list7); // no state: index 0
    EXPECT_EQ(quarn::load_u16(rdram, w(list7) + 2), 0xBB);
    EXPECT_TRUE(stack.empty());
    // Resident: asked again, nothing is read.
    const std::size_t before = loads.size();
    // The second call must return through the resident tag, before any resource is read.
    EXPECT_EQ(call(func_800FC390, {.a0 = 1, .a1 = a.data}).v0_u32(), x);
    EXPECT_EQ(loads.size(), before);
}

// ---- start-up parts ----

class StartUpParts : public LevelTest {
protected:
    StartUpParts() {
        fake({0x800FABC0u, 0x80001560u, 0x80001650u, 0x8002F7F8u, 0x8002A0B8u, 0x8003DC4Cu, 0x800B0158u, 0x800B03B0u,
              0x800B0478u, 0x8003DFECu, 0x800031C8u, 0x80003D90u, 0x800082B0u, 0x80090BB8u, 0x80000DC0u, 0x8008F224u,
              0x800A7568u, 0x8003DD88u, 0x8008F344u});
        // The created object needs a second block behind offset 4, because the code under test
        // follows that pointer.
        behaviours[0x800FABC0u] = [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t d = alloc(44);
            set(d + 4, alloc(0x30));
            quarn::set_gpr_u32(c, reg::v0, d);
        };
    }
};

TEST_F(StartUpParts, ACommonObjectListOfNoneCreatesNothing) {
    // The first word is 0xFFFF, so the count of 3 beside it must be ignored.
    put(145, 0, Bytes{}.u16(0xFFFF).u16(3));
    call(func_800FA7D0);
    EXPECT_TRUE(calls(0x800FABC0u).empty());
    EXPECT_EQ(calls(0x8002F7F8u).size(), 1u);
    put(145, 0, Bytes{}.u16(2).u16(2));
    put(53, 2, Bytes{}.u16(0x8001).u16(0x8002));
    call(func_800FA7D0);
    EXPECT_EQ(a0s(0x800FABC0u), (std::vector<std::uint32_t>{0x8001, 0x8002}));
    EXPECT_EQ(order[0], 0x8002F7F8u);
    // 0x80001560 and 0x80001650 are expected three places apart, which leaves room between them
    // for the two creations.
    EXPECT_EQ(order[1], 0x80001560u);
    EXPECT_EQ(order[4], 0x80001650u);
    EXPECT_TRUE(stack.empty());
    call(func_800FA88C);
    // One call for each of the two objects created above.
    EXPECT_EQ(calls(0x8002A0B8u).size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x8002A0B8u)[0].a1), 0u);
}

TEST_F(StartUpParts, TheLoadingPageNeedsExpansionMemory) {
    put(145, 0, Bytes{}.u16(0xFFFF).u16(0));
    set(0x8001F5D4u, 0x80100000u);
    set(0x8001A0C0u, 0x1000);
    struct Case {
        std::uint32_t memory, pending;
        std::size_t cleared, text, page, stream;
    };
    // Without expansion memory none of the four steps runs. With it, a pending byte of 1
    // suppresses the page alone, while the clearing, text and stream steps still run.
    for (const Case k : {Case{0x400000, 0, 0, 0, 0, 0}, Case{0x800000, 0, 1, 1, 1, 1}, Case{0x800000, 1, 1, 1, 0, 1}}) {
        // The counts below are taken from `order`, so it has to start empty for a case.
        order.clear();
        set(0x80000318u, k.memory);
        set_b(0x800C9495u, k.pending);
        call(func_800FA95C);
        const auto count = [&](std::uint32_t f) {
            return static_cast<std::size_t>(std::count(order.begin(), order.end(), f));
        };
        EXPECT_EQ(count(0x800031C8u), k.cleared) << k.memory << " " << k.pending;
        EXPECT_EQ(count(0x80090BB8u), k.text);
        EXPECT_EQ(count(0x80000DC0u), k.page);
        EXPECT_EQ(count(0x8008F224u), k.stream);
        EXPECT_EQ(count(0x8008F344u), k.stream);
        EXPECT_EQ(count(0x8003DD88u), 1u);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(calls(0x800082B0u).back().a0), 0x80102000u);
}

TEST_F(StartUpParts, TheRefreshVisitsTheZoneItsNeighboursAndThePlayers) {
    fake({0x8002B3ECu, 0x8003BC8Cu, 0x8003B078u, 0x80036720u});
    // This lookup and the next return the word at the address they are given, so the pointers
    // stored below decide what the walk finds.
    behaviours[0x80036720u] = [](std::uint8_t* r, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
    };
    behaviours[0x8002B3ECu] = [](std::uint8_t* r, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
    };
    behaviours[0x8003BC8Cu] = [](std::uint8_t*, CpuContext* c) {
        quarn::set_gpr_u32(c, reg::v0, quarn::gpr_u32(c, reg::a0));
    };
    // Each actor's state word leads to a frame record of one frame whose resource is `id`.
    const auto actor_with_frames = [&](std::uint32_t id) {
        // Builds the chain record, state, frame record, with a frame count of 1 and the resource
        // id at offset 0x18. An id seen at 0x8003B078 therefore names the actor that was visited.
        const Actor a = make_actor();
        const std::uint32_t state = alloc(4), frames = alloc(0x20);
        set(a.record, state);
        set(state, frames);
        quarn::store_u16(rdram, frames, 1);
        quarn::store_u16(rdram, frames + 0x18, static_cast<std::uint16_t>(id));
        return a;
    };
    const Actor own = actor_with_frames(1), near = actor_with_frames(2), player = actor_with_frames(3);
    // The zone reaches its data through offset 4. The data starts with the zone's own node list
    // and holds the neighbour array at 0x30 and its length at 0x34.
    const std::uint32_t neighbour = alloc(8), zone = alloc(8), data = alloc(0x40), ndata = alloc(0x40),
                        array = alloc(4);
    set(zone + 4, data);
    set(neighbour + 4, ndata);
    set(data, link_list({own.node}));
    set(ndata, link_list({near.node}));
    set(array, neighbour);
    set(data + 0x30, array);
    set(data + 0x34, 1);
    set(player.data + 0x20, alloc(8));
    set(w(player.data + 0x20), zone);
    // The player is in neither node list; it is reached through its entry, whose offset 4 holds
    // the node, and its data leads back to the zone.
    const std::uint32_t entry = alloc(20);
    set(entry + 4, player.node);
    set(player_record, entry);
    call(func_800FA03C);
    // The ids also fix the order: the zone's own actor, then the neighbour's, then the player.
    EXPECT_EQ(a0s(0x8003B078u), (std::vector<std::uint32_t>{1, 2, 3}));
}

} // namespace
