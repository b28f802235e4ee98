/*
 * Drives the OS layer's start-up from outside: one test checks how the program ends when no
 * renderer callback is registered, the other runs init with stub callbacks and watches the threads
 * it starts. The stubs answer through process-wide atomics, because they may run on threads the
 * test does not own. Callbacks and hooks are process-wide too, so each test installs its own set
 * and empties it before it returns.
 */
#include "kalvane/init.h"

#include "kalvane/callbacks.h"
#include "kalvane/events.h"
#include "kalvane/message_queue.h"
#include "kalvane/renderer_context.h"
#include "kalvane/rsp.h"
#include "kalvane/threads.h"
#include "kalvane/timer.h"

#include "events_test_support.h"
#include "harness/fatal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kalvane;
using namespace std::chrono_literals;

std::mutex g_mutex;
std::vector<std::string> g_shown;
std::atomic<int> g_retraces{0};
std::atomic<std::uint32_t> g_sample_rate{0};
// Goes up in the constructor and down in the destructor, so 1 after init means one live renderer
// and 0 after the joins means it was destroyed.
std::atomic<int> g_renderers_alive{0};
std::atomic<bool> g_exit{false};

void record_shown(const std::string& text) {
    std::lock_guard lock(g_mutex);
    g_shown.push_back(text);
}

// Reports itself valid and set up, and drops all work, so init can complete without a window or a
// graphics device.
class QuietRenderer final : public renderer::RendererContext {
public:
    QuietRenderer() { ++g_renderers_alive; }
    ~QuietRenderer() override { --g_renderers_alive; }
    bool valid() override { return true; }
    renderer::SetupResult get_setup_result() const override { return renderer::SetupResult::Success; }
    renderer::GraphicsApi get_chosen_api() const override { return renderer::GraphicsApi::Vulkan; }
    bool update_config(const renderer::GraphicsConfig&, const renderer::GraphicsConfig&) override { return true; }
    void enable_instant_present() override {}
    void send_dl(const OSTask*) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
    void prepare_for_game() override {}
};

// The predicate is tested before the clock, so a condition that already holds succeeds whatever
// the limit. It can run many times, side effects included.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void clear_callbacks() { set_callbacks({}, {}, {}, {}, {}, {}, {}, {}); }

TEST(RendererCallback, MissingRendererCallbackEndsTheProgram) {
    ErrorCallbacks error;
    error.show_message = record_shown;
    set_callbacks({}, {}, {}, {}, {}, {}, error, {});
    g_shown.clear();
    ::testing::internal::CaptureStderr();
    const harness::FatalError fatal =
        harness::expect_fatal([] { renderer::create_render_context(nullptr, WindowHandle{}, false); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    clear_callbacks();

    const std::string text = "[Error] The mandatory render callback `create_render_context` was not registered";
    EXPECT_EQ(err, text + "\n");
    EXPECT_EQ(g_shown, std::vector<std::string>{text}); // the message box
    EXPECT_EQ(fatal.status, 1);
    EXPECT_EQ(fatal.kind, ExitKind::quick);
    // rfind from position 0 can match only at the start, so this is a prefix test; what follows
    // the file name is left open.
    EXPECT_EQ(
        fatal.message.rfind(
            "Exiting with exit status '1'. Function create_render_context, at file kalvane\\src\\renderer_context:", 0),
        0u)
        << fatal.message;
}

TEST(Init, StartsTheOsLayerThreadsInOrder) {
    std::uint8_t* rdram = kalvane_testing::process_rdram();
    gfx_action_queue().clear();
    g_exit = false;
    g_retraces = 0;

    RendererCallbacks renderer_group;
    renderer_group.create_render_context = [](std::uint8_t*, const WindowHandle&,
                                              bool) -> std::unique_ptr<renderer::RendererContext> {
        return std::make_unique<QuietRenderer>();
    };
    AudioCallbacks audio;
    audio.set_sample_rate = [](std::uint32_t rate) { g_sample_rate = rate; };
    EventsCallbacks events;
    events.on_retrace = [] { ++g_retraces; };
    set_callbacks({kalvane::rsp::constants_init, kalvane::rsp::run_task}, renderer_group, audio, {}, {}, events, {},
                  {});
    RuntimeHooks hooks;
    hooks.exit_requested = [] { return g_exit.load(); };
    set_runtime_hooks(hooks);

    // kalvane::init runs on the Game Start Thread, which it turns into a game-side thread.
    bool game_side = false;
    // init changes the thread that calls it, so it gets one of its own. The join orders the write
    // of game_side before the read.
    std::thread game_start([&] {
        init(rdram, WindowHandle{});
        game_side = is_game_thread();
    });
    game_start.join();
    EXPECT_TRUE(game_side);
    EXPECT_EQ(g_sample_rate.load(), 48000u);
    EXPECT_EQ(g_renderers_alive.load(), 1);
    // The VI Thread paces retraces and calls the port back on each.
    EXPECT_TRUE(eventually([] { return g_retraces.load() >= 3; }));

    // The Timer Thread is up: a timer posts into a queue in RDRAM.
    constexpr std::uint32_t mq = 0x80210000, ring = 0x80210100;
    osCreateMesgQueue(rdram, mq, ring, 4);
    osSetTimer(rdram, 0x80100100, 46'875, 0, mq, 0x5EED);
    // Each poll first delivers external messages into game memory and then reads the queue's
    // count. No game thread runs here to do the delivery, so the test has to.
    EXPECT_TRUE(eventually([&] {
        dequeue_external_messages(rdram);
        return quarn::load_u32(rdram, mq + os_mesg_queue::valid_count) != 0;
    }));

    // The exit request comes before the joins, since the event threads learn through the hook that
    // they should end. The callbacks are cleared last, when those threads can no longer call them.
    g_exit = true;
    join_event_threads();
    join_thread_cleaner();
    EXPECT_EQ(g_renderers_alive.load(), 0);

    set_runtime_hooks({});
    clear_callbacks();
}

} // namespace
