#pragma once
// The native open-file dialog: zenity's file chooser (a GTK dialog, Debian's package "zenity"),
// run as a child process. Without zenity on the search path, or without a display for it, the
// dialog is reported unavailable; callers treat that as a cancelled dialog.

#include <filesystem>
#include <vector>

namespace platform {

enum class FileDialogResult { chosen, cancelled, unavailable };

// Blocks until the dialog closes; on `chosen`, `paths` holds one path (or several when
// `multiple`) in the dialog's order. Names holding a line break cannot be handed over.
FileDialogResult open_file_dialog(bool multiple, std::vector<std::filesystem::path>& paths);

} // namespace platform
