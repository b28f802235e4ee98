// The UI render interface on lavapipe with the validation layers: frames are recorded as the draw
// hook records them (the caller's target cleared and selected, then start, draws, end) and the
// target is read back after each one.
#include "quarnui/render_interface.h"

#include "frame_target.h"
#include "vulkan_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

namespace {

using namespace ostrel;
using quarndoc::Colourb;
using quarndoc::TextureHandle;
using quarndoc::Vertex;
using quarnui::RmlRenderInterface_Lumo;
using quarnui::RmlRenderInterface_Lumo_impl;
using quarnui_testing::FrameTarget;

// A quad from (x0, y0) to (x1, y1) with texture coordinates 0..1.
struct Quad {
    // Corners run clockwise from the top left, because rows are read back top first: y0 is the
    // upper edge.
    Vertex vertices[4];
    // Two triangles sharing the diagonal from vertex 0 to vertex 2. The indices count from the
    // quad's own first vertex, so a caller that joins several quads into one batch has to add an
    // offset to them.
    int indices[6] = {0, 1, 2, 0, 2, 3};
    Quad(float x0, float y0, float x1, float y1, Colourb colour) {
        vertices[0] = {{x0, y0}, colour, {0, 0}};
        vertices[1] = {{x1, y0}, colour, {1, 0}};
        vertices[2] = {{x1, y1}, colour, {1, 1}};
        vertices[3] = {{x0, y1}, colour, {0, 1}};
    }
    // Handle 0 means untextured geometry. The translation is passed on separately and leaves the
    // stored vertices alone.
    void Draw(RmlRenderInterface_Lumo_impl& ui, TextureHandle texture = 0, quarndoc::Vector2f translation = {}) {
        ui.RenderGeometry(vertices, 4, indices, 6, texture, translation);
    }
};

::testing::AssertionResult Near(Colourb got, Colourb want, int tolerance) {
    // The channels are promoted to int before the subtraction, so 0 against 255 gives -255 and
    // does not wrap.
    const int d[4] = {got.red - want.red, got.green - want.green, got.blue - want.blue, got.alpha - want.alpha};
    // The tolerance is inclusive and applies to each channel alone: 127 against 128 passes with
    // tolerance 1, 126 does not.
    for (int v : d)
        if (std::abs(v) > tolerance)
            return ::testing::AssertionFailure()
                   << "got " << int(got.red) << "," << int(got.green) << "," << int(got.blue) << "," << int(got.alpha)
                   << " want " << int(want.red) << "," << int(want.green) << "," << int(want.blue) << ","
                   << int(want.alpha) << " (tolerance " << tolerance << ")";
    return ::testing::AssertionSuccess();
}

constexpr Colourb kRed{255, 0, 0, 255};
constexpr Colourb kGreen{0, 255, 0, 255};
constexpr Colourb kBlue{0, 0, 255, 255};
// The value FrameTarget clears to by default, so a pixel equal to it was left untouched or had
// only fully transparent colour drawn on it.
constexpr Colourb kClear{0, 0, 0, 0};

// The sample count the multisampled cases ask for: 8 where offered, else 4 through the override.
uint32_t MultisampleCount(RenderDevice& device) {
    const RenderSampleCounts counts =
        device.getSampleCountsSupported(device.getCapabilities().preferredSwapChainFormat);
    // 8 comes first because the interface takes it without an override. 0 means the device offers
    // neither count, which SetUp turns into a skip.
    if (counts & RenderSampleCount::COUNT_8) return 8;
    if (counts & RenderSampleCount::COUNT_4) return 4;
    return 0;
}

// Runs each TEST_P twice, once single-sampled and once multisampled, with a fresh interface and a
// 64 x 64 target each time. The parameter is only a request: `samples` holds the count really in
// use, and tests read that to choose their tolerances.
class RenderInterfaceTest : public vktest::VulkanDeviceSuite, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the set-up would go on without a device.
        if (HasFatalFailure()) return;
        samples = GetParam();
        if (samples > 1) {
            const uint32_t offered = MultisampleCount(*device());
            if (offered == 0) GTEST_SKIP() << "the device offers neither 8 nor 4 samples";
            samples = offered;
            // Has to come before ui.init, since the sample count is checked right after it. On a
            // device offering only 4, the parameter 8 becomes samples = 4 and the override is set
            // to 4.
            if (samples != 8) quarnui::render_testing::set_sample_count_override(samples);
        }
        ui.init(vulkanInterface(), device());
        ASSERT_NE(ui.get_impl(), nullptr);
        // Catches a fallback to one sample, which would otherwise let the multisampled cases pass
        // without testing multisampling.
        ASSERT_EQ(ui.get_impl()->sample_count(), samples);
        target = std::make_unique<FrameTarget>(*device(), kSize, kSize);
    }
    void TearDown() override {
        // Also runs after a skip or a failed SetUp, when ui may never have been initialised and
        // target may still be null.
        ui.reset();
        target.reset();
        // The override lives outside the fixture, so it would carry over into later tests. 0
        // removes it.
        quarnui::render_testing::set_sample_count_override(0);
        VulkanDeviceSuite::TearDown();
    }
    // Straight colour `c` with alpha `a` over opaque `d`, rounded.
    static Colourb Over(Colourb c, Colourb d) {
        // Half-transparent red (alpha 128) over opaque blue: a = 0.502, so red is 128, blue is 255
        // x 0.498 = 127, and the result is 128,0,127. Alpha is fixed at 255 because the colour
        // underneath is taken to be opaque.
        const float a = float(c.alpha) / 255.0f;
        auto mix = [&](uint8_t s, uint8_t t) { return uint8_t(std::lround(float(s) * a + float(t) * (1 - a))); };
        return {mix(c.red, d.red), mix(c.green, d.green), mix(c.blue, d.blue), 255};
    }

    static constexpr uint32_t kSize = 64;
    uint32_t samples = 1;
    RmlRenderInterface_Lumo ui;
    std::unique_ptr<FrameTarget> target;
};

