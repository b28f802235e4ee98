// The context's keyboard and mouse input: key and text events to the focused element, hit
// testing, hover chains, clicks and their focus, the wheel and scrollbars.
#include "context_internal.h"
#include "layout_internal.h"
#include "render.h"

#include <quarndoc/controls.h>
#include <quarndoc/core.h>

#include <algorithm>

namespace quarndoc {

namespace {

constexpr float kWheelLines = 3.0f;

// The flags are stored as the ints 0 and 1, and the text input reads them back as ints.
void AddModifiers(Dictionary& params, int modifiers) {
    params.Set("ctrl_key", (modifiers & KM_CTRL) ? 1 : 0);
    params.Set("shift_key", (modifiers & KM_SHIFT) ? 1 : 0);
    params.Set("alt_key", (modifiers & KM_ALT) ? 1 : 0);
    params.Set("meta_key", (modifiers & KM_META) ? 1 : 0);
}

Dictionary KeyParameters(KeyIdentifier key, int modifiers) {
    Dictionary params{{"key_identifier", int(key)}};
    AddModifiers(params, modifiers);
    return params;
}

// The far edges are excluded: a box at x 10 with width 20 holds 10 up to but not including 30, so
// two boxes that touch never both claim the shared edge.
bool Contains(Element* e, Vector2f p, BoxArea area) {
    Vector2f origin = e->GetAbsoluteOffset(area);
    Vector2f size = e->GetBox().GetSize(area);
    return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + size.x && p.y < origin.y + size.y;
}

// Whether the point lies inside the clips that bound a box, and inside those that bound the
// absolute boxes of its nearest positioned ancestor; clips outside an absolute box's containing
// block chain do not bound it, and a fixed box is bound by none, as in painting.
struct HitClips {
    bool inside = true;
    bool inside_positioned = true;
};

// Reverse paint order: later siblings first, children before their parent. A transformed box
// is tested in its own untransformed space.
Element* HitTest(Element* e, Vector2f p, HitClips clips = {}) {
    const ComputedValues& v = e->GetComputedValues();
    if (v.display() == Style::Display::None) return nullptr;
    if (HasTransform(e)) {
        Matrix4f inverse;
        // A transform that cannot be inverted, such as a scale to zero, makes the element and its
        // whole subtree unhittable.
        if (!InvertAffine(LocalTransform(e), inverse)) return nullptr;
        // This comes before the clip tests, because those and the children below compare against
        // untransformed boxes.
        p = TransformPoint(inverse, p);
    }
    const bool clips_children =
        v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible;
    // The element's own overflow restricts only its children, so it goes into inner, while the
    // element itself is tested against the clips passed in.
    HitClips inner = clips;
    inner.inside = clips.inside && (!clips_children || Contains(e, p, BoxArea::Padding));
    // Only a positioned element or the document hands its clip on to absolute descendants. Under a
    // static parent that clips, inside can be false while inside_positioned stays true, so an
    // absolute child is still hit outside that parent.
    if (v.position() != Style::Position::Static || e == e->GetOwnerDocument()) inner.inside_positioned = inner.inside;
    for (int i = e->GetNumChildren(true) - 1; i >= 0; --i) {
        Element* c = e->GetChild(i);
        const Style::Position position = c->GetComputedValues().position();
        HitClips child = inner;
        if (position == Style::Position::Absolute) child = {inner.inside_positioned, inner.inside_positioned};
        if (position == Style::Position::Fixed) child = {};
        if (Element* hit = HitTest(c, p, child)) return hit;
    }
    // Text nodes are never returned, so a point on text falls through to the element that holds
    // it.
    if (!clips.inside || e->GetTagName() == "#text") return nullptr;
    // This is tested after the children, so a visible child of a hidden element, or a child that
    // accepts the pointer under one that does not, can still be hit.
    if (v.visibility() != Style::Visibility::Visible || v.pointer_events() == Style::PointerEvents::None)
        return nullptr;
    return Contains(e, p, BoxArea::Border) ? e : nullptr;
}

} // namespace

bool Context::ProcessKeyDown(KeyIdentifier key, int modifiers) {
    DispatchScope scope;
    Element* target = KeyTarget();
    if (!target) return true;
    bool propagating = target->DispatchEvent(EventId::Keydown, KeyParameters(key, modifiers));
    // The default actions below run only if no listener stopped the event and the target is still
    // alive. The text input stops the left and right arrows, for example, so those move its caret
    // and not the focus.
    if (!propagating || target->IsDead()) return propagating;
    if (key == KI_RETURN || key == KI_NUMPADENTER) {
        // Enter acts as a click on the focused element, which is also how a focused option in an
        // open select list gets chosen.
        target->DispatchEvent(EventId::Click, {});
    } else if (key == KI_TAB) {
        TabWalk((modifiers & KM_SHIFT) != 0);
    } else {
        NavigateTo(target, key);
    }
    return propagating;
}

bool Context::ProcessKeyUp(KeyIdentifier key, int modifiers) {
    DispatchScope scope;
    Element* target = KeyTarget();
    if (!target) return true;
    return target->DispatchEvent(EventId::Keyup, KeyParameters(key, modifiers));
}

bool Context::ProcessTextInput(const String& utf8) {
    DispatchScope scope;
    Element* target = KeyTarget();
    if (!target || utf8.empty()) return true;
    return target->DispatchEvent(EventId::Textinput, Dictionary{{"text", utf8}});
}

Element* Context::GetElementAtPoint(Vector2f point) {
    // An open select list is above everything, and not clipped.
    if (open_select_ && open_select_->box_ && open_select_->GetOwnerDocument()->IsShown())
        if (Element* hit = HitTest(open_select_->box_, point)) return hit;
    // Back to front, since Render draws the documents in list order and the last one ends up on
    // top.
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        ElementDocument* doc = it->get();
        if (!doc->IsShown() || !doc->IsVisible(false)) continue;
        if (Element* hit = HitTest(doc, point)) return hit;
    }
    return nullptr;
}

