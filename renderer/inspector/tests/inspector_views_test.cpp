// The Debugger's camera, picking, labels and replacement path rule on synthetic workloads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "lumo/inspector_views.h"
#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace {

using namespace Lumo;

// Compares element by element and carries on after a mismatch, so one run reports every differing
// row and column. The tolerance absorbs the rounding of inverses and products.
void expectMatrixNear(const float4x4& a, const float4x4& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << i << "," << j;
    }
}

float4x4 translation(float x, float y, float z) { return translationMatrix({x, y, z}); }

TEST(FreeCamera, PanDollyRotate) {
    DebuggerCamera start;
    start.enabled = true;
    start.viewMatrix = translation(1, 2, 3);
    start.invViewMatrix = inverseMatrix(start.viewMatrix);
    const int32_t display[2] = {100, 50};
    const int32_t cursor[2] = {60, 30};
    // 999 / 5 = 199.8 units for a drag across the whole display. The cursor goes from (50, 20) to
    // (60, 30) on 100x50, which is 0.1 of the width and 0.2 of the height: a pan of 19.98 and
    // -39.96, or a dolly by the sum 0.3, 59.94.
    const float d = (1000.0f - 1.0f) / 5.0f;

    // The expected translation is multiplied on the right of the view matrix, so with row vectors
    // it applies after the view and moves along the camera's own axes.
    struct Case {
        const char* name;
        FreeCameraInput input;
        float4x4 expectedView;
    } cases[] = {
        {"pan", {false, true, false, false}, multiply(start.viewMatrix, translation(d * 0.1f, -d * 0.2f, 0))},
        {"dolly", {false, true, true, false}, multiply(start.viewMatrix, translation(0, 0, d * 0.3f))},
        {"dolly wins over alt", {false, true, true, true}, multiply(start.viewMatrix, translation(0, 0, d * 0.3f))},
        {"gui has the mouse", {true, true, false, false}, start.viewMatrix},
        {"no middle button", {false, false, false, false}, start.viewMatrix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh camera and last cursor, so no movement carries over into
        // the next.
        DebuggerCamera camera = start;
        int32_t last[4] = {50, 20, 0, 0};
        updateFreeCamera(last, camera, cursor, display, c.input);
        expectMatrixNear(camera.viewMatrix, c.expectedView);
        // The two matrices are stored separately; this fails if an update changes one without the
        // other.
        expectMatrixNear(multiply(camera.viewMatrix, camera.invViewMatrix), identityMatrix());
        // The last position follows the cursor even when the camera stays still. Otherwise the
        // next drag would begin with a jump over all the movement made in between.
        EXPECT_EQ(last[0], 60);
        EXPECT_EQ(last[1], 30);
    }

    // Rotation: R = RotX(5 ey) R RotY(5 ex) in the inverse; its translation row stays.
    DebuggerCamera camera = start;
    int32_t last[4] = {50, 20, 0, 0};
    updateFreeCamera(last, camera, cursor, display, {false, true, false, true});
    float3x3 expected;
    {
        // The vertical move of 0.2 gives 1 radian about X, the horizontal 0.1 gives 0.5 radian
        // about Y.
        const float3x3 x = rotationMatrixX(5 * 0.2f), y = rotationMatrixY(5 * 0.1f);
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                float sum = 0;
                for (int k = 0; k < 3; k++) sum += x[i][k] * y[k][j]; // R is the identity here
                expected[i][j] = sum;
            }
        }
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_NEAR(camera.invViewMatrix[i][j], expected[i][j], 1e-5f);
    }
    // The inverse's last row holds the eye position, -1 in x for a view that translates by 1.
    // Keeping it makes the camera turn in place rather than orbit the origin.
    EXPECT_FLOAT_EQ(camera.invViewMatrix[3][0], -1.0f);
    expectMatrixNear(multiply(camera.viewMatrix, camera.invViewMatrix), identityMatrix());

    // A zero display moves nothing but still follows the cursor.
    DebuggerCamera still = start;
    // A width of 0 would be the divisor of the horizontal move.
    const int32_t empty[2] = {0, 50};
    int32_t last2[4] = {};
    updateFreeCamera(last2, still, cursor, empty, {false, true, false, false});
    EXPECT_EQ(still.viewMatrix, start.viewMatrix);
    EXPECT_EQ(last2[0], 60);
}

