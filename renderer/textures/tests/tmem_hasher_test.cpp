#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include <xxhash.h>

#include "lumo/tmem_hasher.h"

namespace {

using Lumo::TileDescriptor;
using Lumo::TMEMHasher;
using Bytes = std::vector<uint8_t>;

// A TMEM image whose every byte differs from its neighbours, so a span taken from the wrong place
// shows in the hash.
Lumo::TMEMImage patternedTmem() {
    Lumo::TMEMImage tmem;
    for (uint32_t i = 0; i < tmem.size(); i++) tmem[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + 1);
    return tmem;
}

TileDescriptor tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemWord, uint8_t palette = 0) {
    TileDescriptor t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmemWord;
    t.palette = palette;
    return t;
}

// The documented input, built by hand from TMEM ranges [begin, end) and the parameter bytes.
class Expected {
public:
    // Room for the whole of TMEM and the parameter bytes, the most any hash takes in.
    explicit Expected(const Lumo::TMEMImage& tmem) : tmem(tmem) { bytes.reserve(tmem.size() + 12); }
    Expected& range(uint32_t begin, uint32_t end) {
        bytes.insert(bytes.end(), tmem.begin() + begin, tmem.begin() + end);
        return *this;
    }
    Expected& raw(std::initializer_list<uint8_t> values) {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    Expected& parameters(uint16_t width, uint16_t height, uint32_t tlut, const TileDescriptor& t) {
        return raw({uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), uint8_t(tlut),
                    uint8_t(tlut >> 8), uint8_t(tlut >> 16), uint8_t(tlut >> 24), uint8_t(t.line), uint8_t(t.line >> 8),
                    t.siz, t.fmt});
    }
    uint64_t hash() const { return XXH3_64bits(bytes.data(), bytes.size()); }

private:
    const Lumo::TMEMImage& tmem;
    Bytes bytes;
};

TEST(TMEMHasher, WorkedInputs) {
    const Lumo::TMEMImage tmem = patternedTmem();
    const TileDescriptor rgba16 = tile(0, 2, 1, 0);

    // Row bytes 8 equal the stride: one block of 16 bytes.
    Expected block(tmem);
    block.range(0, 16).raw({0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00});
    EXPECT_EQ(TMEMHasher::hash(tmem, rgba16, 4, 2, 0, 5), block.hash());

    // Row bytes 4 below the stride: row by row, the odd row's bytes from its swapped word.
    Expected rows(tmem);
    rows.range(0, 4).range(12, 16).raw({0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00});
    EXPECT_EQ(TMEMHasher::hash(tmem, rgba16, 2, 2, 0, 5), rows.hash());

    Expected unswapped(tmem);
    unswapped.range(0, 4).range(8, 12).parameters(2, 2, 0, rgba16);
    EXPECT_EQ(TMEMHasher::hash(tmem, rgba16, 2, 2, 0, 3), unswapped.hash());
}

TEST(TMEMHasher, OddRowTailByVersion) {
    const Lumo::TMEMImage tmem = patternedTmem();
    const TileDescriptor t = tile(0, 2, 2, 0); // stride 16
    // Width 6 at 16 bits: 12 bytes per row.
    Expected swapped(tmem);
    swapped.range(0, 12).range(16, 24).range(28, 32).parameters(6, 2, 0, t);
    Expected plain(tmem);
    plain.range(0, 12).range(16, 28).parameters(6, 2, 0, t);
    for (uint32_t version : {4u, 5u}) EXPECT_EQ(TMEMHasher::hash(tmem, t, 6, 2, 0, version), swapped.hash()) << version;
    for (uint32_t version : {2u, 3u}) EXPECT_EQ(TMEMHasher::hash(tmem, t, 6, 2, 0, version), plain.hash()) << version;

    // Version 1 always takes one block: stride × (height - 1) + row bytes.
    Expected oneBlock(tmem);
    oneBlock.range(0, 28).parameters(6, 2, 0, t);
    EXPECT_EQ(TMEMHasher::hash(tmem, t, 6, 2, 0, 1), oneBlock.hash());
    EXPECT_EQ(TMEMHasher::hash(tmem, t, 6, 2, 0, 0), oneBlock.hash());

    // A tail longer than one word: 13 bytes take 8, then 1 from the word's first half, then 4 from its second.
    const TileDescriptor wide = tile(0, 1, 3, 0); // 8-bit, stride 24
    Expected longTail(tmem);
    longTail.range(0, 13).range(24, 32).range(32, 33).range(36, 40).parameters(13, 2, 0, wide);
    EXPECT_EQ(TMEMHasher::hash(tmem, wide, 13, 2, 0, 5), longTail.hash());
}

