// The State's framebuffer tracking on the RDRAM fixture: pair images and targets, target growth,
// the pair set-up, the frame record, the screen update through a fake present queue, the
// multisampling change, the extended setters and the combiner's alpha inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"
#include "harness/fake_state_operations.h"
#include "harness/rdram_fixture.h"
#include "lumo/rsp.h"
#include "lumo/state.h"
#include "vi_test_modes.h"

namespace {

using namespace Lumo;
using lumo_test::FakeCommandWorker;

constexpr uint32_t ColorAddress = 0x100000;
constexpr uint32_t DepthAddress = 0x200000;

// Whole pixels in 10.2.
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left * 4, top * 4, right * 4, bottom * 4};
}

class FakeScreenQueue final : public ScreenUpdateQueue {
public:
    std::mutex& framebufferOperationsMutex() override { return mutex; }
    std::mutex& renderTargetMutex() override { return targetMutex; }
    void queueScreenUpdate(ScreenUpdate&& update) override { updates.push_back(std::move(update)); }

    std::mutex mutex;
    std::mutex targetMutex;
    std::vector<ScreenUpdate> updates;
};

class TrackingTest : public harness::RdramTest {
protected:
    TrackingTest() : library(false, false), worker(&device) {
        library.setupCommonShaders(renderInterface, device);
        library.setupMultisamplingShaders(renderInterface, device, ostrel::RenderMultisampling{});
        context.worker = &worker;
        context.shaderLibrary = &library;
        context.renderTargets = &state.renderTargetManager;
        context.rdram = rdram;
        context.rdramSize = state.rdramSize;
    }

    // A pair of the workload, drawing `area` into a 320-pixel image of pixel size `siz`.
    FramebufferPair& addPair(const FixedRect& area, uint8_t siz = 2, bool depth = false,
                             uint32_t colorAddress = ColorAddress) {
        if (workload.fbPairs.size() <= workload.fbPairCount) workload.fbPairs.resize(workload.fbPairCount + 1);
        FramebufferPair& pair = workload.fbPairs[workload.fbPairCount++];
        pair = FramebufferPair{};
        pair.colorAddress = colorAddress;
        pair.colorSiz = siz;
        pair.colorFormat = 0;
        pair.colorWidth = 320;
        pair.depthAddress = DepthAddress;
        pair.depthRead = depth ? 1 : 0;
        pair.drawArea = area;
        return pair;
    }

    // The device goes last: the State's targets and the manager's copies are made on it.
    harness::FakeRenderDevice device;
    harness::FakeRenderInterface renderInterface;
    ShaderLibrary library;
    FakeCommandWorker worker;
    uint32_t miInterrupt = 0;
    harness::StateOperationLog log;
    State state{rdram, &miInterrupt, nullptr};
    Workload workload;
    FramebufferOperationContext context;
};

TEST_F(TrackingTest, PairImagesAreRegisteredWithTheHeightTheyDraw) {
    EXPECT_FALSE(state.pairFramebuffers(workload, 0)); // no pair
    addPair(FixedRect{});                              // nothing drawn
    EXPECT_FALSE(state.pairFramebuffers(workload, 0));
    EXPECT_EQ(state.framebufferManager.framebufferCount(), 0u);

    addPair(pixels(0, 10, 320, 120), 2, true);
    ASSERT_TRUE(state.pairFramebuffers(workload, 1));
    const Framebuffer* color = state.framebufferManager.find(ColorAddress);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->height, 120u);
    EXPECT_EQ(color->maxDrawnBytes, 640u * 120);
    EXPECT_FALSE(color->drawRect.isNull());
    const Framebuffer* depth = state.framebufferManager.find(DepthAddress);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->siz, 2u);
    EXPECT_EQ(depth->width, 320u);
    EXPECT_TRUE(depth->growDepthTarget);
    EXPECT_FALSE(color->growDepthTarget);

    // A single row at the bottom does not grow a known image.
    addPair(pixels(0, 199, 320, 200));
    ASSERT_TRUE(state.pairFramebuffers(workload, 2));
    EXPECT_EQ(color->height, 120u);
    // Two rows do.
    addPair(pixels(0, 198, 320, 200));
    ASSERT_TRUE(state.pairFramebuffers(workload, 3));
    EXPECT_EQ(color->height, 200u);

    // Without a depth test or write the depth image is left alone.
    addPair(pixels(0, 0, 16, 16), 2, false, 0x300000);
    ASSERT_TRUE(state.pairFramebuffers(workload, 4));
    EXPECT_EQ(state.framebufferManager.framebufferCount(), 3u);
}

