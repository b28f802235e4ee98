/*
 * Runs the real event threads against a fake renderer and checks the order in which work reaches
 * it. The environment's callbacks, the renderer and the video interface's post function all write
 * to one shared Log, and tests wait for entries there instead of sleeping. A test adjusts the
 * script and flags, starts the threads, submits tasks or actions, then compares the log after
 * filtering out unrelated entries such as retraces. Start-up failures and the forced exit on a
 * task without microcode are covered at the end.
 */
#include "kalvane/events.h"
#include "kalvane/rsp.h"
#include "kalvane/vi.h"

#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kalvane;
using namespace std::chrono_literals;

// Text beyond 159 characters is cut off, as snprintf keeps the last byte of the buffer for the
// terminator.
std::string format(const char* fmt, auto... args) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// One ordered record of what the renderer and the message posts saw, across threads.
class Log {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    std::vector<std::string> snapshot() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::size_t count_prefix(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        return count_locked(prefix);
    }
    // Counts from the start of the log, not from the moment of the call: entries already present
    // satisfy it at once, and waiting for n = 2 after one match needs just one more. Returns false
    // when the limit passes first.
    bool wait_for(const std::string& prefix, std::size_t n = 1, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_locked(prefix) >= n; });
    }
    // Entries that start with one of the prefixes, in order.
    std::vector<std::string> only(std::initializer_list<std::string> prefixes) const {
        std::vector<std::string> out;
        for (const auto& e : snapshot())
            for (const auto& p : prefixes)
                if (e.rfind(p, 0) == 0) {
                    // Leaving the inner loop keeps an entry that matches two prefixes from being
                    // listed twice.
                    out.push_back(e);
                    break;
                }
        return out;
    }

