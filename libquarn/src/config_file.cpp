// Keeping a configuration in its JSON file: the file form of each option kind, the load with its
// fallbacks to `.bak` and to the defaults, and the save through the safe file writer.

#include "quarn/config/config.h"
#include "quarn/config_path.h"
#include "quarn/safe_file.h"
#include "quarn/version.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>

namespace quarn::config {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

enum class FileState {
    Missing,
    Unusable, // exists, but cannot be opened, is not JSON, or has not the shape of a configuration
    Read,
};

FileState read_config_stream(std::ifstream& stream, const fs::path& path, bool require_object, json& out) {
    if (!stream.is_open()) {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error)) ? FileState::Unusable : FileState::Missing;
    }
    if (!read_json_from_stream(stream, out)) {
        return FileState::Unusable;
    }
    if (require_object && !out.is_object()) {
        return FileState::Unusable;
    }
    return FileState::Read;
}

// The file form of a whole-number option: truncated toward zero and held to the signed 32-bit
// range; a NaN has no number form and is written as null, which reads back as the default.
json whole_number_json(double value) {
    if (std::isnan(value)) {
        return nullptr;
    }
    constexpr double lowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (value <= lowest) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= highest) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

template <typename T>
T value_or(const ConfigValue& value, const T& fallback) {
    const T* held = std::get_if<T>(&value);
    return held ? *held : fallback;
}

void report_unnamed_file(const std::string& id) {
    std::fprintf(stderr,
                 "Configuration \"%s\" has an id that cannot be used as a file name; not reading or writing it\n",
                 id.c_str());
}

} // namespace

fs::path get_config_directory(bool is_mod_config) {
    fs::path folder = get_config_path();
    if (is_mod_config) {
        folder /= "mod_config";
    }
    return folder;
}

fs::path Config::get_file_path() const { return get_config_directory(is_mod_config_) / file_name_; }

ConfigValue Config::parse_option_value(const json& member, const ConfigOption& option) const {
    if (const auto parser = json_parsers_.find(option.id); parser != json_parsers_.end() && parser->second) {
        return parser->second(member);
    }
    switch (option.type) {
    case ConfigOptionType::Enum:
        if (member.is_string()) {
            if (const auto* data = std::get_if<EnumOptionData>(&option.data)) {
                const auto entry = find_enum_option(data->options, member.get_ref<const std::string&>());
                if (entry != data->options.end()) {
                    return entry->value;
                }
            }
        }
        return option.default_value();
    case ConfigOptionType::Number:
        if (!member.is_number()) {
            return option.default_value();
        }
        // A number outside its option's range (edited by hand, or from another version) is held
        // to the nearer end, so no consumer ever sees a value the settings page could not set.
        if (const auto* data = std::get_if<NumberOptionData>(&option.data); data && data->min <= data->max) {
            return std::clamp(member.get<double>(), data->min, data->max);
        }
        return member.get<double>();
    case ConfigOptionType::String:
        return member.is_string() ? ConfigValue(member.get<std::string>()) : option.default_value();
    case ConfigOptionType::Bool: return member.is_boolean() ? ConfigValue(member.get<bool>()) : option.default_value();
    }
    return std::monostate{};
}

json Config::options_to_json() const {
    json out = json::object();
    for (const ConfigOption& option : schema_.options) {
        const ConfigValue value = get_option_value(option.id);
        if (const auto serializer = json_serializers_.find(option.id);
            serializer != json_serializers_.end() && serializer->second) {
            out[option.id] = serializer->second(value);
            continue;
        }
        // A stored value of another kind than the option's is written as the default.
        const ConfigValue fallback = option.default_value();
        switch (option.type) {
        case ConfigOptionType::Enum:
            if (const auto* data = std::get_if<EnumOptionData>(&option.data)) {
                const auto entry =
                    find_enum_option_by_value(data->options, value_or(value, value_or(fallback, std::uint32_t{0})));
                if (entry != data->options.end()) {
                    out[option.id] = entry->key;
                }
            }
            break;
        case ConfigOptionType::Number: {
            const double number = value_or(value, value_or(fallback, 0.0));
            const auto* data = std::get_if<NumberOptionData>(&option.data);
            if (data && data->precision == 0) {
                out[option.id] = whole_number_json(number);
            } else {
                out[option.id] = number;
            }
            break;
        }
        case ConfigOptionType::String: out[option.id] = value_or(value, value_or(fallback, std::string())); break;
        case ConfigOptionType::Bool: out[option.id] = value_or(value, value_or(fallback, false)); break;
        }
    }
    return out;
}

json Config::to_json() const {
    if (!is_mod_config_) {
        return options_to_json();
    }
    json out = json::object();
    out["mod_id"] = id_;
    out["mod_version"] = mod_version_;
    out["quarn_version"] = get_project_version().to_string();
    out["storage"] = options_to_json();
    return out;
}

