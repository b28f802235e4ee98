/*
 * Checks cartridge and save transfers between a synthetic rom image and game memory. The fixture
 * installs the image, a started game and a message queue; a test then starts a transfer, through
 * the game's own call or through do_dma, and looks at the bytes moved and at the number of
 * completion messages. A refused transfer posts no message, so the count tells success from
 * refusal. The image, the started game and the save memory are global, so they are put back after
 * use.
 */
#include "quarn/pi.h"

#include "harness/rdram_fixture.h"
#include "harness/temp_folder.h"
#include "kalvane/message_queue.h"
#include "quarn/game.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"
#include "quarn/save_memory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The queue, its ring and the transfer target lie far apart, so the snapshots around the target do
// not pick up queue updates.
constexpr std::uint32_t queue = 0x80200000u;
constexpr std::uint32_t ring = 0x80200100u;
constexpr std::uint32_t target = 0x80300000u;

// The factor 7 is odd, so any 256 neighbouring bytes all differ and a shifted or swapped copy
// shows up. Offset 0x1003 gives 28696, which is 0x18 in the low byte.
std::uint8_t rom_byte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

class CartridgeDma : public harness::RdramTest {
protected:
    CartridgeDma() {
        std::vector<std::uint8_t> image(0x3000);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = rom_byte(i);
        quarn::set_loaded_rom(std::move(image));
        game.game_id = "dma.test";
        // The runtime keeps this pointer, so later changes to game.save_type take effect at once.
        quarn::set_started_game(&game);
        quarn::reset_dma_warnings();
        kalvane::osCreateMesgQueue(rdram, queue, ring, 8);
        kalvane::dequeue_external_messages(rdram); // nothing left over from another test
        // Offset 8 of the queue holds the number of waiting messages; zeroing it discards whatever
        // the drain has just delivered.
        quarn::store_u32(rdram, queue + 8, 0);
    }
    // Both globals are cleared before the member game is destroyed, so no pointer to it is left
    // behind.
    ~CartridgeDma() override {
        quarn::set_started_game(nullptr);
        quarn::set_loaded_rom({});
    }
    // Completions wait in an outside list until they are dequeued, so the drain has to come before
    // the count is read.
    std::uint32_t messages() {
        kalvane::dequeue_external_messages(rdram);
        return quarn::load_u32(rdram, queue + 8);
    }
    harness::Result start_dma(std::uint32_t direction, std::uint32_t device, std::uint32_t address,
                              std::uint32_t size) {
        // The first four arguments travel in registers and the other three on the stack, in the
        // order address, size, queue.
        return call(quarn::osPiStartDma_quarn,
                    {.a0 = 0x80400000u, .a1 = 0, .a2 = direction, .a3 = device, .stack = {address, size, queue}});
    }

    quarn::GameEntry game;
    harness::TempFolder folder;
};

TEST_F(CartridgeDma, CartridgeReadsArriveInTheGamesByteOrderWhateverTheDomain) {
    // All three device addresses mean offset 0x1003 of the image. The odd offset, the odd target
    // and the length of 7 make the copy start and end inside words, where a byte order mistake
    // would show.
    for (std::uint32_t device : {0x10001003u, 0x00001003u, 0xB0001003u}) {
        SCOPED_TRACE(testing::Message() << std::hex << device);
        quarn::fill_rdram(rdram, target, 0, 16);
        harness::RdramSnapshot before(rdram, {{0x80300000u, 0x100}});
        EXPECT_EQ(start_dma(0, device, target + 1, 7).v0, 0u);
        std::vector<harness::RdramSnapshot::Change> expected;
        for (std::uint32_t i = 0; i < 7; ++i) {
            // The target was filled with 0, so a rom byte of 0 would not appear as a change and is
            // left out of the expected list.
            if (rom_byte(0x1003 + i) != 0) expected.push_back({target + 1 + i, 0, rom_byte(0x1003 + i)});
        }
        EXPECT_EQ(before.diff(), expected) << harness::describe(before.diff());
        EXPECT_EQ(messages(), 1u);
        EXPECT_EQ(quarn::load_u32(rdram, ring), 0u); // message value 0
        // Clearing the count lets the next round expect exactly one message again.
        quarn::store_u32(rdram, queue + 8, 0);
    }
}

TEST_F(CartridgeDma, TransfersOutOfBoundsAreRefusedWithOneWarningEach) {
    struct Case {
        const char* what;
        std::uint32_t device, address, size;
        const char* warning; // on the first time only
    };
    // The order of the rows matters: a kind of warning is printed once, so the later rows of the
    // same kind expect silence. The image ends at 0x3000, so 0x2FF0 + 0x10 just fits and 0x2FF0 +
    // 0x11 does not. In the last row the end address would wrap in 32 bits to 0x802FFFFF, below
    // the start.
    const Case cases[] = {
        {"last bytes of the image", 0x10002FF0u, target, 0x10, nullptr},
        {"one byte past the image", 0x10002FF0u, target, 0x11, "past the end of the cartridge image"},
        {"far past the image", 0x1FFFFFFFu, target, 2, nullptr},
        {"past committed RDRAM", 0x10000000u, 0x9FFFFFF8u, 0x10, "outside game memory"},
        {"an address below RDRAM", 0x10000000u, 0x00001000u, 0x10, nullptr},
        {"a size that wraps", 0x10000000u, target, 0xFFFFFFFFu, nullptr},
    };
    harness::RdramSnapshot before(rdram, {{0x80300000u, 0x100}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fits = std::string(c.what) == "last bytes of the image";
        testing::internal::CaptureStderr();
        quarn::do_dma(rdram, queue, c.address, c.device, c.size, 0);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (c.warning) {
            EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, "");
        }
        EXPECT_EQ(messages(), fits ? 1u : 0u);
        quarn::store_u32(rdram, queue + 8, 0);
    }
    // The one accepted transfer may change 0x10 bytes at target; a change anywhere else in the
    // watched range comes from a refused one.
    EXPECT_EQ(before.diff_outside({{target, 0x10}}).size(), 0u);
}

