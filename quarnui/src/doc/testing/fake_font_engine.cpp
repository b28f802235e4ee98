/*
 * Provides predictable font data without real font files: metrics, advances and bitmaps are fixed
 * fractions of the pixel size. LoadFace turns a declared path into a face index, which Shape
 * passes to HasCodepoint for each character it decodes.
 */
#include <quarndoc_testing/fake_font_engine.h>

#include <platform/utf8.h>

#include <cmath>

namespace quarndoc_testing {

using namespace quarndoc;

int FakeFontEngine::LoadFace(const String& path, FontFaceDescription& description, String& error) {
    auto it = declared_.find(path);
    if (it == declared_.end()) {
        error = "the file cannot be opened";
        return -1;
    }
    description.family = it->second.family;
    description.weight = it->second.weight;
    description.italic = it->second.italic;
    // Loading the same path again adds another entry with a new index.
    faces_.push_back(it->second);
    return int(faces_.size()) - 1;
}

bool FakeFontEngine::HasCodepoint(int face, char32_t cp) {
    if (face < 0 || size_t(face) >= faces_.size()) return false;
    const FaceSpec& spec = faces_[size_t(face)];
    if (spec.coverage.empty()) return true;
    for (const auto& [first, last] : spec.coverage)
        if (cp >= first && cp <= last) return true;
    return false;
}

FontMetrics FakeFontEngine::GetMetrics(int, float px_size) { return {0.8f * px_size, 0.2f * px_size, 0.0f}; }

void FakeFontEngine::Shape(int face, float px_size, std::string_view utf8, std::vector<ShapedGlyph>& glyphs) {
    shaped.emplace_back(face, String(utf8));
    glyphs.clear();
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t cluster = pos;
        const platform::Utf8Char decoded = platform::decode_utf8_char(utf8, pos);
        pos += decoded.length;
        const char32_t cp = decoded.code_point;
        ShapedGlyph g;
        // The code point doubles as the glyph id; 0 marks a character the face lacks, or an
        // invalid face index.
        g.glyph = HasCodepoint(face, cp) ? uint32_t(cp) : 0;
        // Clusters are byte offsets, not character counts: a two-byte character followed by "a"
        // gives 0 and 2.
        g.cluster = uint32_t(cluster);
        g.x_advance = 0.5f * px_size;
        glyphs.push_back(g);
    }
}

bool FakeFontEngine::RenderGlyph(int, float px_size, uint32_t, GlyphBitmap& bitmap) {
    // A solid box of the advance's width and the ascent's height.
    int w = std::max(1, int(std::lround(0.5f * px_size)));
    // At 16px the box is 8 by 13, as 12.8 rounds up. The floor of 1 keeps tiny sizes from giving
    // an empty bitmap.
    int h = std::max(1, int(std::lround(0.8f * px_size)));
    bitmap.size = {w, h};
    bitmap.bearing = {0, -h};
    bitmap.coverage.assign(size_t(w) * size_t(h), 255);
    return true;
}

} // namespace quarndoc_testing
