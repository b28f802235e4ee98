// Layout: inline content in line boxes: words and their break opportunities, the line
// builder that places text and inline boxes on lines, and the inline runs of a block.
#include "layout_internal.h"
#include "text.h"

namespace quarndoc {

using namespace layout;

namespace layout {

// ---- Line boxes ----

// An atomic inline as a piece of a line: its margin box's width, how far its margin box reaches
// above and below its baseline, and its border box's offset in the margin box.
struct AtomicBox {
    float width = 0;
    float above = 0, below = 0;
    Vector2f margin;
};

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
    Element* atomic = nullptr;  // an atomic inline, placed as a whole
    AtomicBox box;              // the atomic inline's measure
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

float LineHeight(const ComputedValues& v) {
    const Strut s = StyleOf(v).strut;
    return s.above + s.below;
}

// Measures an atomic inline for the line builder: a reference to the caller's function, which
// outlives the builder (no copy, no allocation on every run).
class MeasureAtomic {
public:
    template <typename F>
    explicit MeasureAtomic(const F& f)
        : function_(&f), call_([](const void* fn, Element* e) { return (*static_cast<const F*>(fn))(e); }) {}
    AtomicBox operator()(Element* e) const { return call_(function_, e); }

private:
    const void* function_;
    AtomicBox (*call_)(const void*, Element*);
};

class LineBuilder {
public:
    LineBuilder(Element* container, MeasureAtomic measure) : container_(container), measure_(measure) {}

