// The save files on the runtime's real pak file in a temporary folder; the controller lock, the
// option bytes, the message screen and the sound are fakes.

#include "boot_fixture.h"
#include "game_functions.h"
#include "harness/temp_folder.h"
#include "kalvane/controller_pak.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

// Scratch addresses in emulated memory. The 192 bytes of a save fit between data and number, and
// back lies apart from data, so a load that stores nothing cannot pass the comparison with the
// saved pattern.
constexpr std::uint32_t name = 0x80400000u, extension = 0x80400010u, data = 0x80400100u, number = 0x80400300u;
constexpr std::uint32_t back = 0x80400400u;

// Each test calls the game's routines through save and load, then looks at or changes the stored
// page through file_bytes and write_file. The pak layer is shared by the whole process, so the
// fixture resets it on both sides of a test.
class PakSaves : public boot_test::BootTest {
protected:
    PakSaves() {
        kalvane::controller_paks().reset();
        // The second hook captures this and is called by the pak layer later, so it must not
        // outlive the fixture; the destructor replaces it.
        kalvane::controller_paks().set_hooks({[] { return true; }, [this] { return folder.path(); }});
        quarn::write_string(rdram, 0x800CD188u, "TOVRIN2 %s");
        quarn::write_string(rdram, extension, "A");
        // Every later pak call passes pak_records as its handle, so this has to succeed before the
        // first save or load.
        EXPECT_EQ(call(kalvane::osPfsInitPak_quarn, {.a1 = pak_records}).v0, 0u);
        // 0x7FFE is what a pressed button reads as, so a failure message is confirmed at the first
        // query instead of waiting.
        a_pressed.returns(0x7FFE);
    }
    // The body runs before the members are destroyed, so the folder still exists while the hook
    // that points to it is removed.
    ~PakSaves() override {
        kalvane::controller_paks().set_hooks({});
        kalvane::controller_paks().reset();
    }
    // Returns the routine's result code, 0 on success. The file number comes back separately, as a
    // byte at the address number, and the next successful save overwrites it.
    std::uint32_t save(const std::string& slot, std::uint32_t length = 192) {
        quarn::write_string(rdram, name, slot);
        return call(func_800A04E4, {.a0 = 0, .a1 = name, .a2 = extension, .a3 = data, .stack = {length, number}})
            .v0_u32();
    }
    std::uint32_t load(std::uint32_t file) {
        return call(func_800A0060, {.a0 = 0, .a1 = file, .a2 = back, .stack = {192}}).v0_u32();
    }
    // The pak reads and writes whole 32-byte blocks: the helpers move the file's one page.
    std::vector<std::uint8_t> file_bytes(std::uint32_t file, std::uint32_t offset, std::uint32_t size) {
        // Reads the whole 256-byte page into a buffer at 0x80410000 and cuts the wanted range out
        // of it. An a2 of 0 reads and 1 writes.
        EXPECT_EQ(call(kalvane::osPfsReadWriteFile_quarn,
                       {.a0 = pak_records, .a1 = file, .a2 = 0, .a3 = 0, .stack = {256, 0x80410000u}})
                      .v0,
                  0u);
        return bytes(0x80410000u + offset, size);
    }
    void write_file(std::uint32_t file, std::uint32_t offset, const std::vector<std::uint8_t>& b) {
        // The page is read first so that the bytes outside b are written back unchanged; the test
        // then damages exactly the bytes it names.
        file_bytes(file, 0, 256);
        put_bytes(0x80410000u + offset, b);
        ASSERT_EQ(call(kalvane::osPfsReadWriteFile_quarn,
                       {.a0 = pak_records, .a1 = file, .a2 = 1, .a3 = 0, .stack = {256, 0x80410000u}})
                      .v0,
                  0u);
    }
    // Counting the takes as well makes a routine fail that skips the lock altogether, not just one
    // that keeps it.
    bool lock_free() const { return !held && takes > 0; }

