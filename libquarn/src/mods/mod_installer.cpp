// Staging dropped mod files: what a dropped file may be, the checks a scan of the mods folder
// makes, and the bounded copies into the mods folder.
//
// Every package is first written under a temporary staged name of its own, checked there (the
// bytes checked are the bytes that will be installed), and only then renamed to its destination's
// staged name, which comes from the mod's id and never from a name stored in an archive.
#include "mod_context_state.h"
#include "mod_files.h"
#include "mod_manifest.h"
#include "quarn/config/config.h"
#include "quarn/config_path.h"
#include "quarn/mod_install.h"
#include "quarn/safe_file.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace quarn::mods {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t gib = std::uint64_t{1} << 30;
// A member extracted from a zip of packages, and a dropped file copied whole.
constexpr std::uint64_t max_member_size = gib;
constexpr std::uint64_t max_file_size = 4 * gib;
constexpr const char* package_extension = "nqm";
constexpr const char* native_extension = "so";
constexpr const char* zip_extension = "zip";
constexpr const char* not_a_mod = "not a valid zip or mod";

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The base name of an entry name, whichever separator it uses.
std::string base_name(const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The lower-case extension without its dot; empty when there is none.
std::string extension_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string{} : lower(name.substr(dot + 1));
}

std::string stem_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Hands `size` bytes of the file to `sink`: fewer or more than that (a file changed while it is
// read) is a failure.
bool copy_file_bytes(const fs::path& file, std::uint64_t size, const ByteSink& sink, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return false;
    }
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    std::uint64_t left = size;
    while (left > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(wanted));
        if (static_cast<std::size_t>(in.gcount()) != wanted) {
            why = "changed while it was read";
            return false;
        }
        if (!sink(buffer.data(), wanted)) {
            why = "cannot write the copy";
            return false;
        }
        left -= wanted;
    }
    if (in.peek() != std::ifstream::traits_type::eof()) {
        why = "changed while it was read";
        return false;
    }
    return true;
}

using Fill = std::function<bool(const ByteSink& sink, std::string& why)>;

// Writes what `fill` hands over into `target` and pushes it to the disk; on failure the target
// is gone. A file or link already at the target is replaced, never written through.
bool write_staged(const fs::path& target, const Fill& fill, std::string& why) {
    std::error_code error;
    fs::remove(target, error);
    bool ok = false;
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) {
            why = "cannot create " + utf8(target.filename());
        } else {
            ok = fill(
                [&out](const std::uint8_t* data, std::size_t size) {
                    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
                    return out.good();
                },
                why);
            out.flush();
            if (ok && !out.good()) {
                why = "cannot write " + utf8(target.filename());
                ok = false;
            }
            out.close();
            if (ok && out.fail()) {
                why = "cannot write " + utf8(target.filename());
                ok = false;
            }
        }
    }
    if (ok && !sync_file_data(target)) {
        why = utf8(target.filename()) + " did not reach the disk";
        ok = false;
    }
    if (!ok) fs::remove(target, error);
    return ok;
}

// A package or native library of the drop, before it is staged.
struct Source {
    std::string label;     // names it in messages: the dropped file, or "<zip>: <member>"
    std::string name;      // the base name of the dropped file or member
    std::string extension; // lower case
};

struct StagedNative {
    std::string label;
    fs::path destination;
    bool claimed = false;
};

using FreeSpace = std::function<std::optional<std::uint64_t>(const fs::path& folder)>;

// A package or container type the installer takes.
struct Container {
    std::string spelling;
    bool requires_manifest = true;
};

// The package extension and every registered container type, by lower-case extension. Called
// with the mod-context lock held.
std::map<std::string, Container> installable_containers() {
    std::map<std::string, Container> containers;
    for (const auto& [extension, requires_manifest] : mod_context().container_types())
        containers.emplace(lower(extension), Container{extension, requires_manifest});
    containers.emplace(package_extension, Container{package_extension, true});
    return containers;
}

class Stager {
public:
    Stager(ModInstallation& out, FreeSpace free_space) : out_(out), free_space_(std::move(free_space)) {
        mods_folder_ = get_config_path() / "mods";
        std::lock_guard lock(mod_context_mutex());
        games_ = mod_context().registered_games();
        containers_ = installable_containers();
    }

