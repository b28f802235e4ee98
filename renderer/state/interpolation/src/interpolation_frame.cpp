/*
 * Sorts a frame's cameras into groups that share a target and matrices, then pairs the frame with
 * the previous one so that its transforms get interpolation records. Setting a frame drops its old
 * match results and fills the group lists, so it must come before matching. Transforms with
 * explicit ids are paired first, then the projection groups are handed on, and both stages report
 * into one thread-local list the workloads whose velocities need uploading. That list becomes a
 * single submission at the end.
 */
#include "lumo/interpolation_frame.h"

#include <algorithm>
#include <atomic>

#include "lumo/buffer_upload.h"
#include "lumo/projection_matching.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

constexpr float sameMatrixLimit = 1e-6f;

// One static matrix, so that a failed lookup can still return a reference that outlives the call.
const float4x4& zeroMatrix() {
    static const float4x4 zero;
    return zero;
}

const float4x4& transformAt(const std::vector<float4x4>& list, uint32_t index) {
    return index < list.size() ? list[index] : zeroMatrix();
}

// Checks the index against both the count in use and the vector's size. The pointer goes into the
// workload's own vector, so it holds only until that vector is resized.
const FramebufferPair* pairOf(ConstWorkloadSlots queue, const ProjectionRef& ref) {
    if (ref.workload >= queue.size()) return nullptr;
    const Workload& w = queue[ref.workload];
    if (ref.pair >= w.fbPairCount || ref.pair >= w.fbPairs.size()) return nullptr;
    return &w.fbPairs[ref.pair];
}

// Any nonzero depthRead counts, but depthWrite only when it is exactly 1.
bool usesDepth(const FramebufferPair& pair) { return pair.depthRead != 0 || pair.depthWrite == 1; }

// Thread-local scratch of the matching, reused across frames.
struct FrameScratch {
    VelocityWorkloads velocityWorkloads;
    std::vector<BufferUpload> uploads;
};

FrameScratch& frameScratch() {
    thread_local FrameScratch scratch;
    return scratch;
}

// Clearing keeps the vectors' capacity for the next match. With valid at 0, a later frame takes no
// history from this entry.
void resetMatch(WorkloadMatch& m) {
    m.viewProjRecords.clear();
    m.worldRecords.clear();
    m.tileRecords.clear();
    m.lookAtRecords.clear();
    m.previousWorldUsed.clear();
    m.previousTilesUsed.clear();
    m.previousLookAtsUsed.clear();
    m.previousWorkload = 0;
    m.valid = 0;
}

// Fills the next entry and advances `used`; entries left from earlier frames are overwritten,
// which reuses their formats storage. The upload keeps pointers to the data and the destination,
// so neither may move before the submit.
void appendVelocityUpload(std::vector<BufferUpload>& uploads, size_t& used, const std::vector<float>& data,
                          UploadDestination& destination) {
    if (uploads.size() <= used) uploads.resize(used + 1);
    BufferUpload& upload = uploads[used++];
    upload.data = data.data();
    upload.begin = 0;
    upload.end = data.size();
    upload.stride = sizeof(float);
    upload.flags = ostrel::RenderBufferFlag::FORMATTED;
    upload.formats.assign(1, ostrel::RenderFormat::R32_FLOAT);
    upload.destination = &destination;
}

} // namespace

// The emptied groups stay in the vector with their storage; `count` alone tells how many are live.
void ProjectionGroupList::clear() {
    for (uint32_t i = 0; i < count; i++) groups[i].clear();
    count = 0;
}

// The reference holds until a later add has to grow the vector.
ProjectionGroup& ProjectionGroupList::add() {
    if (groups.size() <= count) groups.resize(count + 1);
    ProjectionGroup& group = groups[count++];
    group.clear();
    return group;
}

// Keeps one entry per workload, in ascending order, and merges the flags: adding workload 3 with
// {1, 0} and later with {0, 1} leaves one entry with {1, 1}, so nothing is uploaded twice.
void VelocityWorkloads::add(uint32_t workload, const uint8_t flags[2]) {
    auto it = std::lower_bound(entries.begin(), entries.end(), workload,
                               [](const Entry& e, uint32_t w) { return e.workload < w; });
    if (it == entries.end() || it->workload != workload) {
        Entry entry;
        entry.workload = workload;
        it = entries.insert(it, entry);
    }
    it->flags[0] |= flags[0];
    it->flags[1] |= flags[1];
}

