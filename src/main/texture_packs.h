#pragma once
// The texture-pack mod content: a mod holding "lumo.json" at its root is a texture pack, which
// may be switched while the game runs; ".lmz" files hold one without a manifest. The mod system
// tells the renderer when a pack is enabled, disabled or reordered, and the renderer asks it for a
// mod's folder and for the pack's own on/off option.

#include "lumo/lumo_context.h"
#include "quarn/mods.h"

#include <optional>
#include <string>

namespace t2 {

// Registers the content type and the "lmz" container with the mod system; returns the type's id.
quarn::mods::ModContentTypeId register_texture_pack_content();

// The two questions the renderer asks about a mod (its file, its texture-pack switch).
void fill_texture_pack_hooks(quarnui::renderer::ContextHooks& hooks);

// The state of the mod's "_quarn_texture_pack_enabled" option in `context`; none when the mod
// has no such option.
std::optional<quarnui::renderer::TexturePackSwitch> texture_pack_switch(quarn::mods::ModContext& context,
                                                                        const std::string& mod_id);

} // namespace t2
