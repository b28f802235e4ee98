#include "lumo/debugger_window.h"

#include <imgui.h>

#include <algorithm>

#include "lumo/color_helpers.h"
#include "lumo/combiner_text.h"
#include "lumo/imgui_compat.h"
#include "lumo/inspector_widgets.h"
#include "lumo/matrix.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

void drawCallDetails(DebuggerInspector&, Workload& workload, const DrawCall& call, TextureReplacementPopups* popups,
                     DrawCallKey& key, bool& keyReady) {
    const CombineWords combine{static_cast<uint32_t>(call.combine), static_cast<uint32_t>(call.combine >> 32)};
    for (uint32_t cycle = 0; cycle < 2; cycle++) {
        ImGui::Text("Color %u: %s", cycle, colorCombinerFormula(combine, cycle).c_str());
        ImGui::Text("Alpha %u: %s", cycle, alphaCombinerFormula(combine, cycle).c_str());
    }
    ImGui::Text("Triangles: %u", call.triangleCount);
    ImGui::Text("Other Mode: 0x%08X 0x%08X", call.otherModeH, call.otherModeL);
    ImGui::Text("Geometry Mode: 0x%08X", call.geometryMode);
    std::string changed;
    for (uint32_t attribute = 0; attribute < 32; attribute++) {
        if ((call.attributesChanged & (1u << attribute)) == 0) continue;
        if (!changed.empty()) changed += ", ";
        changed += inspectorAttributeName(attribute);
    }
    ImGui::Text("Draw Attributes Changed: %s", changed.empty() ? "None" : changed.c_str());
    // The preset's key is the one the frame builds for this call, so the preset matches it.
    if (ImGui::Button("Create draw call mod")) {
        key = DrawCallKey(call, workload.drawData.drawTiles);
        keyReady = true;
    }
    if (popups == nullptr) return;
    for (uint32_t j = 0; j < std::min<uint32_t>(call.tileCount, DrawCallKey::TileSlots); j++) {
        const uint64_t index = uint64_t{call.tileIndex} + j;
        if (index >= workload.drawData.drawTiles.size()) break;
        const DrawTile& tile = workload.drawData.drawTiles[index];
        if (tile.hash == 0 || tile.fromTileCopy != 0) continue;
        ImGui::PushID(static_cast<int>(j));
        ImGui::Text("Tile #%u", j);
        // Tiles sampled at half their size take the Half shift; the cache's Auto decides otherwise.
        drawTextureReplacementControls(*popups, tile.hash, 2);
        ImGui::PopID();
    }
}

} // namespace

void drawDebugger(DebuggerInspector& debugger, Workload& workload, TextureReplacementPopups* popups, DrawCallKey& key,
                  bool& keyReady) {
    keyReady = false;
    ImGui::BeginChild("##debugger", {0.0f, 0.0f});
    const bool pauseClicked = ImGui::Button(debugger.paused ? "Resume (F4)" : "Pause (F4)");
    if (pauseClicked || imgui_compat::isF4Pressed()) debugger.paused = !debugger.paused;

    const int32_t pairs = static_cast<int32_t>(pairCount(workload));
    ImGui::SliderInt("View Framebuffer", &debugger.viewFramebufferIndex, -1, pairs - 1, "%d");
    clampDebuggerViews(debugger, workload);
    ImGui::SameLine();
    ImGui::BeginDisabled(debugger.viewFramebufferIndex < 0);
    ImGui::Checkbox("View Depth Buffer", &debugger.viewDepthBuffer);
    ImGui::EndDisabled();
    ImGui::SliderInt("View Draw Call", &debugger.viewDrawCallIndex, -1,
                     static_cast<int32_t>(std::min<uint32_t>(workload.drawCallCount, INT32_MAX)), "%d");
    clampDebuggerViews(debugger, workload);
    ImGui::SliderFloat("Interpolation Weight", &debugger.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &debugger.viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &debugger.viewNativeSamplers);
    ImGui::NewLine();

    const DebuggerFrameStats stats = runHighlightPass(debugger, workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.rdramSynchronizations);
    ImGui::NewLine();

    if (ImGui::Checkbox("Free Camera Enabled", &debugger.camera.enabled) && debugger.camera.enabled) {
        takeCameraFromWorkload(debugger, workload);
    }

    if (!workload.warnings.empty() && ImGui::CollapsingHeader("Warnings")) {
        ImGui::Indent();
        for (size_t i = 0; i < workload.warnings.size(); i++) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(workload.warnings[i].message.c_str())) selectWarning(debugger, workload, i);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }

    for (uint32_t i = 0; i < static_cast<uint32_t>(pairs); i++) {
        FramebufferPair& pair = workload.fbPairs[i];
        ImGui::PushID(static_cast<int>(i));
        const bool selectedHere = debugger.callSelected && debugger.selectedCall.framebufferPairIndex == i;
        if (selectedHere) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        if (ImGui::TreeNode("##pair", "%s", framebufferPairLabel(i).c_str())) {
            ImGui::Text("Color: 0x%08X  Depth: 0x%08X", pair.colorAddress, pair.depthAddress);
            for (uint32_t k = 0; k < projectionCount(pair); k++) {
                Projection& projection = pair.projections[k];
                ImGui::PushID(static_cast<int>(k));
                if (selectedHere && debugger.selectedCall.projectionIndex == k)
                    ImGui::SetNextItemOpen(true, ImGuiCond_Always);
                if (ImGui::TreeNode("##projection", "%s", projectionLabel(workload, i, k).c_str())) {
                    for (uint32_t c = 0; c < callCount(projection); c++) {
                        DrawCall& call = projection.drawCalls[c];
                        ImGui::PushID(static_cast<int>(c));
                        const bool selected = selectedHere && debugger.selectedCall.projectionIndex == k &&
                                              debugger.selectedCall.callIndex == c;
                        if (selected) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
                        const bool open = ImGui::TreeNode("##call", "Call #%u", c);
                        if (ImGui::IsItemHovered()) call.highlightColor = HoverHighlightColor;
                        if (selected) ImGui::SetScrollHereY(0.0f);
                        if (open) {
                            drawCallDetails(debugger, workload, call, popups, key, keyReady);
                            ImGui::TreePop();
                        }
                        ImGui::PopID();
                    }
                    ImGui::TreePop();
                }
                ImGui::PopID();
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    debugger.callSelected = false;
    ImGui::EndChild();
}

} // namespace Lumo
