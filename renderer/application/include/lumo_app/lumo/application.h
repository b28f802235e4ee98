// The renderer's top object. It owns every long-lived renderer service (the display-list
// interpreter, the frame state, the window, the render interface and device, the swap chain, the
// render workers and buffer uploaders, the shader library, the raster shader cache, the texture
// cache, the workload and present queues and what their threads share), builds them in a fixed
// order on `setup`, hands them to the frame state, tears them down on `end`, and rebuilds them on
// a new device when the device is lost.
//
// What is not part of this object arrives through `ApplicationServices`: the render-interface
// factories, the clock, the message box, and the objects the workload and present threads drive
// (the framebuffer renderer behind `WorkloadProcessor`, the swap-chain drawing behind
// `PresentBackend`). Tests replace any of them.
//
// Everything here runs on the runtime's graphics thread, except the window listener, which runs
// on the window's event thread.
#pragma once

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lumo/application_window.h"
#include "lumo/buffer_uploader.h"
#include "lumo/device_selection.h"
#include "lumo/gbi_manager.h"
#include "lumo/inspector_views.h"
#include "lumo/preset_draw_call.h"
#include "lumo/present_queue.h"
#include "lumo/render_worker.h"
#include "lumo/renderer_configuration.h"
#include "lumo/shared_resources.h"
#include "lumo/state.h"
#include "lumo/user_configuration.h"
#include "lumo/vi_registers.h"
#include "lumo/workload_queue.h"
#include "ostrel/render_interface.h"

namespace Lumo {

class DisplayListInterpreter;
class GameEditor;
struct InspectorFrameChanges;
class TextureReplacements;
class RasterShaderCache;
class ScreenUpdateQueue;
class TextureCache;
struct ShaderLibrary;

struct ApplicationConfiguration {
    std::string appId;
    std::filesystem::path appDataPath;
    // The data path becomes the per-user data folder joined with `appId`.
    bool detectDataPath = false;
    // Read "lumo.json" in the data path at the first set-up, and write it when it is missing.
    bool useConfigurationFile = false;
};

// The records the workload and present threads are set up with; the factories of their
// processors receive them.
struct WorkloadQueueSetup {
    // The frame state, already set up: its render targets, framebuffer cache and manager.
    State* state = nullptr;
    ostrel::RenderDevice* device = nullptr;
    RenderWorker* workloadGraphicsWorker = nullptr;
    std::array<BufferUploader*, 3> bufferUploaders{};
    PresentQueue* presentQueue = nullptr;
    SharedResources* sharedResources = nullptr;
    RasterShaderCache* rasterShaderCache = nullptr;
    TextureCache* textureCache = nullptr;
    ShaderLibrary* shaderLibrary = nullptr;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    // What the render targets are made with.
    ostrel::RenderMultisampling multisampling;
    bool usesHDR = false;
};

struct PresentQueueSetup {
    State* state = nullptr;
    // Its inspector slot is drawn after the picture.
    PresentQueue* presentQueue = nullptr;
    ApplicationWindow* appWindow = nullptr;
    ostrel::RenderDevice* device = nullptr;
    ostrel::RenderSwapChain* swapChain = nullptr;
    RenderWorker* presentGraphicsWorker = nullptr;
    WorkloadQueue* workloadQueue = nullptr;
    SharedResources* sharedResources = nullptr;
    ShaderLibrary* shaderLibrary = nullptr;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
};

struct ApplicationServices {
    // Empty members get the host's interfaces (Vulkan here; Direct3D 12 only on Windows).
    RenderInterfaceFactories factories;
    GraphicsAPIResolver resolveGraphicsAPI = UserConfiguration::resolveGraphicsAPI;
    // The shader-compiler libraries; this host needs none, so the default succeeds.
    std::function<bool()> loadLibraries;
    // Steady nanoseconds (the device-loss rule).
    std::function<int64_t()> clock;
    // An error box; the default is SDL's. Under a virtual display a box never closes, so tests
    // give their own.
    std::function<void(const std::string& title, const std::string& text)> messageBox;
    // A line shown briefly in the window (the UI's); empty: the terminal's line alone.
    std::function<void(const std::string& text)> notice;
    // 0: the host's hardware thread count.
    uint32_t threadsAvailable = 0;
    // Without a host window: open a window titled "Lumo". False runs without a window and so
    // without a swap chain (tests that need no picture).
    bool openOwnWindow = true;
    // The known microcode builds the interpreter recognises; empty: the built-in database.
    std::function<GBIDatabase()> microcodeDatabase;
    // Whether the renderer's own drawing stands behind the workload and present threads and its
    // own screen update behind `updateScreen` (where no factory or function below was given).
    // Unset: only on the host's own Vulkan interface (no factory injected); without it the threads
    // take their workloads and slots and draw nothing.
    std::optional<bool> ownDrawing;
    // The drawing on the workload thread and on the present thread.
    std::function<std::unique_ptr<WorkloadProcessor>(const WorkloadQueueSetup&)> workloadProcessor;
    std::function<std::unique_ptr<PresentBackend>(const PresentQueueSetup&)> presentBackend;
    // Whether the device was lost; the default asks the device.
    std::function<bool(ostrel::RenderDevice&)> deviceLost;
    // The frame state's screen update for one retrace. The default is the State's own, handing
    // its updates to the present ring; with injected render interfaces, the VI registers go to
    // the ring as a slot of their own.
    std::function<void(State&, const VIRegisters&)> screenUpdate;
    // How long the program has to stop once the X display is gone before the process ends with
    // status 1 (some window calls wait for the server forever); zero: no limit. Short: with the
    // display gone there is nothing to save that waiting would keep.
    std::chrono::milliseconds displayLostGrace{500};
};

class Application final : public ApplicationWindow::Listener {
public:
    using SetupResult = Lumo::SetupResult;

