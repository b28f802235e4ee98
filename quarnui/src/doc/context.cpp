// The context: documents in z-order, focus, keyboard and mouse input, and the frame pipeline.
#include "internal.h"
#include "render.h"
#include "text.h"

#include <quarndoc/core.h>

#include <algorithm>

namespace quarndoc {

namespace {

// Holds deferred deletion for the whole of one input call, so the chains it walks stay valid
// even when a listener destroys elements between two dispatches.
struct DispatchScope {
    DispatchScope() { ++Lib().dispatch_depth; }
    ~DispatchScope() {
        --Lib().dispatch_depth;
        FlushDeferredDeletions();
    }
};

bool IsWithin(const Element* element, const Element* ancestor) {
    for (const Element* e = element; e; e = e->GetParentNode())
        if (e == ancestor) return true;
    return false;
}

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

bool IsTabStop(Element* e) {
    const ComputedValues& v = e->GetComputedValues();
    return v.focus() == Style::Focus::Auto && v.tab_index() == Style::TabIndex::Auto && e->CanFocus() &&
           e->IsVisible(true);
}

void CollectTabStops(Element* e, std::vector<Element*>& out) {
    if (!e->IsVisible(false)) return;
    if (e != e->GetOwnerDocument() && IsTabStop(e)) out.push_back(e);
    for (int i = 0; i < e->GetNumChildren(true); ++i) CollectTabStops(e->GetChild(i), out);
}

} // namespace

Context::Context(const String& name, Vector2i dimensions) : name_(name), dimensions_(dimensions) {}

Context::~Context() {
    // Documents go in reverse z-order; each forgets its elements as focus and hover targets,
    // and the document itself too, so no later document's teardown meets it in the focus.
    while (!documents_.empty()) {
        OnElementDetach(documents_.back().get());
        documents_.pop_back();
    }
}

ElementDocument* Context::CreateDocument(const String& tag) {
    auto* doc = new ElementDocument(tag, this);
    documents_.emplace_back(doc);
    Box box;
    box.SetContent({float(dimensions_.x), float(dimensions_.y)});
    doc->SetBox(box);
    doc->MarkForUpdate();
    for (Plugin* plugin : Lib().plugins)
        if (plugin->GetEventClasses() & Plugin::kEvtDocument) plugin->OnDocumentLoad(doc);
    return doc;
}

void Context::UnloadDocument(ElementDocument* document) {
    for (auto it = documents_.begin(); it != documents_.end(); ++it) {
        if (it->get() != document) continue;
        OnElementDetach(document);
        if (focus_ == nullptr) {
            if (ElementDocument* top = GetTopDocument(); top && top != document) SetFocus(top);
        }
        auto owned = std::move(*it);
        documents_.erase(it);
        return;
    }
}

ElementDocument* Context::GetDocument(int index) const {
    return index >= 0 && index < int(documents_.size()) ? documents_[size_t(index)].get() : nullptr;
}

ElementDocument* Context::GetTopDocument() const {
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it)
        if ((*it)->IsShown()) return it->get();
    return nullptr;
}

void Context::MarkAllDirty() {
    struct Walk {
        static void Mark(Element* e) {
            e->values_dirty_ = true;
            e->pending_changes_ |= ChangeBit(ChangeClass::Layout);
            e->needs_update_ = true;
            e->subtree_needs_update_ = true;
            e->paint_moved_ = true;
            e->paint_path_ = true;
            for (auto& child : e->children_) Mark(child.get());
        }
    };
    for (auto& doc : documents_) Walk::Mark(doc.get());
    needs_update_ = true;
}

void Context::SetDimensions(Vector2i dimensions) {
    if (dimensions == dimensions_) return;
    dimensions_ = dimensions;
    for (auto& doc : documents_) {
        Box box = doc->GetBox();
        box.SetContent({float(dimensions.x), float(dimensions.y)});
        doc->SetBox(box);
    }
    MarkAllDirty();
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    if (ratio == dp_ratio_ || !(ratio > 0.0f)) return;
    dp_ratio_ = ratio;
    // Glyphs at the old sizes are not needed again; every text is rebuilt with the new ones.
    ClearAtlas();
    MarkAllDirty();
}

void Context::SetMinimumFontSize(float px) {
    if (!(px >= 0.0f)) px = 0.0f;
    if (px == min_font_size_) return;
    min_font_size_ = px;
    ClearAtlas();
    MarkAllDirty();
}

