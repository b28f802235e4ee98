/*
 * Keeps the list of open mods and works out which of them are active. A scan turns the entries of
 * one folder into OpenedMod objects, applies the order and enabled ids stored in mods.json,
 * extends the enabled set through required dependencies and runs the content type callbacks.
 * enable_mod() and set_mod_order() change the stored lists, derive the state again and save.
 * Games, content types and containers have to be registered before a scan, which looks them up.
 * The methods of ModContext take no lock; free functions such as scan_mods() and close_mods() hold
 * one mutex around the shared context.
 */
#include "quarn/mods.h"

#include "mod_files.h"
#include "mod_manifest.h"
#include "quarn/config/mod_config.h"
#include "quarn/config_path.h"
#include "quarn/safe_file.h"

#include <N64Quarn/decoder.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <tuple>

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
    // Reached by a value without a case above; its number is kept in the text so that the error
    // can still be identified.
    return "Unknown mod loading error " + std::to_string(static_cast<int>(error));
}

std::string open_error_to_string(ModOpenError error) {
    switch (error) {
    case ModOpenError::NotAZip: return "not a valid zip file";
    case ModOpenError::DamagedArchive: return "damaged archive";
    case ModOpenError::NoManifest: return "no mod.json";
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

// One open mod, owned by ModContext through a unique_ptr. Sorting mods_ therefore moves only
// pointers, and a pointer from find() stays valid until the mods are closed. The content types are
// indexes into content_types_.
struct ModContext::OpenedMod {
    ModDetails details;
    std::string game;
    std::filesystem::path file;
    // Held as long as the mod is open, because get_mod_thumbnail() reads from it after the scan.
    std::unique_ptr<ModFileHandle> files;
    std::set<ModContentTypeId> content_types;
    config::ConfigSchema schema;
    std::unique_ptr<config::Config> config;
    std::string native_library;
};

namespace {

constexpr const char* package_extension = "nqm";

// Blocks the versions of one mod from min to max, both included. The reason must not be 0, since
// get_mod_block_reason() returns 0 for a mod that is not blocked.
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

// The tuple compares major first, then minor, then patch, so 1.3.0 is above 1.2.9. It holds
// references into `version` and must not outlive it.
auto version_key(const Version& version) { return std::tie(version.major, version.minor, version.patch); }

// u8string() gives UTF-8 on every platform, while string() on Windows follows the system code
// page. The copy turns char8_t text into a plain std::string.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The extension without its dot: "pack.nqm" gives "nqm", and a name without an extension gives an
// empty string. Case is kept, so "pack.NQM" does not match the package extension.
std::string extension_of(const std::filesystem::path& file) {
    const std::string extension = utf8(file.extension());
    return extension.empty() ? extension : extension.substr(1);
}

bool ends_with(const std::string& text, const std::string& tail) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds the mod's configuration from its schema and loads its stored values.
std::unique_ptr<config::Config> make_mod_config(const ModDetails& details, const config::ConfigSchema& schema) {
    auto config = std::make_unique<config::Config>();
    config->set_mod_id(details.mod_id);
    config->set_mod_version(details.version.to_string());
    for (const config::ConfigOption& option : schema.options) config->add_option(option);
    // The first pass adds the dependencies that disable an option, the second those that hide it.
    for (const bool hiding : {false, true}) {
        const config::OptionDependencies& dependencies =
            hiding ? schema.hidden_dependencies : schema.disable_dependencies;
        for (const auto& [dependency, dependents] : dependencies.dependents) {
            // The schema names options by index, the Config by id. If option 0 is "music" and
            // option 1 is "volume", the entry 0 -> {1} makes "volume" depend on "music" having one
            // of the values stored under 1.
            for (std::size_t dependent : dependents) {
                const auto values = dependencies.values.find(dependent);
                if (values == dependencies.values.end()) continue;
                const std::string& id = schema.options[dependent].id;
                const std::string& dependency_id = schema.options[dependency].id;
                if (hiding) {
                    config->add_option_hidden_dependency(id, dependency_id, values->second);
                } else {
                    config->add_option_disable_dependency(id, dependency_id, values->second);
                }
            }
        }
    }
    // Stored values are read last, once the options and their dependencies have been added.
    parse_mod_config_storage(details.mod_id, *config);
    return config;
}

} // namespace

ModContext::ModContext() = default;
// Defined here, where OpenedMod is complete, because destroying the unique_ptr elements of mods_
// needs the full type.
ModContext::~ModContext() = default;

void ModContext::register_game(const std::string& mod_game_id) { games_.push_back(mod_game_id); }

// The id is the position in content_types_, so the first type gets 0. Callbacks run from
// references into this vector, so a callback must not register another type: the vector could
// reallocate under it.
ModContentTypeId ModContext::register_mod_content_type(ModContentType type) {
    content_types_.push_back(std::move(type));
    return content_types_.size() - 1;
}

bool ModContext::register_mod_container_type(const std::string& extension,
                                             const std::vector<ModContentTypeId>& content_types,
                                             bool requires_manifest) {
    // The extension is given without a dot and has to be what extension_of() can return. "rtz" is
    // accepted; "tar.gz" is refused, because for such a file extension_of() gives only "gz". The
    // package extension is reserved, and a second registration does not replace the first.
    if (extension.empty() || extension.find_first_of("./\\") != std::string::npos || extension == package_extension ||
        container_types_.contains(extension))
        return false;
    // The ids are checked before anything is stored, so content types must be registered before
    // the containers that use them.
    for (ModContentTypeId id : content_types) {
        if (id >= content_types_.size()) return false;
    }
    container_types_.emplace(extension, std::pair{content_types, requires_manifest});
    return true;
}

const ModContext::OpenedMod* ModContext::find(const std::string& mod_id) const {
    for (const auto& mod : mods_) {
        if (mod->details.mod_id == mod_id) return mod.get();
    }
    return nullptr;
}

// Destroys the mods with their file handles and configurations, which ends pointers from
// get_mod_config() and references from get_mod_config_schema(). No on_disabled callback runs. The
// enabled list and the saved order stay, so the next scan restores the same state.
void ModContext::close_mods() {
    mods_.clear();
    effective_enabled_.clear();
    auto_enabled_.clear();
    cycle_mods_.clear();
}

void ModContext::scan_mods(const std::filesystem::path& mods_folder) {
    close_mods();
    // close_mods() leaves the errors alone, so they are cleared here to describe this scan only.
    open_errors_.clear();
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    // The paths are collected before any is handled, since the loop below deletes and renames
    // files in this folder. A missing folder sets the error and gives an empty list; an error
    // midway keeps what was read so far.
    for (std::filesystem::directory_iterator it(mods_folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // Byte order of the names, so that duplicates resolve and the default order is the same everywhere.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return utf8(a.filename()) < utf8(b.filename()); });

    auto fail = [this](const std::filesystem::path& file, ModOpenError kind, const std::string& detail) {
        std::printf("Error opening mod %s: %s (%s)\n", utf8(file).c_str(), open_error_to_string(kind).c_str(),
                    detail.c_str());
        std::fflush(stdout);
        open_errors_.push_back({file, kind, detail});
    };

    // Files of unknown type are reported only after the loop, because one may be the native
    // library of a mod that is opened later.
    std::vector<std::filesystem::path> skipped;
    for (const std::filesystem::path& entry : entries) {
        const std::string name = utf8(entry.filename());
        std::error_code status_error;
        const bool is_folder = std::filesystem::is_directory(entry, status_error);
        if (!is_folder && ends_with(name, ".new")) {
            // A staged installation left behind: no installation runs while the folder is scanned.
            std::filesystem::remove(entry, status_error);
            std::printf("Removed the unfinished installation %s\n", utf8(entry).c_str());
            continue;
        }
        if (!is_folder && ends_with(name, ".old")) {
            // A replaced mod set aside by an interrupted installation: put back when its place is empty.
            const std::filesystem::path original = entry.parent_path() / entry.stem();
            if (!std::filesystem::exists(original, status_error)) {
                std::filesystem::rename(entry, original, status_error);
                std::printf("Restored %s from an interrupted installation\n", utf8(original).c_str());
            }
            continue;
        }
        std::unique_ptr<ModFileHandle> files;
        const std::string extension = extension_of(entry);
        bool requires_manifest = true;
        std::vector<ModContentTypeId> container_content;
        if (is_folder) {
            files = open_mod_folder(entry);
            // A folder without a manifest is passed over without an error, unlike a package, as it
            // need not be a mod.
            if (!files->exists("mod.json")) continue;
        } else {
            const auto container = container_types_.find(extension);
            if (extension != package_extension && container == container_types_.end()) {
                skipped.push_back(entry);
                continue;
            }
            // A plain package keeps the defaults: a required manifest and no content types of its
            // own. register_mod_container_type() refuses the package extension, so the two cases
            // cannot overlap.
            if (container != container_types_.end()) {
                container_content = container->second.first;
                requires_manifest = container->second.second;
            }
            ModOpenError kind{};
            std::string detail;
            files = open_mod_zip(entry, kind, detail);
            if (!files) {
                fail(entry, kind, detail);
                continue;
            }
        }

        ModManifest manifest;
        // A manifest that is present is used and must parse, even in a container that does not
        // require one.
        if (files->exists("mod.json")) {
            std::string why;
            const auto bytes = files->read("mod.json", &why);
            if (!bytes) {
                fail(entry, is_folder ? ModOpenError::NoManifest : ModOpenError::NotAZip, why);
                continue;
            }
            ModOpenError kind{};
            std::string detail;
            auto parsed = parse_mod_manifest(*bytes, games_, kind, detail);
            if (!parsed) {
                fail(entry, kind, detail);
                continue;
            }
            manifest = std::move(*parsed);
        } else if (requires_manifest) {
            fail(entry, ModOpenError::NoManifest, "mod.json");
            continue;
        } else {
            const std::string stem = utf8(entry.stem());
            // Without a manifest the file name stands in for it: the id is derived from the stem,
            // the stem is shown as the name, and the mod belongs to the first registered game.
            manifest.details.mod_id = mod_id_from_stem(stem);
            manifest.details.display_name = stem;
            if (games_.empty()) {
                fail(entry, ModOpenError::InvalidGame, "no game is registered");
                continue;
            }
            manifest.game = games_.front();
        }
        // Ids are unique among the open mods. Of two files with the same id the first in name
        // order wins: with "a.nqm" and "b.nqm", "b.nqm" is reported and the detail names "a.nqm".
        if (const OpenedMod* first = find(manifest.details.mod_id)) {
            fail(entry, ModOpenError::DuplicateMod, utf8(first->file.filename()));
            continue;
        }

        auto mod = std::make_unique<OpenedMod>();
        mod->details = std::move(manifest.details);
        mod->game = std::move(manifest.game);
        mod->file = entry;
        mod->native_library = std::move(manifest.native_library);
        mod->schema = std::move(manifest.config_schema);
        // A content type is found by its file in the mod. This must happen before `files` is moved
        // into the mod below.
        for (ModContentTypeId id = 0; id < content_types_.size(); ++id) {
            if (files->exists(content_types_[id].file_name)) mod->content_types.insert(id);
        }
        // The types declared for a container count whether or not their files are present.
        mod->content_types.insert(container_content.begin(), container_content.end());
        mod->files = std::move(files);
        mod->config = make_mod_config(mod->details, mod->schema);
        mods_.push_back(std::move(mod));
    }
    for (const std::filesystem::path& file : skipped) {
        const std::string name = utf8(file.filename());
        const bool named = std::any_of(mods_.begin(), mods_.end(), [&](const auto& mod) {
            return mod->native_library == name && mod->file.parent_path() == file.parent_path();
        });
        if (!named) std::printf("Skipping %s: not a mod package, container or folder\n", utf8(file).c_str());
    }
    std::fflush(stdout);

    // Stored lists are read by the first scan only; later scans go on with the lists in memory.
    // They have to be there before the order and the enabled set are derived.
    if (!mods_json_loaded_) load_mods_json();
    apply_order();
    recompute_enabled();
    // Callbacks wait until all mods are open and the enabled set is final, so they can query other
    // mods through the context. They must not open or close mods, which would break this loop.
    for (const auto& mod : mods_) {
        if (!effective_enabled_.contains(mod->details.mod_id)) continue;
        for (ModContentTypeId id : mod->content_types) {
            if (content_types_[id].on_enabled) content_types_[id].on_enabled(*this, mod->details.mod_id);
        }
    }
}

std::vector<ModDetails> ModContext::get_all_mod_details(const std::string& mod_game_id) {
    std::vector<ModDetails> out;
    for (const auto& mod : mods_) {
        if (mod->game == mod_game_id) out.push_back(mod->details);
    }
    return out;
}

std::optional<ModDetails> ModContext::get_details_for_mod(const std::string& mod_id) {
    if (const OpenedMod* mod = find(mod_id)) return mod->details;
    return std::nullopt;
}

// True only for a mod the user enabled. One that is active because another mod requires it is
// reported by is_mod_auto_enabled() instead.
bool ModContext::is_mod_enabled(const std::string& mod_id) {
    return effective_enabled_.contains(mod_id) && !auto_enabled_.contains(mod_id);
}

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) { return auto_enabled_.contains(mod_id); }

std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    const OpenedMod* mod = find(mod_id);
    return mod ? mod->file : std::filesystem::path{};
}

// Only the last path component is compared, so a bare file name works as well as a full path. An
// unknown file gives an empty id.
std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& file) const {
    for (const auto& mod : mods_) {
        if (mod->file.filename() == file.filename()) return mod->details.mod_id;
    }
    return {};
}

bool ModContext::mod_has_content(const std::string& mod_id, ModContentTypeId type) const {
    const OpenedMod* mod = find(mod_id);
    return mod && mod->content_types.contains(type);
}

std::vector<std::uint8_t> ModContext::get_mod_thumbnail(const std::string& mod_id) {
    const OpenedMod* mod = find(mod_id);
    if (!mod) return {};
    // The DDS image is preferred; the PNG is tried only when the first cannot be read. An unknown
    // mod or one with neither image gives an empty vector.
    for (const char* name : {"thumb.dds", "thumb.png"}) {
        if (auto bytes = mod->files->read(name)) return *bytes;
    }
    return {};
}

const config::ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    // Static, so that the reference returned for an unknown mod stays valid.
    static const config::ConfigSchema empty;
    const OpenedMod* mod = find(mod_id);
    return mod ? mod->schema : empty;
}

