// The binding button and the player card over the real document library and the real input
// tables.
#include "widget_fixture.h"

#include "quarnui/binding_player.h"

#include <kalvane/timer.h>
#include <quarninput/profiles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using quarndoc::PropertyId;
using quarninput::InputDevice;
using quarnui::ThemeColor;
namespace q = quarnui;

// The profiles and players live behind free functions and not in the fixture, so the tables are
// reset both before and after each test to keep entries from carrying over.
class InputWidgets : public quarnui_testing::WidgetFixture {
protected:
    void SetUp() override {
        WidgetFixture::SetUp();
        quarninput::reset_input_tables();
        sp_keyboard = quarninput::add_input_profile("keyboard_sp", "Keyboard (SP)", InputDevice::Keyboard, false);
        sp_controller =
            quarninput::add_input_profile("controller_sp", "Controller (SP)", InputDevice::Controller, false);
        // The two profiles have to be added first, since their indices are what gets registered as
        // the single-player ones. Cards list the one matching their device.
        quarninput::set_sp_profile_indices(sp_keyboard, sp_controller);
    }
    void TearDown() override {
        quarninput::reset_input_tables();
        WidgetFixture::TearDown();
    }

    std::string text_of(q::Element* e) {
        // Label text reaches the document only when updates are processed, so reading before this
        // call could return the previous text. An element without children counts as empty, and
        // otherwise the first child must be a text node.
        ctx.process_updates();
        if (e->get_base()->GetNumChildren() == 0) return "";
        return static_cast<quarndoc::ElementText*>(e->get_base()->GetChild(0))->GetText();
    }
    static int display_of(q::Element* e) {
        auto p = prop(e, PropertyId::Display);
        // -1 means that the element has no Display property of its own, which keeps "not set"
        // apart from a real display value.
        return p ? p->Get<int>() : -1;
    }
    // The property is read without a check, so this is only for elements whose opacity has already
    // been set.
    static float opacity_of(q::Element* e) { return prop(e, PropertyId::Opacity)->Get<float>(); }
    static std::string src_of(q::Element* e) { return e->get_base()->GetAttribute<std::string>("src", ""); }
    template <typename Primitive>
    static const Primitive* transform_part(q::Element* e) {
        // Finds the first primitive of the requested kind; null means either no transform or none
        // of that kind. The pointer refers into the element's transform, so read it before the
        // next refresh or frame and fetch it again afterwards.
        auto t = prop(e, PropertyId::Transform);
        if (!t) return nullptr;
        for (const auto& p : t->Get<quarndoc::TransformPtr>()->GetPrimitives()) {
            if (const auto* found = std::get_if<Primitive>(&p)) return found;
        }
        return nullptr;
    }
    // The committed player list: one keyboard player in slot 0.
    static void commit_keyboard_player() {
        // The keyboard enters the assignment in progress, and only the commit makes it part of the
        // list. Cards created with `false` read the committed list, those with `true` the
        // assignment.
        quarninput::start_player_assignment();
        quarninput::add_keyboard_player();
        quarninput::commit_player_assignment();
    }

    int sp_keyboard = -1;
    int sp_controller = -1;
};

// ---- BindingButton ----

TEST_F(InputWidgets, BindingTextShowsGlyphQuestionMarkOrNothing) {
    // "UNKNOWN" hides the label and shows the question mark, while an empty binding keeps the
    // label displayed with no text. Empty is therefore not treated as unbound.
    constexpr int block = int(q::Display::Block), none = int(q::Display::None);
    struct Case {
        const char* text;
        std::string label_text;
        int label_display, question_display;
    } cases[] = {
        {"UNKNOWN", "", none, block},
        {"", "", block, none},
        {"\xee\x80\x80", "\xee\x80\x80", block, none},
    };
    auto* b = ctx.create_element<q::BindingButton>(root, "UNKNOWN");
    // One button goes through all the cases, so each set_binding must also undo what the previous
    // one displayed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        b->set_binding(c.text);
        EXPECT_EQ(b->get_binding(), c.text);
        EXPECT_EQ(text_of(b->get_text_label()), c.label_text);
        EXPECT_EQ(display_of(b->get_text_label()), c.label_display);
        EXPECT_EQ(display_of(b->get_unbound_icon()), c.question_display);
    }
    EXPECT_EQ(src_of(b->get_unbound_icon()), "icons/Question.svg");
    EXPECT_EQ(b->get_type_name(), "BindingButton");
}

