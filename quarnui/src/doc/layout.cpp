// Layout: block flow, intrinsic widths, overflow with scrollbars, relative offsets and the
// entry points. Inline line boxes, flex and absolute boxes are in layout_inline.cpp,
// layout_flex.cpp and layout_positioned.cpp. Lengths are px; dp is resolved by the cascade.
#include "layout_internal.h"
#include "text.h"

#include <quarndoc/element_document.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace quarndoc {

using namespace layout;

namespace layout {

void FlowLayout::Place(Element* e, Vector2f offset, Element* offset_parent, Vector2f containing) {
    e->layout_offset_ = offset;
    e->containing_block_ = containing;
    if (e->offset_parent_ != offset_parent) {
        g_offsets_changed = true;
        e->MarkMoved();
    }
    e->offset_parent_ = offset_parent;
    LayoutEngine::ApplyRelativeOffset(e);
}

float FlowLayout::IntrinsicWidth(Element* e, Intrinsic which) {
    float& cached = which == Intrinsic::MaxContent ? e->max_content_width_ : e->min_content_width_;
    if (cached >= 0) return cached;
    const ComputedValues& v = Values(e);
    float result = 0;
    Vector2f intrinsic;
    if (e->GetIntrinsicDimensions(intrinsic)) {
        result = intrinsic.x;
    } else if (IsTag(e, "input")) {
        result = kInputWidthDp * StyleResolver::DpRatio(e);
    } else {
        const bool flex = IsFlexContainer(v);
        const bool row =
            v.flex_direction() == Style::FlexDirection::Row || v.flex_direction() == Style::FlexDirection::RowReverse;
        const float gap = flex && row ? ResolveOr(v.Get(P::ColumnGap), std::nullopt, 0.0f) : 0.0f;
        // Lines as wide as they can be, or as narrow: every break opportunity taken.
        const float line_width = which == Intrinsic::MaxContent ? kUnbounded : 0.0f;
        int items = 0;
        VisitFlowChildren(
            e,
            [&](const std::vector<Element*>& run) {
                float w = 0;
                LayoutInlineRun(e, run, line_width, {}, false, &w);
                result = flex && row ? result + w : std::max(result, w);
                ++items;
            },
            [&](Element* c) {
                const float outer = OuterWidthContribution(c, line_width);
                result = flex && row ? result + outer : std::max(result, outer);
                ++items;
            });
        if (flex && row && items > 1) result += gap * float(items - 1);
        if (v.overflow_y() == Style::Overflow::Scroll) result += e->scrollbar_size_.x;
    }
    cached = result;
    return result;
}

float FlowLayout::OuterWidthContribution(Element* e, float available) {
    const ComputedValues& v = Values(e);
    // Percentages of a width still being found count as auto, as 0 for margins and padding.
    const Edges edges = ComputeEdges(v, 0);
    Opt content = SpecifiedContent(v, true, std::nullopt, edges.Horizontal());
    if (!content) {
        const float room = available - edges.Horizontal() - edges.MarginsH();
        content = std::min(MaxContentWidth(e), std::max(MinContentWidth(e), room));
    }
    return AxisLimits(v, true, std::nullopt, edges.Horizontal()).Clamp(*content) + edges.Horizontal() +
           edges.MarginsH();
}

Vector2f FlowLayout::LayoutBox(Element* e, const SizeRequest& r, Edges& edges) {
    const ComputedValues& v = Values(e);
    edges = ComputeEdges(v, r.cb_width);
    const float bp_h = edges.Horizontal(), bp_v = edges.Vertical();
    const Limits limit_w = AxisLimits(v, true, r.cb_width, bp_h);
    const Limits limit_h = AxisLimits(v, false, r.cb_height, bp_v);
    Vector2f intrinsic;
    const bool replaced = e->GetIntrinsicDimensions(intrinsic);

    Opt spec_w = SpecifiedContent(v, true, r.cb_width, bp_h);
    Opt spec_h = r.content_height && !replaced ? std::nullopt : SpecifiedContent(v, false, r.cb_height, bp_v);
    if (replaced && intrinsic.x > 0 && intrinsic.y > 0) {
        // Keep the ratio when one dimension is given.
        if (spec_w && !spec_h) spec_h = *spec_w * intrinsic.y / intrinsic.x;
        if (spec_h && !spec_w) spec_w = *spec_h * intrinsic.x / intrinsic.y;
        if (!spec_w && !spec_h) {
            spec_w = intrinsic.x;
            spec_h = intrinsic.y;
        }
    }

    // A text field is 160 dp wide and one line high unless its sheet says otherwise.
    if (IsTag(e, "input")) {
        if (!spec_w) spec_w = limit_w.Clamp(kInputWidthDp * StyleResolver::DpRatio(e));
        if (!spec_h) spec_h = limit_h.Clamp(LineHeight(v));
    }

    float width;
    if (r.border_width) {
        width = std::max(0.0f, *r.border_width - bp_h);
    } else {
        const float fill = std::max(0.0f, r.available - edges.MarginsH() - bp_h);
        if (spec_w)
            width = *spec_w;
        else if (r.shrink_to_fit)
            width = std::min(MaxContentWidth(e), std::max(MinContentWidth(e), fill));
        else
            width = fill;
        width = limit_w.Clamp(width);
    }
    Opt height;
    if (r.border_height)
        height = std::max(0.0f, *r.border_height - bp_v);
    else if (spec_h)
        height = limit_h.Clamp(*spec_h);

    // Scrollbars take room from the content: a scroll bar always, an auto one when the content
    // overflows, after which the content is laid out once more, one bar narrower.
    e->scrollbar_size_ = {};
    auto bar_size = [&](bool vertical) {
        const char* tag = vertical ? "scrollbarvertical" : "scrollbarhorizontal";
        for (int i = e->GetNumChildren(false); i < e->GetNumChildren(true); ++i)
            if (IsTag(e->GetChild(i), tag))
                return ResolveOr(Values(e->GetChild(i)).Get(vertical ? P::Width : P::Height), std::nullopt, 0.0f);
        return 0.0f;
    };
    const bool any_scroll = Scrolls(v.overflow_x()) || Scrolls(v.overflow_y());
    if (v.overflow_y() == Style::Overflow::Scroll) e->scrollbar_size_.x = bar_size(true);
    if (v.overflow_x() == Style::Overflow::Scroll) e->scrollbar_size_.y = bar_size(false);

    float content_height = 0;
    auto lay_out = [&] {
        Opt inner_h = height ? Opt(std::max(0.0f, *height - e->scrollbar_size_.y)) : std::nullopt;
        e->first_baseline_ = e->last_baseline_ = std::numeric_limits<float>::quiet_NaN();
        content_height = replaced ? spec_h.value_or(0.0f)
                                  : LayoutContents(e, std::max(0.0f, width - e->scrollbar_size_.x), inner_h,
                                                   {edges.padding[3], edges.padding[0]});
    };
    lay_out();
    float final_h = height ? *height : limit_h.Clamp(content_height);
    if (!replaced && (v.overflow_x() == Style::Overflow::Auto || v.overflow_y() == Style::Overflow::Auto)) {
        bool again = false;
        for (int pass = 0; pass < 2; ++pass) {
            Vector2f extent = ContentExtent(e);
            const float client_w = width + edges.padding[1] + edges.padding[3] - e->scrollbar_size_.x;
            const float client_h = final_h + edges.padding[0] + edges.padding[2] - e->scrollbar_size_.y;
            if (v.overflow_y() == Style::Overflow::Auto && e->scrollbar_size_.x == 0 && extent.y > client_h + 0.5f) {
                e->scrollbar_size_.x = bar_size(true);
                again = e->scrollbar_size_.x > 0;
            }
            if (v.overflow_x() == Style::Overflow::Auto && e->scrollbar_size_.y == 0 && extent.x > client_w + 0.5f) {
                e->scrollbar_size_.y = bar_size(false);
                again = again || e->scrollbar_size_.y > 0;
            }
            if (!again) break;
            lay_out();
            final_h = height ? *height : limit_h.Clamp(content_height);
            again = false;
        }
    }

    e->SetBox(MakeBox(edges, {width, final_h}));
    // The content's baselines were found in the padding box.
    e->first_baseline_ += edges.border[0];
    e->last_baseline_ += edges.border[0];
    // Relative children measure their shifts against the final content box.
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (Values(c).position() != Style::Position::Relative) continue;
        c->containing_block_ = {width, final_h};
        LayoutEngine::ApplyRelativeOffset(c);
    }
    if (IsPositioned(v) || e->GetParentNode() == nullptr) LayoutAbsolutesOf(e);

