// Render targets and the framebuffers' RDRAM synchronisation on lavapipe with the validation
// layers: console pixels uploaded, compared, drawn over real targets at a resolution scale and
// written back into RDRAM, with the pixels read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lumo/framebuffer.h"
#include "lumo/render_target.h"
#include "vulkan_test_support.h"

namespace {

using namespace Lumo;
using namespace ostrel;

class RamSyncOnLavapipe : public vktest::VulkanDeviceSuite {};

// A worker over one direct queue: the list is recording between submissions.
class VulkanWorker final : public CommandWorker {
public:
    // The list is opened here and again after each submission, so callers can record without
    // opening it themselves. The worker keeps a reference to the device, which has to outlive it.
    explicit VulkanWorker(RenderDevice& device) : device(device) {
        queue = device.createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        list->begin();
    }
    RenderDevice* workerDevice() override { return &device; }
    RenderCommandList* workerCommandList() override { return list.get(); }
    // The order matters: a list must be ended before it is submitted, and it is begun again only
    // after the wait, when the GPU is done with it.
    void executeAndWait() override {
        list->end();
        vktest::submitAndWait(device, *queue, *list);
        list->begin();
    }
    // The target's pixels after everything recorded so far has run.
    template <typename T>
    std::vector<T> read(RenderTexture* texture, RenderFormat format, uint32_t width, uint32_t height) {
        const uint64_t size = uint64_t(width) * height * RenderFormatSize(format);
        auto buffer = vktest::makeBuffer(device, size, RenderHeapType::READBACK, 0);
        vktest::recordReadback(*list, texture, buffer.get(), format, width, height);
        // The copy joins the same open list, so this also runs whatever was recorded before it.
        // The buffer holds the pixels only after the wait and is mapped after that.
        executeAndWait();
        std::vector<T> values(size / sizeof(T));
        std::memcpy(values.data(), buffer->map(), size);
        buffer->unmap();
        return values;
    }

