#include "quarn/safe_file.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// A file the user marked read-only keeps its content, even for a process (root) that the
// permission bits would not stop.
bool is_read_only(const fs::path& path, const fs::file_status& status) {
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
        return true;
    }
    return ::access(path.c_str(), W_OK) != 0;
}

std::atomic<DataSyncCall> data_sync_call{&::fsync};

} // namespace

DataSyncCall replace_data_sync(DataSyncCall call) { return data_sync_call.exchange(call ? call : &::fsync); }

// Pushes the file's data to the device, so that the rename that follows can never make a file
// name point at data that a power loss then takes away. Only an error that says the data did not
// get there fails; file systems that cannot sync at all pass.
bool sync_file_data(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file this process may write but not read cannot be synced; the rename still decides.
        return true;
    }
    const int result = data_sync_call.load()(fd);
    const int error = errno;
    ::close(fd);
    if (result == 0) {
        return true;
    }
    return error != EIO && error != ENOSPC && error != EDQUOT;
}

// Makes the rename itself durable; best effort.
void sync_directory(const fs::path& file_path) {
    fs::path folder = file_path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

// Makes `backup` a copy of `file` in one atomic step, so that a crash leaves either the old or
// the new backup, never a torn one. The copy is prepared under a staging name as a hard link
// (no data copied) or, where the file system has none, as a real copy.
bool replace_backup(const fs::path& file, const fs::path& backup) {
    const fs::path staging = with_suffix(backup, ".temp");
    std::error_code error;
    fs::remove(staging, error);
    if (::link(file.c_str(), staging.c_str()) != 0) {
        if (!fs::copy_file(file, staging, fs::copy_options::overwrite_existing, error) || !sync_file_data(staging)) {
            fs::remove(staging, error);
            return false;
        }
    }
    fs::rename(staging, backup, error);
    if (error) {
        fs::remove(staging, error);
        return false;
    }
    return true;
}

// Records why a save failed, for the caller's one line about it.
bool failed(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

std::string quoted(const fs::path& path) { return '"' + path.string() + '"'; }

bool same_json_kind(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.is_number() && b.is_number()) {
        return true;
    }
    return a.type() == b.type();
}

} // namespace

fs::path backup_path_of(const fs::path& path) { return with_suffix(path, ".bak"); }

fs::path temp_path_of(const fs::path& path) { return with_suffix(path, ".temp"); }

std::ifstream open_input_file_with_backup(const fs::path& path, std::ios_base::openmode mode) {
    std::ifstream stream(path, mode | std::ios_base::in);
    if (!stream.good()) {
        return open_input_backup_file(path, mode);
    }
    return stream;
}

std::ifstream open_input_backup_file(const fs::path& path, std::ios_base::openmode mode) {
    return std::ifstream(backup_path_of(path), mode | std::ios_base::in);
}

std::ofstream open_output_temp_file(const fs::path& path, std::ios_base::openmode mode) {
    return std::ofstream(temp_path_of(path), mode | std::ios_base::out | std::ios_base::trunc);
}

bool close_output_temp_file(std::ofstream& stream) {
    stream.flush();
    const bool written = stream.good();
    stream.close();
    return written && !stream.fail();
}

bool finalize_output_file_with_backup(const fs::path& path, const FileIsWhole& is_whole, std::string* why) {
    const fs::path backup = backup_path_of(path);
    const fs::path temp = temp_path_of(path);
    std::error_code error;

    if (!fs::is_regular_file(fs::status(temp, error))) {
        return failed(why, "the new content " + quoted(temp) + " is missing");
    }
    const fs::file_status file_status = fs::status(path, error);
    const bool file_exists = fs::exists(file_status);
    if (file_exists && is_read_only(path, file_status)) {
        return failed(why, "the file is read-only");
    }
    if (!sync_file_data(temp)) {
        return failed(why, "the new content did not reach the disk");
    }

    if (file_exists && (!is_whole || is_whole(path))) {
        const fs::file_status backup_status = fs::status(backup, error);
        if (fs::exists(backup_status) && is_read_only(backup, backup_status)) {
            return failed(why, "its backup " + quoted(backup) + " is read-only");
        }
        if (!replace_backup(path, backup)) {
            return failed(why, "the previous content could not be kept as " + quoted(backup));
        }
    }

    if (file_exists) {
        // The new file takes the old one's place, permissions included.
        fs::permissions(temp, file_status.permissions(), error);
    }
    fs::rename(temp, path, error);
    if (error) {
        return failed(why, "renaming " + quoted(temp) + " over it failed (" + error.message() + ")");
    }
    sync_directory(path);
    return true;
}

bool read_json_from_stream(std::istream& stream, nlohmann::json& out) {
    if (!stream.good()) {
        return false;
    }
    try {
        // The stream operator parses one value and leaves whatever follows it unread.
        stream >> out;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

bool read_json_with_backups(const fs::path& path, nlohmann::json& out) {
    {
        std::ifstream stream(path, std::ios_base::in);
        if (read_json_from_stream(stream, out)) {
            return true;
        }
    }
    std::ifstream backup = open_input_backup_file(path);
    return read_json_from_stream(backup, out);
}

bool save_json_with_backups(const fs::path& path, const nlohmann::json& value, std::string* why) {
    std::string text;
    try {
        text = value.dump(4);
    } catch (const nlohmann::json::exception&) {
        return failed(why, "the content cannot be written as JSON (a text that is not valid UTF-8)");
    }

    std::ofstream stream = open_output_temp_file(path);
    if (!stream.good()) {
        return failed(why, "cannot create " + quoted(temp_path_of(path)) + " (" + std::strerror(errno) + ")");
    }
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!close_output_temp_file(stream)) {
        return failed(why, "cannot write " + quoted(temp_path_of(path)) + " completely");
    }

    return finalize_output_file_with_backup(
        path,
        [&value](const fs::path& previous) {
            std::ifstream in(previous, std::ios_base::in);
            nlohmann::json old;
            return read_json_from_stream(in, old) && same_json_kind(old, value);
        },
        why);
}

} // namespace quarn
