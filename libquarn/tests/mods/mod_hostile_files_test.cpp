// Hostile and damaged mod files as the scan meets them: repeated entry names, a forged end record,
// the repair's lines, ids made from file names, number defaults outside their range, rules over
// several options and oversized thumbnails.

#include "mod_manifest.h"
#include "quarn/config_path.h"
#include "quarn/mods.h"

#include "harness/zip_writer.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using harness::ZipWriter;
using quarn::config::ConfigValue;
using quarn::mods::ModContext;
using quarn::mods::ModOpenError;
namespace fs = std::filesystem;
using json = nlohmann::json;

json manifest(const std::string& id) {
    return {{"id", id}, {"game", "skelmoor"}, {"display_name", "Cool Mod"}, {"version", "1.2.3"}};
}

class HostileModFiles : public ::testing::Test {
protected:
    HostileModFiles() {
        previous_path = quarn::get_config_path();
        quarn::set_config_path(folder.path());
        fs::create_directories(mods_folder());
        fs::create_directories(folder.path() / "mod_config");
        context.register_game("skelmoor");
        context.set_mods_json_path(folder.path() / "mods.json");
        context.set_mod_config_folder(folder.path() / "mod_config");
    }
    ~HostileModFiles() override { quarn::set_config_path(previous_path); }

    fs::path mods_folder() const { return folder.path() / "mods"; }

    struct Printed {
        std::string out, err;
    };
    Printed scan() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        context.scan_mods(mods_folder());
        Printed printed;
        printed.err = testing::internal::GetCapturedStderr();
        printed.out = testing::internal::GetCapturedStdout();
        return printed;
    }

    std::map<std::string, quarn::mods::ModOpenErrorDetails> errors_by_file() const {
        std::map<std::string, quarn::mods::ModOpenErrorDetails> errors;
        for (const auto& e : context.get_open_errors()) errors[e.file.filename().string()] = e;
        return errors;
    }

    quarn_test::TempFolder folder;
    fs::path previous_path;
    ModContext context;
};

