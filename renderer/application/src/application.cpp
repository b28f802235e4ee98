/*
 * Builds, drives and tears down the renderer for a host program. The constructor fills missing
 * services with defaults; setup then chooses a device, creates the GPU workers, caches, frame
 * state and the two queues, and starts the queues last, because their threads use the rest.
 * Afterwards the host calls in with display lists, which go through the interpreter into the
 * state, and with screen updates, which become presents. The screen update also checks for a lost
 * device and, under the recreating flag, runs end and setup again while keeping window and
 * configuration. The objects hold raw pointers to one another, so end has to stop the threads
 * first and then destroy users before what they use.
 */
#include "lumo/application.h"

#include "inspector_frame_changes.h"
#include "lumo/inspector.h"
#include "lumo/render_target.h"
#include "lumo/shader_library.h"
#include "lumo/texture_cache.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "kalvane/error_handling.h"
#include "lumo/application_renderers.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/rdp.h"
#include "lumo/render_hooks.h"
#include "lumo/render_target.h"
#include "lumo/renderer_threads.h"
#include "lumo/rsp.h"
#include "lumo/shader_library.h"
#include "lumo/texture_cache.h"
#include "platform/paths.h"

namespace Lumo {

using API = UserConfiguration::GraphicsAPI;

namespace {

// Steady rather than wall-clock time, so differences between two readings never go negative when
// the system clock is set. The constructor installs it where no clock is injected.
int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frame state calls back without a user pointer; the host's callback of the Application that
// set up last stands behind it (one renderer runs per process).
std::atomic<void (*)()> hostCheckInterrupts{nullptr};

// The pointer is loaded once into a local, so the null test and the call see the same value even
// if another setup stores a new callback in between.
void checkInterruptsThunk(State*) {
    if (auto callback = hostCheckInterrupts.load()) callback();
}

// The cast is valid only for a pointer to a TextureCache; setup hands this function to the state's
// context together with the cache.
bool textureReplacementLookup(void* cache, uint64_t hash) {
    return static_cast<TextureCache*>(cache)->hasReplacement(hash);
}

// Until the framebuffer renderer stands behind the workload thread: workloads are taken in order
// and nothing is drawn.
class IdleWorkloadProcessor final : public WorkloadProcessor {
public:
    // With false the queue is told that the workload displays no framebuffer.
    bool findDisplayedFramebuffer(Workload&, const WorkloadInfo&) override { return false; }
    void drawFrame(Workload&, const WorkloadInfo&, const WorkloadDraw&) override {}
};

// Until the swap-chain drawing stands behind the present thread: slots are taken in order, their
// framebuffer operations skipped, and nothing is shown. The window's size and rate are still
// published, so the configuration paths see real values.
class IdlePresentBackend final : public PresentBackend {
public:
    // Copies the setup structure, but the pointers in it stay borrowed from the Application, which
    // destroys this backend before the swap chain and after the window's last use by the present
    // thread.
    explicit IdlePresentBackend(const PresentQueueSetup& setup) : setup(setup) {}
    bool swapChainEmpty() override { return true; }
    bool swapChainNeedsResize() override { return false; }
    // Nothing is resized: the chain's present size is reported, or 0 by 0 without a chain, and the
    // call still counts as a success.
    bool resizeSwapChain(uint32_t& width, uint32_t& height) override {
        width = setup.swapChain ? setup.swapChain->getWidth() : 0;
        height = setup.swapChain ? setup.swapChain->getHeight() : 0;
        return true;
    }
    uint32_t windowRefreshRate() override { return setup.appWindow ? setup.appWindow->refreshRate() : 0; }
    void runFramebufferOperations(Present&) override {}
    void releaseFramebufferOperations(Present&) override {}
    PresentSource chooseSource(Present&) override { return {false, false}; }
    // No image is ever acquired, so there is nothing for drawImage and presentImage to work on.
    bool acquireImage() override { return false; }
    void drawImage(const Present&, const PresentFrame&) override {}
    bool presentImage() override { return false; }

private:
    PresentQueueSetup setup;
};

const char* const GraphicsDeviceLostTitle = "Graphics device lost";
const char* const GraphicsDeviceLostText =
    "The game lost its graphics device and couldn't go on with a new one, so it has to close.\n\n"
    "Updating the graphics driver may help, or choosing the other Graphics API in the Graphics settings.";

} // namespace

// Services that later code calls without a check get a default here. The workload processor,
// present backend, screen update and microcode database may stay empty and are tested where they
// are used.
Application::Application(const Core& hostCore, const ApplicationConfiguration& configuration,
                         ApplicationServices injected)
    : core(hostCore), services(std::move(injected)), appId(configuration.appId), appDataPath(configuration.appDataPath),
      detectDataPath(configuration.detectDataPath), useConfigurationFile(configuration.useConfigurationFile) {
#ifndef LUMO_WITHOUT_VULKAN
    // On the host's own Vulkan the renderer draws and presents itself.
    const bool hostVulkan = !services.factories.vulkan;
    // The test for a host factory has to come before this line, since afterwards a factory is set
    // in either case and the two could not be told apart.
    if (hostVulkan) services.factories.vulkan = [] { return ostrel::CreateVulkanInterface(); };
    // An explicit ownDrawing wins in both directions; only without one does the origin of the
    // Vulkan factory decide.
    ownRendering = services.ownDrawing.value_or(hostVulkan);
#else
    ownRendering = services.ownDrawing.value_or(false);
#endif
    // Without own rendering an absent factory stays absent, and setup then falls back on the idle
    // processor and backend.
    if (ownRendering && !services.workloadProcessor) services.workloadProcessor = createStateWorkloadRenderer;
    if (ownRendering && !services.presentBackend) services.presentBackend = createStatePresentBackend;
#ifdef _WIN32
    if (!services.factories.d3d12) services.factories.d3d12 = [] { return ostrel::CreateD3D12Interface(); };
#endif
    if (!services.resolveGraphicsAPI) services.resolveGraphicsAPI = UserConfiguration::resolveGraphicsAPI;
    if (!services.loadLibraries) services.loadLibraries = [] { return true; };
    if (!services.clock) services.clock = steadyNow;
    if (!services.messageBox) {
        services.messageBox = [](const std::string& title, const std::string& text) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
        };
    }
    if (!services.deviceLost) services.deviceLost = [](ostrel::RenderDevice& d) { return d.isLost(); };

