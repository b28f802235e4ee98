// The UI mutex, the library context, the message box, the menu-action keys and the callback
// hand-off.
#include "quarnui/ui_state.h"

#include "quarnui/element.h"
#include "quarnui/program_config.h"

#include "platform/message_box.h"

#include <cstdio>

namespace quarnui {

namespace {
quarndoc::Context* g_library_context = nullptr;
std::function<void()> g_hide_all_hook;
MessageSink g_message_sink;
UICallbackSink g_callback_sink;
} // namespace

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

void set_hide_all_contexts_hook(std::function<void()> hook) {
    std::lock_guard lock(ui_mutex());
    g_hide_all_hook = std::move(hook);
}

void hide_all_contexts() {
    std::lock_guard lock(ui_mutex());
    if (g_hide_all_hook) g_hide_all_hook();
}

void set_message_sink(MessageSink sink) { g_message_sink = std::move(sink); }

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
    platform::show_error_message_box(title, text);
    std::printf("[ERROR] %s\n", text.c_str());
    std::fflush(stdout);
}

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

void set_ui_callback_sink(UICallbackSink sink) { g_callback_sink = std::move(sink); }

void queue_ui_callback(ResourceId element, const Event& event, const UICallback& callback) {
    if (g_callback_sink) g_callback_sink(element, event, callback);
}

} // namespace quarnui
