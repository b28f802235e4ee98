/*
 * Runs script actions that change an actor's motion state, from short node lists laid out in
 * emulated memory, and reads the records back. `run` returns the node at which the handler
 * stopped, so `node_at(4)` means that the calling node and three operands were consumed. The
 * setters work on the four state blocks of the motion record, the tuning actions on globals shared
 * by all actors. For the step actions, fakes append their names to `log`, which shows which phases
 * ran and in what order. A few helper routines are called directly with register arguments.
 */
#include "motion_test.h"

#include <gmock/gmock.h>

namespace {

using namespace motion_test;
using namespace script_test;
using harness::FakeFunction;
using ::testing::ElementsAre;

// Must be the same in the handler registration and in the nodes that `vector` builds, or the
// operand would be read by some other handler.
constexpr std::uint8_t vector_node = 15;
constexpr std::uint32_t vectors = 0x80348000u;
constexpr std::uint32_t action_table = 0x800C7BC0u;

// Adds a vector operand to the script operands of the base fixture, and short access to the
// player's motion record and blocks.
class MotionActions : public MotionTest {
protected:
    MotionActions() {
        // A vector operand: three floats at the address in the node's parameter.
        tables.handler(vector_node, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t n = quarn::gpr_u32(c, reg::a1), v = quarn::gpr_u32(c, reg::a2);
            const std::uint32_t at = quarn::load_u32(r, n);
            for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_u32(r, v + i, quarn::load_u32(r, at + i));
            quarn::store_u32(r, v + 12, 21);
            // A node is 8 bytes long, and the returned address is where reading goes on. A wrong
            // step here would make the following operands come from the middle of a node.
            quarn::set_gpr_u32(c, reg::v0, n + 8);
        });
    }
    // Stores the vector at once and puts just its address in the node. Two vectors in one script
    // therefore need different slots, or the second would overwrite the first before the script
    // runs.
    Node vector(V v, std::uint32_t slot = 0) {
        put(vectors + 16 * slot, v);
        return {vectors + 16 * slot, 1, vector_node};
    }
    std::uint32_t m() const { return player.motion; }
    // Index 0 is the initial block, 1 the current, 2 the saved and 3 the previous one.
    std::uint32_t blk(int i) const { return player.block[i]; }
};

TEST_F(MotionActions, FloatSetterWhichAndModeTable) {
    // `which` 0 writes the current, saved and previous blocks, 1 the previous block alone. Mode 1
    // stores the value, mode -1 takes the initial 7 and mode 2 stores 0. Mode 0 adds to a base
    // that depends on the snapshot byte: 3 + 1 = 4 from the current block before the snapshot, 10
    // + 1 = 11 from the previous block after it.
    struct Case {
        std::int32_t which, mode;
        float value;
        bool snapshot_done;
        float current, saved, previous;
    };
    // Before each case: initial 7, current 3, saved 5, previous 10.
    const Case cases[] = {
        {0, 1, 2.5f, false, 2.5f, 2.5f, 2.5f},   {0, 0, 1.0f, false, 4.0f, 4.0f, 4.0f},
        {0, 0, 1.0f, true, 11.0f, 11.0f, 11.0f}, {1, 0, 1.0f, false, 3.0f, 5.0f, 4.0f},
        {1, 0, 1.0f, true, 3.0f, 5.0f, 11.0f},   {0, -1, 1.0f, false, 7.0f, 7.0f, 7.0f},
        {0, 2, 1.0f, false, 0.0f, 0.0f, 0.0f},   {1, 1, 6.0f, false, 3.0f, 5.0f, 6.0f},
    };
    // The setter overwrites its own inputs, so the four blocks are put back for each row. The 99
    // marks the neighbouring float.
    for (const Case& k : cases) {
        const float before[4] = {7, 3, 5, 10};
        for (int i = 0; i < 4; ++i) {
            setf(blk(i) + 0x28, before[i]);
            setf(blk(i) + 0x24, 99.0f);
        }
        set8(m() + 0x74, k.snapshot_done ? 1 : 0);
        const std::uint32_t next =
            run(func_80047FD4, {calling(283), integer(k.which), integer(k.mode), real(k.value), end()});
        EXPECT_EQ(next, node_at(4));
        EXPECT_EQ(f(blk(1) + 0x28), k.current) << k.which << " " << k.mode << " " << k.snapshot_done;
        EXPECT_EQ(f(blk(2) + 0x28), k.saved) << k.which << " " << k.mode;
        EXPECT_EQ(f(blk(3) + 0x28), k.previous) << k.which << " " << k.mode << " " << k.snapshot_done;
        EXPECT_EQ(f(blk(1) + 0x24), 99.0f); // +0x24 is never reached
    }
}

