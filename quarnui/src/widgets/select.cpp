// Selects, their options, and pill buttons.
#include "quarnui/select.h"

#include "quarnui/containers.h"
#include "quarnui/icon_button.h"

#include <algorithm>
#include <cstdio>

namespace quarnui {

namespace {
// Builds a drop-down select with its option rows, and a pill-shaped button. A select moves itself
// into a wrapper it creates, which also holds the focus ring and the caret, then builds one Option
// per entry. A choice arrives as a Text event carrying a value: the select compares it with its
// entries, marks the matching options, stores the index and runs the change callbacks. Looks are
// Style objects registered under state names, and the event handlers switch those states. The
// entry list and the option element list share their indices, so they must be rebuilt together.
constexpr float kBorder = theme::border_width;
// Option, Select and PillButton all pass this mask to Element. Select adds Text to it, because
// that event carries the chosen value.
constexpr uint32_t kPressEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                  event_bit(EventType::Hover) | event_bit(EventType::Enable);
} // namespace

// ---- Option ----

Option::Option(ResourceId id, Element* parent, const SelectOption& option)
    : Element(id, parent, kPressEvents, "option", false), option_(option) {
    // The element carries the entry's value while the label shows its text. Select matches on the
    // value, so two entries may read alike and still differ.
    set_input_text(option_.value);
    set_position(Position::Relative);
    auto* label = get_current_context().create_element<Label>(this, option_.text, int(ThemeTypography::LabelSmall));
    label->set_padding_left(8, Unit::Dp);

    // The left border is there from the start, only transparent. States then change its colour
    // alone, and the row does not shift when it is hovered or becomes active.
    set_border_left_width(4, Unit::Dp);
    set_border_left_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);
    set_padding(12, Unit::Dp);
    set_height_auto();
    set_width_auto();
    set_overflow(Overflow::Hidden);
    set_min_width(128, Unit::Dp);
    set_typography(ThemeTypography::LabelSmall);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);

    for (Style* s : {&hover_style_, &focus_style_}) {
        s->set_color(ThemeColor::TextActive);
        s->set_background_color(ThemeColor::Elevated);
        s->set_border_left_color(ThemeColor::Elevated);
    }
    disabled_style_.set_color(ThemeColor::TextDim, 128);
    disabled_style_.set_background_color(ThemeColor::Transparent);
    disabled_style_.set_border_left_color(ThemeColor::Transparent);
    disabled_style_.set_cursor(Cursor::None);
    active_style_.set_border_left_color(ThemeColor::PrimaryL);
    active_style_.set_color(ThemeColor::PrimaryL);
    // A later style wins where two set the same property. With "active" last, the chosen row keeps
    // its PrimaryL text and bar while hovered or focused, and takes only the background from those
    // states.
    add_style(&hover_style_, "hover");
    add_style(&focus_style_, "focus");
    add_style(&disabled_style_, "disabled");
    add_style(&active_style_, "active");
}

// Marks this row alone and does not clear the others. Select calls it on each option in turn, so
// that rows which no longer match lose the mark.
void Option::set_active(bool active) {
    active_ = active;
    set_style_enabled("active", active);
}

void Option::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: set_style_enabled("focus", std::get<EventFocus>(event.payload).active); break;
    case EventType::Hover:
        std::printf("Option hovered: %s\n", option_.text.c_str());
        std::fflush(stdout);
        apply_hover_state(*this, std::get<EventHover>(event.payload).active);
        break;
    case EventType::Enable: apply_enable_state(*this, std::get<EventEnable>(event.payload).active); break;
    default: break;
    }
}

