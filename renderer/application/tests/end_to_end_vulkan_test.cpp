// The renderer end to end, as the runtime drives it, on lavapipe with the validation layers and in
// a window of the private Xvfb display: a graphics task whose display list lies in the RDRAM
// fixture (microcode recognised through an injected database row) fills the frame and, by scene,
// draws two shaded triangles through the RSP and a copy-mode texture rectangle of a CI4 texture
// (palette and indices loaded by the list's own TLUT and block loads), and ends with a full sync.
// The workload thread draws the frame into the frame state's render target, which is read back and
// compared with the project's own reference: exact for the fill, the triangles' interiors and the
// point-sampled texels (each the palette colour its index names); pixels within a pixel of a
// triangle's edge may hold either side. A screen update then shows the frame in the window, scaled
// to its height. A frame the CPU alone wrote into RDRAM is shown there too.
#include <SDL.h>
#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "app_test_support.h"
#include "display_test_support.h"
#include "harness/display_list_encoder.h"
#include "harness/rdram_fixture.h"
#include "harness/temp_folder.h"
#include "lavapipe_frame_support.h"
#include "lumo/debugger_window.h"
#include "lumo/framebuffer.h"
#include "lumo/game_editor.h"
#include "lumo/lumo_context.h"

#include <cstdlib>
#include <imgui.h>

// The window system's headers last: their macros (None, Status, Bool) would rename the others'.
#include "context_window.h"

namespace quarnui::renderer {
namespace {

namespace g = harness::gbi;
using namespace lumo_test;
using Triangle = lumo_test::Triangle<int16_t>;

const auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment(new lumo_test::SdlDisplayEnvironment);

constexpr uint32_t Width = 320;
constexpr uint32_t Height = 240;
constexpr uint32_t ColorImage = 0x100000;
constexpr uint32_t DepthImage = 0x180000;
constexpr uint32_t TextAddress = 0x200000;
constexpr uint32_t DataAddress = 0x210000;
constexpr uint32_t ListAddress = 0x220000;
constexpr uint32_t ViewportAddress = 0x230000;
constexpr uint32_t ProjectionAddress = 0x230100;
constexpr uint32_t ModelViewAddress = 0x230200;
constexpr uint32_t VertexAddress = 0x230300;
constexpr uint32_t TlutAddress = 0x230400;
constexpr uint32_t TextureAddress = 0x230500;
constexpr uint32_t RdramSize = 0x800000;

constexpr uint32_t TextureSize = 16;
constexpr int32_t RectLeft = 200, RectTop = 150;
constexpr uint32_t Palette = 3;

// Other modes: the cycle type in bits 20-21 of the high word, RGBA16 palettes in bits 14-15.
constexpr uint32_t CycleOne = 0u << 20;
constexpr uint32_t TlutRGBA16 = 2u << 14;
// Other modes' low word: compare and write depth.
constexpr uint32_t DepthCompare = 0x10, DepthUpdate = 0x20;
// F3DEX2 geometry mode: the depth buffer, shading from the vertex colours.
constexpr uint32_t GZBuffer = 0x1;
constexpr uint32_t GShade = 0x4;
constexpr uint32_t GShadingSmooth = 0x200000;

const Triangle Triangles[2] = {
    {{20, 150, 30}, {20, 50, 200}, {200, 40, 40, 255}},
    {{100, 300, 220}, {220, 150, 30}, {30, 180, 90, 255}},
};

// The texture: 16x16 four-bit indices, high nibble first, and a palette of 16 opaque colours.
struct CI4Texture {
    std::vector<uint8_t> indices; // 128 bytes
    std::array<uint16_t, 16> palette{};
    CI4Texture() {
        uint32_t seed = 12345;
        const auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 16;
        };
        for (uint32_t i = 0; i < TextureSize * TextureSize / 2; i++) indices.push_back(uint8_t(next()));
        for (uint16_t& c : palette) c = uint16_t(next() | 1);
    }
    Pixel texel(uint32_t s, uint32_t t) const {
        const uint8_t pair = indices[(t * TextureSize + s) / 2];
        return expanded5551(palette[(s & 1) ? (pair & 0xF) : (pair >> 4)]);
    }
};

// What a scene holds beyond the fill.
struct Scene {
    bool triangles = false;
    bool rectangle = false;
    // The triangles compare and write depth, against a depth image the list clears first with a
    // fill of the farthest depth into it, as the console's games clear theirs.
    bool depth = false;
};
constexpr Scene FillOnly{};
constexpr Scene FillAndTriangles{true, false};
constexpr Scene FillAndRectangle{false, true};
constexpr Scene WholeScene{true, true};
constexpr Scene DepthClearedAndTriangles{true, false, true};

// What the frame must show; empty where either side of an edge will do.
std::vector<std::optional<Pixel>> reference(const CI4Texture& texture, Scene scene) {
    std::vector<std::optional<Pixel>> expected(size_t(Width) * Height);
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            std::optional<Pixel> value = expanded5551(FillColor);
            for (const Triangle& t : Triangles) {
                if (!scene.triangles) break;
                const int inside = insideTriangle(t, float(x) + 0.5f, float(y) + 0.5f);
                if (inside == 1) value = t.color;
                if (inside == -1) value.reset();
            }
            const int32_t rx = int32_t(x) - RectLeft, ry = int32_t(y) - RectTop;
            if (scene.rectangle && rx >= 0 && ry >= 0 && rx < int32_t(TextureSize) && ry < int32_t(TextureSize))
                value = texture.texel(uint32_t(rx), uint32_t(ry));
            expected[size_t(y) * Width + x] = value;
        }
    }
    return expected;
}

