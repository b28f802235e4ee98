// The context's frame pipeline: styles, layout and geometry brought up to date, smooth
// scrolling and scrolling into view, and the documents' batches replayed.
#include "context_internal.h"
#include "render.h"
#include "text.h"

#include <quarndoc/core.h>

#include <algorithm>

namespace quarndoc {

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
