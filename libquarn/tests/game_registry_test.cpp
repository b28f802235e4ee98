#include "quarn/game_registry.h"
#include "quarn/mods.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"
#include "quarn/runtime.h"
#include "quarn/safe_file.h"
#include "harness/fatal.h"
#include "harness/rdram_fixture.h"
#include "harness/rom_image.h"
#include "synthetic_game.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using harness::RomByteOrder;
using quarn::SelectRomResult;
using quarn_test::TempFolder;

void entry(std::uint8_t*, CpuContext*) {}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path aside_of(const fs::path& path) {
    fs::path aside = path;
    aside += ".invalid";
    return aside;
}

fs::path aside_of(const fs::path& path, int number);

std::vector<std::uint8_t> read_file(const fs::path& path) {
    const std::optional<std::string> text = harness::read_text(path);
    if (!text) return {};
    return {text->begin(), text->end()};
}

class Registry : public ::testing::Test {
protected:
    Registry() : synthetic(folder, entry) {}
    ~Registry() override { quarn::set_loaded_rom({}); }

    fs::path stored() const { return quarn::stored_image_path(synthetic.game.game_id); }
    SelectRomResult select(const std::vector<std::uint8_t>& bytes) {
        write_file(folder / "input.rom", bytes);
        return quarn::select_rom(folder / "input.rom", synthetic.game.game_id);
    }

    TempFolder folder;
    quarn_test::SyntheticGame synthetic;
};

TEST_F(Registry, EveryByteOrderStoresTheSameBigEndianFile) {
    quarn::register_game(synthetic.game);
    for (RomByteOrder order : {RomByteOrder::big_endian, RomByteOrder::byte_swapped, RomByteOrder::little_endian}) {
        SCOPED_TRACE(static_cast<int>(order));
        fs::remove(stored());
        EXPECT_EQ(select(harness::in_byte_order(synthetic.image, order)), SelectRomResult::Ok);
        EXPECT_EQ(read_file(stored()), synthetic.image);
    }
}

TEST_F(Registry, SelectionResults) {
    // The hash the game declares is that of the padded image.
    std::vector<std::uint8_t> five = synthetic.image;
    five.push_back(0x99);
    std::vector<std::uint8_t> padded = five;
    padded.insert(padded.end(), {0, 0, 0});
    // The hash's own bytes, but too small to hold the boot code.
    const std::vector<std::uint8_t> small = harness::make_rom_image(quarn::smallest_image_size - 4, "SYNTHETIC", 9);
    std::vector<std::uint8_t> other_version = synthetic.image;
    other_version[0x2000] ^= 0xFF;
    const std::vector<std::uint8_t> other_game = harness::make_rom_image(0x2000, "ANOTHER GAME", 3);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t declared_hash;
        SelectRomResult expected;
    };
    const std::uint64_t hash = synthetic.game.rom_hash;
    const Case cases[] = {
        {"empty file", {}, hash, SelectRomResult::NotValidRom},
        {"wrong first byte", {0x12, 0x37, 0x80, 0x40}, hash, SelectRomResult::NotValidRom},
        {"0x80 then no magic", {0x80, 0x12, 0x37, 0x40}, hash, SelectRomResult::NotValidRom},
        {"swapped start then no magic", {0x37, 0x80, 0x12, 0x40}, hash, SelectRomResult::NotValidRom},
        {"a byte past whole words, padded", five, quarn::image_hash(padded), SelectRomResult::Ok},
        {"the hash's own, too small for the boot code", small, quarn::image_hash(small), SelectRomResult::NotValidRom},
        {"right header, other bytes", other_version, hash, SelectRomResult::WrongVersion},
        {"another game", other_game, hash, SelectRomResult::WrongGame},
        {"too short for a header", {0x80, 0x37, 0x12, 0x40}, hash, SelectRomResult::WrongGame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quarn::clear_registered_games();
        quarn::GameEntry game = synthetic.game;
        game.rom_hash = c.declared_hash;
        quarn::register_game(game);
        fs::remove(stored());
        EXPECT_EQ(select(c.bytes), c.expected);
        EXPECT_EQ(fs::exists(stored()), c.expected == SelectRomResult::Ok);
    }
    EXPECT_EQ(read_file(stored()).size(), 0u); // the last case stored nothing
    quarn::clear_registered_games();
    quarn::GameEntry game = synthetic.game;
    game.rom_hash = quarn::image_hash(padded);
    quarn::register_game(game);
    ASSERT_EQ(select(five), SelectRomResult::Ok);
    EXPECT_EQ(read_file(stored()), padded);
}