const Projection* projectionOf(ConstWorkloadSlots queue, const ProjectionRef& ref) {
    const FramebufferPair* pair = pairOf(queue, ref);
    if (pair == nullptr || ref.projection >= pair->projectionCount || ref.projection >= pair->projections.size())
        return nullptr;
    return &pair->projections[ref.projection];
}

// The queue is indexed only once projectionOf has found the projection, which proves the workload
// index in range. The same holds for the two lookups below.
const float4x4& viewTransformOf(ConstWorkloadSlots queue, const ProjectionRef& ref) {
    const Projection* p = projectionOf(queue, ref);
    return p != nullptr ? transformAt(queue[ref.workload].drawData.viewTransforms, p->transformIndex) : zeroMatrix();
}

const float4x4& projTransformOf(ConstWorkloadSlots queue, const ProjectionRef& ref) {
    const Projection* p = projectionOf(queue, ref);
    return p != nullptr ? transformAt(queue[ref.workload].drawData.projTransforms, p->transformIndex) : zeroMatrix();
}

const float4x4& viewProjTransformOf(ConstWorkloadSlots queue, const ProjectionRef& ref) {
    const Projection* p = projectionOf(queue, ref);
    return p != nullptr ? transformAt(queue[ref.workload].drawData.viewProjTransforms, p->transformIndex)
                        : zeroMatrix();
}

// Compares with the group's first member only, so small differences cannot add up along a chain of
// members. An empty group accepts nothing.
bool sameProjectionGroup(ConstWorkloadSlots queue, const ProjectionGroup& group, const ProjectionRef& ref) {
    if (group.empty()) return false;
    const ProjectionRef& first = group.front();
    // Projections of the same framebuffer pair share their targets by definition, so only their
    // matrices need comparing.
    if (ref.workload != first.workload || ref.pair != first.pair) {
        const FramebufferPair* a = pairOf(queue, ref);
        const FramebufferPair* b = pairOf(queue, first);
        if (a == nullptr || b == nullptr) return false;
        // Differing depth addresses matter only when both pairs use depth; a pair without it can
        // join on its color target alone.
        if (usesDepth(*a) && usesDepth(*b) && a->depthAddress != b->depthAddress) return false;
        if (a->colorAddress != b->colorAddress || a->colorFormat != b->colorFormat || a->colorSiz != b->colorSiz ||
            a->colorWidth != b->colorWidth)
            return false;
    }
    // Written as a negated "at most" so that a NaN difference counts as different.
    if (!(matrixDifference(viewTransformOf(queue, ref), viewTransformOf(queue, first)) <= sameMatrixLimit))
        return false;
    return matrixDifference(projTransformOf(queue, ref), projTransformOf(queue, first)) <= sameMatrixLimit;
}

// Sorts the world transforms by group id for the merge in match. Automatic ids are left out, and
// so are explicit ids with a nonzero ordering. For example (5, 7), (9, 1), (5, 2) becomes (5, 2),
// (9, 1).
void collectTransformGroupIds(Workload& workload) {
    auto& ids = workload.groupIdTransforms;
    auto& never = workload.neverInterpolatedTransforms;
    ids.clear();
    never.clear();
    const uint32_t count = static_cast<uint32_t>(workload.drawData.worldTransforms.size());
    for (uint32_t i = 0; i < count; i++) {
        const TransformGroup& group = worldTransformGroup(workload, i);
        const uint32_t id = groupIdOf(group);
        if (id == AutomaticGroupId) continue;
        if (id == NeverInterpolateGroupId) {
            never.push_back(i);
        } else if (group.ordering == 0) {
            ids.emplace_back(id, i);
        }
    }
    // Ascending id; of equal ids the first transform (the lowest index) is kept.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              ids.end());
}

