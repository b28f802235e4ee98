/*
 * Runs the host threads that stand behind the console's graphics, task and video events.
 * submit_rsp_task sorts tasks by type: graphics tasks go to the Gfx Thread, which owns the
 * renderer context, the others to the SP Task Thread; both post completion events through env_.vi.
 * The VI Thread posts its own actions to the same graphics queue. init_events gathers callbacks
 * and hooks into one environment and starts the threads, and start() returns normally only when
 * the renderer is valid. join_event_threads waits for them at the end.
 */
#include "kalvane/events.h"

#include "platform/threads.h"

#include "kalvane/error_handling.h"
#include "kalvane/threads.h"
#include "kalvane/timer.h"
#include "kalvane/vi.h"
#include "quarn/rdram.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kalvane {

namespace {
constexpr const char* source_path = "kalvane\\src\\events";

RuntimeHooks g_runtime_hooks;
} // namespace

void set_runtime_hooks(const RuntimeHooks& hooks) { g_runtime_hooks = hooks; }
const RuntimeHooks& runtime_hooks() { return g_runtime_hooks; }

// ---- Queues -----------------------------------------------------------------------------------

GfxActionQueue::GfxActionQueue() : queue_(192), producer_(queue_) {}

void GfxActionQueue::post(GfxAction action) {
    std::lock_guard lock(producer_mutex_);
    // One producer token serves every posting thread. A token must not be used by two threads at
    // once, hence the mutex; in return, actions leave the queue in the order they were posted.
    queue_.enqueue(producer_, std::move(action));
}

bool GfxActionQueue::wait(GfxAction& action, std::int64_t timeout_us) {
    return queue_.wait_dequeue_timed(action, timeout_us);
}

void GfxActionQueue::clear() {
    GfxAction action;
    while (queue_.try_dequeue(action)) {
    }
}

GfxActionQueue& gfx_action_queue() {
    static GfxActionQueue queue;
    return queue;
}

SpTaskQueue& sp_task_queue() {
    static SpTaskQueue queue(192);
    return queue;
}

// ---- Start-up errors --------------------------------------------------------------------------

std::string startup_error_message(renderer::SetupResult result, const std::string& api_name) {
    const std::string update_drivers = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
    case renderer::SetupResult::DynamicLibrariesNotFound:
        return "Failed to load dynamic libraries. Make sure the DLLs are next to the quarn executable.";
    case renderer::SetupResult::InvalidGraphicsAPI:
        return api_name + " is not supported on this platform. Please select a different graphics API.";
    case renderer::SetupResult::GraphicsAPINotFound: return "Unable to initialize " + api_name + "." + update_drivers;
    case renderer::SetupResult::GraphicsDeviceNotFound:
        return "Unable to find compatible graphics device." + update_drivers;
    // An empty text tells start() to print nothing; it still throws.
    default: return {};
    }
}

void show_startup_error(const std::string& message) {
    report_error("An error has been encountered on startup: " + message);
}

// ---- Event threads ----------------------------------------------------------------------------

void EventThreads::start(EventsEnvironment environment) {
    env_ = std::move(environment);
    // Both semaphores live in this stack frame and the threads hold pointers to them, so each is
    // waited on before the function can return or throw.
    moodycamel::LightweightSemaphore gfx_ready;
    moodycamel::LightweightSemaphore task_ready;
    gfx_thread_ = platform::start_thread("Gfx Thread", [this, &gfx_ready] { gfx_thread_func(&gfx_ready); });
    task_thread_ = platform::start_thread("SP Task Thread", [this, &task_ready] { task_thread_func(&task_ready); });
    gfx_ready.wait();
    task_ready.wait();

    // Read after the wait because the Gfx Thread stores its outcome before it signals.
    if (!context_created_.load()) {
        show_startup_error("The renderer callback returned no render context.");
        throw std::runtime_error("Failed to initialize the renderer");
    }
    const renderer::SetupResult result = setup_result_.load();
    if (result == renderer::SetupResult::Success) {
        vi_thread_ = platform::start_thread("VI Thread", [this] { vi_thread_func(); });
        return;
    }
    const renderer::GraphicsApi api = chosen_api_.load();
    const std::string message =
        startup_error_message(result, env_.api_name ? env_.api_name(api) : renderer::get_graphics_api_name(api));
    if (!message.empty()) show_startup_error(message);
    throw std::runtime_error("Failed to initialize the renderer");
}

