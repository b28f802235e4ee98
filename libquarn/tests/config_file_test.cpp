/*
 * Checks how option values travel between Config objects and their JSON files, for a program's own
 * configuration and for mods. Each test registers options, prepares files in a temporary folder,
 * then loads or saves and compares the values, the files, the callbacks and the text on stderr.
 * Options must be registered before a load, because the file's members are read by the registered
 * options. The configuration folder and project version are process-wide, so the fixture swaps
 * them in for each test and puts the old ones back.
 */
#include "quarn/config/config.h"
#include "quarn/config/mod_config.h"
#include "quarn/config_path.h"
#include "quarn/safe_file.h"
#include "quarn/version.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarn::config;
using nlohmann::json;
using quarn_test::read_text;
using quarn_test::TempFolder;
using quarn_test::write_text;

// The file stores the text key and the option holds the number, so "MSAA4X" in a file is the value
// 2u in memory.
const std::vector<EnumOption> aa_entries = {{0, "None"}, {1, "MSAA2X"}, {2, "MSAA4X"}};

// Gives each test an empty configuration folder of its own and a fixed project version, so that
// file contents can be compared as whole text.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both old values are read before they are replaced, as TearDown has nothing else to
        // restore them from.
        previous_path_ = quarn::get_config_path();
        previous_version_ = quarn::get_project_version();
        quarn::set_config_path(folder.path());
        quarn::set_project_version(quarn::Version{0, 1, 23, ""});
        // Mod tests write straight into this folder, so it has to exist before they run.
        fs::create_directory(folder / "mod_config");
    }
    void TearDown() override {
        quarn::set_config_path(previous_path_);
        quarn::set_project_version(previous_version_);
    }

    // One option of each kind, with defaults that differ from the values the tests store.
    static void add_sample_options(Config& config) {
        config.add_enum_option("aa", "Anti-aliasing", "", aa_entries, 1);
        // The range is 30 to 120 and the default 70.5. The 1 after the 0.5 is the precision, which
        // keeps fractions in the file; fps below has precision 0 and is written as an integer.
        config.add_number_option("fov", "Field of view", "", 30, 120, 0.5, 1, false, 70.5);
        config.add_number_option("fps", "Frame cap", "", 20, 240, 1, 0, false, 60);
        config.add_string_option("name", "Name", "", "player");
        config.add_bool_option("vsync", "V-sync", "", true);
    }

    // Must stay declared above general_path, whose initializer uses it: members are initialized in
    // declaration order.
    TempFolder folder;
    fs::path general_path = folder / "general.json";

private:
    fs::path previous_path_;
    quarn::Version previous_version_;
};

// With no file present, load succeeds by saving the defaults. That path runs the saved callback
// and not the loaded one, since no values came from a file.
TEST_F(ConfigFileTest, FirstStartWritesTheDefaults) {
    Config config("General", "general", false);
    add_sample_options(config);
    int saved = 0, loaded = 0;
    config.set_saved_callback([&] { ++saved; });
    config.set_loaded_callback([&] { ++loaded; });

    testing::internal::CaptureStderr();
    EXPECT_TRUE(config.load());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a first start is not an error";
    EXPECT_TRUE(config.is_loaded());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(loaded, 0);
    // The whole text is compared, so this also fixes the four-space indent, the member order and
    // the absence of a final newline. The default 60 of fps appears without a fraction because of
    // its precision 0.
    EXPECT_EQ(read_text(general_path), "{\n"
                                       "    \"aa\": \"MSAA2X\",\n"
                                       "    \"fov\": 70.5,\n"
                                       "    \"fps\": 60,\n"
                                       "    \"name\": \"player\",\n"
                                       "    \"vsync\": true\n"
                                       "}");
    // There was no earlier file to keep as a backup, and the temporary file used for writing must
    // be gone once the save is done.
    EXPECT_FALSE(fs::exists(quarn::backup_path_of(general_path)));
    EXPECT_FALSE(fs::exists(quarn::temp_path_of(general_path)));
}

