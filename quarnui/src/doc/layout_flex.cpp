// Layout: single-line flex containers, rows and columns: item bases, flexing, cross sizes
// and placement.
#include "layout_internal.h"

namespace quarndoc {

using namespace layout;

namespace layout {

// ---- Flex ----

struct FlexItem {
    // Everything after the item is created fills these fields in stages: edges, factors and limits
    // first, then `target`, `cross` and the two positions.
    Element* element = nullptr; // null for an anonymous run of inline content
    std::vector<Element*> run;  // the anonymous item's inline children
    Edges edges;
    // An anonymous run keeps these defaults, so it never grows but may shrink.
    float grow = 0, shrink = 1;
    float basis = 0;  // border-box main size
    float target = 0; // border-box main size after flexing
    Limits limits;    // border-box main limits
    // The automatic minimum size of an item whose main min is auto and that does not clip: its
    // content's main size, no larger than the cap (its specified and maximum sizes); found when
    // a size below the cap is first tried.
    bool auto_min = false;
    float auto_min_cap = kUnbounded;
    Opt auto_min_size;
    // Once frozen, `target` is final for the flexing loop and counts as used space.
    bool frozen = false;
    // Clamped size minus the unclamped share, for the current pass: positive when a minimum raised
    // it, negative when a maximum cut it.
    float violation = 0;
    float cross = 0;   // border-box cross size
    Opt measured_main; // a column item's height measured for its basis
    // Border-box position relative to the container's content origin, which is added only at
    // placement.
    float main_pos = 0, cross_pos = 0;
};

// Runs in stages that depend on each other: collect items, find bases and limits, flex main sizes,
// lay out for cross sizes, align, then place. An empty `height` means the container's height is
// indefinite. Returns the content height: the line's cross size for a row, the main size for a
// column.
float FlowLayout::LayoutFlex(Element* e, float width, Opt height, Vector2f origin) {
    const ComputedValues& v = Values(e);
    const Style::FlexDirection dir = v.flex_direction();
    const bool row = dir == Style::FlexDirection::Row || dir == Style::FlexDirection::RowReverse;
    // Reversal plays no part in sizing; it only mirrors positions within the main size near the
    // end.
    const bool reverse = dir == Style::FlexDirection::RowReverse || dir == Style::FlexDirection::ColumnReverse;
    // The width is always known, so a row's main size and a column's cross size are always
    // definite. Only the other axis can be empty.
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
    // Whether the item takes the line's cross size. The measuring passes and the final layout must
    // agree on this, since it decides the width a column item wraps at and so its height. An auto
    // margin on either cross side rules stretching out.
    auto stretches = [&](const FlexItem& it) {
        if (!it.element) return true;
        const ComputedValues& cv = Values(it.element);
        bool cross_auto = !Resolve(cv.Get(row ? P::Height : P::Width), row ? height : Opt(width));
        // Edge arrays are indexed top 0, right 1, bottom 2, left 3; these are the cross-start and
        // cross-end sides.
        int a = row ? 0 : 3, b = row ? 2 : 1;
        return align == Style::AlignItems::Stretch && cross_auto && !it.edges.margin_auto[size_t(a)] &&
               !it.edges.margin_auto[size_t(b)];
    };

    // The content's main size, for the automatic minimum: the min-content width in a row, the
    // height at the item's width in a column.
    auto content_min = [&](FlexItem& it) {
        if (!it.element) {
            float w = 0;
            // Offering zero width breaks the run wherever it can, so the width reported is that of
            // its widest unbreakable piece.
            LayoutInlineRun(e, it.run, 0.0f, {}, false, &w);
            return row ? w : it.basis;
        }
        const ComputedValues& cv = Values(it.element);
        if (row) {
            Vector2f intrinsic;
            // An element with an intrinsic ratio and a specified height gets its width from the
            // ratio: 200 by 100 intrinsic at a height of 50 gives 100, plus the main edges.
            if (it.element->GetIntrinsicDimensions(intrinsic) && intrinsic.x > 0 && intrinsic.y > 0)
                if (Opt h = SpecifiedContent(cv, false, height, it.edges.Vertical()))
                    return *h * intrinsic.x / intrinsic.y + main_edges(it);
            return MinContentWidth(it.element) + main_edges(it);
        }
        SizeRequest r;
        r.cb_width = width;
        r.cb_height = height;
        r.available = width;
        r.shrink_to_fit = !stretches(it);
        // Asks for the height of the content itself, since the specified height is already
        // accounted for in the cap.
        r.content_height = true;
        Edges ignored;
        return LayoutBox(it.element, r, ignored).y;
    };
    // The least main size an item may take where it would be given `size`.
    auto min_for = [&](FlexItem& it, float size) {
        // The automatic minimum never exceeds the cap, so a size at or above the cap meets it
        // without measuring. With a cap of 200, a size of 250 costs nothing, while 120 triggers
        // one content measurement that is then kept in `auto_min_size`.
        if (!it.auto_min || size >= it.auto_min_cap) return it.limits.min;
        if (!it.auto_min_size) it.auto_min_size = std::min(it.auto_min_cap, content_min(it));
        return std::max(it.limits.min, *it.auto_min_size);
    };
    // The minimum is applied last, so it wins over a smaller maximum: a minimum of 100 with a
    // maximum of 50 gives 100.
    auto clamp = [&](FlexItem& it, float size) { return std::max(min_for(it, size), std::min(size, it.limits.max)); };

    // Bases and hypothetical sizes.
    for (FlexItem& it : items) {
        if (!it.element) {
            float w = 0;
            // A row measures the run unwrapped for its max-content width; a column wraps it at the
            // container's width for its height.
            float h = LayoutInlineRun(e, it.run, row ? kUnbounded : width, {}, false, &w);
            it.basis = row ? w : h;
            it.limits = {0, kUnbounded};
            // Its content is its basis: the min-content width is no wider, and in a column it is
            // the height itself.
            it.auto_min = true;
            it.auto_min_cap = it.basis;
            if (!row) it.auto_min_size = it.basis;
            it.target = it.basis;
            continue;
        }
        const ComputedValues& cv = Values(it.element);
        it.edges = ComputeEdges(cv, width);
        it.grow = std::max(0.0f, cv.Get(P::FlexGrow).number);
        it.shrink = std::max(0.0f, cv.Get(P::FlexShrink).number);
        const float me = main_edges(it);
        const bool border_box = cv.box_sizing() == Style::BoxSizing::BorderBox;
        // Converts a specified size to a border-box size. With 20 of edges, 100 becomes 120 for a
        // content box and stays 100 for a border box, where a specified 10 is raised to 20 because
        // the edges cannot be squeezed.
        auto to_border = [&](float specified) { return border_box ? std::max(specified, me) : specified + me; };
        Opt basis;
        bool content_basis = false;
        const ComputedValue& fb = cv.Get(P::FlexBasis);
        // The basis is the first that resolves: flex-basis, then the main-axis width or height,
        // then the content's own size.
        if (Opt b = Resolve(fb, main_avail)) basis = to_border(*b);
        if (!basis) {
            if (Opt s = Resolve(cv.Get(row ? P::Width : P::Height), row ? Opt(width) : height)) basis = to_border(*s);
        }
        if (!basis) {
            content_basis = true;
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
                // Remembered so the final layout can tell a height that flexing changed from one
                // that is still the content's own.
                it.measured_main = basis;
            }
        }
        it.basis = *basis;
        Limits l = AxisLimits(cv, row, row ? Opt(width) : height, me);
        // The limits come back as content sizes; adding the edges makes them comparable with
        // `basis` and `target`.
        it.limits = {l.min + me, l.max + me};
        it.auto_min = cv.Get(row ? P::MinWidth : P::MinHeight).unit == Unit::KEYWORD && !IsScrollContainer(cv);
        if (it.auto_min) {
            it.auto_min_cap = it.limits.max;
            if (Opt s = SpecifiedContent(cv, row, row ? Opt(width) : height, me))
                it.auto_min_cap = std::min(it.auto_min_cap, *s + me);
            // A basis from the content bounds its minimum: a row's max-content is no narrower
            // than its min-content, and a column's measured height is the content's own.
            if (content_basis) {
                it.auto_min_cap = std::min(it.auto_min_cap, it.basis);
                // The height was just measured, so storing the minimum here saves laying the item
                // out again.
                if (!row) it.auto_min_size = it.auto_min_cap;
            }
        }
        // Needs the limits and automatic minimum set above. The result is the hypothetical size,
        // and it stays the main size when the container's main size is indefinite.
        it.target = clamp(it, it.basis);
    }