EventThreads::~EventThreads() {
    for (std::thread* thread : {&gfx_thread_, &task_thread_, &vi_thread_}) {
        // Destroying a joinable std::thread calls std::terminate, so threads still attached, such
        // as the task thread after a failed start, are let go here.
        if (thread->joinable()) thread->detach();
    }
}

void EventThreads::join() {
    // After a failed renderer start the VI Thread never ran; joining it would throw.
    if (gfx_thread_.joinable()) gfx_thread_.join();
    if (vi_thread_.joinable()) vi_thread_.join();
    if (task_thread_.joinable()) {
        // The task thread does not look at the exit flag; it blocks on its queue until this null
        // entry ends its loop.
        sp_task_queue().enqueue(nullptr);
        task_thread_.join();
    }
}

void EventThreads::gfx_thread_func(moodycamel::LightweightSemaphore* ready) {
    set_native_thread_priority(1);

    renderer::GraphicsConfig old_config = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        env_.create_render_context(env_.rdram, env_.window, old_config.developer_mode);
    if (context == nullptr) {
        // start() reports it: nothing was set up, and there is nothing to shut down.
        ready->signal();
        return;
    }
    context_created_.store(true);
    chosen_api_.store(context->get_chosen_api());
    if (!context->valid()) {
        // Stored just on failure. On success start() reads the initial value, which therefore has
        // to be Success.
        setup_result_.store(context->get_setup_result());
        ready->signal();
        return;
    }
    // Both init callbacks run on this thread and finish before the signal, so start() does not
    // return while they are still at work.
    if (env_.on_graphics_init) env_.on_graphics_init();
    if (env_.rsp_init) env_.rsp_init();
    ready->signal();

    GfxActionQueue& queue = gfx_action_queue();
    GfxAction action;
    while (!env_.exit_requested()) {
        // The exit flag is polled: often enough to stop at once, seldom enough to cost nothing.
        if (!queue.wait(action, 10'000)) continue;
        if (auto* task = std::get_if<SpTaskAction>(&action)) {
            context->send_dl(&task->task);
            // Completion is announced once send_dl has returned, sp first and then dp.
            env_.vi->post_event(OsEvent::sp, MessageSource::sp);
            env_.vi->post_event(OsEvent::dp, MessageSource::dp);
        } else if (auto* update = std::get_if<ScreenUpdateAction>(&action)) {
            // The action carries its own register snapshot, so update_screen works from the values
            // captured in it and not from those of a later frame.
            std::memcpy(get_vi_registers(), update->registers.data(), sizeof update->registers);
            context->update_screen();
        } else if (std::holds_alternative<UpdateConfigAction>(action)) {
            // The action holds no settings, so the newest are fetched here. After two quick
            // changes the first action may already apply the second, and the second action then
            // finds both configurations equal.
            renderer::GraphicsConfig new_config = renderer::get_graphics_config();
            // A change the renderer did not take stays pending against the old baseline.
            if (context->update_config(old_config, new_config)) old_config = new_config;
        } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
            context->send_dummy_workload(dummy->framebuffer);
        } else if (auto* prepare = std::get_if<PrepareForGameAction>(&action)) {
            context->prepare_for_game();
            // The poster can wait on this semaphore until the renderer is prepared, so it must
            // outlive the action.
            prepare->done->signal();
        }
    }
    // The renderer goes down only after the main loop stopped pumping window events for it.
    if (env_.wait_for_gfx_shutdown_permit) env_.wait_for_gfx_shutdown_permit();
    context->shutdown();
}

void EventThreads::task_thread_func(moodycamel::LightweightSemaphore* ready) {
    set_native_thread_priority(1);
    ready->signal();

    SpTaskQueue& queue = sp_task_queue();
    for (;;) {
        const std::uint8_t* task = nullptr;
        queue.wait_dequeue(task);
        if (task == nullptr) return;
        // A missing callback counts as a failed task. error_exit ends the process, so the sp event
        // below is posted just for tasks that ran.
        if (!env_.rsp_run_task || !env_.rsp_run_task(env_.rdram, task)) {
            OSTask record;
            std::memcpy(&record, task, sizeof record);
            std::fprintf(stderr, "Failed to execute task type: %u\n", record.type);
            std::fflush(stderr);
            error_exit(source_path, __LINE__, "task_thread_func", 1);
        }
        env_.vi->post_event(OsEvent::sp, MessageSource::sp);
    }
}

void EventThreads::vi_thread_func() {
    set_native_thread_priority(4);
    ViThreadHooks hooks;
    hooks.clock = env_.clock;
    hooks.start_time = env_.start_time;
    hooks.exit_requested = env_.exit_requested;
    hooks.game_started = env_.game_started;
    hooks.post_gfx_action = [](GfxAction action) { gfx_action_queue().post(std::move(action)); };
    hooks.on_retrace = env_.on_retrace;
    hooks.screen_shown = env_.screen_shown;
    hooks.take_redraw_request = env_.take_redraw_request;
    hooks.take_present_request = env_.take_present_request;
    hooks.take_repaint_request = env_.take_repaint_request;
    ViThread(*env_.vi, std::move(hooks)).run();
}

// ---- The process's event threads ----------------------------------------------------------------

namespace {
EventThreads& process_event_threads() {
    static EventThreads threads;
    return threads;
}
} // namespace

void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task) {
    const std::uint8_t* record = quarn::host_pointer(rdram, task);
    // The first word of the record is its type. Graphics tasks are copied into the action, so the
    // record may be reused at once; other tasks travel as a pointer into rdram, so their record
    // must stay unchanged until the task thread has run it.
    if (quarn::load_u32(rdram, task) == task_type_graphics) {
        SpTaskAction action;
        std::memcpy(&action.task, record, sizeof action.task);
        gfx_action_queue().post(action);
    } else {
        sp_task_queue().enqueue(record);
    }
}

