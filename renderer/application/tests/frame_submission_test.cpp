// The end of a frame on the CPU side: the State hands its workload to a workload queue whose threads
// are not started (the ring holds two handed-over workloads), so each handed-over workload and its
// facts can be read back.
#include <gmock/gmock.h>

#include "fake_command_worker.h"
#include "harness/fake_render_device.h"
#include "harness/rdram_fixture.h"
#include "lumo/display_list_interpreter.h"
#include "lumo/framebuffer_tracking.h"
#include "lumo/rdp.h"
#include "lumo/render_params.h"
#include "lumo/renderer_configuration.h"
#include "lumo/rsp.h"
#include "lumo/shader_library.h"
#include "lumo/state.h"
#include "lumo/tmem_hasher.h"
#include "lumo/user_configuration.h"
#include "lumo/workload_queue.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

using Lumo::DrawTile;
using Lumo::FlushReason;
using Lumo::State;
using Lumo::Workload;

// Builds a State wired to a queue that nothing drains. The ring's two places are why a test
// submits at most two frames to one queue.
class FrameSubmission : public harness::RdramTest {
protected:
    FrameSubmission() {
        // The interpreter is set in state.ext before the context is copied from it, because setup
        // takes the whole context and would otherwise drop the pointer. The interpreter needs its
        // own link back to the State as well.
        state.ext.interpreter = &interpreter;
        interpreter.setState(&state);
        Lumo::ExternalContext context = state.ext;
        context.workloadQueue = &queue;
        context.userConfiguration = &configuration;
        state.setup(context);
    }

    // The slot changes at every submission. A reference taken before submitFrameWorkload names the
    // handed-over workload afterwards, so call this again for the next frame.
    Workload& recording() { return *state.workload; }
    // Takes a slot of the ring, counted from 0; the first submitted frame is in slot 0 although
    // its workload id is 1.
    Workload& handedOver(uint32_t index) { return queue.workload(index); }

    // A pair with one projection holding one draw call over the workload's tiles [first, first + count).
    Lumo::DrawCall& addDrawCall(uint32_t firstTile, uint32_t tileCount, uint32_t loadStart = 0,
                                uint32_t loadCount = 0) {
        Workload& w = recording();
        // An existing pair is reused, so a test that wants its own colour image or projection adds
        // it first and the call lands in the last one.
        if (w.fbPairCount == 0) w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        Lumo::FramebufferPair& pair = w.fbPairs[w.fbPairCount - 1];
        Lumo::DrawCall drawCall;
        // Ids count through the whole workload, across pairs and projections, and index the
        // per-call arrays filled at submission.
        drawCall.id = w.drawCallCount++;
        drawCall.tileIndex = firstTile;
        drawCall.tileCount = tileCount;
        drawCall.loadOperationStart = loadStart;
        drawCall.loadOperationCount = loadCount;
        drawCall.triangleCount = 2;
        pair.addDrawCall(drawCall);
        // The call is handed out as the projection holds it, since changes to the local variable
        // would not reach the workload. Tests fill in the returned call before adding another.
        Lumo::Projection& projection = pair.projections[pair.projectionCount - 1];
        return projection.drawCalls[projection.drawCallCount - 1];
    }

    // A 32 x 32 RGBA16 tile, clamped on both axes, whose draw call reads all of it.
    static DrawTile clampedTile() {
        // The size code 2 means 16-bit texels, so a row of 32 takes 64 bytes, or 8 TMEM words of
        // 64 bits. Corners are inclusive and have two fraction bits: 31 << 2 ends at texel 31,
        // giving 32 texels. The whole tile is 2048 bytes and fits in the 4096 bytes of TMEM.
        DrawTile t;
        t.valid = true;
        t.tile.siz = 2;
        t.tile.line = 8;
        t.tile.cms = t.tile.cmt = 2;
        t.tile.lrs = t.tile.lrt = 31 << 2;
        t.sampleWidth = t.sampleHeight = 32;
        t.sampledArea = Lumo::FixedRect(0, 0, 32, 32);
        return t;
    }

    // The State gets a pointer to this, so it is declared earlier and outlives it.
    uint32_t mi = 0;
    Lumo::UserConfiguration configuration;
    Lumo::WorkloadQueue queue;
    State state{rdram, &mi, nullptr};
    Lumo::DisplayListInterpreter interpreter{Lumo::GBIDatabase{}};
};

TEST_F(FrameSubmission, HandsTheWorkloadOverAndRecordsIntoTheNextSlot) {
    // The low byte 0x14 is 20; the value left after a frame is 0x00FFFFFF, which sets no rate.
    state.extendedState.value32 = 0x00FF0014; // the game's own frame rate: 20
    state.debuggerFramebufferPairLimit = 2;
    state.submitFrameWorkload();
    EXPECT_EQ(queue.writeCursorValue(), 1u);
    // The State now records into slot 1 while slot 0 keeps the finished frame.
    EXPECT_EQ(state.workload, &handedOver(1));
    EXPECT_EQ(queue.info(0).workloadId, 1u);
    EXPECT_EQ(queue.info(0).gameFrameRate, 20u);
    EXPECT_EQ(queue.info(0).framebufferPairLimit, 2);
    EXPECT_EQ(state.frameCounter, 1u);

    // The override lasts one frame: the next one is estimated from the VI history (none yet).
    state.submitFrameWorkload();
    EXPECT_EQ(queue.info(1).workloadId, 2u);
    EXPECT_EQ(queue.info(1).gameFrameRate, 0u);
    EXPECT_EQ(state.workload, &handedOver(2));
}