TEST_F(TrackingTest, PairTargetsShareTheLargestSizeAndGrowOnce) {
    addPair(pixels(0, 0, 320, 240), 2, true);
    // The depth image was registered taller before: both targets take the larger size.
    state.framebufferManager.get(DepthAddress, 2, 320, 250);
    ASSERT_TRUE(state.pairRenderTargets(workload, 0, {2.0f, 2.0f}));
    const PairRenderTargets& targets = State::pairTargets();
    ASSERT_NE(targets.color, nullptr);
    ASSERT_NE(targets.depth, nullptr);
    EXPECT_EQ(targets.colorWidth, 640u);
    EXPECT_EQ(targets.colorHeight, 500u);
    EXPECT_EQ(targets.depthHeight, 500u);

    state.framebufferCache = std::make_unique<RenderFramebufferCache>();
    RenderTarget* color = targets.color;
    RenderTarget* depth = targets.depth;
    const std::vector<RenderTarget*> grown = state.resizeTargets(worker, true);
    EXPECT_EQ(grown, (std::vector<RenderTarget*>{color, depth}));
    EXPECT_EQ(color->width, 640u);
    EXPECT_EQ(depth->height, 500u);
    EXPECT_EQ(color->resolutionScale.x, 2.0f);
    // A cached framebuffer over the grown targets is dropped the next time they grow.
    ASSERT_NE(state.framebufferCache->get(device, color, depth), nullptr);
    ASSERT_TRUE(state.pairRenderTargets(workload, 0, {2.0f, 2.0f}));
    EXPECT_TRUE(state.resizeTargets(worker, true).empty()); // already that size
    EXPECT_EQ(state.framebufferCache->entries.size(), 1u);
    ASSERT_TRUE(state.pairRenderTargets(workload, 0, {3.0f, 3.0f}));
    EXPECT_EQ(state.resizeTargets(worker, true).size(), 2u);
    EXPECT_TRUE(state.framebufferCache->entries.empty());
    // Without growing, nothing changes.
    ASSERT_TRUE(state.pairRenderTargets(workload, 0, {4.0f, 4.0f}));
    EXPECT_TRUE(state.resizeTargets(worker, false).empty());
    EXPECT_EQ(color->width, 960u);
}

TEST_F(TrackingTest, RenderPairDrawsColourImagesUpscaledAndDataImagesNative) {
    context.resolutionScale = {2.0f, 2.0f};
    addPair(pixels(0, 0, 320, 240), 2, true);
    addPair(pixels(0, 0, 64, 64), 1, false, 0x300000); // an 8-bit image
    ASSERT_TRUE(state.renderPair(context, workload, 0));
    const RenderTarget& color = *State::pairTargets().color;
    EXPECT_EQ(color.width, 640u);
    EXPECT_EQ(color.height, 480u);
    // The new targets were cleared and given the image's RDRAM contents.
    EXPECT_EQ(worker.list.count("clearColor"), 1u);
    EXPECT_EQ(worker.list.count("clearDepthStencil"), 1u);
    EXPECT_GE(worker.list.count("dispatch"), 2u);
    EXPECT_EQ(state.framebufferManager.find(ColorAddress)->lastUseKind, RenderTargetKey::Color);
    EXPECT_EQ(state.framebufferManager.find(DepthAddress)->lastUseKind, RenderTargetKey::Depth);
    EXPECT_EQ(state.framebufferManager.find(DepthAddress)->lastFormat, 5u);

    ASSERT_TRUE(state.renderPair(context, workload, 1));
    EXPECT_EQ(State::pairTargets().color->width, 320u); // the image's own width, at scale 1
    EXPECT_EQ(State::pairTargets().depth, nullptr);

    // Drawn again: nothing grows, nothing is cleared.
    worker.list = {};
    ASSERT_TRUE(state.renderPair(context, workload, 0));
    EXPECT_EQ(worker.list.count("clearColor"), 0u);

    // The depth image drawn as colour: the depth target's drawn area is copied in first.
    addPair(pixels(0, 0, 320, 240), 2, false, DepthAddress);
    worker.list = {};
    ASSERT_TRUE(state.renderPair(context, workload, 2));
    EXPECT_GE(worker.list.count("drawInstanced"), 1u);
    EXPECT_EQ(state.framebufferManager.find(DepthAddress)->lastUseKind, RenderTargetKey::Color);
    EXPECT_FALSE(state.renderPair(context, workload, 9));
}

