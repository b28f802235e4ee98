// The renderer context on lavapipe, under the validation layers, in a window of a private Xvfb
// display: it sets up with a swap chain on the window, takes tasks and retraces, rebuilds on a new
// device after a reported loss, and shuts down with every renderer thread joined.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "app_test_support.h"
#include "display_test_support.h"
#include "harness/fake_state_operations.h"
#include "harness/temp_folder.h"
#include "lumo/game_editor.h"
#include "lumo/inspector.h"
#include "lumo/lumo_context.h"
#include "quarn/config_path.h"
#include "vulkan_test_support.h"

namespace quarnui::renderer {
namespace {

const auto* const sdlEnvironment = ::testing::AddGlobalTestEnvironment(new lumo_test::SdlDisplayEnvironment);

// Hands the Application devices of one validated interface that outlives it, so the validation
// errors of every device it made can be counted at the end.
class BorrowedInterface final : public ostrel::RenderInterface {
public:
    BorrowedInterface(ostrel::RenderInterface& inner, std::atomic<int>& devices) : inner(inner), devices(devices) {}
    std::unique_ptr<ostrel::RenderDevice> createDevice(const std::string& name) override {
        ++devices;
        return inner.createDevice(name);
    }
    const std::vector<std::string>& getDeviceNames() const override { return inner.getDeviceNames(); }
    const ostrel::RenderInterfaceCapabilities& getCapabilities() const override { return inner.getCapabilities(); }

private:
    ostrel::RenderInterface& inner;
    std::atomic<int>& devices;
};

// The program's hooks over one borrowed validated interface: the renderer's own drawing and
// presenting, a shown 16-bit VI image, no message boxes.
ContextHooks lavapipeHooks(ostrel::RenderInterface& vulkan, std::atomic<int>& devicesMade,
                           std::array<uint32_t, 14>& vi) {
    vi[0] = 0x0000320E; // 16-bit, shown
    vi[1] = 0x00100000;
    vi[2] = 320;
    ContextHooks hooks;
    hooks.application.factories.vulkan = [&]() -> std::unique_ptr<ostrel::RenderInterface> {
        return std::make_unique<BorrowedInterface>(vulkan, devicesMade);
    };
    hooks.application.ownDrawing = true;
    hooks.application.messageBox = [](const std::string&, const std::string&) { FAIL() << "no box expected"; };
    hooks.viRegisters = [&vi] { return vi.data(); };
    hooks.graphicsConfig = [] {
        kalvane::renderer::GraphicsConfig config;
        config.res_option = 2;
        config.api_option = 0;
        return config;
    };
    return hooks;
}

TEST(ContextOnLavapipe, SetsUpInAWindowRebuildsAfterALossAndJoinsEveryThreadAtShutdown) {
    auto vulkan = ostrel::vktest::makeValidatedInterface();
    ASSERT_NE(vulkan, nullptr);
    harness::TempFolder data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);

    std::atomic<int> devicesMade{0};
    std::atomic<bool> forceLoss{false};
    std::array<uint32_t, 14> vi{};
    std::vector<uint32_t> rates;
    std::vector<uint8_t> rdram(0x40000);

    ContextHooks hooks = lavapipeHooks(*vulkan, devicesMade, vi);
    hooks.application.deviceLost = [&](ostrel::RenderDevice& device) {
        return forceLoss.exchange(false) || device.isLost();
    };
    hooks.updateRefreshRateDescription = [&](uint32_t rate) { rates.push_back(rate); };
    set_context_hooks(hooks);

    harness::StateOperationLog log;
    {
        testing::internal::CaptureStdout();
        LumoContext context(rdram.data(), kalvane::WindowHandle{}, 1, false);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(context.valid()) << int(context.get_setup_result());
        EXPECT_NE(out.find("Device Name: "), std::string::npos);
        EXPECT_EQ(context.get_chosen_api(), kalvane::renderer::GraphicsApi::Vulkan);
        Lumo::Application& app = *context.application();
        ASSERT_NE(app.window(), nullptr);
        ASSERT_NE(app.renderSwapChain(), nullptr);
        EXPECT_EQ(app.renderSwapChain()->getWidth(), 1280u);
        EXPECT_EQ(app.renderSwapChain()->getHeight(), 720u);
        EXPECT_EQ(context.get_resolution_scale(), 3.0f);
        app.frameState()->rdramSize = rdram.size();

        // A dummy frame and a few retraces; then a lost device, and more retraces on the new one.
        context.send_dummy_workload(0x00100000);
        for (int i = 0; i < 4; i++) context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(4));
        EXPECT_EQ(app.rebuilds(), 0u);