// Present Early shows a frame at once when it is not the first and drew the framebuffer the VI
// shows (address, width and pixel size); the other modes wait for the retrace.
TEST_F(FrameSubmission, PresentEarlyShowsAFrameThatDrewTheVIsFramebufferAtOnce) {
    using Mode = Lumo::EnhancementConfiguration::PresentationMode;
    // Stands in for the presentation side and keeps the address of each update it is given. It
    // owns the two mutexes because the interface hands them out by reference.
    struct Queue final : Lumo::ScreenUpdateQueue {
        std::mutex& framebufferOperationsMutex() override { return operations; }
        std::mutex& renderTargetMutex() override { return targets; }
        void queueScreenUpdate(Lumo::ScreenUpdate&& update) override { shown.push_back(update.displayAddress); }
        std::mutex operations, targets;
        std::vector<uint32_t> shown;
    };
    // Each row changes one thing from the first: the mode, or one of the three properties that
    // must agree with the VI.
    struct Case {
        const char* name;
        Mode mode;
        uint32_t address;
        uint16_t width;
        uint8_t siz;
        size_t shownAfterTwoFrames;
    } cases[] = {
        {"the second frame drew the VI's framebuffer", Mode::PresentEarly, 0x100000, 320, 2, 1},
        {"Skip Buffering waits for the retrace", Mode::SkipBuffering, 0x100000, 320, 2, 0},
        {"the console's mode waits for the retrace", Mode::Console, 0x100000, 320, 2, 0},
        {"another framebuffer", Mode::PresentEarly, 0x140000, 320, 2, 0},
        {"another width", Mode::PresentEarly, 0x100000, 640, 2, 0},
        {"another pixel size", Mode::PresentEarly, 0x100000, 320, 3, 0},
    };
    Lumo::VIRegisters vi;
    vi.STATUS = 2;
    vi.WIDTH = 320;
    // The origin lies one line of 320 16-bit pixels, 640 bytes, past the start of the framebuffer.
    // A match therefore has to work back to 0x100000 and cannot compare the raw register.
    vi.ORIGIN = 0x100000 + 640;
    // The horizontal range 0x6C to 0x2EC spans 640 positions, and the scale of 0x200, a half,
    // turns them into 320 pixels. The vertical range is 474 half-lines, or 237 lines at a scale of
    // one.
    vi.H_START = (0x6C << 16) | 0x2EC;
    vi.V_START = (0x25 << 16) | 0x1FF;
    vi.X_SCALE = 0x200;
    vi.Y_SCALE = 0x400;
    for (const Case& c : cases) {
        // A new ring and State for every row, since whether a frame counts as the first depends on
        // what the State has already submitted.
        Lumo::WorkloadQueue ring;
        State fresh{rdram, &mi, nullptr};
        Lumo::DisplayListInterpreter dl{Lumo::GBIDatabase{}};
        fresh.ext.interpreter = &dl;
        dl.setState(&fresh);
        Lumo::EnhancementConfiguration enhancements;
        enhancements.presentationMode = c.mode;
        Lumo::ExternalContext context = fresh.ext;
        context.workloadQueue = &ring;
        context.userConfiguration = &configuration;
        context.enhancementConfiguration = &enhancements;
        fresh.setup(context);
        Queue screen;
        fresh.screenUpdateQueue = &screen;
        // The VI must be in the history before a frame is submitted, as that is what the drawn
        // framebuffer is compared with.
        fresh.viHistory.pushVI(vi, 320);
        // Both frames draw the same framebuffer, so in the matching row only being the first keeps
        // frame 0 from being shown.
        for (int frame = 0; frame < 2; frame++) {
            fresh.workload->addFramebufferPair(c.address, 0, c.siz, c.width, 0);
            fresh.submitFrameWorkload();
            if (frame == 0) {
                EXPECT_TRUE(screen.shown.empty()) << c.name << ": the first frame waits";
            }
        }
        EXPECT_EQ(screen.shown.size(), c.shownAfterTwoFrames) << c.name;
        if (!screen.shown.empty()) {
            // The update carries the framebuffer's start, not the VI origin 640 bytes further on.
            EXPECT_EQ(screen.shown[0], 0x100000u) << c.name;
            EXPECT_EQ(fresh.presentCounter, 1u) << c.name;
        }
    }
}

TEST_F(FrameSubmission, ClosesTheDrawCallUnderConstructionAndItsPair) {
    recording().addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    // These triangles are still in the State's own draw call and belong to no projection yet.
    // Submission has to flush them into the open pair before closing it, or the last draw of the
    // frame would be lost.
    state.drawCall.triangleCount = 3;
    state.submitFrameWorkload();
    const Workload& w = handedOver(0);
    ASSERT_EQ(w.fbPairCount, 1u);
    EXPECT_EQ(w.fbPairs[0].flushReason, uint32_t(FlushReason::ProcessedAllDisplayLists));
    ASSERT_EQ(w.fbPairs[0].projectionCount, 1u);
    EXPECT_EQ(w.fbPairs[0].projections[0].drawCallCount, 1u);
    EXPECT_EQ(w.fbPairs[0].projections[0].drawCalls[0].triangleCount, 3u);
}

// Pending operations are carried by a pair, and this frame has drawn nothing to create one.
// Submission makes a pair from the RDP's current colour and depth images and moves both pending
// lists into it.
TEST_F(FrameSubmission, PendingOperationsWithoutDrawsCloseAPairOfTheColourImage) {
    state.rdp->colorImage = {0x180000, 0, 2, 320};
    state.rdp->depthImageAddress = 0x1C0000;
    Lumo::FramebufferOperation operation;
    operation.type = Lumo::FramebufferOperation::WriteChanges;
    operation.address = 0x180000;
    state.pendingFramebufferOperations.push_back(operation);
    state.pendingRamAddresses.push_back(0x180000);
    state.submitFrameWorkload();

    const Workload& w = handedOver(0);
    ASSERT_EQ(w.fbPairCount, 1u);
    const Lumo::FramebufferPair& pair = w.fbPairs[0];
    EXPECT_EQ(pair.colorAddress, 0x180000u);
    EXPECT_EQ(pair.colorWidth, 320);
    EXPECT_EQ(pair.depthAddress, 0x1C0000u);
    EXPECT_EQ(pair.flushReason, uint32_t(FlushReason::ProcessedAllDisplayLists));
    // The operations become the pair's start operations, and the pending addresses become its
    // synced framebuffers.
    ASSERT_EQ(pair.startOperations.size(), 1u);
    EXPECT_EQ(pair.startOperations[0].address, 0x180000u);
    EXPECT_EQ(pair.syncedFramebuffers, std::vector<uint32_t>{0x180000});
    // Both lists must end up empty, or the next frame would carry the same work again.
    EXPECT_TRUE(state.pendingFramebufferOperations.empty());
    EXPECT_TRUE(state.pendingRamAddresses.empty());
}

