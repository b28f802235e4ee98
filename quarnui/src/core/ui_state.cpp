// The UI state and its render hooks, the shown contexts, the event and image queues, the message
// box, the menu-action keys and the callback hand-off.
#include "quarnui/ui_state.h"

#include "quarnui/notice.h"

#include "quarnui/animation_clock.h"
#include "quarnui/color.h"
#include "quarnui/document.h"
#include "quarnui/element.h"
#include "quarnui/input_routing.h"
#include "quarnui/program_config.h"
#include "quarnui/render_interface.h"
#include "quarnui/theme.h"

#include "lumo/render_hooks.h"
#include "platform/message_box.h"
#include "quarninput/seams.h"

#include <quarndoc/core.h>
#include <quarndoc/debugger.h>
#include <quarndoc/factory.h>
#include <quarndoc/font.h>

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace quarnui {

namespace {

// An image request, or the release of a source's texture: one ordered queue, so a release never
// overtakes the request it follows.
struct ImageRequest {
    enum class Kind { File, Pixels, Release } kind = Kind::File;
    int32_t width = 0;
    int32_t height = 0;
    std::string name;
    std::vector<char> bytes;
};

quarndoc::Context* g_library_context = nullptr;
MessageSink g_message_sink;
UICallbackSink g_callback_sink;
UiRendererFactory g_renderer_factory = &make_lumo_ui_renderer;
FrontendHooks g_frontend;
std::atomic<RedrawRequester> g_redraw_requester{nullptr};

// Guarded by the UI mutex.
std::unique_ptr<UiState> g_state;
// Mirrors whether g_state is set, for the queues' producers, which take no lock.
std::atomic<bool> g_state_live{false};

moodycamel::ConcurrentQueue<SDL_Event>& event_queue() {
    static moodycamel::ConcurrentQueue<SDL_Event> queue(1024);
    return queue;
}

moodycamel::ConcurrentQueue<ImageRequest>& image_queue() {
    static moodycamel::ConcurrentQueue<ImageRequest> queue(1024);
    return queue;
}

// Set while the draw hook runs its frame on this thread: the updates asked for then are the
// frame's own to follow up.
thread_local bool t_drawing = false;
// Set while the draw hook runs on this thread, from its first step to its last.
thread_local bool t_in_draw_hook = false;

// Renderer thread only.
struct FrameMemory {
    bool hint_applied = false;
    bool background_input = false;
    int32_t drawn_width = 0;
    int32_t drawn_height = 0;
} g_frame;

// ---- Shown list helpers (UI mutex held) ----

bool listed(const UiState& state, ContextId id) {
    return std::any_of(state.shown.begin(), state.shown.end(), [&](const ShownContext& s) { return s.id == id; });
}

// Closes the caller's open context for the body and reopens it after, so nobody waits for the UI
// mutex while holding a context.
template <typename Body>
void with_caller_context_closed(Body&& body) {
    ContextId reopen = try_close_current_context();
    body();
    if (reopen != kNoContext) reopen.open();
}

// A context hidden because something else takes the screen over keeps its focused element to
// give the focus back to when shown again; with no context open on the thread.
void keep_focus_to_return(ContextId id) {
    id.open();
    static_cast<Document*>(id.get_root_element())->keep_focus_to_return();
    id.close();
}

// ---- Images (renderer thread, UI mutex held) ----

void apply_image_request(UiState& state, ImageRequest& request) {
    if (request.kind == ImageRequest::Kind::Release) {
        quarndoc::ReleaseTexture(request.name);
        return;
    }
    if (request.kind == ImageRequest::Kind::Pixels) {
        const bool sides_ok = request.width >= 0 && request.height >= 0 && request.width <= kMaxImageSide &&
                              request.height <= kMaxImageSide;
        const uint64_t needed =
            uint64_t(uint32_t(std::max(request.width, 0))) * uint64_t(uint32_t(std::max(request.height, 0))) * 4u;
        if (!sides_ok || uint64_t(request.bytes.size()) != needed) {
            quarndoc::Log(quarndoc::LogType::Warning, "The image '" + request.name + "' of " +
                                                          std::to_string(request.width) + " x " +
                                                          std::to_string(request.height) + " with " +
                                                          std::to_string(request.bytes.size()) + " bytes was refused");
            return;
        }
    }
    if (!state.render_interface) return;
    if (request.kind == ImageRequest::Kind::File) {
        state.render_interface->queue_image_from_bytes_file(request.name, request.bytes);
    } else {
        state.render_interface->queue_image_from_bytes_rgba32(request.name, request.bytes, request.width,
                                                              request.height);
    }
}

void drain_image_queue(UiState* state) {
    ImageRequest request;
    while (image_queue().try_dequeue(request)) {
        if (state != nullptr) apply_image_request(*state, request);
    }
}

void queue_image_request(ImageRequest request) {
    if (!g_state_live.load(std::memory_order_acquire)) return;
    image_queue().enqueue(std::move(request));
    request_redraw();
}

// ---- Hooks ----

void destroy_state(std::unique_ptr<UiState> state) {
    if (!state) return;
    quarndoc::Debugger::Shutdown();
    quarndoc::Shutdown();
    quarndoc::SetRenderInterface(nullptr);
    quarndoc::SetSystemInterface(nullptr);
    state.reset();
}

// Before the game starts the launcher is shown whenever no shown context takes input: closing the
// last menu over it shows it again, and so does a line over the window (the notice takes no input),
// which would otherwise leave the window without anything to draw or to take the keys. Under the
// UI mutex or not (it is recursive).
void show_launcher_when_nothing_takes_input() {
    bool nothing_takes_input = false;
    {
        std::lock_guard lock(ui_mutex());
        if (g_state == nullptr) return;
        nothing_takes_input = std::none_of(g_state->shown.begin(), g_state->shown.end(),
                                           [](const ShownContext& s) { return s.id.captures_input(); });
    }
    if (!nothing_takes_input || quarninput::seam::is_game_started() || g_frontend.get_launcher_context == nullptr)
        return;
    const ContextId launcher = g_frontend.get_launcher_context();
    if (launcher != kNoContext && !is_context_shown(launcher)) show_context(launcher);
}

void draw_frame(ostrel::RenderCommandList* command_list, ostrel::RenderFramebuffer* framebuffer) {
    UiState* state = g_state.get();
    const ContextId launcher =
        g_frontend.get_launcher_context != nullptr ? g_frontend.get_launcher_context() : kNoContext;
    drain_image_queue(state);

    RoutingFrame frame = begin_routing_frame();
    SDL_Event event;
    while (event_queue().try_dequeue(event)) route_event(*state, frame, event);
    end_routing_frame(*state, frame);
    if (frame.person_seen) note_ui_activity();
    // An input of this frame that closed the last menu (Escape out of the settings) has the
    // launcher drawn in this very frame, not a frame of nothing before it.
    show_launcher_when_nothing_takes_input();

    if (state->shown.empty()) return;
    if (launcher != kNoContext && listed(*state, launcher) && g_frontend.update_launcher_menu != nullptr) {
        g_frontend.update_launcher_menu();
    }
    const std::vector<ShownContext> shown = state->shown;
    bool more = false;
    for (const ShownContext& entry : shown) {
        ContextId id = entry.id;
        id.open();
        more = id.process_updates() || more;
        id.close();
    }
    // The next frame comes when an animation's next step is due, and only while the animations
    // run: a frame whose picture would not change is not drawn. Other updates (an element
    // watching for changes) wait for the next frame that comes; input brings one. A rebinding scan
    // or a player assignment waits for input that never reaches the UI's queue, so its frames go
    // on.
    uint64_t animation_due = 0;
    const bool animation = take_animation_frame_request(animation_due);
    if (more && frame.input_capturing) {
        request_redraw();
    } else if (more && animation && animations_awake()) {
        request_redraw_at(animation_due);
    }

    const uint32_t width = framebuffer != nullptr ? framebuffer->getWidth() : 0;
    const uint32_t height = framebuffer != nullptr ? framebuffer->getHeight() : 0;
    // A zero-sized target (a minimised window) has nothing to draw, and no pixel ratio.
    if (width == 0 || height == 0) return;
    // The menus are laid out on a 1080-dp-high page at least 1440 dp wide (4:3): a window narrower
    // than 4:3 scales them by its width instead, so that a tab bar, a table of bindings or a row of
    // buttons made for 4:3 fits whole however tall the window is.
    state->context->SetDensityIndependentPixelRatio(std::min(float(height) / 1080.0f, float(width) / 1440.0f));
    if (state->render_interface) state->render_interface->start(command_list, width, height);
    if (int32_t(width) != g_frame.drawn_width || int32_t(height) != g_frame.drawn_height) {
        state->context->SetDimensions({int32_t(width), int32_t(height)});
        g_frame.drawn_width = int32_t(width);
        g_frame.drawn_height = int32_t(height);
    }
    state->context->Update();
    state->context->Render();
    // A smooth scroll eases at the frame rate.
    if (state->context->WantsNextFrame()) request_redraw();
    if (state->render_interface) state->render_interface->end(command_list, framebuffer);
}

} // namespace

// ---- Mutex, library context, documents ----

std::recursive_mutex& ui_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void set_library_context(quarndoc::Context* context) {
    std::lock_guard lock(ui_mutex());
    g_library_context = context;
}

quarndoc::Context* get_library_context() {
    std::lock_guard lock(ui_mutex());
    return g_library_context;
}

quarndoc::ElementDocument* create_document() {
    std::lock_guard lock(ui_mutex());
    if (g_library_context == nullptr) return nullptr;
    return g_library_context->CreateDocument("body");
}

void set_ui_renderer_factory(UiRendererFactory factory) { g_renderer_factory = factory; }

void set_frontend_hooks(const FrontendHooks& hooks) { g_frontend = hooks; }
const FrontendHooks& get_frontend_hooks() { return g_frontend; }

UiState* get_ui_state() { return g_state.get(); }

const ShownContext* find_topmost_mouse_capturing(const UiState& state) {
    for (auto it = state.shown.rbegin(); it != state.shown.rend(); ++it) {
        if (it->id.captures_mouse()) return &*it;
    }
    return nullptr;
}

// ---- Event listener instancer ----

size_t UiEventListenerInstancer::Fnv1a::operator()(const std::string& text) const noexcept {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return size_t(hash);
}

quarndoc::EventListener* UiEventListenerInstancer::InstanceEventListener(const quarndoc::String& value,
                                                                         quarndoc::Element*) {
    if (auto it = listeners_.find(value); it != listeners_.end()) return &it->second;
    const size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string argument = colon == std::string::npos ? std::string() : value.substr(colon + 1);
    auto callback = callbacks_.find(name);
    if (callback == callbacks_.end()) return nullptr;
    auto [it, inserted] = listeners_.try_emplace(value, callback->second, argument);
    return &it->second;
}

void UiEventListenerInstancer::register_callback(const std::string& name, UiEventListener::Callback callback) {
    callbacks_[name] = callback;
}

// ---- Hooks ----

void set_render_hooks() {
    Lumo::setRenderHooks(&init_hook, &draw_hook, &deinit_hook);
    Lumo::setDeviceChangeHook(&set_render_device_hook);
}

void init_hook(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) {
    // Checked before the library is touched, so a failed start leaves nothing half built behind.
    if (get_primary_font_file().empty()) {
        throw std::runtime_error("No primary font was registered with quarnui::register_primary_font");
    }
    // A second start without a shutdown first tears the old UI down (the library has one "main").
    if (get_ui_state() != nullptr) deinit_hook();

    auto state = std::make_unique<UiState>();
    state->system_interface = std::make_unique<quarndoc::sdl::SystemInterface_SDL>();
    state->system_interface->SetWindow(get_game_window());
    if (g_renderer_factory != nullptr) state->render_interface = g_renderer_factory(render_interface, device);
    quarndoc::SetSystemInterface(state->system_interface.get());
    quarndoc::SetRenderInterface(state->render_interface ? state->render_interface->get_rml_interface() : nullptr);
    quarndoc::Factory::RegisterEventListenerInstancer(&state->instancer);
    quarndoc::Initialise();
    register_color_element();
    install_color_property_parser();
    int32_t width = 0, height = 0;
    get_window_size(width, height);
    state->context = quarndoc::CreateContext("main", {width, height});
    state->context->SetMinimumFontSize(theme::min_text_size);
    quarndoc::Debugger::Initialise(state->context);
    quarndoc::LoadFontFace(get_asset_path("NotoEmoji-Regular.ttf").string(), true);
    quarndoc::LoadFontFace(get_asset_path("promptfont/promptfont.ttf").string(), false);
    quarndoc::LoadFontFace(get_asset_path(get_primary_font_file()).string(), false);
    for (const std::string& file : get_extra_font_files()) {
        quarndoc::LoadFontFace(get_asset_path(file).string(), false);
    }
    {
        std::lock_guard lock(ui_mutex());
        g_library_context = state->context;
        g_state = std::move(state);
        g_state_live.store(true, std::memory_order_release);
        g_frame.drawn_width = 0;
        g_frame.drawn_height = 0;
        reset_input_routing();
    }
    note_ui_activity();
    load_base_style_sheet(get_asset_path("quarn.rcss"));
    for (void (*step)() : {g_frontend.init_launcher_menu, g_frontend.init_prompt_context,
                           g_frontend.init_assign_players_modal, g_frontend.init_config_modal}) {
        if (step != nullptr) step();
    }
}

void draw_hook(ostrel::RenderCommandList* command_list, ostrel::RenderFramebuffer* framebuffer) {
    struct InDrawHook {
        InDrawHook() { t_in_draw_hook = true; }
        ~InDrawHook() { t_in_draw_hook = false; }
    } in_draw_hook;
    const bool background = g_frontend.get_background_input_mode != nullptr && g_frontend.get_background_input_mode();
    if (!g_frame.hint_applied || background != g_frame.background_input) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, background ? "1" : "0");
        g_frame.hint_applied = true;
        g_frame.background_input = background;
    }
    {
        std::lock_guard lock(ui_mutex());
        if (g_state == nullptr) return;
    }
    show_launcher_when_nothing_takes_input();
    apply_notice();
    std::lock_guard lock(ui_mutex());
    if (g_state == nullptr) return;
    t_drawing = true;
    draw_frame(command_list, framebuffer);
    t_drawing = false;
}

