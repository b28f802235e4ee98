// The framebuffer renderer's own object: the dummy targets, the mirror of the texture cache's slot
// table, the tile textures of the frame, the frame data with its uploads, and the descriptor sets
// the raster shaders read (the unbounded texture set, or the per-draw texture sets and the TMEM
// buffer on a device without descriptor indexing).
#include "lumo/framebuffer_renderer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "lumo/buffer_uploader.h"
#include "lumo/draw_descriptor_sets.h"
#include "lumo/framebuffer_manager.h"
#include "lumo/texture_cache.h"
#include "lumo/workload.h"

namespace Lumo {

namespace {

using ostrel::RenderBarrierStage;
using ostrel::RenderTextureLayout;

// The standard parameters of 64-bit FNV-1a.
constexpr uint64_t FnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t FnvPrime = 0x100000001B3ull;
// Added when the words of a texture set key are combined, so that zero hashes still stir the
// result.
constexpr uint64_t GoldenRatio = 0x9E3779B97F4A7C15ull;
// Slot d owns the bytes from d * 4096 in the TMEM image, so slot 3 starts at 12288.
constexpr uint32_t TMEMSlotBytes = 4096;
// Slots of the TMEM image this close to the last dirty range join it rather than open a new one.
constexpr uint32_t DirtyRangeMergeDistance = 16;
// Sampler selectors are four bits wide and could reach 15; values from 10 up are replaced by 0
// before the table is read.
constexpr uint32_t SamplerTableSize = 10;

// Takes the value's bytes lowest first through shifts, so the hash does not depend on the host's
// byte order.
uint64_t fnv1a(uint64_t value, int bytes) {
    uint64_t h = FnvOffsetBasis;
    for (int i = 0; i < bytes; i++) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= FnvPrime;
    }
    return h;
}

void bindStructured(ostrel::RenderDescriptorSet& set, uint32_t index, const ostrel::RenderBuffer* buffer, uint64_t size,
                    uint32_t stride) {
    // A missing buffer leaves the descriptor as it was instead of writing null into it.
    if (buffer == nullptr) {
        return;
    }
    const ostrel::RenderBufferStructuredView view{stride, 0};
    set.setBuffer(index, buffer, size, &view, nullptr);
}

void bindStructured(ostrel::RenderDescriptorSet& set, uint32_t index, const UploadDestination& destination,
                    uint32_t stride) {
    bindStructured(set, index, destination.buffer.get(), destination.allocatedSize, stride);
}

// What a slot of the cache's table is sampled from: its replacement while replacements are on,
// else its decoded texture (null when it has neither).
ostrel::RenderTexture* slotTexture(Texture* slot, Texture* replacement, bool useReplacements) {
    if (useReplacements && replacement != nullptr && replacement->texture != nullptr) {
        return replacement->texture.get();
    }
    return slot->texture.get();
}

} // namespace

size_t FramebufferRenderer::SlotHash::operator()(uint32_t slot) const { return size_t(fnv1a(slot, 4)); }

// The common set needs a device and a shader library; without both it stays null and the update
// code skips it. A device without descriptor indexing switches the renderer to one texture set per
// distinct combination of textures and samplers, fed by collectTMEMUploads and
// updatePerDrawTextureSets.
FramebufferRenderer::FramebufferRenderer(CommandWorker* worker, const ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary), device(worker != nullptr ? worker->workerDevice() : nullptr) {
    uploader = std::make_unique<BufferUploader>(device);
    if (device != nullptr && shaderLibrary != nullptr) {
        const ostrel::RenderDeviceCapabilities& capabilities = device->getCapabilities();
        drawBufferSet =
            std::make_unique<FramebufferRendererDescriptorCommonSet>(*shaderLibrary, capabilities.raytracing, device);
        perDrawTextureSets = !capabilities.descriptorIndexing;
    }
}

FramebufferRenderer::~FramebufferRenderer() {
    // The uploader's thread may still be copying into the buffers below; it stops first.
    uploader.reset();
}