TEST_F(FrameSubmission, TileCopiesTooSmallForTheReadRegionFallBackToTMEM) {
    struct Case {
        const char* name;
        // The width and height of the copy, to be set against the 32 x 32 texels the tile reads.
        // Sampling the copy clears exceedsTMEM, while falling back leaves the flag as it was set.
        uint16_t copySize;
        uint8_t fromTileCopy, exceedsTMEM;
    };
    const Case cases[] = {
        {"copy smaller than the 32 texels read", 16, 0, 1},
        {"copy as large", 32, 1, 0},
        {"copy larger", 64, 1, 0},
    };
    // One draw call per case, all in one frame.
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        DrawTile t = clampedTile();
        t.fromTileCopy = 1;
        t.exceedsTMEM = 1;
        t.hash = 7 + i; // the copy's id
        t.tileCopyWidth = t.tileCopyHeight = cases[i].copySize;
        recording().drawData.drawTiles.push_back(t);
        // Tile i belongs to draw call i, so the three rows are settled separately within one
        // submission.
        addDrawCall(i, 1);
    }
    state.submitFrameWorkload();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const DrawTile& result = handedOver(0).drawData.drawTiles[i];
        EXPECT_EQ(result.fromTileCopy, cases[i].fromTileCopy);
        EXPECT_EQ(result.exceedsTMEM, cases[i].exceedsTMEM);
        // A tile reading TMEM gets its texture hash; one sampling the copy keeps the copy's id.
        if (cases[i].fromTileCopy != 0) {
            EXPECT_EQ(result.hash, 7u + i);
        } else {
            // A non-zero value different from the old id shows that the hash was computed and the
            // copy's id is not left behind.
            EXPECT_NE(result.hash, 0u);
            EXPECT_NE(result.hash, 7u + i);
        }
    }
}

// The key is the source copy together with the size and format wanted. The first two tiles agree
// in all of them and share one result; the third differs in format alone, so three tiles make two
// operations.
TEST_F(FrameSubmission, ReinterpretedTileCopiesGetOneCopyPerSourceAndFormat) {
    // Three tiles read tile copy 5 (16-bit pixels) as 8-bit intensity; the third as IA instead.
    for (uint32_t i = 0; i < 3; ++i) {
        DrawTile t = clampedTile();
        t.fromTileCopy = 1;
        t.reinterpret = 1;
        t.hash = 5;
        t.reinterpretSiz = 2;
        t.reinterpretFmt = 0;
        t.tile.siz = 1;
        t.tile.fmt = i < 2 ? 4 : 3;
        // As large as the area read, so the size check leaves these tiles on their copies.
        t.tileCopyWidth = t.tileCopyHeight = 32;
        recording().drawData.drawTiles.push_back(t);
        addDrawCall(i, 1);
    }
    state.submitFrameWorkload();
    const Workload& w = handedOver(0);
    const auto& tiles = w.drawData.drawTiles;
    // A tile's hash first names the source copy, 5, and after submission the reinterpreted copy it
    // is to sample.
    EXPECT_EQ(tiles[0].hash, tiles[1].hash);
    EXPECT_NE(tiles[0].hash, 5u);
    EXPECT_NE(tiles[2].hash, tiles[0].hash);
    const auto& operations = w.fbPairs[0].startOperations;
    ASSERT_EQ(operations.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(operations[i].type, uint32_t(Lumo::FramebufferOperation::ReinterpretTile));
        EXPECT_EQ(operations[i].id, 5u);
        EXPECT_EQ(operations[i].srcSiz, 2);
        EXPECT_EQ(operations[i].dstSiz, 1);
    }
    // The destination id is what links an operation to its tiles: it must equal the hash they
    // carry, or they would look for a copy nobody makes.
    EXPECT_EQ(operations[0].dstId, tiles[0].hash);
    EXPECT_EQ(operations[0].dstFmt, 4);
    EXPECT_EQ(operations[1].dstId, tiles[2].hash);
    EXPECT_EQ(operations[1].dstFmt, 3);
    EXPECT_TRUE(state.reinterpretedTiles.empty()) << "the next frame makes its own";
}

// Judged by its addressable size this tile could not fit, and it arrives marked that way. The area
// its draws read is 16 x 16, or 512 bytes at 16 bits a texel, so the size is narrowed first and
// the mark then cleared.
TEST_F(FrameSubmission, UnboundedTilesAreMeasuredByWhatTheyReadBeforeTheTMEMTest) {
    DrawTile t = clampedTile();
    t.tile.cms = t.tile.cmt = 0; // wrapping without a mask: 0xFFFF texels addressable
    t.tile.masks = t.tile.maskt = 0;
    t.sampleWidth = t.sampleHeight = 0xFFFF;
    t.exceedsTMEM = 1;
    t.sampledArea = Lumo::FixedRect(0, 0, 16, 16);
    recording().drawData.drawTiles.push_back(t);
    // No draw call refers to the tile: submission goes through the tile list itself.
    state.submitFrameWorkload();
    const DrawTile& result = handedOver(0).drawData.drawTiles[0];
    EXPECT_EQ(result.sampleWidth, 16);
    EXPECT_EQ(result.sampleHeight, 16);
    EXPECT_EQ(result.exceedsTMEM, 0); // 16 x 16 RGBA16 fits
    EXPECT_TRUE(handedOver(0).warnings.empty());
}