TEST_F(MotionActions, FloatSetterIndexesAndUnservedIndexes) {
    // Action 280 reaches +0x18 and 298 reaches +0x64. In the table test 283 reaches +0x28 rather
    // than +0x24, so the indexes do not map to offsets by one plain multiplication.
    run(func_80047FD4, {calling(280), integer(0), integer(1), real(1.5f), end()});
    EXPECT_EQ(f(blk(1) + 0x18), 1.5f);
    run(func_80047FD4, {calling(298), integer(0), integer(1), real(2.5f), end()});
    EXPECT_EQ(f(blk(1) + 0x64), 2.5f);
    harness::RdramSnapshot before(rdram, {{player.block[0], 0x200}});
    // An index outside the table writes nothing but still consumes its operands, so the script
    // goes on at the right node.
    EXPECT_EQ(run(func_80047FD4, {calling(299), integer(0), integer(1), real(3.5f), end()}), node_at(4));
    EXPECT_TRUE(before.diff().empty());

    run(func_80047EB8, {calling(279), integer(0), integer(1), vector({1, 2, 3}), end()});
    EXPECT_EQ(get(blk(1) + 0x0C).z, 3.0f);
    EXPECT_EQ(get(blk(3) + 0x0C).y, 2.0f);
    // Mode 0 adds, and the vector at +0x00 was still zero, so the sum is the operand itself.
    run(func_80047EB8, {calling(278), integer(0), integer(0), vector({1, 1, 1}), end()});
    EXPECT_EQ(get(blk(2) + 0x00).x, 1.0f);
}