    void stage(const fs::path& dropped) {
        const std::string name = utf8(dropped.filename());
        std::error_code error;
        const fs::file_status status = fs::status(dropped, error);
        if (!fs::exists(status)) {
            fail(name, "cannot be read (" + error.message() + ")");
            return;
        }
        if (!fs::is_regular_file(status)) {
            fail(name, std::string(not_a_mod) + (fs::is_directory(status) ? " (a folder)" : ""));
            return;
        }
        const std::uint64_t size = fs::file_size(dropped, error);
        if (error || !std::ifstream(dropped, std::ios::binary)) {
            fail(name, "cannot be read" + (error ? " (" + error.message() + ")" : std::string{}));
            return;
        }
        const Source source{name, name, extension_of(name)};
        const Fill copy = [&](const ByteSink& sink, std::string& why) {
            return copy_file_bytes(dropped, size, sink, why);
        };
        if (source.extension == zip_extension) {
            stage_zip(dropped, name);
        } else if (source.extension == native_extension) {
            stage_native(source, size, max_file_size, copy);
        } else if (is_package_extension(source.extension)) {
            // Checked where it lies first, so that a refused file costs no copy.
            std::string fault;
            if (!check_package(dropped, source, fault)) {
                fail(source.label, fault);
                return;
            }
            stage_package(source, size, max_file_size, copy);
        } else {
            fail(name, not_a_mod);
        }
    }

    // Ties each package's native library to it; a library no package names is refused.
    void finish() {
        for (std::size_t i = 0; i < out_.entries.size(); ++i) {
            const std::string& library = native_libraries_[i];
            if (library.empty()) continue;
            const auto found = natives_.find(library);
            if (found == natives_.end()) {
                fail(labels_[i], "names its native library " + library + ", which was not dropped with it");
                continue;
            }
            found->second.claimed = true;
            ModInstallEntry& entry = out_.entries[i];
            entry.additional_files.push_back(found->second.destination);
            entry.overwrites = entry.overwrites || occupied(found->second.destination);
        }
        for (auto& [library, native] : natives_) {
            if (native.claimed) continue;
            fail(native.label, std::string(not_a_mod) + " (no dropped package names it as its native library)");
            discard(staged_path(native.destination));
        }
    }

private:
    // Dropped names are matched without regard to case; the installed file takes the registered
    // spelling, so that a scan recognises it.
    bool is_package_extension(const std::string& extension) const { return containers_.contains(extension); }
    bool requires_manifest(const std::string& extension) const { return containers_.at(extension).requires_manifest; }
    std::string canonical(const std::string& extension) const { return containers_.at(extension).spelling; }

    void fail(const std::string& label, const std::string& reason) { out_.errors.push_back(label + ": " + reason); }

    static bool occupied(const fs::path& path) {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    }

    static void track(const fs::path& staged) {
        std::lock_guard lock(mod_context_mutex());
        mod_context().add_staged_file(staged);
    }
    static void discard(const fs::path& staged) {
        std::error_code error;
        fs::remove(staged, error);
        std::lock_guard lock(mod_context_mutex());
        mod_context().remove_staged_file(staged);
    }

    // Free space and the size limit, before anything is written.
    bool fits(const Source& source, std::uint64_t size, std::uint64_t limit) {
        if (size > limit) {
            fail(source.label, "larger than " + std::to_string(limit / gib) + " GiB");
            return false;
        }
        if (const std::optional<std::uint64_t> available = free_space_(mods_folder_); available && size > *available) {
            fail(source.label, "larger than the free space of the mods folder");
            return false;
        }
        return true;
    }

    // The checks a scan makes of a package or container, and those of a code mod; nullopt with
    // `fault` set when it would be refused.
    std::optional<ModManifest> check_package(const fs::path& file, const Source& source, std::string& fault) const {
        ModOpenError kind{};
        std::string detail;
        std::unique_ptr<ModFileHandle> files = open_mod_zip(file, kind, detail);
        auto refuse = [&](ModOpenError error, const std::string& why) {
            fault = open_error_to_string(error) + (why.empty() ? "" : " (" + why + ")");
            return std::nullopt;
        };
        if (!files) return refuse(kind, detail);
        ModManifest manifest;
        if (files->exists("mod.json")) {
            if (const std::uint64_t bytes = files->size("mod.json"); bytes > max_manifest_size)
                return refuse(ModOpenError::ManifestTooLarge, std::to_string(bytes) + " bytes");
            std::string why;
            const auto bytes = files->read("mod.json", &why);
            if (!bytes) return refuse(ModOpenError::NotAZip, why);
            auto parsed = parse_mod_manifest(*bytes, games_, kind, detail);
            if (!parsed) return refuse(kind, detail);
            manifest = std::move(*parsed);
        } else if (requires_manifest(source.extension)) {
            return refuse(ModOpenError::NoManifest, "");
        } else {
            if (games_.empty()) return refuse(ModOpenError::InvalidGame, "no game is registered");
            manifest.details.mod_id = mod_id_from_stem(stem_of(source.name));
            manifest.game = games_.front();
        }
        const bool has_symbols = files->exists("mod_syms.bin");
        if (has_symbols != files->exists("mod_binary.bin")) {
            fault = has_symbols ? "mod_syms.bin without mod_binary.bin" : "mod_binary.bin without mod_syms.bin";
            return std::nullopt;
        }
        return manifest;
    }

