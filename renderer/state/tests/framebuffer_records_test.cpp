/*
 * Checks how framebuffer records, keyed by start address, track their height and end address
 * across repeated requests, and which record wins when address ranges overlap.
 */
#include "lumo/framebuffer_manager.h"

#include <gtest/gtest.h>

namespace {

using Lumo::Framebuffer;
using Lumo::FramebufferManager;

TEST(FramebufferRecords, HeightsGrowWithinASizeAndRestartWhenItChanges) {
    FramebufferManager manager;
    const struct {
        uint8_t siz;
        uint32_t width, height;
        uint32_t expectHeight, expectMax;
        uint8_t widthChanged, sizChanged;
    } steps[] = {
        {2, 320, 240, 240, 240, 0, 0}, {2, 320, 120, 240, 240, 0, 0}, // a smaller height keeps the frame's largest
        {2, 320, 480, 480, 480, 0, 0}, {2, 640, 100, 100, 100, 1, 0}, // a new width starts over
        {3, 640, 50, 50, 50, 0, 1},                                   // as does a new pixel size
    };
    // The rows share one manager, so each expectation depends on the rows before it.
    for (const auto& s : steps) {
        const Framebuffer& fb = manager.get(0x100000, s.siz, s.width, s.height);
        EXPECT_EQ(fb.height, s.expectHeight) << s.width << "x" << s.height;
        EXPECT_EQ(fb.maxHeight, s.expectMax);
        EXPECT_EQ(fb.frameMaxHeight, s.expectHeight);
        EXPECT_EQ(fb.widthChanged(), s.widthChanged != 0);
        EXPECT_EQ(fb.sizChanged(), s.sizChanged != 0);
        // The end follows the kept height, not the requested one: row two asks for 120 lines but
        // still ends 640 * 240 bytes after the start.
        EXPECT_EQ(fb.addressEnd, 0x100000 + fb.imageRowBytes(s.width) * fb.height);
    }
    EXPECT_EQ(manager.find(0x100000), &manager.get(0x100000, 3, 640, 10));
    // This address lies inside the record, but only an exact start address matches.
    EXPECT_EQ(manager.find(0x100004), nullptr);
}

TEST(FramebufferRecords, TheMostRecentlyDrawnOverlapWins) {
    FramebufferManager manager;
    // Both references must stay valid across later calls, since the test stamps and compares them
    // afterwards.
    Framebuffer& low = manager.get(0x100000, 2, 320, 240); // ends at 0x125800
    Framebuffer& high = manager.get(0x120000, 2, 320, 240);
    low.lastUseTime = manager.nextWriteTimestamp();
    high.lastUseTime = manager.nextWriteTimestamp();
    EXPECT_EQ(manager.findMostRecentOverlap(0x100000, 0x100010), &low);
    EXPECT_EQ(manager.findMostRecentOverlap(0x121000, 0x121010), &high);
    // 0x121000 lies in both ranges, so the newer stamp alone flips the answer from high to low.
    low.lastUseTime = manager.nextWriteTimestamp();
    EXPECT_EQ(manager.findMostRecentOverlap(0x121000, 0x121010), &low);
    // The end is exclusive: low stops at 0x125800, so high wins despite its older stamp.
    EXPECT_EQ(manager.findMostRecentOverlap(0x125800, 0x125810), &high);
    EXPECT_EQ(manager.findMostRecentOverlap(0x0FFFF0, 0x100000), nullptr); // ends where it starts
    EXPECT_EQ(manager.findMostRecentOverlap(0x200000, 0x200010), nullptr);
}

} // namespace