Dictionary Context::MouseParameters(int modifiers, int button) const {
    Dictionary params{{"mouse_x", float(mouse_position_.x)}, {"mouse_y", float(mouse_position_.y)}};
    // A negative button leaves the parameter out, for events that no single button caused.
    if (button >= 0) params.Set("button", button);
    AddModifiers(params, modifiers);
    return params;
}

// Works from the stored pointer position, so it also serves when boxes moved or a document was
// hidden under a still pointer. Callers hold a DispatchScope, because the raw pointers in both
// local chains must outlive the listeners run here.
void Context::UpdateHoverChain(int modifiers) {
    Element* hit = mouse_inside_ ? GetElementAtPoint({float(mouse_position_.x), float(mouse_position_.y)}) : nullptr;
    std::vector<Element*> chain;
    for (Element* e = hit; e; e = e->GetParentNode()) chain.push_back(e);
    std::vector<Element*> old;
    old.swap(hover_chain_);
    // The loops below run over the local copies: a listener that detaches an element makes
    // OnElementDetach prune hover_chain_, which would break an iteration over it.
    hover_chain_ = chain;
    hover_ = hit;
    Dictionary params = MouseParameters(modifiers);
    // Leaving: deepest first. Entering: outermost first. Each gets its own event.
    for (Element* e : old) {
        // Elements in both chains get nothing. Moving between two buttons of one panel sends
        // Mouseout to the first and Mouseover to the second, while the panel stays hovered.
        if (std::find(chain.begin(), chain.end(), e) != chain.end() || e->IsDead()) continue;
        e->SetPseudoClass(PseudoClass::Hover, false);
        e->DispatchEvent(EventId::Mouseout, params);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Element* e = *it;
        if (std::find(old.begin(), old.end(), e) != old.end() || e->IsDead()) continue;
        e->SetPseudoClass(PseudoClass::Hover, true);
        e->DispatchEvent(EventId::Mouseover, params);
    }
    String cursor = hit && !hit->IsDead() ? hit->GetComputedValues().cursor() : String();
    // The system is told only when the cursor name changes, not on each move. The name is empty
    // when nothing is hit or the hit element died in a listener.
    if (cursor != last_cursor_) {
        last_cursor_ = cursor;
        if (Lib().system) Lib().system->SetMouseCursor(cursor);
    }
}

