// The RSP's geometry state as the microcode would keep it: so far the segment table, address
// translation, the GBI constants of the bound family and the matrix stacks. Matrices are row-major
// with row vectors (A x B applies A first); at every projection level fullProjection = view x
// projection.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/gbi.h"
#include "lumo/math_types.h"
#include "lumo/workload.h"

namespace Lumo {

class State;

class RSP {
public:
    explicit RSP(State* state);
    void reset();

    // Copies the near-clipping flag and the constants the RSP decodes with.
    void setGBI(const GBI& gbi);

    // Bit-31 addresses pass unchanged only with the extended addressing of the extended commands;
    // anything else is a 24-bit offset into the segment chosen by bits 24-27.
    uint32_t fromSegmented(uint32_t address) const;
    // fromSegmented, then masked to 31 bits (extended addressing) or to 8-byte aligned 24 bits.
    uint32_t fromSegmentedMasked(uint32_t address) const;
    void setSegment(uint32_t segment, uint32_t base) { segments[segment & 0xF] = base; }

    // The image setters of the GBI families: the address is translated, then handed to the RDP.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);

    // Matrices. Addresses are segmented; a matrix that does not lie in RDRAM is skipped.
    void setMatrix(uint32_t address, uint8_t params);
    void setMatrixFloat(uint32_t address, uint8_t params);
    void matrix(const float4x4& m, uint32_t address, uint8_t params);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    void forceMatrix(uint32_t address);
    void computeModelViewProjection();
    void setModelViewChanged(uint8_t value) { modelViewChanged = value; }
    // o = offset + 128 (16 bits) picks the matrix: below 64 the model-view top, below 128 the full
    // projection top, below 192 the combined matrix; the word lands at o mod 64, aligned down to a
    // word as the console's write is.
    void modifyMatrixElement(int32_t offset, uint32_t value);
    // 1 (perspective) or 2 (orthographic), the numbering of the workload's projections.
    uint8_t projectionType() const;

    // The state that travels with vertices: viewports, clip ratios, lights, look-at, fog, texture
    // scale, geometry and other modes. Light and clip indices beyond their arrays are skipped.
    void setViewport(uint32_t address);
    void setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setClipRatio(uint32_t index, int16_t value);
    void setClipRatioAll(int16_t ratio);
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    // At most MaxLights - 1 directional lights: light n is the ambient one.
    void setLightCount(uint32_t count);
    void setLookAt(bool y, uint32_t address);
    void setLookAtVectors(const float3& x, const float3& y);
    void setFog(int16_t mul, int16_t offset);
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t andMask, uint32_t orBits);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    void setObjRenderMode(uint32_t mode);
    void setColorTable(uint32_t address) { colorTableAddress = fromSegmentedMasked(address); }
    uint32_t geometryMode() const { return geometryModeStack[geometryModeCount - 1]; }