    // Flexible lengths: CSS's loop, freezing the items that hit a limit.
    const float gaps = items.size() > 1 ? gap * float(items.size() - 1) : 0.0f;
    if (main_avail && !items.empty()) {
        float hypothetical = gaps;
        for (const FlexItem& it : items) hypothetical += it.target + main_margins(it);
        // Chosen once from the clamped sizes and kept for the whole loop, so items either all grow
        // or all shrink.
        const bool growing = hypothetical < *main_avail;
        for (FlexItem& it : items) {
            float factor = growing ? it.grow : it.shrink;
            // An item that cannot flex the chosen way keeps its clamped size. When growing, for
            // example, one whose maximum already holds it below its basis could only be cut back
            // again.
            it.frozen = factor == 0 || (growing && it.basis > it.target) || (!growing && it.basis < it.target);
            // The others flex from the unclamped basis; limits are applied again in each pass.
            if (!it.frozen) it.target = it.basis;
        }
        auto free_space = [&] {
            float used = gaps;
            for (const FlexItem& it : items) used += (it.frozen ? it.target : it.basis) + main_margins(it);
            return *main_avail - used;
        };
        const float initial_free = free_space();
        // Each pass freezes at least one item, so one pass per item is enough, plus a last one
        // that finds none left.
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
            // Factors adding up to less than 1 use only that fraction of the initial free space: a
            // lone item with a grow factor of 0.5 and 100 free takes 50.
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
                float clamped = std::max(clamp(it, t), main_edges(it));
                it.violation = clamped - t;
                it.target = clamped;
                total_violation += it.violation;
            }
            for (FlexItem& it : items) {
                if (it.frozen) continue;
                // A zero total means the sizes fit, and everything freezes. Otherwise only the
                // items clamped in the direction of the total freeze, and the rest share the space
                // again in the next pass.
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
        // The height actually laid out replaces the target, so the positions computed later add
        // up.
        if (!row) it.target = size.y;
    };
    for (FlexItem& it : items) {
        Opt cross_border;
        // With an indefinite cross size, a row's stretched items are first laid out at their
        // natural height, to find the line's size.
        if (stretches(it) && cross_avail) cross_border = std::max(0.0f, *cross_avail - cross_margins(it));
        lay_out_item(it, cross_border);
    }
    float line_cross = 0;
    for (const FlexItem& it : items) line_cross = std::max(line_cross, it.cross + cross_margins(it));
    if (cross_avail) {
        // A definite cross size overrides the items' sizes, so a larger item overflows the line.
        line_cross = *cross_avail;
    } else {
        // An indefinite line: stretched items take the line's size, which is now definite.
        for (FlexItem& it : items)
            if (stretches(it) && it.element) {
                // Only rows with an indefinite height get here, and their elements are laid out a
                // second time. Items of outer heights 40 and 60 give a line of 60, and the first
                // is laid out again to fill it.
                float want = std::max(0.0f, line_cross - cross_margins(it));
                lay_out_item(it, want);
            }
    }

