/*
 * Drives GizmoContext with no renderer: a test sets the public inputs, calls beginFrame, fills
 * vertex or text lists, calls endFrame and reads the resulting draw lists. Inputs have to be in
 * place before beginFrame, which normalizes the view direction, gathers the cull planes and
 * compares the keys with the previous frame's. Layers and key states outlive a frame, so the order
 * of frames within a test matters. Primitives added for sorting carry a colour that serves as a
 * tag, which shows where each one ended up.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lumo/gizmo.h"

namespace {

using namespace Lumo;

// Puts one whole primitive into the sorted set, with all its vertices at the same x so that its
// distance is exact. This measures distance only for tests whose view origin lies on the x axis.
void addPrimitive(GizmoContext& context, uint32_t kind, float distance, uint32_t color = 0) {
    const uint32_t n = kind == GizmoTriangles ? 3 : kind == GizmoLines ? 2 : 1;
    for (uint32_t v = 0; v < n; v++) context.vertices(kind, true).push_back({distance, 0, 0, 1, color});
}

TEST(GizmoContext, ConstructedState) {
    GizmoContext context;
    EXPECT_EQ(context.layerIds, std::vector<uint32_t>{0});
    EXPECT_EQ(context.unsortedVertexLists.size(), 3u);
    EXPECT_EQ(context.sortedVertexLists.size(), 3u);
    EXPECT_EQ(context.textLists.size(), 1u);
    EXPECT_EQ(context.idStack, std::vector<uint32_t>{0x811C9DC5u});
    EXPECT_EQ(context.colorStack, std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(context.matrixStack.at(0)[3][3], 1.0f);
    EXPECT_EQ(context.gizmoSizes[0], 64.0f);
    // Constructing a context does not make it current; the global pointer still names the default
    // one.
    EXPECT_EQ(currentGizmoContext, &defaultGizmoContext);
}

TEST(GizmoContext, EmptyFrameAndLayers) {
    GizmoContext context;
    // Length 2 on purpose: beginFrame has to bring it to unit length.
    context.viewDirection = {0, 0, 2};
    context.beginFrame();
    EXPECT_EQ(context.viewDirection, (float3{0, 0, 1}));
    EXPECT_EQ(context.primitiveKind, uint32_t{GizmoNoKind});
    context.endFrame();
    EXPECT_TRUE(context.drawLists.empty());
    EXPECT_TRUE(context.textDrawLists.empty());
    EXPECT_TRUE(context.sortCalled);
    EXPECT_TRUE(context.endFrameCalled);

    // Layers are found by id, so pushing 0 or 7 again reuses its index. Four stack entries
    // therefore share two layers, with 2 x 3 = 6 vertex lists.
    context.pushLayerId(7);
    EXPECT_EQ(context.currentLayerIndex, 1u);
    context.pushLayerId(0);
    EXPECT_EQ(context.currentLayerIndex, 0u);
    context.pushLayerId(7);
    EXPECT_EQ(context.currentLayerIndex, 1u);
    EXPECT_EQ(context.layerIds, (std::vector<uint32_t>{0, 7}));
    EXPECT_EQ(context.unsortedVertexLists.size(), 6u);
    EXPECT_EQ(context.textLists.size(), 2u);
    EXPECT_EQ(context.layerIdStack, (std::vector<uint32_t>{0, 7, 0, 7}));

    context.beginFrame();
    // Layer 7, pushed last, is still current after beginFrame and receives both the line and the
    // text. Layer 0 stays empty and yields no draw list.
    context.vertices(GizmoLines, false).resize(2);
    context.addText({1, 2, 3}, 5, "label");
    context.endFrame();
    ASSERT_EQ(context.drawLists.size(), 1u);
    EXPECT_EQ(context.drawLists[0].layerId, 7u);
    EXPECT_EQ(context.drawLists[0].kind, uint32_t{GizmoLines});
    ASSERT_EQ(context.textDrawLists.size(), 1u);
    EXPECT_STREQ(context.textDrawLists[0].textBuffer + context.textDrawLists[0].entries[0].offset, "label");

    context.beginFrame(); // counts reset, the lists kept
    EXPECT_TRUE(context.vertices(GizmoLines, false).empty());
    context.endFrame();
    EXPECT_TRUE(context.drawLists.empty());
}

TEST(GizmoContext, KeysAndCullPlanes) {
    GizmoContext context;
    const float inf = std::numeric_limits<float>::infinity();
    context.inputCullPlanes[0] = {1, 0, 0, 5};
    // An infinite w of either sign leaves a plane out. The finite ones are packed together, so
    // input 3 lands in slot 1.
    context.inputCullPlanes[1] = {0, 1, 0, inf};
    context.inputCullPlanes[2] = {0, 0, 1, -inf};
    context.inputCullPlanes[3] = {0, 0, 1, 2};
    context.viewDirection = {1, 0, 0};
    context.beginFrame();
    ASSERT_EQ(context.cullPlaneCount, 2);
    EXPECT_EQ(context.cullPlanes[0], (float4{1, 0, 0, 5}));
    EXPECT_EQ(context.cullPlanes[1], (float4{0, 0, 1, 2}));
    context.skipFirstCullPlane = true;
    context.beginFrame();
    ASSERT_EQ(context.cullPlaneCount, 1);
    EXPECT_EQ(context.cullPlanes[0], (float4{0, 0, 1, 2}));

    context.interactionState.activeId = 9;
    context.interactionState.lastId = 4;
    context.inputKeys[4] = 1;
    context.inputKeys[2] = 1;
    context.inputKeys[1] = 1;
    // Starts away from 0, so that the mode chosen by key 4 shows as a change.
    context.gizmoMode = 2;
    context.beginFrame();
    EXPECT_EQ(context.gizmoMode, 0u); // key 4 over key 2
    EXPECT_TRUE(context.gizmoToggle);
    EXPECT_EQ(context.interactionState.activeId, 0u);
    EXPECT_EQ(context.interactionState.lastId, 4u);
    EXPECT_EQ(context.interactionState.hoveredDepth, std::numeric_limits<float>::max());

    context.beginFrame(); // held: nothing new
    EXPECT_EQ(context.gizmoMode, 0u);
    EXPECT_TRUE(context.gizmoToggle);
    context.inputKeys[4] = 0;
    context.beginFrame(); // key 2 still held since before: not pressed
    EXPECT_EQ(context.gizmoMode, 0u);
    // One frame with the keys up is needed first: a press counts only when the previous frame had
    // the key released. Without it key 1 would still be held and the toggle would stay on.
    context.inputKeys[2] = 0;
    context.inputKeys[1] = 0;
    context.beginFrame();
    context.inputKeys[3] = 1;
    context.inputKeys[1] = 1;
    context.beginFrame();
    EXPECT_EQ(context.gizmoMode, 2u);
    EXPECT_FALSE(context.gizmoToggle);
}

TEST(GizmoContext, SortAndMergeBackToFront) {
    GizmoContext context;
    context.viewDirection = {1, 0, 0};
    context.beginFrame();
    addPrimitive(context, GizmoTriangles, 2, 1);
    addPrimitive(context, GizmoLines, 2, 2);
    addPrimitive(context, GizmoTriangles, 2, 3);
    addPrimitive(context, GizmoPoints, 5, 4);
    addPrimitive(context, GizmoPoints, 1, 5);
    // The only vertex outside the sorted set; it must not be merged with the sorted points.
    context.vertices(GizmoPoints, false).push_back({});
    context.endFrame();

    ASSERT_EQ(context.drawLists.size(), 5u);
    // The unsorted set first.
    EXPECT_EQ(context.drawLists[0].kind, uint32_t{GizmoPoints});
    EXPECT_EQ(context.drawLists[0].vertexCount, 1u);
    // Then farthest first: the far point, both triangles in one list (ties stay with the
    // triangles, the kind being drawn when the line's depth equals theirs), the line, the near point.
    const struct {
        uint32_t kind, count, color;
    } expected[] = {{GizmoPoints, 1, 4}, {GizmoTriangles, 6, 1}, {GizmoLines, 2, 2}, {GizmoPoints, 1, 5}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const GizmoDrawList& list = context.drawLists[1 + i];
        EXPECT_EQ(list.kind, expected[i].kind);
        EXPECT_EQ(list.vertexCount, expected[i].count);
        EXPECT_EQ(list.vertices[0].color, expected[i].color);
    }
    // Vertex 3 begins the second triangle. The line submitted between the two did not split them,
    // and equal distances kept their submission order.
    EXPECT_EQ(context.drawLists[2].vertices[3].color, 3u);
}

TEST(GizmoContext, SortOrdersEachKindByDistance) {
    GizmoContext context;
    // With the origin at 10, the line at x = 0 lies behind the viewer yet counts as 10 away.
    // Signed depths would be 1, -10 and 4, and would put the line tagged 3 first.
    context.viewOrigin = {10, 0, 0};
    context.viewDirection = {1, 0, 0};
    context.beginFrame();
    addPrimitive(context, GizmoLines, 11, 1); // 1 away
    addPrimitive(context, GizmoLines, 0, 2);  // 10 away
    addPrimitive(context, GizmoLines, 14, 3); // 4 away
    context.endFrame();
    ASSERT_EQ(context.drawLists.size(), 1u);
    ASSERT_EQ(context.drawLists[0].vertexCount, 6u);
    // Two vertices per line, so indices 0, 2 and 4 are the starts of the three lines in sorted
    // order.
    EXPECT_EQ(context.drawLists[0].vertices[0].color, 2u);
    EXPECT_EQ(context.drawLists[0].vertices[2].color, 3u);
    EXPECT_EQ(context.drawLists[0].vertices[4].color, 1u);
}

} // namespace
