/*
 * Wires the game, the UI, the input layer and the renderer together, mostly by filling tables of
 * function pointers that those libraries call later. Two paths leave here: prepare_game registers
 * game code, hooks, UI and settings pages in one pass, and program_configuration builds the table
 * the runtime is started with. In main, prepare_game runs first, so the pages exist by the time
 * the runtime's callbacks can read them. The launcher callbacks registered on the way show the
 * image notice and advance a requested boot.
 */
#include "program.h"

#include "audio.h"
#include "callbacks.h"
#include "error_messages.h"
#include "game.h"
#include "hooks/attach.h"
#include "hooks/hook_support.h"
#include "hooks/mouse_camera.h"
#include "input_hooks.h"
#include "patches.h"
#include "program_identity.h"
#include "texture_packs.h"

#include "kalvane/vi.h"
#include "lumo/lumo_context.h"
#include "quarn/game_registry.h"
#include "quarninput/seams.h"
#include "quarnui/assign_players_modal.h"
#include "quarnui/config_modal.h"
#include "quarnui/config_page_controls.h"
#include "quarnui/config_tabs.h"
#include "quarnui/drop_files.h"
#include "quarnui/graphics_page.h"
#include "quarnui/launcher_menu.h"
#include "quarnui/mod_config_modal.h"
#include "quarnui/mod_menu.h"
#include "quarnui/notice.h"
#include "quarnui/program_config.h"
#include "quarnui/prompt.h"
#include "quarnui/ui_api.h"
#include "quarnui/ui_state.h"

#include <chrono>
#include <system_error>

