/*
 * Tests the decisions of the Vulkan back end that need no GPU: which physical device and queue
 * families to take, how formats translate, and how a shader binding table is laid out. The inputs
 * are property structures and byte arrays made by hand, passed straight to the functions under
 * test. Most tests walk a table of cases, and a failing row is identified by its description or
 * value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vulkan_backend.h"

namespace {

using namespace ostrel;

VkPhysicalDeviceProperties device(const char* name, VkPhysicalDeviceType type) {
    VkPhysicalDeviceProperties p{};
    // Copies at most one byte less than the array holds. The structure starts zeroed, so even a
    // name cut short stays terminated.
    std::strncpy(p.deviceName, name, sizeof(p.deviceName) - 1);
    p.deviceType = type;
    return p;
}

TEST(PhysicalDeviceChoice, ScoresAndPreferredNames) {
    const auto integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    const auto discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    const auto cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
    const auto other = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    struct Case {
        const char* what;
        std::vector<VkPhysicalDeviceProperties> devices;
        std::string preferred;
        int32_t expected;
    };
    // The expected value is an index into devices, or -1 when none is usable. A preferred name
    // outranks the score: llvmpipe at index 1 wins over a discrete GPU at index 0. Without a match
    // the best score decides, and the earlier device keeps a tie.
    const Case cases[] = {
        {"discrete beats integrated", {device("igpu", integrated), device("dgpu", discrete)}, "", 1},
        {"first of equal scores", {device("a", discrete), device("b", discrete)}, "", 0},
        {"preferred second discrete", {device("a", discrete), device("b", discrete)}, "b", 1},
        {"preferred cpu over discrete", {device("dgpu", discrete), device("llvmpipe", cpu)}, "llvmpipe", 1},
        {"preferred name ends the search", {device("x", cpu), device("y", discrete)}, "x", 0},
        {"names match byte-exactly", {device("gpu", integrated), device("GPU", discrete)}, "gpu", 0},
        {"unknown name falls back to score", {device("a", cpu), device("b", integrated)}, "nope", 1},
        {"type OTHER is still chosen alone", {device("o", other)}, "", 0},
        {"types past CPU are skipped", {device("weird", static_cast<VkPhysicalDeviceType>(9))}, "", -1},
        {"no devices", {}, "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choosePhysicalDevice(c.devices, c.preferred), c.expected) << c.what;
    }
}

VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t count) {
    VkQueueFamilyProperties f{};
    f.queueFlags = flags;
    f.queueCount = count;
    return f;
}

TEST(QueueFamilyChoice, FewestFlagsThenMoreQueuesThenUnused) {
    const VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                       S = VK_QUEUE_SPARSE_BINDING_BIT;
    struct Case {
        const char* what;
        std::vector<VkQueueFamilyProperties> families;
        uint32_t direct, compute, copy;
        std::vector<bool> used;
    };
    // Each role takes the suitable family with the fewest flags. In the typical discrete row, only
    // family 0 has graphics; compute picks family 2 with three flags over family 0 with four; copy
    // picks family 1 with two. In the last tie row compute has already taken family 1, so copy
    // moves on to family 2.
    const Case cases[] = {
        {"one family serves all", {family(G | C | T, 1)}, 0, 0, 0, {true}},
        {"sparse binding loses the direct pass",
         {family(G | C | T | S, 16), family(G | C | T, 1)},
         1,
         1,
         1,
         {false, true}},
        {"typical discrete: dedicated compute and copy",
         {family(G | C | T | S, 16), family(T | S, 2), family(C | T | S, 8)},
         0,
         2,
         1,
         {true, true, true}},
        {"tie on flags: more queues win", {family(C | T, 1), family(C | T, 4)}, 0, 1, 1, {false, true}},
        {"tie on flags and queues: unused family wins",
         {family(G | C | T, 2), family(C | T, 2), family(C | T, 2)},
         0,
         1,
         2,
         {true, true, true}},
        {"no transfer family: indices stay 0", {family(G, 1)}, 0, 0, 0, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QueueFamilyChoice choice = chooseQueueFamilies(c.families);
        // Slots 0, 1 and 2 are direct, compute and copy. An index of 0 can also mean that nothing
        // was found, and only the used flags tell the two apart: the row with a graphics-only
        // family expects 0 together with false.
        EXPECT_EQ(choice.familyIndices[0], c.direct);
        EXPECT_EQ(choice.familyIndices[1], c.compute);
        EXPECT_EQ(choice.familyIndices[2], c.copy);
        EXPECT_EQ(choice.used, c.used);
    }
}

TEST(VulkanFormatTable, EdgesAndTypelessMembers) {
    struct Case {
        uint32_t value;
        VkFormat vk;
    };
    // Vulkan has no typeless formats, so those members get a concrete one: 1 becomes the float
    // variant and 54 the UNORM one. Values past the table, from 75 on, give UNDEFINED.
    const Case cases[] = {
        {0, VK_FORMAT_UNDEFINED},
        {1, VK_FORMAT_R32G32B32A32_SFLOAT},
        {19, VK_FORMAT_R8G8B8A8_UNORM},
        {24, VK_FORMAT_B8G8R8A8_UNORM},
        {33, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {44, VK_FORMAT_D16_UNORM},
        {54, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {71, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {74, VK_FORMAT_BC7_SRGB_BLOCK},
        {75, VK_FORMAT_UNDEFINED},
        {0xFFFFFFFF, VK_FORMAT_UNDEFINED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toVk(static_cast<RenderFormat>(c.value)), c.vk) << c.value;
    }
    for (uint32_t v = 1; v < RenderFormatCount; v++) {
        EXPECT_NE(toVk(static_cast<RenderFormat>(v)), VK_FORMAT_UNDEFINED) << v;
    }
}

TEST(ShaderBindingTableLayout, GroupsFollowEachOtherAtTheStride) {
    // Four groups with 32-byte handles, each filled with its own index.
    std::vector<uint8_t> handles(4 * 32);
    for (size_t i = 0; i < handles.size(); i++) {
        // Adding one keeps handle 0 from being all zeros, so it can be told from padding. Program
        // 2 is filled with 3.
        handles[i] = static_cast<uint8_t>(i / 32 + 1);
    }
    const uint32_t rayGen[] = {0};
    // Out of order on purpose of the check: the record at offset 64 must hold program 2 (byte 3)
    // and the one at 128 program 1 (byte 2).
    const uint32_t miss[] = {2, 1};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 2};
    RenderShaderBindingTableInfo info;
    ASSERT_TRUE(layoutShaderBindingTable(info, groups, handles.data(), 4, 32, 32, 64));
    EXPECT_EQ(info.groups.rayGen.offset, 0u);
    EXPECT_EQ(info.groups.rayGen.size, 64u);
    EXPECT_EQ(info.groups.rayGen.stride, 64u);
    EXPECT_EQ(info.groups.miss.offset, 64u);
    EXPECT_EQ(info.groups.miss.size, 128u);
    EXPECT_EQ(info.groups.hitGroup.size, 0u);
    EXPECT_EQ(info.groups.hitGroup.stride, 0u);
    // The groups end at 64 + 128 = 192; the buffer is longer than that.
    ASSERT_EQ(info.tableBufferData.size(), 256u);
    EXPECT_EQ(info.tableBufferData[0], 1);
    EXPECT_EQ(info.tableBufferData[32], 0) << "padding after a handle stays zero";
    EXPECT_EQ(info.tableBufferData[64], 3);
    EXPECT_EQ(info.tableBufferData[128], 2);
}

TEST(ShaderBindingTableLayout, AProgramIndexPastTheGroupsIsRefused) {
    std::vector<uint8_t> handles(2 * 32, 0xAB);
    const uint32_t rayGen[] = {0};
    // With two handles the valid program indices are 0 and 1, so 2 is the first one out of range.
    const uint32_t miss[] = {2};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.miss = {miss, 1};
    RenderShaderBindingTableInfo info;
    // Marker values. The ray generation group is valid and only the miss group is not, so an
    // offset still at 77 shows that a refused call leaves the output of the valid group unwritten
    // too.
    info.tableBufferData = {9};
    info.groups.rayGen.offset = 77;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(layoutShaderBindingTable(info, groups, handles.data(), 2, 32, 32, 64));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("program index 2"), std::string::npos);
    EXPECT_EQ(info.tableBufferData, std::vector<uint8_t>{9}) << "left unchanged";
    EXPECT_EQ(info.groups.rayGen.offset, 77u);
}

} // namespace
