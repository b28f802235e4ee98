// Text inputs, radios and sliders over the real document library.
#include "widget_fixture.h"

#include "quarnui/value_widgets.h"

#include <quarndoc/keys.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quarndoc::PropertyId;
using quarnui::SliderType;
using quarnui::ThemeColor;
namespace q = quarnui;

// The helpers read what a widget left in the library's own elements, so the tests check the
// rendered state as well as the widget's getters.
class ValueWidgets : public quarnui_testing::WidgetFixture {
protected:
    // The cast is unchecked: pass only elements whose first child, if there is one, is a text
    // node. An element without children counts as empty text.
    static std::string text_of(q::Element* e) {
        if (e->get_base()->GetNumChildren() == 0) return "";
        return static_cast<quarndoc::ElementText*>(e->get_base()->GetChild(0))->GetText();
    }
    // Runs the context's pending updates before reading, so the label is compared as it stands
    // after them. Call it with the context open.
    std::string label_text(q::Slider* s) {
        ctx.process_updates();
        return text_of(s->get_value_label());
    }
    // A percentage of the slider's range, not pixels: value 6 in 0 to 10 gives 60. The property is
    // dereferenced unchecked, so the handle must already have a Left value.
    static float handle_left(q::Slider* s) { return prop(s->get_handle(), PropertyId::Left)->Get<float>(); }
};

TEST_F(ValueWidgets, TextInputEditsCallBackButSetTextDoesNot) {
    // The second constructor argument decides whether the text is visible: false sets the type
    // attribute to "password", true leaves the attribute off.
    auto* password = ctx.create_element<q::TextInput>(root, false);
    auto* plain = ctx.create_element<q::TextInput>(root, true);
    EXPECT_EQ(password->get_base()->GetAttribute<std::string>("type", ""), "password");
    EXPECT_FALSE(plain->get_base()->HasAttribute("type"));
    EXPECT_FALSE(prop(plain, PropertyId::NavLeft)) << "left and right stay the field's own";
    EXPECT_EQ(prop(plain, PropertyId::NavUp), quarndoc::Property(1, quarndoc::Unit::KEYWORD));
    std::vector<std::string> changes;
    std::vector<bool> focus;
    password->add_text_changed_callback([&](const std::string& t) { changes.push_back(t); });
    password->set_focus_callback([&](bool f) { focus.push_back(f); });
    password->set_text("secret");
    EXPECT_EQ(password->get_input_text(), "secret");
    EXPECT_TRUE(changes.empty());
    frame();
    closed([&] {
        password->focus();
        context->ProcessTextInput("!");
    });
    // The callback gets the whole text after the edit, not just the typed character, and the
    // earlier set_text has added no entry.
    EXPECT_EQ(changes, std::vector<std::string>{"secret!"});
    EXPECT_EQ(password->get_text(), "secret!");
    EXPECT_EQ(focus, std::vector<bool>{true});
    EXPECT_TRUE(password->is_style_enabled("focus"));
    EXPECT_EQ(prop(password, PropertyId::BorderTopColor), colour(ThemeColor::Primary));
}

