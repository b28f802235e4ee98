// The texture database: its JSON form both ways, the wildcard rules and the resolution of entries
// to files of a source.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "harness/temp_folder.h"
#include "lumo/file_system.h"
#include "lumo/replacement_database.h"

namespace {

using namespace Lumo;
using json = nlohmann::json;

// Works in two stages: text that is not JSON throws a parse error, while JSON of the wrong shape
// throws from the conversion to the database.
ReplacementDatabase parse(const std::string& text) { return json::parse(text).get<ReplacementDatabase>(); }

TEST(ReplacementDatabase, ConfigurationDefaultsDependOnWhatIsPresent) {
    struct Case {
        const char* text;
        ReplacementShift shift;
        uint32_t hashVersion;
        ReplacementOperation operation;
    };
    // A missing configuration object and an empty one differ. Without the object the current
    // defaults hold (half shift, hash version 5); with an empty one the shift is none and the hash
    // version 1. Stating version 3 brings back the half shift but not the hash version. Unknown
    // values of operation and shift are replaced, not refused.
    const Case cases[] = {
        {R"({})", ReplacementShift::Half, 5, ReplacementOperation::Stream},
        {R"({"configuration": {}})", ReplacementShift::None, 1, ReplacementOperation::Stream},
        {R"({"configuration": {"configurationVersion": 3}})", ReplacementShift::Half, 1, ReplacementOperation::Stream},
        {R"({"configuration": {"defaultOperation": "bogus", "defaultShift": 4}})", ReplacementShift::None, 1,
         ReplacementOperation::Preload},
    };
    for (const Case& c : cases) {
        const ReplacementDatabase db = parse(c.text);
        EXPECT_EQ(db.configuration.autoPath, ReplacementAutoPath::Lumo) << c.text;
        EXPECT_EQ(db.configuration.defaultShift, c.shift) << c.text;
        EXPECT_EQ(db.configuration.hashVersion, c.hashVersion) << c.text;
        EXPECT_EQ(db.configuration.defaultOperation, c.operation) << c.text;
        // The result is 3 even where the text names no version, so the stored number cannot tell
        // which defaults were applied.
        EXPECT_EQ(db.configuration.configurationVersion, 3u) << c.text;
    }
}

TEST(ReplacementDatabase, WrongTypesRejectTheFile) {
    // All of these are well-formed JSON with one value of the wrong type, so the error comes from
    // the conversion and has to be a type_error.
    for (const char* text : {R"([])", R"({"textures": 3})", R"({"textures": [5]})", R"({"textures": [{"path": 1}]})",
                             R"({"configuration": {"hashVersion": "5"}})", R"({"extraFiles": [1]})",
                             R"({"operationFilters": [{"wildcard": []}]})"}) {
        EXPECT_THROW(parse(text), json::type_error) << text;
    }
}

// A version that is no 32-bit unsigned integer refuses the file naming the field, where the JSON
// library's conversion would wrap a negative number or meet a float it cannot hold.
TEST(ReplacementDatabase, VersionsOutsideTheirFieldRejectTheFile) {
    // A float too large for the field, a negative number, a fraction, and 4294967296, which is one
    // more than 32 bits can hold.
    for (const char* text : {R"({"configuration": {"hashVersion": 1e20}})", R"({"configuration": {"hashVersion": -1}})",
                             R"({"configuration": {"configurationVersion": 2.5}})",
                             R"({"configuration": {"configurationVersion": 4294967296}})"}) {
        SCOPED_TRACE(text);
        // The exception is caught by hand because its message is checked too. An exception of
        // another type leaves the block and fails the test.
        try {
            (void)parse(text);
            ADD_FAILURE() << "read";
        } catch (const json::out_of_range& error) {
            // The text searched for begins in the middle of the field name, so it fits both
            // hashVersion and configurationVersion.
            EXPECT_NE(std::string(error.what()).find("Version\" must be an integer"), std::string::npos)
                << error.what();
        }
    }
    // The largest 32-bit value is still accepted, which fixes the limit from the other side.
    EXPECT_EQ(parse(R"({"configuration": {"hashVersion": 4294967295}})").configuration.hashVersion, 4294967295u);
}

TEST(ReplacementDatabase, WritesSortedKeysAndOnlyNonAutoEntryFields) {
    ReplacementDatabase db;
    db.operationFilters.push_back({"ui/*", ReplacementOperation::Preload});
    // Operation and shift are both Auto, so neither key appears in the expected text. The empty
    // rice hash is written all the same.
    db.textures.push_back(
        {"ui/button.dds", {"0123456789abcdef", ""}, ReplacementOperation::Auto, ReplacementShift::Auto});
    // The value 9 is no named shift; it is expected to be written as "none".
    db.textures.push_back({"b.png", {"1", "r"}, ReplacementOperation::Stall, ReplacementShift(9)});
    std::ostringstream out;
    ASSERT_TRUE(writeReplacementDatabase(out, db));
    // The JSON library keeps object keys sorted, while arrays keep their order: "ui/button.dds"
    // stays before "b.png". Empty lists are written as [], the indent is four spaces and the text
    // ends with a newline. A change to any of these alters saved files and fails here.
    const std::string expected = R"({
    "configuration": {
        "autoPath": "lumo",
        "configurationVersion": 3,
        "defaultOperation": "stream",
        "defaultShift": "half",
        "hashVersion": 5
    },
    "extraFiles": [],
    "operationFilters": [
        {
            "operation": "preload",
            "wildcard": "ui/*"
        }
    ],
    "shiftFilters": [],
    "textures": [
        {
            "hashes": {
                "lumo": "0123456789abcdef",
                "rice": ""
            },
            "path": "ui/button.dds"
        },
        {
            "hashes": {
                "lumo": "1",
                "rice": "r"
            },
            "operation": "stall",
            "path": "b.png",
            "shift": "none"
        }
    ]
}
)";
    EXPECT_EQ(out.str(), expected);
}

