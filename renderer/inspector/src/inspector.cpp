/*
 * Runs an ImGui overlay on top of SDL input and a Vulkan swap chain, and drives the current gizmo
 * context in step with it. The constructor builds the ImGui context, then the platform and
 * renderer back ends; if the renderer fails, the inspector still runs frames but draws nothing.
 * Each frame goes through newFrame, the panels' ImGui calls and endFrame, with frameLock held from
 * the first to the last, after which draw records the finished data under frameMutex. ImGui works
 * on a global current context, so the methods that use it select their own first.
 */
#include "lumo/inspector.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cstdio>

#include "lumo/gizmo.h"
#include "vulkan_backend.h"

namespace Lumo {

// ImGui keeps only a pointer to the file name and saves its settings during DestroyContext, so the
// characters must outlive the Inspector's own teardown.
std::string inspectorIniPath;

// Owns the render pass and descriptor pool but only borrows the device. Handles start null and are
// tested one by one, so a setup that stopped halfway is released correctly.
struct Inspector::VulkanContext {
    VkDevice device = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    bool backendReady = false;

    ~VulkanContext() {
        // The back end goes first because it still uses the device and objects made from the pool;
        // this also needs the inspector's ImGui context to be current.
        if (backendReady) ImGui_ImplVulkan_Shutdown();
        if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device, renderPass, nullptr);
        if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    }
};

namespace {

// Reports and carries on, as ImGui's callback has no way to return a failure. Error codes are
// negative, so -4 prints as 0xFFFFFFFC.
void checkVulkanResult(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", static_cast<unsigned>(result));
    }
}

PFN_vkVoidFunction loadVulkanFunction(const char* name, void* instance) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

} // namespace

Inspector::Inspector(ostrel::RenderDevice* device, ostrel::RenderSwapChain* swapChain, int32_t graphicsAPI,
                     SDL_Window* sdlWindow)
    : device(device), swapChain(swapChain), graphicsAPI(graphicsAPI), sdlWindow(sdlWindow) {
    IMGUI_CHECKVERSION();
    // Both back ends keep their state in the current context, so it has to exist and be selected
    // before either one starts.
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    // Window positions are kept only where setIniPath says: ImGui's default would write
    // "imgui.ini" into whatever folder the program was started from.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // The panels cover the game they inspect: opaque, so that neither shows through the other.
    ImGuiStyle& style = ImGui::GetStyle();
    for (const ImGuiCol colour : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_TitleBgCollapsed}) {
        style.Colors[colour].w = 1.0f;
    }
    if (sdlWindow != nullptr) platformBackend = ImGui_ImplSDL2_InitForVulkan(sdlWindow);
    // A failed setup may leave a partly filled context; resetting it runs the destructor above on
    // whatever was created.
    if (graphicsAPI == Vulkan && !setupVulkan()) vulkanContext.reset();
    // Without a renderer back end nothing uploads the font, but a frame needs the atlas built.
    if (!hasRendererBackend()) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Called for its side effect of building the atlas; the pixels stay owned by ImGui and the
        // outputs are dropped.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
}