config::Config* ModContext::get_mod_config(const std::string& mod_id) {
    const OpenedMod* mod = find(mod_id);
    return mod ? mod->config.get() : nullptr;
}

void ModContext::apply_order() {
    auto position = [this](const std::string& id) {
        // An id that is not in the saved order gets the position one past its end, which sorts it
        // after the known ones.
        const auto found = std::find(saved_order_.begin(), saved_order_.end(), id);
        return static_cast<std::size_t>(found - saved_order_.begin());
    };
    // With the saved order b, a and the open mods a, b, c, d, the result is b, a, c, d: c and d
    // share the end position and are ordered by id.
    std::stable_sort(mods_.begin(), mods_.end(), [&](const auto& a, const auto& b) {
        const std::size_t pa = position(a->details.mod_id);
        const std::size_t pb = position(b->details.mod_id);
        if (pa != pb) return pa < pb;
        return a->details.mod_id < b->details.mod_id;
    });
    bool changed = false;
    // New mods are appended in the order just reached, so they keep their places from now on.
    // Saved ids of mods that are not open stay in the list, and such a mod returns to its old
    // place.
    for (const auto& mod : mods_) {
        if (position(mod->details.mod_id) == saved_order_.size()) {
            saved_order_.push_back(mod->details.mod_id);
            changed = true;
        }
    }
    if (changed) queue_save();
}

