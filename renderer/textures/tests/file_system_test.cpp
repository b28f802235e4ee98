// The pack file systems over generated folders and zips: every member method, the name rules, and
// the hostile cases (traversal, lying sizes and offsets, damaged headers).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "harness/temp_folder.h"
#include "harness/zip_writer.h"
#include "lumo/file_system.h"

namespace {

using namespace Lumo;
using harness::ZipMethod;

// Seven times the index alone would repeat every 256 bytes. The shifted term moves each such block
// by 8: with seed 1, byte 0 is 1 and byte 256 is 9. Data read from a wrong offset or cut short
// therefore shows up in a comparison.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; i++) data[i] = uint8_t(seed + i * 7 + (i >> 5));
    return data;
}

// Gathers the names in a set, so tests do not depend on the order in which a file system lists its
// files.
std::set<std::string> listAll(FileSystem& fs) {
    std::set<std::string> names;
    for (FileSystemIterator it = fs.begin(), end = fs.end(); !it.equals(end); it.increment()) {
        names.insert(it.current());
    }
    return names;
}

// The buffer has the reported size even when the load fails, so callers need `ok` to tell real
// data from zeros.
std::vector<uint8_t> loadAll(FileSystem& fs, const std::string& name, bool& ok) {
    std::vector<uint8_t> data(fs.getSize(name));
    ok = fs.load(name, data.data(), data.size());
    return data;
}

TEST(FileSystemZip, LoadsStoredDeflateAndZstdMembers) {
    harness::TempFolder folder;
    harness::ZipWriter zip;
    // Different sizes and seeds keep the members apart, so a load that returned the wrong member
    // would not compare equal.
    const auto stored = pattern(1000, 1), deflated = pattern(70000, 2), zstd = pattern(50000, 3);
    zip.add("a.dds", stored, ZipMethod::Stored);
    zip.add("dir/b.png", deflated, ZipMethod::Deflate);
    zip.add("dir/c.dds", zstd, ZipMethod::Zstd);
    zip.add("d.dds", pattern(10, 4), ZipMethod::Unsupported);
    // A folder entry: the listing below has to leave it out, like the member with the unsupported
    // method.
    zip.add("dir/", std::string());
    zip.write(folder / "pack.lmz");
    auto fs = FileSystemZip::create(folder / "pack.lmz", "");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(listAll(*fs), (std::set<std::string>{"a.dds", "dir/b.png", "dir/c.dds"}));
    struct Case {
        const char* name;
        const std::vector<uint8_t>& data;
    };
    for (const Case& c : {Case{"a.dds", stored}, Case{"dir/b.png", deflated}, Case{"dir/c.dds", zstd}}) {
        bool ok = false;
        EXPECT_EQ(fs->getSize(c.name), c.data.size()) << c.name;
        EXPECT_EQ(loadAll(*fs, c.name, ok), c.data) << c.name;
        EXPECT_TRUE(ok) << c.name;
        EXPECT_TRUE(fs->exists(c.name));
    }
    EXPECT_FALSE(fs->exists("d.dds")); // method 12 is invisible
    EXPECT_EQ(fs->getSize("d.dds"), 0u);
    // A zip hands the name back unchanged even when no such member exists, unlike
    // FileSystemDirectory, which answers with an empty string.
    EXPECT_EQ(fs->makeCanonical("missing/x.dds"), "missing/x.dds");
}

TEST(FileSystemZip, NamesUseSlashesAndTheLaterDuplicateWins) {
    harness::TempFolder folder;
    harness::ZipWriter zip;
    // The backslash is turned into a slash while the pack is read, not at lookup, so the original
    // spelling finds nothing.
    zip.add("tex\\a.dds", std::string("backslash"));
    zip.add("dup.png", std::string("first"));
    // The duplicate differs in length (7 bytes against 5) and in method, so a mix of the two
    // records would fail to load or give other bytes.
    zip.add("dup.png", std::string("second!"), ZipMethod::Deflate);
    // Names that leave the root or are absolute are dropped one by one; the pack still opens with
    // its other members.
    zip.add("../escape.dds", std::string("x"));
    zip.add("/abs.dds", std::string("x"));
    zip.write(folder / "pack.lmz");
    auto fs = FileSystemZip::create(folder / "pack.lmz", "");
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(fs->exists("tex/a.dds"));
    EXPECT_FALSE(fs->exists("tex\\a.dds"));
    bool ok = false;
    EXPECT_EQ(loadAll(*fs, "dup.png", ok), harness::to_bytes("second!"));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fs->exists("../escape.dds"));
    EXPECT_FALSE(fs->exists("/abs.dds"));
    EXPECT_EQ(listAll(*fs), (std::set<std::string>{"tex/a.dds", "dup.png"}));
}

