/*
 * Exercises the option store of quarn::config: option values, pending and committed state, change
 * callbacks, dependencies between options and the queue of updates. Most tests build a Config, set
 * options by id, then read back three things: the values, the Change log filled by a recording
 * callback, and the queued updates flattened by updates_of. Callback log and update queue grow
 * until cleared, so a test clears them before the step it wants to measure. Options are set by id
 * but many state queries take an index, which is the order in which the options were added.
 */
#include "quarn/config/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

using namespace quarn::config;

// One callback invocation, kept whole so that a test can compare the full sequence of calls, with
// their order and context, against a literal list.
struct Change {
    ConfigValue new_value;
    ConfigValue previous;
    OptionChangeContext context;
    bool operator==(const Change& o) const {
        return new_value == o.new_value && previous == o.previous && context == o.context;
    }
};

void record_changes(Config& config, const std::string& id, std::vector<Change>& log) {
    // The callback holds a reference to the log, so the vector must outlive any later set, apply
    // or revert on this config or on a copy of it, since copies carry callbacks along.
    config.set_option_change_callback(id, [&log](ConfigValue n, ConfigValue p, OptionChangeContext c) {
        log.push_back({std::move(n), std::move(p), c});
    });
}

// Each value equals its position, so 2 is both Ultra's value and its index. Ultra alone has a
// third field that differs from its name.
const std::vector<EnumOption> quality_entries = {{0, "Low"}, {1, "High"}, {2, "Ultra", "Ultra quality"}, {3, "Max"}};

// An enum "mode", and options that depend on it.
Config dependency_config(bool requires_confirmation) {
    Config config("Graphics", "graphics", requires_confirmation);
    // The order of these four calls fixes the indexes the tests rely on: mode 0, sharpen 1, extra
    // 2, secret 3. An option inserted between them would shift the expected updates.
    config.add_enum_option("mode", "Mode", "", quality_entries, 0);
    config.add_bool_option("sharpen", "Sharpen", "", false);
    config.add_bool_option("extra", "Extra", "", false);
    config.add_bool_option("secret", "Secret", "", false, /*hidden*/ true);
    // The trigger is written 1u because an enum's value is unsigned and values of different kinds
    // never match; 1.0 here would never disable sharpen.
    config.add_option_disable_dependency("sharpen", "mode", 1u);
    config.add_option_hidden_dependency("extra", "mode", 2u, 3u);
    // The same rule as extra's, on an option already hidden by definition, so tests can tell the
    // two cases apart under one mode value.
    config.add_option_hidden_dependency("secret", "mode", 2u, 3u);
    return config;
}

using Updates = std::vector<std::pair<std::uint64_t, std::vector<OptionUpdateKind>>>;

// Turns the updates into pairs, which compare with ==. Both the order of the options and the order
// of kinds within an option are kept, so a comparison checks them too.
Updates updates_of(const Config& config) {
    Updates out;
    for (const OptionUpdate& u : config.get_option_updates()) {
        out.emplace_back(u.option_index, u.updates);
    }
    return out;
}

TEST(ConfigValueTest, EqualityFollowsKindAndPayload) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ConfigValue(), ConfigValue());
    EXPECT_EQ(ConfigValue(1u), ConfigValue(1u));
    EXPECT_NE(ConfigValue(1u), ConfigValue(1.0)) << "different kinds never match";
    EXPECT_NE(ConfigValue(true), ConfigValue(1u));
    EXPECT_EQ(ConfigValue(std::string("a")), ConfigValue(std::string("a")));
    // NaN is unequal to itself under IEEE rules, and the value type keeps that; the change
    // detection and dependency results for NaN further down follow from it.
    EXPECT_NE(ConfigValue(nan), ConfigValue(nan));
    // Pins the position of two kinds, string at 3 and bool at 4, so reordering the kinds fails
    // here.
    EXPECT_EQ(ConfigValue(true).index(), 4u);
    EXPECT_EQ(ConfigValue(std::string()).index(), 3u);
}

