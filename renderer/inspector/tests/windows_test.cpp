// The inspector's windows on a headless GUI context (display size set, font atlas built, frames
// run without a window or GPU), with mouse input written into ImGuiIO directly. Assertions are on
// the records the widgets write.
#include <gtest/gtest.h>

#include <cstdio>
#include <imgui.h>
#include <imgui_internal.h>
#include <SDL_scancode.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <thread>
#include <map>
#include <mutex>
#include <string>

#include "harness/fake_render_device.h"
#include "lumo/color_helpers.h"
#include "lumo/debugger_window.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/game_editor.h"
#include "lumo/inspector.h"
#include "lumo/inspector_widgets.h"
#include "lumo/item_observer.h"
#include "lumo/shared_resources.h"
#include "lumo/state.h"
#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;

class FakeTextures final : public TextureReplacements {
public:
    std::vector<std::filesystem::path> loaded;
    bool single = true;
    uint32_t version = 5;
    int32_t shift = 1, operation = 1;
    std::vector<std::vector<std::filesystem::path>> loadCalls;
    struct Added {
        uint64_t hash;
        std::string path;
        int32_t shift;
    };
    std::vector<Added> added;
    std::map<uint64_t, Entry> entries;

    std::vector<std::filesystem::path> directories() const override { return loaded; }
    bool singleDirectory() const override { return single; }
    uint32_t databaseVersion() const override { return version; }
    int32_t defaultShift() const override { return shift; }
    int32_t defaultOperation() const override { return operation; }
    void setDefaultShift(int32_t value) override { shift = value; }
    void setDefaultOperation(int32_t value) override { operation = value; }
    void loadDirectories(const std::vector<std::filesystem::path>& paths) override { loadCalls.push_back(paths); }
    bool saveDatabase() override { return true; }
    void removeUnusedEntries() override {}
    void clear() override {}
    bool addReplacement(uint64_t hash, const std::string& path, int32_t value) override {
        added.push_back({hash, path, value});
        return true;
    }
    std::optional<Entry> findReplacement(uint64_t hash) const override {
        auto found = entries.find(hash);
        if (found == entries.end()) return std::nullopt;
        return found->second;
    }
    void setShift(uint64_t, int32_t) override {}
    void setOperation(uint64_t, int32_t) override {}
    void poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) override { used = cached = limit = 0; }
    uint64_t averageStreamLoadMicroseconds() override { return 0; }
    std::map<uint64_t, std::vector<uint8_t>> tmem;
    std::optional<std::vector<uint8_t>> tmemBytes(uint64_t hash, uint64_t) override {
        auto found = tmem.find(hash);
        if (found == tmem.end()) return std::nullopt;
        return found->second;
    }
};

// Scripted dialogs: each pick takes the next answer (empty: cancelled) and notes whether the
// inspector's slot mutex was free.
class ScriptedDialogs final : public FileDialogs {
public:
    std::deque<std::filesystem::path> answers;
    int picks = 0;
    std::recursive_mutex* mustBeFree = nullptr;
    bool heldDuringPick = false;

    std::filesystem::path next() {
        picks++;
        if (mustBeFree != nullptr) {
            // Another thread tries the mutex: a recursive one would let this thread in.
            std::thread probe([this] {
                if (mustBeFree->try_lock()) {
                    mustBeFree->unlock();
                } else {
                    heldDuringPick = true;
                }
            });
            probe.join();
        }
        if (answers.empty()) return {};
        std::filesystem::path answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::filesystem::path pickOpenFile(const std::vector<Filter>&) override { return next(); }
    std::filesystem::path pickDirectory() override { return next(); }
    std::filesystem::path pickSaveFile(const std::vector<Filter>&) override { return next(); }
};

// Locks of the ranked mutexes taken out of order while a Windows test runs.
std::atomic<uint32_t> lockOrderBreaks{0};
void countLockOrderBreak(LockRank, LockRank) { lockOrderBreaks++; }

class Windows : public ::testing::Test {
protected:
    void TearDown() override {
        lockOrderObserver = nullptr;
        // Every frame, click and dialog of the test took the ranked mutexes in their order.
        EXPECT_EQ(lockOrderBreaks.load(), 0u);
    }
    void SetUp() override {
        lockOrderBreaks = 0;
        lockOrderObserver = &countLockOrderBreak;
        inspector = std::make_unique<Inspector>(nullptr, nullptr, Inspector::Headless, nullptr);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = {1600, 2400};
        device.capabilities.sampleLocations = true;
        GameEditorContext& c = editor.context;
        c.userConfig = &user;
        c.emulatorConfig = &emulator;
        c.enhancementConfig = &enhancement;
        c.shared = &shared;
        c.inspectorAPI = 1;
        c.device = &device;
        c.colorFormat = ostrel::RenderFormat::R8G8B8A8_UNORM;
        c.depthFormat = ostrel::RenderFormat::D32_FLOAT;
        c.updateMultisampling = [this] { multisamplingUpdates++; };
        c.saveRequested = &saveRequested;
        c.textures = &textures;
        c.dialogs = &dialogs;
        c.dumpFolder = &dumpFolder;
        c.clearDumpedTextures = [this] { dumpedCleared++; };
        c.debugger = &debugger;
        c.workload = &workload;
        editor.observer = [this](const char* label) {
            rects[label] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
            // A tree node keeps its open state in the window's storage under its id (clipped or not).
            open[label] = ImGui::GetStateStorage()->GetInt(ImGui::GetItemID(), 0) != 0;
        };
    }

    // One frame of the Game editor as the application runs it: the window, then the changes.
    GameEditor::Frame frame() {
        GameEditor::Frame f;
        f.samplesBefore = user.msaaSampleCount();
        {
            // The application builds the frame under the present queue's inspector slot.
            std::lock_guard lock(slot);
            inspector->newFrame();
            editor.draw(f);
            inspector->endFrame();
        }
        if (!sized) { // the window exists after its first frame
            ImGui::SetWindowPos("Game editor", {0, 0});
            ImGui::SetWindowSize("Game editor", {1500, 2300});
            sized = true;
        }
        editor.apply(f);
        return f;
    }

    // Moves onto the control drawn under `label`, presses and releases; the frames' outcomes.
    std::vector<GameEditor::Frame> click(const std::string& label) {
        std::vector<GameEditor::Frame> frames{frame(), frame()};
        const auto found = rects.find(label);
        EXPECT_NE(found, rects.end()) << label;
        if (found == rects.end()) return frames;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = {(found->second.first.x + found->second.second.x) / 2,
                       (found->second.first.y + found->second.second.y) / 2};
        frames.push_back(frame());
        io.MouseDown[0] = true;
        frames.push_back(frame());
        io.MouseDown[0] = false;
        frames.push_back(frame());
        io.MousePos = {-1, -1};
        frames.push_back(frame());
        return frames;
    }

    static bool any(const std::vector<GameEditor::Frame>& frames, bool GameEditor::Frame::*flag) {
        for (const auto& f : frames) {
            if (f.*flag) return true;
        }
        return false;
    }

