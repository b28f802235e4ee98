/*
 * Exercises a doubly linked list of keyed elements, each holding a value and flags, whose memory
 * comes from the utilities heap. The fixture creates the header, `set` adds or updates elements,
 * and the tests check the raw links and words in rdram as well as the lookup results. The header
 * holds the first element, the last element and the count; an element starts with next, previous,
 * header and key. Lookups return 0 or not_found and deliver the word through an output address.
 */
#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"

#include <vector>

namespace {

using harness::FakeFunction;
using harness::FakeHeaps;
using quarn::load_u32;
using quarn::store_u32;

constexpr std::uint32_t not_found = 0xFFFFFFFFu;

class KeyList : public harness::RdramTest {
protected:
    static constexpr std::uint32_t out = 0x80300000u;

    // The heap fake, being a member, already exists here, so the header is allocated from it.
    KeyList() { header = call(func_80061AF0).v0_u32(); }
    void set(std::uint32_t key, std::uint32_t a, std::uint32_t b) {
        call(func_80061BE8, {.a0 = header, .a1 = key, .a2 = a, .a3 = b});
    }
    std::uint32_t count() const { return load_u32(rdram, header + 8); }
    std::uint32_t flags_of(std::uint32_t key) {
        // The marker shows whether the lookup wrote its result; a stale word from an earlier call
        // cannot pass for a fresh one.
        store_u32(rdram, out, 0xDEAD);
        EXPECT_EQ(call(func_80061DCC, {.a0 = header, .a1 = key, .a2 = out}).v0, 0u);
        return load_u32(rdram, out);
    }
    std::vector<std::uint32_t> keys() const {
        std::vector<std::uint32_t> k;
        // Follows the next links until 0, so the keys come out in list order.
        for (std::uint32_t e = load_u32(rdram, header); e != 0; e = load_u32(rdram, e))
            k.push_back(load_u32(rdram, e + 12));
        return k;
    }