    // The end padding follows the in-flow content only: a positioned box reaches as far as its own
    // margin box.
    Vector2f positioned;
    Vector2f extent = ContentExtent(e, &positioned);
    Vector2f padding_box = e->GetBox().GetSize(BoxArea::Padding);
    e->SetScrollSize({std::max({extent.x + edges.padding[1], positioned.x, padding_box.x - e->scrollbar_size_.x}),
                      std::max({extent.y + edges.padding[2], positioned.y, padding_box.y - e->scrollbar_size_.y})});
    if (any_scroll || e->GetNumChildren(true) > e->GetNumChildren(false)) PositionScrollbarThumbs(e);
    // The chosen scroll position, within this pass's range.
    e->ClampScrollToRange();
    return e->GetBox().GetSize(BoxArea::Border);
}

// The union of the in-flow and positioned descendants' margin boxes, in the padding box; with
// `out_of_flow`, the absolutely positioned children's go there instead, and so does what spills
// out of the children's own boxes.
Vector2f FlowLayout::ContentExtent(Element* e, Vector2f* out_of_flow) {
    Vector2f in_flow;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (IsScrollbar(c)) continue;
        const ComputedValues& cv = Values(c);
        if (cv.display() == Style::Display::None) continue;
        if (c->GetOffsetParent() != e) continue;
        Vector2f& extent = out_of_flow != nullptr && IsOutOfFlow(cv) ? *out_of_flow : in_flow;
        const Box& b = c->GetBox();
        Vector2f origin{c->GetOffsetLeft(), c->GetOffsetTop()};
        extent.x =
            std::max(extent.x, origin.x + b.GetSize(BoxArea::Border).x + b.GetEdge(BoxArea::Margin, BoxEdge::Right));
        extent.y =
            std::max(extent.y, origin.y + b.GetSize(BoxArea::Border).y + b.GetEdge(BoxArea::Margin, BoxEdge::Bottom));
        if (cv.overflow_x() == Style::Overflow::Visible && cv.overflow_y() == Style::Overflow::Visible &&
            !IsTag(c, "#text")) {
            // What spills out of a child (its own end padding counted already) is not padded again
            // here: a focus ring drawn just past a button in a footer's padding makes nothing scroll.
            Vector2f& spill = out_of_flow != nullptr ? *out_of_flow : extent;
            Vector2f pad = b.GetPosition(BoxArea::Padding);
            Vector2f inner = c->GetScrollSize();
            spill.x = std::max(spill.x, origin.x + pad.x + inner.x);
            spill.y = std::max(spill.y, origin.y + pad.y + inner.y);
        }
    }
    return in_flow;
}