TEST(ReplacementDatabase, InvalidUtf8FailsToWriteWithAMessage) {
    ReplacementDatabase db;
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the JSON library refuses to write the
    // string. The error comes back as false and a message, not as an exception.
    db.textures.push_back({std::string("\xff\xfe"), {}, ReplacementOperation::Auto, ReplacementShift::Auto});
    std::ostringstream out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeReplacementDatabase(out, db));
    // rfind with position 0 tests for a prefix: the result is 0 only if the output begins with the
    // message.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("JSON writing error: ", 0), 0u);
}

TEST(ReplacementDatabase, LumoHashPrefersLumoOverLumov1AndSavesOnlyLumo) {
    const ReplacementDatabase both = parse(R"({"textures": [{"hashes": {"lumo": "aa", "lumov1": "bb"}}]})");
    EXPECT_EQ(both.textures[0].hashes.lumo, "aa");
    // With no "lumo" key, the value of "lumov1" moves into the same field, so the rest of the code
    // handles one hash.
    const ReplacementDatabase old = parse(R"({"textures": [{"hashes": {"lumov1": "bb", "rice": "x"}}]})");
    EXPECT_EQ(old.textures[0].hashes.lumo, "bb");
    // The lookup goes by number: the text "bb" is read as hexadecimal and found under 0xbb.
    EXPECT_EQ(old.getEntry(0xbb).hashes.rice, "x");
    // The conversion to JSON writes just the newer key, so loading and saving a file carries its
    // entries over.
    const json saved = old;
    EXPECT_FALSE(saved["textures"][0]["hashes"].contains("lumov1"));
    EXPECT_EQ(saved["textures"][0]["hashes"]["lumo"], "bb");
}

TEST(ReplacementDatabase, ReadingNormalisesWildcardsAndBuildsTheLookup) {
    // Hash text is read leniently as hexadecimal: leading blanks and a 0x prefix are skipped and
    // reading stops at the first other character. "0x10" and "  10zz" both give 0x10, and "zz" has
    // no digits and gives 0.
    const ReplacementDatabase db = parse(R"({"operationFilters": [{"wildcard": "ui\\*.png"}],
        "textures": [{"hashes": {"lumo": "0x10"}, "path": "a"}, {"hashes": {"lumo": "  10zz"}, "path": "b"},
                     {"hashes": {"lumo": "zz"}, "path": "c"}]})");
    EXPECT_EQ(db.operationFilters[0].wildcard, "ui/*.png");
    // The filter names no operation and gets Stream.
    EXPECT_EQ(db.operationFilters[0].operation, ReplacementOperation::Stream);
    EXPECT_EQ(db.getEntry(0x10).path, "b"); // the later entry with the same value
    EXPECT_EQ(db.getEntry(0).path, "c");
    // An unknown hash gives a blank entry with Auto settings, so callers have to look at the path
    // to tell whether something was found.
    EXPECT_EQ(db.getEntry(0x99).path, "");
    EXPECT_EQ(db.getEntry(0x99).operation, ReplacementOperation::Auto);
}

