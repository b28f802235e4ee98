// One audio task through the console entry point, the SP Task Thread and the runtime's task
// runner, to the SP-done message and the samples in RDRAM.

#include "microcode_fixture.h"

#include "kalvane/events.h"
#include "kalvane/timer.h"
#include "kalvane/vi.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace microcode_test {
namespace {

using namespace std::chrono_literals;

// Starts the runtime's event threads with a null renderer, hands them one planted audio task and
// compares RDRAM with the inputs once the SP event message has arrived. The constructor registers
// the microcode lookup and that message before the test starts the threads. The message callback
// and the waiting test meet in a counter guarded by a mutex, since the two can run on different
// threads.
class AudioTaskThreadTest : public MicrocodeTest {
protected:
    static constexpr std::uint32_t sp_queue = 0x80200100, sp_message = 0x51;

    AudioTaskThreadTest() {
        kalvane::rsp::set_ucode_lookup(audio_microcode_for_task);
        vi.set_event_message(static_cast<std::uint32_t>(kalvane::OsEvent::sp), sp_queue, sp_message);
    }
    ~AudioTaskThreadTest() override {
        // The flag goes up before the join, because the threads learn through exit_requested that
        // they should stop.
        exit_flag = true;
        threads.join();
    }

    kalvane::EventsEnvironment environment() {
        kalvane::EventsEnvironment env;
        env.rdram = rdram;
        env.window = kalvane::WindowHandle{reinterpret_cast<void*>(0x1234), std::this_thread::get_id()};
        env.create_render_context = [](std::uint8_t*, const kalvane::WindowHandle&, bool) {
            return std::make_unique<kalvane::renderer::NullRendererContext>();
        };
        env.rsp_run_task = kalvane::rsp::run_task;
        env.exit_requested = [this] { return exit_flag.load(); };
        env.vi = &vi;
        env.clock = &kalvane::host_clock();
        env.start_time = kalvane::get_start_time();
        env.game_started = [] { return true; };
        return env;
    }
    bool wait_for_sp_done(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so a message posted before the wait began still
        // counts; a timeout returns false.
        return posted.wait_for(lock, limit, [&] { return sp_done > 0; });
    }

    std::mutex mutex;
    std::condition_variable posted;
    int sp_done = 0;
    std::atomic<bool> exit_flag{false};
    kalvane::VideoInterface vi{[this](std::uint32_t queue, std::uint32_t message, kalvane::MessageSource source) {
        if (source != kalvane::MessageSource::sp || queue != sp_queue || message != sp_message) return;
        std::lock_guard lock(mutex);
        ++sp_done;
        posted.notify_all();
    }};
    // Declared last and so destroyed first, while the flag, mutex and callback that the threads
    // use still exist.
    kalvane::EventThreads threads;
};

TEST_F(AudioTaskThreadTest, AStartedTaskLeavesItsSamplesAndPostsSpDone) {
    // One frame of the writers' shape: two channels loaded, mixed, interleaved and saved.
    const std::vector<std::int16_t> left = random_samples(160), right = random_samples(160);
    write_samples(sound_address, left);
    // 160 samples of two bytes fill 0x140 bytes, so right follows left directly and one load of
    // 0x280 bytes brings in both.
    write_samples(sound_address + 0x140, right);
    data.k[6] = 0x7FFF;
    plant(CommandList{}
              .segment(0, 0)
              .buffers(0x440, 0, 0x280)
              .cmd(op_load, 0, 0, sound_address & 0xFFFFFF)
              .buffers(0, 0, 0x140)
              .cmd(op_interleave, 0, 0, 0x440u << 16 | 0x580)
              .buffers(0, 0, 0x280)
              .cmd(op_save, 0, 0, output_address & 0xFFFFFF));

    threads.start(environment());
    CpuContext ctx{};
    quarn::set_gpr_u32(&ctx, reg::a0, task_address);
    kalvane::osSpTaskStartGo_quarn(rdram, &ctx);
    // The samples may be read only after the message; before it the task could still be writing
    // them.
    ASSERT_TRUE(wait_for_sp_done(5s));

    const std::vector<std::int16_t> out = read_samples(output_address, 320);
    for (int i = 0; i < 160; ++i) {
        ASSERT_EQ(out[2 * i], left[i]) << i;
        ASSERT_EQ(out[2 * i + 1], right[i]) << i;
    }
}

} // namespace
} // namespace microcode_test
