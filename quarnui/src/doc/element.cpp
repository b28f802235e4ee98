// Elements: ownership and the tree, attributes, local properties, focus, geometry, listeners.
#include "internal.h"
#include "render.h"

#include <quarndoc/core.h>
#include <quarndoc/factory.h>

#include <algorithm>

namespace quarndoc {

// ---- Deletion ----

void ElementDeleter::operator()(Element* element) const {
    if (!element) return;
    Library& lib = Lib();
    if (lib.dispatch_depth > 0) {
        // Keep the memory until the dispatch unwinds; the dispatcher skips dead elements.
        element->MarkDeadSubtree();
        lib.deferred.push_back(element);
        return;
    }
    // An element made by an instancer goes back to it, since the instancer decides how the memory
    // is released; the others are plain heap objects.
    if (element->instancer_)
        element->instancer_->ReleaseElement(element);
    else
        delete element;
}

void FlushDeferredDeletions() {
    Library& lib = Lib();
    // Releasing an element can run listener callbacks that defer more elements. The queue is
    // swapped out so that such additions don't disturb the inner loop, and the outer loop picks
    // them up. Inside a dispatch nothing is released.
    while (lib.dispatch_depth == 0 && !lib.deferred.empty()) {
        std::vector<Element*> queue;
        queue.swap(lib.deferred);
        for (Element* e : queue) ElementDeleter()(e);
    }
}

void Element::MarkDeadSubtree() {
    // The move is recorded once, on the change from live to dead, so marking the same subtree
    // again does not repeat it.
    if (!dead_) MarkMoved();
    dead_ = true;
    for (auto& child : children_) child->MarkDeadSubtree();
}

Element::Element(const String& tag) : tag_(tag) {}

Element::~Element() {
    DetachFromListeners();
    // A document's own context pointer is gone by now; its children left while it was whole.
    if (document_ && document_ != this) {
        if (Context* context = GetContext()) context->OnElementDetach(this);
    }
    // Children are destroyed here, deepest last; each detaches from its own listeners.
    children_.clear();
}

// Takes the list away from the element first, so an OnDetach callback that changes listeners_
// cannot upset the loop. attached_ holds one entry per registration, so each pass erases just one:
// a listener added for two events is listed twice and removed in two passes.
void Element::DetachFromListeners() {
    std::vector<ListenerEntry> entries;
    entries.swap(listeners_);
    for (const ListenerEntry& entry : entries) {
        auto& attached = entry.listener->attached_;
        auto it = std::find(attached.begin(), attached.end(), this);
        if (it != attached.end()) attached.erase(it);
        entry.listener->OnDetach(this);
    }
}

// The mirror of DetachFromListeners, run when the listener dies first. An element may be listed
// several times; its first pass removes all entries for this listener and the later passes find
// none. OnDetach is not called, as the derived part of the listener is already destroyed.
EventListener::~EventListener() {
    std::vector<Element*> elements;
    elements.swap(attached_);
    for (Element* e : elements) {
        auto& list = e->listeners_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const Element::ListenerEntry& entry) { return entry.listener == this; }),
                   list.end());
    }
}

// ---- Dirty state ----

void Element::MarkForUpdate() {
    needs_update_ = true;
    // The walk stops at the first ancestor already flagged, which relies on a flagged element
    // having flagged ancestors above it. Code that sets the flag directly must restore that chain,
    // as AppendChild does by calling this after SetOwner.
    for (Element* p = parent_; p && !p->subtree_needs_update_; p = p->parent_) p->subtree_needs_update_ = true;
    if (Context* context = GetContext()) context->MarkForUpdate();
}

void Element::MarkGeometryDirty() {
    geometry_dirty_ = true;
    MarkGeometryPath();
}

void Element::MarkGeometryPath() {
    // Starts at the element itself and stops at the first flag found, so a flagged element must
    // have a flagged path up to the root.
    for (Element* e = this; e && !e->geometry_subtree_dirty_; e = e->parent_) e->geometry_subtree_dirty_ = true;
}

void Element::MarkPaintPath() {
    // Unlike the two walks above, this one goes to the root each time and does not depend on flags
    // set earlier.
    for (Element* e = this; e; e = e->parent_) e->paint_path_ = true;
}

void Element::MarkMoved() {
    paint_moved_ = true;
    MarkPaintPath();
}