    // Where the mod of that id goes: the file of the opened mod of that id, else "<id>.<extension>"
    // in the mods folder. Empty with `fault` set when it cannot be installed there.
    fs::path destination_for(const std::string& mod_id, const std::string& extension, std::string& fault) const {
        fs::path installed;
        {
            std::lock_guard lock(mod_context_mutex());
            installed = mod_context().get_mod_filename(mod_id);
        }
        std::error_code error;
        if (!installed.empty()) {
            if (fs::is_directory(installed, error)) {
                fault = "the installed mod " + mod_id + " is the folder " + utf8(installed.filename()) +
                        "; remove the folder first";
                return {};
            }
            if (extension_of(utf8(installed.filename())) != extension) {
                fault = "the installed mod " + mod_id + " is the file " + utf8(installed.filename()) +
                        " of another kind; remove it first";
                return {};
            }
            return installed;
        }
        const std::string name = mod_id + "." + canonical(extension);
        if (!is_valid_mod_id(mod_id) || !config::is_plain_file_name(name)) {
            fault = "the mod id " + mod_id + " cannot name a file";
            return {};
        }
        const fs::path destination = mods_folder_ / name;
        if (fs::is_directory(destination, error)) {
            fault = "a folder " + name + " is in the way; a folder is never replaced by a file";
            return {};
        }
        return destination;
    }

    // A destination no other file of the drop takes.
    bool claim(const Source& source, const fs::path& destination) {
        const auto [it, fresh] = destinations_.emplace(destination.lexically_normal(), source.label);
        if (!fresh) fail(source.label, "goes to " + utf8(destination.filename()) + " as " + it->second + " does");
        return fresh;
    }

    fs::path temporary_name() {
        return mods_folder_ /
               (".installing-" + std::to_string(::getpid()) + "-" + std::to_string(temporaries_++) + ".new");
    }

    void stage_package(const Source& source, std::uint64_t size, std::uint64_t limit, const Fill& fill) {
        if (!fits(source, size, limit)) return;
        const fs::path temporary = temporary_name();
        track(temporary);
        std::string why;
        if (!write_staged(temporary, fill, why)) {
            fail(source.label, "cannot be copied (" + why + ")");
            discard(temporary);
            return;
        }
        std::optional<ModManifest> manifest = check_package(temporary, source, why);
        if (!manifest) {
            fail(source.label, why);
            discard(temporary);
            return;
        }
        const std::string& mod_id = manifest->details.mod_id;
        if (const auto [it, fresh] = ids_.emplace(mod_id, source.label); !fresh) {
            fail(source.label, "has the mod id " + mod_id + " of " + it->second + " as well");
            discard(temporary);
            return;
        }
        const fs::path destination = destination_for(mod_id, source.extension, why);
        if (destination.empty()) {
            fail(source.label, why);
            discard(temporary);
            return;
        }
        if (!claim(source, destination)) {
            discard(temporary);
            return;
        }
        const fs::path staged = staged_path(destination);
        track(staged);
        std::error_code error;
        fs::remove(staged, error);
        fs::rename(temporary, staged, error);
        if (error) {
            fail(source.label, "cannot be staged as " + utf8(staged.filename()) + " (" + error.message() + ")");
            discard(temporary);
            discard(staged);
            return;
        }
        discard(temporary);
        ModDetails& details = manifest->details;
        // A container without manifest is listed under its file's name, as a scan will list it.
        if (details.display_name.empty()) details.display_name = utf8(destination.stem());
        out_.entries.push_back(
            {details.mod_id, details.display_name, details.version, destination, {}, occupied(destination)});
        native_libraries_.push_back(manifest->native_library);
        labels_.push_back(source.label);
    }

    void stage_native(const Source& source, std::uint64_t size, std::uint64_t limit, const Fill& fill) {
        if (!config::is_plain_file_name(source.name)) {
            fail(source.label, "cannot name a file");
            return;
        }
        const fs::path destination = mods_folder_ / source.name;
        if (!fits(source, size, limit) || !claim(source, destination)) return;
        const fs::path staged = staged_path(destination);
        track(staged);
        std::string why;
        if (!write_staged(staged, fill, why)) {
            fail(source.label, "cannot be copied (" + why + ")");
            discard(staged);
            return;
        }
        natives_.emplace(source.name, StagedNative{source.label, destination});
    }

