/*
 * Checks the routines that start, query, stop and resume a runner's work block. set puts the block
 * into a chosen state with recognisable filler, a routine runs through call or query, and the
 * block is then read back. Two global interpreter bytes take part as well: starting or stopping
 * copies them into the block, and resuming writes them back.
 */
#include "game_functions.h"
#include "harness/rdram_fixture.h"

#include <vector>

namespace {

using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

constexpr std::uint32_t pass_once = 0x800EA40Cu, pending_flags = 0x800E5D18u;

class WorkBlock : public harness::RdramTest {
protected:
    // runner gets a pointer to block at +0x10 in the constructor; bare_runner is given none.
    static constexpr std::uint32_t runner = 0x80300000u, block = 0x80300100u, bare_runner = 0x80300200u;

    // The globals hold 1 and 32, which differ from the 0x77 that set leaves in the saved bytes, so
    // a fresh save can be told from a stale one.
    WorkBlock() {
        store_u32(rdram, runner + 0x10, block);
        store_u8(rdram, pass_once, 1);
        store_u8(rdram, pending_flags, 32);
    }
    // A block in a given state with a dirty scratch area and stale saved bytes.
    void set(std::uint8_t active, std::uint8_t level, std::uint32_t node = 0x80310000u) {
        // The scratch area is the first 0x48 bytes; the fields start right behind it, with the
        // node word at 0x48.
        quarn::fill_rdram(rdram, block, 0xAB, 0x48);
        store_u32(rdram, block + 0x48, node);
        store_u8(rdram, block + 0x4C, active);
        store_u8(rdram, block + 0x4D, level);
        store_u8(rdram, block + 0x4E, 0x77);
        store_u8(rdram, block + 0x4F, 0x77);
    }
    std::uint8_t active() const { return load_u8(rdram, block + 0x4C); }
    // A stop clears the scratch, node, active byte and level, but also saves the two globals
    // again, so the last two bytes must read 1 and 32, not 0.
    bool stopped() const {
        for (std::uint32_t i = 0; i < 0x48; ++i)
            if (load_u8(rdram, block + i) != 0) return false;
        return active() == 0 && load_u8(rdram, block + 0x4D) == 0 && load_u32(rdram, block + 0x48) == 0 &&
               load_u8(rdram, block + 0x4E) == 1 && load_u8(rdram, block + 0x4F) == 32;
    }
    // Passes the runner as a0 and returns the low word of v0.
    std::uint32_t query(GameFunction f, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
        return call(f, {.a0 = runner, .a1 = a1, .a2 = a2}).v0_u32();
    }
};

TEST_F(WorkBlock, SetterStoresStateSavesTheInterpreterBytesAndClearsTheScratch) {
    set(0, 0);
    // 0x105 and 0x201 check that level and active value are cut to their low bytes, 5 and 1.
    call(func_80060FA8, {.a0 = runner, .a1 = 0x105, .a2 = 0x80320000u, .a3 = 0x201});
    EXPECT_EQ(load_u8(rdram, block + 0x4D), 5u);
    EXPECT_EQ(load_u32(rdram, block + 0x48), 0x80320000u);
    EXPECT_EQ(active(), 1u);
    EXPECT_EQ(load_u8(rdram, block + 0x4E), 1u);
    EXPECT_EQ(load_u8(rdram, block + 0x4F), 32u);
    for (std::uint32_t i = 0; i < 0x48; i += 4) EXPECT_EQ(load_u32(rdram, block + i), 0u) << i;
}

TEST_F(WorkBlock, ActivationKeepsAnActiveBlockUntouched) {
    set(1, 3);
    // The new level 9 and node are ignored on an active block, and the saved bytes stay 0x77.
    call(func_80060FF0, {.a0 = runner, .a1 = 9, .a2 = 0x80320000u});
    EXPECT_EQ(load_u8(rdram, block + 0x4D), 3u);
    EXPECT_EQ(load_u8(rdram, block + 0x4E), 0x77u);
    EXPECT_EQ(load_u8(rdram, block), 0xABu);
    set(0, 0);
    call(func_80060FF0, {.a0 = runner, .a1 = 9, .a2 = 0x80320000u});
    EXPECT_EQ(active(), 1u);
    EXPECT_EQ(load_u8(rdram, block + 0x4D), 9u);
    EXPECT_EQ(load_u32(rdram, block + 0x48), 0x80320000u);
}

// Active byte 2 is "not 1" for the level query and "active" for the stops.
TEST_F(WorkBlock, TransitionTable) {
    struct Case {
        const char* name;
        GameFunction f;
        std::uint8_t active, level;
        std::uint32_t a1;
        bool stops;
    };
    // The deeper stop needs an active block whose level is above a1: level 4 stops for 3 but not
    // for 4. Level 200 against 100 shows an unsigned compare, since as a signed byte 200 would be
    // -56.
    const std::vector<Case> cases = {
        {"stop if active: idle", func_8006101C, 0, 4, 0, false},
        {"stop if active: 1", func_8006101C, 1, 4, 0, true},
        {"stop if active: 2", func_8006101C, 2, 4, 0, true},
        {"stop deeper: same level", func_8006104C, 1, 4, 4, false},
        {"stop deeper: one below", func_8006104C, 1, 4, 3, true},
        {"stop deeper: unsigned level", func_8006104C, 1, 200, 100, true},
        {"stop deeper: idle", func_8006104C, 0, 4, 3, false},
        {"stop at level 0: level 0", func_80061094, 2, 0, 0, true},
        {"stop at level 0: level 1", func_80061094, 1, 1, 0, false},
        {"force idle: idle", func_800610D8, 0, 7, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.active, c.level);
        query(c.f, c.a1);
        if (c.stops) {
            EXPECT_TRUE(stopped());
            // The stop cleared the node word, so a resume returns 0.
            EXPECT_EQ(query(func_80061104), 0u);
        } else {
            // A refused stop leaves the active byte and the 0xAB filler in place.
            EXPECT_EQ(active(), c.active);
            EXPECT_EQ(load_u8(rdram, block), 0xABu);
        }
    }
}

TEST_F(WorkBlock, Queries) {
    // The expected results for a matching level, a matching level and node, and the plain activity
    // check.
    struct Case {
        const char* name;
        std::uint8_t active, level;
        std::uint32_t level_query, node_query, idle_query;
    };
    constexpr std::uint32_t node = 0x80310000u;
    const std::vector<Case> cases = {
        {"idle", 0, 4, 1, 1, 0},
        {"active at 4", 1, 4, 0, 0, 1},
        {"active byte 2 counts as not active", 2, 4, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.active, c.level, node);
        // A result of 0 means active at that level. 0x104 is cut to 4 and matches, while 5 in the
        // next check does not.
        EXPECT_EQ(query(func_80060F20, 0x104), c.level_query);
        EXPECT_EQ(query(func_80060F20, 5), 1u);
        EXPECT_EQ(query(func_80060F50, 4, node), c.node_query);
        // The level alone is not enough: another node gives 1 even when the level matches.
        EXPECT_EQ(query(func_80060F50, 4, node + 8), 1u);
        // This routine returns 0 for active byte 0 and 1 for both 1 and 2, unlike the two queries
        // above.
        EXPECT_EQ(query(func_80060F8C), c.idle_query);
    }
    // A runner without a block.
    EXPECT_EQ(call(func_80060F20, {.a0 = bare_runner}).v0, 1u);
    EXPECT_EQ(call(func_80060F50, {.a0 = bare_runner}).v0, 1u);
    EXPECT_EQ(call(func_80060F8C, {.a0 = bare_runner}).v0, 1u);
    // The stops have no result to compare here; they just have to return when there is no block.
    for (GameFunction f : {func_8006104C, func_80061094, func_800610D8}) call(f, {.a0 = bare_runner});
}

TEST_F(WorkBlock, ResumePutsTheSavedBytesBack) {
    set(0, 0);
    // The start saves 1 and 32. The globals are changed afterwards, so finding those values again
    // proves that the resume restored them.
    call(func_80060FA8, {.a0 = runner, .a1 = 2, .a2 = 0x80320000u, .a3 = 1});
    store_u8(rdram, pass_once, 0);
    store_u8(rdram, pending_flags, 3);
    EXPECT_EQ(query(func_80061104), 0x80320000u);
    EXPECT_EQ(load_u8(rdram, pass_once), 1u);
    EXPECT_EQ(load_u8(rdram, pending_flags), 32u);
}

} // namespace
