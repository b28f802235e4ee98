// The contact bands at their bounds and with NaN, the support-following and wall-attached filters,
// and the classification of contacts into the step's summary with the report to a touched actor.

#include "game_functions.h"
#include "harness/fakes.h"
#include "dynamics_test.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace quarniled::globals;

namespace {

using dynamics_test::Vec;

constexpr std::uint32_t record = 0x80430000u, contacts = 0x80431000u, normal = 0x80432000u, along = 0x80432010u;
// The elements sit 0x10 apart because element() places an element's surface record at surfaces
// plus the low byte of its address; two elements sharing that byte would share flags.
constexpr std::uint32_t ground = 0x80433000u, wall = 0x80433010u, soft = 0x80433020u, event = 0x80433030u,
                        plain = 0x80433040u, bare = 0x80433050u; // collision elements
constexpr std::uint32_t surfaces = 0x80434000u;
constexpr std::uint32_t mover_node = 0x80435000u, actor_node = 0x80435100u, child_node = 0x80435200u,
                        actor_data = 0x80435300u, touched_dyn = 0x80436000u, touched_ext = 0x80437000u;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Positional order matters in the tests' brace lists: the touched element comes before the mover's
// own. The default element address is that of plain, whose surface flags are zero. The default
// kind is nonzero because slots() reads kind 0 as an empty slot.
struct Contact {
    float t;
    Vec n;
    std::uint32_t touched = 0x80433040u, own = 0x80433040u, flags = 0, kind = 1;
};

class Contacts : public dynamics_test::MotionTest {
protected:
    Contacts() {
        element(ground, 0x0020);
        element(wall, 0x0040);
        element(soft, 0x4000);
        element(event, 0x8008);
        element(plain, 0x0000);
        // bare gets all ones where the other elements hold a surface address, so code under test
        // has to check for that value before reading flags through it.
        quarn::store_u32(rdram, bare + 0x0C, 0xFFFFFFFFu);
        limit(0.5f);
        quarn::store_u32(rdram, record + 0x0C, 0x7);
    }
    void element(std::uint32_t e, std::uint16_t flags) {
        const std::uint32_t surface = surfaces + (e & 0xFF);
        quarn::store_u32(rdram, e + 0x0C, surface);
        quarn::store_u16(rdram, surface + 2, flags);
    }
    void limit(float h) { quarn::store_f32(rdram, record + 0x18, h); }
    std::uint32_t entry(std::uint32_t i) const { return contacts + 108 * i; }
    // Writes the list as 108-byte entries. Eight entries are cleared first, so a list may hold at
    // most eight and nothing from an earlier, longer list survives. The point's x is set to the
    // entry's index, which lets slots() tell which contact was copied.
    void lay(const std::vector<Contact>& list) {
        quarn::fill_rdram(rdram, contacts, 0, 108 * 8);
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            const Contact& c = list[i];
            const std::uint32_t e = entry(i);
            quarn::store_f32(rdram, e, c.t);
            put(e + 4, c.n);
            put(e + 0x10, {static_cast<float>(i), 1, 2});
            quarn::store_u32(rdram, e + 0x1C, c.own);
            quarn::store_u32(rdram, e + 0x20, c.touched);
            quarn::store_u32(rdram, e + 0x28, c.flags);
            quarn::store_u32(rdram, e + 0x30, c.kind);
        }
    }
    std::vector<std::uint32_t> kinds(std::uint32_t n) const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(word(entry(i) + 0x30));
        return out;
    }
    // func_80080138 takes a whole contact entry and finds the normal at +4, while the other two
    // band tests take the address of the normal itself, so the vector is written to both places.
    std::uint32_t band(GameFunction f, const Vec& n) {
        put(normal, n);
        put(contacts + 4, n);
        return call(f, {.a0 = record, .a1 = f == func_80080138 ? contacts : normal}).v0_u32();
    }
    // The limit index is the fifth argument and travels on the stack; the cast keeps the bit
    // pattern, so -1 arrives as 0xFFFFFFFF. lay() runs first and wipes any field a test had set in
    // the entries by hand.
    void classify(const std::vector<Contact>& list, std::int32_t limit_index) {
        lay(list);
        call(func_8007C748, {.a0 = record,
                             .a1 = mover_node,
                             .a2 = static_cast<std::uint32_t>(list.size()),
                             .a3 = contacts,
                             .stack = {static_cast<std::uint32_t>(limit_index)}});
    }
    // The point x of each slot shows which contact it holds (-1 for an empty slot).
    std::vector<int> slots() const {
        std::vector<int> out;
        for (std::uint32_t s = 0; s < 6; ++s) {
            // The summary is one word of bits followed by six slots laid out like contact entries:
            // 4 + 6 * 108 = 652 bytes, the size clear_summary() wipes.
            const std::uint32_t at = step_summary + 4 + 108 * s;
            out.push_back(word(at + 0x30) == 0 ? -1 : static_cast<int>(quarn::load_f32(rdram, at + 0x10)));
        }
        return out;
    }
    void clear_summary() { quarn::fill_rdram(rdram, step_summary, 0, 652); }

    // Stands in for the lookup from an actor's node to its dynamics record. It answers for
    // actor_node alone and gives 0 otherwise, so a contact on child_node yields a record only if
    // the caller has first climbed to the actor.
    harness::FakeFunction dynamics_of_{0x80032F6Cu, [](std::uint8_t*, CpuContext* c) {
                                           quarn::set_gpr_u32(
                                               c, reg::v0, quarn::gpr_u32(c, reg::a0) == 0x80435100u ? 0x80436000u : 0);
                                       }};
};

