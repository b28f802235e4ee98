// Rendering: geometry cached per element (rounded backgrounds, border rings, text quads from the
// glyph atlas, image quads), paint order, batches with scissors and a matrix table, and replay.
#include "render.h"

#include "text.h"

#include <quarndoc/controls.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarndoc {

namespace {

using P = PropertyId;

// One clipping axis is enough: overflow hidden on x alone makes Paint cut the children on both
// axes.
bool Clips(const ComputedValues& v) {
    return v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible;
}

bool IsPositioned(const ComputedValues& v) { return v.position() != Style::Position::Static; }

// Resolves pixels and percentages, and every other unit counts as 0. With a reference of 80, 25%
// gives 20.
float Px(const ComputedValue& v, float reference) {
    if (v.unit == Unit::PX) return v.number;
    if (v.unit == Unit::PERCENT) return v.number * reference / 100.0f;
    return 0.0f;
}

Vertex MakeVertex(Vector2f p, Colourb c, Vector2f uv = {kWhiteUv, kWhiteUv}) { return Vertex{p, c, uv}; }

// Takes a as the top left and b as the bottom right corner. The indices count from the piece's own
// first vertex, and Emit shifts them again when the piece lands in a batch.
void AddQuad(GeometryPiece& piece, Vector2f a, Vector2f b, Colourb c, Vector2f uv0, Vector2f uv1) {
    const int base = int(piece.vertices.size());
    piece.vertices.push_back(MakeVertex(a, c, uv0));
    piece.vertices.push_back(MakeVertex({b.x, a.y}, c, {uv1.x, uv0.y}));
    piece.vertices.push_back(MakeVertex(b, c, uv1));
    piece.vertices.push_back(MakeVertex({a.x, b.y}, c, {uv0.x, uv1.y}));
    for (int i : {0, 1, 2, 0, 2, 3}) piece.indices.push_back(base + i);
}

// Roughly one segment for every 3 pixels of radius, within 4 to 16: radius 3 gives 4, radius 20
// gives 7 and radius 60 gives 16. Only a square corner gets 0.
int CornerSegments(float radius) {
    if (radius <= 0) return 0;
    return std::clamp(int(std::ceil(radius / 3.0f)), 4, 16);
}

// The box's radii, scaled down together where adjacent ones overlap.
std::array<float, 4> Radii(const ComputedValues& v, Vector2f size) {
    // Percentages are taken of the width for all four corners, so a percentage radius stays
    // circular on a box that is not square.
    std::array<float, 4> r{Px(v.Get(P::BorderTopLeftRadius), size.x), Px(v.Get(P::BorderTopRightRadius), size.x),
                           Px(v.Get(P::BorderBottomRightRadius), size.x), Px(v.Get(P::BorderBottomLeftRadius), size.x)};
    // One factor serves all corners, so the tightest side decides. A 100 by 40 box with four radii
    // of 30 fits at the top (60 of 100) but not at the left (60 of 40), so f is 2/3 and every
    // radius becomes 20.
    float f = 1.0f;
    auto limit = [&](float a, float b, float length) {
        if (a + b > length && a + b > 0) f = std::min(f, length / (a + b));
    };
    limit(r[0], r[1], size.x);
    limit(r[3], r[2], size.x);
    limit(r[0], r[3], size.y);
    limit(r[1], r[2], size.y);
    for (float& x : r) x = std::max(0.0f, x * f);
    return r;
}

// Writes the background and then the border ring into one piece, in coordinates relative to the
// border box's top left corner. Index order is paint order here, so the border covers the
// background, which reaches under it to the outer edge.
void AddBackgroundAndBorder(Element* e, const ComputedValues& v, const Box& box, GeometryPiece& piece) {
    const Vector2f size = box.GetSize(BoxArea::Border);
    if (size.x <= 0 || size.y <= 0) return;
    // Widths become whole pixels, and a border that exists never rounds away: 0.3 gives 1, 1.4
    // gives 1 and 2.5 gives 3.
    auto border = [&](BoxEdge edge) {
        float w = box.GetEdge(BoxArea::Border, edge);
        return w > 0 ? std::max(1.0f, std::round(w)) : 0.0f;
    };
    const std::array<float, 4> widths{border(BoxEdge::Top), border(BoxEdge::Right), border(BoxEdge::Bottom),
                                      border(BoxEdge::Left)};
    const std::array<Colourb, 4> colours{v.Get(P::BorderTopColor).colour, v.Get(P::BorderRightColor).colour,
                                         v.Get(P::BorderBottomColor).colour, v.Get(P::BorderLeftColor).colour};
    const std::array<float, 4> radii = Radii(v, size);
    int segments = 0;
    // The roundest corner sets the count for all four, so that each corner has the same number of
    // points and the ring below can find a corner from a point's number alone. Square corners then
    // just repeat their point.
    for (float r : radii) segments = std::max(segments, CornerSegments(r));
    (void)e;

    std::vector<Vector2f> outer;
    RoundedOutline({0, 0}, size, radii, segments, outer);
    const Colourb bg = v.background_color();
    if (bg.alpha > 0) {
        const int base = int(piece.vertices.size());
        for (Vector2f p : outer) piece.vertices.push_back(MakeVertex(p, bg));
        // A triangle fan around the first point, which works because the outline is convex. Four
        // points give the triangles 0 1 2 and 0 2 3.
        for (int i = 1; i + 1 < int(outer.size()); ++i) {
            piece.indices.push_back(base);
            piece.indices.push_back(base + i);
            piece.indices.push_back(base + i + 1);
        }
    }
    if (widths == std::array<float, 4>{}) return;
    // The inner edge: the padding box with the radii less the adjacent border widths.
    const Vector2f inner_origin{widths[3], widths[0]};
    // Borders wider than the box together leave an empty inner edge instead of a negative size.
    const Vector2f inner_size{std::max(0.0f, size.x - widths[1] - widths[3]),
                              std::max(0.0f, size.y - widths[0] - widths[2])};
    // Each corner loses the wider of its two borders. A radius of 10 between borders of 2 and 6
    // leaves 4, and one that is thinner than its border becomes a square inner corner.
    const std::array<float, 4> inner_radii{std::max(0.0f, radii[0] - std::max(widths[3], widths[0])),
                                           std::max(0.0f, radii[1] - std::max(widths[0], widths[1])),
                                           std::max(0.0f, radii[2] - std::max(widths[1], widths[2])),
                                           std::max(0.0f, radii[3] - std::max(widths[2], widths[3]))};
    std::vector<Vector2f> inner;
    // The segment count must be the same as for the outer edge: the ring joins outer point i to
    // inner point i.
    RoundedOutline(inner_origin, inner_size, inner_radii, segments, inner);
    // Segment i joins point i and i + 1. Corner k (k = 0 top-left, clockwise) spans segments
    // k * (segments + 1) .. + segments - 1; its first half belongs to the side before it, the
    // second half to the side after it; the segment after a corner is a straight side.
    const int per_corner = segments + 1;
    const int n = int(outer.size());
    // With 4 segments a corner takes 5 numbers and n is 20. For the top left corner, i = 0 and 1
    // are painted as left border, 2 and 3 as top border, and 4 is the straight top side.
    for (int i = 0; i < n; ++i) {
        const int corner = i / per_corner;
        const int within = i % per_corner;
        int side;
        // This test has to come first. With square corners segments is 0, so within is 0 for every
        // i and each of the four segments is a straight side.
        if (within == segments)
            side = corner; // the straight side after the corner: top, right, bottom, left
        else
            side = (within * 2 < segments) ? (corner + 3) % 4 : corner;
        if (widths[size_t(side)] <= 0 || colours[size_t(side)].alpha == 0) continue;
        // The last segment runs back to point 0, which closes the ring on the left side.
        const int j = (i + 1) % n;
        const Colourb c = colours[size_t(side)];
        const int base = int(piece.vertices.size());
        piece.vertices.push_back(MakeVertex(outer[size_t(i)], c));
        piece.vertices.push_back(MakeVertex(outer[size_t(j)], c));
        piece.vertices.push_back(MakeVertex(inner[size_t(j)], c));
        piece.vertices.push_back(MakeVertex(inner[size_t(i)], c));
        for (int k : {0, 1, 2, 0, 2, 3}) piece.indices.push_back(base + k);
    }
}

// Pieces are painted in the order in which their textures were first asked for. Use the returned
// reference before asking for another piece, since adding one can move the others.
GeometryPiece& PieceFor(ElementGeometry& g, const std::shared_ptr<TextureSlot>& texture) {
    for (GeometryPiece& p : g.pieces)
        if (p.texture == texture) return p;
    g.pieces.push_back({texture, {}, {}});
    return g.pieces.back();
}

} // namespace

