/*
 * Runs the mouse camera patch frame by frame against a scene in emulated memory and checks the
 * turn it makes, or that it makes none. The fixture builds the scene, and settle() uses up the 30
 * frames in which the camera is held, so that the next frame can turn. Tests of movement read the
 * transform back; tests of stillness compare memory snapshots, so they also catch a write outside
 * the transform.
 */
#include "hooks_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace t2_test;
using namespace t2_test::follow_camera;

class MouseCamera : public HooksTest {
protected:
    MouseCamera() { set_up_follow_camera(rdram); }

    void place(float x, float y, float z) {
        quarn::store_f32(rdram, transform + 0x04, x);
        quarn::store_f32(rdram, transform + 0x08, y);
        quarn::store_f32(rdram, transform + 0x0C, z);
    }
    // Offsets 0x04 to 0x0C hold the position and 0x10 to 0x30 a 3x3 rotation stored row by row,
    // with row 1 at 0x1C and row 2 at 0x28.
    float at(std::uint32_t offset) { return quarn::load_f32(rdram, transform + offset); }

    // The 30 frames after a level starts or the camera changes, each with mouse motion.
    void settle(int frames = 30) {
        // Motion given during the hold is dropped, not saved up: otherwise 30 frames of 50 units
        // would add 6 radians to the first turn after it.
        for (int i = 0; i < frames; ++i) {
            t2::patch_add_mouse_motion(50.0f, 50.0f);
            t2::patch_mouse_camera(rdram);
        }
    }
};

TEST_F(MouseCamera, HoldsForThirtyFramesAfterTheCameraChanges) {
    harness::RdramSnapshot before(rdram);
    settle();
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    t2::patch_add_mouse_motion(100.0f, 0.0f);
    t2::patch_mouse_camera(rdram);
    EXPECT_FALSE(before.diff().empty()) << "the 31st frame turns";

    // Leaving the level starts the hold again: that frame and the next 29 do not turn.
    quarn::store_u8(rdram, 0x800E5D43u, 6);
    // The later write of 9 changes this byte after the snapshot, so the comparisons below leave it
    // out.
    harness::RdramSnapshot after_level_change(rdram);
    t2::patch_add_mouse_motion(100.0f, 0.0f);
    t2::patch_mouse_camera(rdram);
    quarn::store_u8(rdram, 0x800E5D43u, 9);
    settle(29);
    EXPECT_TRUE(after_level_change.diff_outside({{0x800E5D43u, 1}}).empty());
    t2::patch_add_mouse_motion(100.0f, 0.0f);
    t2::patch_mouse_camera(rdram);
    EXPECT_FALSE(after_level_change.diff_outside({{0x800E5D43u, 1}}).empty());
}

