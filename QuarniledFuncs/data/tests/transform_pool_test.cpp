/*
 * Tests the pool of 513 scene nodes, each tied to one transform at creation, together with two
 * walks that pass data from an actor down to its nodes. Taking a node searches the marks from the
 * last index found, raises the count and detaches the node from any old place in a tree; giving it
 * back clears the mark and lowers the count. When the search fails, a shared spare node is handed
 * out. A level start frees the whole pool, so nodes taken earlier must not be used after it.
 */
#include "records_test.h"

#include "harness/fakes.h"

#include <vector>

namespace {

using namespace records_test;
using harness::FakeFunction;
using quarn::load_u16;
using quarn::store_u32;

// The tables and the identity record that the faked allocators and globals lead to.
constexpr std::uint32_t node_table = 0x80230000u, transform_table = 0x80240000u, identity = 0x80250000u;
constexpr std::uint32_t count_word = 0x800CDFB8u, search_word = 0x800CDFB4u, high_water = 0x800EFE9Cu;
// One halfword per node: 1 while it is taken, 0 once it has been given back.
constexpr std::uint32_t marks = 0x800CDBB4u;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

// Builds the pool anew for each test. Both allocators are faked with fixed addresses, so the
// address of a node or transform can be computed from its index.
class Pool : public RecordsTest {
protected:
    Pool() {
        store_u32(rdram, identity, 1);
        for (std::uint32_t i = 0; i < 3; ++i) {
            // A step of 16 bytes moves one row and one column on in a 3x3 float matrix, so these
            // stores fill the diagonals of the two matrices at +0x10 and +0x34.
            quarn::store_f32(rdram, identity + 0x10 + 16 * i, 1);
            quarn::store_f32(rdram, identity + 0x34 + 16 * i, 1);
        }
        store_u32(rdram, 0x800F5BF8u, identity);
        // A nonzero filler lets the first test see that creation itself clears these words.
        for (std::uint32_t w : {high_water, 0x800F6154u, 0x800EFF98u}) store_u32(rdram, w, 0xDEAD);
        // Has to come last: creation copies the identity record through the pointer stored above.
        call(func_80038700);
    }
    std::uint32_t take() { return call(func_80038744).v0_u32(); }
    void give_back(std::uint32_t n) { call(func_800388C8, {.a0 = n}); }
    static std::uint32_t node(std::uint32_t i) { return node_table + 60 * i; }

    FakeFunction nodes{0x800AA3FCu, [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, node_table); }};
    FakeFunction transforms{0x8008AD94u,
                            [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, transform_table); }};
};

TEST_F(Pool, CreationGivesEachNodeItsTransform) {
    EXPECT_EQ(u32(nodes.calls().at(0).a0), 513u);
    // 513 transforms of 88 bytes each make 45144.
    EXPECT_EQ(u32(transforms.calls().at(0).a0), 45144u);
    EXPECT_EQ(word(0x800CDBB0u), node_table);
    EXPECT_EQ(word(0x800CDFBCu), transform_table);
    for (std::uint32_t i : {0u, 1u, 511u, 512u}) {
        EXPECT_EQ(word(node(i) + 0x20), transform_table + 88 * i);
        EXPECT_EQ(word(transform_table + 88 * i), 1u); // identity
    }
    for (std::uint32_t w : {high_water, 0x800F6154u, 0x800EFF98u}) EXPECT_EQ(word(w), 0u);
}

TEST_F(Pool, TheSearchGoesOnFromTheLastIndexFound) {
    EXPECT_EQ(take(), node(0));
    EXPECT_EQ(take(), node(1));
    EXPECT_EQ(take(), node(2));
    give_back(node(0));
    // Node 0 is free again, but the search carries on after index 2 and finds 3.
    EXPECT_EQ(take(), node(3));
    EXPECT_EQ(word(count_word), 3u);
    // Three nodes were out before the return and three are out after the next take, so the mark
    // does not reach 4 although four takes were made.
    EXPECT_EQ(word(high_water), 3u);
    EXPECT_EQ(load_u16(rdram, marks), 0u);
    const std::uint32_t n = node(3);
    EXPECT_EQ(word(n), 1u);
    EXPECT_EQ(word(n + 0x2C), 0xFFFFFFFFu);
    EXPECT_EQ(word(n + 0x20), transform_table + 88 * 3);

    call(func_800386DC); // a level start frees every node; the high-water mark stays
    // Without a reset of the search position this take would go on to node 4.
    EXPECT_EQ(take(), node(0));
    EXPECT_EQ(word(high_water), 3u);
}

