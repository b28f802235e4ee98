// The binding button and the player card of the input pages.
#include "quarnui/binding_player.h"

#include "quarnui/theme.h"

#include <quarninput/profiles.h>

#include <cmath>
#include <string>
#include <vector>

namespace quarnui {

namespace {

// Builds two widgets as element trees in their constructors: a button that shows one input binding
// and a card that shows one player's slot. A click on the button runs its callbacks and then flips
// its recording state, which shows an overlay animated by an Update handler that queues itself
// again while recording lasts. The card takes its state from quarninput: the constructor lays out
// either a small assignment box or a larger card with a profile list and an edit button, and
// refresh() polls the slot to set icon, colours and keyboard pill. The user's profile choice and
// edit request leave the card through callbacks that carry the player index.
constexpr float kBorder = 1.1f;

// Update is not part of this mask although process_event() handles it: the button asks for those
// events one at a time with queue_update().
constexpr uint32_t kBindingEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                    event_bit(EventType::Hover) | event_bit(EventType::Enable);

// The 50% offsets put the element's top left corner at the middle of its parent, and the
// translation, a percentage of the element's own size, pulls it back by half: 16 dp each way for a
// 32 dp icon. This centres text of unknown width too. The parent must be positioned, as the button
// (Relative) and the overlay (Absolute) are.
void centre_absolutely(Style& s) {
    s.set_position(Position::Absolute);
    s.set_top(50, Unit::Percent);
    s.set_left(50, Unit::Percent);
    s.set_translate_2d(-50, -50, Unit::Percent);
}

// Integer division drops the part below a millisecond, so 1'999'999 ns gives 1.
uint64_t now_ms() { return widget_time_ns() / 1'000'000; }

} // namespace

// ---- BindingButton ----

BindingButton::BindingButton(ResourceId id, Element* parent, const std::string& binding_text)
    : Element(id, parent, kBindingEvents, "button", false), binding_text_(binding_text) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100, Unit::Percent);
    set_height(56 - 2 * kBorder, Unit::Dp);
    set_padding(8, Unit::Dp);
    set_border_width(kBorder, Unit::Dp);
    set_border_radius(theme::border_radius_sm, Unit::Dp);
    set_border_color(ThemeColor::ElevatedSoft);
    set_background_color(ThemeColor::ElevatedSoft);
    set_color(ThemeColor::TextDim);
    set_cursor(Cursor::Pointer);

    hover_style_.set_border_color(ThemeColor::ElevatedBorder);
    hover_style_.set_background_color(ThemeColor::Elevated);
    hover_style_.set_color(ThemeColor::Text);
    focus_style_.set_border_color(ThemeColor::ElevatedBorderHard);
    focus_style_.set_background_color(ThemeColor::Elevated);
    focus_style_.set_color(ThemeColor::TextActive);
    set_disabled_look(disabled_style_, ThemeColor::TextDim);
    // The styles are handed over by address and stay members, which lets the Update handler change
    // focus_style_ later and bring the change out with apply_styles().
    add_style(&hover_style_, "hover");
    add_style(&focus_style_, "focus");
    add_style(&disabled_style_, "disabled");

    ContextId context = get_current_context();
    text_label_ = context.create_element<Element>(this, 0, "div", true);
    centre_absolutely(*text_label_);
    text_label_->set_font_family("promptfont");
    text_label_->set_font_size(32, Unit::Dp);
    text_label_->set_font_style(FontStyle::Normal);
    text_label_->set_font_weight(400);
    text_label_->set_line_height(32, Unit::Dp);
    text_label_->set_opacity(1);

    unbound_icon_ = context.create_element<Svg>(this, "icons/Question.svg");
    centre_absolutely(*unbound_icon_);
    unbound_icon_->set_width(32, Unit::Dp);
    unbound_icon_->set_height(32, Unit::Dp);

    // Needs both the label and the icon, so it comes after they are created. It does not touch the
    // recording overlay, which does not exist yet.
    set_binding(binding_text);

    recording_overlay_ = context.create_element<Element>(this, 0, "div", false);
    recording_overlay_->set_display(Display::Flex);
    recording_overlay_->set_position(Position::Absolute);
    recording_overlay_->set_inset(0, Unit::Dp);
    recording_overlay_->set_align_items(AlignItems::Center);
    recording_overlay_->set_justify_content(JustifyContent::Center);
    // The overlay stays in the tree at all times and is only made transparent, so starting a
    // recording creates nothing.
    recording_overlay_->set_opacity(0);

    recording_dot_ = context.create_element<Element>(recording_overlay_, 0, "div", false);
    recording_dot_->set_width(24, Unit::Dp);
    recording_dot_->set_height(24, Unit::Dp);
    // Half of the 24 dp side, which makes the square a circle.
    recording_dot_->set_border_radius(12, Unit::Dp);
    recording_dot_->set_background_color(ThemeColor::Danger);

    // The ring hangs beside the dot, not inside it, so the scaling of the dot during recording
    // leaves the ring at its 36 dp.
    ring_holder_ = context.create_element<Element>(recording_overlay_, 0, "div", false);
    centre_absolutely(*ring_holder_);
    ring_holder_->set_width(36, Unit::Dp);
    ring_holder_->set_height(36, Unit::Dp);
    ring_ = context.create_element<Svg>(ring_holder_, "icons/RecordBorder.svg");
    ring_->set_width(36, Unit::Dp);
    ring_->set_height(36, Unit::Dp);
    ring_->set_image_color(ThemeColor::Danger);
}

