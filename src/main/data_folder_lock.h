#pragma once
// One copy of the program at a time on a data folder: each would write the other's configuration,
// saves and mods list.

#include <filesystem>
#include <string>

namespace t2 {

// The file in the data folder whose lock the running copy holds.
inline constexpr const char* lock_file_name = "running.lock";

// Takes the data folder's lock for as long as the process lives; false, once said on standard
// error, when another copy holds it. The lock is the kernel's record lock on "running.lock": it goes
// with the process however it ends, so a file left behind by one that died never blocks, and a
// child forked without exec (SDL's message box is one) does not hold it, so a box left by a killed
// copy never keeps the next one out. When the file cannot be opened for writing (a folder in its
// place, a read-only data folder) that is said in one line, and a read lock on what can be opened
// (the file, or else the folder itself) still keeps out a copy started later; true then, and true
// with nothing locked when not even that can be opened, or the file system refuses record locks
// (one line then says what could not be opened or locked, and that nothing keeps a second copy out).
bool lock_data_folder(const std::filesystem::path& folder);

// What lock_data_folder says of another copy holding the lock: "<title> is already running on the
// data folder <folder>; only one copy can use it at a time."
std::string already_running_line(const std::filesystem::path& folder);
// The box that refuses the second copy (a person who started it from a desktop sees no terminal):
// that line, and what to do.
std::string second_copy_box_text(const std::filesystem::path& folder);

} // namespace t2