TEST_F(MotionActions, TuningSelectors) {
    // Most rows store the float's bits as a word. Selectors 17 and 22 store a halfword cut toward
    // zero: 3.7 becomes 3, and -2.5 becomes -2, which reads back as 0xFFFE.
    struct Case {
        std::int32_t selector;
        float value;
        std::uint32_t address;
        std::uint32_t width, expected;
    };
    const Case cases[] = {
        {0, 1.5f, 0x800EFC64u, 4, bits(1.5f)},  {16, 2.5f, 0x800EFCA4u, 4, bits(2.5f)},
        {17, 3.7f, 0x800EFCA8u, 2, 3},          {22, -2.5f, 0x800EFCB2u, 2, 0xFFFE},
        {30, 4.5f, 0x800EFCB4u, 4, bits(4.5f)}, {38, 5.5f, 0x800EFCD4u, 4, bits(5.5f)},
        {41, 6.5f, 0x800EFCD8u, 4, bits(6.5f)}, {43, 7.5f, 0x800EFCE0u, 4, bits(7.5f)},
    };
    for (const Case& k : cases) {
        run(func_800489E8, {calling(500), integer(k.selector), real(k.value), end()});
        EXPECT_EQ(k.width == 4 ? word(k.address) : half(k.address), k.expected) << k.selector;
    }
    harness::RdramSnapshot before(rdram, {{0x800EFC60u, 0x90}});
    // These selectors lie in gaps of the table or past its end. The snapshot window covers the
    // addresses of the rows above, so a stray write to a neighbour would show.
    for (const std::int32_t ignored : {23, 29, 45, 1000})
        run(func_800489E8, {calling(500), integer(ignored), real(9.0f), end()});
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(MotionActions, FlagSelectorsAndTheStartFlag) {
    // The halfword starts with 0x0001 set, so that the later clearing of 0x03 has something to
    // remove: 0x0101 becomes 0x0111, then 0x0110. The same call also takes 0x01 out of the motion
    // byte, 0x03 to 0x02.
    set16(0x800EFCE4u, 0x0101);
    set8(m() + 0x74, 0x03);
    run(func_800489E8, {calling(500), integer(39), real(16.0f), end()}); // 0x10: set
    EXPECT_EQ(half(0x800EFCE4u), 0x0111u);
    EXPECT_EQ(byte(m() + 0x74), 0x03u);
    run(func_800489E8, {calling(500), integer(39), real(3.0f), end()}); // 0x02 present: clear 0x03
    EXPECT_EQ(half(0x800EFCE4u), 0x0110u);
    EXPECT_EQ(byte(m() + 0x74), 0x02u);
    run(func_800489E8, {calling(500), integer(40), real(256.0f), end()});
    EXPECT_EQ(half(0x800EFCE4u), 0x0010u);

    // The flag is set by comparing the float with zero, not by converting it to an integer: 0.5
    // gives 1 although it would truncate to 0, and -0.0 counts as zero.
    run(func_800489E8, {calling(500), integer(44), real(0.5f), end()});
    EXPECT_EQ(byte(m() + 0x17C), 1u);
    run(func_800489E8, {calling(500), integer(44), real(-0.0f), end()});
    EXPECT_EQ(byte(m() + 0x17C), 0u);

    // The start flag goes to the pending target when the action consumes it.
    set8(action_table + 8 * 501 + 4, 1);
    // This global names a pending target node. The byte at +4 of the calling action's 8-byte table
    // entry decides whether the action uses that target and then clears the global.
    set32(0x800C8770u, support.node);
    run(func_800489E8, {calling(501), integer(44), real(1.0f), end()});
    EXPECT_EQ(byte(support.motion + 0x17C), 1u);
    EXPECT_EQ(byte(m() + 0x17C), 0u);
    EXPECT_EQ(word(0x800C8770u), 0u);
    // Without the consume byte the override stays pending and the current actor is the target.
    set32(0x800C8770u, support.node);
    run(func_800489E8, {calling(500), integer(44), real(1.0f), end()});
    EXPECT_EQ(byte(m() + 0x17C), 1u);
    EXPECT_EQ(word(0x800C8770u), support.node);
}

TEST_F(MotionActions, SaveAndRestoreTheTuningBlock) {
    // The values run from 1 to 128, so no byte is zero and one that the restore misses can't pass
    // for a copied one.
    for (std::uint32_t i = 0; i < 128; ++i) set8(0x800EFC68u + i, static_cast<std::uint8_t>(i + 1));
    setf(0x800EFC64u, 1.0f);
    run(func_80048BC8, {calling(317), end()});
    EXPECT_EQ(byte(0x800E4F0Cu), 1u);
    EXPECT_EQ(byte(0x800E4F0Cu + 127), 128u);
    for (std::uint32_t i = 0; i < 128; ++i) set8(0x800EFC68u + i, 0);
    // This float lies just below the saved 128 bytes and the byte set next lies just above them.
    // Both must keep their new values through the restore.
    setf(0x800EFC64u, 2.0f);
    set8(0x800EFC68u + 128, 0xEE);
    EXPECT_EQ(run(func_80048BC8, {calling(318), end()}), node_at(1));
    for (std::uint32_t i = 0; i < 128; ++i) ASSERT_EQ(byte(0x800EFC68u + i), i + 1) << i;
    EXPECT_EQ(f(0x800EFC64u), 2.0f);
    EXPECT_EQ(byte(0x800EFC68u + 128), 0xEEu);
    run(func_80048BC8, {calling(316), end()});
    EXPECT_EQ(byte(0x800EFC68u), 1u);
}

TEST_F(MotionActions, ByteCopyByWordsThenBytes) {
    for (std::uint32_t i = 0; i < 8; ++i) set8(scratch + i, static_cast<std::uint8_t>(0x10 + i));
    // A length of 7 needs a word and three single bytes. The source has 0x17 at offset 7, so the 0
    // found there shows that the copy didn't round up to a second word.
    call(func_80049010, {.a0 = out, .a1 = scratch, .a2 = 7});
    EXPECT_EQ(byte(out + 6), 0x16u);
    EXPECT_EQ(byte(out + 7), 0u);
}

TEST_F(MotionActions, FlagSettersTakeTheirBitAndTheInitialState) {
    // Action 304 owns bit 0x08 of the halfword at +0x72. Mode 1 sets it and mode 0 clears it, with
    // `which` choosing the blocks as in the float setters.
    run(func_80048664, {calling(304), integer(0), integer(1), end()});
    for (int i = 1; i < 4; ++i) EXPECT_EQ(half(blk(i) + 0x72), 0x08u);
    run(func_80048664, {calling(304), integer(1), integer(0), end()});
    EXPECT_EQ(half(blk(3) + 0x72), 0x00u);
    EXPECT_EQ(half(blk(1) + 0x72), 0x08u);
    set16(blk(0) + 0x70, 0x100);
    // Mode -1 takes the bit from the initial block. Action 313 then adds its own 0x80 to the 0x100
    // already there, giving 0x180, and 316 changes nothing.
    run(func_800487FC, {calling(315), integer(0), integer(-1), end()});
    EXPECT_EQ(half(blk(2) + 0x70), 0x100u);
    run(func_800487FC, {calling(313), integer(0), integer(1), end()});
    EXPECT_EQ(half(blk(2) + 0x70), 0x180u);
    run(func_800487FC, {calling(316), integer(0), integer(1), end()});
    EXPECT_EQ(half(blk(2) + 0x70), 0x180u);

    EXPECT_EQ(
        run(func_80048C38, {calling(321), integer(0), integer(1), vector({1, 2, 3}), vector({4, 5, 6}, 1), end()}),
        node_at(5));
    EXPECT_EQ(half(blk(1) + 0x72), 0x4008u);
    EXPECT_EQ(get(m() + 0x40).x, 1.0f);
    EXPECT_EQ(get(m() + 0x4C).z, 6.0f);
    run(func_80048C38, {calling(319), integer(0), integer(0), vector({9, 9, 9}), end()});
    EXPECT_EQ(get(m() + 0x28).x, 0.0f); // only set 1 stores the vector
}

TEST_F(MotionActions, SupportActors) {
    auto& reseed = fake(0x80030EECu);
    // The operand is the address of the actor's data, but the blocks store the actor's node.
    run(func_800483A4, {calling(1), integer(0), integer(1), integer(static_cast<std::int32_t>(support.data)), end()});
    for (int i = 1; i < 4; ++i) EXPECT_EQ(word(blk(i) + 0x68), support.node);
    EXPECT_EQ(reseed.call_count(), 0u); // nothing remembered yet
    // The reseed depends on this remembered support: the first call ran with none and left the
    // count at 0, the second runs with one and raises it to 1.
    set32(0x800C72E0u, 0x80399000u);
    run(func_800483A4, {calling(1), integer(1), integer(0), integer(0), end()});
    EXPECT_EQ(word(blk(3) + 0x68), 0u);
    EXPECT_EQ(word(blk(1) + 0x68), support.node);
    EXPECT_EQ(reseed.call_count(), 1u);

    // The second support: stashed parameters are put back first, the reset takes the initial block's.
    set32(blk(0) + 0x6C, 0x80398000u);
    setf(blk(2) + 0x40, 8.0f);
    // Bit 0x02 marks parameters stashed in the saved block. The action copies them back to the
    // current block and clears the bit before it sets the new support.
    set8(m() + 0x75, 0x02);
    run(func_800484E8, {calling(1), integer(0), integer(-1), integer(0), real(0.25f), end()});
    EXPECT_EQ(f(blk(1) + 0x40), 8.0f);
    EXPECT_EQ(byte(m() + 0x75), 0u);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(word(blk(i) + 0x6C), 0x80398000u);
    EXPECT_EQ(f(m() + 0x58), 0.25f);
}

TEST_F(MotionActions, ImmediateStepWithTheStartFlag) {
    auto& search = fake(0x8004BB8Cu, [this](std::uint8_t*, CpuContext*) { log.emplace_back("search"); });
    auto& place = fake(0x8004BC38u, [this](std::uint8_t*, CpuContext*) { log.emplace_back("placement"); });
    set8(m() + 0x17C, 1);
    set32(blk(1) + 0x68, support.node);
    EXPECT_EQ(run(func_80048E04, {calling(1), end()}), node_at(1));
    EXPECT_THAT(log, ElementsAre("support", "speed", "integration", "finishing", "search", "placement"));
    // Both routines must get the same context, as the placement follows the search on it.
    EXPECT_EQ(search.calls()[0].a0, place.calls()[0].a0);
    EXPECT_EQ(half(blk(3) + 0x70), 0x05u);
    EXPECT_EQ(byte(m() + 0x17C), 0u);
    EXPECT_EQ(byte(0x800C72F2u), 1u);

    // Without a support the start flag stays.
    log.clear();
    // With the snapshot byte cleared, the next step copies the current block again. Otherwise the
    // previous block would keep the old support and the change below would have no effect.
    set8(m() + 0x74, 0);
    set32(blk(1) + 0x68, 0);
    set8(m() + 0x17C, 1);
    run(func_80048E04, {calling(1), end()});
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(byte(m() + 0x17C), 1u);
}

TEST_F(MotionActions, ImmediateStepWithoutTheStartFlagKeepsThePosition) {
    put(player.global + 4, {4, 5, 6});
    // This bit turns up in the previous block together with 0x2000, which shows that the snapshot
    // came first: 0x0001 | 0x2000 = 0x2001.
    set16(blk(1) + 0x72, 0x0001);
    run(func_80048E04, {calling(1), end()});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(get(m() + 0x34).y, 5.0f);
    EXPECT_EQ(half(blk(3) + 0x72), 0x2001u); // the snapshot, then the bit
    EXPECT_EQ(half(blk(1) + 0x72), 0x0001u);
    EXPECT_EQ(half(blk(2) + 0x72), 0x0000u);
}

TEST_F(MotionActions, MotionFrameRunsTheCompleteStep) {
    auto& push_1 = fake(0x800318B4u);
    auto& weight = fake(0x8003197Cu);
    set32(blk(1) + 0x68, support.node);
    set32(support.dynamics + 0x0C, 0x1000000u);
    setf(support.extension + 4, 0.5f);
    // The top bit is set to show that the word counts as unsigned: the weight is 2147483648 / 1000
    // = 2147483.648. A signed reading would be negative, too low by the 2 to the 32nd stored next.
    set32(0x800E5DFCu, 0x80000000u);
    quarn::store_f64(rdram, 0x800CB220u, 4294967296.0);
    EXPECT_EQ(run(func_800479A0, {calling(1), end()}), node_at(1));
    EXPECT_THAT(log, ElementsAre("slope", "complete step"));
    EXPECT_EQ(byte(m() + 0x17C), 1u);
    ASSERT_EQ(push_1.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(push_1.calls()[0].a1), support.extension + 0x114);
    EXPECT_EQ(static_cast<std::uint32_t>(weight.calls()[0].a1), bits(2147483.648f));
    // The support is remembered here for later frames; the support setter looks at this word
    // before it reseeds.
    EXPECT_EQ(word(0x800C72E0u), support.node);
    // The snapshot byte is 0 again at the end, so the next frame takes a new snapshot.
    EXPECT_EQ(byte(m() + 0x74), 0u);
    EXPECT_EQ(word(blk(3) + 0x68), support.node); // the snapshot was taken
}

TEST_F(MotionActions, RestoreParametersAndTheFlagByte) {
    setf(blk(2) + 0x30, 3.0f);
    set8(m() + 0x75, 0x0A);
    set32(m() + 0x60, 1);
    run(func_80048F64, {calling(1), end()});
    EXPECT_EQ(f(blk(1) + 0x30), 3.0f);
    EXPECT_EQ(word(m() + 0x60), 0u);
    EXPECT_EQ(byte(m() + 0x75), 0u);

    EXPECT_EQ(run(func_80048FE0, {calling(1), integer(0x1234), end()}), node_at(2));
    // The operand is stored as a single byte, so 0x1234 leaves 0x34.
    EXPECT_EQ(byte(0x800E6A24u), 0x34u);
}

TEST_F(MotionActions, PlacementsMoveAndOrientTheNode) {
    fake(0x800364E4u);
    put(scratch, {1, 2, 3});
    put(player.extension + 0xF8, {9, 9, 9});
    call(func_8004911C, {.a0 = player.node, .a1 = scratch});
    // The position goes into both the global and the local transform, and the vector at extension
    // + 0xF8 is cleared.
    EXPECT_EQ(get(player.global + 4).z, 3.0f);
    EXPECT_EQ(get(player.local + 4).x, 1.0f);
    EXPECT_EQ(get(player.extension + 0xF8).y, 0.0f);

    put(player.extension + 0x130, {7, 7, 7});
    put(scratch + 12, {0, 0, 1});
    call(func_8004918C, {.a0 = player.node, .a1 = scratch + 12, .a2 = scratch});
    EXPECT_THAT(log, ElementsAre("correction"));
    EXPECT_EQ(get(player.companion + 0x10).z, 1.0f);
    EXPECT_EQ(get(player.extension + 0x130).x, 0.0f);
}

// The placement's orientation through the real look-at frame: the node faces away from the
// follow point (a1) with the up reference (a2) as its third row, and the caller's up vector is left
// as it was.
TEST_F(MotionActions, PlacementOrientsByTheFollowPointAndTheUpReference) {
    // The real look-at routine stands in this slot for the length of the test, since the rows
    // checked below are its result.
    const harness::ScopedSlot real_frame{0x80071BB8u, func_80071BB8_body};
    constexpr std::uint32_t follow = scratch, up = scratch + 12;
    put(follow, {0, -5, 0});
    put(up, {0.6f, 0, 0.8f}); // perpendicular to the facing, and not the node's present third row
    call(func_8004918C, {.a0 = player.node, .a1 = follow, .a2 = up});
    // The second row points away from the follow point: (0, -5, 0) gives (0, 1, 0). The third is
    // the up reference, and the first is the second crossed with the third: (0, 1, 0) x (0.6, 0,
    // 0.8) = (0.8, 0, -0.6).
    const V want[3] = {{0.8f, 0, -0.6f}, {0, 1, 0}, {0.6f, 0, 0.8f}};
    for (const std::uint32_t t : {player.global, player.local}) {
        for (std::uint32_t row = 0; row < 3; ++row) {
            const V got = get(t + 0x10 + 12 * row);
            EXPECT_NEAR(got.x, want[row].x, 1e-6) << "row " << row;
            EXPECT_NEAR(got.y, want[row].y, 1e-6) << "row " << row;
            EXPECT_NEAR(got.z, want[row].z, 1e-6) << "row " << row;
        }
    }
    EXPECT_EQ(get(up).x, 0.6f);
    EXPECT_EQ(get(up).z, 0.8f);
    // The companion gets the follow point as passed in, not reduced to a unit direction.
    EXPECT_EQ(get(player.companion + 0x10).y, -5.0f);
}

} // namespace
