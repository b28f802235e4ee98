// The input layer's calls into the frontend menus.
#include "quarnui/menu_input_hooks.h"

#include "quarnui/assign_players_modal.h"
#include "quarnui/config_page_controls.h"
#include "quarnui/drop_files.h"
#include "quarnui/mod_menu.h"

namespace quarnui {

// Points four entries of the given hook table at the functions that serve them, which lets the
// input layer call the menus through the table; other entries stay untouched.
void fill_menu_input_hooks(quarninput::UiHooks& hooks) {
    hooks.queue_mod_menu_update = &queue_mod_menu_update;
    hooks.close_assign_players_modal = &close_assign_players_modal;
    hooks.mark_players_changed = &ConfigPageControls::mark_players_changed;
    hooks.drop_files = &drop_files;
}

} // namespace quarnui
