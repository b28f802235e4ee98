// The routing of window events to the documents, inside the draw hook: which events reach the
// library, controller buttons and the left stick as key presses (with a held-key repeat), whether
// the menus are driven by the mouse or by keys and controllers, where keyboard focus goes when
// that changes, the config menu opened from the game, and the library's debugger toggle.
#pragma once

#include "quarninput/seams.h"

#include <SDL.h>

#include <chrono>
#include <cstdint>

namespace quarnui {

struct UiState;

// Read without a lock; true until the first frame with mouse or navigation input.
bool is_mouse_input_active();
// False while no state exists.
bool is_controller_input_active();
// The input-mode and focus updates as for a frame with only mouse input (the quit prompt opened
// from the window's close button). Takes the UI mutex.
void switch_to_mouse_input();

// Fills the UI core's entries of the input layer's hooks (the event queue, the capture query,
// the mouse mode and the switch to it), leaving the others as they are.
void fill_input_layer_hooks(quarninput::UiHooks& hooks);

// With the UI mutex held.
void update_input_mode(UiState& state, bool mouse_seen, bool navigation_seen);
void update_navigation_focus(UiState& state, bool navigation_seen);

// The routing's clock (held-key repeats): a monotonic time. Default: the steady clock. Null
// restores it.
using RoutingClock = std::chrono::nanoseconds (*)();
void set_routing_clock(RoutingClock clock);

// One frame of routing, as the draw hook runs it with the UI mutex held: begin, each dequeued
// event in order, then end (the held-key repeat and both updates).
struct RoutingFrame {
    bool keyboard_seen = false;
    bool controller_seen = false;
    bool mouse_seen = false;
    bool navigation_seen = false;
    // The mouse took the menus over at one of this frame's events (the focus went there).
    bool mouse_mode_entered = false;
    // A person's input of any kind (Escape and mouse moves too, a stick's drift below the
    // navigation threshold not): it wakes the menus' animations.
    bool person_seen = false;
    // Read once before the first event.
    bool config_shown = false;
    bool input_capturing = false;
};
RoutingFrame begin_routing_frame();
void route_event(UiState& state, RoutingFrame& frame, const SDL_Event& event);
void end_routing_frame(UiState& state, const RoutingFrame& frame);

// The held key and the mouse-active mirror back to their start values (a new state, tests).
void reset_input_routing();

} // namespace quarnui
