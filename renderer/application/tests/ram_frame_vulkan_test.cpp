// A frame the game wrote into RDRAM without the RDP (a framebuffer no workload drew) reaches the
// window: the retrace copies it out of RDRAM, the present thread uploads it into the render target
// of the displayed framebuffer at scale 1 and shows it. On lavapipe with the validation layers, in
// a window of the private Xvfb display, read back with XGetImage.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app_test_support.h"
#include "display_test_support.h"
#include "harness/display_list_encoder.h"
#include "harness/rdram_fixture.h"
#include "lumo/lumo_context.h"

// The window system's headers last: their macros (None, Status, Bool) would rename the others'.
#include "context_window.h"

namespace quarnui::renderer {
namespace {

namespace g = harness::gbi;

const auto* const displayEnvironment = lumo_test::sdlDisplayEnvironment();

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
constexpr uint32_t RamImage = 0x300000;
constexpr uint32_t RdramSize = 0x800000;

// Quadrants of 16-bit RGBA 5551: red and green on top, blue and white below.
constexpr uint16_t Quadrants[4] = {0xF801, 0x07C1, 0x003F, 0xFFFF};
constexpr uint32_t QuadrantRgb[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

class RamFrame : public harness::RdramTest {
protected:
    void plantImage() {
        std::vector<uint8_t> bytes;
        bytes.reserve(size_t(Width) * Height * 2);
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint16_t c = Quadrants[(y >= Height / 2 ? 2 : 0) + (x >= Width / 2 ? 1 : 0)];
                bytes.insert(bytes.end(), {uint8_t(c >> 8), uint8_t(c)});
            }
        }
        g::write_console_bytes(rdram, RamImage, bytes);
    }
};

TEST_F(RamFrame, AFrameOnlyInRdramIsUploadedAndShownInTheWindow) {
    lumo_test::ContextWindow window("Lumo RAM frame");
    ASSERT_TRUE(window.open()) << window.failure;
    // The standard mode, its origin one line into the image.
    Lumo::VIRegisters mode = lumo_test::ntsc320x240();
    mode.ORIGIN = RamImage + Width * 2;
    std::array<uint32_t, 14> vi = lumo_test::viWords(mode);
    set_context_hooks(window.hooks(vi));
    plantImage();

    {
        testing::internal::CaptureStdout();
        LumoContext context(rdram, window.handle(), 1, false);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(context.valid()) << int(context.get_setup_result());
        Lumo::Application& app = *context.application();
        ASSERT_NE(app.renderSwapChain(), nullptr);
        app.frameState()->rdramSize = RdramSize;

        context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(app.frameState()->presentCounter));
        app.presents()->waitForIdle();

        // 4:3 at the window's height of 180: 240 wide from x = 40, 0.75 window pixels a console
        // pixel; the probes lie at the quadrants' centres.
        std::vector<lumo_test::WindowProbe> probes;
        for (uint32_t q = 0; q < 4; q++) {
            const float cx = (q & 1) ? 240.0f : 80.0f, cy = (q & 2) ? 180.0f : 60.0f;
            probes.push_back({40 + int(cx * 0.75f), int(cy * 0.75f), QuadrantRgb[q]});
        }
        probes.push_back({20, 90, 0x000000});
        probes.push_back({300, 90, 0x000000});
        Display* reader = XOpenDisplay(nullptr);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(lumo_test::waitForWindowProbes(reader, window.native, probes), "");
        XCloseDisplay(reader);

        context.shutdown();
        EXPECT_EQ(Lumo::apptest::liveThreadsNamed("Lumo"), 0u);
    }
    window.close();
    EXPECT_EQ(window.validationErrors(), 0u);
}

} // namespace
} // namespace quarnui::renderer