// ---- Select ----

Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string value)
    : Element(id, parent, kPressEvents | event_bit(EventType::Text), "select", false), value_(std::move(value)),
      options_(std::move(options)) {
    ContextId context = get_current_context();
    // The wrapper takes the select's place under the parent, and the select then moves inside it.
    // The ring and the caret can so be siblings of the select, placed relative to the same box.
    // Code that needs the outer box must use wrapper_, not the select.
    wrapper_ = context.create_element<Element>(parent, 0u, std::string("div"), false);
    set_parent(wrapper_);
    wrapper_->set_display(Display::Block);
    wrapper_->set_height(48, Unit::Dp);
    wrapper_->set_width(100, Unit::Percent);
    wrapper_->set_position(Position::Relative);

    auto* focus_border = context.create_element<FocusBorder>(wrapper_, true);
    // Four border widths more than the select's own radius, so the ring's corners are rounder than
    // the corners they surround.
    focus_border->set_border_radius(4 * kBorder + theme::border_radius_md, Unit::Dp);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    set_padding_right(16, Unit::Dp);
    set_padding_left(16, Unit::Dp);
    set_height(48, Unit::Dp);
    set_width(100, Unit::Percent);
    set_min_width(192, Unit::Dp);
    set_border_width(kBorder, Unit::Dp);
    set_border_radius(theme::border_radius_md, Unit::Dp);
    set_border_color(ThemeColor::ElevatedBorder);
    set_typography(ThemeTypography::Body);
    enable_focus();
    set_color(ThemeColor::Text);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    for (NavDirection d : {NavDirection::Up, NavDirection::Right, NavDirection::Down, NavDirection::Left})
        set_nav_auto(d);

    hover_style_.set_color(ThemeColor::TextActive);
    hover_style_.set_background_color(ThemeColor::Elevated);
    hover_style_.set_border_color(ThemeColor::ElevatedBorder);
    focus_style_.set_color(ThemeColor::TextActive);
    focus_style_.set_background_color(ThemeColor::Elevated);
    focus_style_.set_border_color(ThemeColor::ElevatedBorderHard);
    for (Style* s : {&disabled_style_, &hover_disabled_style_}) {
        s->set_color(ThemeColor::TextDim, 128);
        s->set_background_color(ThemeColor::Transparent);
        s->set_border_color(ThemeColor::ElevatedBorder);
        s->set_cursor(Cursor::None);
    }

    // The drop-down box, the shown value and the arrow are parts found by tag inside the select,
    // not members created here.
    Element box = select_child_by_tag("selectbox");
    box.set_margin_top(4, Unit::Dp);
    box.set_width_auto();
    box.set_padding_top(8, Unit::Dp);
    box.set_padding_bottom(8, Unit::Dp);
    box.set_background_color(ThemeColor::Background3);
    box.set_border_width(kBorder, Unit::Dp);
    box.set_border_radius(theme::border_radius_sm, Unit::Dp);
    box.set_border_color(ThemeColor::BorderSoft);
    Element shown = select_child_by_tag("selectvalue");
    shown.set_display(Display::Block);
    shown.set_position(Position::Absolute);
    // Top at 50 % puts the upper edge on the middle line; moving up by half its own height then
    // centres the text. The caret below is centred the same way.
    shown.set_top(50, Unit::Percent);
    shown.set_left(16, Unit::Dp);
    shown.set_width_auto();
    shown.set_height_auto();
    shown.set_translate_2d(0, -50, Unit::Percent);
    // Hidden because caret_ is drawn in its place.
    select_child_by_tag("selectarrow").set_display(Display::None);

    // Needs value_ and options_, which the initialiser list has already filled.
    create_entries();

    caret_ = context.create_element<Svg>(wrapper_, "icons/Caret.svg");
    caret_->set_display(Display::Block);
    caret_->set_position(Position::Absolute);
    caret_->set_top(50, Unit::Percent);
    caret_->set_right(16, Unit::Dp);
    caret_->set_translate_2d(0, -50, Unit::Percent);
    caret_->set_width(24, Unit::Dp);
    caret_->set_height(24, Unit::Dp);
    caret_->set_color(ThemeColor::TextDim);
    // The caret lies over the select's right end. Without this, a click on it would hit the icon
    // instead of the select.
    caret_->set_pointer_events(PointerEvents::None);

    add_style(&hover_style_, "hover");
    add_style(&focus_style_, "focus");
    add_style(&disabled_style_, "disabled");
    // Registered for both states at once and after the single ones, so a disabled select under the
    // pointer keeps its dim look rather than the hover colours.
    add_style(&hover_disabled_style_, {"hover", "disabled"});
    wrapper_->add_style(&wrapper_focus_style_, "focus");
}

// Rebuilds all rows from options_. The old pointers are dropped together with the children, and
// each new one is pushed in entry order, so option_elements_[i] belongs to options_[i].
void Select::create_entries() {
    clear_children();
    option_elements_.clear();
    ContextId context = get_current_context();
    for (size_t i = 0; i < options_.size(); ++i) {
        auto* option = context.create_element<Option>(this, options_[i]);
        option_elements_.push_back(option);
        // An empty value_ selects nothing here, even if an entry's value is empty too. With values
        // a, b, a and value_ "a", rows 0 and 2 are marked and selected_index_ ends as 2.
        if (!value_.empty() && value_ == options_[i].value) {
            // Every match is marked; the last one gives the index.
            set_select_value(value_);
            selected_index_ = int32_t(i);
            option->set_active(true);
        }
    }
}

void Select::add_change_callback(ChangeCallback callback) { change_callbacks_.push_back(std::move(callback)); }

