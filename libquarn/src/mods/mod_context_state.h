#pragma once
// What the mod context keeps of an opened mod, shared by the files that implement the context.

#include "quarn/mods.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace quarn::mods {

struct ModContext::OpenedMod {
    ModDetails details;
    std::string game;
    std::filesystem::path file;
    std::unique_ptr<ModFileHandle> files;
    std::set<ModContentTypeId> content_types;
    config::ConfigSchema schema;
    std::shared_ptr<config::Config> config; // also in the context's config store
    std::string native_library; // one plain file name; empty when the mod has none
    bool loose_folder = false;
};

// Where an opened mod's native library lies: inside a loose mod's own folder, beside a package in
// the mods folder. The name is one plain component, so the path never leaves that folder.
inline std::filesystem::path native_library_path(const ModContext::OpenedMod& mod) {
    return (mod.loose_folder ? mod.file : mod.file.parent_path()) / mod.native_library;
}

// A path as UTF-8 text, for messages and byte-order sorting.
inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace quarn::mods
