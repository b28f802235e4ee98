// The context's focus: the focused element as elements detach and documents show and hide, the
// tab order and navigation to a named element.
#include "context_internal.h"

#include <quarndoc/controls.h>
#include <quarndoc/core.h>

#include <algorithm>

namespace quarndoc {

namespace {

// The walk is pre-order, so the stops come out in tree order, which TabWalk uses as the tab order.
// An element that is not visible ends the walk there, taking its whole subtree out of the order.
void CollectTabStops(Element* e, std::vector<Element*>& out) {
    if (!e->IsVisible(false)) return;
    // The document is left out even if its styles would make it a stop; TabWalk then treats a
    // focused document as being outside the list.
    if (e != e->GetOwnerDocument() && IsTabStop(e)) out.push_back(e);
    for (int i = 0; i < e->GetNumChildren(true); ++i) CollectTabStops(e->GetChild(i), out);
}

} // namespace

// focus_ already holds the new element when Blur and Focus go out, so a listener that asks for the
// focus sees the new one. A null element clears the focus.
bool Context::SetFocus(Element* element) {
    if (element == focus_) return true;
    // Focus leaving an open select closes its list.
    if (open_select_ && !(element && IsWithin(element, open_select_))) open_select_->Close();
    // Read only after the close above: closing a list that holds the focus calls Focus() on the
    // select, which can change focus_.
    Element* old = focus_;
    focus_ = element;
    DispatchScope scope;
    if (old && !old->IsDead()) {
        old->SetPseudoClass(PseudoClass::Focus, false);
        old->DispatchEvent(EventId::Blur, {});
        if (old->GetTagName() == "input" && Lib().system) Lib().system->DeactivateKeyboard();
    }
    // A Blur listener may have moved the focus again or destroyed the element. In that case the
    // later call has won, and this one must not mark or notify its own element.
    if (element && !element->IsDead() && focus_ == element) {
        element->SetPseudoClass(PseudoClass::Focus, true);
        element->DispatchEvent(EventId::Focus, {});
        if (element->GetTagName() == "input" && Lib().system) Lib().system->ActivateKeyboard();
    }
    return true;
}

// Drops the context's raw pointers into the subtree under element, which may be destroyed
// afterwards. No events are sent from here.
void Context::OnElementDetach(Element* element) {
    if (open_select_ && IsWithin(open_select_, element)) open_select_ = nullptr;
    if (focus_ && IsWithin(focus_, element)) {
        focus_->SetPseudoClass(PseudoClass::Focus, false);
        ElementDocument* doc = element->GetOwnerDocument();
        // Focus falls back to the owning document without Blur or Focus events. When the document
        // itself is detached, nothing keeps the focus.
        focus_ = doc && doc != element ? doc : nullptr;
        if (focus_) focus_->SetPseudoClass(PseudoClass::Focus, true);
    }
    auto prune = [&](std::vector<Element*>& chain) {
        std::erase_if(chain, [&](Element* e) { return IsWithin(e, element); });
    };
    prune(hover_chain_);
    prune(active_chain_);
    // The chains run from the deepest element outwards, so after pruning the front is the nearest
    // surviving ancestor.
    hover_ = hover_chain_.empty() ? nullptr : hover_chain_.front();
    if (mousedown_element_ && IsWithin(mousedown_element_, element)) mousedown_element_ = nullptr;
    if (drag_element_ && IsWithin(drag_element_, element)) {
        drag_element_ = nullptr;
        dragging_ = false;
    }
    std::erase_if(scroll_requests_, [&](Element* e) { return IsWithin(e, element); });
    std::erase_if(smooth_scrolls_, [&](const SmoothScroll& s) { return IsWithin(s.element, element); });
    if (scrollbar_drag_.scroller && IsWithin(scrollbar_drag_.scroller, element)) scrollbar_drag_ = {};
}

void Context::OnDocumentShown(ElementDocument* document, FocusFlag focus) {
    MarkForUpdate();
    if (focus == FocusFlag::None || focus == FocusFlag::Keep) return;
    // Auto takes the first element in tree order that has the attribute, is visible and accepts
    // focus; if there is none, the document itself gets the focus below.
    if (focus == FocusFlag::Auto) {
        struct Find {
            static Element* Autofocus(Element* e) {
                if (e->HasAttribute("autofocus") && e->IsVisible(true) &&
                    e->GetComputedValues().focus() != Style::Focus::None)
                    return e;
                for (int i = 0; i < e->GetNumChildren(true); ++i)
                    if (Element* f = Autofocus(e->GetChild(i))) return f;
                return nullptr;
            }
        };
        if (Element* target = Find::Autofocus(document)) {
            SetFocus(target);
            return;
        }
    }
    SetFocus(document);
}

void Context::OnDocumentHidden(ElementDocument* document) {
    MarkForUpdate();
    // Without a top document this passes null, which clears the focus.
    if (focus_ && IsWithin(focus_, document)) SetFocus(GetTopDocument());
    DispatchScope scope;
    // The back of the chain is the outermost element, so testing it is enough to know whether the
    // pointer was over this document.
    if (!hover_chain_.empty() && IsWithin(hover_chain_.back(), document)) UpdateHoverChain(0);
}

// Keys go to the focused element only while its document is shown; otherwise they go to the top
// document, which may be null.
Element* Context::KeyTarget() const {
    if (focus_ && focus_->GetOwnerDocument() && focus_->GetOwnerDocument()->IsShown()) return focus_;
    return GetTopDocument();
}

void Context::TabWalk(bool backwards) {
    Element* current = KeyTarget();
    ElementDocument* doc = current ? current->GetOwnerDocument() : GetTopDocument();
    if (!doc) return;
    std::vector<Element*> stops;
    CollectTabStops(doc, stops);
    if (stops.empty()) return;
    auto it = std::find(stops.begin(), stops.end(), current);
    size_t next;
    // With three stops, a current element that is not a stop goes to 0 forwards or 2 backwards;
    // otherwise the walk wraps, from 2 forwards to 0 and from 0 backwards to 2.
    if (it == stops.end())
        next = backwards ? stops.size() - 1 : 0;
    else {
        size_t i = size_t(it - stops.begin());
        next = backwards ? (i == 0 ? stops.size() - 1 : i - 1) : (i + 1 == stops.size() ? 0 : i + 1);
    }
    stops[next]->Focus();
}

bool Context::NavigateTo(Element* from, KeyIdentifier key) {
    PropertyId id = key == KI_UP      ? PropertyId::NavUp
                    : key == KI_DOWN  ? PropertyId::NavDown
                    : key == KI_LEFT  ? PropertyId::NavLeft
                    : key == KI_RIGHT ? PropertyId::NavRight
                                      : PropertyId::Invalid;
    if (id == PropertyId::Invalid || !from) return false;
    const ComputedValue& nav = from->GetComputedValues().Get(id);
    if (nav.unit != Unit::STRING) return false;
    const String& target = GetInternedString(nav.string);
    // The value must be '#' followed by at least one character, and the id is looked up in the
    // same document only.
    if (target.size() < 2 || target[0] != '#' || !from->GetOwnerDocument()) return false;
    Element* to = from->GetOwnerDocument()->GetElementById(std::string_view(target).substr(1));
    return to && to->Focus();
}

} // namespace quarndoc
