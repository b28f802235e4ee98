// The graphics pipelines, the framebuffer change and reinterpretation passes and the RSP vertex
// passes run on lavapipe under the validation layers, against C++ references.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <random>

#include "framebuffer_reference.h"
#include "gpu_helpers.h"
#include "lumo/descriptor_sets.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/shader_library.h"
#include "rsp_records.h"
#include "vulkan_test_support.h"

namespace {

using namespace Lumo;
using namespace ostrel;
using lumo_test::GpuRun;

// Fixture shared by the tests below. A test builds a shader library for the device it inherits,
// records uploads, passes and readbacks into a GpuRun, calls run() once, and then reads the
// results back by index to compare them with values computed in C++.
class PipelinesOnLavapipe : public vktest::VulkanDeviceSuite {
protected:
    // A library with both halves set up; `samples` is the multisampling's sample count.
    std::unique_ptr<ShaderLibrary> makeLibrary(bool hdr, uint32_t samples = 1) {
        // The first argument picks HDR. It also decides what colorFormat() gives: tests with hdr
        // false read that format as four bytes per pixel, while the post-process test with hdr
        // true reads it as four 16-bit channels.
        auto library = std::make_unique<ShaderLibrary>(hdr, false);
        library->setupCommonShaders(*vulkanInterface(), *device());
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        // Called for one sample as well, because most of the records the existence test checks
        // must be there whatever the sample count is.
        library->setupMultisamplingShaders(*vulkanInterface(), *device(), multisampling);
        return library;
    }
};

// Converts a byte the way a UNORM format does, so 0 gives 0, 51 gives 0.2 and 255 gives exactly 1.
// Tolerances written as n / 255 therefore count steps of one stored byte.
float unorm8(uint8_t v) { return float(v) / 255.0f; }

// Covers the four combinations of HDR and sample count with a new library for each. EXPECT is used
// instead of ASSERT, so one absent pipeline does not hide the state of the records after it.
TEST_F(PipelinesOnLavapipe, EveryRecordExistsWithHdrOnAndOffAndWithFourSamples) {
    for (bool hdr : {false, true}) {
        for (uint32_t samples : {1u, 4u}) {
            const auto library = makeLibrary(hdr, samples);
            const ShaderLibrary& l = *library;
            // These records must have both a pipeline and a layout at one sample and at four. That
            // includes fbWriteDepthMS and rspVertexTestZMS, which exist even without
            // multisampling. A new unconditional record belongs in this list.
            for (const ShaderRecord* record : {&l.idle,
                                               &l.textureDecode,
                                               &l.fbWriteColor,
                                               &l.fbWriteDepth,
                                               &l.fbWriteDepthMS,
                                               &l.boxFilter,
                                               &l.textureFilter,
                                               &l.bicubicScaling,
                                               &l.histogramClear,
                                               &l.luminanceHistogram,
                                               &l.histogramAverage,
                                               &l.histogramSet,
                                               &l.fbChangesClear,
                                               &l.fbChangesDetect,
                                               &l.fbChangesDecode,
                                               &l.fbReinterpret,
                                               &l.rspModify,
                                               &l.rspProcess,
                                               &l.rspSmoothNormal,
                                               &l.rspWorld,
                                               &l.textureCopy,
                                               &l.videoInterfaceNearest,
                                               &l.videoInterfaceLinear,
                                               &l.videoInterfacePixelScaling,
                                               &l.compose,
                                               &l.fbChangesDrawColor,
                                               &l.fbChangesDrawDepth,
                                               &l.rtCopyDepthToColor,
                                               &l.rtCopyColorToDepth,
                                               &l.postProcess,
                                               &l.debug,
                                               &l.rspVertexTestZ,
                                               &l.rspVertexTestZMS}) {
                EXPECT_NE(record->pipeline, nullptr) << hdr << " " << samples;
                EXPECT_NE(record->pipelineLayout, nullptr) << hdr << " " << samples;
            }
            // These three depend on the sample count. The comparison works in both directions: the
            // pipeline has to exist with 4 samples and has to be null with 1, so building it
            // needlessly fails too.
            for (const ShaderRecord* record : {&l.rtCopyDepthToColorMS, &l.rtCopyColorToDepthMS, &l.textureCopyMS}) {
                EXPECT_EQ(record->pipeline != nullptr, samples == 4) << hdr << " " << samples;
            }
        }
    }
}

// The swap chain's format as the library chose it, and whether its bytes are blue first.
bool blueFirst(RenderFormat format) { return format == RenderFormat::B8G8R8A8_UNORM; }

// A device that reports UNKNOWN falls back to B8G8R8A8_UNORM. The video test creates its output in
// this format and orders the channels it reads back accordingly, so the result has to agree with
// the format the video pipelines were built for.
RenderFormat swapChainFormat(RenderDevice& d) {
    const RenderFormat preferred = d.getCapabilities().preferredSwapChainFormat;
    return preferred == RenderFormat::UNKNOWN ? RenderFormat::B8G8R8A8_UNORM : preferred;
}

// The output is 12 x 6 for a 6 x 3 area, so pixel x has its centre at (x + 0.5) / 2 texels. For x
// = 5 that is 2.75, which nearest filtering turns into texel 2, the same as the integer division x
// / 2 used for the expected value.
TEST_F(PipelinesOnLavapipe, VideoOutputScalesTheVideoAreaClampsAboveLeftAndIsBlackPastTheArea) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    // A 6 x 3 video area inside an 8 x 4 texture, drawn at twice its size: each output pixel
    // samples the middle of a quarter of a texel.
    const uint32_t texW = 8, texH = 4, videoW = 6, videoH = 3, outW = 12, outH = 6;
    // The whole 8 x 4 texture is filled, including the columns and the row outside the video area.
    // A sample that strays past the area then picks up an unrelated colour instead of a neutral
    // one. The fixed seed makes every run use the same texels.
    std::vector<uint8_t> texels(texW * texH * 4);
    std::mt19937 random(3);
    for (uint8_t& t : texels) t = uint8_t(random());
    const RenderFormat format = swapChainFormat(d);
    // upperLeft is a fraction of the texture, not of the video area: {2 / 8, 1 / 4} stands for
    // texel (2, 1). In the last case 6 / 8 is the first column past the 6 texel wide area, which
    // must turn the output black.
    struct Case {
        const char* name;
        float upperLeft[2];
        float gamma;
        bool black;
    } cases[] = {
        {"whole area", {0, 0}, 1.0f, false},
        {"clamped above and left of the upper-left corner", {2.0f / texW, 1.0f / texH}, 1.0f, false},
        {"gamma", {0, 0}, 2.0f, false},
        {"upper-left corner past the area", {float(videoW) / texW, 0}, 1.0f, true},
    };
    // Each case gets its own GpuRun, so its single readback is at index 0 again and no target is
    // carried over from the case before.
    for (const Case& c : cases) {
        GpuRun gpu(d);
        RenderTexture* input = gpu.texture(texW, texH, RenderFormat::R8G8B8A8_UNORM, texels.data());
        RenderTexture* output = gpu.target(outW, outH, format, RenderTextureFlag::RENDER_TARGET);
        VideoInterfaceDescriptorSet set(library->nearestSamplers.borderBorder.get(), &d);
        set.get()->setTexture(set.gInput, input, RenderTextureLayout::SHADER_READ, nullptr);
        // The values are, in order, the size of the video area, the size of the whole texture, the
        // upper-left corner and the gamma. The first two differ on purpose, so using one for the
        // other would show up as wrong texels.
        const VideoInterfaceCB cb{
            {float(videoW), float(videoH)}, {float(texW), float(texH)}, {c.upperLeft[0], c.upperLeft[1]}, c.gamma};
        // The null argument is the depth target, which this pass does not have. Compare the
        // colour-to-depth copy further down, which passes one.
        gpu.drawFullScreen(library->videoInterfaceNearest, output, nullptr, outW, outH, &cb, set.get());
        // A readback has to be recorded before run(), since it is part of the same submitted work.
        // read() can then return the bytes.
        gpu.readTexture(output, format, outW, outH);
        gpu.run();
        const std::vector<uint8_t> pixels = gpu.read<uint8_t>(0);
        for (uint32_t y = 0; y < outH; y++) {
            for (uint32_t x = 0; x < outW; x++) {
                // Texel of the sample: half the output pixel, but at least the upper-left texel.
                const uint32_t tx = std::max(x / 2, uint32_t(c.upperLeft[0] * texW));
                // With the corner at texel (2, 1), output columns 0 to 3 all show texel column 2
                // and rows 0 and 1 both show row 1. From there on x / 2 and y / 2 take over.
                const uint32_t ty = std::max(y / 2, uint32_t(c.upperLeft[1] * texH));
                const uint8_t* out = &pixels[(y * outW + x) * 4];
                for (uint32_t ch = 0; ch < 3; ch++) {
                    // The min() keeps the lookup inside the video area. It takes effect just in
                    // the last case, where the corner forces tx to 6 and it becomes 5. The value
                    // is not used there, because the expected colour is black.
                    const float source =
                        unorm8(texels[(std::min(ty, videoH - 1) * texW + std::min(tx, videoW - 1)) * 4 + ch]);
                    const float expected = c.black ? 0.0f : std::pow(source, c.gamma);
                    // For a blue-first format red is stored in byte 2 and blue in byte 0, while
                    // green stays in byte 1. The reference texels are always RGBA.
                    const uint32_t at = blueFirst(format) ? 2 - ch : ch;
                    // Half a step is lost to rounding when the 8-bit target is written. The rest
                    // of the 1.5 steps leaves room for the precision of the shader's power
                    // function in the gamma case.
                    EXPECT_NEAR(unorm8(out[at]), expected, 1.5f / 255.0f) << c.name << " at " << x << ", " << y;
                }
                // Alpha has to be opaque in each case, the black one included, even though the
                // source texels have random alpha.
                EXPECT_EQ(out[3], 255) << c.name;
            }
        }
    }
}