    // The host's pointers; every register entry points to a word the host keeps current.
    struct Core {
        void* window = nullptr; // the host's SDL window; null: the Application opens its own
        uint8_t* headerBuffer = nullptr;
        uint8_t* rdram = nullptr;
        uint8_t* dmem = nullptr;
        uint8_t* imem = nullptr;
        uint32_t* miInterrupt = nullptr;
        // Start, end, current, status, clock, buffer busy, pipe busy, TMEM.
        std::array<uint32_t*, 8> dpRegisters{};
        // Status, origin, width, interrupt line, current line, burst, vertical sync, horizontal
        // sync, leap, horizontal start, vertical start, vertical burst, horizontal scale, vertical
        // scale.
        std::array<uint32_t*, 14> viRegisters{};
        void (*checkInterrupts)() = nullptr;
        void* reserved = nullptr;
    };

    Application(const Core& core, const ApplicationConfiguration& configuration, ApplicationServices services = {});
    // Ends a renderer that was not ended first, so no thread outlives what it uses.
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    SetupResult setup(uint32_t threadId);
    // Stops every renderer thread and destroys what `setup` built; the interpreter, the window
    // and the configuration stay. Does nothing when nothing was built.
    void end();

    void processDisplayLists(uint8_t* rdram, uint32_t start, uint32_t data, bool isGBI);
    void updateScreen();
    void updateUserConfig(bool discardFramebuffers);
    void updateEnhancementConfig();
    void updateMultisampling();
    void setFullScreen(bool fullScreen);
    bool loadConfiguration();
    bool saveConfiguration();

    // The listener runs on the window's event thread: it reads the developer mode the graphics
    // thread last pushed, never the record the graphics thread is editing.
    bool usesWindowMessageFilter() override { return developerMode.load(); }
    bool sdlEventFilter(SDL_Event* event) override;
    // Asks the program to quit (an SDL_QUIT event, as when the window system asks it to), once.
    void displayConnectionLost() override;
    // A destroyed window ends the program as a closed one does: one SDL_QUIT, once.
    void windowDestroyed() override;

    // F1: with developer mode on, creates the inspector overlay in the present queue's slot, or
    // destroys the one there; without it, says why there is none.
    void toggleInspector();
    // One GUI frame of the overlay (when there is one) with the windows below, over the workload
    // handed to the workload thread last (once it has drawn it): what a paused Debugger shows and
    // draws again. The frames that run go through the State's `inspectFrame`, over the workload
    // being submitted, and hand the changes over once it is on its way.
    void drawInspectorFrame();
    // Closes the overlay, when there is one (developer mode was turned off).
    void closeInspector();
    // The overlay in the present queue's slot, or null.
    InspectorOverlay* inspector() const;
    // The windows drawn in each inspector frame.
    std::function<void(Application&)> inspectorWindows;
    // Set when F1 creates an inspector; the Game editor clears it.
    std::atomic<bool> inspectorOpened{false};
    // The Debugger's state and the draw-call library window's, kept with the renderer.
    DebuggerInspector debugger;
    int32_t freeCameraCursor[4] = {};
    // A configuration change of the Game editor waits to be saved until the workload thread has
    // applied it; checked after every display list.
    bool configurationSaveRequested = false;

    // Prints the reason, shows the box, and ends the process with status 1.
    [[noreturn]] void fatalDeviceLost(const std::string& reason);

