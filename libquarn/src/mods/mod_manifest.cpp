/*
 * Turns the raw bytes of a mod's JSON manifest into a ModManifest, or into an error code and a
 * short detail naming the field at fault. The helpers check one field each and throw a Fault when
 * it has the wrong form; the two public parse functions catch it and turn it into their out
 * parameters, so no Fault leaves them. The config schema is built in two passes, first the options
 * and then the rules between them, and parse_config_schema offers that step alone. The id rules
 * are shared by the manifest check and by the function that makes an id from a file stem.
 */
#include "mod_manifest.h"

#include "../json_error.h"
#include "quarn/json_integer.h"

#include <platform/utf8.h>

#include <algorithm>
#include <set>

namespace quarn::mods {

namespace {

// Explicit ASCII ranges keep the answer independent of the locale, and every byte of a multi-byte
// UTF-8 character falls outside them. Both is_valid_mod_id and mod_id_from_stem rely on this set,
// so a change here moves both.
bool is_id_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Thrown by the helpers to leave nested parsing in one step. It does not derive from
// std::exception, so a handler for that type would miss it; a new caller of the helpers has to
// catch Fault itself.
struct Fault {
    ModOpenError error;
    std::string detail;
};

// Null means the key is absent. A key written with the JSON value null still gives a pointer, so
// the optional readers refuse it and do not fall back. The pointer refers into `object` and lives
// no longer than it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// `where` is a prefix for the detail: "dependencies." with key "id" reports "dependencies.id". An
// empty string passes, so callers that need text check for that themselves.
std::string required_string(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string()) throw Fault{ModOpenError::InvalidManifest, where + key};
    return value->get<std::string>();
}

// The fallback covers only a missing key; a value of the wrong type is a fault.
std::string optional_string(const nlohmann::json& object, const char* key, const std::string& where,
                            std::string fallback = {}) {
    const nlohmann::json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_string()) throw Fault{ModOpenError::InvalidManifest, where + key};
    return value->get<std::string>();
}

bool optional_bool(const nlohmann::json& object, const char* key, const std::string& where, bool fallback = false) {
    const nlohmann::json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) throw Fault{ModOpenError::InvalidManifest, where + key};
    return value->get<bool>();
}

Version parse_version(const std::string& text, const std::string& field) {
    Version version;
    if (!Version::from_string(text, version)) throw Fault{ModOpenError::InvalidVersion, field};
    return version;
}

// Changes A to Z only and leaves other bytes alone, so the option kinds match in any case: "Enum"
// and "ENUM" both read as "enum".
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Takes integers as well as fractions and gives both as double. Unlike required_string it reports
// InvalidConfigSchema directly, so its callers need not rewrite the error.
double required_number(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_number()) throw Fault{ModOpenError::InvalidConfigSchema, where + key};
    return value->get<double>();
}

// A value of the dependency option's kind, enum values by key.
config::ConfigValue dependency_value(const config::ConfigOption& option, const nlohmann::json& value,
                                     const std::string& where) {
    // Each case returns when the JSON type fits and otherwise breaks to the throw at the end, so
    // nothing is converted between kinds: the string "1" does not match a Number option.
    switch (option.type) {
    case config::ConfigOptionType::Enum: {
        // std::get throws if `data` holds another alternative, so an option's type and data must
        // be set together, as build_schema does.
        const auto& entries = std::get<config::EnumOptionData>(option.data).options;
        if (value.is_string()) {
            const auto found = config::find_enum_option(entries, value.get<std::string>());
            // The rule stores the number and not the key: with the keys "low" and "high", "high"
            // becomes 1.
            if (found != entries.end()) return found->value;
        }
        break;
    }
    case config::ConfigOptionType::Number:
        if (value.is_number()) return value.get<double>();
        break;
    case config::ConfigOptionType::String:
        if (value.is_string()) return value.get<std::string>();
        break;
    case config::ConfigOptionType::Bool:
        if (value.is_boolean()) return value.get<bool>();
        break;
    }
    throw Fault{ModOpenError::InvalidConfigSchema, where};
}

