// Text inputs, radios and sliders.
#include "quarnui/value_widgets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace quarnui {

namespace {
// Implements a text field, a radio row and a slider, which share one pattern. Input events and
// programmatic setters update a stored value, then the parts that show it; change callbacks run
// for the user's changes, while the public setters do not run them. Radio owns the selected index
// and wires each RadioOption's press and focus back to itself. Slider sends pointer, key and
// programmatic changes through set_value_internal, which rounds to the step, moves the handle and
// writes the label. Radio and Slider also exchange their value as an InputValue and ignore
// alternatives they do not handle.
constexpr float kBorder = theme::border_width;

// A double as an int for display: truncated, with values past the range at its ends (NaN as 0).
int truncate_to_int(double value) {
    // Needed before the clamp: NaN fails its comparisons and passes through, and converting it to
    // int is undefined.
    if (std::isnan(value)) return 0;
    // 2.9 becomes 2 and -2.9 becomes -2; 1e12 becomes INT_MAX.
    return static_cast<int>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}
} // namespace

// ---- TextInput ----

TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Text), "input", false) {
    if (!text_visible) set_attribute("type", "password");
    set_min_width(60, Unit::Dp);
    set_border_color(ThemeColor::TextA50);
    set_border_width(kBorder, Unit::Dp);
    // Padding and border together make 8 dp.
    set_padding(8 - kBorder, Unit::Dp);
    set_border_radius(theme::border_radius_sm, Unit::Dp);
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
    focus_style_.set_border_color(ThemeColor::Primary);
    add_style(&focus_style_, "focus");
}

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks_.push_back(std::move(callback));
}

void TextInput::set_focus_callback(std::function<void(bool)> callback) { focus_callback_ = std::move(callback); }

// Updates the stored copy and the element together, and runs no callbacks itself.
void TextInput::set_text(std::string_view text) {
    text_ = std::string(text);
    set_input_text(text_);
}

void TextInput::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        if (focus_callback_) focus_callback_(active);
        set_style_enabled("focus", active);
        break;
    }
    case EventType::Text:
        // Stored before the callbacks run, so a callback that asks for the text sees the new one.
        text_ = std::get<EventText>(event.payload).text;
        run_callbacks(text_changed_callbacks_, text_);
        break;
    default: break;
    }
}

// ---- RadioOption ----

RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable) | event_bit(EventType::Update) | event_bit(EventType::MouseButton),
              "label", true),
      index_(index) {
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_typography(ThemeTypography::Header5);
    // The bottom border has its width from the start but is fully transparent. Checked and focused
    // only colour it, so the text does not move; the bottom padding is reduced by the same width
    // to total 8 dp.
    set_border_color(ThemeColor::Text, 0);
    set_border_bottom_width(kBorder, Unit::Dp);
    set_color(ThemeColor::TextInactive);
    set_padding_top(8, Unit::Dp);
    set_padding_bottom(8 - kBorder, Unit::Dp);
    set_text_transform(TextTransform::Uppercase);
    // A choice of two words ("Original 2x") reads as one: at the least text size of a small window
    // it would break between them.
    set_white_space(WhiteSpace::Nowrap);
    set_height_auto();
    set_opacity(1.0f);

    hover_style_.set_color(ThemeColor::WhiteA80);
    checked_style_.set_color(ThemeColor::White);
    checked_style_.set_border_color(ThemeColor::Text);
    focus_style_.set_border_color(ThemeColor::SecondaryA80);
    set_disabled_look(disabled_style_, ThemeColor::TextInactive);
    // In this order, so the disabled colour wins over the others.
    add_style(&hover_style_, "hover");
    add_style(&checked_style_, "checked");
    add_style(&focus_style_, "focus");
    add_style(&disabled_style_, "disabled");
}

void RadioOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled() && pressed_callback_) {
            // A copy is called, so the running function survives if the press leads to
            // pressed_callback_ being replaced.
            const auto callback = pressed_callback_;
            callback(index_);
        }
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        apply_focus_state(*this, active);
        // Radio installs this callback to pass an option's focus on to its own listener.
        if (focus_callback_) focus_callback_(active);
        break;
    }
    case EventType::Hover: set_style_enabled("hover", std::get<EventHover>(event.payload).active); break;
    case EventType::Enable: apply_enable_state(*this, std::get<EventEnable>(event.payload).active); break;
    case EventType::Update: pulse_while_focused(*this, focus_style_); break;
    default: break;
    }
}

// ---- Radio ----

