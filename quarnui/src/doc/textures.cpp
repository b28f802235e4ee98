// Textures: the slots the renderer creates lazily, the shelf-packed glyph atlas, images loaded by
// the render interface, and SVG files rasterised with librsvg onto cairo surfaces.
#include "render.h"

#include <quarndoc/core.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace quarndoc {

namespace {

// Every live slot, without owning it: the constructor adds the slot and the destructor takes it
// out. The list is a function-local static, so it exists by the time the first slot registers.
std::vector<TextureSlot*>& Slots() {
    static std::vector<TextureSlot*> slots;
    return slots;
}

} // namespace

TextureSlot::TextureSlot() { Slots().push_back(this); }

TextureSlot::~TextureSlot() {
    Release();
    std::erase(Slots(), this);
}

// Clears the failure mark along with the handle, so the next Ensure tries again. Without a render
// interface the handle is only forgotten.
void TextureSlot::Release() {
    if (handle_ != 0 && Lib().render) Lib().render->ReleaseTexture(handle_);
    handle_ = 0;
    failed_ = false;
}

// Makes the texture current, and calls the renderer only for a slot that is new or dirty. A failed
// slot stays failed until Release, so a broken source is not tried again on each call. With no
// renderer, a dirty slot that still has a handle reports true and keeps its old contents.
bool TextureSlot::Ensure(RenderInterface* render, int& texture_calls) {
    if (handle_ != 0 && !dirty_) return true;
    if (failed_ || !render) return handle_ != 0;
    if (handle_ != 0) {
        render->ReleaseTexture(handle_);
        ++texture_calls;
        handle_ = 0;
    }
    dirty_ = false;
    TextureHandle handle = 0;
    // Handle 0 means "no texture" throughout the slot code, so a Create that reports success but
    // leaves 0 counts as a failure.
    if (!Create(render, handle, texture_calls) || handle == 0) {
        failed_ = true;
        return false;
    }
    handle_ = handle;
    return true;
}

void ReleaseAllTextureSlots() {
    for (TextureSlot* slot : Slots()) slot->Release();
}

// ---- Glyph atlas ----

namespace {

class AtlasPage : public TextureSlot {
public:
    AtlasPage() : pixels(size_t(kAtlasSize) * kAtlasSize * 4, 0) {
        atlas_page_ = true;
        // The white texel block at the origin, with its padding.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) std::memset(&pixels[(size_t(y) * kAtlasSize + size_t(x)) * 4], 255, 4);
        // The 2x2 white block plus 1 px of padding takes 3 px each way, so the first glyph of a
        // page lands at (3, 0).
        shelf_height = 3;
        cursor_x = 3;
    }

    // Shelf packing with 1 px of padding; false when the page is full.
    bool Allocate(Vector2i size, Vector2i& at) {
        // The padding goes to the right and below. On a new page a 10x12 glyph takes 11x13: it is
        // placed at (3, 0), the cursor moves to 14 and the shelf becomes 13 high.
        const int w = size.x + 1, h = size.y + 1;
        if (w > kAtlasSize || h > kAtlasSize) return false;
        // A full shelf is closed for good: the next one starts below its tallest glyph. The move
        // stays even if the height check then fails, so a lower glyph can still use the new shelf.
        if (cursor_x + w > kAtlasSize) {
            shelf_y += shelf_height;
            shelf_height = 0;
            cursor_x = 0;
        }
        if (shelf_y + h > kAtlasSize) return false;
        at = {cursor_x, shelf_y};
        cursor_x += w;
        // The open shelf is the lowest one, so it can grow for a taller glyph without running into
        // anything.
        shelf_height = std::max(shelf_height, h);
        return true;
    }

