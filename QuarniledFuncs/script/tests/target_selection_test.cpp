// Target selection on synthetic areas, and the part points of a model.

#include "function_calls_test.h"

#include "harness/fakes.h"

#include <cmath>

namespace {

using namespace script_test;
using harness::FakeFunction;
using quarn::load_f32;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

constexpr std::uint8_t vector_node = 12;

struct V {
    float x, y, z;
};

// Builds a small scene by hand: an actor at the origin that faces along negative y with z up, one
// area with a list of candidates, and optionally a neighbouring area.
class TargetSelection : public FunctionCallTest {
protected:
    static constexpr std::uint32_t vectors = 0x80343000u, area = 0x80344000u, neighbour = 0x80344100u;

    TargetSelection() {
        // Connects node type 12 to its evaluator, without which the nodes that vec() builds could
        // not be read.
        store_u32(rdram, handler_table + 4 * vector_node, 0x80044D70u);
        store_f32(rdram, 0x800CB448u, -1.0e30f);
        store_f32(rdram, 0x800CB440u, 1000.0f);
        store_f32(rdram, 0x800CB43Cu, -1000.0f);
        quarn::store_f64(rdram, 0x800CB450u, 1e-5);
        count.returns(0);
        make_node(actor, 0x80350000u, {0, 0, 0}, 0);
        // The target's draw record names its area; the area record lists objects and neighbours.
        store_u32(rdram, 0x80350000u + 0x20, 0x80350F00u);
        store_u32(rdram, 0x80350F00u, area);
        store_u32(rdram, area + 4, area + 0x40);
        store_u32(rdram, neighbour + 4, neighbour + 0x40);
    }

    // A node with ActorData, base record (flag word) and a rigid identity world transform at `at`.
    void make_node(std::uint32_t node, std::uint32_t data, V at, std::uint32_t flags) {
        store_u32(rdram, node, 2);
        store_u32(rdram, node + 0x04, data);
        store_u32(rdram, node + 0x24, data + 0x100);
        store_u32(rdram, data + 0x04, data + 0x80);
        // The base record points back to its node. chosen() relies on this link to get from the
        // returned data to a node.
        store_u32(rdram, data + 0x80 + 0x08, node);
        store_u32(rdram, data + 0x80 + 0x20, flags);
        // The transform sits inside the data block: a leading word, the position at +4, then three
        // rows of 12 bytes from +0x10.
        const std::uint32_t t = data + 0x100;
        store_u32(rdram, t, 3);
        put(t + 4, at);
        put(t + 0x10, {1, 0, 0});
        put(t + 0x1C, {0, 1, 0});
        put(t + 0x28, {0, 0, 1});
    }
    // Candidate i in an area's object list.
    std::uint32_t candidate(std::uint32_t in, std::uint32_t i, V at, std::uint32_t flags = 0x3) {
        // The counter runs across both areas, so each candidate gets its own node and data block
        // whatever its i is.
        const std::uint32_t node = 0x80380000u + 0x40 * next_candidate, data = 0x80390000u + 0x200 * next_candidate;
        ++next_candidate;
        make_node(node, data, at, flags);
        const std::uint32_t record = in + 0x40, links = in + 0x80;
        store_u32(rdram, links + 8 * i, node);
        store_u32(rdram, links + 8 * i + 4, 0);
        if (i == 0) {
            store_u32(rdram, record, links);
        } else {
            store_u32(rdram, links + 8 * (i - 1) + 4, links + 8 * i);
        }
        return node;
    }
    // The record holds the address of the neighbour list and its length. A test without this call
    // searches the actor's own area alone.
    void link_neighbour() {
        store_u32(rdram, area + 0x40 + 0x20, area + 0x200);
        store_u32(rdram, area + 0x40 + 0x24, 1);
        store_u32(rdram, area + 0x200 + 4, neighbour);
    }
    void put(std::uint32_t at, V v) {
        store_f32(rdram, at, v.x);
        store_f32(rdram, at + 4, v.y);
        store_f32(rdram, at + 8, v.z);
    }
    // The vector is kept at one fixed address, so a call can carry just one such operand.
    Node vec(V v) {
        put(vectors, v);
        return {vectors, 1, vector_node};
    }
    // The chosen node (through the ActorData the function returns), 0 for none.
    std::uint32_t select(std::int32_t mask, float lateral, float horizontal, float distance, V direction = {0, 0, 0}) {
        run(func_8004E8F8,
            {calling(66), integer(mask), real(lateral), real(horizontal), real(distance), vec(direction), end()});
        return chosen();
    }
    // Number 67 takes two more operands, cone and elevation in degrees. The weights are fixed to
    // horizontal distance alone, so the nearest admitted candidate wins.
    std::uint32_t select_67(float cone, float elevation, V direction = {0, 0, 0}) {
        run(func_8004E8F8,
            {calling(67), integer(0), real(0), real(1), real(0), vec(direction), real(cone), real(elevation), end()});
        return chosen();
    }
    // Follows the result from the data to its base at +4 and to the node at base + 8. The null
    // test must come first, since no choice gives a zero word.
    std::uint32_t chosen() const {
        EXPECT_EQ(result_type(), 11u);
        const std::uint32_t data = word(value);
        return data == 0 ? 0 : word(word(data + 0x04) + 0x08);
    }

