#include "quarn/game_registry.h"

#include "quarn/config_path.h"
#include "quarn/mods.h"
#include "quarn/rom.h"
#include "quarn/safe_file.h"

#include "kalvane/error_handling.h"
#include "platform/read_file.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::mutex game_table_mutex;
std::map<std::string, GameEntry> game_table;
std::mutex valid_images_mutex;
std::set<std::string> valid_stored_images;

constexpr std::size_t header_name_offset = 0x20;
constexpr std::size_t header_country_offset = 0x3E;
constexpr std::size_t header_version_offset = 0x3F;
constexpr std::size_t header_title_size = 20;

// The whole file, or nothing when it cannot be opened or read (a folder chosen as the image).
std::vector<std::uint8_t> read_whole_file(const fs::path& path) {
    return platform::read_binary_file(path).value_or(std::vector<std::uint8_t>());
}

enum class ByteOrder { BigEndian, ByteSwapped, LittleEndian, Unknown };

// The order the cartridge magic word at the start shows; Unknown when it is no cartridge magic in
// any of the three orders (or the file is shorter than a word).
ByteOrder cartridge_byte_order(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return ByteOrder::Unknown;
    const auto starts_with = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return bytes[0] == a && bytes[1] == b && bytes[2] == c && bytes[3] == d;
    };
    if (starts_with(0x80, 0x37, 0x12, 0x40)) return ByteOrder::BigEndian;
    if (starts_with(0x37, 0x80, 0x40, 0x12)) return ByteOrder::ByteSwapped;
    if (starts_with(0x40, 0x12, 0x37, 0x80)) return ByteOrder::LittleEndian;
    return ByteOrder::Unknown;
}

