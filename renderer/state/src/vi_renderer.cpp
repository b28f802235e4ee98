/*
 * Places a video picture on a render target and records the commands that draw it. makeVIDraw
 * turns registers and a source texture into a VIDraw, which holds the picture's area, corner,
 * aspect ratio and gamma; VIRenderer::draw then fits that into the target and issues one draw. The
 * second getViewportAndScissor overload runs the same placement from registers alone, without a
 * texture, so both paths must keep sharing placeVIPicture to agree on where the picture lands.
 */
#include "lumo/vi_renderer.h"

#include <algorithm>
#include <cmath>

namespace Lumo {

namespace {

// The clamp keeps an out-of-range setting from indexing past the three descriptor sets.
uint32_t filterIndex(UserConfiguration::Filtering filtering) { return uint32_t(std::clamp(int32_t(filtering), 0, 2)); }

} // namespace

// The returned pointers refer into the library, so it must outlive the result. Pixel scaling pairs
// its own shader with the linear sampler.
VIFilter chooseVIFilter(const ShaderLibrary& library, UserConfiguration::Filtering filtering) {
    switch (filterIndex(filtering)) {
    case 0: return {&library.videoInterfaceNearest, library.nearestSamplers.borderBorder.get()};
    case 1: return {&library.videoInterfaceLinear, library.linearSamplers.borderBorder.get()};
    default: return {&library.videoInterfacePixelScaling, library.linearSamplers.borderBorder.get()};
    }
}

// Fits the largest centred rectangle of the given ratio into the target. For 1920 by 1080 at 4:3
// the width becomes 1440 and x 240; for 1280 by 1024 the height becomes 960 and y 32.
ostrel::RenderViewport fitVIViewport(uint32_t targetWidth, uint32_t targetHeight, float aspectRatio) {
    const float width = float(targetWidth), height = float(targetHeight);
    ostrel::RenderViewport viewport{0.0f, 0.0f, width, height, 0.0f, 1.0f};
    // Written as a negated comparison so that NaN is caught along with zero and negative ratios;
    // the whole target is then used.
    if (!(aspectRatio > 0.0f) || targetWidth == 0 || targetHeight == 0) return viewport;
    if (width > height * aspectRatio) {
        viewport.width = height * aspectRatio;
        viewport.x = (width - viewport.width) * 0.5f;
    } else {
        viewport.height = width / aspectRatio;
        viewport.y = (height - viewport.height) * 0.5f;
    }
    return viewport;
}

namespace {

// The picture's place: the video area within the texture, its corner, its aspect ratio and the
// part of the fitted viewport it covers.
void placeVIPicture(VIDraw& draw, const VIRegisters& vi, const VIDrawSource& source, bool removeBlackBorders) {
    const float textureWidth = float(source.textureWidth), textureHeight = float(source.textureHeight);
    const VISize size = vi.framebufferSize();
    // A snapshot without a size shows the whole texture.
    draw.videoWidth = size.width != 0 ? std::min(textureWidth, float(size.width) * source.scale.x) : textureWidth;
    draw.videoHeight = size.height != 0 ? std::min(textureHeight, float(size.height) * source.scale.y) : textureHeight;
    // At least one pixel each way, because the ratio below divides by the height.
    draw.videoWidth = std::max(draw.videoWidth, 1.0f);
    draw.videoHeight = std::max(draw.videoHeight, 1.0f);
    // The corner is a fraction of the texture, not pixels, which is why the texture's size must
    // not be zero here; both callers see to that.
    draw.upperLeft[0] = std::min(1.0f, vi.horizontalOffset() * source.scale.x / textureWidth);
    draw.upperLeft[1] = std::min(1.0f, float(source.originLines) * source.scale.y / textureHeight);

    const float picture = vi.aspectRatioScale() * draw.videoWidth / draw.videoHeight;
    draw.aspectRatio = picture;
    // With borders kept, the viewport is fitted for the whole screen and the picture takes only a
    // part of it. A horizontal span of 576 gives width 0.9 and x 0.05.
    if (!removeBlackBorders) {
        constexpr float StandardHorizontalSpan = 640.0f, StandardVerticalSpan = 474.0f;
        auto fraction = [](uint32_t startEnd, float standard) {
            // The ends are made signed before subtracting, so an end before the start gives a
            // negative span and falls back to 1, the full extent.
            const int32_t start = int32_t((startEnd >> 16) & 0x3FF), end = int32_t(startEnd & 0x3FF);
            const float span = float(end - start);
            return span > 0.0f && span < standard ? span / standard : 1.0f;
        };
        const float width = fraction(vi.H_START, StandardHorizontalSpan);
        const float height = fraction(vi.V_START, StandardVerticalSpan);
        // Dividing out the area keeps the picture's own shape: a ratio of 1.2 at width 0.9 and
        // height 1 asks for a 1.333 frame, and 0.9 of that frame's width is 1.2 again.
        draw.aspectRatio = picture * height / width;
        draw.area = {(1.0f - width) * 0.5f, (1.0f - height) * 0.5f, width, height};
    }
}

} // namespace

VIDraw makeVIDraw(const VIRegisters& vi, const VIDrawSource& source, bool removeBlackBorders,
                  UserConfiguration::Filtering filtering) {
    VIDraw draw;
    draw.texture = source.texture;
    draw.textureWidth = source.textureWidth;
    draw.textureHeight = source.textureHeight;
    draw.filtering = filtering;
    draw.gamma = vi.gamma();
    // Placement divides by the texture's size, so a source without a texture or size returns early
    // with its place not worked out; draw skips a null texture.
    if (source.texture == nullptr || source.textureWidth == 0 || source.textureHeight == 0) return draw;
    placeVIPicture(draw, vi, source, removeBlackBorders);
    return draw;
}

// Narrows the fitted viewport to the picture's share of it. The minimum of 1 keeps a tiny target
// from giving an empty viewport, and the scissor edges are cut to whole pixels.
void VIRenderer::getViewportAndScissor(uint32_t targetWidth, uint32_t targetHeight, const VIDraw& vi,
                                       ostrel::RenderViewport& viewport, ostrel::RenderRect& scissor) {
    const ostrel::RenderViewport fitted = fitVIViewport(targetWidth, targetHeight, vi.aspectRatio);
    viewport = fitted;
    viewport.x = fitted.x + vi.area.x * fitted.width;
    viewport.y = fitted.y + vi.area.y * fitted.height;
    viewport.width = std::max(1.0f, vi.area.width * fitted.width);
    viewport.height = std::max(1.0f, vi.area.height * fitted.height);
    scissor = {int32_t(viewport.x), int32_t(viewport.y), int32_t(viewport.x + viewport.width),
               int32_t(viewport.y + viewport.height)};
}

// Predicts the placement from registers alone. A 320 by 240 framebuffer at scale 4 with a
// downsample of 2 stands for a 640 by 480 texture. Only the aspect ratio and area of the local
// draw are used afterwards, so its texture stays unset.
void VIRenderer::getViewportAndScissor(uint32_t targetWidth, uint32_t targetHeight, const VIRegisters& vi,
                                       const float2& resolutionScale, uint32_t downsampleMultiplier,
                                       bool removeBlackBorders, ostrel::RenderViewport& viewport,
                                       ostrel::RenderRect& scissor) {
    // The target the present thread would show: the framebuffer (320 x 240 without a size) at the
    // scale, downsampled.
    const float factor = float(std::max(1u, downsampleMultiplier));
    const VISize size = vi.framebufferSize();
    VIDrawSource source;
    source.scale = {resolutionScale.x / factor, resolutionScale.y / factor};
    const float baseWidth = size.width != 0 ? float(size.width) : 320.0f;
    const float baseHeight = size.height != 0 ? float(size.height) : 240.0f;
    source.textureWidth = std::max(1u, uint32_t(std::ceil(baseWidth * source.scale.x)));
    source.textureHeight = std::max(1u, uint32_t(std::ceil(baseHeight * source.scale.y)));
    VIDraw draw;
    placeVIPicture(draw, vi, source, removeBlackBorders);
    getViewportAndScissor(targetWidth, targetHeight, draw, viewport, scissor);
}

// Builds one set for each filter, since the sampler is fixed when a set is created. The loop index
// has to equal what filterIndex returns, as draw uses that to look up the set.
VIRenderer::VIRenderer(ostrel::RenderDevice& device, const ShaderLibrary& library) : library(library) {
    for (uint32_t i = 0; i < 3; i++) {
        const VIFilter filter = chooseVIFilter(library, UserConfiguration::Filtering(i));
        sets[i] = std::make_unique<VideoInterfaceDescriptorSet>(filter.sampler, &device);
    }
}

// Records into a list whose render target the caller has already bound, and leaves its own
// viewport, scissor and pipeline set on it. A missing texture or an empty target records nothing.
void VIRenderer::draw(ostrel::RenderCommandList& list, uint32_t targetWidth, uint32_t targetHeight, const VIDraw& vi) {
    if (vi.texture == nullptr || targetWidth == 0 || targetHeight == 0) return;
    const uint32_t index = filterIndex(vi.filtering);
    const VIFilter filter = chooseVIFilter(library, vi.filtering);
    VideoInterfaceDescriptorSet& set = *sets[index];
    // The texture is bound in the shader read layout and no barrier is recorded here, so it must
    // already be in that layout when the list runs.
    set.get()->setTexture(set.gInput, vi.texture, ostrel::RenderTextureLayout::SHADER_READ, nullptr);

    ostrel::RenderViewport viewport;
    ostrel::RenderRect scissor;
    getViewportAndScissor(targetWidth, targetHeight, vi, viewport, scissor);
    list.setViewports(&viewport, 1);
    list.setScissors(&scissor, 1);
    const VideoInterfaceCB cb{{vi.videoWidth, vi.videoHeight},
                              {float(vi.textureWidth), float(vi.textureHeight)},
                              {vi.upperLeft[0], vi.upperLeft[1]},
                              vi.gamma};
    list.setPipeline(filter.record->pipeline.get());
    list.setGraphicsPipelineLayout(filter.record->pipelineLayout.get());
    list.setGraphicsPushConstants(0, &cb);
    list.setGraphicsDescriptorSet(set.get(), 0);
    // No vertex buffer is bound here; the three vertices of the single triangle are left to the
    // vertex shader.
    list.drawInstanced(3, 1, 0, 0);
}

} // namespace Lumo