void init_events(std::uint8_t* rdram, const WindowHandle& window) {
    EventsEnvironment env;
    env.rdram = rdram;
    env.window = window;
    env.create_render_context = renderer::create_render_context;
    env.api_name = renderer::get_graphics_api_name;
    env.on_graphics_init = events_callbacks().on_graphics_init;
    env.rsp_init = rsp_callbacks().init;
    env.rsp_run_task = rsp_callbacks().run_task;
    // Looks the hook up on each call, so one set later still counts. With none set the answer is
    // false and the Gfx Thread keeps running.
    env.exit_requested = [] { return g_runtime_hooks.exit_requested && g_runtime_hooks.exit_requested(); };
    // Copied once, unlike the two hooks wrapped in lambdas, so set_runtime_hooks has to come
    // before init_events for this one to be used.
    env.wait_for_gfx_shutdown_permit = g_runtime_hooks.wait_for_gfx_shutdown_permit;
    env.vi = &video_interface();
    env.clock = &host_clock();
    env.start_time = get_start_time();
    env.game_started = [] { return g_runtime_hooks.is_game_started && g_runtime_hooks.is_game_started(); };
    env.on_retrace = events_callbacks().on_retrace;
    env.screen_shown = screen_shown;
    env.take_redraw_request = take_screen_redraw_request;
    env.take_present_request = [] { return take_screen_present_request(time_since_start()); };
    env.take_repaint_request = take_screen_repaint_request;
    process_event_threads().start(std::move(env));
}

// Blocks until exit_requested turns true, since the Gfx Thread is joined first and leaves its loop
// only then.
void join_event_threads() { process_event_threads().join(); }

} // namespace kalvane
