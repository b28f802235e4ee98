// The draw attributes: groups of RSP and RDP state that a setter marks as changed and that the next
// draw copies into its draw call. The numbers are stored in draw calls and shown by the inspector.
#pragma once

#include <cstdint>

namespace Lumo {

enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPair = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedFlags = 27,
};

// The inspector's name of an attribute number; "Unknown" for the reserved ones.
const char* drawAttributeName(uint32_t attribute);

// The mask of draw attributes changed since the last draw call (bit n = attribute n).
struct DrawAttributes {
    uint32_t mask = 0;

    void reset() { mask = 0; }
    void clearAll() { mask = 0; }
    void set(uint32_t changed) { mask = changed; }
    bool isChanged(uint32_t attribute) const { return attribute < 32 && (mask & (1u << attribute)) != 0; }
    bool isAnyChanged() const { return mask != 0; }
};

} // namespace Lumo
