// The counter bytes of an actor's base record and the collection of its collision contacts, with
// the pair tests, the bound test and the surface look-up faked.

#include "records_test.h"

#include "harness/fakes.h"
#include "quarniled/globals.h"

#include <vector>

using namespace quarniled::globals;

namespace {

using namespace records_test;
using harness::FakeFunction;

// Addresses in emulated memory for the records that the fixtures link together. The result address
// lies outside the buffer the crowded test sets up at 0x80310000, which that test uses for its row
// with a result outside the buffer.
constexpr std::uint32_t base = 0x80200500u, state = 0x80200600u, draw_record = 0x80200700u, draw_object = 0x80200800u,
                        area = 0x80200900u, bound = 0x80200A00u, start = 0x80200B00u, end = 0x80200C00u,
                        result = 0x80300000u;
constexpr std::uint32_t other_base = 0x80210500u, other_state = 0x80210600u, other_behaviour = 0x80210200u;
constexpr std::uint32_t list = 0x80220000u;
// The pair tests advance the first word by one for each contact they append. The second word caps
// how many contacts the collector may keep.
constexpr std::uint32_t count_word = 0x800CA494u, limit_word = 0x800CA510u;

// Exercises three bytes of the base record that must stay ordered as value <= maximum <= upper
// bound. The functions take the actor data and reach the base record through its pointer at +4.
class ValueBytes : public RecordsTest {
protected:
    ValueBytes() { quarn::store_u32(rdram, actor_data + 4, base); }
    // Writes the bytes directly, so a row does not depend on the setters or on what the previous
    // row left behind. The casts keep the low byte, so arguments belong in 0 to 255.
    void set(std::uint32_t value, std::uint32_t maximum, std::uint32_t upper) {
        quarn::store_u8(rdram, base + 0x1D, static_cast<std::uint8_t>(value));
        quarn::store_u8(rdram, base + 0x1E, static_cast<std::uint8_t>(maximum));
        quarn::store_u8(rdram, base + 0x1F, static_cast<std::uint8_t>(upper));
    }
};

// Sums have to be formed wider than a byte: 200 + 100 is 300, which would wrap to 44 and slip
// under the maximum of 250. The lowering function takes the low byte of its amount, so 30 lowered
// by 0x105 loses 5 and leaves 25. Lowering the maximum 120 by 50 gives 70, and a value of 100 must
// follow it down to 70 to keep the order.
TEST_F(ValueBytes, ChangesStayWithinTheirBounds) {
    struct Case {
        const char* what;
        GameFunction function;
        std::uint32_t value, maximum, upper, n;
        std::uint32_t want_value, want_maximum;
    } cases[] = {
        {"raise clamps at the maximum without byte wrap", func_800C4024, 200, 250, 255, 100, 250, 250},
        {"raise below the maximum", func_800C4024, 10, 250, 255, 5, 15, 250},
        {"lower by the value leaves 0", func_800C4054, 30, 250, 255, 30, 0, 250},
        {"lower past the value leaves 0", func_800C4054, 30, 250, 255, 31, 0, 250},
        {"lower uses the low byte", func_800C4054, 30, 250, 255, 0x105, 25, 250},
        {"raise maximum clamps at the upper bound", func_800C409C, 10, 200, 220, 100, 10, 220},
        {"lowering the maximum pulls the value down", func_800C40CC, 100, 120, 255, 50, 70, 70},
        {"lowering the maximum past 0", func_800C40CC, 100, 120, 255, 200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.value, c.maximum, c.upper);
        call(c.function, {.a0 = actor_data, .a1 = c.n});
        EXPECT_EQ(byte(base + 0x1D), c.want_value);
        EXPECT_EQ(byte(base + 0x1E), c.want_maximum);
        // The upper bound limits the other two bytes and must come through each change unaltered.
        EXPECT_EQ(byte(base + 0x1F), c.upper);
    }
}

// An argument wider than the field is cut to its low byte, so 0x1AB reads back as 0xAB, while the
// last pair must carry all 32 bits. The 7 is checked in memory at +0x2C instead of through a
// getter.
TEST_F(ValueBytes, GettersAndSetters) {
    call(func_800C4018, {.a0 = actor_data, .a1 = 0x1AB});
    call(func_800C4090, {.a0 = actor_data, .a1 = 0xCD});
    call(func_800C400C, {.a0 = actor_data, .a1 = 7});
    call(func_800C3540, {.a0 = actor_data, .a1 = 0x12345678});
    EXPECT_EQ(call(func_800C4000, {.a0 = actor_data}).v0_u32(), 0xABu);
    EXPECT_EQ(call(func_800C4084, {.a0 = actor_data}).v0_u32(), 0xCDu);
    EXPECT_EQ(byte(base + 0x2C), 7u);
    EXPECT_EQ(call(func_800C354C, {.a0 = actor_data}).v0_u32(), 0x12345678u);
}

// An actor in an area holding it and one other actor; the pair test appends the contacts the test
// scripts.
class Contacts : public RecordsTest {
protected:
    // The collector finds its candidates by following actor data, draw record, draw object, area
    // and finally the object list. Every link has to be present for the walk to reach the other
    // actor.
    Contacts() {
        quarn::store_u32(rdram, actor_data + 0x04, base);
        quarn::store_u32(rdram, actor_data + 0x14, state);
        quarn::store_u32(rdram, actor_data + 0x20, draw_record);
        quarn::store_u32(rdram, draw_record, draw_object);
        quarn::store_u32(rdram, draw_object + 4, area);
        quarn::store_u32(rdram, area, list);
        // A list element is a node followed by the address of the next element. The actor's own
        // node comes first, so the tests also show that it is not paired with itself.
        quarn::store_u32(rdram, list, node);
        quarn::store_u32(rdram, list + 4, list + 8);
        quarn::store_u32(rdram, list + 8, other_node);
        quarn::store_u32(rdram, other_actor_data, other_behaviour);
        quarn::store_u32(rdram, other_actor_data + 0x04, other_base);
        quarn::store_u32(rdram, other_actor_data + 0x14, other_state);
        // Bit 0x04 of this byte lets the other actor take part in collisions; with the byte at 0
        // it is passed over.
        quarn::store_u8(rdram, other_base + 0x25, 0x04);
        quarn::store_u32(rdram, node + 0x34, bound);
        quarn::store_f32(rdram, bound + 0x0C, 2.0f);
        // Writes the vector (3, 4, 0), whose length is 5, so the bound radius of 2 should widen to
        // 7 during the pair tests.
        for (std::uint32_t i = 0; i < 3; ++i)
            quarn::store_f32(rdram, end + 4 + 4 * i, 3.0f * (i == 0) + 4.0f * (i == 1));
        // Default surface words, expected at +0x5C and +0x60 of a contact that has no surface link
        // at +0x20.
        quarn::store_u32(rdram, 0x800CA514u, 0xD0);
        quarn::store_u32(rdram, 0x800CA518u, 0xD1);
        // The step's contact buffer is the result, and the limit word holds its whole size.
        quarn::store_u32(rdram, 0x800C8990u, result);
        quarn::store_u32(rdram, limit_word, 75);
    }
    // Runs the collector for the actor's motion from start to end and returns the number of
    // contacts kept.
    std::uint32_t collect() { return call(func_800C3580, {.a0 = result, .a1 = node, .a2 = start, .a3 = end}).v0_u32(); }
    // Appends one contact per pair test with the scripted flags, as the real pair tests do.
    std::vector<std::uint32_t> contact_flags{0};
    // Entries are 108 bytes long and go in at the current count. The limit is not consulted here,
    // so the count can overshoot and the collector has to trim it. The zero at +0x20 means no
    // surface link, which selects the default words.
    FakeFunction pair{0x800C46F8u, [this](std::uint8_t* r, CpuContext*) {
                          for (std::uint32_t flags : contact_flags) {
                              const std::uint32_t n = quarn::load_u32(r, count_word);
                              const std::uint32_t entry = quarn::load_u32(r, 0x800CA490u) + 108 * n;
                              quarn::store_u32(r, entry + 0x28, flags);
                              quarn::store_u32(r, entry + 0x20, 0);
                              quarn::store_u32(r, count_word, n + 1);
                          }
                      }};
    // Answers 1 so that the collector goes on; the last test makes it 0 to show the early exit.
    FakeFunction state_word{0x800321C0u, [](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); }};
    FakeFunction own_geometry{0x8002F148u};
    FakeFunction other_geometry{0x8002F16Cu};
    FakeFunction points{0x8008B9DCu};
    FakeFunction bound_test{0x800C4190u};
    FakeFunction scene_flag{0x800A74ACu};
    FakeFunction motion{0x8002D62Cu};
    FakeFunction pooled{0x8003FB74u};
    FakeFunction surface_data{0x8009E11Cu};
    FakeFunction has_surface{0x800C6D68u};
    FakeFunction surface{0x800C6D90u};
    FakeFunction subtree{0x800C3E7Cu};
};

