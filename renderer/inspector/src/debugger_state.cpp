/*
 * Works on the debugger's state and a workload without drawing anything. The window calls it once
 * per frame to clamp the chosen views, to recolour the draw calls and to count the frame's
 * statistics, and on demand to turn a clicked warning into a selected call or to take the free
 * camera from the workload. Results travel through the debugger state and through the highlight
 * colour stored in each draw call, so the colour pass has to come before the tree that paints
 * hovered calls over it.
 */
#include "lumo/debugger_window.h"

#include <algorithm>

#include "lumo/color_helpers.h"
#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

// Visits the live calls in pair, projection, call order. The visitor cannot stop the walk, so when
// several calls match a search, the last one visited determines the result.
template <typename Visit>
void forEachCall(Workload& workload, Visit visit) {
    for (uint32_t i = 0; i < pairCount(workload); i++) {
        FramebufferPair& pair = workload.fbPairs[i];
        for (uint32_t k = 0; k < projectionCount(pair); k++) {
            Projection& projection = pair.projections[k];
            for (uint32_t c = 0; c < callCount(projection); c++)
                visit(CallIndices{i, k, c}, projection, projection.drawCalls[c]);
        }
    }
}

// Chooses the colour by how many of the call's tiles have a native sampler. The final test
// compares with the call's own count, not with the tiles found: a call of 3 tiles of which the
// list holds 2, both native, gets SomeTilesNativeColor.
uint32_t nativeSamplerColor(const Workload& workload, const DrawCall& call) {
    if (call.tileCount == 0) return NoTilesColor;
    uint32_t native = 0, counted = 0;
    for (uint32_t j = 0; j < call.tileCount; j++) {
        // Summed in 64 bits, so a large start plus j cannot wrap round to a small, valid index.
        const uint64_t index = uint64_t{call.tileIndex} + j;
        if (index >= workload.drawData.rdpTiles.size()) break;
        counted++;
        if (workload.drawData.rdpTiles[index].nativeSampler != 0) native++;
    }
    if (counted == 0) return NoTilesColor;
    if (native == call.tileCount) return AllTilesNativeColor;
    return native > 0 ? SomeTilesNativeColor : NoTileNativeColor;
}

} // namespace

uint32_t transformGroupColor(uint32_t groupId, uint32_t transformIndex) {
    if (groupId == 0) return GroupZeroColor;
    // The group seeds the generator, so its colour holds from frame to frame. Calls without a
    // group are seeded by their transform and get blue shades, while numbered groups get red ones.
    uint32_t state = groupId == 0xFFFFFFFFu ? transformIndex : groupId;
    const float a = nextRandomFloat(state);
    const float b = nextRandomFloat(state);
    if (groupId == 0xFFFFFFFFu) return float4ToRgba32({0.0f, 0.25f * b, 0.25f + 0.75f * a, 0.5f});
    return float4ToRgba32({0.25f + 0.75f * b, 0.25f * a, 0.0f, 0.5f});
}

void clampDebuggerViews(DebuggerInspector& debugger, const Workload& workload) {
    const int32_t lastPair = static_cast<int32_t>(pairCount(workload)) - 1;
    // -1 means that no framebuffer is chosen. With 3 pairs the range is -1 to 2; with none, both
    // ends are -1.
    debugger.viewFramebufferIndex = std::clamp(debugger.viewFramebufferIndex, -1, std::max(lastPair, -1));
    // Capped before the cast: a count above INT32_MAX would turn negative and could put the upper
    // bound below the lower one, which std::clamp does not allow.
    const auto calls = static_cast<int32_t>(std::min<uint32_t>(workload.drawCallCount, INT32_MAX));
    debugger.viewDrawCallIndex = std::clamp(debugger.viewDrawCallIndex, -1, calls);
}

