// The Application's glue to the inspector: opening and closing the overlay, drawing its windows
// for a frame with the Game editor, and applying what the editor changed.
#include "lumo/application.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "inspector_frame_changes.h"
#include "kalvane/vi.h"
#include "lumo/inspector.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/render_target.h"
#include "lumo/texture_cache.h"
#include "lumo/texture_cache_replacements.h"

namespace Lumo {

void Application::toggleInspector() {
    if (!developerMode.load()) {
        const char* line = "Inspector is not available: turn on Developer Mode in Settings > Graphics.";
        std::printf("%s\n", line);
        std::fflush(stdout); // a key press's answer, also where the output goes to a file
        // Said in the window too: a person at the window may see no terminal.
        if (services.notice) services.notice(line);
        return;
    }
    std::lock_guard access(inspectorAccess);
    if (inspectorQueue == nullptr) return;
    std::lock_guard lock(inspectorQueue->inspector.mutex);
    std::unique_ptr<InspectorOverlay>& slot = inspectorQueue->inspector.overlay;
    if (slot) {
        slot.reset();
        return;
    }
    auto inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), static_cast<int32_t>(chosenGraphicsAPI),
                                                 appWindow ? appWindow->sdlWindow() : nullptr);
    if (!appDataPath.empty()) inspector->setIniPath(appDataPath / "lumo-imgui.ini");
    slot = std::move(inspector);
    inspectorOpened = true;
}

void Application::drawInspectorFrame() {
    InspectorFrameChanges changes;
    if (drawInspectorWindows(nullptr, changes)) applyInspectorChanges(changes);
}

void Application::closeInspector() {
    std::lock_guard access(inspectorAccess);
    if (inspectorQueue == nullptr) return;
    std::lock_guard lock(inspectorQueue->inspector.mutex);
    inspectorQueue->inspector.overlay.reset();
}

bool Application::drawInspectorWindows(Workload* inspected, InspectorFrameChanges& changes) {
    if (!developerMode.load() || !presentQueue) return false;
    if (!gameEditor) gameEditor = std::make_unique<GameEditor>();
    GameEditor::Frame& frame = changes.frame;
    frame.samplesBefore = userConfig.msaaSampleCount();
    {
        std::lock_guard lock(presentQueue->inspector.mutex);
        if (!presentQueue->inspector.overlay) return false;
    }
    // Before the slot's mutex: filling the context waits for the workload thread, which may wait
    // for the present thread, which draws under that mutex.
    fillGameEditorContext(inspected);
    {
        std::lock_guard lock(presentQueue->inspector.mutex);
        InspectorOverlay* overlay = presentQueue->inspector.overlay.get();
        if (overlay == nullptr) return false;
        overlay->newFrame();
        if (inspectorWindows) {
            inspectorWindows(*this);
        } else {
            gameEditor->draw(frame);
        }
        overlay->endFrame();
        // Before a game runs frames are drawn on request: the opening overlay asks for the ones it
        // lays itself out in.
        if (overlay->settling()) kalvane::request_screen_redraw();
    }
    // The views the Debugger asks for reach every workload the frame state submits; the free
    // camera goes with the workload filled now (the workload thread is idle: see above).
    FreeCameraOverride camera;
    camera.enabled = debugger.camera.enabled;
    camera.transformIndex = debugger.camera.transformIndex;
    camera.view = debugger.camera.viewMatrix;
    camera.projection = debugger.camera.projMatrix;
    if (workloadQueue && gameEditor->context.workload != nullptr) {
        workloadQueue->workload(workloadQueue->writeCursorValue()).freeCamera = camera;
    }
    if (state) {
        state->debuggerPaused = debugger.paused;
        state->debuggerPauseWeight = debugger.interpolationWeight;
        state->debuggerFramebufferPairLimit = debugger.viewFramebufferIndex;
        state->debuggerDrawCallLimit = debugger.viewDrawCallIndex;
        state->debuggerViewedAddress = debugger.viewedAddress;
        state->debuggerCamera = camera;
    }
    return true;
}

void Application::applyInspectorChanges(InspectorFrameChanges& changes) {
    // Outside the inspector's locks: the copies for the renderer's threads and any file dialog.
    if (gameEditor) gameEditor->apply(changes.frame);
}