void ModContext::recompute_enabled() {
    effective_enabled_.clear();
    auto_enabled_.clear();
    cycle_mods_.clear();
    // A mod counts only while it is open and its version is not blocked. Others stay in
    // enabled_list_ without effect, so they become active again once they are usable.
    auto usable = [this](const std::string& id) -> const OpenedMod* {
        const OpenedMod* mod = find(id);
        if (!mod || get_mod_block_reason(id, mod->details.version) != 0) return nullptr;
        return mod;
    };
    std::vector<std::string> pending;
    // Every listed mod is entered before any dependency is followed. A mod that is both listed and
    // required therefore counts as enabled by the user, not automatically.
    for (const std::string& id : enabled_list_) {
        if (usable(id) && effective_enabled_.insert(id).second) pending.push_back(id);
    }
    while (!pending.empty()) {
        const OpenedMod* mod = find(pending.back());
        pending.pop_back();
        for (const Dependency& dependency : mod->details.dependencies) {
            if (dependency.optional || !usable(dependency.mod_id)) continue;
            // Only a newly inserted id is queued, so the walk ends even when dependencies form a
            // cycle.
            if (effective_enabled_.insert(dependency.mod_id).second) {
                auto_enabled_.insert(dependency.mod_id);
                pending.push_back(dependency.mod_id);
            }
        }
    }
    // A mod is on a cycle when its required dependencies lead back to it.
    for (const auto& start : mods_) {
        // With A requiring B and B requiring A, both are marked. A mod C that requires A is not,
        // since the walk from C goes round A and B without meeting C. A mod that requires itself
        // is marked, and optional dependencies are ignored.
        std::set<std::string> visited;
        std::vector<std::string> stack{start->details.mod_id};
        bool cycle = false;
        while (!stack.empty() && !cycle) {
            const OpenedMod* mod = find(stack.back());
            stack.pop_back();
            if (!mod) continue;
            for (const Dependency& dependency : mod->details.dependencies) {
                if (dependency.optional) continue;
                if (dependency.mod_id == start->details.mod_id) cycle = true;
                if (visited.insert(dependency.mod_id).second) stack.push_back(dependency.mod_id);
            }
        }
        if (cycle) cycle_mods_.insert(start->details.mod_id);
    }
}

