// Layout: absolutely positioned boxes: insets, the static position, the containing block's
// absolutes and the document's own layout.
#include "layout_internal.h"

namespace quarndoc {

using namespace layout;

namespace layout {

// ---- Absolute boxes ----

// A box's border-box offset in its containing block from its insets (none where auto), margins
// and size: centred by auto margins between two insets, else from the start inset, else from
// the end one, else at the static position.
Vector2f InsetOffset(const Edges& edges, Opt left, Opt right, Opt top, Opt bottom, Vector2f cb, Vector2f size,
                     Vector2f static_pos) {
    auto place = [](Opt start, Opt end, float cb_size, float size, float m0, float m1, bool a0, bool a1,
                    float static_pos) {
        if (start && end && a0 && a1) return *start + std::max(0.0f, cb_size - *start - *end - size) / 2;
        if (start) return *start + m0;
        if (end) return cb_size - *end - m1 - size;
        return static_pos + m0;
    };
    return {place(left, right, cb.x, size.x, edges.margin[3], edges.margin[1], edges.margin_auto[3],
                  edges.margin_auto[1], static_pos.x),
            place(top, bottom, cb.y, size.y, edges.margin[0], edges.margin[2], edges.margin_auto[0],
                  edges.margin_auto[2], static_pos.y)};
}

// The static position in the containing block's padding box: from the parent's padding box up
// the offset parents; the containing block's content origin when the parent's flow did not
// record one (an inline parent) or the chain does not reach the containing block.
Vector2f FlowLayout::StaticPosition(Element* e, Element* containing) {
    const Vector2f content_origin{containing->GetBox().GetEdge(BoxArea::Padding, BoxEdge::Left),
                                  containing->GetBox().GetEdge(BoxArea::Padding, BoxEdge::Top)};
    // The parent's flow, or for a box inside inline content the flow of the block holding it.
    Element* flow = e->GetParentNode();
    while (flow && flow != e->static_parent_ && flow != containing) flow = flow->GetParentNode();
    if (!e->static_parent_ || flow != e->static_parent_) return content_origin;
    Vector2f p = e->static_position_;
    for (Element* a = e->static_parent_; a != containing; a = a->offset_parent_) {
        if (!a || !a->offset_parent_) return content_origin;
        const Vector2f border = a->GetBox().GetPosition(BoxArea::Padding);
        p = {p.x + a->relative_offset_.x + border.x, p.y + a->relative_offset_.y + border.y};
    }
    return p;
}

void FlowLayout::LayoutAbsolute(Element* e, Element* containing) {
    const ComputedValues& v = Values(e);
    const Vector2f cb = containing->GetBox().GetSize(BoxArea::Padding);
    const Vector2f static_pos = StaticPosition(e, containing);
    Opt left = Resolve(v.Get(P::Left), cb.x), right = Resolve(v.Get(P::Right), cb.x);
    Opt top = Resolve(v.Get(P::Top), cb.y), bottom = Resolve(v.Get(P::Bottom), cb.y);
    const Edges pre = ComputeEdges(v, cb.x);
    SizeRequest r;
    r.cb_width = cb.x;
    r.cb_height = cb.y;
    r.shrink_to_fit = true;
    r.available = cb.x - left.value_or(0.0f) - right.value_or(0.0f);
    const bool auto_w = !SpecifiedContent(v, true, cb.x, pre.Horizontal());
    const bool auto_h = !SpecifiedContent(v, false, cb.y, pre.Vertical());
    if (auto_w && left && right) r.border_width = std::max(0.0f, cb.x - *left - *right - pre.MarginsH());
    if (auto_h && top && bottom) r.border_height = std::max(0.0f, cb.y - *top - *bottom - pre.MarginsV());
    Edges edges;
    Vector2f size = LayoutBox(e, r, edges);
    Place(e, InsetOffset(edges, left, right, top, bottom, cb, size, static_pos), containing, cb);
}

// The document element is a block in the context's box: its insets (0 where none is set, or
// where all four are auto) bound the room its width and height fill when they are auto, within
// its min and max sizes, so a document with none of them fills the context.
void FlowLayout::LayoutDocument(Element* e, Vector2f context) {
    const ComputedValues& v = Values(e);
    Opt left = Resolve(v.Get(P::Left), context.x), right = Resolve(v.Get(P::Right), context.x);
    Opt top = Resolve(v.Get(P::Top), context.y), bottom = Resolve(v.Get(P::Bottom), context.y);
    if (!left && !right) left = right = 0.0f;
    if (!top && !bottom) top = bottom = 0.0f;
    const Edges pre = ComputeEdges(v, context.x);
    SizeRequest r;
    r.cb_width = context.x;
    r.cb_height = context.y;
    r.available = context.x - left.value_or(0.0f) - right.value_or(0.0f);
    if (!SpecifiedContent(v, false, context.y, pre.Vertical())) {
        const float room = context.y - top.value_or(0.0f) - bottom.value_or(0.0f) - pre.MarginsV() - pre.Vertical();
        const Limits limits = AxisLimits(v, false, context.y, pre.Vertical());
        r.border_height = limits.Clamp(std::max(0.0f, room)) + pre.Vertical();
    }
    Edges edges;
    const Vector2f size = LayoutBox(e, r, edges);
    MoveTo(e, InsetOffset(edges, left, right, top, bottom, context, size, {}), nullptr);
}

// Lays out the absolute boxes whose containing block is this positioned element: the walk goes
// through static descendants and stops at positioned ones, which do their own.
void FlowLayout::LayoutAbsolutesOf(Element* containing) {
    struct Walk {
        static void Visit(FlowLayout& engine, Element* containing, Element* e) {
            for (int i = 0; i < e->GetNumChildren(true); ++i) {
                Element* c = e->GetChild(i);
                const ComputedValues& cv = Values(c);
                if (cv.display() == Style::Display::None) continue;
                if (IsOutOfFlow(cv)) {
                    engine.LayoutAbsolute(c, containing);
                    continue;
                }
                if (!IsPositioned(cv)) Visit(engine, containing, c);
            }
        }
    };
    Walk::Visit(*this, containing, containing);
}

} // namespace layout
} // namespace quarndoc