// Uploads `words` as the new (and `current` as the previous) input of a change pass over a
// width x rows image and returns the counter, the change colour, depth and flag textures.
struct ChangeResult {
    // Value of the change counter after the pass, read from its 4-byte buffer.
    uint32_t count = 0;
    // Raw bytes in the colour format the caller asked for: four per pixel for R8G8B8A8, eight for
    // R16G16B16A16. The caller has to interpret them to match.
    std::vector<uint8_t> color;
    std::vector<float> depth;
    // One byte per pixel, in row order like the other two images.
    std::vector<uint8_t> changed;
};

// Runs the clear pass and then either the detect or the decode pass in one submission. The width
// of each input word follows from siz, so the upper bits of larger values in `words` and `current`
// are dropped.
ChangeResult runChanges(RenderDevice& d, const ShaderLibrary& library, bool detect, const std::vector<uint32_t>& words,
                        const std::vector<uint32_t>& current, uint32_t width, uint32_t rows, uint32_t fmt,
                        uint32_t siz, RenderFormat colorFormat = RenderFormat::R8G8B8A8_UNORM) {
    GpuRun gpu(d);
    // The words as the RDRAM holds them for this pixel size, viewed with the size's format.
    std::vector<uint8_t> newBytes, curBytes;
    // siz 3 means 32-bit pixels and siz 2 means 16-bit ones; any other value is treated as 8-bit.
    // bytesPerWord below has to follow the same rule, or the view would pair up bytes of different
    // pixels.
    const RenderFormat viewFormat = siz == 3   ? RenderFormat::R32_UINT
                                    : siz == 2 ? RenderFormat::R16_UINT
                                               : RenderFormat::R8_UINT;
    const uint32_t bytesPerWord = siz == 3 ? 4 : siz == 2 ? 2 : 1;
    // Both vectors go through the same split, so two equal inputs also end up as equal bytes on
    // the GPU.
    for (auto [source, bytes] : {std::pair{&words, &newBytes}, std::pair{&current, &curBytes}}) {
        for (uint32_t w : *source) {
            // Lowest byte first: with siz 2 the word 0x470F is stored as 0F 47, and a 16-bit view
            // on a little-endian device reads 0x470F again. The console's byte order is then the
            // shader's business, which is why the tests pass each word through
            // rdramByteOrderReference before decoding it.
            for (uint32_t b = 0; b < bytesPerWord; b++) bytes->push_back(uint8_t(w >> (8 * b)));
        }
    }
    RenderBuffer* newInput = gpu.input(newBytes);
    RenderBuffer* curInput = gpu.input(curBytes);
    // An arbitrary non-zero start value. If the clear pass did nothing, the counts of 0 and 2
    // expected by the detection test would come out wrong.
    const std::vector<uint32_t> counter{12345};
    RenderBuffer* count = gpu.output(counter);
    RenderTexture* color = gpu.target(width, rows, colorFormat, RenderTextureFlag::STORAGE);
    RenderTexture* depth = gpu.target(width, rows, RenderFormat::R32_FLOAT, RenderTextureFlag::STORAGE);
    RenderTexture* changed = gpu.target(width, rows, RenderFormat::R8_UINT, RenderTextureFlag::STORAGE);
    // Storage writes need the images in the GENERAL layout, so this transition has to be recorded
    // ahead of the dispatch that fills them. The descriptor writes below name the same layout.
    RenderTextureBarrier toWrite[] = {{color, RenderTextureLayout::GENERAL},
                                      {depth, RenderTextureLayout::GENERAL},
                                      {changed, RenderTextureLayout::GENERAL}};
    gpu.list().barriers(RenderBarrierStage::COMPUTE, nullptr, 0, toWrite, 3);

    FramebufferClearChangesDescriptorSet clearSet(&d);
    clearSet.get()->setBuffer(clearSet.gOutputCount, count, 4, nullptr, nullptr);
    FramebufferChangesInputDescriptorSet inputSet(&d);
    // The inputs are bound as typed buffers, so the view format decides how many bytes make up one
    // element. The counter below needs no view and is bound by its size of 4 bytes.
    inputSet.get()->setBuffer(inputSet.gNewInput, newInput, newBytes.size(), nullptr, gpu.view(newInput, viewFormat));
    inputSet.get()->setBuffer(inputSet.gCurInput, curInput, curBytes.size(), nullptr, gpu.view(curInput, viewFormat));
    inputSet.get()->setBuffer(inputSet.gOutputCount, count, 4, nullptr, nullptr);
    FramebufferChangesOutputDescriptorSet outputSet(&d);
    outputSet.get()->setTexture(outputSet.gOutputChangeColor, color, RenderTextureLayout::GENERAL, nullptr);
    outputSet.get()->setTexture(outputSet.gOutputChangeDepth, depth, RenderTextureLayout::GENERAL, nullptr);
    outputSet.get()->setTexture(outputSet.gOutputChangeBoolean, changed, RenderTextureLayout::GENERAL, nullptr);

    // The clear must come before the change pass, which uses the same counter buffer. It needs a
    // single group, because there is one value to reset.
    gpu.dispatch(library.fbChangesClear, nullptr, {clearSet.get()}, 1, 1);
    // Without this barrier the change pass could touch the counter before the clear's write is
    // visible, and the count would depend on timing.
    RenderBufferBarrier counterBarrier{count, RenderBufferAccess::WRITE};
    gpu.list().barriers(RenderBarrierStage::COMPUTE, &counterBarrier, 1, nullptr, 0);
    const FbCommonCB cb{{0, 0}, {width, rows}, fmt, siz, 0, 0, 0};
    // The passes work in groups of 8 x 8 pixels, so the counts round up: 11 x 5 pixels need 2 x 1
    // groups. Rounding down would leave out the last columns and, for images under 8 rows,
    // dispatch nothing.
    gpu.dispatch(detect ? library.fbChangesDetect : library.fbChangesDecode, &cb, {inputSet.get(), outputSet.get()},
                 (width + 7) / 8, (rows + 7) / 8);
    gpu.readTexture(color, colorFormat, width, rows);
    gpu.readTexture(depth, RenderFormat::R32_FLOAT, width, rows);
    gpu.readTexture(changed, RenderFormat::R8_UINT, width, rows);
    gpu.run();
    // Indices follow the order in which outputs were registered: the counter buffer first, through
    // output(), then the three textures in the order of the readTexture calls. Adding a readback
    // earlier shifts all the later ones.
    return {gpu.read<uint32_t>(0)[0], gpu.read<uint8_t>(1), gpu.read<float>(2), gpu.read<uint8_t>(3)};
}

// Decoding is given the same words as new and current input, and still has to flag each pixel.
// That separates it from detection, which flags differences. The size of 11 x 5 leaves partly
// filled groups on both axes.
TEST_F(PipelinesOnLavapipe, ChangeDecodeWritesEveryPixelAsTheReferenceDecodes) {
    const auto library = makeLibrary(false);
    const uint32_t width = 11, rows = 5;
    std::mt19937 random(7);
    // fmt and siz are the console's format and pixel size codes. fmt 5 marks depth, which goes to
    // the depth texture instead of the colour one. The undecoded IA16 case still expects its
    // pixels to be flagged, with whatever colour the reference gives.
    struct Case {
        const char* name;
        uint32_t fmt, siz;
        bool hdr;
    } cases[] = {{"RGBA32", 0, 3, false},
                 {"RGBA16", 0, 2, false},
                 {"I8", 4, 1, false},
                 {"RGBA16 into HDR", 0, 2, true},
                 {"IA16 is not decoded", 3, 2, false},
                 {"depth", 5, 2, false}};
    for (const Case& c : cases) {
        std::vector<uint32_t> words(width * rows);
        // Keeps the random word within the pixel size, since the reference receives words[i]
        // directly while the GPU sees just the bytes that fit.
        for (uint32_t& w : words) w = random() & (c.siz == 3 ? 0xFFFFFFFFu : c.siz == 2 ? 0xFFFFu : 0xFFu);
        const RenderFormat colorFormat = c.hdr ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        const ChangeResult result =
            runChanges(*device(), *library, false, words, words, width, rows, c.fmt, c.siz, colorFormat);
        for (uint32_t i = 0; i < width * rows; i++) {
            EXPECT_EQ(result.changed[i], 1) << c.name;
            // The reference decoders expect the word after byte reordering, so this step mirrors
            // what the shader does with the raw buffer contents.
            const uint32_t word = lumo_test::rdramByteOrderReference(words[i], c.siz);
            // For depth the colour texture holds nothing to compare, so the loop moves on after
            // checking the depth value.
            if (c.fmt == 5) {
                EXPECT_FLOAT_EQ(result.depth[i], lumo_test::decodeDepthReference(word)) << c.name << " " << i;
                continue;
            }
            const std::array<float, 4> expected = lumo_test::decodeColorReference(word, c.fmt, c.siz);
            for (int ch = 0; ch < 4; ch++) {
                // In HDR a pixel takes four 16-bit values. After the cast the index i * 4 + ch
                // counts those values instead of bytes, so the same expression works for both
                // layouts.
                const float actual =
                    c.hdr ? float(reinterpret_cast<const uint16_t*>(result.color.data())[i * 4 + ch]) / 65535.0f
                          : unorm8(result.color[i * 4 + ch]);
                // For 8 bits, half a step is exactly the rounding error of the store. For 16 bits
                // a whole step is allowed, as float arithmetic is coarser relative to such small
                // steps.
                EXPECT_NEAR(actual, expected[ch], c.hdr ? 1.0f / 65535.0f : 0.5f / 255.0f) << c.name << " " << i;
            }
        }
    }
}

