// The shader library's pipelines created on lavapipe under the validation layers, and the
// texture decoder run there against its C++ reference for a table of formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "lumo/descriptor_sets.h"
#include "lumo/shader_library.h"
#include "framebuffer_reference.h"
#include "gpu_helpers.h"
#include "texture_decode_reference.h"
#include "vulkan_test_support.h"

namespace {

using namespace Lumo;
using namespace ostrel;

using lumo_test::recordTextureUpload;

// Both helpers follow one pattern: create the resources, record a single command list, submit it,
// wait, and copy the result out of a readback buffer. Each call makes its own resources, so no
// test sees the output of another.
class ShadersOnLavapipe : public vktest::VulkanDeviceSuite {
protected:
    // Runs textureDecode over `tmem` with `cb` and reads the RGBA8 result back.
    std::vector<uint8_t> decodeOnGpu(const ShaderLibrary& library, const lumo_test::Tmem& tmem,
                                     const TextureDecodeCB& cb) {
        RenderDevice& d = *device();
        const uint32_t width = cb.Resolution[0], height = cb.Resolution[1];
        RenderTextureDesc tmemDesc;
        // A one-dimensional R8_UINT texture gives one texel per byte, so a texel index in the
        // shader is a byte address in `tmem`.
        tmemDesc.dimension = RenderTextureDimension::TEXTURE_1D;
        tmemDesc.width = 4096;
        tmemDesc.height = 1;
        tmemDesc.depth = 1;
        tmemDesc.mipLevels = 1;
        tmemDesc.arraySize = 1;
        tmemDesc.format = RenderFormat::R8_UINT;
        auto tmemTexture = d.createTexture(tmemDesc);
        auto output = vktest::makeTexture2D(d, width, height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::STORAGE);
        auto upload = vktest::makeFilledBuffer(d, tmem.data(), tmem.size(), 0);
        auto readback = vktest::makeBuffer(d, uint64_t(width) * height * 4, RenderHeapType::READBACK, 0);
        EXPECT_TRUE(tmemTexture && output && upload && readback);
        // EXPECT_TRUE records the failure but does not stop, so the empty return keeps null
        // resources from being used. The caller's comparison with the expected size then fails as
        // well.
        if (!tmemTexture || !output || !upload || !readback) return {};

        TextureDecodeDescriptorSet set(&d);
        // The layouts named here must be the ones the textures are in when the dispatch runs; the
        // barrier below brings them there.
        set.get()->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
        set.get()->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL, nullptr);

        auto queue = d.createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        list->begin();
        // The upload has to come before the barrier, which moves the texture on from the copy to
        // the layout the shader reads.
        recordTextureUpload(*list, tmemTexture.get(), upload.get(), RenderFormat::R8_UINT, 4096, 1);
        RenderTextureBarrier toRead[] = {{tmemTexture.get(), RenderTextureLayout::SHADER_READ},
                                         {output.get(), RenderTextureLayout::GENERAL}};
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toRead, 2);
        list->setPipeline(library.textureDecode.pipeline.get());
        list->setComputePipelineLayout(library.textureDecode.pipelineLayout.get());
        list->setComputePushConstants(0, &cb);
        list->setComputeDescriptorSet(set.get(), 0);
        // Rounds up to whole 8 x 8 groups: a width of 9 needs two groups across, so invocations
        // also run for columns 9 to 15, outside the output.
        list->dispatch((width + 7) / 8, (height + 7) / 8, 1);
        vktest::recordReadback(*list, output.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height);
        list->end();
        // The readback buffer holds the pixels once the queue has finished, so mapping it must
        // wait until after this call.
        vktest::submitAndWait(d, *queue, *list);
        const auto* pixels = static_cast<const uint8_t*>(readback->map());
        std::vector<uint8_t> result(pixels, pixels + size_t(width) * height * 4);
        readback->unmap();
        return result;
    }

    // Runs a write-back record over a `width` x `height` float texture (`channels` 4 or 1) and
    // returns the output words; those outside the rows written stay zero.
    std::vector<uint32_t> writeBackOnGpu(const ShaderRecord& record, const std::vector<float>& texels,
                                         uint32_t channels, uint32_t width, uint32_t height, const FbCommonCB& cb) {
        RenderDevice& d = *device();
        const RenderFormat format = channels == 4 ? RenderFormat::R32G32B32A32_FLOAT : RenderFormat::R32_FLOAT;
        auto input = vktest::makeTexture2D(d, width, height, format, 0);
        auto upload = vktest::makeFilledBuffer(d, texels.data(), texels.size() * 4, 0);
        // The output has one 32-bit word per input texel, whatever the size of the encoded pixel.
        const uint64_t words = uint64_t(width) * height;
        // The contents of a new device buffer are undefined. Zeros are copied in first so that a
        // word the shader should leave alone can be compared with 0.
        std::vector<uint32_t> zeros(words, 0);
        auto cleared = vktest::makeFilledBuffer(d, zeros.data(), words * 4, 0);
        auto output = vktest::makeBuffer(d, words * 4, RenderHeapType::DEFAULT,
                                         RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED);
        auto readback = vktest::makeBuffer(d, words * 4, RenderHeapType::READBACK, 0);
        EXPECT_TRUE(input && upload && output && readback && cleared);
        if (!input || !upload || !output || !readback || !cleared) return {};
        // The shader reaches the output through a typed view, which is why the buffer is created
        // with the FORMATTED flag. The view is a local and outlives the submission, as it must.
        auto view = output->createBufferFormattedView(RenderFormat::R32_UINT);

        FramebufferWriteOutputDescriptorSet outputSet(&d);
        FramebufferWriteInputDescriptorSet inputSet(&d);
        outputSet.get()->setBuffer(outputSet.gOutput, output.get(), words * 4, nullptr, view.get());
        inputSet.get()->setTexture(inputSet.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);

        auto queue = d.createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        list->begin();
        RenderBufferBarrier outputToCopy{output.get(), RenderBufferAccess::WRITE};
        // The output buffer passes through three uses: target of the clearing copy, target of the
        // shader, source of the readback copy. A barrier stands before each, so that no step
        // overtakes the writes of the one before.
        list->barriers(RenderBarrierStage::COPY, &outputToCopy, 1, nullptr, 0);
        list->copyBufferRegion({output.get(), 0}, {cleared.get(), 0}, words * 4);
        recordTextureUpload(*list, input.get(), upload.get(), format, width, height);
        RenderTextureBarrier toRead{input.get(), RenderTextureLayout::SHADER_READ};
        RenderBufferBarrier outputToWrite{output.get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, &outputToWrite, 1, &toRead, 1);
        list->setPipeline(record.pipeline.get());
        list->setComputePipelineLayout(record.pipelineLayout.get());
        list->setComputePushConstants(0, &cb);
        // Output and input are separate descriptor sets: the output is bound at index 0 and the
        // input at index 1.
        list->setComputeDescriptorSet(outputSet.get(), 0);
        list->setComputeDescriptorSet(inputSet.get(), 1);
        // Sized by the region in the constants, not by the texture: 13 x 5 gives 2 x 1 groups, 16
        // x 8 invocations. Those beyond the region must write nothing.
        list->dispatch((cb.resolution[0] + 7) / 8, (cb.resolution[1] + 7) / 8, 1);
        RenderBufferBarrier outputToRead{output.get(), RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COPY, &outputToRead, 1, nullptr, 0);
        list->copyBufferRegion({readback.get(), 0}, {output.get(), 0}, words * 4);
        list->end();
        vktest::submitAndWait(d, *queue, *list);
        const auto* mapped = static_cast<const uint32_t*>(readback->map());
        std::vector<uint32_t> result(mapped, mapped + words);
        readback->unmap();
        return result;
    }
};

