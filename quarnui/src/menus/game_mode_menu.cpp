// The launcher's game-mode list.
#include "quarnui/game_mode_menu.h"

#include "quarnui/launcher_menu.h"

#include "quarn/mods.h"

#include <algorithm>
#include <mutex>

namespace quarnui {

namespace {

// Holds the mod context's mutex for the whole walk, since both the details and the enabled checks
// are read from the shared context. Modes come out in the order the context lists its mods.
std::vector<GameModeEntry> mod_context_game_modes(const std::string& mod_game_id) {
    std::vector<GameModeEntry> modes;
    std::lock_guard lock(quarn::mods::mod_context_mutex());
    quarn::mods::ModContext& mods = quarn::mods::mod_context();
    for (const quarn::mods::ModDetails& details : mods.get_all_mod_details(mod_game_id)) {
        if (!details.custom_gamemode) continue;
        // Enabled and auto-enabled count alike; a mode is left out only when both are false.
        if (!mods.is_mod_enabled(details.mod_id) && !mods.is_mod_auto_enabled(details.mod_id)) continue;
        modes.push_back({details.mod_id, details.display_name});
    }
    return modes;
}

std::string mod_context_latest_game_mode() {
    std::lock_guard lock(quarn::mods::mod_context_mutex());
    return quarn::mods::mod_context().get_latest_game_mode_id();
}

// Never null: set_game_mode_sources puts the mod context's functions back in place of a null, so
// callers need no check.
GameModeSource g_modes = &mod_context_game_modes;
LatestGameModeSource g_latest = &mod_context_latest_game_mode;

} // namespace

// Each argument is handled on its own, so passing one source and a null replaces one and restores
// the other's default.
void set_game_mode_sources(GameModeSource modes, LatestGameModeSource latest) {
    g_modes = modes != nullptr ? modes : &mod_context_game_modes;
    g_latest = latest != nullptr ? latest : &mod_context_latest_game_mode;
}

// Without a mod game id the source is not asked at all, and rebuild then reports that there is
// nothing to list.
std::vector<GameModeEntry> enabled_game_modes(const std::string& mod_game_id) {
    if (mod_game_id.empty()) return {};
    return g_modes(mod_game_id);
}

std::string latest_game_mode_id() { return g_latest(); }

GameModeMenu::GameModeMenu(ResourceId id, Element* parent, LauncherMenu* launcher)
    : Element(id, parent, 0, "div", false), launcher_(launcher) {
    set_display(Display::None);
    set_flex_direction(FlexDirection::Column);
    set_width(100, Unit::Percent);
    set_gap(4, Unit::Dp);
    set_as_navigation_container(NavigationType::VerticalList);
}

// Returns false, with the menu already emptied, when the game has no enabled mode. The two ids are
// kept because choose needs them long after `game` was passed in.
bool GameModeMenu::rebuild(const GameOptionsMenu& game) {
    ContextId context = get_current_context();
    game_id_ = game.get_game_id();
    mod_game_id_ = game.get_mod_game_id();
    const std::vector<GameModeEntry> modes = enabled_game_modes(mod_game_id_);
    clear_children();
    // These pointers refer to the children just cleared, so they must go with them.
    entries_.clear();
    mode_ids_.clear();
    if (modes.empty()) return false;

    const auto add = [&](const std::string& text, std::function<void()> action) {
        GameOption* entry = context.create_element<GameOption>(this, text, std::move(action), 0);
        entries_.push_back(entry);
        return entry;
    };
    // Ids are pushed in step with the entries, so one index serves both lists; the game itself
    // takes index 0.
    mode_ids_.push_back("");
    add(game.get_display_name(), [this] { choose(""); });
    for (const GameModeEntry& mode : modes) {
        mode_ids_.push_back(mode.mod_id);
        // The id is captured by value, because `modes` is gone by the time the entry is pressed.
        add(mode.display_name, [this, id = mode.mod_id] { choose(id); });
    }
    // Back gets an entry but no id, so with two modes there are four entries and three ids.
    add("Back", [launcher = launcher_] { launcher->show_options(); });

    const std::string latest = latest_game_mode_id();
    const auto listed = std::find(mode_ids_.begin(), mode_ids_.end(), latest);
    // If the latest mode was the second listed, the index is 2. With no latest mode, or one no
    // longer listed, focus falls on the game's own entry at 0.
    const size_t focused = !latest.empty() && listed != mode_ids_.end() ? size_t(listed - mode_ids_.begin()) : 0;
    context.set_autofocus_element(entries_[focused]);
    entries_[focused]->focus();
    return true;
}

// An empty id skips the check and starts at once; any other must still be in a freshly read list.
void GameModeMenu::choose(const std::string& mode_id) {
    if (!mode_id.empty()) {
        const std::vector<GameModeEntry> modes = enabled_game_modes(mod_game_id_);
        const bool still_enabled =
            std::any_of(modes.begin(), modes.end(), [&](const GameModeEntry& mode) { return mode.mod_id == mode_id; });
        if (!still_enabled) {
            // Disabled since the list was built: nothing starts, and the list shows what is left.
            launcher_->show_game_modes();
            return;
        }
    }
    start_game_and_hide(game_id_, mode_id);
}

} // namespace quarnui
