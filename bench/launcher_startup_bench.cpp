// From process start to the launcher's first presented frame: the program started as a user
// starts it, in a window of a private Xvfb display on lavapipe, the screen read back until it
// shows the launcher. Cold: fresh data and cache folders (no shader caches); warm: the folders of
// an earlier start. The time is the benchmark's manual time, per start.
#include "boot/screen.h"
#include "child_process.h"
#include "vulkan_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace std::chrono_literals;

ostrel::vktest::PrivateXServer& display() {
    static ostrel::vktest::PrivateXServer server;
    setenv("DISPLAY", server.displayName().c_str(), 1);
    return server;
}

// Seconds until the launcher is on screen; negative when it was not seen within 60 s.
double start_until_launcher(const std::filesystem::path& folder) {
    const auto env = t2_test::environment({"WAYLAND_DISPLAY"}, {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11",
                                                                "XDG_DATA_HOME=" + (folder / "data").string(),
                                                                "XDG_CACHE_HOME=" + (folder / "cache").string()});
    const auto start = std::chrono::steady_clock::now();
    harness::OwnedProcess program =
        t2_test::spawn({QUARN_PROGRAM_PATH, "--window", "640x480"}, env, folder / "out.txt", folder / "err.txt");
    if (!program.running()) return -1.0;
    double seconds = -1.0;
    while (std::chrono::steady_clock::now() - start < 60s && !t2_test::wait_for(program, 0ms)) {
        const std::optional<t2_test::ScreenShot> screen = t2_test::read_screen();
        if (screen && t2_test::shows_launcher(*screen)) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    program.signal(SIGTERM);
    t2_test::wait_for(program, 30s);
    t2_test::stop(program);
    return seconds;
}

void run(benchmark::State& state, bool warm) {
    if (!display().running()) {
        state.SkipWithError(display().failure().c_str());
        return;
    }
    harness::TempFolder kept;
    if (warm && start_until_launcher(kept.path()) < 0) {
        state.SkipWithError("the launcher was not seen");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<harness::TempFolder> fresh;
        if (!warm) fresh = std::make_unique<harness::TempFolder>();
        const double seconds = start_until_launcher(warm ? kept.path() : fresh->path());
        if (seconds < 0) {
            state.SkipWithError("the launcher was not seen");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_LauncherFirstFrameCold(benchmark::State& state) { run(state, false); }
void BM_LauncherFirstFrameWarm(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_LauncherFirstFrameCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherFirstFrameWarm)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
