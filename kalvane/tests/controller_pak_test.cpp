/*
 * Checks the controller pak from the bytes of its image up to the osPfs entry points. The PakImage
 * tests work on a pak::Image alone; the ControllerPak tests place arguments in game memory, call
 * the entry points and compare the returned code, the output words and the file on disk.
 * controller_paks() keeps a loaded pak between calls, so a test that wants to see what reached the
 * disk resets it first and lets the next call load the file again. The fixture's hooks supply the
 * folder and say whether the game uses a pak.
 */
#include "kalvane/controller_pak.h"
#include "kalvane/error_handling.h"
#include "harness/rdram_fixture.h"
#include "harness/temp_folder.h"
#include "quarn/rdram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kalvane;
namespace fs = std::filesystem;

// Game addresses of the arguments, spaced so that the blocks don't overlap: the tests fill 0x68
// bytes from pfs, and the first name starts at 0x200.
constexpr std::uint32_t pfs = 0x80100000u;
constexpr std::uint32_t game_name = 0x80100200u;
constexpr std::uint32_t ext_name = 0x80100220u;
constexpr std::uint32_t out = 0x80100240u; // output words
constexpr std::uint32_t state = 0x80100260u;
constexpr std::uint32_t buffer = 0x80110000u;
// add_file writes the same company code byte by byte, as 0x34 and 0x41.
constexpr std::uint32_t company = 0x3441;
constexpr std::uint32_t game_code = 0x4E545645;

// The hook reads this at the time of the call, so a test can switch it midway.
bool g_uses_pak = true;
std::vector<std::string> g_reported;

// A missing file and an empty one both give an empty vector; tests that care about the difference
// use fs::exists.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    const auto text = harness::read_text(path);
    return text ? std::vector<std::uint8_t>(text->begin(), text->end()) : std::vector<std::uint8_t>{};
}

// A formatted image of `banks` banks, built through the image's own operations.
pak::Image multi_bank_image(int banks) {
    std::vector<std::uint8_t> bytes = pak::Image::formatted(0).bytes();
    bytes.resize(pak::bank_size * banks, 0);
    // Byte 58 holds the bank count and has to agree with the size of the image. A file where the
    // two differ is treated as unusable, as the "foreign" case further down shows.
    bytes[0x20 + 26] = static_cast<std::uint8_t>(banks);
    pak::Image image = pak::Image::from_bytes(std::move(bytes));
    for (int bank = 0; bank < banks; ++bank) {
        for (int page = 1; page < 128; ++page) {
            // The bank is the high byte and the page within it the low byte: page 5 of bank 3 is
            // 0x0305.
            const std::uint16_t number = static_cast<std::uint16_t>((bank << 8) | page);
            // Pages below the bank's first data page hold the pak's own tables, so they get 0 and
            // not the free marker; allocate_pages must not hand them out.
            image.set_inode(number, page >= image.first_data_page(bank) ? pak::page_free : 0);
        }
    }
    image.refresh_tables();
    return image;
}

// Puts a file of `pages` pages into directory entry `index`, each page filled with its index.
void add_file(pak::Image& image, int index, std::size_t pages, std::uint32_t code) {
    const std::vector<std::uint16_t> chain = image.allocate_pages(pages);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(chain.size(), pages);
    // Filled with k + 1, counting from 1, so page contents tell where in the file they belong: the
    // bytes from offset 512 are 3.
    for (std::size_t k = 0; k < chain.size(); ++k) std::memset(image.page(chain[k]), static_cast<int>(k + 1), 256);
    std::uint8_t* e = image.bytes().data() + image.entry_offset(index);
    // The entry is big-endian: game code in bytes 0 to 3, company in 4 and 5, first page in 6 and
    // 7. A file starting at page 0x0105 gets 0x01, 0x05.
    e[0] = static_cast<std::uint8_t>(code >> 24), e[1] = static_cast<std::uint8_t>(code >> 16);
    e[2] = static_cast<std::uint8_t>(code >> 8), e[3] = static_cast<std::uint8_t>(code);
    e[4] = 0x34, e[5] = 0x41;
    e[6] = static_cast<std::uint8_t>(chain[0] >> 8), e[7] = static_cast<std::uint8_t>(chain[0]);
}

