// Actor lists, strings and save slots. The byte-counted actor lists are a fake of the script
// handlers' routines over a plain array; the save services are fakes that record their
// arguments; names are planted at their game addresses.

#include "function_calls_test.h"

#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::store_u32;

// Runs the script functions for actor lists, string edits, text language and save slots against
// data planted in RDRAM. String operands go through a handler registered for this node type, while
// integers use the shared one. The list fakes really change the byte-counted array, so those tests
// compare what is left in it; the save and language fakes mostly show which arguments arrived.
// Many operands are wider than a byte on purpose, to fix how much of each one is used.
constexpr std::uint8_t text_type = 0x31;
constexpr std::uint32_t list = 0x80350000u, nodes = 0x80351000u, texts = 0x80344000u;

class ListsStringsSlots : public FunctionCallTest {
protected:
    ListsStringsSlots() {
        // Evaluates a string node: the node's first word, the string's address, goes to the value
        // record with type 9 at +12. The return value is the next node, 8 bytes on, which lets
        // evaluation continue with the following operand.
        tables.handler(text_type, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            store_u32(r, v, quarn::load_u32(r, n));
            store_u32(r, v + 12, 9);
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
    }
    static Node op(std::uint32_t w) { return integer(static_cast<std::int32_t>(w)); }
    // Writes the string at once and returns a node that points to it, so it can be used directly
    // in a node chain. A later call with the same address overwrites the earlier string.
    Node text(std::uint32_t at, const std::string& t) {
        quarn::write_string(rdram, at, t);
        return {at, 1, text_type};
    }
    // An actor list of the given entries (node addresses), count in byte 0, entries from +4.
    void actor_list(const std::vector<std::uint32_t>& entries) {
        // The count is a single byte, so a list can hold at most 255 entries.
        quarn::store_u8(rdram, list, static_cast<std::uint8_t>(entries.size()));
        for (std::uint32_t i = 0; i < entries.size(); ++i) store_u32(rdram, list + 4 + 4 * i, entries[i]);
    }
    std::vector<std::uint8_t> bytes_of(std::uint32_t at, std::uint32_t n) const {
        std::vector<std::uint8_t> out(n);
        quarn::copy_from_rdram(out.data(), rdram, at, n);
        return out;
    }
    std::vector<std::uint32_t> entries() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < quarn::load_u8(rdram, list); ++i) out.push_back(word(list + 4 + 4 * i));
        return out;
    }
    // An actor node whose behaviour state record's word +0x14 is `value` and whose script model
    // is `model`.
    std::uint32_t actor_node(std::uint32_t i, std::uint32_t value, std::uint32_t model) {
        // Each actor gets a 0x100-byte block of its own, with its records at fixed offsets inside
        // it, so actors with different indexes do not overlap.
        const std::uint32_t n = nodes + 0x100 * i, data = n + 0x20, state = n + 0x60, record = n + 0x80,
                            mind = n + 0x90;
        store_u32(rdram, n, 2);
        store_u32(rdram, n + 4, data);
        store_u32(rdram, data, state);
        store_u32(rdram, state + 0x14, value);
        // A model of 0 means an actor without a script record: the pointer to the record is null,
        // although the record itself is still filled in.
        store_u32(rdram, data + 0x0C, model == 0 ? 0 : record);
        store_u32(rdram, record, mind);
        store_u32(rdram, mind, model);
        return n;
    }

    FakeFunction entry{0x800617B8u, [](std::uint8_t* r, CpuContext* c) {
                           const std::uint32_t l = quarn::gpr_u32(c, reg::a0), i = quarn::gpr_u32(c, reg::a1);
                           const std::uint32_t count = quarn::load_u8(r, l);
                           // Index 255 stands for the last entry. On an empty list count - 1 wraps
                           // to 0xFFFFFFFF, which is not below the count, so the result is 0 as
                           // for any index out of range.
                           const std::uint32_t k = i == 255 ? count - 1 : i;
                           quarn::set_gpr_u32(c, reg::v0, k < count ? quarn::load_u32(r, l + 4 + 4 * k) : 0);
                       }};
    FakeFunction remove{0x800613ECu, [](std::uint8_t* r, CpuContext* c) {
                            const std::uint32_t l = quarn::gpr_u32(c, reg::a0), i = quarn::gpr_u32(c, reg::a1);
                            const std::uint32_t count = quarn::load_u8(r, l);
                            // Moves each later entry down one place and lowers the count. The next
                            // entry then sits at the removed index, which is why a caller removing
                            // several must look at that index again. The index must be below the
                            // count.
                            for (std::uint32_t k = i; k + 1 < count; ++k)
                                store_u32(r, l + 4 + 4 * k, quarn::load_u32(r, l + 8 + 4 * k));
                            quarn::store_u8(r, l, static_cast<std::uint8_t>(count - 1));
                        }};
};

