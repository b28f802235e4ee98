// The workload record and its pair, projection and draw-call operations.
#include "lumo/workload.h"

#include <algorithm>
#include <cstdio>

#include "lumo/matrix.h"

namespace Lumo {

// Both steps must pass and either sign counts, so dsdx 1024 with dtdy -1024 is accepted, while
// dsdx 2048 fails whatever dtdy holds.
bool DrawCall::hasUnitTexRectScale() const {
    const auto unit = [](int16_t step) { return step == 1024 || step == -1024; };
    return unit(dsdx) && unit(dtdy);
}

// The drawCalls and lights vectors keep their old elements and storage. The counts alone say how
// many entries are valid, so loops must stop at drawCallCount and lightCount, not at size().
void Projection::reset() {
    type = 0;
    transformIndex = 0;
    projectionFlag = 0;
    drawCallCount = 0;
    lightCount = 0;
    extraLightsAdded = 0;
    scissorRect.reset();
    lightEstimate.clear();
}

void Projection::addDrawCall(const DrawCall& drawCall) {
    drawCallCount++;
    // After a reset the vector may already be longer than the count. It grows only when the count
    // passes its size, and otherwise a stale slot is overwritten.
    if (drawCalls.size() < drawCallCount) {
        drawCalls.resize(drawCallCount);
    }
    drawCalls[drawCallCount - 1] = drawCall;
    if (!drawCall.scissor.isNull()) {
        scissorRect.merge(drawCall.scissor);
    }
}

// Uses the same count-over-vector scheme as addDrawCall, but reserves twice the needed count when
// capacity runs out. A fifth light on a capacity of 4 reserves 10, so the next five cause no
// reallocation.
void Projection::addLight(const SceneLight& light) {
    lightCount++;
    if (lights.size() < lightCount) {
        if (lights.capacity() < lightCount) {
            lights.reserve(2 * static_cast<size_t>(lightCount));
        }
        lights.resize(lightCount);
    }
    lights[lightCount - 1] = light;
}

void Projection::addExtraLights(const std::vector<SceneLight>& extraLights) {
    if (extraLightsAdded != 0) return;
    // The flag is set even when the list is empty, so a later call with lights does nothing until
    // reset clears it.
    extraLightsAdded = 1;
    for (const SceneLight& light : extraLights) addLight(light);
}

// Leaves the image addresses, format, size and width untouched, as well as the projections vector.
// addFramebufferPair writes the image fields right after calling this, and addProjection resets
// each projection slot as it is taken.
void FramebufferPair::reset() {
    pairFlags = 0;
    flushReason = 0;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = 0;
    depthWrite = 0;
    syncRequired = 0;
    // Starts at 1 because addDrawCall can only lower it: one draw that does not qualify clears it
    // until the next reset.
    onlyFillRects = 1;
    std::fill(std::begin(ditherCounts), std::end(ditherCounts), 0);
    drawArea.reset();
    drawColorRect.reset();
    drawViewportRect.reset();
    drawDepthRect.reset();
    syncedFramebuffers.clear();
    startOperations.clear();
    endOperations.clear();
}

// A pair that holds only start or end operations is not empty, so addFramebufferPair will not
// reuse it. Projections without draws do not count.
bool FramebufferPair::isEmpty() const { return drawCallCount == 0 && startOperations.empty() && endOperations.empty(); }

void FramebufferPair::addDrawCall(const DrawCall& drawCall) {
    if (projectionCount == 0) {
        addProjection(0, 0);
    }
    // Take this reference only after addProjection, which may reallocate the vector.
    Projection& projection = projections[projectionCount - 1];
    projection.addDrawCall(drawCall);
    if (drawCall.otherModeL & 0x10) depthRead = 1;
    if (drawCall.otherModeL & 0x20) depthWrite = 1;
    // Both bits must be set. A mode with just one of them, such as 0x200000, is not a fill.
    const bool fillCycle = (drawCall.otherModeH & 0x300000) == 0x300000;
    onlyFillRects = (onlyFillRects && projection.type == Projection::Rectangles && fillCycle) ? 1 : 0;
    drawCallCount++;
    // When bit 0x200000 is set the draw counts under index 3 whatever bits 6 and 7 hold. Otherwise
    // those two bits are the index, so an otherModeH of 0x40 counts under 1.
    const uint32_t dither = (drawCall.otherModeH & 0x200000) ? 3 : ((drawCall.otherModeH >> 6) & 3);
    ditherCounts[dither]++;
}

// Clamps left and right only; top and bottom pass through as given. Rectangle units are quarters
// of a pixel, hence the factor 4: a width of 320 limits lrx to 1280.
void FramebufferPair::extendDrawArea(const FixedRect& rect) {
    FixedRect clamped = rect;
    clamped.ulx = std::max(clamped.ulx, 0);
    clamped.lrx = std::min(clamped.lrx, static_cast<int32_t>(colorWidth) * 4);
    if (!clamped.isNull()) {
        drawArea.merge(clamped);
    }
}

// Looks at the last projection only. An earlier one with the same transform and type does not
// match, which keeps draws in submission order.
bool FramebufferPair::lastProjectionMatches(uint32_t transformIndex, uint32_t type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection& last = projections[projectionCount - 1];
    return last.transformIndex == transformIndex && last.type == type;
}

// Returns the index of the new projection. Growth can move the whole vector, so references to
// earlier projections do not survive this call.
uint32_t FramebufferPair::addProjection(uint32_t transformIndex, uint32_t type) {
    projectionCount++;
    if (projections.capacity() < projectionCount) {
        projections.reserve(2 * static_cast<size_t>(projectionCount));
    }
    if (projections.size() < projectionCount) {
        projections.resize(projectionCount);
    }
    Projection& projection = projections[projectionCount - 1];
    // The slot may hold a projection from an earlier use, so it is reset before the new transform
    // and type are written.
    projection.reset();
    projection.transformIndex = transformIndex;
    projection.type = type;
    return projectionCount - 1;
}

// A pair is rejected only if it has exactly one draw, that draw is in a rectangle projection, and
// its blender mode matches one of the patterns below. Other pairs return true.
bool FramebufferPair::isDisplayCandidate() const {
    if (drawCallCount != 1 || projectionCount == 0) {
        return true;
    }
    for (uint32_t p = 0; p < projectionCount; p++) {
        const Projection& projection = projections[p];
        if (projection.type != Projection::Rectangles || projection.drawCallCount == 0) {
            continue;
        }
        const DrawCall& drawCall = projection.drawCalls[0];
        const uint32_t cycle = drawCall.otherModeH & 0x300000;
        // Counts the cycles whose blending matters: one for cycle value 0, two for 0x100000, none
        // for the other two values. Without bit 0x4000 one is taken off, so a two-cycle draw drops
        // to 1 and a one-cycle draw to 0, which can no longer be rejected.
        int passes = cycle == 0 ? 1 : (cycle == 0x100000 ? 2 : 0);
        if (!(drawCall.otherModeL & 0x4000) && passes > 0) {
            passes--;
        }
        const bool blendsOverMemory = (drawCall.otherModeL & 0x0CCC0000) == 0x0C840000;
        // Together with the check for passes above 0 this pattern counts only when passes is 2;
        // with 1 left, only the first pattern can reject.
        const bool secondCycleBlends = (drawCall.otherModeL & 0x03330000) == 0x03210000 && passes != 1;
        if (passes > 0 && (blendsOverMemory || secondCycleBlends)) {
            return false;
        }
    }
    return true;
}

// The bytes vector keeps its size for reuse, and byteCount marks the part in use. Pointers
// returned by find are invalid after this.
void RamSnapshots::reset() {
    byteCount = 0;
    entries.clear();
}

bool RamSnapshots::add(uint32_t pairIndex, uint32_t address, const uint8_t* source, uint32_t size) {
    // The sum is made in 64 bits so that passing the 32-bit limit is seen instead of wrapping. On
    // false nothing has been changed.
    const uint64_t newCount = static_cast<uint64_t>(byteCount) + size;
    if (newCount > UINT32_MAX) {
        return false;
    }
    const uint32_t offset = byteCount;
    byteCount = static_cast<uint32_t>(newCount);
    if (bytes.size() < newCount) {
        // Grows by half more than needed, so 1000 bytes give a vector of 1500. Its size is
        // therefore not the amount of stored data.
        bytes.resize(newCount + newCount / 2);
    }
    // With size 0 the source is not read, yet an entry is still recorded and find can return it.
    if (size > 0) {
        std::copy(source, source + size, bytes.begin() + offset);
    }
    entries.push_back({pairIndex, address, offset, size});
    return true;
}

// Searches from the newest entry back, so the latest snapshot taken at or before pairIndex wins,
// provided entries are added in pair order. With entries for one address from pairs 1 and 4, a
// search for pair 3 gives the one from 1, and pair 0 gives null. The address must match exactly.
// The pointer lasts until the next add or reset.
const RamSnapshots::Entry* RamSnapshots::find(uint32_t pairIndex, uint32_t address) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->address == address && it->pairIndex <= pairIndex) {
            return &*it;
        }
    }
    return nullptr;
}