// Rebuilds the frame from the given workload slots. It stays invalid until match runs, so a frame
// that was set but never matched offers no history to the next.
void InterpolationFrame::set(WorkloadSlots queue, const uint32_t* workloadIndices, uint32_t count) {
    valid = 0;
    perspectiveGroups.clear();
    orthographicGroups.clear();
    workloads.assign(workloadIndices, workloadIndices + count);

    const ConstWorkloadSlots slots(queue.data(), queue.size());
    for (uint32_t b : workloads) {
        // An index outside the queue stays in `workloads`, so that positions still line up between
        // frames, but adds no projections.
        if (b >= queue.size()) continue;
        const Workload& w = queue[b];
        const uint32_t pairCount = std::min<uint32_t>(w.fbPairCount, static_cast<uint32_t>(w.fbPairs.size()));
        for (uint32_t i = 0; i < pairCount; i++) {
            const FramebufferPair& pair = w.fbPairs[i];
            const uint32_t projectionCount =
                std::min<uint32_t>(pair.projectionCount, static_cast<uint32_t>(pair.projections.size()));
            for (uint32_t k = 0; k < projectionCount; k++) {
                const uint32_t type = pair.projections[k].type;
                ProjectionGroupList* list = type == Projection::Perspective    ? &perspectiveGroups
                                            : type == Projection::Orthographic ? &orthographicGroups
                                                                               : nullptr;
                // Projections of other types join no group.
                if (list == nullptr) continue;
                const ProjectionRef ref{b, i, k};
                bool placed = false;
                for (uint32_t g = 0; g < list->size() && !placed; g++) {
                    if (sameProjectionGroup(slots, (*list)[g], ref)) {
                        (*list)[g].push_back(ref);
                        placed = true;
                    }
                }
                // This first member is what later projections are compared with, so the order of
                // the walk decides the groups.
                if (!placed) list->add().push_back(ref);
            }
        }
    }

    scene = PresetScene();

    // Only perspective projections add their lights. The references were built from checked
    // indices above, so they are used directly.
    for (uint32_t g = 0; g < perspectiveGroups.size(); g++) {
        for (const ProjectionRef& ref : perspectiveGroups[g]) {
            Workload& w = queue[ref.workload];
            w.fbPairs[ref.pair].projections[ref.projection].addExtraLights(w.extraList);
        }
    }

    // Indexed by workload slot, not by position in `workloads`, hence the full slot count.
    workloadMatches.resize(WorkloadSlotCount);
    for (WorkloadMatch& m : workloadMatches) resetMatch(m);
}

