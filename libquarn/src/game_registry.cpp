#include "quarn/game_registry.h"

#include "quarn/config_path.h"
#include "quarn/mods.h"
#include "quarn/rom.h"
#include "quarn/safe_file.h"

#include "kalvane/error_handling.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::mutex game_table_mutex;
std::map<std::string, GameEntry> game_table;
std::mutex valid_images_mutex;
std::set<std::string> valid_stored_images;

constexpr std::size_t header_name_offset = 0x20;

// The whole file, or nothing when it cannot be opened or read.
std::vector<std::uint8_t> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return {};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return bytes;
}

// Brings the image into big-endian order from whichever of the three cartridge orders its magic
// word shows; false when the first word is no cartridge magic in any order.
bool to_big_endian(std::vector<std::uint8_t>& bytes) {
    const auto starts_with = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return bytes[0] == a && bytes[1] == b && bytes[2] == c && bytes[3] == d;
    };
    if (starts_with(0x80, 0x37, 0x12, 0x40)) return true;
    if (starts_with(0x37, 0x80, 0x40, 0x12)) {
        for (std::size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        return true;
    }
    if (starts_with(0x40, 0x12, 0x37, 0x80)) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
        return true;
    }
    return false;
}

// A stored image that is not valid is deleted. A file that is not there is no error; one that
// cannot be deleted (an unreadable folder) is said on standard error and left, still invalid.
void delete_stored_image(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    if (error) {
        std::fprintf(stderr, "Failed to delete the stored ROM %s: %s\n", path.string().c_str(),
                     error.message().c_str());
    }
}

// An empty file is never a valid image, whatever hash a game declares.
bool is_valid_image(std::span<const std::uint8_t> bytes, std::uint64_t expected) {
    return !bytes.empty() && image_hash_matches(bytes, expected);
}

} // namespace

std::string select_rom_message(SelectRomResult result) {
    switch (result) {
    case SelectRomResult::Ok: return {};
    case SelectRomResult::OpenFailed: return "Failed to open ROM file.";
    case SelectRomResult::NotValidRom: return "This is not a valid ROM file.";
    case SelectRomResult::WrongGame: return "This ROM is not the correct game.";
    case SelectRomResult::NotSupportedYet: return "This game isn't supported yet.";
    case SelectRomResult::WrongVersion:
        return "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version "
               "of the game.";
    case SelectRomResult::UnknownError: break;
    }
    return "An unknown error has occurred.";
}

void register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        kalvane::report_error("Game display name was not set.");
        kalvane::error_exit("libquarn\\src\\quarn", 85, "register_game", 1);
    }
    {
        std::lock_guard lock(game_table_mutex);
        game_table.emplace(entry.game_id, entry);
    }
    if (!entry.mod_game_id.empty()) {
        std::lock_guard lock(mods::mod_context_mutex());
        mods::mod_context().register_game(entry.mod_game_id);
    }
}

std::optional<GameEntry> find_game(const std::string& game_id) {
    std::lock_guard lock(game_table_mutex);
    const auto it = game_table.find(game_id);
    if (it == game_table.end()) return std::nullopt;
    return it->second;
}

const GameEntry* registered_game(const std::string& game_id) {
    std::lock_guard lock(game_table_mutex);
    const auto it = game_table.find(game_id);
    return it == game_table.end() ? nullptr : &it->second;
}

std::vector<GameEntry> registered_games() {
    std::lock_guard lock(game_table_mutex);
    std::vector<GameEntry> games;
    for (const auto& [id, entry] : game_table) games.push_back(entry);
    return games;
}

SelectRomResult select_rom(const fs::path& path, const std::string& game_id) {
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) return SelectRomResult::UnknownError;

    std::vector<std::uint8_t> bytes = read_whole_file(path);
    if (bytes.empty()) return SelectRomResult::OpenFailed;
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
    if (!to_big_endian(bytes)) return SelectRomResult::NotValidRom;

    if (image_hash_matches(bytes, game->rom_hash)) {
        return write_image_file(stored_image_path(game_id), bytes) ? SelectRomResult::Ok
                                                                   : SelectRomResult::UnknownError;
    }
    const std::string& name = game->internal_name;
    if (bytes.size() >= header_name_offset + name.size() &&
        std::equal(name.begin(), name.end(), bytes.begin() + header_name_offset)) {
        return SelectRomResult::WrongVersion;
    }
    return SelectRomResult::WrongGame;
}

fs::path stored_image_path(const std::string& game_id) { return get_config_path() / (game_id + ".z64"); }

bool check_stored_image(const GameEntry& entry) {
    const fs::path path = stored_image_path(entry.game_id);
    if (is_valid_image(read_whole_file(path), entry.rom_hash)) return true;
    delete_stored_image(path);
    return false;
}

bool load_stored_image(const std::string& game_id) {
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) return false;
    const fs::path path = stored_image_path(game_id);
    std::vector<std::uint8_t> bytes = read_whole_file(path);
    if (!is_valid_image(bytes, game->rom_hash)) {
        delete_stored_image(path);
        return false;
    }
    set_loaded_rom(std::move(bytes));
    return true;
}

bool is_rom_valid(const std::string& game_id) {
    std::lock_guard lock(valid_images_mutex);
    return valid_stored_images.count(game_id) != 0;
}

void check_all_stored_images() {
    for (const GameEntry& game : registered_games()) {
        if (check_stored_image(game)) {
            std::lock_guard lock(valid_images_mutex);
            valid_stored_images.insert(game.game_id);
        }
    }
}

std::uint64_t image_hash(std::span<const std::uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

bool image_hash_matches(std::span<const std::uint8_t> bytes, std::uint64_t expected) {
    return image_hash(bytes) == expected;
}

bool write_image_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out = open_output_temp_file(path, std::ios::binary);
    if (!out.is_open()) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const fs::path temp = temp_path_of(path);
    std::error_code error;
    if (!close_output_temp_file(out)) {
        fs::remove(temp, error);
        return false;
    }
    fs::rename(temp, path, error);
    if (error) {
        fs::remove(temp, error);
        return false;
    }
    return true;
}

void clear_registered_games() {
    {
        std::lock_guard lock(game_table_mutex);
        game_table.clear();
    }
    std::lock_guard lock(valid_images_mutex);
    valid_stored_images.clear();
}

} // namespace quarn
