#include "platform/message_box.h"

#include "platform/display_connection.h"
#include "platform/process_stat.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

// The window system's headers last: their macros would rename the others' names.
#include <SDL_syswm.h>
#include <X11/Xutil.h>

namespace platform {

namespace {

// Counts the boxes ended by close_message_boxes: a box that failed because it was ended is not
// shown again without its parent.
std::atomic<unsigned> g_closed{0};

// True on a thread inside SDL's call that shows a box: the fork SDL makes there is the box (SDL's
// own drawing, or the program it runs there: zenity, for a box without a parent window).
thread_local bool t_showing_box = false;
std::atomic<pid_t> g_box_parent{0};

// The boxes shown now, a slot each, in a page shared with their processes: each box's process
// writes its id into its slot as it starts, before SDL runs anything in it, so that a close finds
// the box whatever program it became. A slot is free (0), taken by a box whose process has not
// started yet (kOpening), the id of the box's latest process (SDL tries its next way of showing a
// box, in a process of its own, when one fails), or kClosed once a close came: a process that
// starts for a closed slot ends at once.
constexpr pid_t kOpening = -1, kClosed = -2;
constexpr int kBoxSlots = 16;
std::atomic<pid_t>* g_box_slots = nullptr;
static_assert(std::atomic<pid_t>::is_always_lock_free);
thread_local int t_box_slot = -1;

// The font SDL's box draws its text with (a font set, in the locale SDL sets in the box's process).
constexpr const char* kBoxFont = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
// SDL's margin on each side of the box's text, in pixels.
constexpr int kBoxTextMargin = 15;

int text_width(const std::string& line, void* font_set) {
    XRectangle ink{}, logical{};
    Xutf8TextExtents(static_cast<XFontSet>(font_set), line.data(), static_cast<int>(line.size()), &ink, &logical);
    return logical.width;
}

// Before SDL lays the box out: its text broken to fit the display `display_width` wide (0: the
// screen's), measured in the font SDL then takes, here before the box's process is forked (a copy
// of one thread of a process with many, it must run nothing that takes a lock). It is measured in
// the program's own locale: Latin text, which the font of the first character set of every locale
// draws, has the widths SDL's box gives it in the person's. A tenth of the display stays beside the
// box. Whatever fails leaves the text as it is.
std::string fit_box_text_to_display(const std::string& text, int display_width) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return text;
    char** missing = nullptr;
    int missing_count = 0;
    char* fallback = nullptr;
    XFontSet fonts = XCreateFontSet(display, kBoxFont, &missing, &missing_count, &fallback);
    if (missing != nullptr) XFreeStringList(missing);
    std::string fitted = text;
    if (fonts != nullptr) {
        int width = DisplayWidth(display, DefaultScreen(display));
        if (display_width > 0) width = std::min(width, display_width);
        const int room = std::max(100, width * 9 / 10 - 2 * kBoxTextMargin);
        fitted = break_lines_to_width(text, room, &text_width, fonts);
        XFreeFontSet(display, fonts);
    }
    XCloseDisplay(display);
    return fitted;
}

// The width of the display (the monitor) `parent` is on; 0 when there is no parent or it is not
// known.
int display_width_of(SDL_Window* parent) {
    if (parent == nullptr) return 0;
    const int index = SDL_GetWindowDisplayIndex(parent);
    SDL_Rect bounds{};
    return index >= 0 && SDL_GetDisplayBounds(index, &bounds) == 0 ? bounds.w : 0;
}

// The box's side of SDL's fork, before SDL's code runs in it: async-signal-safe calls alone (the
// copy holds only the forking thread, while the locks of the parent's other threads stay as they
// were, held or not). The box dies with its parent (killed or not), a display that goes away ends
// it at once, without the exit handlers that would join or wake threads it does not have, and a box
// closed before its process started ends at once.
void enter_box_child() {
    if (!t_showing_box) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the request.
    if (::getppid() != g_box_parent.load()) ::_exit(1);
    if (t_box_slot >= 0) {
        // SDL's earlier way of showing the box (a process of its own that failed) may be in the slot.
        std::atomic<pid_t>& slot = g_box_slots[t_box_slot];
        pid_t held = slot.load();
        while (held != kClosed && !slot.compare_exchange_weak(held, ::getpid())) {
        }
        if (held == kClosed) ::_exit(1);
    }
    exit_at_once_on_display_loss();
}

// A slot for the box about to show on this thread; -1 when all are taken (the box is then found by
// its program alone).
int take_box_slot() {
    for (int i = 0; g_box_slots != nullptr && i < kBoxSlots; ++i) {
        pid_t expected = 0;
        if (g_box_slots[i].compare_exchange_strong(expected, kOpening)) return i;
    }
    return -1;
}

bool show_box(const std::string& title, const std::string& text, SDL_Window* parent) {
    const SDL_MessageBoxButtonData button{
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    const std::string shown_text = fit_box_text_to_display(text, display_width_of(parent));
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, parent, title.c_str(), shown_text.c_str(), 1, &button, nullptr};
    int pressed = -1;
    g_box_parent.store(::getpid());
    t_box_slot = take_box_slot();
    t_showing_box = true;
    const bool shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    t_showing_box = false;
    // SDL has reaped the box's processes: the slot names none of them any more.
    if (t_box_slot >= 0) g_box_slots[t_box_slot].store(0);
    t_box_slot = -1;
    return shown;
}

// The box is another client's window: it may go between the calls that look at it.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// What follows reads /proc from a crash handler too: async-signal-safe calls alone, into buffers on
// the stack.

// `/proc/<process>/<entry>` in `path`; false when it does not fit.
bool proc_path(char (&path)[64], const char* process, const char* entry) {
    const std::size_t process_length = std::strlen(process), entry_length = std::strlen(entry);
    if (6 + process_length + 1 + entry_length + 1 > sizeof path) return false;
    char* at = path;
    std::memcpy(at, "/proc/", 6);
    at += 6;
    std::memcpy(at, process, process_length);
    at += process_length;
    *at++ = '/';
    std::memcpy(at, entry, entry_length + 1);
    return true;
}

// The file `/proc/<process>/exe` names, in `target`; its length, 0 when unknown.
std::size_t executable_of(const char* process, char (&target)[4096]) {
    char path[64];
    if (!proc_path(path, process, "exe")) return 0;
    const ssize_t length = ::readlink(path, target, sizeof target);
    return length > 0 && static_cast<std::size_t>(length) < sizeof target ? static_cast<std::size_t>(length) : 0;
}

// The process id a /proc entry's name gives; 0 when the name is not all digits (not a process).
pid_t process_id_of(const char* name) {
    pid_t pid = 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return 0;
        pid = pid * 10 + (*name - '0');
    }
    return pid;
}

