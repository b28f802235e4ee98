#include "lumo/debugger_window.h"

#include <imgui.h>

#include <algorithm>

#include "lumo/color_helpers.h"
#include "lumo/combiner_text.h"
#include "lumo/draw_call_details.h"
#include "lumo/game_editor.h"
#include "lumo/raster_shader.h"
#include "lumo/imgui_compat.h"
#include "lumo/inspector_widgets.h"
#include "lumo/item_observer.h"
#include "lumo/matrix.h"
#include "lumo/vi_registers.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

const char* selectorName(uint32_t value, int kind) {
    static constexpr const char* pm[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    static constexpr const char* a[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    static constexpr const char* b[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    return (kind == 0 ? pm : kind == 1 ? a : b)[value & 3];
}

void drawBlender(uint32_t l, uint32_t h) {
    const BlenderAnalysis analysis = analyzeBlender(l, h);
    ImGui::Text("Blender cycles used: %d", analysis.cyclesUsed);
    ImGui::Text("Blender cycles computed: %d", analysis.cyclesComputed);
    ImGui::Text("Blender simple emulation: %d", analysis.simpleEmulation ? 1 : 0);
    if (!analysis.simpleEmulation) ImGui::Text("Blender approximation: %d", analysis.approximation);
    for (int cycle = 0; cycle < 2; cycle++) {
        const uint32_t p = (l >> (30 - 2 * cycle)) & 3, a = (l >> (26 - 2 * cycle)) & 3;
        const uint32_t m = (l >> (22 - 2 * cycle)) & 3, b = (l >> (18 - 2 * cycle)) & 3;
        ImGui::Text("Cycle #%d:", cycle);
        ImGui::Indent();
        ImGui::Text("P: %s", selectorName(p, 0));
        ImGui::Text("M: %s", selectorName(m, 0));
        ImGui::Text("A: %s", selectorName(a, 1));
        ImGui::Text("B: %s", selectorName(b, 2));
        ImGui::Text("Color = (%s * %s + %s * %s)", selectorName(p, 0), selectorName(a, 1), selectorName(m, 0),
                    selectorName(b, 2));
        if (cycle == analysis.cyclesComputed - 1) {
            ImGui::SameLine();
            ImGui::Text(" / (%s + %s)", selectorName(a, 1), selectorName(b, 2));
        }
        if (!analysis.simpleEmulation) {
            ImGui::Text("Passthrough: %d", analysis.passthrough[cycle] ? 1 : 0);
            ImGui::Text("Numerator can overflow: %d", analysis.overflow[cycle] ? 1 : 0);
            ImGui::Text("Uses framebuffer color: %d", analysis.usesFramebuffer[cycle] ? 1 : 0);
        }
        ImGui::Unindent();
    }
}

void drawTileDescriptor(const TileDescriptor& t) {
    ImGui::Text("Addressing S %s", addressingName(t.cms).c_str());
    ImGui::Text("Addressing T %s", addressingName(t.cmt).c_str());
    ImGui::Text("Mask S %u", t.masks);
    ImGui::Text("Mask T %u", t.maskt);
    ImGui::Text("Shift S %u", t.shifts);
    ImGui::Text("Shift T %u", t.shiftt);
    ImGui::Text("Upper left S %u (%0.2f)", t.uls, t.uls / 4.0);
    ImGui::Text("Upper left T %u (%0.2f)", t.ult, t.ult / 4.0);
    ImGui::Text("Lower right S %u (%0.2f)", t.lrs, t.lrs / 4.0);
    ImGui::Text("Lower right T %u (%0.2f)", t.lrt, t.lrt / 4.0);
    ImGui::Text("Color format: %s", imageFormatName(t.fmt).c_str());
    ImGui::Text("Pixel size: %s", pixelSizeName(t.siz).c_str());
    ImGui::Text("Line %u", t.line);
    ImGui::Text("TMEM %u", t.tmem);
    ImGui::Text("Palette %u", t.palette);
}

// The load command itself; a kind this renderer does not record shows nothing after "Type:".
void drawLoadCommand(const LoadOperation& op) {
    static constexpr const char* kinds[] = {"Tile", "Block", "TLUT"};
    const auto kind = static_cast<uint32_t>(op.type);
    ImGui::Text("Type:");
    if (kind >= std::size(kinds)) return;
    ImGui::SameLine();
    ImGui::Text("%s", kinds[kind]);
    ImGui::Text("Tile #%u", op.tileNumber);
    ImGui::Text("Upper left S %u (%0.2f)", op.uls, op.uls / 4.0);
    ImGui::Text("Upper left T %u (%0.2f)", op.ult, op.ult / 4.0);
    ImGui::Text("Lower right S %u (%0.2f)", op.lrs, op.lrs / 4.0);
    if (op.type == LoadType::Block) {
        ImGui::Text("DXT %u", op.lrt);
    } else {
        ImGui::Text("Lower right T %u (%0.2f)", op.lrt, op.lrt / 4.0);
    }
}

// One entry of a draw call's load operation or texture tile list (inside its PushID). While a
// selection request is pending, the entry the request names (`highlighted`, an index into the
// workload's list) is opened and scrolled to, and every other entry of the call is closed.
bool openListEntry(const DebuggerInspector& debugger, uint64_t index, int32_t highlighted, const char* id,
                   const std::string& label) {
    const bool named = highlighted >= 0 && index == static_cast<uint64_t>(highlighted);
    if (debugger.callSelected) ImGui::SetNextItemOpen(named, ImGuiCond_Always);
    const bool open = observed(label.c_str(), ImGui::TreeNode(id, "%s", label.c_str()));
    if (debugger.callSelected && named) ImGui::SetScrollHereY(0.0f);
    return open;
}

void drawCallDetails(DebuggerInspector& debugger, Workload& workload, const FramebufferPair& pair,
                     const Projection& projection, const DrawCall& call, TextureReplacementPopups* popups,
                     DrawCallKey& key, bool& keyReady) {
    const DrawData& data = workload.drawData;
    // The preset's key is the one the frame builds for this call, so the preset matches it.
    if (ImGui::Button("Create draw call mod")) {
        key = DrawCallKey(call, data.drawTiles);
        keyReady = true;
    }
    if (call.attributesChanged != 0) {
        ImGui::Text("Draw Attributes Changed");
        ImGui::Indent();
        for (uint32_t attribute = 0; attribute < 28; attribute++) {
            if ((call.attributesChanged & (1u << attribute)) != 0) ImGui::Text("%s", inspectorAttributeName(attribute));
        }
        ImGui::Unindent();
    }
    if (projection.type == Projection::Rectangles) {
        ImGui::NewLine();
        const FixedRect& r = call.rect;
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0, r.uly / 4.0,
                    r.lrx / 4.0, r.lry / 4.0);
        ImGui::TextUnformatted(textureStepLine("Dsdx", call.dsdx).c_str());
        ImGui::TextUnformatted(textureStepLine("Dtdy", call.dtdy).c_str());
    }
    ImGui::NewLine();
    ImGui::Text("Triangle count: %u", call.triangleCount);
    if (projection.usesRSPMatrices()) {
        ImGui::Text("Face Indices Start: %u", call.faceIndicesStart);
        if (ImGui::TreeNode("Vertex contents")) {
            const CornerRange corners =
                triangleCorners(call.faceIndicesStart, call.triangleCount, data.faceIndices.size());
            for (uint64_t i = corners.first; i < corners.end; i++) {
                const uint32_t v = data.faceIndices[i];
                if (v >= data.posScreen.size() || uint64_t{v} * 3 + 2 >= data.posFloats.size()) continue;
                const float4& screen = data.posScreen[v];
                ImGui::Text("#%u: INDEX %u POS %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f", static_cast<uint32_t>(i),
                            v, data.posFloats[v * 3], data.posFloats[v * 3 + 1], data.posFloats[v * 3 + 2], screen.x,
                            screen.y, screen.z);
            }
            ImGui::TreePop();
        }
        ImGui::Text("Min/Max model matrix: %u/%u", call.minWorldIndex, call.maxWorldIndex);
    } else if (ImGui::TreeNode("Triangle contents")) {
        const CornerRange corners =
            triangleCorners(call.rawVertexStart, call.triangleCount, data.rawPosFloats.size() / 4);
        for (uint64_t i = corners.first; i < corners.end; i++) {
            const float* position = &data.rawPosFloats[i * 4];
            ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f", static_cast<uint32_t>(i), position[0], position[1],
                        position[2], position[3]);
        }
        ImGui::TreePop();
    }

    for (uint32_t j = 0; j < call.loadOperationCount; j++) {
        const uint64_t g = uint64_t{call.loadOperationStart} + j;
        if (g >= data.loadOperations.size()) break;
        const LoadOperation& op = data.loadOperations[g];
        ImGui::PushID(static_cast<int>(j));
        const std::string label = "Load operation #" + std::to_string(j) + ":";
        const bool open = openListEntry(debugger, g, debugger.highlightedLoadIndex, "Load operation", label);
        if (open) {
            ImGui::Indent();
            ImGui::Text("Texture");
            ImGui::Indent();
            ImGui::Text("Address: 0x%08X", op.texture.address);
            ImGui::Text("Color format: %s", imageFormatName(op.texture.fmt).c_str());
            ImGui::Text("Pixel size: %s", pixelSizeName(op.texture.siz).c_str());
            ImGui::Text("Width: %u", op.texture.width);
            ImGui::Unindent();
            ImGui::Text("Tile");
            ImGui::Indent();
            drawTileDescriptor(op.tile);
            ImGui::Unindent();
            ImGui::Text("Operation");
            ImGui::Indent();
            drawLoadCommand(op);
            ImGui::Unindent();
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    for (uint32_t j = 0; j < call.tileCount; j++) {
        const uint64_t g = uint64_t{call.tileIndex} + j;
        if (g >= data.drawTiles.size()) break;
        const DrawTile& tile = data.drawTiles[g];
        ImGui::PushID(static_cast<int>(j));
        const std::string label = "Texture tile #" + std::to_string(j) + ":";
        if (openListEntry(debugger, g, debugger.highlightedTileIndex, "Texture tile", label)) {
            drawTileDescriptor(tile.tile);
            ImGui::Text("Sample Width %u", tile.sampleWidth);
            ImGui::Text("Sample Height %u", tile.sampleHeight);
            if (tile.fromTileCopy == 0 && tile.hash != 0 && popups != nullptr) {
                drawTextureReplacementControls(*popups, tile.hash, tileReplacementShift(call.otherModeH));
            }
            if (ImGui::Button("Dump TMEM") && popups != nullptr && popups->textures != nullptr) {
                if (const auto bytes = popups->textures->tmemBytes(tile.hash, workload.frameRecord.frame)) {
                    popups->dump = TextureReplacementPopups::Dump{"BIN Files", "bin",
                                                                  std::string(bytes->begin(), bytes->end()), true};
                }
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    const CombineWords combine{static_cast<uint32_t>(call.combine), static_cast<uint32_t>(call.combine >> 32)};
    if (ImGui::TreeNode("Combine", "Combine: %u %u", combine.combineL, combine.combineH)) {
        for (uint32_t cycle = 0; cycle < 2; cycle++) {
            ImGui::Text("Cycle #%u:", cycle);
            ImGui::Indent();
            ImGui::Text("Color: %s", colorCombinerFormula(combine, cycle).c_str());
            ImGui::Text("Alpha: %s", alphaCombinerFormula(combine, cycle).c_str());
            ImGui::Unindent();
        }
        ImGui::TreePop();
    }
    const uint32_t l = call.otherModeL, h = call.otherModeH;
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", l)) {
        for (const std::string& line : otherModeLowLines(l)) ImGui::TextUnformatted(line.c_str());
        drawBlender(l, h);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", h)) {
        for (const std::string& line : otherModeHighLines(h)) ImGui::TextUnformatted(line.c_str());
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", call.geometryMode)) {
        const uint32_t g = call.geometryMode;
        ImGui::Text("Lighting: %d", static_cast<int>((g >> 17) & 1));
        ImGui::Text("Fog: %d", static_cast<int>((g >> 16) & 1));
        ImGui::Text("Cull flags: %u", g & call.cullMask);
        ImGui::Text("Shading smooth: %u", (g & call.smoothShadingMask) != 0 ? 1u : 0u);
        ImGui::TreePop();
    }
    const RDPParams& rdp = call.rdpParams;
    const float4 fill = pair.colorSiz == 3 ? rgba32ToFloat4(call.fillColor)
                                           : rgba16ToFloat4(static_cast<uint16_t>(call.fillColor & 0xFFFF));
    ImGui::Text("Prim color: %f %f %f %f", rdp.primColor.x, rdp.primColor.y, rdp.primColor.z, rdp.primColor.w);
    ImGui::Text("Env color: %f %f %f %f", rdp.envColor.x, rdp.envColor.y, rdp.envColor.z, rdp.envColor.w);
    ImGui::Text("Fill color: %f %f %f %f", fill.x, fill.y, fill.z, fill.w);
    ImGui::Text("Scissor: %d %d %d %d", call.scissor.ulx, call.scissor.uly, call.scissor.lrx, call.scissor.lry);
    ImGui::Text("Scissor Mode: %u", call.scissorMode);
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if ((pixel || vertex) && popups != nullptr) {
        const RasterShader::ShaderText text = RasterShader::generateShaderText(call.shaderDesc);
        popups->dump = TextureReplacementPopups::Dump{"HLSL", "hlsl", pixel ? text.pixel : text.vertex, false};
    }
}

// Every draw call of the record (or of all records) turns magenta while its header is hovered.
void highlightS2DCalls(Workload& workload, const S2DCommandRecord& record) {
    if (record.pairIndex >= pairCount(workload)) return;
    FramebufferPair& pair = workload.fbPairs[record.pairIndex];
    if (record.projectionIndex >= projectionCount(pair)) return;
    Projection& projection = pair.projections[record.projectionIndex];
    const uint64_t end =
        std::min<uint64_t>(uint64_t{record.firstDrawCall} + record.drawCallCount, callCount(projection));
    for (uint64_t c = record.firstDrawCall; c < end; c++) projection.drawCalls[c].highlightColor = HoverHighlightColor;
}

void drawS2DCommands(Workload& workload) {
    if (workload.s2dCommands.empty()) return;
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    if (ImGui::IsItemHovered()) {
        for (const S2DCommandRecord& record : workload.s2dCommands) highlightS2DCalls(workload, record);
    }
    if (!open) return;
    ImGui::Indent();
    for (size_t i = 0; i < workload.s2dCommands.size(); i++) {
        const S2DCommandRecord& record = workload.s2dCommands[i];
        ImGui::PushID(static_cast<int>(i));
        const bool commandOpen = ImGui::CollapsingHeader(("Command #" + std::to_string(i)).c_str());
        if (ImGui::IsItemHovered()) highlightS2DCalls(workload, record);
        if (commandOpen) {
            ImGui::Text("Framebuffers #%u, projection #%u, calls %u to %u", record.pairIndex, record.projectionIndex,
                        record.firstDrawCall, record.firstDrawCall + record.drawCallCount);
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

void drawRenderStateLists(const DrawData& data) {
    if (!data.fogs.empty() && ImGui::CollapsingHeader("Fog")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.fogs.size(); i++) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", i, data.fogs[i].mul, data.fogs[i].offset);
        }
        ImGui::Unindent();
    }
    if (!data.lights.empty() && ImGui::CollapsingHeader("Lights")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.lights.size(); i++) {
            const RSPLight& l = data.lights[i];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, l.posDir.x,
                        l.posDir.y, l.posDir.z, l.col.x, l.col.y, l.col.z, l.colc.x, l.colc.y, l.colc.z, l.kc, l.kl,
                        l.kq);
        }
        ImGui::Unindent();
    }
    if (!data.lookAts.empty() && ImGui::CollapsingHeader("LookAt")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.lookAts.size(); i++) {
            const RSPLookAt& l = data.lookAts[i];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, l.x.x, l.x.y, l.x.z, l.y.x, l.y.y, l.y.z);
        }
        ImGui::Unindent();
    }
    if (!data.modifyPos.empty() && ImGui::CollapsingHeader("Modify")) {
        ImGui::Indent();
        for (const ModifyPosition& modify : data.modifyPos) {
            ImGui::Text("%s", (modify.target & 1) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", modify.target >> 1, modify.value);
        }
        ImGui::Unindent();
    }
    ImGui::NewLine();
}

} // namespace

void drawDebugger(DebuggerInspector& debugger, Workload& workload, const VIRegisters* vi,
                  TextureReplacementPopups* popups, DrawCallKey& key, bool& keyReady) {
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

    if (vi != nullptr && ImGui::CollapsingHeader("VI")) {
        ImGui::Indent();
        for (const std::string& line : viRegisterLines(*vi)) ImGui::TextUnformatted(line.c_str());
        ImGui::Unindent();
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

    drawS2DCommands(workload);
    drawRenderStateLists(workload.drawData);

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
                            drawCallDetails(debugger, workload, pair, projection, call, popups, key, keyReady);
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