// Lays the runs out one after another from origin.x, with origin.y as the baseline. Glyphs from
// different atlas pages end up in different pieces.
void AddShapedText(ElementGeometry& g, const ShapedText& text, Vector2f origin, Colourb colour) {
    float pen = origin.x;
    for (const auto& run : text.runs) {
        for (const ShapedGlyph& glyph : run->glyphs) {
            const AtlasGlyph& a = GetAtlasGlyph(run->face, run->px_size, glyph.glyph);
            // A glyph without a page, as a blank may be, draws nothing but still moves the pen.
            if (a.page >= 0) {
                // Only the baseline is rounded here, and x stays fractional until Placed snaps the
                // vertex. y grows down, so a positive y_offset raises the glyph.
                const Vector2f p0{pen + glyph.x_offset + float(a.bearing.x),
                                  std::round(origin.y) - glyph.y_offset + float(a.bearing.y)};
                const Vector2f p1{p0.x + float(a.size.x), p0.y + float(a.size.y)};
                const float s = 1.0f / kAtlasSize;
                AddQuad(PieceFor(g, GetAtlasPage(a.page)), p0, p1, colour,
                        {float(a.position.x) * s, float(a.position.y) * s},
                        {float(a.position.x + a.size.x) * s, float(a.position.y + a.size.y) * s});
            }
            pen += glyph.x_advance;
        }
    }
}

