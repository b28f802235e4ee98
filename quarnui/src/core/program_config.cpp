// Program identity, folders, dialogs, fonts and the quit prompt.
#include "quarnui/program_config.h"

#include "platform/file_dialog.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "platform/utf8.h"
#include "quarn/game_start.h"

#include <climits>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace quarnui {

namespace {
// Set once by the port's start-up before the renderer starts, then only read. Held in one record
// built on first use, so a registration made during static initialisation is kept.
struct ProgramValues {
    std::string program_name;
    std::string program_id;
    std::string primary_font_file;
    std::string primary_font_family;
    std::vector<std::string> extra_font_files;
    SDL_Window* game_window = nullptr;
    FileDialogBackend dialog_backend;
    PromptOpener prompt_opener;
};

ProgramValues& values() {
    static ProgramValues v;
    return v;
}

// A registered backend wins over the platform dialog and receives neither the title nor the
// filters. A null request opens the plain platform dialog; otherwise title, filters and the game
// window go along. The result is true just when something was chosen.
bool run_dialog(const FileDialogRequest* request, bool multiple, std::vector<std::filesystem::path>& chosen) {
    if (values().dialog_backend) return values().dialog_backend(multiple, chosen);
    if (request == nullptr) return platform::open_file_dialog(multiple, chosen) == platform::FileDialogResult::chosen;
    std::vector<platform::FileDialogFilter> filters;
    for (const auto& [name, patterns] : request->filters) filters.push_back({name, patterns});
    return platform::open_file_dialog(multiple, request->title, filters, chosen, values().game_window) ==
           platform::FileDialogResult::chosen;
}

// The callback runs exactly once, on the calling thread. A dialog that reports success with an
// empty list counts as no choice, which also keeps front() from being called on an empty vector.
void run_single(const FileDialogRequest* request,
                const std::function<void(bool, const std::filesystem::path&)>& callback) {
    std::vector<std::filesystem::path> chosen;
    if (run_dialog(request, false, chosen) && !chosen.empty()) {
        callback(true, chosen.front());
    } else {
        callback(false, {});
    }
}

// Unlike run_single, success is passed on even if skipping leaves nothing: two empty entries give
// the callback true with an empty list.
void run_multiple(const FileDialogRequest* request,
                  const std::function<void(bool, const std::list<std::filesystem::path>&)>& callback) {
    std::vector<std::filesystem::path> chosen;
    if (run_dialog(request, true, chosen)) {
        std::list<std::filesystem::path> paths;
        // An entry the dialog could not hand over arrives empty and is skipped.
        for (auto& p : chosen) {
            if (!p.empty()) paths.push_back(std::move(p));
        }
        callback(true, paths);
    } else {
        callback(false, {});
    }
}

// The dialog running in the background: at most one.
std::mutex g_dialog_mutex;
// Signalled when g_dialog_open falls back to false; both are used under g_dialog_mutex.
std::condition_variable g_dialog_closed;
bool g_dialog_open = false;

// Runs `body` on a thread of its own unless a dialog is open already.
bool start_dialog_thread(std::function<void()> body) {
    {
        // Test and set share one lock, so two callers at the same moment cannot both start a
        // dialog.
        std::lock_guard lock(g_dialog_mutex);
        if (g_dialog_open) return false;
        g_dialog_open = true;
    }
    platform::start_thread("File Dialog", [body = std::move(body)] {
        // The destructor runs after the body, and so after the callback, has returned. The flag is
        // still up during the callback: a further background dialog asked for there is refused,
        // and waiting there for dialogs to close would never end.
        struct Closed {
            ~Closed() {
                // Notifying under the lock means a waiter cannot see the lowered flag and go on
                // before the notification has been made.
                std::lock_guard lock(g_dialog_mutex);
                g_dialog_open = false;
                g_dialog_closed.notify_all();
            }
        } closed;
        body();
    }).detach();
    return true;
}
} // namespace

const FileDialogRequest& cartridge_image_dialog() {
    static const FileDialogRequest request{"Choose the cartridge image",
                                           {{"Cartridge images", {"*.z64", "*.n64", "*.v64"}}, {"All files", {"*"}}}};
    return request;
}

const FileDialogRequest& mod_packages_dialog() {
    static const FileDialogRequest request{"Choose mods to install",
                                           {{"Mod packages", {"*.nqm", "*.zip", "*.lmz"}}, {"All files", {"*"}}}};
    return request;
}

// The request is copied into the thread's closure because this returns before the dialog is done
// and the caller's object may be gone by then. The callback runs on the dialog thread. On a false
// result it is never called.
bool open_file_dialog_in_background(const FileDialogRequest& request,
                                    std::function<void(bool, const std::filesystem::path&)> callback) {
    return start_dialog_thread([request, callback = std::move(callback)] { run_single(&request, callback); });
}

bool open_file_dialog_multiple_in_background(
    const FileDialogRequest& request, std::function<void(bool, const std::list<std::filesystem::path>&)> callback) {
    return start_dialog_thread([request, callback = std::move(callback)] { run_multiple(&request, callback); });
}

// The answer may be out of date as soon as the lock is released; start_dialog_thread makes its own
// check.
bool is_file_dialog_open() {
    std::lock_guard lock(g_dialog_mutex);
    return g_dialog_open;
}

