#pragma once
// The video interface. The game's video settings go into a double-buffered state; the VI Thread
// produces the retraces from the steady clock, latches the settings into the 14 VI register
// values the renderer reads, asks the Gfx Thread to present, and posts the VI and audio messages.
// The table of event messages for SP, SI, AI and DP lives here too: one lock guards both.

#include "kalvane/events.h"
#include "kalvane/message_queue.h"
#include "kalvane/timer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

struct CpuContext;

namespace kalvane {

// OSViMode (guest byte offsets). Only field 1 is used.
namespace osvimode {
inline constexpr std::uint32_t control = 0x04, width = 0x08, burst = 0x0C, vsync = 0x10, hsync = 0x14, leap = 0x18,
                               hstart = 0x1C, xscale = 0x20, vcurrent = 0x24;
inline constexpr std::uint32_t field1 = 0x28; // origin, yscale, vstart, vburst, vintr
inline constexpr std::uint32_t origin = 0x00, yscale = 0x04, vstart = 0x08, vburst = 0x0C, vintr = 0x10;
inline constexpr std::size_t size = 0x50;
} // namespace osvimode

// The console library's NTSC low-resolution anti-aliased 16-bit mode, used while no game runs:
// the record's words as they lie in RDRAM.
extern const std::array<std::uint32_t, osvimode::size / 4> builtin_vi_mode;

inline constexpr std::uint32_t vi_flag_black = 0x20;
inline constexpr std::uint32_t dummy_framebuffers[2] = {0x80700000u, 0x80725800u};

// The published VI registers, in the order of the console's VI register file.
namespace vireg {
inline constexpr int control = 0, origin = 1, width = 2, v_intr = 3, v_current = 4, burst = 5, v_sync = 6, h_sync = 7,
                     leap = 8, h_start = 9, v_start = 10, v_burst = 11, x_scale = 12, y_scale = 13;
} // namespace vireg

// One half of the VI state.
struct ViStateHalf {
    const std::uint8_t* mode = nullptr; // host address of an OSViMode record; null until set
    std::uint32_t framebuffer = 0;
    std::uint32_t event_queue = 0;
    std::uint32_t event_message = 0;
    std::uint32_t flags = 0; // vi_flag_black
    std::uint32_t control = 0;
    std::uint32_t retrace_count = 1;
};

// Console events with a registered message.
enum class OsEvent : std::uint32_t { sp = 4, si = 5, ai = 6, dp = 9 };

// How posted messages leave (the process posts external messages).
using MessagePost = std::function<void(std::uint32_t queue, std::uint32_t message, MessageSource source)>;
MessagePost external_message_post();

// The double-buffered VI state and the event table under the events lock. The process has one
// (video_interface()); tests make their own.
class VideoInterface {
public:
    explicit VideoInterface(MessagePost post = external_message_post());

    // Setters of the pending half (console operations; game threads).
    void set_mode(const std::uint8_t* mode);
    void swap_buffer(std::uint32_t framebuffer);
    void black(bool on);
    void set_special_features(std::uint32_t features);
    void set_event(std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count);
    // Stores the pair for SP, SI, AI and DP; other event numbers are ignored.
    void set_event_message(std::uint32_t event, std::uint32_t queue, std::uint32_t message);

    // Framebuffer of the current half (read without the lock).
    std::uint32_t current_framebuffer() const { return current_framebuffer_.load(std::memory_order_relaxed); }

    // Posts an event's message under the events lock; posted even when its queue is 0 (the
    // delivery drops it).
    void post_event(OsEvent event, MessageSource source);

    // VI Thread steps, each under the events lock.
    // Without a game: the built-in mode and a dummy framebuffer become pending.
    void set_no_game_pending(std::uint32_t framebuffer);
    // Latches the pending half into `registers` when a mode is set, then flips.
    void latch_and_flip(ViRegisters& registers);
    // One retrace's messages with a game running: VI every `retrace count` retraces (countdown
    // kept by the caller), AI on every retrace when it has a queue.
    void post_retrace_messages(std::uint32_t& countdown);

    // Copies for inspection.
    ViStateHalf pending() const;
    ViStateHalf current() const;
    std::pair<std::uint32_t, std::uint32_t> event_pair(OsEvent event) const;

private:
    ViStateHalf& pending_locked() { return halves_[current_index_ ^ 1]; }

