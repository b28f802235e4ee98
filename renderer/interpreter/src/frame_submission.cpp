// The end of a frame: the last draw call and framebuffer pair are closed, the texture tiles and
// blenders checked, the frame's TMEM loads replayed to request its textures, and the workload is
// handed to the workload thread with the frame's facts; then the per-frame state starts over.
//
// Every per-frame step runs every frame. In particular the framebuffer records are hashed and the
// RAM sync re-armed after each frame, not only after a frame that chose the ubershader: otherwise
// the CPU's framebuffer writes stop reaching the screen after the first frame and the texture
// cache's locks never drop.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <xxhash.h>

#include "lumo/display_list_interpreter.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/matrix.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/rdp.h"
#include "lumo/renderer_configuration.h"
#include "lumo/rsp.h"
#include "lumo/shader_library.h"
#include "lumo/state.h"
#include "lumo/texture_cache.h"
#include "lumo/tmem_hasher.h"
#include "lumo/user_configuration.h"
#include "lumo/workload_ring.h"

namespace Lumo {

namespace {

constexpr const char* ClampSWarning =
    "Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value than the right "
    "coordinate. Only one column of pixels can be used.";
constexpr const char* ClampTWarning =
    "Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value than the bottom "
    "coordinate. Only one row of pixels can be used.";
constexpr const char* TMEMWarning =
    "Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big mask or big clamp "
    "coordinates. Unable to provide a fast path for texture sampling.";
constexpr const char* BlenderWarning = "Unable to provide a fast rendering path for blender with non-standard "
                                       "behavior. The render mode might not be intentional.";

// Textures unused this many frames leave the render-target manager's released list.
constexpr uint64_t ReleasedTargetAge = 128;
constexpr uint32_t LargestSample = 4096;
constexpr uint32_t CycleCopy = 2;
constexpr uint32_t CycleFill = 3;

void addTileWarning(Workload& workload, const char* format, uint32_t tile) {
    char text[256];
    std::snprintf(text, sizeof(text), format, tile);
    workload.addWarning(text, tile, WorkloadWarning::TextureTile);
}

bool axisClamped(uint8_t mode, uint8_t mask) { return (mode & 2) != 0 || mask == 0; }

// The texels of one axis the draw call's texture coordinates reach, counted from the tile's
// origin; a clamped axis never reaches past its clamp edge nor starts before the origin. Without
// measured coordinates the axis reaches as far as it can address (`addressable`).
uint32_t usedTexels(int32_t minCoord, int32_t maxCoord, uint8_t shift, uint16_t ul, uint16_t lr, bool clamped,
                    uint32_t addressable) {
    if (maxCoord < minCoord) return addressable;
    const double scale = tileShiftScale(shift);
    const int64_t origin = ul / 4;
    int64_t low = static_cast<int64_t>(std::floor(minCoord * scale)) - origin;
    int64_t high = static_cast<int64_t>(std::ceil(maxCoord * scale)) - origin;
    if (clamped) {
        // The clamp edge is the last texel the axis reaches.
        high = std::min<int64_t>(high, (int64_t{lr} - ul + 3) / 4 + 1);
        low = std::max<int64_t>(low, 0);
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(high - low, 1, 0xFFFF));
}

// 2^mask, or the used span when there is no mask or the span fits within it.
uint32_t sampledTexels(uint32_t used, uint8_t mask) {
    if (mask == 0) return used;
    const uint32_t wrapped = 1u << std::min<uint8_t>(mask, 15);
    return used <= wrapped ? used : wrapped;
}

// One cycle blends with what the render mode gives the second cycle; the standard one-cycle modes
// repeat the first cycle's selection there, which the fast path assumes.
bool blenderOnFastPath(uint32_t otherModeH, uint32_t otherModeL) {
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    if (cycleType != 0) return true;
    return ((otherModeL >> 18) & 0x3333) == ((otherModeL >> 16) & 0x3333);
}

// Every draw call of the frame's pairs and projections in order, within the counts recorded.
template <typename Visit>
void forEachDrawCall(Workload& workload, Visit visit) {
    for (uint32_t p = 0; p < workload.fbPairCount && p < workload.fbPairs.size(); ++p) {
        FramebufferPair& pair = workload.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); ++j) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount && k < projection.drawCalls.size(); ++k) {
                visit(projection, projection.drawCalls[k]);
            }
        }
    }
}

