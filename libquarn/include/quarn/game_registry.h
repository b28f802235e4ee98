#pragma once
// The registered games and their cartridge images. The port registers each game before the
// runtime starts; the launcher hands the user's file to select_rom, which accepts it only when
// it is the game's image (image_accepted), converts it to the cartridge's big-endian byte order
// and stores it as "<config path>/<game id>.z64". Every stored image is checked at start-up and loaded as the
// cartridge image when its game starts.

#include "quarn/game.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

enum class SelectRomResult {
    Ok = 0,
    OpenFailed = 1,
    NotValidRom = 2,
    WrongGame = 3,
    NotSupportedYet = 4,
    WrongVersion = 5,
    UnknownError = 6,
};

// The launcher's text for a result; empty for Ok.
std::string select_rom_message(SelectRomResult result);

// Adds the game (a second entry with the same game id is ignored) and tells the mod system its
// mod game id. An empty display name ends the program.
void register_game(const GameEntry& entry);
// A copy of the registered entry.
std::optional<GameEntry> find_game(const std::string& game_id);
// The table entry itself; it stays where it is until clear_registered_games.
const GameEntry* registered_game(const std::string& game_id);
// Every registered game, in table order (by game id).
std::vector<GameEntry> registered_games();

// The sizes a cartridge image can have: it holds the game's boot code (the megabyte after the
// first 4 KiB, which the game start copies), and no cartridge is larger than 64 MiB.
inline constexpr std::uint64_t smallest_image_size = 0x101000;
inline constexpr std::uint64_t largest_image_size = 64ull << 20;

// Checks the user's file (image_accepted) and stores it. Never raises for bad input. The file is
// opened once: its size and first 4 KiB are judged before more is read (a file larger than
// largest_image_size is refused without reading it, one that is no image of the game by its
// header or size after 4 KiB), and an image that may be the game's is then read whole once.
// A store that fails is UnknownError, with the previous stored image (if any) left as it was. An
// accepted image that differs from the stored one takes its place, and the one it replaces is moved
// aside as an invalid one is (the first free ".invalid" name, never replacing a file), said on
// standard output; the same image again changes nothing. For every refusal of a file (OpenFailed,
// NotValidRom, WrongGame, WrongVersion), `refusal` (when given) receives one line made from the
// bytes judged: which image the game wants (its name and release, the header that release
// carries, and the hash when the game has one) and what the file is: one that cannot be read and
// why, an empty one, one larger than any cartridge image (its size), a zip archive (whose image
// must be taken out and chosen), one without a cartridge header or with one cut short, what its
// header names (title, country and version byte, and its hash where the game has one), or an
// image too small for the game's boot code (its size).
SelectRomResult select_rom(const std::filesystem::path& path, const std::string& game_id,
                           std::string* refusal = nullptr);

// "<config path>/<game id>.z64".
std::filesystem::path stored_image_path(const std::string& game_id);
// "<stored image path>.xxh3": the hash of an image accepted without a configured hash.
std::filesystem::path recorded_hash_path(const std::string& game_id);
// Whether the image (big-endian order) is the game's: between smallest_image_size and
// largest_image_size, beginning with the cartridge's mark, and its hash is the game's, or, for a
// game registered without a hash (0), its header names the game (internal name at 0x20) as the
// North American release (country 'E' at 0x3E) of version 1.0 (0 at 0x3F). select_rom records the
// hash of an image accepted that way beside the stored image. The one check of an image: the
// stored one at start-up and at the game's start, and the chosen one.
bool image_accepted(std::span<const std::uint8_t> bytes, const GameEntry& game);
// True when the stored image is a regular file (a symbolic link is never followed) whose hash is
// the game's. Otherwise a file there is moved aside to "<stored path>.invalid", or, when that name
// is taken, to the first free one of "<stored path>.invalid.1", ".invalid.2", ... (a file moved
// aside before is never replaced), and standard output says which file moved, where to and why
// (its hash, size and byte order), so an invalid image is not used again and never lost. No stored
// image: false, and nothing is said. A valid image of a game registered without a hash gets its
// hash recorded beside it (recorded_hash_path) when that file does not hold it yet, as select_rom
// records it, so that an image placed by hand has it too.
bool check_stored_image(const GameEntry& entry);
// Reads and checks the stored image as check_stored_image does; a valid one becomes the
// cartridge image (rom.h). False for an unregistered game.
bool load_stored_image(const std::string& game_id);

// Where a check last moved the game's stored image aside; none when no check did, or when an image
// was stored for the game (select_rom) since.
std::optional<std::filesystem::path> set_aside_image(const std::string& game_id);

// Whether the game's stored image passed the check at start-up and has not been moved aside
// since (a later select_rom does not add to this).
bool is_rom_valid(const std::string& game_id);
// The runtime start's check of every registered game's stored image.
void check_all_stored_images();

bool image_hash_matches(std::span<const std::uint8_t> bytes, std::uint64_t expected);
std::uint64_t image_hash(std::span<const std::uint8_t> bytes);
// Writes the bytes through "<path>.temp" and a rename, so a failed write leaves any old file
// whole; true when the new file is in place.
bool write_image_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Forgets every game, every valid stored image and every image moved aside (tests).
void clear_registered_games();

} // namespace quarn