// The parent process id of `pid`; 0 when the process has gone, which any process on the machine
// can do between the open and the read.
pid_t parent_of(pid_t pid) {
    ProcessStat stat;
    return read_process_stat(pid, stat) ? stat.parent : 0;
}

void close_boxes_at_exit() { close_message_boxes(); }

} // namespace

std::string break_lines_to_width(const std::string& text, int width, int (*measure)(const std::string&, void*),
                                 void* context) {
    const auto continues = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::string broken;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        while (measure(line, context) > width) {
            // The longest start of the line that fits, ending between two characters; one
            // character at least.
            std::size_t fits = 0;
            for (std::size_t i = 1; i < line.size(); ++i) {
                if (continues(line[i])) continue;
                if (measure(line.substr(0, i), context) > width) break;
                fits = i;
            }
            if (fits == 0) {
                fits = 1;
                while (fits < line.size() && continues(line[fits])) ++fits;
                if (fits == line.size()) break; // one character: no break can narrow it
            }
            std::size_t cut = line.rfind(' ', fits), rest = cut + 1;
            if (cut == std::string::npos || cut == 0) {
                cut = line.rfind('/', fits - 1);
                cut = cut == std::string::npos || cut == 0 ? fits : cut + 1;
                rest = cut;
            }
            broken += line.substr(0, cut);
            broken += '\n';
            line.erase(0, rest);
        }
        broken += line;
        if (end == text.size()) return broken;
        broken += '\n';
        start = end + 1;
    }
}