// One member as it stands in the file and the option value it must give. The expected value also
// fixes the kind held: an enum is an unsigned number and a number option is a double, even when
// the file has an integer.
struct ReadCase {
    const char* name;
    const char* option;
    json member; // null: the member is missing
    ConfigValue expected;
};

TEST_F(ConfigFileTest, EachKindReadsItsOwnJsonTypeAndDefaultsOtherwise) {
    // A member of the wrong JSON type gives the default, while a number of the right type outside
    // the range gives the nearer end: 9999 for fps becomes 240, but "90" for fov becomes 70.5. The
    // bool rows show that 0 is not taken as false, because the result is the default, true.
    const ReadCase cases[] = {
        {"enum key", "aa", "MSAA4X", 2u},
        {"enum key in another case", "aa", "msaa4x", 2u},
        {"unknown enum key", "aa", "MSAA8X", 1u},
        {"enum given as its value", "aa", 2, 1u},
        {"floating-point number", "fov", 90.25, 90.25},
        {"integer number", "fov", 45, 45.0},
        {"unsigned number", "fov", 100u, 100.0},
        // Numbers outside the option's range are held to its nearer end.
        {"number above the range", "fps", 9999, 240.0},
        {"unsigned number above the range", "fov", 4000000000u, 120.0},
        {"number far below the range", "fov", -1e300, 30.0},
        {"number far above the range", "fov", 1e308, 120.0},
        {"number at the low end", "fov", 30, 30.0},
        {"number given as a string", "fov", "90", 70.5},
        {"string", "name", "Ana", std::string("Ana")},
        {"string given as a number", "name", 5, std::string("player")},
        {"bool", "vsync", false, false},
        {"bool given as 0", "vsync", 0, true},
        {"bool given as 1", "vsync", 1, true},
        {"bool given as a string", "vsync", "false", true},
        {"missing member", "fov", nullptr, 70.5},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config config("General", "general", false);
        add_sample_options(config);
        json file = json::object();
        if (!c.member.is_null()) {
            // Left out for a null member, so the file has no such name at all, which differs from
            // a member holding null.
            file[c.option] = c.member;
        }
        write_text(general_path, file.dump());
        ASSERT_TRUE(config.load());
        EXPECT_EQ(config.get_option_value(c.option), c.expected);
        // The same member is also parsed without a file. This covers a second number form: 45 is a
        // signed integer here, but the JSON library reads it back from the file as unsigned. A
        // null member stands for a missing one and gives the default.
        EXPECT_EQ(config.parse_option_value(c.member, config.get_option_by_id(c.option)), c.expected);
    }
}

// A value set in memory and the JSON it must be written as. A discarded value marks "no member",
// since null is itself an expected result for NaN.
struct WriteCase {
    const char* name;
    const char* option;
    ConfigValue value;
    json expected; // discarded: no member
};

TEST_F(ConfigFileTest, EachKindWritesItsFileForm) {
    // Setting and writing do not apply the option's range: fps runs from 20 to 240, yet -2.7 is
    // written as -2. Precision 0 does hold the number to 32 bits, so 1e12 becomes 2147483647. The
    // range is applied when a file is read.
    const WriteCase cases[] = {
        {"enum writes the entry's key", "aa", 2u, "MSAA4X"},
        {"enum value of no entry writes nothing", "aa", 7u, json(json::value_t::discarded)},
        {"precision 1 keeps the fraction", "fov", 2.7, 2.7},
        {"precision 0 truncates", "fps", 2.7, 2},
        {"precision 0 truncates toward zero", "fps", -2.7, -2},
        {"precision 0 holds to 32 bits above", "fps", 1e12, std::numeric_limits<std::int32_t>::max()},
        {"precision 0 holds to 32 bits below", "fps", -1e12, std::numeric_limits<std::int32_t>::min()},
        {"precision 0 NaN has no number", "fps", std::numeric_limits<double>::quiet_NaN(), nullptr},
        {"string", "name", std::string("\xC3\x89lise"), "\xC3\x89lise"},
        {"bool", "vsync", false, false},
        {"a value of another kind writes the default", "vsync", 1u, true},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config config("General", "general", false);
        add_sample_options(config);
        config.set_option_value(c.option, c.value);
        const json out = config.options_to_json();
        if (c.expected.is_discarded()) {
            EXPECT_FALSE(out.contains(c.option));
        } else {
            ASSERT_TRUE(out.contains(c.option));
            EXPECT_EQ(out[c.option], c.expected);
            // The JSON library treats 2 and 2.0 as equal, so the type is compared as well to tell
            // an integer from a float.
            EXPECT_EQ(out[c.option].type(), c.expected.type());
        }
    }
}