// The draw call's raster shader description, from its combine and other-mode words and how it
// is drawn; and its RDP record as the shaders read it.
void describeDrawCall(DrawCall& drawCall, const Projection& projection, bool hdr) {
    // The combiner command's first word (its mux inputs a and c of both cycles) is the low half of
    // `combine`; the raster shaders read it as ccH.
    RenderParams& desc = drawCall.shaderDesc;
    desc.ccH = static_cast<uint32_t>(drawCall.combine);
    desc.ccL = static_cast<uint32_t>(drawCall.combine >> 32);
    desc.omL = drawCall.otherModeL;
    desc.omH = drawCall.otherModeH;
    desc.flags = 0;
    // RDP draws are always shaded per vertex; RSP draws when smooth shading is on.
    const bool smooth = !projection.usesRSPMatrices() || (drawCall.geometryMode & drawCall.smoothShadingMask) != 0;
    if (smooth) desc.flags |= RenderFlag::NoFlatColor;
    if (hdr) desc.flags |= RenderFlag::HDR;
    drawCall.submitted = 1;
}

RDPParams shaderRDPParams(const DrawCall& drawCall) {
    RDPParams params = drawCall.rdpParams;
    // Alpha compare against a threshold, selecting coverage as alpha without multiplying it in,
    // compares with no blend alpha.
    if ((drawCall.otherModeL & 0x3003) == 0x2001) params.blendColor.w = 0.0f;
    return params;
}

// What makes two reinterpretations of a tile copy the same; zero-filled so it hashes as bytes.
struct ReinterpretKey {
    uint64_t copyId = 0;
    uint64_t tlutHash = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t texelShift = 0;
    uint32_t texelMask = 0xFFFFFFFFu;
    uint8_t srcSiz = 0;
    uint8_t srcFmt = 0;
    uint8_t dstSiz = 0;
    uint8_t dstFmt = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(ReinterpretKey) == 40);

// The palette a colour-indexed tile reads from the upper half of TMEM (16 entries of a 4-bit
// tile's palette, or all 256), as XXH3; 0 for a tile without one.
uint64_t paletteHash(const TMEMImage& tmem, const TileDescriptor& tile, uint32_t tlut) {
    if (tlut == 0 || tile.fmt != 2) return 0;
    constexpr uint32_t EntryBytes = 8; // each entry is stored four times
    const uint32_t first = tile.siz == 0 ? (tile.palette & 15u) * 16 : 0;
    const uint32_t count = tile.siz == 0 ? 16 : 256;
    return XXH3_64bits(tmem.data() + TMEMBytes / 2 + first * EntryBytes, count * EntryBytes);
}

} // namespace

void State::validateTextureTiles(bool warnings) {
    std::vector<DrawTile>& tiles = workload->drawData.drawTiles;
    for (uint32_t i = 0; i < tiles.size(); ++i) {
        DrawTile& t = tiles[i];
        if (!t.valid) continue;
        const TileDescriptor& d = t.tile;
        const bool clampS = axisClamped(d.cms, d.masks);
        const bool clampT = axisClamped(d.cmt, d.maskt);
        if (warnings && clampS && d.lrs < d.uls) addTileWarning(*workload, ClampSWarning, i);
        if (warnings && clampT && d.lrt < d.ult) addTileWarning(*workload, ClampTWarning, i);
        if (t.fromTileCopy == 0 && t.exceedsTMEM == 0) continue;

        const FixedRect& used = t.sampledArea;
        const uint32_t width =
            sampledTexels(usedTexels(used.ulx, used.lrx, d.shifts, d.uls, d.lrs, clampS, t.sampleWidth), d.masks);
        const uint32_t height =
            sampledTexels(usedTexels(used.uly, used.lry, d.shiftt, d.ult, d.lrt, clampT, t.sampleHeight), d.maskt);
        if (t.fromTileCopy != 0) {
            // A copy too small for what the draw call reads would show its border: TMEM has it all.
            if (t.tileCopyWidth >= width && t.tileCopyHeight >= height) {
                t.exceedsTMEM = 0;
            } else {
                t.fromTileCopy = 0;
                t.hash = 0; // it held the copy's id
            }
        }
        if (t.exceedsTMEM != 0 && (t.sampleWidth > LargestSample || t.sampleHeight > LargestSample)) {
            t.sampleWidth = static_cast<uint16_t>(width);
            t.sampleHeight = static_cast<uint16_t>(height);
            t.exceedsTMEM = tileExceedsTMEM(d, width, height, t.tlut != 0) ? 1 : 0;
        }
        if (t.exceedsTMEM != 0 && warnings) addTileWarning(*workload, TMEMWarning, i);
    }
}