TEST_F(FrameSubmission, WarningsAppearOnlyInDeveloperMode) {
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer);
        configuration.developerMode = developer;
        // Read before the submission, which moves the cursor on to the next slot.
        const uint32_t slot = queue.writeCursorValue();
        DrawTile t = clampedTile();
        // Texel 8 on the left and 4 on the right, again with two fraction bits.
        t.tile.uls = 8 << 2; // left beyond right under clamp
        t.tile.lrs = 4 << 2;
        recording().drawData.drawTiles.push_back(DrawTile{}); // tile #0 is invalid and never checked
        recording().drawData.drawTiles.push_back(t);
        // Covers both tiles, so the invalid one is in range of a draw call and still gives no
        // warning.
        Lumo::DrawCall& drawCall = addDrawCall(0, 2);
        drawCall.otherModeL = 0x0C080000; // one cycle whose second-cycle blender differs from the first
        state.submitFrameWorkload();
        const auto& warnings = handedOver(slot).warnings;
        if (!developer) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        // Tile warnings come before blender warnings, and a tile warning's value is the index of
        // the tile, here 1.
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_EQ(warnings[0].kind, Lumo::WorkloadWarning::TextureTile);
        EXPECT_EQ(warnings[0].value, 1u);
        EXPECT_EQ(warnings[0].message,
                  "Texture tile #1: The tile uses horizontal clamp, but the left coordinate is a higher value than the "
                  "right coordinate. Only one column of pixels can be used.");
        EXPECT_EQ(warnings[1].kind, Lumo::WorkloadWarning::Blender);
        EXPECT_THAT(warnings[1].message, ::testing::StartsWith("Unable to provide a fast rendering path for blender"));
    }
}

TEST_F(FrameSubmission, StandardBlendersAndOtherCycleModesNeedNoWarning) {
    // Switched on so that an empty list means there was nothing to warn about, not that warnings
    // were held back.
    configuration.developerMode = true;
    // The blender settings of the two cycles sit in alternating bit pairs of the upper half of the
    // low mode word. 0x0C080000 sets 3 and 2 for the first cycle, and 0x03020000 sets the same for
    // the second. The last two rows keep the unequal word that warns in one-cycle mode, so only
    // the cycle type in bits 20 and 21 can account for the silence.
    const uint32_t modes[][2] = {
        {0x00000000, 0x0C080000 | 0x03020000}, // one cycle, both cycles alike (0x0F0A....)
        {0x00100000, 0x0C080000},              // two cycles
        {0x00300000, 0x0C080000},              // fill
    };
    for (const auto& mode : modes) {
        // Without tiles no texture warning can arise, leaving the blender as the only thing
        // judged.
        Lumo::DrawCall& drawCall = addDrawCall(0, 0);
        drawCall.otherModeH = mode[0];
        drawCall.otherModeL = mode[1];
    }
    state.submitFrameWorkload();
    EXPECT_TRUE(handedOver(0).warnings.empty());
}

// Every draw call leaves with the description its raster shader is chosen by and the colours the
// shaders read, each at the draw call's id; a draw tile has its GPU record.
TEST_F(FrameSubmission, EachDrawCallCarriesItsShaderDescriptionAndColoursAtItsId) {
    using Lumo::Projection;
    namespace Flag = Lumo::RenderFlag;
    constexpr uint32_t Smooth = 0x200000; // the microcode's smooth-shading bit
    // RSP triangles get NoFlatColor only when the geometry mode has the smooth bit, while RDP
    // rectangles and triangles have it regardless. blendAlphaZero marks the call whose alpha
    // threshold tests coverage alone: its blend alpha is sent as 0, whereas coverage times alpha
    // keeps the 0.5 that was set.
    struct Case {
        const char* name;
        uint32_t projection;
        uint32_t geometryMode;
        uint8_t ucodeFlags;
        uint32_t otherModeL;
        uint32_t flags;
        bool blendAlphaZero;
    };
    // The combine word holds the command's first word low (colour inputs a and c, which the shaders
    // read as ccH) and its second high.
    const Case cases[] = {
        {"smooth RSP triangles", Projection::Perspective, Smooth, 0, 0, Flag::NoFlatColor, false},
        {"flat RSP triangles", Projection::Orthographic, 0, 0, 0, 0, false},
        {"RDP rectangle", Projection::Rectangles, 0, 1, 0, Flag::NoFlatColor, false},
        {"RDP triangle", Projection::Triangles, 0, 0, 0, Flag::NoFlatColor, false},
        {"threshold on coverage", Projection::Rectangles, 0, 0, 0x2001, Flag::NoFlatColor, true},
        {"threshold on coverage times alpha", Projection::Rectangles, 0, 0, 0x3001, Flag::NoFlatColor, false},
    };
    Workload& w = recording();
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    for (const Case& c : cases) {
        Lumo::FramebufferPair& pair = w.fbPairs[0];
        // Each row gets its own projection in the shared pair, because the kind of projection
        // decides the flags. addDrawCall then adds to the newest one.
        pair.addProjection(0, uint8_t(c.projection));
        Lumo::DrawCall& drawCall = addDrawCall(0, 0);
        // The id is added to both halves, so that swapped halves or a neighbour's data would show.
        // Call 2 has 0x567A in the low word, read as ccH, and 0x00FC1236 in the high word, read as
        // ccL.
        drawCall.combine = (uint64_t(0x00FC1234u + drawCall.id) << 32) | (0x5678u + drawCall.id);
        drawCall.otherModeL = c.otherModeL;
        drawCall.otherModeH = 0x00000C00u + drawCall.id;
        drawCall.geometryMode = c.geometryMode;
        drawCall.smoothShadingMask = Smooth;
        drawCall.ucodeFlags = c.ucodeFlags;
        // The id is hidden in the alpha, so the colours read back at an index prove which call
        // they came from.
        drawCall.rdpParams.primColor = {0.25f, 0.5f, 0.75f, float(drawCall.id)};
        drawCall.rdpParams.blendColor = {0.1f, 0.2f, 0.3f, 0.5f};
    }
    // No draw call uses these tiles; the GPU records are expected for the whole list, one per
    // tile.
    w.drawData.drawTiles.resize(3);
    state.submitFrameWorkload();

    const Workload& out = handedOver(0);
    ASSERT_EQ(out.drawData.renderParams.size(), std::size(cases));
    ASSERT_EQ(out.drawData.rdpParams.size(), std::size(cases));
    EXPECT_EQ(out.drawData.gpuTiles.size(), 3u);
    const Lumo::FramebufferPair& pair = out.fbPairs[0];
    // Counts the calls visited, so that a missing projection cannot make the checks pass by
    // running none of them.
    uint32_t seen = 0;
    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        for (uint32_t k = 0; k < pair.projections[j].drawCallCount; k++, seen++) {
            const Lumo::DrawCall& drawCall = pair.projections[j].drawCalls[k];
            // Stops the test before a bad id is used as an index into the table.
            ASSERT_LT(drawCall.id, std::size(cases));
            const Case& c = cases[drawCall.id];
            SCOPED_TRACE(c.name);
            const Lumo::RenderParams& desc = drawCall.shaderDesc;
            EXPECT_EQ(desc.ccH, 0x5678u + drawCall.id);
            EXPECT_EQ(desc.ccL, 0x00FC1234u + drawCall.id);
            EXPECT_EQ(desc.omL, c.otherModeL);
            EXPECT_EQ(desc.omH, 0x00000C00u + drawCall.id);
            EXPECT_EQ(desc.flags, c.flags);
            EXPECT_EQ(drawCall.submitted, 1);
            // The description exists twice, on the call and in the array at its id, and the two
            // must agree byte for byte.
            EXPECT_EQ(std::memcmp(&out.drawData.renderParams[drawCall.id], &desc, sizeof(desc)), 0);
            const Lumo::RDPParams& colours = out.drawData.rdpParams[drawCall.id];
            EXPECT_EQ(colours.primColor.w, float(drawCall.id));
            EXPECT_EQ(colours.blendColor.x, 0.1f);
            EXPECT_EQ(colours.blendColor.w, c.blendAlphaZero ? 0.0f : 0.5f);
        }
    }
    EXPECT_EQ(seen, std::size(cases));
}

