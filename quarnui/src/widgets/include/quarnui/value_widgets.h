// The value-editing widgets: a single-line text field (also masked), a row of mutually exclusive
// labelled choices, and a horizontal slider with a formatted value label.
#pragma once

#include "quarnui/containers.h"
#include "quarnui/icon_button.h"
#include "quarnui/label_button.h"

#include <functional>
#include <string>
#include <vector>

namespace quarnui {

class TextInput : public Element {
public:
    // Not visible: a password field, whose characters the document library masks.
    TextInput(ResourceId id, Element* parent, bool text_visible);
    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    // Stores the text as the field's value; no callback runs.
    void set_text(std::string_view text) override;
    const std::string& get_text() const { return text_; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "TextInput"; }

private:
    std::string text_;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks_;
    std::function<void(bool)> focus_callback_;
    Style focus_style_{kNoResource};
};

class RadioOption : public Element {
public:
    RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index);
    void set_pressed_callback(std::function<void(uint32_t)> callback) { pressed_callback_ = std::move(callback); }
    void set_focus_callback(std::function<void(bool)> callback) { focus_callback_ = std::move(callback); }
    uint32_t get_index() const { return index_; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "LabelRadioOption"; }

private:
    Style hover_style_{kNoResource};
    Style checked_style_{kNoResource};
    Style focus_style_{kNoResource};
    Style disabled_style_{kNoResource};
    std::function<void(uint32_t)> pressed_callback_;
    std::function<void(bool)> focus_callback_;
    uint32_t index_;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);
    RadioOption* add_option(std::string_view text);
    // Without callbacks.
    void set_index(uint32_t index);
    uint32_t get_index() const { return index_; }
    void select_index(uint32_t index, bool force, bool notify);
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    const std::vector<RadioOption*>& get_options() const { return options_; }

    // Each applies to the radio, then up and down to every option, right to the last and left
    // to the first.
    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element* target) override;
    void set_nav_manual(NavDirection direction, const std::string& target) override;

    void process_event(const Event& event) override;
    InputValue get_input_value() override;
    void set_input_value(const InputValue& value) override;
    std::string_view get_type_name() const override { return "LabelRadio"; }

private:
    template <typename F>
    void apply_to_options(NavDirection direction, F&& apply);

    std::vector<RadioOption*> options_;
    uint32_t index_ = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks_;
    std::function<void(bool)> focus_callback_;
};

enum class SliderType : int32_t { Double = 0, Percent = 1, Integer = 2 };

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);
    // Stored only: the handle and the label follow at the next value set.
    void set_min_value(double value) { min_ = value; }
    void set_max_value(double value) { max_ = value; }
    void set_step_value(double value) { step_ = value; }
    void set_precision(int precision) { precision_ = precision; }
    // Without callbacks.
    void set_value(double value);
    double get_value() const { return value_; }
    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void process_event(const Event& event) override;
    InputValue get_input_value() override;
    void set_input_value(const InputValue& value) override;
    std::string_view get_type_name() const override { return "Slider"; }

    Label* get_value_label() const { return value_label_; }
    Clickable* get_bar() const { return bar_; }
    Clickable* get_track() const { return track_; }
    Clickable* get_handle() const { return handle_; }

private:
    void set_value_internal(double value, bool force, bool notify);
    void set_value_from_pointer(float x);

    SliderType type_;
    Label* value_label_ = nullptr;
    Clickable* bar_ = nullptr;
    Clickable* track_ = nullptr;
    Clickable* handle_ = nullptr;
    double value_ = 50;
    double min_ = 0;
    double max_ = 100;
    double step_ = 0;
    int precision_ = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks_;
    std::function<void(bool)> focus_callback_;
};

// The value label's text: "%.*f" with the precision for Double, the value truncated with "%d%%"
// for Percent and with "%d" for any other type; at most 31 characters. Values past the int
// range are clamped before truncation.
std::string format_slider_value(SliderType type, double value, int precision);

} // namespace quarnui
