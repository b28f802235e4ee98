// Mouse input over boxes placed by hand: hover chains, press, click, drag and the wheel.
#include "test_listeners.h"

#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

namespace {

using namespace quarndoc;
using quarndoc_testing::RecordingListener;
using ::testing::ElementsAre;

// Gives each element its box and offset directly, so the coordinates in the tests follow from the
// numbers passed to Place and not from a layout pass.
class MouseTest : public quarndoc_testing::DocFixture {
protected:
    // A box of the given border-box size at an offset in its parent's padding box.
    Element* Place(Element* parent, const std::string& id, float x, float y, float w, float h, float padding = 0) {
        Element* e = Append(parent, "div", id);
        Box box;
        // The size passed in includes padding, so both sides are taken off: 200 by 60 with padding
        // 10 leaves a content box of 180 by 40.
        box.SetContent({w - 2 * padding, h - 2 * padding});
        for (BoxEdge edge : {BoxEdge::Top, BoxEdge::Right, BoxEdge::Bottom, BoxEdge::Left})
            box.SetEdge(BoxArea::Padding, edge, padding);
        e->SetBox(box);
        // A direct child of the document gets a null offset parent, and its offset then serves as
        // its position in the pointer's coordinates. Deeper boxes are placed relative to their
        // parent.
        e->SetOffset({x, y}, parent == document ? nullptr : parent);
        return e;
    }
};

// A button with padding 10 holds a label. The pointer enters over the label, then moves to the
// button's padding: the button hears its own target-phase mouseover once, and nothing on the move.
TEST_F(MouseTest, HoverChainEventsGoToEachElement) {
    Element* button = Place(document, "button", 100, 100, 200, 60, 10);
    // Covers (100, 100) to (200, 120), as its offset counts from the button's padding box and not
    // from its content. The point (115, 115) is inside it, while (105, 150) is below it but still
    // in the button.
    Element* label = Place(button, "label", 0, 0, 100, 20);
    RecordingListener lb, ll;
    for (EventId id : {EventId::Mouseover, EventId::Mouseout}) {
        button->AddEventListener(id, &lb);
        label->AddEventListener(id, &ll);
    }
    context->ProcessMouseMove(115, 115, 0);
    EXPECT_EQ(context->GetHoverElement(), label);
    // Entering reaches the outer element first: the button gets its own event, then hears the
    // label's as it bubbles.
    EXPECT_THAT(lb.log, ElementsAre("button:target:mouseover", "button:bubble:mouseover"));
    EXPECT_THAT(ll.log, ElementsAre("label:target:mouseover"));
    // Hover is set along the whole chain, not just on the innermost element.
    EXPECT_TRUE(button->IsPseudoClassSet("hover"));

    lb.log.clear();
    ll.log.clear();
    context->ProcessMouseMove(105, 150, 0);
    EXPECT_EQ(context->GetHoverElement(), button);
    EXPECT_THAT(ll.log, ElementsAre("label:target:mouseout"));
    EXPECT_THAT(lb.log, ElementsAre("button:bubble:mouseout")) << "only the label's event, bubbling";
    EXPECT_FALSE(label->IsPseudoClassSet("hover"));

    lb.log.clear();
    context->ProcessMouseLeave();
    // The button is the hovered element by now, so it gets one target-phase event and nothing
    // bubbles up from the label.
    EXPECT_THAT(lb.log, ElementsAre("button:target:mouseout"));
    EXPECT_EQ(context->GetHoverElement(), nullptr);
}

TEST_F(MouseTest, PointerEventsNoneIsSeenThrough) {
    Element* button = Place(document, "button", 0, 0, 100, 100);
    Element* overlay = Place(button, "overlay", 0, 0, 100, 100);
    // The overlay covers the button exactly, so without this property it would be the one hit.
    overlay->SetProperty(PropertyId::PointerEvents, Property(0, Unit::KEYWORD));
    context->ProcessMouseMove(50, 50, 0);
    EXPECT_EQ(context->GetHoverElement(), button);
    Element* hidden = Place(document, "hidden", 0, 0, 100, 100);
    // This box comes later in the document and covers the same area, yet the hit must still pass
    // through to the button.
    hidden->SetProperty(PropertyId::Visibility, Property(1, Unit::KEYWORD));
    EXPECT_EQ(context->GetElementAtPoint({50, 50}), button);
    // No placed box reaches this point, so the result is the document itself and not null.
    EXPECT_EQ(context->GetElementAtPoint({500, 500}), document);
}

TEST_F(MouseTest, OverflowClipsHitsOfDescendants) {
    Element* clip = Place(document, "clip", 0, 0, 100, 100);
    clip->SetProperty(PropertyId::Overflow_X, Property(1, Unit::KEYWORD));
    // Spans (50, 50) to (250, 250), reaching well past its 100 by 100 parent.
    Place(clip, "spill", 50, 50, 200, 200);
    EXPECT_EQ(context->GetElementAtPoint({75, 75})->GetId(), "spill");
    // Inside the child's own box but outside the clipping parent on both axes, so the child is not
    // hit.
    EXPECT_EQ(context->GetElementAtPoint({150, 150}), document);
    // An absolute box is bound by its containing block chain's clips only, as it is painted.
    Element* escaping = Place(clip, "escaping", 300, 300, 20, 20);
    // The parent is not positioned at this stage, so it is not the containing block of this box
    // and its clip does not apply.
    escaping->SetProperty(PropertyId::Position, Property(int(Style::Position::Absolute), Unit::KEYWORD));
    EXPECT_EQ(context->GetElementAtPoint({310, 310}), escaping);
    // Positioning the parent makes it the containing block, so its clip now cuts off the same
    // point and the hit falls to the document.
    clip->SetProperty(PropertyId::Position, Property(int(Style::Position::Relative), Unit::KEYWORD));
    EXPECT_EQ(context->GetElementAtPoint({310, 310}), document);
}

TEST_F(MouseTest, PressFocusesTheNearestTabStopAndClicksOnRelease) {
    Element* button = Place(document, "button", 0, 0, 100, 100, 10);
    button->SetProperty(PropertyId::TabIndex, Property(1, Unit::KEYWORD));
    Element* label = Place(button, "label", 0, 0, 50, 20);
    Place(document, "elsewhere", 200, 0, 100, 100);
    RecordingListener lb;
    // Starts at -1, which is also the fallback for a lacking parameter, so reading 0 later proves
    // the event really carried the button index.
    int button_param = -1;
    lb.action = [&](Event& e) {
        if (e.GetId() == EventId::Mousedown) button_param = e.GetParameter<int>("button", -1);
    };
    for (EventId id : {EventId::Mousedown, EventId::Mouseup, EventId::Click}) button->AddEventListener(id, &lb);

    // The button calls take no coordinates; they act at the position of the latest move, so a move
    // has to come first.
    context->ProcessMouseMove(15, 15, 0);
    context->ProcessMouseButtonDown(0, 0);
    // The press lands on the label, which has no tab index, so focus goes up to its parent, while
    // the active state is set on the label.
    EXPECT_EQ(context->GetFocusElement(), button);
    EXPECT_TRUE(label->IsPseudoClassSet("active"));
    EXPECT_EQ(button_param, 0);
    context->ProcessMouseButtonUp(0, 0);
    // The click goes to the pressed element (the label) and bubbles to the button.
    EXPECT_THAT(lb.log, ElementsAre("button:bubble:mousedown", "button:bubble:mouseup", "button:bubble:click"));
    EXPECT_FALSE(label->IsPseudoClassSet("active"));

    lb.log.clear();
    context->ProcessMouseButtonDown(0, 0);
    // The release happens over the other box, so the button hears neither the mouseup nor a click,
    // just the press.
    context->ProcessMouseMove(250, 50, 0); // released elsewhere: no click
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_THAT(lb.log, ElementsAre("button:bubble:mousedown"));
    // The pointer is still over the other box, which has no tab index and no ancestor with one
    // below the document.
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_EQ(context->GetFocusElement(), document) << "no tab stop under the pointer";
}

TEST_F(MouseTest, DragSequence) {
    Element* handle = Place(document, "handle", 0, 0, 50, 50);
    handle->SetProperty(PropertyId::Drag, Property(1, Unit::KEYWORD));
    RecordingListener l;
    std::vector<float> xs;
    l.action = [&](Event& e) {
        // Only the drag events record a position; the other events are checked through the log.
        if (e.GetId() == EventId::Drag) xs.push_back(e.GetParameter<float>("mouse_x", -1));
    };
    for (EventId id :
         {EventId::Mousedown, EventId::Mouseup, EventId::Click, EventId::Dragstart, EventId::Drag, EventId::Dragend})
        handle->AddEventListener(id, &l);
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    // The first move after the press yields dragstart alone. Drag events begin with the next move,
    // which is why 20 is not among the recorded positions.
    context->ProcessMouseMove(20, 10, 0);
    context->ProcessMouseMove(300, 10, 0); // outside: the drag element keeps the mouse
    context->ProcessMouseMove(310, 10, 0);
    // Released at x 310, far outside the 50 wide handle, so it gets dragend but no mouseup and no
    // click.
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_THAT(l.log, ElementsAre("handle:target:mousedown", "handle:target:dragstart", "handle:target:drag",
                                   "handle:target:drag", "handle:target:dragend"));
    EXPECT_THAT(xs, ElementsAre(300.0f, 310.0f));
}

// Both boxes are entered by one move, and the outer one hears it first. Its listener removes the
// whole subtree, so the event meant for the inner box must not be delivered.
TEST_F(MouseTest, ListenerDestroyingHoveredElementsIsSafe) {
    Element* outer = Place(document, "outer", 0, 0, 100, 100);
    Element* inner = Place(outer, "inner", 0, 0, 50, 50);
    RecordingListener killer, inner_listener;
    killer.action = [&](Event&) {
        // The pointer is cleared after the removal, so a further call of this listener does not
        // try to remove the element again.
        if (outer) document->RemoveChild(outer);
        outer = nullptr;
    };
    outer->AddEventListener(EventId::Mouseover, &killer);
    inner->AddEventListener(EventId::Mouseover, &inner_listener);
    context->ProcessMouseMove(10, 10, 0);
    EXPECT_TRUE(inner_listener.log.empty()) << "ran on a dead element";
    // With both boxes gone, hover falls back to the document, which still lies under the pointer.
    EXPECT_EQ(context->GetHoverElement(), document);
    // Nothing is expected of these two calls but that they run to the end after the hovered
    // elements were removed.
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
}

// A notch moves three lines of the scroller's text.
TEST_F(MouseTest, WheelScrollsTheNearestScrollableAncestorWithinItsRange) {
    Element* scroller = Place(document, "scroller", 0, 0, 100, 100);
    scroller->SetProperty(PropertyId::Overflow_Y, Property(2, Unit::KEYWORD));
    // A fixed line height makes the step predictable: three lines of 12 px are 36 px for each
    // notch.
    scroller->SetProperty(PropertyId::LineHeight, Property(12.0f, Unit::PX));
    // The content is 150 high in a box of 100, so the scroll position can run from 0 to 50.
    scroller->SetScrollSize({100, 150});
    Place(scroller, "content", 0, 0, 100, 150);
    context->ProcessMouseMove(10, 10, 0);
    // The pointer is over the content, so the scroller is found by going up from there. The call
    // returns false here, where the wheel did scroll something.
    EXPECT_FALSE(context->ProcessMouseWheel({0, 1}, 0));
    EXPECT_EQ(scroller->GetScrollTop(), 36.0f);
    // Five notches ask for 180 px more, 216 in all, and stop at 50.
    context->ProcessMouseWheel({0, 5}, 0);
    EXPECT_EQ(scroller->GetScrollTop(), 50.0f) << "clamped to the range";
    // Nine notches back are 324 px, far more than the 50 available, so the position stops at 0.
    context->ProcessMouseWheel({0, -9}, 0);
    EXPECT_EQ(scroller->GetScrollTop(), 0.0f);
}

// A 100x20 box rotated by 90 degrees about its centre (50, 10) stands from (40, -40) to (60, 60).
TEST_F(MouseTest, HitTestingFindsARotatedBox) {
    Element* bar = Place(document, "bar", 0, 0, 100, 20);
    bar->SetProperty(
        PropertyId::Transform,
        Property(std::make_shared<Transform>(std::vector<TransformPrimitive>{Rotate2D{90}}), Unit::TRANSFORM));
    // This point is 40 below the centre. Turned back by 90 degrees it lies 40 along the bar's
    // length, within its half length of 50, though the unrotated box ends at y 20.
    EXPECT_EQ(context->GetElementAtPoint({50, 50}), bar);
    EXPECT_EQ(context->GetElementAtPoint({90, 10}), document) << "its unrotated place is empty";
}

TEST_F(MouseTest, CursorFollowsTheHoveredElement) {
    Element* link = Place(document, "link", 0, 0, 100, 100);
    link->SetProperty(PropertyId::Cursor, Property(String("pointer"), Unit::STRING));
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseMove(12, 10, 0);
    context->ProcessMouseMove(500, 10, 0);
    // Three moves give two cursor changes: the second move stays on the link and sets nothing, and
    // the third leaves it for the document.
    EXPECT_THAT(system.cursors, ElementsAre("pointer", ""));
}

} // namespace