// The State's preset libraries reach every submitted frame: the enabled lights presets' lights go
// into the frame's light list, and a draw call a draw-call preset matches takes its material's
// attributes and interpolation flag, and the lights its material names, placed at the call.
TEST_F(FrameSubmission, MatchedPresetsSetTheMaterialsAndLightsOfTheFrame) {
    using Lumo::LightDescription;
    using Lumo::MaterialAttributes;
    Workload& w = recording();
    Lumo::DrawCall& matched = addDrawCall(0, 0);
    matched.geometryMode = 0x1;
    // Picks world transform 1, whose translation is set below. That is the place the material's
    // light is moved to.
    matched.maxWorldIndex = 1;
    matched.rdpParams.primColor = {0.5f, 0.5f, 0.5f, 1.0f};
    Lumo::DrawCall& other = addDrawCall(0, 0);
    other.geometryMode = 0x2;
    w.drawData.worldTransforms.resize(2);
    w.drawData.worldTransforms[1].m[3][0] = 100.0f;
    w.drawData.worldTransforms[1].m[3][1] = 200.0f;
    w.drawData.worldTransforms[1].m[3][2] = 300.0f;

    Lumo::PresetDrawCall preset;
    preset.key.geometryMode = 0x1;
    // Under the mask 0x3 the key 0x1 matches a mode whose two low bits are 01. The first call
    // passes and the second, with 0x2, does not. The attribute bit on the next line limits the
    // comparison to the geometry mode.
    preset.mask.geometryMode = 0x3;
    preset.mask.attribute = Lumo::DrawCallMask::GeometryModeBit;
    // The chain runs by name: the draw-call preset names a material, and the material names a
    // lights preset.
    preset.materialPresetName = "shiny";
    state.drawCallLibrary.presets["a"] = preset;
    Lumo::PresetMaterial shiny;
    shiny.description.roughnessFactor = 0.5f;
    shiny.description.reflectionFactor = 0.75f; // not enabled: stays at the default
    shiny.description.enabledAttributes = MaterialAttributes::RoughnessFactorBit;
    shiny.interpolationEnabled = false;
    shiny.lightPresetName = "lamp";
    shiny.lightScale = 2.0f;
    shiny.lightPrimColorTint = 1.0f;
    state.materialLibrary["shiny"] = shiny;
    LightDescription lamp;
    lamp.position = {1.0f, 0.0f, 0.0f};
    lamp.attenuationRadius = 10.0f;
    lamp.diffuseColor = {1.0f, 1.0f, 1.0f};
    LightDescription sun;
    sun.direction = {0.0f, -1.0f, 0.0f};
    sun.groupBits = 3;
    // The lamp's own preset is disabled: it lights only the calls whose material names it.
    state.lightsLibrary["lamp"].lights = {{"on", {lamp, true}}, {"off", {sun, false}}};
    state.lightsLibrary["lamp"].enabled = false;
    state.lightsLibrary["world"].lights = {{"sun", {sun, true}}};
    state.lightsLibrary["world"].enabled = true;
    state.submitFrameWorkload();

    const Workload& out = handedOver(0);
    const Lumo::Projection& projection = out.fbPairs[0].projections[0];
    ASSERT_EQ(projection.drawCallCount, 2u);
    // The neutral material with only the enabled attribute changed, which is also what keeps the
    // 0.75 reflection out.
    MaterialAttributes expected = MaterialAttributes::neutral();
    expected.roughnessFactor = 0.5f;
    // The workload keeps a material as plain bytes, so it is copied into a typed object before
    // being compared.
    const auto material = [](const uint8_t* bytes) {
        MaterialAttributes value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    };
    EXPECT_EQ(material(projection.drawCalls[0].materialParams), expected);
    EXPECT_EQ(projection.drawCalls[0].interpolationEnabled, 0);
    EXPECT_EQ(material(projection.drawCalls[1].materialParams), MaterialAttributes::neutral());
    EXPECT_EQ(projection.drawCalls[1].interpolationEnabled, 1);
    // There is an entry for every draw call, matched or not, because the array is read at the
    // call's id.
    ASSERT_EQ(out.drawData.materialParams.size(), 2u);
    EXPECT_EQ(material(out.drawData.materialParams[0].data()), expected);
    EXPECT_EQ(material(out.drawData.materialParams[1].data()), MaterialAttributes::neutral());

    // The world lights first, unchanged; then the lamp, scaled, moved to the call's world transform
    // and tinted by its primitive colour.
    ASSERT_EQ(out.extraList.size(), 2u);
    EXPECT_EQ(std::bit_cast<LightDescription>(out.extraList[0]), sun);
    LightDescription placed = lamp;
    // The scale applies to the light's own position before the move: 1 x 2 + 100 = 102. The radius
    // doubles from 10 to 20, and full tint multiplies the white light by the primitive colour 0.5.
    placed.position = {102.0f, 200.0f, 300.0f};
    placed.attenuationRadius = 20.0f;
    placed.diffuseColor = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(std::bit_cast<LightDescription>(out.extraList[1]), placed);

    // A changed library, with its cache cleared, is what the next frame matches against.
    state.drawCallLibrary.presets.clear();
    state.drawCallLibrary.clearCache();
    state.lightsLibrary["world"].enabled = false;
    Lumo::DrawCall& again = addDrawCall(0, 0);
    // The same mode that matched in the first frame, so a neutral result can only come from the
    // changed library.
    again.geometryMode = 0x1;
    state.submitFrameWorkload();
    const Workload& next = handedOver(1);
    EXPECT_EQ(material(next.fbPairs[0].projections[0].drawCalls[0].materialParams), MaterialAttributes::neutral());
    EXPECT_TRUE(next.extraList.empty());
}

