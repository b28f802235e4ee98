// The mod installer over real packages built with a zip writer, a temporary mods folder and a
// scanned process mod context: what a drop stages, what it refuses, committing and discarding,
// and the repair of a commit cut short.
#include "quarn/config_path.h"
#include "quarn/mod_install.h"
#include "quarn/mods.h"

#include "harness/zip_writer.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace mods = quarn::mods;
using harness::ZipWriter;
using json = nlohmann::json;

// The defaults make a manifest that the installer accepts, so a case spells out just the field it
// is about. The game must stay the one the fixture registers with its context.
json manifest(const std::string& id, const std::string& version = "1.0.0", const std::string& name = "Cool Mod") {
    return {{"id", id}, {"game", "skelmoor"}, {"display_name", name}, {"version", version}};
}

// Takes the manifest by value, so the caller's object is untouched and one base can serve several
// variants. An existing key is replaced, a missing one added.
json with(json value, const std::string& key, json member) {
    value[key] = std::move(member);
    return value;
}

// The default members go together: mod_syms.bin without mod_binary.bin is refused, as the
// "manifest faults" case shows, so a caller that passes its own list must keep the binary whenever
// it keeps the symbols. Each member's content comes from its name, so the same arguments describe
// the same members and a longer list gives a larger package.
std::vector<std::uint8_t> package(const json& mod_json,
                                  const std::vector<std::string>& members = {"mod_binary.bin", "mod_syms.bin"}) {
    ZipWriter zip;
    zip.add("mod.json", mod_json.dump());
    for (const std::string& member : members) zip.add(member, "bytes of " + member);
    return zip.bytes();
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, destroyed at the end of this statement. The bytes are therefore
    // flushed and the file closed before the function returns, and a scan or installation that
    // follows reads the whole file. An existing file is truncated first.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    // A file that cannot be opened reads as an empty vector, not as an error, so a comparison with
    // non-empty expected bytes fails instead of throwing.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry of the folder by name: a file's bytes, a folder as "<folder>".
std::map<std::string, std::vector<std::uint8_t>> listing(const fs::path& folder) {
    // The map sorts by name, because a directory iterator promises no order. Two listings can then
    // be compared directly, and the names read from one have a fixed sequence.
    std::map<std::string, std::vector<std::uint8_t>> out;
    // Only direct entries are visited. A change inside a subfolder does not show in a listing,
    // while a folder that appears or disappears does.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            const std::string marker = "<folder>";
            out[name] = {marker.begin(), marker.end()};
        } else {
            out[name] = bytes_of(entry.path());
        }
    }
    return out;
}

// Points the process-wide config path and mod context at a temporary folder for one test and puts
// both back afterwards. Members are public because the free helpers and the lambdas of the drop
// cases work on the fixture from outside the class.
class ModInstall : public ::testing::Test {
public:
    ModInstall() {
        // Read before the next line overwrites it, as the destructor needs the old value.
        previous_path = quarn::get_config_path();
        // The scan and the installer are called without a mods folder. They reach this one through
        // the config path, so it has to be set before either runs.
        quarn::set_config_path(folder.path());
        fs::create_directories(mods_folder());
        fs::create_directories(drops());
        fs::create_directories(folder.path() / "mod_config");
        auto context = std::make_unique<mods::ModContext>();
        context->register_game("skelmoor");
        context->set_mods_json_path(folder.path() / "mods.json");
        context->set_mod_config_folder(folder.path() / "mod_config");
        // The content type is registered first because the container registration takes the value
        // returned here. Together they let an .lmz archive with a lumo.json in it count as a mod
        // without having a mod.json.
        const auto texture = context->register_mod_content_type({"lumo.json", true, {}, {}, {}});
        context->register_mod_container_type("lmz", {texture}, false);
        // The context is fully configured before it becomes the process-wide one. The one it
        // displaces is owned by the fixture until the destructor hands it back.
        previous_context = mods::replace_mod_context(std::move(context));
    }
    ~ModInstall() override {
        // The context in use until now comes back as an unnamed temporary and is destroyed in this
        // statement, while the temporary folder still exists: members are destroyed only after
        // this body has run.
        mods::replace_mod_context(std::move(previous_context));
        quarn::set_config_path(previous_path);
    }

    fs::path mods_folder() const { return folder.path() / "mods"; }
    fs::path drops() const { return folder.path() / "drops"; }

    // Scans the process context, returning what was printed.
    std::string scan() {
        // Only standard output is captured here. A test that wants the repair's lines has to
        // capture standard error itself, around this call.
        testing::internal::CaptureStdout();
        mods::scan_mods();
        return testing::internal::GetCapturedStdout();
    }
    // Names are taken relative to the drops folder and need not exist, which is how a missing file
    // is dropped. Their order matters, since it decides which of two packages with one id is kept.
    mods::ModInstallation install(const std::vector<std::string>& dropped) {
        std::vector<fs::path> paths;
        for (const std::string& name : dropped) paths.push_back(drops() / name);
        mods::ModInstallation out;
        // The empty second argument is the progress callback, so an installation has to work
        // without one.
        mods::install_mods(paths, {}, out);
        return out;
    }
    std::optional<mods::ModDetails> details(const std::string& id) { return mods::get_details_for_mod(id); }