TEST_F(Pool, PastTheMarkedNodesTheSpareIsSharedWithOneWarning) {
    // Indexes 0 to 510 are the ones the search can find; after them comes the spare at index 512.
    for (std::uint32_t i = 0; i < 511; ++i) ASSERT_EQ(take(), node(i));
    testing::internal::CaptureStderr();
    EXPECT_EQ(take(), node(512));
    EXPECT_EQ(take(), node(512));
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warned.rfind("[WARN] ", 0), 0u) << warned;
    // Searching from position 1 skips the warning found at the start, so a hit would mean a second
    // one.
    EXPECT_EQ(warned.find("[WARN] ", 1), std::string::npos) << warned;
    // 511 marked nodes plus two takes of the same spare: the count follows takes, not distinct
    // nodes.
    EXPECT_EQ(word(count_word), 513u);

    give_back(node(512)); // the spare has no mark
    EXPECT_EQ(word(count_word), 512u);
    // The search position stays at the last marked node found; neither taking nor returning the
    // spare moves it.
    EXPECT_EQ(word(search_word), 510u);

    call(func_800386DC);
    for (std::uint32_t i = 0; i < 511; ++i) take();
    testing::internal::CaptureStderr();
    take();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[WARN] "), std::string::npos); // again after a level start
}

TEST_F(Pool, GivingBackUnmarkedNodesNeverTakesTheCountBelowZero) {
    take();
    // Node 7 was not taken, yet the first return lowers the count from 1 to 0; the later ones
    // leave it there. Node 0 keeps its mark, so the next take gives node 1 and the count is 1 with
    // two nodes marked.
    give_back(node(7));
    give_back(node(7));
    give_back(0x80001000u); // not a pool node
    EXPECT_EQ(word(count_word), 0u);
    EXPECT_EQ(load_u16(rdram, marks), 1u);
    EXPECT_EQ(take(), node(1));
    EXPECT_EQ(word(count_word), 1u);
}

TEST_F(Pool, ATakenNodeLeavesItsOldPlace) {
    const std::uint32_t n = node(0), parent = 0x80260000u, before = 0x80260100u, after = 0x80260200u;
    store_u32(rdram, n + 0x1C, parent);
    store_u32(rdram, n + 0x18, before);
    store_u32(rdram, n + 0x14, after);
    store_u32(rdram, n + 0x04, 0x1234);
    store_u32(rdram, before + 0x14, n);
    store_u32(rdram, after + 0x18, n);
    // The parent names the node as both first and last child, so a single take shows both ends
    // being moved: the first child becomes the next sibling and the last child the previous one.
    store_u32(rdram, parent + 0x08, n);
    store_u32(rdram, parent + 0x0C, n);
    store_u32(rdram, parent + 0x10, 3);
    quarn::store_f32(rdram, transform_table + 4, 9.0f); // a caller's old translation
    EXPECT_EQ(take(), n);
    EXPECT_EQ(word(before + 0x14), after);
    EXPECT_EQ(word(after + 0x18), before);
    EXPECT_EQ(word(parent + 0x10), 2u);
    EXPECT_EQ(word(parent + 0x08), after);
    EXPECT_EQ(word(parent + 0x0C), before);
    for (std::uint32_t f : {0x04u, 0x14u, 0x18u, 0x1Cu, 0x30u}) EXPECT_EQ(word(n + f), 0u) << f;
    // Taking a node clears its links but leaves its transform alone, so a caller that needs a
    // clean transform has to set it.
    EXPECT_EQ(quarn::load_f32(rdram, transform_table + 4), 9.0f);
}