TEST_F(FrameSubmission, DrawsIntoHDRTargetsSayTheirFormatInTheirDescription) {
    const Lumo::ShaderLibrary hdrLibrary(true, false);
    // Set on the live context after setup, since submission looks at the library there when it
    // builds the descriptions.
    state.ext.shaderLibrary = &hdrLibrary;
    recording().addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    recording().fbPairs[0].addProjection(0, uint8_t(Lumo::Projection::Rectangles));
    addDrawCall(0, 0);
    state.submitFrameWorkload();
    // The library is local to the test, while the State lives on in the fixture and must not keep
    // its address.
    state.ext.shaderLibrary = nullptr;
    EXPECT_EQ(handedOver(0).drawData.renderParams.at(0).flags, Lumo::RenderFlag::HDR | Lumo::RenderFlag::NoFlatColor);
}

TEST_F(FrameSubmission, TilesAreHashedAsTMEMStoodWhenTheirDrawCallWasRecorded) {
    // Two 8 x 4 RGBA16 loads of different texels into the same TMEM words, a draw call after each.
    for (uint32_t i = 0; i < 64; ++i) {
        // A load is 8 x 4 texels of 2 bytes, or 64 bytes. The second block starts 0x100 later, so
        // the two do not overlap.
        rdram[0x300000 + i] = uint8_t(i);
        rdram[0x300100 + i] = uint8_t(0xFF - i);
    }
    Lumo::TileDescriptor tile;
    tile.siz = 2;
    // Two 64-bit words hold a row of 8 texels at 16 bits.
    tile.line = 2;
    tile.lrs = 7 << 2;
    tile.lrt = 3 << 2;
    for (const uint32_t address : {0x300000u, 0x300100u}) {
        Lumo::LoadOperation load;
        load.type = Lumo::LoadType::Tile;
        load.tile = tile;
        load.texture = {address, 0, 2, 8};
        // The loads are only queued here; submission carries them out, which is how TMEM can be
        // seen as it stood between two draw calls.
        state.rdp->loadOperations.push_back(load);
    }
    DrawTile t;
    t.valid = true;
    t.tile = tile;
    t.sampleWidth = 8;
    t.sampleHeight = 4;
    // The tiles are identical, so only the contents of TMEM can make their hashes differ.
    recording().drawData.drawTiles = {t, t};
    // The last two arguments give a call its loads: the first call has load 0, the second load 1.
    // Each load must run before its call's tile is hashed and not all of them up front, or both
    // tiles would see the second texture.
    addDrawCall(0, 1, 0, 1);
    addDrawCall(1, 1, 1, 1);
    state.submitFrameWorkload();

    const auto& tiles = handedOver(0).drawData.drawTiles;
    EXPECT_NE(tiles[0].hash, 0u);
    EXPECT_NE(tiles[0].hash, tiles[1].hash);
    // The second is TMEM as it stands at the end of the frame.
    EXPECT_EQ(tiles[1].hash, Lumo::TMEMHasher::hash(state.rdp->tmem, tile, 8, 4, 0, Lumo::TMEMHasher::LatestVersion));
    EXPECT_TRUE(state.rdp->loadOperations.empty());
}

TEST_F(FrameSubmission, TheExtendedCommandsAreOffAndTheirStateResetAfterAFrame) {
    interpreter.extendedOpcode = 0xE0;
    // Every field gets a value different from the one it is reset to, so a field the reset forgets
    // would show.
    state.extendedState.block[0] = 1.0f;
    state.extendedState.value32 = 30;
    state.extendedState.value16 = 7;
    state.extendedState.value8 = 1;
    state.extendedState.valueF32 = 0.5f;
    state.extendedState.extendedAddressing = 1;
    state.submitFrameWorkload();

    EXPECT_EQ(interpreter.extendedOpcode, 0);
    const Lumo::ExtendedState& e = state.extendedState;
    EXPECT_EQ(e.block[0], 8092.0f);
    EXPECT_EQ(e.block[1], 8092.0f);
    EXPECT_EQ(e.block[2], 0.0f);
    EXPECT_EQ(e.value32, 0x00FFFFFFu);
    EXPECT_EQ(e.value16, 0);
    EXPECT_EQ(e.value8, 0);
    EXPECT_EQ(e.valueF32, 1.0f);
    EXPECT_EQ(e.extendedAddressing, 0);
    // The frame that set them carried them.
    EXPECT_EQ(handedOver(0).submittedFlag, 1);
    // The block is stored in the workload as raw bytes. The copy has to be made before the reset,
    // or it would hold 8092 and not 1.
    float block0 = 0.0f;
    std::memcpy(&block0, handedOver(0).submittedBlock, sizeof(block0));
    EXPECT_EQ(block0, 1.0f);
}