// The null texture stands for plain colour. Such a piece is drawn from an atlas page through the
// white texel, which lets it share a batch with text.
void AddSolidRect(ElementGeometry& g, Vector2f a, Vector2f b, Colourb colour) {
    AddQuad(PieceFor(g, nullptr), a, b, colour, {kWhiteUv, kWhiteUv}, {kWhiteUv, kWhiteUv});
}

// Stretches the whole texture over the rectangle; the colour is passed on with each vertex.
void AddImageRect(ElementGeometry& g, const std::shared_ptr<TextureSlot>& texture, Vector2f a, Vector2f b,
                  Colourb colour) {
    AddQuad(PieceFor(g, texture), a, b, colour, {0, 0}, {1, 1});
}

// Fills the element's cached pieces and returns whether they were built anew. Nothing here depends
// on where the element is on the page: the origin and opacity are added when the pieces go into a
// batch.
bool BuildGeometry(Element* e, bool paint_dirty) {
    if (!RenderAccess::Geometry(e)) RenderAccess::Geometry(e) = std::make_shared<ElementGeometry>();
    ElementGeometry& g = *RenderAccess::Geometry(e);
    // A new box or new text fragments mark the paint dirty (Element::SetBox, the inline layout),
    // so built geometry with clean paint is current.
    if (!paint_dirty && g.built) return false;
    auto* text = dynamic_cast<ElementText*>(e);
    if (!paint_dirty && g.built && g.box == e->GetBox() && (!text || g.fragments == text->GetFragments())) return false;
    g.built = true;
    // Tells BatchBuilder::Rewrite that the vertices in the batches are out of date even if the
    // element has not moved. Record and Rewrite clear it.
    g.fresh = true;
    // Paint passes by a subtree whose paint path flag is clear, so without this the new pieces
    // would not reach the batches.
    RenderAccess::MarkPaintPath(e);
    g.box = e->GetBox();
    g.pieces.clear();
    g.fragments.clear();
    if (text) g.fragments = text->GetFragments();
    const ComputedValues& v = e->GetComputedValues();
    // The pieces are already cleared, so a hidden element keeps an empty geometry. With visibility
    // only this element's own paint goes away; Paint still walks its children.
    if (v.display() == Style::Display::None || v.visibility() != Style::Visibility::Visible) return true;
    if (text) {
        for (const TextFragment& f : g.fragments)
            if (f.text) AddShapedText(g, *f.text, f.origin, v.color());
        return true;
    }
    if (e->GetTagName() == "#text") return true;
    // Asking for the plain colour piece first puts it below the textured ones. Solid rectangles
    // that the content adds go into this same piece, and so below its images whatever the order of
    // the calls.
    GeometryPiece& box_piece = PieceFor(g, nullptr);
    AddBackgroundAndBorder(e, v, g.box, box_piece);
    if (auto* replaced = dynamic_cast<ReplacedElement*>(e)) replaced->BuildContentGeometry(g);
    // A box with neither background nor border leaves its piece empty. Kept, it could open a batch
    // with nothing to draw.
    std::erase_if(g.pieces, [](const GeometryPiece& p) { return p.indices.empty(); });
    return true;
}

// ---- Transforms ----

Matrix4f Multiply(const Matrix4f& a, const Matrix4f& b) {
    // Matrices are stored by columns, so the element at row r and column c is m[c * 4 + r]. The
    // product applies b to a point first and then a, which is why parents go on the left.
    Matrix4f r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[size_t(k * 4 + row)] * b.m[size_t(c * 4 + k)];
            r.m[size_t(c * 4 + row)] = s;
        }
    return r;
}

Vector2f TransformPoint(const Matrix4f& m, Vector2f p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[13]};
}

// Inverts the 2D part only. Returns false and leaves out untouched when the matrix flattens the
// plane, such as a scale of 0.
bool InvertAffine(const Matrix4f& m, Matrix4f& out) {
    const float a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5], tx = m.m[12], ty = m.m[13];
    const float det = a * d - b * c;
    if (std::fabs(det) < 1e-12f) return false;
    out = Matrix4f{};
    out.m[0] = d / det;
    out.m[1] = -b / det;
    out.m[4] = -c / det;
    out.m[5] = a / det;
    // Uses the inverse terms set just above, so it must follow them. For scale 2 and translation
    // 10 they are 0.5 and -5: the point 3 maps to 16, and 16 * 0.5 - 5 is 3 again.
    out.m[12] = -(out.m[0] * tx + out.m[4] * ty);
    out.m[13] = -(out.m[1] * tx + out.m[5] * ty);
    return true;
}

namespace {

Matrix4f Translation(float x, float y) {
    Matrix4f t;
    t.m[12] = x;
    t.m[13] = y;
    return t;
}

} // namespace

