// Framebuffer pair recording: a pair's parameters, sets and viewport, and its draw calls turned into
// draw instances, with the widescreen placement of extended origins and the scissor snapping.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lumo/color_helpers.h"
#include "lumo/framebuffer_renderer.h"
#include "lumo/raster_shader_cache.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

// Extended origins at or above this carry no anchor.
constexpr uint16_t NoExtendedOrigin = 2048;

// Rounded to the nearest, halves away from zero; saturating, and NaN gives 0.
int32_t roundToInt32(float value) { return truncateToInt32(std::round(value)); }

// Saturates instead of wrapping. snapScissorEdge works in 64 bits because an edge near the int32_t
// limits can leave that range once the grid step or the offset is added.
int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The native x the origin anchors at: the origin's place weighted against the centre.
int32_t scissorAnchor(uint16_t origin, int32_t nativeWidth, float originWeight) {
    // Integer halving, so an odd width anchors a pixel-aligned half: 321 gives 160.
    const int32_t half = nativeWidth / 2;
    if (origin >= NoExtendedOrigin) return half;
    // Origins count 1024 units across the native width, so 512 is the centre. The product is taken
    // in 64 bits because width times origin may not fit in 32. Width 320 and origin 256 give place
    // 80; with originWeight 0.5 the anchor is 80 * 0.5 + 0.5 * 160 = 120, and with weight 0 it is
    // the centre.
    const auto place = static_cast<float>((static_cast<int64_t>(nativeWidth) * origin) / 1024);
    return roundToInt32(place * originWeight + (1.0f - originWeight) * static_cast<float>(half));
}

// The same weighting as scissorAnchor, but the result is left unrounded. Without an origin the
// centre is exact, so width 321 anchors at 160.5 here and at 160 for the scissor.
float viewportAnchor(uint16_t origin, int32_t nativeWidth, float originWeight) {
    if (origin >= NoExtendedOrigin) return static_cast<float>(nativeWidth) * 0.5f;
    const auto place = static_cast<float>((static_cast<int64_t>(nativeWidth) * origin) / 1024);
    return place * originWeight + (1.0f - originWeight) * static_cast<float>(nativeWidth / 2);
}

// Edges anchored left of the centre move left onto the grid (and by the offset), the others right.
int32_t snapScissorEdge(int32_t edge, uint16_t origin, int32_t grid, int32_t offset) {
    // Without an origin the edge is kept as it is, and the offset is not applied either.
    if (origin >= NoExtendedOrigin) return edge;
    // The remainder takes the sign of the edge, so 103 on grid 4 becomes 100 while -5 becomes -4.
    // The offset is taken off after the snap, so the result plus the offset lies on the grid.
    if (origin <= 512) return clampToInt32(int64_t{edge} - edge % grid - offset);
    // Rounds up so that the result plus the offset is a multiple of the grid. Edge 101, grid 4 and
    // offset 2 give r = 3 and the result 102, and 102 + 2 is 104. A remainder of 0 leaves the edge
    // where it is, and a negative one already moves it up when subtracted.
    const int64_t r = (int64_t{edge} + offset) % grid;
    return clampToInt32(int64_t{edge} - r + (r > 0 ? grid : 0));
}

// Float counterpart of snapScissorEdge with the same three cases. The grid must not be 0, and it
// may be fractional here, so a snapped edge need not be a whole pixel.
float snapViewportEdge(float x, uint16_t origin, float grid, float offset) {
    if (origin >= NoExtendedOrigin) return x;
    if (origin <= 512) return x - std::fmod(x, grid) - offset;
    // The negated sum makes r the distance up to the next grid line, once a negative remainder is
    // wrapped by one grid step. For x = 101, offset 0 and grid 4, fmod gives -1, the step is 3 and
    // the edge lands on 104.
    const float r = std::fmod(-(offset + x), grid);
    return x + (r < 0.0f ? grid + r : r);
}

} // namespace

