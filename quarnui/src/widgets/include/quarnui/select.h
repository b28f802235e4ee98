// A drop-down list over the document library's select control, its entries, and the rounded
// pill button with an optional icon and text.
#pragma once

#include "quarnui/label_button.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace quarnui {

struct SelectOption {
    std::string text;
    // The option element's value, and the key matched when the choice changes.
    std::string value;
    // Carried with the entry; the select never reads it.
    int32_t extra = 0;
};

class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);
    // The chosen entry: its flag and its "active" state.
    void set_active(bool active);
    bool is_active() const { return active_; }
    const SelectOption& get_option() const { return option_; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Option"; }

private:
    SelectOption option_;
    Style hover_style_{kNoResource};
    Style focus_style_{kNoResource};
    Style disabled_style_{kNoResource};
    Style active_style_{kNoResource};
    bool active_ = false;
};

class Select : public Element {
public:
    using ChangeCallback = std::function<void(SelectOption&, int)>;

    // Builds a wrapper under the parent holding the select, its focus border and its caret. A
    // value that equals an entry's value chooses that entry.
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string value);
    void add_change_callback(ChangeCallback callback);
    int get_selected_index() const { return selected_index_; }
    Element* get_wrapper() const { return wrapper_; }
    Svg* get_caret() const { return caret_; }
    const std::vector<Option*>& get_option_elements() const { return option_elements_; }
    bool is_open() const { return open_; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Select"; }

private:
    void create_entries();

    int32_t selected_index_ = -1;
    std::string value_;
    Element* wrapper_ = nullptr;
    Svg* caret_ = nullptr;
    std::vector<SelectOption> options_;
    std::vector<Option*> option_elements_;
    bool open_ = false;
    Style hover_style_{kNoResource};
    Style focus_style_{kNoResource};
    Style wrapper_focus_style_{kNoResource};
    Style disabled_style_{kNoResource};
    Style hover_disabled_style_{kNoResource};
    std::list<ChangeCallback> change_callbacks_;
};

class PillButton : public Element {
public:
    PillButton(ResourceId id, Element* parent, std::string text, std::string icon_path, ButtonStyle style, int size);
    void add_pressed_callback(std::function<void()> callback);
    void set_style(ButtonStyle style);
    Svg* get_icon() const { return icon_; }
    Label* get_label() const { return label_; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "PillButton"; }

private:
    ButtonStyle style_;
    int size_;
    PressLooks looks_;
    std::list<std::function<void()>> pressed_callbacks_;
    Svg* icon_ = nullptr;
    Label* label_ = nullptr;
};

} // namespace quarnui
