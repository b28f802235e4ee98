#pragma once
// The native open-file dialog. This build has no toolkit for it, so it reports that no dialog
// could be shown; callers treat that as a cancelled dialog.

#include <filesystem>
#include <vector>

namespace platform {

enum class FileDialogResult { chosen, cancelled, unavailable };

// Blocks until the dialog closes; on `chosen`, `paths` holds one path (or several when
// `multiple`) in the dialog's order.
FileDialogResult open_file_dialog(bool multiple, std::vector<std::filesystem::path>& paths);

} // namespace platform
