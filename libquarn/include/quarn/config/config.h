#pragma once
// The configuration store: a named set of typed options (enum, number, string, bool), each with a
// definition and a current value, plus what a settings page needs to draw them (disabled and
// hidden states, also through dependencies on other options' values, unavailable enum values,
// status texts, and a queue of changes not redrawn yet). A configuration that requires
// confirmation keeps its changes pending until they are applied or reverted.
//
// A configuration is kept in one JSON file (config_file.cpp), written only by an explicit save.
// Not thread-safe: the owner serialises all access.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace quarn::config {

// By index: 0 none, 1 enum value, 2 number, 3 string (UTF-8), 4 bool. Equal when of the same
// kind with equal payloads; a NaN number equals nothing, itself included.
using ConfigValue = std::variant<std::monostate, std::uint32_t, double, std::string, bool>;

enum class ConfigOptionType : std::uint32_t {
    Enum = 1,
    Number = 2,
    String = 3,
    Bool = 4,
};

enum class OptionChangeContext {
    Load = 0,      // read from the configuration file
    Temporary = 1, // a pending value was set or reverted
    Permanent = 2, // a committed value was set or applied
};

// What a settings page must redraw for an option.
enum class OptionUpdateKind : std::uint32_t {
    Disabled = 0,
    Hidden = 1,
    StatusText = 2,
    EnumValueDisabled = 3,
    Value = 4,
    Description = 5,
};

struct OptionUpdate {
    std::uint64_t option_index = 0;
    std::vector<OptionUpdateKind> updates; // in the order queued, repeats kept
};

// One selectable value of an enum option. `key` is what files hold, matched ignoring ASCII case.
struct EnumOption {
    std::uint32_t value = 0;
    std::string key;
    std::string name;

    EnumOption() = default;
    EnumOption(std::uint32_t value_, std::string key_) : value(value_), key(key_), name(std::move(key_)) {}
    EnumOption(std::uint32_t value_, std::string key_, std::string name_)
        : value(value_), key(std::move(key_)), name(std::move(name_)) {}
};

struct EnumOptionData {
    std::vector<EnumOption> options; // display order
    std::uint32_t default_value = 0;
};

struct NumberOptionData {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    std::int32_t precision = 0; // digits after the decimal point; 0 for whole numbers
    bool percent = false;
    double default_value = 0.0;
};

struct StringOptionData {
    std::string default_value;
};

struct BoolOptionData {
    bool default_value = false;
};

using ConfigOptionData = std::variant<EnumOptionData, NumberOptionData, StringOptionData, BoolOptionData>;

struct ConfigOption {
    std::string id; // unique within its configuration
    std::string name;
    std::string description;
    bool hidden = false; // never shown, whatever the dependencies say
    ConfigOptionType type = ConfigOptionType::Bool;
    ConfigOptionData data = BoolOptionData{}; // the alternative matches `type`

    // The data's default as a value of the option's kind.
    ConfigValue default_value() const;
};

using OptionIndexMap = std::unordered_map<std::string, std::size_t>;

// Dependencies of one kind (disabling or hiding). A dependent is affected exactly while the value
// of one of its dependency options equals one of the values in its list; each dependent has one
// list, shared by all its dependencies.
struct OptionDependencies {
    std::unordered_map<std::size_t, std::unordered_set<std::size_t>> dependents; // dependency -> dependents
    // (dependent, dependency) -> values: one list per pair, since a rule naming several options
    // holds each one's values in that option's own kind (an enum's by its own keys).
    std::map<std::pair<std::size_t, std::size_t>, std::vector<ConfigValue>> values;

    // Adds `dependent` to `dependency`'s dependents and replaces the pair's value list.
    void add_dependency(std::size_t dependent, std::size_t dependency, std::vector<ConfigValue> values);
    // For every dependent of `dependency`: whether `value` is in the pair's list.
    std::unordered_map<std::size_t, bool> get_dependent_states(std::size_t dependency, const ConfigValue& value) const;
};

struct ConfigSchema {
    std::vector<ConfigOption> options; // definition order; an option's index is its position
    OptionIndexMap options_by_id;
    OptionDependencies disable_dependencies;
    OptionDependencies hidden_dependencies;
};

