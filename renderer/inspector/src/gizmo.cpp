/*
 * Collects debug shapes and text per layer during a frame and turns them into draw lists. A frame
 * runs beginFrame, then additions through vertices and addText to the current layer, then
 * endFrame, which emits the unsorted shapes, the depth-sorted ones and the text. Every layer owns
 * three consecutive lists, one per kind, in both the sorted and the unsorted set, so layer * 3 +
 * kind finds a list everywhere. Draw lists point into those vectors, so they hold only until more
 * is added or the next beginFrame clears the storage.
 */
#include "lumo/gizmo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace Lumo {

GizmoContext defaultGizmoContext;
GizmoContext* currentGizmoContext = &defaultGizmoContext;

namespace {

constexpr uint32_t verticesPerPrimitive[3] = {3, 2, 1};

struct DepthRecord {
    float depth = 0.0f;
    uint32_t first = 0; // the primitive's first vertex
};

float4x4 identity() {
    float4x4 m;
    for (int i = 0; i < 4; i++) m[i][i] = 1.0f;
    return m;
}

// Looks at w alone and masks off the sign bit, so plus and minus infinity both mark an unused
// plane.
bool isFinitePlane(const float4& plane) {
    uint32_t bits = 0;
    std::memcpy(&bits, &plane.w, sizeof(bits));
    return (bits & 0x7FFFFFFFu) != 0x7F800000u;
}

} // namespace

// Answers as a qsort comparator does, but reversed: the larger depth comes first, giving
// back-to-front order.
int gizmoDepthCompare(const void* a, const void* b) {
    const float da = static_cast<const DepthRecord*>(a)->depth;
    const float db = static_cast<const DepthRecord*>(b)->depth;
    if (da < db) return 1;
    if (da > db) return -1;
    return 0;
}

GizmoContext::GizmoContext() {
    interactionState.hoveredDepth = FLT_MAX;
    const float infinity = std::numeric_limits<float>::infinity();
    // With every plane infinite, beginFrame counts no cull planes until real ones are supplied.
    for (float4& plane : inputCullPlanes) plane = {infinity, infinity, infinity, infinity};
    matrixStack.push_back(identity());
    colorStack.push_back(0xFFFFFFFFu);
    alphaStack.push_back(1.0f);
    sizeStack.push_back(1.0f);
    sortingStack.push_back(0);
    // Creates the first layer's lists, so currentLayerIndex is valid before any caller pushes a
    // layer.
    pushLayerId(0);
    idStack.push_back(0x811C9DC5u);
}

void GizmoContext::pushLayerId(uint32_t id) {
    auto found = std::find(layerIds.begin(), layerIds.end(), id);
    // Taken before push_back invalidates the iterator. For a new id it equals the old size, which
    // is the slot the id is about to get: with layers {0, 7}, pushing 9 gives index 2 and vertex
    // lists 6 to 8, while pushing 7 again gives index 1 and reuses its lists.
    uint32_t index = static_cast<uint32_t>(found - layerIds.begin());
    if (found == layerIds.end()) {
        layerIds.push_back(id);
        for (int kind = 0; kind < 3; kind++) {
            unsortedVertexLists.emplace_back();
            sortedVertexLists.emplace_back();
        }
        textLists.emplace_back();
    }
    layerIdStack.push_back(id);
    currentLayerIndex = index;
}

void GizmoContext::resetInteraction() {
    const uint32_t kept = interactionState.lastId;
    interactionState = {};
    interactionState.hoveredDepth = FLT_MAX;
    interactionState.lastId = kept;
}

void GizmoContext::beginFrame() {
    primitiveMode = 0;
    primitiveKind = GizmoNoKind;
    for (auto& list : unsortedVertexLists) list.clear();
    for (auto& list : sortedVertexLists) list.clear();
    for (auto& list : textLists) list.clear();
    drawLists.clear();
    textBuffer.clear();
    textDrawLists.clear();
    sortCalled = false;
    endFrameCalled = false;

    const float length = std::sqrt(viewDirection.x * viewDirection.x + viewDirection.y * viewDirection.y +
                                   viewDirection.z * viewDirection.z);
    viewDirection = {viewDirection.x / length, viewDirection.y / length, viewDirection.z / length};

    // The old state has to be saved before the new input overwrites it; pressed() compares the
    // two, so a held key fires only on its first frame.
    std::memcpy(keysDownPrevious, keysDown, KeyCount);
    std::memcpy(keysDown, inputKeys, KeyCount);

    // Packs the usable planes to the front: if only slots 0 and 2 are finite the count is 2, or 1
    // when skipFirstCullPlane drops slot 0.
    cullPlaneCount = 0;
    for (uint32_t i = skipFirstCullPlane ? 1 : 0; i < CullPlaneCount; i++) {
        if (isFinitePlane(inputCullPlanes[i])) cullPlanes[cullPlaneCount++] = inputCullPlanes[i];
    }

    const auto pressed = [this](uint32_t key) { return keysDown[key] != 0 && keysDownPrevious[key] == 0; };
    // The three mode keys exclude one another, with 4 winning over 2 and 2 over 3; key 1 is tested
    // on its own and can act in the same frame.
    if (pressed(4)) {
        gizmoMode = 0;
        resetInteraction();
    } else if (pressed(2)) {
        gizmoMode = 1;
        resetInteraction();
    } else if (pressed(3)) {
        gizmoMode = 2;
        resetInteraction();
    }
    if (pressed(1)) {
        gizmoToggle = !gizmoToggle;
        resetInteraction();
    }
}

