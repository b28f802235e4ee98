// The Application over fake render interfaces: the API it ends on, what the device's answers do
// to the configuration and the thread counts, the rebuild after a lost device and the rule that
// ends the game, the configuration file, and that every thread is joined however it ends.
#include "lumo/application.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "harness/fatal.h"
#include "harness/temp_folder.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/render_hooks.h"
#include "lumo/shader_library.h"

namespace Lumo::apptest {
namespace {

using API = UserConfiguration::GraphicsAPI;

// Searches again one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Given to the host as resolveGraphicsAPI so that Automatic starts on D3D12 whatever platform the
// tests run on. An explicit choice passes through unchanged. Tests that leave it out end on the
// Vulkan fake.
API automaticIsD3D12(API api) { return api == API::Automatic ? API::D3D12 : api; }

TEST(ApplicationSetup, AutomaticWithAFailingD3D12DeviceFallsBackOnceAndEndsOnVulkan) {
    Backends backends;
    // The D3D12 interface is still made and only its device is refused, so the fallback has to
    // happen after the factory has succeeded.
    backends.d3d12.makesDevices = false;
    Host host(backends);
    host.services.resolveGraphicsAPI = automaticIsD3D12;
    auto app = host.make();
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), SetupResult::Success);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(errors, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n"), 1u) << errors;
    EXPECT_EQ(app->chosenGraphicsAPI, API::Vulkan);
    // The factory counts its calls before it decides whether to return an interface, so 1 here
    // means D3D12 was tried and not tried again after the fallback.
    EXPECT_EQ(backends.d3d12.made, 1);
    EXPECT_EQ(backends.vulkan.made, 1);
    ASSERT_NE(app->workloads(), nullptr);
    EXPECT_TRUE(app->workloads()->running());
    // The checks below depend on this call: end() releases the device and joins the threads, and
    // the thread count is read from the live process straight afterwards.
    app->end();
    EXPECT_EQ(app->renderDevice(), nullptr);
    EXPECT_EQ(liveThreadsNamed("Lumo"), 0u);
}

// Each row sets which fakes work and gives the result, the factory calls and the exact error text
// that must follow. None of the rows reaches a running renderer, so there is no end() call.
TEST(ApplicationSetup, FailedSetUpsReportTheirResultAndBuildNoThreads) {
    struct Case {
        const char* name;
        API configured;
        bool d3d12Interface, d3d12Device, vulkanInterface, vulkanDevice;
        SetupResult result;
        int d3d12Made, vulkanMade;
        const char* errors;
    };
    // The call counts show how far each set-up went. Automatic asks both factories once, explicit
    // Vulkan leaves a working D3D12 untouched (0, 1), and Metal is refused before either factory
    // is asked (0, 0).
    const Case cases[] = {
        {"both devices fail", API::Automatic, true, false, true, false, SetupResult::GraphicsDeviceNotFound, 1, 1,
         "Unable to initialize a D3D12 device. Falling back to Vulkan.\n"
         "Unable to find compatible graphics device.\n"},
        {"no interface at all", API::Automatic, false, false, false, false, SetupResult::GraphicsAPINotFound, 1, 1,
         "Unable to initialize a D3D12 device. Falling back to Vulkan.\n"
         "Unable to initialize graphics API.\n"},
        {"explicit Vulkan fails", API::Vulkan, true, true, true, false, SetupResult::GraphicsDeviceNotFound, 0, 1,
         "Unable to find compatible graphics device.\n"},
        {"Metal", API::Metal, true, true, true, true, SetupResult::InvalidGraphicsAPI, 0, 0,
         "Metal is not supported on this platform. Please select a different Graphics API.\n"},
    };
    for (const Case& c : cases) {
        // The fakes are made anew for each row because their call counters only grow; shared ones
        // would carry one row's calls into the next.
        Backends backends;
        backends.d3d12.makesInterfaces = c.d3d12Interface;
        backends.d3d12.makesDevices = c.d3d12Device;
        backends.vulkan.makesInterfaces = c.vulkanInterface;
        backends.vulkan.makesDevices = c.vulkanDevice;
        Host host(backends);
        host.services.resolveGraphicsAPI = automaticIsD3D12;
        auto app = host.make();
        // The choice has to be in place before setup(), which acts on it.
        app->userConfig.graphicsAPI = c.configured;
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), c.result) << c.name;
        // Compares the whole of stderr, so an additional or repeated message fails the row as well
        // as a missing one.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors) << c.name;
        EXPECT_EQ(backends.d3d12.made, c.d3d12Made) << c.name;
        EXPECT_EQ(backends.vulkan.made, c.vulkanMade) << c.name;
        EXPECT_EQ(app->renderDevice(), nullptr) << c.name;
        EXPECT_EQ(app->workloads(), nullptr) << c.name;
    }
    EXPECT_EQ(liveThreadsNamed("Lumo"), 0u);
}