// Entries are matched by key with both sides folded to ASCII upper case; the end when none.
std::vector<EnumOption>::const_iterator find_enum_option(const std::vector<EnumOption>& options, std::string_view key);
std::vector<EnumOption>::const_iterator find_enum_option_by_value(const std::vector<EnumOption>& options,
                                                                  std::uint32_t value);
// True for an empty list, or when neither the key (ignoring ASCII case) nor the value is taken.
bool is_new_enum_option(const std::vector<EnumOption>& options, std::string_view key, std::uint32_t value);

// Whether an id can name a file of its own in the configuration folders: not empty, not "." or
// "..", and free of path separators and control characters. Mod ids come from mods' manifests,
// so the mod opener checks them with this once; the store refuses other ids too.
bool is_plain_file_name(std::string_view id);

// The folder of ordinary configurations (the application data folder) or of mods'
// configurations ("mod_config" under it). The store creates neither.
std::filesystem::path get_config_directory(bool is_mod_config);

using OptionChangeCallback =
    std::function<void(ConfigValue new_value, ConfigValue previous_value, OptionChangeContext context)>;
using OptionJsonParser = std::function<ConfigValue(const nlohmann::json& member)>;
using OptionJsonSerializer = std::function<nlohmann::json(const ConfigValue& value)>;
// Takes or rejects a parsed file before any of its values is used.
using ConfigFileTest = std::function<bool(nlohmann::json& file)>;

class Config {
public:
    Config(std::string name, std::string id, bool requires_confirmation);
    // A mod's configuration; the mod system then sets its id and version.
    Config();

    void set_mod_id(const std::string& mod_id);
    void set_mod_version(const std::string& version);

    const std::string& get_name() const { return name_; }
    const std::string& get_id() const { return id_; }
    const std::string& get_file_name() const { return file_name_; }
    const std::string& get_mod_version() const { return mod_version_; }
    bool get_requires_confirmation() const { return requires_confirmation_; }
    bool is_mod_config() const { return is_mod_config_; }
    bool is_loaded() const { return loaded_; }

