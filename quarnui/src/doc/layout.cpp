// Layout: block flow with inline line boxes, single-line flex, absolute and relative positioning,
// intrinsic widths, overflow with scrollbars. Lengths are px; dp is resolved by the cascade.
#include "internal.h"
#include "text.h"

#include <quarndoc/element_document.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace quarndoc {

namespace layout {}
using namespace layout;

namespace layout {

using P = PropertyId;
using Opt = std::optional<float>;
constexpr float kUnbounded = std::numeric_limits<float>::infinity();

const ComputedValues& Values(Element* e) { return e->GetComputedValues(); }

// Set when a layout moved a box, so the batches that bake positions in are rebuilt.
bool g_offsets_changed = false;

// A length: px (or a bare number), a percentage of a known reference, else none (auto).
Opt Resolve(const ComputedValue& v, Opt reference) {
    if (v.unit == Unit::PX || v.unit == Unit::NUMBER) return v.number;
    if (v.unit == Unit::PERCENT && reference) return v.number * *reference / 100.0f;
    return std::nullopt;
}

float ResolveOr(const ComputedValue& v, Opt reference, float fallback) {
    return Resolve(v, reference).value_or(fallback);
}

bool IsTag(const Element* e, const char* tag) { return e->GetTagName() == tag; }
bool IsScrollbar(const Element* e) { return IsTag(e, "scrollbarvertical") || IsTag(e, "scrollbarhorizontal"); }
bool IsOutOfFlow(const ComputedValues& v) {
    return v.position() == Style::Position::Absolute || v.position() == Style::Position::Fixed;
}
bool IsPositioned(const ComputedValues& v) { return v.position() != Style::Position::Static; }
bool Scrolls(Style::Overflow o) { return o == Style::Overflow::Auto || o == Style::Overflow::Scroll; }

// Margins, borders and padding in px, indexed by BoxEdge.
struct Edges {
    std::array<float, 4> margin{}, border{}, padding{};
    std::array<bool, 4> margin_auto{};

