// The program's entry: the crash layers, the command line, the host services, the game's
// registration, the runtime configuration, then the runtime until it exits.

#include "audio.h"
#include "callbacks.h"
#include "command_line.h"
#include "crash_reporter.h"
#include "data_folder_lock.h"
#include "error_messages.h"
#include "game.h"
#include "program.h"
#include "program_identity.h"
#include "replay.h"

#include "quarn/config_path.h"
#include "quarn/game_registry.h"
#include "quarn/runtime.h"
#include "quarn/version.h"

#include "kalvane/error_handling.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/threads.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#ifdef T2_ACCEPTS_TEST_IMAGE
namespace t2_test {
void store_synthetic_image(const std::filesystem::path& file);
}
#endif

namespace {

// Works from the executable's folder when the assets are there: the UI loads them by relative
// path, and an "assets" folder elsewhere (the sources' own, when started from the checkout) lacks
// the files the build makes.
void enter_program_folder() {
    std::error_code error;
    const auto executable = platform::executable_path();
    if (!executable) return;
    const std::filesystem::path folder = executable->parent_path();
    if (std::filesystem::is_directory(folder / "assets", error)) std::filesystem::current_path(folder, error);
}

void load_controller_mappings() {
    const std::filesystem::path path = t2::program_path() / "quarncontrollerdb.txt";
    if (SDL_GameControllerAddMappingsFromRW(SDL_RWFromFile(path.string().c_str(), "rb"), 1) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
    }
}

// Says once on standard output where the cartridge image belongs and how to choose it, and what
// this build accepts when no hash was configured.
void announce_cartridge_image(bool boot_requested) {
    const quarn::GameEntry& game = t2::port_games().front();
    const std::string notice = t2::image_check_notice();
    if (!notice.empty()) std::printf("%s\n", notice.c_str());
    if (quarn::is_rom_valid(game.game_id)) {
        // The way to another image, which the launcher's rows do not offer while one is stored.
        if (!boot_requested)
            std::printf("The cartridge image is stored: choose Start Game in the launcher. To use another image, "
                        "drop its file on the window: it takes the stored one's place, which is kept.\n");
        std::fflush(stdout);
        return;
    }
    std::printf("No cartridge image is stored yet. The program expects the North American release at\n  %s\n",
                quarn::stored_image_path(game.game_id).string().c_str());
    std::printf("Choose it in the launcher (Load ROM), or drop the file on the window.\n");
    std::printf("Waiting; close the window to quit.\n");
    std::fflush(stdout);
}

bool g_boot_requested = false;

// The runtime has checked the stored images by the first pump.
void pump_events_and_boot(void* graphics_data) {
    static bool announced = false;
    if (!announced) {
        announced = true;
        announce_cartridge_image(g_boot_requested);
    }
    t2::pump_events(graphics_data);
    t2::update_boot(std::chrono::steady_clock::now());
}

} // namespace

int main(int argc, char** argv) {
#ifdef T2_ACCEPTS_TEST_IMAGE
    t2::use_program_id(t2::test_image_program_id);
#endif
    if (t2::show_crash_message(argc, argv)) return 0;
    platform::name_main_thread("Main Thread");
    t2::install_crash_printer();

    // Help, the version and every refusal end here, before anything is started.
    const t2::ParsedCommandLine command_line = t2::parse_command_line(argc, argv);
    if (const std::optional<int> status = t2::answer_command_line(command_line)) return *status;
    const t2::CommandLine& options = command_line.options;
    t2::set_verbose(options.verbose);
    // SDL's own log lines (driver warnings and the like) only with --verbose; its critical ones
    // always.
    SDL_LogSetAllPriority(options.verbose ? SDL_LOG_PRIORITY_WARN : SDL_LOG_PRIORITY_CRITICAL);
    t2::set_boot_request({options.boot_requested, options.boot_delay_seconds});
    // Only a size the user gave wins over the one fitted to the display.
    if (options.window_size_given) t2::set_window_size(options.window_width, options.window_height);
    if (options.input_script) {
        std::optional<t2::ReplayScript> script = t2::load_replay_script(*options.input_script);
        if (!script) return 2;
        t2::set_replay_script(std::move(*script));
    }
    if (options.stacks_seconds) t2::start_stack_dumper(*options.stacks_seconds);

    quarn::Version version;
    if (!quarn::Version::from_string(t2::version_text, version)) {
        kalvane::report_error(std::string("Invalid version string: ") + t2::version_text);
        return 1;
    }

    enter_program_folder();

    // The crash box is titled as every other window and box of the program.
    const std::filesystem::path app_folder = t2::app_folder_path();
    if (!t2::lock_data_folder(app_folder)) {
        // Said in a box as well, as the other refusals at the start are: started from a desktop, a
        // person sees no terminal.
        platform::show_error_message_box(t2::program_title(), t2::second_copy_box_text(app_folder));
        return 1;
    }
    t2::install_crash_reporter(app_folder, t2::program_title());

    t2::silence_audio_library_messages();
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    t2::open_audio_device(48000);
    load_controller_mappings();

    quarn::set_config_path(app_folder);
#ifdef T2_ACCEPTS_TEST_IMAGE
    // The variant that accepts the tests' synthetic image stores it where the image belongs, in
    // its own data folder.
    t2_test::store_synthetic_image(quarn::stored_image_path(t2::port_games().front().game_id));
#endif
    t2::register_port_games();
    t2::prepare_game(app_folder);
    if (!app_folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(app_folder, error);
    }

    quarn::Configuration config = t2::program_configuration(version);
    config.gfx_callbacks.pump_events = &pump_events_and_boot;

    g_boot_requested = options.boot_requested;
    quarn::start(config);

    t2::close_audio_device();
    SDL_Quit();
    return 0;
}
