// The shader library's fixed pipelines on the recording device: the blob each shader format gets,
// the entry points, and null records (never a crash) when the device fails.
#include <gtest/gtest.h>

#include <cstring>

#include "harness/fake_render_device.h"
#include "lumo/shader_library.h"

namespace {

using namespace Lumo;

class FakeInterface final : public ostrel::RenderInterface {
public:
    explicit FakeInterface(ostrel::RenderShaderFormat format) { capabilities.shaderFormat = format; }
    std::unique_ptr<ostrel::RenderDevice> createDevice(const std::string&) override { return nullptr; }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const ostrel::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    ostrel::RenderInterfaceCapabilities capabilities;
    std::vector<std::string> names;
};

TEST(ShaderLibrary, SpirvInterfacesGetSpirvModulesWithComputeEntryPoints) {
    std::vector<const void*> boxModules;
    for (bool hdr : {false, true}) {
        harness::FakeRenderDevice device;
        FakeInterface spirv(ostrel::RenderShaderFormat::SPIRV);
        ShaderLibrary library(hdr, false);
        library.setupCommonShaders(spirv, device);
        for (const ShaderRecord* record :
             {&library.idle, &library.textureDecode, &library.fbWriteColor, &library.fbWriteDepth,
              &library.fbWriteDepthMS, &library.boxFilter, &library.textureFilter, &library.histogramClear,
              &library.luminanceHistogram, &library.histogramAverage, &library.histogramSet, &library.bicubicScaling}) {
            EXPECT_NE(record->pipeline, nullptr) << hdr;
            EXPECT_NE(record->pipelineLayout, nullptr) << hdr;
        }
        EXPECT_NE(library.linearSamplers.clampClamp, nullptr);
        EXPECT_EQ(device.pipelineLayoutCreations, 12u) << "each record owns its layout";
        ASSERT_EQ(device.shaderCreations.size(), 12u);
        // The box filter's module (the sixth) differs with the colour format.
        boxModules.push_back(device.shaderCreations[5].data);
        for (const harness::ShaderCreation& shader : device.shaderCreations) {
            EXPECT_EQ(shader.entryPointName, "CSMain");
            EXPECT_EQ(shader.format, ostrel::RenderShaderFormat::SPIRV);
            ASSERT_GE(shader.size, 20u);
            EXPECT_EQ(shader.size % 4, 0u);
            uint32_t header[2];
            std::memcpy(header, shader.data, sizeof(header));
            EXPECT_EQ(header[0], 0x07230203u) << "SPIR-V magic";
            EXPECT_EQ(header[1], 0x00010000u) << "SPIR-V 1.0";
        }
    }
    ASSERT_EQ(boxModules.size(), 2u);
    EXPECT_NE(boxModules[0], boxModules[1]);
}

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
    const ShaderBlob blob{"abcd", 4, nullptr, 0};
    EXPECT_EQ(blob.select(ostrel::RenderShaderFormat::SPIRV).second, 4u);
    EXPECT_EQ(blob.select(ostrel::RenderShaderFormat::DXIL), (std::pair<const void*, uint64_t>{nullptr, 0}));
}

TEST(ShaderLibrary, FailedCreationsLeaveNullRecords) {
    harness::FakeRenderDevice device;
    device.failCreations = true;
    FakeInterface spirv(ostrel::RenderShaderFormat::SPIRV);
    ShaderLibrary library(false, false);
    library.setupCommonShaders(spirv, device);
    EXPECT_EQ(library.idle.pipeline, nullptr);
    EXPECT_EQ(library.idle.pipelineLayout, nullptr);
    EXPECT_EQ(library.textureDecode.pipeline, nullptr);
    EXPECT_EQ(device.computePipelineCreations, 0u) << "no pipeline is asked for without its layout and shader";
}

} // namespace
