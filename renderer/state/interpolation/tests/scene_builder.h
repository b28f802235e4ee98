// Synthetic workloads for the frame-interpolation tests: cameras, world transforms with their
// vertices, framebuffer pairs, projections and draw calls, written the way the frame state writes
// them (index 0 of every transform list is the reset's identity).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "lumo/interpolation_frame.h"
#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace interpolation_test {

using namespace Lumo;

inline float4x4 translation(float x, float y, float z) { return translationMatrix({x, y, z}); }

// A rotation about y by `degrees` with a translation.
inline float4x4 rotationY(float degrees, float tx = 0.0f, float ty = 0.0f, float tz = 0.0f) {
    // The angle is turned into radians first; 90 degrees gives about 1.5708.
    const float3x3 r = rotationMatrixY(degrees * 3.14159265f / 180.0f);
    float4x4 m;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m[i][j] = r[i][j];
    // The translation goes in the last row, not the last column, because vectors are rows
    // multiplied from the left.
    m[3][0] = tx;
    m[3][1] = ty;
    m[3][2] = tz;
    m[3][3] = 1.0f;
    return m;
}

inline float4x4 scaled(float sx, float sy, float sz) {
    float4x4 m;
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
    m[3][3] = 1.0f;
    return m;
}

// A perspective projection with near plane 1 in the row-vector form the RSP loads.
inline float4x4 perspective() {
    // A point (x, y, z, 1) times this matrix gets clip z = -z - 2 and clip w = -z. At z = -1 that
    // gives -1 / 1 = -1, the near plane; at z = -2 it gives 0; and the ratio nears 1 as z goes to
    // minus infinity, so there is no finite far plane.
    float4x4 p;
    p[0][0] = 1.0f;
    p[1][1] = 1.0f;
    p[2][2] = -1.0f;
    p[2][3] = -1.0f;
    p[3][2] = -2.0f;
    return p;
}

inline TransformGroup group(int32_t id) {
    TransformGroup g;
    g.groupId = id;
    return g;
}

struct Queue {
    // The four workloads live on the heap, so references to them stay valid when the Queue itself
    // is moved.
    std::unique_ptr<std::array<Workload, 4>> workloads = std::make_unique<std::array<Workload, 4>>();
    Queue() {
        for (Workload& w : *workloads) w.reset();
    }
    Workload& operator[](uint32_t i) { return (*workloads)[i]; }
    WorkloadSlots slots() { return WorkloadSlots(workloads->data(), workloads->size()); }
};

class SceneBuilder {
public:
    // Resets the workload, so a second builder on the same slot starts over and drops the first
    // one's scene. The builder keeps only a reference, and the workload has to outlive it.
    explicit SceneBuilder(Workload& workload) : w(workload) { w.reset(); }

    // Returns the position in transformGroups, which addCamera and addWorld take as groupIndex; it
    // is not the groupId.
    uint32_t addGroup(const TransformGroup& g) {
        w.drawData.transformGroups.push_back(g);
        return static_cast<uint32_t>(w.drawData.transformGroups.size() - 1);
    }

    // Every list here grows by one entry per camera, so that a single index finds a camera's view,
    // projection, group and viewport. As the reset's identity holds index 0, the first camera gets
    // 1.
    uint32_t addCamera(const float4x4& view, const float4x4& projection, uint32_t groupIndex = 0) {
        DrawData& d = w.drawData;
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(projection);
        d.viewProjTransforms.push_back(multiply(view, projection));
        d.viewProjTransformGroups.push_back(groupIndex);
        RSPViewport viewport;
        // With scale and translation both at 160 and 120, x from -1 to 1 lands on 0 to 320 and y
        // covers a height of 240, which fits addPair's default width.
        viewport.scale = {160.0f, 120.0f, 511.0f};
        viewport.translate = {160.0f, 120.0f, 511.0f};
        d.viewports.push_back(viewport);
        d.viewportClipRatios.push_back({1, 1, -1, -1});
        d.viewportOrigins.push_back(2048);
        return static_cast<uint32_t>(d.viewTransforms.size() - 1);
    }

