// Toggles and icon toggles over the real document library, with the widgets' clock faked.
#include "widget_fixture.h"

#include "quarnui/toggle.h"

#include <gtest/gtest.h>

namespace {

using quarndoc::PropertyId;
using quarnui::ThemeColor;
namespace q = quarnui;

class Toggles : public quarnui_testing::WidgetFixture {
protected:
    // Reads the number without its unit. The result is dereferenced, so the knob must already have
    // a Left property set on it.
    static float knob_left(q::Toggle* t) { return prop(t->get_knob(), PropertyId::Left)->Get<float>(); }
    // Hands the event straight to the toggle, so no pointer position, hit test or document
    // dispatch takes part.
    void click(q::Toggle* t) { t->handle_event({q::EventType::Click, q::EventClick{}}); }
};

TEST_F(Toggles, InstantSetMovesTheKnobWithoutCallbacks) {
    // With false the toggle is the small one. The knob rests 6 from the left, which is (36 - 24) /
    // 2, and when checked at 64 - 24 - 6 = 34, the same gap on the right.
    auto* t = ctx.create_element<q::Toggle>(root, false);
    EXPECT_EQ(prop(t, PropertyId::Width), dp(64));
    EXPECT_EQ(prop(t, PropertyId::Height), dp(36));
    EXPECT_EQ(prop(t->get_knob(), PropertyId::Width), dp(24));
    EXPECT_EQ(knob_left(t), 6);
    EXPECT_FALSE(t->is_style_enabled("checked"));
    int calls = 0;
    // Registered before set_checked so that the zero below proves setting the state from code is
    // silent; a click is what calls back.
    t->add_checked_callback([&](bool) { ++calls; });
    t->set_checked(true);
    EXPECT_EQ(knob_left(t), 34);
    EXPECT_EQ(calls, 0);
    // The toggle, its knob and its inner border are separate elements with their own styles, so
    // the checked state has to be switched on in all three or part of the widget keeps its off
    // look.
    for (q::Element* e : {static_cast<q::Element*>(t), t->get_knob(), static_cast<q::Element*>(t->get_inner_border())})
        EXPECT_TRUE(e->is_style_enabled("checked"));
    EXPECT_EQ(prop(t, PropertyId::BorderTopColor), colour(ThemeColor::Primary));
    EXPECT_EQ(prop(t->get_knob(), PropertyId::BackgroundColor), colour(ThemeColor::Primary));
    t->set_checked(false);
    EXPECT_EQ(knob_left(t), 6);
    EXPECT_EQ(prop(t, PropertyId::BorderTopColor), colour(ThemeColor::BW50));
    EXPECT_EQ(prop(t->get_knob(), PropertyId::BackgroundColor), colour(ThemeColor::TextDim));
}

TEST_F(Toggles, ClickCallsBackAtOnceAndSlidesAt740DpPerSecond) {
    auto* t = ctx.create_element<q::Toggle>(root, true);
    // Lets work queued by the creation run before the timed part starts.
    frame();
    std::vector<bool> calls;
    t->add_checked_callback([&](bool c) { calls.push_back(c); });
    set_now_ms(1000);
    click(t);
    // No frame has run since the click, so the callback came from the event handling itself, while
    // the knob is still at its off position of 8.
    EXPECT_EQ(calls, std::vector<bool>{true}) << "before the knob moved";
    EXPECT_EQ(knob_left(t), 8);
    // Each row: the clock, then the knob after that frame's Update.
    const struct {
        // At 740 dp per second, 50 ms move the knob 37, from 8 to 45. The repeated 1050 is a frame
        // with no time passed and moves nothing. 30 ms add 22.2, giving 67.2; the next 20 ms would
        // reach 82 but stop at the end, 80, where the knob then stays.
        uint64_t ms;
        float left;
    } slide[] = {{1000, 8}, {1050, 8 + 37}, {1050, 45}, {1080, 45 + 22.2f}, {1100, 80}, {1200, 80}};
    for (const auto& row : slide) {
        set_now_ms(row.ms);
        frame();
        EXPECT_NEAR(knob_left(t), row.left, 1e-3) << row.ms;
    }
    EXPECT_EQ(t->get_knob_position(), 80);
    // A second click during a slide reverses it from where it is.
    set_now_ms(2000);
    click(t);
    set_now_ms(2050);
    frame();
    // Going back, 50 ms take 37 off the 80. The next click comes with the knob at 43, and the
    // slide starts from there, not from either end.
    EXPECT_NEAR(knob_left(t), 43, 1e-3);
    click(t);
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));
    set_now_ms(2060);
    frame();
    EXPECT_NEAR(knob_left(t), 43 + 7.4f, 1e-3);
    // The clock is an unsigned count of milliseconds, so a plain 2040 - 2060 would wrap to a huge
    // time and throw the knob to its end.
    set_now_ms(2040); // a clock that went back counts as no time
    frame();
    EXPECT_NEAR(knob_left(t), 43 + 7.4f, 1e-3);
    set_now_ms(3000);
    frame();
    // The remaining 29.6 dp need 40 ms and far more has passed. The stop sets the end position
    // itself, so the comparison can be exact.
    EXPECT_EQ(knob_left(t), 80);
}