// The second case is named Multisampled rather than by its number, since it may run with 4
// samples.
INSTANTIATE_TEST_SUITE_P(Samples, RenderInterfaceTest, ::testing::Values(1u, 8u),
                         [](const auto& info) { return info.param == 1 ? "Single" : "Multisampled"; });

// Uses its own interface and device instead of the fixture, so no override is set and the default
// choice of sample count can be checked.
TEST(RenderInterfaceSampleCounts, Report) {
    auto vulkan = vktest::makeValidatedInterface();
    ASSERT_NE(vulkan, nullptr);
    auto device = vktest::makeDevice(*vulkan);
    ASSERT_NE(device, nullptr);
    const RenderFormat format = device->getCapabilities().preferredSwapChainFormat;
    const RenderSampleCounts counts = device->getSampleCountsSupported(format);
    // The stream is put back to decimal after the mask, so the count that follows is not printed
    // in hexadecimal.
    std::cout << "colour format " << unsigned(format) << ", sample counts offered 0x" << std::hex << counts << std::dec
              << ", multisampled tests use " << MultisampleCount(*device) << "\n";
    ::testing::Test::RecordProperty("sample_counts", std::to_string(counts));
    // Without the override the interface only takes 8 samples.
    RmlRenderInterface_Lumo ui;
    // ui is declared after device and vulkan and is therefore destroyed before them.
    ui.init(vulkan.get(), device.get());
    // A device offering 4 samples but not 8 gives 1 here, which is why the fixture needs the
    // override to test with 4.
    EXPECT_EQ(ui.get_impl()->sample_count(), (counts & RenderSampleCount::COUNT_8) ? 8u : 1u);
}

