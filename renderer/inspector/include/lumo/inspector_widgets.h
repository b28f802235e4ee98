// The inspector views that draw with Dear ImGui: the picked-calls popup and the texture
// replacement controls. The "Replace" button's file dialog runs after the GUI frame (see
// `runPendingReplacement`), never while the frame holds the inspector's locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lumo/inspector_views.h"
#include "lumo/vi_registers.h"

namespace Lumo {

class TextureReplacements;
class FileDialogs;

inline constexpr const char* CallPopupId = "##popupCallindices";
inline constexpr uint32_t HoverHighlightColor = 0xFF00FF7Fu;

struct TextureReplacementPopups {
    TextureReplacements* textures = nullptr;
    const char* directoryOnlyPopup = "Replace directory only";
    const char* outdatedPopup = "Replace outdated";
    const char* errorPopup = "Replace error";

    struct Request {
        uint64_t hash = 0;
        int32_t shift = 2;
    };
    // A "Replace" whose dialog is still to run, and a popup the next frame opens.
    std::optional<Request> pending;
    const char* popupToOpen = nullptr;

    // A dump asked for in the frame: the save dialog's one filter and what the file receives.
    struct Dump {
        std::string filterName;
        std::string filterSpec;
        std::string bytes;
        bool binary = false;
    };
    std::optional<Dump> dump;
};

// Draws the popup while open and returns `callSelected`; with the popup closed its list is
// emptied. Entries whose indices the workload no longer has are skipped.
bool drawCallIndicesPopup(DebuggerInspector& debugger, Workload& workload);
// "Hash: 0x...", "Replace", "Copy hash", the three modal popups and the assigned replacement.
void drawTextureReplacementControls(TextureReplacementPopups& popups, uint64_t hash, int32_t shift);
// After the frame: the open-file dialog of a pending "Replace", the path rule and the cache call.
void runPendingReplacement(TextureReplacementPopups& popups, FileDialogs& dialogs);
// After the frame: the save dialog of a pending dump and the file; false when it could not be
// written (said on standard error).
bool runPendingDump(TextureReplacementPopups& popups, FileDialogs& dialogs);

// The point of the game's framebuffer under the mouse: the VI image is drawn in `viewport`
// (x, y, width, height) with a resolution scale; none for an empty viewport or framebuffer.
std::optional<float2> gamePointFromMouse(const float2& mouse, const float4& viewport, const float2& scale,
                                         const float2& framebufferSize);

// What a right click picks at: the VI image of `vi` as the present thread draws it into a
// `screenWidth` x `screenHeight` swap chain (`VIRenderer::getViewportAndScissor` with the
// resolution scale, the downsample multiplier and the black-border choice), and the point under
// the mouse in the snapshot's framebuffer.
struct ScreenPicture {
    uint32_t screenWidth = 0, screenHeight = 0;
    VIRegisters vi;
    float2 resolutionScale{1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    bool removeBlackBorders = false;
};
std::optional<float2> gamePointOnScreen(const float2& mouse, const ScreenPicture& picture);

} // namespace Lumo
