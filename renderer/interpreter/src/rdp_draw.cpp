// The RDP's drawing commands: fill and texture rectangles and raw triangles become vertices,
// texture coordinates and screen areas of the current draw call and framebuffer pair.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lumo/rdp.h"
#include "lumo/state.h"

namespace Lumo {

namespace {

// Copy is 2 and fill is 3, so a test for at least this value catches both modes that cover whole
// pixels.
constexpr uint32_t CycleCopy = 2;
// The depth-write bit of the low other-mode word. It decides in recordDrawArea whether a draw also
// grows the pair's depth rectangle.
constexpr uint32_t DepthUpdateBit = 0x20;

// Whole pixels of a quarter-pixel edge, rounded up.
int32_t pixelsUp(int32_t value) { return (value + 3) >> 2; }

// A draw call's RDP vertices follow one another: it starts at the first one appended to it.
void markRawVertexStart(State& state) {
    // A count of zero means nothing has been appended yet, so this must run before the vertices
    // are inserted and before the count is raised. Positions take four floats per vertex, hence
    // the division.
    if (state.drawCall.triangleCount == 0) {
        state.drawCall.rawVertexStart = static_cast<uint32_t>(state.workload->drawData.rawPosFloats.size() / 4);
    }
}

} // namespace

// Gives the framebuffer pair the next draw belongs to, or null when the draw must be dropped, so
// callers have to test the result. Pending image changes are settled first, because they may open
// a new pair.
FramebufferPair* RDP::pairForDraw(uint32_t projectionType, bool alwaysFlush) {
    Workload* workload = state->workload;
    if (workload == nullptr) return nullptr;
    checkFramebufferPair();
    // Past the workload's pair limit the last pair holds another image: the draw is dropped.
    if (workload->pairLimitReached) return nullptr;
    // checkFramebufferPair adds a pair only after an image change, so a workload that starts with
    // unchanged images gets its first pair here. Without it the index below would wrap.
    if (workload->fbPairCount == 0) {
        workload->addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                     depthImageAddress);
    }
    FramebufferPair& pair = workload->fbPairs[workload->fbPairCount - 1];
    // The gathered draw call is flushed before the new projection is added, so that earlier
    // triangles stay with the projection they were drawn under.
    const bool newProjection = !pair.lastProjectionMatches(0, projectionType);
    if (alwaysFlush || newProjection) state->flush();
    if (newProjection) pair.addProjection(0, projectionType);
    return &pair;
}

// Grows the pair's bounds for one draw, in quarter pixels. The draw area takes the whole scissor,
// while the colour and depth rectangles take only the part of the area inside it. A null scissor
// records nothing.
void RDP::recordDrawArea(FramebufferPair& pair, const FixedRect& area) {
    const FixedRect& scissor = scissorRect();
    if (scissor.isNull()) return;
    pair.extendDrawArea(scissor);
    const FixedRect clipped = scissor.intersection(area);
    if (clipped.isNull()) return;
    pair.drawColorRect.merge(clipped);
    if ((otherModeLow & DepthUpdateBit) != 0) pair.drawDepthRect.merge(clipped);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRectAligned(ulx, uly, lrx, lry, rectAlignment);
}