// A game registered without a hash takes the image its header names as the North American
// version 1.0 (country 'E' at 0x3E, version 0 at 0x3F), in any byte order, and records the image's
// hash beside it; with a hash the header alone is never enough.
TEST_F(Registry, WithoutAHashTheHeaderDecidesAndTheHashIsRecorded) {
    const auto image = [&](char country, std::uint8_t version, const std::string& name,
                           std::size_t size = quarn::smallest_image_size) {
        std::vector<std::uint8_t> bytes = harness::make_rom_image(size, name, 7);
        bytes[0x3E] = static_cast<std::uint8_t>(country);
        bytes[0x3F] = version;
        return bytes;
    };
    const std::string name = synthetic.game.internal_name;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        SelectRomResult expected;
    };
    const Case cases[] = {
        {"North America 1.0", image('E', 0, name), SelectRomResult::Ok},
        {"byte-swapped", harness::in_byte_order(image('E', 0, name), RomByteOrder::byte_swapped), SelectRomResult::Ok},
        {"Europe", image('P', 0, name), SelectRomResult::WrongVersion},
        {"Japan", image('J', 0, name), SelectRomResult::WrongVersion},
        {"version 1.1", image('E', 1, name), SelectRomResult::WrongVersion},
        {"another game", image('E', 0, "ANOTHER GAME"), SelectRomResult::WrongGame},
        {"header cut short", {0x80, 0x37, 0x12, 0x40, 0, 0, 0, 0}, SelectRomResult::WrongGame},
        {"too small for the boot code", image('E', 0, name, quarn::smallest_image_size - 4),
         SelectRomResult::NotValidRom},
    };
    quarn::GameEntry game = synthetic.game;
    game.rom_hash = 0;
    quarn::register_game(game);
    const fs::path recorded = quarn::recorded_hash_path(game.game_id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stored());
        fs::remove(recorded);
        EXPECT_EQ(select(c.bytes), c.expected);
        EXPECT_EQ(fs::exists(stored()), c.expected == SelectRomResult::Ok);
        EXPECT_EQ(fs::exists(recorded), c.expected == SelectRomResult::Ok);
    }
    ASSERT_EQ(select(image('E', 0, name)), SelectRomResult::Ok);
    char expected[32];
    std::snprintf(expected, sizeof expected, "0x%016llX\n",
                  static_cast<unsigned long long>(quarn::image_hash(image('E', 0, name))));
    EXPECT_EQ(harness::read_text(recorded).value_or(""), expected);
    EXPECT_TRUE(quarn::check_stored_image(game)) << "the stored image passes the same rule";
    EXPECT_TRUE(quarn::load_stored_image(game.game_id));

    // An image placed by hand gets its hash recorded when the check first accepts it; one replaced
    // by hand gets the new hash in place of the old.
    std::vector<std::uint8_t> by_hand = image('E', 0, name);
    by_hand[0x800] ^= 0x55;
    for (const char* what : {"none recorded", "another recorded"}) {
        SCOPED_TRACE(what);
        if (std::string(what) == "none recorded") fs::remove(recorded);
        write_file(stored(), by_hand);
        EXPECT_TRUE(quarn::check_stored_image(game));
        std::snprintf(expected, sizeof expected, "0x%016llX\n",
                      static_cast<unsigned long long>(quarn::image_hash(by_hand)));
        EXPECT_EQ(harness::read_text(recorded).value_or(""), expected);
        write_file(stored(), image('E', 0, name));
        EXPECT_TRUE(quarn::check_stored_image(game));
    }

    // A stored image the rule refuses is set aside as any invalid image is.
    write_file(stored(), image('P', 0, name));
    EXPECT_FALSE(quarn::check_stored_image(game));
    EXPECT_TRUE(fs::exists(aside_of(stored())));

    // With a hash, the header of the North American 1.0 is the wrong version unless the hash is.
    quarn::clear_registered_games();
    game.rom_hash = synthetic.game.rom_hash;
    quarn::register_game(game);
    fs::remove(recorded);
    EXPECT_EQ(select(image('E', 0, name)), SelectRomResult::WrongVersion);
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_FALSE(quarn::image_accepted({}, game));
}

TEST_F(Registry, AnEmptyHeaderNameMatchesEveryImage) {
    quarn::GameEntry game = synthetic.game;
    game.internal_name.clear();
    quarn::register_game(game);
    EXPECT_EQ(select(harness::make_rom_image(0x100, "WHATEVER")), SelectRomResult::WrongVersion);
}

TEST_F(Registry, MissingFileFolderAndUnknownGame) {
    quarn::register_game(synthetic.game);
    EXPECT_EQ(quarn::select_rom(folder / "absent.z64", synthetic.game.game_id), SelectRomResult::OpenFailed);
    // A folder opens as a file does, and then cannot be read.
    std::filesystem::create_directories(folder / "a folder.z64");
    std::string refusal;
    EXPECT_EQ(quarn::select_rom(folder / "a folder.z64", synthetic.game.game_id, &refusal),
              SelectRomResult::OpenFailed);
    EXPECT_NE(refusal.find("; the chosen file cannot be read: Is a directory."), std::string::npos) << refusal;
    EXPECT_EQ(quarn::select_rom(folder / "absent.z64", "no.such.game", &refusal), SelectRomResult::UnknownError);
    EXPECT_EQ(refusal, "");
}