TEST(TMEMHasher, Rgba32HashesBothHalvesRowByRow) {
    const Lumo::TMEMImage tmem = patternedTmem();
    // 500 texels: 1000 bytes per half row, stride 1024; eight rows cross the 8 KiB staging buffer.
    const TileDescriptor t = tile(0, 3, 128, 0);
    Expected expected(tmem);
    for (uint32_t base : {0u, 2048u}) {
        for (uint32_t row = 0; row < 8; row++) {
            const uint32_t s = (row * 1024) & 2047;
            expected.range(base + s, base + s + 1000);
        }
    }
    expected.parameters(500, 8, 0, t);
    EXPECT_EQ(TMEMHasher::hash(tmem, t, 500, 8, 0, 5), expected.hash());
}

TEST(TMEMHasher, Ci4UsesOnlyThePaletteEntriesItsTexelsName) {
    Lumo::TMEMImage tmem = patternedTmem();
    const TileDescriptor ci4 = tile(2, 0, 1, 0, 3); // 16 texels per row: 8 bytes, one block
    const uint32_t paletteBase = 2048 + 3 * 128;

    const uint8_t few[8] = {0x12, 0x21, 0x12, 0x34, 0x43, 0x11, 0x22, 0x33};
    std::memcpy(tmem.data(), few, 8);
    Expected subset(tmem);
    subset.range(0, 8).range(paletteBase + 8, paletteBase + 40).parameters(16, 1, 0x8000, ci4);
    EXPECT_EQ(TMEMHasher::hash(tmem, ci4, 16, 1, 0x8000, 5), subset.hash());

    // All sixteen in use: the whole palette in order, exactly as version 4 hashes it.
    const uint8_t all[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::memcpy(tmem.data(), all, 8);
    Expected whole(tmem);
    whole.range(0, 8).range(paletteBase, paletteBase + 128).parameters(16, 1, 0x8000, ci4);
    EXPECT_EQ(TMEMHasher::hash(tmem, ci4, 16, 1, 0x8000, 5), whole.hash());
    EXPECT_EQ(TMEMHasher::hash(tmem, ci4, 16, 1, 0x8000, 4), whole.hash());
}

TEST(TMEMHasher, Ci8WithOneValueHashesOnePaletteEntry) {
    Lumo::TMEMImage tmem = patternedTmem();
    std::memset(tmem.data(), 0, 16);
    const TileDescriptor ci8 = tile(2, 1, 1, 0);
    Expected expected(tmem);
    expected.range(0, 16).range(2048, 2056).parameters(8, 2, 0x8000, ci8);
    EXPECT_EQ(TMEMHasher::hash(tmem, ci8, 8, 2, 0x8000, 5), expected.hash());

    // Older versions take the whole upper half.
    Expected older(tmem);
    older.range(0, 16).range(2048, 4096).parameters(8, 2, 0x8000, ci8);
    EXPECT_EQ(TMEMHasher::hash(tmem, ci8, 8, 2, 0x8000, 4), older.hash());
}

TEST(TMEMHasher, WrapTakesAtMostTheStartOffsetAgain) {
    const Lumo::TMEMImage tmem = patternedTmem();
    // With a palette from version 3 on the texel region is 2048 bytes: a 4096-byte block at 8 takes
    // 8..2047 and then 0..7, never the same bytes twice.
    const TileDescriptor ci8 = tile(2, 1, 512, 1);
    // Width 2048 at 8 bits is 2048 bytes in one row.
    Expected wrapped(tmem);
    wrapped.range(8, 2048).range(0, 8).range(2048, 4096).parameters(2048, 1, 0xC000, ci8);
    EXPECT_EQ(TMEMHasher::hash(tmem, ci8, 2048, 1, 0xC000, 4), wrapped.hash());

    // A 16-bit row near the top of TMEM: 16 bytes to the end, then 16 from the start.
    const TileDescriptor high = tile(0, 2, 4, 510);
    Expected top(tmem);
    top.range(4080, 4096).range(0, 16).parameters(16, 1, 0, high);
    EXPECT_EQ(TMEMHasher::hash(tmem, high, 16, 1, 0, 5), top.hash());
}

TEST(TMEMHasher, HeightZeroWithAWideStrideStaysInsideTmem) {
    // Version 1, height 0, stride 16 over 8 row bytes: the length is 2^32 - 8. The wrap test must not
    // overflow, so the span wraps once and reads 4096 bytes in all.
    const Lumo::TMEMImage tmem = patternedTmem();
    const TileDescriptor t = tile(0, 2, 2, 4);
    Expected expected(tmem);
    expected.range(32, 4096).range(0, 32).parameters(4, 0, 0, t);
    EXPECT_EQ(TMEMHasher::hash(tmem, t, 4, 0, 0, 1), expected.hash());

    // From version 2 the same tile goes row by row, and height 0 adds no texel bytes.
    Expected none(tmem);
    none.parameters(4, 0, 0, t);
    EXPECT_EQ(TMEMHasher::hash(tmem, t, 4, 0, 0, 2), none.hash());
}

TEST(TMEMHasher, ParametersAndPaletteModeEnterTheHash) {
    const Lumo::TMEMImage tmem = patternedTmem();
    const TileDescriptor ci8 = tile(2, 1, 1, 0);
    EXPECT_NE(TMEMHasher::hash(tmem, ci8, 8, 2, 0, 5), TMEMHasher::hash(tmem, ci8, 8, 2, 0x8000, 5));

    // Width 0 still hashes one byte per row.
    const TileDescriptor t = tile(0, 2, 1, 0);
    Expected narrow(tmem);
    narrow.range(0, 1).range(12, 13).parameters(0, 2, 0, t);
    EXPECT_EQ(TMEMHasher::hash(tmem, t, 0, 2, 0, 5), narrow.hash());

    // A palette number beyond the RDP's four bits names the same palette as its low bits.
    const TileDescriptor ci4 = tile(2, 0, 1, 0, 0x13);
    EXPECT_EQ(TMEMHasher::hash(tmem, ci4, 16, 1, 0x8000, 4),
              TMEMHasher::hash(tmem, tile(2, 0, 1, 0, 3), 16, 1, 0x8000, 4));
}

TEST(TMEMHasher, AnyTileReadsOnlyTmem) {
    // Whatever a display list leaves in the tile; the sanitizer runs catch a stray read.
    const Lumo::TMEMImage tmem = patternedTmem();
    std::mt19937 random(38);
    for (int i = 0; i < 3000; i++) {
        // Formats and pixel sizes beyond the RDP's bit widths too.
        TileDescriptor t = tile(random() & 0xFF, (i & 1) ? random() % 4 : random() & 0xFF, random() & 0xFFFF,
                                random() & 0xFFFF, random() & 0xFF);
        const uint16_t width = static_cast<uint16_t>(random());
        const uint16_t height = static_cast<uint16_t>(random() % 6);
        const uint32_t tlut = (random() & 1) ? 0 : static_cast<uint32_t>(random());
        const uint32_t version = random() % 8;
        // Staged or streamed, the hash is XXH3 of the whole input.
        std::vector<uint8_t> input;
        TMEMHasher::hashInput(tmem, t, width, height, tlut, version, input);
        ASSERT_EQ(TMEMHasher::hash(tmem, t, width, height, tlut, version), XXH3_64bits(input.data(), input.size()));
    }
    // Extremes: the tallest tile of one-byte rows, and the widest single row.
    TMEMHasher::hash(tmem, tile(0, 0, 0xFFFF, 0xFFFF), 1, 0xFFFF, 0, 5);
    TMEMHasher::hash(tmem, tile(0, 3, 0xFFFF, 0xFFFF), 0xFFFF, 1, 0x8000, 1);
}

} // namespace
