// The list cursor over script lists built by the real list code (over the list doubles), the
// word pair with the restore list recorded, and the sound record's creation.

#include "records_test.h"

#include "../../script/tests/list_doubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace records_test;
using harness::FakeFunction;

constexpr std::uint32_t K1 = 0x111, K2 = 0x222, K3 = 0x333;
// All bits set is the raw index of a cursor without a list; read as signed it is -1.
constexpr std::uint32_t none = 0xFFFFFFFFu;

// Fixture that gives actor_data a cursor before each test. The list doubles are a member, so they
// are in place before the constructor body makes its first game call.
class ListCursor : public RecordsTest {
protected:
    ListCursor() { call(func_80034998, {.a0 = actor_data}); }
    // Read afresh on every use, because destruction clears the actor's pointer.
    std::uint32_t cursor() const { return word(actor_data + 0x18); }
    // A list appended K1, K2, K3 (K1 first), attached with or without wrap.
    std::uint32_t attach(bool wrap, std::vector<std::uint32_t> keys = {K1, K2, K3}) {
        const std::uint32_t list = call(func_800460E0).v0_u32();
        for (const std::uint32_t k : keys) call(func_800461D8, {.a0 = list, .a1 = k, .a2 = 0});
        // Bit 0 of a2 carries the wrap choice. 0x100 is nonzero yet has to mean no wrap, so the
        // callee may not test the whole word.
        call(func_80034D70, {.a0 = cursor(), .a1 = list, .a2 = wrap ? 0x101u : 0x100u});
        return list;
    }
    // Negative indices go through the unsigned register unchanged in their bits, and the result is
    // read back as signed.
    std::int32_t set_index(std::int32_t i) {
        return call(func_80034E38, {.a0 = cursor(), .a1 = static_cast<std::uint32_t>(i)}).v0_s32();
    }
    std::int32_t move(std::int32_t d) {
        return call(func_80034F10, {.a0 = cursor(), .a1 = static_cast<std::uint32_t>(d)}).v0_s32();
    }
    std::int32_t index() { return call(func_80034DD8, {.a0 = cursor()}).v0_s32(); }
    std::uint32_t key(std::int32_t i) {
        return call(func_80034FB0, {.a0 = cursor(), .a1 = static_cast<std::uint32_t>(i)}).v0_u32();
    }

    list_doubles::ListDoubles lists{rdram, 0x80400000u, 0x80500000u, 0x80500000u, 0x80580000u};
};

// A cursor without a list answers -1 to index, last index, set and move, and 0 to a key lookup.
// The raw index getter gives the same answer for a null cursor. The size of 12 covers the list
// word, the index word and the wrap byte at 8.
TEST_F(ListCursor, CreatedEmpty) {
    const std::uint32_t c = cursor();
    ASSERT_NE(c, 0u);
    EXPECT_EQ(word(c), 0u);
    EXPECT_EQ(word(c + 4), none);
    EXPECT_EQ(byte(c + 8), 0u);
    EXPECT_EQ(call(func_80034990).v0, 12u);
    EXPECT_EQ(call(func_80034E1C, {.a0 = c}).v0_u32(), none);
    EXPECT_EQ(call(func_80034E1C, {.a0 = 0}).v0_u32(), none);
    EXPECT_EQ(index(), -1);
    EXPECT_EQ(call(func_80034DF8, {.a0 = c}).v0_s32(), -1);
    EXPECT_EQ(key(0), 0u);
    EXPECT_EQ(move(1), -1);
    EXPECT_EQ(set_index(1), -1);
}

// The last key appended has index 0, so K1, K2, K3 are read as 2, 1, 0. Without wrap, indices 3
// and -1 yield key 0, and the reverse lookup answers -1 for a key the list lacks.
TEST_F(ListCursor, IndexOrderRunsBackwardsThroughTheList) {
    attach(false);
    EXPECT_EQ(call(func_80034E1C, {.a0 = cursor()}).v0, 0u);
    EXPECT_EQ(index(), 0);
    EXPECT_EQ(call(func_80034DF8, {.a0 = cursor()}).v0_s32(), 2);
    EXPECT_EQ(key(0), K3);
    EXPECT_EQ(key(2), K1);
    EXPECT_EQ(key(3), 0u);
    EXPECT_EQ(key(-1), 0u);
    EXPECT_EQ(call(func_80034EC0, {.a0 = cursor(), .a1 = K1}).v0_s32(), 2);
    EXPECT_EQ(call(func_80034EC0, {.a0 = cursor(), .a1 = K3}).v0_s32(), 0);
    EXPECT_EQ(call(func_80034EC0, {.a0 = cursor(), .a1 = 0x999}).v0_s32(), -1);
}

