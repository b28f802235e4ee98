// Toggles and icon toggles.
#include "quarnui/toggle.h"

#include <algorithm>
#include <cmath>

namespace quarnui {

namespace {

// Draws an on/off switch with a sliding knob, and a variant with an icon at each end. Clicks and
// set_checked both end in set_checked_internal, which stores the state, places the knob or starts
// its slide, and switches the "checked" styles. The slide is a loop of Update events: animate
// moves the knob by the time elapsed and asks for another frame until it arrives. Frame, inner
// border and knob each have their own styles, so every state change goes to all three. IconToggle
// overrides the unchecked colours and dims the icon away from the knob.
constexpr float kBorder = theme::border_width;

constexpr ToggleColors kUnchecked{ThemeColor::BW50, ThemeColor::WhiteA5, ThemeColor::TextDim, ThemeColor::TextDim};
constexpr ToggleColors kChecked{ThemeColor::Primary, ThemeColor::PrimaryA30, ThemeColor::Primary, ThemeColor::PrimaryD};
constexpr ToggleColors kIconUnchecked{ThemeColor::Secondary, ThemeColor::SecondaryA30, ThemeColor::Secondary,
                                      ThemeColor::SecondaryD};

// All in dp. The two left values are the knob's resting offsets from the toggle's left edge.
struct ToggleSize {
    float width, height, knob, gap, left_unchecked, left_checked;
};
// The numbers depend on each other: left_checked is width - knob - gap, here 64 - 24 - 6 = 34, and
// for the large size 144 - 56 - 8 = 80. Change one and the knob no longer rests equally far from
// both ends.
constexpr ToggleSize kSmall{64, 36, 24, 6, 6, 34};
constexpr ToggleSize kLarge{144, 72, 56, 8, 8, 80};

const ToggleSize& size_of(bool large) { return large ? kLarge : kSmall; }

} // namespace

Toggle::Toggle(ResourceId id, Element* parent, bool large)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "button", false),
      large_(large) {
    const ToggleSize& size = size_of(large);
    enable_focus();
    set_position(Position::Relative);
    set_width(size.width, Unit::Dp);
    set_height(size.height, Unit::Dp);
    set_border_radius(size.height * 0.5f, Unit::Dp);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color(ThemeColor::Transparent);
    register_looks(*this, Frame);

    ContextId context = get_current_context();
    focus_border_ = context.create_element<FocusBorder>(this, false);
    // Half the height plus four border widths, for a ring around the toggle: 18 dp plus the
    // borders for the small size. The inner border below goes the other way, one border width less
    // than half the height.
    focus_border_->set_border_radius((size.height + 4 * kBorder + 4 * kBorder) * 0.5f, Unit::Dp);

    inner_border_ = context.create_element<PseudoBorder>(this, true, 0.0f, 0.0f);
    inner_border_->set_border_radius((size.height - 2 * kBorder) * 0.5f, Unit::Dp);
    register_looks(*inner_border_, Inner);

    knob_ = context.create_element<Element>(this, 0u, std::string("div"), false);
    knob_->set_position(Position::Absolute);
    // Centred by its offset, not by a transform: layout reads the offset, and a knob it saw half
    // below the toggle would make a page scroll for nothing.
    knob_->set_top((size.height - size.knob) * 0.5f, Unit::Dp);
    knob_->set_width(size.knob, Unit::Dp);
    knob_->set_height(size.knob, Unit::Dp);
    knob_->set_border_radius(size.knob * 0.5f, Unit::Dp);
    register_looks(*knob_, Knob);

    // Both colour sets must be written after the three parts exist, since apply_colors reaches
    // into each of them.
    apply_colors(false);
    apply_colors(true);
    // Forced, because an unchanged state would return early and leave the knob without its left
    // offset.
    set_checked_internal(false, false, true, false);
}