TEST_F(ConfigFileTest, SavedValuesReadBackAndUnknownMembersAreDropped) {
    // The enum key is in lower case and must still match "None", the entry with value 0.
    write_text(general_path, R"({"aa": "none", "retired_option": 5, "vsync": false})");
    Config config("General", "general", false);
    add_sample_options(config);
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("aa"), ConfigValue(0u));
    config.set_option_value("fov", 100.5);
    config.set_option_value("aa", 7u); // no entry: no member, reads back as the default
    ASSERT_TRUE(config.save());

    const auto text = read_text(general_path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("retired_option"), std::string::npos);
    // The save moves the previous file's text into the backup unchanged, including the member it
    // drops from the new file.
    EXPECT_EQ(read_text(quarn::backup_path_of(general_path)), R"({"aa": "none", "retired_option": 5, "vsync": false})");

    // A fresh object starts from the defaults, so 100.5 and false can have come from the file
    // alone. The enum falls back to its default 1 because the save wrote no member for 7.
    Config again("General", "general", false);
    add_sample_options(again);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.get_option_value("fov"), ConfigValue(100.5));
    EXPECT_EQ(again.get_option_value("vsync"), ConfigValue(false));
    EXPECT_EQ(again.get_option_value("aa"), ConfigValue(1u));
}

TEST_F(ConfigFileTest, ABrokenFileReadsTheBackupAndSaysSo) {
    // Two of these do not parse, a cut-off object and an empty file. The other three are valid
    // JSON but no object, and must be treated as damaged in the same way.
    const char* broken_files[] = {"{\"aa\": \"MSAA4X\", ", "", "[1, 2]", "null", "7"};
    for (const char* broken : broken_files) {
        SCOPED_TRACE(broken);
        write_text(general_path, broken);
        // Both files are written again in each round, because the save at the end of the previous
        // round replaced the main one.
        write_text(quarn::backup_path_of(general_path), R"({"aa": "MSAA4X", "fov": 33.5})");
        Config config("General", "general", false);
        add_sample_options(config);
        int loaded = 0;
        config.set_loaded_callback([&] { ++loaded; });

        testing::internal::CaptureStderr();
        ASSERT_TRUE(config.load());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.get_option_value("aa"), ConfigValue(2u));
        EXPECT_EQ(config.get_option_value("fov"), ConfigValue(33.5));
        // Values taken from a backup count as loaded, unlike defaults, so the loaded callback runs
        // once.
        EXPECT_EQ(loaded, 1);
        EXPECT_NE(err.find(general_path.string()), std::string::npos) << err;
        // One newline means one message: the fallback is reported in a single line that names the
        // main file.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(read_text(general_path), broken) << "the load itself writes nothing";

        // The next save replaces the broken file and keeps the good backup rather than the
        // broken file.
        ASSERT_TRUE(config.save());
        EXPECT_EQ(read_text(quarn::backup_path_of(general_path)), R"({"aa": "MSAA4X", "fov": 33.5})");
        json saved;
        ASSERT_TRUE(quarn::read_json_with_backups(general_path, saved));
        EXPECT_EQ(saved["fov"], 33.5);
    }
}