Radio::Radio(ResourceId id, Element* parent)
    : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart,
                event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update)) {
    set_gap(24, Unit::Dp);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(NavigationType::HorizontalList);
}

// Appends an option, whose index is its position in options_. Its callbacks capture the radio and
// the option by pointer, so both must exist for as long as the option can receive events.
RadioOption* Radio::add_option(std::string_view text) {
    const auto index = static_cast<uint32_t>(options_.size());
    auto* option = get_current_context().create_element<RadioOption>(this, text, index);
    option->set_pressed_callback([this, option](uint32_t i) {
        // Pressing the option already selected still takes the focus, but select_index then
        // returns early and no callback runs.
        option->focus();
        select_index(i, false, true);
    });
    option->set_focus_callback([this](bool active) {
        if (focus_callback_) focus_callback_(active);
    });
    options_.push_back(option);
    if (index == 0) {
        // The first option is the selection, whatever index was set before.
        option->set_style_enabled("checked", true);
        option->set_as_primary_focus(true);
        index_ = 0;
    } else {
        // Neighbours are linked both ways: adding option 2 sets Right on option 1 and Left on
        // option 2. The outer sides of the first and last option stay free for the set_nav
        // functions below.
        RadioOption* previous = options_[index - 1];
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
    return option;
}

void Radio::set_index(uint32_t index) { select_index(index, false, false); }

// Moves the mark and the primary focus from the old option to the new one. An index past the end
// is stored as well and means that nothing is selected. force skips the comparison with the
// current index; notify runs the callbacks.
void Radio::select_index(uint32_t index, bool force, bool notify) {
    if (index == index_ && !force) return;
    // The old index may itself be past the end, so it is checked before use.
    if (index_ < options_.size()) {
        options_[index_]->set_style_enabled("checked", false);
        options_[index_]->set_as_primary_focus(false);
    }
    if (index < options_.size()) {
        options_[index]->set_style_enabled("checked", true);
        options_[index]->set_as_primary_focus(true);
    }
    index_ = index;
    if (notify) run_callbacks(index_changed_callbacks_, index);
}

void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks_.push_back(std::move(callback));
}

void Radio::set_focus_callback(std::function<void(bool)> callback) { focus_callback_ = std::move(callback); }

// Applies a navigation setting to the options on the side it concerns. Up and down leave the row
// from any option, but right leaves it only from the last and left only from the first; the links
// between neighbours are untouched. It reaches the options present at the call, so options should
// be added before navigation is set.
template <typename F>
void Radio::apply_to_options(NavDirection direction, F&& apply) {
    // front and back are undefined on an empty vector.
    if (options_.empty()) return;
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
        for (RadioOption* option : options_) apply(*option);
        break;
    case NavDirection::Right: apply(*options_.back()); break;
    case NavDirection::Left: apply(*options_.front()); break;
    }
}

void Radio::set_nav_auto(NavDirection direction) {
    // Set on the row and on its outer options, since the focus sits on an option and moves from
    // there. The three functions below do the same.
    Container::set_nav_auto(direction);
    apply_to_options(direction, [&](Style& s) { s.set_nav_auto(direction); });
}

void Radio::set_nav_none(NavDirection direction) {
    Container::set_nav_none(direction);
    apply_to_options(direction, [&](Style& s) { s.set_nav_none(direction); });
}

void Radio::set_nav(NavDirection direction, Element* target) {
    Container::set_nav(direction, target);
    apply_to_options(direction, [&](Style& s) { s.set_nav(direction, target); });
}

void Radio::set_nav_manual(NavDirection direction, const std::string& target) {
    Container::set_nav_manual(direction, target);
    apply_to_options(direction, [&](Style& s) { s.set_nav_manual(direction, target); });
}

void Radio::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus:
        if (!options_.empty() && focus_callback_) focus_callback_(std::get<EventFocus>(event.payload).active);
        break;
    case EventType::Enable: {
        const bool enabled = std::get<EventEnable>(event.payload).active;
        // Each option is disabled in turn, as each one handles its own clicks and look.
        for (RadioOption* option : options_) option->set_enabled(enabled);
        break;
    }
    default: break;
    }
}

InputValue Radio::get_input_value() { return index_; }

