#include "program.h"

#include "audio.h"
#include "callbacks.h"
#include "game.h"
#include "hooks/attach.h"
#include "hooks/hook_support.h"
#include "hooks/mouse_camera.h"
#include "patches.h"
#include "standins.h"

#include "lumo/lumo_context.h"
#include "quarnui/program_config.h"
#include "quarnui/prompt.h"
#include "quarnui/ui_api.h"
#include "quarnui/ui_state.h"

namespace t2 {

void prepare_game(const std::filesystem::path& app_folder) {
    register_game_overlays();
    register_patches();
    start_input(app_folder);
    set_mouse_motion_source(&get_mouse_deltas);
    set_window_size_source(&game_window_size);
    attach_game_hooks();
    attach_ui();
}

void attach_ui() {
    quarnui::programconfig::set_program_name(program_name);
    quarnui::programconfig::set_program_id(program_id);
    quarnui::register_primary_font("VelmiroNormal.otf", "Velmiro");
    quarnui::register_extra_font("VelmiroBold.otf");
    quarnui::register_ui_exports();
    quarnui::register_ui_image_exports();

    quarnui::renderer::ContextHooks hooks;
    hooks.setRenderHooks = &quarnui::set_render_hooks;
    hooks.messageBox = &message_box;
    quarnui::renderer::set_context_hooks(std::move(hooks));

    quarnui::FrontendHooks frontend = quarnui::get_frontend_hooks();
    frontend.init_prompt_context = &quarnui::init_prompt_context;
    quarnui::set_frontend_hooks(frontend);

    set_hide_launcher(&quarnui::hide_all_contexts);
}

quarn::Configuration program_configuration(const quarn::Version& version) {
    quarn::Configuration config;
    config.project_version = version;
    config.rsp_microcode_lookup = &select_rsp_microcode;
    config.renderer_callbacks.create_render_context = &create_render_context;
    config.audio_callbacks = {&push_audio_samples, &get_queued_frames, &set_sample_rate};
    config.input_callbacks = {&poll_devices, &read_controller, &set_rumble, &query_controller_info};
    config.gfx_callbacks = {&init_video, &open_window, nullptr};
    config.events_callbacks.on_retrace = &update_rumble;
    config.error_callback = &message_box;
    config.thread_name_callback.get_game_thread_name = &make_game_thread_name;
    config.message_retry_flags = {true, true, true, false, false, false, true};
    return config;
}

} // namespace t2