TEST_P(RenderInterfaceTest, QuadsAreAlphaBlendedOverTheClearedTarget) {
    const Colourb half_red{255, 0, 0, 128};
    target->Frame(ui,
                  [&](RmlRenderInterface_Lumo_impl& r) {
                      // Covers pixels 8 to 23 in both directions. The second quad, moved by 40,
                      // covers 40 to 47.
                      Quad(8, 8, 24, 24, half_red).Draw(r);
                      // Translation moves the batch; an opaque quad replaces what is under it.
                      Quad(0, 0, 8, 8, kGreen).Draw(r, 0, {40, 40});
                  },
                  {0, 0, 1, 1});
    // Only blended values get a tolerance, as the device may round differently from Over. Opaque
    // and untouched pixels have to match exactly.
    const int tolerance = samples > 1 ? 2 : 1;
    EXPECT_TRUE(Near(target->At(10, 10), Over(half_red, kBlue), tolerance));
    // The last covered pixel. Its neighbour at 24,24, checked below, has its centre at 24.5,
    // beyond the quad's edge at 24, and keeps the clear colour.
    EXPECT_TRUE(Near(target->At(23, 23), Over(half_red, kBlue), tolerance));
    EXPECT_TRUE(Near(target->At(44, 44), kGreen, 0));
    // Would be green if the translation were ignored.
    EXPECT_TRUE(Near(target->At(4, 4), kBlue, 0));
    EXPECT_TRUE(Near(target->At(24, 24), kBlue, 0));
    // One column left of the translated quad, whose first column is 40.
    EXPECT_TRUE(Near(target->At(39, 44), kBlue, 0));
    EXPECT_TRUE(ui.get_impl()->has_texture(RmlRenderInterface_Lumo_impl::kWhiteTexture))
        << "untextured geometry makes the white texture on first use";
}

TEST_P(RenderInterfaceTest, TheScissorClipsAndIsClampedToTheFrame) {
    struct Case {
        // x, y, width and height. A start of -10 with width 30 ends at column 20, not 30, and 40 +
        // 100 = 140 is cut to the frame's 64.
        std::array<int, 4> scissor;
        int first_drawn_column, first_clear_column;
    };
    for (const Case& c : {Case{{0, 0, 16, 64}, 0, 16}, Case{{-10, 0, 30, 64}, 0, 20}, Case{{40, 0, 100, 64}, 40, 64}}) {
        target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) {
            // The red quad fills the whole frame, so the extent of red on row 30 is decided by the
            // scissor alone.
            r.EnableScissorRegion(true);
            r.SetScissorRegion(c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]);
            Quad(0, 0, 64, 64, kRed).Draw(r);
            r.EnableScissorRegion(false);
            Quad(0, 60, 64, 64, kGreen).Draw(r); // without the scissor: the whole frame
        });
        SCOPED_TRACE(c.scissor[0]);
        EXPECT_TRUE(Near(target->At(c.first_drawn_column, 30), kRed, 0));
        if (c.first_drawn_column > 0) {
            // Lavapipe's multisampled scissor lets the right half of the samples of the column
            // left of the rectangle through (single-sampled it clips exactly); two columns out
            // nothing passes.
            const Colourb left = target->At(c.first_drawn_column - 1, 30);
            if (samples > 1) {
                EXPECT_LE(left.alpha, 128);
                EXPECT_TRUE(Near(target->At(c.first_drawn_column - 2, 30), kClear, 0));
            } else {
                EXPECT_TRUE(Near(left, kClear, 0));
            }
        }
        // The third rectangle reaches the frame's right edge, so it has no clear column. Reading
        // column 64 would land on the first pixel of the next row.
        if (c.first_clear_column < 64) {
            EXPECT_TRUE(Near(target->At(c.first_clear_column, 30), kClear, 0));
        }
        EXPECT_TRUE(Near(target->At(c.first_clear_column - 1, 30), kRed, 0));
        // Column 63 lies outside the first two rectangles and column 0 outside the third, so the
        // two checks together show in each case that the scissor was lifted.
        EXPECT_TRUE(Near(target->At(63, 62), kGreen, 0));
        EXPECT_TRUE(Near(target->At(0, 62), kGreen, 0));
    }
}