// The versions come in neighbouring pairs, one on each side of a limit, so a comparison that is
// off by one changes a row's outcome.
TEST(ApplicationSetup, DriverWorkaroundsDecideTheApiAndTheResolveAtTheirBoundaries) {
    struct Case {
        uint32_t vendor;
        uint64_t version;
        API configured;
        API ends;
        bool hardwareResolve;
    };
    // For vendor 0x1002 build 4 goes to Vulkan and build 5 stays, even though D3D12 was chosen
    // explicitly; 0x8086 behaves alike at 2115 and 2116. For 0x10DE the limit at 7515 counts only
    // under Automatic: 7514 with explicit D3D12 stays on D3D12. From 32.0.15.6590 that vendor
    // keeps D3D12 but loses the hardware resolve.
    const Case cases[] = {
        {0x1002, driverVersion(24, 20, 11016, 4), API::D3D12, API::Vulkan, true},
        {0x1002, driverVersion(24, 20, 11016, 5), API::D3D12, API::D3D12, true},
        {0x8086, driverVersion(31, 0, 101, 2115), API::D3D12, API::Vulkan, true},
        {0x8086, driverVersion(31, 0, 101, 2116), API::D3D12, API::D3D12, true},
        {0x10DE, driverVersion(30, 0, 14, 7514), API::Automatic, API::Vulkan, true},
        {0x10DE, driverVersion(30, 0, 14, 7515), API::Automatic, API::D3D12, true},
        {0x10DE, driverVersion(30, 0, 14, 7514), API::D3D12, API::D3D12, true},
        {0x10DE, driverVersion(32, 0, 15, 6589), API::D3D12, API::D3D12, true},
        {0x10DE, driverVersion(32, 0, 15, 6590), API::D3D12, API::D3D12, false},
    };
    for (const Case& c : cases) {
        Backends backends;
        // Only the D3D12 fake gets the vendor and version of the row; the Vulkan fake keeps its
        // own description, so a row that falls back ends on a device with different values.
        backends.d3d12.description.vendorId = c.vendor;
        backends.d3d12.description.driverVersion = c.version;
        Host host(backends);
        host.services.resolveGraphicsAPI = automaticIsD3D12;
        auto app = host.make();
        app->userConfig.graphicsAPI = c.configured;
        // The workaround notice goes to stdout, unlike the messages about failed devices, which
        // the tests above read from stderr.
        testing::internal::CaptureStdout();
        EXPECT_EQ(app->setup(0), SetupResult::Success);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string label = std::to_string(c.vendor) + " " + std::to_string(c.version);
        EXPECT_EQ(app->chosenGraphicsAPI, c.ends) << label;
        EXPECT_EQ(app->hardwareResolve(), c.hardwareResolve) << label;
        // The shader library keeps its own copy of the decision, and it has to agree with the
        // application's or the shaders would be built for the other kind of resolve.
        EXPECT_EQ(app->shaders()->usesHardwareResolve, c.hardwareResolve) << label;
        EXPECT_EQ(count(out, "Falling back to Vulkan due to device workaround.\n"), c.ends == API::Vulkan ? 1u : 0u)
            << label;
        app->end();
    }
}