class ControllerPak : public harness::RdramTest {
protected:
    ControllerPak() {
        g_uses_pak = true;
        g_reported.clear();
        // Drops a pak loaded by an earlier test, whose temporary folder is not this one's.
        controller_paks().reset();
        controller_paks().set_hooks({[] { return g_uses_pak; }, [this] { return folder.path() / "saves"; }});
        set_error_callback([](const std::string& text) { g_reported.push_back(text); });
        // Most entry points take the port from this word of the structure; osPfsInitPak gets it in
        // a2 and writes it here.
        quarn::store_u32(rdram, pfs + os_pfs::channel, 0);
        quarn::write_string(rdram, game_name, "TOVRIN TWO SAVE");
        quarn::write_string(rdram, ext_name, "A");
    }
    ~ControllerPak() override {
        set_error_callback(nullptr);
        // The folder hook captures `this`, so it has to go while the fixture still exists. Members
        // such as `folder` are destroyed after this body has run.
        controller_paks().set_hooks({});
        controller_paks().reset();
    }

    fs::path pak_file() const { return folder.path() / "saves" / "controllerpak_1.mpk"; }
    void write_pak_file(const std::vector<std::uint8_t>& bytes) const {
        // The fixture doesn't create "saves" itself, because some tests check that it was not
        // created.
        fs::create_directories(pak_file().parent_path());
        harness::write_text(pak_file(), std::string(bytes.begin(), bytes.end()));
    }

    // The first four arguments travel in a0 to a3 and the rest on the stack. On success the new
    // file's directory index is in the word at `out`; the return value is the error code, 0 for
    // none.
    std::uint32_t allocate(std::uint32_t size, std::uint32_t code = game_code) {
        return call(osPfsAllocateFile_quarn,
                    {.a0 = pfs, .a1 = company, .a2 = code, .a3 = game_name, .stack = {ext_name, size, out}})
            .v0_u32();
    }
    // Flag 0 reads from the file into `buffer`, 1 writes from `buffer` to the file.
    std::uint32_t read_write(std::uint32_t file, std::uint32_t flag, std::uint32_t offset, std::uint32_t size) {
        return call(osPfsReadWriteFile_quarn,
                    {.a0 = pfs, .a1 = file, .a2 = flag, .a3 = offset, .stack = {size, buffer}})
            .v0_u32();
    }
    // Writes its answer to `out`, over the index that allocate left there, so a test has to read
    // that index first. num_files does the same.
    std::uint32_t free_bytes() {
        EXPECT_EQ(call(osPfsFreeBlocks_quarn, {.a0 = pfs, .a1 = out}).v0, 0u);
        return quarn::load_u32(rdram, out);
    }
    // Returns the number of directory entries and how many are in use. With an expected error the
    // words are still read, so a test can check what a failed call left in them.
    std::pair<std::uint32_t, std::uint32_t> num_files(std::uint32_t expected_code = 0) {
        EXPECT_EQ(call(osPfsNumFiles_quarn, {.a0 = pfs, .a1 = out, .a2 = out + 4}).v0, expected_code);
        return {quarn::load_u32(rdram, out), quarn::load_u32(rdram, out + 4)};
    }

    harness::TempFolder folder;
};

