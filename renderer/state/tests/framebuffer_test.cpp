// The framebuffer record and its RDRAM/GPU synchronisation against the fake device: byte order,
// which pass an upload records, what a compare binds as its previous input, and write-back.
#include "lumo/framebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"

namespace {

using namespace Lumo;
using harness::FakeDescriptorSet;
using lumo_test::FakeCommandWorker;

TEST(Framebuffer, RecordArithmetic) {
    Framebuffer fb;
    fb.width = 320;
    // At siz 0 a byte holds two pixels, and every step up doubles the pixel: 320 pixels take 320 /
    // 2 = 160 bytes at siz 0 and 320 x 4 = 1280 at siz 3.
    const uint32_t rowBytes[] = {160, 320, 640, 1280};
    for (uint32_t siz = 0; siz < 4; siz++) {
        fb.siz = siz;
        EXPECT_EQ(fb.imageRowBytes(320), rowBytes[siz]) << siz;
        EXPECT_EQ(framebufferBytes(320, 3, siz), 3u * rowBytes[siz]);
    }
    EXPECT_EQ(framebufferViewFormat(1), ostrel::RenderFormat::R8_UINT);
    EXPECT_EQ(framebufferViewFormat(2), ostrel::RenderFormat::R16_UINT);
    EXPECT_EQ(framebufferViewFormat(3), ostrel::RenderFormat::R32_UINT);
    EXPECT_EQ(framebufferViewFormat(4), ostrel::RenderFormat::UNKNOWN);

    for (uint32_t kind : {1u, 2u}) EXPECT_FALSE(fb.lastUsedAsOtherKind(kind));
    fb.lastUseKind = 1;
    EXPECT_TRUE(fb.lastUsedAsOtherKind(2));
    EXPECT_FALSE(fb.lastUsedAsOtherKind(1));
    // Resetting the draw rectangle also forgets the last use, so kind 2 no longer counts as
    // another kind than the recorded 1.
    fb.resetDrawRect();
    EXPECT_FALSE(fb.lastUsedAsOtherKind(2));

    // Modes 1 and 2 tie at 5 and the lower index wins. Counts add up over calls: the second batch
    // makes the totals 3, 5, 5, 9, and mode 3 takes over.
    const int32_t counts[4] = {3, 5, 5, 0};
    fb.addDitherCounts(counts);
    EXPECT_EQ(fb.dominantDitherMode(), 1u);
    const int32_t more[4] = {0, 0, 0, 9};
    fb.addDitherCounts(more);
    EXPECT_EQ(fb.dominantDitherMode(), 3u);

    // The range is half-open: one starting at 0x1FFF shares the last byte, while one starting at
    // 0x2000 or ending at 0x1000 merely touches it.
    fb.address = 0x1000;
    fb.addressEnd = 0x2000;
    EXPECT_TRUE(fb.overlaps(0x1FFF, 0x3000));
    EXPECT_FALSE(fb.overlaps(0x2000, 0x3000));
    EXPECT_FALSE(fb.overlaps(0x0, 0x1000));
}

TEST(Framebuffer, RdramRowsInTheConsoleByteOrder) {
    // Two host-order words: console bytes 00 11 22 33 44 55 66 77.
    std::vector<uint8_t> rdram = {0x33, 0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44};
    // Console byte a sits at index a ^ 3 of the array, since each 32-bit word has its bytes
    // reversed: byte 0 comes from index 3 and byte 4 from index 7.
    uint8_t out[8] = {};
    readRdramConsoleOrder(rdram.data(), rdram.size(), 0, out, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], 0x11 * i) << i;
    // An unaligned start, and bytes past the end reading as 0.
    readRdramConsoleOrder(rdram.data(), rdram.size(), 3, out, 7);
    // Address 3 is index 0 with 0x33, address 4 is index 7 with 0x44, and so on to address 7 at
    // index 4. Addresses 8 and 9 lie past the end.
    const uint8_t unaligned[7] = {0x33, 0x44, 0x55, 0x66, 0x77, 0, 0};
    for (int i = 0; i < 7; i++) EXPECT_EQ(out[i], unaligned[i]) << i;
    // out[0] still holds 0x33 from the read before, so the 0 shows that a read wholly past the end
    // overwrites its output.
    readRdramConsoleOrder(rdram.data(), rdram.size(), 0x1000, out, 4);
    EXPECT_EQ(out[0], 0);

