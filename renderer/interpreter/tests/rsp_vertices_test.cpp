/*
 * Runs short command lists for the F3D and F3DEX2 families and checks what they leave in the RSP
 * and RDP state. Records such as lights and viewports are placed in RDRAM first; `run` takes the
 * family and its commands, and the tests then read the `rsp` and `state.rdp` fields directly. That
 * state carries over from one `run` to the next, so a test calls `rsp.reset()` where earlier
 * results would blur a check.
 */
#include "interpreter_fixture.h"

namespace {

using namespace interpreter_tests;
using Lumo::RSP;

constexpr uint32_t LightAddress = 0x3000;

class RspVertexState : public InterpreterFixture {
protected:
    RspVertexState() { g::write_light(rdram, LightAddress, {10, 20, 30}, {0, 0, 127}); }
    // Samples one byte from each part of the record written above: the first colour byte, and the
    // third direction byte at offset 10.
    bool lightLoaded(uint32_t index) const { return rsp.lights[index][0] == 10 && rsp.lights[index][10] == 127; }
};

// Light and look-at commands, per family: what each lands on, and indices past the eight lights
// skipped.
TEST_F(RspVertexState, LightCommandsLandOnTheirLightOrAreSkipped) {
    // F3D indices step by 2 from 0x86, so 0x94 is light (0x94 - 0x86) / 2 = 7 and 0x96 would be
    // light 8. F3DEX2 offsets step by 24 bytes with the two look-at vectors first: 6 * 8 = 48 is
    // light 0 and 27 * 8 = 216 is light (216 - 48) / 24 = 7.
    const struct {
        uint32_t family;
        g::Command command;
        int light;  // -1: none
        int lookAt; // -1: none, 0: x, 1: y
    } cases[] = {
        {Lumo::GBIFamilyF3D, g::f3d::movemem(0x86, 16, LightAddress), 0, -1},
        {Lumo::GBIFamilyF3D, g::f3d::movemem(0x94, 16, LightAddress), 7, -1},
        {Lumo::GBIFamilyF3D, g::f3d::movemem(0x96, 16, LightAddress), -1, -1}, // no such index
        {Lumo::GBIFamilyF3D, g::f3d::movemem(0x82, 16, LightAddress), -1, 1},
        {Lumo::GBIFamilyF3D, g::f3d::movemem(0x84, 16, LightAddress), -1, 0},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::movemem(10, 6 * 8, 16, LightAddress), 0, -1},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::movemem(10, 3 * 8, 16, LightAddress), -1, 1},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::movemem(10, 0, 16, LightAddress), -1, 0},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::movemem(10, 27 * 8, 16, LightAddress), 7, -1},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::movemem(10, 30 * 8, 16, LightAddress), -1, -1}, // light 8
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::movemem(10, 31 * 8, 16, LightAddress), -1, -1},
    };
    for (const auto& c : cases) {
        rsp.reset();
        // Cleared by hand after the reset, so a 1 below can come only from the command.
        rsp.lookAtChanged = 0;
        run(c.family, {c.command});
        for (uint32_t i = 0; i < RSP::MaxLights; ++i) {
            // Looks at every slot, not just the expected one, so a record that lands on the wrong
            // light fails too.
            EXPECT_EQ(lightLoaded(i), static_cast<int>(i) == c.light) << std::hex << c.command.w0 << " light " << i;
        }
        EXPECT_EQ(rsp.lookAtChanged, c.lookAt >= 0 ? 1 : 0) << std::hex << c.command.w0;
        if (c.lookAt >= 0) {
            // The stored direction (0, 0, 127) is normalised on load, which makes z exactly 1.
            EXPECT_EQ((c.lookAt == 1 ? rsp.lookAtY : rsp.lookAtX).z, 1.0f);
        }
    }
}

