// End to end on lavapipe: a mod's RGBA32 texture made through the export, shown in an image view
// built through the exports, drawn by the UI's own draw hook and read back from the device.
#include "../api_calls.h"
#include "../hook_fixture.h"

#include "quarnui/render_interface.h"

#include "frame_target.h"
#include "quarn/rdram.h"
#include "vulkan_test_support.h"

#include <bit>

namespace {

using namespace quarnui_testing;

class ModTextureOnDevice : public HookFixture, public GuestCalls {
protected:
    static void SetUpTestSuite() {
        quarnui::register_ui_exports();
        vulkan = vktest::makeValidatedInterface();
        if (vulkan) device = vktest::makeDevice(*vulkan);
    }
    static void TearDownTestSuite() {
        device.reset();
        vulkan.reset();
    }
    void SetUp() override {
        ASSERT_NE(device, nullptr);
        errors_at_start = vulkan->validationErrorCount.load();
        HookFixture::SetUp();
        ASSERT_TRUE(block);
        // The UI started again, now drawing on the device.
        quarnui::deinit_hook();
        // The renderer the program itself builds, so the texture reaches the device through the
        // shipped pairing of the UI state and the render interface.
        quarnui::set_ui_renderer_factory(&quarnui::make_lumo_ui_renderer);
        quarnui::init_hook(vulkan.get(), device.get());
        target = std::make_unique<FrameTarget>(*device, 64, 64);
    }
    void TearDown() override {
        HookFixture::TearDown();
        target.reset();
        if (vulkan) {
            EXPECT_EQ(vulkan->validationErrorCount.load(), errors_at_start) << "validation errors";
        }
    }
    // One frame of the draw hook into the target, read back.
    void DeviceFrame() {
        ostrel::RenderCommandList& list = *target->list;
        list.begin();
        const ostrel::RenderTextureBarrier to_write{target->texture.get(), ostrel::RenderTextureLayout::COLOR_WRITE};
        list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
        list.setFramebuffer(target->framebuffer.get());
        const float clear[4] = {0, 0, 0, 0};
        list.clearColor(0, clear, nullptr, 0);
        quarnui::draw_hook(&list, target->framebuffer.get());
        vktest::recordReadback(list, target->texture.get(), target->readback.get(), target->format, 64, 64);
        list.end();
        vktest::submitAndWait(*device, *target->queue, list);
        const auto* mapped = static_cast<const uint8_t*>(target->readback->map());
        ASSERT_NE(mapped, nullptr);
        target->pixels.assign(mapped, mapped + 64 * 64 * 4);
        target->readback->unmap();
    }

    static std::unique_ptr<ostrel::VulkanInterface> vulkan;
    static std::unique_ptr<ostrel::VulkanDevice> device;
    std::unique_ptr<FrameTarget> target;
    uint32_t errors_at_start = 0;
};

std::unique_ptr<ostrel::VulkanInterface> ModTextureOnDevice::vulkan;
std::unique_ptr<ostrel::VulkanDevice> ModTextureOnDevice::device;

TEST_F(ModTextureOnDevice, AModTextureIsDrawnInAnImageView) {
    // 4 x 4 opaque pixels, red 10, green 200, blue 30, in guest byte order.
    constexpr uint32_t kPixels = 0x80100000u;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t rgba[4] = {10, 200, 30, 255};
        for (uint32_t k = 0; k < 4; ++k) quarn::store_u8(rdram, kPixels + 4 * i + k, rgba[k]);
    }
    const uint32_t texture = call("quarnui_create_texture_rgba32", {.a0 = kPixels, .a1 = 4, .a2 = 4}).v0_u32();
    const uint32_t context = call("quarnui_create_context").v0_u32();
    call("quarnui_open_context", {.a0 = context});
    const uint32_t view = call("quarnui_create_imageview", {.a0 = context, .a1 = 0xFFFFFFFEu, .a2 = texture}).v0_u32();
    for (const char* side : {"quarnui_set_width", "quarnui_set_height"})
        call(side, {.a0 = view, .a1 = std::bit_cast<uint32_t>(32.0f), .a2 = 0});
    call("quarnui_set_display", {.a0 = view, .a1 = 1});
    call("quarnui_close_context", {.a0 = context});
    call("quarnui_show_context", {.a0 = context});
    DeviceFrame();
    DeviceFrame();
    const quarndoc::Colourb inside = target->At(16, 16);
    EXPECT_EQ(std::vector<int>({inside.red, inside.green, inside.blue, inside.alpha}),
              std::vector<int>({10, 200, 30, 255}));
    const quarndoc::Colourb outside = target->At(48, 48);
    EXPECT_EQ(outside.alpha, 0);
}

} // namespace
