// The runtime's renderer context over fake render interfaces: creation and its results, the
// settings changes, the figures the runtime reads back, the refresh rate for the settings page,
// and the texture-pack requests applied at the next graphics task.
#include "lumo/lumo_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "app_test_support.h"
#include "harness/fake_state_operations.h"
#include "harness/temp_folder.h"
#include "lumo/rdp.h"
#include "quarn/config_path.h"

namespace quarnui::renderer {
namespace {

using Lumo::apptest::Backends;
using Lumo::apptest::liveThreadsNamed;
using UC = Lumo::UserConfiguration;

// The hooks of one test, with everything they were called with.
struct ContextFixture : ::testing::Test {
    // The environment belongs to the whole process, so the old XDG_DATA_HOME is saved for the
    // destructor to put back. The hooks go in last, before any test body can create a context.
    ContextFixture() {
        // The renderer's data path is the program's data folder: the test's, which is also the
        // per-user folder, so that a folder made beside the program's shows there.
        const char* previous = std::getenv("XDG_DATA_HOME");
        // getenv returns null for an unset variable, and a std::string cannot be built from null.
        // savedDataHome then stays empty, which the destructor takes as unset.
        if (previous != nullptr) savedDataHome = previous;
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        quarn::set_config_path(folder.path());
        install();
    }
    // The hooks capture this fixture, so they are replaced by empty ones before its members go.
    // Contexts are gone by then, because each test holds its own in a local variable that ends
    // with the test body.
    ~ContextFixture() override {
        set_context_hooks({});
        quarn::set_config_path({});
        if (savedDataHome.empty()) {
            unsetenv("XDG_DATA_HOME");
        } else {
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        }
    }

    // The hooks hold a pointer to the fixture, not copies of its members. The recording ones
    // append to the vectors, and the answering ones read config, vi or switches at the moment of
    // the call, so a test may change those members after installation.
    void install() {
        ContextHooks hooks;
        hooks.updateMsaaSupport = [this](bool supported) { msaaSupport.push_back(supported); };
        hooks.updateRefreshRateDescription = [this](uint32_t rate) { forwardedRates.push_back(rate); };
        hooks.messageBox = [this](const std::string& text) { boxes.push_back(text); };
        hooks.modFilename = [](const std::string& id) { return id == "unknown" ? std::string() : "/mods/" + id; };
        // An id without an entry answers nullopt, meaning no switch at all. That differs from an
        // entry whose value is 0, which is a switch that is off.
        hooks.texturePackSwitch = [this](const std::string& id) -> std::optional<TexturePackSwitch> {
            const auto found = switches.find(id);
            if (found == switches.end()) return std::nullopt;
            return found->second;
        };
        hooks.graphicsConfig = [this] { return config; };
        hooks.viRegisters = [this] { return vi.data(); };
        hooks.application.factories = backends.factories();
        hooks.application.openOwnWindow = false;
        hooks.application.threadsAvailable = 2;
        // One reload becomes one inner list of "id@path" strings in the order given, for example
        // "two@/mods/two". A single comparison then checks how many reloads happened, which packs
        // each held and in which order.
        hooks.loadReplacementDirectories = [this](const std::vector<TexturePackActions::Directory>& directories) {
            std::vector<std::string> loaded;
            for (const auto& d : directories) loaded.push_back(d.modId + "@" + d.path);
            reloads.push_back(loaded);
        };
        // The marker string keeps a clear apart from a load of an empty list, which would be
        // recorded as an empty inner vector.
        hooks.clearReplacements = [this] { reloads.push_back({"(cleared)"}); };
        set_context_hooks(hooks);
    }

    // Options in config and the capabilities of the fake backends have to be set before this call,
    // since creation maps them. Output is captured to keep the test log quiet, with stderr kept in
    // errors; GoogleTest allows one capture per stream at a time, so both end before returning.
    std::unique_ptr<LumoContext> create(bool developerMode = false) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto context = std::make_unique<LumoContext>(rdram.data(), kalvane::WindowHandle{}, 1, developerMode);
        testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
        // application() is null after a failed creation, so it is tested first. The frame state is
        // then given the size of the fixture's 0x4000-byte buffer, so that its idea of RDRAM
        // matches the memory it was handed.
        if (context->application() && context->application()->frameState()) {
            context->application()->frameState()->rdramSize = rdram.size();
        }
        return context;
    }

