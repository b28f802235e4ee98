/*
 * Prepares tiles, look-at vectors and matrices for drawing at a point between two matched
 * workloads, then passes them on for upload. An UploadSet works on the one kind it was made for:
 * fill writes the derived arrays into each listed workload's DrawData, and upload then points at
 * those arrays and submits them. Fill must therefore run first, with the same WorkloadProcessing,
 * because both steps ask interpolatedMatch whether blended or recorded data applies.
 */
#include "lumo/upload_sets.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

constexpr uint32_t WorldDestination = 23;
constexpr uint32_t ViewProjDestination = 24;
constexpr uint32_t PreviousWorldDestination = 25;
constexpr uint32_t InverseTransposeWorldDestination = 26;
constexpr uint32_t RDPTilesDestination = 17;
constexpr uint32_t LookAtsDestination = 22;
// projectionAspectFactor treats a viewport origin with this value like one that has no entry at
// all.
constexpr uint16_t NoExtendedOrigin = 2048;

// Converts to quarter-pixel units, so 10.3 becomes 41.2 and then 41. NaN gives 0, and the clamp
// comes before the cast because converting an out-of-range double to int32_t is undefined.
int32_t roundQuarterPixels(float pixels) {
    const double q = std::nearbyint(static_cast<double>(pixels) * 4.0);
    if (std::isnan(q)) return 0;
    return static_cast<int32_t>(
        std::clamp(q, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// Only the pointers are stored, so the source vector must not reallocate between this call and the
// submit that uses it.
void appendUpload(std::vector<BufferUpload>& uploads, const void* data, uint64_t count, uint64_t stride,
                  UploadDestination& destination) {
    BufferUpload& upload = uploads.emplace_back();
    upload.data = data;
    upload.begin = 0;
    upload.end = count;
    upload.stride = stride;
    upload.flags = ostrel::RenderBufferFlag::STORAGE;
    upload.destination = &destination;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Under the view-then-projection multiplication order used here, column 0 produces clip-space x,
// so this changes the horizontal scale alone.
void scaleColumn0(float4x4& m, float factor) {
    for (int i = 0; i < 4; i++) m[i][0] *= factor;
}

void fillTiles(Workload& w, const WorkloadMatch& m, float weight) {
    DrawData& d = w.drawData;
    // Starting from a full copy lets unmatched tiles, and tiles beyond the records, keep their
    // recorded values.
    d.interpRdpTiles.assign(d.rdpTiles.begin(), d.rdpTiles.end());
    const size_t count = std::min(d.interpRdpTiles.size(), m.tileRecords.size());
    for (size_t i = 0; i < count; i++) {
        const TileInterpolation& r = m.tileRecords[i];
        if (r.matched == 0) continue;
        RDPTile& t = d.interpRdpTiles[i];
        t.uls = lerp(r.start[0], r.end[0], weight);
        t.ult = lerp(r.start[1], r.end[1], weight);
        t.lrs = lerp(r.start[2], r.end[2], weight);
        t.lrt = lerp(r.start[3], r.end[3], weight);
        // The multiplier runs from the shift factor at weight 0 to 1 at weight 1. With a factor of
        // 2 and a weight of 0.5 it is (1 - 2) * 0.5 + 2 = 1.5.
        t.shifts *= (1.0f - r.shiftFactors[0]) * weight + r.shiftFactors[0];
        t.shiftt *= (1.0f - r.shiftFactors[1]) * weight + r.shiftFactors[1];
    }
}

void fillLookAts(Workload& w, const WorkloadMatch& m, float weight) {
    DrawData& d = w.drawData;
    d.interpLookAts.assign(d.lookAts.begin(), d.lookAts.end());
    const size_t count = std::min(d.interpLookAts.size(), m.lookAtRecords.size());
    // Look-ats are stepped back from their recorded value: at weight 1 nothing changes, while at
    // 0.25 a component of 10 with a delta of 4 becomes 10 - 0.75 * 4 = 7.
    const float back = 1.0f - weight;
    for (size_t i = 0; i < count; i++) {
        const LookAtInterpolation& r = m.lookAtRecords[i];
        if (r.matched == 0) continue;
        RSPLookAt& l = d.interpLookAts[i];
        l.x = {l.x.x - back * r.xDelta.x, l.x.y - back * r.xDelta.y, l.x.z - back * r.xDelta.z};
        l.y = {l.y.x - back * r.yDelta.x, l.y.y - back * r.yDelta.y, l.y.z - back * r.yDelta.z};
    }
}

// Without a match only the inverse transposes are filled, because upload then sends the recorded
// world transforms for both the current and previous slots.
void fillWorldTransforms(const WorkloadProcessing& p, Workload& w, const WorkloadMatch* m) {
    DrawData& d = w.drawData;
    d.interpWorldTransforms.clear();
    d.prevWorldTransforms.clear();
    d.invTWorldTransforms.clear();
    const Workload* previous =
        m != nullptr && m->previousWorkload < p.workloads.size() ? &p.workloads[m->previousWorkload] : nullptr;
    for (size_t i = 0; i < d.worldTransforms.size(); i++) {
        const float4x4& current = d.worldTransforms[i];
        if (m == nullptr) {
            d.invTWorldTransforms.push_back(inverseTranspose(current));
            continue;
        }
        const TransformInterpolation* r = i < m->worldRecords.size() ? &m->worldRecords[i] : nullptr;
        // A transform without a usable predecessor is pushed unchanged into both arrays, which
        // keeps their indices in step with worldTransforms.
        if (previous != nullptr && r != nullptr && r->matched != 0 &&
            r->previousIndex < previous->drawData.worldTransforms.size()) {
            const float4x4& old = previous->drawData.worldTransforms[r->previousIndex];
            float4x4 blended;
            // Both results blend the same old and current pair and differ only in weight, one for
            // the previous rendered position and one for the present.
            r->interpolate(blended, p.previousWeight, old, current, p.slerp);
            d.prevWorldTransforms.push_back(blended);
            r->interpolate(blended, p.currentWeight, old, current, p.slerp);
            d.interpWorldTransforms.push_back(blended);
        } else {
            d.prevWorldTransforms.push_back(current);
            d.interpWorldTransforms.push_back(current);
        }
        // Derived from the blended matrix rather than the recorded one, so it fits the world
        // transform that is uploaded beside it.
        d.invTWorldTransforms.push_back(inverseTranspose(d.interpWorldTransforms.back()));
    }
}

// Writes entry t of the six final arrays, which fillViewProjTransforms must have sized beforehand.
void prepareProjection(const WorkloadProcessing& p, Workload& w, const WorkloadMatch* m, const FramebufferPair& pair,
                       const Projection& projection) {
    DrawData& d = w.drawData;
    const uint32_t t = projection.transformIndex;
    if (t >= d.viewProjTransforms.size() || t >= d.viewTransforms.size() || t >= d.projTransforms.size()) return;
    const float factor = projectionAspectFactor(w, pair, projection, p.aspectScale);
    const bool overridden =
        w.freeCamera.enabled && w.freeCamera.transformIndex == t && projection.type == Projection::Perspective;

    // Work starts from the recorded matrices, not the final ones. Projections sharing a transform
    // thus overwrite each other's result instead of applying the aspect factor twice.
    float4x4 view = d.viewTransforms[t];
    float4x4 proj = d.projTransforms[t];
    float4x4 prevView = view;
    float4x4 prevProj = proj;
    if (overridden) {
        // Current and previous are set equal, so the free camera itself adds no difference between
        // them. While it is enabled, the branch below is skipped for the other projections too.
        view = prevView = w.freeCamera.view;
        proj = prevProj = w.freeCamera.projection;
    } else if (m != nullptr && !w.freeCamera.enabled && t < m->viewProjRecords.size() &&
               m->viewProjRecords[t].matched != 0 && m->previousWorkload < p.workloads.size()) {
        const TransformInterpolation& r = m->viewProjRecords[t];
        const DrawData& pd = p.workloads[m->previousWorkload].drawData;
        if (r.previousIndex < pd.viewTransforms.size() && r.previousIndex < pd.projTransforms.size()) {
            const float4x4& oldView = pd.viewTransforms[r.previousIndex];
            const float4x4& oldProj = pd.projTransforms[r.previousIndex];
            r.interpolate(view, p.currentWeight, oldView, d.viewTransforms[t], p.slerp);
            r.interpolate(prevView, p.previousWeight, oldView, d.viewTransforms[t], p.slerp);
            // Projection matrices are blended with lerpMatrix, while views go through the record's
            // own interpolate, which also receives the slerp setting.
            proj = lerpMatrix(oldProj, d.projTransforms[t], p.currentWeight);
            prevProj = lerpMatrix(oldProj, d.projTransforms[t], p.previousWeight);
        }
    }
    // Both projections are scaled by the same factor before the products are formed, so the
    // separate and combined matrices agree.
    scaleColumn0(proj, factor);
    scaleColumn0(prevProj, factor);
    d.finalViewTransforms[t] = view;
    d.finalProjTransforms[t] = proj;
    d.finalViewProjTransforms[t] = multiply(view, proj);
    d.prevFinalViewTransforms[t] = prevView;
    d.prevFinalProjTransforms[t] = prevProj;
    d.prevFinalViewProjTransforms[t] = multiply(prevView, prevProj);
}

void fillViewProjTransforms(const WorkloadProcessing& p, uint32_t index, Workload& w, const WorkloadMatch* m) {
    DrawData& d = w.drawData;
    // All six arrays begin as recorded copies, so transforms that no projection refers to still
    // have valid entries to upload.
    d.finalViewTransforms.assign(d.viewTransforms.begin(), d.viewTransforms.end());
    d.finalProjTransforms.assign(d.projTransforms.begin(), d.projTransforms.end());
    d.finalViewProjTransforms.assign(d.viewProjTransforms.begin(), d.viewProjTransforms.end());
    d.prevFinalViewTransforms.assign(d.viewTransforms.begin(), d.viewTransforms.end());
    d.prevFinalProjTransforms.assign(d.projTransforms.begin(), d.projTransforms.end());
    d.prevFinalViewProjTransforms.assign(d.viewProjTransforms.begin(), d.viewProjTransforms.end());
    if (p.current == nullptr) return;
    for (const ProjectionGroupList* list : {&p.current->perspectiveGroups, &p.current->orthographicGroups}) {
        for (uint32_t g = 0; g < list->size(); g++) {
            for (const ProjectionRef& ref : (*list)[g]) {
                // The group lists can refer to several workloads, so references to others are
                // passed over.
                if (ref.workload != index) continue;
                // Both the live count and the vector size are checked, since either may be the
                // smaller one.
                if (ref.pair >= w.fbPairCount || ref.pair >= w.fbPairs.size()) continue;
                const FramebufferPair& pair = w.fbPairs[ref.pair];
                if (ref.projection >= pair.projectionCount || ref.projection >= pair.projections.size()) continue;
                prepareProjection(p, w, m, pair, pair.projections[ref.projection]);
            }
        }
    }
}

} // namespace

// Null tells callers to use recorded data: interpolation is off, there is no current frame, the
// index is out of range, or the match is not valid.
const WorkloadMatch* WorkloadProcessing::interpolatedMatch(uint32_t workload) const {
    if (!interpolationEnabled || current == nullptr || workload >= current->workloadMatches.size()) return nullptr;
    const WorkloadMatch& m = current->workloadMatches[workload];
    return m.valid != 0 ? &m : nullptr;
}

// This is the matrix that keeps normals perpendicular to surfaces under uneven scaling: a scale of
// (2, 1, 1) becomes (0.5, 1, 1).
float4x4 inverseTranspose(const float4x4& m) {
    const float4x4 inverse = inverseMatrix(m);
    float4x4 r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) r[i][j] = inverse[j][i];
    return r;
}

// Returns the horizontal scale that offsets a stretched output, or 1 for no correction. An
// aspectScale of 4/3 gives 0.75. Group aspect 2 forces the correction, other nonzero values turn
// it off, and 0 lets the covered area decide.
float projectionAspectFactor(const Workload& w, const FramebufferPair& pair, const Projection& projection,
                             float aspectScale) {
    const DrawData& d = w.drawData;
    const uint32_t t = projection.transformIndex;
    const TransformGroup& group = viewProjTransformGroup(w, t);
    // A zero or non-finite scale falls back to 1, which avoids a division that would spoil the
    // matrix.
    const float stretched = aspectScale != 0.0f && std::isfinite(aspectScale) ? 1.0f / aspectScale : 1.0f;
    if (group.aspect == 2) return stretched;
    if (group.aspect != 0) return 1.0f;
    FixedRect area = projection.scissorRect;
    if (projection.usesRSPMatrices() && t < d.viewports.size() && t < d.viewportClipRatios.size()) {
        const RSPViewport& v = d.viewports[t];
        const auto& r = d.viewportClipRatios[t];
        // The clip ratios widen the viewport around its centre. With translate 160, scale 160 and
        // x ratios 1 and -1, the edges are 0 and 320 pixels, or 0 and 1280 in quarter pixels.
        const FixedRect viewportArea(
            roundQuarterPixels(v.translate.x - r[0] * v.scale.x), roundQuarterPixels(v.translate.y - r[1] * v.scale.y),
            roundQuarterPixels(v.translate.x - r[2] * v.scale.x), roundQuarterPixels(v.translate.y - r[3] * v.scale.y));
        area = area.intersection(viewportArea);
    }
    if (area.isEmpty()) return 1.0f;
    // Only an area that spans the pair's full drawn width and is wider than tall is corrected;
    // narrower or upright areas keep their shape.
    if (!(area.ulx <= pair.drawArea.ulx && area.lrx >= pair.drawArea.lrx)) return 1.0f;
    if (!(area.height(true, true) < area.width(true, true))) return 1.0f;
    const uint16_t origin = t < d.viewportOrigins.size() ? d.viewportOrigins[t] : NoExtendedOrigin;
    return origin == NoExtendedOrigin ? stretched : 1.0f;
}

void UploadSet::setUp(std::unique_ptr<BufferUploaderInterface> newUploader) {
    uploader.reset();
    uploader = std::move(newUploader);
}

// Clearing alone would keep the vectors' capacity, so shrink_to_fit asks for that memory back as
// well.
void UploadSet::destroy() {
    uploads.clear();
    uploads.shrink_to_fit();
    extra.clear();
    extra.shrink_to_fit();
    uploader.reset();
}

void UploadSet::fill(const WorkloadProcessing& p) {
    if (kind == ViewProjTransforms) extra.clear();
    for (uint32_t index : p.workloadList) {
        if (index >= p.workloads.size()) continue;
        Workload& w = p.workloads[index];
        const WorkloadMatch* m = p.interpolatedMatch(index);
        switch (kind) {
        case Tiles:
            // Tiles and look-ats are filled only for matched workloads, because upload adds no
            // entry for them otherwise.
            if (m != nullptr) fillTiles(w, *m, p.currentWeight);
            break;
        case LookAts:
            if (m != nullptr) fillLookAts(w, *m, p.currentWeight);
            break;
        case WorldTransforms: fillWorldTransforms(p, w, m); break;
        case ViewProjTransforms: fillViewProjTransforms(p, index, w, m); break;
        }
    }
}

void UploadSet::upload(const WorkloadProcessing& p) {
    uploads.clear();
    for (uint32_t index : p.workloadList) {
        if (index >= p.workloads.size()) continue;
        Workload& w = p.workloads[index];
        DrawData& d = w.drawData;
        const bool interpolated = p.interpolatedMatch(index) != nullptr;
        switch (kind) {
        case Tiles:
            // The count comes from the recorded tiles, which equals the interpolated size only
            // once fill has copied them for this workload.
            if (interpolated)
                appendUpload(uploads, d.interpRdpTiles.data(), d.rdpTiles.size(), sizeof(RDPTile),
                             w.uploadDestinations[RDPTilesDestination]);
            break;
        case LookAts:
            if (interpolated)
                appendUpload(uploads, d.interpLookAts.data(), d.lookAts.size(), sizeof(RSPLookAt),
                             w.uploadDestinations[LookAtsDestination]);
            break;
        case WorldTransforms: {
            const uint64_t count = d.worldTransforms.size();
            // Without a match the current and previous slots both receive the recorded transforms,
            // so no motion appears between them.
            appendUpload(uploads, interpolated ? d.interpWorldTransforms.data() : d.worldTransforms.data(), count,
                         sizeof(float4x4), w.uploadDestinations[WorldDestination]);
            appendUpload(uploads, interpolated ? d.prevWorldTransforms.data() : d.worldTransforms.data(), count,
                         sizeof(float4x4), w.uploadDestinations[PreviousWorldDestination]);
            // The inverse transposes have no recorded counterpart, so they come from fill in
            // either case.
            appendUpload(uploads, d.invTWorldTransforms.data(), count, sizeof(float4x4),
                         w.uploadDestinations[InverseTransposeWorldDestination]);
            break;
        }
        case ViewProjTransforms:
            appendUpload(uploads, d.finalViewProjTransforms.data(), d.viewProjTransforms.size(), sizeof(float4x4),
                         w.uploadDestinations[ViewProjDestination]);
            break;
        }
    }
    if (uploader == nullptr) return;
    // Tiles and look-ats skip the submit when nothing matched, whereas the transform kinds submit
    // even an empty list.
    if ((kind == Tiles || kind == LookAts) && uploads.empty()) return;
    uploader->submit(p.device, uploads);
}

} // namespace Lumo