// Detection is run twice: with equal inputs, where neither the counter nor any flag may be set,
// and with two edited words, where exactly those two pixels count.
TEST_F(PipelinesOnLavapipe, AnIdenticalSecondUploadCountsNoChangedPixels) {
    const auto library = makeLibrary(false);
    const uint32_t width = 9, rows = 3;
    std::vector<uint32_t> words(width * rows);
    // From i = 16 on the value no longer fits 16 bits, and runChanges keeps the low two bytes: i =
    // 20 gives 0x14F0F, stored as 0x4F0F. The words thus repeat every 16 pixels, which does no
    // harm because each is compared with its own position.
    for (uint32_t i = 0; i < words.size(); i++) words[i] = 0x1000u * i + 0x0F0Fu;
    const ChangeResult same = runChanges(*device(), *library, true, words, words, width, rows, 0, 2);
    EXPECT_EQ(same.count, 0u);
    EXPECT_TRUE(std::all_of(same.changed.begin(), same.changed.end(), [](uint8_t v) { return v == 0; }));

    std::vector<uint32_t> edited = words;
    // One flipped bit is enough to count as a change. 0x4F0F becomes 0x470F at pixel 4 in the
    // first row, and the lowest bit changes at pixel 20, which is column 2 of the third row.
    edited[4] ^= 0x0800;
    edited[20] ^= 0x0001;
    const ChangeResult two = runChanges(*device(), *library, true, edited, words, width, rows, 0, 2);
    EXPECT_EQ(two.count, 2u);
    for (uint32_t i = 0; i < words.size(); i++) EXPECT_EQ(two.changed[i], i == 4 || i == 20 ? 1 : 0) << i;
    const auto expected = lumo_test::decodeRGBA5551Reference(lumo_test::rdramByteOrderReference(edited[4], 2));
    // Byte 16 is the red channel of pixel 4, at four bytes per pixel. It must show the new word
    // rather than the one it replaced.
    EXPECT_NEAR(unorm8(two.color[16]), expected[0], 0.5f / 255.0f);
}

// The digit at the start of each case name says which rule it exercises, and the last case matches
// none of them and has to pass the colour through. A C++ reference, given the same constants,
// supplies the expected colour for each pixel.
TEST_F(PipelinesOnLavapipe, ReinterpretationFollowsItsFourRules) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    const uint32_t width = 10, height = 4;
    std::vector<uint8_t> colour(width * height * 4);
    std::mt19937 random(9);
    for (uint8_t& c : colour) c = uint8_t(random());
    // Random palette bytes make entries differ, so looking up a wrong index or swapping an entry's
    // bytes changes the result.
    std::vector<uint8_t> tlut(4096);
    for (uint8_t& t : tlut) t = uint8_t(random());

    // The columns after the name are source size and format, then destination size and format. The
    // palette mode and dither pattern are non-zero in the rule 1 cases alone, where a 16-bit
    // colour is turned back into palette indices.
    struct Case {
        const char* name;
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat, ditherPattern;
        float sampleScale;
    } cases[] = {
        {"1: RGBA16 as CI8, RGBA16 palette", 2, 0, 1, 2, 0x8000 + 1, 3, 1.0f},
        {"1: RGBA16 as CI8, IA16 palette, Bayer dither", 2, 0, 1, 2, 0xC000 + 1, 1, 1.0f},
        {"1: unknown palette mode, noise dither", 2, 0, 1, 2, 0x4000 + 1, 2, 1.0f},
        {"2: 8-bit as I8", 1, 4, 1, 4, 0, 0, 1.0f},
        {"2: 8-bit as CI8 at half scale", 1, 2, 1, 2, 0, 0, 0.5f},
        {"3: 8-bit as IA8", 1, 0, 1, 3, 0, 0, 1.0f},
        {"4: RGBA16 as IA16", 2, 0, 2, 3, 0, 0, 1.0f},
        {"otherwise unchanged", 2, 0, 2, 0, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        GpuRun gpu(d);
        RenderTexture* input = gpu.texture(width, height, RenderFormat::R8G8B8A8_UNORM, colour.data());
        RenderTexture* palette = gpu.bytes1D(tlut.data(), 4096);
        RenderTexture* output = gpu.target(width, height, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::STORAGE);
        // The output is written as a storage image, so it has to be in the GENERAL layout before
        // the dispatch.
        RenderTextureBarrier toWrite{output, RenderTextureLayout::GENERAL};
        gpu.list().barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toWrite, 1);
        FramebufferReinterpretDescriptorSet set(&d);
        set.get()->setTexture(set.gInputColor, input, RenderTextureLayout::SHADER_READ, nullptr);
        set.get()->setTexture(set.gInputTLUT, palette, RenderTextureLayout::SHADER_READ, nullptr);
        set.get()->setTexture(set.gOutput, output, RenderTextureLayout::GENERAL, nullptr);
        // This one object feeds both the shader and reinterpretReference, so the dither inputs
        // cannot drift apart between the two sides.
        const FbReinterpretCB cb{{width, height}, c.sampleScale,   c.srcSiz, c.srcFmt, c.dstSiz, c.dstFmt,
                                 c.tlutFormat,    c.ditherPattern, 77,       {3, 1},   0};
        gpu.dispatch(library->fbReinterpret, &cb, {set.get()}, (width + 7) / 8, (height + 7) / 8);
        gpu.readTexture(output, RenderFormat::R8G8B8A8_UNORM, width, height);
        gpu.run();
        const std::vector<uint8_t> pixels = gpu.read<uint8_t>(0);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                // Only x is scaled when the source is read; y is used as it is. At half scale
                // output column 9 reads source column floor(4.5) = 4, so neighbouring columns
                // share a source pixel.
                const uint32_t sx = uint32_t(std::floor(float(x) * c.sampleScale));
                const uint8_t* s = &colour[(y * width + sx) * 4];
                const std::array<float, 4> source{unorm8(s[0]), unorm8(s[1]), unorm8(s[2]), unorm8(s[3])};
                // The reference receives the output position x, y, not the scaled sx, while the
                // source colour has already been fetched at sx.
                const std::array<float, 4> expected = lumo_test::reinterpretReference(source, x, y, cb, tlut.data());
                for (int ch = 0; ch < 4; ch++) {
                    EXPECT_NEAR(unorm8(pixels[(y * width + x) * 4 + ch]), expected[ch], 0.5f / 255.0f)
                        << c.name << " at " << x << ", " << y << " channel " << ch;
                }
            }
        }
    }
}

// Both directions go through a 16-bit console word, so the copies lose precision by design. The
// expected values are therefore encoded and decoded again instead of being compared with the
// source directly.
TEST_F(PipelinesOnLavapipe, DepthAndColourCopiesPassThroughTheConsoleWords) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    const uint32_t size = 4;
    // Depth to colour: each depth's console word shown as RGBA5551.
    std::vector<float> depths(size * size);
    // Pixel 0 takes the far end of the range, 1.0, and the others spread over 1 / 17 to 15 / 17.
    // These fractions have no exact binary form, so the encoder's rounding is exercised too.
    for (uint32_t i = 0; i < depths.size(); i++) depths[i] = i == 0 ? 1.0f : float(i) / 17.0f;
    {
        GpuRun gpu(d);
        // The depth is uploaded as an R32_FLOAT colour texture, because the pass samples it as an
        // ordinary input.
        RenderTexture* depth = gpu.texture(size, size, RenderFormat::R32_FLOAT, depths.data());
        RenderTexture* color = gpu.target(size, size, library->colorFormat(), RenderTextureFlag::RENDER_TARGET);
        RenderTargetCopyDescriptorSet set(&d);
        set.get()->setTexture(set.gInput, depth, RenderTextureLayout::SHADER_READ, nullptr);
        const RenderTargetCopyCB cb{0};
        gpu.drawFullScreen(library->rtCopyDepthToColor, color, nullptr, size, size, &cb, set.get());
        gpu.readTexture(color, library->colorFormat(), size, size);
        gpu.run();
        const std::vector<uint8_t> pixels = gpu.read<uint8_t>(0);
        for (uint32_t i = 0; i < depths.size(); i++) {
            // Encodes the depth to its 16-bit word, then reads the same bits as RGBA5551. Neither
            // step may be skipped: the colour shown is the bit pattern of the word, not a grey
            // level.
            const auto expected = lumo_test::decodeRGBA5551Reference(lumo_test::encodeDepthReference(depths[i]));
            for (int ch = 0; ch < 4; ch++) EXPECT_NEAR(unorm8(pixels[i * 4 + ch]), expected[ch], 0.5f / 255.0f) << i;
        }
    }
    // Colour to depth: each colour's RGBA5551 word read as a console depth word.
    std::vector<uint8_t> colours(size * size * 4);
    std::mt19937 random(4);
    for (uint8_t& c : colours) c = uint8_t(random());
    {
        GpuRun gpu(d);
        RenderTexture* color = gpu.texture(size, size, RenderFormat::R8G8B8A8_UNORM, colours.data());
        RenderTexture* target = gpu.target(size, size, library->colorFormat(), RenderTextureFlag::RENDER_TARGET);
        // The pipeline draws with a colour and a depth target bound. Just the depth is read back,
        // since the copied value ends up there.
        RenderTexture* depth = gpu.target(size, size, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
        RenderTargetCopyDescriptorSet set(&d);
        set.get()->setTexture(set.gInput, color, RenderTextureLayout::SHADER_READ, nullptr);
        const RenderTargetCopyCB cb{0};
        gpu.drawFullScreen(library->rtCopyColorToDepth, target, depth, size, size, &cb, set.get());
        gpu.readTexture(depth, RenderFormat::D32_FLOAT, size, size);
        gpu.run();
        const std::vector<float> written = gpu.read<float>(0);
        // Starts all zero, so fmt stays 0. Together with siz 2 that selects the RGBA5551 word, the
        // same pair the decode test uses for its RGBA16 case.
        FbCommonCB encode{};
        encode.siz = 2;
        encode.ditherPattern = 3;
        for (uint32_t i = 0; i < depths.size(); i++) {
            const uint8_t* c = &colours[i * 4];
            const uint32_t word = lumo_test::encodeColorReference(
                {unorm8(c[0]), unorm8(c[1]), unorm8(c[2]), unorm8(c[3])}, 0, 0, 0, encode);
            // The decoded depths can be represented well in D32_FLOAT, so the tolerance has to
            // cover little more than float rounding. It is an absolute bound, which suits values
            // between 0 and 1.
            EXPECT_NEAR(written[i], lumo_test::decodeDepthReference(word), 1e-6f) << i;
        }
    }
}

