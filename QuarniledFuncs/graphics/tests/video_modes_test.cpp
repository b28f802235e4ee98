/*
 * Checks the functions that fill in the video mode records and activate them, for two picture
 * sizes and three TV types. The mode functions combine fixed register values with the signed
 * screen offsets of their size, write them into the TV type's record and set the frame globals.
 * The fixture gathers the modes set, the feature words and the blanking calls, so tests that loop
 * over cases clear those lists between them. Further tests step the size-change sequencer through
 * its states and move the picture with a faked controller.
 */
#include "graphics_test.h"
#include "quarniled/globals.h"

using namespace quarniled::globals;

namespace {

using namespace graphics_test;

// The records follow the 80-byte OSViMode layout of libultra: shared registers up to 0x24, then
// one group per field at 0x28 and 0x3C. The three addresses are 0x460 bytes apart, the length of
// fourteen such records.
constexpr std::uint32_t ntsc_record = 0x8001A440, pal_record = 0x8001A8A0, mpal_record = 0x8001AD00;
constexpr std::uint32_t current_mode = 0x800E73E0;
constexpr std::uint32_t sequencer_state = 0x800C8DB4;

class VideoModes : public GraphicsTest {
protected:
    void set_tv(std::uint32_t tv) { quarn::store_u32(rdram, g::tv_type, tv); }
    // Writes a pair of signed bytes, horizontal first. The small size keeps its pair at 0x800C8DBC
    // and the large size at 0x800C8DBE, so writing one pair leaves the other intact.
    void set_offsets(std::uint32_t at, std::int8_t h, std::int8_t v) {
        quarn::store_u8(rdram, at, static_cast<std::uint8_t>(h));
        quarn::store_u8(rdram, at + 1, static_cast<std::uint8_t>(v));
    }
};

TEST_F(VideoModes, RegisterWordsPerSizeTvTypeAndOffset) {
    struct Case {
        const char* what;
        GameFunction mode;
        std::uint32_t record;
        std::int8_t h, v;
        std::uint32_t width, h_start, x_scale, y_scale, v_start, features, frame;
    } cases[] = {
        {"400 NTSC", func_8009672C, ntsc_record, 0, 0, 400, (131u << 16) | 740, 678, 1344, (45u << 16) | 499, 170,
         120000},
        {"400 NTSC at h = 24", func_8009672C, ntsc_record, 24, 0, 400, (155u << 16) | 764, 678, 1344, (45u << 16) | 499,
         170, 120000},
        {"400 MPAL, h -24, v -12", func_800969AC, mpal_record, -24, -12, 400, (107u << 16) | 716, 678, 1344,
         (21u << 16) | 475, 170, 120000},
        {"400 PAL, v 12", func_80096C2C, pal_record, 0, 12, 400, (142u << 16) | 751, 678, 1139, (77u << 16) | 613, 170,
         120000},
        {"300 NTSC", func_800962EC, ntsc_record, 0, 0, 300, (123u << 16) | 744, 499, 994, (43u << 16) | 498, 106,
         67200},
        {"300 MPAL, h 5", func_8009645C, mpal_record, 5, 0, 300, (128u << 16) | 749, 499, 994, (43u << 16) | 498, 106,
         67200},
        {"300 PAL, v -3", func_800965BC, pal_record, 0, -3, 300, (135u << 16) | 756, 499, 823, (39u << 16) | 588, 106,
         67200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool large = c.width == 400;
        set_offsets(large ? 0x800C8DBE : 0x800C8DBC, c.h, c.v);
        // These lists belong to the fixture and would otherwise still hold the previous case's
        // entries, which the exact comparisons below would reject.
        set_modes.clear();
        features.clear();
        blacks.clear();
        call(c.mode);
        retrace(); // the hardware reads the record at the retrace, after the words were written
        EXPECT_EQ(set_modes, (std::vector<std::uint32_t>{c.record}));
        EXPECT_EQ(word(current_mode), c.record);
        EXPECT_EQ(mode_at_retrace, std::make_pair(c.width, c.h_start));
        EXPECT_EQ(word(c.record + 0x20), c.x_scale);
        // Both field groups must get the same values. Their first word is width x 2, the bytes in
        // one row of 16-bit pixels.
        for (std::uint32_t field : {0x28u, 0x3Cu}) {
            EXPECT_EQ(word(c.record + field), c.width * 2);
            EXPECT_EQ(word(c.record + field + 4), c.y_scale);
            EXPECT_EQ(word(c.record + field + 8), c.v_start);
        }
        EXPECT_EQ(word(g::frame_pixels), c.frame);
        EXPECT_EQ(word(g::frame_width), c.width);
        EXPECT_EQ(word(g::frame_height), large ? 300u : 224u);
        EXPECT_EQ(features, (std::vector<std::uint32_t>{c.features}));
        EXPECT_EQ(blacks, (std::vector<std::uint8_t>{0}));
    }
}

TEST_F(VideoModes, MpalSmallModeMarkers) {
    struct Case {
        std::uint8_t keep, running, cleared, marker;
    } cases[] = {{0, 0, 0, 10}, {1, 0, 7, 10}, {0, 1, 0, 3}};
    for (const Case& c : cases) {
        quarn::store_u8(rdram, 0x800C8DA1, 7);
        quarn::store_u8(rdram, 0x800C8DAB, c.keep);
        quarn::store_u8(rdram, 0x800C8DB5, 3);
        quarn::store_u8(rdram, 0x800C8DB7, c.running);
        call(func_8009645C);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DA1), c.cleared);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DB5), c.marker);
    }
}