TEST(ConfigTest, ConstructionNamesTheFile) {
    Config general("General", "general", false);
    EXPECT_EQ(general.get_file_name(), "general.json");
    EXPECT_FALSE(general.is_mod_config());
    EXPECT_FALSE(general.is_loaded());

    // A Config built without arguments is a mod's: it has a fixed name and no confirmation step,
    // and takes its id, and with it the file name, from set_mod_id.
    Config mod;
    EXPECT_EQ(mod.get_name(), "Mod Config");
    EXPECT_TRUE(mod.is_mod_config());
    EXPECT_FALSE(mod.get_requires_confirmation());
    mod.set_mod_id("cool_mod");
    mod.set_mod_version("1.0.0");
    EXPECT_EQ(mod.get_id(), "cool_mod");
    EXPECT_EQ(mod.get_file_name(), "cool_mod.json");
    EXPECT_EQ(mod.get_mod_version(), "1.0.0");
}

TEST(ConfigTest, OptionsHoldTheirDefaultsAndLookupsReportUnknownOptions) {
    Config config("Sound", "sound", true);
    config.add_percent_option("volume", "Volume", "", 80.0);
    config.add_string_option("device", "Device", "", "default");
    EXPECT_EQ(config.get_option_value("volume"), ConfigValue(80.0));
    EXPECT_EQ(config.get_temp_option_value("device"), ConfigValue(std::string("default")));
    // An unknown id yields an empty value from the value getters, while the getters that return a
    // reference to an option have nothing to refer to and throw.
    EXPECT_EQ(config.get_option_value("nothing"), ConfigValue());
    EXPECT_EQ(config.get_option_default_value("nothing"), ConfigValue());

    const auto& volume = std::get<NumberOptionData>(config.get_option_by_id("volume").data);
    // The range was not passed in: a percent option gets 0 to 100 in steps of 1 with no decimals.
    // Tying the fields compares all five at once.
    EXPECT_EQ(std::tie(volume.min, volume.max, volume.step, volume.precision, volume.percent),
              std::make_tuple(0.0, 100.0, 1.0, 0, true));

    try {
        // Two options exist, at 0 and 1, so 2 is the first index out of range. The catch block is
        // needed to check the message, which EXPECT_THROW would not do.
        config.get_option_by_index(2);
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option index out of range: 2");
    }
    try {
        config.get_option_by_id("nothing");
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option ID not found: nothing");
    }

    config.set_option_value("nothing", ConfigValue(1.0)); // ignored
    config.apply_option_value("nothing");
    // This config requires confirmation, so a value kept for the unknown id would show up as
    // pending.
    EXPECT_FALSE(config.has_pending_changes());
}

TEST(ConfigTest, ASecondOptionWithTheSameIdTakesTheIdOver) {
    Config config("General", "general", false);
    config.add_bool_option("flag", "First", "", false);
    config.add_bool_option("flag", "Second", "", true);
    // The first option stays in the schema and still occupies index 0; only the lookup by id moves
    // to the newer one.
    EXPECT_EQ(config.get_config_schema().options.size(), 2u);
    EXPECT_EQ(config.get_option_by_id("flag").name, "Second");
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue(true));
}

TEST(ConfigTest, PendingValuesWaitForApplyAndSettingBackClearsThem) {
    Config config("Graphics", "graphics", true);
    // The numbers are minimum 20, maximum 240, step 1, precision 0, not a percentage, default 60.
    config.add_number_option("fps", "FPS", "", 20, 240, 1, 0, false, 60);
    std::vector<Change> log;
    record_changes(config, "fps", log);

    config.set_option_value("fps", 120.0);
    EXPECT_TRUE(config.has_pending_changes());
    EXPECT_EQ(config.get_option_value("fps"), ConfigValue(60.0)) << "committed only when applied";
    EXPECT_EQ(config.get_temp_option_value("fps"), ConfigValue(120.0));

    config.set_option_value("fps", 60.0);
    EXPECT_FALSE(config.has_pending_changes());
    // The second entry's previous value is 120, the pending one, not the committed 60. Setting
    // back to the committed value still fires the callback, although it leaves nothing pending.
    EXPECT_EQ(log, (std::vector<Change>{{120.0, 60.0, OptionChangeContext::Temporary},
                                        {60.0, 120.0, OptionChangeContext::Temporary}}));

    log.clear();
    config.set_option_value("fps", 144.0);
    config.apply_option_value("fps");
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(config.get_option_value("fps"), ConfigValue(144.0));
    // Both calls report 60 as previous, for different reasons: the first replaces the temporary
    // value 60, the second replaces the committed value 60, which the pending 144 had not touched.
    EXPECT_EQ(log, (std::vector<Change>{{144.0, 60.0, OptionChangeContext::Temporary},
                                        {144.0, 60.0, OptionChangeContext::Permanent}}));
}