// Shows exactly one of label and icon. Only the exact text "UNKNOWN" selects the icon; an empty
// string shows an empty label. The choice is made with display while set_is_binding() works with
// opacity, so a new binding set during recording stays hidden until recording ends.
void BindingButton::set_binding(const std::string& text) {
    binding_text_ = text;
    if (text == "UNKNOWN") {
        text_label_->set_text("");
        text_label_->set_display(Display::None);
        unbound_icon_->set_display(Display::Block);
    } else {
        text_label_->set_text(text);
        text_label_->set_display(Display::Block);
        unbound_icon_->set_display(Display::None);
    }
}

// Uses opacity, not display, so that the choice between label and icon made by set_binding()
// survives a recording. Starting queues the first Update, and the handler keeps the chain going;
// stopping needs no call, since the handler no longer queues for recording once the flag is false.
void BindingButton::set_is_binding(bool binding) {
    is_binding_ = binding;
    text_label_->set_opacity(binding ? 0 : 1);
    unbound_icon_->set_opacity(binding ? 0 : 1);
    recording_overlay_->set_opacity(binding ? 1 : 0);
    if (binding) queue_update();
}

void BindingButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks_.push_back(std::move(callback));
}

// Swings around 0.85 by 0.075 with a period of 1500 ms: 0.85 at 0 ms, 0.925 at 375 ms and 0.775 at
// 1125 ms. The dot therefore never reaches its full 24 dp while recording.
float BindingButton::recording_scale(uint64_t time_ms) {
    // Periodic in whole milliseconds, so the phase stays exact however long the page waits.
    const double t = double(time_ms % 1500);
    return float(1.0 - 0.15 + 0.15 * 0.5 * std::sin(t / 1500.0 * 2.0 * 3.14159));
}

void BindingButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (!is_enabled()) break;
        // The callbacks run while is_binding_ still holds its value from before the click. The
        // toggle below reads the flag afterwards, so a callback that changes it also changes what
        // the toggle does.
        run_callbacks(pressed_callbacks_);
        set_is_binding(!is_binding_);
        break;
    case EventType::Focus: apply_focus_state(*this, std::get<EventFocus>(event.payload).active); break;
    case EventType::Hover: apply_hover_state(*this, std::get<EventHover>(event.payload).active); break;
    case EventType::Enable: apply_enable_state(*this, std::get<EventEnable>(event.payload).active); break;
    case EventType::Update:
        // Recording and focus each queue the next Update for themselves, so either animation can
        // run without the other, and both end when their condition no longer holds.
        if (is_binding_) {
            queue_update();
            const float s = recording_scale(now_ms());
            recording_dot_->set_scale_2d(s, s);
        }
        if (is_style_enabled("focus")) {
            const Color c = get_pulse_color(750);
            // The pulse is written into the style, not onto the element, so it goes away with the
            // focus style. apply_styles() is needed to make the changed style visible.
            focus_style_.set_color(c);
            focus_style_.set_border_color(c);
            apply_styles();
            queue_update();
        }
        break;
    default: break;
    }
}

// ---- PlayerCard ----

