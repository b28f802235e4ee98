// Dropped-file mod installation with its prompts.
#include "quarnui/drop_files.h"

#include "quarnui/prompt.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include <quarn/mod_install.h>
#include <quarninput/seams.h>

#include <vector>

namespace quarnui {

namespace {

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

std::string line_text(const OverwriteLine& line) {
    if (line.old_name != line.new_name) {
        return line.old_name + " (" + line.old_version.to_string() + ") -> " + line.new_name + " (" +
               line.new_version.to_string() + ")";
    }
    return line.old_name + " (" + line.old_version.to_string() + " -> " + line.new_version.to_string() + ")";
}

// The mod list is refreshed under the config modal's context, which the menu opens itself.
void refresh_mod_list() {
    ContextId open = try_close_current_context();
    if (g_hooks.update_mod_list != nullptr) g_hooks.update_mod_list(true);
    if (open != kNoContext) open.open();
}

void commit(const quarn::mods::ModInstallation& installation) {
    std::vector<std::string> ignored; // failures while committing are not shown
    quarn::mods::finish_mod_installation(installation, ignored);
    refresh_mod_list();
}

} // namespace

void set_mod_menu_hooks(const ModMenuHooks& hooks) { g_hooks = hooks; }

void drop_files(const std::list<std::filesystem::path>& paths) {
    if (quarninput::seam::is_game_started()) return;

    if (g_hooks.set_config_tab != nullptr) g_hooks.set_config_tab("mods");
    hide_all_contexts();
    if (get_frontend_hooks().open_config != nullptr) get_frontend_hooks().open_config();

    open_notification("Installing Mods", "Please Wait");
    quarn::mods::ModInstallation installation;
    quarn::mods::install_mods(std::vector<std::filesystem::path>(paths.begin(), paths.end()), {}, installation);
    close_prompt();

    if (!installation.errors.empty()) {
        // Nothing of the drop is installed, also not the mods that staged without error.
        open_info_prompt(
            "Error Installing Mods", join_lines(installation.errors), "OK", [] {}, ButtonStyle::Elevated);
        std::vector<std::string> ignored;
        quarn::mods::cancel_mod_installation(installation, ignored);
        return;
    }

    std::vector<std::string> lines;
    for (const quarn::mods::ModInstallEntry& entry : installation.entries) {
        if (!entry.overwrites) continue;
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