TEST(ConfigTest, WithoutConfirmationValuesCommitAtOnce) {
    Config config("General", "general", false);
    config.add_bool_option("rumble", "Rumble", "", true);
    std::vector<Change> log;
    record_changes(config, "rumble", log);

    config.set_option_value("rumble", false);
    EXPECT_EQ(config.get_option_value("rumble"), ConfigValue(false));
    EXPECT_FALSE(config.has_pending_changes());
    // A single Permanent call, with no Temporary one before it, since there is no pending stage.
    EXPECT_EQ(log, (std::vector<Change>{{false, true, OptionChangeContext::Permanent}}));

    // Nothing is pending here, so applying must not bring back the default.
    config.apply_option_value("rumble");
    EXPECT_EQ(config.get_option_value("rumble"), ConfigValue(false));

    log.clear();
    // With no pending stage a revert does nothing at all, whereas on a config with confirmation it
    // queues an update for each option.
    config.revert_pending_changes();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(config.get_option_updates().empty());
    EXPECT_EQ(config.get_option_value("rumble"), ConfigValue(false));
}

TEST(ConfigTest, SettingTheStoredValueFiresNoCallbackButRefreshesDependents) {
    Config config = dependency_config(false);
    config.set_option_value("mode", 1u);
    config.clear_option_updates();
    config.set_option_disabled("sharpen", false); // forced out of step with the dependency
    // Leaves the queue empty, so the single update expected below can come only from setting mode
    // to 1 again, which recomputes sharpen's state from false to true.
    config.clear_option_updates();

    std::vector<Change> log;
    record_changes(config, "mode", log);
    config.set_option_value("mode", 1u);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(config.is_option_disabled(1));
    EXPECT_EQ(updates_of(config), (Updates{{1, {OptionUpdateKind::Disabled}}}));
}

TEST(ConfigTest, NanCountsAsChangedEveryTimeAndSatisfiesNoDependency) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Config config("Graphics", "graphics", true);
    config.add_number_option("scale", "Scale", "", 0, 10, 0.1, 1, false, 1.0);
    config.add_bool_option("dependent", "Dependent", "", false);
    // Lists NaN itself as the trigger, yet dependent stays enabled after scale becomes NaN,
    // because the match uses the same equality.
    config.add_option_disable_dependency("dependent", "scale", std::vector<ConfigValue>{nan});
    std::vector<Change> log;
    record_changes(config, "scale", log);

    config.set_option_value("scale", nan);
    config.set_option_value("scale", nan);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(config.has_pending_changes());
    EXPECT_FALSE(config.is_option_disabled(1));
    config.apply_option_value("scale");
    // Comparing the committed value with the temporary one would report a change forever here, as
    // both are NaN; applying has to clear the pending state itself.
    EXPECT_FALSE(config.has_pending_changes());
}

TEST(ConfigTest, DependenciesQueueUpdatesOnlyWhenAStateChanges) {
    // Nothing is applied in the loop, yet both modes give the same results: with confirmation,
    // dependencies follow the pending value.
    for (const bool confirmation : {false, true}) {
        SCOPED_TRACE(confirmation ? "with confirmation" : "without confirmation");
        Config config = dependency_config(confirmation);
        const std::size_t sharpen = 1, extra = 2, secret = 3;

        config.set_option_value("mode", 1u);
        EXPECT_TRUE(config.is_option_disabled(sharpen));
        EXPECT_EQ(updates_of(config), (Updates{{sharpen, {OptionUpdateKind::Disabled}}}));
        config.clear_option_updates();

        config.set_option_value("mode", 0u);
        EXPECT_FALSE(config.is_option_disabled(sharpen));
        // Enabling queues the same kind as disabling. An update says which property changed, and
        // the reader must query the new state.
        EXPECT_EQ(updates_of(config), (Updates{{sharpen, {OptionUpdateKind::Disabled}}}));
        config.clear_option_updates();

        config.set_option_value("mode", 2u);
        EXPECT_TRUE(config.is_option_hidden(extra));
        EXPECT_EQ(updates_of(config), (Updates{{extra, {OptionUpdateKind::Hidden}}}))
            << "a hidden-by-definition option is never moved by a dependency";
        config.clear_option_updates();

        config.set_option_value("mode", 3u);
        EXPECT_TRUE(config.get_option_updates().empty()) << "2 and 3 both hide; nothing changed";
        EXPECT_TRUE(config.is_option_hidden(secret));

        config.set_option_value("mode", 0u);
        EXPECT_FALSE(config.is_option_hidden(extra));
        // At mode 0 the dependency's answer for secret is "not hidden", which must not reveal an
        // option that was defined as hidden.
        EXPECT_TRUE(config.is_option_hidden(secret));
    }
}

