// Selects, options, pill buttons and tab bars over the real document library.
#include "widget_fixture.h"

#include "quarnui/select.h"
#include "quarnui/tabs.h"

#include <quarndoc/controls.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using quarndoc::PropertyId;
using quarnui::ButtonStyle;
using quarnui::ThemeColor;
namespace q = quarnui;

// Builds selects, pill buttons and tab sets under the fixture's root, then checks their indexes,
// marks, computed properties and callbacks. Events reach an element in two ways: handle_event
// gives one straight to it, while the mouse calls on the library's context go through hit testing
// and so need a laid-out page. That is why a frame() comes before absolute positions are read, and
// after a step whose effect is applied per frame, such as the caret's turn or the tab's pulse. The
// select tests share one list of four entries, in which two have the same value.
class SelectTabs : public quarnui_testing::WidgetFixture {
protected:
    // Entries 1 and 2 both have the value "2" but differ in text and number. A test can so tell
    // the last match (index 2, "Also two", 21) from the first (index 1, "Two", 20).
    q::Select* make_select(std::string value) {
        std::vector<q::SelectOption> entries = {
            {"One", "1", 10}, {"Two", "2", 20}, {"Also two", "2", 21}, {"Three", "3", 30}};
        return ctx.create_element<q::Select>(root, entries, std::move(value));
    }
    // Gives one flag per option in list order, so a single comparison also proves that the options
    // which do not match are unmarked.
    static std::vector<bool> actives(q::Select* s) {
        std::vector<bool> a;
        for (q::Option* o : s->get_option_elements()) a.push_back(o->is_active());
        return a;
    }
    // The cast is unchecked: it holds only because the base element of a select is the library's
    // own select control.
    static quarndoc::ElementFormControlSelect* control(q::Select* s) {
        return static_cast<quarndoc::ElementFormControlSelect*>(s->get_base());
    }
};

TEST_F(SelectTabs, SelectTreeAndPreselection) {
    auto* empty = make_select("");
    EXPECT_EQ(empty->get_selected_index(), -1);
    EXPECT_EQ(actives(empty), (std::vector<bool>{false, false, false, false}));

    auto* s = make_select("2");
    EXPECT_EQ(s->get_selected_index(), 2) << "the last match gives the index";
    EXPECT_EQ(actives(s), (std::vector<bool>{false, true, true, false})) << "every match is marked";
    EXPECT_EQ(control(s)->GetValue(), "2");
    // The wrapper under the parent holds the select, its focus border and its caret.
    q::Element* wrapper = s->get_wrapper();
    EXPECT_EQ(wrapper->get_parent(), root);
    EXPECT_EQ(s->get_parent(), wrapper);
    // An assertion that stops the test, since the lines below index children 1 and 2 and would
    // read past the end of a shorter list.
    ASSERT_EQ(wrapper->get_children().size(), 3u);
    EXPECT_EQ(wrapper->get_children()[1]->get_type_name(), "FocusBorder");
    EXPECT_EQ(wrapper->get_children()[2], s->get_caret());
    EXPECT_EQ(s->get_caret()->get_base()->GetAttribute<std::string>("src", ""), "icons/Caret.svg");
    EXPECT_EQ(control(s)->GetNumOptions(), 4);
    EXPECT_EQ(s->get_option_elements()[3]->get_base()->GetAttribute<std::string>("value", ""), "3");
    EXPECT_EQ(s->get_option_elements()[1]->get_option().extra, 20);
    EXPECT_EQ(prop(s->get_option_elements()[1], PropertyId::Color), colour(ThemeColor::PrimaryL));
    q::Element arrow = s->select_child_by_tag("selectarrow");
    // Display is compared as a keyword number. The tab tests below use the same numbers: 0 on a
    // disabled tab, 1 once it is shown again.
    EXPECT_EQ(arrow.get_base()->GetLocalProperty(PropertyId::Display)->Get<int>(), 0);
    q::Element box = s->select_child_by_tag("selectbox");
    EXPECT_EQ(*box.get_base()->GetLocalProperty(PropertyId::BackgroundColor), colour(ThemeColor::Background3));
}