// Scripted flags are recoded on the way out: bit 0 chooses 2 when set and 1 when clear, and bit 1
// adds 4. So 3 becomes 2 + 4 = 6, 0 becomes 1, 1 becomes 2, and 2 becomes 1 + 4 = 5.
TEST_F(Contacts, FlagsAreNormalisedAndSurfacesFilled) {
    points.returns(3);
    other_geometry.returns(0x80260000u);
    bound_test.returns(1);
    contact_flags = {3, 0, 1, 2};
    EXPECT_EQ(collect(), 4u);
    const std::uint32_t want[] = {6, 1, 2, 5};
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(word(result + 108 * k + 0x28), want[k]) << k;
        EXPECT_EQ(word(result + 108 * k + 0x5C), 0xD0u);
        EXPECT_EQ(word(result + 108 * k + 0x60), 0xD1u);
    }
    // One call for a list of two elements, because the actor's own element is skipped. The other's
    // geometry must arrive as the fourth argument.
    ASSERT_EQ(pair.call_count(), 1u);
    EXPECT_EQ(u32(pair.calls()[0].a3), 0x80260000u);
    EXPECT_EQ(u32(pair.calls()[0].a1), start);
    EXPECT_EQ(u32(pair.calls()[0].a2), end);
    EXPECT_EQ(quarn::load_f32(rdram, bound + 0x0C), 2.0f) << "the widened radius is restored";
    ASSERT_EQ(bound_test.call_count(), 0u) << "the other has no bound";
}