PlayerCard::PlayerCard(ResourceId id, Element* parent, int player, bool assignment_card)
    : Element(id, parent, event_bit(EventType::Focus), "div", false), player_(player),
      assignment_card_(assignment_card) {
    // The icon is half the side of its box in both layouts: 64 in 128 dp, or 128 in 256 dp.
    const float size = assignment_card ? 128 : 256;
    const float icon = assignment_card ? 64 : 128;
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(size, Unit::Dp);
    set_height_auto();
    set_gap(8, Unit::Dp);

    ContextId context = get_current_context();
    if (!assignment_card) {
        set_as_navigation_container(NavigationType::VerticalGrid);
        set_padding_top(64, Unit::Dp);
        set_padding_bottom(64, Unit::Dp);
        // Player indices count from 0 and labels from 1, so index 0 reads "Player 1", or "P1" on
        // an assignment card.
        context.create_element<Label>(this, "Player " + std::to_string(player + 1), LabelStyle::Normal);
    }

    inner_box_ = context.create_element<Element>(this, 0, "div", false);
    inner_box_->set_display(Display::Flex);
    inner_box_->set_position(Position::Relative);
    inner_box_->set_flex_direction(FlexDirection::Column);
    inner_box_->set_align_items(AlignItems::Center);
    inner_box_->set_justify_content(JustifyContent::Center);
    inner_box_->set_width(size, Unit::Dp);
    inner_box_->set_height(size, Unit::Dp);
    inner_box_->set_border_color(ThemeColor::BorderSoft);
    inner_box_->set_border_width(kBorder, Unit::Dp);
    inner_box_->set_border_radius(theme::border_radius_sm, Unit::Dp);
    inner_box_->set_background_color(ThemeColor::Transparent);

    if (assignment_card) {
        auto* number = context.create_element<Label>(inner_box_, 'P' + std::to_string(player + 1), LabelStyle::Small);
        number->set_position(Position::Absolute);
        number->set_top(8, Unit::Dp);
        number->set_left(8, Unit::Dp);
        number->set_color(ThemeColor::TextDim);
    }

    device_icon_ = context.create_element<Svg>(inner_box_, "icons/RecordBorder.svg");
    device_icon_->set_width(icon, Unit::Dp);
    device_icon_->set_height(icon, Unit::Dp);
    device_icon_->set_color(ThemeColor::TextDim);
    // Hidden until update_device_icon() has chosen an image. A full card calls it below; an
    // assignment card gets its first icon from refresh().
    device_icon_->set_display(Display::None);
    // Assignment cards have no profile list or edit button, so code shared by both layouts must
    // check those pointers before use.
    if (assignment_card) return;

    update_device_icon();
    auto* profile_label = context.create_element<Label>(this, "Profile", LabelStyle::Normal);
    profile_label->set_margin_top(8, Unit::Dp);

    // Reduces the device kind to two groups: 0 for controllers and 1 for whatever else is
    // reported. The same number selects the custom profiles and the player's current profile
    // below.
    const int kind = quarninput::get_player_device_kind(player, false) == 0 ? 0 : 1;
    std::vector<SelectOption> options;
    // A negative index means there is no such profile and adds no entry. An index such as 3
    // travels as the text "3" and is parsed back in the change callback.
    const auto offer = [&](int profile) {
        if (profile < 0) return;
        options.push_back(SelectOption{quarninput::get_input_profile_name(profile), std::to_string(profile)});
    };
    if (kind == 0) {
        offer(quarninput::get_controller_profile_index(quarninput::get_player_assignment(player, false).device));
        offer(quarninput::get_sp_controller_profile_index());
    } else {
        offer(quarninput::get_or_create_player_keyboard_profile(player));
        offer(quarninput::get_sp_keyboard_profile_index());
    }
    // Custom profiles follow the built-up entries and are limited to the same kind, so a keyboard
    // player is not offered controller profiles.
    for (int profile : quarninput::get_custom_input_profiles(kind)) offer(profile);

    const bool usable = quarninput::is_player_slot_valid(player, false);
    // The initial choice is given as an option value, so it must be written in the same decimal
    // form as the values in the list.
    profile_select_ = context.create_element<Select>(
        this, std::move(options), std::to_string(quarninput::get_player_profile_index(player, kind)));
    profile_select_->set_width(100, Unit::Percent);
    profile_select_->set_enabled(usable);
    profile_select_->add_change_callback([this](SelectOption& option, int) {
        // Option values are the decimal profile indices written above.
        const int profile = std::stoi(option.value);
        // The callback member is read at the moment of the change, so it may be assigned after the
        // card is built, or left empty.
        if (profile_changed_callback) profile_changed_callback(player_, profile);
    });

    edit_button_ = context.create_element<Button>(this, "Edit Profile", ButtonStyle::Elevated, 48);
    edit_button_->set_width(100, Unit::Percent);
    edit_button_->set_enabled(usable);
    edit_button_->add_pressed_callback([this] {
        if (edit_profile_callback) edit_profile_callback(player_);
    });
}

// Sets the image together with icon_state_: 0 hidden, 1 keyboard, 2 controller, 3 empty slot
// waiting, 4 slot being filled. An assignment card reads the temporary assignment while players
// are being assigned; a full card reads the regular one throughout. An empty slot hides the icon
// on a full card but shows a ring or spinner on an assignment card.
void PlayerCard::update_device_icon() {
    const bool temporary = assignment_card_ && quarninput::is_assigning_players();
    if (quarninput::is_player_slot_valid(player_, temporary)) {
        const bool keyboard = quarninput::get_player_device_kind(player_, temporary) != 0;
        icon_state_ = keyboard ? 1 : 2;
        device_icon_->set_src(keyboard ? "icons/Keyboard.svg" : "icons/Cont.svg");
        device_icon_->set_display(Display::Block);
    } else if (!assignment_card_) {
        icon_state_ = 0;
        device_icon_->set_display(Display::None);
    } else {
        const bool filling = quarninput::is_player_being_assigned(player_);
        icon_state_ = filling ? 4 : 3;
        device_icon_->set_src(filling ? "icons/RecordSpinner.svg" : "icons/RecordBorder.svg");
        device_icon_->set_display(Display::Block);
    }
}