    // A count of 0 in the services means detect. The standard library may itself report 0 when it
    // cannot tell, hence the lower bound of 1.
    threadsAvailable =
        services.threadsAvailable != 0 ? services.threadsAvailable : std::max(1u, std::thread::hardware_concurrency());

    // Detection replaces the configured path. If no home directory is found the path becomes
    // empty, and the directory creation below is skipped.
    if (detectDataPath) {
        const std::filesystem::path home = platform::user_data_home();
        appDataPath = home.empty() ? std::filesystem::path() : home / appId;
    }
    if (!appDataPath.empty()) {
        // The overload with an error code does not throw, so a directory that cannot be created
        // does not abort construction.
        std::error_code error;
        std::filesystem::create_directories(appDataPath, error);
    }
}

Application::~Application() {
    if (device || workloadQueue || presentQueue) end();
}

// Runs both for a first start and, with recreating set, after a device loss. A failure to load
// libraries or to get a device returns before any queue or worker exists, so no thread is left
// running on that path.
Application::SetupResult Application::setup(uint32_t ownerThreadId) {
    // A renderer that is still up is ended first: nothing is replaced under running threads.
    if (device || workloadQueue || presentQueue) end();
    if (!services.loadLibraries()) {
        std::fprintf(stderr,
                     "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n");
        return SetupResult::DynamicLibrariesNotFound;
    }
    threadId = ownerThreadId;
    // On a rebuild the configuration in memory is kept, including changes not yet written. On a
    // first start a configuration that cannot be loaded is written out from the current values.
    if (!recreating && !loadConfiguration()) saveConfiguration();
    developerMode = userConfig.developerMode;

    dlInterpreter = services.microcodeDatabase ? std::make_unique<DisplayListInterpreter>(services.microcodeDatabase())
                                               : std::make_unique<DisplayListInterpreter>();
    // Stored before the state is made, so the thunk handed to the state already finds the host's
    // callback.
    hostCheckInterrupts = core.checkInterrupts;
    state = std::make_unique<State>(core.rdram, core.miInterrupt, checkInterruptsThunk);
    dlInterpreter->setState(state.get());

    // The window outlives a device loss and is reused on a rebuild. Otherwise a host window is
    // wrapped if there is one, and an own window is opened only on request; with neither,
    // appWindow stays null and the code below runs without a swap chain.
    if (!recreating) {
        appWindow.reset();
        if (core.window != nullptr) {
            appWindow = ApplicationWindow::wrap(static_cast<SDL_Window*>(core.window), this);
        } else if (services.openOwnWindow) {
            appWindow = ApplicationWindow::open("Lumo", 1280, 720, this);
        }
    }

    const SetupResult deviceResult = setupDevice();
    if (deviceResult != SetupResult::Success) return deviceResult;

    // The init hook runs on a first start only and the device-change hook on a rebuild only. A
    // rebuild without a device-change hook calls neither, so init is not run twice for one
    // session.
    if (const DeviceChangeHook hook = getDeviceChangeHook(); recreating && hook) {
        hook(renderInterface.get(), device.get());
    } else if (const InitHook init = getInitHook(); !recreating && init) {
        init(renderInterface.get(), device.get());
    }

    for (auto& uploader : bufferUploaders) uploader = std::make_unique<BufferUploader>(device.get());
    using Type = ostrel::RenderCommandListType;
    framebufferGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", Type::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", Type::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", Type::COPY);
    workloadGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", Type::DIRECT);
    presentGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", Type::DIRECT);

    const ostrel::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    swapChain.reset();
    // The chain is created from the present worker's queue, so that worker must exist first.
    // Without a window or queue the chain stays null and its size is published as 0 by 0.
    if (appWindow && presentGraphicsWorker->commandQueue) {
        ostrel::RenderSwapChainDesc desc;
        desc.renderWindow = appWindow->renderWindow();
        desc.format = capabilities.preferredSwapChainFormat;
        desc.textureCount = userConfig.displayBuffering == 1 ? 3 : 2;
        desc.presentWait = capabilities.presentWait;
        // A latency limit is set only where the device supports waiting for presents: 2 frames on
        // Vulkan, 1 on the other API, and 0 without that support.
        desc.maxFrameLatency = capabilities.presentWait ? (chosenGraphicsAPI == API::Vulkan ? 2 : 1) : 0;
        swapChain = presentGraphicsWorker->commandQueue->createSwapChain(desc);
        // The chain takes its images at its first resize; the size read below is the window's.
        // A window of no size yet gets them from the present thread's resize later.
        if (swapChain && swapChain->getWidth() == 0) swapChain->resize();
    }

    const ostrel::RenderFormat colorFormat =
        usesHDR ? ostrel::RenderFormat::R16G16B16A16_UNORM : ostrel::RenderFormat::R8G8B8A8_UNORM;
    // The choice is checked against the sample counts of both the colour and the depth format, so
    // usesHDR must be settled before. The result goes back into userConfig, which keeps the
    // multisampling below and the shared copy of the configuration in agreement.
    userConfig.antialiasing =
        supportedAntialiasing(userConfig.antialiasing, device->getSampleCountsSupported(colorFormat),
                              device->getSampleCountsSupported(RenderTarget::depthBufferFormat()));
    multisampling = createMultisampling(userConfig.msaaSampleCount(), capabilities.sampleLocations);

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, usesHardwareResolve);
    shaderLibrary->setupCommonShaders(*renderInterface, *device);
    shaderLibrary->setupMultisamplingShaders(*renderInterface, *device, multisampling);

    workerThreads = workerThreadCounts(threadsAvailable);
    rasterShaderCache = std::make_unique<RasterShaderCache>(workerThreads.rasterPrimary, workerThreads.rasterSecondary);
    rasterShaderCache->setup(*device, renderInterface->getCapabilities().shaderFormat, *shaderLibrary, multisampling);

    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                  workerThreads.textureStream, shaderLibrary.get());
    constexpr uint64_t MinimumPoolLimit = 512ull << 20;
    // Two thirds of the dedicated memory, but at least 512 MiB. A card with 6 GiB gets 4 GiB; one
    // with 600 MiB would get 400 MiB and is raised to 512, as is a device that reports 0.
    const uint64_t poolLimit = device->getDescription().dedicatedVideoMemory * 2 / 3;
    textureCache->setReplacementPoolLimit(poolLimit > MinimumPoolLimit ? poolLimit : MinimumPoolLimit);

    sharedResources = std::make_unique<SharedResources>();
    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    {
        std::lock_guard lock(sharedResources->configurationMutex);
        sharedResources->userConfiguration = userConfig;
        sharedResources->userConfigurationChanged = true;
        sharedResources->discardFramebuffers = false;
        sharedResources->userConfigurationApplied = false;
        sharedResources->emulatorConfiguration = emulatorConfig;
        sharedResources->enhancementConfiguration = enhancementConfig;
        const uint32_t width = swapChain ? swapChain->getWidth() : 0;
        const uint32_t height = swapChain ? swapChain->getHeight() : 0;
        // The shared resources are new here, so the change flag is raised only if the real size
        // differs from their initial one; a missing chain gives 0 by 0.
        if (width != sharedResources->swapChainWidth || height != sharedResources->swapChainHeight) {
            sharedResources->swapChainWidth = width;
            sharedResources->swapChainHeight = height;
            sharedResources->swapChainSizeChanged = true;
        }
        sharedResources->swapChainRate = appWindow ? appWindow->refreshRate() : 0;
    }

    // The State's GPU side first: the workload and present threads draw into its render targets.
    ExternalContext context = state->ext;
    // The context began as a copy of the state's own, so fields not assigned here keep their
    // values. The pointers are borrowed: the Application owns the objects, and end destroys the
    // state before the caches, workers and device.
    context.interpreter = dlInterpreter.get();
    context.textureCache = textureCache.get();
    context.hasTextureReplacement = textureReplacementLookup;
    context.frameTextureCache = textureCache.get();
    context.device = device.get();
    context.framebufferWorker = framebufferGraphicsWorker.get();
    context.shaderLibrary = shaderLibrary.get();
    context.graphicsAPI = static_cast<int32_t>(chosenGraphicsAPI);
    context.rasterShaderCache = rasterShaderCache.get();
    context.workloadQueue = workloadQueue.get();
    context.userConfiguration = &userConfig;
    context.enhancementConfiguration = &enhancementConfig;
    context.emulatorConfiguration = &emulatorConfig;
    state->setup(context);
    // The Game editor draws in every frame the State submits, over its workload, before the
    // workload thread draws it.
    state->inspectFrame = [this](Workload& workload) {
        // One object is reused from frame to frame and cleared each time, so changes of an earlier
        // frame cannot leak into this one. When the inspector drew nothing it is dropped, which
        // tells frameHandedOver that there is nothing to apply.
        if (!submittedFrameChanges) submittedFrameChanges = std::make_unique<InspectorFrameChanges>();
        *submittedFrameChanges = InspectorFrameChanges{};
        if (!drawInspectorWindows(&workload, *submittedFrameChanges)) submittedFrameChanges.reset();
    };
    state->frameHandedOver = [this] {
        if (!submittedFrameChanges) return;
        // Moved into a local before it is applied, so one set of changes is applied once and the
        // member is already empty meanwhile.
        std::unique_ptr<InspectorFrameChanges> changes = std::move(submittedFrameChanges);
        applyInspectorChanges(*changes);
    };
    screenUpdates = std::make_unique<PresentScreenUpdates>(*presentQueue, *sharedResources);
    // Without own rendering the state gets no screen update queue, and updateScreen fills the
    // present slots through queueDefaultPresent instead.
    if (ownRendering) state->screenUpdateQueue = screenUpdates.get();

    WorkloadQueueSetup workloadSetup;
    workloadSetup.state = state.get();
    workloadSetup.device = device.get();
    workloadSetup.workloadGraphicsWorker = workloadGraphicsWorker.get();
    workloadSetup.bufferUploaders = {bufferUploaders[3].get(), bufferUploaders[4].get(), bufferUploaders[5].get()};
    workloadSetup.presentQueue = presentQueue.get();
    workloadSetup.sharedResources = sharedResources.get();
    workloadSetup.rasterShaderCache = rasterShaderCache.get();
    workloadSetup.textureCache = textureCache.get();
    workloadSetup.shaderLibrary = shaderLibrary.get();
    workloadSetup.chosenGraphicsAPI = chosenGraphicsAPI;
    workloadSetup.multisampling = multisampling;
    workloadSetup.usesHDR = usesHDR;
    // The factory may be absent or may return null; both end in the idle processor, so the queue
    // is given a processor in every case.
    workloadProcessor = services.workloadProcessor ? services.workloadProcessor(workloadSetup) : nullptr;
    if (!workloadProcessor) workloadProcessor = std::make_unique<IdleWorkloadProcessor>();

    PresentQueueSetup presentSetup;
    presentSetup.state = state.get();
    presentSetup.presentQueue = presentQueue.get();
    presentSetup.appWindow = appWindow.get();
    presentSetup.device = device.get();
    presentSetup.swapChain = swapChain.get();
    presentSetup.presentGraphicsWorker = presentGraphicsWorker.get();
    presentSetup.workloadQueue = workloadQueue.get();
    presentSetup.sharedResources = sharedResources.get();
    presentSetup.shaderLibrary = shaderLibrary.get();
    presentSetup.chosenGraphicsAPI = chosenGraphicsAPI;
    presentBackend = services.presentBackend ? services.presentBackend(presentSetup) : nullptr;
    if (!presentBackend) presentBackend = std::make_unique<IdlePresentBackend>(presentSetup);

    WorkloadQueue::External workloadExternal;
    workloadExternal.processor = workloadProcessor.get();
    workloadExternal.sharedResources = sharedResources.get();
    // Each queue waits on the other through a captured raw pointer. Both are therefore created
    // before either is set up, and end stops both before it destroys one.
    workloadExternal.waitForPresentId = [queue = presentQueue.get()](uint64_t id) {
        return queue->waitForPresentId(id);
    };
    workloadExternal.clock = services.clock;
    // Starts the queue's threads. The processor, the state's GPU side and the shared resources
    // have to be complete by this point.
    workloadQueue->setup(workloadExternal);

    PresentQueue::External presentExternal;
    presentExternal.backend = presentBackend.get();
    presentExternal.sharedResources = sharedResources.get();
    presentExternal.waitForWorkloadId = [queue = workloadQueue.get()](uint64_t id) {
        return queue->waitForWorkloadId(id);
    };
    presentQueue->setup(presentExternal);
    {
        // Published last and under the mutex, so the window listener finds a queue only once the
        // renderer behind it is running.
        std::lock_guard access(inspectorAccess);
        inspectorQueue = presentQueue.get();
    }

    state->rdp->setGBI(dlInterpreter->gbiManager.getRDPGBI());
    return SetupResult::Success;
}