struct BandCase {
    const char* what;
    float h;
    Vec n;
    std::uint32_t up, steep, down;
};

TEST_F(Contacts, BandsAtTheirBounds) {
    // With h = 0.5 the bands are up for z >= 0.5, steep for -0.5 < z < 0.5 and down for z < -0.5,
    // which leaves z = -0.5 unclaimed. In the NaN case z is 1 and would pass as up by itself; the
    // NaN in x has to spoil the result.
    const BandCase cases[] = {
        {"z = h is up", 0.5f, {0, 0, 0.5f}, 1, 0, 0},          {"z = -h is in no band", 0.5f, {0, 0, -0.5f}, 0, 0, 0},
        {"zero is steep", 0.5f, {0, 0, 0}, 0, 1, 0},           {"below -h is down", 0.5f, {0, 0, -0.6f}, 0, 0, 1},
        {"h = 0: nothing is steep", 0.0f, {1, 0, 0}, 1, 0, 0}, {"NaN fails every test", 0.5f, {nan, 0, 1}, 0, 0, 0},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.what);
        limit(c.h);
        EXPECT_EQ(band(func_800800DC, c.n), c.up);
        EXPECT_EQ(band(func_80080050, c.n), c.steep);
        EXPECT_EQ(band(func_80080138, c.n), c.down);
    }
}

TEST_F(Contacts, TheSupportFollowingFilter) {
    put(along, {1, 0, 0});
    // The first entry points fully along the move and is still kept, so the test along the move
    // that discards the 0.7 entry is not applied to ground.
    lay({
        {0.1f, {1, 0, 0}, ground},     // ground, horizontal: kept
        {0.1f, {0, 0, 1e-6f}, ground}, // ground, facing up at all: discarded
        {0.1f, {0, 0, -1}},            // down-facing: discarded
        {0.1f, {0, 1, 0}},             // steep, across the move: kept
        {0.1f, {0.7f, 0.7f, 0}},       // steep, along the move: discarded
        {0.1f, {0, 0, 1}},             // up-facing: kept
        {0.1f, {0, 0, 1}, bare},       // no surface record: as any other
        {0.1f, {0, 0, -1}, plain, plain, 0, 99},
    });
    call(func_80081A40, {.a0 = 8, .a1 = contacts, .a2 = record, .a3 = along});
    // Kind 99 marks a discarded contact; entries stay in place and the count is unchanged. The
    // last entry was laid with 99 already and keeps it.
    EXPECT_EQ(kinds(8), (std::vector<std::uint32_t>{1, 99, 99, 1, 99, 1, 1, 99}));
    call(func_80081A40, {.a0 = 0xFFFFFFFFu, .a1 = contacts, .a2 = record, .a3 = along});
    EXPECT_EQ(kinds(8), (std::vector<std::uint32_t>{1, 99, 99, 1, 99, 1, 1, 99})) << "a negative count does nothing";
}