    // A long aligned run (whole blocks and a tail) round-trips.
    std::vector<uint8_t> big(100);
    std::iota(big.begin(), big.end(), uint8_t(1));
    std::vector<uint8_t> console(100), back(100, 0);
    // The values are index + 1, so console byte 0 is big[3] = 4 and byte 99 is big[96] = 97.
    readRdramConsoleOrder(big.data(), big.size(), 0, console.data(), 100);
    EXPECT_EQ(console[0], 4);
    EXPECT_EQ(console[99], 97);
    writeRdramConsoleOrder(back.data(), back.size(), 0, console.data(), 100);
    EXPECT_EQ(back, big);

    // Fewer than 4 bytes land at XOR 3 within the word; bytes past the end are dropped.
    std::vector<uint8_t> word(4, 0);
    const uint8_t two[2] = {0xAB, 0xCD};
    writeRdramConsoleOrder(word.data(), word.size(), 0, two, 2);
    EXPECT_EQ(word[3], 0xAB);
    EXPECT_EQ(word[2], 0xCD);
    writeRdramConsoleOrder(word.data(), word.size(), 3, two, 2);
    EXPECT_EQ(word[0], 0xAB);
}

struct UploadRig {
    harness::FakeRenderDevice device;
    harness::FakeRenderInterface renderInterface;
    ShaderLibrary library{false, false};
    FakeCommandWorker worker{&device};
    TexturePool pool;
    RenderTarget target{0x100, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false};
    ChangeDestination destination;
    FramebufferChanges changes;
    // Enough for 64 x 64 pixels of 4 bytes, the largest upload the target takes. The content stays
    // the same throughout, so the tests vary shape and destination.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 64 * 4, 0x5A);

    UploadRig() {
        library.setupCommonShaders(renderInterface, device);
        target.resize(worker, 64, 64);
        target.ensureChangeTextures(device, 64, 64);
        // Taken once the target has its size and textures. The list is then emptied so that the
        // tests don't count the commands of the setup.
        destination = ChangeDestination::of(target);
        worker.list = {};
    }
    uint32_t upload(uint32_t width, uint32_t rows, uint32_t rowStart, uint32_t siz, bool skip = false) {
        return uploadInto(destination, width, rows, rowStart, siz, skip);
    }
    // Returns the pixels to redraw: width x rows for an upload written whole, the counter's value
    // after a compare, 0 for a refused upload.
    uint32_t uploadInto(const ChangeDestination& into, uint32_t width, uint32_t rows, uint32_t rowStart, uint32_t siz,
                        bool skip = false) {
        return changes.upload(worker, into, width, rows, rowStart, siz, 0, bytes.data(), skip, library);
    }
    // Tells which path an upload took: fbChangesDecode when written whole, fbChangesDetect when
    // compared. The list must hold at least one pipeline.
    const ostrel::RenderPipeline* lastPass() const { return worker.list.pipelines.back(); }
    // The buffer the latest upload's compare set binds as the previous input.
    const void* previousInput(uint32_t index) const {
        const auto& definition = *changes.uploads[index].compareSet;
        const auto* set = static_cast<const FakeDescriptorSet*>(definition.get());
        return set->lastWrite(definition.gCurInput)->object;
    }
};

TEST(FramebufferChanges, TheFirstUploadWritesEveryPixelWithoutWaiting) {
    UploadRig rig;
    // All 20 x 10 pixels count as changed. That number is known without reading a counter back, so
    // nothing is submitted.
    EXPECT_EQ(rig.upload(20, 10, 0, 2), 200u);
    EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDecode.pipeline.get());
    EXPECT_EQ(rig.worker.submissions, 0);
    EXPECT_EQ(rig.changes.uploadCount, 1u);
    EXPECT_EQ(rig.changes.uploads[0].size, 400u);
    ASSERT_EQ(rig.worker.list.dispatches.size(), 1u);
    // The counts fit groups of 8 x 8 pixels, with 20 / 8 and 10 / 8 rounded up so that the partial
    // groups at the right and bottom edges are covered.
    EXPECT_EQ(rig.worker.list.dispatches[0], (std::array<uint32_t, 3>{3, 2, 1}));
    EXPECT_EQ(rig.worker.list.bufferCopySizes, std::vector<uint64_t>{400});
    const auto& cb = rig.worker.list.pushConstants.back();
    ASSERT_EQ(cb.size(), sizeof(FbCommonCB));
    FbCommonCB constants;
    std::memcpy(&constants, cb.data(), sizeof(constants));
    EXPECT_EQ(constants.resolution[0], 20u);
    EXPECT_EQ(constants.resolution[1], 10u);
    EXPECT_EQ(constants.siz, 2u);
}