void Element::MarkChanged(uint8_t change_bits) {
    // Bits are merged, so several changes before the next update are kept side by side.
    pending_changes_ |= change_bits;
    MarkForUpdate();
}

void Element::MarkValuesDirty() {
    values_dirty_ = true;
    MarkForUpdate();
}

// Requests both a new rule match and new values. Children follow when the document's style sheets
// report that they depend on ancestor state, because a class or pseudo-class changed here may then
// alter what matches below.
void Element::MarkRestyle() {
    rematch_ = true;
    values_dirty_ = true;
    MarkForUpdate();
    if (document_ && document_->GetStyleSheetContainer() &&
        document_->GetStyleSheetContainer()->DependsOnAncestorState()) {
        for (auto& child : children_) child->MarkRestyle();
    }
}

// Passes the new document, or null on removal, down the whole subtree. Everything is rematched
// because another document brings other style sheets. The flags are set directly without touching
// the ancestors, so the caller has to call MarkForUpdate afterwards.
void Element::SetOwner(ElementDocument* document) {
    document_ = document;
    rematch_ = true;
    values_dirty_ = true;
    needs_update_ = true;
    subtree_needs_update_ = !children_.empty();
    for (auto& child : children_) child->SetOwner(document);
}

// ---- Properties ----

void Element::CountPropertySet() {
    if (Context* context = GetContext()) ++context->stats_.property_sets;
}

bool Element::SetProperty(PropertyId id, const Property& property) {
    CountPropertySet();
    return StoreProperty(id, property);
}

// Stores without counting, so that one SetProperty call by name counts once even when its text
// parses into several properties.
bool Element::StoreProperty(PropertyId id, const Property& property) {
    if (!GetPropertyDefinition(id)) return false;
    // local_ is kept sorted by property id; the lookups here, in RemoveProperty and in
    // GetLocalProperty are binary searches that depend on it.
    auto it = std::lower_bound(local_.begin(), local_.end(), id,
                               [](const auto& entry, PropertyId key) { return entry.first < key; });
    if (it != local_.end() && it->first == id) {
        // Setting an equal value succeeds without dirtying the style, so repeating it costs no
        // recalculation.
        if (it->second == property) return true;
        it->second = property;
    } else {
        local_.insert(it, {id, property});
    }
    MarkValuesDirty();
    return true;
}

bool Element::SetProperty(std::string_view name, const String& value) {
    CountPropertySet();
    std::vector<std::pair<PropertyId, Property>> parsed;
    String error;
    // The whole text is parsed before anything is stored, so a failure leaves the local properties
    // as they were.
    if (!ParseDeclarationText(name, value, parsed, error)) {
        Log(LogType::Warning, "SetProperty: " + error);
        return false;
    }
    for (const auto& [id, p] : parsed) StoreProperty(id, p);
    return true;
}

void Element::RemoveProperty(PropertyId id) {
    CountPropertySet();
    auto it = std::lower_bound(local_.begin(), local_.end(), id,
                               [](const auto& entry, PropertyId key) { return entry.first < key; });
    if (it == local_.end() || it->first != id) return;
    local_.erase(it);
    MarkValuesDirty();
}

const Property* Element::GetLocalProperty(PropertyId id) const {
    auto it = std::lower_bound(local_.begin(), local_.end(), id,
                               [](const auto& entry, PropertyId key) { return entry.first < key; });
    // The pointer leads into the vector, so a later insertion or removal of a local property can
    // invalidate it.
    return it != local_.end() && it->first == id ? &it->second : nullptr;
}

const ComputedValues& Element::GetComputedValues() {
    StyleResolver::Ensure(this);
    return computed_;
}

// With ancestors included, the loop climbs to the top of the tree, which must be this element's
// own document and be shown. A detached element fails that test even if its own style is visible.
bool Element::IsVisible(bool include_ancestors) {
    StyleResolver::Ensure(this);
    auto shows = [](const Element* e) {
        return e->computed_.display() != Style::Display::None &&
               e->computed_.visibility() == Style::Visibility::Visible;
    };
    if (!shows(this)) return false;
    if (!include_ancestors) return true;
    const Element* e = this;
    for (; e->parent_; e = e->parent_)
        if (!shows(e->parent_)) return false;
    const auto* doc = dynamic_cast<const ElementDocument*>(e);
    return doc && doc == document_ && doc->IsShown();
}