    // Declared first and so destroyed last, after the other members.
    quarn_test::TempFolder folder;
    fs::path previous_path;
    std::unique_ptr<mods::ModContext> previous_context;
};

// Here destination and further are bare file names. The test joins them to the mods folder before
// comparing them with the full paths in an installation entry.
struct ExpectedEntry {
    std::string mod_id, display_name;
    quarn::Version version;
    std::string destination;
    std::vector<std::string> further;
    bool overwrites = false;
};

struct DropCase {
    const char* label;
    std::function<void(ModInstall&)> prepare; // builds the dropped files, installs and scans
    std::vector<std::string> dropped;
    // Entries and errors are both compared in order, so a case fixes the sequence of the results
    // as well as their content.
    std::vector<ExpectedEntry> entries;
    std::vector<std::string> errors;
};

// Lays down a package among the dropped files.
void drop(ModInstall& test, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write_bytes(test.drops() / name, bytes);
}
// Writes straight into the mods folder without the installer, as if the file had been there
// before. The context learns of it at the next scan.
void installed(ModInstall& test, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write_bytes(test.mods_folder() / name, bytes);
}

// Takes a list of pairs and not a map, so that members keep their order and a name can occur
// twice, as the pair.zip case needs.
std::vector<std::uint8_t> zip_of(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members) {
    ZipWriter zip;
    for (const auto& [name, bytes] : members) zip.add(name, bytes);
    return zip.bytes();
}

// Without a mod.json the id and display name come from the file name: "my pack.LMZ" gives the id
// my_pack and the destination my_pack.lmz, with the extension in lower case.
std::vector<std::uint8_t> texture_pack() {
    ZipWriter zip;
    zip.add("lumo.json", std::string("{}"));
    return zip.bytes();
}