TEST(FramebufferChanges, ASecondUploadOfTheSameShapeIsComparedAgainstTheFirst) {
    UploadRig rig;
    rig.upload(20, 10, 4, 2);
    // The fake counter reads 0: nothing changed.
    EXPECT_EQ(rig.upload(20, 10, 4, 2), 0u);
    EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDetect.pipeline.get());
    // The number of changed pixels comes from a GPU counter, so the upload must submit and wait
    // once before it can return.
    EXPECT_EQ(rig.worker.submissions, 1);
    EXPECT_EQ(rig.worker.list.count("dispatch"), 3u) << "decode, counter clear, detect";
    EXPECT_EQ(rig.previousInput(1), rig.changes.uploads[0].dataBuffer.get());
    EXPECT_EQ(rig.worker.list.bufferCopySizes.back(), 4u) << "the counter's readback";
}

TEST(FramebufferChanges, AnUploadOfAnotherShapeIsNeverComparedWithThePrevious) {
    struct Case {
        // The first upload is 20 x 10 at siz 2, 400 bytes. 40 x 5 at siz 2 and 10 x 10 at siz 3
        // are 400 bytes too, so an equal byte size is not enough for a match.
        const char* name;
        uint32_t width, rows, rowStart, siz;
    } cases[] = {
        {"other width, same bytes", 40, 5, 0, 2},
        {"other pixel size, same bytes", 10, 10, 0, 3},
        {"other row start", 20, 10, 1, 2},
        {"fewer rows", 20, 9, 0, 2},
        {"more rows", 20, 11, 0, 2},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        rig.upload(20, 10, 0, 2);
        EXPECT_EQ(rig.upload(c.width, c.rows, c.rowStart, c.siz), c.width * c.rows) << c.name;
        EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDecode.pipeline.get()) << c.name;
        EXPECT_EQ(rig.worker.submissions, 0) << c.name;
        EXPECT_NE(rig.previousInput(1), rig.changes.uploads[0].dataBuffer.get()) << c.name;
        // The same shape again is compared with this upload.
        rig.upload(c.width, c.rows, c.rowStart, c.siz);
        EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDetect.pipeline.get()) << c.name;
        EXPECT_EQ(rig.previousInput(2), rig.changes.uploads[1].dataBuffer.get()) << c.name;
    }
}

TEST(FramebufferChanges, AnUploadIntoAnotherImageIsNeverComparedWithThePrevious) {
    UploadRig rig;
    // Address, key and size equal those of the rig's target, so the image itself is all that tells
    // the two apart.
    RenderTarget other(0x100, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
    other.resize(rig.worker, 64, 64);
    other.ensureChangeTextures(rig.device, 64, 64);
    TexturePool::PooledTexture* pooled = rig.pool.acquire(&rig.device, TexturePool::Color, 64, 64, false);
    struct Case {
        const char* name;
        ChangeDestination first, second;
    } cases[] = {
        {"another target", rig.destination, ChangeDestination::of(other)},
        {"from a pooled texture", ChangeDestination::of(*pooled), rig.destination},
        {"into a pooled texture", rig.destination, ChangeDestination::of(*pooled)},
    };
    for (const Case& c : cases) {
        rig.changes = {};
        rig.uploadInto(c.first, 16, 16, 0, 2);
        // Shape and bytes are the same, yet all 16 x 16 pixels count as changed, because the
        // previous input says nothing about what another image holds.
        EXPECT_EQ(rig.uploadInto(c.second, 16, 16, 0, 2), 256u) << c.name;
        EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDecode.pipeline.get()) << c.name;
    }
    // A target rebuilt by a resize is another image too.
    rig.changes = {};
    rig.upload(16, 16, 0, 2);
    // Growing the width rebuilds the texture. The destination is taken again afterwards, since
    // rig.destination dates from before the resize.
    rig.target.resize(rig.worker, 128, 64);
    EXPECT_EQ(rig.uploadInto(ChangeDestination::of(rig.target), 16, 16, 0, 2), 256u);
    EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDecode.pipeline.get());
}