config::ConfigSchema build_schema(const nlohmann::json& schema) {
    if (!schema.is_object()) throw Fault{ModOpenError::InvalidConfigSchema, "config_schema"};
    config::ConfigSchema out;
    const nlohmann::json* options = member(schema, "options");
    // A schema without options is valid and gives an empty result.
    if (!options) return out;
    if (!options->is_array()) throw Fault{ModOpenError::InvalidConfigSchema, "config_schema.options"};
    for (const nlohmann::json& entry : *options) {
        if (!entry.is_object()) throw Fault{ModOpenError::InvalidConfigSchema, "config_schema.options"};
        // Until the id is known, the fault names the option by position. Each earlier entry has
        // added exactly one option, so the size of the list is this entry's index: the third entry
        // reports "option 2: id".
        const nlohmann::json* id_member = member(entry, "id");
        if (!id_member || !id_member->is_string())
            throw Fault{ModOpenError::InvalidConfigSchema, "option " + std::to_string(out.options.size()) + ": id"};
        config::ConfigOption option;
        option.id = id_member->get<std::string>();
        const std::string where = "option " + option.id + ": ";
        // Ids have to be unique because options_by_id leads from an id to one position, and
        // emplace would silently keep the first of two.
        if (option.id.empty() || out.options_by_id.contains(option.id))
            throw Fault{ModOpenError::InvalidConfigSchema, where + "repeated id"};
        // The shared readers report InvalidManifest, but inside a schema the error has to be
        // InvalidConfigSchema. The catch takes the fault by reference and the bare throw passes on
        // that same object, so the new code and the old detail both reach the caller.
        try {
            option.name = required_string(entry, "name", where);
            option.description = optional_string(entry, "description", where);
            option.hidden = optional_bool(entry, "hidden", where);
        } catch (Fault& fault) {
            fault.error = ModOpenError::InvalidConfigSchema;
            throw;
        }
        const nlohmann::json* type = member(entry, "type");
        const nlohmann::json* fallback = member(entry, "default");
        if (!type || !type->is_string()) throw Fault{ModOpenError::InvalidConfigSchema, where + "type"};
        const std::string kind = ascii_lower(type->get<std::string>());
        if (kind == "enum") {
            option.type = config::ConfigOptionType::Enum;
            config::EnumOptionData data;
            const nlohmann::json* keys = member(entry, "options");
            if (!keys || !keys->is_array()) throw Fault{ModOpenError::InvalidConfigSchema, where + "options"};
            for (const nlohmann::json& key : *keys) {
                // An enum value is the key's position in the list: "low", "mid", "high" become 0,
                // 1, 2. Reordering the keys in a manifest therefore changes their values.
                const auto value = static_cast<std::uint32_t>(data.options.size());
                if (!key.is_string() || !config::is_new_enum_option(data.options, key.get<std::string>(), value))
                    throw Fault{ModOpenError::InvalidConfigSchema, where + "options"};
                data.options.emplace_back(value, key.get<std::string>());
            }
            // The default is given as a key, not as a number, and has to be one of the keys just
            // read.
            if (!fallback || !fallback->is_string()) throw Fault{ModOpenError::InvalidConfigSchema, where + "default"};
            const auto found = config::find_enum_option(data.options, fallback->get<std::string>());
            if (found == data.options.end()) throw Fault{ModOpenError::InvalidConfigSchema, where + "default"};
            data.default_value = found->value;
            option.data = std::move(data);
        } else if (kind == "number") {
            option.type = config::ConfigOptionType::Number;
            config::NumberOptionData data;
            data.min = required_number(entry, "min", where);
            data.max = required_number(entry, "max", where);
            data.step = required_number(entry, "step", where);
            const nlohmann::json* precision = member(entry, "precision");
            // A fraction such as 2.0 is not an integer to the JSON library and leaves `digits`
            // empty, as does an integer that json_integer does not return as 32 bits. The next
            // line tells that apart from a missing precision, which means 0.
            const std::optional<std::int32_t> digits =
                precision && precision->is_number_integer() ? json_integer<std::int32_t>(*precision) : std::nullopt;
            if (precision && !digits) throw Fault{ModOpenError::InvalidConfigSchema, where + "precision"};
            data.precision = digits.value_or(0);
            try {
                data.percent = optional_bool(entry, "percent", where);
            } catch (Fault& fault) {
                fault.error = ModOpenError::InvalidConfigSchema;
                throw;
            }
            if (!fallback || !fallback->is_number()) throw Fault{ModOpenError::InvalidConfigSchema, where + "default"};
            data.default_value = fallback->get<double>();
            // The comparison is negated so that a NaN bound fails too. Equal bounds pass.
            if (!(data.min <= data.max)) throw Fault{ModOpenError::InvalidConfigSchema, where + "min"};
            // A default the range does not hold would be held to it at the first save and load, a
            // change no one made.
            if (!(data.default_value >= data.min && data.default_value <= data.max))
                throw Fault{ModOpenError::InvalidConfigSchema, where + "default"};
            option.data = data;
        } else if (kind == "string") {
            option.type = config::ConfigOptionType::String;
            if (!fallback || !fallback->is_string()) throw Fault{ModOpenError::InvalidConfigSchema, where + "default"};
            option.data = config::StringOptionData{fallback->get<std::string>()};
        } else if (kind == "bool") {
            option.type = config::ConfigOptionType::Bool;
            if (!fallback || !fallback->is_boolean()) throw Fault{ModOpenError::InvalidConfigSchema, where + "default"};
            option.data = config::BoolOptionData{fallback->get<bool>()};
        } else {
            throw Fault{ModOpenError::InvalidConfigSchema, where + "type"};
        }
        // The index is taken before the push, when the size equals the position the option is
        // about to get. The id is also read here, before the option is moved from.
        out.options_by_id.emplace(option.id, out.options.size());
        out.options.push_back(std::move(option));
    }
    // Dependencies may name earlier or later options, so they are read once every option is known.
    for (std::size_t index = 0; index < out.options.size(); ++index) {
        // The entry and the option share an index because the first pass adds one option per entry
        // or throws.
        const nlohmann::json& entry = (*options)[index];
        const std::string where = "option " + out.options[index].id + ": ";
        // Both rules have the same form and differ only in the key read and the table filled, so
        // one body serves the two.
        for (const auto& [key, target] : {std::pair{"disable_when", &out.disable_dependencies},
                                          std::pair{"hidden_when", &out.hidden_dependencies}}) {
            const nlohmann::json* rule = member(entry, key);
            if (!rule) continue;
            const std::string field = where + key;
            const nlohmann::json* ids = rule->is_object() ? member(*rule, "options") : nullptr;
            const nlohmann::json* values = rule->is_object() ? member(*rule, "values") : nullptr;
            if (!ids || !ids->is_array() || !values || !values->is_array())
                throw Fault{ModOpenError::InvalidConfigSchema, field};
            std::vector<std::size_t> dependencies;
            for (const nlohmann::json& id : *ids) {
                // An id that is not a string is sent to end() and so fails in the same check as an
                // unknown id. An option that names itself is refused there as well.
                const auto found =
                    id.is_string() ? out.options_by_id.find(id.get<std::string>()) : out.options_by_id.end();
                if (found == out.options_by_id.end() || found->second == index)
                    throw Fault{ModOpenError::InvalidConfigSchema, field + ".options"};
                dependencies.push_back(found->second);
            }
            // Each listed value has to fit each listed option, since the whole list is converted
            // anew for every dependency. With options "a" and "b" and values [true], both have to
            // be Bool options; if "b" is a Number, the schema is refused.
            for (std::size_t dependency : dependencies) {
                std::vector<config::ConfigValue> list;
                for (const nlohmann::json& value : *values)
                    list.push_back(dependency_value(out.options[dependency], value, field + ".values"));
                target->add_dependency(index, dependency, std::move(list));
            }
        }
    }
    return out;
}

} // namespace

