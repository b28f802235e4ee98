#pragma once
// Reading a mod's stored configuration when the mod is opened.

#include "quarn/config/config.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quarn::mods {

// Whether a parsed file is the stored configuration of this mod: an object whose "mod_id" is a
// string equal to `mod_id` and whose "storage" is an object.
bool is_mod_config_storage(const nlohmann::json& file, const std::string& mod_id);

// Loads the mod's configuration (already built from the manifest's schema) from its file in the
// mod configuration folder, taking the file only when it belongs to this mod.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

} // namespace quarn::mods
