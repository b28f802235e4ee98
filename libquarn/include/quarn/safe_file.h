#pragma once
// Safe rewriting of the files the program keeps (configurations, save memory, mods list, input
// profiles). A writer never opens the real file for writing: it writes `<path>.temp`, and only
// when that is complete does it keep the previous file as `<path>.bak` and install the new
// content. A reader that cannot open or parse the file falls back to `<path>.bak`; `.temp` is
// never read. The functions keep no state and take no locks; one writer per path at a time.
//
// Installation is an atomic rename, and so is the replacement of `.bak`: the real file is at every
// moment either the old or the new content, never a torn mix, whatever point a crash or power
// loss interrupts. An interrupted replacement of `.bak` may leave `<path>.bak.temp`, which is
// never read and is removed by the next write.

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <istream>
#include <string>

namespace quarn {

// Siblings of a stored file; the suffix is appended to the whole name ("a.json" -> "a.json.bak").
std::filesystem::path backup_path_of(const std::filesystem::path& path);
std::filesystem::path temp_path_of(const std::filesystem::path& path);

// Opens the file for reading; when that fails, `<path>.bak` instead. The caller tests the stream.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode = {});
std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode = {});

// Creates or truncates `<path>.temp` for writing.
std::ofstream open_output_temp_file(const std::filesystem::path& path, std::ios_base::openmode mode = {});

// Flushes and closes a stream from open_output_temp_file; true only when every byte written to it
// reached the file. A writer installs `.temp` only after this returned true.
bool close_output_temp_file(std::ofstream& stream);

// Pushes the file's data to the device, so that a rename that follows can never make a name point
// at data a power loss takes away; false only when an error (EIO, ENOSPC, EDQUOT) says the data
// did not get there.
bool sync_file_data(const std::filesystem::path& path);
// The call sync_file_data makes on the open file, fsync's shape: 0, or -1 with errno set. Tests
// put in one that fails as a failing disk does; null puts fsync back. Returns the one replaced.
using DataSyncCall = int (*)(int fd);
DataSyncCall replace_data_sync(DataSyncCall call);
// Makes renames in the file's folder durable; best effort.
void sync_directory(const std::filesystem::path& file_path);

// Tells whether the file now at `path` is a complete copy worth keeping as `.bak`.
using FileIsWhole = std::function<bool(const std::filesystem::path& path)>;

// Installs `<path>.temp` as the file, keeping the previous file as `<path>.bak`. Returns false,
// with the file unchanged, when `.temp` is missing, when the file or `.bak` is read-only (no
// owner write permission, or not writable by this process), when the previous file cannot be
// copied to `.bak`, or when the rename fails. When `is_whole` is given and says the previous
// file is not whole (a file torn by some earlier fault), the new content is installed but the
// existing `.bak` is kept rather than replaced by the torn file. On failure `why`, when given,
// receives the reason in a few words, for the caller's message.
bool finalize_output_file_with_backup(const std::filesystem::path& path, const FileIsWhole& is_whole = {},
                                      std::string* why = nullptr);

// Parses one JSON value (strict grammar, no comments); text after the first complete value is
// not examined. False when the stream is not good or holds no valid value.
bool read_json_from_stream(std::istream& stream, nlohmann::json& out);

// Reads the file as JSON, falling back to `<path>.bak`.
bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& out);

// Writes the value pretty-printed (four-space indent, keys in ascending order) through
// `<path>.temp` and installs it. False, with the file untouched, when `.temp` cannot be created
// or written completely, when the value cannot be written as JSON (a string that is not valid
// UTF-8), or when installing fails. A previous file that does not parse as JSON of the same kind
// as `value` is not copied over `.bak`. On failure `why`, when given, receives the reason.
bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& value, std::string* why = nullptr);

} // namespace quarn