private:
    // The caller must already hold mutex_; it is not recursive, so this must not lock it again.
    // rfind with position 0 can match only at the start of the entry, which makes it a prefix
    // test.
    std::size_t count_locked(const std::string& prefix) const {
        return std::count_if(entries_.begin(), entries_.end(),
                             [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// The renderer keeps a reference to this and reads it on another thread without a lock, so tests
// fill it in before they start the threads.
struct RendererScript {
    bool valid = true;
    renderer::SetupResult result = renderer::SetupResult::Success;
    renderer::GraphicsApi api = renderer::GraphicsApi::Vulkan;
    std::vector<bool> update_results; // answers of update_config in turn; true once they run out
};

class FakeRenderer final : public renderer::RendererContext {
public:
    FakeRenderer(Log& log, RendererScript& script) : log_(log), script_(script) {}
    ~FakeRenderer() override { log_.add("destroyed"); }

    bool valid() override { return script_.valid; }
    renderer::SetupResult get_setup_result() const override { return script_.result; }
    renderer::GraphicsApi get_chosen_api() const override { return script_.api; }
    bool update_config(const renderer::GraphicsConfig& old_config,
                       const renderer::GraphicsConfig& new_config) override {
        log_.add(format("update_config old=%d new=%d", old_config.res_option, new_config.res_option));
        // Answers go by call number: with {false, true, true} the first change is refused, the
        // next two are taken, and a fourth would be taken by default.
        const bool taken = calls_ < script_.update_results.size() ? script_.update_results[calls_] : true;
        ++calls_;
        return taken;
    }
    void enable_instant_present() override { log_.add("enable_instant_present"); }
    void send_dl(const OSTask* task) override {
        log_.add(format("send_dl type=%u data=%08X", task->type, task->data_ptr));
    }
    void send_dummy_workload(std::uint32_t framebuffer) override { log_.add(format("dummy %08X", framebuffer)); }
    // Logs the origin register as it stands at the moment of the call, so the entry shows which
    // frame is being presented.
    void update_screen() override { log_.add(format("screen origin=%X", get_vi_registers()[vireg::origin])); }
    void shutdown() override { log_.add("shutdown"); }
    std::uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
    void prepare_for_game() override { log_.add("prepare"); }

private:
    Log& log_;
    RendererScript& script_;
    std::size_t calls_ = 0;
};

class EventThreadsTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t sp_queue = 0x80200100, dp_queue = 0x80200140;

    EventThreadsTest() {
        // Both queues are shared by the whole process, so whatever an earlier test left in them
        // would otherwise run on this test's threads.
        gfx_action_queue().clear();
        const std::uint8_t* stale;
        while (sp_task_queue().try_dequeue(stale)) {
        }
        vi.set_event_message(static_cast<std::uint32_t>(OsEvent::sp), sp_queue, 0x51);
        vi.set_event_message(static_cast<std::uint32_t>(OsEvent::dp), dp_queue, 0x59);
    }
    // The threads use the log, script, flags and vi through references, so they have to end before
    // those members are destroyed. A test may have joined already; the second join is harmless.
    ~EventThreadsTest() override {
        exit_flag = true;
        threads.join();
    }

    EventsEnvironment environment() {
        EventsEnvironment env;
        env.rdram = rdram;
        // A made-up pointer that is logged and never dereferenced here.
        env.window = WindowHandle{reinterpret_cast<void*>(0x1234), std::this_thread::get_id()};
        env.create_render_context = [this](std::uint8_t*, const WindowHandle& window, bool developer_mode) {
            log.add(format("create window=%p dev=%d", window.window, developer_mode ? 1 : 0));
            return std::make_unique<FakeRenderer>(log, script);
        };
        env.on_graphics_init = [this] { log.add("graphics_init"); };
        env.rsp_init = [this] { log.add("rsp_init"); };
        env.rsp_run_task = [this](std::uint8_t*, const std::uint8_t* task) {
            OSTask record;
            // Copying the bytes into a local record avoids assuming that the raw pointer is
            // aligned for an OSTask.
            std::memcpy(&record, task, sizeof record);
            log.add(format("run_task type=%u", record.type));
            return true;
        };
        env.exit_requested = [this] { return exit_flag.load(); };
        env.vi = &vi;
        env.clock = &host_clock();
        env.start_time = get_start_time();
        env.game_started = [this] { return game_started.load(); };
        env.on_retrace = [this] { log.add("retrace"); };
        return env;
    }

    // Clears 16 words, 0x40 bytes, so fields a test does not set are zero instead of leftovers.
    // Records placed 0x40 apart, as in the audio test, therefore do not touch each other.
    void write_task(std::uint32_t address, std::uint32_t type, std::uint32_t data_ptr) {
        for (std::uint32_t w = 0; w < 16; ++w) quarn::store_u32(rdram, address + 4 * w, 0);
        quarn::store_u32(rdram, address, type);
        quarn::store_u32(rdram, address + 0x30, data_ptr);
    }

    Log log;
    RendererScript script;
    std::atomic<bool> exit_flag{false};
    std::atomic<bool> game_started{true}; // no dummy frames unless a test wants them
    // Posts are only logged here, so the queue addresses need no queue behind them. The values
    // print in hexadecimal, giving \"post SP 80200100 51\" for the SP event.
    VideoInterface vi{[this](std::uint32_t q, std::uint32_t m, MessageSource s) {
        const char* name = s == MessageSource::sp ? "SP" : s == MessageSource::dp ? "DP" : "other";
        log.add(format("post %s %08X %X", name, q, m));
    }};
    EventThreads threads;
};

TEST_F(EventThreadsTest, StartSetsUpTheRendererBeforeReturning) {
    threads.start(environment());
    const std::vector<std::string> set_up = {"create window=0x1234 dev=0", "graphics_init", "rsp_init"};
    EXPECT_EQ(threads.chosen_api(), renderer::GraphicsApi::Vulkan);
    EXPECT_EQ(threads.setup_result(), renderer::SetupResult::Success);
    ASSERT_TRUE(log.wait_for("retrace", 2)); // the VI Thread runs
    // The set-up happened on the Gfx Thread before start returned, so before the VI Thread
    // began: it opens the log, and only the retraces and their frames follow it.
    const auto entries = log.snapshot();
    ASSERT_GE(entries.size(), set_up.size());
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + std::ssize(set_up)), set_up);
    // The comparison above looks only at the head of the log; this one also shows that no set-up
    // step ran a second time up to the snapshot.
    EXPECT_EQ(log.only({"create", "graphics_init", "rsp_init"}), set_up);
}

