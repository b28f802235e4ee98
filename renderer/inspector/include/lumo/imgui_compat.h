// What the inspector needs of Dear ImGui that 1.86 names differently: the named keys arrived
// later, so Left Ctrl, Left Alt and F4 are read from `KeysDown`, which the SDL2 back end of 1.86
// indexes by SDL scancode.
#pragma once

#include <SDL_scancode.h>
#include <imgui.h>

namespace Lumo::imgui_compat {

inline bool isScancodeDown(SDL_Scancode scancode) {
    const ImGuiIO& io = ImGui::GetIO();
    return scancode >= 0 && scancode < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[scancode];
}

inline bool isLeftCtrlDown() { return isScancodeDown(SDL_SCANCODE_LCTRL); }
inline bool isLeftAltDown() { return isScancodeDown(SDL_SCANCODE_LALT); }
// Down now and not in the previous frame.
inline bool isF4Pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    return isScancodeDown(SDL_SCANCODE_F4) && io.KeysDownDuration[SDL_SCANCODE_F4] == 0.0f;
}

} // namespace Lumo::imgui_compat
