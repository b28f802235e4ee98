// The page of a settings tab backed by a configuration: one row per option in definition order
// over a description panel, and for a configuration with confirmation an "Apply" button in the
// footer and the modal's Apply menu action with its prompt, both enabled while changes are
// pending (a page without confirmation leaves the action unbound). A change made on a row goes
// into the configuration; after each change, and at every Update, the page redraws the options
// the configuration listed as changed (by kind) and empties the list.
#pragma once

#include "quarnui/config_option.h"
#include "quarnui/config_page.h"

#include "quarn/config/config.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnui {

class Modal;

class ConfigPageOptionsMenu : public ConfigPage {
public:
    // `before_update` runs at the page's build and every Update, before the option updates are
    // redrawn (the graphics page applies the renderer's reports there).
    ConfigPageOptionsMenu(ResourceId id, Element* parent, quarn::config::Config* config,
                          std::function<void(quarn::config::Config&)> before_update = {});
    ~ConfigPageOptionsMenu() override;

    // As a row reports a change: the value goes into the configuration, then the updates are drawn.
    void set_option_value(const std::string& option_id, const quarn::config::ConfigValue& value);
    // Redraws the listed option updates and empties the list.
    void process_option_updates();
    // Saves the configuration (a configuration with confirmation applies its pending changes).
    void apply();
    // Enables the footer's Apply button and binds the modal's Apply action (with its prompt) while
    // changes are pending, disables and unbinds both otherwise. Runs after every change and
    // Update; the tab runs it when left, as changes applied elsewhere (the prompt) reach the page
    // only at its next Update. With the modal's context open.
    void update_apply_state();

    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "ConfigPageOptionsMenu"; }

    quarn::config::Config* get_config() const { return config_; }
    // The row of an option; null when it has none.
    ConfigOptionElement* get_option_element(const std::string& option_id) const;
    Button* get_apply_button() const { return apply_button_; }
    Label* get_description_label() const { return description_; }
    const std::string& get_described_option() const { return described_; }

private:
    void describe(const std::string& option_id);

    quarn::config::Config* config_;
    std::function<void(quarn::config::Config&)> before_update_;
    std::vector<ConfigOptionElement*> rows_;
    Label* description_ = nullptr;
    Button* apply_button_ = nullptr;
    // The modal the page is shown in; null for a page outside one.
    Modal* modal_ = nullptr;
    // What the modal's Apply action was last set to; empty before the first setting.
    std::optional<bool> apply_action_enabled_;
    std::string described_;
};

// The page of that configuration shown now; null when its tab is not built.
ConfigPageOptionsMenu* get_shown_options_page(const quarn::config::Config* config);

} // namespace quarnui
