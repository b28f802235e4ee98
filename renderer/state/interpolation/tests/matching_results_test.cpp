// The matching's results on a generated scene, frame after frame, against digests recorded from
// the straightforward matching (pairwise reordering test, comparison sorts, scores computed from
// the matrices for every pair). A change of the matching's speed must not change one bit of what it
// decides or writes. The scene mixes everything the matching looks at: automatic, id-grouped,
// order-grouped and never-interpolated transforms, reordered and resized vertex ranges, mirrored
// transforms, repeated draw-call keys, draws over several transforms, tiles by position and by
// hash, look-ats, two projections of one camera, a camera that cuts and an orthographic camera.
// The digests say nothing of whether the matches are right; a small scene's pairs are checked
// against the pairing it evidently must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "harness/fake_buffer_uploader.h"
#include "scene_builder.h"

namespace {

using namespace interpolation_test;

constexpr uint32_t Transforms = 240;
constexpr uint32_t Frames = 7;

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A value in [0, 1) fixed by the two seeds.
float unit(uint32_t a, uint32_t b) { return static_cast<float>(mix(a * 0x9E3779B9u ^ mix(b)) >> 8) / 16777216.0f; }

void buildFrame(Workload& w, uint32_t frame) {
    SceneBuilder scene(w);
    DrawData& d = w.drawData;
    const float f = static_cast<float>(frame);
    std::memcpy(w.submittedBlock, std::array<float, 2>{64.0f, 32.0f}.data(), 8);

    // Groups: 0 automatic with tiles by position, 1 automatic with tiles by hash, 2 automatic with
    // texture coordinates, 3 automatic with texture coordinates only while the positions stand,
    // 4 never, 5 order-grouped with vertex velocities; id groups follow from 6.
    TransformGroup g = group(-1);
    g.tiles = 1;
    scene.addGroup(g);
    g.tiles = 2;
    scene.addGroup(g);
    g = group(-1);
    g.texcoords = 1;
    scene.addGroup(g);
    g.texcoords = 2;
    scene.addGroup(g);
    scene.addGroup(group(0));
    g = group(77);
    g.ordering = 1;
    g.vertices = 1;
    scene.addGroup(g);

    // Cameras: the main one drifts, the second turns by 60 degrees at frame 4, the third is
    // orthographic.
    const float4x4 mainView = translation(0.3f * f, 0.0f, -20.0f);
    const uint32_t mainCamera = scene.addCamera(mainView, perspective());
    const uint32_t turningCamera =
        scene.addCamera(rotationY(frame >= 4 ? 60.0f : 0.0f, 5.0f, 0.0f, -30.0f), perspective());
    float4x4 ortho = scaled(0.01f, 0.01f, -0.001f);
    const uint32_t orthoCamera = scene.addCamera(translation(0.0f, 0.5f * f, 0.0f), ortho);

    for (uint32_t t = 0; t < Transforms; t++) {
        const uint32_t kind = t % 9;
        uint32_t groupIndex = 200; // out of range: the default automatic group
        if (kind == 1) groupIndex = 0;
        if (kind == 2) groupIndex = 1;
        if (kind == 3) groupIndex = 2;
        if (kind == 4) groupIndex = 3;
        if (kind == 5) groupIndex = t % 2 == 0 ? 4 : 5;
        if (kind == 6) {
            TransformGroup id = group(static_cast<int32_t>(1000 + t / 18));
            id.texcoords = 1;
            id.vertices = t % 4 == 0 ? 1 : 0;
            groupIndex = scene.addGroup(id);
        }
        // Movement: a per-transform speed and turn, a teleport at frame 3 for some, a few mirrored.
        const float speed = 0.05f + unit(t, 1) * 0.4f;
        float x = static_cast<float>(t % 20) * 2.0f + speed * f;
        if (t % 13 == 0 && frame >= 3) x += 40.0f;
        const float z = static_cast<float>(t / 20) * 2.0f + (t % 7 == 0 ? speed * f : 0.0f);
        float4x4 world = rotationY(static_cast<float>(t * 7) + f * unit(t, 2) * 10.0f, x, unit(t, 3), z);
        if (t % 37 == 0)
            for (int j = 0; j < 3; j++) world[0][j] = -world[0][j];
        if (t % 23 == 0)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) world[i][j] *= 1.0f + 0.1f * f;

        // Vertices: some ranges above 64 (sampled with a step), some reversed on odd frames (they
        // look reordered), some resized on every frame, some standing still.
        uint32_t count = 6 + (t * 13) % 90;
        if (t % 29 == 0) count += frame;
        std::vector<float3> vertices(count);
        std::vector<float2> texcoords(count);
        const bool reversed = t % 5 == 0 && frame % 2 == 1;
        const bool still = t % 11 == 3;
        for (uint32_t v = 0; v < count; v++) {
            const uint32_t src = reversed ? count - 1 - v : v;
            const float a = static_cast<float>(src);
            const float move = still ? 0.0f : speed * f;
            vertices[v] = {x + std::cos(a) * 1.5f + move * 0.01f, a * 0.03f + move * 0.002f * (t % 3),
                           z + std::sin(a * 0.7f)};
            texcoords[v] = {a * 0.1f + f * 0.25f * (t % 3), f * 3.0f * (t % 2) + (frame >= 5 ? 60.0f : 0.0f)};
        }
        scene.addWorld(world, groupIndex, vertices, texcoords);

        RDPTile tile;
        tile.masks = 5;
        tile.maskt = 4;
        tile.cms = t % 6 == 0 ? 2 : 0;
        tile.uls = f * static_cast<float>(t % 4);
        tile.ult = f * 0.5f * static_cast<float>(t % 3);
        tile.lrs = tile.uls + 31.0f;
        tile.lrt = tile.ult + 15.0f;
        tile.fmt = t % 17 == 0 && frame >= 2 ? 2 : 0;
        scene.addTile(tile, (t + (t % 3 == 0 ? frame : 0)) % 5);
    }

