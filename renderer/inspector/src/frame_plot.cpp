/*
 * Draws a line chart of frame times through ImGui's draw list, with a legend of buttons below it.
 * The caller keeps one FramePlotState between frames: it carries the hidden flags, the axis
 * maximum and the drawn point counts. The first call seeds the flags; each call then fits the axis
 * to the visible samples, draws the curves against it and lets legend clicks change the flags for
 * the next frame.
 */
#include "lumo/frame_plot.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Lumo {

namespace {

// Colors repeat after ten lines: index 12 gets the color of index 2. A curve and its legend entry
// pass the same index, which keeps them matched.
ImU32 lineColor(size_t index) {
    static constexpr ImU32 palette[] = {
        IM_COL32(31, 119, 180, 255),  IM_COL32(255, 127, 14, 255),  IM_COL32(44, 160, 44, 255),
        IM_COL32(214, 39, 40, 255),   IM_COL32(148, 103, 189, 255), IM_COL32(140, 86, 75, 255),
        IM_COL32(227, 119, 194, 255), IM_COL32(127, 127, 127, 255), IM_COL32(188, 189, 34, 255),
        IM_COL32(23, 190, 207, 255),
    };
    return palette[index % std::size(palette)];
}

} // namespace

void drawFramePlot(const char* label, std::span<const FramePlotLine> lines, FramePlotState& state,
                   std::span<const uint32_t> initiallyHidden) {
    if (!state.shown) {
        state.shown = true;
        state.yMaximum = 20.0f;
        state.hidden.assign(lines.size(), 0);
        for (uint32_t index : initiallyHidden) {
            if (index < state.hidden.size()) state.hidden[index] = 1;
        }
    }
    // The number of lines may differ between calls. Resizing keeps the flags by position, shows a
    // newly added line and keeps the hidden[i] reads below in range.
    state.hidden.resize(lines.size(), 0);
    state.drawnPoints.assign(lines.size(), 0);

    ImGui::PushID(label);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 50.0f);
    const float height = 150.0f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##plot", {width, height});
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float axisWidth = 40.0f;
    const ImVec2 plotMin{origin.x + axisWidth, origin.y + 4.0f};
    const ImVec2 plotMax{origin.x + width - 4.0f, origin.y + height - 4.0f};
    draw->AddRectFilled(plotMin, plotMax, IM_COL32(20, 20, 20, 255));
    draw->AddRect(plotMin, plotMax, IM_COL32(110, 110, 110, 255));

    // The axis fits the visible data once shown; never below 1 ms, never a non-finite sample.
    float maximum = 0.0f;
    for (size_t i = 0; i < lines.size(); i++) {
        if (state.hidden[i] != 0 || lines[i].samples == nullptr) continue;
        for (uint32_t k = 0; k < lines[i].count; k++) {
            const double v = lines[i].samples[k];
            if (std::isfinite(v)) maximum = std::max(maximum, static_cast<float>(v));
        }
    }
    // The axis moves only when the data outgrows it or falls under a quarter of it, so it does not
    // jitter. From 20, a maximum of 23 gives ceil(4.6) * 5 = 25, 6 leaves 20, and 4 gives 5.
    if (maximum > state.yMaximum || maximum < state.yMaximum * 0.25f) {
        state.yMaximum = std::max(1.0f, std::ceil(maximum / 5.0f) * 5.0f);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", state.yMaximum);
    draw->AddText({origin.x + 2.0f, plotMin.y}, IM_COL32(200, 200, 200, 255), text);
    draw->AddText({origin.x + 2.0f, (plotMin.y + plotMax.y) * 0.5f - 6.0f}, IM_COL32(200, 200, 200, 255), "ms");
    draw->AddText({origin.x + 2.0f, plotMax.y - 14.0f}, IM_COL32(200, 200, 200, 255), "0");

    for (size_t i = 0; i < lines.size(); i++) {
        const FramePlotLine& line = lines[i];
        // A single sample would make the step divide by zero. A skipped line keeps its 0 in
        // drawnPoints.
        if (state.hidden[i] != 0 || line.samples == nullptr || line.count < 2) continue;
        const float step = (plotMax.x - plotMin.x) / static_cast<float>(line.count - 1);
        ImVec2 previous{};
        for (uint32_t k = 0; k < line.count; k++) {
            // The samples form a ring read from offset: with count 4 and offset 3 the order is 3,
            // 0, 1, 2.
            double v = line.samples[(line.offset + k) % line.count];
            if (!std::isfinite(v)) v = 0.0;
            const float y = std::clamp(static_cast<float>(v) / state.yMaximum, 0.0f, 1.0f);
            const ImVec2 point{plotMin.x + step * static_cast<float>(k), plotMax.y - y * (plotMax.y - plotMin.y)};
            if (k > 0) draw->AddLine(previous, point, lineColor(i), 1.5f);
            previous = point;
        }
        state.drawnPoints[i] = line.count;
    }

    // The legend: a click hides or shows a line.
    for (size_t i = 0; i < lines.size(); i++) {
        if (i % 4 != 0) ImGui::SameLine();
        // The index keeps button IDs distinct when two lines share a name.
        ImGui::PushID(static_cast<int>(i));
        const bool hidden = state.hidden[i] != 0;
        ImGui::PushStyleColor(ImGuiCol_Text, hidden ? IM_COL32(110, 110, 110, 255) : lineColor(i));
        if (ImGui::SmallButton(lines[i].name)) state.hidden[i] = hidden ? 0 : 1;
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::PopID();
}

} // namespace Lumo
