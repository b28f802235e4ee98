#pragma once
// The port's hooks on game memory, attached to the game code's hook slots
// (quarniled/port_hooks.h): the one place the program fills them, at start before the game runs.

#include "quarniled/port_hooks.h"

namespace t2 {

// Every hook slot the game code has, filled with this port's hook.
quarniled::PortHooks game_hooks();
// Fills the game code's hook slots with game_hooks().
void attach_game_hooks();

} // namespace t2
