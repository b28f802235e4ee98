// The overlay on lavapipe under the validation layers: created over a real device, swap chain and
// SDL window of a private Xvfb display, a GUI frame drawn into a swap-chain image and read back
// from the X server, and the window events it consumes.
#include "lumo/inspector.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <memory>

#include "display_test_support.h"
#include "lumo/application_window.h"
#include "lumo/gizmo.h"
#include "lumo/render_worker.h"
#include "vulkan_test_support.h"

// Last: Xlib's macros would clash with the headers above.
#include "window_probes.h"

namespace Lumo {
namespace {

const auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment(new lumo_test::SdlDisplayEnvironment);

class InspectorOnLavapipe : public ostrel::vktest::VulkanDeviceSuite {
protected:
    static void SetUpTestSuite() {
        VulkanDeviceSuite::SetUpTestSuite();
        previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    static void TearDownTestSuite() {
        XSetErrorHandler(previousHandler);
        VulkanDeviceSuite::TearDownTestSuite();
    }

    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        window = ApplicationWindow::open("Lumo inspector test", 320, 180, nullptr);
        ASSERT_NE(window, nullptr);
        SDL_SetWindowPosition(window->sdlWindow(), 0, 0);
        reader = XOpenDisplay(nullptr);
        ASSERT_NE(reader, nullptr);
        worker = std::make_unique<RenderWorker>(device(), "Inspector Test", ostrel::RenderCommandListType::DIRECT);
        ostrel::RenderSwapChainDesc desc;
        desc.renderWindow = window->renderWindow();
        const ostrel::RenderFormat preferred = device()->getCapabilities().preferredSwapChainFormat;
        desc.format = preferred == ostrel::RenderFormat::UNKNOWN ? ostrel::RenderFormat::B8G8R8A8_UNORM : preferred;
        desc.textureCount = 2;
        swapChain = worker->commandQueue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
        ASSERT_TRUE(swapChain->resize());
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const ostrel::RenderTexture* attachments[] = {swapChain->getTexture(i)};
            ostrel::RenderFramebufferDesc framebufferDesc;
            framebufferDesc.colorAttachments = attachments;
            framebufferDesc.colorAttachmentsCount = 1;
            framebuffers.push_back(device()->createFramebuffer(framebufferDesc));
        }
        acquired = device()->createCommandSemaphore();
        drawn = device()->createCommandSemaphore();
    }

    void TearDown() override {
        if (worker != nullptr && worker->commandQueue != nullptr) {
            vkQueueWaitIdle(static_cast<ostrel::VulkanCommandQueue*>(worker->commandQueue.get())->queue->vk);
        }
        framebuffers.clear();
        acquired.reset();
        drawn.reset();
        swapChain.reset();
        worker.reset();
        if (reader != nullptr) XCloseDisplay(reader);
        window.reset();
        VulkanDeviceSuite::TearDown();
    }

    // One presented image: cleared to `clear` (black unless given), then the overlay's last frame.
    void presentFrame(Inspector& inspector, const std::array<float, 4>& clear = {0, 0, 0, 1}) {
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
        ostrel::RenderCommandList& list = *worker->commandList;
        list.begin();
        const ostrel::RenderTextureBarrier toWrite{swapChain->getTexture(index),
                                                   ostrel::RenderTextureLayout::COLOR_WRITE};
        list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffers[index].get());
        list.clearColor(0, clear.data(), nullptr, 0);
        inspector.draw(list, *framebuffers[index]);
        list.setFramebuffer(nullptr);
        const ostrel::RenderTextureBarrier toPresent{swapChain->getTexture(index),
                                                     ostrel::RenderTextureLayout::PRESENT};
        list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
        list.end();
        const ostrel::RenderCommandList* lists[] = {&list};
        ostrel::RenderCommandSemaphore* waits[] = {acquired.get()};
        ostrel::RenderCommandSemaphore* signals[] = {drawn.get()};
        worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
        worker->commandQueue->waitForCommandFence(worker->commandFence.get());
        ostrel::RenderCommandSemaphore* presentWaits[] = {drawn.get()};
        ASSERT_TRUE(swapChain->present(index, presentWaits, 1));
    }

    // One GUI frame with a small "Game editor" window at (100, 60) of 120 x 80 holding a line of
    // text; `first` draws before it.
    static void windowFrame(Inspector& inspector, const std::function<void()>& first = {}) {
        inspector.newFrame();
        if (first) first();
        ImGui::SetNextWindowPos({100, 60});
        ImGui::SetNextWindowSize({120, 80});
        ImGui::Begin("Game editor");
        ImGui::Text("Lumo");
        ImGui::End();
        inspector.endFrame();
    }

    Window xWindow() const { return static_cast<Window>(window->renderWindow().window); }

    static inline XErrorHandler previousHandler = nullptr;
    std::unique_ptr<ApplicationWindow> window;
    Display* reader = nullptr;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ostrel::RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<ostrel::RenderFramebuffer>> framebuffers;
    std::unique_ptr<ostrel::RenderCommandSemaphore> acquired, drawn;
};