// When both files are damaged, load behaves as on a first start: it returns true, saves the
// defaults and runs the saved callback, but it also reports the damage in one line.
TEST_F(ConfigFileTest, WithNeitherFileReadableTheDefaultsAreUsedAndTheBackupIsKept) {
    write_text(general_path, "{\"fov\": 99");
    write_text(quarn::backup_path_of(general_path), "not json either");
    Config config("General", "general", false);
    add_sample_options(config);
    int saved = 0, loaded = 0;
    config.set_saved_callback([&] { ++saved; });
    config.set_loaded_callback([&] { ++loaded; });

    testing::internal::CaptureStderr();
    EXPECT_TRUE(config.load());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(general_path.string()), std::string::npos) << err;
    EXPECT_NE(err.find("default"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(config.get_option_value("fov"), ConfigValue(70.5));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(loaded, 0);
    json written;
    // The main file is readable again after the load and holds the defaults, though the damaged
    // text was not preserved in the backup.
    ASSERT_TRUE(quarn::read_json_with_backups(general_path, written));
    EXPECT_EQ(written, config.to_json());
    EXPECT_EQ(read_text(quarn::backup_path_of(general_path)), "not json either")
        << "a damaged file is never copied over the backup";
}

// The callback receives the new value, the previous value and the context. During a load both
// values are the same, so a listener sees the loaded state and not a change from the default.
TEST_F(ConfigFileTest, LoadFeedsEveryOptionThroughItsCallbackWithBothValuesEqual) {
    write_text(folder / "graphics.json", R"({"aa": "MSAA4X", "vsync": false})");
    // With true as the last argument, a set value stays pending until it is applied; the other
    // tests pass false.
    Config config("Graphics", "graphics", true);
    add_sample_options(config);
    std::vector<std::tuple<ConfigValue, ConfigValue, OptionChangeContext>> log;
    config.set_option_change_callback(
        "aa", [&](ConfigValue n, ConfigValue p, OptionChangeContext c) { log.emplace_back(n, p, c); });
    config.set_option_change_callback(
        "fov", [&](ConfigValue n, ConfigValue p, OptionChangeContext c) { log.emplace_back(n, p, c); });
    ASSERT_TRUE(config.load());
    // An option missing from the file is reported as well: fov arrives with its default 70.5. The
    // calls follow the order in which the options were added.
    EXPECT_EQ(log, (decltype(log){{2u, 2u, OptionChangeContext::Load}, {70.5, 70.5, OptionChangeContext::Load}}));
    EXPECT_EQ(config.get_option_value("aa"), ConfigValue(2u));
    EXPECT_EQ(config.get_temp_option_value("aa"), ConfigValue(2u));
    EXPECT_FALSE(config.has_pending_changes());

    // Saving applies the pending values first.
    log.clear();
    config.set_option_value("aa", 0u);
    ASSERT_TRUE(config.save());
    EXPECT_FALSE(config.has_pending_changes());
    // Setting the value reports it as Temporary and the save reports it again as Permanent. The
    // previous value is 2 both times, because the pending 0 does not replace it until the save.
    EXPECT_EQ(log, (decltype(log){{0u, 2u, OptionChangeContext::Temporary}, {0u, 2u, OptionChangeContext::Permanent}}));
    json written;
    ASSERT_TRUE(quarn::read_json_with_backups(folder / "graphics.json", written));
    EXPECT_EQ(written["aa"], "None");
}

TEST_F(ConfigFileTest, LoadRefreshesDependentsAndLeavesNoUpdates) {
    write_text(general_path, R"({"aa": "MSAA4X"})");
    Config config("General", "general", false);
    add_sample_options(config);
    // fps is disabled while aa has the value 2, which the file sets through "MSAA4X". The load has
    // to work this out itself, since the default 1 of aa leaves fps enabled.
    config.add_option_disable_dependency("fps", "aa", 2u);
    ASSERT_TRUE(config.load());
    EXPECT_TRUE(config.is_option_disabled(config.get_config_schema().options_by_id.at("fps")));
    // A load must not leave its own assignments behind as updates for a later reader to handle.
    EXPECT_TRUE(config.get_option_updates().empty());
}

TEST_F(ConfigFileTest, CustomParsersAndSerializersReplaceTheFileForm) {
    write_text(general_path, R"({"fov": {"degrees": 95}})");
    Config config("General", "general", false);
    add_sample_options(config);
    std::vector<json> seen;
    // Replaces the built-in reading, type check included, so an object is accepted for a number
    // option. The 1.0 would show that the parser had been given something other than the object.
    config.set_option_json_parser("fov", [&](const json& j) -> ConfigValue {
        seen.push_back(j);
        return j.is_object() ? ConfigValue(j["degrees"].get<double>()) : ConfigValue(1.0);
    });
    // The file has no "name", yet the parser still runs and its result is used in place of the
    // default "player".
    config.set_option_json_parser("name", [&](const json& j) -> ConfigValue {
        seen.push_back(j);
        return std::string("parsed");
    });
    config.set_option_json_serializer("fov", [](const ConfigValue& v) {
        return json{{"degrees", std::get<double>(v)}};
    });
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("fov"), ConfigValue(95.0));
    EXPECT_EQ(config.get_option_value("name"), ConfigValue(std::string("parsed")));
    // The exact list shows that each parser ran once, in the order the options were added. A
    // custom parser therefore has to cope with null.
    EXPECT_EQ(seen, (std::vector<json>{json{{"degrees", 95}}, nullptr}))
        << "a missing member reaches the parser as null";
    EXPECT_EQ(config.options_to_json()["fov"], (json{{"degrees", 95.0}}));
}

