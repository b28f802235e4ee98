// Labels, buttons, launcher options and the pulse colour over the real document library.
#include "widget_fixture.h"

#include "quarnui/containers.h"
#include "quarnui/label_button.h"

#include <gtest/gtest.h>

namespace {

using quarndoc::PropertyId;
using quarnui::ButtonStyle;
using quarnui::ThemeColor;
namespace q = quarnui;

// Builds widgets under the fixture's root, drives them by setter, by event or by mouse input, and
// reads back the properties the document holds for them. Expected colours come from the loaded
// theme, with the alpha given where a state changes it, so most checks follow a theme change. The
// clock is a global the tests set themselves: the pulse colour depends on it, so it must be set
// before a colour is read or a frame is run. The path test at the end needs no widgets and uses
// plain gtest.
class LabelButton : public quarnui_testing::WidgetFixture {};

TEST_F(LabelButton, PulseColourIsATriangleWaveBetweenSecondaryLAndSecondary) {
    const q::Color secondary = theme(ThemeColor::Secondary);
    const q::Color light = theme(ThemeColor::SecondaryL);
    const struct {
        uint64_t ms;
        q::Color expected;
    } table[] = {{0, light}, {375, secondary}, {750, light}, {1125, secondary}, {1500, light}};
    for (const auto& row : table) {
        set_now_ms(row.ms);
        // The argument is the whole period in milliseconds: the wave turns at 375 and is back at
        // its start at 750. The rows at 1125 and 1500 show that the second period repeats the
        // first.
        const q::Color c = q::get_pulse_color(750);
        EXPECT_EQ(colour(c), colour(row.expected)) << row.ms << " ms";
    }
    // Sub-millisecond time is truncated away.
    quarnui_testing::g_widget_now_ns = 375 * 1'000'000 + 999'999;
    // 375,999,999 ns counts as 375 ms, the turning point, so the result is the secondary colour
    // exactly.
    EXPECT_EQ(colour(q::get_pulse_color(750)), colour(secondary));
    // Interpolation is exact at both ends and truncates in between.
    EXPECT_EQ(colour(q::lerp_color({0, 10, 255, 0}, {255, 11, 0, 255}, 0.0f)), colour(q::Color{0, 10, 255, 0}));
    EXPECT_EQ(colour(q::lerp_color({0, 10, 255, 0}, {255, 11, 0, 255}, 1.0f)), colour(q::Color{255, 11, 0, 255}));
    // Halfway, 0 to 255 gives 127.5 and so 127, and 10 to 11 gives 10.5 and so 10. The falling
    // channel also gives 127: it is the result that is truncated, since truncating the change of
    // -127.5 to -127 would give 128.
    EXPECT_EQ(colour(q::lerp_color({0, 10, 255, 0}, {255, 11, 0, 255}, 0.5f)), colour(q::Color{127, 10, 127, 127}));
}

TEST_F(LabelButton, ButtonGeometryPerSize) {
    const struct {
        int size;
        float padding;
        // The size asked for less 2.2, for example 72 - 2.2 = 69.8.
        float height;
        q::ThemeTypography label_preset;
    } table[] = {
        {72, 21.8f, 69.8f, q::ThemeTypography::Header4},
        {48, 9.8f, 45.8f, q::ThemeTypography::Body},
        {32, 9.8f, 29.8f, q::ThemeTypography::LabelSmall},
        {60, 21.8f, 57.8f, q::ThemeTypography::Header4},
    };
    for (const auto& row : table) {
        auto* b = ctx.create_element<q::Button>(root, std::string("OK"), ButtonStyle::Primary, row.size);
        SCOPED_TRACE(row.size);
        // Padding is 24 or 12 less twice 1.1, so 21.8 or 9.8; the row's own figure only picks
        // which. Size 60 falls with 72 and size 48 with 32, so the step lies above 48 and no
        // higher than 60.
        EXPECT_EQ(prop(b, PropertyId::PaddingLeft), dp(12 * (row.padding > 10 ? 2 : 1) - 2 * 1.1f));
        EXPECT_EQ(prop(b, PropertyId::PaddingRight)->Get<float>(), prop(b, PropertyId::PaddingLeft)->Get<float>());
        EXPECT_NEAR(prop(b, PropertyId::PaddingLeft)->Get<float>(), row.padding, 1e-5);
        // With the minimum and maximum equal to the height, layout can neither stretch nor squash
        // the button.
        for (PropertyId id : {PropertyId::Height, PropertyId::MinHeight, PropertyId::MaxHeight}) {
            EXPECT_NEAR(prop(b, id)->Get<float>(), row.height, 1e-4);
            EXPECT_EQ(prop(b, id)->unit, quarndoc::Unit::DP);
        }
        EXPECT_EQ(prop(b, PropertyId::BorderTopLeftRadius), dp(12));
        const q::ThemeTypographyPreset& preset = *q::get_theme_typography(row.label_preset);
        EXPECT_EQ(prop(b->get_label(), PropertyId::FontSize), dp(preset.font_size));
        // The focus border sits first, then the label.
        ASSERT_EQ(b->get_children().size(), 2u);
        EXPECT_EQ(b->get_children()[0]->get_type_name(), "FocusBorder");
        EXPECT_NEAR(prop(b->get_children()[0], PropertyId::BorderTopLeftRadius)->Get<float>(), 16.4f, 1e-5);
    }
}

TEST_F(LabelButton, ButtonAlphasPerStyleAndState) {
    // Own border, own background; hover (and focus) border, background; disabled; hover-disabled.
    struct Row {
        ButtonStyle style;
        ThemeColor color;
        // A disabled alpha is the enabled one divided by four in whole numbers: 204 gives 51, 13
        // gives 3, 255 gives 63, 77 gives 19 and 26 gives 6.
        int own_b, own_bg, hov_b, hov_bg, dis_b, dis_bg, hd_b, hd_bg;
    };
    const int elevated = q::get_theme_color(ThemeColor::Elevated)->a;
    const Row table[] = {
        {ButtonStyle::Primary, ThemeColor::Primary, 204, 13, 255, 77, 51, 3, 63, 19},
        {ButtonStyle::Secondary, ThemeColor::Secondary, 204, 13, 255, 77, 51, 3, 63, 19},
        {ButtonStyle::Success, ThemeColor::Success, 204, 13, 255, 77, 51, 3, 63, 19},
        {ButtonStyle::Warning, ThemeColor::Warning, 204, 13, 255, 77, 51, 3, 63, 19},
        {ButtonStyle::Danger, ThemeColor::Danger, 204, 13, 255, 77, 51, 3, 63, 19},
        {ButtonStyle::Elevated, ThemeColor::Elevated, 204, 13, 255, 26, 51, 3, 63, 6},
        {ButtonStyle::Subtle, ThemeColor::Elevated, 0, 0, elevated, elevated, 0, 0, elevated / 4, elevated / 4},
    };
    // The Elevated row spells out 26 and 6, while the Subtle row is computed from the theme.
    // Stopping here makes a changed theme alpha fail once, with its cause, and not as a wrong
    // colour further down.
    ASSERT_EQ(elevated, 26) << "the shipped theme";
    for (const Row& row : table) {
        SCOPED_TRACE(int(row.style));
        auto* b = ctx.create_element<q::Button>(root, std::string("x"), row.style, 72);
        // Holds the current button and row by reference, so it is only good within this pass of
        // the loop. The left and bottom borders stand for the whole frame.
        const auto check = [&](int border, int background, const char* what) {
            EXPECT_EQ(prop(b, PropertyId::BorderLeftColor), colour(row.color, border)) << what;
            EXPECT_EQ(prop(b, PropertyId::BorderBottomColor), colour(row.color, border)) << what;
            EXPECT_EQ(prop(b, PropertyId::BackgroundColor), colour(row.color, background)) << what;
        };
        check(row.own_b, row.own_bg, "own");
        b->set_style_enabled("hover", true);
        check(row.hov_b, row.hov_bg, "hover");
        EXPECT_EQ(prop(b, PropertyId::Color), colour(ThemeColor::Text));
        // Disabling a hovered button leaves "hover" on: the hover-and-disabled look.
        b->set_enabled(false);
        EXPECT_TRUE(b->is_style_enabled("hover"));
        check(row.hd_b, row.hd_bg, "hover and disabled");
        // While hover stays on, the text keeps the hover colour at half strength; it turns to the
        // dim colour only once hover is cleared below.
        EXPECT_EQ(prop(b, PropertyId::Color), colour(ThemeColor::Text, 128));
        EXPECT_EQ(prop(b, PropertyId::Cursor), quarndoc::Property(std::string(), quarndoc::Unit::STRING));
        // The keyword drops to 0 while the button is disabled and has to return to 1 when it is
        // enabled again, which is checked further down.
        EXPECT_EQ(prop(b, PropertyId::Focus), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
        b->set_style_enabled("hover", false);
        check(row.dis_b, row.dis_bg, "disabled");
        EXPECT_EQ(prop(b, PropertyId::Color), colour(ThemeColor::TextDim, 128));
        b->set_enabled(true);
        EXPECT_EQ(prop(b, PropertyId::Focus), quarndoc::Property(1, quarndoc::Unit::KEYWORD));
        // Hover was cleared above, so the look checked next can come from focus alone; focus
        // shares hover's columns in the table.
        b->set_style_enabled("focus", true);
        check(row.hov_b, row.hov_bg, "focus");
    }
    // A value past the table is kept and colours nothing.
    auto* b = ctx.create_element<q::Button>(root, std::string("x"), ButtonStyle::Danger, 72);
    b->set_style(ButtonStyle(7));
    EXPECT_EQ(b->get_style(), ButtonStyle(7));
    // The colours of the Danger style it was created with remain: an unknown style neither clears
    // nor replaces the look.
    EXPECT_EQ(prop(b, PropertyId::BackgroundColor), colour(ThemeColor::Danger, 13));
}

TEST_F(LabelButton, ButtonRestyledRepeatedlyKeepsOneSetOfStateStyles) {
    auto* b = ctx.create_element<q::Button>(root, std::string("x"), ButtonStyle::Success, 72);
    // Odd passes set Danger and even ones Success, so state styles left over from an earlier pass
    // could show up as the wrong hover colour below.
    for (int i = 0; i < 50; ++i) b->set_style(i % 2 ? ButtonStyle::Danger : ButtonStyle::Success);
    b->set_style(ButtonStyle::Danger);
    b->set_style_enabled("hover", true);
    EXPECT_EQ(prop(b, PropertyId::BackgroundColor), colour(ThemeColor::Danger, 77));
    // Hover is still on here, so the new style has to reach the displayed colour at once, without
    // the state being toggled.
    b->set_style(ButtonStyle::Primary);
    EXPECT_EQ(prop(b, PropertyId::BackgroundColor), colour(ThemeColor::Primary, 77)) << "the active look follows";
}

TEST_F(LabelButton, ButtonClicksCallBackInOrderOnlyWhileEnabledAndTextGoesToTheLabel) {
    auto* b = ctx.create_element<q::Button>(root, std::string("first"), ButtonStyle::Primary, 48);
    std::vector<int> calls;
    b->add_pressed_callback([&] { calls.push_back(1); });
    b->add_pressed_callback([&] { calls.push_back(2); });
    b->set_width(200, q::Unit::Px);
    // The text holds markup characters on purpose: they must arrive in the label's text node as
    // written, not be parsed as elements.
    b->set_text("second <&>");
    // Layout has to run before the label's position is read for the click below.
    frame();
    EXPECT_EQ(b->get_base()->GetNumChildren(), 2) << "the button holds no text of its own";
    // Asserted first because the next line takes child 0 and casts it unchecked.
    ASSERT_EQ(b->get_label()->get_base()->GetNumChildren(), 1);
    EXPECT_EQ(static_cast<quarndoc::ElementText*>(b->get_label()->get_base()->GetChild(0))->GetText(), "second <&>");
    // A real click on the label bubbles to the button.
    const float x = b->get_label()->get_absolute_left() + 2;
    const float y = b->get_label()->get_absolute_top() + 2;
    closed([&] {
        // The move decides what is under the pointer; the press and release carry no position. The
        // second click further down relies on the pointer still being here.
        context->ProcessMouseMove(int(x), int(y), 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    EXPECT_EQ(calls, (std::vector{1, 2}));
    EXPECT_TRUE(b->is_style_enabled("hover"));
    // The parent is disabled, not the button, so the click is refused because of an ancestor's
    // state.
    root->set_enabled(false);
    closed([&] {
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    EXPECT_EQ(calls.size(), 2u) << "a disabled parent silences the button";
}

TEST_F(LabelButton, LabelsSvgsAndImages) {
    const struct {
        q::LabelStyle style;
        // Empty means the style sets no font size of its own.
        std::optional<q::ThemeTypography> preset;
    } table[] = {{q::LabelStyle::Small, q::ThemeTypography::LabelSmall},
                 {q::LabelStyle::Normal, q::ThemeTypography::Body},
                 {q::LabelStyle::Large, q::ThemeTypography::Header4},
                 {q::LabelStyle::Header, q::ThemeTypography::Header2},
                 {q::LabelStyle(4), std::nullopt}};
    for (const auto& row : table) {
        auto* label = ctx.create_element<q::Label>(root, std::string("t"), row.style);
        if (row.preset) {
            EXPECT_EQ(prop(label, PropertyId::FontSize), dp(q::get_theme_typography(*row.preset)->font_size));
        } else {
            EXPECT_FALSE(prop(label, PropertyId::FontSize)) << "style 4 inherits the document's";
        }
    }
    // A plain int does not convert to LabelStyle, so this label is built from a typography preset
    // number instead. An out-of-range number, as in the next label, leaves the font size unset.
    auto* by_preset = ctx.create_element<q::Label>(root, std::string("t"), 3);
    EXPECT_EQ(prop(by_preset, PropertyId::LetterSpacing), dp(3.96f));
    auto* bad_preset = ctx.create_element<q::Label>(root, std::string("t"), 99);
    EXPECT_FALSE(prop(bad_preset, PropertyId::FontSize));
    EXPECT_TRUE(by_preset->can_set_text());

    auto* svg = ctx.create_element<q::Svg>(root, "icons/X.svg");
    // The source is no ordinary file path; it must reach the src attribute unchanged.
    auto* img = ctx.create_element<q::Image>(root, "?/mod_api/3");
    EXPECT_EQ(svg->get_base()->GetTagName(), "svg");
    EXPECT_EQ(img->get_base()->GetTagName(), "img");
    EXPECT_EQ(svg->get_base()->GetAttribute<std::string>("src", ""), "icons/X.svg");
    EXPECT_EQ(img->get_base()->GetAttribute<std::string>("src", ""), "?/mod_api/3");
    EXPECT_EQ(img->get_type_name(), "ImageView");
    // Searching backwards from position 0 can match only at the start, so this tests that the id
    // begins with the type name, which differs from the img tag.
    EXPECT_EQ(img->get_id().rfind("ImageView-", 0), 0u);
    EXPECT_FALSE(svg->can_set_text());
}

TEST_F(LabelButton, GameOptionAlignsPulsesWhileFocusedAndRunsItsAction) {
    const struct {
        int alignment;
        // Alignments 1 and 2 map to keywords 2 and 1, so the number cannot be passed straight
        // through as the keyword.
        std::optional<int> justify;
    } table[] = {{0, 0}, {1, 2}, {2, 1}, {3, std::nullopt}};
    for (const auto& row : table) {
        auto* o = ctx.create_element<q::GameOption>(
            root, std::string("Start"), [] {}, row.alignment);
        const auto j = prop(o, PropertyId::JustifyContent);
        if (row.justify) {
            EXPECT_EQ(j, quarndoc::Property(*row.justify, quarndoc::Unit::KEYWORD)) << row.alignment;
        } else {
            EXPECT_FALSE(j) << "alignment 3 keeps the default";
        }
    }
    int runs = 0;
    auto* o = ctx.create_element<q::GameOption>(
        root, std::string("Start"), [&] { ++runs; }, 1);
    frame();
    // The event is handed to the option directly, so the pulse is tested without moving the
    // document's own focus.
    o->handle_event({q::EventType::Focus, q::EventFocus{true}});
    // The clock is set before the frame because the frame's update is what puts the pulse colour
    // on the option; 375 and 750 ms are the two ends of the wave.
    set_now_ms(375);
    frame();
    EXPECT_EQ(prop(o, PropertyId::Color), colour(ThemeColor::Secondary)) << "the focused text pulses";
    set_now_ms(750);
    frame();
    EXPECT_EQ(prop(o, PropertyId::Color), colour(ThemeColor::SecondaryL));
    o->handle_event({q::EventType::Focus, q::EventFocus{false}});
    frame();
    EXPECT_EQ(prop(o, PropertyId::Color), colour(ThemeColor::TextDim)) << "its own colour again";
    o->handle_event({q::EventType::Click, q::EventClick{0, 0}});
    EXPECT_EQ(runs, 1);
    // The new action replaces the old one: 1 + 10 is 11, whereas running both would give 12.
    o->set_callback([&] { runs += 10; });
    o->handle_event({q::EventType::Click, q::EventClick{0, 0}});
    EXPECT_EQ(runs, 11);
    o->set_enabled(false);
    // The click goes straight to the handler, past any hit testing, so the option itself must
    // refuse it while disabled.
    o->handle_event({q::EventType::Click, q::EventClick{0, 0}});
    EXPECT_EQ(runs, 11);
    EXPECT_EQ(prop(o, PropertyId::TabIndex), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(prop(o, PropertyId::Opacity), quarndoc::Property(0.5f, quarndoc::Unit::NUMBER));
}

} // namespace

namespace {

// A path a label wraps: a break (U+200B, shown here as |) after each separator and after every
// twelve letters of a long name, never inside a letter's bytes; the letters stay as they were.
TEST(WrappablePath, BreaksAfterSeparatorsAndInsideLongNames) {
    // The count of twelve restarts at a separator and goes by letters, not bytes: "Tovrin2Quarn"
    // is twelve letters, and thirteen two-byte letters break after the twelfth, at byte 24 of the
    // name. A backslash separates like a slash, and an empty path stays empty.
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/home/a/mods", "/|home/|a/|mods"},
        {"C:\\Games\\mods", "C:\\|Games\\|mods"},
        {"/Tovrin2QuarniledData/x", "/|Tovrin2Quarn|iledData/|x"},
        {"/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "/|\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9|\xC3\xA9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string got = quarnui::wrappable_path(c.path);
        // The break takes three bytes in UTF-8, hence the 3. Each pass removes one break and the
        // bar put in its place cannot match again, so the loop ends.
        for (size_t at; (at = got.find("\xE2\x80\x8B")) != std::string::npos;) got.replace(at, 3, "|");
        EXPECT_EQ(got, c.shown);
    }
}

} // namespace
