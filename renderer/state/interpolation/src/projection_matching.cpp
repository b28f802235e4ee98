#include "lumo/projection_matching.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// Inlined: the draw-call keys hash 28 bytes each, where a call into the library costs more than
// the hash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "interpolation_math.h"
#include "lumo/workload.h"
#include "stable_sorts.h"

namespace Lumo {

namespace {

constexpr float floatMax = 3.4028235e38f;

struct GroupCandidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    float distance = 0.0f;
};

// In generation order until sorted; the sorts are stable, so that order breaks ties.
struct KeyItem {
    DrawCallKeyEntry entry;
};

struct IndexPair {
    uint32_t current = 0;
    uint32_t previous = 0;
    uint64_t packed() const { return uint64_t(current) << 32 | previous; }
};

float3x3 inverseUpper3x3(const float4x4& m, bool& ok) {
    const float3x3 u = upperLeft3x3(m);
    const float det = determinant3x3(u);
    ok = std::isfinite(det) && det != 0.0f;
    return ok ? inverse3x3(u) : float3x3();
}

// Row vector (x, y, z) times a 3x3.
float4 times3x3(const float4& v, const float3x3& m) {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2], 0.0f};
}

float4 rowOf(const float3x3& m, int i) { return {m[i][0], m[i][1], m[i][2], 0.0f}; }
float4 rowOf(const float4x4& m, int i) { return {m[i][0], m[i][1], m[i][2], 0.0f}; }

// (x / d, y / d, z / d, w) for the given w.
float4 divided3(const float4& v, float d, float w) {
#if defined(__SSE2__) || defined(_M_X64)
    // One division for the three (each lane rounds as the scalar one does); w is w / 1.
    alignas(16) float out[4];
    _mm_store_ps(out, _mm_div_ps(_mm_setr_ps(v.x, v.y, v.z, w), _mm_setr_ps(d, d, d, 1.0f)));
    return {out[0], out[1], out[2], out[3]};
#else
    return {v.x / d, v.y / d, v.z / d, w};
#endif
}

float4 normalized3(const float4& v) { return divided3(v, length3(v), 0.0f); }

float dot3(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool sameTileLayout(const RDPTile& a, const RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.stride == b.stride && a.masks == b.masks && a.maskt == b.maskt &&
           a.shifts == b.shifts && a.shiftt == b.shiftt && a.cms == b.cms && a.cmt == b.cmt;
}

// What scoring reads of one world transform, computed once per transform instead of once per
// pair: the same operations in the same order, so the scores are the same to the bit.
struct TransformFeatures {
    float determinant = 0.0f;
    float4 rows[3]; // normalised
    float lengths[3] = {};
    float4 screen; // the translation through the view-projection, divided by w unless w is ~0
};

TransformFeatures transformFeatures(const float4x4& world, const float4x4& viewProj) {
    TransformFeatures f;
    f.determinant = determinant3x3(upperLeft3x3(world));
    for (int i = 0; i < 3; i++) {
        const float4 row = rowOf(world, i);
        f.lengths[i] = length3(row);
        f.rows[i] = divided3(row, f.lengths[i], 0.0f);
    }
    const float x = world[3][0], y = world[3][1], z = world[3][2], w = world[3][3];
    float4 r = {x * viewProj[0][0] + y * viewProj[1][0] + z * viewProj[2][0] + w * viewProj[3][0],
                x * viewProj[0][1] + y * viewProj[1][1] + z * viewProj[2][1] + w * viewProj[3][1],
                x * viewProj[0][2] + y * viewProj[1][2] + z * viewProj[2][2] + w * viewProj[3][2],
                x * viewProj[0][3] + y * viewProj[1][3] + z * viewProj[2][3] + w * viewProj[3][3]};
    if (std::fabs(r.w) >= 1e-6f) r = divided3(r, r.w, 1.0f);
    f.screen = r;
    return f;
}

// Inlined into the pair loop: returned through memory, the score is read back before its parts
// have left the store buffer.
[[gnu::always_inline]] inline TransformMatchScore scoreFeatures(const float4x4& cw, const TransformFeatures& c,
                                                                const float4x4& pw, const TransformFeatures& p,
                                                                const float4& velocity) {
    TransformMatchScore score;
    if (c.determinant * p.determinant < 0.0f) return score;
    const float4 moved = {cw[3][0] - (pw[3][0] + velocity.x), cw[3][1] - (pw[3][1] + velocity.y),
                          cw[3][2] - (pw[3][2] + velocity.z), 0.0f};
    score.translationDistance = length3(moved);
    float rotation = 0.0f;
    float scale = 0.0f;
    for (int i = 0; i < 3; i++) {
        rotation += 1.0f - dot3(c.rows[i], p.rows[i]);
        const float la = c.lengths[i];
        const float lb = p.lengths[i];
        // Equal lengths add log(1) = +0, which changes nothing: most transforms do not scale. Equal
        // finite lengths need no division to know (two infinite ones divide to NaN).
        if (la > 0.0f && lb > 0.0f && (la != lb || std::isinf(la))) {
            const float ratio = la / lb;
            if (ratio != 1.0f) scale += std::fabs(std::log(ratio));
        }
    }
    score.rotationDifference = rotation;
    score.scaleDifference = scale;
    const float4& sp = p.screen;
    const float4& sc = c.screen;
    score.screenDistance = length3(float4{sc.x - sp.x, sc.y - sp.y, sc.z - sp.z, 0.0f});
    score.valid = 1;
    return score;
}

// The sum of the parts that are set, in their order. Written out rather than looped over a list:
// the list goes through memory, and each part is read back before it has left the store buffer.
[[gnu::always_inline]] inline float scoreTotal(const TransformMatchScore& score) {
    float total = 0.0f;
    if (score.translationDistance < floatMax) total += score.translationDistance;
    if (score.rotationDifference < floatMax) total += score.rotationDifference;
    if (score.screenDistance < floatMax) total += score.screenDistance;
    if (score.scaleDifference < floatMax) total += score.scaleDifference;
    return total;
}

// Non-negative floats order as their bits; negative ones reversed below them. Zero of either sign
// is one key, as the two compare equal.
uint32_t floatOrderKey(float v) {
    if (v == 0.0f) v = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// A transform's features as the pair loop reads them, a vector each: the normalised rows' x, y and
// z (lane i from row i), the row lengths with the determinant in lane 3, the translation (for a
// previous transform with its record's velocity added, as the score adds it) and the screen
// position. The values are TransformFeatures's.
struct PackedFeatures {
    alignas(16) float x[4];
    float y[4];
    float z[4];
    float lengths[4];
    float translation[4];
    float screen[4];
};

#if !defined(__SSE2__) && !defined(_M_X64)
PackedFeatures packFeatures(const float4x4& world, const TransformFeatures& f, const float4* velocity) {
    PackedFeatures p;
    for (int i = 0; i < 3; i++) {
        p.x[i] = f.rows[i].x;
        p.y[i] = f.rows[i].y;
        p.z[i] = f.rows[i].z;
        p.lengths[i] = f.lengths[i];
    }
    p.x[3] = p.y[3] = p.z[3] = 0.0f;
    p.lengths[3] = f.determinant;
    for (int k = 0; k < 3; k++) p.translation[k] = world[3][k];
    if (velocity != nullptr) {
        p.translation[0] += velocity->x;
        p.translation[1] += velocity->y;
        p.translation[2] += velocity->z;
    }
    p.translation[3] = 0.0f;
    p.screen[0] = f.screen.x;
    p.screen[1] = f.screen.y;
    p.screen[2] = f.screen.z;
    p.screen[3] = 0.0f;
    return p;
}

#endif

// The features of a transform, packed; with SSE computed in place, with the same operations lane by
// lane.
PackedFeatures packedFeatures(const float4x4& world, const float4x4& viewProj, const float4* velocity) {
#if defined(__SSE2__) || defined(_M_X64)
    PackedFeatures p;
    // The rows' x, y and z, lane i from row i and lane 3 zero.
    __m128 x = _mm_load_ps(world[0]), y = _mm_load_ps(world[1]), z = _mm_load_ps(world[2]), w = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 lengths = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
    const __m128 rows = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    _mm_store_ps(p.x, _mm_and_ps(_mm_div_ps(x, lengths), rows));
    _mm_store_ps(p.y, _mm_and_ps(_mm_div_ps(y, lengths), rows));
    _mm_store_ps(p.z, _mm_and_ps(_mm_div_ps(z, lengths), rows));
    _mm_store_ps(p.lengths, lengths);
    p.lengths[3] = determinant3x3(world);
    // The translation through the view-projection, a component a lane.
    const __m128 t = _mm_load_ps(world[3]);
    __m128 r = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 0, 0, 0)), _mm_load_ps(viewProj[0])),
                              _mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)), _mm_load_ps(viewProj[1]))),
                   _mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 2, 2)), _mm_load_ps(viewProj[2]))),
        _mm_mul_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3)), _mm_load_ps(viewProj[3])));
    const __m128 rw = _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3));
    if (std::fabs(_mm_cvtss_f32(rw)) >= 1e-6f) r = _mm_div_ps(r, rw);
    _mm_store_ps(p.screen, _mm_and_ps(r, rows));
    const __m128 translation = velocity != nullptr ? _mm_add_ps(t, _mm_loadu_ps(&velocity->x)) : t;
    _mm_store_ps(p.translation, _mm_and_ps(translation, rows));
    return p;
