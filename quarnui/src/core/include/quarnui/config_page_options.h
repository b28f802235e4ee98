// The page of a settings tab backed by a configuration: one row per option in definition order
// over a description panel, and for a configuration with confirmation an "Apply" button in the
// footer and the Apply menu action, both enabled while changes are pending. A change made on a
// row goes into the configuration; after each change, and at every Update, the page redraws the
// options the configuration listed as changed (by kind) and empties the list.
#pragma once

#include "quarnui/config_option.h"
#include "quarnui/config_page.h"

#include "quarn/config/config.h"

#include <functional>
#include <string>
#include <vector>

namespace quarnui {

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
    void update_apply_state();

    quarn::config::Config* config_;
    std::function<void(quarn::config::Config&)> before_update_;
    std::vector<ConfigOptionElement*> rows_;
    Label* description_ = nullptr;
    Button* apply_button_ = nullptr;
    std::string described_;
};

// The page of that configuration shown now; null when its tab is not built.
ConfigPageOptionsMenu* get_shown_options_page(const quarn::config::Config* config);

} // namespace quarnui