void Application::fillGameEditorContext(Workload* inspected) {
    GameEditorContext& c = gameEditor->context;
    c.userConfig = &userConfig;
    c.emulatorConfig = &emulatorConfig;
    c.enhancementConfig = &enhancementConfig;
    c.shared = sharedResources.get();
    c.inspectorAPI = static_cast<int32_t>(chosenGraphicsAPI);
    c.device = device.get();
    c.colorFormat = RenderTarget::colorBufferFormat(usesHDR);
    c.depthFormat = RenderTarget::depthBufferFormat();
    c.updateMultisampling = [this] { updateMultisampling(); };
    c.saveRequested = &configurationSaveRequested;
    c.usesHardwareResolve = shaderLibrary ? &shaderLibrary->usesHardwareResolve : nullptr;
    c.inspectorOpened = &inspectorOpened;
    c.debugger = &debugger;
    c.lastCursor = freeCameraCursor;
    c.drawCallLibrary = state ? &state->drawCallLibraryInspector : nullptr;
    c.drawCallPresets = state ? &state->drawCallLibrary : nullptr;
    c.loadPresets = [this](const std::filesystem::path& path) {
        if (!state) return;
        std::vector<std::string> errors;
        loadPresetFile(path,
                       {&state->drawCallLibrary, &state->materialLibrary, &state->lightsLibrary, &state->sceneLibrary},
                       errors);
        for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
    };
    if (textureCache && (!textureReplacements || textureReplacementsOf != textureCache.get())) {
        textureReplacements = std::make_unique<TextureCacheReplacements>(*textureCache);
        textureReplacementsOf = textureCache.get();
    }
    c.textures = textureCache ? textureReplacements.get() : nullptr;
    c.dialogs = &hostFileDialogs();
    c.dumpFolder = state ? &state->textureDumpFolder : nullptr;
    c.clearDumpedTextures = [this] {
        if (state) state->textureUploadTracker.dumped.clear();
    };
    // The frame the Debugger shows is the one being submitted, or, paused, the last one handed to
    // the workload thread: the windows write highlight colours into it. Either way the thread is
    // done with what it was handed (a paused replay included) before the windows run, since they
    // also read the framebuffers it draws; the ring's write cursor wraps to 0, so whether anything
    // was handed over is the State's to say.
    c.workload = inspected;
    if (workloadQueue && state && state->submittedWorkloadId > 0) {
        workloadQueue->waitForWorkloadId(state->submittedWorkloadId, State::RamWriteBackWait);
        workloadQueue->waitForIdle();
        if (inspected == nullptr) c.workload = &workloadQueue->workload(workloadQueue->previousCursor());
    }
    if (workloadQueue) workloadTimerCopies = workloadQueue->profilers();
    if (presentQueue) presentTimerCopy = presentQueue->presentProfiler();
    c.vi = state ? &state->viHistory.current().registers : nullptr;
    c.framebufferManager = state ? &state->framebufferManager : nullptr;
    c.timers = {{"Present", "Present (OS)", &presentTimerCopy, false},
                {"Renderer (CPU)", "Renderer (CPU)", &workloadTimerCopies.rendererCpu, false},
                {"Renderer (GPU)", "Renderer (GPU)", &workloadTimerCopies.rendererGpu, false},
                {"Matching", "Matching (CPU)", &workloadTimerCopies.matching, false},
                {"Workload", "Workload", &workloadTimerCopies.workload, false},
                {"Display List (API)", "Display List (API)", &displayListTimer, false},
                {"Display List (CPU)", "Display List (CPU)", state ? &state->displayListProfiler : nullptr, false},
                {"Update Screen (API)", "Update Screen (API)", &screenUpdateTimer, true},
                {"Update Screen (VI Changed)", "Update Screen (VI Changed)",
                 state ? &state->updateScreenVIChangedProfiler : nullptr, false},
                {"Update Screen (CPU)", "Update Screen (CPU)", state ? &state->updateScreenProfiler : nullptr, false}};
    c.ubershadersOnly = workloadQueue ? &workloadQueue->ubershadersOnly : nullptr;
    c.ubershadersVisible = workloadQueue ? &workloadQueue->ubershadersVisible : nullptr;
    c.specializedShaderCount = nullptr;
    if (RasterShaderCache* cache = rasterShaderCache.get()) {
        c.specializedShaderCount = [cache] { return cache->specializedShaderCount(); };
    }
    c.windowRefreshRate = appWindow ? appWindow->refreshRate() : 0;
    // The swap chain knows a rate only through the display-timing extension.
    c.swapChainRefreshRate =
        swapChain && device && device->getCapabilities().displayTiming ? swapChain->getRefreshRate() : 0;
    // A right click picks in the VI image where the present thread draws it.
    ScreenPicture picture;
    if (sharedResources) {
        std::lock_guard lock(sharedResources->configurationMutex);
        picture.resolutionScale = sharedResources->resolutionScale;
        picture.removeBlackBorders = sharedResources->enhancementConfiguration.removeBlackBorders != 0;
    }
    picture.downsampleMultiplier = uint32_t(std::max(1, userConfig.downsampleMultiplier));
    if (state) picture.vi = state->viHistory.current().registers;
    if (swapChain) {
        picture.screenWidth = swapChain->getWidth();
        picture.screenHeight = swapChain->getHeight();
    }
    c.gamePointFromMouse = [picture](const float2& mouse) { return gamePointOnScreen(mouse, picture); };
}

InspectorOverlay* Application::inspector() const {
    if (!presentQueue) return nullptr;
    std::lock_guard lock(presentQueue->inspector.mutex);
    return presentQueue->inspector.overlay.get();
}

} // namespace Lumo
