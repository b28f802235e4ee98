// The RSP state that travels with vertices: viewports, clip ratios, lights, look-at, fog, texture
// scale, geometry and other modes. Records are read in the console's layout: RDRAM holds host-order
// words, so the byte at a lies at a ^ 3 and the half word at a ^ 2.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

namespace {

// The offset must be even; XOR with 2 picks the other half of the same host word, so offset 8 is
// read from bytes 10 and 11, and offset 10 from bytes 8 and 9.
int16_t consoleHalf(const uint8_t* record, uint32_t offset) {
    int16_t h;
    std::memcpy(&h, record + (offset ^ 2), 2);
    return h;
}

} // namespace

// Every stack starts with a count of 1, because the setters write entry count - 1 and need a top
// to exist. The stacks are written directly here, without the marking and the hand-over to the RDP
// that the setters do.
void RSP::resetVertexState() {
    viewportCount = 1;
    viewportStack[0] = Viewport{};
    clipRatios[0] = 1, clipRatios[1] = 1, clipRatios[2] = -1, clipRatios[3] = -1;
    lights = {};
    lightCount = 0;
    lookAtX = lookAtY = float3{};
    vertices = {};
    vertexIndices = {};
    std::fill(std::begin(usedVertices), std::end(usedVertices), 0);
    projectionIndex = worldIndex = 0;
    fogChanged = 1;
    lightsChanged = 0;
    lookAtChanged = 1;
    otherModeCount = 1;
    otherModeLowStack[0] = 0;
    otherModeHighStack[0] = 0x80CFF;
    geometryModeCount = 1;
    geometryModeStack[0] = 0x800000;
}

// Uses the alignment last stored by setViewportAlign, which therefore has to be set before the
// viewport is loaded; changing it later does not move a viewport already on the stack.
void RSP::setViewport(uint32_t address) {
    setViewportAligned(address, viewportOrigin, viewportOffsetX, viewportOffsetY);
}

void RSP::setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint8_t* vp = rdramBytes(fromSegmentedMasked(address), 16);
    if (vp == nullptr) {
        return;
    }
    Viewport& top = viewportStack[viewportCount - 1];
    // X and Y carry two fraction bits and Z is divided by 1024: a stored X of 640 becomes 160.0
    // and a stored Z of 512 becomes 0.5.
    top.scale[0] = static_cast<float>(consoleHalf(vp, 0)) / 4.0f;
    top.scale[1] = static_cast<float>(consoleHalf(vp, 2)) / 4.0f;
    top.scale[2] = static_cast<float>(consoleHalf(vp, 4)) / 1024.0f;
    // The offsets are added before the division, so they count quarter pixels: an offset of 8
    // moves the viewport by 2.0.
    top.translate[0] = static_cast<float>(state->rdp->alignedX(consoleHalf(vp, 8), origin) + offsetX) / 4.0f;
    top.translate[1] = static_cast<float>(consoleHalf(vp, 10) + offsetY) / 4.0f;
    top.translate[2] = static_cast<float>(consoleHalf(vp, 12)) / 1024.0f;
    viewportOrigins[viewportCount - 1] = origin;
    viewportChanged = 1;
}

// The new top is a copy of the old one, so nothing visible changes and viewportChanged stays as it
// was. A push on a full stack is dropped.
void RSP::pushViewport() {
    if (viewportCount <= StateLevels - 1) {
        viewportStack[viewportCount] = viewportStack[viewportCount - 1];
        viewportOrigins[viewportCount] = viewportOrigins[viewportCount - 1];
        ++viewportCount;
    }
}

// The last entry is never popped, which keeps viewportCount - 1 a valid index for
// setViewportAligned.
void RSP::popViewport() {
    if (viewportCount > 1) {
        --viewportCount;
        viewportChanged = 1;
    }
}

void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportOrigin = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

// Stores one ratio with the sign it is given, whereas setClipRatioAll derives the negative pair
// itself.
void RSP::setClipRatio(uint32_t index, int16_t value) {
    if (index >= 4) {
        State::warnOnce("a clip-ratio command names a ratio past the four; the command is skipped");
        return;
    }
    clipRatios[index] = value;
    viewportChanged = 1;
}

// The first two entries take the ratio and the last two its negation, so 2 gives 2, 2, -2, -2.
void RSP::setClipRatioAll(int16_t ratio) {
    clipRatios[0] = ratio, clipRatios[1] = ratio;
    clipRatios[2] = static_cast<int16_t>(-ratio), clipRatios[3] = static_cast<int16_t>(-ratio);
    viewportChanged = 1;
}

void RSP::setLight(uint32_t index, uint32_t address) {
    if (index >= MaxLights) {
        State::warnOnce("a light command names a light past the eight; the command is skipped");
        return;
    }
    const uint8_t* light = rdramBytes(fromSegmentedMasked(address), 16);
    if (light == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        // XOR with 3 undoes the byte swap within each host word, so the stored light is in console
        // byte order and entry 0 is the record's first byte.
        lights[index][i] = light[i ^ 3];
    }
    lightsChanged = 1;
}