void deinit_hook() {
    destroy_all_contexts();
    forget_notice_context();
    std::lock_guard lock(ui_mutex());
    g_state_live.store(false, std::memory_order_release);
    drain_image_queue(nullptr);
    if (g_library_context == (g_state ? g_state->context : nullptr)) g_library_context = nullptr;
    destroy_state(std::move(g_state));
}

void set_render_device_hook(ostrel::RenderInterface* render_interface, ostrel::RenderDevice* device) {
    std::lock_guard lock(ui_mutex());
    if (g_state != nullptr && g_state->render_interface)
        g_state->render_interface->set_device(render_interface, device);
}

// ---- Queues ----

void set_redraw_requester(RedrawRequester requester) { g_redraw_requester.store(requester); }

void request_redraw() { request_redraw_at(0); }

void request_redraw_at(uint64_t due_ns) {
    if (const RedrawRequester requester = g_redraw_requester.load()) requester(due_ns);
}

void request_redraw_for_update() {
    if (!t_drawing) request_redraw();
}

void queue_event(const SDL_Event& event) {
    // Dropped when no producer or memory can be had.
    event_queue().enqueue(event);
    request_redraw();
}

void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) {
    queue_image_request({ImageRequest::Kind::File, 0, 0, name, bytes});
}

void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, int width, int height) {
    queue_image_request({ImageRequest::Kind::Pixels, width, height, name, bytes});
}