// The order matters because the shader library is built for a fixed sample count: a setting
// lowered after that would leave multisampled pipelines that the targets don't match. The pipeline
// check at the end of the loop shows which count the library was built with.
TEST(ApplicationSetup, AntialiasingTheDeviceCannotDoIsNoneBeforeTheShadersAreBuilt) {
    struct Case {
        ostrel::RenderSampleCounts color, depth;
        UserConfiguration::Antialiasing configured, kept;
        uint32_t samples;
    };
    using AA = UserConfiguration::Antialiasing;
    // The counts are bit masks, with 0x1, 0x2 and 0x4 for 1, 2 and 4 samples, and a setting
    // survives only if both formats have its bit. In the first row both could do 2 samples, yet
    // MSAA4X becomes None and not MSAA2X: there is no step down to the next lower count.
    const Case cases[] = {
        {0x1 | 0x2 | 0x4, 0x1 | 0x2, AA::MSAA4X, AA::None, 1}, // the depth format cannot take 4
        {0x1 | 0x2, 0x1 | 0x2 | 0x4 | 0x8, AA::MSAA8X, AA::None, 1},
        {0x1 | 0x2 | 0x4, 0x1 | 0x2 | 0x4, AA::MSAA4X, AA::MSAA4X, 4},
        {0x1 | 0x2, 0x1 | 0x2, AA::MSAA2X, AA::MSAA2X, 2},
    };
    for (const Case& c : cases) {
        Backends backends;
        // Without sample locations the renderer stays at one sample whatever the formats can do,
        // so the rows with a kept setting need this.
        backends.vulkan.capabilities.sampleLocations = true;
        backends.vulkan.sampleCounts = {{ostrel::RenderFormat::R8G8B8A8_UNORM, c.color},
                                        {RenderTarget::depthBufferFormat(), c.depth}};
        Host host(backends);
        auto app = host.make();
        app->userConfig.antialiasing = c.configured;
        ASSERT_EQ(app->setup(0), SetupResult::Success);
        // Set-up writes the lowered value back into the user's configuration, so the setting and
        // the renderer can't disagree.
        EXPECT_EQ(app->userConfig.antialiasing, c.kept);
        EXPECT_EQ(app->multisamplingDescription().sampleCount, c.samples);
        {
            // The renderer's threads are running by now, so the shared copy is read under its
            // mutex. The block ends the lock before end() joins those threads.
            std::lock_guard lock(app->shared()->configurationMutex);
            EXPECT_EQ(app->shared()->userConfiguration.antialiasing, c.kept);
        }
        // The multisampled variants exist only when the library was built for more than one sample.
        EXPECT_EQ(app->shaders()->textureCopyMS.pipeline != nullptr, c.samples > 1);
        app->end();
    }
}

TEST(ApplicationSetup, HardwareThreadsDecideTheShaderAndStreamThreads) {
    struct Case {
        uint32_t threads;
        WorkerThreadCounts counts;
    };
    // The rows fit half the hardware threads, two fewer than them, and a quarter of them, each
    // rounded down and at least 1. For 16 that gives 8, 14 and 4; for 4 it gives 2, 2 and 1; for 3
    // the quarter is 0 and is raised to 1; for 1 all three are raised.
    const Case cases[] = {{3, {1, 1, 1}}, {1, {1, 1, 1}}, {4, {2, 2, 1}}, {16, {8, 14, 4}}};
    for (const Case& c : cases) {
        Backends backends;
        Host host(backends);
        // Replaces the count of 2 that Host sets, and has to come before make(), which hands the
        // services to the Application.
        host.services.threadsAvailable = c.threads;
        auto app = host.make();
        ASSERT_EQ(app->setup(0), SetupResult::Success);
        EXPECT_EQ(app->threadCounts().rasterPrimary, c.counts.rasterPrimary) << c.threads;
        EXPECT_EQ(app->threadCounts().rasterSecondary, c.counts.rasterSecondary) << c.threads;
        EXPECT_EQ(app->threadCounts().textureStream, c.counts.textureStream) << c.threads;
        app->end();
    }
}

