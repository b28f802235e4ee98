#include "kalvane/vi.h"

#include "kalvane/error_handling.h"
#include "kalvane/timer.h"
#include "quarn/rdram.h"

#include <atomic>
#include <cstring>

namespace kalvane {

// Words 0 to 9 are the common registers (type in the top byte of word 0), then the five words
// of each field.
const std::array<std::uint32_t, osvimode::size / 4> builtin_vi_mode = {
    0x02000000u, 0x311Eu, 320u,        0x03E52239u, 525u, 0x00000C15u, 0x0C150C15u, 0x006C02ECu, 0x200u,      0u,
    640u,        0x400u,  0x002501FFu, 0x000E0204u, 2u,   640u,        0x400u,      0x002501FFu, 0x000E0204u, 2u,
};

namespace {

std::uint32_t mode_word(const std::uint8_t* mode, std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, mode + offset, sizeof value);
    return value;
}

ViRegisters g_renderer_registers{};

} // namespace

MessagePost external_message_post() {
    return [](std::uint32_t queue, std::uint32_t message, MessageSource source) {
        enqueue_external_message(queue, message, false, source);
    };
}

VideoInterface::VideoInterface(MessagePost post) : post_(std::move(post)) {}

void VideoInterface::set_mode(const std::uint8_t* mode) {
    std::lock_guard lock(lock_);
    pending_locked().mode = mode;
    pending_locked().control = mode_word(mode, osvimode::control);
}

void VideoInterface::swap_buffer(std::uint32_t framebuffer) {
    std::lock_guard lock(lock_);
    pending_locked().framebuffer = framebuffer;
}

void VideoInterface::black(bool on) {
    std::lock_guard lock(lock_);
    if (on) {
        pending_locked().flags |= vi_flag_black;
    } else {
        pending_locked().flags &= ~vi_flag_black;
    }
}

void VideoInterface::set_special_features(std::uint32_t features) {
    std::lock_guard lock(lock_);
    ViStateHalf& p = pending_locked();
    std::uint32_t& c = p.control;
    if (features & 0x01) c |= 0x08; // gamma dither on
    if (features & 0x02) c &= ~0x08u;
    if (features & 0x04) c |= 0x04; // gamma on
    if (features & 0x08) c &= ~0x04u;
    if (features & 0x10) c |= 0x10; // divot on
    if (features & 0x20) c &= ~0x10u;
    if (features & 0x40) c = (c & ~0x10300u) | 0x10000u; // dither filter on, anti-aliasing off
    if (features & 0x80) {
        // Dither filter off: the mode's own anti-aliasing bits come back.
        c &= ~0x10000u;
        if (p.mode) c |= mode_word(p.mode, osvimode::control) & 0x300u;
    }
}

void VideoInterface::set_event(std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count) {
    std::lock_guard lock(lock_);
    ViStateHalf& p = pending_locked();
    p.event_queue = queue;
    p.event_message = message;
    p.retrace_count = retrace_count;
}

void VideoInterface::set_event_message(std::uint32_t event, std::uint32_t queue, std::uint32_t message) {
    std::lock_guard lock(lock_);
    EventPair* pair = nullptr;
    switch (event) {
    case static_cast<std::uint32_t>(OsEvent::sp): pair = &sp_; break;
    case static_cast<std::uint32_t>(OsEvent::si): pair = &si_; break;
    case static_cast<std::uint32_t>(OsEvent::ai): pair = &ai_; break;
    case static_cast<std::uint32_t>(OsEvent::dp): pair = &dp_; break;
    default: return;
    }
    pair->queue = queue;
    pair->message = message;
}

void VideoInterface::post_event(OsEvent event, MessageSource source) {
    std::lock_guard lock(lock_);
    const EventPair& pair = event == OsEvent::sp ? sp_ : event == OsEvent::si ? si_ : event == OsEvent::ai ? ai_ : dp_;
    post_(pair.queue, pair.message, source);
}

void VideoInterface::set_no_game_pending(std::uint32_t framebuffer) {
    std::lock_guard lock(lock_);
    ViStateHalf& p = pending_locked();
    p.mode = reinterpret_cast<const std::uint8_t*>(builtin_vi_mode.data());
    p.control = 0x311E;
    p.framebuffer = framebuffer;
}