    float Horizontal() const { return border[1] + border[3] + padding[1] + padding[3]; }
    float Vertical() const { return border[0] + border[2] + padding[0] + padding[2]; }
    float MarginsH() const { return margin[1] + margin[3]; }
    float MarginsV() const { return margin[0] + margin[2]; }
};

Edges ComputeEdges(const ComputedValues& v, float cb_width) {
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

Box MakeBox(const Edges& edges, Vector2f content) {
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

Limits AxisLimits(const ComputedValues& v, bool horizontal, Opt reference, float edges) {
    const bool border_box = v.box_sizing() == Style::BoxSizing::BorderBox;
    auto content = [&](float specified) { return border_box ? std::max(0.0f, specified - edges) : specified; };
    Limits l;
    if (Opt m = Resolve(v.Get(horizontal ? P::MinWidth : P::MinHeight), reference)) l.min = content(*m);
    if (Opt m = Resolve(v.Get(horizontal ? P::MaxWidth : P::MaxHeight), reference)) l.max = content(*m);
    l.max = std::max(l.max, l.min);
    return l;
}

// A specified width or height as a content size, or none when it is auto or an unresolvable %.
Opt SpecifiedContent(const ComputedValues& v, bool horizontal, Opt reference, float edges) {
    Opt s = Resolve(v.Get(horizontal ? P::Width : P::Height), reference);
    if (!s) return std::nullopt;
    if (v.box_sizing() == Style::BoxSizing::BorderBox) return std::max(0.0f, *s - edges);
    return std::max(0.0f, *s);
}

bool IsInlineLevel(Element* e);

bool HasBlockLevelChild(Element* e) {
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        const ComputedValues& v = Values(c);
        if (v.display() == Style::Display::None || IsOutOfFlow(v)) continue;
        if (!IsInlineLevel(c)) return true;
    }
    return false;
}

// Text, br and inline elements that hold only inline content take part in line boxes.
bool IsInlineLevel(Element* e) {
    if (IsTag(e, "#text")) return true;
    const ComputedValues& v = Values(e);
    if (v.display() != Style::Display::Inline || IsOutOfFlow(v)) return false;
    Vector2f intrinsic;
    if (IsTag(e, "input") || e->GetIntrinsicDimensions(intrinsic)) return false;
    return IsTag(e, "br") || !HasBlockLevelChild(e);
}

// ---- Line boxes ----

// A piece of text up to a break opportunity, with the spaces after it, which hang at a line end.
struct Word {
    ElementText* owner = nullptr;
    std::shared_ptr<const ShapedText> shaped;
    float width = 0;
    float space_width = 0;
    float above = 0, below = 0; // the run's half-leading box around the baseline
    bool break_after = false;   // a line may end after this word
    bool forced_break = false;  // a line must end after this word (newline, br)
    bool wraps = true;          // the owner's white-space lets lines wrap
    Element* marker = nullptr;  // an out-of-flow box, whose static position is here
};

struct Strut {
    float above = 0, below = 0;
};

struct RunStyle {
    int face = -1;
    float size = 0;
    float letter_spacing = 0;
    Strut strut;
};

RunStyle StyleOf(const ComputedValues& v) {
    RunStyle s;
    s.size = v.font_size();
    s.letter_spacing = ResolveOr(v.Get(P::LetterSpacing), std::nullopt, 0.0f);
    s.face = MatchFontFace(v.font_family(), v.font_style() == Style::FontStyle::Italic, v.font_weight());
    FontMetrics m = GetFontMetrics(s.face, s.size);
    const ComputedValue& lh = v.Get(P::LineHeight);
    float line_height = lh.unit == Unit::PX       ? lh.number
                        : lh.unit == Unit::NUMBER ? lh.number * s.size
                                                  : m.ascent + m.descent + m.line_gap;
    float half_leading = (line_height - (m.ascent + m.descent)) / 2.0f;
    s.strut.above = m.ascent + half_leading;
    s.strut.below = m.descent + half_leading;
    return s;
}

bool MoveBox(Element* e, Vector2f offset, Element* offset_parent);

constexpr float kInputWidthDp = 160.0f;

float LineHeight(const ComputedValues& v) {
    const Strut s = StyleOf(v).strut;
    return s.above + s.below;
}

class LineBuilder {
public:
    explicit LineBuilder(Element* container) : container_(container) {}

    void Add(Element* leaf) {
        if (IsTag(leaf, "br")) {
            Word w;
            w.forced_break = true;
            words_.push_back(std::move(w));
            at_line_start_ = true;
            return;
        }
        if (!IsTag(leaf, "#text")) {
            Word w;
            w.marker = leaf;
            words_.push_back(std::move(w));
            return;
        }
        auto* text = static_cast<ElementText*>(leaf);
        const ComputedValues& v = Values(text);
        const Style::WhiteSpace ws = v.white_space();
        const bool collapse_spaces =
            ws == Style::WhiteSpace::Normal || ws == Style::WhiteSpace::Nowrap || ws == Style::WhiteSpace::Preline;
        const bool keep_newlines = ws != Style::WhiteSpace::Normal && ws != Style::WhiteSpace::Nowrap;
        const bool wraps = ws != Style::WhiteSpace::Nowrap && ws != Style::WhiteSpace::Pre;
        const RunStyle style = StyleOf(v);
        texts_.push_back(text);

        String content = text->GetText();
        ApplyTextTransform(content, v.text_transform(), word_start_);

        String visible, spaces;
        auto emit = [&](bool forced, bool zero_width_break) {
            if (visible.empty() && spaces.empty() && !forced && !zero_width_break) return;
            Word w;
            w.owner = text;
            w.wraps = wraps;
            w.above = style.strut.above;
            w.below = style.strut.below;
            if (!visible.empty()) {
                w.shaped = ShapeText(visible, style.face, style.size, style.letter_spacing);
                w.width = w.shaped->width;
            }
            if (!spaces.empty()) w.space_width = ShapeText(spaces, style.face, style.size, style.letter_spacing)->width;
            w.break_after = wraps && (!spaces.empty() || zero_width_break);
            w.forced_break = forced;
            words_.push_back(std::move(w));
            visible.clear();
            spaces.clear();
        };
        size_t pos = 0;
        while (pos < content.size()) {
            const size_t start = pos;
            char32_t c = DecodeUtf8(content, pos);
            if (c == '\r') continue;
            if (c == '\n' && keep_newlines) {
                emit(true, false);
                at_line_start_ = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\f') {
                if (collapse_spaces && (at_line_start_ || last_was_space_)) continue;
                spaces += ' ';
                last_was_space_ = true;
                continue;
            }
            if (c == 0x200B) {
                emit(false, true);
                continue;
            }
            if (!spaces.empty()) emit(false, false);
            visible.append(content, start, pos - start);
            last_was_space_ = false;
            at_line_start_ = false;
        }
        emit(false, false);
    }

    struct Result {
        float height = 0;
        float max_line_width = 0;
        // With commit, the static positions of the out-of-flow boxes met in the run: an inline
        // one where it falls in its line, a block one at the start of the line after it.
        std::vector<std::pair<Element*, Vector2f>> static_positions;
    };

    // Fills lines of the given width from `origin` (in the container's padding box); with
    // commit, sets the text elements' boxes, offsets and fragments.
    Result Layout(float width, Vector2f origin, bool commit) {
        const ComputedValues& cv = Values(container_);
        const RunStyle strut = StyleOf(cv);
        struct Placed {
            const Word* word;
            float x;
        };
        struct Line {
            std::vector<Placed> words;
            float width = 0;
            Strut metrics;
        };
        std::vector<Line> lines(1);
        lines[0].metrics = strut.strut;
        struct Marker {
            Element* element;
            size_t line;
            float x;
        };
        std::vector<Marker> markers;
        float x = 0;
        std::vector<const Word*> group;
        auto finish_line = [&] {
            lines.emplace_back();
            lines.back().metrics = strut.strut;
            x = 0;
        };
        auto place_group = [&] {
            if (group.empty()) return;
            float group_width = 0;
            for (const Word* w : group) group_width += w->width + w->space_width;
            group_width -= group.back()->space_width;
            if (!lines.back().words.empty() && group.front()->wraps && x + group_width > width + 0.01f) finish_line();
            Line& line = lines.back();
            for (const Word* w : group) {
                if (w->marker) {
                    markers.push_back({w->marker, lines.size() - 1, x});
                    continue;
                }
                if (w->owner) {
                    line.words.push_back({w, x});
                    line.metrics.above = std::max(line.metrics.above, w->above);
                    line.metrics.below = std::max(line.metrics.below, w->below);
                }
                x += w->width + w->space_width;
                line.width = x - w->space_width;
            }
            bool forced = group.back()->forced_break;
            group.clear();
            if (forced) finish_line();
        };
        for (const Word& w : words_) {
            group.push_back(&w);
            if (w.break_after || w.forced_break) place_group();
        }
        place_group();
        if (lines.size() > 1 && lines.back().words.empty()) lines.pop_back();

        Result result;
        const Style::TextAlign align = cv.text_align();
        float y = 0;
        struct Bounds {
            float x0 = kUnbounded, y0 = kUnbounded, x1 = -kUnbounded, y1 = -kUnbounded;
        };
        std::vector<Bounds> bounds(commit ? texts_.size() : 0);
        std::vector<std::vector<TextFragment>> fragments(commit ? texts_.size() : 0);
        // Each line's top, height and alignment shift, for the markers.
        struct LineStart {
            float top, height, shift;
        };
        std::vector<LineStart> line_starts;
        for (const Line& line : lines) {
            result.max_line_width = std::max(result.max_line_width, line.width);
            const float line_height = line.metrics.above + line.metrics.below;
            if (commit) {
                float shift = 0;
                if (std::isfinite(width)) {
                    if (align == Style::TextAlign::Right) shift = width - line.width;
                    if (align == Style::TextAlign::Center) shift = (width - line.width) / 2.0f;
                }
                if (!markers.empty()) line_starts.push_back({y, line_height, shift});
                const float baseline = std::round(origin.y + y + line.metrics.above);
                for (const Placed& p : line.words) {
                    size_t index = size_t(std::find(texts_.begin(), texts_.end(), p.word->owner) - texts_.begin());
                    float left = origin.x + shift + p.x;
                    Bounds& b = bounds[index];
                    b.x0 = std::min(b.x0, left);
                    b.x1 = std::max(b.x1, left + p.word->width + p.word->space_width);
                    b.y0 = std::min(b.y0, origin.y + y);
                    b.y1 = std::max(b.y1, origin.y + y + line_height);
                    if (p.word->shaped) fragments[index].push_back({{left, baseline}, p.word->shaped});
                }
            }
            y += line_height;
        }
        // Markers alone make no line.
        result.height = std::all_of(words_.begin(), words_.end(), [](const Word& w) { return w.marker; }) ? 0 : y;
        if (commit) {
            for (const Marker& m : markers) {
                const LineStart at = m.line < line_starts.size() ? line_starts[m.line] : LineStart{y, 0, 0};
                if (Values(m.element).display() == Style::Display::Inline)
                    result.static_positions.push_back({m.element, {origin.x + at.shift + m.x, origin.y + at.top}});
                else
                    result.static_positions.push_back({m.element, {origin.x, origin.y + at.top + at.height}});
            }
            for (size_t i = 0; i < texts_.size(); ++i) {
                ElementText* text = texts_[i];
                Bounds b = bounds[i];
                if (b.x0 > b.x1) b = {origin.x, origin.y, origin.x, origin.y};
                for (TextFragment& f : fragments[i]) f.origin = {f.origin.x - b.x0, f.origin.y - b.y0};
                if (fragments[i] != text->fragments_) {
                    text->fragments_ = std::move(fragments[i]);
                    text->geometry_dirty_ = true;
                }
                text->SetBox(MakeBox(Edges{}, {b.x1 - b.x0, b.y1 - b.y0}));
                MoveBox(text, {b.x0, b.y0}, container_);
            }
        }
        return result;
    }

    // Text laid out nowhere: no pieces and an empty box at the container's origin.
    static void Drop(ElementText* text, Element* container) {
        if (!text->fragments_.empty()) {
            text->fragments_.clear();
            text->geometry_dirty_ = true;
        }
        text->SetBox(Box{});
        MoveBox(text, {}, container);
    }

private:
    Element* container_;
    std::vector<Word> words_;
    std::vector<ElementText*> texts_;
    bool at_line_start_ = true;
    bool last_was_space_ = false;
    bool word_start_ = true;
};

// Leaves of an inline subtree in order; inline elements are kept to give them boxes afterwards.
// Out-of-flow boxes are leaves too, which mark their static positions.
void CollectLeaves(Element* e, std::vector<Element*>& leaves, std::vector<Element*>& inlines) {
    if (IsTag(e, "#text") || IsTag(e, "br") || IsOutOfFlow(Values(e))) {
        leaves.push_back(e);
        return;
    }
    inlines.push_back(e);
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (Values(c).display() != Style::Display::None) CollectLeaves(c, leaves, inlines);
    }
}

bool IsFlexContainer(const ComputedValues& v) {
    return v.display() == Style::Display::Flex || v.display() == Style::Display::InlineFlex;
}

// Text that is nothing but white space, which a flex container drops.
bool IsWhiteSpaceOnly(Element* e) {
    if (!IsTag(e, "#text")) return false;
    for (char c : static_cast<ElementText*>(e)->GetText())
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    return true;
}

// Visits the children that take part in the element's flow, in order: each maximal run of
// inline-level children goes to `run` (with the out-of-flow children after its first one, which
// mark their static positions in its lines), each block-level child to `block`, and every other
// out-of-flow child to `out_of_flow`. Hidden and scrollbar children are passed over. In a flex container every child
// element is an item of its own, laid out as a block whatever its display (inline becomes block, inline-flex stays
// flex), a run is contiguous text only, and a run of nothing but white space is dropped.
template <typename Run, typename Block, typename OutOfFlow>
void VisitFlowChildren(Element* e, Run&& run, Block&& block, OutOfFlow&& out_of_flow) {
    const bool flex = IsFlexContainer(Values(e));
    std::vector<Element*> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        if (!flex || !std::all_of(pending.begin(), pending.end(), IsWhiteSpaceOnly))
            run(pending);
        else
            for (Element* text : pending) LineBuilder::Drop(static_cast<ElementText*>(text), e);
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
void VisitFlowChildren(Element* e, Run&& run, Block&& block) {
    VisitFlowChildren(e, run, block, [](Element*) {});
}

} // namespace layout

// ---- The engine ----

namespace layout {

struct SizeRequest {
    float cb_width = 0;
    Opt cb_height;
    Opt border_width;  // imposed border-box width (a flexed or stretched size)
    Opt border_height; // imposed, definite border-box height
    bool shrink_to_fit = false;
    float available = 0; // the width a box fills, margins included
};

class FlowLayout {
public:
    // Lays out a box and its subtree; returns its border-box size. The caller places it.
    Vector2f LayoutBox(Element* e, const SizeRequest& r, Edges& edges);
    float MaxContentWidth(Element* e);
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
    float LayoutInlineRun(Element* e, const std::vector<Element*>& run, float width, Vector2f origin, bool commit,
                          float* max_width = nullptr);
    void PlaceInlineElements(const std::vector<Element*>& inlines, Element* container);
    void Place(Element* e, Vector2f offset, Element* offset_parent, Vector2f containing);
    Vector2f ContentExtent(Element* e);
};

void FlowLayout::Place(Element* e, Vector2f offset, Element* offset_parent, Vector2f containing) {
    e->layout_offset_ = offset;
    e->containing_block_ = containing;
    if (e->offset_parent_ != offset_parent) g_offsets_changed = true;
    e->offset_parent_ = offset_parent;
    LayoutEngine::ApplyRelativeOffset(e);
}

float FlowLayout::LayoutInlineRun(Element* e, const std::vector<Element*>& run, float width, Vector2f origin,
                                  bool commit, float* max_width) {
    LineBuilder builder(e);
    std::vector<Element*> leaves, inlines;
    for (Element* c : run) CollectLeaves(c, leaves, inlines);
    for (Element* leaf : leaves) builder.Add(leaf);
    LineBuilder::Result result = builder.Layout(width, origin, commit);
    if (commit) {
        for (const auto& [marker, position] : result.static_positions) SetStaticPosition(marker, e, position);
        for (Element* leaf : leaves)
            if (IsTag(leaf, "br")) {
                leaf->SetBox(Box{});
                Place(leaf, origin, e, {width, 0});
            }
        PlaceInlineElements(inlines, e);
    }
    if (max_width) *max_width = result.max_line_width;
    return result.height;
}

// An inline element draws no box of its own; its box is the union of its pieces, for hits.
void FlowLayout::PlaceInlineElements(const std::vector<Element*>& inlines, Element* container) {
    for (auto it = inlines.rbegin(); it != inlines.rend(); ++it) {
        Element* e = *it;
        float x0 = kUnbounded, y0 = kUnbounded, x1 = -kUnbounded, y1 = -kUnbounded;
        for (int i = 0; i < e->GetNumChildren(true); ++i) {
            Element* c = e->GetChild(i);
            if (Values(c).display() == Style::Display::None || IsOutOfFlow(Values(c))) continue;
            Vector2f size = c->GetBox().GetSize(BoxArea::Border);
            x0 = std::min(x0, c->layout_offset_.x);
            y0 = std::min(y0, c->layout_offset_.y);
            x1 = std::max(x1, c->layout_offset_.x + size.x);
            y1 = std::max(y1, c->layout_offset_.y + size.y);
        }
        if (x0 > x1) x0 = x1 = y0 = y1 = 0;
        e->SetBox(MakeBox(Edges{}, {x1 - x0, y1 - y0}));
        e->containing_block_ = {};
        MoveTo(e, {x0, y0}, container);
        // The pieces stay placed from the container, whose padding box they share.
    }
}

float FlowLayout::MaxContentWidth(Element* e) {
    if (e->max_content_width_ >= 0) return e->max_content_width_;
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
        int items = 0;
        VisitFlowChildren(
            e,
            [&](const std::vector<Element*>& run) {
                float w = 0;
                LayoutInlineRun(e, run, kUnbounded, {}, false, &w);
                result = flex && row ? result + w : std::max(result, w);
                ++items;
            },
            [&](Element* c) {
                const ComputedValues& cv = Values(c);
                Edges edges = ComputeEdges(cv, 0);
                Opt specified = SpecifiedContent(cv, true, std::nullopt, edges.Horizontal());
                float content = specified ? *specified : MaxContentWidth(c);
                content = AxisLimits(cv, true, std::nullopt, edges.Horizontal()).Clamp(content);
                float outer = content + edges.Horizontal() + edges.MarginsH();
                result = flex && row ? result + outer : std::max(result, outer);
                ++items;
            });
        if (flex && row && items > 1) result += gap * float(items - 1);
        if (v.overflow_y() == Style::Overflow::Scroll) result += e->scrollbar_size_.x;
    }
    e->max_content_width_ = result;
    return result;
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
    Opt spec_h = SpecifiedContent(v, false, r.cb_height, bp_v);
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
            width = std::min(MaxContentWidth(e), fill);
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
    // Relative children measure their shifts against the final content box.
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (Values(c).position() != Style::Position::Relative) continue;
        c->containing_block_ = {width, final_h};
        LayoutEngine::ApplyRelativeOffset(c);
    }
    if (IsPositioned(v) || e->GetParentNode() == nullptr) LayoutAbsolutesOf(e);