    InspectorSlotMutex slot;
    std::unique_ptr<Inspector> inspector;
    harness::FakeRenderDevice device;
    UserConfiguration user;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
    SharedResources shared;
    FakeTextures textures;
    ScriptedDialogs dialogs;
    std::filesystem::path dumpFolder;
    int dumpedCleared = 0;
    int multisamplingUpdates = 0;
    bool saveRequested = false;
    DebuggerInspector debugger;
    Workload workload;
    GameEditor editor;
    std::map<std::string, std::pair<ImVec2, ImVec2>> rects;
    std::map<std::string, bool> open;
    bool sized = false;
};

// The Game editor as it first opens, on displays from the smallest window the program opens to a
// large one: within the display, and every field's label whole inside the window (none runs past
// its right edge, where the window would cut it).
TEST_F(Windows, TheFirstWindowShowsEveryLabelWhole) {
    for (const ImVec2 display : {ImVec2{640, 480}, ImVec2{1024, 768}, ImVec2{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(int(display.x)) + "x" + std::to_string(int(display.y)));
        inspector.reset(); // a fresh GUI context: the window's first opening
        inspector = std::make_unique<Inspector>(nullptr, nullptr, Inspector::Headless, nullptr);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = display;
        sized = true; // the window's own first size
        rects.clear();
        for (int i = 0; i < 3; ++i) frame();
        const ImGuiWindow* window = ImGui::FindWindowByName("Game editor");
        ASSERT_NE(window, nullptr);
        EXPECT_GE(window->Pos.x, 0.0f);
        EXPECT_LE(window->Pos.x + window->Size.x, display.x);
        const float right = window->InnerClipRect.Max.x;
        int labels = 0;
        for (const char* label : {"Graphics API", "Resolution Mode", "Filtering", "Aspect Ratio Mode",
                                  "Extended GBI Aspect Ratio Mode", "Upscale 2D Mode", "Refresh Rate Mode",
                                  "Color Format", "Hardware Resolve", "Three-Point Filtering", "Antialiasing"}) {
            const auto found = rects.find(label);
            if (found == rects.end()) {
                ADD_FAILURE() << label << " was not drawn";
                continue;
            }
            ++labels;
            EXPECT_LE(found->second.second.x, right + 0.5f) << label << " runs past the window's edge";
        }
        EXPECT_EQ(labels, 11);
    }
}

TEST_F(Windows, ApiAndColorFormatNotes) {
    struct Case {
        UserConfiguration::GraphicsAPI api;
        std::vector<std::string> notes;
    } cases[] = {
        {UserConfiguration::GraphicsAPI::Metal, {NotAvailableLine}},
        {UserConfiguration::GraphicsAPI::D3D12, {RestartLine}},
        {UserConfiguration::GraphicsAPI::Vulkan, {}},
        {UserConfiguration::GraphicsAPI::Automatic, {}}, // resolves to Vulkan here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.api));
        user.graphicsAPI = c.api;
        EXPECT_EQ(frame().notes, c.notes);
    }
    EXPECT_EQ(editor.initialInternalColorFormat, 2);
    user.internalColorFormat = UserConfiguration::InternalColorFormat::High;
    EXPECT_EQ(frame().notes, std::vector<std::string>{RestartLine});
    user.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic;
    EXPECT_TRUE(frame().notes.empty());

    // Metal is validated to Automatic once a change is applied.
    user.graphicsAPI = UserConfiguration::GraphicsAPI::Metal;
    const auto frames = click("Three-Point Filtering");
    EXPECT_TRUE(any(frames, &GameEditor::Frame::userChanged));
    EXPECT_EQ(user.graphicsAPI, UserConfiguration::GraphicsAPI::Automatic);
    EXPECT_TRUE(saveRequested);
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_EQ(shared.userConfiguration, user);
    EXPECT_TRUE(shared.userConfigurationChanged);
    EXPECT_FALSE(shared.discardFramebuffers);
    EXPECT_FALSE(shared.userConfigurationApplied);
}

TEST_F(Windows, AntialiasingListAndMultisamplingUpdate) {
    device.formatSampleCounts = {{ostrel::RenderFormat::R8G8B8A8_UNORM, 1 | 2 | 4},
                                 {ostrel::RenderFormat::D32_FLOAT, 1 | 2 | 8}};
    EXPECT_EQ(
        GameEditor::antialiasingChoices(device, ostrel::RenderFormat::R8G8B8A8_UNORM, ostrel::RenderFormat::D32_FLOAT),
        (std::vector<int32_t>{0, 1}));

    click("Antialiasing");
    ASSERT_EQ(frame().antialiasingChoices, (std::vector<int32_t>{0, 1}));
    auto frames = click("MSAA 2X");
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA2X);
    EXPECT_EQ(multisamplingUpdates, 1);
    EXPECT_TRUE(any(frames, &GameEditor::Frame::userChanged));

    // The current entry again: a change of the record (saved), no multisampling update.
    saveRequested = false;
    click("Antialiasing");
    frames = click("MSAA 2X");
    EXPECT_TRUE(any(frames, &GameEditor::Frame::userChanged));
    EXPECT_TRUE(saveRequested);
    EXPECT_EQ(multisamplingUpdates, 1);

    // Without programmable sample locations the combo does not open.
    device.capabilities.sampleLocations = false;
    click("Antialiasing");
    EXPECT_TRUE(frame().antialiasingChoices.empty());
}

TEST_F(Windows, ResolutionChangesDiscardFramebuffers) {
    GameEditor::Frame resolution;
    resolution.samplesBefore = 1;
    resolution.userChanged = resolution.resolutionChanged = true;
    editor.apply(resolution);
    {
        std::lock_guard lock(shared.configurationMutex);
        EXPECT_TRUE(shared.discardFramebuffers);
    }
    GameEditor::Frame filtering;
    filtering.samplesBefore = 1;
    filtering.userChanged = true;
    editor.apply(filtering);
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_FALSE(shared.discardFramebuffers);
}

TEST_F(Windows, EnhancementFlagsReachTheSharedCopyOnlyWhenRaised) {
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.enhancementConfiguration.f3dexForceBranch = 0;
        shared.enhancementConfiguration.texturesScaleLOD = 0;
    }
    enhancement.f3dexForceBranch = 0;
    enhancement.texturesScaleLOD = 0;
    auto frames = click("Force Branch");
    EXPECT_EQ(enhancement.f3dexForceBranch, 1);
    EXPECT_FALSE(any(frames, &GameEditor::Frame::enhancementChanged));
    {
        std::lock_guard lock(shared.configurationMutex);
        EXPECT_EQ(shared.enhancementConfiguration.f3dexForceBranch, 0);
    }
    frames = click("Scale LOD");
    EXPECT_TRUE(any(frames, &GameEditor::Frame::enhancementChanged));
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_EQ(shared.enhancementConfiguration.texturesScaleLOD, 1u);
    EXPECT_EQ(shared.enhancementConfiguration.f3dexForceBranch, 1); // the whole record
}