bool ModContext::is_mod_on_dependency_cycle(const std::string& mod_id) const { return cycle_mods_.contains(mod_id); }

// Compares the enabled set from before a change with the present one and calls on_enabled or
// on_disabled for the mods that differ, including those switched through dependencies. With
// runtime_only set, content types that cannot be toggled in a running game are left out.
void ModContext::run_state_callbacks(const std::set<std::string>& before, bool runtime_only) {
    for (const auto& mod : mods_) {
        const std::string& id = mod->details.mod_id;
        const bool was = before.contains(id);
        const bool is = effective_enabled_.contains(id);
        if (was == is) continue;
        for (ModContentTypeId type : mod->content_types) {
            const ModContentType& content = content_types_[type];
            if (runtime_only && !content.runtime_toggleable) continue;
            const ModContentCallback& callback = is ? content.on_enabled : content.on_disabled;
            if (callback) callback(*this, id);
        }
    }
}

bool ModContext::enable_mod(const std::string& mod_id, bool enabled) {
    const OpenedMod* mod = find(mod_id);
    if (!mod) return false;
    if (enabled && get_mod_block_reason(mod_id, mod->details.version) != 0) return false;
    // Both copies are taken before the change: the list to undo a refused request, the set to find
    // the mods whose state changed.
    const std::vector<std::string> previous_list = enabled_list_;
    const std::set<std::string> before = effective_enabled_;
    const auto listed = std::find(enabled_list_.begin(), enabled_list_.end(), mod_id);
    // Enabling a mod that is already active as a dependency only adds it to the list. No state
    // changes and no callback runs, but the mod then stays on when its dependent is disabled.
    if (enabled && listed == enabled_list_.end()) enabled_list_.push_back(mod_id);
    if (!enabled && listed != enabled_list_.end()) enabled_list_.erase(listed);
    recompute_enabled();
    // A mod that another enabled mod still requires stays enabled: the change is refused. Mods on
    // a cycle that only this mod enabled go with it.
    if (!enabled && effective_enabled_.contains(mod_id)) {
        enabled_list_ = previous_list;
        recompute_enabled();
        return false;
    }
    if (game_running_) {
        // Every mod whose state changes must allow it while a game runs.
        for (const auto& other : mods_) {
            const std::string& id = other->details.mod_id;
            if (before.contains(id) != effective_enabled_.contains(id) && !other->details.runtime_toggleable) {
                enabled_list_ = previous_list;
                recompute_enabled();
                return false;
            }
        }
    }
    // Callbacks run only after every refusal has been ruled out, so a rejected change is never
    // announced to them.
    run_state_callbacks(before, game_running_);
    if (enabled_list_ != previous_list) queue_save();
    return true;
}