TEST_P(RenderInterfaceTest, VertexDataBeyondTheBufferGrowItMidFrameWithEarlierDrawsIntact) {
    // 30 x 30 one-pixel quads: 3600 vertices, 72000 bytes, drawn after a first batch.
    std::vector<Vertex> vertices;
    // One index list for the whole batch: 900 quads x 6 = 5400 indices.
    std::vector<int> indices;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // The quads fill pixels 32 to 61 in both directions, clear of the red and blue quads
            // in the rows above.
            Quad q(float(32 + x), float(32 + y), float(33 + x), float(33 + y), kGreen);
            // Taken before the insert, so it is the index of this quad's first vertex. The second
            // quad gets base 4 and the indices 4, 5, 6, 4, 6, 7.
            const int base = int(vertices.size());
            vertices.insert(vertices.end(), q.vertices, q.vertices + 4);
            for (int i : q.indices) indices.push_back(base + i);
        }
    // A precondition of the test: if the initial buffer could hold the batch, nothing would grow
    // and the checks below would mean nothing.
    ASSERT_GT(vertices.size() * sizeof(Vertex), RmlRenderInterface_Lumo_impl::kInitialVertexBytes);
    RmlRenderInterface_Lumo_impl& impl = *ui.get_impl();
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) {
        Quad(0, 0, 16, 16, kRed).Draw(r);
        r.RenderGeometry(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 0, {});
        Quad(16, 0, 32, 16, kBlue).Draw(r); // into the grown buffers
        // Checked after the blue quad, so it also shows that this quad fitted into the grown
        // buffers without replacing them again.
        EXPECT_EQ(r.buffers_replaced_this_frame(), 2u) << "the vertex and the index buffer";
    });
    EXPECT_GT(impl.vertex_capacity(), vertices.size() * sizeof(Vertex));
    EXPECT_TRUE(Near(target->At(8, 8), kRed, 0)) << "a draw from the replaced buffer";
    EXPECT_TRUE(Near(target->At(24, 8), kBlue, 0));
    EXPECT_TRUE(Near(target->At(32, 32), kGreen, 0));
    EXPECT_TRUE(Near(target->At(61, 61), kGreen, 0));
    // The first pixel past the batch, whose last quad covers 61,61.
    EXPECT_TRUE(Near(target->At(62, 62), kClear, 0));

    // The next frame releases the replaced buffers and fits without growing.
    const uint64_t growths = impl.buffer_growths();
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) {
        // Read before anything is drawn, so it shows the count as the start of the frame leaves
        // it.
        EXPECT_EQ(r.buffers_replaced_this_frame(), 0u);
        r.RenderGeometry(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 0, {});
    });
    // The same batch again: the larger capacity has to carry over from one frame to the next.
    EXPECT_EQ(impl.buffer_growths(), growths);
    EXPECT_TRUE(Near(target->At(40, 40), kGreen, 0));
}

// Three texels a row, so the upload pitch (256 bytes) differs from the row (12 bytes); drawn one
// texel to one pixel, so each pixel centre samples one texel centre exactly.
TEST_P(RenderInterfaceTest, AWidthThreeTextureSamplesItsTexels) {
    // The first row is red, green, blue; the second is yellow, half-transparent cyan, white. With
    // six different texels, a row read at the wrong pitch or a swapped axis changes the picture.
    const uint8_t rgba[2 * 3 * 4] = {255, 0,   0, 255, 0, 255, 0,   255, 0,   0,   255, 255,
                                     255, 255, 0, 255, 0, 255, 255, 128, 255, 255, 255, 255};
    std::vector<char> bytes(std::begin(rgba), std::end(rgba));
    ui.queue_image_from_bytes_rgba32("?/mod_api/3", bytes, 3, 2);
    RmlRenderInterface_Lumo_impl& impl = *ui.get_impl();
    TextureHandle generated = 0, loaded = 0;
    quarndoc::Vector2i dimensions;
    // Both textures are made outside a frame, before any command list has been handed to the
    // interface.
    ASSERT_TRUE(impl.GenerateTexture(generated, rgba, {3, 2}));
    ASSERT_TRUE(impl.LoadTexture(loaded, dimensions, "?/mod_api/3"));
    EXPECT_GT(generated, 1u);
    // Handles rise whichever way a texture is made, so generated and loaded textures share one
    // numbering.
    EXPECT_GT(loaded, generated);
    EXPECT_EQ(dimensions, (quarndoc::Vector2i{3, 2}));
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) {
        // The quad is 3 x 2 pixels, as large as the texture: pixel centre 10.5 maps to u = 0.5 /
        // 3, the centre of texel 0.
        Quad(10, 10, 13, 12, {255, 255, 255, 255}).Draw(r, generated);
        Quad(20, 10, 23, 12, {255, 255, 255, 255}).Draw(r, loaded);
    });
    for (int x0 : {10, 20}) {
        SCOPED_TRACE(x0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const uint8_t* t = &rgba[(y * 3 + x) * 4];
                // Over the cleared target the half-transparent texel keeps colour times alpha.
                const Colourb texel = t[3] == 255 ? Colourb{t[0], t[1], t[2], t[3]} : Colourb{0, 128, 128, 128};
                // The texel with alpha 128 is cyan, so its green and blue become 255 x 128 / 255 =
                // 128.
                EXPECT_TRUE(Near(target->At(x0 + x, 10 + y), texel, 1)) << x << "," << y;
            }
    }
}