TEST(Wildcard, MatchTable) {
    struct Case {
        const char* wildcard;
        const char* path;
        bool match;
    };
    // The pattern has to cover the whole path. A star takes any run of characters, including none
    // and including slashes; a question mark takes exactly one; case counts. For "*a*b" and
    // "xxaxxbxb" the matcher has to go back: stopping at the b at index 5 leaves "xb" over, so the
    // second star must stretch to the b at index 7.
    const Case cases[] = {
        {"*", "", true},
        {"*", "a/b/c.png", true},
        {"", "", true},
        {"", "a", false},
        {"**", "", true},
        {"?", "", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"a?c", "abc", true},
        {"*.PNG", "x.png", false},
        {"*.png", "dir/x.png", true},
        {"ui/*", "ui/a/b.dds", true},
        {"ui/*", "hud/ui/a", false},
        {"*a*b", "xxaxxbxb", true},
        {"a*", "ba", false},
        {"*x", "abc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcardMatch(c.wildcard, c.path), c.match) << c.wildcard << " vs " << c.path;
    }
}

TEST(ReplacementDatabase, OperationAndShiftResolution) {
    ReplacementDatabase db;
    // "ui/a.png" fits both filters and gets Stall: the later filter wins, so their order in the
    // file matters.
    db.operationFilters = {{"*.png", ReplacementOperation::Preload}, {"ui/*", ReplacementOperation::Stall}};
    db.shiftFilters = {{"ui/*", ReplacementShift::None}};
    EXPECT_EQ(db.resolveOperation("ui/a.png", ReplacementOperation::Auto), ReplacementOperation::Stall);
    EXPECT_EQ(db.resolveOperation("a.png", ReplacementOperation::Auto), ReplacementOperation::Preload);
    EXPECT_EQ(db.resolveOperation("a.dds", ReplacementOperation::Auto), ReplacementOperation::Stream);
    // An operation set on the entry itself beats every filter. Filters count for Auto, and the
    // default applies when no filter fits.
    EXPECT_EQ(db.resolveOperation("ui/a.png", ReplacementOperation::Stream), ReplacementOperation::Stream);
    EXPECT_EQ(db.resolveShift("ui/a.png", ReplacementShift::Auto), ReplacementShift::None);
    EXPECT_EQ(db.resolveShift("a.png", ReplacementShift::Auto), ReplacementShift::Half);
}

TEST(ReplacementDatabase, KnownExtensionsAndHashText) {
    // The extension is recognised in any case, and the rest of the path keeps its spelling. Since
    // .jpg is not a known extension, it stays part of the name.
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("Dir/A.PNG"), "Dir/A");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("a.dds"), "a");
    EXPECT_EQ(ReplacementDatabase::removeKnownExtension("a.jpg"), "a.jpg");
    // Padded with zeros to 16 lower-case digits, the full width of a 64-bit hash.
    EXPECT_EQ(ReplacementDatabase::hashToString(0xABC), "0000000000000abc");
}

// Builds a source folder file by file and resolves a database against it, so each test sees just
// the files it made.
class ResolvePaths : public testing::Test {
protected:
    void file(const std::string& relative) {
        const auto path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        // The content is no real image: resolution has to work from names alone.
        harness::write_text(path, "img");
    }
    ReplacementResolvedPathMap resolve(const ReplacementDatabase& db, ReplacementPathSet* preload = nullptr) {
        FileSystemDirectory fs(folder.path());
        ReplacementResolvedPathMap resolved;
        // The source index 7 differs from a default of 0, so a test can tell that it was carried
        // into the results.
        db.resolvePaths(fs, 7, resolved, preload);
        return resolved;
    }
    harness::TempFolder folder;
};