// Matrices with a translation in the fourth stored float4, the row-vector convention.
lumo_test::Mat4 translation(float x, float y, float z, float scale = 1.0f) {
    // The scale sits on the diagonal and does not affect the translation row: translation(10, 20,
    // 30, 2) takes (1, 1, 1) to (12, 22, 32). With the defaults and zero offsets this is the
    // identity, which several tests use as a neutral matrix.
    return {{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {x, y, z, 1}}};
}

// Records rspProcess over `in` and returns what it wrote.
lumo_test::RspProcessOutput processOnGpu(RenderDevice& d, const ShaderLibrary& library,
                                         const lumo_test::RspProcessInput& in, const RSPProcessCB& cb,
                                         uint32_t totalVertices) {
    GpuRun gpu(d);
    RSPProcessDescriptorSet set(&d);
    // Uploads a whole vector and binds it as a typed buffer. The view's format has to match the
    // vector's element: positions are separate R32_FLOAT values, three to a vertex, whereas
    // colours and normals are single bytes, four to a vertex.
    auto formatted = [&](uint32_t index, auto& values, RenderFormat format) {
        RenderBuffer* buffer = gpu.input(values);
        set.get()->setBuffer(index, buffer, values.size() * sizeof(values[0]), nullptr, gpu.view(buffer, format));
    };
    formatted(set.srcPos, in.pos, RenderFormat::R32_FLOAT);
    formatted(set.srcVel, in.vel, RenderFormat::R32_FLOAT);
    formatted(set.srcTc, in.tc, RenderFormat::R32_FLOAT);
    formatted(set.srcTcVel, in.tcVel, RenderFormat::R32_FLOAT);
    formatted(set.srcCol, in.col, RenderFormat::R8_UINT);
    formatted(set.srcNorm, in.norm, RenderFormat::R8_SINT);
    formatted(set.srcViewProjIndices, in.viewProjIndices, RenderFormat::R32_UINT);
    formatted(set.srcWorldIndices, in.worldIndices, RenderFormat::R32_UINT);
    formatted(set.srcFogIndices, in.fogIndices, RenderFormat::R32_UINT);
    formatted(set.srcLightIndices, in.lightIndices, RenderFormat::R32_UINT);
    formatted(set.srcLightCounts, in.lightCounts, RenderFormat::R32_UINT);
    formatted(set.srcLookAtIndices, in.lookAtIndices, RenderFormat::R32_UINT);
    // Binds a vector of structs with the C++ size as its stride. The shader steps through the
    // buffer by that stride, so the struct's padding has to agree with the layout the shader
    // expects.
    auto structured = [&](uint32_t index, auto& values) {
        RenderBuffer* buffer = gpu.input(values);
        const RenderBufferStructuredView view{uint32_t(sizeof(values[0])), 0};
        set.get()->setBuffer(index, buffer, values.size() * sizeof(values[0]), &view, nullptr);
    };
    structured(set.rspViewportVector, in.viewports);
    structured(set.rspFogVector, in.fogs);
    structured(set.rspLightVector, in.lights);
    structured(set.rspLookAtVector, in.lookAts);
    structured(set.viewProjTransforms, in.viewProj);
    structured(set.worldTransforms, in.world);
    // Filled with -7 despite the name. The value marks vertices the pass did not write, and the
    // range test relies on it, so a test that checks this must not produce -7 as a position.
    const std::vector<float> zeros(totalVertices * 4, -7.0f);
    RenderBuffer* pos = gpu.output(zeros);
    // Texture coordinates have two floats per vertex, so just the first 8 bytes per vertex of the
    // start data are used. The output() calls here also fix the read indices: 0 position, 1
    // texture coordinate, 2 colour.
    RenderBuffer* tc = gpu.output(zeros.data(), totalVertices * 8);
    RenderBuffer* col = gpu.output(zeros);
    // Each stride is the size of one vertex's entry: a float4 takes 16 bytes and a float2 takes 8.
    for (auto [index, buffer, stride] :
         {std::tuple{set.dstPos, pos, 16u}, std::tuple{set.dstTc, tc, 8u}, std::tuple{set.dstCol, col, 16u}}) {
        const RenderBufferStructuredView view{stride, 0};
        set.get()->setBuffer(index, buffer, uint64_t(totalVertices) * stride, &view, nullptr);
    }
    // The shader runs 64 vertices per group, so 65 vertices take (65 + 63) / 64 = 2 groups. The
    // start vertex has no part in this; it is an offset within the constants.
    gpu.dispatch(library.rspProcess, &cb, {set.get()}, (cb.vertexCount + 63) / 64, 1);
    gpu.run();
    lumo_test::RspProcessOutput out;
    const auto positions = gpu.read<float>(0), coordinates = gpu.read<float>(1), colours = gpu.read<float>(2);
    // Copies all of the buffer's vertices and not just the processed range, so callers can check
    // that the rest kept the start value.
    for (uint32_t v = 0; v < totalVertices; v++) {
        out.pos.push_back({positions[4 * v], positions[4 * v + 1], positions[4 * v + 2], positions[4 * v + 3]});
        out.tc.push_back({coordinates[2 * v], coordinates[2 * v + 1]});
        out.col.push_back({colours[4 * v], colours[4 * v + 1], colours[4 * v + 2], colours[4 * v + 3]});
    }
    return out;
}

// The tolerance is relative for large values and absolute for small ones. An expected 1000001 may
// be off by about 200, while 0.5 may be off by 0.0002. The first kind is needed because dividing
// by a tiny w magnifies rounding errors.
void expectNear(const float* actual, const float* expected, int count, const char* what, uint32_t v) {
    for (int i = 0; i < count; i++) {
        const float tolerance = 2e-4f * std::max(1.0f, std::fabs(expected[i]));
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " of vertex " << v << " [" << i << "]";
    }
}

// One vertex per case, each worked out by hand from the geometry stage's rules (below the
// table). Fixed inputs: the pass runs with curFrameWeight 0.75, so positions and texture
// coordinates move back by a quarter of their velocities.
//   world 0: translation (1, 2, 3): (x, y, z, 1) x W = (x + 1, y + 2, z + 3); W x (d, 0) = d.
//   world 1: stored float4s (0, 1, 0, 0), (-1, 0, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1):
//            (x, y, z, 1) x W = (-y, x, z), but W x (d, 0) = (d.y, -d.x, d.z).
//   view-projection 0: (x, y, z, 1) x VP = (x, y, z - 2, z); view-projection 1 gives w = 0.
//   viewport 0: scale (100, 50, 10), translate (160, 120, 5); viewport 1: scale 2, translate 1.
struct VertexCase {
    const char* name;
    // Inputs before any transform. The velocities are subtracted in part from pos and tc before
    // use, except where the notes on a case say otherwise.
    float pos[3], vel[3], tc[2], tcVel[2];
    uint8_t col[4];
    int8_t norm[3];
    // viewProj and world are zero-based. fog is one-based, with 0 for no fog. lightIndex and
    // lightCount give a run of records whose last one is the ambient light. In lookAt the lowest
    // bit turns on generated coordinates, the next one picks the arc form, and the bits above hold
    // the record.
    uint32_t viewProj, world, fog, lightIndex, lightCount, lookAt;
    // Expected results. screen has x, y and z after the divide and the viewport, with the clip w
    // kept in the fourth place. With fog on, the fourth value of colour is the fog factor and not
    // the vertex alpha.
    float screen[4], texture[2], colour[4];
};
// clang-format off
const VertexCase vertexCases[] = {
    // (2, 4, 2) - (4, 8, 0) / 4 = (1, 2, 2); world 0: (2, 4, 5); clip (2, 4, 3, 5);
    // (0.4, -0.8, 0.6) x scale + translate. Texture (100, 200) - (40, -80) / 4. No light, no fog:
    // the colour bytes / 255.
    {"plain", {2, 4, 2}, {4, 8, 0}, {100, 200}, {40, -80}, {51, 102, 204, 153}, {0, 0, 127}, 0, 0, 0, 0, 0, 0,
     {200, 80, 11, 5}, {90, 220}, {0.2f, 0.4f, 0.8f, 0.6f}},
    // World 0 gives (0.5, 0.25, 0), clip w = 0 becomes 0.000001: x = 0.5 / 1e-6 x 2 + 1.
    {"w_zero", {-0.5f, -1.75f, -3}, {0, 0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 255}, {0, 0, 127}, 1, 0, 0, 0, 0, 0,
     {1000001, -499999, 1, 0.000001f}, {0, 0}, {0, 0, 0, 1}},
    // Clip (2, 4, 3, 5), fog 2 = (mul 500, offset -172.5): (3 / 5 x 500 - 172.5) / 255 = 0.5.
    {"fogged", {1, 2, 2}, {0, 0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 255}, {0, 0, 127}, 0, 0, 2, 0, 0, 0,
     {200, 80, 11, 5}, {0, 0}, {0, 0, 0, 0.5f}},
    // Clip (2, 4, -1.5, 0.5): z below 0 counts as 0, so fog 1 = (mul 1000, offset 51) gives
    // 51 / 255 = 0.2 (not 0, which z / w x mul would give).
    {"fog_behind", {1, 2, -2.5f}, {0, 0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 255}, {0, 0, 127}, 0, 0, 1, 0, 0, 0,
     {560, -280, -25, 0.5f}, {0, 0}, {0, 0, 0, 0.2f}},
    // World 1: (1, 2, 3) -> (-2, 1, 3); clip (-2, 1, 1, 3). Look-at 1: x = (0.6, 0.8, 0) turns to
    // (0.8, -0.6, 0), y = (0, 0, 2) to (0, 0, 1) after normalising; n = (1, 0, 0): d = (0.8, 0);
    // linear: (d + 1) x 512 = (921.6, 512); t = (65536, 32768) / 65536 x g. The texture
    // velocity is not applied to generated coordinates. Look-at word 5: record 1, generated;
    // 7: record 1, generated along the arc.
    {"texgen_linear", {1, 2, 3}, {0, 0, 0}, {65536, 32768}, {1000, 1000}, {0, 0, 0, 255}, {127, 0, 0}, 0, 1, 0, 0, 0, 5,
     {93.333333f, 103.333333f, 8.333333f, 3}, {921.6f, 256}, {0, 0, 0, 1}},
    // n = (0, 1, 0): d = (-0.6, 0); arc: acos(0.6) x 325.949 = 302.25095, acos(0) x 325.949 =
    // 511.99949; t = (65536, 131072) / 65536 x g.
    {"texgen_arc", {1, 2, 3}, {0, 0, 0}, {65536, 131072}, {0, 0}, {0, 0, 0, 255}, {0, 127, 0}, 0, 1, 0, 0, 0, 7,
     {93.333333f, 103.333333f, 8.333333f, 3}, {302.25095f, 1023.99898f}, {0, 0, 0, 1}},
    // World 1: (0, 0, 1) stays; clip (0, 0, -1, 1). Lights 0-2: directional (0, -2, 0) turns to
    // (-2, 0, 0), normalised (-1, 0, 0), facing n = (-1, 0, 0): its whole colour (0.5, 0.25,
    // 0.125); directional (0, 3, 0) turns to (1, 0, 0): facing away, nothing; the ambient (0.6,
    // 0.2, 0.3) starts the sum: (1.1, 0.45, 0.425), red limited to 1.
    {"directional", {0, 0, 1}, {0, 0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 102}, {-127, 0, 0}, 0, 1, 0, 0, 3, 0,
     {160, 120, -5, 1}, {0, 0}, {1.0f, 0.45f, 0.425f, 0.4f}},
    // World 0: (0, 0, 0) -> (1, 2, 3); clip (1, 2, 1, 3). Light 3 at (1, 4, 3): e = (0, 2, 0),
    // len 2, intensity clamp(1 x 4) = 1; den = 8/16 + 0.5 + 8192/32768 x 2 = 1.5: colour (0.9,
    // 0.6, 0.3) x 2/3, plus the ambient (0.05, 0.1, 0.15).
    {"point", {0, 0, 0}, {0, 0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 255}, {0, 127, 0}, 0, 0, 0, 3, 2, 0,
     {193.333333f, 86.666667f, 8.333333f, 3}, {0, 0}, {0.65f, 0.5f, 0.35f, 1}},
    // The light uses the position without the velocity: (0, 0, 0) -> (1, 2, 3), while the clip
    // position is (-1, 0, 0) -> (0, 2, 3). Light 5 at (1, 2, 3.5): e = (0, 0, 0.5), len =
    // sqrt(2 x 0.25) = 0.707107, e' = (0, 0, 0.707107); n = (127, 0, 13) / 127: dot = 0.0723810,
    // intensity 0.289524; den = 1/16 + 0.5 + 0.25 len + 0.125 len^2 = 0.801777, 1 / den =
    // 1.247230 of which only 0.247230 counts: white x 0.0715790, plus the ambient (0, 0.5, 0).
    {"point_close", {0, 0, 0}, {4, 0, 0}, {0, 0}, {0, 0}, {0, 0, 0, 255}, {127, 0, 13}, 0, 0, 0, 5, 2, 0,
     {160, 86.666667f, 8.333333f, 3}, {0, 0}, {0.0715790f, 0.5715790f, 0.0715790f, 1}},
};
// clang-format on