// The matrix works on absolute document coordinates, as the batch vertices do, and turns about the
// centre of the border box. For a box from x = 100 to 150 scaled by 2, the centre is 125 and the
// left edge moves to 75.
Matrix4f LocalTransform(Element* e) {
    const TransformPtr& t = e->GetComputedValues().transform();
    if (!t || t->GetPrimitives().empty()) return Matrix4f{};
    const Vector2f pos = e->GetAbsoluteOffset(BoxArea::Border);
    const Vector2f size = e->GetBox().GetSize(BoxArea::Border);
    const Vector2f centre{pos.x + size.x / 2, pos.y + size.y / 2};
    Matrix4f m = Translation(centre.x, centre.y);
    for (const TransformPrimitive& p : t->GetPrimitives()) {
        Matrix4f step;
        if (const auto* tr = std::get_if<Translate2D>(&p)) {
            const bool percent = tr->unit == Unit::PERCENT;
            // Percentages refer to the element's own border box: x to its width, y to its height.
            step = Translation(percent ? tr->x * size.x / 100 : tr->x, percent ? tr->y * size.y / 100 : tr->y);
            if (tr->unit == Unit::DP)
                step = Translation(tr->x * StyleResolver::DpRatio(e), tr->y * StyleResolver::DpRatio(e));
        } else if (const auto* sc = std::get_if<Scale2D>(&p)) {
            step.m[0] = sc->x;
            step.m[5] = sc->y;
        } else if (const auto* ro = std::get_if<Rotate2D>(&p)) {
            const float r = ro->deg * std::numbers::pi_v<float> / 180.0f;
            // Because y grows down, a positive angle turns clockwise on the screen.
            step.m[0] = std::cos(r);
            step.m[1] = std::sin(r);
            step.m[4] = -std::sin(r);
            step.m[5] = std::cos(r);
        }
        // Each step is multiplied on the right, so the last primitive in the list acts on a point
        // first.
        m = Multiply(m, step);
    }
    return Multiply(m, Translation(-centre.x, -centre.y));
}

bool HasTransform(Element* e) {
    const TransformPtr& t = e->GetComputedValues().transform();
    return t && !t->GetPrimitives().empty();
}

// ---- Batches ----

namespace {

// The vertex a piece's vertex becomes in a batch: snapped to whole pixels (floor of x + 0.5 is
// much cheaper than round here) and faded by the opacity.
Vertex Placed(Vertex vert, Vector2f origin, float opacity) {
    // The sum is snapped, not its parts, so edges that meet at the same fractional position land
    // on the same pixel. This happens before the batch's matrix is applied.
    vert.position = {std::floor(origin.x + vert.position.x + 0.5f), std::floor(origin.y + vert.position.y + 0.5f)};
    if (opacity < 1.0f) vert.colour.alpha = uint8_t(std::lround(vert.colour.alpha * opacity));
    return vert;
}

// Walks a document in paint order. Building, it emits every element's pieces into new batches
// and notes in its geometry where they went; rewriting, it checks that each element would be
// painted into the same places and writes the vertices of those rebuilt or moved there.
class BatchBuilder {
public:
    // Clips never reach outside the context: its box is the clip of fixed boxes.
    BatchBuilder(DocumentBatches& out, Vector2i context, bool rewrite)
        : out_(out), context_{0, 0, std::max(0, context.x), std::max(0, context.y)}, stamp_(NextStamp()),
          rewrite_(rewrite) {}

    // The state outside everything: clipped to the context, no scissor, no matrix, full opacity.
    PaintState Root() const { return {context_, -1, -1, 1.0f, context_}; }
    unsigned Stamp() const { return stamp_; }
    // Elements painted so far, and whether a rewrite found the batches' shape still fits.
    // Ends the walk: what the build had beyond it is dropped. True when a rewrite kept the
    // build's batches throughout, only their vertices and matrices written again.
    bool Finish() {
        // Trims the last batch and the tables first; the resize below then removes batches left
        // from a longer earlier build.
        DropTheRest();
        out_.batches.resize(at_.batches);
        out_.painted = at_.painted;
        return !rebuilt_;
    }