TEST_F(InputWidgets, ClickCallsCallbacksInOrderThenShowsRecordingMarkOnlyWhenEnabled) {
    auto* b = ctx.create_element<q::BindingButton>(root, "A");
    std::vector<int> calls;
    b->add_pressed_callback([&] { calls.push_back(1); });
    b->add_pressed_callback(nullptr); // an empty callback is skipped, not a crash
    b->add_pressed_callback([&] { calls.push_back(2); });

    // A disabled button must drop the click completely: no callback runs and recording does not
    // start.
    b->set_enabled(false);
    b->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(b->is_binding());
    EXPECT_EQ(opacity_of(b->get_recording_overlay()), 0.0f);

    b->set_enabled(true);
    b->handle_event({q::EventType::Click, q::EventClick{}});
    // One click runs both callbacks in the order they were added, and recording is on although
    // neither callback asked for it.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_TRUE(b->is_binding());
    EXPECT_EQ(opacity_of(b->get_recording_overlay()), 1.0f);
    // Recording hides the glyph through opacity and leaves Display alone, so leaving the recording
    // state can bring it back without working out again which of the two was displayed.
    EXPECT_EQ(opacity_of(b->get_text_label()), 0.0f);
    EXPECT_EQ(opacity_of(b->get_unbound_icon()), 0.0f);
    EXPECT_EQ(display_of(b->get_unbound_icon()), int(q::Display::None)) << "a glyph stays without '?'";

    b->set_is_binding(false);
    EXPECT_EQ(opacity_of(b->get_recording_overlay()), 0.0f);
    EXPECT_EQ(opacity_of(b->get_text_label()), 1.0f);
}

TEST_F(InputWidgets, RecordingDotPulsesWithinBoundsEveryOneAndAHalfSeconds) {
    // Both start outside the range of the scale, so the first sample replaces them.
    float lo = 2, hi = 0;
    // Two full periods of 1500 ms are sampled. The step of 7 does not divide 1500, so the second
    // period is sampled at other phases than the first.
    for (uint64_t t = 0; t < 3000; t += 7) {
        const float s = q::BindingButton::recording_scale(t);
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        EXPECT_NEAR(s, q::BindingButton::recording_scale(t + 1500), 1e-6) << t;
    }
    // The scale moves around 0.85 by 0.075 either way. The first pair of checks keeps it inside
    // these bounds, and the second requires both ends to be nearly reached, so a constant scale
    // would fail.
    EXPECT_GE(lo, 0.775f - 1e-6f);
    EXPECT_LE(hi, 0.925f + 1e-6f);
    EXPECT_NEAR(lo, 0.775f, 1e-3);
    EXPECT_NEAR(hi, 0.925f, 1e-3);

    // Through the Update events: the dot's scale follows the clock while recording.
    auto* b = ctx.create_element<q::BindingButton>(root, "A");
    b->set_is_binding(true);
    // The times are the start, a quarter and three quarters of a period, and a late one: 100000 is
    // 66 periods (99000) plus 1000 ms, so the pulse must still repeat correctly after many
    // periods.
    for (uint64_t ms : {0u, 375u, 1125u, 100000u}) {
        SCOPED_TRACE(ms);
        set_now_ms(ms);
        frame();
        const auto* scale = transform_part<quarndoc::Scale2D>(b->get_recording_dot());
        ASSERT_NE(scale, nullptr);
        EXPECT_NEAR(scale->x, q::BindingButton::recording_scale(ms), 1e-6);
        EXPECT_GE(scale->x, 0.775f - 1e-6f);
        EXPECT_LE(scale->x, 0.925f + 1e-6f);
    }
}

TEST_F(InputWidgets, BindingButtonLooksFollowHoverEnableAndFocus) {
    auto* b = ctx.create_element<q::BindingButton>(root, "A");
    b->handle_event({q::EventType::Hover, q::EventHover{true}});
    EXPECT_TRUE(b->is_style_enabled("hover"));
    b->set_enabled(false);
    // The hover event is sent again while disabled, so the test covers a new hover being refused
    // as well as the old look being gone.
    b->handle_event({q::EventType::Hover, q::EventHover{true}});
    EXPECT_FALSE(b->is_style_enabled("hover")) << "no hover look while disabled";
    EXPECT_TRUE(b->is_style_enabled("disabled"));
    b->set_enabled(true);
    EXPECT_FALSE(b->is_style_enabled("disabled"));

    // Focused, the colour and border blink with the pulse colour on every Update.
    b->handle_event({q::EventType::Focus, q::EventFocus{true}});
    for (uint64_t ms : {0u, 375u}) {
        set_now_ms(ms);
        frame();
        // The expected colour is computed after the frame from the same fixed clock, so both sides
        // describe the same instant.
        EXPECT_EQ(prop(b, PropertyId::Color), colour(q::get_pulse_color(750)));
        EXPECT_EQ(prop(b, PropertyId::BorderTopColor), colour(q::get_pulse_color(750)));
    }
}

