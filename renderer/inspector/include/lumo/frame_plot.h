// The Render tab's frame-time plot, drawn with ImGui's own draw-list primitives in place of a
// plotting library: one line per profiling timer, the oldest sample on the left, a Y axis in
// milliseconds that starts at 0 to 20 ms and then grows to fit the visible lines, and a legend
// whose entries hide and show their lines.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Lumo {

struct FramePlotLine {
    const char* name = "";
    const double* samples = nullptr; // a ring of `count` samples
    uint32_t count = 0;
    uint32_t offset = 0; // the oldest sample's position in the ring
};

struct FramePlotState {
    bool shown = false;
    float yMaximum = 20.0f;
    std::vector<uint8_t> hidden; // per line
    // What the last draw plotted, for the tests: per line the points drawn (0 when hidden).
    std::vector<uint32_t> drawnPoints;
};

// Lines that start hidden are named in `initiallyHidden` (by index) and take effect on first show.
void drawFramePlot(const char* label, std::span<const FramePlotLine> lines, FramePlotState& state,
                   std::span<const uint32_t> initiallyHidden = {});

} // namespace Lumo
