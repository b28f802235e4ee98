// The game-mode list of the launcher, shown by Start when mods offer game modes: the game's own
// mode (labelled with its name), each enabled custom game mode in mod order, then "Back". The list
// is read again each time it is shown, and a choice is checked again when it is made.
#pragma once

#include "quarnui/label_button.h"

#include <string>
#include <vector>

namespace quarnui {

class LauncherMenu;
class GameOptionsMenu;

struct GameModeEntry {
    std::string mod_id;
    std::string display_name;
};

// The enabled (or auto-enabled) custom game modes of a mod game, in mod order, read under the
// mod-context lock; and the game mode last started (mods.json). Tests fake both.
using GameModeSource = std::vector<GameModeEntry> (*)(const std::string& mod_game_id);
using LatestGameModeSource = std::string (*)();
void set_game_mode_sources(GameModeSource modes, LatestGameModeSource latest);
std::vector<GameModeEntry> enabled_game_modes(const std::string& mod_game_id);
std::string latest_game_mode_id();

class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent, LauncherMenu* launcher);

    // Reads the modes again and rebuilds the list for that game; focus goes to the latest game
    // mode when it is listed, else to the first entry. False when no custom mode is enabled.
    bool rebuild(const GameOptionsMenu& game);
    // Starts the game in that mode ("" its own) when the mode is still enabled; otherwise starts
    // nothing and rebuilds the list.
    void choose(const std::string& mode_id);

    // The mode ids of the listed entries, the game's own first (""), without "Back".
    const std::vector<std::string>& get_mode_ids() const { return mode_ids_; }
    const std::vector<GameOption*>& get_entries() const { return entries_; }
    std::string_view get_type_name() const override { return "GameModeMenu"; }

private:
    LauncherMenu* launcher_;
    std::string game_id_;
    std::string mod_game_id_;
    std::vector<std::string> mode_ids_;
    std::vector<GameOption*> entries_;
};

} // namespace quarnui
