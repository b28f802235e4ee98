// Private to the library: textures (glyph atlas pages, images, SVG rasters), the geometry cached
// per element, and the batches a document replays.
#pragma once

#include "internal.h"

#include <quarndoc/controls.h>

#include <array>
#include <memory>

namespace quarndoc {

// A texture the renderer may need: created lazily at Render, released by ReleaseTextures and
// created again when next needed. Every live slot is known to the library.
class TextureSlot {
public:
    TextureSlot();
    virtual ~TextureSlot();
    TextureSlot(const TextureSlot&) = delete;
    TextureSlot& operator=(const TextureSlot&) = delete;

    // Makes sure the texture exists; false when it cannot be had (then nothing is drawn with it).
    // Each call to the render interface is counted in `texture_calls`.
    bool Ensure(RenderInterface* render, int& texture_calls);
    // Drops the handle (the texture is created again when next needed).
    void Release();
    TextureHandle GetHandle() const { return handle_; }
    bool IsAtlasPage() const { return atlas_page_; }

protected:
    virtual bool Create(RenderInterface* render, TextureHandle& handle, int& texture_calls) = 0;
    // Set when the pixels changed: the next Ensure uploads them again.
    bool dirty_ = false;
    bool atlas_page_ = false;

private:
    TextureHandle handle_ = 0;
    bool failed_ = false;
};

// Releases every texture; each is created again when first needed.
void ReleaseAllTextureSlots();

// ---- Glyph atlas ----

constexpr int kAtlasSize = 1024;
// Every page holds a 2x2 white texel block at its origin, so untextured boxes may share any page's
// batch; its centre is this texture coordinate.
constexpr float kWhiteUv = 1.0f / kAtlasSize;

struct AtlasGlyph {
    int page = -1; // -1: nothing to draw (an empty bitmap)
    Vector2i position;
    Vector2i size;
    Vector2i bearing;
};

const AtlasGlyph& GetAtlasGlyph(int face, float px_size, uint32_t glyph);
std::shared_ptr<TextureSlot> GetAtlasPage(int page);
int GetAtlasPageCount();
// Forgets every glyph and page (a dp change, Shutdown).
void ClearAtlas();

// ---- Images and SVG ----

// A texture loaded by the render interface from a source; shared by all its users.
class ImageTexture : public TextureSlot {
public:
    explicit ImageTexture(String source) : source_(std::move(source)) {}
    const String& GetSource() const { return source_; }
    Vector2i GetDimensions() const { return dimensions_; }
    // Users are told (relaid out) when the loaded dimensions change.
    std::vector<ReplacedElement*> users;

protected:
    bool Create(RenderInterface* render, TextureHandle& handle, int& texture_calls) override;

private:
    String source_;
    Vector2i dimensions_;
};
std::shared_ptr<ImageTexture> GetImageTexture(const String& source);
bool ReleaseImageTexture(const String& source);

// An SVG file drawn at one pixel size, unpremultiplied; shared by all users of that size.
class SvgRaster : public TextureSlot {
public:
    bool ok = false;
    bool uses_current_color = false;
    Vector2i dimensions;
    std::vector<uint8_t> rgba;

protected:
    bool Create(RenderInterface* render, TextureHandle& handle, int& texture_calls) override;
};
// Rasterises (or finds) a file at a size. A file that cannot be read or parsed logs one warning
// naming it and gives a raster that is not ok.
std::shared_ptr<SvgRaster> GetSvgRaster(const String& path, Vector2i size);
long GetSvgRasterisations();
// Converts cairo's premultiplied native-endian ARGB32 to straight RGBA.
void UnpremultiplyArgb32(const uint8_t* argb, int stride, Vector2i size, std::vector<uint8_t>& rgba);

// ---- Geometry and batches ----

// One textured piece of an element's geometry, in px from its border box's top-left corner. A
// null texture is untextured: it samples the white texel and may join any atlas page's batch.
struct GeometryPiece {
    std::shared_ptr<TextureSlot> texture;
    std::vector<Vertex> vertices;
    std::vector<int> indices;
};

// Where one piece's vertices and indices went in the document's batches.
struct PieceSpan {
    const TextureSlot* texture = nullptr;
    int batch = 0;
    int vertex = 0;
    int vertex_count = 0;
    int index = 0;
    int index_count = 0;
};

// A clip rectangle (x0, y0, x1, y1) in context pixels.
using ClipRect = std::array<int, 4>;

// What the batch walk paints an element's subtree with.
struct PaintState {
    ClipRect clip{};
    int scissor = -1;
    int transform = -1;
    float opacity = 1.0f;
    // The clip inside the nearest positioned ancestor, which its absolute descendants get: the
    // clips of boxes outside their containing block chain do not apply to them.
    ClipRect positioned_clip{};
    friend bool operator==(const PaintState&, const PaintState&) = default;
};

// How far the batch walk has got: batches in use, the vertices and indices of the last one,
// the scissors, the painted elements and the matrices.
struct WalkPosition {
    size_t batches = 0;
    int vertices = 0;
    int indices = 0;
    size_t scissors = 0;
    int painted = 0;
    int matrices = 0;
    friend bool operator==(const WalkPosition&, const WalkPosition&) = default;
};

struct ElementGeometry {
    bool built = false;
    // Set when the pieces were rebuilt, until their vertices are in the batches again.
    bool fresh = true;
    // The border box's position in the document, as found by the batch build with this stamp.
    unsigned position_stamp = 0;
    Vector2f border_position;
    Box box;
    std::vector<TextFragment> fragments;
    std::vector<GeometryPiece> pieces;

