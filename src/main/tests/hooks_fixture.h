#pragma once
// A fresh RDRAM per test with every hook's process-wide state forgotten and the picture's
// aspect ratio chosen by the test, and the records of a camera that follows the player.

#include "harness/rdram_fixture.h"
#include "hooks/camera_cut.h"
#include "hooks/fatal_stop.h"
#include "hooks/hook_support.h"
#include "hooks/mouse_camera.h"
#include "hooks/seams.h"
#include "hooks/widescreen.h"
#include "kalvane/renderer_context.h"
#include "quarn/rdram.h"

namespace t2_test {

// The aspect-ratio options of the graphics settings.
inline constexpr int aspect_original = 0;
inline constexpr int aspect_window = 1;
inline constexpr int aspect_16_9 = 2;

// The records of a game camera, as set_up_follow_camera lays them out.
namespace follow_camera {
inline constexpr std::uint32_t camera = 0x80220000u, subject = 0x80220100u, transform = 0x80220200u;
inline constexpr std::uint32_t followed = 0x80220400u, flag_record = 0x80220800u;
} // namespace follow_camera

// A follow camera on a level being played: the followed object at (100, 50) and the camera 10
// units beside it at (110, 50, 5) with an identity rotation. Returns the camera's transform.
inline std::uint32_t set_up_follow_camera(std::uint8_t* rdram) {
    using namespace follow_camera;
    quarn::store_u8(rdram, 0x800E5D43u, 9);
    quarn::store_u32(rdram, 0x800E5FF8u, camera);
    quarn::store_u32(rdram, camera + 0x04, subject);
    quarn::store_u32(rdram, camera + 0x20, transform);
    quarn::store_u32(rdram, subject + 0x10, followed);
    quarn::store_u32(rdram, followed + 0x0C, flag_record);
    quarn::store_f32(rdram, followed + 0x12C, 100.0f);
    quarn::store_f32(rdram, followed + 0x130, 50.0f);
    const float place[3] = {110.0f, 50.0f, 5.0f};
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, transform + 0x04 + 4 * i, place[i]);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (std::uint32_t i = 0; i < 9; ++i) quarn::store_f32(rdram, transform + 0x10 + 4 * i, identity[i]);
    return transform;
}

class HooksTest : public harness::RdramTest {
protected:
    HooksTest() { reset(); }
    ~HooksTest() override {
        reset();
        set_aspect(aspect_original);
        t2::set_window_size_source(nullptr);
        t2::set_mouse_motion_source(nullptr);
    }

    static void set_aspect(int option) {
        kalvane::renderer::GraphicsConfig config = kalvane::renderer::get_graphics_config();
        config.ar_option = option;
        kalvane::renderer::set_graphics_config(config);
    }

    void set_screen(std::int32_t width, std::int32_t height) {
        quarn::store_u32(rdram, t2::screen_width_address, static_cast<std::uint32_t>(width));
        quarn::store_u32(rdram, t2::screen_height_address, static_cast<std::uint32_t>(height));
    }

    // Forgets every hook's process-wide state.
    static void reset() {
        t2::reset_widescreen_hooks();
        t2::reset_seam_hooks();
        t2::reset_mouse_camera();
        t2::reset_camera_cut_marker();
        t2::reset_guard_flag();
    }
};

} // namespace t2_test
