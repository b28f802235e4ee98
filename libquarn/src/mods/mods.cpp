/*
 * Owns the process-wide ModContext and the mutex that guards it, and gives other code locked entry
 * points that forward to it. A wrapper takes the lock, calls the context's method of the same name
 * and lets go on return. Start-up goes through initialize_mods, which prepares the folders, hands
 * the context its paths and starts the config thread. Beside this stand the texts for load and
 * open errors, and a table of blocked mod version ranges that the mutex does not cover.
 */
#include "quarn/mods.h"

#include "mod_config_thread.h"

#include "quarn/config_path.h"

#include <N64Quarn/decoder.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace quarn::mods {

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// without a text. A value outside the list drops to the last line and is shown by its number.
std::string load_error_to_string(ModLoadError error) {
    switch (error) {
    case ModLoadError::Good: return "Good";
    case ModLoadError::InvalidGame: return "Invalid game";
    case ModLoadError::MinimumRuntimeVersionNotMet: return "Mod requires a newer version of this project";
    case ModLoadError::MissingDependency: return "Missing dependency";
    case ModLoadError::WrongDependencyVersion: return "Wrong dependency version";
    case ModLoadError::DependencyCycle: return "Dependency cycle";
    case ModLoadError::DependencyFailed: return "A required dependency failed to load";
    case ModLoadError::FailedToParseSymbols: return "Failed to parse mod symbol file";
    case ModLoadError::MissingCodeFile: return "Mod code is incomplete (mod_syms.bin and mod_binary.bin go together)";
    case ModLoadError::UnknownSymbolDependency: return "Mod code names a dependency its manifest does not list";
    case ModLoadError::InvalidReferenceSymbol: return "Reference symbol does not exist";
    case ModLoadError::ModsDoNotFit: return "mods do not fit in memory";
    case ModLoadError::FailedToTranslate: return "failed to translate mod code";
    case ModLoadError::InvalidImport: return "Imported function not found";
    case ModLoadError::InvalidCallbackEvent: return "Event for callback not found";
    case ModLoadError::InvalidFunctionReplacement: return "Function to be replaced does not exist";
    case ModLoadError::ReplacedPatchedFunction:
        return "Attempted to replace a function that's been patched by the base quarn";
    case ModLoadError::ConflictingFunctionReplacement: return "Function replaced by more than one mod";
    case ModLoadError::InvalidHook: return "Function to be hooked does not exist or cannot be hooked";
    case ModLoadError::FailedToLoadNativeLibrary: return "Failed to load native library";
    case ModLoadError::FailedToLoadCode: return "Failed to load mod code";
    }
    return "Unknown mod loading error " + std::to_string(static_cast<int>(error));
}

std::string open_error_to_string(ModOpenError error) {
    switch (error) {
    case ModOpenError::NotAZip: return "not a valid zip file";
    case ModOpenError::DamagedArchive: return "damaged archive";
    case ModOpenError::NoManifest: return "no mod.json";
    // The size in this text repeats max_manifest_size in mod_manifest.h, so the two have to change
    // together.
    case ModOpenError::ManifestTooLarge: return "mod.json is larger than 1 MiB";
    case ModOpenError::InvalidJson: return "mod.json is not valid JSON";
    case ModOpenError::InvalidManifest: return "missing or invalid field in mod.json";
    case ModOpenError::InvalidVersion: return "invalid version in mod.json";
    case ModOpenError::InvalidId: return "invalid mod id";
    case ModOpenError::InvalidGame: return "unknown game";
    case ModOpenError::InvalidConfigSchema: return "invalid config schema";
    case ModOpenError::DuplicateMod: return "a mod with this id is already open";
    }
    return "unknown error";
}

namespace {

struct BlockEntry {
    std::string mod_id;
    Version min;
    Version max;
    std::uint32_t reason;
};

// Mods known to break this game; empty in this port.
std::vector<BlockEntry>& block_table() {
    static std::vector<BlockEntry> table;
    return table;
}

// Ties the parts as references, so the version must outlive the comparison. Tuples compare from
// left to right: minor counts only when major is equal, and patch only when both are.
auto version_key(const Version& version) { return std::tie(version.major, version.minor, version.patch); }

} // namespace

namespace {
// Built on first use, and held by pointer so that replace_mod_context can exchange the whole
// object. A reference taken before an exchange still points at the old context.
std::unique_ptr<ModContext>& context_slot() {
    static std::unique_ptr<ModContext> context = std::make_unique<ModContext>();
    return context;
}
} // namespace

std::mutex& mod_context_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes no lock: the caller must hold mod_context_mutex() for as long as it uses the reference, or
// another thread may swap the context out meanwhile.
ModContext& mod_context() { return *context_slot(); }

// The previous context is returned, so its destruction is left to the caller and runs after the
// lock taken here is released. The new pointer must not be null, since mod_context() dereferences
// it unchecked.
std::unique_ptr<ModContext> replace_mod_context(std::unique_ptr<ModContext> context) {
    std::lock_guard lock(mod_context_mutex());
    std::swap(context_slot(), context);
    return context;
}

// std::mutex is not recursive, so code that already holds it must call the method on mod_context()
// instead of this wrapper or the ones below.
bool is_mod_auto_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().is_mod_auto_enabled(mod_id);
}

std::filesystem::path get_mod_filename(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().get_mod_filename(mod_id);
}

ModContentTypeId register_mod_content_type(ModContentType type) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().register_mod_content_type(std::move(type));
}

bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().register_mod_container_type(extension, content_types, requires_manifest);
}

// Both bounds are inclusive: an entry from 1.0.0 to 1.2.0 blocks 1.2.0 but not 1.2.1. The first
// matching entry wins, and 0 means not blocked, so an entry needs a nonzero reason to have an
// effect.
std::uint32_t get_mod_block_reason(const std::string& mod_id, const Version& version) {
    for (const BlockEntry& entry : block_table()) {
        if (entry.mod_id == mod_id && version_key(entry.min) <= version_key(version) &&
            version_key(version) <= version_key(entry.max))
            return entry.reason;
    }
    return 0;
}

void add_mod_block_entry_for_tests(const std::string& mod_id, const Version& min, const Version& max,
                                   std::uint32_t reason) {
    block_table().push_back({mod_id, min, max, reason});
}

void clear_mod_block_entries_for_tests() { block_table().clear(); }

bool initialize_mods() {
    N64Quarn::init_decoder();
    const std::filesystem::path base = get_config_path();
    bool ok = true;
    for (const char* folder : {"mods", "mod_config"}) {
        std::error_code error;
        std::filesystem::create_directories(base / folder, error);
        // create_directories also returns false for a folder that already exists, so the error
        // code decides, not the result.
        if (error) {
            std::fprintf(stderr, "Failed to create the folder %s: %s\n", (base / folder).string().c_str(),
                         error.message().c_str());
            // A failed folder does not stop start-up: the loop goes on, the paths are still set
            // and the thread still starts. Only the return value and the message tell of it.
            ok = false;
        }
    }
    std::lock_guard lock(mod_context_mutex());
    mod_context().set_mods_json_path(base / "mods.json");
    mod_context().set_mod_config_folder(base / "mod_config");
    // Started after both paths are set and with the mutex still held, so a thread that takes the
    // mutex first cannot see the context without them.
    start_mod_config_thread();
    return ok;
}

void scan_mods() {
    const std::filesystem::path folder = get_config_path() / "mods";
    // Held for the whole scan, so other users of the mutex wait until it ends.
    std::lock_guard lock(mod_context_mutex());
    mod_context().scan_mods(folder);
}

} // namespace quarn::mods
