/*
 * Pins the game's registration record, where its code sections land in the function map, and the
 * automatic start. The overlay, export and game registries are process-wide, so the two fixtures
 * clear them before registering anything and again afterwards, which keeps the tests independent
 * of their order. The section test follows the start sequence: an early load maps code at
 * temporary addresses, then the initialisation callback moves it. The boot tests feed made-up time
 * points to `update_boot`, so no delay is really waited for.
 */
#include "game.h"
#include "patches.h"

#include "quarn/config_path.h"
#include "quarn/game_registry.h"
#include "quarn/game_start.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"
#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "harness/rom_image.h"
#include "harness/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace ov = quarn::overlays;
using namespace std::chrono_literals;

TEST(GameDefinition, TheRegistrationRecord) {
    ASSERT_EQ(t2::port_games().size(), 1u);
    const quarn::GameEntry& game = t2::port_games().front();
    EXPECT_EQ(game.rom_hash, t2::expected_rom_hash);
    // The constant is also held against the build's own macro, so changing one without the other
    // fails here.
    EXPECT_EQ(t2::expected_rom_hash, static_cast<std::uint64_t>(QUARN_ROM_HASH));
    EXPECT_EQ(game.internal_name, "Tovrin 2");
    EXPECT_EQ(game.display_name, "Tovrin 2: Skelmoor");
    EXPECT_EQ(game.game_id, "tovrin2.n64.us.1.0");
    EXPECT_EQ(game.mod_game_id, "tovrin2");
    EXPECT_EQ(game.save_type, 0u);
    EXPECT_TRUE(game.uses_controller_pak);
    EXPECT_FALSE(game.use_data_provider);
    EXPECT_EQ(game.data_provider, nullptr);
    EXPECT_EQ(game.on_thread_start, nullptr);
    EXPECT_EQ(game.entrypoint_address, 0x80000400u);
    EXPECT_EQ(game.entrypoint, &func_80000400); // reaches whatever the entry's slot holds
    EXPECT_EQ(game.init_callback, &t2::init_game_code);
}

class GameCode : public harness::RdramTest {
protected:
    GameCode() {
        ov::clear_registrations();
        t2::register_game_overlays();
        t2::register_port_patches();
    }
    ~GameCode() override { ov::clear_registrations(); }
};

TEST_F(GameCode, AfterTheStartSequenceTheSectionsSitAtTheirStaticAddresses) {
    // What the Game Start Thread maps before the initialisation callback: the first megabyte,
    // which carries sections 1 and 2 at their cartridge offsets past the entry point.
    ov::reset_function_map();
    // This early placement has to be in force before the callback runs, or the null lookups after
    // it would prove nothing: they show that old mappings were removed, not that they never
    // existed.
    ov::load_overlays(0x1000, t2::entry_point_vram, 0x100000);
    EXPECT_NE(ov::detail::function_map.find(0x8001D0C0u), nullptr);

    t2::init_game_code(rdram, &ctx);
    EXPECT_EQ(t2::game_rdram(), rdram);
    for (const ov::SectionTableEntry& section : quarn::game_code::game_sections()) {
        SCOPED_TRACE(section.index);
        ASSERT_GT(section.num_funcs, 0u);
        // The first and last functions stand for the whole section. The assertion above must come
        // first, because with zero functions `num_funcs - 1` would index outside the table.
        for (const ov::FuncEntry* f : {&section.funcs[0], &section.funcs[section.num_funcs - 1]}) {
            EXPECT_EQ(ov::detail::function_map.find(section.ram + f->offset), f->func);
        }
    }
    EXPECT_EQ(ov::detail::function_map.find(0x8001D0C0u), nullptr);
    EXPECT_EQ(ov::detail::function_map.find(0x800C4FF0u), nullptr);
    EXPECT_EQ(ov::get_section_ram_addr(1), 0x80025C50u);
    EXPECT_EQ(ov::get_section_ram_addr(2), 0x800F64A0u);
}