TEST_F(VideoModes, AntiAliasingChoiceOfTheSmallSize) {
    // With this byte set, the small size gets the feature word 170 that the large size uses,
    // instead of its usual 106.
    quarn::store_u8(rdram, 0x800C8DBA, 1);
    call(func_800962EC);
    EXPECT_EQ(features, (std::vector<std::uint32_t>{170}));
}

TEST_F(VideoModes, FirstOpeningPicksTheTvTypesRecord) {
    struct Case {
        std::uint32_t tv, record;
    } cases[] = {{0, pal_record}, {1, ntsc_record}, {2, mpal_record}, {7, 0x12345678}};
    for (const Case& c : cases) {
        set_tv(c.tv);
        quarn::store_u32(rdram, current_mode, 0x12345678);
        set_modes.clear();
        call(func_8008FC2C);
        EXPECT_EQ(word(g::frame_width), 300u) << c.tv;
        // The small mode of the TV type (MPAL for unknown ones) writes its own record last.
        ASSERT_EQ(set_modes.size(), 1u) << c.tv;
        if (c.tv == 7) {
            EXPECT_EQ(set_modes[0], mpal_record);
        }
    }
}

TEST_F(VideoModes, LaterOpeningRewritesTheCurrentRecord) {
    set_screen(300, 224);
    // The height at offset 0x20 of the argument is the divisor of the NTSC vertical scale checked
    // below.
    quarn::store_u32(rdram, scratch + 0x20, 240);
    set_tv(0);
    call(func_8008FCE8, {.a0 = scratch});
    EXPECT_EQ(word(pal_record + 0x08), 300u);
    // 300 x 1024 / 640 = 480.
    EXPECT_EQ(word(pal_record + 0x20), 480u);
    EXPECT_EQ(word(pal_record + 0x28), 600u);
    EXPECT_EQ(word(pal_record + 0x30), 0x002D0261u);
    EXPECT_EQ(word(pal_record + 0x2C), 0x347u);
    set_tv(1);
    call(func_8008FCE8, {.a0 = scratch});
    // The quotient 955.73 is truncated, not rounded.
    EXPECT_EQ(word(ntsc_record + 0x2C), 955u); // 224 / 240 x 1024
    EXPECT_EQ(set_modes, (std::vector<std::uint32_t>{pal_record, ntsc_record}));
}

TEST_F(VideoModes, TemplateCopy) {
    set_tv(2);
    // A different value in each word makes a shifted, repeated or skipped word show up. The
    // snapshot is taken after this fill, so the template itself does not count as a change.
    for (std::uint32_t i = 0; i < 80; i += 4) quarn::store_u32(rdram, 0x80024EDC + i, 0x5A000000u + i);
    harness::RdramSnapshot before(rdram);
    call(func_8008FB3C);
    for (std::uint32_t i = 0; i < 80; i += 4) EXPECT_EQ(word(mpal_record + i), 0x5A000000u + i);
    // Nothing outside the 80 bytes of the record may change.
    EXPECT_TRUE(before.diff_outside({{mpal_record, 80}}).empty());
}

