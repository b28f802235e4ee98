// Staged mod installation: the file moves of committing and discarding, and the texts.
#include "quarn/mod_install.h"

#include <mutex>
#include <system_error>

namespace quarn::mods {

namespace {

// The installer is created on the first call, so code that runs during static initialisation can
// already use it. The slot is returned by reference because replace_mod_installer() swaps its
// content.
std::unique_ptr<ModInstaller>& installer_slot() {
    static std::unique_ptr<ModInstaller> installer = std::make_unique<ModInstaller>();
    return installer;
}

// Every destination of an installation, in entry order.
template <typename Body>
void for_each_destination(const ModInstallation& installation, Body&& body) {
    for (const ModInstallEntry& entry : installation.entries) {
        body(entry.mod_file);
        for (const std::filesystem::path& path : entry.additional_files) body(path);
    }
}

} // namespace

// The suffix is appended to the file name itself, so "mods/a.nqm" gives "mods/a.nqm.new" in the
// same folder, and the final rename stays within one folder. ModContext::scan_mods() recognises
// leftovers by this suffix, so both places must agree.
std::filesystem::path staged_path(const std::filesystem::path& destination) {
    std::filesystem::path staged = destination;
    staged += ".new";
    return staged;
}

// Stages nothing here: each path adds one error, and earlier errors in `out` are kept. Progress
// counts from one, so two paths report (1, 2) and then (2, 2).
void ModInstaller::install_mods(const std::vector<std::filesystem::path>& paths, const InstallProgress& progress,
                                ModInstallation& out) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        out.errors.push_back("Unable to install " + paths[i].filename().string() + ": not a supported mod file");
        if (progress) progress(i + 1, paths.size());
    }
}

void ModInstaller::cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    errors.clear();
    for_each_destination(installation, [&](const std::filesystem::path& destination) {
        std::error_code ec;
        // A staged file that does not exist is no error for remove(), so an installation that was
        // only partly staged can be cancelled too.
        std::filesystem::remove(staged_path(destination), ec);
        if (ec) errors.push_back("Unable to delete " + staged_path(destination).string() + ": " + ec.message());
    });
}

// Each destination is committed on its own: the old file is renamed to ".old", the staged file
// takes its place, then the old one is deleted. A return inside the lambda ends only that
// destination, so after an error the others may still have been replaced.
void ModInstaller::finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    errors.clear();
    for_each_destination(installation, [&](const std::filesystem::path& destination) {
        std::filesystem::path old = destination;
        old += ".old";
        std::error_code ec;
        // Remembered before the first rename, since afterwards the destination is gone and the
        // later steps could not tell a first installation from an update.
        const bool had_old = std::filesystem::exists(destination, ec);
        if (had_old) {
            std::filesystem::rename(destination, old, ec);
            if (ec) {
                errors.push_back("Unable to set aside " + destination.string() + ": " + ec.message());
                return;
            }
        }
        std::filesystem::rename(staged_path(destination), destination, ec);
        if (ec) {
            errors.push_back("Unable to install " + destination.string() + ": " + ec.message());
            // Put the old file back so the installed mod stays usable.
            if (had_old) std::filesystem::rename(old, destination, ec);
            return;
        }
        if (had_old) {
            std::filesystem::remove(old, ec);
            // The new mod is in place by now, so this reports only a leftover. A scan passes over
            // an ".old" file whose original name is taken.
            if (ec) errors.push_back("Unable to remove " + old.string() + ": " + ec.message());
        }
    });
}

// Takes no lock: the caller holds mod_context_mutex(), as the free function of this name does.
// Locking again here would deadlock, because std::mutex is not recursive.
std::string ModInstaller::get_mod_id_from_filename(const std::string& file_name) {
    return mod_context().get_mod_id_from_filename(file_name);
}
void ModInstaller::close_mods() { mod_context().close_mods(); }

ModInstaller& mod_installer() { return *installer_slot(); }

// Returns the previous installer, so a caller can put it back later. A null argument selects a
// fresh default one, which keeps the slot filled for mod_installer() to dereference.
std::unique_ptr<ModInstaller> replace_mod_installer(std::unique_ptr<ModInstaller> installer) {
    if (!installer) installer = std::make_unique<ModInstaller>();
    std::swap(installer, installer_slot());
    return installer;
}

// Runs without mod_context_mutex(), so an installer may call the functions that lock it.
void install_mods(const std::vector<std::filesystem::path>& paths, const InstallProgress& progress,
                  ModInstallation& out) {
    mod_installer().install_mods(paths, progress, out);
}
void cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    mod_installer().cancel_mod_installation(installation, errors);
}
void finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    mod_installer().finish_mod_installation(installation, errors);
}
std::string get_mod_id_from_filename(const std::string& file_name) {
    std::lock_guard lock(mod_context_mutex());
    return mod_installer().get_mod_id_from_filename(file_name);
}
void close_mods() {
    std::lock_guard lock(mod_context_mutex());
    mod_installer().close_mods();
}
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().get_details_for_mod(mod_id);
}

std::string get_mod_block_reason_text(int reason) {
    switch (reason) {
    case 1: return "This mod has already been integrated into the game";
    case 2: return "This version of the mod is known to cause issues. Please update it";
    case 3: return "This mod is known to cause issues. Please uninstall it";
    default: return "Reason is unknown";
    }
}

} // namespace quarn::mods
