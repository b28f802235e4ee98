// A circular button showing an SVG icon in the text button's colour schemes, and a plain box
// that turns primary-button presses and drags into callbacks with the pointer position.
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
    Style hover_style_{kNoResource};
    Style focus_style_{kNoResource};
    Style disabled_style_{kNoResource};
    Style hover_disabled_style_{kNoResource};
    bool styles_registered_ = false;
};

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