        forceLoss = true;
        testing::internal::CaptureStderr();
        context.update_screen();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("Going on with the new graphics device.\n"), std::string::npos) << errors;
        EXPECT_EQ(app.rebuilds(), 1u);
        EXPECT_EQ(devicesMade.load(), 2);
        // The window and its swap chain come back on the new device.
        ASSERT_NE(app.renderSwapChain(), nullptr);
        EXPECT_EQ(app.renderSwapChain()->getHeight(), 720u);
        app.frameState()->rdramSize = rdram.size();
        context.send_dummy_workload(0x00100000);
        for (int i = 0; i < 4; i++) context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(4));

        // F1 without developer mode only says why there is no inspector.
        SDL_Event f1{};
        f1.type = SDL_KEYDOWN;
        f1.key.keysym.scancode = SDL_SCANCODE_F1;
        f1.key.keysym.sym = SDLK_F1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(SDL_PushEvent(&f1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Inspector is not available: turn on Developer Mode in Settings > Graphics.\n");

        context.shutdown();
        EXPECT_EQ(Lumo::apptest::liveThreadsNamed("Lumo"), 0u);
        EXPECT_EQ(app.renderDevice(), nullptr);
    }
    set_context_hooks({});
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Lumo::apptest::liveThreadsNamed("Lumo"), 0u);
    EXPECT_EQ(vulkan->validationErrorCount.load(), 0u);
}

// Locks of the ranked mutexes taken out of order, on any thread.
std::atomic<uint32_t> lockOrderBreaks{0};
std::atomic<uint32_t> lastBrokenOrder{0}; // held rank * 16 + taken rank
void countLockOrderBreak(Lumo::LockRank held, Lumo::LockRank taken) {
    lockOrderBreaks++;
    lastBrokenOrder = static_cast<uint32_t>(held) * 16 + static_cast<uint32_t>(taken);
}

