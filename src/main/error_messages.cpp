#include "error_messages.h"

#include "platform/threads.h"

#include "callbacks.h"
#include "program_identity.h"

#include "kalvane/error_handling.h"
#include "kalvane/vi.h"
#include "platform/message_box.h"
#include "quarnui/ui_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace t2 {

namespace {
std::atomic<bool> g_verbose{false};

// The boxes showing or about to show (a stop counts as one until the end), each opening counted:
// the pump answers an opening once it let the pointer go.
std::mutex g_box_mutex;
std::condition_variable g_pointer_let_go;
int g_boxes = 0;
unsigned g_openings = 0;
unsigned g_answered = 0;
std::atomic<std::thread::id> g_pump_thread{};

// The pump's own state.
bool g_box_focused = false;
bool g_close_requested = false;
// The close requests taken while a box showed, counted.
std::atomic<unsigned> g_box_close_requests{0};
std::vector<SDL_Event> g_held_closes;

constexpr auto pump_answer_limit = std::chrono::seconds(1);
// How long a pass of the pump waits for the window system while a box shows.
constexpr int box_pump_wait_ms = 50;

void let_pointer_go(SDL_Window* window) {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    if (window != nullptr) SDL_SetWindowGrab(window, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
}

void open_box() {
    std::unique_lock lock(g_box_mutex);
    ++g_boxes;
    const unsigned opening = ++g_openings;
    const std::thread::id pump = g_pump_thread.load();
    if (pump == std::thread::id{} || pump == std::this_thread::get_id()) {
        // No pump runs yet, or this is its thread: nobody else touches the pointer meanwhile.
        let_pointer_go(game_window());
        g_answered = opening;
        g_box_focused = false;
        return;
    }
    g_pointer_let_go.wait_for(lock, pump_answer_limit, [&] { return g_answered >= opening; });
}

void close_box() {
    std::lock_guard lock(g_box_mutex);
    // The window events taken while the box showed went nowhere, and what a box's caller changed
    // (the launcher's options after a refused start) shows only in a new picture: draw one.
    if (--g_boxes == 0 && !kalvane::is_stopping()) kalvane::request_screen_redraw();
}

bool is_close_request(const SDL_Event& event) {
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// An event while a box shows: input goes nowhere; a close request ends the box (and, when the
// game does not stop, is handed to the usual pump once the box closed).
void take_event_under_box(const SDL_Event& event) {
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
    // Where the box was (mapped, then placed over the window) the still game shows its picture
    // again.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
        kalvane::request_screen_repaint();
    if (!is_close_request(event)) return;
    g_close_requested = true;
    g_box_close_requests.fetch_add(1);
    if (!kalvane::is_stopping()) g_held_closes.push_back(event);
}
} // namespace

void set_verbose(bool on) { g_verbose.store(on); }
bool verbose() { return g_verbose.load(); }

void exit_error() { kalvane::error_exit("src\\main\\main", 73, "exit_error", 1); }

namespace {
// The error box over the game's window, reachable while it shows.
void show_reachable_box(const std::string& text) {
    const BoxShowing showing;
    platform::show_error_message_box(program_title(), text, game_window());
}
} // namespace

void message_box(const std::string& text) {
    std::printf("[ERROR] %s\n", text.c_str());
    std::fflush(stdout);
    show_reachable_box(text);
}

namespace {

// How a caller of ReportBoxes::show waits for its box: not at all, until it closed, or until it
// closed while pumping the events.
enum class Waiting { none, until_closed, pumping };

// The thread that shows the UI's reports. Ended with the process: the box showing then is closed,
// and callers still waiting go on.
class ReportBoxes {
public:
    ~ReportBoxes() {
        std::unique_lock lock(mutex_);
        stop_ = true;
        wake_.notify_all();
        // A box may be about to open as the first close comes: closed again until the thread ended.
        while (thread_.joinable() && !ended_) {
            lock.unlock();
            platform::close_message_boxes();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return ended_; });
        }
        lock.unlock();
        if (thread_.joinable()) thread_.join();
    }
    // `said`: the text goes to standard output too (message_box). The caller waits until its box
    // closed unless `waiting` is none; with pumping, it pumps meanwhile, as the pump's thread does.
    void show(const std::string& text, bool said, Waiting waiting) {
        std::unique_lock lock(mutex_);
        if (stop_) return;
        texts_.push_back({text, said});
        const std::uint64_t ticket = ++queued_;
        if (!thread_.joinable()) thread_ = platform::start_thread("UI Reports", [this] { run(); });
        wake_.notify_all();
        if (waiting == Waiting::none) return;
        const auto done = [&] { return shown_ >= ticket || stop_; };
        if (waiting != Waiting::pumping && g_pump_thread.load() != std::this_thread::get_id()) {
            wake_.wait(lock, done);
            return;
        }
        // On the pump's thread: the box's opening waits for the pump's answer, and a person reaches
        // the box only while the pump runs, so the caller pumps until its box closed.
        while (!done()) {
            lock.unlock();
            const bool pumped = pump_while_box_shown(game_window());
            lock.lock();
            if (!pumped) wake_.wait_for(lock, std::chrono::milliseconds(10), done);
        }
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (texts_.empty()) {
                wake_.wait(lock);
                continue;
            }
            const Text text = std::move(texts_.front());
            texts_.pop_front();
            lock.unlock();
            if (text.said)
                message_box(text.text);
            else
                show_reachable_box(text.text);
            lock.lock();
            ++shown_;
            wake_.notify_all();
        }
        ended_ = true;
        wake_.notify_all();
    }