    // Look-ats, one per ten transforms.
    for (uint32_t l = 0; l < Transforms / 10; l++) {
        RSPLookAt lookAt;
        lookAt.x = {std::cos(f * 0.1f + l), 0.0f, std::sin(f * 0.1f + l)};
        lookAt.y = {0.0f, 1.0f, 0.01f * f * l};
        d.lookAts.push_back(lookAt);
    }

    // Pair 0 holds two projections of the main camera and one of the turning camera; pair 1 the
    // orthographic one.
    scene.addPair(0x100000, 320);
    const uint32_t projections[3] = {scene.addProjection(mainCamera), scene.addProjection(mainCamera),
                                     scene.addProjection(turningCamera)};
    const auto addDraw = [&](uint32_t projection, uint32_t lo, uint32_t hi, uint32_t salt) {
        DrawCall call;
        call.minWorldIndex = static_cast<uint16_t>(lo + 1);
        call.maxWorldIndex = static_cast<uint16_t>(hi + 1);
        call.triangleCount = 4 + salt % 3;
        call.combine = 0xFC000000ull | (salt % 4);
        call.otherModeL = salt % 2;
        call.tileIndex = lo;
        call.tileCount = lo % 4 == 0 && hi + 1 < Transforms ? 2 : 1;
        if (lo % 10 == 0) {
            call.geometryMode = 0x60000u;
            call.faceIndicesStart = static_cast<uint32_t>(d.faceIndices.size());
            const uint32_t vertex = d.worldTransformVertexStarts[lo + 1];
            d.faceIndices.insert(d.faceIndices.end(), {vertex, vertex, vertex});
            d.lookAtIndices[vertex] = static_cast<uint16_t>((lo / 10) << 2);
        }
        FramebufferPair& pair = w.fbPairs[w.fbPairCount - 1];
        pair.projections[projection].addDrawCall(call);
        pair.drawCallCount++;
    };
    for (uint32_t t = 0; t < Transforms; t++) {
        const uint32_t projection = projections[t % 7 == 6 ? 2 : t % 2];
        const uint32_t salt = t * 2654435761u >> 28;
        addDraw(projection, t, t % 6 == 0 && t + 1 < Transforms ? t + 1 : t, salt);
        if (t % 3 == 0) addDraw(projection, t, t, salt + 1);
    }
    scene.addPair(0x180000, 320);
    const uint32_t orthoProjection = scene.addProjection(orthoCamera, Projection::Orthographic);
    for (uint32_t t = 0; t < Transforms; t += 11) addDraw(orthoProjection, t, t, 1);
}

