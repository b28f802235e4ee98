/*
 * Checks the bookkeeping `State` does for the interpreter: change marks that decide whether a draw
 * call is flushed, interrupt bits, the bounded display-list return stack, and the reset that also
 * reaches the RSP and RDP. Each fixture test gets a new `State` over the fixture's RDRAM and
 * interrupt word. The last test covers the text lookups for attributes and flush reasons, which
 * need no `State`.
 */
#include <gmock/gmock.h>

#include "harness/fake_state_operations.h"
#include "harness/rdram_fixture.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

#include <gtest/gtest.h>

namespace {

using Lumo::DrawAttribute;
using Lumo::State;

// Global because the callback is a plain function that receives just the `State`; the fixture's
// constructor zeroes it so that no count leaks between tests.
int interruptChecks = 0;
void countInterruptCheck(State*) { ++interruptChecks; }

class StateTest : public harness::RdramTest {
protected:
    StateTest() { interruptChecks = 0; }
    // Declared before `state`, which keeps a pointer to it.
    uint32_t miInterrupt = 0;
    harness::StateOperationLog log;
    State state{rdram, &miInterrupt, &countInterruptCheck};
};

TEST_F(StateTest, MarksAreBitsOfTheAttributeNumberModulo32) {
    EXPECT_EQ(state.markChanged(DrawAttribute::Combine), 1u << 7);
    EXPECT_EQ(state.markChanged(DrawAttribute::Combine), 1u << 7); // twice, one bit
    // 32 + 11 = 43 folds onto bit 11, and 63 onto bit 31. The return value is the accumulated
    // mask, so earlier marks stay in it.
    EXPECT_EQ(state.markChanged(32u + 11u), (1u << 7) | (1u << 11));
    EXPECT_EQ(state.markChanged(63u), (1u << 7) | (1u << 11) | (1u << 31));
}

TEST_F(StateTest, FlushIfChangedFlushesOnlyWhenSomethingIsMarked) {
    Lumo::Workload workload;
    workload.reset();
    // A flushed draw call is stored in a framebuffer pair, so one must exist before anything is
    // flushed.
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0);
    state.workload = &workload;
    state.drawCall.triangleCount = 1;
    // A pending triangle alone does not cause a flush; a changed attribute is needed as well.
    EXPECT_FALSE(state.flushIfChanged());
    EXPECT_EQ(workload.fbPairs[0].drawCallCount, 0);
    state.markChanged(DrawAttribute::Scissor);
    EXPECT_TRUE(state.flushIfChanged());
    EXPECT_EQ(workload.fbPairs[0].drawCallCount, 1);
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
}

TEST_F(StateTest, InterruptsSetTheirBitThenCallTheCallback) {
    state.raiseSPInterrupt();
    EXPECT_EQ(miInterrupt, State::MIInterruptSP);
    EXPECT_EQ(interruptChecks, 1);
    state.raiseDPInterrupt();
    // The SP bit is still set: raising an interrupt ORs its bit in and leaves the others alone.
    EXPECT_EQ(miInterrupt, State::MIInterruptSP | State::MIInterruptDP);
    EXPECT_EQ(interruptChecks, 2);
}

TEST_F(StateTest, TheCallStackIsBoundedAndPopsNullWhenEmpty) {
    const uint8_t* address = rdram + 0x1000;
    EXPECT_EQ(state.popReturnAddress(), nullptr);
    for (size_t i = 0; i < State::ReturnStackLimit; ++i) {
        ASSERT_TRUE(state.pushReturnAddress(address + 8 * i));
    }
    EXPECT_FALSE(state.pushReturnAddress(address));
    EXPECT_EQ(state.displayListReturnStack.size(), State::ReturnStackLimit);
    // The refused push left the stack as it was, so the top is still the last accepted address.
    EXPECT_EQ(state.popReturnAddress(), address + 8 * (State::ReturnStackLimit - 1));
}

TEST_F(StateTest, ResetClearsTheBookkeepingAndTheSubRecords) {
    // Gives the fields checked below values that differ from their reset state, so one that
    // `reset` skipped would be noticed.
    state.markChanged(DrawAttribute::Texture);
    state.displayListAddress = 0x1234;
    state.displayListCounter = 9;
    state.ramSyncPending = 0;
    state.lightsActive = 1;
    state.rsp->setSegment(3, 0x100000);
    state.rdp->pendingHeld = 8;
    state.rdp->pendingMissing = 16;
    state.pushReturnAddress(rdram);
    state.reset();
    EXPECT_EQ(state.drawAttributes.mask, 0u);
    EXPECT_EQ(state.displayListAddress, 0u);
    EXPECT_EQ(state.displayListCounter, 0u);
    // Resets to 1, not 0, which is why the test cleared it beforehand.
    EXPECT_EQ(state.ramSyncPending, 1);
    EXPECT_EQ(state.lightsActive, 0);
    EXPECT_EQ(state.rsp->segments[3], 0u);
    EXPECT_EQ(state.rdp->pendingMissing, 0u);
    EXPECT_TRUE(state.displayListReturnStack.empty());
}

TEST(DrawAttributeNames, ReservedNumbersPrintUnknown) {
    const struct {
        uint32_t attribute;
        const char* name;
    } cases[] = {{0, "Zero"}, {5, "Scissor"}, {3, "Unknown"}, {19, "Unknown"}, {27, "ExtendedFlags"}, {28, "Unknown"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(Lumo::drawAttributeName(c.attribute), c.name) << c.attribute;
    }
    EXPECT_STREQ(Lumo::flushReasonText(Lumo::FlushReason::DepthImageChanged), "The depth image was changed.");
    // A value outside the enumerators gets the fallback text.
    EXPECT_STREQ(Lumo::flushReasonText(static_cast<Lumo::FlushReason>(9)), "No valid reason provided.");
}

} // namespace
