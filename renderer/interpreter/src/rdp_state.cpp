// The RDP's registers, stacks and scissor.
#include <algorithm>

#include "lumo/rdp.h"
#include "lumo/state.h"

namespace Lumo {

namespace {

// Red is in the top byte and alpha in the lowest: 0xFF0000FF becomes (1, 0, 0, 1).
float4 colorOf(uint32_t rgba) {
    return {static_cast<float>((rgba >> 24) & 0xFF) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
            static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f};
}

int32_t clampTo(int32_t value, int32_t minimum, int32_t maximum) {
    return value > maximum ? maximum : std::max(value, minimum);
}

// The attribute a pop marks, by stack.
constexpr DrawAttribute PopMarks[RDP::StackCount] = {
    DrawAttribute::Combine,    DrawAttribute::EnvColor, DrawAttribute::PrimColor, DrawAttribute::PrimDepth,
    DrawAttribute::BlendColor, DrawAttribute::FogColor, DrawAttribute::FillColor, DrawAttribute::Scissor,
};

} // namespace

// Lengths are in 64-bit words, and the table is built on the first call. Commands without an entry
// of their own count as one word.
const std::array<uint8_t, 256>& rdpCommandLengths() {
    static const std::array<uint8_t, 256> lengths = [] {
        std::array<uint8_t, 256> table{};
        table.fill(1);
        // Triangles: 4 edge words, 8 more when shaded, 8 when textured, 2 when z-buffered.
        for (uint32_t command = 0x08; command <= 0x0F; ++command) {
            // For example, 0x0C has only the shade bit and takes 4 + 8 = 12 words.
            table[command] =
                static_cast<uint8_t>(4 + ((command & 4) ? 8 : 0) + ((command & 2) ? 8 : 0) + ((command & 1) ? 2 : 0));
        }
        table[0x24] = 2; // texture rectangles
        table[0x25] = 2;
        return table;
    }();
    return lengths;
}

RDP::RDP(State* owner) : commandLength(rdpCommandLengths()), state(owner) {}

// Depths count entries, so 1 means only the bottom one and the current value is at depth - 1.
// Every stack must keep at least one entry, or the setters would index below the array.
void RDP::reset() {
    for (int32_t& depth : depths) {
        depth = 1;
    }
    combineStack[0] = 0;
    envColorStack[0] = primColorStack[0] = primLODStack[0] = primDepthStack[0] = float4{};
    blendColorStack[0] = fogColorStack[0] = float4{};
    fillColorStack[0] = 0;
    otherModeLow = otherModeHigh = 0;
    std::fill(std::begin(convertK), std::end(convertK), 0);
    keyCenter = keyScale = float4{};
    // In quarter pixels, so the default scissor spans 2048 pixels each way.
    scissorRectStack[0] = FixedRect(0, 0, 8192, 8192);
    scissorModeStack[0] = 0;
    pendingHeld = 0;
    pendingMissing = 0;
    resetExtendedAlignment();
}

// An origin of 2048 means none, which leaves coordinates relative to the left edge of the image.
void RDP::resetExtendedAlignment() {
    scissorLeftOrigin[0] = 2048;
    scissorRightOrigin[0] = 2048;
    extendedFlags = 0;
    rectAlignment = AlignmentRecord{};
    scissorAlignment = AlignmentRecord{};
    rectFlag = 0;
}

// Addresses keep 24 bits, unless the top bit is set while extended addressing is on; then 31 bits
// stay. So 0x81000000 becomes 0x01000000 in the extended case and 0 otherwise.
uint32_t RDP::maskImageAddress(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state->extendedState.extendedAddressing != 0) {
        return address & 0x7FFFFFFFu;
    }
    return address & 0xFFFFFFu;
}

// Only records the change. The framebuffer pair is switched by checkFramebufferPair when something
// is drawn, so several image changes between two draws open one pair, not several.
void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    const TextureImage image{maskImageAddress(address), fmt, siz, width};
    if (image != colorImage) {
        colorImage = image;
        colorImageChanged = 1;
    }
}

void RDP::setDepthImage(uint32_t address) {
    const uint32_t masked = maskImageAddress(address);
    if (masked != depthImageAddress) {
        depthImageAddress = masked;
        depthImageChanged = 1;
    }
}