    // Paints an element's subtree. Rewriting, a subtree whose paint and positions are as the
    // build (or a rewrite since) left them is passed by when the walk reaches it where and with
    // the state it did then; `moved` is set below an element whose box, offsets, scrolling,
    // values or children changed, whose whole subtree is walked.
    void Paint(Element* e, const PaintState& parent, std::vector<Element*>* open_boxes, bool moved = false) {
        const ComputedValues& v = RenderAccess::Values(e);
        if (v.display() == Style::Display::None || e->IsDead()) {
            // Hidden since the last walk (or changed while hidden).
            if (RenderAccess::PaintMoved(e)) ForgetPaint(e);
            RenderAccess::PaintMoved(e) = false;
            return;
        }
        // With a null open_boxes the test is off, so the second round in PaintDocument really
        // paints the box instead of putting it off again.
        if (open_boxes && v.visibility() == Style::Visibility::Visible && e->GetTagName() == "selectbox") {
            // An open select list is painted last in its document, unclipped.
            open_boxes->push_back(e);
            return;
        }
        ElementGeometry* g = RenderAccess::Geometry(e).get();
        const WalkPosition entry = at_;
        // Both the entry position and the inherited state must match. If an earlier sibling now
        // takes more vertices, the entry differs and this subtree is walked even though nothing in
        // it changed.
        if (rewrite_ && !moved && !RenderAccess::PaintPath(e) && g && g->subtree_stamp == out_.stamp &&
            g->subtree_entry == entry && g->subtree_state == parent) {
            at_ = g->subtree_exit;
            return;
        }
        moved = moved || RenderAccess::PaintMoved(e);
        RenderAccess::PaintMoved(e) = false;
        RenderAccess::PaintPath(e) = false;
        const size_t open_before = open_boxes ? open_boxes->size() : 0;
        PaintState state = parent;
        // Opacity multiplies down the tree: 0.5 inside 0.5 gives 0.25. It fades each vertex by
        // itself, so overlapping elements in a faded subtree show through one another.
        state.opacity *= std::clamp(v.opacity(), 0.0f, 1.0f);
        const TransformPtr& t = v.transform();
        const bool transformed = t && !t->GetPrimitives().empty();
        int& index = RenderAccess::TransformIndex(e);
        // Later matrices and batches refer to matrices by index, so a rewrite holds only while the
        // same elements are transformed in the same order. A transform gained, lost or out of step
        // means building from here on.
        if (rewrite_ && (transformed ? index != at_.matrices || at_.matrices >= int(out_.transformed.size()) ||
                                           out_.transformed[size_t(at_.matrices)] != e
                                     : index >= 0))
            SwitchToBuild();
        if (transformed) {
            const Matrix4f matrix = Multiply(
                state.transform >= 0 ? out_.matrices[size_t(state.transform)] : Matrix4f{}, LocalTransform(e));
            if (rewrite_) {
                out_.matrices[size_t(at_.matrices)] = matrix;
            } else {
                index = at_.matrices;
                out_.matrices.push_back(matrix);
                out_.transformed.push_back(e);
            }
            // Descendants take this index as their state, so every matrix already contains those
            // of its transformed ancestors.
            state.transform = at_.matrices++;
        } else if (!rewrite_) {
            index = -1;
        }
        if (g) {
            // These are two separate tests on purpose: when the rewrite fails, the switch clears
            // rewrite_ and the next line records this same element.
            if (rewrite_ && !Rewrite(e, *g, state)) SwitchToBuild();
            if (!rewrite_) Record(e, *g, state);
        }
        // The element's own pieces are already placed, so its clip touches only its children.
        if (Clips(v)) {
            const Vector2f p = Offset(e, BoxArea::Padding);
            const Vector2f s = e->GetBox().GetSize(BoxArea::Padding);
            ClipRect r{int(std::round(p.x)), int(std::round(p.y)), int(std::round(p.x + s.x)),
                       int(std::round(p.y + s.y))};
            // Cuts the box with the inherited clip; even k are x, odd k are y. With a clip from 0
            // to 100, a box from 80 to 150 becomes 80 to 100, and one from 120 to 150 becomes the
            // empty 100 to 100.
            for (int k = 0; k < 4; ++k)
                r[size_t(k)] = std::clamp(r[size_t(k)], state.clip[k & 1], state.clip[2 + (k & 1)]);
            state.clip = r;
            // The index belonged to the old clip. -1 makes Scissor look the new one up, and only
            // if something is painted with it.
            state.scissor = -1;
        }
        // Absolute children take this clip, so they escape the clipping of static ancestors
        // between them and the nearest positioned one.
        if (IsPositioned(v) || e == e->GetOwnerDocument()) state.positioned_clip = state.clip;
        const std::vector<ElementPtr>& children = RenderAccess::Children(e);
        const size_t dom = size_t(e->GetNumChildren(false));
        // Static children are painted first and positioned ones over them; within each pass the
        // tree order decides.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < dom; ++i) {
                Element* c = children[i].get();
                const Style::Position position = RenderAccess::Values(c).position();
                if ((position != Style::Position::Static) != (pass == 1)) continue;
                if (position == Style::Position::Absolute || position == Style::Position::Fixed) {
                    PaintState out_of_flow = state;
                    out_of_flow.clip = position == Style::Position::Fixed ? context_ : state.positioned_clip;
                    if (out_of_flow.clip != state.clip) out_of_flow.scissor = -1;
                    Paint(c, out_of_flow, open_boxes, moved);
                } else {
                    Paint(c, state, open_boxes, moved);
                }
            }
        // Children beyond the DOM count come last, over both passes, whatever their position.
        for (size_t i = dom; i < children.size(); ++i) Paint(children[i].get(), state, open_boxes, moved);
        if (g) {
            // A subtree that put off an open select list must be walked every time: passing it by
            // would leave the list out of open_boxes and so unpainted. Stamp 0 never matches a
            // build.
            g->subtree_stamp = open_boxes && open_boxes->size() != open_before ? 0 : out_.stamp;
            g->subtree_state = parent;
            g->subtree_entry = entry;
            g->subtree_exit = at_;
        }
    }

private:
    // Stamps start at 1, so that no fresh geometry looks placed.
    static unsigned NextStamp() {
        static unsigned last = 0;
        // Skips 0 if the counter wraps round, since 0 marks geometry that has no place.
        if (++last == 0) ++last;
        return last;
    }
    // Element::GetAbsoluteOffset through the positions this build has found.
    Vector2f Offset(Element* e, BoxArea area) const {
        // Positions are cached under this walk's own stamp, which a rewrite also takes anew. The
        // places in the batches are compared with out_.stamp, which only a full build changes.
        const Vector2f border = RenderAccess::BorderPosition(e, stamp_);
        const Vector2f offset = e->GetBox().GetPosition(area);
        return {border.x + offset.x, border.y + offset.y};
    }

