/*
 * Tests the markers of a clip from their binding to their effect. Binding replaces each marker's
 * selector index with the address of its record and moves the start markers to the front. Starting
 * a clip then sets one countdown byte per marker and a cursor, and each walk moves the cursor in
 * the playing direction and runs the markers it passes. In the walking tests the function that
 * runs a marker is a fake that records calls, while the tests of the marker kinds call its real
 * body.
 */
#include "clip_test.h"

#include <bit>

namespace {

using namespace clip_test;

// One marker together with its record. Frame and parameter go into the marker, the other fields
// into the record. A countdown of 0xFF makes it a start marker, and reload is the countdown it
// gets after it has run.
struct MarkerSpec {
    std::uint16_t frame;
    std::uint8_t countdown, reload = 0;
    std::uint8_t kind = 1;
    std::uint32_t value = 0;
    std::uint16_t parameter = 0;
};

class ClipMarkers : public ClipTest {
protected:
    static constexpr std::uint32_t s10_base = 0x80500000u, variant_table = 0x80510000u, header = 0x80520000u;
    static constexpr std::uint32_t selector = 0x80530000u, selector_table = 0x80530100u, records = 0x80531000u;
    // A marker takes 12 bytes, so the list starts 24 bytes into the S10 data.
    static constexpr std::uint32_t list = s10_base + 12 * 2; // the header's S10 start is 2
    static constexpr std::uint16_t resource_id = 5, variant = 7;

    ClipMarkers() {
        clip = make_clip(0, {.frames = 20, .rate = 20});
        play(clip, 0, 20);
        quarn::store_u32(rdram, s + 0x10, selector);
        quarn::store_u16(rdram, data_of(clip) + 0x18, resource_id);
        quarn::store_u32(rdram, 0x800E3DF8u, s10_base);
        quarn::store_u32(rdram, 0x800E3E00u, variant_table);
        quarn::store_u16(rdram, variant_table + 2 * resource_id, variant);
        quarn::store_u16(rdram, header + 0x30, 2);
        quarn::store_u32(rdram, selector, selector_table);
    }

    // Stores the markers (unbound, selector index i for marker i) and their records.
    void markers(const std::vector<MarkerSpec>& specs) {
        quarn::store_u8(rdram, data_of(clip) + 0x1A, static_cast<std::uint8_t>(specs.size()));
        for (std::uint32_t i = 0; i < specs.size(); ++i) {
            const MarkerSpec& m = specs[i];
            const std::uint32_t r = records + 16 * i;
            quarn::store_u32(rdram, r, m.value);
            quarn::store_u8(rdram, r + 4, m.kind);
            quarn::store_u8(rdram, r + 6, m.countdown);
            quarn::store_u8(rdram, r + 7, m.reload);
            quarn::store_u32(rdram, selector_table + 16 * i + 4, r);
            const std::uint32_t at = list + 12 * i;
            // A zero first word means that the marker is not bound yet, and the index at +4 then
            // picks its entry in the selector table. Binding puts the record's address into this
            // word.
            quarn::store_u32(rdram, at, 0);
            quarn::store_u16(rdram, at + 4, static_cast<std::uint16_t>(i));
            quarn::store_u16(rdram, at + 6, m.frame);
            quarn::store_u16(rdram, at + 8, m.parameter);
        }
    }
    // The record index (the stored order) of each marker in the list, in list order.
    std::vector<std::uint32_t> order(std::uint32_t count) const {
        std::vector<std::uint32_t> out;
        // Records lie 16 bytes apart in the order they were given, so the distance from the first
        // one gives back the marker's original number even after the list was reordered.
        for (std::uint32_t i = 0; i < count; ++i) out.push_back((word(list + 12 * i) - records) / 16);
        return out;
    }
    std::uint32_t cursor() const { return byte(s + 0x77); }
    // Binds nothing by itself in the test's eyes: what counts afterwards are the countdown bytes
    // behind s + 0x78 and the cursor at s + 0x77.
    void start_markers(std::uint16_t frame = 0) { call(func_80039F80, {.a0 = node, .a1 = frame}); }
    void walk_at(std::uint16_t frame) {
        quarn::store_u16(rdram, s + 0x74, frame);
        call(func_8003A3A4, {.a0 = node});
    }
    // The markers run so far, by record index.
    std::vector<std::uint32_t> ran() const {
        std::vector<std::uint32_t> out;
        // The recorded argument is the address of a marker in the list, and its record is read
        // when ran() is called. The list must not be reordered between the walk and this call.
        for (const auto& c : run.calls()) out.push_back((word(u32(c.a0)) - records) / 16);
        return out;
    }

