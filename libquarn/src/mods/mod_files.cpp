#include "mod_files.h"

#include "platform/read_file.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace quarn::mods {

namespace {

bool is_root_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

class FolderHandle final : public ModFileHandle {
public:
    explicit FolderHandle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::optional<std::vector<std::uint8_t>> read(const std::string& name, std::string* why) override {
        if (!exists(name)) {
            if (why) *why = "no " + name;
            return std::nullopt;
        }
        std::optional<std::vector<std::uint8_t>> data = platform::read_binary_file(folder_ / name);
        if (!data && why) *why = "cannot read " + name;
        return data;
    }

    bool exists(const std::string& name) override {
        if (!is_root_name(name)) return false;
        std::error_code error;
        return std::filesystem::is_regular_file(folder_ / name, error);
    }

    std::uint64_t size(const std::string& name) override {
        if (!exists(name)) return 0;
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(folder_ / name, error);
        return error ? 0 : bytes;
    }

private:
    std::filesystem::path folder_;
};

class ZipHandle final : public ModZip {
public:
    ZipHandle(zip_t* archive, std::vector<Entry> entries) : archive_(archive), entries_(std::move(entries)) {}
    ~ZipHandle() override { zip_discard(archive_); }

    std::optional<std::vector<std::uint8_t>> read(const std::string& name, std::string* why) override {
        const zip_int64_t index = locate(name);
        if (index < 0) {
            if (why) *why = "no " + name;
            return std::nullopt;
        }
        std::vector<std::uint8_t> data;
        // The declared size is the archive's claim: reserve no more than a sane part of it.
        data.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(entries_[static_cast<std::size_t>(index)].size, 1 << 24)));
        std::string fault;
        const bool copied = copy_entry(
            static_cast<std::size_t>(index),
            [&data](const std::uint8_t* bytes, std::size_t size) {
                data.insert(data.end(), bytes, bytes + size);
                return true;
            },
            fault);
        if (!copied) {
            if (why) *why = "cannot read " + name;
            return std::nullopt;
        }
        return data;
    }

    bool exists(const std::string& name) override { return locate(name) >= 0; }

    std::uint64_t size(const std::string& name) override {
        const zip_int64_t index = locate(name);
        return index < 0 ? 0 : entries_[static_cast<std::size_t>(index)].size;
    }

    const std::vector<Entry>& entries() const override { return entries_; }

    bool copy_entry(std::size_t index, const ByteSink& sink, std::string& why) override {
        if (index >= entries_.size()) {
            why = "no such entry";
            return false;
        }
        const std::uint64_t declared = entries_[index].size;
        zip_file_t* file = zip_fopen_index(archive_, index, 0);
        if (!file) {
            why = zip_error_strerror(zip_get_error(archive_));
            return false;
        }
        // Asks for one byte past the declared size each time, so that data running past it is seen;
        // libzip checks the checksum when the end is reached.
        std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
        std::uint64_t total = 0;
        bool ok = true;
        while (ok) {
            const std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), declared - total + 1);
            const zip_int64_t got = zip_fread(file, buffer.data(), wanted);
            if (got < 0) {
                why = zip_error_strerror(zip_file_get_error(file));
                ok = false;
            } else if (got == 0) {
                break;
            } else if (static_cast<std::uint64_t>(got) > declared - total) {
                why = "data runs past the declared size";
                ok = false;
            } else {
                total += static_cast<std::uint64_t>(got);
                if (!sink(buffer.data(), static_cast<std::size_t>(got))) {
                    why = "cannot write the copy";
                    ok = false;
                }
            }
        }
        zip_fclose(file);
        if (ok && total != declared) {
            why = "fewer bytes than declared";
            ok = false;
        }
        return ok;
    }

private:
    zip_int64_t locate(const std::string& name) const {
        return is_root_name(name) ? zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_STRICT) : -1;
    }

    zip_t* archive_;
    std::vector<Entry> entries_;
};

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool has_control_character(std::string_view text) { return std::any_of(text.begin(), text.end(), is_control); }

// Why an entry name cannot be kept; empty when it is sound. `stored` is the name's bytes as the
// archive holds them: in a CP437 name the bytes below 0x20 read as picture glyphs, yet they are
// the control codes of the same positions, and are refused as such.
std::string entry_name_fault(const std::string& raw, const char* stored) {
    if (has_control_character(raw) || has_control_character(stored)) return "control character";
    std::string name = raw;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (!name.empty() && name.front() == '/') return "absolute name";
    if (name.size() >= 2 && name[1] == ':') return "drive letter";
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return "\"..\" component";
        start = end + 1;
    }
    return {};
}

