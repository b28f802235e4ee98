/*
 * Locates the running executable through /proc and picks the folder for a program's data, a
 * portable folder coming before the user's environment. A lookup that finds nothing gives nullopt
 * or an empty path.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace platform {

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

std::filesystem::path user_data_home() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over: "data" with HOME=/home/u gives /home/u/.local/share.
    if (data_home != nullptr && data_home[0] != '\0' && std::filesystem::path(data_home).is_absolute()) {
        return data_home;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".local" / "share";
    return {};
}

std::filesystem::path app_data_folder(const std::string& program_id, const std::filesystem::path& portable_folder) {
    std::error_code error;
    // The overload taking an error code turns a failed check into "not portable" instead of an
    // exception.
    if (!portable_folder.empty() && std::filesystem::is_regular_file(portable_folder / "portable.txt", error)) {
        return portable_folder;
    }
    std::filesystem::path home = user_data_home();
    if (home.empty()) return {};
    return home / program_id;
}

} // namespace platform