// Closes the current pair and opens one for the new images. The draw call is flushed first because
// it was gathered for the old pair. When both images changed, the colour image is given as the
// reason and one new pair covers both.
void RDP::checkFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) return;
    state->flush();
    state->submitFramebufferPair(colorImageChanged ? FlushReason::ColorImageChanged : FlushReason::DepthImageChanged);
    if (state->workload != nullptr) {
        state->workload->addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                            depthImageAddress);
    }
    // Both flags are cleared together, since the new pair already holds both addresses. A flag
    // left set would open another pair at the next draw.
    colorImageChanged = 0;
    depthImageChanged = 0;
    state->markChanged(DrawAttribute::FramebufferPair);
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage = TextureImage{maskImageAddress(address), fmt, siz, width};
    state->markChanged(DrawAttribute::Texture);
}

// An unchanged value is not marked, which spares the draw call a needless break. The comparison is
// with the top of the stack, the entry that would be overwritten.
void RDP::setCombine(uint64_t value) {
    if (value != combine()) {
        combineStack[depths[Combine] - 1] = value;
        state->markChanged(DrawAttribute::Combine);
    }
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    if (high != otherModeHigh || low != otherModeLow) {
        otherModeHigh = high;
        otherModeLow = low;
        state->markChanged(DrawAttribute::OtherMode);
    }
}

void RDP::setEnvColor(uint32_t rgba) {
    envColorStack[depths[Env] - 1] = colorOf(rgba);
    state->markChanged(DrawAttribute::EnvColor);
}

// Colour and level-of-detail values share one depth and are pushed and popped together. A fraction
// of 128 is stored as 0.5, and a minimum level of 16 as 0.5.
void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    const int32_t level = depths[Prim] - 1;
    primColorStack[level] = colorOf(rgba);
    primLODStack[level].x = static_cast<float>(lodFraction) / 256.0f;
    primLODStack[level].y = static_cast<float>(minLevel) / 32.0f;
    state->markChanged(DrawAttribute::PrimColor);
}

// Only the low 15 bits of z count, so 0x4000 gives 0.5 and the result stays below 1.
void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    float4& depth = primDepthStack[depths[PrimDepth] - 1];
    depth.x = static_cast<float>(z & 0x7FFF) / 32768.0f;
    depth.y = static_cast<float>(dz) / 65535.0f;
    state->markChanged(DrawAttribute::PrimDepth);
}