    // A graphics task whose list is one end command (or, for an unknown microcode, nothing).
    void sendTask(LumoContext& context) {
        kalvane::OSTask task{};
        task.type = kalvane::task_type_graphics;
        // Without the segment bits this is offset 0x100, inside the 0x4000-byte buffer, which
        // starts out zeroed.
        task.data_ptr = 0x80000100u;
        context.send_dl(&task);
    }

    // Writes the two figures directly in place of a real swap chain. The fields are shared with
    // the renderer's threads, hence the lock, which is released on return so that the context's
    // own calls can take it.
    void setSwapChain(LumoContext& context, uint32_t height, uint32_t rate) {
        Lumo::SharedResources& shared = *context.application()->shared();
        std::lock_guard lock(shared.configurationMutex);
        shared.swapChainHeight = height;
        shared.swapChainRate = rate;
    }

    harness::TempFolder folder;
    std::string savedDataHome;
    Backends backends;
    // Serves both as what the graphicsConfig hook returns and as the old settings in the
    // update_config tests. Those tests change a copy, so this one stays the baseline.
    kalvane::renderer::GraphicsConfig config;
    std::array<uint32_t, 14> vi{};
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x4000);
    std::vector<bool> msaaSupport;
    std::vector<uint32_t> forwardedRates;
    std::vector<std::string> boxes;
    // The switch of each pack by id: its type, its number of values and its current value, as in
    // {Enum, 2, 0} for a two-valued switch that is off.
    std::map<std::string, TexturePackSwitch> switches;
    std::vector<std::vector<std::string>> reloads;
    std::string errors;
};

// Each option is set before creation and then read back in the renderer's own terms. The context
// lives in an inner block so that the check for leftover threads comes after its destruction.
TEST_F(ContextFixture, CreationMapsTheSettingsAndReportsItsResult) {
    config.res_option = 1;
    // Also scales the resolution: res_option 1 alone gives a multiplier of 2.0, as the settings
    // test below shows, and with this 2 it becomes 4.0, while the downsample multiplier becomes 2.
    config.ds_option = 2;
    config.hr_option = 1;
    config.msaa_option = 0;
    config.hpfb_option = 2;
    config.api_option = 2; // Vulkan
    backends.vulkan.capabilities.sampleLocations = true;
    // Each bit's value is the sample count it stands for. Colour has 1, 2, 4 and 8 and depth has
    // 1, 2 and 4, so the largest common count is 4, which is level 2.
    backends.vulkan.sampleCounts = {{ostrel::RenderFormat::R8G8B8A8_UNORM, 0x1 | 0x2 | 0x4 | 0x8},
                                    {Lumo::RenderTarget::depthBufferFormat(), 0x1 | 0x2 | 0x4}};
    {
        auto context = create(true);
        ASSERT_TRUE(context->valid());
        EXPECT_EQ(context->get_setup_result(), kalvane::renderer::SetupResult::Success);
        EXPECT_EQ(context->get_chosen_api(), kalvane::renderer::GraphicsApi::Vulkan);
        const Lumo::Application& app = *context->application();
        EXPECT_EQ(app.userConfig.resolution, UC::Resolution::Manual);
        EXPECT_EQ(app.userConfig.resolutionMultiplier, 4.0);
        EXPECT_EQ(app.userConfig.downsampleMultiplier, 2);
        EXPECT_EQ(app.userConfig.extAspectRatio, UC::AspectRatio::Manual);
        EXPECT_EQ(app.userConfig.internalColorFormat, UC::InternalColorFormat::Standard);
        EXPECT_EQ(app.userConfig.graphicsAPI, UC::GraphicsAPI::Vulkan);
        EXPECT_EQ(app.userConfig.displayBuffering, 1);
        EXPECT_TRUE(app.userConfig.developerMode);
        EXPECT_EQ(app.enhancementConfig.f3dexForceBranch, 1);
        EXPECT_EQ(app.enhancementConfig.texturesScaleLOD, 1u);
        EXPECT_EQ(app.enhancementConfig.presentationMode,
                  Lumo::EnhancementConfiguration::PresentationMode::SkipBuffering);
        EXPECT_TRUE(app.emulatorConfig.framebufferRenderToRAM);
        EXPECT_EQ(get_max_msaa_level(), 2u); // 2 and 4 samples are common to both formats
        // Comparing the whole vector also proves that the support was reported exactly once.
        EXPECT_EQ(msaaSupport, std::vector<bool>{true});
        // The configuration file is off: nothing is written into the data folder.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
        context->shutdown();
    }
    EXPECT_EQ(liveThreadsNamed("Lumo"), 0u);
}

