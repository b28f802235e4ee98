/*
 * Runs short F3DEX2 display lists of extended commands through the interpreter and checks the
 * stacks, flags, alignments and rectangles they leave behind. Each command packs an index and a
 * value under one opcode, which a setup command has to announce first. The fixture keeps its state
 * between lists, so a second list can pop what the first one pushed.
 */
#include "interpreter_fixture.h"

namespace {

using namespace interpreter_tests;
using Lumo::RDP;

constexpr uint8_t Opcode = 0x42;

class ExtendedCommands : public InterpreterFixture {
protected:
    ExtendedCommands() { useFamily(Lumo::GBIFamilyF3DEX2); }
    g::Command ext(uint32_t index, uint32_t w1 = 0) { return g::extended::command(Opcode, index, w1); }
    // The list turns the extended commands on first, and ends with a sync the extended handler
    // must not have consumed.
    void runExtended(std::initializer_list<g::Command> commands) {
        g::ListWriter list(rdram, ListAddress);
        list << g::extended::setup(0xE0, 1, Opcode);
        list.add(commands) << g::rdp::pipeSync() << g::f3dex2::enddl();
        interpreter.processDisplayLists(ListAddress, rdram + ListAddress);
    }
};

TEST_F(ExtendedCommands, StackCommandsPushAndPopTheirStacks) {
    // Index 31 is sent twice so that one stack stands out: Env goes from 1 to 3, while a single
    // push leaves the others at 2.
    runExtended({ext(31), ext(31), ext(27), ext(41), ext(29), ext(23), ext(21), ext(25)});
    EXPECT_EQ(rdp.depths[RDP::Env], 3);
    EXPECT_EQ(rdp.depths[RDP::Combine], 2);
    EXPECT_EQ(rdp.depths[RDP::Scissor], 2);
    EXPECT_EQ(state.rsp->geometryModeCount, 2);
    EXPECT_EQ(state.rsp->projectionCount, 2);
    EXPECT_EQ(state.rsp->viewportCount, 2);
    EXPECT_EQ(state.rsp->otherModeCount, 2);
    runExtended({ext(32), ext(28), ext(42), ext(30), ext(24), ext(22), ext(26)});
    EXPECT_EQ(rdp.depths[RDP::Env], 2);
    EXPECT_EQ(rdp.depths[RDP::Combine], 1);
    EXPECT_EQ(state.rsp->projectionCount, 1);
}

TEST_F(ExtendedCommands, FlagsAndValuesLandWhereTheTableSays) {
    runExtended(
        {ext(14, 1), ext(15, 2), ext(16, 1), ext(51, 3), ext(9, 0xBEEF), ext(43, 2048), ext(18, 1), ext(44, 1)});
    EXPECT_EQ(rdp.extendedFlags, 0b1101u);
    EXPECT_EQ(rdp.rectFlag, 3);
    EXPECT_EQ(state.extendedState.value16, 0xBEEF);
    // The operand counts in 1/1024 units: 2048 / 1024 = 2.0.
    EXPECT_EQ(state.extendedState.valueF32, 2.0f);
    EXPECT_EQ(state.extendedState.value8, 1);
    EXPECT_EQ(state.extendedState.extendedAddressing, 1);
}

TEST_F(ExtendedCommands, MultiWordCommandsConsumeTheirWords) {
    rdp.setColorImage(0, 2, 320, 0x100000);
    // The offsets word would be a G_ENDDL if it were run as a command.
    runExtended({ext(6, (2048u << 12) | 1024), g::Command{0xDF000000u | 0x0004, 0xFFFC0000u | 0x0008},
                 ext(5, (2048u << 14) | (1024u << 2) | 2), g::Command{(8u << 16) | 4, (400u << 16) | 300}});
    // The operand holds the left origin in its low 12 bits and the right origin above them. The
    // next command's four half words are signed offsets, so 0xFFFC reads as -4.
    EXPECT_EQ(rdp.rectAlignment.leftOrigin, 1024);
    EXPECT_EQ(rdp.rectAlignment.ulxOffset, static_cast<int16_t>(0xDF00));
    EXPECT_EQ(rdp.rectAlignment.ulyOffset, 4);
    EXPECT_EQ(rdp.rectAlignment.lrxOffset, -4);
    EXPECT_EQ(rdp.rectAlignment.lryOffset, 8);
    // Origin 1024 shifts x by the whole image width, 320 pixels or 1280 quarter pixels, giving 8 +
    // 1280. The right edge has origin 2048 and stays at 400.
    EXPECT_EQ(rdp.scissorRect(), Lumo::FixedRect(8 + 1280, 4, 400, 300));
    EXPECT_EQ(rdp.scissorMode(), 2);
    EXPECT_EQ(state.drawCall.triangleCount, 0u) << "nothing was drawn";
}

// The aligned rectangles: origins in the first word, the corners (and the texture steps) after it.
TEST_F(ExtendedCommands, AlignedRectanglesCarryTheirOwnOrigins) {
    Lumo::Workload workload;
    state.workload = &workload;
    rdp.setColorImage(0, 2, 320, 0x100000);
    const auto half = [](int32_t high, int32_t low) {
        // The masks keep a negative coordinate from spilling into the other half.
        return (static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF);
    };
    runExtended({ext(3, (1024u << 12) | 1024), g::Command{half(0, 4), half(40, 44)}});
    // Both origins are 1024, so both x values gain 1280 (40 becomes 1320) and y is unchanged.
    EXPECT_EQ(state.drawCall.alignedRect, Lumo::FixedRect(1280, 4, 1320, 44));
    EXPECT_EQ(state.drawCall.scissorLeftOrigin, 1024);
    // Tile 2, no origins, flipped (bit 27): an 8x4-pixel rectangle gives s over 4 and t over 8.
    runExtended({ext(2, 2 | (2048u << 3) | (2048u << 15) | (1u << 27)), g::Command{half(0, 0), half(32, 16)},
                 g::Command{half(0, 0), half(1024, 1024)}});
    EXPECT_EQ(state.drawCall.textureTile, 2);
    EXPECT_EQ(state.drawCall.rect, Lumo::FixedRect(0, 0, 32, 16));
    const std::vector<float> tc = rectangleCorners(workload.drawData.rawTcFloats);
    ASSERT_EQ(tc.size(), 16u);
    // The first eight floats belong to the fill rectangle. Steps of 1024 are one texel per pixel,
    // and the flip makes t follow x and s follow y.
    EXPECT_EQ(std::vector<float>(tc.begin() + 8, tc.end()), (std::vector<float>{0, 0, 0, 8, 4, 0, 4, 8}));
    EXPECT_EQ(state.drawAttributes.mask, 0u) << "the rectangle applied the changed state";
    EXPECT_EQ(state.drawCall.textureOn, 1);
}

TEST_F(ExtendedCommands, IndicesPastTheTableAndCommandsPastRdramDoNothing) {
    runExtended({ext(52, 1), ext(0xFFFFFF, 1)});
    EXPECT_EQ(rdp.extendedFlags, 0u);
    // A two-word command as the very last word of RDRAM: the missing word is not read.
    interpreter.extendedOpcode = Opcode;
    // A command is eight bytes, so this one ends exactly where RDRAM does. No G_ENDDL fits behind
    // it, and the run has to stop by itself.
    const uint32_t last = static_cast<uint32_t>(state.rdramSize) - 8;
    g::ListWriter(rdram, last) << ext(8, 1);
    interpreter.processDisplayLists(last, rdram + last);
    EXPECT_EQ(rdp.scissorAlignment, Lumo::AlignmentRecord{});
}

} // namespace