void Select::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.payload).active;
        set_style_enabled("focus", active);
        // The wrapper has a focus style of its own, so its state has to follow the select's.
        wrapper_->set_style_enabled("focus", active);
        break;
    }
    case EventType::Hover: apply_hover_state(*this, std::get<EventHover>(event.payload).active); break;
    case EventType::Enable: apply_enable_state(*this, std::get<EventEnable>(event.payload).active); break;
    case EventType::Text: {
        const std::string& text = std::get<EventText>(event.payload).text;
        // The shorter length bounds the loop, so neither list is read past its end if their sizes
        // differ.
        const size_t n = std::min(options_.size(), option_elements_.size());
        int32_t matched = -1;
        for (size_t i = 0; i < n; ++i) {
            const bool match = options_[i].value == text;
            option_elements_[i]->set_active(match);
            if (match) matched = int32_t(i);
        }
        // Text that fits no entry has cleared the marks in the loop above, but it keeps the old
        // index and runs no callback.
        if (matched < 0) break;
        selected_index_ = matched;
        // Each callback gets its own copy of the entry, so one cannot change what the next sees.
        for (const ChangeCallback& callback : std::list<ChangeCallback>(change_callbacks_)) {
            // The loop walks a copy of the callback list, so a callback may add another one
            // without disturbing it.
            SelectOption entry = options_[size_t(matched)];
            if (callback) callback(entry, matched);
        }
        break;
    }
    case EventType::Update: {
        // Whether the list is open is read from the "checked" pseudo-class of the shown value.
        // Each Update queues the next one, which keeps this check running; the caret is turned
        // only when the answer changes.
        const bool open = select_child_by_tag("selectvalue").is_pseudo_class_set("checked");
        if (open != open_) {
            open_ = open;
            caret_->set_rotation(open ? 180.0f : 0.0f);
        }
        queue_update();
        break;
    }
    default: break;
    }
}

// ---- PillButton ----

PillButton::PillButton(ResourceId id, Element* parent, std::string text, std::string icon_path, ButtonStyle style,
                       int size)
    : Element(id, parent, kPressEvents, "button", false), style_(style), size_(size) {
    // The border is taken off both sides, so content height plus border comes to size. Width has
    // the same lower bound, and a radius of h / 2 makes the ends round.
    const float h = float(size) - 2 * kBorder;
    enable_focus();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_min_width(h, Unit::Dp);
    set_width_auto();
    // Sizes 32 and 20 have their own padding and the rest get 16. A size of 56 so has 16 dp of
    // padding and, below, an icon of 32 dp.
    const float padding = size == 32 ? 6.0f : size == 20 ? 2.0f : 16.0f;
    set_padding_left(padding, Unit::Dp);
    set_padding_right(padding, Unit::Dp);
    set_height(h, Unit::Dp);
    set_min_height(h, Unit::Dp);
    set_max_height(h, Unit::Dp);
    set_border_width(kBorder, Unit::Dp);
    set_border_radius(h / 2, Unit::Dp);
    apply_dim_button_looks(*this, looks_);

    ContextId context = get_current_context();
    auto* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(h / 2 + 4 * kBorder, Unit::Dp);
    if (!icon_path.empty()) {
        icon_ = context.create_element<Svg>(this, icon_path);
        const float icon_height = size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 12.0f : 32.0f;
        // An svg has no size of its own in a document: both sides are given, or it is drawn 0 wide.
        icon_->set_width(icon_height, Unit::Dp);
        icon_->set_height(icon_height, Unit::Dp);
        icon_->set_image_color(ThemeColor::TextDim);
    }
    if (!text.empty()) {
        label_ = context.create_element<Label>(this, text, LabelStyle::Large);
        // The gap is needed only between icon and text. The icon is created first, so icon_
        // already tells here whether there is one.
        if (icon_ != nullptr) label_->set_margin_left(8, Unit::Dp);
    }
    // Runs after apply_dim_button_looks, so the border and background colours of the chosen style
    // are the ones that stay.
    set_style(style);
}

// Picks one theme colour and derives the border and background from it by alpha alone. At rest the
// border has 204 of 255, or 80 %, and the fill 13, about 5 %. Subtle uses 0 for both and so shows
// neither until it is hovered or focused.
void PillButton::set_style(ButtonStyle style) {
    style_ = style;
    ThemeColor c;
    bool muted = false;
    switch (style) {
    case ButtonStyle::Primary: c = ThemeColor::Primary; break;
    case ButtonStyle::Secondary: c = ThemeColor::Secondary; break;
    case ButtonStyle::Elevated: c = ThemeColor::Text; break;
    case ButtonStyle::Success: c = ThemeColor::Success; break;
    case ButtonStyle::Warning: c = ThemeColor::Warning; break;
    case ButtonStyle::Danger: c = ThemeColor::Danger; break;
    case ButtonStyle::Subtle:
        c = ThemeColor::Text;
        muted = true;
        break;
    default: return;
    }
    set_border_color(c, muted ? 0 : 204);
    set_background_color(c, muted ? 0 : 13);
    for (Style* s : {&looks_.hover, &looks_.focus}) {
        s->set_border_color(c, muted ? 77 : 255);
        s->set_background_color(c, 77);
    }
    looks_.register_on(*this);
    // The style objects were changed in place, so they are applied again for the button to show
    // the new colours.
    apply_styles();
}

void PillButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks_.push_back(std::move(callback));
}

void PillButton::process_event(const Event& event) {
    // icon_ is null for a button made without an icon path.
    handle_icon_press_event(*this, pressed_callbacks_, icon_, true, event);
}

} // namespace quarnui
