/*
 * Keeps typed options with their values, disabled and hidden states, and a queue of what changed
 * per option. An option enters through add_option first, since dependencies, callbacks and states
 * are stored by its schema position. With confirmation on, set_option_value writes to
 * temp_values_, from where apply_option_value commits to values_ and revert_pending_changes goes
 * back; with it off, values_ is written directly. A set then reports a changed value to the
 * option's callback and recomputes the options that depend on it. The methods take no lock, so
 * calls on one Config have to be serialized by the caller.
 */
#include "quarn/config/config.h"

#include <algorithm>
#include <stdexcept>

namespace quarn::config {

namespace {

// Independent of the locale: bytes outside a-z, including those of UTF-8 sequences, come back
// unchanged.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

} // namespace

// The type selects which alternative of `data` to read. When `data` holds another alternative,
// get_if yields null and the result is monostate instead of an exception.
ConfigValue ConfigOption::default_value() const {
    switch (type) {
    case ConfigOptionType::Enum:
        if (const auto* d = std::get_if<EnumOptionData>(&data)) {
            return d->default_value;
        }
        break;
    case ConfigOptionType::Number:
        if (const auto* d = std::get_if<NumberOptionData>(&data)) {
            return d->default_value;
        }
        break;
    case ConfigOptionType::String:
        if (const auto* d = std::get_if<StringOptionData>(&data)) {
            return d->default_value;
        }
        break;
    case ConfigOptionType::Bool:
        if (const auto* d = std::get_if<BoolOptionData>(&data)) {
            return d->default_value;
        }
        break;
    }
    return std::monostate{};
}

// Stores the rule twice: by dependency, to find whom a change affects, and by pair, for the
// triggering values. A second call for the same pair replaces the earlier list rather than
// extending it.
void OptionDependencies::add_dependency(std::size_t dependent, std::size_t dependency, std::vector<ConfigValue> list) {
    dependents[dependency].insert(dependent);
    values[{dependent, dependency}] = std::move(list);
}

// Returns an entry for every dependent of the option, with false for those the value does not
// trigger, so the caller can lift a state as well as impose it. With the list {1, 2}, value 2
// gives true and value 0 gives false.
std::unordered_map<std::size_t, bool> OptionDependencies::get_dependent_states(std::size_t dependency,
                                                                               const ConfigValue& value) const {
    std::unordered_map<std::size_t, bool> states;
    const auto found = dependents.find(dependency);
    if (found == dependents.end()) {
        return states;
    }
    for (std::size_t dependent : found->second) {
        bool affected = false;
        if (const auto list = values.find({dependent, dependency}); list != values.end()) {
            affected = std::find(list->second.begin(), list->second.end(), value) != list->second.end();
        }
        states[dependent] = affected;
    }
    return states;
}

// Returns the first match, or the end of the caller's vector; the iterator is valid only as long
// as that vector is not changed.
std::vector<EnumOption>::const_iterator find_enum_option(const std::vector<EnumOption>& options, std::string_view key) {
    return std::find_if(options.begin(), options.end(),
                        [key](const EnumOption& o) { return equals_ignoring_ascii_case(o.key, key); });
}

std::vector<EnumOption>::const_iterator find_enum_option_by_value(const std::vector<EnumOption>& options,
                                                                  std::uint32_t value) {
    return std::find_if(options.begin(), options.end(), [value](const EnumOption& o) { return o.value == value; });
}

// Both key and value have to be unused. Beside an existing {"Low", 0}, the pair "LOW", 1 is
// refused for its key and "High", 0 for its value.
bool is_new_enum_option(const std::vector<EnumOption>& options, std::string_view key, std::uint32_t value) {
    if (options.empty()) {
        return true;
    }
    return find_enum_option(options, key) == options.end() &&
           find_enum_option_by_value(options, value) == options.end();
}

// Unlike quarn::is_plain_file_name, which admits a short list of characters and at most 64 of
// them, this one sets no length limit and refuses only path separators, control characters and the
// names "", "." and "..".
bool is_plain_file_name(std::string_view id) {
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    return std::none_of(id.begin(), id.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast lets UTF-8 names through.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

// The file name is built from id_ because the parameter has already been moved from. Members are
// initialized in declaration order, so id_ has to stay declared before file_name_.
Config::Config(std::string name, std::string id, bool requires_confirmation)
    : name_(std::move(name)), id_(std::move(id)), requires_confirmation_(requires_confirmation),
      file_name_(id_ + ".json") {}

// A mod's configuration starts without an id or file name; set_mod_id supplies both.
Config::Config() : name_("Mod Config"), is_mod_config_(true) {}

void Config::set_mod_id(const std::string& mod_id) {
    id_ = mod_id;
    file_name_ = mod_id + ".json";
}

void Config::set_mod_version(const std::string& version) { mod_version_ = version; }

// Seeds the value entries as well as the schema: set_option_value ignores an id that has no entry
// in the map it writes to. The pending entry is made only with confirmation on, the one mode that
// uses it.
void Config::add_option(const ConfigOption& option) {
    schema_.options.push_back(option);
    // The option has just been appended, so its position is the new size less one; the first
    // option gets 0.
    schema_.options_by_id[option.id] = schema_.options.size() - 1;
    const ConfigValue default_value = option.default_value();
    values_[option.id] = default_value;
    if (requires_confirmation_) {
        temp_values_[option.id] = default_value;
    }
}

void Config::add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                             const std::vector<EnumOption>& options, std::uint32_t default_value, bool hidden) {
    add_option(
        ConfigOption{id, name, description, hidden, ConfigOptionType::Enum, EnumOptionData{options, default_value}});
}

void Config::add_number_option(const std::string& id, const std::string& name, const std::string& description,
                               double min, double max, double step, std::int32_t precision, bool percent,
                               double default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::Number,
                            NumberOptionData{min, max, step, precision, percent, default_value}});
}