TEST(PakImage, FormattedImageHasTheConsolesLayout) {
    const pak::Image image = pak::Image::formatted(2);
    const std::vector<std::uint8_t>& b = image.bytes();
    ASSERT_EQ(b.size(), 32768u);
    EXPECT_EQ(b[0], 0x81);
    EXPECT_EQ(b[31], 31);
    for (std::size_t copy : {0x60, 0x80, 0xC0}) {
        // The id block at 0x20 is stored four times, so the three copies must match it byte for
        // byte.
        EXPECT_EQ(0, std::memcmp(&b[0x20], &b[copy], 32)) << copy;
    }
    // The argument of formatted() is added to the identifier base; this is the lowest byte of the
    // sum.
    EXPECT_EQ(b[0x20 + 7], (pak::identifier_base + 2) & 0xFF);
    EXPECT_EQ(b[58], 1); // banks
    const auto [sum, inverted] = pak::id_checksums(&b[0x20]);
    EXPECT_EQ(b[0x20 + 28] << 8 | b[0x20 + 29], sum);
    // Both sums run over 14 words of 16 bits. Inverting a word w gives -w - 1, so the inverted sum
    // is -(sum + 14): a sum of 0x1000 goes with 0xEFF2.
    EXPECT_EQ(static_cast<std::uint16_t>(inverted), static_cast<std::uint16_t>(-(sum + 14)));
    // Pages 5 to 127 free: 123 entries of 0x0003, and the table's checksum over them.
    EXPECT_EQ(image.free_page_count(), 123u);
    // 123 x 3 = 369 = 0x171, of which the table's second byte keeps 0x71.
    EXPECT_EQ(b[256 + 1], (123 * 3) & 0xFF);
    EXPECT_EQ(0, std::memcmp(&b[256], &b[512], 256)); // backup table
}

TEST(PakImage, PageChainsStopAtPagesThatAreNotData) {
    pak::Image image = pak::Image::formatted(0);
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> links; // page -> next
        std::uint16_t first;
        std::size_t length;
    };
    // A link that doesn't lead to a data page ends the chain, and the page holding the link still
    // counts. The loop 5, 6, 5, ... has no such end and is cut off at 128 pages. Starting at
    // 0x00FF, beyond page 127, gives an empty chain.
    const Case cases[] = {
        {"two pages", {{5, 9}, {9, pak::page_last}}, 5, 2},
        {"into the free marker", {{5, pak::page_free}}, 5, 1},
        {"into the tables", {{5, 2}}, 5, 1},
        {"past the bank's last page", {{5, 0x0080}}, 5, 1},
        {"into a bank that does not exist", {{5, 0x0105}}, 5, 1},
        {"a loop", {{5, 6}, {6, 5}}, 5, 128},
        {"starting outside", {}, 0x00FF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case, so the links of one don't stay for the next.
        pak::Image copy = image;
        for (auto [page, next] : c.links) copy.set_inode(page, next);
        EXPECT_EQ(copy.page_chain(c.first).size(), c.length);
    }
}

TEST_F(ControllerPak, MissingFileGivesAnEmptyOneBankPakWithoutTouchingTheDisk) {
    EXPECT_EQ(num_files(), (std::pair<std::uint32_t, std::uint32_t>{16, 0}));
    // 123 free pages of 256 bytes.
    EXPECT_EQ(free_bytes(), 31488u);
    EXPECT_EQ(call(osPfsChecker_quarn, {.a0 = pfs}).v0, 0u);

    // Filled with 0xEE so that a field osPfsInitPak doesn't write can't pass by already being 0.
    quarn::fill_rdram(rdram, pfs, 0xEE, 0x68);
    EXPECT_EQ(call(osPfsInitPak_quarn, {.a0 = 0x80200000u, .a1 = pfs, .a2 = 0}).v0, 0u);
    const pak::Image fresh = pak::Image::formatted(0);
    struct Field {
        std::uint32_t offset, value;
    };
    // 8 and 16 are the places of the table and its backup counted in 32-byte blocks, 256 / 32 and
    // 512 / 32. The 5 at 0x60 is the first data page.
    for (const Field f : {Field{0x00, 1},
                          {0x04, 0x80200000u},
                          {0x08, 0},
                          {0x4C, 0},
                          {0x50, 16},
                          {0x54, 8},
                          {0x58, 16},
                          {0x5C, 24},
                          {0x60, 5}}) {
        EXPECT_EQ(quarn::load_u32(rdram, pfs + f.offset), f.value) << std::hex << f.offset;
    }
    EXPECT_EQ(quarn::load_u8(rdram, pfs + 0x64), 1);
    EXPECT_EQ(quarn::load_u8(rdram, pfs + 0x65), 0);
    for (std::uint32_t i = 0; i < 32; ++i) {
        // The structure holds the id block from image offset 0x20 first and then the label from
        // offset 0, the reverse of their order in the image.
        EXPECT_EQ(quarn::load_u8(rdram, pfs + 0x0C + i), fresh.bytes()[0x20 + i]) << i;
        EXPECT_EQ(quarn::load_u8(rdram, pfs + 0x2C + i), fresh.bytes()[i]) << i;
    }
    // Looking at a pak, even initialising it, must not create its file; the first change does.
    EXPECT_FALSE(fs::exists(pak_file()));
}

