// DDS headers and layouts and the low-mip cache, from files built byte by byte; lying headers are
// refused before any byte past the end is read (the sanitizer runs check that too).
#include <gtest/gtest.h>

#include <cstring>

#include "lumo/replacement_formats.h"

namespace {

using namespace Lumo;
using ostrel::RenderFormat;

// Writes the value little-endian and first grows the buffer with zeros when it ends before at + 4,
// so callers can set fields in any order and extend a header just by writing past its end.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4);
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(v >> (8 * i));
}

// The fields from dxgi to arraySize reach the file only when dx10 is set, and dx10 also wins over
// fourcc. With neither, makeDDS writes the mask form.
struct DDSSpec {
    uint32_t width = 4, height = 4, mips = 1;
    const char* fourcc = nullptr; // else 32-bit RGBA masks
    bool dx10 = false;
    uint32_t dxgi = 28, resourceDimension = 3, misc = 0, arraySize = 1;
    uint32_t caps2 = 0;
    size_t dataBytes = 0;
};

std::vector<uint8_t> makeDDS(const DDSSpec& s) {
    // The fixed part is 128 bytes: the four magic bytes and a 124-byte header, whose size field is
    // written at offset 4.
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    put32(out, 12, s.height);
    put32(out, 16, s.width);
    put32(out, 28, s.mips);
    put32(out, 76, 32);
    // The pixel format flags at offset 80 decide what a reader looks at next: 4 points to the
    // four-character code at 84, while 0x41 (RGB with alpha) points to the bit count at 88 and the
    // four masks after it.
    if (s.dx10 || s.fourcc) {
        put32(out, 80, 4);
        std::memcpy(out.data() + 84, s.dx10 ? "DX10" : s.fourcc, 4);
    } else {
        put32(out, 80, 0x41);
        put32(out, 88, 32);
        put32(out, 92, 0xFF);
        put32(out, 96, 0xFF00);
        put32(out, 100, 0xFF0000);
        put32(out, 104, 0xFF000000);
    }
    put32(out, 112, s.caps2);
    // These five writes lie past byte 128, so put32 grows the buffer to 148 bytes. That is the
    // whole extended header.
    if (s.dx10) {
        put32(out, 128, s.dxgi);
        put32(out, 132, s.resourceDimension);
        put32(out, 136, s.misc);
        put32(out, 140, s.arraySize);
        put32(out, 144, 0);
    }
    // Measured rather than fixed, because it is 128 or 148 depending on dx10. The data bytes then
    // hold their own file position modulo 256.
    const size_t header = out.size();
    out.resize(header + s.dataBytes);
    for (size_t i = header; i < out.size(); i++) out[i] = uint8_t(i);
    return out;
}

TEST(DDS, HeaderFormatsFromLegacyAndExtendedHeaders) {
    // The expected bits count one element: a 4 x 4 block for the BC formats (64 for DXT1), a
    // single texel for plain RGBA (32, with block width 1).
    struct Case {
        DDSSpec spec;
        uint32_t format, bits, block, offset;
    };
    const Case cases[] = {
        {{4, 4, 1, "DXT1"}, 71, 64, 4, 128},
        {{4, 4, 1, "DXT5"}, 77, 128, 4, 128},
        {{4, 4, 1, "BC5S"}, 84, 128, 4, 128},
        {{4, 4, 1, nullptr}, 28, 32, 1, 128},
        {{4, 4, 1, nullptr, true, 98}, 98, 128, 4, 148},
    };
    for (const Case& c : cases) {
        const auto bytes = makeDDS(c.spec);
        DDSInfo info;
        // A false result means success here, the reverse of planDDSUpload. These files carry no
        // image data at all, so this call judges the header alone.
        ASSERT_FALSE(readDDSInfo(bytes.data(), bytes.size(), info));
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.bitsPerElement, c.bits);
        EXPECT_EQ(info.blockWidth, c.block);
        EXPECT_EQ(info.dataOffset, c.offset);
        EXPECT_EQ(info.dimension, 1u);
    }
    DDSSpec zeroMips;
    // A header that states zero mips still describes one image, so the count has to come out as 1.
    zeroMips.mips = 0;
    const auto bytes = makeDDS(zeroMips);
    DDSInfo info;
    ASSERT_FALSE(readDDSInfo(bytes.data(), bytes.size(), info));
    EXPECT_EQ(info.mipCount, 1u);
}

