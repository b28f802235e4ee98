#pragma once
// Reading and checking "mod.json".

#include "quarn/mods.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quarn::mods {

struct ModManifest {
    ModDetails details;
    std::string game;           // the mod game id it targets
    std::string native_library; // one plain file name, or empty
    config::ConfigSchema config_schema;
};

inline constexpr std::size_t max_manifest_size = 1024 * 1024;

// Parses and checks the manifest; on failure returns nullopt with `error` and `detail` (the field
// or option at fault) set. `games` are the registered mod game ids.
std::optional<ModManifest> parse_mod_manifest(const std::vector<std::uint8_t>& bytes,
                                              const std::vector<std::string>& games, ModOpenError& error,
                                              std::string& detail);

// The options of a "config_schema" member; nullopt with `detail` naming the option at fault.
std::optional<config::ConfigSchema> parse_config_schema(const nlohmann::json& schema, std::string& detail);

// The detail of an unknown game: the id the manifest names and the ids this program runs
// ("skelmoor; this program runs tovrin2").
std::string unknown_game_detail(const std::string& game, const std::vector<std::string>& games);

// A file name turned into a mod id: characters outside the id set become '_', cut to 64.
std::string mod_id_from_stem(const std::string& stem);

} // namespace quarn::mods