TEST(FramebufferChanges, ResetKeepsTheLatestUploadFirst) {
    UploadRig rig;
    rig.upload(8, 8, 0, 2);
    rig.upload(8, 8, 0, 2);
    rig.upload(16, 8, 0, 2);
    // Reset moves records between indices, so the buffer is remembered by its address: the third
    // record must arrive at index 0 with the same buffer.
    const ostrel::RenderBuffer* latest = rig.changes.uploads[2].dataBuffer.get();
    rig.changes.reset();
    EXPECT_EQ(rig.changes.uploadCount, 1u);
    EXPECT_EQ(rig.changes.uploads[0].dataBuffer.get(), latest);
    // The next frame's first upload is compared with the previous frame's last one.
    rig.upload(16, 8, 0, 2);
    EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDetect.pipeline.get());
    EXPECT_EQ(rig.previousInput(1), latest);
    // A record too small for a later upload is rebuilt at the new size.
    rig.upload(32, 32, 0, 3);
    EXPECT_EQ(rig.changes.uploads[2].size, 32u * 32u * 4u);
}

TEST(FramebufferChanges, NothingIsRecordedForUploadsTheDestinationCannotHold) {
    UploadRig rig;
    // One column too wide, one row too many, no width, and a siz without a view format. The result
    // is 0, as for an unchanged upload, so there is nothing to draw.
    EXPECT_EQ(rig.upload(65, 1, 0, 2), 0u);
    EXPECT_EQ(rig.upload(1, 65, 0, 2), 0u);
    EXPECT_EQ(rig.upload(0, 4, 0, 2), 0u);
    EXPECT_EQ(rig.upload(4, 4, 0, 4), 0u);
    EXPECT_TRUE(rig.worker.list.calls.empty());
    EXPECT_EQ(rig.changes.uploadCount, 0u);
}

TEST(Framebuffer, SnapshotCopiesNeedASnapshotAtOrBeforeThePair) {
    UploadRig rig;
    Framebuffer fb;
    fb.address = 0x1000;
    fb.width = 8;
    fb.siz = 2;
    RamSnapshots snapshots;
    std::vector<uint8_t> rows(8 * 2 * 4, 0x11);
    // Rows from 2 on start at 0x1000 + 2 x 16.
    snapshots.add(3, 0x1020, rows.data(), uint32_t(rows.size()));
    // The snapshot is from pair 3 and holds four rows of 16 bytes. Pair 2 comes before it, and in
    // the next call row 1 starts at 0x1010, below the snapshot's 0x1020.
    EXPECT_EQ(fb.copySnapshotToPooledTexture(rig.worker, snapshots, rig.pool, 1, 0, 2, 2, 4, rig.library), nullptr);
    EXPECT_EQ(fb.copySnapshotToPooledTexture(rig.worker, snapshots, rig.pool, 1, 0, 5, 1, 4, rig.library), nullptr);
    EXPECT_TRUE(rig.worker.list.calls.empty());
    // Too short a snapshot is not read past its end.
    EXPECT_EQ(fb.copySnapshotToPooledTexture(rig.worker, snapshots, rig.pool, 1, 0, 5, 2, 5, rig.library), nullptr);

    // Pair 5 can use the snapshot of pair 3, and four rows from row 2 take exactly its 64 bytes;
    // five would need 80. Kind 2 draws on the pool's depth textures.
    TexturePool::PooledTexture* texture =
        fb.copySnapshotToPooledTexture(rig.worker, snapshots, rig.pool, 2, 5, 5, 2, 4, rig.library);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->kind, TexturePool::Depth);
    EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDecode.pipeline.get());
    EXPECT_EQ(fb.copyRamToPooledTexture(rig.worker, rig.pool, 1, 0, rows.data(), 0, rig.library), nullptr);
}