TEST_F(EventThreadsTest, GraphicsTaskReachesTheRendererThenPostsSpThenDp) {
    threads.start(environment());
    write_task(0x80300000, task_type_graphics, 0x80123450);
    submit_rsp_task(rdram, 0x80300000);
    // DP is the last entry expected, so once it is there the send and the SP post must be too. The
    // filter includes run_task to show that a graphics task does not go to the RSP callback.
    ASSERT_TRUE(log.wait_for("post DP"));
    EXPECT_EQ(log.only({"send_dl", "post", "run_task"}),
              (std::vector<std::string>{"send_dl type=1 data=80123450", "post SP 80200100 51", "post DP 80200140 59"}));
}

TEST_F(EventThreadsTest, AudioTaskRunsOnTheSpTaskThreadAndPostsSpOnly) {
    threads.start(environment());
    write_task(0x80300000, task_type_audio, 0x80123450);
    write_task(0x80300040, task_type_audio, 0x80123460);
    submit_rsp_task(rdram, 0x80300000);
    submit_rsp_task(rdram, 0x80300040);
    ASSERT_TRUE(log.wait_for("post SP", 2));
    // The strict alternation shows that the second task does not start until the first has posted
    // its SP message. A DP post or a send_dl in the log would break the match.
    EXPECT_EQ(
        log.only({"send_dl", "post", "run_task"}),
        (std::vector<std::string>{"run_task type=2", "post SP 80200100 51", "run_task type=2", "post SP 80200100 51"}));
}

TEST_F(EventThreadsTest, RefusedConfigurationKeepsTheOldBaseline) {
    const renderer::GraphicsConfig base = renderer::get_graphics_config();
    script.update_results = {false, true, true};
    threads.start(environment());
    renderer::GraphicsConfig config = base;
    for (int step = 1; step <= 3; ++step) {
        // Waiting after each step makes every configuration reach the renderer by itself. With a
        // base of r, the refused r + 1 never becomes the old value, so the second call gets r and
        // r + 2; that one is taken, and the third gets r + 2 and r + 3.
        config.res_option = base.res_option + step;
        renderer::set_graphics_config(config);
        ASSERT_TRUE(log.wait_for("update_config", step));
    }
    EXPECT_EQ(
        log.only({"update_config"}),
        (std::vector<std::string>{format("update_config old=%d new=%d", base.res_option, base.res_option + 1),
                                  format("update_config old=%d new=%d", base.res_option, base.res_option + 2),
                                  format("update_config old=%d new=%d", base.res_option + 2, base.res_option + 3)}));
    EXPECT_EQ(renderer::get_graphics_config().res_option, base.res_option + 3);
    // The configuration is global to the process, so later tests need the base value back.
    renderer::set_graphics_config(base);
}

TEST_F(EventThreadsTest, DummyFramesAndScreenUpdatesReachTheRendererInOrder) {
    game_started = false;
    threads.start(environment());
    // The dummy frame never changes: two passes draw and present it, and nothing asks again.
    ASSERT_TRUE(log.wait_for("screen", 2));
    const auto frames = log.only({"dummy", "screen"});
    // The screen lags one frame behind: the first update still sees origin 0, and the second sees
    // 0x700280, which is 0x280 bytes into the buffer at 0x80700000 drawn first, while the second
    // dummy frame has already gone to 0x80725800.
    const std::vector<std::string> expected = {"dummy 80700000", "screen origin=0", "dummy 80725800",
                                               "screen origin=700280"};
    ASSERT_GE(frames.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + expected.size()), expected);
}