TEST_F(ListsStringsSlots, ActorListEntriesAndCount) {
    const std::uint32_t a = actor_node(0, 0, 0);
    actor_list({a, 0x80359000u});
    store_u32(rdram, 0x80359000u, 7); // not an actor node
    // Only the low byte of the index is used, so 0x100 reads entry 0. The result is the actor's
    // data address from +4, not the node that the list holds.
    EXPECT_EQ(run(func_800542C0, {calling(43), op(list), op(0x100), end()}), node_at(3));
    EXPECT_EQ(word(value), word(a + 4));
    EXPECT_EQ(result_type(), 11u);
    // Entry 1 exists, but its node's first word is 7 instead of 2, so it gives 0, just like index
    // 5 past the end.
    run(func_800542C0, {calling(43), op(list), op(1), end()});
    EXPECT_EQ(word(value), 0u);
    run(func_800542C0, {calling(43), op(list), op(5), end()});
    EXPECT_EQ(word(value), 0u);
    EXPECT_EQ(run(func_800542C0, {calling(42), op(list), end()}), node_at(2));
    EXPECT_EQ(result_int(), 2);
}

TEST_F(ListsStringsSlots, RemovingEveryMatchReadsTheSameIndexAgain) {
    // Three actors share the value 5 and two share the model 0x77, while b has no script record.
    // Each removal below thus has entries to take and entries to leave.
    const std::uint32_t a = actor_node(0, 5, 0x77), b = actor_node(1, 5, 0), c = actor_node(2, 6, 0x77),
                        d = actor_node(3, 5, 0x78);
    actor_list({a, b, c, d});
    // 21: behaviour value 5 — the first two entries in a row, and the last.
    EXPECT_EQ(run(func_80057100, {calling(21), op(list), op(5), end()}), node_at(3));
    EXPECT_EQ(entries(), (std::vector<std::uint32_t>{c}));
    // 22: script model 0x77, only entries that have a script record.
    actor_list({a, b, c, d});
    // Both a and c have model 0x77 and go; b has no script record and d has 0x78, so they stay in
    // their old order.
    run(func_80057100, {calling(22), op(list), op(0x77), end()});
    EXPECT_EQ(entries(), (std::vector<std::uint32_t>{b, d}));
    // An entry whose records are missing never matches (and is not read through address 0).
    store_u32(rdram, b + 4, 0);
    actor_list({b, a});
    run(func_80057100, {calling(21), op(list), op(5), end()});
    EXPECT_EQ(entries(), (std::vector<std::uint32_t>{b}));
}