std::vector<std::string> ModContext::get_mod_order(const std::string& mod_game_id) const {
    std::vector<std::string> out;
    for (const auto& mod : mods_) {
        if (mod->game == mod_game_id) out.push_back(mod->details.mod_id);
    }
    return out;
}

void ModContext::set_mod_order(const std::string& mod_game_id, const std::vector<std::string>& ids) {
    const std::vector<std::string> current = get_mod_order(mod_game_id);
    std::vector<std::string> wanted;
    // Ids that are unknown or belong to another game are dropped, repeated ones count once, and
    // mods left out of `ids` follow in their current order. `wanted` thus holds exactly the ids of
    // `current`.
    for (const std::string& id : ids) {
        if (std::find(current.begin(), current.end(), id) != current.end() &&
            std::find(wanted.begin(), wanted.end(), id) == wanted.end())
            wanted.push_back(id);
    }
    for (const std::string& id : current) {
        if (std::find(wanted.begin(), wanted.end(), id) == wanted.end()) wanted.push_back(id);
    }
    if (wanted == current) return;
    // The game's mods take the places its mods held in the saved order; other ids keep theirs.
    auto next = wanted.begin();
    // With the saved order a, x, b, c and the wanted order c, a, b, where x is from another game,
    // the result is c, x, a, b. `next` cannot run past the end: saved ids are unique, and
    // apply_order() has added each open mod once.
    for (std::string& id : saved_order_) {
        if (std::find(current.begin(), current.end(), id) != current.end()) id = *next++;
    }
    apply_order();
    for (const ModContentType& type : content_types_) {
        // In a running game only types that can be toggled at runtime hear of the new order.
        if (type.on_reordered && (!game_running_ || type.runtime_toggleable)) type.on_reordered(*this);
    }
    queue_save();
}

