// The RSP's draw entry: triangles of loaded vertices become face indices of the frame's streams,
// and the current framebuffer pair learns which screen areas it draws to.
#include <algorithm>
#include <cmath>

#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

namespace {

// Screen coordinates beyond this many pixels squared are too far out for an exact box.
constexpr float TooLargeSquared = 16777216.0f;
// Clamping to this limit keeps the later conversion to quarter pixels within 32768 either way, far
// inside an int32_t.
constexpr float BoxLimit = 8192.0f;

int32_t quarterPixels(float value) { return truncateToInt32(value * 4.0f); }

// Keeps an empty intersection from altering the accumulated area.
void mergeIfNotNull(FixedRect& into, const FixedRect& rect) {
    if (!rect.isNull()) into.merge(rect);
}

} // namespace

// The corners are vertex slots, or direct stream indices when streamIndices is set. Rejections
// that need no state come first, then the framebuffer pair and projection are settled, then the
// draw call's attributes, and only then are corners appended.
void RSP::drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool streamIndices) {
    if (state->workload == nullptr) return;
    const uint32_t mode = geometryMode();
    // The test for zero matters: with an empty mask the comparison would hold for every mode and
    // drop every triangle.
    if (cullBothMask != 0 && (mode & cullBothMask) == cullBothMask) return;
    if (!streamIndices && (a >= MaxVertices || b >= MaxVertices || c >= MaxVertices)) {
        State::warnOnce("a triangle names a vertex past 255; the triangle is skipped");
        return;
    }
    RDP& rdp = *state->rdp;
    rdp.checkFramebufferPair();

    Workload& workload = *state->workload;
    // Past the workload's pair limit the last pair holds another image: the triangle is dropped.
    if (workload.pairLimitReached) return;
    const uint8_t type = projectionType();
    if (workload.fbPairCount == 0) {
        // With no pair yet, this call also creates the first one, which the area code below relies
        // on when it takes the last pair.
        updateViewProjection(type);
    } else if (!workload.fbPairs[workload.fbPairCount - 1].lastProjectionMatches(projectionIndex, type)) {
        // Triangles gathered so far belong to the old projection, so they are flushed before a new
        // one is added.
        state->flush();
        updateViewProjection(type);
    }

    DrawCall& drawCall = state->drawCall;
    // Marking a change only on a real difference lets consecutive triangles with the same texture
    // state share a draw call.
    if (drawCall.textureOn != textureOn || drawCall.textureTile != textureTile ||
        drawCall.textureLevels != textureLevels) {
        drawCall.textureOn = textureOn;
        drawCall.textureTile = textureTile;
        drawCall.textureLevels = textureLevels;
        state->markChanged(DrawAttribute::Texture);
    }
    if (state->flushIfChanged()) state->applyPendingChanges();

    uint32_t order[3] = {a, b, c};
    // Swapping the first and last corner reverses the winding, so culling front faces becomes
    // culling back faces and the cross test below needs just one sign.
    if (cullFrontValue != 0 && (mode & cullBothMask) == cullFrontValue) std::swap(order[0], order[2]);

    DrawData& data = workload.drawData;
    // The three indices are resolved and checked before one is appended, so a skipped triangle
    // leaves no partial face behind.
    uint32_t index[3];
    for (int i = 0; i < 3; ++i) {
        index[i] = streamIndices ? order[i] : vertexIndices[order[i]];
        if (index[i] >= data.posScreen.size() || index[i] >= data.worldIndices.size()) {
            State::warnOnce("a triangle uses a vertex that was not loaded this frame; the triangle is skipped");
            return;
        }
    }
    // A draw call's corners follow one another in the face indices: it starts at its first one.
    if (drawCall.triangleCount == 0) drawCall.faceIndicesStart = static_cast<uint32_t>(data.faceIndices.size());
    for (int i = 0; i < 3; ++i) {
        // Lets modifyVertex see that a triangle refers to this entry, so that it changes a copy
        // instead.
        if (!streamIndices) markVertexUsed(order[i]);
        data.faceIndices.push_back(index[i]);
        if (drawCall.tileCount != 0 && 2 * size_t{index[i]} + 1 < data.tcFloats.size()) {
            rdp.extendTileBounds(data.tcFloats[2 * size_t{index[i]}], data.tcFloats[2 * size_t{index[i]} + 1]);
        }
        const uint16_t world = data.worldIndices[index[i]];
        // The first corner of a draw call seeds both bounds; otherwise they would still include
        // the previous values.
        if (drawCall.triangleCount == 0 && i == 0) {
            drawCall.minWorldIndex = world;
            drawCall.maxWorldIndex = world;
        } else {
            drawCall.minWorldIndex = std::min(drawCall.minWorldIndex, world);
            drawCall.maxWorldIndex = std::max(drawCall.maxWorldIndex, world);
        }
    }

    // Screen-area test.
    const float4* screen[3] = {&data.posScreen[index[0]], &data.posScreen[index[1]], &data.posScreen[index[2]]};
    int behind = 0;
    bool invalid = false;
    bool tooLarge = false;
    for (int i = 0; i < 3; ++i) {
        // A corner with w at or below zero has no meaningful screen position, because the divide
        // by w mirrors it or fails.
        if (index[i] < data.posTransformed.size() && data.posTransformed[index[i]].w <= 0.0f) ++behind;
        const float x = screen[i]->x;
        const float y = screen[i]->y;
        // A vertex with w of zero can give NaN or infinity here. NaN compares false with
        // everything and needs its own test, while an infinite coordinate is caught by the squared
        // limit.
        if (std::isnan(x) || std::isnan(y))
            invalid = true;
        else if (x * x >= TooLargeSquared || y * y >= TooLargeSquared)
            tooLarge = true;
    }
    bool visible = behind < 3;
    const bool culling = (mode & cullBothMask) != 0;
    // The winding is judged only when the three positions are usable; in doubt the triangle counts
    // as visible and the area grows. Corners (0,0), (0,10), (10,0) give 100 and are kept, the
    // reverse order gives -100. Zero passes, which the one-point triangles of the depth tests
    // need. The result affects the areas alone: the face indices are already stored.
    if (visible && culling && behind == 0 && !invalid && !tooLarge) {
        const float cross = (screen[1]->y - screen[0]->y) * (screen[2]->x - screen[0]->x) -
                            (screen[2]->y - screen[0]->y) * (screen[1]->x - screen[0]->x);
        visible = cross >= 0.0f;
    }

    const FixedRect& scissor = rdp.scissorRect();
    if (!scissor.isNull()) {
        FramebufferPair& pair = workload.fbPairs[workload.fbPairCount - 1];
        const Viewport& viewport = viewportStack[viewportCount - 1];
        // The viewport is a centre and a half size: translate 160 and scale 160 span 0 to 320
        // pixels, stored as 0 to 1280 quarter pixels.
        const FixedRect viewportRect(quarterPixels(viewport.translate[0] - viewport.scale[0]),
                                     quarterPixels(viewport.translate[1] - viewport.scale[1]),
                                     quarterPixels(viewport.translate[0] + viewport.scale[0]),
                                     quarterPixels(viewport.translate[1] + viewport.scale[1]));
        // Merged for culled triangles too, unlike the draw, colour and depth areas.
        mergeIfNotNull(pair.drawViewportRect, viewportRect.intersection(scissor));
        if (visible) {
            pair.extendDrawArea(scissor);
            // With a corner behind the eye or not a number, the corners no longer bound the
            // triangle, so the whole scissor stands in.
            FixedRect box = scissor;
            if (behind == 0 && !invalid) {
                float minX = BoxLimit, minY = BoxLimit, maxX = -BoxLimit, maxY = -BoxLimit;
                for (const float4* v : screen) {
                    const float x = std::clamp(v->x, -BoxLimit, BoxLimit);
                    const float y = std::clamp(v->y, -BoxLimit, BoxLimit);
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
                // Rounds outward to whole pixels so no touched pixel is lost: 10.3 to 20.1 becomes
                // 10 to 21, stored as 40 to 84.
                box = FixedRect(static_cast<int32_t>(std::floor(minX)) * 4, static_cast<int32_t>(std::floor(minY)) * 4,
                                static_cast<int32_t>(std::ceil(maxX)) * 4, static_cast<int32_t>(std::ceil(maxY)) * 4);
            }
            // The ratios are signed and subtracted on all four sides. With translate and scale at
            // 160, ratios of 1 and -1 give left 0 and right 320 pixels.
            const FixedRect clipRect(quarterPixels(viewport.translate[0] - clipRatios[0] * viewport.scale[0]),
                                     quarterPixels(viewport.translate[1] - clipRatios[1] * viewport.scale[1]),
                                     quarterPixels(viewport.translate[0] - clipRatios[2] * viewport.scale[0]),
                                     quarterPixels(viewport.translate[1] - clipRatios[3] * viewport.scale[1]));
            const FixedRect colorRect = box.intersection(clipRect).intersection(scissor);
            mergeIfNotNull(pair.drawColorRect, colorRect);
            if ((rdp.otherModeLow & 0x20) != 0) mergeIfNotNull(pair.drawDepthRect, colorRect);
        }
    }
    // Raised last, because the tests for zero above use it to recognise the draw call's first
    // triangle.
    ++drawCall.triangleCount;
}

// Sends the vertex through the normal draw path as a triangle with three equal corners. The type
// is marked changed before and after, so that neighbouring triangles do not take on the test's
// type.
void RSP::vertexTestZ(uint32_t vertex) {
    if (vertex >= MaxVertices) {
        State::warnOnce("a vertex depth test names a vertex past 255; the command is skipped");
        return;
    }
    extendedDrawType = 1;
    // The slot may be reloaded later, so the stream index it holds now is what gets recorded.
    testVertexIndex = vertexIndices[vertex];
    state->markChanged(DrawAttribute::Extended);
    drawIndexedTri(vertex, vertex, vertex, false);
    extendedDrawType = 0;
    state->markChanged(DrawAttribute::Extended);
}

// Takes a stream index, not a slot, so there is no slot check here and no slot is marked used;
// drawIndexedTri checks the index against the streams.
void RSP::endVertexTestZ(uint32_t streamIndex) {
    extendedDrawType = 2;
    testVertexIndex = streamIndex;
    state->markChanged(DrawAttribute::Extended);
    drawIndexedTri(streamIndex, streamIndex, streamIndex, true);
    extendedDrawType = 0;
    state->markChanged(DrawAttribute::Extended);
}

} // namespace Lumo