TEST(FileSystemZip, BaseFolderBecomesTheRoot) {
    harness::TempFolder folder;
    harness::ZipWriter zip;
    zip.add("textures/a.dds", std::string("a"));
    zip.add("other/b.dds", std::string("b"));
    zip.write(folder / "pack.lmz");
    // The base folder is given without a slash at its end. It is cut from the names below it, and
    // members outside it disappear.
    auto fs = FileSystemZip::create(folder / "pack.lmz", "textures");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(listAll(*fs), (std::set<std::string>{"a.dds"}));
    EXPECT_FALSE(fs->exists("other/b.dds"));
    EXPECT_FALSE(fs->exists("textures/a.dds"));
}

TEST(FileSystemZip, TooSmallDestinationFailsWithoutWriting) {
    harness::TempFolder folder;
    harness::ZipWriter zip;
    zip.add("a.dds", pattern(100, 9));
    zip.write(folder / "pack.lmz");
    auto fs = FileSystemZip::create(folder / "pack.lmz", "");
    ASSERT_NE(fs, nullptr);
    // One byte short of the 100 the member needs. The 0xEE fill shows whether anything was written
    // before the load was refused.
    std::vector<uint8_t> destination(99, 0xEE);
    EXPECT_FALSE(fs->load("a.dds", destination.data(), destination.size()));
    EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_FALSE(fs->load("missing.dds", destination.data(), destination.size()));
}

TEST(FileSystemZip, LyingDirectoriesAndDamagedHeadersFailToLoad) {
    struct Case {
        const char* name;
        void (*damage)(harness::ZipMember&);
    };
    // Each case spoils one field of the member. Offset 40 misses the start of a header: the first
    // one begins at 0, and its 30 fixed bytes and 9-byte name reach to 39 at least.
    const Case cases[] = {
        {"huge uncompressed size", [](harness::ZipMember& m) { m.claimedUncompressedSize = 0xFFFFFFF0u; }},
        {"compressed size past the file", [](harness::ZipMember& m) { m.claimedCompressedSize = 0x7FFFFFF0u; }},
        {"local header past the file", [](harness::ZipMember& m) { m.claimedLocalHeaderOffset = 0x7FFFFFF0u; }},
        {"local header offset into the data", [](harness::ZipMember& m) { m.claimedLocalHeaderOffset = 40; }},
        {"broken local signature", [](harness::ZipMember& m) { m.breakLocalSignature = true; }},
    };
    // Each kind of damage is tried with each method, since every method has its own way of reading
    // the data: 3 methods and 5 cases make 15 packs.
    for (ZipMethod method : {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Zstd}) {
        for (const Case& c : cases) {
            harness::TempFolder folder;
            harness::ZipWriter zip;
            zip.add("first.dds", pattern(64, 1));
            // `add` returns the member by reference, so the damage is in place before `write` lays
            // out the file.
            c.damage(zip.add("bad.dds", pattern(300, 5), method));
            zip.write(folder / "pack.lmz");
            auto fs = FileSystemZip::create(folder / "pack.lmz", "");
            if (fs == nullptr) {
                continue; // refusing the whole pack is as safe
            }
            const uint64_t size = fs->getSize("bad.dds");
            // Keeps the test itself from allocating almost 4 GiB when the claimed size 0xFFFFFFF0
            // is reported as it stands.
            if (size > (1u << 20)) {
                continue; // the caller refuses sizes this large before allocating (tested there)
            }
            // At least the true 300 bytes, so that the load cannot fail merely because a small
            // reported size made the destination too short.
            std::vector<uint8_t> destination(std::max<uint64_t>(size, 300));
            EXPECT_FALSE(fs->load("bad.dds", destination.data(), destination.size()))
                << c.name << " method " << int(method) << " size " << size;
        }
    }
}

