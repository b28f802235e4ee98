// A small immediate-mode 3D drawing context beside the inspector's GUI: per layer, primitives
// (triangles, lines, points) in an unsorted and a depth-sorted set and text entries; at the end of
// a frame they become draw lists, the sorted set back to front from the viewer. It also keeps a
// mode switched by keys and the cull planes in force. The inspector opens and closes one frame of
// the current context around its own; it has no lock and runs under the inspector's frame mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "lumo/math_types.h"

namespace Lumo {

struct GizmoVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float size = 0.0f;
    uint32_t color = 0;
};

enum GizmoKind : uint32_t { GizmoTriangles = 0, GizmoLines = 1, GizmoPoints = 2, GizmoNoKind = 3 };

struct GizmoDrawList {
    uint32_t layerId = 0;
    uint32_t kind = 0;
    const GizmoVertex* vertices = nullptr;
    uint32_t vertexCount = 0;
};

struct GizmoTextEntry {
    float3 position;
    uint32_t color = 0;
    uint32_t offset = 0; // into the frame's text buffer
    uint32_t length = 0;
};

struct GizmoTextDrawList {
    uint32_t layerId = 0;
    const GizmoTextEntry* entries = nullptr;
    uint32_t entryCount = 0;
    const char* textBuffer = nullptr;
};

struct GizmoInteractionState {
    uint32_t activeId = 0;
    uint32_t hoveredId = 0;
    float hoveredDepth = 0.0f;
    uint32_t lastId = 0; // kept across a mode change
    uint32_t axis = 0;
    uint32_t flags = 0;
};

class GizmoContext {
public:
    static constexpr uint32_t KeyCount = 5;
    static constexpr uint32_t CullPlaneCount = 6;

    bool gizmoToggle = false; // flipped by key 1
    uint32_t gizmoMode = 0;   // set by keys 4, 2, 3 to 0, 1, 2
    GizmoInteractionState interactionState;
    float gizmoSizes[2] = {64.0f, 5.0f};
    std::vector<uint32_t> colorStack;
    std::vector<float> alphaStack;
    std::vector<float> sizeStack;
    std::vector<uint8_t> sortingStack;
    std::vector<float4x4> matrixStack;
    std::vector<uint32_t> idStack;
    std::vector<uint32_t> layerIdStack;
    // Index layer * 3 + kind.
    std::vector<std::vector<GizmoVertex>> unsortedVertexLists;
    std::vector<std::vector<GizmoVertex>> sortedVertexLists;
    std::vector<uint32_t> layerIds; // in first-use order; a layer's index is its position
    uint32_t currentLayerIndex = 0;
    std::vector<GizmoDrawList> drawLists;
    bool sortCalled = false;
    bool endFrameCalled = false;
    std::vector<std::vector<GizmoTextEntry>> textLists;
    std::vector<char> textBuffer;
    std::vector<GizmoTextDrawList> textDrawLists;
    uint32_t primitiveMode = 0;
    uint32_t primitiveKind = 0;

    // Supplied by the application.
    uint8_t inputKeys[KeyCount] = {};
    float4 inputCullPlanes[CullPlaneCount];
    float3 viewOrigin;
    float3 viewDirection;
    bool skipFirstCullPlane = false;

    uint8_t keysDown[KeyCount] = {};
    uint8_t keysDownPrevious[KeyCount] = {};
    float4 cullPlanes[CullPlaneCount];
    int32_t cullPlaneCount = 0;

    GizmoContext();

    void pushLayerId(uint32_t id);
    void beginFrame();
    void endFrame();
    void sortPrimitives();

    // The current layer's vertex list of a kind, in the sorted or the unsorted set.
    std::vector<GizmoVertex>& vertices(uint32_t kind, bool sorted);
    void addText(const float3& position, uint32_t color, const char* text);

private:
    void resetInteraction();
};

// Largest depth first.
int gizmoDepthCompare(const void* a, const void* b);

extern GizmoContext defaultGizmoContext;
extern GizmoContext* currentGizmoContext;

} // namespace Lumo