// The hooks the UI registers, recorded.
struct HookLog {
    // The hooks are static functions with no object to write to, so the log is static as well and
    // lasts across tests. RegisteredHooks empties it at the start of each test that reads it.
    static std::vector<std::string>& calls() {
        static std::vector<std::string> log;
        return log;
    }
    static void init(ostrel::RenderInterface* i, ostrel::RenderDevice* d) {
        // Writes "device" only if both pointers are set; one null pointer is enough for "null".
        calls().push_back(std::string("init ") + (i && d ? "device" : "null"));
    }
    static void deinit() { calls().push_back("deinit"); }
    // Called twice in a rebuild: first with null when the old device goes, then with the new
    // interface and device.
    static void change(ostrel::RenderInterface* i, ostrel::RenderDevice* d) {
        calls().push_back(std::string("change ") + (i && d ? "device" : "null"));
    }
};

// Registers the hooks for one scope. Declare it before the Application, so that it is destroyed
// later and the deinit call made by the Application's destructor still reaches the log.
struct RegisteredHooks {
    RegisteredHooks() {
        HookLog::calls().clear();
        setRenderHooks(HookLog::init, nullptr, HookLog::deinit);
        setDeviceChangeHook(HookLog::change);
    }
    ~RegisteredHooks() {
        // The hooks are global to the process; left in place, they would go on recording for the
        // tests that follow.
        setRenderHooks(nullptr, nullptr, nullptr);
        setDeviceChangeHook(nullptr);
    }
};