float FlowLayout::LayoutContents(Element* e, float width, Opt height, Vector2f origin) {
    if (IsFlexContainer(Values(e))) return LayoutFlex(e, width, height, origin);
    return LayoutFlow(e, width, height, origin);
}

// Where an out-of-flow box would have been in its parent's flow, in the parent's padding box;
// its absolute layout uses it for the insets that are auto.
void FlowLayout::SetStaticPosition(Element* e, Element* parent, Vector2f position) {
    e->static_position_ = position;
    e->static_parent_ = parent;
}

float FlowLayout::LayoutFlow(Element* e, float width, Opt height, Vector2f origin) {
    float y = 0;
    // The flow's first baseline is the first one met; its last moves on with each line or box.
    auto note_baselines = [e](float first, float last) {
        if (std::isnan(e->first_baseline_)) e->first_baseline_ = first;
        if (!std::isnan(last)) e->last_baseline_ = last;
    };
    VisitFlowChildren(
        e,
        [&](const std::vector<Element*>& run) {
            Vector2f baselines;
            y += LayoutInlineRun(e, run, width, {origin.x, origin.y + y}, true, nullptr, height, &baselines);
            note_baselines(baselines.x, baselines.y);
        },
        [&](Element* c) {
            SizeRequest r;
            r.cb_width = width;
            r.cb_height = height;
            r.available = width;
            Edges edges;
            Vector2f size = LayoutBox(c, r, edges);
            // margin: auto centres a box narrower than its container.
            float free = width - size.x - edges.MarginsH();
            float left = edges.margin[3];
            if (edges.margin_auto[1] && edges.margin_auto[3])
                left = std::max(0.0f, free / 2.0f + edges.margin[3]);
            else if (edges.margin_auto[3])
                left = std::max(0.0f, free + edges.margin[3]);
            Place(c, {origin.x + left, origin.y + y + edges.margin[0]}, e, {width, height.value_or(0.0f)});
            const float top = origin.y + y + edges.margin[0];
            note_baselines(top + c->first_baseline_, top + c->last_baseline_);
            y += size.y + edges.MarginsV();
        },
        [&](Element* c) {
            SetStaticPosition(c, e, {origin.x, origin.y + y});
        });
    return y;
}

