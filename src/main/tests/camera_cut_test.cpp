/*
 * Checks how a per-view matrix signals camera cuts, and when the hook must leave a display list
 * untouched. The fixture writes a camera into emulated memory, places an end command, calls the
 * hook and reads the matrix back. A cut flips the sign of two diagonal entries and the new sign
 * stays, so the change carries the signal, not the value. The hook's result depends on earlier
 * calls, so the order of frames within a test matters. The transform inversion is tested apart
 * from the fixture.
 */
#include "gbi_decoder.h"
#include "hooks_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace t2_test;

constexpr std::uint32_t current_camera = 0x800CF2E0u;
constexpr std::uint32_t camera = 0x80230000u;
constexpr std::uint32_t view = 0x80240000u;
// A matrix takes 64 bytes, so the 64 of them fill 0x1000 bytes from here and end at 0x81000000.
constexpr std::uint32_t first_matrix = 0x80FFF000u;

class CameraCut : public HooksTest {
protected:
    CameraCut() {
        quarn::store_u32(rdram, current_camera, camera);
        turn(0.0f);
    }

    void move_to(float x) { quarn::store_f32(rdram, camera + 0x10, x); }
    void turn(float radians) {
        const float c = std::cos(radians), s = std::sin(radians);
        const float rotation[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(rdram, camera + 0x1C + 4 * i, rotation[i]);
    }

    // One frame of the view: the hook after the game placed the end command.
    std::uint32_t frame(std::uint32_t view_record = view) {
        const std::uint32_t end = view_record + 8;
        // Needed before each call: the previous one put its marker over this place and moved the
        // end command 16 bytes on.
        quarn::store_u32(rdram, end, 0xB8000000u);
        return t2::patch_update_matrix_cache(rdram, view_record, end);
    }

    // The sign sits in elements 0 and 5, which must agree, while element 10 stays 1.
    float marker(std::uint32_t matrix = first_matrix) {
        EXPECT_EQ(quarn::load_f32(rdram, matrix), quarn::load_f32(rdram, matrix + 20));
        EXPECT_EQ(quarn::load_f32(rdram, matrix + 40), 1.0f);
        return quarn::load_f32(rdram, matrix);
    }

    // Runs the positions frame by frame; gives the marker after each.
    std::vector<float> walk(const std::vector<float>& positions) {
        std::vector<float> markers;
        for (float x : positions) {
            move_to(x);
            frame();
            markers.push_back(marker());
        }
        return markers;
    }
};

TEST_F(CameraCut, MarkerPrecedesTheEndCommand) {
    const std::uint32_t after = frame();
    EXPECT_EQ(after, view + 8 + 16);
    EXPECT_EQ(
        decode(rdram, view + 8, after + 8),
        (std::vector<Command>{op(Op::enable), {.op = Op::view_matrix, .address = first_matrix}, op(Op::end_list)}));
    EXPECT_EQ(marker(), 1.0f);
}

struct WalkCase {
    const char* name;
    std::vector<float> positions;
    std::vector<float> markers;
};

class CameraWalks : public CameraCut, public ::testing::WithParamInterface<WalkCase> {};

// A cut shows one frame after the game made it: each frame compares the two before it.
TEST_P(CameraWalks, FlipAtCuts) { EXPECT_EQ(walk(GetParam().positions), GetParam().markers); }

// In the first walk the step from 4 to 24 still shows 1 and flips the marker at 25. In the last, 0
// to 5 after standing still is a cut, but the equal step from 5 to 10 is not: the marker does not
// flip back at 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraWalks,
    ::testing::Values(WalkCase{"jump_of_twenty", {0, 1, 2, 3, 4, 24, 25, 26, 27}, {1, 1, 1, 1, 1, 1, -1, -1, -1}},
                      WalkCase{"steady_three", {0, 3, 6, 9, 12, 15, 18, 21}, {1, 1, 1, 1, 1, 1, 1, 1}},
                      WalkCase{"still_then_five", {0, 0, 0, 0, 5, 10, 15}, {1, 1, 1, 1, 1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraCut, TurnOfMoreThanFortyFiveDegreesIsACut) {
    for (int i = 0; i < 3; ++i) frame();
    // One radian is about 57 degrees; the position stays put, so the rotation alone makes the cut.
    turn(1.0f);
    frame();
    EXPECT_EQ(marker(), 1.0f);
    frame();
    EXPECT_EQ(marker(), -1.0f);
}

TEST_F(CameraCut, SixtyFifthViewGetsNoMarker) {
    for (std::uint32_t i = 0; i < 64; ++i) frame(view + 0x100 * i);
    const std::uint32_t last = view + 0x100 * 64;
    quarn::store_u32(rdram, last + 8, 0xB8000000u);
    // Taken after the end command is stored, so the diff shows only what the hook writes.
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(t2::patch_update_matrix_cache(rdram, last, last + 8), last + 8);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    EXPECT_EQ(quarn::load_f32(rdram, first_matrix + 64 * 63), 1.0f) << "the 64th view has its matrix";
}

TEST_F(CameraCut, NoCameraOrNoRoomLeavesTheListAlone) {
    for (const std::uint32_t address : {0u, 0x80800000u}) {
        quarn::store_u32(rdram, current_camera, address);
        quarn::store_u32(rdram, view + 8, 0xB8000000u);
        harness::RdramSnapshot before(rdram);
        EXPECT_EQ(t2::patch_update_matrix_cache(rdram, view, view + 8), view + 8);
        EXPECT_TRUE(before.diff().empty());
    }
    // With a valid camera back in place, only the end address can be the reason for the refusal.
    quarn::store_u32(rdram, current_camera, camera);
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(t2::patch_update_matrix_cache(rdram, view, view + 49), view + 49);
    EXPECT_TRUE(before.diff().empty());
}

TEST(InvertTransform, GivesTheCameraPositionAndRefusesSingularRotations) {
    std::array<float, 9> inverse;
    std::array<float, 3> world;
    // A quarter turn about z with a translation: p·R + t = 0 at p = -(t·R⁻¹).
    ASSERT_TRUE(t2::patch_invert_transform({0, 1, 0, -1, 0, 0, 0, 0, 1}, {3, 4, 5}, inverse, world));
    EXPECT_FLOAT_EQ(inverse[1], -1.0f);
    EXPECT_FLOAT_EQ(inverse[3], 1.0f);
    // The inverse is the transpose here, so (3, 4, 5) times it is (4, -3, 5), negated to (-4, 3,
    // -5).
    EXPECT_FLOAT_EQ(world[0], -4.0f);
    EXPECT_FLOAT_EQ(world[1], 3.0f);
    EXPECT_FLOAT_EQ(world[2], -5.0f);
    // Two equal rows make the determinant zero.
    EXPECT_FALSE(t2::patch_invert_transform({1, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0}, inverse, world));
    EXPECT_FALSE(t2::patch_invert_transform({NAN, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, inverse, world));
}

} // namespace