TEST_F(ListsStringsSlots, ListRoutinesGetTheirArguments) {
    FakeFunction refill(0x80061678u), filtered(0x80061714u), condition(0x80061810u), collect(0x800614A0u);
    condition.returns(0x80399000u);
    run(func_80057018, {calling(15), op(list), op(9), end()});
    ASSERT_EQ(refill.call_count(), 1u);
    EXPECT_EQ(u32(refill.calls()[0].a1), actor);
    // The operand 9 arrives in a3, after the actor node in a1 and a fixed 1 in a2.
    EXPECT_EQ(refill.calls()[0].a2, 1u);
    EXPECT_EQ(refill.calls()[0].a3, 9u);
    EXPECT_EQ(run(func_80057018, {calling(16), op(list), op(3), op(0x12345), end()}), node_at(4));
    // The fifth argument lies at sp + 16, above the space kept for the four register arguments.
    // The operand 0x12345 arrives cut to 16 bits, as 0x2345.
    EXPECT_EQ(quarn::load_u32(rdram, u32(filtered.calls()[0].sp) + 16), 0x2345u);
    // Both number operands are cut to a byte, the second one signed: 0x101 becomes 1 and 0xFF
    // becomes -1. The condition is handed over as a node address, node_at(4), and the routine's
    // own return value becomes the next node, hence the planted 0x80399000.
    EXPECT_EQ(run(func_80057100, {calling(18), op(list), op(0x101), op(0xFF), integer(1), end()}), 0x80399000u);
    EXPECT_EQ(condition.calls()[0].a1, 1u);
    EXPECT_EQ(u32(condition.calls()[0].a2), 0xFFFFFFFFu);
    EXPECT_EQ(u32(condition.calls()[0].a3), node_at(4));
    run(func_80057100, {calling(19), op(list), op(4), end()});
    EXPECT_EQ(collect.calls()[0].a1, 4u);
    actor_list({actor_node(0, 0, 0), actor_node(1, 0, 0)});
    // The index 0x100 is cut to 0, so one of the two entries is removed; uncut it would lie
    // outside the list.
    run(func_80057100, {calling(17), op(list), op(0x100), end()});
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(ListsStringsSlots, StringEditsStayInsideTheString) {
    constexpr std::uint32_t s = texts;
    // An insert would move the terminator past the string's own bytes: refused, the character's
    // node comes next and the string is as it was, whatever the position.
    for (const std::int32_t e : {0, 2, 3, -1}) {
        SCOPED_TRACE(e);
        // The 0x55 filling makes a stray write visible. In "abc" the terminator is at s + 3, so a
        // string grown by one character would change the byte at s + 4.
        quarn::fill_rdram(rdram, s, 0x55, 16);
        text(s, "abc");
        EXPECT_EQ(run(func_80057F64, {calling(146), {s, 1, text_type}, integer(e), integer('X'), end()}), node_at(3));
        EXPECT_EQ(quarn::read_string(rdram, s), "abc");
        EXPECT_EQ(quarn::load_u8(rdram, s + 4), 0x55);
    }

    // The number's text over the string, when it fits; the byte after the terminator moves along.
    struct Case {
        std::string before;
        std::int32_t v;
        std::string after;
    };
    // "-12" fits exactly in three characters. 12345 needs five where there are two, and 0 needs
    // one where there are none, so those strings stay as they were.
    for (const Case& c : {Case{"0000", 42, "42"}, Case{"000", -12, "-12"}, Case{"00", 12345, "00"}, Case{"", 0, ""}}) {
        SCOPED_TRACE(c.before);
        quarn::fill_rdram(rdram, s, 0x55, 16);
        text(s, c.before);
        // Marks the byte after the terminator. When "0000" becomes "42" the terminator moves from
        // s + 4 to s + 2, and this byte must move from s + 5 to s + 3.
        quarn::store_u8(rdram, s + c.before.size() + 1, 0xEE);
        harness::RdramSnapshot before(rdram);
        run(func_800580B4, {calling(0), {s, 1, text_type}, integer(c.v), end()});
        EXPECT_EQ(quarn::read_string(rdram, s), c.after);
        if (c.after != c.before) {
            EXPECT_EQ(quarn::load_u8(rdram, s + c.after.size() + 1), 0xEE);
        }
        for (const auto& ch : before.diff()) {
            // Allowed changes cover the old characters, the terminator and the marked byte after
            // it. Changes below the string or from 0x80700000 up are ignored, so the check guards
            // the memory between the string's end and that address.
            const bool in_string = ch.address >= s && ch.address < s + c.before.size() + 2;
            EXPECT_TRUE(in_string || ch.address < s || ch.address >= 0x80700000u) << std::hex << ch.address;
        }
    }
}

TEST_F(ListsStringsSlots, LanguageOfTheTexts) {
    FakeFunction start(0x80001EC0u), group(0x80001A70u), set(0x8003EE60u), stop(0x80002388u);
    // The language is cut to its low byte: 0x102 is stored as 2 and also passed on as 2.
    run(func_80057F64, {calling(147), integer(0x102), end()});
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A20u), 2);
    ASSERT_EQ(set.call_count(), 1u);
    EXPECT_EQ(set.calls()[0].a0, 2u);
    EXPECT_EQ(u32(group.calls()[0].a0), 0xFFFFFFFFu);
    EXPECT_EQ(stop.call_count(), 1u);
}