// Empties the lists of the last frame and creates the dummy targets when they are missing.
// Existing dummies are kept whatever `multisampling` says, so a change of sample count takes
// effect only after releaseDummyTargets.
void FramebufferRenderer::beginFrame(CommandWorker* worker, uint8_t viewUbershaders, float ditherNoiseStrength,
                                     const ostrel::RenderMultisampling& multisampling) {
    instances.clear();
    renderIndices.clear();
    frameUploads.clear();
    frameParams.viewUbershaders = viewUbershaders;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    pairCount = 0;
    ostrel::RenderDevice* workerDevice = worker != nullptr ? worker->workerDevice() : nullptr;
    if (workerDevice == nullptr) {
        return;
    }
    const bool usesHDR = shaderLibrary != nullptr && shaderLibrary->usesHDR;
    if (colorDummy == nullptr) {
        const ostrel::RenderFormat format = RenderTarget::colorBufferFormat(usesHDR);
        colorDummy =
            createTexture2D(*workerDevice, 4, 4, format, multisampling, ostrel::RenderTextureFlag::RENDER_TARGET);
        if (colorDummy != nullptr) {
            colorDummy->setName("Framebuffer Renderer Color Dummy");
            colorDummyView = createTextureView2D(*colorDummy, format);
        }
        // A new texture has had no barrier yet; recordUploads records it and sets the flag.
        colorDummyReady = false;
    }
    if (depthDummy == nullptr) {
        const ostrel::RenderFormat format = RenderTarget::depthBufferFormat();
        depthDummy =
            createTexture2D(*workerDevice, 4, 4, format, multisampling, ostrel::RenderTextureFlag::DEPTH_TARGET);
        if (depthDummy != nullptr) {
            depthDummy->setName("Framebuffer Renderer Depth Dummy");
            depthDummyView = createTextureView2D(*depthDummy, format);
        }
        depthDummyReady = false;
    }
}

// Views go before the textures they look into. The ready flags are cleared by beginFrame when it
// makes new dummies.
void FramebufferRenderer::releaseDummyTargets() {
    colorDummyView.reset();
    depthDummyView.reset();
    colorDummy.reset();
    depthDummy.reset();
}

// Copies the slot table under the cache's mutex, so that the rest of the frame reads a steady copy
// without holding it. Call it before resolveTileTextures, which takes slots from the copied free
// list and appends to the tile lists cleared here.
void FramebufferRenderer::syncTextureCache(TextureCache& textureCache) {
    std::unique_lock lock(textureCache.textureMapMutex);
    const TextureMap& map = textureCache.textureMap;
    textureVersions = map.versions;
    textures = map.textures;
    replacements = map.replacementTextures;
    // A copy of the list: slots popped from it for tile copies stay free in the cache and are lent
    // until the next sync.
    freeTextureIndices = map.freeIndices;
    textureSlotCount = uint32_t(textures.size());
    textureCacheVersion = uint32_t(map.globalVersion);
    useReplacements = map.replacementMapEnabled;
    tileTextures.clear();
    tileBarriers.clear();
}

