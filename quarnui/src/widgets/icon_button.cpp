// Icon buttons and clickable boxes.
#include "quarnui/icon_button.h"

#include "quarnui/containers.h"

namespace quarnui {

namespace {
constexpr float kBorder = theme::border_width;
}

// The events asked for here are the four that handle_icon_press_event acts on; a new case there
// needs its bit here too.
IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_source, ButtonStyle style, int size)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "button", false),
      style_(style), size_(size) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);

    // Both borders are taken off, so this side plus a border at each end gives `size` again.
    // Width, minimum and maximum are all set to it, which keeps a flex parent from stretching or
    // squeezing the circle.
    const float s = float(size) - 2 * kBorder;
    set_width(s, Unit::Dp);
    set_min_width(s, Unit::Dp);
    set_max_width(s, Unit::Dp);
    set_height(s, Unit::Dp);
    set_min_height(s, Unit::Dp);
    set_max_height(s, Unit::Dp);
    set_border_width(kBorder, Unit::Dp);
    set_border_radius(s * 0.5f, Unit::Dp);
    apply_dim_button_looks(*this, looks_);

    // Only 20, 32 and 72 have an icon width of their own (16, 24 and 40); any other size, such as
    // 56, gets 32.
    const float icon_width = size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 24.0f : 32.0f;
    // The children are created in the context that is current now, so a button must be constructed
    // while its context is open.
    ContextId context = get_current_context();
    auto* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(4 * kBorder + float(size), Unit::Dp);
    icon_ = context.create_element<Svg>(this, svg_source);
    // An svg has no size of its own in a document: both sides are given, or it is drawn 0 high.
    icon_->set_width(icon_width, Unit::Dp);
    icon_->set_height(icon_width, Unit::Dp);
    icon_->set_color(ThemeColor::TextDim);
    // Comes after apply_dim_button_looks, because it replaces the border and background colours
    // set there with the scheme's.
    set_style(style);
}

void IconButton::set_style(ButtonStyle style) {
    style_ = style;
    const std::optional<ButtonScheme> scheme = get_button_scheme(style);
    // A style without a scheme is remembered, but the colours shown before stay.
    if (!scheme) return;
    set_border_color(scheme->color, scheme->own_border);
    set_background_color(scheme->color, scheme->own_background);
    // Hover and focus share one look; the two disabled looks keep what the constructor gave them.
    for (Style* s : {&looks_.hover, &looks_.focus}) {
        s->set_border_color(scheme->color, scheme->hover_border);
        s->set_background_color(scheme->color, scheme->hover_background);
    }
    looks_.register_on(*this);
    // Applied again so that a button already hovered or focused shows the new colours at once.
    apply_styles();
}

void IconButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks_.push_back(std::move(callback));
}

void IconButton::process_event(const Event& event) {
    handle_icon_press_event(*this, pressed_callbacks_, icon_, false, event);
}

// The icon's colour follows the latest event, not the two states together: when the pointer leaves
// a button that still has focus, the icon turns dim while "focus" stays on. `icon` may be null;
// the states and callbacks then work without a tint.
void handle_icon_press_event(Element& element, const std::list<std::function<void()>>& callbacks, Svg* icon,
                             bool image_tint, const Event& event) {
    const auto tint = [&](ThemeColor colour) {
        if (icon == nullptr) return;
        if (image_tint) {
            icon->set_image_color(colour);
        } else {
            icon->set_color(colour);
        }
    };
    switch (event.type) {
    case EventType::Click:
        // Nothing touches the element after this call, since a callback may have ended its life.
        if (element.is_enabled()) run_callbacks(callbacks);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        element.set_style_enabled("focus", active);
        tint(active ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Hover: {
        // A disabled element counts as not hovered, so its icon stays dim under the pointer.
        const bool lit = std::get<EventHover>(event.payload).active && element.is_enabled();
        element.set_style_enabled("hover", lit);
        tint(lit ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Enable:
        apply_enable_state(element, std::get<EventEnable>(event.payload).active);
        // Dim after enabling as well as disabling: the icon lights up again only at the next focus
        // or hover event.
        tint(ThemeColor::TextDim);
        break;
    default: break;
    }
}

// Drag events are asked for only when `draggable` is set, together with the drag mode below.
Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable) | event_bit(EventType::MouseButton) |
                  (draggable ? event_bit(EventType::Drag) : 0u),
              "div", false) {
    set_cursor(Cursor::Pointer);
    if (draggable) set_drag(Drag::Drag);
}

void Clickable::add_pressed_callback(PressedCallback callback) { pressed_callbacks_.push_back(std::move(callback)); }
void Clickable::add_dragged_callback(DraggedCallback callback) { dragged_callbacks_.push_back(std::move(callback)); }

void Clickable::process_event(const Event& event) {
    switch (event.type) {
    // Sets the state directly instead of through apply_focus_state, which would also ask for an
    // Update to start a pulse; this box has none.
    case EventType::Focus: set_style_enabled("focus", std::get<EventFocus>(event.payload).active); break;
    case EventType::Hover: apply_hover_state(*this, std::get<EventHover>(event.payload).active); break;
    case EventType::Enable: apply_enable_state(*this, std::get<EventEnable>(event.payload).active); break;
    case EventType::Drag:
        if (is_enabled()) {
            const auto& drag = std::get<EventDrag>(event.payload);
            // Each drag phase is passed on as it comes, so a callback has to tell the phases apart
            // itself.
            run_callbacks(dragged_callbacks_, drag.x, drag.y, drag.phase);
        }
        break;
    case EventType::MouseButton:
        if (is_enabled()) {
            const auto& press = std::get<EventMouseButton>(event.payload);
            // Reported when the left button goes down, with the position from that event; the
            // release and other buttons call nothing.
            if (press.button == MouseButton::Left && press.pressed) run_callbacks(pressed_callbacks_, press.x, press.y);
        }
        break;
    default: break;
    }
}

} // namespace quarnui
