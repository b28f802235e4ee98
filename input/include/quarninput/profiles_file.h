#pragma once
// The controls file ("controls.json"): every input profile with its bindings and the table of
// which profile each controller model uses. Read once at start-up, written each time the
// controls tab closes, through the runtime's safe file writing (a damaged file falls back to
// its ".bak" copy).

#include <nlohmann/json.hpp>

#include <filesystem>

namespace quarninput {

inline constexpr int controls_file_version = 3;

// Creates the two single-player profiles and fills the tables from the file (or its ".bak").
// True when a legacy file or a complete current file was read. Whatever the file holds, both
// single-player profiles end with bindings: the file's, or the defaults.
bool load_input_profiles(const std::filesystem::path& path);
// The result of quarn::save_json_with_backups.
bool save_input_profiles(const std::filesystem::path& path);

// The two halves, apart from the file (the fuzz target and the tests use them).
nlohmann::json input_profiles_to_json();
bool load_input_profiles_from_json(const nlohmann::json& root);
// The single-player profiles created as load_input_profiles creates them, with the defaults.
void create_default_single_player_profiles();

} // namespace quarninput