TEST_F(Windows, TexturePacksAndDumpThroughDialogsAfterTheFrame) {
    std::recursive_mutex slotMutex;
    dialogs.mustBeFree = &slotMutex;
    click("Textures");

    click("Load packs"); // cancelled at once
    EXPECT_EQ(dialogs.picks, 1);
    EXPECT_TRUE(textures.loadCalls.empty());

    dialogs.answers = {"/packs/a.lmz", "/packs/b.lmz", "/packs/c.lmz"};
    click("Load packs");
    ASSERT_EQ(textures.loadCalls.size(), 1u);
    EXPECT_EQ(textures.loadCalls[0],
              (std::vector<std::filesystem::path>{"/packs/a.lmz", "/packs/b.lmz", "/packs/c.lmz"}));

    dialogs.answers = {"/dumps"};
    click("Start dumping textures");
    EXPECT_EQ(dumpFolder, "/dumps");
    EXPECT_EQ(dumpedCleared, 1);
    click("Stop dumping textures");
    EXPECT_TRUE(dumpFolder.empty());
    EXPECT_FALSE(dialogs.heldDuringPick);
}

TEST_F(Windows, NoDialogRunsWhileTheFrameHoldsTheSlot) {
    // The application's order: the frame under the slot's mutex, the changes after it.
    std::recursive_mutex slotMutex;
    dialogs.mustBeFree = &slotMutex;
    click("Textures");
    frame();
    GameEditor::Frame f;
    {
        std::lock_guard lock(slotMutex);
        inspector->newFrame();
        f.dialog = GameEditor::Dialog::LoadPack; // as a click in this frame would ask
        editor.draw(f);
        inspector->endFrame();
        EXPECT_EQ(dialogs.picks, 0);
    }
    editor.apply(f);
    EXPECT_EQ(dialogs.picks, 1);
    EXPECT_FALSE(dialogs.heldDuringPick);
}

TEST_F(Windows, RenderTabAverages) {
    ProfilingTimer present(4);
    for (double ms : {10.0, 20.0, 30.0, 40.0}) {
        present.add(ms);
        present.log();
    }
    ProfilingTimer empty(4);
    const std::vector<GameEditorTimer> timers = {{"Present", "Present (OS)", &present, false},
                                                 {"Update Screen (API)", "Update Screen (API)", &empty, true},
                                                 {"Missing", "Missing", nullptr, false}};
    EXPECT_EQ(timerAverageLines(timers),
              (std::vector<std::string>{"Average Present (OS): 25.000000ms (40.0 FPS)\n",
                                        "Average Update Screen (API): 0.000000ms (0.0 FPS)\n"}));
    editor.context.timers = timers;
    click("Render");
    frame();
    ASSERT_EQ(editor.plot.drawnPoints.size(), 2u);
    EXPECT_EQ(editor.plot.drawnPoints[0], 4u);
    EXPECT_EQ(editor.plot.drawnPoints[1], 0u); // starts hidden
    EXPECT_EQ(editor.plot.yMaximum, 40.0f);
}

// The two switches show the workload queue's flags as they are now and write back only what a
// click changed; each is its own flag.
TEST_F(Windows, UbershaderSwitchesEditTheWorkloadQueuesFlags) {
    std::atomic<uint8_t> only{0}, visible{0};
    editor.context.ubershadersOnly = &only;
    editor.context.ubershadersVisible = &visible;
    click("Render");
    click("Ubershaders Only");
    EXPECT_EQ(only.load(), 1);
    EXPECT_EQ(visible.load(), 0);
    visible = 1; // set elsewhere between frames: the next click starts from it
    click("Ubershaders Visible");
    EXPECT_EQ(visible.load(), 0);
    EXPECT_EQ(only.load(), 1);
    click("Ubershaders Only");
    EXPECT_EQ(only.load(), 0);
    // Without a queue there is nothing to switch.
    editor.context.ubershadersOnly = editor.context.ubershadersVisible = nullptr;
    rects.clear();
    frame();
    EXPECT_EQ(rects.count("Ubershaders Only"), 0u);
}

Workload& rectangleWorkload(Workload& w, uint32_t calls) {
    w.fbPairs.resize(2);
    w.fbPairCount = 2;
    w.fbPairs[0].colorAddress = 0x100000;
    w.fbPairs[0].depthAddress = 0x200000;
    w.fbPairs[1].colorAddress = 0x300000;
    w.fbPairs[1].depthAddress = 0x400000;
    for (FramebufferPair& pair : w.fbPairs) {
        pair.projections.resize(1);
        pair.projectionCount = 1;
        pair.projections[0].type = Projection::Rectangles;
        pair.projections[0].drawCalls.resize(calls);
        pair.projections[0].drawCallCount = calls;
        for (DrawCall& call : pair.projections[0].drawCalls) call.triangleCount = 2;
    }
    w.drawCallCount = 2 * calls;
    return w;
}

