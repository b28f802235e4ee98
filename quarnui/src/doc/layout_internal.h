// The layout engine's shared parts: the length and box helpers, the walk over a box's flow
// children, and the FlowLayout engine, whose block flow is in layout.cpp, its line boxes in
// layout_inline.cpp, flex in layout_flex.cpp and absolute boxes in layout_positioned.cpp.
#pragma once

#include "internal.h"

#include <quarndoc/element_document.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quarndoc::layout {

using P = PropertyId;
using Opt = std::optional<float>;
inline constexpr float kUnbounded = std::numeric_limits<float>::infinity();

inline const ComputedValues& Values(Element* e) { return e->GetComputedValues(); }

// Set when a layout moved a box, so the batches that bake positions in are rebuilt.
inline bool g_offsets_changed = false;

// A length: px (or a bare number), a percentage of a known reference, else none (auto).
inline Opt Resolve(const ComputedValue& v, Opt reference) {
    if (v.unit == Unit::PX || v.unit == Unit::NUMBER) return v.number;
    if (v.unit == Unit::PERCENT && reference) return v.number * *reference / 100.0f;
    return std::nullopt;
}

inline float ResolveOr(const ComputedValue& v, Opt reference, float fallback) {
    return Resolve(v, reference).value_or(fallback);
}

inline bool IsTag(const Element* e, const char* tag) { return e->GetTagName() == tag; }
inline bool IsScrollbar(const Element* e) { return IsTag(e, "scrollbarvertical") || IsTag(e, "scrollbarhorizontal"); }
inline bool IsOutOfFlow(const ComputedValues& v) {
    return v.position() == Style::Position::Absolute || v.position() == Style::Position::Fixed;
}
inline bool IsPositioned(const ComputedValues& v) { return v.position() != Style::Position::Static; }
inline bool Scrolls(Style::Overflow o) { return o == Style::Overflow::Auto || o == Style::Overflow::Scroll; }
// A box that clips its content on either axis, whose automatic minimum size as a flex item is 0.
inline bool IsScrollContainer(const ComputedValues& v) {
    return v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible;
}
// The outer display types that sit on lines: inline, and the atomic inline-block and inline-flex
// (inline-table lays out as a block, as the other table forms do).
inline bool IsInlineDisplay(Style::Display d) {
    return d == Style::Display::Inline || d == Style::Display::InlineBlock || d == Style::Display::InlineFlex;
}

// Margins, borders and padding in px, indexed by BoxEdge.
struct Edges {
    std::array<float, 4> margin{}, border{}, padding{};
    std::array<bool, 4> margin_auto{};

    float Horizontal() const { return border[1] + border[3] + padding[1] + padding[3]; }
    float Vertical() const { return border[0] + border[2] + padding[0] + padding[2]; }
    float MarginsH() const { return margin[1] + margin[3]; }
    float MarginsV() const { return margin[0] + margin[2]; }
};

inline Edges ComputeEdges(const ComputedValues& v, float cb_width) {
    Edges e;
    static constexpr P margins[4] = {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft};
    static constexpr P borders[4] = {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth};
    static constexpr P paddings[4] = {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft};
    for (int i = 0; i < 4; ++i) {
        const ComputedValue& m = v.Get(margins[i]);
        e.margin_auto[size_t(i)] = m.unit == Unit::KEYWORD;
        e.margin[size_t(i)] = ResolveOr(m, cb_width, 0.0f);
        // A border above 0 is at least one pixel.
        float b = std::max(0.0f, ResolveOr(v.Get(borders[i]), std::nullopt, 0.0f));
        e.border[size_t(i)] = b > 0 && b < 1 ? 1.0f : b;
        e.padding[size_t(i)] = std::max(0.0f, ResolveOr(v.Get(paddings[i]), cb_width, 0.0f));
    }
    return e;
}

inline Box MakeBox(const Edges& edges, Vector2f content) {
    Box box;
    box.SetContent({std::max(0.0f, content.x), std::max(0.0f, content.y)});
    for (int i = 0; i < 4; ++i) {
        box.SetEdge(BoxArea::Margin, BoxEdge(i), edges.margin[size_t(i)]);
        box.SetEdge(BoxArea::Border, BoxEdge(i), edges.border[size_t(i)]);
        box.SetEdge(BoxArea::Padding, BoxEdge(i), edges.padding[size_t(i)]);
    }
    return box;
}