TEST_F(ShadersOnLavapipe, EveryCommonRecordExistsWithHdrOnAndOff) {
    for (bool hdr : {false, true}) {
        // HDR is chosen when the library is constructed, so each setting needs a library of its
        // own.
        ShaderLibrary library(hdr, false);
        library.setupCommonShaders(*vulkanInterface(), *device());
        for (const ShaderRecord* record :
             {&library.idle, &library.textureDecode, &library.fbWriteColor, &library.fbWriteDepth,
              &library.fbWriteDepthMS, &library.boxFilter, &library.textureFilter, &library.histogramClear,
              &library.luminanceHistogram, &library.histogramAverage, &library.histogramSet, &library.bicubicScaling}) {
            EXPECT_NE(record->pipeline, nullptr) << hdr;
            EXPECT_NE(record->pipelineLayout, nullptr) << hdr;
        }
    }
}

TEST_F(ShadersOnLavapipe, TextureDecodeMatchesTheReference) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(*vulkanInterface(), *device());
    ASSERT_NE(library.textureDecode.pipeline, nullptr);
    lumo_test::Tmem tmem;
    std::mt19937 random(40);
    // mt19937 with a fixed seed gives the same sequence everywhere, so a mismatch can be repeated.
    // Every case reads this same memory.
    for (uint8_t& b : tmem) b = uint8_t(random());

    struct Case {
        const char* name;
        // `address` and `stride` are byte counts. A row at address 4090 with one byte per texel
        // runs past 4095 at its seventh texel and goes on at byte 0.
        uint32_t fmt, siz, tlut, palette, width, height, address, stride;
    };
    // Odd widths and heights leave partial 8x8 groups; odd rows read the swapped words.
    const Case cases[] = {
        {"RGBA32 split", 0, 3, 0, 0, 9, 5, 0, 32},
        {"RGBA32 split, offset", 0, 3, 0, 0, 8, 3, 512, 16},
        {"RGBA16", 0, 2, 0, 0, 13, 7, 64, 32},
        {"IA16", 3, 2, 0, 0, 8, 8, 0, 16},
        {"I16", 4, 2, 0, 0, 5, 3, 8, 16},
        {"IA8", 3, 1, 0, 0, 16, 5, 0, 16},
        {"I8", 4, 1, 0, 0, 11, 9, 1000, 24},
        {"CI8 no palette", 2, 1, 0, 0, 8, 2, 0, 8},
        {"I4", 4, 0, 0, 0, 17, 3, 0, 16},
        {"IA4", 3, 0, 0, 0, 16, 4, 32, 8},
        {"CI4 no palette", 2, 0, 0, 5, 8, 4, 0, 8},
        {"CI4 RGBA16 palette", 2, 0, 0x8000, 3, 16, 5, 0, 8},
        {"CI4 IA16 palette", 2, 0, 0xC000, 15, 16, 4, 128, 8},
        {"CI8 RGBA16 palette", 2, 1, 0x8000, 0, 9, 9, 0, 16},
        {"CI8 unknown palette mode", 2, 1, 0x4000, 0, 8, 1, 0, 16},
        {"I32", 4, 3, 0, 0, 6, 4, 0, 32},
        {"YUV16", 1, 2, 0, 0, 4, 2, 0, 16},
        {"address wraps", 4, 1, 0, 0, 8, 4, 4090, 8},
        {"zero stride", 4, 1, 0, 0, 8, 3, 0, 0},
    };
    for (const Case& c : cases) {
        // The record's order differs from the table's: address and stride come before tlut and
        // palette here, after them in Case. A change to either has to keep this line in step.
        const TextureDecodeCB cb{{c.width, c.height}, c.fmt, c.siz, c.address, c.stride, c.tlut, c.palette};
        const std::vector<uint8_t> expected = lumo_test::decodeTextureReference(tmem, cb);
        const std::vector<uint8_t> actual = decodeOnGpu(library, tmem, cb);
        // Stops before the loop below indexes `actual`, which is empty if the GPU resources could
        // not be created.
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        size_t mismatch = 0;
        while (mismatch < expected.size() && actual[mismatch] == expected[mismatch]) mismatch++;
        // Reports the first wrong byte alone, as one wrong rule would otherwise flood the log.
        // Texels count along the rows: number 10 in a 9-wide image is column 1 of row 1.
        EXPECT_EQ(mismatch, expected.size()) << c.name << ": first difference at texel " << mismatch / 4;
    }
}