// ---- Frame ----

void Context::UpdateElement(Element* e, bool inside_layout) {
    if (!e->needs_update_ && !e->subtree_needs_update_ && !inside_layout) return;
    e->OnUpdate();
    if (e->needs_update_ || inside_layout) {
        e->needs_update_ = false;
        StyleResolver::Ensure(e);
        uint8_t bits = e->pending_changes_;
        e->pending_changes_ = 0;
        if (bits & ChangeBit(ChangeClass::Layout)) {
            LayoutEngine::InvalidateIntrinsicSizes(e);
            if (!inside_layout) {
                // Lay out from the nearest layout root: an absolute box, or the document.
                Element* root = e;
                while (root->parent_ && root->computed_.position() != Style::Position::Absolute &&
                       root->computed_.position() != Style::Position::Fixed)
                    root = root->parent_;
                root->layout_dirty_ = true;
                // Up to the document every time: a layout leaves the paths inside its root set.
                for (Element* a = root->parent_; a; a = a->parent_) a->layout_path_ = true;
            }
        }
        if (bits & ChangeBit(ChangeClass::Position)) {
            LayoutEngine::ApplyRelativeOffset(e);
            ++stats_.position_updates;
            boxes_moved_ = true;
        }
        if (bits & ChangeBit(ChangeClass::Transform)) {
            // A box gaining or losing its transform changes the batches, not only the matrices.
            if (HasTransform(e) != (e->transform_index_ >= 0)) transforms_restructured_ = true;
            ++stats_.transform_updates;
            boxes_moved_ = true;
        }
        if (bits & ChangeBit(ChangeClass::Paint)) e->MarkGeometryDirty();
    }
    e->subtree_needs_update_ = false;
    for (auto& child : e->children_) UpdateElement(child.get(), inside_layout);
}

void Context::Update() {
    FlushDeferredDeletions();
    if (boxes_moved_ && mouse_inside_) {
        DispatchScope scope;
        UpdateHoverChain(0);
    }
    boxes_moved_ = false;
    if (!needs_update_) return;
    needs_update_ = false;

    for (auto& doc : documents_) {
        if (!doc->IsShown()) continue;
        // (3) styles and change classes, in document order.
        const int positions_before = stats_.position_updates;
        const int transforms_before = stats_.transform_updates;
        UpdateElement(doc.get(), false);
        // (4) layout from dirty roots, outermost first: a root's layout covers the roots in it.
        const long shaped_before = GetShapingCalls();
        const int layouts_before = stats_.layouts;
        struct Roots {
            static void Run(Element* e, Context& context) {
                e->layout_path_ = false;
                if (e->layout_dirty_) {
                    ++context.stats_.layouts;
                    LayoutEngine::LayoutRoot(e, context.dimensions_);
                    return;
                }
                for (auto& c : e->children_)
                    if (c->layout_dirty_ || c->layout_path_) Run(c.get(), context);
            }
        };
        Roots::Run(doc.get(), *this);
        stats_.shaping_calls += int(GetShapingCalls() - shaped_before);
        // An open select list is placed against its select once boxes are known.
        if (open_select_ && open_select_->GetOwnerDocument() == doc.get() && open_select_->PlaceBox(dimensions_))
            LayoutEngine::MarkOffsetsChanged();
        const bool moved = LayoutEngine::TakeOffsetsChanged();
        if (moved) boxes_moved_ = true;
        // (7) geometry of elements whose paint, box or text changed, down the marked paths
        // only; hidden subtrees wait, and the paths to them stay marked.
        struct Geometry {
            static bool Build(Element* e, int& built) {
                if (e->computed_.display() == Style::Display::None) return true;
                if (BuildGeometry(e, e->geometry_dirty_)) ++built;
                e->geometry_dirty_ = false;
                bool left = false;
                for (auto& c : e->children_)
                    if (c->geometry_subtree_dirty_ && Build(c.get(), built)) left = true;
                e->geometry_subtree_dirty_ = left;
                return left;
            }
        };
        int built = 0;
        if (doc->geometry_subtree_dirty_) Geometry::Build(doc.get(), built);
        stats_.geometry_builds += built;
        // (8) batches bake absolute positions in: moved boxes and rebuilt geometry rewrite the
        // vertices in place while the batches keep their shape, and build them from the first
        // element that changes it; a change of transforms alone rewrites the matrix table.
        if (!doc->batches_) doc->batches_ = std::make_shared<DocumentBatches>();
        DocumentBatches& batches = *doc->batches_;
        const bool changed = built > 0 || moved || stats_.position_updates != positions_before ||
                             stats_.layouts != layouts_before;
        bool rebuild = !batches.built || transforms_restructured_;
        if (!rebuild && changed) {
            if (RewriteBatches(doc.get(), batches))
                ++stats_.batch_rewrites;
            else
                ++stats_.batch_builds;
        } else if (!rebuild && stats_.transform_updates != transforms_before) {
            rebuild = !UpdateMatrices(batches);
        }
        transforms_restructured_ = false;
        if (rebuild) {
            BuildBatches(doc.get(), batches);
            ++stats_.batch_builds;
        }
    }

    // (6) pending scroll requests, once boxes are current, and smooth scrolling.
    if (!scroll_requests_.empty()) {
        std::vector<Element*> requests;
        requests.swap(scroll_requests_);
        for (Element* e : requests) ApplyScrollIntoView(e);
    }
    AdvanceSmoothScrolls();
}