    // Every member whose name ends in a package, container or native-library extension, at any
    // depth, counts as one dropped file under its base name.
    void stage_zip(const fs::path& dropped, const std::string& name) {
        ModOpenError kind{};
        std::string detail;
        std::unique_ptr<ModZip> zip = open_mod_zip_whole(dropped, kind, detail);
        if (!zip) {
            fail(name, open_error_to_string(kind) + " (" + detail + ")");
            return;
        }
        bool any_package = false;
        for (std::size_t i = 0; i < zip->entries().size(); ++i) {
            const ModZip::Entry& entry = zip->entries()[i];
            const std::string member = base_name(entry.name);
            const Source source{name + ": " + entry.name, member, extension_of(member)};
            const Fill extract = [&zip, i](const ByteSink& sink, std::string& why) {
                return zip->copy_entry(i, sink, why);
            };
            if (member.empty()) continue;
            if (is_package_extension(source.extension)) {
                any_package = true;
                stage_package(source, entry.size, max_member_size, extract);
            } else if (source.extension == native_extension) {
                stage_native(source, entry.size, max_member_size, extract);
            }
        }
        if (any_package) return;
        // A package packed by hand under the wrong name is the likeliest zip without packages.
        const bool is_package = std::any_of(zip->entries().begin(), zip->entries().end(),
                                            [](const ModZip::Entry& entry) { return entry.name == "mod.json"; });
        fail(name, is_package ? "holds no mod package, but is one itself: a zip archive with a mod.json is a mod "
                                "package when named .nqm (rename it " +
                                    stem_of(name) + ".nqm)"
                              : std::string("holds no mod package"));
    }

    ModInstallation& out_;
    fs::path mods_folder_;
    std::vector<std::string> games_;
    std::map<std::string, Container> containers_; // by lower-case extension, packages included
    // Beside each entry of `out_`: the native library its manifest names, and its label.
    std::vector<std::string> native_libraries_;
    std::vector<std::string> labels_;
    std::map<std::string, StagedNative> natives_; // by file name
    FreeSpace free_space_;
    std::map<std::string, std::string> ids_; // mod id -> label of the package that has it
    std::map<fs::path, std::string> destinations_;
    std::size_t temporaries_ = 0;
};

} // namespace

DroppedFile look_at_dropped_file(const std::filesystem::path& path) {
    DroppedFile look;
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return look;
    std::map<std::string, Container> containers;
    {
        std::lock_guard lock(mod_context_mutex());
        containers = installable_containers();
    }
    // What the installer stages of a dropped file or of a zip's member, by its name.
    const auto staged = [&](const std::string& name) {
        const std::string extension = extension_of(name);
        return containers.contains(extension) || extension == native_extension;
    };
    const std::string name = utf8(path.filename());
    if (extension_of(name) != zip_extension) {
        look.kind = staged(name) ? DroppedFileKind::ModFile : DroppedFileKind::Other;
        return look;
    }
    ModOpenError kind{};
    std::unique_ptr<ModZip> zip = open_mod_zip_whole(path, kind, look.detail);
    if (!zip) {
        look.kind = DroppedFileKind::DamagedZip;
        look.detail = open_error_to_string(kind) + " (" + look.detail + ")";
        return look;
    }
    look.detail.clear();
    look.kind = DroppedFileKind::Zip;
    for (const ModZip::Entry& entry : zip->entries()) {
        // A mod.json is a package packed under the wrong name, which the installer explains.
        if (staged(base_name(entry.name)) || entry.name == "mod.json") {
            look.kind = DroppedFileKind::ModFile;
            look.zip_members.clear();
            return look;
        }
        look.zip_members.push_back(entry.name);
    }
    return look;
}

void ModInstaller::install_mods(const std::vector<std::filesystem::path>& paths, const InstallProgress& progress,
                                ModInstallation& out) {
    Stager stager(out, [this](const fs::path& folder) { return free_space(folder); });
    for (std::size_t i = 0; i < paths.size(); ++i) {
        stager.stage(paths[i]);
        if (progress) progress(i + 1, paths.size());
    }
    stager.finish();
}

std::optional<std::uint64_t> ModInstaller::free_space(const std::filesystem::path& mods_folder) {
    std::error_code error;
    const fs::space_info space = fs::space(mods_folder, error);
    if (error) return std::nullopt;
    return space.available;
}

} // namespace quarn::mods