TEST_F(PipelinesOnLavapipe, VertexProcessingGivesTheWorkedValues) {
    const auto library = makeLibrary(false);
    using lumo_test::Light;
    // The table is flattened into one vector per attribute, as the pass reads each attribute from
    // its own buffer. All the vectors must grow by the same number of vertices, or later cases
    // would read their neighbours' data.
    lumo_test::RspProcessInput in;
    for (const VertexCase& c : vertexCases) {
        in.pos.insert(in.pos.end(), std::begin(c.pos), std::end(c.pos));
        in.vel.insert(in.vel.end(), std::begin(c.vel), std::end(c.vel));
        in.tc.insert(in.tc.end(), std::begin(c.tc), std::end(c.tc));
        in.tcVel.insert(in.tcVel.end(), std::begin(c.tcVel), std::end(c.tcVel));
        in.col.insert(in.col.end(), std::begin(c.col), std::end(c.col));
        // The fourth component pads a normal to four bytes, the distance between two vertices in
        // the byte buffer. The table keeps just the three that matter.
        in.norm.insert(in.norm.end(), {c.norm[0], c.norm[1], c.norm[2], 0});
        in.viewProjIndices.push_back(c.viewProj);
        in.worldIndices.push_back(c.world);
        in.fogIndices.push_back(c.fog);
        in.lightIndices.push_back(c.lightIndex);
        in.lightCounts.push_back(c.lightCount);
        in.lookAtIndices.push_back(c.lookAt);
    }
    const uint32_t count = uint32_t(std::size(vertexCases));
    // In the first matrix the third row copies z into w as well, and the last row takes 2 from z.
    // The second matrix has a zero fourth column, so w is 0 for any position, which is what the
    // w_zero case needs.
    in.viewProj = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, -2, 0}}},
                   {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}}};
    in.world = {translation(1, 2, 3), {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
    // A vertex has no viewport index of its own; the viewport goes with the view-projection index.
    // That is why w_zero, with view-projection 1, is scaled by 2 and moved by 1. The zeros between
    // the vectors are padding.
    in.viewports = {{{100, 50, 10}, 0, {160, 120, 5}, 0}, {{2, 2, 2}, 0, {1, 1, 1}, 0}};
    // Fog index 1 refers to the first record here and index 2 to the second, because index 0 is
    // reserved for vertices without fog.
    in.fogs = {{1000.0f, 51.0f}, {500.0f, -172.5f}};
    // Record 0 is blank and no case generates coordinates from it. Record 1 has one axis of length
    // 1 and one of length 2, so leaving out the normalisation would show.
    in.lookAts = {{{0, 0, 0}, 0, {0, 0, 0}, 0}, {{0.6f, 0.8f, 0}, 0, {0, 0, 2}, 0}};
    // The number after the first vector separates the kinds: it is 0 for directional and ambient
    // lights and non-zero (8 and 1) for the two point lights, where it is the constant part of the
    // attenuation. Position in the run, not a field, makes a light ambient: records 2, 4 and 6
    // close their runs.
    in.lights = {Light{{0, -2, 0}, 0, {0.5f, 0.25f, 0.125f}, 0, {}, 0},
                 Light{{0, 3, 0}, 0, {0.3f, 0.3f, 0.3f}, 0, {}, 0},
                 Light{{}, 0, {0.6f, 0.2f, 0.3f}, 0, {}, 0},
                 Light{{1, 4, 3}, 8, {0.9f, 0.6f, 0.3f}, 8192, {}, 0},
                 Light{{}, 0, {0.05f, 0.1f, 0.15f}, 0, {}, 0},
                 Light{{1, 2, 3.5f}, 1, {1, 1, 1}, 8192, {}, 65536},
                 Light{{}, 0, {0, 0.5f, 0}, 0, {}, 0}};
    // Start vertex, vertex count, and the weights of the previous and the current frame. The
    // expected values rest on the last one: 1 - 0.75 leaves a quarter of each velocity to
    // subtract.
    const RSPProcessCB cb{0, count, 0.25f, 0.75f};
    const lumo_test::RspProcessOutput actual = processOnGpu(*device(), *library, in, cb, count);
    // An assertion that stops the test, since the loop below indexes the result by the number of
    // cases.
    ASSERT_EQ(actual.pos.size(), size_t(count));
    for (uint32_t v = 0; v < count; v++) {
        const VertexCase& c = vertexCases[v];
        // Adds the case name to each failure inside this scope, as expectNear itself just knows
        // the vertex number.
        SCOPED_TRACE(c.name);
        expectNear(actual.pos[v].data(), c.screen, 4, "position", v);
        expectNear(actual.tc[v].data(), c.texture, 2, "texture coordinate", v);
        expectNear(actual.col[v].data(), c.colour, 4, "colour", v);
    }
}

TEST_F(PipelinesOnLavapipe, VertexProcessingTouchesOnlyItsRangeInGroupsOf64) {
    // 65 vertices from vertex 3: two groups, the second with one thread in range.
    const auto library = makeLibrary(false);
    // The range covers vertices 3 to 67. Vertices 0 to 2 and 68 to 69 lie outside it, so writes
    // before the start and by the idle threads of the second group would both be noticed.
    const uint32_t total = 70, start = 3, count = 65;
    lumo_test::RspProcessInput in;
    for (uint32_t v = 0; v < total; v++) {
        in.pos.insert(in.pos.end(), {float(v), 1, 2});
        in.vel.insert(in.vel.end(), {0, 0, 0});
        in.tc.insert(in.tc.end(), {float(v), 0});
        in.tcVel.insert(in.tcVel.end(), {0, 0});
        in.col.insert(in.col.end(), {10, 20, 30, 40});
        in.norm.insert(in.norm.end(), {0, 127, 0, 0});
        // Zero selects the first record for the transforms. For fog, light count and look-at it
        // switches the feature off, so the pass reduces to a plain transform.
        for (auto* indices : {&in.viewProjIndices, &in.worldIndices, &in.fogIndices, &in.lightIndices, &in.lightCounts,
                              &in.lookAtIndices}) {
            indices->push_back(0);
        }
    }
    // Identity matrices with a unit viewport leave x equal to the vertex number. That is never
    // negative, so a written vertex cannot be mistaken for the -7 start value.
    in.viewProj = {translation(0, 0, 0)};
    in.world = {translation(0, 0, 0)};
    in.viewports = {{{1, 1, 1}, 0, {0, 0, 0}, 0}};
    // Fog, lights and look-ats are turned off, yet each gets one blank record so that its binding
    // has a buffer of non-zero size.
    in.fogs = {{0, 0}};
    in.lights = {lumo_test::Light{}};
    in.lookAts = {lumo_test::LookAt{}};
    // A current weight of 1 takes nothing off for velocity.
    const RSPProcessCB cb{start, count, 0, 1};
    const lumo_test::RspProcessOutput actual = processOnGpu(*device(), *library, in, cb, total);
    for (uint32_t v = 0; v < total; v++) {
        const bool inside = v >= start && v < start + count;
        EXPECT_EQ(actual.pos[v][0] != -7.0f, inside) << v;
        if (inside) {
            // Checking the value as well as the fact of a write shows that the start offset is
            // applied to the inputs in the same way as to the outputs.
            EXPECT_FLOAT_EQ(actual.tc[v][0], float(v));
        }
    }
}

// Modifications come as pairs of words. The first holds the vertex number shifted left by one,
// with the lowest bit set for depth and clear for xy. The second holds the new value.
TEST_F(PipelinesOnLavapipe, VertexModificationsSetDepthOrXy) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    // All vertices start with the same four distinct values, so a component written by mistake is
    // easy to tell. The fourth is not changed by either kind of modification.
    std::vector<lumo_test::Vec4> screen(6, lumo_test::Vec4{1, 2, 3, 4});
    // Vertex 1 depth, vertex 4 xy (negative and positive), vertex 1 xy, the last pair unused.
    const std::vector<uint32_t> modify{(1u << 1) | 1, 0x00018000, (4u << 1), 0xFFF80014,
                                       (1u << 1),     0x7FFF0001, 5u << 1,   0};
    // The buffer holds four pairs but the count says three, which checks that the pass stops at
    // the count and not at the end of the buffer.
    const uint32_t modifyCount = 3;
    // Depth: 0x18000 / 65536 = 1.5. xy: 0xFFF8 = -8 and 0x0014 = 20 quarter pixels, 0x7FFF =
    // 32767 and 1. Vertex 5's pair lies past the count and is not applied.
    std::vector<lumo_test::Vec4> expected = screen;
    // Vertex 1 receives a depth and, two pairs later, an xy. Both have to survive, so each kind
    // may write nothing but its own components. x is the upper half of the word: 32767 / 4 =
    // 8191.75.
    expected[1] = {32767 * 0.25f, 0.25f, 1.5f, 4};
    // The upper half 0xFFF8 has to be sign-extended from 16 bits. Read as unsigned it would give
    // 16382 instead of -2.
    expected[4] = {-2.0f, 5.0f, 3, 4};
    GpuRun gpu(d);
    RSPModifyDescriptorSet set(&d);
    RenderBuffer* source = gpu.input(modify);
    set.get()->setBuffer(set.srcModifyPos, source, modify.size() * 4, nullptr,
                         gpu.view(source, RenderFormat::R32_UINT));
    RenderBuffer* positions = gpu.output(screen);
    const RenderBufferStructuredView view{16, 0};
    set.get()->setBuffer(set.screenPos, positions, screen.size() * 16, &view, nullptr);
    const RSPModifyCB cb{modifyCount};
    gpu.dispatch(library->rspModify, &cb, {set.get()}, 1, 1);
    gpu.run();
    const std::vector<float> actual = gpu.read<float>(0);
    for (size_t v = 0; v < screen.size(); v++) {
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(actual[v * 4 + i], expected[v][i]) << v << " " << i;
    }
    // The same results as literal numbers, independent of the expected table above. 98304 is
    // 0x18000.
    EXPECT_FLOAT_EQ(actual[1 * 4 + 2], 98304.0f / 65536.0f);
    EXPECT_FLOAT_EQ(actual[4 * 4 + 0], -2.0f);
    EXPECT_FLOAT_EQ(actual[4 * 4 + 1], 5.0f);
}