// Two entries of exactly one name (libzip refuses the archive outright), and a comment holding a
// forged end record (which once sent the stored-name walk down the zip64 path, so that libzip's
// reading of the real directory went unchecked and "a<NUL>b" opened as "a b"): each package is
// refused as damaged, naming the entry where there is one.
TEST_F(HostileModFiles, RepeatedNamesAndForgedEndRecordsAreDamagedArchives) {
    const auto package = [](const std::string& id, std::vector<std::string> extra) {
        ZipWriter zip;
        zip.add("mod.json", manifest(id).dump());
        for (const std::string& name : extra) zip.add(name, std::string("x"));
        return zip;
    };
    struct Case {
        const char* file;
        ZipWriter zip;
        std::string detail; // empty: opens
    };
    std::vector<Case> cases;
    cases.push_back({"two_manifests.nqm", package("twice_mod", {}), "entry \"mod.json\": repeated name"});
    cases.back().zip.add("mod.json", manifest("other_mod").dump());
    cases.push_back(
        {"two_members.nqm", package("member_mod", {"a.bin", "b.bin", "a.bin"}), "entry \"a.bin\": repeated name"});
    // The name libzip reads: "\x81" in CP437 is "ü", as the UTF-8 name beside it.
    cases.push_back(
        {"one_text_two_encodings.nqm", package("text_mod", {"\x81.bin"}), "entry \"\xC3\xBC.bin\": repeated name"});
    cases.back().zip.add("\xC3\xBC.bin", std::string("y")).utf8Name = true;
    cases.push_back(
        {"forged_nul.nqm", package("forged_mod", {std::string("a\0b", 3)}), "entry \"a\\x00b\": control character"});
    cases.back().zip.comment = harness::forged_end_record_comment();
    cases.push_back({"forged_clean.nqm", package("clean_mod", {"a b"}), ""});
    cases.back().zip.comment = harness::forged_end_record_comment();
    // A comment that is itself a whole end record ending the file: the walk cannot tell which
    // directory libzip read, so the package is refused.
    cases.push_back(
        {"forged_whole.nqm", package("whole_mod", {"a"}), "the central directory does not agree with its end record"});
    cases.back().zip.comment = harness::forged_end_record_comment();
    cases.back().zip.comment.resize(20);
    cases.back().zip.comment.insert(cases.back().zip.comment.end(), {0, 0});
    for (const Case& c : cases) c.zip.write(mods_folder() / c.file);

    const Printed printed = scan();
    const auto errors = errors_by_file();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.detail.empty()) {
            EXPECT_EQ(errors.count(c.file), 0u);
            continue;
        }
        ASSERT_EQ(errors.count(c.file), 1u);
        EXPECT_EQ(errors.at(c.file).error, ModOpenError::DamagedArchive);
        EXPECT_EQ(errors.at(c.file).detail, c.detail);
        EXPECT_NE(printed.out.find((mods_folder() / c.file).string() + ": damaged archive (" + c.detail + ")\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(context.get_details_for_mod("clean_mod"));
    EXPECT_FALSE(context.get_details_for_mod("forged_mod"));
}

// What the scan puts right after an interrupted installation is said on standard error, one line
// per file; standard output keeps the mods' own lines.
TEST_F(HostileModFiles, TheRepairSpeaksOnStandardError) {
    ZipWriter zip;
    zip.add("mod.json", manifest("restored_mod").dump());
    zip.write(mods_folder() / "restored.nqm.old");
    std::ofstream(mods_folder() / "left.nqm.new") << "partial";
    const Printed printed = scan();
    EXPECT_EQ(printed.err, "Removed the unfinished installation " + (mods_folder() / "left.nqm.new").string() +
                               "\nRestored " + (mods_folder() / "restored.nqm").string() +
                               " from an interrupted installation\n");
    EXPECT_EQ(printed.out.find("Restored"), std::string::npos);
    EXPECT_EQ(printed.out.find("Removed"), std::string::npos);
    EXPECT_TRUE(context.get_details_for_mod("restored_mod"));
}

TEST(ModIdFromStem, OneUnderscorePerCharacterOutsideTheIdSet) {
    const struct {
        std::string stem, id;
    } cases[] = {
        {"my pack", "my_pack"},
        {"\xC3\xBC"
         "ber",
         "_ber"},                           // two bytes, one character
        {"\xE6\x97\xA5\xE6\x9C\xAC", "__"}, // two characters of three bytes
        {"\xF0\x9F\x98\x80x", "_x"},        // four bytes
        {"\xFF\xFEx", "__x"},               // bytes that are no UTF-8: one each
        {"a\xC3", "a_"},                    // a sequence cut short
        {"\xC3(", "__"},                    // a lead byte without its continuation
        {"\xE0\x80\x80", "___"},            // an overlong form is three bytes
        {"\xED\xA0\x80", "___"},            // a surrogate is three bytes
        {".hidden", "_hidden"},
        {"a..b", "a._b"},
        {"", "_"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {std::string(40, 'x') + std::string(30, '\xC3'), std::string(40, 'x') + std::string(24, '_')},
        {std::string(63, 'x') + "\xC3\xBC"
                                "abc",
         std::string(63, 'x') + "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string id = quarn::mods::mod_id_from_stem(c.stem);
        EXPECT_EQ(id, c.id);
        EXPECT_TRUE(quarn::mods::is_valid_mod_id(id));
    }
}

TEST_F(HostileModFiles, AContainerWithoutManifestIsNamedByCharacters) {
    EXPECT_TRUE(context.register_mod_container_type("lmz", {}, false));
    ZipWriter pack;
    pack.add("lumo.json", std::string("{}"));
    pack.write(mods_folder() / "\xC3\xBC"
                               "ber.lmz");
    scan();
    EXPECT_TRUE(context.get_details_for_mod("_ber"));
}

json number_option(json min, json max, json fallback) {
    return {{"id", "fov"},
            {"name", "FOV"},
            {"type", "number"},
            {"min", std::move(min)},
            {"max", std::move(max)},
            {"step", 1},
            {"default", std::move(fallback)}};
}

// A default its own range does not hold would change on the first save and load with no one
// touching it, so the manifest is refused naming the option and the field.
TEST_F(HostileModFiles, ANumberDefaultOutsideItsRangeRefusesTheManifest) {
    const struct {
        const char* file;
        json option;
        std::string detail; // empty: opens
    } cases[] = {
        {"below.nqm", number_option(1, 40, 0), "option fov: default"},
        {"above.nqm", number_option(1, 40, 40.5), "option fov: default"},
        {"at_min.nqm", number_option(1, 40, 1), ""},
        {"at_max.nqm", number_option(1, 40, 40), ""},
        {"one_point.nqm",
         [] {
             json option = number_option(-2.5, -2.5, -2.5);
             option["precision"] = 1;
             return option;
         }(),
         ""},
        {"whole_written_as_a_float.nqm", number_option(0, 10, 2.0), ""},
        {"fraction_with_a_precision.nqm",
         [] {
             json option = number_option(0, 10, 2.5);
             option["precision"] = 1;
             return option;
         }(),
         ""},
        {"inverted.nqm", number_option(40, 1, 20), "option fov: min"},
        {"precision_too_large.nqm",
         [] {
             json option = number_option(0, 1, 0);
             option["precision"] = 1e10;
             return option;
         }(),
         "option fov: precision"},
        {"precision_huge_integer.nqm",
         [] {
             json option = number_option(0, 1, 0);
             option["precision"] = 4294967297LL;
             return option;
         }(),
         "option fov: precision"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        json mod = manifest("mod_" + std::to_string(n++));
        mod["config_schema"] = {{"options", {c.option}}};
        ZipWriter zip;
        zip.add("mod.json", mod.dump());
        zip.write(mods_folder() / c.file);
    }
    scan();
    const auto errors = errors_by_file();
    n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string id = "mod_" + std::to_string(n++);
        if (c.detail.empty()) {
            EXPECT_EQ(errors.count(c.file), 0u);
            ASSERT_NE(context.get_mod_config(id), nullptr);
            // The default is what a save and a reload give back.
            quarn::config::Config* config = context.get_mod_config(id);
            const ConfigValue before = config->get_option_value("fov");
            EXPECT_EQ(before, ConfigValue{c.option["default"].get<double>()});
            continue;
        }
        ASSERT_EQ(errors.count(c.file), 1u);
        EXPECT_EQ(errors.at(c.file).error, ModOpenError::InvalidConfigSchema);
        EXPECT_EQ(errors.at(c.file).detail, c.detail);
    }
}

json enum_option(const std::string& id, std::vector<std::string> keys, const std::string& fallback) {
    return {{"id", id}, {"name", id}, {"type", "enum"}, {"options", keys}, {"default", fallback}};
}

// A rule naming several options holds each one's values in that option's own kind: "Fast" is
// entry 0 of `a` and entry 1 of `b`, and a string option matches the text itself.
TEST_F(HostileModFiles, ARuleNamingSeveralOptionsMatchesEachByItsOwnValues) {
    for (const char* rule : {"disable_when", "hidden_when"}) {
        SCOPED_TRACE(rule);
        fs::remove_all(mods_folder());
        fs::create_directories(mods_folder());
        fs::remove_all(folder.path() / "mod_config");
        fs::create_directories(folder.path() / "mod_config");
        json dependent = {{"id", "c"}, {"name", "c"}, {"type", "bool"}, {"default", false}};
        dependent[rule] = {{"options", {"a", "b", "s"}}, {"values", {"Fast"}}};
        json mod = manifest("rule_mod");
        mod["config_schema"] = {{"options",
                                 {enum_option("a", {"Fast", "Slow"}, "Slow"),
                                  enum_option("b", {"Slow", "Fast"}, "Slow"),
                                  {{"id", "s"}, {"name", "s"}, {"type", "string"}, {"default", "slow"}},
                                  dependent}}};
        ZipWriter zip;
        zip.add("mod.json", mod.dump());
        zip.write(mods_folder() / "rule.nqm");
        scan();
        quarn::config::Config* config = context.get_mod_config("rule_mod");
        ASSERT_NE(config, nullptr);
        const std::size_t c = 3;
        const auto affected = [&] {
            return std::string(rule) == "disable_when" ? config->is_option_disabled(c) : config->is_option_hidden(c);
        };
        EXPECT_FALSE(affected());
        const struct {
            const char* option;
            ConfigValue value;
            bool affected;
        } steps[] = {
            {"a", std::uint32_t{0}, true},  // a = Fast
            {"a", std::uint32_t{1}, false}, // a = Slow
            {"b", std::uint32_t{1}, true},  // b = Fast
            {"b", std::uint32_t{0}, false}, // b = Slow
            {"s", std::string("Fast"), true}, {"s", std::string("Slow"), false},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.option);
            config->set_option_value(step.option, step.value);
            EXPECT_EQ(affected(), step.affected);
        }
    }
}

// A thumbnail is read whole, so its size is bounded to what a thumbnail can be: a larger one is
// refused with a line, before any of it is read.
TEST_F(HostileModFiles, AThumbnailLargerThanTheBoundIsRefused) {
    constexpr std::size_t bound = ModContext::max_thumbnail_size;
    EXPECT_EQ(bound, std::size_t{16} << 20);
    for (const auto& [name, size] : {std::pair{"at_bound", bound}, std::pair{"past_bound", bound + 1}}) {
        fs::create_directories(mods_folder() / name);
        std::ofstream(mods_folder() / name / "mod.json") << manifest(std::string(name) + "_mod");
        { std::ofstream(mods_folder() / name / "thumb.png") << "PNG"; }
        fs::resize_file(mods_folder() / name / "thumb.png", size); // sparse: no 16 MiB written
    }
    // In a package, the size the archive declares is the one checked.
    ZipWriter zip;
    zip.add("mod.json", manifest("zip_mod").dump());
    zip.add("thumb.dds", std::vector<std::uint8_t>(bound + 1, 7));
    zip.write(mods_folder() / "zip.nqm");
    scan();

    EXPECT_EQ(context.get_mod_thumbnail("at_bound_mod").size(), bound);
    for (const char* id : {"past_bound_mod", "zip_mod"}) {
        SCOPED_TRACE(id);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(context.get_mod_thumbnail(id).empty());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("Mod " + std::string(id) + ": "), std::string::npos);
        EXPECT_NE(said.find(std::to_string(bound + 1) + " bytes, more than a thumbnail can be"), std::string::npos);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    }
}

} // namespace