    struct Text {
        std::string text;
        bool said;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Text> texts_;
    std::uint64_t queued_ = 0, shown_ = 0;
    bool stop_ = false, ended_ = false;
    std::thread thread_;
};

ReportBoxes& report_boxes() {
    static ReportBoxes boxes;
    return boxes;
}

} // namespace

void report_ui_message(const std::string& text) {
    report_boxes().show(text, true, quarnui::in_draw_hook() ? Waiting::none : Waiting::until_closed);
}

bool show_box_until_closed(const std::string& text) {
    const unsigned requests = g_box_close_requests.load();
    report_boxes().show(text, false, Waiting::pumping);
    if (g_box_close_requests.load() != requests) return true;
    // A request that came as the box ended by itself (Ctrl-C reaches the box's process too) is
    // still waiting to be taken.
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

BoxShowing::BoxShowing() { open_box(); }
BoxShowing::~BoxShowing() { close_box(); }

namespace {
std::atomic<bool> g_stop_begun{false};
} // namespace

void begin_stop() {
    if (g_stop_begun.exchange(true)) return;
    kalvane::begin_stop();
    open_box();
}

void reset_stop() {
    if (!g_stop_begun.exchange(false)) return;
    kalvane::reset_stop();
    close_box();
}

bool pump_while_box_shown(SDL_Window* window) {
    g_pump_thread.store(std::this_thread::get_id());
    {
        std::lock_guard lock(g_box_mutex);
        if (g_boxes == 0) {
            g_box_focused = false;
            g_close_requested = false;
            // The close requests a box held go to the usual pump now.
            for (SDL_Event& event : g_held_closes) SDL_PushEvent(&event);
            g_held_closes.clear();
            return false;
        }
        if (g_answered != g_openings) {
            let_pointer_go(window);
            g_answered = g_openings;
            g_box_focused = false;
            g_pointer_let_go.notify_all();
        }
    }
    if (!g_box_focused) g_box_focused = platform::focus_message_box(window);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, box_pump_wait_ms) != 0) {
        take_event_under_box(event);
        while (SDL_PollEvent(&event) != 0) take_event_under_box(event);
    }
    // Until the box is gone: one that was only being opened when the request came is ended too.
    if (g_close_requested) {
        platform::close_message_boxes();
        if (!kalvane::is_stopping()) g_close_requested = false;
    }
    return true;
}

} // namespace t2