std::vector<ModLoadErrorDetails> ModContext::load_mods(const GameEntry&, const std::string&, std::uint8_t*,
                                                       std::uint32_t, std::uint32_t& ram_used) {
    ram_used = 0;
    return {};
}

void ModContext::set_latest_game_mode_id(const std::string& mode_id) {
    latest_game_mode_id_ = mode_id;
    queue_save();
}

namespace {

// The members of mods.json, or nullopt when the value has not its shape.
struct ModsJson {
    std::vector<std::string> enabled;
    std::vector<std::string> order;
    std::string latest_game_mode;
};

// A missing member is allowed and leaves its default. A member of the wrong type, even one
// non-string id, rejects the whole value, so that load_mods_json() turns to the backup.
std::optional<ModsJson> parse_mods_json(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    ModsJson out;
    for (const auto& [key, list] : {std::pair{"enabled_mods", &out.enabled}, std::pair{"mod_order", &out.order}}) {
        const auto found = json.find(key);
        if (found == json.end()) continue;
        if (!found->is_array()) return std::nullopt;
        for (const nlohmann::json& id : *found) {
            if (!id.is_string()) return std::nullopt;
            // Later repeats are dropped, so "a", "b", "a" becomes "a", "b". set_mod_order() relies
            // on the saved order having no repeats.
            if (std::find(list->begin(), list->end(), id.get<std::string>()) == list->end())
                list->push_back(id.get<std::string>());
        }
    }
    const auto latest = json.find("latest_game_mode");
    if (latest != json.end()) {
        if (!latest->is_string()) return std::nullopt;
        out.latest_game_mode = latest->get<std::string>();
    }
    return out;
}

std::optional<ModsJson> read_mods_json(std::ifstream stream) {
    nlohmann::json json;
    if (!stream.is_open() || !read_json_from_stream(stream, json)) return std::nullopt;
    return parse_mods_json(json);
}

} // namespace

void ModContext::load_mods_json() {
    // Set before the attempt, so a missing or damaged file is not read again at each scan.
    mods_json_loaded_ = true;
    if (mods_json_path_.empty()) return;
    std::error_code error;
    const bool main_exists = std::filesystem::exists(mods_json_path_, error);
    std::optional<ModsJson> read;
    if (main_exists) read = read_mods_json(std::ifstream(mods_json_path_, std::ios::binary));
    // The backup is used both when the main file is damaged and when it is missing, but only the
    // damaged case prints a message. If neither can be read, the lists keep their present values.
    if (!read) {
        const bool backup_exists = std::filesystem::exists(backup_path_of(mods_json_path_), error);
        if (backup_exists) read = read_mods_json(open_input_backup_file(mods_json_path_, std::ios::binary));
        if (main_exists) {
            std::fprintf(stderr, "The mod list %s is damaged; using %s instead\n", utf8(mods_json_path_).c_str(),
                         read ? utf8(backup_path_of(mods_json_path_)).c_str() : "the defaults");
        }
    }
    if (!read) return;
    enabled_list_ = std::move(read->enabled);
    saved_order_ = std::move(read->order);
    latest_game_mode_id_ = std::move(read->latest_game_mode);
}