// Scales a native rectangle to target pixels. Each x edge is first squeezed by factor around its
// own anchor, then scaled and snapped; y is only scaled. Left and right may have different
// origins, so the two edges can move by different amounts and change the width.
ostrel::RenderRect scaleScissorRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                    float originWeight, int32_t offset, uint16_t originLeft, uint16_t originRight) {
    // A null rectangle has no edges to scale, so it becomes a default RenderRect before any
    // arithmetic.
    if (rect.isNull()) return {};
    const auto edgeX = [&](int32_t edge, uint16_t origin) {
        const int32_t anchor = scissorAnchor(origin, nativeWidth, originWeight);
        // The anchor is the fixed point of the squeeze. With nativeWidth 320, no origin and factor
        // 0.75, edge 0 moves to (0 - 160) * 0.75 + 160 = 40, which is target pixel 160 at scale.x
        // 4. The subtraction is done in 64 bits so that extreme edges can't overflow.
        const auto moved = static_cast<float>(int64_t{edge} - anchor) * factor + static_cast<float>(anchor);
        return roundToInt32(moved * scale.x);
    };
    ostrel::RenderRect out;
    out.left = edgeX(rect.left(true), originLeft);
    out.right = edgeX(rect.right(true), originRight);
    out.top = roundToInt32(static_cast<float>(rect.top(true)) * scale.y);
    out.bottom = roundToInt32(static_cast<float>(rect.bottom(true)) * scale.y);
    // The horizontal grid comes from the vertical scale, the one that is free of the widescreen
    // stretch. It is held at 1 or more because the snap takes a remainder by it.
    const int32_t grid = std::max(1, roundToInt32(scale.y));
    out.left = snapScissorEdge(out.left, originLeft, grid, offset);
    out.right = snapScissorEdge(out.right, originRight, grid, offset);
    return out;
}

// Viewport form of scaleScissorRect, used for RSP viewports and for placing rectangles. It has the
// same anchor, scale and snap order but stays in floats, and it has no special case for a null
// rectangle.
ostrel::RenderViewport scaleViewportRect(const FixedRect& rect, const float4& scale, int32_t nativeWidth, float factor,
                                         float originWeight, float offset, uint16_t originLeft, uint16_t originRight) {
    const auto edgeX = [&](int32_t edge, uint16_t origin) {
        const float anchor = viewportAnchor(origin, nativeWidth, originWeight);
        // Rounded to a whole pixel before the snap, so float error from the scaling can't push an
        // edge that belongs on a grid line over to the next one.
        return std::round(((static_cast<float>(edge) - anchor) * factor + anchor) * scale.x);
    };
    // Never a grid below one pixel: fmod by 0 would make the edge NaN.
    const float grid = std::fmax(1.0f, scale.y);
    const float x0 = snapViewportEdge(edgeX(rect.left(true), originLeft), originLeft, grid, offset);
    const float x1 = snapViewportEdge(edgeX(rect.right(true), originRight), originRight, grid, offset);
    const float y0 = std::round(static_cast<float>(rect.top(true)) * scale.y);
    const float y1 = std::round(static_cast<float>(rect.bottom(true)) * scale.y);
    ostrel::RenderViewport out;
    out.x = x0;
    out.y = y0;
    // The size is the difference of the finished edges, so it includes whatever each edge moved in
    // the snap. Scaling the width on its own could miss the right edge by a pixel.
    out.width = x1 - x0;
    out.height = y1 - y0;
    out.minDepth = 0.0f;
    out.maxDepth = 1.0f;
    return out;
}