TEST(DDS, Bc1SixBySixPadsToEightWithAlignedMips) {
    DDSSpec s;
    s.width = s.height = 6;
    s.mips = 3;
    s.fourcc = "DXT1";
    // 6 x 6 texels take 2 x 2 blocks of 8 bytes, which is 32; the two smaller mips take one block
    // each.
    s.dataBytes = 32 + 8 + 8;
    const auto bytes = makeDDS(s);
    DDSLayout layout;
    std::string reason;
    ASSERT_TRUE(planDDSUpload(bytes.data(), bytes.size(), 16384, layout, reason)) << reason;
    EXPECT_EQ(layout.format, RenderFormat::BC1_UNORM);
    EXPECT_EQ(layout.paddedWidth, 8u);
    EXPECT_EQ(layout.paddedHeight, 8u);
    ASSERT_EQ(layout.mips.size(), 3u);
    // Rows are rows of blocks: 2 blocks of 8 bytes give 16 bytes, padded to a pitch of 256. The
    // row width is that pitch in texels: 256 / 8 blocks x 4 = 128.
    EXPECT_EQ(layout.mips[0].rows, 2u);
    EXPECT_EQ(layout.mips[0].rowBytes, 16u);
    EXPECT_EQ(layout.mips[0].pitch, 256u);
    EXPECT_EQ(layout.mips[0].rowWidth, 128u);
    EXPECT_EQ(layout.mips[0].sourceOffset, 128u);
    // Mips start at multiples of 512 in the upload buffer. Mip 0 fills 2 x 256 = 512 bytes, mip 1
    // ends at 768 and so pushes mip 2 to 1024, where one 256-byte row ends the buffer at 1280.
    for (const DDSMip& mip : layout.mips) EXPECT_EQ(mip.bufferOffset % 512, 0u);
    EXPECT_EQ(layout.mips[1].bufferOffset, 512u);
    // In the file the mips are packed without gaps: 128 + 32 = 160, then 160 + 8 = 168.
    EXPECT_EQ(layout.mips[1].sourceOffset, 160u);
    EXPECT_EQ(layout.mips[2].sourceOffset, 168u);
    // Mip sizes come from the padded side: 8 >> 2 is 2, whereas 6 >> 2 would be 1.
    EXPECT_EQ(layout.mips[2].width, 2u);
    EXPECT_EQ(layout.bufferSize, 1024u + 256u);
}

