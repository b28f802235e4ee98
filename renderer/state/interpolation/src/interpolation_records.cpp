#include "lumo/interpolation_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <xxhash.h>

#include "interpolation_math.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

const TransformGroup& defaultGroup() {
    static const TransformGroup group;
    return group;
}

// The vertex range [start, end) of a world transform, clamped to the vertices the arrays hold.
struct VertexRange {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t size() const { return end - start; }
};

uint32_t vertexCount(const DrawData& d) {
    size_t count = d.worldIndices.size();
    count = std::min(count, d.posFloats.size() / 3);
    return static_cast<uint32_t>(count);
}

VertexRange vertexRange(const DrawData& d, uint32_t worldIndex) {
    const uint32_t total = vertexCount(d);
    const auto& starts = d.worldTransformVertexStarts;
    if (worldIndex >= starts.size()) return {total, total};
    const uint32_t start = std::min(starts[worldIndex], total);
    const uint32_t end = worldIndex + 1 < starts.size() ? std::min(starts[worldIndex + 1], total) : total;
    return {start, std::max(start, end)};
}

void ensureSize(std::vector<float>& values, size_t size) {
    if (values.size() < size) values.resize(size, 0.0f);
}

// The previous record's rotation expressed with a half turn about one axis, which, with the other
// two scale components negated, describes the same matrix of the opposite handedness convention.
void alignHandedness(DecomposedTransform& previous, const DecomposedTransform& current) {
    constexpr float factor = 0.99999988f;
    const float4 q = previous.rotation;
    const float4 s = previous.scale;
    // q × (half turn about x, y and z), components (x, y, z, w).
    const float4 turned[3] = {
        {q.w * factor, q.z * factor, -q.y * factor, -q.x * factor},
        {-q.z * factor, q.w * factor, q.x * factor, -q.y * factor},
        {q.y * factor, -q.x * factor, q.w * factor, -q.z * factor},
    };
    const float4 scales[3] = {
        {s.x, -s.y, -s.z, s.w},
        {-s.x, s.y, -s.z, s.w},
        {-s.x, -s.y, s.z, s.w},
    };
    float best = std::fabs(dot4(q, current.rotation));
    int chosen = -1;
    for (int i = 0; i < 3; i++) {
        const float d = std::fabs(dot4(turned[i], current.rotation));
        if (d > best) {
            best = d;
            chosen = i;
        }
    }
    if (chosen >= 0) {
        previous.rotation = turned[chosen];
        previous.scale = scales[chosen];
    }
}

float wrapByPeriod(float d, float period) {
    if (period != 0.0f && std::fabs(d) > 0.5f * period) d -= static_cast<float>(std::lround(d / period)) * period;
    return d;
}

// The period of one tile axis for the scroll detector: 4 × mask on a wrapping axis, else 0.
float wrapPeriod(int32_t clampMirror, int32_t mask) { return clampMirror != 0 ? 0.0f : 4.0f * mask; }

int64_t positiveModulo(int64_t value, int64_t modulus) {
    const int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// std::lround without the library call for values below 2^31 in magnitude (which any long holds):
// there the truncation is exact, and so is the fraction it leaves, which rounds away from zero from
// one half on.
int64_t roundToInteger(float x) {
    if (!(std::fabs(x) < 2147483648.0f)) return std::lround(x);
    const int64_t truncated = static_cast<int64_t>(x);
    const float fraction = x - static_cast<float>(truncated);
    return truncated + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
}

// positiveModulo(a, m) == positiveModulo(b, m) for m above 0: whether m divides a - b, with one
// division where the difference cannot overflow.
bool sameModulo(int64_t a, int64_t b, int64_t m) {
    constexpr int64_t limit = int64_t(1) << 62;
    if (a < limit && a > -limit && b < limit && b > -limit) return (a - b) % m == 0;
    return positiveModulo(a, m) == positiveModulo(b, m);
}

float squaredDistance(const float* x, const float* y) {
    const float dx = x[0] - y[0], dy = x[1] - y[1], dz = x[2] - y[2];
    return dx * dx + dy * dy + dz * dz;
}

bool allFinite3(const float* p) { return std::isfinite(p[0]) & std::isfinite(p[1]) & std::isfinite(p[2]); }

// out[i] = a[i] - b[i].
void subtract(float* out, const float* a, const float* b, size_t count) {
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(out + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
#endif
    for (; i < count; i++) out[i] = a[i] - b[i];
}

// Over n vertices (3 floats each): the largest absolute difference between current and previous
// along each axis joins `moved`, and the current positions' bounds join `lo` and `hi` (which start
// at the first vertex). As std::max and std::min in vertex order: a NaN never replaces a value (a
// NaN start stays), and the result does not depend on the order in which values arrive, nor on
// how often one does.
void movementAndBounds(const float* cpos, const float* ppos, uint32_t n, float moved[3], float lo[3], float hi[3]) {
    size_t i = 0;
    const size_t count = size_t(n) * 3;
#if defined(__SSE2__) || defined(_M_X64)
    if (count >= 12) {
        // Twelve floats (four vertices) a step: lane l of vector j holds axis (4j + l) mod 3.
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        // Axes 0 1 2 0, 1 2 0 1 and 2 0 1 2 of the starting values.
        const auto spread = [](const float v[3], __m128& v0, __m128& v1, __m128& v2) {
            v0 = _mm_setr_ps(v[0], v[1], v[2], v[0]);
            v1 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(1, 0, 2, 1));
            v2 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(2, 1, 0, 2));
        };
        // Unrolled by hand, so that the bounds and differences stay in registers and each step
        // does not wait for the one before (the maximum of values that are never NaN does not
        // depend on their order).
        __m128 low0, low1, low2, high0, high1, high2, diff0, diff1, diff2;
        spread(lo, low0, low1, low2);
        spread(hi, high0, high1, high2);
        spread(moved, diff0, diff1, diff2);
        const auto block = [&](size_t at) {
            const __m128 c0 = _mm_loadu_ps(cpos + at), c1 = _mm_loadu_ps(cpos + at + 4),
                         c2 = _mm_loadu_ps(cpos + at + 8);
            // d > diff ? d : diff, as std::max(diff, d)
            diff0 = _mm_max_ps(_mm_and_ps(_mm_sub_ps(c0, _mm_loadu_ps(ppos + at)), absMask), diff0);
            diff1 = _mm_max_ps(_mm_and_ps(_mm_sub_ps(c1, _mm_loadu_ps(ppos + at + 4)), absMask), diff1);
            diff2 = _mm_max_ps(_mm_and_ps(_mm_sub_ps(c2, _mm_loadu_ps(ppos + at + 8)), absMask), diff2);
            low0 = _mm_min_ps(c0, low0);
            low1 = _mm_min_ps(c1, low1);
            low2 = _mm_min_ps(c2, low2);
            high0 = _mm_max_ps(c0, high0);
            high1 = _mm_max_ps(c1, high1);
            high2 = _mm_max_ps(c2, high2);
        };
        for (; i + 12 <= count; i += 12) block(i);
        // The last vertices in a step that ends at the last one: it starts on a vertex, so its
        // lanes hold the same axes, and the vertices it takes again change nothing.
        if (i < count) block(count - 12);
        i = count;
        // Each axis's lanes brought to lanes 0, 1 and 2 and reduced there. A lane is NaN only when
        // its axis started at NaN, and then every lane of that axis is, so the order of the
        // reduction does not matter.
        const auto reduce = [](__m128 v0, __m128 v1, __m128 v2, auto op) {
            const __m128 a = _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(3, 1, 0, 2)); // v1 lanes 2 0 1
            const __m128 b = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 0, 2, 1)); // v2 lanes 1 2 0
            const __m128 c = _mm_shuffle_ps(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 3, 3, 3)), v2,
                                            _MM_SHUFFLE(3, 3, 2, 0)); // lane 3 of each
            return op(op(v0, a), op(b, c));
        };
        const auto min = [](__m128 x, __m128 y) { return _mm_min_ps(x, y); };
        const auto max = [](__m128 x, __m128 y) { return _mm_max_ps(x, y); };
        float low[4], high[4], diff[4];
        _mm_storeu_ps(low, reduce(low0, low1, low2, min));
        _mm_storeu_ps(high, reduce(high0, high1, high2, max));
        _mm_storeu_ps(diff, reduce(diff0, diff1, diff2, max));
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], low[k]);
            hi[k] = std::max(hi[k], high[k]);
            moved[k] = std::max(moved[k], diff[k]);
        }
    }