TEST_F(PipelinesOnLavapipe, WorldTransformGivesPositionNormalAndVelocity) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    // Vertex 0 with a normal, vertex 1 without one; matrix 1 for both.
    const std::vector<float> pos{1, 2, 3, -4, 5, 6}, vel{0.5f, 0, -1, 2, 2, 2};
    // Four bytes per vertex. The first normal has length 90 and must come out normalised; the
    // second is all zero, so dividing by its length would give NaN where (0, 0, 0) is expected.
    const std::vector<int8_t> norm{0, 0, 90, 0, 0, 0, 0, 0};
    // Both vertices use matrix 1, while matrix 0 is the identity. A pass that ignored the index
    // would leave the positions unscaled and fail.
    const std::vector<uint32_t> indices{1, 1};
    const std::vector<lumo_test::Mat4> world{translation(0, 0, 0), translation(10, 20, 30, 2)};
    // The inverse transpose of a scale by 2 is a scale by 0.5. The translation is left at zero, as
    // it has no meaning for a normal.
    const std::vector<lumo_test::Mat4> invT{translation(0, 0, 0), translation(0, 0, 0, 0.5f)};
    // The previous matrix differs from the current one by 1 in x, so the resulting velocity
    // combines the object's movement with the vertex's own.
    const std::vector<lumo_test::Mat4> prev{translation(0, 0, 0), translation(9, 20, 30, 2)};
    GpuRun gpu(d);
    RSPWorldDescriptorSet set(&d);
    auto formatted = [&](uint32_t index, auto& values, RenderFormat format) {
        RenderBuffer* buffer = gpu.input(values);
        set.get()->setBuffer(index, buffer, values.size() * sizeof(values[0]), nullptr, gpu.view(buffer, format));
    };
    formatted(set.srcPos, pos, RenderFormat::R32_FLOAT);
    formatted(set.srcVel, vel, RenderFormat::R32_FLOAT);
    formatted(set.srcNorm, norm, RenderFormat::R8_SINT);
    formatted(set.srcIndices, indices, RenderFormat::R32_UINT);
    const RenderBufferStructuredView matrixView{64, 0}, vectorView{16, 0};
    // 128 bytes are the two 64-byte matrices each vector holds. The three vectors must keep the
    // same length, since one index selects from all of them.
    for (auto [index, matrices] :
         {std::pair{set.worldMats, &world}, std::pair{set.invTWorldMats, &invT}, std::pair{set.prevWorldMats, &prev}}) {
        set.get()->setBuffer(index, gpu.input(*matrices), 128, &matrixView, nullptr);
    }
    const std::vector<float> initial(8, -7.0f);
    // The order of this list gives the read indices below: position 0, normal 1, velocity 2. Each
    // output is two float4 values, 32 bytes.
    for (uint32_t index : {set.dstPos, set.dstNorm, set.dstVel}) {
        set.get()->setBuffer(index, gpu.output(initial), 32, &vectorView, nullptr);
    }
    const RSPWorldCB cb{0, 2, 0.0f, 0.5f};
    gpu.dispatch(library->rspWorld, &cb, {set.get()}, 1, 1);
    gpu.run();
    const auto positions = gpu.read<float>(0), normals = gpu.read<float>(1), velocities = gpu.read<float>(2);
    // Vertex 0: (1, 2, 3) - (0.5, 0, -1) * 0.5 = (0.75, 2, 3.5), times 2, plus (10, 20, 30).
    const float p0[4] = {11.5f, 24.0f, 37.0f, 1.0f};
    expectNear(&positions[0], p0, 4, "position", 0);
    const float n0[4] = {0, 0, 1, 1}, n1[4] = {0, 0, 0, 1};
    expectNear(&normals[0], n0, 4, "normal", 0);
    expectNear(&normals[4], n1, 4, "normal", 1);
    // The previous frame: weight 0 moves back by the whole velocity, under the previous matrix.
    const float previous0[4] = {(1 - 0.5f) * 2 + 9, 2 * 2 + 20, (3 + 1) * 2 + 30, 1};
    float v0[4];
    // The velocity is the current world position minus the previous one: (11.5, 24, 37, 1) - (10,
    // 24, 38, 1) = (1.5, 0, -1, 0). Both ends have w = 1, so the fourth component cancels out.
    for (int i = 0; i < 4; i++) v0[i] = p0[i] - previous0[i];
    expectNear(&velocities[0], v0, 4, "velocity", 0);
}

// The pass compares one vertex with the background depth at its screen position and then writes
// one triangle. In front, the source indices are copied; otherwise the tested vertex is written
// three times, which gives a triangle without area.
TEST_F(PipelinesOnLavapipe, VertexDepthTestCollapsesTrianglesAtOrBehindTheBackground) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    // A 4 x 4 background depth of 0.5 everywhere; vertices at depth 0.5 (equal), 0.25 and 0.75.
    const std::vector<float> background(16, 0.5f);
    // The three depths cover equal, nearer and farther than the background. The first counts as
    // hidden, so the comparison for a visible vertex is strict.
    const std::vector<lumo_test::Vec4> screen{{1, 1, 0.5f, 1}, {2, 1, 0.25f, 1}, {1, 2, 0.75f, 1}};
    // Values from 10 on cannot be confused with the vertex numbers 0 to 2 that a collapsed
    // triangle contains.
    const std::vector<uint32_t> faces{10, 11, 12, 13, 14, 15};
    struct Case {
        uint32_t vertex;
        bool collapse;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        GpuRun gpu(d);
        RenderTexture* depth = gpu.texture(4, 4, RenderFormat::R32_FLOAT, background.data());
        RSPVertexTestZDescriptorSet set(&d);
        const RenderBufferStructuredView vectorView{16, 0}, wordView{4, 0};
        set.get()->setBuffer(set.screenPos, gpu.input(screen), screen.size() * 16, &vectorView, nullptr);
        set.get()->setBuffer(set.srcFaceIndices, gpu.input(faces), faces.size() * 4, &wordView, nullptr);
        // The 99s around the written triangle show whether the pass stays within its three output
        // slots.
        const std::vector<uint32_t> initial(8, 99);
        set.get()->setBuffer(set.dstFaceIndices, gpu.output(initial), 32, &wordView, nullptr);
        FramebufferRendererDescriptorFramebufferSet depthSet(&d);
        depthSet.get()->setTexture(depthSet.gBackgroundDepth, depth, RenderTextureLayout::SHADER_READ, nullptr);
        // Scale 1.5: vertex (2, 1) reads texel (3, 1).
        const RSPVertexTestZCB cb{{1.5f, 1.5f}, c.vertex, 1, 2, 3};
        // The constants give 1 as the first source index, 2 as the first output slot and 3 as the
        // number of indices. Faces 1 to 3, which are 11, 12 and 13, therefore land in slots 2 to
        // 4.
        gpu.dispatch(library->rspVertexTestZ, &cb, {set.get(), depthSet.get()}, 1, 1);
        gpu.run();
        const std::vector<uint32_t> out = gpu.read<uint32_t>(0);
        const std::vector<uint32_t> expected =
            c.collapse ? std::vector<uint32_t>{99, 99, c.vertex, c.vertex, c.vertex, 99, 99, 99}
                       : std::vector<uint32_t>{99, 99, 11, 12, 13, 99, 99, 99};
        EXPECT_EQ(out, expected) << c.vertex;
    }
}

