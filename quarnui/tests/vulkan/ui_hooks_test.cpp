// The UI's render hooks on lavapipe, driven as the renderer application drives them: the init hook
// with the device, then per presented frame the target cleared and selected, the draw hook, and the
// frame read back. The hooks build their renderer through the default factory (the render
// interface), so what reaches the target is the real drawing of the shown documents.
//
// Faked, each for a reason: the font engine (no font files where tests run; the launcher draws
// boxes only), the launcher menu (the frontend menus do not exist yet: a document with one box),
// the game status (the launcher shows only before the game starts), and message boxes (recorded).
#include "quarnui/element.h"
#include "quarnui/program_config.h"
#include "quarnui/render_interface.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include "quarninput/seams.h"

#include <quarndoc/font.h>
#include <quarndoc_testing/doc_fixture.h>

#include "frame_target.h"
#include "vulkan_test_support.h"

#include <string>
#include <vector>

namespace {

using namespace ostrel;
using quarndoc::Colourb;

std::string Text(Colourb c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha);
}

// The launcher stand-in: one red box 100 x 40 dp at (20, 20) dp.
quarnui::ContextId g_launcher = quarnui::kNoContext;
int g_launcher_updates = 0;

void init_launcher() {
    g_launcher = quarnui::create_context();
    g_launcher.open();
    auto* box =
        g_launcher.create_element<quarnui::Element>(g_launcher.get_root_element(), 0u, std::string("div"), false);
    box->set_position(quarnui::Position::Absolute);
    box->set_left(20, quarnui::Unit::Dp);
    box->set_top(20, quarnui::Unit::Dp);
    box->set_width(100, quarnui::Unit::Dp);
    box->set_height(40, quarnui::Unit::Dp);
    box->set_background_color(quarnui::Color{255, 0, 0, 255});
    g_launcher.close();
}

class UiHooksOnDevice : public vktest::VulkanDeviceSuite, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        ASSERT_NE(device(), nullptr);
        quarnui::render_testing::set_sample_count_override(GetParam());
        quarndoc::SetFontEngine(&fonts);
        fonts.Declare(quarnui::get_asset_path("Primary.ttf").string(), {quarndoc_testing::kFakeFamily, 400, false, {}});
        quarnui::register_primary_font("Primary.ttf", quarndoc_testing::kFakeFamily);
        quarnui::FrontendHooks hooks;
        hooks.init_launcher_menu = &init_launcher;
        hooks.get_launcher_context = [] { return g_launcher; };
        hooks.update_launcher_menu = [] { ++g_launcher_updates; };
        quarnui::set_frontend_hooks(hooks);
        quarninput::set_runtime_hooks({[] { return false; }, nullptr});
        quarnui::set_message_sink([this](const std::string& text) { messages.push_back(text); });
        g_launcher_updates = 0;
        quarnui::init_hook(vulkanInterface(), device());
    }

    void TearDown() override {
        quarnui::deinit_hook();
        g_launcher = quarnui::kNoContext;
        quarnui::set_frontend_hooks({});
        quarnui::set_message_sink(nullptr);
        quarninput::set_runtime_hooks({});
        quarndoc::SetFontEngine(nullptr);
        quarnui::render_testing::set_sample_count_override(0);
        EXPECT_TRUE(messages.empty()) << messages.front();
        VulkanDeviceSuite::TearDown();
    }

    // The renderer the default factory built, with the UI mutex held by the caller.
    quarnui::RmlRenderInterface_Lumo_impl* renderer() {
        auto* lumo = dynamic_cast<quarnui::LumoUiRenderer*>(quarnui::get_ui_state()->render_interface.get());
        return lumo != nullptr ? lumo->lumo().get_impl() : nullptr;
    }

    void Frame(quarnui_testing::FrameTarget& target) {
        target.Record(
            [](RenderCommandList* list, RenderFramebuffer* framebuffer) { quarnui::draw_hook(list, framebuffer); });
    }

    quarndoc_testing::FakeFontEngine fonts;
    std::vector<std::string> messages;
};

// With nothing shown before the game starts, the first frame shows the launcher and draws it at
// the target's pixel ratio (height / 1080, the targets being 4:3): at 540 rows the box covers
// x 10..59, y 10..29; at 1080 rows, x 20..119, y 20..59. Each frame's read-back holds only that frame's document
// pixels.
TEST_P(UiHooksOnDevice, DrawsTheLauncherAtTheTargetsPixelRatio) {
    {
        std::lock_guard lock(quarnui::ui_mutex());
        ASSERT_NE(renderer(), nullptr) << "the default factory builds the render interface";
        if (GetParam() != 0 && renderer()->sample_count() != GetParam()) GTEST_SKIP() << "no such sample count";
        RecordProperty("sample_count", int(renderer()->sample_count()));
    }
    EXPECT_FALSE(quarnui::is_context_shown(g_launcher));

    struct Probe {
        int x, y;
        Colourb colour;
    };
    const Colourb red{255, 0, 0, 255}, clear{0, 0, 0, 0};
    struct Size {
        uint32_t height;
        std::vector<Probe> probes;
    };
    const Size sizes[] = {
        {540, {{10, 10, red}, {59, 29, red}, {35, 20, red}, {60, 20, clear}, {35, 30, clear}, {9, 9, clear}}},
        {1080, {{20, 20, red}, {119, 59, red}, {70, 40, red}, {120, 40, clear}, {70, 60, clear}, {19, 19, clear}}},
    };
    for (const Size& size : sizes) {
        quarnui_testing::FrameTarget target(*device(), size.height * 4 / 3, size.height);
        for (int frame = 0; frame < 2; ++frame) {
            Frame(target);
            for (const Probe& p : size.probes) {
                EXPECT_EQ(Text(target.At(p.x, p.y)), Text(p.colour))
                    << "height " << size.height << " frame " << frame << " at " << p.x << "," << p.y;
            }
        }
    }
    EXPECT_TRUE(quarnui::is_context_shown(g_launcher));
    EXPECT_EQ(g_launcher_updates, 4);
    std::lock_guard lock(quarnui::ui_mutex());
    EXPECT_FLOAT_EQ(quarnui::get_ui_state()->context->GetDensityIndependentPixelRatio(), 1.0f);
    EXPECT_EQ(renderer()->buffers_replaced_this_frame(), 0u);
}

// A dropped device draws nothing and does not stop the frames; on the next device the launcher
// draws again.
TEST_P(UiHooksOnDevice, SurvivesADeviceChange) {
    {
        std::lock_guard lock(quarnui::ui_mutex());
        if (GetParam() != 0 && renderer()->sample_count() != GetParam()) GTEST_SKIP() << "no such sample count";
    }
    quarnui_testing::FrameTarget target(*device(), 720, 540);
    Frame(target);
    ASSERT_EQ(Text(target.At(35, 20)), Text({255, 0, 0, 255}));

    quarnui::set_render_device_hook(nullptr, nullptr);
    Frame(target);
    EXPECT_EQ(Text(target.At(35, 20)), Text({0, 0, 0, 0})) << "no device objects: nothing drawn";

    quarnui::set_render_device_hook(vulkanInterface(), device());
    Frame(target);
    EXPECT_EQ(Text(target.At(35, 20)), Text({255, 0, 0, 255}));
}

INSTANTIATE_TEST_SUITE_P(Samples, UiHooksOnDevice, ::testing::Values(0u, 4u), [](const auto& info) {
    return info.param == 0 ? std::string("default") : "samples" + std::to_string(info.param);
});

} // namespace