void State::requestFrameTextures() {
    std::vector<DrawTile>& tiles = workload->drawData.drawTiles;
    const std::vector<LoadOperation>& loads = rdp->loadOperations;
    const uint64_t frame = frameCounter;
    size_t loadCursor = 0;
    const auto request = [&](DrawTile& t) {
        if (!t.valid || t.fromTileCopy != 0) return;
        const auto width = static_cast<uint16_t>(std::min<uint32_t>(t.sampleWidth, LargestSample));
        const auto height = static_cast<uint16_t>(std::min<uint32_t>(t.sampleHeight, LargestSample));
        if (ext.frameTextureCache == nullptr) {
            // Nothing to request from: the hash alone, which frame matching compares.
            if (t.hash == 0) {
                t.hash = t.exceedsTMEM != 0
                             ? XXH3_64bits(rdp->tmem.data(), TMEMBytes)
                             : TMEMHasher::hash(rdp->tmem, t.tile, width, height, t.tlut, TMEMHasher::LatestVersion);
            }
        } else if (t.hash != 0) {
            textureUploadTracker.requestTexture(*this, *ext.frameTextureCache, frame, width, height, t.hash);
        } else if (t.exceedsTMEM != 0) {
            t.hash = textureUploadTracker.hashTmemRangeAndRequest(*this, t, *ext.frameTextureCache, frame, 0, TMEMBytes,
                                                                  width, height, t.tlut);
        } else {
            t.hash =
                textureUploadTracker.hashTmemAndRequest(*this, t, *ext.frameTextureCache, frame, width, height, t.tlut);
        }
    };
    // A tile copy read with another pixel size or format is reinterpreted into a copy of its own,
    // once per frame for each source, palette and format.
    const auto reinterpret = [&](FramebufferPair& pair, DrawTile& t) {
        if (t.fromTileCopy == 0 || t.reinterpret == 0) return;
        ReinterpretKey key;
        key.copyId = t.hash;
        key.tlutHash = paletteHash(rdp->tmem, t.tile, t.tlut);
        key.srcSiz = t.reinterpretSiz;
        key.srcFmt = t.reinterpretFmt;
        key.dstSiz = t.tile.siz;
        key.dstFmt = t.tile.fmt;
        key.width = t.tileCopyWidth;
        key.height = t.tileCopyHeight;
        if (t.lineWidth >= 1024 && t.lineWidth % 1024 == 0 && (t.lineWidth & (t.lineWidth - 1)) == 0) {
            key.texelShift = static_cast<uint32_t>(std::countr_zero(t.lineWidth));
            key.texelMask = t.lineWidth - 1;
        }
        const uint64_t keyHash = XXH3_64bits(&key, sizeof(key));
        const auto known = reinterpretedTiles.find(keyHash);
        if (known != reinterpretedTiles.end()) {
            t.hash = known->second;
            return;
        }
        const uint64_t id = framebufferManager.findTileCopyId(t.tileCopyWidth, t.tileCopyHeight);
        const uint32_t texelShift[2] = {key.texelShift, 0};
        const uint32_t texelMask[2] = {key.texelMask, 0xFFFFFFFFu};
        FramebufferOperation& operation = pair.startOperations.emplace_back(); // after the copy is made
        FramebufferManager::makeReinterpretTileOperation(operation, key.copyId, key.srcSiz, key.srcFmt, id, key.dstSiz,
                                                         key.dstFmt, 1, 1, texelShift, texelMask, key.tlutHash, t.tlut);
        reinterpretedTiles.emplace(keyHash, id);
        t.hash = id;
    };
    // TMEM is rebuilt load by load, so each draw call's tiles are hashed as TMEM stood when it was
    // recorded.
    for (uint32_t p = 0; p < workload->fbPairCount && p < workload->fbPairs.size(); ++p) {
        FramebufferPair& pair = workload->fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); ++j) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount && k < projection.drawCalls.size(); ++k) {
                const DrawCall& drawCall = projection.drawCalls[k];
                const size_t loadEnd =
                    std::min<size_t>(uint64_t{drawCall.loadOperationStart} + drawCall.loadOperationCount, loads.size());
                for (; loadCursor < loadEnd; ++loadCursor) rdp->executeLoad(loads[loadCursor]);
                const size_t tileEnd =
                    std::min<size_t>(uint64_t{drawCall.tileIndex} + drawCall.tileCount, tiles.size());
                for (size_t t = drawCall.tileIndex; t < tileEnd; ++t) {
                    reinterpret(pair, tiles[t]);
                    request(tiles[t]);
                }
            }
        }
    }
    // The loads after the last draw call still shape TMEM for the next frame's first draws.
    for (; loadCursor < loads.size(); ++loadCursor) rdp->executeLoad(loads[loadCursor]);
}