TEST(Debugger, SlidersStatsAndHighlights) {
    // The packed constants are the float colours through the shared packing.
    EXPECT_EQ(float4ToRgba32({1.0f, 0.0f, 1.0f, 0.5f}), HoverHighlightColor);
    EXPECT_EQ(float4ToRgba32({0.25f, 0.75f, 0.25f, 0.5f}), AllTilesNativeColor);
    EXPECT_EQ(float4ToRgba32({0.25f, 0.25f, 0.75f, 0.5f}), SomeTilesNativeColor);
    EXPECT_EQ(float4ToRgba32({0.75f, 0.25f, 0.25f, 0.5f}), NoTileNativeColor);
    EXPECT_EQ(float4ToRgba32({0.25f, 0.25f, 0.25f, 0.5f}), NoTilesColor);
    Workload w;
    rectangleWorkload(w, 2);
    DebuggerInspector d;
    d.viewFramebufferIndex = 3;
    d.viewDrawCallIndex = 9;
    clampDebuggerViews(d, w);
    EXPECT_EQ(d.viewFramebufferIndex, 1);
    EXPECT_EQ(d.viewDrawCallIndex, 4);
    Workload none;
    clampDebuggerViews(d, none);
    EXPECT_EQ(d.viewFramebufferIndex, -1);
    EXPECT_EQ(d.viewDrawCallIndex, 0);

    d.viewFramebufferIndex = 0;
    d.viewDepthBuffer = true;
    w.fbPairs[0].syncRequired = 1;
    DebuggerFrameStats stats = runHighlightPass(d, w);
    EXPECT_EQ(d.viewedAddress, 0x200000u);
    EXPECT_EQ(stats.drawCalls, 4u);
    EXPECT_EQ(stats.triangles, 8u);
    EXPECT_EQ(stats.framebufferPairs, 2u);
    EXPECT_EQ(stats.rdramSynchronizations, 2u); // the pair that asks, and the last one
    w.fbPairs[0].syncRequired = 0;
    d.viewFramebufferIndex = 1;
    d.viewDepthBuffer = false;
    EXPECT_EQ(runHighlightPass(d, w).rdramSynchronizations, 1u);
    EXPECT_EQ(d.viewedAddress, 0x300000u);

    // Native samplers over transform groups; the hovered call keeps its colour, and call (0, 0, 0)
    // is coloured like any other when nothing is hovered.
    w.drawData.rdpTiles.resize(4);
    w.drawData.rdpTiles[0].nativeSampler = 1;
    w.drawData.rdpTiles[1].nativeSampler = 1;
    w.drawData.rdpTiles[3].nativeSampler = 2;
    DrawCall& all = w.fbPairs[0].projections[0].drawCalls[0];
    all.tileIndex = 0, all.tileCount = 2;
    DrawCall& some = w.fbPairs[0].projections[0].drawCalls[1];
    some.tileIndex = 2, some.tileCount = 2;
    DrawCall& noTiles = w.fbPairs[1].projections[0].drawCalls[0];
    DrawCall& hovered = w.fbPairs[1].projections[0].drawCalls[1];
    hovered.highlightColor = HoverHighlightColor;
    all.highlightColor = 0x12345678;
    d.viewNativeSamplers = true;
    d.viewTransformGroups = true;
    d.hoveredCall = {1, 0, 1};
    runHighlightPass(d, w);
    EXPECT_EQ(all.highlightColor, AllTilesNativeColor);
    EXPECT_EQ(some.highlightColor, SomeTilesNativeColor);
    EXPECT_EQ(noTiles.highlightColor, NoTilesColor);
    EXPECT_EQ(hovered.highlightColor, HoverHighlightColor);
    w.drawData.rdpTiles[3].nativeSampler = 0;
    w.drawData.rdpTiles[2].nativeSampler = 0;
    runHighlightPass(d, w);
    EXPECT_EQ(some.highlightColor, NoTileNativeColor);

    // Transform groups colour RSP projections only, the same colour every frame.
    d.viewNativeSamplers = false;
    d.hoveredCall = NoCall;
    runHighlightPass(d, w);
    EXPECT_EQ(all.highlightColor, 0u);
    w.fbPairs[0].projections[0].type = Projection::Perspective;
    w.drawData.transformGroups.resize(3);
    w.drawData.transformGroups[1].groupId = 0;
    w.drawData.transformGroups[2].groupId = 77;
    w.drawData.worldTransformGroups = {0, 1, 2};
    all.minWorldIndex = 1;
    some.minWorldIndex = 2;
    runHighlightPass(d, w);
    EXPECT_EQ(all.highlightColor, GroupZeroColor);
    EXPECT_EQ(some.highlightColor, transformGroupColor(77, 2));
    EXPECT_EQ(transformGroupColor(77, 2), transformGroupColor(77, 9)); // by group, not transform
    EXPECT_NE(transformGroupColor(0xFFFFFFFFu, 1), transformGroupColor(0xFFFFFFFFu, 2));
    EXPECT_EQ(transformGroupColor(0xFFFFFFFFu, 1) & 0xFF0000FFu, 0x0000007Fu); // no red, half alpha
    all.minWorldIndex = 50;                                                    // past the lists: no group
    runHighlightPass(d, w);
    EXPECT_EQ(all.highlightColor, transformGroupColor(0xFFFFFFFFu, 50));
}

TEST(Debugger, WarningsSelectCalls) {
    Workload w;
    rectangleWorkload(w, 2);
    w.fbPairs[0].projections[0].drawCalls[1].tileIndex = 4;
    w.fbPairs[0].projections[0].drawCalls[1].tileCount = 2;
    w.fbPairs[1].projections[0].drawCalls[0].loadOperationStart = 7;
    w.fbPairs[1].projections[0].drawCalls[0].loadOperationCount = 1;
    w.addWarning("tile", 5, WorkloadWarning::TextureTile);
    w.addWarning("load", 7, WorkloadWarning::LoadOperation);
    w.addWarning("nothing", 99, WorkloadWarning::TextureTile);
    w.addWarning("blender", 99, WorkloadWarning::Blender);
    w.addWarning("pair limit", 0, WorkloadWarning::PairLimit);
    w.addWarning("blender", 3, WorkloadWarning::Blender);
    uint32_t id = 0; // draw call ids count the frame's calls in order
    for (FramebufferPair& pair : w.fbPairs) {
        for (DrawCall& call : pair.projections[0].drawCalls) call.id = id++;
    }
    DebuggerInspector d;
    selectWarning(d, w, 0);
    EXPECT_TRUE(d.callSelected);
    EXPECT_EQ(d.selectedCall, (CallIndices{0, 0, 1}));
    EXPECT_EQ(d.highlightedTileIndex, 5);
    selectWarning(d, w, 1);
    EXPECT_EQ(d.selectedCall, (CallIndices{1, 0, 0}));
    EXPECT_EQ(d.highlightedLoadIndex, 7);
    d.callSelected = false;
    selectWarning(d, w, 2);
    selectWarning(d, w, 3);
    selectWarning(d, w, 4);
    selectWarning(d, w, 40);
    EXPECT_FALSE(d.callSelected);
    // A draw call's warning selects that call by its id and lets go of the highlighted entries.
    selectWarning(d, w, 5);
    EXPECT_TRUE(d.callSelected);
    EXPECT_EQ(d.selectedCall, (CallIndices{1, 0, 1}));
    EXPECT_EQ(d.highlightedTileIndex, -1);
    EXPECT_EQ(d.highlightedLoadIndex, -1);
}

TEST(Debugger, FreeCameraFromTheLastPerspective) {
    Workload w;
    rectangleWorkload(w, 1);
    w.fbPairs[0].projections.push_back({});
    w.fbPairs[0].projectionCount = 2;
    w.fbPairs[0].projections[1].type = Projection::Perspective;
    w.fbPairs[0].projections[1].transformIndex = 1;
    w.fbPairs[1].projections[0].type = Projection::Perspective;
    w.fbPairs[1].projections[0].transformIndex = 2;
    w.drawData.viewTransforms.resize(3);
    w.drawData.projTransforms.resize(3);
    w.drawData.viewTransforms[2][3][0] = 42.0f;
    w.drawData.viewTransforms[2][0][0] = w.drawData.viewTransforms[2][1][1] = w.drawData.viewTransforms[2][2][2] =
        w.drawData.viewTransforms[2][3][3] = 1.0f;
    DebuggerInspector d;
    takeCameraFromWorkload(d, w);
    EXPECT_TRUE(d.camera.enabled);
    EXPECT_EQ(d.camera.viewMatrix[3][0], 42.0f);
}

