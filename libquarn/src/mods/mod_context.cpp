// Opening the mods of the mods folder and answering what is known of them.

#include "mod_config_thread.h"
#include "mod_context_state.h"
#include "mod_files.h"
#include "mod_manifest.h"
#include "quarn/config/mod_config.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quarn::mods {

namespace {

// Turns the mods folder into a list of opened mods and answers questions about them from that
// list. A scan closes the old mods, settles what an interrupted installation left, opens each
// entry with its manifest, files and configuration, then applies the order and the enabled state
// and notifies the content types. Games, content types and container types have to be registered
// before the scan that should use them. Each configuration is shared between its mod and the
// config store, whose mutex guards the store's map. Pointers and references into a mod are good
// only until the mods are closed, which every scan does first.
constexpr const char* package_extension = "nqm";

// The leading dot is dropped and the case kept: "pack.nqm" gives "nqm", "pack.NQM" gives "NQM",
// which is not the package extension, and "README" gives an empty string.
std::string extension_of(const std::filesystem::path& file) {
    const std::string extension = utf8(file.extension());
    return extension.empty() ? extension : extension.substr(1);
}

// The size test comes first because the subtraction would wrap around for a text shorter than the
// tail.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Why a file of the mods folder is not opened. A zip archive holding a manifest is a package
// under the wrong name, the likeliest slip of someone packing a mod by hand.
std::string skip_reason(const std::filesystem::path& file) {
    std::string lower = extension_of(file);
    // Only ASCII letters are lowered, independent of the locale, so "Pack.ZIP" is looked into as
    // well.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "zip") {
        ModOpenError kind{};
        std::string detail;
        const std::unique_ptr<ModFileHandle> files = open_mod_zip(file, kind, detail);
        if (files && files->exists("mod.json")) {
            return "a zip archive holding a mod.json, but mod packages end in .nqm (rename it " + utf8(file.stem()) +
                   "." + package_extension + ")";
        }
        // An archive that could not be opened ends here too; its error kind and detail are not
        // reported.
        return "a zip archive, not a mod package (mod packages end in .nqm; Install Mods takes a zip of packages)";
    }
    return "not a mod package, container or folder";
}