    // Main-axis positions.
    float used = gaps;
    // Summed after the layouts above, which may have changed a column's targets. With an
    // indefinite main size the container fits this sum and `free` is zero.
    for (const FlexItem& it : items) used += it.target + main_margins(it);
    const float main_size = main_avail.value_or(used);
    float free = main_size - used;
    const int ms = row ? 3 : 0, me_ = row ? 1 : 2;
    int auto_margins = 0;
    for (const FlexItem& it : items)
        auto_margins += int(it.edges.margin_auto[size_t(ms)]) + int(it.edges.margin_auto[size_t(me_)]);
    float start = 0, between = gap;
    float auto_share = 0;
    // Auto margins take all positive free space, which leaves nothing for justify-content. When
    // items overflow they get no share and justify-content applies.
    if (free > 0 && auto_margins > 0) {
        auto_share = free / float(auto_margins);
    } else {
        const float n = float(items.size());
        switch (v.justify_content()) {
        case Style::JustifyContent::FlexStart: break;
        case Style::JustifyContent::FlexEnd: start = free; break;
        // Negative free space gives a negative start, so the overflow is split between both ends.
        case Style::JustifyContent::Center: start = free / 2; break;
        case Style::JustifyContent::SpaceBetween:
            if (free > 0 && n > 1) between += free / (n - 1);
            break;
        case Style::JustifyContent::SpaceAround:
            if (free > 0 && n > 0) {
                // Each item has half a share on either side: 90 free over three items adds 30
                // between them and 15 at the start.
                between += free / n;
                start = free / n / 2;
            } else {
                start = free / 2;
            }
            break;
        case Style::JustifyContent::SpaceEvenly:
            if (free > 0) {
                // The gaps at both ends count too: 80 free over three items makes four shares of
                // 20.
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
            // Auto margins never pull an item before the line's start: one larger than the line
            // gets no offset, whereas flex-end and center below can go negative.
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

    // The container's baselines are its first and last items': their own, else their border
    // boxes' bottom edges.
    for (size_t i = 0; i < items.size(); ++i) {
        FlexItem& it = items[i];
        Vector2f pos = row ? Vector2f{it.main_pos, it.cross_pos} : Vector2f{it.cross_pos, it.main_pos};
        pos = {origin.x + pos.x, origin.y + pos.y};
        Vector2f baselines;
        if (!it.element) {
            // Unlike the measuring calls, this one passes the final position and collects
            // baselines.
            LayoutInlineRun(e, it.run, row ? it.target : it.cross, pos, true, nullptr, std::nullopt, &baselines);
        } else {
            // The containing block's height falls back to the size just computed when the
            // container's own is indefinite.
            Place(it.element, pos, e, {width, height.value_or(row ? line_cross : main_size)});
            // A missing baseline is NaN and stays NaN after the position is added, so the tests
            // below still see it.
            baselines = {pos.y + it.element->first_baseline_, pos.y + it.element->last_baseline_};
        }
        const float bottom = pos.y + (row ? it.cross : it.target);
        // A single item sets both baselines; an empty container leaves them untouched here.
        if (i == 0) e->first_baseline_ = std::isnan(baselines.x) ? bottom : baselines.x;
        if (i + 1 == items.size()) e->last_baseline_ = std::isnan(baselines.y) ? bottom : baselines.y;
    }
    return row ? line_cross : main_size;
}

} // namespace layout
} // namespace quarndoc