void State::applyFramePresets() {
    static_assert(sizeof(SceneLight) == sizeof(LightDescription));
    static_assert(sizeof(MaterialAttributes) == sizeof(DrawCall::materialParams));
    DrawData& data = workload->drawData;
    std::vector<LightDescription> lights;
    appendSceneLights(lightsLibrary, lights);
    data.materialParams.assign(workload->drawCallCount, {});
    forEachDrawCall(*workload, [&](const Projection&, DrawCall& drawCall) {
        // A call whose world transform was never recorded places its lights at the origin.
        const float4x4& world = drawCall.maxWorldIndex < data.worldTransforms.size()
                                    ? data.worldTransforms[drawCall.maxWorldIndex]
                                    : identityMatrix();
        MaterialAttributes material;
        applyMaterialPresets(drawCallLibrary, materialLibrary, lightsLibrary, drawCallKey(drawCall, data.drawTiles),
                             defaultMaterial, world, drawCall.rdpParams.primColor, drawCall.rdpParams.envColor,
                             material, drawCall.interpolationEnabled, lights);
        std::memcpy(drawCall.materialParams, &material, sizeof(material));
        if (drawCall.id < workload->drawCallCount)
            std::memcpy(data.materialParams[drawCall.id].data(), &material, sizeof(material));
    });
    for (const LightDescription& light : lights) workload->extraList.push_back(std::bit_cast<SceneLight>(light));
}

bool State::replayPausedFrame() {
    if (ext.workloadQueue == nullptr || screenUpdateQueue == nullptr || submittedWorkloadId == 0) return false;
    WorkloadRing& queue = *ext.workloadQueue;
    // The workload thread must be done with the workload before it is changed: the inspector wrote
    // its highlights into it, and the views go in now.
    if (!queue.waitForWorkloadId(submittedWorkloadId, RamWriteBackWait)) return false;
    queue.waitForIdle();
    const uint32_t last = queue.previousCursor();
    WorkloadInfo& info = queue.info(last);
    // A new id: the present waits for the replay, not for the first drawing. The present the
    // workload waits for stays the one it was drawn after, already shown.
    info.workloadId = ++frameCounter;
    info.paused = true;
    info.pauseWeight = debuggerPauseWeight;
    info.framebufferPairLimit = debuggerFramebufferPairLimit;
    info.drawCallLimit = debuggerDrawCallLimit;
    queue.workload(last).freeCamera = debuggerCamera;
    submittedWorkloadId = info.workloadId;
    submittedInfo = info;
    queue.repeatLastWorkload();

    ScreenReplay replay;
    replay.presentId = ++presentCounter;
    replay.workloadId = info.workloadId;
    replay.alternateAddress = static_cast<int32_t>(debuggerViewedAddress);
    replay.useAlternateAddress = debuggerFramebufferPairLimit >= 0;
    screenUpdateQueue->repeatLastScreenUpdate(replay);
    return true;
}