class EndToEnd : public harness::RdramTest {
protected:
    // Synthetic microcode segments and the database row that names them an F3DEX2 build.
    Lumo::GBIDatabase plantMicrocode() {
        for (uint32_t i = 0; i < 0x1000; i += 4) {
            g::write_word(rdram, TextAddress + i, 0x9E3779B9u * (i + 1));
            g::write_word(rdram, DataAddress + i, 0x85EBCA6Bu * (i + 7));
        }
        Lumo::GBIDatabase database;
        database.text = {{0x400, XXH3_64bits(rdram + TextAddress, 0x400), {&f3dex2}}};
        database.data = {{0x200, XXH3_64bits(rdram + DataAddress, 0x200), {&f3dex2}}};
        return database;
    }

    // The fill, then what the scene adds to it.
    void plantScene(Scene scene) {
        // A viewport of the whole frame (scale and translation in quarter pixels) and matrices that
        // take a vertex in pixels to clip space.
        g::write_console_bytes(rdram, ViewportAddress,
                               {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0, 0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0, 0});
        g::write_matrix_s15_16(rdram, ProjectionAddress,
                               {{{2.0f / Width, 0, 0, 0}, {0, -2.0f / Height, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}});
        g::write_matrix_s15_16(rdram, ModelViewAddress, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        for (uint32_t t = 0; t < 2; t++) {
            for (uint32_t v = 0; v < 3; v++) {
                g::write_vertex(rdram, VertexAddress + 16 * (3 * t + v), Triangles[t].x[v], Triangles[t].y[v], 0, 0, 0,
                                Triangles[t].color);
            }
        }
        std::vector<uint8_t> tlut;
        for (uint16_t c : texture.palette) tlut.insert(tlut.end(), {uint8_t(c >> 8), uint8_t(c)});
        g::write_console_bytes(rdram, TlutAddress, tlut);
        g::write_console_bytes(rdram, TextureAddress, texture.indices);

        g::Command ciTile = g::rdp::setTile(0, 2, 0, 1, 0);
        ciTile.w1 |= Palette << 20;
        g::ListWriter list(rdram, ListAddress);
        if (scene.depth) {
            list.add({
                g::rdp::setDepthImage(DepthImage),
                g::rdp::setColorImage(0, 2, Width, DepthImage),
                g::rdp::setScissor(0, 0, 0, Width << 2, Height << 2),
                g::rdp::setOtherModes(CycleFill, 0),
                g::rdp::setFillColor(0xFFFCFFFCu),
                g::rdp::fillRect(0, 0, (Width - 1) << 2, (Height - 1) << 2),
                g::rdp::pipeSync(),
            });
        }
        list.add({
            g::rdp::setColorImage(0, 2, Width, ColorImage),
            g::rdp::setScissor(0, 0, 0, Width << 2, Height << 2),
            // The fill over the whole frame (fill mode covers its lower-right pixel).
            g::rdp::setOtherModes(CycleFill, 0),
            g::rdp::setFillColor((uint32_t(FillColor) << 16) | FillColor),
            g::rdp::fillRect(0, 0, (Width - 1) << 2, (Height - 1) << 2),
        });
        if (scene.triangles) {
            list.add({
                g::rdp::pipeSync(),
                // The triangles, shaded with their vertices' colours.
                g::rdp::setOtherModes(CycleOne, scene.depth ? DepthCompare | DepthUpdate : 0),
                g::rdp::setCombine(ShadeCombineH, ShadeCombineL),
                g::f3dex2::geometryMode(0xFFFFFF, (scene.depth ? GZBuffer : 0) | GShade | GShadingSmooth),
                g::f3dex2::movemem(8, 0, 16, ViewportAddress),
                g::f3dex2::mtx(ProjectionAddress, 4 | 2), // projection, load (F3DEX2 bits)
                g::f3dex2::mtx(ModelViewAddress, 2),      // model view, load
                g::f3dex2::vtx(VertexAddress, 6, 0),
                g::f3dex2::tri2(0, 1, 2, 3, 4, 5),
            });
        }
        if (scene.rectangle) {
            list.add({
                g::rdp::pipeSync(),
                // The palette at TMEM word 256 + 16 x palette, the indices loaded as 16-bit words,
                // then the texture rectangle in copy mode (four texels a step).
                g::rdp::setOtherModes(CycleCopy | TlutRGBA16, 0),
                g::rdp::setTextureImage(0, 2, 1, TlutAddress),
                g::rdp::setTile(7, 0, 0, 0, 256 + 16 * Palette),
                g::rdp::loadTLUT(7, 0, 0, 15 << 2, 0),
                g::rdp::pipeSync(),
                g::rdp::setTextureImage(2, 2, 1, TextureAddress),
                g::rdp::setTile(7, 2, 2, 0, 0),
                g::rdp::loadBlock(7, 0, 0, TextureSize * TextureSize / 4 - 1, 2048),
                g::rdp::pipeSync(),
                ciTile,
                g::rdp::setTileSize(0, 0, 0, (TextureSize - 1) << 2, (TextureSize - 1) << 2),
                {0xE4000000u | (uint32_t(RectLeft + TextureSize - 1) << 14) |
                     (uint32_t(RectTop + TextureSize - 1) << 2),
                 (uint32_t(RectLeft) << 14) | (uint32_t(RectTop) << 2)},
                g::f3dex2::rdphalf1(0),
                g::f3dex2::rdphalf2((4u << 10 << 16) | (1u << 10)),
            });
        }
        list.add({g::rdp::fullSync(), g::f3dex2::enddl()});
    }

    // The colour render target of the frame, read back at its size.
    std::vector<Pixel> readColorTarget(Lumo::Application& app, uint32_t& width, uint32_t& height) {
        Lumo::State& state = *app.frameState();
        Lumo::RenderWorker worker(app.renderDevice(), "Readback", ostrel::RenderCommandListType::DIRECT);
        std::lock_guard targets(app.shared()->renderTargetMutex);
        Lumo::RenderTarget* live =
            state.renderTargetManager.findLive({ColorImage, Width, 2, Lumo::RenderTargetKey::Color});
        if (live == nullptr) return {};
        Lumo::RenderTarget& target = *live;
        width = target.width;
        height = target.height;
        worker.commandList->begin();
        return readBackAndRun<Pixel>(worker, target.texture.get(), ostrel::RenderFormat::R8G8B8A8_UNORM, width, height);
    }

    // Sends the task through a context on a window of its own, compares the render target with
    // the reference and checks the window's picture.
    void drawAndShow(Scene scene);
    // Runs `body` with a context on a window of its own (its X window handed over too) over the
    // validated lavapipe device, then shuts the context down and counts the validation errors.
    void withContext(const std::function<void(LumoContext&, Lumo::Application&, Window)>& body);
    // The graphics task of the list at `list`, sent and drawn on the workload thread.
    void sendList(LumoContext& context, Lumo::Application& app, uint32_t list);

    // A list that fills the rectangle (inclusive edges, as fill mode draws) with `color` and ends
    // the frame.
    void plantFilledRectangle(uint32_t address, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              uint16_t color) {
        g::ListWriter list(rdram, address);
        list.add({
            g::rdp::setColorImage(0, 2, Width, ColorImage),
            g::rdp::setScissor(0, 0, 0, Width << 2, Height << 2),
            g::rdp::setOtherModes(CycleFill, 0),
            g::rdp::setFillColor((uint32_t(color) << 16) | color),
            g::rdp::fillRect(uint32_t(left) << 2, uint32_t(top) << 2, uint32_t(right) << 2, uint32_t(bottom) << 2),
            g::rdp::fullSync(),
            g::f3dex2::enddl(),
        });
    }
    // Render to RAM: each frame's image is found in RDRAM once the next list has started.
    void drawnImagesComeBackIntoRdram();
    // The framebuffer's pixels as RDRAM holds them.
    std::vector<uint16_t> rdramImage() {
        std::vector<uint8_t> bytes(size_t(Width) * Height * 2);
        Lumo::readRdramConsoleOrder(rdram, RdramSize, ColorImage, bytes.data(), bytes.size());
        std::vector<uint16_t> pixels(size_t(Width) * Height);
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        return pixels;
    }

    const Lumo::GBIDescription f3dex2{"test F3DEX2", Lumo::GBIFamilyF3DEX2, 0, 0};
    CI4Texture texture;
    // The graphics configuration's resolution option: 0 the console's, 1 twice that.
    int32_t resOption = 0;
    // The context's developer mode, which lets the inspector open.
    bool developerMode = false;
};

uint32_t rgb(const Pixel& p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

// Every pixel of the console's frame that `expected` has a value for must match exactly (the first
// dozen mismatches are reported); returns how many were compared.
uint32_t compareWithReference(const std::vector<Pixel>& pixels, uint32_t width,
                              const std::vector<std::optional<Pixel>>& expected) {
    const Comparison result = lumo_test::compareWithReference(pixels, width, expected, Width, Height, {}, 12);
    EXPECT_EQ(result.mismatches, 0u);
    return result.compared;
}

void EndToEnd::withContext(const std::function<void(LumoContext&, Lumo::Application&, Window)>& body) {
    lumo_test::ContextWindow window("Lumo end to end");
    ASSERT_TRUE(window.open()) << window.failure;
    std::array<uint32_t, 14> vi = lumo_test::viWords(lumo_test::ntsc320x240());
    ContextHooks hooks = window.hooks(vi);
    hooks.application.microcodeDatabase = [this] { return plantMicrocode(); };
    hooks.graphicsConfig = [this] {
        kalvane::renderer::GraphicsConfig config;
        config.res_option = resOption; // 0, the console's own: the target is read back as drawn
        config.hpfb_option = 2;        // eight bits a channel
        return config;
    };
    set_context_hooks(hooks);

    {
        testing::internal::CaptureStdout();
        LumoContext context(rdram, window.handle(), 1, developerMode);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(context.valid()) << int(context.get_setup_result());
        Lumo::Application& app = *context.application();
        ASSERT_NE(app.renderSwapChain(), nullptr);
        app.frameState()->rdramSize = RdramSize;
        // The ubershader is built in the background; a draw before it exists is skipped.
        app.rasterShaders()->getUber()->waitForPipelineCreation();

        body(context, app, window.native);
        context.shutdown();
        EXPECT_EQ(Lumo::apptest::liveThreadsNamed("Lumo"), 0u);
    }
    window.close();
    EXPECT_EQ(window.validationErrors(), 0u);
}

void EndToEnd::sendList(LumoContext& context, Lumo::Application& app, uint32_t list) {
    const uint64_t before = app.frameState()->submittedWorkloadId;
    kalvane::OSTask task{};
    task.type = kalvane::task_type_graphics;
    task.ucode = TextAddress;
    task.ucode_data = DataAddress;
    task.data_ptr = list;
    context.send_dl(&task);
    const uint64_t workloadId = app.frameState()->submittedWorkloadId;
    ASSERT_NE(workloadId, before) << "the full sync handed the frame over";
    ASSERT_TRUE(app.workloads()->waitForWorkloadId(workloadId));
}

void EndToEnd::drawAndShow(Scene scene) {
    plantScene(scene);
    withContext([&](LumoContext& context, Lumo::Application& app, Window native) {
        sendList(context, app, ListAddress);
        if (HasFatalFailure()) return;
        uint32_t width = 0, height = 0;
        const std::vector<Pixel> pixels = readColorTarget(app, width, height);
        ASSERT_EQ(width, Width);
        ASSERT_GE(height, Height);
        const auto expected = reference(texture, scene);
        EXPECT_GT(compareWithReference(pixels, width, expected), Width * Height * 9 / 10);

        // The retrace shows the frame: 4:3 at the window's height of 180, so 240 wide and centred,
        // 0.75 window pixels a console pixel, point for point so that single texels can be read.
        {
            std::lock_guard lock(app.shared()->configurationMutex);
            app.shared()->userConfiguration.filtering = Lumo::UserConfiguration::Filtering::Nearest;
        }
        context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(app.frameState()->presentCounter));
        app.presents()->waitForIdle();
        Display* reader = XOpenDisplay(nullptr);
        ASSERT_NE(reader, nullptr);
        struct Probe {
            uint32_t x, y; // console pixel
        };
        // A texel probe lies where a window pixel's centre falls well inside its console pixel:
        // (204, 152) and (211, 160). The VI shows the framebuffer from its first row (the origin
        // lies one line past the framebuffer's start).
        const Probe probes[] = {
            {10, 230}, {60, 60}, {230, 140}, {RectLeft + 4, RectTop + 2}, {RectLeft + 11, RectTop + 10}, {300, 10}};
        std::string failures;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            XSync(reader, False);
            failures.clear();
            for (const Probe& p : probes) {
                // The window pixel whose centre lies deepest in console pixel p: nearest filtering
                // shows that pixel or, where two meet, its neighbour; the probes lie in regions of
                // one colour at least two console pixels wide, except the texels, whose window
                // pixels have their centres inside them.
                const int wx = 40 + int(std::floor((float(p.x) + 0.5f) * 0.75f));
                const int wy = int(std::floor((float(p.y) + 0.5f) * 0.75f));
                const auto& want = expected[size_t(p.y) * Width + p.x];
                if (!want.has_value()) continue;
                const uint32_t seen = lumo_test::windowPixel(reader, native, wx, wy);
                if (seen != rgb(*want)) {
                    char line[128];
                    std::snprintf(line, sizeof line, "console (%u, %u) at (%d, %d): %06X, not %06X; ", p.x, p.y, wx, wy,
                                  seen, rgb(*want));
                    failures += line;
                }
            }
            if (failures.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(failures, "");
        XCloseDisplay(reader);
    });
}

TEST_F(EndToEnd, AFilledFrameIsDrawnOnTheWorkloadThreadAndShownScaledInTheWindow) { drawAndShow(FillOnly); }

// A frame fills the image; the game's CPU then writes a picture into it in RDRAM; the next frame
// fills a rectangle over it. The first frame's write-back finds the CPU's bytes and keeps them. The
// second frame's target shows the picture around the rectangle: the RAM sync before its list found
// the write and the workload thread wrote RDRAM's contents over the target before the rectangle.
TEST_F(EndToEnd, APictureTheCpuWroteBetweenTwoFramesLiesUnderTheSecondFramesDraws) {
    constexpr uint32_t SecondList = ListAddress + 0x1000;
    constexpr int32_t Left = 100, Top = 60, Right = 219, Bottom = 179; // inclusive, as fill mode draws
    constexpr uint16_t RectColor = (31u << 11) | (2u << 6) | (9u << 1) | 1u;
    const auto picture = [](uint32_t x, uint32_t y) -> uint16_t {
        // Checks of 16 pixels in two colours, and a stripe of another along each row's start.
        if (x < 8) return (3u << 11) | (29u << 6) | (14u << 1) | 1u;
        return ((x / 16 + y / 16) & 1) != 0 ? uint16_t((25u << 11) | (25u << 6) | (4u << 1) | 1u)
                                            : uint16_t((1u << 11) | (7u << 6) | (30u << 1) | 1u);
    };
    plantScene(FillOnly);
    plantFilledRectangle(SecondList, Left, Top, Right, Bottom, RectColor);

    withContext([&](LumoContext& context, Lumo::Application& app, Window) {
        sendList(context, app, ListAddress);
        if (HasFatalFailure()) return;
        std::vector<uint8_t> bytes;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint16_t c = picture(x, y);
                bytes.insert(bytes.end(), {uint8_t(c >> 8), uint8_t(c)});
            }
        }
        g::write_console_bytes(rdram, ColorImage, bytes);
        // The first frame's fill, due back in RDRAM as the second list starts, gives way to it.
        testing::internal::CaptureStderr();
        sendList(context, app, SecondList);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (HasFatalFailure()) return;
        EXPECT_NE(printed.find("the CPU wrote to the framebuffer at 0x00100000 before its frame was copied"),
                  std::string::npos)
            << printed;

        uint32_t width = 0, height = 0;
        const std::vector<Pixel> pixels = readColorTarget(app, width, height);
        ASSERT_EQ(width, Width);
        ASSERT_GE(height, Height);
        std::vector<std::optional<Pixel>> expected(size_t(Width) * Height);
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const bool inside =
                    int32_t(x) >= Left && int32_t(x) <= Right && int32_t(y) >= Top && int32_t(y) <= Bottom;
                expected[size_t(y) * Width + x] = expanded5551(inside ? RectColor : picture(x, y));
            }
        }
        EXPECT_EQ(compareWithReference(pixels, width, expected), Width * Height);
    });
}