// A 2 x 1 PNG file (8-bit RGBA): a red pixel, then a blue one.
const unsigned char kTwoPixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0xff, 0x01, 0x0f, 0xf9, 0x03,
    0xfd, 0x85, 0x11, 0x99, 0x76, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_P(RenderInterfaceTest, AQueuedPngFileIsDecodedThroughTheTextureCache) {
    // No size is passed with a file. The 2 x 1 checked below has to come from decoding it.
    ui.queue_image_from_bytes_file("?/mod_api/thumb",
                                   std::vector<char>(std::begin(kTwoPixelPng), std::end(kTwoPixelPng)));
    TextureHandle handle = 0;
    quarndoc::Vector2i dimensions;
    ASSERT_TRUE(ui.get_impl()->LoadTexture(handle, dimensions, "?/mod_api/thumb"));
    EXPECT_EQ(dimensions, (quarndoc::Vector2i{2, 1}));
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) { Quad(4, 4, 6, 5, {255, 255, 255, 255}).Draw(r, handle); });
    EXPECT_TRUE(Near(target->At(4, 4), kRed, 1));
    EXPECT_TRUE(Near(target->At(5, 4), kBlue, 1));
}

TEST_P(RenderInterfaceTest, TexturesMadeFromNamesAndPixels) {
    RmlRenderInterface_Lumo_impl& impl = *ui.get_impl();
    // Starts at a value that is not expected back, so the comparison below shows that the call
    // wrote the handle.
    TextureHandle handle = 99;
    quarndoc::Vector2i dimensions;
    ASSERT_TRUE(impl.LoadTexture(handle, dimensions, "icons/never-queued.svg"));
    // An unknown name is not a failure: the load succeeds with the built-in transparent texture,
    // one pixel in size.
    EXPECT_EQ(handle, RmlRenderInterface_Lumo_impl::kTransparentTexture);
    EXPECT_EQ(dimensions, (quarndoc::Vector2i{1, 1}));

    // Of two images queued under one name the first is used, and it stays for later loads.
    ui.queue_image_from_bytes_rgba32("thumb", {char(255), 0, 0, char(255)}, 1, 1);
    ui.queue_image_from_bytes_rgba32("thumb", {0, char(255), 0, char(255)}, 1, 1);
    TextureHandle first = 0, again = 0;
    ASSERT_TRUE(impl.LoadTexture(first, dimensions, "thumb"));
    ASSERT_TRUE(impl.LoadTexture(again, dimensions, "thumb"));
    // Loading one name twice makes two textures, each with its own handle.
    EXPECT_NE(first, again);

    // Refused images fail without a texture: a byte count other than width x height x 4, bytes that
    // are no image file, a kind that is neither.
    ui.queue_image_from_bytes_rgba32("short", std::vector<char>(11), 3, 1);
    // 0x40000001 x 4 is 0x100000004, which needs 33 bits; cut to 32 it would be 4. Neither value
    // equals the 16 bytes given.
    ui.queue_image_from_bytes_rgba32("huge", std::vector<char>(16), 0x40000001, 1);
    ui.queue_image_from_bytes_file("garbage", {'G', 'I', 'F', '8', '9', 'a'});
    // Counted after the successful loads, so a refused image that left an entry behind would show
    // up.
    const size_t textures = impl.texture_count();
    for (const char* name : {"short", "huge", "garbage"}) {
        TextureHandle refused = 0;
        EXPECT_FALSE(impl.LoadTexture(refused, dimensions, name)) << name;
    }
    EXPECT_EQ(impl.texture_count(), textures);

    // A zero-sized generated texture is the white one; released handles are forgotten, the
    // built-in ones kept.
    TextureHandle empty = 5;
    // Width 0 leaves no pixels to read, so the null source is accepted and the call still
    // succeeds.
    EXPECT_TRUE(impl.GenerateTexture(empty, nullptr, {0, 4}));
    EXPECT_EQ(empty, RmlRenderInterface_Lumo_impl::kWhiteTexture);

    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) {
        Quad(0, 0, 8, 8, {255, 255, 255, 255}).Draw(r, first);
        Quad(8, 0, 16, 8, {255, 255, 255, 255}).Draw(r, RmlRenderInterface_Lumo_impl::kTransparentTexture);
        Quad(16, 0, 24, 8, {255, 255, 255, 255}).Draw(r, 12345); // no such texture: nothing drawn
    });
    // Red is the image queued first; the green one under the same name would show here if the
    // later one won.
    EXPECT_TRUE(Near(target->At(4, 4), kRed, 0));
    EXPECT_TRUE(Near(target->At(12, 4), kClear, 0));
    EXPECT_TRUE(Near(target->At(20, 4), kClear, 0));

    impl.ReleaseTexture(first);
    impl.ReleaseTexture(RmlRenderInterface_Lumo_impl::kTransparentTexture);
    EXPECT_FALSE(impl.has_texture(first));
    EXPECT_TRUE(impl.has_texture(RmlRenderInterface_Lumo_impl::kTransparentTexture));
}