// The peak of the process's resident memory since the last reset_peak_memory, in bytes (VmHWM).
std::size_t peak_memory() {
    const std::string status = harness::read_text("/proc/self/status").value_or("");
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 6)) * 1024;
}
// Lets the peak start again from the memory resident now.
bool reset_peak_memory() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// A file of `size` bytes that holds `start` and zeros after it, the zeros a hole: no disk is spent
// on them, and the file costs nothing until it is read.
void write_sparse_file(const fs::path& path, const std::vector<std::uint8_t>& start, std::uint64_t size) {
    write_file(path, start);
    fs::resize_file(path, size);
}

// A zip archive's first local header, for a member of that name.
std::vector<std::uint8_t> zip_start(const std::string& member) {
    std::vector<std::uint8_t> bytes = {'P', 'K', 3, 4, 20, 0};
    bytes.resize(26, 0);
    bytes.push_back(static_cast<std::uint8_t>(member.size()));
    bytes.insert(bytes.end(), {0, 0, 0});
    bytes.insert(bytes.end(), member.begin(), member.end());
    bytes.resize(bytes.size() + 64, 0x5A);
    return bytes;
}

// A chosen file is judged by its size and its first bytes before the rest is read: one larger than
// any cartridge image is refused by its size without being read (the memory stays where it was),
// one that no image of the game can be by its header or size is refused from its start, and each
// refusal says what the file is. Only the file that can be the game's image is stored.
TEST_F(Registry, AChosenFileIsJudgedByItsSizeAndStartBeforeItIsRead) {
    quarn::GameEntry game = synthetic.game;
    game.rom_hash = 0;
    quarn::register_game(game);
    std::vector<std::uint8_t> header = harness::make_rom_image(0x1000, "SYNTHETIC           ", 4);
    header[0x3E] = 'E';
    header[0x3F] = 0;
    const std::string wanted =
        "Wanted: Synthetic Game, the North American version 1.0 (title 'SYNTHETIC', country 'E', version 0); ";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> start;
        std::uint64_t size; // the file's, its start followed by a hole of zeros
        SelectRomResult expected;
        std::string line;
    };
    const Case cases[] = {
        {"an empty file", {}, 0, SelectRomResult::NotValidRom, wanted + "the chosen file is empty (0 bytes)."},
        {"5 GiB with the game's header", header, 5ull << 30, SelectRomResult::NotValidRom,
         wanted + "the chosen file is 5368709120 bytes (5.0 GiB), larger than any cartridge image (64 MiB at most)."},
        {"a byte more than the largest image", header, quarn::largest_image_size + 1, SelectRomResult::NotValidRom,
         wanted + "the chosen file is 67108865 bytes (64.0 MiB), larger than any cartridge image (64 MiB at most)."},
        {"the largest image", header, quarn::largest_image_size, SelectRomResult::Ok, ""},
        {"a megabyte with the game's header", header, 1ull << 20, SelectRomResult::NotValidRom,
         wanted + "the chosen file's header names title 'SYNTHETIC', country 'E', version 0, but it is 1048576 bytes "
                  "(1.0 MiB), too small to hold the game's boot code (1052672 bytes at least)."},
        {"the smallest image", header, quarn::smallest_image_size, SelectRomResult::Ok, ""},
        {"a zip holding the image", zip_start("Synthetic Game (USA).z64"), 0x100000, SelectRomResult::NotValidRom,
         wanted + "the chosen file is a zip archive, not a cartridge image: take the image out of it (it holds "
                  "Synthetic Game (USA).z64) and choose that file."},
        {"an empty zip",
         {'P', 'K', 5, 6, 0, 0, 0, 0},
         22,
         SelectRomResult::NotValidRom,
         wanted + "the chosen file is a zip archive, not a cartridge image: take the image out of it and choose "
                  "that file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stored());
        write_sparse_file(folder / "input.rom", c.start, c.size);
        std::string line = "left from before";
        ASSERT_TRUE(reset_peak_memory());
        const std::size_t before = peak_memory();
        EXPECT_EQ(quarn::select_rom(folder / "input.rom", game.game_id, &line), c.expected);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(fs::exists(stored()), c.expected == SelectRomResult::Ok);
        if (c.expected == SelectRomResult::Ok) {
            EXPECT_EQ(fs::file_size(stored()), c.size);
        } else {
            // What was read of a refused file is its start: a few pages, never the file.
            EXPECT_LT(peak_memory(), before + (8u << 20)) << "a refused file of " << c.size << " bytes was read";
        }
    }
}

