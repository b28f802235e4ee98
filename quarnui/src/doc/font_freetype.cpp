// The font engine over FreeType (faces, metrics, glyph bitmaps) and HarfBuzz (shaping).
#include <quarndoc/font.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>

namespace quarndoc {

namespace {

// Faces are named by their index in faces_, as returned by LoadFace; ReleaseFaces invalidates
// every index and numbering restarts at 0. A FreeType face carries one current size, so metrics,
// shaping and rendering each go through SetSize first.
class FreeTypeFontEngine final : public FontEngine {
public:
    ~FreeTypeFontEngine() override {
        // Faces go before the library, because FT_Done_FreeType destroys those still open in it
        // and the handles here would dangle.
        ReleaseFaces();
        if (library_) FT_Done_FreeType(library_);
        if (buffer_) hb_buffer_destroy(buffer_);
    }

    int LoadFace(const String& path, FontFaceDescription& description, String& error) override {
        // The library starts with the first load; after a failed start the pointer stays null, so
        // the next load tries again.
        if (!library_ && FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            error = "FreeType could not start";
            return -1;
        }
        FT_Face face = nullptr;
        FT_Error status = FT_New_Face(library_, path.c_str(), 0, &face);
        if (status != 0) {
            error = status == FT_Err_Cannot_Open_Resource ? "the file cannot be opened"
                                                          : "not a font file FreeType can read";
            return -1;
        }
        // The face is not in faces_ yet, so a refusal has to close it here. The description is
        // untouched until these checks pass.
        if (!face->family_name || !FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            error = "the face has no family name or is not scalable";
            return -1;
        }
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        description.family = face->family_name;
        description.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF. Without a usable weight from 1
        // to 1000, the bold flag decides between 700 and 400.
        if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
            description.weight = os2->usWeightClass;
        else
            description.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
        Face entry;
        entry.face = face;
        entry.font = hb_ft_font_create_referenced(face);
        faces_.push_back(entry);
        return int(faces_.size()) - 1;
    }

    bool HasCodepoint(int face, char32_t codepoint) override {
        // Glyph index 0 is FreeType's answer for a character the face lacks.
        return Valid(face) && FT_Get_Char_Index(faces_[size_t(face)].face, FT_ULong(codepoint)) != 0;
    }

    FontMetrics GetMetrics(int face, float px_size) override {
        if (!Valid(face) || !SetSize(faces_[size_t(face)], px_size)) return {};
        const FT_Size_Metrics& m = faces_[size_t(face)].face->size->metrics;
        FontMetrics out;
        // Metrics are in 1/64 px, with a negative descender. Ascender 768, descender -192 and
        // height 1024 become 12, 3 and a gap of 16 - 12 - 3 = 1.
        out.ascent = float(m.ascender) / 64.0f;
        out.descent = -float(m.descender) / 64.0f;
        out.line_gap = std::max(0.0f, float(m.height) / 64.0f - out.ascent - out.descent);
        return out;
    }

    void Shape(int face, float px_size, std::string_view utf8, std::vector<ShapedGlyph>& glyphs) override {
        // Cleared first, so a bad face index leaves an empty result instead of the previous text's
        // glyphs.
        glyphs.clear();
        if (!Valid(face) || !SetSize(faces_[size_t(face)], px_size)) return;
        if (!buffer_) buffer_ = hb_buffer_create();
        hb_buffer_reset(buffer_);
        hb_buffer_add_utf8(buffer_, utf8.data(), int(utf8.size()), 0, int(utf8.size()));
        hb_buffer_guess_segment_properties(buffer_);
        // Has to follow the guess, which sets a direction from the script; this overrides it for
        // all text.
        hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
        hb_shape(faces_[size_t(face)].font, buffer_, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
        glyphs.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            // After shaping, codepoint holds a glyph index, the number RenderGlyph takes, and
            // cluster is a byte offset into utf8.
            glyphs[i].glyph = info[i].codepoint;
            glyphs[i].cluster = info[i].cluster;
            glyphs[i].x_advance = float(pos[i].x_advance) / 64.0f;
            glyphs[i].x_offset = float(pos[i].x_offset) / 64.0f;
            // HarfBuzz's y grows upwards here; the sign is flipped so that positive offsets point
            // down.
            glyphs[i].y_offset = -float(pos[i].y_offset) / 64.0f;
        }
    }

    bool RenderGlyph(int face, float px_size, uint32_t glyph, GlyphBitmap& bitmap) override {
        if (!Valid(face) || !SetSize(faces_[size_t(face)], px_size)) return false;
        FT_Face f = faces_[size_t(face)].face;
        if (FT_Load_Glyph(f, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return false;
        const FT_Bitmap& b = f->glyph->bitmap;
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
        bitmap.size = {int(b.width), int(b.rows)};
        // bitmap_top counts upwards from the baseline, so a glyph whose top is 9 px above it gets
        // a y bearing of -9.
        bitmap.bearing = {f->glyph->bitmap_left, -f->glyph->bitmap_top};
        bitmap.coverage.resize(size_t(b.width) * b.rows);
        // Source rows are pitch bytes apart, which may exceed the width, while coverage is packed:
        // at width 10, x 3 and y 2 land at index 23.
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x)
                bitmap.coverage[size_t(y) * b.width + x] = b.buffer[ptrdiff_t(y) * b.pitch + x];
        return true;
    }

    void ReleaseFaces() override {
        for (Face& f : faces_) {
            // The HarfBuzz font holds a reference of its own to the FreeType face.
            hb_font_destroy(f.font);
            FT_Done_Face(f.face);
        }
        faces_.clear();
    }

private:
    struct Face {
        FT_Face face = nullptr;
        hb_font_t* font = nullptr;
        float px_size = 0;
    };

    bool Valid(int face) const { return face >= 0 && size_t(face) < faces_.size(); }

    static bool SetSize(Face& f, float px_size) {
        if (f.px_size == px_size) return true;
        // The negated comparison refuses NaN as well.
        if (!(px_size > 0) || px_size > 4096) return false;
        // At 72 dpi a point equals a pixel, so the size is passed in 1/64 px: 13.5 becomes 864.
        if (FT_Set_Char_Size(f.face, 0, FT_F26Dot6(std::lround(px_size * 64.0f)), 72, 72) != 0) return false;
        // HarfBuzz keeps a scale taken from the face and would go on shaping at the former size
        // without this call. The new size is recorded last, so a failed change is not mistaken for
        // the current one.
        hb_ft_font_changed(f.font);
        f.px_size = px_size;
        return true;
    }

    FT_Library library_ = nullptr;
    hb_buffer_t* buffer_ = nullptr;
    std::vector<Face> faces_;
};

} // namespace

std::unique_ptr<FontEngine> CreateFreeTypeFontEngine() { return std::make_unique<FreeTypeFontEngine>(); }

} // namespace quarndoc