class Digest {
public:
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; i++) value = (value ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void add(const T& v) {
        bytes(&v, sizeof(v));
    }
    void add(const float4& v) { add(std::array<float, 4>{v.x, v.y, v.z, v.w}); }
    void add(const DecomposedTransform& t) {
        for (const float4* v : {&t.translation, &t.scale, &t.skew, &t.perspective, &t.rotation}) add(*v);
        add(t.flipped);
        add(t.valid);
    }
    void add(const TransformInterpolation& r) {
        add(r.slots[0]);
        add(r.slots[1]);
        add(r.velocity);
        for (const auto& v : {r.angle, r.cameraMotion}) add(v);
        for (const uint8_t& v : {r.currentSlot, r.translation, r.teleported, r.rotation, r.scale, r.skew, r.perspective,
                                 r.decompose, r.matched})
            add(v);
        add(r.previousIndex);
    }
    void add(const TileInterpolation& r) {
        for (const float* v : {r.deltas, r.start, r.end, r.sums, r.maxima, r.corrections}) bytes(v, 4 * sizeof(float));
        bytes(r.counts, sizeof(r.counts));
        bytes(r.moves, sizeof(r.moves));
        add(r.matched);
        bytes(r.shiftFactors, sizeof(r.shiftFactors));
    }
    void add(const LookAtInterpolation& r) {
        add(r.xDelta);
        add(r.yDelta);
        add(r.matched);
    }
    template <typename T>
    void add(const std::vector<T>& list) {
        add(list.size());
        for (const T& v : list) add(v);
    }
    void add(const std::vector<bool>& bits) {
        add(bits.size());
        for (bool b : bits) add(static_cast<uint8_t>(b));
    }
    uint64_t value = 0xCBF29CE484222325ull;
};

struct FrameResult {
    uint64_t digest = 0;
    uint32_t matchedWorlds = 0;
    uint32_t matchedCameras = 0;
    uint32_t matchedTiles = 0;
    uint32_t matchedLookAts = 0;
    friend bool operator==(const FrameResult&, const FrameResult&) = default;
};

void PrintTo(const FrameResult& r, std::ostream* os) {
    *os << "{0x" << std::hex << r.digest << std::dec << "ull, " << r.matchedWorlds << ", " << r.matchedCameras << ", "
        << r.matchedTiles << ", " << r.matchedLookAts << "}";
}

template <typename T>
uint32_t matchedCount(const std::vector<T>& records) {
    uint32_t n = 0;
    for (const T& r : records) n += r.matched != 0 ? 1 : 0;
    return n;
}