// Fills in the texture part of each GPU tile, from a tile copy or from the texture cache. Invalid
// tiles and tiles whose copy is gone are left untouched. It has to run before uploadFrameData,
// which uploads these GPU tiles and binds the slots handed out here.
void FramebufferRenderer::resolveTileTextures(const DrawTile* drawTiles, size_t count, GPUTile* gpuTiles,
                                              FramebufferManager& framebufferManager, TextureCache& textureCache,
                                              uint64_t frameIndex) {
    for (size_t i = 0; i < count; i++) {
        const DrawTile& drawTile = drawTiles[i];
        GPUTile& gpuTile = gpuTiles[i];
        if (!drawTile.valid) {
            continue;
        }
        if (drawTile.fromTileCopy == 1) {
            TileCopy* copy = framebufferManager.findTileCopy(drawTile.hash);
            if (copy == nullptr) {
                continue;
            }
            // A tile without a size of its own samples the whole copy at the copy's scale.
            const float tileWidth = drawTile.tileCopyWidth > 0 ? float(drawTile.tileCopyWidth) : float(copy->width);
            const float tileHeight = drawTile.tileCopyHeight > 0 ? float(drawTile.tileCopyHeight) : float(copy->height);
            // A copy 64 wide sampled by a tile 32 wide gives a scale of 2. The floor of 1 keeps a
            // copy of zero width from dividing by 0.
            gpuTile.tcScale = {float(copy->width) / std::max(tileWidth, 1.0f),
                               float(copy->height) / std::max(tileHeight, 1.0f)};
            // A copy carries one scale byte, for both axes.
            gpuTile.ulScale = {copy->ulScale != 0 ? gpuTile.tcScale.x : 1.0f,
                               copy->ulScale != 0 ? gpuTile.tcScale.y : 1.0f};
            gpuTile.texelShift = {copy->texelShift[0], copy->texelShift[1]};
            gpuTile.texelMask = {copy->texelMask[0], copy->texelMask[1]};
            uint32_t slot;
            // Free slots are used first, then slots past the end of the cache's table. Every tile
            // takes a slot of its own, even when two tiles share a copy.
            if (!freeTextureIndices.empty()) {
                slot = freeTextureIndices.back();
                freeTextureIndices.pop_back();
            } else {
                slot = textureSlotCount++;
            }
            tileTextures.push_back({copy->texture.get(), slot, nullptr});
            tileBarriers.push_back({copy->texture.get(), RenderTextureLayout::SHADER_READ});
            gpuTile.textureIndex = slot;
            gpuTile.textureDimensions = {float(copy->textureWidth), float(copy->textureHeight), 1.0f};
            // Replaces the low five flag bits by the format with its low three bits inverted, so
            // format 0 gives 7 and format 5 gives 2. The higher flags are kept.
            gpuTile.flags = (gpuTile.flags & ~0x1Fu) | ((drawTile.tileCopyFormat ^ 7u) & 0x1Fu);
            continue;
        }
        uint32_t slot = 0;
        float2 scale{1.0f, 1.0f};
        float3 dimensions{};
        bool replaced = false, hasMipmaps = false, shiftHalf = false;
        textureCache.useTexture(drawTile.hash, frameIndex, slot, scale, dimensions, replaced, hasMipmaps, shiftHalf);
        gpuTile.ulScale = scale;
        gpuTile.tcScale = scale;
        gpuTile.texelShift = {0, 0};
        // No shift and a mask of all ones are the neutral values; just tile copies carry others.
        gpuTile.texelMask = {0xFFFFFFFFu, 0xFFFFFFFFu};
        gpuTile.textureIndex = slot;
        gpuTile.textureDimensions = dimensions;
        // All six low bits are cleared first, so nothing stays from an earlier resolve. A
        // replacement does not get 0x8 even when the tile exceeds TMEM, and 0x1 and 0x4 stay clear
        // on this path.
        uint32_t flags = gpuTile.flags & ~(0x1u | 0x2u | 0x4u | 0x8u | 0x10u | 0x20u);
        flags |= replaced ? 0x2u : 0u;
        flags |= (!replaced && drawTile.exceedsTMEM != 0) ? 0x8u : 0u;
        flags |= hasMipmaps ? 0x10u : 0u;
        flags |= shiftHalf ? 0x20u : 0u;
        gpuTile.flags = flags;
    }
}

// Queues the frame's buffers, submits them and then updates the descriptor sets. The sets come
// after the submit because they read the buffers and sizes held by the upload destinations.
// Without a device it stops after the submit.
void FramebufferRenderer::uploadFrameData(CommandWorker* worker, Workload& workload) {
    ostrel::RenderDevice* workerDevice = worker != nullptr ? worker->workerDevice() : device;
    frameUploads.clear();
    // An entry points at its source and holds no copy, so the vectors named below must not be
    // resized until the uploader has finished reading them.
    const auto add = [this](const void* data, size_t count, uint64_t stride, ostrel::RenderBufferFlags flags,
                            UploadDestination* destination) {
        BufferUpload upload;
        upload.data = data;
        upload.end = count;
        upload.stride = stride;
        upload.flags = flags;
        upload.destination = destination;
        frameUploads.push_back(upload);
    };
    add(renderIndices.data(), renderIndices.size(), sizeof(RenderIndices), ostrel::RenderBufferFlag::STORAGE,
        &renderIndicesBuffer);
    add(&frameParams, 1, sizeof(FrameParams), ostrel::RenderBufferFlag::CONSTANT, &frameParamsBuffer);
    // The GPU tiles as resolved this frame: their texture slots are known only now.
    const std::vector<GPUTile>& gpuTiles = workload.drawData.gpuTiles;
    add(gpuTiles.data(), gpuTiles.size(), sizeof(GPUTile), ostrel::RenderBufferFlag::STORAGE,
        &workload.uploadDestinations[Workload::GPUTilesDestination]);
    // Has to join the list before the submit, or changed TMEM bytes would miss this frame.
    if (perDrawTextureSets) {
        collectTMEMUploads(frameUploads);
    }
    uploader->submit(workerDevice, frameUploads);
    if (workerDevice == nullptr) {
        return;
    }
    updateTextureDescriptorSet(*workerDevice, workload);
    updateVertexTestDescriptorSet(*workerDevice, workload);
    if (perDrawTextureSets) {
        updatePerDrawTextureSets(*workerDevice, worker, workload);
    }
}

