// Script lists built in RDRAM through the real list code over the list doubles; small graphs
// drawn by hand so that the expected paths and tours can be read off.

#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "list_doubles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

// Builds keyed lists joined by weighted one-way links through the game's own functions, then reads
// the results back as raw words from RDRAM. The fixture appends items and links them by key; the
// tests then change links, commit pending values, release a list, or ask for a path or a tour,
// which comes back as a new list in reverse order of travel. The doubles record what was freed,
// which shows whether items and search arrays were given back. A search without a result returns
// 0, whereas a refused append, link or read returns the all-ones word below.
constexpr std::uint32_t failed = 0xFFFFFFFFu;
// Second results come back through this one RDRAM slot, so a value in it lasts only until the next
// call that writes there.
constexpr std::uint32_t out = 0x80600000u;
// Keys must be nonzero, since an append refuses key 0. E is never appended to a list, so it serves
// as the missing start item.
constexpr std::uint32_t A = 0xA0, B = 0xB0, C = 0xC0, D = 0xD0, E = 0xE0;

// One direction only: going both ways between two items takes two of these, as {B, C, 1, 1} and
// {C, B, 1, 1} do in the mask case below.
struct Link {
    std::uint32_t from, to, flags, weight;
};

class ScriptLists : public harness::RdramTest {
protected:
    std::uint32_t w(std::uint32_t a) const { return quarn::load_u32(rdram, a); }

    std::uint32_t new_list() { return call(func_800460E0).v0_u32(); }
    std::uint32_t add(std::uint32_t list, std::uint32_t key, std::uint32_t value = 0) {
        return call(func_800461D8, {.a0 = list, .a1 = key, .a2 = value}).v0_u32();
    }
    // The o32 convention passes four arguments in registers, so the weight, the fifth, goes on the
    // stack.
    std::uint32_t link(std::uint32_t list, std::uint32_t a, std::uint32_t b, std::uint32_t flags,
                       std::uint32_t weight) {
        return call(func_800462E0, {.a0 = list, .a1 = a, .a2 = b, .a3 = flags, .stack = {weight}}).v0_u32();
    }
    // A list of the keys, each item's value its key plus 1, and the links.
    std::uint32_t graph(std::initializer_list<std::uint32_t> keys, std::initializer_list<Link> links) {
        const std::uint32_t list = new_list();
        // Every item goes in before the first link, because a link is refused when either of its
        // keys is absent from the list.
        for (const std::uint32_t k : keys) EXPECT_EQ(add(list, k, k + 1), 0u);
        for (const Link& l : links) EXPECT_EQ(link(list, l.from, l.to, l.flags, l.weight), 0u);
        return list;
    }
    std::vector<std::uint32_t> keys(std::uint32_t list) const {
        std::vector<std::uint32_t> k;
        // The list's first word points to the first item and each item's first word to the next,
        // with 0 ending the chain; the key is at +0x0C.
        for (std::uint32_t i = w(list); i != 0; i = w(i)) k.push_back(w(i + 0x0C));
        return k;
    }
    // The flag word and weight of a link, or {-1, -1} when there is none.
    std::pair<std::uint32_t, std::uint32_t> read(std::uint32_t list, std::uint32_t a, std::uint32_t b) {
        if (call(func_800463FC, {.a0 = list, .a1 = a, .a2 = b, .a3 = out}).v0_u32() == failed) return {failed, failed};
        // The flag word must be taken now: the weight query that follows writes to the same slot.
        const std::uint32_t flags = w(out);
        EXPECT_EQ(call(func_80046484, {.a0 = list, .a1 = a, .a2 = b, .a3 = out}).v0_u32(), 0u);
        return {flags, w(out)};
    }
    // The default mask of 1 admits links whose flag word has bit 0 set.
    std::uint32_t path(std::uint32_t list, std::uint32_t start, std::uint32_t goal, std::uint32_t mask = 1) {
        return call(func_80046564, {.a0 = list, .a1 = start, .a2 = goal, .a3 = mask}).v0_u32();
    }