TEST(DDS, LyingOrUnsupportedFilesAreRefused) {
    DDSSpec good;
    good.width = good.height = 4;
    // Exactly 4 x 4 x 4 bytes, so a file one byte shorter must already fail.
    good.dataBytes = 64;
    struct Case {
        const char* name;
        DDSSpec spec;
        size_t truncateTo; // 0: keep
    };
    auto with = [&](auto change) {
        DDSSpec s = good;
        change(s);
        return s;
    };
    // Each row changes one aspect of a file that loads. Three mips would need 64 + 16 + 4 = 84
    // bytes where 64 exist. In caps2, 0x200 marks a cube and 0xFE00 adds its six faces.
    const Case cases[] = {
        {"truncated data", good, 128 + 63},
        {"truncated header", good, 100},
        {"too many mips", with([](DDSSpec& s) {
             // A side of 4 allows three mips (4, 2, 1). The 100 data bytes would cover a fourth,
             // so the refusal has to come from the count and not from missing data.
             s.mips = 4;
             s.dataBytes = 100;
         }),
         0},
        {"mips past the end", with([](DDSSpec& s) { s.mips = 3; }), 0},
        {"huge side", with([](DDSSpec& s) { s.width = 1u << 20; }), 0},
        {"cube", with([](DDSSpec& s) { s.caps2 = 0xFE00 | 0x200; }), 0},
        {"incomplete cube", with([](DDSSpec& s) { s.caps2 = 0x200 | 0x400; }), 0},
        {"volume", with([](DDSSpec& s) { s.caps2 = 0x200000; }), 0},
        {"array", with([](DDSSpec& s) {
             s.dx10 = true;
             s.arraySize = 2;
         }),
         0},
        {"dx10 cut short", with([](DDSSpec& s) {
             // 140 bytes hold the 128-byte header but end inside the 20-byte extension.
             s.dx10 = true;
             s.dataBytes = 0;
         }),
         140},
        {"unknown legacy code", with([](DDSSpec& s) { s.fourcc = "ABCD"; }), 0},
        {"format above 99", with([](DDSSpec& s) {
             s.dx10 = true;
             s.dxgi = 130;
         }),
         0},
        {"B5G6R5", with([](DDSSpec& s) {
             // 64 data bytes are more than 4 x 4 texels of 16 bits need, so the format itself has
             // to be the cause.
             s.dx10 = true;
             s.dxgi = 85;
         }),
         0},
    };
    for (const Case& c : cases) {
        auto bytes = makeDDS(c.spec);
        if (c.truncateTo != 0) bytes.resize(c.truncateTo);
        // Exactly sized heap copy so the sanitizer catches a read past the end.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        DDSLayout layout;
        std::string reason;
        EXPECT_FALSE(planDDSUpload(exact.data(), exact.size(), 16384, layout, reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
    // The unchanged file must still load; otherwise the refusals above could all stem from a fault
    // in the shared base.
    auto bytes = makeDDS(good);
    DDSLayout layout;
    std::string reason;
    EXPECT_TRUE(planDDSUpload(bytes.data(), bytes.size(), 16384, layout, reason)) << reason;
}

TEST(DDS, PlainRgbaPitchIsPaddedTo256) {
    // 400 bytes round up to 512, while 256 is already a multiple and must not grow.
    EXPECT_EQ(paddedRowPitch(100 * 4), 512u);
    EXPECT_EQ(paddedRowPitch(64 * 4), 256u);
    EXPECT_EQ(dxgiToRenderFormat(28), RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(dxgiToRenderFormat(71), RenderFormat::BC1_UNORM);
    // Numbers without a mapping give UNKNOWN, even one far outside the DXGI range.
    EXPECT_EQ(dxgiToRenderFormat(88), RenderFormat::UNKNOWN);
    EXPECT_EQ(dxgiToRenderFormat(1000), RenderFormat::UNKNOWN);
}

// One low-mip entry: RGBA8 `width` x `height`, mips with the given pitches.
struct LowMipSpec {
    std::string path = "tex/a.dds";
    uint32_t version = 3, width = 8, height = 4, dxgi = 28;
    // The number of pitches is also the mip count that appendLowMip writes.
    std::vector<uint32_t> pitches = {256, 256};
    std::vector<uint32_t> sizes = {}; // default: pitch x rows
    // UINT32_MAX stands for the true length of path; another value is written as it is, which lets
    // a test lie about it.
    uint32_t claimedPathLength = UINT32_MAX;
};

// An entry is a 28-byte header, the mip sizes, the mip pitches, the path, and then the mips.
// Offsets count from where the entry starts, so entries can be appended one after another. Mip i
// is filled with the byte i + 1.
void appendLowMip(std::vector<uint8_t>& out, const LowMipSpec& s) {
    const size_t start = out.size();
    const uint32_t m = uint32_t(s.pitches.size());
    std::vector<uint32_t> sizes = s.sizes;
    // The row count stops at 1, as in 4 >> 3, which would otherwise give a mip of no bytes.
    for (uint32_t i = 0; sizes.size() < m; i++) sizes.push_back(s.pitches[i] * std::max(s.height >> i, 1u));
    std::memcpy(&out.emplace_back(), "L", 1);
    out.insert(out.end(), {'O', 'M', 'C'});
    put32(out, start + 4, s.version);
    put32(out, start + 8, s.width);
    put32(out, start + 12, s.height);
    put32(out, start + 16, s.dxgi);
    put32(out, start + 20, m);
    put32(out, start + 24, s.claimedPathLength == UINT32_MAX ? uint32_t(s.path.size()) : s.claimedPathLength);
    for (uint32_t i = 0; i < m; i++) put32(out, start + 28 + 4 * i, sizes[i]);
    for (uint32_t i = 0; i < m; i++) put32(out, start + 28 + 4 * (m + i), s.pitches[i]);
    out.insert(out.end(), s.path.begin(), s.path.end());
    for (uint32_t i = 0; i < m; i++) {
        // The padding counts from the start of the whole file and not of the entry, so the mips of
        // a second entry are aligned too.
        out.resize((out.size() + 511) / 512 * 512);
        out.resize(out.size() + sizes[i], uint8_t(i + 1));
    }
}

TEST(LowMipCache, ReadsEntriesWithAlignedMips) {
    std::vector<uint8_t> file;
    appendLowMip(file, {});
    LowMipSpec second;
    // The backslash must come back as a forward slash, as the last checks show.
    second.path = "tex\\b.png";
    second.pitches = {256};
    second.width = 3;
    second.height = 3;
    appendLowMip(file, second);
    std::vector<LowMipEntry> entries;
    ASSERT_TRUE(parseLowMipCache(file.data(), file.size(), 16384, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "tex/a.dds");
    EXPECT_EQ(entries[0].format, RenderFormat::R8G8B8A8_UNORM);
    ASSERT_EQ(entries[0].mips.size(), 2u);
    // Header, sizes, pitches and path take 28 + 16 + 9 = 53 bytes, so mip 0 starts at 512. Its 4
    // rows of 256 bytes end at 1536, where mip 1 follows directly.
    EXPECT_EQ(entries[0].mips[0].offset, 512u);
    EXPECT_EQ(entries[0].mips[1].offset, 1536u);
    EXPECT_EQ(entries[0].mips[1].width, 4u);
    EXPECT_EQ(entries[0].mips[0].rowWidth, 64u);
    EXPECT_EQ(entries[1].path, "tex/b.png");
    EXPECT_EQ(entries[1].mips[0].offset % 512, 0u);
}

TEST(LowMipCache, AnyBadEntryRejectsTheWholeFile) {
    struct Case {
        const char* name;
        LowMipSpec spec;
        size_t cut; // bytes removed from the end
    };
    auto with = [](auto change) {
        LowMipSpec s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"version 4", with([](LowMipSpec& s) { s.version = 4; }), 0},
        {"truncated mip", LowMipSpec(), 1},
        {"path past the end", with([](LowMipSpec& s) { s.claimedPathLength = 0x7FFFFFFF; }), 0},
        {"pitch below the row", with([](LowMipSpec& s) {
             // A row of 8 texels needs 32 bytes, twice this pitch.
             s.pitches = {16, 256};
         }),
         0},
        {"size below pitch x rows", with([](LowMipSpec& s) {
             // Mip 0 needs 256 x 4 = 1024 bytes but claims 512; mip 1 claims more than its 512.
             s.sizes = {512, 1024};
         }),
         0},
        {"too many mips", with([](LowMipSpec& s) {
             // An 8 x 4 image has four mips at most (8, 4, 2, 1), and this claims five.
             s.pitches = {256, 256, 256, 256, 256};
         }),
         0},
        {"unknown format", with([](LowMipSpec& s) { s.dxgi = 0; }), 0},
        {"huge side", with([](LowMipSpec& s) {
             s.width = 1u << 20;
             s.pitches = {256};
         }),
         0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file;
        // A good entry comes first, so the empty result below shows that entries already read are
        // dropped as well.
        appendLowMip(file, LowMipSpec());
        appendLowMip(file, c.spec);
        file.resize(file.size() - c.cut);
        std::vector<uint8_t> exact(file.begin(), file.end());
        std::vector<LowMipEntry> entries;
        EXPECT_FALSE(parseLowMipCache(exact.data(), exact.size(), 16384, entries)) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
    }
    // Seven bytes: the magic is right, but the version field is cut short.
    std::vector<uint8_t> shortHeader = {'L', 'O', 'M', 'C', 3, 0, 0};
    std::vector<LowMipEntry> entries;
    EXPECT_FALSE(parseLowMipCache(shortHeader.data(), shortHeader.size(), 16384, entries));
}

} // namespace
