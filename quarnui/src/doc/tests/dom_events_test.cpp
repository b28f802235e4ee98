// The tree, ownership, deferred deletion during dispatch, and dispatch order.
#include "test_listeners.h"

#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

namespace {

using namespace quarndoc;
using quarndoc_testing::RecordingListener;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks who owns an element, in what order an event reaches its listeners, and what survives when
// a listener destroys elements or other listeners halfway through. AppendChild takes an ElementPtr
// and RemoveChild hands it back, so the raw pointers used here are good only while an owner, or a
// dispatch still running, keeps the element. RecordingListener logs its calls as id:phase:type and
// counts attachments and detachments. Its action hook is where a test steps into a running
// dispatch.
class DomTest : public quarndoc_testing::DocFixture {};

TEST_F(DomTest, RemoveChildReturnsOwnershipAndReparentingKeepsListeners) {
    Element* a = Append(document, "div", "a");
    Element* b = Append(document, "div", "b");
    Element* child = Append(a, "div", "child");
    RecordingListener listener;
    child->AddEventListener(EventId::Click, &listener);

    // From here until it is appended again, this owner alone keeps the element alive, and the raw
    // pointer stays usable because of it.
    ElementPtr owned = a->RemoveChild(child);
    ASSERT_EQ(owned.get(), child);
    EXPECT_EQ(a->GetNumChildren(), 0);
    EXPECT_EQ(child->GetParentNode(), nullptr);
    EXPECT_EQ(child->GetOwnerDocument(), nullptr);
    // Asking again gives null and leaves the element untouched, so a second removal cannot produce
    // a second owner.
    EXPECT_EQ(a->RemoveChild(child), nullptr) << "not a child any more";

    b->AppendChild(std::move(owned));
    EXPECT_EQ(child->GetParentNode(), b);
    EXPECT_EQ(child->GetOwnerDocument(), document);
    child->DispatchEvent(EventId::Click, {});
    EXPECT_THAT(listener.log, ElementsAre("child:target:click"));
    // Listeners belong to the element and not to its place in the tree, so moving it neither
    // detaches them nor needs them added again.
    EXPECT_EQ(listener.detached, 0);
}

TEST_F(DomTest, NonDomChildrenFollowDomChildren) {
    Element* parent = Append(document, "div");
    // The scrollbar goes in first and as a non-DOM child, yet the paragraph added later gets index
    // 0. A loop up to the plain child count therefore never meets the scrollbar, while index 1
    // still reaches it.
    parent->AppendChild(document->CreateElement("scrollbarvertical"), false);
    Element* dom = parent->AppendChild(document->CreateElement("p"));
    EXPECT_EQ(parent->GetNumChildren(), 1);
    EXPECT_EQ(parent->GetNumChildren(true), 2);
    EXPECT_EQ(parent->GetChild(0), dom);
    EXPECT_EQ(parent->GetChild(1)->GetTagName(), "scrollbarvertical");
}

// A click handler destroys its target's parent. The element memory must live until dispatch ends
// (ASan catches a use after free), and no listener may run on a dead element afterwards.
TEST_F(DomTest, ListenerDestroyingTargetsParentIsSafe) {
    Element* outer = Append(document, "div", "outer");
    Element* parent = Append(outer, "div", "parent");
    Element* button = Append(parent, "div", "button");
    RecordingListener on_button, on_parent, on_outer, second_on_button;
    on_button.action = [&](Event&) { outer->RemoveChild(parent); }; // the returned owner dies here
    button->AddEventListener(EventId::Click, &on_button);
    button->AddEventListener(EventId::Click, &second_on_button);
    parent->AddEventListener(EventId::Click, &on_parent);
    outer->AddEventListener(EventId::Click, &on_outer);

    // The button's first listener cuts the parent off and drops its owner. The second listener on
    // the button and the one on the parent must then be skipped, and only outer, which is still in
    // the tree, is called.
    button->DispatchEvent(EventId::Click, {});

    EXPECT_THAT(on_button.log, ElementsAre("button:target:click"));
    EXPECT_TRUE(second_on_button.log.empty()) << "ran on a dead element";
    EXPECT_TRUE(on_parent.log.empty()) << "ran on a dead element";
    // Removal clears the parent's link to outer, so the event can arrive here only if the route
    // was fixed before the listeners ran.
    EXPECT_THAT(on_outer.log, ElementsAre("outer:bubble:click"));
    EXPECT_EQ(outer->GetNumChildren(), 0);
    // Freed once the dispatch unwound: the listeners were detached.
    EXPECT_EQ(on_button.detached, 1);
    EXPECT_EQ(on_parent.detached, 1);
}

TEST_F(DomTest, ListenerMayDestroyItselfOrAnotherListener) {
    Element* e = Append(document, "div", "e");
    auto first = std::make_unique<RecordingListener>();
    auto second = std::make_unique<RecordingListener>();
    // Destroys the listener that is next in line on the same element. Dispatch has to notice that
    // it has gone and not call a stale pointer.
    first->action = [&](Event&) { second.reset(); };
    e->AddEventListener(EventId::Click, first.get());
    e->AddEventListener(EventId::Click, second.get());
    e->DispatchEvent(EventId::Click, {});
    EXPECT_EQ(first->log.size(), 1u);
    first.reset();
    e->DispatchEvent(EventId::Click, {}); // no listener left; nothing dangles
}

TEST_F(DomTest, DestroyedElementDetachesFromListenerAndViceVersa) {
    RecordingListener survivor;
    {
        ElementPtr e = document->CreateElement("div");
        e->AddEventListener(EventId::Click, &survivor);
        e->AddEventListener(EventId::Mousedown, &survivor);
    }
    // Attachments are counted per registration and not per listener: two event types on one
    // element give two attaches, and the element's destruction gives two detaches.
    EXPECT_EQ(survivor.attached, 2);
    EXPECT_EQ(survivor.detached, 2);

    Element* e = Append(document, "div", "e");
    {
        // The other way round: the listener dies first and has to take itself off the element, or
        // the dispatch below would call into a dead object.
        RecordingListener gone;
        e->AddEventListener(EventId::Click, &gone);
    }
    e->DispatchEvent(EventId::Click, {}); // the destroyed listener left the element
}

// One run of the dispatch test. The two stop flags act in the first of the child's two listeners,
// and expected is the full sequence of calls across child, parent and document.
struct DispatchCase {
    const char* name;
    EventId id;
    bool stop_at_child;
    bool stop_immediate_at_child;
    std::vector<std::string> expected;
};

class DispatchOrderTest : public quarndoc_testing::DocFixture, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchOrderTest, TargetThenBubble) {
    const DispatchCase& c = GetParam();
    Element* parent = Append(document, "div", "parent");
    Element* child = Append(parent, "div", "child");
    document->SetId("doc");
    // Never attached to an element. It only lends its list, so that the actions of four separate
    // listeners write into one sequence and their relative order can be compared.
    RecordingListener log;
    RecordingListener child_first, child_second;
    child_first.action = [&](Event& e) {
        log.log.push_back("child:" + e.GetType());
        // A plain stop still lets the second listener on the child run, so "child2" stays in the
        // log. The immediate stop cuts that one off as well.
        if (c.stop_at_child) e.StopPropagation();
        if (c.stop_immediate_at_child) e.StopImmediatePropagation();
    };
    child_second.action = [&](Event& e) { log.log.push_back("child2:" + e.GetType()); };
    RecordingListener parent_listener, doc_listener;
    parent_listener.action = [&](Event& e) {
        log.log.push_back(std::string("parent:") + (e.GetPhase() == EventPhase::Bubble ? "bubble" : "target"));
    };
    doc_listener.action = [&](Event&) { log.log.push_back("doc"); };
    child->AddEventListener(c.id, &child_first);
    child->AddEventListener(c.id, &child_second);
    parent->AddEventListener(c.id, &parent_listener);
    document->AddEventListener(c.id, &doc_listener);

