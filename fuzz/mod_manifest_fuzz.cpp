// A mod's "mod.json" with its config schema, as the scan checks it: whatever the bytes, the check
// either refuses them naming a fault or gives a manifest whose configuration holds values of
// each option's own kind and range, whose rules hold values of the kind of the option they name,
// and whose saved configuration loads again as the same values (in their file form: a
// whole-number option is written as a 32-bit integer), which further saves keep exactly.

#include "mod_manifest.h"
#include "quarn/config/config.h"
#include "quarn/config/mod_config.h"
#include "quarn/config_path.h"

#include "fuzz_support.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <variant>

namespace {

namespace fs = std::filesystem;
using quarn::config::Config;
using quarn::config::ConfigSchema;
using quarn::config::ConfigValue;

const fs::path& folder() {
    static const fs::path path = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("quarn-manifest-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(p / "mod_config");
        quarn::set_config_path(p);
        return p;
    }();
    return path;
}

// The mod's configuration as the scan makes it: the options, then every rule pair by pair.
void add_schema(Config& config, const ConfigSchema& schema) {
    for (const quarn::config::ConfigOption& option : schema.options) config.add_option(option);
    for (const bool hiding : {false, true}) {
        const auto& dependencies = hiding ? schema.hidden_dependencies : schema.disable_dependencies;
        for (const auto& [pair, values] : dependencies.values) {
            const std::string& id = schema.options[pair.first].id;
            const std::string& dependency = schema.options[pair.second].id;
            if (hiding) {
                config.add_option_hidden_dependency(id, dependency, values);
            } else {
                config.add_option_disable_dependency(id, dependency, values);
            }
        }
    }
}

void check_values(const Config& config) {
    for (const quarn::config::ConfigOption& option : config.get_config_schema().options) {
        const ConfigValue value = config.get_option_value(option.id);
        if (value.index() != static_cast<std::size_t>(option.type)) fuzz::fail("a value of another kind");
        if (const auto* data = std::get_if<quarn::config::NumberOptionData>(&option.data)) {
            const double number = std::get<double>(value);
            if (!(number >= data->min && number <= data->max)) fuzz::fail("a number outside its option's range");
        }
    }
}

// What a value loads as after a save: itself, except that a whole-number option (precision 0) is
// written truncated toward zero and held to 32 bits, and the load holds a number to its range.
ConfigValue file_form(const quarn::config::ConfigOption& option, const ConfigValue& value) {
    const auto* data = std::get_if<quarn::config::NumberOptionData>(&option.data);
    if (!data || data->precision != 0) return value;
    const double whole = std::clamp(std::trunc(std::get<double>(value)), double{INT32_MIN}, double{INT32_MAX});
    return std::clamp(whole, data->min, data->max);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)folder();
    const std::vector<std::uint8_t> bytes(data, data + size);
    quarn::mods::ModOpenError error{};
    std::string detail;
    const auto manifest = quarn::mods::parse_mod_manifest(bytes, {"skelmoor"}, error, detail);
    if (!manifest) return 0;
    if (!quarn::mods::is_valid_mod_id(manifest->details.mod_id)) fuzz::fail("an invalid id was accepted");
    const ConfigSchema& schema = manifest->config_schema;
    for (const auto* dependencies : {&schema.disable_dependencies, &schema.hidden_dependencies}) {
        for (const auto& [pair, values] : dependencies->values) {
            if (pair.first >= schema.options.size() || pair.second >= schema.options.size())
                fuzz::fail("a rule names an option that is not there");
            for (const ConfigValue& value : values) {
                if (value.index() != static_cast<std::size_t>(schema.options[pair.second].type))
                    fuzz::fail("a rule holds a value of another kind than the option it names");
            }
        }
    }

    // Each pair of a rule holds the rule's values as the named option reads them, whatever the
    // other options the rule names.
    // (The check accepted the manifest, so every member read here is there and of its kind.)
    const nlohmann::json file = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    const nlohmann::json no_options = nlohmann::json::array();
    const nlohmann::json* schema_member = file.contains("config_schema") ? &file.at("config_schema") : nullptr;
    const nlohmann::json& entries =
        schema_member && schema_member->contains("options") ? schema_member->at("options") : no_options;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        for (const auto& [key, dependencies] : {std::pair{"disable_when", &schema.disable_dependencies},
                                                std::pair{"hidden_when", &schema.hidden_dependencies}}) {
            if (!entries[index].contains(key)) continue;
            const nlohmann::json& rule = entries[index].at(key);
            for (const nlohmann::json& id : rule.at("options")) {
                const std::size_t named = schema.options_by_id.at(id.get<std::string>());
                const auto found = dependencies->values.find({index, named});
                if (found == dependencies->values.end()) fuzz::fail("a pair of a rule is missing");
                const std::vector<ConfigValue>& held = found->second;
                if (held.size() != rule.at("values").size()) fuzz::fail("a pair holds another number of values");
                const quarn::config::ConfigOption& option = schema.options[named];
                for (std::size_t v = 0; v < held.size(); ++v) {
                    const nlohmann::json& value = rule.at("values").at(v);
                    if (const auto* data = std::get_if<quarn::config::EnumOptionData>(&option.data)) {
                        const auto entry = quarn::config::find_enum_option(data->options, value.get<std::string>());
                        if (held[v] != ConfigValue{entry->value}) fuzz::fail("a pair holds another option's entry");
                    }
                }
            }
        }
    }

    // The defaults are the values before anyone touches them: a save and a load keep them.
    Config config;
    config.set_mod_id(manifest->details.mod_id);
    add_schema(config, schema);
    check_values(config);
    std::error_code ignored;
    fs::remove(config.get_file_path(), ignored);
    if (!config.save()) return 0; // an id the store refuses as a file name, or a full disk
    Config again;
    again.set_mod_id(manifest->details.mod_id);
    add_schema(again, schema);
    {
        const fuzz::QuietStandardError quiet;
        if (!quarn::mods::parse_mod_config_storage(manifest->details.mod_id, again))
            fuzz::fail("a saved configuration does not load");
    }
    check_values(again);
    for (const quarn::config::ConfigOption& option : schema.options) {
        if (again.get_option_value(option.id) != file_form(option, config.get_option_value(option.id)))
            fuzz::fail("a saved configuration loads as other values");
    }
    // Once in its file form, a value is kept exactly by every further save and load.
    if (!again.save()) fuzz::fail("a loaded configuration cannot be saved");
    Config third;
    third.set_mod_id(manifest->details.mod_id);
    add_schema(third, schema);
    {
        const fuzz::QuietStandardError quiet;
        if (!quarn::mods::parse_mod_config_storage(manifest->details.mod_id, third))
            fuzz::fail("a saved configuration does not load");
    }
    for (const quarn::config::ConfigOption& option : schema.options) {
        if (third.get_option_value(option.id) != again.get_option_value(option.id))
            fuzz::fail("a saved and loaded configuration changes on the next save");
    }
    fs::remove(config.get_file_path(), ignored);
    return 0;
}