// Brings the image (its size a multiple of 4) into big-endian order from whichever of the three
// cartridge orders it is in; false when it is in none.
bool to_big_endian(std::vector<std::uint8_t>& bytes) {
    switch (cartridge_byte_order(bytes)) {
    case ByteOrder::BigEndian: return true;
    case ByteOrder::ByteSwapped:
        for (std::size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        return true;
    case ByteOrder::LittleEndian:
        for (std::size_t i = 0; i < bytes.size(); i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
        return true;
    case ByteOrder::Unknown: break;
    }
    return false;
}

bool header_names_game(std::span<const std::uint8_t> bytes, const std::string& name) {
    return bytes.size() >= header_name_offset + name.size() &&
           std::equal(name.begin(), name.end(), bytes.begin() + header_name_offset);
}

// The stored image as it lies in the folder. A symbolic link is never followed: whoever placed
// it may point it anywhere, and nothing of the target is read or moved.
struct StoredFile {
    enum class Kind { Missing, Regular, SymbolicLink, NotAFile, Unreadable };
    Kind kind = Kind::Missing;
    std::vector<std::uint8_t> bytes;
    std::string error; // why an Unreadable file could not be read
};

StoredFile read_stored_file(const fs::path& path) {
    StoredFile file;
    struct stat info {};
    // A name that cannot be looked at (no such file, or a folder that cannot be searched) holds
    // no image this program could use, and there is nothing to set aside.
    if (::lstat(path.c_str(), &info) != 0) return file;
    if (S_ISLNK(info.st_mode)) {
        file.kind = StoredFile::Kind::SymbolicLink;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.kind = StoredFile::Kind::NotAFile;
        return file;
    }
    // O_NOFOLLOW and the second look at the opened file close the gap in which the name could be
    // replaced by a link or a device after the first look.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.kind = errno == ELOOP ? StoredFile::Kind::SymbolicLink : StoredFile::Kind::Unreadable;
        file.error = std::strerror(errno);
        return file;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        file.kind = StoredFile::Kind::NotAFile;
        return file;
    }
    int error = 0;
    if (std::optional<std::vector<std::uint8_t>> bytes = platform::read_open_file(fd, &error)) {
        file.kind = StoredFile::Kind::Regular;
        file.bytes = std::move(*bytes);
    } else {
        file.kind = StoredFile::Kind::Unreadable;
        file.error = std::strerror(error);
    }
    ::close(fd);
    return file;
}

const char* byte_order_name(std::span<const std::uint8_t> bytes) {
    switch (cartridge_byte_order(bytes)) {
    case ByteOrder::BigEndian: return "big-endian order";
    case ByteOrder::ByteSwapped: return "byte-swapped order (16-bit pairs), not big-endian";
    case ByteOrder::LittleEndian: return "little-endian order, not big-endian";
    case ByteOrder::Unknown: break;
    }
    return "not a cartridge image in any byte order";
}

// Why the file is not the game's image, in words for the user.
std::string invalid_reason(const StoredFile& file, const GameEntry& game) {
    const std::uint64_t expected = game.rom_hash;
    switch (file.kind) {
    case StoredFile::Kind::SymbolicLink: return "it is a symbolic link, which is never followed";
    case StoredFile::Kind::NotAFile: return "it is not a regular file";
    case StoredFile::Kind::Unreadable: return "it could not be read: " + file.error;
    case StoredFile::Kind::Missing:
    case StoredFile::Kind::Regular: break;
    }
    if (file.bytes.empty()) return "it is empty";
    char text[256];
    if (expected == 0) {
        std::snprintf(text, sizeof text,
                      "its header does not name the game's North American version 1.0; XXH3-64 0x%016llX; %zu "
                      "bytes; %s",
                      static_cast<unsigned long long>(image_hash(file.bytes)), file.bytes.size(),
                      byte_order_name(file.bytes));
        return text;
    }
    std::snprintf(text, sizeof text, "XXH3-64 0x%016llX where 0x%016llX is expected; %zu bytes; %s",
                  static_cast<unsigned long long>(image_hash(file.bytes)), static_cast<unsigned long long>(expected),
                  file.bytes.size(), byte_order_name(file.bytes));
    return text;
}

// Where each game's stored image was last moved aside, for the launcher to say so too.
std::mutex set_aside_mutex;
std::map<std::string, fs::path> set_aside_images;

// The names a set-aside image may take, in order: "<path>.invalid", then "<path>.invalid.1",
// "<path>.invalid.2", and so on. Past the last one nothing more is moved.
constexpr int set_aside_names = 1000;

fs::path set_aside_name(const fs::path& path, int number) {
    fs::path aside = path;
    aside += ".invalid";
    if (number > 0) {
        // Appended in turn: a literal put in front of a temporary string makes GCC 12's
        // optimiser warn of an overlapping copy that cannot happen.
        aside += ".";
        aside += std::to_string(number);
    }
    return aside;
}

// Renames `from` to `to` unless `to` exists: never replaces a file, even one that appears between
// a look and the rename. EEXIST when the name is taken. A file system without the exclusive
// rename gets a hard link and an unlink, which refuse a taken name in the same way (and link a
// symbolic link itself, not its target).
int rename_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

// A stored image that is not valid is moved aside to the first free name of set_aside_name rather
// than deleted, and no file moved aside before is ever replaced, so that a person's only copy is
// never lost; the next check then finds no image, and the game has no valid stored image. The
// rename moves a symbolic link itself, never its target. One that cannot be moved stays where it
// is, is said on standard error, and fails every later check as well.
void set_aside_invalid_image(const fs::path& path, const std::string& reason, const GameEntry& game) {
    fs::path aside;
    int error = EEXIST;
    for (int number = 0; number < set_aside_names && error == EEXIST; ++number) {
        aside = set_aside_name(path, number);
        error = rename_without_replacing(path, aside);
    }
    if (error == EEXIST) {
        std::fprintf(stderr,
                     "The stored ROM %s is not valid (%s), and it could not be moved aside: %s and the %d names "
                     "after it are taken.\n",
                     path.string().c_str(), reason.c_str(), set_aside_name(path, 0).string().c_str(),
                     set_aside_names - 1);
        return;
    }
    if (error != 0) {
        std::fprintf(stderr, "The stored ROM %s is not valid (%s), and it could not be moved to %s: %s\n",
                     path.string().c_str(), reason.c_str(), aside.string().c_str(), std::strerror(error));
        return;
    }
    {
        std::lock_guard lock(set_aside_mutex);
        set_aside_images[game.game_id] = aside;
    }
    {
        std::lock_guard lock(valid_images_mutex);
        valid_stored_images.erase(game.game_id);
    }
    std::printf("The stored ROM %s is not valid (%s); it was moved to %s and is not used.\n", path.string().c_str(),
                reason.c_str(), aside.string().c_str());
    std::fflush(stdout);
}

// The stored image's bytes when they are the game's image; otherwise none, with the file moved
// aside when there was one.
std::optional<std::vector<std::uint8_t>> read_valid_stored_image(const fs::path& path, const GameEntry& game) {
    StoredFile file = read_stored_file(path);
    if (file.kind == StoredFile::Kind::Missing) return std::nullopt;
    if (file.kind == StoredFile::Kind::Regular && image_accepted(file.bytes, game)) return std::move(file.bytes);
    set_aside_invalid_image(path, invalid_reason(file, game), game);
    return std::nullopt;
}

// Beside an image accepted by its header alone: its hash, so the user can tell which release it
// was; written only when the file there does not say it already (an image placed by hand has
// none). A failure to write it changes nothing else.
void record_image_hash(const std::string& game_id, std::span<const std::uint8_t> bytes) {
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "0x%016llX\n", static_cast<unsigned long long>(image_hash(bytes)));
    const fs::path path = recorded_hash_path(game_id);
    const std::vector<std::uint8_t> recorded = read_whole_file(path);
    if (std::equal(recorded.begin(), recorded.end(), text, text + length)) return;
    write_image_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(length)));
}

// The header's fields in words: "title '<name>', country '<c>', version <n>". A header's bytes are
// no text of a known encoding (a Japanese title is Shift JIS): all but printable ASCII is written
// as "\xNN", so the line stays one line of valid text in a box and on the terminal.
std::string header_fields(std::string_view title, std::uint8_t country, std::uint8_t version) {
    std::string text = "title '";
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, byte >= 0x20 && byte < 0x7F ? "%c" : "\\x%02X", byte);
        text += escaped;
    }
    char country_text[8];
    std::snprintf(country_text, sizeof country_text, country > 0x20 && country < 0x7F ? "'%c'" : "0x%02X", country);
    return text + "', country " + country_text + ", version " + std::to_string(version);
}