    harness::EngineStops stops;
    FakeHeaps heaps{rdram};
    std::uint32_t header = 0;
};

TEST_F(KeyList, HeaderAndElementsComeFromTheUtilitiesHeap) {
    ASSERT_TRUE(heaps.owns(FakeHeaps::Heap::utilities, header));
    EXPECT_EQ(load_u32(rdram, header), 0u);
    EXPECT_EQ(count(), 0u);
    const std::uint32_t e = call(func_80061E44, {.a0 = 7, .a1 = 0xA, .a2 = 0xB}).v0_u32();
    ASSERT_TRUE(heaps.owns(FakeHeaps::Heap::utilities, e));
    // The last argument, 0xB, fills the flags at 0x10 and their copy at 0x14; 0xA fills the value
    // at 0x18 and its copy at 0x1C. The links stay 0 until the element is added to a list.
    const std::vector<std::uint32_t> want = {0, 0, 0, 7, 0xB, 0xB, 0xA, 0xA};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(load_u32(rdram, e + 4 * i), want[i]) << i;
}

TEST_F(KeyList, SettingAKeyTwiceKeepsOneElement) {
    set(7, 1, 2);
    set(9, 3, 4);
    set(7, 5, 6);
    EXPECT_EQ(count(), 2u);
    // Key 7 is updated in place and keeps its position ahead of 9, with the current words and
    // their copies both replaced.
    EXPECT_EQ(keys(), (std::vector<std::uint32_t>{7, 9}));
    const std::uint32_t e = load_u32(rdram, header);
    EXPECT_EQ(load_u32(rdram, e + 0x10), 6u);
    EXPECT_EQ(load_u32(rdram, e + 0x14), 6u);
    EXPECT_EQ(load_u32(rdram, e + 0x18), 5u);
    EXPECT_EQ(load_u32(rdram, e + 0x1C), 5u);
    const std::uint32_t tail = load_u32(rdram, header + 4);
    EXPECT_EQ(load_u32(rdram, tail + 4), e);
    EXPECT_EQ(load_u32(rdram, tail + 8), header);
    call(func_80061BE8, {.a0 = 0, .a1 = 7});
}

TEST_F(KeyList, FlagOperations) {
    struct Case {
        std::uint32_t operation, want;
    };
    constexpr std::uint32_t start = 0xF0, bits = 0x3C;
    // Starting from 0xF0 with bits 0x3C, operations 0 and 2 give the union 0xFC, 1 and 3 give
    // 0x3C, 4 removes the bits (0xF0 without 0x30 is 0xC0) and 5 gives 0. Operation 6 and the
    // unknown 0x100 end at 0xF0.
    for (const Case c : {Case{0, 0xFC}, Case{1, 0x3C}, Case{2, 0xFC}, Case{3, 0x3C}, Case{4, 0xC0}, Case{5, 0},
                         Case{6, 0xF0}, Case{0x100, 0xF0}}) {
        SCOPED_TRACE(c.operation);
        set(7, 1, start);
        EXPECT_EQ(call(func_80061D2C, {.a0 = header, .a1 = 7, .a2 = bits, .a3 = c.operation}).v0, 0u);
        EXPECT_EQ(flags_of(7), c.want);
        // Flag operations change the word at 0x10 alone; the copy at 0x14 still holds what `set`
        // stored.
        EXPECT_EQ(load_u32(rdram, load_u32(rdram, header) + 0x14), start);
    }
    EXPECT_EQ(call(func_80061D2C, {.a0 = header, .a1 = 8, .a2 = 1, .a3 = 0}).v0_u32(), not_found);
    EXPECT_EQ(call(func_80061D2C, {.a0 = 0, .a1 = 7, .a2 = 1, .a3 = 0}).v0_u32(), not_found);
}

TEST_F(KeyList, LookupsNeverFindKeyZero) {
    set(0, 0x55, 0x66);
    set(4, 0x77, 0x88);
    // Key 0 is stored and counted like another key, yet both lookups refuse it. A failed lookup
    // must also leave the output word untouched.
    EXPECT_EQ(count(), 2u);
    for (GameFunction f : {func_80061DCC, func_80061E08}) {
        store_u32(rdram, out, 0xDEAD);
        EXPECT_EQ(call(f, {.a0 = header, .a1 = 0, .a2 = out}).v0_u32(), not_found);
        EXPECT_EQ(call(f, {.a0 = header, .a1 = 5, .a2 = out}).v0_u32(), not_found);
        EXPECT_EQ(call(f, {.a0 = 0, .a1 = 4, .a2 = out}).v0_u32(), not_found);
        EXPECT_EQ(load_u32(rdram, out), 0xDEADu);
    }
    // The two lookups differ in the word they deliver: this one gives the value 0x77, and
    // func_80061DCC the flags 0x88.
    EXPECT_EQ(call(func_80061E08, {.a0 = header, .a1 = 4, .a2 = out}).v0, 0u);
    EXPECT_EQ(load_u32(rdram, out), 0x77u);
    EXPECT_EQ(flags_of(4), 0x88u);
}

TEST_F(KeyList, FreeAllUnlinksEveryElementBeforeFreeingIt) {
    set(1, 0, 0);
    set(2, 0, 0);
    set(3, 0, 0);
    std::vector<std::uint32_t> elements;
    // The addresses are collected first, because freeing the list zeroes the links this walk
    // depends on.
    for (std::uint32_t e = load_u32(rdram, header); e != 0; e = load_u32(rdram, e)) elements.push_back(e);
    std::vector<bool> unlinked;
    {
        // Checks that the three link words are already 0 on entry, then runs the real body so that
        // the free still reaches the heap fake. The enclosing block ends this fake's life before
        // the null calls below.
        FakeFunction free_element(0x80061EACu, [&](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t e = quarn::gpr_u32(c, reg::a0);
            unlinked.push_back(load_u32(r, e) == 0 && load_u32(r, e + 4) == 0 && load_u32(r, e + 8) == 0);
            func_80061EAC_body(r, c);
        });
        call(func_80061B20, {.a0 = header});
    }
    EXPECT_EQ(unlinked, (std::vector<bool>{true, true, true}));
    std::vector<FakeHeaps::Block> want;
    // Elements are freed in list order and the header last, since it is needed to reach them.
    for (const std::uint32_t e : elements) want.push_back({FakeHeaps::Heap::utilities, e, 0});
    want.push_back({FakeHeaps::Heap::utilities, header, 0});
    EXPECT_EQ(heaps.frees(), want);
    // Null arguments free nothing, so the total stays at three elements plus the header.
    call(func_80061B20, {.a0 = 0});
    call(func_80061EAC, {.a0 = 0});
    EXPECT_EQ(heaps.frees().size(), 4u);
}

TEST_F(KeyList, ARefusedAllocationAddsNothing) {
    // The fixture's header was allocated before this refusal begins, so `set` works on a real list
    // and fails only when it needs an element. Count and first link must then remain 0.
    FakeFunction refuse(0x80089308u);
    refuse.returns(0);
    EXPECT_EQ(call(func_80061AF0).v0, 0u);
    set(7, 1, 2);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(load_u32(rdram, header), 0u);
}

} // namespace