void Workload::reset() {
    frameToken = 0;
    fbPairCount = 0;
    closedPairCount = 0;
    drawCallCount = 0;
    frameState.counter = 0;
    addressSetValue = 0;
    indexCount = 0;
    ditherNoiseStrength = 1.0f;
    submittedFlag = 0;
    pairLimitReached = false;

    warnings.clear();
    s2dCommands.clear();
    ramWriteBacks.clear();
    extraList.clear();
    texturePool.releaseAll();
    ramSnapshots.reset();
    fbAddressSetA.clear();
    fbAddressSetB.clear();

    if (fbPairs.capacity() == 0) {
        fbPairs.reserve(2);
    }
    if (fbPairs.empty()) {
        fbPairs.resize(1);
    }
    // Slot 0 is kept and cleaned, but fbPairCount stays 0, so the next addFramebufferPair still
    // opens it as a new pair.
    fbPairs[0].reset();

    resetDrawData();
    // Drops the begins that markUploadRangesClean moved forward, since the arrays they referred to
    // were just emptied.
    std::fill(std::begin(uploadRanges), std::end(uploadRanges), UploadRange{});
    for (uint32_t i = 0; i < Index; i++) outputBuffers[i].marker = 0;
}

const char* flushReasonText(FlushReason reason) {
    switch (reason) {
    // None shares the fallback text with values outside the enum. Having no default case lets a
    // compiler warn when a new reason is left out.
    case FlushReason::None: break;
    case FlushReason::SamplingColorImage: return "The next framebuffer pair samples from this color image.";
    case FlushReason::SamplingDepthImage: return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorImageChanged: return "The color image was changed.";
    case FlushReason::DepthImageChanged: return "The depth image was changed.";
    case FlushReason::ProcessedAllDisplayLists: return "All display lists were processed.";
    }
    return "No valid reason provided.";
}