#endif
    for (; i < count; i += 3) {
        for (int k = 0; k < 3; k++) {
            const float c = cpos[i + k];
            moved[k] = std::max(moved[k], std::fabs(c - ppos[i + k]));
            lo[k] = std::min(lo[k], c);
            hi[k] = std::max(hi[k], c);
        }
    }
}

// The previous vertices of a range sorted into buckets along their widest axis, so that "is some
// vertex nearer to c than the bound" tests only the vertices of the buckets that the bound's
// interval on that axis touches: they lie together, in bucket order. The answer is the pairwise
// test's, bit for bit: a vertex that passes has an axis difference below the square root of the
// bound (the squared distance is never below its axis term, and every rounding is monotonic), so
// it lies strictly inside (c - r, c + r) for the slightly larger r used, and a coordinate's bucket
// never decreases as the coordinate grows. Vertices with a non-finite coordinate are left out:
// their distance to anything is infinite or NaN, never below a bound.
class VertexBuckets {
public:
    void build(const float* positions, uint32_t count) {
        // The finite vertices, in order, one list per axis, with their bounds.
        for (std::vector<float>* list : {&tx, &ty, &tz}) grow(*list, count);
        constexpr float inf = std::numeric_limits<float>::infinity();
        float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
        uint32_t finite = 0;
        for (uint32_t k = 0; k < count; k++) {
            const float* p = positions + size_t(k) * 3;
            tx[finite] = p[0];
            ty[finite] = p[1];
            tz[finite] = p[2];
            // Without a branch: a vertex with a non-finite coordinate changes no bound and is
            // overwritten by the next one.
            const bool ok = allFinite3(p);
            for (int a = 0; a < 3; a++) {
                const float low = std::min(lo[a], p[a]);
                const float high = std::max(hi[a], p[a]);
                lo[a] = ok ? low : lo[a];
                hi[a] = ok ? high : hi[a];
            }
            finite += ok ? 1u : 0u;
        }
        axis = 0;
        for (int a = 1; a < 3; a++)
            if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
        origin = lo[axis];
        const float span = hi[axis] - lo[axis];
        buckets = std::max(finite, 1u);
        scale = span > 0.0f && std::isfinite(span) ? static_cast<float>(buckets) / span : 0.0f;
        if (!(scale > 0.0f) || !std::isfinite(scale)) {
            buckets = 1;
            scale = 0.0f;
        }
        last = static_cast<float>(buckets - 1);

        // Counting sort by bucket. Counts go two places up, so that after the prefix sum entry
        // b + 1 is bucket b's first slot and after the scatter entry b is.
        const float* along = axis == 0 ? tx.data() : axis == 1 ? ty.data() : tz.data();
        grow(starts, buckets + 2);
        std::fill(starts.begin(), starts.begin() + buckets + 2, 0u);
        grow(keys, finite + 3);
        uint32_t k = 0;
#if defined(__SSE2__) || defined(_M_X64)
        for (; k + 4 <= finite; k += 4) bucketsOf4(_mm_loadu_ps(along + k), keys.data() + k);
#endif
        for (; k < finite; k++) keys[k] = bucketOf(along[k]);
        // Through locals, and the prefix sum in a register: the counts have the members' type, so
        // each store to them would otherwise reload the members, and each sum wait for the last.
        uint32_t* const start = starts.data();
        const uint32_t* const key = keys.data();
        const uint32_t bucketCount = buckets;
        for (k = 0; k < finite; k++) start[key[k] + 2]++;
        for (uint32_t b = 2, sum = start[1]; b < bucketCount + 2; b++) start[b] = sum += start[b];
        for (std::vector<float>* list : {&xs, &ys, &zs}) {
            grow(*list, finite + Padding);
            std::fill(list->begin() + finite, list->begin() + finite + Padding,
                      std::numeric_limits<float>::quiet_NaN());
        }
        float *const outX = xs.data(), *const outY = ys.data(), *const outZ = zs.data();
        const float *const inX = tx.data(), *const inY = ty.data(), *const inZ = tz.data();
        for (k = 0; k < finite; k++) {
            const uint32_t at = start[key[k] + 1]++;
            outX[at] = inX[k];
            outY[at] = inY[k];
            outZ[at] = inZ[k];
        }
    }

    // The vertices [first, end) that can lie at a squared distance below `limit` (above 0) from
    // the finite point `c`. No branch, so that the windows of many points overlap in the processor.
    void window(const float* c, float limit, uint32_t& first, uint32_t& end) const {
        const float r = std::sqrt(limit) * 1.01f;
        first = starts[bucketOf(c[axis] - r)];
        end = starts[bucketOf(c[axis] + r) + 1];
    }

    // Some vertex of the window [k, end) lies at a squared distance below `limit` from `c`.
    bool anyNearer(const float* c, float limit, uint32_t k, uint32_t end) const {
        const float cx = c[0], cy = c[1], cz = c[2];
#if defined(__SSE2__) || defined(_M_X64)
        // Four at a time, the same operations as one at a time. The lists are padded with NaN (never
        // nearer), and any further vertex they reach is a real one, so testing it changes nothing.
        const __m128 vx = _mm_set1_ps(cx), vy = _mm_set1_ps(cy), vz = _mm_set1_ps(cz), vl = _mm_set1_ps(limit);
        for (; k < end; k += 4) {
            const __m128 dx = _mm_sub_ps(vx, _mm_loadu_ps(xs.data() + k));
            const __m128 dy = _mm_sub_ps(vy, _mm_loadu_ps(ys.data() + k));
            const __m128 dz = _mm_sub_ps(vz, _mm_loadu_ps(zs.data() + k));
            const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            if (_mm_movemask_ps(_mm_cmplt_ps(d, vl)) != 0) return true;
        }
        return false;
#else
        bool nearer = false;
        for (; k < end; k++) {
            const float dx = cx - xs[k], dy = cy - ys[k], dz = cz - zs[k];
            nearer |= dx * dx + dy * dy + dz * dz < limit;
        }
        return nearer;
#endif
    }

private:
    static constexpr uint32_t Padding = 3;