    bool propagating = child->DispatchEvent(c.id, {});
    EXPECT_THAT(log.log, ElementsAreArray(c.expected));
    // The result is false only if a listener stopped the event. Focus and blur do not reach the
    // parent either, but nobody stopped them, so they return true.
    EXPECT_EQ(propagating, !c.stop_at_child && !c.stop_immediate_at_child);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchOrderTest,
    ::testing::Values(
        DispatchCase{"bubbles", EventId::Click, false, false, {"child:click", "child2:click", "parent:bubble", "doc"}},
        DispatchCase{"stop", EventId::Click, true, false, {"child:click", "child2:click"}},
        DispatchCase{"stop_immediate", EventId::Click, false, true, {"child:click"}},
        DispatchCase{"focus_does_not_bubble", EventId::Focus, false, false, {"child:focus", "child2:focus"}},
        DispatchCase{"blur_does_not_bubble", EventId::Blur, false, false, {"child:blur", "child2:blur"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DomTest, CaptureListenersAndUnknownTypesAreRefused) {
    Element* e = Append(document, "div");
    RecordingListener l;
    // The last argument asks for the capture phase. This call and the unknown name below are each
    // refused with a warning, so one attachment and two warnings remain at the end.
    EXPECT_FALSE(e->AddEventListener(EventId::Click, &l, true));
    EXPECT_FALSE(e->AddEventListener("no-such-event", &l));
    EXPECT_TRUE(e->AddEventListener("click", &l));
    EXPECT_EQ(l.attached, 1);
    EXPECT_EQ(Warnings(), 2);
}

TEST_F(DomTest, EventParametersReadWithDefaults) {
    Element* e = Append(document, "div", "e");
    RecordingListener l;
    // Values that the event never carries, so a listener that did not run cannot pass the checks.
    int button = -1;
    float x = -1;
    std::string value;
    l.action = [&](Event& ev) {
        button = ev.GetParameter<int>("button", -1);
        x = ev.GetParameter<float>("mouse_x", 0.0f);
        // The event is sent without this parameter, so the caller's default comes back.
        value = ev.GetParameter<std::string>("value", "none");
    };
    e->AddEventListener(EventId::Mousedown, &l);
    e->DispatchEvent(EventId::Mousedown, {{"button", 2}, {"mouse_x", 12.5f}});
    EXPECT_EQ(button, 2);
    EXPECT_EQ(x, 12.5f);
    EXPECT_EQ(value, "none");
}

class AttributeCounter : public Element {
public:
    using Element::Element;
    // Does not pass the call on to Element. The class and id checks in the test below therefore
    // also show that those attributes work without the base handler.
    void OnAttributeChange(const ElementAttributes& changed) override {
        ++calls;
        last_size = changed.size();
    }
    int calls = 0;
    size_t last_size = 0;
};

TEST_F(DomTest, EqualAttributeValuesCallNothing) {
    ElementPtr owned(new AttributeCounter("div"));
    // The document becomes the owner and returns the plain pointer. The cast holds because the
    // object was created as an AttributeCounter.
    auto* e = static_cast<AttributeCounter*>(document->AppendChild(std::move(owned)));
    e->SetAttribute("src", "icons/a.svg");
    e->SetAttribute("src", "icons/a.svg");
    EXPECT_EQ(e->calls, 1);
    e->SetAttribute("class", "x y");
    EXPECT_TRUE(e->IsClassSet("x"));
    EXPECT_TRUE(e->IsClassSet("y"));
    // Classes and the attribute are kept in step both ways: setting "x y" sets both classes, and
    // clearing x rewrites the attribute to "y".
    e->SetClass("x", false);
    EXPECT_EQ(e->GetAttribute<std::string>("class", ""), "y");
    e->SetId("the-id");
    EXPECT_EQ(e->GetId(), "the-id");
    EXPECT_EQ(document->GetElementById("the-id"), e);
    // Lookup by id follows the attribute, so the element can no longer be found once it is
    // removed.
    e->RemoveAttribute("id");
    EXPECT_EQ(document->GetElementById("the-id"), nullptr);
    e->SetAttribute("disabled", true);
    EXPECT_TRUE(e->HasAttribute("disabled"));
    EXPECT_TRUE(e->GetAttribute<bool>("disabled", false));
}

TEST_F(DomTest, RepeatedInnerMarkupDoesNothing) {
    Element* e = Append(document, "div");
    e->SetInnerRML("<p>one</p>");
    Element* first = e->GetChild(0);
    context->Update();
    // The first build is already counted at this point. After the reset, any work that shows up
    // was caused by setting the same markup again.
    context->ResetStats();
    e->SetInnerRML("<p>one</p>");
    EXPECT_EQ(e->GetChild(0), first);
    context->Update();
    EXPECT_EQ(context->GetStats(), Stats{});
    // Different markup does replace the children, so the pointer saved in first must not be used
    // from here on.
    e->SetInnerRML("<p>two</p>");
    ASSERT_EQ(e->GetNumChildren(), 1);
    auto* text = dynamic_cast<ElementText*>(e->GetChild(0)->GetChild(0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), "two");
}

} // namespace
