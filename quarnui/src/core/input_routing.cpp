// Routing of the queued window events inside the draw hook, the held-key repeat, the input modes
// and the focus they move.
#include "quarnui/input_routing.h"

#include "quarnui/document.h"
#include "quarnui/element.h"
#include "quarnui/focus_search.h"
#include "quarnui/ui_state.h"

#include "quarninput/controller_state.h"
#include "quarninput/event_pump.h"
#include "quarninput/game_inputs.h"
#include "quarninput/profiles.h"
#include "quarninput/seams.h"

#include <quarndoc/debugger.h>
#include <quarndoc/sdl.h>

#include <atomic>
#include <cmath>

namespace quarnui {

namespace {

using namespace std::chrono_literals;

// Turns window events into document input, controller buttons and stick pushes into menu keys, and
// decides whether the mouse or navigation drives the menus. A frame calls begin_routing_frame,
// then route_event for each event, then end_routing_frame. RoutingFrame gathers what one frame
// saw, while UiState and the held-key variables last between frames. Controller presses share a
// single held key, which the end of the frame repeats. The mode is settled before the focus,
// because update_navigation_focus reads the mode_changed flag that update_input_mode sets.
constexpr auto kFirstRepeat = 500ms;
constexpr auto kRepeatInterval = 50ms;
constexpr float kAxisPressed = 0.5f;
// Lower than the press threshold on purpose: a stick pushed to 0.6 that wavers between 0.4 and
// 0.55 stays one push, and only a value under 0.15 arms the axis again.
constexpr float kAxisReleased = 0.15f;
constexpr double kMouseModeDistance = 100.0;

// Must keep SDL's button order (up, down, left, right), since dpad_key indexes it by the distance
// from the first D-pad button.
constexpr int32_t kDpadKeys[4] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};

std::chrono::nanoseconds steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Replaceable, so that the repeat timing can be driven without real waiting; reset_input_routing
// leaves it as set.
RoutingClock g_clock = &steady_now;
// Renderer thread, UI mutex held.
int32_t g_held_key = 0;
// Has a meaning only while g_held_key is not 0.
std::chrono::nanoseconds g_next_repeat{0};
// Read by any thread.
std::atomic<bool> g_mouse_active_mirror{true};

// A controller button bound to the input in the profile (either binding). Only button bindings
// name buttons: an axis binding's id is an axis code, not a button number.
bool button_bound(int profile, int input, int button) {
    // A negative index means there is no profile, as sender_profile answers for an unknown
    // controller; it must not reach get_binding.
    if (profile < 0) return false;
    for (int slot = 0; slot < 2; ++slot) {
        const quarninput::InputField& field = quarninput::get_binding(profile, input, slot);
        if (field.input_type == uint32_t(quarninput::InputType::ControllerButton) && field.input_id == button) {
            return true;
        }
    }
    return false;
}

// The SDL keycode a controller button stands for in the menus: the first menu-action row bound to
// it in the first player's controller profile, else a D-pad button's arrow; 0 for none.
int32_t key_for_button(int button) {
    // Asked for at each press and not cached, so a change of profile counts from the next press.
    // When one button is bound to several actions, the first row of menu_action_keys wins.
    const int profile = quarninput::get_player_profile_index(0, int(quarninput::InputDevice::Controller));
    for (const MenuActionKey& row : menu_action_keys) {
        if (button_bound(profile, row.game_input, button)) return row.sdl_keycode;
    }
    // No row matched. The arrows are not tried here: route_controller_button calls dpad_key next,
    // so a binding in the profile takes precedence over a D-pad button's arrow.
    return 0;
}

// D-pad left lies two past D-pad up and so gives SDLK_LEFT. Any other button gives 0, which
// callers read as no key.
int32_t dpad_key(int button) {
    return button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT
               ? kDpadKeys[button - SDL_CONTROLLER_BUTTON_DPAD_UP]
               : 0;
}

// Negative is up or left, as SDL reports it. Every axis but LEFTY counts as horizontal, so callers
// pass only the two left-stick axes.
int32_t stick_key(int axis, float value) {
    if (axis == SDL_CONTROLLER_AXIS_LEFTY) return value < 0 ? SDLK_UP : SDLK_DOWN;
    return value < 0 ? SDLK_LEFT : SDLK_RIGHT;
}

// False when a document took the key (stopped it).
bool press_key(UiState& state, int32_t keycode) {
    quarndoc::KeyIdentifier key = quarndoc::sdl::ConvertKey(keycode);
    // Fills in function keys the library's conversion does not know. Both key ranges are
    // consecutive, so the offset carries over: SDLK_F17 is 2 past SDLK_F15 and becomes KI_F15 + 2.
    // The controller's virtual menu keys depend on this.
    if (key == quarndoc::KI_UNKNOWN && keycode >= SDLK_F15 && keycode <= SDLK_F24) {
        key = quarndoc::KeyIdentifier(quarndoc::KI_F15 + (keycode - SDLK_F15));
    }
    return state.context->ProcessKeyDown(key, 0);
}

// Sends the key at once and makes it the one held key, replacing any earlier one, even when a
// document stopped it. The clock is read after the handlers ran, so a slow handler does not
// shorten the wait: the first repeat is due 500 ms later, then every 50 ms.
bool press_with_hold(UiState& state, int32_t keycode) {
    const bool went_on = press_key(state, keycode);
    g_held_key = keycode;
    g_next_repeat = g_clock() + kFirstRepeat;
    return went_on;
}

// The profile of the controller that sent a button event, for the config-menu binding.
int sender_profile(SDL_JoystickID which) {
    // In single-player mode the sender does not matter; otherwise a controller that can no longer
    // be found gives -1, which matches no binding.
    if (quarninput::is_single_player_mode()) return quarninput::get_sp_controller_profile_index();
    SDL_GameController* controller = quarninput::find_controller_by_instance_id(which);
    return controller != nullptr ? quarninput::get_controller_profile_index(controller) : -1;
}

// The mouse takes over the menus at the event that shows it, before the event itself reaches
// the documents: the keyboard focus goes, and what the click or the pointer then does (a modal
// opened and focused, an element under the pointer focused) stands.
void enter_mouse_mode(UiState& state, RoutingFrame& frame) {
    if (state.mouse_active) return;
    // Set before looking for a document, so the mode changes even when no shown context captures
    // the mouse. mouse_mode_entered tells end_routing_frame that the focus has been dealt with.
    state.mouse_active = true;
    frame.mouse_mode_entered = true;
    const ShownContext* top = find_topmost_mouse_capturing(state);
    if (top == nullptr || top->document == nullptr) return;
    if (quarndoc::Element* focus = top->document->GetFocusLeafNode()) focus->Blur();
}

// False when a document took the event (stopped it).
bool forward(UiState& state, const SDL_Event& event, bool when) {
    // An event that is not forwarded counts as not taken, so it can still open the settings in
    // route_event.
    if (!when) return true;
    // The library gets a copy, so the event that route_event goes on reading stays as it arrived.
    SDL_Event copy = event;
    return quarndoc::sdl::InputEventHandler(state.context, copy);
}

// The resting pointer's position, withheld from the documents until now, reaches them before the
// button or wheel event made there.
void tell_withheld_pointer(UiState& state, bool capturing_mouse) {
    if (!state.pointer_withheld) return;
    // Cleared even when no context captures the mouse, so the position is offered once and not
    // again at a later press.
    state.pointer_withheld = false;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = state.mouse_x;
    motion.motion.y = state.mouse_y;
    forward(state, motion, capturing_mouse);
}

void route_mouse_motion(UiState& state, RoutingFrame& frame, const SDL_Event& event, bool capturing_input,
                        bool capturing_mouse) {
    // The first motion only records where the pointer rests. It neither reaches the documents nor
    // sets mouse_seen, so it cannot switch the mode.
    if (!state.pointer_known) {
        state.pointer_known = true;
        state.pointer_withheld = true;
        state.mouse_x = event.motion.x;
        state.mouse_y = event.motion.y;
        return;
    }
    state.pointer_withheld = false;
    // Computed in double, so neither the differences nor their squares can overflow an int.
    const double dx = double(event.motion.x) - double(state.mouse_x);
    const double dy = double(event.motion.y) - double(state.mouse_y);
    // Measured from the last position that counted: a move from (0, 0) to (60, 80) is exactly 100
    // and counts. Small moves leave that position alone, so they add up: two moves of 60 the same
    // way reach 120 and count at the second.
    const bool counts = state.mouse_active || std::sqrt(dx * dx + dy * dy) >= kMouseModeDistance;
    if (!counts) {
        forward(state, event, capturing_input);
        return;
    }
    state.mouse_x = event.motion.x;
    state.mouse_y = event.motion.y;
    // While the controller is in use, motion keeps the position current but does not set
    // mouse_seen, so moving the mouse alone does not end controller mode. A mouse button does.
    if (state.controller_input_active) {
        forward(state, event, capturing_input);
        return;
    }
    frame.mouse_seen = true;
    // Navigation seen earlier in the same frame wins, as it does in update_input_mode.
    if (!frame.navigation_seen) enter_mouse_mode(state, frame);
    forward(state, event, capturing_mouse);
}

// True when a document took the button's key.
bool route_controller_button(UiState& state, RoutingFrame& frame, const SDL_Event& event, bool capturing_input) {
    const int button = event.cbutton.button;
    int32_t key = key_for_button(button);
    if (key == 0) key = dpad_key(button);
    // The key is pressed only while a context captures input. The frame flags below are set either
    // way, so any controller button switches to navigation.
    const bool taken = key != 0 && capturing_input && !press_with_hold(state, key);
    frame.controller_seen = true;
    frame.navigation_seen = true;
    return taken;
}

void route_stick(UiState& state, RoutingFrame& frame, const SDL_Event& event, bool capturing_input) {
    const int axis = event.caxis.axis;
    // Maps the full range to -1.0 up to just under 1.0, so a raw value has to exceed 16384 to
    // count as pushed.
    const float value = float(event.caxis.value) * (1.0f / 32768.0f);
    // The array has two entries; the caller lets through only the left stick's axes, which are 0
    // and 1.
    bool& held = state.axis_held[axis];
    if (std::fabs(value) > kAxisPressed) {
        if (!held) {
            // Set even when nothing captures input, so a stick already pushed when a menu appears
            // does not press a key in it until it has been let go.
            held = true;
            if (capturing_input) press_with_hold(state, stick_key(axis, value));
        }
        frame.controller_seen = true;
        frame.navigation_seen = true;
    } else if (std::fabs(value) < kAxisReleased && held) {
        held = false;
        // Either direction of this axis ends its hold: a stick settling just past the centre on
        // the other side must not leave the key repeating.
        if (g_held_key == stick_key(axis, -1.0f) || g_held_key == stick_key(axis, 1.0f)) g_held_key = 0;
    }
}

// Repeats the lookup of the press, rows first and then the D-pad arrow, to find the key this
// button started. The hold ends only if that key is still the held one, so releasing an older
// button leaves a newer hold running.
void release_held_button(int button) {
    const int profile = quarninput::get_player_profile_index(0, int(quarninput::InputDevice::Controller));
    for (const MenuActionKey& row : menu_action_keys) {
        if (button_bound(profile, row.game_input, button)) {
            if (row.sdl_keycode == g_held_key) g_held_key = 0;
            return;
        }
    }
    const int32_t arrow = dpad_key(button);
    if (arrow != 0 && arrow == g_held_key) g_held_key = 0;
}

} // namespace

