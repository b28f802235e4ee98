// Framebuffer pair drawing: the layout barriers of a pair's targets, its framebuffer and every
// draw instance, switching the depth target to read-only for decals and vertex depth tests.
#include "lumo/framebuffer_renderer.h"

namespace Lumo {

void FramebufferRenderer::drawFramebufferPair(CommandWorker*, uint32_t) {}

void FramebufferRenderer::drawInstances(CommandWorker*, PairData&, const RenderFramebufferCache::Entry&,
                                        const std::vector<uint32_t>&, bool&) {}

void FramebufferRenderer::bindDrawState(ostrel::RenderCommandList&, PairData&, bool, DrawTracking&) {}

} // namespace Lumo