std::string unknown_game_detail(const std::string& game, const std::vector<std::string>& games) {
    if (games.empty()) return game + "; no game is registered";
    std::string detail = game + "; this program runs ";
    // The separator goes before each name: none before the first, " or " before the last and a
    // comma between. For A, B and C the text ends in "A, B or C", for two games in "A or B".
    for (std::size_t i = 0; i < games.size(); ++i)
        detail += (i == 0 ? "" : i + 1 == games.size() ? " or " : ", ") + games[i];
    return detail;
}

bool is_valid_mod_id(const std::string& id) {
    // The length is counted in bytes. Dots are allowed inside an id but not first and not in a
    // row: "a.b" passes, ".a" and "a..b" do not.
    if (id.empty() || id.size() > 64 || id.front() == '.' || id.find("..") != std::string::npos) return false;
    return std::all_of(id.begin(), id.end(), is_id_character);
}

// The result always passes is_valid_mod_id, but it need not be unique: "a b" and "a_b" both give
// "a_b".
std::string mod_id_from_stem(const std::string& stem) {
    // One '_' per character outside the id set, so that "über" reads "_ber"; cut to 64 after.
    std::string id;
    // Each pass adds exactly one byte, so the id stops at 64 at the latest, and the repairs below
    // replace characters without changing the length.
    for (std::size_t at = 0; at < stem.size() && id.size() < 64;) {
        if (is_id_character(stem[at])) {
            id += stem[at++];
        } else {
            id += '_';
            at += platform::decode_utf8_char(stem, at).length; // a byte that starts no character is one
        }
    }
    // The few names the character rule alone does not make valid.
    if (!id.empty() && id.front() == '.') id.front() = '_';
    // Replacing the second dot of a pair breaks it, and the search runs again from the start until
    // no pair is left: "a...b" becomes "a._.b". Each pass removes one dot, so the loop ends.
    for (std::size_t at = id.find(".."); at != std::string::npos; at = id.find("..")) id[at + 1] = '_';
    if (id.empty()) id = "_";
    return id;
}

