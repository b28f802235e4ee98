#pragma once
// The Gfx Thread, the SP Task Thread and their start and shutdown. Graphics tasks go, as copies,
// to the Gfx Thread, which owns the renderer context and also presents retraces, applies changed
// graphics settings and draws placeholder frames while no game runs. Every other task goes to
// the SP Task Thread, which runs it through the RSP task runner. Finished tasks post the SP
// message, graphics tasks the DP message after it.

#include "kalvane/callbacks.h"
#include "kalvane/renderer_context.h"
#include "kalvane/rsp_task.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include <concurrentqueue/blockingconcurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

struct CpuContext;

namespace kalvane {

class Clock;
class VideoInterface;

// ---- What the OS layer's loops ask of the runtime ---------------------------------------------

// The runtime start registers these before kalvane::init (the OS layer cannot call into the
// runtime directly). A missing hook reads as "no": no exit requested, no game started, no
// wait for the shutdown permit.
struct RuntimeHooks {
    bool (*exit_requested)() = nullptr;               // bit 0 of the runtime's exit flag
    bool (*is_game_started)() = nullptr;              // a game start was requested
    void (*wait_for_gfx_shutdown_permit)() = nullptr; // returns once the runtime's main loop has ended
};
void set_runtime_hooks(const RuntimeHooks& hooks);
const RuntimeHooks& runtime_hooks();

// ---- Gfx Thread actions -----------------------------------------------------------------------

using ViRegisters = std::array<std::uint32_t, 14>;

struct SpTaskAction {
    OSTask task; // a copy of the record
};
struct ScreenUpdateAction {
    ViRegisters registers;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    std::uint32_t framebuffer;
};
struct PrepareForGameAction {
    moodycamel::LightweightSemaphore* done; // signalled once the renderer is prepared
};
using GfxAction =
    std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction, PrepareForGameAction>;

// Every producer posts through one shared producer slot under a mutex, so the Gfx Thread
// receives actions in exactly the order they were posted, whatever thread posted them.
class GfxActionQueue {
public:
    GfxActionQueue();
    void post(GfxAction action);
    // Waits at most `timeout_us` microseconds.
    bool wait(GfxAction& action, std::int64_t timeout_us);
    // Drops everything pending.
    void clear();

private:
    moodycamel::BlockingConcurrentQueue<GfxAction> queue_;
    std::mutex producer_mutex_;
    moodycamel::ProducerToken producer_;
};

GfxActionQueue& gfx_action_queue();

// Host addresses of task records in RDRAM (not copies); null asks the SP Task Thread to stop.
using SpTaskQueue = moodycamel::BlockingConcurrentQueue<const std::uint8_t*>;
SpTaskQueue& sp_task_queue();

// ---- Start-up errors --------------------------------------------------------------------------

// The message for a failed renderer set-up; empty for results that show nothing.
std::string startup_error_message(renderer::SetupResult result, const std::string& api_name);
// "An error has been encountered on startup: " and the message, through report_error.
void show_startup_error(const std::string& message);

// ---- The event threads ------------------------------------------------------------------------

// Everything the three threads reach outside themselves. The process fills it from the
// registered callbacks and runtime hooks (init_events); tests put fakes in.
struct EventsEnvironment {
    std::uint8_t* rdram = nullptr;
    WindowHandle window;
    std::function<std::unique_ptr<renderer::RendererContext>(std::uint8_t*, const WindowHandle&, bool)>
        create_render_context;
    std::function<std::string(renderer::GraphicsApi)> api_name; // default names when empty
    std::function<void()> on_graphics_init;                     // may be empty
    std::function<void()> rsp_init;                             // may be empty
    std::function<bool(std::uint8_t*, const std::uint8_t*)> rsp_run_task;
    std::function<bool()> exit_requested;
    std::function<void()> wait_for_gfx_shutdown_permit; // may be empty
    VideoInterface* vi = nullptr;                       // the events lock and the event table
    Clock* clock = nullptr;                             // retrace pacing
    std::int64_t start_time = 0;
    std::function<bool()> game_started;
    std::function<void()> on_retrace;           // may be empty
    std::function<bool()> screen_shown;         // shown when empty
    std::function<bool()> take_redraw_request;  // may be empty
    std::function<bool()> take_present_request; // may be empty
    std::function<bool()> take_repaint_request; // may be empty
};

class EventThreads {
public:
    EventThreads() = default;
    // The owner joins first. Threads still running here mean the process is ending under them
    // (exit() from some thread): they are let go, so that it ends with its own status rather
    // than std::terminate's.
    ~EventThreads();
    EventThreads(const EventThreads&) = delete;
    EventThreads& operator=(const EventThreads&) = delete;

    // Starts the Gfx and SP Task threads, waits until both are ready, then starts the VI Thread
    // when the renderer set up. Otherwise shows the start-up error (for a renderer callback that
    // returned no context, one of its own) and throws
    // std::runtime_error("Failed to initialize the renderer").
    void start(EventsEnvironment environment);
    // Joins Gfx, then VI, then stops and joins the SP Task Thread. Threads that never started
    // are skipped.
    void join();

    // The renderer's own answers, read once start() returned (Auto and Success while no context
    // was created).
    renderer::GraphicsApi chosen_api() const { return chosen_api_.load(); }
    renderer::SetupResult setup_result() const { return setup_result_.load(); }

private:
    void gfx_thread_func(moodycamel::LightweightSemaphore* ready);
    void task_thread_func(moodycamel::LightweightSemaphore* ready);
    void vi_thread_func();

    EventsEnvironment env_;
    std::thread gfx_thread_;
    std::thread task_thread_;
    std::thread vi_thread_;
    std::atomic<renderer::GraphicsApi> chosen_api_{renderer::GraphicsApi::Auto};
    std::atomic<renderer::SetupResult> setup_result_{renderer::SetupResult::Success};
    std::atomic<bool> context_created_{false};
};

// A graphics task (type 1) goes to the Gfx Thread as a copy; any other to the SP task queue.
void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task);

// The process's event threads, from the registered callbacks and runtime hooks.
void init_events(std::uint8_t* rdram, const WindowHandle& window);
void join_event_threads();

// Entry points for translated code: the console routines' register contract.
void osSpTaskLoad_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osSpTaskStartGo_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osSpTaskYield_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osSpTaskYielded_quarn(std::uint8_t* rdram, CpuContext* ctx);

} // namespace kalvane
