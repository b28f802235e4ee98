// Snapshots of the console's video interface registers, what the renderer derives from them (the
// shown framebuffer's address, size and pixel size, its scaling and aspect ratio), and a short
// history of snapshots and frame intervals for recognising presented frames and estimating the
// game's frame rate. The words are whatever the game wrote: a blank or zero-sized mode derives
// zeros, and nothing divides by zero.
#pragma once

#include <cstdint>

#include "lumo/draw_attributes.h"

namespace Lumo {

struct VIRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    friend bool operator==(const VIRect&, const VIRect&) = default;
};

struct VISize {
    uint32_t width = 0, height = 0;
    friend bool operator==(const VISize&, const VISize&) = default;
};

struct VIRegisters {
    uint32_t STATUS = 0;
    uint32_t ORIGIN = 0;
    uint32_t WIDTH = 0;
    uint32_t V_INTR = 0;
    uint32_t V_CURRENT = 0;
    uint32_t BURST = 0;
    uint32_t V_SYNC = 0;
    uint32_t H_SYNC = 0;
    uint32_t LEAP = 0;
    uint32_t H_START = 0;
    uint32_t V_START = 0;
    uint32_t V_BURST = 0;
    uint32_t X_SCALE = 0;
    uint32_t Y_SCALE = 0;
    uint32_t heightLimit = 0; // 0: no limit

    // Status bits 0-1: 0 blank, 2 16-bit, 3 32-bit (1 counts as shown).
    uint32_t type() const { return STATUS & 3; }
    bool isVisible() const;
    // Any of the fourteen registers; heightLimit is not compared.
    bool differs(const VIRegisters& other) const;
    bool sameDisplayGeometry(const VIRegisters& other) const;
    // The RDP's pixel-size code: 2 for 16-bit, 3 for 32-bit, else 0.
    uint32_t framebufferPixelSize() const;
    // The first line of the frame: ORIGIN one line back (two on the odd field of a serrated mode).
    uint32_t framebufferAddress() const;
    VISize framebufferSize() const;
    // Whole lines between `address` and ORIGIN, at most 2.
    uint32_t originLineOffset(uint32_t address) const;
    // A zero scale gives 0.
    float horizontalScale() const;
    float verticalScale() const;
    float horizontalOffset() const;
    float verticalOffset() const;
    float gamma() const;
    float aspectRatioScale() const;
    VIRect fullRect() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }
};

static_assert(sizeof(VIRegisters) == 60);

struct VIHistoryEntry {
    VIRegisters registers;
    uint32_t framebufferWidth = 0;
};

struct VIHistory {
    VIHistoryEntry entries[3] = {};
    uint32_t frameIntervals[3] = {}; // retraces per game frame
    uint32_t entryIndex = 0;
    uint32_t intervalIndex = 0;

    void pushVI(const VIRegisters& registers, uint32_t framebufferWidth);
    void pushFrameInterval(uint32_t retraces);
    const VIHistoryEntry& current() const { return entries[entryIndex]; }
    // 60 / n when the last three intervals are the same n > 0, else 0.
    uint32_t estimateRefreshRate() const;
};

} // namespace Lumo