void FramebufferRenderer::updateTextureDescriptorSet(ostrel::RenderDevice& renderDevice, Workload& workload) {
    // Forgetting the bound versions makes the scan below write the slots again. A new set needs
    // that because it holds no descriptors, and a switch of replacements needs it because it
    // changes what a slot samples without changing its version.
    const auto resetBoundState = [this] {
        boundTextureVersions.clear();
        boundTextureCacheVersion = 0;
        boundUseReplacements = useReplacements;
    };
    if (!perDrawTextureSets) {
        // The layout's array bounds the set: past it, slots beyond the array are not bound.
        constexpr uint32_t arraySize = FramebufferRendererDescriptorTextureSet::TextureArraySize;
        const uint32_t needed = std::min(textureSlotCount + 1, arraySize);
        if (textureSet == nullptr || textureSetCapacity < needed) {
            // Grows with half as much again to spare: 100 slots need 101 descriptors and get 151,
            // so a few more textures do not force a new set.
            const uint32_t capacity = std::min(3 * (textureSlotCount + 1) / 2, arraySize);
            textureSet = std::make_unique<FramebufferRendererDescriptorTextureSet>(&renderDevice, capacity);
            // A set that could not be created counts as capacity 0, which makes the next call try
            // again.
            textureSetCapacity = textureSet->get() != nullptr ? capacity : 0;
            resetBoundState();
        } else if (useReplacements != boundUseReplacements) {
            resetBoundState();
        }
    }

    // Bound on each call, since an upload may have put a different buffer into a destination.
    if (drawBufferSet != nullptr && drawBufferSet->get() != nullptr) {
        ostrel::RenderDescriptorSet& set = *drawBufferSet->get();
        if (frameParamsBuffer.buffer != nullptr) {
            set.setBuffer(drawBufferSet->FrParams, frameParamsBuffer.buffer.get(), sizeof(FrameParams), nullptr,
                          nullptr);
        }
        bindStructured(set, drawBufferSet->instanceRenderIndices, renderIndicesBuffer, sizeof(RenderIndices));
        const UploadDestination* destinations = workload.uploadDestinations;
        bindStructured(set, drawBufferSet->instanceRDPParams, destinations[Workload::RDPParamsDestination],
                       sizeof(RDPParams));
        bindStructured(set, drawBufferSet->RDPTiles, destinations[Workload::RDPTilesDestination], sizeof(RDPTile));
        bindStructured(set, drawBufferSet->GPUTiles, destinations[Workload::GPUTilesDestination], sizeof(GPUTile));
        bindStructured(set, drawBufferSet->DynamicRenderParams, destinations[Workload::RenderParamsDestination],
                       sizeof(RenderParams));
    }

    if (perDrawTextureSets || textureSet == nullptr || textureSet->get() == nullptr) {
        return;
    }
    ostrel::RenderDescriptorSet& set = *textureSet->get();
    boundTextureVersions.resize(textureSlotCount, 0);
    // The global version spares the scan when the cache has not changed; otherwise the slot
    // versions pick out the descriptors to write.
    if (textureCacheVersion != boundTextureCacheVersion) {
        // boundTextureVersions also covers slots lent to tile copies past the cache's table, and
        // those have no version to compare.
        const size_t slotCount = std::min(textureVersions.size(), boundTextureVersions.size());
        for (size_t i = 0; i < slotCount; i++) {
            if (textureVersions[i] == boundTextureVersions[i]) {
                continue;
            }
            boundTextureVersions[i] = textureVersions[i];
            Texture* slot = i < textures.size() ? textures[i] : nullptr;
            if (slot == nullptr) {
                continue;
            }
            Texture* replacement = i < replacements.size() ? replacements[i] : nullptr;
            ostrel::RenderTexture* source = slotTexture(slot, replacement, useReplacements);
            // A slot with neither a replacement nor a decoded texture is bound to its TMEM
            // texture, if it has one.
            if (source == nullptr) {
                source = slot->tmem.get();
            }
            if (source != nullptr) {
                set.setTexture(textureSet->gTextures + uint32_t(i), source, RenderTextureLayout::SHADER_READ, nullptr);
            }
        }
        boundTextureCacheVersion = textureCacheVersion;
    }
    // Tile copies are bound on each call and after the scan, so they win over whatever the scan
    // wrote to a lent slot.
    for (const TileTextureBinding& binding : tileTextures) {
        if (binding.slot >= textureSetCapacity) {
            continue;
        }
        set.setTexture(textureSet->gTextures + binding.slot, binding.texture, RenderTextureLayout::SHADER_READ,
                       binding.view);
        // The slot no longer shows the cache's texture. Version 0 makes a later scan see a
        // difference and bind the cache's own texture once it uses the slot with a nonzero
        // version.
        if (binding.slot < boundTextureVersions.size()) {
            boundTextureVersions[binding.slot] = 0;
        }
    }
}