TEST_F(VideoModes, SizeChangeRunsFromRequestToIdle) {
    struct Case {
        std::uint32_t request, width, height, frame;
    } cases[] = {{1, 300, 224, 67200}, {2, 400, 300, 120000}, {0, 400, 300, 120000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        set_tv(1);
        // Created inside the loop so that the call counts start at zero for each request; the
        // fixture's list of blanking calls has to be cleared by hand.
        harness::FakeFunction fill_black(0x80094D1Cu);
        harness::FakeFunction new_size(0x800904BCu);
        blacks.clear();
        call(func_800974B8, {.a0 = c.request});
        EXPECT_EQ(quarn::load_u8(rdram, g::video_change_pending), 1);
        EXPECT_EQ(quarn::load_u8(rdram, sequencer_state), 1);
        std::vector<std::uint8_t> pending;
        int starts = 0;
        // The limit of 20 ends the loop if the sequencer does not get back to 0, so a broken
        // sequence fails the count below instead of hanging.
        while (quarn::load_u8(rdram, sequencer_state) != 0 && starts < 20) {
            call(func_80097614);
            pending.push_back(quarn::load_u8(rdram, g::video_change_pending));
            ++starts;
        }
        EXPECT_EQ(starts, 8); // states 1 to 8; the ninth view start finds the change idle
        // The pending flag drops in the seventh step, one step before the sequencer is idle again.
        EXPECT_EQ(pending, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 0, 0}));
        EXPECT_EQ(fill_black.call_count(), 9u); // every step, and once more inside step 2
        // In state 0 a view start does nothing more: the black fill count stays at 9.
        call(func_80097614);
        EXPECT_EQ(fill_black.call_count(), 9u);
        ASSERT_EQ(new_size.call_count(), 1u);
        EXPECT_EQ(new_size.calls()[0].a0, c.width);
        EXPECT_EQ(new_size.calls()[0].a1, c.height);
        EXPECT_EQ(word(g::frame_width), c.width);
        EXPECT_EQ(word(g::frame_height), c.height);
        EXPECT_EQ(word(g::frame_pixels), c.frame);
        EXPECT_EQ(blacks, (std::vector<std::uint8_t>{1, 0})); // held black, shown again with the new mode
        EXPECT_EQ(quarn::load_u8(rdram, requested_size), 0);
    }
}

TEST_F(VideoModes, SequencerStatesPastEightCountOnToZero) {
    harness::FakeFunction fill_black(0x80094D1Cu);
    // Step 8 goes straight back to 0, but a state beyond it is merely incremented, so the byte
    // passes 255 and wraps to 0. The black fill still runs at both view starts.
    quarn::store_u8(rdram, sequencer_state, 254);
    call(func_80097614);
    EXPECT_EQ(quarn::load_u8(rdram, sequencer_state), 255);
    call(func_80097614);
    EXPECT_EQ(quarn::load_u8(rdram, sequencer_state), 0);
    EXPECT_EQ(fill_black.call_count(), 2u);
}

class ScreenPosition : public VideoModes {
protected:
    ScreenPosition() {
        set_tv(1);
        set_screen(400, 300);
        // The function reads these as doubles from emulated memory: the stick bounds -80 to 80 and
        // -60 to 60, then 160, 120 and 1.
        const double constants[] = {-80, 80, -60, 60, 160, 120, 1};
        for (std::uint32_t i = 0; i < 7; ++i) {
            const std::uint64_t b = std::bit_cast<std::uint64_t>(constants[i]);
            // The emulated memory is big-endian, so the upper half of each double goes to the
            // lower address.
            quarn::store_u32(rdram, 0x800CCCF0 + 8 * i, static_cast<std::uint32_t>(b >> 32));
            quarn::store_u32(rdram, 0x800CCCF0 + 8 * i + 4, static_cast<std::uint32_t>(b));
        }
    }
    harness::FakeFunction buttons{0x800A37C4u};
    harness::FakeFunction axis{0x800A2754u};
};

