// A circular button showing an SVG icon in the text button's colour schemes, and a plain box
// that turns primary-button presses and drags into callbacks with the pointer position (its
// "focus" and "hover" states follow their events, for the looks its owner gives it).
#pragma once

#include "quarnui/label_button.h"

#include <functional>
#include <list>
#include <vector>

namespace quarnui {

class IconButton : public Element {
public:
    IconButton(ResourceId id, Element* parent, const std::string& svg_source, ButtonStyle style, int size);
    void set_style(ButtonStyle style);
    void add_pressed_callback(std::function<void()> callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "IconButton"; }
    Svg* get_icon() const { return icon_; }

private:
    ButtonStyle style_;
    int size_;
    std::list<std::function<void()>> pressed_callbacks_;
    Svg* icon_ = nullptr;
    PressLooks looks_;
};

// The events of a pressable widget with an icon: a click calls back in order while enabled;
// "focus" and "hover" follow their events and the icon brightens with the last of them (its
// colour, or its image colour when `image_tint`); Enable switches the pointer, the focus and the
// dim icon.
void handle_icon_press_event(Element& element, const std::list<std::function<void()>>& callbacks, Svg* icon,
                             bool image_tint, const Event& event);

class Clickable : public Element {
public:
    using PressedCallback = std::function<void(float x, float y)>;
    using DraggedCallback = std::function<void(float x, float y, DragPhase phase)>;

    Clickable(ResourceId id, Element* parent, bool draggable);
    void add_pressed_callback(PressedCallback callback);
    void add_dragged_callback(DraggedCallback callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Clickable"; }

private:
    std::vector<PressedCallback> pressed_callbacks_;
    std::vector<DraggedCallback> dragged_callbacks_;
};

} // namespace quarnui
