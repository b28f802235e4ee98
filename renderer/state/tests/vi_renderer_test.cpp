// The video-interface output drawn on lavapipe under the validation layers and read back.
#include "lumo/vi_renderer.h"

#include <gtest/gtest.h>

#include <array>

#include "display_test_support.h"
#include "gpu_helpers.h"
#include "shader_library_suite.h"

namespace Lumo {
namespace {

using ostrel::RenderFormat;
using Filtering = UserConfiguration::Filtering;

// The rectangle takes the full target in one direction and is centred in the other. For 16x8 at
// ratio 1 the height 8 gives a width of 8, and x is (16 - 8) / 2 = 4. A ratio of zero or less
// fills the target. The target of width 0 also comes back unfitted: fitting would have given
// height 0 and y = 25.
TEST(VIViewport, TheLargestRectangleOfTheRatioCentredInTheTarget) {
    struct Case {
        uint32_t width, height;
        float aspect;
        ostrel::RenderViewport expected;
    } cases[] = {
        {16, 8, 1.0f, {4, 0, 8, 8, 0, 1}},               // pillar-boxed
        {8, 16, 1.0f, {0, 4, 8, 8, 0, 1}},               // letter-boxed
        {640, 480, 4.0f / 3.0f, {0, 0, 640, 480, 0, 1}}, // exact
        {100, 50, 0.0f, {0, 0, 100, 50, 0, 1}},          // no ratio: the whole target
        {100, 50, -2.0f, {0, 0, 100, 50, 0, 1}},
        {0, 50, 1.0f, {0, 0, 0, 50, 0, 1}},
    };
    for (const Case& c : cases) {
        const ostrel::RenderViewport v = fitVIViewport(c.width, c.height, c.aspect);
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.width << "x" << c.height << " at " << c.aspect;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.width << "x" << c.height << " at " << c.aspect;
        EXPECT_FLOAT_EQ(v.width, c.expected.width) << c.width << "x" << c.height << " at " << c.aspect;
        EXPECT_FLOAT_EQ(v.height, c.expected.height) << c.width << "x" << c.height << " at " << c.aspect;
    }
}

using lumo_test::ntsc320x240;

// makeVIDraw turns registers and a source texture into the values one draw needs. The video size
// is the framebuffer size times the scale, cut to the texture: 320 × 3 = 960 fits into 1000, while
// 320 is cut to 160 in a texture of that width. The aspect also follows the scale, so {4, 3} turns
// 4/3 into 16/9.
TEST(VIDrawOfASnapshot, VideoAreaCornerAspectAndBordersFollowTheRegistersAndTheScale) {
    // Only the pointer's presence matters here.
    const auto* texture = reinterpret_cast<const ostrel::RenderTexture*>(uintptr_t(16));
    VIRegisters narrow = ntsc320x240();
    // The start lies 80 units further in than in the standard mode, so with borders kept the area
    // begins at 80 / 640 = 0.125 and is 480 / 640 = 0.75 wide.
    narrow.H_START = (188u << 16) | 668u; // 480 of the standard 640 units
    VIRegisters gamma = ntsc320x240();
    gamma.STATUS |= 8;
    VIRegisters sizeless = ntsc320x240();
    // With no lines between start and end the framebuffer size is zero, and the size and aspect
    // have to come from the texture instead: 64 / 32 = 2.
    sizeless.V_START = 0;
    struct Case {
        const char* name;
        VIRegisters vi;
        VIDrawSource source;
        bool removeBlackBorders;
        // upperLeftY is the last number of the source, counted in framebuffer lines, times the
        // vertical scale and divided by the texture height. The scaled row gives 2 × 3 / 800 = 6 /
        // 800. With borders kept the aspect is divided by the 0.75 share, because the picture then
        // stands for the whole line, borders included.
        float videoWidth, videoHeight, upperLeftY, aspect, gamma;
        VIRect area;
    } cases[] = {
        {"native",
         ntsc320x240(),
         {texture, 320, 240, {1, 1}, 1},
         true,
         320,
         240,
         1.0f / 240,
         4.0f / 3,
         1.0f,
         {0, 0, 1, 1}},
        {"scaled into a larger target",
         ntsc320x240(),
         {texture, 1000, 800, {3, 3}, 2},
         true,
         960,
         720,
         6.0f / 800,
         4.0f / 3,
         1.0f,
         {0, 0, 1, 1}},
        {"wide", ntsc320x240(), {texture, 1280, 720, {4, 3}, 0}, true, 1280, 720, 0, 16.0f / 9, 1.0f, {0, 0, 1, 1}},
        {"never beyond the texture",
         ntsc320x240(),
         {texture, 160, 120, {1, 1}, 0},
         true,
         160,
         120,
         0,
         4.0f / 3,
         1.0f,
         {0, 0, 1, 1}},
        {"gamma bit", gamma, {texture, 320, 240, {1, 1}, 0}, true, 320, 240, 0, 4.0f / 3, 0.45454544f, {0, 0, 1, 1}},
        {"borders removed", narrow, {texture, 320, 240, {1, 1}, 0}, true, 320, 240, 0, 4.0f / 3, 1.0f, {0, 0, 1, 1}},
        {"borders kept",
         narrow,
         {texture, 320, 240, {1, 1}, 0},
         false,
         320,
         240,
         0,
         4.0f / 3 / 0.75f,
         1.0f,
         {0.125f, 0, 0.75f, 1}},
        {"no size: the whole texture",
         sizeless,
         {texture, 64, 32, {1, 1}, 0},
         true,
         64,
         32,
         0,
         2.0f,
         1.0f,
         {0, 0, 1, 1}},
    };
    // The texture and the filter must come through unchanged in each row, so they are compared
    // with constants and not with table fields.
    for (const Case& c : cases) {
        const VIDraw d = makeVIDraw(c.vi, c.source, c.removeBlackBorders, Filtering::Linear);
        EXPECT_EQ(d.texture, texture) << c.name;
        EXPECT_EQ(d.filtering, Filtering::Linear) << c.name;
        EXPECT_FLOAT_EQ(d.videoWidth, c.videoWidth) << c.name;
        EXPECT_FLOAT_EQ(d.videoHeight, c.videoHeight) << c.name;
        EXPECT_FLOAT_EQ(d.upperLeft[0], 0.0f) << c.name;
        EXPECT_FLOAT_EQ(d.upperLeft[1], c.upperLeftY) << c.name;
        EXPECT_FLOAT_EQ(d.aspectRatio, c.aspect) << c.name;
        EXPECT_FLOAT_EQ(d.gamma, c.gamma) << c.name;
        EXPECT_EQ(d.area, c.area) << c.name;
    }
    // Without a texture nothing is sized: the renderer then draws nothing.
    const VIDraw empty = makeVIDraw(ntsc320x240(), {}, true, Filtering::Nearest);
    EXPECT_EQ(empty.texture, nullptr);
    // A zero size goes with the null texture, so a caller that looks at either one sees that there
    // is nothing to show.
    EXPECT_FLOAT_EQ(empty.videoWidth, 0.0f);
}

// The place a snapshot's picture takes on the swap chain, as the inspector asks for it, is the
// one the present thread draws from the target of the same scale and downsampling.
TEST(VIViewport, ASnapshotsPlaceIsWhereThePresentedDrawPutsIt) {
    // A made-up address that is not null; this test passes it along for its presence and must not
    // use it as a texture.
    const auto* texture = reinterpret_cast<const ostrel::RenderTexture*>(uintptr_t(16));
    VIRegisters narrow = ntsc320x240();
    narrow.H_START = (188u << 16) | 668u;
    VIRegisters sizeless = ntsc320x240();
    sizeless.V_START = 0;
    struct Case {
        const char* name;
        uint32_t width, height;
        VIRegisters vi;
        float2 scale;
        uint32_t downsample;
        bool removeBlackBorders;
        // Worked by hand from the fit. At 1280x480 a 4/3 picture is 640 wide, so it spans 320 to
        // 960. With borders kept, 640x480 is fitted at 16/9 to 640x360 starting at y = 60; the
        // area then cuts that to x = 640 × 0.125 = 80 and a width of 640 × 0.75 = 480, which ends
        // at 560.
        ostrel::RenderRect scissor;
    } cases[] = {
        {"pillar-boxed", 1280, 480, ntsc320x240(), {2, 2}, 1, true, {320, 0, 960, 480}},
        {"letter-boxed", 640, 960, ntsc320x240(), {2, 2}, 1, true, {0, 240, 640, 720}},
        {"downsampled", 1920, 1080, ntsc320x240(), {6, 6}, 2, true, {240, 0, 1680, 1080}},
        {"wide scale", 1920, 1080, ntsc320x240(), {4, 3}, 1, true, {0, 0, 1920, 1080}},
        {"borders kept", 640, 480, narrow, {2, 2}, 1, false, {80, 60, 560, 420}},
        {"no size: 320 x 240", 800, 480, sizeless, {1, 1}, 1, true, {80, 0, 720, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ostrel::RenderViewport viewport;
        ostrel::RenderRect scissor;
        // This overload works from registers, scale and downsampling without a texture. The one
        // further down takes a finished VIDraw, and the two have to agree or the inspector would
        // mark a different place from the one drawn.
        VIRenderer::getViewportAndScissor(c.width, c.height, c.vi, c.scale, c.downsample, c.removeBlackBorders,
                                          viewport, scissor);
        EXPECT_EQ(scissor.left, c.scissor.left);
        EXPECT_EQ(scissor.top, c.scissor.top);
        EXPECT_EQ(scissor.right, c.scissor.right);
        EXPECT_EQ(scissor.bottom, c.scissor.bottom);

        // The present thread's source: the downsampled target of the framebuffer at the scale.
        const VISize size = c.vi.framebufferSize();
        // Downsampling divides both scales, so 6 / 2 = 3 gives a 960x720 source from 320x240. The
        // ratio stays the same, which is why the picture's place does not depend on it.
        const float factor = float(c.downsample);
        VIDrawSource source{texture, 0, 0, {c.scale.x / factor, c.scale.y / factor}, 1};
        // A mode without a size falls back to 320 x 240 here, matching the register overload's
        // expectation in the last row: 4/3 in a height of 480 is 640 wide, from 80 to 720.
        source.textureWidth = uint32_t(float(size.width != 0 ? size.width : 320) * source.scale.x);
        source.textureHeight = uint32_t(float(size.height != 0 ? size.height : 240) * source.scale.y);
        ostrel::RenderViewport drawn;
        ostrel::RenderRect drawnScissor;
        VIRenderer::getViewportAndScissor(c.width, c.height,
                                          makeVIDraw(c.vi, source, c.removeBlackBorders, Filtering::Linear), drawn,
                                          drawnScissor);
        EXPECT_FLOAT_EQ(viewport.x, drawn.x);
        EXPECT_FLOAT_EQ(viewport.y, drawn.y);
        EXPECT_FLOAT_EQ(viewport.width, drawn.width);
        EXPECT_FLOAT_EQ(viewport.height, drawn.height);
    }
}

// Renders with the device and shader library that the base suite provides, and reads the result
// back for comparison on the CPU.
class VIRendererOnLavapipe : public lumo_test::ShaderLibrarySuite {
protected:
    // The format the library's video-interface pipelines write.
    static RenderFormat targetFormat() {
        // The target has to have the format the pipelines were built for, so the device's
        // preferred swap chain format decides, with a fixed one in its place when the device names
        // none.
        const RenderFormat preferred = device()->getCapabilities().preferredSwapChainFormat;
        return preferred == RenderFormat::UNKNOWN ? RenderFormat::B8G8R8A8_UNORM : preferred;
    }

    // Draws a 4x4 texture of four 2x2 quadrants (red, green; blue, white) into a target of
    // width x height cleared to black, with a square picture; returns RGBA pixels.
    std::vector<std::array<uint8_t, 4>> drawQuadrants(Filtering filtering, uint32_t width, uint32_t height) {
        // Stored as red, green, blue, alpha in the order of the quadrants: top left, top right,
        // bottom left, bottom right.
        static constexpr uint8_t colours[4][4] = {
            {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        std::vector<uint8_t> texels(4 * 4 * 4);
        // Whole division picks the quadrant: texel x = 3, y = 1 gives 0 × 2 + 1 = 1, green. Two
        // equal texels in each direction leave a stretch inside a quadrant where linear filtering
        // has nothing to mix.
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < 4; x++) std::copy_n(colours[(y / 2) * 2 + x / 2], 4, &texels[(y * 4 + x) * 4]);

        ostrel::RenderDevice& d = *device();
        const RenderFormat format = targetFormat();
        lumo_test::GpuRun gpu(d);
        ostrel::RenderTexture* input = gpu.texture(4, 4, RenderFormat::R8G8B8A8_UNORM, texels.data());
        ostrel::RenderTexture* output = gpu.target(width, height, format, ostrel::RenderTextureFlag::RENDER_TARGET);
        ostrel::RenderCommandList& list = gpu.list();
        const ostrel::RenderTextureBarrier toWrite{output, ostrel::RenderTextureLayout::COLOR_WRITE};
        // The target must be in the colour-write layout before the clear and the draw below write
        // to it.
        list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        const ostrel::RenderTexture* attachments[] = {output};
        ostrel::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        // Commands recorded in the list refer to this framebuffer until gpu.run() has executed
        // them, so it is kept in a local variable for the whole function.
        const auto framebuffer = d.createFramebuffer(desc);
        list.setFramebuffer(framebuffer.get());
        const float black[4] = {0, 0, 0, 1};
        // The clear covers the full target while the picture covers the fitted part, so the side
        // bars keep this black.
        list.clearColor(0, black, nullptr, 0);

        // Like the framebuffer, the renderer is declared at function level and outlives the
        // execution of the list.
        VIRenderer renderer(d, *library);
        VIDraw vi;
        vi.texture = input;
        vi.textureWidth = vi.textureHeight = 4;
        // The video size equals the texture size, so the whole texture is shown. With aspect 1 the
        // picture is a centred square as high or as wide as the target allows.
        vi.videoWidth = vi.videoHeight = 4.0f;
        vi.aspectRatio = 1.0f;
        vi.filtering = filtering;
        renderer.draw(list, width, height, vi);
        // The framebuffer is released before the copy is recorded, so the read does not fall
        // inside rendering to the same texture.
        list.setFramebuffer(nullptr);
        gpu.readTexture(output, format, width, height);
        // Up to here the work is only recorded. The read below has to come after this call, which
        // executes it.
        gpu.run();

        const std::vector<uint8_t> bytes = gpu.read<uint8_t>(0);
        std::vector<std::array<uint8_t, 4>> pixels(width * height);
        // A blue-first target returns its bytes as B, G, R, A. Swapping the first and third puts
        // the result in the order of the colour table, so the tests need not know the format.
        const bool blueFirst = format == RenderFormat::B8G8R8A8_UNORM;
        for (size_t i = 0; i < pixels.size(); i++) {
            const uint8_t* p = &bytes[i * 4];
            pixels[i] = blueFirst ? std::array<uint8_t, 4>{p[2], p[1], p[0], p[3]}
                                  : std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
        }
        return pixels;
    }
};

// The number is brought into 0 to 2 before a pipeline is chosen: -7 acts as 0 and 0x7FFFFFFF as 2.
// Pixel scaling shares the linear sampler, so it differs from linear filtering by its pipeline
// alone.
TEST_F(VIRendererOnLavapipe, EachFilteringPicksItsPipelineAndOutOfRangeValuesClamp) {
    const ShaderLibrary& l = *library;
    struct Case {
        int32_t filtering;
        const ShaderRecord* record;
        const ostrel::RenderSampler* sampler;
    } cases[] = {
        {0, &l.videoInterfaceNearest, l.nearestSamplers.borderBorder.get()},
        {1, &l.videoInterfaceLinear, l.linearSamplers.borderBorder.get()},
        {2, &l.videoInterfacePixelScaling, l.linearSamplers.borderBorder.get()},
        {-7, &l.videoInterfaceNearest, l.nearestSamplers.borderBorder.get()},
        {3, &l.videoInterfacePixelScaling, l.linearSamplers.borderBorder.get()},
        {0x7FFFFFFF, &l.videoInterfacePixelScaling, l.linearSamplers.borderBorder.get()},
    };
    for (const Case& c : cases) {
        const VIFilter filter = chooseVIFilter(l, Filtering(c.filtering));
        EXPECT_EQ(filter.record, c.record) << c.filtering;
        EXPECT_EQ(filter.sampler, c.sampler) << c.filtering;
    }
    // If both samplers were the same object, the sampler comparisons above could not tell a wrong
    // choice from a right one.
    ASSERT_NE(l.nearestSamplers.borderBorder.get(), l.linearSamplers.borderBorder.get());
}

// 40x32 target, square picture: the viewport is x 4..36, eight pixels to a texel.
constexpr uint32_t W = 40, H = 32, Left = 4;

TEST_F(VIRendererOnLavapipe, EveryFilterShowsTheQuadrantsInsideTheFittedViewportAndLeavesTheBarsBlack) {
    const std::array<uint8_t, 4> quadrant[4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (Filtering filtering : {Filtering::Nearest, Filtering::Linear, Filtering::AntiAliasedPixelScaling}) {
        const auto pixels = drawQuadrants(filtering, W, H);
        for (uint32_t y = 0; y < H; y++) {
            // The first and last columns of both bars, which lie directly beside the picture and
            // at the target's edge. A viewport off by one pixel would colour 3 or 36.
            for (uint32_t x : {0u, 3u, 36u, 39u})
                EXPECT_EQ(pixels[y * W + x], (std::array<uint8_t, 4>{0, 0, 0, 255}))
                    << "bar at " << x << ", " << y << " filter " << int(filtering);
        }
        // The middle of each quadrant, away from its edges, is its colour under every filter.
        for (uint32_t q = 0; q < 4; q++) {
            // A quadrant is 16 pixels wide with texel centres at 4 and 12. Between those, linear
            // filtering mixes two texels of the same colour; closer to the edge it would bring in
            // a neighbour or the sampler's border. The samples at 6 and 9 stay inside that
            // stretch.
            for (uint32_t dy : {6u, 9u}) {
                for (uint32_t dx : {6u, 9u}) {
                    // For quadrant 3 with dx = 6 and dy = 9 this gives x = 4 + 16 + 6 = 26 and y =
                    // 16 + 9 = 25.
                    const uint32_t x = Left + (q % 2) * 16 + dx, y = (q / 2) * 16 + dy;
                    const auto p = pixels[y * W + x];
                    for (uint32_t ch = 0; ch < 4; ch++)
                        EXPECT_NEAR(p[ch], quadrant[q][ch], 2)
                            << "quadrant " << q << " at " << x << ", " << y << " filter " << int(filtering);
                }
            }
        }
    }
}

TEST_F(VIRendererOnLavapipe, NearestKeepsTheEdgeSharpAndLinearBlendsIt) {
    // Row 4 crosses from red (viewport pixels 0..15) to green (16..31).
    const uint32_t y = 4, lastRed = Left + 15, firstGreen = Left + 16;
    const auto nearest = drawQuadrants(Filtering::Nearest, W, H);
    EXPECT_EQ(nearest[y * W + lastRed], (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(nearest[y * W + firstGreen], (std::array<uint8_t, 4>{0, 255, 0, 255}));
    const auto linear = drawQuadrants(Filtering::Linear, W, H);
    for (uint32_t x : {lastRed, firstGreen}) {
        const auto p = linear[y * W + x];
        // The last red pixel is centred at 15.5 / 8 = 1.94 texels, between the centres at 1.5 and
        // 2.5. It is therefore about 56% red and 44% green, roughly 143 and 112, and the next
        // pixel is the reverse. The limits are wide enough for rounding but exclude an unblended 0
        // or 255.
        EXPECT_GT(p[0], 40) << x;
        EXPECT_LT(p[0], 215) << x;
        EXPECT_GT(p[1], 40) << x;
        EXPECT_LT(p[1], 215) << x;
    }
}

// No framebuffer is set in the list, so a draw recorded in spite of these inputs would have no
// target. Both calls must return before recording, and the list is still executed at the end to
// show that it is valid.
TEST_F(VIRendererOnLavapipe, NoTextureOrAnEmptyTargetRecordsNothing) {
    VIRenderer renderer(*device(), *library);
    lumo_test::GpuRun gpu(*device());
    VIDraw vi;
    renderer.draw(gpu.list(), 16, 16, vi); // no texture: no framebuffer is needed, nothing is drawn
    const uint8_t texel[4] = {1, 2, 3, 4};
    // The texture is now present, so the zero width alone has to stop the second draw.
    vi.texture = gpu.texture(1, 1, RenderFormat::R8G8B8A8_UNORM, texel);
    renderer.draw(gpu.list(), 0, 16, vi); // a minimised window: nothing either
    gpu.run();
}

} // namespace
} // namespace Lumo
