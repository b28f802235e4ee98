// lavapipe has no ray tracing: these tests check the data that would be handed to a driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using Symbol = RenderRaytracingPipelineLibrarySymbol;
using SymbolType = RenderRaytracingPipelineLibrarySymbolType;

// Stores pointers, not copies: the library and the hit groups must outlive the returned
// description. The callers below keep them as locals for the whole test.
RenderRaytracingPipelineDesc describe(const RenderRaytracingPipelineLibrary& library,
                                      const RenderRaytracingPipelineHitGroup* hitGroups, uint32_t hitGroupCount) {
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = hitGroupCount;
    return desc;
}

TEST(RaytracingPipelinePlan, NamesMapToStagesAndGroups) {
    // The first symbol is renamed on export, from rayGenMain to A. The others have no export name
    // and are known by the name they were imported under.
    const Symbol symbols[] = {
        {"rayGenMain", SymbolType::RAYGEN, "A", nullptr, 0},
        {"B", SymbolType::MISS, nullptr, nullptr, 0},
        {"C", SymbolType::CLOSEST_HIT, nullptr, nullptr, 0},
        {"D", SymbolType::CALLABLE, nullptr, nullptr, 0},
    };
    const RenderRaytracingPipelineLibrary library{nullptr, symbols, 4};
    const RenderRaytracingPipelineHitGroup hitGroups[] = {{"H", "C", nullptr, nullptr}};
    const RaytracingPipelinePlan plan = planRaytracingPipeline(describe(library, hitGroups, 1));

    // Stages follow the order of the symbols, so a symbol's position in the array is the index
    // that the groups refer to.
    ASSERT_EQ(plan.stages.size(), 4u) << "a callable symbol gets a stage";
    EXPECT_EQ(plan.stages[0].stage, VK_SHADER_STAGE_RAYGEN_BIT_KHR);
    EXPECT_EQ(plan.stages[1].stage, VK_SHADER_STAGE_MISS_BIT_KHR);
    EXPECT_EQ(plan.stages[2].stage, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR);
    EXPECT_EQ(plan.stages[3].stage, VK_SHADER_STAGE_CALLABLE_BIT_KHR);
    // Raygen A and miss B each get a general group, 0 and 1, and hit group H becomes group 2. The
    // closest-hit symbol C has no group of its own and is reached through H.
    ASSERT_EQ(plan.groups.size(), 3u) << "but no group";
    EXPECT_EQ(plan.groups[0].type, VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR);
    EXPECT_EQ(plan.groups[0].generalShader, 0u);
    EXPECT_EQ(plan.groups[1].generalShader, 1u);
    // An empty slot has to hold VK_SHADER_UNUSED_KHR. A zero would be read as stage 0, here the
    // raygen shader.
    EXPECT_EQ(plan.groups[1].closestHitShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[2].type, VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR);
    EXPECT_EQ(plan.groups[2].generalShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[2].closestHitShader, 2u);
    EXPECT_EQ(plan.groups[2].anyHitShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(plan.groups[2].intersectionShader, VK_SHADER_UNUSED_KHR);
    // The map gives group indices, not stage indices. B is 1 in both lists, but H has no stage at
    // all and still answers 2.
    EXPECT_EQ(plan.nameProgramMap.at("A"), 0u);
    EXPECT_EQ(plan.nameProgramMap.at("B"), 1u);
    EXPECT_EQ(plan.nameProgramMap.at("H"), 2u);
    EXPECT_EQ(plan.nameProgramMap.count("rayGenMain"), 0u) << "exported under the export name only";
    EXPECT_TRUE(plan.unknownNames.empty());
}

TEST(RaytracingPipelinePlan, AnUnknownHitShaderLeavesItsSlotUnused) {
    const Symbol symbols[] = {{"C", SymbolType::CLOSEST_HIT, nullptr, nullptr, 0}};
    const RenderRaytracingPipelineLibrary library{nullptr, symbols, 1};
    const RenderRaytracingPipelineHitGroup hitGroups[] = {{"H", "C", "missing", nullptr}};
    const RaytracingPipelinePlan plan = planRaytracingPipeline(describe(library, hitGroups, 1));
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].closestHitShader, 0u);
    EXPECT_EQ(plan.groups[0].anyHitShader, VK_SHADER_UNUSED_KHR) << "not stage 0";
    // The null intersection name is not listed: a slot left empty on purpose differs from a name
    // that was not found.
    EXPECT_EQ(plan.unknownNames, (std::vector<std::string>{"missing"}));
}

