// The UI's process-wide pieces that the contexts and elements rely on: the UI mutex, the one
// document-library context documents are made in, the error message box, the menu-action key
// table, and the hand-off of element callbacks to the mod callback queue.
#pragma once

#include <quarndoc/context.h>
#include <quarndoc/keys.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace quarnui {

struct Event;
struct ResourceId;
struct UICallback;

// Recursive. Taken before any context's own lock: the document library is single-threaded, so
// every thread that changes documents holds it (opening a context takes it).
std::recursive_mutex& ui_mutex();

// The document-library context that create_document makes documents in ("main"). The UI's init
// hook sets it; tests set their own.
void set_library_context(quarndoc::Context* context);
quarndoc::Context* get_library_context();
// A new empty "body" document of the library context, under the UI mutex; null without one.
quarndoc::ElementDocument* create_document();

// Hides every shown context. The shown list lives with the render hooks; until they are installed
// this calls the hook given here, if any.
void set_hide_all_contexts_hook(std::function<void()> hook);
void hide_all_contexts();

// The error box titled with the program name, then "[ERROR] %s\n" on standard output. A sink
// set here replaces both (tests record the text; it must not block).
using MessageSink = std::function<void(const std::string&)>;
void set_message_sink(MessageSink sink);
void message_box(const std::string& text);

enum class MenuAction : int32_t { None = 0, Accept = 1, Apply = 2, Back = 3, Toggle = 4, TabLeft = 5, TabRight = 6 };

struct MenuActionKey {
    quarndoc::KeyIdentifier key;
    MenuAction action;
    int32_t game_input;
    int32_t sdl_keycode;
    int32_t key_identifier;
};
extern const MenuActionKey menu_action_keys[6];

MenuAction get_menu_action(int key_identifier);
// The game input of the action's row; 24 (no input) when no row has it.
int32_t get_menu_action_input(MenuAction action);
// F15, F16 and F17 (scancodes 106-108) carry the controller's Back, TabLeft and TabRight.
bool is_virtual_menu_key(int scancode);

// Element callbacks for mods go to the mod callback queue; until it exists they go to the sink
// set here (dropped without one).
using UICallbackSink = std::function<void(ResourceId, const Event&, const UICallback&)>;
void set_ui_callback_sink(UICallbackSink sink);
void queue_ui_callback(ResourceId element, const Event& event, const UICallback& callback);

} // namespace quarnui
