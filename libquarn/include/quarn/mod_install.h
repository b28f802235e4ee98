#pragma once
// Installing mod files: staging dropped packages beside their destinations (".new" appended),
// then committing or discarding the staged files, and the texts the mod menu shows of a mod.
//
// A drop may hold mod packages (".nqm"), files of a registered container type (texture packs
// ".lmz"), zips holding such files at any depth, and native libraries (".so") that a package of
// the same drop names. Each package passes the checks a scan of the mods folder makes before it is
// staged, so nothing installs that the next scan would refuse. A staged file is told to the mod
// context, which keeps it through a scan until the installation is committed or discarded.
//
// The commit is in two steps, so that a failure midway leaves the installed mods as they were:
// every destination that exists is set aside as `<destination>.old`, then every staged file is
// moved into place; on the first failure what was done is undone. Only then are the `.old` files
// removed. A commit cut short by a crash is repaired by the next scan: an `.old` whose file is
// missing is put back, and staged files of no installation in progress are removed.

#include "quarn/mods.h"
#include "quarn/version.h"

#include <cstdint>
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

// Points of a commit at which a test may look (or stop the process).
enum class CommitStep {
    OldFilesSetAside,   // every existing destination is now `<destination>.old`
    StagedFilesInPlace, // every staged file is now its destination; the `.old` files remain
};

class ModInstaller {
public:
    virtual ~ModInstaller() = default;
    // Stages every dropped file of `paths` into the mods folder (under the config path) and fills
    // `out` with one error per problem, naming the dropped file, and one entry per staged mod;
    // `progress` is called after each dropped file. A staged file that belongs to no entry is
    // deleted again before this returns. Takes the mod-context lock for its look-ups: call it
    // without holding it.
    virtual void install_mods(const std::vector<std::filesystem::path>& paths, const InstallProgress& progress,
                              ModInstallation& out);
    // Clears `errors`, deletes the staged file of every destination and adds a message for each
    // one that could not be deleted. Called with the mod-context lock held (the free function
    // takes it), as is the commit.
    virtual void cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors);
    // Clears `errors` and commits every destination in the two steps above; a message for each
    // failure. After a failure the installed files are as they were and the staged files remain,
    // for another commit or a cancel.
    virtual void finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors);
    // The id of the opened mod loaded from a file of that name; empty when none.
    virtual std::string get_mod_id_from_filename(const std::string& file_name);
    // Closes every opened mod so that its files can be replaced.
    virtual void close_mods();

protected:
    // Called at each step of a commit; does nothing here.
    virtual void on_commit_step(CommitStep) {}
    // The bytes free for the mods folder's file system; nullopt when it cannot be told.
    virtual std::optional<std::uint64_t> free_space(const std::filesystem::path& mods_folder);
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

// What a dropped file is to the installer, judged by its name and, for a zip, by its members'
// names, without staging anything.
enum class DroppedFileKind {
    ModFile,    // the installer stages it: a package, a file of a registered container type, a
                // native library, or a zip holding any of them (or a mod.json) at any depth
    Zip,        // a zip holding none of those; `zip_members` names its members
    DamagedZip, // named as a zip, but not readable as one; `detail` says why
    Other,      // anything else, also a folder or a file that is missing
};
struct DroppedFile {
    DroppedFileKind kind = DroppedFileKind::Other;
    std::vector<std::string> zip_members;
    std::string detail;
};
// Takes the mod-context lock: call it without holding it.
DroppedFile look_at_dropped_file(const std::filesystem::path& path);

// 1 "This mod has already been integrated into the game", 2 "This version of the mod is known to
// cause issues. Please update it", 3 "This mod is known to cause issues. Please uninstall it",
// anything else "Reason is unknown".
std::string get_mod_block_reason_text(int reason);

} // namespace quarn::mods
