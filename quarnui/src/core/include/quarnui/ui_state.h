// The UI's process-wide state and its life on the renderer's thread: the UI mutex, the one
// document-library context documents are made in, the render hooks that build, draw and tear the
// UI down, the list of shown contexts, the queues that carry window events and image requests from
// other threads to the draw hook, the error message box, the menu-action key table, and the
// hand-off of element callbacks to the mod callback queue.
//
// Locks, in nesting order: the UI mutex, then the prompt's mutex, then a context's own lock. The
// draw hook holds the UI mutex for the rest of a frame once it starts routing events; any other
// thread that changes documents holds it too (opening a context takes it), so the document library
// only ever runs on one thread at a time.
#pragma once

#include "quarnui/ui_context.h"

#include <quarndoc/context.h>
#include <quarndoc/event.h>
#include <quarndoc/keys.h>
#include <quarndoc/sdl.h>

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace ostrel

namespace quarnui {

struct Event;
struct ResourceId;
struct UICallback;

// Recursive. Taken before any context's own lock: the document library is single-threaded, so
// every thread that changes documents holds it (opening a context takes it).
std::recursive_mutex& ui_mutex();

// The document-library context that create_document makes documents in ("main"). The init hook
// sets it; tests without the hooks set their own.
void set_library_context(quarndoc::Context* context);
quarndoc::Context* get_library_context();
// A new empty "body" document of the library context, under the UI mutex; null without one.
quarndoc::ElementDocument* create_document();

// ---- What the hooks drive and call, behind seams ----

// The UI's drawing on the renderer's device: the library's render interface, fed frame by frame.
// Everything but construction runs on the renderer thread under the UI mutex.
class UiRenderer {
public:
    virtual ~UiRenderer() = default;
    // What the library draws through.
    virtual quarndoc::RenderInterface* get_rml_interface() = 0;
    // With a device: (re)creates the device objects on it; with null: releases them.
    virtual void set_device(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) = 0;
    virtual void start(ostrel::RenderCommandList* command_list, uint32_t width, uint32_t height) = 0;
    virtual void end(ostrel::RenderCommandList* command_list, ostrel::RenderFramebuffer* framebuffer) = 0;
    // Named images the library may then load by source name.
    virtual void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) = 0;
    virtual void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, int width,
                                               int height) = 0;
};
// Builds the renderer for the init hook's device: by default the render interface on the
// renderer's device (make_lumo_ui_renderer). With a null factory the UI runs and lays out but
// draws nothing.
using UiRendererFactory = std::unique_ptr<UiRenderer> (*)(ostrel::RenderInterface*, ostrel::RenderDevice*);
void set_ui_renderer_factory(UiRendererFactory factory);

// What the hooks and the routing call of the frontend menus and the prompt. A null entry is
// skipped; a null getter answers no context, or false.
struct FrontendHooks {
    void (*init_launcher_menu)() = nullptr;
    ContextId (*get_launcher_context)() = nullptr;
    void (*update_launcher_menu)() = nullptr;
    void (*init_prompt_context)() = nullptr;
    void (*init_assign_players_modal)() = nullptr;
    void (*init_config_modal)() = nullptr;
    // May throw before the config modal exists.
    ContextId (*get_config_modal_context)() = nullptr;
    void (*open_config)() = nullptr;
    bool (*get_background_input_mode)() = nullptr;
    bool (*get_debug_mode)() = nullptr;
};
void set_frontend_hooks(const FrontendHooks& hooks);
const FrontendHooks& get_frontend_hooks();

// ---- The state the init hook builds ----

class UiEventListener final : public quarndoc::EventListener {
public:
    using Callback = void (*)(const std::string& argument, quarndoc::Event& event);
    UiEventListener(Callback callback, std::string argument) : callback_(callback), argument_(std::move(argument)) {}
    void ProcessEvent(quarndoc::Event& event) override { callback_(argument_, event); }

private:
    Callback callback_;
    std::string argument_;
};

// Turns "name:argument" event attributes of markup into listeners of named callbacks. Nothing
// registers a callback, so every attribute gets none and the library attaches nothing.
class UiEventListenerInstancer final : public quarndoc::EventListenerInstancer {
public:
    quarndoc::EventListener* InstanceEventListener(const quarndoc::String& value, quarndoc::Element* element) override;
    void register_callback(const std::string& name, UiEventListener::Callback callback);

private:
    struct Fnv1a {
        size_t operator()(const std::string& text) const noexcept;
    };
    std::unordered_map<std::string, UiEventListener::Callback, Fnv1a> callbacks_;
    std::unordered_map<std::string, UiEventListener, Fnv1a> listeners_;
};

struct ShownContext {
    ContextId id;
    quarndoc::ElementDocument* document = nullptr;
};

