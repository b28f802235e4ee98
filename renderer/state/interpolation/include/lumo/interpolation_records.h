// Per-item records of frame interpolation: once a transform, tile or look-at of the current game
// frame is paired with one of the previous frame, its record decides what may be blended (per
// component, with automatic teleport detection), keeps the history the next frame's decisions need,
// and writes per-vertex velocities into the current workload. Workload thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "lumo/math_types.h"
#include "lumo/matrix.h"

namespace Lumo {

struct RDPTile;
struct TransformGroup;
struct Workload;

// Group ids as the matching reads them (the group's signed id as 32 bits).
constexpr uint32_t NeverInterpolateGroupId = 0;
constexpr uint32_t AutomaticGroupId = 0xFFFFFFFFu;

// Component modes of a transform group.
enum InterpolationMode : uint8_t { ModeOff = 0, ModeOn = 1, ModeAutomatic = 2 };

// The upper-left 3x3 rows of a transform, each divided by its length when that is above 0 and left
// as it is otherwise (normalizeRows3x3 of upperLeft3x3): what the rotation test compares.
struct UnitRows {
    float4 rows[3];
};
UnitRows unitRows(const float4x4& m);

struct TransformInterpolation {
    DecomposedTransform slots[2]; // the decompositions of the last two matrices
    float4 velocity;              // translation change at the last update
    float angle = 0.0f;           // radians between the last two matrices, 0 when not measured
    uint8_t currentSlot = 0;
    uint8_t translation = 0;
    uint8_t teleported = 0;
    uint8_t rotation = 0;
    uint8_t scale = 0;
    uint8_t skew = 0;
    uint8_t perspective = 0;
    uint8_t decompose = 1;
    // The tail: the previous frame's index of the matched item, whether it matched, and for camera
    // records the motion the cut test measured (-1 when not measured).
    uint32_t previousIndex = 0;
    uint8_t matched = 0;
    float cameraMotion = 0.0f;

    // A camera record as matching starts it.
    static TransformInterpolation freshCamera();

    // The history: every field up to and including `decompose`.
    void copyHistoryFrom(const TransformInterpolation& other);
    void updateTranslation(const float4x4& previous, const float4x4& current, uint8_t mode);
    // Needs the translation's teleport decision first.
    void updateRotation(const float4x4& previous, const float4x4& current, uint8_t rotationMode, uint8_t scaleMode,
                        uint8_t skewMode);
    // The same from the two matrices' unitRows.
    void updateRotation(const UnitRows& previous, const UnitRows& current, uint8_t rotationMode, uint8_t scaleMode,
                        uint8_t skewMode);
    void updatePerspective(uint8_t mode) { perspective = mode == ModeOn; }
    void pushDecomposition(const float4x4& current, uint8_t decomposeMode);
    // `weight` is the current frame's: 0 gives the previous frame, 1 the current one.
    float4x4& interpolate(float4x4& out, float weight, const float4x4& previous, const float4x4& current,
                          bool slerp) const;
};

// The four coordinates are always uls, ult, lrs, lrt.
struct TileInterpolation {
    float deltas[4] = {};
    float start[4] = {};
    float end[4] = {};
    float sums[4] = {};
    float maxima[4] = {};
    float corrections[4] = {};
    uint16_t counts[4] = {};
    uint16_t moves[4] = {};
    uint8_t matched = 0;
    float shiftFactors[2] = {1.0f, 1.0f};
};

struct LookAtInterpolation {
    float4 xDelta;
    float4 yDelta;
    uint8_t matched = 0;
};

// The matching of one workload slot against the workload before it.
struct WorkloadMatch {
    std::vector<TransformInterpolation> viewProjRecords;
    std::vector<TransformInterpolation> worldRecords;
    std::vector<TileInterpolation> tileRecords;
    std::vector<LookAtInterpolation> lookAtRecords;
    // Over the previous workload: set when that item was consumed by a match.
    std::vector<bool> previousWorldUsed;
    std::vector<bool> previousTilesUsed;
    std::vector<bool> previousLookAtsUsed;
    uint32_t previousWorkload = 0;
    uint8_t valid = 0;
};

// The transform group of a world or view-projection transform; a transform whose group index is
// out of range reads as the default automatic group.
const TransformGroup& worldTransformGroup(const Workload& workload, uint32_t worldIndex);
const TransformGroup& viewProjTransformGroup(const Workload& workload, uint32_t viewProjIndex);
uint32_t groupIdOf(const TransformGroup& group);

// Flags set (never cleared): [0] position velocities written, [1] texture-coordinate velocities
// handled. A caller that has the two transforms' unitRows at hand passes them (both or neither).
void matchWorldTransform(Workload& current, const Workload& previous, WorkloadMatch& match,
                         const WorkloadMatch* previousMatch, uint32_t currentIndex, uint32_t previousIndex,
                         uint8_t flags[2], const UnitRows* previousRows = nullptr,
                         const UnitRows* currentRows = nullptr);

// The reordering test of automatic vertices over two ranges of `n` positions (3 floats each):
// sampling about 64 current vertices, whether more than two, and at least one in twenty, have some
// previous vertex at under a sixteenth of the squared distance to their own previous position.
bool verticesLookReordered(const float* currentPositions, const float* previousPositions, uint32_t n);

// Two deltas per axis pair move consistently (same sign, a ratio within 0.4..2.5) or stand still.
bool isConsistentScroll(float a, float b, float c, float d);

// Updates `record` for the tile pair (current tile, previous tile) and reports whether the tile
// changed. `previousRecord` is the previous frame's record of the previous tile, when there is one.
bool updateTileInterpolation(TileInterpolation& record, const TileInterpolation* previousRecord, const RDPTile& current,
                             const RDPTile& previous);

} // namespace Lumo
