// The mod menu, the settings tab "mods": the game's mods in mod order, each a row with its
// thumbnail, name, short description and enabled mark; the details panel of the chosen row with
// the enable toggle and "Configure"; "Install Mods" with a multi-file dialog; and one line per
// mod file that could not be opened or was skipped; an empty list says where the mods folder is and
// what a package is. Rows reorder by mouse drag.
//
// The menu reads the mod system only when it refreshes (after update_mod_list or
// queue_mod_menu_update, and after a toggle or a reorder), into a cache the frames draw from. A
// refresh tries the mod-context lock and, while a mod load holds it, retries on the next Update,
// so the UI thread never waits for the Game Start Thread.
#pragma once

#include "quarnui/config_page.h"
#include "quarnui/icon_button.h"
#include "quarnui/mod_details.h"

#include <quarn/mods.h>

#include <atomic>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

namespace quarnui {

// What the menu knows of one mod, read at a refresh.
struct ModMenuEntry {
    quarn::mods::ModDetails details;
    bool enabled = false;      // enabled by the user
    bool auto_enabled = false; // enabled because an enabled mod requires it
    int block_reason = 0;
    bool configurable = false; // the mod's settings schema has options
    std::string thumbnail;     // the image source, empty when the mod has no usable thumbnail
};

// The panel's arguments for a mod (see ModDetailsPanel::set_mod_details).
struct ModDetailsArgs {
    bool enabled = false;
    bool toggle_usable = false;
    bool show_status = false;
    bool configure_usable = false;
    int block_reason = 0;
    friend bool operator==(const ModDetailsArgs&, const ModDetailsArgs&) = default;
};
ModDetailsArgs mod_details_args(const ModMenuEntry& entry, bool game_started);

// What the menu shows in place of an empty list: where the mods folder is and what a package is.
std::string empty_list_hint(const std::filesystem::path& mods_folder);

// Whether the bytes can be a thumbnail the UI loads: a PNG or a DDS file by their headers.
bool is_thumbnail_image(const std::vector<std::uint8_t>& bytes);

class ModMenu : public ConfigPage {
public:
    struct Row {
        Clickable* row = nullptr;
        Image* thumbnail = nullptr;
        Label* name = nullptr;
        Label* description = nullptr;
        Label* enabled_mark = nullptr;
    };

    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;

    // The menu that exists now, or null; with the UI mutex held.
    static ModMenu* get_instance();

    // From any thread: the next Update reads the mod system again, after closing and scanning the
    // mods folder when `rescan`.
    void request_refresh(bool rescan);

    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "ModMenu"; }

    const std::vector<ModMenuEntry>& get_entries() const { return entries_; }
    const std::vector<Row>& get_rows() const { return rows_; }
    // The chosen mod's id; empty when none.
    const std::string& get_selected() const { return selected_; }
    void select(const std::string& mod_id);
    ModDetailsPanel* get_details_panel() const { return panel_; }
    Button* get_install_button() const { return install_button_; }
    // One line per file that could not be opened, then one per file the scan skipped.
    const std::vector<Label*>& get_error_lines() const { return error_lines_; }
    // The hint shown while the list is empty; null while it lists mods.
    Label* get_empty_hint() const { return empty_hint_; }
    // Refreshes done since the menu was built, the first included.
    int get_refresh_count() const { return refresh_count_; }
    const std::string& get_game_id() const { return game_id_; }

    // What a drag reports, with the row index it started on.
    void drag_row(size_t index, float y, DragPhase phase);

private:
    // False when the lock was busy (the refresh waits for the next Update).
    bool refresh();
    void rebuild_rows();
    void show_selected();
    void toggle_selected(bool enabled);
    // The index the dragged row would take with the pointer at `y`.
    size_t drop_index(size_t from, float y);
    void install_mods();
    bool toggle_locked() const;

    std::atomic<bool> refresh_pending_{true};
    std::atomic<bool> rescan_pending_{false};
    std::string game_id_;
    std::vector<ModMenuEntry> entries_;
    std::vector<std::string> open_errors_;
    std::vector<std::string> skipped_lines_;
    std::vector<Row> rows_;
    std::vector<Label*> error_lines_;
    Label* empty_hint_ = nullptr;
    std::string selected_;
    ScrollContainer* list_ = nullptr;
    Element* errors_box_ = nullptr;
    ModDetailsPanel* panel_ = nullptr;
    Button* install_button_ = nullptr;
    Element* last_focused_ = nullptr;
    Style row_focus_look_{kNoResource};
    size_t drag_from_ = SIZE_MAX;
    int refresh_count_ = 0;
};

// When the mod menu exists: marks it for a refresh (and a rescan of the mods folder when
// `rescan`) and queues its Update, with the config modal's context opened for the call. Nothing
// without a mod menu. Any thread.
void update_mod_list(bool rescan);
// When the mod menu exists: queues its refresh inside the config modal's context. Any thread.
void queue_mod_menu_update();
// Where "Install Mods" hands the chosen files: quarnui::drop_files unless replaced (tests). Null
// restores it.
using DropFilesFunction = void (*)(const std::list<std::filesystem::path>& paths);
void set_mod_menu_drop_files(DropFilesFunction function);

namespace config {

// Registers the settings tab "mods" (config_tabs.h).
void create_mods_tab(const std::string& name);

} // namespace config

} // namespace quarnui