bool ModContext::save_mods_json() {
    // A context without a path keeps its state in memory only.
    if (mods_json_path_.empty()) return false;
    const nlohmann::json json = {
        {"enabled_mods", enabled_list_}, {"latest_game_mode", latest_game_mode_id_}, {"mod_order", saved_order_}};
    std::string why;
    if (!save_json_with_backups(mods_json_path_, json, &why)) {
        std::fprintf(stderr, "Failed to save the mod list %s: %s\n", utf8(mods_json_path_).c_str(), why.c_str());
        return false;
    }
    return true;
}

// Saves are requests to the mod configuration thread; until it runs, they are carried out at once.
void ModContext::queue_save() { save_mods_json(); }

namespace {
std::unique_ptr<ModContext>& context_slot() {
    static std::unique_ptr<ModContext> context = std::make_unique<ModContext>();
    return context;
}
} // namespace

// Guards the shared context. It is not recursive, and the free scan_mods() holds it while
// callbacks run, so a callback must use the ModContext it is given instead of the free functions
// that lock.
std::mutex& mod_context_mutex() {
    static std::mutex mutex;
    return mutex;
}

ModContext& mod_context() { return *context_slot(); }

// Returns the previous context, which the caller then owns. The new one must not be null, because
// mod_context() dereferences the slot.
std::unique_ptr<ModContext> replace_mod_context(std::unique_ptr<ModContext> context) {
    std::lock_guard lock(mod_context_mutex());
    std::swap(context_slot(), context);
    return context;
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().is_mod_auto_enabled(mod_id);
}

std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().get_details_for_mod(mod_id);
}

std::filesystem::path get_mod_filename(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().get_mod_filename(mod_id);
}

std::string get_mod_id_from_filename(const std::filesystem::path& file) {
    std::lock_guard lock(mod_context_mutex());
    return mod_context().get_mod_id_from_filename(file);
}

void close_mods() {
    std::lock_guard lock(mod_context_mutex());
    mod_context().close_mods();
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

// Takes no lock, because recompute_enabled() calls it while the free scan_mods() holds the mutex.
// The first matching entry decides: a range from 1.0.0 to 1.2.3 covers 1.2.3 but not 1.2.4.
std::uint32_t get_mod_block_reason(const std::string& mod_id, const Version& version) {
    for (const BlockEntry& entry : block_table()) {
        if (entry.mod_id == mod_id && version_key(entry.min) <= version_key(version) &&
            version_key(version) <= version_key(entry.max))
            return entry.reason;
    }
    return 0;
}

std::string get_mod_block_reason_text(std::uint32_t reason) {
    switch (reason) {
    case 1: return "This mod has already been integrated into the game";
    case 2: return "This version of the mod is known to cause issues. Please update it";
    case 3: return "This mod is known to cause issues. Please uninstall it";
    // Also the text for 0, which means not blocked, so callers should test for 0 before asking for
    // a text.
    default: return "Reason is unknown";
    }
}

void add_mod_block_entry_for_tests(const std::string& mod_id, const Version& min, const Version& max,
                                   std::uint32_t reason) {
    block_table().push_back({mod_id, min, max, reason});
}

void clear_mod_block_entries_for_tests() { block_table().clear(); }

// Has to run before the first scan, since it gives the context the path from which that scan reads
// mods.json. A folder that cannot be created makes the result false, but the paths are set all the
// same.
bool initialize_mods() {
    N64Quarn::init_decoder();
    const std::filesystem::path base = get_config_path();
    bool ok = true;
    for (const char* folder : {"mods", "mod_config"}) {
        std::error_code error;
        // A folder that already exists is not an error.
        std::filesystem::create_directories(base / folder, error);
        if (error) {
            std::fprintf(stderr, "Failed to create the folder %s: %s\n", (base / folder).string().c_str(),
                         error.message().c_str());
            ok = false;
        }
    }
    std::lock_guard lock(mod_context_mutex());
    mod_context().set_mods_json_path(base / "mods.json");
    mod_context().set_mod_config_folder(base / "mod_config");
    return ok;
}

void scan_mods() {
    const std::filesystem::path folder = get_config_path() / "mods";
    std::lock_guard lock(mod_context_mutex());
    mod_context().scan_mods(folder);
}

} // namespace quarn::mods