TEST_F(ConfigFileTest, AFailedWriteKeepsTheValuesAndStillRunsTheSavedCallback) {
    // Saving does not create the configuration folder, so pointing it at a missing one makes the
    // write fail.
    quarn::set_config_path(folder / "missing-folder");
    Config config("General", "general", false);
    add_sample_options(config);
    int saved = 0;
    config.set_saved_callback([&] { ++saved; });
    config.set_option_value("fov", 44.0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.save());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Configuration \"general\" was not saved to \"" +
                       (folder / "missing-folder" / "general.json").string() + "\": cannot create"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
    // The saved callback runs even though save returned false, so a callback cannot take its call
    // as proof that the file was written.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(config.get_option_value("fov"), ConfigValue(44.0));
}

// Builds a mod's configuration, which is identified by its mod id and not by a name and file name
// passed to the constructor. Speed defaults to 3 with precision 0. Two objects made with the same
// id share one file, which lets a test write with one and read with the other.
Config sample_mod_config(const std::string& id) {
    Config config;
    config.set_mod_id(id);
    config.set_mod_version("2.0.1-rc1");
    config.add_bool_option("enabled_feature", "Feature", "", false);
    config.add_number_option("speed", "Speed", "", 0, 10, 1, 0, false, 3);
    return config;
}

TEST_F(ConfigFileTest, ModFilesCarryAHeaderAroundTheStorage) {
    Config config = sample_mod_config("cool_mod");
    config.set_option_value("speed", 7.0);
    // The option values sit under "storage". The mod's version is the text that was set, while
    // "quarn_version" is the project version 0.1.23 that SetUp installed.
    EXPECT_EQ(config.to_json(), (json{{"mod_id", "cool_mod"},
                                      {"mod_version", "2.0.1-rc1"},
                                      {"quarn_version", "0.1.23"},
                                      {"storage", {{"enabled_feature", false}, {"speed", 7}}}}));
    // write_json writes the document it is given, so the caller passes the complete form with the
    // header and not just the options.
    ASSERT_TRUE(config.write_json(config.to_json()));
    const fs::path path = folder / "mod_config" / "cool_mod.json";
    EXPECT_EQ(config.get_file_path(), path);
    EXPECT_EQ(read_text(path), "{\n"
                               "    \"mod_id\": \"cool_mod\",\n"
                               "    \"mod_version\": \"2.0.1-rc1\",\n"
                               "    \"quarn_version\": \"0.1.23\",\n"
                               "    \"storage\": {\n"
                               "        \"enabled_feature\": false,\n"
                               "        \"speed\": 7\n"
                               "    }\n"
                               "}");

    // Starts with speed at its default 3, so reading 7 shows that the value came through the file.
    Config reread = sample_mod_config("cool_mod");
    EXPECT_TRUE(quarn::mods::parse_mod_config_storage("cool_mod", reread));
    EXPECT_EQ(reread.get_option_value("speed"), ConfigValue(7.0));
}