// A stored file larger than any image is refused by its size, without being read, and moved aside.
TEST_F(Registry, AStoredFileLargerThanAnyImageIsSetAsideUnread) {
    write_sparse_file(stored(), synthetic.image, 5ull << 30);
    ASSERT_TRUE(reset_peak_memory());
    const std::size_t before = peak_memory();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(quarn::check_stored_image(synthetic.game));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(peak_memory(), before + (8u << 20)) << "the file was read";
    EXPECT_EQ(out, "The stored ROM " + stored().string() +
                       " is not valid (it is 5368709120 bytes (5.0 GiB), larger than any cartridge image (64 MiB at "
                       "most)); it was moved to " +
                       aside_of(stored()).string() + " and is not used.\n");
    EXPECT_EQ(fs::file_size(aside_of(stored())), 5ull << 30);
}

// An image chosen while another is stored takes its place, and the one it replaces is moved aside
// as an invalid one is, to the first free name, said on standard output: choosing another image
// never loses one. The same image chosen again changes nothing.
TEST_F(Registry, AnImageChosenOverAnotherKeepsTheOneItReplaces) {
    quarn::GameEntry game = synthetic.game;
    game.rom_hash = 0;
    quarn::register_game(game);
    std::vector<std::uint8_t> first = synthetic.image, second = synthetic.image;
    first[0x3E] = second[0x3E] = 'E';
    first[0x3F] = second[0x3F] = 0;
    second[0x5000] ^= 0x5A;
    write_file(stored(), first);
    write_file(aside_of(stored()), {9, 9, 9, 9}); // moved aside before
    const fs::path kept = aside_of(stored(), 1);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(select(second), SelectRomResult::Ok);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "The stored ROM " + stored().string() +
                                                            " is replaced by the chosen one; the one it held was "
                                                            "moved to " +
                                                            kept.string() + ".\n");
    EXPECT_EQ(read_file(stored()), second);
    EXPECT_EQ(read_file(kept), first);
    EXPECT_EQ(read_file(aside_of(stored())), (std::vector<std::uint8_t>{9, 9, 9, 9}));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(select(second), SelectRomResult::Ok);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the same image again";
    EXPECT_EQ(read_file(stored()), second);
    EXPECT_FALSE(fs::exists(aside_of(stored(), 2)));
}

