// The save-slot name functions over names planted at their game addresses; the save services'
// queries are fakes that record their arguments.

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

// Head and tail are both built in this one buffer, so a result has to be read before the next call
// overwrites it. The longest text, five characters and a terminator, fills 6 bytes.
constexpr std::uint32_t buffer = 0x800E4DA8u;
constexpr std::uint8_t text_type = 0x31;
constexpr std::uint32_t texts = 0x80344000u;

// Adds to the base fixture a text operand type, the two constant strings that the tail function
// uses, and a recording copy function.
class SlotNames : public FunctionCallTest {
protected:
    SlotNames() {
        // Evaluates a text node: the node's first word is the text's address, which goes into the
        // value with type code 9. Returning n + 8 steps over the 8-byte node, so evaluation
        // continues at the next one.
        tables.handler(text_type, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            store_u32(r, v, quarn::load_u32(r, n));
            store_u32(r, v + 12, 9);
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
        quarn::write_string(rdram, 0x800CB5CCu, "xyz");
        // Four letters are planted without a terminator, so code that uses them has to bring its
        // own length.
        quarn::copy_to_rdram(rdram, 0x800CB5D4u, "WXYZ", 4);
    }
    // The entry of 10 bytes is cleared first, so a short name does not keep letters of a longer
    // one from an earlier case. A text of 10 characters would fill the entry and leave no
    // terminator.
    void name(std::uint32_t slot, const std::string& text) {
        quarn::fill_rdram(rdram, save_slot_names + 10 * slot, 0, 10);
        quarn::copy_to_rdram(rdram, save_slot_names + 10 * slot, text.data(), text.size());
    }
    // The boot library's bounded copy, as its contract says: at most `count` characters, then a
    // terminator. The reads it made are recorded, to show they stay inside a name's entry.
    std::vector<std::uint32_t> copy_reads;
    FakeFunction bounded_copy{0x800033B8u, [this](std::uint8_t* r, CpuContext* c) {
                                  const std::uint32_t to = quarn::gpr_u32(c, reg::a0),
                                                      from = quarn::gpr_u32(c, reg::a1);
                                  const std::uint32_t count = quarn::gpr_u32(c, reg::a2);
                                  std::uint32_t i = 0;
                                  // Up to count + 1 bytes are written, since the terminator comes
                                  // on top of the characters. The address is recorded before the
                                  // test for zero, so the read of a terminator counts as well.
                                  for (; i < count; ++i) {
                                      copy_reads.push_back(from + i);
                                      const std::uint8_t ch = quarn::load_u8(r, from + i);
                                      if (ch == 0) break;
                                      quarn::store_u8(r, to + i, ch);
                                  }
                                  quarn::store_u8(r, to + i, 0);
                                  quarn::set_gpr_u32(c, reg::v0, to);
                              }};

    std::string text_result() const {
        EXPECT_EQ(result_type(), 9u);
        EXPECT_EQ(word(value), buffer);
        return quarn::read_string(rdram, buffer);
    }
    // Texts lie 32 bytes apart, which leaves room for 31 characters and the terminator.
    Node text(std::uint32_t slot, const std::string& t) {
        const std::uint32_t at = texts + 32 * slot;
        quarn::write_string(rdram, at, t);
        return {at, 1, text_type};
    }
};

TEST_F(SlotNames, HeadAndTail) {
    struct Case {
        const char* what;
        std::string name, reference, head, tail;
    };
    // The head is the first three characters and the tail starts at the sixth, so "AB" has an
    // empty tail. In the second case the reference equals "EFGHI" but for case, and the tail
    // becomes the four planted letters followed by the ninth character, I.
    const std::vector<Case> cases = {
        {"eight letters", "ABCDEFGH", "xyz", "ABC", "FGH"},
        {"the tail matches the reference", "ABCDEFGHI", "efghi", "ABC", "WXYZI"},
        {"a short name", "AB", "xyz", "AB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name(2, c.name);
        // Written for each case, since the second one replaces "xyz". With its terminator "efghi"
        // takes 6 bytes and ends before the planted letters, which start 8 bytes on.
        quarn::write_string(rdram, 0x800CB5CCu, c.reference);
        EXPECT_EQ(run(func_800509CC, {calling(136), integer(2), end()}), node_at(2));
        EXPECT_EQ(text_result(), c.head);
        EXPECT_EQ(run(func_800509CC, {calling(137), integer(2), end()}), node_at(2));
        EXPECT_EQ(text_result(), c.tail);
    }
}

// A name edited on the pak without a terminator in its 10 bytes: the copies stop inside its
// entry and the buffer is terminated within its 6 bytes.
TEST_F(SlotNames, AnUnterminatedNameIsCopiedWithABound) {
    quarn::fill_rdram(rdram, save_slot_names + 10, 'Q', 30); // slots 1 to 3, nothing terminated
    // The pattern reaches beyond the 6 bytes in use, so that byte 6 can show whether a copy ran
    // over.
    quarn::fill_rdram(rdram, buffer, 0x55, 16);
    run(func_800509CC, {calling(136), integer(3), end()});
    EXPECT_EQ(text_result(), "QQQ");
    // Taken after the first run, so the differences below are those of the tail copy for slot 1
    // alone.
    harness::RdramSnapshot before(rdram);
    run(func_800509CC, {calling(137), integer(1), end()});
    EXPECT_EQ(text_result(), "QQQQ");
    for (const auto& change : before.diff()) {
        const bool in_buffer = change.address >= buffer && change.address < buffer + 6;
        const bool in_value = change.address >= value && change.address < value + 16;
        const bool in_script = change.address >= caller && change.address < caller + 0x100; // the nodes run() lays out
        EXPECT_TRUE(in_buffer || in_value || in_script || change.address >= 0x80700000u) << std::hex << change.address;
    }
    EXPECT_EQ(quarn::load_u8(rdram, buffer + 6), 0x55);
    for (const std::uint32_t read : copy_reads) {
        EXPECT_TRUE(read >= save_slot_names + 10 && read < save_slot_names + 40) << std::hex << read;
    }
    // Starts a new record for slot 3 alone. Its entry is the last of the filled ones and ends at
    // offset 40, so one read too many shows up as an address at or above that bound.
    copy_reads.clear();
    run(func_800509CC, {calling(137), integer(3), end()});
    for (const std::uint32_t read : copy_reads)
        EXPECT_LT(read, save_slot_names + 40) << std::hex << read; // slot 3's entry
}

TEST_F(SlotNames, SlotsOutsideOneToThreeChangeNothing) {
    name(1, "ABCDEFGH");
    // Buffer and value get known contents first, so that "nothing changed" can be told from "zero
    // was written".
    quarn::fill_rdram(rdram, buffer, 0x55, 6);
    store_u32(rdram, value, 0x1234);
    store_u32(rdram, value + 12, 6);
    for (const std::int32_t slot : {0, 4, -1}) {
        for (const std::int32_t n : {136, 137}) {
            SCOPED_TRACE(slot * 1000 + n);
            // The slot operand is consumed even when it is out of range, so the script goes on at
            // the right node.
            EXPECT_EQ(run(func_800509CC, {calling(n), integer(slot), end()}), node_at(2));
            EXPECT_EQ(word(value), 0x1234u);
            EXPECT_EQ(quarn::load_u8(rdram, buffer), 0x55);
        }
    }
}

TEST_F(SlotNames, CharacterOfATextPastItsControlSequences) {
    struct Case {
        std::string text;
        std::uint32_t index;
        std::int32_t character;
    };
    // A control sequence runs from '/' to ':' and does not count toward the index, so 'H' is
    // character 0 of "/c1:/x:Hi". An index past the end gives 0, as does a sequence without its
    // ':'. Characters are signed: 0xE9 is 233 - 256 = -23.
    const std::vector<Case> cases = {
        {"/c1:/x:Hi", 0, 'H'}, {"/c1:/x:Hi", 1, 'i'}, {"/c1:/x:Hi", 2, 0},
        {"Hello", 0, 'H'},     {"Hello", 4, 'o'},     {"", 0, 0},
        {"/abc", 0, 0},        {"\xE9t", 0, -23},     {"Hi", 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.index));
        EXPECT_EQ(
            run(func_800509CC, {calling(138), text(0, c.text), integer(static_cast<std::int32_t>(c.index)), end()}),
            node_at(3));
        EXPECT_EQ(result_int(), c.character);
        EXPECT_EQ(result_type(), 6u);
    }
}

TEST_F(SlotNames, OperandPassesThroughAndOtherNumbersLeaveTheResult) {
    EXPECT_EQ(run(func_800509CC, {calling(135), real(2.5f), end()}), node_at(2));
    EXPECT_EQ(result_float(), 2.5f);
    EXPECT_EQ(result_type(), 8u);
    // Number 139 reads no operand, so execution goes on at node 1, and the 2.5 from the previous
    // run is still the result.
    EXPECT_EQ(run(func_800509CC, {calling(139), integer(2), end()}), node_at(1));
    EXPECT_EQ(result_float(), 2.5f);
}

TEST_F(SlotNames, SlotQueriesGoToTheSaveServices) {
    FakeFunction has_name(0x80040BF0u);
    has_name.returns(1);
    for (const std::int32_t slot : {1, 3}) {
        EXPECT_EQ(run(func_800525B0, {calling(0), integer(slot), end()}), node_at(2));
        EXPECT_EQ(result_int(), 1);
    }
    // Slot 4 is answered with 0 without a query, which is why the fake has seen two calls and not
    // three.
    run(func_800525B0, {calling(0), integer(4), end()});
    EXPECT_EQ(result_int(), 0);
    ASSERT_EQ(has_name.call_count(), 2u);
    EXPECT_EQ(has_name.calls()[1].a0, 3u);

    FakeFunction chosen(0x8003E048u);
    chosen.returns(2);
    // The operand is evaluated and passed over, but its 9.0 does not survive: the value ends up as
    // the integer from the query.
    EXPECT_EQ(run(func_80052688, {calling(0), real(9.0f), end()}), node_at(2));
    EXPECT_EQ(result_int(), 2);
    EXPECT_EQ(result_type(), 6u);
    EXPECT_EQ(chosen.call_count(), 1u);
}

} // namespace
