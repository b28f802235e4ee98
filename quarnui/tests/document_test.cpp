// Arrow-key navigation of the root Document over lists, grids and free containers, with boxes
// placed at fixed positions, and its focus memory.
#include "ui_fixture.h"

#include <quarndoc/keys.h>

#include <gtest/gtest.h>

namespace {

using quarnui::ContextId;
using quarnui::Element;
using quarnui::EventType;
using quarnui::NavigationType;
using quarnui_testing::Probe;
namespace q = quarnui;

// Checks where the arrow keys take the focus inside a Document, and what it remembers of focus and
// hover. The helpers build containers of a navigation type and focusable boxes at fixed places;
// press() then lays them out, focuses one and sends a key, and focused() reads the outcome. A
// false from press() means that the key was consumed, even where the focus stayed put. Both
// press() and focused() leave the context closed, so a test that creates more elements afterwards
// opens it again first.
class Navigation : public quarnui_testing::OpenContextFixture {
protected:
    // A container filling nothing of its own, of a navigation type.
    Probe* container(Element* parent, NavigationType type, bool wrapping = false) {
        // The container gets no event bits and no enable_focus(), so it only groups its boxes and
        // is not meant to take the focus itself.
        Probe* c = ctx.create_element<Probe>(parent, 0u);
        c->set_as_navigation_container(type);
        c->set_nav_wrapping(wrapping);
        return c;
    }
    // A focusable box at a fixed place (px, from the document).
    Probe* box(Element* parent, float left, float top, float width = 10, float height = 10) {
        Probe* b = ctx.create_element<Probe>(parent, quarnui::event_bit(EventType::Focus));
        // Absolute placing takes the box out of the flow, so its place depends neither on its
        // siblings nor on the order of creation.
        b->set_position(q::Position::Absolute);
        b->set_left(left, q::Unit::Px);
        b->set_top(top, q::Unit::Px);
        b->set_width(width, q::Unit::Px);
        b->set_height(height, q::Unit::Px);
        b->enable_focus();
        return b;
    }
    // Lays out, focuses `from`, presses the key; returns whether the key went on unhandled.
    bool press(Element* from, quarndoc::KeyIdentifier key) {
        quarnui::try_close_current_context();
        // Navigation by place needs laid-out boxes, so the update comes before the focus and the
        // key.
        context->Update();
        from->focus();
        return context->ProcessKeyDown(key, 0);
    }
    Element* focused() { return focused_in(ctx); }
    static Element* focused_in(ContextId c) {
        c.open();
        Element* e = c.get_focused_element();
        c.close();
        return e;
    }
};

TEST_F(Navigation, ListsStepWrapAndHandOnToTheEnclosingContainer) {
    Probe* wrapping = container(root, NavigationType::VerticalList, true);
    Probe* a = box(wrapping, 0, 0);
    box(wrapping, 0, 20);
    Probe* c = box(wrapping, 0, 40);
    Probe* plain = container(root, NavigationType::VerticalList);
    Probe* d = box(plain, 0, 100);
    Probe* e = box(plain, 0, 120);
    // This box sits directly under the root, after both lists, so it is what comes next when Down
    // leaves the plain list.
    Probe* after = box(root, 0, 200);

    EXPECT_FALSE(press(c, quarndoc::KI_DOWN));
    EXPECT_EQ(focused(), a) << "the last entry of a wrapping list goes to its first";
    EXPECT_FALSE(press(a, quarndoc::KI_UP));
    EXPECT_EQ(focused(), c);
    EXPECT_FALSE(press(d, quarndoc::KI_DOWN));
    EXPECT_EQ(focused(), e);
    EXPECT_FALSE(press(e, quarndoc::KI_DOWN));
    EXPECT_EQ(focused(), after) << "without wrapping the key moves on to the enclosing container";
    EXPECT_FALSE(press(e, quarndoc::KI_RIGHT));
    EXPECT_EQ(focused(), e) << "no list across the axis: the Document consumes the key, focus stays";
    EXPECT_FALSE(press(after, quarndoc::KI_DOWN)) << "nowhere to go in the Document's list: consumed";
    EXPECT_EQ(focused(), after);
    EXPECT_TRUE(press(after, quarndoc::KI_A)) << "other keys are not navigation";
}

// Rows of three, two and three boxes, 20 px apart. The middle row has nothing at 40 px, so Down
// from the top row's third box and Up from the bottom row's third both land on its box at 20 px.
TEST_F(Navigation, GridRowsKeepTheColumn) {
    Probe* grid = container(root, NavigationType::VerticalGrid);
    std::vector<std::vector<Probe*>> rows;
    for (int r = 0; r < 3; ++r) {
        Probe* row = container(grid, NavigationType::HorizontalGrid);
        rows.emplace_back();
        const int cells = r == 1 ? 2 : 3;
        for (int c = 0; c < cells; ++c) rows.back().push_back(box(row, 20.0f * c, 20.0f * r));
    }
    EXPECT_FALSE(press(rows[0][2], quarndoc::KI_DOWN));
    EXPECT_EQ(focused(), rows[1][1]) << "the third cell lands on the shorter row's last";
    EXPECT_FALSE(press(rows[0][1], quarndoc::KI_DOWN));
    EXPECT_EQ(focused(), rows[1][1]);
    EXPECT_FALSE(press(rows[2][2], quarndoc::KI_UP));
    EXPECT_EQ(focused(), rows[1][1]);
    EXPECT_FALSE(press(rows[0][0], quarndoc::KI_RIGHT));
    EXPECT_EQ(focused(), rows[0][1]) << "along a row";
}

// The origin spans 100 to 110 px across. `level` and `lower` both start at 150, a gap of 40, so
// the vertical distance decides, and 0 beats 30.
TEST_F(Navigation, FreeLayoutPicksTheNearestBeyondWithTheVerticalTieBreak) {
    Probe* free = container(root, NavigationType::Free);
    Probe* origin = box(free, 100, 100);
    Probe* lower = box(free, 150, 140);       // 40 to the right, 30 below
    Probe* level = box(free, 150, 100);       // 40 to the right, level
    box(free, 40, 100);                       // to the left: never chosen for Right
    Probe* overlapping = box(free, 105, 130); // not entirely to the right
    (void)overlapping;
    EXPECT_FALSE(press(origin, quarndoc::KI_RIGHT));
    EXPECT_EQ(focused(), level);
    (void)lower;
    // press() closed the context, and creating another box needs it open.
    ctx.open();
    // The gap across is now 130 - 110 = 20 px against 40 for `level`, so this box wins although it
    // lies 190 px below the origin.
    Probe* closer = box(free, 130, 300);
    EXPECT_FALSE(press(origin, quarndoc::KI_RIGHT));
    EXPECT_EQ(focused(), closer) << "the smaller horizontal gap wins whatever the vertical one";
}

// The marked box is neither the first of its row nor the one straight below the start, so reaching
// it shows that the mark decided.
TEST_F(Navigation, DescentPrefersPrimaryFocus) {
    Probe* start = box(root, 0, 0);
    Probe* row = container(root, NavigationType::HorizontalList);
    box(row, 0, 50);
    Probe* primary = box(row, 40, 50);
    primary->set_as_primary_focus(true);
    box(row, 80, 50);
    EXPECT_FALSE(press(start, quarndoc::KI_DOWN));
    EXPECT_EQ(focused(), primary);
}

// The box stays under a parent that is then disabled, so the focus lies where navigation does not
// look. Both presses must come back unhandled, and the second must not log again.
TEST_F(Navigation, AFocusedElementOutsideTheTreeIsNotHandledAndLoggedOnce) {
    Probe* disabled = ctx.create_element<Probe>(root, 0u);
    Probe* inside = box(disabled, 0, 0);
    box(root, 0, 50);
    disabled->set_enabled(false);
    // Messages from building the tree are dropped, so the count covers the two presses alone.
    system.messages.clear();
    EXPECT_TRUE(press(inside, quarndoc::KI_DOWN)) << "the key goes on, nothing ends the program";
    EXPECT_TRUE(press(inside, quarndoc::KI_DOWN));
    int logged = 0;
    for (const auto& [type, text] : system.messages) logged += text.find("nav children") != std::string::npos;
    EXPECT_EQ(logged, 1);
}

TEST_F(Navigation, ThreeFocusChangesGiveOneUpdateAndTheLastIsRemembered) {
    Probe* a = box(root, 0, 0);
    Probe* b = box(root, 0, 20);
    Probe* c = box(root, 0, 40);
    root->register_callback(ctx, 0x80000000, 0);
    ctx.process_updates(); // the new elements' own Updates
    // Whatever the elements' creation called back is forgotten, so only the focus changes are
    // counted below.
    callbacks.clear();
    ctx.close();
    context->Update();
    a->focus();
    b->focus();
    c->focus();
    // No updates are processed between the three focus changes, so their requests are all pending
    // here and must have merged into one.
    ctx.open();
    ctx.process_updates();
    int root_updates = 0;
    for (const auto& [id, type] : callbacks) root_updates += id == root->get_resource_id() && type == EventType::Update;
    EXPECT_EQ(root_updates, 1);
    EXPECT_EQ(ctx.get_remembered_focus(), c);
}

// The plain element has no enabled focus, so hovering it leaves nothing remembered.
TEST_F(Navigation, HoverIsRememberedOnlyForFocusableElements) {
    auto* document = static_cast<q::Document*>(root);
    Probe* focusable = box(root, 0, 0);
    Probe* plain = ctx.create_element<Probe>(root, 0u);
    ctx.close();
    context->Update();
    document->track_hovered_element(plain);
    EXPECT_EQ(document->get_remembered_hover(), nullptr);
    document->track_hovered_element(focusable);
    EXPECT_EQ(document->get_remembered_hover(), focusable);
    ctx.open();
    // Removal has to clear the memory too, or the Document would go on pointing at an element it
    // no longer holds.
    root->remove_child(focusable->get_resource_id(), true);
    EXPECT_EQ(document->get_remembered_hover(), nullptr);
}

TEST_F(Navigation, DocumentsAreNumberedInOrder) {
    ctx.close();
    ContextId other = quarnui::create_context();
    const std::string& first = static_cast<q::Document*>(root)->get_debug_name();
    const std::string& second = static_cast<q::Document*>(other.get_root_element())->get_debug_name();
    ASSERT_EQ(first.rfind("Document #", 0), 0u);
    // "Document #" is ten characters long, so substr(10) leaves the number: after "Document #7"
    // the next must be 8. The two are compared with each other because earlier tests may have used
    // up numbers.
    EXPECT_EQ(std::stoi(second.substr(10)), std::stoi(first.substr(10)) + 1);
}

} // namespace