TEST_F(ShadersOnLavapipe, FourBitPaletteEntriesComeFromTheUpperHalf) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(*vulkanInterface(), *device());
    lumo_test::Tmem tmem{};
    // The upper four bits are the first texel, so 0x2A holds index 2 and then index 10.
    tmem[0] = 0x2A; // texels 2 and 10
    // Palette 3, index 2 sits at 2048 + 3 * 128 + 2 * 8: pure red, opaque. Index 10: blue, clear.
    tmem[2048 + 384 + 16] = 0xF8;
    // Completes the big-endian entry 0xF801: the top five bits are red at 31, which expands to
    // 255, and the lowest bit is alpha.
    tmem[2048 + 384 + 17] = 0x01;
    tmem[2048 + 384 + 80] = 0x00;
    // Completes entry 0x003E: bits 1 to 5 are blue at 31 and the alpha bit is 0. Index 10 lies 10
    // * 8 = 80 bytes into the palette.
    tmem[2048 + 384 + 81] = 0x3E;
    const TextureDecodeCB cb{{2, 1}, 2, 0, 0, 8, 0x8000, 3};
    EXPECT_EQ(decodeOnGpu(library, tmem, cb), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 0}));
    // Without a palette the same texels are grey levels (palette << 4 | index).
    const TextureDecodeCB grey{{2, 1}, 2, 0, 0, 8, 0, 3};
    EXPECT_EQ(decodeOnGpu(library, tmem, grey), (std::vector<uint8_t>{0x32, 0x32, 0x32, 0x32, 0x3A, 0x3A, 0x3A, 0x3A}));
}

TEST_F(ShadersOnLavapipe, BoxFilterAveragesClampedBlocksAndStaysInsideTheOutput) {
    RenderDevice& d = *device();
    for (bool hdr : {false, true}) {
        ShaderLibrary library(hdr, false);
        library.setupCommonShaders(*vulkanInterface(), d);
        ASSERT_NE(library.boxFilter.pipeline, nullptr);
        // 21 x 11 input, 3 x 2 blocks, misaligned by one column: a 7 x 6 output, whose last row
        // and column clamp at the input's edge; 7 and 6 leave most of each 8 x 8 group outside.
        const uint32_t inW = 21, inH = 11, outW = 7, outH = 6;
        // The HDR library writes 16 bits per channel and the other one 8, so the output format,
        // the readback size and the tolerance all follow the flag.
        const RenderFormat outFormat = hdr ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        std::vector<float> texels(inW * inH * 4);
        std::mt19937 random(11);
        for (float& t : texels) t = float(random() % 256) / 255.0f;
        auto input = vktest::makeTexture2D(d, inW, inH, RenderFormat::R32G32B32A32_FLOAT, 0);
        auto output = vktest::makeTexture2D(d, outW, outH, outFormat, RenderTextureFlag::STORAGE);
        auto upload = vktest::makeFilledBuffer(d, texels.data(), texels.size() * 4, 0);
        const uint32_t texelBytes = hdr ? 8 : 4;
        auto readback = vktest::makeBuffer(d, outW * outH * texelBytes, RenderHeapType::READBACK, 0);
        ASSERT_TRUE(input && output && upload && readback);
        BoxFilterDescriptorSet set(&d);
        set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
        set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
        // Input size, block size and misalignment, in that order.
        const BoxFilterCB cb{{int32_t(inW), int32_t(inH)}, {3, 2}, {1, 0}};

        auto queue = d.createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        list->begin();
        recordTextureUpload(*list, input.get(), upload.get(), RenderFormat::R32G32B32A32_FLOAT, inW, inH);
        RenderTextureBarrier toRun[] = {{input.get(), RenderTextureLayout::SHADER_READ},
                                        {output.get(), RenderTextureLayout::GENERAL}};
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toRun, 2);
        list->setPipeline(library.boxFilter.pipeline.get());
        list->setComputePipelineLayout(library.boxFilter.pipelineLayout.get());
        list->setComputePushConstants(0, &cb);
        list->setComputeDescriptorSet(set.get(), 0);
        // A single 8 x 8 group covers the 7 x 6 output. The invocations in column 7 and in rows 6
        // and 7 have no texel to write.
        list->dispatch(1, 1, 1);
        vktest::recordReadback(*list, output.get(), readback.get(), outFormat, outW, outH);
        list->end();
        vktest::submitAndWait(d, *queue, *list);

        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        ASSERT_NE(bytes, nullptr);
        for (uint32_t y = 0; y < outH; y++) {
            for (uint32_t x = 0; x < outW; x++) {
                for (uint32_t c = 0; c < 4; c++) {
                    float sum = 0.0f;
                    for (uint32_t j = 0; j < 2; j++) {
                        for (uint32_t i = 0; i < 3; i++) {
                            // Builds the same block as the shader, shifted right by one and
                            // clamped. For x = 6 the columns are 19, 20 and 21, the last clamped
                            // to 20; for y = 5 the rows are 10 and 11, the last clamped to 10. The
                            // edge texels thus count twice, and the divisor stays 6.
                            const uint32_t qx = std::min(x * 3 + i + 1, inW - 1), qy = std::min(y * 2 + j, inH - 1);
                            sum += texels[(qy * inW + qx) * 4 + c];
                        }
                    }
                    // An index in channels, not bytes, so it serves both the 8-bit and the 16-bit
                    // view of the mapped memory.
                    const size_t at = size_t(y * outW + x) * 4 + c;
                    const float actual = hdr ? float(reinterpret_cast<const uint16_t*>(bytes)[at]) / 65535.0f
                                             : float(bytes[at]) / 255.0f;
                    // One step of the output format is allowed, for rounding on either side.
                    EXPECT_NEAR(actual, sum / 6.0f, hdr ? 1.0f / 65535.0f : 1.0f / 255.0f)
                        << hdr << " at " << x << ", " << y << " channel " << c;
                }
            }
        }
        readback->unmap();
    }
}