// Sizes each list together with its separate count, since the workload keeps both and a list alone
// does not say how many entries are in use. Returns the same workload so that calls can be
// chained.
Workload& pairWithProjection(Workload& w, uint32_t type) {
    w.fbPairs.resize(1);
    w.fbPairCount = 1;
    w.fbPairs[0].projections.resize(1);
    w.fbPairs[0].projectionCount = 1;
    w.fbPairs[0].projections[0].type = type;
    return w;
}

TEST(DebuggerInspector, CameraFromProjection) {
    Workload w;
    pairWithProjection(w, Projection::Perspective).fbPairs[0].projections[0].transformIndex = 1;
    // A perspective with near 2, far 100 and a 90-degree field of view, row-vector convention.
    const float n = 2, f = 100;
    float4x4 projection;
    // Gives [2][2] = -102/98 and [3][2] = -400/98. The planes come back as [3][2] / ([2][2] - 1) =
    // 2 and [3][2] / ([2][2] + 1) = 100, and [1][1] = 1 gives the angle 2 atan(1).
    projection[0][0] = 1;
    projection[1][1] = 1;
    projection[2][2] = -(f + n) / (f - n);
    projection[2][3] = -1;
    projection[3][2] = -2 * f * n / (f - n);
    // Entry 0 is a decoy: a lookup by projection index instead of transformIndex would return the
    // identity.
    w.drawData.viewTransforms = {identityMatrix(), translation(0, 0, -5)};
    w.drawData.projTransforms = {identityMatrix(), projection};

    DebuggerInspector inspector;
    EXPECT_EQ(inspector.hoveredCall, NoCall);
    // Projection 1 is past the count of 1. A refusal must leave the camera disabled.
    EXPECT_FALSE(inspector.setCameraFromProjection(w, 0, 1));
    EXPECT_FALSE(inspector.camera.enabled);
    ASSERT_TRUE(inspector.setCameraFromProjection(w, 0, 0));
    EXPECT_TRUE(inspector.camera.enabled);
    EXPECT_EQ(inspector.camera.viewMatrix, translation(0, 0, -5));
    EXPECT_EQ(inspector.camera.transformIndex, 1u);
    EXPECT_FLOAT_EQ(inspector.camera.invViewMatrix[3][2], 5.0f);
    EXPECT_NEAR(inspector.camera.nearPlane, 2.0f, 1e-4f);
    // Looser than the near plane's check, because the far plane divides by [2][2] + 1, about
    // -0.04, where rounding in the matrix weighs much more.
    EXPECT_NEAR(inspector.camera.farPlane, 100.0f, 1e-2f);
    EXPECT_NEAR(inspector.camera.fovRadians, 2 * std::atan(1.0f), 1e-6f);

    // Past the two stored transforms, so the call has to refuse instead of reading beyond them.
    w.fbPairs[0].projections[0].transformIndex = 9; // stale
    EXPECT_FALSE(inspector.setCameraFromProjection(w, 0, 0));
}

// Coordinates are in quarter pixels: 40 stands for pixel 10.
DrawCall rectangleCall(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    DrawCall call;
    call.rect = FixedRect(ulx, uly, lrx, lry);
    return call;
}