    void Add(Element* leaf) {
        if (IsTag(leaf, "br")) {
            Word w;
            w.forced_break = true;
            words_.push_back(std::move(w));
            at_line_start_ = true;
            return;
        }
        if (IsAtomicInline(leaf)) {
            // A line may break on either side of an atomic inline, where its white space wraps.
            const Style::WhiteSpace ws = Values(leaf->GetParentNode()).white_space();
            const bool wraps = ws != Style::WhiteSpace::Nowrap && ws != Style::WhiteSpace::Pre;
            if (wraps && !words_.empty()) words_.back().break_after = true;
            Word w;
            w.atomic = leaf;
            w.box = measure_(leaf);
            w.width = w.box.width;
            w.above = w.box.above;
            w.below = w.box.below;
            w.wraps = wraps;
            w.break_after = wraps;
            words_.push_back(std::move(w));
            at_line_start_ = false;
            last_was_space_ = false;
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
        // one where it falls in its line; a block one under the line that holds what comes
        // before it, or at the top of its line when nothing does.
        std::vector<std::pair<Element*, Vector2f>> static_positions;
        // With commit, the border-box offsets of the atomic inlines, and the first and last
        // lines' baselines (NaN when the run makes no line).
        std::vector<std::pair<Element*, Vector2f>> atomics;
        float first_baseline = std::numeric_limits<float>::quiet_NaN();
        float last_baseline = std::numeric_limits<float>::quiet_NaN();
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
            bool after_content; // its line holds something before it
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
                    markers.push_back({w->marker, lines.size() - 1, x, !line.words.empty()});
                    continue;
                }
                if (w->owner || w->atomic) {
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
        size_t line_index = 0;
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
                    if (p.word->atomic) {
                        const AtomicBox& box = p.word->box;
                        result.atomics.push_back({p.word->atomic,
                                                  {origin.x + shift + p.x + box.margin.x,
                                                   origin.y + y + line.metrics.above - box.above + box.margin.y}});
                        continue;
                    }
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
            if (commit && line_index == 0) result.first_baseline = origin.y + y + line.metrics.above;
            if (commit) result.last_baseline = origin.y + y + line.metrics.above;
            y += line_height;
            ++line_index;
        }
        // Markers alone make no line.
        result.height = std::all_of(words_.begin(), words_.end(), [](const Word& w) { return w.marker; }) ? 0 : y;
        if (result.height == 0) result.first_baseline = result.last_baseline = std::numeric_limits<float>::quiet_NaN();
        if (commit) {
            for (const Marker& m : markers) {
                const LineStart at = m.line < line_starts.size() ? line_starts[m.line] : LineStart{y, 0, 0};
                if (IsInlineDisplay(Values(m.element).display()))
                    result.static_positions.push_back({m.element, {origin.x + at.shift + m.x, origin.y + at.top}});
                else
                    result.static_positions.push_back(
                        {m.element, {origin.x, origin.y + at.top + (m.after_content ? at.height : 0.0f)}});
            }
            for (size_t i = 0; i < texts_.size(); ++i) {
                ElementText* text = texts_[i];
                Bounds b = bounds[i];
                if (b.x0 > b.x1) b = {origin.x, origin.y, origin.x, origin.y};
                for (TextFragment& f : fragments[i]) f.origin = {f.origin.x - b.x0, f.origin.y - b.y0};
                if (fragments[i] != text->fragments_) {
                    text->fragments_ = std::move(fragments[i]);
                    text->MarkGeometryDirty();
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
            text->MarkGeometryDirty();
        }
        text->SetBox(Box{});
        MoveBox(text, {}, container);
    }

private:
    Element* container_;
    MeasureAtomic measure_;
    std::vector<Word> words_;
    std::vector<ElementText*> texts_;
    bool at_line_start_ = true;
    bool last_was_space_ = false;
    bool word_start_ = true;
};

void DropText(ElementText* text, Element* container) { LineBuilder::Drop(text, container); }

// Leaves of an inline subtree in order; inline elements are kept to give them boxes afterwards.
// Atomic inlines are leaves, and so are out-of-flow boxes, which mark their static positions.
void CollectLeaves(Element* e, std::vector<Element*>& leaves, std::vector<Element*>& inlines) {
    if (IsTag(e, "#text") || IsTag(e, "br") || IsOutOfFlow(Values(e)) || IsAtomicInline(e)) {
        leaves.push_back(e);
        return;
    }
    inlines.push_back(e);
    for (int i = 0; i < e->GetNumChildren(true); ++i) {
        Element* c = e->GetChild(i);
        if (Values(c).display() != Style::Display::None) CollectLeaves(c, leaves, inlines);
    }
}

float FlowLayout::LayoutInlineRun(Element* e, const std::vector<Element*>& run, float width, Vector2f origin,
                                  bool commit, float* max_width, Opt cb_height, Vector2f* baselines) {
    const bool lay_out = commit && std::isfinite(width);
    // An atomic inline shrinks to fit the line's width and sits on the baseline: an inline-block's
    // is its last line's, an inline-flex box's its first; one that has none, or an inline-block
    // that clips, sits on its bottom margin edge.
    auto measure = [&](Element* c) {
        AtomicBox box;
        if (!lay_out) {
            box.width = OuterWidthContribution(c, width);
            return box;
        }
        SizeRequest r;
        r.cb_width = width;
        r.cb_height = cb_height;
        r.available = width;
        r.shrink_to_fit = true;
        Edges edges;
        const Vector2f size = LayoutBox(c, r, edges);
        const ComputedValues& cv = Values(c);
        const bool block = cv.display() == Style::Display::InlineBlock;
        float baseline = block ? c->last_baseline_ : c->first_baseline_;
        if (block && IsScrollContainer(cv)) baseline = std::numeric_limits<float>::quiet_NaN();
        const float outer_height = size.y + edges.MarginsV();
        box.width = size.x + edges.MarginsH();
        box.margin = {edges.margin[3], edges.margin[0]};
        box.above = std::isnan(baseline) ? outer_height : edges.margin[0] + baseline;
        box.below = outer_height - box.above;
        return box;
    };
    LineBuilder builder(e, MeasureAtomic(measure));
    std::vector<Element*> leaves, inlines;
    for (Element* c : run) CollectLeaves(c, leaves, inlines);
    for (Element* leaf : leaves) builder.Add(leaf);
    LineBuilder::Result result = builder.Layout(width, origin, commit);
    if (baselines) *baselines = {result.first_baseline, result.last_baseline};
    if (commit) {
        for (const auto& [atomic, position] : result.atomics)
            Place(atomic, position, e, {width, cb_height.value_or(0.0f)});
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

} // namespace layout
} // namespace quarndoc