TEST_F(GameCode, ModsCanCallThePatchVersion) {
    // No section is loaded after this reset, so the export has to be callable from its
    // registration alone.
    ov::reset_function_map();
    EXPECT_EQ(call(ov::get_base_export("t2_patches_version")).v0, 1u);
}

// The automatic start asked for with --boot and --boot-after.
class Boot : public ::testing::Test {
protected:
    Boot() {
        quarn::clear_registered_games();
        quarn::reset_game_state();
        t2::reset_boot();
        quarn::set_config_path(folder.path());
        t2::register_port_games();
        hides = 0;
        t2::set_hide_launcher([] { ++hides; });
    }
    // This body runs before the `folder` member is destroyed, so the configuration path stops
    // naming the folder while it still exists.
    ~Boot() override {
        t2::reset_boot();
        quarn::reset_game_state();
        quarn::clear_registered_games();
        quarn::set_config_path({});
    }

    // Stores an image that passes the game's check and lets the start-up check see it.
    void store_valid_image() {
        const std::vector<std::uint8_t> image = harness::make_rom_image(quarn::smallest_image_size, "Tovrin 2", 5);
        // The constructor has already registered the game with its real hash. That entry is
        // replaced by a copy carrying the hash of the made-up image; the record in `port_games`
        // stays as it was. The image must be written before the check below, which is what makes
        // it count as valid.
        quarn::clear_registered_games();
        quarn::GameEntry game = t2::port_games().front();
        game.rom_hash = quarn::image_hash(image);
        quarn::register_game(game);
        quarn::write_image_file(quarn::stored_image_path(game.game_id), image);
        quarn::check_all_stored_images();
    }

    harness::TempFolder folder;
    // Static because the launcher callback is a lambda without captures; the constructor sets it
    // back to zero for each test.
    static inline int hides = 0;
    const std::chrono::steady_clock::time_point t0{std::chrono::seconds(1000)};
};

TEST_F(Boot, WithoutARequestNothingStarts) {
    store_valid_image();
    EXPECT_FALSE(t2::update_boot(t0));
    EXPECT_FALSE(quarn::is_game_started());
}

TEST_F(Boot, StartsAtTheFirstUpdateAndHidesTheLauncher) {
    store_valid_image();
    t2::set_boot_request({true, 0.0});
    EXPECT_TRUE(t2::update_boot(t0));
    EXPECT_EQ(quarn::get_started_game_id(), "tovrin2.n64.us.1.0");
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(t2::update_boot(t0 + 1s)); // once per run
    EXPECT_EQ(hides, 1);
}

TEST_F(Boot, WaitsForTheDelayAfterTheFirstUpdate) {
    store_valid_image();
    t2::set_boot_request({true, 3.0});
    EXPECT_FALSE(t2::update_boot(t0));
    // The delay counts from the first update, not from the request, and its end is inclusive: 2999
    // ms is still too early, while exactly 3 s starts the game.
    EXPECT_FALSE(t2::update_boot(t0 + 2999ms));
    EXPECT_FALSE(quarn::is_game_started());
    EXPECT_TRUE(t2::update_boot(t0 + 3s));
    EXPECT_TRUE(quarn::is_game_started());
}

TEST_F(Boot, WithoutAValidImageItSaysSoOnceAndStays) {
    // No image is stored here. Comparing the whole captured text proves that the second update
    // adds no further message.
    t2::set_boot_request({true, 0.0});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(t2::update_boot(t0));
    EXPECT_FALSE(t2::update_boot(t0 + 1s));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovrin2: --boot is not honoured: no valid cartridge image is stored, so the launcher stays open "
              "(choose the image with Load ROM, or drop it on the window)\n");
    EXPECT_FALSE(quarn::is_game_started());
    EXPECT_EQ(hides, 0);
}

} // namespace