TEST_F(ModInstall, DropsStageTheirPackagesOrNameEachFault) {
    const std::string stray_note = " (no dropped package names it as its native library)";
    const std::vector<DropCase> cases = {
        {"a new package lands under its id",
         [](ModInstall& t) { drop(t, "My Mod (2).nqm", package(manifest("cool_mod", "1.2.0"))); },
         {"My Mod (2).nqm"},
         {{"cool_mod", "Cool Mod", {1, 2, 0, ""}, "cool_mod.nqm", {}, false}},
         {}},
        {"a new version replaces the installed file of its id",
         [](ModInstall& t) {
             // The installed file's name deliberately has nothing to do with its id. The update
             // must find it by id and take over its name, so the destination stays "old name.nqm"
             // instead of becoming cool_mod.nqm.
             installed(t, "old name.nqm", package(manifest("cool_mod", "1.0.0")));
             drop(t, "cool_mod-1.1.nqm", package(manifest("cool_mod", "1.1.0", "Cooler Mod")));
         },
         {"cool_mod-1.1.nqm"},
         {{"cool_mod", "Cooler Mod", {1, 1, 0, ""}, "old name.nqm", {}, true}},
         {}},
        {"a texture pack without manifest takes its id from its name",
         [](ModInstall& t) { drop(t, "my pack.LMZ", texture_pack()); },
         {"my pack.LMZ"},
         {{"my_pack", "my_pack", {}, "my_pack.lmz", {}, false}},
         {}},
        {"a zip of two packages and a text file",
         [](ModInstall& t) {
             // The folders inside the zip are dropped from the destination, which follows the id:
             // deep/er/one.nqm becomes one_mod.nqm. The text file is passed over without an error
             // because the zip also holds packages; a zip with nothing but such a file is an
             // error, as a later case shows.
             drop(t, "bundle.zip",
                  zip_of({{"deep/er/one.nqm", package(manifest("one_mod", "1.0.0", "One"))},
                          {"readme.txt", harness::to_bytes("hello")},
                          {"two.nqm", package(manifest("two_mod", "2.0.0", "Two"))}}));
         },
         {"bundle.zip"},
         {{"one_mod", "One", {1, 0, 0, ""}, "one_mod.nqm", {}, false},
          {"two_mod", "Two", {2, 0, 0, ""}, "two_mod.nqm", {}, false}},
         {}},
        {"names without the UTF-8 flag are CP437",
         [](ModInstall& t) {
             // Byte 0x81 is "ü" in CP437, one character outside the id set, so it turns into one
             // underscore and the id is _ber. The literal is split because the letters b and e are
             // hex digits and would otherwise be read as part of the escape.
             drop(t, "packs.zip",
                  zip_of({{"\x81"
                           "ber.lmz",
                           texture_pack()}}));
         },
         {"packs.zip"},
         {{"_ber", "_ber", {}, "_ber.lmz", {}, false}},
         {}},
        {"a native library named by its package goes beside it",
         [](ModInstall& t) {
             // The package itself is new, yet the entry counts as overwriting because its library
             // replaces this file. The library is also dropped before the package that names it,
             // so the pairing cannot depend on the order of the drop.
             installed(t, "native.so", harness::to_bytes("old ELF"));
             drop(t, "native.nqm", package(with(manifest("native_mod"), "native_library", "native.so")));
             drop(t, "native.so", harness::to_bytes("ELF"));
         },
         {"native.so", "native.nqm"},
         {{"native_mod", "Cool Mod", {1, 0, 0, ""}, "native_mod.nqm", {"native.so"}, true}},
         {}},
        {"a broken zip",
         [](ModInstall& t) {
             drop(t, "broken.nqm", harness::to_bytes("this is not a zip"));
             // A zip is found through the end record at its tail. Cutting the file in half removes
             // that record, so the result gets the same message as plain text does.
             std::vector<std::uint8_t> truncated = package(manifest("cut_mod"));
             truncated.resize(truncated.size() / 2);
             drop(t, "cut.lmz", truncated);
         },
         {"broken.nqm", "cut.lmz"},
         {},
         {"broken.nqm: not a valid zip file (Not a zip archive)", "cut.lmz: not a valid zip file (Not a zip archive)"}},
        {"manifest faults",
         [](ModInstall& t) {
             json no_version = manifest("cool_mod");
             no_version.erase("version");
             drop(t, "noversion.nqm", package(no_version));
             drop(t, "badid.nqm", package(manifest("bad..id")));
             ZipWriter bare;
             bare.add("mod_binary.bin", std::string("x"));
             drop(t, "bare.nqm", bare.bytes());
             drop(t, "syms.nqm", package(manifest("syms_mod"), {"mod_syms.bin"}));
             // This package gives both an entry and an error: a library that was not dropped with
             // it is reported, but the package is staged all the same. The other four in this case
             // are refused.
             drop(t, "lonely.nqm", package(with(manifest("lonely_mod"), "native_library", "lonely.so")));
         },
         {"noversion.nqm", "badid.nqm", "bare.nqm", "syms.nqm", "lonely.nqm"},
         {{"lonely_mod", "Cool Mod", {1, 0, 0, ""}, "lonely_mod.nqm", {}, false}},
         {"noversion.nqm: missing or invalid field in mod.json (version)", "badid.nqm: invalid mod id (bad..id)",
          "bare.nqm: no mod.json", "syms.nqm: mod_syms.bin without mod_binary.bin",
          "lonely.nqm: names its native library lonely.so, which was not dropped with it"}},
        {"a member named to climb out of the mods folder makes the zip damaged",
         [](ModInstall& t) {
             // One bad name condemns the whole zip, so good.nqm is not staged either and the case
             // expects no entries.
             drop(t, "evil.zip",
                  zip_of({{"good.nqm", package(manifest("good_mod"))},
                          {"../../escape.nqm", package(manifest("escape_mod"))}}));
         },
         {"evil.zip"},
         {},
         {"evil.zip: damaged archive (entry \"../../escape.nqm\": \"..\" component)"}},
        {"damaged packages",
         [](ModInstall& t) {
             ZipWriter link;
             link.add("mod.json", manifest("link_mod").dump());
             // In this octal mode 0120000 is the file type of a symbolic link and 0777 its
             // permission bits. A link's target is stored as the member's content, which is why a
             // path is written here.
             link.add("thumb.png", std::string("/etc/passwd")).unixMode = 0120777;
             drop(t, "link.nqm", link.bytes());
             ZipWriter control;
             control.add("mod.json", manifest("control_mod").dump());
             control.add("a\x01.txt", std::string("x")).utf8Name = true;
             drop(t, "control.nqm", control.bytes());
             // The fault lies in the package within the zip, so the message names both levels,
             // first the zip and then the member. The lambda is called on the spot because the
             // drive-letter entry needs a writer of its own.
             drop(t, "inner.zip", zip_of({{"twice.nqm", [] {
                                               ZipWriter twice;
                                               twice.add("mod.json", manifest("twice_mod").dump());
                                               twice.add("C:/x", std::string("x"));
                                               return twice.bytes();
                                           }()}}));
         },
         {"link.nqm", "control.nqm", "inner.zip"},
         {},
         {"link.nqm: damaged archive (entry \"thumb.png\": symbolic link)",
          "control.nqm: damaged archive (entry \"a\\x01.txt\": control character)",
          "inner.zip: twice.nqm: damaged archive (entry \"C:/x\": drive letter)"}},
        {"repeated names and a forged end record make a package or a zip damaged",
         [](ModInstall& t) {
             ZipWriter twice;
             twice.add("mod.json", manifest("twice_mod").dump());
             twice.add("mod.json", manifest("other_mod").dump());
             drop(t, "twice.nqm", twice.bytes());
             // The two members hold different mods with different ids; the equal names alone make
             // the zip damaged, and neither mod is staged.
             drop(t, "pair.zip",
                  zip_of({{"one.nqm", package(manifest("one_mod"))}, {"one.nqm", package(manifest("two_mod"))}}));
             ZipWriter forged;
             forged.add("mod.json", manifest("forged_mod").dump());
             // The length is passed explicitly because a string made from the bare literal would
             // end at the NUL and hold just "a". The message shows the byte as \x00.
             forged.add(std::string("a\0b", 3), std::string("x"));
             forged.comment = harness::forged_end_record_comment();
             drop(t, "forged.nqm", forged.bytes());
         },
         {"twice.nqm", "pair.zip", "forged.nqm"},
         {},
         {"twice.nqm: damaged archive (entry \"mod.json\": repeated name)",
          "pair.zip: damaged archive (entry \"one.nqm\": repeated name)",
          "forged.nqm: damaged archive (entry \"a\\x00b\": control character)"}},
        {"two packages with one id",
         [](ModInstall& t) {
             // The package dropped first keeps the id, even though the later one has the higher
             // version. The error goes to the later one and names both files.
             drop(t, "a.nqm", package(manifest("same")));
             drop(t, "b.zip", zip_of({{"b.nqm", package(manifest("same", "2.0.0"))}}));
         },
         {"a.nqm", "b.zip"},
         {{"same", "Cool Mod", {1, 0, 0, ""}, "same.nqm", {}, false}},
         {"b.zip: b.nqm: has the mod id same of a.nqm as well"}},
        {"things that are no mod",
         [](ModInstall& t) {
             fs::create_directories(t.drops() / "a folder.nqm");
             // Dropped second but expected last among the errors: whether a library belongs to a
             // package is known only once every dropped file has been looked at.
             drop(t, "stray.so", harness::to_bytes("ELF"));
             drop(t, "notes.txt", harness::to_bytes("hello"));
             drop(t, "nothing.zip", zip_of({{"readme.txt", harness::to_bytes("hello")}}));
             // A .zip is taken as a bundle of packages, so a package with its mod.json at the top
             // level is not installed under that extension. The message tells the user the name
             // that would work.
             drop(t, "By Hand.zip", package(manifest("by_hand")));
         },
         {"a folder.nqm", "stray.so", "notes.txt", "nothing.zip", "By Hand.zip", "missing.nqm"},
         {},
         {"a folder.nqm: not a valid zip or mod (a folder)", "notes.txt: not a valid zip or mod",
          "nothing.zip: holds no mod package",
          "By Hand.zip: holds no mod package, but is one itself: a zip archive with a mod.json is a mod package "
          "when named .nqm (rename it By Hand.nqm)",
          "missing.nqm: cannot be read (No such file or directory)",
          "stray.so: not a valid zip or mod" + stray_note}},
        {"an installed loose folder is never replaced",
         [](ModInstall& t) {
             fs::create_directories(t.mods_folder() / "loose");
             std::ofstream(t.mods_folder() / "loose" / "mod.json") << manifest("loose_mod").dump();
             // An empty folder without a manifest is no installed mod, but it occupies the file
             // name that the id in_the_way leads to. That is a different refusal from the one for
             // loose_mod, where the mod itself is a folder.
             fs::create_directories(t.mods_folder() / "in_the_way.nqm");
             drop(t, "loose.nqm", package(manifest("loose_mod", "2.0.0")));
             drop(t, "way.nqm", package(manifest("in_the_way")));
         },
         {"loose.nqm", "way.nqm"},
         {},
         {"loose.nqm: the installed mod loose_mod is the folder loose; remove the folder first",
          "way.nqm: a folder in_the_way.nqm is in the way; a folder is never replaced by a file"}},
        {"limits are checked before anything is extracted",
         [](ModInstall& t) {
             ZipWriter zip;
             // Only the claimed size is large, 2^30 + 1 = 1073741825 bytes, one more than the
             // limit. The member's real data is small, so the refusal must come from the declared
             // size.
             zip.add("huge.nqm", package(manifest("huge_mod"))).claimedUncompressedSize = (std::uint64_t{1} << 30) + 1;
             drop(t, "huge.zip", zip.bytes());
         },
         {"huge.zip"},
         {},
         {"huge.zip: huge.nqm: larger than 1 GiB"}},
        {"data past a member's declared size keeps nothing of it",
         [](ModInstall& t) {
             ZipWriter zip;
             const std::vector<std::uint8_t> inner = package(manifest("long_mod"));
             // The archive declares ten bytes fewer than decompression yields, so the fault
             // appears only while copying. The case expects no entries, and the listing comparison
             // below then requires that no partly written .new file is left.
             zip.add("long.nqm", inner, harness::ZipMethod::Deflate).claimedUncompressedSize = inner.size() - 10;
             drop(t, "long.zip", zip.bytes());
         },
         {"long.zip"},
         {},
         {"long.zip: long.nqm: cannot be copied (data runs past the declared size)"}},
    };
    for (const DropCase& drop_case : cases) {
        SCOPED_TRACE(drop_case.label);
        // All cases share one fixture, so both folders are emptied and made again. The scan after
        // prepare then brings the context into line with what this case installed.
        fs::remove_all(mods_folder());
        fs::remove_all(drops());
        fs::create_directories(mods_folder());
        fs::create_directories(drops());
        drop_case.prepare(*this);
        scan();
        const auto before = listing(mods_folder());

        const mods::ModInstallation out = install(drop_case.dropped);
        EXPECT_EQ(out.errors, drop_case.errors);
        // Fatal because the loop below indexes the expected entries with the same i. A mismatch
        // ends the whole test, including the cases still to come.
        ASSERT_EQ(out.entries.size(), drop_case.entries.size());
        auto expected_listing = before;
        for (std::size_t i = 0; i < out.entries.size(); ++i) {
            const mods::ModInstallEntry& got = out.entries[i];
            const ExpectedEntry& want = drop_case.entries[i];
            EXPECT_EQ(got.mod_id, want.mod_id);
            EXPECT_EQ(got.display_name, want.display_name);
            EXPECT_EQ(got.version, want.version);
            EXPECT_EQ(got.mod_file, mods_folder() / want.destination);
            std::vector<fs::path> further;
            for (const std::string& name : want.further) further.push_back(mods_folder() / name);
            EXPECT_EQ(got.additional_files, further);
            EXPECT_EQ(got.overwrites, want.overwrites);
            // Indexing with a new name inserts an empty byte vector, which is what staged files
            // are reduced to before the comparison. For an update of "old name.nqm", the expected
            // listing is that file with its bytes plus an empty "old name.nqm.new".
            for (const fs::path& destination : further) expected_listing[destination.filename().string() + ".new"];
            expected_listing[got.mod_file.filename().string() + ".new"];
        }
        // Staging writes exactly the staged files; what they hold is checked below.
        auto staged = listing(mods_folder());
        for (auto& [name, bytes] : staged) {
            // Content is cleared only for names that were not there before. Files already
            // installed keep their bytes in the comparison, so staging must leave them unchanged.
            if (!before.contains(name)) bytes.clear();
        }
        EXPECT_EQ(staged, expected_listing);

        // A scan while the installation waits keeps its staged files.
        scan();
        EXPECT_EQ(listing(mods_folder()).size(), expected_listing.size());

        // The stale message checks that cancelling clears the list it is given instead of
        // appending to it.
        std::vector<std::string> errors = {"stale"};
        mods::cancel_mod_installation(out, errors);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(listing(mods_folder()), before);
    }
}