TEST_F(FrameSubmission, TheNextFrameStartsNewProjections) {
    // Cleared as though both matrices had already been used. Raising them again makes the next
    // frame's first draw open a projection in its own workload and not rely on one that was handed
    // over.
    state.rsp->projectionChanged = 0;
    state.rsp->modelViewChanged = 0;
    state.submitFrameWorkload();
    EXPECT_EQ(state.rsp->projectionChanged, 1);
    EXPECT_EQ(state.rsp->modelViewChanged, 1);
}

// Without a queue the State records every frame into the one workload it has; the RAM sync must be
// re-armed and the framebuffer manager's frame closed after every one of them, not just the first.
// A paused debugger's replay: the last handed-over workload is drawn again by a running workload
// thread with the views chosen since, and the last screen update is shown again after it.
class PausedReplay : public harness::RdramTest {
protected:
    // Keeps what the workload thread drew: the workload's slot, its views and its camera as drawn.
    struct Processor final : Lumo::WorkloadProcessor {
        // Whether the camera was on is copied at draw time, because the same workload is drawn
        // again later with another view.
        struct Drawn {
            uint32_t index;
            Lumo::WorkloadDraw draw;
            bool cameraEnabled;
        };
        bool findDisplayedFramebuffer(Workload&, const Lumo::WorkloadInfo&) override { return true; }
        void drawFrame(Workload& workload, const Lumo::WorkloadInfo&, const Lumo::WorkloadDraw& draw) override {
            // Drawing happens on the workload thread while the test reads the list, so both sides
            // take the lock.
            std::lock_guard lock(mutex);
            drawn.push_back({draw.workloadIndex, draw, workload.freeCamera.enabled});
        }
        std::vector<Drawn> snapshot() {
            // Returns a copy, so the caller can look at it after the lock is released.
            std::lock_guard lock(mutex);
            return drawn;
        }
        std::mutex mutex;
        std::vector<Drawn> drawn;
    };
    struct Screens final : Lumo::ScreenUpdateQueue {
        std::mutex& framebufferOperationsMutex() override { return operations; }
        std::mutex& renderTargetMutex() override { return targets; }
        void queueScreenUpdate(Lumo::ScreenUpdate&&) override {}
        // Records the request and reports success, which lets replayPausedFrame succeed as well.
        bool repeatLastScreenUpdate(const Lumo::ScreenReplay& replay) override {
            replays.push_back(replay);
            return true;
        }
        std::mutex operations, targets;
        std::vector<Lumo::ScreenReplay> replays;
    };

    PausedReplay() {
        state.ext.interpreter = &interpreter;
        interpreter.setState(&state);
        Lumo::ExternalContext context = state.ext;
        context.workloadQueue = &queue;
        state.setup(context);
        Lumo::WorkloadQueue::External ext;
        ext.processor = &processor;
        ext.sharedResources = &shared;
        // Claims every present is done, so the workload thread is not held up by a display that
        // does not exist here.
        ext.waitForPresentId = [](uint64_t) { return true; };
        ext.clock = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
        // Kept for the test to assert, as a constructor cannot use gtest's fatal assertions.
        started = queue.setup(ext);
    }
    ~PausedReplay() override {
        // The thread uses the processor and the shared resources, so it must have ended before the
        // members go. The stop has to be requested first, or the join would have nothing to end
        // it.
        queue.requestStop();
        queue.join();
    }

    uint32_t mi = 0;
    Processor processor;
    Lumo::SharedResources shared;
    Screens screens;
    Lumo::WorkloadQueue queue;
    State state{rdram, &mi, nullptr};
    Lumo::DisplayListInterpreter interpreter{Lumo::GBIDatabase{}};
    bool started = false;
};

TEST_F(PausedReplay, TheLastWorkloadIsDrawnAndShownAgainWithTheCurrentViews) {
    ASSERT_TRUE(started);
    // Nothing handed over, or nowhere to show it: nothing to replay.
    EXPECT_FALSE(state.replayPausedFrame());
    Workload& w = *state.workload;
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    state.submitFrameWorkload();
    EXPECT_FALSE(state.replayPausedFrame()) << "no screen-update queue";
    state.screenUpdateQueue = &screens;
    // The first drawing must be over before the replay, which uses the same workload again. The
    // time limit turns a stuck thread into a failure.
    ASSERT_TRUE(queue.waitForWorkloadId(1, std::chrono::seconds(5)));

    struct Case {
        int32_t pairLimit;
        int32_t drawCallLimit;
        bool camera;
    };
    // The first row limits the view and turns the camera on. The second lifts the limits with -1
    // and turns it off, which shows that a replay does not keep the views of the one before.
    const Case cases[] = {{0, 3, true}, {-1, -1, false}};
    uint64_t id = 1;
    for (const Case& c : cases) {
        state.debuggerPaused = true;
        state.debuggerPauseWeight = 0.25f;
        state.debuggerFramebufferPairLimit = c.pairLimit;
        state.debuggerDrawCallLimit = c.drawCallLimit;
        state.debuggerViewedAddress = 0x100000;
        state.debuggerCamera.enabled = c.camera;
        const uint64_t presentBefore = state.presentCounter;
        ASSERT_TRUE(state.replayPausedFrame());
        // Each replay takes a new workload id although it draws an old slot, so that waiting for
        // the id means waiting for this replay and not an earlier one.
        ++id;
        ASSERT_TRUE(queue.waitForWorkloadId(id, std::chrono::seconds(5)));
        const auto drawn = processor.snapshot();
        ASSERT_FALSE(drawn.empty());
        const auto& last = drawn.back();
        EXPECT_EQ(last.index, 0u) << "the workload handed over last";
        EXPECT_EQ(last.draw.framebufferPairLimit, c.pairLimit);
        EXPECT_EQ(last.draw.drawCallLimit, c.drawCallLimit);
        EXPECT_EQ(last.cameraEnabled, c.camera);
        EXPECT_TRUE(queue.info(0).paused);
        EXPECT_EQ(state.submittedWorkloadId, id);

        // The first submission had id 1 and no replay, so the count of replays stays one below the
        // id.
        ASSERT_EQ(screens.replays.size(), id - 1);
        const Lumo::ScreenReplay& replay = screens.replays.back();
        EXPECT_EQ(replay.workloadId, id) << "shown after the replay is drawn";
        EXPECT_EQ(replay.presentId, presentBefore + 1);
        EXPECT_EQ(replay.alternateAddress, 0x100000);
        // With a pair limit, 0 included, the screen shows the address being viewed; -1 shows the
        // usual one.
        EXPECT_EQ(replay.useAlternateAddress, c.pairLimit >= 0);
    }
    // The ring was not moved: the game's next frame still records into the next slot.
    EXPECT_EQ(queue.writeCursorValue(), 1u);
}