TEST_F(RspVertexState, LightCountsAndColoursStayWithinTheEightLights) {
    const struct {
        uint32_t family;
        g::Command command;
        uint32_t count;
    } counts[] = {
        {Lumo::GBIFamilyF3D, g::f3d::moveword(2, 0, (3 + 1) << 5), 3},
        {Lumo::GBIFamilyF3D, g::f3d::moveword(2, 0, 0), 7}, // (0 - 1) as 8 bits is 255
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::moveword(2, 0, 2 * 24), 2},
        {Lumo::GBIFamilyF3DEX2, g::f3dex2::moveword(2, 0, 200 * 24), 7},
    };
    // F3D encodes (count + 1) * 32, so 128 gives 128 / 32 - 1 = 3; F3DEX2 encodes count * 24, so
    // 48 gives 2. Anything larger is clamped to 7.
    for (const auto& c : counts) {
        run(c.family, {c.command});
        EXPECT_EQ(rsp.lightCount, c.count) << std::hex << c.command.w1;
    }
    rsp.reset();
    // The offset picks the light, in steps of 32 bytes here and 24 for F3DEX2 below. Offsets 8 *
    // 32 and 0xFFFF lie past the table and must write nothing.
    run(Lumo::GBIFamilyF3D, {g::f3d::moveword(10, 2 * 32, 0x11223344), g::f3d::moveword(10, 8 * 32, 0x55667788),
                             g::f3d::moveword(10, 0xFFFF, 1)});
    EXPECT_EQ(rsp.lights[2][0], 0x11);
    // One command fills both copies of the colour: byte 0 opens the first and byte 7 closes the
    // second.
    EXPECT_EQ(rsp.lights[2][7], 0x44);
    // No reset comes before this run, so light 2 is still set when the touched lights are counted.
    run(Lumo::GBIFamilyF3DEX2, {g::f3dex2::moveword(10, 5 * 24, 0xAABBCCDD), g::f3dex2::moveword(10, 8 * 24, 1)});
    EXPECT_EQ(rsp.lights[5][4], 0xAA);
    // Nothing else was written: the light table is the whole of what changed.
    int touched = 0;
    for (const auto& light : rsp.lights) {
        touched += light[0] != 0 ? 1 : 0;
    }
    EXPECT_EQ(touched, 2);
}

TEST_F(RspVertexState, ClipRatiosFogAndTheStartHooks) {
    // Ratio n sits at offset 4 + 8 * n, so 20 is ratio 2, and 0xFFFE is read as a signed 16-bit
    // -2. The fog word packs two signed halves: 0x01F4 is 500 and 0xFF38 is -200.
    run(Lumo::GBIFamilyF3D, {g::f3d::moveword(4, 4 + 8 * 2, 0xFFFE), g::f3d::moveword(4, 0, 5),
                             g::f3d::moveword(4, 4 + 8 * 9, 5), g::f3d::moveword(8, 0, 0x01F4FF38)});
    EXPECT_EQ(rsp.clipRatios[2], -2);
    EXPECT_EQ(rsp.clipRatios[0], 1); // offset 0 names no ratio: skipped
    EXPECT_EQ(rsp.fogMul, 500.0f);
    EXPECT_EQ(rsp.fogOffset, -200.0f);
    // Runs on top of the fog values just set, so 256 shows that the hook overwrites them.
    gbi.startHook(&state);
    EXPECT_EQ(rsp.fogMul, 256.0f);
    EXPECT_EQ(rsp.lookAtX.x, 1.0f);
    EXPECT_EQ(rsp.lookAtY.y, 1.0f);

    Lumo::buildGBI(gbi, Lumo::GBIFamilyF3DEX2);
    gbi.reloadHook(&state);
    EXPECT_EQ(rsp.clipRatios[0], 2);
    EXPECT_EQ(rsp.clipRatios[3], -2);
}

