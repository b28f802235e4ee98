/*
 * Runs small hand-written display lists from emulated RDRAM through the interpreter and checks
 * which commands ran and what state they left. For the RSP lists, a counting table logs each
 * opcode and then passes it to the family's real handler, so control flow behaves as usual while
 * the log shows its path. The raw RDP tests replace a few handlers with recorders that copy the
 * command bytes. Both logs are globals, because the handlers are plain function pointers with no
 * room for a test object.
 */
#include "interpreter_fixture.h"

#include <cstring>

namespace {

using namespace interpreter_tests;
using Lumo::DisplayListInterpreter;
using Lumo::GBI;
using Lumo::State;

// Every command a counting table ran, by opcode, before the real handler of that byte.
std::vector<uint8_t> seenOpcodes;
// Has to be set before a list runs through the counting table, since countAndRun looks up its real
// handler here.
const GBI* realTable = nullptr;
// The opcode is logged first because the handler takes the command pointer by reference and may
// move it, as calls and branches do.
void countAndRun(State* state, const uint8_t*& command) {
    seenOpcodes.push_back(Lumo::DisplayListCommand::opcode(command));
    if (realTable->handlers[Lumo::DisplayListCommand::opcode(command)] != nullptr) {
        realTable->handlers[Lumo::DisplayListCommand::opcode(command)](state, command);
    }
}

// The words the raw handlers saw.
std::vector<std::vector<uint8_t>> rawCommands;
// Words counts 8-byte units and must equal the command's length, because the handler is given no
// size of its own.
template <uint32_t Words>
void recordRaw(State*, const uint8_t*& command) {
    rawCommands.emplace_back(command, command + 8 * Words);
}

// The constructor empties the global logs, which would otherwise carry commands over from the
// previous test.
class Interpreter : public InterpreterFixture {
protected:
    Interpreter() {
        seenOpcodes.clear();
        rawCommands.clear();
    }

    // Runs lists with the family's real table, counting every command handed to it.
    void useCountingFamily(uint32_t family) {
        useFamily(family);
        realTable = &gbi;
        // Copying the real table first keeps its other fields; only the handlers are then swapped
        // for the counter.
        counting = gbi;
        counting.handlers.fill(&countAndRun);
        interpreter.currentGBI = &counting;
    }

    void runAt(uint32_t address) { interpreter.processDisplayLists(address, rdram + address); }

