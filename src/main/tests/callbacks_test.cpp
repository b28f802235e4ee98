#include "callbacks.h"

#include "input_hooks.h"

#include "harness/rdram_fixture.h"
#include "lumo/lumo_context.h"
#include "ostrel/render_interface.h"
#include "quarn/rdram.h"
#include "quarniled/audio_microcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class Callbacks : public harness::RdramTest {};

TEST_F(Callbacks, GameThreadNameShowsIdAndPriority) {
    constexpr std::uint32_t thread = 0x80100000u;
    quarn::store_u32(rdram, thread + 0x14, 3);
    quarn::store_u32(rdram, thread + 0x04, 10);
    EXPECT_EQ(t2::make_game_thread_name(rdram, thread), "[Game] 3 (priority 10)");
    quarn::store_u32(rdram, thread + 0x14, 0xFFFFFFFFu); // signed words
    quarn::store_u32(rdram, thread + 0x04, 0xFFFFFFFEu);
    EXPECT_EQ(t2::make_game_thread_name(rdram, thread), "[Game] -1 (priority -2)");
}

TEST(PortCallbacks, ControllerInfoInSinglePlayerMode) {
    t2::set_single_player_mode(true);
    EXPECT_EQ(t2::query_controller_info(0), 0x0000000100000001ull);
    EXPECT_EQ(t2::query_controller_info(1), 0u);
    EXPECT_EQ(t2::query_controller_info(3), 0u);
    t2::set_single_player_mode(false);
    // No player slot is valid before the input layer has players.
    EXPECT_EQ(t2::query_controller_info(0), 0u);
}

TEST(PortCallbacks, AudioTasksGetTheAudioMicrocode) {
    kalvane::OSTask task;
    std::memset(&task, 0, sizeof task);
    task.type = 2;
    EXPECT_EQ(t2::select_rsp_microcode(task), &aspMain_run);
    task.type = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(t2::select_rsp_microcode(task), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown task: 1\n");
}

// The program's renderer is the real one. Without the game's window it runs windowless here (the
// program always opens its window first), so the test needs no display.
TEST_F(Callbacks, TheRendererContextIsSetUpAndTakesAWorkloadAndARetrace) {
    // An interface kept for the whole run keeps the Vulkan driver loaded until the leak check, so
    // what the driver keeps for the process is named there (and suppressed as the driver's).
    static ostrel::RenderInterface* const keepDriverLoaded = ostrel::CreateVulkanInterface().release();
    ASSERT_NE(keepDriverLoaded, nullptr);
    quarnui::renderer::ContextHooks hooks;
    hooks.application.openOwnWindow = false;
    quarnui::renderer::set_context_hooks(hooks);
    auto context = t2::create_render_context(rdram, {}, false);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->valid());
    EXPECT_EQ(context->get_setup_result(), kalvane::renderer::SetupResult::Success);
    EXPECT_EQ(context->get_chosen_api(), kalvane::renderer::GraphicsApi::Vulkan);
    context->send_dummy_workload(0x00200000u);
    context->update_screen();
    context->shutdown();
    quarnui::renderer::set_context_hooks({});
}

TEST(PortCallbacks, ReadControllerWithoutReplayIsTheInputState) {
    // Single-player mode with nothing connected and no key held: every read is a pad with
    // nothing pressed (the game is told only controller 0 is connected).
    t2::set_single_player_mode(true);
    for (int controller : {0, 1}) {
        std::uint16_t buttons = 0xFFFF;
        float x = 1, y = 1;
        EXPECT_TRUE(t2::read_controller(controller, &buttons, &x, &y));
        EXPECT_EQ(buttons, 0);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
    }
}

} // namespace

