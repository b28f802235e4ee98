// Reinterpretation: a tile copy read again as another pixel size or format, into a tile copy of its
// own, and the placeholder palette of a reinterpretation without one.
#include "lumo/framebuffer_manager.h"

#include <algorithm>

#include "ostrel/render_interface.h"

namespace Lumo {

void FramebufferManager::makeReinterpretTileOperation(FramebufferOperation& out, uint64_t srcId, uint8_t srcSiz,
                                                      uint8_t srcFmt, uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt,
                                                      uint8_t ulScaleS, uint8_t ulScaleT, const uint32_t texelShift[2],
                                                      const uint32_t texelMask[2], uint64_t tlutHash,
                                                      uint32_t tlutFormat) {
    // Starting from a default operation keeps fields of an earlier use out of `out`, as not every
    // field need be set below.
    out = FramebufferOperation();
    out.type = FramebufferOperation::ReinterpretTile;
    out.id = srcId;
    out.srcSiz = srcSiz;
    out.srcFmt = srcFmt;
    out.dstId = dstId;
    out.dstSiz = dstSiz;
    out.dstFmt = dstFmt;
    out.ulScaleS = ulScaleS;
    out.ulScaleT = ulScaleT;
    std::copy(texelShift, texelShift + 2, out.texelShift);
    std::copy(texelMask, texelMask + 2, out.texelMask);
    out.tlutHash = tlutHash;
    out.tlutFormat = tlutFormat;
}

// Sizes and creates the destination copy of a reinterpretation. An unknown source leaves
// everything as it was; a source without a texture is marked invalid and no destination is made.
void FramebufferManager::setupReinterpretTile(CommandWorker& worker, const FramebufferOperation& op, bool usesHDR) {
    TileCopy* src = findTileCopy(op.id);
    if (src == nullptr) return;
    if (src->texture == nullptr) {
        src->invalid = 1;
        return;
    }
    uint32_t w = src->width;
    float sampleScale = 1.0f;
    if (op.dstSiz > op.srcSiz) {
        // Each siz step doubles the bits of a pixel, so the same row holds half as many: 64 pixels
        // from siz 2 to siz 3 become 32 with a sample scale of 2. Going from siz 2 to siz 0 gives
        // 256 with a scale of 0.25. The cap of 31 keeps the 32-bit shifts defined.
        const uint32_t d = std::min<uint32_t>(op.dstSiz - op.srcSiz, 31);
        w >>= d;
        sampleScale = float(1u << d);
    } else if (op.srcSiz > op.dstSiz) {
        const uint32_t d = std::min<uint32_t>(op.srcSiz - op.dstSiz, 31);
        w = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(w) << d, DefaultMaxTextureSize));
        sampleScale = 1.0f / float(1u << d);
    }
    // A one pixel row halved gives 0, and a texture needs at least one pixel on each axis.
    const uint32_t width = std::clamp<uint32_t>(w, 1, DefaultMaxTextureSize);
    const uint32_t height = std::clamp<uint32_t>(src->height, 1, DefaultMaxTextureSize);
    // Taken into locals before the destination is written, so the values hold even if both ids
    // name the same copy.
    const uint32_t origin[2] = {src->origin[0], src->origin[1]};
    const uint32_t ditherPattern = src->ditherPattern;
    src->invalid = 0;

    TileCopy& dst = tileCopies[op.dstId]; // `src` may move no more: map nodes are stable
    dst.id = op.dstId;
    dst.ulScale = op.ulScaleS;
    std::copy(op.texelShift, op.texelShift + 2, dst.texelShift);
    std::copy(op.texelMask, op.texelMask + 2, dst.texelMask);
    dst.width = width;
    dst.height = height;
    dst.sampleScale = sampleScale;
    dst.origin[0] = origin[0];
    dst.origin[1] = origin[1];
    dst.ditherPattern = ditherPattern;
    dst.invalid = 0;
    ensureTileCopyTexture(worker.workerDevice(), dst, usesHDR);
}

// Creates the texture on the first call that has both a device and a command list, and returns the
// same one afterwards. The list is required because the read barrier is recorded just once, at
// creation. Callers get null until creation has succeeded.
ostrel::RenderTexture* FramebufferManager::ensureDummyTLUT(CommandWorker& worker) {
    ostrel::RenderDevice* device = worker.workerDevice();
    ostrel::RenderCommandList* list = worker.workerCommandList();
    if (dummyTLUT == nullptr && device != nullptr && list != nullptr) {
        ostrel::RenderTextureDesc desc;
        desc.dimension = ostrel::RenderTextureDimension::TEXTURE_1D;
        desc.width = 4;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = ostrel::RenderFormat::R8_UINT;
        dummyTLUT = device->createTexture(desc);
        if (dummyTLUT != nullptr) {
            const ostrel::RenderTextureBarrier toRead{dummyTLUT.get(), ostrel::RenderTextureLayout::SHADER_READ};
            list->barriers(ostrel::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        }
    }
    return dummyTLUT.get();
}

} // namespace Lumo