// A number option fixed to 0 through 100 in whole steps, with no decimals.
void Config::add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                                double default_value, bool hidden) {
    add_number_option(id, name, description, 0.0, 100.0, 1.0, 0, true, default_value, hidden);
}

void Config::add_string_option(const std::string& id, const std::string& name, const std::string& description,
                               const std::string& default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::String, StringOptionData{default_value}});
}

void Config::add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                             bool default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::Bool, BoolOptionData{default_value}});
}

// Both options have to be in the schema already; otherwise the rule is dropped silently.
// Registering only records the rule, and refresh_dependents evaluates it.
void Config::add_option_disable_dependency(const std::string& id, const std::string& dependency_id,
                                           const std::vector<ConfigValue>& values) {
    const std::ptrdiff_t dependent = find_option_index(id);
    const std::ptrdiff_t dependency = find_option_index(dependency_id);
    if (dependent < 0 || dependency < 0) {
        return;
    }
    schema_.disable_dependencies.add_dependency(static_cast<std::size_t>(dependent),
                                                static_cast<std::size_t>(dependency), values);
}

void Config::add_option_disable_dependency(const std::string& id, const std::string& dependency_id,
                                           std::uint32_t value) {
    add_option_disable_dependency(id, dependency_id, std::vector<ConfigValue>{value});
}

void Config::add_option_hidden_dependency(const std::string& id, const std::string& dependency_id,
                                          const std::vector<ConfigValue>& values) {
    const std::ptrdiff_t dependent = find_option_index(id);
    const std::ptrdiff_t dependency = find_option_index(dependency_id);
    if (dependent < 0 || dependency < 0) {
        return;
    }
    schema_.hidden_dependencies.add_dependency(static_cast<std::size_t>(dependent),
                                               static_cast<std::size_t>(dependency), values);
}

// The two values go in as one list, since a second registration for the same pair would replace
// the first.
void Config::add_option_hidden_dependency(const std::string& id, const std::string& dependency_id, std::uint32_t value1,
                                          std::uint32_t value2) {
    add_option_hidden_dependency(id, dependency_id, std::vector<ConfigValue>{value1, value2});
}

