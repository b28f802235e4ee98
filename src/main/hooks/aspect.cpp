#include "hooks/hook_support.h"

#include "kalvane/renderer_context.h"

#include <atomic>

namespace t2 {

namespace {
constexpr double ratio_4_3 = 4.0 / 3.0;
constexpr double ratio_16_9 = 16.0 / 9.0;
std::atomic<WindowSizeSource> g_window_size{nullptr};
} // namespace

void set_window_size_source(WindowSizeSource source) { g_window_size.store(source); }

double effective_aspect_ratio() {
    switch (kalvane::renderer::get_graphics_config().ar_option) {
    case 2: return ratio_16_9;
    case 1: {
        const WindowSizeSource source = g_window_size.load();
        if (source == nullptr) return ratio_4_3;
        const auto [width, height] = source();
        if (width <= 0 || height <= 0) return ratio_4_3;
        return static_cast<double>(width) / static_cast<double>(height);
    }
    default: return ratio_4_3;
    }
}

// Taken in double and rounded once, so that 16:9 gives the single-precision value nearest 4/3
// (1.3333334) and a 300-pixel screen gets margins of exactly 200 quarter pixels.
float widescreen_factor() { return static_cast<float>(effective_aspect_ratio() * 0.75); }

} // namespace t2
