/*
 * Turns raw video interface register values into the size, address, scale and aspect of the
 * picture, and keeps a short history of them. framebufferSize is the centre: originLineOffset and
 * aspectRatioScale build on its result, so a change to its width or height rules reaches both.
 * Inputs that would cause a division by zero give an empty size or a neutral value instead of an
 * error. VIHistory is separate state, two rings of three entries.
 */
#include "lumo/vi_registers.h"

#include <algorithm>
#include <cmath>

namespace Lumo {

namespace {

constexpr uint32_t serrateBit = 1u << 6;
constexpr uint32_t gammaBit = 1u << 3;

// Start and end share one word, ten bits each: 0x006C02EC holds start 108 and end 748, a span of
// 640.
uint32_t startOf(uint32_t word) { return (word >> 16) & 0x3FF; }
uint32_t endOf(uint32_t word) { return word & 0x3FF; }

} // namespace

bool VIRegisters::isVisible() const { return type() != 0 && startOf(H_START) != 0; }

// Compares the raw words in full, unused bits included; heightLimit takes no part.
bool VIRegisters::differs(const VIRegisters& o) const {
    return STATUS != o.STATUS || ORIGIN != o.ORIGIN || WIDTH != o.WIDTH || V_INTR != o.V_INTR ||
           V_CURRENT != o.V_CURRENT || BURST != o.BURST || V_SYNC != o.V_SYNC || H_SYNC != o.H_SYNC || LEAP != o.LEAP ||
           H_START != o.H_START || V_START != o.V_START || V_BURST != o.V_BURST || X_SCALE != o.X_SCALE ||
           Y_SCALE != o.Y_SCALE;
}

// The masks drop bits outside the two fields of each word. ORIGIN and STATUS are left out, so two
// snapshots that show different buffers in the same layout still match.
bool VIRegisters::sameDisplayGeometry(const VIRegisters& o) const {
    return WIDTH == o.WIDTH && (H_START & 0x3FF03FF) == (o.H_START & 0x3FF03FF) &&
           (V_START & 0x3FF03FF) == (o.V_START & 0x3FF03FF) && (X_SCALE & 0xFFF0FFF) == (o.X_SCALE & 0xFFF0FFF) &&
           (Y_SCALE & 0xFFF0FFF) == (o.Y_SCALE & 0xFFF0FFF);
}

// Returns the type code, not a byte count: 2 stands for 2 bytes per pixel and 3 for 4 bytes.
uint32_t VIRegisters::framebufferPixelSize() const {
    const uint32_t t = type();
    return (t == 2 || t == 3) ? t : 0;
}

// ORIGIN is taken to lie one line into the buffer, or two when the serrate bit is set and
// V_CURRENT is odd. With type 2 and WIDTH 320 a line is 640 bytes, so 0x100280 gives 0x100000. An
// ORIGIN smaller than the step is returned unchanged, as the subtraction would wrap.
uint32_t VIRegisters::framebufferAddress() const {
    const uint32_t t = type();
    if (t != 2 && t != 3) {
        return ORIGIN;
    }
    const uint32_t lineBytes = WIDTH << (t - 1);
    const uint32_t lines = ((STATUS & serrateBit) && (V_CURRENT & 1)) ? 2 : 1;
    const uint64_t back = static_cast<uint64_t>(lineBytes) * lines;
    return ORIGIN < back ? ORIGIN : ORIGIN - static_cast<uint32_t>(back);
}

VISize VIRegisters::framebufferSize() const {
    const uint32_t vStart = startOf(V_START), vEnd = endOf(V_START);
    if (vEnd <= vStart) {
        return {};
    }
    // The copy has its limit cleared, so the recursion goes one level deep. The cap applies after
    // rounding, so a capped height need not be a multiple of 4.
    if (heightLimit != 0) {
        VIRegisters unlimited = *this;
        unlimited.heightLimit = 0;
        const VISize full = unlimited.framebufferSize();
        return {full.width, std::min(full.height, heightLimit)};
    }
    const uint32_t xScale = X_SCALE & 0xFFF, yScale = Y_SCALE & 0xFFF;
    if (WIDTH == 0 || yScale == 0) {
        return {};
    }
    uint32_t w = WIDTH;
    if (STATUS & serrateBit) {
        // Without a horizontal scale the shown span is taken as 0 pixels wide, so the width halves.
        const float hspan =
            static_cast<float>(static_cast<int32_t>(endOf(H_START)) - static_cast<int32_t>(startOf(H_START)));
        const float shownPixels = xScale != 0 ? hspan / (1024.0f / static_cast<float>(xScale)) : 0.0f;
        // A line stride far wider than the shown pixels means it covers two lines. With WIDTH 640,
        // a span of 640 and xScale 512, 320 pixels are shown; 341.3 is more, so w becomes 320.
        // That also halves lineScale below and doubles the height.
        if (static_cast<float>(WIDTH) / 1.875f > shownPixels) {
            w = WIDTH >> 1;
        }
    }
    const float vspan = static_cast<float>(vEnd - vStart);
    const float lineScale =
        (2.0f * 1024.0f / static_cast<float>(yScale)) * (static_cast<float>(w) / static_cast<float>(WIDTH));
    // A WIDTH of 1 halved to 0 gives a scale of 0, which must not reach the division.
    if (!(lineScale > 0.0f)) {
        return {};
    }
    const long h = std::lroundf(vspan / lineScale);
    if (w == 0 || h <= 0) {
        return {};
    }
    // Heights round to a multiple of 4 above the next: 237 becomes 240 and 240 becomes 244, which
    // the framebuffer tracking has always expected.
    const long rounded = 4 * std::lroundf((static_cast<float>(h) + 2.0f) * 0.25f);
    return {w, static_cast<uint32_t>(rounded)};
}

// Counts whole lines from address to ORIGIN, at most 2. At type 2 and width 320, a distance of 640
// bytes gives 1. The early return also keeps the unsigned subtraction from wrapping.
uint32_t VIRegisters::originLineOffset(uint32_t address) const {
    const uint32_t t = type();
    const uint32_t w = framebufferSize().width;
    if ((t != 2 && t != 3) || w == 0 || ORIGIN <= address) {
        return 0;
    }
    const uint64_t lineBytes = static_cast<uint64_t>(w) << (t == 2 ? 1 : 2);
    return static_cast<uint32_t>(std::min<uint64_t>((ORIGIN - address) / lineBytes, 2));
}

// The low 12 bits are a step in units of 1/1024, and this is its inverse: 512 gives 2.0. Zero
// means no scale.
float VIRegisters::horizontalScale() const {
    const uint32_t s = X_SCALE & 0xFFF;
    return s == 0 ? 0.0f : 1024.0f / static_cast<float>(s);
}

float VIRegisters::verticalScale() const {
    const uint32_t s = Y_SCALE & 0xFFF;
    return s == 0 ? 0.0f : 1024.0f / static_cast<float>(s);
}

float VIRegisters::horizontalOffset() const { return static_cast<float>((X_SCALE >> 16) & 0xFFF) / 1024.0f; }
float VIRegisters::verticalOffset() const { return static_cast<float>((Y_SCALE >> 16) & 0xFFF) / 1024.0f; }

float VIRegisters::gamma() const { return (STATUS & gammaBit) ? 0.45454544f : 1.0f; }

// Correction factor for pixels that are not square. A 640 by 240 picture with both scales at 1024
// and V_SYNC 525 gives 0.5, turning 2.67 into 1.33. Results within 0.03 of 1 or outside 0.25 to 4
// count as no correction.
float VIRegisters::aspectRatioScale() const {
    const VISize size = framebufferSize();
    const uint32_t xs = X_SCALE & 0xFFF, ys = Y_SCALE & 0xFFF;
    if (size.width == 0 || size.height == 0 || WIDTH == 0 || xs == 0 || ys == 0) {
        return 1.0f;
    }
    const float lines = V_SYNC >= 601 ? 576.0f : 480.0f;
    const float a = (1.3333334f * 1024.0f / static_cast<float>(xs)) / 640.0f;
    const float b =
        ((2.0f * 1024.0f / static_cast<float>(ys)) * static_cast<float>(size.width) / static_cast<float>(WIDTH)) /
        lines;
    const float r = a / b;
    if (r < 0.25f || r > 4.0f || std::fabs(r - 1.0f) < 0.03f) {
        return 1.0f;
    }
    return r;
}

// The index moves before the write, so it points at the newest entry afterwards.
void VIHistory::pushVI(const VIRegisters& registers, uint32_t framebufferWidth) {
    entryIndex = (entryIndex + 1) % 3;
    entries[entryIndex] = {registers, framebufferWidth};
}

void VIHistory::pushFrameInterval(uint32_t retraces) {
    intervalIndex = (intervalIndex + 1) % 3;
    frameIntervals[intervalIndex] = retraces;
}

// Reports a rate only when all three intervals agree, so their order in the ring does not matter:
// 2, 2, 2 gives 30, and 2, 3, 2 gives 0. The division is whole, so 7 gives 8.
uint32_t VIHistory::estimateRefreshRate() const {
    const uint32_t n = frameIntervals[0];
    if (n == 0 || frameIntervals[1] != n || frameIntervals[2] != n) {
        return 0;
    }
    return 60 / n;
}

} // namespace Lumo