void RDP::setBlendColor(uint32_t rgba) {
    blendColorStack[depths[Blend] - 1] = colorOf(rgba);
    state->markChanged(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t rgba) {
    fogColorStack[depths[Fog] - 1] = colorOf(rgba);
    state->markChanged(DrawAttribute::FogColor);
}

void RDP::setFillColor(uint32_t value) {
    fillColorStack[depths[Fill] - 1] = value;
    state->markChanged(DrawAttribute::FillColor);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissorAligned(mode, ulx, uly, lrx, lry, scissorAlignment);
}

// Offsets and origin shifts are added first and the clamp comes last, so the stored edges stay
// within the alignment's limits. The shift uses the colour image's width at the time of the call;
// a later image change does not recompute the rectangle.
void RDP::setScissorAligned(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const AlignmentRecord& a) {
    const int32_t left =
        a.leftOrigin < 2048 ? static_cast<int32_t>((a.leftOrigin * uint32_t{colorImage.width}) / 256) : 0;
    const int32_t right =
        a.rightOrigin < 2048 ? static_cast<int32_t>((a.rightOrigin * uint32_t{colorImage.width}) / 256) : 0;
    const int32_t level = depths[Scissor] - 1;
    scissorRectStack[level] =
        FixedRect(clampTo(ulx + a.ulxOffset + left, a.minX, a.maxX), clampTo(uly + a.ulyOffset, a.minY, a.maxY),
                  clampTo(lrx + a.lrxOffset + right, a.minX, a.maxX), clampTo(lry + a.lryOffset, a.minY, a.maxY));
    // The mode and origins are stored at the same level as the rectangle, so that a pop brings
    // back all of them as they were set.
    scissorModeStack[level] = mode;
    scissorLeftOrigin[level] = a.leftOrigin;
    scissorRightOrigin[level] = a.rightOrigin;
    state->markChanged(DrawAttribute::Scissor);
}

void RDP::setConvert(const int32_t k[6]) {
    std::copy(k, k + 6, convertK);
    state->markChanged(DrawAttribute::Convert);
}

void RDP::setKeyR(uint8_t center, uint8_t scale) {
    keyCenter.x = static_cast<float>(center) / 255.0f;
    keyScale.x = static_cast<float>(scale) / 255.0f;
    state->markChanged(DrawAttribute::Key);
}

// Green and blue arrive together and red comes through setKeyR, so each setter leaves the other's
// components as they were.
void RDP::setKeyGB(uint8_t centerG, uint8_t scaleG, uint8_t centerB, uint8_t scaleB) {
    keyCenter.y = static_cast<float>(centerG) / 255.0f;
    keyScale.y = static_cast<float>(scaleG) / 255.0f;
    keyCenter.z = static_cast<float>(centerB) / 255.0f;
    keyScale.z = static_cast<float>(scaleB) / 255.0f;
    state->markChanged(DrawAttribute::Key);
}

void RDP::setExtendedFlag0(bool value) {
    extendedFlags = (extendedFlags & ~1u) | (value ? 1u : 0u);
    state->markChanged(DrawAttribute::ExtendedFlags);
}

// The value takes bits 1 and 2: 3 is stored as 6. The neighbouring flags in bits 0 and 3 are kept.
void RDP::setExtendedFlags12(uint32_t value) {
    extendedFlags = (extendedFlags & ~6u) | ((value & 3u) << 1);
    state->markChanged(DrawAttribute::ExtendedFlags);
}

void RDP::setExtendedFlag3(bool value) {
    extendedFlags = (extendedFlags & ~8u) | (value ? 8u : 0u);
    state->markChanged(DrawAttribute::ExtendedFlags);
}

// The tile number wraps at TileCount, so it can't index outside the array. A handle of 0 is what
// clearTileOverride stores, so passing 0 here clears the override.
void RDP::setTileOverride(uint32_t tile, uint64_t handle) {
    tileOverrides[tile % TileCount] = handle;
    state->markChanged(DrawAttribute::Texture);
}

void RDP::clearTileOverride(uint32_t tile) { setTileOverride(tile, 0); }

// Copies the top entry one level up, so later setters change the copy and a pop brings the old
// value back. The current values stay the same, so nothing is marked changed. A push on a full
// stack is ignored.
void RDP::push(Stack stack) {
    int32_t& depth = depths[stack];
    if (depth > StackLevels - 1) {
        return;
    }
    const int32_t top = depth - 1;
    switch (stack) {
    case Combine: combineStack[top + 1] = combineStack[top]; break;
    case Env: envColorStack[top + 1] = envColorStack[top]; break;
    case Prim:
        primColorStack[top + 1] = primColorStack[top];
        primLODStack[top + 1] = primLODStack[top];
        break;
    case PrimDepth: return; // counted, never pushed
    case Blend: blendColorStack[top + 1] = blendColorStack[top]; break;
    case Fog: fogColorStack[top + 1] = fogColorStack[top]; break;
    case Fill: fillColorStack[top + 1] = fillColorStack[top]; break;
    case Scissor:
        scissorRectStack[top + 1] = scissorRectStack[top];
        scissorModeStack[top + 1] = scissorModeStack[top];
        scissorLeftOrigin[top + 1] = scissorLeftOrigin[top];
        scissorRightOrigin[top + 1] = scissorRightOrigin[top];
        break;
    case StackCount: return;
    }
    ++depth;
}

// The bottom entry is never removed, so a pop too many keeps the current value. The attribute is
// marked even then. PrimDepth is refused here as in push, so its depth stays at the 1 set by
// reset.
void RDP::pop(Stack stack) {
    if (stack == PrimDepth || stack >= StackCount) {
        return;
    }
    if (depths[stack] >= 2) {
        --depths[stack];
    }
    // The check at the top also keeps this lookup inside the table, which has one entry per stack
    // in the order of the enumeration.
    state->markChanged(PopMarks[stack]);
}

// Shifts a quarter-pixel x by its origin, by the same rule as the scissor. The unsigned sum
// carries negative x correctly: -40 with origin 512 at width 320 gives -40 + 640 = 600.
int32_t RDP::alignedX(int32_t x, uint16_t origin) const {
    if (origin >= 2048) {
        return x;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(x) + (origin * uint32_t{colorImage.width}) / 256);
}

} // namespace Lumo
