// Fonts: loading faces, the engine that reads and shapes them, and shaped text runs.
#pragma once

#include <quarndoc/types.h>

#include <memory>

namespace quarndoc {

// Auto reads the weight from the file (the OS/2 usWeightClass); any other value overrides it.
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };

// Loads a face file. A fallback face also supplies the code points other faces lack, in load
// order. A missing or damaged file logs one error naming it and returns false; text then falls
// back to the faces that did load.
bool LoadFontFace(const String& file_path, bool fallback_face, FontWeight weight = FontWeight::Auto);

struct FontFaceDescription {
    String family;
    bool italic = false;
    int weight = 400;
};

struct FontMetrics {
    float ascent = 0;  // above the baseline, px
    float descent = 0; // below the baseline, px (positive)
    float line_gap = 0;
};

struct ShapedGlyph {
    uint32_t glyph = 0;   // 0 is the face's missing-glyph box
    uint32_t cluster = 0; // byte offset of the glyph's cluster in the shaped UTF-8 text
    float x_advance = 0;
    float x_offset = 0;
    float y_offset = 0;
};

// An 8-bit coverage bitmap of one glyph, its top-left corner at `bearing` from the pen position
// on the baseline (y grows down).
struct GlyphBitmap {
    Vector2i size;
    Vector2i bearing;
    std::vector<uint8_t> coverage;
};

// Reads face files and shapes text. Faces are numbered by the engine. The library uses the
// FreeType and HarfBuzz engine unless another one is installed (tests install a fake).
class FontEngine {
public:
    virtual ~FontEngine() = default;
    // Returns the new face's number, or -1 with a reason in `error`.
    virtual int LoadFace(const String& file_path, FontFaceDescription& description, String& error) = 0;
    virtual bool HasCodepoint(int face, char32_t codepoint) = 0;
    virtual FontMetrics GetMetrics(int face, float px_size) = 0;
    // Shapes UTF-8 text left to right; clusters are byte offsets into `utf8`.
    virtual void Shape(int face, float px_size, std::string_view utf8, std::vector<ShapedGlyph>& glyphs) = 0;
    virtual bool RenderGlyph(int face, float px_size, uint32_t glyph, GlyphBitmap& bitmap) = 0;
    // Forgets every face (at Shutdown).
    virtual void ReleaseFaces() = 0;
};

// Not owned; null restores the FreeType and HarfBuzz engine. Call it before loading faces.
void SetFontEngine(FontEngine* engine);
FontEngine* GetFontEngine();

// A shaped piece of text in one face at one size, letter-spacing included in the advances. Runs
// are cached, so unchanged text is never shaped again.
struct ShapedRun {
    int face = -1;
    float px_size = 0;
    std::vector<ShapedGlyph> glyphs;
    float width = 0;
};

// Text shaped with fallback: consecutive runs, one per face segment.
struct ShapedText {
    std::vector<std::shared_ptr<const ShapedRun>> runs;
    float width = 0;
};

} // namespace quarndoc
