// Staged mod installation: the file moves of committing and discarding, and the texts.
#include "quarn/mod_install.h"

#include "quarn/safe_file.h"

#include <mutex>
#include <system_error>

namespace quarn::mods {

namespace {

// Built on first use, so callers do not depend on the order in which globals are initialised.
// Returned by reference so that replace_mod_installer can swap its content; the slot is never left
// null.
std::unique_ptr<ModInstaller>& installer_slot() {
    static std::unique_ptr<ModInstaller> installer = std::make_unique<ModInstaller>();
    return installer;
}

// Every destination of an installation, in entry order.
std::vector<std::filesystem::path> destinations_of(const ModInstallation& installation) {
    std::vector<std::filesystem::path> destinations;
    for (const ModInstallEntry& entry : installation.entries) {
        destinations.push_back(entry.mod_file);
        // An entry's additional files directly follow its mod file, so every later loop treats
        // them alike.
        destinations.insert(destinations.end(), entry.additional_files.begin(), entry.additional_files.end());
    }
    return destinations;
}

// Where a commit keeps the file it replaces until the new one is in place.
std::filesystem::path set_aside_path(const std::filesystem::path& destination) {
    std::filesystem::path old = destination;
    // Appends to the name without a separator: "mods/a.nqm" becomes "mods/a.nqm.old", in the same
    // folder, so setting aside is a plain rename.
    old += ".old";
    return old;
}

} // namespace

std::filesystem::path staged_path(const std::filesystem::path& destination) {
    std::filesystem::path staged = destination;
    staged += ".new";
    return staged;
}

// Touches only the staged names, never the destinations. A failed deletion is reported and the
// loop goes on to the remaining files.
void ModInstaller::cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    errors.clear();
    for (const std::filesystem::path& destination : destinations_of(installation)) {
        const std::filesystem::path staged = staged_path(destination);
        std::error_code ec;
        // A staged file that is already gone is no error: remove then returns false and leaves
        // `ec` clear.
        std::filesystem::remove(staged, ec);
        if (ec) errors.push_back("Unable to delete " + staged.string() + ": " + ec.message());
        mod_context().remove_staged_file(staged);
    }
}

// Commits in three passes: old files to `.old`, staged files into place, `.old` files deleted. A
// failure in the first two runs `undo`, which tries to bring back the state before the call.
void ModInstaller::finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    namespace fs = std::filesystem;
    errors.clear();
    const std::vector<fs::path> destinations = destinations_of(installation);
    for (const fs::path& destination : destinations) {
        std::error_code ec;
        // symlink_status does not follow links, so a link at the staged name counts as missing.
        // All are checked before the first rename, so an incomplete installation moves nothing.
        if (!fs::is_regular_file(fs::symlink_status(staged_path(destination), ec)))
            errors.push_back("Unable to install " + destination.string() + ": its staged file is missing");
    }
    if (!errors.empty()) return;

    std::vector<fs::path> set_aside; // now at their `.old` names
    std::vector<fs::path> placed;    // staged files now at their destinations
    // The order matters: for a.nqm, the new file first returns to a.nqm.new, and only then
    // a.nqm.old becomes a.nqm. The other way round, the old file would land on a name still in
    // use. Failures add to `errors` without stopping the rest.
    auto undo = [&] {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            std::error_code ec;
            fs::rename(*it, staged_path(*it), ec);
            if (ec) errors.push_back("Unable to put back the staged file of " + it->string() + ": " + ec.message());
        }
        for (auto it = set_aside.rbegin(); it != set_aside.rend(); ++it) {
            std::error_code ec;
            fs::rename(set_aside_path(*it), *it, ec);
            if (ec) errors.push_back("Unable to restore " + it->string() + ": " + ec.message());
        }
    };

    for (const fs::path& destination : destinations) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(destination, ec);
        // Nothing to replace, so the destination stays out of `set_aside` and neither undo nor the
        // clean-up looks for its `.old` file.
        if (!fs::exists(status)) continue;
        // A rename would move a folder just as readily, so it has to be refused explicitly.
        if (fs::is_directory(status)) {
            errors.push_back("Unable to install " + destination.string() + ": a folder is in its place");
            undo();
            return;
        }
        fs::rename(destination, set_aside_path(destination), ec);
        if (ec) {
            errors.push_back("Unable to set aside " + destination.string() + ": " + ec.message());
            undo();
            return;
        }
        // Recorded only after the rename succeeded, so undo reverses just what was done.
        set_aside.push_back(destination);
    }
    on_commit_step(CommitStep::OldFilesSetAside);

    for (const fs::path& destination : destinations) {
        std::error_code ec;
        fs::rename(staged_path(destination), destination, ec);
        if (ec) {
            errors.push_back("Unable to install " + destination.string() + ": " + ec.message());
            undo();
            return;
        }
        placed.push_back(destination);
    }
    // Done while the `.old` files still exist. The check is needed because front() on an empty
    // vector is undefined.
    if (!destinations.empty()) sync_directory(destinations.front());
    on_commit_step(CommitStep::StagedFilesInPlace);

    // From here nothing is undone: a failed deletion leaves an error although the new files are
    // installed.
    for (const fs::path& destination : set_aside) {
        std::error_code ec;
        fs::remove(set_aside_path(destination), ec);
        if (ec) errors.push_back("Unable to remove " + set_aside_path(destination).string() + ": " + ec.message());
    }
    // Reached only after a commit; the early returns keep the staged files registered, so the
    // installation can still be cancelled.
    for (const fs::path& destination : destinations) mod_context().remove_staged_file(staged_path(destination));
}

std::string ModInstaller::get_mod_id_from_filename(const std::string& file_name) {
    return mod_context().get_mod_id_from_filename(file_name);
}
void ModInstaller::close_mods() { mod_context().close_mods(); }

ModInstaller& mod_installer() { return *installer_slot(); }

// Null restores the default installer. After the swap the parameter holds the previous one, which
// the caller now owns; references from mod_installer() to it last only as long as that owner.
std::unique_ptr<ModInstaller> replace_mod_installer(std::unique_ptr<ModInstaller> installer) {
    if (!installer) installer = std::make_unique<ModInstaller>();
    std::swap(installer, installer_slot());
    return installer;
}

void install_mods(const std::vector<std::filesystem::path>& paths, const InstallProgress& progress,
                  ModInstallation& out) {
    // No lock here: staging takes the mutex itself for short stretches, so long copies do not hold
    // it.
    mod_installer().install_mods(paths, progress, out);
}
// Under the lock, so that no scan sees a commit half done.
void cancel_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    std::lock_guard lock(mod_context_mutex());
    mod_installer().cancel_mod_installation(installation, errors);
}
void finish_mod_installation(const ModInstallation& installation, std::vector<std::string>& errors) {
    // Held for the whole commit, so on_commit_step also runs under the lock.
    std::lock_guard lock(mod_context_mutex());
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
    // Asks the context directly, so a replaced installer does not affect it.
    return mod_context().get_details_for_mod(mod_id);
}

std::string get_mod_block_reason_text(int reason) {
    switch (reason) {
    case 1: return "This mod has already been integrated into the game";
    case 2: return "This version of the mod is known to cause issues. Please update it";
    case 3: return "This mod is known to cause issues. Please uninstall it";
    // Any number outside 1 to 3, such as 0 or a negative one, ends here.
    default: return "Reason is unknown";
    }
}

} // namespace quarn::mods
