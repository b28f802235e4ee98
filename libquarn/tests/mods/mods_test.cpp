// The mod context over real folders and zip packages: opening and refusing mods, mods.json, the
// enabled set with dependencies, the order, block reasons and the configuration schemas.

#include "mod_config_thread.h"
#include "quarn/config_path.h"
#include "quarn/mods.h"
#include "quarn/safe_file.h"

#include "harness/zip_writer.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using harness::ZipWriter;
using quarn::mods::ModContext;
using quarn::mods::ModOpenError;
using quarn_test::TempFolder;
namespace fs = std::filesystem;
using json = nlohmann::json;

// A file that cannot be read comes back as empty text, so a comparison simply fails on it, while
// json::parse of the result throws.
std::string text_of(const fs::path& path) { return harness::read_text(path).value_or(""); }

// These are the fields whose absence the manifest table shows to be a fault, so removing one with
// without() gives exactly one error. Tests that need several mods in one folder pass their own
// ids, since a repeated id is refused.
json minimal_manifest(const std::string& id = "cool_mod") {
    return {{"id", id}, {"game", "skelmoor"}, {"display_name", "Cool Mod"}, {"version", "1.2.3"}};
}

// The count includes the descriptor the directory iterator itself holds while it walks the folder.
// Each call adds the same one, so two counts can be compared with each other, but a single count
// is one too high.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Gives each test its own folder, mods.json and context, with the game already registered. Nothing
// is scanned here, so a test can write packages, stored files and content types first and then
// call scan().
class Mods : public ::testing::Test {
protected:
    Mods() {
        // The configuration path belongs to the whole process. It has to be read before the next
        // line replaces it, or the destructor could not put it back.
        previous_path = quarn::get_config_path();
        quarn::set_config_path(folder.path());
        fs::create_directories(mods_folder());
        fs::create_directories(folder.path() / "mod_config");
        context.register_game("skelmoor");
        // Both locations are set before any scan, because the scan reads the enabled set, the
        // order and the stored configurations from them.
        context.set_mods_json_path(mods_json());
        context.set_mod_config_folder(folder.path() / "mod_config");
    }
    ~Mods() override {
        quarn::set_config_path(previous_path);
        // Block entries are added through a free function and outlive the context. Left in place,
        // the entry for cool_mod would block the same id in later tests of this process.
        quarn::mods::clear_mod_block_entries_for_tests();
    }

    fs::path mods_folder() const { return folder.path() / "mods"; }
    fs::path mods_json() const { return folder.path() / "mods.json"; }

    // Writes a package holding the manifest, a small binary and, if named, one more member whose
    // content does not matter. Content types are recognised by member name, so extra_member is how
    // a test gives a mod content. The returned path is the one the context should report for the
    // mod.
    fs::path write_package(const std::string& file, const json& manifest, const std::string& extra_member = {}) {
        ZipWriter zip;
        zip.add("mod.json", manifest.dump());
        // The length is given because the literal starts with a NUL: built from the pointer alone,
        // the string would be empty.
        zip.add("mod_binary.bin", std::string("\0\1\2\3", 4));
        if (!extra_member.empty()) zip.add(extra_member, std::string("x"));
        const fs::path path = mods_folder() / file;
        zip.write(path);
        return path;
    }

    // Scans, returning what was printed.
    std::string scan() {
        // GoogleTest allows one capture of stdout at a time, so a test must not have its own open
        // when it calls scan(). Capturing stderr around the call is fine, as that is a separate
        // capture.
        testing::internal::CaptureStdout();
        context.scan_mods(mods_folder());
        return testing::internal::GetCapturedStdout();
    }

    // Members are destroyed in reverse order, so the context lets go of its open packages before
    // the folder object goes. Keep folder declared above context.
    TempFolder folder;
    fs::path previous_path;
    ModContext context;
};

// One row of the manifest table. The detail is compared only when an error is expected, so the
// rows that open leave it empty.
struct ManifestCase {
    const char* label;
    json manifest;
    std::optional<ModOpenError> error; // nullopt: opens
    std::string detail;
};

// Takes the manifest by value, so a shared constant such as enum_option stays as it was and the
// caller gets the changed copy. An existing key is overwritten, a new one added.
json with(json manifest, const std::string& key, json value) {
    manifest[key] = std::move(value);
    return manifest;
}
json without(json manifest, const std::string& key) {
    manifest.erase(key);
    return manifest;
}
// Puts the options where the reader looks for them, under config_schema.options. The id stays
// cool_mod, so a test with several such mods has to replace it.
json with_schema(json options) { return with(minimal_manifest(), "config_schema", {{"options", std::move(options)}}); }
// The type is spelled "Bool" here and "enum" below, and both open in the "good schema" row: type
// names are matched without regard to case.
json bool_option(const std::string& id) { return {{"id", id}, {"name", id}, {"type", "Bool"}, {"default", false}}; }