TEST_F(InspectorOnLavapipe, DrawsAFrameIntoTheSwapChainImage) {
    for (int round = 0; round < 2; round++) { // destroyed and made again: a fresh context each time
        SCOPED_TRACE(round);
        Inspector inspector(device(), swapChain.get(), Inspector::Vulkan, window->sdlWindow());
        ImGui::GetIO().IniFilename = nullptr; // the test writes no settings file
        ASSERT_TRUE(inspector.hasRendererBackend());
        EXPECT_EQ(ImGui::GetCurrentContext(), inspector.guiContext());

        presentFrame(inspector); // no frame finished yet: nothing drawn over the clear
        EXPECT_EQ(lumo_test::waitForWindowProbes(reader, xWindow(), {{20, 20, 0x000000}}), "");

        windowFrame(inspector, [] {
            ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {40, 40}, IM_COL32(255, 0, 0, 255));
            ImGui::GetBackgroundDrawList()->AddRectFilled({40, 0}, {80, 40}, IM_COL32(0, 255, 0, 255));
        });
        // The gizmo context's frame nests in the GUI frame; nothing adds primitives.
        EXPECT_TRUE(currentGizmoContext->endFrameCalled);
        EXPECT_TRUE(currentGizmoContext->drawLists.empty());

        presentFrame(inspector);
        EXPECT_EQ(lumo_test::waitForWindowProbes(reader, xWindow(),
                                                 {{20, 20, 0xFF0000}, {60, 20, 0x00FF00}, {300, 170, 0x000000}}),
                  "");
    }
    EXPECT_EQ(validationErrors(), 0u);
}

// The inspector's windows cover the game they inspect: inside one, the picture is the same over a
// black and over a white screen (a translucent window shows either through).
TEST_F(InspectorOnLavapipe, ItsWindowsHideWhatLiesUnder) {
    Inspector inspector(device(), swapChain.get(), Inspector::Vulkan, window->sdlWindow());
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(inspector.hasRendererBackend());
    windowFrame(inspector);
    windowFrame(inspector); // a new window shows from its second frame
    std::vector<uint32_t> inside;
    for (const auto& [clear, rgb] : {std::pair{std::array<float, 4>{0, 0, 0, 1}, 0x000000u},
                                     std::pair{std::array<float, 4>{1, 1, 1, 1}, 0xFFFFFFu}}) {
        presentFrame(inspector, clear);
        // Shown once the screen beside the window has the clear colour.
        ASSERT_EQ(lumo_test::waitForWindowProbes(reader, xWindow(), {{300, 170, rgb}}), "");
        inside.push_back(lumo_test::windowPixel(reader, xWindow(), 200, 125));
    }
    EXPECT_EQ(inside[0], inside[1]) << std::hex << "over black " << inside[0] << ", over white " << inside[1];
    EXPECT_EQ(validationErrors(), 0u);
}

TEST_F(InspectorOnLavapipe, EventsAreConsumedAsTheGuiWants) {
    Inspector inspector(device(), swapChain.get(), Inspector::Vulkan, window->sdlWindow());
    ImGui::GetIO().IniFilename = nullptr;
    inspector.newFrame();
    inspector.endFrame();
    ImGuiIO& io = ImGui::GetIO();

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_LEFT;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = 'a';
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    SDL_Event quit{};
    quit.type = SDL_QUIT;

    struct Case {
        bool mouse, keyboard;
        bool button, wheel, key, text;
    } cases[] = {
        {false, false, false, false, false, false},
        {true, false, true, true, false, false},
        {false, true, false, false, true, false},
        {true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse << c.keyboard);
        io.WantCaptureMouse = c.mouse;
        io.WantCaptureKeyboard = c.keyboard;
        EXPECT_EQ(inspector.handleSdlEvent(button), c.button);
        EXPECT_EQ(inspector.handleSdlEvent(wheel), c.wheel);
        EXPECT_EQ(inspector.handleSdlEvent(key), c.key);
        EXPECT_EQ(inspector.handleSdlEvent(text), c.text);
        // 1.86's SDL back end reads the mouse position itself and reports motion unprocessed.
        EXPECT_FALSE(inspector.handleSdlEvent(motion));
        EXPECT_FALSE(inspector.handleSdlEvent(quit));
    }
    key.type = SDL_KEYUP;
    inspector.handleSdlEvent(key);
}

TEST_F(InspectorOnLavapipe, IniPathAndHeadlessForm) {
    Inspector inspector(nullptr, nullptr, Inspector::Headless, nullptr);
    EXPECT_FALSE(inspector.hasRendererBackend());
    // Nothing is written until a path is set: the library's default is a file in the working folder.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    inspector.setIniPath("/data/folder/lumo-imgui.ini");
    EXPECT_EQ(inspectorIniPath, "/data/folder/lumo-imgui.ini");
    EXPECT_EQ(ImGui::GetIO().IniFilename, inspectorIniPath.c_str());
    ImGui::GetIO().IniFilename = nullptr; // the test writes no settings file
    // Events never reach a GUI without a platform back end.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(inspector.handleSdlEvent(key));
    inspector.newFrame();
    ImGui::Begin("Headless");
    ImGui::End();
    inspector.endFrame();
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
}

TEST_F(InspectorOnLavapipe, NoVulkanDeviceLeavesTheOverlayWithoutBackEnd) {
    testing::internal::CaptureStderr();
    Inspector inspector(nullptr, nullptr, Inspector::Vulkan, nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(inspector.hasRendererBackend());
    EXPECT_EQ(errors, "Lumo: the inspector has no Vulkan device or swap chain to draw with.\n");
    ImGui::GetIO().IniFilename = nullptr;
    inspector.newFrame();
    inspector.endFrame();
}

} // namespace
} // namespace Lumo