TEST_F(Registry, AFailedStoreIsReportedAndKeepsTheOldFile) {
    quarn::register_game(synthetic.game);
    write_file(folder / "input.rom", synthetic.image);
    // The folder to store in does not exist.
    quarn::set_config_path(folder / "missing" / "folder");
    EXPECT_EQ(quarn::select_rom(folder / "input.rom", synthetic.game.game_id), SelectRomResult::UnknownError);

    // A stored file that cannot be replaced (a folder stands where the temporary file goes) stays.
    quarn::set_config_path(folder.path());
    write_file(stored(), {1, 2, 3, 4});
    fs::create_directory(quarn::temp_path_of(stored()));
    fs::create_directory(quarn::temp_path_of(stored()) / "x");
    EXPECT_EQ(quarn::select_rom(folder / "input.rom", synthetic.game.game_id), SelectRomResult::UnknownError);
    EXPECT_EQ(read_file(stored()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(Registry, MessagesOfTheResults) {
    EXPECT_EQ(quarn::select_rom_message(SelectRomResult::Ok), "");
    EXPECT_EQ(quarn::select_rom_message(SelectRomResult::NotValidRom), "This is not a valid ROM file.");
    EXPECT_EQ(quarn::select_rom_message(SelectRomResult::WrongVersion),
              "This ROM is the correct game, but the wrong version.\nThis project requires the game's North American "
              "version 1.0.");
    EXPECT_EQ(quarn::select_rom_message(SelectRomResult::UnknownError), "An unknown error has occurred.");
}

// A refused choice is told with what the game wants and what the file's header names, in whichever
// byte order it came; without a header, or with one cut short, it says so.
TEST_F(Registry, ARefusedChoiceSaysWhatIsWantedAndWhatTheHeaderNames) {
    // A header whose title field (20 bytes) holds `title`, padded as cartridges pad it.
    const auto image = [](std::string title, char country, std::uint8_t version) {
        title.resize(20, ' ');
        std::vector<std::uint8_t> bytes = harness::make_rom_image(0x1000, title, 3);
        bytes[0x3E] = static_cast<std::uint8_t>(country);
        bytes[0x3F] = version;
        return bytes;
    };
    std::vector<std::uint8_t> shift_jis = image("TITLE", 'J', 0);
    shift_jis[0x25] = 0x83; // a title in Shift JIS, and a NUL where it ends
    shift_jis[0x26] = 0x4A;
    shift_jis[0x27] = 0;
    const std::string wanted =
        "Wanted: Synthetic Game, the North American version 1.0 (title 'SYNTHETIC', country 'E', version 0); ";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string line;
    };
    const Case cases[] = {
        {"another game", image("ANOTHER GAME", 'E', 0),
         wanted + "the chosen file's header names title 'ANOTHER GAME', country 'E', version 0."},
        {"the game from Japan, little-endian",
         harness::in_byte_order(image("SYNTHETIC", 'J', 0), RomByteOrder::little_endian),
         wanted + "the chosen file's header names title 'SYNTHETIC', country 'J', version 0."},
        {"version 1.1, byte-swapped", harness::in_byte_order(image("SYNTHETIC", 'E', 1), RomByteOrder::byte_swapped),
         wanted + "the chosen file's header names title 'SYNTHETIC', country 'E', version 1."},
        {"bytes of no text", shift_jis,
         wanted + "the chosen file's header names title 'TITLE\\x83J', country 'J', version 0."},
        {"a country byte of no letter", image("X", '\0', 2),
         wanted + "the chosen file's header names title 'X', country 0x00, version 2."},
        {"no header",
         {'G', 'I', 'F', '8', 0, 0, 0, 0},
         wanted + "the chosen file has no cartridge header (it starts as no image does)."},
        {"header cut short",
         {0x80, 0x37, 0x12, 0x40, 0, 0, 0, 0},
         wanted + "the chosen file's header is cut short (8 bytes)."},
    };
    quarn::GameEntry game = synthetic.game;
    game.rom_hash = 0;
    quarn::register_game(game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / "input.rom", c.bytes);
        std::string refusal;
        EXPECT_NE(quarn::select_rom(folder / "input.rom", game.game_id, &refusal), SelectRomResult::Ok);
        EXPECT_EQ(refusal, c.line);
    }

    // A game known by its hash names it on both sides: a modified image of the right header differs
    // only there.
    quarn::clear_registered_games();
    quarn::register_game(synthetic.game);
    std::vector<std::uint8_t> modified = synthetic.image;
    modified[0x5000] ^= 1;
    write_file(folder / "input.rom", modified);
    char hashes[160];
    std::snprintf(hashes, sizeof hashes, "XXH3-64 0x%016llX); the chosen file's header names title '",
                  static_cast<unsigned long long>(synthetic.game.rom_hash));
    std::string line;
    EXPECT_EQ(quarn::select_rom(folder / "input.rom", synthetic.game.game_id, &line), SelectRomResult::WrongVersion);
    EXPECT_NE(line.find(hashes), std::string::npos) << line;
    std::snprintf(hashes, sizeof hashes, ", XXH3-64 0x%016llX.",
                  static_cast<unsigned long long>(quarn::image_hash(modified)));
    EXPECT_TRUE(line.ends_with(hashes)) << line;
}

// The line tells of the bytes judged, read once: a chosen file that can be read only once (a pipe,
// whose writer has gone after its one image) is refused with what that one read held.
TEST_F(Registry, ARefusedChoicesLineTellsOfTheOneReadJudged) {
    quarn::register_game(synthetic.game);
    const fs::path pipe = folder / "chosen.z64";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream out(pipe, std::ios::binary);
        std::string title = "ANOTHER GAME";
        title.resize(20, ' ');
        const std::vector<std::uint8_t> other = harness::make_rom_image(0x1000, title, 3);
        out.write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
    });
    std::string line;
    std::future<SelectRomResult> chosen =
        std::async(std::launch::async, [&] { return quarn::select_rom(pipe, synthetic.game.game_id, &line); });
    const bool done = chosen.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    writer.join();
    if (!done) {
        // A second read waits for a writer that never comes: one that writes nothing ends it.
        std::ofstream{pipe};
    }
    ASSERT_TRUE(done) << "the file was read again";
    EXPECT_EQ(chosen.get(), SelectRomResult::WrongGame);
    EXPECT_NE(line.find("the chosen file's header names title 'ANOTHER GAME', country"), std::string::npos) << line;
}

TEST_F(Registry, StoredImagesAreCheckedAtStartAndInvalidOnesSetAside) {
    quarn::GameEntry second = synthetic.game;
    second.game_id = "second.n64.test";
    second.mod_game_id = "second";
    second.display_name = "Second Game";
    quarn::register_game(synthetic.game);
    quarn::register_game(second);
    write_file(stored(), synthetic.image);
    std::vector<std::uint8_t> corrupt = synthetic.image;
    corrupt[0x5000] ^= 1;
    write_file(quarn::stored_image_path(second.game_id), corrupt);

    ::testing::internal::CaptureStdout();
    quarn::check_all_stored_images();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(quarn::is_rom_valid(synthetic.game.game_id));
    EXPECT_FALSE(quarn::is_rom_valid(second.game_id));
    EXPECT_EQ(read_file(stored()), synthetic.image);
    EXPECT_FALSE(fs::exists(quarn::stored_image_path(second.game_id)));
    EXPECT_EQ(read_file(aside_of(quarn::stored_image_path(second.game_id))), corrupt);

    ::testing::internal::CaptureStderr();
    quarn::print_available_games();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\"second\" (Second Game) (No ROM)\n\"synthetic\" (Synthetic Game)\n");

    // A later selection stores the image but does not make it valid for this run.
    write_file(folder / "input.rom", synthetic.image);
    EXPECT_EQ(quarn::select_rom(folder / "input.rom", second.game_id), SelectRomResult::Ok);
    EXPECT_FALSE(quarn::is_rom_valid(second.game_id));
}

