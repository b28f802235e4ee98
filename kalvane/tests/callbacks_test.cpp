/*
 * Checks that set_callbacks stores the groups it is given and that report_error writes to standard
 * error as well as to the error group's callback. The first registration fills five of the eight
 * groups; the second passes eight empty ones and must leave nothing of the first behind.
 */
#include "kalvane/callbacks.h"
#include "kalvane/error_handling.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_shown;

TEST(Callbacks, SetCallbacksStoresEachGroupAndTheErrorGroupReachesReportError) {
    kalvane::AudioCallbacks audio;
    audio.get_queued_frames = [] { return 17u; };
    kalvane::InputCallbacks input;
    // The cast comes before the shift because an int can't be shifted by 32. Channel 2 gives
    // 0x200000001.
    input.query_controller_info = [](int channel) { return static_cast<std::uint64_t>(channel) << 32 | 1; };
    kalvane::EventsCallbacks events;
    events.on_retrace = [] {};
    kalvane::ErrorCallbacks error;
    error.show_message = [](const std::string& text) { g_shown = text; };
    kalvane::GfxCallbacks gfx;
    // Fails the test if storing the group or reporting an error ever pumps window events.
    gfx.pump_events = [](void*) { FAIL() << "the window callbacks are not the OS layer's"; };

    kalvane::set_callbacks({}, {}, audio, input, gfx, events, error, {});
    EXPECT_EQ(kalvane::audio_callbacks().get_queued_frames(), 17u);
    EXPECT_EQ(kalvane::input_callbacks().query_controller_info(2), 0x200000001ull);
    EXPECT_NE(kalvane::events_callbacks().on_retrace, nullptr);
    EXPECT_EQ(kalvane::rsp_callbacks().run_task, nullptr);
    EXPECT_EQ(kalvane::renderer_callbacks().create_render_context, nullptr);
    EXPECT_EQ(kalvane::thread_callbacks().get_game_thread_name, nullptr);

    testing::internal::CaptureStderr();
    kalvane::report_error("[Error] shown");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error] shown\n");
    EXPECT_EQ(g_shown, "[Error] shown");

    // Without an error group the text still reaches standard error.
    kalvane::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    // Cleared first, so that an empty string afterwards proves the old callback wasn't called
    // again.
    g_shown.clear();
    testing::internal::CaptureStderr();
    kalvane::report_error("again");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "again\n");
    EXPECT_EQ(g_shown, "");
    EXPECT_EQ(kalvane::audio_callbacks().get_queued_frames, nullptr);
}

} // namespace
