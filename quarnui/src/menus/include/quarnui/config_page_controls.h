// The controls page of the settings: one row per game input with its two bindings, a clear and a
// reset button, the focused input's description beside the list, and "Reset All". In
// single-player mode an icon toggle in the header picks the shared controller or keyboard
// profile; in multiplayer mode a card per player picks that player's profile, "Edit Profile"
// shows it in the list and "Assign Players" starts the assign-players flow.
//
// Rebinding: a binding button starts a scan of the input layer; the page notices the scan's end
// on its next Update, shows the new binding and rebuilds the footer prompts of its modal. While
// it waits, the description beside the rows says so (scan_hint_keyboard, scan_hint_controller).
//
// UI thread only, except mark_players_changed.
#pragma once

#include "quarnui/binding_player.h"
#include "quarnui/config_page.h"
#include "quarnui/icon_button.h"
#include "quarnui/toggle.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnui {

inline constexpr const char* scan_hint_keyboard = "Press a key, Escape to cancel.";
inline constexpr const char* scan_hint_controller = "Press a button, Escape or the menu button to cancel.";

class ConfigPageControls : public ConfigPage {
public:
    struct Row {
        int input = 0;
        Container* row = nullptr;
        Label* name = nullptr;
        BindingButton* slots[2] = {nullptr, nullptr};
        // Disabled for good on the inputs that cannot be cleared: it keeps the column.
        IconButton* clear = nullptr;
        IconButton* reset = nullptr;
    };

    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;

    // From any thread (the event pump's assign-players step): the next Update reads the player
    // setup again.
    static void mark_players_changed();
    // The page that exists now, or null; with the UI mutex held.
    static ConfigPageControls* get_instance();

    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "ConfigPageControls"; }

    // The profile the list shows (-1 when the edited player has no device) and its device kind.
    int get_shown_profile() const { return shown_profile_; }
    int get_shown_device() const { return shown_device_; }
    // The player whose profile the list shows: 0 in single-player mode.
    int get_edited_player() const { return edited_player_; }
    // Shows that player's profile (multiplayer mode).
    void edit_player(int player);

    const std::vector<Row>& get_rows() const { return rows_; }
    IconToggle* get_device_toggle() const { return device_toggle_; }
    Button* get_assign_button() const { return assign_button_; }
    Button* get_reset_all_button() const { return reset_all_button_; }
    const std::vector<PlayerCard*>& get_player_cards() const { return cards_; }
    Label* get_description_title() const { return description_title_; }
    Label* get_description_label() const { return description_label_; }
    // How often the player cards were built, the first time included.
    int get_card_builds() const { return card_builds_; }

private:
    void build_rows(Element* parent);
    void build_player_cards();
    // Picks the profile from the mode, the device toggle or the edited player's device.
    void choose_profile();
    void refresh_row(const Row& row);
    void refresh_rows();
    // The names' column as wide as the widest name on one line, so every row's cells line up.
    void fit_name_column();
    void start_scan(int input, int slot);
    void show_description(int input);
    // The row the focused element lies in; -1 when none.
    int focused_row();

    static std::atomic<uint32_t> players_changed_;

    std::vector<Row> rows_;
    // The width given to the names' column, px; 0 before the first layout.
    float name_column_width_ = 0;
    IconToggle* device_toggle_ = nullptr;
    Button* assign_button_ = nullptr;
    Button* reset_all_button_ = nullptr;
    Element* cards_row_ = nullptr;
    std::vector<PlayerCard*> cards_;
    Label* description_title_ = nullptr;
    Label* description_label_ = nullptr;
    int shown_profile_ = -1;
    int shown_device_ = 0;
    int edited_player_ = 0;
    int scanning_row_ = -1;
    int described_row_ = -1;
    bool described_scan_ = false;
    int card_builds_ = 0;
    uint32_t players_seen_ = 0;
};

namespace config {

// Registers the settings tab "controls" (config_tabs.h). Closing it writes "controls.json" in the
// configuration folder; a failed write names the file in one line on standard error, the old file
// stays, and the tab closes all the same.
void create_controls_tab(const std::string& name);
// The file the controls tab writes.
std::filesystem::path get_controls_file_path();

} // namespace config

} // namespace quarnui
