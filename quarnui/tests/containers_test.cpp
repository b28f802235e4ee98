// Containers, pseudo-borders, focus borders, icon buttons, clickables and the config page frame.
#include "widget_fixture.h"

#include "quarnui/config_page.h"
#include "quarnui/containers.h"
#include "quarnui/icon_button.h"
#include "quarnui/label_button.h"
#include "quarnui/select.h"

#include <gtest/gtest.h>

namespace {

using quarndoc::PropertyId;
using quarnui::ButtonStyle;
using quarnui::ThemeColor;
namespace q = quarnui;

// Adds nothing to WidgetFixture. The tests create widgets under root through ctx, then read the
// properties they set with prop. Time is fixed by set_now_ms and Updates come from frame, so what
// a pulse shows depends on the instant chosen and not on the machine. Where the amount of work
// matters, the document's own counters are compared around a frame.
class Containers : public quarnui_testing::WidgetFixture {};

TEST_F(Containers, PseudoBorderWidthAndInset) {
    const struct {
        bool inside;
        float width, spacing, expected_width, inset;
    } table[] = {
        {true, 3, 0, 3, 3},
        {false, 3, 2, 3, -5},
        {true, 0, 0, 1.1f, 1.1f},
        {false, -2, 1, 1.1f, -2.1f},
        {false, std::nanf(""), 0, 1.1f, -1.1f},
    };
    for (const auto& row : table) {
        auto* b = ctx.create_element<q::PseudoBorder>(root, row.inside, row.width, row.spacing);
        SCOPED_TRACE(row.width);
        EXPECT_EQ(prop(b, PropertyId::BorderLeftWidth), dp(row.expected_width));
        // All four sides must agree, or the border would sit off centre around its parent.
        for (PropertyId id : {PropertyId::Top, PropertyId::Right, PropertyId::Bottom, PropertyId::Left}) {
            EXPECT_NEAR(prop(b, id)->Get<float>(), row.inset, 1e-6);
        }
        EXPECT_EQ(prop(b, PropertyId::PointerEvents), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
        EXPECT_EQ(prop(b, PropertyId::Position), quarndoc::Property(2, quarndoc::Unit::KEYWORD));
    }
    auto* wide = ctx.create_element<q::FocusBorder>(root, true);
    auto* narrow = ctx.create_element<q::FocusBorder>(root, false);
    // The same rule for borders outside: with the width of 2.2 checked below, -6.6 leaves a gap of
    // 4.4 for the wide form and -4.4 leaves 2.2 for the narrow one.
    EXPECT_NEAR(prop(wide, PropertyId::Left)->Get<float>(), -6.6f, 1e-5);
    EXPECT_NEAR(prop(narrow, PropertyId::Left)->Get<float>(), -4.4f, 1e-5);
    EXPECT_EQ(prop(wide, PropertyId::BorderTopWidth), dp(2.2f));
}

TEST_F(Containers, FocusBorderTransparentUntilItsParentsFocusStateTurnsOn) {
    auto* parent = ctx.create_element<q::Element>(root, 0u, std::string("div"), false);
    auto* border = ctx.create_element<q::FocusBorder>(parent, true);
    // Hidden means a colour with alpha 0, not a missing border, so showing it needs no change of
    // size.
    const auto transparent = colour(ThemeColor::PrimaryL, 0);
    // Of the two instants used here, 375 gives the Secondary colour and 750 gives SecondaryL, so
    // each expected colour is exact.
    set_now_ms(375);
    frame(); // the Update every new element hears
    EXPECT_EQ(prop(border, PropertyId::BorderTopColor), transparent);
    frame();
    EXPECT_EQ(prop(border, PropertyId::BorderRightColor), transparent) << "it keeps asking for Updates";
    // The border is not told of the change. It looks at its parent's style during its own Update,
    // which is why it must keep asking for Updates even while unfocused.
    parent->set_style_enabled("focus", true);
    EXPECT_EQ(prop(border, PropertyId::BorderTopColor), transparent) << "not before the next Update";
    frame();
    for (PropertyId id : {PropertyId::BorderTopColor, PropertyId::BorderRightColor, PropertyId::BorderBottomColor,
                          PropertyId::BorderLeftColor}) {
        EXPECT_EQ(prop(border, id), colour(ThemeColor::Secondary));
    }
    set_now_ms(750);
    frame();
    EXPECT_EQ(prop(border, PropertyId::BorderTopColor), colour(ThemeColor::SecondaryL)) << "pulsing";
    parent->set_style_enabled("focus", false);
    frame();
    EXPECT_EQ(prop(border, PropertyId::BorderTopColor), transparent);
}

TEST_F(Containers, PulseFrameChangesOneBorderAndLaysNothingOut) {
    // A focus border of 20 widgets, one of them focused, as on a settings page.
    std::vector<q::Element*> parents;
    // Twenty borders but a single focus, so work done for every border would show in the counters
    // below.
    for (int i = 0; i < 20; ++i) {
        auto* p = ctx.create_element<q::Element>(root, 0u, std::string("div"), false);
        p->set_height(20, q::Unit::Px);
        ctx.create_element<q::FocusBorder>(p, false);
        parents.push_back(p);
    }
    parents[3]->set_style_enabled("focus", true);
    // Two frames let the first Updates and the layout of the new elements finish before anything
    // is counted.
    frame();
    frame();
    // The pulse's next step.
    set_now_ms((750 + q::pulse_steps_per_period - 1) / q::pulse_steps_per_period);
    // A copy, not a reference, so the counters that go on running do not alter it.
    const quarndoc::Stats before = context->GetStats();
    frame();
    const quarndoc::Stats after = context->GetStats();
    // A change of colour moves nothing, so no layout is allowed, and only the focused widget's
    // border may have its geometry built again.
    EXPECT_EQ(after.layouts - before.layouts, 0);
    EXPECT_EQ(after.geometry_builds - before.geometry_builds, 1);
}

TEST_F(Containers, FocusBorderFrameSetsOnlyTheColoursThatChange) {
    std::vector<q::Element*> parents;
    std::vector<q::FocusBorder*> borders;
    for (int i = 0; i < 8; ++i) {
        parents.push_back(ctx.create_element<q::Element>(root, 0u, std::string("div"), false));
        // Even indexes get the wide form and odd ones the narrow, so both are covered; the focused
        // border 5 is narrow and its neighbour 4 is wide.
        borders.push_back(ctx.create_element<q::FocusBorder>(parents.back(), i % 2 == 0));
    }
    set_now_ms(375);
    // Settles the new elements first, so the counts below hold only what an ordinary frame does.
    frame();
    frame();
    // Resets the counters and runs exactly one frame, so each result is the number of properties
    // set in that frame alone.
    const auto sets_in_frame = [&] {
        context->ResetStats();
        frame();
        return context->GetStats().property_sets;
    };
    EXPECT_EQ(sets_in_frame(), 0) << "nothing focused: the same transparent colour every frame";
    EXPECT_EQ(prop(borders[0], PropertyId::BorderTopColor), colour(ThemeColor::PrimaryL, 0));

    parents[5]->set_style_enabled("focus", true);
    // One set for each side of one border. The other seven keep their colour and must add nothing.
    EXPECT_EQ(sets_in_frame(), 4) << "the focused border's four sides turn to the pulse colour";
    EXPECT_EQ(prop(borders[5], PropertyId::BorderLeftColor), colour(ThemeColor::Secondary));
    EXPECT_EQ(sets_in_frame(), 0) << "same instant, same pulse colour";
    set_now_ms(750);
    EXPECT_EQ(sets_in_frame(), 4) << "still pulsing";
    EXPECT_EQ(prop(borders[5], PropertyId::BorderBottomColor), colour(ThemeColor::SecondaryL));
    // The neighbour stays transparent: focus belongs to one parent and does not spread to other
    // borders.
    EXPECT_EQ(prop(borders[4], PropertyId::BorderBottomColor), colour(ThemeColor::PrimaryL, 0));

    parents[5]->set_style_enabled("focus", false);
    // Going back to transparent is a change as well, once for each of the four sides; the frame
    // after it is quiet again.
    EXPECT_EQ(sets_in_frame(), 4);
    EXPECT_EQ(prop(borders[5], PropertyId::BorderTopColor), colour(ThemeColor::PrimaryL, 0));
    EXPECT_EQ(sets_in_frame(), 0);

    // The setters themselves pass on only a change, and a change still lands.
    context->ResetStats();
    // The width is already 2.2 on every side, so the call must be swallowed whole. The next one
    // changes a single side to 3 and counts as one.
    borders[1]->set_border_width(2.2f, q::Unit::Dp);
    EXPECT_EQ(context->GetStats().property_sets, 0);
    borders[1]->set_border_top_width(3, q::Unit::Dp);
    EXPECT_EQ(context->GetStats().property_sets, 1);
    EXPECT_EQ(prop(borders[1], PropertyId::BorderTopWidth), dp(3));
}

TEST_F(Containers, ContainerAndScrollContainer) {
    auto* c = ctx.create_element<q::Container>(root, q::FlexDirection::Column, q::JustifyContent::SpaceBetween, 0u);
    EXPECT_EQ(prop(c, PropertyId::Display), quarndoc::Property(5, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(prop(c, PropertyId::FlexDirection), quarndoc::Property(2, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(prop(c, PropertyId::JustifyContent), quarndoc::Property(3, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(c->get_events_enabled(), 0u);
    // The mask is taken as given: zero leaves the container with no events, and the Click bit
    // comes back with nothing added to it.
    const uint32_t mask = q::event_bit(q::EventType::Click);
    EXPECT_EQ(ctx.create_element<q::Container>(root, q::FlexDirection::Row, q::JustifyContent::Center, mask)
                  ->get_events_enabled(),
              mask);

    const struct {
        q::ScrollDirection direction;
        bool y, x;
    } table[] = {{q::ScrollDirection::Vertical, true, false},
                 {q::ScrollDirection::Horizontal, false, true},
                 {q::ScrollDirection(2), false, false}};
    for (const auto& row : table) {
        auto* s = ctx.create_element<q::ScrollContainer>(root, row.direction);
        EXPECT_EQ(prop(s, PropertyId::Width), percent(100));
        EXPECT_EQ(prop(s, PropertyId::Height), percent(100));
        EXPECT_EQ(prop(s, PropertyId::FlexBasis), percent(100));
        // Only the presence of the properties is compared. The scrolled axis gets both an overflow
        // and a maximum size, and the other axis gets neither.
        EXPECT_EQ(prop(s, PropertyId::Overflow_Y).has_value(), row.y);
        EXPECT_EQ(prop(s, PropertyId::MaxHeight).has_value(), row.y);
        EXPECT_EQ(prop(s, PropertyId::Overflow_X).has_value(), row.x);
        EXPECT_EQ(prop(s, PropertyId::MaxWidth).has_value(), row.x);
    }
}

TEST_F(Containers, IconButtonGeometryAndLooks) {
    const struct {
        int size;
        // The square is the size less 2.2, and its radius is half of that: 72 gives 69.8 and 34.9.
        // The focus border's radius is the square plus 6.6, here 76.4. The icon's side follows no
        // such sum and is listed for each size.
        float square, radius, icon, focus_radius;
    } table[] = {{72, 69.8f, 34.9f, 40, 76.4f},
                 {20, 17.8f, 8.9f, 16, 24.4f},
                 {32, 29.8f, 14.9f, 24, 36.4f},
                 {48, 45.8f, 22.9f, 32, 52.4f}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.size);
        auto* b = ctx.create_element<q::IconButton>(root, std::string("icons/X.svg"), ButtonStyle::Primary, row.size);
        // The minimum and maximum are fixed along with the size, so a flex row can neither stretch
        // nor squeeze the button out of its round shape.
        for (PropertyId id : {PropertyId::Width, PropertyId::MinWidth, PropertyId::MaxWidth, PropertyId::Height,
                              PropertyId::MinHeight, PropertyId::MaxHeight}) {
            EXPECT_NEAR(prop(b, id)->Get<float>(), row.square, 1e-4);
        }
        EXPECT_NEAR(prop(b, PropertyId::BorderTopLeftRadius)->Get<float>(), row.radius, 1e-4);
        EXPECT_EQ(prop(b->get_icon(), PropertyId::Width), dp(row.icon));
        EXPECT_EQ(prop(b->get_icon(), PropertyId::Height), dp(row.icon));
        EXPECT_EQ(b->get_icon()->get_base()->GetAttribute<std::string>("src", ""), "icons/X.svg");
        // The first child is the focus border, so it must stay the first one created.
        EXPECT_NEAR(prop(b->get_children()[0], PropertyId::BorderTopLeftRadius)->Get<float>(), row.focus_radius, 1e-4);
    }
    auto* b = ctx.create_element<q::IconButton>(root, std::string("icons/Trash.svg"), ButtonStyle::Subtle, 48);
    EXPECT_EQ(alpha_of(b, PropertyId::BackgroundColor), 0);
    // Events are passed directly to the button, so its looks are tested without any pointer
    // position or layout.
    b->handle_event({q::EventType::Hover, q::EventHover{true}});
    EXPECT_EQ(prop(b, PropertyId::BackgroundColor), colour(ThemeColor::Elevated));
    EXPECT_EQ(prop(b->get_icon(), PropertyId::Color), colour(ThemeColor::Text));
    // The icon follows the last Focus or Hover event alone.
    b->handle_event({q::EventType::Focus, q::EventFocus{true}});
    // The hover is still on at this point, yet the icon goes dim, because the Focus event that
    // ended came last.
    b->handle_event({q::EventType::Focus, q::EventFocus{false}});
    EXPECT_EQ(prop(b->get_icon(), PropertyId::Color), colour(ThemeColor::TextDim));
    // Disabled: its own colours stay; text dim, opacity 0.5.
    b->handle_event({q::EventType::Hover, q::EventHover{false}});
    b->set_enabled(false);
    EXPECT_EQ(alpha_of(b, PropertyId::BackgroundColor), 0);
    EXPECT_EQ(prop(b, PropertyId::Opacity), quarndoc::Property(0.5f, quarndoc::Unit::NUMBER));
    int presses = 0;
    // One click arrives while the button is disabled and one after it is enabled again, so a count
    // of 1 proves the first was ignored and not saved for later.
    b->add_pressed_callback([&] { ++presses; });
    b->handle_event({q::EventType::Click, q::EventClick{}});
    b->set_enabled(true);
    b->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(presses, 1);
}

TEST_F(Containers, ClickableReportsPrimaryPressesAtButtonDownAndDragsOnlyWhenDraggable) {
    auto* plain = ctx.create_element<q::Clickable>(root, false);
    auto* drag = ctx.create_element<q::Clickable>(root, true);
    EXPECT_EQ(prop(drag, PropertyId::Drag), quarndoc::Property(1, quarndoc::Unit::KEYWORD));
    EXPECT_FALSE(prop(plain, PropertyId::Drag));
    EXPECT_EQ(plain->get_events_enabled() & q::event_bit(q::EventType::Drag), 0u);
    std::vector<std::string> seen;
    // Both boxes get the same two callbacks, so any difference in the log comes from the draggable
    // flag alone.
    for (q::Clickable* c : {plain, drag}) {
        const std::string name = c == plain ? "plain" : "drag";
        // The name is copied because it ends with the loop's pass, while the callbacks run later;
        // the log itself outlives them and is captured by reference.
        c->add_pressed_callback([&, name](float x, float y) {
            seen.push_back(name + " press " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        });
        c->add_dragged_callback([&, name](float x, float, q::DragPhase phase) {
            seen.push_back(name + " drag " + std::to_string(int(x)) + " " + std::to_string(int(phase)));
        });
        c->set_height(100, q::Unit::Px);
    }
    frame();
    // Read after a frame, because the position exists only once the layout has been made.
    const int top = int(drag->get_absolute_top());
    closed([&] {
        context->ProcessMouseMove(10, 10, 0);
        context->ProcessMouseButtonDown(0, 0); // on the plain box
        // Moving with the button held over the plain box must leave no drag entry in the log,
        // although a callback is registered there.
        context->ProcessMouseMove(20, 15, 0);
        context->ProcessMouseButtonUp(0, 0);
        context->ProcessMouseButtonDown(1, 0); // secondary: nothing
        context->ProcessMouseButtonUp(1, 0);
        context->ProcessMouseMove(10, top + 10, 0);
        context->ProcessMouseButtonDown(0, 0);
        // The first move gives phase 1 at 30 and the second gives phase 2 at 40. The release then
        // gives phase 3 at the last position, again 40, without a move of its own.
        context->ProcessMouseMove(30, top + 10, 0);
        context->ProcessMouseMove(40, top + 10, 0);
        context->ProcessMouseButtonUp(0, 0);
    });
    const std::string t = std::to_string(top + 10);
    EXPECT_EQ(seen, (std::vector<std::string>{"plain press 10,10", "drag press 10," + t, "drag drag 30 1",
                                              "drag drag 40 2", "drag drag 40 3"}));
    drag->set_enabled(false);
    seen.clear();
    // Sent directly, past the document's own input handling, so it is the widget that must refuse
    // both events while disabled.
    drag->handle_event({q::EventType::MouseButton, q::EventMouseButton{1, 1, q::MouseButton::Left, true}});
    drag->handle_event({q::EventType::Drag, q::EventDrag{1, 1, q::DragPhase::Move}});
    EXPECT_TRUE(seen.empty());
}

TEST_F(Containers, ConfigPageFrame) {
    auto* page = ctx.create_element<q::ConfigPage>(root, 0u);
    // The header and footer exist from the start and are merely hidden, so their getters can be
    // used before either is shown.
    EXPECT_EQ(prop(page->get_header(), PropertyId::Display), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(prop(page->get_footer(), PropertyId::Display), quarndoc::Property(0, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(prop(page, PropertyId::BorderBottomLeftRadius), dp(16));
    EXPECT_EQ(page->show_footer(), page->get_footer());
    EXPECT_EQ(prop(page->get_footer(), PropertyId::Display), quarndoc::Property(5, quarndoc::Unit::KEYWORD));
    // Whichever part is at the bottom carries the rounded corners. With the footer shown they move
    // from the page to it, since square corners on the footer would stick out of the page's
    // rounding.
    EXPECT_EQ(prop(page, PropertyId::BorderBottomLeftRadius), dp(0));
    EXPECT_EQ(prop(page, PropertyId::BorderBottomRightRadius), dp(0));
    EXPECT_EQ(prop(page->get_footer(), PropertyId::BorderBottomRightRadius), dp(16));
    EXPECT_EQ(prop(page->get_footer(), PropertyId::BorderTopWidth), dp(1.1f));
    // The footer draws a line only on the side facing the body; the page's own frame closes the
    // rest.
    EXPECT_FALSE(prop(page->get_footer(), PropertyId::BorderBottomWidth));
    page->hide_footer();
    // Hiding the footer has to give the corners back, or the page would keep a square lower edge.
    EXPECT_EQ(prop(page, PropertyId::BorderBottomRightRadius), dp(16));
    page->show_header();
    EXPECT_EQ(prop(page->get_header(), PropertyId::BorderBottomWidth), dp(1.1f));
    // The mirror image of the footer: the line is on the header's lower side, and the corners
    // there stay square.
    EXPECT_FALSE(prop(page->get_header(), PropertyId::BorderBottomLeftRadius));
    EXPECT_TRUE(page->get_header()->is_navigation_container());
    EXPECT_EQ(page->get_header()->get_right()->get_navigation_type(), q::NavigationType::HorizontalList);
    EXPECT_EQ(prop(page->get_header()->get_right(), PropertyId::JustifyContent),
              quarndoc::Property(1, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(prop(page->get_body()->get_left(), PropertyId::FlexBasis), percent(100));
    // The columns share the row: at 1000 px wide, each column gets half.
    frame();
    // Both columns ask for the full width and shrink alike, so the right one starts at half of
    // 1000. The tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(page->get_body()->get_right()->get_absolute_left(), 500, 1);
}

} // namespace

namespace {
// Icons are laid out as squares: an svg has no size of its own in a document, so a widget that
// gave one side only drew its icon with nothing on the other.
TEST_F(Containers, IconsOfIconAndPillButtonsAreLaidOutAsSquares) {
    auto* icon_button = ctx.create_element<q::IconButton>(root, std::string("icons/X.svg"), ButtonStyle::Primary, 48);
    auto* pill = ctx.create_element<q::PillButton>(root, std::string(""), std::string("icons/X.svg"),
                                                   ButtonStyle::Primary, 40);
    // The document is updated while ctx is closed, and ctx is opened again at the end, so the
    // fixture finds it as it left it.
    ctx.close();
    context->Update();
    for (q::Element* icon : {icon_button->get_icon(), pill->get_icon()}) {
        const quarndoc::Vector2f size = icon->get_base()->GetBox().GetSize();
        // Needed beside the comparison of the sides: an icon of 0 by 0 would also count as a
        // square.
        EXPECT_GT(size.x, 0.0f);
        EXPECT_FLOAT_EQ(size.x, size.y);
    }
    ctx.open();
}
} // namespace