TEST_F(Windows, CallPopupSkipsStaleEntriesAndHighlightsTheHovered) {
    rectangleWorkload(workload, 2);
    debugger.popupCallIndices = {{5, 0, 0}, {0, 0, 1}, {1, 0, 7}, {1, 0, 0}};
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {100, 100};
    inspector->newFrame();
    ImGui::OpenPopup(CallPopupId);
    drawCallIndicesPopup(debugger, workload);
    inspector->endFrame();
    // The first entry drawn sits just under the popup's corner, where the mouse is.
    io.MousePos = {120, 110};
    for (int i = 0; i < 2; i++) {
        inspector->newFrame();
        drawCallIndicesPopup(debugger, workload);
        inspector->endFrame();
    }
    EXPECT_EQ(debugger.hoveredCall, (CallIndices{0, 0, 1}));
    EXPECT_EQ(workload.fbPairs[0].projections[0].drawCalls[1].highlightColor, HoverHighlightColor);
    io.MouseDown[0] = true;
    inspector->newFrame();
    drawCallIndicesPopup(debugger, workload);
    inspector->endFrame();
    io.MouseDown[0] = false;
    inspector->newFrame();
    EXPECT_TRUE(drawCallIndicesPopup(debugger, workload));
    inspector->endFrame();
    EXPECT_EQ(debugger.selectedCall, (CallIndices{0, 0, 1}));
    // Closed by the choice: the next frame empties the list.
    inspector->newFrame();
    drawCallIndicesPopup(debugger, workload);
    inspector->endFrame();
    EXPECT_TRUE(debugger.popupCallIndices.empty());
    EXPECT_EQ(debugger.hoveredCall, NoCall);
}

// A right click beside the Game editor, in a window twice as wide as the 4:3 picture: the point
// is taken in the pillar-boxed picture, so it lands on the narrow call at the left edge (over the
// whole window it would land on the wide one beside it).
TEST_F(Windows, RightClickPicksInThePillarBoxedPicture) {
    workload.fbPairs.resize(1);
    workload.fbPairCount = 1;
    workload.fbPairs[0].projections.resize(1);
    workload.fbPairs[0].projectionCount = 1;
    Projection& rects = workload.fbPairs[0].projections[0];
    rects.type = Projection::Rectangles;
    rects.drawCalls.resize(2);
    rects.drawCalls[0].rect = FixedRect(0, 0, 80 * 4, 240 * 4);       // x 0 to 80
    rects.drawCalls[1].rect = FixedRect(80 * 4, 0, 320 * 4, 240 * 4); // x 80 to 320
    rects.drawCallCount = 2;
    workload.drawCallCount = 2;
    ScreenPicture picture;
    picture.screenWidth = 1280;
    picture.screenHeight = 480;
    picture.vi.STATUS = 0x3002;
    picture.vi.WIDTH = 320;
    picture.vi.ORIGIN = 0x100000 + 640;
    picture.vi.V_SYNC = 525;
    picture.vi.H_START = (108u << 16) | 748u;
    picture.vi.V_START = (37u << 16) | 511u;
    picture.vi.X_SCALE = 0x200;
    picture.vi.Y_SCALE = 0x400;
    picture.resolutionScale = {2, 2};
    editor.context.gamePointFromMouse = [&picture](const float2& mouse) { return gamePointOnScreen(mouse, picture); };
    frame();
    ImGui::SetWindowPos("Game editor", {0, 1000}); // out of the picture's way
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = {420, 240}; // framebuffer x 50 in the picture at x 320 to 960; 105 over the window
    frame();
    io.MouseDown[1] = true;
    frame();
    io.MouseDown[1] = false;
    frame();
    EXPECT_EQ(debugger.popupCallIndices, (std::vector<CallIndices>{{0, 0, 0}}));
    io.MousePos = {-1, -1};
}

TEST_F(Windows, DebuggerTabDrawsASelectedCallInFull) {
    rectangleWorkload(workload, 2);
    workload.fbPairs[1].projections[0].type = Projection::Perspective;
    workload.drawData.drawTiles.resize(2);
    workload.drawData.drawTiles[0].hash = 0x1234;
    workload.drawData.drawTiles[1].hash = 0x99;
    workload.drawData.drawTiles[1].fromTileCopy = 1;
    workload.drawData.faceIndices = {0, 1, 2, 0, 2, 3};
    workload.drawData.posScreen.resize(4);
    workload.drawData.posFloats.resize(12);
    DrawCall& call = workload.fbPairs[1].projections[0].drawCalls[1];
    call.tileIndex = 0;
    call.tileCount = 2;
    call.attributesChanged = 0xFFFFFFFFu;
    call.otherModeL = 0x00504000;
    call.otherModeH = 1u << 20;
    workload.addWarning("tile", 0);
    workload.s2dCommands.push_back({1, 0, 0, 2, 0});
    workload.drawData.fogs.push_back({1.0f, 2.0f});
    workload.drawData.modifyPos.push_back({(3u << 1) | 1u, 7});
    VIRegisters vi;
    editor.context.vi = &vi;
    textures.entries[0x1234] = {0x1234, "sub/t.png", 3, 2};

    click("Debugger");
    debugger.selectedCall = {1, 0, 1};
    debugger.callSelected = true;
    debugger.highlightedTileIndex = 0;
    frame();
    EXPECT_FALSE(debugger.callSelected); // the window acts on a selection once
    for (int i = 0; i < 3; i++) frame(); // the opened trees stay open
    EXPECT_EQ(call.highlightColor, 0u);

    // A choice in the popup brings the Debugger tab forward in the same frame.
    debugger.callSelected = true;
    EXPECT_TRUE(frame().selectDebugger);
}

// A selection request (a warning's click) opens exactly the load operation or texture tile it
// names among the selected call's entries, closes the others and scrolls the Debugger to it.
TEST_F(Windows, SelectionOpensAndScrollsToTheNamedLoadOperationOrTile) {
    rectangleWorkload(workload, 2);
    workload.drawData.loadOperations.resize(600);
    workload.drawData.loadOperations[110].type = LoadType::Block;
    workload.drawData.drawTiles.resize(300);
    // Long lists, so that the window can scroll any entry of them to its top.
    DrawCall& call = workload.fbPairs[1].projections[0].drawCalls[1];
    call.loadOperationStart = 10;
    call.loadOperationCount = 400;
    call.tileIndex = 2;
    call.tileCount = 250;
    click("Debugger");

    auto request = [&](int32_t load, int32_t tile) {
        debugger.selectedCall = {1, 0, 1};
        debugger.highlightedLoadIndex = load;
        debugger.highlightedTileIndex = tile;
        debugger.callSelected = true;
        frame();
        frame(); // the scroll takes effect in the frame after the request
    };
    const auto top = [&](const std::string& label) { return rects.at(label).first.y; };

    request(110, -1); // load operation #100 of the call
    EXPECT_TRUE(open["Load operation #100:"]);
    EXPECT_FALSE(open["Load operation #0:"]);
    EXPECT_FALSE(open["Load operation #399:"]);
    EXPECT_FALSE(open["Texture tile #0:"]);
    EXPECT_LT(top("Load operation #0:"), 0.0f); // scrolled far above the window's top
    EXPECT_GE(top("Load operation #100:"), 0.0f);
    EXPECT_LT(top("Load operation #100:"), 400.0f);

    // Opened by the request, the entry stays open on later frames; the next request closes it.
    frame();
    EXPECT_TRUE(open["Load operation #100:"]);
    request(-1, 3); // texture tile #1
    EXPECT_FALSE(open["Load operation #100:"]);
    EXPECT_FALSE(open["Texture tile #0:"]);
    EXPECT_TRUE(open["Texture tile #1:"]);
    EXPECT_GE(top("Texture tile #1:"), 0.0f);
    EXPECT_LT(top("Texture tile #1:"), 400.0f);

    // Entries past the end of the workload's lists are not drawn.
    call.loadOperationStart = 595;
    call.loadOperationCount = 10;
    rects.clear();
    request(-1, -1);
    EXPECT_EQ(rects.count("Load operation #4:"), 1u);
    EXPECT_EQ(rects.count("Load operation #5:"), 0u);
}