std::uint64_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
    return value;
}

// The entry names of the zip's central directory as stored, in its order; nullopt when the
// directory cannot be walked. libzip reads a NUL in a name as a space, so only the stored bytes
// show one; and it refuses a UTF-8 name with a control character without saying which entry.
std::optional<std::vector<std::string>> stored_entry_names(const std::filesystem::path& file) {
    constexpr std::uint32_t end_signature = 0x06054b50, locator_signature = 0x07064b50;
    constexpr std::uint32_t end64_signature = 0x06064b50, entry_signature = 0x02014b50;
    constexpr std::size_t end_size = 22, locator_size = 20, end64_size = 56, entry_size = 46;
    std::ifstream stream(file, std::ios::binary);
    std::error_code error;
    const std::uint64_t file_size = std::filesystem::file_size(file, error);
    if (!stream || error || file_size < end_size) return std::nullopt;
    auto read_at = [&](std::uint64_t offset, std::uint64_t size) -> std::optional<std::vector<std::uint8_t>> {
        if (offset > file_size || size > file_size - offset) return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        stream.seekg(static_cast<std::streamoff>(offset));
        if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
        return bytes;
    };
    // The end record lies in the last 64 KiB and its comment. A comment may hold bytes that look
    // like an end record, so the record read is the last one whose comment ends the file, as the
    // consistency check libzip opens with demands; failing that, the last one found.
    const std::uint64_t tail_start = file_size - std::min<std::uint64_t>(file_size, end_size + 0xffff);
    const auto tail = read_at(tail_start, file_size - tail_start);
    if (!tail) return std::nullopt;
    std::size_t end = static_cast<std::size_t>(-1);
    for (std::size_t at = tail->size() - end_size + 1; at-- > 0;) {
        if (little_endian(*tail, at, 4) != end_signature) continue;
        if (end == static_cast<std::size_t>(-1)) end = at;
        if (at + end_size + little_endian(*tail, at + 20, 2) == tail->size()) {
            end = at;
            break;
        }
    }
    if (end == static_cast<std::size_t>(-1)) return std::nullopt;
    std::uint64_t count = little_endian(*tail, end + 10, 2);
    std::uint64_t directory_size = little_endian(*tail, end + 12, 4);
    std::uint64_t directory_offset = little_endian(*tail, end + 16, 4);
    if (count == 0xffff || directory_size == 0xffffffff || directory_offset == 0xffffffff) {
        const std::uint64_t end_offset = tail_start + end;
        if (end_offset < locator_size) return std::nullopt;
        const auto locator = read_at(end_offset - locator_size, locator_size);
        if (!locator || little_endian(*locator, 0, 4) != locator_signature) return std::nullopt;
        const auto end64 = read_at(little_endian(*locator, 8, 8), end64_size);
        if (!end64 || little_endian(*end64, 0, 4) != end64_signature) return std::nullopt;
        count = little_endian(*end64, 32, 8);
        directory_size = little_endian(*end64, 40, 8);
        directory_offset = little_endian(*end64, 48, 8);
    }
    const auto directory = read_at(directory_offset, directory_size);
    if (!directory) return std::nullopt;
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (directory->size() - at < entry_size || little_endian(*directory, at, 4) != entry_signature)
            return std::nullopt;
        const std::size_t name_size = static_cast<std::size_t>(little_endian(*directory, at + 28, 2));
        const std::size_t extra_size = static_cast<std::size_t>(little_endian(*directory, at + 30, 2));
        const std::size_t comment_size = static_cast<std::size_t>(little_endian(*directory, at + 32, 2));
        const std::size_t record = entry_size + name_size + extra_size + comment_size;
        if (directory->size() - at < record) return std::nullopt;
        names.emplace_back(reinterpret_cast<const char*>(directory->data() + at + entry_size), name_size);
        at += record;
    }
    return names;
}