// ---- Tree ----

Element* Element::AppendChild(ElementPtr child, bool dom_element) {
    if (!child || child.get() == this) return nullptr;
    // DOM children are redirected to the inner container if there is one; non-DOM children stay on
    // this element.
    if (Element* container = GetDomChildContainer(); dom_element && container && container != this)
        return container->AppendChild(std::move(child), true);
    Element* raw = child.get();
    raw->parent_ = this;
    if (dom_element) {
        // children_ holds the DOM children first and the others behind them, with
        // num_dom_children_ as the border. With three DOM and two other children, a new DOM child
        // lands at index 3 and the count becomes 4.
        children_.insert(children_.begin() + num_dom_children_, std::move(child));
        ++num_dom_children_;
    } else {
        children_.push_back(std::move(child));
    }
    raw->SetOwner(document_);
    // SetOwner flagged the subtree but not the ancestors; this links it into the update path.
    raw->MarkForUpdate();
    // The child may carry this flag from before, which would end a walk started there at once, so
    // the flag is set by hand and the walk starts at the parent.
    raw->geometry_subtree_dirty_ = true;
    MarkGeometryPath();
    raw->MarkMoved();
    MarkMoved();
    MarkChanged(ChangeBit(ChangeClass::Layout));
    return raw;
}

Element* Element::InsertBefore(ElementPtr child, Element* adjacent) {
    auto it =
        std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == adjacent; });
    // If adjacent is not a direct child, the container gets a try; without a container the child
    // is appended. A null adjacent therefore means append.
    if (it == children_.end()) {
        if (Element* container = GetDomChildContainer(); container && container != this)
            return container->InsertBefore(std::move(child), adjacent);
        return AppendChild(std::move(child));
    }
    if (!child) return nullptr;
    // The new child takes the kind of its neighbour: with two DOM children, inserting before index
    // 2 makes a non-DOM child. This is worked out before the insertion, which invalidates the
    // iterator.
    bool dom = it - children_.begin() < num_dom_children_;
    Element* raw = child.get();
    raw->parent_ = this;
    children_.insert(it, std::move(child));
    if (dom) ++num_dom_children_;
    raw->SetOwner(document_);
    raw->MarkForUpdate();
    raw->geometry_subtree_dirty_ = true;
    MarkGeometryPath();
    raw->MarkMoved();
    MarkMoved();
    MarkChanged(ChangeBit(ChangeClass::Layout));
    return raw;
}

// Hands ownership to the caller, so ignoring the result releases the child. A child that is not
// held directly is looked for in the container, but only if the container is its actual parent.
ElementPtr Element::RemoveChild(Element* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == child; });
    if (it == children_.end()) {
        if (Element* container = GetDomChildContainer();
            container && container != this && child && child->GetParentNode() == container)
            return container->RemoveChild(child);
        return nullptr;
    }
    // The context is told while the child still has its parent and document; both are cleared
    // below.
    if (Context* context = GetContext()) context->OnElementDetach(child);
    if (it - children_.begin() < num_dom_children_) --num_dom_children_;
    // Moved out before the erase, which would otherwise destroy the child.
    ElementPtr owned = std::move(*it);
    children_.erase(it);
    owned->parent_ = nullptr;
    owned->SetOwner(nullptr);
    ForgetPaint(owned.get());
    MarkMoved();
    MarkChanged(ChangeBit(ChangeClass::Layout));
    return owned;
}

int Element::GetNumChildren(bool include_non_dom_elements) const {
    return include_non_dom_elements ? int(children_.size()) : num_dom_children_;
}

// The index runs over DOM children first, then the non-DOM ones.
Element* Element::GetChild(int index) const {
    return index >= 0 && index < int(children_.size()) ? children_[size_t(index)].get() : nullptr;
}

Context* Element::GetContext() const { return document_ ? document_->GetDocumentContext() : nullptr; }

// ---- Attributes ----