TEST_F(Mods, ManifestsOpenOrNameTheirFault) {
    // The default "slow" names the key "Slow", so enum keys are compared without regard to case as
    // well. That is also why "Fast" and "FAST" count as a repeated key in the table.
    const json enum_option = {
        {"id", "mode"}, {"name", "Mode"}, {"type", "enum"}, {"options", {"Fast", "Slow"}}, {"default", "slow"}};
    // A faulty row departs from a good manifest in one place, so the detail can be checked
    // exactly: the field for a missing or wrong member, the id itself for a bad id, and "option x:
    // ..." for a schema fault. The ids of 64 and 65 characters sit on either side of the length
    // limit.
    const std::vector<ManifestCase> cases = {
        {"minimal", minimal_manifest(), std::nullopt, ""},
        {"no id", without(minimal_manifest(), "id"), ModOpenError::InvalidManifest, "id"},
        {"no game", without(minimal_manifest(), "game"), ModOpenError::InvalidManifest, "game"},
        {"no display name", without(minimal_manifest(), "display_name"), ModOpenError::InvalidManifest, "display_name"},
        {"empty display name", with(minimal_manifest(), "display_name", ""), ModOpenError::InvalidManifest,
         "display_name"},
        {"no version", without(minimal_manifest(), "version"), ModOpenError::InvalidManifest, "version"},
        {"short version", with(minimal_manifest(), "version", "1.2"), ModOpenError::InvalidVersion, "version"},
        {"suffix without sign", with(minimal_manifest(), "version", "1.2.3beta"), ModOpenError::InvalidVersion,
         "version"},
        {"id with separator", minimal_manifest("a/b"), ModOpenError::InvalidId, "a/b"},
        {"id ..", minimal_manifest(".."), ModOpenError::InvalidId, ".."},
        {"id with leading dot", minimal_manifest(".x"), ModOpenError::InvalidId, ".x"},
        {"id with two dots", minimal_manifest("a..b"), ModOpenError::InvalidId, "a..b"},
        {"empty id", minimal_manifest(""), ModOpenError::InvalidId, ""},
        {"65 character id", minimal_manifest(std::string(65, 'a')), ModOpenError::InvalidId, std::string(65, 'a')},
        {"id *", minimal_manifest("*"), ModOpenError::InvalidId, "*"},
        {"64 character id", minimal_manifest(std::string(64, 'a')), std::nullopt, ""},
        {"unknown game", with(minimal_manifest(), "game", "other"), ModOpenError::InvalidGame,
         "other; this program runs skelmoor"},
        {"authors a string", with(minimal_manifest(), "authors", "me"), ModOpenError::InvalidManifest, "authors"},
        {"native library outside the folder", with(minimal_manifest(), "native_library", "../x.so"),
         ModOpenError::InvalidManifest, "native_library"},
        {"native library in a subfolder", with(minimal_manifest(), "native_library", "lib/x.so"),
         ModOpenError::InvalidManifest, "native_library"},
        {"dependency without id", with(minimal_manifest(), "dependencies", json::array({{{"version", "1.0.0"}}})),
         ModOpenError::InvalidManifest, "dependencies.id"},
        {"not an object", json::array({1, 2}), ModOpenError::InvalidManifest, "not an object"},
        {"unknown option type", with_schema({{{"id", "x"}, {"name", "X"}, {"type", "Colour"}, {"default", 1}}}),
         ModOpenError::InvalidConfigSchema, "option x: type"},
        {"repeated option id", with_schema({bool_option("x"), bool_option("x")}), ModOpenError::InvalidConfigSchema,
         "option x: repeated id"},
        {"enum default no key", with_schema({with(enum_option, "default", "medium")}),
         ModOpenError::InvalidConfigSchema, "option mode: default"},
        {"repeated enum key", with_schema({with(enum_option, "options", {"Fast", "FAST"})}),
         ModOpenError::InvalidConfigSchema, "option mode: options"},
        {"disable_when unknown option",
         with_schema({with(bool_option("x"), "disable_when", {{"options", {"nope"}}, {"values", {true}}})}),
         ModOpenError::InvalidConfigSchema, "option x: disable_when.options"},
        {"good schema", with_schema({enum_option, bool_option("x")}), std::nullopt, ""},
    };
    // One context serves all rows, so the folder is emptied before each. The scan then sees a
    // single package, and the error list, which starts afresh with a scan, can hold only this
    // row's error.
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(mods_folder());
        fs::create_directories(mods_folder());
        const fs::path file = write_package("mod.nqm", c.manifest);
        const std::string printed = scan();
        // A manifest that opens must do so silently: any printed text, even a warning, fails the
        // row.
        if (!c.error) {
            EXPECT_EQ(printed, "");
            EXPECT_TRUE(context.get_open_errors().empty());
            EXPECT_EQ(context.get_mod_filename(c.manifest["id"].get<std::string>()), file);
            continue;
        }
        // An assertion rather than an expectation, because the lines below index element 0.
        ASSERT_EQ(context.get_open_errors().size(), 1u);
        EXPECT_EQ(context.get_open_errors()[0].error, *c.error);
        EXPECT_EQ(context.get_open_errors()[0].detail, c.detail);
        // The printed line is rebuilt from the same error and detail as the stored entry, so the
        // console and the list cannot drift apart.
        EXPECT_EQ(printed, "Error opening mod " + file.string() + ": " + quarn::mods::open_error_to_string(*c.error) +
                               " (" + c.detail + ")\n");
        EXPECT_TRUE(context.get_all_mod_details("skelmoor").empty());
    }
}

// A manifest that is not JSON names the place and what was expected there, in the program's
// words, never the JSON library's.
TEST_F(Mods, ManifestsThatAreNotJsonNameTheLineColumnAndWhatWasExpected) {
    struct Case {
        const char* label;
        std::string text;
        std::string detail;
    };
    // Lines and columns count from 1 and point at the character that was not expected. In {"id":
    // "x",} the comma is column 11 and the brace after it column 12, so 12 is reported. In the row
    // with a line break, the a is column 9 and the break itself column 10.
    const std::vector<Case> cases = {
        {"comma missing", "{\n  \"id\": \"x\"\n  \"game\": \"skelmoor\"\n}", "line 3, column 3: expected ',' or '}'"},
        {"comma before the end", "{\"id\": \"x\",}", "line 1, column 12: expected a quoted member name after the comma "
                                                  "(a comma may not come before '}')"},
        {"unquoted name", "{ id: 1 }", "line 1, column 3: expected a quoted member name or '}'"},
        {"line break in a string", "{\"id\": \"a\nb\"}", "line 1, column 10: expected a closing '\"' before the end "
                                                      "of the line (write a line break as \\n)"},
        {"empty", "", "line 1, column 1: expected a value; the text is empty"},
        {"two values", "{} {}", "line 1, column 4: expected the end of the text after the value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(mods_folder());
        fs::create_directories(mods_folder());
        // The package is built by hand because write_package takes a json value, which cannot hold
        // text that is not JSON.
        ZipWriter zip;
        zip.add("mod.json", c.text);
        zip.write(mods_folder() / "broken.nqm");
        const std::string printed = scan();
        ASSERT_EQ(context.get_open_errors().size(), 1u);
        EXPECT_EQ(context.get_open_errors()[0].error, ModOpenError::InvalidJson);
        EXPECT_EQ(context.get_open_errors()[0].detail, c.detail);
        // Messages of nlohmann's exceptions carry the tag "json.exception", so finding it would
        // mean the library's own wording had leaked through.
        EXPECT_EQ(printed.find("json.exception"), std::string::npos) << printed;
        EXPECT_NE(printed.find("broken.nqm: mod.json is not valid JSON (" + c.detail + ")"), std::string::npos)
            << printed;
    }
}

// What a scan leaves alone is kept with its reason, as printed, for the mods page to list.
TEST_F(Mods, SkippedFilesAreKeptWithTheirReason) {
    {
        // A complete mod under the wrong extension is not opened. The reason gives the new name
        // with the extension swapped, from "Zipped Mod.zip" to "Zipped Mod.nqm".
        ZipWriter zip;
        zip.add("mod.json", minimal_manifest("zipped_mod").dump());
        zip.write(mods_folder() / "Zipped Mod.zip");
    }
    {
        // There is no mod.json at the top of this archive, so the hint is about installing a
        // bundle and not about renaming. The upper case extension does not change how it is
        // reported.
        ZipWriter zip;
        zip.add("a.nqm", std::string("packages inside"));
        zip.write(mods_folder() / "bundle.ZIP");
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the scan looks at it. The other one-line writes in these tests rely on the same
    // thing.
    std::ofstream(mods_folder() / "notes.txt") << "hello";
    write_package("kept.nqm", minimal_manifest("kept_mod"));
    const std::string printed = scan();
    // Listed in byte order, where the capital Z comes before b and n, to match the sort below. A
    // new row has to keep that order.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Zipped Mod.zip", "a zip archive holding a mod.json, but mod packages end in .nqm (rename it Zipped Mod.nqm)"},
        {"bundle.ZIP", "a zip archive, not a mod package (mod packages end in .nqm; Install Mods takes a zip of "
                       "packages)"},
        {"notes.txt", "not a mod package, container or folder"},
    };
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const quarn::mods::ModSkippedFile& file : context.get_skipped_files())
        skipped.emplace_back(file.file.filename().string(), file.reason);
    // Sorting makes the comparison independent of the order in which the scan met the files.
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, expected);
    for (const auto& [name, reason] : expected)
        EXPECT_NE(printed.find("Skipping " + (mods_folder() / name).string() + ": " + reason + "\n"), std::string::npos)
            << printed;
    EXPECT_TRUE(context.get_details_for_mod("kept_mod"));
    EXPECT_FALSE(context.get_details_for_mod("zipped_mod"));
    // A second scan starts the list afresh.
    fs::remove(mods_folder() / "notes.txt");
    scan();
    // Three files were skipped and one is gone, which leaves two. A list that was added to instead
    // of rebuilt would hold five.
    EXPECT_EQ(context.get_skipped_files().size(), 2u);
}

