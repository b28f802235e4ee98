/*
 * Builds a throwaway mod setup in its constructor and undoes it in its destructor, so a test class
 * can inherit it and start with an already scanned mod. The constructor points the config path at
 * the temporary folder, writes the mod's manifest, swaps in a new context and scans the mods
 * folder. Tests then change options through context() and read them back from disk through
 * stored(), which bypasses the values the context holds in memory. The config path and the context
 * are process-wide, so fixtures alive together would have to end in reverse order of construction.
 */
#pragma once
// A process mod context over a temporary config folder holding one loose mod, "cool_mod", whose
// configuration has one option of every kind. Puts the previous context and path back after.

#include "mod_config_thread.h"
#include "quarn/config_path.h"
#include "quarn/mods.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>

namespace quarn_test {

class ModConfigFixture {
public:
    ModConfigFixture() {
        previous_path_ = quarn::get_config_path();
        quarn::set_config_path(folder.path());
        std::filesystem::create_directories(folder / "mod_config");
        std::filesystem::create_directories(folder / "mods" / "cool");
        const nlohmann::json options = {
            {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Fast", "Slow"}}, {"default", "Slow"}},
            {{"id", "speed"},
             {"name", "Speed"},
             {"type", "Number"},
             {"min", 0},
             {"max", 100},
             {"step", 1},
             {"default", 2.5}},
            {{"id", "title"}, {"name", "Title"}, {"type", "String"}, {"default", "Tovrin"}},
            {{"id", "hard"}, {"name", "Hard"}, {"type", "Bool"}, {"default", true}},
        };
        const nlohmann::json manifest = {{"id", "cool_mod"},
                                         {"game", "skelmoor"},
                                         {"version", "1.0.0"},
                                         {"display_name", "Cool Mod"},
                                         {"config_schema", {{"options", options}}}};
        // The unnamed stream closes at the end of this statement, so the manifest is complete on
        // disk before scan_mods runs.
        std::ofstream(folder / "mods" / "cool" / "mod.json") << manifest.dump();
        previous_context_ = quarn::mods::replace_mod_context(std::make_unique<quarn::mods::ModContext>());
        std::lock_guard lock(quarn::mods::mod_context_mutex());
        quarn::mods::ModContext& context = quarn::mods::mod_context();
        context.register_game("skelmoor");
        context.set_mods_json_path(folder / "mods.json");
        context.set_mod_config_folder(folder / "mod_config");
        context.scan_mods(folder / "mods");
    }
    // The thread is joined first, while the context and the folder it works with still exist. The
    // folder member itself goes only after this body has ended.
    ~ModConfigFixture() {
        quarn::mods::join_mod_config_thread();
        quarn::mods::replace_mod_context(std::move(previous_context_));
        quarn::set_config_path(previous_path_);
    }
    ModConfigFixture(const ModConfigFixture&) = delete;
    ModConfigFixture& operator=(const ModConfigFixture&) = delete;

    // The context's methods used here take the config lock only.
    quarn::mods::ModContext& context() { return quarn::mods::mod_context(); }
    std::filesystem::path config_file() const { return folder / "mod_config" / "cool_mod.json"; }
    // The stored value of an option, or null when the file or the value is missing.
    nlohmann::json stored(const std::string& option) const {
        std::ifstream in(config_file());
        // With exceptions turned off, a file that cannot be opened or parsed gives a discarded
        // value. Each key is checked before it is read, because operator[] on a const json
        // requires the key to exist.
        const nlohmann::json file = nlohmann::json::parse(in, nullptr, false);
        if (file.is_discarded() || !file.contains("storage") || !file["storage"].contains(option)) return nullptr;
        return file["storage"][option];
    }

    TempFolder folder;

private:
    std::filesystem::path previous_path_;
    std::unique_ptr<quarn::mods::ModContext> previous_context_;
};

} // namespace quarn_test