// Brings the card in line with the current input state. It has to be called repeatedly, since the
// spinner, the activity flash and the scroll to a newly filled slot all advance only here. The
// icon comes first because the rotation depends on icon_state_.
void PlayerCard::refresh() {
    update_device_icon();
    const uint64_t t = now_ms();
    // Half a turn per second, kept within one turn.
    device_icon_->set_rotation(icon_state_ == 4 ? float(double(t % 2000) * 0.001 * 360.0 * 0.5) : 0.0f);

    const bool filling = quarninput::is_player_being_assigned(player_);
    if (filling) {
        if (quarninput::assignment_has_keyboard()) add_keyboard_pill();
        // Scrolls only on the refresh where filling begins; otherwise each refresh would pull the
        // page back to this card.
        if (!was_being_filled_) scroll_into_view(true);
    } else if (keyboard_pill_ != nullptr) {
        // The pointer is cleared along with the removal, since add_keyboard_pill() takes a
        // non-null pointer to mean that the pill is still there.
        inner_box_->remove_child(keyboard_pill_->get_resource_id(), true);
        keyboard_pill_ = nullptr;
    }
    was_being_filled_ = filling;

    const bool temporary = assignment_card_ && quarninput::is_assigning_players();
    if (quarninput::is_player_slot_valid(player_, temporary)) {
        inner_box_->set_background_color(ThemeColor::PrimaryA20);
        const auto since = quarninput::get_player_time_since_activity(player_);
        // With a count in nanoseconds, f is the age of the last input in seconds, cut to whole
        // milliseconds. For 0.25 s the icon flashes and fades back: at f = 0.125, g is 0.5, the
        // scale 1.075 and the alpha 227. An f of exactly 0 takes the resting branch.
        const double f = double(since.count() / 1'000'000) / 1000.0;
        if (f > 0 && f < 0.25) {
            const double g = 1 - 4 * f;
            device_icon_->set_scale_2d(float(1 + 0.15 * g), float(1 + 0.15 * g));
            device_icon_->set_color(ThemeColor::Text, int(55 * g) + 200);
        } else {
            device_icon_->set_scale_2d(1, 1);
            device_icon_->set_color(ThemeColor::Text, 200);
        }
    } else if (filling) {
        device_icon_->set_scale_2d(1.1f, 1.1f);
        inner_box_->set_background_color(ThemeColor::PrimaryL, 51);
        device_icon_->set_color(ThemeColor::PrimaryL);
    } else {
        // Each branch sets scale, background and icon colour, so nothing is left over from the
        // state shown by the previous refresh.
        device_icon_->set_scale_2d(1, 1);
        inner_box_->set_background_color(ThemeColor::Transparent);
        device_icon_->set_color(ThemeColor::TextDim);
    }
}

void PlayerCard::add_keyboard_pill() {
    // refresh() calls this on each pass while a keyboard can join, so an existing pill is kept.
    if (keyboard_pill_ != nullptr) return;
    keyboard_pill_ = get_current_context().create_element<PillButton>(inner_box_, "", "icons/PlusKeyboard.svg",
                                                                      ButtonStyle::Elevated, 32);
    keyboard_pill_->add_pressed_callback([] { quarninput::add_keyboard_player(); });
    keyboard_pill_->set_position(Position::Absolute);
    keyboard_pill_->set_right(4, Unit::Dp);
    keyboard_pill_->set_bottom(4, Unit::Dp);
    keyboard_pill_->set_debug_name("AddMultiplayerPill");
}

void PlayerCard::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Update:
        if (focus_edit_request) {
            // The request is cleared before it is served, so it moves the focus once. It is
            // dropped on an assignment card, which has no edit button.
            focus_edit_request = false;
            if (edit_button_ != nullptr) {
                instant_scroll_ = true;
                edit_button_->focus();
            }
        }
        break;
    case EventType::Focus:
        // A focus requested through focus_edit_request scrolls with false, other focus with true.
        // The flag is reset on the next Focus event, gained or lost, so it affects one move only.
        if (std::get<EventFocus>(event.payload).active && !assignment_card_) scroll_into_view(!instant_scroll_);
        instant_scroll_ = false;
        break;
    default: break;
    }
}

} // namespace quarnui