    // Writes white with the coverage as alpha, which leaves the colour to the vertices. The page
    // is only marked dirty here; the next Ensure uploads it whole, so several glyphs added in
    // between share one upload.
    void Blit(Vector2i at, const GlyphBitmap& bitmap) {
        for (int y = 0; y < bitmap.size.y; ++y)
            for (int x = 0; x < bitmap.size.x; ++x) {
                uint8_t* p = &pixels[(size_t(at.y + y) * kAtlasSize + size_t(at.x + x)) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = bitmap.coverage[size_t(y) * size_t(bitmap.size.x) + size_t(x)];
            }
        dirty_ = true;
    }

    std::vector<uint8_t> pixels;
    int shelf_y = 0;
    int shelf_height = 0;
    int cursor_x = 0;

protected:
    bool Create(RenderInterface* render, TextureHandle& handle, int& texture_calls) override {
        ++texture_calls;
        return render->GenerateTexture(handle, pixels.data(), {kAtlasSize, kAtlasSize});
    }
};

// The size is compared exactly, so the same glyph at 16 and 16.5 px has two entries and two
// bitmaps.
struct GlyphKey {
    int face;
    float px_size;
    uint32_t glyph;
    auto operator<=>(const GlyphKey&) const = default;
};

struct Atlas {
    std::vector<std::shared_ptr<AtlasPage>> pages;
    std::map<GlyphKey, AtlasGlyph> glyphs;
};

Atlas& GetAtlas() {
    static Atlas atlas;
    return atlas;
}

} // namespace

// Adds pages up to the index asked for, so page 0 and its white block can be had before any glyph
// is drawn. The shared pointer keeps a page alive for its holder after ClearAtlas.
std::shared_ptr<TextureSlot> GetAtlasPage(int page) {
    Atlas& atlas = GetAtlas();
    while (int(atlas.pages.size()) <= page) atlas.pages.push_back(std::make_shared<AtlasPage>());
    return atlas.pages[size_t(page)];
}

int GetAtlasPageCount() { return int(GetAtlas().pages.size()); }

// Glyph entries refer to pages by index, so both must go together. References returned by
// GetAtlasGlyph end here.
void ClearAtlas() {
    GetAtlas().glyphs.clear();
    GetAtlas().pages.clear();
}

// The entry is put in the map before rendering, so a glyph with no bitmap, such as a space, is
// remembered as a default entry and not rendered again. The reference stays valid while other
// glyphs are added, because map nodes do not move.
const AtlasGlyph& GetAtlasGlyph(int face, float px_size, uint32_t glyph) {
    Atlas& atlas = GetAtlas();
    const GlyphKey key{face, px_size, glyph};
    if (auto it = atlas.glyphs.find(key); it != atlas.glyphs.end()) return it->second;
    AtlasGlyph& entry = atlas.glyphs[key];
    GlyphBitmap bitmap;
    FontEngine* engine = GetFontEngine();
    if (!engine || !engine->RenderGlyph(face, px_size, glyph, bitmap) || bitmap.size.x <= 0 || bitmap.size.y <= 0 ||
        bitmap.coverage.size() < size_t(bitmap.size.x) * size_t(bitmap.size.y))
        return entry;
    GetAtlasPage(0);
    // Tries the pages from the first one on, so small glyphs fill room left in earlier pages
    // before a new page is added.
    for (size_t i = 0;; ++i) {
        if (i == atlas.pages.size()) GetAtlasPage(int(i));
        Vector2i at;
        if (atlas.pages[i]->Allocate(bitmap.size, at)) {
            atlas.pages[i]->Blit(at, bitmap);
            entry = {int(i), at, bitmap.size, bitmap.bearing};
            return entry;
        }
        // A glyph larger than a page is not drawn.
        if (atlas.pages[i]->shelf_y == 0 && atlas.pages[i]->cursor_x <= 3 && i > 0) return entry;
    }
}

// ---- Images ----

namespace {

// Weak pointers: the elements that use an image keep it alive, and the map only lets them find and
// share it.
std::map<String, std::weak_ptr<ImageTexture>, std::less<>>& Images() {
    static std::map<String, std::weak_ptr<ImageTexture>, std::less<>> images;
    return images;
}

} // namespace

bool ImageTexture::Create(RenderInterface* render, TextureHandle& handle, int& texture_calls) {
    ++texture_calls;
    Vector2i dims;
    if (!render->LoadTexture(handle, dims, source_)) {
        Log(LogType::Warning, "could not load the image '" + source_ + "'");
        return false;
    }
    // The size is known only after loading. Users are told only when it changes, so loading the
    // same image again after a Release causes no new size notice.
    if (dims != dimensions_) {
        dimensions_ = dims;
        for (ReplacedElement* user : users) user->OnIntrinsicSizeChanged();
    }
    return true;
}

// Loads nothing: the file is read when the slot is first ensured. An entry whose image has died is
// overwritten with a new one.
std::shared_ptr<ImageTexture> GetImageTexture(const String& source) {
    auto& images = Images();
    if (auto it = images.find(source); it != images.end())
        if (auto existing = it->second.lock()) return existing;
    auto texture = std::make_shared<ImageTexture>(source);
    images[source] = texture;
    return texture;
}

// Drops the renderer's texture but not the object, so elements keep their pointer and the next
// Ensure loads the source again. False when the source is unknown, no longer used or not loaded at
// the moment.
bool ReleaseImageTexture(const String& source) {
    auto& images = Images();
    auto it = images.find(source);
    if (it == images.end()) return false;
    auto texture = it->second.lock();
    if (!texture || texture->GetHandle() == 0) return false;
    texture->Release();
    return true;
}

// ---- SVG ----

namespace {

struct SvgKey {
    String path;
    int w, h;
    auto operator<=>(const SvgKey&) const = default;
};

std::map<SvgKey, std::weak_ptr<SvgRaster>>& Rasters() {
    static std::map<SvgKey, std::weak_ptr<SvgRaster>> rasters;
    return rasters;
}

// Files already reported as broken, so each gives one warning.
std::vector<String>& ReportedSvgs() {
    static std::vector<String> reported;
    return reported;
}

long g_rasterisations = 0;

void Report(const String& path, const String& why) {
    auto& reported = ReportedSvgs();
    if (std::find(reported.begin(), reported.end(), path) != reported.end()) return;
    reported.push_back(path);
    Log(LogType::Warning, "could not draw the SVG file '" + path + "': " + why);
}

} // namespace

bool SvgRaster::Create(RenderInterface* render, TextureHandle& handle, int& texture_calls) {
    if (!ok) return false;
    ++texture_calls;
    return render->GenerateTexture(handle, rgba.data(), dimensions);
}

// Turns cairo's premultiplied 32-bit words, alpha in the top byte, into straight RGBA bytes. For
// 0x80400000, alpha is 128 and red is 64, so red becomes (64 * 255 + 64) / 128 = 128. Rows are
// stepped by the stride, which may be wider than the pixels. Alpha 0 stays all zero, which also
// avoids the division.
void UnpremultiplyArgb32(const uint8_t* argb, int stride, Vector2i size, std::vector<uint8_t>& rgba) {
    rgba.assign(size_t(size.x) * size_t(size.y) * 4, 0);
    for (int y = 0; y < size.y; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(argb + size_t(y) * size_t(stride));
        for (int x = 0; x < size.x; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint8_t* out = &rgba[(size_t(y) * size_t(size.x) + size_t(x)) * 4];
            out[3] = uint8_t(a);
            if (a == 0) continue;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
                out[c] = uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
            }
        }
    }
}