void FlowLayout::Settle(Element* x) {
    StyleResolver::Ensure(x);
    x->pending_changes_ = 0;
    x->needs_update_ = false;
    x->subtree_needs_update_ = false;
    x->layout_dirty_ = false;
    for (auto& c : x->children_) Settle(c.get());
}

bool FlowLayout::MoveTo(Element* e, Vector2f offset, Element* offset_parent) {
    e->layout_offset_ = offset;
    bool moved =
        offset.x != e->relative_offset_.x || offset.y != e->relative_offset_.y || e->offset_parent_ != offset_parent;
    if (moved) g_offsets_changed = true;
    e->SetOffset(offset, offset_parent);
    return moved;
}

bool MoveBox(Element* e, Vector2f offset, Element* offset_parent) {
    return FlowLayout::MoveTo(e, offset, offset_parent);
}

// ---- Scrollbars ----

Element* FindBar(Element* e, bool vertical) {
    const char* tag = vertical ? "scrollbarvertical" : "scrollbarhorizontal";
    for (int i = e->GetNumChildren(false); i < e->GetNumChildren(true); ++i)
        if (IsTag(e->GetChild(i), tag)) return e->GetChild(i);
    return nullptr;
}

Element* FindPart(Element* bar, const char* tag) {
    for (int i = 0; i < bar->GetNumChildren(true); ++i)
        if (IsTag(bar->GetChild(i), tag)) return bar->GetChild(i);
    return nullptr;
}

} // namespace layout

// Creates the scrollbars of an element that scrolls, styled, without marking anything for
// another layout: they are part of the layout that is running.
void LayoutEngine::EnsureScrollbar(Element* e, bool vertical) {
    if (FindBar(e, vertical)) return;
    ElementDocument* doc = e->GetOwnerDocument();
    if (!doc) return;
    ElementPtr bar = doc->CreateElement(vertical ? "scrollbarvertical" : "scrollbarhorizontal");
    for (const char* part : {"slidertrack", "sliderbar", "sliderarrowdec", "sliderarrowinc"})
        bar->AppendChild(doc->CreateElement(part), false);
    const uint8_t pending = e->pending_changes_;
    const bool needs_update = e->needs_update_;
    Element* raw = e->AppendChild(std::move(bar), false);
    e->pending_changes_ = pending;
    e->needs_update_ = needs_update;
    layout::FlowLayout::Settle(raw);
}

namespace layout {

// Lays out one bar: the arrows at its ends, the track between them, and the sliderbar in the
// track, at least as long as it is wide, placed by the scroll position.
void FlowLayout::LayoutBar(Element* e, Element* bar, bool vertical) {
    const Vector2f padding = e->GetBox().GetSize(BoxArea::Padding);
    const float thickness = vertical ? e->scrollbar_size_.x : e->scrollbar_size_.y;
    const bool shown = thickness > 0;
    const float length = shown ? (vertical ? padding.y - e->scrollbar_size_.y : padding.x - e->scrollbar_size_.x) : 0;
    const Vector2f bar_size = vertical ? Vector2f{thickness, length} : Vector2f{length, thickness};
    bar->SetBox(MakeBox(Edges{}, bar_size));
    if (bar->scrolls_with_parent_) bar->MarkMoved();
    bar->scrolls_with_parent_ = false;
    const Vector2f bar_pos = vertical ? Vector2f{padding.x - thickness, 0} : Vector2f{0, padding.y - thickness};
    MoveTo(bar, bar_pos, e);
    Element* dec = FindPart(bar, "sliderarrowdec");
    Element* inc = FindPart(bar, "sliderarrowinc");
    Element* track = FindPart(bar, "slidertrack");
    Element* thumb = FindPart(bar, "sliderbar");
    auto arrow_length = [&](Element* arrow) {
        if (!arrow || !shown) return 0.0f;
        return std::max(0.0f, ResolveOr(Values(arrow).Get(vertical ? P::Height : P::Width), std::nullopt, 0.0f));
    };
    const float dec_len = arrow_length(dec), inc_len = arrow_length(inc);
    const float track_len = std::max(0.0f, length - dec_len - inc_len);
    auto put = [&](Element* part, float along, float size) {
        if (!part) return;
        Vector2f s = vertical ? Vector2f{thickness, size} : Vector2f{size, thickness};
        Vector2f pos = vertical ? Vector2f{0, along} : Vector2f{along, 0};
        part->SetBox(MakeBox(Edges{}, s));
        MoveTo(part, pos, bar);
    };
    put(dec, 0, dec_len);
    put(inc, length - inc_len, inc_len);
    put(track, dec_len, track_len);
    const float client = vertical ? e->GetClientHeight() : e->GetClientWidth();
    const float content = vertical ? e->GetScrollSize().y : e->GetScrollSize().x;
    const float scroll = vertical ? e->GetScrollTop() : e->GetScrollLeft();
    float thumb_len = content > 0 ? track_len * std::min(1.0f, client / content) : track_len;
    thumb_len = std::min(track_len, std::max(thumb_len, thickness));
    const float range = content - client;
    const float along = dec_len + (range > 0 ? (track_len - thumb_len) * scroll / range : 0.0f);
    put(thumb, along, thumb_len);
}

} // namespace layout

