#pragma once
// Rebinding by scanning: the controls page starts a scan for a player, a game input, a binding
// slot and a device kind; the event pump records the next suitable key, button or axis
// movement as the binding, or cancels. The UI thread starts scans and polls the flag; the main
// thread reads the fields after it has seen the flag.

#include "quarninput/game_inputs.h"

#include <SDL2/SDL.h>

namespace quarninput {

void start_scanning_input(int player, int input, int slot, int device);
void cancel_scanning_input();
void finish_scanning_input(InputField binding);
bool is_scanning_input();
int get_scanning_input();
int get_scanning_device();
int get_scanning_player();
bool is_scanning_controller(SDL_JoystickID instance_id);
bool scan_just_ended();
void clear_scan_just_ended();

// A controller button that cancels a scan of this player: one of the controller-button bindings
// of TOGGLE_MENU in the player's controller profile.
bool is_scan_cancel_button(int player, int button);

} // namespace quarninput
