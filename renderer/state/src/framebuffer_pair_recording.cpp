// Framebuffer pair recording: a pair's parameters, sets and viewport, and its draw calls turned into
// draw instances, with the widescreen placement of extended origins and the scissor snapping.
#include "lumo/framebuffer_renderer.h"

namespace Lumo {

ostrel::RenderRect scaleScissorRect(const FixedRect&, const float4&, int32_t, float, float, int32_t, uint16_t,
                                    uint16_t) {
    return {};
}

ostrel::RenderViewport scaleViewportRect(const FixedRect&, const float4&, int32_t, float, float, float, uint16_t,
                                         uint16_t) {
    return {};
}

void FramebufferRenderer::recordFramebufferPair(const DrawParams&) {}

} // namespace Lumo