// Fills this frame's records against `previous`. The three flags are outputs and are overwritten
// whatever they held.
void InterpolationFrame::match(ostrel::RenderDevice* device, WorkloadSlots queue, const InterpolationFrame& previous,
                               BufferUploaderInterface& velocityUploader, bool& uploadsSubmitted, bool& tilesChanged,
                               bool& lookAtsChanged) {
    valid = 1;
    tilesChanged = false;
    lookAtsChanged = false;
    FrameScratch& scratch = frameScratch();
    scratch.velocityWorkloads.clear();

    // Workloads are paired by their position in the two frames. With 3 now and 2 before, the third
    // gets no entry here and its match stays invalid.
    const size_t pairs = std::min(workloads.size(), previous.workloads.size());
    for (size_t n = 0; n < pairs; n++) {
        const uint32_t cur = workloads[n];
        const uint32_t prev = previous.workloads[n];
        if (cur >= queue.size() || prev >= queue.size() || cur >= workloadMatches.size()) continue;
        Workload& cw = queue[cur];
        Workload& pw = queue[prev];
        WorkloadMatch& m = workloadMatches[cur];
        m.previousWorkload = prev;
        m.valid = 1;

        const DrawData& cd = cw.drawData;
        const DrawData& pd = pw.drawData;
        // Records are sized to the current data and the used marks to the previous data, before
        // any pairing writes to either. Camera records start with a motion of -1 instead of the
        // default.
        m.viewProjRecords.assign(cd.viewProjTransforms.size(), TransformInterpolation::freshCamera());
        m.worldRecords.assign(cd.worldTransforms.size(), TransformInterpolation());
        m.tileRecords.assign(cd.rdpTiles.size(), TileInterpolation());
        m.lookAtRecords.assign(cd.lookAts.size(), LookAtInterpolation());
        m.previousWorldUsed.assign(pd.worldTransforms.size(), false);
        m.previousTilesUsed.assign(pd.rdpTiles.size(), false);
        m.previousLookAtsUsed.assign(pd.lookAts.size(), false);

        collectTransformGroupIds(cw);
        // The previous workload's lookups are rebuilt from its data too: left from its own match
        // they would be missing after a frame that was not matched, or stale after its slot was
        // reused.
        if (prev != cur) collectTransformGroupIds(pw);

        // Stays null unless the previous frame was matched and this workload with it; the pairs
        // then start without history.
        const WorkloadMatch* pm = nullptr;
        if (previous.valid == 1 && prev < previous.workloadMatches.size() && previous.workloadMatches[prev].valid != 0)
            pm = &previous.workloadMatches[prev];

        // Explicit ids present in both frames, in ascending order.
        uint8_t flags[2] = {};
        // Both lists are sorted with unique ids, so one walk finds the common ones: ids 3, 5, 9
        // now and 5, 7, 9 before pair 5 and 9. The flags gather over all pairs of the workload.
        auto c = cw.groupIdTransforms.begin();
        auto p = pw.groupIdTransforms.begin();
        while (c != cw.groupIdTransforms.end() && p != pw.groupIdTransforms.end()) {
            if (c->first < p->first) {
                ++c;
            } else if (p->first < c->first) {
                ++p;
            } else {
                if (p->second < pd.worldTransforms.size())
                    matchWorldTransform(cw, pw, m, pm, c->second, p->second, flags);
                ++c;
                ++p;
            }
        }
        if (flags[0] != 0 || flags[1] != 0) scratch.velocityWorkloads.add(cur, flags);

        for (uint32_t i : cw.neverInterpolatedTransforms)
            if (i < m.worldRecords.size()) m.worldRecords[i] = TransformInterpolation();
    }

    // Runs after the explicit ids, whose records and used marks are already in place. Both calls
    // share the velocity list and the two change flags, which is why those are cleared at the top
    // and not between the calls.
    matchProjectionGroups(queue, *this, previous, perspectiveGroups, previous.perspectiveGroups,
                          scratch.velocityWorkloads, tilesChanged, lookAtsChanged);
    matchProjectionGroups(queue, *this, previous, orthographicGroups, previous.orthographicGroups,
                          scratch.velocityWorkloads, tilesChanged, lookAtsChanged);

    // Set before the early return, so that the caller sees false when there was nothing to upload.
    uploadsSubmitted = false;
    if (scratch.velocityWorkloads.empty()) return;
    size_t used = 0;
    // All matching is over, so the velocity arrays have their final size and the pointers taken
    // here stay good until the submit. A workload with both flags gives two uploads.
    for (const VelocityWorkloads::Entry& entry : scratch.velocityWorkloads.list()) {
        Workload& w = queue[entry.workload];
        if (entry.flags[0] != 0)
            appendVelocityUpload(scratch.uploads, used, w.drawData.velFloats, w.uploadDestinations[VelFloatsSlot]);
        if (entry.flags[1] != 0)
            appendVelocityUpload(scratch.uploads, used, w.drawData.tcVelFloats, w.uploadDestinations[TcVelFloatsSlot]);
    }
    // Drops entries left over from a frame with more uploads: after 6 last time and 4 now, the
    // last two would otherwise be submitted again with old pointers.
    scratch.uploads.resize(used);
    velocityUploader.submit(device, scratch.uploads);
    uploadsSubmitted = true;
}

// True at the first workload whose flag is set, false for an empty frame.
bool InterpolationFrame::anyWorkloadFlagged(WorkloadSlots queue) const {
    for (uint32_t index : workloads) {
        if (index >= queue.size()) continue;
        // While an atomic_ref to the flag exists, other threads must also access it through one.
        if (std::atomic_ref<uint8_t>(queue[index].submittedFlag).load() != 0) return true;
    }
    return false;
}

} // namespace Lumo