TEST(Picking, Rectangles) {
    Workload w;
    Projection& rects = pairWithProjection(w, Projection::Rectangles).fbPairs[0].projections[0];
    // In pixels these span 10 to 20, 0 to 10, an inverted x range from 20 to 0, and 0 to 100.
    rects.drawCalls = {rectangleCall(40, 40, 80, 80), rectangleCall(0, 0, 40, 40), rectangleCall(80, 0, 0, 80),
                       rectangleCall(0, 0, 400, 400)};
    rects.drawCallCount = 4;
    w.drawCallCount = 4;

    // (10, 10) is on the edges of the first two, inside the inverted third (never hit) and the
    // fourth; later calls sort first.
    std::vector<CallIndices> hits = callsAt(w, {10.0f, 10.0f});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].callIndex, 3u);
    EXPECT_EQ(hits[1].callIndex, 1u);
    EXPECT_EQ(hits[2].callIndex, 0u);
    // Times four this is (40.52, 39.2), rounded to the nearest quarter. Truncating x to 40 would
    // still touch the second rectangle's edge and give two hits.
    EXPECT_EQ(callsAt(w, {10.13f, 9.8f}).size(), 1u); // (41, 39): only the large one
    // A point that is not a number hits nothing, not even the large rectangle.
    EXPECT_TRUE(callsAt(w, {std::numeric_limits<float>::quiet_NaN(), 1}).empty());

    DebuggerInspector inspector;
    ASSERT_TRUE(inspector.pickCallsAt(w, {10, 10}));
    EXPECT_EQ(inspector.popupCallIndices.size(), 3u);
    EXPECT_FALSE(inspector.pickCallsAt(w, {500, 500})); // empty space keeps the list
    EXPECT_EQ(inspector.popupCallIndices.size(), 3u);

    // A zero draw-call count in a damaged workload divides by nothing.
    w.drawCallCount = 0;
    // The hits are found through the projection's own count, so all three remain.
    EXPECT_EQ(callsAt(w, {10, 10}).size(), 3u);
}

TEST(Picking, TrianglesDepthAndDuplicates) {
    Workload w;
    Projection& tris = pairWithProjection(w, Projection::Perspective).fbPairs[0].projections[0];
    DrawData& d = w.drawData;
    d.posScreen = {
        {0, 0, 0.5f, 1}, {10, 0, 0.5f, 1}, {0, 10, 0.5f, 1}, // 0: depth 0.5
        {0, 0, 2.0f, 1}, {10, 0, 2.0f, 1}, {0, 10, 2.0f, 1}, // 3: behind the far plane
        {0, 0, 0.2f, 1}, {10, 0, 0.2f, 1}, {0, 10, 0.2f, 1}, // 6: depth 0.2
        {0, 0, 0.1f, 1}, {10, 0, 0.1f, 1}, {20, 0, 0.1f, 1}, // 9: zero area
        {0, 0, NAN, 1},  {10, 0, 0.3f, 1}, {0, 10, 0.3f, 1}, // 12: a non-finite corner
    };
    // Read in threes, these name the triangles starting at vertices 3, 0, 6, 9 and 12, then one
    // whose last vertex, 99, is past the 15 positions. A call's faceIndicesStart counts single
    // indices, so 6 is the third triangle.
    d.faceIndices = {3, 4, 5, 0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1, 99};
    DrawCall deep;
    deep.faceIndicesStart = 0;
    deep.triangleCount = 2; // the out-of-depth triangle first, then the 0.5 one
    DrawCall twice;
    twice.faceIndicesStart = 6;
    twice.triangleCount = 2; // 0.2, then zero area
    DrawCall broken;
    broken.faceIndicesStart = 12;
    broken.triangleCount = 100; // NaN corner, a stale vertex index, then past the list
    tris.drawCalls = {deep, twice, broken};
    tris.drawCallCount = 3;
    w.drawCallCount = 3;

    // The same calls again in an RDP-triangle projection over the raw vertices.
    w.fbPairs[0].projections.push_back({});
    w.fbPairs[0].projectionCount = 2;
    Projection& raw = w.fbPairs[0].projections[1];
    raw.type = Projection::Triangles;
    // Four floats per vertex make this a single triangle at depth 0.4, while the call below claims
    // five. The other four lie past the data and must be skipped.
    d.rawPosFloats = {0, 0, 0.4f, 1, 10, 0, 0.4f, 1, 0, 10, 0.4f, 1};
    DrawCall rdp;
    rdp.rawVertexStart = 0;
    rdp.triangleCount = 5;
    raw.drawCalls = {rdp};
    raw.drawCallCount = 1;
    w.drawCallCount = 4;

    const std::vector<CallIndices> hits = callsAt(w, {2, 2});
    // One entry per call, nearest first: 0.2, 0.4, then 0.5, across both projections. The deep
    // call still counts through its second triangle, and the broken one contributes nothing.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0], (CallIndices{0, 0, 1}));
    EXPECT_EQ(hits[1], (CallIndices{0, 1, 0}));
    EXPECT_EQ(hits[2], (CallIndices{0, 0, 0}));
    EXPECT_TRUE(callsAt(w, {9, 9}).empty()); // outside every triangle
}