    // Each test gets a new fixture and so its own doubles, which is why tests can compare the
    // freed list with exact contents or counts from its beginning.
    list_doubles::ListDoubles doubles{rdram, 0x80400000u, 0x80500000u, 0x80500000u, 0x80580000u};
};

// Pins the layout the other tests rely on: a list holds first, last and count at +0, +4 and +8; an
// item holds its owner at +8, its current value at +0x10, the next value at +0x14 and its links at
// +0x18. An append fills both values alike.
TEST_F(ScriptLists, AppendReadAndRelease) {
    const std::uint32_t list = new_list();
    EXPECT_EQ(add(list, A, 7), 0u);
    const std::uint32_t first = w(list);
    EXPECT_EQ(w(list + 4), first); // both first and last
    EXPECT_EQ(w(list + 8), 1u);
    EXPECT_EQ(w(first + 0x08), list);
    EXPECT_EQ(w(first + 0x10), 7u);
    EXPECT_EQ(w(first + 0x14), 7u);
    EXPECT_EQ(add(list, B, 8), 0u);
    EXPECT_EQ(add(list, C, 9), 0u);
    EXPECT_EQ(keys(list), (std::vector<std::uint32_t>{A, B, C}));
    EXPECT_EQ(call(func_80046EC0, {.a0 = list}).v0_u32(), 3u);
    // Refused: no list, a zero key.
    EXPECT_EQ(add(0, D), failed);
    EXPECT_EQ(add(list, 0), failed);
    EXPECT_EQ(call(func_80046F00, {.a0 = 0, .a1 = 5}).v0_u32(), 0u);

    struct Read {
        std::int32_t index;
        std::uint32_t key, value;
    };
    // The key is the return value and the item's value goes to the slot. A negative index is not
    // refused but reads the first item, so -3 gives A and 7, just as 0 does.
    for (const Read& r : {Read{0, A, 7}, Read{-3, A, 7}, Read{1, B, 8}, Read{2, C, 9}}) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(call(func_80046EC8, {.a0 = list, .a1 = static_cast<std::uint32_t>(r.index), .a2 = out}).v0_u32(),
                  r.key);
        EXPECT_EQ(w(out), r.value);
    }

    // Release: every item's link list goes back to the pool before the item is freed.
    std::vector<std::uint32_t> items, links;
    // The addresses have to be gathered before the release, which clears the very words this walk
    // follows.
    for (std::uint32_t i = w(list); i != 0; i = w(i)) {
        items.push_back(i);
        links.push_back(w(i + 0x18));
    }
    call(func_80046110, {.a0 = list});
    EXPECT_EQ(doubles.released_links(), links);
    // Items are freed from first to last and the list header after them.
    EXPECT_EQ(doubles.freed(), (std::vector<std::uint32_t>{items[0], items[1], items[2], list}));
    EXPECT_EQ(w(items[1]), 0u); // unlinked
    EXPECT_EQ(w(items[1] + 4), 0u);
    EXPECT_EQ(w(items[1] + 8), 0u);
}