void Radio::set_input_value(const InputValue& value) {
    const auto from_real = [this](double v) {
        // Truncated toward zero; a value that is not a number, or past the index range, selects
        // nothing rather than converting out of range.
        if (!std::isfinite(v) || v <= -1.0 || v >= 4294967296.0) {
            // No option has this index, so the current mark is cleared.
            set_index(UINT32_MAX);
        } else {
            // The bounds above make the cast well defined: 2.9 selects option 2, and -0.5 selects
            // option 0.
            set_index(static_cast<uint32_t>(v));
        }
    };
    if (const auto* u = std::get_if<uint32_t>(&value)) {
        set_index(*u);
    } else if (const auto* f = std::get_if<float>(&value)) {
        // A float widens to double without loss, so both types share one range check.
        from_real(*f);
    } else if (const auto* d = std::get_if<double>(&value)) {
        from_real(*d);
    }
}

// ---- Slider ----

std::string format_slider_value(SliderType type, double value, int precision) {
    // snprintf never writes past the buffer: a very large value with many decimals is cut to 31
    // characters.
    char text[32];
    switch (type) {
    case SliderType::Double: std::snprintf(text, sizeof text, "%.*f", precision, value); break;
    // The value is printed as it is, not multiplied by 100: 50.7 gives "50%" and 0.5 gives "0%".
    case SliderType::Percent: std::snprintf(text, sizeof text, "%d%%", truncate_to_int(value)); break;
    default: std::snprintf(text, sizeof text, "%d", truncate_to_int(value)); break;
    }
    return text;
}

Slider::Slider(ResourceId id, Element* parent, SliderType type)
    : Element(id, parent,
              event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update) |
                  event_bit(EventType::Navigate),
              "div", false),
      type_(type) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120, Unit::Dp);
    enable_focus();
    // The arrow keys reach the slider as Navigate events.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    ContextId context = get_current_context();
    value_label_ = context.create_element<Label>(this, std::string("0"), LabelStyle::Normal);
    value_label_->set_margin_right(20, Unit::Dp);
    // Equal minimum and maximum fix the width, so the bar does not shift when the number gains a
    // digit.
    value_label_->set_min_width(60, Unit::Dp);
    value_label_->set_max_width(60, Unit::Dp);

    // Bar, track and handle share these handlers, so a press on the bar or the thin track has the
    // same effect. The value depends on x alone.
    const auto pointer_pressed = [this](float x, float) { set_value_from_pointer(x); };
    const auto pointer_dragged = [this](float x, float, DragPhase) { set_value_from_pointer(x); };

    bar_ = context.create_element<Clickable>(this, true);
    bar_->set_flex_grow(1);
    bar_->set_flex_shrink(0);
    bar_->set_flex_basis_auto();
    bar_->add_pressed_callback(pointer_pressed);
    bar_->add_dragged_callback(pointer_dragged);

    track_ = context.create_element<Clickable>(bar_, true);
    track_->set_width(100, Unit::Percent);
    track_->set_height(2, Unit::Dp);
    // Below 540 px of height (or 720 of width) 2 dp are less than a pixel, which may cover no
    // pixel's centre and leave the knob without a track.
    track_->set_min_height(1, Unit::Px);
    track_->set_margin_top(8, Unit::Dp);
    track_->set_background_color(ThemeColor::WhiteA20);
    track_->add_pressed_callback(pointer_pressed);
    track_->add_dragged_callback(pointer_dragged);

    // The handle is a child of the track, so its left offset in percent is a share of the track's
    // width.
    handle_ = context.create_element<Clickable>(track_, true);
    handle_->set_position(Position::Relative);
    handle_->set_width(16, Unit::Dp);
    handle_->set_height(16, Unit::Dp);
    // Centres the handle on the track: 16 dp tall and starting at -7 it spans -7 to 9, with its
    // middle at 1, the middle of the 2 dp track. The side margins of -8 put its centre on the left
    // offset and cancel its width.
    handle_->set_margin_top(-7, Unit::Dp);
    handle_->set_margin_left(-8, Unit::Dp);
    handle_->set_margin_right(-8, Unit::Dp);
    handle_->set_background_color(ThemeColor::TextDim);
    handle_->set_border_radius(8, Unit::Dp);
    // A press on the handle only takes the focus. Setting the value from x here would make it jump
    // when the handle is pressed off its centre.
    handle_->add_pressed_callback([this](float, float) { focus(); });
    handle_->add_dragged_callback(pointer_dragged);
    handle_->set_cursor(Cursor::Pointer);

    // Forced, because the value equals itself and the label and handle would otherwise stay unset.
    // It must come after both are created.
    set_value_internal(value_, true, false);
}

// Rounds to the step as user input does, but runs no callbacks.
void Slider::set_value(double value) { set_value_internal(value, false, false); }

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks_.push_back(std::move(callback));
}

void Slider::set_focus_callback(std::function<void(bool)> callback) { focus_callback_ = std::move(callback); }

