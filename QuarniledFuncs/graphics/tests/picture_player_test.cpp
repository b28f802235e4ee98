// The picture player through its register contract: a synthetic picture stream served by a
// stand-in for the cartridge read, a stand-in boot allocator, and the player thread's body run
// one retrace at a time through a scripted receive that ends the run when the retraces are used.

#include "../os_services.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace g = quarniled::graphics;

// Thrown by the scripted receive to leave the player's loop, which has no other exit in these
// tests.
struct RetracesUsed {};

class PicturePlayerTest : public harness::RdramTest {
protected:
    // The block address is odd on purpose: it shows that the player aligns its read position to a
    // word, here block + 3, yet keeps the address it was given.
    static constexpr std::uint32_t frame = 0x80300000u, block = 0x80400001u, mask = 0x80500000u;
    static constexpr std::uint32_t width = 320, height = 240;

    // The services are global, so they are copied before `receive` is replaced and put back by the
    // destructor; otherwise the lambda would outlive the fixture it captures.
    PicturePlayerTest() : saved(g::os()) {
        quarn::store_u32(rdram, 0x8001A110u, width);
        quarn::store_u32(rdram, 0x8001A114u, height);
        quarn::store_u32(rdram, 0x8001F5D4u, frame);
        quarn::store_u32(rdram, 0x8001A0C0u, width * height);
        dma.set_behaviour([this](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t start = quarn::gpr_u32(c, reg::a0) - 0x1A51E80u,
                                end = quarn::gpr_u32(c, reg::a1) - 0x1A51E80u;
            // Copies the cartridge range from a0 up to but not including a1 to the address in a2,
            // with `rom` placed at 0x1A51E80. Reads past the end of `rom` give 0.
            for (std::uint32_t k = start; k < end; ++k) {
                quarn::store_u8(r, quarn::gpr_u32(c, reg::a2) + (k - start), k < rom.size() ? rom[k] : 0);
            }
        });
        allocate.returns(block);
        g::os().receive = [this](std::uint8_t*, std::uint32_t queue, std::uint32_t, std::int32_t) {
            EXPECT_EQ(queue, 0x800CF0C0u);
            // With retraces = n, n receives succeed and the next one throws, so the work for the
            // last retrace is finished before the run ends.
            if (retraces == 0) throw RetracesUsed{};
            --retraces;
            return 0;
        };
    }
    ~PicturePlayerTest() override { g::os() = saved; }

    // Appends the word high byte first, the byte order the game reads.
    void word(std::uint32_t w) {
        for (int s = 24; s >= 0; s -= 8) rom.push_back(static_cast<std::uint8_t>(w >> s));
    }
    // A picture at (x, y) whose pixel k is 0x1000 + k.
    void picture(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
        word(static_cast<std::uint32_t>(x) << 16 | y);
        word(static_cast<std::uint32_t>(w) << 16 | h);
        // Pixels go out two to a word, so an odd pixel count is padded with one more. A 4 by 2
        // picture takes 8 bytes of header and 16 of pixels.
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(w) * h; k += 2)
            word((0x1000 + k) << 16 | (0x1001 + k));
    }
    // Puts the byte length of the pictures, not counting the length word itself, in front of them.
    // Call it once, after the last picture().
    void finish_stream() {
        const auto n = static_cast<std::uint32_t>(rom.size());
        std::vector<std::uint8_t> body(rom.begin(), rom.end());
        rom.clear();
        word(n);
        rom.insert(rom.end(), body.begin(), body.end());
    }
    // Enters the thread body afresh each time; progress carries over between runs because the
    // player keeps it in game memory.
    void run(int n) {
        retraces = n;
        EXPECT_THROW(call(func_8008EF78), RetracesUsed);
    }
    std::int32_t state() { return static_cast<std::int32_t>(call(func_8008EF6C).v0_u32()); }
    std::uint16_t pixel(std::uint32_t x, std::uint32_t y) const {
        return quarn::load_u16(rdram, frame + 2 * (width * y + x));
    }

    g::OsServices saved;
    std::vector<std::uint8_t> rom;
    int retraces = 0;
    harness::FakeFunction dma{0x800026D8u}, allocate{0x80002EDCu}, release{0x80002DA4u};
};

TEST_F(PicturePlayerTest, EmptyStreamStaysIdle) {
    finish_stream();
    call(func_8008F224);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C8D14u), block);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C8D18u), block + 3);
    // Stopping frees the block and clears the read position, which keeps the second stop call
    // below from freeing it again.
    call(func_8008F344);
    EXPECT_EQ(release.call_count(), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C8D18u), 0u);
    call(func_8008F314);
    EXPECT_EQ(release.call_count(), 1u); // nothing to free twice
}

TEST_F(PicturePlayerTest, FailedAllocationLeavesThePlayerIdle) {
    picture(0, 0, 2, 1);
    finish_stream();
    allocate.returns(0);
    call(func_8008F224);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(dma.call_count(), 1u); // only the length was read
    // Two retraces without a stream must pass without trouble.
    run(2);
}