    harness::TempFolder folder;
    // The controller lock as a flag: taking it while it is held would wait for good.
    bool held = false;
    int takes = 0;
    harness::FakeFunction take_lock{0x800040F0u, [this](std::uint8_t*, CpuContext* ctx) {
                                        EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), lock_queue);
                                        EXPECT_FALSE(held) << "the lock was taken twice";
                                        held = true;
                                        ++takes;
                                        quarn::set_gpr_u32(ctx, reg::v0, 0);
                                    }};
    // Giving back a lock that is not held fails here, so takes and gives have to alternate.
    harness::FakeFunction give_lock{0x8000D2C0u, [this](std::uint8_t*, CpuContext* ctx) {
                                        EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), lock_queue);
                                        EXPECT_TRUE(held);
                                        held = false;
                                        quarn::set_gpr_u32(ctx, reg::v0, 0);
                                    }};
    // The current option bytes as the game would report them; a test may replace them before it
    // saves, but must keep 11 of them.
    std::vector<std::uint8_t> options = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    harness::FakeFunction store_options{0x8003E2D8u, [this](std::uint8_t* r, CpuContext* ctx) {
                                            quarn::copy_to_rdram(r, quarn::gpr_u32(ctx, reg::a0), options.data(), 11);
                                        }};
    // Without a behaviour this fake just records its arguments, so tests fetch the restored bytes
    // through the address in a0.
    harness::FakeFunction restore_options{0x8003E3E8u};
    harness::FakeFunction message_mode{0x80090D00u};
    harness::FakeFunction message_line{0x80090BB8u};
    harness::FakeFunction text{0x8003EDD4u};
    harness::FakeFunction input_actions{0x80082E5Cu};
    harness::FakeFunction a_pressed{0x800A3878u};
    harness::FakeFunction sound_lookup{0x800AFDECu};
    harness::FakeFunction sound_start{0x800AD8D0u};
    harness::FakeFunction message_off{0x80090B88u};
};

TEST_F(PakSaves, WriteThenReadRoundTripsDataAndOptions) {
    // The step 13 is odd, so the byte values do not repeat within 192 entries: index 19 gives 248
    // and index 20 wraps to 5. Moved or swapped blocks therefore show up.
    for (std::uint32_t i = 0; i < 192; ++i) quarn::store_u8(rdram, data + i, static_cast<std::uint8_t>(i * 13 + 1));
    ASSERT_EQ(save("ABC 123.4"), 0u);
    EXPECT_TRUE(lock_free());
    const std::uint32_t file = quarn::load_u8(rdram, number);
    // One page: header, data, the header's copy in the last 32 bytes.
    EXPECT_EQ(file_bytes(file, 0, 32), file_bytes(file, 224, 32));
    // The four digits of the slot name are kept as characters from byte 15 on, without the dot.
    EXPECT_EQ(file_bytes(file, 15, 4), (std::vector<std::uint8_t>{'1', '2', '3', '4'}));

    // Found again after a restart of the pak layer: the file on disk holds it.
    kalvane::controller_paks().reset();
    // The reset dropped the pak layer's state, so the pak must be initialised again before load
    // can use pak_records.
    ASSERT_EQ(call(kalvane::osPfsInitPak_quarn, {.a1 = pak_records}).v0, 0u);
    ASSERT_EQ(load(file), 0u);
    EXPECT_EQ(bytes(back, 192), bytes(data, 192));
    ASSERT_EQ(restore_options.call_count(), 1u);
    // Registers are recorded with 64 bits and addresses from 0x80000000 up are sign-extended in
    // them; the cast keeps the low half.
    EXPECT_EQ(bytes(static_cast<std::uint32_t>(restore_options.calls()[0].a0), 11), options);
    EXPECT_EQ(message_mode.call_count(), 0u);
}

// The digits count as characters: four times '0' is 4 * 48 = 192, and the zero data and options
// add nothing. The letters, the space and the dot are not part of the sum. The word is stored with
// its high byte first.
TEST_F(PakSaves, ChecksumOfZeroDataWithZeroDigitsIs192) {
    options.assign(11, 0);
    ASSERT_EQ(save("ABC 000.0"), 0u);
    const auto header = file_bytes(quarn::load_u8(rdram, number), 0, 4);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0, 0, 0, 192}));
}

TEST_F(PakSaves, DamagedSavesAreRefusedWith6) {
    ASSERT_EQ(save("ABC 123.4"), 0u);
    const std::uint32_t file = quarn::load_u8(rdram, number);
    write_file(file, 224, {0xFF}); // the copy's checksum word differs; the data is intact
    EXPECT_EQ(load(file), 6u);
    EXPECT_EQ(message_mode.call_count(), 1u);
    EXPECT_EQ(text.calls().at(0).a0, 23u);
    EXPECT_TRUE(lock_free());

    // The name has to differ within its first three characters, or this save would be refused with
    // 9 while the first file exists.
    ASSERT_EQ(save("ABD 123.4"), 0u);
    const std::uint32_t other = quarn::load_u8(rdram, number);
    // Data starts after the 32-byte header, so offset 40 is data byte 8. The header and its copy
    // still agree, which leaves the checksum over the data to notice the change.
    write_file(other, 40, {0x77}); // one data byte changed
    EXPECT_EQ(load(other), 6u);
    // Neither refused load may touch the current options.
    EXPECT_EQ(restore_options.call_count(), 0u);
}