TEST(ConfigTest, DependencyStatesCompareValuesOfTheSameKind) {
    OptionDependencies deps;
    // The arguments are the dependent option, the option it depends on, and the values that
    // trigger it. One list may mix kinds.
    deps.add_dependency(5, 0, {ConfigValue(1u), ConfigValue(std::string("x"))});
    deps.add_dependency(6, 0, {ConfigValue(true)});
    deps.add_dependency(6, 0, {ConfigValue(2u)}); // replaces 6's list
    // For 1u, option 5 matches its first entry; 6 does not, because its list is now {2u}.
    // Dependents that don't match are still reported, as false, so that a caller can switch them
    // back.
    EXPECT_EQ(deps.get_dependent_states(0, 1u), (std::unordered_map<std::size_t, bool>{{5, true}, {6, false}}));
    EXPECT_EQ(deps.get_dependent_states(0, 2u), (std::unordered_map<std::size_t, bool>{{5, false}, {6, true}}));
    EXPECT_EQ(deps.get_dependent_states(0, 1.0), (std::unordered_map<std::size_t, bool>{{5, false}, {6, false}}));
    EXPECT_TRUE(deps.get_dependent_states(7, 1u).empty());
}

TEST(ConfigTest, RevertRestoresCommittedValuesAndQueuesEveryOption) {
    Config config = dependency_config(true);
    std::vector<Change> log;
    record_changes(config, "mode", log);
    config.set_option_value("mode", 1u);
    config.set_option_value("extra", true);
    config.clear_option_updates();
    log.clear();

    config.revert_pending_changes();
    EXPECT_FALSE(config.has_pending_changes());
    EXPECT_EQ(config.get_temp_option_value("mode"), ConfigValue(0u));
    EXPECT_EQ(config.get_temp_option_value("extra"), ConfigValue(false));
    // A revert is reported as a Temporary change from the discarded value 1 to the committed 0.
    // The change to extra is absent because only mode has a recorder.
    EXPECT_EQ(log, (std::vector<Change>{{0u, 1u, OptionChangeContext::Temporary}}));
    EXPECT_FALSE(config.is_option_disabled(1));
    // Value is queued even for sharpen and secret, whose values never changed. Sharpen also gets
    // Disabled, after its Value, because mode going from 1 to 0 enables it again.
    EXPECT_EQ(updates_of(config), (Updates{{0, {OptionUpdateKind::Value}},
                                           {1, {OptionUpdateKind::Value, OptionUpdateKind::Disabled}},
                                           {2, {OptionUpdateKind::Value}},
                                           {3, {OptionUpdateKind::Value}}}));
}