    RenderDevice& device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
};

// Both halves are set up for one sample a pixel, which fits the targets made with
// RenderMultisampling{}.
std::unique_ptr<ShaderLibrary> makeLibrary(RenderInterface& renderInterface, RenderDevice& device) {
    auto library = std::make_unique<ShaderLibrary>(false, false);
    library->setupCommonShaders(renderInterface, device);
    library->setupMultisamplingShaders(renderInterface, device, RenderMultisampling{});
    return library;
}

// A 16-bit console pixel at (x, y) of an image at `address`, `width` wide.
void setPixel16(std::vector<uint8_t>& rdram, uint32_t address, uint32_t width, uint32_t x, uint32_t y, uint16_t value) {
    // High byte first, as the console stores it. For 0xF801 at (1, 0) of an image at 0x1000, 0xF8
    // goes to console address 0x1002 and 0x01 to 0x1003, which are indices 0x1001 and 0x1000 of
    // the array.
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    writeRdramConsoleOrder(rdram.data(), rdram.size(), address + (y * width + x) * 2, bytes, 2);
}

// Repeats the top bits of the five below them, so that the full range is reached: 0 stays 0, 16
// becomes 128 + 4 = 132 and 31 becomes 248 + 7 = 255.
uint8_t expand5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

// Red counts up, green goes in steps of 3 and blue counts down, with the alpha bit set. Values
// differ for i from 0 to 31, then repeat. pattern(5) has the channels 5, 15 and 26, which make
// 0x2BF5.
uint16_t pattern(uint32_t i) { return uint16_t(((i % 32) << 11) | (((i * 3) % 32) << 6) | ((31 - i % 32) << 1) | 1); }

TEST_F(RamSyncOnLavapipe, TargetsResizeAndClear) {
    VulkanWorker worker(*device());
    // Four samples are asked for, but a device without sample locations gets one.
    RenderTarget color(0x100, RenderTargetKey::Color,
                       createMultisampling(4, device()->getCapabilities().sampleLocations), false);
    EXPECT_EQ(color.multisampling.sampleCount, device()->getCapabilities().sampleLocations ? 4u : 1u);
    ASSERT_TRUE(color.resize(worker, 6, 4));
    // A size that already fits keeps the texture and returns false. Growing one side does not
    // shrink the other: after 6 x 4 and 7 x 3 the texture is 7 x 4, the size read back below.
    EXPECT_FALSE(color.resize(worker, 3, 2));
    EXPECT_TRUE(color.resize(worker, 7, 3));
    ASSERT_FALSE(color.isEmpty());
    color.clearColor(worker);
    EXPECT_TRUE(color.cleared);
    const std::vector<uint8_t> pixels = worker.read<uint8_t>(color.texture.get(), RenderFormat::R8G8B8A8_UNORM, 7, 4);
    for (size_t i = 0; i < pixels.size(); i++) EXPECT_EQ(pixels[i], i % 4 == 3 ? 255 : 0) << i;

    RenderTarget depth(0x100, RenderTargetKey::Depth, RenderMultisampling{}, false);
    ASSERT_TRUE(depth.resize(worker, 5, 5));
    depth.clearDepth(worker);
    for (float d : worker.read<float>(depth.texture.get(), RenderFormat::D32_FLOAT, 5, 5)) EXPECT_EQ(d, 1.0f);
}

TEST_F(RamSyncOnLavapipe, OnlyChangedPixelsAreDrawnOverAScaledTarget) {
    VulkanWorker worker(*device());
    const auto library = makeLibrary(*vulkanInterface(), *device());
    const uint32_t width = 8, rows = 4, address = 0x1000;
    std::vector<uint8_t> rdram(0x2000, 0);
    for (uint32_t i = 0; i < width * rows; i++) setPixel16(rdram, address, width, i % width, i / width, pattern(i));

    Framebuffer fb;
    fb.address = address;
    fb.width = width;
    fb.siz = 2;
    RenderTarget target(address, RenderTargetKey::Color, RenderMultisampling{}, false);
    // Each console pixel covers a 2 x 2 block, so the 8 x 4 image needs a 16 x 8 target, while the
    // returned counts stay in console pixels.
    target.resolutionScale = {2.0f, 2.0f, 0.0f, 0.0f};
    target.resize(worker, width * 2, rows * 2);
    target.clearColor(worker);
    EXPECT_EQ(fb.copyRamToTarget(worker, target, rdram.data(), rdram.size(), 0, rows, 0, false, *library), 32u);
    std::vector<uint8_t> drawn = worker.read<uint8_t>(target.texture.get(), RenderFormat::R8G8B8A8_UNORM, 16, 8);
    // Captures drawn by reference and so checks whatever was read back last; drawn has to be read
    // again after each upload.
    const auto expectPixel = [&](uint32_t x, uint32_t y, uint16_t value, const char* what) {
        const uint8_t* p = &drawn[(y * 16 + x) * 4];
        EXPECT_EQ(p[0], expand5((value >> 11) & 31)) << what << " " << x << ", " << y;
        EXPECT_EQ(p[1], expand5((value >> 6) & 31)) << what << " " << x << ", " << y;
        EXPECT_EQ(p[2], expand5((value >> 1) & 31)) << what << " " << x << ", " << y;
        EXPECT_EQ(p[3], 255) << what;
    };
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) expectPixel(x, y, pattern((y / 2) * width + x / 2), "first upload");
    }

    // The CPU changes three pixels; the target is cleared so that only redrawn pixels show.
    setPixel16(rdram, address, width, 1, 0, 0xF801);
    setPixel16(rdram, address, width, 7, 2, 0x07C1);
    setPixel16(rdram, address, width, 4, 3, 0x003F);
    target.clearColor(worker);
    // Three console pixels are redrawn, 12 target pixels at this scale. The others keep the clear
    // colour, which is the opaque black that 0x0001 expands to.
    EXPECT_EQ(fb.copyRamToTarget(worker, target, rdram.data(), rdram.size(), 0, rows, 0, false, *library), 3u);
    drawn = worker.read<uint8_t>(target.texture.get(), RenderFormat::R8G8B8A8_UNORM, 16, 8);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            const uint32_t px = x / 2, py = y / 2;
            if (px == 1 && py == 0) {
                expectPixel(x, y, 0xF801, "changed");
            } else if (px == 7 && py == 2) {
                expectPixel(x, y, 0x07C1, "changed");
            } else if (px == 4 && py == 3) {
                expectPixel(x, y, 0x003F, "changed");
            } else {
                expectPixel(x, y, 0x0001, "kept");
            }
        }
    }

    // Rows 1 to 3 are another shape than the last upload: written whole, drawn from row 1 down.
    target.clearColor(worker);
    EXPECT_EQ(fb.copyRamToTarget(worker, target, rdram.data(), rdram.size(), 1, 3, 0, false, *library), 24u);
    drawn = worker.read<uint8_t>(target.texture.get(), RenderFormat::R8G8B8A8_UNORM, 16, 8);
    // Target rows 0 and 1 both belong to console row 0, which this upload leaves out.
    for (uint32_t x = 0; x < 16; x++) {
        expectPixel(x, 0, 0x0001, "above the rows");
        expectPixel(x, 1, 0x0001, "above the rows");
    }
    // Target (14, 4) is console (7, 2), one of the pixels the CPU changed; (0, 6) is console (0,
    // 3), pixel 3 x 8 = 24 of the pattern.
    expectPixel(14, 4, 0x07C1, "row 2");
    expectPixel(0, 6, pattern(3 * width), "row 3");
}

