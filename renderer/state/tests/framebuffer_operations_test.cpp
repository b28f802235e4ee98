// The framebuffer manager's records against RDRAM and the VI, and its operations against the fake
// device: tile-copy and reinterpretation set-up, the recorded GPU work, RAM uploads.
#include "lumo/framebuffer_manager.h"

#include <gtest/gtest.h>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"

namespace {

using namespace Lumo;
using lumo_test::FakeCommandWorker;

// Base address of the first record in most of these tests. The 2 MiB RDRAM buffers used below
// (0x200000 bytes) leave 1 MiB above it, so its drawn bytes lie wholly inside them.
constexpr uint32_t FbAddress = 0x100000;

// A 16-bit 320-pixel mode showing 240 rows whose first line is FbAddress.
VIRegisters vi16(uint32_t width = 320) {
    VIRegisters vi;
    vi.STATUS = 2;
    vi.WIDTH = width;
    // ORIGIN points one row past the start of the image: 320 pixels of 2 bytes put it 640 bytes
    // after FbAddress. Code that looks for the image's first line therefore has to step back one
    // row, which the address test below relies on.
    vi.ORIGIN = FbAddress + width * 2;
    // The span is 0x2EC - 0x6C = 640 units, and X_SCALE 0x200 is one half in 10-bit fixed point,
    // which gives the 320 pixels that the size test expects.
    vi.H_START = (0x6C << 16) | 0x2EC;
    vi.V_START = (0x25 << 16) | 0x1FF; // 474 half-lines
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    return vi;
}

// The same VI mode is resolved against different sets of records. A record counts as a match only
// if address, pixel size and width all agree, so the two ORIGIN records that differ in width or in
// pixel size fall back to the first line.
TEST(FindDisplay, AddressPrefersTheFirstLineUnlessOnlyOriginMatches) {
    const uint32_t origin = FbAddress + 640;
    struct Case {
        const char* name;
        uint32_t recordAddress; // 0: none
        uint8_t siz;
        uint32_t width;
        uint32_t status;
        uint32_t expected;
    } cases[] = {
        {"no records: the first line", 0, 2, 320, 2, FbAddress},
        {"a record at the first line", FbAddress, 2, 320, 2, FbAddress},
        {"only ORIGIN has a matching record", origin, 2, 320, 2, origin},
        {"ORIGIN's record is of another width", origin, 2, 640, 2, FbAddress},
        {"ORIGIN's record is of another pixel size", origin, 3, 320, 2, FbAddress},
        {"a blank mode shows ORIGIN", 0, 2, 320, 0, origin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        // An address of 0 leaves the manager empty. A fresh manager per case keeps one case's
        // record from deciding the next one.
        if (c.recordAddress != 0) manager.get(c.recordAddress, c.siz, c.width, 240);
        VIRegisters vi = vi16();
        vi.STATUS = c.status;
        EXPECT_EQ(manager.findDisplayAddress(vi), c.expected);
    }
}

// With a record of the right width the results follow min(240, max(drawn, 237)): 200 drawn rows
// give 237, 238 stay 238, and 300 are cut to 240. Without such a record the shown lines are
// ignored and the mode's own 240 rows are returned.
TEST(FindDisplay, SizeIsLimitedByTheShownLinesOnlyWhenTheDrawnHeightAllows) {
    struct Case {
        const char* name;
        uint32_t recordWidth; // 0: no record
        uint32_t maxHeight;
        uint32_t heightLimit;
        VISize expected;
    } cases[] = {
        {"no record: the VI's size", 0, 0, 0, {320, 240}},
        // 474 half-lines at one line per row pair: 237 rows are shown.
        {"drawn less than the VI's height: the shown rows", 320, 200, 0, {320, 237}},
        {"drawn exactly the VI's height", 320, 240, 0, {320, 240}},
        {"drawn 238: never below what was drawn", 320, 238, 0, {320, 238}},
        {"drawn taller than the VI's height: the VI's", 320, 300, 0, {320, 240}},
        {"a record of another width is not consulted", 640, 200, 0, {320, 240}},
        {"the extra height limit is not applied", 320, 200, 100, {320, 237}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager manager;
        // The height passed at registration becomes the record's maximum height, which stands in
        // for what was drawn; no GPU work is needed.
        if (c.recordWidth != 0) manager.get(FbAddress, 2, c.recordWidth, c.maxHeight);
        VIRegisters vi = vi16();
        // A limit of 100 would give 100 rows if it were applied here. The case expects 237, the
        // same as without a limit.
        vi.heightLimit = c.heightLimit;
        EXPECT_EQ(manager.findDisplaySize(vi), c.expected);
    }
    // A mode without shown lines has no size, whatever was drawn.
    FramebufferManager manager;
    manager.get(FbAddress, 2, 320, 200);
    VIRegisters blank = vi16();
    // Start and end are now equal, so no half-lines are shown. The 200-row record registered above
    // must not lend this mode a size.
    blank.V_START = 0;
    EXPECT_EQ(manager.findDisplaySize(blank), VISize{});
}

// Follows one drawn record through hashing, a CPU change that is first only reported and then
// accepted, and a frame that leaves it unused. The steps build on one another: each expectation
// depends on the hash the previous call did or did not keep.
TEST(FramebufferRam, HashesFollowTheDrawnBytesInRdram) {
    std::vector<uint8_t> rdram(0x200000, 0);
    FramebufferManager manager;
    Framebuffer& fb = manager.get(FbAddress, 2, 320, 10);
    // Set by hand because nothing draws in this test. The hash covers this many bytes: 10 rows of
    // 320 two-byte pixels, 6400 bytes from FbAddress.
    fb.maxDrawnBytes = 640 * 10;
    Framebuffer& idle = manager.get(0x180000, 2, 320, 10); // registered, never drawn into
    manager.hashUsedFramebuffers(rdram.data(), rdram.size());
    EXPECT_TRUE(fb.ramHashValid);
    EXPECT_FALSE(idle.ramHashValid);

    // The record never hashed differs from its hash until a check keeps the new one.
    std::vector<Framebuffer*> changed;
    manager.checkRAMHashes(rdram.data(), rdram.size(), changed, true);
    EXPECT_EQ(changed, std::vector<Framebuffer*>{&idle});
    manager.checkRAMHashes(rdram.data(), rdram.size(), changed, true);
    EXPECT_TRUE(changed.empty());

    rdram[FbAddress + 640 * 10 - 1] = 1; // the last drawn byte
    // With the last argument false the change is reported but the old hash and its valid flag
    // stay. That is why the next call, with true, reports the same record once more.
    manager.checkRAMHashes(rdram.data(), rdram.size(), changed, false);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], &fb);
    EXPECT_TRUE(fb.ramHashValid);
    manager.checkRAMHashes(rdram.data(), rdram.size(), changed, true);
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_FALSE(fb.ramHashValid); // taken from the CPU's bytes, not after a GPU write
    // The list still holds fb from the call before and is not cleared here, so finding it empty
    // also shows that a check starts its result list afresh.
    manager.checkRAMHashes(rdram.data(), rdram.size(), changed, true);
    EXPECT_TRUE(changed.empty());

    // Offset 6400 is the first byte that is not hashed; offset 6399, changed above, was the last
    // one that is. Together the two writes pin the end of the hashed range.
    rdram[FbAddress + 640 * 10] = 1; // past the drawn bytes
    manager.checkRAMHashes(rdram.data(), rdram.size(), changed, true);
    EXPECT_TRUE(changed.empty());

    // A frame without drawing into it leaves the hash alone.
    manager.resetFrameUse();
    EXPECT_EQ(fb.frameMaxHeight, 0u);
    fb.ramHashValid = false;
    manager.hashUsedFramebuffers(rdram.data(), rdram.size());
    EXPECT_FALSE(fb.ramHashValid);
}

// Both records claim 640 × 240 = 153600 bytes, far more than the 0x1000 bytes of this RDRAM.
// Hashes and snapshots must clamp their range to the buffer, or they would read past the end of
// the vector.
TEST(FramebufferRam, ImagesReachingPastRdramAreReadOnlyInside) {
    std::vector<uint8_t> rdram(0x1000, 7);
    FramebufferManager manager;
    Framebuffer& fb = manager.get(0xF00, 2, 320, 240);
    fb.maxDrawnBytes = 640 * 240;
    manager.get(0x2000, 2, 320, 240).maxDrawnBytes = 640 * 240; // wholly outside
    manager.hashUsedFramebuffers(rdram.data(), rdram.size());
    RamSnapshots snapshots;
    // The 3 is the pair index, handed through unchanged to the snapshot. The record at 0xF00 keeps
    // 0x1000 - 0xF00 = 0x100 bytes, while the one at 0x2000 starts beyond the end and gets no
    // entry at all.
    manager.storeRAMSnapshots(snapshots, 3, rdram.data(), rdram.size());
    ASSERT_EQ(snapshots.entries.size(), 1u);
    EXPECT_EQ(snapshots.entries[0].pairIndex, 3u);
    EXPECT_EQ(snapshots.entries[0].address, 0xF00u);
    EXPECT_EQ(snapshots.entries[0].size, 0x100u);
    std::vector<Framebuffer*> changed;
    // The hash taken before and the one compared now must be clamped in the same way, otherwise
    // untouched memory would look changed. The record that lies wholly outside must not be
    // reported either.
    manager.checkRAMHashes(rdram.data(), rdram.size(), changed, true);
    EXPECT_TRUE(changed.empty());
}

TEST(FramebufferRecordsTest, OverlapMarksDiscardAndFrameUse) {
    FramebufferManager manager;
    Framebuffer& a = manager.get(0x100000, 2, 320, 240); // to 0x125800
    // 320 × 240 pixels of 2 bytes take 0x25800 bytes, so this image shares 0x5800 bytes with the
    // end of the first one. The third starts well past both.
    Framebuffer& b = manager.get(0x120000, 2, 320, 240);
    Framebuffer& c = manager.get(0x200000, 2, 320, 240);
    // The first argument is the record that did the writing. It lies in the range itself, but must
    // not be marked as overwritten by its own drawing.
    manager.markOverlapsModified(a, a.address, a.addressEnd);
    EXPECT_FALSE(a.overwritten());
    EXPECT_TRUE(b.overwritten());
    EXPECT_FALSE(c.overwritten());
    // The argument is a list of addresses, not a range: the record at 0x200000 lies between the
    // two values and survives. No record exists at 0x300000, and that entry is ignored, which
    // leaves two of the three.
    manager.discard({0x120000, 0x300000});
    EXPECT_EQ(manager.find(0x120000), nullptr);
    EXPECT_EQ(manager.framebufferCount(), 2u);
    // A new frame restarts the frame heights: a smaller registration is the frame's height now.
    manager.resetFrameUse();
    // Before the reset this address had a height of 240. The frame height starts over and takes
    // the new 100, while maxHeight remembers the tallest registration across frames.
    EXPECT_EQ(manager.get(0x100000, 2, 320, 100).height, 100u);
    EXPECT_EQ(manager.find(0x100000)->maxHeight, 240u);
}

// Shared set-up for the operation tests. googletest builds a new object for each test, so records,
// targets and the fake command list start empty every time.
struct OperationsTest : ::testing::Test {
    OperationsTest() : library(false, false), worker(&device) {
        library.setupCommonShaders(renderInterface, device);
        library.setupMultisamplingShaders(renderInterface, device, ostrel::RenderMultisampling{});
    }

