#include "platform/file_dialog.h"

#include <atomic>
#include <cstdio>

namespace platform {

FileDialogResult open_file_dialog(bool, std::vector<std::filesystem::path>& paths) {
    paths.clear();
    // GTK's file chooser is not part of this build; say so once rather than on every request.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) std::fprintf(stderr, "No file dialog is available on this build.\n");
    return FileDialogResult::unavailable;
}

} // namespace platform