TEST_F(ControllerPak, AllocationTakesWholePagesAndRefusesDuplicates) {
    EXPECT_EQ(allocate(1), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, out), 0u);
    EXPECT_EQ(free_bytes(), 31488u - 256);
    // 257 bytes need two pages, so together with the first file three pages are gone.
    EXPECT_EQ(allocate(257, game_code + 1), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, out), 1u);
    EXPECT_EQ(free_bytes(), 31488u - 3 * 256);
    // The same company, code and names as the first file, so it is refused and the count stays at
    // 2.
    EXPECT_EQ(allocate(1), static_cast<std::uint32_t>(pfs_error::exists));
    EXPECT_EQ(num_files().second, 2u);

    EXPECT_EQ(call(osPfsFileState_quarn, {.a0 = pfs, .a1 = 1, .a2 = state}).v0, 0u);
    // The size is reported in whole pages: 512 for the 257 bytes asked for.
    EXPECT_EQ(quarn::load_u32(rdram, state + 0), 512u);
    EXPECT_EQ(quarn::load_u32(rdram, state + 4), game_code + 1);
    EXPECT_EQ(quarn::load_u16(rdram, state + 8), company);
    EXPECT_EQ(quarn::read_string(rdram, state + 14, 16), "TOVRIN TWO SAVE");
    EXPECT_EQ(quarn::read_string(rdram, state + 10, 4), "A");

    // Every change is on disk at once: a fresh load sees the same pak.
    EXPECT_EQ(file_bytes(pak_file()).size(), 32768u);
    controller_paks().reset();
    EXPECT_EQ(free_bytes(), 31488u - 3 * 256);
    EXPECT_EQ(call(osPfsFindFile_quarn,
                   {.a0 = pfs, .a1 = company, .a2 = game_code + 1, .a3 = game_name, .stack = {ext_name, out}})
                  .v0,
              0u);
    EXPECT_EQ(quarn::load_u32(rdram, out), 1u);
}

TEST_F(ControllerPak, BadAllocationsChangeNothing) {
    struct Case {
        const char* what;
        std::uint32_t company, code, size, expected;
    };
    // Bad arguments give 5. A size of 124 pages is a valid request that exceeds the 123 free ones,
    // and gives 7.
    const Case cases[] = {
        {"size 0", company, game_code, 0, 5},    {"negative size", company, game_code, 0xFFFFFFFFu, 5},
        {"company 0", 0x10000, game_code, 1, 5}, // only the low 16 bits count
        {"game code 0", company, 0, 1, 5},       {"more pages than are free", company, game_code, 124 * 256, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(osPfsAllocateFile_quarn,
                       {.a0 = pfs, .a1 = c.company, .a2 = c.code, .a3 = game_name, .stack = {ext_name, c.size, out}})
                      .v0,
                  c.expected);
        EXPECT_EQ(free_bytes(), 31488u);
        EXPECT_EQ(num_files().second, 0u);
    }
    EXPECT_FALSE(fs::exists(pak_file()));
}

