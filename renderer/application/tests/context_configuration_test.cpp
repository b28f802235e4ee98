/*
 * Checks how stored option numbers become renderer settings, how a change between two option sets
 * is classified, and how texture pack actions are queued and applied. The configuration tests call
 * free functions on plain structs, so they need no window or device. The texture pack tests push
 * actions into a queue and then drain it into a recording target, which shows both the resulting
 * pack list and how many reloads it took. Rows and values sit at limits, such as zero, negative or
 * oversized options, because these numbers can come from a stored file.
 */
#include "lumo/context_configuration.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace quarnui::renderer;
using UC = Lumo::UserConfiguration;
using kalvane::renderer::GraphicsConfig;

TEST(ContextConfiguration, ResolutionOptionsTable) {
    struct Case {
        int32_t res, ds;
        UC::Resolution resolution;
        double multiplier;
        int32_t downsample;
    };
    // With a manual resolution the multiplier is the option's own scale times the downsample
    // factor: res 1 stands for 2x, so ds 2 gives 2 * 2 = 4. A ds of 0 counts as 1, and both the
    // factor and the product stop at 32. A res outside the known options, such as -7, ends as
    // WindowIntegerScale, where the downsample stays 1 whatever ds says.
    const Case cases[] = {
        {0, 0, UC::Resolution::Manual, 1.0, 1},
        {0, 2, UC::Resolution::Manual, 2.0, 2},
        {1, 2, UC::Resolution::Manual, 4.0, 2},
        {1, 1000000, UC::Resolution::Manual, 32.0, 32}, // clamped as a stored file is
        {2, 4, UC::Resolution::WindowIntegerScale, 2.0, 1},
        {-7, 4, UC::Resolution::WindowIntegerScale, 2.0, 1},
    };
    for (const Case& c : cases) {
        GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        UC user;
        applyGraphicsConfig(config, user);
        EXPECT_EQ(user.resolution, c.resolution) << c.res << "/" << c.ds;
        EXPECT_DOUBLE_EQ(user.resolutionMultiplier, c.multiplier) << c.res << "/" << c.ds;
        EXPECT_EQ(user.downsampleMultiplier, c.downsample) << c.res << "/" << c.ds;
        EXPECT_EQ(user.displayBuffering, 1);
    }
}

TEST(ContextConfiguration, OtherOptionsAndOutOfRangeValues) {
    GraphicsConfig config;
    config.hr_option = 1;
    config.ar_option = 2;
    // Out-of-range values are pulled to the nearest limit instead of being refused: 99 ends as
    // MSAA8X, and the manual rate of 5 below is raised to 10.
    config.msaa_option = 99;
    config.rr_option = 2;
    config.rr_manual_value = 5;
    config.hpfb_option = 2;
    UC user;
    user.graphicsAPI = UC::GraphicsAPI::Metal; // not the options' to change
    applyGraphicsConfig(config, user);
    EXPECT_EQ(user.extAspectRatio, UC::AspectRatio::Manual);
    EXPECT_DOUBLE_EQ(user.extAspectTarget, 16.0 / 9.0);
    EXPECT_EQ(user.aspectRatio, UC::AspectRatio::Manual);
    EXPECT_EQ(user.antialiasing, UC::Antialiasing::MSAA8X);
    EXPECT_EQ(user.refreshRate, UC::RefreshRate::Manual);
    EXPECT_EQ(user.refreshRateTarget, 10);
    EXPECT_EQ(user.internalColorFormat, UC::InternalColorFormat::Standard);
    EXPECT_EQ(user.graphicsAPI, UC::GraphicsAPI::Metal);

    // The same user object is applied to again, so this also shows that new options replace what
    // the first call left behind.
    config.hr_option = 2;
    config.hpfb_option = 1;
    applyGraphicsConfig(config, user);
    EXPECT_EQ(user.extAspectRatio, UC::AspectRatio::Expand);
    EXPECT_EQ(user.internalColorFormat, UC::InternalColorFormat::High);
}

