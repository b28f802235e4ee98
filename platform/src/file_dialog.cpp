#include "platform/file_dialog.h"

#include "platform/display_connection.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The window system's headers last: their macros would rename the others' names.
#include <SDL_syswm.h>
#include <X11/Xatom.h>

extern char** environ;

namespace platform {

namespace {

// zenity's exit statuses: 0 chosen, 1 cancelled or closed, 5 timed out; the shell's 127 when the
// program was not found.
constexpr int kChosen = 0;

FileDialogResult unavailable(const char* reason) {
    // Said once rather than on every request.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) std::fprintf(stderr, "No file dialog is available (%s).\n", reason);
    return FileDialogResult::unavailable;
}

// The dialogs running now, each the leader of a process group of its own (zenity and whatever it
// starts): the program's end ends them, at a normal or a quick exit or a crash. Slots rather than a
// list under a lock, so that a crash handler reads them whatever the crashed thread held. The
// program opens one dialog at a time; one past the slots is not ended with it.
constexpr std::size_t max_running_dialogs = 16;
std::array<std::atomic<pid_t>, max_running_dialogs> g_running{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void end_running_dialogs() { end_file_dialogs(); }

void note_running(pid_t pid) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(&end_running_dialogs);
        std::at_quick_exit(&end_running_dialogs);
    });
    for (std::atomic<pid_t>& slot : g_running) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid)) return;
    }
}

void note_ended(pid_t pid) {
    for (std::atomic<pid_t>& slot : g_running) {
        pid_t running = pid;
        if (slot.compare_exchange_strong(running, 0)) return;
    }
}

} // namespace

void end_file_dialogs() {
    for (const std::atomic<pid_t>& slot : g_running) {
        const pid_t pid = slot.load();
        if (pid > 0) ::kill(-pid, SIGTERM);
    }
}

namespace {

// Keeps the dialog's window whole on the display of the program's window `over`, through a
// connection to the X display of its own (the program's belongs to its event thread); gives the
// dialog the keyboard's focus from `over` once it shows, and `over` the focus back once it closed.
// Without `over` (or off X) it does nothing. A person's window manager places and sizes windows
// itself: the dialog is moved only where it does not fit the display, a few times at most, so
// that nothing fights over it.
class DialogFitter {
public:
    explicit DialogFitter(SDL_Window* over) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (over == nullptr || SDL_GetWindowWMInfo(over, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
        const int index = SDL_GetWindowDisplayIndex(over);
        if (index < 0 || SDL_GetDisplayBounds(index, &bounds_) != 0 || bounds_.w <= 0 || bounds_.h <= 0) return;
        display_ = XOpenDisplay(DisplayString(info.info.x11.display));
        if (display_ == nullptr) return;
        // A window gone between two requests is an error said and ignored, not Xlib's exit.
        watch_display_connection(display_, nullptr, this);
        root_ = DefaultRootWindow(display_);
        over_ = info.info.x11.window;
        pid_property_ = XInternAtom(display_, "_NET_WM_PID", False);
        // Before the dialog starts: its window's mapping is not missed.
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XFlush(display_);
    }
    DialogFitter(const DialogFitter&) = delete;
    DialogFitter& operator=(const DialogFitter&) = delete;
    ~DialogFitter() {
        if (display_ == nullptr) return;
        unwatch_display_connection(display_, this);
        XCloseDisplay(display_);
    }
    // The connection to wait on for the window system's events; -1 when there is none.
    int descriptor() const { return display_ != nullptr && watching_ ? ConnectionNumber(display_) : -1; }
    void follow(pid_t dialog) { pid_ = dialog; }
    // The connection broke: nothing more is asked of it.
    void stop() { watching_ = false; }
    // Takes the events that came: the dialog's window once mapped, and its later changes of size.
    void take_events() {
        if (descriptor() < 0) return;
        if (display_connection_broken()) return stop();
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && dialog_ == 0 && event.xmap.override_redirect == False) {
                dialog_ = dialog_window_in(event.xmap.window);
                if (dialog_ == 0) continue;
                XSelectInput(display_, dialog_, StructureNotifyMask);
                fit();
                give_focus_to_dialog();
            } else if (event.type == ConfigureNotify && dialog_ != 0 && event.xconfigure.window == dialog_) {
                fit();
            }
        }
    }
    // After the dialog ended: the focus that fell to the screen's root (or stayed with the dialog's
    // window, which goes with its process) goes back to the program's window; a window the person
    // went to meanwhile keeps it.
    void return_focus() {
        if (descriptor() < 0 || display_connection_broken()) return;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        XWindowAttributes attributes{};
        const bool free = focus == 0 || focus == PointerRoot || focus == root_ || inside_dialog(focus);
        if (free && XGetWindowAttributes(display_, over_, &attributes) != 0 && attributes.map_state == IsViewable)
            XSetInputFocus(display_, over_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

private:
    static constexpr int kMostFits = 4;

    // The keyboard's focus that nothing holds, or that the program's window holds, goes to the
    // dialog once it shows, as a window manager gives it to a new dialog: without one the person
    // could not type in it.
    void give_focus_to_dialog() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == 0 || focus == PointerRoot || focus == root_ || focus == over_)
            XSetInputFocus(display_, dialog_, RevertToParent, CurrentTime);
        XFlush(display_);
    }