// A texture the library releases during the frame is still sampled by the draws recorded before.
TEST_P(RenderInterfaceTest, ATextureReleasedMidFrameOutlivesItsDraws) {
    RmlRenderInterface_Lumo_impl& impl = *ui.get_impl();
    const uint8_t blue[4] = {0, 0, 255, 255};
    TextureHandle handle = 0;
    ASSERT_TRUE(impl.GenerateTexture(handle, blue, {1, 1}));
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) {
        Quad(0, 0, 8, 8, {255, 255, 255, 255}).Draw(r, handle);
        // The list is not submitted until the draws callback has returned, so the GPU samples this
        // texture after its release. It has to be kept alive until the frame is done, though its
        // handle is gone from the table.
        r.ReleaseTexture(handle);
    });
    EXPECT_TRUE(Near(target->At(4, 4), kBlue, 0));
    EXPECT_FALSE(impl.has_texture(handle));
}

TEST_P(RenderInterfaceTest, AResizedFrameRebuildsItsTargets) {
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) { Quad(0, 0, 64, 64, kRed).Draw(r); });
    EXPECT_TRUE(Near(target->At(63, 63), kRed, 0));
    auto small = std::make_unique<FrameTarget>(*device(), 32, 16);
    // The quad covers columns 16 to 31 and rows 0 to 7 of the smaller target. The corner checks
    // fail if the frame is still scaled to 64 x 64, or if red from the earlier frame shows
    // through.
    small->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) { Quad(16, 0, 32, 8, kGreen).Draw(r); });
    EXPECT_TRUE(Near(small->At(16, 0), kGreen, 0));
    EXPECT_TRUE(Near(small->At(31, 7), kGreen, 0));
    EXPECT_TRUE(Near(small->At(15, 0), kClear, 0));
    EXPECT_TRUE(Near(small->At(16, 8), kClear, 0));
}