TEST_F(Toggles, DisabledColoursAndClicks) {
    auto* t = ctx.create_element<q::Toggle>(root, false);
    t->set_enabled(false);
    // Disabling keeps the colour of the current state and lowers its alpha to 128, about half.
    EXPECT_EQ(prop(t, PropertyId::BorderTopColor), colour(ThemeColor::BW50, 128));
    EXPECT_EQ(prop(t->get_inner_border(), PropertyId::BorderTopColor), colour(ThemeColor::BW50, 128));
    EXPECT_EQ(prop(t->get_knob(), PropertyId::BackgroundColor), colour(ThemeColor::TextDim, 128));
    int calls = 0;
    t->add_checked_callback([&](bool) { ++calls; });
    click(t);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(t->is_checked());
    // Disabling blocks clicks, not code: set_checked still changes the state and the colours
    // follow. The checked knob turns to PrimaryD here, not to the Primary of an enabled one.
    t->set_checked(true);
    EXPECT_EQ(prop(t, PropertyId::BorderTopColor), colour(ThemeColor::Primary, 128));
    EXPECT_EQ(prop(t->get_knob(), PropertyId::BackgroundColor), colour(ThemeColor::PrimaryD, 128));
    t->set_enabled(true);
    // The toggle is still checked from above, so the hover tint comes from the Primary family.
    t->handle_event({q::EventType::Hover, q::EventHover{true}});
    EXPECT_EQ(prop(t, PropertyId::BackgroundColor), colour(ThemeColor::PrimaryA30));
}

TEST_F(Toggles, IconToggleUsesItsOwnOffColoursAndDimsTheInactiveIcon) {
    auto* t = ctx.create_element<q::IconToggle>(root, "icons/Cont.svg", "icons/Keyboard.svg", true);
    EXPECT_EQ(t->get_type_name(), "IconToggle");
    // Unchecked, an icon toggle shows Secondary where a plain toggle shows BW50 on the border and
    // TextDim on the knob.
    EXPECT_EQ(prop(t, PropertyId::BorderTopColor), colour(ThemeColor::Secondary));
    EXPECT_EQ(prop(t->get_knob(), PropertyId::BackgroundColor), colour(ThemeColor::Secondary));
    EXPECT_EQ(prop(t->get_left_icon(), PropertyId::Width), dp(40));
    EXPECT_EQ(prop(t->get_left_icon(), PropertyId::Left), dp(16));
    EXPECT_EQ(prop(t->get_right_icon(), PropertyId::Right), dp(16));
    EXPECT_FALSE(prop(t->get_left_icon(), PropertyId::Opacity)) << "full opacity until the first state change";
    // Setting the state it already has returns without touching the icons, so no Opacity property
    // appears on them.
    t->set_checked(false);
    EXPECT_FALSE(prop(t->get_left_icon(), PropertyId::Opacity)) << "unchanged: nothing";
    click(t);
    // Checked makes the right icon the active one: the left drops to half and the right gets an
    // explicit 1.0. Setting the state from code, below, swaps the two in the same way.
    EXPECT_EQ(prop(t->get_left_icon(), PropertyId::Opacity), quarndoc::Property(0.5f, quarndoc::Unit::NUMBER));
    EXPECT_EQ(prop(t->get_right_icon(), PropertyId::Opacity), quarndoc::Property(1.0f, quarndoc::Unit::NUMBER));
    t->set_checked(false);
    EXPECT_EQ(prop(t->get_left_icon(), PropertyId::Opacity), quarndoc::Property(1.0f, quarndoc::Unit::NUMBER));
    EXPECT_EQ(prop(t->get_right_icon(), PropertyId::Opacity), quarndoc::Property(0.5f, quarndoc::Unit::NUMBER));
    auto* small = ctx.create_element<q::IconToggle>(root, "icons/Cont.svg", "icons/Keyboard.svg", false);
    EXPECT_EQ(prop(small->get_right_icon(), PropertyId::Height), dp(12));
    EXPECT_EQ(prop(small->get_left_icon(), PropertyId::Left), dp(12));
}

} // namespace