bool show_error_message_box(const std::string& title, const std::string& text, SDL_Window* parent) {
    // No box outlives the program, however it ends.
    static std::once_flag registered;
    std::call_once(registered, [] {
        void* page = ::mmap(nullptr, sizeof(std::atomic<pid_t>) * kBoxSlots, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) {
            auto* slots = static_cast<std::atomic<pid_t>*>(page);
            for (int i = 0; i < kBoxSlots; ++i) new (&slots[i]) std::atomic<pid_t>(0);
            g_box_slots = slots;
        }
        // Put in place here, so that the box's process finds them there and sets nothing up itself.
        install_x_error_handlers();
        std::atexit(&close_boxes_at_exit);
        std::at_quick_exit(&close_boxes_at_exit);
        ::pthread_atfork(nullptr, nullptr, &enter_box_child);
    });
    const unsigned closed = g_closed.load();
    if (parent != nullptr) {
        if (show_box(title, text, parent)) return true;
        if (g_closed.load() != closed) return true;
    }
    return show_box(title, text, nullptr);
}

bool focus_message_box(SDL_Window* parent) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (parent == nullptr || SDL_GetWindowWMInfo(parent, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    const Window own = info.info.x11.window;
    XSync(display, False);
    const XErrorHandler previous = XSetErrorHandler(&ignore_error);
    Window root = 0, above = 0, *children = nullptr;
    unsigned count = 0;
    Window box = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &above, &children, &count) == 0) count = 0;
    for (unsigned i = 0; i < count && box == 0; ++i) {
        Window owner = 0;
        XWindowAttributes attributes;
        if (XGetTransientForHint(display, children[i], &owner) != 0 && owner == own &&
            XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            box = children[i];
    }
    if (children != nullptr) XFree(children);
    if (box != 0) {
        // Centred over the window and whole on the screen (SDL's own placement can push a wide box
        // off the screen's edge).
        XWindowAttributes window{}, shown{};
        Window child = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes(display, own, &window) != 0 && XGetWindowAttributes(display, box, &shown) != 0 &&
            XTranslateCoordinates(display, own, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0) {
            const int screen_width = DisplayWidth(display, DefaultScreen(display));
            const int screen_height = DisplayHeight(display, DefaultScreen(display));
            x = std::clamp(x + (window.width - shown.width) / 2, 0, std::max(0, screen_width - shown.width));
            y = std::clamp(y + (window.height - shown.height) / 2, 0, std::max(0, screen_height - shown.height));
            XMoveWindow(display, box, x, y);
        }
        XRaiseWindow(display, box);
        XSetInputFocus(display, box, RevertToParent, CurrentTime);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return box != 0;
}

void close_message_boxes() {
    g_closed.fetch_add(1);
    const pid_t self = ::getpid();
    // The boxes shown from here: their process, whatever program it runs now, or, not started yet,
    // its end as it starts.
    for (int i = 0; g_box_slots != nullptr && i < kBoxSlots; ++i) {
        pid_t box = g_box_slots[i].load();
        while (box != 0 && box != kClosed && !g_box_slots[i].compare_exchange_weak(box, kClosed)) {
        }
        // Still this process's child: not yet reaped by SDL, so its id is not another's.
        if (box > 0 && parent_of(box) == self) ::kill(box, SIGKILL);
    }
    // A box shown apart is this program started again: a child running this executable.
    char executable[4096], theirs[4096];
    const std::size_t executable_length = executable_of("self", executable);
    if (executable_length == 0) return;
    const int processes = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processes < 0) return;
    alignas(8) char entries[4096];
    for (;;) {
        const ssize_t length = ::getdents64(processes, entries, sizeof entries);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            const pid_t pid = process_id_of(name);
            if (pid <= 0 || parent_of(pid) != self) continue;
            if (executable_of(name, theirs) != executable_length ||
                std::memcmp(theirs, executable, executable_length) != 0)
                continue;
            // SDL's box turns a termination request into a quit event of its own: only a kill ends it.
            ::kill(pid, SIGKILL);
        }
    }
    ::close(processes);
}

} // namespace platform
