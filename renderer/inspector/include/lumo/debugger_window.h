// The Debugger tab: pause and replay, the views of one framebuffer or a prefix of the draw calls,
// the colouring of draw calls by their samplers or transform groups, the frame's statistics, the
// free camera, the warnings and the tree of framebuffer pairs, projections and draw calls, with
// each call's combiner, texture replacement controls and "Create draw call mod".
#pragma once

#include <cstdint>

#include "lumo/inspector_views.h"
#include "lumo/preset_draw_call.h"

namespace Lumo {

struct TextureReplacementPopups;

struct DebuggerFrameStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    uint32_t rdramSynchronizations = 0;
};

// The packed highlight colours.
inline constexpr uint32_t AllTilesNativeColor = 0x40BF407Fu;
inline constexpr uint32_t SomeTilesNativeColor = 0x4040BF7Fu;
inline constexpr uint32_t NoTileNativeColor = 0xBF40407Fu;
inline constexpr uint32_t NoTilesColor = 0x4040407Fu;
inline constexpr uint32_t GroupZeroColor = 0x4040407Fu;

// The colour a call gets in the transform-group view from its minimum world transform's group:
// stable across frames for a group id (or, without a group, for the transform index).
uint32_t transformGroupColor(uint32_t groupId, uint32_t transformIndex);
// Step one of a frame's drawing: the viewed address, the highlight colours (the hovered call keeps
// its own) and the counts. Indices past the workload's lists are skipped.
DebuggerFrameStats runHighlightPass(DebuggerInspector& debugger, Workload& workload);
// The sliders' clamps: the viewed framebuffer never past the last pair (-1 without pairs), the
// viewed draw call never past the frame's count.
void clampDebuggerViews(DebuggerInspector& debugger, const Workload& workload);
// A warning's click: the call it names (for a load operation or a texture tile, the last call
// whose range holds its index) becomes the selected one.
void selectWarning(DebuggerInspector& debugger, const Workload& workload, size_t warningIndex);
// The free camera from the perspective projection of the last pair that has one.
void takeCameraFromWorkload(DebuggerInspector& debugger, const Workload& workload);

struct VIRegisters;
class FramebufferManager;

// `vi` is the register snapshot of the last screen update, or null; the framebuffer manager holds
// the tile copies that texture tiles sample (none shown without it).
void drawDebugger(DebuggerInspector& debugger, Workload& workload, const VIRegisters* vi,
                  TextureReplacementPopups* popups, DrawCallKey& key, bool& keyReady,
                  const FramebufferManager* framebufferManager = nullptr);

} // namespace Lumo