TEST_F(ControllerPak, TheDirectoryHoldsSixteenFiles) {
    // Codes differ so that no allocation is refused as a duplicate. With one page per file 107
    // pages remain free, so the seventeenth fails for want of an entry and not of space.
    for (std::uint32_t i = 0; i < 16; ++i) ASSERT_EQ(allocate(1, game_code + i), 0u) << i;
    EXPECT_EQ(allocate(1, game_code + 16), static_cast<std::uint32_t>(pfs_error::directory_full));
    EXPECT_EQ(num_files().second, 16u);
}

TEST_F(ControllerPak, ReadsAndWritesGoThroughTheFilesPages) {
    ASSERT_EQ(allocate(512), 0u);
    for (std::uint32_t i = 0; i < 256; ++i) quarn::store_u8(rdram, buffer + i, static_cast<std::uint8_t>(i ^ 0x5A));
    // Bytes 224 to 287 of the file: 32 in the first page and 32 in the second, so the access has
    // to follow the page chain.
    EXPECT_EQ(read_write(0, 1, 224, 64), 0u); // across the page boundary
    // Without clearing the buffer, a read that did nothing would still find the pattern there.
    quarn::fill_rdram(rdram, buffer, 0, 256);
    controller_paks().reset(); // read back from the disk
    EXPECT_EQ(read_write(0, 0, 224, 64), 0u);
    for (std::uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(quarn::load_u8(rdram, buffer + i), static_cast<std::uint8_t>(i ^ 0x5A)) << i;
    }

    struct Case {
        const char* what;
        std::uint32_t file, offset, size;
    };
    // Offset and size have to be multiples of 32 and end within the file's pages: 480 + 64 = 544
    // is more than 512. 0xFFFFFFE0 is a multiple of 32 too, but adding 32 wraps to 0 in 32 bits,
    // so comparing the end alone would let it through.
    const Case refused[] = {
        {"offset 16", 0, 16, 32},
        {"size 16", 0, 0, 16},
        {"past the file's pages", 0, 480, 64},
        {"negative offset", 0, 0xFFFFFFE0u, 32},
        {"file 16", 16, 0, 32},
        {"an entry not in use", 3, 0, 32},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(read_write(c.file, 0, c.offset, c.size), 5u) << c.what;
    }
    EXPECT_EQ(read_write(0, 0, 0, 512), 0u); // the whole file
}

TEST_F(ControllerPak, DeleteFreesThePagesAndTheEntry) {
    ASSERT_EQ(allocate(600), 0u);
    ASSERT_EQ(free_bytes(), 31488u - 3 * 256);
    const harness::Args id{.a0 = pfs, .a1 = company, .a2 = game_code, .a3 = game_name, .stack = {ext_name, out}};
    EXPECT_EQ(call(osPfsDeleteFile_quarn, id).v0, 0u);
    EXPECT_EQ(free_bytes(), 31488u);
    EXPECT_EQ(num_files().second, 0u);
    EXPECT_EQ(call(osPfsFindFile_quarn, id).v0, 5u);
    // Deleting a second time must fail like the search: the entry is gone, and pages can't be
    // freed twice.
    EXPECT_EQ(call(osPfsDeleteFile_quarn, id).v0, 5u);
    // The file on disk has the same tables as a fresh pak again.
    controller_paks().reset();
    EXPECT_EQ(free_bytes(), 31488u);
}