TEST_F(Pool, RebuildsFollowTheTreeAndTheActorsFlag) {
    std::uint32_t flags = 0;
    FakeFunction base_flags(0x800372D4u,
                            [&flags](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, flags); });
    std::vector<std::uint32_t> composed;
    FakeFunction compose(0x80086144u, [&composed](std::uint8_t*, CpuContext* c) {
        // Records the output and the first operand of each composition, so the expected list reads
        // as pairs of a node's matrix and its parent's.
        composed.push_back(a(c, 0));
        EXPECT_EQ(a(c, 0) + 0x100, a(c, 2)); // output: the node's global, second operand its local
        composed.push_back(a(c, 1));
    });
    const std::uint32_t actor = 0x80270000u, c1 = 0x80270100u, c2 = 0x80270200u, g1 = 0x80270300u, g2 = 0x80270400u;
    // Lays out a node with its global matrix at n + 0x40 and its local one at n + 0x140, the 0x100
    // gap the fake above checks.
    const auto make = [&](std::uint32_t n, std::uint32_t type, std::uint32_t parent, std::uint32_t next,
                          std::uint32_t child) {
        store_u32(rdram, n, type);
        store_u32(rdram, n + 0x1C, parent);
        store_u32(rdram, n + 0x14, next);
        store_u32(rdram, n + 0x08, child);
        store_u32(rdram, n + 0x24, n + 0x40);
        store_u32(rdram, n + 0x20, n + 0x140);
    };
    make(actor, 2, 0, 0, c1);
    make(c1, 0x01, actor, c2, g1);
    make(g1, 0x08, c1, 0, 0);
    make(c2, 0x04, actor, 0, g2); // no rebuild bits: skipped with its child
    make(g2, 0x01, c2, 0, 0);

    // The flags are still 0 here, so the actor's tree is left as it is; bit 0x02 is what allows
    // the rebuild.
    call(func_800393CC, {.a0 = actor});
    EXPECT_TRUE(composed.empty());
    flags = 0x02;
    call(func_800393CC, {.a0 = actor});
    // A parent must be composed before its child, as g1 uses the matrix just made for c1. Node g2
    // has a rebuild bit of its own but is not reached, because its parent c2 is skipped.
    EXPECT_EQ(composed, (std::vector<std::uint32_t>{c1 + 0x40, actor + 0x40, g1 + 0x40, c1 + 0x40}));
}

TEST_F(Pool, TheChannelWordReachesChannelNodes) {
    const std::uint32_t actor = 0x80280000u, data = 0x80280100u, state = 0x80280200u;
    const std::uint32_t link1 = 0x80280300u, link2 = 0x80280310u, n1 = node(1), n2 = node(2);
    // The nodes are found from the actor through its data and state to a chain of links, each with
    // its node at +0 and the next link at +8.
    store_u32(rdram, actor + 4, data);
    store_u32(rdram, data, state);
    store_u32(rdram, state + 0x98, link1);
    store_u32(rdram, link1, n1);
    store_u32(rdram, link1 + 8, link2);
    store_u32(rdram, link2, n2);
    store_u32(rdram, actor + 0x38, 0x3F800000u);
    store_u32(rdram, actor + 0x2C, 0x08);
    // Bit 0x10000 at +0x30 makes a node keep its own channel word.
    store_u32(rdram, n2 + 0x30, 0x10000);
    store_u32(rdram, n1 + 0x2C, 0x100);
    call(func_80038974, {.a0 = actor});
    EXPECT_EQ(word(n1 + 0x38), 0x3F800000u);
    // The actor's 0x08 is merged into the node's flags, not written over them: 0x100 with 0x08
    // gives 0x108.
    EXPECT_EQ(word(n1 + 0x2C), 0x108u);
    EXPECT_EQ(word(n2 + 0x38), 0u); // a node that keeps its own word
}

} // namespace