bool release_image(const std::string& name) {
    if (!g_state_live.load(std::memory_order_acquire)) return false;
    return image_queue().enqueue({ImageRequest::Kind::Release, 0, 0, name, {}});
}

// ---- Shown contexts ----

void show_context(ContextId id) {
    bool twice = false;
    with_caller_context_closed([&] {
        quarndoc::ElementDocument* document = id.get_document();
        std::lock_guard lock(ui_mutex());
        UiState* state = g_state.get();
        if (state == nullptr) return;
        twice = listed(*state, id);
        state->shown.push_back({id, document});
        document->PullToFront();
        // A line over the window (a context that takes no input) stays over a menu shown after it.
        if (id.captures_input()) {
            for (const ShownContext& s : state->shown)
                if (!s.id.captures_input()) s.document->PullToFront();
        }
        // A context that takes no input (a notice over the window) leaves the focus where it is.
        if (!id.captures_input()) {
            document->Show(quarndoc::ModalFlag::None, quarndoc::FocusFlag::None);
            return;
        }
        document->Show(quarndoc::ModalFlag::None, quarndoc::FocusFlag::Auto);
        // Whatever showed it (a key, a click), the keyboard goes on from the element that held
        // the focus when something else took the screen over (the option that opened a modal),
        // else from the autofocus element.
        Element* returned = static_cast<Document*>(id.get_root_element())->take_focus_to_return();
        if (returned != nullptr && returned->get_focusability() == 1) {
            returned->focus();
        } else if (Element* autofocus = id.get_autofocus_element()) {
            autofocus->focus();
        }
    });
    note_ui_activity();
    request_redraw();
    // The box waits for the user: not while frames wait for the UI mutex.
    if (twice) message_box("Attemped to show the same context twice");
}