// In copy and fill modes the lower-right edge is inclusive, so it moves to the last quarter of its
// pixel. With ulx 0 and lrx 40 the edge becomes 43, which rounds up to 11 pixels, 0 to 10.
// Inverted rectangles are dropped before that rounding.
void RDP::fillRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const AlignmentRecord& alignment) {
    if (lrx < ulx || lry < uly) return;
    if (cycleType() >= CycleCopy) {
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::textureRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                      int16_t dsdx, int16_t dtdy, bool flip) {
    textureRectAligned(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::textureRectAligned(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                             int16_t dsdx, int16_t dtdy, bool flip, const AlignmentRecord& alignment) {
    // The texture fields are compared first so that a run of rectangles from one tile doesn't mark
    // the texture changed each time. The mark has to be set before drawRect, which acts on it
    // through flushIfChanged.
    DrawCall& drawCall = state->drawCall;
    if (drawCall.textureOn != 1 || drawCall.textureTile != tile || drawCall.textureLevels != 1) {
        drawCall.textureOn = 1;
        drawCall.textureTile = tile;
        drawCall.textureLevels = 1;
        state->markChanged(DrawAttribute::Texture);
    }
    // Copy mode moves four texels per step, so its horizontal step is divided by four to get the
    // step per pixel: 4096 becomes 1024, one texel per pixel. The edges become inclusive as in
    // fillRectAligned.
    if (cycleType() == CycleCopy) {
        lrx |= 3;
        lry |= 3;
        dsdx = static_cast<int16_t>(dsdx >> 2);
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

// Shared end of the fill and texture rectangles. It aligns and snaps the edges, opens a draw call,
// stores the screen rectangle in it, and appends six unit-square vertices with texture
// coordinates. Edges are in quarter pixels, s and t in 1/32 texel, and the steps in 1/1024 texel
// per pixel.
void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                   bool flip, const AlignmentRecord& alignment) {
    if (cycleType() >= CycleCopy) {
        ulx &= ~3;
        uly &= ~3;
    }
    const int32_t x0 = ulx + alignment.ulxOffset;
    const int32_t y0 = uly + alignment.ulyOffset;
    int32_t x1 = lrx + alignment.lrxOffset;
    int32_t y1 = lry + alignment.lryOffset;
    // An origin is a fraction of the colour image's width, where 1024 is the full width: at width
    // 320 it gives 1024 * 320 / 256 = 1280 quarter pixels, or 320 pixels. Values from 2048 up mean
    // no origin and shift nothing.
    const auto originShift = [&](uint16_t origin) {
        return origin < 2048 ? static_cast<int32_t>(static_cast<uint32_t>(origin) * colorImage.width / 256) : 0;
    };
    const int32_t left = originShift(alignment.leftOrigin);
    const int32_t right = originShift(alignment.rightOrigin);
    // Taken before the scissor snapping below, so the draw call carries both the plain aligned
    // edges and the snapped ones.
    const FixedRect aligned(x0 + left, y0, x1 + right, y1);
    const FixedRect& scissor = scissorRect();
    // A lower-right edge at most four quarter pixels, one whole pixel, from the scissor's edge is
    // moved onto it: with the scissor at 1280, 1276 becomes 1280 and 1275 stays. The test on x0
    // and y0 leaves alone rectangles that start at or past that edge. The origin shifts are not
    // part of the comparison and are added afterwards.
    if (fixRectLRWithScissor && !scissor.isNull()) {
        if (x0 < scissor.lrx && std::abs(x1 - scissor.lrx) < 5) x1 = scissor.lrx;
        if (y0 < scissor.lry && std::abs(y1 - scissor.lry) < 5) y1 = scissor.lry;
    }
    const FixedRect snapped(x0 + left, y0, x1 + right, y1);
    if (snapped.isEmpty()) return;

    // Every rectangle is a draw call of its own.
    FramebufferPair* pair = pairForDraw(Projection::Rectangles, true);
    if (pair == nullptr) return;
    recordDrawArea(*pair, snapped);

    // The rectangle's fields are written after this flush, so that they describe the call
    // receiving the new vertices and not the one just closed. Pending changes are applied only
    // when the flush took place.
    const bool flushed = state->flushIfChanged();
    DrawCall& drawCall = state->drawCall;
    drawCall.alignedRect = aligned;
    drawCall.rect = snapped;
    drawCall.dsdx = dsdx;
    drawCall.dtdy = dtdy;
    drawCall.scissorLeftOrigin = alignment.leftOrigin;
    drawCall.scissorRightOrigin = alignment.rightOrigin;
    drawCall.rectAlignment = rectFlag;
    if (flushed) state->applyPendingChanges();

    int32_t width = pixelsUp(snapped.lrx) - pixelsUp(snapped.ulx);
    int32_t height = pixelsUp(snapped.lry) - pixelsUp(snapped.uly);
    // A flipped rectangle runs s down the screen and t across it, so each step must be multiplied
    // by the other side's pixel count.
    if (flip) std::swap(width, height);
    // End coordinates in 1/32 texel. With s = 0, a width of 16 and a step of 1024, this is 16 *
    // 1024 * 4 >> 7 = 512, which is 16 texels.
    const int32_t s1 = (s * 128 + width * dsdx * 4) >> 7;
    const int32_t t1 = (t * 128 + height * dtdy * 4) >> 7;
    // A top edge that lies between pixel rows moves t on by one vertical step: a dtdy of 1024
    // gives 32 / 32 = 1 texel. Both ends get the same bias, so the scale is unchanged.
    const float bias = (y0 & 3) != 0 ? static_cast<float>(dtdy >> 5) / 32.0f : 0.0f;
    const float fs0 = static_cast<float>(s) / 32.0f;
    const float ft0 = static_cast<float>(t) / 32.0f + bias;
    const float fs1 = static_cast<float>(s1) / 32.0f;
    const float ft1 = static_cast<float>(t1) / 32.0f + bias;
    DrawData& data = state->workload->drawData;
    data.rectangleFixedFloats.insert(data.rectangleFixedFloats.end(), {-1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f});
    data.rectangleZeroFloats.insert(data.rectangleZeroFloats.end(), 6, 0.0f);
    // The texture coordinates of the corners upper-left, upper-right, lower-left, lower-right.
    const float corners[4][2] = {
        {fs0, ft0}, {flip ? fs0 : fs1, flip ? ft1 : ft0}, {flip ? fs1 : fs0, flip ? ft0 : ft1}, {fs1, ft1}};
    markRawVertexStart(*state);
    // The rectangle as two triangles of the unit square (y up), which the framebuffer renderer
    // places on the target with the rectangle's own screen transform; no shade colour.
    static constexpr float UnitSquare[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    // The triangles 0-1-2 and 1-3-2 share the diagonal from upper right to lower left. Each vertex
    // adds four position, two texture and four colour floats, and the three arrays must grow
    // together because one vertex index serves them all.
    for (const int corner : {0, 1, 2, 1, 3, 2}) {
        data.rawPosFloats.insert(data.rawPosFloats.end(), {UnitSquare[corner][0], UnitSquare[corner][1], 0.0f, 1.0f});
        data.rawTcFloats.insert(data.rawTcFloats.end(), {corners[corner][0], corners[corner][1]});
        data.rawColFloats.insert(data.rawColFloats.end(), 4, 0.0f);
    }
    drawCall.triangleCount += 2;
    recordRectTileBounds(snapped, s, t, dsdx, dtdy, flip, bias);
}

// Widens the sampled area of the draw call's tiles by the texels the visible part of the rectangle
// covers. A rectangle wholly outside the scissor samples nothing and leaves the bounds alone.
void RDP::recordRectTileBounds(const FixedRect& snapped, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip,
                               float bias) {
    const DrawCall& drawCall = state->drawCall;
    if (drawCall.tileCount == 0) return;
    // Whole pixels from the rectangle's left and top edges to the visible part's edges, per axis.
    const int32_t width = pixelsUp(snapped.lrx) - pixelsUp(snapped.ulx);
    const int32_t height = pixelsUp(snapped.lry) - pixelsUp(snapped.uly);
    int32_t x0 = 0, x1 = width, y0 = 0, y1 = height;
    const FixedRect& scissor = scissorRect();
    if (!scissor.isNull() && !scissor.contains(snapped)) {
        const FixedRect visible = scissor.intersection(snapped);
        if (visible.isNull() || visible.isEmpty()) return;
        // The offsets count from the rectangle's own edges, since s and t start there. A left edge
        // at -32 cut by a scissor at 0 gives 0 - (-8) = 8, so sampling begins eight steps in.
        x0 = pixelsUp(visible.ulx) - pixelsUp(snapped.ulx);
        x1 = pixelsUp(visible.lrx) - pixelsUp(snapped.ulx);
        y0 = pixelsUp(visible.uly) - pixelsUp(snapped.uly);
        y1 = pixelsUp(visible.lry) - pixelsUp(snapped.uly);
    }
    // s runs along x and t along y, or the other way when flipped.
    const int32_t sFrom = flip ? y0 : x0, sTo = flip ? y1 : x1;
    const int32_t tFrom = flip ? x0 : y0, tTo = flip ? x1 : y1;
    // The same fixed-point formula as for s1 and t1 in drawRect, so the bounds agree with the
    // coordinates given to the vertices.
    const auto texel = [](int16_t start, int32_t pixels, int16_t step) {
        return static_cast<float>((start * 128 + pixels * step * 4) >> 7) / 32.0f;
    };
    // Two opposite corners are enough because s and t each change along one axis only. Negative
    // steps work too, as both corners feed the minimum and the maximum.
    extendTileBounds(texel(s, sFrom, dsdx), texel(t, tFrom, dtdy) + bias);
    extendTileBounds(texel(s, sTo, dsdx), texel(t, tTo, dtdy) + bias);
}

// Takes one point in texels and widens each tile of the current draw call to include it. The upper
// bounds round up, so 3.2 gives a minimum of 3 and a maximum of 4.
void RDP::extendTileBounds(float s, float t) {
    if (state->workload == nullptr) return;
    const DrawCall& drawCall = state->drawCall;
    std::vector<DrawTile>& tiles = state->workload->drawData.drawTiles;
    // The sum is made in 64 bits so it can't wrap, and is capped at the tiles that exist.
    const uint64_t end = std::min<uint64_t>(uint64_t{drawCall.tileIndex} + drawCall.tileCount, tiles.size());
    const int32_t minS = truncateToInt32(s), minT = truncateToInt32(t);
    const int32_t maxS = truncateToInt32(std::ceil(s)), maxT = truncateToInt32(std::ceil(t));
    for (uint64_t i = drawCall.tileIndex; i < end; ++i) {
        FixedRect& bounds = tiles[i].sampledArea;
        bounds.ulx = std::min(bounds.ulx, minS);
        bounds.uly = std::min(bounds.uly, minT);
        bounds.lrx = std::max(bounds.lrx, maxS);
        bounds.lry = std::max(bounds.lry, maxT);
    }
}

// Appends raw triangles with three vertices each: four position floats in pixels, two texture
// floats and four colour floats per vertex. The levels argument is one less than the count stored,
// so 0 means one level. The arrays must hold at least count * 12, count * 6 and count * 12 floats.
void RDP::drawTriangles(uint32_t count, const float* positions, const float* texcoords, const float* colors,
                        uint8_t tile, uint8_t levels) {
    DrawCall& drawCall = state->drawCall;
    const uint8_t levelCount = static_cast<uint8_t>(levels + 1);
    if (drawCall.textureOn != 1 || drawCall.textureTile != tile || drawCall.textureLevels != levelCount) {
        drawCall.textureOn = 1;
        drawCall.textureTile = tile;
        drawCall.textureLevels = levelCount;
        state->markChanged(DrawAttribute::Texture);
    }
    // Unlike rectangles, successive triangles may share a draw call: a flush is forced here only
    // when the projection changes.
    FramebufferPair* pair = pairForDraw(Projection::Triangles, false);
    if (pair == nullptr || count == 0) return;
    // Changed state closes the old call before anything is appended, so these triangles don't join
    // vertices drawn with earlier settings.
    if (state->flushIfChanged()) state->applyPendingChanges();

    DrawData& data = state->workload->drawData;
    markRawVertexStart(*state);
    data.rawPosFloats.insert(data.rawPosFloats.end(), positions, positions + count * 12);
    data.rawTcFloats.insert(data.rawTcFloats.end(), texcoords, texcoords + count * 6);
    data.rawColFloats.insert(data.rawColFloats.end(), colors, colors + count * 12);
    drawCall.triangleCount += count;

    // The infinities are replaced by the first vertex, and count is known to be above zero here.
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (uint32_t v = 0; v < count * 3; ++v) {
        minX = std::min(minX, positions[v * 4]);
        minY = std::min(minY, positions[v * 4 + 1]);
        maxX = std::max(maxX, positions[v * 4]);
        maxY = std::max(maxY, positions[v * 4 + 1]);
    }
    // Pixels become quarter pixels, with the far edges rounded up to whole pixels first: x from
    // 10.3 to 20.3 gives 41 to 84.
    const FixedRect box(truncateToInt32(minX * 4.0f), truncateToInt32(minY * 4.0f),
                        truncateToInt32(std::ceil(maxX) * 4.0f), truncateToInt32(std::ceil(maxY) * 4.0f));
    recordDrawArea(*pair, box);
}

} // namespace Lumo