// Interface and device for the configured API, with the fall-backs and the driver work-arounds.
Application::SetupResult Application::setupDevice() {
    // The interface and device are taken over even when the selection failed, and the result is
    // passed on to setup. The resolve and colour format choices are made only on success, because
    // Automatic asks the device.
    DeviceSelection selection = selectDevice(userConfig, services.factories, services.resolveGraphicsAPI);
    chosenGraphicsAPI = selection.api;
    renderInterface = std::move(selection.renderInterface);
    device = std::move(selection.device);
    if (selection.result != SetupResult::Success) return selection.result;
    usesHardwareResolve = selection.hardwareResolve;
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High: usesHDR = true; break;
    case UserConfiguration::InternalColorFormat::Automatic: usesHDR = device->getCapabilities().preferHDR; break;
    default: usesHDR = false; break;
    }
    return SetupResult::Success;
}

// Tolerates a renderer that is only partly up, as each step checks for null or resets an empty
// pointer. The window, interpreter and configuration are left alone, which is what lets a rebuild
// go on with them.
void Application::end() {
    {
        // The window listener sees no queue from here on, so F1 makes nothing on what goes now.
        std::lock_guard access(inspectorAccess);
        inspectorQueue = nullptr;
    }
    // Both queues' threads wait on the other queue: both stop before either is destroyed.
    if (workloadQueue && presentQueue) {
        stopRendererThreads(*workloadQueue, *presentQueue);
    } else {
        if (workloadQueue) {
            workloadQueue->requestStop();
            workloadQueue->join();
        }
        if (presentQueue) {
            presentQueue->requestStop();
            presentQueue->join();
        }
    }
    // An uploader may still be copying what the workload thread handed it last, into buffers the
    // workloads and the state own: it finishes before they go.
    for (auto& uploader : bufferUploaders) {
        if (uploader) uploader->wait();
    }
    // The interpreter outlives the state, so its pointer is cleared before the state is destroyed.
    if (dlInterpreter) dlInterpreter->setState(nullptr);
    state.reset();
    screenUpdates.reset();
    workloadQueue.reset();
    presentQueue.reset();
    workloadProcessor.reset();
    presentBackend.reset();
    const bool hadDevice = device != nullptr;
    if (hadDevice) {
        // Called while the device still exists, so a hook can release what it made on it. A
        // rebuild passes nulls to the device-change hook; a final end calls the deinit hook.
        if (const DeviceChangeHook hook = getDeviceChangeHook(); recreating && hook) {
            hook(nullptr, nullptr);
        } else if (const DeinitHook deinit = getDeinitHook(); !recreating && deinit) {
            deinit();
        }
    }
    // From here on users go before what they use: the caches before their workers, the swap chain
    // before the worker whose queue made it, and the device and then its interface at the very
    // end.
    for (auto& uploader : bufferUploaders) uploader.reset();
    sharedResources.reset();
    rasterShaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    device.reset();
    renderInterface.reset();
}