TEST_F(PipelinesOnLavapipe, SmoothNormalsSumTheFacesOfMatchingCorners) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    // Two triangles meeting at a right angle along the edge from (0, 0, 0) to (4, 0, 0): one in
    // the z = 0 plane (normal +z), one in the y = 0 plane (normal +y as it winds). Vertices 0 and
    // 3 share a place and a colour; 1 and 4 share a place but not the colour; the far corners are
    // more than 1 from any other.
    const std::vector<lumo_test::Vec4> positions{{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 4, 0, 1},
                                                 {0, 0, 0, 1}, {4, 0, 0, 1}, {0, 0, 4, 1}};
    // Vertex 4 is the one with a different colour. It has the same position as vertex 1, so the
    // colour alone keeps their normals apart.
    const std::vector<uint32_t> colours{7, 7, 7, 7, 8, 7};
    // The second face is wound 3, 5, 4. Its edges (0, 0, 4) and (4, 0, 0) have the cross product
    // (0, 16, 0), so its normal is +y. Swapping the last two indices would turn it to -y and
    // change the shared normal.
    const std::vector<uint32_t> faces{0, 1, 2, 3, 5, 4};
    GpuRun gpu(d);
    RSPSmoothNormalDescriptorSet set(&d);
    const RenderBufferStructuredView vectorView{16, 0}, wordView{4, 0};
    set.get()->setBuffer(set.srcWorldPos, gpu.input(positions), positions.size() * 16, &vectorView, nullptr);
    set.get()->setBuffer(set.srcCol, gpu.input(colours), colours.size() * 4, &wordView, nullptr);
    set.get()->setBuffer(set.srcFaceIndices, gpu.input(faces), faces.size() * 4, &wordView, nullptr);
    const std::vector<float> initial(positions.size() * 4, -7.0f);
    set.get()->setBuffer(set.dstWorldNorm, gpu.output(initial), initial.size() * 4, &vectorView, nullptr);
    const RSPSmoothNormalCB cb{0, 6};
    gpu.dispatch(library->rspSmoothNormal, &cb, {set.get()}, 1, 1);
    gpu.run();
    const std::vector<float> normals = gpu.read<float>(0);
    // The sum (0, 1, 1) has length sqrt(2), so each of its components becomes 1 / sqrt(2), about
    // 0.7071.
    const float h = std::sqrt(0.5f);
    // Corners 0 and 3 match one corner of each face: (0, 0, 1) + (0, 1, 0), normalised.
    const float shared[4] = {0, h, h, 1};
    for (uint32_t v : {0u, 3u}) expectNear(&normals[v * 4], shared, 4, "shared normal", v);
    const float top[4] = {0, 0, 1, 1}, side[4] = {0, 1, 0, 1};
    // Vertex 1 has a twin at the same place but of another colour, and vertex 2 has none. Both
    // keep the plain normal of their own face.
    for (uint32_t v : {1u, 2u}) expectNear(&normals[v * 4], top, 4, "normal", v);
    for (uint32_t v : {4u, 5u}) expectNear(&normals[v * 4], side, 4, "normal", v);
}

TEST_F(PipelinesOnLavapipe, ChangeDrawsWriteOnlyFlaggedPixels) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    const uint32_t size = 4;
    std::vector<uint8_t> colours(size * size * 4), flags(size * size);
    std::vector<float> depths(size * size);
    // Flags pixels 0, 3, 6, 9, 12 and 15. Red is i * 16, which differs for each of the 16 pixels,
    // and the depths stay below 0.5, so none of them equals the cleared depth of 1.
    for (uint32_t i = 0; i < size * size; i++) {
        for (int ch = 0; ch < 4; ch++) colours[i * 4 + ch] = uint8_t(i * 16 + ch);
        flags[i] = i % 3 == 0 ? 1 : 0;
        depths[i] = float(i) / 32.0f;
    }
    GpuRun gpu(d);
    RenderTexture* color = gpu.texture(size, size, RenderFormat::R8G8B8A8_UNORM, colours.data());
    RenderTexture* depth = gpu.texture(size, size, RenderFormat::R32_FLOAT, depths.data());
    RenderTexture* changed = gpu.texture(size, size, RenderFormat::R8_UINT, flags.data());
    FramebufferChangesDrawDescriptorSet set(&d);
    set.get()->setTexture(set.gColor, color, RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gDepth, depth, RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gBoolean, changed, RenderTextureLayout::SHADER_READ, nullptr);
    // Drawn at twice the change textures' size: each change pixel covers 2 x 2 target pixels.
    const uint32_t target = size * 2;
    // Three targets for two draws: the depth draw needs a colour target bound too, but just its
    // depth is read back.
    RenderTexture* colorTarget =
        gpu.target(target, target, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    RenderTexture* depthColor =
        gpu.target(target, target, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    RenderTexture* depthTarget = gpu.target(target, target, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET);
    const FbChangesDrawCommonCB cb{{size, size}};
    // Both draws share one descriptor set and one set of constants, which hold the size of the
    // change textures and not that of the target. The shader needs it to map target pixels back to
    // change pixels.
    gpu.drawFullScreen(library->fbChangesDrawColor, colorTarget, nullptr, target, target, &cb, set.get());
    gpu.drawFullScreen(library->fbChangesDrawDepth, depthColor, depthTarget, target, target, &cb, set.get());
    gpu.readTexture(colorTarget, RenderFormat::R8G8B8A8_UNORM, target, target);
    gpu.readTexture(depthTarget, RenderFormat::D32_FLOAT, target, target);
    gpu.run();
    const std::vector<uint8_t> drawn = gpu.read<uint8_t>(0);
    const std::vector<float> drawnDepth = gpu.read<float>(1);
    for (uint32_t y = 0; y < target; y++) {
        for (uint32_t x = 0; x < target; x++) {
            // Target pixel (5, 2) belongs to change pixel (2, 1), which is index 1 * 4 + 2 = 6 and
            // is flagged.
            const uint32_t source = (y / 2) * size + x / 2, at = y * target + x;
            if (flags[source] != 0) {
                EXPECT_EQ(drawn[at * 4], colours[source * 4]) << x << ", " << y;
                EXPECT_FLOAT_EQ(drawnDepth[at], depths[source]) << x << ", " << y;
            } else {
                // An unflagged pixel must not write any depth, so the value the target was cleared
                // to is still there and can be compared exactly.
                EXPECT_EQ(drawnDepth[at], 1.0f) << "the cleared depth stays: " << x << ", " << y;
            }
        }
    }
}

} // namespace

namespace {

// Checks the general shader first and then the ones specialised for a description. The latter are
// built in the background after submit(), so the test has to wait before it looks them up.
TEST_F(PipelinesOnLavapipe, RasterCacheBuildsTheUbershaderAndSpecialisedShaders) {
    const auto library = makeLibrary(false);
    for (uint32_t samples : {1u, 4u}) {
        RasterShaderCache cache(2, 3);
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        cache.setup(*device(), RenderShaderFormat::SPIRV, *library, multisampling);
        RasterShaderUber* uber = cache.getUber();
        ASSERT_NE(uber, nullptr);
        // The pipelines of the general shader are not ready when getUber() returns, so they may be
        // inspected after this wait and not before.
        uber->waitForPipelineCreation();
        for (uint32_t i = 0; i < 8; i++) EXPECT_NE(uber->pipelines[i], nullptr) << samples << " samples, " << i;
        EXPECT_NE(uber->postBlendNoiseAddPipeline, nullptr);
        EXPECT_NE(uber->postBlendNoiseSubPipeline, nullptr);
        EXPECT_NE(uber->postBlendNoiseNegativePipeline, nullptr);

        // Copy, fill, one and two cycles with blending and depth, no flat colour, HDR, culling.
        const RenderParams descriptions[] = {
            {0, 0, 0, 2u << 20, 0},
            {0, 0, (1u << 4) | (1u << 5), 3u << 20, 0},
            {0xFFFCF279u, 0xFFFCFE7Fu, 0x00504340u, 0, RenderFlag::NoFlatColor},
            {0x11FFFFFFu, 0x00FFFE38u, 0x0C184240u | (1u << 14), 1u << 20, RenderFlag::CullFront},
            {0x12345678u, 0x9ABCDEF0u, (1u << 8) | 1u, 0, RenderFlag::HDR | RenderFlag::DepthClipOff},
        };
        // The five descriptions all differ, so the cache should end up with five entries, which is
        // the number the loop below waits for.
        for (const RenderParams& desc : descriptions) cache.submit(desc);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 5 ms for up to 60 seconds. If a shader never arrives the loop ends at the
        // deadline, and the lookup below reports the failure instead of the test hanging.
        while (cache.specializedShaderCount() < std::size(descriptions) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const RenderParams& desc : descriptions) {
            RasterShader* shader = cache.getGPUShader(desc);
            // Stops the test on null, because the next two lines dereference the shader.
            ASSERT_NE(shader, nullptr) << samples << " samples, ccL " << desc.ccL;
            EXPECT_NE(shader->pipeline, nullptr);
            // Confirms that the lookup returned the shader for this very description and not that
            // of another entry.
            EXPECT_EQ(shader->desc, desc);
        }
        cache.discardQueue();
        cache.clearShaders();
    }
}

} // namespace