    FakeFunction lookup{0x8003B078u, [](std::uint8_t*, CpuContext* ctx) {
                            EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), std::uint32_t{variant});
                            quarn::set_gpr_u32(ctx, reg::v0, header);
                        }};
    std::uint32_t clip = 0;
    // Keeps the walks apart from what a marker does. MarkerKinds gets past it by calling
    // func_8003A770_body directly.
    FakeFunction run{0x8003A770u};
};

TEST_F(ClipMarkers, BindingPutsTheStartMarkersFirstAtFrameZero) {
    markers({{4, 1}, {9, 0xFF, 0, 1, 0, 3}, {6, 2}, {7, 0xFF}, {8, 0}});
    EXPECT_EQ(call(func_8003BD34, {.a0 = data_of(clip), .a2 = selector}).v0_u32(), list);
    EXPECT_EQ(word(data_of(clip) + 4), list);
    // Markers 1 and 3 have countdown 0xFF and come first, then 0, 2 and 4 follow. Both groups keep
    // their stored order.
    EXPECT_EQ(order(5), (std::vector<std::uint32_t>{1, 3, 0, 2, 4}));
    for (std::uint32_t i = 0; i < 2; ++i) {
        // A start marker loses its own frame and parameter: marker 1 came with frame 9 and
        // parameter 3, and both become 0.
        EXPECT_EQ(half(list + 12 * i + 6), 0u);
        EXPECT_EQ(half(list + 12 * i + 8), 0u);
    }
    EXPECT_EQ(half(list + 12 * 2 + 6), 4u);
    // Bound markers stay where they are on the next call.
    call(func_8003BD34, {.a0 = data_of(clip), .a2 = selector});
    EXPECT_EQ(order(5), (std::vector<std::uint32_t>{1, 3, 0, 2, 4}));
}

TEST_F(ClipMarkers, StartMarkersOnlyKeepTheirOrder) {
    markers({{4, 0xFF}, {9, 0xFF}, {6, 0xFF}});
    call(func_8003BD34, {.a0 = data_of(clip), .a2 = selector});
    EXPECT_EQ(order(3), (std::vector<std::uint32_t>{0, 1, 2}));
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(half(list + 12 * i + 6), 0u);
}

TEST_F(ClipMarkers, ClipsWithoutAResourceOrWithoutMarkers) {
    markers({{4, 1}});
    // A list address from before. Without a resource it is returned as it stands, while a clip
    // with a resource but no markers has it set to 0.
    quarn::store_u32(rdram, data_of(clip) + 4, 0x80540000u);
    quarn::store_u16(rdram, data_of(clip) + 0x18, 0xFFFF);
    EXPECT_EQ(call(func_8003BD34, {.a0 = data_of(clip)}).v0_u32(), 0x80540000u);
    quarn::store_u16(rdram, data_of(clip) + 0x18, resource_id);
    quarn::store_u8(rdram, data_of(clip) + 0x1A, 0);
    EXPECT_EQ(call(func_8003BD34, {.a0 = data_of(clip)}).v0_u32(), 0u);
    EXPECT_EQ(word(data_of(clip) + 4), 0u);
    EXPECT_EQ(lookup.call_count(), 0u);
    // Without markers the clip gets no countdown bytes, and a walk runs nothing.
    start_markers();
    EXPECT_EQ(word(s + 0x78), 0u);
    walk_at(10);
    EXPECT_EQ(run.call_count(), 0u);
}

TEST_F(ClipMarkers, StartingAClipSetsTheCountdownsAndTheCursor) {
    markers({{0, 0}, {2, 1}, {5, 2}, {8, 0xFE}});
    struct Case {
        std::uint16_t frame;
        std::int8_t rate;
        std::uint32_t cursor;
    } cases[] = {{6, 20, 3}, {5, 20, 2}, {0, 20, 0}, {0, -20, 3}, {0, 0, 3}, {30, 20, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " rate " << int{c.rate});
        quarn::store_u8(rdram, clip + 0x1D, static_cast<std::uint8_t>(c.rate));
        start_markers(c.frame);
        EXPECT_EQ(cursor(), c.cursor);
        const std::uint32_t bytes = word(s + 0x78);
        ASSERT_NE(bytes, 0u);
        EXPECT_EQ(heaps.size_of(bytes), 4u);
        // One byte per marker in list order: 0, 1, 2 and 0xFE, read as a big-endian word.
        EXPECT_EQ(word(bytes), 0x000102FEu);
    }
}

