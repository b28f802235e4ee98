// The shader library's pipelines created on lavapipe under the validation layers, and the
// texture decoder run there against its C++ reference for a table of formats.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "lumo/descriptor_sets.h"
#include "lumo/shader_library.h"
#include "texture_decode_reference.h"
#include "vulkan_test_support.h"

namespace {

using namespace Lumo;
using namespace ostrel;

class ShadersOnLavapipe : public vktest::VulkanDeviceSuite {
protected:
    // Runs textureDecode over `tmem` with `cb` and reads the RGBA8 result back.
    std::vector<uint8_t> decodeOnGpu(const ShaderLibrary& library, const lumo_test::Tmem& tmem,
                                     const TextureDecodeCB& cb) {
        RenderDevice& d = *device();
        const uint32_t width = cb.Resolution[0], height = cb.Resolution[1];
        RenderTextureDesc tmemDesc;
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
        if (!tmemTexture || !output || !upload || !readback) return {};

        TextureDecodeDescriptorSet set(&d);
        set.get()->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
        set.get()->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL, nullptr);

        auto queue = d.createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        list->begin();
        RenderTextureBarrier toCopy{tmemTexture.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        RenderTextureCopyLocation dst;
        dst.texture = tmemTexture.get();
        dst.type = RenderTextureCopyType::SUBRESOURCE;
        dst.subresource = {0, 0};
        RenderTextureCopyLocation src;
        src.buffer = upload.get();
        src.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        src.placedFootprint = {RenderFormat::R8_UINT, 4096, 1, 1, 4096, 0};
        list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
        RenderTextureBarrier toRead[] = {{tmemTexture.get(), RenderTextureLayout::SHADER_READ},
                                         {output.get(), RenderTextureLayout::GENERAL}};
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toRead, 2);
        list->setPipeline(library.textureDecode.pipeline.get());
        list->setComputePipelineLayout(library.textureDecode.pipelineLayout.get());
        list->setComputePushConstants(0, &cb);
        list->setComputeDescriptorSet(set.get(), 0);
        list->dispatch((width + 7) / 8, (height + 7) / 8, 1);
        vktest::recordReadback(*list, output.get(), readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height);
        list->end();
        vktest::submitAndWait(d, *queue, *list);
        const auto* pixels = static_cast<const uint8_t*>(readback->map());
        std::vector<uint8_t> result(pixels, pixels + size_t(width) * height * 4);
        readback->unmap();
        return result;
    }
};

TEST_F(ShadersOnLavapipe, EveryCommonRecordExistsWithHdrOnAndOff) {
    for (bool hdr : {false, true}) {
        ShaderLibrary library(hdr, false);
        library.setupCommonShaders(*vulkanInterface(), *device());
        for (const ShaderRecord* record : {&library.idle, &library.textureDecode}) {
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
    for (uint8_t& b : tmem) b = uint8_t(random());

    struct Case {
        const char* name;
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
        const TextureDecodeCB cb{{c.width, c.height}, c.fmt, c.siz, c.address, c.stride, c.tlut, c.palette};
        const std::vector<uint8_t> expected = lumo_test::decodeTextureReference(tmem, cb);
        const std::vector<uint8_t> actual = decodeOnGpu(library, tmem, cb);
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        size_t mismatch = 0;
        while (mismatch < expected.size() && actual[mismatch] == expected[mismatch]) mismatch++;
        EXPECT_EQ(mismatch, expected.size()) << c.name << ": first difference at texel " << mismatch / 4;
    }
}

TEST_F(ShadersOnLavapipe, FourBitPaletteEntriesComeFromTheUpperHalf) {
    ShaderLibrary library(false, false);
    library.setupCommonShaders(*vulkanInterface(), *device());
    lumo_test::Tmem tmem{};
    tmem[0] = 0x2A; // texels 2 and 10
    // Palette 3, index 2 sits at 2048 + 3 * 128 + 2 * 8: pure red, opaque. Index 10: blue, clear.
    tmem[2048 + 384 + 16] = 0xF8;
    tmem[2048 + 384 + 17] = 0x01;
    tmem[2048 + 384 + 80] = 0x00;
    tmem[2048 + 384 + 81] = 0x3E;
    const TextureDecodeCB cb{{2, 1}, 2, 0, 0, 8, 0x8000, 3};
    EXPECT_EQ(decodeOnGpu(library, tmem, cb), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 0}));
    // Without a palette the same texels are grey levels (palette << 4 | index).
    const TextureDecodeCB grey{{2, 1}, 2, 0, 0, 8, 0, 3};
    EXPECT_EQ(decodeOnGpu(library, tmem, grey), (std::vector<uint8_t>{0x32, 0x32, 0x32, 0x32, 0x3A, 0x3A, 0x3A, 0x3A}));
}

} // namespace
