// Documents drawn by the document library through the UI render interface on lavapipe, read back
// and compared with the library's software rasteriser of the same frame; and the library's
// textures made again after a device change.
#include "quarnui/render_interface.h"

#include <quarndoc/core.h>
#include <quarndoc_testing/doc_fixture.h>
#include <quarndoc_testing/pixel_table.h>

#include "frame_target.h"
#include "vulkan_test_support.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using namespace ostrel;
using quarndoc::Colourb;
using quarnui::RmlRenderInterface_Lumo;

// The pixel table looks at the top-left 200 x 200 pixels of the fixture's context.
constexpr int kSize = 200;

// The library's frame on the device.
void Frame(quarnui_testing::FrameTarget& target, RmlRenderInterface_Lumo& ui, quarndoc::Context* context) {
    target.Frame(ui, [&](quarnui::RmlRenderInterface_Lumo_impl&) {
        context->Update();
        context->Render();
    });
}

// The rasteriser keeps straight alpha; the target holds colour times alpha.
Colourb Premultiplied(Colourb c) {
    auto mul = [&](uint8_t v) { return uint8_t((int(v) * c.alpha + 127) / 255); };
    return {mul(c.red), mul(c.green), mul(c.blue), c.alpha};
}

std::string Text(Colourb c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha);
}

class DocumentOnDevice : public quarndoc_testing::DocFixture {
protected:
    static void SetUpTestSuite() {
        vulkan = vktest::makeValidatedInterface();
        if (vulkan) device = vktest::makeDevice(*vulkan);
    }
    static void TearDownTestSuite() {
        device.reset();
        if (vulkan) {
            EXPECT_EQ(vulkan->validationErrorCount.load(), 0u);
        }
        vulkan.reset();
    }
    void SetUp() override {
        ASSERT_NE(device, nullptr);
        errors_at_start = vulkan->validationErrorCount.load();
        DocFixture::SetUp();
        ui.init(vulkan.get(), device.get());
        quarndoc::SetRenderInterface(ui.get_rml_interface());
        target = std::make_unique<quarnui_testing::FrameTarget>(*device, kSize, kSize);
        dir = std::filesystem::temp_directory_path() /
              ("quarnui_document_render_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        DocFixture::TearDown();
        ui.reset();
        target.reset();
        std::filesystem::remove_all(dir);
        if (vulkan) {
            EXPECT_EQ(vulkan->validationErrorCount.load(), errors_at_start) << "validation errors";
        }
    }
    void Build(const std::string& sheet, const std::string& markup) {
        SetSheet(std::string(quarndoc_testing::kPixelSheet) + sheet);
        document->SetInnerRML(markup);
    }
    // The frame the software rasteriser draws: the library's textures are made again through the
    // recording interface.
    quarndoc_testing::RasterImage SoftwareFrame() {
        quarndoc::ReleaseTextures();
        quarndoc::SetRenderInterface(&render);
        render.geometry.clear();
        context->Update();
        context->Render();
        return quarndoc_testing::RasterImage(render, {kSize, kSize});
    }

    static std::unique_ptr<VulkanInterface> vulkan;
    static std::unique_ptr<VulkanDevice> device;
    uint32_t errors_at_start = 0;
    RmlRenderInterface_Lumo ui;
    std::unique_ptr<quarnui_testing::FrameTarget> target;
    std::filesystem::path dir;
};

std::unique_ptr<VulkanInterface> DocumentOnDevice::vulkan;
std::unique_ptr<VulkanDevice> DocumentOnDevice::device;

class PixelTableOnDevice : public DocumentOnDevice,
                           public ::testing::WithParamInterface<std::tuple<quarndoc_testing::PixelCase, bool>> {
protected:
    void SetUp() override {
        multisampled = std::get<1>(GetParam());
        if (multisampled) quarnui::render_testing::set_sample_count_override(4);
        DocumentOnDevice::SetUp();
    }
    void TearDown() override {
        DocumentOnDevice::TearDown();
        quarnui::render_testing::set_sample_count_override(0);
    }
    bool multisampled = false;
};

// Every case's pixels as the table gives them, then the whole frame against the rasteriser.
// Single-sampled, both take the colour at each pixel centre: every pixel matches within 1 per
// channel, edges included. Multisampled, a pixel whose 3 x 3 neighbourhood is one colour in the
// rasteriser's frame (interior) matches within 1; an edge pixel is a blend of the colours about it,
// so it lies within the range of its neighbourhood's colours, widened by 1.
TEST_P(PixelTableOnDevice, MatchesTheSoftwareRasteriser) {
    const quarndoc_testing::PixelCase& c = std::get<0>(GetParam());
    if (multisampled && ui.get_impl()->sample_count() != 4) GTEST_SKIP() << "no 4 samples on this device";
    Build(c.sheet, c.markup);
    Frame(*target, ui, context);
    if (c.adjust) c.adjust(document, dir.string(), [&] { Frame(*target, ui, context); });
    Frame(*target, ui, context);
    for (const auto& [at, colour] : c.expected) {
        EXPECT_EQ(Text(target->At(at.x, at.y)), Text(Premultiplied(colour))) << c.name << " at " << at.x << "," << at.y;
    }

    const quarndoc_testing::RasterImage software = SoftwareFrame();
    int interior = 0, edges = 0, edges_differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Colourb want = Premultiplied(software.At(x, y));
            const Colourb got = target->At(x, y);
            int low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
            bool uniform = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = std::clamp(x + dx, 0, kSize - 1), ny = std::clamp(y + dy, 0, kSize - 1);
                    const Colourb n = Premultiplied(software.At(nx, ny));
                    uniform = uniform && n == want;
                    const int v[4] = {n.red, n.green, n.blue, n.alpha};
                    for (int k = 0; k < 4; ++k) {
                        low[k] = std::min(low[k], v[k]);
                        high[k] = std::max(high[k], v[k]);
                    }
                }
            const int g[4] = {got.red, got.green, got.blue, got.alpha};
            const int w[4] = {want.red, want.green, want.blue, want.alpha};
            bool ok = true;
            for (int k = 0; k < 4; ++k) {
                if (uniform)
                    ok = ok && std::abs(g[k] - w[k]) <= 1;
                else
                    ok = ok && g[k] >= low[k] - 1 && g[k] <= high[k] + 1;
            }
            if (uniform)
                ++interior;
            else {
                ++edges;
                if (got != want) ++edges_differing;
            }
            EXPECT_TRUE(ok) << c.name << (uniform ? " interior" : " edge") << " pixel " << x << "," << y << ": got "
                            << Text(got) << ", rasteriser " << Text(want);
            if (!ok) return; // one report per case is enough
        }
    RecordProperty("edge_pixels", edges);
    RecordProperty("edge_pixels_differing", edges_differing);
    EXPECT_GT(interior, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PixelTableOnDevice,
                         ::testing::Combine(::testing::ValuesIn(quarndoc_testing::PixelTable()), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_multisampled" : "_single");
                         });