void Application::processDisplayLists(uint8_t* rdram, uint32_t start, uint32_t data, bool isGBI) {
    if (!state || !dlInterpreter) return;
    if (developerMode.load() && debugger.paused) {
        // The Debugger holds the last recorded frame: the list is not interpreted, and the game
        // gets its interrupts at once, so it keeps running. The inspector still draws, so the
        // pause can be lifted.
        if (isGBI) drawInspectorFrame();
        // The DP interrupt is raised for both kinds of list, the SP interrupt only for a GBI list,
        // as on the normal path below.
        state->raiseDPInterrupt();
        if (isGBI) state->raiseSPInterrupt();
        return;
    }
    if (isGBI) {
        displayListTimer.log();
        displayListTimer.start();
        dlInterpreter->processDisplayLists(start, rdram + start);
        displayListTimer.end();
        saveConfigurationOnceApplied();
        state->raiseSPInterrupt();
    } else {
        const uint8_t* begin = rdram + start;
        // Here data is the end offset of the list, not a length. With start 0x1000 and data 0x1800
        // the range covers 0x800 bytes; with data 0 the end equals the beginning and only the
        // start is given.
        dlInterpreter->processRDPLists(start, begin, data != 0 ? rdram + data : begin);
    }
}

void Application::updateScreen() {
    // Checked before anything else is touched, since recovery replaces the state and both queues;
    // pointers read after this line belong to the new renderer.
    if (device && services.deviceLost(*device)) recoverFromDeviceLoss();
    if (!state) return;
    screenUpdateTimer.log();
    screenUpdateTimer.start();
    // Replaying needs the state's own drawing, so an injected screen update or a renderer that
    // does not draw itself takes the normal path even while paused.
    if (developerMode.load() && debugger.paused && ownRendering && !services.screenUpdate) {
        // The Debugger holds the last frame: it is drawn and shown again with the views just
        // chosen in the editor, in place of this update.
        drawInspectorFrame();
        state->replayPausedFrame();
        screenUpdateTimer.end();
        return;
    }
    // A register the host does not supply reads as 0. The mask keeps the bits in use: an ORIGIN
    // word of 0x80123456 becomes 0x123456.
    auto read = [&](size_t index, uint32_t mask) {
        const uint32_t* word = core.viRegisters[index];
        return word != nullptr ? (*word & mask) : 0u;
    };
    VIRegisters vi;
    vi.STATUS = read(0, 0xFFFFFFFFu);
    vi.ORIGIN = read(1, 0xFFFFFFu);
    vi.WIDTH = read(2, 0xFFFu);
    vi.V_INTR = read(3, 0x3FFu);
    vi.V_CURRENT = read(4, 0x3FFu);
    vi.BURST = read(5, 0xFFFFFFFFu);
    vi.V_SYNC = read(6, 0x3FFu);
    vi.H_SYNC = read(7, 0xFFFFFFFFu);
    vi.LEAP = read(8, 0xFFFFFFFFu);
    vi.H_START = read(9, 0xFFFFFFFFu);
    vi.V_START = read(10, 0xFFFFFFFFu);
    vi.V_BURST = read(11, 0xFFFFFFFFu);
    vi.X_SCALE = read(12, 0xFFFFFFFFu);
    vi.Y_SCALE = read(13, 0xFFFFFFFFu);
    vi.heightLimit = 0;
    // An injected screen update takes precedence over own rendering, and the plain present is the
    // last resort.
    if (services.screenUpdate) {
        services.screenUpdate(*state, vi);
    } else if (ownRendering) {
        state->updateScreen(vi, stateOperationContext(*state, framebufferGraphicsWorker.get(), shaderLibrary.get()));
    } else {
        queueDefaultPresent(vi);
    }
    screenUpdateTimer.end();
}