// With a link at +0x20 and a surface found for it, the first two words of that surface replace the
// defaults 0xD0 and 0xD1.
TEST_F(Contacts, SurfaceWordsComeFromTheLink) {
    points.returns(3);
    surface.returns(0x80230000u);
    has_surface.returns(1);
    quarn::store_u32(rdram, 0x80230000u, 0xE0);
    quarn::store_u32(rdram, 0x80230004u, 0xE1);
    // Replaces the scripted fake, since that one clears the link this test needs.
    pair.set_behaviour([](std::uint8_t* r, CpuContext*) {
        quarn::store_u32(r, result + 0x20, 0x80240000u);
        quarn::store_u32(r, count_word, 1);
    });
    EXPECT_EQ(collect(), 1u);
    EXPECT_EQ(word(result + 0x5C), 0xE0u);
    EXPECT_EQ(word(result + 0x60), 0xE1u);
}

TEST_F(Contacts, WidenedRadiusIsTheMotionLength) {
    points.returns(3);
    float seen = 0;
    // The widening can be seen only while a pair test runs, because the collector puts the old
    // radius back before it returns.
    pair.set_behaviour([&](std::uint8_t* r, CpuContext*) { seen = quarn::load_f32(r, bound + 0x0C); });
    collect();
    EXPECT_FLOAT_EQ(seen, 7.0f);
    EXPECT_EQ(quarn::load_f32(rdram, bound + 0x0C), 2.0f);
}