// Whatever stands at the stored path and is not the game's image is moved aside whole, never
// deleted and never followed, with one line on standard output naming it and the reason.
TEST_F(Registry, AnInvalidStoredImageIsMovedAsideWithItsReason) {
    std::vector<std::uint8_t> corrupt = synthetic.image;
    corrupt[0x5000] ^= 1;
    const auto swapped = harness::in_byte_order(synthetic.image, RomByteOrder::byte_swapped);
    const auto little = harness::in_byte_order(synthetic.image, RomByteOrder::little_endian);
    const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5};
    // The hash and size part of the reason.
    const auto measured = [&](const std::vector<std::uint8_t>& bytes) {
        char text[80];
        std::snprintf(text, sizeof text, "XXH3-64 0x%016llX where 0x%016llX is expected; ",
                      static_cast<unsigned long long>(quarn::image_hash(bytes)),
                      static_cast<unsigned long long>(synthetic.game.rom_hash));
        return text + std::to_string(bytes.size()) + " bytes; ";
    };
    const fs::path target = folder / "elsewhere.z64";
    struct Case {
        const char* name;
        std::function<void()> place; // puts something at the stored path
        std::string reason;
    };
    const Case cases[] = {
        {"a corrupt image", [&] { write_file(stored(), corrupt); }, measured(corrupt) + "big-endian order"},
        {"the image byte-swapped", [&] { write_file(stored(), swapped); },
         measured(swapped) + "byte-swapped order (16-bit pairs), not big-endian"},
        {"the image in little-endian words", [&] { write_file(stored(), little); },
         measured(little) + "little-endian order, not big-endian"},
        {"no cartridge at all", [&] { write_file(stored(), junk); },
         measured(junk) + "not a cartridge image in any byte order"},
        {"an empty file", [&] { write_file(stored(), {}); }, "it is empty"},
        {"a link to the right image", [&] { fs::create_symlink(target, stored()); },
         "it is a symbolic link, which is never followed"},
        {"a folder", [&] { fs::create_directory(stored()); }, "it is not a regular file"},
    };
    write_file(target, synthetic.image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(aside_of(stored()));
        c.place();
        const fs::file_status placed = fs::symlink_status(stored());
        const std::vector<std::uint8_t> bytes = fs::is_regular_file(placed) ? read_file(stored()) : corrupt;

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(quarn::check_stored_image(synthetic.game));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(out, "The stored ROM " + stored().string() + " is not valid (" + c.reason + "); it was moved to " +
                           aside_of(stored()).string() + " and is not used.\n");

        EXPECT_FALSE(fs::exists(fs::symlink_status(stored()))) << "the next check finds no image";
        const fs::file_status aside = fs::symlink_status(aside_of(stored()));
        EXPECT_EQ(aside.type(), placed.type()) << "the same thing moved";
        if (fs::is_regular_file(aside)) {
            EXPECT_EQ(read_file(aside_of(stored())), bytes);
        } else if (fs::is_symlink(aside)) {
            EXPECT_EQ(fs::read_symlink(aside_of(stored())), target);
        }
        EXPECT_EQ(read_file(target), synthetic.image) << "a link's target is never touched";
    }
}

fs::path aside_of(const fs::path& path, int number) {
    fs::path aside = aside_of(path);
    if (number > 0) aside += "." + std::to_string(number);
    return aside;
}