bool Context::ProcessMouseMove(int x, int y, int modifiers) {
    DispatchScope scope;
    mouse_position_ = {x, y};
    mouse_inside_ = true;
    UpdateHoverChain(modifiers);
    Dictionary params = MouseParameters(modifiers);
    if ((buttons_down_ & 1) && scrollbar_drag_.scroller) {
        // A sliderbar drag scrolls in proportion: N px move the content N x content / track.
        ScrollbarDrag& d = scrollbar_drag_;
        // Measured from the press rather than from the last move, so rounding and clamping do not
        // add up during the drag. With a ratio of 5, moving 10 px from the press scrolls 50 px
        // from the starting offset.
        const float moved = float(d.vertical ? y : x) - d.start_mouse;
        const float scroll = d.start_scroll + moved * d.ratio;
        if (d.vertical)
            d.scroller->SetScrollTop(scroll);
        else
            d.scroller->SetScrollLeft(scroll);
    }
    if ((buttons_down_ & 1) && drag_element_ && !drag_element_->IsDead()) {
        // The press only picks the candidate; the drag begins with the first move after it. That
        // move sends Dragstart, and later ones send Drag.
        if (!dragging_) {
            dragging_ = true;
            drag_element_->DispatchEvent(EventId::Dragstart, params);
        } else {
            drag_element_->DispatchEvent(EventId::Drag, params);
        }
    }
    // Read again here, since the listeners run above may have detached or destroyed the hovered
    // element.
    if (!hover_ || hover_->IsDead()) return true;
    return hover_->DispatchEvent(EventId::Mousemove, params);
}

bool Context::ProcessMouseButtonDown(int button, int modifiers) {
    DispatchScope scope;
    // Only buttons 0 to 2 are handled; each has its own bit in buttons_down_.
    if (button < 0 || button > 2) return true;
    buttons_down_ |= 1 << button;
    Element* target = hover_;
    // A press outside an open select closes its list without a change.
    if (open_select_ && !(target && IsWithin(target, open_select_))) open_select_->Close();
    if (!target) return true;
    if (button == 0) {
        mousedown_element_ = target;
        for (Element* e : active_chain_)
            if (!e->IsDead()) e->SetPseudoClass(PseudoClass::Active, false);
        // A copy of the chain at the press: the pointer may move away before the release, which
        // must clear the state on these same elements.
        active_chain_ = hover_chain_;
        for (Element* e : active_chain_) e->SetPseudoClass(PseudoClass::Active, true);
        // Focus the nearest tab stop, so a click on a label focuses its button; else the document.
        Element* stop = target;
        while (stop && !IsTabStop(stop)) stop = stop->GetParentNode();
        if (stop)
            stop->Focus();
        else if (target->GetOwnerDocument())
            SetFocus(target->GetOwnerDocument());
        drag_element_ = nullptr;
        dragging_ = false;
        // Runs after the focus change and before Mousedown goes out, so a listener on Mousedown
        // cannot keep the scrollbar from reacting.
        PressScrollbar(target);
        for (Element* e = target; e; e = e->GetParentNode()) {
            if (e->GetComputedValues().drag() != Style::Drag::None) {
                drag_element_ = e;
                break;
            }
        }
    }
    // The focus listeners run above may have destroyed the target.
    if (target->IsDead()) return true;
    return target->DispatchEvent(EventId::Mousedown, MouseParameters(modifiers, button));
}

bool Context::ProcessMouseButtonUp(int button, int modifiers) {
    DispatchScope scope;
    if (button < 0 || button > 2) return true;
    buttons_down_ &= ~(1 << button);
    bool propagating = true;
    Element* target = hover_;
    // Mouseup goes to the element now under the pointer, before any Dragend or Click.
    if (target) propagating = target->DispatchEvent(EventId::Mouseup, MouseParameters(modifiers, button));
    if (button != 0) return propagating;
    // A release that ends a drag sends Dragend in place of a click. Otherwise the pressed element
    // gets the click if the pointer is still over it or one of its descendants: pressing a button
    // and releasing on its icon clicks the button, but pressing the icon and releasing beside it
    // on the button clicks nothing.
    if (dragging_ && drag_element_ && !drag_element_->IsDead()) {
        drag_element_->DispatchEvent(EventId::Dragend, MouseParameters(modifiers));
    } else if (mousedown_element_ && !mousedown_element_->IsDead() &&
               std::find(hover_chain_.begin(), hover_chain_.end(), mousedown_element_) != hover_chain_.end()) {
        mousedown_element_->DispatchEvent(EventId::Click, MouseParameters(modifiers, button));
    }
    for (Element* e : active_chain_)
        if (!e->IsDead()) e->SetPseudoClass(PseudoClass::Active, false);
    active_chain_.clear();
    scrollbar_drag_ = {};
    mousedown_element_ = nullptr;
    drag_element_ = nullptr;
    dragging_ = false;
    return propagating;
}