DebuggerFrameStats runHighlightPass(DebuggerInspector& debugger, Workload& workload) {
    DebuggerFrameStats stats;
    const uint32_t pairs = pairCount(workload);
    stats.framebufferPairs = pairs;
    const DrawData& data = workload.drawData;
    for (uint32_t i = 0; i < pairs; i++) {
        FramebufferPair& pair = workload.fbPairs[i];
        if (static_cast<int32_t>(i) == debugger.viewFramebufferIndex) {
            // With no framebuffer chosen this is not reached, and the previous address stays.
            debugger.viewedAddress = debugger.viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        }
        // The last pair counts even without its flag: three pairs flagged 1, 0, 0 give 2
        // synchronizations.
        if (i + 1 == pairs || pair.syncRequired != 0) stats.rdramSynchronizations++;
        for (uint32_t k = 0; k < projectionCount(pair); k++) {
            Projection& projection = pair.projections[k];
            stats.drawCalls += callCount(projection);
            for (uint32_t c = 0; c < callCount(projection); c++) {
                DrawCall& call = projection.drawCalls[c];
                stats.triangles += call.triangleCount;
                // The hovered call keeps the colour it has. The skip comes after the triangle sum,
                // so the statistics still include it.
                if (debugger.hoveredCall == CallIndices{i, k, c}) continue;
                // Zero is written too when no view applies, which removes a highlight left by an
                // earlier pass. With both views on, native samplers win.
                uint32_t color = 0;
                if (debugger.viewNativeSamplers) {
                    color = nativeSamplerColor(workload, call);
                } else if (debugger.viewTransformGroups && projection.usesRSPMatrices()) {
                    const uint32_t t = call.minWorldIndex;
                    // Stays at this value when the transform has no valid group, which makes
                    // transformGroupColor fall back to the transform's index as seed.
                    uint32_t group = 0xFFFFFFFFu;
                    if (t < data.worldTransformGroups.size() &&
                        data.worldTransformGroups[t] < data.transformGroups.size()) {
                        group = static_cast<uint32_t>(data.transformGroups[data.worldTransformGroups[t]].groupId);
                    }
                    color = transformGroupColor(group, t);
                }
                call.highlightColor = color;
            }
        }
    }
    return stats;
}

void selectWarning(DebuggerInspector& debugger, const Workload& workload, size_t warningIndex) {
    if (warningIndex >= workload.warnings.size()) return;
    const WorkloadWarning& warning = workload.warnings[warningIndex];
    // The cast only lets the shared walk be reused; the visitors below take the calls as const and
    // write to the debugger state alone.
    Workload& calls = const_cast<Workload&>(workload);
    // A draw call's own warning names it by its id, its number in the frame.
    if (warning.kind == WorkloadWarning::Blender) {
        forEachCall(calls, [&](const CallIndices& indices, const Projection&, const DrawCall& call) {
            if (call.id != warning.value) return;
            debugger.selectedCall = indices;
            debugger.highlightedLoadIndex = -1;
            debugger.highlightedTileIndex = -1;
            debugger.callSelected = true;
        });
        return;
    }
    const bool tile = warning.kind == WorkloadWarning::TextureTile;
    if (!tile && warning.kind != WorkloadWarning::LoadOperation) return;
    forEachCall(calls, [&](const CallIndices& indices, const Projection&, const DrawCall& call) {
        const uint64_t first = tile ? call.tileIndex : call.loadOperationStart;
        const uint64_t count = tile ? call.tileCount : call.loadOperationCount;
        // A half-open range: first 10 and count 3 match 10, 11 and 12. The 64-bit sum cannot wrap.
        if (warning.value < first || warning.value >= first + count) return;
        (tile ? debugger.highlightedTileIndex : debugger.highlightedLoadIndex) = static_cast<int32_t>(warning.value);
        debugger.selectedCall = indices;
        debugger.callSelected = true;
    });
}

// The break leaves just the inner loop, so a later pair replaces the camera of an earlier one:
// with perspective projections at (0, 2) and (1, 0), and both accepted, the camera ends up from
// (1, 0).
void takeCameraFromWorkload(DebuggerInspector& debugger, const Workload& workload) {
    for (uint32_t i = 0; i < pairCount(workload); i++) {
        const FramebufferPair& pair = workload.fbPairs[i];
        for (uint32_t k = 0; k < projectionCount(pair); k++) {
            if (pair.projections[k].type == Projection::Perspective) {
                debugger.setCameraFromProjection(workload, i, k);
                break;
            }
        }
    }
}

} // namespace Lumo