void VideoInterface::latch_and_flip(ViRegisters& r) {
    std::lock_guard lock(lock_);
    const ViStateHalf& p = pending_locked();
    if (const std::uint8_t* m = p.mode) {
        const std::uint32_t f = osvimode::field1;
        r[vireg::control] = p.control;
        r[vireg::origin] = osVirtualToPhysical(p.framebuffer) + mode_word(m, f + osvimode::origin);
        r[vireg::width] = mode_word(m, osvimode::width);
        r[vireg::v_intr] = mode_word(m, f + osvimode::vintr);
        r[vireg::v_current] = 0;
        r[vireg::burst] = mode_word(m, osvimode::burst);
        r[vireg::v_sync] = mode_word(m, osvimode::vsync);
        r[vireg::h_sync] = mode_word(m, osvimode::hsync);
        r[vireg::leap] = mode_word(m, osvimode::leap);
        r[vireg::h_start] = (p.flags & vi_flag_black) ? 0 : mode_word(m, osvimode::hstart);
        r[vireg::v_start] = mode_word(m, f + osvimode::vstart);
        r[vireg::v_burst] = mode_word(m, f + osvimode::vburst);
        r[vireg::x_scale] = mode_word(m, osvimode::xscale);
        r[vireg::y_scale] = mode_word(m, f + osvimode::yscale);
    }
    // The pending half becomes current and the new pending half starts as a copy of it.
    current_index_ ^= 1;
    halves_[current_index_ ^ 1] = halves_[current_index_];
    current_framebuffer_.store(halves_[current_index_].framebuffer, std::memory_order_relaxed);
}

void VideoInterface::post_retrace_messages(std::uint32_t& countdown) {
    std::lock_guard lock(lock_);
    const ViStateHalf& c = halves_[current_index_];
    if (--countdown == 0) {
        if (c.event_queue != 0) post_(c.event_queue, c.event_message, MessageSource::vi);
        countdown = c.retrace_count;
    }
    if (ai_.queue != 0) post_(ai_.queue, ai_.message, MessageSource::ai);
}

ViStateHalf VideoInterface::pending() const {
    std::lock_guard lock(lock_);
    return halves_[current_index_ ^ 1];
}

ViStateHalf VideoInterface::current() const {
    std::lock_guard lock(lock_);
    return halves_[current_index_];
}

std::pair<std::uint32_t, std::uint32_t> VideoInterface::event_pair(OsEvent event) const {
    std::lock_guard lock(lock_);
    const EventPair& pair = event == OsEvent::sp ? sp_ : event == OsEvent::si ? si_ : event == OsEvent::ai ? ai_ : dp_;
    return {pair.queue, pair.message};
}

VideoInterface& video_interface() {
    static VideoInterface vi;
    return vi;
}

std::uint32_t* get_vi_registers() { return g_renderer_registers.data(); }

std::uint32_t get_current_framebuffer() { return video_interface().current_framebuffer(); }

namespace {
std::atomic<bool> g_screen_shown{true};
std::atomic<bool> g_redraw_requested{false};
std::atomic<bool> g_repaint_requested{false};
EarliestTime g_present_due;
} // namespace

void set_screen_shown(bool shown) { g_screen_shown.store(shown); }
void request_screen_redraw() {
    if (!is_stopping()) g_redraw_requested.store(true);
}

void request_screen_present(std::uint64_t due_ns) {
    if (!is_stopping()) g_present_due.ask(due_ns);
}

void request_screen_repaint() {
    if (is_stopping()) g_repaint_requested.store(true);
}

bool screen_shown() { return g_screen_shown.load(); }
bool take_screen_redraw_request() { return g_redraw_requested.exchange(false); }

bool take_screen_present_request(std::uint64_t now_ns) { return g_present_due.take_reached(now_ns); }

bool take_screen_repaint_request() { return g_repaint_requested.exchange(false); }

// ---- VI Thread --------------------------------------------------------------------------------

ViThread::ViThread(VideoInterface& vi, ViThreadHooks hooks) : vi_(vi), hooks_(std::move(hooks)) {}

void ViThread::run() {
    while (run_pass()) {
    }
}