// ---- Smooth scrolling ----

namespace {
constexpr double kSmoothScrollSeconds = 0.15;

double Now() { return Lib().system ? Lib().system->GetElapsedTime() : 0.0; }
} // namespace

void Context::StartSmoothScroll(Element* scroller, Vector2f to) {
    std::erase_if(smooth_scrolls_, [&](const SmoothScroll& s) { return s.element == scroller; });
    const Vector2f from{scroller->GetScrollLeft(), scroller->GetScrollTop()};
    if (from == to) return;
    smooth_scrolls_.push_back({scroller, from, to, Now()});
    MarkForUpdate();
}

void Context::AdvanceSmoothScrolls() {
    if (smooth_scrolls_.empty()) return;
    const double now = Now();
    for (size_t i = 0; i < smooth_scrolls_.size();) {
        SmoothScroll& s = smooth_scrolls_[i];
        const float t = float(std::clamp((now - s.start) / kSmoothScrollSeconds, 0.0, 1.0));
        // Ease out: fast at first, settling on the target.
        const float k = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
        s.element->SetScrollLeft(s.from.x + (s.to.x - s.from.x) * k);
        s.element->SetScrollTop(s.from.y + (s.to.y - s.from.y) * k);
        if (t >= 1.0f)
            smooth_scrolls_.erase(smooth_scrolls_.begin() + long(i));
        else
            ++i;
    }
    // The next Update draws the new offsets and goes on easing.
    if (!smooth_scrolls_.empty()) needs_update_ = true;
}

void Context::Render() {
    // Replays the documents' batches in z-order; hidden documents cost nothing.
    RenderInterface* render = Lib().render;
    if (!render) return;
    for (auto& doc : documents_)
        if (doc->IsShown() && doc->batches_) RenderBatches(*doc->batches_, render, stats_);
    RenderDebugOutline(this, render);
}

// ---- Focus ----

bool Context::SetFocus(Element* element) {
    if (element == focus_) return true;
    // Focus leaving an open select closes its list.
    if (open_select_ && !(element && IsWithin(element, open_select_))) open_select_->Close();
    Element* old = focus_;
    focus_ = element;
    DispatchScope scope;
    if (old && !old->IsDead()) {
        old->SetPseudoClass(PseudoClass::Focus, false);
        old->DispatchEvent(EventId::Blur, {});
        if (old->GetTagName() == "input" && Lib().system) Lib().system->DeactivateKeyboard();
    }
    if (element && !element->IsDead() && focus_ == element) {
        element->SetPseudoClass(PseudoClass::Focus, true);
        element->DispatchEvent(EventId::Focus, {});
        if (element->GetTagName() == "input" && Lib().system) Lib().system->ActivateKeyboard();
    }
    return true;
}

void Context::OnElementDetach(Element* element) {
    if (open_select_ && IsWithin(open_select_, element)) open_select_ = nullptr;
    if (focus_ && IsWithin(focus_, element)) {
        focus_->SetPseudoClass(PseudoClass::Focus, false);
        ElementDocument* doc = element->GetOwnerDocument();
        focus_ = doc && doc != element ? doc : nullptr;
        if (focus_) focus_->SetPseudoClass(PseudoClass::Focus, true);
    }
    auto prune = [&](std::vector<Element*>& chain) {
        std::erase_if(chain, [&](Element* e) { return IsWithin(e, element); });
    };
    prune(hover_chain_);
    prune(active_chain_);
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
    if (focus_ && IsWithin(focus_, document)) SetFocus(GetTopDocument());
    DispatchScope scope;
    if (!hover_chain_.empty() && IsWithin(hover_chain_.back(), document)) UpdateHoverChain(0);
}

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
    if (target.size() < 2 || target[0] != '#' || !from->GetOwnerDocument()) return false;
    Element* to = from->GetOwnerDocument()->GetElementById(std::string_view(target).substr(1));
    return to && to->Focus();
}