namespace {

constexpr uint32_t CycleTypeCopy = 2;
constexpr uint32_t CycleTypeFill = 3;

// The cycle type is the two-bit field at bits 20 and 21 of the high other-mode word, so 0x00300000
// gives 3, a fill.
uint32_t cycleType(uint32_t otherModeH) { return (otherModeH >> 20) & 3u; }

// The extended fields a draw call carries for this code: the vertex-test mode (0 a draw, 1 begin a
// vertex depth test, 2 end it) in the fourth extended flag byte with the test vertex in the
// extended value; a rectangle's alignment origins in the scissor-origin fields and its aspect
// override (1 never corrected, 2 always, anything else automatic) in the alignment byte.
uint8_t vertexTestMode(const DrawCall& drawCall) { return drawCall.extendedFlags[3]; }
uint32_t vertexTestIndex(const DrawCall& drawCall) { return drawCall.extendedValue; }
uint8_t aspectOverride(const DrawCall& drawCall) { return drawCall.rectAlignment; }

bool anyTileSamplesFramebuffer(const DrawData& data, const DrawCall& drawCall) {
    const uint64_t first = drawCall.tileIndex;
    // Starting from a 64-bit index keeps the sum from wrapping, and the clamp keeps the loop
    // inside drawTiles. An empty range or one that starts past the end gives false.
    const uint64_t end = std::min<uint64_t>(first + drawCall.tileCount, data.drawTiles.size());
    for (uint64_t t = first; t < end; t++) {
        if (data.drawTiles[t].fromTileCopy != 0) return true;
    }
    return false;
}

// Division that gives 0 instead of an infinity or NaN for a degenerate target.
float safeDivide(float numerator, float denominator) {
    return denominator != 0.0f && std::isfinite(denominator) ? numerator / denominator : 0.0f;
}

// The smallest of the three wins, so a view stays within its buffer and the narrowing cast can't
// wrap: 16000 bytes wanted from an 8192-byte buffer give 8192.
uint32_t viewSize(uint64_t wanted, uint64_t available) {
    return static_cast<uint32_t>(std::min<uint64_t>({wanted, available, std::numeric_limits<uint32_t>::max()}));
}

// A null buffer yields a view of size 0, whatever counts are passed in.
ostrel::RenderVertexBufferView vertexView(ostrel::RenderBuffer* buffer, uint64_t wanted, uint64_t available) {
    ostrel::RenderVertexBufferView view;
    view.buffer = {buffer, 0};
    view.size = buffer != nullptr ? viewSize(wanted, available) : 0;
    return view;
}

ostrel::RenderIndexBufferView indexView(ostrel::RenderBuffer* buffer, uint64_t wanted, uint64_t available) {
    ostrel::RenderIndexBufferView view;
    view.buffer = {buffer, 0};
    view.size = buffer != nullptr ? viewSize(wanted, available) : 0;
    view.format = ostrel::RenderFormat::R32_UINT;
    return view;
}

// Gives the clipped viewport as a FixedRect in quarter pixels, hence the factor 4. Translate 160
// and scale 160 with ratios 1 and -1 give 0 and 1280, that is 0 to 320 pixels.
FixedRect viewportArea(const RSPViewport& viewport, const std::array<int16_t, 4>& clip) {
    const auto edge = [](float translate, int16_t ratio, float scale) {
        return roundToInt32((translate - static_cast<float>(ratio) * scale) * 4.0f);
    };
    const int32_t x0 = edge(viewport.translate.x, clip[0], viewport.scale.x);
    const int32_t y0 = edge(viewport.translate.y, clip[1], viewport.scale.y);
    const int32_t x1 = edge(viewport.translate.x, clip[2], viewport.scale.x);
    const int32_t y1 = edge(viewport.translate.y, clip[3], viewport.scale.y);
    // A negative scale or swapped ratios reverse the edges, so they are sorted to keep left at or
    // below right.
    return FixedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void copyValue(float (&value)[4], const float4& rgba) {
    value[0] = rgba.x;
    value[1] = rgba.y;
    value[2] = rgba.z;
    value[3] = rgba.w;
}

} // namespace

// Takes the next pair slot, fills its constants and descriptor sets, then walks the projections
// and appends one DrawInstance per draw call to the shared instances list. Layout, noise pipelines
// and buffer views are renderer members that a later call overwrites; what is stored in rec stays
// with the pair. An early return leaves the slot counted, with no instance lists.
void FramebufferRenderer::recordFramebufferPair(const DrawParams& params) {
    ostrel::RenderDevice* pairDevice = params.worker != nullptr ? params.worker->workerDevice() : device;
    const uint32_t n = pairCount;
    pairCount = n + 1;
    // Slots are added only when the count outgrows them, so a buffer and its sets are created once
    // and used again whenever pairCount reaches the same index.
    while (pairs.size() < size_t(n) + 1) {
        PairData& created = pairs.emplace_back();
        if (pairDevice != nullptr) {
            ostrel::RenderBufferDesc desc;
            // FramebufferParams is copied into this buffer whole, so it must stay within 256
            // bytes.
            desc.size = 256;
            desc.heapType = ostrel::RenderHeapType::UPLOAD;
            desc.flags = ostrel::RenderBufferFlag::CONSTANT;
            created.framebufferParams = pairDevice->createBuffer(desc);
        }
        created.depthSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(pairDevice);
        created.noDepthSet = std::make_unique<FramebufferRendererDescriptorFramebufferSet>(pairDevice);
    }
    PairData& rec = pairs[n];
    const float4& scale = params.resolutionScale;

    if (rec.framebufferParams != nullptr) {
        // A lost device maps to nothing; the recording goes on without the parameters.
        if (void* memory = rec.framebufferParams->map()) {
            FramebufferParams fbParams;
            // Resolution in native units: a target 1280 wide at scale 4 is stored as 320. A scale
            // of 0 stores 0.
            fbParams.resolution = {safeDivide(float(params.targetWidth), scale.x),
                                   safeDivide(float(params.targetHeight), scale.y)};
            fbParams.resolutionScale = {scale.x, scale.y};
            fbParams.horizontalMisalignment = params.horizontalMisalignment;
            std::memcpy(memory, &fbParams, sizeof(fbParams));
            rec.framebufferParams->unmap();
        }
    }

    // The pair's sets: the colour source beside the depth target (read-only depth) or beside the
    // depth dummy.
    const RenderFramebufferCache::Entry* entry = params.framebuffer;
    RenderTarget* colorTarget = entry != nullptr ? entry->colorTarget : nullptr;
    RenderTarget* depthTarget = entry != nullptr ? entry->depthTarget : nullptr;
    ostrel::RenderTexture* colorSource = colorTarget != nullptr ? colorTarget->getShaderTexture() : colorDummy.get();
    ostrel::RenderTextureView* colorSourceView =
        colorTarget != nullptr ? colorTarget->getShaderTextureView() : colorDummyView.get();
    ostrel::RenderTexture* depthSource = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
    ostrel::RenderTextureView* depthSourceView = depthTarget != nullptr ? depthTarget->textureView.get() : nullptr;
    // Texture and view are replaced together, so the view bound always belongs to the texture
    // beside it.
    if (depthSource == nullptr) {
        depthSource = depthDummy.get();
        depthSourceView = depthDummyView.get();
    }
    const auto writeSet = [&](FramebufferRendererDescriptorFramebufferSet& set, ostrel::RenderTexture* depth,
                              ostrel::RenderTextureView* depthView) {
        ostrel::RenderDescriptorSet* descriptors = set.get();
        if (descriptors == nullptr) return;
        descriptors->setBuffer(set.FbParams, rec.framebufferParams.get(), sizeof(FramebufferParams), nullptr, nullptr);
        descriptors->setTexture(set.gBackgroundColor, colorSource, ostrel::RenderTextureLayout::SHADER_READ,
                                colorSourceView);
        descriptors->setTexture(set.gBackgroundDepth, depth, ostrel::RenderTextureLayout::DEPTH_READ, depthView);
    };
    // Both sets are written on each recording, because a reused slot may still point at the
    // targets of an earlier pair.
    writeSet(*rec.depthSet, depthSource, depthSourceView);
    writeSet(*rec.noDepthSet, depthDummy.get(), depthDummyView.get());

    RasterShaderUber* uber = params.rasterShaderCache != nullptr ? params.rasterShaderCache->getUber() : nullptr;
    // Without an uber shader the layout and the three noise pipelines become null, rather than
    // keeping pointers from an earlier call.
    rasterLayout = uber != nullptr ? uber->pipelineLayout.get() : nullptr;
    noisePipelines[0] = uber != nullptr ? uber->postBlendNoiseAddPipeline.get() : nullptr;
    noisePipelines[1] = uber != nullptr ? uber->postBlendNoiseSubPipeline.get() : nullptr;
    noisePipelines[2] = uber != nullptr ? uber->postBlendNoiseNegativePipeline.get() : nullptr;

    // A reused slot still holds its former lists. They are cleared before the first early return,
    // so a pair without a workload or with a bad index can't replay old instances.
    rec.instanceLists.clear();
    rec.listRefs.clear();
    rec.framebuffer = entry;

    Workload* workload = params.workload;
    if (workload == nullptr) return;
    const DrawData& data = workload->drawData;

    // The views never reach past the buffers behind them, whatever the counts say.
    const uint64_t rspVertices = data.worldIndices.size();
    const uint64_t rdpVertices = data.rawPosFloats.size() / 4;
    const auto output = [&](uint32_t index) -> const OutputBuffer& { return workload->outputBuffers[index]; };
    const auto destination = [&](uint32_t index) -> const UploadDestination& {
        return workload->uploadDestinations[index];
    };
    // The factors are bytes per vertex: 16 for a position, 8 for a texture coordinate and 16 for a
    // colour. The RSP views read the workload's output buffers, while the RDP views below read the
    // uploaded floats directly.
    rspVertexViews[0] =
        vertexView(output(Workload::ScreenPos).buffer.get(), 16 * rspVertices, output(Workload::ScreenPos).size);
    rspVertexViews[1] =
        vertexView(output(Workload::ScreenTc).buffer.get(), 8 * rspVertices, output(Workload::ScreenTc).size);
    rspVertexViews[2] =
        vertexView(output(Workload::ScreenCol).buffer.get(), 16 * rspVertices, output(Workload::ScreenCol).size);
    rdpVertexViews[0] = vertexView(destination(Workload::RawPosFloatsDestination).buffer.get(), 16 * rdpVertices,
                                   destination(Workload::RawPosFloatsDestination).allocatedSize);
    rdpVertexViews[1] = vertexView(destination(Workload::RawTcFloatsDestination).buffer.get(), 8 * rdpVertices,
                                   destination(Workload::RawTcFloatsDestination).allocatedSize);
    rdpVertexViews[2] = vertexView(destination(Workload::RawColFloatsDestination).buffer.get(), 16 * rdpVertices,
                                   destination(Workload::RawColFloatsDestination).allocatedSize);
    indexViews[0] =
        indexView(destination(Workload::FaceIndicesDestination).buffer.get(), 4 * uint64_t(data.faceIndices.size()),
                  destination(Workload::FaceIndicesDestination).allocatedSize);
    // The whole output buffer is viewed, because the number of indices the vertex tests need is
    // only added up in the draw loop below.
    indexViews[1] =
        indexView(output(Workload::Index).buffer.get(), output(Workload::Index).size, output(Workload::Index).size);
    testIndexBuffer = output(Workload::Index).buffer.get();

    if (params.pairIndex >= workload->fbPairs.size()) return;
    const FramebufferPair& pair = workload->fbPairs[params.pairIndex];

    // Pair constants.
    const FixedRect& area = pair.drawArea;
    // Capped before the cast so that a huge unsigned width can't turn negative.
    const auto nativeWidth = static_cast<int32_t>(std::min<uint32_t>(params.nativeWidth, INT32_MAX));
    const int32_t areaHeight = area.height(false, true);
    const float ratio = areaHeight > 0 ? float(area.width(false, true)) / float(areaHeight) : 0.0f;
    // The correction applies only when the draw area's shape is within a tenth of the native
    // aspect. A 320 by 240 area with native 4:3 and target 16:9 gives 0.75; a 320 by 200 area is
    // 1.2 times the native ratio and keeps 1, as does an area with no height.
    const float aspectFactor = areaHeight > 0 && std::fabs(safeDivide(ratio, params.nativeAspect) - 1.0f) < 0.1f
                                   ? safeDivide(params.nativeAspect, params.targetAspect)
                                   : 1.0f;
    const float W = scale.x * float(nativeWidth);
    const auto H = float(params.targetHeight);
    rec.viewport = {0.0f, 0.0f, W, H, 0.0f, 1.0f};
    const float2 half{W / 2.0f, H / 2.0f};
    // Half a pixel in normalised units, since the [-1, 1] range spans W pixels. Y is negated
    // because normalised y points up.
    const float2 inv{safeDivide(1.0f, W), -safeDivide(1.0f, H)};
    // The spare width on each side when x is drawn at the vertical scale. Native width 320 with
    // scales 4 and 3 gives (1280 - 960) / 2 = 160, and xRatio is then 0.75.
    const float extra = (W - scale.y * float(nativeWidth)) / 2.0f;
    const float xRatio = safeDivide(scale.y, scale.x);
    const float base = (1.0f - params.originWeight) * extra;
    const int32_t misalignment = truncateToInt32(params.horizontalMisalignment);

    // Index of the instance whose vertex test is open, or -1 for none. It is 64 bits wide so that
    // -1 can't clash with a uint32_t instance index.
    int64_t runIndex = -1;
    // Next free position in the tested index output. It keeps growing over all runs of the pair,
    // so their ranges don't overlap.
    uint32_t runningDst = 0;
    // Lives outside the loop: a projection that doesn't use RSP matrices leaves the previous value
    // in place. Only RSP triangles read the bounds taken from it.
    ostrel::RenderViewport vp{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<uint32_t>& list = rec.instanceLists.emplace_back();
    uint32_t counted = 0;
    const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));

