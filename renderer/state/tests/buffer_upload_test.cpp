/*
 * Checks the shared upload rules one layer at a time: the size formula, the generation counter,
 * then the preparation of destinations, and last the copy itself. The fake device records each
 * buffer it creates, so the tests can tell a kept destination from a recreated one. Ranges are
 * given in elements and become bytes through the stride. A destination carries its size, views and
 * generation from one call to the next, so the steps within a test build on each other and cannot
 * be reordered.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "harness/fake_buffer_uploader.h"
#include "harness/fake_render_device.h"
#include "lumo/buffer_upload.h"

namespace {

using Lumo::BufferUpload;
using Lumo::UploadDestination;

// The size is bytes times 3, halved with truncation, then rounded up to 256 with 256 as the least.
// 171 still fits the first step because 513 / 2 truncates to 256.
TEST(BufferUpload, GrowthRule) {
    struct Case {
        uint64_t bytes, size;
    } cases[] = {
        {0, 256},   {1, 256},     {171, 256},   {172, 512}, // 3 × 172 = 516: 258 rounds up to 512
        {256, 512}, {1000, 1536}, {1024, 1536}, {4096, 6144},
    };
    for (const Case& c : cases) EXPECT_EQ(Lumo::uploadBufferSize(c.bytes), c.size) << c.bytes;
}

TEST(BufferUpload, GenerationsIncrease) {
    const uint64_t a = Lumo::nextBufferGeneration();
    const uint64_t b = Lumo::nextBufferGeneration();
    EXPECT_GT(a, 0u);
    // The exact step of one holds only while nothing else takes a generation between the two
    // calls.
    EXPECT_EQ(b, a + 1);
}

TEST(BufferUpload, DestinationsAreRecreatedOnlyWhenMissingOrTooSmall) {
    harness::FakeRenderDevice device;
    UploadDestination destination;
    std::vector<uint32_t> data(100, 7);
    std::vector<BufferUpload> list{{data.data(), 10, 40, 4, 0x14, {ostrel::RenderFormat::R32_UINT}, &destination}};

    Lumo::prepareUploadDestinations(device, list);
    // Each destination is a pair of buffers, the upload side first and then the one the GPU reads,
    // so every recreation adds two.
    ASSERT_EQ(device.bufferCreations.size(), 2u);
    EXPECT_EQ(device.bufferCreations[0].heapType, ostrel::RenderHeapType::UPLOAD);
    EXPECT_EQ(device.bufferCreations[0].flags, 0u);
    EXPECT_EQ(device.bufferCreations[1].heapType, ostrel::RenderHeapType::DEFAULT);
    EXPECT_EQ(device.bufferCreations[1].flags, 0x14u);
    EXPECT_EQ(destination.allocatedSize, 256u); // 160 bytes
    EXPECT_EQ(list[0].begin, 0u);               // recreated: the whole array again
    ASSERT_EQ(destination.views.size(), 1u);
    const uint64_t generation = destination.generation;

    list[0].begin = 40;
    // 64 elements of 4 bytes fill the 256 exactly, the largest end that must not recreate.
    list[0].end = 64; // 256 bytes still fit
    Lumo::prepareUploadDestinations(device, list);
    EXPECT_EQ(device.bufferCreations.size(), 2u);
    EXPECT_EQ(list[0].begin, 40u);
    EXPECT_EQ(destination.generation, generation);

    // 400 bytes become 600 with headroom and then round up to 768.
    list[0].end = 100; // 400 bytes
    Lumo::prepareUploadDestinations(device, list);
    EXPECT_EQ(device.bufferCreations.size(), 4u);
    EXPECT_EQ(destination.allocatedSize, 768u);
    EXPECT_GT(destination.generation, generation);

    // No data or an empty range never grows a destination that exists.
    std::vector<BufferUpload> empty{{nullptr, 0, 1000, 4, 0, {}, &destination}};
    Lumo::prepareUploadDestinations(device, empty);
    EXPECT_EQ(device.bufferCreations.size(), 4u);
}

TEST(BufferUpload, CopiesTheDirtyRangeAtItsOffset) {
    harness::FakeRenderDevice device;
    UploadDestination destination;
    std::vector<uint16_t> data(64);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint16_t>(i + 1);
    harness::FakeBufferUploader uploader;
    uploader.submit(&device, {{data.data(), 0, 64, 2, 0x14, {}, &destination}});
    auto* upload = static_cast<harness::FakeBuffer*>(destination.uploadBuffer.get());
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(std::memcmp(upload->memory.data(), data.data(), 128), 0);

    // Index 10 lies inside the coming range of 8 to 12 and index 0 outside it, so one change must
    // arrive and the other must not.
    data[10] = 999;
    data[0] = 555;
    uploader.submit(&device, {{data.data(), 8, 12, 2, 0x14, {}, &destination}});
    uint16_t copied[2];
    // Element 10 of 2 bytes sits at byte 20: the copy keeps array offsets and does not pack the
    // range to the front.
    std::memcpy(copied, upload->memory.data() + 20, 2);
    std::memcpy(copied + 1, upload->memory.data(), 2);
    EXPECT_EQ(copied[0], 999);
    EXPECT_EQ(copied[1], 1); // outside the range: not copied
    EXPECT_EQ(uploader.submissions.size(), 2u);
}

} // namespace