void Slider::set_value_from_pointer(float x) {
    const double width = bar_->get_client_width();
    // With the bar at 100 and 200 wide, x = 150 gives 0.25, so a range of 0 to 10 gives 2.5 and a
    // step of 1 makes it 3. A bar with no width yet counts as 0, which is the minimum.
    double f = width > 0 ? (double(x) - bar_->get_absolute_left()) / width : 0.0;
    // A drag may continue beyond either end of the bar.
    f = std::clamp(f, 0.0, 1.0);
    set_value_internal(min_ + f * (max_ - min_), false, true);
    focus();
}

// Every change of value passes through here. force redraws even if nothing changed; notify runs
// the callbacks with the rounded value.
void Slider::set_value_internal(double v, bool force, bool notify) {
    // A value that is not a finite number would reach the label and the layout: refused.
    if (!std::isfinite(v)) return;
    // A step of 0 turns rounding off.
    if (step_ != 0 && std::isfinite(step_)) {
        // Rounded half away from zero to a 32-bit integer count of steps, clamped first so a huge
        // ratio cannot overflow the conversion.
        const double steps = std::clamp(v / step_, double(INT32_MIN), double(INT32_MAX));
        // Steps are counted from zero, not from min_. With a step of 0.25, 0.6 is 2.4 steps,
        // rounded to 2, which gives 0.5.
        v = double(std::lround(steps)) * step_;
        if (!std::isfinite(v)) return;
    }
    // Compared after rounding, so a drag within one step neither redraws nor notifies.
    if (!force && v == value_) return;
    value_ = v;
    // The handle sits at 0 % when the range is empty or reversed; otherwise at the clamped
    // fraction of the range (the value itself is not clamped).
    double fraction = 0;
    if (max_ > min_) {
        fraction = std::clamp((v - min_) / (max_ - min_), 0.0, 1.0);
        // In a range so wide that both differences overflow, infinity over infinity is NaN, which
        // clamp lets through.
        if (std::isnan(fraction)) fraction = 0;
    }
    handle_->set_left(float(fraction * 100), Unit::Percent);
    value_label_->set_text(format_slider_value(type_, v, precision_));
    if (notify) run_callbacks(value_changed_callbacks_, v);
}

void Slider::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        // This state is also the flag that Update reads to decide whether to pulse.
        handle_->set_style_enabled("focus", active);
        // Starts the pulse, and each Update then queues the next. The one still pending when the
        // focus leaves takes the last branch there and restores the plain colour.
        if (active) queue_update();
        if (focus_callback_) focus_callback_(active);
        break;
    }
    case EventType::Enable: {
        const bool enabled = std::get<EventEnable>(event.payload).active;
        set_cursor(enabled ? Cursor::Pointer : Cursor::None);
        set_focusable(enabled);
        handle_->set_background_color(enabled ? ThemeColor::TextDim : ThemeColor::BW25);
        break;
    }
    case EventType::Update:
        // Tested first, so a disabled slider does not pulse even while its handle still has the
        // focus state.
        if (!is_enabled()) {
            handle_->set_background_color(ThemeColor::BW25);
        } else if (handle_->is_style_enabled("focus")) {
            handle_->set_background_color(get_pulse_color(750));
            queue_update();
        } else {
            handle_->set_background_color(ThemeColor::TextDim);
        }
        break;
    case EventType::Navigate: {
        const NavDirection direction = std::get<EventNavigate>(event.payload).direction;
        double target;
        if (direction == NavDirection::Right) {
            target = value_ + step_;
        } else if (direction == NavDirection::Left) {
            target = value_ - step_;
        } else {
            // Leaves the switch, so target is not read without a value.
            break;
        }
        // Keys stay within the range even if the value was set outside it: from 15 with a maximum
        // of 10 and a step of 1, Left aims at 14 and gets 10.
        if (target > max_) {
            target = max_;
        } else if (target < min_) {
            target = min_;
        }
        if (target != value_) set_value_internal(target, false, true);
        break;
    }
    default: break;
    }
}

InputValue Slider::get_input_value() { return value_; }

// Goes through set_value, so a value supplied this way does not come back through the change
// callbacks.
void Slider::set_input_value(const InputValue& value) {
    if (const auto* u = std::get_if<uint32_t>(&value)) {
        set_value(double(*u));
    } else if (const auto* f = std::get_if<float>(&value)) {
        set_value(double(*f));
    } else if (const auto* d = std::get_if<double>(&value)) {
        set_value(*d);
    }
}

} // namespace quarnui