void Element::OnAttributeSet(const String& name, const Variant* value) {
    if (name == "id") {
        id_ = value ? value->Get<String>() : String();
    } else if (name == "class") {
        // The list is rebuilt from the text, split at white space and without duplicates: "a  b a"
        // gives a, b. A null value, meaning the attribute was removed, leaves it empty.
        classes_.clear();
        String text = value ? value->Get<String>() : String();
        size_t pos = 0;
        while (pos < text.size()) {
            size_t start = text.find_first_not_of(" \t\r\n", pos);
            if (start == String::npos) break;
            size_t end = text.find_first_of(" \t\r\n", start);
            if (end == String::npos) end = text.size();
            String cls = text.substr(start, end - start);
            if (std::find(classes_.begin(), classes_.end(), cls) == classes_.end()) classes_.push_back(cls);
            pos = end;
        }
    }
    // Runs for every attribute, not just id and class.
    MarkRestyle();
}

void Element::SetAttribute(const String& name, const Variant& value) {
    // If Set reports no change, neither the restyle nor the OnAttributeChange callback runs.
    if (!attributes_.Set(name, value)) return;
    OnAttributeSet(name, attributes_.Get(name));
    OnAttributeChange(ElementAttributes{{name, value}});
}

void Element::RemoveAttribute(const String& name) {
    if (!attributes_.Remove(name)) return;
    OnAttributeSet(name, nullptr);
    OnAttributeChange(ElementAttributes{{name, Variant()}});
}

void Element::SetAttributes(const ElementAttributes& attributes) {
    ElementAttributes changed;
    for (const auto& [name, value] : attributes) {
        if (!attributes_.Set(name, value)) continue;
        OnAttributeSet(name, attributes_.Get(name));
        changed.Set(name, value);
    }
    // One callback covers the whole batch and comes after the last value is stored, so an override
    // sees the final state.
    if (!changed.empty()) OnAttributeChange(changed);
}

void Element::OnAttributeChange(const ElementAttributes&) {}
void Element::ProcessDefaultAction(Event&) {}

// Edits classes_ first and then writes the class attribute to match. The attribute is set
// directly, because going through SetAttribute would parse the list again; so OnAttributeChange is
// not called. Removing the last class removes the attribute.
void Element::SetClass(const String& name, bool activate) {
    auto it = std::find(classes_.begin(), classes_.end(), name);
    if ((it != classes_.end()) == activate) return;
    if (activate)
        classes_.push_back(name);
    else
        classes_.erase(it);
    String joined;
    for (const String& cls : classes_) joined += (joined.empty() ? "" : " ") + cls;
    if (joined.empty())
        attributes_.Remove("class");
    else
        attributes_.Set("class", joined);
    MarkRestyle();
}