TEST_F(EventThreadsTest, PrepareForGameSignalsWhenDone) {
    threads.start(environment());
    moodycamel::LightweightSemaphore done;
    gfx_action_queue().post(PrepareForGameAction{&done});
    // The action carries a pointer to this local semaphore, which must live until it is signalled.
    // The wait is in microseconds, so 5'000'000 is five seconds; once it succeeds, prepare is
    // already in the log and needs no further wait.
    ASSERT_TRUE(done.wait(5'000'000));
    EXPECT_EQ(log.count_prefix("prepare"), 1u);
}

TEST_F(EventThreadsTest, RendererShutsDownOnlyAfterTheShutdownPermit) {
    moodycamel::LightweightSemaphore permit;
    EventsEnvironment env = environment();
    env.wait_for_gfx_shutdown_permit = [&] {
        log.add("permit wait");
        permit.wait();
    };
    threads.start(std::move(env));
    exit_flag = true;
    ASSERT_TRUE(log.wait_for("permit wait"));
    // The Gfx Thread is now held inside the permit callback, so an early shutdown would already be
    // logged. After the signal, the join lets it finish before the final order is checked, and
    // before permit, which the callback refers to, goes out of scope.
    EXPECT_EQ(log.count_prefix("shutdown"), 0u);
    permit.signal();
    threads.join();
    const auto entries = log.snapshot();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(log.only({"shutdown", "destroyed", "permit"}),
              (std::vector<std::string>{"permit wait", "shutdown", "destroyed"}));
}

struct StartupErrorCase {
    renderer::SetupResult result;
    renderer::GraphicsApi api;
    const char* shown; // null: nothing is shown
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the failing
// case; without it the struct would be printed as raw bytes.
void PrintTo(const StartupErrorCase& c, std::ostream* out) {
    *out << "result " << static_cast<int>(c.result) << ", api " << static_cast<int>(c.api);
}

class StartupErrorTest : public EventThreadsTest, public ::testing::WithParamInterface<StartupErrorCase> {
protected:
    static void record(const std::string& text) { shown_texts().push_back(text); }
    // The list lives as long as the process and is shared by all cases, so each test clears it
    // before registering record.
    static std::vector<std::string>& shown_texts() {
        static std::vector<std::string> texts;
        return texts;
    }
};

TEST_P(StartupErrorTest, ShowsTheMessageAndFailsTheStart) {
    shown_texts().clear();
    set_error_callback(record);
    script.valid = false;
    script.result = GetParam().result;
    script.api = GetParam().api;
    ::testing::internal::CaptureStderr();
    // Catching by hand lets the test check the exception's text as well as its type. That text is
    // the same for every result; only the message shown to the user differs.
    try {
        threads.start(environment());
        ADD_FAILURE() << "start returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to initialize the renderer");
    }
    ::testing::internal::GetCapturedStderr();
    set_error_callback(nullptr);
    if (GetParam().shown) {
        EXPECT_EQ(shown_texts(), std::vector<std::string>{GetParam().shown});
    } else {
        EXPECT_TRUE(shown_texts().empty());
    }
    // Nothing was set up and no VI Thread started, so the shutdown joins must cope with the
    // missing thread; the Gfx Thread dropped the renderer and ended on its own.
    EXPECT_NO_THROW(threads.join());
    // The failed renderer is destroyed without shutdown being called, and neither graphics_init
    // nor rsp_init has run.
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"create window=0x1234 dev=0", "destroyed"}));
}