// The set is created once and its buffers are bound again each frame. Screen positions have a
// stride of 16 bytes, face indices one of 4.
void FramebufferRenderer::updateVertexTestDescriptorSet(ostrel::RenderDevice& renderDevice, Workload& workload) {
    if (vertexTestSet == nullptr) {
        vertexTestSet = std::make_unique<RSPVertexTestZDescriptorSet>(&renderDevice);
    }
    ostrel::RenderDescriptorSet* set = vertexTestSet->get();
    if (set == nullptr) {
        return;
    }
    const OutputBuffer& screenPos = workload.outputBuffers[Workload::ScreenPos];
    const OutputBuffer& indexBuffer = workload.outputBuffers[Workload::Index];
    bindStructured(*set, vertexTestSet->screenPos, screenPos.buffer.get(), screenPos.size, 16);
    bindStructured(*set, vertexTestSet->srcFaceIndices, workload.uploadDestinations[Workload::FaceIndicesDestination],
                   4);
    bindStructured(*set, vertexTestSet->dstFaceIndices, indexBuffer.buffer.get(), indexBuffer.size, 4);
}

// Keeps a CPU image of the raw TMEM bytes for slots without a decoded texture and appends uploads
// for the parts that changed. It also refreshes slotSources, from which updatePerDrawTextureSets
// picks its textures, so it has to run first.
void FramebufferRenderer::collectTMEMUploads(std::vector<BufferUpload>& uploads) {
    if (useReplacements != boundUseReplacements) {
        boundTextureVersions.clear();
        boundTextureCacheVersion = 0;
        boundUseReplacements = useReplacements;
    }
    const uint32_t n = uint32_t(textureVersions.size());
    boundTextureVersions.resize(n, 0);
    slotSources.resize(n);
    // At least one slot, so that there is something to upload and a buffer to bind even with an
    // empty cache.
    const size_t imageBytes = size_t(std::max(n, 1u)) * TMEMSlotBytes;
    if (tmemImage.size() < imageBytes) {
        tmemImage.resize(imageBytes, 0);
    }
    tmemDirtyRanges.clear();
    if (textureCacheVersion != boundTextureCacheVersion) {
        for (uint32_t d = 0; d < n; d++) {
            if (textureVersions[d] == boundTextureVersions[d]) {
                continue;
            }
            boundTextureVersions[d] = textureVersions[d];
            // Cleared before the null test, so a slot that was emptied falls back to the dummy
            // texture instead of keeping its old one.
            slotSources[d] = {};
            Texture* slot = d < textures.size() ? textures[d] : nullptr;
            if (slot == nullptr) {
                continue;
            }
            Texture* replacement = d < replacements.size() ? replacements[d] : nullptr;
            ostrel::RenderTexture* source = slotTexture(slot, replacement, useReplacements);
            if (source == nullptr) {
                uint8_t* image = tmemImage.data() + size_t(d) * TMEMSlotBytes;
                const size_t bytes = std::min<size_t>(slot->bytesTMEM.size(), TMEMSlotBytes);
                if (bytes > 0) {
                    std::memcpy(image, slot->bytesTMEM.data(), bytes);
                }
                // Clears the tail, which may still hold bytes of the texture that used the slot
                // before.
                std::memset(image + bytes, 0, TMEMSlotBytes - bytes);
                // If the last range ends at 10, slot 26 joins it and the range then ends at 27,
                // while slot 27 would open a new one. The clean slots between are uploaded again
                // from the same image, which does not change their content.
                if (!tmemDirtyRanges.empty() && d <= tmemDirtyRanges.back().end + DirtyRangeMergeDistance) {
                    tmemDirtyRanges.back().end = d + 1;
                } else {
                    tmemDirtyRanges.push_back({d, d + 1});
                }
            }
            // A fresh number for each change gives keys built from the slot a new value, even if a
            // new texture happens to reuse the address of the old one.
            textureGeneration += 1;
            slotSources[d] = {source, nullptr, textureGeneration};
        }
        boundTextureCacheVersion = textureCacheVersion;
    }
    // Slots are visited in ascending order, so the last range has the highest end. With nothing
    // dirty, one slot is the least the buffer must hold.
    const uint32_t e = tmemDirtyRanges.empty() ? 1 : tmemDirtyRanges.back().end;
    BufferUpload upload;
    upload.data = tmemImage.data();
    upload.stride = 1;
    upload.flags = ostrel::RenderBufferFlag::STORAGE;
    upload.destination = &tmemBuffer;
    // A buffer that is large enough gets the dirty ranges alone. A missing or too small one gets
    // everything from slot 0 up to the highest dirty slot, because its former content cannot be
    // relied on: an end of 27 uploads 110592 bytes.
    if (tmemBuffer.buffer != nullptr && tmemBuffer.allocatedSize >= uint64_t(e) * TMEMSlotBytes) {
        for (const DirtyRange& range : tmemDirtyRanges) {
            upload.begin = uint64_t(range.first) * TMEMSlotBytes;
            upload.end = uint64_t(range.end) * TMEMSlotBytes;
            uploads.push_back(upload);
        }
    } else {
        upload.begin = 0;
        upload.end = uint64_t(e) * TMEMSlotBytes;
        uploads.push_back(upload);
    }
}