    // Storage only grows, so that a steady stream of ranges allocates nothing.
    template <typename T>
    static void grow(std::vector<T>& list, size_t size) {
        if (list.size() < size) list.resize(size);
    }

#if defined(__SSE2__) || defined(_M_X64)
    // bucketOf of four coordinates into `out`, with the same operations.
    void bucketsOf4(__m128 v, uint32_t* out) const {
        __m128 t = _mm_mul_ps(_mm_sub_ps(v, _mm_set1_ps(origin)), _mm_set1_ps(scale));
        t = _mm_max_ps(t, _mm_setzero_ps());  // t > 0 ? t : 0
        t = _mm_min_ps(t, _mm_set1_ps(last)); // t < last ? t : last
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(t));
    }
#endif

    uint32_t bucketOf(float v) const {
        // Below 0 and NaN to the first bucket, from the last one's index on to the last; no branch.
        float t = (v - origin) * scale;
        t = t > 0.0f ? t : 0.0f;
        t = t < last ? t : last;
        return static_cast<uint32_t>(t);
    }

    std::vector<uint32_t> starts; // bucket b holds [starts[b], starts[b + 1])
    std::vector<uint32_t> keys;
    std::vector<float> tx, ty, tz; // the finite vertices in their order
    std::vector<float> xs, ys, zs; // the finite vertices in bucket order, then NaN padding
    uint32_t buckets = 1;
    int axis = 0;
    float origin = 0.0f;
    float scale = 0.0f;
    float last = 0.0f;
};

#if defined(__SSE2__) || defined(_M_X64)
// The x, y and z coordinates of four vertices that lie one after the other.
void transpose4(const float* p, __m128 v[3]) {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4), c = _mm_loadu_ps(p + 8);
    // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3
    v[0] = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    v[1] = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                          _MM_SHUFFLE(2, 0, 2, 0));
    v[2] = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                          _MM_SHUFFLE(2, 0, 2, 0));
}
#endif

// The samples of the reordering test, by coordinate, with their bounds and the radii that the
// windows use, four to a group; a sample that cannot have a nearer vertex (a zero or NaN bound, or
// a non-finite coordinate) is left out of its group's mask, and so are the lanes of the last group
// past the samples.
struct ReorderSamples {
    static constexpr uint32_t Capacity = 128; // the test takes at most 127 samples
    alignas(16) float c[3][Capacity];
    alignas(16) float limit[Capacity];
    alignas(16) float radius[Capacity];
    uint8_t possible[Capacity / 4];
    uint32_t possibleCount = 0;
    uint32_t candidates[Capacity];

    // The group of samples from `s` on, `lanes` of them (1 to 4).
#if defined(__SSE2__) || defined(_M_X64)
    void group4(const __m128 cv[3], const __m128 pv[3], uint32_t s, uint32_t lanes) {
        store4(cv, pv, s, s, 0, (1 << lanes) - 1);
    }
    // Four samples stored from `at` on, of which those from `s` on (from lane s - at) form the group
    // of `s`, together with `mask`'s lanes of it.
    void store4(const __m128 cv[3], const __m128 pv[3], uint32_t at, uint32_t s, uint32_t shift, int mask) {
        // The scalar path's operations (the square root is correctly rounded either way).
        const __m128 dx = _mm_sub_ps(cv[0], pv[0]), dy = _mm_sub_ps(cv[1], pv[1]), dz = _mm_sub_ps(cv[2], pv[2]);
        const __m128 l = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)),
                                    _mm_set1_ps(0.0625f));
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
        // Written out axis by axis, so that the vectors stay in registers (a loop over them keeps
        // them in memory).
        const __m128 finite = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(cv[0], absMask), infinity),
                                                    _mm_cmplt_ps(_mm_and_ps(cv[1], absMask), infinity)),
                                         _mm_cmplt_ps(_mm_and_ps(cv[2], absMask), infinity));
        _mm_storeu_ps(c[0] + at, cv[0]);
        _mm_storeu_ps(c[1] + at, cv[1]);
        _mm_storeu_ps(c[2] + at, cv[2]);
        _mm_storeu_ps(limit + at, l);
        _mm_storeu_ps(radius + at, _mm_mul_ps(_mm_sqrt_ps(l), _mm_set1_ps(1.01f)));
        const int ok = (_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(l, _mm_setzero_ps()), finite)) >> shift) & mask;
        possible[s / 4] = static_cast<uint8_t>(ok);
        possibleCount += (0x4332322132212110ull >> (4 * ok)) & 0xF; // the mask's bit count
    }
#endif
    void group(const float* cpos, const float* ppos, size_t stride, uint32_t s, uint32_t lanes) {
        int mask = 0;
        for (uint32_t l = 0; l < 4; l++) {
            const float* cp = cpos + stride * std::min(l, lanes - 1);
            const float* pp = ppos + stride * std::min(l, lanes - 1);
            const float d = squaredDistance(cp, pp) * 0.0625f;
            for (int k = 0; k < 3; k++) c[k][s + l] = cp[k];
            limit[s + l] = d;
            radius[s + l] = std::sqrt(d) * 1.01f;
            if (l < lanes && (d > 0.0f) & allFinite3(cp)) mask |= 1 << l;
        }
        possible[s / 4] = static_cast<uint8_t>(mask);
        possibleCount += (0x4332322132212110ull >> (4 * mask)) & 0xF;
    }
};

// A table of 64-bit masks by bit index.
template <typename Mask>
constexpr std::array<uint64_t, 64> masks(Mask mask) {
    std::array<uint64_t, 64> table{};
    for (uint32_t x = 0; x < 64; x++) table[x] = mask(x);
    return table;
}