// `detail` is written only on failure. The error code is dropped, as every fault build_schema
// throws carries InvalidConfigSchema.
std::optional<config::ConfigSchema> parse_config_schema(const nlohmann::json& schema, std::string& detail) {
    try {
        return build_schema(schema);
    } catch (const Fault& fault) {
        detail = fault.detail;
        return std::nullopt;
    }
}

// `error` and `detail` are set only when the result is empty. The first fault met is the one
// reported, so the order of the checks decides what the user reads.
std::optional<ModManifest> parse_mod_manifest(const std::vector<std::uint8_t>& bytes,
                                              const std::vector<std::string>& games, ModOpenError& error,
                                              std::string& detail) {
    // Checked before parsing, so an oversized file costs no parse; exactly max_manifest_size bytes
    // still passes.
    if (bytes.size() > max_manifest_size) {
        error = ModOpenError::ManifestTooLarge;
        detail = std::to_string(bytes.size()) + " bytes";
        return std::nullopt;
    }
    nlohmann::json json;
    try {
        // The last two arguments turn exceptions on, which the catch below needs, and leave
        // comments unsupported, so a manifest with comments fails as InvalidJson. Empty input
        // fails the same way.
        json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, true, false);
    } catch (const nlohmann::json::exception& parse_error) {
        error = ModOpenError::InvalidJson;
        detail = describe_json_error(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     parse_error);
        return std::nullopt;
    }
    try {
        if (!json.is_object()) throw Fault{ModOpenError::InvalidManifest, "not an object"};
        ModManifest manifest;
        ModDetails& details = manifest.details;
        details.mod_id = required_string(json, "id", "");
        if (!is_valid_mod_id(details.mod_id)) throw Fault{ModOpenError::InvalidId, details.mod_id};
        manifest.game = required_string(json, "game", "");
        details.display_name = required_string(json, "display_name", "");
        if (details.display_name.empty()) throw Fault{ModOpenError::InvalidManifest, "display_name"};
        details.version = parse_version(required_string(json, "version", ""), "version");
        details.description = optional_string(json, "description", "");
        details.short_description = optional_string(json, "short_description", "");
        if (const nlohmann::json* authors = member(json, "authors")) {
            if (!authors->is_array()) throw Fault{ModOpenError::InvalidManifest, "authors"};
            for (const nlohmann::json& author : *authors) {
                if (!author.is_string()) throw Fault{ModOpenError::InvalidManifest, "authors"};
                details.authors.push_back(author.get<std::string>());
            }
        }
        if (const nlohmann::json* dependencies = member(json, "dependencies")) {
            if (!dependencies->is_array()) throw Fault{ModOpenError::InvalidManifest, "dependencies"};
            for (const nlohmann::json& entry : *dependencies) {
                if (!entry.is_object()) throw Fault{ModOpenError::InvalidManifest, "dependencies"};
                Dependency dependency;
                dependency.mod_id = required_string(entry, "id", "dependencies.");
                if (!is_valid_mod_id(dependency.mod_id))
                    throw Fault{ModOpenError::InvalidId, "dependencies: " + dependency.mod_id};
                // A dependency without a version gets "0.0.0", which goes through the same parser
                // as a written one.
                dependency.version =
                    parse_version(optional_string(entry, "version", "dependencies.", "0.0.0"), "dependencies.version");
                dependency.optional = optional_bool(entry, "optional", "dependencies.");
                details.dependencies.push_back(std::move(dependency));
            }
        }
        details.runtime_toggleable = optional_bool(json, "runtime_toggleable", "");
        details.custom_gamemode = optional_bool(json, "custom_game_mode", "");
        manifest.native_library = optional_string(json, "native_library", "");
        // An empty name is the same as a missing one and skips the check; any other has to be a
        // plain file name.
        if (!manifest.native_library.empty() && !config::is_plain_file_name(manifest.native_library))
            throw Fault{ModOpenError::InvalidManifest, "native_library"};
        if (const nlohmann::json* schema = member(json, "config_schema"))
            manifest.config_schema = build_schema(*schema);
        // The game is compared last, so a manifest with both a bad field and an unknown game
        // reports the field. With no registered games every manifest that gets this far is
        // refused.
        if (std::find(games.begin(), games.end(), manifest.game) == games.end())
            throw Fault{ModOpenError::InvalidGame, unknown_game_detail(manifest.game, games)};
        return manifest;
    } catch (const Fault& fault) {
        error = fault.error;
        detail = fault.detail;
        return std::nullopt;
    }
}

} // namespace quarn::mods