long GetSvgRasterisations() { return g_rasterisations; }

// Gives one shared raster per path and size, drawn at once on the first request. The result is
// never null: on failure it has ok false, and Create then refuses it without calling the renderer.
std::shared_ptr<SvgRaster> GetSvgRaster(const String& path, Vector2i size) {
    const SvgKey key{path, size.x, size.y};
    auto& rasters = Rasters();
    if (auto it = rasters.find(key); it != rasters.end())
        if (auto existing = it->second.lock()) return existing;
    auto raster = std::make_shared<SvgRaster>();
    rasters[key] = raster;
    // Each size has its own key, so an element that is resized leaves dead entries behind. They
    // are swept whenever a new raster is made.
    std::erase_if(rasters, [](const auto& item) { return item.second.expired(); });
    rasters[key] = raster;
    raster->dimensions = size;
    if (size.x <= 0 || size.y <= 0 || size.x > 8192 || size.y > 8192) return raster;

    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Report(path, "it cannot be read");
        return raster;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    String text = buffer.str();
    // currentColor is drawn white, so the vertex colour can tint it.
    for (size_t at = text.find("currentColor"); at != String::npos; at = text.find("currentColor", at)) {
        raster->uses_current_color = true;
        // The replacement does not contain the searched word, so the search can go on from the
        // same position and still ends.
        text.replace(at, 12, "#ffffff");
    }
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), gsize(text.size()), &error);
    if (!handle) {
        Report(path, error ? error->message : "it does not parse");
        if (error) g_error_free(error);
        return raster;
    }
    ++g_rasterisations;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.x, size.y);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(size.x), double(size.y)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    // Cairo may hold back drawing, so the surface must be flushed before its bytes are read
    // directly.
    cairo_surface_flush(surface);
    if (drawn) {
        UnpremultiplyArgb32(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), size,
                            raster->rgba);
        raster->ok = true;
    } else {
        Report(path, error ? error->message : "it does not draw");
    }
    // Freed only after Report has used the message. The surface can go too, as the pixels were
    // copied into rgba.
    if (error) g_error_free(error);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return raster;
}

// Also lets files already reported as broken give a warning again.
void ResetTextures() {
    ClearAtlas();
    ReportedSvgs().clear();
    g_rasterisations = 0;
}

// ---- Public calls ----

void ReleaseTextures() { ReleaseAllTextureSlots(); }

bool ReleaseTexture(const String& source) { return ReleaseImageTexture(source); }

TextureStatistics GetTextureStatistics() { return {GetAtlasPageCount(), GetSvgRasterisations()}; }

} // namespace quarndoc
