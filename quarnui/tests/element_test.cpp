// Elements over the real document library: mirrored properties, conditional styles, enabled
// propagation, text, event conversion, the tree and navigation targets.
#include "ui_fixture.h"

#include <quarndoc/controls.h>
#include <quarndoc/element_document.h>
#include <quarndoc/keys.h>

#include <gtest/gtest.h>

namespace {

using quarndoc::PropertyId;
using quarnui::ContextId;
using quarnui::Element;
using quarnui::event_bit;
using quarnui::EventType;
using quarnui_testing::Probe;
namespace q = quarnui;

// Each test builds a small tree of Probe elements under root, acts on it through the quarnui calls
// or by dispatching quarndoc events at the document elements, and then checks both sides: the
// properties, attributes and nodes in the document, and the events the Probe recorded. Tests start
// with ctx open, because elements are created in it. They close it before the library updates or
// dispatches events. Text and remembered focus are deferred, so those tests call process_updates()
// before checking the result.
class Elements : public quarnui_testing::OpenContextFixture {
protected:
    // The events argument is a mask of event_bit values that picks what the element receives. With
    // can_set_text false, text calls on the element have no effect. Tests hold the pointer without
    // owning it: the element dies with its parent, by removal, or with the context.
    Probe* make(Element* parent, uint32_t events = 0, bool can_set_text = false) {
        return ctx.create_element<Probe>(parent, events, can_set_text);
    }
    // Reads only what is set on the document element itself, not the computed value. It gives null
    // when the property is not set there, so a test may dereference the result only where it
    // expects the property to exist.
    const quarndoc::Property* local(Element* e, PropertyId id) { return e->get_base()->GetLocalProperty(id); }
};

TEST_F(Elements, ConstructionMirrorsBlockAndBorderBoxAndSettersReachTheDocument) {
    Probe* e = make(root);
    EXPECT_EQ(e->get_base()->GetParentNode(), ctx.get_document());
    EXPECT_EQ(*local(e, PropertyId::Display), quarndoc::Property(1, quarndoc::Unit::KEYWORD));
    EXPECT_EQ(*local(e, PropertyId::BoxSizing), quarndoc::Property(1, quarndoc::Unit::KEYWORD));
    e->set_width(50, q::Unit::Px);
    EXPECT_EQ(*local(e, PropertyId::Width), quarndoc::Property(50.0f, quarndoc::Unit::PX));
    // Clearing has to remove the property from two stores, the document element and the element's
    // own map, so both are checked.
    e->clear_property(PropertyId::Width);
    EXPECT_EQ(local(e, PropertyId::Width), nullptr);
    EXPECT_EQ(e->get_properties().count(PropertyId::Width), 0u);
    // A width in no unit is kept but the cascade passes over it.
    e->set_width(50, q::Unit(3));
    ctx.close();
    context->Update();
    EXPECT_EQ(local(e, PropertyId::Width)->unit, quarndoc::Unit::UNKNOWN);
    // The local value survives with an unknown unit, while the computed width is a keyword, which
    // shows that the 50 never became a length.
    EXPECT_EQ(e->get_base()->GetComputedValues().Get(PropertyId::Width).unit, quarndoc::Unit::KEYWORD);
    ctx.open();
    e->hide();
    EXPECT_FALSE(e->get_base()->IsVisible(false));
    e->show();
    EXPECT_TRUE(e->get_base()->IsVisible(false));
}

TEST_F(Elements, NavigationToATargetNamesItsId) {
    Probe* a = make(root);
    Probe* b = make(root);
    a->set_nav(q::NavDirection::Right, b);
    // The target is stored as a string made of a hash sign and the id of b, so a navigation target
    // needs an id the document can look up.
    EXPECT_EQ(*local(a, PropertyId::NavRight), quarndoc::Property("#" + b->get_id(), quarndoc::Unit::STRING));
    // Direction 4 is stored under the invalid id, which the library refuses.
    a->set_nav_auto(q::NavDirection(4));
    // The element's own map takes the entry although the document refuses it, so the two stores
    // can differ after a rejected property.
    EXPECT_EQ(a->get_properties().count(PropertyId::Invalid), 1u);
    EXPECT_EQ(local(a, PropertyId::Invalid), nullptr);
}

TEST_F(Elements, ConditionalStyleAppliesWhenAllItsStatesAreEnabled) {
    Probe* e = make(root);
    quarnui::Style* both = ctx.create_style();
    both->set_opacity(0.5f);
    e->add_style(both, {"hover", "disabled"});
    // A missing local property reads as 1.0, so an expected 1.0 below means that no style has
    // written an opacity yet.
    const auto opacity = [&] {
        const quarndoc::Property* p = local(e, PropertyId::Opacity);
        return p != nullptr ? p->Get<float>() : 1.0f;
    };
    e->set_style_enabled("hover", true);
    EXPECT_EQ(opacity(), 1.0f) << "hover alone";
    e->set_style_enabled("hover", true); // a second enable changes nothing
    // Now both states named by the style are on, so it is applied and writes 0.5.
    e->set_style_enabled("disabled", true);
    EXPECT_EQ(opacity(), 0.5f) << "hover and disabled";
    e->set_style_enabled("hover", false);
    EXPECT_EQ(opacity(), 0.5f) << "a style that stops applying leaves its value";
    // The element's own 0.9 replaces the leftover 0.5. Enabling hover again completes the pair of
    // states, so the style is applied once more and overwrites 0.9.
    e->set_opacity(0.9f);
    e->set_style_enabled("hover", true);
    EXPECT_EQ(opacity(), 0.5f) << "an active conditional style wins over the element's own";

    // A style added while its state is enabled waits for the next application.
    quarnui::Style* later = ctx.create_style();
    later->set_opacity(0.25f);
    e->add_style(later, "hover");
    EXPECT_EQ(opacity(), 0.5f);
    // Both styles are active here. They are applied in the order they were added, 0.5 and then
    // 0.25, so the last one decides.
    e->apply_styles();
    EXPECT_EQ(opacity(), 0.25f) << "the later style wins";
    EXPECT_TRUE(e->is_style_enabled("hover"));
    EXPECT_FALSE(e->is_style_enabled("focus"));
}

TEST_F(Elements, DisablingAParentDisablesTheTreeAndSendsEnableEvents) {
    const uint32_t enable = event_bit(EventType::Enable);
    Probe* parent = make(root, enable);
    Probe* child = make(parent, enable);
    Probe* grandchild = make(child, enable);
    Probe* quiet = make(parent, 0);
    parent->set_enabled(false);
    // The quiet element has no Enable bit, yet it gets the attribute like the others: the mask
    // filters events, not the state change.
    for (Probe* p : {parent, child, grandchild, quiet}) {
        EXPECT_TRUE(p->get_base()->HasAttribute("disabled"));
    }
    for (Probe* p : {parent, child, grandchild}) {
        ASSERT_EQ(p->events.size(), 1u);
        EXPECT_EQ(p->events[0].type, EventType::Enable);
        EXPECT_FALSE(std::get<q::EventEnable>(p->events[0].payload).active);
    }
    EXPECT_FALSE(child->is_enabled());
    // The child is already disabled through its parent. This call clears only its own flag, so its
    // effective state stays the same.
    child->set_enabled(false);
    EXPECT_EQ(child->events.size(), 1u) << "no change, no event";
    parent->set_enabled(true);
    EXPECT_FALSE(parent->get_base()->HasAttribute("disabled"));
    EXPECT_TRUE(child->get_base()->HasAttribute("disabled")) << "its own flag is still clear";
    // The grandchild's own flag is set, but propagation stops at the child, which is still
    // disabled, so the grandchild stays disabled and hears nothing new.
    EXPECT_TRUE(grandchild->get_base()->HasAttribute("disabled"));
    EXPECT_EQ(grandchild->events.size(), 1u);
    parent->set_enabled(true);
    EXPECT_EQ(parent->events.size(), 2u) << "the same value sends nothing";
}

TEST_F(Elements, TextIsEncodedAndAppliedOnTheNextFrame) {
    // Markup characters become entities and a newline becomes a line break tag. Apostrophes and
    // carriage returns pass through unchanged.
    const std::pair<const char*, const char*> table[] = {
        {"<&\">\n", "&lt;&amp;&quot;&gt;<br/>"},
        {"it's\r", "it's\r"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(quarnui::encode_text(in), out);

    Probe* label = make(root, 0, true);
    // After encoding, this parses into three nodes: the text before the newline, a br element, and
    // the text x.
    label->set_text("<&\">\nx");
    EXPECT_EQ(label->get_base()->GetNumChildren(), 0) << "nothing before the frame";
    ctx.process_updates();
    // This has to stop the test on failure, because the next lines index the children and cast the
    // first one without a check.
    ASSERT_EQ(label->get_base()->GetNumChildren(), 3);
    EXPECT_EQ(static_cast<quarndoc::ElementText*>(label->get_base()->GetChild(0))->GetText(), "<&\">");
    EXPECT_EQ(label->get_base()->GetChild(1)->GetTagName(), "br");

    // Without can_set_text, both the encoding setter and the raw markup setter are ignored, so no
    // node appears after the frame.
    Probe* fixed = make(root, 0, false);
    fixed->set_text("ignored");
    fixed->set_text_unsafe("<b>ignored</b>");
    ctx.process_updates();
    EXPECT_EQ(fixed->get_base()->GetNumChildren(), 0);
}

TEST_F(Elements, TextReplacesChildrenOnlyAfterTheirResourcesAreDestroyed) {
    Probe* label = make(root, 0, true);
    Probe* child = make(label);
    // The ids are taken while the elements are alive. The Probe pointers dangle once the text
    // replaces the children, so later checks go through the ids only.
    const q::ResourceId child_id = child->get_resource_id();
    Probe* grandchild = make(child);
    const q::ResourceId grandchild_id = grandchild->get_resource_id();
    EXPECT_EQ(label->get_children(), std::vector<Element*>{child});
    label->set_text("new");
    ctx.process_updates();
    EXPECT_TRUE(label->get_children().empty());
    // The one node left is the new text; the child's document element has been replaced.
    EXPECT_EQ(label->get_base()->GetNumChildren(), 1);
    // Both resources are gone, so nothing can reach their freed document elements.
    EXPECT_NE(context_error_of([&] { (void)child_id->get_resource_id(); }).find("Failed to get a UI resource"),
              std::string::npos);
    ctx.open();
    EXPECT_NE(context_error_of([&] { (void)grandchild_id->get_resource_id(); }).find("Failed to get a UI resource"),
              std::string::npos);
}

TEST_F(Elements, ClicksBubbleToTheParentWhileHoverAndFocusDoNot) {
    const uint32_t mask = event_bit(EventType::Click) | event_bit(EventType::Hover) | event_bit(EventType::Focus) |
                          event_bit(EventType::MouseButton);
    Probe* parent = make(root, mask);
    Probe* child = make(parent, mask);
    ctx.close(); // the library dispatches with no context open; the element opens its own
    quarndoc::Element* target = child->get_base();
    target->DispatchEvent(quarndoc::EventId::Click, {{"mouse_x", 3.0f}, {"mouse_y", 4.0f}});
    target->DispatchEvent(quarndoc::EventId::Mouseover, {});
    target->DispatchEvent(quarndoc::EventId::Mousedown, {{"button", 1}});
    // Button 3 matches no known button and delivers nothing, and neither does the release below,
    // which carries no button at all. That leaves one MouseButton event from three dispatches.
    target->DispatchEvent(quarndoc::EventId::Mousedown, {{"button", 3}});
    target->DispatchEvent(quarndoc::EventId::Mouseup, {});
    EXPECT_EQ(child->types(), (std::vector{EventType::Click, EventType::Hover, EventType::MouseButton}));
    // The parent asked for Hover too, so its absence here shows that hover stays with the target,
    // while the click and the press bubble up.
    EXPECT_EQ(parent->types(), (std::vector{EventType::Click, EventType::MouseButton}));
    const auto& click = std::get<q::EventClick>(parent->events[0].payload);
    EXPECT_EQ(click.x, 3.0f);
    EXPECT_EQ(click.y, 4.0f);
    // Index 2 follows Click and Hover. It comes from the press with button 1, which maps to Right.
    const auto& press = std::get<q::EventMouseButton>(child->events[2].payload);
    EXPECT_EQ(press.button, q::MouseButton::Right);
    EXPECT_TRUE(press.pressed);
    EXPECT_EQ(quarnui::try_close_current_context(), quarnui::kNoContext) << "the context is closed again";
}

TEST_F(Elements, EventConversionReopensTheCallersContext) {
    Probe* e = make(root, event_bit(EventType::Click));
    ctx.close();
    ContextId other = quarnui::create_context();
    // Another context is open while an element of ctx gets an event. The conversion has to switch
    // to the element's context to deliver it, then put the caller's context back.
    other.open();
    e->get_base()->DispatchEvent(quarndoc::EventId::Click, {});
    EXPECT_EQ(e->events.size(), 1u);
    EXPECT_EQ(quarnui::get_current_context(), other);
    other.close();
}

TEST_F(Elements, KeysBecomeNavigateAndMenuActions) {
    const uint32_t mask = event_bit(EventType::Navigate) | event_bit(EventType::MenuAction);
    Probe* e = make(root, mask);
    ctx.close();
    const auto key = [&](int k) { e->get_base()->DispatchEvent(quarndoc::EventId::Keydown, {{"key_identifier", k}}); };
    key(quarndoc::KI_DOWN);
    key(quarndoc::KI_RETURN);
    key(quarndoc::KI_A);
    // Down becomes a Navigate event, Return becomes a MenuAction, and the A key maps to neither,
    // so three keys leave two events. The assert protects the indexing below.
    ASSERT_EQ(e->types(), (std::vector{EventType::Navigate, EventType::MenuAction}));
    EXPECT_EQ(std::get<q::EventNavigate>(e->events[0].payload).direction, q::NavDirection::Down);
    EXPECT_EQ(std::get<q::EventMenuAction>(e->events[1].payload).action, q::MenuAction::Accept);
    // From here the Probe reports navigation as handled, which suppresses the events for both
    // kinds of key, so the count stays at 2.
    e->consume_navigation = true;
    key(quarndoc::KI_DOWN);
    key(quarndoc::KI_ESCAPE);
    EXPECT_EQ(e->events.size(), 2u) << "a consumed key delivers neither Navigate nor MenuAction";
}

TEST_F(Elements, CallbacksAreQueuedBeforeTheElementReacts) {
    Probe* e = make(root, event_bit(EventType::Click));
    e->register_callback(ctx, 0x80001000, 7);
    e->register_callback(ctx, 0x80002000, 8);
    ctx.close();
    e->get_base()->DispatchEvent(quarndoc::EventId::Click, {});
    // One click queues an entry for each registration, carrying the element's id and the event
    // type. The element still receives its own Click event as well.
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0].first, e->get_resource_id());
    EXPECT_EQ(callbacks[0].second, EventType::Click);
    EXPECT_EQ(e->events.size(), 1u);
}

TEST_F(Elements, FocusIsRememberedByTheRootAtTheNextFrame) {
    Probe* e = make(root, event_bit(EventType::Focus));
    e->enable_focus();
    ctx.close();
    context->Update();
    e->focus();
    ASSERT_EQ(e->types(), std::vector{EventType::Focus});
    ctx.open();
    // The Focus event arrives at once, but the remembered element changes only in
    // process_updates(), so it is still null here.
    EXPECT_EQ(ctx.get_remembered_focus(), nullptr);
    ctx.process_updates();
    EXPECT_EQ(ctx.get_remembered_focus(), e);
    // Removing with true destroys the element, and the remembered focus must be dropped with it or
    // it would point at a dead element.
    root->remove_child(e->get_resource_id(), true);
    EXPECT_EQ(ctx.get_remembered_focus(), nullptr) << "a destroyed element is forgotten";
}

TEST_F(Elements, TreeOperations) {
    Probe* a = make(root);
    Probe* b = make(root);
    Probe* c = make(a);
    // Removing an element that is not a child returns false and leaves the list as it was, with c
    // still under a.
    EXPECT_FALSE(a->remove_child(b->get_resource_id(), true)) << "not a child";
    EXPECT_EQ(a->get_children().size(), 1u);
    // Moving must update the child lists of both parents and the document tree together, and the
    // checks below cover each of them.
    c->set_parent(b);
    EXPECT_EQ(c->get_parent(), b);
    EXPECT_EQ(c->get_base()->GetParentNode(), b->get_base());
    EXPECT_TRUE(a->get_children().empty());
    EXPECT_EQ(b->get_children(), std::vector<Element*>{c});
    const q::ResourceId c_id = c->get_resource_id();
    // Clearing destroys the children rather than detaching them: the node is gone and the saved id
    // no longer resolves.
    b->clear_children();
    EXPECT_EQ(b->get_base()->GetNumChildren(), 0);
    EXPECT_NE(context_error_of([&] { (void)c_id->get_resource_id(); }).find("Failed to get a UI resource"),
              std::string::npos);
    ctx.open();
    // An element without a parent owns its document element until it is destroyed.
    Probe* loose = ctx.create_element<Probe>(nullptr, 0u);
    EXPECT_EQ(loose->get_base()->GetParentNode(), nullptr);
    // Destroying a parent destroys its children's resources and document elements.
    Probe* d = make(a);
    const q::ResourceId d_id = d->get_resource_id();
    root->remove_child(a->get_resource_id(), true);
    EXPECT_NE(context_error_of([&] { (void)d_id->get_resource_id(); }).find("Failed to get a UI resource"),
              std::string::npos);
    // The loose element was never attached, c went with clear_children(), and a took d with it.
    EXPECT_EQ(ctx.get_document()->GetNumChildren(), 1) << "only b is left";
}

TEST_F(Elements, ValuesAttributesAndChildLookup) {
    Probe* e = make(root);
    // A value that was never set reads as 0.
    EXPECT_EQ(e->get_input_value_u32(), 0u);
    e->value = 2.9f;
    // Conversion to an unsigned integer drops the fraction, so 2.9 gives 2 and is not rounded to
    // 3.
    EXPECT_EQ(e->get_input_value_u32(), 2u);
    // This stores a double, unlike the float above. Reading it as a float narrows it to 2.9f.
    e->value = 2.9;
    EXPECT_EQ(e->get_input_value_float(), 2.9f);
    e->value = uint32_t{7};
    EXPECT_EQ(e->get_input_value_float(), 7.0f);
    e->set_input_text("abc");
    EXPECT_EQ(e->get_input_text(), "abc");
    e->set_src("icons/X.svg");
    EXPECT_EQ(e->get_base()->GetAttribute<std::string>("src", ""), "icons/X.svg");

    Probe* first = make(e);
    make(e);
    first->get_base()->SetAttribute("mark", 1);
    // Both children are div elements and the first match is returned. The result is a wrapper by
    // value around the same document element, not the Probe itself.
    Element found = e->select_child_by_tag("div");
    EXPECT_EQ(found.get_base(), first->get_base());
    EXPECT_TRUE(found.is_wrapper());
    // A tag with no matching child throws instead of returning an empty wrapper.
    EXPECT_THROW(e->select_child_by_tag("option"), std::runtime_error);
}

TEST_F(Elements, FocusabilityAndNavigationLists) {
    Probe* list = make(root);
    list->set_as_navigation_container(q::NavigationType::VerticalList);
    Probe* a = make(list);
    Probe* hidden = make(list);
    Probe* plain = make(list);
    Probe* b = make(plain); // a descendant of a plain child joins the outer list
    Probe* empty = make(list);
    empty->set_as_navigation_container(q::NavigationType::HorizontalList);
    for (Probe* p : {a, hidden, b}) p->enable_focus();
    hidden->hide();
    // The result is 1 for an element that can take focus now, 2 for one with focus enabled that is
    // hidden or disabled, and 0 where focus was never enabled.
    EXPECT_EQ(a->get_focusability(), 1);
    EXPECT_EQ(hidden->get_focusability(), 2);
    EXPECT_EQ(plain->get_focusability(), 0);
    a->set_enabled(false);
    EXPECT_EQ(a->get_focusability(), 2);
    a->set_enabled(true);
    // The element is itself a container, but the call returns the container around it.
    EXPECT_EQ(empty->get_nav_container(), list);
    // Cleared first, so that the comparison sees only what this build collects.
    list->get_navigation_children().clear();
    list->build_navigation_list(list, nullptr);
    // The hidden element is skipped, and plain is not listed itself, though its descendant b is.
    EXPECT_EQ(list->get_navigation_children(), (std::vector<Element*>{a, b})) << "the empty container is dropped";
}

TEST_F(Elements, LooseElementsLeaveTheListWhenMovedOrDestroyed) {
    // The root id names the document's wrapper in the table: its children are loose.
    Element* shim = root->get_resource_id().as_element();
    ASSERT_TRUE(shim->is_wrapper());
    // Three loose children cover the three ways out: moved to another parent, destroyed
    // explicitly, and left for the context teardown.
    Probe* moved = make(shim);
    Probe* destroyed = make(shim);
    Probe* kept = make(shim);
    const q::ResourceId kept_id = kept->get_resource_id();
    moved->set_parent(root);
    EXPECT_TRUE(shim->remove_child(destroyed->get_resource_id(), true));
    ctx.close();
    // Each is destroyed exactly once: the moved one with the root's children, the kept one as loose.
    quarnui::destroy_all_contexts();
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
    (void)kept_id;
}

TEST_F(Elements, DragChangeAndFocusConversions) {
    const uint32_t mask = event_bit(EventType::Drag) | event_bit(EventType::Text) | event_bit(EventType::Focus);
    Probe* parent = make(root, mask);
    Probe* child = make(parent, mask);
    Probe* quiet = make(root, event_bit(EventType::Drag));
    ctx.close();
    quarndoc::Element* target = child->get_base();
    target->DispatchEvent(quarndoc::EventId::Dragstart, {{"mouse_x", 1.0f}, {"mouse_y", 2.0f}});
    target->DispatchEvent(quarndoc::EventId::Drag, {{"mouse_x", 5.0f}, {"mouse_y", 6.0f}});
    target->DispatchEvent(quarndoc::EventId::Dragend, {});
    // The attribute is set along with the event parameter, so the element and the event agree on
    // the text.
    target->SetAttribute("value", "typed");
    target->DispatchEvent(quarndoc::EventId::Change, {{"value", "typed"}});
    target->DispatchEvent(quarndoc::EventId::Focus, {});
    EXPECT_EQ(child->types(),
              (std::vector{EventType::Drag, EventType::Drag, EventType::Drag, EventType::Text, EventType::Focus}));
    // Start, End, Text and Focus stay with the child, although the parent asked for the same
    // events.
    EXPECT_EQ(parent->types(), std::vector{EventType::Drag}) << "only the move bubbles to the parent";
    EXPECT_EQ(std::get<q::EventDrag>(child->events[0].payload).phase, q::DragPhase::Start);
    EXPECT_EQ(std::get<q::EventDrag>(parent->events[0].payload).phase, q::DragPhase::Move);
    EXPECT_EQ(std::get<q::EventDrag>(parent->events[0].payload).x, 5.0f);
    // The child's first three events are the drag phases in dispatch order, so index 2 is End and
    // index 3 is the text.
    EXPECT_EQ(std::get<q::EventDrag>(child->events[2].payload).phase, q::DragPhase::End);
    EXPECT_EQ(std::get<q::EventText>(child->events[3].payload).text, "typed");
    // Change without the Text bit delivers nothing.
    quiet->get_base()->SetAttribute("value", "x");
    quiet->get_base()->DispatchEvent(quarndoc::EventId::Change, {});
    EXPECT_TRUE(quiet->events.empty());
}

TEST_F(Elements, TextForADestroyedElementIsSkipped) {
    Probe* label = make(root, 0, true);
    label->set_text("late");
    // The text update is still queued when its element is destroyed. The next frame has to skip it
    // rather than touch the freed document element.
    root->remove_child(label->get_resource_id(), true);
    ctx.process_updates();
    EXPECT_EQ(ctx.get_document()->GetNumChildren(), 0);
}

TEST_F(Elements, SelectValueReachesOnlyASelect) {
    Element* select = ctx.create_element<Element>(root, 0u, std::string("select"), false);
    Element* div = ctx.create_element<Element>(root, 0u, std::string("div"), false);
    select->set_select_value("2");
    // The same call on a div is ignored and must not leave a stray value attribute.
    div->set_select_value("2");
    EXPECT_EQ(select->get_base()->GetAttribute<std::string>("value", ""), "2");
    EXPECT_FALSE(div->get_base()->HasAttribute("value"));
    // The tag name decides the library class: "select" has to create the form control, not a plain
    // element.
    EXPECT_NE(dynamic_cast<quarndoc::ElementFormControlSelect*>(select->get_base()), nullptr);
}

TEST_F(Elements, RealPointerInputHoversAndClicks) {
    const uint32_t mask = event_bit(EventType::Click) | event_bit(EventType::Hover) | event_bit(EventType::MouseButton);
    Probe* parent = make(root, mask);
    // With border-box sizing, the 200 by 100 box includes the padding of 20. With the parent at
    // the origin, the child covers x from 20 to 180 and y from 20 to 60, so (5, 5) hits the
    // padding and (50, 30) hits the child.
    parent->set_width(200, q::Unit::Px);
    parent->set_height(100, q::Unit::Px);
    parent->set_padding(20, q::Unit::Px);
    Probe* child = make(parent, mask);
    child->set_height(40, q::Unit::Px);
    ctx.close();
    // Layout has to run before the pointer moves, because hit testing needs the boxes it computes.
    context->Update();
    context->ProcessMouseMove(5, 5, 0); // the parent's padding
    EXPECT_EQ(parent->types(), std::vector{EventType::Hover});
    context->ProcessMouseMove(50, 30, 0); // onto the child: its mouseover only bubbles to the parent
    EXPECT_EQ(child->types(), std::vector{EventType::Hover});
    EXPECT_EQ(parent->types(), std::vector{EventType::Hover});
    // A press and a release over the same element give two MouseButton events followed by a Click,
    // and all three reach the parent too.
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(child->types(),
              (std::vector{EventType::Hover, EventType::MouseButton, EventType::MouseButton, EventType::Click}));
    EXPECT_EQ(parent->types(),
              (std::vector{EventType::Hover, EventType::MouseButton, EventType::MouseButton, EventType::Click}));
    const auto& click = std::get<q::EventClick>(child->events[3].payload);
    // The button calls carry no coordinates, so the click reports the position of the last mouse
    // move.
    EXPECT_EQ(click.x, 50.0f);
    EXPECT_EQ(click.y, 30.0f);
}

} // namespace
