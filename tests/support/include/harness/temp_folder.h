#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.

#include "platform/read_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>

namespace harness {

namespace detail {

// A new folder named `prefix` and a random number under `base`, traversable by other users (for
// the tests that drop privileges).
inline std::filesystem::path make_folder(const std::filesystem::path& base, const std::string& prefix) {
    std::random_device random;
    std::filesystem::path path;
    do {
        path = base / (prefix + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return path;
}

// Removes `path` with everything in it. Tests take write rights away from files and folders; they
// are given back so that removal works.
inline void remove_folder(const std::filesystem::path& path) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink()) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path, error);
}

// The folder every test folder of this run lies in. The test program makes it as it starts and
// names it in QUARN_TEST_RUN_FOLDER for the children it starts (a death test runs the program
// again; a forked child shares it), which make their folders there too; it removes it with
// whatever is left as it exits. A child that ends without its destructors (a death test's, a
// crashing or killed child) so leaves nothing behind once its parent ends.
class RunFolder {
public:
    RunFolder() {
        if (const char* given = std::getenv(variable); given != nullptr && std::filesystem::is_directory(given)) {
            path_ = given;
            return;
        }
        path_ = make_folder(std::filesystem::temp_directory_path(), "quarn-test-run-");
        owner_ = getpid();
        setenv(variable, path_.c_str(), 1);
    }
    ~RunFolder() {
        // A forked child that exits normally runs this destructor too: the folder is its parent's.
        if (owner_ == getpid()) remove_folder(path_);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    static constexpr const char* variable = "QUARN_TEST_RUN_FOLDER";
    std::filesystem::path path_;
    pid_t owner_ = -1;
};

inline const std::filesystem::path& run_folder() {
    static const RunFolder folder;
    return folder.path();
}

// Made before main, so before any test forks: a child never makes a run folder of its own.
inline const bool run_folder_made = !run_folder().empty();

} // namespace detail

class TempFolder {
public:
    TempFolder() : path_(detail::make_folder(detail::run_folder(), "quarn-test-")) {}
    ~TempFolder() { detail::remove_folder(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's bytes, or nothing when it does not exist or cannot be read (a process's /proc entry
// goes when the process ends, between the open and the read too).
inline std::optional<std::string> read_text(const std::filesystem::path& path) {
    return platform::read_text_file(path);
}

} // namespace harness