// Takes no lock, so any thread may ask without waiting for a frame. Relaxed order is enough
// because no other data is read on the strength of this flag.
bool is_mouse_input_active() { return g_mouse_active_mirror.load(std::memory_order_relaxed); }

bool is_controller_input_active() {
    std::lock_guard lock(ui_mutex());
    const UiState* state = get_ui_state();
    return state != nullptr && state->controller_input_active;
}

void switch_to_mouse_input() {
    std::lock_guard lock(ui_mutex());
    UiState* state = get_ui_state();
    if (state == nullptr) return;
    // Acts like a frame in which only the mouse was seen. The mode has to change first, since the
    // next call drops the focus only when mode_changed is set.
    update_input_mode(*state, true, false);
    update_navigation_focus(*state, false);
}

void fill_input_layer_hooks(quarninput::UiHooks& hooks) {
    hooks.queue_event = &queue_event;
    hooks.is_context_capturing_input = &is_context_capturing_input;
    hooks.is_mouse_input_active = &is_mouse_input_active;
    hooks.switch_to_mouse_input = &switch_to_mouse_input;
}

void set_routing_clock(RoutingClock clock) { g_clock = clock != nullptr ? clock : &steady_now; }

void reset_input_routing() {
    g_held_key = 0;
    g_next_repeat = std::chrono::nanoseconds{0};
    g_mouse_active_mirror.store(true);
}

