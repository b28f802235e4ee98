#include "mod_files.h"

#include <zip.h>

#include <fstream>
#include <set>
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
        std::ifstream stream(folder_ / name, std::ios::binary);
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        if (stream.bad()) {
            if (why) *why = "cannot read " + name;
            return std::nullopt;
        }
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

class ZipHandle final : public ModFileHandle {
public:
    explicit ZipHandle(zip_t* archive) : archive_(archive) {}
    ~ZipHandle() override { zip_discard(archive_); }

    std::optional<std::vector<std::uint8_t>> read(const std::string& name, std::string* why) override {
        const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_STRICT);
        if (!is_root_name(name) || index < 0) {
            if (why) *why = "no " + name;
            return std::nullopt;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
            if (why) *why = "cannot read " + name;
            return std::nullopt;
        }
        zip_file_t* file = zip_fopen_index(archive_, index, 0);
        if (!file) {
            if (why) *why = "cannot read " + name;
            return std::nullopt;
        }
        // Read one byte past the declared size: data running past it makes the member damaged.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(stat.size) + 1);
        zip_uint64_t total = 0;
        bool failed = false;
        while (total < data.size()) {
            const zip_int64_t got = zip_fread(file, data.data() + total, data.size() - total);
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0) break;
            total += static_cast<zip_uint64_t>(got);
        }
        zip_fclose(file);
        if (failed || total != stat.size) {
            if (why) *why = "cannot read " + name;
            return std::nullopt;
        }
        data.resize(total);
        return data;
    }

    bool exists(const std::string& name) override {
        return is_root_name(name) && zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_STRICT) >= 0;
    }

    std::uint64_t size(const std::string& name) override {
        const zip_int64_t index = is_root_name(name) ? zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_STRICT) : -1;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (index < 0 || zip_stat_index(archive_, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return 0;
        return stat.size;
    }

private:
    zip_t* archive_;
};

// Why an entry name cannot be kept; empty when it is sound.
std::string entry_name_fault(const std::string& raw) {
    for (unsigned char c : raw) {
        if (c < 0x20 || c == 0x7f) return "control character";
    }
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

} // namespace

std::unique_ptr<ModFileHandle> open_mod_folder(const std::filesystem::path& folder) {
    return std::make_unique<FolderHandle>(folder);
}

std::unique_ptr<ModFileHandle> open_mod_zip(const std::filesystem::path& file, ModOpenError& error,
                                            std::string& detail) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t zip_error;
        zip_error_init_with_code(&zip_error, code);
        error = ModOpenError::NotAZip;
        detail = zip_error_strerror(&zip_error);
        zip_error_fini(&zip_error);
        return nullptr;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::set<std::string> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        // Names without the UTF-8 flag are CP437, as the zip format says; lookups read them alike.
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        std::string fault;
        std::string name = raw ? raw : "";
        if (!raw) {
            fault = "unreadable name";
        } else {
            fault = entry_name_fault(name);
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
        if (!fault.empty()) {
            zip_discard(archive);
            error = ModOpenError::DamagedArchive;
            detail = "entry \"" + name + "\": " + fault;
            return nullptr;
        }
    }
    return std::make_unique<ZipHandle>(archive);
}

} // namespace quarn::mods
