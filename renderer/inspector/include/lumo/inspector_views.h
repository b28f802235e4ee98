// The state of the inspector's Debugger tab and the views it shares with the Game editor: the free
// camera and its mouse control, picking the draw calls under the cursor, the labels of pairs,
// projections and draw attributes, and the path rule of manual texture replacements. This header
// holds what needs no GUI; the widgets that draw these views sit in the inspector's GUI target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lumo/math_types.h"

namespace Lumo {

struct Workload;
struct DrawCall;
struct FramebufferPair;
struct Projection;

// One draw call of a workload.
struct CallIndices {
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;

    friend bool operator==(const CallIndices&, const CallIndices&) = default;
};

struct DebuggerCamera {
    bool enabled = false;
    uint32_t targetIndex = 0; // the draw list the frame processing applies the camera to
    float4x4 viewMatrix = identity();
    float4x4 invViewMatrix; // every change of one matrix sets the other to its inverse
    float4x4 projMatrix;
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
    // The view-projection transform the camera was taken from: the frame processing replaces the
    // perspective projections of that transform.
    uint32_t transformIndex = 0;

    static float4x4 identity() {
        float4x4 m;
        for (int i = 0; i < 4; i++) m[i][i] = 1.0f;
        return m;
    }
};

// The mouse and keyboard state the free camera reads in a frame.
struct FreeCameraInput {
    bool guiWantsMouse = false;
    bool middleDown = false;
    bool leftCtrlDown = false;
    bool leftAltDown = false;
};

// Middle drag with Left Ctrl: along the view axis; with Left Alt: rotate; else pan. One display
// width of drag moves by (far - near) / 5 view units or turns by 5 radians. `lastCursor` is always
// set to `cursor`. A display of zero width or height moves nothing.
void updateFreeCamera(int32_t (&lastCursor)[4], DebuggerCamera& camera, const int32_t (&cursor)[2],
                      const int32_t (&displaySize)[2], const FreeCameraInput& input);

// A popup entry under the cursor that nothing hovers: an index no workload has, so the highlight
// pass never mistakes call (0, 0, 0) for the hovered one.
inline constexpr CallIndices NoCall{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

struct DebuggerInspector {
    int32_t highlightedLoadIndex = -1;
    int32_t highlightedTileIndex = -1;
    CallIndices selectedCall;
    CallIndices hoveredCall = NoCall;
    bool callSelected = false;
    std::vector<CallIndices> popupCallIndices;
    bool paused = false;
    bool viewDepthBuffer = false;
    int32_t viewFramebufferIndex = -1;
    uint32_t viewedAddress = 0;
    int32_t viewDrawCallIndex = -1;
    float interpolationWeight = 1.0f;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;

    // Turns the camera on with the view and projection of the projection given. False, with
    // nothing changed, when the indices or its transform index name nothing in the workload.
    bool setCameraFromProjection(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);
    // Fills `popupCallIndices` with the calls under `point` (native screen pixels), nearest first;
    // false, keeping the old list, when nothing is hit. The GUI opens the popup on true.
    bool pickCallsAt(const Workload& workload, const float2& point);
};

// The live counts of a workload's lists, never past what the lists hold (a damaged count is
// clamped, not followed).
uint32_t pairCount(const Workload& workload);
uint32_t projectionCount(const FramebufferPair& pair);
uint32_t callCount(const Projection& projection);

// The calls under the point, nearest first, each once.
std::vector<CallIndices> callsAt(const Workload& workload, const float2& point);
// The call the indices name, or null when they are stale.
DrawCall* findCall(Workload& workload, const CallIndices& indices);
const DrawCall* findCall(const Workload& workload, const CallIndices& indices);

std::string framebufferPairLabel(uint32_t pairIndex);
std::string projectionLabel(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);
// "Framebuffers #p - <projection> - Call #c".
std::string callLabel(const Workload& workload, const CallIndices& indices);
// The Debugger's name of a draw attribute: the groups it shows by name, "Unknown" for the rest
// (the frame state's own log names more of them).
const char* inspectorAttributeName(uint32_t attribute);
// The hash as "Copy hash" puts it on the clipboard: 16 lower-case digits, no prefix.
std::string textureHashText(uint64_t hash);

// The path of a chosen replacement file relative to the pack directory, both made canonical as far
// as they exist, with '/' separators. None when no relative path exists or when it leaves the
// directory (the texture cache's own test of a database path): the replacement database is
// shipped as part of the pack, so it must never name files outside it.
std::optional<std::string> replacementRelativePath(const std::filesystem::path& file,
                                                   const std::filesystem::path& directory);

} // namespace Lumo
