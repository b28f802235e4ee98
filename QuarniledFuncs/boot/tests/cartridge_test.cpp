/*
 * Checks ranged copies from a synthetic cartridge image into game memory, and the loading and
 * wiping of one overlay. A test installs its image first, calls the game function, then compares
 * the bytes written and the memory around them. The fixture runs func_80002690 before any read,
 * and pending() then reads the completion queue's message count, which must be back at zero after
 * a waiting read.
 */
#include "boot_fixture.h"
#include "harness/cartridge.h"
#include "kalvane/message_queue.h"

#include <gtest/gtest.h>

namespace {

using boot_test::BootTest;

constexpr std::uint32_t completion_queue = 0x8001D138u;

class CartridgeReads : public BootTest {
protected:
    CartridgeReads() { call(func_80002690); }
    std::uint32_t pending() const {
        return quarn::load_u32(rdram, completion_queue + kalvane::os_mesg_queue::valid_count);
    }
};

TEST_F(CartridgeReads, ReadCopiesAndTakesItsCompletion) {
    harness::CartridgeImage image;
    image.put(0x1000, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9});
    image.install();
    const std::uint32_t destination = 0x80200000u;
    harness::RdramSnapshot before(rdram, {{0x80100000u, 0x200000u}});
    // The start is inclusive and the end exclusive: 0x1001 to 0x1009 is 8 bytes, so the 1 stored
    // at 0x1000 is skipped.
    EXPECT_EQ(call(func_800026D8, {.a0 = 0x1001, .a1 = 0x1009, .a2 = destination}).v0_s32(), 0);
    EXPECT_EQ(bytes(destination, 8), (std::vector<std::uint8_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(before.diff_outside({{destination, 8}}).empty());
    EXPECT_EQ(pending(), 0u);
}

// An empty range moves nothing and still takes exactly one completion.
TEST_F(CartridgeReads, EmptyReadStillTakesOneCompletion) {
    harness::CartridgeImage().put_u32(0x100, 0xDEADBEEF).install();
    harness::RdramSnapshot before(rdram, {{0x80200000u, 0x100}});
    EXPECT_EQ(call(func_800026D8, {.a0 = 0x100, .a1 = 0x100, .a2 = 0x80200000u}).v0_s32(), 0);
    EXPECT_TRUE(before.diff().empty());
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(kalvane::osRecvMesg(rdram, completion_queue, 0, kalvane::mesg_noblock), -1);
    // The no-wait form finds its completion already there: transfers finish at once here.
    EXPECT_EQ(call(func_800026D8, {.a0 = 0x100, .a1 = 0x100, .a2 = 0x80200000u, .a3 = 1}).v0_s32(), 0);
}

TEST_F(CartridgeReads, ReadPastTheImageStopsWithTheRange) {
    harness::CartridgeImage().put_u32(0x100, 1).install();
    // Only four bytes are put at 0x100 while eight are asked for; the message must name the start
    // of the range.
    auto error = harness::expect_fatal([&] { call(func_800026D8, {.a0 = 0x100, .a1 = 0x108, .a2 = 0x80200000u}); });
    EXPECT_NE(error.message.find("0x00000100"), std::string::npos) << error.message;
}

TEST_F(CartridgeReads, OverlayReadAndWipe) {
    std::vector<std::uint8_t> overlay(0xD0A20 - 0xC5BF0);
    for (std::size_t i = 0; i < overlay.size(); ++i) overlay[i] = static_cast<std::uint8_t>(i * 7);
    harness::CartridgeImage().put(0xC5BF0, overlay).install();
    call(func_80000B20);
    EXPECT_EQ(bytes(0x800F64A0u, static_cast<std::uint32_t>(overlay.size())), overlay);

    // The fill reaches beyond both ends of the wiped area, 0x800F64A0 up to 0x801013C0, so the
    // neighbouring bytes tell whether the wipe overran.
    quarn::fill_rdram(rdram, 0x800F6400u, 0x11, 0xB100);
    call(func_80000B54);
    EXPECT_EQ(bytes(0x800F64A0u, 44832), std::vector<std::uint8_t>(44832, 0xFE)); // 240 bytes past the image too
    EXPECT_EQ(quarn::load_u8(rdram, 0x800F649Fu), 0x11);
    EXPECT_EQ(quarn::load_u8(rdram, 0x801013C0u), 0x11);
}

} // namespace