TEST_F(CartridgeDma, UnknownRegionsAndCartridgeWritesAreNotServed) {
    testing::internal::CaptureStderr();
    quarn::do_dma(rdram, queue, target, 0x04000000u, 4, 0);
    quarn::do_dma(rdram, queue, target, 0x04000000u, 4, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[WARN] PI DMA read from unknown region, phys address 0x04000000\n"
              "[WARN] PI DMA write to unknown region, phys address 0x04000000\n");
    EXPECT_EQ(messages(), 0u);
    // A write to the cartridge throws an ordinary exception instead of warning or taking the fatal
    // path.
    EXPECT_THROW(quarn::do_dma(rdram, queue, target, 0x10000000u, 4, 1), std::runtime_error);
}

TEST_F(CartridgeDma, SaveWindowWithoutSaveMemoryEndsTheProgram) {
    // For these types both directions must end in the fatal path, whether the game would read or
    // write.
    for (std::uint32_t type : {0u, 1u, 2u, 4u, 6u}) {
        SCOPED_TRACE(type);
        game.save_type = type;
        EXPECT_FALSE(quarn::sram_permitted());
        for (std::uint32_t direction : {0u, 1u}) {
            testing::internal::CaptureStderr();
            harness::FatalError e =
                harness::expect_fatal([&] { quarn::do_dma(rdram, queue, target, 0x08000000u, 4, direction); });
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Attempted to use SRAM saving with other save type\n");
            EXPECT_EQ(e.status, 1);
            EXPECT_NE(e.message.find("Function do_dma"), std::string::npos) << e.message;
        }
    }
}

TEST_F(CartridgeDma, SaveWindowReadsAndWritesTheSaveBuffer) {
    game.save_type = 3;
    ASSERT_TRUE(quarn::sram_permitted());
    quarn::save_memory().open(folder / "sram.bin", quarn::save_buffer_size(3));
    quarn::write_string(rdram, target, "saved bytes!");
    quarn::do_dma(rdram, queue, target, 0x08000010u, 12, 1);
    // The bytes come back to a different address, so the comparison cannot be met by the string
    // written at target.
    quarn::do_dma(rdram, queue, target + 0x40, 0x08000010u, 12, 0);
    EXPECT_EQ(quarn::read_string(rdram, target + 0x40, 12), "saved bytes!");
    EXPECT_EQ(messages(), 2u);

    testing::internal::CaptureStderr();
    // The transfer starts at 32760 and would end at 32772, 4 bytes past the 32768 byte buffer. It
    // is refused whole, and the count stays at 2.
    quarn::do_dma(rdram, queue, target, 0x08000000u + 32768 - 8, 12, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("past the end of save memory"), std::string::npos);
    EXPECT_EQ(messages(), 2u);
    // Save memory outlives the test, so it is taken off the file in the temporary folder before
    // that folder goes.
    quarn::save_memory().open({}, 0);
}

TEST_F(CartridgeDma, CartridgeHandleAndTheRoutinesThatDoNothing) {
    harness::RdramSnapshot before(rdram, {{0x80800000u, 0x40}});
    // Filling with 0xEE makes bytes that are set to 0 visible as changes.
    quarn::fill_rdram(rdram, 0x80800000u, 0xEE, 0x10);
    harness::RdramSnapshot filled(rdram, {{0x80800000u, 0x40}});
    // The handle's address comes back sign-extended to 64 bits, as the game's registers hold it.
    EXPECT_EQ(call(quarn::osCartRomInit_quarn).v0, 0xFFFFFFFF80800000ull);
    // Bytes 0xC to 0xF together make 0xB0000000, the cartridge's base address. Bytes missing from
    // the list keep their 0xEE.
    EXPECT_EQ(filled.diff(), (std::vector<harness::RdramSnapshot::Change>{{0x80800004u, 0xEE, 0},
                                                                          {0x80800009u, 0xEE, 0},
                                                                          {0x8080000Cu, 0xEE, 0xB0},
                                                                          {0x8080000Du, 0xEE, 0},
                                                                          {0x8080000Eu, 0xEE, 0},
                                                                          {0x8080000Fu, 0xEE, 0}}));

    // A value placed in v0 beforehand shows whether the call leaves the register alone.
    ctx.gpr[reg::v0] = 0x1234;
    call(quarn::osCreatePiManager_quarn, {.a0 = 150});
    EXPECT_EQ(ctx.gpr[reg::v0], 0x1234u);
}

TEST_F(CartridgeDma, RawDmaStopsTheProgramWithItsExplanation) {
    testing::internal::CaptureStderr();
    harness::FatalError e = harness::expect_fatal([&] { call(quarn::osEPiRawStartDma_quarn); });
    const std::string printed = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the very start, so this checks a prefix and leaves
    // the rest of the text open.
    EXPECT_EQ(printed.rfind("Stub `osEPiRawStartDma_quarn` function called!\nMost games do not call this function "
                            "directly, which means the libultra function\nthat uses this function was not properly "
                            "named.",
                            0),
              0u)
        << printed;
    EXPECT_NE(printed.find("The application will close now, bye and good luck!\n"), std::string::npos);
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.message.find("Function osEPiRawStartDma_quarn"), std::string::npos);
}

} // namespace
