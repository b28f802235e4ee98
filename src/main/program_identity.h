#pragma once
// Who the program is and where its files are: its name and id, the version it reports, the id of
// the variant the tests run, and the folders named by them.

#include <filesystem>

namespace t2 {

inline constexpr const char* program_name = "Tovrin 2: Quarniled";
inline constexpr const char* program_id = "Tovrin2Quarniled";
// The id of the variant that accepts only the tests' synthetic cartridge image: a data folder of
// its own, so that nothing it stores or moves aside touches the program's.
inline constexpr const char* test_image_program_id = "Tovrin2QuarniledTestImage";
inline constexpr const char* version_text = "0.1.23";
// The variant's title, so that its windows and boxes say which program they are.
inline constexpr const char* test_image_program_title = "Tovrin 2: Quarniled (test-image variant)";
// The names of the two executables, which begin their lines on the terminal and their usage.
inline constexpr const char* program_command = "tovrin2";
inline constexpr const char* test_image_program_command = "tovrin2_test_image";

// The id the data folder is named by: program_id, unless the program chose another one first
// thing (before anything names the folder).
void use_program_id(const char* id);
const char* current_program_id();
// The one title of every window and box of the program: program_name, or the variant's
// test_image_program_title while the variant's id is the current one.
const char* program_title();
// The executable's name of the program whose id is the current one: program_command, or
// test_image_program_command for the variant.
const char* program_command_name();

// The application data folder: the executable's folder when "portable.txt" lies beside the
// executable, else the per-user data folder of the XDG rules joined with the current program id.
std::filesystem::path app_folder_path();
// The folder of the program's own files (the controller mapping database beside it): the
// executable's folder, else the working folder.
std::filesystem::path program_path();

} // namespace t2