// A text holding what JSON must escape (a quote, a backslash, control characters) and letters
// beyond ASCII is saved as a file that parses and reads back equal, in a program's configuration
// and in a mod's alike.
TEST_F(ConfigFileTest, AStringOfEveryKindOfCharacterIsSavedAndReadBackEqual) {
    // The literal is split before the final "d" because that letter is a hex digit and would be
    // taken into the \xB8 escape.
    const std::string text = "say \"hi\" C:\\mods\\ \x01\x1F\t\nline two \x7F Sm\xC3\xB8rrebr\xC3\xB8"
                             "d \xE9\x9B\xAA";
    // Reads the saved text with the JSON library directly, so an error that Config makes both when
    // writing and when reading cannot cancel out. Exceptions are turned off in the parse: a
    // malformed file gives a discarded value and a test failure. If the member is missing the
    // result is null, which matches no text.
    const auto saved_member = [&](const fs::path& path, bool mod) {
        const json saved = json::parse(read_text(path).value_or(""), nullptr, false);
        EXPECT_FALSE(saved.is_discarded()) << read_text(path).value_or("");
        const json& options = mod && saved.is_object() ? saved.value("storage", json()) : saved;
        return options.is_object() ? options.value("name", json()) : json();
    };

    Config config("General", "general", false);
    add_sample_options(config);
    ASSERT_TRUE(config.load());
    config.set_option_value("name", text);
    ASSERT_TRUE(config.save());
    EXPECT_EQ(saved_member(general_path, false), text);
    Config again("General", "general", false);
    add_sample_options(again);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.get_option_value("name"), ConfigValue(text));

    // The same text goes through the mod path, where write_json and parse_mod_config_storage take
    // the place of save and load.
    Config mod = sample_mod_config("cool_mod");
    mod.add_string_option("name", "Name", "", "player");
    mod.set_option_value("name", text);
    ASSERT_TRUE(mod.write_json(mod.to_json()));
    EXPECT_EQ(saved_member(mod.get_file_path(), true), text);
    Config reread = sample_mod_config("cool_mod");
    reread.add_string_option("name", "Name", "", "player");
    ASSERT_TRUE(quarn::mods::parse_mod_config_storage("cool_mod", reread));
    EXPECT_EQ(reread.get_option_value("name"), ConfigValue(text));
}

