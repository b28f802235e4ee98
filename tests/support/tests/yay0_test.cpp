/*
 * Round-trips data through the Yay0 encoder and decoder, then checks that damaged blocks are
 * refused.
 */
#include "harness/archive_codecs.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Yay0, EncodedBlocksDecodeToTheirData) {
    std::vector<std::vector<std::uint8_t>> inputs = {{}, {7}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}};
    std::vector<std::uint8_t> mixed;
    for (int i = 0; i < 5000; ++i) mixed.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? i * 31 : i % 13));
    inputs.push_back(mixed);
    inputs.push_back(std::vector<std::uint8_t>(700, 0xAB)); // runs longer than a short link
    for (const auto& in : inputs) {
        const std::vector<std::uint8_t> block = harness::yay0_encode(in);
        EXPECT_EQ(block[0], 'Y');
        EXPECT_EQ(block.size() % 4, 0u);
        EXPECT_EQ(harness::yay0_decode(block), in) << in.size();
    }
    // A round trip alone would also pass for an encoder that stored only literals, so the size
    // proves that runs are linked.
    EXPECT_LT(harness::yay0_encode(std::vector<std::uint8_t>(700, 0xAB)).size(), 100u);
}

TEST(Yay0, DamagedBlocksAreRefused) {
    std::vector<std::uint8_t> block = harness::yay0_encode(std::vector<std::uint8_t>(64, 5));
    std::vector<std::uint8_t> not_yay0 = block;
    not_yay0[0] = 'X';
    EXPECT_THROW(harness::yay0_decode(not_yay0), std::runtime_error);
    // The 16-byte header stays whole, so the refusal has to come from the body, cut to two bytes.
    block.resize(18);
    EXPECT_THROW(harness::yay0_decode(block), std::runtime_error);
}

} // namespace
