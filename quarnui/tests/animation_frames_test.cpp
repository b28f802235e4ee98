// The frames the UI asks the renderer for, in the UI started through its own init hook: a frame
// only where the picture changes, at the rate each animation needs. The focus pulse steps a few
// times a second and asks for the frame of its next step; a sliding toggle asks for every frame;
// an element that only watches for changes asks for none.
#include "hook_fixture.h"

#include "quarnui/containers.h"
#include "quarnui/label_button.h"
#include "quarnui/toggle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace q = quarnui;

uint64_t g_now_ns = 0;
std::vector<uint64_t> g_asked; // the due times the requester was given

void record_request(uint64_t due_ns) { g_asked.push_back(due_ns); }

constexpr uint64_t ms(uint64_t n) { return n * 1'000'000; }
// The start of step `k` of the 750 ms pulse: the first whole millisecond in it.
constexpr uint64_t step_start(uint64_t k) {
    return ms((k * 750 + q::pulse_steps_per_period - 1) / q::pulse_steps_per_period);
}

class AnimationFrames : public quarnui_testing::HookFixture {
protected:
    void SetUp() override {
        HookFixture::SetUp();
        fake.launcher = q::kNoContext;
        fake_widget_clock(&g_now_ns);
        menu = q::create_context();
        in_menu([&] {
            root = menu.get_root_element();
            option = menu.create_element<q::GameOption>(
                root, "Load ROM", [] {}, 0);
            // A border whose parent never has the focus: it looks again at every Update and
            // changes nothing.
            q::Element* unfocused = menu.create_element<q::Element>(root, 0u, std::string("div"), false);
            menu.create_element<q::FocusBorder>(unfocused, false);
        });
        q::show_context(menu);
        frame();
        q::set_redraw_requester(&record_request);
    }
    // The frame at `now`, and the times it asked for the next one at.
    std::vector<uint64_t> frame_at(uint64_t now) {
        g_now_ns = now;
        g_asked.clear();
        frame();
        return g_asked;
    }
    void in_menu(const std::function<void()>& body) {
        menu.open();
        body();
        menu.close();
    }

    q::ContextId menu;
    q::Element* root = nullptr;
    q::GameOption* option = nullptr;
};

// The pulse's colour holds for a step and asks for the frame at the start of the next one; the
// pulse's start, middle and end fall on steps.
TEST_F(AnimationFrames, TheFocusPulseAsksForTheFrameOfItsNextStep) {
    in_menu([&] { option->focus(); });
    frame_at(ms(1));
    const q::Color light = q::get_pulse_color(750);
    struct Row {
        uint64_t now;
        uint64_t next;
        const char* what;
    };
    const Row rows[] = {
        {ms(16), step_start(1), "early in the first step: the second step's frame"},
        {step_start(1) - 1, step_start(1), "the last instant of the first step"},
        {step_start(1), step_start(2), "the second step"},
        {ms(750) + ms(5), ms(750) + step_start(1), "the next period"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<uint64_t> asked = frame_at(row.now);
        ASSERT_EQ(asked.size(), 1u) << "one frame asked for";
        EXPECT_EQ(asked[0], row.next);
    }
    g_now_ns = step_start(1) - 1;
    EXPECT_EQ(q::get_pulse_color(750).b, light.b) << "one colour through a step";
    g_now_ns = step_start(1);
    EXPECT_NE(q::get_pulse_color(750).b, light.b) << "the next step's colour";
    g_now_ns = ms(375);
    EXPECT_EQ(q::get_pulse_color(750).b, q::get_theme_color(q::ThemeColor::Secondary)->b) << "the middle";
    // The steps between 16 ms and 4 s: a few frames a second, not one per retrace.
    int frames = 0;
    for (uint64_t now = ms(16); now < q::animation_rest_ns;) {
        const std::vector<uint64_t> asked = frame_at(now);
        ASSERT_EQ(asked.size(), 1u);
        ASSERT_GT(asked[0], now);
        now = asked[0];
        ++frames;
    }
    EXPECT_LE(frames, int(q::animation_rest_ns / ms(750) + 1) * int(q::pulse_steps_per_period)) << "one frame a step";
    EXPECT_LE(frames, 30) << "the pulse's 4 s cost " << frames << " frames";
    EXPECT_TRUE(frame_at(q::animation_rest_ns + ms(1)).empty()) << "resting: no frame";
}

// With nothing animating, an element that looks again at every Update asks for no frame, even
// while the animations run.
TEST_F(AnimationFrames, AnElementWatchingForChangesAsksForNoFrame) {
    frame_at(ms(10));
    ASSERT_FALSE(option->is_style_enabled("focus")) << "nothing focused";
    for (const uint64_t now : {ms(20), ms(36), ms(500)}) {
        EXPECT_TRUE(frame_at(now).empty()) << now / 1'000'000 << " ms";
    }
}

// A toggle's knob slides at the frame rate: each frame of the slide asks for the next at once,
// and the last asks for none.
TEST_F(AnimationFrames, ASlidingToggleAsksForEveryFrameUntilItStops) {
    q::Toggle* toggle = nullptr;
    in_menu([&] { toggle = menu.create_element<q::Toggle>(root, false); });
    frame_at(ms(10));
    ASSERT_FALSE(option->is_style_enabled("focus")) << "nothing pulses";
    in_menu([&] { toggle->handle_event({q::EventType::Click, q::EventClick{}}); });
    int sliding = 0;
    uint64_t now = ms(10);
    for (; sliding < 200; ++sliding) {
        now += ms(16);
        const std::vector<uint64_t> asked = frame_at(now);
        if (asked.empty()) break;
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_LE(asked[0], now) << "at once";
    }
    EXPECT_GE(sliding, 2) << "the slide takes a few frames";
    EXPECT_LT(sliding, 200) << "and ends";
    EXPECT_TRUE(frame_at(now + ms(16)).empty());
}

// A smooth scroll into view eases at the frame rate: each frame of it asks for the next at once,
// until it lands (the library's own clock: 150 ms of real time).
TEST_F(AnimationFrames, ASmoothScrollAsksForEveryFrameUntilItLands) {
    q::Element* scroller = nullptr;
    q::Element* last = nullptr;
    in_menu([&] {
        scroller = menu.create_element<q::Element>(root, 0u, std::string("div"), false);
        scroller->set_height(100, q::Unit::Px);
        scroller->set_overflow_y(q::Overflow::Auto);
        for (int i = 0; i < 10; ++i) {
            last = menu.create_element<q::Element>(scroller, 0u, std::string("div"), false);
            last->set_height(60, q::Unit::Px);
        }
    });
    frame_at(ms(10));
    ASSERT_TRUE(frame_at(ms(20)).empty()) << "nothing moves yet";
    in_menu([&] {
        last->get_base()->ScrollIntoView(
            {quarndoc::ScrollAlignment::Nearest, quarndoc::ScrollAlignment::Nearest, quarndoc::ScrollBehavior::Smooth});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int easing = 0;
    while (!frame_at(ms(30)).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the scroll never landed";
        ++easing;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(easing, 1) << "frames while it eases";
    EXPECT_GT(scroller->get_base()->GetScrollTop(), 0.0f) << "it scrolled";
    EXPECT_TRUE(frame_at(ms(40)).empty()) << "landed: no frame";
}

} // namespace