    Vector2f extent = ContentExtent(e);
    Vector2f padding_box = e->GetBox().GetSize(BoxArea::Padding);
    e->SetScrollSize({std::max(extent.x + edges.padding[1], padding_box.x - e->scrollbar_size_.x),
                      std::max(extent.y + edges.padding[2], padding_box.y - e->scrollbar_size_.y)});
    if (any_scroll || e->GetNumChildren(true) > e->GetNumChildren(false)) PositionScrollbarThumbs(e);
    // Keep the scroll position within the new range.
    e->SetScrollLeft(e->GetScrollLeft());
    e->SetScrollTop(e->GetScrollTop());
    return e->GetBox().GetSize(BoxArea::Border);
}

// The union of the in-flow and positioned descendants' margin boxes, in the padding box.
Vector2f FlowLayout::ContentExtent(Element* e) {
    Vector2f extent;
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (IsScrollbar(c)) continue;
        const ComputedValues& cv = Values(c);
        if (cv.display() == Style::Display::None) continue;
        if (c->GetOffsetParent() != e) continue;
        const Box& b = c->GetBox();
        Vector2f origin{c->GetOffsetLeft(), c->GetOffsetTop()};
        extent.x =
            std::max(extent.x, origin.x + b.GetSize(BoxArea::Border).x + b.GetEdge(BoxArea::Margin, BoxEdge::Right));
        extent.y =
            std::max(extent.y, origin.y + b.GetSize(BoxArea::Border).y + b.GetEdge(BoxArea::Margin, BoxEdge::Bottom));
        if (cv.overflow_x() == Style::Overflow::Visible && cv.overflow_y() == Style::Overflow::Visible &&
            !IsTag(c, "#text")) {
            Vector2f pad = b.GetPosition(BoxArea::Padding);
            Vector2f inner = c->GetScrollSize();
            extent.x = std::max(extent.x, origin.x + pad.x + inner.x);
            extent.y = std::max(extent.y, origin.y + pad.y + inner.y);
        }
    }
    return extent;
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
    VisitFlowChildren(
        e,
        [&](const std::vector<Element*>& run) {
            y += LayoutInlineRun(e, run, width, {origin.x, origin.y + y}, true);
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

// ---- Flex ----

struct FlexItem {
    Element* element = nullptr; // null for an anonymous run of inline content
    std::vector<Element*> run;  // the anonymous item's inline children
    Edges edges;
    float grow = 0, shrink = 1;
    float basis = 0;  // border-box main size
    float target = 0; // border-box main size after flexing
    Limits limits;    // border-box main limits
    bool frozen = false;
    float violation = 0;
    float cross = 0;   // border-box cross size
    Opt measured_main; // a column item's height measured for its basis
    float main_pos = 0, cross_pos = 0;
};

float FlowLayout::LayoutFlex(Element* e, float width, Opt height, Vector2f origin) {
    const ComputedValues& v = Values(e);
    const Style::FlexDirection dir = v.flex_direction();
    const bool row = dir == Style::FlexDirection::Row || dir == Style::FlexDirection::RowReverse;
    const bool reverse = dir == Style::FlexDirection::RowReverse || dir == Style::FlexDirection::ColumnReverse;
    const Opt main_avail = row ? Opt(width) : height;
    const Opt cross_avail = row ? height : Opt(width);
    const float gap = std::max(0.0f, ResolveOr(v.Get(row ? P::ColumnGap : P::RowGap), main_avail, 0.0f));
    const Style::AlignItems align = v.align_items();

    std::vector<FlexItem> items;
    {
        VisitFlowChildren(
            e,
            [&](const std::vector<Element*>& run) {
                FlexItem item;
                item.run = run;
                items.push_back(std::move(item));
            },
            [&](Element* c) {
                FlexItem item;
                item.element = c;
                items.push_back(std::move(item));
            },
            // An out-of-flow child of a flex container starts at its content origin.
            [&](Element* c) { SetStaticPosition(c, e, origin); });
    }

    auto main_edges = [&](const FlexItem& it) { return row ? it.edges.Horizontal() : it.edges.Vertical(); };
    auto main_margins = [&](const FlexItem& it) { return row ? it.edges.MarginsH() : it.edges.MarginsV(); };
    auto cross_margins = [&](const FlexItem& it) { return row ? it.edges.MarginsV() : it.edges.MarginsH(); };
    auto stretches = [&](const FlexItem& it) {
        if (!it.element) return true;
        const ComputedValues& cv = Values(it.element);
        bool cross_auto = !Resolve(cv.Get(row ? P::Height : P::Width), row ? height : Opt(width));
        int a = row ? 0 : 3, b = row ? 2 : 1;
        return align == Style::AlignItems::Stretch && cross_auto && !it.edges.margin_auto[size_t(a)] &&
               !it.edges.margin_auto[size_t(b)];
    };

    // Bases and hypothetical sizes.
    for (FlexItem& it : items) {
        if (!it.element) {
            float w = 0;
            float h = LayoutInlineRun(e, it.run, row ? kUnbounded : width, {}, false, &w);
            it.basis = row ? w : h;
            it.limits = {0, kUnbounded};
            it.target = it.basis;
            continue;
        }
        const ComputedValues& cv = Values(it.element);
        it.edges = ComputeEdges(cv, width);
        it.grow = std::max(0.0f, cv.Get(P::FlexGrow).number);
        it.shrink = std::max(0.0f, cv.Get(P::FlexShrink).number);
        const float me = main_edges(it);
        const bool border_box = cv.box_sizing() == Style::BoxSizing::BorderBox;
        auto to_border = [&](float specified) { return border_box ? std::max(specified, me) : specified + me; };
        Opt basis;
        const ComputedValue& fb = cv.Get(P::FlexBasis);
        if (Opt b = Resolve(fb, main_avail)) basis = to_border(*b);
        if (!basis) {
            if (Opt s = Resolve(cv.Get(row ? P::Width : P::Height), row ? Opt(width) : height)) basis = to_border(*s);
        }
        if (!basis) {
            if (row) {
                basis = MaxContentWidth(it.element) + me;
            } else {
                SizeRequest r;
                r.cb_width = width;
                r.cb_height = height;
                r.available = width;
                r.shrink_to_fit = !stretches(it);
                Edges ignored;
                basis = LayoutBox(it.element, r, ignored).y;
                it.measured_main = basis;
            }
        }
        it.basis = *basis;
        Limits l = AxisLimits(cv, row, row ? Opt(width) : height, me);
        it.limits = {l.min + me, l.max + me};
        it.target = it.limits.Clamp(it.basis);
    }

    // Flexible lengths: CSS's loop, freezing the items that hit a limit.
    const float gaps = items.size() > 1 ? gap * float(items.size() - 1) : 0.0f;
    if (main_avail && !items.empty()) {
        float hypothetical = gaps;
        for (const FlexItem& it : items) hypothetical += it.target + main_margins(it);
        const bool growing = hypothetical < *main_avail;
        for (FlexItem& it : items) {
            float factor = growing ? it.grow : it.shrink;
            it.frozen = factor == 0 || (growing && it.basis > it.target) || (!growing && it.basis < it.target);
            if (!it.frozen) it.target = it.basis;
        }
        auto free_space = [&] {
            float used = gaps;
            for (const FlexItem& it : items) used += (it.frozen ? it.target : it.basis) + main_margins(it);
            return *main_avail - used;
        };
        const float initial_free = free_space();
        for (int guard = 0; guard <= int(items.size()); ++guard) {
            float factors = 0;
            bool any = false;
            for (const FlexItem& it : items)
                if (!it.frozen) {
                    any = true;
                    factors += growing ? it.grow : it.shrink;
                }
            if (!any) break;
            float remaining = free_space();
            if (factors < 1 && std::abs(initial_free * factors) < std::abs(remaining))
                remaining = initial_free * factors;
            float scaled_sum = 0;
            for (const FlexItem& it : items)
                if (!it.frozen) scaled_sum += it.shrink * it.basis;
            float total_violation = 0;
            for (FlexItem& it : items) {
                if (it.frozen) continue;
                float t = it.basis;
                if (growing && factors > 0)
                    t = it.basis + remaining * it.grow / factors;
                else if (!growing && scaled_sum > 0)
                    t = it.basis + remaining * (it.shrink * it.basis) / scaled_sum;
                float clamped = std::max(it.limits.Clamp(t), main_edges(it));
                it.violation = clamped - t;
                it.target = clamped;
                total_violation += it.violation;
            }
            for (FlexItem& it : items) {
                if (it.frozen) continue;
                if (total_violation == 0 || (total_violation > 0 && it.violation > 0) ||
                    (total_violation < 0 && it.violation < 0))
                    it.frozen = true;
            }
        }
    }

    // Cross sizes, and the items laid out at their final main size.
    auto lay_out_item = [&](FlexItem& it, Opt cross_border) {
        if (!it.element) {
            float w = row ? it.target : cross_border.value_or(width);
            it.cross = row ? LayoutInlineRun(e, it.run, w, {}, false) : w;
            return;
        }
        SizeRequest r;
        r.cb_width = width;
        r.cb_height = height;
        r.available = width;
        if (row) {
            r.border_width = it.target;
            r.border_height = cross_border;
        } else {
            if (cross_border)
                r.border_width = cross_border;
            else
                r.shrink_to_fit = true;
            // A flexed main size is definite; an unflexed one is the content's own.
            if (main_avail || it.target != it.measured_main.value_or(-1.0f)) r.border_height = it.target;
        }
        Edges ignored;
        Vector2f size = LayoutBox(it.element, r, ignored);
        it.cross = row ? size.y : size.x;
        if (!row) it.target = size.y;
    };
    for (FlexItem& it : items) {
        Opt cross_border;
        if (stretches(it) && cross_avail) cross_border = std::max(0.0f, *cross_avail - cross_margins(it));
        lay_out_item(it, cross_border);
    }
    float line_cross = 0;
    for (const FlexItem& it : items) line_cross = std::max(line_cross, it.cross + cross_margins(it));
    if (cross_avail) {
        line_cross = *cross_avail;
    } else {
        // An indefinite line: stretched items take the line's size, which is now definite.
        for (FlexItem& it : items)
            if (stretches(it) && it.element) {
                float want = std::max(0.0f, line_cross - cross_margins(it));
                lay_out_item(it, want);
            }
    }

    // Main-axis positions.
    float used = gaps;
    for (const FlexItem& it : items) used += it.target + main_margins(it);
    const float main_size = main_avail.value_or(used);
    float free = main_size - used;
    const int ms = row ? 3 : 0, me_ = row ? 1 : 2;
    int auto_margins = 0;
    for (const FlexItem& it : items)
        auto_margins += int(it.edges.margin_auto[size_t(ms)]) + int(it.edges.margin_auto[size_t(me_)]);
    float start = 0, between = gap;
    float auto_share = 0;
    if (free > 0 && auto_margins > 0) {
        auto_share = free / float(auto_margins);
    } else {
        const float n = float(items.size());
        switch (v.justify_content()) {
        case Style::JustifyContent::FlexStart: break;
        case Style::JustifyContent::FlexEnd: start = free; break;
        case Style::JustifyContent::Center: start = free / 2; break;
        case Style::JustifyContent::SpaceBetween:
            if (free > 0 && n > 1) between += free / (n - 1);
            break;
        case Style::JustifyContent::SpaceAround:
            if (free > 0 && n > 0) {
                between += free / n;
                start = free / n / 2;
            } else {
                start = free / 2;
            }
            break;
        case Style::JustifyContent::SpaceEvenly:
            if (free > 0) {
                between += free / (n + 1);
                start = free / (n + 1);
            } else {
                start = free / 2;
            }
            break;
        }
    }
    float cursor = start;
    for (FlexItem& it : items) {
        float lead = it.edges.margin[size_t(ms)] + (it.edges.margin_auto[size_t(ms)] ? auto_share : 0);
        float trail = it.edges.margin[size_t(me_)] + (it.edges.margin_auto[size_t(me_)] ? auto_share : 0);
        it.main_pos = cursor + lead;
        if (reverse) it.main_pos = main_size - it.main_pos - it.target;
        cursor += lead + it.target + trail + between;
        // Cross-axis alignment.
        const int cs = row ? 0 : 3, ce = row ? 2 : 1;
        const float outer = it.cross + cross_margins(it);
        float offset = 0;
        if (it.edges.margin_auto[size_t(cs)] || it.edges.margin_auto[size_t(ce)]) {
            float room = std::max(0.0f, line_cross - outer);
            offset = it.edges.margin_auto[size_t(cs)] && it.edges.margin_auto[size_t(ce)] ? room / 2
                     : it.edges.margin_auto[size_t(cs)]                                   ? room
                                                                                          : 0;
        } else if (align == Style::AlignItems::FlexEnd) {
            offset = line_cross - outer;
        } else if (align == Style::AlignItems::Center) {
            offset = (line_cross - outer) / 2;
        }
        it.cross_pos = offset + it.edges.margin[size_t(cs)];
    }

    for (FlexItem& it : items) {
        Vector2f pos = row ? Vector2f{it.main_pos, it.cross_pos} : Vector2f{it.cross_pos, it.main_pos};
        pos = {origin.x + pos.x, origin.y + pos.y};
        if (!it.element) {
            LayoutInlineRun(e, it.run, row ? it.target : it.cross, pos, true);
            continue;
        }
        Place(it.element, pos, e, {width, height.value_or(row ? line_cross : main_size)});
    }
    return row ? line_cross : main_size;
}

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
    for (Element* a = e; a; a = a->parent_) a->max_content_width_ = -1.0f;
}

} // namespace quarndoc