    // Builds the operation without running it. The rectangle is in unscaled pixels with right and
    // bottom exclusive: (10, 4, 42, 20) is 32 × 16. The id must come from findTileCopyId, since
    // the set-up looks the copy up by it.
    FramebufferOperation tileCopy(uint64_t id, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        FramebufferOperation op;
        FramebufferManager::makeTileCopyOperation(op, id, {FbAddress, 2, 0, left, top, right, bottom, right - left, 2});
        return op;
    }

    // The device is declared first because the worker's constructor takes its address. Members are
    // destroyed in reverse order, so the targets, the manager and the library go before the device
    // that made their resources.
    harness::FakeRenderDevice device;
    harness::FakeRenderInterface renderInterface;
    ShaderLibrary library;
    FakeCommandWorker worker;
    FramebufferManager manager;
    RenderTargetManager targets;
    std::vector<RenderTarget*> resized;
};

// At scale 2 the 32 × 16 region at (10, 4) becomes 64 × 32 at (20, 8), and the 320 × 240 image
// needs a 640 × 480 target. Three set-ups follow: one that creates everything, one that must
// change nothing, and one that adds the depth target.
TEST_F(OperationsTest, TileCopySetUpScalesTheRegionAndGrowsTheTargetOnce) {
    manager.get(FbAddress, 2, 320, 240);
    const uint64_t id = manager.findTileCopyId(32, 16);
    const std::vector<FramebufferOperation> ops = {tileCopy(id, 10, 4, 42, 20)};
    manager.setupOperations(worker, ops, {2.0f, 2.0f}, targets, resized);
    // The reference is kept over the later set-ups, so the checks further down read the flags as
    // the latest call left them.
    const TileCopy& tc = *manager.findTileCopy(id);
    EXPECT_EQ(tc.width, 64u);
    EXPECT_EQ(tc.height, 32u);
    EXPECT_EQ(tc.left, 20u);
    EXPECT_EQ(tc.top, 8u);
    EXPECT_EQ(tc.origin[0], 20u);
    EXPECT_EQ(tc.texelMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(tc.ditherPattern, 2u);
    ASSERT_NE(tc.texture, nullptr);
    // The fake device hands out FakeTexture objects, which keep the description they were created
    // from. The cast gives access to the size and usage flags that were requested.
    const auto& desc = static_cast<const harness::FakeTexture*>(tc.texture.get())->desc;
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.height, 32u);
    EXPECT_EQ(desc.flags, ostrel::RenderTextureFlag::RENDER_TARGET | ostrel::RenderTextureFlag::STORAGE |
                              ostrel::RenderTextureFlag::UNORDERED_ACCESS);
    EXPECT_NE(tc.framebuffer, nullptr);
    EXPECT_EQ(tc.textureCreated, 1);
    // The colour target was created during this call and has no contents yet, so it has to be
    // initialised before the copy reads it. Depth was not asked for and stays at 0.
    EXPECT_EQ(tc.colorNeedsInit, 1);
    EXPECT_EQ(tc.depthNeedsInit, 0);
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0]->width, 640u);
    EXPECT_EQ(resized[0]->height, 480u);
    EXPECT_EQ(resized[0]->resolutionScale.x, 2.0f);

    // Again: the target and the texture are kept.
    const ostrel::RenderTexture* texture = tc.texture.get();
    resized.clear();
    manager.setupOperations(worker, ops, {2.0f, 2.0f}, targets, resized);
    EXPECT_TRUE(resized.empty());
    EXPECT_EQ(tc.colorNeedsInit, 0);
    EXPECT_EQ(tc.texture.get(), texture);

    // The depth target of the same address grows too when the record asks for it.
    manager.find(FbAddress)->growDepthTarget = true;
    manager.setupOperations(worker, ops, {2.0f, 2.0f}, targets, resized);
    // The one entry is the depth target. The colour target already has its 640 × 480 size and must
    // not be listed again.
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0]->kind, RenderTargetKey::Depth);
    EXPECT_EQ(tc.depthNeedsInit, 1);
}

