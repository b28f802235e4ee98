#pragma once
// The native open-file dialog: zenity's file chooser (a GTK dialog, Debian's package "zenity"),
// run as a child process. Without zenity on the search path, or without a display for it, the
// dialog is reported unavailable; callers treat that as a cancelled dialog.

#include <filesystem>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

enum class FileDialogResult { chosen, cancelled, unavailable };

// A list of file name patterns under a name ("Image Files", {"*.dds", "*.png"}); the dialog
// offers each as a choice, the first one chosen.
struct FileDialogFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// Blocks until the dialog closes; on `chosen`, `paths` holds one path (or several when
// `multiple`) in the dialog's order. Names holding a line break cannot be handed over. Titled
// "Choose a file", without filters.
FileDialogResult open_file_dialog(bool multiple, std::vector<std::filesystem::path>& paths);
// The same, titled for what it chooses, with its filters. For the program's window `over`: the
// dialog is kept whole on the display that window is on (zenity's chooser takes a size of its own,
// larger than a small screen, and without a window manager nothing else would move it), and once
// it shows it takes the keyboard's focus from that window, which gets it back once the dialog
// closed (when nothing else holds it).
FileDialogResult open_file_dialog(bool multiple, const std::string& title, const std::vector<FileDialogFilter>& filters,
                                  std::vector<std::filesystem::path>& paths, SDL_Window* over = nullptr);

// What a single-path dialog chooses: an existing file, a folder, or the name of a file to write
// (an existing one is written over only once the person confirms it).
enum class FileDialogKind { open_file, folder, save_file };

// Blocks until the dialog closes; on `chosen`, `path` holds the choice.
FileDialogResult choose_path(FileDialogKind kind, const std::vector<FileDialogFilter>& filters,
                             std::filesystem::path& path);

// Ends the dialogs open now (each dialog's process group), whose waits then return `cancelled`.
// The program's end (a normal or a quick exit) does it by itself: no dialog outlives the program.
// Safe in a signal handler: a crash handler calls it.
void end_file_dialogs();

} // namespace platform