namespace {

TEST(PortCallbacks, HeadlessVideoDriversShowNoWindowUnlessAskedFor) {
    EXPECT_TRUE(t2::shows_windows("x11", nullptr));
    EXPECT_TRUE(t2::shows_windows("wayland", "x11"));
    EXPECT_FALSE(t2::shows_windows("offscreen", nullptr));
    EXPECT_FALSE(t2::shows_windows("dummy", "x11"));
    EXPECT_TRUE(t2::shows_windows("offscreen", "offscreen"));
    EXPECT_FALSE(t2::shows_windows(nullptr, nullptr));
}

TEST(PortCallbacks, TheWindowIsPlacedInsideTheUsableAreaAndCentred) {
    struct Case {
        const char* what;
        int width, height;
        bool given;
        SDL_Rect usable;
        t2::WindowPlacement placement;
    };
    const Case cases[] = {
        {"the default on a small display: 80% of its height, 4:3",
         1600,
         1200,
         false,
         {0, 0, 1280, 720},
         {256, 72, 768, 576}},
        {"the default on a display with a panel on top", 1600, 1200, false, {0, 40, 1920, 1040}, {405, 144, 1109, 832}},
        {"the default on a second display", 1600, 1200, false, {1920, 0, 2560, 1440}, {2432, 144, 1536, 1152}},
        {"the default is never made larger", 1600, 1200, false, {0, 0, 3840, 2160}, {1120, 480, 1600, 1200}},
        {"a given size that fits wins, past 80%", 1200, 700, true, {0, 0, 1280, 720}, {40, 10, 1200, 700}},
        {"a given size that does not fit is fitted", 2000, 1000, true, {0, 0, 1280, 720}, {128, 104, 1024, 512, true}},
        {"a given size far larger, in its proportions",
         100000,
         75000,
         true,
         {0, 0, 1280, 720},
         {256, 72, 768, 576, true}},
        // Fitted below the least window (640 x 480) on a side: raised to it there.
        {"a given square far larger", 100000, 100000, true, {0, 0, 1280, 720}, {320, 72, 640, 576, true, true}},
        {"a given size too wide alone", 1400, 480, true, {0, 0, 1280, 720}, {128, 120, 1024, 480, true, true}},
        {"the least window on a display smaller still", 640, 480, true, {0, 0, 600, 400}, {0, 0, 600, 400, true, true}},
        {"a given size exactly the area's", 1280, 720, true, {0, 0, 1280, 720}, {0, 0, 1280, 720, false}},
        // A given size smaller than the least window is raised to it side by side, then fitted.
        {"a given size smaller than the least window",
         320,
         240,
         true,
         {0, 0, 1280, 720},
         {320, 120, 640, 480, false, true}},
        {"a given size lower alone", 1280, 239, true, {0, 0, 1280, 720}, {0, 120, 1280, 480, false, true}},
        {"a given size too wide and too low", 3000, 300, true, {0, 0, 1280, 720}, {128, 120, 1024, 480, true, true}},
        {"a given size smaller, on a display smaller than the least window",
         320,
         240,
         true,
         {0, 0, 600, 400},
         {0, 0, 600, 400, false, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t2::place_window(c.width, c.height, c.given, c.usable), c.placement) << c.what;
    }
}

// One line for a given size the window does not open at, with the size it opened at and every
// reason; none for a size kept or the default.
TEST(PortCallbacks, TheWindowSizeLineSaysWhyAndTheSizeOpenedAt) {
    struct Case {
        int width, height;
        bool given;
        SDL_Rect usable;
        const char* line;
    };
    const Case cases[] = {
        {320,
         240,
         true,
         {0, 0, 1280, 720},
         "is smaller than the least size at which every page of the menus is usable: the window opens at 640x480"},
        {1280,
         239,
         true,
         {0, 0, 1280, 720},
         "is smaller than the least size at which every page of the menus is usable: the window opens at 1280x480"},
        {1,
         1,
         true,
         {0, 0, 1280, 720},
         "is smaller than the least size at which every page of the menus is usable: the window opens at 640x480"},
        {2000,
         1000,
         true,
         {0, 0, 1280, 720},
         "is larger than the display's 1280x720: the window opens at 1024x512, in the same proportions"},
        {100000,
         100000,
         true,
         {0, 0, 1280, 720},
         "is larger than the display's 1280x720: the window opens at 640x576, as near its proportions as the least "
         "window allows"},
        {3000,
         300,
         true,
         {0, 0, 1280, 720},
         "is larger than the display's 1280x720 and smaller than the least size at which every page of the menus is "
         "usable: the window opens at 1024x480"},
        {640, 480, true, {0, 0, 1280, 720}, ""},
        {1280, 720, true, {0, 0, 1280, 720}, ""},
        {1600, 1200, false, {0, 0, 1280, 720}, ""},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const t2::WindowPlacement placement = t2::place_window(c.width, c.height, c.given, c.usable);
        const std::string line =
            c.given ? t2::window_size_line(c.width, c.height, c.usable, placement, placement.width, placement.height)
                    : std::string();
        EXPECT_EQ(line, *c.line == '\0' ? std::string() : "tovrin2: --window: '" + size + "' " + c.line);
    }
    // The size said is the one measured on the window, which may differ from the one placed.
    EXPECT_EQ(
        t2::window_size_line(640, 480, {0, 0, 600, 400}, t2::place_window(640, 480, true, {0, 0, 600, 400}), 640, 480),
        "tovrin2: --window: '640x480' is larger than the display's 600x400: the window opens at 640x480, as near "
        "its proportions as the least window allows");
}

} // namespace
