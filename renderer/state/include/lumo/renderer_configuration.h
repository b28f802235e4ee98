// The two configuration records that live only in memory, beside the persistent user
// configuration: the emulation switches and the game-specific enhancements.
#pragma once

#include <cstdint>

namespace Lumo {

struct EmulatorConfiguration {
    bool ditherNoise = true;
    bool ditherNoiseNegative = false;
    bool framebufferRenderToRAM = true;
    bool framebufferCopyWithGPU = true;
    bool reservedFlag = false; // nothing sets it
};

struct EnhancementConfiguration {
    enum class PresentationMode : uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    uint32_t framebufferReinterpretationFixULS = 1;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    uint32_t removeBlackBorders = 1;
    uint8_t rectFixLRWithScissor = 1;
    uint8_t f3dexForceBranch = 0;
    uint8_t s2dexFixBilerpMismatch = 1;
    uint8_t s2dexFramebufferFastPath = 1;
    uint32_t texturesScaleLOD = 0;
};

} // namespace Lumo