TEST(Labels, PairsProjectionsAttributes) {
    Workload w;
    pairWithProjection(w, Projection::Orthographic);
    w.fbPairs[0].projections.resize(4);
    w.fbPairs[0].projectionCount = 4;
    w.fbPairs[0].projections[3].type = Projection::Orthographic;
    w.fbPairs[0].projections[1].type = 7;
    EXPECT_EQ(framebufferPairLabel(2), "Framebuffers #2");
    EXPECT_EQ(projectionLabel(w, 0, 3), "Orthographic #3");
    EXPECT_EQ(projectionLabel(w, 0, 1), "Unknown #1");
    // There is no pair 5; the label falls back to Unknown instead of reading past the list.
    EXPECT_EQ(projectionLabel(w, 5, 0), "Unknown #0");
    // Projection 3 has no draw calls at this point: the label is built from the indices alone,
    // without looking up the call.
    EXPECT_EQ(callLabel(w, {0, 3, 15}), "Framebuffers #0 - Orthographic #3 - Call #15");
    const struct {
        uint32_t attribute;
        const char* name;
    } names[] = {{0, "Zero"},      {3, "Unknown"},  {5, "Scissor"},          {11, "GeometryMode"},
                 {17, "Unknown"},  {18, "Lights"},  {19, "Unknown"},         {25, "Unknown"},
                 {26, "Extended"}, {27, "Unknown"}, {0xFFFFFFFFu, "Unknown"}};
    // The table mixes named values with gaps between them and ends with the largest index, so a
    // lookup without a bound would show.
    for (const auto& n : names) EXPECT_STREQ(inspectorAttributeName(n.attribute), n.name) << n.attribute;
    EXPECT_EQ(textureHashText(0xABC), "0000000000000abc");
    EXPECT_EQ(textureHashText(~uint64_t{0}), "ffffffffffffffff");

    EXPECT_EQ(findCall(w, {0, 3, 0}), nullptr);
    w.fbPairs[0].projections[3].drawCalls.resize(1);
    // Index 1 is below this count but past the one-entry list, so findCall must respect both
    // limits.
    w.fbPairs[0].projections[3].drawCallCount = 2; // a count past the list
    EXPECT_NE(findCall(w, {0, 3, 0}), nullptr);
    EXPECT_EQ(findCall(w, {0, 3, 1}), nullptr);
}

TEST(ReplacementPath, StaysInsideThePack) {
    const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "lumo_replacement_path";
    // Clears what an interrupted run may have left; an existing link would make the symlink
    // creation below throw.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "pack" / "textures");
    std::filesystem::create_directories(root / "elsewhere");
    std::ofstream(root / "pack" / "textures" / "a.png") << "x";
    std::ofstream(root / "elsewhere" / "b.png") << "x";

    EXPECT_EQ(replacementRelativePath(root / "pack" / "textures" / "a.png", root / "pack"), "textures/a.png");
    // The detour through .. is resolved and the trailing slash on the pack changes nothing.
    EXPECT_EQ(replacementRelativePath(root / "pack" / "textures" / ".." / "textures" / "a.png", root / "pack/"),
              "textures/a.png");
    EXPECT_EQ(replacementRelativePath(root / "pack" / "new.dds", root / "pack"), "new.dds"); // need not exist
    EXPECT_EQ(replacementRelativePath(root / "elsewhere" / "b.png", root / "pack"), std::nullopt);
    // The pack directory itself is not a path inside the pack.
    EXPECT_EQ(replacementRelativePath(root / "pack", root / "pack"), std::nullopt);
    // By its text, link/b.png lies within the pack, but the link leads to the sibling directory.
    // The rule has to compare resolved paths to refuse it.
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "pack" / "link");
    EXPECT_EQ(replacementRelativePath(root / "pack" / "link" / "b.png", root / "pack"), std::nullopt);
    std::filesystem::remove_all(root);
}

} // namespace