    // The scissor a piece gets. Rewriting, the build's table is followed instead of added to:
    // -2 when the build would add a rect that is not the next one there.
    int Scissor(PaintState& state) {
        if (state.clip == context_) return -1;
        if (state.scissor < 0) {
            // The clip holds left, top, right and bottom, the table x, y, width and height: {10,
            // 20, 110, 70} is stored as {10, 20, 100, 50}.
            const std::array<int, 4> rect{state.clip[0], state.clip[1], state.clip[2] - state.clip[0],
                                          state.clip[3] - state.clip[1]};
            // Compares with the latest rectangle only, so one that returns after another gets a
            // second entry. A rewrite must make the same choice to arrive at the same indices.
            if (at_.scissors == 0 || out_.scissors[at_.scissors - 1] != rect) {
                if (!rewrite_)
                    out_.scissors.push_back(rect);
                else if (at_.scissors >= out_.scissors.size() || out_.scissors[at_.scissors] != rect)
                    return -2;
                ++at_.scissors;
            }
            // The state is passed by reference, so the element's further pieces and its children
            // reuse the index without a search.
            state.scissor = int(at_.scissors) - 1;
        }
        return state.scissor;
    }

    // Where the build puts a piece: the last batch when it shares its texture, scissor and
    // transform, else a new one; `fresh` is set for a new one.
    PieceSpan Place(const GeometryPiece& piece, int scissor, int transform, bool& fresh) const {
        fresh = true;
        // Only the last batch is a candidate: joining an earlier one would paint the piece below
        // what came between.
        if (at_.batches > 0) {
            const Batch& batch = out_.batches[at_.batches - 1];
            const bool same_texture = batch.texture == piece.texture ||
                                      (!piece.texture && batch.texture && batch.texture->IsAtlasPage());
            fresh = !same_texture || batch.scissor != scissor || batch.transform != transform;
        }
        // After 40 vertices and 60 indices in the last batch, a quad that fits gets vertex 40 and
        // index 60 there; one that does not fit starts at 0 in the next batch.
        return {piece.texture.get(),      int(at_.batches) - (fresh ? 0 : 1),
                fresh ? 0 : at_.vertices, int(piece.vertices.size()),
                fresh ? 0 : at_.indices,  int(piece.indices.size())};
    }

    void Advance(const PieceSpan& span) {
        at_.batches = size_t(span.batch) + 1;
        at_.vertices = span.vertex + span.vertex_count;
        at_.indices = span.index + span.index_count;
    }

    // From here on the walk builds: what follows the part found to fit is dropped (the buffers
    // kept for reuse).
    void SwitchToBuild() {
        rewrite_ = false;
        rebuilt_ = true;
        // Later entries are appended with push_back, so the tables must end exactly at the walk's
        // position for the indices to be right.
        DropTheRest();
    }

    void DropTheRest() {
        if (at_.batches > 0) {
            // The last batch may hold pieces of elements not reached yet, so it is cut at the
            // walk's position. Batches after it stay, and Emit clears each as it reuses it.
            Batch& last = out_.batches[at_.batches - 1];
            last.vertices.resize(size_t(at_.vertices));
            last.indices.resize(size_t(at_.indices));
        }
        out_.scissors.resize(at_.scissors);
        out_.matrices.resize(size_t(at_.matrices));
        out_.transformed.resize(size_t(at_.matrices));
    }

    void Record(Element* e, ElementGeometry& g, PaintState& state) {
        g.paint_stamp = out_.stamp;
        // The number is used up even by an invisible element, so that Rewrite can compare the
        // order of all of them.
        g.paint_order = at_.painted++;
        g.emitted = state.opacity > 0;
        g.fresh = false;
        g.spans.clear();
        // A fully transparent element has no spans. Once its opacity rises above 0, Rewrite sees
        // the difference and a build takes over.
        if (!g.emitted) return;
        g.origin = Offset(e, BoxArea::Border);
        g.opacity = state.opacity;
        for (const GeometryPiece& piece : g.pieces) g.spans.push_back(Emit(piece, g.origin, state));
    }

