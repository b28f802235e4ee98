#include "quarn/game_registry.h"

#include "quarn/config_path.h"
#include "quarn/game_start.h"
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

// The cartridge's first byte lies at cartridge address 0x10000000; the game start copies the boot
// code from the image, which must hold it.
static_assert(smallest_image_size == boot_code_cartridge_address - 0x10000000u + boot_code_size);

// How much of a chosen file is read before anything is judged: the header and more.
constexpr std::size_t judged_start_size = 0x1000;

// What keeps an image (big-endian order) from being the game's, in the order it is judged.
enum class ImageFault {
    none,
    empty,
    too_large,
    no_cartridge_header, // it does not begin with the cartridge's mark
    header_cut_short,    // too short for the header's country and version
    other_game,
    other_release, // the header names the game, but another release (or other bytes than the hash's)
    too_small,     // too small for the boot code
};

// The one check of an image: `start` holds its first bytes (the whole image, or at least its first
// judged_start_size bytes) and `size` is its whole size. A game registered with a hash is judged
// by the hash, which needs the whole image: from a part of it, only the first three faults are
// found.
ImageFault image_fault(std::span<const std::uint8_t> start, std::uint64_t size, const GameEntry& game) {
    if (size == 0) return ImageFault::empty;
    if (size > largest_image_size) return ImageFault::too_large;
    if (cartridge_byte_order(start) != ByteOrder::BigEndian) return ImageFault::no_cartridge_header;
    const bool names_game = header_names_game(start, game.internal_name);
    if (game.rom_hash == 0) {
        if (start.size() <= header_version_offset) return ImageFault::header_cut_short;
        if (!names_game) return ImageFault::other_game;
        if (start[header_country_offset] != 'E' || start[header_version_offset] != 0) return ImageFault::other_release;
    } else {
        if (start.size() < size) return ImageFault::none; // the hash decides, once the whole is read
        if (!image_hash_matches(start, game.rom_hash))
            return names_game ? ImageFault::other_release : ImageFault::other_game;
    }
    return size < smallest_image_size ? ImageFault::too_small : ImageFault::none;
}

SelectRomResult result_of(ImageFault fault) {
    switch (fault) {
    case ImageFault::none: return SelectRomResult::Ok;
    case ImageFault::header_cut_short:
    case ImageFault::other_game: return SelectRomResult::WrongGame;
    case ImageFault::other_release: return SelectRomResult::WrongVersion;
    case ImageFault::empty:
    case ImageFault::too_large:
    case ImageFault::no_cartridge_header:
    case ImageFault::too_small: break;
    }
    return SelectRomResult::NotValidRom;
}

// A size in words: its bytes, and in MiB or GiB from a MiB up.
std::string size_text(std::uint64_t size) {
    char text[64];
    if (size >= (1ull << 30)) {
        std::snprintf(text, sizeof text, "%llu bytes (%.1f GiB)", static_cast<unsigned long long>(size),
                      static_cast<double>(size) / (1ull << 30));
    } else if (size >= (1ull << 20)) {
        std::snprintf(text, sizeof text, "%llu bytes (%.1f MiB)", static_cast<unsigned long long>(size),
                      static_cast<double>(size) / (1ull << 20));
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(size));
    }
    return text;
}

std::string too_large_text(std::uint64_t size) {
    return size_text(size) + ", larger than any cartridge image (" + std::to_string(largest_image_size >> 20) +
           " MiB at most)";
}

std::string too_small_text(std::uint64_t size) {
    return size_text(size) + ", too small to hold the game's boot code (" + std::to_string(smallest_image_size) +
           " bytes at least)";
}

// Appends up to `most` bytes read from `fd` to `bytes`, fewer at the file's end; false, with the
// errno in `error`, when a read fails.
bool read_up_to(int fd, std::uint64_t most, std::vector<std::uint8_t>& bytes, int& error) {
    constexpr std::size_t chunk = 1 << 20;
    while (most > 0) {
        const std::size_t start = bytes.size();
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(most, chunk));
        bytes.resize(start + room);
        const ssize_t got = ::read(fd, bytes.data() + start, room);
        if (got < 0 && errno == EINTR) {
            bytes.resize(start);
            continue;
        }
        if (got < 0) {
            error = errno;
            bytes.resize(start);
            return false;
        }
        bytes.resize(start + static_cast<std::size_t>(got));
        if (got == 0) break;
        most -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// The name of the first member of a zip archive from its first local header, when the bytes hold
// it; empty otherwise.
std::string first_zip_member(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t name_at = 30;
    if (bytes.size() < name_at || bytes[2] != 3 || bytes[3] != 4) return {};
    const std::size_t length = bytes[26] | std::size_t{bytes[27]} << 8;
    if (bytes.size() < name_at + length) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()) + name_at, length);
}

bool is_zip_archive(std::span<const std::uint8_t> bytes) {
    // A local file header, an empty archive's end record, or a split archive's mark.
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
           ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8));
}