TEST_F(Contacts, TheWallAttachedFilter) {
    // The record's current transform at +0xD0: its second rotation row is +y.
    put(record + 0xD0 + 0x1C, {0, 1, 0});
    put(along, {1, 0, 0});
    // Here c is the normal's dot product with the +y row, so {0, -0.71, 0.704} gives -0.71. That
    // fails the wall bound of -0.707 but would pass the -0.95 bound used for other elements. The
    // last two entries have c = 0, leaving the lateral part to decide.
    lay({
        {0.1f, {0, -0.7f, 0.714f}, wall},  // wall, c = -0.7: kept
        {0.1f, {0, -0.71f, 0.704f}, wall}, // wall, below -0.707: discarded
        {0.1f, {0, -0.95f, 0}},            // c = -0.95 exactly: kept
        {0.1f, {0, -0.96f, 0}},            // below -0.95: discarded
        {0.1f, {0.001f, 0, 1}},            // lateral 0.001 exactly: kept
        {0.1f, {0.0011f, 0, 1}},           // lateral above 0.001: discarded
    });
    call(func_80081BC4, {.a0 = 6, .a1 = contacts, .a2 = record, .a3 = along});
    EXPECT_EQ(kinds(6), (std::vector<std::uint32_t>{1, 99, 1, 99, 1, 99}));
}

TEST_F(Contacts, ClassificationFillsTheSlotsAndRaisesTheBits) {
    clear_summary();
    classify({{0.2f, {0, 0, 1}}, {0.3f, {1, 0, 0}}, {0.4f, {0, 0, -1}}, {0.5f, {0, 0, 0.5f}}, {0.6f, {0, 0, -0.5f}}},
             10);
    // Slot 0 takes the first contact, slots 1, 2 and 5 the up, steep and down ones. Contacts 3 and
    // 4 find their slots filled and do not replace what is there.
    EXPECT_EQ(slots(), (std::vector<int>{0, 0, 1, -1, -1, 2})) << "z = h goes to the steep slot, z = -h down";
    EXPECT_EQ(word(step_summary), 0x1u | 0x4u | 0x10u);
    EXPECT_EQ(get(record + 0x1C0), (Vec{0, 0, 1}));
    EXPECT_EQ(get(record + 0x1CC), (Vec{1, 0, 0}));

    clear_summary();
    // Kinds 7 and 8 are the weak ones. Contact 0 takes the up slot, contact 1 does not displace
    // it, contact 2 does, and contact 3 comes too late.
    classify({{0.2f, {0, 0, 1}, plain, plain, 0, 7},
              {0.3f, {0, 0, 1}, plain, plain, 0, 8},
              {0.4f, {0, 0, 1}},
              {0.5f, {0, 0, 1}}},
             10);
    EXPECT_EQ(slots()[1], 2) << "weak, weak, then the first not weak replaces";

    clear_summary();
    // Both elements must be soft for the special slot 4: contact 0 qualifies, while contact 2 has
    // a plain own element and is banded as up.
    classify({{0.2f, {0, 0, 1}, soft, soft}, {0.3f, {0, 0, 1}, event}, {0.4f, {0, 0, 1}, soft, plain}}, 10);
    EXPECT_EQ(slots(), (std::vector<int>{0, 2, -1, -1, 0, -1})) << "special, then event, skip the bands";
    EXPECT_EQ(word(step_summary), 0x40u | 0x1u);
}

