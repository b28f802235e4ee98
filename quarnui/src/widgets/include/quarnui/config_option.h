// One row of a settings page: an option's name over a control showing its value in a
// configuration store. A row never writes the store: a change by the user is reported through the
// value-change callback, and the focus reaching the row's control reports the option through the
// description callback. The pointer passing over a row reports nothing of itself: it moves the
// focus (and so the description) only where it marks a control, so the description is always
// that of the control a person sees marked, whether keys, the pointer or the wheel moved it. The owning page refreshes the rows when the store changes.
#pragma once

#include "quarnui/label_button.h"
#include "quarnui/toggle.h"
#include "quarnui/value_widgets.h"

#include "quarn/config/config.h"

#include <functional>
#include <optional>
#include <string>

namespace quarnui {

using ConfigValueChanged = std::function<void(const std::string& option_id, quarn::config::ConfigValue value)>;
using ConfigOptionFocused = std::function<void(const std::string& option_id)>;

class ConfigOptionElement : public Element {
public:
    ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                        const quarn::config::Config* config, ConfigValueChanged value_changed,
                        ConfigOptionFocused description);

    // Shows the store's value (the pending one in a store that requires confirmation).
    virtual void update_value() = 0;
    virtual void update_disabled() = 0;
    // A hidden option takes no space and cannot be focused; a shown one gets its disabled state
    // again.
    void update_visibility();

    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "ConfigOptionElement"; }

    const std::string& get_option_id() const { return option_id_; }
    size_t get_option_index() const { return option_index_; }
    Label* get_name_label() const { return name_label_; }

protected:
    // Display and enabled state by the hidden flag; true when shown.
    bool apply_visibility();
    const quarn::config::ConfigOption& option() const;
    // The value the row shows.
    quarn::config::ConfigValue shown_value() const;
    // As the row's kind. A value of another kind (a hand-edited file, a mod's store) gives way to
    // the option's default; none when that is of another kind too.
    template <typename T>
    std::optional<T> shown_value_as() const;
    void report_value(quarn::config::ConfigValue value) const;
    void report_focus() const;

    std::string option_id_;
    size_t option_index_;
    const quarn::config::Config* config_;
    ConfigValueChanged value_changed_;
    ConfigOptionFocused description_;
    Label* name_label_ = nullptr;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                     const quarn::config::Config* config, ConfigValueChanged value_changed,
                     ConfigOptionFocused description);
    // No entry with the stored value: no radio option is selected.
    void update_value() override;
    void update_disabled() override;
    void update_disabled_text();
    std::string_view get_type_name() const override { return "ConfigOptionEnum"; }
    Radio* get_radio() const { return radio_; }
    Label* get_status_label() const { return status_label_; }

private:
    const std::vector<quarn::config::EnumOption>& entries() const;

    Radio* radio_ = nullptr;
    Label* status_label_ = nullptr;
};

class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                       const quarn::config::Config* config, ConfigValueChanged value_changed,
                       ConfigOptionFocused description);
    void update_value() override;
    // The whole row, its name included.
    void update_disabled() override;
    std::string_view get_type_name() const override { return "ConfigOptionNumber"; }
    Slider* get_slider() const { return slider_; }

private:
    Slider* slider_ = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                       const quarn::config::Config* config, ConfigValueChanged value_changed,
                       ConfigOptionFocused description);
    void update_value() override;
    // Only the text input.
    void update_disabled() override;
    std::string_view get_type_name() const override { return "ConfigOptionString"; }
    TextInput* get_text_input() const { return text_input_; }

private:
    TextInput* text_input_ = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                     const quarn::config::Config* config, ConfigValueChanged value_changed,
                     ConfigOptionFocused description);
    // Without animation and without reporting the value back.
    void update_value() override;
    // Only the toggle.
    void update_disabled() override;
    std::string_view get_type_name() const override { return "ConfigOptionBool"; }
    Toggle* get_toggle() const { return toggle_; }

private:
    Toggle* toggle_ = nullptr;
};

} // namespace quarnui
