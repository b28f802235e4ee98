#include "program.h"

#include "audio.h"
#include "callbacks.h"
#include "game.h"
#include "hooks/game_routines.h"
#include "hooks/hook_support.h"
#include "hooks/mouse_camera.h"
#include "hooks/seams.h"
#include "hooks/widescreen.h"
#include "patches.h"
#include "standins.h"

#include "quarniled/engine_hooks.h"
#include "quarniled/graphics_hooks.h"

namespace t2 {

void prepare_game(const std::filesystem::path& app_folder) {
    register_game_overlays();
    register_patches();
    start_input(app_folder);
    set_mouse_motion_source(&get_mouse_deltas);
    set_window_size_source(&game_window_size);
    quarniled::graphics::set_rectangle_fit_hook(&patch_fit_texture_rectangle);
    quarniled::engine::set_framebuffer_wait_hook(&patch_wait_framebuffer_swap);
    quarniled::engine::set_view_mode_hook(&patch_set_widescreen_flag);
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
