// The sample DMA cache: hits, misses, odd addresses, crossing a buffer's end, the free list's
// return after the lag, and the record address handed out when no buffer is free.

#include "road_test.h"

#include "../frames.h"

#include <gtest/gtest.h>

namespace {

namespace fr = quarniled::audio::frames;
using audio_test::AudioRoadTest;

class DmaCache : public AudioRoadTest {
protected:
    DmaCache() {
        cartridge.resize(0x10000);
        for (std::size_t i = 0; i < cartridge.size(); ++i) cartridge[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        start();
        EXPECT_EQ(call(func_800AF120, {.a0 = state_word}).v0_u32(), 0x800AEF7Cu);
    }
    static constexpr std::uint32_t state_word = 0x80650000u;
    std::uint32_t fetch(std::uint32_t cart_offset, std::uint32_t length) {
        return call(func_800AEF7C, {.a0 = cartridge_base + cart_offset, .a1 = length, .a2 = fr::dma_state}).v0_u32();
    }
    std::vector<std::uint32_t> used() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t b = word(fr::dma_state + fr::dma_used); b != 0 && out.size() < 70; b = word(b))
            out.push_back(b);
        return out;
    }
    std::uint8_t at_physical(std::uint32_t p) const { return quarn::load_u8(rdram, 0x80000000u | p); }
};

TEST_F(DmaCache, TheFirstCallTakesTheChainAsTheFreeList) {
    EXPECT_EQ(word(state_word), fr::dma_state);
    EXPECT_EQ(word(fr::dma_state + fr::dma_free), fr::dma_buffers);
    EXPECT_EQ(word(fr::dma_state + fr::dma_used), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, fr::dma_state), 1u);
    fetch(0x100, 16);
    call(func_800AF120, {.a0 = state_word}); // later calls leave the lists alone
    EXPECT_EQ(used().size(), 1u);
}

TEST_F(DmaCache, AnOddAddressIsServedFromTheEvenByteBelow) {
    const std::uint32_t p = fetch(0x201, 32);
    const std::uint32_t b = used().at(0);
    EXPECT_EQ(word(b + fr::dma_cart), cartridge_base + 0x200);
    EXPECT_EQ(p, (word(b + fr::dma_memory) & 0x1FFFFFFF) + 1);
    EXPECT_EQ(at_physical(p), cartridge[0x201]);
    ASSERT_EQ(pi_dma_.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(pi_dma_.calls()[0].a0), fr::dma_messages);
    // A request inside the cached bytes is a hit: no transfer, the offset into the buffer.
    const std::uint32_t hit = fetch(0x300, 64);
    EXPECT_EQ(hit, (word(b + fr::dma_memory) & 0x1FFFFFFF) + 0x100);
    EXPECT_EQ(at_physical(hit + 5), cartridge[0x305]);
    EXPECT_EQ(pi_dma_.call_count(), 1u);
}

TEST_F(DmaCache, ARequestCrossingTheBufferEndStartsANewTransferKeptInOrder) {
    fetch(0x1000, 16);
    fetch(0x100, 16);             // lower address: the new head
    fetch(0x1000 + 1024 - 8, 16); // crosses the end of the first buffer
    EXPECT_EQ(pi_dma_.call_count(), 3u);
    std::vector<std::uint32_t> starts;
    for (std::uint32_t b : used()) starts.push_back(word(b + fr::dma_cart) - cartridge_base);
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0x100, 0x1000, 0x13F8}));
    // The n-th transfer since the housekeeping uses I/O message record n.
    EXPECT_EQ(static_cast<std::uint32_t>(pi_dma_.calls()[2].a0), fr::dma_messages + 48);
}

TEST_F(DmaCache, AnUnusedBufferReturnsToTheFreeListAfterTheLagPlusThree) {
    fetch(0x100, 16);
    const std::uint32_t count = word(fr::frame_counter);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 6; ++i) {
        call(func_800AF15C);
        sizes.push_back(used().size());
    }
    // Last use at count 0: kept while 0 + 1 + 3 is not below the count the housekeeping finds.
    EXPECT_EQ(word(fr::frame_counter), count + 6);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(word(fr::dma_state + fr::dma_free) != 0, true);
    EXPECT_EQ(word(fr::dmas_started), 0u);
}

TEST_F(DmaCache, WithNoBufferFreeTheFirstUsedRecordIsHandedOut) {
    for (std::uint32_t i = 0; i < 64; ++i) fetch(0x400 * i, 16);
    EXPECT_EQ(word(fr::dma_state + fr::dma_free), 0u);
    const std::uint32_t head = word(fr::dma_state + fr::dma_used);
    EXPECT_EQ(fetch(0x20000, 16), head & 0x1FFFFFFF) << "the game's own answer, kept";
    EXPECT_EQ(pi_dma_.call_count(), 64u);
}

} // namespace