// No record is registered at FbAddress, as when a framebuffer is discarded between planning a copy
// and running it. The copy is flagged invalid, no target is created for it, and no draw is
// recorded.
TEST_F(OperationsTest, ACopyOfAVanishedFramebufferIsInvalidAndRecordsNothing) {
    const uint64_t id = manager.findTileCopyId(32, 16);
    const std::vector<FramebufferOperation> ops = {tileCopy(id, 0, 0, 32, 16)};
    FramebufferOperationContext context{&worker, &library, &targets};
    manager.performOperations(context, ops, resized);
    EXPECT_EQ(manager.findTileCopy(id)->invalid, 1);
    EXPECT_TRUE(resized.empty());
    EXPECT_EQ(worker.list.count("drawInstanced"), 0u);
}

// The texture is 224 wide although the copy needs 200 and was asked for as 100. After resetFrame
// the lookup must still match by the requested size; if it compared the padded or scaled width, a
// new copy would be added in each frame.
TEST_F(OperationsTest, CopiesAreReusedAcrossFramesAtScaleTwoThroughTheSetUp) {
    manager.get(FbAddress, 2, 320, 240);
    const uint64_t id = manager.findTileCopyId(100, 50);
    for (int frame = 0; frame < 4; frame++) {
        const std::vector<FramebufferOperation> ops = {tileCopy(id, 0, 0, 100, 50)};
        manager.setupOperations(worker, ops, {2.0f, 2.0f}, targets, resized);
        EXPECT_EQ(manager.findTileCopy(id)->textureWidth, 224u); // 200 rounded up to 32
        manager.resetFrame();
        EXPECT_EQ(manager.findTileCopyId(100, 50), id);
    }
    EXPECT_EQ(manager.getTileCopies().size(), 1u);
}

