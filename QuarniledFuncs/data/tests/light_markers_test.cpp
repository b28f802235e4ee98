/*
 * Runs two marker builders against fakes of the functions they call and checks the order of those
 * calls, their arguments and the returned object. The fakes hand out fixed values for the object,
 * slot, handle and material, so a test can follow each one from the call that yields it to the
 * calls that take it. Each call is appended to one shared list, which makes the order across
 * different functions visible. Floats travel as bit patterns in integer registers and are compared
 * exactly.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Distinct values, so that an argument passed in the wrong place shows up as a mismatch.
constexpr std::uint32_t object = 0x80300000u, handle = 0x80310000u, material = 0x80320000u, slot = 3;

struct Step {
    std::uint32_t function, a0, a1, a2, a3, extra;
};

// Every builder the markers use, recorded in order; the creators hand out fixed addresses. For a
// point setter `extra` is the x word read from its vector, for the two-index setter the stack
// argument.
class LightMarkers : public harness::RdramTest {
protected:
    LightMarkers() {
        // One body serves all the addresses: each fake captures its own f by value and uses it to
        // pick the result and to label the step.
        for (const std::uint32_t f : {0x8008B984u, 0x8008B9E4u, 0x8008A558u, 0x8008A910u, 0x8008A638u, 0x8008A690u,
                                      0x8009E0C0u, 0x80091B80u, 0x8009E114u, 0x80091C64u, 0x8008A72Cu, 0x8008A6E8u,
                                      0x8008AA00u, 0x8008AA40u, 0x8008AAA0u, 0x8008AA64u, 0x8008C318u})
            fakes.push_back(std::make_unique<harness::FakeFunction>(f, [this, f](std::uint8_t* r, CpuContext* c) {
                const std::uint32_t a0 = quarn::gpr_u32(c, reg::a0), a1 = quarn::gpr_u32(c, reg::a1),
                                    a2 = quarn::gpr_u32(c, reg::a2), a3 = quarn::gpr_u32(c, reg::a3);
                std::uint32_t extra = 0;
                // Creators answer in different ways: the object and material are written through
                // a0, the slot through a1, and the handle is returned in v0. The builder must read
                // them back from there to pass the later checks.
                switch (f) {
                case 0x8008B984u: quarn::store_u32(r, a0, object); break;
                case 0x8008A558u:
                case 0x8008A910u: quarn::store_u32(r, a1, slot); break;
                case 0x8009E0C0u: quarn::set_gpr_u32(c, reg::v0, handle); break;
                case 0x80091B80u: quarn::store_u32(r, a0, material); break;
                case 0x8008B9E4u:
                    extra = quarn::load_u32(r, a1);
                    // The coordinates are copied during the call, since the vector lies in the
                    // builder's stack frame and its contents may change before the test looks at
                    // them.
                    points.push_back({quarn::load_f32(r, a1), quarn::load_f32(r, a1 + 4), quarn::load_f32(r, a1 + 8)});
                    break;
                // In the MIPS calling convention used here the first four arguments have 16 bytes
                // reserved on the stack, so the fifth is at sp + 0x10.
                case 0x8008AA00u: extra = quarn::load_u32(r, quarn::gpr_u32(c, reg::sp) + 0x10); break;
                default: break;
                }
                // Frame addresses are the routine's own choice: record them as 0.
                const bool frame_a0 = f == 0x8008B984u || f == 0x80091B80u;
                const bool frame_a1 = f == 0x8008A558u || f == 0x8008A910u || f == 0x8008B9E4u;
                steps.push_back({f, frame_a0 ? 0 : a0, frame_a1 ? 0 : a1, a2, a3, extra});
            }));
    }
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes;
    std::vector<Step> steps;
    std::vector<std::array<float, 3>> points;
};

// The size must arrive at the fifth call with its bits unchanged. The filler in a3 would show up
// there if the builder took the size from that register.
TEST_F(LightMarkers, SphereMarker) {
    const auto r = call(func_800341F0, {.a0 = std::bit_cast<std::uint32_t>(1.5f),
                                        .a1 = std::bit_cast<std::uint32_t>(-2.0f),
                                        .a2 = std::bit_cast<std::uint32_t>(3.0f),
                                        .a3 = 0xDEADBEEFu, // not an argument: the size is on the stack
                                        .stack = {std::bit_cast<std::uint32_t>(0.2f)}});
    EXPECT_EQ(r.v0_u32(), object);
    const std::uint32_t radius = std::bit_cast<std::uint32_t>(0.2f);
    const std::vector<std::uint32_t> order = {0x8008B984u, 0x8008B9E4u, 0x8008A558u, 0x8008A638u,
                                              0x8008A690u, 0x8009E0C0u, 0x80091B80u, 0x8009E114u,
                                              0x80091C64u, 0x8008A72Cu, 0x8008A6E8u, 0x8008C318u};
    // Stops the test on a wrong count, because the checks below index the list up to its last
    // step.
    ASSERT_EQ(steps.size(), order.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].function, order[i]) << i;
    // One point and one slot are requested, against two points for the segment.
    EXPECT_EQ(steps[0].a1, 1u);
    EXPECT_EQ(steps[0].a2, 1u);
    EXPECT_EQ(steps[1].a0, object);
    EXPECT_EQ(steps[1].a2, 0u);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], (std::array<float, 3>{1.5f, -2.0f, 3.0f}));
    EXPECT_EQ(steps[2].a0, object);
    EXPECT_EQ(steps[2].a2, 1u);
    EXPECT_EQ((std::array{steps[3].a0, steps[3].a1, steps[3].a2, steps[3].a3}), (std::array{object, slot, 0u, 0u}));
    EXPECT_EQ((std::array{steps[4].a0, steps[4].a1, steps[4].a2, steps[4].a3}), (std::array{object, slot, 0u, radius}));
    // The handle and the material are joined to each other first, and then each is attached to the
    // object's slot by a call of its own.
    EXPECT_EQ((std::array{steps[7].a0, steps[7].a1}), (std::array{handle, material}));
    EXPECT_EQ((std::array{steps[8].a0, steps[8].a1}), (std::array{material, 2042u}));
    EXPECT_EQ((std::array{steps[9].a0, steps[9].a1, steps[9].a2, steps[9].a3}), (std::array{object, slot, 0u, handle}));
    EXPECT_EQ((std::array{steps[10].a0, steps[10].a1, steps[10].a2, steps[10].a3}),
              (std::array{object, slot, 0u, material}));
    EXPECT_EQ(steps[11].a0, object);
}

// Like the sphere, but with two points, so the point setter runs twice with indices 0 and 1, and a
// call with two point indices takes the place of the one with a single index.
TEST_F(LightMarkers, SegmentMarker) {
    const auto r = call(func_80034308, {.a0 = std::bit_cast<std::uint32_t>(1.5f),
                                        .a1 = std::bit_cast<std::uint32_t>(-2.0f),
                                        .a2 = std::bit_cast<std::uint32_t>(3.0f),
                                        .stack = {std::bit_cast<std::uint32_t>(1.0f)}});
    EXPECT_EQ(r.v0_u32(), object);
    const std::uint32_t size = std::bit_cast<std::uint32_t>(1.0f);
    const std::vector<std::uint32_t> order = {0x8008B984u, 0x8008B9E4u, 0x8008B9E4u, 0x8008A910u, 0x8008AA00u,
                                              0x8008AA40u, 0x8009E0C0u, 0x80091B80u, 0x8009E114u, 0x80091C64u,
                                              0x8008AAA0u, 0x8008AA64u, 0x8008C318u};
    ASSERT_EQ(steps.size(), order.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].function, order[i]) << i;
    EXPECT_EQ(steps[0].a1, 2u); // two points
    EXPECT_EQ(steps[0].a2, 1u); // one slot
    EXPECT_EQ(steps[1].a2, 0u);
    EXPECT_EQ(steps[2].a2, 1u);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (std::array<float, 3>{1.5f, -2.0f, 3.0f}));
    // The second point keeps y and z and lies 0.1 lower in x, at about 1.4. The comparison is
    // exact, so the builder has to subtract in single precision as this expression does.
    EXPECT_EQ(points[1], (std::array<float, 3>{1.5f - 0.1f, -2.0f, 3.0f}));
    EXPECT_EQ(steps[3].a2, 1u);
    // Entry 0 runs from point 1 to point 0.
    EXPECT_EQ((std::array{steps[4].a0, steps[4].a1, steps[4].a2, steps[4].a3, steps[4].extra}),
              (std::array{object, slot, 0u, 1u, 0u}));
    // The size goes in through a separate call after the entry's end points are set, again with
    // its bits unchanged.
    EXPECT_EQ((std::array{steps[5].a0, steps[5].a1, steps[5].a2, steps[5].a3}), (std::array{object, slot, 0u, size}));
    EXPECT_EQ((std::array{steps[9].a0, steps[9].a1}), (std::array{material, 2042u}));
    // The handle is attached before the material, both to entry 0 of the slot that the creator
    // reported.
    EXPECT_EQ((std::array{steps[10].a1, steps[10].a2, steps[10].a3}), (std::array{slot, 0u, handle}));
    EXPECT_EQ((std::array{steps[11].a1, steps[11].a2, steps[11].a3}), (std::array{slot, 0u, material}));
}

} // namespace