    // Whether the element is painted where the build put it, with pieces of the same shape; if
    // so, its vertices are written again when its pieces or their origin or opacity changed.
    bool Rewrite(Element* e, ElementGeometry& g, PaintState& state) {
        if (g.paint_stamp != out_.stamp || g.paint_order != at_.painted || g.emitted != (state.opacity > 0))
            return false;
        if (!g.emitted) {
            ++at_.painted;
            g.fresh = false;
            return true;
        }
        if (g.pieces.size() != g.spans.size()) return false;
        // Checked before anything moves on, so that a build may take over at this element.
        const PaintState before = state;
        const WalkPosition at_before = at_;
        auto undo = [&] {
            state = before;
            at_ = at_before;
            return false;
        };
        // The first pass only compares. Vertices are written once every piece is known to fit, so
        // a failure leaves nothing half written.
        for (size_t k = 0; k < g.pieces.size(); ++k) {
            const GeometryPiece& piece = g.pieces[k];
            const PieceSpan& span = g.spans[k];
            const int scissor = Scissor(state);
            bool fresh_batch = false;
            const PieceSpan place = Place(piece, scissor, state.transform, fresh_batch);
            if (scissor == -2 || place.texture != span.texture || place.batch != span.batch ||
                place.vertex != span.vertex || place.index != span.index || place.vertex_count != span.vertex_count ||
                place.index_count != span.index_count || size_t(span.batch) >= out_.batches.size())
                return undo();
            const Batch& batch = out_.batches[size_t(span.batch)];
            // For a piece that joins a batch, Place has already compared these three. One that
            // opens a batch has to be checked against the batch stored there.
            if (fresh_batch && (batch.texture != (piece.texture ? piece.texture : GetAtlasPage(0)) ||
                                batch.scissor != scissor || batch.transform != state.transform))
                return undo();
            if (size_t(span.vertex + span.vertex_count) > batch.vertices.size() ||
                size_t(span.index + span.index_count) > batch.indices.size())
                return undo();
            // Rewriting never writes indices, so rebuilt pieces must have the same ones. With the
            // span at vertex 40, a piece index of 2 has to be found as 42.
            if (g.fresh) {
                const int* indices = batch.indices.data() + span.index;
                for (size_t i = 0; i < piece.indices.size(); ++i)
                    if (indices[i] != span.vertex + piece.indices[i]) return undo();
            }
            Advance(span);
        }
        ++at_.painted;
        const Vector2f origin = Offset(e, BoxArea::Border);
        // Nothing visible changed, so the vertices in the batch are still right.
        if (!g.fresh && origin == g.origin && state.opacity == g.opacity) return true;
        for (size_t k = 0; k < g.pieces.size(); ++k) {
            const GeometryPiece& piece = g.pieces[k];
            Vertex* out = out_.batches[size_t(g.spans[k].batch)].vertices.data() + g.spans[k].vertex;
            for (const Vertex& vert : piece.vertices) *out++ = Placed(vert, origin, state.opacity);
        }
        g.fresh = false;
        g.origin = origin;
        g.opacity = state.opacity;
        return true;
    }

    PieceSpan Emit(const GeometryPiece& piece, Vector2f origin, PaintState& state) {
        const int scissor = Scissor(state);
        bool fresh_batch = false;
        const PieceSpan span = Place(piece, scissor, state.transform, fresh_batch);
        if (fresh_batch) {
            // The last build's batches are reused, keeping their buffers.
            if (at_.batches == out_.batches.size()) out_.batches.emplace_back();
            Batch& batch = out_.batches[at_.batches];
            // A batch opened by plain colour is bound to the first atlas page, so text from that
            // page can join it later.
            batch.texture = piece.texture ? piece.texture : GetAtlasPage(0);
            batch.scissor = scissor;
            batch.transform = state.transform;
            batch.vertices.clear();
            batch.indices.clear();
        }
        // Looked up again here because emplace_back may have moved the batches.
        Batch& batch = out_.batches[size_t(span.batch)];
        for (const Vertex& vert : piece.vertices) batch.vertices.push_back(Placed(vert, origin, state.opacity));
        for (int i : piece.indices) batch.indices.push_back(span.vertex + i);
        Advance(span);
        return span;
    }

    DocumentBatches& out_;
    // Left, top, right and bottom in pixels, never with a negative extent.
    const ClipRect context_;
    const unsigned stamp_;
    bool rewrite_;
    bool rebuilt_ = false;
    WalkPosition at_;
};

// Without a context the limit is 16777216 pixels each way, in practice no clipping.
Vector2i ContextSize(ElementDocument* document) {
    Context* context = document->GetContext();
    return context ? context->GetDimensions() : Vector2i{1 << 24, 1 << 24};
}

// Paints the document and then its open select lists.
void PaintDocument(ElementDocument* document, BatchBuilder& builder) {
    std::vector<Element*> open_boxes;
    builder.Paint(document, builder.Root(), &open_boxes);
    // Starting from the root state also means that a list does not inherit the opacity or matrix
    // of the elements around it.
    for (Element* box : open_boxes) builder.Paint(box, builder.Root(), nullptr);
}

} // namespace

// Clears the stamps in the whole subtree, so that the next rewrite builds as soon as it reaches
// any of these elements.
void ForgetPaint(Element* e) {
    if (ElementGeometry* g = RenderAccess::Geometry(e).get()) {
        g->paint_stamp = 0;
        g->subtree_stamp = 0;
    }
    for (const ElementPtr& c : RenderAccess::Children(e)) ForgetPaint(c.get());
}

