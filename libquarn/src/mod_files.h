#pragma once
// Opening the files of a mod: a loose folder or a zip (a ".nqm" package or a container such as a
// texture pack). Zips come from downloads, so the whole central directory is checked when opening.

#include "quarn/mods.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quarn::mods {

// A handle over the folder; names that are not one plain component are absent.
std::unique_ptr<ModFileHandle> open_mod_folder(const std::filesystem::path& folder);

// A handle over the zip file, or nullptr with `error` and `detail` set: "not a valid zip file"
// when libzip cannot read it, damaged when an entry has a repeated name (after '/' and '\' are
// treated alike), a NUL or control character, an absolute name, a drive letter, a ".." component
// or is a symbolic link.
std::unique_ptr<ModFileHandle> open_mod_zip(const std::filesystem::path& file, ModOpenError& error,
                                            std::string& detail);

} // namespace quarn::mods