// A selection request opens the pair, projection and call it names and closes every other pair and
// call header, also ones the user had opened; hovering a header colours every call beneath it.
TEST_F(Windows, SelectionOpensItsPathAndHeadersHighlightTheirCalls) {
    rectangleWorkload(workload, 2);
    click("Debugger");
    const auto request = [&](CallIndices call) {
        debugger.selectedCall = call;
        debugger.callSelected = true;
        frame();
        EXPECT_FALSE(debugger.callSelected);
        frame();
    };
    request({0, 0, 1});
    EXPECT_TRUE(open["Framebuffers #0"]);
    EXPECT_FALSE(open["Framebuffers #1"]);
    EXPECT_TRUE(open["Framebuffers #0 - Rectangle #0"]);
    EXPECT_TRUE(open["Framebuffers #0 - Rectangle #0 - Call #1"]);
    EXPECT_FALSE(open["Framebuffers #0 - Rectangle #0 - Call #0"]);

    request({1, 0, 1});
    request({1, 0, 0});
    EXPECT_FALSE(open["Framebuffers #0"]);
    EXPECT_TRUE(open["Framebuffers #1"]);
    EXPECT_TRUE(open["Framebuffers #1 - Rectangle #0"]);
    EXPECT_TRUE(open["Framebuffers #1 - Rectangle #0 - Call #0"]);
    EXPECT_FALSE(open["Framebuffers #1 - Rectangle #0 - Call #1"]);

    const auto colors = [&] {
        std::vector<uint32_t> out;
        for (const FramebufferPair& pair : workload.fbPairs) {
            for (const DrawCall& call : pair.projections[0].drawCalls) out.push_back(call.highlightColor);
        }
        return out;
    };
    const auto hover = [&](const std::string& label) {
        const auto& rect = rects.at(label);
        ImGui::GetIO().MousePos = {(rect.first.x + rect.second.x) / 2, (rect.first.y + rect.second.y) / 2};
        frame();
        frame();
    };
    constexpr uint32_t M = HoverHighlightColor;
    hover("Framebuffers #0"); // closed: its calls are not drawn, yet they are coloured
    EXPECT_EQ(colors(), (std::vector<uint32_t>{M, M, 0, 0}));
    hover("Framebuffers #1"); // open, with one call open and one closed
    EXPECT_EQ(colors(), (std::vector<uint32_t>{0, 0, M, M}));
    hover("Framebuffers #1 - Rectangle #0");
    EXPECT_EQ(colors(), (std::vector<uint32_t>{0, 0, M, M}));
    hover("Framebuffers #1 - Rectangle #0 - Call #1");
    EXPECT_EQ(colors(), (std::vector<uint32_t>{0, 0, 0, M}));
    ImGui::GetIO().MousePos = {-1, -1};
    frame();
    EXPECT_EQ(colors(), (std::vector<uint32_t>{0, 0, 0, 0}));
}

// A tile sampling a framebuffer tile copy shows the copy while the framebuffer manager knows its id,
// and never the texture replacement controls.
TEST_F(Windows, TileCopyNodeOnlyForACopyTheManagerKnows) {
    FramebufferManager manager;
    const uint64_t id = manager.findTileCopyId(64, 32);
    TileCopy* copy = manager.findTileCopy(id);
    ASSERT_NE(copy, nullptr);
    copy->address = 0x1000;
    editor.context.framebufferManager = &manager;
    rectangleWorkload(workload, 2);
    workload.drawData.drawTiles.resize(3);
    workload.drawData.drawTiles[0].hash = id;
    workload.drawData.drawTiles[0].fromTileCopy = 1;
    workload.drawData.drawTiles[1].hash = id + 7; // retired
    workload.drawData.drawTiles[1].fromTileCopy = 1;
    workload.drawData.drawTiles[2].hash = 0x1234; // a texture
    DrawCall& call = workload.fbPairs[0].projections[0].drawCalls[0];
    call.tileIndex = 0;
    call.tileCount = 1;
    click("Debugger");
    const auto show = [&](int32_t tile) {
        call.tileIndex = static_cast<uint32_t>(tile);
        debugger.selectedCall = {0, 0, 0};
        debugger.highlightedTileIndex = tile;
        debugger.callSelected = true;
        frame();
        rects.clear();
        frame();
        EXPECT_TRUE(open["Texture tile #0:"]) << tile;
    };
    show(0);
    EXPECT_EQ(rects.count("Tile Copy"), 1u);
    EXPECT_EQ(rects.count("Replace"), 0u);
    show(1);
    EXPECT_EQ(rects.count("Tile Copy"), 0u);
    EXPECT_EQ(rects.count("Replace"), 0u);
    show(2);
    EXPECT_EQ(rects.count("Tile Copy"), 0u);
    EXPECT_EQ(rects.count("Replace"), 1u);
    // Without a framebuffer manager no copy is known.
    editor.context.framebufferManager = nullptr;
    show(0);
    EXPECT_EQ(rects.count("Tile Copy"), 0u);
}

// The framebuffer operation lists of an open pair: one node per non-empty list.
TEST_F(Windows, FramebufferOperationListsOfAnOpenPair) {
    rectangleWorkload(workload, 1);
    workload.fbPairs[0].endOperations.resize(2);
    click("Debugger");
    debugger.selectedCall = {0, 0, 0};
    debugger.callSelected = true;
    frame();
    rects.clear();
    frame();
    EXPECT_EQ(rects.count("Framebuffer Operations(Start)"), 0u);
    EXPECT_EQ(rects.count("Framebuffer Operations(End)"), 1u);
}