// The stored image as it lies in the folder. A symbolic link is never followed: whoever placed
// it may point it anywhere, and nothing of the target is read or moved.
struct StoredFile {
    enum class Kind { Missing, Regular, SymbolicLink, NotAFile, Unreadable, TooLarge };
    Kind kind = Kind::Missing;
    std::vector<std::uint8_t> bytes; // not read when TooLarge
    std::uint64_t size = 0;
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
    // A file larger than any image (placed by hand) is judged by its size alone, never read.
    if (static_cast<std::uint64_t>(info.st_size) > largest_image_size) {
        file.kind = StoredFile::Kind::TooLarge;
        file.size = static_cast<std::uint64_t>(info.st_size);
    } else if (read_up_to(fd, largest_image_size + 1, file.bytes, error)) {
        file.kind = file.bytes.size() > largest_image_size ? StoredFile::Kind::TooLarge : StoredFile::Kind::Regular;
        file.size = file.bytes.size();
        if (file.kind == StoredFile::Kind::TooLarge) file.bytes = {};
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
    case StoredFile::Kind::TooLarge: return "it is " + too_large_text(file.size);
    case StoredFile::Kind::Missing:
    case StoredFile::Kind::Regular: break;
    }
    if (file.bytes.empty()) return "it is empty";
    if (image_fault(file.bytes, file.bytes.size(), game) == ImageFault::too_small)
        return "it is " + too_small_text(file.bytes.size());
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

// Moves the file at `path` to the first free name of set_aside_name: 0 with the name in `aside`,
// else the errno of the rename that failed (EEXIST: every name is taken).
int move_aside(const fs::path& path, fs::path& aside) {
    int error = EEXIST;
    for (int number = 0; number < set_aside_names && error == EEXIST; ++number) {
        aside = set_aside_name(path, number);
        error = rename_without_replacing(path, aside);
    }
    return error;
}

// A stored image that is not valid is moved aside to the first free name of set_aside_name rather
// than deleted, and no file moved aside before is ever replaced, so that a person's only copy is
// never lost; the next check then finds no image, and the game has no valid stored image. The
// rename moves a symbolic link itself, never its target. One that cannot be moved stays where it
// is, is said on standard error, and fails every later check as well.
void set_aside_invalid_image(const fs::path& path, const std::string& reason, const GameEntry& game) {
    fs::path aside;
    const int error = move_aside(path, aside);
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

// What the game wants, the start of every refusal's line.
std::string wanted_image(const GameEntry& game) {
    return "Wanted: " + game.display_name + ", the North American version 1.0 (" +
           header_fields(game.internal_name, 'E', 0) +
           (game.rom_hash != 0 ? ", XXH3-64 " + hash_text(game.rom_hash) : std::string()) + "); ";
}

// What the chosen file is beside the image `game` wants, from what select_rom judged: `start` in
// big-endian order where the file is in a cartridge order (the file's own bytes otherwise), the
// whole image where the fault needed it, and the file's size.
std::string refused_image_line(std::span<const std::uint8_t> start, std::uint64_t size, ImageFault fault,
                               const GameEntry& game) {
    const std::string line = wanted_image(game) + "the chosen file";
    switch (fault) {
    case ImageFault::empty: return line + " is empty (0 bytes).";
    case ImageFault::too_large: return line + " is " + too_large_text(size) + ".";
    case ImageFault::no_cartridge_header:
        if (is_zip_archive(start)) {
            const std::string member = first_zip_member(start);
            return line + " is a zip archive, not a cartridge image: take the image out of it" +
                   (member.empty() ? std::string() : " (it holds " + member + ")") + " and choose that file.";
        }
        return line + " has no cartridge header (it starts as no image does).";
    case ImageFault::none:
    case ImageFault::header_cut_short:
    case ImageFault::other_game:
    case ImageFault::other_release:
    case ImageFault::too_small: break;
    }
    if (start.size() <= header_version_offset)
        return line + "'s header is cut short (" + std::to_string(size) + " bytes).";
    std::string_view title(reinterpret_cast<const char*>(start.data()) + header_name_offset, header_title_size);
    title = title.substr(0, title.find('\0'));
    title = title.substr(0, title.find_last_not_of(' ') + 1);
    std::string names =
        line + "'s header names " + header_fields(title, start[header_country_offset], start[header_version_offset]);
    if (game.rom_hash != 0 && fault != ImageFault::too_small) names += ", XXH3-64 " + hash_text(image_hash(start));
    if (fault == ImageFault::too_small) names += ", but it is " + too_small_text(size);
    return names + ".";
}

// Closes the descriptor when it goes.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Whether the stored file is a regular file holding exactly these bytes.
bool stored_file_holds(const fs::path& path, std::span<const std::uint8_t> bytes) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != bytes.size())
        return false;
    const StoredFile file = read_stored_file(path);
    return file.kind == StoredFile::Kind::Regular && std::ranges::equal(file.bytes, bytes);
}

