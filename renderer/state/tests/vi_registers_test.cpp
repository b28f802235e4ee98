/*
 * Checks what is derived from a set of video-interface registers: framebuffer size, address,
 * scales, aspect and gamma. Most tests start from ntsc320(), change one or two registers and
 * compare the derived value with a hand-calculated one. The closing tests cover a history of past
 * register sets with its refresh rate estimate, and a mask of changed attributes.
 */
#include <gtest/gtest.h>

#include "lumo/vi_registers.h"
#include "vi_test_modes.h"

namespace {

using Lumo::VIRegisters;

// NTSC 320x240 at 16 bits, as the game sets it up.
VIRegisters ntsc320() { return lumo_test::ntsc320x240(0x200000); }

TEST(VIRegisters, Ntsc320x240) {
    const VIRegisters vi = ntsc320();
    EXPECT_TRUE(vi.isVisible());
    EXPECT_EQ(vi.framebufferSize(), (Lumo::VISize{320, 240}));
    EXPECT_EQ(vi.aspectRatioScale(), 1.0f);
    EXPECT_EQ(vi.framebufferPixelSize(), 2u);
    EXPECT_EQ(vi.framebufferAddress(), 0x200000u);
    EXPECT_EQ(vi.horizontalScale(), 2.0f);
    EXPECT_EQ(vi.verticalScale(), 1.0f);
    EXPECT_EQ(vi.gamma(), 1.0f);
}

// The end is given in half lines after the start at 37, so 474 makes 237 lines. The results fit
// (lines / 4 + 1) × 4 with whole division: 237 gives 240, 240 gives 244 and 235 gives 236.
TEST(VIRegisters, HeightRoundsToTheMultipleOfFourAboveTheNext) {
    struct Case {
        uint32_t vEnd;
        uint32_t height;
    } cases[] = {
        {37 + 474, 240}, // 237 lines
        {37 + 480, 244}, // 240 lines round up past themselves, as the tracking expects
        {37 + 470, 236}, // 235 lines
    };
    for (const Case& c : cases) {
        VIRegisters vi = ntsc320();
        vi.V_START = (37u << 16) | c.vEnd;
        EXPECT_EQ(vi.framebufferSize().height, c.height) << c.vEnd;
    }
    VIRegisters limited = ntsc320();
    // The limit caps the rounded height, here 240 down to 200, and leaves the width alone.
    limited.heightLimit = 200;
    EXPECT_EQ(limited.framebufferSize(), (Lumo::VISize{320, 200}));
}

TEST(VIRegisters, SerratedModesHalveAWidthWiderThanTheShownSpan) {
    VIRegisters vi = ntsc320();
    vi.STATUS |= 1u << 6;
    vi.WIDTH = 640;
    // 640 / 1.875 = 341 pixels exceed the 320 the scale shows: half the width, and the lines count
    // at that width (237 × 2 rounds to 476).
    EXPECT_EQ(vi.framebufferSize(), (Lumo::VISize{320, 476}));
    // A scale of 0x400 is 1.0, so 640 pixels are shown and 341 no longer exceeds them. The width
    // stays 640 and the height comes from the 237 lines undoubled.
    vi.X_SCALE = 0x400;
    EXPECT_EQ(vi.framebufferSize(), (Lumo::VISize{640, 240}));
    vi.X_SCALE = 0; // no scale: nothing is shown, so the width halves
    EXPECT_EQ(vi.framebufferSize().width, 320u);
}

TEST(VIRegisters, SerrateOddFieldGoesBackTwoLines) {
    VIRegisters vi = ntsc320();
    vi.STATUS |= 1u << 6;
    vi.ORIGIN = 0x300000;
    vi.V_CURRENT = 1;
    // One line is 320 pixels of 2 bytes, 640 bytes. An odd V_CURRENT steps back two of them, an
    // even one a single line.
    EXPECT_EQ(vi.framebufferAddress(), 0x300000u - 2 * 640);
    vi.V_CURRENT = 2;
    EXPECT_EQ(vi.framebufferAddress(), 0x300000u - 640);
    // Subtracting 640 from 100 would wrap around in unsigned arithmetic.
    vi.ORIGIN = 100; // smaller than the lines: left alone
    EXPECT_EQ(vi.framebufferAddress(), 100u);

    VIRegisters wide = ntsc320();
    wide.STATUS = 0x3003; // 32-bit
    wide.ORIGIN = 0x100000;
    EXPECT_EQ(wide.framebufferAddress(), 0x100000u - 1280);
    EXPECT_EQ(wide.originLineOffset(0x100000 - 1280), 1u);
    // The distance is ten lines of 1280 bytes, yet the answer stops at 2.
    EXPECT_EQ(wide.originLineOffset(0x100000 - 12800), 2u);
    EXPECT_EQ(wide.originLineOffset(0x100000), 0u);
}

TEST(VIRegisters, BlankAndZeroSizedModesGiveZeros) {
    VIRegisters blank = ntsc320();
    blank.STATUS = 0;
    EXPECT_FALSE(blank.isVisible());
    EXPECT_EQ(blank.framebufferPixelSize(), 0u);
    EXPECT_EQ(blank.framebufferAddress(), blank.ORIGIN);
    // A blank mode has a pixel size of 0, so a line has no bytes to divide the distance by; the
    // answer must be 0 all the same.
    EXPECT_EQ(blank.originLineOffset(0), 0u);

    VIRegisters noStart = ntsc320();
    noStart.H_START = 748;
    EXPECT_FALSE(noStart.isVisible());

    VIRegisters zero;
    EXPECT_EQ(zero.framebufferSize(), (Lumo::VISize{}));
    EXPECT_EQ(zero.aspectRatioScale(), 1.0f);
    EXPECT_EQ(zero.horizontalScale(), 0.0f);
    EXPECT_EQ(zero.verticalScale(), 0.0f);

    const uint32_t words[][4] = {
        // WIDTH, V_START, X_SCALE, Y_SCALE
        {320, (37u << 16) | 511u, 0x200, 0},     // no vertical scale
        {0, (37u << 16) | 511u, 0x200, 0x400},   // no width
        {320, (511u << 16) | 37u, 0x200, 0x400}, // end before start
        {320, (37u << 16) | 37u, 0x200, 0x400},  // no lines
    };
    // The serrate bit is set so that these rows also go through the width-halving rule. In the
    // third row the end lies before the start, where an unsigned difference would become a huge
    // height.
    for (const auto& w : words) {
        VIRegisters vi = ntsc320();
        vi.STATUS |= 1u << 6;
        vi.WIDTH = w[0], vi.V_START = w[1], vi.X_SCALE = w[2], vi.Y_SCALE = w[3];
        EXPECT_EQ(vi.framebufferSize(), (Lumo::VISize{})) << w[0] << " " << w[1] << " " << w[3];
        EXPECT_EQ(vi.aspectRatioScale(), 1.0f);
    }
}

TEST(VIRegisters, ComparisonsAndOffsets) {
    const VIRegisters a = ntsc320();
    VIRegisters b = a;
    // The height limit is no difference between two register sets, whereas V_CURRENT is one,
    // though it leaves the display geometry the same.
    b.heightLimit = 10;
    EXPECT_FALSE(a.differs(b));
    b.V_CURRENT = 7;
    EXPECT_TRUE(a.differs(b));
    EXPECT_TRUE(a.sameDisplayGeometry(b));
    b.X_SCALE |= 0xF000; // outside the compared bits
    EXPECT_TRUE(a.sameDisplayGeometry(b));
    // The upper half holds the offset in 1024ths: 0x100 is 256 / 1024 = 0.25.
    b.X_SCALE = (0x100u << 16) | 0x200;
    EXPECT_FALSE(a.sameDisplayGeometry(b));
    EXPECT_EQ(b.horizontalOffset(), 0.25f);

    VIRegisters gamma = a;
    gamma.STATUS |= 1u << 3;
    EXPECT_EQ(gamma.gamma(), 0.45454544f);
    EXPECT_EQ(a.fullRect(), (Lumo::VIRect{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(VIRegisters, AspectScaleOfAStretchedMode) {
    VIRegisters vi = ntsc320();
    vi.X_SCALE = 0x300; // 320 pixels over three quarters of the line
    const float scale = vi.aspectRatioScale();
    // The step grows from 0x200 to 0x300, so the picture takes 512 / 768 = 2/3 of its former
    // width.
    EXPECT_NEAR(scale, 2.0f / 3.0f, 1e-6f);
    VIRegisters pal = ntsc320();
    pal.V_SYNC = 625;
    EXPECT_NEAR(pal.aspectRatioScale(), 1.2f, 1e-6f);
}

TEST(VIHistory, IntervalsAndRing) {
    struct Case {
        uint32_t intervals[3];
        uint32_t rate;
    } cases[] = {{{2, 2, 2}, 30}, {{2, 2, 3}, 0}, {{0, 0, 0}, 0}, {{1, 1, 1}, 60}, {{3, 3, 3}, 20}};
    // The rate is 60 divided by the interval, and only when the three agree: 2, 2, 2 gives 30,
    // while 2, 2, 3 gives 0 for unknown. Intervals of zero also give 0 and must not reach the
    // division.
    for (const Case& c : cases) {
        Lumo::VIHistory history;
        for (uint32_t n : c.intervals) history.pushFrameInterval(n);
        EXPECT_EQ(history.estimateRefreshRate(), c.rate);
    }
    Lumo::VIHistory history;
    EXPECT_EQ(history.current().framebufferWidth, 0u);
    for (uint32_t i = 1; i <= 4; i++) {
        VIRegisters vi;
        vi.ORIGIN = i;
        history.pushVI(vi, 100 + i);
    }
    // Four pushes bring the index round to 1, so the ring has wrapped and the newest entry has to
    // be the current one.
    EXPECT_EQ(history.entryIndex, 1u);
    EXPECT_EQ(history.current().registers.ORIGIN, 4u);
    EXPECT_EQ(history.current().framebufferWidth, 104u);
}

TEST(DrawAttributes, Mask) {
    Lumo::DrawAttributes attributes;
    EXPECT_FALSE(attributes.isAnyChanged());
    attributes.set((1u << 5) | (1u << 31));
    EXPECT_TRUE(attributes.isChanged(5));
    EXPECT_TRUE(attributes.isChanged(31));
    EXPECT_FALSE(attributes.isChanged(6));
    // Bit 40 lies outside a 32-bit mask. Shifting a 32-bit value that far is undefined in C++, so
    // the query has to answer false without doing it.
    EXPECT_FALSE(attributes.isChanged(40));
    attributes.clearAll();
    EXPECT_FALSE(attributes.isAnyChanged());
}

} // namespace