// Frames built by `build` matched one after the other, each one's results as a digest.
template <typename Build>
std::vector<FrameResult> matchFrames(uint32_t frames, Build build) {
    Queue queue;
    harness::FakeBufferUploader uploader;
    FrameMatcher matcher;
    std::vector<FrameResult> results;
    for (uint32_t frame = 0; frame < frames; frame++) {
        const uint32_t slot = frame % 4;
        build(queue[slot], frame);
        matcher.take(queue, slot, uploader);
        const WorkloadMatch& m = matcher.current().workloadMatches[slot];
        const DrawData& d = queue[slot].drawData;
        Digest digest;
        digest.add(m.viewProjRecords);
        digest.add(m.worldRecords);
        digest.add(m.tileRecords);
        digest.add(m.lookAtRecords);
        digest.add(m.previousWorldUsed);
        digest.add(m.previousTilesUsed);
        digest.add(m.previousLookAtsUsed);
        digest.add(d.velFloats);
        digest.add(d.tcVelFloats);
        for (bool flag : {matcher.uploadsSubmitted, matcher.tilesChanged, matcher.lookAtsChanged}) digest.add(flag);
        results.push_back({digest.value, matchedCount(m.worldRecords), matchedCount(m.viewProjRecords),
                           matchedCount(m.tileRecords), matchedCount(m.lookAtRecords)});
    }
    return results;
}

TEST(MatchingResultsTest, AGeneratedSceneMatchesAsRecorded) {
    const std::vector<FrameResult> results = matchFrames(Frames, buildFrame);
    const std::vector<FrameResult> recorded = {
        {0xe4b0e5753d2614dull, 0, 0, 0, 0},       {0xd99baff44fad0a05ull, 226, 3, 191, 24},
        {0x6a82fa3437c99e8aull, 226, 3, 182, 24}, {0xc06d3c7aba69baull, 226, 3, 186, 24},
        {0x615724cbf8717576ull, 202, 2, 169, 20}, {0xbac877022abdc7bbull, 226, 3, 188, 24},
        {0x3d92b5df68f35022ull, 226, 3, 189, 24},
    };
    EXPECT_EQ(results, recorded);
}

// A frame of many equal scores: 48 transforms of three kinds, each kind one matrix and one shape
// of vertices for all its transforms, drawn with two draw-call keys, so that most world pairs tie
// and the order among equal scores decides.
void buildTiedFrame(Workload& w, uint32_t frame) {
    SceneBuilder scene(w);
    const float f = static_cast<float>(frame);
    const uint32_t camera = scene.addCamera(translation(0.2f * f, 0.0f, -20.0f), perspective());
    for (uint32_t t = 0; t < 48; t++) {
        const uint32_t kind = t % 3;
        const float x = static_cast<float>(kind) * 4.0f + 0.3f * f * static_cast<float>(kind + 1);
        std::vector<float3> vertices(12);
        for (uint32_t v = 0; v < vertices.size(); v++) {
            const float a = static_cast<float>(v);
            vertices[v] = {x + std::cos(a) * 0.5f, a * 0.05f, std::sin(a * 1.3f)};
        }
        scene.addWorld(rotationY(static_cast<float>(kind) * 30.0f + f * 2.0f, x, 0.0f, 0.0f), 200, vertices);
        RDPTile tile;
        tile.masks = 5;
        tile.uls = f * static_cast<float>(kind);
        scene.addTile(tile);
    }
    scene.addPair(0x100000, 320);
    scene.addProjection(camera);
    for (uint32_t t = 0; t < 48; t++) {
        DrawCall& call = scene.addDraw(t + 1, t + 1, 2 + t % 2);
        call.tileIndex = t;
        call.tileCount = 1;
    }
}

TEST(MatchingResultsTest, ASceneOfEqualScoresMatchesAsRecorded) {
    const std::vector<FrameResult> recorded = {
        {0xf176f61a2f5a4005ull, 0, 0, 0, 0},   {0xeb2d417ef251c77eull, 48, 1, 48, 0},
        {0x81b0081c03281e0full, 48, 1, 48, 0}, {0x9530977c67339571ull, 48, 1, 48, 0},
        {0xa52029b7a691f99aull, 48, 1, 48, 0},
    };
    EXPECT_EQ(matchFrames(5, buildTiedFrame), recorded);
}

