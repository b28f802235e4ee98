// The table of rendered pixels: documents whose drawn pixels are known, checked against the
// software rasteriser here and against the UI's GPU render interface by the UI's tests.
#pragma once

#include <quarndoc/element_document.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace quarndoc_testing {

// The sheet every case's own sheet is appended to: #a is an absolute red box at (10, 10), 100 x 50.
extern const char* const kPixelSheet;
// An SVG 40x20: the left half red, the right half blue.
extern const char* const kHalvesSvg;

struct PixelCase {
    const char* name;
    const char* sheet;
    const char* markup;
    // Called after the first frame, before the frame that is checked (transforms are set by
    // code), with a folder for files and a way to draw one more frame.
    std::function<void(quarndoc::ElementDocument*, const quarndoc::String& dir, const std::function<void()>& frame)>
        adjust;
    std::vector<std::pair<quarndoc::Vector2i, quarndoc::Colourb>> expected;
};
inline void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// Drawn in the document fixture's context; the pixels are in its top-left 200 x 200.
const std::vector<PixelCase>& PixelTable();

} // namespace quarndoc_testing