TEST_F(ModInstall, StagedFilesHoldTheDroppedBytes) {
    const std::vector<std::uint8_t> whole = package(manifest("whole_mod"));
    const std::vector<std::uint8_t> member = package(manifest("member_mod"));
    write_bytes(drops() / "whole.nqm", whole);
    ZipWriter zip;
    zip.add("member.nqm", member, harness::ZipMethod::Deflate);
    zip.add("member.so", std::string("ELF bytes"), harness::ZipMethod::Deflate);
    write_bytes(drops() / "bundle.zip", zip.bytes());
    // The library this package names is a member of bundle.zip, so a package dropped on its own
    // can be paired with a library from a zip in the same drop. It also shares its file name with
    // a member of that zip, which does no harm: their ids differ, and so do their destinations.
    write_bytes(drops() / "member.nqm", package(with(manifest("so_mod"), "native_library", "member.so")));
    const mods::ModInstallation out = install({"whole.nqm", "bundle.zip", "member.nqm"});
    // The message after << is evaluated only when the expectation fails, that is when the list is
    // not empty, so front() is valid there.
    EXPECT_TRUE(out.errors.empty()) << out.errors.front();
    EXPECT_EQ(bytes_of(mods_folder() / "whole_mod.nqm.new"), whole);
    EXPECT_EQ(bytes_of(mods_folder() / "member_mod.nqm.new"), member);
    EXPECT_EQ(bytes_of(mods_folder() / "member.so.new"), harness::to_bytes("ELF bytes"));
}