// Option numbers outside 1 to 3 give Automatic, on both sides of the range (0 and 4).
TEST(ContextConfiguration, ApiNumbering) {
    EXPECT_EQ(graphicsApiFromOption(1), UC::GraphicsAPI::D3D12);
    EXPECT_EQ(graphicsApiFromOption(2), UC::GraphicsAPI::Vulkan);
    EXPECT_EQ(graphicsApiFromOption(3), UC::GraphicsAPI::Metal);
    EXPECT_EQ(graphicsApiFromOption(0), UC::GraphicsAPI::Automatic);
    EXPECT_EQ(graphicsApiFromOption(4), UC::GraphicsAPI::Automatic);
    EXPECT_EQ(runtimeGraphicsApi(UC::GraphicsAPI::Automatic), kalvane::renderer::GraphicsApi::Auto);
    EXPECT_EQ(runtimeGraphicsApi(UC::GraphicsAPI::Vulkan), kalvane::renderer::GraphicsApi::Vulkan);
    EXPECT_EQ(runtimeGraphicsApi(UC::GraphicsAPI::D3D12), kalvane::renderer::GraphicsApi::D3D12);
}

TEST(ContextConfiguration, UpdateDecisions) {
    GraphicsConfig before;
    GraphicsConfig after = before;
    EXPECT_FALSE(compareGraphicsConfig(before, after).changed);

    after.api_option = 2; // takes effect at the next start only
    ConfigChange change = compareGraphicsConfig(before, after);
    EXPECT_TRUE(change.changed);
    EXPECT_FALSE(change.discardFramebuffers);
    EXPECT_FALSE(change.multisamplingChanged);
    EXPECT_FALSE(change.fullScreenChanged);

    // Starting again from the unchanged options keeps each step to a single difference, so a flag
    // can only come from the option set here.
    after = before;
    after.msaa_option = 2;
    change = compareGraphicsConfig(before, after);
    EXPECT_TRUE(change.discardFramebuffers);
    EXPECT_TRUE(change.multisamplingChanged);

    after = before;
    after.wm_option = 1;
    change = compareGraphicsConfig(before, after);
    EXPECT_TRUE(change.fullScreenChanged);
    EXPECT_TRUE(change.fullScreen);
    EXPECT_FALSE(change.discardFramebuffers);

    // The pointer to member runs the same check over three options. Each of them must discard the
    // framebuffers on its own.
    for (int32_t GraphicsConfig::*field :
         {&GraphicsConfig::res_option, &GraphicsConfig::ar_option, &GraphicsConfig::ds_option}) {
        after = before;
        after.*field = 5;
        EXPECT_TRUE(compareGraphicsConfig(before, after).discardFramebuffers);
    }
}

// The integer scale is the window height divided by 240, rounded up and never below 1. So 719 and
// 720 give 3, 721 already gives 4, and 100 or a height of 0 gives 1.
TEST(ContextConfiguration, ResolutionScale) {
    UC user;
    user.resolution = UC::Resolution::WindowIntegerScale;
    EXPECT_FLOAT_EQ(resolutionScale(user, 719), 3.0f);
    EXPECT_FLOAT_EQ(resolutionScale(user, 720), 3.0f);
    EXPECT_FLOAT_EQ(resolutionScale(user, 721), 4.0f);
    EXPECT_FLOAT_EQ(resolutionScale(user, 0), 1.0f);
    EXPECT_FLOAT_EQ(resolutionScale(user, 100), 1.0f);
    user.resolution = UC::Resolution::Manual;
    user.resolutionMultiplier = 2.5;
    // A manual multiplier is returned as it is, fraction included; the window height plays no
    // part.
    EXPECT_FLOAT_EQ(resolutionScale(user, 0), 2.5f);
    user.resolution = UC::Resolution::Original;
    EXPECT_FLOAT_EQ(resolutionScale(user, 1080), 1.0f);
}

// A repeated rate is forwarded once, and zero reaches last() but not the callback. That is why
// four updates leave only 60 and 144.
TEST(ContextConfiguration, RefreshRateZeroIsRememberedButNotForwarded) {
    std::vector<uint32_t> forwarded;
    RefreshRateForwarder forwarder([&](uint32_t rate) { forwarded.push_back(rate); });
    forwarder.update(60);
    forwarder.update(60);
    forwarder.update(0);
    forwarder.update(144);
    EXPECT_EQ(forwarded, (std::vector<uint32_t>{60, 144}));
    forwarder.update(0);
    EXPECT_EQ(forwarder.last(), 0u);
}