// A coarse map of where the previous vertices of a range lie on two axes, the widest two of a box
// about them: a 64 × 64 bitmap whose cells from 1 on divide the box and whose cells 0 and 63 take
// everything below and above. A vertex nearer to c than the bound lies, on each axis, inside the
// interval that the buckets' windows use (see VertexBuckets), and a coordinate's cell never
// decreases as the coordinate grows, so a sample whose rectangle of cells holds no vertex has no
// nearer vertex, whatever the third axis. A necessary condition only: any box gives exact answers
// (the box and the row height only decide how much it rules out, and vertices outside the box
// fall in the edge cells), and a vertex with a NaN coordinate marks a cell without ever being
// nearer, which costs a test, never an answer.
class OccupancyGrid {
public:
    // Rows at least `rowHeight` high, so that a window of about that radius spans few of them;
    // every cell empty.
    void divide(const float lo[3], const float hi[3], float rowHeight) {
        float span[3];
        for (int a = 0; a < 3; a++) span[a] = hi[a] - lo[a];
        // The wider axis as the bit within a row.
        const auto wider = [&](int a, int b) { return span[b] > span[a] ? b : a; };
        columns = wider(wider(0, 1), 2);
        rows = columns == 0 ? wider(1, 2) : columns == 1 ? wider(0, 2) : wider(0, 1);
#if defined(__SSE2__) || defined(_M_X64)
        // Both axes at once: the columns in lane 0, the rows in lane 1 (lanes 2 and 3 repeat lane 0).
        const __m128 spans = _mm_setr_ps(span[columns], span[rows], span[columns], span[columns]);
        const __m128 low = _mm_setr_ps(lo[columns], lo[rows], lo[columns], lo[columns]);
        const __m128 rowLane = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
        const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 last = _mm_set1_ps(63.0f);
        const __m128 cells =
            _mm_max_ps(_mm_mul_ps(spans, _mm_set1_ps(1.0f / Cells)), _mm_and_ps(_mm_set1_ps(rowHeight), rowLane));
        // Cell 0 is left for what lies below: the lowest coordinate falls in the middle of cell 1,
        // clear of the rounding at its edges.
        const __m128 scaled = _mm_div_ps(_mm_set1_ps(1.0f), cells);
        const __m128 shifted = _mm_sub_ps(low, _mm_mul_ps(_mm_set1_ps(1.5f), cells));
        const __m128 divided =
            _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(spans, _mm_setzero_ps()), _mm_cmplt_ps(spans, infinity)),
                       _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(shifted, absMask), infinity),
                                  _mm_and_ps(_mm_cmpgt_ps(scaled, _mm_setzero_ps()), _mm_cmplt_ps(scaled, infinity))));
        // The last row: one above the highest coordinate's (which lies below 62.5 on a divided
        // axis), and one more for rounding.
        const __m128 highest = _mm_min_ps(
            _mm_add_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(spans, scaled), _mm_set1_ps(1.5f)))),
                       _mm_set1_ps(2.0f)),
            last);
        const __m128 lastRow = _mm_and_ps(divided, rowLane);
        const __m128 tops4 = _mm_or_ps(_mm_and_ps(lastRow, highest), _mm_andnot_ps(lastRow, last));
        // An undivided axis: every coordinate in the first cell, every rectangle's low edge in the
        // first cell and its high edge in the last.
        const __m128 origins4 = _mm_and_ps(shifted, divided), scales4 = _mm_and_ps(scaled, divided);
        const __m128 lowEdgeTops4 = _mm_and_ps(tops4, divided), highEdgeBottoms4 = _mm_andnot_ps(divided, tops4);
        _mm_storeu_ps(origin, origins4);
        _mm_storeu_ps(scale, scales4);
        _mm_storeu_ps(top, tops4);
        _mm_storeu_ps(lowEdgeTop, lowEdgeTops4);
        _mm_storeu_ps(highEdgeBottom, highEdgeBottoms4);
        // For the rectangles' edges in the order left, right, bottom, top.
        edgeSigns = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
        edgeOrigins = _mm_unpacklo_ps(origins4, origins4);
        edgeScales = _mm_unpacklo_ps(scales4, scales4);
        edgeBottoms = _mm_unpacklo_ps(_mm_setzero_ps(), highEdgeBottoms4);
        edgeTops = _mm_unpacklo_ps(lowEdgeTops4, tops4);
        origins[0] = _mm_shuffle_ps(origins4, origins4, _MM_SHUFFLE(0, 0, 0, 0));
        origins[1] = _mm_shuffle_ps(origins4, origins4, _MM_SHUFFLE(1, 1, 1, 1));
        scales[0] = _mm_shuffle_ps(scales4, scales4, _MM_SHUFFLE(0, 0, 0, 0));
        scales[1] = _mm_shuffle_ps(scales4, scales4, _MM_SHUFFLE(1, 1, 1, 1));
        tops[0] = _mm_shuffle_ps(tops4, tops4, _MM_SHUFFLE(0, 0, 0, 0));
        tops[1] = _mm_shuffle_ps(tops4, tops4, _MM_SHUFFLE(1, 1, 1, 1));
        lowEdgeTops[0] = _mm_shuffle_ps(lowEdgeTops4, lowEdgeTops4, _MM_SHUFFLE(0, 0, 0, 0));
        lowEdgeTops[1] = _mm_shuffle_ps(lowEdgeTops4, lowEdgeTops4, _MM_SHUFFLE(1, 1, 1, 1));
        highEdgeBottoms[0] = _mm_shuffle_ps(highEdgeBottoms4, highEdgeBottoms4, _MM_SHUFFLE(0, 0, 0, 0));
        highEdgeBottoms[1] = _mm_shuffle_ps(highEdgeBottoms4, highEdgeBottoms4, _MM_SHUFFLE(1, 1, 1, 1));
        // Only the rows up to the last one are ever read: emptied two at a time.
        const uint32_t rowCount = static_cast<uint32_t>(top[1]) + 1;
        for (uint32_t y = 0; y < rowCount; y += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bits + y), _mm_setzero_si128());
#else
        for (int k = 0; k < 2; k++) {
            const int a = k == 0 ? columns : rows;
            float cell = span[a] / Cells;
            if (k == 1 && rowHeight > cell) cell = rowHeight;
            // Cell 0 is left for what lies below: the lowest coordinate falls in the middle of
            // cell 1, clear of the rounding at its edges.
            origin[k] = lo[a] - 1.5f * cell;
            scale[k] = 1.0f / cell;
            const bool whole = !(span[a] > 0.0f && std::isfinite(span[a]) && std::isfinite(origin[k]) &&
                                 scale[k] > 0.0f && std::isfinite(scale[k]));
            if (whole) {
                origin[k] = 0.0f;
                scale[k] = 0.0f;
            }
            // The last cell: a row above the highest coordinate's, and one more for rounding.
            top[k] = whole || k == 0 ? 63.0f : std::min(63.0f, std::floor(span[a] / cell + 1.5f) + 2.0f);
            // An undivided axis: every rectangle's low edge in the first cell and its high edge in
            // the last.
            lowEdgeTop[k] = whole ? 0.0f : top[k];
            highEdgeBottom[k] = whole ? top[k] : 0.0f;
        }
        // Only the rows up to the last one are ever read.
        std::fill(bits, bits + static_cast<uint32_t>(top[1]) + 1, 0ull);
#endif
    }

#if defined(__SSE2__) || defined(_M_X64)
    // Marks four vertices given by axis.
    void mark4(const __m128 v[3]) {
        alignas(16) float axes[3][4];
        for (int a = 0; a < 3; a++) _mm_store_ps(axes[a], v[a]);
        alignas(16) uint32_t cx[4], cy[4];
        cellsOf4(_mm_load_ps(axes[columns]), 0, cx);
        cellsOf4(_mm_load_ps(axes[rows]), 1, cy);
        // All four read before the first row is written.
        const uint64_t b0 = bitOf(cx[0]), b1 = bitOf(cx[1]), b2 = bitOf(cx[2]), b3 = bitOf(cx[3]);
        const uint32_t r0 = cy[0], r1 = cy[1], r2 = cy[2], r3 = cy[3];
        bits[r0] |= b0;
        bits[r1] |= b1;
        bits[r2] |= b2;
        bits[r3] |= b3;
    }