// Puts two good packages among seven that are refused for different causes and checks that the
// refusals do not stop the good ones. Errors come in file name order, not in the order written
// here, so the indexes below stand for b, d, e, f, g, h and i.
TEST_F(Mods, BrokenPackagesAreListedOnceAndOthersOpen) {
    write_package("a.nqm", minimal_manifest("mod_a"));
    write_package("c.nqm", minimal_manifest("mod_c"));
    std::ofstream(mods_folder() / "b.nqm") << "this is not a zip";
    std::vector<std::uint8_t> truncated = [] {
        ZipWriter zip;
        zip.add("mod.json", minimal_manifest("mod_d").dump());
        return zip.bytes();
    }();
    // A zip is found through the record at its end. Cutting off the second half removes that
    // record, so the rest is no zip at all and not merely a damaged one.
    truncated.resize(truncated.size() / 2);
    std::ofstream(mods_folder() / "d.nqm", std::ios::binary)
        .write(reinterpret_cast<const char*>(truncated.data()), static_cast<std::streamsize>(truncated.size()));
    // The archive itself is well formed here. The entry name alone makes it count as damaged,
    // although the manifest is good.
    ZipWriter damaged;
    damaged.add("mod.json", minimal_manifest("mod_e").dump());
    damaged.add("../escape.txt", std::string("x"));
    damaged.write(mods_folder() / "e.nqm");
    // The two names differ in bytes, dir/a and dir\a, but become the same once a backslash counts
    // as a separator. The second one is the entry named in the error.
    ZipWriter repeated;
    repeated.add("mod.json", minimal_manifest("mod_f").dump());
    repeated.add("dir/a", std::string("x"));
    repeated.add("dir\\a", std::string("y"));
    repeated.write(mods_folder() / "f.nqm");
    ZipWriter huge;
    // The manifest is small but declares 3,000,000,000 bytes, a value that still fits the 32-bit
    // size field. The declared size is enough for the refusal, and the detail quotes it. The
    // assignment works on the member that add() returns by reference.
    huge.add("mod.json", minimal_manifest("mod_h").dump()).claimedUncompressedSize = 3'000'000'000;
    huge.write(mods_folder() / "h.nqm");
    ZipWriter large;
    // This size is honest: the description takes 1,048,576 characters and the other fields come on
    // top, so the manifest is a little over 1 MiB and must be refused as too large.
    large.add("mod.json", with(minimal_manifest("mod_i"), "description", std::string(1024 * 1024, 'x')).dump());
    large.write(mods_folder() / "i.nqm");
    ZipWriter link;
    link.add("mod.json", minimal_manifest("mod_g").dump());
    // The mode is octal: 0120000 marks a symbolic link and 0777 are the permissions. The member's
    // content would be the link's target.
    link.add("thumb.png", std::string("/etc/passwd")).unixMode = 0120777;
    link.write(mods_folder() / "g.nqm");

    const std::string printed = scan();
    std::vector<std::string> ids;
    for (const auto& details : context.get_all_mod_details("skelmoor")) ids.push_back(details.mod_id);
    // The packages on either side of b.nqm both open, so a refused file does not end the scan.
    EXPECT_EQ(ids, (std::vector<std::string>{"mod_a", "mod_c"}));
    // Checked before the indexing below. A new broken package shifts the indexes of those that
    // sort after it.
    ASSERT_EQ(context.get_open_errors().size(), 7u);
    EXPECT_EQ(context.get_open_errors()[4].detail, "entry \"thumb.png\": symbolic link");
    EXPECT_EQ(context.get_open_errors()[5].error, ModOpenError::ManifestTooLarge);
    EXPECT_EQ(context.get_open_errors()[5].detail, "3000000000 bytes");
    EXPECT_EQ(context.get_open_errors()[6].error, ModOpenError::ManifestTooLarge);
    EXPECT_EQ(context.get_open_errors()[0].file.filename(), "b.nqm");
    EXPECT_EQ(context.get_open_errors()[0].error, ModOpenError::NotAZip);
    EXPECT_EQ(context.get_open_errors()[1].file.filename(), "d.nqm");
    EXPECT_EQ(context.get_open_errors()[1].error, ModOpenError::NotAZip);
    EXPECT_EQ(context.get_open_errors()[2].error, ModOpenError::DamagedArchive);
    EXPECT_EQ(context.get_open_errors()[2].detail, "entry \"../escape.txt\": \"..\" component");
    EXPECT_EQ(context.get_open_errors()[3].error, ModOpenError::DamagedArchive);
    EXPECT_EQ(context.get_open_errors()[3].detail, "entry \"dir\\a\": repeated name");
    EXPECT_NE(printed.find("Error opening mod " + (mods_folder() / "b.nqm").string() + ": not a valid zip file ("),
              std::string::npos);
    // A refused file is left on disk with its content unchanged.
    EXPECT_EQ(text_of(mods_folder() / "b.nqm"), "this is not a zip");
}

// Every kind of entry name that could reach outside the package's folder refuses it whole,
// naming the entry and what is wrong with it; a name that only looks odd is kept.
TEST_F(Mods, EntryNamesThatLeaveTheFolderRefuseThePackage) {
    // The rule looks at the components of a name, not at where the path ends up: a\..\x would stay
    // inside the folder and is still refused. A backslash separates like a slash, and a drive
    // letter counts even without a slash after it. In a..b/..c no component is exactly "..", so it
    // opens.
    const struct {
        const char* entry;
        const char* fault;
    } cases[] = {
        {"/etc/x", "absolute name"},
        {"\\x", "absolute name"},
        {"C:/x", "drive letter"},
        {"c:x", "drive letter"},
        {"a/../../x", "\"..\" component"},
        {"a\\..\\x", "\"..\" component"},
        {"..", "\"..\" component"},
        {"a..b/..c", nullptr},
    };
    // The number goes into both the id and the file name, so no package is refused as a duplicate
    // of another and a case can be found again by its position.
    int n = 0;
    for (const auto& c : cases) {
        ZipWriter zip;
        zip.add("mod.json", minimal_manifest("mod_" + std::to_string(n)).dump());
        zip.add(c.entry, std::string("x"));
        // The increment stands in the last use of n in the loop body. The id above has to read the
        // same number.
        zip.write(mods_folder() / ("p" + std::to_string(n++) + ".nqm"));
    }
    scan();
    // Keyed by file name, so the checks do not depend on the order of the errors.
    std::map<std::string, std::string> faults;
    for (const auto& e : context.get_open_errors()) {
        EXPECT_EQ(e.error, ModOpenError::DamagedArchive) << e.file;
        faults[e.file.filename().string()] = e.detail;
    }
    // The second pass counts again from 0 in the same order, which pairs file pN with row N.
    n = 0;
    for (const auto& c : cases) {
        const std::string file = "p" + std::to_string(n) + ".nqm";
        SCOPED_TRACE(c.entry);
        if (c.fault == nullptr) {
            // Uses count() because operator[] would insert an empty entry for the file.
            EXPECT_EQ(faults.count(file), 0u);
            EXPECT_TRUE(context.get_details_for_mod("mod_" + std::to_string(n)));
        } else {
            // If the package opened after all, operator[] gives an empty string here and the
            // comparison fails with the expected text shown.
            EXPECT_EQ(faults[file], "entry \"" + std::string(c.entry) + "\": " + c.fault);
        }
        ++n;
    }
}

