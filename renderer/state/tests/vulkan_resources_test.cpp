// The descriptor-set definitions, the texture pool and the workload's buffers, created once for
// real on lavapipe under the validation layers. Lavapipe has neither ray tracing nor descriptor
// indexing, so only the sets without them are created here; the others are checked as index
// tables against the fake device.
#include <gtest/gtest.h>

#include <cstring>

#include "harness/fake_buffer_uploader.h"
#include "lumo/descriptor_sets.h"
#include "lumo/texture_pool.h"
#include "lumo/workload.h"
#include "vulkan_test_support.h"

namespace {

using namespace Lumo;

// Adds nothing to the suite it derives from; the tests take their device from device(), which the
// base class provides.
class RendererOnLavapipe : public ostrel::vktest::VulkanDeviceSuite {};

// Each definition is a temporary that lives to the end of its check call, so its set is created,
// tested for null and destroyed before the next line runs. The sampler library has to outlive them
// all, since several definitions are built from it.
TEST_F(RendererOnLavapipe, EveryBoundedDefinitionCreatesItsSet) {
    ostrel::RenderDevice& d = *device();
    // The texture sets at the end are chosen from the same capabilities, so a device with ray
    // tracing would take this test down another path. The assertion stops it at once instead.
    ASSERT_FALSE(d.getCapabilities().raytracing);
    ShaderLibrary library(false, false);
    // Samplers must exist before the first definition that takes the library. VideoInterface even
    // takes the raw pointer of clampClamp, which is why a null one ends the test here.
    library.setupSamplers(d);
    ASSERT_NE(library.linearSamplers.clampClamp, nullptr);

    // All failures are reported from the one line inside the lambda, so the name is what tells
    // which set was not created.
    const auto check = [](const DescriptorSetDefinition& definition, const char* name) {
        EXPECT_NE(definition.get(), nullptr) << name;
    };
    check(BicubicScalingDescriptorSet(library, &d), "BicubicScaling");
    check(BoxFilterDescriptorSet(&d), "BoxFilter");
    check(ComposeDescriptorSet(library, &d), "Compose");
    check(FramebufferClearChangesDescriptorSet(&d), "FramebufferClearChanges");
    check(FramebufferChangesInputDescriptorSet(&d), "FramebufferChangesInput");
    check(FramebufferChangesOutputDescriptorSet(&d), "FramebufferChangesOutput");
    check(FramebufferReinterpretDescriptorSet(&d), "FramebufferReinterpret");
    check(FramebufferWriteOutputDescriptorSet(&d), "FramebufferWriteOutput");
    check(FramebufferWriteInputDescriptorSet(&d), "FramebufferWriteInput");
    check(TextureFilterDescriptorSet(library, &d), "TextureFilter");
    check(HistogramAverageDescriptorSet(&d), "HistogramAverage");
    check(HistogramClearDescriptorSet(&d), "HistogramClear");
    check(HistogramSetDescriptorSet(&d), "HistogramSet");
    check(LuminanceHistogramDescriptorSet(&d), "LuminanceHistogram");
    check(RSPModifyDescriptorSet(&d), "RSPModify");
    check(RSPProcessDescriptorSet(&d), "RSPProcess");
    check(RSPSmoothNormalDescriptorSet(&d), "RSPSmoothNormal");
    check(RSPWorldDescriptorSet(&d), "RSPWorld");
    check(TextureDecodeDescriptorSet(&d), "TextureDecode");
    check(TextureCopyDescriptorSet(&d), "TextureCopy");
    check(VideoInterfaceDescriptorSet(library.linearSamplers.clampClamp.get(), &d), "VideoInterface");
    check(FramebufferChangesDrawDescriptorSet(&d), "FramebufferChangesDraw");
    check(RenderTargetCopyDescriptorSet(&d), "RenderTargetCopy");
    check(PostProcessDescriptorSet(library, &d), "PostProcess");
    check(RSPVertexTestZDescriptorSet(&d), "RSPVertexTestZ");
    check(FramebufferRendererDescriptorFramebufferSet(&d), "FramebufferRendererFramebuffer");
    check(FramebufferRendererDescriptorTileSet(&d), "FramebufferRendererTile");
    check(FramebufferRendererDescriptorTMEMSet(&d), "FramebufferRendererTMEM");
    check(FramebufferRendererDescriptorCommonSet(library, false, &d), "FramebufferRendererCommon");

    // The raster layout's texture sets as this device chooses them.
    ostrel::RenderPipelineLayoutBuilder layout;
    layout.begin(false, true);
    // No device is passed this time: the definition is needed for its description alone, which the
    // pipeline layout is built from. The texture sets follow it, so the common set comes first in
    // the layout.
    layout.addDescriptorSet(FramebufferRendererDescriptorCommonSet(library, false).getDesc());
    addTextureDescriptorSets(layout, d.getCapabilities());
    EXPECT_NE(d.createPipelineLayout(layout.end()), nullptr);
}

// Three acquires with nothing handed back in between must leave three entries in the pool: colour
// without HDR, colour with HDR, and depth. A colour texture also brings a mask texture and a read
// and a write set.
TEST_F(RendererOnLavapipe, PooledTexturesAndTheirSets) {
    TexturePool pool;
    for (bool hdr : {false, true}) {
        const TexturePool::PooledTexture* color = pool.acquire(device(), TexturePool::Color, 100, 60, hdr);
        EXPECT_NE(color->texture, nullptr);
        EXPECT_NE(color->maskTexture, nullptr);
        EXPECT_NE(color->readSet->get(), nullptr);
        EXPECT_NE(color->writeSet->get(), nullptr);
    }
    const TexturePool::PooledTexture* depth = pool.acquire(device(), TexturePool::Depth, 320, 240, false);
    EXPECT_NE(depth->texture, nullptr);
    EXPECT_EQ(pool.textures.size(), 3u);
}

// Runs the whole path on a real device: fill the lists, set the range ends, submit, then create
// the output buffers. One vertex is enough, with all three face indices pointing at it.
TEST_F(RendererOnLavapipe, WorkloadBuffersAndUploads) {
    Workload workload;
    workload.reset();
    workload.drawData.posFloats = {1.0f, 2.0f, 3.0f};
    workload.drawData.normColBytes = {1, 2, 3, 4};
    workload.drawData.worldIndices = {0};
    workload.drawData.faceIndices = {0, 0, 0};
    // The index count is kept apart from the face index list, so the test has to set it to match
    // the three indices above.
    workload.indexCount = 3;
    // Must come after the lists are filled and before the submission, because the ends are taken
    // from the list sizes at this moment.
    workload.setUploadRangeEnds();
    harness::FakeBufferUploader uploader;
    workload.submitUploads(device(), uploader);
    workload.ensureOutputBuffers(device());
    for (const UploadDestination& destination : workload.uploadDestinations) {
        if (destination.generation == 0) continue; // not in the main list
        EXPECT_NE(destination.buffer, nullptr);
        EXPECT_NE(destination.uploadBuffer, nullptr);
    }
    // Destination 4 holds the normal and colour bytes, which are read both as unsigned and as
    // signed 8-bit values, hence two views on one buffer.
    EXPECT_EQ(workload.uploadDestinations[4].views.size(), 2u);
    for (const OutputBuffer& output : workload.outputBuffers) EXPECT_NE(output.buffer, nullptr);

    // Destination 0 holds the positions. The third float sits at byte 8, so reading 3.0 there
    // shows that the list arrived in order and tightly packed.
    auto* mapped = static_cast<const float*>(workload.uploadDestinations[0].uploadBuffer->map());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[2], 3.0f);
    workload.uploadDestinations[0].uploadBuffer->unmap();
}

} // namespace