// The reference points into the options vector, so a later add_option may invalidate it.
const ConfigOption& Config::get_option_by_index(std::size_t index) const {
    if (index >= schema_.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema_.options[index];
}

const ConfigOption& Config::get_option_by_id(const std::string& id) const {
    const std::ptrdiff_t index = find_option_index(id);
    if (index < 0) {
        throw std::out_of_range("Option ID not found: " + id);
    }
    return schema_.options[static_cast<std::size_t>(index)];
}

// The result is signed so that -1 can mean an unknown id; callers test for it before casting back
// to an unsigned position.
std::ptrdiff_t Config::find_option_index(const std::string& id) const {
    const auto found = schema_.options_by_id.find(id);
    return found == schema_.options_by_id.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

ConfigValue Config::get_option_default_value(const std::string& id) const {
    const std::ptrdiff_t index = find_option_index(id);
    if (index < 0) {
        return std::monostate{};
    }
    return schema_.options[static_cast<std::size_t>(index)].default_value();
}

// Falls back to the option's default when no value is stored, and to monostate when the id is
// unknown too.
ConfigValue Config::get_option_value(const std::string& id) const {
    if (const auto found = values_.find(id); found != values_.end()) {
        return found->second;
    }
    return get_option_default_value(id);
}

ConfigValue Config::get_temp_option_value(const std::string& id) const {
    if (const auto found = temp_values_.find(id); found != temp_values_.end()) {
        return found->second;
    }
    return get_option_default_value(id);
}

// Like current_value below, indexes the schema unchecked: the position has to come from
// find_option_index or a loop over the options.
ConfigValue Config::committed_value(std::size_t index) const { return get_option_value(schema_.options[index].id); }

// The value last set, whether or not it has been applied. Dependencies are judged by it, so
// dependent options react before a pending change is confirmed.
ConfigValue Config::current_value(std::size_t index) const {
    const std::string& id = schema_.options[index].id;
    return requires_confirmation_ ? get_temp_option_value(id) : get_option_value(id);
}

// Load reports even an unchanged value; the other contexts report only a real difference. The test
// for an empty function matters because calling one throws std::bad_function_call.
void Config::fire_change_callback(std::size_t index, const ConfigValue& new_value, const ConfigValue& previous,
                                  OptionChangeContext context) {
    const auto found = change_callbacks_.find(index);
    if (found == change_callbacks_.end() || !found->second) {
        return;
    }
    if (context == OptionChangeContext::Load || new_value != previous) {
        found->second(new_value, previous, context);
    }
}

// Compares values instead of noting that a set took place. With 50 committed, setting 70 marks the
// option as changed and setting 50 again clears the mark.
void Config::update_changed(std::size_t index) {
    if (get_temp_option_value(schema_.options[index].id) != committed_value(index)) {
        changed_options_.insert(index);
    } else {
        changed_options_.erase(index);
    }
}

// Needs both a stored entry and a schema position, otherwise nothing happens. The value is stored
// as given, without a check against the option's type or range. Unlike revert_pending_changes, it
// queues no Value update for the option itself.
void Config::set_option_value(const std::string& id, const ConfigValue& value) {
    auto& map = requires_confirmation_ ? temp_values_ : values_;
    const auto entry = map.find(id);
    const std::ptrdiff_t found_index = find_option_index(id);
    if (entry == map.end() || found_index < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(found_index);
    // Copied before the entry is overwritten, because the callback receives the old value too.
    const ConfigValue previous = entry->second;
    entry->second = value;

    if (requires_confirmation_) {
        update_changed(index);
        fire_change_callback(index, value, previous, OptionChangeContext::Temporary);
    } else {
        fire_change_callback(index, value, previous, OptionChangeContext::Permanent);
    }
    refresh_dependents(index);
}

// Commits one pending value. Dependents need no refresh here: with confirmation on they follow the
// pending value, which committing leaves as it was.
void Config::apply_option_at(std::size_t index) {
    const std::string& id = schema_.options[index].id;
    const ConfigValue pending = get_temp_option_value(id);
    const ConfigValue previous = committed_value(index);
    values_[id] = pending;
    fire_change_callback(index, pending, previous, OptionChangeContext::Permanent);
    changed_options_.erase(index);
}

void Config::apply_option_value(const std::string& id) {
    // Without confirmation every value is committed when set: there is nothing to apply, and
    // taking the (absent) pending value would reset the option to its default.
    const std::ptrdiff_t index = find_option_index(id);
    if (!requires_confirmation_ || index < 0) {
        return;
    }
    apply_option_at(static_cast<std::size_t>(index));
}

// Works in three passes: all pending values are restored, then a Value update is queued for every
// option, changed or not, and last the dependents are recomputed from the restored values.
// Callbacks run during the first pass, when later options may still hold their pending values.
void Config::revert_pending_changes() {
    if (!requires_confirmation_) {
        return;
    }
    changed_options_.clear();
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        const std::string& id = schema_.options[i].id;
        const ConfigValue committed = committed_value(i);
        // Read before the pending entry is overwritten, so that the callback fires only for
        // options whose value really goes back.
        const ConfigValue previous = get_temp_option_value(id);
        temp_values_[id] = committed;
        fire_change_callback(i, committed, previous, OptionChangeContext::Temporary);
    }
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        queue_option_update(i, OptionUpdateKind::Value);
    }
    for (std::size_t i = 0; i < schema_.options.size(); ++i) {
        refresh_dependents(i);
    }
}

void Config::set_option_change_callback(const std::string& id, OptionChangeCallback callback) {
    const std::ptrdiff_t index = find_option_index(id);
    if (index < 0) {
        return;
    }
    change_callbacks_[static_cast<std::size_t>(index)] = std::move(callback);
}

// Goes one level deep: a dependent's own dependents look at its value, which being disabled or
// hidden does not alter. An update is queued only when a state flips.
void Config::refresh_dependents(std::size_t index) {
    const ConfigValue value = current_value(index);
    for (const auto& [dependent, disabled] : schema_.disable_dependencies.get_dependent_states(index, value)) {
        if (disabled != is_option_disabled(dependent)) {
            if (disabled) {
                disabled_options_.insert(dependent);
            } else {
                disabled_options_.erase(dependent);
            }
            queue_option_update(dependent, OptionUpdateKind::Disabled);
        }
    }
    for (const auto& [dependent, hidden] : schema_.hidden_dependencies.get_dependent_states(index, value)) {
        // An option hidden by its own definition stays hidden whatever the rule says. Without this
        // skip, is_option_hidden would keep returning true against a computed false, and each
        // refresh would queue another Hidden update.
        if (dependent < schema_.options.size() && schema_.options[dependent].hidden) {
            continue;
        }
        if (hidden != is_option_hidden(dependent)) {
            if (hidden) {
                hidden_options_.insert(dependent);
            } else {
                hidden_options_.erase(dependent);
            }
            queue_option_update(dependent, OptionUpdateKind::Hidden);
        }
    }
}

bool Config::is_option_disabled(std::size_t index) const { return disabled_options_.contains(index); }

// Uses the same set as the disable dependencies, so the later of a call here and a
// refresh_dependents decides the state.
void Config::set_option_disabled(const std::string& id, bool disabled) {
    const std::ptrdiff_t found = find_option_index(id);
    if (found < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(found);
    if (disabled == is_option_disabled(index)) {
        return;
    }
    if (disabled) {
        disabled_options_.insert(index);
    } else {
        disabled_options_.erase(index);
    }
    queue_option_update(index, OptionUpdateKind::Disabled);
}

// The schema's own flag wins over the computed set; a position past the end is looked up only in
// the set.
bool Config::is_option_hidden(std::size_t index) const {
    if (index < schema_.options.size() && schema_.options[index].hidden) {
        return true;
    }
    return hidden_options_.contains(index);
}

// Queues an update even when the text is the same as before, as set_option_description does too.
void Config::set_option_status_text(const std::string& id, const std::string& text) {
    const std::ptrdiff_t found = find_option_index(id);
    if (found < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(found);
    status_texts_[index] = text;
    queue_option_update(index, OptionUpdateKind::StatusText);
}

std::string Config::get_option_status_text(std::size_t index) const {
    const auto found = status_texts_.find(index);
    return found == status_texts_.end() ? std::string() : found->second;
}

void Config::set_option_description(const std::string& id, const std::string& text) {
    const std::ptrdiff_t found = find_option_index(id);
    if (found < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(found);
    schema_.options[index].description = text;
    queue_option_update(index, OptionUpdateKind::Description);
}

// The value is not checked against the option's list, and an update is queued even if its state
// does not change.
void Config::set_enum_value_disabled(const std::string& id, std::uint32_t value, bool disabled) {
    const std::ptrdiff_t found = find_option_index(id);
    if (found < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(found);
    auto& set = disabled_enum_values_[index];
    if (disabled) {
        set.insert(value);
    } else {
        set.erase(value);
    }
    queue_option_update(index, OptionUpdateKind::EnumValueDisabled);
}

bool Config::is_enum_value_disabled(std::size_t index, std::uint32_t value) const {
    const auto found = disabled_enum_values_.find(index);
    return found != disabled_enum_values_.end() && found->second.contains(value);
}

// Keeps one entry per option and appends the kinds in call order, repeats included. Disabling
// option 2 and then setting its status text gives one entry for 2 holding Disabled, StatusText.
void Config::queue_option_update(std::size_t index, OptionUpdateKind kind) {
    auto entry = std::find_if(option_updates_.begin(), option_updates_.end(),
                              [index](const OptionUpdate& u) { return u.option_index == index; });
    if (entry == option_updates_.end()) {
        option_updates_.push_back(OptionUpdate{index, {}});
        // push_back may have moved the vector's storage, so the iterator is taken afresh.
        entry = option_updates_.end() - 1;
    }
    entry->updates.push_back(kind);
}

// Stored by id rather than by position, as the serializers are, so it can be set before the option
// is added.
void Config::set_option_json_parser(const std::string& id, OptionJsonParser parser) {
    json_parsers_[id] = std::move(parser);
}

void Config::set_option_json_serializer(const std::string& id, OptionJsonSerializer serializer) {
    json_serializers_[id] = std::move(serializer);
}

// The id is copied out before the move, since the Config gives up its contents when the pair is
// built.
std::pair<std::string, Config> make_config_entry(Config&& config) {
    std::string id = config.get_id();
    return {std::move(id), std::move(config)};
}

} // namespace quarn::config
