#pragma once
// A made-up game for the tests of the registry, the Game Start Thread and the runtime start: a
// synthetic cartridge image (never a real game's bytes), one code section at the entry point
// whose functions the test supplies, and an 8-byte patch section at 0x80801000.

#include "quarn/config_path.h"
#include "quarn/game.h"
#include "quarn/game_registry.h"
#include "quarn/overlays.h"
#include "harness/rom_image.h"
#include "temp_folder.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quarn_test {

using namespace quarn;

inline constexpr std::uint32_t synthetic_entry = 0x80000400u;
inline constexpr std::size_t synthetic_image_size = 0x102000; // boot code and a page after it
// Words the image holds at known cartridge offsets.
inline constexpr std::uint32_t boot_first_word = 0x27BDFFE8u; // offset 0x1000: the entry point
inline constexpr std::uint32_t boot_last_word = 0xB007C0DEu;  // offset 0x100FFC: end of the boot code
inline constexpr std::uint32_t after_boot_word = 0x0FF0B007u; // offset 0x101000: past the boot code

inline std::vector<std::uint8_t> synthetic_image(std::uint32_t seed = 7) {
    std::vector<std::uint8_t> image = harness::make_rom_image(synthetic_image_size, "SYNTHETIC", seed);
    harness::put_word(image, 0x1000, boot_first_word);
    harness::put_word(image, 0x100FFC, boot_last_word);
    harness::put_word(image, 0x101000, after_boot_word);
    return image;
}

// Registers the code section (functions at entry + 0, + 0x100, + 0x200) and the patch section,
// and the game itself with its stored image written to the config path.
class SyntheticGame {
public:
    using FuncEntry = overlays::FuncEntry;
    using SectionTableEntry = overlays::SectionTableEntry;

    SyntheticGame(const TempFolder& folder, GameFunction entry, GameFunction second = nullptr,
                  GameFunction third = nullptr)
        : image(synthetic_image()) {
        overlays::clear_registrations();
        clear_registered_games();
        set_config_path(folder.path());
        funcs_ = {
            {{entry, 0x0, 0x100}, {second ? second : entry, 0x100, 0x100}, {third ? third : entry, 0x200, 0x100}}};
        sections_ = {{{0x1000, synthetic_entry, 0x100000, funcs_.data(), funcs_.size(), nullptr, 0, 0}}};
        overlays::register_overlays(sections_.data(), sections_.size(), sections_.size(), nullptr, 0);
        patch_funcs_ = {{{entry, 0x0, 0x8}}};
        patch_sections_ = {{{0x0, 0x80801000u, 0x8, patch_funcs_.data(), 1, nullptr, 0, 1}}};
        overlays::register_patches(patch_data.data(), patch_data.size(), patch_sections_.data(), 1);

        game.rom_hash = image_hash(image);
        game.internal_name = "SYNTHETIC";
        game.display_name = "Synthetic Game";
        game.game_id = "synthetic.n64.test";
        game.mod_game_id = "synthetic";
        game.entrypoint_address = synthetic_entry;
        game.entrypoint = entry;
    }
    ~SyntheticGame() {
        clear_registered_games();
        overlays::clear_registrations();
        set_config_path({});
    }

    // Registers `game` as it stands and stores the image as a selected one would be.
    void register_and_store() {
        register_game(game);
        write_image_file(stored_image_path(game.game_id), image);
    }

    // Registers `game` and selects its image from a file in the given byte order, as the
    // launcher does.
    void register_game_with_stored_image_in(harness::RomByteOrder order) {
        register_game(game);
        const std::filesystem::path file = get_config_path() / "selected.rom";
        const std::vector<std::uint8_t> bytes = harness::in_byte_order(image, order);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        select_rom(file, game.game_id);
    }

    std::vector<std::uint8_t> image;
    GameEntry game;
    std::array<std::uint8_t, 8> patch_data{0x03, 0xE0, 0x00, 0x08, 0x24, 0x02, 0x00, 0x01};

private:
    std::array<FuncEntry, 3> funcs_{};
    std::array<SectionTableEntry, 1> sections_{};
    std::array<FuncEntry, 1> patch_funcs_{};
    std::array<SectionTableEntry, 1> patch_sections_{};
};

} // namespace quarn_test