TEST_F(ListsStringsSlots, SaveSlotActions) {
    FakeFunction allowed(0x8003E28Cu), pack(0x8003E250u), save(0x8003E69Cu), load(0x8003E8E0u), unpack(0x8003E294u),
        restore(0x80088A80u), remove_save(0x8003EA28u);
    allowed.returns(1);
    pack.returns(1);
    // The save routine returns 0x101, yet the script's result must be 1, so the raw return word is
    // not what the script sees.
    save.returns(0x101);
    load.returns(1);
    unpack.returns(1);
    EXPECT_EQ(run(func_80054A7C, {calling(58), integer(2), end()}), node_at(2));
    EXPECT_EQ(result_int(), 1);
    EXPECT_EQ(save.calls()[0].a0, 2u);
    EXPECT_EQ(word(slot_in_play), 2u);
    run(func_80054A7C, {calling(59), integer(3), end()});
    EXPECT_EQ(load.calls()[0].a0, 3u);
    // Loading makes slot 3 the slot in play in place of 2. Number 61 then reports it, and the
    // deletions below depend on it.
    EXPECT_EQ(word(slot_in_play), 3u);
    ASSERT_EQ(restore.call_count(), 1u);
    EXPECT_EQ(restore.calls()[0].a0, 4u);
    run(func_80054A7C, {calling(61), end()});
    EXPECT_EQ(result_int(), 3);

    // Deleting the current slot clears its name and resets the current slot; another slot keeps it.
    quarn::fill_rdram(rdram, save_slot_names + 10, 'N', 30);
    run(func_80054A7C, {calling(60), integer(1), end()});
    EXPECT_EQ(word(slot_in_play), 3u);
    run(func_80054A7C, {calling(60), integer(3), end()});
    EXPECT_EQ(word(slot_in_play), 0u);
    EXPECT_EQ(remove_save.call_count(), 2u);
    // Clearing writes nine zero bytes and leaves the tenth, so the last 'N' of slot 3 survives.
    // The name of slot 2 at +20 is untouched.
    EXPECT_EQ(bytes_of(save_slot_names + 30, 10), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 'N'}));
    EXPECT_EQ(quarn::load_u8(rdram, save_slot_names + 20), 'N');

    // Slots outside 1 to 3 change nothing.
    store_u32(rdram, slot_in_play, 2);
    harness::RdramSnapshot before(rdram, {{save_slot_names, 40}});
    for (const std::int32_t n : {58, 59, 60}) {
        for (const std::int32_t slot : {0, 4, -1}) {
            run(func_80054A7C, {calling(n), integer(slot), end()});
            EXPECT_EQ(result_int(), 0);
        }
    }
    EXPECT_TRUE(before.diff().empty());
    // These totals include the valid calls above: one save, one load and two deletions. Unchanged
    // counts show that no bad slot number reached the save services.
    EXPECT_EQ(save.call_count(), 1u);
    EXPECT_EQ(load.call_count(), 1u);
    EXPECT_EQ(remove_save.call_count(), 2u);
}

TEST_F(ListsStringsSlots, SlotOfAPathsLastPart) {
    quarn::fill_rdram(rdram, save_slot_names, 0, 40);
    quarn::write_string(rdram, save_slot_names + 10, "ALPHA");
    // The B's fill all ten bytes and run straight into the next name. The path of nine B's must
    // still match slot 2, so the comparison may not depend on a terminator in the entry.
    quarn::fill_rdram(rdram, save_slot_names + 20, 'B', 10); // no terminator in its entry
    quarn::write_string(rdram, save_slot_names + 30, "GAMMA");
    struct Case {
        std::string path;
        std::int32_t slot;
    };
    // Only the part after the last slash is compared, and a path without a slash is compared
    // whole. An unknown name or an empty last part gives 0.
    for (const Case& c :
         {Case{"saves/GAMMA", 3}, Case{"ALPHA", 1}, Case{"a/b/DELTA", 0}, Case{"x/", 0}, Case{"BBBBBBBBB", 2}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(run(func_80054908, {calling(0), text(texts, c.path), integer(3), integer(0), end()}), node_at(4));
        EXPECT_EQ(result_int(), c.slot);
    }
}

} // namespace
