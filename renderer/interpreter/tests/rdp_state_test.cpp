/*
 * Drives the RDP's state setters directly, then through encoded display lists, and checks what
 * they store and which draw attributes they mark as changed. The marks gather in
 * state.drawAttributes, which the steps of a test share, so the tests drain it between steps to
 * tie a mark to its cause. Colour and depth image changes raise flags of their own instead. The
 * display-list test at the end covers the field positions and the segment translation, which
 * direct calls to the setters bypass.
 */
#include "interpreter_fixture.h"

namespace {

using namespace interpreter_tests;
using Lumo::DrawAttribute;
using Lumo::RDP;

class RdpState : public InterpreterFixture {
protected:
    // Reading also clears, so the next call sees just the marks set since. Setup whose marks don't
    // matter needs a call as well, with the result dropped.
    uint32_t takeMarks() {
        const uint32_t mask = state.drawAttributes.mask;
        state.drawAttributes.reset();
        return mask;
    }
    static uint32_t bit(DrawAttribute a) { return 1u << static_cast<uint32_t>(a); }
};

TEST_F(RdpState, ChangeOnlySettersMarkOnlyOnChange) {
    rdp.setCombine(0x1122334455667788ull);
    EXPECT_EQ(takeMarks(), bit(DrawAttribute::Combine));
    rdp.setCombine(0x1122334455667788ull);
    EXPECT_EQ(takeMarks(), 0u);
    rdp.setOtherMode(0x80CFF, 0x10);
    rdp.setOtherMode(0x80CFF, 0x10);
    EXPECT_EQ(takeMarks(), bit(DrawAttribute::OtherMode));
    rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_EQ(rdp.colorImageChanged, 1);
    // The flag stays raised until it is cleared. Clearing it by hand lets the next call show that
    // setting the same image again doesn't raise it.
    rdp.colorImageChanged = 0; // a pair was started with it
    rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_EQ(rdp.colorImageChanged, 0);
    rdp.setDepthImage(0x200000);
    EXPECT_EQ(rdp.depthImageChanged, 1);
    EXPECT_EQ(takeMarks(), 0u); // the images mark nothing themselves
}

TEST_F(RdpState, ImageAddressesKeep24BitsOr31WithExtendedAddressing) {
    // With extended addressing on, bit 31 of the address picks the form. When it is set the low 31
    // bits stay, so 0x81234568 becomes 0x01234568; when it is clear the address is cut to 24 bits
    // as usual, so 0x01234568 becomes 0x234568.
    const struct {
        uint32_t address;
        uint8_t extended;
        uint32_t stored;
    } cases[] = {
        {0x81234568, 0, 0x234568}, {0x81234568, 1, 0x01234568}, {0x01234568, 1, 0x234568}, {0xFFFFFFFF, 1, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        state.extendedState.extendedAddressing = c.extended;
        rdp.setColorImage(0, 2, 320, c.address);
        rdp.setTextureImage(0, 2, 32, c.address);
        rdp.setDepthImage(c.address);
        EXPECT_EQ(rdp.colorImage.address, c.stored) << std::hex << c.address;
        EXPECT_EQ(rdp.textureImage.address, c.stored);
        EXPECT_EQ(rdp.depthImageAddress, c.stored);
    }
}

TEST_F(RdpState, SeventeenPushesAndPopsLeaveTheFirstLevelInForce) {
    rdp.setEnvColor(0xFF800000);
    // Each push copies nothing the test relies on: the colour set after it belongs to the new
    // level, so the first level must still hold 0xFF800000 at the end.
    for (int i = 0; i < 17; ++i) {
        rdp.push(RDP::Env);
        rdp.setEnvColor(0x01020304u * static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(rdp.depths[RDP::Env], RDP::StackLevels);
    takeMarks();
    for (int i = 0; i < 17; ++i) {
        rdp.pop(RDP::Env);
    }
    // Depth counts the level in force as well, so an unpushed stack has depth 1, not 0.
    EXPECT_EQ(rdp.depths[RDP::Env], 1);
    EXPECT_EQ(rdp.envColor().x, 1.0f);
    EXPECT_EQ(rdp.envColor().y, 128.0f / 255.0f);
    EXPECT_EQ(takeMarks(), bit(DrawAttribute::EnvColor));
    // Prim colour and LOD travel together; the prim depth has no stack operations.
    rdp.setPrimColor(128, 16, 0xFFFFFFFF);
    rdp.push(RDP::Prim);
    rdp.setPrimColor(0, 0, 0);
    rdp.pop(RDP::Prim);
    // The LOD fraction is divided by 256 and the minimum level by 32: 128 / 256 and 16 / 32 both
    // give 0.5.
    EXPECT_EQ(rdp.primLOD().x, 0.5f);
    EXPECT_EQ(rdp.primLOD().y, 0.5f);
    rdp.push(RDP::PrimDepth);
    EXPECT_EQ(rdp.depths[RDP::PrimDepth], 1);
}

TEST_F(RdpState, ScissorsFollowTheirAlignmentRecord) {
    rdp.setScissor(2, 40, 20, 1280, 960);
    EXPECT_EQ(rdp.scissorRect(), Lumo::FixedRect(40, 20, 1280, 960)); // default record: unchanged
    EXPECT_EQ(rdp.scissorMode(), 2);
    rdp.setColorImage(0, 2, 320, 0x100000);
    Lumo::AlignmentRecord anchored;
    anchored.leftOrigin = 1024;
    anchored.maxX = 2000;
    anchored.lryOffset = -8;
    rdp.setScissorAlign(anchored);
    rdp.setScissor(0, 40, 20, 1280, 960);
    // An origin of 1024 moves the left edge by the full image width in quarter pixels, 320 × 4 =
    // 1280. The right edge has no origin here and stays at 1280, so the rectangle ends up inverted
    // and is stored that way.
    EXPECT_EQ(rdp.scissorRect(), Lumo::FixedRect(40 + 1280, 20, 1280, 952));
    EXPECT_EQ(rdp.scissorLeftOrigin[0], 1024);
    EXPECT_EQ(takeMarks(), bit(DrawAttribute::Scissor));
    rdp.setScissor(0, 800, 0, 4000, 0); // clamped to maxX
    // The left edge would be 800 + 1280 = 2080 and the right one 4000; both stop at maxX.
    EXPECT_EQ(rdp.scissorRect().ulx, 2000);
    EXPECT_EQ(rdp.scissorRect().lrx, 2000);
    // Origin 2048 leaves the coordinate alone, while 512 adds half the width: 320 × 4 × 512 / 1024
    // = 640.
    EXPECT_EQ(rdp.alignedX(100, 2048), 100);
    EXPECT_EQ(rdp.alignedX(100, 512), 100 + 640);
    rdp.resetExtendedAlignment();
    EXPECT_EQ(rdp.scissorAlignment, Lumo::AlignmentRecord{});
}

TEST_F(RdpState, ExtendedFlagsAndOverridesMark) {
    rdp.setExtendedFlag0(true);
    rdp.setExtendedFlags12(3);
    rdp.setExtendedFlag3(true);
    rdp.setExtendedFlags12(1);
    // Bit 0 is flag 0, bits 1-2 hold flags 1 and 2, bit 3 is flag 3. The second setExtendedFlags12
    // replaces the pair instead of adding to it, so 3 becomes 1 and bit 2 is clear again.
    EXPECT_EQ(rdp.extendedFlags, 0b1011u);
    EXPECT_EQ(takeMarks(), bit(DrawAttribute::ExtendedFlags));
    rdp.setTileOverride(9, 0xABCDull); // tile numbers wrap to the eight tiles
    EXPECT_EQ(rdp.tileOverrides[1], 0xABCDull);
    rdp.clearTileOverride(1);
    EXPECT_EQ(rdp.tileOverrides[1], 0u);
    EXPECT_EQ(takeMarks(), bit(DrawAttribute::Texture));
}

TEST_F(RdpState, ResetRestoresDefaultsButKeepsImagesAndTmem) {
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.tmem[5] = 7;
    rdp.push(RDP::Fill);
    rdp.setFillColor(5);
    rdp.setOtherMode(1, 2);
    state.reset();
    EXPECT_EQ(rdp.depths[RDP::Fill], 1);
    EXPECT_EQ(rdp.fillColor(), 0u);
    EXPECT_EQ(rdp.otherModeHigh, 0u);
    EXPECT_EQ(rdp.scissorRect(), Lumo::FixedRect(0, 0, 8192, 8192));
    EXPECT_EQ(rdp.colorImage.width, 320);
    EXPECT_EQ(rdp.tmem[5], 7);
}

// The base table's fields, through a display list of each numbering.
TEST_F(RdpState, TheBaseTableDecodesItsFields) {
    state.rsp->setSegment(1, 0x300000);
    run(Lumo::GBIFamilyF3D,
        {g::rdp::setScissor(1, 4, 8, 1276, 956), g::rdp::setCombine(0x123456, 0xFEDCBA98),
         g::Command{0xFA000000u | (3u << 8) | 0x40, 0x10203040}, // prim colour, level 3, LOD 0x40
         g::Command{0xEC000000u | (0x1FFu << 13) | (1u << 4) | 0x5, (0x1Fu << 27) | (2u << 18) | (3u << 9) | 4},
         g::Command{0xEE000000u, (0x4000u << 16) | 0xFFFF},
         g::Command{0xEB000000u, (0xFFFu << 16) | (0x33u << 8) | 0x66}, g::Command{0xEA000000u, 0x11223344},
         g::rdp::setColorImage(0, 2, 320, 0x01000040), g::rdp::setDepthImage(0x01000080),
         g::rdp::setTextureImage(2, 1, 64, 0x010000C0)});
    EXPECT_EQ(rdp.scissorRect(), Lumo::FixedRect(4, 8, 1276, 956));
    EXPECT_EQ(rdp.scissorMode(), 1);
    // The command's second word becomes the upper half, and the first word is kept whole in the
    // lower half, command byte 0xFC included.
    EXPECT_EQ(rdp.combine(), 0xFEDCBA98FC123456ull);
    EXPECT_EQ(rdp.primLOD().x, 0.25f);
    EXPECT_EQ(rdp.primLOD().y, 3.0f / 32.0f);
    EXPECT_EQ(rdp.primColor().x, 16.0f / 255.0f);
    // The third coefficient straddles the two words: its upper bits, 5, end the first word and its
    // lower five, 0x1F, start the second, which gives 191.
    const int32_t k[6] = {0x1FF, 1, (5 << 5) | 0x1F, 2, 3, 4};
    EXPECT_TRUE(std::equal(k, k + 6, rdp.convertK));
    EXPECT_EQ(rdp.primDepth().x, 0.5f);
    EXPECT_EQ(rdp.primDepth().y, 1.0f);
    EXPECT_EQ(rdp.keyCenter.x, 0x33 / 255.0f);
    EXPECT_EQ(rdp.keyScale.x, 0x66 / 255.0f);
    EXPECT_EQ(rdp.keyCenter.y, 0x11 / 255.0f);
    EXPECT_EQ(rdp.keyScale.z, 0x44 / 255.0f);
    // Families 2-11 translate image addresses through the segments.
    EXPECT_EQ(rdp.colorImage, (Lumo::TextureImage{0x300040, 0, 2, 320}));
    EXPECT_EQ(rdp.depthImageAddress, 0x300080u);
    EXPECT_EQ(rdp.textureImage, (Lumo::TextureImage{0x3000C0, 2, 1, 64}));

    // Family 0 and raw buffers take them as given (family 0 has no end command: the list runs to the
    // command limit).
    run(Lumo::GBIFamilyUnsupported, {g::rdp::setColorImage(0, 2, 320, 0x01000040)});
    // Cutting to 24 bits drops the segment number 1, and no segment base is added.
    EXPECT_EQ(rdp.colorImage.address, 0x000040u);
}

} // namespace
