// An animated on/off switch, and one that shows an icon on each side with its own colours for
// the off state.
#pragma once

#include "quarnui/containers.h"
#include "quarnui/label_button.h"

#include <functional>
#include <list>

namespace quarnui {

// The colours of one state.
struct ToggleColors {
    ThemeColor border;
    ThemeColor hover_focus_background;
    ThemeColor knob;
    ThemeColor disabled_knob;
};

class Toggle : public Element {
public:
    // The knob's speed, dp per second.
    static constexpr float kKnobSpeed = 740.0f;

    Toggle(ResourceId id, Element* parent, bool large);
    // No animation, no callbacks, nothing when unchanged.
    void set_checked(bool checked);
    bool is_checked() const { return checked_; }
    void add_checked_callback(std::function<void(bool)> callback);
    // Runs as the toggle gains (true) or loses (false) the focus.
    void set_focus_callback(std::function<void(bool)> callback) { focus_callback_ = std::move(callback); }
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Toggle"; }

    virtual const ToggleColors& get_unchecked_colors() const;
    virtual const ToggleColors& get_checked_colors() const;
    virtual void set_checked_internal(bool checked, bool animate, bool force, bool notify);

    float get_knob_position() const { return knob_position_; }
    Element* get_knob() const { return knob_; }
    PseudoBorder* get_inner_border() const { return inner_border_; }
    FocusBorder* get_focus_border() const { return focus_border_; }
    bool is_large() const { return large_; }

protected:
    void apply_colors(bool checked);
    // The knob's left for a state, in dp.
    float knob_target(bool checked) const;

private:
    enum Part { Frame = 0, Knob = 1, Inner = 2 };
    enum Look { Base = 0, Hover = 1, Focus = 2, Disabled = 3 };
    Style& look(bool checked, Part part, Look look) { return styles_[(checked ? 3 : 0) + part][look]; }
    void register_looks(Element& element, Part part);
    void set_state_all(std::string_view state, bool on);
    void animate();

    Element* knob_ = nullptr;
    PseudoBorder* inner_border_ = nullptr;
    FocusBorder* focus_border_ = nullptr;
    float knob_position_ = 0;
    uint64_t last_step_ns_ = 0;
    std::list<std::function<void(bool)>> checked_callbacks_;
    std::function<void(bool)> focus_callback_;
    // Unchecked frame, knob and inner border, then the checked ones; each base, hover, focus,
    // disabled. The unchecked bases stay empty: those colours go onto the elements' own styles.
    Style styles_[6][4] = {
        {Style(kNoResource), Style(kNoResource), Style(kNoResource), Style(kNoResource)},
        {Style(kNoResource), Style(kNoResource), Style(kNoResource), Style(kNoResource)},
        {Style(kNoResource), Style(kNoResource), Style(kNoResource), Style(kNoResource)},
        {Style(kNoResource), Style(kNoResource), Style(kNoResource), Style(kNoResource)},
        {Style(kNoResource), Style(kNoResource), Style(kNoResource), Style(kNoResource)},
        {Style(kNoResource), Style(kNoResource), Style(kNoResource), Style(kNoResource)},
    };
    bool checked_ = false;
    bool large_;
};

class IconToggle : public Toggle {
public:
    IconToggle(ResourceId id, Element* parent, std::string_view left_icon, std::string_view right_icon, bool large);
    const ToggleColors& get_unchecked_colors() const override;
    void set_checked_internal(bool checked, bool animate, bool force, bool notify) override;
    std::string_view get_type_name() const override { return "IconToggle"; }
    Svg* get_left_icon() const { return left_icon_; }
    Svg* get_right_icon() const { return right_icon_; }

private:
    Svg* left_icon_ = nullptr;
    Svg* right_icon_ = nullptr;
};

} // namespace quarnui
