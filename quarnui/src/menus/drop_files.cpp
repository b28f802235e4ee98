// Dropped-file mod installation with its prompts.
#include "quarnui/drop_files.h"

#include "quarnui/prompt.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include <quarn/mod_install.h>
#include <quarninput/seams.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnui {

namespace {

// Decides what becomes of files dropped on the window. refuse_dropped_files gathers a reason for
// each path it cannot use and shows them in one prompt, or returns false as soon as one path is
// for the installer. drop_files stages the paths it is given, then cancels on errors, commits at
// once, or asks first when a mod would be overwritten. Once the game has started, neither opens a
// prompt or installs anything. The hooks kept here switch the menu's tab and refresh its mod list,
// and are checked for null before use.
ModMenuHooks g_hooks;

struct OverwriteLine {
    std::string old_name, new_name;
    quarn::Version old_version, new_version;
};

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// A mod that keeps its name reads "Foo (1.0.0 -> 1.1.0)"; one whose name changes reads "Foo
// (1.0.0) -> Bar (1.1.0)".
std::string line_text(const OverwriteLine& line) {
    if (line.old_name != line.new_name) {
        return line.old_name + " (" + line.old_version.to_string() + ") -> " + line.new_name + " (" +
               line.new_version.to_string() + ")";
    }
    return line.old_name + " (" + line.old_version.to_string() + " -> " + line.new_version.to_string() + ")";
}

// The mod list is refreshed under the config modal's context, which the menu opens itself.
void refresh_mod_list() {
    // Remembers which context was open so that it can be opened again after the hook. With none
    // open, nothing is reopened.
    ContextId open = try_close_current_context();
    if (g_hooks.update_mod_list != nullptr) g_hooks.update_mod_list(true);
    if (open != kNoContext) open.open();
}

// Shared by the direct path and the Overwrite button. The list is refreshed last, so that it shows
// the finished installation.
void commit(const quarn::mods::ModInstallation& installation) {
    std::vector<std::string> ignored; // failures while committing are not shown
    quarn::mods::finish_mod_installation(installation, ignored);
    refresh_mod_list();
}

// Changes only the ASCII letters A to Z, whatever the locale; the other bytes of a UTF-8 name pass
// through unchanged.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Named as a cartridge image is, whatever it holds.
bool named_as_cartridge_image(const std::string& name) {
    const std::string lowered = lower(name);
    for (const char* extension : {".z64", ".n64", ".v64"}) {
        // The extensions are four characters long, so a name needs at least one more: "GAME.Z64"
        // matches, a file called just ".z64" does not.
        if (lowered.size() > 4 && lowered.ends_with(extension)) return true;
    }
    return false;
}

} // namespace