// Two shaded triangles through the RSP over the fill: the vertex pass's positions land on the
// console pixels they were given.
TEST_F(EndToEnd, RspTrianglesLandOnTheirPixelsAndAreShownScaledInTheWindow) { drawAndShow(FillAndTriangles); }

TEST_F(EndToEnd, ACopyModeCI4RectangleShowsItsPaletteColoursOverTheFill) { drawAndShow(FillAndRectangle); }

// The triangles compare depth against the depth image the list cleared with a fill: nearer than
// the farthest depth, every one of their pixels is drawn.
TEST_F(EndToEnd, TrianglesComparedAgainstADepthImageClearedByAFillAreDrawn) { drawAndShow(DepthClearedAndTriangles); }

// The whole scene: the fill, two triangles through the RSP and the CI4 texture rectangle.
TEST_F(EndToEnd, TheWholeSceneMatchesTheReferenceAndIsShownScaledInTheWindow) { drawAndShow(WholeScene); }

// A frame fills the image, the next fills a rectangle over it. RDRAM holds nothing drawn until the
// second list starts, then the first frame's fill, and once the third starts, the rectangle too.
void EndToEnd::drawnImagesComeBackIntoRdram() {
    constexpr uint32_t SecondList = ListAddress + 0x1000;
    constexpr int32_t Left = 100, Top = 60, Right = 219, Bottom = 179;
    constexpr uint16_t RectColor = (31u << 11) | (2u << 6) | (9u << 1) | 1u;
    plantScene(FillOnly);
    plantFilledRectangle(SecondList, Left, Top, Right, Bottom, RectColor);
    const auto mismatches = [&](bool withRect) {
        const std::vector<uint16_t> pixels = rdramImage();
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const bool inside =
                    withRect && int32_t(x) >= Left && int32_t(x) <= Right && int32_t(y) >= Top && int32_t(y) <= Bottom;
                wrong += pixels[size_t(y) * Width + x] != (inside ? RectColor : FillColor) ? 1 : 0;
            }
        }
        return wrong;
    };

    withContext([&](LumoContext& context, Lumo::Application& app, Window) {
        sendList(context, app, ListAddress);
        if (HasFatalFailure()) return;
        EXPECT_EQ(rdramImage()[0], 0u) << "the fill is written back when the next list starts";
        sendList(context, app, SecondList);
        if (HasFatalFailure()) return;
        EXPECT_EQ(mismatches(false), 0u);
        sendList(context, app, SecondList);
        if (HasFatalFailure()) return;
        EXPECT_EQ(mismatches(true), 0u);
    });
}