    std::uint32_t next_candidate = 0;
    FakeFunction count{0x8002F4F0u}; // no model elements unless a test says otherwise
    FakeFunction arc_tangent{
        0x80015BB8u, [](std::uint8_t*, CpuContext* c) { quarn::set_fpr_f32(c, 0, std::atan(quarn::fpr_f32(c, 12))); }};
};

TEST_F(TargetSelection, StraightAheadScoresTheConstant) {
    // This one is far closer, 1.1 against 8, and distance is weighted by 100. The one exactly on
    // the centre line must win all the same.
    candidate(area, 0, {0.5f, -1, 0});
    const std::uint32_t ahead = candidate(area, 1, {0, -8, 0});
    EXPECT_EQ(select(0, 100, 100, 100), ahead);
}

TEST_F(TargetSelection, WeightsChooseByHorizontalDistanceOrCentreLine) {
    // The far one stands 0.2 off the line at a distance of 6.0, the near one 1 off the line at
    // 2.2. Each weight on its own therefore has a clear winner.
    const std::uint32_t far_central = candidate(area, 0, {0.2f, -6, 0});
    const std::uint32_t near_side = candidate(area, 1, {1, -2, 0});
    EXPECT_EQ(select(0, 0, 1, 0), near_side);
    EXPECT_EQ(select(0, 1, 0, 0), far_central);
    EXPECT_EQ(select(0, 0, 0, 1), near_side);
}

TEST_F(TargetSelection, ConeAndElevation) {
    // The cosine of 45 degrees is 0.7071: below the 0.8944 of number 66, so it is refused, and
    // above the 0.5 of a 60 degree cone, so it is accepted.
    const std::uint32_t side = candidate(area, 0, {3, -3, 0}); // 45 degrees to the side
    EXPECT_EQ(select(0, 0, 1, 0), 0u);                         // cone cosine 0.8944
    EXPECT_EQ(select_67(60, 30), side);                        // cone cosine 0.5
    // Its elevation sine is 2.5 / 3.2 = 0.78. Being nearer in the plane, 2 against 4.2, it would
    // win if it were let through.
    candidate(area, 1, {0, -2, 2.5f});                         // too high for sin 0.5
    EXPECT_EQ(select_67(60, 30), side);
    EXPECT_EQ(select(0, 0, 1, 0), 0u);
}

TEST_F(TargetSelection, MaskAndUnselectableCandidates) {
    const std::uint32_t a = candidate(area, 0, {0.5f, -4, 0}, 0x1);
    const std::uint32_t b = candidate(area, 1, {0.5f, -6, 0}, 0x3);
    // Mask 0x2 drops the nearer candidate, whose flags are 0x1. Mask 0 demands nothing, so the
    // nearer one wins in the next line.
    EXPECT_EQ(select(0x2, 0, 1, 0), b);
    EXPECT_EQ(select(0, 0, 1, 0), a);
    // Follows node, data and base to the byte at +0x25 that takes a candidate out of the choice
    // even with mask 0.
    store_u8(rdram, word(word(a + 4) + 4) + 0x25, 0x01);
    EXPECT_EQ(select(0, 0, 1, 0), b);
    EXPECT_EQ(select(0x4, 0, 1, 0), 0u);
}

TEST_F(TargetSelection, TiesKeepTheEarlierCandidate) {
    link_neighbour();
    const std::uint32_t first = candidate(area, 0, {1, -5, 0});
    // The mirror image of the first, and the one in the neighbouring area has the same position,
    // so the scores are equal. A later candidate must score strictly better to replace an earlier
    // one.
    candidate(area, 1, {-1, -5, 0});
    candidate(neighbour, 0, {1, -5, 0});
    EXPECT_EQ(select(0, 1, 1, 1), first);
    const std::uint32_t nearer = candidate(neighbour, 1, {1, -3, 0});
    EXPECT_EQ(select(0, 1, 1, 1), nearer); // neighbours are searched too
}

TEST_F(TargetSelection, LookDirectionParallelToTheUpAxis) {
    const std::uint32_t below = candidate(area, 0, {0, 0, -5});
    EXPECT_EQ(select(0, 0, 1, 0), 0u);
    // A zero direction means the actor's own facing, which is why the line above finds nothing
    // below. This one is parallel to the z axis, so no sideways axis can be derived from it and z
    // in the usual way.
    EXPECT_EQ(select(0, 0, 1, 0, {0, 0, -1}), below);
    const std::uint32_t right = candidate(area, 1, {6, 0, 0});
    EXPECT_EQ(select(0, 0, 1, 0, {1, 0, 0}), right);
}

TEST_F(TargetSelection, UnservedNumberStopsAfterTheMask) {
    // Just the mask operand follows the number: the stop comes before more operands are needed.
    const harness::EngineStop stop = harness::expect_stop([&] {
        run(func_8004E8F8, {calling(68), integer(0), end()});
    });
    EXPECT_EQ(stop.code, 39u);
}

// ---- part points ----

class PartPoints : public TargetSelection {
protected:
    static constexpr std::uint32_t element = 0x803A0000u, kind = 0x803A0100u;
    PartPoints() {
        store_u32(rdram, element + 0x0C, kind);
        store_u32(rdram, kind, 7); // a sphere
        put(0x803A0200u, {1, 2, 3});
    }
    FakeFunction lookup{0x8002DDECu};
    FakeFunction carries{0x8002D9ECu, [](std::uint8_t*, CpuContext* c) {
                             // Looks at the low 16 bits and accepts numbers that leave 1 when
                             // divided by 6, so 1 and 7 are carried and 8 is not.
                             quarn::set_gpr_u32(c, reg::v0, (quarn::gpr_u32(c, reg::a1) & 0xFFFF) % 6 == 1 ? 1 : 0);
                         }};
    FakeFunction present{0x8002D8B0u};
    FakeFunction centre_index{0x8008A664u};
    FakeFunction point{0x8008BA14u, [this](std::uint8_t*, CpuContext* c) {
                           put(quarn::gpr_u32(c, reg::a1), {1, 2, 3});
                       }};
};

TEST_F(PartPoints, PartPointInTheActorsFrame) {
    count.returns(1);
    lookup.returns(element);
    present.returns(1);
    centre_index.returns(0);
    const std::uint32_t owner = candidate(area, 0, {10, 0, 0});
    // The part number 0x10007 has a high half that must not matter: part 7 is found. The owner
    // stands at x = 10, yet the result is (1, 2, 3), so its position is not added.
    run(func_8004FF2C, {calling(95), integer(static_cast<std::int32_t>(word(owner + 4))), integer(0x10007), end()});
    EXPECT_EQ(load_f32(rdram, value), 1.0f);
    EXPECT_EQ(load_f32(rdram, value + 8), 3.0f);
    EXPECT_EQ(result_type(), 21u);
    EXPECT_EQ(static_cast<std::uint32_t>(count.calls()[0].a0), 2u);

    run(func_8004FF2C, {calling(96), integer(static_cast<std::int32_t>(word(owner + 4))), integer(8), end()});
    EXPECT_EQ(load_f32(rdram, value), 0.0f); // no such part (the model has parts 1 and 7)
    // The first argument of the count differs by function number: 2 for number 95 and 255 for 96.
    EXPECT_EQ(static_cast<std::uint32_t>(count.calls()[1].a0), 255u);

    run(func_8004FF2C, {calling(95), integer(0), integer(7), end()}); // no actor
    EXPECT_EQ(load_f32(rdram, value + 8), 0.0f);
    // Without an actor the model is not looked at, so the count stays at two.
    EXPECT_EQ(count.call_count(), 2u);
}

TEST_F(PartPoints, TheSearchAimsAtAPartInWorldCoordinates) {
    count.returns(1);
    lookup.returns(element);
    present.returns(1);
    centre_index.returns(0);
    // The owner stands off the centre line; its part at (1, 2, 3) in world coordinates of a frame
    // translated to (-1, -7, -3) lies straight ahead.
    candidate(area, 0, {-1, -7, -3});
    // The owner's part ends up at (-1 + 1, -7 + 2, -3 + 3) = (0, -5, 0), on the centre line. This
    // candidate is nearer but 0.5 off the line, so it must lose.
    const std::uint32_t other = candidate(area, 1, {0.5f, -3, 0});
    put(0x80390000u + 0x100 + 4, {-1, -7, -3});
    EXPECT_NE(select(0, 0, 1, 0), other);
}

} // namespace