TEST_F(ResolvePaths, DdsIsPreferredAndTheFirstResolvingEntryWins) {
    file("tex/a.dds");
    file("tex/a.png");
    file("tex/b.png");
    // Hash 1 has its backslash turned into a slash and its extension removed, after which a.dds is
    // chosen over a.png; its second entry comes too late. Hash 2 skips the missing file and takes
    // the next entry that resolves. This is the reverse of getEntry, where the later entry wins.
    const ReplacementDatabase db = parse(R"({"operationFilters": [{"wildcard": "tex/b*", "operation": "preload"}],
        "textures": [{"hashes": {"lumo": "1"}, "path": "tex\\a.PNG"},
                     {"hashes": {"lumo": "2"}, "path": "tex/missing.png"},
                     {"hashes": {"lumo": "2"}, "path": "tex/b.png"},
                     {"hashes": {"lumo": "1"}, "path": "tex/b.png"},
                     {"hashes": {"lumo": "3"}, "path": "../outside.png"}]})");
    ReplacementPathSet preload;
    const auto resolved = resolve(db, &preload);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved.at(1).relativePath, "tex/a.dds");
    EXPECT_EQ(resolved.at(1).sourceIndex, 7u);
    EXPECT_EQ(resolved.at(1).operation, ReplacementOperation::Stream);
    EXPECT_EQ(resolved.at(2).relativePath, "tex/b.png");
    EXPECT_EQ(resolved.at(2).operation, ReplacementOperation::Preload);
    // The entry's own setting is kept beside the resolved one, so that operations can be worked
    // out again when filters or defaults change.
    EXPECT_EQ(resolved.at(2).entryOperation, ReplacementOperation::Auto);
    // The set holds the path of the file that was found, and just for entries whose resolved
    // operation is Preload.
    EXPECT_EQ(preload, (ReplacementPathSet{"tex/b.png"}));
}

TEST(ReplacementDatabase, PathsLeavingThePackAreRefusedByTheirText) {
    // What counts is the depth along the path. "tex/../a.png" goes 1, 0 and stays inside, while
    // "tex/../../a.png" falls to -1 and leaves. A "." adds no depth, the dots in "a..b" are part
    // of a name, and backslashes separate like slashes.
    const std::pair<const char*, const char*> cases[] = {
        {"tex/a.png", nullptr},
        {"tex/../a.png", nullptr},
        {"a..b/c.png", nullptr},
        {"/etc/a.png", "it is absolute"},
        {"\\share\\a.png", "it is absolute"},
        {"../a.png", "it leaves the pack"},
        {"..\\a.png", "it leaves the pack"},
        {"tex/../../a.png", "it leaves the pack"},
        {"./../a.png", "it leaves the pack"},
    };
    for (const auto& [path, reason] : cases) {
        const char* got = replacementPathRefusal(path);
        // Null means the path is accepted. It is replaced by a word so that strings are compared,
        // not pointers, and no string is built from null.
        EXPECT_EQ(got == nullptr ? std::string("inside") : std::string(got),
                  reason == nullptr ? std::string("inside") : std::string(reason))
            << path;
    }
}

TEST_F(ResolvePaths, EntriesLeavingThePackAreTakenOutOneMessageEachAndTheOthersKept) {
    file("tex/a.png");
    const harness::TempFolder outside;
    harness::write_text(outside.path() / "secret.png", "img");
    // The text of "link/secret" looks harmless, so this case can be caught only by asking the file
    // system where the path leads.
    std::filesystem::create_directory_symlink(outside.path(), folder.path() / "link");
    ReplacementDatabase db = parse(R"({"textures": [
        {"hashes": {"lumo": "1"}, "path": "../outside.png"},
        {"hashes": {"lumo": "2"}, "path": "tex/a.png"},
        {"hashes": {"lumo": "3"}, "path": "/etc/passwd.png"},
        {"hashes": {"lumo": "4"}, "path": "link/secret"},
        {"hashes": {"lumo": "5"}},
        {"hashes": {"lumo": "6"}, "path": "tex/missing.png"}]})");
    FileSystemDirectory fs(folder.path());
    // Works in two steps: the text of each path is checked first, then the file system is asked
    // about links. The messages follow the order of the entries.
    const std::vector<std::string> refusals = db.removePathsLeavingThePack(fs);
    EXPECT_EQ(refusals,
              (std::vector<std::string>{
                  R"(the path "../outside.png" of texture 1 is refused: it leaves the pack)",
                  R"(the path "/etc/passwd.png" of texture 3 is refused: it is absolute)",
                  R"(the path "link/secret" of texture 4 is refused: it leads out of the pack through a link)",
              }));
    // Hashes 2, 5 and 6 remain. An entry without a path has nothing to refuse.
    ASSERT_EQ(db.textures.size(), 3u);
    EXPECT_EQ(db.getEntry(2).path, "tex/a.png");
    // The lookup has to be rebuilt after the removal; old positions would point at the wrong
    // entries or past the end.
    EXPECT_EQ(db.getEntry(1).path, "");
    EXPECT_EQ(db.getEntry(6).path, "tex/missing.png"); // absent is not refused: it may be added later
    const auto resolved = resolve(db);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved.at(2).relativePath, "tex/a.png");
}