TEST_F(EndToEnd, WhatAFrameDrewIsInRdramWhenTheNextListRuns) { drawnImagesComeBackIntoRdram(); }

// With the inspector open, the Game editor runs while the frame is submitted, over that frame's
// workload before the workload thread draws it: the Debugger's colouring by native samplers gives
// the fill (a draw call without tiles) its colour in the frame that recorded it, on a game that
// runs, not only once the Debugger holds a frame. Closed again, the next frame has its own fill.
TEST_F(EndToEnd, AHighlightOfTheGameEditorIsDrawnInTheFrameBeingSubmitted) {
    harness::TempFolder data; // the inspector's settings file goes into the data folder
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    plantScene(FillOnly);
    developerMode = true;
    withContext([&](LumoContext& context, Lumo::Application& app, Window) {
        const auto pixelAt = [&](uint32_t x, uint32_t y) {
            uint32_t width = 0, height = 0;
            const std::vector<Pixel> pixels = readColorTarget(app, width, height);
            return pixels.size() > size_t(y) * width + x ? rgb(pixels[size_t(y) * width + x]) : 0xFFFFFFFFu;
        };
        const uint32_t fill = rgb(expanded5551(FillColor));
        sendList(context, app, ListAddress);
        if (HasFatalFailure()) return;
        EXPECT_EQ(pixelAt(10, 10), fill);

        app.toggleInspector(); // F1
        ASSERT_NE(app.inspector(), nullptr);
        app.debugger.viewNativeSamplers = true;
        int drawn = 0;
        const Lumo::Workload* inspected = nullptr;
        // The Debugger tab's content as the Game editor draws it once that tab is chosen (choosing
        // it takes a click on the tab, which the test does not make).
        app.inspectorWindows = [&](Lumo::Application& a) {
            const Lumo::GameEditorContext& c = a.gameEditorWindow()->context;
            ++drawn;
            inspected = c.workload;
            if (c.workload == nullptr) return;
            Lumo::DrawCallKey key;
            bool keyReady = false;
            ImGui::Begin("Game editor");
            Lumo::drawDebugger(a.debugger, *c.workload, c.vi, nullptr, key, keyReady, c.framebufferManager);
            ImGui::End();
        };
        sendList(context, app, ListAddress);
        if (HasFatalFailure()) return;
        EXPECT_EQ(drawn, 1) << "once, for the frame submitted";
        EXPECT_EQ(inspected, &app.workloads()->workload(app.workloads()->previousCursor()))
            << "over the workload handed over with that frame";
        // 0x4040407F, the colour of a draw call without tiles, in the frame's own picture.
        EXPECT_EQ(pixelAt(10, 10), 0x404040u);
        EXPECT_EQ(pixelAt(Width - 1, Height - 1), 0x404040u);

        app.inspectorWindows = nullptr;
        app.toggleInspector();
        ASSERT_EQ(app.inspector(), nullptr);
        sendList(context, app, ListAddress);
        if (HasFatalFailure()) return;
        EXPECT_EQ(pixelAt(10, 10), fill);
    });
    unsetenv("XDG_DATA_HOME");
}