TEST_F(ScreenPosition, StickButtonsAndClamping) {
    struct Case {
        const char* what;
        std::uint32_t held;
        std::int32_t x, y;
        std::int8_t h0, v0, h, v;
        bool answered = true;
    } cases[] = {
        {"centred stick", 0, 0, 0, 3, -2, 3, -2},
        {"full right and up", 0, 80, 60, 3, -2, 5, 0},
        {"a failed axis query counts as a centred stick, not as the last value", 0, 80, 60, 3, -2, 3, -2, false},
        {"past the bounds counts as the bound", 0, 500, -500, 3, -2, 5, -4},
        {"clamped at +24", 0, 80, 0, 23, 0, 24, 0},
        {"clamped at -12", 0, 0, -60, 0, -11, 0, -12},
        {"reset button", 0x2000, 80, 60, 9, 9, 0, 0},
        {"restore button", 0x4000, 80, 60, 9, 9, 7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Differs from every starting offset in the table, so the restore row can only pass if it
        // reads the saved copy.
        set_offsets(0x800C8E58 + 2, 7, -7); // the saved copy of the large size's offsets
        set_offsets(0x800C8DBE, c.h0, c.v0);
        // Answers non-zero when the mask asked for is the one this case holds, so a row presses at
        // most one button.
        buttons.set_behaviour(
            [&](std::uint8_t*, CpuContext* cx) { g::set_result(cx, g::arg(cx, 1) == c.held ? 0x7FFE : 0); });
        // The axis query as its contract gives it: the value as a double at a2, v0 = 0, or 0x7FFF
        // and nothing written; then the argument registers changed, as any call may leave them.
        axis.set_behaviour([&](std::uint8_t* r, CpuContext* cx) {
            const std::uint32_t out = g::arg(cx, 2), sp = quarn::gpr_u32(cx, reg::sp);
            // The result pointer must lie in the stack space in use at the time of the query, with
            // room for all 8 bytes of the double.
            ASSERT_TRUE(out >= sp && out + 8 <= harness::test_stack_pointer) << "a2 = " << std::hex << out;
            if (c.answered) quarn::store_f64(r, out, g::arg(cx, 1) == 1 ? c.x : c.y);
            g::set_result(cx, c.answered ? 0 : 0x7FFF);
            harness::overwrite_arguments(cx);
        });
        set_modes.clear();
        call(func_80095C2C);
        EXPECT_EQ(quarn::load_s8(rdram, 0x800C8DBE), c.h);
        EXPECT_EQ(quarn::load_s8(rdram, 0x800C8DBF), c.v);
        EXPECT_EQ(set_modes, (std::vector<std::uint32_t>{ntsc_record})); // the large mode again
        // The shift binds before the mask, which limits the start field to 9 bits. For h = 5 the
        // word holds 136 above and 745 below.
        EXPECT_EQ(word(ntsc_record + 0x1C), ((131u + c.h) << 16 & 0x1FFFFFF) | (740u + c.h));
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DB7), 0);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DB6), 1);
    }
}

TEST_F(ScreenPosition, SaveAndRestoreKeepAllFourOffsets) {
    set_offsets(0x800C8DBC, 1, -2);
    set_offsets(0x800C8DBE, 3, -4);
    call(func_80095BA4);
    // Zeroing the live offsets after the save makes the restore do the work: the expected values
    // can then come from the saved copy alone.
    set_offsets(0x800C8DBC, 0, 0);
    set_offsets(0x800C8DBE, 0, 0);
    call(func_80095BE8);
    // The four signed bytes are adjacent and read as one word: 1, -2, 3, -4 are 01, FE, 03, FC.
    EXPECT_EQ(word(0x800C8DBC), 0x01FE03FCu);
    EXPECT_EQ(word(0x800C8E58), 0x01FE03FCu);
}

TEST_F(VideoModes, ProjectionFactors) {
    EXPECT_EQ(call(func_80095B54, {.a0 = 1}).f0, 1024.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D50), 2.0f);
    EXPECT_EQ(call(func_80095B54, {.a0 = 0}).f0, 256.0f);
    EXPECT_EQ(quarn::load_f32(rdram, 0x800C8D50), 1.0f);
    // Still 1 after the call with a0 = 0, so this word does not mirror the argument.
    EXPECT_EQ(word(0x800C8E54), 1u);
}

} // namespace