#else
    return packFeatures(world, transformFeatures(world, viewProj), velocity);
#endif
}

// The transform's unitRows: its normalised rows where their length is above 0, as they are
// elsewhere (the lengths and divisions are normalizeRows3x3's).
UnitRows unitRowsOf(const float4x4& world, const PackedFeatures& f) {
    UnitRows u;
    for (int i = 0; i < 3; i++)
        u.rows[i] = f.lengths[i] > 0.0f ? float4{f.x[i], f.y[i], f.z[i], 0.0f} : rowOf(world, i);
    return u;
}

// The scale part of scoreFeatures.
float scaleDifference(const PackedFeatures& c, const PackedFeatures& p) {
    float scale = 0.0f;
    for (int i = 0; i < 3; i++) {
        const float la = c.lengths[i];
        const float lb = p.lengths[i];
        if (la > 0.0f && lb > 0.0f && (la != lb || std::isinf(la))) {
            const float ratio = la / lb;
            if (ratio != 1.0f) scale += std::fabs(std::log(ratio));
        }
    }
    return scale;
}

// scoreTotal(scoreFeatures(...)) of a pair from the current transform's features and the previous
// one's (with the velocity), or false when the score is not valid. The same operations on the same
// values: the rows' products, the squares of the moves and their sums each in one lane, in
// scoreFeatures's order. The rotation's sum leaves out scoreFeatures's first addition, to 0: a
// difference from 1 is never -0, and for any other value that addition changes nothing.
[[gnu::always_inline]] inline bool pairScoreTotal(const PackedFeatures& c, const PackedFeatures& p, float& total) {
    if (c.lengths[3] * p.lengths[3] < 0.0f) return false;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 cl = _mm_load_ps(c.lengths), pl = _mm_load_ps(p.lengths);
    const __m128 dots = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_load_ps(c.x), _mm_load_ps(p.x)), _mm_mul_ps(_mm_load_ps(c.y), _mm_load_ps(p.y))),
        _mm_mul_ps(_mm_load_ps(c.z), _mm_load_ps(p.z)));
    const __m128 rotations = _mm_sub_ps(_mm_set1_ps(1.0f), dots);
    // Rows whose lengths add to the scale: both above 0, and unequal or infinite.
    const __m128 zero = _mm_setzero_ps();
    const __m128 scaled = _mm_and_ps(
        _mm_and_ps(_mm_cmpgt_ps(cl, zero), _mm_cmpgt_ps(pl, zero)),
        _mm_or_ps(_mm_cmpneq_ps(cl, pl), _mm_cmpeq_ps(cl, _mm_set1_ps(std::numeric_limits<float>::infinity()))));
    const float scale = (_mm_movemask_ps(scaled) & 7) != 0 ? scaleDifference(c, p) : 0.0f;
    const __m128 moved = _mm_sub_ps(_mm_load_ps(c.translation), _mm_load_ps(p.translation));
    const __m128 screen = _mm_sub_ps(_mm_load_ps(c.screen), _mm_load_ps(p.screen));
    const __m128 movedSquares = _mm_mul_ps(moved, moved), screenSquares = _mm_mul_ps(screen, screen);
    // Lanes 0, 1 and 2 of the sums: the squared translation distance, the squared screen distance and
    // the rotation difference.
    const __m128 low = _mm_unpacklo_ps(movedSquares, screenSquares),
                 high = _mm_unpackhi_ps(movedSquares, screenSquares);
    const __m128 sums = _mm_add_ps(_mm_add_ps(_mm_shuffle_ps(low, rotations, _MM_SHUFFLE(0, 0, 1, 0)),
                                              _mm_shuffle_ps(low, rotations, _MM_SHUFFLE(1, 1, 3, 2))),
                                   _mm_shuffle_ps(high, rotations, _MM_SHUFFLE(2, 2, 1, 0)));
    const __m128 roots = _mm_sqrt_ps(sums);
    const float translation = _mm_cvtss_f32(roots);
    const float distance = _mm_cvtss_f32(_mm_shuffle_ps(roots, roots, _MM_SHUFFLE(1, 1, 1, 1)));
    const float rotation = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
#else
    const float mx = c.translation[0] - p.translation[0], my = c.translation[1] - p.translation[1],
                mz = c.translation[2] - p.translation[2];
    const float translation = std::sqrt(mx * mx + my * my + mz * mz);
    float rotation = 0.0f;
    for (int i = 0; i < 3; i++) rotation += 1.0f - (c.x[i] * p.x[i] + c.y[i] * p.y[i] + c.z[i] * p.z[i]);
    const float scale = scaleDifference(c, p);
    const float sx = c.screen[0] - p.screen[0], sy = c.screen[1] - p.screen[1], sz = c.screen[2] - p.screen[2];
    const float distance = std::sqrt(sx * sx + sy * sy + sz * sz);
#endif
    TransformMatchScore score;
    score.translationDistance = translation;
    score.rotationDifference = rotation;
    score.screenDistance = distance;
    score.scaleDifference = scale;
    total = scoreTotal(score);
    return true;
}

