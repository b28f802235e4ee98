// The framebuffer renderer's own object: dummies, texture-cache mirror, frame data and sets.
#include "lumo/framebuffer_renderer.h"

#include "lumo/buffer_uploader.h"
#include "lumo/draw_descriptor_sets.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/texture_cache.h"
#include "lumo/workload.h"

namespace Lumo {

size_t FramebufferRenderer::SlotHash::operator()(uint32_t slot) const {
    uint64_t h = 0xCBF29CE484222325ull;
    for (int i = 0; i < 4; i++) {
        h ^= (slot >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return size_t(h);
}

FramebufferRenderer::FramebufferRenderer(CommandWorker* worker, const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), device(worker != nullptr ? worker->workerDevice() : nullptr) {}

FramebufferRenderer::~FramebufferRenderer() = default;

void FramebufferRenderer::beginFrame(CommandWorker*, uint8_t, float, const ostrel::RenderMultisampling&) {}
void FramebufferRenderer::releaseDummyTargets() {}
void FramebufferRenderer::syncTextureCache(TextureCache&) {}
void FramebufferRenderer::resolveTileTextures(const DrawTile*, size_t, GPUTile*, FramebufferManager&, TextureCache&,
                                              uint64_t) {}
void FramebufferRenderer::uploadFrameData(CommandWorker*, Workload&) {}
void FramebufferRenderer::recordUploads(CommandWorker*, const std::vector<BufferUploader*>&, DrawDescriptorSets*,
                                        UploadSetPassRecorder*, const Workload*) {}
void FramebufferRenderer::waitForUploads() {}
void FramebufferRenderer::updateTextureDescriptorSet(ostrel::RenderDevice&, Workload&) {}
void FramebufferRenderer::updateVertexTestDescriptorSet(ostrel::RenderDevice&, Workload&) {}
void FramebufferRenderer::collectTMEMUploads(std::vector<BufferUpload>&) {}
void FramebufferRenderer::updatePerDrawTextureSets(ostrel::RenderDevice&, CommandWorker*, const Workload&) {}
uint64_t FramebufferRenderer::hashTextureSetKey(const TextureSetKey&) { return 0; }

} // namespace Lumo