RoutingFrame begin_routing_frame() {
    RoutingFrame frame;
    const FrontendHooks& frontend = get_frontend_hooks();
    const ContextId config =
        frontend.get_config_modal_context != nullptr ? frontend.get_config_modal_context() : kNoContext;
    // Sampled once per frame. An Escape that closes the settings during this frame therefore still
    // finds config_shown true in route_event and does not open them again.
    frame.config_shown = config != kNoContext && is_context_shown(config);
    frame.input_capturing = quarninput::is_capturing_input();
    return frame;
}

void route_event(UiState& state, RoutingFrame& frame, const SDL_Event& event) {
    // Asked anew for each event, because the handlers of the one before may have shown or hidden a
    // context.
    const bool capturing_input = is_context_capturing_input();
    const bool capturing_mouse = is_context_capturing_mouse();

    // Stands outside the input_capturing test below, so a button released during a capture still
    // ends its repeat.
    if (event.type == SDL_CONTROLLERBUTTONUP) release_held_button(event.cbutton.button);
    // A menu shown over the game that answered Escape itself (the prompt) keeps it from opening the
    // settings over it.
    bool taken = false;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERBUTTONDOWN: frame.person_seen = true; break;
    case SDL_CONTROLLERAXISMOTION:
        // Small stick values do not count as a person's input; an earlier yes in the same frame is
        // kept.
        frame.person_seen = frame.person_seen || std::fabs(float(event.caxis.value) / 32768.0f) > kAxisPressed;
        break;
    default: break;
    }

    // While the input layer is capturing input, the documents receive nothing, and neither the
    // mode flags nor the pointer position change.
    if (!frame.input_capturing) {
        switch (event.type) {
        case SDL_KEYDOWN:
            // Escape still goes to the documents but is not navigation, so pressing it in mouse
            // mode does not move focus or switch modes.
            if (event.key.keysym.scancode != SDL_SCANCODE_ESCAPE) {
                frame.keyboard_seen = true;
                frame.navigation_seen = true;
                if (event.key.keysym.scancode == SDL_SCANCODE_F8) {
                    const FrontendHooks& frontend = get_frontend_hooks();
                    if (frontend.get_debug_mode != nullptr && frontend.get_debug_mode()) {
                        quarndoc::Debugger::SetVisible(!quarndoc::Debugger::IsVisible());
                    }
                }
            }
            taken = !forward(state, event, capturing_input);
            break;
        case SDL_MOUSEMOTION: route_mouse_motion(state, frame, event, capturing_input, capturing_mouse); break;
        case SDL_MOUSEBUTTONDOWN:
            frame.mouse_seen = true;
            // A press can come before any further motion, so its own coordinates become the
            // resting position that tell_withheld_pointer then sends.
            if (state.pointer_withheld) {
                state.mouse_x = event.button.x;
                state.mouse_y = event.button.y;
            }
            if (!frame.navigation_seen) enter_mouse_mode(state, frame);
            tell_withheld_pointer(state, capturing_mouse);
            state.mouse_button_down = true;
            forward(state, event, capturing_mouse);
            break;
        case SDL_MOUSEBUTTONUP:
            state.mouse_button_down = false;
            forward(state, event, capturing_mouse);
            break;
        case SDL_MOUSEWHEEL:
            // The wheel sets no mouse_seen, so turning it scrolls without switching modes.
            tell_withheld_pointer(state, capturing_mouse);
            forward(state, event, capturing_mouse);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            taken = route_controller_button(state, frame, event, capturing_input);
            forward(state, event, capturing_input);
            break;
        case SDL_CONTROLLERAXISMOTION:
            // Triggers and the right stick press no menu keys, and their axis numbers would not
            // fit axis_held.
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
                route_stick(state, frame, event, capturing_input);
            }
            forward(state, event, capturing_input);
            break;
        case SDL_USEREVENT:
            // Marks the axis as already pushed, so route_stick presses no key for it until the
            // stick has come back under 0.15.
            if (event.user.code == 0 || event.user.code == 1) state.axis_held[event.user.code] = true;
            forward(state, event, capturing_input);
            break;
        default: forward(state, event, capturing_input); break;
        }
    }

    if (frame.config_shown || taken || !quarninput::seam::is_game_started()) return;
    const FrontendHooks& frontend = get_frontend_hooks();
    bool open = false;
    if (event.type == SDL_KEYDOWN) {
        open = event.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
    } else if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        // Uses the profile of the controller that sent the event, whereas the menu keys above use
        // the first player's.
        open = button_bound(sender_profile(event.cbutton.which), int(quarninput::GameInput::TOGGLE_MENU),
                            event.cbutton.button);
    }
    if (open && frontend.open_config != nullptr) frontend.open_config();
}

