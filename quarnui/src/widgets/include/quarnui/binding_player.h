// Two widgets of the input pages: the binding button of one game input's binding on the controls
// page, and the player card of one player slot (a tall card on the controls page, a small square
// card in the assign-players modal).
#pragma once

#include "quarnui/label_button.h"
#include "quarnui/select.h"

#include <functional>
#include <list>
#include <string>

namespace quarnui {

// Shows a binding's glyph in the prompt font, a question mark for a binding without a glyph
// ("UNKNOWN"), nothing for an empty binding, and a pulsing recording mark while the page waits
// for the new input.
class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, const std::string& binding_text);
    void set_binding(const std::string& text);
    void set_is_binding(bool binding);
    bool is_binding() const { return is_binding_; }
    const std::string& get_binding() const { return binding_text_; }
    // Called in the order added when an enabled button is clicked; empty ones are skipped.
    void add_pressed_callback(std::function<void()> callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "BindingButton"; }

    Element* get_text_label() const { return text_label_; }
    Svg* get_unbound_icon() const { return unbound_icon_; }
    Element* get_recording_overlay() const { return recording_overlay_; }
    Element* get_recording_dot() const { return recording_dot_; }
    // The recording dot's scale at a time: between 0.775 and 0.925, period 1.5 s.
    static float recording_scale(uint64_t time_ms);

private:
    bool is_binding_ = false;
    std::string binding_text_;
    Element* text_label_ = nullptr;
    Svg* unbound_icon_ = nullptr;
    Element* recording_overlay_ = nullptr;
    Element* recording_dot_ = nullptr;
    Element* ring_holder_ = nullptr;
    Svg* ring_ = nullptr;
    Style hover_style_{kNoResource};
    Style focus_style_{kNoResource};
    Style disabled_style_{kNoResource};
    std::list<std::function<void()>> pressed_callbacks_;
};

// One player slot. Icon states: 0 hidden, 1 keyboard, 2 controller, 3 waiting for a device,
// 4 this slot is being filled now.
class PlayerCard : public Element {
public:
    PlayerCard(ResourceId id, Element* parent, int player, bool assignment_card);
    void update_device_icon();
    // Per-frame update of an assignment card.
    void refresh();
    void add_keyboard_pill();
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "PlayerCard"; }

    int get_player() const { return player_; }
    bool is_assignment_card() const { return assignment_card_; }
    int get_icon_state() const { return icon_state_; }
    Element* get_inner_box() const { return inner_box_; }
    Svg* get_device_icon() const { return device_icon_; }
    PillButton* get_keyboard_pill() const { return keyboard_pill_; }
    Button* get_edit_button() const { return edit_button_; }
    Select* get_profile_select() const { return profile_select_; }

    // Written directly by the controls page.
    bool focus_edit_request = false;
    std::function<void(int player, int profile)> profile_changed_callback;
    std::function<void(int player)> edit_profile_callback;

private:
    Element* inner_box_ = nullptr;
    Svg* device_icon_ = nullptr;
    PillButton* keyboard_pill_ = nullptr;
    Button* edit_button_ = nullptr;
    Select* profile_select_ = nullptr;
    int player_ = 0;
    bool assignment_card_ = false;
    int icon_state_ = 0;
    bool was_being_filled_ = false;
    bool instant_scroll_ = false;
};

} // namespace quarnui
