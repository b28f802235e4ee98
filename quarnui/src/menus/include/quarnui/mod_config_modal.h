// The settings of one mod: the menus' plain modal, titled with the mod's display name, one row per
// option of the mod's configuration. Game threads read mod values under the mod system's config
// lock, so the rows work on a copy of the mod's configuration taken under it when the modal opens;
// each change is made in the copy and, under the config lock, in the mod system, which queues the
// file's write for its configuration thread.
//
// A mod with texture-pack content switches its pack through the option
// "_quarn_texture_pack_enabled": each change of it queues the renderer's secondary enable or
// disable of that mod.
#pragma once

#include "quarnui/config_option.h"
#include "quarnui/modal.h"

#include <quarn/mods.h>

#include <optional>
#include <string>
#include <vector>

namespace quarnui {

// What the modal calls of the renderer. A null entry is the renderer's own function.
struct TexturePackHooks {
    void (*secondary_enable)(const std::string& mod_id) = nullptr;
    void (*secondary_disable)(const std::string& mod_id) = nullptr;
    // The texture-pack content type of the mod system; none: no mod has texture-pack content.
    std::optional<quarn::mods::ModContentTypeId> content_type;
};
void set_texture_pack_hooks(const TexturePackHooks& hooks);

// Opens the modal for the mod (building the modal on first use); false, with nothing shown, for
// an unknown mod or while a mod load holds the mod system. UI thread, from any open context.
bool open_mod_config_modal(const std::string& mod_id);
// Null before the first opening.
Modal* get_mod_config_modal();
// The mod shown and the rows' working copy of its configuration; null when never opened.
const std::string& get_mod_config_modal_mod();
const quarn::config::Config* get_mod_config_copy();
const std::vector<ConfigOptionElement*>& get_mod_config_rows();
// Drops the pointers after the UI's contexts were destroyed (the UI's teardown, tests), and the
// memory of which mods' texture-pack switches were reported.
void forget_mod_config_modal();

} // namespace quarnui