// A NUL or control character in an entry name refuses the package, naming the entry with the byte
// written out, whether the name is marked UTF-8 or read as CP437 (where the bytes below 0x20 would
// otherwise come back as picture glyphs). libzip turns a NUL into a space and refuses a UTF-8 name
// with most control characters outright, so both are found in the stored names. The other CP437
// bytes are letters, and kept.
TEST_F(Mods, ControlCharactersInEntryNamesRefuseThePackage) {
    // Literals such as "a\x01" "b" are split because a hex escape takes all hex digits that
    // follow, and b is one. Names with a NUL are built with an explicit length, or they would end
    // at it. In the detail the byte is written as two upper case digits, so 0x1f becomes \x1F.
    // Byte 0x82 is a letter in CP437, so that package opens.
    const struct {
        std::string entry;
        bool utf8;
        std::string detail; // empty: opens
    } cases[] = {
        {"a\x01" "b", false, "entry \"a\\x01b\": control character"},
        {"a\x01" "b", true, "entry \"a\\x01b\": control character"},
        {"a\x1f" "b", false, "entry \"a\\x1Fb\": control character"},
        {"a\x7f" "b", false, "entry \"a\\x7Fb\": control character"},
        {"a\tb", true, "entry \"a\\x09b\": control character"},
        {"a\rb", true, "entry \"a\\x0Db\": control character"},
        {"a\nb", false, "entry \"a\\x0Ab\": control character"},
        {std::string("a\0b", 3), false, "entry \"a\\x00b\": control character"},
        {std::string("mod.json\0", 9), true, "entry \"mod.json\\x00\": control character"},
        {"caf\x82.txt", false, ""},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        ZipWriter zip;
        zip.add("mod.json", minimal_manifest("mod_" + std::to_string(n)).dump());
        // The flag is set on the member returned by add(), before the zip is written, so it
        // applies to this entry and not to the manifest.
        zip.add(cases[n].entry, std::string("x")).utf8Name = cases[n].utf8;
        zip.write(mods_folder() / ("p" + std::to_string(n) + ".nqm"));
    }
    const std::string printed = scan();
    std::map<std::string, quarn::mods::ModOpenErrorDetails> errors;
    for (const auto& e : context.get_open_errors()) errors[e.file.filename().string()] = e;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(n);
        const std::string file = "p" + std::to_string(n) + ".nqm";
        if (c.detail.empty()) {
            EXPECT_EQ(errors.count(file), 0u);
            EXPECT_TRUE(context.get_details_for_mod("mod_" + std::to_string(n)));
            continue;
        }
        // Asserted first, because operator[] below would otherwise create an entry with default
        // values and hide that the package was not refused.
        ASSERT_EQ(errors.count(file), 1u);
        EXPECT_EQ(errors[file].error, ModOpenError::DamagedArchive);
        EXPECT_EQ(errors[file].detail, c.detail);
        // The console line must hold the written-out form too, so the raw control byte does not
        // reach the terminal.
        EXPECT_NE(printed.find("Error opening mod " + (mods_folder() / file).string() + ": damaged archive (" +
                               c.detail + ")\n"),
                  std::string::npos);
    }
}

// The zip's end record rewritten in the zip64 form: the counts, size and offset in a zip64 end
// record found through its locator, the 32-bit fields all ones.
std::vector<std::uint8_t> as_zip64(std::vector<std::uint8_t> zip) {
    // Reads a little-endian number by starting at its last byte: the bytes 34 12 give 0x12, then
    // 0x12 shifted by 8 with 0x34 added, which is 0x1234.
    const auto get = [&zip](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = width; i-- > 0;) value = (value << 8) | zip[at + static_cast<std::size_t>(i)];
        return value;
    };
    // Appends a number with its lowest byte first, the reverse of get. The width may be up to 8,
    // which shifts by at most 56 bits.
    const auto put = [&zip](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) zip.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The end record is 22 bytes long when the archive has no comment, so this holds for archives
    // without one that are at least that long. The position is used again below as the place of
    // the new zip64 record.
    const std::size_t end = zip.size() - 22;
    // Read before the resize below cuts the record off. The directory itself is not moved, so its
    // size and offset stay true in the new records.
    const std::uint64_t count = get(end + 10, 2), size = get(end + 12, 4), offset = get(end + 16, 4);
    zip.resize(end);
    // The zip64 end record. Its second field counts the bytes that follow it: two versions of 2,
    // two disk numbers of 4 and the four 8-byte values of the next line make 4 + 8 + 32 = 44.
    // Another field here would have to change that number.
    put(0x06064b50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4);
    put(count, 8), put(count, 8), put(size, 8), put(offset, 8);
    // The locator, which a reader finds just before the ordinary end record. It holds the position
    // of the zip64 record, which is where the old end record began.
    put(0x07064b50, 4), put(0, 4), put(end, 8), put(1, 4);
    // The ordinary end record comes last, so that a reader still finds it at the end of the file.
    // Fields of all ones tell the reader to take the value from the zip64 record instead.
    put(0x06054b50, 4), put(0, 2), put(0, 2), put(0xffff, 2), put(0xffff, 2), put(0xffffffff, 4), put(0xffffffff, 4);
    put(0, 2);
    return zip;
}