// ---- Keyboard ----

bool Context::ProcessKeyDown(KeyIdentifier key, int modifiers) {
    DispatchScope scope;
    Element* target = KeyTarget();
    if (!target) return true;
    bool propagating = target->DispatchEvent(EventId::Keydown, KeyParameters(key, modifiers));
    if (!propagating || target->IsDead()) return propagating;
    if (key == KI_RETURN || key == KI_NUMPADENTER) {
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

// ---- Mouse ----

namespace {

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
        if (!InvertAffine(LocalTransform(e), inverse)) return nullptr;
        p = TransformPoint(inverse, p);
    }
    const bool clips_children =
        v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible;
    HitClips inner = clips;
    inner.inside = clips.inside && (!clips_children || Contains(e, p, BoxArea::Padding));
    if (v.position() != Style::Position::Static || e == e->GetOwnerDocument()) inner.inside_positioned = inner.inside;
    for (int i = e->GetNumChildren(true) - 1; i >= 0; --i) {
        Element* c = e->GetChild(i);
        const Style::Position position = c->GetComputedValues().position();
        HitClips child = inner;
        if (position == Style::Position::Absolute) child = {inner.inside_positioned, inner.inside_positioned};
        if (position == Style::Position::Fixed) child = {};
        if (Element* hit = HitTest(c, p, child)) return hit;
    }
    if (!clips.inside || e->GetTagName() == "#text") return nullptr;
    if (v.visibility() != Style::Visibility::Visible || v.pointer_events() == Style::PointerEvents::None)
        return nullptr;
    return Contains(e, p, BoxArea::Border) ? e : nullptr;
}

} // namespace

Element* Context::GetElementAtPoint(Vector2f point) {
    // An open select list is above everything, and not clipped.
    if (open_select_ && open_select_->box_ && open_select_->GetOwnerDocument()->IsShown())
        if (Element* hit = HitTest(open_select_->box_, point)) return hit;
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        ElementDocument* doc = it->get();
        if (!doc->IsShown() || !doc->IsVisible(false)) continue;
        if (Element* hit = HitTest(doc, point)) return hit;
    }
    return nullptr;
}

Dictionary Context::MouseParameters(int modifiers, int button) const {
    Dictionary params{{"mouse_x", float(mouse_position_.x)}, {"mouse_y", float(mouse_position_.y)}};
    if (button >= 0) params.Set("button", button);
    AddModifiers(params, modifiers);
    return params;
}

void Context::UpdateHoverChain(int modifiers) {
    Element* hit = mouse_inside_ ? GetElementAtPoint({float(mouse_position_.x), float(mouse_position_.y)}) : nullptr;
    std::vector<Element*> chain;
    for (Element* e = hit; e; e = e->GetParentNode()) chain.push_back(e);
    std::vector<Element*> old;
    old.swap(hover_chain_);
    hover_chain_ = chain;
    hover_ = hit;
    Dictionary params = MouseParameters(modifiers);
    // Leaving: deepest first. Entering: outermost first. Each gets its own event.
    for (Element* e : old) {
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
        const float moved = float(d.vertical ? y : x) - d.start_mouse;
        const float scroll = d.start_scroll + moved * d.ratio;
        if (d.vertical)
            d.scroller->SetScrollTop(scroll);
        else
            d.scroller->SetScrollLeft(scroll);
    }
    if ((buttons_down_ & 1) && drag_element_ && !drag_element_->IsDead()) {
        if (!dragging_) {
            dragging_ = true;
            drag_element_->DispatchEvent(EventId::Dragstart, params);
        } else {
            drag_element_->DispatchEvent(EventId::Drag, params);
        }
    }
    if (!hover_ || hover_->IsDead()) return true;
    return hover_->DispatchEvent(EventId::Mousemove, params);
}

