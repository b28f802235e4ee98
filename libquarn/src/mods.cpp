#include "quarn/mods.h"

#include "quarn/config_path.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quarn::mods {

std::string load_error_to_string(ModLoadError error) {
    switch (error) {
    case ModLoadError::Good: return "Good";
    case ModLoadError::InvalidGame: return "Invalid game";
    case ModLoadError::MinimumRuntimeVersionNotMet: return "Mod requires a newer version of this project";
    case ModLoadError::MissingDependency: return "Missing dependency";
    case ModLoadError::WrongDependencyVersion: return "Wrong dependency version";
    case ModLoadError::FailedToLoadCode: return "Failed to load mod code";
    case ModLoadError::InvalidReferenceSymbol: return "Reference symbol does not exist";
    case ModLoadError::InvalidImport: return "Imported function not found";
    case ModLoadError::InvalidFunctionReplacement: return "Function to be replaced does not exist";
    case ModLoadError::ConflictingFunctionReplacement: return "Function replaced by more than one mod";
    }
    return "Unknown mod loading error " + std::to_string(static_cast<int>(error));
}

void ModContext::register_game(const std::string& mod_game_id) { games_.push_back(mod_game_id); }

std::vector<ModDetails> ModContext::get_all_mod_details(const std::string&) { return {}; }
std::optional<ModDetails> ModContext::get_details_for_mod(const std::string&) { return std::nullopt; }
bool ModContext::is_mod_enabled(const std::string&) { return false; }
bool ModContext::is_mod_auto_enabled(const std::string&) { return false; }

std::vector<ModLoadErrorDetails> ModContext::load_mods(const GameEntry&, const std::string&, std::uint8_t*,
                                                       std::uint32_t, std::uint32_t& ram_used) {
    ram_used = 0;
    return {};
}

void ModContext::set_latest_game_mode_id(const std::string& mode_id) { latest_game_mode_id_ = mode_id; }

namespace {
std::unique_ptr<ModContext>& context_slot() {
    static std::unique_ptr<ModContext> context = std::make_unique<ModContext>();
    return context;
}
} // namespace

std::mutex& mod_context_mutex() {
    static std::mutex mutex;
    return mutex;
}

ModContext& mod_context() { return *context_slot(); }

std::unique_ptr<ModContext> replace_mod_context(std::unique_ptr<ModContext> context) {
    std::lock_guard lock(mod_context_mutex());
    std::swap(context_slot(), context);
    return context;
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().is_mod_auto_enabled(mod_id);
}

bool initialize_mods() {
    const std::filesystem::path base = get_config_path();
    bool ok = true;
    for (const char* folder : {"mods", "mod_config"}) {
        std::error_code error;
        std::filesystem::create_directories(base / folder, error);
        if (error) {
            std::fprintf(stderr, "Failed to create the folder %s: %s\n", (base / folder).string().c_str(),
                         error.message().c_str());
            ok = false;
        }
    }
    return ok;
}

void scan_mods() {}

} // namespace quarn::mods