TEST_F(ResolvePaths, LumoAutoPathKeysAreLowerCaseFileNamesUpToTheFirstDot) {
    // These entries have no path, so files are found by name. The upper-case name is lowered to
    // match its hash, and "fedcba9876543210.mip.png" is cut at its first dot, not its last.
    file("x/0123456789ABCDEF.dds");
    file("x/fedcba9876543210.mip.png");
    file("x/nodot");
    file("x/1111111111111111.jpg");
    const ReplacementDatabase db = parse(R"({"textures": [
        {"hashes": {"lumo": "0123456789abcdef"}}, {"hashes": {"lumo": "FEDCBA9876543210"}},
        {"hashes": {"lumo": "fedcba9876543210"}}, {"hashes": {"lumo": "1111111111111111"}}]})");
    const auto resolved = resolve(db);
    // The two spellings of one hash are the same number and share a result. The .jpg file is
    // passed over although its name fits, as its extension is not a known one.
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved.at(0x0123456789abcdefull).relativePath, "x/0123456789ABCDEF.dds");
    EXPECT_EQ(resolved.at(0xfedcba9876543210ull).relativePath, "x/fedcba9876543210.mip.png");
}

TEST_F(ResolvePaths, RiceAutoPathKeysLieBetweenTheFirstHashSignAndTheLastUnderscore) {
    // The key is "ab12cd34#0#2": the text after the first hash sign and before the last
    // underscore, in lower case. Further hash signs belong to it.
    file("GAME#AB12CD34#0#2_all.png");
    // Here the last underscore comes before the first hash sign, so there is no text between them
    // and no key.
    file("x_y#z.png");
    const ReplacementDatabase db = parse(R"({"configuration": {"autoPath": "rice", "hashVersion": 5},
        "textures": [{"hashes": {"lumo": "5", "rice": "ab12cd34#0#2"}}, {"hashes": {"lumo": "6", "rice": "z"}},
                     {"hashes": {"lumo": "7", "rice": "AB12CD34#0#2"}}]})");
    const auto resolved = resolve(db);
    // Hash 7 finds nothing because the rice text of an entry is compared as written, while the
    // keys made from file names are lower case.
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved.at(5).relativePath, "GAME#AB12CD34#0#2_all.png");
}

TEST_F(ResolvePaths, ReapplyingFollowsNewDefaults) {
    file("a.dds");
    // The path has no extension; resolution adds it and finds a.dds.
    ReplacementDatabase db = parse(R"({"textures": [{"hashes": {"lumo": "1"}, "path": "a"}]})");
    auto resolved = resolve(db);
    db.configuration.defaultOperation = ReplacementOperation::Stall;
    db.configuration.defaultShift = ReplacementShift::None;
    db.reapplyOperations(resolved);
    EXPECT_EQ(resolved.at(1).operation, ReplacementOperation::Stall);
    // Reapplying operations leaves the shift alone, although its default has already changed. Each
    // setting needs its own call, and both update the resolved map in place without looking for
    // files again.
    EXPECT_EQ(resolved.at(1).shift, ReplacementShift::Half);
    db.reapplyShifts(resolved);
    EXPECT_EQ(resolved.at(1).shift, ReplacementShift::None);
}

} // namespace