// The features of a workload's world transforms under one view-projection, computed for the
// transforms asked for, in index order: the pairs visit them in any order, and their matrices are
// read one after the other.
class FeatureCache {
public:
    // With `velocities` (one per transform) added to the translations when there are any; none
    // asked for.
    void reset(const std::vector<float4x4>& worlds, const float4x4& viewProj, const float4* velocities = nullptr) {
        transforms = &worlds;
        camera = &viewProj;
        added = velocities;
        features.resize(worlds.size());
        wanted.assign(worlds.size(), 0);
    }
    void want(uint32_t i) { wanted[i] = 1; }
    void compute() {
        for (uint32_t i = 0; i < wanted.size(); i++)
            if (wanted[i] != 0)
                features[i] = packedFeatures((*transforms)[i], *camera, added != nullptr ? &added[i] : nullptr);
    }
    // Of a transform asked for before compute().
    const PackedFeatures& operator[](uint32_t i) const { return features[i]; }

private:
    const std::vector<float4x4>* transforms = nullptr;
    const float4x4* camera = nullptr;
    const float4* added = nullptr;
    std::vector<PackedFeatures> features;
    std::vector<uint8_t> wanted;
};

// The group id of each world transform of a workload, and whether the transform pairs by order
// (automatic, or id-grouped with ordering on); past the workload's group list, the default
// group's.
class WorldGroupIds {
public:
    void reset(const Workload& workload) {
        const size_t count = workload.drawData.worldTransformGroups.size();
        ids.resize(count);
        byOrder.resize(count);
        for (size_t i = 0; i < count; i++) {
            const TransformGroup& group = worldTransformGroup(workload, static_cast<uint32_t>(i));
            ids[i] = groupIdOf(group);
            byOrder[i] = flagsOf(group);
        }
        const TransformGroup& fallback = worldTransformGroup(workload, static_cast<uint32_t>(count));
        defaultId = groupIdOf(fallback);
        defaultFlags = flagsOf(fallback);
    }
    uint32_t id(uint32_t i) const { return i < ids.size() ? ids[i] : defaultId; }
    bool pairs(uint32_t i) const { return (flags(i) & ByOrder) != 0; }
    // ByOrder, Tiles (tile matching on) and TileHashes (by texture hash too).
    uint8_t flags(uint32_t i) const { return i < byOrder.size() ? byOrder[i] : defaultFlags; }

    static constexpr uint8_t ByOrder = 1, Tiles = 2, TileHashes = 4;
    static uint8_t flagsOf(const TransformGroup& group) {
        const uint32_t id = groupIdOf(group);
        const bool ordered = id == AutomaticGroupId || (id != NeverInterpolateGroupId && group.ordering == 1);
        return uint8_t((ordered ? ByOrder : 0) | (group.tiles != 0 ? Tiles : 0) | (group.tiles == 2 ? TileHashes : 0));
    }

private:
    std::vector<uint32_t> ids;
    std::vector<uint8_t> byOrder; // the flags
    uint32_t defaultId = AutomaticGroupId;
    uint8_t defaultFlags = ByOrder;
};

// What the pairing reads of a keyed draw call, gathered while its key is made: the draw calls are
// large, and the pairing visits them in key order.
struct KeyedDrawCall {
    uint16_t minWorldIndex = 0;
    uint16_t maxWorldIndex = 0;
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t lookAt = NoLookAt; // the look-at index of its first face's first vertex, with look-ats on
    static constexpr uint32_t NoLookAt = ~0u;
};

// The keyed draw calls of a projection group's keys: those of projection p from starts[p] on, in
// draw-call order (~0u for a projection without keys).
struct KeyedDrawCalls {
    std::vector<KeyedDrawCall> calls;
    std::vector<uint32_t> starts;
    void reset(size_t projections) {
        calls.clear();
        starts.assign(projections, ~0u);
    }
};

// Per-thread scratch of the matching, cleared before each use.
struct MatchScratch {
    std::vector<GroupCandidate> groupCandidates;
    std::vector<bool> currentUsed;
    std::vector<bool> previousUsed;
    std::vector<DrawCallKeyEntry> keyBuffer;
    std::vector<KeyItem> currentKeys;
    std::vector<KeyItem> previousKeys;
    KeyedDrawCalls currentCalls;
    KeyedDrawCalls previousCalls;
    std::vector<DrawCallKeyEntry> runCurrent;
    std::vector<DrawCallKeyEntry> runPrevious;
    std::vector<DrawCallWorldRange> worldRanges[2];
    std::vector<DrawCallTileRange> tileRanges[2];
    std::vector<uint32_t> lookAtIndices[2];
    std::vector<IndexPair> worldPairs;
    std::vector<IndexPair> tilePairs;
    std::vector<IndexPair> lookAtPairs;
    std::vector<WorldCandidate> worldCandidates;
    std::vector<KeyItem> keySortBuffer;
    std::vector<IndexPair> pairSortBuffer;
    std::vector<uint32_t> pairCounts;
    BestFirstScratch bestFirst;
    std::vector<WorldCandidate> worldTaken;
    FeatureCache currentFeatures;
    FeatureCache previousFeatures;
    WorldGroupIds currentGroupIds;
    WorldGroupIds previousGroupIds;
    std::vector<uint8_t> worldMatched;
    std::vector<uint8_t> previousWorldTaken;
    std::vector<float4> previousVelocities;
};

MatchScratch& matchScratch() { return threadScratch<MatchScratch>(); }

// By (current, previous), each pair once. Indices are transform, tile or look-at indices, so two
// counting passes over their range usually do; wide ones take the radix sort.
void sortUnique(std::vector<IndexPair>& pairs, std::vector<IndexPair>& buffer, std::vector<uint32_t>& counts) {
    uint32_t currentMax = 0, previousMax = 0;
    for (const IndexPair& p : pairs) {
        currentMax = std::max(currentMax, p.current);
        previousMax = std::max(previousMax, p.previous);
    }
    constexpr uint32_t countingRange = 1u << 16;
    if (pairs.size() >= 64 && currentMax < countingRange && previousMax < countingRange) {
        countingSort(pairs, buffer, counts, previousMax + 1, [](const IndexPair& p) { return p.previous; });
        countingSort(buffer, pairs, counts, currentMax + 1, [](const IndexPair& p) { return p.current; });
    } else {
        radixSortStable(pairs, buffer, [](const IndexPair& p) { return p.packed(); });
    }
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const IndexPair& a, const IndexPair& b) { return a.packed() == b.packed(); }),
                pairs.end());
}