#endif
    void mark(const float* p) { bits[cellOf(p[rows], 1)] |= bitOf(cellOf(p[columns], 0)); }

    // Marks the vertices one after the other.
    void markAll(const float* positions, uint32_t count) {
        uint32_t k = 0;
#if defined(__SSE2__) || defined(_M_X64)
        for (; k + 4 <= count; k += 4) {
            __m128 v[3];
            transpose4(positions + size_t(k) * 3, v);
            mark4(v);
        }
#endif
        for (; k < count; k++) mark(positions + size_t(k) * 3);
    }

    // Of the four samples [first, first + 4) in `mask`, those that some previous vertex can lie
    // within the radius of, as a mask.
    int mayHold4(const ReorderSamples& samples, uint32_t first, int mask) const {
        if (mask == 0) return 0;
        alignas(16) uint32_t x0[4], x1[4], y0[4], y1[4];
#if defined(__SSE2__) || defined(_M_X64)
        const __m128 r = _mm_load_ps(samples.radius + first);
        const __m128 cx = _mm_load_ps(samples.c[columns] + first), cy = _mm_load_ps(samples.c[rows] + first);
        const __m128 left = _mm_sub_ps(cx, r), right = _mm_add_ps(cx, r);
        const __m128 bottom = _mm_sub_ps(cy, r), topEdge = _mm_add_ps(cy, r);
        // Neighbouring samples mostly lie near each other: the rectangle around all four rectangles
        // first, which holds each of them (a cell never decreases as its coordinate grows), and is
        // often empty too. Only with all four in the mask: the others may hold anything. Samples
        // in the mask have no NaN edge.
        if (mask == 0xF) {
            // The four extremes one to a lane (left, right, bottom, top), the highest ones negated so
            // that one minimum finds all four, and their cells as cellOf finds them.
            const __m128 negative = _mm_set1_ps(-0.0f);
            __m128 a = left, b = _mm_xor_ps(right, negative), c = bottom, d = _mm_xor_ps(topEdge, negative);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            const __m128 edges = _mm_xor_ps(_mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(c, d)), edgeSigns);
            __m128 t = _mm_mul_ps(_mm_sub_ps(edges, edgeOrigins), edgeScales);
            t = _mm_min_ps(_mm_max_ps(t, edgeBottoms), edgeTops);
            alignas(16) uint32_t cells[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(cells), _mm_cvttps_epi32(t));
            if (!anyIn(cells[0], cells[1], cells[2], cells[3])) return 0;
        }
        const __m128 zero = _mm_setzero_ps();
        cellsOf4(left, 0, zero, lowEdgeTops[0], x0);
        cellsOf4(right, 0, highEdgeBottoms[0], tops[0], x1);
        cellsOf4(bottom, 1, zero, lowEdgeTops[1], y0);
        cellsOf4(topEdge, 1, highEdgeBottoms[1], tops[1], y1);
#else
        for (uint32_t l = 0; l < 4; l++) {
            const float r = samples.radius[first + l];
            x0[l] = cellOf(samples.c[columns][first + l] - r, 0, 0.0f, lowEdgeTop[0]);
            x1[l] = cellOf(samples.c[columns][first + l] + r, 0, highEdgeBottom[0], top[0]);
            y0[l] = cellOf(samples.c[rows][first + l] - r, 1, 0.0f, lowEdgeTop[1]);
            y1[l] = cellOf(samples.c[rows][first + l] + r, 1, highEdgeBottom[1], top[1]);
        }
#endif
        int held = 0;
        for (int l = 0; l < 4; l++) held |= anyIn(x0[l], x1[l], y0[l], y1[l]) ? 1 << l : 0;
        return held & mask;
    }

private:
    static constexpr float Cells = 61.0f;

    // Row masks by column, looked up: a shift by a variable count takes several operations.
    static constexpr auto columnBits = masks([](uint32_t x) { return 1ull << x; });
    static constexpr auto fromColumn = masks([](uint32_t x) { return ~0ull << x; });
    static constexpr auto toColumn = masks([](uint32_t x) { return ~0ull >> (63 - x); });

    // Bit x of a row.
    static uint64_t bitOf(uint32_t x) { return columnBits[x]; }

    // Some vertex lies in the cells [x0, x1] × [y0, y1].
    bool anyIn(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) const {
        const uint64_t columnMask = fromColumn[x0] & toColumn[x1];
        // Up to four rows as the first two and the last two (one row is all four), more one by one.
        const uint32_t extra = y1 - y0;
        uint64_t found = 0;
        if (extra <= 3) {
            const uint32_t e = extra != 0 ? 1 : 0;
            found = bits[y0] | bits[y0 + e] | bits[y1 - e] | bits[y1];
        } else {
            for (uint32_t y = y0; y <= y1; y++) found |= bits[y];
        }
        return (found & columnMask) != 0;
    }

#if defined(__SSE2__) || defined(_M_X64)
    // cellOf of four coordinates into `out`, with the same operations.
    void cellsOf4(__m128 v, int k, __m128 bottom, __m128 highest, uint32_t* out) const {
        __m128 t = _mm_mul_ps(_mm_sub_ps(v, origins[k]), scales[k]);
        t = _mm_max_ps(t, bottom);  // t > bottom ? t : bottom, NaN to bottom
        t = _mm_min_ps(t, highest); // t < highest ? t : highest
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(t));
    }
    void cellsOf4(__m128 v, int k, uint32_t* out) const { cellsOf4(v, k, _mm_setzero_ps(), tops[k], out); }
#endif

    // The cell of a coordinate, kept to [bottom, highest] (NaN to bottom).
    uint32_t cellOf(float v, int k, float bottom, float highest) const {
        float t = (v - origin[k]) * scale[k];
        t = t > bottom ? t : bottom;
        t = t < highest ? t : highest;
        return static_cast<uint32_t>(t);
    }
    uint32_t cellOf(float v, int k) const { return cellOf(v, k, 0.0f, top[k]); }

    uint64_t bits[64] = {}; // bit x of row y: some vertex in cell (x, y)
    int columns = 0;
    int rows = 1;
    // Of the columns and the rows (the two lanes past them unused).
    float origin[4] = {};
    float scale[4] = {};
    float top[4] = {63.0f, 63.0f};
    float lowEdgeTop[4] = {};
    float highEdgeBottom[4] = {};
#if defined(__SSE2__) || defined(_M_X64)
    __m128 edgeSigns, edgeOrigins, edgeScales, edgeBottoms, edgeTops;
    // The values above in every lane.
    __m128 origins[2], scales[2], tops[2], lowEdgeTops[2], highEdgeBottoms[2];
#endif
};

// The reordering test's storage, kept per thread.
struct ReorderScratch {
    ReorderSamples samples;
    OccupancyGrid grid;
    VertexBuckets previous;
};