TEST_P(RenderInterfaceTest, AZeroSizedFrameRecordsNothing) {
    target->Frame(
        ui,
        [&](RmlRenderInterface_Lumo_impl& r) {
            // The draws still run in a skipped frame, so drawing has to be harmless and leave the
            // blue clear colour as it is.
            EXPECT_TRUE(r.frame_skipped());
            Quad(0, 0, 64, 64, kRed).Draw(r);
        },
        {0, 0, 1, 1}, 0);
    // Only the height given to the interface was 0; the target keeps its 64 x 64 pixels and can
    // still be read.
    EXPECT_TRUE(Near(target->At(10, 10), kBlue, 0));
    // The next frame of a real size draws again.
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) { Quad(0, 0, 64, 64, kRed).Draw(r); });
    EXPECT_TRUE(Near(target->At(10, 10), kRed, 0));
}

TEST_P(RenderInterfaceTest, ALostDeviceDoesNotStopTheFrame) {
    RmlRenderInterface_Lumo_impl& impl = *ui.get_impl();
    auto restore = [] {
        vktest::VulkanDeviceSuite::renderDevice->loss.loseDeviceAfter = 0;
        vktest::VulkanDeviceSuite::renderDevice->loss.lost = false;
    };
    // Every map fails from now on, as on a lost device.
    device()->loss.loseDeviceAfter = 1;
    ::testing::internal::CaptureStderr();
    const uint8_t blue[4] = {0, 0, 255, 255};
    TextureHandle handle = 0;
    // A failed upload does not make the call fail, unlike having no device at all, where
    // GenerateTexture returns false.
    EXPECT_TRUE(impl.GenerateTexture(handle, blue, {1, 1})) << "the texture enters the table without its pixels";
    target->Frame(ui,
                  [&](RmlRenderInterface_Lumo_impl& r) {
                      Quad(0, 0, 64, 64, kRed).Draw(r);
                      Quad(0, 0, 8, 8, {255, 255, 255, 255}).Draw(r, handle);
                      // Both draws have been attempted by now, with mapping failing. The
                      // interface's end and the read-back come later and run with mapping working
                      // again.
                      restore(); // so that the frame can be read back
                  },
                  {0, 0, 1, 1});
    // Repeated in case the callback did not run; setting the same values twice changes nothing.
    restore();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(impl.has_texture(handle));
    EXPECT_TRUE(Near(target->At(30, 30), kBlue, 0)) << "geometry that never reached the GPU is not drawn";
    // The renderer replaces a lost device; on the new one the UI draws again.
    ui.set_device(nullptr, nullptr);
    // The same device stands in for a new one. Detaching first drops what was made while mapping
    // failed, including the texture without pixels.
    ui.set_device(vulkanInterface(), device());
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) { Quad(0, 0, 64, 64, kRed).Draw(r); });
    EXPECT_TRUE(Near(target->At(30, 30), kRed, 0));
}

// A back end whose shaders are DXIL: this build has no DXIL bytecode, so nothing is created and
// frames record nothing.
class DxilInterface : public RenderInterface {
public:
    // Not needed here: the test passes the fixture's existing device alongside this interface.
    std::unique_ptr<RenderDevice> createDevice(const std::string&) override { return nullptr; }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
    // Kept as a member because getDeviceNames returns a reference, which has to outlive the call.
    std::vector<std::string> names;
    RenderInterfaceCapabilities capabilities{RenderShaderFormat::DXIL};
};

TEST_P(RenderInterfaceTest, TheDxilShaderPathFailsPlainly) {
    DxilInterface dxil;
    ::testing::internal::CaptureStderr();
    // The shader format comes from the interface, so a working Vulkan device paired with this one
    // is still refused.
    EXPECT_FALSE(ui.get_impl()->set_device(&dxil, device()));
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("no DXIL shaders"), std::string::npos) << error;
    // The implementation object still exists after the refusal, so the callback runs, but the quad
    // leaves no trace on the blue target.
    target->Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) { Quad(0, 0, 64, 64, kRed).Draw(r); }, {0, 0, 1, 1});
    EXPECT_TRUE(Near(target->At(10, 10), kBlue, 0));
    TextureHandle handle = 0;
    const uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_FALSE(ui.get_impl()->GenerateTexture(handle, white, {1, 1}));
}