class VulkanRaytracingTest : public vktest::VulkanDeviceSuite {};

TEST_F(VulkanRaytracingTest, PipelineAnswersProgramNamesAndRefusesUnknownOnes) {
    // The expectations below hold just for a device without ray tracing. With it, a real pipeline
    // could be created and the null handle and the message would no longer apply.
    ASSERT_FALSE(device()->capabilities.raytracing) << "lavapipe; the creation itself is skipped";
    const Symbol symbols[] = {{"A", SymbolType::RAYGEN, nullptr, nullptr, 0},
                              {"B", SymbolType::MISS, nullptr, nullptr, 0}};
    const RenderRaytracingPipelineLibrary library{nullptr, symbols, 2};
    ::testing::internal::CaptureStderr();
    auto pipeline = device()->createRaytracingPipeline(describe(library, nullptr, 0), nullptr);
    // The name lookup works without a Vulkan pipeline: B is the second general group, so it
    // answers 1.
    EXPECT_EQ(pipeline->getProgram("B"), 1u);
    // Two different unknown names are asked for, so the single report counted below shows that the
    // message is limited per pipeline and not per name.
    EXPECT_EQ(pipeline->getProgram("nope"), unknownProgram);
    EXPECT_EQ(pipeline->getProgram("nope either"), unknownProgram);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("needs ray tracing"), std::string::npos) << text;
    size_t reports = 0;
    for (size_t at = text.find("no program named"); at != std::string::npos;
         at = text.find("no program named", at + 1)) {
        reports++;
    }
    EXPECT_EQ(reports, 1u) << "printed once: " << text;
    EXPECT_EQ(static_cast<VulkanRaytracingPipeline*>(pipeline.get())->vk, VK_NULL_HANDLE);
    // Both symbols would yield a group, yet the count stays 0 because no pipeline exists whose
    // groups could be fetched.
    EXPECT_EQ(static_cast<VulkanRaytracingPipeline*>(pipeline.get())->groupCount, 0u);
}