TEST_F(ListCursor, SetAndMoveWithAndWithoutWrap) {
    // Result and resulting index are kept apart because a refused move returns -1 while the cursor
    // stays where it was.
    struct Step {
        bool move;
        std::int32_t argument, result, index_after;
    };
    struct Case {
        const char* what;
        bool wrap;
        std::vector<Step> steps;
    };
    // The steps run in order on one cursor. With wrap, indices are taken modulo 3: 5 gives 2, -1
    // gives 2, moving -4 from 0 gives 2, and one more gives 0. Without wrap, set clamps (5 to 2,
    // -7 to 0), but move refuses to leave the range: from 2, +1 returns -1 and the index remains
    // 2.
    const std::vector<Case> cases = {
        {"wrap", true, {{false, 5, 2, 2}, {false, -1, 2, 2}, {false, 0, 0, 0}, {true, -4, 2, 2}, {true, 1, 0, 0}}},
        {"no wrap",
         false,
         {{false, 5, 2, 2},
          {false, -7, 0, 0},
          {false, 2, 2, 2},
          {true, 1, -1, 2},
          {true, -2, 0, 0},
          {true, -1, -1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Attaching a new list starts the cursor at index 0 again, so the cases do not affect each
        // other.
        attach(c.wrap);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.argument);
            EXPECT_EQ(s.move ? move(s.argument) : set_index(s.argument), s.result);
            EXPECT_EQ(index(), s.index_after);
        }
    }
    // With wrap, reading past the end comes round.
    EXPECT_EQ(key(3), 0u);
    attach(true);
    EXPECT_EQ(key(3), K3);
    EXPECT_EQ(key(-1), K1);
}

// A list with no items differs from no list at all: set answers 0 instead of -1, in both modes, so
// a wrap may not divide by the count of zero. Move still answers -1.
TEST_F(ListCursor, AnEmptyListSetsZero) {
    attach(false, {});
    EXPECT_EQ(set_index(4), 0);
    attach(true, {});
    EXPECT_EQ(set_index(-4), 0);
    EXPECT_EQ(move(1), -1);
    EXPECT_EQ(key(0), 0u);
}

TEST_F(ListCursor, AttachingReleasesTheOldListAndResetReleasesTheCurrentOne) {
    const std::uint32_t first = attach(false);
    const std::uint32_t second = attach(true);
    // The cursor owns its list: attaching another one frees the first, so a caller must not keep
    // using the old address.
    EXPECT_EQ(lists.freed().back(), first);
    call(func_80034D70, {.a0 = cursor(), .a1 = 0, .a2 = 0}); // a null list changes nothing
    EXPECT_EQ(word(cursor()), second);
    call(func_80034B58, {.a0 = actor_data, .a1 = 3});
    EXPECT_EQ(lists.freed().back(), second);
    EXPECT_EQ(word(cursor()), 0u);
    EXPECT_EQ(word(cursor() + 4), none);
    // The copy leaves the destination empty and the source untouched.
    call(func_80034998, {.a0 = other_actor_data});
    // The destination holds a list before the copy, which makes its emptying visible.
    attach(true);
    const std::uint32_t source = word(other_actor_data + 0x18);
    call(func_80034D70, {.a0 = source, .a1 = call(func_800460E0).v0_u32(), .a2 = 1});
    const std::uint32_t kept = word(source);
    call(func_80034CA8, {.a0 = actor_data, .a1 = other_actor_data});
    EXPECT_EQ(word(cursor()), 0u);
    EXPECT_EQ(word(source), kept);
    // Destruction releases the list and the cursor.
    FakeFunction trace(0x8002F570u);
    attach(false);
    // The address is saved first, since destruction zeroes the actor's pointer and the freed
    // cursor is compared with it afterwards.
    const std::uint32_t c = cursor();
    call(func_80034A7C, {.a0 = actor_data});
    EXPECT_EQ(word(actor_data + 0x18), 0u);
    ASSERT_EQ(trace.call_count(), 1u);
    EXPECT_EQ(u32(trace.calls()[0].a0), c);
    EXPECT_EQ(u32(trace.calls()[0].a2), 0x800CABF8u);
    EXPECT_EQ(trace.calls()[0].a3, 176u);
}

TEST_F(ListCursor, LinkFlagToTheNextIndex) {
    const std::uint32_t list = attach(true);
    // Index i + 1 is the item before i in the list: K3 (0) -> K2 (1) -> K1 (2) -> K3 (0, wrapped).
    const auto link = [&](std::uint32_t a, std::uint32_t b, std::uint32_t flags) {
        // The trailing 1 is the fifth argument and goes on the stack. A link has a direction: K3
        // to K2 is not K2 to K3.
        call(func_800462E0, {.a0 = list, .a1 = a, .a2 = b, .a3 = flags, .stack = {1}});
    };
    link(K3, K2, 0x10);
    link(K1, K3, 0x30);
    EXPECT_EQ(call(func_80035070, {.a0 = cursor(), .a1 = 0}).v0, 0x10u);
    EXPECT_EQ(call(func_80035070, {.a0 = cursor(), .a1 = 1}).v0, 0u); // no K2 -> K1 link
    EXPECT_EQ(call(func_80035070, {.a0 = cursor(), .a1 = 2}).v0, 0x30u);
    // With wrap, 5 is taken as index 2, hence the flags of the K1 to K3 link again.
    EXPECT_EQ(call(func_80035070, {.a0 = cursor(), .a1 = 5}).v0, 0x30u);
    const std::uint32_t plain = attach(false);
    // The same K1 to K3 link exists in this list, but without wrap index 2 has no successor, so
    // its flags are not reported.
    call(func_800462E0, {.a0 = plain, .a1 = K1, .a2 = K3, .a3 = 0x30, .stack = {1}});
    EXPECT_EQ(call(func_80035070, {.a0 = cursor(), .a1 = 2}).v0, 0u); // the last index has no next
    EXPECT_EQ(call(func_80035070, {.a0 = cursor(), .a1 = 3}).v0, 0u);
    EXPECT_EQ(call(func_80035070, {.a0 = 0, .a1 = 0}).v0, 0u);
}

TEST_F(ListCursor, WordPairAndSoundRecord) {
    FakeFunction remember(0x80088848u);
    FakeFunction forget(0x80088940u);
    call(func_80034558, {.a0 = actor_data});
    const std::uint32_t pair = word(actor_data + 0x28);
    ASSERT_NE(pair, 0u);
    // Creating the pair enters both words in the restore list, under the same 50 that the light's
    // entries use.
    ASSERT_EQ(remember.call_count(), 2u);
    EXPECT_EQ(u32(remember.calls()[0].a0), pair);
    EXPECT_EQ(u32(remember.calls()[1].a0), pair + 4);
    EXPECT_EQ(remember.calls()[1].a1, 50u);
    call(func_800348D0, {.a0 = pair, .a1 = 7});
    call(func_800348D8, {.a0 = pair, .a1 = 9});
    constexpr std::uint32_t out = 0x80600000u;
    // The getter starts from the node, not from the pair, and reports success in v0.
    EXPECT_EQ(call(func_800348E0, {.a0 = node, .a1 = out}).v0, 1u);
    EXPECT_EQ(word(out), 7u);
    EXPECT_EQ(word(out + 4), 9u);
    // A null node, the all-ones value and a node whose actor has no pair all fail without touching
    // the output.
    for (const std::uint32_t n : {0u, none, other_node}) {
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(call(func_800348E0, {.a0 = n, .a1 = out}).v0, 0u);
        EXPECT_TRUE(before.diff_outside({stack_area}).empty());
    }
    // Of the two reset modes tried, 2 adds nothing and 1 enters both words again, taking the count
    // from 2 to 4.
    call(func_80034708, {.a0 = actor_data, .a1 = 2});
    EXPECT_EQ(remember.call_count(), 2u);
    call(func_80034708, {.a0 = actor_data, .a1 = 1});
    EXPECT_EQ(remember.call_count(), 4u);
    FakeFunction trace(0x8002F570u);
    call(func_80034630, {.a0 = actor_data});
    EXPECT_EQ(forget.call_count(), 2u);
    EXPECT_EQ(word(actor_data + 0x28), 0u);

    // The sound record faces (0, s, 0), (-1, 0, 0), (0, 0, 1): s = -1 for an actor that moves.
    FakeFunction identity(0x800A8EE0u);
    identity.returns(0x80610000u);
    std::vector<float> first_rows;
    // The three vectors are read inside the call, while the pointers are known to be valid. The y
    // of the first one is collected because it is the number that differs between the actors.
    FakeFunction rotation(0x80087334u, [&](std::uint8_t* r, CpuContext* c) {
        first_rows.push_back(quarn::load_f32(r, quarn::gpr_u32(c, reg::a1) + 4));
        EXPECT_EQ(quarn::load_f32(r, quarn::gpr_u32(c, reg::a2)), -1.0f);
        EXPECT_EQ(quarn::load_f32(r, quarn::gpr_u32(c, reg::a3) + 8), 1.0f);
        EXPECT_EQ(quarn::gpr_u32(c, reg::a0), 0x80610000u);
    });
    // A nonzero pointer at 0x10 is what makes this actor count as moving. other_actor_data has
    // none, so the two calls yield -1 and then 1.
    quarn::store_u32(rdram, actor_data + 0x10, 0x80620000u);
    call(func_80035168, {.a0 = actor_data});
    call(func_80035168, {.a0 = other_actor_data});
    EXPECT_EQ(first_rows, (std::vector<float>{-1.0f, 1.0f}));
    EXPECT_EQ(word(word(actor_data + 0x24)), 0x80610000u);
}

} // namespace