TEST_F(ScriptLists, LinksAreSetChangedReadAndCommitted) {
    const std::uint32_t list = graph({A, B, C}, {{A, B, 0x11, 5}});
    EXPECT_EQ(read(list, A, B), (std::pair<std::uint32_t, std::uint32_t>{0x11, 5}));
    EXPECT_EQ(read(list, B, A).first, failed); // links are one-way
    // Missing keys or items.
    EXPECT_EQ(link(list, A, D, 1, 1), failed);
    EXPECT_EQ(link(list, D, A, 1, 1), failed);
    EXPECT_EQ(link(0, A, B, 1, 1), failed);
    EXPECT_EQ(link(list, 0, B, 1, 1), failed);

    struct Change {
        std::uint32_t bits, operation, flags;
    };
    // The cases build on each other, starting from 0x11. Operations 0 and 2 add bits: 0x11 with
    // 0x100 gives 0x111, and 0x1000 on top gives 0x1111. Operation 4 takes bits away, so removing
    // 0x11 leaves 0x1100. Operation 5 with 0 leaves an empty flag word, yet the link itself still
    // exists and can be read.
    for (const Change& c :
         {Change{0x100, 0, 0x111}, Change{0x1000, 2, 0x1111}, Change{0x11, 4, 0x1100}, Change{0, 5, 0}}) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(call(func_8004636C, {.a0 = list, .a1 = A, .a2 = B, .a3 = c.bits, .stack = {c.operation}}).v0_u32(),
                  0u);
        EXPECT_EQ(read(list, A, B).first, c.flags);
    }
    // A change does not create a link: B and C are both in the list but not joined, so it fails.
    EXPECT_EQ(call(func_8004636C, {.a0 = list, .a1 = B, .a2 = C, .a3 = 1, .stack = {0}}).v0_u32(), failed);

    // Next values become current at the commit; values nobody changed stay.
    const std::uint32_t a = w(list), b = w(a);
    quarn::store_u32(rdram, a + 0x14, 99);
    // A link entry is found by its target item's address, not by its key. It keeps the next flags
    // at +0x14 and the next weight at +0x1C.
    const std::uint32_t e = doubles.entry(w(a + 0x18), b);
    quarn::store_u32(rdram, e + 0x14, 0x77);
    quarn::store_u32(rdram, e + 0x1C, 12);
    call(func_8004650C, {.a0 = list});
    EXPECT_EQ(w(a + 0x10), 99u);
    // B's next value was never touched since its append, so the commit copies B + 1 over itself.
    EXPECT_EQ(w(b + 0x10), B + 1);
    EXPECT_EQ(read(list, A, B), (std::pair<std::uint32_t, std::uint32_t>{0x77, 12}));
    call(func_8004650C, {.a0 = 0}); // nothing
}