namespace {

TEST_F(PipelinesOnLavapipe, TextureCopyReadsTheScaledAndScrolledTexel) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    // The 4 x 3 output starting at texel (3, 2) covers columns 3 to 6 and rows 2 to 4. It stays
    // inside the 8 x 6 source, so addressing beyond the edge plays no part.
    const uint32_t srcW = 8, srcH = 6, outW = 4, outH = 3;
    std::vector<uint8_t> texels(srcW * srcH * 4);
    // There are 192 bytes, and since 7 is odd, i * 7 modulo 256 does not repeat among them. No two
    // bytes of the source are equal, so reading a wrong texel or channel cannot go unnoticed.
    for (uint32_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i * 7);
    GpuRun gpu(d);
    RenderTexture* source = gpu.texture(srcW, srcH, RenderFormat::R8G8B8A8_UNORM, texels.data());
    RenderTexture* target = gpu.target(outW, outH, library->colorFormat(), RenderTextureFlag::RENDER_TARGET);
    TextureCopyDescriptorSet set(&d);
    set.get()->setTexture(set.gInput, source, RenderTextureLayout::SHADER_READ, nullptr);
    // One texel per output pixel, from (3, 2) on.
    const TextureCopyCB cb{{3.0f, 2.0f}, {float(outW), float(outH)}};
    // Output size and scale vector are both 4 x 3, which makes one output pixel step by exactly
    // one texel.
    gpu.drawFullScreen(library->textureCopy, target, nullptr, outW, outH, &cb, set.get());
    gpu.readTexture(target, library->colorFormat(), outW, outH);
    gpu.run();
    const std::vector<uint8_t> pixels = gpu.read<uint8_t>(0);
    for (uint32_t y = 0; y < outH; y++) {
        for (uint32_t x = 0; x < outW; x++) {
            for (int ch = 0; ch < 4; ch++) {
                // Compared exactly, since copying 8-bit values to an 8-bit target without
                // filtering loses nothing. Pixel (0, 0) reads texel 2 * 8 + 3 = 19, starting at
                // byte 76.
                EXPECT_EQ(pixels[(y * outW + x) * 4 + ch], texels[((y + 2) * srcW + x + 3) * 4 + ch]) << x << ", " << y;
            }
        }
    }
}

TEST_F(PipelinesOnLavapipe, ComposeLightsTheDiffuseWhereItsAlphaSaysSo) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(false);
    // Two pixels: unlit diffuse (alpha 0), and half-lit diffuse with every extra term.
    const std::vector<float> diffuse{0.25f, 0.5f, 1.0f, 0.0f, 0.5f, 0.25f, 0.125f, 0.5f};
    // The first pixel gets no light at all. If its diffuse alpha of 0 were ignored it would come
    // out black, instead of showing the diffuse colour as it is.
    const std::vector<float> direct{0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1}, indirect{0, 0, 0, 1, 0.25f, 0.5f, 1.0f, 1};
    const std::vector<float> reflection{0, 0, 0, 0, 0.01f, 0.02f, 0.03f, 0}, refraction{0, 0, 0, 0, 0.1f, 0, 0, 0};
    const std::vector<float> transparent{0, 0, 0, 0, 0, 0, 0.05f, 0};
    GpuRun gpu(d);
    ComposeDescriptorSet set(*library, &d);
    // The descriptor set has a gUnused slot as well. It is given a blank texture so that each slot
    // in the list holds a valid image.
    const std::vector<float> unused(8, 0.0f);
    const struct {
        uint32_t index;
        const std::vector<float>* texels;
    } inputs[] = {{set.gUnused, &unused},          {set.gDiffuse, &diffuse},       {set.gDirectLight, &direct},
                  {set.gIndirectLight, &indirect}, {set.gReflection, &reflection}, {set.gRefraction, &refraction},
                  {set.gTransparent, &transparent}};
    for (const auto& input : inputs) {
        RenderTexture* texture = gpu.texture(2, 1, RenderFormat::R32G32B32A32_FLOAT, input.texels->data());
        set.get()->setTexture(input.index, texture, RenderTextureLayout::SHADER_READ, nullptr);
    }
    RenderTexture* target = gpu.target(2, 1, RenderFormat::R32G32B32A32_FLOAT, RenderTextureFlag::RENDER_TARGET);
    gpu.drawFullScreen(library->compose, target, nullptr, 2, 1, nullptr, set.get());
    gpu.readTexture(target, RenderFormat::R32G32B32A32_FLOAT, 2, 1);
    gpu.run();
    const std::vector<float> out = gpu.read<float>(0);
    // Gamma encoding with an exponent of about 1 / 2.2. The inputs are linear, and the shader has
    // to encode before it blends.
    const auto encode = [](float v) { return std::pow(v, 0.4545454f); };
    for (int ch = 0; ch < 3; ch++) {
        EXPECT_NEAR(out[ch], encode(diffuse[ch]), 1e-4f) << ch;
        // The two lights are added first and then multiplied with the diffuse. Red of the second
        // pixel gives 0.5 * (0.5 + 0.25) = 0.375, encoded to about 0.640.
        const float lit = encode(diffuse[4 + ch] * (direct[4 + ch] + indirect[4 + ch]));
        const float base = encode(diffuse[4 + ch]);
        // The blend runs between encoded values, and the three extra terms are added afterwards
        // without encoding. For red: halfway between 0.730 and 0.640 is 0.685, plus 0.01 and 0.1
        // gives about 0.795. Adding the terms before encoding would give another result.
        const float expected =
            base + (lit - base) * 0.5f + reflection[4 + ch] + refraction[4 + ch] + transparent[4 + ch];
        EXPECT_NEAR(out[4 + ch], expected, 1e-4f) << ch;
    }
    // The output is opaque, although the diffuse alpha is 0 and 0.5. That alpha just controls the
    // lighting.
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    EXPECT_FLOAT_EQ(out[7], 1.0f);
}

TEST_F(PipelinesOnLavapipe, PostProcessExposesOverTheAdaptedLuminance) {
    RenderDevice& d = *device();
    const auto library = makeLibrary(true);
    // The values are chosen to reach both ends of the range: -0.5 is below zero and 2.0 ends up
    // above white, while 0.2 and 0.4 fall between black and white.
    const std::vector<float> colour{0.1f, 0.2f, 0.4f, 1.0f, -0.5f, 0.05f, 2.0f, 1.0f};
    const std::vector<float> still(8, 0.0f), luminance{0.5f, 0, 0, 0};
    // Zero-initialised, so whatever is not assigned below is 0 for the shader. A pass that starts
    // to depend on another parameter needs it set here.
    RaytracingParams params{};
    params.resolution[0] = 2;
    params.resolution[1] = 1;
    params.motionBlurStrength = 1.0f; // no flow: no blur
    params.motionBlurSamples = 4;
    params.tonemapExposure = 0.25f;
    params.tonemapBlack = 0.05f;
    params.tonemapWhite = 0.9f;
    GpuRun gpu(d);
    PostProcessDescriptorSet set(*library, &d);
    // This buffer is owned by the test and not by the GpuRun that reads it, so it has to stay
    // alive until run() has finished.
    auto constants = vktest::makeFilledBuffer(d, &params, sizeof(params), RenderBufferFlag::CONSTANT);
    set.get()->setBuffer(set.RtParams, constants.get(), sizeof(params), nullptr, nullptr);
    set.get()->setTexture(set.gInput, gpu.texture(2, 1, RenderFormat::R32G32B32A32_FLOAT, colour.data()),
                          RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gFlow, gpu.texture(2, 1, RenderFormat::R32G32B32A32_FLOAT, still.data()),
                          RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gLumaAvg, gpu.texture(1, 1, RenderFormat::R32_FLOAT, luminance.data()),
                          RenderTextureLayout::SHADER_READ, nullptr);
    RenderTexture* target = gpu.target(2, 1, library->colorFormat(), RenderTextureFlag::RENDER_TARGET);
    gpu.drawFullScreen(library->postProcess, target, nullptr, 2, 1, nullptr, set.get());
    gpu.readTexture(target, library->colorFormat(), 2, 1);
    gpu.run();
    // The library was made with HDR, so a channel takes 16 bits and full scale is 65535.
    const std::vector<uint16_t> out = gpu.read<uint16_t>(0);
    for (int pixel = 0; pixel < 2; pixel++) {
        for (int ch = 0; ch < 3; ch++) {
            // The exposure is divided by the average luminance, 0.25 / 0.5 = 0.5, after negative
            // colours are raised to 0.
            const float exposed = std::max(colour[pixel * 4 + ch], 0.0f) * (0.25f / 0.5f);
            // Maps black to 0 and white to 1. 0.4 is exposed to 0.2 and gives 0.15 / 0.85 = 0.176.
            // 0.1 is exposed to 0.05, exactly black, and 2.0 to 1.0, which gives 1.118 and is
            // limited to 1.
            const float expected = std::clamp((exposed - 0.05f) / (0.9f - 0.05f), 0.0f, 1.0f);
            EXPECT_NEAR(float(out[pixel * 4 + ch]) / 65535.0f, expected, 1.0f / 65535.0f) << pixel << " " << ch;
        }
        EXPECT_EQ(out[pixel * 4 + 3], 65535);
    }
}

} // namespace