// The colour fills bytes 0 to 3 and again 4 to 7, most significant byte first: 0xFF804000 is
// stored as FF 80 40 00 twice. Bytes 8 to 15 keep what setLight loaded.
void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= MaxLights) {
        State::warnOnce("a light-colour command names a light past the eight; the command is skipped");
        return;
    }
    for (uint32_t copy = 0; copy < 8; copy += 4) {
        lights[index][copy + 0] = static_cast<uint8_t>(color >> 24);
        lights[index][copy + 1] = static_cast<uint8_t>(color >> 16);
        lights[index][copy + 2] = static_cast<uint8_t>(color >> 8);
        lights[index][copy + 3] = static_cast<uint8_t>(color);
    }
    lightsChanged = 1;
}

// Capped one below MaxLights, so at least one slot of the light array always lies beyond the
// counted lights.
void RSP::setLightCount(uint32_t count) {
    lightCount = count < MaxLights - 1 ? count : MaxLights - 1;
    lightsChanged = 1;
}

// Reads three signed bytes from offset 8 and scales them to unit length, so (0, 127, 0) becomes
// (0, 1, 0). An unreadable address leaves the previous direction in place.
void RSP::setLookAt(bool y, uint32_t address) {
    const uint8_t* light = rdramBytes(fromSegmentedMasked(address), 16);
    if (light == nullptr) {
        return;
    }
    const float x0 = static_cast<int8_t>(light[8 ^ 3]);
    const float y0 = static_cast<int8_t>(light[9 ^ 3]);
    const float z0 = static_cast<int8_t>(light[10 ^ 3]);
    float3 direction{};
    const float length = std::sqrt(x0 * x0 + y0 * y0 + z0 * z0);
    // A zero vector stays zero instead of being divided by its length, which would give NaN.
    if (length > 0.0f) {
        direction = {x0 / length, y0 / length, z0 / length};
    }
    (y ? lookAtY : lookAtX) = direction;
    lookAtChanged = 1;
}

void RSP::setLookAtVectors(const float3& x, const float3& y) {
    lookAtX = x;
    lookAtY = y;
    lookAtChanged = 1;
}

void RSP::setFog(int16_t mul, int16_t offset) {
    fogMul = mul;
    fogOffset = offset;
    fogChanged = 1;
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    // The command carries the highest level, while the field holds a count: level 0 means one
    // level.
    textureLevels = static_cast<uint8_t>(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setGeometryMode(uint32_t bits) { modifyGeometryMode(~0u, bits); }

void RSP::clearGeometryMode(uint32_t bits) { modifyGeometryMode(~bits, 0); }

// The AND runs before the OR, so a bit that is both cleared and set ends up set: 0x5 with mask
// ~0x4 and bits 0x2 gives 0x3.
void RSP::modifyGeometryMode(uint32_t andMask, uint32_t orBits) {
    uint32_t& top = geometryModeStack[geometryModeCount - 1];
    top = (top & andMask) | orBits;
    state->markChanged(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    if (geometryModeCount <= StateLevels - 1) {
        geometryModeStack[geometryModeCount] = geometryModeStack[geometryModeCount - 1];
        ++geometryModeCount;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeCount >= 2) {
        --geometryModeCount;
    }
    state->markChanged(DrawAttribute::GeometryMode);
}

// Other modes live both here and in the RDP, so each change goes through this method to keep the
// two equal.
void RSP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeHighStack[otherModeCount - 1] = high;
    otherModeLowStack[otherModeCount - 1] = low;
    state->rdp->setOtherMode(high, low);
}

namespace {

// The data is not shifted here and must already sit in its field: word 0xFF with length 3, shift 4
// and data 0x20 loses bits 4 to 6 and becomes 0xAF.
uint32_t replaceBits(uint32_t word, uint32_t length, uint32_t shift, uint32_t data) {
    if (length == 0 || shift >= 32) {
        return word | data;
    }
    // Shifting a 32-bit value by 32 is undefined, so a full-width field gets its mask directly;
    // the test above keeps the other shift below 32.
    const uint32_t field = length >= 32 ? ~0u : ((1u << length) - 1u);
    return (word & ~(field << shift)) | data;
}

} // namespace

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    const int32_t top = otherModeCount - 1;
    setOtherMode(otherModeHighStack[top], replaceBits(otherModeLowStack[top], length, shift, data));
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    const int32_t top = otherModeCount - 1;
    setOtherMode(replaceBits(otherModeHighStack[top], length, shift, data), otherModeLowStack[top]);
}

void RSP::pushOtherMode() {
    if (otherModeCount <= StateLevels - 1) {
        otherModeHighStack[otherModeCount] = otherModeHighStack[otherModeCount - 1];
        otherModeLowStack[otherModeCount] = otherModeLowStack[otherModeCount - 1];
        ++otherModeCount;
    }
}

void RSP::popOtherMode() {
    if (otherModeCount > 1) {
        --otherModeCount;
    }
    // The uncovered words must be sent again, since the RDP still holds those of the popped level.
    state->rdp->setOtherMode(otherModeHighStack[otherModeCount - 1], otherModeLowStack[otherModeCount - 1]);
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    state->markChanged(DrawAttribute::ObjRenderMode);
}

} // namespace Lumo