// Ring slots are reused, so the operations and the repeat flag of an earlier present are cleared.
// Every field is written before advanceCursor, which hands the slot to the present thread.
void Application::queueDefaultPresent(const VIRegisters& vi) {
    if (!presentQueue || !workloadQueue) return;
    Present& slot = presentQueue->slot(presentQueue->writeCursorValue());
    slot.viRegisters = vi;
    slot.framebufferOperations.clear();
    slot.repeat = false;
    // The frame state's own counter: its workloads name the present they wait for by it.
    slot.presentId = ++state->presentCounter;
    // Names a workload that is already processed, so the present thread's wait for it ends at
    // once. If 41 is processed and 42 still queued, this present waits for 41 only.
    slot.workloadId = workloadQueue->processedWorkloadId();
    presentQueue->advanceCursor();
}

void Application::recoverFromDeviceLoss() {
    // An empty reason permits another start; otherwise its text says why not and the program ends.
    const std::string reason = deviceLossRule.checkLoss(services.clock());
    if (!reason.empty()) fatalDeviceLost(reason);
    std::fprintf(stderr, "The graphics device was lost; starting again on a new one.\n");
    // The state is destroyed by end, and setup installs the default thunk in the new one. The
    // callback is saved here and put back after the rebuild, in case it had been replaced.
    const State::CheckInterrupts keptCallback = state ? state->checkInterrupts : checkInterruptsThunk;
    // Has to cover both calls: end and setup read it to choose the device-change hook, and setup
    // also to keep the window and configuration.
    recreating = true;
    end();
    const SetupResult result = setup(threadId);
    recreating = false;
    if (result != SetupResult::Success) {
        std::fprintf(stderr, "No new graphics device could be started (%d).\n", int(result));
        fatalDeviceLost("no new graphics device could be set up");
    }
    state->checkInterrupts = keptCallback;
    // The clock is read again, so the rule gets the time the rebuild finished and not the time the
    // loss was noticed.
    deviceLossRule.rebuilt(services.clock());
    ++rebuildCount;
    std::fprintf(stderr, "Going on with the new graphics device.\n");
}

// Callers rely on this not returning: recovery uses the state right after its failure check.
void Application::fatalDeviceLost(const std::string& reason) {
    std::string line = reason;
    // The reason opens the printed line, so its first letter is raised. The cast is needed because
    // toupper is undefined for negative char values.
    if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    std::fprintf(stderr, "%s; the program ends.\n", line.c_str());
    // The line above is printed before the box, which by default blocks until the player closes
    // it.
    services.messageBox(GraphicsDeviceLostTitle, GraphicsDeviceLostText);
    std::fflush(stdout);
    std::fflush(stderr);
    kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, "");
}

} // namespace Lumo