    // Definitions. Every added option holds its default from the moment it is added. A second
    // option with an id already present takes the id over.
    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const std::vector<EnumOption>& options, std::uint32_t default_value, bool hidden = false);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description, double min,
                           double max, double step, std::int32_t precision, bool percent, double default_value,
                           bool hidden = false);
    // 0 to 100 in whole steps, shown as a percentage.
    void add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                            double default_value, bool hidden = false);
    void add_string_option(const std::string& id, const std::string& name, const std::string& description,
                           const std::string& default_value, bool hidden = false);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden = false);
    // Dependencies are evaluated when the dependency's value is next set, reverted or loaded.
    // Unknown ids are ignored.
    void add_option_disable_dependency(const std::string& id, const std::string& dependency_id,
                                       const std::vector<ConfigValue>& values);
    void add_option_disable_dependency(const std::string& id, const std::string& dependency_id, std::uint32_t value);
    void add_option_hidden_dependency(const std::string& id, const std::string& dependency_id,
                                      const std::vector<ConfigValue>& values);
    void add_option_hidden_dependency(const std::string& id, const std::string& dependency_id, std::uint32_t value1,
                                      std::uint32_t value2);

    const ConfigSchema& get_config_schema() const { return schema_; }
    // Throw std::out_of_range ("Option index out of range: N", "Option ID not found: id").
    const ConfigOption& get_option_by_index(std::size_t index) const;
    const ConfigOption& get_option_by_id(const std::string& id) const;

    // Values. Getters return the default when nothing is stored, and an empty value for an
    // unknown id. Setters ignore unknown ids and never write to disk.
    ConfigValue get_option_default_value(const std::string& id) const;
    ConfigValue get_option_value(const std::string& id) const;
    ConfigValue get_temp_option_value(const std::string& id) const;
    // The value is stored as given, of the option's own kind.
    void set_option_value(const std::string& id, const ConfigValue& value);
    void apply_option_value(const std::string& id);
    void revert_pending_changes();
    bool has_pending_changes() const { return !changed_options_.empty(); }
    // Replaces an earlier callback of the option.
    void set_option_change_callback(const std::string& id, OptionChangeCallback callback);

    // Display state of the settings pages.
    bool is_option_disabled(std::size_t index) const;
    void set_option_disabled(const std::string& id, bool disabled);
    bool is_option_hidden(std::size_t index) const;
    void set_option_status_text(const std::string& id, const std::string& text);
    std::string get_option_status_text(std::size_t index) const;
    void set_option_description(const std::string& id, const std::string& text);
    void set_enum_value_disabled(const std::string& id, std::uint32_t value, bool disabled);
    bool is_enum_value_disabled(std::size_t index, std::uint32_t value) const;
    void queue_option_update(std::size_t index, OptionUpdateKind kind);
    // One entry per option, in the order of each option's first update; the page reads the list
    // and then empties it.
    const std::vector<OptionUpdate>& get_option_updates() const { return option_updates_; }
    void clear_option_updates() { option_updates_.clear(); }

    // Files.
    void set_option_json_parser(const std::string& id, OptionJsonParser parser);
    void set_option_json_serializer(const std::string& id, OptionJsonSerializer serializer);
    void set_loaded_callback(std::function<void()> callback) { loaded_callback_ = std::move(callback); }
    void set_saved_callback(std::function<void()> callback) { saved_callback_ = std::move(callback); }

    // The file this configuration is kept in.
    std::filesystem::path get_file_path() const;
    // Reads the file (or its `.bak`) and applies its values; a number is held to its option's
    // range. The `.bak` is read when the file cannot be read, or when `test` rejects it or it has
    // not the shape of this configuration's files. With neither readable, an ordinary
    // configuration writes its current values and a mod's keeps them; both return true. False
    // when no file is taken but one was refused; nothing changes then. A file that exists but
    // cannot be used is named in one line on standard error.
    bool load(const ConfigFileTest& test = {});
    // Applies pending changes, then writes the file.
    bool save();
    // The whole file content: the option members, or for a mod the header with them as "storage".
    nlohmann::json to_json() const;
    nlohmann::json options_to_json() const;
    // Writes content prepared by to_json; the saved callback runs whatever the result. A failure
    // is named, with its reason, in one line on standard error.
    bool write_json(const nlohmann::json& content);
    ConfigValue parse_option_value(const nlohmann::json& member, const ConfigOption& option) const;

private:
    std::ptrdiff_t find_option_index(const std::string& id) const;
    // The committed value, the default when none is stored.
    ConfigValue committed_value(std::size_t index) const;
    // The pending value in a configuration with confirmation, the committed value otherwise.
    ConfigValue current_value(std::size_t index) const;
    void fire_change_callback(std::size_t index, const ConfigValue& new_value, const ConfigValue& previous,
                              OptionChangeContext context);
    void refresh_dependents(std::size_t index);
    void apply_option_at(std::size_t index);
    void update_changed(std::size_t index);

    std::string name_;
    std::string id_;
    bool requires_confirmation_ = false;
    std::unordered_set<std::size_t> changed_options_;
    bool loaded_ = false;
    bool is_mod_config_ = false;
    std::string file_name_;
    std::string mod_version_;
    ConfigSchema schema_;
    std::unordered_map<std::string, ConfigValue> values_;
    std::unordered_map<std::string, ConfigValue> temp_values_;
    std::unordered_map<std::size_t, OptionChangeCallback> change_callbacks_;
    std::function<void()> loaded_callback_;
    std::function<void()> saved_callback_;
    std::vector<OptionUpdate> option_updates_;
    std::unordered_set<std::size_t> disabled_options_;
    std::unordered_set<std::size_t> hidden_options_;
    std::unordered_map<std::size_t, std::string> status_texts_;
    std::unordered_map<std::size_t, std::unordered_set<std::uint32_t>> disabled_enum_values_;
    std::unordered_map<std::string, OptionJsonParser> json_parsers_;
    std::unordered_map<std::string, OptionJsonSerializer> json_serializers_;
};

// The (id, configuration) pairs the settings pages keep; moves the configuration in.
std::pair<std::string, Config> make_config_entry(Config&& config);

} // namespace quarn::config