TEST_P(RenderInterfaceTest, ANewDeviceStartsWithNoTexturesAndNewHandles) {
    RmlRenderInterface_Lumo_impl& impl = *ui.get_impl();
    const uint8_t blue[4] = {0, 0, 255, 255};
    TextureHandle before = 0;
    ASSERT_TRUE(impl.GenerateTexture(before, blue, {1, 1}));
    ui.queue_image_from_bytes_rgba32("kept", {0, char(255), 0, char(255)}, 1, 1);
    quarndoc::Vector2i dimensions;
    TextureHandle kept_before = 0;
    // Loaded once on the first device, so the later load shows that using an image does not remove
    // it from the queue.
    ASSERT_TRUE(impl.LoadTexture(kept_before, dimensions, "kept"));

    ui.set_device(nullptr, nullptr);
    EXPECT_EQ(impl.texture_count(), 0u);
    EXPECT_FALSE(impl.GenerateTexture(before, blue, {1, 1})) << "no device";

    auto other = vktest::makeDevice(*vulkanInterface());
    ASSERT_NE(other, nullptr);
    // Done in a destructor so that it also happens when a later ASSERT leaves the test early.
    // Being declared after `other`, it runs before that device is destroyed.
    struct ResetFirst { // the interface's objects go before the device they were made on
        RmlRenderInterface_Lumo& ui;
        ~ResetFirst() { ui.reset(); }
    } reset_first{ui};
    ui.set_device(vulkanInterface(), other.get());
    EXPECT_EQ(impl.sample_count(), samples);
    TextureHandle after = 0, kept_after = 0;
    ASSERT_TRUE(impl.GenerateTexture(after, blue, {1, 1}));
    ASSERT_TRUE(impl.LoadTexture(kept_after, dimensions, "kept")) << "pending images survive a device change";
    // Numbering goes on across devices instead of starting again, so a handle kept from the old
    // device cannot name a texture on the new one.
    EXPECT_GT(after, kept_before);
    EXPECT_GT(kept_after, after);
    {
        // The inner block ends this target's life before the interface is reset and before its
        // device goes.
        FrameTarget other_target(*other, kSize, kSize);
        other_target.Frame(ui, [&](RmlRenderInterface_Lumo_impl& r) {
            Quad(0, 0, 8, 8, {255, 255, 255, 255}).Draw(r, after);
            Quad(8, 0, 16, 8, {255, 255, 255, 255}).Draw(r, kept_after);
        });
        EXPECT_TRUE(Near(other_target.At(4, 4), kBlue, 0));
        EXPECT_TRUE(Near(other_target.At(12, 4), kGreen, 0));
    }
}

// Images come from any thread, also while no implementation exists (before init, across a reset).
TEST_P(RenderInterfaceTest, ImagesQueuedFromOtherThreadsAreAllFound) {
    constexpr int kThreads = 4, kEach = 20;
    const auto imageName = [](int t, int i) { return 't' + std::to_string(t) + '/' + std::to_string(i); };
    // Leaves no implementation in place, so the images have to be held by the outer interface
    // until init makes a new one.
    ui.reset();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t, imageName] {
            // Casting to char keeps the byte: t = 3 gives 180, which a signed char holds as a
            // negative number with the same bits.
            for (int i = 0; i < kEach; ++i)
                ui.queue_image_from_bytes_rgba32(imageName(t, i), {char(t * 60), char(i * 10), 0, char(255)}, 1, 1);
        });
    // All threads finish before init, so the loads below find the complete queue.
    for (std::thread& thread : threads) thread.join();
    ui.init(vulkanInterface(), device());
    RmlRenderInterface_Lumo_impl& impl = *ui.get_impl();
    std::set<TextureHandle> handles;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            TextureHandle handle = 0;
            quarndoc::Vector2i dimensions;
            ASSERT_TRUE(impl.LoadTexture(handle, dimensions, imageName(t, i)));
            // A lost image would still load successfully, as the transparent texture. Only a
            // handle above that one shows that the image was found.
            EXPECT_GT(handle, RmlRenderInterface_Lumo_impl::kTransparentTexture) << t << "/" << i;
            handles.insert(handle);
        }
    // 4 x 20 = 80 different handles: no two names ended up sharing a texture.
    EXPECT_EQ(handles.size(), size_t(kThreads * kEach));
}

} // namespace