// Returns at once when no dialog is open. The predicate is tested again after each wake-up, so a
// spurious one does not end the wait.
void wait_for_file_dialogs() {
    std::unique_lock lock(g_dialog_mutex);
    g_dialog_closed.wait(lock, [] { return !g_dialog_open; });
}

namespace programconfig {
void set_program_name(const std::string& name) { values().program_name = name; }
void set_program_id(const std::string& id) { values().program_id = id; }

// An empty name counts as not set, so setting an empty string still makes this throw.
const std::string& get_program_name() {
    if (values().program_name.empty()) {
        throw std::runtime_error(
            "Program name has not been set. Run quarnui::programconfig::set_program_name(...) first.");
    }
    return values().program_name;
}

const std::string& get_program_id() {
    if (values().program_id.empty()) {
        throw std::runtime_error("Program ID has not been set. Run quarnui::programconfig::set_program_id(...) first.");
    }
    return values().program_id;
}
} // namespace programconfig

// With portable.txt in the working directory the program ID is not needed. Otherwise a missing ID
// throws before the home folder is looked up, and an unknown home folder gives an empty path that
// callers must test for.
std::filesystem::path get_app_folder_path() {
    // A failing existence test other than a missing path throws its filesystem_error.
    if (std::filesystem::exists(std::filesystem::path("portable.txt"))) return std::filesystem::current_path();
    const std::string& id = programconfig::get_program_id();
    std::filesystem::path home = platform::user_data_home();
    if (home.empty()) return {};
    // Going through u8string makes the path read the bytes as UTF-8 instead of the platform's
    // narrow encoding, which matters on Windows for an ID with non-ASCII letters.
    return home / std::filesystem::path(std::u8string(id.begin(), id.end()));
}

std::filesystem::path get_program_path() { return {}; }

// The result is relative, so it depends on the working directory at the time the file is opened.
std::filesystem::path get_asset_path(const std::string& name) {
    return std::filesystem::path("assets") / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Runs on the calling thread and returns after the callback has.
void open_file_dialog(const std::function<void(bool, const std::filesystem::path&)>& callback) {
    run_single(nullptr, callback);
}

void open_file_dialog_multiple(const std::function<void(bool, const std::list<std::filesystem::path>&)>& callback) {
    run_multiple(nullptr, callback);
}

void open_file_dialog(const FileDialogRequest& request,
                      const std::function<void(bool, const std::filesystem::path&)>& callback) {
    run_single(&request, callback);
}

void open_file_dialog_multiple(const FileDialogRequest& request,
                               const std::function<void(bool, const std::list<std::filesystem::path>&)>& callback) {
    run_multiple(&request, callback);
}

// An empty backend brings the platform dialogs back, since run_dialog tests it on each call.
void set_file_dialog_backend(FileDialogBackend backend) { values().dialog_backend = std::move(backend); }

void register_primary_font(const std::string& file_name, const std::string& family) {
    values().primary_font_file = file_name;
    values().primary_font_family = family;
}
void register_extra_font(const std::string& file_name) { values().extra_font_files.push_back(file_name); }
const std::string& get_primary_font_file() { return values().primary_font_file; }
const std::string& get_primary_font_family() { return values().primary_font_family; }
const std::vector<std::string>& get_extra_font_files() { return values().extra_font_files; }

void set_game_window(SDL_Window* window) { values().game_window = window; }
SDL_Window* get_game_window() { return values().game_window; }

// Without a game window both sizes are 0. They are pixels, not window units: a 1280 by 720 window
// on a display with a pixel density of 2 gives 2560 by 1440.
void get_window_size(int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
    if (values().game_window != nullptr) SDL_GetWindowSizeInPixels(values().game_window, &width, &height);
}

void set_prompt_opener(PromptOpener opener) { values().prompt_opener = std::move(opener); }

// With no opener registered the request is dropped and neither of its actions runs.
void open_prompt(PromptRequest request) {
    if (values().prompt_opener) values().prompt_opener(std::move(request));
}

void open_quit_game_prompt() {
    PromptRequest request;
    request.header = "Are you sure you want to quit?";
    request.text = "Any progress since your last save will be lost.";
    request.confirm_label = "Quit";
    request.confirm_action = [] { quarn::quit(); };
    request.cancel_label = "Cancel";
    request.cancel_action = [] {};
    request.confirm_style = kButtonStyleDanger;
    request.cancel_style = kButtonStyleElevated;
    request.focus_on_cancel = true;
    open_prompt(std::move(request));
}

} // namespace quarnui

namespace win32 {

// The text is decoded and checked as a whole first, so an invalid sequence throws and no partly
// converted string is returned.
std::wstring Utf8ToUtf16(const std::string& text) {
    if (text.empty()) return {};
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        throw std::overflow_error("Input string too long: size_t-length doesn't fit into int.");
    }
    const platform::DecodedUtf8 decoded = platform::decode_utf8(text, platform::InvalidUtf8::report);
    if (decoded.first_invalid != std::string_view::npos) {
        throw Utf8ConversionException("Invalid UTF-8 sequence found in input string.", kErrorNoUnicodeTranslation);
    }
    std::wstring out;
    out.reserve(decoded.code_points.size());
    for (char32_t cp : decoded.code_points) {
        // Code points above the 16-bit range become a surrogate pair. For U+1F600, subtracting
        // 0x10000 leaves 0xF600; its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give
        // 0xDE00. The reserve above counts code points, so such text may still make the string
        // grow.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

} // namespace win32
