// "mods.json" and its backup with the mods folder they order, as the scan reads them: whatever
// the bytes, the order is a permutation of the opened mods, only opened mods are enabled, an
// enabled mod's required dependencies are enabled with it, and the file as the scan leaves it
// (rewritten or not) gives a second scan the same order and enabled set.
//
// Input: the main file's bytes up to the first NUL, then the backup's (none when there is no NUL).

#include "quarn/config_path.h"
#include "quarn/mods.h"
#include "quarn/safe_file.h"

#include "harness/zip_writer.h"

#include <nlohmann/json.hpp>

#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

json manifest(const std::string& id, json dependencies = json::array()) {
    return {{"id", id},
            {"game", "skelmoor"},
            {"display_name", id},
            {"version", "1.0.0"},
            {"dependencies", std::move(dependencies)}};
}

// A folder of mods with every kind of dependency: none, required, optional, missing, a cycle.
const fs::path& folder() {
    static const fs::path path = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("quarn-mods-json-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(p / "mods");
        fs::create_directories(p / "mod_config");
        quarn::set_config_path(p);
        const std::map<std::string, json> mods = {
            {"alpha", manifest("alpha")},
            {"beta", manifest("beta", {{{"id", "alpha"}}})},
            {"gamma", manifest("gamma", {{{"id", "alpha"}, {"optional", true}}, {{"id", "absent"}}})},
            {"delta", manifest("delta", {{{"id", "epsilon"}}})},
            {"epsilon", manifest("epsilon", {{{"id", "delta"}}})},
        };
        for (const auto& [id, mod] : mods) {
            harness::ZipWriter zip;
            zip.add("mod.json", mod.dump());
            zip.write(p / "mods" / (id + ".nqm"));
        }
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return p;
    }();
    return path;
}

struct State {
    std::vector<std::string> order;
    std::vector<std::string> enabled, auto_enabled;
};

State scan() {
    quarn::mods::ModContext context;
    context.register_game("skelmoor");
    context.set_mods_json_path(folder() / "mods.json");
    context.set_mod_config_folder(folder() / "mod_config");
    {
        const fuzz::QuietStandardError quiet;
        context.scan_mods(folder() / "mods");
    }
    State state;
    state.order = context.get_mod_order("skelmoor");
    std::vector<std::string> opened;
    for (const quarn::mods::ModDetails& details : context.get_all_mod_details("skelmoor")) {
        opened.push_back(details.mod_id);
        if (context.is_mod_enabled(details.mod_id)) state.enabled.push_back(details.mod_id);
        if (context.is_mod_auto_enabled(details.mod_id)) state.auto_enabled.push_back(details.mod_id);
        const bool on = context.is_mod_enabled(details.mod_id) || context.is_mod_auto_enabled(details.mod_id);
        if (!on) continue;
        for (const quarn::mods::Dependency& dependency : details.dependencies) {
            if (dependency.optional || !context.get_details_for_mod(dependency.mod_id)) continue;
            if (!context.is_mod_enabled(dependency.mod_id) && !context.is_mod_auto_enabled(dependency.mod_id))
                fuzz::fail("an enabled mod's required dependency is not enabled");
        }
    }
    if (opened.size() != 5) fuzz::fail("a mod of the folder did not open");
    std::vector<std::string> sorted_order = state.order, sorted_opened = opened;
    std::sort(sorted_order.begin(), sorted_order.end());
    std::sort(sorted_opened.begin(), sorted_opened.end());
    if (sorted_order != sorted_opened) fuzz::fail("the order is not a permutation of the opened mods");
    for (const std::string& id : state.enabled) {
        if (context.is_mod_auto_enabled(id)) fuzz::fail("a mod is both enabled and auto-enabled");
    }
    return state;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "mods.json";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    std::error_code ignored;
    fs::remove(quarn::backup_path_of(file), ignored);
    fs::remove(quarn::temp_path_of(file), ignored);
    write_file(file, bytes.substr(0, split));
    if (split != std::string::npos) write_file(quarn::backup_path_of(file), bytes.substr(split + 1));

    const State first = scan();
    const State second = scan();
    if (first.order != second.order) fuzz::fail("a second scan reads another order");
    if (first.enabled != second.enabled || first.auto_enabled != second.auto_enabled)
        fuzz::fail("a second scan reads another enabled set");
    return 0;
}