// The two packages differ in the id and in one byte of an entry name. The clean one has to open,
// which shows that the rewritten directory is readable and that the other is refused for its NUL.
TEST_F(Mods, AZip64DirectoryIsSearchedForNulsToo) {
    for (const bool nul : {false, true}) {
        ZipWriter zip;
        zip.add("mod.json", minimal_manifest(nul ? "nul_mod" : "clean_mod").dump());
        // The clean name has a space where the other has the NUL. As libzip turns a NUL into a
        // space, the two look alike through it, and only the stored directory tells them apart.
        zip.add(nul ? std::string("a\0b", 3) : std::string("a b"), std::string("x"));
        const std::vector<std::uint8_t> bytes = as_zip64(zip.bytes());
        std::ofstream(mods_folder() / (nul ? "nul.nqm" : "clean.nqm"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    scan();
    EXPECT_TRUE(context.get_details_for_mod("clean_mod"));
    ASSERT_EQ(context.get_open_errors().size(), 1u);
    EXPECT_EQ(context.get_open_errors()[0].file.filename(), "nul.nqm");
    EXPECT_EQ(context.get_open_errors()[0].detail, "entry \"a\\x00b\": control character");
}

TEST_F(Mods, AMemberDeclaringGigabytesIsNotGivenThem) {
#if defined(__SANITIZE_ADDRESS__)
    // The test is skipped in such a build, since its result would say nothing about the
    // allocation.
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    ZipWriter zip;
    zip.add("mod.json", minimal_manifest().dump());
    // The member holds three bytes and claims 3,000,000,000. The package still opens, because the
    // claim of a member other than the manifest is not judged by the scan. It matters when the
    // thumbnail is read.
    zip.add("thumb.png", std::string("PNG")).claimedUncompressedSize = 3'000'000'000;
    zip.write(mods_folder() / "big.nqm");
    scan();
    ASSERT_TRUE(context.get_details_for_mod("cool_mod"));
    // The address space limit cannot be allowed to stay on the test process, so the reading is
    // done in a child. The scan has already run, and the child inherits the opened mod.
    const pid_t pid = fork();
    // The child has to leave through _exit. Returning would run the rest of the test and the
    // fixture's clean-up a second time, and a failed expectation in the child would not reach the
    // parent's report. Its result travels in the exit code: 0 for an empty thumbnail, 1 for a
    // returned one, 2 for a failed allocation and 77 for a limit that could not be set.
    if (pid == 0) {
        // Room for the reading, not for the 3 GB the member claims.
        long pages = 0;
        // The first number in statm is the size of the whole address space, counted in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // The limit is what is already mapped plus 512 MiB (512 << 20 = 536,870,912 bytes). An
        // attempt to allocate the declared 3,000,000,000 bytes goes past it and throws
        // std::bad_alloc.
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (512u << 20);
        const rlimit address_space{limit, limit};
        if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(77);
        try {
            _exit(context.get_mod_thumbnail("cool_mod").empty() ? 0 : 1);
        } catch (const std::bad_alloc&) {
            _exit(2);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot limit the address space";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the declared size was allocated";
}

// Three mods share an id: two packages and a folder between them by name. Packages and folders are
// sorted together, so the folder is the first to be refused and zz.nqm the second.
TEST_F(Mods, TheFileThatSortsFirstWinsADuplicateId) {
    // Written in reverse order so that creation order cannot decide.
    write_package("zz.nqm", with(minimal_manifest("same"), "display_name", "Second"));
    fs::create_directories(mods_folder() / "mm");
    std::ofstream(mods_folder() / "mm" / "mod.json") << with(minimal_manifest("same"), "display_name", "Folder");
    write_package("aa.nqm", with(minimal_manifest("same"), "display_name", "First"));
    scan();
    EXPECT_EQ(context.get_details_for_mod("same")->display_name, "First");
    ASSERT_EQ(context.get_open_errors().size(), 2u);
    EXPECT_EQ(context.get_open_errors()[0].error, ModOpenError::DuplicateMod);
    // For a duplicate the detail names the file that won, while the entry's own file is the one
    // refused.
    EXPECT_EQ(context.get_open_errors()[0].detail, "aa.nqm");
    EXPECT_EQ(context.get_open_errors()[1].file.filename(), "zz.nqm");
}

// Covers what may lie beside packages: loose mods, folders that are no mods, leftovers of an
// installation and native libraries. Some of it is repaired, some reported and some passed over in
// silence, and the checks at the end tell these apart.
TEST_F(Mods, LooseFoldersAndStrayFiles) {
    fs::create_directories(mods_folder() / "loose");
    std::ofstream(mods_folder() / "loose" / "mod.json") << minimal_manifest("loose_mod");
    std::ofstream(mods_folder() / "loose" / "thumb.png") << "PNGDATA";
    // A folder without a mod.json is passed over without any message, unlike a stray file.
    fs::create_directories(mods_folder() / "not_a_mod");
    std::ofstream(mods_folder() / "readme.txt") << "hello";
    std::ofstream(mods_folder() / "leftover.nqm.new") << "partial";
    // Set aside by an interrupted installation: restored only where nothing took its place.
    write_package("restored.nqm.old", minimal_manifest("restored_mod"));
    write_package("kept.nqm", minimal_manifest("kept_mod"));
    write_package("kept.nqm.old", minimal_manifest("old_kept_mod"));
    // The manifest names native.so, which lies beside the package. That claim is what keeps it out
    // of the skipped files, while stray.so, which no manifest names, is reported.
    write_package("native.nqm", with(minimal_manifest("native_mod"), "native_library", "native.so"));
    std::ofstream(mods_folder() / "native.so") << "ELF";
    std::ofstream(mods_folder() / "stray.so") << "ELF";
    // A loose mod's library lies in its own folder: one of that name beside the folder is stray.
    std::ofstream(mods_folder() / "loose" / "mod.json")
        << with(minimal_manifest("loose_mod"), "native_library", "inside.so");
    std::ofstream(mods_folder() / "loose" / "inside.so") << "ELF";
    std::ofstream(mods_folder() / "inside.so") << "ELF";
    // Repairs are reported on stderr and skipped files on stdout, which scan() captures itself, so
    // the two streams can be checked apart.
    testing::internal::CaptureStderr();
    const std::string printed = scan();
    const std::string repaired = testing::internal::GetCapturedStderr();
    // For a loose mod the folder's name takes the place of the file name.
    EXPECT_EQ(context.get_mod_id_from_filename("loose"), "loose_mod");
    EXPECT_EQ(context.get_mod_thumbnail("loose_mod"), (std::vector<std::uint8_t>{'P', 'N', 'G', 'D', 'A', 'T', 'A'}));
    EXPECT_TRUE(context.get_mod_thumbnail("nobody").empty());
    EXPECT_FALSE(fs::exists(mods_folder() / "leftover.nqm.new"));
    EXPECT_NE(repaired.find("leftover.nqm.new"), std::string::npos);
    EXPECT_NE(printed.find("Skipping " + (mods_folder() / "readme.txt").string()), std::string::npos);
    EXPECT_EQ(printed.find("not_a_mod"), std::string::npos);
    // The file was renamed back without its .old ending and then opened in the same scan.
    EXPECT_EQ(context.get_mod_filename("restored_mod"), mods_folder() / "restored.nqm");
    EXPECT_FALSE(fs::exists(mods_folder() / "restored.nqm.old"));
    EXPECT_TRUE(context.get_details_for_mod("kept_mod"));
    EXPECT_FALSE(context.get_details_for_mod("old_kept_mod"));
    // The package kept.nqm exists, so the set-aside copy is neither restored nor deleted, and its
    // mod is not listed.
    EXPECT_TRUE(fs::exists(mods_folder() / "kept.nqm.old"));
    EXPECT_EQ(printed.find("native.so"), std::string::npos);
    EXPECT_NE(printed.find("Skipping " + (mods_folder() / "stray.so").string()), std::string::npos);
    EXPECT_NE(printed.find("Skipping " + (mods_folder() / "inside.so").string()), std::string::npos);
    // The path with the folder in front separates the library inside the loose mod from the file
    // of the same name beside it, which is reported.
    EXPECT_EQ(printed.find("loose/inside.so"), std::string::npos);
}

// A registered container type may open without a mod.json. The id then comes from the file name
// with the space replaced, "my pack" to "my_pack", the display name keeps the space, and the
// version is the default one.
TEST_F(Mods, ContainerWithoutManifestTakesItsNameAndRunsItsContent) {
    std::vector<std::string> enabled;
    // The result identifies the content type and is passed on when registering containers. The
    // first function is called when a mod with this content is enabled. The other two, for
    // disabling and reordering, are left empty.
    const auto texture = context.register_mod_content_type(
        {"lumo.json", true, [&](ModContext&, const std::string& id) { enabled.push_back(id); }, {}, {}});
    EXPECT_TRUE(context.register_mod_container_type("lmz", {texture}, false));
    // The refusals in turn: an extension already registered, the one built in for packages, one
    // with a dot inside, an empty one, and one that refers to a content type that does not exist.
    EXPECT_FALSE(context.register_mod_container_type("lmz", {texture}, false));
    EXPECT_FALSE(context.register_mod_container_type("nqm", {texture}, false));
    EXPECT_FALSE(context.register_mod_container_type("a.b", {texture}, false));
    EXPECT_FALSE(context.register_mod_container_type("", {texture}, false));
    EXPECT_FALSE(context.register_mod_container_type("pak", {texture + 1}, false));

    ZipWriter pack;
    pack.add("lumo.json", std::string("{}"));
    pack.write(mods_folder() / "my pack.lmz");
    // Saved before the scan, which therefore finds the mod already enabled and runs its callback
    // without a call to enable_mod. The id must be the derived one, with the underscore.
    quarn::save_json_with_backups(mods_json(), {{"enabled_mods", {"my_pack"}}});
    scan();
    const auto details = context.get_details_for_mod("my_pack");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->display_name, "my pack");
    EXPECT_EQ(details->version, quarn::Version{});
    EXPECT_TRUE(context.mod_has_content("my_pack", texture));
    EXPECT_EQ(context.get_all_mod_details("skelmoor").size(), 1u);
    // One entry also means that the callback ran once for the scan and not twice.
    EXPECT_EQ(enabled, std::vector<std::string>{"my_pack"});
}

TEST_F(Mods, NamesWithoutTheUtf8FlagAreCp437) {
    // The registered name starts with the UTF-8 form of ü, the bytes C3 BC. The package stores it
    // as the single byte 0x81, which is ü in CP437, so the two match only after conversion. Both
    // literals are split so that the b is not read as part of the hex escape.
    const auto content = context.register_mod_content_type({"\xC3\xBC"
                                                            "ber.json",
                                                            false,
                                                            {},
                                                            {},
                                                            {}});
    write_package("a.nqm", minimal_manifest(),
                  "\x81"
                  "ber.json");
    scan();
    EXPECT_TRUE(context.mod_has_content("cool_mod", content));
}

TEST_F(Mods, ModsJsonKeepsWhatItDoesNotKnowAndSurvivesDamage) {
    write_package("a.nqm", minimal_manifest("mod_a"));
    // The id "gone" has no package in the folder. It stands in the enabled set, the order and the
    // game mode, so each of them shows whether an unknown id survives a save.
    quarn::save_json_with_backups(
        mods_json(),
        {{"enabled_mods", {"gone"}}, {"mod_order", {"gone", "mod_a"}}, {"latest_game_mode", "gone"}, {"extra", 1}});
    scan();
    EXPECT_EQ(context.get_latest_game_mode_id(), "gone");
    // Enabling a mod saves mods.json, which is the file read next.
    ASSERT_TRUE(context.enable_mod("mod_a", true));
    const std::string text = text_of(mods_json());
    // The whole text is compared: members sorted by name, an indent of four and no line break at
    // the end. The ids of absent mods stay in their places, while the unknown member "extra" is
    // not written back.
    EXPECT_EQ(text, "{\n    \"enabled_mods\": [\n        \"gone\",\n        \"mod_a\"\n    ],\n"
                    "    \"latest_game_mode\": \"gone\",\n    \"mod_order\": [\n        \"gone\",\n"
                    "        \"mod_a\"\n    ]\n}");

    // A damaged main file reads the backup; with both damaged the defaults are used.
    const std::vector<std::pair<std::string, std::string>> damage = {
        {"{\"enabled_mods\": 5}", "{\"enabled_mods\": [\"mod_a\"]}"},
        {"not json", "[1]"},
    };
    for (std::size_t i = 0; i < damage.size(); ++i) {
        SCOPED_TRACE(i);
        std::ofstream(mods_json()) << damage[i].first;
        // The backup is overwritten as well, because the earlier saves may have left a good one.
        std::ofstream(quarn::backup_path_of(mods_json())) << damage[i].second;
        // A new context holds nothing from the earlier scan, so what it reports can only come from
        // the files. The captures are done by hand because scan() works on the fixture's context.
        ModContext fresh;
        fresh.register_game("skelmoor");
        fresh.set_mods_json_path(mods_json());
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        fresh.scan_mods(mods_folder());
        testing::internal::GetCapturedStdout();
        const std::string error = testing::internal::GetCapturedStderr();
        // The good backup enables mod_a and the defaults enable nothing, so this shows which of
        // the two was used.
        EXPECT_EQ(fresh.is_mod_enabled("mod_a"), i == 0);
        EXPECT_EQ(error, "The mod list " + mods_json().string() + " is damaged; using " +
                             (i == 0 ? quarn::backup_path_of(mods_json()).string() : "the defaults") + " instead\n");
    }
}

// Builds a manifest from pairs of an id and whether that dependency is optional, so false means
// required. An empty list gives an empty array and not null.
json requiring(const std::string& id, std::vector<std::pair<std::string, bool>> dependencies) {
    json list = json::array();
    for (const auto& [dependency, optional] : dependencies)
        list.push_back({{"id", dependency}, {"optional", optional}});
    return with(minimal_manifest(id), "dependencies", list);
}

// A needs B and B needs C, while C merely can use D. Enabling A therefore brings in B and C and
// leaves D off. X and Y need each other and form the cycle.
TEST_F(Mods, EnablingFollowsRequiredDependencies) {
    write_package("a.nqm", requiring("A", {{"B", false}}));
    write_package("b.nqm", requiring("B", {{"C", false}}));
    write_package("c.nqm", requiring("C", {{"D", true}}));
    write_package("d.nqm", minimal_manifest("D"));
    write_package("x.nqm", requiring("X", {{"Y", false}}));
    write_package("y.nqm", requiring("Y", {{"X", false}}));
    scan();
    ASSERT_TRUE(context.enable_mod("A", true));
    EXPECT_TRUE(context.is_mod_enabled("A"));
    // A mod the user enabled is not counted as auto-enabled. The two states are kept apart because
    // only the first is saved.
    EXPECT_FALSE(context.is_mod_auto_enabled("A"));
    EXPECT_TRUE(context.is_mod_auto_enabled("B"));
    EXPECT_TRUE(context.is_mod_auto_enabled("C"));
    EXPECT_FALSE(context.is_mod_auto_enabled("D"));
    EXPECT_FALSE(context.is_mod_enabled("D"));
    // B cannot be switched off while A, which needs it, is on.
    EXPECT_FALSE(context.enable_mod("B", false));
    // Auto-enabled mods are not written as enabled.
    EXPECT_EQ(json::parse(text_of(mods_json()))["enabled_mods"], json::array({"A"}));
    ASSERT_TRUE(context.enable_mod("A", false));
    // B was on only for A's sake, so it goes off together with it and needs no call of its own.
    EXPECT_FALSE(context.is_mod_auto_enabled("B"));
    EXPECT_FALSE(context.is_mod_enabled("B"));

    // A cycle stays finite and marks both mods.
    ASSERT_TRUE(context.enable_mod("X", true));
    EXPECT_TRUE(context.is_mod_auto_enabled("Y"));
    EXPECT_TRUE(context.is_mod_on_dependency_cycle("X"));
    EXPECT_TRUE(context.is_mod_on_dependency_cycle("Y"));
    EXPECT_FALSE(context.is_mod_on_dependency_cycle("A"));
    // Y is held on by X and refuses, but X can be switched off although Y needs it too, because Y
    // is itself on only through X. Without that difference a cycle could not be switched off
    // again.
    EXPECT_FALSE(context.enable_mod("Y", false));
    ASSERT_TRUE(context.enable_mod("X", false));
    EXPECT_FALSE(context.is_mod_auto_enabled("Y"));
    EXPECT_FALSE(context.is_mod_enabled("X"));
    // An id without an opened mod is refused, even though such an id may stand in mods.json.
    EXPECT_FALSE(context.enable_mod("unknown", true));
}

TEST_F(Mods, ContentCallbacksFollowStateAndOrder) {
    std::vector<std::string> events;
    // Records "+" for enabling, "-" for disabling and the whole order for a reordering. The second
    // field is false, so this type may not run during a game, which the last part of the test
    // depends on.
    const auto content = context.register_mod_content_type(
        {"lumo.json", false, [&](ModContext&, const std::string& id) { events.push_back("+" + id); },
         [&](ModContext&, const std::string& id) { events.push_back("-" + id); },
         [&](ModContext& reordered) {
             std::string order = "order";
             for (const auto& id : reordered.get_mod_order("skelmoor")) order += " " + id;
             events.push_back(order);
         }});
    (void)content;
    write_package("a.nqm", requiring("A", {{"B", false}}), "lumo.json");
    write_package("b.nqm", minimal_manifest("B"), "lumo.json");
    write_package("c.nqm", with(minimal_manifest("C"), "runtime_toggleable", true), "lumo.json");
    scan();
    // Without a saved order the mods follow the order of their files.
    EXPECT_EQ(context.get_mod_order("skelmoor"), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_TRUE(context.enable_mod("A", true));
    // The callback runs for the auto-enabled B as well, after that of A.
    EXPECT_EQ(events, (std::vector<std::string>{"+A", "+B"}));
    events.clear();
    // B is left out of the list. It is not dropped but placed after the named ones, giving C, A,
    // B, and the callback already sees that finished order.
    context.set_mod_order("skelmoor", {"C", "A"});
    EXPECT_EQ(events, (std::vector<std::string>{"order C A B"}));
    EXPECT_EQ(json::parse(text_of(mods_json()))["mod_order"], json::array({"C", "A", "B"}));
    events.clear();
    // The same order as now is no change, so no callback runs.
    context.set_mod_order("skelmoor", {"C", "A", "B"});
    EXPECT_TRUE(events.empty());

    // While a game runs only runtime-toggleable mods change, and only runtime content types run.
    context.set_game_running(true);
    EXPECT_FALSE(context.enable_mod("A", false));
    EXPECT_TRUE(context.is_mod_enabled("A"));
    EXPECT_TRUE(context.enable_mod("C", true));
    EXPECT_TRUE(context.is_mod_enabled("C"));
    // C was switched on because its manifest allows that during a game, but its content type does
    // not, so no "+C" appears. A refused the change and gives no event either.
    EXPECT_TRUE(events.empty());
}

// The second context reads the file through load_mods_json alone, without a scan or a registered
// game, so the value must have been saved by the setter.
TEST_F(Mods, LatestGameModeIsSavedAndRead) {
    scan();
    context.set_latest_game_mode_id("cool_mode");
    EXPECT_EQ(context.get_latest_game_mode_id(), "cool_mode");
    ModContext fresh;
    fresh.set_mods_json_path(mods_json());
    fresh.load_mods_json();
    EXPECT_EQ(fresh.get_latest_game_mode_id(), "cool_mode");
}

TEST_F(Mods, BlockedModsCannotBeEnabled) {
    // Blocks versions 1.0.0 to 1.9.0 with reason 2. The minimal manifest has 1.2.3, which lies
    // inside, while 2.0.0 lies outside and gives 0, meaning not blocked. The entry is added before
    // the scan so that the scan can apply it.
    quarn::mods::add_mod_block_entry_for_tests("cool_mod", {1, 0, 0, ""}, {1, 9, 0, ""}, 2);
    write_package("a.nqm", minimal_manifest("cool_mod"));
    quarn::save_json_with_backups(mods_json(), {{"enabled_mods", {"cool_mod"}}});
    scan();
    EXPECT_EQ(quarn::mods::get_mod_block_reason("cool_mod", {1, 2, 3, ""}), 2u);
    EXPECT_EQ(quarn::mods::get_mod_block_reason("cool_mod", {2, 0, 0, ""}), 0u);
    EXPECT_FALSE(context.is_mod_enabled("cool_mod"));
    EXPECT_FALSE(context.enable_mod("cool_mod", true));
    // Its entry in mods.json stays.
    context.set_latest_game_mode_id("");
    // The setter above makes the context write mods.json while the mod is blocked. The saved list
    // therefore holds what was chosen and not what is running, and the choice takes effect again
    // once the block no longer applies.
    EXPECT_EQ(json::parse(text_of(mods_json()))["enabled_mods"], json::array({"cool_mod"}));
    // The last row uses a number without a text of its own and gets the general answer.
    const std::vector<std::pair<std::uint32_t, std::string>> texts = {
        {1, "This mod has already been integrated into the game"},
        {2, "This version of the mod is known to cause issues. Please update it"},
        {3, "This mod is known to cause issues. Please uninstall it"},
        {7, "Reason is unknown"},
    };
    for (const auto& [reason, text] : texts) EXPECT_EQ(quarn::mods::get_mod_block_reason_text(reason), text);
}

// A damaged stored configuration gives one line naming the file (and its backup, when there is
// one) and what is used instead; the files are left as they are.
TEST_F(Mods, ADamagedModConfigurationSaysWhatIsUsedInstead) {
    // The default is 5, a good main file holds 3 and a good backup 2, so the value read at the end
    // tells which source was used.
    const json speed = {{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"min", 0}, {"max", 10},
                        {"step", 1}, {"default", 5}};
    // The stored mod_id has to be that of the mod the file is named after. With another id the
    // file is rejected, even though its JSON is good.
    const auto stored = [](const std::string& id, int value) {
        return json{{"mod_id", id}, {"storage", {{"speed", value}}}}.dump();
    };
    const std::string broken = "{\"mod_id\": ";
    // An empty string for main or backup stands for a good file, which is filled in below because
    // its id depends on the row. It differs from nullopt, which means no file. The % in an outcome
    // is replaced by the path of the backup.
    const struct {
        const char* label;
        std::optional<std::string> main, backup; // nullopt: no such file
        const char* outcome;                     // printed after the file's own path; null: nothing
        double speed;
    } cases[] = {
        {"broken, no backup", broken, std::nullopt, " could not be read; using the defaults", 5},
        {"another mod's, no backup", stored("other_mod", 9), std::nullopt, " was rejected; using the defaults", 5},
        {"broken with a broken backup", broken, broken,
         " could not be read and its backup \"%\" could not be read; using the defaults", 5},
        {"missing with a broken backup", std::nullopt, broken,
         " is missing and its backup \"%\" could not be read; using the defaults", 5},
        {"another mod's with another mod's backup", stored("other_mod", 9), stored("other_mod", 8),
         " was rejected and its backup \"%\" was rejected; using the defaults", 5},
        {"broken with a good backup", broken, "", " could not be read; using its backup \"%\"", 2},
        {"good", "", std::nullopt, nullptr, 3},
        {"none", std::nullopt, std::nullopt, nullptr, 5},
    };
    std::vector<std::string> expected;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        const std::string id = "mod_" + std::to_string(n);
        // The schema helper gives each manifest the id cool_mod, so the id is replaced here to
        // match the package and the stored files.
        write_package(id + ".nqm", with(with_schema({speed}), "id", id));
        const fs::path path = folder.path() / "mod_config" / (id + ".json");
        const fs::path backup = quarn::backup_path_of(path);
        if (c.main) std::ofstream(path) << (c.main->empty() ? stored(id, 3) : *c.main);
        if (c.backup) std::ofstream(backup) << (c.backup->empty() ? stored(id, 2) : *c.backup);
        // Rows without an outcome must print nothing, so they add no expected line.
        if (!c.outcome) continue;
        std::string line = "Configuration file \"" + path.string() + "\"" + c.outcome + "\n";
        if (const std::size_t mark = line.find('%'); mark != std::string::npos) line.replace(mark, 1, backup.string());
        expected.push_back(line);
    }
    testing::internal::CaptureStderr();
    scan();
    const std::string printed = testing::internal::GetCapturedStderr();
    std::string all;
    // The lines are joined in row order and compared as one text, which also rules out extra
    // output. This needs the scan to meet the packages in the same order: a row numbered 10 would
    // break that, as mod_10.nqm sorts before mod_2.nqm.
    for (const std::string& line : expected) all += line;
    EXPECT_EQ(printed, all);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.label);
        const std::string id = "mod_" + std::to_string(n);
        const fs::path path = folder.path() / "mod_config" / (id + ".json");
        // Asserted because the pointer is followed on the next line. Even a mod whose stored files
        // are all unusable has a configuration.
        ASSERT_NE(context.get_mod_config(id), nullptr);
        EXPECT_EQ(context.get_mod_config(id)->get_option_value("speed"), quarn::config::ConfigValue(c.speed));
        EXPECT_EQ(fs::exists(path), c.main.has_value()) << "nothing is written";
        // Rows with a good main file hold an empty string here and not the text written, so there
        // is nothing to compare with.
        if (c.main && !c.main->empty()) {
            EXPECT_EQ(text_of(path), *c.main);
        }
    }
}

TEST_F(Mods, ConfigSchemasBecomeTheModsConfiguration) {
    // The second option is disabled while mode is Fast. The default of mode is Slow, so speed is
    // disabled only if the stored value was really read.
    const json options = {
        {{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"Fast", "Slow"}}, {"default", "Slow"}},
        {{"id", "speed"},
         {"name", "Speed"},
         {"type", "number"},
         {"min", 0},
         {"max", 10},
         {"step", 1},
         {"default", 5},
         {"disable_when", {{"options", {"mode"}}, {"values", {"Fast"}}}}},
    };
    write_package("a.nqm", with_schema(options));
    // The same schema under a second id, so that one mod reads its stored value and the other
    // falls back to its defaults.
    write_package("b.nqm", with(with_schema(options), "id", "other_mod"));
    // A stored file of another mod under this mod's name leaves the defaults, and is not rewritten.
    const fs::path stored = folder.path() / "mod_config" / "other_mod.json";
    const std::string foreign = R"({"mod_id": "cool_mod", "storage": {"mode": "Fast"}})";
    std::ofstream(stored) << foreign;
    std::ofstream(folder.path() / "mod_config" / "cool_mod.json")
        << R"({"mod_id": "cool_mod", "storage": {"mode": "Fast"}})";
    // The foreign file causes a message on stderr. It is captured to keep it out of the test's
    // output and is checked in the test above.
    testing::internal::CaptureStderr();
    scan();
    testing::internal::GetCapturedStderr();

    // An unknown id gives an empty schema and not an error.
    EXPECT_TRUE(context.get_mod_config_schema("nobody").options.empty());
    const auto& schema = context.get_mod_config_schema("cool_mod");
    ASSERT_EQ(schema.options.size(), 2u);
    EXPECT_EQ(schema.options_by_id.at("speed"), 1u);
    // Names have become positions: the key {1, 0} says that option 1, speed, depends on option 0,
    // mode, and the value 0 is the place of "Fast" among the enum's keys.
    EXPECT_EQ(schema.disable_dependencies.values.at({1, 0}), std::vector<quarn::config::ConfigValue>{std::uint32_t{0}});
    EXPECT_EQ(context.get_mod_config("cool_mod")->get_option_value("mode"),
              quarn::config::ConfigValue{std::uint32_t{0}});
    EXPECT_TRUE(context.get_mod_config("cool_mod")->is_option_disabled(1));
    // The value 1 is the place of "Slow", the default, so the "Fast" stored for the other mod was
    // not taken over.
    EXPECT_EQ(context.get_mod_config("other_mod")->get_option_value("mode"),
              quarn::config::ConfigValue{std::uint32_t{1}});
    EXPECT_EQ(text_of(stored), foreign);
}

TEST_F(Mods, RescanKeepsTheStateAndReleasesTheFiles) {
    write_package("a.nqm", minimal_manifest("mod_a"));
    write_package("b.nqm", minimal_manifest("mod_b"));
    // Counted before the scan, so that any package left open after closing shows up as a higher
    // number.
    const std::size_t descriptors = open_descriptors();
    scan();
    ASSERT_TRUE(context.enable_mod("mod_b", true));
    context.set_mod_order("skelmoor", {"mod_b", "mod_a"});
    // Closing releases the packages and forgets the mods, so lookups come back empty, but the
    // enabled set and the order return with the next scan.
    context.close_mods();
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_FALSE(context.get_details_for_mod("mod_a"));
    EXPECT_TRUE(context.get_mod_filename("mod_a").empty());
    scan();
    EXPECT_TRUE(context.is_mod_enabled("mod_b"));
    EXPECT_EQ(context.get_mod_order("skelmoor"), (std::vector<std::string>{"mod_b", "mod_a"}));
    context.close_mods();
    // The second round shows that scanning again does not leave descriptors behind either.
    EXPECT_EQ(open_descriptors(), descriptors);
}

// Runs the start-up path through the free functions, without the fixture, so the process-wide path
// and context are replaced and restored by hand. The configuration path must be set before
// initialize_mods, which creates its folders below it.
TEST(ModStartUp, InitializeMakesTheFoldersAndScanReadsThem) {
    TempFolder folder;
    const fs::path previous_path = quarn::get_config_path();
    quarn::set_config_path(folder.path());
    auto previous = quarn::mods::replace_mod_context(std::make_unique<ModContext>());
    {
        // The process context is reached directly here, so its mutex is held. The inner block
        // releases it before the free functions are called.
        std::lock_guard lock(quarn::mods::mod_context_mutex());
        quarn::mods::mod_context().register_game("skelmoor");
    }
    ASSERT_TRUE(quarn::mods::initialize_mods());
    EXPECT_TRUE(fs::is_directory(folder.path() / "mods"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "mod_config"));
    ZipWriter zip;
    zip.add("mod.json", minimal_manifest().dump());
    zip.write(folder.path() / "mods" / "cool.nqm");
    quarn::mods::scan_mods();
    EXPECT_EQ(quarn::mods::get_mod_id_from_filename("cool.nqm"), "cool_mod");
    EXPECT_EQ(quarn::mods::get_details_for_mod("cool_mod")->display_name, "Cool Mod");
    EXPECT_EQ(quarn::mods::get_mod_filename("cool_mod"), folder.path() / "mods" / "cool.nqm");
    // The first scan saves the order it found, through the mod configuration thread.
    quarn::mods::flush_mod_config_thread();
    // The file is written on another thread. Without the flush above, this could read it before
    // the save has happened.
    EXPECT_EQ(json::parse(text_of(folder.path() / "mods.json"))["mod_order"], json::array({"cool_mod"}));
    quarn::mods::close_mods();
    // The thread is ended before the context and the path are put back, so no work of this test
    // can run against the restored ones.
    quarn::mods::join_mod_config_thread();
    EXPECT_EQ(quarn::mods::get_mod_id_from_filename("cool.nqm"), "");
    quarn::mods::replace_mod_context(std::move(previous));
    quarn::set_config_path(previous_path);
}

// The context is new, with no game and no scan, so each lookup must give its empty answer: no
// details, an empty id, an empty path and false. Closing when nothing is open is allowed as well.
TEST(ModContextLock, FreeFunctionsUseTheProcessContext) {
    auto previous = quarn::mods::replace_mod_context(std::make_unique<ModContext>());
    EXPECT_FALSE(quarn::mods::get_details_for_mod("none"));
    EXPECT_EQ(quarn::mods::get_mod_id_from_filename("none.nqm"), "");
    EXPECT_TRUE(quarn::mods::get_mod_filename("none").empty());
    quarn::mods::close_mods();
    EXPECT_FALSE(quarn::mods::is_mod_auto_enabled("none"));
    // Puts back the context the process had before, so later tests do not work on this empty one.
    quarn::mods::replace_mod_context(std::move(previous));
}

} // namespace