struct UiState {
    // The mouse-active flag flipped during this frame's input-mode update.
    bool mode_changed = false;
    // Bottom first; one context may be listed twice.
    std::vector<ShownContext> shown;
    // False until the first frame with mouse or navigation input.
    bool input_mode_known = false;
    bool mouse_active = false;
    // A mouse button is down (a click or a drag in progress).
    bool mouse_button_down = false;
    bool controller_input_active = false;
    // Left stick X and Y past the navigation threshold.
    bool axis_held[2] = {false, false};
    int32_t mouse_x = 0;
    int32_t mouse_y = 0;
    // The pointer's first position is known: where it rested as the window opened under it, which
    // no hand moved there (it highlights nothing). Until the pointer moves on, the documents have
    // not been told of it; a press or a turn of the wheel there tells them first.
    bool pointer_known = false;
    bool pointer_withheld = false;
    std::unique_ptr<quarndoc::sdl::SystemInterface_SDL> system_interface;
    std::unique_ptr<UiRenderer> render_interface;
    quarndoc::Context* context = nullptr;
    UiEventListenerInstancer instancer;
};

// The installed state, or null before the init hook and after the deinit hook. Only with the UI
// mutex held.
UiState* get_ui_state();
// The last shown context whose captures-mouse flag is set: the one whose document takes focus
// and the mouse-mode marking. Null when none does. With the UI mutex held.
const ShownContext* find_topmost_mouse_capturing(const UiState& state);

// ---- The render hooks (renderer thread) ----

// Registers the four hooks with the renderer application.
void set_render_hooks();
// Builds the state and the menus. Throws std::runtime_error "No primary font was registered with
// quarnui::register_primary_font" before touching anything when no primary font is registered.
void init_hook(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device);
// One presented frame: routes the queued events, applies the image requests, updates and draws
// the shown contexts.
void draw_hook(ostrel::RenderCommandList* command_list, ostrel::RenderFramebuffer* framebuffer);
void deinit_hook();
// The renderer's device was dropped (both null) or replaced; the documents survive.
void set_render_device_hook(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device);

// ---- Redraws ----

// Before a game runs, the renderer presents only on request: the UI asks for a frame when input
// arrives, when what is shown changes, and for the time at which an animation's next step is due
// (`request_animation_frame`). The requester is given that time on the widget clock (0: at once).
// Any thread. Without a requester (tests, or a renderer that draws every frame) nothing is asked.
using RedrawRequester = void (*)(uint64_t due_ns);
void set_redraw_requester(RedrawRequester requester);
void request_redraw();
void request_redraw_at(uint64_t due_ns);
// An element asked for its next Update: from outside the draw hook's frame (another thread, a
// handler run before any frame) that asks for a frame; inside it, the frame decides (an update
// no animation asked a frame for waits for the next frame that comes).
void request_redraw_for_update();

// ---- Events and images from any thread ----

// Copies the event into the lock-free queue the next frame drains; dropped when the queue cannot
// take it. Accepted before the init hook too.
void queue_event(const SDL_Event& event);
// Requests the draw hook hands to the renderer. While no state exists they are dropped. Pixel
// requests need width × height × 4 bytes with both sides at most 16384; others are dropped at the
// next frame with one log line.
void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes);
void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, int width, int height);
// Releases the library's texture of that source at the next frame, on the renderer thread (the
// library is not safe to call from here). True when the release was queued, false while no state
// exists.
bool release_image(const std::string& name);
inline constexpr int kMaxImageSide = 16384;

// ---- The shown contexts (any thread) ----

// Both close the caller's open context before they take the UI mutex and reopen it afterwards.
void show_context(ContextId id);
void hide_context(ContextId id);
void hide_all_contexts();
bool is_context_shown(ContextId id);
bool is_context_capturing_input();
bool is_context_capturing_mouse();

// ---- Messages, menu actions, callbacks ----

// The error box titled with the program name, then "[ERROR] %s\n" on standard output. A sink
// set here replaces both (tests record the text; it must not block).
using MessageSink = std::function<void(const std::string&)>;
void set_message_sink(MessageSink sink);
void message_box(const std::string& text);
// True on the renderer's present thread while the UI's draw hook runs there: a sink must not wait
// for a person then, or every frame waits with it.
bool in_draw_hook();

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

// Element callbacks for mods go to the sink set here, and are dropped without one (the program
// sets none yet: see quarnui/ui_api.h).
using UICallbackSink = std::function<void(ResourceId, const Event&, const UICallback&)>;
void set_ui_callback_sink(UICallbackSink sink);
void queue_ui_callback(ResourceId element, const Event& event, const UICallback& callback);

} // namespace quarnui