TEST_F(TrackingTest, FrameRecordCountsFramesAndFindsTheDisplayedPair) {
    state.recentVIFramebuffers[3] = {ColorAddress, 320, 2, 0};
    addPair(pixels(0, 0, 64, 64), 2, false, 0x300000);
    addPair(FixedRect{}); // the shown image, but drew nothing
    addPair(pixels(0, 0, 320, 240));
    state.rsp->lights[2][0] = 0xAB;
    state.displayListCounter = 17;
    state.fillFrameRecord(workload, false);
    const WorkloadFrameRecord& record = workload.frameRecord;
    EXPECT_EQ(record.frame, 1u);
    EXPECT_EQ(record.displayListCounter, 17u);
    EXPECT_EQ(record.lighting[2][0], 0xAB);
    EXPECT_TRUE(record.displayedFramebufferFound);
    EXPECT_EQ(record.displayedPairIndex, 2u);
    EXPECT_EQ(state.recentVIFramebuffers[3].lastFrame, 1u);

    // Paused: the frame is counted, the displayed pair kept as it was.
    workload.fbPairCount = 1;
    state.fillFrameRecord(workload, true);
    EXPECT_EQ(record.frame, 2u);
    EXPECT_TRUE(record.displayedFramebufferFound);
    state.fillFrameRecord(workload, false);
    EXPECT_FALSE(record.displayedFramebufferFound);
    EXPECT_EQ(state.recentVIFramebuffers[3].lastFrame, 1u);
}

TEST_F(TrackingTest, ScreenUpdatesCarryRamOnlyFramesAndRunDrawnFramesOperations) {
    FakeScreenQueue queue;
    const VIRegisters vi = lumo_test::shown320x240(ColorAddress);
    state.updateScreen(vi, context); // no queue yet: nothing to hand over, nothing breaks
    state.screenUpdateQueue = &queue;
    state.submittedWorkloadId = 41;
    for (uint32_t i = 0; i < 4; i++) std::memcpy(rdram + ColorAddress + 4 * i, "\x11\x22\x33\x44", 4);

    state.updateScreen(vi, context);
    ASSERT_EQ(queue.updates.size(), 1u);
    const ScreenUpdate& ramOnly = queue.updates[0];
    EXPECT_EQ(ramOnly.displayAddress, ColorAddress);
    EXPECT_EQ(ramOnly.displaySize, (VISize{320, 240}));
    EXPECT_EQ(ramOnly.displaySiz, 2u);
    EXPECT_EQ(ramOnly.presentId, 1u); // only updates handed over are counted
    EXPECT_EQ(ramOnly.workloadId, 41u);
    ASSERT_EQ(ramOnly.ramFramebuffer.size(), 320u * 240 * 2);
    EXPECT_EQ(ramOnly.ramFramebuffer[0], 0x44); // the console's byte order of a host word
    EXPECT_EQ(state.viHistory.current().registers.ORIGIN, vi.ORIGIN);
    EXPECT_EQ(state.recentVIFramebuffers[0].address, ColorAddress);

    // Drawn this frame: no RDRAM copy; the operations run here and travel with the update.
    state.framebufferManager.get(ColorAddress, 2, 320, 240);
    const uint64_t id = state.framebufferManager.findTileCopyId(16, 16);
    FramebufferOperation& op = state.screenFramebufferOperations.emplace_back();
    FramebufferManager::makeTileCopyOperation(op, id, {0x380000, 2, 0, 0, 0, 16, 16, 16, 0});
    state.updateScreen(vi, context);
    ASSERT_EQ(queue.updates.size(), 2u);
    EXPECT_TRUE(queue.updates[1].ramFramebuffer.empty());
    EXPECT_EQ(queue.updates[1].framebufferOperations.size(), 1u);
    EXPECT_TRUE(state.screenFramebufferOperations.empty());
    EXPECT_EQ(state.framebufferManager.findTileCopy(id)->invalid, 1); // its record is gone: set up, skipped
    EXPECT_TRUE(queue.mutex.try_lock());
    queue.mutex.unlock();

    // An invisible mode copies nothing.
    VIRegisters blank = vi;
    blank.STATUS = 0;
    state.framebufferManager.resetFrameUse();
    state.updateScreen(blank, context);
    EXPECT_TRUE(queue.updates.back().ramFramebuffer.empty());
}

// Every update logs its CPU time; the VI-changed timer logs the time between two pictures, from
// the second new picture on, however many updates show each.
TEST_F(TrackingTest, ScreenUpdateProfilersCountUpdatesAndNewPictures) {
    const VIRegisters first = lumo_test::shown320x240(ColorAddress);
    const VIRegisters second = lumo_test::shown320x240(ColorAddress + 0x40000);
    VIRegisters narrower = second;
    narrower.WIDTH = 256;
    const struct {
        const VIRegisters* vi;
        uint32_t changes;
    } updates[] = {{&first, 0}, {&first, 0}, {&second, 1}, {&second, 1}, {&first, 2}, {&narrower, 3}};
    uint32_t count = 0;
    for (const auto& update : updates) {
        state.updateScreen(*update.vi, context);
        EXPECT_EQ(state.updateScreenProfiler.index(), ++count);
        EXPECT_EQ(state.updateScreenVIChangedProfiler.index(), update.changes) << "update " << count;
    }
}

void countRebuild(void* counter) { ++*static_cast<int*>(counter); }