// The API asked for is still reported after a failure, next to the reason, so the caller can tell
// which one did not work. Each case builds a new context under the same hooks.
TEST_F(ContextFixture, AFailedCreationLeavesAnInvalidContextWithTheResult) {
    struct Case {
        int32_t apiOption;
        // Applied to the Vulkan and the D3D12 backend alike, so no device can come from the other
        // one when this is false. In the Metal case it is true, which shows that the API itself is
        // refused and not a lack of devices.
        bool vulkanDevices;
        kalvane::renderer::SetupResult result;
        kalvane::renderer::GraphicsApi api;
    };
    const Case cases[] = {
        {3, true, kalvane::renderer::SetupResult::InvalidGraphicsAPI, kalvane::renderer::GraphicsApi::Metal},
        {0, false, kalvane::renderer::SetupResult::GraphicsDeviceNotFound, kalvane::renderer::GraphicsApi::D3D12},
        {2, false, kalvane::renderer::SetupResult::GraphicsDeviceNotFound, kalvane::renderer::GraphicsApi::Vulkan},
    };
    for (const Case& c : cases) {
        config.api_option = c.apiOption;
        backends.vulkan.makesDevices = c.vulkanDevices;
        backends.d3d12.makesDevices = c.vulkanDevices;
        auto context = create();
        EXPECT_FALSE(context->valid()) << c.apiOption;
        EXPECT_EQ(context->get_setup_result(), c.result) << c.apiOption;
        EXPECT_EQ(context->get_chosen_api(), c.api) << c.apiOption;
        EXPECT_EQ(context->application(), nullptr);
        // A context without a renderer still answers the runtime.
        EXPECT_EQ(context->get_resolution_scale(), 1.0f);
        EXPECT_EQ(context->get_display_framerate(), 0u);
        // These three calls have no results to compare. The test is that they return although
        // application() is null.
        context->update_screen();
        sendTask(*context);
        context->shutdown();
    }
}

// The scale is the height divided by 240, rounded up and at least 1. So 240 gives 1, 241 already
// gives 2, 719 and 720 both give 3, and 1080, which is 4.5 times 240, gives 5. A height of 0,
// before any swap chain is measured, gives 1.
TEST_F(ContextFixture, TheResolutionScaleFollowsTheSwapChainHeight) {
    config.res_option = 2; // the window's integer scale
    auto context = create();
    ASSERT_TRUE(context->valid());
    const std::pair<uint32_t, float> cases[] = {{0, 1.0f},   {240, 1.0f}, {241, 2.0f},
                                                {719, 3.0f}, {720, 3.0f}, {1080, 5.0f}};
    for (const auto& [height, scale] : cases) {
        setSwapChain(*context, height, 60);
        EXPECT_EQ(context->get_resolution_scale(), scale) << height;
    }
}

// The return value tells the runtime whether to take the new settings as its baseline, which is a
// separate matter from whether the renderer changed anything. The API-only case returns true with
// the renderer untouched.
TEST_F(ContextFixture, SettingsChangesApplyOnlyWhatChanged) {
    auto context = create();
    ASSERT_TRUE(context->valid());
    Lumo::Application& app = *context->application();

    // Nothing changed: not taken.
    EXPECT_FALSE(context->update_config(config, config));

    // Only the API: taken (the runtime keeps it as the baseline) but nothing in the renderer moves.
    const UC before = app.userConfig;
    kalvane::renderer::GraphicsConfig apiOnly = config;
    apiOnly.api_option = 1;
    EXPECT_TRUE(context->update_config(config, apiOnly));
    EXPECT_EQ(app.userConfig, before);
    {
        // The inner block gives the mutex back before the next update_config, which changes the
        // shared copy that this mutex guards.
        std::lock_guard lock(app.shared()->configurationMutex);
        EXPECT_EQ(app.shared()->userConfiguration, before);
        EXPECT_FALSE(app.shared()->discardFramebuffers);
    }

    // The resolution: the shared copy changes and the framebuffers are discarded.
    kalvane::renderer::GraphicsConfig resolution = config;
    resolution.res_option = 1;
    // The old settings are again config and not apiOnly, so the resolution is the one difference
    // the context sees.
    EXPECT_TRUE(context->update_config(config, resolution));
    EXPECT_EQ(app.userConfig.resolution, UC::Resolution::Manual);
    EXPECT_EQ(app.userConfig.resolutionMultiplier, 2.0);
    // Declared after the context, so it is released before the context is destroyed at the end of
    // the test.
    std::lock_guard lock(app.shared()->configurationMutex);
    EXPECT_EQ(app.shared()->userConfiguration.resolutionMultiplier, 2.0);
    EXPECT_TRUE(app.shared()->discardFramebuffers);
    EXPECT_TRUE(app.shared()->userConfigurationChanged);
}