// A 32 × 16 copy of 16-bit texels is drawn first, then a compute pass rewrites it as 64 × 16
// texels of 8 bits. The order of the operations matters, since the second reads what the first
// wrote.
TEST_F(OperationsTest, RecordingCopiesThenReinterpretsWithOneBarrierEach) {
    manager.get(FbAddress, 2, 320, 240);
    const uint64_t src = manager.findTileCopyId(32, 16);
    const uint64_t dst = manager.findTileCopyId(64, 16);
    FramebufferOperation reinterpret;
    const uint32_t shift[2] = {0, 0};
    const uint32_t mask[2] = {0xFF, 0xFF};
    FramebufferManager::makeReinterpretTileOperation(reinterpret, src, 2, 0, dst, 1, 2, 1, 0, shift, mask, 0, 0);
    const std::vector<FramebufferOperation> ops = {tileCopy(src, 0, 0, 32, 16), reinterpret};
    FramebufferOperationContext context{&worker, &library, &targets};
    context.resolutionScale = {1.0f, 1.0f};
    manager.performOperations(context, ops, resized);

    const TileCopy& d = *manager.findTileCopy(dst);
    EXPECT_EQ(d.width, 64u); // 16-bit texels read as 8-bit: twice as many
    EXPECT_EQ(d.height, 16u);
    // 32 source texels serve 64 destination texels, so a step of one in the destination moves half
    // a texel in the source.
    EXPECT_EQ(d.sampleScale, 0.5f);
    EXPECT_EQ(d.texelMask[1], 0xFFu);
    auto& list = worker.list;
    EXPECT_EQ(list.count("discardTexture"), 2u); // both textures are new
    EXPECT_EQ(list.count("drawInstanced"), 1u);
    ASSERT_EQ(list.dispatches.size(), 1u);
    // The counts are in groups of 8 × 8 texels: 64 / 8 = 8 across and 16 / 8 = 2 down.
    EXPECT_EQ(list.dispatches[0], (std::array<uint32_t, 3>{8, 2, 1}));
    // The copy's draw was recorded before the dispatch, so the last pipeline and the last push
    // constants in the list belong to the reinterpretation.
    EXPECT_EQ(list.pipelines.back(), library.fbReinterpret.pipeline.get());
    const FbReinterpretCB* cb = reinterpret_cast<const FbReinterpretCB*>(list.pushConstants.back().data());
    EXPECT_EQ(cb->srcSiz, 2u);
    EXPECT_EQ(cb->dstSiz, 1u);
    EXPECT_EQ(cb->tlutFormat, 0u); // no palette
    EXPECT_EQ(cb->sampleScale, 0.5f);

    // Recorded again, nothing is new: no discards.
    list = {};
    manager.performOperations(context, ops, resized);
    EXPECT_EQ(list.count("discardTexture"), 0u);
    EXPECT_EQ(list.count("drawInstanced"), 1u);
    EXPECT_EQ(list.dispatches.size(), 1u);
}