TEST(FrameSubmissionEveryFrame, RamSyncIsReArmedAfterEveryFrame) {
    std::vector<uint8_t> memory(0x400000);
    uint32_t mi = 0;
    State state{memory.data(), &mi, nullptr};
    state.rdramSize = memory.size();
    Workload workload;
    workload.reset();
    // There is no setup here, so the workload is attached by hand, and being outside any ring it
    // has to be reset by the test.
    state.workload = &workload;
    for (uint64_t frame = 1; frame <= 4; ++frame) {
        state.ramSyncPending = 0; // what the first display list's RAM sync leaves
        state.submitFrameWorkload();
        EXPECT_EQ(state.ramSyncPending, 1) << "frame " << frame;
        EXPECT_EQ(state.framebufferManager.getFrameCounter(), frame);
        // With no queue there is no next slot, so the State must go on with the same workload.
        EXPECT_EQ(state.workload, &workload);
    }
}

} // namespace

namespace {

// log2 is the exponent of the sample count: 8 samples give 3, and 1 gives 0.
struct SetupCase {
    const char* name;
    Lumo::UserConfiguration::Antialiasing antialiasing;
    bool sampleLocations;
    uint32_t samples, log2;
};

// Uses a fake device and worker, so the State can create its GPU objects without a real GPU. There
// is no workload queue, as nothing is submitted.
class StateSetup : public harness::RdramTest {
protected:
    // The context holds only addresses, so the configuration passed in has to outlive the use of
    // the State.
    Lumo::ExternalContext context(Lumo::UserConfiguration& configuration) {
        Lumo::ExternalContext c;
        c.device = &device;
        c.framebufferWorker = &worker;
        c.shaderLibrary = &library;
        c.userConfiguration = &configuration;
        return c;
    }

    harness::FakeRenderDevice device;
    // Built from the device's address, which is why the device is declared first.
    lumo_test::FakeCommandWorker worker{&device};
    Lumo::ShaderLibrary library{true, false};
    uint32_t mi = 0;
    State state{rdram, &mi, nullptr};
};

TEST_F(StateSetup, MakesItsGPUObjectsAndTheTargetsMultisampling) {
    // Multisampling needs sample locations from the device: without them the 4x setting drops to
    // one sample.
    const SetupCase cases[] = {
        {"no antialiasing", Lumo::UserConfiguration::Antialiasing::None, true, 1, 0},
        {"4x", Lumo::UserConfiguration::Antialiasing::MSAA4X, true, 4, 2},
        {"8x", Lumo::UserConfiguration::Antialiasing::MSAA8X, true, 8, 3},
        {"4x without sample locations", Lumo::UserConfiguration::Antialiasing::MSAA4X, false, 1, 0},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lumo::UserConfiguration configuration;
        configuration.antialiasing = c.antialiasing;
        device.capabilities.sampleLocations = c.sampleLocations;
        // No row expects 7, so a setup that failed to write the value would be caught, even in the
        // rows that expect 0.
        state.multisamplingLog2 = 7;
        state.setup(context(configuration));
        EXPECT_NE(state.framebufferRenderer, nullptr);
        EXPECT_NE(state.framebufferCache, nullptr);
        EXPECT_NE(state.drawDescriptorSets, nullptr);
        EXPECT_EQ(state.renderTargetManager.multisampling.sampleCount, c.samples);
        // Follows from the fixture's shader library, built with its first argument true.
        EXPECT_TRUE(state.renderTargetManager.usesHDR);
        EXPECT_EQ(state.multisamplingLog2, c.log2);
        EXPECT_EQ(state.ext.userConfiguration, &configuration);
    }
}

TEST_F(StateSetup, ASecondSetupReplacesTheObjects) {
    Lumo::UserConfiguration configuration;
    state.setup(context(configuration));
    // Only the addresses are kept for comparison; the objects behind them are gone after the
    // second setup and must not be used.
    const void* renderer = state.framebufferRenderer.get();
    const void* cache = state.framebufferCache.get();
    const void* sets = state.drawDescriptorSets.get();
    state.setup(context(configuration));
    // Each new object exists before the old one goes, so neither address can be reused.
    EXPECT_NE(state.framebufferRenderer.get(), renderer);
    EXPECT_NE(state.framebufferCache.get(), cache);
    EXPECT_NE(state.drawDescriptorSets.get(), sets);
}

TEST_F(StateSetup, WithoutADeviceNothingIsMade) {
    Lumo::UserConfiguration configuration;
    Lumo::ExternalContext c = context(configuration);
    c.device = nullptr;
    // A value to find again: without a device, setup has to leave the multisampling as it was and
    // not reset it to 0.
    state.multisamplingLog2 = 2;
    state.setup(c);
    EXPECT_EQ(state.framebufferRenderer, nullptr);
    EXPECT_EQ(state.framebufferCache, nullptr);
    EXPECT_EQ(state.multisamplingLog2, 2u);
}

} // namespace