TEST_F(ContextFixture, InstantPresentReachesTheSharedEnhancements) {
    auto context = create();
    ASSERT_TRUE(context->valid());
    Lumo::SharedResources& shared = *context->application()->shared();
    using Mode = Lumo::EnhancementConfiguration::PresentationMode;
    {
        // The block ends before enable_instant_present, which writes the same guarded
        // configuration; holding the lock across that call could block it forever.
        std::lock_guard lock(shared.configurationMutex);
        EXPECT_EQ(shared.enhancementConfiguration.presentationMode, Mode::SkipBuffering);
        EXPECT_EQ(shared.enhancementConfiguration.f3dexForceBranch, 1);
    }
    context->enable_instant_present();
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_EQ(shared.enhancementConfiguration.presentationMode, Mode::PresentEarly);
}

// Sample locations and matching masks for both formats are set before creation, because the level
// the device can reach is worked out from them. The change from 1 to 4 samples then has to reach
// the description, the frame state and the shaders together.
TEST_F(ContextFixture, AMultisamplingChangeRebuildsTheSampleCountWhenTheDeviceHasSampleLocations) {
    backends.vulkan.capabilities.sampleLocations = true;
    backends.vulkan.sampleCounts = {{ostrel::RenderFormat::R8G8B8A8_UNORM, 0x1 | 0x2 | 0x4},
                                    {Lumo::RenderTarget::depthBufferFormat(), 0x1 | 0x2 | 0x4}};
    auto context = create();
    ASSERT_TRUE(context->valid());
    EXPECT_EQ(context->application()->multisamplingDescription().sampleCount, 1u);
    kalvane::renderer::GraphicsConfig msaa = config;
    msaa.msaa_option = 2; // 4x
    EXPECT_TRUE(context->update_config(config, msaa));
    EXPECT_EQ(context->application()->multisamplingDescription().sampleCount, 4u);
    // The frame state keeps the base-two logarithm: 4 samples are stored as 2.
    EXPECT_EQ(context->application()->frameState()->multisamplingLog2, 2u);
    EXPECT_NE(context->application()->shaders()->textureCopyMS.pipeline, nullptr);
}

TEST_F(ContextFixture, ARefreshRateOfZeroIsRememberedButNeverForwarded) {
    auto context = create();
    ASSERT_TRUE(context->valid());
    // Each step is the measured rate and everything forwarded so far. A rate is forwarded when it
    // is not zero and differs from the last one remembered. Since zero is remembered too, the
    // final 144 goes out a second time although 144 was also the last rate forwarded.
    const std::pair<uint32_t, std::vector<uint32_t>> steps[] = {
        {0, {}}, {60, {60}}, {60, {60}}, {0, {60}}, {144, {60, 144}}, {0, {60, 144}}, {144, {60, 144, 144}},
    };
    for (const auto& [rate, forwarded] : steps) {
        setSwapChain(*context, 480, rate);
        context->update_screen();
        EXPECT_EQ(context->lastRefreshRate(), rate);
        EXPECT_EQ(context->get_display_framerate(), rate);
        EXPECT_EQ(forwardedRates, forwarded) << rate;
    }
}

// The address lies at 1 MiB, far past the fixture's 0x4000 bytes, so the workload has to be made
// without touching RDRAM there.
TEST_F(ContextFixture, TheDummyWorkloadFillsTheScreenAndSubmitsOneFrame) {
    auto context = create();
    ASSERT_TRUE(context->valid());
    context->send_dummy_workload(0x00100000);
    Lumo::State* state = context->application()->frameState();
    EXPECT_EQ(state->rdp->colorImage.address, 0x00100000u);
    EXPECT_EQ(state->rdp->colorImage.width, 320u);
    EXPECT_EQ(state->rdp->colorImage.siz, 2u);
    // One frame was handed to the workload queue, with the fill in its one pair.
    EXPECT_EQ(state->frameCounter, 1u);
    EXPECT_EQ(state->submittedInfo.workloadId, 1u);
    // Its black frame never goes back into RDRAM, which a game starting meanwhile already uses.
    EXPECT_TRUE(state->pendingRamCopies.empty());
}