// The free space is the installer's to tell; a test sets how much there is.
struct Cramped : mods::ModInstaller {
    // A fixed figure that does not shrink as files are staged, so a case has to set it with the
    // size of single files in mind.
    std::uint64_t free = 0;
    std::optional<std::uint64_t> free_space(const fs::path&) override { return free; }
};

// A file that is too large for the space left, or above the limit of its kind, is refused before
// anything of it is written; what fits of the same drop is staged.
TEST_F(ModInstall, WhatExceedsTheFreeSpaceOrTheSizeLimitIsNotStaged) {
    const std::vector<std::uint8_t> big = package(manifest("big_mod"), {"mod_binary.bin", "mod_syms.bin", "pad.bin"});
    const std::vector<std::uint8_t> small = package(manifest("small_mod"));
    // The cases rely on this: with big.size() - 1 bytes free, the small package must still fit
    // while the big one misses by exactly one byte.
    ASSERT_LT(small.size(), big.size());
    const struct {
        const char* label;
        std::uint64_t free;
        std::vector<std::string> dropped;
        std::vector<std::string> errors;
        std::vector<std::string> staged;
    } cases[] = {
        {"a package one byte above the free space",
         big.size() - 1,
         {"big.nqm", "small.nqm"},
         {"big.nqm: larger than the free space of the mods folder"},
         {"small_mod.nqm.new"}},
        {"a package that just fits", big.size(), {"big.nqm"}, {}, {"big_mod.nqm.new"}},
        {"a member of a zip above the free space",
         big.size() - 1,
         {"bundle.zip"},
         {"bundle.zip: big.nqm: larger than the free space of the mods folder"},
         {"small_mod.nqm.new"}},
        {"a whole file above 4 GiB, whatever the space", UINT64_MAX, {"huge.so"}, {"huge.so: larger than 4 GiB"}, {}},
    };
    write_bytes(drops() / "big.nqm", big);
    write_bytes(drops() / "small.nqm", small);
    write_bytes(drops() / "bundle.zip", zip_of({{"big.nqm", big}, {"small.nqm", small}}));
    // Sparse: never read, as the limit is checked first.
    std::ofstream(drops() / "huge.so").put('x');
    // The size becomes 4294967297 bytes, one more than 4 GiB. With the free space set to
    // UINT64_MAX, only the size limit can refuse the file.
    fs::resize_file(drops() / "huge.so", (std::uint64_t{4} << 30) + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Cramped installer;
        installer.free = c.free;
        std::vector<fs::path> paths;
        for (const std::string& name : c.dropped) paths.push_back(drops() / name);
        mods::ModInstallation out;
        installer.install_mods(paths, {}, out);
        EXPECT_EQ(out.errors, c.errors);
        std::vector<std::string> staged;
        // Nothing is installed in this test, so the whole listing is what was staged, already
        // sorted by name.
        for (const auto& [name, bytes] : listing(mods_folder())) staged.push_back(name);
        EXPECT_EQ(staged, c.staged);
        std::vector<std::string> errors;
        // Also clears the ground for the next case, whose listing would otherwise contain this
        // one's staged files.
        installer.cancel_mod_installation(out, errors);
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(ModInstall, ProgressIsToldAfterEachDroppedFile) {
    write_bytes(drops() / "a.nqm", package(manifest("a_mod")));
    write_bytes(drops() / "b.txt", harness::to_bytes("no mod"));
    write_bytes(drops() / "c.lmz", texture_pack());
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    mods::ModInstallation out;
    mods::install_mods(
        {drops() / "a.nqm", drops() / "b.txt", drops() / "c.lmz"},
        [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); }, out);
    // The refused b.txt counts as a step like the others, so the last call reaches the total of
    // three although only two entries are staged.
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(out.entries.size(), 2u);
}

TEST_F(ModInstall, FinishAfterCloseModsInstallsTheNewVersion) {
    write_bytes(mods_folder() / "cool.nqm", package(manifest("cool_mod", "1.0.0")));
    scan();
    const std::vector<std::uint8_t> update = package(manifest("cool_mod", "1.1.0"));
    const std::vector<std::uint8_t> fresh = package(with(manifest("fresh_mod"), "native_library", "fresh.so"));
    write_bytes(drops() / "update.nqm", update);
    write_bytes(drops() / "fresh.nqm", fresh);
    write_bytes(drops() / "fresh.so", harness::to_bytes("ELF"));
    const mods::ModInstallation out = install({"update.nqm", "fresh.nqm", "fresh.so"});
    ASSERT_TRUE(out.errors.empty()) << out.errors.front();
    mods::close_mods();
    // On Linux each entry here is a link to a file the process holds open. After closing the mods,
    // none may point directly into the mods folder.
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // With an error code, a descriptor whose link cannot be read gives an empty path instead
        // of an exception, and an empty path passes the check.
        const fs::path target = fs::read_symlink(fd.path(), error);
        EXPECT_NE(target.parent_path(), mods_folder()) << "still open: " << target;
    }
    std::vector<std::string> errors = {"stale"};
    mods::finish_mod_installation(out, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(bytes_of(mods_folder() / "cool.nqm"), update);
    EXPECT_EQ(bytes_of(mods_folder() / "fresh_mod.nqm"), fresh);
    EXPECT_EQ(bytes_of(mods_folder() / "fresh.so"), harness::to_bytes("ELF"));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : listing(mods_folder())) names.push_back(name);
    // The exact list also proves that no .new or .old file is left. "fresh.so" comes before
    // "fresh_mod.nqm" because a full stop sorts before an underscore.
    EXPECT_EQ(names, (std::vector<std::string>{"cool.nqm", "fresh.so", "fresh_mod.nqm"}));
    scan();
    ASSERT_TRUE(details("cool_mod"));
    EXPECT_EQ(details("cool_mod")->version, (quarn::Version{1, 1, 0, ""}));
    EXPECT_TRUE(details("fresh_mod"));
}

