// Flex boxes, scroll boxes, pseudo-borders and focus borders.
#include "quarnui/containers.h"

#include "quarnui/label_button.h"

#include <cmath>

namespace quarnui {

// Supplies layout boxes and the borders drawn around other elements. The first two classes only
// set styles in their constructors, and the focus border adds behaviour: on each Update it looks
// at its parent's focus style, sets its colour to match and queues the next Update.
Container::Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
                     uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction)
    : Element(id, parent, 0, "div", false) {
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis(100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    // Only the chosen axis is capped at the parent's size and scrolls; the other keeps its default
    // overflow.
    if (direction == ScrollDirection::Vertical) {
        set_max_height(100, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    } else if (direction == ScrollDirection::Horizontal) {
        set_max_width(100, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    }
}

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float spacing)
    : Element(id, parent, 0, "div", false) {
    // Zero or a negative width selects the theme's width.
    const float width = border_width > 0 ? border_width : theme::border_width;
    set_border_width(width, Unit::Dp);
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    // A negative inset grows the box past its parent: width 2 and spacing 4 give -6, a border with
    // a 4 dp gap. Inside, spacing is ignored.
    set_inset(inside ? width : -(width + spacing), Unit::Dp);
}

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide)
    : PseudoBorder(id, parent, false, 2 * theme::border_width,
                   wide ? 4 * theme::border_width : 2 * theme::border_width) {
    // Starts with alpha 0, so the border is present but unseen until focus.
    set_border_color(ThemeColor::PrimaryL, 0);
}

void FocusBorder::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    Element* parent = get_parent();
    if (parent != nullptr && parent->is_style_enabled("focus")) {
        set_border_color(get_pulse_color(750));
    } else {
        set_border_color(ThemeColor::PrimaryL, 0);
    }
    // Queued even without focus, or a later focus on the parent would go unnoticed.
    queue_update();
}

} // namespace quarnui