// The region starts at (160, 120), so at scale 2 the read offset is not zero. Viewport and scissor
// take the size of the copy, 64 × 32, while the texture coordinates are fractions of the 640 × 480
// target.
TEST_F(OperationsTest, TileCopiesReadTheirScaledRectangleOfTheTarget) {
    manager.get(FbAddress, 2, 320, 240);
    const uint64_t id = manager.findTileCopyId(32, 16);
    const std::vector<FramebufferOperation> ops = {tileCopy(id, 160, 120, 192, 136)};
    FramebufferOperationContext context{&worker, &library, &targets};
    context.resolutionScale = {2.0f, 2.0f};
    manager.performOperations(context, ops, resized);
    auto& list = worker.list;
    EXPECT_EQ(list.count("clearColor"), 1u); // the target was new
    ASSERT_EQ(list.count("drawInstanced"), 1u);
    EXPECT_EQ(list.viewports.back().width, 64.0f);
    EXPECT_EQ(list.viewports.back().height, 32.0f);
    EXPECT_EQ(list.scissors.back().right, 64);
    const auto* cb = reinterpret_cast<const TextureCopyCB*>(list.pushConstants.back().data());
    // From (320, 240) of the 640 × 480 target, 64 × 32 of it.
    EXPECT_EQ(cb->uvScroll[0], 0.5f);
    EXPECT_EQ(cb->uvScroll[1], 0.5f);
    // 64 of 640 columns are read, one tenth; the rows below are 32 of 480.
    EXPECT_EQ(cb->uvScale[0], 0.1f);
    EXPECT_FLOAT_EQ(cb->uvScale[1], 32.0f / 480.0f);
}