// Two installed mods, a new version of each staged.
class ModCommitFailure : public ModInstall {
protected:
    // Leaves each test just before the commit: version 1.0.0 installed, 2.0.0 staged beside it and
    // the mods closed. A failed assertion here keeps the test body from running.
    void SetUp() override {
        for (const char* id : {"a", "b"}) {
            old_bytes[id] = package(manifest(id, "1.0.0"));
            write_bytes(mods_folder() / (std::string(id) + ".nqm"), old_bytes[id]);
            write_bytes(drops() / (std::string(id) + ".nqm"), package(manifest(id, "2.0.0")));
        }
        scan();
        out = install({"a.nqm", "b.nqm"});
        ASSERT_TRUE(out.errors.empty());
        mods::close_mods();
    }
    // States what a failed commit must leave behind: the old bytes under the installed name, the
    // new version still staged as .new and no .old file.
    void expect_installed_as_before() {
        for (const char* id : {"a", "b"}) {
            EXPECT_EQ(bytes_of(mods_folder() / (std::string(id) + ".nqm")), old_bytes[id]) << id;
            EXPECT_TRUE(fs::exists(mods_folder() / (std::string(id) + ".nqm.new"))) << id;
            EXPECT_FALSE(fs::exists(mods_folder() / (std::string(id) + ".nqm.old"))) << id;
        }
    }