TEST_F(ClipMarkers, CountdownsDecideWhichPassesRunAMarker) {
    // Marker 0 lets two passes go by and runs in the third, then reloads 2 and runs again in the
    // sixth. Marker 1 runs at once, and its reload of 0xFF keeps it quiet for the other five
    // passes.
    markers({{2, 2, 2}, {3, 0, 0xFF}});
    start_markers();
    std::vector<std::uint32_t> expect;
    for (int pass = 1; pass <= 6; ++pass) {
        // Puts the cursor back to the start, so that every pass meets both markers.
        quarn::store_u8(rdram, s + 0x77, 0);
        walk_at(5);
        EXPECT_EQ(cursor(), 2u);
        if (pass == 1) expect.push_back(1);
        if (pass % 3 == 0) expect.push_back(0);
    }
    EXPECT_EQ(ran(), expect);
    ASSERT_GT(run.call_count(), 0u);
    EXPECT_EQ(u32(run.calls()[0].a2), node);
}

TEST_F(ClipMarkers, WalksStopAtTheFrameInThePlayingDirection) {
    markers({{2, 0}, {6, 0}, {9, 0}});
    start_markers();
    walk_at(1);
    EXPECT_EQ(run.call_count(), 0u);
    EXPECT_EQ(cursor(), 0u);
    walk_at(6);
    // The marker on the current frame is included: frame 6 runs markers 0 and 1 and leaves the
    // cursor on marker 2, which is due at frame 9.
    EXPECT_EQ(ran(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(cursor(), 2u);
    // Backward from marker 1 at frame 2 runs markers 1 and 0 and ends before the first.
    quarn::store_u8(rdram, clip + 0x1D, static_cast<std::uint8_t>(-20));
    quarn::store_u8(rdram, s + 0x77, 1);
    walk_at(2);
    EXPECT_EQ(ran(), (std::vector<std::uint32_t>{0, 1, 1, 0}));
    // Going backward, 0xFF stands for the place before the first marker, and the next walk has
    // nothing left to run.
    EXPECT_EQ(cursor(), 0xFFu);
    walk_at(0);
    EXPECT_EQ(run.call_count(), 4u) << "nothing before the first";
    // A cursor past the list (damaged data) runs nothing.
    quarn::store_u8(rdram, clip + 0x1D, 20);
    quarn::store_u8(rdram, s + 0x77, 9);
    walk_at(19);
    EXPECT_EQ(run.call_count(), 4u);
}

TEST_F(ClipMarkers, RunningTheRestPutsTheCursorAtTheOtherEnd) {
    markers({{2, 0}, {6, 0}, {9, 0}});
    start_markers();
    quarn::store_u8(rdram, s + 0x77, 1);
    call(func_8003A58C, {.a0 = node});
    // Playing forward from cursor 1 runs markers 1 and 2, and the cursor then returns to 0. With
    // rate 0 it counts as backward: markers 1 and 0 run and the cursor goes to the last one, 2.
    EXPECT_EQ(ran(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(cursor(), 0u);
    quarn::store_u8(rdram, clip + 0x1D, 0);
    quarn::store_u8(rdram, s + 0x77, 1);
    call(func_8003A58C, {.a0 = node});
    EXPECT_EQ(ran(), (std::vector<std::uint32_t>{1, 2, 1, 0}));
    EXPECT_EQ(cursor(), 2u);
    // The cursor already lies before the first marker, so nothing runs, yet it is still moved to
    // 2.
    quarn::store_u8(rdram, s + 0x77, 0xFF);
    call(func_8003A58C, {.a0 = node});
    EXPECT_EQ(run.call_count(), 4u);
    EXPECT_EQ(cursor(), 2u);
}

class MarkerKinds : public ClipMarkers {
protected:
    MarkerKinds() {
        quarn::store_u32(rdram, actor_data + 4, base);
        quarn::store_u32(rdram, base + 0x20, 0x100);
        quarn::store_u32(rdram, s + 0x90, channels);
        // Channel 2 is the one with a node. An event marker that names channel 1 therefore finds
        // no position to send.
        quarn::store_u32(rdram, channels + 20 * 2, part);
        quarn::store_u32(rdram, part + 0x24, part_transform);
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, part_transform + 4 + 4 * i, 1.5f + i);
        quarn::store_u32(rdram, 0x800EFE64u, 0x80560000u);
    }
    // Binding comes first, because the body reads the kind and value from the record, and an
    // unbound marker has no record address.
    void run_marker(const MarkerSpec& m) {
        markers({m});
        call(func_8003BD34, {.a0 = data_of(clip), .a2 = selector});
        call(func_8003A770_body, {.a0 = list, .a1 = 1, .a2 = node});
    }
    static constexpr std::uint32_t base = 0x80570000u, channels = 0x80571000u, part = 0x80572000u,
                                   part_transform = 0x80573000u;
    FakeFunction sound{0x800AD8D0u};
    // Saves the flag word as it is during the rebuild, since the bit set for that moment is gone
    // again when the marker is done.
    FakeFunction rebuild{0x800393CCu, [this](std::uint8_t*, CpuContext*) { flags_in_rebuild = word(base + 0x20); }};
    FakeFunction event{0x8003016Cu};
    std::uint32_t flags_in_rebuild = 0;
};

TEST_F(MarkerKinds, ASoundMarkerStartsItsSound) {
    run_marker({.frame = 0, .countdown = 0, .kind = 0, .value = 0x80580000u});
    ASSERT_EQ(sound.call_count(), 1u);
    const auto& c = sound.calls()[0];
    EXPECT_EQ(u32(c.a0), node);
    EXPECT_EQ(u32(c.a1), 0x80560000u);
    EXPECT_EQ(u32(c.a2), 0x80580000u);
    EXPECT_EQ(u32(c.a3), 0u);
    // The fifth argument is passed on the stack at sp + 0x10, after the space kept for the four
    // register arguments.
    EXPECT_EQ(quarn::load_u32(rdram, static_cast<std::uint32_t>(c.sp) + 0x10), 0u);
}

TEST_F(MarkerKinds, AnEventMarkerRaisesItsBitWithThePartPosition) {
    quarn::store_u32(rdram, s + 0xE4, 0xAB); // a stale word beside the vector
    run_marker({.frame = 0, .countdown = 0, .kind = 3, .value = 13, .parameter = 2});
    ASSERT_EQ(event.call_count(), 1u);
    const auto& c = event.calls()[0];
    EXPECT_EQ(u32(c.a0), s);
    // Value 13 arrives as bit 7, which is 13 - 6. The values 5 and 14, on either side of that
    // range of eight, raise nothing in the test below.
    EXPECT_EQ(u32(c.a1), 7u);
    EXPECT_EQ(u32(c.a2), 1u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(quarn::load_f32(rdram, u32(c.a3) + 4 * i), 1.5f + i);
    // The child matrices were rebuilt with bit 0x02 set for the moment.
    EXPECT_EQ(rebuild.call_count(), 1u);
    // The word 0x100 becomes 0x102 during the rebuild and must be back at 0x100 afterwards, so the
    // bit does not stay set.
    EXPECT_EQ(flags_in_rebuild, 0x102u);
    EXPECT_EQ(word(base + 0x20), 0x100u);
}

TEST_F(MarkerKinds, MarkersThatDoNothing) {
    const MarkerSpec specs[] = {
        {.frame = 0, .countdown = 0, .kind = 3, .value = 5, .parameter = 2},
        {.frame = 0, .countdown = 0, .kind = 3, .value = 14, .parameter = 2},
        {.frame = 0, .countdown = 0, .kind = 3, .value = 6, .parameter = 1}, // no node in that channel
        {.frame = 0, .countdown = 0, .kind = 1},
        {.frame = 0, .countdown = 0, .kind = 2},
        {.frame = 0, .countdown = 0, .kind = 9},
    };
    for (const MarkerSpec& m : specs) run_marker(m);
    EXPECT_EQ(event.call_count(), 0u);
    EXPECT_EQ(sound.call_count(), 0u);
    EXPECT_EQ(rebuild.call_count(), 0u);
}

} // namespace