TEST_F(ConfigFileTest, ModFilesOfAnotherShapeOrModAreRejected) {
    struct Case {
        const char* name;
        json file;
        bool accepted;
    };
    // A file is accepted when it is an object whose "mod_id" is a string equal to this mod's id
    // and whose "storage" is an object, which may be empty. The version members play no part, so
    // even the number 5 as "mod_version" is accepted.
    const Case cases[] = {
        {"this mod", {{"mod_id", "cool_mod"}, {"storage", {{"speed", 9}}}}, true},
        {"versions are not checked", {{"mod_id", "cool_mod"}, {"mod_version", 5}, {"storage", json::object()}}, true},
        {"another mod", {{"mod_id", "other_mod"}, {"storage", {{"speed", 9}}}}, false},
        {"mod id not a string", {{"mod_id", 1}, {"storage", {{"speed", 9}}}}, false},
        {"storage not an object", {{"mod_id", "cool_mod"}, {"storage", json::array({9})}}, false},
        {"no storage", {{"mod_id", "cool_mod"}}, false},
        {"not an object", json::array({"cool_mod"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No backup is ever written in this test, so a refused file has nothing to fall back to.
        write_text(folder / "mod_config" / "cool_mod.json", c.file.dump());
        Config config = sample_mod_config("cool_mod");
        // Set to the opposite of its default false, so a refusal that reset the options would be
        // noticed as well as one that read them.
        config.set_option_value("enabled_feature", true);
        int loaded = 0;
        config.set_loaded_callback([&] { ++loaded; });
        testing::internal::CaptureStderr();
        EXPECT_EQ(quarn::mods::parse_mod_config_storage("cool_mod", config), c.accepted);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(config.get_option_value("enabled_feature"), ConfigValue(true)) << "nothing changes";
            EXPECT_FALSE(config.is_loaded());
            EXPECT_NE(err.find("cool_mod.json"), std::string::npos) << err;
        }
    }
}

// A main file that is refused (another mod's, or without storage) is passed over like a damaged
// one: this mod's backup is taken when there is one, and the refusal stands only without it.
TEST_F(ConfigFileTest, ARefusedModFileFallsBackToThisModsBackup) {
    const fs::path path = folder / "mod_config" / "cool_mod.json";
    // One pair of main file and backup. The speed tells the sources apart: 9 comes from the other
    // mod, 5 from this mod's backup, and 3 is the default.
    struct Case {
        const char* name;
        json main;
        json backup; // null: no backup file
        bool loaded;
        ConfigValue speed;
    };
    const json other_mod = {{"mod_id", "other_mod"}, {"storage", {{"speed", 9}}}};
    const json this_mod = {{"mod_id", "cool_mod"}, {"storage", {{"speed", 5}}}};
    const Case cases[] = {
        {"another mod's file, this mod's backup", other_mod, this_mod, true, 5.0},
        {"a file without storage, this mod's backup", {{"mod_id", "cool_mod"}}, this_mod, true, 5.0},
        {"another mod's file and backup", other_mod, other_mod, false, 3.0},
        {"another mod's file, no backup", other_mod, nullptr, false, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(path, c.main.dump());
        // Removes what the previous round left behind, or the case without a backup would find
        // one.
        fs::remove(quarn::backup_path_of(path));
        if (!c.backup.is_null()) write_text(quarn::backup_path_of(path), c.backup.dump());
        Config config = sample_mod_config("cool_mod");
        testing::internal::CaptureStderr();
        EXPECT_EQ(quarn::mods::parse_mod_config_storage("cool_mod", config), c.loaded);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.get_option_value("speed"), c.speed);
        // The message tells the outcomes apart: one names the backup as the source, the other ends
        // by saying that the defaults are used.
        EXPECT_NE(err.find(c.loaded ? "using its backup" : "; using the defaults\n"), std::string::npos) << err;
        EXPECT_EQ(read_text(path), c.main.dump()) << "loading changes no file";
    }
}

// Unlike a program's configuration, a mod without a file does not get one written on load. The
// call still succeeds and marks the configuration as loaded, with the saved callback not run.
TEST_F(ConfigFileTest, AModWithoutAFileKeepsItsDefaultsAndWritesNothing) {
    Config config = sample_mod_config("cool_mod");
    int saved = 0;
    config.set_saved_callback([&] { ++saved; });
    EXPECT_TRUE(quarn::mods::parse_mod_config_storage("cool_mod", config));
    EXPECT_TRUE(config.is_loaded());
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(fs::exists(folder / "mod_config" / "cool_mod.json"));
}

TEST_F(ConfigFileTest, AnIdThatIsNoPlainFileNameTouchesNoFile) {
    // Joined to the mod folder, this id would lead to mod_config/../escape.json, which is this
    // file. Its "mod_id" matches as well, so nothing but the check of the id itself keeps speed at
    // 3 and not 9.
    write_text(folder / "escape.json", R"({"mod_id": "../escape", "storage": {"speed": 9}})");
    Config config = sample_mod_config("../escape");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config.load());
    // Writing applies the same rule as loading, and the comparison at the end shows that the file
    // kept its text.
    EXPECT_FALSE(config.write_json(config.to_json()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("../escape"), std::string::npos);
    EXPECT_EQ(config.get_option_value("speed"), ConfigValue(3.0));
    EXPECT_EQ(read_text(folder / "escape.json"), R"({"mod_id": "../escape", "storage": {"speed": 9}})");
}

} // namespace