TEST_F(OperationsTest, WriteChangesDrawThePooledUploadOverTheLastUsedTarget) {
    std::vector<uint8_t> rdram(0x200000, 0x11);
    Framebuffer& fb = manager.get(FbAddress, 2, 32, 8);
    fb.maxDrawnBytes = 64 * 8;
    Framebuffer* records[] = {&fb};
    TexturePool pool;
    std::vector<FramebufferOperation> ops;
    std::vector<uint32_t> ramOnly;
    // The upload fills a texture in the pool and leaves an operation that names it by id. The pool
    // must therefore outlive the operation and be handed to the context that records it.
    manager.uploadRAM(worker, records, 1, pool, rdram.data(), rdram.size(), false, ops, ramOnly, library);
    ASSERT_EQ(ops.size(), 1u);
    FramebufferOperationContext context{&worker, &library, &targets};
    context.texturePool = &pool;
    // Never drawn by the GPU: there is no target to write into.
    worker.list = {};
    // Recorded before a target exists, the operation is skipped without a draw. The same list is
    // recorded again below, once the target is there, so skipping must not use it up.
    manager.recordOperations(context, ops);
    EXPECT_EQ(worker.list.count("drawInstanced"), 0u);
    fb.lastUseKind = RenderTargetKey::Color;
    // The key has to equal the record's address, width, pixel size and last use kind, or the
    // upload would not find this target.
    targets.get({FbAddress, 32, 2, RenderTargetKey::Color}).resize(worker, 32, 8);
    manager.recordOperations(context, ops);
    EXPECT_EQ(worker.list.count("drawInstanced"), 1u);
    EXPECT_EQ(worker.list.pipelines.back(), library.fbChangesDrawColor.pipeline.get());
}