// Links one part's styles to state names. The unchecked base look is missing because it is the
// element's own style. The pairs such as "checked" with "hover" are needed so that a checked
// toggle under the pointer does not fall back to the unchecked hover colours.
void Toggle::register_looks(Element& element, Part part) {
    element.add_style(&look(false, part, Hover), "hover");
    element.add_style(&look(false, part, Focus), "focus");
    element.add_style(&look(false, part, Disabled), "disabled");
    element.add_style(&look(true, part, Base), "checked");
    element.add_style(&look(true, part, Hover), {"checked", "hover"});
    element.add_style(&look(true, part, Focus), {"checked", "focus"});
    element.add_style(&look(true, part, Disabled), {"checked", "disabled"});
}

const ToggleColors& Toggle::get_unchecked_colors() const { return kUnchecked; }
const ToggleColors& Toggle::get_checked_colors() const { return kChecked; }

void Toggle::apply_colors(bool checked) {
    const ToggleColors& colors = checked ? get_checked_colors() : get_unchecked_colors();
    // The unchecked colours go onto the elements' own styles, the checked ones onto the
    // "checked" styles.
    Style& frame = checked ? look(true, Frame, Base) : static_cast<Style&>(*this);
    Style& knob = checked ? look(true, Knob, Base) : static_cast<Style&>(*knob_);
    Style& inner = checked ? look(true, Inner, Base) : static_cast<Style&>(*inner_border_);
    frame.set_border_color(colors.border);
    knob.set_background_color(colors.knob);
    inner.set_border_color(colors.border);
    // Hover and focus look the same; only the frame has a background to change.
    for (Look l : {Hover, Focus}) {
        look(checked, Frame, l).set_border_color(colors.border);
        look(checked, Frame, l).set_background_color(colors.hover_focus_background);
        look(checked, Inner, l).set_border_color(colors.border);
    }
    look(checked, Frame, Disabled).set_border_color(colors.border, 128);
    look(checked, Inner, Disabled).set_border_color(colors.border, 128);
    look(checked, Knob, Disabled).set_background_color(colors.disabled_knob, 128);
    // The casts give the braced list a single element type. Styles already registered were edited
    // in place, so each part applies them again.
    for (Element* e : {static_cast<Element*>(this), knob_, static_cast<Element*>(inner_border_)}) e->apply_styles();
}

float Toggle::knob_target(bool checked) const {
    const ToggleSize& size = size_of(large_);
    return checked ? size.left_checked : size.left_unchecked;
}

// A change from code: the knob jumps and the checked callbacks stay silent. Only a click animates
// and notifies.
void Toggle::set_checked(bool checked) { set_checked_internal(checked, false, false, false); }

void Toggle::add_checked_callback(std::function<void(bool)> callback) {
    checked_callbacks_.push_back(std::move(callback));
}

void Toggle::set_checked_internal(bool checked, bool animate, bool force, bool notify) {
    if (!force && checked == checked_) return;
    checked_ = checked;
    if (animate) {
        // Starts the clock now, so the first step does not count the time since some earlier
        // slide.
        last_step_ns_ = widget_time_ns();
        // The knob slides at the frame rate.
        request_animation_frame(last_step_ns_);
        queue_update();
    } else {
        // If a slide was still running, its next step finds the knob at the target and stops.
        knob_position_ = knob_target(checked);
    }
    knob_->set_left(knob_position_, Unit::Dp);
    if (notify) run_callbacks(checked_callbacks_, checked);
    set_state_all("checked", checked);
}

// The parts hold separate styles, so a state set on the toggle alone would leave the knob and
// inner border in their old colours.
void Toggle::set_state_all(std::string_view state, bool on) {
    set_style_enabled(state, on);
    inner_border_->set_style_enabled(state, on);
    knob_->set_style_enabled(state, on);
}