    uint32_t addWorld(const float4x4& m, uint32_t groupIndex = 0, const std::vector<float3>& vertices = {},
                      const std::vector<float2>& texcoords = {}) {
        DrawData& d = w.drawData;
        d.worldTransforms.push_back(m);
        d.worldTransformGroups.push_back(groupIndex);
        // Taken before the loop appends, so it is the number of this transform's first vertex. If
        // earlier transforms brought 3 vertices, the start is 3; a transform without vertices
        // shares its start with the next one.
        d.worldTransformVertexStarts.push_back(static_cast<uint32_t>(d.worldIndices.size()));
        const uint32_t index = static_cast<uint32_t>(d.worldTransforms.size() - 1);
        for (size_t i = 0; i < vertices.size(); i++) {
            d.posFloats.insert(d.posFloats.end(), {vertices[i].x, vertices[i].y, vertices[i].z});
            d.velFloats.insert(d.velFloats.end(), {0.0f, 0.0f, 0.0f});
            // A texcoords list shorter than the vertices is filled up with default values; surplus
            // entries are ignored.
            const float2 tc = i < texcoords.size() ? texcoords[i] : float2{};
            d.tcFloats.insert(d.tcFloats.end(), {tc.x, tc.y});
            d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
            d.worldIndices.push_back(static_cast<uint16_t>(index));
            d.lookAtIndices.push_back(0);
        }
        return index;
    }

    void addPair(uint32_t colorAddress = 0x100000, uint16_t width = 320) {
        w.addFramebufferPair(colorAddress, 0, 2, width, 0);
    }

    uint32_t addProjection(uint32_t camera, uint32_t type = Projection::Perspective) {
        // pair() indexes with fbPairCount - 1, so a pair has to exist before it is called.
        if (w.fbPairCount == 0) addPair();
        return pair().addProjection(camera, type);
    }

    // Adds to the last projection of the last pair, so addProjection has to come first. The
    // returned reference is to the stored call, not the local one, so a test can change further
    // fields through it.
    DrawCall& addDraw(uint32_t minWorld, uint32_t maxWorld, uint32_t triangles = 1) {
        DrawCall call;
        call.minWorldIndex = static_cast<uint16_t>(minWorld);
        call.maxWorldIndex = static_cast<uint16_t>(maxWorld);
        call.triangleCount = triangles;
        call.combine = 0x1234;
        Projection& projection = pair().projections[pair().projectionCount - 1];
        projection.addDrawCall(call);
        pair().drawCallCount++;
        return projection.drawCalls[projection.drawCallCount - 1];
    }

    // Both lists get one entry, so the returned index serves for the tile and for its hash.
    uint32_t addTile(const RDPTile& tile, uint64_t hash = 0) {
        w.drawData.rdpTiles.push_back(tile);
        DrawTile drawTile;
        drawTile.hash = hash;
        w.drawData.drawTiles.push_back(drawTile);
        return static_cast<uint32_t>(w.drawData.rdpTiles.size() - 1);
    }

    FramebufferPair& pair() { return w.fbPairs[w.fbPairCount - 1]; }

    Workload& w;
};

// The workload thread's calling order for one new workload: swap the records, set, match.
struct FrameMatcher {
    InterpolationFrame frames[2];
    uint32_t currentIndex = 0;

    InterpolationFrame& current() { return frames[currentIndex]; }
    InterpolationFrame& previous() { return frames[currentIndex ^ 1]; }

    void take(Queue& queue, uint32_t workload, BufferUploaderInterface& uploader, bool repeat = false) {
        const InterpolationFrame& c = frames[currentIndex];
        // A repeat of the workload that the current record holds does not swap, and is matched
        // against the same previous record again. After workloads 0 and 1, a repeat of 1 still
        // compares with 0, while a repeat call with 2 swaps and compares with 1.
        if (!repeat || (!c.workloads.empty() && c.workloads.front() != workload)) currentIndex ^= 1;
        current().set(queue.slots(), &workload, 1);
        current().match(nullptr, queue.slots(), previous(), uploader, uploadsSubmitted, tilesChanged, lookAtsChanged);
    }

    // take does not clear these before it passes them to match, so their values carry over between
    // calls.
    bool uploadsSubmitted = false;
    bool tilesChanged = false;
    bool lookAtsChanged = false;
};

} // namespace interpolation_test