// A record whose last use was never noted (the workload side draws pairs without it) is written
// into the target of the kind its upload took; only the rows uploaded are written, however far the
// image grew since.
TEST_F(OperationsTest, WriteChangesWithoutANotedUseTakeTheUploadsKindAndRows) {
    const struct {
        const char* name;
        // 0 means that no use was noted. The kind then follows the format the image had when it
        // was uploaded, where 5 stands for a depth image.
        uint32_t lastUseKind;
        uint32_t lastFormat;
        uint32_t targetKind;
        bool depthPipeline;
    } cases[] = {
        {"drawn as colour", 0, 0, RenderTargetKey::Color, false},
        {"registered as a depth image", 0, 5, RenderTargetKey::Depth, true},
        {"a noted use wins", RenderTargetKey::Color, 5, RenderTargetKey::Color, false},
    };
    std::vector<uint8_t> rdram(0x200000, 0x11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramebufferManager records;
        RenderTargetManager drawn;
        Framebuffer& fb = records.get(FbAddress, 2, 32, 8);
        fb.maxDrawnBytes = 64 * 8;
        fb.lastUseKind = c.lastUseKind;
        fb.lastFormat = c.lastFormat;
        Framebuffer* list[] = {&fb};
        TexturePool pool;
        std::vector<FramebufferOperation> ops;
        std::vector<uint32_t> ramOnly;
        records.uploadRAM(worker, list, 1, pool, rdram.data(), rdram.size(), false, ops, ramOnly, library);
        ASSERT_EQ(ops.size(), 1u);
        // The record grows to 16 rows after the 8-row upload. The viewport check below expects 8,
        // so the height has to come from the upload and not from the record's present size.
        records.get(FbAddress, 2, 32, 16);
        // Just the target of the expected kind exists. A wrong choice would find nothing to draw
        // into and fail the draw count before the pipelines are compared.
        drawn.get({FbAddress, 32, 2, c.targetKind}).resize(worker, 32, 16);
        FramebufferOperationContext context{&worker, &library, &drawn};
        context.texturePool = &pool;
        worker.list = {};
        records.recordOperations(context, ops);
        ASSERT_EQ(worker.list.count("drawInstanced"), 1u);
        const ShaderRecord& expected = c.depthPipeline ? library.fbChangesDrawDepth : library.fbChangesDrawColor;
        EXPECT_EQ(worker.list.pipelines.back(), expected.pipeline.get());
        EXPECT_EQ(worker.list.viewports.back().height, 8.0f);
        EXPECT_EQ(worker.list.viewports.back().width, 32.0f);
    }
}

TEST_F(OperationsTest, RamUploadsBecomeWriteChangesOrRamOnlyFrames) {
    std::vector<uint8_t> rdram(0x200000, 0x11);
    Framebuffer& color = manager.get(FbAddress, 2, 32, 8);
    color.maxDrawnBytes = 1000000; // far more than one upload refreshes
    Framebuffer& depth = manager.get(0x180000, 2, 32, 8);
    depth.lastFormat = 5;
    depth.maxDrawnBytes = 64 * 8;
    Framebuffer* records[] = {&color, &depth};
    TexturePool pool;
    std::vector<FramebufferOperation> ops;
    std::vector<uint32_t> ramOnly;
    // The flag set to true defers depth images: the depth record is reported by address in
    // ramOnly, while the colour record becomes an operation.
    manager.uploadRAM(worker, records, 2, pool, rdram.data(), rdram.size(), true, ops, ramOnly, library);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].type, FramebufferOperation::WriteChanges);
    EXPECT_EQ(ops[0].address, FbAddress);
    ASSERT_NE(pool.find(ops[0].id), nullptr);
    EXPECT_EQ(pool.find(ops[0].id)->kind, TexturePool::Color);
    // The drawn size of 1000000 bytes is cut to what the image holds, 32 × 8 pixels of 2 bytes,
    // which is 512.
    EXPECT_EQ(color.remainingBytes, 32u * 8 * 2);
    EXPECT_EQ(ramOnly, std::vector<uint32_t>{0x180000});
    // The deferred depth image was uploaded as well, though no operation refers to it. It was the
    // second record, so its texture has the highest key and comes last.
    EXPECT_EQ(pool.textures.size(), 2u);
    EXPECT_EQ(pool.textures.rbegin()->second.kind, TexturePool::Depth);

    // Without deferring, both become operations.
    ramOnly.clear();
    pool.releaseAll();
    manager.uploadRAM(worker, records, 2, pool, rdram.data(), rdram.size(), false, ops, ramOnly, library);
    // The first call's operation is still in the list here, because the test clears ramOnly but
    // not ops. A count of two instead of three expects the call to replace the old contents.
    EXPECT_EQ(ops.size(), 2u);
    EXPECT_TRUE(ramOnly.empty());
}

} // namespace
