#pragma once
// Where the program's files are: its own executable, and the per-user application data folder of
// the XDG rules (or the program's folder, when the user keeps a portable install there).

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The full path of the running executable; none when the host will not say.
std::optional<std::filesystem::path> executable_path();

// The per-user data folder of the XDG rules: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty when neither is known.
std::filesystem::path user_data_home();

// The application data folder: `portable_folder` itself when it holds a file "portable.txt",
// else user_data_home() joined with `program_id` (empty when that is unknown).
std::filesystem::path app_data_folder(const std::string& program_id, const std::filesystem::path& portable_folder);

} // namespace platform