// verticesLookReordered for ranges whose current bounds are [lo, hi] and whose largest component
// movement along each axis is `moved` (movementAndBounds's results), or any other values: they
// only place the grid.
bool looksReordered(const float* cpos, const float* ppos, uint32_t n, const float lo[3], const float hi[3],
                    const float moved[3]) {
    if (n == 0) return false;
    const uint32_t step = n / 64 + (n < 64 ? 1 : 0);
    const uint32_t samples = (n + step - 1) / step;
    // More than two closer samples, and at least one in twenty.
    const uint32_t needed = std::max(3u, (samples + 19) / 20);
    if (needed > samples) return false;
    ReorderScratch& scratch = threadScratch<ReorderScratch>();
    ReorderSamples& sampled = scratch.samples;
    OccupancyGrid& grid = scratch.grid;
    sampled.possibleCount = 0;

    // The grid divides the box of the current vertices widened by the movement, which holds the
    // previous ones, in rows about as high as the radius of the fastest samples.
    float low[3], high[3];
    for (int k = 0; k < 3; k++) low[k] = lo[k] - moved[k], high[k] = hi[k] + moved[k];
    grid.divide(low, high, 0.25f * std::max({moved[0], moved[1], moved[2]}));
    if (step == 1) {
        // Every vertex a sample: the previous vertices marked as they are sampled.
        uint32_t s = 0;
#if defined(__SSE2__) || defined(_M_X64)
        __m128 cv[3], pv[3];
        for (; s + 4 <= n; s += 4) {
            transpose4(cpos + size_t(s) * 3, cv);
            transpose4(ppos + size_t(s) * 3, pv);
            sampled.group4(cv, pv, s, 4);
            grid.mark4(pv);
        }
        if (s < n && n >= 4) {
            // The last four vertices: those before s are taken again, to the same values.
            transpose4(cpos + size_t(n - 4) * 3, cv);
            transpose4(ppos + size_t(n - 4) * 3, pv);
            sampled.store4(cv, pv, n - 4, s, s - (n - 4), 0xF);
            grid.mark4(pv);
        } else if (s < n) {
            sampled.group(cpos, ppos, 3, 0, n);
            grid.markAll(ppos, n);
        }
#else
        for (; s < n; s += 4) sampled.group(cpos + size_t(s) * 3, ppos + size_t(s) * 3, 3, s, std::min(4u, n - s));
        grid.markAll(ppos, n);
#endif
        if (sampled.possibleCount < needed) return false;
    } else {
        const size_t stride = size_t(step) * 3;
        for (uint32_t s = 0; s < samples; s += 4) {
            const uint32_t lanes = std::min(4u, samples - s);
            const float* cp = cpos + s * stride;
            const float* pp = ppos + s * stride;
#if defined(__SSE2__) || defined(_M_X64)
            const size_t at1 = std::min(1u, lanes - 1) * stride, at2 = std::min(2u, lanes - 1) * stride,
                         at3 = std::min(3u, lanes - 1) * stride;
            __m128 cv[3], pv[3];
            for (int k = 0; k < 3; k++) {
                cv[k] = _mm_setr_ps(cp[k], cp[at1 + k], cp[at2 + k], cp[at3 + k]);
                pv[k] = _mm_setr_ps(pp[k], pp[at1 + k], pp[at2 + k], pp[at3 + k]);
            }
            sampled.group4(cv, pv, s, lanes);
#else
            sampled.group(cp, pp, stride, s, lanes);
#endif
        }
        if (sampled.possibleCount < needed) return false;
        // The vertices past the last four taken again (there are more than four): a mark changes
        // nothing the second time.
        const uint32_t whole = n & ~3u;
        grid.markAll(ppos, whole);
        if (whole < n) grid.markAll(ppos + size_t(n - 4) * 3, 4);
    }

    // First the samples that the grid cannot rule out; only when there are enough of them to
    // decide are the previous vertices sorted into buckets.
    uint32_t count = 0;
    for (uint32_t first = 0; first < samples; first += 4) {
        if (count + (samples - first) < needed) return false;
        for (int held = grid.mayHold4(sampled, first, sampled.possible[first / 4]); held != 0; held &= held - 1)
            sampled.candidates[count++] = first + static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(held)));
    }
    if (count < needed) return false;

    VertexBuckets& previous = scratch.previous;
    previous.build(ppos, n);
    uint32_t closer = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (closer + (count - i) < needed) return false;
        const uint32_t sample = sampled.candidates[i];
        const float* c = cpos + size_t(sample) * step * 3;
        const float limit = sampled.limit[sample];
        uint32_t first = 0, end = 0;
        previous.window(c, limit, first, end);
        if (first < end && previous.anyNearer(c, limit, first, end) && ++closer >= needed) return true;
    }
    return false;
}

} // namespace

bool verticesLookReordered(const float* cpos, const float* ppos, uint32_t n) {
    if (n == 0) return false;
    float moved[3] = {};
    float lo[3] = {cpos[0], cpos[1], cpos[2]};
    float hi[3] = {cpos[0], cpos[1], cpos[2]};
    movementAndBounds(cpos, ppos, n, moved, lo, hi);
    return looksReordered(cpos, ppos, n, lo, hi, moved);
}

const TransformGroup& worldTransformGroup(const Workload& workload, uint32_t worldIndex) {
    const DrawData& d = workload.drawData;
    if (worldIndex >= d.worldTransformGroups.size()) return defaultGroup();
    const uint32_t group = d.worldTransformGroups[worldIndex];
    return group < d.transformGroups.size() ? d.transformGroups[group] : defaultGroup();
}

const TransformGroup& viewProjTransformGroup(const Workload& workload, uint32_t viewProjIndex) {
    const DrawData& d = workload.drawData;
    if (viewProjIndex >= d.viewProjTransformGroups.size()) return defaultGroup();
    const uint32_t group = d.viewProjTransformGroups[viewProjIndex];
    return group < d.transformGroups.size() ? d.transformGroups[group] : defaultGroup();
}

uint32_t groupIdOf(const TransformGroup& group) { return static_cast<uint32_t>(group.groupId); }

TransformInterpolation TransformInterpolation::freshCamera() {
    TransformInterpolation record;
    record.cameraMotion = -1.0f;
    return record;
}

void TransformInterpolation::copyHistoryFrom(const TransformInterpolation& other) {
    slots[0] = other.slots[0];
    slots[1] = other.slots[1];
    velocity = other.velocity;
    angle = other.angle;
    currentSlot = other.currentSlot;
    translation = other.translation;
    teleported = other.teleported;
    rotation = other.rotation;
    scale = other.scale;
    skew = other.skew;
    perspective = other.perspective;
    decompose = other.decompose;
}