void end_routing_frame(UiState& state, const RoutingFrame& frame) {
    // At most one repeat per frame. The due time moves on by the interval and not from now, so
    // late repeats are caught up: due at 500 ms with frames at 620, 636 and 652 ms, each of them
    // presses, and the next is due at 650 ms.
    if (g_held_key != 0 && g_clock() >= g_next_repeat) {
        press_key(state, g_held_key);
        g_next_repeat += kRepeatInterval;
    }
    // A frame without input keeps the earlier answer. When several devices were used in one frame,
    // the controller wins.
    if (frame.keyboard_seen || frame.controller_seen || frame.mouse_seen) {
        state.controller_input_active = frame.controller_seen;
    }
    update_input_mode(state, frame.mouse_seen, frame.navigation_seen);
    // enter_mouse_mode has already set mouse_active, so update_input_mode saw no change and the
    // flag is set here by hand. If navigation followed the click in the same frame, mouse_active
    // is false again and the focus update below runs.
    if (frame.mouse_mode_entered && state.mouse_active) {
        // Entered at its event, where the focus went: the frame's own clicks keep what they did.
        state.mode_changed = true;
        return;
    }
    update_navigation_focus(state, frame.navigation_seen);
}

void update_input_mode(UiState& state, bool mouse_seen, bool navigation_seen) {
    state.mode_changed = false;
    // Navigation beats the mouse when one frame saw both.
    if (navigation_seen) {
        if (state.mouse_active) {
            state.mouse_active = false;
            state.mode_changed = true;
        }
        state.input_mode_known = true;
    } else if (mouse_seen) {
        if (!state.mouse_active) {
            state.mouse_active = true;
            state.mode_changed = true;
        }
        state.input_mode_known = true;
    }
    // Until the first real input the mirror keeps its initial true, although UiState starts with
    // mouse_active false.
    if (state.input_mode_known) g_mouse_active_mirror.store(state.mouse_active, std::memory_order_relaxed);

    const ShownContext* top = find_topmost_mouse_capturing(state);
    if (top == nullptr) return;
    quarndoc::Element* window = top->document->GetElementById("window");
    if (window == nullptr) return;
    // The attribute is touched only when it disagrees with the mode, so an unchanged mode leaves
    // the document alone.
    if (state.mouse_active && !window->HasAttribute("mouse-active")) {
        window->SetAttribute("mouse-active", true);
    } else if (!state.mouse_active && window->HasAttribute("mouse-active")) {
        window->RemoveAttribute("mouse-active");
    }
}

