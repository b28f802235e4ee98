// A font engine for tests: every glyph advances 0.5 em, the ascent is 0.8 em and the descent
// 0.2 em. Each face declares its family, style, weight and the code points it covers; a face is
// "loaded" from its declared path.
#pragma once

#include <quarndoc/font.h>

#include <map>
#include <utility>

namespace quarndoc_testing {

class FakeFontEngine : public quarndoc::FontEngine {
public:
    struct FaceSpec {
        quarndoc::String family;
        int weight = 400;
        bool italic = false;
        // Inclusive ranges of covered code points; empty covers everything.
        std::vector<std::pair<char32_t, char32_t>> coverage;
    };

    // Declares a face file; LoadFace of an undeclared path fails as a missing file would.
    void Declare(const quarndoc::String& path, FaceSpec spec) { declared_[path] = std::move(spec); }

    int LoadFace(const quarndoc::String& path, quarndoc::FontFaceDescription& description,
                 quarndoc::String& error) override;
    bool HasCodepoint(int face, char32_t codepoint) override;
    quarndoc::FontMetrics GetMetrics(int face, float px_size) override;
    // Glyph ids are the code points; a code point the face lacks gives glyph 0.
    void Shape(int face, float px_size, std::string_view utf8, std::vector<quarndoc::ShapedGlyph>& glyphs) override;
    bool RenderGlyph(int face, float px_size, uint32_t glyph, quarndoc::GlyphBitmap& bitmap) override;
    void ReleaseFaces() override { faces_.clear(); }

    // Every Shape call, with the face and the text.
    std::vector<std::pair<int, quarndoc::String>> shaped;

private:
    std::map<quarndoc::String, FaceSpec> declared_;
    std::vector<FaceSpec> faces_;
};

// The path and family the document fixture loads: one face covering everything.
inline constexpr const char* kFakeFacePath = "fake/FakeSans.ttf";
inline constexpr const char* kFakeFamily = "FakeSans";

} // namespace quarndoc_testing