bool ViThread::run_pass() {
    if (hooks_.exit_requested && hooks_.exit_requested()) return false;
    Clock& clock = *hooks_.clock;

    // On the 60 Hz grid from the start time. A target in the past, or 2 s or more ahead (the
    // process was paused, or the clock jumped), becomes now: no burst of retraces to catch up.
    // Retrace k is due k/60 s after the start, truncated to whole microseconds.
    const auto retrace_time = [](std::uint64_t k) { return static_cast<std::int64_t>(k * 1'000'000 / 60) * 1000; };
    std::int64_t target = hooks_.start_time + retrace_time(next_retrace_);
    const std::int64_t now = clock.now_ns();
    if (static_cast<std::uint64_t>(target - now) / 1'000'000'000u >= 2) target = now;
    sleep_until(clock, target);
    const std::uint64_t elapsed = static_cast<std::uint64_t>(clock.now_ns() - hooks_.start_time);
    next_retrace_ = elapsed * 60 / 1'000'000'000u + 1;
    // A pass that lands between a retrace's truncated time and its exact one counts as that
    // retrace: without this step it would find it still due and run again at once.
    if (retrace_time(next_retrace_) <= static_cast<std::int64_t>(elapsed)) ++next_retrace_;
    // A stopping program's world holds still: no retrace, no new picture, no rumble until its
    // end; only the picture shown is shown again where the window system lost it.
    if (is_stopping()) {
        if (hooks_.take_repaint_request && hooks_.take_repaint_request() && presented_any_)
            post_screen_update(presented_);
        return true;
    }

    const bool game = hooks_.game_started && hooks_.game_started();
    const bool shown = !hooks_.screen_shown || hooks_.screen_shown();
    if (hooks_.take_redraw_request && hooks_.take_redraw_request()) dummy_passes_left_ = 2;
    // Taken whatever else this pass does: a pass that presents serves it too.
    const bool present_asked = hooks_.take_present_request && hooks_.take_present_request();
    if (!game && shown && dummy_passes_left_ > 0) {
        --dummy_passes_left_;
        const std::uint32_t framebuffer = dummy_framebuffers[dummy_index_];
        dummy_index_ ^= 1;
        vi_.set_no_game_pending(framebuffer);
        hooks_.post_gfx_action(DummyWorkloadAction{framebuffer});
        // The renderer presents what the previous pass latched.
        post_screen_update(published_);
        vi_.latch_and_flip(published_);
    } else if (!game && shown && present_asked) {
        // The unchanging dummy frame stays as it was latched: only what is drawn over it is new.
        post_screen_update(published_);
    } else if (game) {
        // Hidden too: the renderer's workloads wait for their presents, which the present side
        // takes without drawing.
        post_screen_update(published_);
        vi_.latch_and_flip(published_);
    }
    if (game) vi_.post_retrace_messages(countdown_);
    if (hooks_.on_retrace) hooks_.on_retrace();
    return true;
}

void ViThread::post_screen_update(const ViRegisters& registers) {
    presented_ = registers;
    presented_any_ = true;
    hooks_.post_gfx_action(ScreenUpdateAction{registers});
}

// ---- Console operations -----------------------------------------------------------------------

void osViSetMode(std::uint8_t* rdram, std::uint32_t mode) {
    video_interface().set_mode(quarn::host_pointer(rdram, mode));
}

void osViSwapBuffer(std::uint8_t*, std::uint32_t framebuffer) { video_interface().swap_buffer(framebuffer); }

void osViBlack(std::uint8_t*, std::uint8_t black) { video_interface().black(black != 0); }

void osViSetSpecialFeatures(std::uint8_t*, std::uint32_t features) { video_interface().set_special_features(features); }

void osViSetEvent(std::uint8_t*, std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count) {
    video_interface().set_event(queue, message, retrace_count);
}

void osSetEventMesg(std::uint8_t*, std::uint32_t event, std::uint32_t queue, std::uint32_t message) {
    video_interface().set_event_message(event, queue, message);
}

std::uint32_t osVirtualToPhysical(std::uint32_t address) {
    const std::int32_t signed_address = static_cast<std::int32_t>(address);
    if (signed_address < static_cast<std::int32_t>(0xC0000000u)) return address & 0x1FFFFFFFu;
    return address;
}

} // namespace kalvane