TEST_F(ValueWidgets, RadioFirstOptionForcesIndexZeroAndOptionsLinkLeftAndRight) {
    auto* radio = ctx.create_element<q::Radio>(root);
    // With no options yet the index is stored unchecked, which gives the next option something to
    // override.
    radio->set_index(5);
    EXPECT_EQ(radio->get_index(), 5u);
    std::vector<uint32_t> changes;
    radio->add_index_changed_callback([&](uint32_t i) { changes.push_back(i); });
    // The callback is registered before this call on purpose: the empty change list further down
    // shows that forcing index 0 is silent.
    q::RadioOption* a = radio->add_option("Off");
    EXPECT_EQ(radio->get_index(), 0u) << "the first option is selected whatever was set";
    EXPECT_TRUE(a->is_style_enabled("checked"));
    EXPECT_TRUE(a->is_primary_focus());
    q::RadioOption* b = radio->add_option("On");
    q::RadioOption* c = radio->add_option("Auto");
    EXPECT_TRUE(changes.empty());
    const auto nav = [](q::Element* e, PropertyId id) { return prop(e, id); };
    const auto to = [](q::Element* e) { return quarndoc::Property("#" + e->get_id(), quarndoc::Unit::STRING); };
    const quarndoc::Property autonav(1, quarndoc::Unit::KEYWORD);
    // Neighbours point at each other by "#id". The outer sides of the first and last option have
    // no neighbour and keep the automatic keyword, 1.
    const struct {
        q::Element* option;
        PropertyId id;
        quarndoc::Property expected;
    } links[] = {{a, PropertyId::NavRight, to(b)},  {b, PropertyId::NavLeft, to(a)},
                 {b, PropertyId::NavRight, to(c)},  {c, PropertyId::NavLeft, to(b)},
                 {a, PropertyId::NavLeft, autonav}, {c, PropertyId::NavRight, autonav}};
    for (const auto& link : links) EXPECT_EQ(nav(link.option, link.id), link.expected) << link.option->get_id();

    // The radio's own navigation reaches the options: up and down all, right the last, left the first.
    auto* target = ctx.create_element<q::Element>(root, 0u, std::string("div"), false);
    radio->set_nav(q::NavDirection::Down, target);
    radio->set_nav_none(q::NavDirection::Left);
    radio->set_nav_manual(q::NavDirection::Right, "#elsewhere");
    for (q::Element* o : {a, b, c}) EXPECT_EQ(nav(o, PropertyId::NavDown), to(target));
    // Keyword 0 turns navigation off in that direction, where 1 means automatic. Only the first
    // option takes it; the links between options must survive, as the next check on b shows.
    EXPECT_EQ(nav(a, PropertyId::NavLeft), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(nav(b, PropertyId::NavLeft), to(a));
    EXPECT_EQ(nav(c, PropertyId::NavRight), quarndoc::Property("#elsewhere", quarndoc::Unit::STRING));
    EXPECT_EQ(nav(b, PropertyId::NavRight), to(c));
    EXPECT_EQ(nav(radio, PropertyId::NavDown), to(target));

    // Clicks select with a callback, once.
    c->handle_event({q::EventType::Click, q::EventClick{}});
    // The option is already selected, so this second click must not notify; the list holds a
    // single 2.
    c->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(changes, std::vector<uint32_t>{2});
    EXPECT_FALSE(a->is_style_enabled("checked"));
    EXPECT_TRUE(c->is_style_enabled("checked"));
    // Selecting from code is silent, so the count of changes stays at 1 below.
    radio->set_index(3);
    EXPECT_FALSE(c->is_style_enabled("checked")) << "an index past the options checks none";
    EXPECT_EQ(std::get<uint32_t>(radio->get_input_value()), 3u);
    EXPECT_EQ(changes.size(), 1u);

    // Input values: integers as they are, reals truncated, anything not an index selects none.
    const struct {
        // Truncation comes before the range check: -0.5 becomes 0, a valid index, while -3.0 stays
        // negative and selects none. UINT32_MAX stands for "none". NaN and 1e300 have to be caught
        // before the conversion, since casting a double that does not fit to an unsigned integer
        // is undefined.
        q::InputValue value;
        uint32_t index;
    } inputs[] = {{uint32_t(1), 1},           {1.9, 1},           {2.7f, 2},           {-0.5, 0},
                  {std::nan(""), UINT32_MAX}, {-3.0, UINT32_MAX}, {1e300, UINT32_MAX}, {std::monostate{}, UINT32_MAX}};
    for (const auto& in : inputs) {
        radio->set_input_value(in.value);
        EXPECT_EQ(radio->get_index(), in.index) << in.value.index();
    }

    // Disabling the radio disables its options: clicks are ignored.
    radio->set_enabled(false);
    // The last input left no option selected, so an accepted click on b would have been a change.
    // The count of 1 also shows that set_input_value never notified in the loop.
    b->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(prop(b, PropertyId::Focus), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
}

TEST_F(ValueWidgets, SliderSnapsFormatsAndPlacesItsHandle) {
    // Snapping rounds value / step, halves away from zero: 5.5 / 2 = 2.75 gives 3, stored as 6; -5
    // / 2 = -2.5 gives -3, stored as -6. Step 0 stores the value as given. The range limits only
    // the handle, not the value: -6 and 150 are kept, with handles at 0 and 100. Integer and
    // percent labels truncate towards zero, so 99.9 reads "99%" and -1.5 reads "-1".
    const struct {
        SliderType type;
        double min, max, step;
        int precision;
        double in, stored;
        const char* text;
        float handle;
    } table[] = {
        {SliderType::Integer, 0, 10, 2, 0, 5.5, 6, "6", 60},
        {SliderType::Integer, 0, 10, 2, 0, -5, -6, "-6", 0},
        {SliderType::Percent, 0, 100, 0, 0, 99.9, 99.9, "99%", 99.9f},
        {SliderType::Double, 0, 1, 0, 2, 0.5, 0.5, "0.50", 50},
        {SliderType::Integer, -5, 5, 0, 0, -1.5, -1.5, "-1", 35},
        {SliderType::Integer, 0, 100, 0, 0, 150, 150, "150", 100},
        {SliderType(7), 0, 100, 0, 0, 42.9, 42.9, "42", 42.9f},
        // An empty or reversed range puts the handle at 0 % instead of dividing by zero.
        {SliderType::Integer, 5, 5, 1, 0, 5, 5, "5", 0},
        {SliderType::Integer, 10, 0, 0, 0, 5, 5, "5", 0},
        // A huge ratio of value to step is clamped before rounding.
        {SliderType::Double, 0, 1, 1e-300, 0, 1e300, 2147483647.0 * 1e-300, "0", 0},
        {SliderType::Integer, 0, 1e12, 0, 0, 1e12, 1e12, "2147483647", 100},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.in);
        // A new slider for each row, with range, step and precision set before the value, because
        // the handle is placed when the value changes. No row stores 50, the starting value, which
        // would count as no change.
        auto* s = ctx.create_element<q::Slider>(root, row.type);
        s->set_min_value(row.min);
        s->set_max_value(row.max);
        s->set_step_value(row.step);
        s->set_precision(row.precision);
        int calls = 0;
        s->add_value_changed_callback([&](double) { ++calls; });
        s->set_value(row.in);
        EXPECT_EQ(s->get_value(), row.stored);
        EXPECT_EQ(std::get<double>(s->get_input_value()), row.stored);
        EXPECT_EQ(label_text(s), row.text);
        EXPECT_NEAR(handle_left(s), row.handle, 1e-3);
        EXPECT_TRUE(std::isfinite(handle_left(s)));
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(ValueWidgets, SliderStartsAtFiftyAndRefusesValuesThatAreNotNumbers) {
    auto* s = ctx.create_element<q::Slider>(root, SliderType::Integer);
    EXPECT_EQ(s->get_value(), 50);
    EXPECT_EQ(handle_left(s), 50);
    EXPECT_EQ(label_text(s), "50");
    // Both entry points are tried, the double setter and the float input value; NaN and infinity
    // survive the cast to float.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        s->set_value(bad);
        s->set_input_value(float(bad));
        EXPECT_EQ(s->get_value(), 50);
        EXPECT_EQ(handle_left(s), 50);
    }
    s->set_input_value(uint32_t(7));
    EXPECT_EQ(s->get_value(), 7);
    // An empty input value leaves the slider as it is, unlike the radio, where it selects none.
    s->set_input_value(std::monostate{});
    EXPECT_EQ(s->get_value(), 7);
    // min, max and step are only stored until the value is set again.
    s->set_max_value(14);
    // In a range of 0 to 14 the value 7 would sit at 50 %, so 7 shows that the handle still has
    // its place from the old range.
    EXPECT_EQ(handle_left(s), 7);
    s->set_value(7);
    EXPECT_EQ(handle_left(s), 7) << "an equal value changes nothing";
}

TEST_F(ValueWidgets, SliderNavigateStepsClampsAndNotifies) {
    // The target is clamped and then compared with the current value. In the first row 50 is
    // stored beyond the maximum, and 50 + 2 = 52 is clamped to 10, so Right lowers the value and
    // notifies once. At 0, Left aims for -2, is clamped back to 0 and stays silent.
    const struct {
        double min, max, step, value;
        q::NavDirection direction;
        double expected;
        int calls;
    } table[] = {
        {0, 10, 2, 50, q::NavDirection::Right, 10, 1}, // clamped target
        {0, 10, 2, 4, q::NavDirection::Left, 2, 1},
        {0, 10, 2, 0, q::NavDirection::Left, 0, 0},  // at the minimum already
        {0, 10, 0, 4, q::NavDirection::Right, 4, 0}, // step 0 does not move
        {0, 10, 2, 4, q::NavDirection::Up, 4, 0},    // other directions ignored
        {5, 5, 1, 5, q::NavDirection::Right, 5, 0},  // min = max
    };
    for (const auto& row : table) {
        auto* s = ctx.create_element<q::Slider>(root, SliderType::Integer);
        s->set_min_value(row.min);
        s->set_max_value(row.max);
        s->set_step_value(row.step);
        s->set_value(row.value);
        std::vector<double> seen;
        s->add_value_changed_callback([&](double v) { seen.push_back(v); });
        s->handle_event({q::EventType::Navigate, q::EventNavigate{row.direction}});
        EXPECT_EQ(s->get_value(), row.expected) << row.value;
        EXPECT_EQ(int(seen.size()), row.calls);
        EXPECT_TRUE(std::isfinite(handle_left(s)));
    }
}

TEST_F(ValueWidgets, SliderFollowsThePointerAndArrowKeys) {
    auto* s = ctx.create_element<q::Slider>(root, SliderType::Integer);
    s->set_width(580, q::Unit::Px); // 80 for the label, 500 for the bar
    // Whole steps absorb the pixel lost by the int casts below: one pixel of a 500 pixel bar is
    // only 0.2 of the value.
    s->set_step_value(1);
    std::vector<double> seen;
    s->add_value_changed_callback([&](double v) { seen.push_back(v); });
    // The bar's position and width are read from the layout, so a frame has to run first.
    frame();
    const float bar_left = s->get_bar()->get_absolute_left();
    const float bar_width = s->get_bar()->get_client_width();
    ASSERT_NEAR(bar_width, 500, 1);
    const int y = int(s->get_track()->get_absolute_top()) + 1;
    closed([&] {
        context->ProcessMouseMove(int(bar_left + bar_width * 0.25f), y, 0);
        // The press itself sets the value, giving the 25; the move before it reports nothing.
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseMove(int(bar_left + bar_width * 0.75f), y, 0);
        // The drag goes on outside the bar, and a pointer 100 pixels past its end is clamped to
        // the maximum.
        context->ProcessMouseMove(int(bar_left + bar_width + 100), y, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    EXPECT_EQ(seen, (std::vector<double>{25, 75, 100}));
    // The press also gave the slider focus, which the key press below relies on.
    EXPECT_EQ(ctx.get_focused_element(), s);
    EXPECT_EQ(handle_left(s), 100);
    // The keyboard: Left steps down.
    closed([&] { context->ProcessKeyDown(quarndoc::KI_LEFT, 0); });
    EXPECT_EQ(s->get_value(), 99);

    // The focused handle pulses; once focus leaves, the next Update restores it.
    set_now_ms(375);
    frame();
    EXPECT_EQ(prop(s->get_handle(), PropertyId::BackgroundColor), colour(ThemeColor::Secondary));
    closed([&] { root->get_base()->Focus(); });
    frame();
    EXPECT_EQ(prop(s->get_handle(), PropertyId::BackgroundColor), colour(ThemeColor::TextDim));
    s->set_enabled(false);
    // No frame runs in between: disabling recolours the handle at once.
    EXPECT_EQ(prop(s->get_handle(), PropertyId::BackgroundColor), colour(ThemeColor::BW25));
}

} // namespace