void update_navigation_focus(UiState& state, bool navigation_seen) {
    const ShownContext* top = find_topmost_mouse_capturing(state);
    if (top == nullptr || top->document == nullptr) return;
    if (navigation_seen) {
        // A copy, because top is const and opening a context is not a const operation.
        ContextId id = top->id;
        const bool opened = id.open_if_not_already();
        Element* focused = id.get_focused_element();
        // A focus that is still usable stays where it is. Otherwise the remembered hovered element
        // is preferred, so navigation starts where the pointer was, and then the document's first
        // focus target.
        if (focused == nullptr || focused->get_focusability() != 1) {
            auto* root = static_cast<Document*>(id.get_root_element());
            Element* hovered = root->get_remembered_hover();
            if (hovered != nullptr && hovered->get_focusability() == 1) {
                hovered->focus();
            } else if (quarndoc::Element* target = find_first_focus_target(top->document)) {
                target->Focus();
            }
        }
        // Closed only if it was opened here; a context the thread had open before stays open.
        if (opened) id.close();
        return;
    }
    if (state.controller_input_active) return;
    // Only at the change of mode: a focus that a later click sets in mouse mode is left alone.
    if (state.mouse_active && state.mode_changed) {
        if (quarndoc::Element* focus = top->document->GetFocusLeafNode()) focus->Blur();
    }
}

} // namespace quarnui
