// Layout: single-line flex containers, rows and columns: item bases, flexing, cross sizes
// and placement.
#include "layout_internal.h"

namespace quarndoc {

using namespace layout;

namespace layout {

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

} // namespace layout
} // namespace quarndoc