// Whatever an earlier start-up set aside stays as it is: a new invalid image takes the first free
// name after ".invalid", whatever holds the taken ones (a file, a folder, a link to nothing).
TEST_F(Registry, SettingAsideNeverReplacesWhatWasSetAsideBefore) {
    struct Case {
        const char* name;
        std::vector<int> taken; // the numbers of the names taken before, 0 for ".invalid"
        int expected;           // the number of the name the new one takes
        enum class Holder { file, folder, dangling_link } holder = Holder::file;
    };
    const Case cases[] = {
        {"no name taken", {}, 0},
        {"the first name taken", {0}, 1},
        {"the first two taken", {0, 1}, 2},
        {"a gap after the first", {0, 2}, 1},
        {"only a later one taken", {1}, 0},
        {"a folder at the first name", {0}, 1, Case::Holder::folder},
        {"a link to nothing at the first name", {0}, 1, Case::Holder::dangling_link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int number = 0; number < 4; ++number) fs::remove_all(aside_of(stored(), number));
        quarn::clear_registered_games();
        for (const int number : c.taken) {
            const fs::path name = aside_of(stored(), number);
            switch (c.holder) {
            case Case::Holder::file: write_file(name, {9, 9, 9, static_cast<std::uint8_t>(number)}); break;
            case Case::Holder::folder: fs::create_directories(name / "kept"); break;
            case Case::Holder::dangling_link: fs::create_symlink(folder / "nothing-here.z64", name); break;
            }
        }
        write_file(stored(), {1, 2, 3, 4});

        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(quarn::check_stored_image(synthetic.game));
        const std::string out = ::testing::internal::GetCapturedStdout();
        const fs::path taken = aside_of(stored(), c.expected);
        EXPECT_NE(out.find("; it was moved to " + taken.string() + " and is not used.\n"), std::string::npos) << out;
        EXPECT_EQ(read_file(taken), (std::vector<std::uint8_t>{1, 2, 3, 4}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(stored())));
        EXPECT_EQ(quarn::set_aside_image(synthetic.game.game_id), taken);
        for (const int number : c.taken) {
            const fs::path name = aside_of(stored(), number);
            switch (c.holder) {
            case Case::Holder::file:
                EXPECT_EQ(read_file(name), (std::vector<std::uint8_t>{9, 9, 9, static_cast<std::uint8_t>(number)}));
                break;
            case Case::Holder::folder: EXPECT_TRUE(fs::is_directory(name / "kept")); break;
            case Case::Holder::dangling_link: EXPECT_EQ(fs::read_symlink(name), folder / "nothing-here.z64"); break;
            }
        }
    }
}

// Start-up after start-up, each with another invalid image: every one of them is kept.
TEST_F(Registry, EachImageSetAsideKeepsANameOfItsOwn) {
    EXPECT_FALSE(quarn::set_aside_image(synthetic.game.game_id)) << "nothing moved yet";
    for (std::uint8_t run = 0; run < 4; ++run) {
        write_file(stored(), {run, run, run, run, run});
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(quarn::check_stored_image(synthetic.game));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(quarn::set_aside_image(synthetic.game.game_id), aside_of(stored(), run));
    }
    for (std::uint8_t run = 0; run < 4; ++run)
        EXPECT_EQ(read_file(aside_of(stored(), run)), std::vector<std::uint8_t>(5, run)) << int(run);
    // A wrong image chosen leaves what was said; an image stored for the game ends it.
    quarn::register_game(synthetic.game);
    EXPECT_EQ(select({1, 2, 3, 4}), SelectRomResult::NotValidRom);
    EXPECT_EQ(quarn::set_aside_image(synthetic.game.game_id), aside_of(stored(), 3));
    EXPECT_EQ(select(synthetic.image), SelectRomResult::Ok);
    EXPECT_FALSE(quarn::set_aside_image(synthetic.game.game_id));
    write_file(stored(), {7});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(quarn::check_stored_image(synthetic.game));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(quarn::set_aside_image(synthetic.game.game_id), aside_of(stored(), 4));
    quarn::clear_registered_games();
    EXPECT_FALSE(quarn::set_aside_image(synthetic.game.game_id)) << "forgotten with the games";
}

TEST_F(Registry, WithoutAStoredImageNothingIsSaid) {
    for (const fs::path& config : {folder.path(), folder / "not" / "made" / "yet"}) {
        SCOPED_TRACE(config.string());
        quarn::set_config_path(config);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(quarn::check_stored_image(synthetic.game));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(fs::exists(aside_of(stored())));
    }
}