std::string hash_text(std::uint64_t hash) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(hash));
    return text;
}

// Whether the chosen bytes were in one of the cartridge orders (and are now in big-endian order).
enum class ChosenBytes { in_no_cartridge_order, big_endian };

// What the refused file is beside the image `game` wants, from the bytes select_rom judged.
std::string refused_image_line(std::span<const std::uint8_t> bytes, ChosenBytes order, const GameEntry& game) {
    std::string line = "Wanted: " + game.display_name + ", the North American version 1.0 (" +
                       header_fields(game.internal_name, 'E', 0) +
                       (game.rom_hash != 0 ? ", XXH3-64 " + hash_text(game.rom_hash) : std::string()) + "); ";
    if (order == ChosenBytes::in_no_cartridge_order)
        return line + "the chosen file has no cartridge header (it starts as no image does).";
    if (bytes.size() <= header_version_offset) {
        return line + "the chosen file's header is cut short (" + std::to_string(bytes.size()) + " bytes).";
    }
    std::string_view title(reinterpret_cast<const char*>(bytes.data()) + header_name_offset, header_title_size);
    title = title.substr(0, title.find('\0'));
    title = title.substr(0, title.find_last_not_of(' ') + 1);
    line += "the chosen file's header names " +
            header_fields(title, bytes[header_country_offset], bytes[header_version_offset]);
    if (game.rom_hash != 0) line += ", XXH3-64 " + hash_text(image_hash(bytes));
    return line + ".";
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
        // In the words the launcher uses of the image it takes.
        return "This ROM is the correct game, but the wrong version.\nThis project requires the game's North "
               "American version 1.0.";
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

std::optional<fs::path> set_aside_image(const std::string& game_id) {
    std::lock_guard lock(set_aside_mutex);
    const auto it = set_aside_images.find(game_id);
    if (it == set_aside_images.end()) return std::nullopt;
    return it->second;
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

SelectRomResult select_rom(const fs::path& path, const std::string& game_id, std::string* refusal) {
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) return SelectRomResult::UnknownError;

    std::vector<std::uint8_t> bytes = read_whole_file(path);
    if (bytes.empty()) return SelectRomResult::OpenFailed;
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
    if (!to_big_endian(bytes)) {
        if (refusal != nullptr) *refusal = refused_image_line(bytes, ChosenBytes::in_no_cartridge_order, *game);
        return SelectRomResult::NotValidRom;
    }

    if (image_accepted(bytes, *game)) {
        if (!write_image_file(stored_image_path(game_id), bytes)) return SelectRomResult::UnknownError;
        if (game->rom_hash == 0) record_image_hash(game_id, bytes);
        {
            std::lock_guard lock(set_aside_mutex);
            set_aside_images.erase(game_id);
        }
        return SelectRomResult::Ok;
    }
    if (refusal != nullptr) *refusal = refused_image_line(bytes, ChosenBytes::big_endian, *game);
    if (header_names_game(bytes, game->internal_name)) return SelectRomResult::WrongVersion;
    return SelectRomResult::WrongGame;
}

fs::path stored_image_path(const std::string& game_id) { return get_config_path() / (game_id + ".z64"); }

fs::path recorded_hash_path(const std::string& game_id) {
    fs::path path = stored_image_path(game_id);
    path += ".xxh3";
    return path;
}

bool image_accepted(std::span<const std::uint8_t> bytes, const GameEntry& game) {
    // An empty file is never a valid image, whatever the game declares.
    if (bytes.empty()) return false;
    if (game.rom_hash != 0) return image_hash_matches(bytes, game.rom_hash);
    return bytes.size() > header_version_offset && header_names_game(bytes, game.internal_name) &&
           bytes[header_country_offset] == 'E' && bytes[header_version_offset] == 0;
}

bool check_stored_image(const GameEntry& entry) {
    const std::optional<std::vector<std::uint8_t>> bytes =
        read_valid_stored_image(stored_image_path(entry.game_id), entry);
    if (bytes && entry.rom_hash == 0) record_image_hash(entry.game_id, *bytes);
    return bytes.has_value();
}

bool load_stored_image(const std::string& game_id) {
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) return false;
    std::optional<std::vector<std::uint8_t>> bytes = read_valid_stored_image(stored_image_path(game_id), *game);
    if (!bytes) return false;
    set_loaded_rom(std::move(*bytes));
    return true;
}

void set_aside_unusable_image(const std::string& game_id, const std::string& reason) {
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) return;
    const fs::path path = stored_image_path(game_id);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    set_aside_invalid_image(path, reason, *game);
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
    {
        std::lock_guard lock(valid_images_mutex);
        valid_stored_images.clear();
    }
    std::lock_guard lock(set_aside_mutex);
    set_aside_images.clear();
}

} // namespace quarn