// Builds the mod's configuration from its schema and loads its stored values.
std::unique_ptr<config::Config> make_mod_config(const ModDetails& details, const config::ConfigSchema& schema) {
    auto config = std::make_unique<config::Config>();
    config->set_mod_id(details.mod_id);
    config->set_mod_version(details.version.to_string());
    // Options go in before the dependencies, which refer to them by id.
    for (const config::ConfigOption& option : schema.options) config->add_option(option);
    // The first pass adds the disable dependencies, the second the hidden ones; both tables have
    // the same shape.
    for (const bool hiding : {false, true}) {
        const config::OptionDependencies& dependencies =
            hiding ? schema.hidden_dependencies : schema.disable_dependencies;
        for (const auto& [dependency, dependents] : dependencies.dependents) {
            for (std::size_t dependent : dependents) {
                // The schema keeps options by index, and the values are keyed by dependent first:
                // option 2 depending on option 0 is found under {2, 0}. A pair without values adds
                // no dependency.
                const auto values = dependencies.values.find({dependent, dependency});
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
    // Stored values are loaded last, when every option they can belong to exists.
    parse_mod_config_storage(details.mod_id, *config);
    return config;
}

} // namespace

// The store is shared because a queued save holds it too and may be written after this context is
// gone.
ModContext::ModContext() : config_store_(std::make_shared<ModConfigStore>()) {}
ModContext::~ModContext() = default;

// The order of registration counts: a container without a manifest is given the first game.
void ModContext::register_game(const std::string& mod_game_id) { games_.push_back(mod_game_id); }

// The id is the type's index in content_types_, so the third type registered gets 2. Scans count
// through the ids on that basis.
ModContentTypeId ModContext::register_mod_content_type(ModContentType type) {
    content_types_.push_back(std::move(type));
    return content_types_.size() - 1;
}

// The extension is given without its dot. An empty one, one with a dot or path separator, the
// package extension and one already registered are refused. Content types must be registered
// first: with two of them, ids 0 and 1 pass and 2 is refused. A refusal changes nothing.
bool ModContext::register_mod_container_type(const std::string& extension,
                                             const std::vector<ModContentTypeId>& content_types,
                                             bool requires_manifest) {
    if (extension.empty() || extension.find_first_of("./\\") != std::string::npos || extension == package_extension ||
        container_types_.contains(extension))
        return false;
    for (ModContentTypeId id : content_types) {
        if (id >= content_types_.size()) return false;
    }
    container_types_.emplace(extension, std::pair{content_types, requires_manifest});
    return true;
}

// The value tells whether a container with that extension must hold a manifest.
std::map<std::string, bool> ModContext::container_types() const {
    std::map<std::string, bool> types;
    for (const auto& [extension, type] : container_types_) types.emplace(extension, type.second);
    return types;
}

// Normalizing makes different spellings of a path match, as "mods/./a.nqm.new" and
// "mods/a.nqm.new" do. It works on the text alone, so a relative and an absolute path to one file
// stay different.
void ModContext::add_staged_file(const std::filesystem::path& file) { staged_files_.insert(file.lexically_normal()); }
void ModContext::remove_staged_file(const std::filesystem::path& file) { staged_files_.erase(file.lexically_normal()); }

// The list owns each mod through a pointer, so a result stays good when the list is reordered, but
// not once it is cleared.
const ModContext::OpenedMod* ModContext::find(const std::string& mod_id) const {
    for (const auto& mod : mods_) {
        if (mod->details.mod_id == mod_id) return mod.get();
    }
    return nullptr;
}

void ModContext::close_mods() {
    {
        // Option values are looked up through this map under the same lock, possibly from other
        // threads. A save still queued keeps its own share of the configuration.
        std::lock_guard lock(config_store_->mutex);
        config_store_->configs.clear();
    }
    mods_.clear();
    effective_enabled_.clear();
    auto_enabled_.clear();
    cycle_mods_.clear();
}

// The caller must not hold the config lock: it is a plain mutex, and both closing and opening mods
// take it.
void ModContext::scan_mods(const std::filesystem::path& mods_folder) {
    close_mods();
    open_errors_.clear();
    skipped_files_.clear();
    auto list_entries = [&mods_folder] {
        std::vector<std::filesystem::path> entries;
        std::error_code error;
        // The error code keeps a missing or unreadable folder from throwing; the scan then works
        // with the entries read so far, possibly none.
        for (std::filesystem::directory_iterator it(mods_folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        // Byte order of the names, so that duplicates resolve and the default order is the same
        // everywhere.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return utf8(a.filename()) < utf8(b.filename()); });
        return entries;
    };
    // The installer's leftovers first, so that a restored mod opens in this scan.
    for (const std::filesystem::path& entry : list_entries()) {
        const std::string name = utf8(entry.filename());
        std::error_code status_error;
        // Only files are treated as leftovers. A folder named "x.old" stays untouched and can
        // still open as a mod below.
        if (std::filesystem::is_directory(entry, status_error)) continue;
        if (ends_with(name, ".new")) {
            // Staged by an installation that waits for its answer, or left behind by one that ended.
            if (staged_files_.contains(entry.lexically_normal())) continue;
            if (std::filesystem::remove(entry, status_error))
                std::fprintf(stderr, "Removed the unfinished installation %s\n", utf8(entry).c_str());
        } else if (ends_with(name, ".old")) {
            // A replaced mod set aside by an interrupted installation: put back when its place is empty.
            const std::filesystem::path original = entry.parent_path() / entry.stem();
            // The stem of "a.nqm.old" is "a.nqm". If the check itself fails, the place counts as
            // taken and the file is not renamed.
            if (!std::filesystem::exists(original, status_error) && !status_error) {
                std::filesystem::rename(entry, original, status_error);
                if (!status_error)
                    std::fprintf(stderr, "Restored %s from an interrupted installation\n", utf8(original).c_str());
            }
        }
    }
    // The folder is listed again because the pass above may have removed or renamed files.
    const std::vector<std::filesystem::path> entries = list_entries();

    // A failure is printed and recorded for this entry only; the scan goes on with the next one.
    auto fail = [this](const std::filesystem::path& file, ModOpenError kind, const std::string& detail) {
        std::printf("Error opening mod %s: %s (%s)\n", utf8(file).c_str(), open_error_to_string(kind).c_str(),
                    detail.c_str());
        std::fflush(stdout);
        open_errors_.push_back({file, kind, detail});
    };

    // These files are judged after the loop, since one may be the native library of a mod that
    // sorts later.
    std::vector<std::filesystem::path> skipped;
    for (const std::filesystem::path& entry : entries) {
        const std::string name = utf8(entry.filename());
        std::error_code status_error;
        const bool is_folder = std::filesystem::is_directory(entry, status_error);
        // Leftovers that are still there are passed over without an error or a skip reason.
        if (!is_folder && (ends_with(name, ".new") || ends_with(name, ".old"))) continue;
        std::unique_ptr<ModFileHandle> files;
        const std::string extension = extension_of(entry);
        bool requires_manifest = true;
        std::vector<ModContentTypeId> container_content;
        if (is_folder) {
            files = open_mod_folder(entry);
            // A folder without a manifest is simply not a mod, so it is neither an error nor
            // listed as skipped.
            if (!files->exists("mod.json")) continue;
        } else {
            // The package extension can never be registered as a container, so packages keep the
            // defaults: manifest required, no content types implied.
            const auto container = container_types_.find(extension);
            if (extension != package_extension && container == container_types_.end()) {
                skipped.push_back(entry);
                continue;
            }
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
        // A manifest is used whenever there is one, even in a container that does not need it.
        if (files->exists("mod.json")) {
            // Checked before reading, so that a declared size of gigabytes is never allocated.
            if (const std::uint64_t bytes = files->size("mod.json"); bytes > max_manifest_size) {
                fail(entry, ModOpenError::ManifestTooLarge, std::to_string(bytes) + " bytes");
                continue;
            }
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
            // Without a manifest the file name stands in: "Cool Pack" from the stem becomes the
            // display name, and the id is derived from it.
            const std::string stem = utf8(entry.stem());
            manifest.details.mod_id = mod_id_from_stem(stem);
            manifest.details.display_name = stem;
            if (games_.empty()) {
                fail(entry, ModOpenError::InvalidGame, "no game is registered");
                continue;
            }
            manifest.game = games_.front();
        }
        // Entries come in name order, so the first name wins: if a.nqm and b.nqm carry the same
        // id, b.nqm fails with "a.nqm" as the detail.
        if (const OpenedMod* first = find(manifest.details.mod_id)) {
            fail(entry, ModOpenError::DuplicateMod, utf8(first->file.filename()));
            continue;
        }

        auto mod = std::make_unique<OpenedMod>();
        mod->details = std::move(manifest.details);
        mod->game = std::move(manifest.game);
        mod->file = entry;
        mod->native_library = std::move(manifest.native_library);
        mod->loose_folder = is_folder;
        mod->schema = std::move(manifest.config_schema);
        for (ModContentTypeId id = 0; id < content_types_.size(); ++id) {
            if (files->exists(content_types_[id].file_name)) mod->content_types.insert(id);
        }
        // A container's registered content types count even when their files are not in it.
        mod->content_types.insert(container_content.begin(), container_content.end());
        mod->files = std::move(files);
        // The configuration is built from the details and schema now in the mod, as the manifest's
        // were moved out. Its stored values are read before the lock is taken, so readers do not
        // wait for that.
        mod->config = make_mod_config(mod->details, mod->schema);
        {
            std::lock_guard lock(config_store_->mutex);
            config_store_->configs[mod->details.mod_id] = mod->config;
        }
        mods_.push_back(std::move(mod));
    }
    for (const std::filesystem::path& file : skipped) {
        // Only mods that opened are asked, so the library of a mod that failed is reported as
        // skipped.
        const bool named = std::any_of(mods_.begin(), mods_.end(), [&](const auto& mod) {
            return !mod->native_library.empty() && native_library_path(*mod) == file;
        });
        if (named) continue;
        const std::string reason = skip_reason(file);
        std::printf("Skipping %s: %s\n", utf8(file).c_str(), reason.c_str());
        skipped_files_.push_back({file, reason});
    }
    std::fflush(stdout);

    // Closing the mods does not reset this flag, so a rescan does not load the file over the state
    // in memory.
    if (!mods_json_loaded_) load_mods_json();
    apply_order();
    recompute_enabled();
    // Callbacks wait until the enabled state of all mods is settled, so they can ask about any
    // mod. They run for automatically enabled mods too, and must not start a scan, which would
    // clear the list being walked.
    for (const auto& mod : mods_) {
        if (!effective_enabled_.contains(mod->details.mod_id)) continue;
        for (ModContentTypeId id : mod->content_types) {
            if (content_types_[id].on_enabled) content_types_[id].on_enabled(*this, mod->details.mod_id);
        }
    }
}

// Copies are returned in list order, for disabled mods as well.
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

// An automatically enabled mod is in both sets and gives false here; is_mod_auto_enabled reports
// it.
bool ModContext::is_mod_enabled(const std::string& mod_id) {
    return effective_enabled_.contains(mod_id) && !auto_enabled_.contains(mod_id);
}

bool ModContext::is_mod_auto_enabled(const std::string& mod_id) { return auto_enabled_.contains(mod_id); }

std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    const OpenedMod* mod = find(mod_id);
    return mod ? mod->file : std::filesystem::path{};
}

// Only the last path component is compared, so a file of the same name in another folder matches
// too. No match gives an empty string.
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
    // The DDS file is preferred. The PNG is tried when the DDS is absent or cannot be read.
    for (const char* name : {"thumb.dds", "thumb.png"}) {
        if (!mod->files->exists(name)) continue;
        // Checked before reading: the declared size is the package's claim, up to a gigabyte.
        if (const std::uint64_t bytes = mod->files->size(name); bytes > max_thumbnail_size) {
            std::fprintf(stderr, "Mod %s: %s is %llu bytes, more than a thumbnail can be (%zu); not shown\n",
                         mod_id.c_str(), name, static_cast<unsigned long long>(bytes), max_thumbnail_size);
            // An oversized file ends the search, so a DDS over the limit is not followed by the
            // PNG.
            return {};
        }
        if (auto bytes = mod->files->read(name)) return *bytes;
    }
    return {};
}

const config::ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    // An unknown id needs something lasting to refer to, hence the static empty schema.
    static const config::ConfigSchema empty;
    const OpenedMod* mod = find(mod_id);
    return mod ? mod->schema : empty;
}

// The pointer carries no share of the configuration, and its values are guarded by config_mutex().
config::Config* ModContext::get_mod_config(const std::string& mod_id) {
    const OpenedMod* mod = find(mod_id);
    return mod ? mod->config.get() : nullptr;
}

} // namespace quarn::mods