void PositionScrollbarThumbs(Element* e) {
    if (!e) return;
    const ComputedValues& v = e->GetComputedValues();
    for (bool vertical : {true, false}) {
        Style::Overflow o = vertical ? v.overflow_y() : v.overflow_x();
        Element* bar = FindBar(e, vertical);
        (void)o;
        if (bar) layout::FlowLayout::LayoutBar(e, bar, vertical);
    }
}

// ---- Entry points ----

namespace layout {

void FlowLayout::ClearLayoutDirty(Element* e) {
    e->layout_dirty_ = false;
    for (int i = 0; i < e->GetNumChildren(true); ++i) ClearLayoutDirty(e->GetChild(i));
}

// The scrollbars an element needs exist before its layout reads their sizes.
void CreateScrollbars(Element* e) {
    const ComputedValues& v = Values(e);
    if (v.display() == Style::Display::None) return;
    for (bool vertical : {true, false})
        if (Scrolls(vertical ? v.overflow_y() : v.overflow_x())) LayoutEngine::EnsureScrollbar(e, vertical);
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        if (!IsScrollbar(e->GetChild(i))) CreateScrollbars(e->GetChild(i));
}

} // namespace layout

void LayoutEngine::LayoutRoot(Element* root, Vector2i dimensions) {
    CreateScrollbars(root);
    layout::FlowLayout::ClearLayoutDirty(root);
    layout::FlowLayout engine;
    if (root->GetParentNode()) {
        // An absolute box laid out alone, in its containing block: the nearest positioned
        // ancestor, else the document.
        Element* cb = root->GetParentNode();
        while (cb->GetParentNode() && !IsPositioned(Values(cb))) cb = cb->GetParentNode();
        engine.LayoutAbsolute(root, cb);
        return;
    }
    engine.LayoutDocument(root, {float(dimensions.x), float(dimensions.y)});
}

void LayoutEngine::ApplyRelativeOffset(Element* e) {
    const ComputedValues& v = Values(e);
    Vector2f shift;
    if (v.position() == Style::Position::Relative) {
        const Vector2f cb = e->containing_block_;
        if (Opt l = Resolve(v.Get(P::Left), cb.x))
            shift.x = *l;
        else if (Opt r = Resolve(v.Get(P::Right), cb.x))
            shift.x = -*r;
        if (Opt t = Resolve(v.Get(P::Top), cb.y))
            shift.y = *t;
        else if (Opt b = Resolve(v.Get(P::Bottom), cb.y))
            shift.y = -*b;
    }
    Vector2f offset{e->layout_offset_.x + shift.x, e->layout_offset_.y + shift.y};
    if (offset.x != e->relative_offset_.x || offset.y != e->relative_offset_.y) g_offsets_changed = true;
    e->SetOffset(offset, e->offset_parent_);
}

void LayoutEngine::MarkOffsetsChanged() { g_offsets_changed = true; }

bool LayoutEngine::TakeOffsetsChanged() {
    bool changed = g_offsets_changed;
    g_offsets_changed = false;
    return changed;
}

void LayoutEngine::InvalidateIntrinsicSizes(Element* e) {
    for (Element* a = e; a; a = a->parent_) {
        a->max_content_width_ = -1.0f;
        a->min_content_width_ = -1.0f;
    }
}

} // namespace quarndoc
