/*
 * Draws the Debugger tab for one workload and applies its controls to the debugger state as it
 * goes. Control runs from the view settings through the highlight pass, camera, warnings and state
 * lists to a nested tree of pairs, projections, calls and call details. Hovered headers paint the
 * draw calls they cover, over the colours the pass has just set. A pending selection opens and
 * scrolls the tree along its path, then is cleared at the end. Dumps are left as requests for
 * after the frame, and a draw call key goes back through the caller's references.
 */
#include "lumo/debugger_window.h"

#include <imgui.h>

#include <algorithm>

#include "lumo/color_helpers.h"
#include "lumo/combiner_text.h"
#include "lumo/draw_call_details.h"
#include "lumo/framebuffer_manager.h"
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

// Kind 0 names the P and M selectors, which share one table, 1 names A and anything else names B.
// The mask keeps the index within the four names.
const char* selectorName(uint32_t value, int kind) {
    static constexpr const char* pm[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    static constexpr const char* a[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    static constexpr const char* b[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    return (kind == 0 ? pm : kind == 1 ? a : b)[value & 3];
}

// Prints the analysis of the two mode words first, then the selectors of both cycles as decoded
// from the low word, including a cycle the analysis does not count as computed.
void drawBlender(uint32_t l, uint32_t h) {
    const BlenderAnalysis analysis = analyzeBlender(l, h);
    ImGui::Text("Blender cycles used: %d", analysis.cyclesUsed);
    ImGui::Text("Blender cycles computed: %d", analysis.cyclesComputed);
    ImGui::Text("Blender simple emulation: %d", analysis.simpleEmulation ? 1 : 0);
    if (!analysis.simpleEmulation) ImGui::Text("Blender approximation: %d", analysis.approximation);
    for (int cycle = 0; cycle < 2; cycle++) {
        // Each selector is two bits wide, and the second cycle's sits two bits below the first's:
        // P is at bit 30 and then 28, B at bit 18 and then 16.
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
        // The divisor belongs to the last computed cycle alone. With one cycle computed it follows
        // cycle 0, with two it follows cycle 1; SameLine joins it to the formula just printed.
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
    // Tile corners are in quarter texels, so the raw value is followed by its quarter: 10 prints
    // as "10 (2.50)".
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
    // Unsigned, so that the one comparison with the table size below also catches a negative value
    // before it is used as an index.
    const auto kind = static_cast<uint32_t>(op.type);
    ImGui::Text("Type:");
    if (kind >= std::size(kinds)) return;
    ImGui::SameLine();
    ImGui::Text("%s", kinds[kind]);
    ImGui::Text("Tile #%u", op.tileNumber);
    ImGui::Text("Upper left S %u (%0.2f)", op.uls, op.uls / 4.0);
    ImGui::Text("Upper left T %u (%0.2f)", op.ult, op.ult / 4.0);
    ImGui::Text("Lower right S %u (%0.2f)", op.lrs, op.lrs / 4.0);
    // A block load carries DXT in the field that holds the lower right T for the other kinds, so
    // it is printed raw and not divided by 4.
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
    // The sign is tested first because -1, which stands for no highlighted entry, would otherwise
    // become a huge unsigned index.
    const bool named = highlighted >= 0 && index == static_cast<uint64_t>(highlighted);
    if (debugger.callSelected) ImGui::SetNextItemOpen(named, ImGuiCond_Always);
    // A true result leaves the tree node open on ImGui's stack, so the caller must call TreePop
    // for it and must not do so on false.
    const bool open = observed(label.c_str(), ImGui::TreeNode(id, "%s", label.c_str()));
    // Has to follow the node, since the scroll target is the line just drawn; 0.0 brings that line
    // to the top of the view.
    if (debugger.callSelected && named) ImGui::SetScrollHereY(0.0f);
    return open;
}

// One end of the "Min/Max model matrix" tree: the world transform's addresses, group and matrix.
void drawModelMatrix(const DrawData& data, uint32_t m, const char* end) {
    // Each list is checked against its own length, so a transform that some of them do not hold
    // still shows the lines the others have.
    if (m < data.worldTransformSegmentedAddresses.size())
        ImGui::Text("%s matrix segmented address: 0x%08X", end, data.worldTransformSegmentedAddresses[m]);
    if (m < data.worldTransformPhysicalAddresses.size())
        ImGui::Text("%s matrix physical address: 0x%08X", end, data.worldTransformPhysicalAddresses[m]);
    // Two steps, both checked: the transform gives a group number, and that number must itself lie
    // inside the group list.
    if (m < data.worldTransformGroups.size() && data.worldTransformGroups[m] < data.transformGroups.size()) {
        ImGui::Text("%s matrix group:", end);
        ImGui::Indent();
        ImGui::TextUnformatted(transformGroupLine(data.transformGroups[data.worldTransformGroups[m]]).c_str());
        ImGui::Unindent();
    }
    if (m < data.worldTransforms.size()) {
        ImGui::Text("%s matrix:", end);
        ImGui::Indent();
        for (const std::string& line : matrixLines(data.worldTransforms[m])) ImGui::TextUnformatted(line.c_str());
        ImGui::Unindent();
    }
}

// The framebuffer tile copy a tile samples, while the framebuffer manager still knows it.
void drawTileCopy(const FramebufferManager* manager, uint64_t id) {
    if (manager == nullptr) return;
    // A copy that the manager no longer holds draws nothing at all, not even the tree node. The
    // end iterator must be tested before the entry is read.
    const auto found = manager->getTileCopies().find(id);
    if (found == manager->getTileCopies().end()) return;
    const TileCopy& copy = found->second;
    if (observed("Tile Copy", ImGui::TreeNode("Tile Copy", "Tile Copy ID %llu", static_cast<unsigned long long>(id)))) {
        ImGui::Indent();
        ImGui::Text("Address %u / 0x%X", copy.address, copy.address);
        ImGui::Text("Left %u", copy.left);
        ImGui::Text("Top %u", copy.top);
        ImGui::Text("Width %u", copy.width);
        ImGui::Text("Height %u", copy.height);
        ImGui::Unindent();
        ImGui::TreePop();
    }
}

// What the draw call panels below a pair need besides the workload.
struct CallContext {
    // May be null: the replacement controls are then left out, and the dump buttons are drawn but
    // leave no request.
    TextureReplacementPopups* popups;
    const FramebufferManager* framebufferManager;
    // Both references lead to variables of drawDebugger's caller, which is how a button deep in
    // the tree returns its result.
    DrawCallKey& key;
    bool& keyReady;
};

void drawCallDetails(DebuggerInspector& debugger, Workload& workload, const FramebufferPair& pair,
                     const Projection& projection, const DrawCall& call, const CallContext& tree) {
    // The details read the workload but do not change it; clicks end up in the key, in the popups'
    // requests or in ImGui's own tree state. Widget labels repeat from call to call, so the
    // caller's PushID for pair, projection and call is what keeps their identities apart.
    const DrawData& data = workload.drawData;
    TextureReplacementPopups* popups = tree.popups;
    // The preset's key is the one the frame builds for this call, so the preset matches it.
    if (observed("Create draw call mod", ImGui::Button("Create draw call mod"))) {
        tree.key = drawCallKey(call, data.drawTiles);
        // Set after the key is filled. drawDebugger clears it on entry, so it holds for the frame
        // of the click and no longer.
        tree.keyReady = true;
    }
    if (call.attributesChanged != 0) {
        ImGui::Text("Draw Attributes Changed");
        ImGui::Indent();
        // Bit n stands for attribute n, so a mask of 5 lists attributes 0 and 2; bits from 28 up
        // are not listed.
        for (uint32_t attribute = 0; attribute < 28; attribute++) {
            if ((call.attributesChanged & (1u << attribute)) != 0) ImGui::Text("%s", inspectorAttributeName(attribute));
        }
        ImGui::Unindent();
    }
    if (projection.type == Projection::Rectangles) {
        ImGui::NewLine();
        const FixedRect& r = call.rect;
        // The raw edges are in quarter pixels and are printed again divided by 4: 1280 is shown as
        // 320.00.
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
            // The range is half-open and counts corners, not triangles. It is worked out inside
            // the open node, so a closed one costs no text formatting; a corner without a line is
            // skipped.
            for (uint64_t i = corners.first; i < corners.end; i++) {
                if (const auto line = vertexContentsLine(data, i)) ImGui::TextUnformatted(line->c_str());
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", call.minWorldIndex,
                            call.maxWorldIndex)) {
            drawModelMatrix(data, call.minWorldIndex, "Min");
            drawModelMatrix(data, call.maxWorldIndex, "Max");
            ImGui::TreePop();
        }
        // Calls without RSP matrices take the other branch, which reads raw positions. These are
        // stored as four floats per corner, so the list's size is divided by 4 to get the number
        // of corners.
        ImGui::NewLine();
    } else if (ImGui::TreeNode("Triangle contents")) {
        const CornerRange corners =
            triangleCorners(call.rawVertexStart, call.triangleCount, data.rawPosFloats.size() / 4);
        for (uint64_t i = corners.first; i < corners.end; i++) {
            if (const auto line = triangleContentsLine(data, i)) ImGui::TextUnformatted(line->c_str());
        }
        ImGui::TreePop();
    }

    for (uint32_t j = 0; j < call.loadOperationCount; j++) {
        // The index into the workload's list, summed in 64 bits so that it cannot wrap. The first
        // index past the list ends the loop, since later ones lie past it too.
        const uint64_t g = uint64_t{call.loadOperationStart} + j;
        if (g >= data.loadOperations.size()) break;
        const LoadOperation& op = data.loadOperations[g];
        // The entries share one tree node id, so the pushed number tells them apart. The matching
        // PopID runs whether the node is open or not.
        ImGui::PushID(static_cast<int>(j));
        const std::string label = "Load operation #" + std::to_string(j) + ":";
        // The label counts within the call, while the highlight is matched on the workload-wide
        // index: with a start of 40, entry 2 is shown as "#2" but compared as 42.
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
            for (const std::string& line : sampledTexcoordLines(tile.sampledArea)) ImGui::TextUnformatted(line.c_str());
            // For a tile made from a framebuffer copy the hash field serves as the copy's ID, so
            // it goes to the copy lookup and not to the replacement controls. Otherwise a hash of
            // 0 gets no controls.
            if (tile.fromTileCopy != 0) {
                drawTileCopy(tree.framebufferManager, tile.hash);
            } else if (tile.hash != 0 && popups != nullptr) {
                drawTextureReplacementControls(*popups, tile.hash, tileReplacementShift(call.otherModeH));
            }
            if (ImGui::Button("Dump TMEM") && popups != nullptr && popups->textures != nullptr) {
                if (const auto bytes = popups->textures->tmemBytes(tile.hash, workload.frameRecord.frame)) {
                    // The bytes are copied into the request, because the save dialog runs after
                    // the frame and cannot rely on this local result. There is one request slot,
                    // so a later dump in the same frame replaces this one.
                    popups->dump = TextureReplacementPopups::Dump{"BIN Files", "bin",
                                                                  std::string(bytes->begin(), bytes->end()), true};
                }
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }

    // The low half of the 64-bit value is the L word and the high half the H word:
    // 0x0000000200000001 prints as "Combine: 1 2".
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
        // Takes one bit of the mode as 0 or 1; a mode of 0x20000 has bit 17 set and so reports
        // lighting as 1.
        const auto bit = [g](int n) { return static_cast<int>((g >> n) & 1); };
        ImGui::Text("Lighting: %d", bit(17));
        ImGui::Text("Point lighting: %d", bit(22));
        ImGui::Text("Texture gen: %d", bit(18));
        ImGui::Text("Texture gen linear: %d", bit(19));
        ImGui::Text("Fog: %d", bit(16));
        // The culling and smooth shading masks come from the call itself, unlike the fixed bit
        // numbers used for the other lines. The culling line prints the masked bits in place, not
        // shifted down.
        ImGui::Text("Cull flags: %u", g & call.cullMask);
        ImGui::Text("Shading: %u", (g >> 2) & 1);
        ImGui::Text("Shading smooth: %u", (g & call.smoothShadingMask) != 0 ? 1u : 0u);
        ImGui::TreePop();
    }
    const RDPParams& rdp = call.rdpParams;
    // The pair's pixel size decides how the fill colour is read: size code 3 uses all 32 bits as
    // one colour, and other sizes decode just the low 16.
    const float4 fill = pair.colorSiz == 3 ? rgba32ToFloat4(call.fillColor)
                                           : rgba16ToFloat4(static_cast<uint16_t>(call.fillColor & 0xFFFF));
    const auto color = [](const char* label, const float4& c) {
        ImGui::Text("%s: %f %f %f %f", label, c.x, c.y, c.z, c.w);
    };
    color("Prim color", rdp.primColor);
    ImGui::Text("Prim LOD (Frac/Min): %f %f", rdp.primLOD.x, rdp.primLOD.y);
    ImGui::Text("Prim depth (Z/DZ): %f %f", rdp.primDepth.x, rdp.primDepth.y);
    color("Env color", rdp.envColor);
    color("Fog color", rdp.fogColor);
    color("Fill color", fill);
    color("Blend color", rdp.blendColor);
    const int32_t* k = rdp.convertK;
    ImGui::Text("Convert K: %d %d %d %d %d %d", k[0], k[1], k[2], k[3], k[4], k[5]);
    ImGui::Text("Key center: %f %f %f", rdp.keyCenter.x, rdp.keyCenter.y, rdp.keyCenter.z);
    ImGui::Text("Key scale: %f %f %f", rdp.keyScale.x, rdp.keyScale.y, rdp.keyScale.z);
    ImGui::Text("Scissor: %d %d %d %d", call.scissor.ulx, call.scissor.uly, call.scissor.lrx, call.scissor.lry);
    ImGui::Text("Scissor Mode: %u", call.scissorMode);
    // Calling Button is what draws it, so both calls are made before the results are combined.
    // Written inside one || test, the vertex button would vanish in the frame in which the pixel
    // button is clicked.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if ((pixel || vertex) && popups != nullptr) {
        // The shader text is generated on a click, not in each frame the details are open, and is
        // stored in the request by value.
        const RasterShader::ShaderText text = RasterShader::generateShaderText(call.shaderDesc);
        popups->dump = TextureReplacementPopups::Dump{"HLSL", "hlsl", pixel ? text.pixel : text.vertex, false};
    }
}

// Every draw call of the record (or of all records) turns magenta while its header is hovered.
void highlightS2DCalls(Workload& workload, const S2DCommandRecord& record) {
    // The record holds plain indices, so both are compared with the live counts before they are
    // used; a record that names nothing colours nothing.
    if (record.pairIndex >= pairCount(workload)) return;
    FramebufferPair& pair = workload.fbPairs[record.pairIndex];
    if (record.projectionIndex >= projectionCount(pair)) return;
    Projection& projection = pair.projections[record.projectionIndex];
    // The sum is 64-bit and capped at the live calls: first 5 and count 10 with 8 live calls
    // colour 5, 6 and 7. A first call past the end leaves the loop empty.
    const uint64_t end =
        std::min<uint64_t>(uint64_t{record.firstDrawCall} + record.drawCallCount, callCount(projection));
    for (uint64_t c = record.firstDrawCall; c < end; c++) projection.drawCalls[c].highlightColor = HoverHighlightColor;
}

void drawS2DCommands(Workload& workload) {
    if (workload.s2dCommands.empty()) return;
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    // ImGui answers for the last item drawn, so the hover test has to come directly after the
    // header. It is done before the early return, so a collapsed header highlights its calls too.
    if (ImGui::IsItemHovered()) {
        for (const S2DCommandRecord& record : workload.s2dCommands) highlightS2DCalls(workload, record);
    }
    if (!open) return;
    ImGui::Indent();
    for (size_t i = 0; i < workload.s2dCommands.size(); i++) {
        const S2DCommandRecord& record = workload.s2dCommands[i];
        ImGui::PushID(static_cast<int>(i));
        const bool commandOpen = ImGui::CollapsingHeader(("Command #" + std::to_string(i)).c_str());
        // Asked before the command's text is drawn, for then the last item would be that text and
        // no longer the header.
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
    // The emptiness test comes first, and && then skips the header altogether, so a list without
    // entries leaves no trace in the tab. The three lists below follow the same pattern.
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
            // The target packs two things: its lowest bit chooses Z or XY and the remaining bits
            // are the index. A target of 13 prints "Modify Z" and "#6".
            ImGui::Text("%s", (modify.target & 1) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            ImGui::Text("#%u: %u (Raw value)", modify.target >> 1, modify.value);
        }
        ImGui::Unindent();
    }
    ImGui::NewLine();
}

// Reports the last item under a label built only while an observer listens.
template <typename Label>
void observeLastItem(Label label) {
    // Both tests are needed: the pointer may be null, and calling an empty std::function throws.
    if (itemObserver != nullptr && *itemObserver) (*itemObserver)(label().c_str());
}

// While a selection request is pending, the next header opens when it is on the selected path and
// closes otherwise.
void openWhenSelected(const DebuggerInspector& debugger, bool selected) {
    // Overrides the open state the user left, but just while a request is pending; in other frames
    // the headers stay as they were clicked.
    if (debugger.callSelected) ImGui::SetNextItemOpen(selected, ImGuiCond_Always);
}

void highlightCalls(Projection& projection) {
    // Replaces the colours that runHighlightPass set earlier in the same frame. The next pass
    // resets them, apart from the hovered call, so the highlight fades once the mouse leaves.
    for (uint32_t c = 0; c < callCount(projection); c++) projection.drawCalls[c].highlightColor = HoverHighlightColor;
}

void drawPairLines(const FramebufferPair& pair) {
    ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
    ImGui::Text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter));
    ImGui::Text("Flush Reason:");
    ImGui::SameLine();
    ImGui::Text("%s", flushReasonText(static_cast<FlushReason>(pair.flushReason)));
    ImGui::NewLine();
    ImGui::Text("Color:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
    ImGui::Text("Color format: %s", imageFormatName(pair.colorFormat).c_str());
    ImGui::Text("Pixel size: %s", pixelSizeName(pair.colorSiz).c_str());
    ImGui::Text("Width: %u", pair.colorWidth);
    ImGui::Unindent();
    ImGui::Text("Depth:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
    ImGui::Text("Read: %d", pair.depthRead);
    ImGui::Text("Write: %d", pair.depthWrite);
    ImGui::Unindent();
    const FixedRect& color = pair.drawColorRect;
    const FixedRect& depth = pair.drawDepthRect;
    ImGui::Text("Draw Color Area: %d %d %d %d", color.ulx, color.uly, color.lrx, color.lry);
    ImGui::Text("Draw Depth Area: %d %d %d %d", depth.ulx, depth.uly, depth.lrx, depth.lry);
}

void drawFramebufferOperations(const FramebufferPair& pair) {
    // The lists are held by pointer so that the loop does not copy them; the order must match the
    // suffixes below.
    const std::vector<FramebufferOperation>* lists[] = {&pair.startOperations, &pair.endOperations};
    static constexpr const char* suffixes[] = {"(Start)", "(End)"};
    for (int j = 0; j < 2; j++) {
        const std::vector<FramebufferOperation>& operations = *lists[j];
        if (operations.empty()) continue;
        // Both nodes use the id "##operations", so the pushed number keeps the start and end lists
        // from opening together.
        ImGui::PushID(j);
        const std::string label = std::string("Framebuffer Operations") + suffixes[j];
        // The observer gets the same words that the node shows, since the node's id carries no
        // visible text of its own.
        if (observed(label.c_str(), ImGui::TreeNode("##operations", "Framebuffer Operations%s", suffixes[j]))) {
            ImGui::Indent();
            for (size_t n = 0; n < operations.size(); n++) {
                if (ImGui::TreeNode(("Operation #" + std::to_string(n)).c_str())) {
                    ImGui::Indent();
                    const std::vector<std::string> lines = framebufferOperationLines(operations[n]);
                    // Puts the first line of text on the operation's own row; the lines after it
                    // go underneath.
                    ImGui::SameLine();
                    for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
                    ImGui::Unindent();
                    ImGui::TreePop();
                }
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

void drawMatrix(const char* label, const float4x4& matrix) {
    ImGui::Text("%s", label);
    ImGui::Indent();
    for (const std::string& line : matrixLines(matrix)) ImGui::TextUnformatted(line.c_str());
    ImGui::Unindent();
    ImGui::NewLine();
}

// The viewport, matrix group and matrices of an RSP projection; lists the workload does not hold
// for its transform are left out.
void drawTransformBlock(const DrawData& data, uint32_t t) {
    // The rectangle needs both the viewport and its clip ratios, so the block is left out unless
    // both lists reach this transform.
    if (t < data.viewports.size() && t < data.viewportClipRatios.size()) {
        const RSPViewport& vp = data.viewports[t];
        const std::array<int16_t, 4>& c = data.viewportClipRatios[t];
        const FixedRect rect = viewportRect(vp, c);
        ImGui::NewLine();
        ImGui::Text("Viewport Scale: %f %f %f", vp.scale.x, vp.scale.y, vp.scale.z);
        ImGui::Text("Viewport Translate: %f %f %f", vp.translate.x, vp.translate.y, vp.translate.z);
        ImGui::Text("Viewport Clip Ratios: %d %d %d %d", c[0], c[1], c[2], c[3]);
        ImGui::Text("Viewport Rect: %d %d %d %d", rect.ulx, rect.uly, rect.lrx, rect.lry);
        ImGui::NewLine();
    }
    // As with the model matrices, the group number read from the first list is checked against the
    // second before use.
    if (t < data.viewProjTransformGroups.size() && data.viewProjTransformGroups[t] < data.transformGroups.size()) {
        ImGui::Text("Matrix group:");
        ImGui::Indent();
        ImGui::TextUnformatted(transformGroupLine(data.transformGroups[data.viewProjTransformGroups[t]]).c_str());
        ImGui::Unindent();
    }
    if (t < data.viewTransforms.size()) drawMatrix("View (estimate):", data.viewTransforms[t]);
    if (t < data.projTransforms.size()) drawMatrix("Projection (estimate):", data.projTransforms[t]);
    if (t < data.viewProjTransforms.size()) drawMatrix("Merged projection (RSP):", data.viewProjTransforms[t]);
    ImGui::NewLine();
}

void drawProjection(DebuggerInspector& debugger, Workload& workload, uint32_t i, uint32_t k, bool pairHovered,
                    const CallContext& tree) {
    // The caller passes indices already limited by the live counts, so neither lookup is checked
    // again here.
    FramebufferPair& pair = workload.fbPairs[i];
    Projection& projection = pair.projections[k];
    const CallIndices& selected = debugger.selectedCall;
    // Call indices restart in every projection, so a call index means something only when pair and
    // projection match as well.
    const bool selectedHere = selected.framebufferPairIndex == i && selected.projectionIndex == k;
    openWhenSelected(debugger, selectedHere);
    const bool open = ImGui::CollapsingHeader(projectionLabel(workload, i, k).c_str());
    // A hovered pair counts as hovering its projections, which carries the highlight down the
    // tree. The item test must come before anything else is drawn.
    const bool projHovered = pairHovered || ImGui::IsItemHovered();
    // The reported label starts with the pair's, so tests can tell apart projections that have the
    // same name in different pairs.
    observeLastItem([&] { return framebufferPairLabel(i) + " - " + projectionLabel(workload, i, k); });
    if (!open) {
        // With the header closed the call loop below does not run, so the whole projection is
        // painted here; when it is open, the loop paints call by call.
        if (projHovered) highlightCalls(projection);
        return;
    }
    ImGui::Indent();
    const FixedRect& scissor = projection.scissorRect;
    ImGui::Text("Scissor: %d %d %d %d", scissor.ulx, scissor.uly, scissor.lrx, scissor.lry);
    ImGui::NewLine();
    // The transform index is used just for projections with RSP matrices; the others go straight
    // on to their calls.
    if (projection.usesRSPMatrices()) drawTransformBlock(workload.drawData, projection.transformIndex);
    for (uint32_t c = 0; c < callCount(projection); c++) {
        DrawCall& call = projection.drawCalls[c];
        ImGui::PushID(static_cast<int>(c));
        const bool callSelected = selectedHere && selected.callIndex == c;
        openWhenSelected(debugger, callSelected);
        const bool callOpen = ImGui::CollapsingHeader(("Call #" + std::to_string(c)).c_str());
        // Painted whether or not the call is open, and before its details are drawn, while the
        // header is still the last item.
        if (projHovered || ImGui::IsItemHovered()) call.highlightColor = HoverHighlightColor;
        observeLastItem([&] { return callLabel(workload, {i, k, c}); });
        // Requires the pending flag as well as the match: the selected indices outlive the
        // request, and without the flag the view would jump back to that call in every frame.
        if (debugger.callSelected && callSelected) ImGui::SetScrollHereY(0.0f);
        if (callOpen) {
            ImGui::Indent();
            drawCallDetails(debugger, workload, pair, projection, call, tree);
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

void drawPair(DebuggerInspector& debugger, Workload& workload, uint32_t i, const CallContext& tree) {
    FramebufferPair& pair = workload.fbPairs[i];
    // The first of three levels that follow a selection. Pair, projection and call each compare
    // their own part of the selected indices, so exactly the path to the call opens.
    openWhenSelected(debugger, debugger.selectedCall.framebufferPairIndex == i);
    const std::string label = framebufferPairLabel(i);
    const bool open = observed(label.c_str(), ImGui::CollapsingHeader(label.c_str()));
    // Read at once, since the address lines drawn next would become the last item. The result is
    // handed down to the projections.
    const bool pairHovered = ImGui::IsItemHovered();
    if (!open) {
        if (pairHovered) {
            // A closed pair draws none of its projections, so their calls are painted from here to
            // give the same highlight as an open one.
            for (uint32_t k = 0; k < projectionCount(pair); k++) highlightCalls(pair.projections[k]);
        }
        return;
    }
    ImGui::Indent();
    drawPairLines(pair);
    ImGui::Unindent();
    ImGui::NewLine();
    drawFramebufferOperations(pair);
    ImGui::Indent();
    for (uint32_t k = 0; k < projectionCount(pair); k++) {
        // Projection labels and the call numbers below them can repeat, so the index becomes part
        // of the identity of all that is drawn inside.
        ImGui::PushID(static_cast<int>(k));
        drawProjection(debugger, workload, i, k, pairHovered, tree);
        ImGui::PopID();
    }
    ImGui::Unindent();
}

} // namespace

// Needs an open ImGui frame and changes both the debugger state and the workload's highlight
// colours. The VI registers, popups and framebuffer manager may be null, which leaves out what
// depends on them. The key is written just when its button is clicked, so the caller should read
// it only if keyReady is true on return.
void drawDebugger(DebuggerInspector& debugger, Workload& workload, const VIRegisters* vi,
                  TextureReplacementPopups* popups, DrawCallKey& key, bool& keyReady,
                  const FramebufferManager* framebufferManager) {
    keyReady = false;
    const CallContext tree{popups, framebufferManager, key, keyReady};
    // A size of zero fills the space that is left. The result is not tested, because EndChild has
    // to be called whatever BeginChild returns.
    ImGui::BeginChild("##debugger", {0.0f, 0.0f});
    // The label shows what a click will do, judged by the state before the click; a change shows
    // in the next frame.
    const char* pauseLabel = debugger.paused ? "Resume (F4)" : "Pause (F4)";
    const bool pauseClicked = observed(pauseLabel, ImGui::Button(pauseLabel));
    // A click and F4 in the same frame count as one toggle, not as two that cancel out.
    if (pauseClicked || imgui_compat::isF4Pressed()) debugger.paused = !debugger.paused;

    const int32_t pairs = static_cast<int32_t>(pairCount(workload));
    ImGui::SliderInt("View Framebuffer", &debugger.viewFramebufferIndex, -1, pairs - 1, "%d");
    // A typed slider value can lie outside the slider's range, and the workload may hold fewer
    // pairs than the one before it. The clamp brings the index back before it is used to disable
    // the checkbox below and by the highlight pass.
    clampDebuggerViews(debugger, workload);
    ImGui::SameLine();
    ImGui::BeginDisabled(debugger.viewFramebufferIndex < 0);
    ImGui::Checkbox("View Depth Buffer", &debugger.viewDepthBuffer);
    ImGui::EndDisabled();
    ImGui::SliderInt("View Draw Call", &debugger.viewDrawCallIndex, -1,
                     static_cast<int32_t>(std::min<uint32_t>(workload.drawCallCount, INT32_MAX)), "%d");
    // Repeated for the value the second slider may just have changed; the first clamp ran before
    // that slider was drawn.
    clampDebuggerViews(debugger, workload);
    ImGui::SliderFloat("Interpolation Weight", &debugger.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &debugger.viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &debugger.viewNativeSamplers);
    ImGui::NewLine();

    // Placed after the controls, so a changed view takes effect in the same frame, and before the
    // tree, so hovered headers can paint over the colours it sets. Run last, it would wipe out
    // those highlights.
    const DebuggerFrameStats stats = runHighlightPass(debugger, workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.rdramSynchronizations);
    ImGui::NewLine();

    // Checkbox returns true when it is clicked, so the camera is taken once, on being switched on.
    // Taking it in each frame would undo what the mouse control has moved.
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
            // The selection it makes is served by the tree further down in this same frame, so
            // this list has to be drawn before the tree.
            if (ImGui::Selectable(workload.warnings[i].message.c_str())) selectWarning(debugger, workload, i);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }

    drawS2DCommands(workload);
    drawRenderStateLists(workload.drawData);

    // The cast is sound because the count is never negative; with no pairs the loop is empty.
    for (uint32_t i = 0; i < static_cast<uint32_t>(pairs); i++) {
        ImGui::PushID(static_cast<int>(i));
        drawPair(debugger, workload, i, tree);
        ImGui::PopID();
    }
    // Cleared after the whole tree has seen the request. Cleared earlier, the remaining headers
    // would miss it; left set, it would force headers open and shut in every frame and the user
    // could no longer fold them.
    debugger.callSelected = false;
    ImGui::EndChild();
}

} // namespace Lumo
