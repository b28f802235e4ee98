// Pairing of the previous game frame's cameras and draws with the current frame's: projection
// groups are paired greedily by matrix distance, each camera is either interpolated or found to
// have cut, and under paired cameras the draw calls are matched by a hash of their render state and
// transform groups; inside equal-key draw calls world transforms, tiles and look-ats are paired and
// handed to their interpolation records. Workload thread only; scratch is thread-local.
#pragma once

#include <cstdint>
#include <vector>

#include "lumo/interpolation_frame.h"

namespace Lumo {

struct DrawCallKeyEntry {
    uint64_t key = 0;
    // Bits 0-9: the projection within its group; 10-29: the draw call within its projection; 30:
    // some transform is matched by order; 31: some transform has tile matching on.
    uint32_t location = 0;
    uint32_t flags = 0; // bit 0: some transform matches tiles by texture hash too
};

struct DrawCallWorldRange {
    uint32_t workload = 0;
    uint32_t lowest = 0;
    uint32_t highest = 0;
    friend auto operator<=>(const DrawCallWorldRange&, const DrawCallWorldRange&) = default;
};

struct DrawCallTileRange {
    uint32_t workload = 0;
    uint32_t firstTile = 0;
    uint32_t tileCount = 0;
    uint8_t hashCheck = 0;
};

struct TransformMatchScore {
    static constexpr float Unset = 3.4028235e38f;
    float translationDistance = Unset;
    float rotationDifference = Unset;
    float screenDistance = Unset;
    float scaleDifference = Unset;
    uint8_t valid = 0;
};

// A pair of world transforms that may match, with its score as an order key (lower is better).
struct WorldCandidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    uint32_t scoreKey = 0;
};

// Storage of takeBestFirst, kept between calls so that it allocates nothing once grown.
struct BestFirstScratch {
    std::vector<uint64_t> bestOfCurrent;
    std::vector<uint64_t> bestOfPrevious;
    std::vector<WorldCandidate> buffer;
};

// The greedy pairing: the candidates walked by ascending (score key, current, previous), taking
// each one whose current and previous are both still free. Fills `taken` with the taken ones in
// that order and marks their sides in `currentTaken` and `previousTaken` (one byte per index,
// nonzero when taken already; every candidate's indices inside). Candidates may repeat;
// `candidates` is used up.
void takeBestFirst(std::vector<WorldCandidate>& candidates, std::vector<uint8_t>& currentTaken,
                   std::vector<uint8_t>& previousTaken, std::vector<WorldCandidate>& taken, BestFirstScratch& scratch);

// Draw calls whose key packs into the location bits: more are matched as if absent.
constexpr uint32_t MaxKeyedProjectionsPerGroup = 1u << 10;
constexpr uint32_t MaxKeyedDrawCallsPerProjection = 1u << 20;

void matchProjectionGroups(WorkloadSlots queue, InterpolationFrame& current, const InterpolationFrame& previous,
                           const ProjectionGroupList& currentGroups, const ProjectionGroupList& previousGroups,
                           VelocityWorkloads& velocityWorkloads, bool& tilesChanged, bool& lookAtsChanged);
void matchProjectionGroupPair(WorkloadSlots queue, InterpolationFrame& current, const InterpolationFrame& previous,
                              const ProjectionGroup& currentGroup, const ProjectionGroup& previousGroup,
                              VelocityWorkloads& velocityWorkloads, bool& tilesChanged, bool& lookAtsChanged);
void appendDrawCallKeys(uint32_t indexInGroup, const Workload& workload, const Projection& projection,
                        std::vector<DrawCallKeyEntry>& keys);
void collectDrawCallRanges(ConstWorkloadSlots queue, const ProjectionGroup& group, const DrawCallKeyEntry* first,
                           const DrawCallKeyEntry* last, std::vector<DrawCallWorldRange>& worldRanges,
                           std::vector<DrawCallTileRange>& tileRanges, std::vector<uint32_t>& lookAtIndices);
TransformMatchScore scoreTransformPair(const float4x4& currentWorld, const float4x4& currentViewProj,
                                       const float4x4& previousWorld, const float4x4& previousViewProj,
                                       const TransformInterpolation* previousRecord);
// What the pair loop orders world pairs by, computed its way: the sum of scoreTransformPair's parts
// that are below TransformMatchScore::Unset, in their order (translation, rotation, screen, scale).
// False when the score is not valid.
bool transformPairTotal(const float4x4& currentWorld, const float4x4& currentViewProj, const float4x4& previousWorld,
                        const float4x4& previousViewProj, const TransformInterpolation* previousRecord, float& total);
bool hasFiniteMatrices(ConstWorkloadSlots queue, const ProjectionRef& ref);

// The automatic camera's cut test between two perspective frames: true on a cut. Sets the
// record's camera motion when it could be measured.
bool isCameraCut(TransformInterpolation& record, const float4x4& previousView, const float4x4& currentView,
                 const float4x4& currentProjection, float previousMotion);

} // namespace Lumo