    for (uint32_t p = 0; p < projectionCount && counted < params.drawCallLimit; p++) {
        const Projection& projection = pair.projections[p];
        // The draw calls of a skipped projection get no instance and don't count toward
        // drawCallLimit.
        if (projection.scissorRect.isNull()) continue;
        const uint32_t transform = projection.transformIndex;
        const uint16_t origin =
            transform < data.viewportOrigins.size() ? data.viewportOrigins[transform] : NoExtendedOrigin;
        float sx = 1.0f;
        float factor = aspectFactor;
        float ox = inv.x;

        if (projection.usesRSPMatrices()) {
            const RSPViewport viewport = transform < data.viewports.size() ? data.viewports[transform] : RSPViewport{};
            // The fallback ratios 1, 1, -1, -1 make viewportArea span translate minus scale to
            // translate plus scale, the plain viewport.
            const std::array<int16_t, 4> clip = transform < data.viewportClipRatios.size()
                                                    ? data.viewportClipRatios[transform]
                                                    : std::array<int16_t, 4>{1, 1, -1, -1};
            const FixedRect vpRect = viewportArea(viewport, clip);
            const FixedRect vis = projection.scissorRect.intersection(vpRect);
            const bool fullWidth = !vis.isEmpty() && vis.ulx <= area.ulx && area.lrx <= vis.lrx;
            if (!vis.isEmpty() && origin >= NoExtendedOrigin && fullWidth &&
                vis.width(true, true) > vis.height(true, true)) {
                // A full-width view without an origin is stretched over the whole target.
                sx = 1.0f;
                // Must agree with sx: the positions and the viewport, from which the scissor
                // bounds come, are stretched alike.
                factor = 1.0f;
            } else {
                // Narrows x to the vertical scale so that shapes keep their native proportions on
                // a wider target.
                sx = xRatio;
                factor = aspectFactor;
                if (origin < NoExtendedOrigin) {
                    // Shifts the narrowed view toward its origin. With extra 160, half.x 640 and
                    // weight 1, origin 0 gives -160 / 640 = -0.25, which puts the left edge of a
                    // view with sx 0.75 at -1. Origin 512 gives 0 and 1024 gives 0.25. With weight
                    // 0, base equals extra and the view stays centred.
                    ox = safeDivide((float(origin) * extra / 512.0f) * params.originWeight + base - extra, half.x) +
                         inv.x;
                }
            }
            vp = scaleViewportRect(vpRect, scale, nativeWidth, factor, params.originWeight, 0.0f, origin, origin);
        }
        // Floor and ceil widen the bounds outward, so a pixel the viewport covers only partly
        // isn't cut off.
        const int32_t ulX = truncateToInt32(std::floor(vp.x));
        const int32_t ulY = truncateToInt32(std::floor(vp.y));
        const int32_t lrX = truncateToInt32(std::ceil(vp.x + vp.width));
        const int32_t lrY = truncateToInt32(std::ceil(vp.y + vp.height));

        const uint32_t drawCallCount =
            std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
        // The count is raised in the loop header so that the continue paths for fills and vertex
        // tests are counted as well.
        for (uint32_t c = 0; c < drawCallCount && counted < params.drawCallLimit; c++, counted++) {
            const DrawCall& drawCall = projection.drawCalls[c];
            const auto instanceIndex = static_cast<uint32_t>(instances.size());
            // Pushed together with the instance, even for fills and test markers, so both lists
            // advance in step.
            renderIndices.push_back({drawCall.id, drawCall.faceIndicesStart, drawCall.tileIndex, drawCall.tileCount,
                                     drawCall.highlightColor});
            DrawInstance& d = instances.emplace_back();

            if (cycleType(drawCall.otherModeH) == CycleTypeFill) {
                d.type = Fill;
                FillPayload fill;
                // A nonzero highlight colour replaces the fill colour, for depth fills too.
                if (drawCall.highlightColor != 0) {
                    copyValue(fill.value, rgba32ToFloat4(drawCall.highlightColor));
                } else if (colorTarget == nullptr) {
                    // With no colour target the fill goes to depth: the low 16 bits are decoded as
                    // a depth value and only the first component is set.
                    fill.value[0] = depth16ToFloat(uint16_t(drawCall.fillColor & 0xFFFF));
                } else if (pair.colorSiz == 3) {
                    copyValue(fill.value, rgba32ToFloat4(drawCall.fillColor));
                } else {
                    copyValue(fill.value, rgba16ToFloat4(uint16_t(drawCall.fillColor & 0xFFFF)));
                }
                const FixedRect& rect = drawCall.rect;
                // A fill that spans the draw area, such as a full clear, keeps factor 1 and no
                // offset so that it still reaches both sides of a wide target. A narrower one is
                // squeezed like the other content.
                const bool narrower = area.ulx < rect.ulx || rect.lrx < area.lrx;
                fill.rect = scaleScissorRect(rect, scale, nativeWidth, narrower ? aspectFactor : 1.0f,
                                             params.originWeight, narrower ? misalignment : 0,
                                             drawCall.scissorLeftOrigin, drawCall.scissorRightOrigin);
                d.payload.fill = fill;
                list.push_back(instanceIndex);
                continue;
            }

            const uint8_t testMode = vertexTestMode(drawCall);
            if (testMode == 1) {
                d.type = VertexTestZ;
                RSPVertexTestZCB test{};
                test.resolutionScale[0] = scale.x;
                test.resolutionScale[1] = scale.y;
                test.vertexIndex = vertexTestIndex(drawCall);
                // The source starts three indices in, so the first triangle of this call is left
                // out of the test.
                test.srcIndexStart = drawCall.faceIndicesStart + 3;
                test.dstIndexStart = runningDst;
                // Starts at 0 and is raised by each RSP triangle draw that follows, until the run
                // ends or another test begins.
                test.indexCount = 0;
                d.payload.vertexTest = test;
                runIndex = instanceIndex;
                list.push_back(instanceIndex);
                continue;
            }
            // Closes the run, so later draws read the plain face indices again. The marker draws
            // nothing but keeps its place in the list.
            if (testMode == 2) {
                d.type = None;
                runIndex = -1;
                list.push_back(instanceIndex);
                continue;
            }

            DrawPayload draw;
            draw.renderParams = drawCall.shaderDesc;
            if (!params.ubershadersOnly && params.rasterShaderCache != nullptr) {
                // A shader that is absent or failed leaves the pipeline null, and the uber
                // pipeline below takes over.
                RasterShader* shader = params.rasterShaderCache->getGPUShader(draw.renderParams);
                if (shader != nullptr && !shader->failed) draw.pipeline = shader->pipeline.get();
            }
            if (draw.pipeline == nullptr && uber != nullptr) {
                const uint32_t omL = drawCall.otherModeL;
                // Depth testing needs bit 0x10 and a two-bit field at bit 10 other than 3: 0x10
                // tests, 0xC10 does not. Copy mode switches off both test and write.
                bool depthTest = (omL & 0x10) != 0 && ((omL >> 10) & 3) != 3;
                bool depthWrite = (omL & 0x20) != 0;
                if (cycleType(drawCall.otherModeH) == CycleTypeCopy) depthTest = depthWrite = false;
                draw.pipeline = uber->getPipeline(depthTest, depthWrite, (omL & 0x100) != 0);
            }
            d.payload.draw = draw;
            // Skipping draws zeroes only the face count; the instance is still recorded, so
            // indices and list order don't change.
            d.faceCount = params.skipDrawCalls ? 0 : drawCall.triangleCount;
            d.flags = runIndex >= 0 ? 1 : 0;

            float drawFactor = factor;
            int32_t offset = 0;
            switch (projection.type) {
            case Projection::Perspective:
            case Projection::Orthographic:
                d.type = RSPTriangles;
                // Inside a test run the draw reads from the tested output, at the position before
                // its own indices are added. Reading runningDst after the increment below would
                // start it one draw too late.
                d.start = runIndex < 0 ? drawCall.faceIndicesStart : runningDst;
                // The vertex pass leaves positions after the viewport, in console pixels with y
                // down. They are normalised here (console frame to [-1, 1], y up; console rows at
                // the vertical scale), so that the projection's stretch sx and shift ox act on
                // normalised x: x' = (2x / nativeWidth - 1) sx + ox, y' = 1 - 2y scale.y / H + inv.y.
                d.screenScale = {sx * safeDivide(2.0f, float(nativeWidth)), -safeDivide(2.0f * scale.y, H)};
                // The constant part of the x formula above: at x = 0 the result is ox - sx, and at
                // x = nativeWidth it is ox + sx.
                d.screenOffset = {ox - sx, 1.0f + inv.y};
                break;
            case Projection::Rectangles: {
                d.type = RDPRectangles;
                d.start = drawCall.rawVertexStart;
                const FixedRect& rect = drawCall.rect;
                const bool fbTile = anyTileSamplesFramebuffer(data, drawCall);
                // Plain means no origin on either side and a rectangle that spans the draw area,
                // typically a background or full-screen effect.
                const bool plain = drawCall.scissorLeftOrigin >= NoExtendedOrigin &&
                                   drawCall.scissorRightOrigin >= NoExtendedOrigin && rect.ulx <= area.ulx &&
                                   area.lrx <= rect.lrx;
                const uint8_t aspect = aspectOverride(drawCall);
                // In automatic mode a rectangle is corrected unless it samples a framebuffer tile
                // or is plain, since those should keep filling the frame. Override 2 corrects
                // these as well, and override 1 corrects none.
                const bool corrected = (!fbTile && !plain && aspect != 1) || ((fbTile || plain) && aspect == 2);
                drawFactor = corrected ? aspectFactor : 1.0f;
                const float rectOffset = corrected ? params.horizontalMisalignment : 0.0f;
                const ostrel::RenderViewport r =
                    scaleViewportRect(rect, scale, nativeWidth, drawFactor, params.originWeight, rectOffset,
                                      drawCall.scissorLeftOrigin, drawCall.scissorRightOrigin);
                if (params.postBlendNoise) {
                    // Noise needs the value 2 in bits 6 and 7 of the high word and both depth
                    // bits, 0x10 and 0x20, clear in the low word.
                    const bool noise = ((drawCall.otherModeH >> 6) & 3) == 2 && (drawCall.otherModeL & 0x30) == 0;
                    if (noise) d.flags |= 2;
                    if (params.postBlendNoiseNegative) d.flags |= 4;
                }
                // Places a [-1, 1] quad over the rectangle. With W = 1280, a rectangle at x 0 and
                // 640 wide gets scale 0.5 and offset (320 - 640) / 640 = -0.5, so it covers -1 to
                // 0 before the half-pixel shift.
                d.screenScale = {safeDivide(r.width, W), safeDivide(r.height, H)};
                d.screenOffset = {safeDivide(r.x + r.width / 2.0f - half.x, half.x) + inv.x,
                                  safeDivide(half.y - (r.y + r.height / 2.0f), half.y) + inv.y};
                // Passed on to the scissor, so that it moves by the same misalignment as the
                // rectangle, in whole pixels.
                offset = truncateToInt32(rectOffset);
                break;
            }
            case Projection::Triangles: {
                d.type = RDPTriangles;
                d.start = drawCall.rawVertexStart;
                drawFactor = aspectFactor;
                // RDP triangles arrive in console pixels (y down). Their x is placed like a
                // rectangle's without origins: around the frame's centre with the aspect factor,
                // which is what their scissor gets too; y follows the vertical scale.
                const float centre = float(nativeWidth) / 2.0f;
                // With native width 320, scale.x 4, half.x 640 and factor 0.75, x = 0 lands on
                // -0.75 and x = 320 on 0.75, leaving equal margins.
                d.screenScale = {safeDivide(aspectFactor * scale.x, half.x), -safeDivide(scale.y, half.y)};
                d.screenOffset = {safeDivide(centre * (1.0f - aspectFactor) * scale.x, half.x) - 1.0f + inv.x,
                                  1.0f + inv.y};
                break;
            }
            default:
                // A projection of no known kind draws nothing.
                d.type = None;
                break;
            }

            // Uses the factor and offset chosen for the geometry above, because a scissor placed
            // differently would cut into the draw or show too much at its sides.
            d.scissor = scaleScissorRect(drawCall.scissor, scale, nativeWidth, drawFactor, params.originWeight, offset,
                                         drawCall.scissorLeftOrigin, drawCall.scissorRightOrigin);
            if (d.type == RSPTriangles) {
                // RSP triangles are also held inside their viewport, by intersecting the two
                // rectangles.
                d.scissor.left = std::max(d.scissor.left, ulX);
                d.scissor.top = std::max(d.scissor.top, ulY);
                d.scissor.right = std::min(d.scissor.right, lrX);
                d.scissor.bottom = std::min(d.scissor.bottom, lrY);
                if ((d.flags & 1) != 0) {
                    const uint32_t indices = 3 * drawCall.triangleCount;
                    // The open test must cover the indices of every draw in its run. Draws of 10
                    // and 4 triangles starting from 0 raise indexCount to 42 and begin at 0 and
                    // 30. The count uses triangleCount, so skipDrawCalls doesn't alter it.
                    instances[size_t(runIndex)].payload.vertexTest.indexCount += indices;
                    runningDst += indices;
                }
            }
            list.push_back(instanceIndex);
        }
    }

    if (list.empty()) {
        // An empty list is dropped so that listRefs names only lists with something in them.
        rec.instanceLists.pop_back();
    } else {
        rec.listRefs.push_back({uint32_t(rec.instanceLists.size() - 1), 0});
    }
}

} // namespace Lumo