// Writes the bytes to "<path>.temp"; true when all of them reached the file.
bool write_temp_image_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out = open_output_temp_file(path, std::ios::binary);
    if (!out.is_open()) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (close_output_temp_file(out)) return true;
    std::error_code error;
    fs::remove(temp_path_of(path), error);
    return false;
}

// Puts "<path>.temp" in the place of `path`; false, with the temporary file gone, when it cannot.
bool install_temp_image_file(const fs::path& path) {
    const fs::path temp = temp_path_of(path);
    std::error_code error;
    fs::rename(temp, path, error);
    if (!error) return true;
    fs::remove(temp, error);
    return false;
}

// Stores the accepted image for the game. An image stored before that differs is moved aside first
// (as an invalid one is, under the first free name) and said on standard output, so that choosing
// another image never loses one; the new one is written completely before anything moves, so a
// failed write leaves the stored image as it was.
bool store_chosen_image(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (stored_file_holds(path, bytes)) return true;
    if (!write_temp_image_file(path, bytes)) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        fs::path aside;
        if (const int error = move_aside(path, aside); error != 0) {
            std::fprintf(stderr, "The stored ROM %s is not replaced: it could not be moved aside (%s).\n",
                         path.string().c_str(), error == EEXIST ? "every name for it is taken" : std::strerror(error));
            std::error_code ignored;
            fs::remove(temp_path_of(path), ignored);
            return false;
        }
        std::printf("The stored ROM %s is replaced by the chosen one; the one it held was moved to %s.\n",
                    path.string().c_str(), aside.string().c_str());
        std::fflush(stdout);
        if (!install_temp_image_file(path)) {
            // The image moved aside goes back, so that the game keeps the image it had.
            rename_without_replacing(aside, path);
            return false;
        }
        return true;
    }
    return install_temp_image_file(path);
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
    if (refusal != nullptr) refusal->clear();
    const std::optional<GameEntry> game = find_game(game_id);
    if (!game) return SelectRomResult::UnknownError;
    const auto refused = [&](SelectRomResult result, const std::string& line) {
        if (refusal != nullptr) *refusal = line;
        return result;
    };
    const auto unreadable = [&](int error) {
        return refused(SelectRomResult::OpenFailed,
                       wanted_image(*game) + "the chosen file cannot be read: " + std::strerror(error) + ".");
    };
    const auto refuse = [&](std::span<const std::uint8_t> start, std::uint64_t whole, ImageFault fault) {
        return refused(result_of(fault), refused_image_line(start, whole, fault, *game));
    };

    // Opened once, so that what is judged and what is stored are the same file's bytes.
    const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return unreadable(errno);
    struct stat info {};
    const bool regular = ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
    // A regular file is judged by its size and first bytes before the rest is read; anything else
    // (a pipe) tells its size only by its end, and is read whole, at most one byte past the
    // largest image.
    std::uint64_t size = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (size > largest_image_size) return refuse({}, size, ImageFault::too_large);
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (!read_up_to(file.fd, regular ? judged_start_size : largest_image_size + 1, bytes, error))
        return unreadable(error);

    // A regular file's start judged in big-endian order (where it is in a cartridge order), at the
    // file's size padded to whole words as the stored image is.
    if (regular) {
        std::vector<std::uint8_t> start = bytes;
        start.resize((start.size() + 3) & ~std::size_t{3}, 0);
        if (!to_big_endian(start)) start = bytes;
        size = std::max<std::uint64_t>(size, bytes.size());
        const std::uint64_t padded = (size + 3) & ~std::uint64_t{3};
        if (const ImageFault fault = image_fault(start, padded, *game); fault != ImageFault::none)
            return refuse(start, padded, fault);
        // An image that may be the game's: read whole, once.
        bytes.reserve(static_cast<std::size_t>(size) + 1);
        if (!read_up_to(file.fd, largest_image_size + 1 - bytes.size(), bytes, error)) return unreadable(error);
    }
    // And judged whole, in the order it is stored in.
    const std::uint64_t read = bytes.size();
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
    if (!to_big_endian(bytes)) bytes.resize(read);
    if (const ImageFault fault = image_fault(bytes, bytes.size(), *game); fault != ImageFault::none)
        return refuse(bytes, fault == ImageFault::too_large ? read : bytes.size(), fault);

    if (!store_chosen_image(stored_image_path(game_id), bytes)) return SelectRomResult::UnknownError;
    if (game->rom_hash == 0) record_image_hash(game_id, bytes);
    {
        std::lock_guard lock(set_aside_mutex);
        set_aside_images.erase(game_id);
    }
    return SelectRomResult::Ok;
}

fs::path stored_image_path(const std::string& game_id) { return get_config_path() / (game_id + ".z64"); }

fs::path recorded_hash_path(const std::string& game_id) {
    fs::path path = stored_image_path(game_id);
    path += ".xxh3";
    return path;
}

bool image_accepted(std::span<const std::uint8_t> bytes, const GameEntry& game) {
    return image_fault(bytes, bytes.size(), game) == ImageFault::none;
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
    return write_temp_image_file(path, bytes) && install_temp_image_file(path);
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