    // How the batch build with stamp `paint_stamp` painted the element: its place in paint
    // order, whether its pieces were emitted, and if so with what origin, opacity, clip and
    // transform, and where (one span per piece).
    unsigned paint_stamp = 0;
    int paint_order = 0;
    bool emitted = false;
    Vector2f origin;
    float opacity = 1.0f;
    int transform = -1;
    std::array<int, 4> clip{};
    std::vector<PieceSpan> spans;

    // How the batch walk with stamp `subtree_stamp` painted the element's whole subtree: from
    // which walk position with which state, and where it left the walk (stamp 0: not known, or
    // an open select list inside, which is painted apart).
    unsigned subtree_stamp = 0;
    PaintState subtree_state;
    WalkPosition subtree_entry;
    WalkPosition subtree_exit;
};

struct RenderAccess {
    static std::shared_ptr<ElementGeometry>& Geometry(Element* e) { return e->geometry_; }
    static int& TransformIndex(Element* e) { return e->transform_index_; }
    static const std::vector<ElementPtr>& Children(const Element* e) { return e->children_; }
    static bool& PaintMoved(Element* e) { return e->paint_moved_; }
    static bool& PaintPath(Element* e) { return e->paint_path_; }
    static void MarkPaintPath(Element* e) { e->MarkPaintPath(); }
    // The values as resolved by the last Update, without checking the ancestors again.
    static const ComputedValues& Values(const Element* e) { return e->computed_; }
    // Element::AbsoluteBorderPosition, each element's position kept in its geometry for the
    // batch build with `stamp`, so that a walk down the tree finds its offset parents' at once.
    static Vector2f BorderPosition(Element* e, unsigned stamp) {
        ElementGeometry* g = e->geometry_.get();
        if (g && g->position_stamp == stamp) return g->border_position;
        Vector2f position = e->relative_offset_;
        if (Element* parent = e->offset_parent_) {
            const Vector2f base = BorderPosition(parent, stamp);
            const Vector2f padding = parent->box_.GetPosition(BoxArea::Padding);
            const Vector2f scroll = e->scrolls_with_parent_ ? parent->scroll_offset_ : Vector2f{};
            position = {base.x + padding.x + e->relative_offset_.x - scroll.x,
                        base.y + padding.y + e->relative_offset_.y - scroll.y};
        }
        if (g) {
            g->position_stamp = stamp;
            g->border_position = position;
        }
        return position;
    }
};

struct Batch {
    std::shared_ptr<TextureSlot> texture; // null: no texture
    int scissor = -1;                     // index into the scissor table, -1 for none
    int transform = -1;                   // index into the matrix table, -1 for identity
    std::vector<Vertex> vertices;
    std::vector<int> indices;
};

struct DocumentBatches {
    std::vector<Batch> batches;
    std::vector<std::array<int, 4>> scissors;
    std::vector<Matrix4f> matrices;
    std::vector<Element*> transformed; // the element behind each matrix
    bool built = false;
    // What the build's batches depend on besides the elements: the stamp it left in each painted
    // element's geometry, how many it painted, the context's size and the first atlas page.
    unsigned stamp = 0;
    int painted = 0;
    Vector2i context;
    const TextureSlot* atlas_page = nullptr;
};

// Rebuilds an element's geometry when its paint changed or its box or text moved inside it.
// Returns true when it was rebuilt.
bool BuildGeometry(Element* element, bool paint_dirty);
void BuildBatches(ElementDocument* document, DocumentBatches& out);
// Forgets where the subtree's elements were painted, when they stop being painted (hidden,
// destroyed, taken out of the tree): a rewrite must not take an old place for a current one.
void ForgetPaint(Element* element);
// Brings the batches up to date after geometry rebuilds and moved boxes, giving what
// BuildBatches would: while the paint order, scissors, pieces and vertex counts are those of the
// last build, the vertices of rebuilt or moved elements (and the matrices) are written again in
// place; from the first element that differs on, the batches are built. True when nothing
// had to be built.
bool RewriteBatches(ElementDocument* document, DocumentBatches& batches);
// Recomputes the matrix table; false when the set of transformed elements changed.
bool UpdateMatrices(DocumentBatches& batches);
void RenderBatches(const DocumentBatches& batches, RenderInterface* render, Stats& stats);

// Geometry helpers for elements that draw content of their own (in px from the border box).
void AddShapedText(ElementGeometry& g, const ShapedText& text, Vector2f origin, Colourb colour);
void AddSolidRect(ElementGeometry& g, Vector2f a, Vector2f b, Colourb colour);
void AddImageRect(ElementGeometry& g, const std::shared_ptr<TextureSlot>& texture, Vector2f a, Vector2f b,
                  Colourb colour);
bool HasTransform(Element* element);

// The element's own transform about its border box's centre, in absolute px (identity without one).
Matrix4f LocalTransform(Element* element);
Matrix4f Multiply(const Matrix4f& a, const Matrix4f& b);
Vector2f TransformPoint(const Matrix4f& m, Vector2f p);
// The inverse of a 2D affine matrix; false when it is singular.
bool InvertAffine(const Matrix4f& m, Matrix4f& out);

// Appends a rounded rectangle's outline: for each corner `segments + 1` points, clockwise from
// the top-left corner's left end (a corner of radius 0 repeats its point).
void RoundedOutline(Vector2f origin, Vector2f size, const std::array<float, 4>& radii, int segments,
                    std::vector<Vector2f>& points);

// Forgets the atlas, the broken-file reports and the counters (at Shutdown).
void ResetTextures();
// The debugger's outline of the hovered box, after the documents.
void RenderDebugOutline(Context* context, RenderInterface* render);

} // namespace quarndoc
