// The software rasteriser of recorded geometry.
#include <quarndoc_testing/doc_fixture.h>

#include <algorithm>
#include <cmath>

namespace quarndoc_testing {

using namespace quarndoc;

namespace {

// Replays recorded draw calls into a float RGBA image whose pixels can then be read as bytes. The
// constructor takes the calls in recorded order, since later ones blend over earlier ones, and
// does its work triangle by triangle: place the corners, limit the scan to the scissor, weigh the
// corners at the pixel centre, then texture and blend. Points go through a column-major matrix
// with z taken as 0 and no division by w, so perspective has no effect here.
Vector2f Apply(const std::optional<Matrix4f>& m, Vector2f p) {
    if (!m) return p;
    const auto& a = m->m;
    return {a[0] * p.x + a[4] * p.y + a[12], a[1] * p.x + a[5] * p.y + a[13]};
}

// Twice the signed area of the triangle a, b, p; the sign tells on which side of the line a to b
// the point lies. For (0, 0), (10, 0), (0, 10) it is 100.
float Edge(Vector2f a, Vector2f b, Vector2f p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

} // namespace

RasterImage::RasterImage(const RecordingRenderInterface& render, Vector2i size)
    : size_(size), pixels_(size_t(size.x) * size_t(size.y) * 4, 0.0f) {
    for (const auto& call : render.geometry) {
        const RecordingRenderInterface::Texture* texture = nullptr;
        if (call.texture != 0) {
            auto it = render.textures.find(call.texture);
            if (it == render.textures.end()) continue; // a released or unknown handle draws nothing
            texture = &it->second;
        }
        int x_min = 0, y_min = 0, x_max = size.x, y_max = size.y;
        if (call.scissor) {
            const auto& s = *call.scissor;
            // The scissor is x, y, width, height, and the maxima are exclusive: {10, 10, 100, 50}
            // allows x 10 to 109. One wholly outside the image leaves an empty range, so nothing
            // is drawn.
            x_min = std::max(0, s[0]);
            y_min = std::max(0, s[1]);
            x_max = std::min(size.x, s[0] + s[2]);
            y_max = std::min(size.y, s[1] + s[3]);
        }
        for (size_t t = 0; t + 2 < call.indices.size(); t += 3) {
            const Vertex* v[3];
            Vector2f p[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = &call.vertices[size_t(call.indices[t + size_t(k)])];
                // The translation is added before the matrix, so the transform turns and scales
                // the offset too.
                p[k] = Apply(call.transform,
                             {v[k]->position.x + call.translation.x, v[k]->position.y + call.translation.y});
            }
            const float area = Edge(p[0], p[1], p[2]);
            // A triangle without area covers no pixel, and the weights below divide by the area.
            if (std::fabs(area) < 1e-6f) continue;
            const int x0 = std::max(x_min, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
            const int x1 = std::min(x_max, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
            const int y0 = std::max(y_min, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
            const int y1 = std::min(y_max, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    // The centre, nudged off the diagonals, so a pixel on an edge two triangles
                    // share is drawn by exactly one of them.
                    const Vector2f c{float(x) + 0.5f + 1.0f / 4096, float(y) + 0.5f + 1.0f / 8192};
                    // Dividing by the signed area makes the weights positive inside for either
                    // winding, and they add up to 1, so they can mix corner values directly.
                    float w0 = Edge(p[1], p[2], c) / area, w1 = Edge(p[2], p[0], c) / area,
                          w2 = Edge(p[0], p[1], c) / area;
                    if (w0 <= 0 || w1 <= 0 || w2 <= 0) continue;
                    float colour[4];
                    auto channel = [&](auto get) {
                        return (w0 * float(get(*v[0])) + w1 * float(get(*v[1])) + w2 * float(get(*v[2]))) / 255.0f;
                    };
                    colour[0] = channel([](const Vertex& q) { return q.colour.red; });
                    colour[1] = channel([](const Vertex& q) { return q.colour.green; });
                    colour[2] = channel([](const Vertex& q) { return q.colour.blue; });
                    colour[3] = channel([](const Vertex& q) { return q.colour.alpha; });
                    if (texture && texture->dimensions.x > 0 && texture->dimensions.y > 0) {
                        const float u = w0 * v[0]->tex_coord.x + w1 * v[1]->tex_coord.x + w2 * v[2]->tex_coord.x;
                        const float s = w0 * v[0]->tex_coord.y + w1 * v[1]->tex_coord.y + w2 * v[2]->tex_coord.y;
                        // Takes the nearest texel without filtering. The clamp matters at the far
                        // edge: with 40 texels, u = 1 gives 40, which becomes 39.
                        const int tx = std::clamp(int(u * float(texture->dimensions.x)), 0, texture->dimensions.x - 1);
                        const int ty = std::clamp(int(s * float(texture->dimensions.y)), 0, texture->dimensions.y - 1);
                        const uint8_t* texel =
                            &texture->rgba[(size_t(ty) * size_t(texture->dimensions.x) + size_t(tx)) * 4];
                        for (int k = 0; k < 4; ++k) colour[k] *= float(texel[k]) / 255.0f;
                    }
                    // Straight-alpha "over".
                    float* d = &pixels_[(size_t(y) * size_t(size.x) + size_t(x)) * 4];
                    // Half-transparent red over opaque blue gives a = 0.5 + 1 * 0.5 = 1, red 0.5
                    // and blue 0.5. The old d[3] is still needed in the loop, so the new alpha is
                    // stored last.
                    const float a = colour[3] + d[3] * (1 - colour[3]);
                    for (int k = 0; k < 3; ++k)
                        d[k] = a > 0 ? (colour[k] * colour[3] + d[k] * d[3] * (1 - colour[3])) / a : 0.0f;
                    d[3] = a;
                }
        }
    }
}

Colourb RasterImage::At(int x, int y) const {
    // Reading outside the image gives the same value as a pixel nothing was drawn on.
    if (x < 0 || y < 0 || x >= size_.x || y >= size_.y) return {0, 0, 0, 0};
    const float* p = &pixels_[(size_t(y) * size_t(size_.x) + size_t(x)) * 4];
    auto byte = [](float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return {byte(p[0]), byte(p[1]), byte(p[2]), byte(p[3])};
}

} // namespace quarndoc_testing