// An image that cannot be moved aside stays where it is, is said on standard error and is refused
// at every check: every name taken, or a name too long for the file system once ".invalid" is added.
TEST_F(Registry, AnImageThatCannotBeMovedStaysAndIsStillRefused) {
    quarn::GameEntry long_named = synthetic.game;
    long_named.game_id = std::string(245, 'g'); // with ".z64" the longest name; ".invalid" makes it too long
    struct Case {
        const char* name;
        quarn::GameEntry game;
        std::function<void(const fs::path&)> prepare; // given the stored path
        std::string said;                             // on standard error after the reason
    };
    const Case cases[] = {
        {"every name taken", synthetic.game,
         [](const fs::path& path) {
             for (int number = 0; number < 1000; ++number) write_file(aside_of(path, number), {9});
         },
         "could not be moved aside: " + aside_of(stored()).string() + " and the 999 names after it are taken.\n"},
        {"a name too long", long_named, [](const fs::path&) {},
         "could not be moved to " + aside_of(quarn::stored_image_path(long_named.game_id)).string() +
             ": File name too long\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = quarn::stored_image_path(c.game.game_id);
        c.prepare(path);
        write_file(path, {1, 2, 3, 4});
        for (int round = 0; round < 2; ++round) {
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(quarn::check_stored_image(c.game));
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(err.rfind("The stored ROM " + path.string() + " is not valid (XXH3-64 ", 0), 0u) << err;
            EXPECT_NE(err.find("), and it " + c.said), std::string::npos) << err;
            EXPECT_EQ(read_file(path), (std::vector<std::uint8_t>{1, 2, 3, 4}));
            EXPECT_FALSE(quarn::set_aside_image(c.game.game_id));
        }
        if (c.game.game_id == synthetic.game.game_id) {
            EXPECT_EQ(read_file(aside_of(path, 0)), std::vector<std::uint8_t>{9}) << "no name taken was replaced";
            EXPECT_EQ(read_file(aside_of(path, 999)), std::vector<std::uint8_t>{9});
        }
    }
}

TEST_F(Registry, AnEmptyStoredFileIsNeverValid) {
    quarn::GameEntry game = synthetic.game;
    game.rom_hash = quarn::image_hash({});
    write_file(stored(), {});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(quarn::check_stored_image(game));
    ::testing::internal::GetCapturedStdout();
}

TEST_F(Registry, LoadingTheStoredImage) {
    quarn::register_game(synthetic.game);
    EXPECT_FALSE(quarn::load_stored_image(synthetic.game.game_id)); // none stored
    EXPECT_FALSE(quarn::load_stored_image("no.such.game"));
    write_file(stored(), synthetic.image);
    ASSERT_TRUE(quarn::load_stored_image(synthetic.game.game_id));
    EXPECT_TRUE(
        std::equal(quarn::get_rom().begin(), quarn::get_rom().end(), synthetic.image.begin(), synthetic.image.end()));

    std::vector<std::uint8_t> corrupt = synthetic.image;
    corrupt.pop_back();
    write_file(stored(), corrupt);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(quarn::load_stored_image(synthetic.game.game_id));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("is not valid"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_EQ(read_file(aside_of(stored())), corrupt);

    // A link to the right image is not followed.
    write_file(folder / "elsewhere.z64", synthetic.image);
    fs::create_symlink(folder / "elsewhere.z64", stored());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(quarn::load_stored_image(synthetic.game.game_id));
    ::testing::internal::GetCapturedStdout();
}

TEST_F(Registry, RegistrationKeepsTheFirstEntryAndTellsTheModSystem) {
    auto previous = quarn::mods::replace_mod_context(std::make_unique<quarn::mods::ModContext>());
    quarn::register_game(synthetic.game);
    quarn::GameEntry again = synthetic.game;
    again.display_name = "Impostor";
    again.mod_game_id = "";
    quarn::register_game(again);
    EXPECT_EQ(quarn::find_game(synthetic.game.game_id)->display_name, "Synthetic Game");
    EXPECT_EQ(quarn::mods::mod_context().registered_games(), std::vector<std::string>{"synthetic"});
    quarn::mods::replace_mod_context(std::move(previous));
}

TEST_F(Registry, AnEmptyDisplayNameEndsTheProgram) {
    quarn::GameEntry game = synthetic.game;
    game.display_name.clear();
    ::testing::internal::CaptureStderr();
    const harness::FatalError fatal = harness::expect_fatal([&] { quarn::register_game(game); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Game display name was not set.\n", 0), 0u) << err;
    EXPECT_EQ(fatal.status, 1);
    EXPECT_NE(fatal.message.find("Function register_game, at file libquarn\\src\\quarn:85"), std::string::npos)
        << fatal.message;
    EXPECT_FALSE(quarn::find_game(game.game_id));
}

class CartridgeCopy : public harness::RdramTest {};

TEST_F(CartridgeCopy, CopiesBytesInRdramOrderAndRefusesRangesPastTheImage) {
    std::vector<std::uint8_t> image = harness::make_rom_image(0x40, "COPY");
    harness::put_word(image, 0x10, 0x11223344u);
    quarn::set_loaded_rom(image);
    EXPECT_TRUE(quarn::copy_cartridge_to_rdram(rdram, 0x80001001u, 0x10000010u, 4));
    EXPECT_EQ(quarn::load_u8(rdram, 0x80001001u), 0x11);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80001004u), 0x44);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80001005u), 0x00);

    const harness::RdramSnapshot before(rdram);
    EXPECT_FALSE(quarn::copy_cartridge_to_rdram(rdram, 0x80002000u, 0x1000003Du, 4));
    EXPECT_FALSE(quarn::copy_cartridge_to_rdram(rdram, 0x80002000u, 0x0FFFFFFCu, 4));
    EXPECT_TRUE(before.diff().empty());
    EXPECT_TRUE(quarn::copy_cartridge_to_rdram(rdram, 0x80002000u, 0x1000003Cu, 4)); // the last word
    quarn::set_loaded_rom({});
}

} // namespace