void Toggle::animate() {
    const uint64_t now = widget_time_ns();
    // The difference is taken as signed, so a clock reading that lies earlier gives a small
    // negative number instead of a huge one; the check below turns it into 0.
    float dt = float(int64_t(now - last_step_ns_)) / 1e9f;
    last_step_ns_ = now;
    if (!(dt > 0)) dt = 0;
    const float target = knob_target(checked_);
    // Distance follows from time, so the speed is the same at any frame rate. The large knob
    // travels 72 dp against 28 for the small one and takes longer in proportion.
    const float step = kKnobSpeed * dt;
    // The limits stop the knob from overshooting: at 30 with a target of 34 and a step of 10 it
    // lands on 34, not 40.
    if (knob_position_ > target) {
        knob_position_ = std::max(target, knob_position_ - step);
    } else {
        knob_position_ = std::min(target, knob_position_ + step);
    }
    // No frame is requested on this branch, which is what ends the loop.
    if (std::fabs(target - knob_position_) < 0.0001f) {
        knob_position_ = target;
        knob_->set_left(knob_position_, Unit::Dp);
    } else {
        knob_->set_left(knob_position_, Unit::Dp);
        request_animation_frame(now);
        queue_update();
    }
}

void Toggle::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // A disabled toggle ignores the click.
        if (is_enabled()) set_checked_internal(!checked_, true, false, true);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        set_state_all("focus", active);
        queue_update();
        if (focus_callback_) focus_callback_(active);
        break;
    }
    // Hover cannot begin while disabled, but leaving always clears it.
    case EventType::Hover: set_state_all("hover", std::get<EventHover>(event.payload).active && is_enabled()); break;
    case EventType::Enable: {
        const bool enabled = std::get<EventEnable>(event.payload).active;
        set_state_all("disabled", !enabled);
        set_cursor(enabled ? Cursor::Pointer : Cursor::None);
        set_focusable(enabled);
        break;
    }
    // Focus queues an Update as well. With the knob at rest, animate only sets the same offset
    // again.
    case EventType::Update: animate(); break;
    default: break;
    }
}

IconToggle::IconToggle(ResourceId id, Element* parent, std::string_view left_icon, std::string_view right_icon,
                       bool large)
    : Toggle(id, parent, large) {
    // While the base constructor ran, its calls reached Toggle's own colours, so the unchecked set
    // is written again here with this class's.
    apply_colors(false);
    const ToggleSize& size = size_of(large);
    // 24 - 2 * 6 = 12 dp for the small size, 56 - 2 * 8 = 40 for the large one.
    const float icon = size.knob - 2 * size.gap;
    ContextId context = get_current_context();
    const auto place = [&](std::string_view source) {
        auto* svg = context.create_element<Svg>(this, source);
        svg->set_position(Position::Absolute);
        svg->set_width(icon, Unit::Dp);
        svg->set_height(icon, Unit::Dp);
        svg->set_top(50, Unit::Percent);
        svg->set_translate_2d(0, -50, Unit::Percent);
        svg->set_image_color(ThemeColor::White);
        // The icons lie on top of the toggle and must not take its clicks.
        svg->set_pointer_events(PointerEvents::None);
        return svg;
    };
    left_icon_ = place(left_icon);
    // Twice the gap centres the icon on the resting knob. Small size: the knob covers 6 to 30 and
    // the icon 12 to 24, both around 18. The right icon mirrors this around 46.
    left_icon_->set_left(2 * size.gap, Unit::Dp);
    right_icon_ = place(right_icon);
    right_icon_->set_right(2 * size.gap, Unit::Dp);
}

const ToggleColors& IconToggle::get_unchecked_colors() const { return kIconUnchecked; }

void IconToggle::set_checked_internal(bool checked, bool animate, bool force, bool notify) {
    // Worked out before the base call, which overwrites the state being compared.
    const bool changed = force || checked != is_checked();
    Toggle::set_checked_internal(checked, animate, force, notify);
    // The base class sets its state during its own construction, before the icons exist.
    if (!changed || left_icon_ == nullptr) return;
    // The icon on the knob's side is fully opaque and the other is at half.
    left_icon_->set_opacity(checked ? 0.5f : 1.0f);
    right_icon_->set_opacity(checked ? 1.0f : 0.5f);
}

} // namespace quarnui