TEST(Framebuffer, WrittenBackRowsBecomeThePreviousInputOfTheNextUploadOfTheirShape) {
    UploadRig rig;
    rig.library.setupMultisamplingShaders(rig.renderInterface, rig.device, ostrel::RenderMultisampling{});
    RenderTarget target(0x100, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
    target.resize(rig.worker, 8, 8);
    Framebuffer fb;
    fb.address = 0x100;
    fb.width = 8;
    fb.siz = 2;
    std::vector<uint8_t> rdram(0x400, 0);

    // This call takes a first row and a count, 2 and 4; readTargetToBuffer and writeRowsToRam take
    // a first row and an end, 2 and 6. Both mean rows 2 to 5, and the shapes match only if they
    // agree.
    fb.copyRamToTarget(rig.worker, target, rdram.data(), rdram.size(), 2, 4, 0, false, rig.library);
    fb.readTargetToBuffer(rig.worker, target, 8, 2, 6, 0, 0, rig.library);
    EXPECT_EQ(rig.lastPass(), rig.library.fbWriteColor.pipeline.get());
    // What the GPU would have written: pixel i of row 2 on holds 0xAB00 + i (console bytes AB, i).
    auto* readback = static_cast<harness::FakeBuffer*>(fb.changes.readbacks[0].readbackBuffer.get());
    // The readback has 4 bytes a pixel and is indexed from row 0 of the image, so row 2 starts at
    // pixel 2 x 8 = 16. The two console bytes come first, high byte first.
    ASSERT_GE(readback->memory.size(), 8u * 6 * 4);
    for (uint32_t i = 0; i < 32; i++) {
        readback->memory[(16 + i) * 4] = 0xAB;
        readback->memory[(16 + i) * 4 + 1] = uint8_t(i);
    }
    fb.writeRowsToRam(rdram.data(), rdram.size(), 8, 2, 6);
    uint8_t pixel[2];
    readRdramConsoleOrder(rdram.data(), rdram.size(), 0x100 + 2 * 16 + 2 * 5, pixel, 2);
    EXPECT_EQ(pixel[0], 0xAB);
    EXPECT_EQ(pixel[1], 5);
    readRdramConsoleOrder(rdram.data(), rdram.size(), 0x100 + 2 * 16 - 2, pixel, 2);
    EXPECT_EQ(pixel[0], 0) << "rows before the conversion are not written";

    // The same rows uploaded again are compared with what was written back.
    fb.copyRamToTarget(rig.worker, target, rdram.data(), rdram.size(), 2, 4, 0, false, rig.library);
    // The fake counter reads 0, so no draw follows and the compare stays the last pass.
    EXPECT_EQ(rig.lastPass(), rig.library.fbChangesDetect.pipeline.get());
    // The write-back takes a record of its own: index 0 is the first upload, 1 the written-back
    // rows and 2 this upload.
    EXPECT_EQ(fb.changes.uploadCount, 3u);
    const auto& definition = *fb.changes.uploads[2].compareSet;
    EXPECT_EQ(static_cast<const FakeDescriptorSet*>(definition.get())->lastWrite(definition.gCurInput)->object,
              fb.changes.uploads[1].dataBuffer.get());
    // Other rows have no matching previous input: written whole.
    fb.readTargetToBuffer(rig.worker, target, 8, 2, 6, 0, 0, rig.library);
    fb.writeRowsToRam(rdram.data(), rdram.size(), 8, 2, 6);
    fb.copyRamToTarget(rig.worker, target, rdram.data(), rdram.size(), 0, 8, 0, false, rig.library);
    const auto& pipelines = rig.worker.list.pipelines;
    // The upload is written whole and its count is not 0, so a draw follows the decode, which is
    // therefore the last pipeline but one.
    EXPECT_EQ(pipelines[pipelines.size() - 2], rig.library.fbChangesDecode.pipeline.get());
    EXPECT_EQ(pipelines.back(), rig.library.fbChangesDrawColor.pipeline.get()) << "then drawn over the target";
}

} // namespace