// At twice the console's resolution each console pixel takes the texel under its centre.
TEST_F(EndToEnd, WhatAFrameDrewAtTwiceTheResolutionIsInRdramAtTheConsoles) {
    resOption = 1;
    drawnImagesComeBackIntoRdram();
}

// A frame the game's CPU wrote into RDRAM, with nothing drawn into it by the RDP, is shown: the
// retrace copies it out of RDRAM and the present thread uploads it into the target of the
// displayed framebuffer at scale 1.
TEST_F(EndToEnd, AFrameOnlyInRdramIsUploadedAndShownInTheWindow) {
    // Quadrants of red and green on top, blue and white below.
    static constexpr uint16_t Quadrants[4] = {0xF801, 0x07C1, 0x003F, 0xFFFF};
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            const uint16_t c = Quadrants[(y >= Height / 2 ? 2 : 0) + (x >= Width / 2 ? 1 : 0)];
            bytes.insert(bytes.end(), {uint8_t(c >> 8), uint8_t(c)});
        }
    }
    g::write_console_bytes(rdram, ColorImage, bytes);
    withContext([&](LumoContext& context, Lumo::Application& app, Window native) {
        context.update_screen();
        ASSERT_TRUE(app.presents()->waitForPresentId(app.frameState()->presentCounter));
        app.presents()->waitForIdle();
        // 4:3 at the window's height of 180: 240 wide from x = 40, 0.75 window pixels a console
        // pixel; the probes lie at the quadrants' centres, and on the black borders.
        std::vector<lumo_test::WindowProbe> probes = {{20, 90, 0x000000}, {300, 90, 0x000000}};
        for (uint32_t q = 0; q < 4; q++) {
            const float x = (q & 1) ? 240.0f : 80.0f, y = (q & 2) ? 180.0f : 60.0f;
            probes.push_back({40 + int(x * 0.75f), int(y * 0.75f), rgb(expanded5551(Quadrants[q]))});
        }
        Display* reader = XOpenDisplay(nullptr);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(lumo_test::waitForWindowProbes(reader, native, probes), "");
        XCloseDisplay(reader);
    });
}

} // namespace
} // namespace quarnui::renderer
