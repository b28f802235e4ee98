// The renderer's developer overlay: one Dear ImGui context bound to the renderer's device and
// swap chain, with the SDL2 platform back end when the renderer has an SDL window and the Vulkan
// renderer back end. Windows draw into it between `newFrame` and `endFrame` on the display-list
// thread; the present thread records the last finished frame with `draw`. The GUI context is
// process-wide, so at most one inspector exists at a time.
//
// When the driver refuses what the back end needs (the render pass, the descriptor pool, the font
// upload), the overlay keeps running without a renderer back end: it says why once on standard
// error and draws nothing, and the game goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "lumo/inspector_overlay.h"

struct SDL_Window;
struct ImGuiContext;

namespace ostrel {
class RenderDevice;
class RenderSwapChain;
} // namespace ostrel

namespace Lumo {

// The GUI's settings file name. The GUI keeps only a pointer to the characters, so the string
// lives as long as the process and is replaced by each `setIniPath`.
extern std::string inspectorIniPath;

class Inspector final : public InspectorOverlay {
public:
    // The numbering of the user configuration's graphics API: 0 Direct3D 12, 1 Vulkan. Any other
    // value builds no renderer back end (the headless form the tests draw windows with).
    static constexpr int32_t Direct3D12 = 0;
    static constexpr int32_t Vulkan = 1;
    static constexpr int32_t Headless = -1;

    struct VulkanContext;

    Inspector(ostrel::RenderDevice* device, ostrel::RenderSwapChain* swapChain, int32_t graphicsAPI,
              SDL_Window* sdlWindow);
    ~Inspector() override;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    void setIniPath(const std::filesystem::path& path);
    // Locks the frame mutex until `endFrame` and starts a GUI frame and a gizmo frame.
    void newFrame() override;
    void endFrame() override;
    void draw(ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer& framebuffer) override;
    // Mouse events are consumed while the GUI wants the mouse, key events while it wants the
    // keyboard; text input and window events never are.
    bool handleSdlEvent(const SDL_Event& event) override;
    // The first three GUI frames.
    bool settling() const override { return framesEnded < 3; }

    bool hasRendererBackend() const { return vulkanContext != nullptr; }
    ImGuiContext* guiContext() const { return context; }

    ostrel::RenderDevice* const device;
    ostrel::RenderSwapChain* const swapChain;
    const int32_t graphicsAPI;
    SDL_Window* const sdlWindow;

private:
    bool setupVulkan();

    ImGuiContext* context = nullptr;
    bool platformBackend = false;
    std::unique_ptr<VulkanContext> vulkanContext;
    InspectorFrameMutex frameMutex;
    std::unique_lock<InspectorFrameMutex> frameLock{frameMutex, std::defer_lock};
    uint64_t lastFrameTicks = 0;
    int framesEnded = 0;
};

} // namespace Lumo