void Workload::addWarning(std::string message, uint32_t value, uint32_t kind) {
    WorkloadWarning& warning = warnings.emplace_back();
    warning.kind = kind;
    warning.message = std::move(message);
    warning.value = value;
}

void Workload::resetForReuse(uintptr_t token) {
    reset();
    // Must follow reset, which sets frameToken to 0.
    frameToken = token;
}

void Workload::resetDrawData() {
    DrawData& d = drawData;
    // Clearing a vector keeps its capacity, so later frames refill the arrays without allocating
    // again. An array left off this list would carry its elements into the next frame.
    const auto clearAll = [](auto&... arrays) { (arrays.clear(), ...); };
    clearAll(d.posFloats, d.velFloats, d.tcFloats, d.tcVelFloats, d.normColBytes, d.viewProjIndices, d.worldIndices,
             d.fogIndices, d.lightIndices, d.lightCounts, d.lookAtIndices, d.faceIndices, d.modifyPos, d.posTransformed,
             d.posScreen, d.rdpParams, d.materialParams, d.renderParams, d.viewTransforms, d.projTransforms,
             d.viewProjTransforms, d.finalViewTransforms, d.finalProjTransforms, d.finalViewProjTransforms,
             d.prevFinalViewTransforms, d.prevFinalProjTransforms, d.prevFinalViewProjTransforms, d.worldTransforms,
             d.prevWorldTransforms, d.invTWorldTransforms, d.interpWorldTransforms, d.rdpTiles, d.interpRdpTiles,
             d.gpuTiles, d.drawTiles, d.viewports, d.viewportClipRatios, d.viewportOrigins, d.fogs, d.lights, d.lookAts,
             d.interpLookAts, d.loadOperations, d.rawPosFloats, d.rawTcFloats, d.rawColFloats, d.rectangleFixedFloats,
             d.rectangleZeroFloats, d.transformGroups, d.worldTransformGroups, d.viewProjTransformGroups,
             d.worldTransformSegmentedAddresses, d.worldTransformPhysicalAddresses, d.worldTransformVertexStarts,
             d.worldMatrixAddresses, d.projectionMatrixAddresses);

    // Index 0 of every transform array is a valid identity, viewport 0 is neutral and group 0 is
    // the default group.
    d.viewportClipRatios.push_back({1, 1, -1, -1});
    RSPViewport neutral;
    neutral.scale = {1.0f, 1.0f, 1.0f};
    d.viewports.push_back(neutral);
    for (auto* transforms : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.worldTransforms}) {
        transforms->push_back(identityMatrix());
    }
    d.transformGroups.push_back(TransformGroup{});
    // These arrays run beside the transform arrays, so they get an entry 0 too. In the two group
    // arrays that 0 is the index of the default group pushed above.
    for (auto* values : {&d.worldTransformGroups, &d.viewProjTransformGroups, &d.worldTransformSegmentedAddresses,
                         &d.worldTransformPhysicalAddresses, &d.worldTransformVertexStarts}) {
        values->push_back(0);
    }
    d.viewportOrigins.push_back(0);
}