    long pid_of(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, pid_property_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) != Success ||
            data == nullptr)
            return 0;
        const long pid = count == 1 && format == 32 ? *reinterpret_cast<long*>(data) : 0;
        XFree(data);
        return pid;
    }
    // `mapped` itself or, when a window manager framed it, one of its children: the window of the
    // dialog's process. 0 when it is another program's.
    Window dialog_window_in(Window mapped) {
        if (pid_of(mapped) == pid_) return mapped;
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (XQueryTree(display_, mapped, &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i)
            if (pid_of(children[i]) == pid_) found = children[i];
        if (children != nullptr) XFree(children);
        return found;
    }
    bool inside_dialog(Window window) {
        for (int depth = 0; dialog_ != 0 && window != 0 && window != root_ && depth < 8; ++depth) {
            if (window == dialog_) return true;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return false;
            if (children != nullptr) XFree(children);
            window = parent;
        }
        return false;
    }
    // At most nine tenths of the display each way, centred over the program's window and whole on
    // its display; left alone when it is so already.
    void fit() {
        if (dialog_ == 0 || fits_ >= kMostFits) return;
        XWindowAttributes shown{};
        int x = 0, y = 0;
        Window child = 0;
        if (XGetWindowAttributes(display_, dialog_, &shown) == 0 ||
            XTranslateCoordinates(display_, dialog_, root_, 0, 0, &x, &y, &child) == 0)
            return;
        const int width = std::min(shown.width, bounds_.w * 9 / 10);
        const int height = std::min(shown.height, bounds_.h * 9 / 10);
        const bool whole = x >= bounds_.x && y >= bounds_.y && x + shown.width <= bounds_.x + bounds_.w &&
                           y + shown.height <= bounds_.y + bounds_.h;
        if (whole && width == shown.width && height == shown.height) return;
        SDL_Rect window = bounds_;
        XWindowAttributes program{};
        if (XGetWindowAttributes(display_, over_, &program) != 0 &&
            XTranslateCoordinates(display_, over_, root_, 0, 0, &window.x, &window.y, &child) != 0) {
            window.w = program.width;
            window.h = program.height;
        }
        x = std::clamp(window.x + (window.w - width) / 2, bounds_.x, bounds_.x + bounds_.w - width);
        y = std::clamp(window.y + (window.h - height) / 2, bounds_.y, bounds_.y + bounds_.h - height);
        XMoveResizeWindow(display_, dialog_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(display_);
        ++fits_;
    }

    Display* display_ = nullptr;
    bool watching_ = true;
    Window root_ = 0, over_ = 0, dialog_ = 0;
    Atom pid_property_ = 0;
    SDL_Rect bounds_{};
    pid_t pid_ = 0;
    int fits_ = 0;
};

// Runs zenity with `arguments` after its own name and collects the lines it prints.
FileDialogResult run_zenity(std::vector<std::string> arguments, bool multiple,
                            std::vector<std::filesystem::path>& paths, SDL_Window* over = nullptr) {
    paths.clear();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return unavailable("no pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // GTK's warnings are not the program's to show.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    arguments.insert(arguments.begin(), "zenity");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    DialogFitter fitter(over);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "zenity", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) note_running(pid);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return unavailable("zenity could not be started");
    }

    fitter.follow(pid);
    std::string text;
    char buffer[4096];
    for (bool open = true; open;) {
        fitter.take_events();
        pollfd waits[2] = {{out[0], POLLIN, 0}, {fitter.descriptor(), POLLIN, 0}};
        if (::poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[1].fd >= 0 && (waits[1].revents & (POLLHUP | POLLERR)) != 0) fitter.stop();
        if (waits[0].revents == 0) continue;
        const ssize_t count = ::read(out[0], buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, size_t(count));
        } else if (count == 0 || errno != EINTR) {
            open = false;
        }
    }
    ::close(out[0]);
    int status = 0;
    // Struck off the running ones before it is reaped, while its id cannot name another process.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    note_ended(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Not when the program ended it: its window may be gone already.
    if (WIFEXITED(status)) fitter.return_focus();
    if (!WIFEXITED(status)) return FileDialogResult::cancelled;
    if (WEXITSTATUS(status) == 127) return unavailable("zenity is not installed");
    if (WEXITSTATUS(status) != kChosen) return FileDialogResult::cancelled;

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (paths.empty()) return FileDialogResult::cancelled;
    if (!multiple) paths.resize(1);
    return FileDialogResult::chosen;
}