// A small scene whose right pairing can be read off: four transforms under a drifting camera, three
// of one render state ten units apart and one of another state 0.3 beside the first, drawn in a new
// order on every frame and each moved by 0.4; a fifth under a second camera that turns by 60
// degrees at frame 2 (a cut). Each transform must pair with its own previous self, never with the
// nearer previous one of the other state, and nothing under the cut camera may pair.
struct SmallObject {
    char name;
    float x;
    uint32_t otherModeL; // the render state: only draws of equal state may pair
    uint32_t camera;     // 0 the drifting camera, 1 the turning one
};

// The objects in the order they are drawn on each frame.
std::vector<SmallObject> smallSceneOrder(uint32_t frame) {
    const SmallObject a{'A', 0.0f, 0, 0}, b{'B', 10.0f, 0, 0}, c{'C', 20.0f, 0, 0}, d{'D', 0.3f, 0x20, 0},
        e{'E', -10.0f, 0, 1};
    if (frame == 0) return {a, b, c, d, e};
    if (frame == 1) return {c, d, a, b, e};
    return {b, c, a, d, e};
}

void buildSmallScene(Workload& w, uint32_t frame) {
    SceneBuilder scene(w);
    const float f = static_cast<float>(frame);
    const uint32_t cameras[2] = {
        scene.addCamera(translation(0.2f * f, 0.0f, -20.0f), perspective()),
        scene.addCamera(rotationY(frame >= 2 ? 60.0f : 0.0f, 0.0f, 0.0f, -30.0f), perspective()),
    };
    const std::vector<SmallObject> order = smallSceneOrder(frame);
    std::vector<uint32_t> worlds;
    for (const SmallObject& o : order) worlds.push_back(scene.addWorld(translation(o.x + 0.4f * f, 0.0f, 0.0f)));
    for (uint32_t camera = 0; camera < 2; camera++) {
        scene.addProjection(cameras[camera]);
        for (size_t i = 0; i < order.size(); i++) {
            if (order[i].camera != camera) continue;
            scene.addDraw(worlds[i], worlds[i]).otherModeL = order[i].otherModeL;
        }
    }
}

TEST(MatchingResultsTest, ASmallSceneGivesTheEvidentPairs) {
    Queue queue;
    harness::FakeBufferUploader uploader;
    FrameMatcher matcher;
    for (uint32_t frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const uint32_t slot = frame % 4;
        buildSmallScene(queue[slot], frame);
        matcher.take(queue, slot, uploader);
        const WorkloadMatch& m = matcher.current().workloadMatches[slot];
        const std::vector<SmallObject> order = smallSceneOrder(frame);
        if (frame == 0) {
            // Nothing before the first frame to pair with.
            for (const TransformInterpolation& r : m.worldRecords) EXPECT_EQ(r.matched, 0);
            for (const TransformInterpolation& r : m.viewProjRecords) EXPECT_EQ(r.matched, 0);
            continue;
        }
        ASSERT_EQ(m.worldRecords.size(), order.size() + 1);
        ASSERT_EQ(m.viewProjRecords.size(), 3u);
        // The world transforms: each object's index in the previous frame's drawing order (plus the
        // reset's identity at 0), or unmatched under the cut.
        const std::vector<SmallObject> before = smallSceneOrder(frame - 1);
        std::vector<bool> previousUsed(before.size() + 1, false);
        for (size_t i = 0; i < order.size(); i++) {
            SCOPED_TRACE(order[i].name);
            const TransformInterpolation& r = m.worldRecords[i + 1];
            const bool cut = frame == 2 && order[i].camera == 1;
            if (cut) {
                EXPECT_EQ(r.matched, 0);
                continue;
            }
            const auto self = std::find_if(before.begin(), before.end(),
                                           [&](const SmallObject& o) { return o.name == order[i].name; });
            const uint32_t expected = static_cast<uint32_t>(self - before.begin()) + 1;
            EXPECT_EQ(r.matched, 1);
            EXPECT_EQ(r.previousIndex, expected);
            previousUsed[expected] = true;
        }
        EXPECT_EQ(m.previousWorldUsed, previousUsed);
        // The cameras: each its own previous self, the turning one unmatched once it has cut.
        EXPECT_EQ(m.viewProjRecords[1].matched, 1);
        EXPECT_EQ(m.viewProjRecords[1].previousIndex, 1u);
        EXPECT_EQ(m.viewProjRecords[2].matched, frame == 2 ? 0 : 1);
        if (frame == 1) {
            EXPECT_EQ(m.viewProjRecords[2].previousIndex, 2u);
        }
    }
}