void Workload::clearScreenOutputMarkers() {
    // The loop includes ScreenCol and relies on the output enum numbering the screen buffers in a
    // row.
    for (uint32_t i = ScreenPos; i <= ScreenCol; i++) outputBuffers[i].marker = 0;
}

void Workload::clearWorldOutputMarkers() {
    for (uint32_t i = WorldPos; i <= WorldVel; i++) outputBuffers[i].marker = 0;
}

// Setting begin to end empties the range. setUploadRangeEnds later moves only end, so just the
// appended elements go up next: clean at 100, then grown to 130, gives 100 to 130.
void Workload::markUploadRangesClean() {
    for (UploadRange& range : uploadRanges) range.begin = range.end;
}

// Returns true only when a new pair was opened. False means either that the empty last pair was
// taken over with the new images, or that the limit was reached and nothing but the warning state
// changed.
bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    bool started = false;
    if (fbPairCount == 0 || !fbPairs[fbPairCount - 1].isEmpty()) {
        if (fbPairCount >= FramebufferPairLimit) {
            // The last pair keeps its own image; the draws that follow are dropped.
            if (!pairLimitReached) {
                pairLimitReached = true;
                addWarning("The frame draws into more framebuffer pairs than a workload holds; the draws past the "
                           "limit are dropped.",
                           FramebufferPairLimit, WorkloadWarning::PairLimit);
                std::fprintf(stderr,
                             "Lumo: a frame draws into more than %u framebuffer pairs; the draws past the "
                             "limit are dropped\n",
                             FramebufferPairLimit);
            }
            return false;
        }
        fbPairCount++;
        if (fbPairs.size() < fbPairCount) {
            fbPairs.resize(fbPairCount);
        }
        started = true;
    }
    // A reused empty pair is open again.
    closedPairCount = std::min(closedPairCount, fbPairCount - 1);
    FramebufferPair& pair = fbPairs[fbPairCount - 1];
    // The slot may come from an earlier frame, so it is reset before the image fields are set.
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFormat = colorFormat;
    pair.colorSiz = colorSiz;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return started;
}

// Shifts 0 to 10 divide by a power of two and 11 to 15 multiply by 2 to the power of 16 minus
// shift: 3 gives 1/8, 11 gives 32, 15 gives 2. Only the low four bits count.
float tileShiftScale(uint8_t shift) {
    static constexpr float Scales[16] = {1.0f,      1.0f / 2,   1.0f / 4,   1.0f / 8,   1.0f / 16,   1.0f / 32,
                                         1.0f / 64, 1.0f / 128, 1.0f / 256, 1.0f / 512, 1.0f / 1024, 32.0f,
                                         16.0f,     8.0f,       4.0f,       2.0f};
    return Scales[shift & 15];
}

DrawCallKey drawCallKey(const DrawCall& call, std::span<const DrawTile> tiles) {
    DrawCallKey key;
    key.combineL = static_cast<uint32_t>(call.combine);
    key.combineH = static_cast<uint32_t>(call.combine >> 32);
    key.otherModeL = call.otherModeL;
    key.otherModeH = call.otherModeH;
    key.geometryMode = call.geometryMode;
    const uint32_t count = std::min(call.tileCount, DrawCallKey::TileSlots);
    for (uint32_t k = 0; k < count; k++) {
        // Added in 64 bits so that a large tileIndex cannot wrap round to a valid tile.
        const uint64_t index = uint64_t{call.tileIndex} + k;
        if (index >= tiles.size()) break;
        const DrawTile& tile = tiles[index];
        // Tiles without a hash and tiles from a tile copy leave their slot as DrawCallKey
        // initialises it. Slots are not compacted, so position k still stands for tile k of the
        // draw.
        if (tile.hash != 0 && tile.fromTileCopy == 0) key.tmemHashes[k] = tile.hash;
    }
    return key;
}

} // namespace Lumo