    std::map<std::string, std::vector<std::uint8_t>> old_bytes;
    mods::ModInstallation out;
};

TEST_F(ModCommitFailure, AFolderInTheWayOfTheSecondSetAsideUndoesTheFirst) {
    // A file cannot be renamed onto a folder, and the folder inside keeps this one from being
    // removed as an empty one. By then a.nqm has already been set aside, so the failure at b has
    // something to undo.
    fs::create_directories(mods_folder() / "b.nqm.old" / "inside");
    std::vector<std::string> errors;
    mods::finish_mod_installation(out, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find((mods_folder() / "b.nqm").string()), std::string::npos) << errors[0];
    // The obstacle goes first, because the check below requires that no b.nqm.old exists.
    fs::remove_all(mods_folder() / "b.nqm.old");
    expect_installed_as_before();
}

TEST_F(ModCommitFailure, AFailedMoveIntoPlaceUndoesEveryStep) {
    // Made to fail after every old file is set aside: a folder takes the second destination.
    struct Interfering : mods::ModInstaller {
        fs::path in_the_way;
        void on_commit_step(mods::CommitStep step) override {
            // At this step the old b.nqm has been moved away and its name is free, so the folder
            // can take it before the new file arrives.
            if (step == mods::CommitStep::OldFilesSetAside) fs::create_directories(in_the_way / "inside");
        }
    } installer;
    installer.in_the_way = mods_folder() / "b.nqm";
    std::vector<std::string> errors;
    installer.finish_mod_installation(out, errors);
    ASSERT_EQ(errors.size(), 2u) << "the failure, and the old b that cannot go back under the folder";
    EXPECT_NE(errors[0].find("Unable to install " + (mods_folder() / "b.nqm").string()), std::string::npos);
    EXPECT_NE(errors[1].find("Unable to restore " + (mods_folder() / "b.nqm").string()), std::string::npos);
    // Until the folder is gone, the old version exists only as b.nqm.old. The scan then renames it
    // back and keeps b.nqm.new, since the installation was neither finished nor cancelled.
    fs::remove_all(mods_folder() / "b.nqm");
    // The next scan puts back what the folder kept out.
    scan();
    expect_installed_as_before();
    EXPECT_TRUE(details("b"));
}

