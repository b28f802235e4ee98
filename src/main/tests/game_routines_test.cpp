#include "hooks/game_routines.h"
#include "hooks_fixture.h"
#include "kalvane/message_queue.h"
#include "kalvane/events.h"
#include "kalvane/vi.h"
#include "quarn/rom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace t2_test;

constexpr std::uint32_t table = 0x80250000u;

class RomTable : public HooksTest {
protected:
    ~RomTable() override { quarn::set_loaded_rom({}); }

    // Packs 13-bit values, most significant bit first, from image byte 0xB70.
    static std::vector<std::uint8_t> image_with(const std::vector<std::vector<std::uint32_t>>& records) {
        std::vector<std::uint8_t> image(0x1000, 0);
        std::size_t bit = 0xB70 * 8;
        auto put = [&](std::uint32_t value, unsigned bits) {
            for (unsigned i = bits; i-- > 0; ++bit)
                if ((value >> i) & 1) image[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        };
        for (const auto& values : records) {
            for (std::uint32_t v : values) put(v, 13);
            put(3, 2); // the two bits after each record are skipped
        }
        return image;
    }

    void groups(std::uint8_t f1, std::uint8_t c1, std::uint8_t f2, std::uint8_t c2, std::uint8_t f3, std::uint8_t c3) {
        const std::uint8_t bytes[6] = {f1, c1, f2, c2, f3, c3};
        for (std::uint32_t i = 0; i < 6; ++i) quarn::store_u8(rdram, 0x801009E0u + i, bytes[i]);
    }
};

TEST_F(RomTable, NoRecordsClearsTheTableAndKeepsItsAddress) {
    quarn::set_loaded_rom(image_with({}));
    quarn::fill_rdram(rdram, table, 0xFF, 1664 + 16);
    groups(0, 0, 0, 0, 0, 0);
    harness::RdramSnapshot before(rdram);
    t2::patch_unpack_rom_table(rdram, table);
    EXPECT_TRUE(before.diff_outside({{table, 1664}, {0x801013B0u, 4}}).empty());
    EXPECT_EQ(quarn::load_u32(rdram, 0x801013B0u), table);
    for (std::uint32_t i = 0; i < 1664; i += 4) ASSERT_EQ(quarn::load_u32(rdram, table + i), 0u) << i;
    EXPECT_EQ(quarn::load_u8(rdram, table + 1664), 0xFF);
}

// Each record takes 184 bits, so values straddle the stream's words, and the stream carries on
// from group to group.
TEST_F(RomTable, RecordsAreFilledFromTheBitStreamInGroupOrder) {
    std::vector<std::vector<std::uint32_t>> records;
    for (std::uint32_t r = 0; r < 4; ++r) {
        std::vector<std::uint32_t> values;
        for (std::uint32_t i = 0; i < 14; ++i) values.push_back((0x1357u * (r + 1) + 0x0F1u * i) & 0x1FFFu);
        records.push_back(values);
    }
    quarn::set_loaded_rom(image_with(records));
    groups(2, 1, 0, 0, 10, 3); // record 2, then records 10 to 12
    t2::patch_unpack_rom_table(rdram, table);
    const std::uint32_t order[4] = {2, 10, 11, 12};
    for (std::uint32_t n = 0; n < 4; ++n) {
        const std::uint32_t record = table + 32 * order[n];
        EXPECT_EQ(quarn::load_u32(rdram, record), 0u) << "the first word is not filled";
        for (std::uint32_t i = 0; i < 14; ++i)
            EXPECT_EQ(quarn::load_u16(rdram, record + 4 + 2 * i), records[n][i])
                << "record " << order[n] << " value " << i;
    }
    EXPECT_EQ(quarn::load_u16(rdram, table + 32 * 3 + 4), 0u);
}

TEST_F(RomTable, DegenerateRangesBecomeNonEmpty) {
    struct Case {
        float lo, hi, expect_hi;
    };
    for (const Case c : {Case{5, 5, 6}, Case{2, 9, 9}, Case{3, 1, 4}}) {
        quarn::set_fpr_f32(&ctx, 20, c.lo);
        quarn::set_fpr_f32(&ctx, 22, c.hi);
        quarn::set_fpr_f32(&ctx, 24, c.lo);
        quarn::set_fpr_f32(&ctx, 26, c.hi);
        t2::patch_fix_degenerate_ranges(rdram, &ctx);
        EXPECT_EQ(quarn::fpr_f32(&ctx, 22), c.expect_hi);
        EXPECT_EQ(quarn::fpr_f32(&ctx, 26), c.expect_hi);
        EXPECT_EQ(quarn::fpr_f32(&ctx, 20), c.lo);
    }
}

class FramebufferWait : public HooksTest {
protected:
    static constexpr std::uint32_t counter = 0x800C8C3Cu;
    static constexpr std::uint32_t queue = 0x80260000u;

    FramebufferWait() {
        kalvane::osCreateMesgQueue(rdram, queue, queue + 0x40, 8);
        show(0x80100000u);
    }
    static void show(std::uint32_t framebuffer) {
        kalvane::ViRegisters registers{};
        kalvane::video_interface().swap_buffer(framebuffer);
        kalvane::video_interface().latch_and_flip(registers);
    }
};

// The other buffer is on screen: the wait returns without taking a message. A wait that wrongly
// blocks is released afterwards (counter moved on, a message posted), so the test fails instead of
// hanging.
TEST_F(FramebufferWait, ReturnsAtOnceWhenTheBufferIsNotOnScreen) {
    for (const std::uint32_t target : {0x80200000u, 0xA0200000u, 0x80100008u}) {
        auto waiting = std::async(std::launch::async, [&] { t2::patch_wait_framebuffer_swap(rdram, target); });
        const bool returned = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!returned) {
            quarn::store_u32(rdram, counter, quarn::load_u32(rdram, counter) + 3);
            kalvane::enqueue_external_message(queue, 1, false, kalvane::MessageSource::vi);
            waiting.wait();
        }
        EXPECT_TRUE(returned) << std::hex << target << " waited although another buffer is shown";
        EXPECT_EQ(quarn::load_u32(rdram, queue + 8), 0u) << "no message was taken";
    }
}

// Only the low 29 bits name a buffer: 0xA0100000 is the buffer on screen. The wait lasts until the
// game's frame counter has moved on by more than two frames.
TEST_F(FramebufferWait, WaitsWhileTheSameBufferIsShownAtMostTwoFrames) {
    auto waiting = std::async(std::launch::async, [&] { t2::patch_wait_framebuffer_swap(rdram, 0xA0100000u); });
    // First message: once the waiter has delivered it, it is certainly inside its wait.
    kalvane::enqueue_external_message(queue, 1, false, kalvane::MessageSource::vi);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (quarn::load_u32(rdram, queue + 8) < 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the waiter never took the first message";
        std::this_thread::yield();
    }
    EXPECT_NE(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "two frames not passed";
    quarn::store_u32(rdram, counter, quarn::load_u32(rdram, counter) + 3);
    kalvane::enqueue_external_message(queue, 2, false, kalvane::MessageSource::vi);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(quarn::load_u32(rdram, queue + 8), 2u) << "both messages were delivered";
}

} // namespace