TEST_F(VulkanRaytracingTest, BottomLevelGeometriesCountTheirPrimitives) {
    // The buffers are never filled. The plan uses their addresses and the numbers in the mesh
    // descriptions, not their contents.
    auto vertices =
        vktest::makeBuffer(*device(), 1024, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    auto indices =
        vktest::makeBuffer(*device(), 1024, RenderHeapType::DEFAULT, RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    RenderBottomLevelASMesh meshes[2];
    meshes[0].vertexBuffer = {vertices.get(), 64};
    meshes[0].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[0].vertexCount = 9;
    meshes[0].vertexStride = 12;
    meshes[0].isOpaque = true;
    meshes[1].vertexBuffer = {vertices.get(), 0};
    meshes[1].vertexFormat = RenderFormat::R32G32B32_FLOAT;
    meshes[1].vertexCount = 4;
    meshes[1].vertexStride = 16;
    meshes[1].indexBuffer = {indices.get(), 32};
    meshes[1].indexFormat = RenderFormat::R16_UINT;
    meshes[1].indexCount = 12;
    std::vector<VkAccelerationStructureGeometryKHR> geometries;
    std::vector<uint32_t> counts;
    planBottomLevelGeometries(meshes, 2, geometries, counts);
    // The first mesh has no index buffer, so its vertices count: 9 / 3 = 3. The second has one, so
    // its indices count, 12 / 3 = 4, and its 4 vertices play no part.
    EXPECT_EQ(counts, (std::vector<uint32_t>{3, 4})) << "9 vertices, no indices: 3; 12 indices: 4";
    const auto& a = geometries[0].geometry.triangles;
    // The opaque bit follows isOpaque, which just the first mesh sets. The no-duplicate any-hit
    // bit is on both.
    EXPECT_EQ(geometries[0].flags,
              VkGeometryFlagsKHR(VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR | VK_GEOMETRY_OPAQUE_BIT_KHR));
    EXPECT_EQ(geometries[1].flags, VkGeometryFlagsKHR(VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR));
    EXPECT_EQ(a.indexType, VK_INDEX_TYPE_NONE_KHR);
    // maxVertex is the highest index that may be addressed, not a count: 9 vertices give 8.
    EXPECT_EQ(a.maxVertex, 8u);
    EXPECT_EQ(a.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
    EXPECT_EQ(a.vertexStride, 12u);
    const uint64_t vertexAddress = vertices->getDeviceAddress();
    // The offsets can be checked only when the device reports a buffer address. With 0 the
    // comparison is skipped.
    if (vertexAddress != 0) {
        EXPECT_EQ(a.vertexData.deviceAddress, vertexAddress + 64);
        EXPECT_EQ(geometries[1].geometry.triangles.indexData.deviceAddress, indices->getDeviceAddress() + 32);
    }
    EXPECT_EQ(geometries[1].geometry.triangles.indexType, VK_INDEX_TYPE_UINT16);

    // Through the device: the counts are kept even where sizes cannot be asked for.
    RenderBottomLevelASBuildInfo info;
    ::testing::internal::CaptureStderr();
    // Whatever this prints on a device without ray tracing is captured and dropped, as the message
    // is not what is being tested here.
    device()->setBottomLevelASBuildInfo(info, meshes, 2, true, false);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(info.meshCount, 2u);
    // The sum over both meshes, 3 + 4.
    EXPECT_EQ(info.primitiveCount, 7u);
    EXPECT_TRUE(info.preferFastBuild);
    // buildData holds the geometry structs as raw bytes, so its size is counted in bytes and not
    // in elements.
    EXPECT_EQ(info.buildData.size(), 2 * sizeof(VkAccelerationStructureGeometryKHR));
}

TEST(TopLevelInstances, PackedInTheApiLayout) {
    RenderTopLevelASInstance instance;
    // The four integers are wider than their fields on purpose. IDs and hit group offsets keep the
    // low 24 bits (0x12345678 becomes 0x345678), the mask and the flags the low 8 (0x1FF becomes
    // 0xFF, 0x104 becomes 0x04). A missing mask would spill into the neighbouring bit field.
    instance.instanceID = 0x12345678;
    instance.instanceMask = 0x1FF;
    instance.instanceContributionToHitGroupIndex = 0xABCDEF01;
    instance.flags = 0x104;
    instance.transform[0][0] = 1.0f;
    instance.transform[1][1] = 2.0f;
    // Row 2, column 3 is the z translation of the 3x4 row-major matrix. Being off the diagonal, it
    // would catch a transposed copy, which the value at [1][1] cannot.
    instance.transform[2][3] = 5.0f;
    std::vector<uint8_t> bytes;
    writeTopLevelInstances(&instance, 1, bytes);
    ASSERT_EQ(bytes.size(), 64u);
    VkAccelerationStructureInstanceKHR record;
    // Copied out because the vector holds plain bytes: reading them through a cast pointer would
    // break C++ aliasing rules.
    std::memcpy(&record, bytes.data(), sizeof(record));
    EXPECT_EQ(record.instanceCustomIndex, 0x345678u) << "24 bits";
    EXPECT_EQ(record.mask, 0xFFu);
    EXPECT_EQ(record.instanceShaderBindingTableRecordOffset, 0xCDEF01u);
    EXPECT_EQ(record.flags, 0x04u);
    EXPECT_EQ(record.transform.matrix[1][1], 2.0f);
    EXPECT_EQ(record.transform.matrix[2][3], 5.0f);
    EXPECT_EQ(record.accelerationStructureReference, 0u) << "no bottom level given";
}

} // namespace