    // Vertex loaders: `count` records at a segmented address into vertices[first ..], one entry per
    // vertex appended to each vertex stream of the State's workload. A load that would pass vertex
    // 255, or whose records do not lie in RDRAM, is skipped. The 16-byte records, the 12-byte
    // records whose colour comes from the colour table, and the 24-byte records that carry the
    // previous position too.
    void setVertex(uint32_t address, uint32_t count, uint32_t first);
    void setVertexIndexedColor(uint32_t address, uint32_t count, uint32_t first);
    void setVertexExtended(uint32_t address, uint32_t count, uint32_t first);
    // Rewrites one loaded vertex: `where` 0x10 colour, 0x14 texture coordinate, 0x18 screen x and
    // y, 0x1C screen z. A vertex already used by a triangle is copied first so that triangle keeps
    // its data. Indices past the 256 vertices are skipped.
    void modifyVertex(uint32_t index, uint8_t where, uint32_t value);
    // Slot 0 replaces the positions of the following loads, slot 1 their velocities, with three
    // floats per vertex read at `floatsAddress`, indexed by the vertex's distance from
    // `baseAddress`. Other slots are refused.
    void setVertexOverride(bool enable, uint8_t slot, uint32_t floatsAddress, uint32_t baseAddress);
    // The world transform of the next vertices: appended when the model view or the combined
    // matrix changed.
    void updateCombinedMatrices();
    // Records a new projection when the projection or viewport changed, and makes the current
    // framebuffer pair's projection of `type` the current one.
    void updateViewProjection(uint8_t type);
    // Depth and w branches: `command` moves to the (segmented) target when forced or when the
    // loaded vertex lies nearer than z (z × 2^-16 > screen z × 1024) or w (w as float > clip w).
    // Vertex numbers past 255 and targets outside RDRAM are skipped.
    void branchZ(uint32_t target, uint32_t vertex, uint32_t z, const uint8_t*& command);
    void branchW(uint32_t target, uint32_t vertex, uint32_t w, const uint8_t*& command);
    void setForceBranch(bool force) { forceBranch = force ? 1 : 0; }
    // Triangles of loaded vertex numbers (below 256; others are refused with a warning). The draw
    // entry: culling, the framebuffer pair and projection checks, the draw call's texture state,
    // the face indices with the draw call's world-index range, and the pair's draw, viewport,
    // colour and depth areas. With `streamIndices` the three are indices of the frame's vertex
    // streams already. A vertex that has no stream entry this frame drops the triangle.
    void drawTri(uint32_t a, uint32_t b, uint32_t c) { drawIndexedTri(a, b, c, false); }
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool streamIndices);
    // The degenerate triangle of one vertex, drawn with the vertex depth test on (type 1) or as the
    // end of the test (type 2, `streamIndex` taken as a stream index).
    void vertexTestZ(uint32_t vertex);
    void endVertexTestZ(uint32_t streamIndex);

    // The extended commands' state. Matrix groups label the transforms that follow them for the
    // frame interpolation: a group set or popped is appended to the workload before the next world
    // transform (world stack) or projection record (view stack). Editing reaches the groups of every
    // matrix loaded this frame from one address, but only groups marked for editing.
    void matrixGroup(uint32_t id, bool push, bool projection, const TransformGroup& fields);
    void popMatrixGroup(uint8_t count, bool projection);
    void editMatrixGroup(uint32_t address, bool projection, const TransformGroup& fields);
    // The view and projection overrides: float matrices the game puts between the world and the
    // view (vertices then see world x override and view-projection inverse(override) x projection).
    // A matrix that does not lie in RDRAM is skipped.
    void setViewOverride(uint32_t address);
    void setProjectionOverride(uint32_t address);
    void setNearClipping(bool enabled);
    // Back to the defaults: one default group per stack, no overrides, no vertex overrides, no
    // vertex test and no viewport alignment. At construction, each task's reset and after each frame.
    void resetExtendedState();

    bool vertexUsed(uint32_t index) const { return (usedVertices[index >> 6] >> (index & 63)) & 1; }
    void markVertexUsed(uint32_t index) { usedVertices[index >> 6] |= 1ull << (index & 63); }

    static constexpr uint32_t MaxLights = 8;
    static constexpr int32_t StateLevels = 16;
    static constexpr int32_t ModelViewLevels = 32;
    static constexpr int32_t ProjectionLevels = 16;

    State* state = nullptr;
    float4x4 modelViewStack[ModelViewLevels];
    uint32_t modelViewSegmented[ModelViewLevels] = {};
    uint32_t modelViewPhysical[ModelViewLevels] = {};
    int32_t modelViewCount = 1;
    float4x4 viewStack[ProjectionLevels];
    float4x4 projectionStack[ProjectionLevels];
    float4x4 fullProjectionStack[ProjectionLevels];
    float4x4 inverseProjectionStack[ProjectionLevels];
    uint32_t projectionSegmented[ProjectionLevels] = {};
    uint32_t projectionPhysical[ProjectionLevels] = {};
    int32_t projectionCount = 1;
    uint8_t projectionChanged = 0;
    uint8_t inverseProjectionValid = 0;
    uint8_t viewportChanged = 0;
    float4x4 modelViewProjection;
    uint8_t modelViewChanged = 0;
    uint8_t modelViewProjectionChanged = 0;
    int32_t viewProjectionIndex = -1;
    uint32_t segments[16] = {};
    struct Viewport {
        float scale[4] = {};
        float translate[4] = {};
    };
    Viewport viewportStack[StateLevels];
    int32_t viewportCount = 1;
    int16_t clipRatios[4] = {1, 1, -1, -1};
    // Lights as loaded, in the console's byte order.
    std::array<std::array<uint8_t, 16>, MaxLights> lights{};
    uint32_t lightCount = 0;
    uint32_t colorTableAddress = 0;
    uint8_t fogChanged = 1;
    uint8_t lightsChanged = 0;
    uint8_t lookAtChanged = 1;
    float3 lookAtX;
    float3 lookAtY;
    uint32_t otherModeLowStack[StateLevels] = {};
    uint32_t otherModeHighStack[StateLevels] = {};
    int32_t otherModeCount = 1;
    uint32_t geometryModeStack[StateLevels] = {};
    int32_t geometryModeCount = 1;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;
    uint16_t textureScaleT = 0;
    uint32_t objRenderMode = 0;
    float fogMul = 0.0f;
    float fogOffset = 0.0f;
    uint16_t viewportOrigin = 2048;
    int16_t viewportOffsetX = 0;
    int16_t viewportOffsetY = 0;
    uint16_t viewportOrigins[StateLevels] = {};
    uint8_t noNearClipping = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontValue = 0;
    uint32_t projectionFlag = 0;
    uint32_t loadFlag = 0;
    uint32_t pushFlag = 0;
    uint32_t shadingSmoothMask = 0;
    uint8_t pointLightingFlag = 0;

    static constexpr uint32_t MaxVertices = 256;
    static constexpr uint32_t FogBit = 0x10000;
    static constexpr uint32_t LightingBit = 0x20000;
    static constexpr uint32_t TextureGenBit = 0x40000;
    static constexpr uint32_t TextureGenLinearBit = 0x80000;
    static constexpr uint32_t PointLightingBit = 0x400000;
    // Loaded vertices in the console's byte order.
    std::array<std::array<uint8_t, 16>, MaxVertices> vertices{};
    std::array<uint32_t, MaxVertices> vertexIndices{};
    uint64_t usedVertices[MaxVertices / 64] = {};
    int32_t fogListIndex = 0;
    int32_t lightListIndex = 0;
    int32_t lightListCount = 0;
    int32_t lookAtListIndex = 0;
    uint16_t projectionIndex = 0;
    uint16_t worldIndex = 0;
    struct VertexOverride {
        bool enabled = false;
        uint32_t floatsAddress = 0;
        uint32_t baseAddress = 0;
    };
    VertexOverride vertexOverrides[2];
    uint8_t forceBranch = 0;
    // 0 normal, 1 vertex depth test, 2 end of the vertex depth test.
    uint8_t extendedDrawType = 0;
    uint32_t testVertexIndex = 0;
    // The 2D object microcodes' texture-load record as last copied (console byte order), the
    // status word of each sprite id and the status byte.
    std::array<uint8_t, 256> objTextureRecord{};
    uint32_t objTextureStatus[64] = {};
    uint8_t objTextureStatusByte = 0;
    static constexpr int32_t GroupLevels = 256;
    struct GroupStack {
        std::array<TransformGroup, GroupLevels> groups{};
        int32_t count = 1;
        uint8_t pending = 0;
        uint32_t index = 0; // of the last appended group in the workload's group list
        TransformGroup& top() { return groups[count - 1]; }
    };
    GroupStack worldGroups;
    GroupStack viewGroups;
    float4x4 viewOverride;
    float4x4 projectionOverride;
    float4x4 overrideProduct;
    // The first three rows of overrideProduct: the light and look-at directions pass through them.
    float4 overrideRows[3];
    float4x4 inverseViewOverride;
    float4x4 inverseProjectionOverride;
    float4x4 inverseOverrideProduct;

    float4x4& modelViewTop() { return modelViewStack[modelViewCount - 1]; }
    float4x4& viewTop() { return viewStack[projectionCount - 1]; }
    float4x4& projectionTop() { return projectionStack[projectionCount - 1]; }
    float4x4& fullProjectionTop() { return fullProjectionStack[projectionCount - 1]; }

private:
    void resetVertexState();
    void updateOverrideProducts();
    // A light or look-at direction through the override rows.
    float3 throughOverrideRows(const float3& direction) const;
    // Appends the stack's pending group to the workload's group list.
    void appendPendingGroup(GroupStack& stack);
    // Whether vertices[first .. first + count) lies within the vertex buffer (warns once if not).
    static bool vertexRangeValid(uint32_t first, uint32_t count);
    // The host bytes of `size` bytes at a translated address, or null (with a warning) outside RDRAM.
    const uint8_t* rdramBytes(uint32_t physical, uint32_t size) const;
    // The shared part of the three loaders once vertices[first ..] hold the records: steps that
    // append the per-vertex streams, the overrides, the CPU transform and the texture coordinates.
    // The loaded vertex's stream entry, or -1 when it has none this frame.
    int64_t streamVertex(uint32_t vertex) const;
    void branchTo(uint32_t target, const uint8_t*& command);
    void appendLoadedVertices(uint32_t physical, uint32_t count, uint32_t first, uint32_t recordSize);
};

} // namespace Lumo