// The API name enters the text only for InvalidGraphicsAPI and GraphicsAPINotFound; the Metal case
// gives a message that does not mention it. Result 7 matches none of the named results above, so
// no message is shown, yet the start still has to fail.
INSTANTIATE_TEST_SUITE_P(
    Results, StartupErrorTest,
    ::testing::Values(
        StartupErrorCase{renderer::SetupResult::DynamicLibrariesNotFound, renderer::GraphicsApi::Auto,
                         "An error has been encountered on startup: Failed to load dynamic libraries. Make sure the "
                         "DLLs are next to the quarn executable."},
        StartupErrorCase{renderer::SetupResult::InvalidGraphicsAPI, renderer::GraphicsApi::D3D12,
                         "An error has been encountered on startup: D3D12 is not supported on this platform. Please "
                         "select a different graphics API."},
        StartupErrorCase{renderer::SetupResult::GraphicsAPINotFound, renderer::GraphicsApi::Vulkan,
                         "An error has been encountered on startup: Unable to initialize Vulkan.\nPlease make sure "
                         "your GPU drivers and your OS are up to date."},
        StartupErrorCase{renderer::SetupResult::GraphicsDeviceNotFound, renderer::GraphicsApi::Metal,
                         "An error has been encountered on startup: Unable to find compatible graphics device.\n"
                         "Please make sure your GPU drivers and your OS are up to date."},
        StartupErrorCase{static_cast<renderer::SetupResult>(7), renderer::GraphicsApi::Vulkan, nullptr}),
    [](const ::testing::TestParamInfo<StartupErrorCase>& info) {
        // Test names must be unique within the suite, so two cases with the same result would
        // clash here even if their APIs differed.
        return "Result" + std::to_string(static_cast<int>(info.param.result));
    });

TEST_F(StartupErrorTest, RendererCallbackWithoutAContextFailsTheStartWithItsOwnMessage) {
    shown_texts().clear();
    set_error_callback(record);
    EventsEnvironment env = environment();
    env.create_render_context = [this](std::uint8_t*, const WindowHandle&, bool) {
        log.add("create");
        // An empty pointer is a different failure from an invalid renderer: there is no object to
        // ask for a result, and none to destroy, so the log ends with \"create\" alone.
        return std::unique_ptr<renderer::RendererContext>();
    };
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(
        {
            try {
                threads.start(std::move(env));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Failed to initialize the renderer");
                // Passes the same exception on, so that EXPECT_THROW still sees it after its text
                // has been checked.
                throw;
            }
        },
        std::runtime_error);
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    set_error_callback(nullptr);
    const std::string line =
        "An error has been encountered on startup: The renderer callback returned no render context.";
    // One report goes both ways: standard error gets the line with a newline added, the callback
    // gets it without.
    EXPECT_EQ(stderr_text, line + "\n");
    EXPECT_EQ(shown_texts(), std::vector<std::string>{line});
    EXPECT_NO_THROW(threads.join());
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"create"});
}

TEST(GraphicsApiName, DefaultNames) {
    const std::pair<int, const char*> cases[] = {{0, "Auto"},
                                                 {1, "D3D12"},
                                                 {2, "Vulkan"},
                                                 {3, "Metal"},
                                                 {4, "[Unknown graphics API]"},
                                                 {-1, "[Unknown graphics API]"}};
    for (auto [api, name] : cases) {
        EXPECT_EQ(renderer::get_graphics_api_name(static_cast<renderer::GraphicsApi>(api)), name) << api;
    }
}

using EventThreadsDeathTest = EventThreadsTest;

// The threadsafe style runs the test again from its beginning in a new process, so the task is
// written there too, and the threads start only in that child. The semaphore is never signalled:
// it keeps the statement from finishing while the task thread ends the process, and gives up after
// ten seconds, which fails the test. The expected output is a regular expression, hence the
// escaped parentheses, dot and backslashes, and any line number is accepted.
TEST_F(EventThreadsDeathTest, TaskWithoutMicrocodeEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_task(0x80300000, task_type_audio, 0);
    EXPECT_EXIT(
        {
            set_fatal_handler(nullptr); // the real exit, not the test's exception
            kalvane::rsp::set_ucode_lookup(nullptr);
            EventsEnvironment env = environment();
            env.rsp_run_task = kalvane::rsp::run_task;
            threads.start(std::move(env));
            submit_rsp_task(rdram, 0x80300000);
            moodycamel::LightweightSemaphore never;
            never.wait(10'000'000);
        },
        ::testing::ExitedWithCode(1),
        "No registered RSP ucode for 2 \\(returned `nullptr`\\)\nFailed to execute task type: 2\nExiting with exit "
        "status '1'\\. Function task_thread_func, at file kalvane\\\\src\\\\events:[0-9]+\n");
}

} // namespace