// F4 toggles the pause once per press, however long it is held; the button does the same and
// names what a click would do.
TEST_F(Windows, F4AndThePauseButtonToggleTheDebuggerOncePerPress) {
    rectangleWorkload(workload, 1);
    click("Debugger");
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[SDL_SCANCODE_F4] = true;
    frame();
    EXPECT_TRUE(debugger.paused);
    for (int i = 0; i < 5; i++) frame(); // held
    EXPECT_TRUE(debugger.paused);
    io.KeysDown[SDL_SCANCODE_F4] = false;
    frame();
    io.KeysDown[SDL_SCANCODE_F4] = true;
    frame();
    EXPECT_FALSE(debugger.paused);
    io.KeysDown[SDL_SCANCODE_F4] = false;
    frame();
    // Another key held at the same time changes nothing.
    io.KeysDown[SDL_SCANCODE_F3] = true;
    frame();
    io.KeysDown[SDL_SCANCODE_F3] = false;
    EXPECT_FALSE(debugger.paused);

    click("Pause (F4)");
    EXPECT_TRUE(debugger.paused);
    click("Resume (F4)");
    EXPECT_FALSE(debugger.paused);
}

// "Create draw call mod" starts a preset whose key is the one the frame builds for that call: a
// tile that samples a framebuffer tile copy leaves its slot empty, so the preset matches its call.
TEST_F(Windows, CreateDrawCallModStartsAPresetWithTheFramesKey) {
    DrawCallLibraryInspector libraryInspector;
    editor.context.drawCallLibrary = &libraryInspector;
    rectangleWorkload(workload, 2);
    workload.drawData.drawTiles.resize(2);
    workload.drawData.drawTiles[0].hash = 0x1234;
    workload.drawData.drawTiles[1].hash = 0x99; // a tile copy's id
    workload.drawData.drawTiles[1].fromTileCopy = 1;
    DrawCall& call = workload.fbPairs[0].projections[0].drawCalls[1];
    call.tileIndex = 0;
    call.tileCount = 2;
    call.combine = 0x0011223344556677ull;
    call.otherModeL = 0x00504000;
    call.otherModeH = 0x00102000;
    call.geometryMode = 0x00020005;
    click("Debugger");
    debugger.selectedCall = {0, 0, 1};
    debugger.callSelected = true;
    frame();
    EXPECT_FALSE(libraryInspector.newPresetRequested);
    click("Create draw call mod");
    ASSERT_TRUE(libraryInspector.newPresetRequested);
    const DrawCallKey& key = libraryInspector.editablePreset.key;
    EXPECT_EQ(key, drawCallKey(call, workload.drawData.drawTiles));
    EXPECT_EQ(key.tmemHashes[0], 0x1234u);
    for (size_t slot = 1; slot < std::size(key.tmemHashes); slot++) EXPECT_EQ(key.tmemHashes[slot], 0u) << slot;
    EXPECT_EQ(key.combineL, 0x44556677u);
    EXPECT_EQ(key.combineH, 0x00112233u);
    EXPECT_EQ(key.otherModeL, call.otherModeL);
    EXPECT_EQ(key.otherModeH, call.otherModeH);
    EXPECT_EQ(key.geometryMode, call.geometryMode);
}

// A preset started from a draw call ("Create draw call mod") asks for its name in a popup; "Create"
// puts it into the frame state's draw-call library, "Cancel" drops it.
TEST_F(Windows, NewDrawCallPresetGoesIntoTheLibraryFromItsPopup) {
    DrawCallLibraryInspector libraryInspector;
    DrawCallLibrary library;
    editor.context.drawCallLibrary = &libraryInspector;
    editor.context.drawCallPresets = &library;
    DrawCallKey key;
    key.combineL = 0x1234;
    libraryInspector.startNewPreset(key);
    std::snprintf(libraryInspector.newPresetName, sizeof(libraryInspector.newPresetName), "%s", "door");
    std::snprintf(editor.newPresetMaterial, sizeof(editor.newPresetMaterial), "%s", "shiny");
    click("Create");
    ASSERT_EQ(library.presets.count("door"), 1u);
    EXPECT_EQ(library.presets["door"].key, key);
    EXPECT_EQ(library.presets["door"].materialPresetName, "shiny");
    EXPECT_FALSE(libraryInspector.newPresetRequested);

    libraryInspector.startNewPreset(key);
    std::snprintf(libraryInspector.newPresetName, sizeof(libraryInspector.newPresetName), "%s", "gate");
    click("Cancel");
    EXPECT_FALSE(libraryInspector.newPresetRequested);
    EXPECT_EQ(library.presets.count("gate"), 0u);
}

// "Load presets" asks for a file after the frame and hands the pick over; a cancelled pick loads
// nothing.
TEST_F(Windows, LoadPresetsReadsThePickedFileAfterTheFrame) {
    std::vector<std::filesystem::path> loaded;
    editor.context.loadPresets = [&](const std::filesystem::path& path) { loaded.push_back(path); };
    click("Debugger");
    click("Load presets"); // cancelled at once
    EXPECT_TRUE(loaded.empty());
    dialogs.answers.push_back("/packs/presets.json");
    const auto frames = click("Load presets");
    EXPECT_EQ(loaded, (std::vector<std::filesystem::path>{"/packs/presets.json"}));
    bool asked = false;
    for (const auto& f : frames) asked = asked || f.dialog == GameEditor::Dialog::LoadPresets;
    EXPECT_TRUE(asked);
}

TEST_F(Windows, ReplaceButtonOpensThePopupOfTheFirstFailedCondition) {
    TextureReplacementPopups popups;
    popups.textures = &textures;
    const std::function<void(const char*)> observe = [this](const char* label) {
        rects[label] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    };
    ImGuiIO& io = ImGui::GetIO();
    const auto controlsFrame = [&] {
        inspector->newFrame();
        itemObserver = &observe;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({900, 400});
        ImGui::Begin("Controls");
        drawTextureReplacementControls(popups, 0xABC, 1);
        ImGui::End();
        itemObserver = nullptr;
        inspector->endFrame();
    };
    const auto clickOn = [&](const char* label) {
        controlsFrame();
        const auto& rect = rects.at(label);
        io.MousePos = {(rect.first.x + rect.second.x) / 2, (rect.first.y + rect.second.y) / 2};
        controlsFrame();
        io.MouseDown[0] = true;
        controlsFrame();
        io.MouseDown[0] = false;
        controlsFrame();
        io.MousePos = {-1, -1};
        controlsFrame();
    };
    const auto modalName = []() -> std::string {
        ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
        return modal != nullptr ? modal->Name : "";
    };

    textures.single = false;
    clickOn("Replace");
    EXPECT_NE(modalName().find("Replace directory only"), std::string::npos) << modalName();
    EXPECT_FALSE(popups.pending.has_value());
    ImGui::GetCurrentContext()->OpenPopupStack.clear();

    textures.single = true;
    textures.version = 4;
    clickOn("Replace");
    EXPECT_NE(modalName().find("Replace outdated"), std::string::npos) << modalName();
    ImGui::GetCurrentContext()->OpenPopupStack.clear();

    textures.version = 5;
    clickOn("Replace");
    EXPECT_EQ(modalName(), "");
    ASSERT_TRUE(popups.pending.has_value());
    EXPECT_EQ(popups.pending->hash, 0xABCu);
    EXPECT_EQ(popups.pending->shift, 1);

    clickOn("Copy hash");
    EXPECT_STREQ(ImGui::GetClipboardText(), "0000000000000abc");
}