TEST_F(SelectTabs, SelectChangeCallsBackWithTheLastMatchAndNoMatchCallsNothing) {
    auto* s = make_select("1");
    std::vector<std::string> calls;
    // Two callbacks, told apart by their tag, prove that a second one adds to the first instead of
    // replacing it, and that they run in the order added. The tag is captured by value because the
    // loop variable is gone when the callbacks run.
    for (const char* tag : {"a", "b"}) {
        s->add_change_callback([&calls, tag](q::SelectOption& entry, int index) {
            calls.push_back(std::string(tag) + " " + entry.text + " " + std::to_string(index));
        });
    }
    // "2" matches indexes 1 and 2, yet each callback runs once, with the last match: "a Also two
    // 2", then "b Also two 2".
    s->handle_event({q::EventType::Text, q::EventText{"2"}});
    EXPECT_EQ(calls, (std::vector<std::string>{"a Also two 2", "b Also two 2"}));
    EXPECT_EQ(s->get_selected_index(), 2);
    EXPECT_EQ(actives(s), (std::vector<bool>{false, true, true, false}));
    calls.clear();
    // A value that no entry has clears every mark but keeps the index at 2, so after it the index
    // and the marks no longer agree. Code that needs to know whether something matches now cannot
    // rely on the index alone.
    s->handle_event({q::EventType::Text, q::EventText{"nine"}});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(s->get_selected_index(), 2) << "the old index stays";
    EXPECT_EQ(actives(s), (std::vector<bool>{false, false, false, false}));

    // A real choice through the library: open the list, click the fourth option.
    s->get_wrapper()->set_width(300, q::Unit::Px);
    // Lays the select out at its new width; the click position below is taken from that layout.
    frame();
    const int x = int(s->get_absolute_left()) + 20;
    const int y = int(s->get_absolute_top()) + 10;
    closed([&] {
        // The move has to come first: the button calls carry no position, so the press lands on
        // whatever the last move put under the pointer.
        context->ProcessMouseMove(x, y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    // The options are placed once the list is open, so their positions are read only after this
    // frame.
    frame();
    EXPECT_TRUE(s->is_open());
    EXPECT_EQ(prop(s->get_caret(), PropertyId::Transform)->Get<quarndoc::TransformPtr>()->GetPrimitives().size(), 2u);
    q::Option* three = s->get_option_elements()[3];
    const int ox = int(three->get_absolute_left()) + 5;
    const int oy = int(three->get_absolute_top()) + 5;
    closed([&] {
        context->ProcessMouseMove(ox, oy, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"a Three 3", "b Three 3"}));
    frame();
    EXPECT_FALSE(s->is_open());
}

TEST_F(SelectTabs, SelectCaretTurnsOnlyWhenTheListOpensOrCloses) {
    auto* s = make_select("1");
    frame();
    // Returns -1 both when the caret has no transform and when its transform holds no rotation.
    // That keeps "never turned" apart from 0, the angle after the list has closed again.
    const auto rotation = [&]() -> float {
        auto t = prop(s->get_caret(), PropertyId::Transform);
        if (!t) return -1;
        for (const auto& p : t->Get<quarndoc::TransformPtr>()->GetPrimitives()) {
            if (const auto* r = std::get_if<quarndoc::Rotate2D>(&p)) return r->deg;
        }
        return -1;
    };
    EXPECT_EQ(rotation(), -1) << "untouched while closed";
    closed([&] { control(s)->Open(); });
    frame();
    EXPECT_EQ(rotation(), 180);
    // A second frame with the list still open must leave the angle at 180; a turn applied on every
    // frame would show up here.
    frame();
    EXPECT_EQ(rotation(), 180);
    closed([&] { control(s)->Close(); });
    frame();
    EXPECT_EQ(rotation(), 0);
}

TEST_F(SelectTabs, TheCaretIconRendersInTheDimTextColour) {
    // A stand-in for the shipped icon: a full square drawn in currentColor.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quarnui_select_caret";
    std::filesystem::create_directories(folder / "icons");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before anything loads it.
    std::ofstream(folder / "icons" / "Caret.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
        << R"(<rect width="24" height="24" fill="currentColor"/></svg>)";
    // Set before the select is made, so that the relative path "icons/Caret.svg" resolves inside
    // this folder. The closing slash matters: without it the last folder name would count as a
    // file name and be dropped.
    ctx.get_document()->SetSourceURL(folder.generic_string() + "/");
    auto* s = make_select("1");
    s->get_wrapper()->set_width(400, q::Unit::Px);
    frame();
    closed([&] { context->Render(); });
    q::Svg* caret = s->get_caret();
    // Right 16 from the wrapper's edge, centred vertically by the translate.
    const int x = int(s->get_wrapper()->get_absolute_left() + 400 - 16 - 12);
    const int y = int(s->get_wrapper()->get_absolute_top() + 24);
    const quarndoc::Colourb pixel = quarndoc_testing::RasterImage(render, {1000, 1000}).At(x, y);
    const q::Color dim = theme(ThemeColor::TextDim);
    EXPECT_NEAR(pixel.red, dim.r, 2);
    EXPECT_NEAR(pixel.green, dim.g, 2);
    EXPECT_NEAR(pixel.blue, dim.b, 2);
    EXPECT_GE(render.generated, 1) << "the icon was rasterised";
    EXPECT_EQ(caret->get_base()->GetAttribute<std::string>("src", ""), "icons/Caret.svg");
    std::filesystem::remove_all(folder);
}

TEST_F(SelectTabs, PillButtonChildrenSizesAndColours) {
    const struct {
        const char* text;
        const char* icon;
        int size;
        int children;
        float icon_height;
        float padding;
    } table[] = {
        {"", "", 48, 1, 0, 16},    {"", "icons/Plus.svg", 32, 2, 12, 6}, {"Add", "icons/Plus.svg", 20, 3, 16, 2},
        {"Add", "", 72, 2, 0, 16}, {"", "icons/X.svg", 72, 2, 40, 16},   {"", "icons/X.svg", 40, 2, 32, 16}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.size);
        auto* b = ctx.create_element<q::PillButton>(root, row.text, row.icon, ButtonStyle::Primary, row.size);
        EXPECT_EQ(int(b->get_children().size()), row.children);
        EXPECT_EQ(prop(b, PropertyId::PaddingLeft), dp(row.padding));
        // A height of 0 in the table means that there is no icon to measure. In the other rows one
        // number serves for both sides, as the icon is square.
        if (row.icon_height > 0) {
            EXPECT_EQ(prop(b->get_icon(), PropertyId::Height), dp(row.icon_height));
            EXPECT_EQ(prop(b->get_icon(), PropertyId::Width), dp(row.icon_height));
        }
        if (b->get_label() != nullptr) {
            // The label has a left margin only when an icon stands before it.
            EXPECT_EQ(prop(b->get_label(), PropertyId::MarginLeft).has_value(), b->get_icon() != nullptr);
        }
        // The radius is half of what remains of the size after 2.2: size 48 gives 22.9 and size 20
        // gives 8.9. The tolerance absorbs float rounding.
        EXPECT_NEAR(prop(b, PropertyId::BorderTopLeftRadius)->Get<float>(), (row.size - 2.2f) / 2, 1e-4);
    }
    const struct {
        ButtonStyle style;
        ThemeColor c;
        int border, background, hover_border;
    } colours[] = {{ButtonStyle::Elevated, ThemeColor::Text, 204, 13, 255},
                   {ButtonStyle::Subtle, ThemeColor::Text, 0, 0, 77},
                   {ButtonStyle::Warning, ThemeColor::Warning, 204, 13, 255}};
    for (const auto& row : colours) {
        auto* b = ctx.create_element<q::PillButton>(root, "x", "", row.style, 48);
        EXPECT_EQ(prop(b, PropertyId::BorderTopColor), colour(row.c, row.border));
        EXPECT_EQ(prop(b, PropertyId::BackgroundColor), colour(row.c, row.background));
        b->handle_event({q::EventType::Hover, q::EventHover{true}});
        EXPECT_EQ(prop(b, PropertyId::BorderTopColor), colour(row.c, row.hover_border));
        // The hovered background is 77 for all three styles, so it has no column in the table; the
        // hovered border differs, 77 for Subtle and 255 for the others.
        EXPECT_EQ(prop(b, PropertyId::BackgroundColor), colour(row.c, 77));
    }
    // A style past the table keeps the base styles only: hover changes no colour.
    auto* odd = ctx.create_element<q::PillButton>(root, "x", "icons/X.svg", ButtonStyle(9), 48);
    EXPECT_EQ(prop(odd, PropertyId::BorderTopColor), colour(ThemeColor::Transparent));
    odd->handle_event({q::EventType::Hover, q::EventHover{true}});
    EXPECT_EQ(prop(odd, PropertyId::BorderTopColor), colour(ThemeColor::Transparent));
    EXPECT_EQ(prop(odd->get_icon(), PropertyId::ImageColor), colour(ThemeColor::Text));
    int presses = 0;
    odd->add_pressed_callback([&] { ++presses; });
    odd->set_enabled(false);
    EXPECT_EQ(prop(odd->get_icon(), PropertyId::ImageColor), colour(ThemeColor::TextDim));
    // The click goes straight to the button, past the library's hit testing, so the button itself
    // has to drop presses while it is disabled.
    odd->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(presses, 0);
}

TEST_F(SelectTabs, TabsCycleSkippingDisabledTabsAndWrap) {
    auto* set = ctx.create_element<q::TabSet>(root);
    std::vector<int> changes;
    // Set before the first add_tab, so that a call made when the first tab becomes active would be
    // recorded.
    set->set_tab_changed_callback([&](int i) { changes.push_back(i); });
    for (const char* name : {"General", "Controls", "Graphics", "Sound", "Mods"}) set->add_tab(name);
    EXPECT_EQ(set->get_active_tab(), 0);
    EXPECT_TRUE(changes.empty()) << "no callback for the first tab";
    EXPECT_TRUE(set->get_tabs()[0]->is_style_enabled("checked"));
    EXPECT_EQ(prop(set->get_tabs()[0]->get_indicator(), PropertyId::BackgroundColor), colour(ThemeColor::BorderSolid));
    EXPECT_EQ(prop(set->get_tabs()[1]->get_indicator(), PropertyId::BackgroundColor), colour(ThemeColor::Transparent));
    set->set_tab_enabled(1, false);
    set->set_tab_enabled(4, false);
    EXPECT_EQ(prop(set->get_tabs()[1], PropertyId::Display), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
    EXPECT_TRUE(changes.empty()) << "disabling an inactive tab selects nothing";
    // With tabs 1 and 4 disabled, 0, 2 and 3 remain. From 3 a step forward passes 4 and wraps to
    // 0; from 0 a step back wraps past 4 to 3. A start of -1 gives the first or last enabled tab,
    // by direction, and a disabled start such as 1 works too.
    const struct {
        int from, step, expected;
    } table[] = {{0, +1, 2}, {2, +1, 3},  {3, +1, 0},  {0, -1, 3}, {3, -1, 2},
                 {2, -1, 0}, {-1, +1, 0}, {-1, -1, 3}, {1, +1, 2}};
    for (const auto& row : table) {
        EXPECT_EQ(set->get_next_enabled_tab(row.from, row.step), row.expected) << row.from << " " << row.step;
    }
    // A click on a tab goes through the set; the active one does nothing.
    set->get_tabs()[3]->handle_event({q::EventType::Click, q::EventClick{}});
    set->get_tabs()[3]->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(changes, std::vector<int>{3});
    set->set_active_tab(2, false);
    EXPECT_EQ(set->get_active_tab(), 2);
    EXPECT_EQ(changes.size(), 1u) << "notify off";
    EXPECT_TRUE(set->get_tabs()[2]->is_primary_focus());
    EXPECT_FALSE(set->get_tabs()[3]->is_primary_focus());
    // Five tabs have the indexes 0 to 4, so 5 is the first one out of range, and the active tab
    // stays as it was.
    set->set_active_tab(5, true);
    EXPECT_EQ(set->get_active_tab(), 2) << "past the count";
}

TEST_F(SelectTabs, DisablingTheActiveTabSelectsTheNextAndTheLastLeavesNone) {
    auto* set = ctx.create_element<q::TabSet>(root);
    std::vector<int> changes;
    set->set_tab_changed_callback([&](int i) { changes.push_back(i); });
    for (const char* name : {"A", "B", "C"}) set->add_tab(name);
    // Selects the last tab without notifying, so that changes stays empty and the search for a
    // replacement has to wrap.
    set->set_active_tab(2, false);
    set->set_tab_enabled(2, false);
    EXPECT_EQ(set->get_active_tab(), 0) << "forward, wrapping";
    set->set_tab_enabled(1, false);
    // The search may come back to where it started: with 1 and 2 disabled, both directions from 0
    // end at 0.
    EXPECT_EQ(set->get_next_enabled_tab(0, +1), 0) << "the only enabled tab";
    EXPECT_EQ(set->get_next_enabled_tab(0, -1), 0);
    // With no tab left to select, the active index becomes -1 and the callback receives that -1
    // too, so a handler must not use its argument as an index unchecked.
    set->set_tab_enabled(0, false);
    EXPECT_EQ(set->get_active_tab(), -1);
    EXPECT_EQ(changes, (std::vector<int>{0, -1}));
    EXPECT_EQ(set->get_next_enabled_tab(-1, +1), -1) << "none enabled: each visited once";
    set->set_tab_enabled(1, true);
    EXPECT_EQ(set->get_active_tab(), -1) << "enabling shows but does not select";
    EXPECT_EQ(prop(set->get_tabs()[1], PropertyId::Display), quarndoc::Property(1, quarndoc::Unit::KEYWORD));
    EXPECT_TRUE(set->get_tabs()[1]->is_enabled());
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(SelectTabs, FocusedTabPulsesItsTextAndItsUnderlineWhenSelected) {
    auto* set = ctx.create_element<q::TabSet>(root);
    set->add_tab("A");
    set->add_tab("B");
    frame();
    set->focus_active_tab();
    EXPECT_EQ(ctx.get_focused_element(), set->get_tabs()[0]);
    // The pulse colour depends on the clock, so the time is fixed before the frame that applies
    // it; at this moment the colour is exactly Secondary.
    set_now_ms(375);
    frame();
    q::Tab* a = set->get_tabs()[0];
    EXPECT_EQ(prop(a, PropertyId::Color), colour(ThemeColor::Secondary));
    EXPECT_EQ(prop(a->get_indicator(), PropertyId::BackgroundColor), colour(ThemeColor::Secondary));
    q::Tab* b = set->get_tabs()[1];
    // Tab 1 gets the focus event while tab 0 stays the active one, so the underline of tab 1 must
    // remain transparent.
    b->handle_event({q::EventType::Focus, q::EventFocus{true}});
    frame();
    EXPECT_EQ(prop(b->get_indicator(), PropertyId::BackgroundColor), colour(ThemeColor::Transparent));
}

} // namespace