bool Config::write_json(const json& content) {
    bool written = false;
    if (is_plain_file_name(id_)) {
        const fs::path path = get_file_path();
        std::string why;
        written = save_json_with_backups(path, content, &why);
        if (!written) {
            std::fprintf(stderr, "Configuration \"%s\" was not saved to \"%s\": %s\n", id_.c_str(), path.c_str(),
                         why.c_str());
        }
    } else {
        report_unnamed_file(id_);
    }
    if (saved_callback_) {
        saved_callback_();
    }
    return written;
}

bool Config::save() {
    if (requires_confirmation_) {
        for (std::size_t i = 0; i < schema_.options.size(); ++i) {
            apply_option_at(i);
        }
        changed_options_.clear();
    }
    return write_json(to_json());
}

bool Config::load(const ConfigFileTest& test) {
    if (!is_plain_file_name(id_)) {
        report_unnamed_file(id_);
        return false;
    }
    const fs::path path = get_file_path();
    const fs::path backup_path = backup_path_of(path);
    // A mod's file is shaped by its header, which the acceptance test and then the storage check
    // look at; an ordinary file must be an object to be a configuration at all.
    const bool require_object = !is_mod_config_;

    // What this configuration makes of a parsed file: taken, or why not.
    auto refusal = [&](json& file) -> const char* {
        if (test && !test(file)) {
            return "was rejected";
        }
        if (is_mod_config_) {
            const auto member = file.is_object() ? file.find("storage") : file.end();
            if (!file.is_object() || member == file.end() || !member->is_object()) {
                return "holds no mod storage";
            }
        }
        return nullptr;
    };

    // A file that reads but is refused (another mod's, say) is as unusable for this
    // configuration as a damaged one, so its backup is tried; only when neither file is taken
    // does the refusal stand.
    json parsed;
    std::ifstream main_stream(path, std::ios_base::in);
    const FileState main = read_config_stream(main_stream, path, require_object, parsed);
    const char* main_refused = main == FileState::Read ? refusal(parsed) : nullptr;
    const bool main_taken = main == FileState::Read && main_refused == nullptr;

    FileState backup = FileState::Missing;
    const char* backup_refused = nullptr;
    bool backup_taken = false;
    if (!main_taken) {
        parsed = json();
        std::ifstream backup_stream = open_input_backup_file(path);
        backup = read_config_stream(backup_stream, backup_path, require_object, parsed);
        backup_refused = backup == FileState::Read ? refusal(parsed) : nullptr;
        backup_taken = backup == FileState::Read && backup_refused == nullptr;
    }

    // What became of one of the two files, for the line that reports the load.
    auto state_of = [](FileState state, const char* refused) {
        return state == FileState::Missing ? "is missing" : refused ? refused : "could not be read";
    };
    if (backup_taken) {
        std::fprintf(stderr, "Configuration file \"%s\" %s; using its backup \"%s\"\n", path.c_str(),
                     state_of(main, main_refused), backup_path.c_str());
    }

    // Neither file is taken although one exists: one line names both and says what is used. A
    // mod's configuration is loaded once, right after it is built, so what it keeps are its defaults.
    const bool refused = main_refused || backup_refused;
    if (!main_taken && !backup_taken && (main != FileState::Missing || backup != FileState::Missing)) {
        // Appended piece by piece: g++ 12 at -O3 sees an overlap in `"\"" + path.string()` that
        // cannot happen (-Wrestrict, a false report of thirty lines in every Release build).
        std::string files = "\"";
        files += path.string();
        files += "\" ";
        files += state_of(main, main_refused);
        if (backup != FileState::Missing) {
            files += " and its backup \"";
            files += backup_path.string();
            files += "\" ";
            files += state_of(backup, backup_refused);
        }
        const char* outcome = is_mod_config_ ? "using the defaults"
                              : refused      ? "keeping the current values"
                                             : "using default values";
        std::fprintf(stderr, "Configuration file %s; %s\n", files.c_str(), outcome);
    }
    if (refused && !main_taken && !backup_taken) {
        return false;
    }

    if (!main_taken && !backup_taken) {
        // A damaged file is replaced below (ordinary configurations), but never copied over the
        // backup: the safe writer keeps `.bak` when the old file does not read back whole.
        revert_pending_changes();
        if (!is_mod_config_) {
            save();
        }
        for (std::size_t i = 0; i < schema_.options.size(); ++i) {
            refresh_dependents(i);
        }
        option_updates_.clear();
        loaded_ = true;
        return true;
    }

    const json* storage = &parsed;
    if (is_mod_config_) {
        storage = &*parsed.find("storage");
    }

    const json missing;
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        const ConfigOption& option = schema_.options[i];
        const auto member = storage->find(option.id);
        const ConfigValue value = parse_option_value(member == storage->end() ? missing : *member, option);
        values_[option.id] = value;
        if (requires_confirmation_) {
            temp_values_[option.id] = value;
        }
        fire_change_callback(i, value, value, OptionChangeContext::Load);
    }
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        refresh_dependents(i);
    }
    option_updates_.clear();
    loaded_ = true;
    if (loaded_callback_) {
        loaded_callback_();
    }
    return true;
}

} // namespace quarn::config
