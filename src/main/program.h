#pragma once
// The pieces of the program's start that a test of the whole program shares with main: the
// game code's registration with its patches and hooks, and the runtime configuration with the
// port's callbacks.

#include "quarn/runtime.h"
#include "quarn/version.h"

#include <filesystem>
#include <string>

namespace quarnui {
class LauncherMenu;
}

namespace t2 {

// Registers the game's code sections, the patch section and the hooks the port places on game
// code, starts the input layer over the controls file in `app_folder`, and attaches the UI.
void prepare_game(const std::filesystem::path& app_folder);

// The program's part in the UI, before the renderer starts: its name, id and fonts, the mod UI
// exports, the UI's render hooks (run by the renderer context on its own thread), the UI's share
// of the input layer's hooks, and every UI context hidden when a game starts.
void attach_ui();

// The settings pages: the application data folder made, the general page with the port's mouse
// sensitivity, the graphics and sound pages, then every configuration loaded.
void create_config_tabs();
// The launcher's build: the options menu of the port's game with the default options, and the
// note on the images this build accepts.
void launcher_init(quarnui::LauncherMenu* launcher);
// At every launcher update: the automatic start that "--boot" asks for.
void launcher_update(quarnui::LauncherMenu* launcher);
// Empty when the accepted image's hash was configured; otherwise what this build accepts
// instead, said in the launcher and once on standard output.
std::string image_check_notice();

// The runtime configuration of the program: every port callback but the event pump, which the
// caller sets.
quarn::Configuration program_configuration(const quarn::Version& version);

} // namespace t2
