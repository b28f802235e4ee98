#pragma once
// The runtime's side of the mod system: the one context object that knows the mods, reached only
// under the mod-context lock. Until mods can be opened and loaded the process's context knows no
// mods: it lists none and loads none, so a game starts with its own code only. Tests install a
// context of their own to script what the mod system answers.

#include "quarn/version.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quarn {
struct GameEntry;
}

namespace quarn::mods {

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    bool custom_gamemode = false; // the mod offers a game mode of its own
    // From the manifest, for the mod menu's details panel.
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    bool runtime_toggleable = false; // may be enabled or disabled while a game runs
};

enum class ModLoadError {
    Good,
    InvalidGame,
    MinimumRuntimeVersionNotMet,
    MissingDependency,
    WrongDependencyVersion,
    FailedToLoadCode,
    InvalidReferenceSymbol,
    InvalidImport,
    InvalidFunctionReplacement,
    ConflictingFunctionReplacement,
};

// The launcher's text of a load error.
std::string load_error_to_string(ModLoadError error);

struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string error_param; // detail text; may be empty
};

class ModContext {
public:
    virtual ~ModContext() = default;

    // A game the mods can target, by its mod game id.
    virtual void register_game(const std::string& mod_game_id);
    const std::vector<std::string>& registered_games() const { return games_; }

    // Every mod of the game, in mod order.
    virtual std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
    virtual std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
    virtual bool is_mod_enabled(const std::string& mod_id);
    // Enabled only because an enabled mod depends on it.
    virtual bool is_mod_auto_enabled(const std::string& mod_id);

    // Loads the enabled mods of the game's mod game id into RDRAM from `load_address` and sets
    // `ram_used` to the bytes they take; returns the errors (empty when every mod loaded).
    virtual std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, const std::string& game_mode_id,
                                                       std::uint8_t* rdram, std::uint32_t load_address,
                                                       std::uint32_t& ram_used);

    // The game mode last started.
    virtual void set_latest_game_mode_id(const std::string& mode_id);
    std::string latest_game_mode_id() const { return latest_game_mode_id_; }

private:
    std::vector<std::string> games_;
    std::string latest_game_mode_id_;
};

// The mod-context lock: held around every call into the context object.
std::mutex& mod_context_mutex();
// The process's context object.
ModContext& mod_context();
// Puts another context in place (tests); returns the previous one.
std::unique_ptr<ModContext> replace_mod_context(std::unique_ptr<ModContext> context);

// Under the mod-context lock.
bool is_mod_auto_enabled(const std::string& mod_id);

// The "mods" and "mod_config" folders under the config path; false when they cannot be made.
bool initialize_mods();
// Opens the mods of the mods folder. No mod format is read yet, so nothing is opened.
void scan_mods();

} // namespace quarn::mods