// appendDrawCallKeys with each transform's group facts from `groupOf` (a transform index to its
// group id and WorldGroupIds flags), and, with `calls`, each draw call's KeyedDrawCall, its look-at
// from `lookAts`.
template <typename GroupOf>
void appendKeysOf(uint32_t indexInGroup, const Projection& projection, GroupOf groupOf,
                  std::vector<DrawCallKeyEntry>& keys, const DrawData* lookAts, std::vector<KeyedDrawCall>* calls) {
    if (indexInGroup >= MaxKeyedProjectionsPerGroup) return;
    const uint32_t count = std::min<uint32_t>(
        {projection.drawCallCount, static_cast<uint32_t>(projection.drawCalls.size()), MaxKeyedDrawCallsPerProjection});
    // Hashed a chunk at a time, after the chunk's inputs are written: right after its own input's
    // four-byte writes, each of the hash's eight-byte reads that spans two of them would wait for
    // the writes to leave the store buffer.
    constexpr uint32_t Chunk = 64, InputSize = 28;
    uint8_t inputs[Chunk][InputSize];
    for (uint32_t base = 0; base < count; base += Chunk) {
        const uint32_t end = std::min(count, base + Chunk);
        const size_t first = keys.size();
        for (uint32_t i = base; i < end; i++) {
            const DrawCall& call = projection.drawCalls[i];
            uint32_t hash = 0;
            uint8_t flags = 0;
            if (call.minWorldIndex <= call.maxWorldIndex) {
                for (uint32_t j = call.minWorldIndex; j <= call.maxWorldIndex; j++) {
                    uint32_t id = 0;
                    flags |= groupOf(j, id);
                    hash = id ^ (hash * 33u);
                }
            }
            DrawCallKeyEntry entry;
            entry.location = ((flags & WorldGroupIds::Tiles) != 0 ? 1u << 31 : 0u) |
                             ((flags & WorldGroupIds::ByOrder) != 0 ? 1u << 30 : 0u) | ((i << 10) & 0x3FFFFC00u) |
                             (indexInGroup & 0x3FFu);
            entry.flags = (flags & WorldGroupIds::TileHashes) != 0 ? 1u : 0u;
            uint8_t* const input = inputs[i - base];
            std::memcpy(input, &call.combine, 8);
            std::memcpy(input + 8, &call.otherModeL, 4);
            std::memcpy(input + 12, &call.otherModeH, 4);
            std::memcpy(input + 16, &call.geometryMode, 4);
            std::memcpy(input + 20, &call.triangleCount, 4);
            std::memcpy(input + 24, &hash, 4);
            keys.push_back(entry);
            if (calls == nullptr) continue;
            KeyedDrawCall keyed;
            keyed.minWorldIndex = call.minWorldIndex;
            keyed.maxWorldIndex = call.maxWorldIndex;
            keyed.tileIndex = call.tileIndex;
            keyed.tileCount = call.tileCount;
            if ((call.geometryMode & 0x20000u) != 0 && (call.geometryMode & 0x40000u) != 0 &&
                call.faceIndicesStart < lookAts->faceIndices.size()) {
                const uint32_t vertex = lookAts->faceIndices[call.faceIndicesStart];
                if (vertex < lookAts->lookAtIndices.size()) keyed.lookAt = lookAts->lookAtIndices[vertex] >> 2;
            }
            calls->push_back(keyed);
        }
        for (uint32_t i = base; i < end; i++) keys[first + i - base].key = XXH3_64bits(inputs[i - base], InputSize);
    }
}

// A transform's group facts read through worldTransformGroup.
auto groupsOf(const Workload& workload) {
    return [&workload](uint32_t j, uint32_t& id) {
        const TransformGroup& g = worldTransformGroup(workload, j);
        id = groupIdOf(g);
        return WorldGroupIds::flagsOf(g);
    };
}

// The keys of projection p of a group, made with the groups of `workload` (whose lookups are
// `groups` when given), with their keyed draw calls.
void appendKeys(uint32_t p, const Workload& workload, const WorldGroupIds* groups, const Projection& projection,
                const DrawData& lookAts, std::vector<DrawCallKeyEntry>& buffer, std::vector<KeyItem>& keys,
                KeyedDrawCalls& keyed) {
    buffer.clear();
    keyed.starts[p] = static_cast<uint32_t>(keyed.calls.size());
    if (groups != nullptr) {
        appendKeysOf(
            p, projection,
            [groups](uint32_t j, uint32_t& id) {
                id = groups->id(j);
                return groups->flags(j);
            },
            buffer, &lookAts, &keyed.calls);
    } else {
        appendKeysOf(p, projection, groupsOf(workload), buffer, &lookAts, &keyed.calls);
    }
    for (const DrawCallKeyEntry& entry : buffer) keys.push_back({entry});
}

// The previous group's keys, each projection's with the groups of its own workload (`groups` are
// those of workload `grouped`).
void appendGroupKeys(ConstWorkloadSlots queue, const ProjectionGroup& group, uint32_t grouped,
                     const WorldGroupIds& groups, std::vector<DrawCallKeyEntry>& buffer, std::vector<KeyItem>& keys,
                     KeyedDrawCalls& keyed) {
    for (uint32_t p = 0; p < group.size(); p++) {
        const Projection* projection = projectionOf(queue, group[p]);
        if (projection == nullptr) continue;
        const Workload& workload = queue[group[p].workload];
        appendKeys(p, workload, group[p].workload == grouped ? &groups : nullptr, *projection, workload.drawData,
                   buffer, keys, keyed);
    }
}

// collectDrawCallRanges from the keyed draw calls.
void collectRanges(const ProjectionGroup& group, const KeyedDrawCalls& keyed, const DrawCallKeyEntry* first,
                   const DrawCallKeyEntry* last, std::vector<DrawCallWorldRange>& worldRanges,
                   std::vector<DrawCallTileRange>& tileRanges, std::vector<uint32_t>& lookAtIndices) {
    worldRanges.clear();
    tileRanges.clear();
    lookAtIndices.clear();
    for (const DrawCallKeyEntry* e = first; e != last; ++e) {
        const uint32_t p = e->location & 0x3FFu;
        const uint32_t d = (e->location >> 10) & 0xFFFFFu;
        if (p >= group.size() || keyed.starts[p] == ~0u) continue;
        const KeyedDrawCall& call = keyed.calls[keyed.starts[p] + d];
        const uint32_t workload = group[p].workload;
        if ((e->location & (1u << 30)) != 0) worldRanges.push_back({workload, call.minWorldIndex, call.maxWorldIndex});
        if ((e->location & (1u << 31)) != 0 && call.tileCount != 0)
            tileRanges.push_back({workload, call.tileIndex, call.tileCount, uint8_t(e->flags & 1u)});
        if (call.lookAt != KeyedDrawCall::NoLookAt) lookAtIndices.push_back(call.lookAt);
    }
    std::sort(worldRanges.begin(), worldRanges.end());
    worldRanges.erase(std::unique(worldRanges.begin(), worldRanges.end()), worldRanges.end());
    std::sort(lookAtIndices.begin(), lookAtIndices.end());
    lookAtIndices.erase(std::unique(lookAtIndices.begin(), lookAtIndices.end()), lookAtIndices.end());
}

