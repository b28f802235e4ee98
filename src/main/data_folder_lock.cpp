#include "data_folder_lock.h"

#include "program_identity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace t2 {

namespace {

enum class Taken { yes, by_another, refused };

// A lock over the whole file. A record lock belongs to the process and goes when it closes any
// descriptor of the file: the descriptor stays open until the process ends, and nothing else in the
// program opens the lock file.
struct flock whole_file(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// Takes a lock of `type` on `fd`. Anything but another copy's lock in the way (a file system without
// record locks) is `refused`, its reason in `reason`.
Taken set_lock(int fd, short type, std::string& reason) {
    struct flock lock = whole_file(type);
    if (::fcntl(fd, F_SETLK, &lock) == 0) return Taken::yes;
    if (errno == EAGAIN || errno == EACCES) return Taken::by_another;
    reason = std::strerror(errno);
    return Taken::refused;
}

// A descriptor open for reading can only be locked for reading, which other readers share: the
// lock of any other copy, reader or writer, is looked for first. Two copies that start at the same
// moment can both pass.
Taken read_lock(int fd, std::string& reason) {
    struct flock held = whole_file(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &held) == 0 && held.l_type != F_UNLCK) return Taken::by_another;
    return set_lock(fd, F_RDLCK, reason);
}

constexpr const char* unguarded = "nothing keeps a second copy off the data folder";

} // namespace

bool lock_data_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path path = folder / lock_file_name;
    // Out of the programs the program starts (a forked child keeps the descriptor, never the lock).
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    Taken taken = Taken::yes;
    // What stands in the way is said in one line, and the copy runs unlocked where nothing could be
    // locked.
    std::string refused;
    if (fd >= 0) {
        taken = set_lock(fd, F_WRLCK, refused);
        if (taken == Taken::refused)
            std::fprintf(stderr, "%s: the lock file %s cannot be locked (%s); %s.\n", program_command_name(),
                         path.c_str(), refused.c_str(), unguarded);
    } else {
        const std::string reason = std::strerror(errno);
        bool on_folder = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            on_folder = true;
        }
        if (fd >= 0) taken = read_lock(fd, refused);
        const char* locked = on_folder ? "the data folder" : "it";
        std::string instead;
        if (fd < 0) {
            instead = unguarded;
        } else if (taken == Taken::refused) {
            instead = std::string(locked) + " cannot be locked for reading either (" + refused + "); " + unguarded;
        } else {
            instead = std::string(locked) + " is locked for reading instead, which keeps out a copy started later";
        }
        std::fprintf(stderr, "%s: the lock file %s cannot be opened for writing (%s); %s.\n", program_command_name(),
                     path.c_str(), reason.c_str(), instead.c_str());
    }
    if (taken != Taken::by_another) return true;
    std::fprintf(stderr, "%s: %s\n", program_command_name(), already_running_line(folder).c_str());
    ::close(fd);
    return false;
}

std::string already_running_line(const std::filesystem::path& folder) {
    return std::string(program_title()) + " is already running on the data folder " + folder.string() +
           "; only one copy can use it at a time.";
}

std::string second_copy_box_text(const std::filesystem::path& folder) {
    return already_running_line(folder) + "\n\nSwitch to the copy that runs, or close it and start the program again.";
}

} // namespace t2