// The reordering test as the plain pairwise loop: every sample against every previous vertex.
bool pairwiseLooksReordered(const float* cpos, const float* ppos, uint32_t n) {
    const auto squaredDistance = [](const float* x, const float* y) {
        const float dx = x[0] - y[0], dy = x[1] - y[1], dz = x[2] - y[2];
        return dx * dx + dy * dy + dz * dz;
    };
    const uint32_t step = n / 64 + (n < 64 ? 1 : 0);
    uint32_t samples = 0;
    uint32_t closer = 0;
    for (uint32_t i = 0; i < n; i += step) {
        samples++;
        const float limit = squaredDistance(cpos + i * 3, ppos + i * 3) * 0.0625f;
        for (uint32_t k = 0; k < n; k++) {
            if (squaredDistance(cpos + i * 3, ppos + k * 3) < limit) {
                closer++;
                break;
            }
        }
    }
    return closer > 2 && closer * 20 >= samples;
}

TEST(MatchingResultsTest, ReorderingTestAgreesWithThePairwiseLoop) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t reordered = 0;
    uint32_t cases = 0;
    for (uint32_t seed = 0; seed < 600; seed++) {
        const uint32_t n = 1 + mix(seed) % 300;
        std::vector<float> previous(size_t(n) * 3);
        std::vector<float> current(size_t(n) * 3);
        // Shapes: a line, a cloud, a flat sheet, everything on one point, and huge coordinates.
        const uint32_t shape = seed % 5;
        const float spread = shape == 4 ? 1e30f : 1.0f;
        for (uint32_t v = 0; v < n; v++) {
            const float a = static_cast<float>(v);
            float* p = previous.data() + size_t(v) * 3;
            if (shape == 0) {
                p[0] = a * 0.01f, p[1] = a * 0.02f, p[2] = 3.0f;
            } else if (shape == 3) {
                p[0] = p[1] = p[2] = 1.0f;
            } else {
                for (int k = 0; k < 3; k++) p[k] = (unit(seed * 7 + v, k) - 0.5f) * spread;
                if (shape == 2) p[2] = 0.5f;
            }
        }
        // Moves: a shift, a small jitter, a reversal of the order, a partial shuffle; a few
        // non-finite coordinates on either side.
        const float shift = unit(seed, 9) * 0.3f * spread;
        for (uint32_t v = 0; v < n; v++) {
            uint32_t from = v;
            if (seed % 4 == 1) from = n - 1 - v;
            if (seed % 4 == 2 && v % 3 == 0) from = mix(seed + v) % n;
            for (int k = 0; k < 3; k++) {
                current[size_t(v) * 3 + k] = previous[size_t(from) * 3 + k] + (k == 0 ? shift : 0.0f) +
                                             (seed % 4 == 3 ? (unit(v, seed + k) - 0.5f) * 0.01f : 0.0f);
            }
        }
        if (seed % 7 == 0) previous[mix(seed) % previous.size()] = seed % 2 ? nan : inf;
        if (seed % 11 == 0) current[mix(seed + 1) % current.size()] = seed % 2 ? -inf : nan;
        const bool expected = pairwiseLooksReordered(current.data(), previous.data(), n);
        EXPECT_EQ(verticesLookReordered(current.data(), previous.data(), n), expected) << "seed " << seed;
        reordered += expected ? 1 : 0;
        cases++;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(reordered, cases / 10);
    EXPECT_LT(reordered, cases - cases / 10);
}

} // namespace