// Returns false at the first step that fails and leaves the cleanup to the constructor.
// vulkanContext is created before the first Vulkan object, so that each handle has an owner from
// the start.
bool Inspector::setupVulkan() {
    auto* vulkanDevice = dynamic_cast<ostrel::VulkanDevice*>(device);
    auto* vulkanSwapChain = dynamic_cast<ostrel::VulkanSwapChain*>(swapChain);
    if (vulkanDevice == nullptr || vulkanSwapChain == nullptr || vulkanSwapChain->commandQueue == nullptr) {
        std::fprintf(stderr, "Lumo: the inspector has no Vulkan device or swap chain to draw with.\n");
        return false;
    }
    VkInstance instance = vulkanDevice->renderInterface->instance;
    // Must come before ImGui_ImplVulkan_Init, which already calls through the loaded pointers.
    if (!ImGui_ImplVulkan_LoadFunctions(loadVulkanFunction, instance)) {
        std::fprintf(stderr, "Lumo: the inspector could not load its Vulkan functions.\n");
        return false;
    }

    vulkanContext = std::make_unique<VulkanContext>();
    vulkanContext->device = vulkanDevice->vk;
    const VkFormat format = vulkanSwapChain->pickedSurfaceFormat.format;
    vulkanContext->renderPass = ostrel::VulkanFramebuffer::createRenderPass(vulkanDevice, &format, 1,
                                                                            VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    if (vulkanContext->renderPass == VK_NULL_HANDLE) {
        std::fprintf(stderr, "Lumo: the inspector draws nothing without its render pass.\n");
        return false;
    }

    // One set with one sampler is enough for the font atlas. Registering further textures with
    // ImGui would need a larger pool.
    const VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    const VkResult poolResult =
        vkCreateDescriptorPool(vulkanDevice->vk, &poolInfo, nullptr, &vulkanContext->descriptorPool);
    if (poolResult != VK_SUCCESS) {
        std::fprintf(stderr, "vkCreateDescriptorPool failed with error code 0x%X.\n",
                     static_cast<unsigned>(poolResult));
        // A failed call need not leave a usable handle, and the destructor destroys anything that
        // is not null.
        vulkanContext->descriptorPool = VK_NULL_HANDLE;
        std::fprintf(stderr, "Lumo: the inspector draws nothing without its descriptor pool.\n");
        return false;
    }

    ostrel::VulkanCommandQueue* queue = vulkanSwapChain->commandQueue;
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = instance;
    info.PhysicalDevice = vulkanDevice->physicalDevice;
    info.Device = vulkanDevice->vk;
    info.QueueFamily = queue->familyIndex;
    info.Queue = queue->queue != nullptr ? queue->queue->vk : VK_NULL_HANDLE;
    info.DescriptorPool = vulkanContext->descriptorPool;
    info.MinImageCount = 2;
    // The back end rotates its vertex and index buffers over this many frames, so the third
    // overlay frame writes into the first one's buffers again.
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = checkVulkanResult;
    if (!ImGui_ImplVulkan_Init(&info, vulkanContext->renderPass)) {
        std::fprintf(stderr, "Lumo: the inspector's Vulkan back end did not start.\n");
        return false;
    }
    // Set before the font upload, so that a failure further down still shuts the started back end
    // down.
    vulkanContext->backendReady = true;

    // The font texture goes up on a one-time command list of the swap chain's queue.
    std::unique_ptr<ostrel::RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<ostrel::RenderCommandFence> fence = vulkanDevice->createCommandFence();
    auto* vulkanList = dynamic_cast<ostrel::VulkanCommandList*>(list.get());
    if (vulkanList == nullptr || fence == nullptr) {
        std::fprintf(stderr, "Lumo: the inspector could not upload its font.\n");
        return false;
    }
    list->begin();
    const bool fontsRecorded = ImGui_ImplVulkan_CreateFontsTexture(vulkanList->vk);
    list->end();
    if (!fontsRecorded) {
        std::fprintf(stderr, "Lumo: the inspector could not upload its font.\n");
        return false;
    }
    const ostrel::RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // The GPU reads the staging buffer until the fence signals; only then may the upload objects
    // and the local command list be released.
    queue->waitForCommandFence(fence.get());
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return true;
}

Inspector::~Inspector() {
    ImGui::SetCurrentContext(context);
    if (frameLock.owns_lock()) frameLock.unlock();
    // Teardown reverses the setup: renderer, platform, then context. Left to member destruction,
    // the renderer would shut down after its ImGui context was gone.
    vulkanContext.reset();
    if (platformBackend) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
}

// ImGui reads the file in its first NewFrame, so the path has to be set before then for saved
// window positions to apply. It expects UTF-8, hence the char8_t text copied into a plain string.
void Inspector::setIniPath(const std::filesystem::path& path) {
    ImGui::SetCurrentContext(context);
    const std::u8string text = path.u8string();
    inspectorIniPath.assign(text.begin(), text.end());
    ImGui::GetIO().IniFilename = inspectorIniPath.c_str();
}

void Inspector::newFrame() {
    // Held until endFrame, so the two must be called in pairs.
    frameLock.lock();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    if (platformBackend) {
        ImGui_ImplSDL2_NewFrame();
    } else {
        // No window to ask: the swap chain's size (at least one pixel) and a steady clock.
        const float width = swapChain != nullptr ? static_cast<float>(swapChain->getWidth()) : 0.0f;
        const float height = swapChain != nullptr ? static_cast<float>(swapChain->getHeight()) : 0.0f;
        // With no swap chain, a size that is already set is kept, and only an unset one becomes 1
        // by 1.
        if (io.DisplaySize.x <= 0.0f || swapChain != nullptr)
            io.DisplaySize = {std::max(width, 1.0f), std::max(height, 1.0f)};
        const uint64_t ticks = SDL_GetPerformanceCounter();
        const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
        // ImGui needs a positive time step, so the first frame and a clock that has not advanced
        // count as 1/60 s. At 10,000,000 ticks per second, a difference of 160,000 gives 0.016 s.
        io.DeltaTime = lastFrameTicks != 0 && ticks > lastFrameTicks
                           ? static_cast<float>(static_cast<double>(ticks - lastFrameTicks) / frequency)
                           : 1.0f / 60.0f;
        lastFrameTicks = ticks;
    }
    if (hasRendererBackend()) ImGui_ImplVulkan_NewFrame();
    ImGui::NewFrame();
    currentGizmoContext->beginFrame();
}

void Inspector::endFrame() {
    ImGui::SetCurrentContext(context);
    ImGui::Render();
    currentGizmoContext->endFrame();
    // Stops counting at 3, so it cannot overflow however long the program runs.
    framesEnded = std::min(framesEnded + 1, 3);
    frameLock.unlock();
}

void Inspector::draw(ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer& framebuffer) {
    std::lock_guard lock(frameMutex);
    if (!hasRendererBackend()) return;
    ImGui::SetCurrentContext(context);
    ImDrawData* data = ImGui::GetDrawData();
    // Before the first finished frame, or when no window produced geometry, the list is left
    // untouched and its render pass is not interrupted.
    if (data == nullptr || data->CmdListsCount == 0) return;
    auto* vulkanList = dynamic_cast<ostrel::VulkanCommandList*>(&list);
    const auto* vulkanFramebuffer = dynamic_cast<const ostrel::VulkanFramebuffer*>(&framebuffer);
    if (vulkanList == nullptr || vulkanFramebuffer == nullptr) return;

    // The list's own render pass ends first; the overlay's pass loads what was drawn and is
    // compatible with the swap chain's framebuffers (one colour attachment of the same format).
    list.setFramebuffer(nullptr);
    VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    begin.renderPass = vulkanContext->renderPass;
    begin.framebuffer = vulkanFramebuffer->vk;
    begin.renderArea = {{0, 0}, {vulkanFramebuffer->width, vulkanFramebuffer->height}};
    vkCmdBeginRenderPass(vulkanList->vk, &begin, VK_SUBPASS_CONTENTS_INLINE);
    ImGui_ImplVulkan_RenderDrawData(data, vulkanList->vk);
    vkCmdEndRenderPass(vulkanList->vk);
    // Puts the caller's framebuffer back. The pipeline, viewport and scissor are still those ImGui
    // bound, so later drawing on this list has to set its own.
    list.setFramebuffer(&framebuffer);
}

// True means ImGui wants the event and the game should not act on it. ImGui is given the event
// before the type is checked, so text input and window events reach it although they return false.
// The capture flags were worked out in the latest NewFrame.
bool Inspector::handleSdlEvent(const SDL_Event& event) {
    ImGui::SetCurrentContext(context);
    if (!platformBackend || !ImGui_ImplSDL2_ProcessEvent(&event)) return false;
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return io.WantCaptureKeyboard;
    default: return false;
    }
}

} // namespace Lumo