// With the switch byte set and the motion query answering 1, the collector gives up before any
// pair test. It still clears the flags of the first entry, so the stale 0x77 cannot pass for a
// contact.
TEST_F(Contacts, MotionRecordActorsSwitchedOff) {
    quarn::store_u8(rdram, 0x800E5D10u, 1);
    motion.returns(1);
    quarn::store_u32(rdram, result + 0x28, 0x77);
    EXPECT_EQ(collect(), 0u);
    EXPECT_EQ(word(result + 0x28), 0u);
    EXPECT_EQ(pair.call_count(), 0u);
}

// Each row departs from an accepted pair to isolate one rule. An actor is not tested against one
// of a higher group, and groups compare as signed bytes: -1 is below 1, though its byte 0xFF would
// be 255 unsigned. Bit 0x08 refuses the player. Bit 0x04 refuses others that are neither the
// player nor pooled, and it counts from either side of the pair.
TEST_F(Contacts, PairFilter) {
    points.returns(3);
    constexpr std::uint32_t player = 0x80250000u;
    struct Case {
        const char* what;
        std::uint8_t other_flag_byte;
        std::int8_t own_group, other_group;
        std::uint8_t own_bits, other_bits;
        bool other_is_player;
        std::uint32_t pooled_answer;
        bool tested;
    } cases[] = {
        {"plain pair", 0x04, 0, 0, 0, 0, false, 0, true},
        {"other takes no part", 0x00, 0, 0, 0, 0, false, 0, false},
        {"lower group than the other", 0x04, 1, 2, 0, 0, false, 0, false},
        {"negative group compares signed", 0x04, 1, -1, 0, 0, false, 0, true},
        {"player refused by bit 0x08", 0x04, 0, 0, 0x08, 0, true, 0, false},
        {"player allowed despite bit 0x04", 0x04, 0, 0, 0x04, 0, true, 0, true},
        {"bit 0x04 refuses a non-pooled other", 0x04, 0, 0, 0x04, 0, false, 0, false},
        {"bit 0x04 accepts a pooled other", 0x04, 0, 0, 0x04, 0, false, 1, true},
        {"the other's rule applies too", 0x04, 0, 0, 0, 0x04, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarn::store_u8(rdram, other_base + 0x25, c.other_flag_byte);
        quarn::store_u8(rdram, state + 0x41, static_cast<std::uint8_t>(c.own_group));
        quarn::store_u8(rdram, other_state + 0x41, static_cast<std::uint8_t>(c.other_group));
        quarn::store_u8(rdram, state + 0x42, c.own_bits);
        quarn::store_u8(rdram, other_state + 0x42, c.other_bits);
        // The other actor counts as the player when the player's record names its node at +4. A
        // null record pointer leaves no player to match.
        quarn::store_u32(rdram, player_record, c.other_is_player ? player : 0);
        quarn::store_u32(rdram, player + 4, other_node);
        pooled.returns(c.pooled_answer);
        // The fake's call count runs on across the rows, so each row compares the difference.
        const std::size_t before = pair.call_count();
        collect();
        EXPECT_EQ(pair.call_count() - before, c.tested ? 1u : 0u);
    }
}

// A crowded scene fills what the limit word allows, and never more than is left of the 75-entry
// buffer after the result's start, whatever the word says: entries past the count keep what the
// pair tests wrote.
TEST_F(Contacts, CrowdedSceneStopsAtTheLimitAndTheBufferEnd) {
    points.returns(3);
    contact_flags.assign(20, 1);
    // A long object list of the same other actor: every element yields twenty contacts.
    for (std::uint32_t i = 0; i < 10; ++i) {
        // Overwrites the fixture's list, including the actor's own element. Ten elements at twenty
        // contacts each could yield 200, well past the 75 entries of the buffer.
        quarn::store_u32(rdram, list + 8 * i, other_node);
        quarn::store_u32(rdram, list + 8 * i + 4, i < 9 ? list + 8 * (i + 1) : 0);
    }
    // The room is the smaller of the limit and what is left of the buffer: from entry 50, 75 - 50
    // leaves 25 even with a limit of 75. Since each test adds twenty, 75 is reached after four
    // tests (80) and 25 after two (40).
    struct Case {
        const char* what;
        std::uint32_t first; // the result's first entry in the buffer
        std::int32_t limit;
        std::uint32_t want;
        std::size_t pair_tests;
    } cases[] = {
        {"the whole buffer", 0, 75, 75, 4},
        {"a limit below what is left", 10, 12, 12, 1},
        {"the probe after 50 sweep entries", 50, 25, 25, 2},
        {"a limit past the buffer's end", 50, 75, 25, 2},
        {"a limit past the end of a result outside the buffer", 0, 200, 75, 4},
        {"no room", 0, 0, 0, 0},
        {"a negative limit", 0, -1, 0, 0},
    };
    constexpr std::uint32_t buffer = 0x80310000u, untouched = 0xEEEEEEEEu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The one row with a limit above 75 also moves the result out of the buffer, where 75
        // entries remain the cap.
        const bool outside = c.limit > 75;
        const std::uint32_t at = outside ? result : buffer + 108 * c.first;
        quarn::store_u32(rdram, 0x800C8990u, buffer);
        // Marks the surface word of 100 entries, more than any row keeps, so that an entry filled
        // in past the count shows up.
        for (std::uint32_t k = 0; k < 100; ++k) quarn::store_u32(rdram, at + 108 * k + 0x5C, untouched);
        // A limit of -1 is stored as 0xFFFFFFFF and must be read as signed, or it would look like
        // ample room.
        quarn::store_u32(rdram, limit_word, static_cast<std::uint32_t>(c.limit));
        const std::size_t before = pair.call_count();
        const std::uint32_t n = call(func_800C3580, {.a0 = at, .a1 = node, .a2 = start, .a3 = end}).v0_u32();
        EXPECT_EQ(n, c.want);
        EXPECT_EQ(word(count_word), c.want);
        EXPECT_EQ(pair.call_count() - before, c.pair_tests) << "no pair test runs once the result is full";
        for (std::uint32_t k = 0; k < 100; ++k) {
            // After four tests 80 entries are written and 75 kept: entries 0 to 74 have flags
            // recoded from 1 to 2, while 75 to 79 still hold the raw 1 and the surface marker.
            const bool kept = k < c.want;
            EXPECT_EQ(word(at + 108 * k + 0x5C), kept ? 0xD0u : untouched) << "entry " << k;
            if (k < 20 * c.pair_tests) {
                EXPECT_EQ(word(at + 108 * k + 0x28), kept ? 2u : 1u) << "entry " << k;
            }
        }
        EXPECT_EQ(word(limit_word), static_cast<std::uint32_t>(c.limit)) << "the word is motion's to set";
    }
}

// Two separate early exits: first a null state record pointer, then a valid record for which the
// state query answers 0. Neither may reach a pair test.
TEST_F(Contacts, ActorWithoutStateRecordCollectsNothing) {
    quarn::store_u32(rdram, actor_data + 0x14, 0);
    EXPECT_EQ(collect(), 0u);
    state_word.returns(0);
    quarn::store_u32(rdram, actor_data + 0x14, state);
    EXPECT_EQ(collect(), 0u);
    EXPECT_EQ(pair.call_count(), 0u);
}

} // namespace
