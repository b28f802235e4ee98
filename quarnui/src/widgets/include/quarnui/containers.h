// Building blocks of other widgets: a flex box, a box that fills its parent and scrolls along one
// axis, an extra border drawn around or inside its parent that takes no part in layout or
// pointer input, and a border outside its parent that pulses while the parent has focus.
#pragma once

#include "quarnui/element.h"

namespace quarnui {

enum class ScrollDirection : int32_t { Horizontal = 0, Vertical = 1 };

class Container : public Element {
public:
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
              uint32_t events_enabled = 0);
    std::string_view get_type_name() const override { return "Container"; }
};

class ScrollContainer : public Element {
public:
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    std::string_view get_type_name() const override { return "ScrollContainer"; }
};

class PseudoBorder : public Element {
public:
    // A width of 0 or below (or not a number) takes the theme's border width.
    PseudoBorder(ResourceId id, Element* parent, bool inside, float border_width, float spacing);
    std::string_view get_type_name() const override { return "PseudoBorder"; }
};

class FocusBorder : public PseudoBorder {
public:
    FocusBorder(ResourceId id, Element* parent, bool wide);
    // On each Update: the pulse colour while the parent's "focus" state is on, transparent
    // otherwise; then the next Update is asked for.
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "FocusBorder"; }
};

} // namespace quarnui