TEST(FileSystemZip, UnopenablePacksGiveNoFileSystem) {
    harness::TempFolder folder;
    harness::write_text(folder / "empty.lmz", "");
    harness::write_text(folder / "text.lmz", "this is not a zip archive at all");
    // The capture covers the empty file alone: a mapping of length 0 is refused by mmap itself.
    // The text file can be mapped and has to fail later, for want of a zip directory.
    testing::internal::CaptureStderr();
    EXPECT_EQ(FileSystemZip::create(folder / "empty.lmz", ""), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("mmap failed with error"), std::string::npos);
    EXPECT_EQ(FileSystemZip::create(folder / "text.lmz", ""), nullptr);
    EXPECT_EQ(FileSystemZip::create(folder / "missing.lmz", ""), nullptr);
}

TEST(FileSystemDirectory, ListsRegularFilesBelowTheRoot) {
    harness::TempFolder folder;
    std::filesystem::create_directories(folder / "pack/sub/deeper");
    // A tree of folders without files: the iterator has to pass over all of them and end up equal
    // to `end` at once.
    std::filesystem::create_directories(folder / "empty/a/b");
    harness::write_text(folder / "pack/top.dds", "top");
    harness::write_text(folder / "pack/sub/deeper/x.png", "x");
    FileSystemDirectory fs(folder / "pack");
    EXPECT_EQ(listAll(fs), (std::set<std::string>{"top.dds", "sub/deeper/x.png"}));
    FileSystemDirectory empty(folder / "empty");
    EXPECT_TRUE(empty.begin().equals(empty.end()));
    bool ok = false;
    EXPECT_EQ(loadAll(fs, "sub/deeper/x.png", ok), harness::to_bytes("x"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(fs.makeCanonical("sub/deeper/x.png"), "sub/deeper/x.png");
    // The file this path leads to exists, yet a spelling with dot segments gives an empty result.
    EXPECT_EQ(fs.makeCanonical("sub/./deeper/../deeper/x.png"), "");
    EXPECT_EQ(fs.makeCanonical("missing.png"), "");
    // The empty name stands for the root itself, which is a folder and not a regular file.
    EXPECT_FALSE(fs.exists(""));
}

TEST(FileSystemDirectory, ShortReadsFail) {
    harness::TempFolder folder;
    harness::write_text(folder / "a.dds", "12345");
    FileSystemDirectory fs(folder.path());
    std::vector<uint8_t> destination(8, 0);
    // The size is the number of bytes wanted, not just the room available: 8 bytes from a file of
    // 5 fail, exactly 5 succeed.
    EXPECT_FALSE(fs.load("a.dds", destination.data(), destination.size()));
    EXPECT_TRUE(fs.load("a.dds", destination.data(), 5));
}

TEST(FileSystemDirectory, PathsLeavingTheRootAreAbsent) {
    harness::TempFolder folder;
    std::filesystem::create_directories(folder / "pack/sub");
    // This file really exists beside the pack, so the paths below are absent because they are
    // refused, not because nothing is there.
    harness::write_text(folder / "secret.dds", "secret");
    harness::write_text(folder / "pack/inside.dds", "inside");
    std::filesystem::create_symlink(folder / "secret.dds", folder / "pack/link-out.dds");
    std::filesystem::create_symlink(folder / "pack/inside.dds", folder / "pack/link-in.dds");
    FileSystemDirectory fs(folder / "pack");
    const std::string absolute = (folder / "secret.dds").string();
    for (const std::string& path :
         {std::string("../secret.dds"), std::string("sub/../../secret.dds"), absolute, std::string("link-out.dds")}) {
        // Six bytes are the length of "secret", so a load that followed the path would succeed and
        // be noticed.
        std::vector<uint8_t> destination(6);
        EXPECT_FALSE(fs.exists(path)) << path;
        EXPECT_EQ(fs.getSize(path), 0u) << path;
        EXPECT_FALSE(fs.load(path, destination.data(), destination.size())) << path;
        EXPECT_EQ(fs.makeCanonical(path), "") << path;
    }
    // A link that stays inside the root is followed, and the canonical name is that of its target.
    EXPECT_EQ(fs.makeCanonical("link-in.dds"), "inside.dds");
    EXPECT_EQ(fs.getSize("link-in.dds"), 6u);
}

} // namespace