TEST_F(Contacts, TheIndexLimitStopsAtTheFirstUntiedContact) {
    clear_summary();
    classify({{0.5f, {0, 0, 1}}}, -1);
    EXPECT_EQ(word(step_summary), 0u) << "L = -1: nothing classified";
    // The limit is index 0 at time 0.5. Contact 1 ties with that time and is still classified;
    // contact 2 at 0.6 ends the scan, so the down slot stays empty.
    classify({{0.5f, {0, 0, 1}}, {0.5f, {1, 0, 0}}, {0.6f, {0, 0, -1}}, {0.5f, {0, 1, 0}}}, 0);
    EXPECT_EQ(slots(), (std::vector<int>{0, 0, 1, -1, -1, -1}));
    // With 0x7 in this word the up normal is stored at +0x1C0; with 0x1 the marker {9, 9, 9} must
    // survive.
    quarn::store_u32(rdram, record + 0x0C, 0x1);
    put(record + 0x1C0, {9, 9, 9});
    classify({{0.5f, {0, 0, 1}}}, 5);
    EXPECT_EQ(get(record + 0x1C0), (Vec{9, 9, 9})) << "the small kind keeps no normals";
}

TEST_F(Contacts, AnActorContactIsReportedFromTheTouchedActorsSide) {
    quarn::store_u32(rdram, actor_node, 2);
    quarn::store_u32(rdram, child_node, 5);
    quarn::store_u32(rdram, child_node + 0x1C, actor_node);
    quarn::store_u32(rdram, touched_dyn + 0x0C, 0x4007);
    quarn::store_u32(rdram, touched_dyn + 0x150, touched_ext);
    // The 0x11 fill makes untouched bytes recognisable and shows that bit 0x80 is ORed into the
    // word at +0x04 rather than stored over it.
    quarn::fill_rdram(rdram, touched_ext, 0x11, 364);
    clear_summary();
    lay({{0.25f, {0, 0.6f, -0.8f}, ground, plain, 9}});
    // Set after lay(), which clears the entry; this is why the test calls the function directly
    // instead of through classify().
    quarn::store_u32(rdram, contacts + 0x24, child_node);
    call(func_8007C748, {.a0 = record, .a1 = mover_node, .a2 = 1, .a3 = contacts, .stack = {5}});
    EXPECT_EQ(slots()[0], 0);
    EXPECT_EQ(slots()[3], 0);
    EXPECT_EQ(word(step_summary) & 0x10000u, 0x10000u);
    EXPECT_EQ(word(touched_ext + 0x04), 0x11111111u | 0x80u);
    // The report at +0x80 has the layout of a contact entry seen from the other side: time 0
    // instead of 0.25, normal negated, the two elements swapped and the mover as the node.
    EXPECT_EQ(word(touched_ext + 0x80), 0u);
    // Float comparison treats -0.0 and 0.0 as equal, so the raw word is checked as well.
    EXPECT_EQ(get(touched_ext + 0x84), (Vec{-0.0f, -0.6f, 0.8f}));
    EXPECT_EQ(word(touched_ext + 0x84), 0x80000000u) << "the sign bit of 0.0 flipped";
    EXPECT_EQ(get(touched_ext + 0x90), (Vec{0, 1, 2}));
    EXPECT_EQ(word(touched_ext + 0x9C), ground);
    EXPECT_EQ(word(touched_ext + 0xA0), plain);
    EXPECT_EQ(word(touched_ext + 0xA4), mover_node);

    // Without an extension the mover still raises its bit; nothing reaches the touched actor.
    quarn::store_u32(rdram, touched_dyn + 0x0C, 0x0007);
    quarn::fill_rdram(rdram, touched_ext, 0x11, 364);
    clear_summary();
    call(func_8007C748, {.a0 = record, .a1 = mover_node, .a2 = 1, .a3 = contacts, .stack = {5}});
    EXPECT_EQ(word(step_summary) & 0x10000u, 0x10000u);
    EXPECT_EQ(word(touched_ext + 0x04), 0x11111111u);
    EXPECT_EQ(call(func_800824F0, {.a0 = 0x80435400u}).v0_u32(), 0u) << "no actor above";
}

} // namespace