void GizmoContext::endFrame() {
    endFrameCalled = true;
    for (uint32_t i = 0; i < unsortedVertexLists.size(); i++) {
        const auto& list = unsortedVertexLists[i];
        if (list.empty()) continue;
        drawLists.push_back({layerIds[i / 3], i % 3, list.data(), static_cast<uint32_t>(list.size())});
    }
    // If sortPrimitives has already run this frame it is not repeated, and its draw lists then
    // precede the unsorted ones.
    if (!sortCalled) sortPrimitives();
    for (uint32_t i = 0; i < textLists.size(); i++) {
        const auto& list = textLists[i];
        if (list.empty()) continue;
        // The buffer's address is taken only now because addText may move it while growing;
        // entries store offsets for that reason.
        textDrawLists.push_back({layerIds[i], list.data(), static_cast<uint32_t>(list.size()), textBuffer.data()});
    }
}

void GizmoContext::sortPrimitives() {
    // The sort's scratch, kept between frames; the context is not reentrant.
    static std::vector<DepthRecord> scratch[3];
    for (uint32_t layer = 0; layer < layerIds.size(); layer++) {
        bool anyKind = false;
        for (uint32_t kind = 0; kind < 3; kind++) {
            std::vector<DepthRecord>& records = scratch[kind];
            // Cleared even when the list is empty, since the merge below reads all three kinds and
            // would otherwise see the previous layer's records.
            records.clear();
            std::vector<GizmoVertex>& list = sortedVertexLists[layer * 3 + kind];
            if (list.empty()) continue;
            anyKind = true;
            const uint32_t n = verticesPerPrimitive[kind];
            const uint32_t primitives = static_cast<uint32_t>(list.size()) / n;
            records.reserve(std::max<uint32_t>(8, primitives));
            for (uint32_t p = 0; p < primitives; p++) {
                float sum = 0.0f;
                for (uint32_t v = 0; v < n; v++) {
                    const GizmoVertex& vertex = list[p * n + v];
                    const float dx = vertex.x - viewOrigin.x, dy = vertex.y - viewOrigin.y,
                                dz = vertex.z - viewOrigin.z;
                    sum += dx * dx + dy * dy + dz * dz;
                }
                // Mean squared distance orders like distance without a square root, and dividing
                // by n makes kinds comparable: a triangle with squares 1, 4 and 7 gets 4, so a
                // point at 5 is drawn before it.
                records.push_back({sum / static_cast<float>(n), p * n});
            }
            // Stable, so equal depths keep their order of addition.
            std::stable_sort(records.begin(), records.end(),
                             [](const DepthRecord& a, const DepthRecord& b) { return gizmoDepthCompare(&a, &b) < 0; });
            std::vector<GizmoVertex> sorted;
            sorted.reserve(std::max<size_t>(8, list.size()));
            for (const DepthRecord& record : records) {
                sorted.insert(sorted.end(), list.begin() + record.first, list.begin() + record.first + n);
            }
            // The vertices now lie in record order, so record k starts at vertex k * n; the merge
            // relies on this to extend a run by count alone.
            list.swap(sorted);
        }
        if (!anyKind) continue;

        // Merge the kinds into draw lists, farthest first; ties favour the kind being drawn.
        uint32_t cursor[3] = {};
        uint32_t current = 0;
        bool first = true;
        const auto exhausted = [&](uint32_t kind) { return cursor[kind] >= scratch[kind].size(); };
        while (!(exhausted(0) && exhausted(1) && exhausted(2))) {
            if (exhausted(current)) {
                current = (current + 1) % 3;
                continue;
            }
            uint32_t chosen = current;
            for (uint32_t step = 1; step < 3; step++) {
                const uint32_t kind = (current + step) % 3;
                // Triangles at 9 and 4 with a line at 6 give three draw lists; with the line at 4
                // the strict comparison keeps both triangles together and gives two.
                if (!exhausted(kind) && scratch[kind][cursor[kind]].depth > scratch[chosen][cursor[chosen]].depth) {
                    chosen = kind;
                }
            }
            const uint32_t n = verticesPerPrimitive[chosen];
            // Without the first test, this layer's first primitive could be counted onto an
            // unsorted list of the same layer and kind, whose vertices live in another vector.
            if (!first && !drawLists.empty() && drawLists.back().layerId == layerIds[layer] &&
                drawLists.back().kind == chosen) {
                drawLists.back().vertexCount += n;
            } else {
                const std::vector<GizmoVertex>& list = sortedVertexLists[layer * 3 + chosen];
                drawLists.push_back({layerIds[layer], chosen, list.data() + cursor[chosen] * n, n});
            }
            current = chosen;
            first = false;
            cursor[chosen]++;
        }
    }
    sortCalled = true;
}

std::vector<GizmoVertex>& GizmoContext::vertices(uint32_t kind, bool sorted) {
    auto& lists = sorted ? sortedVertexLists : unsortedVertexLists;
    // Any kind above 2 shares the last list, which keeps the index inside the current layer.
    return lists[currentLayerIndex * 3 + std::min(kind, 2u)];
}

void GizmoContext::addText(const float3& position, uint32_t color, const char* text) {
    const auto length = static_cast<uint32_t>(std::strlen(text));
    // The stored length leaves out the terminator but the buffer keeps it: adding "ab" and then
    // "xyz" gives offsets 0 and 3, lengths 2 and 3.
    textLists[currentLayerIndex].push_back({position, color, static_cast<uint32_t>(textBuffer.size()), length});
    textBuffer.insert(textBuffer.end(), text, text + length + 1);
}

} // namespace Lumo