TEST(ReplaceFlow, PathRuleAndCacheCall) {
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "lumo_replace_flow";
    std::filesystem::create_directories(root / "pack" / "sub");
    FakeTextures textures;
    textures.loaded = {root / "pack"};
    ScriptedDialogs dialogs;
    TextureReplacementPopups popups;
    popups.textures = &textures;

    runPendingReplacement(popups, dialogs); // nothing pending: no dialog
    EXPECT_EQ(dialogs.picks, 0);

    popups.pending = TextureReplacementPopups::Request{0xABC, 1};
    dialogs.answers = {root / "pack" / "sub" / "t.png"};
    runPendingReplacement(popups, dialogs);
    ASSERT_EQ(textures.added.size(), 1u);
    EXPECT_EQ(textures.added[0].hash, 0xABCu);
    EXPECT_EQ(textures.added[0].path, "sub/t.png");
    EXPECT_EQ(textures.added[0].shift, 1);
    EXPECT_EQ(popups.popupToOpen, nullptr);

    popups.pending = TextureReplacementPopups::Request{0xDEF, 2};
    dialogs.answers = {root / "outside.png"};
    runPendingReplacement(popups, dialogs);
    EXPECT_EQ(textures.added.size(), 1u); // refused
    EXPECT_STREQ(popups.popupToOpen, "Replace error");

    popups.pending = TextureReplacementPopups::Request{0xDEF, 2};
    runPendingReplacement(popups, dialogs); // cancelled
    EXPECT_EQ(textures.added.size(), 1u);
    std::filesystem::remove_all(root);
}

TEST(DumpFlow, SaveDialogAfterTheFrame) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "lumo_dump_flow";
    std::filesystem::create_directories(folder);
    ScriptedDialogs dialogs;
    TextureReplacementPopups popups;
    EXPECT_TRUE(runPendingDump(popups, dialogs)); // nothing asked
    EXPECT_EQ(dialogs.picks, 0);

    popups.dump = TextureReplacementPopups::Dump{"HLSL", "hlsl", "pixel shader text", false};
    dialogs.answers = {folder / "pixel.hlsl"};
    EXPECT_TRUE(runPendingDump(popups, dialogs));
    std::ifstream in(folder / "pixel.hlsl");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "pixel shader text");
    EXPECT_FALSE(popups.dump.has_value());

    popups.dump = TextureReplacementPopups::Dump{"BIN Files", "bin", "tmem", true};
    EXPECT_TRUE(runPendingDump(popups, dialogs)); // cancelled: nothing written
    EXPECT_FALSE(std::filesystem::exists(folder / "tmem.bin"));

    popups.dump = TextureReplacementPopups::Dump{"BIN Files", "bin", "tmem", true};
    dialogs.answers = {folder / "no" / "such" / "folder.bin"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runPendingDump(popups, dialogs));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Lumo: failed to write"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// The picture's corners and centre on swap chains of other shapes than the picture's: the pick
// maps the mouse over the viewport the VI image is drawn in, not over the whole window.
TEST(GamePoint, TheVIImagesViewportOnScreensOfEveryShape) {
    VIRegisters vi; // NTSC 320x240, 16-bit: a 4:3 picture
    vi.STATUS = 0x3002;
    vi.WIDTH = 320;
    vi.ORIGIN = 0x100000 + 640;
    vi.V_SYNC = 525;
    vi.H_START = (108u << 16) | 748u;
    vi.V_START = (37u << 16) | 511u;
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    VIRegisters narrow = vi;
    narrow.H_START = (188u << 16) | 668u; // 480 of the standard 640 units: three quarters as wide
    struct Case {
        const char* name;
        uint32_t width, height;
        const VIRegisters* vi;
        float2 scale;
        uint32_t downsample;
        bool removeBlackBorders;
        float4 picture; // where the framebuffer's corners land: x, y, width, height
    } cases[] = {
        {"same shape", 640, 480, &vi, {2, 2}, 1, true, {0, 0, 640, 480}},
        {"wide: pillar-boxed", 1280, 480, &vi, {2, 2}, 1, true, {320, 0, 640, 480}},
        {"tall: letter-boxed", 640, 960, &vi, {2, 2}, 1, true, {0, 240, 640, 480}},
        {"full HD", 1920, 1080, &vi, {4.5f, 4.5f}, 1, true, {240, 0, 1440, 1080}},
        {"downsampled", 1280, 480, &vi, {4, 4}, 2, true, {320, 0, 640, 480}},
        // The screen's area is as wide as the standard span; the picture covers the middle three
        // quarters of it, and the screen area is fitted to the window.
        {"borders kept", 640, 480, &narrow, {2, 2}, 1, false, {80, 60, 480, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenPicture picture;
        picture.screenWidth = c.width;
        picture.screenHeight = c.height;
        picture.vi = *c.vi;
        picture.resolutionScale = c.scale;
        picture.downsampleMultiplier = c.downsample;
        picture.removeBlackBorders = c.removeBlackBorders;
        const float4& p = c.picture;
        const struct {
            float2 mouse, point;
        } probes[] = {{{p.x, p.y}, {0, 0}},
                      {{p.x + p.z, p.y + p.w}, {320, 240}},
                      {{p.x + p.z / 2, p.y + p.w / 2}, {160, 120}},
                      {{p.x + p.z / 8, p.y + p.w * 3 / 4}, {40, 180}}};
        for (const auto& probe : probes) {
            const std::optional<float2> point = gamePointOnScreen(probe.mouse, picture);
            ASSERT_TRUE(point.has_value()) << probe.mouse.x << ", " << probe.mouse.y;
            EXPECT_NEAR(point->x, probe.point.x, 1e-3f) << probe.mouse.x << ", " << probe.mouse.y;
            EXPECT_NEAR(point->y, probe.point.y, 1e-3f) << probe.mouse.x << ", " << probe.mouse.y;
        }
    }
    ScreenPicture blank; // no swap chain yet
    blank.vi = vi;
    EXPECT_EQ(gamePointOnScreen({10, 10}, blank), std::nullopt);
}

TEST(GamePoint, MouseToFramebufferPixels) {
    // The VI image fills a 640x480 viewport at (100, 50) for a 320x240 framebuffer.
    const float4 viewport{100, 50, 640, 480};
    EXPECT_EQ(gamePointFromMouse({420, 290}, viewport, {1, 1}, {320, 240}), (float2{160, 120}));
    EXPECT_EQ(gamePointFromMouse({100, 50}, viewport, {1, 1}, {320, 240}), (float2{0, 0}));
    EXPECT_EQ(gamePointFromMouse({740, 530}, viewport, {1, 1}, {320, 240}), (float2{320, 240}));
    EXPECT_EQ(gamePointFromMouse({420, 290}, {0, 0, 0, 480}, {1, 1}, {320, 240}), std::nullopt);
    EXPECT_EQ(gamePointFromMouse({420, 290}, viewport, {1, 1}, {0, 240}), std::nullopt);
}

} // namespace