TEST_F(ModCommitFailure, AStagedFileThatIsGoneMovesNothing) {
    // Entry a comes before b and could be moved without trouble. That it stays as it was shows
    // that the staged files are checked before the first move.
    fs::remove(mods_folder() / "b.nqm.new");
    std::vector<std::string> errors;
    mods::finish_mod_installation(out, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to install " + (mods_folder() / "b.nqm").string() + ": its staged file is missing");
    EXPECT_EQ(bytes_of(mods_folder() / "a.nqm"), old_bytes["a"]);
    EXPECT_TRUE(fs::exists(mods_folder() / "a.nqm.new"));
}

TEST_F(ModCommitFailure, AReadOnlyModsFolderIsAMessage) {
    // Root renames whatever the permission bits say: the commit runs as another user.
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups and group id are given up before the user id, because a process that is no longer
        // root may not change them. Status 77 tells the parent to skip the test.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
        // Reached with effect when the tests run as an ordinary user who may write to the folder:
        // taking away the owner's write bit then makes the renames fail.
        if (geteuid() != 0 && ::access(mods_folder().c_str(), W_OK) == 0) {
            fs::permissions(mods_folder(), fs::perms::owner_write, fs::perm_options::remove);
        }
        mods::ModInstaller installer;
        std::vector<std::string> errors;
        installer.finish_mod_installation(out, errors);
        // A failed expectation in the child would not reach the parent's test run, so the result
        // travels as the exit status. _exit also skips the fixture's destructor, which would
        // otherwise act on the folder the parent still uses. One error is expected, for a, so the
        // commit stops at the first failure and does not go on to b.
        _exit(errors.size() == 1 && errors[0].find("Unable to set aside " + (mods_folder() / "a.nqm").string()) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become another user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The files are shared through the disk, so the parent can check what the child's commit left,
    // although the child's own memory is gone.
    expect_installed_as_before();
}

TEST_F(ModCommitFailure, ACommitKilledBetweenItsStepsIsRepairedByTheNextRun) {
    const pid_t pid = fork();
    if (pid == 0) {
        struct Killed : mods::ModInstaller {
            void on_commit_step(mods::CommitStep step) override {
                // SIGKILL cannot be caught, so none of the commit's own undoing runs. It strikes
                // when both old files are named .old and no new one is in place yet.
                if (step == mods::CommitStep::OldFilesSetAside) std::raise(SIGKILL);
            }
        } installer;
        std::vector<std::string> errors;
        installer.finish_mod_installation(out, errors);
        // Reached only if the kill did not happen. The child then exits normally and the parent's
        // WIFSIGNALED check fails.
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(fs::exists(mods_folder() / "a.nqm"));
    ASSERT_TRUE(fs::exists(mods_folder() / "a.nqm.old"));

    // The next run has no installation in progress: the old files return, the staged ones go.
    auto context = std::make_unique<mods::ModContext>();
    context->register_game("skelmoor");
    context->set_mods_json_path(folder.path() / "mods.json");
    context->set_mod_config_folder(folder.path() / "mod_config");
    // The fixture's context is replaced and dropped here. The one from before the test is still
    // held in previous_context, so the destructor restores the right one.
    mods::replace_mod_context(std::move(context));
    // The repair is said on standard error, one line per file.
    testing::internal::CaptureStderr();
    const std::string printed = scan();
    const std::string repaired = testing::internal::GetCapturedStderr();
    EXPECT_NE(repaired.find("Restored " + (mods_folder() / "a.nqm").string()), std::string::npos) << repaired;
    EXPECT_NE(repaired.find((mods_folder() / "a.nqm.new").string()), std::string::npos) << repaired;
    EXPECT_EQ(printed.find("Restored "), std::string::npos) << printed;
    for (const char* id : {"a", "b"}) {
        EXPECT_EQ(bytes_of(mods_folder() / (std::string(id) + ".nqm")), old_bytes[id]) << id;
        ASSERT_TRUE(details(id)) << id;
        EXPECT_EQ(details(id)->version, (quarn::Version{1, 0, 0, ""}));
    }
    // Just the two installed files remain, so the staged versions and the .old names are gone as
    // well.
    EXPECT_EQ(listing(mods_folder()).size(), 2u);
}

TEST_F(ModInstall, AScanKeepsOnlyTheStagedFilesOfAnInstallationInProgress) {
    write_bytes(drops() / "a.nqm", package(manifest("a_mod")));
    const mods::ModInstallation out = install({"a.nqm"});
    ASSERT_TRUE(out.errors.empty());
    // Lies beside a real staged file and differs from it only in belonging to no installation, so
    // the scan cannot tell the two apart by their extension.
    write_bytes(mods_folder() / "leftover.nqm.new", harness::to_bytes("of an installation that ended"));
    scan();
    EXPECT_TRUE(fs::exists(mods_folder() / "a_mod.nqm.new"));
    EXPECT_FALSE(fs::exists(mods_folder() / "leftover.nqm.new"));
    std::vector<std::string> errors;
    mods::finish_mod_installation(out, errors);
    ASSERT_TRUE(errors.empty());
    // Committed: a staged file of that name is no longer the installation's.
    write_bytes(mods_folder() / "a_mod.nqm.new", harness::to_bytes("stray"));
    // The same name survived the earlier scan. Finishing the installation ended its claim to it,
    // so now the file is removed like any other leftover.
    scan();
    EXPECT_FALSE(fs::exists(mods_folder() / "a_mod.nqm.new"));
    EXPECT_TRUE(details("a_mod"));
}

TEST_F(ModInstall, CancelReportsWhatItCannotDelete) {
    write_bytes(drops() / "a.nqm", package(manifest("a_mod")));
    mods::ModInstallation out = install({"a.nqm"});
    ASSERT_EQ(out.entries.size(), 1u);
    // A staged file that is already gone is no failure; one that cannot go is.
    out.entries.push_back({"gone", "Gone", {}, mods_folder() / "gone.nqm", {}, false});
    // Cancelling deletes the entry's destination with .new added. A folder with something in it
    // stands at that name, so the deletion fails and has to be reported.
    fs::create_directories(mods_folder() / "stuck.nqm.new" / "inside");
    out.entries.push_back({"stuck", "Stuck", {}, mods_folder() / "stuck.nqm", {}, false});
    std::vector<std::string> errors;
    mods::cancel_mod_installation(out, errors);
    ASSERT_EQ(errors.size(), 1u);
    // Position 0 means the message starts with this text; whatever reason follows is left open.
    EXPECT_EQ(errors[0].find("Unable to delete " + (mods_folder() / "stuck.nqm.new").string()), 0u) << errors[0];
    EXPECT_FALSE(fs::exists(mods_folder() / "a_mod.nqm.new"));
}

TEST(ModBlockReason, Texts) {
    EXPECT_EQ(mods::get_mod_block_reason_text(1), "This mod has already been integrated into the game");
    EXPECT_EQ(mods::get_mod_block_reason_text(2), "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(mods::get_mod_block_reason_text(3), "This mod is known to cause issues. Please uninstall it");
    // Values on either side of the known range 1 to 3, and a negative one, all fall back to the
    // same text.
    for (int other : {0, 4, -1}) EXPECT_EQ(mods::get_mod_block_reason_text(other), "Reason is unknown");
}

} // namespace