void TransformInterpolation::updateTranslation(const float4x4& previous, const float4x4& current, uint8_t mode) {
    if (mode != ModeAutomatic) {
        translation = mode == ModeOn;
        teleported = 0;
        velocity = {};
        return;
    }
    const float4 d = {current[3][0] - previous[3][0], current[3][1] - previous[3][1], current[3][2] - previous[3][2],
                      current[3][3] - previous[3][3]};
    const float len = length3(d);
    const float vlen = length3(velocity);
    const float vScale = 1.0f / std::max(1e-6f, vlen);
    const float dScale = 1.0f / std::max(1e-6f, len);
    const float cosine = (velocity.x * vScale) * (d.x * dScale) + (velocity.y * vScale) * (d.y * dScale) +
                         (velocity.z * vScale) * (d.z * dScale);
    const float ratio = len / std::max(1e-6f, cosine);
    const bool smooth = ratio < 5.0f || ratio / std::max(1e-6f, vlen) < 10.0f;
    translation = smooth;
    teleported = !smooth;
    velocity = d;
}

UnitRows unitRows(const float4x4& m) {
    const float3x3 r = normalizeRows3x3(upperLeft3x3(m));
    UnitRows out;
    for (int i = 0; i < 3; i++) out.rows[i] = {r[i][0], r[i][1], r[i][2], 0.0f};
    return out;
}

void TransformInterpolation::updateRotation(const float4x4& previous, const float4x4& current, uint8_t rotationMode,
                                            uint8_t scaleMode, uint8_t skewMode) {
    if (rotationMode != ModeAutomatic) return updateRotation(UnitRows(), UnitRows(), rotationMode, scaleMode, skewMode);
    updateRotation(unitRows(previous), unitRows(current), rotationMode, scaleMode, skewMode);
}

void TransformInterpolation::updateRotation(const UnitRows& previous, const UnitRows& current, uint8_t rotationMode,
                                            uint8_t scaleMode, uint8_t skewMode) {
    scale = scaleMode == ModeOn;
    skew = skewMode == ModeOn;
    if (rotationMode != ModeAutomatic) {
        rotation = rotationMode == ModeOn;
        angle = 0.0f;
        return;
    }
    float3x3 p, c;
    for (int i = 0; i < 3; i++) {
        const float4& a = previous.rows[i];
        const float4& b = current.rows[i];
        p[i][0] = a.x, p[i][1] = a.y, p[i][2] = a.z;
        c[i][0] = b.x, c[i][1] = b.y, c[i][2] = b.z;
    }
    // The trace of inverse(p) × c: the diagonal of the product alone, each element summed as
    // multiply3x3 sums it, and the three added as trace3x3 adds them.
    const float3x3 q = inverse3x3(p);
    float diagonal[3];
    for (int i = 0; i < 3; i++) diagonal[i] = q[i][0] * c[0][i] + q[i][1] * c[1][i] + q[i][2] * c[2][i];
    const float trace = diagonal[0] + diagonal[1] + diagonal[2];
    angle = std::acos(std::clamp((trace - 1.0f) * 0.5f, -1.0f, 1.0f));
    rotation = !teleported;
    if (scaleMode == ModeAutomatic) scale = !teleported;
    if (skewMode == ModeAutomatic) skew = !teleported;
}

void TransformInterpolation::pushDecomposition(const float4x4& current, uint8_t decomposeMode) {
    const uint8_t next = currentSlot ^ 1;
    slots[next] = decomposeMode != 0 ? DecomposedTransform(current) : DecomposedTransform();
    currentSlot = next;
    decompose = decomposeMode;
}

float4x4& TransformInterpolation::interpolate(float4x4& out, float weight, const float4x4& previous,
                                              const float4x4& current, bool slerp) const {
    const DecomposedTransform& cur = slots[currentSlot];
    if (decompose == 1 && slots[0].valid && slots[1].valid) {
        DecomposedTransform prev = slots[currentSlot ^ 1];
        if (prev.flipped != cur.flipped) alignHandedness(prev, cur);
        out = composeMatrix(
            interpolateDecomposed(prev, cur, weight, translation, rotation, scale, skew, perspective, slerp));
        return out;
    }
    interpolateMatrixRows(out, previous, current, translation, rotation, perspective, weight);
    return out;
}

void matchWorldTransform(Workload& cw, const Workload& pw, WorkloadMatch& m, const WorkloadMatch* pm, uint32_t a,
                         uint32_t b, uint8_t flags[2], const UnitRows* previousRows, const UnitRows* currentRows) {
    DrawData& cd = cw.drawData;
    const DrawData& pd = pw.drawData;
    if (a >= m.worldRecords.size() || a >= cd.worldTransforms.size() || b >= pd.worldTransforms.size()) return;
    TransformInterpolation& record = m.worldRecords[a];
    if (pm != nullptr && b < pm->worldRecords.size()) record.copyHistoryFrom(pm->worldRecords[b]);

    const TransformGroup& group = worldTransformGroup(cw, a);
    const float4x4& mp = pd.worldTransforms[b];
    const float4x4& mc = cd.worldTransforms[a];
    record.updateTranslation(mp, mc, group.position);
    if (previousRows != nullptr && currentRows != nullptr)
        record.updateRotation(*previousRows, *currentRows, group.rotation, group.scale, group.skew);
    else
        record.updateRotation(mp, mc, group.rotation, group.scale, group.skew);
    record.updatePerspective(group.perspective);
    record.pushDecomposition(mc, group.flag);
    record.previousIndex = b;
    record.matched = 1;
    if (b < m.previousWorldUsed.size()) m.previousWorldUsed[b] = true;

    const VertexRange rc = vertexRange(cd, a);
    const VertexRange rp = vertexRange(pd, b);
    const uint32_t n = rc.size();
    const uint32_t np = rp.size();
    const float* cpos = cd.posFloats.data() + size_t(rc.start) * 3;
    const float* ppos = pd.posFloats.data() + size_t(rp.start) * 3;
    const auto writePositionVelocities = [&] {
        ensureSize(cd.velFloats, size_t(rc.end) * 3);
        float* vel = cd.velFloats.data() + size_t(rc.start) * 3;
        subtract(vel, cpos, ppos, size_t(n) * 3);
        flags[0] = 1;
    };

    // Positions.
    bool unchanged = true;
    if (!((group.vertices == 0 && group.texcoords != 2) || n != np)) {
        unchanged =
            XXH3_64bits(cpos, size_t(n) * 3 * sizeof(float)) == XXH3_64bits(ppos, size_t(n) * 3 * sizeof(float));
        if (group.vertices != 0 && !unchanged) {
            if (n > 0) writePositionVelocities();
            unchanged = false;
        }
    }

    // Texture coordinates, wrapped into plus or minus half the workload's period.
    if (group.texcoords != 0 && n == np) {
        const bool haveTc = cd.tcFloats.size() >= size_t(rc.end) * 2 && pd.tcFloats.size() >= size_t(rp.end) * 2;
        if (haveTc) {
            const float* ctc = cd.tcFloats.data() + size_t(rc.start) * 2;
            const float* ptc = pd.tcFloats.data() + size_t(rp.start) * 2;
            const bool differ =
                XXH3_64bits(ctc, size_t(n) * 2 * sizeof(float)) != XXH3_64bits(ptc, size_t(n) * 2 * sizeof(float));
            if ((group.texcoords != 2 || unchanged) && differ && n > 0) {
                float period[2];
                std::memcpy(period, cw.submittedBlock, sizeof(period));
                ensureSize(cd.tcVelFloats, size_t(rc.end) * 2);
                float* vel = cd.tcVelFloats.data() + size_t(rc.start) * 2;
                for (uint32_t i = 0; i < n * 2; i++) vel[i] = wrapByPeriod(ctc[i] - ptc[i], period[i & 1]);
            }
        }
        flags[1] = 1;
    }

    // Automatic vertices: velocities unless the vertices look reordered.
    if (groupIdOf(group) != AutomaticGroupId || group.vertices != 0 || n == 0 || n != np) return;
    float moved[3] = {};
    float lo[3] = {cpos[0], cpos[1], cpos[2]};
    float hi[3] = {cpos[0], cpos[1], cpos[2]};
    movementAndBounds(cpos, ppos, n, moved, lo, hi);
    const float maxDiff = std::max({moved[0], moved[1], moved[2]});
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (!(maxDiff > 0.0f && maxDiff <= extent)) return;
    if (looksReordered(cpos, ppos, n, lo, hi, moved)) return;
    writePositionVelocities();
}

