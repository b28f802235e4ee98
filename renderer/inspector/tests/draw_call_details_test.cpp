#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumo/draw_call_details.h"
#include "lumo/vi_registers.h"

namespace {

using namespace Lumo;

TEST(DrawCallDetails, BlenderAnalysis) {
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

TEST(DrawCallDetails, ReplacementShiftAndSteps) {
    EXPECT_EQ(tileReplacementShift((2u << 12) | (0u << 20)), 2); // bilinear, one cycle
    EXPECT_EQ(tileReplacementShift((2u << 12) | (2u << 20)), 0); // bilinear, copy
    EXPECT_EQ(tileReplacementShift(0u), 0);                      // point sampled
    EXPECT_EQ(tileReplacementShift((3u << 12) | (1u << 20)), 2);
    EXPECT_EQ(textureStepLine("Dsdx", -1024), "Dsdx: 4294966272 (-1.000000)");
    EXPECT_EQ(textureStepLine("Dtdy", 512), "Dtdy: 512 (0.500000)");
}

TEST(DrawCallDetails, TriangleCorners) {
    const CornerRange perspective = triangleCorners(30, 2, 100);
    EXPECT_EQ(perspective.first, 30u);
    EXPECT_EQ(perspective.end, 36u);
    const CornerRange clamped = triangleCorners(30, 0xFFFFFFFFu, 40);
    EXPECT_EQ(clamped.end, 40u);
    const CornerRange past = triangleCorners(90, 2, 40);
    EXPECT_EQ(past.first, 40u);
    EXPECT_EQ(past.end, 40u);
}

TEST(DrawCallDetails, VIRegisterLines) {
    VIRegisters vi;
    vi.STATUS = 0x0000320E; // 16-bit, gamma dither, gamma, anti-aliasing mode 2, pixel advance 3
    vi.ORIGIN = 0x100000;
    vi.X_SCALE = (0x100u << 16) | 0x200;
    vi.Y_SCALE = 0;
    vi.H_START = (108u << 16) | 748;
    const std::vector<std::string> lines = viRegisterLines(vi);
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

TEST(DrawCallDetails, NamesAndOtherModeLines) {
    EXPECT_EQ(imageFormatName(0), "G_IM_FMT_RGBA");
    EXPECT_EQ(imageFormatName(1), "Unknown (1)");
    EXPECT_EQ(imageFormatName(4), "G_IM_FMT_I");
    EXPECT_EQ(imageFormatName(9), "Unknown (9)");
    EXPECT_EQ(pixelSizeName(3), "G_IM_SIZ_32b");
    EXPECT_EQ(pixelSizeName(4), "Unknown (4)");
    EXPECT_EQ(addressingName(3), "G_TX_MIRROR | G_TX_CLAMP");
    EXPECT_EQ(addressingName(7), "Unknown (7)");

    const std::vector<std::string> low = otherModeLowLines(0x2 | (1u << 2) | (3u << 10) | (1u << 14));
    EXPECT_EQ(low[0], "Alpha compare: UNKNOWN");
    EXPECT_EQ(low[6], "Z source: G_ZS_PRIM");
    EXPECT_EQ(low[9], "Z mode: ZMODE_DEC");
    EXPECT_EQ(low[10], "Force blender: 1");
    const std::vector<std::string> high = otherModeHighLines((2u << 20) | (1u << 12) | (1u << 14) | (1u << 19));
    EXPECT_EQ(high[0], "Cycle type: G_CYC_COPY");
    EXPECT_EQ(high[1], "Texture filtering: Unknown");
    EXPECT_EQ(high[3], "Texture LUT: Unknown");
    EXPECT_EQ(high[8], "Texture perspective: G_TP_PERSP");
}

TEST(DrawCallDetails, DumpFiles) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "lumo_dump_test";
    std::filesystem::create_directories(folder);
    const std::string bytes("\x00\x01\xFF\x0A\x0D", 5);
    ASSERT_TRUE(writeDumpFile(folder / "tmem.bin", bytes, true));
    std::ifstream in(folder / "tmem.bin", std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    EXPECT_EQ(read.str(), bytes);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeDumpFile(folder / "missing" / "x.hlsl", "text", false));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Lumo: failed to write "), std::string::npos) << errors;
    std::filesystem::remove_all(folder);
}

} // namespace