// The keys are in generation order, so a stable sort by key breaks ties by generation. The keys
// are hashes, so their top bits spread them over buckets of about one key each: one counting pass
// by those bits, then an insertion sort of each bucket, which is stable too and gives the radix
// sort's order. Should a bucket hold many keys, the radix sort does it all.
void sortKeys(std::vector<KeyItem>& keys, std::vector<KeyItem>& buffer, std::vector<uint32_t>& counts) {
    constexpr uint32_t Bits = 11, MaxBucket = 32;
    const size_t n = keys.size();
    if (n < 64 || n > (size_t(1) << Bits) * 4)
        return radixSortStable(keys, buffer, [](const KeyItem& k) { return k.entry.key; });
    const auto bucketOf = [](const KeyItem& k) { return static_cast<uint32_t>(k.entry.key >> (64 - Bits)); };
    counts.assign((size_t(1) << Bits) + 1, 0);
    for (const KeyItem& k : keys) counts[bucketOf(k) + 1]++;
    uint32_t largest = 0;
    for (uint32_t b = 0; b < (1u << Bits); b++) {
        largest = std::max(largest, counts[b + 1]);
        counts[b + 1] += counts[b];
    }
    if (largest > MaxBucket) return radixSortStable(keys, buffer, [](const KeyItem& k) { return k.entry.key; });
    buffer.resize(n);
    for (const KeyItem& k : keys) buffer[counts[bucketOf(k)]++] = k;
    // counts[b] is now the end of bucket b and the start of bucket b + 1.
    for (uint32_t b = 0, start = 0; b < (1u << Bits); start = counts[b], b++) {
        for (uint32_t i = start + 1; i < counts[b]; i++) {
            const KeyItem item = buffer[i];
            uint32_t j = i;
            for (; j > start && item.entry.key < buffer[j - 1].entry.key; j--) buffer[j] = buffer[j - 1];
            buffer[j] = item;
        }
    }
    keys.swap(buffer);
}

void copyEntries(const KeyItem* first, const KeyItem* last, std::vector<DrawCallKeyEntry>& out) {
    out.clear();
    for (const KeyItem* it = first; it != last; ++it) out.push_back(it->entry);
}

} // namespace

// A candidate that comes first in the walk among the free candidates of its current and among those
// of its previous is taken by the walk: nothing before it takes either side. So rounds take every
// such candidate and drop the candidates that lost a side, and the walk over what is left takes
// the same as the walk over everything. A round takes at least the first free candidate; after a
// few rounds whatever is left is walked in sorted order.
namespace {

// takeBestFirst, with the first round's filter and bests made by the caller when `firstRound` is
// given: every candidate has both sides free, the scratch's bests hold each side's best among them
// (~0 for a side with none, one per index of the taken lists), and *firstRound counts the currents
// that have one.
void takeBestFirstFrom(std::vector<WorldCandidate>& candidates, std::vector<uint8_t>& currentTaken,
                       std::vector<uint8_t>& previousTaken, std::vector<WorldCandidate>& taken, BestFirstScratch& s,
                       const size_t* firstRound) {
    constexpr int Rounds = 8;
    taken.clear();
    s.bestOfCurrent.resize(currentTaken.size());
    s.bestOfPrevious.resize(previousTaken.size());
    uint64_t* const bestOfCurrent = s.bestOfCurrent.data();
    uint64_t* const bestOfPrevious = s.bestOfPrevious.data();
    uint8_t* const currentDone = currentTaken.data();
    uint8_t* const previousDone = previousTaken.data();
    // Each side's best as (score key, other side's index): equal in the walk's order.
    const auto ofCurrent = [](const WorldCandidate& c) { return uint64_t(c.scoreKey) << 32 | c.previous; };
    const auto ofPrevious = [](const WorldCandidate& c) { return uint64_t(c.scoreKey) << 32 | c.current; };
    for (int round = 0;; round++) {
        WorldCandidate* const list = candidates.data();
        size_t kept = 0, currents = 0;
        if (round == 0 && firstRound != nullptr) {
            kept = candidates.size();
            currents = *firstRound;
        } else {
            // The candidates with both sides free, and each side's best among them.
            std::fill(s.bestOfCurrent.begin(), s.bestOfCurrent.end(), ~0ull);
            std::fill(s.bestOfPrevious.begin(), s.bestOfPrevious.end(), ~0ull);
            for (size_t i = 0; i < candidates.size(); i++) {
                const WorldCandidate c = list[i];
                if ((currentDone[c.current] | previousDone[c.previous]) != 0) continue;
                list[kept++] = c;
                currents += bestOfCurrent[c.current] == ~0ull ? 1 : 0;
                bestOfCurrent[c.current] = std::min(bestOfCurrent[c.current], ofCurrent(c));
                bestOfPrevious[c.previous] = std::min(bestOfPrevious[c.previous], ofPrevious(c));
            }
        }
        candidates.resize(kept);
        if (kept == 0) break;
        if (round == Rounds) {
            radixSortStable(candidates, s.buffer,
                            [](const WorldCandidate& c) { return uint64_t(c.current) << 32 | c.previous; });
            radixSortStable(candidates, s.buffer, [](const WorldCandidate& c) { return c.scoreKey; });
            for (const WorldCandidate& c : candidates) {
                if (currentDone[c.current] != 0 || previousDone[c.previous] != 0) continue;
                currentDone[c.current] = 1;
                previousDone[c.previous] = 1;
                taken.push_back(c);
            }
            break;
        }
        const size_t before = taken.size();
        for (size_t i = 0; i < kept; i++) {
            const WorldCandidate c = list[i];
            // A repeated candidate is taken once.
            if (bestOfCurrent[c.current] != ofCurrent(c) || bestOfPrevious[c.previous] != ofPrevious(c) ||
                currentDone[c.current] != 0)
                continue;
            currentDone[c.current] = 1;
            previousDone[c.previous] = 1;
            taken.push_back(c);
        }
        // Every current that had a free candidate is taken: no candidate is left free.
        if (taken.size() - before == currents) break;
    }
    // In the walk's order: each current is taken once, so the score key and the current decide it.
    radixSortStable(taken, s.buffer, [](const WorldCandidate& c) { return c.current; });
    radixSortStable(taken, s.buffer, [](const WorldCandidate& c) { return c.scoreKey; });
}

} // namespace

void takeBestFirst(std::vector<WorldCandidate>& candidates, std::vector<uint8_t>& currentTaken,
                   std::vector<uint8_t>& previousTaken, std::vector<WorldCandidate>& taken, BestFirstScratch& s) {
    takeBestFirstFrom(candidates, currentTaken, previousTaken, taken, s, nullptr);
}

bool hasFiniteMatrices(ConstWorkloadSlots queue, const ProjectionRef& ref) {
    return allFinite(viewTransformOf(queue, ref)) && allFinite(projTransformOf(queue, ref));
}