void BuildBatches(ElementDocument* document, DocumentBatches& out) {
    // The batches themselves are not cleared here: Emit reuses them with their buffers and Finish
    // drops the surplus.
    out.scissors.clear();
    out.matrices.clear();
    out.transformed.clear();
    out.built = true;
    out.context = ContextSize(document);
    out.atlas_page = GetAtlasPage(0).get();
    BatchBuilder builder(out, out.context, false);
    // Must be set before painting, because Record copies it into each element's geometry.
    out.stamp = builder.Stamp();
    PaintDocument(document, builder);
    builder.Finish();
}

bool RewriteBatches(ElementDocument* document, DocumentBatches& batches) {
    // The context size is the root clip and the first atlas page is the texture of plain colour,
    // so a change of either touches places all over the batches.
    if (!batches.built || batches.context != ContextSize(document) || batches.atlas_page != GetAtlasPage(0).get()) {
        BuildBatches(document, batches);
        return false;
    }
    BatchBuilder builder(batches, batches.context, true);
    PaintDocument(document, builder);
    return builder.Finish();
}

// Recomputes the matrices alone, without a walk. It covers just the elements that had a transform
// when the table was made, and returns false if one has lost it; the matrices before that one are
// then already new.
bool UpdateMatrices(DocumentBatches& batches) {
    for (size_t i = 0; i < batches.transformed.size(); ++i) {
        Element* e = batches.transformed[i];
        if (!HasTransform(e)) return false;
        Matrix4f parent;
        for (Element* a = e->GetParentNode(); a; a = a->GetParentNode()) {
            // Paint lists an element before its descendants, so an ancestor's matrix is found
            // among the first i entries and is already up to date. The nearest transformed
            // ancestor is enough, as its matrix includes those above it.
            auto it = std::find(batches.transformed.begin(), batches.transformed.begin() + long(i), a);
            if (it != batches.transformed.begin() + long(i)) {
                parent = batches.matrices[size_t(it - batches.transformed.begin())];
                break;
            }
        }
        batches.matrices[i] = Multiply(parent, LocalTransform(e));
    }
    return true;
}

// Tracks the scissor and matrix in force, so the render interface is called only when they change
// from one batch to the next.
void RenderBatches(const DocumentBatches& batches, RenderInterface* render, Stats& stats) {
    int scissor = -1;
    int transform = -1;
    render->EnableScissorRegion(false);
    render->SetTransform(nullptr);
    for (const Batch& b : batches.batches) {
        TextureHandle handle = 0;
        if (b.texture) {
            // A batch whose texture is not ready is left out before any state changes, so the
            // tracked values still match what the interface was told.
            if (!b.texture->Ensure(render, stats.texture_calls)) continue;
            handle = b.texture->GetHandle();
        }
        if (b.scissor != scissor) {
            if (b.scissor < 0) {
                render->EnableScissorRegion(false);
            } else {
                const auto& r = batches.scissors[size_t(b.scissor)];
                if (scissor < 0) render->EnableScissorRegion(true);
                render->SetScissorRegion(r[0], r[1], r[2], r[3]);
            }
            scissor = b.scissor;
        }
        if (b.transform != transform) {
            render->SetTransform(b.transform < 0 ? nullptr : &batches.matrices[size_t(b.transform)]);
            transform = b.transform;
        }
        // The vertices are already in document coordinates, so the translation is zero.
        render->RenderGeometry(const_cast<Vertex*>(b.vertices.data()), int(b.vertices.size()),
                               const_cast<int*>(b.indices.data()), int(b.indices.size()), handle, Vector2f{});
        ++stats.render_geometry_calls;
    }
    // Leaves the interface with no scissor and no matrix, as at the start.
    if (scissor >= 0) render->EnableScissorRegion(false);
    if (transform >= 0) render->SetTransform(nullptr);
}

// Appends 4 * (segments + 1) points clockwise from the left end of the top left arc. For a box at
// 0, 0 with radius 10 that arc runs from (0, 10) to (10, 0).
void RoundedOutline(Vector2f o, Vector2f s, const std::array<float, 4>& radii, int segments,
                    std::vector<Vector2f>& points) {
    // Corner centres and the angle each arc starts at (y grows down; 180 degrees is the left).
    const std::array<Vector2f, 4> centres{
        Vector2f{o.x + radii[0], o.y + radii[0]}, Vector2f{o.x + s.x - radii[1], o.y + radii[1]},
        Vector2f{o.x + s.x - radii[2], o.y + s.y - radii[2]}, Vector2f{o.x + radii[3], o.y + s.y - radii[3]}};
    const float pi = std::numbers::pi_v<float>;
    for (int k = 0; k < 4; ++k) {
        const float start = pi + float(k) * pi / 2;
        for (int i = 0; i <= segments; ++i) {
            // With 0 segments the arc is one point and the division is avoided; with a radius of 0
            // that point is the corner itself.
            const float a = start + (segments ? float(i) / float(segments) : 0.0f) * pi / 2;
            points.push_back({centres[size_t(k)].x + radii[size_t(k)] * std::cos(a),
                              centres[size_t(k)].y + radii[size_t(k)] * std::sin(a)});
        }
    }
}

} // namespace quarndoc