void hide_context(ContextId id) {
    bool missing = false;
    with_caller_context_closed([&] {
        quarndoc::ElementDocument* document = id.get_document();
        std::lock_guard lock(ui_mutex());
        UiState* state = g_state.get();
        if (state == nullptr) return;
        const ShownContext* top = find_topmost_mouse_capturing(*state);
        const ContextId topmost = top != nullptr ? top->id : kNoContext;
        missing = std::erase_if(state->shown, [&](const ShownContext& s) { return s.id == id; }) == 0;
        document->Hide();
        if (topmost != id) return;
        const ShownContext* next = find_topmost_mouse_capturing(*state);
        if (next == nullptr) return;
        Element* remembered = next->id.get_remembered_focus();
        if (remembered != nullptr && remembered->get_focusability() == 1) {
            remembered->focus();
        } else if (Element* autofocus = next->id.get_autofocus_element()) {
            autofocus->focus();
        }
    });
    note_ui_activity();
    request_redraw();
    if (missing) message_box("Attemped to hide a context that isn't shown");
}

void hide_all_contexts() {
    with_caller_context_closed([&] {
        std::lock_guard lock(ui_mutex());
        UiState* state = g_state.get();
        if (state == nullptr) return;
        for (const ShownContext& entry : state->shown) {
            keep_focus_to_return(entry.id);
            entry.document->Hide();
        }
        state->shown.clear();
    });
    note_ui_activity();
    request_redraw();
}