// Runs each graph through the search and checks the path, the copied links and the arrays given
// back. In the second case A-B-C-D costs 1 + 1 + 1 = 3, against 6 by way of A-C and 10 by way of
// B-D. In the mask case the direct link of weight 1 has flags 2, and 2 & 1 is 0, so the route
// through C at 3 + 1 = 4 is the only one left.
TEST_F(ScriptLists, CheapestPath) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> keys;
        std::vector<Link> links;
        std::uint32_t start, goal, mask;
        std::vector<std::uint32_t> path; // goal first; empty for no path
    };
    const std::vector<Case> cases = {
        {"equal costs: the first candidate settles first",
         {A, B, C, D},
         {{A, B, 1, 1}, {A, C, 1, 1}, {B, D, 1, 1}, {C, D, 1, 1}},
         A,
         D,
         1,
         {D, B, A}},
        {"a cheaper way round",
         {A, B, C, D},
         {{A, B, 1, 1}, {A, C, 1, 5}, {B, C, 1, 1}, {C, D, 1, 1}, {B, D, 1, 9}},
         A,
         D,
         1,
         {D, C, B, A}},
        {"links without a bit of the mask are not taken",
         {A, B, C},
         {{A, B, 2, 1}, {A, C, 1, 3}, {B, C, 1, 1}, {C, B, 1, 1}},
         A,
         B,
         1,
         {B, C, A}},
        {"start and goal the same", {A, B}, {{A, B, 1, 1}}, B, B, 1, {B}},
        {"unreachable", {A, B, C}, {{A, B, 1, 1}, {C, A, 1, 1}}, A, C, 1, {}},
        {"no start item", {A, B}, {{A, B, 1, 1}}, E, B, 1, {}},
        {"huge weights saturate and the search ends",
         {A, B, C},
         {{A, B, 1, 0x7FFFFFFF}, {B, C, 1, 0x7FFFFFFF}},
         A,
         C,
         1,
         {C, B, A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t list = new_list();
        for (const std::uint32_t k : c.keys) add(list, k, k + 1);
        for (const Link& l : c.links) link(list, l.from, l.to, l.flags, l.weight);
        // All cases share one set of doubles, so the arrays of a single search are counted as a
        // difference.
        const std::size_t freed = doubles.freed().size();
        const std::uint32_t found = path(list, c.start, c.goal, c.mask);
        // Checked before the branch on the outcome, since the six arrays must also be given back
        // when the goal is unreachable or the start is missing.
        EXPECT_EQ(doubles.freed().size() - freed, c.keys.empty() ? 0u : 6u); // the search's arrays
        if (c.path.empty()) {
            EXPECT_EQ(found, 0u);
            continue;
        }
        ASSERT_NE(found, 0u);
        EXPECT_EQ(keys(found), c.path);
        // Items keep their values; each step's link is copied from the source list.
        for (std::uint32_t i = w(found); i != 0; i = w(i)) EXPECT_EQ(w(i + 0x10), w(i + 0x0C) + 1);
        // The path runs backwards, so a step's source is the later element: {D, B, A} is checked
        // as B to D, then A to B.
        for (std::size_t k = 0; k + 1 < c.path.size(); ++k) {
            const std::uint32_t to = c.path[k], from = c.path[k + 1];
            EXPECT_EQ(read(found, from, to), read(list, from, to)) << std::hex << from << "->" << to;
        }
    }
}

TEST_F(ScriptLists, ANullOrEmptyListHasNoPathAndNoTour) {
    const std::uint32_t empty = new_list();
    EXPECT_EQ(path(0, A, B), 0u);
    EXPECT_EQ(path(empty, A, B), 0u);
    EXPECT_EQ(call(func_800469F4, {.a0 = empty, .a1 = A}).v0_u32(), 0u);
    EXPECT_EQ(call(func_800469F4, {.a0 = 0, .a1 = A}).v0_u32(), 0u);
    // Nothing was freed, unlike the six arrays of a path search over a list with items.
    EXPECT_TRUE(doubles.freed().empty());
}

// A greedy choice looks only at the next step and skips items already visited: the tour costs 2 +
// 1 + 5 + 0 = 8, and B's link to D goes unused because D was visited before B.
TEST_F(ScriptLists, GreedyTour) {
    // From C the slots run D, A, B (the list rotated to start at C). The lightest link leads to
    // A; from A, D and B weigh the same and D, in the earlier slot, wins; then B; B links back
    // to C.
    const std::uint32_t list = graph({A, B, C, D}, {{C, A, 0x10, 2},
                                                    {C, B, 0x11, 3},
                                                    {A, B, 0x12, 1},
                                                    {A, D, 0x13, 1},
                                                    {B, D, 0x14, 4},
                                                    {B, C, 0x15, 0},
                                                    {D, B, 0x17, 5},
                                                    {D, C, 0x16, 7}});
    const std::uint32_t tour = call(func_800469F4, {.a0 = list, .a1 = C}).v0_u32();
    ASSERT_NE(tour, 0u);
    EXPECT_EQ(keys(tour), (std::vector<std::uint32_t>{B, D, A, C}));
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(read(tour, C, A), (P{0x10, 2}));
    EXPECT_EQ(read(tour, A, D), (P{0x13, 1}));
    EXPECT_EQ(read(tour, D, B), (P{0x17, 5}));
    EXPECT_EQ(read(tour, B, C), (P{0x15, 0})); // the closing link
    EXPECT_EQ(read(tour, A, B).first, failed); // not on the tour
    EXPECT_EQ(doubles.freed().size(), 5u);     // the search's arrays
    EXPECT_EQ(call(func_800469F4, {.a0 = list, .a1 = E}).v0_u32(), 0u);
}

// Running out of links is no failure: the tour keeps the two items it reached and leaves C out.
// The largest positive weight still counts as a usable link.
TEST_F(ScriptLists, TourStopsWhereNoLinkLeadsOn) {
    const std::uint32_t list = graph({A, B, C}, {{A, B, 1, 0x7FFFFFFF}});
    const std::uint32_t tour = call(func_800469F4, {.a0 = list, .a1 = A}).v0_u32();
    ASSERT_NE(tour, 0u);
    EXPECT_EQ(keys(tour), (std::vector<std::uint32_t>{B, A}));
    EXPECT_EQ(read(tour, A, B).second, 0x7FFFFFFFu);
    EXPECT_EQ(read(tour, B, A).first, failed); // no closing link
}

} // namespace