// ---- PlayerCard ----

TEST_F(InputWidgets, ControlsCardOffersOwnProfileThenSingleplayerThenCustoms) {
    const int custom_a = quarninput::add_input_profile("custom_a", "Mine", InputDevice::Keyboard, true);
    quarninput::add_input_profile("custom_pad", "Pad", InputDevice::Controller, true);
    const int custom_b = quarninput::add_input_profile("custom_b", "Other", InputDevice::Keyboard, true);
    // The commit has to come before the card is created: the card reads the committed player, and
    // the player's own keyboard profile is looked up right after it.
    commit_keyboard_player();
    const int own = quarninput::find_player_keyboard_profile(0);
    ASSERT_GE(own, 0);
    quarninput::set_player_profile_index(0, custom_b, 1);

    auto* card = ctx.create_element<q::PlayerCard>(root, 0, false);
    std::vector<std::string> values, names;
    for (q::Option* o : card->get_profile_select()->get_option_elements()) {
        values.push_back(o->get_option().value);
        names.push_back(o->get_option().text);
    }
    // The own profile comes first, then the single-player one, then the keyboard customs in the
    // order they were added. "Pad" was added between the two customs but is missing because it is
    // a controller profile. The player uses custom_b, so the selected position is 3.
    EXPECT_EQ(values, (std::vector<std::string>{std::to_string(own), std::to_string(sp_keyboard),
                                                std::to_string(custom_a), std::to_string(custom_b)}));
    EXPECT_EQ(names[1], "Keyboard (SP)");
    EXPECT_EQ(names[2], "Mine");
    EXPECT_EQ(card->get_profile_select()->get_selected_index(), 3) << "the player's profile is selected";
    EXPECT_TRUE(card->get_profile_select()->is_enabled());
    EXPECT_TRUE(card->get_edit_button()->is_enabled());
    EXPECT_EQ(card->get_icon_state(), 1);
    EXPECT_EQ(src_of(card->get_device_icon()), "icons/Keyboard.svg");

    // A choice reports (player, index); without a callback nothing happens.
    card->get_profile_select()->handle_event({q::EventType::Text, q::EventText{std::to_string(custom_a)}});
    std::vector<std::pair<int, int>> changes;
    card->profile_changed_callback = [&](int p, int profile) { changes.emplace_back(p, profile); };
    // The select takes the option's value as text, here a profile index in decimal, and the card
    // reports it as a number. The earlier choice of custom_a, made before the callback was set, is
    // not in the list.
    card->get_profile_select()->handle_event({q::EventType::Text, q::EventText{std::to_string(sp_keyboard)}});
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, sp_keyboard}}));

    std::vector<int> edits;
    card->edit_profile_callback = [&](int p) { edits.push_back(p); };
    card->get_edit_button()->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(edits, (std::vector<int>{0}));
}

TEST_F(InputWidgets, FocusRequestMovesFocusToTheEditButton) {
    commit_keyboard_player();
    auto* card = ctx.create_element<q::PlayerCard>(root, 0, false);
    frame();
    // The flag is only a request: it takes effect in the card's update, which queue_update
    // schedules and the next frame runs. The card clears the flag itself, so the focus is moved
    // once and not on every update.
    card->focus_edit_request = true;
    card->queue_update();
    frame();
    EXPECT_FALSE(card->focus_edit_request);
    EXPECT_EQ(context->GetFocusElement(), card->get_edit_button()->get_base());
}

TEST_F(InputWidgets, ControlsCardWithoutDeviceHasDisabledSelectAndButton) {
    // Nothing was committed, so player 1 has no device, which is icon state 0 with the icon
    // hidden.
    auto* card = ctx.create_element<q::PlayerCard>(root, 1, false);
    EXPECT_FALSE(card->get_profile_select()->is_enabled());
    EXPECT_FALSE(card->get_edit_button()->is_enabled());
    EXPECT_EQ(card->get_icon_state(), 0);
    EXPECT_EQ(display_of(card->get_device_icon()), int(q::Display::None));
    // No device reads as the keyboard kind: its own profile comes first, then the SP one.
    ASSERT_EQ(card->get_profile_select()->get_option_elements().size(), 2u);
    EXPECT_EQ(card->get_profile_select()->get_option_elements()[1]->get_option().value, std::to_string(sp_keyboard));
    int presses = 0;
    card->edit_profile_callback = [&](int) { ++presses; };
    // The callback is set, so the missing call is due to the disabled button alone.
    card->get_edit_button()->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(presses, 0);
}