bool isConsistentScroll(float a, float b, float c, float d) {
    const auto consistent = [](float x, float y) {
        if (x == 0.0f || y == 0.0f || (x < 0.0f) != (y < 0.0f)) return false;
        const float r = x / y;
        return r >= 0.4f && r <= 2.5f;
    };
    const bool p = consistent(a, b);
    const bool q = consistent(c, d);
    return (p || q) && (p || (a == 0.0f && b == 0.0f)) && (q || (c == 0.0f && d == 0.0f));
}

bool updateTileInterpolation(TileInterpolation& z, const TileInterpolation* previousRecord, const RDPTile& t,
                             const RDPTile& u) {
    if (previousRecord != nullptr) z = *previousRecord;
    const float cur[4] = {t.uls, t.ult, t.lrs, t.lrt};
    const float old[4] = {u.uls, u.ult, u.lrs, u.lrt};
    const bool sAxis[4] = {true, false, true, false};
    float r[4];
    for (int k = 0; k < 4; k++) r[k] = cur[k] - old[k];

    // Prediction hits keep the adopted deltas; otherwise the raw change is adopted, unless it jumps
    // by two masks or more.
    float oldDeltas[4];
    std::memcpy(oldDeltas, z.deltas, sizeof(oldDeltas));
    for (int k = 0; k < 4; k++) {
        const int32_t clampMirror = sAxis[k] ? t.cms : t.cmt;
        const int32_t mask = sAxis[k] ? t.masks : t.maskt;
        bool hit = false;
        if (clampMirror == 0) {
            const int64_t c = roundToInteger(cur[k]);
            const int64_t p = roundToInteger(old[k] + z.deltas[k]);
            hit = mask > 0   ? sameModulo(c, p, 4 * int64_t(mask))
                  : mask < 0 ? positiveModulo(c, 4 * int64_t(mask)) == positiveModulo(p, 4 * int64_t(mask))
                             : c == p;
        }
        if (!(hit || std::fabs(r[k]) >= 2.0f * mask)) z.deltas[k] = r[k];
    }
    const bool sOK = isConsistentScroll(z.deltas[0], oldDeltas[0], z.deltas[2], oldDeltas[2]);
    const bool tOK = isConsistentScroll(z.deltas[1], oldDeltas[1], z.deltas[3], oldDeltas[3]);
    for (int k = 0; k < 4; k++) {
        const bool adjust = sAxis[k] ? sOK : tOK;
        z.start[k] = adjust ? cur[k] - z.deltas[k] : cur[k];
        z.end[k] = cur[k];
    }

    // The scroll detector.
    bool scrolling[4] = {};
    bool still[4] = {};
    float startCandidate[4];
    float endCandidate[4];
    for (int k = 0; k < 4; k++) {
        const float period = wrapPeriod(sAxis[k] ? t.cms : t.cmt, sAxis[k] ? t.masks : t.maskt);
        float e = r[k];
        if (period > 0.0f && std::fabs(r[k]) >= period / 2.0f) {
            const int64_t per = static_cast<int64_t>(period);
            const int64_t x = positiveModulo(roundToInteger(r[k]), per);
            e = static_cast<float>(x > per / 2.0 ? x - per : x);
        }
        if (std::fabs(e) > 4.0f || (e != 0.0f && z.sums[k] != 0.0f && (e < 0.0f) != (z.sums[k] < 0.0f))) {
            z.sums[k] = 0.0f;
            z.maxima[k] = 0.0f;
            z.corrections[k] = 0.0f;
            z.counts[k] = 0;
            z.moves[k] = 0;
        }
        if (std::fabs(e) <= 4.0f) {
            z.sums[k] += e;
            z.maxima[k] = std::max(z.maxima[k], std::fabs(e));
            z.moves[k] = static_cast<uint16_t>(z.moves[k] * 2 + (e != 0.0f ? 1 : 0));
            z.counts[k]++;
            if (z.counts[k] > 31) {
                z.counts[k] /= 2;
                z.sums[k] *= 0.5f;
            }
        }
        const uint32_t bits = std::min<uint32_t>(z.counts[k], 16);
        const uint32_t recent = bits >= 16 ? z.moves[k] : (z.moves[k] & ((1u << bits) - 1u));
        bool corrected = false;
        still[k] = r[k] == 0.0f && z.sums[k] == 0.0f;
        // More than one bit set (without a popcount instruction the builtin is a library call).
        if ((recent & (recent - 1u)) != 0 && z.counts[k] > 3) {
            scrolling[k] = z.sums[k] != 0.0f;
            if (z.sums[k] != 0.0f) {
                const float mean = z.sums[k] / z.counts[k];
                const float sign = mean < 0.0f ? -1.0f : 1.0f;
                const float avg = std::fabs(mean);
                const float limit = 2.0f * z.maxima[k] + avg;
                const float h = std::clamp((e + z.corrections[k]) * sign, 0.0f, limit);
                const float c = std::clamp(h - std::max(0.0f, (h - 0.5f * z.maxima[k]) * 0.25f + avg), 0.0f, limit);
                z.corrections[k] = c * sign;
                startCandidate[k] = cur[k] - h * sign;
                endCandidate[k] = cur[k] - z.corrections[k];
                corrected = true;
            }
        }
        if (!corrected) {
            z.corrections[k] = 0.0f;
            startCandidate[k] = cur[k];
            endCandidate[k] = cur[k];
        }
    }

    bool adopted = false;
    for (int first = 0; first < 2; first++) {
        const int second = first + 2; // uls with lrs, ult with lrt
        const bool adopt =
            (scrolling[first] && (scrolling[second] || still[second])) || (scrolling[second] && still[first]);
        if (adopt) {
            for (int k : {first, second}) {
                z.start[k] = startCandidate[k];
                z.end[k] = endCandidate[k];
            }
            adopted = true;
        }
    }
    z.matched = 1;
    return adopted || r[0] != 0.0f || r[1] != 0.0f || r[2] != 0.0f || r[3] != 0.0f;
}

} // namespace Lumo