// Requests are collected until a task arrives and then answered with at most one reload. The steps
// build on each other: packs enabled early stay enabled, so "three" shows up in each later list
// until it is disabled.
TEST_F(ContextFixture, TexturePackRequestsApplyAtTheNextGraphicsTask) {
    auto context = create();
    ASSERT_TRUE(context->valid());

    // An Enum switch of three values is not a switch: only the pack itself is enabled.
    switches["three"] = {ModOptionType::Enum, 3, 0};
    enable_texture_pack("three");
    EXPECT_TRUE(reloads.empty()); // nothing happens before the next task
    sendTask(*context);
    EXPECT_EQ(reloads, (std::vector<std::vector<std::string>>{{"three@/mods/three"}}));

    // Enable, secondary disable and update in one drain: one reload, without that pack.
    reloads.clear();
    // The switch itself is on, so it is the secondary disable below that keeps this pack out of
    // the list.
    switches["hd"] = {ModOptionType::Bool, 0, 1};
    enable_texture_pack("hd");
    secondary_disable_texture_pack("hd");
    trigger_texture_pack_update();
    sendTask(*context);
    EXPECT_EQ(reloads, (std::vector<std::vector<std::string>>{{"three@/mods/three"}}));

    // A two-valued Enum switch that is off keeps the pack out; switched on it comes back.
    reloads.clear();
    // With exactly two values the Enum counts as a switch, and its value 0 means off. The
    // secondary enable below then overrides this without the entry in switches being changed.
    switches["two"] = {ModOptionType::Enum, 2, 0};
    enable_texture_pack("two");
    sendTask(*context);
    secondary_enable_texture_pack("two");
    sendTask(*context);
    EXPECT_EQ(reloads,
              (std::vector<std::vector<std::string>>{{"three@/mods/three"}, {"three@/mods/three", "two@/mods/two"}}));

    // A task without requests reloads nothing.
    reloads.clear();
    sendTask(*context);
    EXPECT_TRUE(reloads.empty());

    // Disabling the last pack clears the replacements instead of loading an empty list.
    for (const char* id : {"three", "hd", "two"}) disable_texture_pack(id);
    // The three disables are drained together, so a single clear is recorded and not one reload
    // per pack.
    sendTask(*context);
    EXPECT_EQ(reloads, (std::vector<std::vector<std::string>>{{"(cleared)"}}));
    EXPECT_TRUE(enabled_texture_packs().empty());
}

// No context is created, as the check needs nothing but the message box hook. The last argument
// decides whether a misshapen switch is reported; the answer is the same with or without it.
TEST_F(ContextFixture, MisshapenTexturePackSwitchesAreReportedWhenAsked) {
    EXPECT_TRUE(is_texture_pack_enable_option(TexturePackOptionId, ModOptionType::Bool, 0, true));
    EXPECT_TRUE(is_texture_pack_enable_option(TexturePackOptionId, ModOptionType::Enum, 2, true));
    // An option with another id is simply not the switch, so its three values raise no message
    // even with reporting on.
    EXPECT_FALSE(is_texture_pack_enable_option("other", ModOptionType::Enum, 3, true));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(is_texture_pack_enable_option(TexturePackOptionId, ModOptionType::Enum, 3, false));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(is_texture_pack_enable_option(TexturePackOptionId, ModOptionType::Enum, 3, true));
    EXPECT_FALSE(is_texture_pack_enable_option(TexturePackOptionId, ModOptionType::Other, 0, true));
    // An ASSERT, because the next two lines index the vector and would read past its end if a
    // message were missing.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("doesn't have exactly 2 values."), std::string::npos);
    EXPECT_NE(boxes[1].find("is not an enum."), std::string::npos);
}

// The level is the base-two logarithm of the largest usable sample count. Counts are tried upwards
// from 2 and the first one missing from either mask ends the search: masks 0x7 and 0x3 share 2 but
// not 4, giving level 1. Without sample locations the level is 0 whatever the masks hold.
TEST(MaxMsaaLevel, CountsCommonToBothFormatsInOrder) {
    struct Case {
        bool sampleLocations;
        ostrel::RenderSampleCounts color, depth;
        uint32_t level;
    };
    const Case cases[] = {
        {false, 0xF, 0xF, 0}, {true, 0x1, 0x1, 0}, {true, 0x3, 0x3, 1},
        {true, 0x7, 0x3, 1},  {true, 0xF, 0xF, 3}, {true, 0x1 | 0x4 | 0x8, 0xF, 0}, // no 2x: nothing above it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maxMsaaLevel(c.sampleLocations, c.color, c.depth), c.level) << c.color << " " << c.depth;
    }
}

} // namespace
} // namespace quarnui::renderer