TEST_F(PicturePlayerTest, PicturesLandAtTheirOffsetOnePerRetrace) {
    picture(1, 2, 4, 2);
    picture(0, 0, 0, 3); // width 0: copies nothing
    picture(5, 5, 2, 0); // height 0: header only
    picture(0, 0, 2, 1);
    finish_stream();
    call(func_8008F224);
    EXPECT_EQ(state(), 127);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80100A14u), frame);
    run(1);
    // The screen offset is (124, 70), so a picture at (1, 2) starts at (125, 72).
    EXPECT_EQ(pixel(125, 72), 0x1000u);
    EXPECT_EQ(pixel(128, 72), 0x1003u);
    EXPECT_EQ(pixel(125, 73), 0x1004u); // the next row one screen row down
    EXPECT_EQ(pixel(129, 72), 0u);
    const std::uint32_t after_first = quarn::load_u32(rdram, 0x800C8D18u);
    run(1);
    // Both empty pictures use up a retrace and move the read position by just their 8 header
    // bytes.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C8D18u), after_first + 8);
    run(1);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C8D18u), after_first + 16);
    EXPECT_EQ(state(), 127);
    run(1);
    EXPECT_EQ(pixel(124, 70), 0x1000u);
    // The state drops from 127 to 0 in the same retrace that copies the last picture.
    EXPECT_EQ(state(), 0);
}

TEST_F(PicturePlayerTest, PicturesAreClippedToTheScreen) {
    picture(190, 165, 16, 10); // runs past the right and bottom edges
    finish_stream();
    call(func_8008F224);
    const harness::RdramSnapshot outside(rdram, {{frame + 2 * width * height, 0x10000}});
    run(1);
    // 190 + 124 = 314 and 165 + 70 = 235, so 6 of the 16 columns and 5 of the 10 rows fit on the
    // 320 by 240 screen.
    EXPECT_EQ(pixel(314, 235), 0x1000u);
    EXPECT_EQ(pixel(319, 235), 0x1005u);
    // Clipped rows still advance through the source by the full width: row 4 starts at pixel 4 *
    // 16 = 64.
    EXPECT_EQ(pixel(314, 239), 0x1000u + 4 * 16);
    EXPECT_TRUE(outside.diff().empty()) << harness::describe(outside.diff());
    EXPECT_EQ(state(), 0);
}

TEST_F(PicturePlayerTest, DissolveByMaskLevelThenClear) {
    quarn::store_u32(rdram, 0x80100A10u, mask);
    quarn::store_u32(rdram, 0x80100A14u, frame);
    for (std::uint32_t k = 0; k < width * height / 2; ++k) quarn::store_u32(rdram, frame + 4 * k, 0xFFFFFFFFu);
    // Mask byte i governs the 32-bit word i of the frame, that is two pixels. The level counts
    // down from 128, one per retrace, and clears the words whose mask byte equals it: byte 0 goes
    // first, byte 4 second and byte 1 last.
    quarn::store_u8(rdram, mask + 0, 128);
    quarn::store_u8(rdram, mask + 1, 1);
    quarn::store_u8(rdram, mask + 4, 127);
    quarn::store_u8(rdram, 0x800C8D10u, 1);
    run(1);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(quarn::load_u32(rdram, frame), 0u); // level 128 first
    EXPECT_EQ(quarn::load_u32(rdram, frame + 4), 0xFFFFFFFFu);
    EXPECT_EQ(quarn::load_u32(rdram, frame + 16), 0xFFFFFFFFu); // the next group's first word
    run(1);
    EXPECT_EQ(quarn::load_u32(rdram, frame + 16), 0u);
    // Covers levels 126 down to 1, which brings the total to 128 retraces.
    run(126);
    EXPECT_EQ(quarn::load_u32(rdram, frame + 4), 0u); // level 1 last
    // Mask byte 2 is 0, a level the countdown does not apply, so this word survives until the
    // final clear.
    EXPECT_EQ(quarn::load_u32(rdram, frame + 8), 0xFFFFFFFFu);
    EXPECT_EQ(state(), 2);
    run(1); // the 129th retrace clears the frame
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(quarn::load_u32(rdram, frame + 8), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, frame + 2 * width * height - 4), 0u);

    // Fewer than 8 pixels: only the count goes down.
    quarn::store_u32(rdram, 0x8001A110u, 7);
    quarn::store_u32(rdram, 0x8001A114u, 1);
    quarn::store_u32(rdram, frame, 0xFFFFFFFFu);
    quarn::store_u8(rdram, mask, 128);
    quarn::store_u8(rdram, 0x800C8D10u, 1);
    run(1);
    // The mask byte matches level 128, but 7 pixels do not fill one group of 8, so no word is
    // cleared.
    EXPECT_EQ(quarn::load_u32(rdram, frame), 0xFFFFFFFFu);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8D12u), 127u);
    // A missing mask ends the dissolve at once.
    quarn::store_u32(rdram, 0x80100A10u, 0);
    run(1);
    EXPECT_EQ(state(), 0);
}

} // namespace
