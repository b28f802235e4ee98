// Small services of the frontend used at start-up and on request: the program's name and id, the
// folders of its data and assets, the open-file dialogs, the UI fonts, the game window's size,
// the quit prompt, and the UTF-8 to UTF-16 conversion the Windows-facing code takes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnui {

namespace programconfig {
void set_program_name(const std::string& name);
void set_program_id(const std::string& id);
// Throw std::runtime_error naming the missing call while the value is empty.
const std::string& get_program_name();
const std::string& get_program_id();
} // namespace programconfig

// "portable.txt" (file or folder) in the working folder keeps the data beside the program: the
// working folder itself, made absolute. Otherwise the per-user data folder joined with the
// program id; the empty path when the per-user folder is unknown. Only computes the path.
std::filesystem::path get_app_folder_path();
// The working folder, as the empty relative path.
std::filesystem::path get_program_path();
// "assets" / name.
std::filesystem::path get_asset_path(const std::string& name);

// What an open dialog says it chooses: its title and its filters, each a name and its patterns,
// the first one chosen when the dialog opens.
struct FileDialogRequest {
    std::string title;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
};
// The launcher's: "Choose the cartridge image", *.z64 *.n64 *.v64, then all files.
const FileDialogRequest& cartridge_image_dialog();
// The mod menu's: "Choose mods to install", *.nqm *.zip *.lmz, then all files.
const FileDialogRequest& mod_packages_dialog();

// Native open dialogs; block until the dialog closes. A cancelled dialog, or none on this build,
// is reported as false with an empty result, never as an error. Without a request the dialog is
// titled "Choose a file".
void open_file_dialog(const std::function<void(bool, const std::filesystem::path&)>& callback);
void open_file_dialog_multiple(const std::function<void(bool, const std::list<std::filesystem::path>&)>& callback);
void open_file_dialog(const FileDialogRequest& request,
                      const std::function<void(bool, const std::filesystem::path&)>& callback);
void open_file_dialog_multiple(const FileDialogRequest& request,
                               const std::function<void(bool, const std::list<std::filesystem::path>&)>& callback);

// One dialog at a time, run on a thread of its own (the renderer's thread draws on meanwhile);
// the callback runs there once the dialog closed. While a dialog started here is open another
// request does nothing and gives false: a second press of the button that opened it is no second
// dialog.
bool open_file_dialog_in_background(const FileDialogRequest& request,
                                    std::function<void(bool, const std::filesystem::path&)> callback);
bool open_file_dialog_multiple_in_background(
    const FileDialogRequest& request, std::function<void(bool, const std::list<std::filesystem::path>&)> callback);
bool is_file_dialog_open();
// Waits until the dialog started in the background (if any) has closed and its callback returned.
void wait_for_file_dialogs();

// What the dialogs run: tests put a scripted one here. Returns the chosen paths, or nothing when
// the dialog was cancelled or could not be shown. Null restores the platform's dialog.
using FileDialogBackend = std::function<bool(bool multiple, std::vector<std::filesystem::path>& chosen)>;
void set_file_dialog_backend(FileDialogBackend backend);

// Fonts loaded by the UI's start: file names inside the assets folder. No check is made here.
void register_primary_font(const std::string& file_name, const std::string& family);
void register_extra_font(const std::string& file_name);
const std::string& get_primary_font_file();
const std::string& get_primary_font_family();
const std::vector<std::string>& get_extra_font_files();

// The game window the port created; get_window_size reads its size in pixels (0 x 0 without one).
void set_game_window(SDL_Window* window);
SDL_Window* get_game_window();
void get_window_size(int32_t& width, int32_t& height);

// A request for the global prompt. Styles are ButtonStyle values of the widgets.
struct PromptRequest {
    std::string header;
    std::string text;
    std::string confirm_label;
    std::function<void()> confirm_action;
    std::string cancel_label;
    std::function<void()> cancel_action;
    uint32_t confirm_style = 0;
    uint32_t cancel_style = 0;
    bool focus_on_cancel = false;
};
inline constexpr uint32_t kButtonStyleElevated = 2;
inline constexpr uint32_t kButtonStyleDanger = 5;

// Where prompts go until the prompt widget exists; without an opener the request is dropped.
using PromptOpener = std::function<void(PromptRequest)>;
void set_prompt_opener(PromptOpener opener);
void open_prompt(PromptRequest request);

// Asks before quitting a running game: confirm ends the program, cancel (focused) does nothing.
void open_quit_game_prompt();

} // namespace quarnui

namespace win32 {

class Utf8ConversionException : public std::runtime_error {
public:
    Utf8ConversionException(const std::string& message, uint32_t error_code)
        : std::runtime_error(message), error_code_(error_code) {}
    uint32_t ErrorCode() const { return error_code_; }

private:
    uint32_t error_code_;
};

// The Windows error code an invalid sequence reports (ERROR_NO_UNICODE_TRANSLATION).
inline constexpr uint32_t kErrorNoUnicodeTranslation = 1113;

// UTF-8 to UTF-16 code units (one wchar_t per unit, surrogate pairs above U+FFFF). Empty text
// gives an empty string; a malformed, overlong or surrogate sequence throws
// Utf8ConversionException with code 1113; text longer than INT_MAX bytes std::overflow_error.
std::wstring Utf8ToUtf16(const std::string& text);

} // namespace win32