TEST_F(RspVertexState, GeometryAndOtherModesReachTheirStacksAndTheRDP) {
    run(Lumo::GBIFamilyF3D, {g::f3d::setGeometryMode(0x20005), g::f3d::clearGeometryMode(0x800001),
                             g::Command{0xB9000000u | (3u << 8) | 2, 0x18}, // low word: 2 bits at 3
                             g::Command{0xBA000000u | (20u << 8) | 2, 0x200000}});
    // Bit 0 was set and then cleared; clearing 0x800000, which was not set, changes nothing.
    EXPECT_EQ(rsp.geometryMode(), 0x20004u);
    EXPECT_TRUE(state.drawAttributes.isChanged(static_cast<uint32_t>(Lumo::DrawAttribute::GeometryMode)));
    EXPECT_EQ(state.rdp->otherModeLow, 0x18u);
    // Only the two bits at 20 belong to the command's field; the rest of the high word keeps its
    // earlier value.
    EXPECT_EQ(state.rdp->otherModeHigh, 0x80CFFu | 0x200000u);

    rsp.reset();
    // F3DEX2: keep-mask then set bits; other-mode length and shift counted from the top.
    run(Lumo::GBIFamilyF3DEX2, {g::Command{0xD9000000u | (0xFFFFFFu & ~0x800000u), 0x400},
                                g::Command{0xE2000000u | (28u << 8) | 1, 0x8}, // len 2, shift 31 - 1 - 28 = 2
                                g::Command{0xEF000000u | 0x123456, 0x0F0F0000u}});
    EXPECT_EQ(rsp.geometryMode(), 0x400u);
    EXPECT_EQ(state.rdp->otherModeHigh, 0x123456u);
    EXPECT_EQ(state.rdp->otherModeLow, 0x0F0F0000u);

    rsp.reset();
    // Repeated alone, since the 0xEF command above replaced both whole words and hid this result.
    // The value 0x8 lies inside the two-bit field at shift 2.
    run(Lumo::GBIFamilyF3DEX2, {g::Command{0xE2000000u | (28u << 8) | 1, 0x8}});
    EXPECT_EQ(state.rdp->otherModeLow, 0x8u);
    rsp.pushOtherMode();
    // A length of 32 replaces the whole word, a width at which a mask built as 1u << length would
    // be undefined.
    rsp.setOtherModeL(32, 0, 0xFFFF);
    rsp.popOtherMode();
    EXPECT_EQ(state.rdp->otherModeLow, 0x8u);
    // Twenty pushes without a pop run into the depth limit; the count must stop at `StateLevels`.
    for (int i = 0; i < 20; ++i) {
        rsp.pushGeometryMode();
    }
    EXPECT_EQ(rsp.geometryModeCount, RSP::StateLevels);
}

TEST_F(RspVertexState, TextureAndViewportCommands) {
    // Vp: scale (640, 480, 511, 0), translate (640, 480, 511, 0), in quarter pixels.
    for (uint32_t i = 0; i < 8; ++i) {
        const uint16_t values[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        // RDRAM holds each 32-bit word in host order, so the halfword at address a is found at a ^
        // 2.
        std::memcpy(rdram + ((0x4000 + 2 * i) ^ 2), &values[i], 2);
    }
    run(Lumo::GBIFamilyF3D,
        {g::Command{0xBB000000u | (2u << 11) | (3u << 8) | 1, 0x80004000u}, g::f3d::movemem(0x80, 16, 0x4000)});
    // The command's level field holds one less than the count: 2 is stored as 3 levels.
    EXPECT_EQ(rsp.textureTile, 3);
    EXPECT_EQ(rsp.textureLevels, 3);
    EXPECT_EQ(rsp.textureOn, 1);
    EXPECT_EQ(rsp.textureScaleS, 0x8000);
    EXPECT_EQ(rsp.textureScaleT, 0x4000);
    EXPECT_EQ(rsp.viewportStack[0].scale[0], 160.0f);
    EXPECT_EQ(rsp.viewportStack[0].translate[1], 120.0f);
    EXPECT_EQ(rsp.viewportChanged, 1);

    // Anchored at half the 320-wide colour image: 160 pixels further right.
    state.rdp->setColorImage(0, 2, 320, 0x100000);
    rsp.setViewportAlign(128, 4, 0);
    run(Lumo::GBIFamilyF3DEX2, {g::f3dex2::movemem(8, 0, 16, 0x4000), g::Command{0xD7000000u | (1u << 1), 0}});
    // Both the anchor's 160 and the offset of 4 are added before the division: 804 / 4 = 201.
    EXPECT_EQ(rsp.viewportStack[0].translate[0], (640.0f + 160.0f + 4.0f) / 4.0f);
    EXPECT_EQ(rsp.viewportOrigins[0], 128);
    EXPECT_EQ(rsp.textureOn, 1);

    // Records outside RDRAM are skipped.
    state.extendedState.extendedAddressing = 1;
    // Cleared first, so that a viewport accepted from the bad address would show as 1.
    rsp.viewportChanged = 0;
    rsp.setViewport(0xF0000000u);
    rsp.setLight(0, 0xF0000000u);
    rsp.setLookAt(false, 0xF0000000u);
    EXPECT_EQ(rsp.viewportChanged, 0);
}

} // namespace
