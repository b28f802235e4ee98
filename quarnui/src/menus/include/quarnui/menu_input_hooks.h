// The input layer's calls into the frontend menus: the mod menu's update after a start, the
// assign-players modal's close, the controls page's players mark and the files dropped on the
// window.
#pragma once

#include "quarninput/seams.h"

namespace quarnui {

// Fills those four entries; the UI core's own come from fill_input_layer_hooks.
void fill_menu_input_hooks(quarninput::UiHooks& hooks);

} // namespace quarnui