// The nearest ancestor whose content overflows on an axis the wheel turned takes the whole event,
// even when it is already scrolled to its end. False tells the caller that the wheel was used.
bool Context::ProcessMouseWheel(Vector2f delta, int) {
    DispatchScope scope;
    for (Element* e = hover_; e; e = e->GetParentNode()) {
        const ComputedValues& v = e->GetComputedValues();
        // A notch moves three lines of the scrolled box's own text, as desktop programs scroll.
        const float line = layout::LineHeight(v);
        // With 20 px lines a delta of 1 scrolls 60 px; without a usable line height the step is 40
        // px times the dp ratio.
        const float step = line > 0 ? kWheelLines * line : 40.0f * dp_ratio_;
        auto scrolls = [](Style::Overflow o) { return o == Style::Overflow::Auto || o == Style::Overflow::Scroll; };
        bool can_y = scrolls(v.overflow_y()) && e->GetScrollSize().y > e->GetClientHeight();
        bool can_x = scrolls(v.overflow_x()) && e->GetScrollSize().x > e->GetClientWidth();
        if ((delta.y != 0 && can_y) || (delta.x != 0 && can_x)) {
            if (can_y) e->SetScrollTop(e->GetScrollTop() + delta.y * step);
            if (can_x) e->SetScrollLeft(e->GetScrollLeft() + delta.x * step);
            return false;
        }
    }
    return true;
}

// Expects the part, its bar and the scroller to be direct parent and child in that order; anything
// else is ignored. Arrows and track scroll at once, while the thumb only records a drag for
// ProcessMouseMove.
void Context::PressScrollbar(Element* target) {
    scrollbar_drag_ = {};
    const String& tag = target->GetTagName();
    if (tag != "sliderbar" && tag != "slidertrack" && tag != "sliderarrowdec" && tag != "sliderarrowinc") return;
    Element* bar = target->GetParentNode();
    if (!bar) return;
    const bool vertical = bar->GetTagName() == "scrollbarvertical";
    if (!vertical && bar->GetTagName() != "scrollbarhorizontal") return;
    Element* scroller = bar->GetParentNode();
    if (!scroller) return;
    const float scroll = vertical ? scroller->GetScrollTop() : scroller->GetScrollLeft();
    const float client = vertical ? scroller->GetClientHeight() : scroller->GetClientWidth();
    auto scroll_to = [&](float value) {
        if (vertical)
            scroller->SetScrollTop(value);
        else
            scroller->SetScrollLeft(value);
    };
    if (tag == "sliderbar") {
        Element* track = nullptr;
        for (int i = 0; i < bar->GetNumChildren(true); ++i)
            if (bar->GetChild(i)->GetTagName() == "slidertrack") track = bar->GetChild(i);
        const Vector2f track_size = track ? track->GetBox().GetSize(BoxArea::Border) : Vector2f{};
        const float track_length = vertical ? track_size.y : track_size.x;
        const float content = vertical ? scroller->GetScrollSize().y : scroller->GetScrollSize().x;
        // Without a track length there is no ratio to divide by, so no drag starts.
        if (track_length <= 0) return;
        // Stores the pointer and scroll offset at the press, with the content px per track px:
        // 1000 px of content on a 200 px track gives 5.
        scrollbar_drag_ = {scroller, vertical, float(vertical ? mouse_position_.y : mouse_position_.x), scroll,
                           content / track_length};
    } else if (tag == "slidertrack") {
        // A page towards the pointer.
        Element* thumb = nullptr;
        for (int i = 0; i < bar->GetNumChildren(true); ++i)
            if (bar->GetChild(i)->GetTagName() == "sliderbar") thumb = bar->GetChild(i);
        const float thumb_start = thumb ? (vertical ? thumb->GetAbsoluteTop() : thumb->GetAbsoluteLeft()) : 0.0f;
        const float pointer = float(vertical ? mouse_position_.y : mouse_position_.x);
        // A page is one client length: at offset 300 with a 200 px view this goes to 100 before
        // the thumb or to 500 otherwise.
        scroll_to(pointer < thumb_start ? scroll - client : scroll + client);
    } else {
        const float step = 40.0f * dp_ratio_;
        scroll_to(tag == "sliderarrowdec" ? scroll - step : scroll + step);
    }
}

void Context::ProcessMouseLeave() {
    DispatchScope scope;
    // With the pointer outside, the new chain is empty, so the hovered elements get Mouseout and
    // the cursor name is cleared. Pressed buttons and a running drag are kept.
    mouse_inside_ = false;
    UpdateHoverChain(0);
}

} // namespace quarndoc