// The weights of each output texel by position, first matching row first.
void textureFilterWeights(uint32_t x, uint32_t y, uint32_t w, uint32_t h, float (&weights)[4]) {
    // With these flags a corner texel satisfies three conditions at once, for instance left, top
    // and left && top, so the order of the rows below matters.
    const bool left = x == 0, right = x == w - 1, top = y == 0, bottom = y == h - 1;
    // The columns are the weights of the texel itself, its right neighbour, the one below and the
    // one diagonally below. Each row sums to about 1. On the right edge the second and fourth are
    // 0, on the bottom edge the third and fourth, so texels outside the image do not contribute.
    const float table[9][4] = {{0.5198270f, 0.2011640f, 0.2011640f, 0.0778470f},
                               {0.3757904f, 0.2372270f, 0.2372270f, 0.1497556f},
                               {0.6130174f, 0.0f, 0.3869826f, 0.0f},
                               {0.6130174f, 0.3869826f, 0.0f, 0.0f},
                               {1.0f, 0.0f, 0.0f, 0.0f},
                               {0.4419792f, 0.2790104f, 0.1710382f, 0.1079722f},
                               {0.7209896f, 0.0f, 0.2790104f, 0.0f},
                               {0.4419792f, 0.1710382f, 0.2790104f, 0.1079722f},
                               {0.7209896f, 0.2790104f, 0.0f, 0.0f}};
    // Interior first, then the four corners, then single edges. Were the edges tested before the
    // corners, the texel at (0, 0) would get the weights of the left edge.
    const bool rows[8] = {!left && !right && !top && !bottom,
                          left && top,
                          right && top,
                          left && bottom,
                          right && bottom,
                          left,
                          right,
                          top};
    // Row 8 is the bottom edge without its corners, the one position the eight conditions leave
    // over.
    int row = 8;
    for (int i = 0; i < 8; i++) {
        if (rows[i]) {
            row = i;
            break;
        }
    }
    std::copy(std::begin(table[row]), std::end(table[row]), weights);
}

TEST_F(ShadersOnLavapipe, TextureFilterBlendsNeighboursByPositionAndStaysInsideTheTexture) {
    RenderDevice& d = *device();
    ShaderLibrary library(false, false);
    library.setupCommonShaders(*vulkanInterface(), d);
    ASSERT_NE(library.textureFilter.pipeline, nullptr);
    // 11 x 5: every weight row appears; the 16 x 8 dispatch reaches past the texture.
    const uint32_t w = 11, h = 5;
    std::vector<uint8_t> texels(w * h * 4);
    std::mt19937 random(5);
    for (uint8_t& t : texels) t = uint8_t(random());
    auto input = vktest::makeTexture2D(d, w, h, RenderFormat::R8G8B8A8_UNORM, 0);
    auto output = vktest::makeTexture2D(d, w, h, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::STORAGE);
    auto upload = vktest::makeFilledBuffer(d, texels.data(), texels.size(), 0);
    auto readback = vktest::makeBuffer(d, w * h * 4, RenderHeapType::READBACK, 0);
    ASSERT_TRUE(input && output && upload && readback);
    TextureFilterDescriptorSet set(library, &d);
    set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
    // The texture size, and the size of one texel in normalised coordinates.
    const TextureCB cb{{int32_t(w), int32_t(h)}, {1.0f / w, 1.0f / h}};

    auto queue = d.createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    recordTextureUpload(*list, input.get(), upload.get(), RenderFormat::R8G8B8A8_UNORM, w, h);
    RenderTextureBarrier toRun[] = {{input.get(), RenderTextureLayout::SHADER_READ},
                                    {output.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toRun, 2);
    list->setPipeline(library.textureFilter.pipeline.get());
    list->setComputePipelineLayout(library.textureFilter.pipelineLayout.get());
    list->setComputePushConstants(0, &cb);
    list->setComputeDescriptorSet(set.get(), 0);
    // Two groups across and one down for 11 x 5 texels, as many as rounding up to multiples of 8
    // gives.
    list->dispatch(2, 1, 1);
    vktest::recordReadback(*list, output.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, w, h);
    list->end();
    vktest::submitAndWait(d, *queue, *list);

    const auto* bytes = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(bytes, nullptr);
    // Clamps the neighbour coordinates so that x + 1 and y + 1 stay within the array at the far
    // edges. The value read there has no effect, because its weight is 0.
    auto texel = [&](uint32_t x, uint32_t y, uint32_t c) {
        return float(texels[(std::min(y, h - 1) * w + std::min(x, w - 1)) * 4 + c]) / 255.0f;
    };
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            float weights[4];
            textureFilterWeights(x, y, w, h, weights);
            for (uint32_t c = 0; c < 4; c++) {
                // The sum follows the column order of the weight table: self, right, below,
                // diagonal.
                const float expected = texel(x, y, c) * weights[0] + texel(x + 1, y, c) * weights[1] +
                                       texel(x, y + 1, c) * weights[2] + texel(x + 1, y + 1, c) * weights[3];
                EXPECT_NEAR(float(bytes[(y * w + x) * 4 + c]) / 255.0f, expected, 1.0f / 255.0f)
                    << x << ", " << y << " channel " << c;
            }
        }
    }
    readback->unmap();
}

