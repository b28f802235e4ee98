// The shader library's fixed pipelines on the recording device: the blob each shader format gets,
// the entry points, and null records (never a crash) when the device fails.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "harness/fake_render_device.h"
#include "lumo/shader_library.h"

namespace {

using namespace Lumo;

using FakeInterface = harness::FakeRenderInterface;

// The records setupCommonShaders creates, compute first.
std::vector<const ShaderRecord*> commonComputeRecords(const ShaderLibrary& l) {
    // Twenty records. The tests below rely on that count for the layouts, the pipelines and the
    // range of compute entry points.
    return {&l.idle,           &l.textureDecode,      &l.fbWriteColor,     &l.fbWriteDepth,
            &l.fbWriteDepthMS, &l.boxFilter,          &l.textureFilter,    &l.bicubicScaling,
            &l.histogramClear, &l.luminanceHistogram, &l.histogramAverage, &l.histogramSet,
            &l.fbChangesClear, &l.fbChangesDetect,    &l.fbChangesDecode,  &l.fbReinterpret,
            &l.rspModify,      &l.rspProcess,         &l.rspSmoothNormal,  &l.rspWorld};
}

// Five records, which share one full-screen vertex shader and so add six shaders, not ten.
std::vector<const ShaderRecord*> commonGraphicsRecords(const ShaderLibrary& l) {
    return {&l.textureCopy, &l.videoInterfaceNearest, &l.videoInterfaceLinear, &l.videoInterfacePixelScaling,
            &l.compose};
}

// One header check for every module handed to the device.
void expectSpirv10(const harness::ShaderCreation& shader) {
    // A SPIR-V header is five 32-bit words, hence 20 bytes. The assertion comes first because the
    // copy below reads from the data; on failure it leaves this helper only, and the calling test
    // goes on.
    ASSERT_GE(shader.size, 20u);
    // SPIR-V is a stream of 32-bit words, so a size that is not a multiple of four means a
    // truncated module.
    EXPECT_EQ(shader.size % 4, 0u);
    uint32_t header[2];
    std::memcpy(header, shader.data, sizeof(header));
    EXPECT_EQ(header[0], 0x07230203u) << "SPIR-V magic";
    EXPECT_EQ(header[1], 0x00010000u) << "SPIR-V 1.0";
}

// Sets up the common shaders once per colour format and checks both sides: the records the library
// keeps and the creations the device saw.
TEST(ShaderLibrary, SpirvInterfacesGetSpirvModulesWithTheirEntryPoints) {
    // Lives outside the loop to compare the two passes. It holds addresses, so the final check
    // asks for different embedded blobs, not different bytes.
    std::vector<const void*> boxModules;
    for (bool hdr : {false, true}) {
        // A new device for each pass starts the counters and the creation list from zero, which
        // the exact counts below need.
        harness::FakeRenderDevice device;
        FakeInterface spirv(ostrel::RenderShaderFormat::SPIRV);
        ShaderLibrary library(hdr, false);
        library.setupCommonShaders(spirv, device);
        for (const auto& records : {commonComputeRecords(library), commonGraphicsRecords(library)}) {
            for (const ShaderRecord* record : records) {
                EXPECT_NE(record->pipeline, nullptr) << hdr;
                EXPECT_NE(record->pipelineLayout, nullptr) << hdr;
            }
        }
        EXPECT_NE(library.linearSamplers.clampClamp, nullptr);
        EXPECT_NE(library.nearestSamplers.borderBorder, nullptr);
        // 20 compute and 5 graphics records make 25, with no layout shared between them.
        EXPECT_EQ(device.pipelineLayoutCreations, 25u) << "each record owns its layout";
        EXPECT_EQ(device.computePipelineCreations, 20u);
        // Twenty compute shaders, the full-screen vertex shader, five pixel shaders.
        ASSERT_EQ(device.shaderCreations.size(), 26u);
        // The box filter's module (the sixth) differs with the colour format.
        boxModules.push_back(device.shaderCreations[5].data);
        for (size_t i = 0; i < device.shaderCreations.size(); i++) {
            const harness::ShaderCreation& shader = device.shaderCreations[i];
            // Relies on creation order: 0 to 19 are compute, 20 is the vertex shader and 21 to 25
            // are the pixel shaders. A shader added in between shifts these bounds.
            EXPECT_EQ(shader.entryPointName, i < 20 ? "CSMain" : i == 20 ? "VSMain" : "PSMain") << i;
            EXPECT_EQ(shader.format, ostrel::RenderShaderFormat::SPIRV);
            expectSpirv10(shader);
        }
    }
    ASSERT_EQ(boxModules.size(), 2u);
    EXPECT_NE(boxModules[0], boxModules[1]);
}

// Checks pipeline descriptions by position, so a new or moved pipeline in either setup call needs
// its row moved as well.
TEST(ShaderLibrary, GraphicsTargetsFollowTheColourFormatExceptComposeAndTheVideoOutput) {
    using ostrel::RenderFormat;
    for (bool hdr : {false, true}) {
        harness::FakeRenderDevice device;
        FakeInterface spirv(ostrel::RenderShaderFormat::SPIRV);
        ShaderLibrary library(hdr, false);
        library.setupCommonShaders(spirv, device);
        ostrel::RenderMultisampling single;
        // Called second on the same device, so its six pipelines follow the five common ones and
        // fill rows 5 to 10.
        library.setupMultisamplingShaders(spirv, device, single);
        const RenderFormat color = hdr ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
        // In creation order: textureCopy, three video-interface filters, compose, then the
        // change draws, the two single-sampled copies, postProcess and debug.
        struct Expected {
            // Formats that do not use color are the same in both passes: the video output and
            // compose ignore the hdr flag.
            RenderFormat target;
            bool alphaBlend;
            bool depth;
        } expected[] = {{color, false, false},
                        {RenderFormat::B8G8R8A8_UNORM, false, false},
                        {RenderFormat::B8G8R8A8_UNORM, false, false},
                        {RenderFormat::B8G8R8A8_UNORM, false, false},
                        {RenderFormat::R32G32B32A32_FLOAT, true, false},
                        {color, false, false},
                        {color, false, true},
                        {color, false, false},
                        {color, false, true},
                        {color, true, false},
                        {color, true, false}};
        // An assertion and not an expectation, because the loop indexes the device's list by the
        // table's length.
        ASSERT_EQ(device.graphicsPipelineCreations.size(), std::size(expected)) << hdr;
        for (size_t i = 0; i < std::size(expected); i++) {
            const ostrel::RenderGraphicsPipelineDesc& desc = device.graphicsPipelineCreations[i];
            EXPECT_EQ(desc.renderTargetCount, 1u) << i;
            EXPECT_EQ(desc.renderTargetFormat[0], expected[i].target) << i;
            EXPECT_EQ(desc.renderTargetBlend[0].blendEnabled, expected[i].alphaBlend) << i;
            EXPECT_EQ(desc.depthEnabled, expected[i].depth) << i;
            // Depth test and depth write go together here: the pipelines that output depth have
            // both, the others have neither and no depth format.
            EXPECT_EQ(desc.depthWriteEnabled, expected[i].depth) << i;
            EXPECT_EQ(desc.depthTargetFormat, expected[i].depth ? RenderFormat::D32_FLOAT : RenderFormat::UNKNOWN) << i;
            EXPECT_EQ(desc.cullMode, ostrel::RenderCullMode::NONE);
            EXPECT_EQ(desc.inputElementsCount, 0u) << "vertices come from the vertex index";
            // The factors are checked just for blended rows, as they have no effect while blending
            // is off.
            if (expected[i].alphaBlend) {
                EXPECT_EQ(desc.renderTargetBlend[0].srcBlend, ostrel::RenderBlend::SRC_ALPHA);
                EXPECT_EQ(desc.renderTargetBlend[0].dstBlend, ostrel::RenderBlend::INV_SRC_ALPHA);
                EXPECT_EQ(desc.renderTargetBlend[0].srcBlendAlpha, ostrel::RenderBlend::ONE);
            }
        }
    }
}

// Runs the multisampling setup repeatedly on one library, so it covers replacing and clearing
// earlier records as well as creating them.
TEST(ShaderLibrary, MultisampledVariantsExistOnlyForTwoFourAndEightSamples) {
    harness::FakeRenderDevice device;
    FakeInterface spirv(ostrel::RenderShaderFormat::SPIRV);
    ShaderLibrary library(false, false);
    library.setupCommonShaders(spirv, device);
    // These point at the library's own members, so after each setup they show the new state
    // without being collected again.
    const ShaderRecord* always[] = {&library.fbChangesDrawColor, &library.fbChangesDrawDepth,
                                    &library.rtCopyDepthToColor, &library.rtCopyColorToDepth,
                                    &library.postProcess,        &library.debug,
                                    &library.rspVertexTestZ,     &library.rspVertexTestZMS};
    // Records that exist only for a supported sample count; for the others both pipeline and
    // layout must be null.
    const ShaderRecord* counted[] = {&library.rtCopyDepthToColorMS, &library.rtCopyColorToDepthMS,
                                     &library.textureCopyMS};
    std::vector<const void*> copyModules;
    // The order matters: 1 comes after 4, and 3 after 8, so records left over from a supported
    // count would be caught.
    for (uint32_t samples : {4u, 1u, 2u, 8u, 3u}) {
        ostrel::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        // The device's lists keep growing over the rounds, so positions are taken relative to
        // their sizes before the call.
        const size_t shadersBefore = device.shaderCreations.size();
        const size_t pipelinesBefore = device.graphicsPipelineCreations.size();
        library.setupMultisamplingShaders(spirv, device, multisampling);
        for (const ShaderRecord* record : always) EXPECT_NE(record->pipeline, nullptr) << samples;
        const bool variants = samples == 2 || samples == 4 || samples == 8;
        for (const ShaderRecord* record : counted) {
            EXPECT_EQ(record->pipeline != nullptr, variants) << samples;
            EXPECT_EQ(record->pipelineLayout != nullptr, variants) << samples;
        }
        if (variants) {
            // The copy variant's pixel shader carries the sample count.
            copyModules.push_back(device.shaderCreations[shadersBefore + 7].data);
            // The MSAA copies take the description; the texture copy out of it stays single-sampled.
            const auto& created = device.graphicsPipelineCreations;
            // Offsets 4 and 5 come after the two change draws and the two single-sampled copies,
            // which take 0 to 3.
            EXPECT_EQ(created[pipelinesBefore + 4].multisampling.sampleCount, samples);
            EXPECT_EQ(created[pipelinesBefore + 5].multisampling.sampleCount, samples);
            EXPECT_EQ(created[pipelinesBefore + 6].multisampling.sampleCount, 1u);
        }
        // Starts at this round's first shader; earlier ones were checked in their own round.
        for (size_t i = shadersBefore; i < device.shaderCreations.size(); i++) expectSpirv10(device.shaderCreations[i]);
    }
    // One module for each supported count, in the order 4, 2, 8.
    ASSERT_EQ(copyModules.size(), 3u);
    EXPECT_NE(copyModules[0], copyModules[1]);
    EXPECT_NE(copyModules[1], copyModules[2]);
}

// The shader format decides which blob is selected, and a format without one must reach the device
// as a null pointer with size 0, still labelled with the format asked for.
TEST(ShaderLibrary, OtherFormatsGetNullBlobs) {
    // No DXIL compiler exists here, so the DXIL slots are empty as well.
    for (ostrel::RenderShaderFormat format : {ostrel::RenderShaderFormat::DXIL, ostrel::RenderShaderFormat::UNKNOWN}) {
        harness::FakeRenderDevice device;
        FakeInterface renderInterface(format);
        ShaderLibrary library(false, false);
        library.setupCommonShaders(renderInterface, device);
        for (const harness::ShaderCreation& shader : device.shaderCreations) {
            EXPECT_EQ(shader.data, nullptr);
            EXPECT_EQ(shader.size, 0u);
            EXPECT_EQ(shader.format, format);
        }
    }
    // The first pair is the SPIR-V data and size, the second the DXIL pair, so one slot is filled
    // and the other empty.
    const ShaderBlob blob{"abcd", 4, nullptr, 0};
    EXPECT_EQ(blob.select(ostrel::RenderShaderFormat::SPIRV).second, 4u);
    EXPECT_EQ(blob.select(ostrel::RenderShaderFormat::DXIL), (std::pair<const void*, uint64_t>{nullptr, 0}));
}

TEST(ShaderLibrary, FailedCreationsLeaveNullRecords) {
    harness::FakeRenderDevice device;
    // Has to be set before the setup call, which is when the layouts, shaders and pipelines are
    // requested.
    device.failCreations = true;
    FakeInterface spirv(ostrel::RenderShaderFormat::SPIRV);
    ShaderLibrary library(false, false);
    library.setupCommonShaders(spirv, device);
    EXPECT_EQ(library.idle.pipeline, nullptr);
    EXPECT_EQ(library.idle.pipelineLayout, nullptr);
    EXPECT_EQ(library.textureDecode.pipeline, nullptr);
    // The count tells a pipeline that was never requested from one that was requested and refused;
    // the null records above would look the same in both cases.
    EXPECT_EQ(device.computePipelineCreations, 0u) << "no pipeline is asked for without its layout and shader";
}

} // namespace
