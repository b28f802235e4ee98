/*
 * Keeps the current program id in one atomic pointer and works out the title, the command name and
 * the data folder from it at each call, so an id chosen late leaves earlier answers standing under
 * the old one.
 */
#include "program_identity.h"

#include "platform/paths.h"

#include <atomic>
#include <cstring>

namespace t2 {

namespace {
std::atomic<const char*> g_program_id{program_id};
} // namespace

// Only the pointer is stored, so the string must outlive every later reader, as a literal does.
void use_program_id(const char* id) { g_program_id.store(id); }
const char* current_program_id() { return g_program_id.load(); }

namespace {
bool is_test_image_variant() { return std::strcmp(current_program_id(), test_image_program_id) == 0; }
} // namespace

const char* program_title() { return is_test_image_variant() ? test_image_program_title : program_name; }

const char* program_command_name() { return is_test_image_variant() ? test_image_program_command : program_command; }

std::filesystem::path app_folder_path() {
    const auto executable = platform::executable_path();
    return platform::app_data_folder(current_program_id(),
                                     executable ? executable->parent_path() : std::filesystem::path{});
}

std::filesystem::path program_path() {
    if (const auto executable = platform::executable_path()) return executable->parent_path();
    std::error_code error;
    // The error_code form gives an empty path on failure instead of throwing.
    return std::filesystem::current_path(error);
}

} // namespace t2