TEST(TexturePacks, EnableOptionShapes) {
    std::vector<std::string> errors;
    auto report = [&](const std::string& line) { errors.push_back(line); };
    // A foreign id is simply not the switch, so it is refused without a report. Only an option
    // that carries the special id but has the wrong shape is reported.
    EXPECT_FALSE(isTexturePackEnableOption("other", ModOptionType::Bool, 0, report));
    EXPECT_TRUE(isTexturePackEnableOption(TexturePackOptionId, ModOptionType::Bool, 0, report));
    EXPECT_TRUE(isTexturePackEnableOption(TexturePackOptionId, ModOptionType::Enum, 2, report));
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(isTexturePackEnableOption(TexturePackOptionId, ModOptionType::Enum, 3, report));
    EXPECT_FALSE(isTexturePackEnableOption(TexturePackOptionId, ModOptionType::Other, 0, report));
    EXPECT_FALSE(isTexturePackEnableOption(TexturePackOptionId, ModOptionType::Other, 0, nullptr));
    // Three calls were refused for their shape but two lines are expected, since the last one
    // passed no reporter. The assertion stops the test before errors is indexed past its end.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Mod has the special config option id for enabling an HD texture pack "
                         "(\"_quarn_texture_pack_enabled\"), but the config option doesn't have exactly 2 values.");
    EXPECT_EQ(errors[1], "Mod has the special config option id for enabling an HD texture pack "
                         "(\"_quarn_texture_pack_enabled\"), but the config option is not an enum.");
}

// Records what a drain does. The callbacks capture this, so an instance must stay where it was
// made: a copy would still write to the first one's loads and clears.
struct PackTarget {
    std::vector<std::vector<TexturePackActions::Directory>> loads;
    int clears = 0;
    TexturePackActions::Target target{[](const std::string& id) { return id == "ghost" ? "" : "/mods/" + id + ".nrm"; },
                                      [this](const auto& list) { loads.push_back(list); }, [this] { ++clears; }};
};

TEST(TexturePacks, DrainAppliesActionsInOneReload) {
    TexturePackActions actions;
    PackTarget target;
    EXPECT_FALSE(actions.drain(target.target));

    // An Enum switch of three values is no switch: only the enable is queued.
    const bool hasSwitch = isTexturePackEnableOption(TexturePackOptionId, ModOptionType::Enum, 3, nullptr);
    // The pack zeta is enabled and then held back by its secondary switch, so only alpha reaches
    // the list. Four queued actions still cause a single load.
    actions.enable("zeta", hasSwitch, true);
    actions.enable("alpha", false, false);
    actions.push(TexturePackActions::Kind::SecondaryDisable, "zeta");
    actions.push(TexturePackActions::Kind::Update);
    EXPECT_TRUE(actions.drain(target.target));
    ASSERT_EQ(target.loads.size(), 1u);
    ASSERT_EQ(target.loads[0].size(), 1u);
    EXPECT_EQ(target.loads[0][0].modId, "alpha");
    EXPECT_EQ(target.loads[0][0].path, "/mods/alpha.nrm");

    // Lifting the secondary disable brings zeta back without a new enable. Each load passes the
    // whole list, not the difference, and in id order: zeta was enabled first but comes last. A
    // pack whose path lookup yields nothing, like ghost, keeps its place.
    actions.push(TexturePackActions::Kind::SecondaryEnable, "zeta");
    actions.enable("ghost", false, false);
    EXPECT_TRUE(actions.drain(target.target));
    ASSERT_EQ(target.loads.size(), 2u);
    ASSERT_EQ(target.loads[1].size(), 3u);
    EXPECT_EQ(target.loads[1][0].modId, "alpha");
    EXPECT_EQ(target.loads[1][1].modId, "ghost");
    EXPECT_EQ(target.loads[1][1].path, "");
    EXPECT_EQ(target.loads[1][2].modId, "zeta");

    // When no pack remains, the target is cleared once instead of being given another list to
    // load, so the load count stays at 2.
    for (const char* id : {"alpha", "ghost", "zeta"}) actions.push(TexturePackActions::Kind::Disable, id);
    EXPECT_TRUE(actions.drain(target.target));
    EXPECT_EQ(target.clears, 1);
    EXPECT_EQ(target.loads.size(), 2u);
}

TEST(TexturePacks, ActionsFromManyThreadsAreNeverDropped) {
    TexturePackActions actions;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&actions, t] {
            // Each thread's ids start 1000 apart and it uses only 600 of them, so none collide and
            // exactly 4 * 600 = 2400 packs must come out.
            for (int i = 0; i < 600; ++i) actions.push(TexturePackActions::Kind::Enable, std::to_string(t * 1000 + i));
        });
    }
    // Joining first makes sure that every push has finished before the single drain.
    for (auto& producer : producers) producer.join();
    PackTarget target;
    EXPECT_TRUE(actions.drain(target.target));
    EXPECT_EQ(actions.enabledPacks().size(), 2400u);
}

} // namespace