TEST_F(InputWidgets, AssignmentCardSpinsWhileFilledAndAddsThenRemovesTheKeyboardPill) {
    // The assignment must be running before the cards refresh, because cards created with `true`
    // show its slots. They have no profile select or edit button.
    quarninput::start_player_assignment();
    auto* first = ctx.create_element<q::PlayerCard>(root, 0, true);
    auto* second = ctx.create_element<q::PlayerCard>(root, 1, true);
    EXPECT_EQ(first->get_edit_button(), nullptr);
    EXPECT_EQ(first->get_profile_select(), nullptr);

    set_now_ms(500);
    first->refresh();
    second->refresh();
    // State 4 is the slot being filled and 3 a slot waiting its turn. Only the first spins: at 500
    // ms it stands at 90 degrees, a quarter turn.
    EXPECT_EQ(first->get_icon_state(), 4);
    EXPECT_EQ(src_of(first->get_device_icon()), "icons/RecordSpinner.svg");
    ASSERT_NE(transform_part<quarndoc::Rotate2D>(first->get_device_icon()), nullptr);
    EXPECT_FLOAT_EQ(transform_part<quarndoc::Rotate2D>(first->get_device_icon())->deg, 90);
    EXPECT_EQ(first->get_keyboard_pill(), nullptr) << "no keyboard among the entries yet";
    EXPECT_EQ(second->get_icon_state(), 3);
    EXPECT_EQ(src_of(second->get_device_icon()), "icons/RecordBorder.svg");
    EXPECT_EQ(prop(first->get_device_icon(), PropertyId::Color), colour(ThemeColor::PrimaryL));

    // The keyboard fills slot 0: slot 1 is being filled and gets the pill; slot 0 shows the keyboard.
    quarninput::add_keyboard_player();
    first->refresh();
    second->refresh();
    EXPECT_EQ(first->get_icon_state(), 1);
    EXPECT_EQ(first->get_keyboard_pill(), nullptr);
    ASSERT_NE(second->get_keyboard_pill(), nullptr);
    EXPECT_EQ(second->get_keyboard_pill()->get_debug_name(), "AddMultiplayerPill");
    EXPECT_EQ(second->get_keyboard_pill()->get_parent(), second->get_inner_box());
    // The pointer is kept to show that another refresh reuses the pill and does not add a second
    // one.
    q::PillButton* pill = second->get_keyboard_pill();
    second->refresh();
    EXPECT_EQ(second->get_keyboard_pill(), pill) << "shown once";

    // Pressing the pill adds the keyboard as the next player; the pill leaves this card.
    pill->handle_event({q::EventType::Click, q::EventClick{}});
    // The click changes the assignment at once; `true` reads the entries not yet committed. The
    // card itself drops the pill only at its next refresh.
    EXPECT_EQ(quarninput::get_player_device_kind(1, true), 1);
    second->refresh();
    EXPECT_EQ(second->get_keyboard_pill(), nullptr);
    EXPECT_EQ(second->get_inner_box()->get_children().size(), 2u) << "the number label and the icon remain";
    EXPECT_EQ(second->get_icon_state(), 1);
    EXPECT_EQ(prop(second->get_inner_box(), PropertyId::BackgroundColor), colour(ThemeColor::PrimaryA20));

    // A press of the device 100 ms ago: the icon is still larger and brighter, then settles.
    quarninput::get_player_assignment(1, true).last_activity = int64_t(kalvane::time_since_start()) - 100'000'000;
    second->refresh();
    // The activity time is in nanoseconds on the real clock, not the one set by set_now_ms. After
    // 100 ms a factor of 0.6 of the effect remains: the scale is 1 + 0.15 × 0.6 = 1.09 and the
    // alpha 200 + 55 × 0.6 = 233. The tolerances absorb the time that passes before the refresh.
    EXPECT_NEAR(transform_part<quarndoc::Scale2D>(second->get_device_icon())->x, 1 + 0.15 * 0.6, 0.01);
    EXPECT_NEAR(alpha_of(second->get_device_icon(), PropertyId::Color), 233, 1);
    quarninput::get_player_assignment(1, true).last_activity = int64_t(kalvane::time_since_start()) - 300'000'000;
    second->refresh();
    // After 300 ms the effect is over and no longer depends on elapsed time, so the resting values
    // can be compared exactly.
    EXPECT_FLOAT_EQ(transform_part<quarndoc::Scale2D>(second->get_device_icon())->x, 1);
    EXPECT_EQ(alpha_of(second->get_device_icon(), PropertyId::Color), 200);
    quarninput::cancel_player_assignment();
}

} // namespace