TEST(ConfigTest, DisplayStateUpdatesGroupPerOptionInFirstUpdateOrder) {
    Config config = dependency_config(false);
    config.set_enum_value_disabled("mode", 2, true);
    config.set_enum_value_disabled("mode", 3, true);
    config.set_option_status_text("sharpen", "Needs a newer GPU");
    config.set_enum_value_disabled("mode", 3, false);
    // Mode's third update came after sharpen's but joins mode's existing group, which keeps its
    // place. Repeated kinds are not merged: three calls leave three entries.
    EXPECT_EQ(updates_of(config), (Updates{{0,
                                            {OptionUpdateKind::EnumValueDisabled, OptionUpdateKind::EnumValueDisabled,
                                             OptionUpdateKind::EnumValueDisabled}},
                                           {1, {OptionUpdateKind::StatusText}}}));
    EXPECT_TRUE(config.is_enum_value_disabled(0, 2));
    EXPECT_FALSE(config.is_enum_value_disabled(0, 3));
    EXPECT_EQ(config.get_option_status_text(1), "Needs a newer GPU");
    EXPECT_EQ(config.get_option_status_text(2), "");

    config.clear_option_updates();
    config.set_option_status_text("sharpen", "Needs a newer GPU"); // unchanged, still queued
    config.set_option_description("extra", "New text");
    config.set_option_disabled("extra", false); // already enabled: nothing
    config.set_option_disabled("extra", true);
    // Status text is queued without comparing it to the old text, while the disabled flag is
    // queued only on a real change, so extra has one Disabled entry from two calls.
    EXPECT_EQ(updates_of(config), (Updates{{1, {OptionUpdateKind::StatusText}},
                                           {2, {OptionUpdateKind::Description, OptionUpdateKind::Disabled}}}));
    EXPECT_EQ(config.get_option_by_id("extra").description, "New text");
}

TEST(ConfigTest, EnumEntriesMatchIgnoringAsciiCase) {
    const std::vector<EnumOption> entries = {{0, "Off"}, {1, "MSAA4X"}, {2, ""}, {3, "\xC3\xA9t\xC3\xA9"}};
    EXPECT_EQ(find_enum_option(entries, "msaa4x") - entries.begin(), 1);
    EXPECT_EQ(find_enum_option(entries, "") - entries.begin(), 2);
    // The bytes A9 and 89 differ by 0x20, just as 'a' and 'A' do, so folding without a check for
    // the a-z range would wrongly match them.
    EXPECT_EQ(find_enum_option(entries, "\xC3\x89T\xC3\x89"), entries.end()) << "only a-z fold";
    EXPECT_EQ(find_enum_option(entries, "msaa"), entries.end());
    EXPECT_EQ(find_enum_option_by_value(entries, 2) - entries.begin(), 2);
    EXPECT_EQ(find_enum_option_by_value(entries, 9), entries.end());
    EXPECT_EQ(entries[1].name, "MSAA4X");

    EXPECT_TRUE(is_new_enum_option({}, "Off", 0));
    EXPECT_TRUE(is_new_enum_option(entries, "On", 9));
    // A new entry needs both a free name and a free value. Here 9 is free but "OFF" collides with
    // "Off" once case is ignored; in the next line "On" is free but 1 is taken.
    EXPECT_FALSE(is_new_enum_option(entries, "OFF", 9));
    EXPECT_FALSE(is_new_enum_option(entries, "On", 1));
}

TEST(ConfigTest, CopiesCarryCallbacksAndEntriesMoveIn) {
    Config config("General", "general", false);
    config.add_bool_option("flag", "Flag", "", false);
    int calls = 0;
    config.set_option_change_callback("flag", [&calls](ConfigValue, ConfigValue, OptionChangeContext) { ++calls; });
    Config copy = config;
    // Both configs hold a callback that raises the same counter, so a count of 1 shows that
    // setting the copy ran its own callback and not the original's as well.
    copy.set_option_value("flag", true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue(false)) << "values are copied, not shared";

    // Pairs the config with its id as the key. The copy is moved from here and is not to be used
    // afterwards.
    auto entry = make_config_entry(std::move(copy));
    EXPECT_EQ(entry.first, "general");
    EXPECT_EQ(entry.second.get_option_value("flag"), ConfigValue(true));
}

TEST(ConfigTest, PlainFileNames) {
    for (const char* good : {"general", "cool_mod", "mod.with.dots", "Mod-1"}) {
        EXPECT_TRUE(is_plain_file_name(good)) << good;
    }
    // Dots are fine inside a name, but "." and ".." as whole names are refused, as are both kinds
    // of slash, control characters such as a tab, and the empty name.
    for (const char* bad : {"", ".", "..", "../general", "a/b", "a\\b", "tab\there", "/abs"}) {
        EXPECT_FALSE(is_plain_file_name(bad)) << bad;
    }
}

} // namespace