TEST_F(RamSyncOnLavapipe, DepthImagesWriteTheDepthTarget) {
    VulkanWorker worker(*device());
    const auto library = makeLibrary(*vulkanInterface(), *device());
    const uint32_t width = 4, rows = 2, address = 0x800;
    std::vector<uint8_t> rdram(0x1000, 0);
    for (uint32_t i = 0; i < width * rows; i++) {
        // 0x0000 is depth 0, and 0xFFFC, with its upper 14 bits set, is depth 1. The clear leaves
        // 1 as well, so it is the even pixels at 0 that show the draw took place.
        setPixel16(rdram, address, width, i % width, i / width, i % 2 == 0 ? 0x0000 : 0xFFFC);
    }
    Framebuffer fb;
    fb.address = address;
    fb.width = width;
    fb.siz = 2;
    RenderTarget target(address, RenderTargetKey::Depth, RenderMultisampling{}, false);
    target.resize(worker, width, rows);
    target.clearDepth(worker);
    EXPECT_EQ(fb.copyRamToTarget(worker, target, rdram.data(), rdram.size(), 0, rows, 5, false, *library), 8u);
    const std::vector<float> depths = worker.read<float>(target.texture.get(), RenderFormat::D32_FLOAT, width, rows);
    for (uint32_t i = 0; i < width * rows; i++) EXPECT_NEAR(depths[i], i % 2 == 0 ? 0.0f : 1.0f, 1e-6f) << i;
}

TEST_F(RamSyncOnLavapipe, WrittenBackRowsReturnTheConsolePixelsAndCountAsUnchanged) {
    VulkanWorker worker(*device());
    const auto library = makeLibrary(*vulkanInterface(), *device());
    const uint32_t width = 8, rows = 4, address = 0x400;
    std::vector<uint8_t> rdram(0x1000, 0);
    for (uint32_t i = 0; i < width * rows; i++) setPixel16(rdram, address, width, i % width, i / width, pattern(i));
    const std::vector<uint8_t> original = rdram;

    Framebuffer fb;
    fb.address = address;
    fb.width = width;
    fb.siz = 2;
    fb.ditherCounts[3] = 1; // no dithering: 5-bit channels come back exactly
    RenderTarget target(address, RenderTargetKey::Color, RenderMultisampling{}, false);
    target.resize(worker, width, rows);
    target.clearColor(worker);
    fb.copyRamToTarget(worker, target, rdram.data(), rdram.size(), 0, rows, 0, false, *library);
    // Reset keeps the upload of rows 0 to 3 as the first record. Its shape is not that of rows 1
    // to 3, so the last upload can match only the written-back rows.
    fb.changes.reset();

    fb.readTargetToBuffer(worker, target, width, 1, rows, 0, 0, *library);
    // writeRowsToRam reads the readback buffer on the CPU, so the recorded copy has to have run by
    // then.
    worker.executeAndWait();
    // With RDRAM zeroed, a console pixel found there afterwards must come from the write-back.
    std::fill(rdram.begin(), rdram.end(), uint8_t(0));
    fb.writeRowsToRam(rdram.data(), rdram.size(), width, 1, rows);
    for (uint32_t b = 0; b < width * rows * 2; b++) {
        const uint32_t at = address + b;
        // Array indices can be compared directly: a row is 16 bytes and starts on a word boundary,
        // so the byte swap within words does not move a byte into another row. Row 0 stays 0
        // because the write-back starts at row 1.
        EXPECT_EQ(rdram[at], b < width * 2 ? 0 : original[at]) << "byte " << b;
    }

    // Rows 1 to 3 uploaded again are compared with what was written back: nothing changed.
    EXPECT_EQ(fb.copyRamToTarget(worker, target, rdram.data(), rdram.size(), 1, rows - 1, 0, false, *library), 0u);
}

