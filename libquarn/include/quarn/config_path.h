#pragma once
// The application data folder that every stored file of the runtime lies under: configuration
// files, mod configurations, save memory, stored cartridge images.

#include <filesystem>

namespace quarn {

// Set once at start-up, before any configuration is loaded; empty until then.
void set_config_path(const std::filesystem::path& path);
std::filesystem::path get_config_path();

} // namespace quarn