namespace t2 {

// Runs once, before quarn::start. attach_ui comes before create_config_tabs because it gives the
// UI the program's name and id, and the tabs then ask the UI for the data folder.
void prepare_game(const std::filesystem::path& app_folder) {
    quarnui::TexturePackHooks packs;
    packs.content_type = register_texture_pack_content();
    quarnui::set_texture_pack_hooks(packs);
    register_game_overlays();
    register_port_patches();
    start_input(app_folder);
    // Both sources are in place before attach_game_hooks. They are pointers, not values, so motion
    // and window size are read when asked for, not frozen at start.
    set_mouse_motion_source(&get_mouse_deltas);
    set_window_size_source(&game_window_size);
    attach_game_hooks();
    attach_ui();
    create_config_tabs();
}

namespace {

// The UI's entries of the renderer context's hooks that read the settings pages; the settings
// page's getters throw before the page exists, which the program's start rules out.
bool background_input_mode() { return quarnui::config::get_background_input_mode(); }
bool debug_mode() { return quarnui::config::get_debug_mode(); }

} // namespace

void attach_ui() {
    // The id is read here, so a build that changes it with use_program_id must do so earlier; main
    // does it as its first step.
    quarnui::programconfig::set_program_name(program_title());
    quarnui::programconfig::set_program_id(current_program_id());
    quarnui::register_primary_font("VelmiroNormal.otf", "Velmiro");
    quarnui::register_extra_font("VelmiroBold.otf");
    quarnui::register_ui_exports();
    quarnui::register_ui_image_exports();

    quarnui::renderer::ContextHooks hooks;
    hooks.setRenderHooks = &quarnui::set_render_hooks;
    hooks.updateMsaaSupport = &quarnui::config::update_msaa_support;
    hooks.updateRefreshRateDescription = &quarnui::config::update_refresh_rate_description;
    hooks.messageBox = &message_box;
    hooks.application.notice = &quarnui::show_notice;
    fill_texture_pack_hooks(hooks);
    // The table is moved away here, so a hook must be set, and fill_texture_pack_hooks called,
    // above this line.
    quarnui::renderer::set_context_hooks(std::move(hooks));
    // Before a game runs the renderer presents on request only: the UI asks when it changes, for
    // one present of the unchanging screen with the UI drawn over it.
    quarnui::set_redraw_requester(&kalvane::request_screen_present);
    quarnui::set_message_sink(&report_ui_message);
    quarnui::config::set_max_msaa_source(&quarnui::renderer::get_max_msaa_level);

    // Starts from the table already in force and changes only the entries below; a fresh
    // FrontendHooks would drop any entry set elsewhere.
    quarnui::FrontendHooks frontend = quarnui::get_frontend_hooks();
    frontend.init_launcher_menu = &quarnui::init_launcher_menu;
    frontend.get_launcher_context = &quarnui::get_launcher_context;
    frontend.update_launcher_menu = &quarnui::update_launcher_menu;
    frontend.init_prompt_context = &quarnui::init_prompt_context;
    frontend.init_assign_players_modal = &quarnui::init_assign_players_modal;
    frontend.init_config_modal = &quarnui::config::init_modal;
    frontend.get_config_modal_context = &quarnui::config::get_modal_context;
    frontend.open_config = &quarnui::config::open;
    frontend.get_background_input_mode = &background_input_mode;
    frontend.get_debug_mode = &debug_mode;
    quarnui::set_frontend_hooks(frontend);
    quarnui::register_launcher_init_callback(&launcher_init);
    quarnui::register_launcher_update_callback(&launcher_update);
    quarnui::ModMenuHooks mod_menu;
    mod_menu.set_config_tab = &quarnui::config::set_tab;
    mod_menu.update_mod_list = &quarnui::update_mod_list;
    quarnui::set_mod_menu_hooks(mod_menu);

    // These are getters, so the input layer sees a changed setting at its next call without being
    // handed the table again.
    quarninput::MenuSettings settings;
    settings.has_rumble_strength_option = &quarnui::config::has_rumble_strength_option;
    settings.get_rumble_strength = &quarnui::config::get_rumble_strength;
    settings.has_mouse_sensitivity_option = &quarnui::config::has_mouse_sensitivity_option;
    settings.get_mouse_sensitivity = &quarnui::config::get_mouse_sensitivity;
    settings.get_joystick_deadzone = &quarnui::config::get_joystick_deadzone;
    settings.toggle_fullscreen = &quarnui::config::toggle_fullscreen;
    quarninput::set_menu_settings(settings);

    set_hide_launcher(&quarnui::hide_all_contexts);
}

// Tabs are created in the order written, and finalize comes after the last of them.
void create_config_tabs() {
    const std::filesystem::path app_folder = quarnui::get_app_folder_path();
    // main creates this folder only after prepare_game returns, so it is made here before the
    // tabs. An existing folder is fine; this overload throws when creation fails, unlike the
    // error_code form main uses.
    if (!app_folder.empty()) std::filesystem::create_directories(app_folder);
    quarn::config::Config& general = quarnui::config::create_general_tab("General");
    general.add_percent_option(
        "mouse_sensitivity", "Mouse Sensitivity",
        "Turns the camera with the mouse while a level plays: left and right swing it around Tovrin, as C-Left and "
        "C-Right do, and in first person (C-Up) the mouse looks around, up and down the way the stick does.<br "
        "/><br /><b>Setting this to zero turns mouse look off, as the game plays on a console.</b>",
        50);
    quarnui::config::create_controls_tab("Controls");
    quarnui::config::create_graphics_tab("Graphics");
    quarnui::config::create_sound_tab("Sound");
    quarnui::config::create_mods_tab("Mods");
    quarnui::config::finalize();
}

// Empty when a hash is configured. A rom_hash of 0 means none is, and then the same text goes to
// the launcher and, through announce_cartridge_image, to standard output.
std::string image_check_notice() {
    if (port_games().front().rom_hash != 0) return {};
    return "This build cannot verify the exact release: it accepts any image whose header names the game as the "
           "North American version 1.0, and records its hash beside the stored image.";
}

// Takes the first entry of port_games, which must therefore not be empty. The thumbnail is copied
// because the menu wants a vector of char.
void launcher_init(quarnui::LauncherMenu* launcher) {
    const quarn::GameEntry& game = port_games().front();
    const std::vector<char> thumbnail(game.thumbnail.begin(), game.thumbnail.end());
    launcher->init_game_options_menu(game.game_id, game.mod_game_id, game.display_name, thumbnail, true)
        ->add_default_options();
    launcher->set_notice(image_check_notice());
}

// main's event pump calls update_boot as well, so it can run more than once per frame; it is given
// a steady time, which changes to the system clock do not move.
void launcher_update(quarnui::LauncherMenu*) { update_boot(std::chrono::steady_clock::now()); }

// Leaves gfx_callbacks.pump_events unset: main puts its own pump there before quarn::start, since
// that pump also announces the cartridge image and advances the boot.
quarn::Configuration program_configuration(const quarn::Version& version) {
    quarn::Configuration config;
    config.project_version = version;
    config.rsp_microcode_lookup = &select_rsp_microcode;
    config.renderer_callbacks.create_render_context = &create_render_context;
    // Filled by position, like the input and graphics tables below: the order must match the
    // struct's members.
    config.audio_callbacks = {&push_audio_samples, &get_queued_frames, &set_sample_rate};
    config.input_callbacks = {&poll_devices, &read_controller, &set_rumble, &query_controller_info};
    config.gfx_callbacks = {&init_video, &open_window, nullptr};
    config.events_callbacks.on_retrace = &update_rumble;
    config.error_callback = &message_box;
    config.thread_name_callback.get_game_thread_name = &make_game_thread_name;
    // Also by position, and all bool, so a reordered member would still compile while changing
    // which flag is off; the fourth to sixth are.
    config.message_retry_flags = {true, true, true, false, false, false, true};
    return config;
}

} // namespace t2