// One Application goes through three losses against a clock the test moves by hand: the first is
// replaced, the second comes too soon and is fatal, and the third comes late enough to be replaced
// again.
TEST(ApplicationDeviceLoss, ALostDeviceIsReplacedButALossWithinAMinuteOfTheReplacementEndsTheGame) {
    RegisteredHooks hooks;
    Backends backends;
    Host host(backends);
    auto app = host.make();
    ASSERT_EQ(app->setup(7), SetupResult::Success);
    ASSERT_EQ(backends.vulkan.devices.size(), 1u);

    // The first loss always rebuilds, on a new interface and device, with every thread replaced.
    host.clock = 5'000'000'000;
    // The fake only carries a flag; the loss is noticed and handled inside the next updateScreen()
    // call.
    backends.vulkan.devices.back()->lost = true;
    testing::internal::CaptureStderr();
    app->updateScreen();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The graphics device was lost; starting again on a new one.\n"
              "Going on with the new graphics device.\n");
    EXPECT_EQ(app->rebuilds(), 1u);
    ASSERT_EQ(backends.vulkan.devices.size(), 2u);
    EXPECT_EQ(app->renderDevice(), backends.vulkan.devices.back());
    EXPECT_TRUE(app->workloads()->running());
    // A rebuild doesn't repeat init or call deinit: the hooks see the device taken away and then
    // given back.
    EXPECT_EQ(HookLog::calls(), (std::vector<std::string>{"init device", "change null", "change device"}));

    // 59 s later the replacement is lost too: the game ends with the reason and the box.
    host.clock += 59'999'999'999;
    // The clock counts nanoseconds, so this loss comes one nanosecond short of a full minute after
    // the replacement. The message below shows it cut down to whole seconds, 59.
    backends.vulkan.devices.back()->lost = true;
    testing::internal::CaptureStderr();
    // expect_fatal hands the fatal end back as a value, so the test can go on using the same
    // Application below.
    const harness::FatalError fatal = harness::expect_fatal([&] { app->updateScreen(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The graphics device that replaced a lost one was lost too, 59 s after it was made; the program "
              "ends.\n");
    EXPECT_EQ(fatal.status, 1);
    // The count covers the whole test so far, so it also shows that the successful first rebuild
    // opened no box.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, "Graphics device lost");
    // Searching backwards from position 0 can only match at the start, so this checks how the text
    // begins and leaves the rest free.
    EXPECT_EQ(host.boxes[0].second.rfind("The game lost its graphics device and couldn't go on with a new one", 0), 0u);
    // Still two devices: the minute rule is applied before a third one is asked for.
    EXPECT_EQ(backends.vulkan.devices.size(), 2u);

    // At 61 s the same loss rebuilds again.
    host.clock += 2'000'000'000;
    // The second device is still marked lost and its age still counts from the first rebuild:
    // 59.999999999 s plus 2 s is over the minute, so this call replaces it.
    testing::internal::CaptureStderr();
    app->updateScreen();
    // The capture has to be closed even though its text isn't checked here.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->rebuilds(), 2u);
    EXPECT_EQ(backends.vulkan.devices.size(), 3u);

    app->end();
    EXPECT_EQ(HookLog::calls().back(), "deinit");
    EXPECT_EQ(liveThreadsNamed("Lumo"), 0u);
}

TEST(ApplicationDeviceLoss, AFailedRebuildEndsTheGame) {
    Backends backends;
    Host host(backends);
    auto app = host.make();
    ASSERT_EQ(app->setup(0), SetupResult::Success);
    // Refused only after set-up, which needed a working device. Both fakes refuse, so the rebuild
    // finds no device whichever API it tries.
    backends.vulkan.makesDevices = false;
    backends.d3d12.makesDevices = false;
    backends.vulkan.devices.back()->lost = true;
    testing::internal::CaptureStderr();
    const harness::FatalError fatal = harness::expect_fatal([&] { app->updateScreen(); });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fatal.status, 1);
    EXPECT_NE(errors.find("No new graphics device could be started (4).\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("No new graphics device could be set up; the program ends.\n"), std::string::npos);
}

TEST(ApplicationConfigurationFile, WithoutTheFileNothingIsCreatedAndSetUpSucceeds) {
    harness::TempFolder folder;
    const std::filesystem::path data = folder.path() / "data";
    // The order of the passes matters: both use the same folder, and the first expects it to be
    // empty, which it would no longer be after the pass that writes the file.
    for (const bool useFile : {false, true}) {
        Backends backends;
        Host host(backends);
        host.configuration.appDataPath = data;
        host.configuration.useConfigurationFile = useFile;
        auto app = host.make();
        // Set before setup(), which writes the file, so that the value can be recognised when it
        // is read back.
        app->userConfig.refreshRateTarget = 75;
        ASSERT_EQ(app->setup(0), SetupResult::Success);
        app->end();
        EXPECT_EQ(std::filesystem::exists(data / "lumo.json"), useFile);
        if (!useFile) {
            // is_empty throws for a path that doesn't exist, so the data folder itself has to be
            // there by now, with nothing in it.
            EXPECT_TRUE(std::filesystem::is_empty(data));
        } else {
            // The file written at the first start is what a later start reads.
            Backends again;
            Host next(again);
            next.configuration.appDataPath = data;
            next.configuration.useConfigurationFile = true;
            auto reader = next.make();
            // The reader is never set up: loading the configuration needs no device and no
            // threads.
            EXPECT_TRUE(reader->loadConfiguration());
            EXPECT_EQ(reader->userConfig.refreshRateTarget, 75);
        }
    }
}

// Records its own lifetime against the queue threads.
struct ProbeProcessor final : WorkloadProcessor {
    explicit ProbeProcessor(std::atomic<int>& destroyed) : destroyed(destroyed) {}
    // The Application owns the processor, so the count lives outside it, in the test, where it can
    // still be read once both are gone.
    ~ProbeProcessor() override { ++destroyed; }
    bool findDisplayedFramebuffer(Workload&, const WorkloadInfo&) override { return false; }
    void drawFrame(Workload&, const WorkloadInfo&, const WorkloadDraw&) override {}
    std::atomic<int>& destroyed;
};

TEST(ApplicationTeardown, TheDestructorEndsARendererThatWasNotEnded) {
    RegisteredHooks hooks;
    std::atomic<int> destroyed{0};
    {
        // The block ends without calling end(). Locals are destroyed in reverse order, so the
        // Application goes first, while the host and the fakes it refers to still exist.
        Backends backends;
        Host host(backends);
        host.services.workloadProcessor = [&](const WorkloadQueueSetup& setup) -> std::unique_ptr<WorkloadProcessor> {
            // The texture cache and the present queue have to be built before the processor is
            // asked for, since it receives pointers to them.
            EXPECT_NE(setup.textureCache, nullptr);
            EXPECT_NE(setup.presentQueue, nullptr);
            return std::make_unique<ProbeProcessor>(destroyed);
        };
        auto app = host.make();
        ASSERT_EQ(app->setup(0), SetupResult::Success);
    }
    // Exactly 1: the processor was destroyed, and set-up had made no second one.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(HookLog::calls(), (std::vector<std::string>{"init device", "deinit"}));
    EXPECT_EQ(liveThreadsNamed("Lumo"), 0u);
}

TEST(ApplicationTeardown, EndStopsAPresentThreadWaitingForAWorkloadThatNeverCame) {
    Backends backends;
    Host host(backends);
    host.services.screenUpdate = [&](State&, const VIRegisters&) {};
    auto app = host.make();
    ASSERT_EQ(app->setup(0), SetupResult::Success);
    // A slot that depends on a workload the frame state never handed over: the present thread
    // waits inside the workload queue until the stop wakes it.
    PresentQueue& presents = *app->presents();
    // The slot is filled in before advanceCursor(), which hands it to the present thread; after
    // that the thread may read it at any time.
    Present& slot = presents.slot(presents.writeCursorValue());
    slot.presentId = 1;
    slot.workloadId = 42;
    ASSERT_TRUE(presents.advanceCursor());
    // And a workload that waits for a present id the ring never reaches.
    WorkloadQueue& workloads = *app->workloads();
    // Now each queue's thread waits for something that won't come. If the stop failed to wake
    // either of them, end() would hang on the join.
    workloads.info(workloads.writeCursorValue()).presentId = 9;
    ASSERT_TRUE(workloads.advanceCursor());
    app->end();
    EXPECT_EQ(app->workloads(), nullptr);
    EXPECT_EQ(app->presents(), nullptr);
}

// Slow to take each workload; notes what the queues had got through when it was asked to rebuild
// for a new sample count.
struct SlowProcessor final : WorkloadProcessor {
    bool findDisplayedFramebuffer(Workload&, const WorkloadInfo&) override {
        // The delay makes a missing wait visible: a sample count change that didn't wait would run
        // while fewer than two workloads were processed.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return false;
    }
    void drawFrame(Workload&, const WorkloadInfo&, const WorkloadDraw&) override {}
    // Records how far both queues had got at the moment of the call, so the test can check the
    // order of events afterwards.
    void updateMultisampling(const ostrel::RenderMultisampling& multisampling) override {
        ++rebuilds;
        samples = multisampling.sampleCount;
        // The pointer is null until the test sets it after setup(). A call before that would still
        // be counted in rebuilds, so the expected counts also show that set-up makes none.
        if (app != nullptr) {
            processedAtRebuild = app->workloads()->processedWorkloadId();
            presentedAtRebuild = app->presents()->presentedIdValue();
            // The workload renderer locks the render targets here: the caller must not hold them.
            std::thread([&] {
                // Tried from a second thread because the calling thread may itself hold the mutex,
                // and a try-lock by the owner of an ordinary mutex is undefined. The join comes
                // before the return, so the captured references stay valid and the result is
                // ready.
                std::unique_lock targets(app->shared()->renderTargetMutex, std::try_to_lock);
                targetsFreeAtRebuild = targets.owns_lock();
            }).join();
        }
    }
    Application* app = nullptr;
    int rebuilds = 0;
    uint32_t samples = 0;
    uint64_t processedAtRebuild = 0;
    uint64_t presentedAtRebuild = 0;
    bool targetsFreeAtRebuild = false;
};

TEST(ApplicationMultisampling, ANewSampleCountWaitsForWhatTheFrameStateHandedOver) {
    struct Case {
        const char* name;
        bool sampleLocations;
        int rebuilds;
    };
    const Case cases[] = {
        {"with sample locations the targets are rebuilt after the last workload and present", true, 1},
        {"without sample locations nothing changes and nothing is waited for", false, 0},
    };
    for (const Case& c : cases) {
        Backends backends;
        backends.vulkan.capabilities.sampleLocations = c.sampleLocations;
        backends.vulkan.sampleCounts = {{ostrel::RenderFormat::R8G8B8A8_UNORM, 0x1 | 0x2 | 0x4},
                                        {RenderTarget::depthBufferFormat(), 0x1 | 0x2 | 0x4}};
        Host host(backends);
        // A borrowed pointer to what the Application owns, so everything is read from it before
        // end().
        SlowProcessor* processor = nullptr;
        host.services.workloadProcessor = [&](const WorkloadQueueSetup&) -> std::unique_ptr<WorkloadProcessor> {
            auto made = std::make_unique<SlowProcessor>();
            processor = made.get();
            return made;
        };
        auto app = host.make();
        ASSERT_EQ(app->setup(0), SetupResult::Success) << c.name;
        ASSERT_NE(processor, nullptr);
        processor->app = app.get();

        // Two workloads handed over as the frame state hands them, each followed by a retrace.
        State& state = *app->frameState();
        WorkloadQueue& workloads = *app->workloads();
        for (uint64_t id = 1; id <= 2; id++) {
            // The workload's id and present id go into the slot before the cursor moves, because
            // the queue thread may take the slot as soon as it does.
            workloads.info(workloads.writeCursorValue()).workloadId = id;
            workloads.info(workloads.writeCursorValue()).presentId = state.presentCounter;
            ASSERT_TRUE(workloads.advanceCursor());
            // This id is what a later sample count change waits for, so it follows the handover:
            // after the loop it is 2, and the change has to see workload 2 processed.
            state.submittedWorkloadId = id;
            app->updateScreen();
        }
        if (!c.sampleLocations) {
            // A workload that never comes: a change that waited would hang here.
            state.submittedWorkloadId = 99;
        }
        app->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
        // Runs the change on this thread and returns when it is done, so the processor's fields
        // can be read without a lock. With two workloads and two retraces, both recorded ids have
        // to be 2.
        app->updateMultisampling();
        EXPECT_EQ(processor->rebuilds, c.rebuilds) << c.name;
        if (c.sampleLocations) {
            EXPECT_EQ(processor->samples, 4u) << c.name;
            EXPECT_EQ(processor->processedAtRebuild, 2u) << c.name;
            EXPECT_EQ(processor->presentedAtRebuild, 2u) << c.name;
            EXPECT_TRUE(processor->targetsFreeAtRebuild) << c.name;
            EXPECT_EQ(app->multisamplingDescription().sampleCount, 4u) << c.name;
        } else {
            // The setting asks for MSAA4X, but the renderer stays at one sample because the device
            // has no sample locations.
            EXPECT_EQ(app->multisamplingDescription().sampleCount, 1u) << c.name;
        }
        app->end();
    }
    EXPECT_EQ(liveThreadsNamed("Lumo"), 0u);
}

TEST(ApplicationDisplayLoss, ALostXDisplayAsksTheProgramToQuitOnce) {
    // Only SDL's event queue is needed, as the quit request is an event; no window or video driver
    // is started.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Empties the queue so that an event left by something else can't be counted as the quit
    // request.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Backends backends;
    Host host(backends);
    // The process has to survive both calls here; the death test below covers a grace time that
    // runs out.
    host.services.displayLostGrace = std::chrono::milliseconds(0);
    auto app = host.make();
    testing::internal::CaptureStderr();
    // Called without setup(): reporting the loss needs no device.
    app->displayConnectionLost();
    app->displayConnectionLost();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "The window's X display is gone; the program ends.\n");
    SDL_Event events[4];
    // Takes quit events out of the queue and returns how many there were. There is room for four,
    // so a second request would show up as 2.
    EXPECT_EQ(SDL_PeepEvents(events, 4, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(ApplicationDisplayLossDeathTest, AProgramThatDoesNotStopInTimeEndsWithStatusOne) {
    // This style runs the test program again for the child process instead of carrying on in a
    // plain fork, which is unreliable once threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child sleeps far longer than its 20 ms grace time. If nothing ended it, it would reach
    // _Exit(0), and status 0 doesn't match the expected 1.
    EXPECT_EXIT(
        {
            Backends backends;
            Host host(backends);
            host.services.displayLostGrace = std::chrono::milliseconds(20);
            auto app = host.make();
            app->displayConnectionLost();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "The X display was gone and the program did not end; it ends now");
}

TEST(ApplicationScreen, EveryRetraceReachesThePresentRingWithTheRegistersMasked) {
    Backends backends;
    Host host(backends);
    std::vector<VIRegisters> seen;
    host.services.screenUpdate = [&](State&, const VIRegisters& vi) { seen.push_back(vi); };
    auto app = host.make();
    ASSERT_EQ(app->setup(0), SetupResult::Success);
    // The Application holds pointers to these words, so changing them after set-up is enough. With
    // all bits set, each value that arrives is the mask of its register: 24 bits for ORIGIN, 12
    // for WIDTH, 10 for the V_ registers, and no mask for STATUS and Y_SCALE.
    for (uint32_t& word : host.vi) word = 0xFFFFFFFFu;
    app->updateScreen();
    // Read with no waiting, so the screen update has to have run by the time updateScreen()
    // returns.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].STATUS, 0xFFFFFFFFu);
    EXPECT_EQ(seen[0].ORIGIN, 0xFFFFFFu);
    EXPECT_EQ(seen[0].WIDTH, 0xFFFu);
    EXPECT_EQ(seen[0].V_INTR, 0x3FFu);
    EXPECT_EQ(seen[0].V_CURRENT, 0x3FFu);
    EXPECT_EQ(seen[0].V_SYNC, 0x3FFu);
    EXPECT_EQ(seen[0].Y_SCALE, 0xFFFFFFFFu);
    EXPECT_EQ(seen[0].heightLimit, 0u);
    app->end();

    // Without a screen update of the frame state's, each retrace is a slot of its own that the
    // present thread takes.
    Backends plain;
    Host second(plain);
    auto other = second.make();
    ASSERT_EQ(other->setup(0), SetupResult::Success);
    for (int i = 0; i < 6; i++) other->updateScreen();
    // Present ids start at 1, so six retraces end with id 6; the wait returns true once the
    // present thread has got that far.
    EXPECT_TRUE(other->presents()->waitForPresentId(6));
    other->end();
}

} // namespace
} // namespace Lumo::apptest

namespace Lumo::apptest {
namespace {

// The game waits for these interrupts, so a paused debugger has to raise them even though the list
// is skipped; otherwise the game would stall with it.
TEST(ApplicationDebugger, APausedDebuggerLeavesDisplayListsUninterpretedAndRaisesTheInterrupts) {
    Backends backends;
    Host host(backends);
    auto app = host.make();
    app->userConfig.developerMode = true;
    ASSERT_EQ(app->setup(0), Application::SetupResult::Success);

    app->debugger.paused = true;
    app->processDisplayLists(host.rdram.data(), 0x100, 0, true);
    EXPECT_EQ(app->frameState()->displayListCounter, 0u);
    EXPECT_EQ(host.miInterrupt & (State::MIInterruptDP | State::MIInterruptSP),
              State::MIInterruptDP | State::MIInterruptSP);

    // Cleared so that the next check sees only what the second call raises.
    host.miInterrupt = 0;
    app->processDisplayLists(host.rdram.data(), 0x100, 0x108, false); // raw RDP commands: DP only
    // Compares the whole word, not just the two bits as above, so an SP interrupt raised for raw
    // commands would fail here.
    EXPECT_EQ(host.miInterrupt, State::MIInterruptDP);

    EXPECT_EQ(app->frameState()->displayListCounter, 0u);
    app->end();
}

} // namespace
} // namespace Lumo::apptest