TEST_F(PakSaves, EmptyEntryReadsAs6AndDeletesAs0) {
    EXPECT_EQ(load(5), 6u);
    // Deleting an entry that holds nothing counts as success, although reading it is an error.
    EXPECT_EQ(call(func_800A08B4, {.a0 = 0, .a1 = 5}).v0_u32(), 0u);
    ASSERT_EQ(save("ABC 123.4"), 0u);
    const std::uint32_t file = quarn::load_u8(rdram, number);
    EXPECT_EQ(call(func_800A08B4, {.a0 = 0, .a1 = file}).v0_u32(), 0u);
    EXPECT_EQ(load(file), 6u);
    EXPECT_TRUE(lock_free());
}

TEST_F(PakSaves, ListingRebuildsTheSlotName) {
    ASSERT_EQ(save("ABC 123.4"), 0u);
    const std::uint32_t file = quarn::load_u8(rdram, number);
    constexpr std::uint32_t shown = 0x80420000u, ext = 0x80420010u, size = 0x80420020u;
    EXPECT_EQ(call(func_800A0ADC, {.a0 = 0, .a1 = file, .a2 = shown, .a3 = ext, .stack = {size}}).v0_u32(), 0u);
    EXPECT_EQ(quarn::read_string(rdram, shown), "ABC 123.4");
    EXPECT_EQ(quarn::read_string(rdram, ext), "A");
    // The size is that of the whole page: 192 data bytes plus two 32-byte headers.
    EXPECT_EQ(quarn::load_u32(rdram, size), 256u);

    ASSERT_EQ(save("XYZ 1A3.B"), 0u);
    EXPECT_EQ(
        call(func_800A0ADC, {.a0 = 0, .a1 = quarn::load_u8(rdram, number), .a2 = shown, .a3 = ext, .stack = {size}})
            .v0_u32(),
        0u);
    // Characters that are not digits come back as spaces in the digit places, here A and B; the
    // three leading letters are kept.
    EXPECT_EQ(quarn::read_string(rdram, shown), "XYZ 1 3. ");

    // The result is 0 for an empty entry too, so a caller has to look at the size to tell it from
    // a file.
    EXPECT_EQ(call(func_800A0ADC, {.a0 = 0, .a1 = 9, .a2 = shown, .a3 = ext, .stack = {size}}).v0_u32(), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, size), 0xFFFFFFFFu) << "an empty entry";
    EXPECT_EQ(quarn::load_u8(rdram, shown), 0);
}

TEST_F(PakSaves, RoomCheck) {
    constexpr std::uint32_t free = 0x80420100u;
    EXPECT_EQ(call(func_800A09A8, {.a0 = 0, .a1 = free}).v0_u32(), 0u);
    // A fresh pak offers 123 pages of 256 bytes, 31488 in all.
    EXPECT_EQ(quarn::load_u32(rdram, free), 123u * 256);
    for (int i = 0; i < 16; ++i) {
        // The second letter runs from A to P, which keeps the first three characters different for
        // all 16 saves.
        const std::string slot = std::string{'S', static_cast<char>('A' + i)} + "C 000.0";
        ASSERT_EQ(save(slot), 0u) << slot;
    }
    // Sixteen one-page saves leave 123 - 16 = 107 pages, yet the room is 0: the directory has no
    // entry left, and that alone gives result 8.
    EXPECT_EQ(call(func_800A09A8, {.a0 = 0, .a1 = free}).v0_u32(), 8u);
    EXPECT_EQ(quarn::load_u32(rdram, free), 0u);
}

TEST_F(PakSaves, SameNameTwiceFailsWithTheMessage) {
    ASSERT_EQ(save("ABC 123.4"), 0u);
    // The refusal also has to release the lock and play one sound, as the lines below check.
    EXPECT_EQ(save("ABC 999.9"), 9u) << "the game name holds only the first three characters";
    EXPECT_EQ(text.calls().at(0).a0, 22u);
    EXPECT_EQ(sound_start.call_count(), 1u);
    EXPECT_TRUE(lock_free());
}

} // namespace
