#pragma once
// Installing mod files: staging dropped packages beside their destinations (".new" appended),
// then committing or discarding the staged files, and the texts the mod menu shows of a mod.
//
// Reading mod packages lies with the installer object; until one that understands the package
// formats is installed, the process's installer stages nothing and reports every file as an
// error, so nothing of a drop is ever installed half-way. Tests install an installer of their own.

#include "quarn/mods.h"
#include "quarn/version.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::mods {

struct ModInstallEntry {
    std::string mod_id;
    std::string display_name;
    Version version;
    std::filesystem::path mod_file;                      // the destination; staged as its name + ".new"
    std::vector<std::filesystem::path> additional_files; // further destinations, staged the same way
    bool overwrites = false;                             // a destination exists already
};

struct ModInstallation {
    std::vector<std::string> errors; // one message per problem found while staging
    std::vector<ModInstallEntry> entries;
};

// Progress of a staging run: files done and files in all. May be empty.
using InstallProgress = std::function<void(std::size_t done, std::size_t total)>;

// The staged file of a destination.
std::filesystem::path staged_path(const std::filesystem::path& destination);

class ModInstaller {
public:
    virtual ~ModInstaller() = default;
    // Stages every package of `paths`; fills `out` with one error per problem and one entry per
    // staged mod. This installer reads no package format: one error per path, nothing staged.
    virtual void install_mods(const std::vector<std::filesystem::path>& paths, const InstallProgress& progress,
                              ModInstallation& out);
    // Clears `errors`, deletes the staged file of every destination and adds a message for each
    // one that could not be deleted.
    virtual void cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors);
    // Clears `errors`, then for every destination sets the old file aside, moves the staged file
    // into place and removes the old one; a message for each failure.
    virtual void finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors);
    // The id of the opened mod loaded from a file of that name; empty when none.
    virtual std::string get_mod_id_from_filename(const std::string& file_name);
    // Closes every opened mod so that its files can be replaced.
    virtual void close_mods();
};

// The process's installer (never null), and the exchange for tests; returns the previous one.
ModInstaller& mod_installer();
std::unique_ptr<ModInstaller> replace_mod_installer(std::unique_ptr<ModInstaller> installer);

// Through the process's installer.
void install_mods(const std::vector<std::filesystem::path>& paths, const InstallProgress& progress,
                  ModInstallation& out);
void cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors);
void finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors);
std::string get_mod_id_from_filename(const std::string& file_name);
void close_mods();
// The details of an opened mod, under the mod-context lock.
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);

// 1 "This mod has already been integrated into the game", 2 "This version of the mod is known to
// cause issues. Please update it", 3 "This mod is known to cause issues. Please uninstall it",
// anything else "Reason is unknown".
std::string get_mod_block_reason_text(int reason);

} // namespace quarn::mods