TEST_F(ControllerPak, PortsWithoutAPakAnswerNoPak) {
    struct Port {
        const char* what;
        std::uint32_t channel;
        bool game_uses_pak;
    };
    for (const Port port : {Port{"port 2", 1, true}, Port{"port 4", 3, true}, Port{"a game without paks", 0, false}}) {
        SCOPED_TRACE(port.what);
        g_uses_pak = port.game_uses_pak;
        quarn::store_u32(rdram, pfs + os_pfs::channel, port.channel);
        // Marker values, so that the zeros expected from num_files prove that a failed call writes
        // both words.
        quarn::store_u32(rdram, out, 0xEEEEEEEEu);
        quarn::store_u32(rdram, out + 4, 0xEEEEEEEEu);
        EXPECT_EQ(num_files(1), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
        EXPECT_EQ(call(osPfsInitPak_quarn, {.a1 = pfs, .a2 = port.channel}).v0, 1u);
        EXPECT_EQ(call(osPfsChecker_quarn, {.a0 = pfs}).v0, 1u);
        EXPECT_EQ(call(osPfsFreeBlocks_quarn, {.a0 = pfs, .a1 = out}).v0, 1u);
        EXPECT_EQ(call(osPfsFileState_quarn, {.a0 = pfs, .a1 = 0, .a2 = state}).v0, 1u);
        EXPECT_EQ(allocate(1), 1u);
        EXPECT_EQ(read_write(0, 0, 0, 32), 1u);
    }
    // Channels run from 0 to 3; 4 must answer "no pak" as well.
    EXPECT_EQ(call(osPfsInitPak_quarn, {.a1 = pfs, .a2 = 4}).v0, 1u);
    EXPECT_FALSE(fs::exists(folder.path() / "saves"));
}

TEST_F(ControllerPak, MultiBankPakBecomesOneBankWhenItsFilesFit) {
    // With four banks the tables reach further and bank 0 has 128 - 11 = 117 data pages, so a file
    // of 120 pages also takes some of bank 1. One bank has 123 data pages, exactly the 120 + 3
    // used here.
    pak::Image four = multi_bank_image(4);
    add_file(four, 0, 120, game_code);   // fills most of bank 0
    add_file(four, 5, 3, game_code + 1); // lands in bank 1
    write_pak_file(four.bytes());

    testing::internal::CaptureStderr();
    EXPECT_EQ(call(osPfsInitPak_quarn, {.a1 = pfs, .a2 = 0}).v0, 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pak] port 1: 4 banks -> 1\n");
    EXPECT_EQ(quarn::load_u8(rdram, pfs + 0x64), 1);
    EXPECT_EQ(file_bytes(pak_file()).size(), 32768u);
    EXPECT_EQ(free_bytes(), 0u);
    // The second file kept its index and its pages' contents.
    quarn::store_u32(rdram, pfs + os_pfs::channel, 0);
    // Offset 512 is the start of the third page, which add_file filled with 3.
    EXPECT_EQ(read_write(5, 0, 512, 32), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, buffer), 3);
}

// One page more than in the test above: 120 + 4 = 124 don't fit in 123, so both the loaded pak and
// the file keep their four banks.
TEST_F(ControllerPak, MultiBankPakWhoseFilesDoNotFitStaysAsItIs) {
    pak::Image four = multi_bank_image(4);
    add_file(four, 0, 120, game_code);
    add_file(four, 1, 4, game_code + 1);
    write_pak_file(four.bytes());

    testing::internal::CaptureStderr();
    EXPECT_EQ(call(osPfsInitPak_quarn, {.a1 = pfs, .a2 = 0}).v0, 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pak] port 1: its files don't fit in 1 bank, keeping 4\n");
    EXPECT_EQ(quarn::load_u8(rdram, pfs + 0x64), 4);
    // The first data page moves with the number of banks, as each adds a table page and a backup
    // page: 3 + 2 x 4 = 11, against 5 for one bank.
    EXPECT_EQ(quarn::load_u32(rdram, pfs + 0x60), 11u);
    EXPECT_EQ(file_bytes(pak_file()), four.bytes());
}

