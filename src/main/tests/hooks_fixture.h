#pragma once
// A fresh RDRAM per test with every hook's process-wide state forgotten and the picture's
// aspect ratio chosen by the test.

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

private:
    static void reset() {
        t2::reset_widescreen_hooks();
        t2::reset_seam_hooks();
        t2::reset_mouse_camera();
        t2::reset_camera_cut_marker();
        t2::reset_guard_flag();
    }
};

} // namespace t2_test