    // The configuration the next set-up and the next pushes use.
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;

    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    const std::filesystem::path& dataPath() const { return appDataPath; }
    std::filesystem::path configurationFilePath() const;

    // What the last set-up built (null when it did not get that far).
    DisplayListInterpreter* interpreter() const { return dlInterpreter.get(); }
    State* frameState() const { return state.get(); }
    ApplicationWindow* window() const { return appWindow.get(); }
    ostrel::RenderInterface* renderInterfaceObject() const { return renderInterface.get(); }
    ostrel::RenderDevice* renderDevice() const { return device.get(); }
    ostrel::RenderSwapChain* renderSwapChain() const { return swapChain.get(); }
    ShaderLibrary* shaders() const { return shaderLibrary.get(); }
    RasterShaderCache* rasterShaders() const { return rasterShaderCache.get(); }
    TextureCache* textures() const { return textureCache.get(); }
    WorkloadQueue* workloads() const { return workloadQueue.get(); }
    PresentQueue* presents() const { return presentQueue.get(); }
    // The Game editor as it was last drawn (null before); its context names the inspected frame.
    const GameEditor* gameEditorWindow() const { return gameEditor.get(); }
    SharedResources* shared() const { return sharedResources.get(); }
    const ostrel::RenderMultisampling& multisamplingDescription() const { return multisampling; }
    const WorkerThreadCounts& threadCounts() const { return workerThreads; }
    bool hdr() const { return usesHDR; }
    bool hardwareResolve() const { return usesHardwareResolve; }
    uint32_t hardwareThreads() const { return threadsAvailable; }
    // How many times a lost device was replaced.
    uint32_t rebuilds() const { return rebuildCount; }

private:
    SetupResult setupDevice();
    void recoverFromDeviceLoss();
    void queueDefaultPresent(const VIRegisters& vi);
    void runKeyAction(uint32_t action);
    // The GUI frame over `inspected` (null: the workload handed over last, waited for); false when
    // no overlay drew it. The editor's changes for the renderer's threads wait in `frame`.
    bool drawInspectorWindows(Workload* inspected, InspectorFrameChanges& frame);
    void applyInspectorChanges(InspectorFrameChanges& frame);
    void fillGameEditorContext(Workload* inspected);
    void saveConfigurationOnceApplied();

    Core core;
    ApplicationServices services;
    std::string appId;
    std::filesystem::path appDataPath;
    bool detectDataPath = false;
    bool useConfigurationFile = false;

    // Members in the order they are built; `end` and the destructor take them down in reverse.
    std::unique_ptr<DisplayListInterpreter> dlInterpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<ostrel::RenderInterface> renderInterface;
    std::unique_ptr<ostrel::RenderDevice> device;
    std::unique_ptr<ostrel::RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::array<std::unique_ptr<BufferUploader>, 6> bufferUploaders;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<SharedResources> sharedResources;
    std::unique_ptr<WorkloadProcessor> workloadProcessor;
    std::unique_ptr<PresentBackend> presentBackend;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    // The State's screen updates into the present ring.
    std::unique_ptr<ScreenUpdateQueue> screenUpdates;

    ostrel::RenderMultisampling multisampling;
    WorkerThreadCounts workerThreads;
    bool usesHDR = false;
    bool usesHardwareResolve = true;
    uint32_t threadsAvailable = 1;
    uint32_t threadId = 0;
    bool recreating = false;
    DeviceLossRule deviceLossRule;
    uint32_t rebuildCount = 0;
    // Whether the renderer's own drawing and screen update stand behind the threads.
    bool ownRendering = false;
    std::atomic<bool> developerMode{false};
    // The present queue the window listener may reach (its inspector slot), published by `setup`
    // and withdrawn first by `end`, both under `inspectorAccess`.
    std::mutex inspectorAccess;
    PresentQueue* inspectorQueue = nullptr;
    std::unique_ptr<GameEditor> gameEditor;
    // The changes of the GUI frame drawn over the workload being submitted, handed over after it.
    std::unique_ptr<InspectorFrameChanges> submittedFrameChanges;
    std::unique_ptr<TextureReplacements> textureReplacements;
    const TextureCache* textureReplacementsOf = nullptr;
    std::atomic<bool> displayLost{false};
    std::atomic<bool> windowLost{false};
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
    // What the Render tab shows of the present and workload threads' timers: copies taken before
    // each Game editor frame, while those threads keep logging into their own.
    ProfilingTimer presentTimerCopy;
    WorkloadQueue::Profilers workloadTimerCopies;
};

} // namespace Lumo