// After the renderer replaces its device, the library makes its textures again through the
// interface: the image from the queue and the untextured boxes draw as before.
TEST_F(DocumentOnDevice, TexturesAreMadeAgainOnANewDevice) {
    std::vector<char> green;
    for (int i = 0; i < 16; ++i) green.insert(green.end(), {0, char(255), 0, char(255)});
    ui.queue_image_from_bytes_rgba32("?/mod_api/7", green, 4, 4);
    Build("img { display: block; position: absolute; left: 120px; top: 10px; width: 4px; height: 4px; }",
          "<div id='a'/><img src='?/mod_api/7'/>");
    Frame(*target, ui, context);
    EXPECT_EQ(Text(target->At(15, 15)), Text({255, 0, 0, 255}));
    EXPECT_EQ(Text(target->At(121, 11)), Text({0, 255, 0, 255}));
    EXPECT_GE(ui.get_impl()->texture_count(), 2u) << "the white texture and the image";

    ui.set_device(nullptr, nullptr);
    EXPECT_EQ(ui.get_impl()->texture_count(), 0u);

    auto other = vktest::makeDevice(*vulkan);
    ASSERT_NE(other, nullptr);
    struct ResetFirst { // the interface's objects go before the device they were made on
        RmlRenderInterface_Lumo& ui;
        ~ResetFirst() { ui.set_device(nullptr, nullptr); }
    } reset_first{ui};
    ui.set_device(vulkan.get(), other.get());
    quarnui_testing::FrameTarget other_target(*other, kSize, kSize);
    Frame(other_target, ui, context);
    EXPECT_EQ(Text(other_target.At(15, 15)), Text({255, 0, 0, 255}));
    EXPECT_EQ(Text(other_target.At(121, 11)), Text({0, 255, 0, 255}));
    EXPECT_EQ(Text(other_target.At(125, 11)), Text({0, 0, 0, 0}));
}

} // namespace