// Gives each triangle or rectangle draw a set with eight textures and samplers. Draws with equal
// keys share a set within the frame, and the sets are kept across frames so that just the
// differing entries are written. It follows the submit, as it binds the TMEM buffer created by
// then.
void FramebufferRenderer::updatePerDrawTextureSets(ostrel::RenderDevice& renderDevice, CommandWorker* worker,
                                                   const Workload& workload) {
    if (tileDummy == nullptr) {
        tileDummy = createTexture2D(renderDevice, 1, 1, ostrel::RenderFormat::R8G8B8A8_UNORM, {},
                                    ostrel::RenderTextureFlag::NONE);
        if (tileDummy != nullptr) {
            tileDummy->setName("Framebuffer Renderer Tile Dummy");
        }
    }
    ostrel::RenderCommandList* list = worker != nullptr ? worker->workerCommandList() : nullptr;
    // Recorded once in the dummy's life; without a command list the flag stays clear and a later
    // frame does it.
    if (tileDummy != nullptr && !tileDummyReady && list != nullptr) {
        const ostrel::RenderTextureBarrier barrier{tileDummy.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        tileDummyReady = true;
    }
    if (tmemSet == nullptr) {
        tmemSet = std::make_unique<FramebufferRendererDescriptorTMEMSet>(&renderDevice);
    }
    if (tmemSet->get() != nullptr && tmemBuffer.buffer.get() != tmemBoundBuffer) {
        tmemSet->get()->setBuffer(tmemSet->gTMEMPool, tmemBuffer.buffer.get(), tmemBuffer.allocatedSize, nullptr,
                                  nullptr);
        tmemBoundBuffer = tmemBuffer.buffer.get();
    }

    tileSlotSources.clear();
    // Tile copies get a new generation every frame, so their entries are written again even when
    // slot and texture look the same.
    for (const TileTextureBinding& binding : tileTextures) {
        tileSlotSources[binding.slot] = {binding.texture, binding.view, ++textureGeneration};
    }

    std::array<const ostrel::RenderSampler*, SamplerTableSize> samplers{};
    if (shaderLibrary != nullptr) {
        const auto all = shaderLibrary->linearSamplers.all();
        // Selectors 1 to 8 map to the library's samplers 0 to 7, while 0 and 9 both map to sampler
        // 8.
        samplers[0] = samplers[9] = all[8];
        for (uint32_t i = 0; i < 8; i++) samplers[1 + i] = all[i];
    }

    // Set indices are dealt out from 0 again each frame, so the lookup from key to index holds for
    // one frame. Instances that are not draws keep index 0.
    textureSetCache.clear();
    instanceTextureSet.assign(instances.size(), 0);
    uint32_t nextSet = 0;
    const std::vector<GPUTile>& gpuTiles = workload.drawData.gpuTiles;
    const std::vector<RDPTile>& rdpTiles = workload.drawData.rdpTiles;
    const size_t drawCount = std::min(renderIndices.size(), instances.size());
    for (size_t i = 0; i < drawCount; i++) {
        const DrawInstance& instance = instances[i];
        if (instance.type != RSPTriangles && instance.type != RDPTriangles && instance.type != RDPRectangles) {
            continue;
        }
        const RenderIndices& indices = renderIndices[i];
        const uint32_t renderFlags = instance.payload.draw.renderParams.flags;
        TextureSetKey key;
        std::array<SlotSource, 8> sources;
        for (uint32_t s = 0; s < 8; s++) {
            // Stands for tiles outside the draw, slots without a texture and slots that have raw
            // TMEM bytes alone, so that each of the eight entries has something bound.
            SlotSource source{tileDummy.get(), nullptr, 0};
            const uint64_t t = uint64_t(indices.rdpTileIndex) + s;
            const bool inDraw = s < indices.rdpTileCount;
            if (inDraw && t < gpuTiles.size()) {
                const uint32_t k = gpuTiles[t].textureIndex;
                // Lent slots are looked up first, because the cache's table may still have an
                // entry for the same index.
                const auto tile = tileSlotSources.find(k);
                if (tile != tileSlotSources.end()) {
                    source = tile->second;
                } else if (k < textures.size() && k < slotSources.size() && textures[k] != nullptr &&
                           slotSources[k].texture != nullptr) {
                    source = slotSources[k];
                }
            }
            uint32_t sampler;
            // With 0x80 clear, tile 0 takes its selector from flag bits 19 to 22 and the other
            // tiles share bits 23 to 26. With it set, each tile brings its own native sampler.
            if ((renderFlags & 0x80u) == 0) {
                sampler = s == 0 ? (renderFlags >> 19) & 15u : (renderFlags >> 23) & 15u;
            } else {
                sampler = (inDraw && t < rdpTiles.size()) ? rdpTiles[t].nativeSampler : 0u;
            }
            if (sampler >= SamplerTableSize) {
                sampler = 0;
            }
            // The sampler is below 10 and fits the low four bits: generation 5 with sampler 3
            // gives 83. Equal words therefore mean the same texture and the same sampler.
            key.words[s] = (source.generation << 4) | sampler;
            sources[s] = source;
        }
        const auto cached = textureSetCache.find(key);
        if (cached != textureSetCache.end()) {
            instanceTextureSet[i] = cached->second;
            continue;
        }
        const uint32_t setIndex = nextSet++;
        if (setIndex == drawTextureSets.size()) {
            drawTextureSets.push_back(std::make_unique<FramebufferRendererDescriptorTileSet>(&renderDevice));
            TextureSetKey unfilled;
            // All ones has 15 in the sampler bits, which no real key contains, so the first fill
            // writes all eight entries.
            unfilled.words.fill(~uint64_t(0));
            drawTextureSetKeys.push_back(unfilled);
        }
        FramebufferRendererDescriptorTileSet& tileSet = *drawTextureSets[setIndex];
        TextureSetKey& stored = drawTextureSetKeys[setIndex];
        if (tileSet.get() != nullptr) {
            for (uint32_t s = 0; s < 8; s++) {
                // The entry still holds this texture and sampler from an earlier use of the set.
                if (stored.words[s] == key.words[s]) {
                    continue;
                }
                tileSet.get()->setTexture(tileSet.gTileTextures[s], sources[s].texture,
                                          RenderTextureLayout::SHADER_READ, sources[s].view);
                tileSet.get()->setSampler(tileSet.gTileSamplers[s], samplers[key.words[s] & 15u]);
            }
            stored = key;
        }
        textureSetCache.emplace(key, setIndex);
        instanceTextureSet[i] = setIndex;
    }
}

// Chains the word hashes so that their order counts: the same textures on other tiles form a
// different key.
uint64_t FramebufferRenderer::hashTextureSetKey(const TextureSetKey& key) {
    uint64_t h = fnv1a(key.words[0], 8) + GoldenRatio;
    for (size_t i = 1; i < key.words.size(); i++) {
        h ^= fnv1a(key.words[i], 8) + GoldenRatio + (h << 6) + (h >> 2);
    }
    return h;
}

// Records the frame's copies in phases over all uploaders: barriers before, copies, barriers
// after. The descriptor passes come after the listed uploaders' last barriers, so what those
// copied is ready for them. Null entries in the list are skipped.
void FramebufferRenderer::recordUploads(CommandWorker* worker, const std::vector<BufferUploader*>& uploaders,
                                        DrawDescriptorSets* drawDescriptorSets,
                                        UploadSetPassRecorder* uploadSetRecorder, const Workload* workload) {
    ostrel::RenderCommandList* list = worker != nullptr ? worker->workerCommandList() : nullptr;
    if (list != nullptr) {
        std::vector<ostrel::RenderTextureBarrier> dummyBarriers;
        // The flag is set only when the barrier is really recorded, so a call without a command
        // list leaves the work to a later one.
        if (!colorDummyReady && colorDummy != nullptr) {
            dummyBarriers.push_back({colorDummy.get(), RenderTextureLayout::SHADER_READ});
            colorDummyReady = true;
        }
        if (!depthDummyReady && depthDummy != nullptr) {
            dummyBarriers.push_back({depthDummy.get(), RenderTextureLayout::DEPTH_READ});
            depthDummyReady = true;
        }
        if (!dummyBarriers.empty()) {
            list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, dummyBarriers.data(),
                           uint32_t(dummyBarriers.size()));
        }
    }
    for (BufferUploader* listed : uploaders) {
        if (listed != nullptr) listed->recordBarriersBeforeCopy(worker);
    }
    uploader->recordBarriersBeforeCopy(worker);
    for (BufferUploader* listed : uploaders) {
        if (listed != nullptr) listed->recordCopies(worker);
    }
    uploader->recordCopies(worker);
    for (BufferUploader* listed : uploaders) {
        if (listed != nullptr) listed->recordBarriersAfterCopy(worker);
    }
    if (list != nullptr) {
        if (drawDescriptorSets != nullptr && shaderLibrary != nullptr && workload != nullptr) {
            drawDescriptorSets->recordPasses(*list, *shaderLibrary, *workload);
        }
        if (uploadSetRecorder != nullptr) {
            uploadSetRecorder->recordPasses(*list);
        }
    }
    uploader->recordBarriersAfterCopy(worker);
    // Kept for waitForUploads, so the listed uploaders must outlive that call.
    frameUploaders = uploaders;
    // Makes the tile copies chosen by resolveTileTextures readable for the draws; the list is
    // emptied at the next syncTextureCache.
    if (list != nullptr && !tileBarriers.empty()) {
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, tileBarriers.data(),
                       uint32_t(tileBarriers.size()));
    }
}

// Waits for this renderer's uploader and for those given to the last recordUploads. Called before
// recordUploads, it would wait for the uploaders of the frame before. After it returns, the
// sources named in the upload entries may be changed again.
void FramebufferRenderer::waitForUploads() {
    uploader->wait();
    for (BufferUploader* listed : frameUploaders) {
        if (listed != nullptr) listed->wait();
    }
}

} // namespace Lumo