TEST_F(ControllerPak, UnusableFileIsReplacedOnlyAfterACopyIsKept) {
    std::vector<std::uint8_t> wrong_banks = pak::Image::formatted(0).bytes();
    wrong_banks[58] = 2;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* problem;
    };
    // 40000 bytes are not a whole number of banks; 63 banks are, but too many. In the last case
    // the size is fine and the bank count inside contradicts it.
    const Case cases[] = {
        {"short", std::vector<std::uint8_t>(40000, 0x11), "holds 40000 bytes"},
        {"empty", {}, "holds 0 bytes"},
        {"oversized", std::vector<std::uint8_t>(63 * 32768, 0x22), "holds 2064384 bytes"},
        {"foreign", wrong_banks, "says it has 2 banks but holds 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the new file is written and read, or the pak loaded for the previous
        // case would answer.
        controller_paks().reset();
        fs::remove_all(folder.path() / "saves");
        write_pak_file(c.bytes);

        testing::internal::CaptureStderr();
        // The game sees an empty pak in place of the unusable file.
        EXPECT_EQ(num_files(), (std::pair<std::uint32_t, std::uint32_t>{16, 0}));
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_NE(warning.find(pak_file().string()), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.problem), std::string::npos) << warning;
        EXPECT_EQ(file_bytes(pak_file()), c.bytes) << "nothing is written before a change";

        // allocate is the first change, and so the moment when the file is replaced. Its output is
        // captured just to keep the test log quiet.
        testing::internal::CaptureStderr();
        EXPECT_EQ(allocate(1), 0u);
        testing::internal::GetCapturedStderr();
        fs::path copy = pak_file();
        copy += ".damaged";
        EXPECT_EQ(file_bytes(copy), c.bytes);
        EXPECT_EQ(file_bytes(pak_file()).size(), 32768u);
        // Replacing the file is a warning on standard error; the error callback is not involved.
        EXPECT_TRUE(g_reported.empty());
    }
}

TEST_F(ControllerPak, ASymlinkedPakIsWrittenThroughAndKeepsItsLink) {
    fs::create_directories(folder.path() / "elsewhere");
    fs::create_directories(folder.path() / "saves");
    // The target is relative to the link's own folder and doesn't exist yet, so the write has to
    // create it through the link. Renaming a temporary file onto the link's path would replace the
    // link itself.
    fs::create_symlink("../elsewhere/real.mpk", pak_file());
    EXPECT_EQ(allocate(1), 0u);
    EXPECT_TRUE(fs::is_symlink(pak_file()));
    EXPECT_EQ(file_bytes(folder.path() / "elsewhere" / "real.mpk").size(), 32768u);
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere" / "real.mpk.tmp"));
}

TEST_F(ControllerPak, WriteFailuresReachTheUserOncePerRunOfFailures) {
    // A folder where the temporary file must go: no process can open it for writing.
    fs::path blocker = pak_file();
    blocker += ".tmp";
    // The "x" inside keeps the folder from being removed by a plain fs::remove, which fails on a
    // folder that isn't empty.
    fs::create_directories(blocker / "x");

    testing::internal::CaptureStderr();
    EXPECT_EQ(allocate(1), 0u); // the game still hears of success
    EXPECT_EQ(allocate(1, game_code + 1), 0u);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("[pak] could not write " + blocker.string() + "\n"), std::string::npos) << lines;
    // Two writes failed, but the user is told once.
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_NE(g_reported[0].find("could not write"), std::string::npos);

    fs::remove_all(blocker);
    // A successful write ends the run of failures, so the next failure is reported again. It
    // writes the whole pak, including the two files that had so far existed in memory alone.
    EXPECT_EQ(allocate(1, game_code + 2), 0u);
    EXPECT_EQ(g_reported.size(), 1u);
    fs::create_directories(blocker / "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(allocate(1, game_code + 3), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_reported.size(), 2u);
    // The last good write holds three files.
    fs::remove_all(blocker);
    controller_paks().reset();
    // The fourth file never reached the disk and is lost with the reset.
    EXPECT_EQ(num_files().second, 3u);
}

} // namespace
