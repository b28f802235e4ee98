// The smallest widgets: a block of text, an SVG icon, a picture, the text button in its seven
// colour schemes and one entry of the launcher's option list; and the pulse colour with which
// every focused widget blinks.
#pragma once

#include "quarnui/animation_clock.h"
#include "quarnui/element.h"

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace quarnui {

enum class LabelStyle : int32_t { Small = 0, Normal = 1, Large = 2, Header = 3 };

// Values above 6 are kept but colour nothing.
enum class ButtonStyle : int32_t { Primary = 0, Secondary, Elevated, Success, Warning, Danger, Subtle };

// The theme colour and the border and background alphas of a button scheme, for the button's own
// look and for hover and focus. The disabled looks are the same alphas divided by 4. None for a
// value above 6.
struct ButtonScheme {
    ThemeColor color;
    int own_border;
    int own_background;
    int hover_border;
    int hover_background;
};
std::optional<ButtonScheme> get_button_scheme(ButtonStyle style);

// Per channel a + t (b - a), exact at both ends, truncated to a byte.
Color lerp_color(const Color& a, const Color& b, float t);

// A path for a label's text, shown whole however narrow the label: a line may end after each
// separator, and every few letters inside a name too long for a line (zero-width breaks, which
// draw nothing). The letters are the path's own.
std::string wrappable_path(std::string_view path);
// A triangle wave between SecondaryL (start and end of every period) and Secondary (its middle);
// SecondaryL while the animations rest. It moves in `pulse_steps_per_period` even steps, and each
// reading asks for the frame that shows the next one (`request_animation_frame`): a slow pulse
// costs a few frames a second, not one per retrace.
inline constexpr uint32_t pulse_steps_per_period = 4;
Color get_pulse_color(uint32_t period_ms);

// The four looks of a pressable widget, registered for "hover", "focus", "disabled", and "hover"
// with "disabled" together. Registered once however often a widget is recoloured (the prompt
// recolours its buttons at every opening): a second registration would only list them again.
struct PressLooks {
    Style hover{kNoResource};
    Style focus{kNoResource};
    Style disabled{kNoResource};
    Style hover_disabled{kNoResource};
    bool registered = false;
    void register_on(Element& element);
};

// The look of a disabled widget, in `color`: half transparent, with no pointer cursor.
void set_disabled_look(Style& look, ThemeColor color);
// The icon and pill buttons' own look and looks: dim text in a clear border with a pointer, the
// text lit while hovered or focused, and the disabled look in the dim colour.
void apply_dim_button_looks(Element& element, PressLooks& looks);

class Label : public Element {
public:
    Label(ResourceId id, Element* parent, LabelStyle style);
    Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style);
    Label(ResourceId id, Element* parent, const std::string& text, int typography);
    std::string_view get_type_name() const override { return "Label"; }
};

class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() const override { return "Svg"; }
};

class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() const override { return "ImageView"; }
};

class Button : public Element {
public:
    Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, int size = 72);
    void set_style(ButtonStyle style);
    ButtonStyle get_style() const { return style_; }
    int get_size() const { return size_; }
    void add_pressed_callback(std::function<void()> callback);
    // The label child's text; the button itself holds none.
    void set_text(std::string_view text) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Button"; }
    Label* get_label() const { return label_; }

private:
    ButtonStyle style_;
    int size_;
    std::list<std::function<void()>> pressed_callbacks_;
    Label* label_ = nullptr;
    PressLooks looks_;
};

class GameOption : public Element {
public:
    // Alignment of the option list: 0 left, 1 centre, 2 right.
    GameOption(ResourceId id, Element* parent, const std::string& text, std::function<void()> action, int alignment);
    void set_option_text(const std::string& text);
    void set_callback(std::function<void()> action);
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "GameOption"; }
    Label* get_label() const { return label_; }

private:
    std::string text_;
    std::function<void()> action_;
    Label* label_ = nullptr;
    PressLooks looks_;
};

// The "focus" state follows the event; gaining focus asks for an Update (to start a pulse).
void apply_focus_state(Element& element, bool active);
// While the element's "focus" state is on: the focus look's text colour becomes the pulse colour
// (period 750 ms), the looks are applied again and the next Update is asked for. False otherwise.
bool pulse_while_focused(Element& element, Style& focus_look);

// The Hover and Enable handling most widgets share: "hover" lights only an enabled element; an
// enabled element shows the pointer and can take focus, a disabled one neither.
void apply_hover_state(Element& element, bool active);
void apply_enable_state(Element& element, bool enabled);

// Runs each callback of a copy of the list, so a callback may change the list or end the
// element's life.
template <typename List, typename... Args>
void run_callbacks(const List& callbacks, Args&&... args) {
    const List copy = callbacks;
    for (const auto& callback : copy) {
        if (callback) callback(args...);
    }
}

} // namespace quarnui
