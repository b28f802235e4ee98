/*
 * Checks the analysis and text behind the draw call details: blender and viewport arithmetic,
 * register and mode decoding, vertex data and dump files. Most tests feed hand-packed values to
 * one function and compare whole lines, so spacing, digits and letter case are part of what is
 * fixed. Limits get as much attention as normal input: unnamed values, short arrays, empty ranges
 * and overflow each have an expected result. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumo/draw_call_details.h"
#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;

// The rows show how the force bit changes the count: without it the last cycle isn't computed, so
// one-cycle mode computes 0 of 1 and two-cycle mode 1 of 2. Copy mode uses no blender cycles even
// with the bit set.
TEST(DrawCallDetails, BlenderAnalysis) {
    // The cycle type sits in bits 20 and 21 of the high word, while the force bit below belongs to
    // the low word.
    constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, Copy = 2u << 20;
    constexpr uint32_t Force = 1u << 14;
    struct Case {
        const char* name;
        uint32_t l, h;
        int used, computed;
        bool simple;
        int approximation;
    } cases[] = {
        {"one cycle without force blender", 0x00500000, OneCycle, 1, 0, true, 0},
        {"one cycle forced, framebuffer blend that can overflow", 0x00400000 | Force | 0x00010000 << 2, OneCycle, 1, 1,
         false, 0},
        {"two cycles forced, 0x0050", 0x00500000 | Force, TwoCycle, 2, 2, false, 1},
        {"two cycles, 0x0050 without force", 0x00500000, TwoCycle, 2, 1, true, 0},
        {"two cycles forced, M0 = M1 = 1, B1 = 0, P0 = 2", 0x80500000 | (1u << 26) | Force, TwoCycle, 2, 2, false, 2},
        {"copy", 0x00500000 | Force, Copy, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlenderAnalysis a = analyzeBlender(c.l, c.h);
        EXPECT_EQ(a.cyclesUsed, c.used);
        EXPECT_EQ(a.cyclesComputed, c.computed);
        EXPECT_EQ(a.simpleEmulation, c.simple);
        EXPECT_EQ(a.approximation, c.approximation);
    }
    // 0x0050 without force blender: the one computed cycle neither passes through nor overflows.
    const BlenderAnalysis one = analyzeBlender(0x00500000, TwoCycle);
    EXPECT_FALSE(one.passthrough[0]);
    EXPECT_FALSE(one.overflow[0]);
    EXPECT_TRUE(one.usesFramebuffer[0]);
    EXPECT_FALSE(one.usesFramebuffer[1]); // not computed
}

// The shift depends on both the filter in bits 12 and 13 and the cycle type in bits 20 and 21: a
// filtered tile gives 2 in one- or two-cycle mode, but 0 in copy mode.
TEST(DrawCallDetails, ReplacementShiftAndSteps) {
    EXPECT_EQ(tileReplacementShift((2u << 12) | (0u << 20)), 2); // bilinear, one cycle
    EXPECT_EQ(tileReplacementShift((2u << 12) | (2u << 20)), 0); // bilinear, copy
    EXPECT_EQ(tileReplacementShift(0u), 0);                      // point sampled
    EXPECT_EQ(tileReplacementShift((3u << 12) | (1u << 20)), 2);
    // The step is printed twice, first as raw unsigned bits and then as a signed value divided by
    // 1024: -1024 shows as 2^32 - 1024 = 4294966272 and as -1.
    EXPECT_EQ(textureStepLine("Dsdx", -1024), "Dsdx: 4294966272 (-1.000000)");
    EXPECT_EQ(textureStepLine("Dtdy", 512), "Dtdy: 512 (0.500000)");
}

// A range starts at the first corner and spans three corners per triangle, 30 + 2 * 3 = 36, with
// the end exclusive and both bounds limited to the number of corners available.
TEST(DrawCallDetails, TriangleCorners) {
    const CornerRange perspective = triangleCorners(30, 2, 100);
    EXPECT_EQ(perspective.first, 30u);
    EXPECT_EQ(perspective.end, 36u);
    // In 32 bits 30 + 0xFFFFFFFF * 3 would wrap to 27, below the start, so the limit has to hold
    // without that wrap.
    const CornerRange clamped = triangleCorners(30, 0xFFFFFFFFu, 40);
    EXPECT_EQ(clamped.end, 40u);
    // A start past the available corners moves back to the limit, leaving an empty range and not
    // one with its end before its start.
    const CornerRange past = triangleCorners(90, 2, 40);
    EXPECT_EQ(past.first, 40u);
    EXPECT_EQ(past.end, 40u);
}

TEST(DrawCallDetails, VIRegisterLines) {
    VIRegisters vi;
    vi.STATUS = 0x0000320E; // 16-bit, gamma dither, gamma, anti-aliasing mode 2, pixel advance 3
    vi.ORIGIN = 0x100000;
    // The offset is in the high half and the scale in the low half. The offset reads 0x100 / 1024
    // = 0.25, while the scale is shown inverted, 1024 / 0x200 = 2.
    vi.X_SCALE = (0x100u << 16) | 0x200;
    vi.Y_SCALE = 0;
    vi.H_START = (108u << 16) | 748;
    const std::vector<std::string> lines = viRegisterLines(vi);
    // Looks for a whole line, leading spaces included, wherever it stands, so the order of the
    // lines isn't checked.
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("  Type: 16_BIT"));
    EXPECT_TRUE(has("  Gamma Dither Enable: 1"));
    EXPECT_TRUE(has("  Anti-Aliasing Mode: RESAMP_ONLY"));
    EXPECT_TRUE(has("  Pixel Advance: 3"));
    EXPECT_TRUE(has("Origin: 1048576 / 0x100000"));
    EXPECT_TRUE(has("  X Scale: 2.000000"));
    EXPECT_TRUE(has("  X Offset: 0.250000"));
    EXPECT_TRUE(has("  Y Scale: inf")); // the hardware's division by a zero scale, shown
    EXPECT_TRUE(has("  H Start: 108"));
    EXPECT_TRUE(has("  H End: 748"));
}

// Values without a name keep their number in the text for formats, sizes and addressing, but the
// mode lines show just a bare unknown.
TEST(DrawCallDetails, NamesAndOtherModeLines) {
    EXPECT_EQ(imageFormatName(0), "G_IM_FMT_RGBA");
    EXPECT_EQ(imageFormatName(1), "Unknown (1)");
    EXPECT_EQ(imageFormatName(4), "G_IM_FMT_I");
    EXPECT_EQ(imageFormatName(9), "Unknown (9)");
    EXPECT_EQ(pixelSizeName(3), "G_IM_SIZ_32b");
    EXPECT_EQ(pixelSizeName(4), "Unknown (4)");
    // Addressing is a pair of flags, so 3 joins both names; 7 has a bit beyond them and is
    // reported as unknown as a whole, not partly decoded.
    EXPECT_EQ(addressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
    EXPECT_EQ(addressingName(7), "Unknown (7)");

    // Alpha compare is 2, which has no name; bit 2 selects the primitive Z source, bits 10 and 11
    // hold Z mode 3, and bit 14 forces the blender. Lines are checked by position, so inserting
    // one earlier in the list shifts these indices.
    const std::vector<std::string> low = otherModeLowLines(0x2 | (1u << 2) | (3u << 10) | (1u << 14));
    EXPECT_EQ(low[0], "Alpha compare: UNKNOWN");
    EXPECT_EQ(low[6], "Z source: G_ZS_PRIM");
    EXPECT_EQ(low[9], "Z mode: ZMODE_DEC");
    EXPECT_EQ(low[10], "Force blender: 1");
    // Filter 1 and LUT type 1 are the unnamed values of their two-bit fields, in bits 12 to 13 and
    // 14 to 15.
    const std::vector<std::string> high = otherModeHighLines((2u << 20) | (1u << 12) | (1u << 14) | (1u << 19));
    EXPECT_EQ(high[0], "Cycle type: G_CYC_COPY");
    EXPECT_EQ(high[1], "Texture filtering: Unknown");
    EXPECT_EQ(high[3], "Texture LUT: Unknown");
    EXPECT_EQ(high[8], "Texture perspective: G_TP_PERSP");
}

// Zero and numbers outside 1 to 5 share the fallback text, even when cast from a number that
// matches no listed reason.
TEST(DrawCallDetails, FlushReasonTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "No valid reason provided."},
        {1, "The next framebuffer pair samples from this color image."},
        {2, "The next framebuffer pair samples from this depth image."},
        {3, "The color image was changed."},
        {4, "The depth image was changed."},
        {5, "All display lists were processed."},
        {6, "No valid reason provided."},
        {0xFFFFFFFFu, "No valid reason provided."},
    };
    for (const auto& [reason, text] : cases)
        EXPECT_STREQ(flushReasonText(static_cast<FlushReason>(reason)), text) << reason;
}

// Edges are (translate - ratio × scale) × 4 rounded half away from zero, the corners ordered.
TEST(DrawCallDetails, ViewportRectangle) {
    // Clip entries 0 and 2 give the horizontal edges, 1 and 3 the vertical ones. For the 320x240
    // row, 160 - (-1 * 160) = 320 and 160 - 160 = 0, which are ordered and multiplied by 4 to give
    // 0 and 1280. The negative Y scale gives 0 and 240, so 0 and 960.
    struct Case {
        const char* name;
        float scaleX, scaleY, translateX, translateY;
        std::array<int16_t, 4> clip;
        FixedRect expected;
    } cases[] = {
        {"a 320x240 viewport", 160.0f, -120.0f, 160.0f, 120.0f, {-1, -1, 1, 1}, FixedRect(0, 0, 1280, 960)},
        {"quarter-pixel halves round away from zero",
         0.0f,
         0.0f,
         0.125f,
         -0.125f,
         {0, 0, 0, 0},
         FixedRect(1, -1, 1, -1)},
        {"a half below a whole", 0.0f, 0.0f, 2.375f, -2.375f, {0, 0, 0, 0}, FixedRect(10, -10, 10, -10)},
        {"just under a half rounds down", 0.0f, 0.0f, 0.12f, -0.12f, {0, 0, 0, 0}, FixedRect(0, 0, 0, 0)},
        {"corners swapped by the ratios", 10.0f, 10.0f, 0.0f, 0.0f, {2, 1, -1, -2}, FixedRect(-80, -40, 40, 80)},
    };
    // The half cases rule out other roundings: 0.125 * 4 = 0.5 must give 1, where rounding to even
    // gives 0, and -2.375 * 4 = -9.5 must give -10, where adding a half and flooring gives -9.
    for (const Case& c : cases) {
        RSPViewport vp;
        vp.scale = {c.scaleX, c.scaleY, 1.0f};
        vp.translate = {c.translateX, c.translateY, 0.0f};
        EXPECT_EQ(viewportRect(vp, c.clip), c.expected) << c.name;
    }
}

// A minimum above the maximum on either axis means nothing was sampled and gives no lines. Equal
// bounds are valid, since the maximum is inclusive: they describe a single texel.
TEST(DrawCallDetails, SampledTexcoordLines) {
    EXPECT_TRUE(sampledTexcoordLines(FixedRect()).empty()); // never measured
    EXPECT_TRUE(sampledTexcoordLines(FixedRect(4, 0, 3, 8)).empty());
    EXPECT_TRUE(sampledTexcoordLines(FixedRect(0, 4, 8, 3)).empty());
    EXPECT_EQ(sampledTexcoordLines(FixedRect(-2, 5, -2, 5)),
              (std::vector<std::string>{"Min Texcoord: -2 5", "Max Texcoord: -2 5"}));
    EXPECT_EQ(sampledTexcoordLines(FixedRect(0, 1, 31, 15)),
              (std::vector<std::string>{"Min Texcoord: 0 1", "Max Texcoord: 31 15"}));
}

// The type decides which fields are printed, so values that don't belong to it are left out.
TEST(DrawCallDetails, FramebufferOperationLines) {
    FramebufferOperation write;
    write.type = FramebufferOperation::WriteChanges;
    write.address = 0x80100000u;
    write.id = 12;
    EXPECT_EQ(framebufferOperationLines(write),
              (std::vector<std::string>{"WriteChanges", "Address: 0x80100000", "Tile ID: 12"}));

    FramebufferOperation copy;
    copy.type = FramebufferOperation::CreateTileCopy;
    copy.address = 0x1000;
    copy.id = 3;
    // Address, size, format, then left, top, right and bottom; the last two values don't appear in
    // the expected lines.
    copy.tile = {0x2000, 2, 0, 1, 2, 33, 44, 320, 0};
    EXPECT_EQ(framebufferOperationLines(copy),
              (std::vector<std::string>{"CreateTileCopy", "Address (Operation): 0x00001000", "Tile ID: 3",
                                        "Address (Tile): 0x00002000", "Left: 1", "Top: 2", "Right: 33", "Bottom: 44",
                                        "Pixel Size: G_IM_SIZ_16b", "Pixel Format: G_IM_FMT_RGBA"}));

    // The address isn't printed for this type, and ulScaleT is left unset to show its default of
    // 0. Masks print in uppercase hex, the hash in lowercase.
    FramebufferOperation reinterpret;
    reinterpret.type = FramebufferOperation::ReinterpretTile;
    reinterpret.id = 5;
    reinterpret.srcSiz = 2;
    reinterpret.srcFmt = 0;
    reinterpret.dstId = 6;
    reinterpret.dstSiz = 1;
    reinterpret.dstFmt = 9;
    reinterpret.ulScaleS = 1;
    reinterpret.texelShift[0] = 3;
    reinterpret.texelShift[1] = 4;
    reinterpret.texelMask[0] = 0x1F;
    reinterpret.texelMask[1] = 0xFF;
    reinterpret.tlutHash = 0xABCDEF0123456789ull;
    EXPECT_EQ(framebufferOperationLines(reinterpret),
              (std::vector<std::string>{"ReinterpretTile", "Source Tile ID: 5", "Source Pixel Size: G_IM_SIZ_16b",
                                        "Source Pixel Format: G_IM_FMT_RGBA", "Destination Tile ID: 6",
                                        "Destination Pixel Size: G_IM_SIZ_8b", "Destination Pixel Format: Unknown (9)",
                                        "UL Scale S: 1", "UL Scale T: 0", "Texel Shift: 3 4", "Texel Mask: 0x1F 0xFF",
                                        "TLUT Hash: 0xabcdef0123456789"}));

    FramebufferOperation other;
    // An unknown type yields one line and none of the operation's fields.
    other.type = 7;
    EXPECT_EQ(framebufferOperationLines(other), std::vector<std::string>{"Unknown"});
}

// A line number counts face indices, and the index found there selects the vertex: entry 1 refers
// to vertex 1, whose position starts at float 1 * 3, texture coordinate at 1 * 2 and colour at 1 *
// 4. The light field shows index and count as 5/2, and the screen position leaves out its fourth
// component.
TEST(DrawCallDetails, VertexAndTriangleContentsLines) {
    DrawData d;
    d.faceIndices = {5, 1};
    d.posFloats = {0, 0, 0, 1.5f, -2.0f, 3.25f};
    d.tcFloats = {0, 0, 0.5f, 1.0f};
    d.normColBytes = {0, 0, 0, 0, 10, 20, 30, 255};
    d.viewProjIndices = {0, 2};
    d.worldIndices = {0, 3};
    d.fogIndices = {0, 4};
    d.lightIndices = {0, 5};
    d.lightCounts = {0, 2};
    d.lookAtIndices = {0, 6};
    d.posTransformed = {{}, {1.0f, 2.0f, 3.0f, 4.0f}};
    d.posScreen = {{}, {10.0f, 20.0f, 0.12345f, 1.0f}};
    EXPECT_EQ(vertexContentsLine(d, 1),
              "#1: INDEX 1 POS 1.50 -2.00 3.25 TC 0.50 1.00 NORM/COL 10 20 30 255 VIEWPROJ 2 WORLD 3 FOG 4 LIGHT 5/2 "
              "LOOKAT 6 POS_TF 1.00 2.00 3.00 4.00 POS_SCR 10.00 20.00 0.1235");
    EXPECT_EQ(vertexContentsLine(d, 0), std::nullopt); // vertex 5 has no records
    EXPECT_EQ(vertexContentsLine(d, 2), std::nullopt); // past the face indices
    // Vertex 1 now lacks just its look-at index, and the whole line is withheld, not printed with
    // a gap.
    d.lookAtIndices.pop_back();
    EXPECT_EQ(vertexContentsLine(d, 1), std::nullopt);

    // Raw data is read directly by entry number, without face indices: four position floats, two
    // texture coordinates and four colour floats per entry.
    d.rawPosFloats = {1, 2, 3, 4, 5, 6, 7, 8};
    d.rawTcFloats = {0.5f, 0.25f, 9, 10};
    d.rawColFloats = {0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 1, 1};
    EXPECT_EQ(triangleContentsLine(d, 0), "#0: POS 1.000 2.000 3.000 4.000 TC 0.500 0.250 COL 0.100 0.200 0.300 0.400");
    // Entry 1 needs colour floats 4 to 7, so dropping the last one makes it incomplete.
    d.rawColFloats.resize(7);
    EXPECT_EQ(triangleContentsLine(d, 1), std::nullopt);

    // Apart from the id, which prints -1 as unsigned hex, the figures are the defaults of a new
    // TransformGroup, so changing a default changes this text.
    TransformGroup g;
    g.groupId = -1;
    EXPECT_EQ(transformGroupLine(g),
              "0xFFFFFFFF (POS 2 ROT 2 SCA 2 SKEW 2 PERSP 2 VERT 0 TC 0 TILE 2 LOOKAT 2 ORDER 1 ASPECT 0 EDIT 0)");
}

TEST(DrawCallDetails, DumpFiles) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "lumo_dump_test";
    std::filesystem::create_directories(folder);
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end. The bytes 0x0A and 0x0D would expose newline translation on platforms whose text
    // mode changes them.
    const std::string bytes("\x00\x01\xFF\x0A\x0D", 5);
    ASSERT_TRUE(writeDumpFile(folder / "tmem.bin", bytes, true));
    std::ifstream in(folder / "tmem.bin", std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    EXPECT_EQ(read.str(), bytes);

    // Capture must start before the failing write and end before the text is examined. The parent
    // folder doesn't exist, so the write has to return false and report to stderr, not create the
    // folder.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeDumpFile(folder / "missing" / "x.hlsl", "text", false));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Lumo: failed to write "), std::string::npos) << errors;
    std::filesystem::remove_all(folder);
}

} // namespace