TEST_F(MouseCamera, FollowViewTurnsAroundThePlayerKeepingDistanceAndHeight) {
    settle();
    t2::patch_add_mouse_motion(60.0f, 300.0f); // vertical motion is ignored in the follow view
    t2::patch_add_mouse_motion(40.0f, 0.0f);
    t2::patch_mouse_camera(rdram);
    // The two calls add up to 100 horizontal units, which turn the camera by -0.4 radians, 0.004 a
    // unit. The followed point is at (100, 50) and the camera stays 10 from it.
    const float c = std::cos(-0.4f), s = std::sin(-0.4f);
    EXPECT_FLOAT_EQ(at(0x04), 100.0f + 10.0f * c);
    EXPECT_FLOAT_EQ(at(0x08), 50.0f + 10.0f * s);
    EXPECT_FLOAT_EQ(at(0x0C), 5.0f);
    EXPECT_FLOAT_EQ(std::hypot(at(0x04) - 100.0f, at(0x08) - 50.0f), 10.0f);
    EXPECT_FLOAT_EQ(at(0x10), c);
    EXPECT_FLOAT_EQ(at(0x14), s);
    EXPECT_FLOAT_EQ(at(0x1C), -s);
    EXPECT_FLOAT_EQ(at(0x20), c);
    EXPECT_FLOAT_EQ(at(0x30), 1.0f) << "row 2 z";

    // The motion was taken: the next frame does nothing.
    harness::RdramSnapshot before(rdram);
    t2::patch_mouse_camera(rdram);
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(MouseCamera, FreeLookTurnsInPlaceAndTiltsWithinItsLimit) {
    quarn::store_u8(rdram, flag_record + 0x73, 0x82);
    // Free look needs the camera close to the followed point; at the scene's usual distance of 10
    // it holds still, as the free_look_too_far case checks.
    place(100.25f, 50.25f, 5.0f);
    settle();
    t2::patch_add_mouse_motion(100.0f, -1000.0f); // asks for a tilt of 4 radians
    t2::patch_mouse_camera(rdram);
    EXPECT_EQ(at(0x04), 100.25f);
    EXPECT_EQ(at(0x08), 50.25f);
    // The z values of rows 1 and 2 are in the ratio of the tilt's sine to its cosine.
    const float tilt = std::atan2(at(0x1C + 8), at(0x28 + 8));
    EXPECT_NEAR(tilt, 1.25f, 1e-5f);
    t2::patch_add_mouse_motion(0.0f, -1000.0f);
    t2::patch_mouse_camera(rdram);
    EXPECT_NEAR(std::atan2(at(0x1C + 8), at(0x28 + 8)), 1.25f, 1e-5f) << "held at the limit";
}

struct StillCase {
    const char* name;
    void (*set_up)(std::uint8_t* rdram);
};

class CameraStaysStill : public MouseCamera, public ::testing::WithParamInterface<StillCase> {};

TEST_P(CameraStaysStill, WhenItMustNotTurn) {
    // Without this the hold alone would keep the camera still, and a case would pass whatever its
    // set-up did.
    settle();
    GetParam().set_up(rdram);
    // Taken after the set-up, whose own write must not count as a change.
    harness::RdramSnapshot before(rdram);
    t2::patch_add_mouse_motion(100.0f, 100.0f);
    t2::patch_mouse_camera(rdram);
    EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
}

// Each case alters one value of a scene that would otherwise turn. For example, x = 140 puts the
// camera 40 from the player, and 0x80220102 is not a multiple of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraStaysStill,
    ::testing::Values(
        StillCase{"far_from_the_player", [](std::uint8_t* r) { quarn::store_f32(r, transform + 0x04, 140.0f); }},
        StillCase{"camera_locked", [](std::uint8_t* r) { quarn::store_u8(r, 0x800C87D0u, 1); }},
        StillCase{"free_look_without_bit_1", [](std::uint8_t* r) { quarn::store_u8(r, flag_record + 0x73, 0x80); }},
        StillCase{"free_look_too_far", [](std::uint8_t* r) { quarn::store_u8(r, flag_record + 0x73, 0x82); }},
        StillCase{"rolled", [](std::uint8_t* r) { quarn::store_f32(r, transform + 0x18, 0.3f); }},
        StillCase{"unaligned_subject", [](std::uint8_t* r) { quarn::store_u32(r, camera + 0x04, 0x80220102u); }},
        StillCase{"followed_outside_memory", [](std::uint8_t* r) { quarn::store_u32(r, subject + 0x10, 0x80800000u); }},
        StillCase{"not_finite", [](std::uint8_t* r) { quarn::store_f32(r, transform + 0x04, NAN); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MouseCamera, PolledMotionIsGathered) {
    settle();
    // Two polls of 50 units must sum to the 100 that turn by -0.4; keeping only the last would
    // give -0.2.
    t2::set_mouse_motion_source([] { return std::pair{50.0f, 0.0f}; });
    t2::patch_poll_mouse_motion();
    t2::patch_poll_mouse_motion();
    t2::patch_mouse_camera(rdram);
    EXPECT_FLOAT_EQ(at(0x10), std::cos(-0.4f));
}

} // namespace