// A stored name for a message, each control byte written as "\xNN" so that the line stays one
// line of plain text.
std::string printable_name(const std::string& stored) {
    std::string out;
    for (char c : stored) {
        if (is_control(c)) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return out;
}

// The first stored name holding a NUL or control character, as the detail of a damaged archive.
std::optional<std::string> stored_name_fault(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (has_control_character(name))
            return "entry \"" + printable_name(name) + "\": control character";
    }
    return std::nullopt;
}

// The first entry whose name repeats an earlier one, as libzip reads names (so that a CP437 name
// and a UTF-8 one of the same text count as one), for an archive libzip refused as holding a
// repeated name. Read again without the consistency check, which alone refuses repeats; the
// stored bytes serve when even that open fails.
std::string repeated_name_fault(const std::filesystem::path& file) {
    std::set<std::string> seen;
    int code = 0;
    if (zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &code)) {
        std::optional<std::string> repeated;
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count && !repeated; ++i) {
            const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
            if (name && !seen.insert(name).second) repeated = name;
        }
        zip_discard(archive);
        if (repeated) return "entry \"" + printable_name(*repeated) + "\": repeated name";
    } else if (const auto names = stored_entry_names(file)) {
        for (const std::string& name : *names) {
            if (!seen.insert(name).second) return "entry \"" + printable_name(name) + "\": repeated name";
        }
    }
    return "repeated name";
}

} // namespace

std::unique_ptr<ModFileHandle> open_mod_folder(const std::filesystem::path& folder) {
    return std::make_unique<FolderHandle>(folder);
}

std::unique_ptr<ModFileHandle> open_mod_zip(const std::filesystem::path& file, ModOpenError& error,
                                            std::string& detail) {
    return open_mod_zip_whole(file, error, detail);
}

std::unique_ptr<ModZip> open_mod_zip_whole(const std::filesystem::path& file, ModOpenError& error,
                                           std::string& detail) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        // Two entries of one name make an archive whose members depend on the reader: damaged, as
        // any other broken directory, naming the entry.
        if (code == ZIP_ER_EXISTS) {
            error = ModOpenError::DamagedArchive;
            detail = repeated_name_fault(file);
            return nullptr;
        }
        // A name libzip refuses is named when the directory shows it.
        if (const auto names = code == ZIP_ER_INCONS ? stored_entry_names(file) : std::nullopt) {
            if (auto fault = stored_name_fault(*names)) {
                error = ModOpenError::DamagedArchive;
                detail = std::move(*fault);
                return nullptr;
            }
        }
        zip_error_t zip_error;
        zip_error_init_with_code(&zip_error, code);
        error = ModOpenError::NotAZip;
        detail = zip_error_strerror(&zip_error);
        zip_error_fini(&zip_error);
        return nullptr;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Only the stored names show a NUL, and a control byte of a CP437 name as the byte it is. A
    // directory this walk cannot read, or reads with another number of entries than libzip, is
    // not the one libzip read (a forged end record, say), so its names went unchecked: damaged.
    const auto names = stored_entry_names(file);
    std::optional<std::string> directory_fault;
    if (!names || names->size() != static_cast<std::uint64_t>(count)) {
        directory_fault = "the central directory does not agree with its end record";
    } else {
        directory_fault = stored_name_fault(*names);
    }
    if (directory_fault) {
        zip_discard(archive);
        error = ModOpenError::DamagedArchive;
        detail = std::move(*directory_fault);
        return nullptr;
    }
    std::set<std::string> seen;
    std::vector<ModZip::Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        // Names without the UTF-8 flag are CP437, as the zip format says; lookups read them alike.
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
        const char* stored = raw ? zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW) : nullptr;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        std::string fault;
        std::string name = raw ? raw : "";
        if (!raw || !stored) {
            fault = "unreadable name";
        } else {
            fault = entry_name_fault(name, stored);
        }
        if (fault.empty() &&
            zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16)) {
            fault = "symbolic link";
        }
        if (fault.empty()) {
            std::string folded = name;
            for (char& c : folded) {
                if (c == '\\') c = '/';
            }
            if (!seen.insert(folded).second) fault = "repeated name";
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (fault.empty() &&
            (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)))
            fault = "unreadable size";
        if (!fault.empty()) {
            zip_discard(archive);
            error = ModOpenError::DamagedArchive;
            detail = "entry \"" + printable_name(name) + "\": " + fault;
            return nullptr;
        }
        entries.push_back({std::move(name), stat.size});
    }
    return std::make_unique<ZipHandle>(archive, std::move(entries));
}

} // namespace quarn::mods
