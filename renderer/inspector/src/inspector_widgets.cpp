/*
 * Draws the ImGui widgets for picking draw calls and replacing textures, and maps mouse positions
 * on the presented picture to framebuffer coordinates. The replacement controls don't open a file
 * dialog themselves: a click leaves a request in the shared popup state, and a separate step takes
 * it, runs the dialog and applies the result. A rejected file travels back the same way, as a
 * popup name that the next draw of the controls opens.
 */
#include "lumo/inspector_widgets.h"

#include <imgui.h>

#include <cmath>

#include "lumo/draw_call_details.h"
#include "lumo/game_editor.h"
#include "lumo/item_observer.h"
#include "lumo/vi_renderer.h"
#include "lumo/workload.h"

namespace Lumo {

// Returns the callSelected flag, which this function sets but doesn't clear, so true need not mean
// a click in this frame. The candidate list lives until the popup is found closed.
bool drawCallIndicesPopup(DebuggerInspector& debugger, Workload& workload) {
    debugger.hoveredCall = NoCall;
    if (!ImGui::BeginPopup(CallPopupId)) {
        debugger.popupCallIndices.clear();
        return debugger.callSelected;
    }
    for (size_t i = 0; i < debugger.popupCallIndices.size(); i++) {
        const CallIndices entry = debugger.popupCallIndices[i];
        DrawCall* call = findCall(workload, entry);
        // An entry that no longer resolves in this workload gets no row, while i still advances,
        // so the other rows keep their IDs.
        if (call == nullptr) continue;
        // ImGui derives a widget's ID from its label, so the index keeps two calls with equal
        // labels apart.
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::Selectable(callLabel(workload, entry).c_str(), false);
        if (ImGui::IsItemHovered()) {
            call->highlightColor = HoverHighlightColor;
            debugger.hoveredCall = entry;
        }
        ImGui::PopID();
        if (clicked) {
            debugger.selectedCall = entry;
            debugger.highlightedLoadIndex = -1;
            debugger.highlightedTileIndex = -1;
            debugger.callSelected = true;
            ImGui::CloseCurrentPopup();
            // Leaving by break still reaches EndPopup, which must match the successful BeginPopup.
            break;
        }
    }
    ImGui::EndPopup();
    return debugger.callSelected;
}

namespace {

// Must run under the same ID stack as the OpenPopup call for this id, or ImGui won't find the
// popup open.
void modal(const char* id, const char* text, const char* button) {
    if (ImGui::BeginPopupModal(id, nullptr, 0)) {
        ImGui::Text("%s", text);
        if (ImGui::Button(button)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

} // namespace

void drawTextureReplacementControls(TextureReplacementPopups& popups, uint64_t hash, int32_t shift) {
    // ImGui takes an int here, so both halves of the hash are folded together: 0x0000000100000002
    // gives 2 ^ 1 = 3.
    ImGui::PushID(static_cast<int>(hash ^ (hash >> 32)));
    const std::string hex = textureHashText(hash);
    ImGui::Text("Hash: 0x%s", hex.c_str());
    ImGui::SameLine();
    TextureReplacements* textures = popups.textures;
    // The button comes first in the condition, so it is drawn and observed even when there are no
    // textures.
    if (observed("Replace", ImGui::Button("Replace")) && textures != nullptr) {
        if (!textures->singleDirectory()) {
            ImGui::OpenPopup(popups.directoryOnlyPopup);
        } else if (textures->databaseVersion() < 5) {
            ImGui::OpenPopup(popups.outdatedPopup);
        } else {
            popups.pending = TextureReplacementPopups::Request{hash, shift};
        }
    }
    ImGui::SameLine();
    if (observed("Copy hash", ImGui::Button("Copy hash"))) ImGui::SetClipboardText(hex.c_str());
    // The name was set outside this ID scope, so the popup is opened here, where the modal calls
    // below can find it. Clearing it makes it open once.
    if (popups.popupToOpen != nullptr) {
        ImGui::OpenPopup(popups.popupToOpen);
        popups.popupToOpen = nullptr;
    }
    modal(popups.errorPopup, "The texture must be relative to the current texture pack's directory.",
          "Close##replaceError");
    modal(popups.outdatedPopup,
          "The texture database must be upgraded before being able to do manual replacements (use the texture "
          "hasher tool).",
          "Close##replaceOutdated");
    modal(popups.directoryOnlyPopup, "Textures can only be replaced when loading a texture pack as a single directory.",
          "Close##replaceDirectoryOnly");

    if (textures != nullptr) {
        if (const std::optional<TextureReplacements::Entry> entry = textures->findReplacement(hash);
            entry && entry->recordedHash != 0) {
            const bool single = textures->singleDirectory();
            ImGui::BeginDisabled(!single);
            ImGui::Text("Replacement: %s", entry->path.c_str());
            int shiftSet = entry->shiftSet;
            // The items are separated by zero bytes and their positions are the stored values:
            // None is 0, Half 1, Auto 2.
            if (ImGui::Combo("Shift", &shiftSet, "None\0Half\0Auto\0")) textures->setShift(hash, shiftSet);
            int operationSet = entry->operationSet;
            if (ImGui::Combo("Operation", &operationSet, "Preload\0Stream\0Stall\0Auto\0")) {
                textures->setOperation(hash, operationSet);
            }
            ImGui::EndDisabled();
            if (!single)
                ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }
    ImGui::PopID();
}

// Runs the file dialog for a request left by the Replace button. The chosen file must have a path
// relative to the first directory of the pack.
void runPendingReplacement(TextureReplacementPopups& popups, FileDialogs& dialogs) {
    if (!popups.pending || popups.textures == nullptr) {
        popups.pending.reset();
        return;
    }
    const TextureReplacementPopups::Request request = *popups.pending;
    // Taken out before the dialog, so a cancelled or rejected choice isn't asked for again.
    popups.pending.reset();
    const std::filesystem::path file = dialogs.pickOpenFile({{"Image Files", "dds,png"}});
    if (file.empty()) return;
    const std::vector<std::filesystem::path> directories = popups.textures->directories();
    const std::optional<std::string> relative =
        directories.empty() ? std::nullopt : replacementRelativePath(file, directories.front());
    if (!relative) {
        popups.popupToOpen = popups.errorPopup;
        return;
    }
    popups.textures->addReplacement(request.hash, *relative, request.shift);
}

// Returns false only when writing fails; having no dump waiting and a cancelled dialog both count
// as success.
bool runPendingDump(TextureReplacementPopups& popups, FileDialogs& dialogs) {
    if (!popups.dump) return true;
    const TextureReplacementPopups::Dump dump = std::move(*popups.dump);
    popups.dump.reset();
    const std::filesystem::path path = dialogs.pickSaveFile({{dump.filterName, dump.filterSpec}});
    if (path.empty()) return true;
    return writeDumpFile(path, dump.bytes, dump.binary);
}

std::optional<float2> gamePointFromMouse(const float2& mouse, const float4& viewport, const float2& scale,
                                         const float2& framebufferSize) {
    const float halfViewportWidth = viewport.z / 2.0f, halfViewportHeight = viewport.w / 2.0f;
    // The comparisons are negated as a whole so that NaN sizes are rejected along with zero and
    // negative ones.
    if (!(halfViewportWidth > 0.0f && halfViewportHeight > 0.0f && scale.y != 0.0f)) return std::nullopt;
    if (!(framebufferSize.x > 0.0f && framebufferSize.y > 0.0f)) return std::nullopt;
    const float u = (mouse.x - (viewport.x + halfViewportWidth)) / halfViewportWidth * (scale.x / scale.y);
    const float v = (mouse.y - (viewport.y + halfViewportHeight)) / halfViewportHeight;
    const float halfWidth = framebufferSize.x / 2.0f, halfHeight = framebufferSize.y / 2.0f;
    const float2 point{u * halfWidth + halfWidth, v * halfHeight + halfHeight};
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    return point;
}

std::optional<float2> gamePointOnScreen(const float2& mouse, const ScreenPicture& picture) {
    if (picture.screenWidth == 0 || picture.screenHeight == 0) return std::nullopt;
    ostrel::RenderViewport viewport;
    ostrel::RenderRect scissor;
    VIRenderer::getViewportAndScissor(picture.screenWidth, picture.screenHeight, picture.vi, picture.resolutionScale,
                                      picture.downsampleMultiplier, picture.removeBlackBorders, viewport, scissor);
    const VISize size = picture.vi.framebufferSize();
    return gamePointFromMouse(mouse, {viewport.x, viewport.y, viewport.width, viewport.height},
                              picture.resolutionScale, {float(size.width), float(size.height)});
}

} // namespace Lumo