void matchProjectionGroups(WorkloadSlots queue, InterpolationFrame& current, const InterpolationFrame& previous,
                           const ProjectionGroupList& currentGroups, const ProjectionGroupList& previousGroups,
                           VelocityWorkloads& velocityWorkloads, bool& tilesChanged, bool& lookAtsChanged) {
    MatchScratch& s = matchScratch();
    const ConstWorkloadSlots slots(queue.data(), queue.size());
    auto& candidates = s.groupCandidates;
    candidates.clear();
    for (uint32_t i = 0; i < currentGroups.size(); i++) {
        if (currentGroups[i].empty()) continue;
        const ProjectionRef& a = currentGroups[i].front();
        const bool finiteA = hasFiniteMatrices(slots, a);
        for (uint32_t j = 0; j < previousGroups.size(); j++) {
            if (previousGroups[j].empty()) continue;
            const ProjectionRef& b = previousGroups[j].front();
            if (finiteA != hasFiniteMatrices(slots, b)) continue;
            float d = matrixDifference(viewTransformOf(slots, a), viewTransformOf(slots, b)) +
                      matrixDifference(projTransformOf(slots, a), projTransformOf(slots, b));
            if (!std::isfinite(d)) d = floatMax;
            candidates.push_back({i, j, d});
        }
    }
    // Stable by distance: equal distances keep the order (current group, then previous group).
    std::sort(candidates.begin(), candidates.end(), [](const GroupCandidate& a, const GroupCandidate& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.current != b.current ? a.current < b.current : a.previous < b.previous;
    });
    s.currentUsed.assign(currentGroups.size(), false);
    s.previousUsed.assign(previousGroups.size(), false);
    // The pair's matching reuses the scratch, so walk a count rather than iterators.
    for (size_t n = 0; n < s.groupCandidates.size(); n++) {
        const GroupCandidate c = s.groupCandidates[n];
        if (s.currentUsed[c.current] || s.previousUsed[c.previous]) continue;
        s.currentUsed[c.current] = true;
        s.previousUsed[c.previous] = true;
        matchProjectionGroupPair(queue, current, previous, currentGroups[c.current], previousGroups[c.previous],
                                 velocityWorkloads, tilesChanged, lookAtsChanged);
    }
}