// Min and max of one axis as content sizes, from the element's box-sizing.
struct Limits {
    float min = 0;
    float max = kUnbounded;
    float Clamp(float v) const { return std::max(min, std::min(v, max)); }
};

inline Limits AxisLimits(const ComputedValues& v, bool horizontal, Opt reference, float edges) {
    const bool border_box = v.box_sizing() == Style::BoxSizing::BorderBox;
    auto content = [&](float specified) { return border_box ? std::max(0.0f, specified - edges) : specified; };
    Limits l;
    if (Opt m = Resolve(v.Get(horizontal ? P::MinWidth : P::MinHeight), reference)) l.min = content(*m);
    if (Opt m = Resolve(v.Get(horizontal ? P::MaxWidth : P::MaxHeight), reference)) l.max = content(*m);
    l.max = std::max(l.max, l.min);
    return l;
}

// A specified width or height as a content size, or none when it is auto or an unresolvable %.
inline Opt SpecifiedContent(const ComputedValues& v, bool horizontal, Opt reference, float edges) {
    Opt s = Resolve(v.Get(horizontal ? P::Width : P::Height), reference);
    if (!s) return std::nullopt;
    if (v.box_sizing() == Style::BoxSizing::BorderBox) return std::max(0.0f, *s - edges);
    return std::max(0.0f, *s);
}

inline bool IsInlineLevel(Element* e);

inline bool HasBlockLevelChild(Element* e) {
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        const ComputedValues& v = Values(c);
        if (v.display() == Style::Display::None || IsOutOfFlow(v)) continue;
        if (!IsInlineLevel(c)) return true;
    }
    return false;
}

// An inline-block or inline-flex box in flow: laid out as a whole, shrunk to fit, and placed on
// a line as one piece.
inline bool IsAtomicInline(Element* e) {
    if (IsTag(e, "#text")) return false;
    const ComputedValues& v = Values(e);
    return (v.display() == Style::Display::InlineBlock || v.display() == Style::Display::InlineFlex) && !IsOutOfFlow(v);
}

// Text, br, atomic inlines and inline elements that hold only inline content take part in line
// boxes.
inline bool IsInlineLevel(Element* e) {
    if (IsTag(e, "#text")) return true;
    if (IsAtomicInline(e)) return true;
    const ComputedValues& v = Values(e);
    if (v.display() != Style::Display::Inline || IsOutOfFlow(v)) return false;
    Vector2f intrinsic;
    if (IsTag(e, "input") || e->GetIntrinsicDimensions(intrinsic)) return false;
    return IsTag(e, "br") || !HasBlockLevelChild(e);
}

// Text laid out nowhere: no pieces and an empty box at the container's origin.
void DropText(ElementText* text, Element* container);
// Moves a laid-out box to an offset in its offset parent; whether it moved.
bool MoveBox(Element* e, Vector2f offset, Element* offset_parent);
// The height of a line of text in the element's style: its strut above and below the baseline.
float LineHeight(const ComputedValues& v);

inline constexpr float kInputWidthDp = 160.0f;

inline bool IsFlexContainer(const ComputedValues& v) {
    return v.display() == Style::Display::Flex || v.display() == Style::Display::InlineFlex;
}

// Text that is nothing but white space, which a flex container drops.
inline bool IsWhiteSpaceOnly(Element* e) {
    if (!IsTag(e, "#text")) return false;
    for (char c : static_cast<ElementText*>(e)->GetText())
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    return true;
}