bool Element::IsClassSet(const String& name) const {
    return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

// Searches depth first, the element itself included, so with duplicate ids the first in tree order
// wins. Non-DOM children are searched too.
Element* Element::GetElementById(std::string_view id) {
    if (id_ == id) return this;
    for (auto& child : children_)
        if (Element* found = child->GetElementById(id)) return found;
    return nullptr;
}

void Element::SetPseudoClass(PseudoClass pseudo, bool activate) {
    // Each pseudo-class is a bit: OR sets it and AND with the complement clears it, leaving the
    // others alone. An unchanged mask skips the restyle.
    uint8_t next = activate ? uint8_t(pseudo_ | uint8_t(pseudo)) : uint8_t(pseudo_ & ~uint8_t(pseudo));
    if (next == pseudo_) return;
    pseudo_ = next;
    MarkRestyle();
}

bool Element::IsPseudoClassSet(std::string_view name) const {
    if (name == "hover") return IsPseudoClassSet(PseudoClass::Hover);
    if (name == "active") return IsPseudoClassSet(PseudoClass::Active);
    if (name == "focus") return IsPseudoClassSet(PseudoClass::Focus);
    if (name == "checked") return IsPseudoClassSet(PseudoClass::Checked);
    return false;
}

void Element::SetInnerRML(const String& markup) {
    // The flag tells "not set yet" from "set to empty", so a first call with empty markup still
    // removes the existing DOM children.
    if (has_inner_rml_ && markup == inner_rml_) return;
    inner_rml_ = markup;
    has_inner_rml_ = true;
    while (num_dom_children_ > 0) RemoveChild(children_[size_t(num_dom_children_ - 1)].get());
    String source = document_ ? document_->GetSourceURL() : String();
    ParseMarkup(this, markup, source.empty() ? String("[inner rml]") : source);
}

// ---- Focus ----

bool Element::Focus(bool) {
    Context* context = GetContext();
    if (!context || !IsVisible(true)) return false;
    // IsVisible has already run the style resolver for this element, so computed_ can be read
    // directly here.
    if (computed_.focus() == Style::Focus::None || !CanFocus()) return false;
    return context->SetFocus(this);
}

void Element::Blur() {
    Context* context = GetContext();
    // Focus moves to the document rather than to nothing, and only if this element holds it.
    if (context && context->GetFocusElement() == this) context->SetFocus(document_);
}

Element* Element::GetFocusLeafNode() {
    Context* context = GetContext();
    Element* focus = context ? context->GetFocusElement() : nullptr;
    // Climbs from the focused element; if the path meets this element, the focus is inside it.
    // Otherwise the element itself is returned.
    for (Element* e = focus; e; e = e->parent_)
        if (e == this) return focus;
    return this;
}

// ---- Geometry ----

Vector2f Box::GetSize(BoxArea area) const {
    Vector2f size = content_;
    // Adds edges from the padding outwards until the requested area is included. With content 100
    // wide, padding 10 and border 2 on each side, Padding gives 120 and Border 124.
    for (int a = int(BoxArea::Padding); a >= int(area); --a) {
        size.x += edges_[size_t(a)][size_t(BoxEdge::Left)] + edges_[size_t(a)][size_t(BoxEdge::Right)];
        size.y += edges_[size_t(a)][size_t(BoxEdge::Top)] + edges_[size_t(a)][size_t(BoxEdge::Bottom)];
    }
    return size;
}

// Positions are relative to the corner of the border box, so the margin comes out negative. With a
// left border of 2 and left padding of 10, the padding area starts at x 2 and the content at 12.
Vector2f Box::GetPosition(BoxArea area) const {
    auto edge = [&](BoxArea a, BoxEdge e) { return edges_[size_t(a)][size_t(e)]; };
    switch (area) {
    case BoxArea::Margin: return {-edge(BoxArea::Margin, BoxEdge::Left), -edge(BoxArea::Margin, BoxEdge::Top)};
    case BoxArea::Border: return {};
    case BoxArea::Padding: return {edge(BoxArea::Border, BoxEdge::Left), edge(BoxArea::Border, BoxEdge::Top)};
    case BoxArea::Content:
        return {edge(BoxArea::Border, BoxEdge::Left) + edge(BoxArea::Padding, BoxEdge::Left),
                edge(BoxArea::Border, BoxEdge::Top) + edge(BoxArea::Padding, BoxEdge::Top)};
    }
    return {};
}

void Element::SetBox(const Box& box) {
    if (box_ == box) return;
    box_ = box;
    MarkGeometryDirty();
    MarkMoved();
}

void Element::SetOffset(Vector2f offset, Element* offset_parent) {
    // Compared before the fields are overwritten, so that laying out to the same place causes no
    // repaint mark.
    if (offset != relative_offset_ || offset_parent != offset_parent_) MarkMoved();
    relative_offset_ = offset;
    offset_parent_ = offset_parent;
}

// Sums offsets up the chain of offset parents. An offset is measured from the parent's padding
// corner: parent at x 50, left border 2, offset 10 and scroll 30 give 32. Elements that don't
// scroll with the parent skip the subtraction, and without a parent the offset is already
// absolute.
Vector2f Element::AbsoluteBorderPosition() {
    if (!offset_parent_) return relative_offset_;
    Vector2f base = offset_parent_->AbsoluteBorderPosition();
    Vector2f padding = offset_parent_->box_.GetPosition(BoxArea::Padding);
    Vector2f scroll = scrolls_with_parent_ ? offset_parent_->scroll_offset_ : Vector2f{};
    return {base.x + padding.x + relative_offset_.x - scroll.x, base.y + padding.y + relative_offset_.y - scroll.y};
}

float Element::GetAbsoluteLeft() { return AbsoluteBorderPosition().x; }
float Element::GetAbsoluteTop() { return AbsoluteBorderPosition().y; }

Vector2f Element::GetAbsoluteOffset(BoxArea area) {
    Vector2f border = AbsoluteBorderPosition();
    Vector2f offset = box_.GetPosition(area);
    return {border.x + offset.x, border.y + offset.y};
}

float Element::GetClientWidth() const { return std::max(0.0f, box_.GetSize(BoxArea::Padding).x - scrollbar_size_.x); }
float Element::GetClientHeight() const { return std::max(0.0f, box_.GetSize(BoxArea::Padding).y - scrollbar_size_.y); }

// The axis is a reference to one component of scroll_offset_, so the new value is in place before
// the thumbs are positioned from the element. Scrolling asks for a Position change, not a new
// layout.
void Element::MoveScroll(float& axis, float next) {
    if (next == axis) return;
    axis = next;
    MarkMoved();
    PositionScrollbarThumbs(this);
    MarkChanged(ChangeBit(ChangeClass::Position));
}

void Element::SetScrollLeft(float value) {
    // The limit is the scroll size minus the client size, or zero if the content fits: 500 in a
    // width of 200 allows 300, so a request for 450 becomes 300.
    scroll_chosen_.x = std::clamp(value, 0.0f, std::max(0.0f, scroll_size_.x - GetClientWidth()));
    MoveScroll(scroll_offset_.x, scroll_chosen_.x);
}

void Element::SetScrollTop(float value) {
    scroll_chosen_.y = std::clamp(value, 0.0f, std::max(0.0f, scroll_size_.y - GetClientHeight()));
    MoveScroll(scroll_offset_.y, scroll_chosen_.y);
}

// Clamps from the chosen position without overwriting it. If 300 was chosen and the range shrinks
// to 100, the offset becomes 100; when the range grows to 400, it returns to 300.
void Element::ClampScrollToRange() {
    MoveScroll(scroll_offset_.x, std::clamp(scroll_chosen_.x, 0.0f, std::max(0.0f, scroll_size_.x - GetClientWidth())));
    MoveScroll(scroll_offset_.y,
               std::clamp(scroll_chosen_.y, 0.0f, std::max(0.0f, scroll_size_.y - GetClientHeight())));
}

void Element::ScrollIntoView(ScrollIntoViewOptions options) {
    scroll_into_view_ = options;
    // This records the request; the context is the one to act on it, and without a context only
    // the options are kept.
    if (Context* context = GetContext()) context->RequestScrollIntoView(this);
}

// ---- Listeners ----

bool Element::AddEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    if (!listener || id == EventId::Invalid || id >= EventId::NumDefinedIds) return false;
    if (in_capture_phase) {
        Log(LogType::Warning, String("capture listeners are not supported (event '") + GetEventType(id) + "')");
        return false;
    }
    // Both sides record the link before OnAttach runs. Duplicates are not filtered, so a pair
    // added twice has to be removed twice.
    listeners_.push_back({id, listener});
    listener->attached_.push_back(this);
    listener->OnAttach(this);
    return true;
}