void State::submitFrameWorkload(bool writeBackToRam) {
    // The last frame's images go into RDRAM before this one ends, once the workload thread has
    // drawn them (it takes the render-target lock for that).
    waitForRamWriteBacks();
    // The framebuffer manager and render targets are shared with the workload thread: held while
    // they are read or changed, let go around the waits on other threads and the hand-off.
    RenderTargetLock targets(renderTargetMutex());
    if (workload == nullptr) {
        // Nothing was recorded: only the per-frame state starts over.
        disableExtendedGBI();
        extendedState = ExtendedState{};
        rsp->resetExtendedState();
        rdp->resetExtendedAlignment();
        rdp->loadOperations.clear();
        loadOperationsSeen = 0;
        ramSyncPending = 1;
        return;
    }

    // 1-2. The last draw call and pair are closed; operations still pending go into a pair.
    checkPendingRamCopies();
    flush();
    submitFramebufferPair(FlushReason::ProcessedAllDisplayLists);
    if (!pendingFramebufferOperations.empty() || !pendingRamAddresses.empty()) {
        if (workload->fbPairCount == 0) {
            const TextureImage& color = rdp->colorImage;
            workload->addFramebufferPair(color.address, color.fmt, color.siz, color.width, rdp->depthImageAddress);
            workload->fbPairs[0].flushReason = static_cast<uint32_t>(FlushReason::ProcessedAllDisplayLists);
        }
        FramebufferPair& last = workload->fbPairs[workload->fbPairCount - 1];
        last.startOperations.insert(last.startOperations.end(), pendingFramebufferOperations.begin(),
                                    pendingFramebufferOperations.end());
        pendingFramebufferOperations.clear();
        last.syncedFramebuffers.insert(last.syncedFramebuffers.end(), pendingRamAddresses.begin(),
                                       pendingRamAddresses.end());
        pendingRamAddresses.clear();
    }

    // 3. The frame's extended values travel with it.
    static_assert(sizeof(workload->submittedBlock) == sizeof(extendedState.block));
    std::memcpy(workload->submittedBlock, extendedState.block, sizeof(extendedState.block));
    workload->submittedFlag = extendedState.value8;
    workload->ditherNoiseStrength = extendedState.valueF32;
    const bool warnings = ext.userConfiguration != nullptr && ext.userConfiguration->developerMode;

    // 4. Texture tiles.
    validateTextureTiles(warnings);

    // 5. Blenders, the draw calls' shader descriptions and records (one of each kind per draw
    // call, at its id: the shaders read them by it), and the raster shaders the frame needs.
    const bool hdr = ext.shaderLibrary != nullptr && ext.shaderLibrary->usesHDR;
    DrawData& data = workload->drawData;
    data.rdpParams.assign(workload->drawCallCount, RDPParams{});
    data.renderParams.assign(workload->drawCallCount, RenderParams{});
    forEachDrawCall(*workload, [&](const Projection& projection, DrawCall& drawCall) {
        if (warnings && !blenderOnFastPath(drawCall.otherModeH, drawCall.otherModeL)) {
            workload->addWarning(BlenderWarning, drawCall.id, WorkloadWarning::Blender);
        }
        describeDrawCall(drawCall, projection, hdr);
        if (drawCall.id < workload->drawCallCount) {
            data.rdpParams[drawCall.id] = shaderRDPParams(drawCall);
            data.renderParams[drawCall.id] = drawCall.shaderDesc;
        }
        const uint32_t cycleType = (drawCall.otherModeH >> 20) & 3;
        const bool drawnByShader = cycleType != CycleCopy && cycleType != CycleFill;
        if (ext.rasterShaderCache != nullptr && drawnByShader) ext.rasterShaderCache->submit(drawCall.shaderDesc);
    });

    // 6. Textures, as TMEM held them for each draw call.
    texturePool.releaseAll();
    requestFrameTextures();
    // One GPU record per draw tile; the workload thread fills them once it knows the textures.
    workload->drawData.gpuTiles.resize(workload->drawData.drawTiles.size());
    // The presets match on the tiles' hashes, now known.
    applyFramePresets();
    rdp->loadOperations.clear();
    loadOperationsSeen = 0;

    // 7-8. The frame's uploads are complete before the textures they use are evicted.
    targets.release();
    if (ext.frameTextureCache != nullptr) {
        ext.frameTextureCache->waitForGPUUploads();
        std::vector<uint64_t> evicted;
        if (ext.frameTextureCache->evictTextures(frameCounter, evicted)) textureUploadTracker.forget(evicted);
    }
    targets.retake();
    if (framebufferCache != nullptr)
        renderTargetManager.destroyReleased(frameCounter, ReleasedTargetAge, *framebufferCache);

    // 9. Every frame: the texture locks drop, the framebuffers drawn are hashed so the next RAM sync
    // sees what the CPU changes in them, and that sync runs at the next display list.
    if (ext.frameTextureCache != nullptr) ext.frameTextureCache->decrementLock();
    framebufferManager.hashUsedFramebuffers(rdram, rdramSize);
    if (framebufferRenderer != nullptr) framebufferRenderer->advanceFrame();
    ramSyncPending = 1;

    // 10-12. The frame's facts go with it to the workload thread; finishing the frame record counts
    // the frame.
    fillFrameRecord(*workload, debuggerPaused);
    if (inspectFrame) {
        targets.release(); // the editor waits for the workload thread, which takes this lock
        inspectFrame(*workload);
        targets.retake();
    }
    WorkloadFrameRecord& record = workload->frameRecord;
    if (const uint32_t rate = extendedState.value32 & 0xFFFF; rate != 0xFFFF) record.gameFrameRate = rate;
    WorkloadInfo info;
    info.gameFrameRate = record.gameFrameRate;
    if (viHistory.current().registers.isVisible()) {
        info.outputWidth = record.outputWidth;
        info.outputHeight = record.outputHeight;
        info.viAspectScale = record.viAspectScale;
    }
    info.framebufferPairLimit = debuggerFramebufferPairLimit;
    info.drawCallLimit = debuggerDrawCallLimit;
    info.paused = debuggerPaused;
    info.pauseWeight = debuggerPauseWeight;
    info.workloadId = frameCounter;
    info.presentId = presentCounter;
    displayListProfiler.end();
    displayListProfiler.log();
    submittedInfo = info;
    submittedWorkloadId = info.workloadId;
    // Render to RAM: the images this frame drew come back once the workload thread has drawn them.
    if (writeBackToRam) registerRamWriteBacks(info.workloadId);
    // 13. Present Early shows a frame that drew the VI's framebuffer as soon as it is handed over.
    const VIRegisters shownVI = viHistory.current().registers;
    bool presentEarly = false;
    // The frame record counted this frame: a count of 1 is the first.
    if (frameCounter > 1 && ext.enhancementConfiguration != nullptr &&
        ext.enhancementConfiguration->presentationMode == EnhancementConfiguration::PresentationMode::PresentEarly) {
        for (uint32_t i = 0; i < workload->fbPairCount && i < workload->fbPairs.size(); i++) {
            const FramebufferPair& pair = workload->fbPairs[i];
            presentEarly =
                presentEarly || (pair.colorAddress == shownVI.framebufferAddress() &&
                                 pair.colorWidth == shownVI.WIDTH && pair.colorSiz == shownVI.framebufferPixelSize());
        }
    }
    targets.release(); // the hand-off waits for the workload thread when the ring is full
    if (ext.workloadQueue != nullptr) {
        ext.workloadQueue->info(ext.workloadQueue->writeCursorValue()) = info;
        if (ext.workloadQueue->advanceCursor()) {
            workload = &ext.workloadQueue->workload(ext.workloadQueue->writeCursorValue());
        }
    }
    displayListProfiler.start();
    if (presentEarly) updateScreen(shownVI, operationContext(ext.framebufferWorker, ext.shaderLibrary));

    // 14. The next frame starts clean.
    targets.retake();
    workload->resetForReuse(workload->frameToken);
    workload->frameState.counter = static_cast<uint32_t>(frameCounter);
    rsp->projectionChanged = 1;
    rsp->modelViewChanged = 1;
    framebufferManager.resetFrame();
    framebufferManager.resetFrameUse();
    reinterpretedTiles.clear();
    disableExtendedGBI();
    extendedState = ExtendedState{};
    rsp->resetExtendedState();
    rdp->resetExtendedAlignment();
    if (frameHandedOver) {
        targets.release();
        frameHandedOver();
    }
}

} // namespace Lumo