// A drop is looked at on the window's event thread: only a regular file is opened, and without
// waiting (a FIFO's open waits for a writer, a terminal's read for a line), so nothing dropped holds
// the window.
bool starts_like_a_cartridge(const std::filesystem::path& path) {
    struct stat kind {};
    // stat follows symbolic links, so a link to a regular file is accepted like the file itself.
    if (::stat(path.c_str(), &kind) != 0 || !S_ISREG(kind.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char word[4] = {};
    std::size_t got = 0;
    // Looked at again through the open file: the path may have been replaced in between.
    if (::fstat(fd, &kind) == 0 && S_ISREG(kind.st_mode)) {
        // A read may return fewer bytes than asked for, so it goes on until four are there. A
        // three-byte file gives 3, then 0 at its end, and is turned down below because got is less
        // than 4.
        while (got < sizeof word) {
            const ssize_t count = ::read(fd, word + got, sizeof word - got);
            // An interrupted read is tried again. errno means something only after a failure,
            // hence the test of count first.
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
    }
    ::close(fd);
    if (got < sizeof word) return false;
    const auto is = [&](unsigned a, unsigned b, unsigned c, unsigned d) {
        return word[0] == a && word[1] == b && word[2] == c && word[3] == d;
    };
    // The same four bytes in three orders: as they stand, swapped within each pair, and fully
    // reversed.
    return is(0x80, 0x37, 0x12, 0x40) || is(0x37, 0x80, 0x40, 0x12) || is(0x40, 0x12, 0x37, 0x80);
}

// An empty string means the file can be used, as a cartridge image or as a mod. The content is
// tested first, so an image is accepted whatever its name.
std::string dropped_file_refusal(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (starts_like_a_cartridge(path)) return {};
    const quarn::mods::DroppedFile look = quarn::mods::look_at_dropped_file(path);
    switch (look.kind) {
    case quarn::mods::DroppedFileKind::ModFile: return {};
    case quarn::mods::DroppedFileKind::Zip:
        for (const std::string& member : look.zip_members) {
            if (named_as_cartridge_image(member))
                return name + " holds the cartridge image " + member + ": unzip it first and choose the image.";
        }
        return name + " is a zip archive holding neither a cartridge image nor a mod package.";
    case quarn::mods::DroppedFileKind::DamagedZip:
        return name + " cannot be read as a zip archive: " + look.detail + ".";
    // Leaves the switch so that the checks below can find a more exact reason.
    case quarn::mods::DroppedFileKind::Other: break;
    }
    std::error_code error;
    // The error_code form does not throw. A missing path is neither a folder nor a regular file,
    // so it ends as "cannot be read". The stream is opened only for a regular file, to see whether
    // reading is allowed.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) return name + " is a folder, not a cartridge image or a mod package.";
    if (!std::filesystem::is_regular_file(status) || !std::ifstream(path, std::ios::binary))
        return name + " cannot be read.";
    if (named_as_cartridge_image(name))
        return name + " is not a cartridge image: it does not begin as one does, in any byte order.";
    return name + " is neither a cartridge image nor a mod package.";
}

// True means the drop is dealt with and nothing is left to install. An empty list gives false.
bool refuse_dropped_files(const std::list<std::filesystem::path>& paths) {
    if (quarninput::seam::is_game_started()) return true;
    std::vector<std::string> lines;
    for (const std::filesystem::path& path : paths) {
        std::string refusal = dropped_file_refusal(path);
        // An empty refusal fits both an image and a mod, so the second test tells them apart. One
        // mod is enough to hand over the whole list: for a text file followed by a mod, the reason
        // already gathered is dropped and no prompt opens.
        if (refusal.empty() && !starts_like_a_cartridge(path)) return false; // the installer's to take
        if (refusal.empty()) {
            refusal = path.filename().string() + " is a cartridge image: drop it alone, or choose it with Load ROM.";
        }
        lines.push_back(std::move(refusal));
    }
    if (lines.empty()) return false;
    open_info_prompt(
        lines.size() == 1 ? "Not a ROM or Mod" : "Not ROMs or Mods", join_lines(lines), "OK", [] {},
        ButtonStyle::Elevated);
    return true;
}

void set_mod_menu_hooks(const ModMenuHooks& hooks) { g_hooks = hooks; }

void drop_files(const std::list<std::filesystem::path>& paths) {
    if (quarninput::seam::is_game_started()) return;

    // The tab is chosen before the configuration menu is opened, and the other contexts are hidden
    // in between.
    if (g_hooks.set_config_tab != nullptr) g_hooks.set_config_tab("mods");
    hide_all_contexts();
    if (get_frontend_hooks().open_config != nullptr) get_frontend_hooks().open_config();

    // Stays up while install_mods runs and is closed before a result prompt opens.
    open_notification("Installing Mods", "Please Wait");
    quarn::mods::ModInstallation installation;
    quarn::mods::install_mods(std::vector<std::filesystem::path>(paths.begin(), paths.end()), {}, installation);
    close_prompt();

    if (!installation.errors.empty()) {
        // Nothing of the drop is installed, also not the mods that staged without error.
        open_info_prompt(
            "Error Installing Mods", join_lines(installation.errors), "OK", [] {}, ButtonStyle::Elevated);
        std::vector<std::string> ignored;
        // The error lines have already been joined for the prompt, so cancelling the staged files
        // does not affect what is shown.
        quarn::mods::cancel_mod_installation(installation, ignored);
        return;
    }

    std::vector<std::string> lines;
    for (const quarn::mods::ModInstallEntry& entry : installation.entries) {
        // New mods are not listed in the question, but they share its answer: the whole
        // installation is finished or cancelled together.
        if (!entry.overwrites) continue;
        // The question mark and the empty version remain when the file name gives no mod id or no
        // details are found for it.
        OverwriteLine line{"?", entry.display_name, quarn::Version{}, entry.version};
        const std::string mod_id = quarn::mods::get_mod_id_from_filename(entry.mod_file.filename().string());
        if (!mod_id.empty()) {
            if (std::optional<quarn::mods::ModDetails> old = quarn::mods::get_details_for_mod(mod_id)) {
                line.old_name = old->display_name;
                line.old_version = old->version;
            }
        }
        lines.push_back(line_text(line));
    }
    if (lines.empty()) {
        commit(installation);
        return;
    }

    open_prompt(
        "Overwrite Mods?", join_lines(lines), "Overwrite", "Cancel",
        [installation] {
            // The mods are closed before the installation is finished, because it replaces files
            // of mods already installed. The path without overwrites skips this step.
            quarn::mods::close_mods();
            commit(installation);
        },
        [installation] {
            std::vector<std::string> ignored;
            quarn::mods::cancel_mod_installation(installation, ignored);
        },
        ButtonStyle::Success, ButtonStyle::Danger, true);
}

} // namespace quarnui
