// The brief line over the window: its text handed over from any thread, its context built and
// shown by the draw hook, and a timer that asks for the frame that hides it.
#include "quarnui/notice.h"

#include "quarnui/element.h"
#include "quarnui/scoped_context.h"
#include "quarnui/theme.h"
#include "quarnui/ui_state.h"

#include "platform/threads.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace quarnui {

namespace {

using Clock = std::chrono::steady_clock;

// Asks for a frame once the shown line's time is over: before a game runs frames come only on
// request. Joined when the process ends, before the UI's statics go.
class NoticeTimer {
public:
    static constexpr const char* thread_name = "Notice Timer";

    ~NoticeTimer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void arm(Clock::time_point deadline) {
        {
            std::lock_guard lock(mutex_);
            deadline_ = deadline;
            if (!thread_.joinable()) thread_ = platform::start_thread(thread_name, [this] { run(); });
        }
        wake_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (!deadline_) {
                wake_.wait(lock);
                continue;
            }
            const Clock::time_point deadline = *deadline_;
            if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && deadline_ == deadline) {
                deadline_.reset();
                lock.unlock();
                request_redraw();
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> deadline_;
    bool stop_ = false;
    std::thread thread_;
};

struct NoticeState {
    std::mutex mutex;
    std::optional<std::string> pending;
    Clock::time_point until{};
    ContextId context = kNoContext;
    Element* line = nullptr;
};

NoticeState& notice() {
    static NoticeState state;
    return state;
}

NoticeTimer& timer() {
    static NoticeTimer instance;
    return instance;
}

// A pill at the bottom of the window, centred in a row across it, over whatever is shown.
ContextId build_notice_context(Element*& line) {
    ContextId context = create_context();
    context.set_captures_input(false);
    context.set_captures_mouse(false);
    ScopedContext in(context);
    Element* row = context.create_element<Element>(context.get_root_element(), 0u, std::string("div"), false);
    row->set_position(Position::Absolute);
    row->set_left(0, Unit::Dp);
    row->set_right(0, Unit::Dp);
    row->set_bottom(32, Unit::Dp);
    row->set_display(Display::Flex);
    row->set_justify_content(JustifyContent::Center);
    line = context.create_element<Element>(row, 0u, std::string("div"), true);
    line->set_max_width(90, Unit::Percent);
    line->set_padding(12, Unit::Dp);
    line->set_border_radius(theme::border_radius_sm, Unit::Dp);
    line->set_background_color(ThemeColor::BGOverlay);
    line->set_color(ThemeColor::Text);
    line->set_font_size(16, Unit::Dp);
    line->set_line_height(24, Unit::Dp);
    line->set_text_align(TextAlign::Center);
    return context;
}

} // namespace

void show_notice(const std::string& text) {
    const Clock::time_point until = Clock::now() + notice_duration;
    {
        std::lock_guard lock(notice().mutex);
        notice().pending = text;
        notice().until = until;
    }
    timer().arm(until);
    request_redraw();
}

void apply_notice() {
    NoticeState& n = notice();
    std::optional<std::string> text;
    bool over = false;
    {
        std::lock_guard lock(n.mutex);
        text = std::move(n.pending);
        n.pending.reset();
        over = Clock::now() >= n.until;
    }
    if (text) {
        if (n.context == kNoContext) n.context = build_notice_context(n.line);
        {
            ScopedContext in(n.context);
            n.line->set_text(*text);
        }
        // A line that replaces one still shown renews it: its context is shown once.
        if (!is_context_shown(n.context)) show_context(n.context);
    } else if (over && n.context != kNoContext && is_context_shown(n.context)) {
        // Asked of the shown list, not remembered here: whatever hides every context (the game
        // starting) may have hidden the line already.
        hide_context(n.context);
    }
}

ContextId get_notice_context() { return notice().context; }

void forget_notice_context() {
    NoticeState& n = notice();
    n.context = kNoContext;
    n.line = nullptr;
}

} // namespace quarnui