// zenity's form: "Name | *.a *.b"; an argument is handed over whole, never through a shell.
void add_filters(std::vector<std::string>& arguments, const std::vector<FileDialogFilter>& filters) {
    for (const FileDialogFilter& filter : filters) {
        std::string spec = "--file-filter=";
        spec += filter.name;
        spec += " |";
        for (const std::string& pattern : filter.patterns) spec += " " + pattern;
        arguments.push_back(std::move(spec));
    }
}

} // namespace

FileDialogResult open_file_dialog(bool multiple, std::vector<std::filesystem::path>& paths) {
    return open_file_dialog(multiple, "Choose a file", {}, paths);
}

FileDialogResult open_file_dialog(bool multiple, const std::string& title, const std::vector<FileDialogFilter>& filters,
                                  std::vector<std::filesystem::path>& paths, SDL_Window* over) {
    std::vector<std::string> arguments = {"--file-selection", "--title=" + title};
    if (multiple) {
        arguments.push_back("--multiple");
        arguments.push_back("--separator=\n");
    }
    add_filters(arguments, filters);
    return run_zenity(std::move(arguments), multiple, paths, over);
}

FileDialogResult choose_path(FileDialogKind kind, const std::vector<FileDialogFilter>& filters,
                             std::filesystem::path& path) {
    path.clear();
    std::vector<std::string> arguments = {"--file-selection"};
    switch (kind) {
    case FileDialogKind::open_file: arguments.push_back("--title=Choose a file"); break;
    case FileDialogKind::folder:
        arguments.push_back("--directory");
        arguments.push_back("--title=Choose a folder");
        break;
    case FileDialogKind::save_file:
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
        arguments.push_back("--title=Save as");
        break;
    }
    if (kind != FileDialogKind::folder) add_filters(arguments, filters);
    std::vector<std::filesystem::path> paths;
    const FileDialogResult result = run_zenity(std::move(arguments), false, paths);
    if (result == FileDialogResult::chosen) path = paths.front();
    return result;
}

} // namespace platform