bool isCameraCut(TransformInterpolation& record, const float4x4& vp, const float4x4& vc, const float4x4& p,
                 float previousMotion) {
    record.cameraMotion = -1.0f;
    const float denominator = p[2][2] + p[2][3];
    if (denominator == 0.0f) return false;
    const float nearPlane = p[3][2] / denominator;
    if (!std::isfinite(nearPlane) || nearPlane == 0.0f) return false;
    bool okC = false;
    bool okP = false;
    const float3x3 ic = inverseUpper3x3(vc, okC);
    const float3x3 ip = inverseUpper3x3(vp, okP);
    if (!okC || !okP) return false;
    const float4 a = times3x3(rowOf(vp, 3), ip);
    const float4 b = times3x3(rowOf(vc, 3), ic);
    const float4 displacement = {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
    const float motion = length3(displacement) / std::fabs(nearPlane);
    float sum = 0.0f;
    for (int i = 0; i < 3; i++) sum += dot3(normalized3(rowOf(ic, i)), normalized3(rowOf(ip, i)));
    const float cosine = (sum - 1.0f) * 0.5f;
    if (!std::isfinite(motion) || !std::isfinite(cosine)) return false;
    record.cameraMotion = motion;
    return cosine < 0.7071f || (motion > 8.0f && motion > 4.0f * previousMotion) ||
           (previousMotion >= 0.0f && previousMotion < 0.05f && (cosine < 0.9397f || motion > 4.0f));
}

void matchProjectionGroupPair(WorkloadSlots queue, InterpolationFrame& current, const InterpolationFrame& previous,
                              const ProjectionGroup& cg, const ProjectionGroup& pg,
                              VelocityWorkloads& velocityWorkloads, bool& tilesChanged, bool& lookAtsChanged) {
    if (cg.empty() || pg.empty()) return;
    const ConstWorkloadSlots slots(queue.data(), queue.size());
    const uint32_t wc = cg.front().workload;
    const uint32_t wp = pg.front().workload;
    if (wc >= queue.size() || wp >= queue.size() || wc >= current.workloadMatches.size()) return;
    Workload& cw = queue[wc];
    const Workload& pw = queue[wp];
    WorkloadMatch& m = current.workloadMatches[wc];
    if (m.valid == 0) return; // the workload was not paired with a previous one
    const WorkloadMatch* pm = nullptr;
    if (previous.valid == 1 && wp < previous.workloadMatches.size() && previous.workloadMatches[wp].valid != 0)
        pm = &previous.workloadMatches[wp];
    const DrawData& cd = cw.drawData;
    const DrawData& pd = pw.drawData;

    MatchScratch& s = matchScratch();
    s.currentKeys.clear();
    s.previousKeys.clear();
    s.currentCalls.reset(cg.size());
    s.previousCalls.reset(pg.size());
    s.currentGroupIds.reset(cw);
    s.previousGroupIds.reset(pw);

    // 1. The camera record, and the current keys.
    int64_t established = -1;
    for (uint32_t p = 0; p < cg.size(); p++) {
        const Projection* projection = projectionOf(slots, cg[p]);
        if (projection == nullptr) continue;
        appendKeys(p, cw, &s.currentGroupIds, *projection, queue[cg[p].workload].drawData, s.keyBuffer, s.currentKeys,
                   s.currentCalls);
        const uint32_t t = projection->transformIndex;
        if (t >= m.viewProjRecords.size()) continue;
        if (established < 0 && p < pg.size()) {
            TransformInterpolation& v = m.viewProjRecords[t];
            const Projection* previousProjection = projectionOf(slots, pg[p]);
            if (v.matched == 0 && previousProjection != nullptr) {
                const uint32_t sIndex = previousProjection->transformIndex;
                const float4x4& vc = viewTransformOf(slots, cg[p]);
                const float4x4& vp = viewTransformOf(slots, pg[p]);
                const TransformGroup& g = viewProjTransformGroup(cw, t);
                const uint32_t id = groupIdOf(g);
                bool matched = false;
                uint8_t decompose = 0, pos = 1, rot = 1, sca = 1, skw = 1;
                if (id == NeverInterpolateGroupId) {
                    v = TransformInterpolation::freshCamera();
                } else if (id == AutomaticGroupId) {
                    if (projection->type == Projection::Perspective &&
                        previousProjection->type == Projection::Perspective) {
                        const float previousMotion = pm != nullptr && sIndex < pm->viewProjRecords.size()
                                                         ? pm->viewProjRecords[sIndex].cameraMotion
                                                         : -1.0f;
                        if (isCameraCut(v, vp, vc, projTransformOf(slots, cg[p]), previousMotion)) {
                            v = TransformInterpolation::freshCamera();
                            return;
                        }
                    }
                    matched = true;
                } else if (groupIdOf(viewProjTransformGroup(pw, sIndex)) == id) {
                    matched = true;
                    decompose = g.flag;
                    pos = g.position;
                    rot = g.rotation;
                    sca = g.scale;
                    skw = g.skew;
                } else {
                    v = TransformInterpolation::freshCamera();
                }
                if (matched) {
                    if (pm != nullptr && sIndex < pm->viewProjRecords.size())
                        v.copyHistoryFrom(pm->viewProjRecords[sIndex]);
                    v.updateTranslation(vp, vc, pos);
                    v.updateRotation(vp, vc, rot, sca, skw);
                    v.pushDecomposition(vc, decompose);
                    v.previousIndex = sIndex;
                    v.matched = 1;
                }
            }
            if (v.matched != 0) established = t;
        } else if (established >= 0) {
            m.viewProjRecords[t] = m.viewProjRecords[static_cast<size_t>(established)];
        }
    }

    // 2-3. The previous keys; both lists sorted by key, stable.
    appendGroupKeys(slots, pg, wp, s.previousGroupIds, s.keyBuffer, s.previousKeys, s.previousCalls);
    sortKeys(s.currentKeys, s.keySortBuffer, s.pairCounts);
    sortKeys(s.previousKeys, s.keySortBuffer, s.pairCounts);

    // 4. Pairs inside equal-key draw calls.
    s.worldPairs.clear();
    s.tilePairs.clear();
    s.lookAtPairs.clear();
    const KeyItem* curBegin = s.currentKeys.data();
    const KeyItem* curEnd = curBegin + s.currentKeys.size();
    const KeyItem* prevBegin = s.previousKeys.data();
    const KeyItem* prevEnd = prevBegin + s.previousKeys.size();
    const auto byKey = [](const KeyItem& a, const KeyItem& b) { return a.entry.key < b.entry.key; };
    for (const KeyItem* run = curBegin; run != curEnd;) {
        const KeyItem* runEnd = std::upper_bound(run, curEnd, *run, byKey);
        const auto range = std::equal_range(prevBegin, prevEnd, *run, byKey);
        if (range.first != range.second) {
            copyEntries(run, runEnd, s.runCurrent);
            copyEntries(range.first, range.second, s.runPrevious);
            collectRanges(cg, s.currentCalls, s.runCurrent.data(), s.runCurrent.data() + s.runCurrent.size(),
                          s.worldRanges[0], s.tileRanges[0], s.lookAtIndices[0]);
            collectRanges(pg, s.previousCalls, s.runPrevious.data(), s.runPrevious.data() + s.runPrevious.size(),
                          s.worldRanges[1], s.tileRanges[1], s.lookAtIndices[1]);
            // Ranges of equal length pair transform by transform: room for every pair first, then
            // only the kept ones. Ranges of one transform, the usual ones, look their current
            // transform up once.
            const std::vector<DrawCallWorldRange>& previousRanges = s.worldRanges[1];
            size_t singles = 0;
            for (const DrawCallWorldRange& p : previousRanges) singles += p.highest == p.lowest ? 1 : 0;
            const size_t at = s.worldPairs.size();
            size_t room = at;
            for (const DrawCallWorldRange& c : s.worldRanges[0]) {
                const uint32_t span = c.highest - c.lowest;
                if (span == 0) {
                    room += singles;
                } else if (span != 0xFFFFFFFFu) {
                    for (const DrawCallWorldRange& p : previousRanges)
                        if (p.highest - p.lowest == span) room += size_t(span) + 1;
                }
            }
            s.worldPairs.resize(room);
            IndexPair* out = s.worldPairs.data() + at;
            const WorldGroupIds& currentIds = s.currentGroupIds;
            const WorldGroupIds& previousIds = s.previousGroupIds;
            for (const DrawCallWorldRange& c : s.worldRanges[0]) {
                const uint32_t span = c.highest - c.lowest;
                if (span == 0) {
                    const uint32_t a = c.lowest;
                    if (!currentIds.pairs(a)) continue;
                    const uint32_t id = currentIds.id(a);
                    for (const DrawCallWorldRange& p : previousRanges) {
                        if (p.highest != p.lowest) continue;
                        *out = {a, p.lowest};
                        out += id == previousIds.id(p.lowest);
                    }
                    continue;
                }
                if (span == 0xFFFFFFFFu) continue;
                for (const DrawCallWorldRange& p : previousRanges) {
                    if (p.highest - p.lowest != span) continue;
                    for (uint32_t k = 0; k <= span; k++) {
                        const uint32_t a = c.lowest + k;
                        const uint32_t b = p.lowest + k;
                        *out = {a, b};
                        out += currentIds.id(a) == previousIds.id(b) && currentIds.pairs(a);
                    }
                }
            }
            s.worldPairs.resize(size_t(out - s.worldPairs.data()));
            for (const DrawCallTileRange& c : s.tileRanges[0]) {
                for (const DrawCallTileRange& p : s.tileRanges[1]) {
                    if (c.tileCount != p.tileCount || c.tileCount == 0) continue;
                    const bool hash = c.hashCheck != 0 && p.hashCheck != 0;
                    for (uint32_t k = 0; k < c.tileCount; k++) {
                        const uint32_t a = c.firstTile + k;
                        const uint32_t b = p.firstTile + k;
                        if (hash) {
                            if (a >= cd.drawTiles.size() || b >= pd.drawTiles.size() ||
                                cd.drawTiles[a].hash != pd.drawTiles[b].hash)
                                continue;
                        }
                        s.tilePairs.push_back({a, b});
                    }
                }
            }
            for (uint32_t a : s.lookAtIndices[0])
                for (uint32_t b : s.lookAtIndices[1]) s.lookAtPairs.push_back({a, b});
        }
        run = runEnd;
    }

    // 5. Each tile and look-at pair once; world pairs may repeat, which the greedy pass allows.
    sortUnique(s.tilePairs, s.pairSortBuffer, s.pairCounts);
    sortUnique(s.lookAtPairs, s.pairSortBuffer, s.pairCounts);

    // 6. World transforms, best score first.
    const float4x4& cvp = viewProjTransformOf(slots, cg.front());
    const float4x4& pvp = viewProjTransformOf(slots, pg.front());
    s.worldCandidates.clear();
    // The previous records' velocities (zero without a record), which every pair adds to the previous
    // translation, added to the previous features.
    s.previousVelocities.assign(pd.worldTransforms.size(), float4{});
    if (pm != nullptr) {
        const size_t count = std::min(pm->worldRecords.size(), pd.worldTransforms.size());
        for (size_t b = 0; b < count; b++) s.previousVelocities[b] = pm->worldRecords[b].velocity;
    }
    s.currentFeatures.reset(cd.worldTransforms, cvp);
    s.previousFeatures.reset(pd.worldTransforms, pvp, s.previousVelocities.data());
    // The records' matched flags and the previous transforms' used flags side by side; pairs with
    // a side matched already are never taken, so they are not scored.
    s.worldMatched.resize(m.worldRecords.size());
    for (size_t i = 0; i < m.worldRecords.size(); i++) s.worldMatched[i] = m.worldRecords[i].matched;
    s.previousWorldTaken.resize(m.previousWorldUsed.size());
    for (size_t i = 0; i < m.previousWorldUsed.size(); i++) s.previousWorldTaken[i] = m.previousWorldUsed[i];
    const size_t currentCount = std::min(cd.worldTransforms.size(), s.worldMatched.size());
    const size_t previousCount = std::min(pd.worldTransforms.size(), s.previousWorldTaken.size());
    for (const IndexPair& pair : s.worldPairs) {
        if (pair.current >= currentCount || pair.previous >= previousCount) continue;
        s.currentFeatures.want(pair.current);
        s.previousFeatures.want(pair.previous);
    }
    s.currentFeatures.compute();
    s.previousFeatures.compute();
    // The candidates, and the first round of takeBestFirst as they come: each side's best (score
    // key, other side), and the number of currents.
    uint64_t* const bestOfCurrent =
        (s.bestFirst.bestOfCurrent.assign(s.worldMatched.size(), ~0ull), s.bestFirst.bestOfCurrent.data());
    uint64_t* const bestOfPrevious =
        (s.bestFirst.bestOfPrevious.assign(s.previousWorldTaken.size(), ~0ull), s.bestFirst.bestOfPrevious.data());
    size_t currents = 0;
    for (const IndexPair& pair : s.worldPairs) {
        if (pair.current >= currentCount || pair.previous >= previousCount) continue;
        if ((s.worldMatched[pair.current] | s.previousWorldTaken[pair.previous]) != 0) continue;
        float total = 0.0f;
        if (!pairScoreTotal(s.currentFeatures[pair.current], s.previousFeatures[pair.previous], total)) continue;
        const uint32_t key = floatOrderKey(total);
        s.worldCandidates.push_back({pair.current, pair.previous, key});
        uint64_t& best = bestOfCurrent[pair.current];
        currents += best == ~0ull ? 1 : 0;
        best = std::min(best, uint64_t(key) << 32 | pair.previous);
        bestOfPrevious[pair.previous] = std::min(bestOfPrevious[pair.previous], uint64_t(key) << 32 | pair.current);
    }
    // Best score first; equal scores in the order of (current, previous). Scores are sums of finite
    // parts, never NaN.
    takeBestFirstFrom(s.worldCandidates, s.worldMatched, s.previousWorldTaken, s.worldTaken, s.bestFirst, &currents);
    uint8_t flags[2] = {};
    // The taken pairs were scored, so both sides' features are there: the rotation test takes their
    // normalised rows.
    for (const WorldCandidate& c : s.worldTaken) {
        const UnitRows previousRows = unitRowsOf(pd.worldTransforms[c.previous], s.previousFeatures[c.previous]);
        const UnitRows currentRows = unitRowsOf(cd.worldTransforms[c.current], s.currentFeatures[c.current]);
        matchWorldTransform(cw, pw, m, pm, c.current, c.previous, flags, &previousRows, &currentRows);
    }
    if (flags[0] != 0 || flags[1] != 0) velocityWorkloads.add(wc, flags);

    // 7. Tiles of the same layout.
    for (const IndexPair& pair : s.tilePairs) {
        const uint32_t a = pair.current;
        const uint32_t b = pair.previous;
        if (a >= m.tileRecords.size() || b >= m.previousTilesUsed.size() || a >= cd.rdpTiles.size() ||
            b >= pd.rdpTiles.size())
            continue;
        if (m.tileRecords[a].matched != 0 || m.previousTilesUsed[b]) continue;
        if (!sameTileLayout(cd.rdpTiles[a], pd.rdpTiles[b])) continue;
        const TileInterpolation* history = pm != nullptr && b < pm->tileRecords.size() ? &pm->tileRecords[b] : nullptr;
        if (updateTileInterpolation(m.tileRecords[a], history, cd.rdpTiles[a], pd.rdpTiles[b])) tilesChanged = true;
        m.previousTilesUsed[b] = true;
    }

    // 8. Look-ats.
    for (const IndexPair& pair : s.lookAtPairs) {
        const uint32_t a = pair.current;
        const uint32_t b = pair.previous;
        if (a >= m.lookAtRecords.size() || b >= m.previousLookAtsUsed.size() || a >= cd.lookAts.size() ||
            b >= pd.lookAts.size())
            continue;
        LookAtInterpolation& record = m.lookAtRecords[a];
        if (record.matched != 0 || m.previousLookAtsUsed[b]) continue;
        if (pm != nullptr && b < pm->lookAtRecords.size()) record = pm->lookAtRecords[b];
        record.matched = 1;
        const RSPLookAt& c = cd.lookAts[a];
        const RSPLookAt& p = pd.lookAts[b];
        record.xDelta = {c.x.x - p.x.x, c.x.y - p.x.y, c.x.z - p.x.z, 0.0f};
        record.yDelta = {c.y.x - p.y.x, c.y.y - p.y.y, c.y.z - p.y.z, 0.0f};
        m.previousLookAtsUsed[b] = true;
        lookAtsChanged = true;
    }
}

void appendDrawCallKeys(uint32_t indexInGroup, const Workload& workload, const Projection& projection,
                        std::vector<DrawCallKeyEntry>& keys) {
    appendKeysOf(indexInGroup, projection, groupsOf(workload), keys, nullptr, nullptr);
}

void collectDrawCallRanges(ConstWorkloadSlots queue, const ProjectionGroup& group, const DrawCallKeyEntry* first,
                           const DrawCallKeyEntry* last, std::vector<DrawCallWorldRange>& worldRanges,
                           std::vector<DrawCallTileRange>& tileRanges, std::vector<uint32_t>& lookAtIndices) {
    worldRanges.clear();
    tileRanges.clear();
    lookAtIndices.clear();
    // Equal keys mostly come from one projection: it is looked up again only when it changes.
    uint32_t projectionIndex = ~0u;
    const Projection* projection = nullptr;
    for (const DrawCallKeyEntry* e = first; e != last; ++e) {
        const uint32_t p = e->location & 0x3FFu;
        const uint32_t d = (e->location >> 10) & 0xFFFFFu;
        if (p >= group.size()) continue;
        if (p != projectionIndex) {
            projection = projectionOf(queue, group[p]);
            projectionIndex = p;
        }
        if (projection == nullptr || d >= projection->drawCallCount || d >= projection->drawCalls.size()) continue;
        const DrawCall& call = projection->drawCalls[d];
        const uint32_t workload = group[p].workload;
        if ((e->location & (1u << 30)) != 0) worldRanges.push_back({workload, call.minWorldIndex, call.maxWorldIndex});
        if ((e->location & (1u << 31)) != 0 && call.tileCount != 0)
            tileRanges.push_back({workload, call.tileIndex, call.tileCount, uint8_t(e->flags & 1u)});
        if ((call.geometryMode & 0x20000u) != 0 && (call.geometryMode & 0x40000u) != 0) {
            const DrawData& data = queue[workload].drawData;
            if (call.faceIndicesStart < data.faceIndices.size()) {
                const uint32_t vertex = data.faceIndices[call.faceIndicesStart];
                if (vertex < data.lookAtIndices.size()) lookAtIndices.push_back(data.lookAtIndices[vertex] >> 2);
            }
        }
    }
    std::sort(worldRanges.begin(), worldRanges.end());
    worldRanges.erase(std::unique(worldRanges.begin(), worldRanges.end()), worldRanges.end());
    std::sort(lookAtIndices.begin(), lookAtIndices.end());
    lookAtIndices.erase(std::unique(lookAtIndices.begin(), lookAtIndices.end()), lookAtIndices.end());
}

bool transformPairTotal(const float4x4& cw, const float4x4& cvp, const float4x4& pw, const float4x4& pvp,
                        const TransformInterpolation* record, float& total) {
    const float4 velocity = record != nullptr ? record->velocity : float4{};
    return pairScoreTotal(packedFeatures(cw, cvp, nullptr), packedFeatures(pw, pvp, &velocity), total);
}

TransformMatchScore scoreTransformPair(const float4x4& cw, const float4x4& cvp, const float4x4& pw, const float4x4& pvp,
                                       const TransformInterpolation* record) {
    return scoreFeatures(cw, transformFeatures(cw, cvp), pw, transformFeatures(pw, pvp),
                         record != nullptr ? record->velocity : float4{});
}

} // namespace Lumo