// With developer mode on, F1 creates the overlay over the application's device, swap chain and
// window, its GUI frames run with the windows the application draws and the present thread draws
// them into the presented images; F1 again destroys it. Throughout, on the event, display-list,
// workload and present threads, the inspector slot, the inspector's frame mutex and the shared
// configuration mutex are only ever taken in that order.
TEST(ContextOnLavapipe, F1OpensAndClosesTheInspectorInDeveloperMode) {
    lockOrderBreaks = 0;
    Lumo::lockOrderObserver = &countLockOrderBreak;
    auto vulkan = ostrel::vktest::makeValidatedInterface();
    ASSERT_NE(vulkan, nullptr);
    harness::TempFolder data;
    // The program's data folder, which the renderer writes in; the per-user folder beside it gets
    // nothing of the renderer's.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    quarn::set_config_path(data / "Program");
    std::atomic<int> devicesMade{0};
    std::array<uint32_t, 14> vi{};
    std::vector<uint8_t> rdram(0x40000);
    set_context_hooks(lavapipeHooks(*vulkan, devicesMade, vi));

    harness::StateOperationLog log;
    {
        testing::internal::CaptureStdout();
        LumoContext context(rdram.data(), kalvane::WindowHandle{}, 1, true);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(context.valid());
        Lumo::Application& app = *context.application();
        app.frameState()->rdramSize = rdram.size();
        EXPECT_EQ(app.inspector(), nullptr);
        int windowsDrawn = 0;
        app.inspectorWindows = [&](Lumo::Application&) {
            ++windowsDrawn;
            ImGui::Begin("Game editor");
            ImGui::Text("frame %d", windowsDrawn);
            ImGui::End();
        };
        app.drawInspectorFrame(); // no overlay yet: no frame
        EXPECT_EQ(windowsDrawn, 0);

        SDL_Event f1{};
        f1.type = SDL_KEYDOWN;
        f1.key.keysym.scancode = SDL_SCANCODE_F1;
        f1.key.keysym.sym = SDLK_F1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(SDL_PushEvent(&f1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        auto* inspector = dynamic_cast<Lumo::Inspector*>(app.inspector());
        ASSERT_NE(inspector, nullptr);
        EXPECT_TRUE(inspector->hasRendererBackend());
        EXPECT_TRUE(app.inspectorOpened.load());
        EXPECT_EQ(app.dataPath(), data / "Program");
        EXPECT_EQ(Lumo::inspectorIniPath, (app.dataPath() / "lumo-imgui.ini").string());

        app.drawInspectorFrame();
        EXPECT_EQ(windowsDrawn, 1);

        // A key the GUI wants is consumed (SDL drops what the filter takes), except while a file
        // dialog is open; F1 to F4 act either way.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        ImGui::GetIO().WantCaptureKeyboard = true;
        EXPECT_EQ(SDL_PushEvent(&key), 0);
        Lumo::fileDialogOpen = true;
        EXPECT_EQ(SDL_PushEvent(&key), 1);
        Lumo::fileDialogOpen = false;
        ImGui::GetIO().WantCaptureKeyboard = false;
        EXPECT_EQ(SDL_PushEvent(&key), 1);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // A submitted frame draws the windows once, as it is submitted.
        context.send_dummy_workload(0x00100000);
        EXPECT_EQ(windowsDrawn, 2);
        for (int i = 0; i < 4; i++) context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(4));
        app.drawInspectorFrame();
        for (int i = 0; i < 2; i++) context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(6));
        EXPECT_EQ(windowsDrawn, 3);
        // The Game editor itself over the application's records, and the opened flag it clears.
        app.inspectorWindows = nullptr;
        app.drawInspectorFrame();
        EXPECT_FALSE(app.inspectorOpened.load());
        {
            // The Render tab's ten lines in order, over the timers of the threads doing that work
            // (a workload was drawn and presented by now), and the switches of the workload queue.
            const Lumo::GameEditorContext& editor = app.gameEditorWindow()->context;
            const char* const plotNames[] = {"Present",
                                             "Renderer (CPU)",
                                             "Renderer (GPU)",
                                             "Matching",
                                             "Workload",
                                             "Display List (API)",
                                             "Display List (CPU)",
                                             "Update Screen (API)",
                                             "Update Screen (VI Changed)",
                                             "Update Screen (CPU)"};
            const char* const averages[] = {"Present (OS)",
                                            "Renderer (CPU)",
                                            "Renderer (GPU)",
                                            "Matching (CPU)",
                                            "Workload",
                                            "Display List (API)",
                                            "Display List (CPU)",
                                            "Update Screen (API)",
                                            "Update Screen (VI Changed)",
                                            "Update Screen (CPU)"};
            ASSERT_EQ(editor.timers.size(), 10u);
            const std::vector<std::string> lines = Lumo::timerAverageLines(editor.timers);
            ASSERT_EQ(lines.size(), 10u);
            for (size_t i = 0; i < 10; i++) {
                EXPECT_STREQ(editor.timers[i].plotName, plotNames[i]);
                EXPECT_EQ(lines[i].rfind(std::string("Average ") + averages[i] + ": ", 0), 0u) << lines[i];
                EXPECT_EQ(editor.timers[i].initiallyHidden, i == 7) << plotNames[i];
            }
            EXPECT_GT(editor.timers[0].timer->index(), 0u) << "presents were timed";
            EXPECT_GT(editor.timers[1].timer->index(), 0u) << "the workload's frame was timed";
            EXPECT_GT(editor.timers[4].timer->index(), 0u) << "the workload was timed";
            EXPECT_GT(editor.timers[9].timer->index(), 0u) << "screen updates were timed";
            EXPECT_EQ(editor.ubershadersOnly, &app.workloads()->ubershadersOnly);
            EXPECT_EQ(editor.ubershadersVisible, &app.workloads()->ubershadersVisible);
        }
        // The free camera and the view limits go with the next workloads.
        app.debugger.camera.enabled = true;
        app.debugger.camera.transformIndex = 3;
        app.debugger.viewDrawCallIndex = 5;
        app.drawInspectorFrame();
        const Lumo::Workload& next = app.workloads()->workload(app.workloads()->writeCursorValue());
        EXPECT_TRUE(next.freeCamera.enabled);
        EXPECT_EQ(next.freeCamera.transformIndex, 3u);
        EXPECT_EQ(app.frameState()->debuggerDrawCallLimit, 5);
        app.debugger.camera.enabled = false;
        app.debugger.viewDrawCallIndex = -1;
        app.drawInspectorFrame();
        EXPECT_FALSE(next.freeCamera.enabled);
        for (int i = 0; i < 2; i++) context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(8));
        EXPECT_EQ(windowsDrawn, 3);
        // Paused: every screen update draws the held frame again (a new workload id each time) and
        // shows it again (a new present id), on the real threads.
        app.debugger.paused = true;
        app.drawInspectorFrame(); // the State learns of the pause
        const uint64_t drawnBefore = app.workloads()->processedWorkloadId();
        const uint64_t shownBefore = app.frameState()->presentCounter;
        for (int i = 0; i < 2; i++) context.update_screen();
        EXPECT_TRUE(app.workloads()->waitForWorkloadId(drawnBefore + 2, std::chrono::seconds(10)));
        EXPECT_TRUE(app.presents()->waitForPresentId(shownBefore + 2, std::chrono::seconds(10)));
        EXPECT_EQ(app.frameState()->presentCounter, shownBefore + 2);
        app.debugger.paused = false;
        app.drawInspectorFrame();
        // The Debugger inspects the frame handed over last, also when the ring's cursor has wrapped.
        for (int i = 0; i < 4 && app.workloads()->writeCursorValue() != 0; i++) {
            context.send_dummy_workload(0x00100000);
            context.update_screen();
        }
        ASSERT_EQ(app.workloads()->writeCursorValue(), 0u);
        app.drawInspectorFrame();
        ASSERT_NE(app.gameEditorWindow(), nullptr);
        EXPECT_EQ(app.gameEditorWindow()->context.workload,
                  &app.workloads()->workload(app.workloads()->previousCursor()));

        EXPECT_EQ(SDL_PushEvent(&f1), 0);
        EXPECT_EQ(app.inspector(), nullptr);
        EXPECT_TRUE(std::filesystem::exists(app.dataPath() / "lumo-imgui.ini"));
        // Developer mode turned off on the settings page closes an open inspector, and F1 then
        // says why there is none; turned on again, F1 opens it.
        EXPECT_EQ(SDL_PushEvent(&f1), 0);
        ASSERT_NE(app.inspector(), nullptr);
        kalvane::renderer::GraphicsConfig on;
        on.res_option = 2;
        on.developer_mode = true;
        kalvane::renderer::GraphicsConfig off = on;
        off.developer_mode = false;
        EXPECT_TRUE(context.update_config(on, off));
        EXPECT_EQ(app.inspector(), nullptr);
        EXPECT_FALSE(app.usesWindowMessageFilter());
        testing::internal::CaptureStdout();
        app.toggleInspector();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Inspector is not available: turn on Developer Mode in Settings > Graphics.\n");
        EXPECT_EQ(app.inspector(), nullptr);
        EXPECT_TRUE(context.update_config(off, on));
        EXPECT_TRUE(app.usesWindowMessageFilter());
        // Open again and leave it open: shutdown takes it down before the device.
        EXPECT_EQ(SDL_PushEvent(&f1), 0);
        EXPECT_NE(app.inspector(), nullptr);
        context.shutdown();
        EXPECT_EQ(app.renderDevice(), nullptr);
        // F1 after the shutdown finds no queue and makes nothing.
        EXPECT_EQ(SDL_PushEvent(&f1), 0);
    }
    Lumo::lockOrderObserver = nullptr;
    EXPECT_EQ(lockOrderBreaks.load(), 0u) << "last: held*16+taken = " << lastBrokenOrder.load();
    set_context_hooks({});
    EXPECT_FALSE(std::filesystem::exists(data / "lumo")) << "a folder outside the program's data folder";
    quarn::set_config_path({});
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(vulkan->validationErrorCount.load(), 0u);
}

} // namespace
} // namespace quarnui::renderer