bool Element::AddEventListener(std::string_view type, EventListener* listener, bool in_capture_phase) {
    EventId id = GetEventId(type);
    if (id == EventId::Invalid) {
        Log(LogType::Warning, "unknown event type '" + String(type) + "'");
        return false;
    }
    return AddEventListener(id, listener, in_capture_phase);
}

void Element::RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
    // Capture listeners are refused on adding, so there is nothing to remove.
    if (in_capture_phase) return;
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const ListenerEntry& e) { return e.id == id && e.listener == listener; });
    if (it == listeners_.end()) return;
    // Both links are cut before OnDetach, and the listener is not touched afterwards, so it may
    // delete itself in that callback.
    listeners_.erase(it);
    auto& attached = listener->attached_;
    auto at = std::find(attached.begin(), attached.end(), this);
    if (at != attached.end()) attached.erase(at);
    listener->OnDetach(this);
}

void Element::RemoveEventListener(std::string_view type, EventListener* listener, bool in_capture_phase) {
    // An unknown type gives Invalid, which is not stored by AddEventListener, so the call does
    // nothing.
    RemoveEventListener(GetEventId(type), listener, in_capture_phase);
}

bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
    return EventDispatcher::Dispatch(this, id, parameters);
}

bool Element::DispatchEvent(std::string_view type, const Dictionary& parameters) {
    EventId id = GetEventId(type);
    if (id == EventId::Invalid) return false;
    return DispatchEvent(id, parameters);
}

// ---- Text ----

ElementText::ElementText() : Element("#text") {}

void ElementText::SetText(const String& text) {
    if (text == text_) return;
    text_ = text;
    // New text can change the size of the element, so a layout is requested, not just a repaint.
    MarkChanged(ChangeBit(ChangeClass::Layout));
}

} // namespace quarndoc