// Visits the children that take part in the element's flow, in order: each maximal run of
// inline-level children goes to `run` (with the out-of-flow children after its first one, which
// mark their static positions in its lines), each block-level child to `block`, and every other
// out-of-flow child to `out_of_flow`. Hidden and scrollbar children are passed over. In a flex container every child
// element is an item of its own, laid out as a block whatever its display (inline and inline-block become block,
// inline-flex stays flex), a run is contiguous text only, and a run of nothing but white space is dropped.
template <typename Run, typename Block, typename OutOfFlow>
inline void VisitFlowChildren(Element* e, Run&& run, Block&& block, OutOfFlow&& out_of_flow) {
    const bool flex = IsFlexContainer(Values(e));
    std::vector<Element*> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        if (!flex || !std::all_of(pending.begin(), pending.end(), IsWhiteSpaceOnly))
            run(pending);
        else
            for (Element* text : pending) DropText(static_cast<ElementText*>(text), e);
        pending.clear();
    };
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (IsScrollbar(c)) continue;
        const ComputedValues& cv = Values(c);
        if (cv.display() == Style::Display::None) continue;
        if (IsOutOfFlow(cv)) {
            if (!flex && !pending.empty())
                pending.push_back(c);
            else
                out_of_flow(c);
            continue;
        }
        if (flex ? IsTag(c, "#text") : IsInlineLevel(c)) {
            pending.push_back(c);
            continue;
        }
        flush();
        block(c);
    }
    flush();
}

template <typename Run, typename Block>
inline void VisitFlowChildren(Element* e, Run&& run, Block&& block) {
    VisitFlowChildren(e, run, block, [](Element*) {});
}

struct SizeRequest {
    float cb_width = 0;
    Opt cb_height;
    Opt border_width;  // imposed border-box width (a flexed or stretched size)
    Opt border_height; // imposed, definite border-box height
    bool shrink_to_fit = false;
    float available = 0; // the width a box fills, margins included
    // Measures the content: the box's own height is taken as auto (a flex item's automatic minimum).
    bool content_height = false;
};

// The two intrinsic widths: the narrowest a box's content can take without overflowing (every
// break taken), and the widest it takes when no line breaks but the forced ones.
enum class Intrinsic { MinContent, MaxContent };

class FlowLayout {
public:
    // Lays out a box and its subtree; returns its border-box size. The caller places it.
    Vector2f LayoutBox(Element* e, const SizeRequest& r, Edges& edges);
    float IntrinsicWidth(Element* e, Intrinsic which);
    float MaxContentWidth(Element* e) { return IntrinsicWidth(e, Intrinsic::MaxContent); }
    float MinContentWidth(Element* e) { return IntrinsicWidth(e, Intrinsic::MinContent); }
    // A box's outer width (margins included) as a piece of its parent's content, for an
    // available width: its specified width, else its content's shrunk to fit (so 0 gives the
    // min-content and an unbounded width the max-content contribution).
    float OuterWidthContribution(Element* e, float available);
    void LayoutAbsolute(Element* e, Element* containing);
    void LayoutDocument(Element* e, Vector2f context);
    void LayoutAbsolutesOf(Element* e);
    static void LayoutBar(Element* e, Element* bar, bool vertical);
    static void ClearLayoutDirty(Element* e);
    static void Settle(Element* e);
    static bool MoveTo(Element* e, Vector2f offset, Element* offset_parent);
    static void SetStaticPosition(Element* e, Element* parent, Vector2f position);
    static Vector2f StaticPosition(Element* e, Element* containing);

private:
    float LayoutContents(Element* e, float width, Opt height, Vector2f origin);
    float LayoutFlow(Element* e, float width, Opt height, Vector2f origin);
    float LayoutFlex(Element* e, float width, Opt height, Vector2f origin);
    // Lays out a run of inline-level children in lines of the given width; returns their height.
    // Without commit it only measures: the widest line goes to `max_width`, and atomic inlines
    // count with their width contributions (their heights are not measured). With commit it
    // places the pieces and records the first and last baselines in `baselines` (NaN without a
    // line), from the container's padding box.
    float LayoutInlineRun(Element* e, const std::vector<Element*>& run, float width, Vector2f origin, bool commit,
                          float* max_width = nullptr, Opt cb_height = std::nullopt, Vector2f* baselines = nullptr);
    void PlaceInlineElements(const std::vector<Element*>& inlines, Element* container);
    void Place(Element* e, Vector2f offset, Element* offset_parent, Vector2f containing);
    Vector2f ContentExtent(Element* e, Vector2f* out_of_flow = nullptr);
};

} // namespace quarndoc::layout