TEST_F(ShadersOnLavapipe, BicubicScalingBlendsFourNearestTapsInsideTheOutput) {
    RenderDevice& d = *device();
    ShaderLibrary library(false, false);
    library.setupCommonShaders(*vulkanInterface(), d);
    ASSERT_NE(library.bicubicScaling.pipeline, nullptr);
    // 8 x 6 up to 12 x 9: no tap lands on a texel boundary; the 16 x 16 dispatch reaches past.
    const uint32_t inW = 8, inH = 6, outW = 12, outH = 9;
    std::vector<uint8_t> texels(inW * inH * 4);
    std::mt19937 random(9);
    for (uint8_t& t : texels) t = uint8_t(random());
    auto input = vktest::makeTexture2D(d, inW, inH, RenderFormat::R8G8B8A8_UNORM, 0);
    auto output = vktest::makeTexture2D(d, outW, outH, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::STORAGE);
    auto upload = vktest::makeFilledBuffer(d, texels.data(), texels.size(), 0);
    auto readback = vktest::makeBuffer(d, outW * outH * 4, RenderHeapType::READBACK, 0);
    ASSERT_TRUE(input && output && upload && readback);
    BicubicScalingDescriptorSet set(library, &d);
    set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
    // The input size comes first, then the output size; swapping them would turn the enlargement
    // into a reduction.
    const BicubicCB cb{{int32_t(inW), int32_t(inH)}, {int32_t(outW), int32_t(outH)}};

    auto queue = d.createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    recordTextureUpload(*list, input.get(), upload.get(), RenderFormat::R8G8B8A8_UNORM, inW, inH);
    RenderTextureBarrier toRun[] = {{input.get(), RenderTextureLayout::SHADER_READ},
                                    {output.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toRun, 2);
    list->setPipeline(library.bicubicScaling.pipeline.get());
    list->setComputePipelineLayout(library.bicubicScaling.pipelineLayout.get());
    list->setComputePushConstants(0, &cb);
    list->setComputeDescriptorSet(set.get(), 0);
    // 12 x 9 rounded up to groups of 8 is two by two.
    list->dispatch(2, 2, 1);
    vktest::recordReadback(*list, output.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, outW, outH);
    list->end();
    vktest::submitAndWait(d, *queue, *list);

    const auto* bytes = static_cast<const uint8_t*>(readback->map());
    ASSERT_NE(bytes, nullptr);
    // A nearest clamp tap at an output-texel coordinate.
    auto tap = [&](double coordinate, uint32_t outSize, uint32_t inSize) {
        // Scales the output coordinate to the input and takes the texel it falls in. For x = 0 the
        // first tap is at -0.076, which floors to -1 and clamps to 0; for x = 11 the second is at
        // 8.17 and clamps to 7. The clamp comes before the cast, since converting a negative
        // double to unsigned is undefined.
        const double texel = std::floor(coordinate / outSize * inSize);
        return uint32_t(std::clamp(texel, 0.0, double(inSize - 1)));
    };
    auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    for (uint32_t y = 0; y < outH; y++) {
        for (uint32_t x = 0; x < outW; x++) {
            // The two taps per axis lie just before the output coordinate and 1.25 after it. For x
            // = 1 they scale to 0.59 and 1.5, so the input columns are 0 and 1.
            const uint32_t x0 = tap(x - 0.1136364, outW, inW), x1 = tap(x + 1.25, outW, inW);
            const uint32_t y0 = tap(y - 0.1136364, outH, inH), y1 = tap(y + 1.25, outH, inH);
            for (uint32_t c = 0; c < 4; c++) {
                auto s = [&](uint32_t tx, uint32_t ty) { return texels[(ty * inW + tx) * 4 + c] / 255.0; };
                const double t = 0.9166667;
                // `t` is the share of the nearer tap on each axis, so s(x0, y0) gets about 0.84 of
                // the result and s(x1, y1) about 0.007. The order of the arguments to mix matters:
                // the far tap comes first.
                const double expected = mix(mix(s(x1, y1), s(x0, y1), t), mix(s(x1, y0), s(x0, y0), t), t);
                EXPECT_NEAR(bytes[(y * outW + x) * 4 + c] / 255.0, expected, 1.0 / 255.0)
                    << x << ", " << y << " channel " << c;
            }
        }
    }
    readback->unmap();
}

// The luminance histogram's three steps on lavapipe: clear, count, average and adapt, with
// the adapted value set beforehand; the bins and the result against C++ references.
class HistogramOnLavapipe : public ShadersOnLavapipe {
protected:
    // `bins` has 64 counters after a complete run and is empty if run gave up early; `luminance`
    // is the single texel of the adapted output.
    struct Result {
        std::vector<uint32_t> bins;
        float luminance;
    };

    // Bin 0 is kept for pixels that are practically black; the others are spread over bins 1 to
    // 63. With a minimum of 0.1 and a range of 2, luminance 0.6 gives 0.25 * 62 = 15.5, floored to
    // 15, so bin 16.
    static uint32_t referenceBin(const float* rgb, float minLuminance, float oneOverRange) {
        const float l = rgb[0] * 0.2127f + rgb[1] * 0.7152f + rgb[2] * 0.0722f;
        // Tested before the scaling, so a pixel that is below the minimum but not black lands in
        // bin 1 and not in bin 0.
        if (l < 0.000001f) return 0;
        // The factor is 62, not 63, so that the clamped top value 1.0 gives 1 + 62 = 63, the last
        // bin. Anything above the range is counted there too.
        return 1 + uint32_t(std::floor(std::clamp((l - minLuminance) * oneOverRange, 0.0f, 1.0f) * 62.0f));
    }

    Result run(const std::vector<float>& texels, uint32_t w, uint32_t h, const LuminanceHistogramCB& countCb,
               float previous, const HistogramAverageCB& averageCb) {
        RenderDevice& d = *device();
        ShaderLibrary library(true, false);
        library.setupCommonShaders(*vulkanInterface(), d);
        EXPECT_TRUE(library.histogramClear.pipeline && library.luminanceHistogram.pipeline &&
                    library.histogramAverage.pipeline && library.histogramSet.pipeline);
        auto input = vktest::makeTexture2D(d, w, h, RenderFormat::R32G32B32A32_FLOAT, 0);
        auto upload = vktest::makeFilledBuffer(d, texels.data(), texels.size() * 4, 0);
        // Garbage in the bins before the clear.
        std::vector<uint32_t> garbage(64, 0xDEADBEEF);
        // 256 bytes are 64 bins of four bytes; the same size is used for the bins, their bindings
        // and their readback.
        auto garbageUpload = vktest::makeFilledBuffer(d, garbage.data(), 256, 0);
        auto bins = vktest::makeBuffer(d, 256, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
        auto binsReadback = vktest::makeBuffer(d, 256, RenderHeapType::READBACK, 0);
        auto output = vktest::makeTexture2D(d, 1, 1, RenderFormat::R32_FLOAT, RenderTextureFlag::STORAGE);
        auto outputReadback = vktest::makeBuffer(d, 4, RenderHeapType::READBACK, 0);
        EXPECT_TRUE(input && upload && garbageUpload && bins && binsReadback && output && outputReadback);
        // Without these resources the bindings below cannot be made. The empty result then fails
        // the caller's check of the bins.
        if (!input || !bins || !output) return {};

        HistogramClearDescriptorSet clearSet(&d);
        clearSet.get()->setBuffer(clearSet.LuminanceHistogram, bins.get(), 256, nullptr, nullptr);
        LuminanceHistogramDescriptorSet countSet(&d);
        countSet.get()->setTexture(countSet.HDRTexture, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
        countSet.get()->setBuffer(countSet.LuminanceHistogram, bins.get(), 256, nullptr, nullptr);
        HistogramAverageDescriptorSet averageSet(&d);
        averageSet.get()->setBuffer(averageSet.LuminanceHistogram, bins.get(), 256, nullptr, nullptr);
        averageSet.get()->setTexture(averageSet.LuminanceOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
        HistogramSetDescriptorSet setSet(&d);
        setSet.get()->setTexture(setSet.LuminanceOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
        const HistogramSetCB setCb{previous};

        auto queue = d.createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        list->begin();
        recordTextureUpload(*list, input.get(), upload.get(), RenderFormat::R32G32B32A32_FLOAT, w, h);
        RenderBufferBarrier binsToCopy{bins.get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COPY, &binsToCopy, 1, nullptr, 0);
        list->copyBufferRegion({bins.get(), 0}, {garbageUpload.get(), 0}, 256);
        RenderBufferBarrier binsToWrite{bins.get(), RenderBufferAccess::WRITE};
        RenderTextureBarrier toRun[] = {{input.get(), RenderTextureLayout::SHADER_READ},
                                        {output.get(), RenderTextureLayout::GENERAL}};
        list->barriers(RenderBarrierStage::COMPUTE, &binsToWrite, 1, toRun, 2);
        // Runs one compute pass and closes it with a barrier on both shared resources, so that the
        // next pass sees its writes. Without it the average could read bins that are still being
        // counted. `cb` is null for the clear pass, which takes no push constants.
        auto step = [&](const ShaderRecord& record, const void* cb, RenderDescriptorSet* set, uint32_t groupsX,
                        uint32_t groupsY) {
            list->setPipeline(record.pipeline.get());
            list->setComputePipelineLayout(record.pipelineLayout.get());
            if (cb != nullptr) list->setComputePushConstants(0, cb);
            list->setComputeDescriptorSet(set, 0);
            list->dispatch(groupsX, groupsY, 1);
            RenderBufferBarrier between{bins.get(), RenderBufferAccess::WRITE};
            RenderTextureBarrier image{output.get(), RenderTextureLayout::GENERAL};
            list->barriers(RenderBarrierStage::COMPUTE, &between, 1, &image, 1);
        };
        // The order carries the data: the set pass puts the previous luminance into the output
        // texel, the clear pass wipes the bins, the count pass fills them, and the average pass
        // reads both and replaces the texel with the adapted value.
        step(library.histogramSet, &setCb, setSet.get(), 1, 1);
        step(library.histogramClear, nullptr, clearSet.get(), 1, 1);
        step(library.luminanceHistogram, &countCb, countSet.get(), (w + 7) / 8, (h + 7) / 8);
        step(library.histogramAverage, &averageCb, averageSet.get(), 1, 1);
        // The bins change from shader output to copy source here; the barrier at the end of the
        // last step covered compute passes.
        RenderBufferBarrier binsToRead{bins.get(), RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COPY, &binsToRead, 1, nullptr, 0);
        list->copyBufferRegion({binsReadback.get(), 0}, {bins.get(), 0}, 256);
        vktest::recordReadback(*list, output.get(), outputReadback.get(), RenderFormat::R32_FLOAT, 1, 1);
        list->end();
        vktest::submitAndWait(d, *queue, *list);
        Result result;
        const auto* b = static_cast<const uint32_t*>(binsReadback->map());
        result.bins.assign(b, b + 64);
        binsReadback->unmap();
        std::memcpy(&result.luminance, outputReadback->map(), 4);
        outputReadback->unmap();
        return result;
    }
};

TEST_F(HistogramOnLavapipe, CountsBinsLeavesBinZeroOutOfTheAverageAndAdapts) {
    const uint32_t w = 13, h = 10; // two groups across, two down, partly outside
    std::vector<float> texels(w * h * 4);
    std::mt19937 random(3);
    for (uint32_t i = 0; i < w * h; i++) {
        // A third of the pixels below the dark limit, the rest spread over and past the range.
        const float scale = i % 3 == 0 ? 0.0000005f : 2.5f;
        // Dark pixels reach at most 0.999 * 0.0000005, under the limit of 0.000001, so they fall
        // in bin 0. Bright ones go up to about 2.5, beyond the top of the range at 2.1.
        for (uint32_t c = 0; c < 3; c++) texels[i * 4 + c] = float(random() % 1000) / 1000.0f * scale;
        texels[i * 4 + 3] = 1.0f;
    }
    // The last value is the reciprocal of the range, 1 / 2; the average pass below gets the range
    // itself, 2. The two must agree, or bins would be turned back into other luminances than they
    // were counted from.
    const LuminanceHistogramCB countCb{w, h, 0.1f, 1.0f / 2.0f};
    const HistogramAverageCB averageCb{w * h, 0.1f, 2.0f, 0.016f, 10.0f};
    std::vector<uint32_t> expectedBins(64, 0);
    for (uint32_t i = 0; i < w * h; i++) expectedBins[referenceBin(&texels[i * 4], 0.1f, 0.5f)]++;
    double sum = 0;
    for (uint32_t k = 0; k < 64; k++) sum += double(expectedBins[k]) * k;
    // Bin 0 adds nothing to the sum, and its pixels are taken off the divisor too, so dark areas
    // do not pull the average down. The lower limit of 1 avoids a division by zero when every
    // pixel is dark.
    const double average = sum / std::max<int>(int(w * h) - int(expectedBins[0]), 1);
    // Undoes the bin mapping: bin 1 is the minimum and bin 63 the maximum. An average of 32 gives
    // 31 / 62 * 2 + 0.1 = 1.1.
    const double target = (average - 1.0) / 62.0 * 2.0 + 0.1;
    // Moves from the previous value towards the target by 1 - exp(-0.16), about 15 percent, for a
    // time step of 0.016 and a speed of 10. The result never goes below 0.000001.
    auto adapted = [&](double previous) {
        return std::max(previous + (target - previous) * (1.0 - std::exp(-0.016 * 10.0)), 0.000001);
    };
    struct Case {
        float previous;
        // An infinite or NaN previous value must not carry over into later frames, so both are
        // expected to behave as if the previous value had been 1.0.
        double expected;
    } cases[] = {{0.5f, adapted(0.5)}, {INFINITY, adapted(1.0)}, {NAN, adapted(1.0)}};
    for (const Case& c : cases) {
        const Result r = run(texels, w, h, countCb, c.previous, averageCb);
        EXPECT_EQ(r.bins, expectedBins) << c.previous;
        // Makes sure the data really contains dark pixels; without them the exclusion of bin 0
        // would go untested.
        EXPECT_GT(expectedBins[0], 0u);
        EXPECT_NEAR(r.luminance, c.expected, 1e-4) << c.previous;
    }
}

TEST_F(HistogramOnLavapipe, AllDarkFrameDividesByOneAndKeepsTheFloor) {
    const uint32_t w = 4, h = 4;
    std::vector<float> texels(w * h * 4, 0.0f);
    const LuminanceHistogramCB countCb{w, h, 0.0f, 1.0f};
    // Every pixel in bin 0: the average is 0 / 1, the target (0 - 1) / 62 below zero; a fast
    // adaptation reaches it, and the stored value stops at the floor.
    const HistogramAverageCB averageCb{w * h, 0.0f, 1.0f, 1.0f, 100.0f};
    // The target is -1 / 62, about -0.016. With a time step of 1 and a speed of 100 the remaining
    // distance is exp(-100) of the whole, so the value before the floor is negative.
    const Result r = run(texels, w, h, countCb, 0.5f, averageCb);
    // An assertion, because the next line indexes the vector and run may return it empty.
    ASSERT_EQ(r.bins.size(), 64u);
    EXPECT_EQ(r.bins[0], w * h);
    EXPECT_FLOAT_EQ(r.luminance, 0.000001f);
}

// Checks the CPU reference itself, without a device. The depth test on the GPU compares with the
// same encoder, so a wrong end point here would make its result meaningless.
TEST(FramebufferEncoders, DepthOneIsTheLargestWordAndDecodesBack) {
    EXPECT_EQ(lumo_test::encodeDepthReference(1.0f), 0xFFFCu);
    EXPECT_EQ(lumo_test::encodeDepthReference(2.0f), 0xFFFCu) << "clamped";
    EXPECT_EQ(lumo_test::encodeDepthReference(0.0f), 0u);
    EXPECT_FLOAT_EQ(lumo_test::decodeDepthReference(0xFFFC), 1.0f);
    EXPECT_FLOAT_EQ(lumo_test::decodeDepthReference(0), 0.0f);
}

TEST_F(ShadersOnLavapipe, WrittenBackColourMatchesTheReferenceEncoders) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(*vulkanInterface(), *device());
    ASSERT_NE(library.fbWriteColor.pipeline, nullptr);
    const uint32_t width = 13, height = 8;
    std::mt19937 random(7);
    // The range goes a little past 0 and 1 on both sides, so that clamping is tested along with
    // the encoding.
    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
    std::vector<float> texels(width * height * 4);
    for (float& t : texels) t = value(random);
    texels[0] = texels[1] = texels[2] = texels[3] = 1.0f; // white and opaque, before dithering

    struct Case {
        const char* name;
        // `dither` picks the pattern named in each row and `seed` feeds the noise. `hdr` goes to
        // usesHDR in the constants; the library itself stays the non-HDR one in all rows.
        uint32_t fmt, siz, dither, seed, hdr;
    };
    const Case cases[] = {
        {"RGBA32", 0, 3, 0, 0, 0},
        {"RGBA16 magic square", 0, 2, 0, 0, 0},
        {"RGBA16 Bayer", 0, 2, 1, 0, 0},
        {"RGBA16 noise", 0, 2, 2, 12345, 0},
        {"RGBA16 no dither", 0, 2, 3, 0, 0},
        {"RGBA16 HDR alpha", 0, 2, 3, 0, 1},
        {"I8", 4, 1, 0, 0, 0},
        {"CI8", 2, 1, 0, 0, 0},
        {"YUV16 writes 0", 1, 2, 0, 0, 0},
        {"IA16 writes 0", 3, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Rows 2 to 6 only: the words of the other rows stay as they were.
        const FbCommonCB cb{{0, 2}, {width, 5}, c.fmt, c.siz, c.dither, c.seed, c.hdr};
        // The region is five rows high, but the dispatch covers eight. Rows that the shader
        // wrongly wrote past the region would show up as non-zero words in row 7.
        const std::vector<uint32_t> words = writeBackOnGpu(library.fbWriteColor, texels, 4, width, height, cb);
        ASSERT_EQ(words.size(), size_t(width) * height) << c.name;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                // Counts over the whole texture, not the written region, so the first word written
                // is 2 * 13 = 26. The reference encoder gets this index as well as x and y.
                const uint32_t index = y * width + x;
                uint32_t expected = 0;
                if (y >= 2 && y < 7) {
                    const float* t = &texels[index * 4];
                    // Two stages, as for the depth words: the colour is packed into a pixel value
                    // first, then its bytes are put in memory order, which depends on the pixel
                    // size.
                    expected = lumo_test::rdramByteOrderReference(
                        lumo_test::encodeColorReference({t[0], t[1], t[2], t[3]}, x, y, index, cb), c.siz);
                }
                EXPECT_EQ(words[index], expected) << c.name << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(ShadersOnLavapipe, WrittenBackDepthMatchesTheReferenceEncoder) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(*vulkanInterface(), *device());
    ASSERT_NE(library.fbWriteDepth.pipeline, nullptr);
    const uint32_t width = 10, height = 3;
    std::vector<float> depths(width * height);
    // An even ramp over 30 texels from 0 to 1. Three of them are then replaced by the cases most
    // likely to go wrong: exactly 1, just below 1, and a negative depth.
    for (uint32_t i = 0; i < depths.size(); i++) depths[i] = float(i) / float(depths.size() - 1);
    depths[1] = 1.0f;
    depths[2] = 0.99999f;
    depths[3] = -0.5f;
    // The size field is 2, matching the 2 given to the byte-order reference below, so both sides
    // swap 16-bit words. sourceScale is not listed and takes its default.
    const FbCommonCB cb{{0, 0}, {width, height}, 0, 2, 0, 0, 0};
    const std::vector<uint32_t> words = writeBackOnGpu(library.fbWriteDepth, depths, 1, width, height, cb);
    ASSERT_EQ(words.size(), depths.size());
    // Written out as a number so that one word is checked without the reference functions: an
    // error they shared with the shader would pass the loop below but not this line.
    EXPECT_EQ(words[1], 0xFCFFu) << "1.0 is 0xFFFC, low bytes swapped";
    for (uint32_t i = 0; i < depths.size(); i++) {
        EXPECT_EQ(words[i], lumo_test::rdramByteOrderReference(lumo_test::encodeDepthReference(depths[i]), 2)) << i;
    }
}

} // namespace