    MessagePost post_;
    mutable std::mutex lock_; // the events lock
    ViStateHalf halves_[2];
    int current_index_ = 0;
    std::atomic<std::uint32_t> current_framebuffer_{0};
    struct EventPair {
        std::uint32_t queue = 0;
        std::uint32_t message = 0;
    };
    EventPair sp_, si_, ai_, dp_;
};

VideoInterface& video_interface();

// Address of the renderer's copy of the 14 registers, written by the Gfx Thread before each
// screen update; the renderer keeps the address.
std::uint32_t* get_vi_registers();
std::uint32_t get_current_framebuffer();

// What the VI Thread needs of the world, injectable so retrace pacing runs on a fake clock.
struct ViThreadHooks {
    Clock* clock = nullptr;
    std::int64_t start_time = 0; // on the clock's scale
    std::function<bool()> exit_requested;
    std::function<bool()> game_started;
    std::function<void(GfxAction)> post_gfx_action;
    std::function<void()> on_retrace; // may be empty
    // Whether the window shows the screen (not hidden or minimised); shown when empty.
    std::function<bool()> screen_shown;
    // True once after the window asked to be drawn again (exposed, resized, shown); may be empty.
    std::function<bool()> take_redraw_request;
    // True once when a present of the screen as it is was asked for and is due (what is drawn
    // over it changed: the UI); may be empty.
    std::function<bool()> take_present_request;
    // True once after the window system lost the window's picture (exposed) while the program
    // stops: the picture last presented is presented again as it was; may be empty.
    std::function<bool()> take_repaint_request;
};

// The window's word to the VI Thread (from the thread that pumps its events).
void set_screen_shown(bool shown);
void request_screen_redraw();
// What is drawn over the screen changed (the UI): the screen is presented once more as it is, with
// no new frame of its own, at the first retrace at or after `due_ns` on `time_since_start`'s scale
// (0: the next one). Of the requests pending the earliest wins. Any thread.
void request_screen_present(std::uint64_t due_ns = 0);
// The window lost its picture (exposed) while the program stops, its world holding still: the
// picture last presented is presented again, as it was, with nothing new drawn in it and no
// retrace. Ignored while the program runs, whose screen is drawn anew as the window asks. Any
// thread.
void request_screen_repaint();
// The VI Thread's side of the three (the hooks init_events gives it); a present request is taken
// only once it is due at `now_ns`.
bool screen_shown();
bool take_screen_redraw_request();
bool take_screen_present_request(std::uint64_t now_ns);
bool take_screen_repaint_request();

// The VI Thread: one pass per retrace on the 60 Hz grid measured from the start time. Before the
// game starts the screen shows the dummy frame, which never changes: it is drawn and presented
// on the first passes and again only when the window asks for it, and not while the window is
// hidden; a change of what is drawn over it costs one present of it, when asked for and due. A
// running game's screen updates go on whatever the window (the renderer skips drawing
// a hidden one).
class ViThread {
public:
    ViThread(VideoInterface& vi, ViThreadHooks hooks);

    // The thread's body: passes until the exit flag is seen.
    void run();
    // One pass; false (and nothing done) when the exit flag is set.
    bool run_pass();

    // The next retrace index (for tests).
    std::uint64_t next_retrace() const { return next_retrace_; }
    const ViRegisters& published() const { return published_; }

private:
    void post_screen_update(const ViRegisters& registers);

    VideoInterface& vi_;
    ViThreadHooks hooks_;
    std::uint32_t countdown_ = 1;
    std::uint64_t next_retrace_ = 0;
    int dummy_index_ = 0;
    // Passes left that draw the dummy frame: two, so that what one latches the next presents.
    int dummy_passes_left_ = 2;
    ViRegisters published_{};
    // What the last screen update posted showed: a repaint shows it again.
    ViRegisters presented_{};
    bool presented_any_ = false;
};

// Console operations.
void osViSetMode(std::uint8_t* rdram, std::uint32_t mode);
void osViSwapBuffer(std::uint8_t* rdram, std::uint32_t framebuffer);
void osViBlack(std::uint8_t* rdram, std::uint8_t black);
void osViSetSpecialFeatures(std::uint8_t* rdram, std::uint32_t features);
void osViSetEvent(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count);
void osSetEventMesg(std::uint8_t* rdram, std::uint32_t event, std::uint32_t queue, std::uint32_t message);
// The console's cached and uncached windows (0x80000000 to 0xBFFFFFFF) map to physical
// addresses; every other address is returned unchanged.
std::uint32_t osVirtualToPhysical(std::uint32_t address);

// Entry points for translated code: the console routines' register contract.
void osCreateViManager_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osViSetMode_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osViSwapBuffer_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osViGetCurrentFramebuffer_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osViSetEvent_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osViBlack_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osViSetSpecialFeatures_quarn(std::uint8_t* rdram, CpuContext* ctx);
void vi_scale_noop_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osSetEventMesg_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osVirtualToPhysical_quarn(std::uint8_t* rdram, CpuContext* ctx);

} // namespace kalvane