TEST_F(TrackingTest, MultisamplingChangesDropEveryTarget) {
    state.framebufferCache = std::make_unique<RenderFramebufferCache>();
    RenderTarget& target = state.renderTargetManager.get({ColorAddress, 320, 2, RenderTargetKey::Color});
    target.resize(worker, 320, 240);
    ASSERT_NE(state.framebufferCache->get(device, &target, nullptr), nullptr);
    state.frameRenderTarget =
        std::make_unique<RenderTarget>(0, RenderTargetKey::Color, ostrel::RenderMultisampling{}, false);
    int rebuilds = 0;
    state.updateMultisampling(4, true, &countRebuild, &rebuilds);
    EXPECT_TRUE(state.renderTargetManager.targets.empty());
    EXPECT_TRUE(state.framebufferCache->entries.empty());
    EXPECT_EQ(state.frameRenderTarget, nullptr);
    EXPECT_EQ(state.renderTargetManager.multisampling.sampleCount, 4u);
    EXPECT_EQ(state.multisamplingLog2, 2u);
    EXPECT_EQ(rebuilds, 1);

    state.updateMultisampling(8, false); // no sample locations: one sample
    EXPECT_EQ(state.renderTargetManager.multisampling.sampleCount, 1u);
    EXPECT_EQ(state.multisamplingLog2, 0u);
    state.updateMultisampling(4, true);
    state.updateMultisampling(16, true); // not a count the shift holds: kept
    EXPECT_EQ(state.multisamplingLog2, 2u);
}

TEST_F(TrackingTest, ScissorOverrideAndExtendedValues) {
    EXPECT_EQ(state.scissorOverride(), (float2{8092.0f, 8092.0f}));
    EXPECT_EQ(state.extendedState.value32, 0x00FFFFFFu);
    const struct {
        uint32_t x, y;
        float2 expected;
    } cases[] = {
        {0x0004, 0x0008, {1.0f, 2.0f}},
        {0xFFFC, 0x0001, {-1.0f, 0.25f}},
        {0x7FFF, 0x8000, {8191.75f, -8192.0f}},
        {0x12340008, 0xFFFF0004, {2.0f, 1.0f}}, // only the low 16 bits count
    };
    for (const auto& c : cases) {
        state.setScissorOverride(c.x, c.y);
        EXPECT_EQ(state.scissorOverride(), c.expected) << c.x << ", " << c.y;
    }
    state.setExtendedValue32(5);
    state.setExtendedValue16(6);
    state.setExtendedValueF32(0.5f);
    state.setExtendedValue8(1);
    EXPECT_EQ(state.extendedState.value32, 5u);
    EXPECT_EQ(state.extendedState.value16, 6u);
    EXPECT_EQ(state.extendedState.valueF32, 0.5f);
    EXPECT_EQ(state.extendedState.value8, 1u);
}

TEST(DecodeAlphaInput, EachInputReadsItsFieldOfItsCycle) {
    using C = CombinerInput;
    // By raw 3-bit value.
    const C abd[8] = {C::Combined, C::Texel0, C::Texel1, C::Primitive, C::Shade, C::Environment, C::One, C::Zero};
    const C c[8] = {C::LODFraction,          C::Texel0, C::Texel1, C::Primitive, C::Shade, C::Environment,
                    C::PrimitiveLODFraction, C::Zero};
    const struct {
        uint32_t input, cycle;
        bool highWord;
        uint32_t shift;
    } fields[] = {
        {0, 0, true, 12},  {0, 1, false, 21}, // A
        {1, 0, false, 12}, {1, 1, false, 3},  // B
        {2, 0, true, 9},   {2, 1, false, 18}, // C
        {3, 0, false, 9},  {3, 1, false, 0},  // D
    };
    for (const auto& f : fields) {
        for (uint32_t raw = 0; raw < 8; raw++) {
            SCOPED_TRACE(testing::Message() << "input " << f.input << " cycle " << f.cycle << " value " << raw);
            // Every other bit set: a field must not read its neighbours.
            const uint32_t others = ~(7u << f.shift);
            const uint32_t high = f.highWord ? (others | raw << f.shift) : 0xFFFFFFFFu;
            const uint32_t low = f.highWord ? 0xFFFFFFFFu : (others | raw << f.shift);
            const C expected = (f.input == 2 ? c : abd)[raw];
            EXPECT_EQ(decodeAlphaInput(high, low, f.input, f.cycle), expected);
            // The RDP keeps the command's first (high) word in the low half.
            EXPECT_EQ(decodeAlphaInput((uint64_t(low) << 32) | high, f.input, f.cycle), expected);
        }
    }
    EXPECT_EQ(decodeAlphaInput(0u, 0u, 4, 0), C::Zero);
    EXPECT_EQ(decodeAlphaInput(0u, 0u, 0xFFFFFFFFu, 1), C::Zero);
}

} // namespace
