// The Application's configuration: the user configuration file "lumo.json" loaded and saved through
// the safe file writing, and changes of the user and enhancement configuration handed to the
// renderer's threads, with the rebuild a new multisampling count needs.
#include "lumo/application.h"

#include <fstream>
#include <mutex>
#include <system_error>

#include "lumo/framebuffer_renderer.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/shader_library.h"
#include "quarn/safe_file.h"

namespace Lumo {

std::filesystem::path Application::configurationFilePath() const {
    return appDataPath.empty() ? std::filesystem::path() : appDataPath / "lumo.json";
}

void Application::updateUserConfig(bool discardFramebuffers) {
    developerMode = userConfig.developerMode;
    // Without developer mode nothing draws the inspector or passes it events: it would stay on
    // screen, frozen, with F1 refusing to close it.
    if (!userConfig.developerMode) closeInspector();
    if (!sharedResources) return;
    std::lock_guard lock(sharedResources->configurationMutex);
    sharedResources->userConfiguration = userConfig;
    sharedResources->userConfigurationChanged = true;
    sharedResources->discardFramebuffers = discardFramebuffers;
    sharedResources->userConfigurationApplied = false;
}

void Application::updateEnhancementConfig() {
    if (!sharedResources) return;
    std::lock_guard lock(sharedResources->configurationMutex);
    sharedResources->enhancementConfiguration = enhancementConfig;
}

void Application::updateMultisampling() {
    if (!device || !device->getCapabilities().sampleLocations) return;
    if (!state || !workloadQueue || !presentQueue) return;
    // Idle alone is not enough: a workload or present the frame state handed over may not have
    // been taken yet, and would then be drawn while the targets are rebuilt. Both ids only grow,
    // and whatever the last ones wait for was handed over before them.
    workloadQueue->waitForWorkloadId(state->submittedWorkloadId);
    presentQueue->waitForPresentId(state->presentCounter);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    rasterShaderCache->discardQueue();
    rasterShaderCache->clearShaders();
    multisampling = createMultisampling(userConfig.msaaSampleCount(), true);
    shaderLibrary->setupMultisamplingShaders(*renderInterface, *device, multisampling);
    rasterShaderCache->setup(*device, renderInterface->getCapabilities().shaderFormat, *shaderLibrary, multisampling);
    {
        std::lock_guard targets(sharedResources->renderTargetMutex);
        if (sharedResources->resetRenderTargets) sharedResources->resetRenderTargets();
    }
    // The processor takes the render-target lock itself (the mutex is not recursive).
    workloadProcessor->updateMultisampling(multisampling);
    state->updateMultisampling(
        multisampling.sampleCount, true,
        [](void* renderer) { static_cast<FramebufferRenderer*>(renderer)->releaseDummyTargets(); },
        state->framebufferRenderer.get());
    if (RasterShaderUber* uber = rasterShaderCache->getUber()) uber->waitForPipelineCreation();
}

void Application::setFullScreen(bool fullScreen) {
    if (appWindow) appWindow->setFullScreen(fullScreen);
}

bool Application::loadConfiguration() {
    if (!useConfigurationFile || appDataPath.empty()) return false;
    std::ifstream stream = quarn::open_input_file_with_backup(configurationFilePath());
    bool result = false;
    if (stream.is_open()) result = readConfiguration(stream, userConfig);
    userConfig.validate();
    return result;
}

bool Application::saveConfiguration() {
    if (!useConfigurationFile || appDataPath.empty()) return false;
    std::error_code error;
    std::filesystem::create_directories(appDataPath, error);
    if (!std::filesystem::is_directory(appDataPath, error)) return false;
    const std::filesystem::path path = configurationFilePath();
    std::ofstream stream = quarn::open_output_temp_file(path);
    if (!stream.is_open()) return false;
    if (!writeConfiguration(userConfig, stream)) return false;
    if (!quarn::close_output_temp_file(stream)) return false;
    return quarn::finalize_output_file_with_backup(path);
}

void Application::saveConfigurationOnceApplied() {
    if (!configurationSaveRequested || !sharedResources) return;
    {
        std::lock_guard lock(sharedResources->configurationMutex);
        if (!sharedResources->userConfigurationApplied) return;
    }
    saveConfiguration();
    configurationSaveRequested = false;
}

} // namespace Lumo