// A colour target `width` x `height` at scale 1 holding the console pixels `words`.
std::unique_ptr<RenderTarget> filledTarget(VulkanWorker& worker, const ShaderLibrary& library, uint32_t width,
                                           uint32_t height, const std::vector<uint16_t>& words, Framebuffer& fb) {
    std::vector<uint8_t> rdram(0x1000, 0);
    // The caller's record is overwritten. It also owns the buffers of the upload recorded below,
    // so it must live until the worker has run the list.
    fb.address = 0x100;
    fb.width = width;
    fb.siz = 2;
    for (uint32_t i = 0; i < width * height; i++) setPixel16(rdram, fb.address, width, i % width, i / width, words[i]);
    auto target = std::make_unique<RenderTarget>(fb.address, RenderTargetKey::Color, RenderMultisampling{}, false);
    target->resize(worker, width, height);
    target->clearColor(worker);
    fb.copyRamToTarget(worker, *target, rdram.data(), rdram.size(), 0, height, 0, true, library);
    return target;
}

TEST_F(RamSyncOnLavapipe, TargetCopiesAndDownsampling) {
    VulkanWorker worker(*device());
    const auto library = makeLibrary(*vulkanInterface(), *device());
    std::vector<uint16_t> words(16);
    // Steps of 5 keep the 16 words distinct and set neighbouring pixels well apart.
    for (uint32_t i = 0; i < 16; i++) words[i] = pattern(i * 5);
    Framebuffer fb;
    const auto source = filledTarget(worker, *library, 4, 4, words, fb);
    const std::vector<uint8_t> sourcePixels =
        worker.read<uint8_t>(source->texture.get(), RenderFormat::R8G8B8A8_UNORM, 4, 4);

    // A 2 x 2 rectangle at (1, 1) of the same format is copied as it is.
    RenderTarget copy(0x200, RenderTargetKey::Color, RenderMultisampling{}, false);
    copy.resize(worker, 4, 4);
    copy.clearColor(worker);
    copy.copyFromTarget(worker, *source, 1, 1, 2, 2, *library);
    const std::vector<uint8_t> copied = worker.read<uint8_t>(copy.texture.get(), RenderFormat::R8G8B8A8_UNORM, 4, 4);
    for (uint32_t y = 0; y < 4; y++) {
        for (uint32_t x = 0; x < 4; x++) {
            // The rectangle covers 1 and 2 on both axes and lands at the same place in the copy.
            // Outside it the clear colour remains, black with alpha 255.
            const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
            for (uint32_t ch = 0; ch < 4; ch++) {
                const uint32_t at = (y * 4 + x) * 4 + ch;
                EXPECT_EQ(copied[at], inside ? sourcePixels[at] : (ch == 3 ? 255 : 0)) << x << ", " << y;
            }
        }
    }

    // Downsampling by 2 averages each 2 x 2 block.
    source->downsampleTarget(worker, 2, *library);
    ASSERT_NE(source->downsampledTexture, nullptr);
    const std::vector<uint8_t> small =
        worker.read<uint8_t>(source->downsampledTexture.get(), RenderFormat::R8G8B8A8_UNORM, 2, 2);
    for (uint32_t y = 0; y < 2; y++) {
        for (uint32_t x = 0; x < 2; x++) {
            for (uint32_t ch = 0; ch < 4; ch++) {
                float sum = 0;
                for (uint32_t j = 0; j < 2; j++) {
                    // Block (x, y) starts at source pixel (2x, 2y): for block (1, 0) the sum takes
                    // pixels 2, 3, 6 and 7.
                    for (uint32_t i = 0; i < 2; i++) sum += sourcePixels[((y * 2 + j) * 4 + x * 2 + i) * 4 + ch];
                }
                // A tolerance of one step leaves room for rounding the average to 8 bits.
                EXPECT_NEAR(small[(y * 2 + x) * 4 + ch], sum / 4.0f, 1.0f) << x << ", " << y << " channel " << ch;
            }
        }
    }

    // Colour into depth: each colour read as the console depth word with the same bits.
    std::vector<uint16_t> depthWords(16);
    // As a colour, 0xFFFC is red 31, green 31, blue 30 and alpha 0, so all four channels have to
    // be packed back into the same 16 bits to give depth 1.
    for (uint32_t i = 0; i < 16; i++) depthWords[i] = i % 3 == 0 ? 0xFFFC : 0x0000;
    Framebuffer depthFb;
    const auto colors = filledTarget(worker, *library, 4, 4, depthWords, depthFb);
    RenderTarget depth(0x100, RenderTargetKey::Depth, RenderMultisampling{}, false);
    depth.resize(worker, 4, 4);
    depth.clearDepth(worker);
    depth.copyFromTarget(worker, *colors, 0, 0, 4, 4, *library);
    const std::vector<float> depths = worker.read<float>(depth.texture.get(), RenderFormat::D32_FLOAT, 4, 4);
    for (uint32_t i = 0; i < 16; i++) EXPECT_NEAR(depths[i], i % 3 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
}

} // namespace