    GBI counting;
};

// The pipe sync behind the end command must stay unread, so the log holds 0xB8 alone.
TEST_F(Interpreter, AnEndAsTheFirstCommandRunsOneCommand) {
    useCountingFamily(Lumo::GBIFamilyF3D);
    g::ListWriter(rdram, 0x1000).add({g::f3d::enddl(), g::rdp::pipeSync()});
    runAt(0x1000);
    EXPECT_EQ(seenOpcodes, std::vector<uint8_t>{0xB8});
    EXPECT_EQ(state.displayListAddress, 0x1000u);
    EXPECT_EQ(state.displayListCounter, 1u);
    EXPECT_EQ(state.ramSyncPending, 0) << "framebuffers were synchronised before the list";
}

// The call (0xDE) runs a no-op and returns on 0xDF. The second 0xDE is a branch and pushes
// nothing, so the next 0xDF finds an empty stack and ends the walk before the trailing no-op.
TEST_F(Interpreter, CallsReturnAndBranchesDoNot) {
    useCountingFamily(Lumo::GBIFamilyF3DEX2);
    g::ListWriter(rdram, 0x1000).add({g::f3dex2::dl(0x2000), g::f3dex2::dl(0x3000, false)});
    g::ListWriter(rdram, 0x2000).add({g::f3dex2::noop(), g::f3dex2::enddl()});
    g::ListWriter(rdram, 0x3000).add({g::rdp::pipeSync(), g::f3dex2::enddl(), g::f3dex2::noop()});
    runAt(0x1000);
    EXPECT_EQ(seenOpcodes, (std::vector<uint8_t>{0xDE, 0x00, 0xDF, 0xDE, 0xE7, 0xDF}));
    EXPECT_TRUE(state.displayListReturnStack.empty());
}

// The top byte of 0x06000010 selects segment 6 and the rest is an offset: 0x200000 + 0x10 is where
// the called list was written.
TEST_F(Interpreter, SegmentedCallTargetsAreTranslated) {
    useCountingFamily(Lumo::GBIFamilyF3D);
    g::ListWriter(rdram, 0x1000).add({g::f3d::segment(6, 0x200000), g::f3d::dl(0x06000010), g::f3d::enddl()});
    g::ListWriter(rdram, 0x200010).add({g::rdp::pipeSync(), g::f3d::enddl()});
    runAt(0x1000);
    EXPECT_EQ(seenOpcodes, (std::vector<uint8_t>{0xBC, 0x06, 0xE7, 0xB8, 0xB8}));
    EXPECT_EQ(state.rsp->segments[6], 0x200000u);
}

// Guards: whatever a list says, the walk stays in RDRAM and ends.
TEST_F(Interpreter, BadTargetsAreSkippedAndRunawayListsEnd) {
    useCountingFamily(Lumo::GBIFamilyF3D);
    // A segment base far past the committed RDRAM: the call is skipped, the list goes on.
    g::ListWriter(rdram, 0x1000).add({g::f3d::segment(5, 0xF0000000), g::f3d::dl(0x05000000), g::f3d::enddl()});
    runAt(0x1000);
    // The 0xB8 is the caller's own end command, which shows that the walk went on after the
    // skipped call.
    EXPECT_EQ(seenOpcodes, (std::vector<uint8_t>{0xBC, 0x06, 0xB8}));

    // A list that calls itself stops at the call-stack cap.
    seenOpcodes.clear();
    g::ListWriter(rdram, 0x4000).add({g::f3d::dl(0x4000)});
    runAt(0x4000);
    // Each call up to the limit pushes a return address; one more is read, finds the stack full
    // and ends the walk, hence the extra command.
    EXPECT_EQ(seenOpcodes.size(), State::ReturnStackLimit + 1);
    EXPECT_EQ(state.displayListReturnStack.size(), State::ReturnStackLimit);
    // The stopped walk leaves its return addresses behind, and the next list must not return into
    // them.
    state.displayListReturnStack.clear();

    // A list that runs off the top of RDRAM stops there.
    seenOpcodes.clear();
    // Sixteen bytes hold exactly the two syncs, so there is no end command and only the RDRAM
    // bound can stop the walk.
    const uint32_t top = static_cast<uint32_t>(state.rdramSize) - 16;
    g::ListWriter(rdram, top).add({g::rdp::pipeSync(), g::rdp::pipeSync()});
    runAt(top);
    EXPECT_EQ(seenOpcodes.size(), 2u);
}

// A branch leaves the call stack empty, so the stack cap cannot end this loop and only the command
// limit can.
TEST_F(Interpreter, AListThatBranchesToItselfStopsAtTheCommandLimit) {
    useCountingFamily(Lumo::GBIFamilyF3D);
    interpreter.currentGBI = &gbi; // the real table: counting 16M commands would only slow the test
    g::ListWriter(rdram, 0x5000).add({g::f3d::dl(0x5000, false)});
    runAt(0x5000); // returns
    EXPECT_TRUE(state.displayListReturnStack.empty());
}

// Opcode 0x00 is logged once for the set-up, which makes 0x42 the extended opcode; the two 0x42
// commands then bypass the family table and leave no entry.
TEST_F(Interpreter, ByteZeroRunsTheFamilyHandlerUntilAnExtendedOpcodeIsChosen) {
    useCountingFamily(Lumo::GBIFamilyF3D);
    g::ListWriter(rdram, 0x1000)
        .add({g::extended::setup(0x00, 1, 0x42), g::extended::command(0x42, 60), g::extended::command(0x42, 0),
              g::f3d::enddl()});
    runAt(0x1000);
    // After the set-up, 0x42 goes to the extended dispatcher and is neither counted nor run here.
    EXPECT_EQ(seenOpcodes, (std::vector<uint8_t>{0x00, 0xB8}));
    EXPECT_EQ(interpreter.extendedOpcode, 0x42);
}

TEST_F(Interpreter, TheSetUpCommandActsOnlyWithItsMagicWord) {
    useCountingFamily(Lumo::GBIFamilyF3DEX2);
    g::ListWriter(rdram, 0x1000)
        .add({g::f3dex2::segment(2, 0x300000), g::Command{0xE0000000u | 0x4C554E, (1u << 28) | 0x42}, // wrong magic
              g::extended::setup(0xE0, 0, 0x02000020),                                                // write 1 there
              g::extended::setup(0xE0, 0, 0x0F000000),                                    // segment 15 = 0: fine
              g::f3dex2::segment(3, 0x7FFFFFF0), g::extended::setup(0xE0, 0, 0x03FFFFFC), // past RDRAM: skipped
              g::f3dex2::enddl()});
    // Watches the two places the set-up commands should write: segment 2 plus 0x20, which is
    // 0x300020, and address 0.
    harness::RdramSnapshot before(rdram, {{0x80300000u, 0x100}, {0x80000000u, 0x100}});
    runAt(0x1000);
    EXPECT_EQ(interpreter.extendedOpcode, 0);
    uint32_t word = 0;
    std::memcpy(&word, rdram + 0x300020, 4);
    EXPECT_EQ(word, 1u);
    std::memcpy(&word, rdram + 0x0, 4);
    EXPECT_EQ(word, 1u);
    // Exactly two differences means that the wrong magic word and the address past RDRAM changed
    // nothing in the watched ranges.
    EXPECT_EQ(before.diff().size(), 2u);

    // Sub-command 2 turns them off again.
    g::ListWriter(rdram, 0x1000).add({g::extended::setup(0xE0, 1, 0x42), g::extended::setup(0xE0, 2, 0)});
    // The two set-up commands fill 0x1000 to 0x100F, so the end command follows at 0x1010.
    g::ListWriter(rdram, 0x1010).add({g::f3dex2::enddl()});
    runAt(0x1000);
    EXPECT_EQ(interpreter.extendedOpcode, 0);
}

TEST_F(Interpreter, TheFullSyncSubmitsTheFrameThenRaisesTheDPInterrupt) {
    useCountingFamily(Lumo::GBIFamilyF3D);
    g::ListWriter(rdram, 0x1000).add({g::rdp::fullSync(), g::f3d::enddl()});
    runAt(0x1000);
    // Starting a list clears this flag, as the tests above check, so a 1 here was set while the
    // list ran.
    EXPECT_EQ(state.ramSyncPending, 1) << "the end of the frame armed the next RAM sync";
    EXPECT_EQ(mi, State::MIInterruptDP);
}

// Entry 0 holds the running count and each 256-byte block has an entry after it. Address 0x7FFFF8
// is in block 0x7FFF, so its mark lands in entry 0x8000 with the value 6 + 1 = 7.
TEST_F(Interpreter, CommandCountersMarkTheBlocksOfTheConsolesMemory) {
    useCountingFamily(Lumo::GBIFamilyF3D);
    std::vector<uint32_t> counters(0x8002, 0);
    counters[0] = 6;
    state.displayListCounters = counters.data();
    g::ListWriter(rdram, 0x7FFFF8).add({g::f3d::enddl()});
    runAt(0x7FFFF8);
    EXPECT_EQ(counters[0x8000], 7u);
    g::ListWriter(rdram, 0x800000).add({g::f3d::enddl()});
    // A different count makes a stray mark visible: the list at 0x800000 lies past the last
    // tracked block and must change neither entry.
    counters[0] = 9;
    runAt(0x800000);
    EXPECT_EQ(counters[0x8000], 7u);
    EXPECT_EQ(counters[0x8001], 0u);
}

// Starts from the real RDP table and replaces three handlers with recorders. The RDP is given a
// pointer to rdpRecord, so the table is a member and lasts as long as the test.
class RawRDP : public Interpreter {
protected:
    RawRDP() {
        Lumo::buildGBI(rdpRecord, Lumo::GBIFamilyRDP);
        rdpRecord.handlers[0x0F] = &recordRaw<22>;
        rdpRecord.handlers[0x24] = &recordRaw<2>;
        // The pipe sync is written with opcode 0xE7, whose low six bits are 0x27, so it reaches
        // this recorder.
        rdpRecord.handlers[0x27] = &recordRaw<1>;
        state.rdp->setGBI(&rdpRecord);
    }
    void runRaw(uint32_t begin, uint32_t end) { interpreter.processRDPLists(begin, rdram + begin, rdram + end); }
    GBI rdpRecord;
};

// Lengths are in 8-byte words. A plain triangle, 0x08, takes 4; bit 0 adds 2 and bits 1 and 2 add
// 8 each, so 0x0F takes 4 + 2 + 8 + 8 = 22.
TEST_F(RawRDP, CommandLengthsFollowTheTriangleAndRectangleKinds) {
    const auto& lengths = Lumo::rdpCommandLengths();
    const struct {
        uint32_t id;
        uint8_t words;
    } cases[] = {{0x08, 4},  {0x09, 6}, {0x0A, 12}, {0x0B, 14}, {0x0C, 12}, {0x0D, 14}, {0x0E, 20},
                 {0x0F, 22}, {0x24, 2}, {0x25, 2},  {0x27, 1},  {0x3F, 1},  {0x40, 1},  {0xFF, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(lengths[c.id], c.words) << std::hex << c.id;
    }
}

// The triangle is 176 bytes long and arrives as 80, 40 and 56. Nothing may run until the last
// piece is in, and the sync behind it must then run from the same buffer.
TEST_F(RawRDP, ATriangleSplitAcrossTwoBuffersRunsOnceWithTheJoinedBytes) {
    const std::vector<uint32_t> triangle = g::rdp::raw(0x0F, 22, 0x123);
    g::ListWriter first(rdram, 0x10000);
    for (size_t i = 0; i < 20; ++i) {
        g::write_word(rdram, 0x10000 + 4 * static_cast<uint32_t>(i), triangle[i]);
    }
    for (size_t i = 20; i < triangle.size(); ++i) {
        g::write_word(rdram, 0x20000 + 4 * static_cast<uint32_t>(i - 20), triangle[i]);
    }
    const uint32_t secondEnd = 0x20000 + 4 * static_cast<uint32_t>(triangle.size() - 20);
    g::ListWriter(rdram, secondEnd).add({g::rdp::pipeSync()});

    runRaw(0x10000, 0x10000 + 80);
    EXPECT_TRUE(rawCommands.empty());
    EXPECT_EQ(state.rdp->pendingHeld, 80u);
    // The 96 bytes still missing are the ones written at 0x20000.
    EXPECT_EQ(state.rdp->pendingMissing, 22u * 8 - 80);
    runRaw(0x20000, 0x20000 + 40); // not enough yet
    EXPECT_TRUE(rawCommands.empty());
    runRaw(0x20000 + 40, secondEnd + 8);
    ASSERT_EQ(rawCommands.size(), 2u); // the triangle, then the pipe sync after it
    std::vector<uint8_t> expected(22 * 8);
    std::memcpy(expected.data(), triangle.data(), expected.size());
    EXPECT_EQ(rawCommands[0], expected);
    EXPECT_EQ(rawCommands[1].size(), 8u);
    EXPECT_EQ(state.rdp->pendingMissing, 0u);
}

// With begin equal to end no command is read, yet the list is still counted and its address
// recorded.
TEST_F(RawRDP, AnEmptyBufferOnlyCounts) {
    runRaw(0x10000, 0x10000);
    EXPECT_EQ(state.displayListCounter, 1u);
    EXPECT_EQ(state.displayListAddress, 0x10000u);
    EXPECT_EQ(state.ramSyncPending, 0) << "framebuffers were synchronised before the list";
    EXPECT_TRUE(rawCommands.empty());
}

// The given end lies far past RDRAM, which has room for just one more command, so exactly one may
// be recorded.
TEST_F(RawRDP, ABufferReachingPastRdramStopsAtItsEnd) {
    const uint32_t top = static_cast<uint32_t>(state.rdramSize) - 8;
    g::ListWriter(rdram, top).add({g::rdp::pipeSync()});
    interpreter.processRDPLists(top, rdram + top, rdram + top + 0x1000);
    EXPECT_EQ(rawCommands.size(), 1u);
}

} // namespace