bool is_context_shown(ContextId id) {
    std::lock_guard lock(ui_mutex());
    return g_state != nullptr && listed(*g_state, id);
}

bool is_context_capturing_input() {
    std::lock_guard lock(ui_mutex());
    return g_state != nullptr && std::any_of(g_state->shown.begin(), g_state->shown.end(),
                                             [](const ShownContext& s) { return s.id.captures_input(); });
}

bool is_context_capturing_mouse() {
    std::lock_guard lock(ui_mutex());
    return g_state != nullptr && find_topmost_mouse_capturing(*g_state) != nullptr;
}

// ---- Messages ----

void set_message_sink(MessageSink sink) { g_message_sink = std::move(sink); }

bool in_draw_hook() { return t_in_draw_hook; }

void message_box(const std::string& text) {
    if (g_message_sink) {
        g_message_sink(text);
        return;
    }
    std::string title;
    try {
        title = programconfig::get_program_name();
    } catch (const std::runtime_error&) {
        // A stop before start-up named the program still shows its text.
    }
    platform::show_error_message_box(title, text, get_game_window());
    std::printf("[ERROR] %s\n", text.c_str());
    std::fflush(stdout);
}

// ---- Menu actions ----

const MenuActionKey menu_action_keys[6] = {
    {quarndoc::KI_RETURN, MenuAction::Accept, 19, 13, quarndoc::KI_RETURN},
    {quarndoc::KI_F, MenuAction::Apply, 21, 102, quarndoc::KI_F},
    {quarndoc::KI_F15, MenuAction::Back, 20, 0x4000006A, quarndoc::KI_F15},
    {quarndoc::KI_ESCAPE, MenuAction::Toggle, 18, 27, quarndoc::KI_ESCAPE},
    {quarndoc::KI_F16, MenuAction::TabLeft, 22, 0x4000006B, quarndoc::KI_F16},
    {quarndoc::KI_F17, MenuAction::TabRight, 23, 0x4000006C, quarndoc::KI_F17},
};

MenuAction get_menu_action(int key_identifier) {
    for (const MenuActionKey& row : menu_action_keys) {
        if (row.key_identifier == key_identifier) return row.action;
    }
    return MenuAction::None;
}

int32_t get_menu_action_input(MenuAction action) {
    for (const MenuActionKey& row : menu_action_keys) {
        if (row.action == action) return row.game_input;
    }
    return 24;
}

bool is_virtual_menu_key(int scancode) { return scancode >= 106 && scancode <= 108; }

// ---- Callbacks ----

void set_ui_callback_sink(UICallbackSink sink) { g_callback_sink = std::move(sink); }

void queue_ui_callback(ResourceId element, const Event& event, const UICallback& callback) {
    if (g_callback_sink) g_callback_sink(element, event, callback);
}

} // namespace quarnui
