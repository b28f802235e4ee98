#include "program.h"

#include "audio.h"
#include "callbacks.h"
#include "game.h"
#include "hooks/attach.h"
#include "hooks/hook_support.h"
#include "hooks/mouse_camera.h"
#include "patches.h"
#include "standins.h"
#include "texture_packs.h"

namespace t2 {

void prepare_game(const std::filesystem::path& app_folder) {
    register_texture_pack_content();
    register_game_overlays();
    register_patches();
    start_input(app_folder);
    set_mouse_motion_source(&get_mouse_deltas);
    set_window_size_source(&game_window_size);
    attach_game_hooks();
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