bool Context::ProcessMouseButtonDown(int button, int modifiers) {
    DispatchScope scope;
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
        PressScrollbar(target);
        for (Element* e = target; e; e = e->GetParentNode()) {
            if (e->GetComputedValues().drag() != Style::Drag::None) {
                drag_element_ = e;
                break;
            }
        }
    }
    if (target->IsDead()) return true;
    return target->DispatchEvent(EventId::Mousedown, MouseParameters(modifiers, button));
}

bool Context::ProcessMouseButtonUp(int button, int modifiers) {
    DispatchScope scope;
    if (button < 0 || button > 2) return true;
    buttons_down_ &= ~(1 << button);
    bool propagating = true;
    Element* target = hover_;
    if (target) propagating = target->DispatchEvent(EventId::Mouseup, MouseParameters(modifiers, button));
    if (button != 0) return propagating;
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

bool Context::ProcessMouseWheel(Vector2f delta, int) {
    DispatchScope scope;
    const float step = 40.0f * dp_ratio_;
    for (Element* e = hover_; e; e = e->GetParentNode()) {
        const ComputedValues& v = e->GetComputedValues();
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
        if (track_length <= 0) return;
        scrollbar_drag_ = {scroller, vertical, float(vertical ? mouse_position_.y : mouse_position_.x), scroll,
                           content / track_length};
    } else if (tag == "slidertrack") {
        // A page towards the pointer.
        Element* thumb = nullptr;
        for (int i = 0; i < bar->GetNumChildren(true); ++i)
            if (bar->GetChild(i)->GetTagName() == "sliderbar") thumb = bar->GetChild(i);
        const float thumb_start = thumb ? (vertical ? thumb->GetAbsoluteTop() : thumb->GetAbsoluteLeft()) : 0.0f;
        const float pointer = float(vertical ? mouse_position_.y : mouse_position_.x);
        scroll_to(pointer < thumb_start ? scroll - client : scroll + client);
    } else {
        const float step = 40.0f * dp_ratio_;
        scroll_to(tag == "sliderarrowdec" ? scroll - step : scroll + step);
    }
}

void Context::ProcessMouseLeave() {
    DispatchScope scope;
    mouse_inside_ = false;
    UpdateHoverChain(0);
}

// ---- Scrolling ----

void Context::RequestScrollIntoView(Element* element) {
    if (std::find(scroll_requests_.begin(), scroll_requests_.end(), element) == scroll_requests_.end())
        scroll_requests_.push_back(element);
    MarkForUpdate();
}

void Context::ApplyScrollIntoView(Element* element) {
    const ScrollIntoViewOptions options = element->scroll_into_view_;
    auto target = [](ScrollAlignment align, float scroll, float start, float size, float view) {
        // start is the element's offset in the scrolled content, view the client size.
        switch (align) {
        case ScrollAlignment::Start: return start;
        case ScrollAlignment::End: return start + size - view;
        case ScrollAlignment::Center: return start + (size - view) / 2;
        case ScrollAlignment::Nearest:
            if (start < scroll || size > view) return start;
            if (start + size > scroll + view) return start + size - view;
            return scroll;
        }
        return scroll;
    };
    for (Element* a = element->GetParentNode(); a; a = a->GetParentNode()) {
        const ComputedValues& v = a->GetComputedValues();
        auto scrolls = [](Style::Overflow o) { return o == Style::Overflow::Auto || o == Style::Overflow::Scroll; };
        if (!scrolls(v.overflow_x()) && !scrolls(v.overflow_y())) continue;
        Vector2f el = element->GetAbsoluteOffset(BoxArea::Border);
        Vector2f client = a->GetAbsoluteOffset(BoxArea::Padding);
        Vector2f size = element->GetBox().GetSize(BoxArea::Border);
        Vector2f to{a->GetScrollLeft(), a->GetScrollTop()};
        if (scrolls(v.overflow_y())) {
            float start = el.y - client.y + a->GetScrollTop();
            to.y = target(options.vertical, a->GetScrollTop(), start, size.y, a->GetClientHeight());
        }
        if (scrolls(v.overflow_x())) {
            float start = el.x - client.x + a->GetScrollLeft();
            to.x = target(options.horizontal, a->GetScrollLeft(), start, size.x, a->GetClientWidth());
        }
        if (options.behavior == ScrollBehavior::Smooth) {
            StartSmoothScroll(a, to);
        } else {
            a->SetScrollLeft(to.x);
            a->SetScrollTop(to.y);
        }
    }
}

} // namespace quarndoc
